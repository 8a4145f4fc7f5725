// Headers of the sinogram converter's readers shaped the way people edit
// them: comment lines, keys written in values, tabs, long lines, numbers in
// other forms, Windows data names, a directory given as a header. Every
// reader reads them by the same rules.
#include "RawInputFixtures.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace sinofixtures;
using testsupport::ScratchDirTest;

namespace
{
const int kNbPlanes = 127;

enum Reader
{
  kPrompt,
  kNormalization,
  kRandom,
  kScatter,
  kMuMap,
  kFloat,
  kNetTrue,
};

const char* const kMethods[] = {"InitPrompt",      "InitNormalization", "InitRandom", "InitScatter",
                                "InitAttenuation", "InitFloat",         "InitNetTrue"};
// What each reader's header error lines call its header.
const char* const kHeaderWhats[] = {"prompt sinogram header", "normalization sinogram header", "random sinogram header",
                                    "scatter sinogram header", "u-map header", "float sinogram header",
                                    "net true sinogram header"};

// A header of a_Reader that every reader accepts as it stands; its data
// name is the last token of its name line.
std::vector<std::string> BaseLines(Reader a_Reader)
{
  switch (a_Reader)
  {
    case kPrompt: return SmallPrompts().Lines();
    case kNormalization: return {"!INTERFILE:=", "!name of data file:=norm.n"};
    case kRandom: return {"!INTERFILE:=", "!name of data file:=randoms.s"};
    case kScatter: return {"!INTERFILE:=", "!name of data file:=scatter.s"};
    case kMuMap:
      return {"!INTERFILE :=",
              "!name of data file := mu.raw",
              "matrix size [1] := 2",
              "matrix size [2] := 3",
              "matrix size [3] := 2",
              "scaling factor (mm/pixel) [1] := 2",
              "scaling factor (mm/pixel) [2] := 2",
              "scaling factor (mm/pixel) [3] := 3"};
    case kFloat: return rawinputs::FloatHeader().Lines();
    case kNetTrue: return rawinputs::NetTrueHeader().Lines();
  }
  return {};
}

struct Outcome
{
  std::unique_ptr<oSinoModeCreation> m_Converter;
  int m_Result;
  std::vector<std::string> m_Errors;
};

// Runs a_Reader on the header a_Path (a correction reader after the
// prompts), capturing its error lines.
Outcome ReadHeader(Reader a_Reader, const std::string& a_Path)
{
  Outcome outcome;
  outcome.m_Converter = MakeConverter();
  oSinoModeCreation& converter = *outcome.m_Converter;
  const bool correction = a_Reader == kNormalization || a_Reader == kRandom || a_Reader == kScatter;
  if (correction)
  {
    EXPECT_EQ(InitInputs(converter, "prompts.s.hdr", "", "", ""), 0);
  }
  outcome.m_Result = -1;
  outcome.m_Errors = ErrLines([&] {
    switch (a_Reader)
    {
      case kPrompt: outcome.m_Result = converter.InitPrompt(a_Path); break;
      case kNormalization: outcome.m_Result = converter.InitNormalization(a_Path); break;
      case kRandom: outcome.m_Result = converter.InitRandom(a_Path); break;
      case kScatter: outcome.m_Result = converter.InitScatter(a_Path); break;
      case kMuMap:
        converter.m_AttenuationType = 0;
        outcome.m_Result = converter.InitAttenuation(a_Path);
        break;
      case kFloat: outcome.m_Result = converter.InitFloat(a_Path); break;
      case kNetTrue: outcome.m_Result = converter.InitNetTrue(a_Path); break;
    }
  });
  return outcome;
}

class HeaderEditing : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      ScratchDirTest::SetUp();
      WriteFloatPrompts("prompts.s.hdr", SmallPrompts(), {1, 2, 3, 4, 5, 6});
      WriteFloats("norm.n", {2, 2, 2, 2, 2, 2});
      WriteFloats("randoms.s", {30, 31, 32, 33, 34, 35});
      // Scatter plane p holds {p, p + 0.5}.
      std::vector<float> planes;
      for (int p = 0; p < kNbPlanes; p++)
      {
        planes.push_back(static_cast<float>(p));
        planes.push_back(p + 0.5f);
      }
      WriteFloats("scatter.s", planes);
      std::vector<float> volume;
      for (int i = 0; i < 12; i++) volume.push_back(0.01f * static_cast<float>(i));
      WriteFloats("mu.raw", volume);
      WriteFloats("f.dat", std::vector<float>(24, 0.5f));
      WriteShorts("n.dat", std::vector<int16_t>(24, 3));
    }
};

