// The command line of veldar_converter: help text, argument errors, exit
// codes and what the run creates before the conversion starts.
#include "TestSupport.h"

#include "../sinogram/OutputFixture.h"
#include "oMessages.h"
#include "oOutputManager.h"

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
  // Blanks are counted out because the comparison is exact to the character. The -p usage line
  // takes 26 blanks, one more than pad25.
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
  // The last entry gets its newline too, so the empty entries at both ends of the table become the
  // empty lines that open and close the help.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Bare names of the entries directly in a_Path, without "." and "..". The iteration order is
// unspecified, so a caller that expects several entries has to sort them first.
std::vector<std::string> ListDirectory(const std::string& a_Path)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(a_Path)) names.push_back(entry.path().filename().string());
  return names;
}
}  // namespace

// The tests name files and roots by relative paths, and several of them expect "." to be empty
// after a refused run, so they need a scratch directory as working directory.
class CommandLine : public ScratchDirTest {};

TEST_F(CommandLine, NoArgumentPrintsHelpOnly)
{
  RunResult run = RunConverter({});
  EXPECT_EQ(run.m_ExitCode, 0);
  // 31 lines of 1,646 characters in all, counted from the help's table.
  EXPECT_EQ(SplitLines(run.m_Stdout).size(), 31u);
  // The sizes are checked apart from the text: an edit that lengthens the help and ExpectedHelp
  // alike still fails here until the counts are changed too.
  EXPECT_EQ(run.m_Stdout.size(), 1646u);
  EXPECT_EQ(run.m_Stdout, ExpectedHelp());
  EXPECT_EQ(run.m_Stderr, "");
  EXPECT_TRUE(ListDirectory(".").empty());
}

// Reading stops at the help flag. The "-bogus" after it would otherwise give an unknown option
// error and exit code 1, and the header names before it belong to no file, so the inputs are not
// opened either.
TEST_F(CommandLine, HelpAfterValidOptions)
{
  for (const char* flag : {"-h", "--help"})
  {
    RunResult run = RunConverter({"-o", "run", "-p", "p.hdr", "-n", "n.hdr", flag, "-bogus"});
    EXPECT_EQ(run.m_ExitCode, 0) << flag;
    // With arguments the output opens with one more empty line than the bare help of a run without
    // arguments.
    EXPECT_EQ(run.m_Stdout, "\n" + ExpectedHelp()) << flag;
    EXPECT_EQ(run.m_Stderr, "") << flag;
    EXPECT_TRUE(ListDirectory(".").empty()) << flag;
  }
}

