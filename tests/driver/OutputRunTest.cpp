// End-to-end runs of the converter on a tiny acquisition written by the test.
#include "TestSupport.h"

#include "../sinogram/OutputFixture.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;
using namespace outputfixture;

namespace
{
// Kept bins of the fixture: 837 x 24 bins, less 6 gap bins per sinogram and
// the two bins of sinogram 0 whose normalisation factor is 0 or -1.
const std::size_t kKeptBins = 837 * 24 - 837 * 6 - 2;
// A file-size limit that the log stays below, bytes.
const uint64_t kFileSizeLimit = 16384;
// The lines of a run of 2 threads on the fixture with every correction (an
// ACF sinogram) whose data file reaches that limit with its first block, as
// on a full disk: each of the two blocks tells its first lost bin (bins
// (0,0,0) and, at position 10,044, (418,3,0)) and its count (16 + 417 x 18
// + 12 = 7,534 records, and the other 7,530).
const std::vector<std::string> kFileSizeLimitLines = {
  "***** oSinoModeCreation::ProcessListMode() -> Failed to write all data into partial file 'run/run.vdf.partial' "
  "(File too large) !",
  "***** oSinoModeCreation::ProcessListMode() -> Failed to write all data (19 in output tarvion file (0 written) "
  "for sinogram bin [0;0;0] !",
  "***** oSinoModeCreation::ProcessListMode() -> 7534 records of block 0 were not written !",
  "***** oSinoModeCreation::ProcessListMode() -> Failed to write all data (19 in output tarvion file (0 written) "
  "for sinogram bin [418;3;0] !",
  "***** oSinoModeCreation::ProcessListMode() -> 7530 records of block 1 were not written !",
  "***** One or multiple threads have failed in writing list-mode file !",
  "***** Error while processing the list-mode file !"};

// a_Inputs is put straight before the file names, so it is either empty or ends in a slash. Each
// letter of a_Extra adds one option with its file, in the order of the letters: "rsA" gives -r, -s
// and -A. The normalisation is passed on each call, which is why no test here sees its flag at 0.
std::vector<std::string> Arguments(const std::string& a_Root, const std::string& a_Inputs, const std::string& a_Extra,
                                   const std::string& a_Threads)
{
  std::vector<std::string> args = {"-o", a_Root, "-p", a_Inputs + "prompts.s.hdr", "-n", a_Inputs + "norm.n.hdr"};
  for (const char c : a_Extra)
  {
    // The case of the letter matters for attenuation: 'A' hands over a ready ACF sinogram, 'a' a
    // mu-map header. A letter without a branch here adds nothing and raises no error.
    if (c == 'r') args.insert(args.end(), {"-r", a_Inputs + "randoms.s.hdr"});
    if (c == 's') args.insert(args.end(), {"-s", a_Inputs + "scatter.s.hdr"});
    if (c == 'A') args.insert(args.end(), {"-A", a_Inputs + "acf.a"});
    if (c == 'a') args.insert(args.end(), {"-a", a_Inputs + "umap.v.hdr"});
  }
  args.insert(args.end(), {"-T", a_Threads});
  return args;
}

// Runs the converter with the working directory a_Dir (created), so that
// runs with one root name do not meet; with a_FileSizeLimit (bytes, 0:
// none) as RunProgramWithFileSizeLimit runs it.
RunResult RunIn(const std::string& a_Dir, const std::vector<std::string>& a_Args, uint64_t a_FileSizeLimit = 0)
{
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::create_directories(a_Dir);
  std::filesystem::current_path(a_Dir);
  RunResult run = a_FileSizeLimit == 0 ? RunConverter(a_Args)
                                       : RunProgramWithFileSizeLimit(VELDAR_CONVERTER_PATH, a_Args, a_FileSizeLimit);
  std::filesystem::current_path(previous);
  return run;
}

// Bare names without their directory, sorted because directory_iterator gives no fixed order and
// the result is compared with a literal list. A missing directory makes the iterator throw, which
// fails the test.
std::vector<std::string> DirectoryEntries(const std::string& a_Dir)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(a_Dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// Each test starts with a fresh set of input files in the current directory. Runs started there
// use the input prefix "", runs started through RunIn use "../".
class OutputRun : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      ScratchDirTest::SetUp();
      WriteAcquisition(".");
    }
};

