// Headers of the list-mode converter's readers (and of the generic
// list-mode file reader) shaped the way people edit them: comment lines,
// keys written in values, tabs, long lines, numbers in other forms, Windows
// data names, a directory given as a header. Every reader reads them by the
// same rules as the sinogram converter's readers.
#include "ListModeFileFixture.h"
#include "ListModeStreamFixtures.h"
#include "oListModeFile.h"

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using lmfixtures::ErrLines;
using lmfixtures::MakeDir;
using lmfixtures::WriteFloats;
using lmfixtures::WriteFrameList;
using lmfixtures::WriteLines;
using sinofixtures::After;
using sinofixtures::Before;
using sinofixtures::Replace;
using namespace lmstream;

namespace
{
enum Reader
{
  kVendor,
  kNormalization,
  kScatter,
  kRandom,
  kMuMap,
  kGeneric,
  kVendorTwoFrames,  // the vendor header of a run of two frames, whose times it does not read
};

const char* const kMethods[] = {"ProcessListMode", "InitNormalization",  "InitScatter",    "InitRandom",
                                "InitAttenuation", "ReadListModeHeader", "ProcessListMode"};
// What each reader's header error lines call its header.
const char* const kHeaderWhats[] = {"header file",  "normalization sinogram header", "scatter sinogram header",
                                    "random sinogram header", "u-map header", "header file"};

// The frame of every correction: 100 s from 0 s; the vendor header's
// reading needs a frame whose header states no timing, which its keys fill.
const float kDuration = 100.0f;
// "other.s", the data a header names by mistake, holds one value only:
// every reader refuses it.

// A header of a_Reader that its reader accepts as it stands.
std::vector<std::string> BaseLines(Reader a_Reader)
{
  switch (a_Reader)
  {
    case kVendor:
    case kVendorTwoFrames:
      return {"!INTERFILE := ", "name of data file := lm.l", "isotope name := F-18",
              "relative time of tracer injection (sec) := 120", "image duration (sec) := 600"};
    case kNormalization:
      return lmfixtures::NormalizationLines("norm.s", 0.0f, 0.0f, kNbElements, kNbViews, kNbSinograms);
    case kScatter: return lmfixtures::NamedLines("scat.s", 0.0f, kDuration);
    case kRandom: return lmfixtures::NamedLines("rand.s", 0.0f, kDuration);
    case kMuMap: return lmfixtures::MuMapLines("mu.raw", 2, 3, 2, "2 2 3", {"patient orientation := HFS"});
    case kGeneric: return lmfixture::ConverterHeaderLines("run.tlm", 0);
  }
  return {};
}

// The header file each reader is given (the frame readers through a
// one-frame list).
const char* HeaderPath(Reader a_Reader)
{
  switch (a_Reader)
  {
    case kNormalization: return "norm.hdr";
    case kScatter: return "scat.hdr";
    case kRandom: return "rand.hdr";
    default: return "edited.hdr";
  }
}

struct Outcome
{
  std::unique_ptr<oListModeCreation> m_Converter;
  std::unique_ptr<oListModeFile> m_File;
  int m_Result;
  std::vector<std::string> m_Errors;
};

// Runs a_Reader on its header a_Path: the normalisation frame list is read
// before the other frame readers and the vendor header, the scatter before
// the randoms. A vendor header's run writes into a directory of its own.
// Every frame list begins with a_ListStart (a byte-order mark, say).
Outcome ReadHeader(Reader a_Reader, const std::string& a_Path, const std::string& a_ListStart = "")
{
  static int s_NbRuns = 0;
  Outcome outcome;
  outcome.m_Result = -1;
  if (a_Reader == kGeneric)
  {
    outcome.m_File = std::make_unique<oListModeFile>(a_Path, 0);
    outcome.m_Errors = ErrLines([&] { outcome.m_Result = outcome.m_File->ReadListModeHeader(); });
    return outcome;
  }
  const bool normalization = a_Reader != kNormalization && a_Reader != kMuMap;
  if (a_Reader == kVendorTwoFrames)
    WriteFrameList("norm.txt", a_ListStart + "2", {"base_norm_1.hdr", "base_norm_2.hdr"});
  else
    WriteFrameList("norm.txt", a_ListStart + "1", {a_Reader == kNormalization ? a_Path : "base_norm.hdr"});
  WriteFrameList("scat.txt", a_ListStart + "1", {a_Reader == kScatter ? a_Path : "base_scat.hdr"});
  WriteFrameList("rand.txt", a_ListStart + "1", {a_Path});
  outcome.m_Converter = lmfixtures::MakeConverter();
  oListModeCreation& converter = *outcome.m_Converter;
  if (normalization)
  {
    EXPECT_EQ(converter.InitNormalization("norm.txt", 1.0f), 0);
  }
  if (a_Reader == kRandom)
  {
    EXPECT_EQ(converter.InitScatter("scat.txt", ""), 0);
  }
  const std::string root = "out" + std::to_string(++s_NbRuns);
  if (a_Reader == kVendor || a_Reader == kVendorTwoFrames) MakeDir(root);
  outcome.m_Errors = ErrLines([&] {
    switch (a_Reader)
    {
      case kVendor:
      case kVendorTwoFrames:
        outcome.m_Result = converter.ProcessListMode(a_Path, root, false, true, 1.0, 1, 1000, false, true);
        break;
      case kNormalization: outcome.m_Result = converter.InitNormalization("norm.txt", 1.0f); break;
      case kScatter: outcome.m_Result = converter.InitScatter("scat.txt", ""); break;
      case kRandom: outcome.m_Result = converter.InitRandom("rand.txt"); break;
      case kMuMap: outcome.m_Result = lmfixtures::LoadMuMap(converter, a_Path); break;
      case kGeneric: break;
    }
  });
  return outcome;
}

class ListModeHeaderEditing : public testsupport::ScratchDirTest
{
  protected:
    void SetUp() override
    {
      testsupport::ScratchDirTest::SetUp();
      WriteLines("base_norm.hdr", lmfixtures::UntimedNormalizationLines("norm.s", kNbElements, kNbViews, kNbSinograms));
      // Two frames of 100 s, one after the other.
      WriteLines("base_norm_1.hdr",
                 lmfixtures::NormalizationLines("norm.s", 0.0f, kDuration, kNbElements, kNbViews, kNbSinograms));
      WriteLines("base_norm_2.hdr",
                 lmfixtures::NormalizationLines("norm.s", kDuration, kDuration, kNbElements, kNbViews, kNbSinograms));
      WriteLines("base_scat.hdr", BaseLines(kScatter));
      WriteFloats("norm.s", std::vector<float>(kNbBins, 2.0f));
      WriteFloats("scat.s", std::vector<float>(kNbPlaneBins, 3.0f));
      WriteFloats("rand.s", std::vector<float>(kNbBins, 10.0f));
      WriteFloats("other.s", {990.0f});
      std::vector<float> volume;
      for (int i = 0; i < 12; i++) volume.push_back(0.01f * static_cast<float>(i));
      WriteFloats("mu.raw", volume);
      testsupport::WriteFile("lm.l", StreamBytes({Time(0), Prompt(kBinA.m_Address)}));
      testsupport::WriteFile("run.tlm", "");
    }
};

// A header of a_Reader edited by a case, accepted without a line; then
// what the case expects of the converter or of the generic file reader.
using Check = std::function<void(const Outcome&, const std::string&)>;

struct EditCase
{
  const char* m_Name;
  Reader m_Reader;
  sinofixtures::HeaderEdit m_Edit;
  Check m_Check;
};

void RunCases(const std::vector<EditCase>& a_Cases)
{
  sinofixtures::ExpectEditedHeadersAccepted(a_Cases, kMethods, [](const EditCase& a_Case) {
    WriteLines(HeaderPath(a_Case.m_Reader), a_Case.m_Edit.Apply(BaseLines(a_Case.m_Reader)));
    return ReadHeader(a_Case.m_Reader, HeaderPath(a_Case.m_Reader));
  });
}

// The vendor header of the base lines, read whole: its one frame starts at
// 120 s and lasts 600 s.
Check VendorValues(const std::string& a_Isotope)
{
  return [a_Isotope](const Outcome& a_Outcome, const std::string& a_Name) {
    EXPECT_EQ(a_Outcome.m_Converter->GetFrameStart(0), 120.0f) << a_Name;
    EXPECT_EQ(a_Outcome.m_Converter->GetFrameDuration(0), 600.0f) << a_Name;
    EXPECT_EQ(a_Outcome.m_Converter->GetIsotope(), a_Isotope) << a_Name;
  };
}

// A refused header: exactly one error line of its reader, the part after
// "() -> " given.
struct RefusedCase
{
  Reader m_Reader;
  sinofixtures::HeaderEdit m_Edit;
  std::string m_Error;
};

std::string CallerOf(Reader a_Reader)
{
  return a_Reader == kGeneric ? "oListModeFile::ReadListModeHeader()"
                              : "oListModeCreation::" + std::string(kMethods[a_Reader]) + "()";
}

void ExpectRefused(const std::vector<RefusedCase>& a_Cases)
{
  for (const RefusedCase& c : a_Cases)
  {
    const std::string path = HeaderPath(c.m_Reader);
    WriteLines(path, c.m_Edit.Apply(BaseLines(c.m_Reader)));
    const Outcome outcome = ReadHeader(c.m_Reader, path);
    const std::string caller = CallerOf(c.m_Reader);
    EXPECT_EQ(outcome.m_Result, 1) << caller << ": " << c.m_Error;
    EXPECT_EQ(outcome.m_Errors, (std::vector<std::string>{"***** " + caller + " -> " + c.m_Error}))
      << caller << ": " << c.m_Error;
  }
}

// The refusal of a value that holds no number, in a_Reader's header.
std::string NotANumber(Reader a_Reader, const std::string& a_Line)
{
  return "Value of line '" + a_Line + "' in header file '" + HeaderPath(a_Reader) + "' is not a number !";
}

// A UTF-8 byte-order mark, as Windows editors write it first in a file.
const std::string kByteOrderMark = "\xEF\xBB\xBF";

Check MuMapSize(int a_Nx, const std::string& a_Orientation)
{
  return [a_Nx, a_Orientation](const Outcome& a_Outcome, const std::string& a_Name) {
    EXPECT_EQ(a_Outcome.m_Converter->GetMuMapNbVoxelsX(), a_Nx) << a_Name;
    EXPECT_EQ(a_Outcome.m_Converter->GetPatientOrientation(), a_Orientation) << a_Name;
  };
}
}  // namespace