// A refused command line gives one error line on the error stream, the help on the output stream,
// exit code 1 and no output directory.
TEST_F(CommandLine, BadCommandLines)
{
  struct Case
  {
    // Arguments after the program name; m_Error is the error line without its newline, which the
    // loop adds.
    std::vector<std::string> m_Args;
    std::string m_Error;
  };
  // The missing options are looked for in a fixed order: root, prompts, normalisation. "-v 1"
  // lacks all three and reports the root, "-o run" lacks two and reports the prompts. An unknown
  // option or a missing value is reported before any of these, as "-t x" shows, which has no root
  // either.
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

TEST_F(CommandLine, NumbersNotWholeOrOutsideTheirRangeAreRefusedFirst)
{
  // Refused right after the command line: nothing is read or created. Every
  // number is read whole: a value followed by anything but blanks, tabs or
  // carriage returns is refused, never read by its leading part. The count
  // is read in 64 bits, so that 2^32 + 1 does not wrap to 1.
  const std::string threads = "***** Number of threads must be between 1 and 1024 (";
  const std::string calibration = "***** Calibration factor must be a finite number above 0 (";
  // Verbose level and seed may be negative, so their limits are those of a signed 32-bit integer,
  // -2147483648 to 2147483647. The cases below include 2147483648 and -2147483649, one step
  // outside on either side.
  const std::string verbose = "***** Verbose level must be a 32-bit integer (";
  const std::string seed = "***** Seed must be a 32-bit integer (";
  // Extra arguments and the full error line they give. The line quotes the value as typed, leading
  // blanks included, so an empty value leaves "( given)". When an option is repeated the last
  // value counts: "-T 4 -T 0" is refused for its 0.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
    {{"-T", "0"}, threads + "0 given) !"},
    {{"-T", "-3"}, threads + "-3 given) !"},
    {{"-T", "1025"}, threads + "1025 given) !"},
    {{"-T", "4294967297"}, threads + "4294967297 given) !"},
    {{"-T", "abc"}, threads + "abc given) !"},
    {{"-T", "4", "-T", "0"}, threads + "0 given) !"},
    {{"-T", "4x"}, threads + "4x given) !"},
    {{"-T", "2 3"}, threads + "2 3 given) !"},
    {{"-T", "1.5"}, threads + "1.5 given) !"},
    {{"-T", ""}, threads + " given) !"},
    {{"-c", "abc"}, calibration + "abc given) !"},
    {{"-c", "0"}, calibration + "0 given) !"},
    {{"-c", "-1"}, calibration + "-1 given) !"},
    {{"-c", "nan"}, calibration + "nan given) !"},
    {{"-c", "inf"}, calibration + "inf given) !"},
    {{"-c", "1e39"}, calibration + "1e39 given) !"},  // beyond single precision
    {{"-c", "1e-50"}, calibration + "1e-50 given) !"},  // 0 in single precision
    {{"-c", "1,2"}, calibration + "1,2 given) !"},
    {{"-c", "2.5e-1xyz"}, calibration + "2.5e-1xyz given) !"},
    {{"-c", "1 2"}, calibration + "1 2 given) !"},
    {{"-c", ""}, calibration + " given) !"},
    {{"-v", "x"}, verbose + "x given) !"},
    {{"-v", " -1junk"}, verbose + " -1junk given) !"},
    {{"-v", "1.5"}, verbose + "1.5 given) !"},
    {{"-v", "2147483648"}, verbose + "2147483648 given) !"},
    {{"-v", ""}, verbose + " given) !"},
    {{"-S", "5s"}, seed + "5s given) !"},
    {{"-S", "4294967296"}, seed + "4294967296 given) !"},
    {{"-S", "-2147483649"}, seed + "-2147483649 given) !"},
    {{"-S", "1e3"}, seed + "1e3 given) !"},
  };
  for (const auto& c : cases)
  {
    // The rest of the command line is complete, so the number is the first thing to refuse.
    // Neither p.hdr nor n.hdr exists: a check made after the inputs are opened would report the
    // missing prompts header instead.
    std::vector<std::string> args = {"-o", "run", "-p", "p.hdr", "-n", "n.hdr"};
    args.insert(args.end(), c.first.begin(), c.first.end());
    RunResult run = RunConverter(args);
    EXPECT_EQ(run.m_ExitCode, 1) << c.second;
    EXPECT_EQ(run.m_Stderr, c.second + "\n");
    EXPECT_EQ(run.m_Stdout, "\n" + ExpectedHelp()) << c.second;
    EXPECT_TRUE(ListDirectory(".").empty()) << c.second;
  }
}

TEST_F(CommandLine, SecondRunOnARootInUseIsRefusedAndTouchesNothing)
{
  // A running conversion (this process's manager) holds the directory.
  oOutputManager* running = new oOutputManager("busy", 0);
  // Puts a known line in the log of the running conversion, so that a second run that truncates or
  // extends the file shows up in the comparison below.
  Misc_LogOut("line of the running conversion");
  const std::string log = ReadFile("busy/busy.log");
  // Known bytes in another file of the directory, which the refused run must neither remove nor
  // rewrite.
  WriteFile("busy/busy_th0", "records being written");
  const RunResult second = RunConverter({"-o", "busy", "-p", "p", "-n", "n"});
  EXPECT_EQ(second.m_ExitCode, 1);
  // The text ends with the manager's own two lines. There is no line about the prompts header 'p',
  // which does not exist either, so the lock is tried before the inputs are read.
  EXPECT_EQ(second.m_Stderr,
            "***** oOutputManager::LockOutputDirectory() -> Output directory 'busy' is in use by another running "
            "conversion !\n"
            "***** oOutputManager::Constructor() -> Failed to lock output directory !\n");
  EXPECT_EQ(ReadFile("busy/busy.log"), log);
  EXPECT_EQ(ReadFile("busy/busy_th0"), "records being written");
  // The manager is held by pointer so that it can be destroyed at this point, before the last run:
  // its destructor has to give up the directory and reset mp_Instance.
  delete running;
  EXPECT_EQ(oOutputManager::mp_Instance, nullptr);
  // Once the first run has ended, the root is free again.
  EXPECT_EQ(RunConverter({"-o", "busy", "-p", "p", "-n", "n"}).m_Stderr,
            "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header 'p' is missing or corrupted !\n"
            "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing prompts !\n"
            "***** Error while initializing input sinograms !\n");
}

