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

TEST(ThreadCheck, CountsOutsideOneTo1024AreRefusedWithTheCallersLine)
{
  for (int64_t threads : {int64_t(0), int64_t(-2), int64_t(1025), int64_t(100000), int64_t(1) << 40})
  {
    for (auto check : {Misc_CheckThreadRange, Misc_CheckThreadCount})
    {
      testing::internal::CaptureStderr();
      EXPECT_EQ(check(threads, "oTest::Run()"), 1);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "***** oTest::Run() -> Number of threads must be between 1 and 1024 (" + std::to_string(threads) +
                  " given) !\n");
    }
  }
  for (int64_t threads : {1, 2, 1024})
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Misc_CheckThreadRange(threads, "oTest::Run()"), 0);
    EXPECT_EQ(Misc_CheckThreadCount(threads, "oTest::Run()"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << threads;
  }
}