// A header of a_Reader edited by a case, accepted without a line; then
// what the case expects of the converter.
struct EditCase
{
  const char* m_Name;
  Reader m_Reader;
  HeaderEdit m_Edit;
  std::function<void(const Outcome&, const std::string&)> m_Check;
};

// A check of the converter a case's reader has read into.
std::function<void(const Outcome&, const std::string&)> Converter(
  const std::function<void(const oSinoModeCreation&, const std::string&)>& a_Check)
{
  return [a_Check](const Outcome& a_Outcome, const std::string& a_Name) { a_Check(*a_Outcome.m_Converter, a_Name); };
}

void RunCases(const std::vector<EditCase>& a_Cases)
{
  ExpectEditedHeadersAccepted(a_Cases, kMethods, [](const EditCase& a_Case) {
    WriteLines("edited.hdr", a_Case.m_Edit.Apply(BaseLines(a_Case.m_Reader)));
    return ReadHeader(a_Case.m_Reader, "edited.hdr");
  });
}

// A header of a_Reader edited by a case and refused with exactly one line,
// the part after "() -> " given.
struct RefusedCase
{
  Reader m_Reader;
  HeaderEdit m_Edit;
  std::string m_Error;
};

void ExpectRefused(const std::vector<RefusedCase>& a_Cases)
{
  for (const RefusedCase& c : a_Cases)
  {
    const std::string method = kMethods[c.m_Reader];
    WriteLines("edited.hdr", c.m_Edit.Apply(BaseLines(c.m_Reader)));
    const Outcome outcome = ReadHeader(c.m_Reader, "edited.hdr");
    EXPECT_EQ(outcome.m_Result, 1) << method << ": " << c.m_Error;
    EXPECT_EQ(outcome.m_Errors,
              (std::vector<std::string>{"***** oSinoModeCreation::" + method + "() -> " + c.m_Error}))
      << method << ": " << c.m_Error;
  }
}

// The refusal of a value that holds no number.
std::string NotANumber(const std::string& a_Line)
{
  return "Value of line '" + a_Line + "' in header file 'edited.hdr' is not a number !";
}

// A UTF-8 byte-order mark, as Windows editors write it first in a file.
const std::string kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

// A line commented out the Interfile way, and a key named in a value, hold
// no key: each reader reads the header as it would without them.
TEST_F(HeaderEditing, CommentsAndValuesHoldNoKeys)
{
  const std::vector<EditCase> cases = {
    {"duration commented out", kPrompt, Before({"; image duration (sec) := 1"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Duration, 600u) << a_Name;
     })},
    {"isotope named in a comment's value", kPrompt, After({"%comment:=isotope name checked"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Isotope, "F-18") << a_Name;
     })},
    {"total prompts named in a value", kPrompt, Before({"%comment:=total prompts were 5 before"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_TotalPrompts, 1000) << a_Name;
     })},
    {"randoms commented out as scatter", kScatter, Before({"; name of data file := randoms.s"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Scatter[3][0][1], 3.5f) << a_Name;
     })},
    {"data name in a comment's value", kRandom, Before({"%comment:=name of data file was scatter.s"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Random[2][0][1], 35.0f) << a_Name;
     })},
    {"calibration commented out or in a value", kNormalization,
     After({";calibration_factor 2", "%note:=calibration_factor 3"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_CalibrationFactor, 2.0862692498326298) << a_Name;
     })},
    {"format named in a value", kScatter, After({"%comment:=number format was signed integer before conversion"}), {}},
    {"layout commented out", kNormalization, After({"; matrix size[3]:=837", ";!number of bytes per pixel:=2"}), {}},
    {"matrix size commented out", kMuMap, After({"; matrix size [1] := 128"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_MuMapDimX, 2) << a_Name;
     })},
    {"matrix size named in a value", kMuMap, After({"%comment:=matrix size [1] was resampled"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_MuMapDimX, 2) << a_Name;
     })},
    {"orientation commented out", kMuMap, After({" \t; patient orientation := FFS"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_PatientOrientation, "UNKNOWN") << a_Name;
     })},
    {"span named in a value", kNetTrue, After({"%comment := span 3 was used before"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Span, 11) << a_Name;
     })},
    {"matrix size commented out", kFloat, After({";matrix size[1]:=10"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_NbElements, 4) << a_Name;
     })},
  };
  RunCases(cases);
}

