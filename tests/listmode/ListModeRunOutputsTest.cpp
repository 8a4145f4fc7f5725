// The files of a list-mode run: created new at their temporary names, never
// through a link left there, and committed all or none, whichever step
// fails, with the earlier files of the output name as they were.
#include "ListModeStreamFixtures.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using lmfixtures::ErrLines;
using lmfixtures::MakeDir;
using namespace lmstream;
using testsupport::ReadFile;

namespace
{
// Prompts in bins A (0 ms), B (1 ms) and C (2 ms): with two replicates of
// 1 ms slices, B goes to replicate 1, A and C to replicate 2.
const std::vector<uint32_t> kWords = {Time(0), Prompt(kBinA.m_Address), Time(1), Prompt(kBinB.m_Address), Time(2),
                                      Prompt(kBinC.m_Address)};
const std::string kPrefix = "***** oListModeCreation::ProcessListMode() -> ";

RunOptions TwoReplicates()
{
  RunOptions options;
  options.m_NbReplicates = 2;
  options.m_SliceMs = 1;
  return options;
}

// The earlier output of two replicates.
std::map<std::string, std::string> WriteEarlierOutput()
{
  MakeDir("out");
  for (const char* name : {"out_rep1.tlm", "out_rep1.tlm.hdr", "out_rep2.tlm", "out_rep2.tlm.hdr"})
    testsupport::WriteFile(std::string("out/") + name, std::string("earlier ") + name);
  return DirectoryFiles("out");
}
}  // namespace

class ListModeRunOutputs : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeRunOutputs, AFailureAtALaterFilePutsNoFileOfTheRunInPlace)
{
  // Once every header is written, the name of replicate 2's header is
  // taken by a directory (as a mount point would hold it): replicate 1's
  // files, which took their names before, go back, and the earlier ones
  // with them.
  WriteAcquisition(kWords);
  std::map<std::string, std::string> expected = WriteEarlierOutput();
  expected.erase("out_rep2.tlm.hdr");
  expected["out_rep1.tlm.partial"] = GenericRecord(1, 1, kBinB);
  expected["out_rep2.tlm.partial"] = GenericRecord(1, 0, kBinA) + GenericRecord(1, 2, kBinC);
  auto converter = MakeLoadedConverter("n", 1, 2);
  int result = 0;
  std::vector<std::string> errors;
  {
    ScopedLineHook hook("  --> Write header file 'out/out_rep2.tlm.hdr'", [] {
      std::filesystem::remove("out/out_rep2.tlm.hdr");
      std::filesystem::create_directories("out/out_rep2.tlm.hdr/inside");
    });
    errors = ErrLines([&] { result = RunConversion(*converter, TwoReplicates()); });
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(errors, std::vector<std::string>(
                      {kPrefix + "Failed to rename 'out/out_rep2.tlm.hdr.partial' into 'out/out_rep2.tlm.hdr' (Is a "
                                 "directory) !",
                       kPrefix + "The records written so far are kept in 'out/out_rep1.tlm.partial' !",
                       kPrefix + "The records written so far are kept in 'out/out_rep2.tlm.partial' !"}));
  EXPECT_TRUE(DirectoryFiles("out") == expected);
}

TEST_F(ListModeRunOutputs, AnUndoThatFailsTooTellsWhichNamesHoldWhichRun)
{
  // Replicate 2's header cannot take its name (an I/O error), and replicate
  // 1's data file cannot go back (the second exchange into its name): that
  // name keeps this run's records, its temporary name the earlier ones;
  // everything else is back.
  WriteAcquisition(kWords);
  std::map<std::string, std::string> expected = WriteEarlierOutput();
  expected["out_rep1.tlm.partial"] = expected["out_rep1.tlm"];
  expected["out_rep1.tlm"] = GenericRecord(1, 1, kBinB);
  expected["out_rep2.tlm.partial"] = GenericRecord(1, 0, kBinA) + GenericRecord(1, 2, kBinC);
  auto converter = MakeLoadedConverter("n");
  int result = 0;
  std::vector<std::string> errors;
  {
    testsupport::ScopedFileSystemCalls calls;
    calls.FailRename("out/out_rep2.tlm.hdr", 1, EIO);
    calls.FailRename("out/out_rep1.tlm", 2, EIO);
    errors = ErrLines([&] { result = RunConversion(*converter, TwoReplicates()); });
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(errors,
            std::vector<std::string>(
              {kPrefix + "Failed to rename 'out/out_rep2.tlm.hdr.partial' into 'out/out_rep2.tlm.hdr' (Input/output "
                         "error) !",
               kPrefix + "Failed to exchange 'out/out_rep1.tlm.partial' and 'out/out_rep1.tlm' back (Input/output "
                         "error): 'out/out_rep1.tlm' holds this run's file and 'out/out_rep1.tlm.partial' the earlier "
                         "one !",
               kPrefix + "The records written so far are kept in 'out/out_rep2.tlm.partial' !"}));
  EXPECT_TRUE(DirectoryFiles("out") == expected);
}

TEST_F(ListModeRunOutputs, LinksAtTheTemporaryNamesAreRemovedNotWrittenThrough)
{
  // Every temporary name holds a link: to a file elsewhere, or to the
  // earlier file of its own final name. The run writes new files in their
  // place and leaves the files linked to as they were, until the commit
  // replaces the earlier ones.
  WriteAcquisition(kWords);
  MakeDir("out");
  MakeDir("elsewhere");
  const char* const names[] = {"out.tlm", "out.tlm.hdr", "out_siemens.l", "out_siemens.l.hdr"};
  for (const char* name : names)
  {
    testsupport::WriteFile(std::string("elsewhere/") + name, "9 bytes !");
    std::filesystem::create_symlink(std::string("../elsewhere/") + name, std::string("out/") + name + ".partial");
  }
  RunOptions options;
  options.m_VendorCopy = true;
  auto converter = MakeLoadedConverter("n");
  ASSERT_EQ(RunConversion(*converter, options), 0);
  for (const char* name : names) EXPECT_TRUE(ReadFile(std::string("elsewhere/") + name) == "9 bytes !") << name;
  const std::string records = GenericRecord(1, 0, kBinA) + GenericRecord(1, 1, kBinB) + GenericRecord(1, 2, kBinC);
  EXPECT_EQ(ReadFile("out/out.tlm"), records);
  EXPECT_EQ(ReadFile("out/out_siemens.l"), StreamBytes(kWords));
  EXPECT_EQ(DirectoryFiles("out").size(), 4u);

  // Links to the earlier files, and a run that fails at its header (a
  // directory at its name): the earlier files stay whole.
  for (const char* name : names)
  {
    testsupport::WriteFile(std::string("out/") + name, std::string("earlier ") + name);
    std::filesystem::create_symlink(name, std::string("out/") + name + ".partial");
  }
  std::filesystem::remove("out/out_siemens.l.hdr");
  std::filesystem::create_directories("out/out_siemens.l.hdr/inside");
  auto rerun = MakeLoadedConverter("n");
  int result = 0;
  ErrLines([&] { result = RunConversion(*rerun, options); });
  EXPECT_EQ(result, 1);
  for (const char* name : {"out.tlm", "out.tlm.hdr", "out_siemens.l"})
    EXPECT_EQ(ReadFile(std::string("out/") + name), std::string("earlier ") + name) << name;
  EXPECT_EQ(ReadFile("out/out.tlm.partial"), records);
  EXPECT_FALSE(std::filesystem::is_symlink("out/out.tlm.partial"));
}
