// The run sequence's own error lines after a failed step.
#include "TestSupport.h"

#include "oRunSequence.h"
#include "oRunSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// Threads of the command line that cannot start: the converter's line with
// the cause, then the sequence's own line naming the thread count (not an
// input reading, which has not begun).
TEST(RunSequence, ThreadsThatCannotStartAreNamedByTheirCount)
{
  // In a fresh process whose address space may grow by 64 MiB only, 1000
  // threads with their stacks cannot all start. A fresh process: a forked
  // one would inherit the thread stacks and the thread pool of the tests
  // run before.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      RunSettings settings;
      settings.m_PromptsHeader = "p.hdr";
      settings.m_NormalizationHeader = "n.hdr";
      settings.m_NbThreads = 1000;
      oSinoModeCreation* converter = nullptr;
      testsupport::LimitAddressSpaceGrowth(64ull << 20);
      std::_Exit(PrepareConversion(settings, &converter) == 1 ? 0 : 1);
    },
    ::testing::ExitedWithCode(0),
    "^\\*\\*\\*\\*\\* oSinoModeCreation::SetNbThreads\\(\\) -> Failed to start 1000 threads \\(" +
      std::string(std::strerror(EAGAIN)) + "\\) !\n\\*\\*\\*\\*\\* Error while setting the number of threads \\(1000\\) !\n$");
  GTEST_FLAG_SET(death_test_style, style);
}
