/*
 * Small header and data files are written to a scratch directory, read through InitFloat() or
 * InitInputFiles(), and compared with exact values, error lines and state. FloatHeader supplies a
 * valid header of six keys, and each test bends it by adding, dropping or replacing lines.
 * Accepted headers must fill the dimensions and mp_FloatData; the refused ones are checked for
 * their exact message and mostly for a null array and an unset m_FloatPrecorrected. Refusal checks
 * taken from the shared fixtures reach this reader through kFloatReader. The FloatInput fixture
 * writes f.hdr and f.dat before each test, and several tests overwrite them or point another
 * header at f.dat.
 */
#include "RawInputFixtures.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace sinofixtures;
using namespace rawinputs;
using testsupport::ScratchDirTest;

namespace
{
const std::string kFloat = "***** oSinoModeCreation::InitFloat() -> ";
// Adapts this reader to the shared refusal checks: they get the error prefix, the name used in
// messages, and three lambdas that run the reader, tell whether the array exists and tell whether
// the flag is set.
const ReaderUnderTest kFloatReader = {
  kFloat, "float sinogram", 4,
  [](oSinoModeCreation& a_Converter, const std::string& a_Header) { return a_Converter.InitFloat(a_Header); },
  [](const oSinoModeCreation& a_Converter) { return a_Converter.mp_FloatData != nullptr; },
  [](const oSinoModeCreation& a_Converter) { return a_Converter.m_FloatPrecorrected; }};
// InitInputFiles() prints this after the reader's own error line, so a failed dispatch is expected
// as two lines in that order. The text is compared letter for letter.
const std::string kDispatchFloat =
  "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing float sinogram !";

// Values of the data file: item i holds 0.25 i - 1.
std::vector<float> FloatValues(size_t a_NbValues)
{
  // Steps of a quarter are exact in binary floating point, so tests can compare with == and no
  // tolerance. Item 0 gives -1, item 9 gives 1.25 and item 23 gives 4.75.
  std::vector<float> values;
  for (size_t i = 0; i < a_NbValues; i++) values.push_back(0.25f * static_cast<float>(i) - 1.0f);
  return values;
}

// The maximum ring difference read from the six keys followed by a_Added,
// which must be accepted (-2 when refused).
int32_t AcceptedMaxRingDiff(const std::vector<std::string>& a_Added)
{
  // The added lines come after the six valid ones, so a key given again is met later than its
  // first value. The header names f.dat, which the fixture must have written already.
  std::vector<std::string> lines = FloatHeader().Lines();
  lines.insert(lines.end(), a_Added.begin(), a_Added.end());
  WriteLines("h.hdr", lines);
  auto converter = MakeConverter();
  const int result = converter->InitFloat("h.hdr");
  EXPECT_EQ(result, 0);
  // -2 cannot be mistaken for -1, the value of a ring difference that was never set. EXPECT is
  // used above because a fatal ASSERT cannot stand in a function that returns a value.
  return (result == 0) ? converter->m_MaxRingDiff : -2;
}

// InitInputFiles with the float header as main input and nothing else.
int InitFloatInput(oSinoModeCreation& a_Converter, const std::string& a_Header, float a_OffsetSeconds = 0.0f,
                   bool a_Option = false)
{
  // Only the header, the offset and the last option vary between tests. The -1 is the attenuation
  // type that goes with no attenuation input.
  return a_Converter.InitInputFiles(a_Header, "", "", "", "", "", "", "", -1, a_OffsetSeconds, a_Option);
}
}  // namespace

// Gives every test a valid pair of files: f.hdr announces 4 elements, 3 views and 2 sinograms, so
// f.dat needs 4 x 3 x 2 = 24 values. A test that changes one side must keep this product in step,
// or expect a refusal.
class FloatInput : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      ScratchDirTest::SetUp();
      WriteLines("f.hdr", FloatHeader().Lines());
      WriteFloats("f.dat", FloatValues(24));
    }
};