// The output must not depend on how the sinograms are shared out among threads. The one-thread run
// is the reference and has to stay first in the list, since data and header are empty until it has
// filled them.
TEST_F(OutputRun, SameFilesForOneTwoThreeAndSevenThreads)
{
  for (const std::string attenuation : {"A", "a"})
  {
    std::string data, header;
    for (const std::string threads : {"1", "2", "3", "7"})
    {
      // One directory per combination, such as "A7", lets each run keep the root name "run". The
      // header holds the data file name, so different roots would make the headers differ.
      const std::string dir = attenuation + threads;
      const RunResult run = RunIn(dir, Arguments("run", "../", "rs" + attenuation, threads));
      ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
      // Exactly three entries: the ".partial" files that the run writes first must be gone once it
      // has succeeded.
      EXPECT_EQ(DirectoryEntries(dir + "/run"), (std::vector<std::string>{"run.log", "run.vdf", "run.vdh"}));
      if (threads == "1")
      {
        data = ReadFile(dir + "/run/run.vdf");
        header = ReadFile(dir + "/run/run.vdh");
        // 15,064 kept bins of 74 bytes make 1,114,736 bytes. Checking the reference first keeps
        // the later comparisons from passing on two equally empty files.
        ASSERT_EQ(data.size(), kKeptBins * 74u);
        continue;
      }
      // Compared with == inside EXPECT_TRUE, so that a mismatch does not print more than a
      // megabyte of binary data; the short text header can afford EXPECT_EQ.
      EXPECT_TRUE(ReadFile(dir + "/run/run.vdf") == data) << "-" << attenuation << " with " << threads << " threads";
      EXPECT_EQ(ReadFile(dir + "/run/run.vdh"), header) << "-" << attenuation << " with " << threads << " threads";
    }
  }
}

