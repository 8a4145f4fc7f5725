// The list-mode driver of tools/: the synthetic list-mode acquisition of
// make_demo_listmode converts with every correction in both formats, with
// replicates and thinning, from relative and absolute paths; wrong command
// lines and wrong files end with exit code 1.
#include "TestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// Bytes of a Veldar list-mode record with every correction (time, four
// correction terms, two crystal IDs) and of a generic record of span 11.
const std::size_t kVeldarRecordBytes = 28;
const std::size_t kGenericRecordBytes = 92;
const char* const kUsageStart = "Usage: convert_listmode -o root -l listmode.l.hdr -n norm_frames.txt";

RunResult RunDriver(const std::vector<std::string>& a_Args) { return RunProgram(ToolPath("convert_listmode"), a_Args); }

// The driver's arguments for the acquisition in a_Dir, with every correction.
std::vector<std::string> AcquisitionArgs(const std::string& a_Dir)
{
  return {"-l", a_Dir + "/demo_listmode.l.hdr", "-n", a_Dir + "/norm_frames.txt", "-s", a_Dir + "/scatter_frames.txt",
          "-r", a_Dir + "/randoms_frames.txt", "-a", a_Dir + "/demo_umap.v.hdr"};
}

std::vector<std::string> With(std::vector<std::string> a_Args, const std::vector<std::string>& a_More)
{
  a_Args.insert(a_Args.end(), a_More.begin(), a_More.end());
  return a_Args;
}

// The value of the line of a_Lines that begins with a_Key.
std::string ValueOf(const std::vector<std::string>& a_Lines, const std::string& a_Key)
{
  for (const std::string& line : a_Lines)
    if (line.compare(0, a_Key.size(), a_Key) == 0) return line.substr(a_Key.size());
  return "(no line " + a_Key + ")";
}

bool IsDirectory(const std::string& a_Path)
{
  struct stat info;
  return stat(a_Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
}  // namespace

class ListModeDriver : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      ScratchDirTest::SetUp();
      // The test program is built after the tools.
      ASSERT_TRUE(FileExists(ToolPath("convert_listmode"))) << ToolPath("convert_listmode");
      const RunResult generator = RunProgram(ToolPath("make_demo_listmode"), {"acq", "tiny"});
      ASSERT_EQ(generator.m_ExitCode, 0) << generator.m_Stderr;
    }
};

TEST_F(ListModeDriver, TinyAcquisitionConvertsWithEveryCorrectionInBothFormats)
{
  const RunResult veldar = RunDriver(With({"-o", "lm"}, With(AcquisitionArgs("acq"), {"-f", "veldar", "-T", "2", "-v", "1"})));
  ASSERT_EQ(veldar.m_ExitCode, 0) << veldar.m_Stderr;
  EXPECT_EQ(veldar.m_Stderr, "");
  // The generator writes 10,000 event words after the start marker.
  const std::vector<std::string> out = SplitLines(veldar.m_Stdout);
  EXPECT_EQ(ValueOf(out, "      Events: "), "10000");
  const std::vector<std::string> header = SplitLines(ReadFile("lm/lm.vdh"));
  ASSERT_EQ(header.size(), 18u);
  EXPECT_EQ(header[0], "Data filename: lm.vdf");
  EXPECT_EQ(header[4], "Start time (s): 0");
  EXPECT_EQ(header[5], "Duration (s): 600");
  EXPECT_EQ(header[12], "Calibration factor: 2.08627");
  EXPECT_EQ(header[13], "Isotope: F-18");
  EXPECT_EQ(std::vector<std::string>(header.begin() + 14, header.end()),
            (std::vector<std::string>{"Attenuation correction flag: 1", "Normalization correction flag: 1",
                                      "Scatter correction flag: 1", "Random correction flag: 1"}));
  const std::string events = ValueOf(header, "Number of events: ");
  const std::string records = ReadFile("lm/lm.vdf");
  EXPECT_EQ(records.size(), std::stoul(events) * kVeldarRecordBytes);
  EXPECT_FALSE(FileExists("lm/lm.vdf.partial"));
  // The log holds the command line and the run's lines.
  EXPECT_NE(ReadFile("lm/lm.log").find("      Events: 10000\n"), std::string::npos);

  // The generic format keeps the same prompts; no delays are kept.
  const RunResult generic = RunDriver(With({"-o", "gen"}, AcquisitionArgs("acq")));
  ASSERT_EQ(generic.m_ExitCode, 0) << generic.m_Stderr;
  const std::vector<std::string> genericHeader = SplitLines(ReadFile("gen/gen.tlm.hdr"));
  EXPECT_EQ(ValueOf(genericHeader, "List-mode := "), "gen.tlm");
  EXPECT_EQ(ValueOf(genericHeader, "Prompts := "), events);
  EXPECT_EQ(ValueOf(genericHeader, "Delays := "), "0");
  EXPECT_EQ(ValueOf(genericHeader, "Dose fraction := "), "1");
  EXPECT_EQ(ReadFile("gen/gen.tlm").size(), std::stoul(events) * kGenericRecordBytes);

  // The same acquisition written into a directory given by its absolute
  // path names its files bare, so it gives the same records named by
  // absolute paths (its files found beside the headers and lists naming
  // them, none being in the working directory), by relative ones, and once
  // the directory is moved.
  ASSERT_EQ(RunProgram(ToolPath("make_demo_listmode"), {m_Dir + "/abs", "tiny"}).m_ExitCode, 0);
  EXPECT_EQ(ReadFile("abs/norm_frames.txt"), "1\ndemo_lm_norm.h33\n");
  EXPECT_EQ(ValueOf(SplitLines(ReadFile("abs/demo_listmode.l.hdr")), "name of data file := "), "demo_listmode.l");
  const std::vector<std::string> dirs = {m_Dir + "/abs", "abs", "moved"};
  for (std::size_t i = 0; i < dirs.size(); ++i)
  {
    SCOPED_TRACE(dirs[i]);
    if (dirs[i] == "moved") { ASSERT_EQ(std::rename("abs", "moved"), 0); }
    const std::string root = "abs_run" + std::to_string(i);
    const RunResult run = RunDriver(With({"-o", root}, With(AcquisitionArgs(dirs[i]), {"-f", "veldar"})));
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
    EXPECT_TRUE(ReadFile(root + "/" + root + ".vdf") == records);
  }
}