// A line commented out the Interfile way, and a key named in a value, hold
// no key: each reader reads the header as it would without them.
TEST_F(ListModeHeaderEditing, CommentsAndValuesHoldNoKeys)
{
  const std::vector<EditCase> cases = {
    {"data name in a comment's value", kVendor, Before({"%comment := name of data file renamed; see the log"}),
     VendorValues("F-18")},
    {"isotope commented out", kVendor, Before({"; isotope name := C-11"}), VendorValues("F-18")},
    {"matrix size commented out", kNormalization, Before({";matrix size [1] := 128"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->GetNbElements(), kNbElements) << a_Name;
     }},
    {"data name in a comment's value", kNormalization, Before({"%comment:=name of data file was other.s"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->ComputeNormalizationFactor(0, 0, 0), 2.0f) << a_Name;
     }},
    {"randoms commented out as scatter", kScatter, Before({"; name of data file := other.s"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->GetFrameDuration(0), kDuration) << a_Name;
     }},
    {"format named in a value", kScatter, After({"%comment:=number format was signed integer before conversion"}), {}},
    {"data name commented out", kRandom, Before({" \t;name of data file := other.s"}), {}},
    {"matrix size commented out", kMuMap, After({"; matrix size [1] := 128"}), MuMapSize(2, "HFS")},
    {"matrix size named in a value", kMuMap, After({"%comment:=matrix size [1] was resampled"}), MuMapSize(2, "HFS")},
    {"orientation commented out", kMuMap, After({"; patient orientation := FFS"}), MuMapSize(2, "HFS")},
    {"keys commented out or in values", kGeneric, After({"; Span := 1", "%comment := Isotope Ga-68 was planned"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_File->GetSpan(), 11) << a_Name;
       EXPECT_EQ(a_Outcome.m_File->GetIsotope(), "F-18") << a_Name;
     }},
  };
  RunCases(cases);
}

