#include "TestSupport.h"

#include "oPartialDataFile.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
const char* const kCaller = "oSinoModeCreation::ProcessListMode()";

std::size_t WriteText(oPartialDataFile& a_File, const std::string& a_Text)
{
  return a_File.Write(reinterpret_cast<const unsigned char*>(a_Text.data()), a_Text.size());
}
}  // namespace

class PartialDataFileTest : public ScratchDirTest {};

TEST_F(PartialDataFileTest, RecordsReachTheFileInOrder)
{
  oPartialDataFile file;
  ASSERT_EQ(file.Open("part_th0"), 0);
  EXPECT_EQ(WriteText(file, "abc"), 3u);
  EXPECT_EQ(WriteText(file, "defg"), 4u);
  // Larger than the whole gathering buffer: goes straight through, in order.
  const std::string big(5u << 20, 'x');
  EXPECT_EQ(WriteText(file, big), big.size());
  EXPECT_EQ(WriteText(file, "h"), 1u);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.HasFailed());
  EXPECT_EQ(ReadFile("part_th0"), "abcdefg" + big + "h");
}

TEST_F(PartialDataFileTest, LostBytesFailTheFileAtFlushAndClose)
{
  // Small records stay in the buffer: the loss shows only when flushed.
  oPartialDataFile flushed;
  ASSERT_EQ(flushed.Open("/dev/full"), 0);
  EXPECT_EQ(WriteText(flushed, "record"), 6u);
  EXPECT_EQ(flushed.Flush(), 1);
  EXPECT_TRUE(flushed.HasFailed());
  EXPECT_EQ(WriteText(flushed, "later"), 0u);
  EXPECT_EQ(flushed.Close(), 1);

  oPartialDataFile closed;
  ASSERT_EQ(closed.Open("/dev/full"), 0);
  EXPECT_EQ(WriteText(closed, "record"), 6u);
  EXPECT_EQ(closed.Close(), 1);

  // A write that must empty a full buffer fails at once and refuses the
  // record and every later one.
  oPartialDataFile early;
  ASSERT_EQ(early.Open("/dev/full"), 0);
  const std::string chunk(768u << 10, 'y');  // three quarters of the 1 MiB buffer
  EXPECT_EQ(WriteText(early, chunk), chunk.size());
  EXPECT_EQ(WriteText(early, chunk), 0u);
  EXPECT_EQ(WriteText(early, "z"), 0u);
  EXPECT_EQ(early.Close(), 1);

  oPartialDataFile missing;
  EXPECT_EQ(missing.Open("no_dir/part_th0"), 1);
}

TEST_F(PartialDataFileTest, MergeConcatenatesInThreadOrderAndRemovesPartials)
{
  WriteFile("r_th0", "zero|");
  WriteFile("r_th1", "");
  WriteFile("r_th2", "two|");
  ASSERT_EQ(MergePartialDataFiles({"r_th0", "r_th1", "r_th2"}, "r.vdf", kCaller), 0);
  EXPECT_EQ(ReadFile("r.vdf"), "zero|two|");
  EXPECT_FALSE(FileExists("r_th0"));
  EXPECT_FALSE(FileExists("r_th1"));
  EXPECT_FALSE(FileExists("r_th2"));

  WriteFile("s_th0", "only");
  WriteFile("s.vdf", "old content");
  ASSERT_EQ(MergePartialDataFiles({"s_th0"}, "s.vdf", kCaller), 0);
  EXPECT_EQ(ReadFile("s.vdf"), "only");
  EXPECT_FALSE(FileExists("s_th0"));
}

TEST_F(PartialDataFileTest, FailedMergeKeepsEveryPartialFile)
{
  // A full disk while concatenating; the data file of an earlier run stays
  // as it was.
  WriteFile("a_th0", "zero");
  WriteFile("a_th1", "one");
  WriteFile("a.vdf", "earlier run");
  std::filesystem::create_symlink("/dev/full", "a.vdf.merge");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MergePartialDataFiles({"a_th0", "a_th1"}, "a.vdf", kCaller), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("***** oSinoModeCreation::ProcessListMode() -> Failed to write all data into output file 'a.vdf.merge' (", 0), 0u)
      << err;
  EXPECT_EQ(ReadFile("a_th0"), "zero");
  EXPECT_EQ(ReadFile("a_th1"), "one");
  EXPECT_EQ(ReadFile("a.vdf"), "earlier run");
  EXPECT_FALSE(FileExists("a.vdf.merge"));

  // A partial file that has gone missing: nothing is removed, the
  // incomplete data file goes.
  WriteFile("b_th0", "zero");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MergePartialDataFiles({"b_th0", "b_th1"}, "b.vdf", kCaller), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "***** oSinoModeCreation::ProcessListMode() -> Failed to open partial file 'b_th1' for merging (No such file or directory) !\n");
  EXPECT_EQ(ReadFile("b_th0"), "zero");
  EXPECT_FALSE(FileExists("b.vdf"));
  EXPECT_FALSE(FileExists("b.vdf.merge"));

  // The data file cannot be created.
  testing::internal::CaptureStderr();
  EXPECT_EQ(MergePartialDataFiles({"b_th0", "b_th0"}, "no_dir/b.vdf", kCaller), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "***** oSinoModeCreation::ProcessListMode() -> Failed to create output file 'no_dir/b.vdf.merge' (No such file or directory) !\n");
  EXPECT_EQ(ReadFile("b_th0"), "zero");

  // A single partial file that cannot be renamed (a directory holds the name).
  WriteFile("c_th0", "zero");
  std::filesystem::create_directories("c.vdf/inside");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MergePartialDataFiles({"c_th0"}, "c.vdf", kCaller), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "***** oSinoModeCreation::ProcessListMode() -> Failed to rename partial file 'c_th0' into 'c.vdf' (Is a directory) !\n");
  EXPECT_EQ(ReadFile("c_th0"), "zero");
}