// A tab typed where a blank could stand is spacing like a blank: the values
// lose it.
TEST_F(HeaderEditing, TabsAreBlanks)
{
  const std::vector<EditCase> cases = {
    {"isotope after a tab", kPrompt, After({"isotope name:=\tC-11\t"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Isotope, "C-11") << a_Name;
     })},
    {"data name after a tab", kRandom, Before({"name of data file:=\trandoms.s"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Random[2][0][1], 35.0f) << a_Name;
     })},
    {"e7 data name after a tab", kScatter, Before({"file_name\tscatter.s"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Scatter[3][0][1], 3.5f) << a_Name;
     })},
    {"data name between tabs", kFloat, After({"!name of data file:=\tf.dat\t"}), {}},
    {"isotope after a tab", kNetTrue, After({"!isotope name:=\tC-11"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Isotope, "C-11") << a_Name;
     })},
    // Nothing but a tab names no isotope.
    {"isotope of a tab only", kNetTrue, After({"!isotope name:=\t"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Isotope, "INF") << a_Name;
     })},
    {"shift switched off after a tab", kMuMap, After({"half voxel shift :=\tno"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_FALSE(a_Conv.m_HalfVoxelShift) << a_Name;
     })},
    {"orientation after a tab", kMuMap, After({"patient orientation:=\tHFP\t"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_PatientOrientation, "HFP") << a_Name;
       EXPECT_EQ(a_Conv.m_HalfVoxelSignY, 1.0) << a_Name;
     })},
  };
  RunCases(cases);
}

// A time key whose text names another unit than the second (the e7 tools'
// "msec" and "hh:mm:ss" lines) holds no time in seconds: the seconds line
// gives the time, whichever comes first.
TEST_F(HeaderEditing, TimeKeysInOtherUnitsAreNoSeconds)
{
  // The times read: a start of a_Start s, a duration of a_Duration s.
  auto times = [](uint32_t a_Start, uint32_t a_Duration) {
    return Converter([a_Start, a_Duration](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
      EXPECT_EQ(a_Conv.m_StartTime, a_Start) << a_Name;
      EXPECT_EQ(a_Conv.m_Duration, a_Duration) << a_Name;
    });
  };
  const std::vector<EditCase> cases = {
    {"duration in milliseconds first", kPrompt, Before({"%image duration from timing tags (msec):=600000"}),
     times(10, 600)},
    {"clock time of the start first", kPrompt, Before({"%image start time (hh:mm:ss GMT+00:00):=12:03:01"}),
     times(10, 600)},
    {"relative start in milliseconds first", kPrompt, Before({"image relative start time (MSEC):=5000"}),
     times(10, 600)},
    {"duration in milliseconds last", kNetTrue, After({"%image duration from timing tags (msec):=300000"}),
     times(10, 300)},
    {"clock time of the start last", kNetTrue, After({"%image start time (hh:mm:ss GMT+00:00):=12:03:01"}),
     times(10, 300)},
  };
  RunCases(cases);
}