// A tab typed where a blank could stand is spacing like a blank: the values
// lose it.
TEST_F(ListModeHeaderEditing, TabsAreBlanks)
{
  const std::vector<EditCase> cases = {
    {"data name after a tab", kVendor,
     Replace("name of data file := lm.l", "name of data file :=\tlm.l"), VendorValues("F-18")},
    {"isotope after a tab", kVendor, Replace(":= F-18", ":=\tF-18\t"), VendorValues("F-18")},
    {"data name after a tab", kNormalization, Replace(":= norm.s", ":=\tnorm.s"),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->ComputeNormalizationFactor(0, 0, 0), 2.0f) << a_Name;
     }},
    {"data name after a tab", kScatter, Replace(":= scat.s", ":=\tscat.s"), {}},
    {"data name between tabs", kRandom, Replace(":= rand.s", ":=\trand.s\t"), {}},
    {"orientation after a tab", kMuMap, Replace(":= HFS", ":=\tHFP"), MuMapSize(2, "HFP")},
    {"isotope after a tab", kGeneric, Replace(":= F-18", ":=\tF-18"),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_File->GetIsotope(), "F-18") << a_Name;
     }},
  };
  RunCases(cases);
}

// A line longer than 1,023 characters (here a comment before the keys, the
// second line) refuses the header with a line naming it, whatever the keys
// after it; the carriage return of a Windows line end does not count, so a
// header of Windows lines with a comment of 1,023 characters is read.
TEST_F(ListModeHeaderEditing, LinesTooLongRefuseTheHeader)
{
  const std::string longest = ";" + std::string(1022, 'c');
  for (Reader reader : {kVendor, kNormalization, kScatter, kRandom, kMuMap, kGeneric})
  {
    const std::string caller = CallerOf(reader);
    const std::string path = HeaderPath(reader);
    WriteLines(path, Before({"!INTERFILE :=", longest + "c"}).Apply(BaseLines(reader)));
    const Outcome refused = ReadHeader(reader, path);
    EXPECT_EQ(refused.m_Result, 1) << caller;
    EXPECT_EQ(refused.m_Errors, (std::vector<std::string>{"***** " + caller + " -> Line 2 of header file '" + path +
                                                          "' is longer than 1023 characters !"}))
      << caller;

    WriteLines(path, Before({"!INTERFILE :=", longest}).Apply(BaseLines(reader)), "\r\n");
    const Outcome accepted = ReadHeader(reader, path);
    EXPECT_EQ(accepted.m_Result, 0) << caller;
    EXPECT_EQ(accepted.m_Errors, std::vector<std::string>()) << caller;
  }
}