// Two records are built byte by byte from the fixture's counts and compared with the file, then
// the whole header is. Three threads are used, so the records must also have been merged in the
// right place.
TEST_F(OutputRun, HandWorkedRecordAndHeaderOfAFullRun)
{
  std::vector<std::string> args = Arguments("run", "", "rsA", "3");
  args.insert(args.end(), {"-c", "1.5"});
  const RunResult run = RunConverter(args);
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
  EXPECT_EQ(run.m_Stdout, "\n\n");
  EXPECT_EQ(run.m_Stderr, "");
  const std::string data = ReadFile("run/run.vdf");
  ASSERT_EQ(data.size(), kKeptBins * 74u);

  // Bin (5,0,1): record 89 (16 records of sinogram 0, 18 of each of
  // sinograms 1 to 4 before it). Six ring pairs (5,0) ... (0,5) of six
  // span-1 counts of 2; positions 418 and 337, gap-free 371 and 299.
  std::string expected;
  // Start 10 s plus duration 600 s is 610,000 ms, less 1 gives 609,999. The appends follow the
  // record's layout: a 4-byte time, five 4-byte floats, a 2-byte pair count and six pairs of
  // 4-byte numbers, 4 + 20 + 2 + 48 = 74 bytes.
  AppendUint32(expected, 609999u);                   // end - 1 ms
  AppendFloat(expected, ACF(5, 0, 1));               // ACF sinogram value
  AppendFloat(expected, 125.0f / 600.0f);            // (60 x 2 + 5) counts / 600 s
  AppendFloat(expected, 2.0f);                       // normalisation
  AppendFloat(expected, 12.0f);                      // 6 x 2 prompts
  // 72 counts over 600 s is 0.12, and the normalisation of 2 halves it to 0.06. The randoms above
  // are a plain rate and are not divided by the normalisation.
  AppendFloat(expected, (72.0f / 600.0f) / 2.0f);    // plane 5: 12 x 6 counts / 600 s / norm
  AppendUint16(expected, 6);
  // A ring spans 448 numbers, so ring 5 starts at 2,240: 2,240 + 371 = 2,611 pairs with 299 in
  // ring 0. From one pair to the next the first number falls by 448 and the second rises by 448,
  // down to 371 with 2,539.
  const uint32_t pairs[6][2] = {{2611, 299}, {2163, 747}, {1715, 1195}, {1267, 1643}, {819, 2091}, {371, 2539}};
  for (const auto& pair : pairs)
  {
    AppendUint32(expected, pair[0]);
    AppendUint32(expected, pair[1]);
  }
  // 16 + 4 x 18 = 88 records come from sinograms 0 to 4, so record 88 is bin (5,0,0) and record 89
  // is bin (5,0,1), at byte 6,586.
  EXPECT_EQ(data.substr(89 * 74, 74), expected);

  // Record 0 is bin (0,0,0) with the start time and one pair then padding.
  std::string first;
  // The start time of 10 s in milliseconds.
  AppendUint32(first, 10000u);
  AppendFloat(first, ACF(0, 0, 0));
  AppendFloat(first, 60.0f / 600.0f);
  AppendFloat(first, 2.0f);
  AppendFloat(first, 1.0f);
  // 12 counts over 600 s is 0.02, divided by the normalisation of 2 gives 0.01.
  AppendFloat(first, (12.0f / 600.0f) / 2.0f);
  AppendUint16(first, 1);
  AppendUint32(first, 371u);
  AppendUint32(first, 300u);
  // Ten zeros fill the five unused pairs. Records have a fixed size, which lets a record be found
  // by multiplying its number by 74; the pair count of 1 tells a reader where the real pairs end.
  for (int i = 0; i < 10; i++) AppendUint32(first, 0u);
  EXPECT_EQ(data.substr(0, 74), first);

  const std::vector<std::string> lines = SplitLines(ReadFile("run/run.vdh"));
  // The lines are compared in order. The -c value of 1.5 does not appear as given: the calibration
  // line holds 3.1294. The four flags are the last lines, at indices 14 to 17, which the flag test
  // below relies on.
  const std::vector<std::string> expectedLines = {
    "Data filename: run.vdf",
    "Number of events: " + std::to_string(kKeptBins),
    "Data mode: histogram",
    "Data type: pet",
    "Start time (s): 10",
    "Duration (s): 600",
    "Scanner name: PET_SIEMENS_MMR",
    "Maximum number of lines per event: 6",
    "Axial compression: 11",
    "Azymutal compression: 1",
    "Max ring diff: 60",
    "# This calibration factor takes the radial bin size and LOR-DOI factor into account",
    "Calibration factor: 3.1294",
    "Isotope: F-18",
    "Attenuation correction flag: 1",
    "Normalization correction flag: 1",
    "Scatter correction flag: 1",
    "Random correction flag: 1",
  };
  EXPECT_EQ(lines, expectedLines);
}

// A correction that was not given takes no room in the record. Time, normalisation, prompts, pair
// count and pairs take 4 + 4 + 4 + 2 + 48 = 62 bytes, and attenuation, scatter and randoms add 4
// bytes each.
TEST_F(OutputRun, FourFlagCombinationsAndTheirRecordSizes)
{
  struct Case
  {
    const char* m_Extra;
    std::size_t m_RecordBytes;
    std::vector<std::string> m_Flags;
  };
  // "A" adds one float, 66 bytes; "rs" adds two, 70 bytes; "rsa" adds three, 74 bytes. Both ways
  // of giving the attenuation set the same flag.
  const Case cases[] = {
    {"", 62u, {"Attenuation correction flag: 0", "Normalization correction flag: 1", "Scatter correction flag: 0", "Random correction flag: 0"}},
    {"A", 66u, {"Attenuation correction flag: 1", "Normalization correction flag: 1", "Scatter correction flag: 0", "Random correction flag: 0"}},
    {"rs", 70u, {"Attenuation correction flag: 0", "Normalization correction flag: 1", "Scatter correction flag: 1", "Random correction flag: 1"}},
    {"rsa", 74u, {"Attenuation correction flag: 1", "Normalization correction flag: 1", "Scatter correction flag: 1", "Random correction flag: 1"}},
  };
  for (const Case& c : cases)
  {
    // The runs share one working directory, so the root names "f", "fA", "frs" and "frsa" keep
    // their output directories apart.
    const std::string root = std::string("f") + c.m_Extra;
    const RunResult run = RunConverter(Arguments(root, "", c.m_Extra, "2"));
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
    EXPECT_EQ(ReadFile(root + "/" + root + ".vdf").size(), kKeptBins * c.m_RecordBytes) << c.m_Extra;
    const std::vector<std::string> lines = SplitLines(ReadFile(root + "/" + root + ".vdh"));
    // Must stop the test on a short header, because lines.begin() + 14 would otherwise run past
    // the end.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 14, lines.end()), c.m_Flags) << c.m_Extra;
  }
}

