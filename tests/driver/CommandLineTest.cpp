// The command line of veldar_converter: help text, argument errors, exit
// codes and what the run creates before the conversion starts.
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// The help text, assembled line by line with its blanks counted out.
std::string ExpectedHelp()
{
  const std::string three(3, ' ');
  const std::string pad25(25, ' ');
  const std::vector<std::string> lines = {
    "",
    "Usage:" + std::string(2, ' ') + "veldar_converter" + std::string(2, ' ') + "-o output_root" + std::string(4, ' ') + "-n sino_norm.h33",
    std::string(26, ' ') + "-p sino_pt.s.hdr" + std::string(2, ' ') + "-r sino_srm.h33)",
    pad25 + "[-s sino_sct_00.s.hdr]",
    pad25 + "[-a mumap.v.hdr] OR [-A sino_at.s]",
    pad25 + "[-c calib_factor]",
    pad25 + "[-S seed] [-v verbose]",
    pad25 + "[-T nbThread]",
    "",
    three + "[Mandatory options]:",
    three + "-o  value: give the root output file name (no path allowed, it will be created in working directory)",
    three + "-n  value: give the normalisation sinogram header file name",
    three + "-p  value: give the prompts sinogram header file name (alternative to -t)",
    three + "-r  value: give the smoothed randoms sinogram header file name (useful when -p is used)",
    "",
    three + "[Options]:",
    three + "-s  value: give the scatter sinogram header file name",
    three + "-a  value: give the file name of the mu-map interfile header (have to provide a crystal map -c) (alternative to -A)",
    three + "-A  value: give the attenuation sinogram data file (supposed to have same dimensions as other sinograms) (alternative to -a)",
    three + "-c  value: give the calibration factor associated to the acquisition. Found in normalisation file norm.n.hdr (Global Scanner Calibration Factor) (default: 1)",
    three + "-T  value: give the number of threads for computation (default: 1)",
    three + "-S  value: random generator seed (negative seeds will take time and pid)",
    three + "-v  value: give the verbose level",
    three + "-h" + std::string(7, ' ') + ": print this help page and quit",
    "",
    "  This program is used to create generic Veldar data-files from Siemens Biograph mMR sinograms resulting from the use of the e7 tools.",
    "",
    "  Compiled with OpenMP",
    "",
    "  Build date: jeudi 2 juillet 2020, 21:14:17 (UTC+0200)",
    "",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> ListDirectory(const std::string& a_Path)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(a_Path)) names.push_back(entry.path().filename().string());
  return names;
}
}  // namespace

class CommandLine : public ScratchDirTest {};

TEST_F(CommandLine, NoArgumentPrintsHelpOnly)
{
  const std::string help = ExpectedHelp();
  ASSERT_EQ(SplitLines(help).size(), 31u);
  ASSERT_EQ(help.size(), 1646u);
  RunResult run = RunConverter({});
  EXPECT_EQ(run.m_ExitCode, 0);
  EXPECT_EQ(run.m_Stdout, help);
  EXPECT_EQ(run.m_Stderr, "");
  EXPECT_TRUE(ListDirectory(".").empty());
}

TEST_F(CommandLine, HelpAfterValidOptions)
{
  for (const char* flag : {"-h", "--help"})
  {
    RunResult run = RunConverter({"-o", "run", "-p", "p.hdr", "-n", "n.hdr", flag, "-bogus"});
    EXPECT_EQ(run.m_ExitCode, 0) << flag;
    EXPECT_EQ(run.m_Stdout, "\n" + ExpectedHelp()) << flag;
    EXPECT_EQ(run.m_Stderr, "") << flag;
    EXPECT_TRUE(ListDirectory(".").empty()) << flag;
  }
}

TEST_F(CommandLine, BadCommandLines)
{
  struct Case
  {
    std::vector<std::string> m_Args;
    std::string m_Error;
  };
  const std::vector<Case> cases = {
    {{"-o"}, "***** Not enough arguments after option -o !"},
    {{"-o", "run", "-p", "p.hdr", "-n"}, "***** Not enough arguments after option -n !"},
    {{"-o", "run", "-T"}, "***** Not enough arguments after option -T !"},
    {{"-t", "x"}, "***** Unknown option -t !"},
    {{"-o", "run", "--verbose", "2"}, "***** Unknown option --verbose !"},
    {{"-p", "p.hdr", "-n", "n.hdr"}, "***** Please provide a root output file name !"},
    {{"-v", "1"}, "***** Please provide a root output file name !"},
    {{"-o", "run", "-n", "n.hdr"}, "***** Please provide an input prompts sinogram !"},
    {{"-o", "run"}, "***** Please provide an input prompts sinogram !"},
    {{"-o", "run", "-p", "p.hdr", "-r", "r.hdr"}, "***** Please provide a normalization sinogram !"},
    // A value that starts with a minus sign is a value: -o takes "-p" as root.
    {{"-o", "-p", "p.hdr"}, "***** Unknown option p.hdr !"},
  };
  for (const Case& c : cases)
  {
    RunResult run = RunConverter(c.m_Args);
    EXPECT_EQ(run.m_ExitCode, 1) << c.m_Error;
    EXPECT_EQ(run.m_Stderr, c.m_Error + "\n");
    EXPECT_EQ(run.m_Stdout, "\n" + ExpectedHelp()) << c.m_Error;
    EXPECT_TRUE(ListDirectory(".").empty()) << c.m_Error;
  }
}