// The block takes the first seven lines of the log: rule, title, rule, command line, date,
// precision, rule. Other tests skip it by starting at index 7, so a line added to it changes them
// as well.
TEST_F(CommandLine, LogOpensWithCommandLineBlock)
{
  RunResult run = RunConverter({"-o", "run1", "-p", "sino_pt.s.hdr", "-n", "norm.n.hdr", "-v", "1"});
  // The exit code is not checked, since the headers named do not exist. The log must be there all
  // the same, because the block is written before the inputs are read.
  ASSERT_TRUE(FileExists("run1/run1.log")) << run.m_Stderr;
  const std::vector<std::string> lines = SplitLines(ReadFile("run1/run1.log"));
  ASSERT_GE(lines.size(), 7u);
  const std::string rule(98, '=');
  EXPECT_EQ(lines[0], rule);
  EXPECT_EQ(lines[1], std::string(38, ' ') + "COMMAND LINE CONTEXT");
  EXPECT_EQ(lines[1].size(), 58u);
  EXPECT_EQ(lines[2], rule);
  EXPECT_EQ(lines[3], std::string(VELDAR_CONVERTER_PATH) + " -o run1 -p sino_pt.s.hdr -n norm.n.hdr -v 1 ");
  // One blank follows every argument, the last one included, hence the blank at the end of the
  // line.
  const std::string datePrefix = "Date of execution (since Epoch): ";
  ASSERT_EQ(lines[4].compare(0, datePrefix.size(), datePrefix), 0) << lines[4];
  const std::string seconds = lines[4].substr(datePrefix.size());
  EXPECT_FALSE(seconds.empty());
  // Digits alone may follow the prefix, without sign, fraction or trailing blank, so that stoll
  // below converts the whole text and not just a leading part.
  EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << seconds;
  const long long now = static_cast<long long>(time(nullptr));
  // The clock is read here after the run has ended, so the two times differ by at least the rest
  // of the run; a minute leaves room for a slow machine.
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
  // "first" was given as the prompts name of the earlier run alone, so finding it would mean that
  // old log text survived.
  EXPECT_EQ(log.find("first"), std::string::npos);
  EXPECT_NE(log.find(" -p second "), std::string::npos);
  // The two searches agree when the title does not occur twice. A log opened for appending would
  // hold two blocks and give two positions.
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
  // A regular file that already bears the root's name, so that the directory of that name cannot
  // be created.
  WriteFile("plainfile", "x");
  // A root the manager accepts gets as far as the (missing) prompts header.
  const std::string pastManager =
    "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header 'p' is missing or corrupted !\n"
    "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing prompts !\n"
    "***** Error while initializing input sinograms !\n";
  // The exit code is 1 throughout, so it is the error text that tells a refused root from an
  // accepted one. "." and ".." hold no separator and need a check of their own. "___NO_LOG___"
  // passes the manager but must leave no directory, which the listing after the loop confirms.
  const std::vector<Case> cases = {
    {"a/b", 1, "***** oOutputManager::Constructor() -> Output root name must not contain any '/' or '\\' !\n"},
    {"a\\b", 1, "***** oOutputManager::Constructor() -> Output root name must not contain any '/' or '\\' !\n"},
    {"two\nlines", 1, "***** oOutputManager::Constructor() -> Output root name must not contain control characters !\n"},
    {"tab\tbed", 1, "***** oOutputManager::Constructor() -> Output root name must not contain control characters !\n"},
    {"del\x7F", 1, "***** oOutputManager::Constructor() -> Output root name must not contain control characters !\n"},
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
  // Directory order is unspecified, while the comparison below is element by element.
  std::sort(entries.begin(), entries.end());
  // Had the root reached a shell, "touch x" would have left an entry named x here.
  EXPECT_EQ(entries, (std::vector<std::string>{"a b;$(touch x)&c", "plainfile"}));
  // The failed input step leaves the log, ending with the three error lines
  // after its command-line block, and no data file.
  EXPECT_EQ(ListDirectory("a b;$(touch x)&c"), std::vector<std::string>{"a b;$(touch x)&c.log"});
  const std::vector<std::string> log = SplitLines(ReadFile("a b;$(touch x)&c/a b;$(touch x)&c.log"));
  const std::vector<std::string> errors = SplitLines(pastManager);
  // Seven block lines and three error lines make 10. The assertion also keeps begin() + 7 within
  // the vector in the comparison below.
  ASSERT_EQ(log.size(), 7u + errors.size());
  EXPECT_EQ(log[1], std::string(38, ' ') + "COMMAND LINE CONTEXT");
  EXPECT_EQ(std::vector<std::string>(log.begin() + 7, log.end()), errors);
}


// Runs on a tiny acquisition written by the test: the option values have to
// reach the converter as read.
class CommandLineRun : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      // Has to come first: the acquisition is written to ".", which must be the scratch directory
      // by then.
      ScratchDirTest::SetUp();
      outputfixture::WriteAcquisition(".");
    }
    // Runs with the three mandatory options, whose header names must match the files that
    // WriteAcquisition writes. The extra arguments come last, and a_Root is also the name of the
    // output directory.
    static RunResult Run(const std::string& a_Root, const std::vector<std::string>& a_Extra)
    {
      std::vector<std::string> args = {"-o", a_Root, "-p", "prompts.s.hdr", "-n", "norm.n.hdr"};
      args.insert(args.end(), a_Extra.begin(), a_Extra.end());
      return RunConverter(args);
    }
};