TEST_F(ListModeDriver, ThinnedReplicatesInTheGenericFormat)
{
  const RunResult run =
    RunDriver(With({"-o", "rep"}, With(AcquisitionArgs("acq"), {"-d", "0.5", "-R", "2", "-t", "1000", "-S", "7"})));
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
  int64_t kept = 0;
  for (int n : {1, 2})
  {
    SCOPED_TRACE(n);
    const std::string name = "rep_rep" + std::to_string(n) + ".tlm";
    const std::vector<std::string> header = SplitLines(ReadFile("rep/" + name + ".hdr"));
    ASSERT_EQ(header.size(), 20u);
    EXPECT_EQ(header[0], "List-mode := " + name);
    EXPECT_EQ(ValueOf(header, "Dose fraction := "), "0.5");
    EXPECT_EQ(ValueOf(header, "Random generator seed := "), "7");
    EXPECT_EQ(header[19], "Replicate := " + std::to_string(n) + " / 2");
    const std::string prompts = ValueOf(header, "Prompts := ");
    EXPECT_EQ(ReadFile("rep/" + name).size(), std::stoul(prompts) * kGenericRecordBytes);
    kept += std::stoll(prompts);
  }
  // About half of the prompts that a run without thinning keeps: the
  // standard deviation of the draws is below 1 % of them.
  ASSERT_EQ(RunDriver(With({"-o", "all"}, AcquisitionArgs("acq"))).m_ExitCode, 0);
  const int64_t all = std::stoll(ValueOf(SplitLines(ReadFile("all/all.tlm.hdr")), "Prompts := "));
  EXPECT_GT(kept, all * 45 / 100);
  EXPECT_LT(kept, all * 55 / 100);
}

TEST_F(ListModeDriver, DoseFraction0KeepsNoEventAndAFailedRunRemovesItsEmptyFile)
{
  const std::vector<std::string> args = With({"-o", "zero"}, With(AcquisitionArgs("acq"), {"-d", "0"}));
  const RunResult run = RunDriver(args);
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
  EXPECT_EQ(ReadFile("zero/zero.tlm"), "");
  const std::vector<std::string> header = SplitLines(ReadFile("zero/zero.tlm.hdr"));
  EXPECT_EQ(ValueOf(header, "Nb events := "), "0");
  EXPECT_EQ(ValueOf(header, "Dose fraction := "), "0");

  // The header's name taken by a directory: the run fails, and its data
  // file, which holds nothing, is removed.
  std::remove("zero/zero.tlm.hdr");
  ASSERT_EQ(mkdir("zero/zero.tlm.hdr", 0755), 0);
  const RunResult failed = RunDriver(args);
  EXPECT_EQ(failed.m_ExitCode, 1);
  EXPECT_EQ(SplitLines(failed.m_Stderr),
            (std::vector<std::string>{"***** oListModeCreation::ProcessListMode() -> The output "
                                      "'zero/zero.tlm.hdr.partial' cannot take its name: 'zero/zero.tlm.hdr' is a "
                                      "directory !",
                                      "***** Error while processing the list-mode file !"}));
  EXPECT_FALSE(FileExists("zero/zero.tlm.partial"));
  EXPECT_FALSE(FileExists("zero/zero.tlm.hdr.partial"));
  EXPECT_EQ(ReadFile("zero/zero.tlm"), "");
}