// An integer key's value is read as a real number and truncated toward
// zero, whatever its form; a value beyond its field (or no finite number)
// refuses the header with its line.
TEST_F(ListModeHeaderEditing, IntegerKeysInEveryNumberForm)
{
  const std::vector<EditCase> cases = {
    {"radial elements in exponent form", kNormalization, Replace("[1] := 4", "[1] := 0.4e1"),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->GetNbElements(), kNbElements) << a_Name;
     }},
    {"span in exponent form", kNormalization, Before({"axial compression := 1.1e1"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->GetSpan(), 11) << a_Name;
     }},
    {"voxels in exponent form", kMuMap, Replace("[1] := 2", "[1] := 0.2e1"), MuMapSize(2, "HFS")},
    {"span and events in exponent form", kGeneric,
     After({"Span := 1.1e1", "Nb events := 0.0e3", "MaxRingDiff := 60.5"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_File->GetSpan(), 11) << a_Name;
       EXPECT_EQ(a_Outcome.m_File->GetNbEvents(), 0) << a_Name;
       EXPECT_EQ(a_Outcome.m_File->GetMaxRingDiff(), 60) << a_Name;
     }},
  };
  RunCases(cases);

  struct Refused
  {
    Reader m_Reader;
    std::string m_Line;
    std::string m_Range;
  };
  const std::vector<Refused> refused = {
    {kNormalization, "axial compression := 1e40", "-2147483648 to 2147483647"},
    {kMuMap, "!matrix size [1] := inf", "-9223372036854775808 to 9223372036854775807"},
    {kGeneric, "Span := 3e9", "-2147483648 to 2147483647"},
  };
  std::vector<RefusedCase> refusedCases;
  for (const Refused& r : refused)
    refusedCases.push_back({r.m_Reader, Before({r.m_Line}),
                            "Value of line '" + r.m_Line + "' in header file '" + HeaderPath(r.m_Reader) +
                              "' is out of range (" + r.m_Range + ") !"});
  ExpectRefused(refusedCases);
}