TEST_F(CommandLineRun, VerboseValueReadAsIntegerAndCappedAtThree)
{
  // Only the two construction lines print at a level other than 0 but below 1.
  const std::string constructOnly =
    "\noSinoModeCreation::Constructor() -> Construct\noScanner::Constructor() -> Construct\n\n";
  // Level 0 prints nothing but the opening and closing empty lines, while negative levels print
  // the construction lines. " -1\t" checks that blanks and tabs around a number are accepted, and
  // the last case is the lowest value allowed.
  const std::pair<const char*, std::string> cases[] = {
    {"0", "\n\n"}, {"-2", constructOnly}, {" -1\t", constructOnly}, {"-2147483648", constructOnly}};
  int index = 0;
  for (const auto& c : cases)
  {
    // A root of its own for every case, v0 to v3, so that no run finds the files of an earlier
    // one.
    const RunResult run = Run("v" + std::to_string(index++), {"-v", c.first});
    EXPECT_EQ(run.m_ExitCode, 0) << c.first << run.m_Stderr;
    EXPECT_EQ(run.m_Stdout, c.second) << '"' << c.first << '"';
  }
  // 7 runs exactly as 3: no per-bin traces, and the manager's closing line
  // comes last before the final empty line.
  // Same root name both times (it appears in the lines); the first run's
  // files are moved aside.
  const RunResult three = Run("lvl", {"-v", "3"});
  std::filesystem::rename("lvl", "lvl3");
  const RunResult seven = Run("lvl", {"-v", "7"});
  ASSERT_EQ(seven.m_ExitCode, 0) << seven.m_Stderr;
  EXPECT_EQ(seven.m_Stdout, three.m_Stdout);
  const std::string closing = "\noOutputManager::Destructor() -> Destroy\n\n";
  // The sizes are unsigned: without this check a shorter output would make the subtraction below
  // wrap, and substr would throw instead of the test failing plainly.
  ASSERT_GE(seven.m_Stdout.size(), closing.size());
  EXPECT_EQ(seven.m_Stdout.substr(seven.m_Stdout.size() - closing.size()), closing);
}

TEST_F(CommandLineRun, LogRepeatsTheConsoleLinesButNeverItsOwnExceptions)
{
  // Randoms, scatter and mu-map are given as well, so that the comparison also covers the lines
  // printed for the optional inputs.
  const RunResult run = Run("log", {"-v", "3", "-r", "randoms.s.hdr", "-s", "scatter.s.hdr", "-a", "umap.v.hdr"});
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Stderr;
  EXPECT_EQ(run.m_Stderr, "");
  // The console, less its opening and closing empty lines, its in-place
  // counters and the manager's closing line, is what follows the 7 lines of
  // the command-line block.
  std::vector<std::string> console = SplitLines(run.m_Stdout);
  ASSERT_GE(console.size(), 3u);
  EXPECT_EQ(console.front(), "");
  EXPECT_EQ(console.back(), "");
  std::vector<std::string> expected;
  // Starts at 1 and stops one short of the end, which leaves out the opening and closing empty
  // lines checked above.
  for (std::size_t i = 1; i + 1 < console.size(); i++)
  {
    // A counter rewrites itself in place with backspaces, so the whole of it sits on one console
    // line, which the log does not repeat.
    if (console[i].find('\b') != std::string::npos) continue;
    if (console[i] == "oOutputManager::Destructor() -> Destroy") continue;
    expected.push_back(console[i]);
  }
  // Proves that the filter had something to remove. Of 50 console lines, 48 lie between the empty
  // ones; dropping the closing line alone leaves 47, which is not below 50 - 3, so at least one
  // counter line must have gone too.
  EXPECT_LT(expected.size(), console.size() - 3);  // counters and the closing line were there
  const std::vector<std::string> log = SplitLines(ReadFile("log/log.log"));
  ASSERT_GT(log.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 7, log.end()), expected);
}