TEST_F(ListModeDriver, CommandLinesAndFilesThatCannotBeConvertedEndWithExitCode1)
{
  const RunResult usage = RunDriver({});
  EXPECT_EQ(usage.m_ExitCode, 0);
  EXPECT_EQ(SplitLines(usage.m_Stdout)[0], kUsageStart);
  const RunResult help = RunDriver({"-h"});
  EXPECT_EQ(help.m_ExitCode, 0);
  EXPECT_EQ(help.m_Stdout, usage.m_Stdout);

  struct Case
  {
    std::vector<std::string> m_Args;
    std::string m_Line;  // the first line on standard error, then the usage
  };
  const std::vector<std::string> base = With({"-o", "bad"}, AcquisitionArgs("acq"));
  const Case cases[] = {
    {{"-o", "bad", "-x", "1"}, "***** Unknown option -x !"},
    {{"-o"}, "***** Not enough arguments after option -o !"},
    {{"-l", "acq/demo_listmode.l.hdr", "-n", "acq/norm_frames.txt"}, "***** Please provide a root output file name !"},
    {{"-o", "bad", "-n", "acq/norm_frames.txt"}, "***** Please provide an input list-mode header !"},
    {{"-o", "bad", "-l", "acq/demo_listmode.l.hdr"}, "***** Please provide a normalization frame list !"},
    {With(base, {"-f", "tlm"}), "***** Output format must be generic or veldar (tlm given) !"},
    {With(base, {"-T", "0"}), "***** Number of threads must be between 1 and 1024 (0 given) !"},
    {With(base, {"-T", "1025"}), "***** Number of threads must be between 1 and 1024 (1025 given) !"},
    {With(base, {"-T", "4x"}), "***** Number of threads must be between 1 and 1024 (4x given) !"},
    {With(base, {"-S", "4294967296"}), "***** Seed must be a 32-bit integer (4294967296 given) !"},
    {With(base, {"-v", "4"}), "***** Verbose level must be between 0 and 3 (4 given) !"},
    {With(base, {"-d", "1.5"}), "***** Dose fraction must be a number from 0 to 1 (1.5 given) !"},
    {With(base, {"-d", "nan"}), "***** Dose fraction must be a number from 0 to 1 (nan given) !"},
    {With(base, {"-R", "0"}), "***** Number of replicates must be between 1 and 65535 (0 given) !"},
    {With(base, {"-R", "65536"}), "***** Number of replicates must be between 1 and 65535 (65536 given) !"},
    {With(base, {"-t", "0"}), "***** Replicate time slice must be between 1 and 4294967295 ms (0 given) !"},
    {With(base, {"-c", "0"}), "***** Calibration factor must be a finite number above 0 (0 given) !"},
    {With(base, {"-c", "inf"}), "***** Calibration factor must be a finite number above 0 (inf given) !"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Line);
    const RunResult run = RunDriver(c.m_Args);
    EXPECT_EQ(run.m_ExitCode, 1);
    EXPECT_EQ(run.m_Stderr, c.m_Line + "\n" + usage.m_Stdout);
    // Refused before anything is created.
    EXPECT_FALSE(IsDirectory("bad"));
  }

  // Wrong files: the converter's line, then the driver's.
  struct FileCase
  {
    std::vector<std::string> m_Args;
    std::vector<std::string> m_Lines;
  };
  const FileCase files[] = {
    {{"-o", "nolm", "-l", "missing.l.hdr", "-n", "acq/norm_frames.txt"},
     {"***** oListModeCreation::ProcessListMode() -> Input header file 'missing.l.hdr' is missing or corrupted !",
      "***** Error while processing the list-mode file !"}},
    {{"-o", "nonorm", "-l", "acq/demo_listmode.l.hdr", "-n", "acq/missing.txt"},
     {"***** oListModeCreation::InitNormalization() -> Input file 'acq/missing.txt' is missing or corrupted !",
      "***** Error while initializing the normalization frames !"}},
    // A dose fraction whose calibration factor (2.08627 / 5e-324) overflows,
    // and one for which it passes the single-precision range (2.08627e+300).
    {{"-o", "tiny", "-l", "acq/demo_listmode.l.hdr", "-n", "acq/norm_frames.txt", "-d", "5e-324"},
     {"***** oListModeCreation::ProcessListMode() -> The dose fraction (4.94066e-324) is too small: the calibration "
      "factor (2.08627) divided by it (inf) is not a finite number in single precision !",
      "***** Error while processing the list-mode file !"}},
    {{"-o", "tiny", "-l", "acq/demo_listmode.l.hdr", "-n", "acq/norm_frames.txt", "-d", "1e-300", "-f", "veldar"},
     {"***** oListModeCreation::ProcessListMode() -> The dose fraction (1e-300) is too small: the calibration "
      "factor (2.08627) divided by it (2.08627e+300) is not a finite number in single precision !",
      "***** Error while processing the list-mode file !"}},
    // A calibration factor whose ECF (x 2.08627) passes it.
    {{"-o", "tiny", "-l", "acq/demo_listmode.l.hdr", "-n", "acq/norm_frames.txt", "-c", "3.4e38"},
     {"***** oListModeCreation::ProcessListMode() -> The calibration factor of the headers (7.09332e+38) must be a "
      "finite number above 0 in single precision !",
      "***** Error while processing the list-mode file !"}},
    // The scatter frame list given as randoms: its frame headers state the
    // 127 planes of the scatter, not the 837 sinograms of the randoms.
    {{"-o", "badrand", "-l", "acq/demo_listmode.l.hdr", "-n", "acq/norm_frames.txt", "-s", "acq/scatter_frames.txt",
      "-r", "acq/scatter_frames.txt"},
     {"***** oListModeCreation::InitRandom() -> Matrix size [4;3;127] in header file 'acq/demo_lm_scatter_1.hdr' "
      "differs from the sinogram dimensions [4;3;837] !",
      "***** Error while initializing the randoms frames !"}},
  };
  for (const FileCase& c : files)
  {
    SCOPED_TRACE(c.m_Lines[0]);
    const RunResult run = RunDriver(c.m_Args);
    EXPECT_EQ(run.m_ExitCode, 1);
    EXPECT_EQ(SplitLines(run.m_Stderr), c.m_Lines);
  }
}