// A data name written as a Windows path (as the e7 tools may write it) names
// the file after its last backslash.
TEST_F(ListModeHeaderEditing, WindowsDataNames)
{
  const std::vector<EditCase> cases = {
    {"stream", kVendor, Replace(":= lm.l", ":= C:\\e7\\run\\lm.l"), VendorValues("F-18")},
    {"normalisation", kNormalization, Replace(":= norm.s", ":= C:\\e7\\norm.s"), {}},
    {"scatter", kScatter, Replace(":= scat.s", ":= C:\\e7\\scat.s\r"), {}},
    {"randoms", kRandom, Replace(":= rand.s", ":= D:\\rand.s"), {}},
    {"mu-map", kMuMap, Replace(":= mu.raw", ":= C:\\e7\\mu.raw"), MuMapSize(2, "HFS")},
    {"generic list-mode data", kGeneric, Replace(":= run.tlm", ":= C:\\runs\\run.tlm"),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_File->GetDataFile(), "run.tlm") << a_Name;
     }},
  };
  RunCases(cases);
}

// A header path that names no regular file (a directory given by mistake, a
// FIFO, which must not block the run) is refused as such, as a data file
// is, instead of reading as an empty header.
TEST_F(ListModeHeaderEditing, HeaderPathThatIsNoRegularFile)
{
  MakeDir("dir.hdr");
  ASSERT_EQ(::mkfifo("fifo.hdr", 0600), 0);
  for (Reader reader : {kVendor, kNormalization, kScatter, kRandom, kMuMap, kGeneric})
  {
    const std::string caller = CallerOf(reader);
    for (const std::string path : {"dir.hdr", "fifo.hdr"})
    {
      const Outcome outcome = ReadHeader(reader, path);
      EXPECT_EQ(outcome.m_Result, 1) << caller << " " << path;
      EXPECT_EQ(outcome.m_Errors, (std::vector<std::string>{"***** " + caller + " -> Input " + kHeaderWhats[reader] +
                                                            " '" + path + "' is not a regular file !"}))
        << caller << " " << path;
    }
  }
}

