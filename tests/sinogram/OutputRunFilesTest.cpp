// The files of the histogram conversion run: the data file and header taken
// in place as a pair, or left as a failed run leaves them.
#include "TestSupport.h"

#include "OutputRunFixture.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;
using namespace outputfixture;

// Each test starts from an acquisition in the current directory and names its outputs by relative
// paths, so "h/h.vdf" depends on which directory is current at that moment.
class OutputRunFiles : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      // The base set-up has to come first: "." resolves against whatever directory is current when
      // WriteAcquisition runs.
      ScratchDirTest::SetUp();
      WriteAcquisition(".");
    }
};

TEST_F(OutputRunFiles, DataFileThatCannotBeCreatedLeavesNothingBehind)
{
  // The temporary name is taken by a directory.
  std::filesystem::create_directories("c/c.vdf.partial");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Convert("c", 4), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> Failed to create output file 'c/c.vdf.partial' (Is a "
            "directory) !\n");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator("c")) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // The exact list also proves absence: neither c.vdf nor c.vdh appears. The log outlives the
  // failure, and c.vdf.partial is the directory made above, which the run must not remove.
  EXPECT_EQ(files, (std::vector<std::string>{"c.log", "c.vdf.partial"}));
}

TEST_F(OutputRunFiles, HeaderThatCannotBeWrittenLeavesTheEarlierPairAsItWas)
{
  struct Case
  {
    int m_Threads;
    // When true, h/h.vdh is a directory, so the finished header cannot be renamed onto it. When
    // false, writing the header itself fails, before any rename of it.
    bool m_HeaderDirectory;  // else the temporary header lies on a full disk
    std::vector<std::string> m_Errors;
  };
  const std::string caller = "***** oSinoModeCreation::ProcessListMode() -> ";
  const Case cases[] = {
    {1, true,
     {caller + "Failed to rename 'h/h.vdh.partial' into 'h/h.vdh' (Is a directory) !",
      caller + "The records of the failed run are kept in 'h/h.vdf.partial' !"}},
    {3, true,
     {caller + "Failed to rename 'h/h.vdh.partial' into 'h/h.vdh' (Is a directory) !",
      caller + "The records of the failed run are kept in 'h/h.vdf.partial' !"}},
    {2, false,
     {caller + "Failed to write output header file 'h/h.vdh.partial' (No space left on device) !",
      caller + "The records of the failed run are kept in 'h/h.vdf.partial' !"}},
  };
  // The cast comes before the multiplication, so the product is formed in std::size_t and not in
  // int.
  const std::size_t total = static_cast<std::size_t>(kKeptBins) * 74u;
  int index = 0;
  for (const Case& c : cases)
  {
    // Every case gets its own directory (case0, case1, case2), so the h.vdf.partial kept by one
    // failed run is not there when the next one starts.
    const std::string dir = "case" + std::to_string(index++);
    std::filesystem::create_directories(dir + "/h");
    WriteAcquisition(dir);
    WriteFile(dir + "/h/h.vdf", "earlier data");
    if (c.m_HeaderDirectory) std::filesystem::create_directories(dir + "/h/h.vdh/inside");
    else WriteFile(dir + "/h/h.vdh", "earlier header");
    // Entering the case directory keeps the paths in the messages the same for every case,
    // "h/h.vdf.partial" and not "case0/h/h.vdf.partial". The step back at the end of the loop is
    // needed because the next directory name is relative too.
    std::filesystem::current_path(dir);
    // Declared inside the loop body, so it ends with its case and the full-device setting is not
    // carried into the next one.
    ScopedFileSystemCalls calls;
    if (!c.m_HeaderDirectory) calls.OpenOnFullDevice("h/h.vdh.partial");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Convert("h", c.m_Threads), 1);
    const std::vector<std::string> errors = SplitLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(errors, c.m_Errors) << dir;
    EXPECT_EQ(ReadFile("h/h.vdf"), "earlier data") << dir;
    // In the directory cases h/h.vdh has no earlier text to compare.
    if (!c.m_HeaderDirectory) { EXPECT_EQ(ReadFile("h/h.vdh"), "earlier header") << dir; }
    // The kept file has the full size of a successful run: the failure came at the header, after
    // the records were written.
    EXPECT_EQ(ReadFile("h/h.vdf.partial").size(), total) << dir;
    EXPECT_FALSE(FileExists("h/h.vdh.partial")) << dir;
    std::filesystem::current_path("..");
  }
}