// The two options replace each other, and path and type have to change together: an attenuation
// sinogram read as a mu-map header, or the reverse, would fail or give other records. The
// single-option runs supply the reference files.
TEST_F(CommandLineRun, LastAttenuationOptionWinsPathAndType)
{
  ASSERT_EQ(Run("A", {"-A", "acf.a"}).m_ExitCode, 0);
  ASSERT_EQ(Run("a", {"-a", "umap.v.hdr"}).m_ExitCode, 0);
  const RunResult muMapThenAcf = Run("aA", {"-a", "umap.v.hdr", "-A", "acf.a"});
  const RunResult acfThenMuMap = Run("Aa", {"-A", "acf.a", "-a", "umap.v.hdr"});
  ASSERT_EQ(muMapThenAcf.m_ExitCode, 0) << muMapThenAcf.m_Stderr;
  ASSERT_EQ(acfThenMuMap.m_ExitCode, 0) << acfThenMuMap.m_Stderr;
  const std::string acf = ReadFile("A/A.vdf"), muMap = ReadFile("a/a.vdf");
  // If both inputs gave the same records, the two comparisons below would hold whichever option
  // won.
  ASSERT_NE(acf, muMap);
  // Data files from different roots can be compared byte for byte, since the records hold no file
  // name; the .vdh headers could not, as they state theirs. Comparing inside EXPECT_TRUE keeps
  // binary content out of the failure message.
  EXPECT_TRUE(ReadFile("aA/aA.vdf") == acf);
  EXPECT_TRUE(ReadFile("Aa/Aa.vdf") == muMap);
}

TEST_F(CommandLineRun, CalibrationValueReadAsDecimalReal)
{
  // Calibration factor x 2.0445 (radial bin size) x 1.02043 (LOR-DOI factor):
  // 0.25 x 2.08626913... = 0.521567 at six significant digits.
  const std::pair<const char*, std::string> cases[] = {{"2.5e-1", "Calibration factor: 0.521567"},
                                                       {"  4", "Calibration factor: 8.34508"},
                                                       {"4\t", "Calibration factor: 8.34508"}};
  // Numbers the roots c0, c1 and c2, so that each header is read from its own run.
  int index = 0;
  for (const auto& c : cases)
  {
    const std::string root = "c" + std::to_string(index++);
    const RunResult run = Run(root, {"-c", c.first});
    ASSERT_EQ(run.m_ExitCode, 0) << c.first << run.m_Stderr;
    const std::vector<std::string> lines = SplitLines(ReadFile(root + "/" + root + ".vdh"));
    ASSERT_GE(lines.size(), 13u);
    // The factor is the thirteenth line of the header. "  4" and "4\t" must give the same line, 4
    // x 2.08626913 = 8.34508, because blanks and tabs around the number do not count.
    EXPECT_EQ(lines[12], c.second) << c.first;
  }
}

// The option itself is valid here, as 3.4e+38 is still below the single-precision limit, so the
// command line check lets it through. It is the product with the two constant factors that is too
// large, and that is found during processing.
TEST_F(CommandLineRun, CalibrationFactorTheHeaderCannotStateInSinglePrecisionIsRefused)
{
  // The header states the ECF, calibration factor x 2.0862692: 7.09332e+38
  // for 3.4e+38, past the largest single-precision number (3.4028235e+38);
  // 3.33803e+38 for 1.6e+38, below it. Refused before any file but the log.
  const RunResult refused = Run("big", {"-c", "3.4e38"});
  EXPECT_EQ(refused.m_ExitCode, 1);
  EXPECT_EQ(SplitLines(refused.m_Stderr),
            (std::vector<std::string>{"***** oSinoModeCreation::ProcessListMode() -> The calibration factor of the "
                                      "header (7.09332e+38) must be a finite number above 0 in single precision !",
                                      "***** Error while processing the list-mode file !"}));
  // The directory and its log exist by then, but neither a header nor a data file may be left
  // behind.
  EXPECT_EQ(ListDirectory("big"), std::vector<std::string>{"big.log"});

  // A factor of the same order of magnitude whose product still fits, which shows that the limit
  // applies to the product and not to the size of the option value.
  const RunResult taken = Run("large", {"-c", "1.6e38"});
  ASSERT_EQ(taken.m_ExitCode, 0) << taken.m_Stderr;
  const std::vector<std::string> lines = SplitLines(ReadFile("large/large.vdh"));
  // The histogram form of the header has 18 lines, so this also checks that it was written to its
  // end.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[12], "Calibration factor: 3.33803e+38");
}