// A line longer than 1,023 characters (here a comment before the keys, the
// second line) refuses the header with a line naming it, whatever the keys
// after it; the carriage return of a Windows line end does not count, so a
// header of Windows lines with a comment of 1,023 characters is read.
TEST_F(HeaderEditing, LinesTooLongRefuseTheHeader)
{
  const std::string longest = ";" + std::string(1022, 'c');
  for (Reader reader : {kPrompt, kNormalization, kRandom, kScatter, kMuMap, kFloat, kNetTrue})
  {
    const std::string method = kMethods[reader];
    WriteLines("edited.hdr", Before({"!INTERFILE:=", longest + "c"}).Apply(BaseLines(reader)));
    const Outcome refused = ReadHeader(reader, "edited.hdr");
    EXPECT_EQ(refused.m_Result, 1) << method;
    EXPECT_EQ(refused.m_Errors, (std::vector<std::string>{"***** oSinoModeCreation::" + method +
                                                          "() -> Line 2 of header file 'edited.hdr' is longer than "
                                                          "1023 characters !"}))
      << method;

    WriteLines("edited.hdr", Before({"!INTERFILE:=", longest}).Apply(BaseLines(reader)), "\r\n");
    const Outcome accepted = ReadHeader(reader, "edited.hdr");
    EXPECT_EQ(accepted.m_Result, 0) << method;
    EXPECT_EQ(accepted.m_Errors, std::vector<std::string>()) << method;
  }
  // The keys after the line are not read without it: the calibration line
  // of a normalisation header, the orientation of a mu-map.
  WriteLines("edited.hdr", After({longest + "c", "calibration_factor 1.2"}).Apply(BaseLines(kNormalization)));
  EXPECT_EQ(ReadHeader(kNormalization, "edited.hdr").m_Result, 1);
  WriteLines("edited.hdr", After({longest + "c", "patient orientation:=FFS"}).Apply(BaseLines(kMuMap)));
  const Outcome muMap = ReadHeader(kMuMap, "edited.hdr");
  EXPECT_EQ(muMap.m_Result, 1);
  EXPECT_FALSE(muMap.m_Converter->m_AttenuationLoaded);
}

// An integer key's value is read as a real number and truncated toward
// zero, whatever its form (6.0e2 is 600, 300.5 is 300); a value beyond its
// field (or no finite number) refuses the header with its line.
TEST_F(HeaderEditing, IntegerKeysInEveryNumberForm)
{
  const std::vector<EditCase> cases = {
    {"duration in exponent form", kPrompt, Replace("image duration (sec):=600", "image duration (sec):=6.0e2"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Duration, 600u) << a_Name;
     })},
    {"total prompts in exponent form", kPrompt, Replace("%total prompts:=1000", "%total prompts:=1.9501922e7"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_TotalPrompts, 19501922) << a_Name;
     })},
    {"duration with a fraction", kPrompt, Replace("image duration (sec):=600", "image duration (sec):=600.9"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Duration, 600u) << a_Name;
     })},
    {"radial elements in exponent form", kFloat, Replace("matrix size[1]:=4", "matrix size[1]:=0.4e1"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_NbElements, 4) << a_Name;
     })},
    {"duration in exponent form", kNetTrue, Replace("image duration (sec):=300", "image duration (sec):=3E2"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Duration, 300u) << a_Name;
     })},
    {"voxels in exponent form", kMuMap, Replace("matrix size [1] := 2", "matrix size [1] := 0.2e1"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_MuMapDimX, 2) << a_Name;
     })},
  };
  RunCases(cases);

  struct Refused
  {
    Reader m_Reader;
    std::string m_From;
    std::string m_To;
    std::string m_Range;
  };
  const std::vector<Refused> refused = {
    {kPrompt, "image duration (sec):=600", "image duration (sec):=1e40", "0 to 4294967295"},
    {kPrompt, "%total prompts:=1000", "%total prompts:=inf", "-9223372036854775808 to 9223372036854775807"},
    {kFloat, "matrix size[1]:=4", "matrix size[1]:=2.2e9", "-2147483648 to 2147483647"},
    {kNetTrue, "image duration (sec):=300", "image duration (sec):=nan", "0 to 4294967295"},
    {kMuMap, "matrix size [1] := 2", "matrix size [1] := 1e19", "-9223372036854775808 to 9223372036854775807"},
  };
  std::vector<RefusedCase> refusedCases;
  for (const Refused& r : refused)
    refusedCases.push_back({r.m_Reader, Replace(r.m_From, r.m_To),
                            "Value of line '" + r.m_To + "' in header file 'edited.hdr' is out of range (" + r.m_Range +
                              ") !"});
  ExpectRefused(refusedCases);
}