TEST_F(OutputRunFiles, ACommitThatCannotBeUndoneSaysWhereTheFilesAre)
{
  // The header cannot take its name (an I/O error) and the data file cannot
  // go back (the second exchange into its name): the data file's name
  // keeps the new records, the temporary name the earlier ones, and neither
  // is removed.
  std::filesystem::create_directories("h");
  WriteFile("h/h.vdf", "earlier data");
  WriteFile("h/h.vdh", "earlier header");
  const std::string caller = "***** oSinoModeCreation::ProcessListMode() -> ";
  // Declared outside the block so that the result can be checked once the failing renames are no
  // longer in force.
  int result = 0;
  {
    ScopedFileSystemCalls calls;
    calls.FailRename("h/h.vdh", 1, EIO);
    // The first exchange into h/h.vdf succeeds and puts the new records there. The header rename
    // then fails, and the second exchange, meant to restore the earlier data, fails as well.
    calls.FailRename("h/h.vdf", 2, EIO);
    testing::internal::CaptureStderr();
    result = Convert("h", 2);
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(SplitLines(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{caller + "Failed to rename 'h/h.vdh.partial' into 'h/h.vdh' (Input/output error) !",
                                      caller + "Failed to exchange 'h/h.vdf.partial' and 'h/h.vdf' back (Input/output "
                                               "error): 'h/h.vdf' holds this run's file and 'h/h.vdf.partial' the "
                                               "earlier one !"}));
  EXPECT_EQ(ReadFile("h/h.vdf").size(), static_cast<std::size_t>(kKeptBins) * 74u);
  EXPECT_EQ(ReadFile("h/h.vdf.partial"), "earlier data");
  EXPECT_EQ(ReadFile("h/h.vdh"), "earlier header");
  EXPECT_FALSE(FileExists("h/h.vdh.partial"));
}

TEST_F(OutputRunFiles, SecondRunReplacesTheEarlierPair)
{
  std::filesystem::create_directories("again");
  WriteFile("again/again.vdf", "earlier data");
  WriteFile("again/again.vdh", "earlier header");
  // The first pass replaces the planted texts, the second the pair written by the first pass, so
  // real output is replaced too.
  for (int threads : {1, 2})
  {
    ASSERT_EQ(Convert("again", threads), 0);
    EXPECT_EQ(ReadFile("again/again.vdf").size(), static_cast<std::size_t>(kKeptBins) * 74u);
    // rfind with position 0 can match only at the very start, so a result of 0 means the header
    // begins with this line.
    EXPECT_EQ(ReadFile("again/again.vdh").rfind("Data filename: again.vdf\n", 0), 0u);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("again"))
      files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"again.log", "again.vdf", "again.vdh"})) << threads;
  }
}

TEST_F(OutputRunFiles, WithoutTheExchangeAFileAtTheAsideNameIsLeftAsItIs)
{
  // On a file system that cannot exchange two names the earlier pair steps
  // aside: not onto the files rescued from an earlier failed undo, which
  // stand where it would go.
  std::filesystem::create_directories("x");
  WriteFile("x/x.vdf", "earlier data");
  WriteFile("x/x.vdh", "earlier header");
  // These contents differ from "earlier data" and "earlier header", so the checks below would
  // notice if the earlier pair had been moved onto them.
  WriteFile("x/x.vdf.partial.earlier", "rescued data");
  WriteFile("x/x.vdh.partial.earlier", "rescued header");
  int result = 0;
  {
    ScopedFileSystemCalls calls;
    // EINVAL is what Linux's renameat2 reports when the file system does not support a requested
    // flag such as the exchange.
    calls.FailRename("", 0, EINVAL, true);
    result = Convert("x", 2);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile("x/x.vdf").size(), static_cast<std::size_t>(kKeptBins) * 74u);
  EXPECT_EQ(ReadFile("x/x.vdh").rfind("Data filename: x.vdf\n", 0), 0u);
  EXPECT_EQ(ReadFile("x/x.vdf.partial.earlier"), "rescued data");
  EXPECT_EQ(ReadFile("x/x.vdh.partial.earlier"), "rescued header");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator("x")) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // Besides the log, the new pair and the two rescued files nothing remains, so the earlier pair
  // is not left under some further name.
  EXPECT_EQ(files, (std::vector<std::string>{"x.log", "x.vdf", "x.vdf.partial.earlier", "x.vdh",
                                             "x.vdh.partial.earlier"}));
}