TEST_F(ListModeDriver, AFileSizeLimitFailsTheRunWithItsLinesInsteadOfEndingTheProgram)
{
  // Started as a shell with "ulimit -f 16" starts it, the signal of a write
  // past the limit at its default action. The converted file of P prompts
  // (24 items a record: type, time, three terms, the LOR count and 6 x (two
  // IDs, a factor)) reaches 16,384 bytes after 178 records of 92 bytes and
  // the type and time of the 179th: 178 x 24 + 2 = 4,274 items written.
  const std::vector<std::string> args = {"-l", "acq/demo_listmode.l.hdr", "-n", "acq/norm_frames.txt"};
  ASSERT_EQ(RunDriver(With({"-o", "all"}, args)).m_ExitCode, 0);
  const int64_t prompts = std::stoll(ValueOf(SplitLines(ReadFile("all/all.tlm.hdr")), "Prompts := "));
  const RunResult run = RunProgramWithFileSizeLimit(ToolPath("convert_listmode"), With({"-o", "limit"}, args), 16384);
  EXPECT_EQ(run.m_ExitCode, 1);
  EXPECT_EQ(SplitLines(run.m_Stderr),
            (std::vector<std::string>{
              "***** oListModeCreation::EmptyBuffer() -> Failed to write all data into output file "
              "'limit/limit.tlm.partial' (File too large): 4274 of " + std::to_string(prompts * 24) + " items written !",
              "***** oListModeCreation::ProcessListMode() -> An error occured while emptying writing buffers at end !",
              "***** oListModeCreation::ProcessListMode() -> The records of the failed run are kept in "
              "'limit/limit.tlm.partial' !",
              "***** Error while processing the list-mode file !"}));
  EXPECT_EQ(ReadFile("limit/limit.tlm.partial").size(), 16384u);
  EXPECT_FALSE(FileExists("limit/limit.tlm"));
  EXPECT_FALSE(FileExists("limit/limit.tlm.hdr"));
}