TEST_F(OutputRun, LinksAtTheTemporaryNamesAndTheLogAreRemovedNotWrittenThrough)
{
  // Links at the data file's and the header's temporary names and at the
  // log's name, to files elsewhere: the run writes new files in their
  // place and leaves the files linked to as they were.
  std::filesystem::create_directories("links/run");
  std::filesystem::create_directories("links/elsewhere");
  for (const char* name : {"run.vdf.partial", "run.vdh.partial", "run.log"})
  {
    WriteFile(std::string("links/elsewhere/") + name, "9 bytes !");
    std::filesystem::create_symlink(std::string("../elsewhere/") + name, std::string("links/run/") + name);
  }
  const RunResult run = RunIn("links", Arguments("run", "../", "", "2"));
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
  for (const char* name : {"run.vdf.partial", "run.vdh.partial", "run.log"})
    EXPECT_TRUE(ReadFile(std::string("links/elsewhere/") + name) == "9 bytes !") << name;
  EXPECT_EQ(DirectoryEntries("links/run"), (std::vector<std::string>{"run.log", "run.vdf", "run.vdh"}));
  EXPECT_FALSE(std::filesystem::is_symlink("links/run/run.log"));
  EXPECT_NE(ReadFile("links/run/run.log").find("COMMAND LINE CONTEXT"), std::string::npos);
  EXPECT_EQ(ReadFile("links/run/run.vdf").size(), kKeptBins * 62u);

  // A link at the data file's temporary name to the earlier data file, in
  // a run that fails at its header (a directory at its name): the earlier
  // data file stays whole.
  WriteFile("links/run/run.vdf", "earlier data");
  std::filesystem::remove("links/run/run.vdh");
  std::filesystem::create_directories("links/run/run.vdh/inside");
  std::filesystem::create_symlink("run.vdf", "links/run/run.vdf.partial");
  const RunResult failed = RunIn("links", Arguments("run", "../", "", "2"));
  EXPECT_EQ(failed.m_ExitCode, 1);
  EXPECT_EQ(ReadFile("links/run/run.vdf"), "earlier data");
  EXPECT_EQ(ReadFile("links/run/run.vdf.partial").size(), kKeptBins * 62u);
}

TEST_F(OutputRun, FailureLinesInOrderAndInTheLog)
{
  struct Case
  {
    std::string m_Threads;
    std::string m_Blocked;  // a partial file past a file-size limit, or the header's name taken by a directory
    std::vector<std::string> m_Errors;
  };
  const Case cases[] = {
    // The data file reaches a file-size limit with its first block.
    {"2", "run.vdf.partial", kFileSizeLimitLines},
    // A header that cannot take its name: the data file does not either.
    {"2", "run.vdh",
     {"***** oSinoModeCreation::ProcessListMode() -> Failed to rename 'run/run.vdh.partial' into 'run/run.vdh' (Is a "
      "directory) !",
      "***** oSinoModeCreation::ProcessListMode() -> The records of the failed run are kept in 'run/run.vdf.partial' !",
      "***** Error while processing the list-mode file !"}},
  };
  int index = 0;
  for (const Case& c : cases)
  {
    const std::string dir = "fail" + std::to_string(index++);
    std::filesystem::create_directories(dir + "/run");
    if (c.m_Blocked == "run.vdh") std::filesystem::create_directories(dir + "/run/run.vdh/inside");
    RunResult run;
    {
      // The converter inherits a file-size limit below the size of its first
      // block of records (and above the size of its log).
      std::unique_ptr<ScopedFileSizeLimit> limit;
      if (c.m_Blocked != "run.vdh") limit.reset(new ScopedFileSizeLimit(kFileSizeLimit));
      run = RunIn(dir, Arguments("run", "../", "rsA", c.m_Threads));
    }
    EXPECT_EQ(run.m_ExitCode, 1);
    const std::vector<std::string>& expected = c.m_Errors;
    EXPECT_EQ(SplitLines(run.m_Stderr), expected);
    if (c.m_Blocked != "run.vdh") { EXPECT_FALSE(FileExists(dir + "/run/run.vdh")); }
    EXPECT_FALSE(FileExists(dir + "/run/run.vdf"));
    const std::string log = ReadFile(dir + "/run/run.log");
    EXPECT_NE(log.find("COMMAND LINE CONTEXT"), std::string::npos);
    std::size_t at = 0;
    for (const std::string& line : expected)
    {
      at = log.find(line + "\n", at);
      EXPECT_NE(at, std::string::npos) << line;
    }
    // Records are kept only when some reached the disk.
    if (c.m_Blocked == "run.vdh") { EXPECT_EQ(ReadFile(dir + "/run/run.vdf.partial").size(), kKeptBins * 74u); }
    else { EXPECT_FALSE(FileExists(dir + "/run/run.vdf.partial")); }
  }
}

