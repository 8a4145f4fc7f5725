// The demo acquisition generator's files are read by every input reader and
// convert with every correction.
#include "TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// The generator, built next to the converter.
const char* const kGenerator = "make_demo_acquisition";
}  // namespace

class OutputDemoAcquisition : public ScratchDirTest {};

namespace
{
// The command line converting the demo acquisition whose headers lie in
// a_Dir into the root a_Root, with every correction.
std::vector<std::string> DemoArguments(const std::string& a_Root, const std::string& a_Dir)
{
  return {"-o", a_Root, "-p", a_Dir + "/demo_prompts.s.hdr", "-n", a_Dir + "/demo_norm.h33", "-r",
          a_Dir + "/demo_randoms.s.hdr", "-s", a_Dir + "/demo_scatter.s.hdr", "-a", a_Dir + "/demo_umap.v.hdr",
          "-T", "2"};
}
}  // namespace

TEST_F(OutputDemoAcquisition, TinyAcquisitionConvertsWithEveryCorrection)
{
  // The test program is built after the generator.
  ASSERT_TRUE(FileExists(ToolPath(kGenerator))) << ToolPath(kGenerator);
  ASSERT_EQ(RunProgram(ToolPath(kGenerator), {"acq", "tiny"}).m_ExitCode, 0);
  const RunResult run = RunConverter(DemoArguments("demo", "acq"));
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
  EXPECT_EQ(run.m_Stderr, "");
  // 4 radial elements x 3 views touch no gap: every bin of the 837
  // sinograms is kept, with all four corrections (74 bytes).
  const std::vector<std::string> lines = SplitLines(ReadFile("demo/demo.vdh"));
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[1], "Number of events: 10044");
  EXPECT_EQ(lines[13], "Isotope: F-18");
  EXPECT_EQ(ReadFile("demo/demo.vdf").size(), 10044u * 74u);

  // An unknown size is refused.
  EXPECT_EQ(RunProgram(ToolPath(kGenerator), {"other", "huge"}).m_ExitCode, 1);
  EXPECT_FALSE(FileExists("other"));
}

// The headers name their data files without directory. Relative and
// absolute header paths find every data file next to its header and write
// the same bytes, though the working directory of the absolute run holds
// files of the same names: the randoms as "demo_norm.a", the normalisation
// as "demo_randoms.s".
TEST_F(OutputDemoAcquisition, AbsoluteAndRelativeHeaderPathsWriteTheSameFiles)
{
  ASSERT_EQ(RunProgram(ToolPath(kGenerator), {"acq", "tiny"}).m_ExitCode, 0);
  std::filesystem::create_directory("absolute");
  WriteFile("absolute/demo_norm.a", ReadFile("acq/demo_randoms.s"));
  WriteFile("absolute/demo_randoms.s", ReadFile("acq/demo_norm.a"));
  for (const char* dir : {"relative", "absolute"})
  {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    const RunResult run = RunConverter(DemoArguments("demo", dir == std::string("relative") ? "../acq" : m_Dir + "/acq"));
    std::filesystem::current_path(m_Dir);
    ASSERT_EQ(run.m_ExitCode, 0) << dir << run.m_Stderr;
    EXPECT_EQ(run.m_Stderr, "") << dir;
  }
  EXPECT_EQ(ReadFile("relative/demo/demo.vdf").size(), 10044u * 74u);
  EXPECT_EQ(ReadFile("absolute/demo/demo.vdf"), ReadFile("relative/demo/demo.vdf"));
  EXPECT_EQ(SplitLines(ReadFile("relative/demo/demo.vdh")).size(), 18u);
  EXPECT_EQ(ReadFile("absolute/demo/demo.vdh"), ReadFile("relative/demo/demo.vdh"));
}