// A header or a frame list saved as UTF-16 text (as Windows editors save
// "Unicode" text, with its byte-order mark) holds a zero byte in every
// character: it is refused as such instead of reading as a header without
// keys or a list without a count.
TEST_F(ListModeHeaderEditing, Utf16HeadersAndFrameListsAreRefused)
{
  for (Reader reader : {kVendor, kNormalization, kScatter, kRandom, kMuMap, kGeneric})
  {
    const std::string caller = CallerOf(reader);
    const std::string path = HeaderPath(reader);
    testsupport::WriteFile(path, testsupport::Utf16Text(sinofixtures::JoinLines(BaseLines(reader)), reader == kMuMap));
    const Outcome outcome = ReadHeader(reader, path);
    EXPECT_EQ(outcome.m_Result, 1) << caller;
    EXPECT_EQ(outcome.m_Errors, (std::vector<std::string>{"***** " + caller + " -> Input " + kHeaderWhats[reader] +
                                                          " '" + path + "' is UTF-16 text, not ASCII or UTF-8 !"}))
      << caller;
  }
  WriteFrameList("norm.txt", "1", {"base_norm.hdr"});
  testsupport::WriteFile("list.txt", testsupport::Utf16Text("1\r\nbase_norm.hdr\r\n", false));
  for (Reader reader : {kNormalization, kScatter, kRandom})
  {
    auto converter = lmfixtures::MakeConverter();
    if (reader != kNormalization)
    {
      ASSERT_EQ(converter->InitNormalization("norm.txt", 1.0f), 0);
    }
    int result = -1;
    const std::vector<std::string> errors = ErrLines([&] {
      result = reader == kNormalization ? converter->InitNormalization("list.txt", 1.0f)
               : reader == kScatter     ? converter->InitScatter("list.txt", "")
                                        : converter->InitRandom("list.txt");
    });
    EXPECT_EQ(result, 1) << kMethods[reader];
    EXPECT_EQ(errors, (std::vector<std::string>{"***** oListModeCreation::" + std::string(kMethods[reader]) +
                                                "() -> Frame list 'list.txt' is UTF-16 text, not ASCII or UTF-8 !"}))
      << kMethods[reader];
  }
}

// A UTF-8 byte-order mark at the start of a header or of a frame list is
// passed over: a comment on the first line of a header stays a comment (each
// holds a key that would change the reading or refuse the header), and the
// frame count stays the list's first token.
TEST_F(ListModeHeaderEditing, ByteOrderMarkIsPassedOver)
{
  const std::vector<EditCase> cases = {
    {"injection commented out", kVendor,
     Before({kByteOrderMark + "; relative time of tracer injection (sec) := 5"}), VendorValues("F-18")},
    {"size out of range commented out", kNormalization, Before({kByteOrderMark + ";matrix size [1] := 1e40"}), {}},
    {"other data commented out", kScatter, Before({kByteOrderMark + "; name of data file := other.s"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->GetFrameDuration(0), kDuration) << a_Name;
     }},
    {"other data commented out", kRandom, Before({kByteOrderMark + "; name of data file := other.s"}), {}},
    {"matrix size commented out", kMuMap, Before({kByteOrderMark + "; matrix size [1] := 128"}), MuMapSize(2, "HFS")},
    {"frame commented out", kGeneric, Before({kByteOrderMark + "; Frame := 3"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_File->GetFrame(), -1) << a_Name;
     }},
  };
  RunCases(cases);

  for (Reader reader : {kNormalization, kScatter, kRandom})
  {
    WriteLines(HeaderPath(reader), BaseLines(reader));
    const Outcome outcome = ReadHeader(reader, HeaderPath(reader), kByteOrderMark);
    EXPECT_EQ(outcome.m_Result, 0) << kMethods[reader];
    EXPECT_EQ(outcome.m_Errors, std::vector<std::string>()) << kMethods[reader];
  }
}

