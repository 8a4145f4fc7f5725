#include "SinoTestFixtures.h"
#include "oInterfileKeyReading.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::ScratchDirTest;
using testsupport::WriteFile;

namespace
{
// The lines of a header, and the error lines its reading printed.
struct ReadLines
{
  std::vector<std::string> m_Lines;
  std::vector<std::string> m_Errors;
  bool m_Failed;
};

ReadLines ReadAllLines(const std::string& a_Path)
{
  ReadLines read;
  oInterfileHeader header(a_Path, "oTest::Read()");
  testing::internal::CaptureStderr();
  std::string line;
  while (header.NextLine(line)) read.m_Lines.push_back(line);
  // Once stopped, the reader stays stopped (no loop on a bad line).
  EXPECT_FALSE(header.NextLine(line));
  read.m_Errors = testsupport::SplitLines(testing::internal::GetCapturedStderr());
  read.m_Failed = header.HasFailed();
  header.Close();
  return read;
}
}  // namespace

class InterfileLineReading : public ScratchDirTest
{
};

// A line holds at most 1,023 characters, the carriage return of a Windows
// line end not counted; a longer one stops the reading with a line naming
// the header, the line and the limit.
TEST_F(InterfileLineReading, LineRulesCases)
{
  const std::string longest(1023, 'a');
  const std::string tooLong(1024, 'b');
  const std::string tooLongLine3 =
    "***** oTest::Read() -> Line 3 of header file 'h.hdr' is longer than 1023 characters !";
  const std::string tooLongLine2 =
    "***** oTest::Read() -> Line 2 of header file 'h.hdr' is longer than 1023 characters !";
  struct Case
  {
    const char* m_Name;
    std::string m_Content;
    std::vector<std::string> m_Expected;
    std::string m_Error;  // empty: read to the end
  };
  const std::vector<Case> cases = {
    {"plain lines", "a:=1\nb:=2\n", {"a:=1", "b:=2"}, ""},
    {"last line without line end", "a:=1\nb:=2", {"a:=1", "b:=2"}, ""},
    {"only line without line end", "x", {"x"}, ""},
    {"last line of Windows without line end", "a:=1\r\nb:=2\r", {"a:=1\r", "b:=2\r"}, ""},
    {"empty file", "", {}, ""},
    {"empty lines are lines", "\n\nx\n", {"", "", "x"}, ""},
    {"1023 characters are read whole", longest + "\nnext\n", {longest, "next"}, ""},
    {"1023 characters without line end", "first\n" + longest, {"first", longest}, ""},
    {"1023 characters and a Windows line end", longest + "\r\nnext\r\n", {longest + "\r", "next\r"}, ""},
    {"1023 characters and a carriage return at the end", "first\n" + longest + "\r", {"first", longest + "\r"}, ""},
    {"1024 characters stop the reading", "first\nsecond\n" + tooLong + "\nafter\n", {"first", "second"},
     tooLongLine3},
    {"1024 characters and a Windows line end", "first\n" + tooLong + "\r\nafter\n", {"first"}, tooLongLine2},
    {"1024 characters without line end", "first\n" + tooLong, {"first"}, tooLongLine2},
    {"a line far longer", "first\n" + std::string(5000, 'c') + "\nafter\n", {"first"}, tooLongLine2},
    {"carriage returns stay in the line", "a:=1\r\n", {"a:=1\r"}, ""},
    // A UTF-8 byte-order mark at the start of the file is no character of
    // the first line, and so does not count toward its length; anywhere
    // else, or cut short, its bytes are text.
    {"byte-order mark before a comment", "\xEF\xBB\xBF; a:=1\nb:=2\n", {"; a:=1", "b:=2"}, ""},
    {"byte-order mark only", "\xEF\xBB\xBF", {}, ""},
    {"byte-order mark and a line without line end", "\xEF\xBB\xBFx", {"x"}, ""},
    {"byte-order mark and 1023 characters", "\xEF\xBB\xBF" + longest + "\n", {longest}, ""},
    {"byte-order mark and 1024 characters", "\xEF\xBB\xBF" + tooLong + "\n", {},
     "***** oTest::Read() -> Line 1 of header file 'h.hdr' is longer than 1023 characters !"},
    {"byte-order mark on the second line", "a\n\xEF\xBB\xBF;b\n", {"a", "\xEF\xBB\xBF;b"}, ""},
    {"two bytes of a mark", "\xEF\xBB;a\n", {"\xEF\xBB;a"}, ""},
    {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF;a\n", {"\xEF\xBB\xBF;a"}, ""},
  };
  for (const Case& c : cases)
  {
    WriteFile("h.hdr", c.m_Content);
    const ReadLines read = ReadAllLines("h.hdr");
    EXPECT_EQ(read.m_Lines, c.m_Expected) << c.m_Name;
    EXPECT_EQ(read.m_Failed, !c.m_Error.empty()) << c.m_Name;
    EXPECT_EQ(read.m_Errors, c.m_Error.empty() ? std::vector<std::string>() : std::vector<std::string>{c.m_Error})
      << c.m_Name;
  }
}

TEST_F(InterfileLineReading, MissingHeaderIsNotReady)
{
  oInterfileHeader header("nothing.hdr", "oTest::Read()");
  EXPECT_FALSE(header.IsReady());
  std::string line;
  EXPECT_FALSE(header.NextLine(line));
}

TEST(InterfileValues, InterfileAndAlternativeValues)
{
  struct Case
  {
    std::string m_Line;
    int64_t m_Integer;
  };
  const std::vector<Case> interfile = {
    {"matrix size[1]:=344", 344},
    {"matrix size [1] := 344", 344},
    {"image duration (sec) := 300.5", 300},
    {"%total prompts:=abc", 0},
    {"%total prompts:=", 0},
    {"no equal sign 12", 0},
    {"a:=-7", -7},
    {"x := 1 2 3", 123},
    {"key:=12345678901", 12345678901LL},
  };
  for (const Case& c : interfile) EXPECT_EQ(Misc_ReadInteger(Misc_GetInterfileValue(c.m_Line)), c.m_Integer) << c.m_Line;

  // Only the first "=" separates; tabs go like blanks, carriage returns go
  // only from text.
  EXPECT_EQ(Misc_GetInterfileValue("name:=a=b"), "a=b");
  EXPECT_EQ(Misc_GetInterfileValue("name:=\t a\tb \r"), "ab\r");
  EXPECT_EQ(Misc_GetInterfileText("name:=\t a\tb \r"), "ab");
  EXPECT_EQ(Misc_GetAlternativeValue("x_dimension\t12\t8", "x_dimension", kXDimensionOffset), "128");
  EXPECT_EQ(Misc_GetAlternativeValueRaw("prompts \t5", "prompts ", kPromptsOffset), "\t5");
  EXPECT_EQ(Misc_GetInterfileText("!name of data file := my data.s\r"), "mydata.s");
  EXPECT_DOUBLE_EQ(Misc_ReadReal(Misc_GetInterfileValue("f := 1.25e2")), 125.0);
  EXPECT_DOUBLE_EQ(Misc_ReadReal("x1"), 0.0);

  EXPECT_EQ(Misc_ReadInteger(Misc_GetAlternativeValue("x_dimension 128", "x_dimension", kXDimensionOffset)), 128);
  EXPECT_EQ(Misc_ReadInteger(Misc_GetAlternativeValue("  span 11", "span", kSpanOffset)), 11);
  // A key at the very end of its line (offset past the end) reads as empty.
  EXPECT_EQ(Misc_GetAlternativeValue("x_dimension", "x_dimension", kXDimensionOffset), "");
  EXPECT_EQ(Misc_GetAlternativeValue("x_dimension 1", "y_dimension", kYDimensionOffset), "");
}

// Keys stand before the line's first "=" (in the whole line without one);
// an Interfile comment line holds none. "!", "%", units and a case rule
// that leaves out the first letter read as before.
TEST(InterfileValues, KeysStandBeforeTheFirstEqualSign)
{
  struct Case
  {
    std::string m_Line;
    const char* m_Key;
    size_t m_Position;  // npos: no key
  };
  const size_t none = std::string::npos;
  const std::vector<Case> cases = {
    {"!name of data file := a.s", "name of data file", 1},
    {"%total prompts:=5", "rompts", 8},
    {"image duration (sec) := 600", "image duration", 0},
    {"Isotope name := F-18", "sotope name", 1},
    {"x_dimension 128", "x_dimension", 0},
    {"file_name C:\\e7\\a=b.n", "file_name", 0},
    {"a := x", "a", 0},
    // In a value, a key is text.
    {"%comment:=isotope name checked", "sotope name", none},
    {"%comment := name of data file renamed", "name of data file", none},
    {"!name of data file := span11.s", "span", none},
    {"name := a = b", "b", none},
    {"=name of data file", "name of data file", none},
    // Comment lines, also after blanks and tabs.
    {"; name of data file := a.s", "name of data file", none},
    {";matrix size [1] := 128", "matrix size", none},
    {" \t;image duration (sec) := 1", "image duration", none},
    {";x_dimension 128", "x_dimension", none},
    {"x;name of data file := a.s", "name of data file", 2},
    {"!;name of data file := a.s", "name of data file", 2},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(Misc_FindKey(c.m_Line, c.m_Key), c.m_Position) << c.m_Line;
    EXPECT_EQ(Misc_HasKey(c.m_Line, c.m_Key), c.m_Position != none) << c.m_Line;
  }
  // The search goes on from a place; an alternative value comes from the
  // key where keys stand.
  EXPECT_EQ(Misc_FindKey("span span := span", "span", 1), 5u);
  EXPECT_EQ(Misc_FindKey("span span := span", "span", 6), none);
  EXPECT_EQ(Misc_GetAlternativeValue(";x_dimension 128", "x_dimension", kXDimensionOffset), "");
  EXPECT_EQ(Misc_GetAlternativeValue("a := x_dimension 128", "x_dimension", kXDimensionOffset), "");

  // The axes a "matrix size" line states.
  struct Axes
  {
    std::string m_Line;
    bool m_Axes[3];
  };
  const std::vector<Axes> axes = {
    {"!matrix size [1] := 344", {true, false, false}},
    {"matrix size[3]:=837", {false, false, true}},
    {"matrix size [1] [2] := 4", {true, true, false}},
    {"matrix size := [1]", {false, false, false}},
    {"scaling factor (mm/pixel) [2] := 2", {false, false, false}},
    {";matrix size [2] := 252", {false, false, false}},
  };
  for (const Axes& a : axes)
    for (int axis = 0; axis < 3; axis++) EXPECT_EQ(Misc_IsMatrixSizeLine(a.m_Line, axis), a.m_Axes[axis]) << a.m_Line;
  // Other indexed keys take their index the same way, blanks before it
  // allowed.
  const std::vector<Axes> offsets = {
    {"data offset in bytes[1]:=0", {true, false, false}},
    {"data offset in bytes [2] := 512", {false, true, false}},
    {"!data offset in bytes\t[1]\t:= 512", {true, false, false}},
    {"!data offset in bytes := 0", {false, false, false}},
    {"%comment := data offset in bytes [1] is 0", {false, false, false}},
  };
  for (const Axes& a : offsets)
    for (int axis = 0; axis < 3; axis++)
      EXPECT_EQ(Misc_IsIndexedKeyLine(a.m_Line, "data offset in bytes", axis), a.m_Axes[axis]) << a.m_Line;
}

// A time key in seconds is no key on a line whose key text names another
// unit (in any case); the same words in the value do not matter.
TEST(InterfileValues, SecondsKeys)
{
  struct Case
  {
    std::string m_Line;
    const char* m_Key;
    bool m_Seconds;
  };
  const std::vector<Case> cases = {
    {"image duration (sec):=600", "image duration", true},
    {"image duration:=600", "image duration", true},
    {"%image duration from timing tags (msec):=600000", "image duration", false},
    {"image duration (MSec) := 600000", "image duration", false},
    {"%image start time (hh:mm:ss GMT+00:00):=12:03:01", "image start time", false},
    {"image start time (HH:MM:SS):=12:03:01", "image start time", false},
    {"image relative start time (sec):=0", "image relative start time", true},
    {"image relative start time (msec):=0", "image relative start time", false},
    {"image duration (sec) := 600 (not msec)", "image duration", true},
    {"image duration msec 600", "image duration", false},
    {"; image duration (sec) := 600", "image duration", false},
    {"%comment := image duration in msec", "image duration", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Misc_HasSecondsKey(c.m_Line, c.m_Key), c.m_Seconds) << c.m_Line;
}

TEST(InterfileValues, FileNameKey)
{
  struct Case
  {
    std::string m_Line;
    bool m_Taken;
    std::string m_Name;
  };
  const std::vector<Case> cases = {
    {"file_name norm.n", true, "norm.n"},
    {"file_name C:\\data\\norm.n\r", true, "norm.n"},
    {"file_name  my norm.n", true, "mynorm.n"},
    {"file_name\tnorm.n\t", true, "norm.n"},
    {"acquisition_file_name list.l", false, ""},
    {"file_name x.n acquisition_file_name y", false, ""},
    // An empty data name names no data file.
    {"file_name", false, ""},
    {"file_name \t\r", false, ""},
    {"file_name C:\\e7\\", false, ""},
    {"nothing here", false, ""},
  };
  for (const Case& c : cases)
  {
    std::string name;
    EXPECT_EQ(Misc_GetFileNameValue(c.m_Line, name), c.m_Taken) << c.m_Line;
    EXPECT_EQ(name, c.m_Name) << c.m_Line;
  }
}

// A "name of data file" value written as a Windows path gives the part after
// its last backslash; blanks, tabs and carriage returns go first.
TEST(InterfileValues, DataNameKey)
{
  const std::vector<std::pair<std::string, std::string>> cases = {
    {"!name of data file:=sino.s", "sino.s"},
    {"!name of data file := C:\\e7\\run\\sino.s\r", "sino.s"},
    {"name of data file:=\\\\server\\my share\\sino.s", "sino.s"},
    {"name of data file:=run/sino.s", "run/sino.s"},
    {"name of data file:=C:\\e7\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Misc_GetDataName(c.first), c.second) << c.first;

  // A line names a data file only with a name that is not empty; otherwise
  // the name held is left as it was.
  const std::vector<std::pair<std::string, bool>> takings = {
    {"!name of data file:=sino.s", true},     {"name of data file := C:\\e7\\run\\sino.s\r", true},
    {"!name of data file:=", false},          {"name of data file :=  \t\r", false},
    {"name of data file:=C:\\e7\\", false}, {"%comment := name of data file sino.s", false},
    {"; name of data file := sino.s", false},
  };
  for (const auto& c : takings)
  {
    std::string name = "held.s";
    EXPECT_EQ(Misc_TakeDataName(c.first, name), c.second) << c.first;
    EXPECT_EQ(name, c.second ? "sino.s" : "held.s") << c.first;
  }
}

class InterfileDataPaths : public ScratchDirTest
{
};

// The working directory holds "here.n" and the directory "sub" with
// "sub/here.n"; the directory "hdr" holds "hdr/here.n" and "hdr/sub/here.n";
// nothing else.
TEST_F(InterfileDataPaths, DataPathRules)
{
  WriteFile("here.n", "x");
  std::filesystem::create_directory("sub");
  WriteFile("sub/here.n", "x");
  std::filesystem::create_directories("hdr/sub");
  WriteFile("hdr/here.n", "x");
  WriteFile("hdr/sub/here.n", "x");
  const std::string hdr = m_Dir + "/hdr";
  struct Case
  {
    char m_Rule;
    std::string m_Header;
    std::string m_Data;
    std::string m_Expected;
  };
  const std::vector<Case> cases = {
    {'A', "dir/norm.n.hdr", "norm.n", "dir/norm.n"},
    {'A', "a/b/norm.n.hdr", "norm.n", "a/b/norm.n"},
    {'A', "dir/here.n.hdr", "here.n", "dir/here.n"},
    {'A', "norm.n.hdr", "norm.n", "norm.n"},
    {'A', "dir/norm.n.hdr", "/data/norm.n", "dir//data/norm.n"},
    // An absolute header path: a bare or relative name found next to the
    // header is taken there, though the working directory holds one too;
    // one found only from the working directory is taken as written; one
    // found nowhere is given next to the header. An absolute or empty name
    // stays as written.
    {'A', hdr + "/x.hdr", "here.n", hdr + "/here.n"},
    {'A', hdr + "/x.hdr", "sub/here.n", hdr + "/sub/here.n"},
    {'A', hdr + "/x.hdr", "sub", hdr + "/sub"},
    {'A', "/abs/here.n.hdr", "here.n", "here.n"},
    {'A', "/abs/x.hdr", "sub/here.n", "sub/here.n"},
    {'A', "/abs/x.hdr", "sub", "sub"},
    {'A', "/abs/norm.n.hdr", "norm.n", "/abs/norm.n"},
    {'A', hdr + "/x.hdr", "norm.n", hdr + "/norm.n"},
    {'A', "/abs/deep/x.hdr", "sub/norm.n", "/abs/deep/sub/norm.n"},
    {'A', "/abs/x.hdr", "../norm.n", "/abs/../norm.n"},
    {'A', "/x.hdr", "norm.n", "/norm.n"},
    {'A', "/abs/x.hdr", "/data/norm.n", "/data/norm.n"},
    {'A', "/abs/x.hdr", "", ""},
    {'B', "/abs/norm.n.hdr", "norm.n", "/abs/norm.n"},
    {'B', "/abs/here.n.hdr", "here.n", "/abs/here.n"},
    {'B', "dir/norm.n.hdr", "norm.n", "dir/norm.n"},
    {'B', "norm.n.hdr", "norm.n", "norm.n"},
  };
  for (const Case& c : cases)
  {
    const std::string path = (c.m_Rule == 'A') ? Misc_ResolveDataPathRuleA(c.m_Header, c.m_Data)
                                               : Misc_ResolveDataPathRuleB(c.m_Header, c.m_Data);
    EXPECT_EQ(path, c.m_Expected) << c.m_Rule << " " << c.m_Header << " " << c.m_Data;
  }
}

// Beside an absolute header, a place that cannot be looked into (a link
// that loops, a directory without search permission) counts as holding the
// data: the path beside the header is given, for the reader's error line,
// and a file of that name in the working directory is not taken instead.
TEST_F(InterfileDataPaths, LookupBesideTheHeaderThatFailsDoesNotFallBack)
{
  std::filesystem::create_directories("hdr/locked");
  WriteFile("loop.n", "x");
  WriteFile("inside.n", "x");
  WriteFile("hdr/locked/inside.n", "x");
  // hdr/loop.n points at itself.
  std::filesystem::create_symlink("loop.n", "hdr/loop.n");
  const std::string hdr = m_Dir + "/hdr";
  EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/x.hdr", "loop.n"), hdr + "/loop.n");
  // Without search permission (not for a superuser, who needs none).
  std::filesystem::permissions("hdr/locked", std::filesystem::perms::owner_write | std::filesystem::perms::owner_read);
  std::error_code error;
  const bool searchable = std::filesystem::exists("hdr/locked/inside.n", error) && !error;
  if (!searchable)
  {
    EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/locked/x.hdr", "inside.n"), hdr + "/locked/inside.n");
  }
  std::filesystem::permissions("hdr/locked", std::filesystem::perms::owner_all);
}

// Beside an absolute header, a link whose target is gone is what stands at
// the name (or at its first component): it is given, for the reader's error
// line, and the same-named file of the working directory is not read in its
// place.
TEST_F(InterfileDataPaths, DanglingLinkBesideTheHeaderDoesNotFallBack)
{
  std::filesystem::create_directories("hdr");
  WriteFile("gone.n", "x");
  std::filesystem::create_symlink(m_Dir + "/nowhere/gone.n", "hdr/gone.n");
  const std::string hdr = m_Dir + "/hdr";
  EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/x.hdr", "gone.n"), hdr + "/gone.n");
  // A link that leads to a file is taken too, and nothing at all still
  // falls back.
  WriteFile("hdr/target.n", "x");
  std::filesystem::create_symlink("target.n", "hdr/link.n");
  WriteFile("link.n", "x");
  EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/x.hdr", "link.n"), hdr + "/link.n");
  WriteFile("only.n", "x");
  EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/x.hdr", "only.n"), "only.n");
  // The same holds for what stands at the first component of a relative
  // name: a dangling link standing for its directory, or a directory that
  // does not hold the file, is where the header names its data.
  std::filesystem::create_directories("data");
  WriteFile("data/scatter.s", "x");
  std::filesystem::create_symlink(m_Dir + "/nowhere", "hdr/data");
  EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/x.hdr", "data/scatter.s"), hdr + "/data/scatter.s");
  std::filesystem::create_directories("hdr/run");
  std::filesystem::create_directories("run");
  WriteFile("run/scatter.s", "x");
  EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/x.hdr", "run/scatter.s"), hdr + "/run/scatter.s");
  EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/x.hdr", "run/deeper/scatter.s"), hdr + "/run/deeper/scatter.s");
  // Nothing at the first component: the working directory's file.
  std::filesystem::create_directories("elsewhere");
  WriteFile("elsewhere/scatter.s", "x");
  EXPECT_EQ(Misc_ResolveDataPathRuleA(hdr + "/x.hdr", "elsewhere/scatter.s"), "elsewhere/scatter.s");
}

TEST(InterfileValues, IntegersWithinTheirFieldsRange)
{
  struct Case
  {
    std::string m_Text;
    int64_t m_Min, m_Max;
    int m_Result;
    int64_t m_Value;  // when accepted
  };
  const int64_t int32Min = -2147483648LL, int32Max = 2147483647LL;
  const std::vector<Case> cases = {
    {"344", int32Min, int32Max, 0, 344},
    {"4294967300", int32Min, int32Max, 1, 0},
    {"2147483647", int32Min, int32Max, 0, 2147483647},
    {"2147483648", int32Min, int32Max, 1, 0},
    {"-2147483648", int32Min, int32Max, 0, int32Min},
    {"-1", 0, 4294967295LL, 1, 0},
    {"4294967295", 0, 4294967295LL, 0, 4294967295LL},
    {"300.5", 0, 4294967295LL, 0, 300},
    {"abc", 0, 10, 0, 0},
    {"9223372036854775807", INT64_MIN, INT64_MAX, 0, INT64_MAX},
    {"9223372036854775808", INT64_MIN, INT64_MAX, 1, 0},
    {"-99999999999999999999", INT64_MIN, INT64_MAX, 1, 0},
    // Other number forms: the real number, truncated toward zero.
    {"6.0e2", 0, 4294967295LL, 0, 600},
    {"8.37e2", int32Min, int32Max, 0, 837},
    {"+837", int32Min, int32Max, 0, 837},
    {"1.9501922e7", INT64_MIN, INT64_MAX, 0, 19501922},
    {"-2.5E1", int32Min, int32Max, 0, -25},
    {"-0.5", 0, 4294967295LL, 0, 0},
    {".5", 0, 10, 0, 0},
    {"1e", 0, 10, 0, 1},
    {"0x10", 0, 100, 0, 0},
    {"9.2e18", INT64_MIN, INT64_MAX, 0, 9200000000000000000LL},
    {"4294967295.9", 0, 4294967295LL, 0, 4294967295LL},
    {"1e40", INT64_MIN, INT64_MAX, 1, 0},
    {"9.3e18", INT64_MIN, INT64_MAX, 1, 0},
    {"-9.3e18", INT64_MIN, INT64_MAX, 1, 0},
    {"2.1474836475e9", int32Min, int32Max, 0, 2147483647},
    {"2.147483648e9", int32Min, int32Max, 1, 0},
    {"4294967296.5", 0, 4294967295LL, 1, 0},
    {"inf", INT64_MIN, INT64_MAX, 1, 0},
    {"-inf", INT64_MIN, INT64_MAX, 1, 0},
    {"nan", INT64_MIN, INT64_MAX, 1, 0},
  };
  for (const Case& c : cases)
  {
    int64_t value = -77;
    EXPECT_EQ(Misc_ReadIntegerInRange(c.m_Text, c.m_Min, c.m_Max, value), c.m_Result) << c.m_Text;
    EXPECT_EQ(value, c.m_Result == 0 ? c.m_Value : -77) << c.m_Text;
  }
}

// Numbers read whole: spacing around them is allowed, anything else after
// or inside them refuses the text and leaves the value as it was.
TEST(InterfileValues, NumbersReadWhole)
{
  struct Case
  {
    std::string m_Text;
    bool m_Integer;  // read as an integer, else as a real
    bool m_Read;
    double m_Value;  // when read
  };
  const std::vector<Case> cases = {
    {"1.2", false, true, 1.2},
    {" \t1.2 \t\r", false, true, 1.2},
    {"2.5e-1", false, true, 0.25},
    {"-3", false, true, -3.0},
    {"1,2", false, false, 0},
    {"1.2abc", false, false, 0},
    {"1 2", false, false, 0},
    {"1.2.3", false, false, 0},
    {"", false, false, 0},
    {" \t\r", false, false, 0},
    {"\n1.2", false, false, 0},
    {"1.2\n", false, false, 0},
    {"abc", false, false, 0},
    {"8", true, true, 8},
    {"\t+8\r", true, true, 8},
    {"-2147483649", true, true, -2147483649.0},
    {"8.0", true, false, 0},
    {"8x", true, false, 0},
    {"0x10", true, false, 0},
    {"4 5", true, false, 0},
    {"", true, false, 0},
    {"-", true, false, 0},
    {"9223372036854775808", true, false, 0},
  };
  for (const Case& c : cases)
  {
    if (c.m_Integer)
    {
      int64_t value = -77;
      EXPECT_EQ(Misc_ReadWholeInteger(c.m_Text, value), c.m_Read) << '"' << c.m_Text << '"';
      EXPECT_EQ(value, c.m_Read ? static_cast<int64_t>(c.m_Value) : -77) << '"' << c.m_Text << '"';
    }
    else
    {
      double value = -77.0;
      EXPECT_EQ(Misc_ReadWholeReal(c.m_Text, value), c.m_Read) << '"' << c.m_Text << '"';
      EXPECT_EQ(value, c.m_Read ? c.m_Value : -77.0) << '"' << c.m_Text << '"';
    }
  }
  // 32-bit integers (the seed and the verbose level of both programs).
  const std::vector<std::pair<std::string, bool>> int32Cases = {
    {"2147483647", true}, {"-2147483648", true}, {" 7\t", true}, {"2147483648", false},
    {"-2147483649", false}, {"7.0", false}, {"", false}};
  for (const auto& c : int32Cases)
  {
    int value = -77;
    EXPECT_EQ(Misc_ReadWholeInt32(c.first, value), c.second) << '"' << c.first << '"';
    EXPECT_EQ(value, c.second ? std::stoi(c.first) : -77) << '"' << c.first << '"';
  }
  // Beyond double precision: an infinity, for the caller's range to refuse.
  double huge = 0.0;
  EXPECT_TRUE(Misc_ReadWholeReal("1e999", huge));
  EXPECT_TRUE(std::isinf(huge));
}

// A header value must begin with a decimal number, which is then read from
// its start: a unit after it is no matter, a comma or a colon after it is
// (a decimal comma, a list or a clock time would read as their first part),
// and text, an empty value or a hexadecimal number hold none. The words of
// infinities and NaNs are numbers, for the fields' ranges to refuse, but
// only as whole words.
TEST(InterfileValues, ValuesBeginWithADecimalNumber)
{
  const std::vector<std::pair<std::string, bool>> cases = {
    {"600", true},      {"-2.5", true},      {"+837", true},    {".5", true},       {"6.0e2", true},
    {"1.27E+2", true},  {"600s", true},      {"344pixels", true}, {"127\r", true},   {"1e", true},
    {"5.", true},       {"inf", true},       {"-inf", true},    {"nan", true},      {"1e999", true},
    {"", false},        {"abc", false},      {"\r", false},     {"{344,127}", false}, {"0x258", false},
    {"-0X10", false},   {"+", false},        {"-", false},      {".", false},       {"e5", false},
    {"2,08626", false}, {"344,127", false}, {"1e5,", false},   {"600,", false},    {":=5", false},
    {"\v5", false},     {"x1", false},
    // Clock times.
    {"10:00", false},   {"12:03:01", false}, {"0:5", false},   {"1.5:00", false},   {"10s:", true},
    // Words that only begin with the words of infinities and NaNs.
    {"info", false},    {"-information", false}, {"nano", false}, {"NaNs", false}, {"inf_1", false},
    {"Inf", true},      {"infinity", true},  {"+INFINITY", true}, {"NaN", true},  {"inf;", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Misc_BeginsWithNumber(c.first), c.second) << '"' << c.first << '"';
}

// The first line refused is the one told: a value without a number, or a
// number beyond its field's range; a refused value leaves the field as it
// was.
TEST(InterfileValues, RefusedValueLines)
{
  struct Case
  {
    std::string m_Line;
    bool m_Integer;  // an int32 field, else a float field
    std::string m_Message;  // empty: taken
  };
  const std::vector<Case> cases = {
    {"matrix size[1]:=344pixels", true, ""},
    {"matrix size[1]:={344,344,127}", true,
     "Value of line 'matrix size[1]:={344,344,127}' in header file 'h.hdr' is not a number !"},
    {"image duration (sec):=\r", true, "Value of line 'image duration (sec):=' in header file 'h.hdr' is not a number !"},
    {"matrix size[1]:=3e9", true, "Value of line 'matrix size[1]:=3e9' in header file 'h.hdr' is out of range "
                                  "(-2147483648 to 2147483647) !"},
    {"scaling factor [1]:=2.5mm", false, ""},
    {"scaling factor [1]:=2,08626", false,
     "Value of line 'scaling factor [1]:=2,08626' in header file 'h.hdr' is not a number !"},
    {"scaling factor [1]:=", false, "Value of line 'scaling factor [1]:=' in header file 'h.hdr' is not a number !"},
  };
  for (const Case& c : cases)
  {
    oRefusedValueLine refused;
    int32_t integer = -7;
    float real = -7.0f;
    const bool taken = c.m_Integer ? refused.TakeInteger(c.m_Line, Misc_GetInterfileValue(c.m_Line), integer)
                                   : refused.TakeReal(c.m_Line, Misc_GetInterfileValue(c.m_Line), real);
    EXPECT_EQ(taken, c.m_Message.empty()) << c.m_Line;
    EXPECT_EQ(refused.IsFound(), !c.m_Message.empty()) << c.m_Line;
    if (!c.m_Message.empty())
    {
      EXPECT_EQ(refused.GetMessage("h.hdr"), c.m_Message) << c.m_Line;
      EXPECT_EQ(integer, -7) << c.m_Line;
      EXPECT_EQ(real, -7.0f) << c.m_Line;
    }
  }
  // Once a line is recorded, later ones are not.
  oRefusedValueLine refused;
  int32_t value = 0;
  EXPECT_FALSE(refused.TakeInteger("a:=x", "x", value));
  EXPECT_FALSE(refused.TakeInteger("b:=3e9", "3e9", value));
  EXPECT_EQ(refused.GetMessage("h.hdr"), "Value of line 'a:=x' in header file 'h.hdr' is not a number !");
  EXPECT_TRUE(refused.TakeInteger("c:=5", "5", value));
  EXPECT_EQ(value, 5);
}

// The count takes every repeat; only the keys taken tell a repeat from a
// missing key.
TEST(InterfileValues, CountedKeys)
{
  oCountedKeys keys(3);
  EXPECT_FALSE(keys.AllTaken());
  EXPECT_EQ(keys.GetFoundForReport(3), 0);
  keys.Take(0);
  keys.Take(2);
  keys.Take(2);
  EXPECT_EQ(keys.GetCount(), 3);
  EXPECT_EQ(keys.GetNbKeysTaken(), 2);
  EXPECT_FALSE(keys.AllTaken());
  // Three takings reach the requirement of three only through the repeat.
  EXPECT_EQ(keys.GetFoundForReport(3), 2);
  // Here the takings fall short of the requirement even with the repeat, so the plain count of 3
  // is reported.
  EXPECT_EQ(keys.GetFoundForReport(4), 3);
  keys.Take(1);
  EXPECT_TRUE(keys.AllTaken());
  // With no key missing the plain count is reported again, even though 4 is above the requirement
  // of 3.
  EXPECT_EQ(keys.GetFoundForReport(3), 4);
}