// The prompts header given as the normalisation, or the mu-map header as the
// randoms: their matrix sizes contradict the sinograms', the run stops with
// exit code 1 and writes no histogram.
TEST_F(OutputDemoAcquisition, HeaderOfAnotherInputIsRefused)
{
  ASSERT_EQ(RunProgram(ToolPath(kGenerator), {"acq", "tiny"}).m_ExitCode, 0);
  struct Case
  {
    const char* m_Option;
    const char* m_Header;
    std::vector<std::string> m_Errors;
  };
  const std::vector<Case> cases = {
    {"-n", "acq/demo_prompts.s.hdr",
     {"***** oSinoModeCreation::InitNormalization() -> Matrix size [4;3;4084] in header file 'acq/demo_prompts.s.hdr' "
      "differs from the sinogram dimensions [4;3;837] !",
      "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing normalization !",
      "***** Error while initializing input sinograms !"}},
    {"-r", "acq/demo_umap.v.hdr",
     {"***** oSinoModeCreation::InitRandom() -> Matrix size [16;16;8] in header file 'acq/demo_umap.v.hdr' differs "
      "from the sinogram dimensions [4;3;837] !",
      "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing randoms !",
      "***** Error while initializing input sinograms !"}},
    {"-s", "acq/demo_prompts.s.hdr",
     {"***** oSinoModeCreation::InitScatter() -> Matrix size [4;3;4084] in header file 'acq/demo_prompts.s.hdr' "
      "differs from the scatter plane dimensions [4;3;127] !",
      "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing scatters !",
      "***** Error while initializing input sinograms !"}},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> args = DemoArguments("wrong", "acq");
    for (size_t i = 0; i + 1 < args.size(); i += 2)
      if (args[i] == c.m_Option) args[i + 1] = c.m_Header;
    const RunResult run = RunConverter(args);
    EXPECT_EQ(run.m_ExitCode, 1) << c.m_Option;
    EXPECT_EQ(SplitLines(run.m_Stderr), c.m_Errors) << c.m_Option;
    EXPECT_FALSE(FileExists("wrong/wrong.vdh")) << c.m_Option;
    EXPECT_FALSE(FileExists("wrong/wrong.vdf")) << c.m_Option;
  }
}

// The calibration line of the normalisation header, in the e7 tools' form or
// the Interfile form, also as the header's last line without line end,
// replaces the -c value; the histogram header carries the ECF: 1.2 x 2.0445
// x 1.02043 = 2.50352.
TEST_F(OutputDemoAcquisition, CalibrationLineOfTheNormalizationHeaderGivesTheEcf)
{
  ASSERT_EQ(RunProgram(ToolPath(kGenerator), {"acq", "tiny"}).m_ExitCode, 0);
  const std::string header = ReadFile("acq/demo_norm.h33");
  struct Case
  {
    const char* m_Line;  // empty: no calibration line
    const char* m_LineEnd;
    const char* m_Calibration;
    const char* m_Ecf;
  };
  const std::vector<Case> cases = {
    {"", "\n", "1", "Calibration factor: 2.08627"},
    {"", "\n", "1.2", "Calibration factor: 2.50352"},
    {"calibration_factor 1.2", "\n", "3", "Calibration factor: 2.50352"},
    {"calibration_factor := 1.2", "\n", "3", "Calibration factor: 2.50352"},
    {"calibration_factor := 1.2", "", "3", "Calibration factor: 2.50352"},
    {"calibration_factor 1.2\r", "", "3", "Calibration factor: 2.50352"},
  };
  for (const Case& c : cases)
  {
    WriteFile("acq/demo_norm.h33", header + c.m_Line + c.m_LineEnd);
    std::vector<std::string> args = DemoArguments("calibrated", "acq");
    args.insert(args.end(), {"-c", c.m_Calibration});
    const RunResult run = RunConverter(args);
    ASSERT_EQ(run.m_ExitCode, 0) << c.m_Line << run.m_Stderr;
    const std::vector<std::string> lines = SplitLines(ReadFile("calibrated/calibrated.vdh"));
    ASSERT_EQ(lines.size(), 18u) << c.m_Line;
    EXPECT_EQ(lines[11], "# This calibration factor takes the radial bin size and LOR-DOI factor into account");
    EXPECT_EQ(lines[12], c.m_Ecf) << c.m_Line;
  }
}

// A calibration line that holds more than its number, or a number outside
// the range of -c, stops the run before any output is written, with the
// line quoting the text.
TEST_F(OutputDemoAcquisition, CalibrationLineThatIsNoNumberInRangeIsRefused)
{
  ASSERT_EQ(RunProgram(ToolPath(kGenerator), {"acq", "tiny"}).m_ExitCode, 0);
  const std::string header = ReadFile("acq/demo_norm.h33");
  for (const std::string value : {"1,2", "1.2abc", "1 2", "1e39", "1e308"})
  {
    WriteFile("acq/demo_norm.h33", header + "calibration_factor " + value + "\n");
    const RunResult run = RunConverter(DemoArguments("refused", "acq"));
    EXPECT_EQ(run.m_ExitCode, 1) << value;
    EXPECT_EQ(SplitLines(run.m_Stderr),
              (std::vector<std::string>{"***** oSinoModeCreation::InitNormalization() -> Calibration factor '" + value +
                                          "' in header file 'acq/demo_norm.h33' is not a finite number above 0 !",
                                        "***** oSinoModeCreation::InitInputFiles() -> An error occured while "
                                        "initalizing normalization !",
                                        "***** Error while initializing input sinograms !"}))
      << value;
    EXPECT_FALSE(FileExists("refused/refused.vdh")) << value;
    EXPECT_FALSE(FileExists("refused/refused.vdf")) << value;
  }
}