TEST_F(FloatInput, InterfileHeaderAndDataAreReadAsTheyStand)
{
  // The data file lies beside a header given with a relative directory.
  std::filesystem::create_directory("sub");
  WriteLines("sub/f.hdr", FloatHeader().Lines());
  WriteFloats("sub/f.dat", FloatValues(24));
  auto converter = MakeConverter();
  // Checks two things at once: the return code inside the lambda, and that a successful read
  // prints nothing on the error stream.
  EXPECT_TRUE(ErrLines([&] { EXPECT_EQ(converter->InitFloat("sub/f.hdr"), 0); }).empty());
  EXPECT_TRUE(converter->m_FloatPrecorrected);
  EXPECT_EQ(converter->m_NbElements, 4);
  EXPECT_EQ(converter->m_NbViews, 3);
  EXPECT_EQ(converter->m_NbSinograms, 2);
  EXPECT_EQ(converter->m_NbElementsViews, 12);
  EXPECT_EQ(converter->m_Span, 11);
  EXPECT_EQ(converter->m_MaxRingDiff, 60);
  // The three totals stay 0 because the input holds precorrected floats and not counts; nothing is
  // summed while reading.
  EXPECT_EQ(converter->m_TotalPrompts, 0);
  EXPECT_EQ(converter->m_TotalDelays, 0);
  EXPECT_EQ(converter->m_TotalNetTrues, 0);
  EXPECT_EQ(converter->m_Isotope, "INF");
  // Item (s x 3 + v) x 4 + e holds 0.25 item - 1.
  EXPECT_EQ(converter->mp_FloatData[0][0][0], -1.0f);
  // The indices run sinogram, view, element: (0 x 3 + 2) x 4 + 1 = item 9, and 0.25 x 9 - 1 =
  // 1.25. The two lines below are items 15 and 23, the latter being the last of the file.
  EXPECT_EQ(converter->mp_FloatData[0][2][1], 1.25f);
  EXPECT_EQ(converter->mp_FloatData[1][0][3], 2.75f);
  EXPECT_EQ(converter->mp_FloatData[1][2][3], 4.75f);
}

// A header is accepted on six key matches, in Interfile form, key-value form or a mix of both.
// Each row changes which lines count as a match, and the outcome shows whether the reader counted
// them.
TEST_F(FloatInput, HeaderKeysAndTheirCount)
{
  struct Case
  {
    std::string m_Name;
    std::vector<std::string> m_Lines;
    int m_NbElements;    // of the data file written, and read when accepted
    std::string m_Error;  // empty: accepted
  };
  // The tests edit this list by position: slot 1 is the data name, slot 2 the radial elements,
  // slot 4 the sinograms and the last slot the maximum ring difference. Reordering the fixture's
  // lines would change what these edits test.
  const std::vector<std::string> interfile = FloatHeader().Lines();
  // The key-value form here gives no number of sinograms, so it reaches five matches only. A
  // matrix size[3] line supplies the sixth in a later row.
  const std::vector<std::string> keyValue = {"file_name f.dat", "x_dimension 4", "y_dimension 3", "span 11",
                                             "ring_difference 60"};
  // The first list is taken by value, so the base lists stay unchanged for the other rows.
  auto with = [](std::vector<std::string> a_Lines, const std::vector<std::string>& a_More) {
    a_Lines.insert(a_Lines.end(), a_More.begin(), a_More.end());
    return a_Lines;
  };
  std::vector<std::string> fiveInterfile = interfile;
  fiveInterfile.pop_back();  // the maximum ring difference
  std::vector<std::string> tenElements = interfile;
  // 10 differs from the usual 4, so the m_NbElements check proves that the spelling with blanks
  // was really parsed.
  tenElements[2] = "matrix size [1] := 10";
  // Every line counts, also one that repeats a key: the number of sinograms
  // then stays unset.
  std::vector<std::string> repeated = fiveInterfile;
  // Replaces the sinogram line, leaving four distinct keys, and the next line adds the ring
  // difference once more: 4 + 2 = 6 matches. The count is met, so it is the range check that
  // refuses the -1 sinograms.
  repeated[4] = "%maximum ring difference:=60";
  repeated.push_back("%maximum ring difference:=60");

  const std::vector<Case> cases = {
    {"six Interfile matches", interfile, 4, ""},
    {"five key-value matches", keyValue, 4,
     "Failed to get all data (6) in header file 'h.hdr' (actually found: 5) !"},
    {"key-value lines and the sinograms from a matrix size line", with(keyValue, {"matrix size[3]:=2"}), 4, ""},
    {"a matrix size line with blanks", tenElements, 10, ""},
    {"a matrix size line behind a # is not read", with(interfile, {"#matrix size[1]:=10"}), 4, ""},
    {"a key line behind a # is not counted", with(fiveInterfile, {"#%maximum ring difference:=60"}), 4,
     "Failed to get all data (6) in header file 'h.hdr' (actually found: 5) !"},
    {"span after the first = is no key", with(interfile, {"%comment:=span 3"}), 4, ""},
    {"a repeated key leaves the sinograms unset", repeated, 4,
     "Number of sinograms (-1) in header file 'h.hdr' is out of the supported range (1 to 837) !"},
  };
  for (const Case& c : cases)
  {
    WriteLines("h.hdr", c.m_Lines);
    // The data file follows the row's element count, 24 values for 4 elements and 60 for 10, so
    // that an accepted header never fails for lack of data.
    WriteFloats("f.dat", FloatValues(static_cast<size_t>(c.m_NbElements) * 3 * 2));
    auto converter = MakeConverter();
    // Starts at a value that is neither success (0) nor refusal (1), so both branches below fail
    // if the reader never sets it.
    int result = -1;
    const std::vector<std::string> errors = ErrLines([&] { result = converter->InitFloat("h.hdr"); });
    if (c.m_Error.empty())
    {
      EXPECT_EQ(result, 0) << c.m_Name;
      EXPECT_TRUE(errors.empty()) << c.m_Name;
      // This also covers the rows with a commented-out line: had '#matrix size[1]:=10' been read,
      // the count would be 10 and not 4.
      EXPECT_EQ(converter->m_NbElements, c.m_NbElements) << c.m_Name;
      EXPECT_EQ(converter->m_NbSinograms, 2) << c.m_Name;
      EXPECT_EQ(converter->m_Span, 11) << c.m_Name;
      EXPECT_EQ(converter->m_MaxRingDiff, 60) << c.m_Name;
      continue;
    }
    EXPECT_EQ(result, 1) << c.m_Name;
    // The whole list is compared, so a refusal must print exactly one line: the reader stops at
    // its first problem.
    EXPECT_EQ(errors, (std::vector<std::string>{kFloat + c.m_Error})) << c.m_Name;
    EXPECT_FALSE(converter->m_FloatPrecorrected) << c.m_Name;
    EXPECT_EQ(converter->mp_FloatData, nullptr) << c.m_Name;
  }
}

