// The files of a list-mode run: created new at their temporary names, never
// through a link left there, and committed all or none, whichever step
// fails, with the earlier files of the output name as they were.
#include "ListModeStreamFixtures.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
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

class ListModeRunFiles : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeRunFiles, AFailureAtALaterFilePutsNoFileOfTheRunInPlace)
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
                       kPrefix + "The records of the failed run are kept in 'out/out_rep1.tlm.partial' !",
                       kPrefix + "The records of the failed run are kept in 'out/out_rep2.tlm.partial' !"}));
  EXPECT_TRUE(DirectoryFiles("out") == expected);
}

TEST_F(ListModeRunFiles, AnUndoThatFailsTooTellsWhichNamesHoldWhichRun)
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
               kPrefix + "The records of the failed run are kept in 'out/out_rep2.tlm.partial' !"}));
  EXPECT_TRUE(DirectoryFiles("out") == expected);
}

TEST_F(ListModeRunFiles, LinksAtTheTemporaryNamesAreRemovedNotWrittenThrough)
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

namespace
{
// Runs a_Run in a child process that holds only its three standard streams
// (standard error into "child.err"), as a program started from a shell
// does, with the limits of open files a_Soft and a_Hard (0: the hard limit
// of this process). The files this process holds would otherwise stand in
// the count of the run, and those at numbers above the limit leave room
// that a process started from a shell does not have. With a_HighNumber
// (not 0) the child also holds a file at that number, as one a shell or a
// CI runner leaves open. Returns the child's exit code, -1 when it did not
// exit.
int RunInChildWithOpenFileLimit(rlim_t a_Soft, rlim_t a_Hard, const std::function<int()>& a_Run,
                                int a_HighNumber = 0)
{
  std::cout << std::flush;
  std::cerr << std::flush;
  const pid_t child = fork();
  if (child == 0)
  {
    for (int descriptor = 3; descriptor < 4096; ++descriptor) close(descriptor);
    const int errors = open("child.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, 2);
    close(errors);
    if (a_HighNumber != 0)
    {
      const int held = open("lm.l", O_RDONLY);
      if (dup2(held, a_HighNumber) != a_HighNumber) _exit(125);
      close(held);
    }
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = a_Soft;
    if (a_Hard != 0) limit.rlim_max = a_Hard;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    _exit(a_Run());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
}  // namespace

TEST_F(ListModeRunFiles, MoreReplicatesThanTheSoftLimitOfOpenFilesRaiseIt)
{
  // 20 replicates with raw copies hold 41 files open at once (the stream,
  // 20 converted files and 20 copies) beside the three standard streams:
  // a soft limit of 8 is raised to 44, and the 40 headers, created before
  // the conversion too, need no more room than that.
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 100) GTEST_SKIP() << "hard limit of open files too low";
  WriteAcquisition(kWords);
  auto converter = MakeLoadedConverter("n");
  RunOptions options = TwoReplicates();
  options.m_NbReplicates = 20;
  options.m_VendorCopy = true;
  MakeDir("out");
  const int result = RunInChildWithOpenFileLimit(8, 0, [&] {
    const int converted = RunConversion(*converter, options);
    struct rlimit raised;
    getrlimit(RLIMIT_NOFILE, &raised);
    testsupport::WriteFile("child.limit", std::to_string(raised.rlim_cur));
    return converted;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile("child.err"), "");
  EXPECT_EQ(ReadFile("child.limit"), "44");
  EXPECT_EQ(DirectoryFiles("out").size(), 80u);
  EXPECT_EQ(ReadFile("out/out_rep2.tlm"), GenericRecord(1, 0, kBinA));
}

TEST_F(ListModeRunFiles, MoreReplicatesThanTheHardLimitOfOpenFilesAreRefusedFirst)
{
  // A hard limit of 64 open files: 100 replicates need the stream, 100
  // converted files and the three standard streams.
  WriteAcquisition(kWords);
  auto converter = MakeLoadedConverter("n");
  MakeDir("out");
  RunOptions options = TwoReplicates();
  options.m_NbReplicates = 100;
  EXPECT_EQ(RunInChildWithOpenFileLimit(64, 64, [&] { return RunConversion(*converter, options); }), 1);
  EXPECT_EQ(ReadFile("child.err"), kPrefix + "The run needs 104 open files at once (the stream, 100 output files and "
                                             "the 3 files already open), above the limit of 64 open files of the "
                                             "process !\n");
  EXPECT_TRUE(std::filesystem::is_empty("out"));
}

TEST_F(ListModeRunFiles, AFileOpenAtANumberAboveTheLimitTakesNoRoom)
{
  // A limit of 64 open files and a file held at number 200: 60 replicates
  // need the stream, 60 converted files and the three standard streams,
  // numbers 0 to 63, and run; 61 are refused, the file at 200 left out of
  // the count.
  const struct
  {
    uint16_t m_NbReplicates;
    int m_ExitCode;
    std::string m_Errors;
  } cases[] = {{60, 0, ""},
               {61, 1,
                kPrefix + "The run needs 65 open files at once (the stream, 61 output files and the 3 files already "
                          "open), above the limit of 64 open files of the process !\n"}};
  WriteAcquisition(kWords);
  auto converter = MakeLoadedConverter("n");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_NbReplicates);
    std::filesystem::remove_all("out");
    MakeDir("out");
    RunOptions options = TwoReplicates();
    options.m_NbReplicates = c.m_NbReplicates;
    EXPECT_EQ(RunInChildWithOpenFileLimit(64, 64, [&] { return RunConversion(*converter, options); }, 200),
              c.m_ExitCode);
    EXPECT_EQ(ReadFile("child.err"), c.m_Errors);
    EXPECT_EQ(DirectoryFiles("out").size(), c.m_ExitCode == 0 ? 2u * c.m_NbReplicates : 0u);
  }
}

TEST_F(ListModeRunFiles, ATemporaryNameThatCannotBeClearedRefusesTheRunWithTheReason)
{
  // A directory at the temporary name of the converted file, of the raw
  // copy or of a header, which are all created before anything is
  // converted: the files created before it are removed.
  const std::pair<const char*, const char*> cases[] = {{"out.tlm.partial", "output file"},
                                                      {"out_siemens.l.partial", "output file"},
                                                      {"out.tlm.hdr.partial", "output header file"},
                                                      {"out_siemens.l.hdr.partial", "output header file"}};
  for (const auto& c : cases)
  {
    const std::string name = c.first;
    SCOPED_TRACE(name);
    std::filesystem::remove_all("out");
    std::filesystem::create_directories(std::string("out/") + name + "/inside");
    WriteAcquisition(kWords);
    auto converter = MakeLoadedConverter("n");
    RunOptions options;
    options.m_VendorCopy = true;
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter, options); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors, std::vector<std::string>(
                        {kPrefix + "Failed to create " + c.second + " 'out/" + name + "' (Is a directory) !"}));
    EXPECT_EQ(DirectoryFiles("out").size(), 0u);
    EXPECT_TRUE(testsupport::FileExists(std::string("out/") + name + "/inside"));
  }
}