TEST_F(OutputRun, ProgressLinesByVerboseLevelAndCounterOnTheConsoleOnly)
{
  // 837 x 24 = 20,088 listed bins over 2 threads: thread 0 counts down from
  // 20,088 / 2 - 0 - 1 and redraws at positions 0, 5,000 and 10,000.
  const std::string erase(57, '\b');
  // The blanks cover digits left over from a longer number, as when 10043 becomes 5043. A counter
  // text is at most 26 + 5 + 13 = 44 characters, fewer than the 57 backspaces that precede the
  // next one.
  const std::string blanks(13, ' ');
  const std::string begin = "oSinoModeCreation::ProcessListMode() -> Begin processing ...\n";
  const std::string steps = "  --> Initialization (writing mode: 1) ...\n  --> Process sinograms ...\n";
  // The numbers are 20,088 / 2 - 1 = 10,043, then 10,043 - 5,000 = 5,043 and 10,043 - 10,000 = 43;
  // the closing 0 is drawn at the end of the loop and ends the line.
  const std::string counter = erase + "      bins to be treated: 10043" + blanks + erase + "      bins to be treated: 5043" +
                              blanks + erase + "      bins to be treated: 43" + blanks + erase +
                              "      bins to be treated: 0             \n";
  const std::string end = "  --> Merge files ...\n  --> Write header file 'run/run.vdh' ...\n";
  for (const std::string verbose : {"1", "2"})
  {
    std::vector<std::string> args = Arguments("run", "../", "", "2");
    args.insert(args.end(), {"-v", verbose});
    const RunResult run = RunIn("v" + verbose, args);
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
    const std::size_t at = run.m_Stdout.find(begin);
    ASSERT_NE(at, std::string::npos) << run.m_Stdout;
    const std::string log = ReadFile("v" + verbose + "/run/run.log");
    if (verbose == "1")
    {
      // The search starts at the begin line, so step lines printed before it do not matter.
      EXPECT_EQ(run.m_Stdout.find("  --> ", at), std::string::npos);
      EXPECT_EQ(run.m_Stdout.find("bins to be treated"), std::string::npos);
      continue;
    }
    // One unbroken stretch is compared, so nothing else may be printed between the steps, the
    // counter and the closing lines.
    EXPECT_EQ(run.m_Stdout.substr(at, begin.size() + steps.size() + counter.size() + end.size()),
              begin + steps + counter + end);
    // In the log the closing lines follow the steps directly, which shows that the counter left no
    // trace there, not even its backspaces.
    EXPECT_NE(log.find(begin + steps + end), std::string::npos);
    EXPECT_EQ(log.find("bins to be treated"), std::string::npos);
  }
}