// A repeated key is taken again by its reader's rule but does not complete
// the keys: the reading goes on to the keys after it (the vendor header's
// times and data name, the last matrix size of a normalisation frame). A
// header that lacks a key is refused with its reader's count line.
TEST_F(ListModeHeaderEditing, RepeatedKeysNeitherEndTheReadingNorHideALaterKey)
{
  const std::vector<EditCase> cases = {
    {"isotope twice", kVendor, Before({"!isotope name := F-18"}), VendorValues("F-18")},
    {"isotope in an e7 comment line", kVendor, Before({"%comment isotope name checked by hand"}),
     VendorValues("F-18")},
    {"data name twice", kVendor, Before({"name of data file := lm.l"}), VendorValues("F-18")},
    {"injection of 0 first", kVendor, Before({"relative time of tracer injection (sec) := 0"}), VendorValues("F-18")},
    {"isotope twice above the data name", kVendorTwoFrames, Before({"isotope name := F-18", "isotope name := F-18"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->GetIsotope(), "F-18") << a_Name;
     }},
    {"data name twice", kNormalization, Before({"name of data file := norm.s"}),
     [](const Outcome& a_Outcome, const std::string& a_Name) {
       EXPECT_EQ(a_Outcome.m_Converter->GetNbSinograms(), kNbSinograms) << a_Name;
     }},
  };
  RunCases(cases);

  const std::string failed = "Failed to get all data in header file 'edited.hdr' !";
  ExpectRefused({
    {kVendor, Replace("image duration (sec) := 600", "isotope name := C-11"), failed},
    {kVendorTwoFrames, Replace("name of data file := lm.l", "isotope name := C-11"), failed},
    {kNormalization, Replace("matrix size [3] := 2", "name of data file := norm.s"),
     "Failed to get all data in header file 'norm.hdr' !"},
  });
}

// An empty isotope names no isotope: the vendor header's isotope line is
// there, but the isotope is INF, with the warning of a prompts header
// without isotope.
TEST_F(ListModeHeaderEditing, EmptyIsotopeNamesNone)
{
  for (Reader reader : {kVendor, kVendorTwoFrames})
  {
    for (const std::string isotope : {"isotope name :=", "isotope name := \t\r", "dose type :="})
    {
      WriteLines(HeaderPath(reader), Replace("isotope name := F-18", isotope).Apply(BaseLines(reader)));
      const Outcome outcome = ReadHeader(reader, HeaderPath(reader));
      EXPECT_EQ(outcome.m_Result, 0) << isotope;
      EXPECT_EQ(outcome.m_Errors, std::vector<std::string>({"!!!!! oListModeCreation::ProcessListMode() -> No real "
                                                            "isotope definition found, will not correct for decay "
                                                            "nor branching ratio !"}))
        << isotope;
      EXPECT_EQ(outcome.m_Converter->GetIsotope(), "INF") << isotope;
    }
  }
}

// An empty data name names no data file: a header whose only name is empty
// fails its reader's count.
TEST_F(ListModeHeaderEditing, EmptyDataNamesNameNoDataFile)
{
  ExpectRefused({
    {kVendor, Replace(":= lm.l", ":="), "Failed to get all data in header file 'edited.hdr' !"},
    {kNormalization, Replace(":= norm.s", ":= "), "Failed to get all data in header file 'norm.hdr' !"},
    {kScatter, Replace(":= scat.s", ":="), "Failed to get all data in header file 'scat.hdr' !"},
    {kRandom, Replace(":= rand.s", ":=\r"), "Failed to get all data in header file 'rand.hdr' !"},
    {kMuMap, Replace(":= mu.raw", ":= C:\\e7\\"), "Failed to get all data in header file 'edited.hdr' !"},
  });
  // A later name line then names the data.
  const std::vector<EditCase> cases = {
    {"empty name first", kScatter, Before({"name of data file :="}), {}},
    {"empty name first", kRandom, Before({"name of data file :="}), {}},
  };
  RunCases(cases);
}