// A data name written as a Windows path (as the e7 tools may write it) names
// the file after its last backslash, as the "file_name" key always did.
TEST_F(HeaderEditing, WindowsDataNames)
{
  const std::vector<EditCase> cases = {
    {"prompts", kPrompt, Replace(":=prompts.s", ":=C:\\e7\\run\\prompts.s"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_FloatPrompts[2][0][1], 6.0f) << a_Name;
     })},
    {"normalisation", kNormalization, Replace(":=norm.n", ":=C:\\e7\\run\\norm.n\r"), {}},
    {"randoms", kRandom, Replace(":=randoms.s", ":=D:\\randoms.s"), {}},
    {"scatter", kScatter, Replace(":=scatter.s", ":= C:\\e7 run\\scatter.s"), {}},
    {"mu-map", kMuMap, Replace(":= mu.raw", ":= C:\\e7\\mu.raw"), {}},
    {"float", kFloat, Replace(":=f.dat", ":=\\\\server\\share\\f.dat"), {}},
    {"net trues", kNetTrue, Replace(":=n.dat", ":=C:\\n.dat"), {}},
  };
  RunCases(cases);
}

// A header path that names no regular file (a directory given by mistake, a
// FIFO, which must not block the run) is refused as such, as a data file
// is, instead of reading as an empty header.
TEST_F(HeaderEditing, HeaderPathThatIsNoRegularFile)
{
  std::filesystem::create_directory("dir.hdr");
  ASSERT_EQ(::mkfifo("fifo.hdr", 0600), 0);
  for (Reader reader : {kPrompt, kNormalization, kRandom, kScatter, kMuMap, kFloat, kNetTrue})
  {
    for (const std::string path : {"dir.hdr", "fifo.hdr", "/dev/null"})
    {
      const Outcome outcome = ReadHeader(reader, path);
      EXPECT_EQ(outcome.m_Result, 1) << kMethods[reader] << " " << path;
      EXPECT_EQ(outcome.m_Errors, (std::vector<std::string>{"***** oSinoModeCreation::" + std::string(kMethods[reader]) +
                                                            "() -> Input " + kHeaderWhats[reader] + " '" + path +
                                                            "' is not a regular file !"}))
        << kMethods[reader] << " " << path;
    }
  }
}

// A header saved as UTF-16 text (as Windows editors save "Unicode" text,
// little- or big-endian, with its byte-order mark) holds a zero byte in
// every character: it is refused as such instead of reading as a header
// without keys.
TEST_F(HeaderEditing, Utf16HeadersAreRefused)
{
  for (Reader reader : {kPrompt, kNormalization, kRandom, kScatter, kMuMap, kFloat, kNetTrue})
  {
    for (bool bigEndian : {false, true})
    {
      testsupport::WriteFile("edited.hdr", testsupport::Utf16Text(JoinLines(BaseLines(reader), "\r\n"), bigEndian));
      const Outcome outcome = ReadHeader(reader, "edited.hdr");
      EXPECT_EQ(outcome.m_Result, 1) << kMethods[reader] << " " << bigEndian;
      EXPECT_EQ(outcome.m_Errors, (std::vector<std::string>{"***** oSinoModeCreation::" + std::string(kMethods[reader]) +
                                                            "() -> Input " + kHeaderWhats[reader] +
                                                            " 'edited.hdr' is UTF-16 text, not ASCII or UTF-8 !"}))
        << kMethods[reader] << " " << bigEndian;
    }
  }
}