// A repeated line makes up the count of six, but each key must still be
// given: without a ring difference the output header would carry -1, and
// without a data name there is nothing to read.
TEST_F(FloatInput, RepeatedKeyDoesNotStandInForAMissingOne)
{
  const std::vector<std::string> interfile = FloatHeader().Lines();
  std::vector<std::string> noRingDifference(interfile.begin(), interfile.end() - 1);
  // Five distinct keys and one repeat still make six lines, but the message must report 5 found,
  // since the repeat adds no new key.
  noRingDifference.push_back("matrix size[1]:=4");
  std::vector<std::string> noDataName = interfile;
  // Slot 1 held the data file name. Overwriting it with a second axial compression keeps six lines
  // while removing the name.
  noDataName[1] = "%axial compression:=11";
  for (const std::vector<std::string>& lines : {noRingDifference, noDataName})
  {
    WriteLines("h.hdr", lines);
    auto converter = MakeConverter();
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitFloat("h.hdr"), 1); }),
              (std::vector<std::string>{kFloat +
                                        "Failed to get all data (6) in header file 'h.hdr' (actually found: 5) !"}));
    EXPECT_EQ(converter->mp_FloatData, nullptr);
    EXPECT_FALSE(converter->m_FloatPrecorrected);
  }
  // A repeat beside all six keys is accepted: the last value wins.
  EXPECT_EQ(AcceptedMaxRingDiff({"%maximum ring difference:=59"}), 59);
}