TEST_F(CommandLine, LogOpensWithCommandLineBlock)
{
  RunResult run = RunConverter({"-o", "run1", "-p", "sino_pt.s.hdr", "-n", "norm.n.hdr", "-v", "1"});
  ASSERT_TRUE(FileExists("run1/run1.log")) << run.m_Stderr;
  const std::vector<std::string> lines = SplitLines(ReadFile("run1/run1.log"));
  ASSERT_GE(lines.size(), 7u);
  const std::string rule(98, '=');
  EXPECT_EQ(lines[0], rule);
  EXPECT_EQ(lines[1], std::string(38, ' ') + "COMMAND LINE CONTEXT");
  EXPECT_EQ(lines[1].size(), 58u);
  EXPECT_EQ(lines[2], rule);
  EXPECT_EQ(lines[3], std::string(VELDAR_CONVERTER_PATH) + " -o run1 -p sino_pt.s.hdr -n norm.n.hdr -v 1 ");
  const std::string datePrefix = "Date of execution (since Epoch): ";
  ASSERT_EQ(lines[4].compare(0, datePrefix.size(), datePrefix), 0) << lines[4];
  const std::string seconds = lines[4].substr(datePrefix.size());
  EXPECT_FALSE(seconds.empty());
  EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << seconds;
  const long long now = static_cast<long long>(time(nullptr));
  EXPECT_LE(std::llabs(std::stoll(seconds) - now), 60);
  EXPECT_EQ(lines[5], "Code precision in bytes: 4");
  EXPECT_EQ(lines[6], rule);
}

TEST_F(CommandLine, SecondRunReplacesTheLog)
{
  // Both runs stop at the missing prompts header, after the log is written.
  ASSERT_EQ(RunConverter({"-o", "again", "-p", "first", "-n", "n"}).m_ExitCode, 1);
  ASSERT_EQ(RunConverter({"-o", "again", "-p", "second", "-n", "n"}).m_ExitCode, 1);
  const std::string log = ReadFile("again/again.log");
  EXPECT_EQ(log.find("first"), std::string::npos);
  EXPECT_NE(log.find(" -p second "), std::string::npos);
  EXPECT_EQ(log.find("COMMAND LINE CONTEXT"), log.rfind("COMMAND LINE CONTEXT"));
}

TEST_F(CommandLine, RootNames)
{
  struct Case
  {
    std::string m_Root;
    int m_ExitCode;
    std::string m_Stderr;
  };
  WriteFile("plainfile", "x");
  // A root the manager accepts gets as far as the (missing) prompts header.
  const std::string pastManager =
    "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header 'p' is missing or corrupted !\n"
    "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing prompts !\n"
    "***** Error while initializing input sinograms !\n";
  const std::vector<Case> cases = {
    {"a/b", 1, "***** oOutputManager::Constructor() -> Output root name must not contain any '/' or '\\' !\n"},
    {"a\\b", 1, "***** oOutputManager::Constructor() -> Output root name must not contain any '/' or '\\' !\n"},
    {".", 1, "***** oOutputManager::Constructor() -> Output root name must not be '.' or '..' !\n"},
    {"..", 1, "***** oOutputManager::Constructor() -> Output root name must not be '.' or '..' !\n"},
    {"plainfile", 1,
     "***** oOutputManager::InitOutputDirectory() -> Failed to correctly create the output directory 'plainfile' !\n"
     "***** oOutputManager::Constructor() -> Failed to initialize output directory !\n"},
    {"___NO_LOG___", 1, pastManager},
    {"a b;$(touch x)&c", 1, pastManager},
  };
  for (const Case& c : cases)
  {
    RunResult run = RunConverter({"-o", c.m_Root, "-p", "p", "-n", "n"});
    EXPECT_EQ(run.m_ExitCode, c.m_ExitCode) << c.m_Root;
    EXPECT_EQ(run.m_Stderr, c.m_Stderr) << c.m_Root;
  }
  // Only the special-character root made a directory; nothing ran through a shell.
  std::vector<std::string> entries = ListDirectory(".");
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"a b;$(touch x)&c", "plainfile"}));
  EXPECT_TRUE(FileExists("a b;$(touch x)&c/a b;$(touch x)&c.log"));
}

