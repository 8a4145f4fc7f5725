/*
 * Checks how a run's temporary file is written and how it then takes its final name. The first
 * three tests drive an oPartialDataFile through Open, Write and Close and compare its return
 * codes, byte count and error text with what is on disk. The last one writes the temporary files
 * itself and calls Misc_CommitDataAndHeader alone. Failures come from a file-size limit, a full
 * device, a missing directory or a directory standing at a final name.
 */
#include "TestSupport.h"

#include "oDataFileCommit.h"
#include "oPartialDataFile.h"

#include <filesystem>
#include <string>
#include <vector>


using namespace testsupport;

namespace
{
const char* const kCaller = "oSinoModeCreation::ProcessListMode()";

// Writes the texts as the pieces of one call.
int WriteTexts(oPartialDataFile& a_File, const std::vector<std::string>& a_Texts)
{
  std::vector<struct iovec> pieces;
  std::size_t bytes = 0;
  for (const std::string& text : a_Texts)
  {
    // The pieces point into a_Texts without copying, so they hold only while the caller's strings
    // live. An empty text still gives a piece, of length 0: "abc", "", "defg" make 3 pieces and 7
    // bytes.
    pieces.push_back({const_cast<char*>(text.data()), text.size()});
    bytes += text.size();
  }
  return a_File.Write(pieces.data(), static_cast<int>(pieces.size()), bytes);
}
}  // namespace

class PartialDataFileTest : public ScratchDirTest {};

TEST_F(PartialDataFileTest, PiecesReachTheFileInOrder)
{
  oPartialDataFile file;
  ASSERT_EQ(file.Open("run.vdf.partial"), 0);
  EXPECT_EQ(WriteTexts(file, {"abc", "", "defg"}), 0);
  // More pieces than one system call takes.
  std::vector<std::string> many;
  std::string expected = "abcdefg";
  // Linux takes at most 1024 pieces per vectored write, so 2500 need at least three. The numbered
  // texts make a lost, repeated or swapped piece show.
  for (int i = 0; i < 2500; i++)
  {
    many.push_back(std::to_string(i) + ",");
    expected += many.back();
  }
  EXPECT_EQ(WriteTexts(file, many), 0);
  EXPECT_EQ(file.GetBytes(), expected.size());
  EXPECT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.HasFailed());
  EXPECT_EQ(ReadFile("run.vdf.partial"), expected);

  // A second open makes a new empty file; a link at the name is removed,
  // and the file it points to left as it was.
  oPartialDataFile again;
  ASSERT_EQ(again.Open("run.vdf.partial"), 0);
  EXPECT_EQ(again.Close(), 0);
  EXPECT_EQ(ReadFile("run.vdf.partial"), "");
  WriteFile("elsewhere", "9 bytes !");
  std::filesystem::create_symlink("elsewhere", "linked.partial");
  oPartialDataFile linked;
  ASSERT_EQ(linked.Open("linked.partial"), 0);
  EXPECT_EQ(WriteTexts(linked, {"record"}), 0);
  EXPECT_EQ(linked.Close(), 0);
  // Reading the name back would give "record" even through a link, so the link's absence needs its
  // own check.
  EXPECT_FALSE(std::filesystem::is_symlink("linked.partial"));
  EXPECT_EQ(ReadFile("linked.partial"), "record");
  EXPECT_EQ(ReadFile("elsewhere"), "9 bytes !");
}