TEST_F(ListModeRunFiles, AWriteThatFailsNamesItsFileAndTheSystemsReason)
{
  // A file of the run on a full device: replicate 2's converted file, whose
  // write of the last batch falls short after replicate 1's record (24 of
  // the 3 x 24 items of the batch), or the header.
  struct Case
  {
    const char* m_Name;
    const char* m_FullFile;
    unsigned short m_NbReplicates;
    std::vector<std::string> m_Errors;
  };
  const Case cases[] = {
    {"replicate 2's data file", "out/out_rep2.tlm.partial", 2,
     {"***** oListModeCreation::EmptyBuffer() -> Failed to write all data into output file 'out/out_rep2.tlm.partial' "
      "(No space left on device): 24 of 72 items written !",
      kPrefix + "An error occured while emptying writing buffers at end !",
      kPrefix + "The records of the failed run are kept in 'out/out_rep1.tlm.partial' !"}},
    {"the header", "out/out.tlm.hdr.partial", 1,
     {kPrefix + "Failed to write output header file 'out/out.tlm.hdr.partial' (No space left on device) !",
      kPrefix + "The records of the failed run are kept in 'out/out.tlm.partial' !"}},
  };
  WriteAcquisition(kWords);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    auto converter = MakeLoadedConverter("n");
    RunOptions options = TwoReplicates();
    options.m_NbReplicates = c.m_NbReplicates;
    int result = 0;
    std::vector<std::string> errors;
    {
      testsupport::ScopedFileSystemCalls calls;
      calls.OpenOnFullDevice(c.m_FullFile);
      errors = ErrLines([&] { result = RunConversion(*converter, options); });
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors, c.m_Errors);
  }
}