// Numbers that do not fit their field, and a negative ring difference, are
// refused with the line that holds them; the reading ends at the first one.
TEST_F(FloatInput, ValuesOutOfTheirRangeAreRefused)
{
  // Each row holds the lines put in the header, the line the message must quote and the range it
  // must state. Several values would look valid if cut to 32 bits: 4294967300 - 2^32 = 4 and
  // 4294967307 - 2^32 = 11, just what a good header holds. The row ending in \r shows that the
  // carriage return is left out of the quoted line.
  ExpectValuesOutOfRangeRefused<FloatHeader>(
    kFloatReader,
    {
      {{"matrix size[1]:=4294967300"}, "matrix size[1]:=4294967300", kInt32Range},
      {{"matrix size [2] := -2147483649"}, "matrix size [2] := -2147483649", kInt32Range},
      {{"x_dimension 4294967300"}, "x_dimension 4294967300", kInt32Range},
      {{"%axial compression:=4294967307\r"}, "%axial compression:=4294967307", kInt32Range},
      {{"span 99999999999999999999"}, "span 99999999999999999999", kInt32Range},
      {{"%maximum ring difference:=-1"}, "%maximum ring difference:=-1", kRingDifferenceRange},
      {{"ring_difference -60"}, "ring_difference -60", kRingDifferenceRange},
      // The first such line is the one named.
      {{"y_dimension 3000000000", "matrix size[3]:=-3000000000"}, "y_dimension 3000000000", kInt32Range},
    });
  // A ring difference of 0 is accepted.
  EXPECT_EQ(AcceptedMaxRingDiff({"ring_difference 0"}), 0);
}

TEST_F(FloatInput, DimensionsOutsideTheTableAreRefused)
{
  // The columns are radial elements, views, sinograms, span and the expected message. Each
  // dimension is tried just above its upper limit (345, 253, 838) and at zero or below.
  ExpectDimensionsRefused<FloatHeader>(
    kFloatReader,
    {
      // No compression is made: span-1 data cannot be converted as they stand.
      {4, 3, 2, 1, "Unsupported axial compression (1) in header file 'dims.hdr' (11 expected) !"},
      {4, 3, 2, 0, "Unsupported axial compression (0) in header file 'dims.hdr' (11 expected) !"},
      {345, 3, 2, 11,
       "Number of radial elements (345) in header file 'dims.hdr' is out of the supported range (1 to 344) !"},
      {0, 3, 2, 11, "Number of radial elements (0) in header file 'dims.hdr' is out of the supported range (1 to 344) !"},
      {4, 253, 2, 11, "Number of views (253) in header file 'dims.hdr' is out of the supported range (1 to 252) !"},
      {4, -3, 2, 11, "Number of views (-3) in header file 'dims.hdr' is out of the supported range (1 to 252) !"},
      {4, 3, 838, 11, "Number of sinograms (838) in header file 'dims.hdr' is out of the supported range (1 to 837) !"},
      {4, 3, 0, 11, "Number of sinograms (0) in header file 'dims.hdr' is out of the supported range (1 to 837) !"},
    });
  // Beyond 32 bits: refused as a number its field cannot hold, not taken
  // modulo 2^32 (which would give 1).
  std::vector<std::string> huge = FloatHeader().Lines();
  huge[4] = "matrix size[3]:=4294967297";
  WriteLines("f.hdr", huge);
  auto converter = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitFloat("f.hdr"), 1); }),
            (std::vector<std::string>{kFloat + "Value of line 'matrix size[3]:=4294967297' in header file 'f.hdr' is "
                                               "out of range (-2147483648 to 2147483647) !"}));
  EXPECT_EQ(converter->mp_FloatData, nullptr);

  // The mMR's own format passes the checks (the data file is then missing).
  FloatHeader full;
  full.m_NbElements = 344;
  full.m_NbViews = 252;
  full.m_NbSinograms = 837;
  // Naming an absent file avoids writing 344 x 252 x 837 = 72557856 floats, about 290 MB. Reaching
  // the message about the data file proves that every header check before it passed.
  full.m_DataName = "absent.dat";
  WriteLines("f.hdr", full.Lines());
  auto fullConverter = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(fullConverter->InitFloat("f.hdr"), 1); }),
            (std::vector<std::string>{kFloat + "Input float sinogram 'absent.dat' is missing or corrupted !"}));
}

TEST_F(FloatInput, DataFilesAreCheckedBeforeAllocating)
{
  ExpectBadDataFilesRefused<FloatHeader>(kFloatReader);
  // Values after the last expected one are not read.
  WriteFloats("f.dat", FloatValues(25));
  auto converter = MakeConverter();
  EXPECT_EQ(converter->InitFloat("f.hdr"), 0);
}

