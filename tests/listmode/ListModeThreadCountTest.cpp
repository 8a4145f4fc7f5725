// Thread counts of the list-mode converter: every operation that opens a
// parallel region refuses a count it cannot run on before any thread starts.
#include "ListModeStreamFixtures.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using lmfixtures::ErrLines;
using lmfixtures::WriteFloats;
using lmfixtures::WriteLines;
using namespace lmstream;
using testsupport::FileExists;
using testsupport::ReadFile;

// The tests write small acquisitions and corrections to the scratch directory, call the
// converter's loading and run methods, and check return codes, exact error lines and what is left
// loaded or on disk. The first puts one converter per bad count through a table of operations,
// then loads a normalisation at both limits. The second runs in a child process, because it caps
// the address space to make thread creation fail.
class ListModeThreadCount : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeThreadCount, CountsOutsideOneTo1024AreRefusedByEveryReaderAndTheRun)
{
  // All four correction sets and the stream exist, so a missing input cannot be what makes an
  // operation fail.
  WriteCorrections("nsra");
  WriteLines("mu.hdr", lmfixtures::MuMapLines("mu.img", 2, 2, 2));
  WriteFloats("mu.img", std::vector<float>(8, 0.01f));
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address)});
  lmfixtures::MakeDir("out");
  // m_Method is the name expected in the error line, so the two attenuation inputs, ACF sinogram
  // and mu-map, share one.
  struct Operation
  {
    const char* m_Method;
    std::function<int(oListModeCreation&)> m_Run;
  };
  // EmptyBuffer gets a null pointer, so the count must be refused before that argument is used.
  const Operation operations[] = {
    {"InitNormalization", [](oListModeCreation& a_Converter) { return a_Converter.InitNormalization("norm.txt", 1.0f); }},
    {"InitScatter", [](oListModeCreation& a_Converter) { return a_Converter.InitScatter("scat.txt", ""); }},
    {"InitRandom", [](oListModeCreation& a_Converter) { return a_Converter.InitRandom("rand.txt"); }},
    {"InitAttenuation",
     [](oListModeCreation& a_Converter) {
       a_Converter.SetAttenuationMode(1);
       return a_Converter.InitAttenuation("acf.s", false);
     }},
    {"InitAttenuation", [](oListModeCreation& a_Converter) { return lmfixtures::LoadMuMap(a_Converter, "mu.hdr"); }},
    {"ProcessListMode",
     [](oListModeCreation& a_Converter) {
       return a_Converter.ProcessListMode("lm.hdr", "out", true, false, 1.0, 1, 1000, false, true);
     }},
    {"EmptyBuffer", [](oListModeCreation& a_Converter) { return a_Converter.EmptyBuffer(nullptr, false); }},
  };
  for (int threads : {0, 1025, 100000})
  {
    SCOPED_TRACE(threads);
    // Construction and the table loading accept a bad count; one converter then serves every
    // operation.
    oListModeCreation converter("mmr", 7, threads, 0);
    ASSERT_EQ(converter.InitConversionTable(), 0);
    for (const Operation& operation : operations)
    {
      SCOPED_TRACE(operation.m_Method);
      const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(operation.m_Run(converter), 1); });
      // Comparing the whole vector also rules out a second line; for 0 threads the line ends "(0
      // given) !".
      EXPECT_EQ(errors, std::vector<std::string>({std::string("***** oListModeCreation::") + operation.m_Method +
                                                  "() -> Number of threads must be between 1 and 1024 (" +
                                                  std::to_string(threads) + " given) !"}));
    }
    EXPECT_FALSE(converter.IsNormalizationLoaded());
    EXPECT_FALSE(converter.IsScatterLoaded());
    EXPECT_FALSE(converter.IsRandomLoaded());
    EXPECT_FALSE(converter.IsAttenuationLoaded());
    // The run asks for the generic format and the vendor copy, hence these two names.
    EXPECT_FALSE(FileExists("out/out.tlm.partial"));
    EXPECT_FALSE(FileExists("out/out_siemens.l.partial"));
  }

  // The limits themselves are taken.
  for (int threads : {1, 1024})
  {
    oListModeCreation converter("mmr", 7, threads, 0);
    ASSERT_EQ(converter.InitConversionTable(), 0);
    EXPECT_EQ(converter.InitNormalization("norm.txt", 1.0f), 0) << threads;
  }
}

TEST_F(ListModeThreadCount, ThreadsThatCannotStartAreAnErrorLineNotAnAbort)
{
  WriteCorrections("n");
  // In a fresh process whose address space may grow by 64 MiB only (the
  // converter's buffers are reserved before), 1000 threads with their stacks
  // cannot all start. A fresh process: a forked one would inherit the
  // thread stacks and the thread pool of the tests run before.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 2 if the table fails, 1 if the load does not fail as expected, and 0
  // otherwise. The anchored pattern admits no other error output.
  EXPECT_EXIT(
    {
      oListModeCreation converter("mmr", 7, 1000, 0);
      if (converter.InitConversionTable() != 0) std::_Exit(2);
      testsupport::LimitAddressSpaceGrowth(64ull << 20);
      const int result = converter.InitNormalization("norm.txt", 1.0f);
      std::_Exit(result == 1 && !converter.IsNormalizationLoaded() ? 0 : 1);
    },
    ::testing::ExitedWithCode(0),
    "^\\*\\*\\*\\*\\* oListModeCreation::InitNormalization\\(\\) -> Failed to start 1000 threads \\(" +
      std::string(std::strerror(EAGAIN)) + "\\) !\n$");
  // The style is a process-wide flag, so later tests would inherit it.
  GTEST_FLAG_SET(death_test_style, style);
}
