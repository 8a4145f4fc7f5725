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
// Files this process holds open now.
int64_t OpenFiles()
{
  int64_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
  {
    (void)entry;
    count++;
  }
  return count - 1;  // the listing's own
}

// The soft limit of open files set to a_Soft while it lives.
class ScopedOpenFileLimit
{
  public:
    explicit ScopedOpenFileLimit(rlim_t a_Soft)
    {
      getrlimit(RLIMIT_NOFILE, &m_Previous);
      struct rlimit limit = m_Previous;
      limit.rlim_cur = a_Soft;
      EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ~ScopedOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_Previous); }
    ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
    ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;

  private:
    struct rlimit m_Previous;
};
}  // namespace

TEST_F(ListModeRunFiles, MoreReplicatesThanTheSoftLimitOfOpenFilesRaiseIt)
{
  // 20 replicates with raw copies hold 41 files open at once beside those
  // of the process: 8 more than it holds are too few.
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int64_t held = OpenFiles();
  if (limit.rlim_max != RLIM_INFINITY && static_cast<int64_t>(limit.rlim_max) < held + 100)
    GTEST_SKIP() << "hard limit of open files too low";
  WriteAcquisition(kWords);
  auto converter = MakeLoadedConverter("n");
  RunOptions options = TwoReplicates();
  options.m_NbReplicates = 20;
  options.m_VendorCopy = true;
  int result = 0;
  struct rlimit raised;
  {
    ScopedOpenFileLimit low(static_cast<rlim_t>(held + 8));
    ErrLines([&] { result = RunConversion(*converter, options); });
    getrlimit(RLIMIT_NOFILE, &raised);
  }
  EXPECT_EQ(result, 0);
  EXPECT_GE(static_cast<int64_t>(raised.rlim_cur), held + 41);
  EXPECT_EQ(DirectoryFiles("out").size(), 80u);
  EXPECT_EQ(ReadFile("out/out_rep2.tlm"), GenericRecord(1, 0, kBinA));
}

TEST_F(ListModeRunFiles, MoreReplicatesThanTheHardLimitOfOpenFilesAreRefusedFirst)
{
  // In a child process holding only its three standard streams, with a
  // hard limit of 64 open files: 100 replicates need the stream, 100
  // converted files and the three.
  WriteAcquisition(kWords);
  auto converter = MakeLoadedConverter("n");
  MakeDir("out");
  std::cout << std::flush;
  const pid_t child = fork();
  if (child == 0)
  {
    for (int descriptor = 3; descriptor < 4096; ++descriptor) close(descriptor);
    const int errors = open("child.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, 2);
    close(errors);
    const struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    RunOptions options = TwoReplicates();
    options.m_NbReplicates = 100;
    _exit(RunConversion(*converter, options));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile("child.err"), kPrefix + "The run needs 104 open files at once (the stream, 100 output files and "
                                             "the 3 files already open), above the limit of 64 open files of the "
                                             "process !\n");
  EXPECT_TRUE(std::filesystem::is_empty("out"));
}

TEST_F(ListModeRunFiles, ATemporaryNameThatCannotBeClearedRefusesTheRunWithTheReason)
{
  // A directory at the temporary name of the converted file or of the raw
  // copy: the file created before it is removed.
  for (const char* name : {"out.tlm.partial", "out_siemens.l.partial"})
  {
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
                        {kPrefix + "Failed to create output file 'out/" + name + "' (Is a directory) !"}));
    EXPECT_EQ(DirectoryFiles("out").size(), 0u);
    EXPECT_TRUE(testsupport::FileExists(std::string("out/") + name + "/inside"));
  }
}