TEST_F(FloatInput, TimesOfOneSecondShiftedByTheOffset)
{
  // Expected times for one offset: the start in whole seconds, then start and end in milliseconds.
  // The end is always 1000 ms after the start, because float data carry a duration of 1 s.
  struct Case
  {
    float m_OffsetSeconds;
    uint32_t m_Start;
    int32_t m_StartMs;
    int32_t m_EndMs;
  };
  // Whole seconds of the offset, truncated toward zero.
  const std::vector<Case> cases = {{0.0f, 0, 0, 1000}, {2.5f, 2, 2000, 3000}, {-0.5f, 0, 0, 1000}};
  for (const Case& c : cases)
  {
    auto converter = MakeConverter();
    // The dispatch is used here, not InitFloat() alone, because the offset is an argument of
    // InitInputFiles().
    ASSERT_EQ(InitFloatInput(*converter, "f.hdr", c.m_OffsetSeconds), 0) << c.m_OffsetSeconds;
    EXPECT_EQ(converter->m_StartTime, c.m_Start) << c.m_OffsetSeconds;
    EXPECT_EQ(converter->m_Duration, 1u) << c.m_OffsetSeconds;
    EXPECT_EQ(converter->m_StartTimeMs, c.m_StartMs) << c.m_OffsetSeconds;
    EXPECT_EQ(converter->m_EndTimeMs, c.m_EndMs) << c.m_OffsetSeconds;
  }
  // A start of -1 s would wrap to 4294967295 s.
  auto converter = MakeConverter();
  // -1.5 s truncates to -1 s, which would put the start before 0, whereas -0.5 s above truncates
  // to 0 and is accepted. The message gives the full offset of -1500 ms, not the truncated one.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(InitFloatInput(*converter, "f.hdr", -1.5f), 1); }),
            (std::vector<std::string>{kFloat + "Time offset of -1500 ms would make the acquisition start (0 s) negative !",
                                      kDispatchFloat}));
  EXPECT_FALSE(converter->m_FloatPrecorrected);
}

TEST_F(FloatInput, TheFloatInputOptionLeavesNoDataToRead)
{
  auto converter = MakeConverter();
  // The header says 11, yet with the option the reader sees a span of 3. The 0 sinograms would be
  // out of range too, but the span is checked first, so only that line appears.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(InitFloatInput(*converter, "f.hdr", 0.0f, true), 1); }),
            (std::vector<std::string>{kFloat + "Unsupported axial compression (3) in header file 'f.hdr' (11 expected) !",
                                      kDispatchFloat}));
  EXPECT_EQ(converter->m_Span, 3);
  EXPECT_EQ(converter->m_MaxRingDiff, 1);
  EXPECT_EQ(converter->m_NbSinograms, 0);
  EXPECT_EQ(converter->mp_FloatData, nullptr);
  // Stays false because a failing reader ends InitInputFiles() before it marks the input as
  // complete.
  EXPECT_FALSE(converter->m_InputInitialized);
}

TEST_F(FloatInput, MessagesOfTheReader)
{
  auto converter = MakeConverter(2);
  // The list fixes the order of work as well as the wording: header, then data, then the summary
  // lines, which can only be printed once the values are known.
  EXPECT_EQ(OutLines([&] { EXPECT_EQ(converter->InitFloat("f.hdr"), 0); }),
            (std::vector<std::string>{
              "oSinoModeCreation::InitFloat() -> Initialize float sinogram from file 'f.hdr'",
              "  --> Reading header file 'f.hdr' ...",
              "  --> Reading data file 'f.dat' ...",
              "  --> Radial elements: 4 | Views: 3 | Sinograms: 2 | Span: 11 | Maximum ring difference: 60",
              "  --> Number of prompts: 0 | Delays: 0 | Net trues: 0",
              "  --> Start acquisition: 0 s | Duration: 1 s"}));

  auto missing = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(missing->InitFloat("none.hdr"), 1); }),
            (std::vector<std::string>{kFloat + "Input float sinogram header 'none.hdr' is missing or corrupted !"}));
  // Built straight from the constructor, with no call to InitConversionTable(). f.hdr and f.dat
  // are valid, so the absent table is the only reason to refuse, which shows that InitFloat()
  // depends on that earlier call.
  oSinoModeCreation noTable("mmr", 1, true, 7, 0, 1.0);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(noTable.InitFloat("f.hdr"), 1); }),
            (std::vector<std::string>{kFloat + "Cannot initialize float sinogram before the conversion table !"}));
}