// A UTF-8 byte-order mark at the start of a header is passed over: a
// comment on the first line stays a comment for every reader (here each one
// holds a key that would change the reading or refuse the header).
TEST_F(HeaderEditing, ByteOrderMarkIsPassedOver)
{
  const std::vector<EditCase> cases = {
    {"duration commented out", kPrompt, Before({kByteOrderMark + "; image duration (sec) := 1"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Duration, 600u) << a_Name;
     })},
    {"calibration commented out", kNormalization, Before({kByteOrderMark + ";calibration_factor 1.2"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_CalibrationFactor, 2.0862692498326298) << a_Name;
     })},
    {"scatter commented out as randoms", kRandom, Before({kByteOrderMark + "; name of data file := scatter.s"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Random[2][0][1], 35.0f) << a_Name;
     })},
    {"randoms commented out as scatter", kScatter, Before({kByteOrderMark + "; name of data file := randoms.s"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Scatter[3][0][1], 3.5f) << a_Name;
     })},
    {"orientation commented out", kMuMap, Before({kByteOrderMark + ";patient orientation:=FFS"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_PatientOrientation, "UNKNOWN") << a_Name;
     })},
    {"size out of range commented out", kFloat, Before({kByteOrderMark + ";matrix size[1]:=1e40"}), {}},
    {"size out of range commented out", kNetTrue, Before({kByteOrderMark + ";matrix size[1]:=1e40"}), {}},
    // A key on the first line is read.
    {"key after the mark", kRandom, Before({kByteOrderMark + "!name of data file:=randoms.s"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Random[2][0][1], 35.0f) << a_Name;
     })},
  };
  RunCases(cases);
}

// An empty data name names no data file: the line is not taken, so a later
// name line gives the data, and a header whose only name is empty fails its
// reader's count.
TEST_F(HeaderEditing, EmptyDataNamesNameNoDataFile)
{
  const std::vector<EditCase> cases = {
    {"empty name first", kPrompt, Before({"!name of data file:="}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_FloatPrompts[2][0][1], 6.0f) << a_Name;
     })},
    {"empty name first", kNormalization, Before({"name of data file :=  "}), {}},
    {"empty name first", kRandom, Before({"!name of data file:=\r"}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Random[2][0][1], 35.0f) << a_Name;
     })},
    {"empty names first", kScatter, Before({"!name of data file:=", "file_name "}),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.mp_Scatter[3][0][1], 3.5f) << a_Name;
     })},
    {"empty name last", kMuMap, After({"!name of data file :="}), {}},
    {"empty Windows name last", kFloat, After({"!name of data file:=C:\\e7\\"}), {}},
    {"empty name last", kNetTrue, After({"!name of data file:="}), {}},
  };
  RunCases(cases);

  const std::string failed = "Failed to get all data in header file 'edited.hdr' !";
  ExpectRefused({
    {kPrompt, Replace(":=prompts.s", ":="),
     "Failed to get all data (10) in header file 'edited.hdr' (actually found: 9) !"},
    {kNormalization, Replace(":=norm.n", ":="), failed},
    {kRandom, Replace(":=randoms.s", ":= "), failed},
    {kScatter, Replace(":=scatter.s", ":="), failed},
    {kMuMap, Replace(":= mu.raw", ":="), "Failed to get all data (7) in header file 'edited.hdr' (actually found: 6) !"},
    {kFloat, Replace(":=f.dat", ":="), "Failed to get all data (6) in header file 'edited.hdr' (actually found: 5) !"},
    {kNetTrue, Replace(":=n.dat", ":="),
     "Failed to get all data (12) in header file 'edited.hdr' (actually found: 11) !"},
  });
}