TEST_F(OutputRun, ADirectoryAtTheTemporaryHeaderOrTheLogGivesTheSystemsReasonAndStays)
{
  // An empty directory at the header's temporary name: the run is refused
  // with the reason before it converts anything (its empty data file is
  // removed) and leaves the directory.
  std::filesystem::create_directories("header/run/run.vdh.partial");
  const RunResult header = RunIn("header", Arguments("run", "../", "", "2"));
  EXPECT_EQ(header.m_ExitCode, 1);
  EXPECT_EQ(SplitLines(header.m_Stderr),
            (std::vector<std::string>{"***** oSinoModeCreation::ProcessListMode() -> Failed to create output header file "
                                      "'run/run.vdh.partial' (Is a directory) !",
                                      "***** Error while processing the list-mode file !"}));
  EXPECT_TRUE(std::filesystem::is_directory("header/run/run.vdh.partial"));
  EXPECT_EQ(DirectoryEntries("header/run"), (std::vector<std::string>{"run.log", "run.vdh.partial"}));

  // A directory at the log's name: refused before anything is read.
  std::filesystem::create_directories("log/run/run.log/inside");
  const RunResult log = RunIn("log", Arguments("run", "../", "", "2"));
  EXPECT_EQ(log.m_ExitCode, 1);
  EXPECT_EQ(SplitLines(log.m_Stderr),
            (std::vector<std::string>{
              "***** oOutputManager::InitLogFile() -> Failed to create log file 'run/run.log' (Is a directory) !",
              "***** oOutputManager::Constructor() -> Failed to initialize log file !"}));
  EXPECT_EQ(DirectoryEntries("log/run"), std::vector<std::string>{"run.log"});
  EXPECT_TRUE(FileExists("log/run/run.log/inside"));
}

TEST_F(OutputRun, AnInputStandingAtAnOutputNameIsRefusedAndKept)
{
  // The prompts header saved as the root's header, and an ACF sinogram left
  // at the data file's temporary name: the run would replace the one and
  // clear the other. Refused before anything is created; both stay.
  struct Case
  {
    const char* m_Dir;
    const char* m_Input;  // the input's path inside the root's directory
    std::vector<std::string> m_Args;
  };
  const std::string prompts = ReadFile("prompts.s.hdr");
  std::string moved = prompts;
  moved.replace(moved.find(":=prompts.s"), 11, ":=../../prompts.s");
  const Case cases[] = {
    {"header", "run/run.vdh", {"-o", "run", "-p", "run/run.vdh", "-n", "../norm.n.hdr", "-T", "2"}},
    {"acf", "run/run.vdf.partial",
     {"-o", "run", "-p", "../prompts.s.hdr", "-n", "../norm.n.hdr", "-A", "run/run.vdf.partial", "-T", "2"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Dir);
    const std::string dir = c.m_Dir;
    std::filesystem::create_directories(dir + "/run");
    const std::string input = dir + "/" + c.m_Input;
    if (dir == "header") WriteFile(input, moved);
    else std::filesystem::copy_file("acf.a", input);
    const std::string before = ReadFile(input);
    const RunResult run = RunIn(dir, c.m_Args);
    EXPECT_EQ(run.m_ExitCode, 1);
    EXPECT_EQ(SplitLines(run.m_Stderr),
              (std::vector<std::string>{std::string("***** oSinoModeCreation::ProcessListMode() -> The output '") +
                                          c.m_Input + "' is a file the run reads: a run cannot write over its own "
                                                      "input !",
                                        "***** Error while processing the list-mode file !"}));
    EXPECT_EQ(ReadFile(input), before);
    EXPECT_EQ(DirectoryEntries(dir + "/run"),
              (std::vector<std::string>{"run.log", std::filesystem::path(c.m_Input).filename().string()}));
  }
}

TEST_F(OutputRun, AFileSizeLimitFailsTheRunWithItsLinesInsteadOfEndingTheProgram)
{
  // Started as a shell with "ulimit -f" starts it, the signal of a write
  // past the limit at its default action: the program ignores it, the
  // write fails and the run tells it.
  const RunResult run = RunIn("limit", Arguments("run", "../", "rsA", "2"), kFileSizeLimit);
  EXPECT_EQ(run.m_ExitCode, 1);
  EXPECT_EQ(SplitLines(run.m_Stderr), kFileSizeLimitLines);
  EXPECT_NE(ReadFile("limit/run/run.log").find(kFileSizeLimitLines[0] + "\n"), std::string::npos);
  EXPECT_FALSE(FileExists("limit/run/run.vdf"));
  EXPECT_FALSE(FileExists("limit/run/run.vdh"));
}
