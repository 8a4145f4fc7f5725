#include "TestSupport.h"

using namespace testsupport;

class OutputManagerRun : public ScratchDirTest {};

TEST_F(OutputManagerRun, CreatesDirectoryAndLog)
{
  RunResult run = RunConverter({"-o", "run1", "-p", "p.hdr", "-n", "n.hdr"});
  EXPECT_EQ(run.m_ExitCode, 0);
  EXPECT_TRUE(FileExists("run1/run1.log"));
}