// A numeric value that holds no number (nothing, a word, a hexadecimal
// number, a list in braces, a clock time) refuses the header with its line,
// in every reader, instead of reading 0 or a part of it; a number followed
// by a unit is read from its start, as it always was.
TEST_F(HeaderEditing, ValuesThatHoldNoNumberAreRefused)
{
  ExpectRefused({
    {kPrompt, Replace("image duration (sec):=600", "image duration (sec):="), NotANumber("image duration (sec):=")},
    {kPrompt, Replace("image duration (sec):=600", "image duration (sec):=abc"),
     NotANumber("image duration (sec):=abc")},
    {kPrompt, Replace("image duration (sec):=600", "image duration (sec):=0x258"),
     NotANumber("image duration (sec):=0x258")},
    {kPrompt, Replace("matrix size[1]:=2", "matrix size[1]:={2,1,3}"), NotANumber("matrix size[1]:={2,1,3}")},
    {kPrompt, After({"data offset in bytes[2]:=end"}), NotANumber("data offset in bytes[2]:=end")},
    {kMuMap, Replace("matrix size [1] := 2", "matrix size [1] := {2,3,2}"), NotANumber("matrix size [1] := {2,3,2}")},
    {kMuMap, Replace("scaling factor (mm/pixel) [1] := 2", "scaling factor (mm/pixel) [1] := abc"),
     NotANumber("scaling factor (mm/pixel) [1] := abc")},
    {kMuMap, After({"pixel_size_x mm"}), NotANumber("pixel_size_x mm")},
    {kMuMap, After({"x_dimension\t"}), NotANumber("x_dimension\t")},
    {kFloat, Replace("matrix size[1]:=4", "matrix size[1]:=four"), NotANumber("matrix size[1]:=four")},
    {kNetTrue, Replace("image duration (sec):=300", "image duration (sec):=\r"), NotANumber("image duration (sec):=")},
    {kNetTrue, After({"deadtime_correction x"}), NotANumber("deadtime_correction x")},
    // A clock time would read as its first number (10 s for 10 minutes), a
    // word that only begins like an infinity as an infinity.
    {kPrompt, Replace("image duration (sec):=600", "image duration (sec):=10:00"),
     NotANumber("image duration (sec):=10:00")},
    {kNetTrue, Replace("image duration (sec):=300", "image duration (sec):=5:00:00"),
     NotANumber("image duration (sec):=5:00:00")},
    {kMuMap, After({"matrix size [3] := 2:1"}), NotANumber("matrix size [3] := 2:1")},
    {kPrompt, Replace("image duration (sec):=600", "image duration (sec):=info"),
     NotANumber("image duration (sec):=info")},
    {kFloat, Replace("matrix size[1]:=4", "matrix size[1]:=nano"), NotANumber("matrix size[1]:=nano")},
  });

  const std::vector<EditCase> cases = {
    {"duration with its unit", kPrompt, Replace("image duration (sec):=600", "image duration (sec):=600 s"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_Duration, 600u) << a_Name;
     })},
    {"voxels with their unit", kMuMap, Replace("matrix size [1] := 2", "matrix size [1] := 2 voxels"),
     Converter([](const oSinoModeCreation& a_Conv, const std::string& a_Name) {
       EXPECT_EQ(a_Conv.m_MuMapDimX, 2) << a_Name;
     })},
  };
  RunCases(cases);
}

// A number followed directly by a comma (a decimal comma, or a list) would
// read as its first part (a voxel of 2 mm for 2,08626): the header is
// refused with the line, for every numeric key.
TEST_F(HeaderEditing, DecimalCommasAreRefused)
{
  ExpectRefused({
    {kPrompt, Replace("image duration (sec):=600", "image duration (sec):=600,5"),
     NotANumber("image duration (sec):=600,5")},
    {kPrompt, Replace("%total prompts:=1000", "%total prompts:=1,000"), NotANumber("%total prompts:=1,000")},
    {kMuMap, Replace("scaling factor (mm/pixel) [1] := 2", "scaling factor (mm/pixel) [1] := 2,08626"),
     NotANumber("scaling factor (mm/pixel) [1] := 2,08626")},
    {kMuMap, Replace("matrix size [1] := 2", "matrix size [1] := 2,3"), NotANumber("matrix size [1] := 2,3")},
    {kMuMap, After({"pixel_size_z 2,03125"}), NotANumber("pixel_size_z 2,03125")},
    {kFloat, Replace("matrix size[1]:=4", "matrix size[1]:=4,3,2"), NotANumber("matrix size[1]:=4,3,2")},
    {kNetTrue, Replace("image duration (sec):=300", "image duration (sec):=3e2,5"),
     NotANumber("image duration (sec):=3e2,5")},
    {kScatter, After({"matrix size[3]:=127,0"}), NotANumber("matrix size[3]:=127,0")},
  });
}