namespace
{
// Writes "earlier <name>" into out/<name> for every name.
void WriteEarlierFiles(const std::vector<std::string>& a_Names)
{
  MakeDir("out");
  for (const std::string& name : a_Names) testsupport::WriteFile("out/" + name, "earlier " + name);
}

// Every entry of the directory "out": files with their bytes, links as
// "link to <target>", directories as "directory".
std::map<std::string, std::string> DirectoryEntries()
{
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator("out"))
  {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory()) entries[name] = "directory";
    else entries[name] = ReadFile(entry.path().string());
  }
  return entries;
}
}  // namespace

TEST_F(ListModeRunFiles, ACommitRemovesTheEarlierListModeOutputsThatTheRunDoesNotWrite)
{
  // The earlier converted outputs of every list-mode name go, but for the
  // run's own names, which take its files; the histogram output's names
  // (out.vdf, out.vdh) stay unless the run writes them, and so do the raw
  // copies (streams, which a run may read) unless the run writes them, and
  // every other entry: names that only look alike, temporaries, a
  // directory.
  const std::vector<std::string> allListMode = {"out.tlm",          "out.tlm.hdr",  "out_rep1.tlm", "out_rep1.tlm.hdr",
                                                "out_rep1.vdf",     "out_rep3.tlm", "out_rep3.tlm.hdr",
                                                "out_rep3.vdf",     "out_rep12.vdf"};
  const std::vector<std::string> others = {
    "out.vdf", "out.vdh", "out.log", "out_norm.vdf", "out_rep01.tlm", "out_rep0.tlm", "out_rep.tlm", "out_rep3.vdh",
    "out_rep3.tlm.partial", "out_rep3.tlm.bak", "out_rep3x.tlm", "other.tlm", "out.tlm.partial.earlier",
    "out_siemens.l", "out_siemens.l.hdr", "out_rep1_siemens.l", "out_rep1_siemens.l.hdr", "out_rep3_siemens.l",
    "out_rep3_siemens.l.hdr"};
  struct Case
  {
    const char* m_Name;
    RunOptions m_Options;
    std::map<std::string, std::string> m_Data;  // the run's data files with their bytes
    std::vector<std::string> m_Headers;         // and its headers
  };
  RunOptions copies;
  copies.m_VendorCopy = true;
  copies.m_ConvertEvents = false;
  RunOptions veldar;
  veldar.m_VeldarFormat = true;
  RunOptions veldarTwo = TwoReplicates();
  veldarTwo.m_VeldarFormat = true;
  const Case cases[] = {
    {"one replicate, generic",
     RunOptions(),
     {{"out.tlm", GenericRecord(1, 0, kBinA) + GenericRecord(1, 1, kBinB) + GenericRecord(1, 2, kBinC)}},
     {"out.tlm.hdr"}},
    {"two replicates, generic",
     TwoReplicates(),
     {{"out_rep1.tlm", GenericRecord(1, 1, kBinB)},
      {"out_rep2.tlm", GenericRecord(1, 0, kBinA) + GenericRecord(1, 2, kBinC)}},
     {"out_rep1.tlm.hdr", "out_rep2.tlm.hdr"}},
    {"raw copy only", copies, {{"out_siemens.l", StreamBytes(kWords)}}, {"out_siemens.l.hdr"}},
    {"one replicate, Veldar",
     veldar,
     {{"out.vdf", NormOnlyRecord(0, kBinA) + NormOnlyRecord(1, kBinB) + NormOnlyRecord(2, kBinC)}},
     {"out.vdh"}},
    {"two replicates, Veldar",
     veldarTwo,
     {{"out_rep1.vdf", NormOnlyRecord(1, kBinB)}, {"out_rep2.vdf", NormOnlyRecord(0, kBinA) + NormOnlyRecord(2, kBinC)}},
     {}},
  };
  WriteAcquisition(kWords);
  testsupport::WriteFile("kept", "kept");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    std::vector<std::string> names = allListMode;
    names.insert(names.end(), others.begin(), others.end());
    WriteEarlierFiles(names);
    // A directory of a list-mode name stays; a link is removed, not the
    // file it points to.
    std::filesystem::create_directories("out/out_rep4.tlm/inside");
    std::filesystem::create_symlink("../kept", "out/out_rep5.tlm.hdr");
    auto converter = MakeLoadedConverter("n");
    int result = 0;
    ErrLines([&] { result = RunConversion(*converter, c.m_Options); });
    ASSERT_EQ(result, 0);
    std::map<std::string, std::string> now = DirectoryEntries();
    std::map<std::string, std::string> expected = {{"out_rep4.tlm", "directory"}};
    for (const std::string& name : others) expected[name] = "earlier " + name;
    for (const auto& data : c.m_Data)
    {
      EXPECT_TRUE(now[data.first] == data.second) << data.first;
      now.erase(data.first);
      expected.erase(data.first);
    }
    for (const std::string& header : c.m_Headers)
    {
      EXPECT_EQ(now[header].find("earlier"), std::string::npos) << header;
      now.erase(header);
      expected.erase(header);
    }
    EXPECT_TRUE(now == expected);
    EXPECT_EQ(ReadFile("kept"), "kept");
  }
}

