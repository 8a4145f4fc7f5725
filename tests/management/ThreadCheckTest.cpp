// The check that a parallel region's threads can start.
#include "TestSupport.h"

#include "oThreadCheck.h"

#include <string>

#include <sys/wait.h>
#include <unistd.h>

TEST(ThreadCheck, ThreadsThatCanStartPass)
{
  for (int threads : {1, 2, 16}) EXPECT_EQ(Misc_CheckThreadsCanStart(threads, "oTest::Run()"), 0) << threads;
}

TEST(ThreadCheck, ThreadsWithoutRoomForTheirStacksGiveAnErrorLine)
{
  // In a child process whose address space may grow by 64 MiB only, 1000
  // threads with their stacks cannot all start. The child's exit code tells
  // the result.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    testsupport::LimitAddressSpaceGrowth(64ull << 20);
    const int result = Misc_CheckThreadsCanStart(1000, "oTest::Run()");
    _exit(result == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
