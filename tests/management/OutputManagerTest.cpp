// Message mirroring into the log, checked in-process with a real manager.
#include "oMessages.h"
#include "oOutputManager.h"
#include "TestSupport.h"

#include <omp.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <set>
#include <sstream>

using namespace testsupport;

class OutputManager : public ScratchDirTest
{
  protected:
    void TearDown() override
    {
      // The pointer is never reset by the system; tests reset it so that
      // later tests do not write through a deleted manager.
      oOutputManager::mp_Instance = nullptr;
      ScratchDirTest::TearDown();
    }
};

TEST_F(OutputManager, LinesFromManyThreadsStayWhole)
{
  oOutputManager* manager = new oOutputManager("mt", 0);
  ASSERT_EQ(oOutputManager::mp_Instance, manager);
  const int kLinesPerThread = 200;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
#pragma omp parallel num_threads(8)
  {
    const int thread = omp_get_thread_num();
    for (int i = 0; i < kLinesPerThread; i++)
    {
      const std::string line = Misc_Str("thread ", thread, " line ", i, " value ", 0.1f * static_cast<float>(i), " end");
      if (i % 2) Misc_LogErr(line);
      else Misc_LogOut(line);
    }
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  delete manager;

  // Every line of the log is one of the lines written, each exactly once,
  // and the console got the same lines on the right stream.
  std::set<std::string> expected, expectedOut, expectedErr;
  for (int t = 0; t < 8; t++)
    for (int i = 0; i < kLinesPerThread; i++)
    {
      const std::string line = Misc_Str("thread ", t, " line ", i, " value ", 0.1f * static_cast<float>(i), " end");
      expected.insert(line);
      (i % 2 ? expectedErr : expectedOut).insert(line);
    }
  const std::vector<std::string> logLines = SplitLines(ReadFile("mt/mt.log"));
  EXPECT_EQ(logLines.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(logLines.begin(), logLines.end()), expected);
  const std::vector<std::string> outLines = SplitLines(out), errLines = SplitLines(err);
  EXPECT_EQ(std::set<std::string>(outLines.begin(), outLines.end()), expectedOut);
  EXPECT_EQ(std::set<std::string>(errLines.begin(), errLines.end()), expectedErr);
  EXPECT_EQ(outLines.size() + errLines.size(), expected.size());
}

TEST_F(OutputManager, DefaultNumberFormatInLines)
{
  oOutputManager* manager = new oOutputManager("fmt", 0);
  testing::internal::CaptureStdout();
  Misc_LogOut(Misc_Str("a ", 1.5e7, " b ", 2.08627f, " c ", 0.00001, " d ", 300.0, " e ", -12));
  testing::internal::GetCapturedStdout();
  delete manager;
  EXPECT_EQ(ReadFile("fmt/fmt.log"), "a 1.5e+07 b 2.08627 c 1e-05 d 300 e -12\n");
}

TEST_F(OutputManager, TimeBlockAndDestructorLine)
{
  oOutputManager* manager = new oOutputManager("tb", 3);
  ASSERT_EQ(manager->LogCPUTime(), 0);
  testing::internal::CaptureStdout();
  delete manager;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "oOutputManager::Destructor() -> Destroy\n");
  const std::vector<std::string> lines = SplitLines(ReadFile("tb/tb.log"));
  ASSERT_EQ(lines.size(), 3u);
  // 25 "=" and 24 "-", alternating, beginning and ending with "=".
  std::string rule;
  for (int i = 0; i < 49; i++) rule += i % 2 == 0 ? '=' : '-';
  EXPECT_EQ(lines[0], rule);
  EXPECT_EQ(lines[1].rfind("Current CPU time: ", 0), 0u);
  EXPECT_EQ(lines[2], rule);

  oOutputManager* quiet = new oOutputManager("tb2", 2);
  testing::internal::CaptureStdout();
  delete quiet;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(OutputManager, NoLogRootCreatesNothing)
{
  oOutputManager* manager = new oOutputManager("___NO_LOG___", 0);
  EXPECT_EQ(oOutputManager::mp_Instance, manager);
  EXPECT_EQ(manager->LogCommandLine(0, nullptr), 1);
  EXPECT_EQ(manager->LogCPUTime(), 1);
  testing::internal::CaptureStdout();
  Misc_LogOut("console only");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "console only\n");
  EXPECT_FALSE(FileExists("___NO_LOG___"));
  delete manager;
}

TEST_F(OutputManager, DestructorClearsThePointerOnlyWhenItIsItsOwn)
{
  oOutputManager* first = new oOutputManager("first", 0);
  oOutputManager* second = new oOutputManager("second", 0);
  ASSERT_EQ(oOutputManager::mp_Instance, second);
  delete first;
  EXPECT_EQ(oOutputManager::mp_Instance, second);
  delete second;
  EXPECT_EQ(oOutputManager::mp_Instance, nullptr);
  // No manager: console only, nothing written through a deleted one.
  testing::internal::CaptureStderr();
  Misc_LogErr("after the managers");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "after the managers\n");
  EXPECT_EQ(ReadFile("second/second.log"), "");
}

TEST_F(OutputManager, LockOfTheOutputDirectoryIsHeldUntilDeletion)
{
  // Another open of the directory (as a second process would make) cannot
  // take the lock while the manager lives, and can once it is deleted.
  oOutputManager* manager = new oOutputManager("held", 0);
  const int other = open("held", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  delete manager;
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

TEST_F(OutputManager, ALogThatCannotBeWrittenWholeIsToldOnceOnTheConsole)
{
  // Files limited to 100 bytes: three lines of 31 bytes reach the log, the
  // fourth only in part. The first failed write is told once, on standard
  // error and not in the log, with the log's path and the reason; the
  // lines after it still reach the console. The console is caught in
  // memory, beyond the limit.
  std::ostringstream out, err;
  std::streambuf* const console = std::cout.rdbuf(out.rdbuf());
  std::streambuf* const errors = std::cerr.rdbuf(err.rdbuf());
  {
    ScopedFileSizeLimit limit(100);
    oOutputManager* manager = new oOutputManager("lg", 0);
    for (int i = 1; i <= 5; ++i) Misc_LogOut(Misc_Str("line ", i, " ", std::string(23, 'x')));
    Misc_LogErr("an error line");
    EXPECT_EQ(manager->LogCPUTime(), 1);
    delete manager;
  }
  std::cout.rdbuf(console);
  std::cerr.rdbuf(errors);
  std::string lines;
  for (int i = 1; i <= 5; ++i) lines += Misc_Str("line ", i, " ", std::string(23, 'x'), "\n");
  EXPECT_EQ(out.str(), lines);
  EXPECT_EQ(err.str(), "!!!!! oOutputManager::MirrorLine() -> Failed to write into the log file 'lg/lg.log' (File too "
                       "large): the log stops here !\nan error line\n");
  EXPECT_EQ(ReadFile("lg/lg.log"), lines.substr(0, 100));
}