TEST_F(ListModeRunFiles, ACommitRemovesNeitherRawCopiesNorTheFilesTheRunReads)
{
  // A run of one replicate in the generic format whose stream and vendor
  // header stand in the output directory: as its raw copies (the copy of an
  // earlier run converted again), beside the raw copies of other
  // replicates, or under names of converted outputs that the run does not
  // write (the file itself, a hard link to it, or the link the run is
  // given). Every one of them is left as it was.
  const std::string stream = StreamBytes(kWords);
  const std::string header = "name of data file := DATA\nisotope name := F-18\n"
                             "relative time of tracer injection (sec) := 0\nimage duration (sec) := 0\n";
  auto headerNaming = [&](const std::string& a_Data) {
    std::string text = header;
    return text.replace(text.find("DATA"), 4, a_Data);
  };
  struct Case
  {
    const char* m_Name;
    std::string m_Header;                  // the header the run is given
    std::function<void()> m_Setup;         // writes the inputs and the earlier files
    std::vector<std::string> m_Kept;       // entries of "out" left as they were
  };
  const Case cases[] = {
    {"raw copies of the root", "out/out_siemens.l.hdr",
     [&] {
       testsupport::WriteFile("out/out_siemens.l", stream);
       testsupport::WriteFile("out/out_siemens.l.hdr", headerNaming("out_siemens.l"));
       testsupport::WriteFile("out/out_rep2_siemens.l", stream);
       testsupport::WriteFile("out/out_rep2_siemens.l.hdr", headerNaming("out_rep2_siemens.l"));
     },
     {"out_siemens.l", "out_siemens.l.hdr", "out_rep2_siemens.l", "out_rep2_siemens.l.hdr"}},
    {"inputs named like converted outputs", "out/out_rep3.tlm.hdr",
     [&] {
       testsupport::WriteFile("out/out_rep3.tlm", stream);
       testsupport::WriteFile("out/out_rep3.tlm.hdr", headerNaming("out_rep3.tlm"));
     },
     {"out_rep3.tlm", "out_rep3.tlm.hdr"}},
    {"a hard link to the stream", "lm.hdr",
     [&] {
       WriteAcquisition(kWords);
       ASSERT_EQ(::link("lm.l", "out/out_rep1.vdf"), 0);
     },
     {"out_rep1.vdf"}},
    {"the link the run is given", "lm2.hdr",
     [&] {
       WriteAcquisition(kWords);
       std::filesystem::create_symlink("../lm.l", "out/out_rep2.tlm");
       testsupport::WriteFile("lm2.hdr", headerNaming("out/out_rep2.tlm"));
     },
     {"out_rep2.tlm"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    MakeDir("out");
    c.m_Setup();
    std::map<std::string, std::string> kept;
    for (const std::string& name : c.m_Kept)
    {
      const std::string path = "out/" + name;
      kept[name] = std::filesystem::is_symlink(path) ? "link to " + std::filesystem::read_symlink(path).string()
                                                     : ReadFile(path);
    }
    auto converter = MakeLoadedConverter("n");
    int result = 0;
    const std::vector<std::string> errors = ErrLines(
      [&] { result = converter->ProcessListMode(c.m_Header, "out", false, false, 1.0, 1, 1000, false, true); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(errors, std::vector<std::string>());
    std::map<std::string, std::string> expected = kept;
    expected["out.tlm"] = GenericRecord(1, 0, kBinA) + GenericRecord(1, 1, kBinB) + GenericRecord(1, 2, kBinC);
    std::map<std::string, std::string> now = DirectoryEntries();
    ASSERT_EQ(now.count("out.tlm.hdr"), 1u);
    now.erase("out.tlm.hdr");
    EXPECT_TRUE(now == expected);
  }
}

TEST_F(ListModeRunFiles, ARunThatWouldWriteOverItsOwnInputIsRefused)
{
  // A raw copy converted again, with raw copies, into the root that made
  // it: its own copy would take the name of the stream it reads, or its
  // copy's header the name of the vendor header it reads (a hard link
  // here). Refused before any file is created; the inputs stay as they
  // were.
  const std::string stream = StreamBytes(kWords);
  auto headerNaming = [](const std::string& a_Data) {
    return "name of data file := " + a_Data +
           "\nisotope name := F-18\nrelative time of tracer injection (sec) := 0\nimage duration (sec) := 0\n";
  };
  struct Case
  {
    const char* m_Name;
    const char* m_Header;  // the vendor header the run is given
    const char* m_Output;  // the output name that holds an input
  };
  const Case cases[] = {
    {"the stream", "out/out_siemens.l.hdr", "out/out_siemens.l"},
    {"the vendor header", "given.hdr", "out/out_siemens.l.hdr"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    std::filesystem::remove("given.hdr");
    MakeDir("out");
    if (std::string(c.m_Header) == "given.hdr")
    {
      testsupport::WriteFile("s.l", stream);
      testsupport::WriteFile("out/out_siemens.l.hdr", headerNaming("s.l"));
      ASSERT_EQ(::link("out/out_siemens.l.hdr", "given.hdr"), 0);
    }
    else
    {
      testsupport::WriteFile("out/out_siemens.l", stream);
      testsupport::WriteFile("out/out_siemens.l.hdr", headerNaming("out_siemens.l"));
    }
    const std::map<std::string, std::string> before = DirectoryEntries();
    auto converter = MakeLoadedConverter("n");
    int result = 0;
    const std::vector<std::string> errors = ErrLines(
      [&] { result = converter->ProcessListMode(c.m_Header, "out", true, false, 1.0, 1, 1000, false, true); });
    EXPECT_EQ(result, 1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), std::string("***** oListModeCreation::ProcessListMode() -> The output '") + c.m_Output +
                                "' is a file the run reads: a run cannot write over its own input !");
    EXPECT_TRUE(DirectoryEntries() == before);
  }
}

TEST_F(ListModeRunFiles, EarlierOutputsRemovedByACommitThatFailsAreBack)
{
  // An earlier run of three replicates, a run of two: replicate 3's header
  // cannot step aside (an I/O error) once replicate 3's data file has: every
  // step is undone, the earlier files of the three replicates are as they
  // were, the run's files under their temporary names.
  WriteAcquisition(kWords);
  WriteEarlierFiles({"out_rep1.tlm", "out_rep1.tlm.hdr", "out_rep2.tlm", "out_rep2.tlm.hdr", "out_rep3.tlm",
                     "out_rep3.tlm.hdr"});
  std::map<std::string, std::string> expected = DirectoryFiles("out");
  expected["out_rep1.tlm.partial"] = GenericRecord(1, 1, kBinB);
  expected["out_rep2.tlm.partial"] = GenericRecord(1, 0, kBinA) + GenericRecord(1, 2, kBinC);
  auto converter = MakeLoadedConverter("n");
  int result = 0;
  std::vector<std::string> errors;
  std::vector<std::string> calls;
  {
    testsupport::ScopedFileSystemCalls fileCalls;
    fileCalls.FailRename("out/out_rep3.tlm.hdr.partial.earlier", 1, EIO);
    errors = ErrLines([&] { result = RunConversion(*converter, TwoReplicates()); });
    calls = testsupport::ScopedFileSystemCalls::GetCalls();
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(errors, std::vector<std::string>(
                      {kPrefix + "Failed to rename 'out/out_rep3.tlm.hdr' into 'out/out_rep3.tlm.hdr.partial.earlier' "
                                 "(Input/output error) !",
                       kPrefix + "The records of the failed run are kept in 'out/out_rep1.tlm.partial' !",
                       kPrefix + "The records of the failed run are kept in 'out/out_rep2.tlm.partial' !"}));
  EXPECT_TRUE(DirectoryFiles("out") == expected);
  // Replicate 3's data file stepped aside and came back, the last step
  // undone first.
  EXPECT_EQ(calls, std::vector<std::string>(
                     {"exchange out/out_rep1.tlm.partial out/out_rep1.tlm",
                      "exchange out/out_rep1.tlm.hdr.partial out/out_rep1.tlm.hdr",
                      "exchange out/out_rep2.tlm.partial out/out_rep2.tlm",
                      "exchange out/out_rep2.tlm.hdr.partial out/out_rep2.tlm.hdr",
                      "rename out/out_rep3.tlm out/out_rep3.tlm.partial.earlier",
                      "rename out/out_rep3.tlm.hdr out/out_rep3.tlm.hdr.partial.earlier",
                      "rename out/out_rep3.tlm.partial.earlier out/out_rep3.tlm",
                      "exchange out/out_rep2.tlm.hdr.partial out/out_rep2.tlm.hdr",
                      "exchange out/out_rep2.tlm.partial out/out_rep2.tlm",
                      "exchange out/out_rep1.tlm.hdr.partial out/out_rep1.tlm.hdr",
                      "exchange out/out_rep1.tlm.partial out/out_rep1.tlm"}));

  // Without the failure the same run leaves replicates 1 and 2 only.
  auto again = MakeLoadedConverter("n");
  ASSERT_EQ(RunConversion(*again, TwoReplicates()), 0);
  std::vector<std::string> names;
  for (const auto& file : DirectoryFiles("out")) names.push_back(file.first);
  EXPECT_EQ(names, std::vector<std::string>({"out_rep1.tlm", "out_rep1.tlm.hdr", "out_rep2.tlm", "out_rep2.tlm.hdr"}));
}