// A numeric value that holds no number, or whose number is followed
// directly by a comma (a decimal comma, a list) or a colon (a clock time),
// refuses the header with its line instead of reading 0 or the number's
// first part.
TEST_F(ListModeHeaderEditing, ValuesThatHoldNoNumberOrADecimalCommaAreRefused)
{
  ExpectRefused({
    {kVendor, Replace("(sec) := 120", "(sec) := abc"),
     NotANumber(kVendor, "relative time of tracer injection (sec) := abc")},
    {kVendor, Replace("image duration (sec) := 600", "image duration (sec) :="),
     NotANumber(kVendor, "image duration (sec) :=")},
    {kVendor, Replace("(sec) := 120", "(sec) := 120,5"),
     NotANumber(kVendor, "relative time of tracer injection (sec) := 120,5")},
    {kNormalization, Replace("image duration (sec) := 0", "image duration (sec) := zero"),
     NotANumber(kNormalization, "image duration (sec) := zero")},
    {kNormalization, Replace("matrix size [1] := 4", "matrix size [1] := {4,3,2}"),
     NotANumber(kNormalization, "matrix size [1] := {4,3,2}")},
    {kNormalization, Replace("matrix size [1] := 4", "matrix size [1] := 4,3"),
     NotANumber(kNormalization, "matrix size [1] := 4,3")},
    {kScatter, Replace("image duration (sec) := 100", "image duration (sec) := "),
     NotANumber(kScatter, "image duration (sec) := ")},
    {kScatter, Replace("image duration (sec) := 100", "image duration (sec) := 100,5"),
     NotANumber(kScatter, "image duration (sec) := 100,5")},
    // A clock time would read as its first number, a word that only begins
    // like an infinity as an infinity.
    {kVendor, Replace("image duration (sec) := 600", "image duration (sec) := 10:00"),
     NotANumber(kVendor, "image duration (sec) := 10:00")},
    {kNormalization, Replace("image duration (sec) := 0", "image duration (sec) := 0:10"),
     NotANumber(kNormalization, "image duration (sec) := 0:10")},
    {kScatter, Replace("image duration (sec) := 100", "image duration (sec) := info"),
     NotANumber(kScatter, "image duration (sec) := info")},
    {kGeneric, Replace("Start time (sec) := 10", "Start time (sec) := 00:00:10"),
     NotANumber(kGeneric, "Start time (sec) := 00:00:10")},
    {kMuMap, Replace("scaling factor (mm/pixel) [1] := 2", "scaling factor (mm/pixel) [1] := 2,08626"),
     NotANumber(kMuMap, "scaling factor (mm/pixel) [1] := 2,08626")},
    {kMuMap, Replace("!matrix size [1] := 2", "!matrix size [1] := 0x2"), NotANumber(kMuMap, "!matrix size [1] := 0x2")},
    {kGeneric, Replace("ECF := 2.5", "ECF := x"), NotANumber(kGeneric, "ECF := x")},
    {kGeneric, Replace("Span := 11", "Span :="), NotANumber(kGeneric, "Span :=")},
    {kGeneric, Replace("Start time (sec) := 10", "Start time (sec) := 10,5"),
     NotANumber(kGeneric, "Start time (sec) := 10,5")},
  });
}

// A frame list path that names no regular file (a directory given by
// mistake, a FIFO, which must not block the run, a device) is refused as
// such before it is opened.
TEST_F(ListModeHeaderEditing, FrameListThatIsNoRegularFile)
{
  MakeDir("dir.txt");
  ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
  WriteFrameList("norm.txt", "1", {"base_norm.hdr"});
  for (Reader reader : {kNormalization, kScatter, kRandom})
  {
    for (const std::string path : {"dir.txt", "/dev/null", "fifo.txt"})
    {
      auto converter = lmfixtures::MakeConverter();
      if (reader != kNormalization)
      {
        ASSERT_EQ(converter->InitNormalization("norm.txt", 1.0f), 0);
      }
      int result = -1;
      const std::vector<std::string> errors = ErrLines([&] {
        result = reader == kNormalization ? converter->InitNormalization(path, 1.0f)
                 : reader == kScatter     ? converter->InitScatter(path, "")
                                          : converter->InitRandom(path);
      });
      EXPECT_EQ(result, 1) << kMethods[reader] << " " << path;
      EXPECT_EQ(errors, (std::vector<std::string>{"***** oListModeCreation::" + std::string(kMethods[reader]) +
                                                  "() -> Input file '" + path + "' is not a regular file !"}))
        << kMethods[reader] << " " << path;
    }
  }
}