TEST_F(PartialDataFileTest, ACallThatDoesNotFitLeavesOnlyTheWholeCallsBefore)
{
  // A file-size limit of 150 bytes: the second call's 200 bytes reach the
  // file only in part, which is cut back to the first call's 100.
  int first = 0, second = 0, third = 0, closed = 0;
  oPartialDataFile file;
  {
    // The results are stored and checked after this block, once the limit is lifted.
    ScopedFileSizeLimit limit(150);
    ASSERT_EQ(file.Open("cut.partial"), 0);
    first = WriteTexts(file, {std::string(60, 'a'), std::string(40, 'b')});
    second = WriteTexts(file, {std::string(120, 'c'), std::string(80, 'd')});
    // This byte would fit, as 100 + 1 is below 150, but a writer that has failed refuses later
    // calls too.
    third = WriteTexts(file, {"e"});
    closed = file.Close();
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(third, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(file.HasFailed());
  EXPECT_EQ(file.GetError(), "File too large");
  EXPECT_EQ(file.GetBytes(), 100u);
  EXPECT_EQ(ReadFile("cut.partial"), std::string(60, 'a') + std::string(40, 'b'));
}

TEST_F(PartialDataFileTest, FullDiskAndMissingDirectory)
{
  // The file is created on a full device.
  ScopedFileSystemCalls calls;
  // Set before Open, which still succeeds; the error appears only at the first write.
  calls.OpenOnFullDevice("full.partial");
  oPartialDataFile full;
  ASSERT_EQ(full.Open("full.partial"), 0);
  EXPECT_EQ(WriteTexts(full, {"record"}), 1);
  EXPECT_EQ(full.GetError(), "No space left on device");
  EXPECT_EQ(full.GetBytes(), 0u);
  EXPECT_EQ(full.Close(), 1);

  oPartialDataFile missing;
  EXPECT_EQ(missing.Open("no_dir/run.vdf.partial"), 1);
  EXPECT_EQ(missing.GetError(), "No such file or directory");
}

TEST_F(PartialDataFileTest, DataFileAndHeaderTakeTheirNamesAsAPair)
{
  struct Case
  {
    bool m_EarlierData;
    const char* m_Blocked;  // final name taken by a directory: "", "data" or "header"
    int m_Result;
    std::string m_Error;
  };
  const std::string caller = std::string("***** ") + kCaller + " -> ";
  const Case cases[] = {
    {false, "", 0, ""},
    {true, "", 0, ""},
    {true, "header", 1, caller + "Failed to rename 'r.vdh.partial' into 'r.vdh' (Is a directory) !\n"},
    {false, "header", 1, caller + "Failed to rename 'r.vdh.partial' into 'r.vdh' (Is a directory) !\n"},
    {false, "data", 1, caller + "Failed to rename 'r.vdf.partial' into 'r.vdf' (Is a directory) !\n"},
  };
  int index = 0;
  // The checks in this loop are EXPECT, not ASSERT: an early return would skip the step back to
  // the parent directory.
  for (const Case& c : cases)
  {
    const std::string dir = "case" + std::to_string(index++);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    WriteFile("r.vdf.partial", "new data");
    WriteFile("r.vdh.partial", "new header");
    if (c.m_EarlierData) WriteFile("r.vdf", "earlier data");
    // A file cannot be renamed onto a directory, which gives the expected "Is a directory". With
    // the header blocked, the data file has to give its name back.
    if (std::string(c.m_Blocked) == "header") std::filesystem::create_directories("r.vdh/inside");
    else WriteFile("r.vdh", "earlier header");
    if (std::string(c.m_Blocked) == "data") std::filesystem::create_directories("r.vdf/inside");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Misc_CommitDataAndHeader("r.vdf.partial", "r.vdf", "r.vdh.partial", "r.vdh", kCaller), c.m_Result) << dir;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.m_Error) << dir;
    // Holds on failure too: the temporary header goes, while the temporary data file stays.
    EXPECT_FALSE(FileExists("r.vdh.partial")) << dir;
    if (c.m_Result == 0)
    {
      EXPECT_EQ(ReadFile("r.vdf"), "new data") << dir;
      EXPECT_EQ(ReadFile("r.vdh"), "new header") << dir;
      EXPECT_FALSE(FileExists("r.vdf.partial")) << dir;
    }
    else
    {
      // The new records are back under their temporary name; the earlier
      // pair, or its absence, is as it was.
      EXPECT_EQ(ReadFile("r.vdf.partial"), "new data") << dir;
      // With "data" blocked, the directory itself stands at r.vdf, so neither check applies.
      if (c.m_EarlierData) { EXPECT_EQ(ReadFile("r.vdf"), "earlier data") << dir; }
      else if (std::string(c.m_Blocked) != "data") { EXPECT_FALSE(FileExists("r.vdf")) << dir; }
      if (std::string(c.m_Blocked) != "header") { EXPECT_EQ(ReadFile("r.vdh"), "earlier header") << dir; }
    }
    std::filesystem::current_path("..");
  }
}
