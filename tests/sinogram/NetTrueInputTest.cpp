/*
 * Checks how the net true reader takes a text header and the signed 16-bit counts it names, and
 * which inputs it refuses. Each test starts from one good header and data file written by SetUp;
 * variants are made by removing or appending header lines, then read by a fresh converter whose
 * result, error lines and fields are compared. Refusals of values, dimensions and data files run
 * through shared template helpers that reach the reader through a small table of functions. Tests
 * of the time offset go through the dispatcher instead, which adds its own error line.
 */
#include "RawInputFixtures.h"

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace sinofixtures;
using namespace rawinputs;
using testsupport::ScratchDirTest;

namespace
{
// Must stay above the constants that use it: objects at namespace scope are initialised in the
// order of their definition within a file.
const std::string kNetTrue = "***** oSinoModeCreation::InitNetTrue() -> ";
// What the shared helpers need to drive this reader. The last two functions look at different
// things, whether the count array exists and whether the data were declared loaded, since a
// refusal may come before or after the allocation.
const ReaderUnderTest kNetTrueReader = {
  kNetTrue, "net true sinogram", 2,
  [](oSinoModeCreation& a_Converter, const std::string& a_Header) { return a_Converter.InitNetTrue(a_Header); },
  [](const oSinoModeCreation& a_Converter) { return a_Converter.mp_ShortPrompts != nullptr; },
  [](const oSinoModeCreation& a_Converter) { return a_Converter.m_ShortPromptsLoaded; }};
// Expected only when the reader is called through InitInputFiles; a direct call of InitNetTrue
// gives the reader's message alone.
const std::string kDispatchNetTrue =
  "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing net-trues !";

// Counts of the data file: item i holds i - 10, except the first (-32768)
// and the last (32767). Their sum: 0 + ... + 23 - 240 = 36, less -10 and 13,
// plus -32768 and 32767: 32.
std::vector<int16_t> Counts()
{
  std::vector<int16_t> counts;
  // 24 items are 4 elements x 3 views x 2 sinograms. A value that tells its own index shows at
  // once when the dimensions are mixed up.
  for (int i = 0; i < 24; i++) counts.push_back(static_cast<int16_t>(i - 10));
  // The two limits of the 16-bit range sit at the ends, so a lost sign or a missing last item
  // would show.
  counts.front() = -32768;
  counts.back() = 32767;
  return counts;
}
// Deliberately far from prompts less delays in the headers, 1000 - 200 = 800, so a total taken
// from the header cannot pass for the sum of the data.
const int64_t kCountsSum = 32;

// The reader wants twelve counted lines, and the message gives the number it really met.
std::string CountFailure(const std::string& a_Header, int a_Found)
{
  return kNetTrue + "Failed to get all data (12) in header file '" + a_Header + "' (actually found: " +
         std::to_string(a_Found) + ") !";
}

// Removes for each prefix the first line that begins with it, and no further one. The lines are
// taken by value, so the caller's list is untouched; a prefix that matches nothing is passed over.
std::vector<std::string> Without(std::vector<std::string> a_Lines, const std::vector<std::string>& a_Prefixes)
{
  for (const std::string& prefix : a_Prefixes)
    for (size_t i = 0; i < a_Lines.size(); i++)
      if (a_Lines[i].compare(0, prefix.size(), prefix) == 0)
      {
        // Erasing shifts the later lines down, so the search must stop here or the next line would
        // be skipped.
        a_Lines.erase(a_Lines.begin() + static_cast<long>(i));
        break;
      }
  return a_Lines;
}

// Works on a copy and appends at the end. The order counts, because a later line overrides the
// value of an earlier one.
std::vector<std::string> With(std::vector<std::string> a_Lines, const std::vector<std::string>& a_More)
{
  a_Lines.insert(a_Lines.end(), a_More.begin(), a_More.end());
  return a_Lines;
}

// The e7 tools' key-value lines: eleven counted ones and the uncounted frame.
const std::vector<std::string> kKeyValueLines = {"file_name n.dat",
                                                 "x_dimension 4",
                                                 "y_dimension 3",
                                                 "span 11",
                                                 "ring_difference 60",
                                                 "prompts 1000",
                                                 "delays 200",
                                                 "trues 800",
                                                 "frame_duration 300.7",
                                                 "frame_start 10.9",
                                                 "deadtime_correction 1.0123",
                                                 "frame 3"};

int InitNetTrueInput(oSinoModeCreation& a_Converter, const std::string& a_Header, float a_OffsetSeconds = 0.0f)
{
  // The net true header is the second argument of the dispatcher; the offset is given in seconds.
  return a_Converter.InitInputFiles("", a_Header, "", "", "", "", "", "", -1, a_OffsetSeconds, false);
}
}  // namespace

class NetTrueInput : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      // The base class comes first, since the files below have relative names and belong in the
      // scratch directory.
      ScratchDirTest::SetUp();
      WriteLines("n.hdr", NetTrueHeader().Lines());
      WriteShorts("n.dat", Counts());
    }
};

TEST_F(NetTrueInput, InterfileHeaderOfTwelveKeys)
{
  auto converter = MakeConverter();
  EXPECT_TRUE(ErrLines([&] { EXPECT_EQ(converter->InitNetTrue("n.hdr"), 0); }).empty());
  EXPECT_TRUE(converter->m_ShortPromptsLoaded);
  EXPECT_EQ(converter->m_NbElements, 4);
  EXPECT_EQ(converter->m_NbViews, 3);
  EXPECT_EQ(converter->m_NbSinograms, 2);
  // Elements times views, 4 x 3, the size of one sinogram.
  EXPECT_EQ(converter->m_NbElementsViews, 12);
  EXPECT_EQ(converter->m_Span, 11);
  EXPECT_EQ(converter->m_MaxRingDiff, 60);
  EXPECT_EQ(converter->m_Isotope, "F-18");
  EXPECT_EQ(converter->m_TotalPrompts, 1000);
  EXPECT_EQ(converter->m_TotalDelays, 200);
  // The sum of the counts read from the data file, not 1000 - 200.
  EXPECT_EQ(converter->m_TotalNetTrues, kCountsSum);
  EXPECT_EQ(converter->m_Duration, 300u);
  EXPECT_EQ(converter->m_StartTime, 10u);
  EXPECT_EQ(converter->m_Frame, 0);
  EXPECT_EQ(converter->m_DeadTimeFactor, 1.0f);
  EXPECT_EQ(converter->mp_ShortPrompts[0][0][0], -32768);
  // Arrays are indexed by sinogram, view and element: item 0 x 12 + 1 x 4 + 2 = 6 holds 6 - 10 =
  // -4.
  EXPECT_EQ(converter->mp_ShortPrompts[0][1][2], -4);
  // Item 12 + 0 + 1 = 13 holds 13 - 10 = 3.
  EXPECT_EQ(converter->mp_ShortPrompts[1][0][1], 3);
  EXPECT_EQ(converter->mp_ShortPrompts[1][2][3], 32767);

  NetTrueHeader noIsotope;
  // With an empty isotope one of the twelve keys gives no count, which leaves 11.
  noIsotope.m_Isotope = "";
  WriteLines("h.hdr", noIsotope.Lines());
  auto refused = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(refused->InitNetTrue("h.hdr"), 1); }),
            (std::vector<std::string>{CountFailure("h.hdr", 11)}));
  EXPECT_FALSE(refused->m_ShortPromptsLoaded);
  // The header is judged before the array is allocated, so a refusal here leaves no memory behind.
  EXPECT_EQ(refused->mp_ShortPrompts, nullptr);
}

TEST_F(NetTrueInput, KeyValueHeaderOfTheE7Tools)
{
  // Eleven counted lines, and no number of sinograms.
  WriteLines("h.hdr", kKeyValueLines);
  auto refused = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(refused->InitNetTrue("h.hdr"), 1); }),
            (std::vector<std::string>{CountFailure("h.hdr", 11)}));
  // -1 is the value of a dimension that no line has set.
  EXPECT_EQ(refused->m_NbSinograms, -1);

  // Only a matrix size line gives the sinograms.
  WriteLines("h.hdr", With(kKeyValueLines, {"matrix size[3]:=2"}));
  // The Interfile line is the twelfth counted one, so a header may mix both styles.
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNetTrue("h.hdr"), 0);
  EXPECT_EQ(converter->m_NbElements, 4);
  EXPECT_EQ(converter->m_NbViews, 3);
  EXPECT_EQ(converter->m_NbSinograms, 2);
  EXPECT_EQ(converter->m_Span, 11);
  EXPECT_EQ(converter->m_MaxRingDiff, 60);
  EXPECT_EQ(converter->m_TotalPrompts, 1000);
  EXPECT_EQ(converter->m_TotalDelays, 200);
  // Replaces the 800 of the trues line.
  EXPECT_EQ(converter->m_TotalNetTrues, kCountsSum);
  // The frame line is stored although it does not count towards the twelve.
  EXPECT_EQ(converter->m_Frame, 3);
  // Real seconds are truncated toward zero.
  EXPECT_EQ(converter->m_Duration, 300u);
  EXPECT_EQ(converter->m_StartTime, 10u);
  // Rounded to single precision.
  EXPECT_EQ(static_cast<double>(converter->m_DeadTimeFactor), 1.0123000144958496);
  // No isotope line here, and yet the header is accepted: the dead time line makes up the number,
  // and the isotope keeps its unset name.
  EXPECT_EQ(converter->m_Isotope, "INF");
}

TEST_F(NetTrueInput, RowsAreTestedIndependentlyOnEveryLine)
{
  struct Case
  {
    std::string m_Name;
    std::vector<std::string> m_Lines;
    std::string m_Error;       // empty: accepted
    int64_t m_TotalPrompts;    // when accepted
    uint32_t m_Duration;       // when accepted
  };
  const std::vector<std::string> base = NetTrueHeader().Lines();
  const std::vector<std::string> noPrompts = Without(base, {"%total prompts"});
  // Two counted lines fewer leave ten. A line that matches two rows would bring the count back to
  // twelve, a line that matches one only to eleven, so these cases show how often a line was
  // counted.
  const std::vector<std::string> noPromptsNoDuration = Without(base, {"%total prompts", "image duration"});
  // A # makes a comment only in the first column; after a blank the line is read and its file name
  // used. In the last case the start time is given again after the long line, so the twelve keys
  // would be complete and the length of 1,110 characters is the sole reason for the refusal.
  const std::vector<Case> cases = {
    // With a blank before ":=" the e7 row "prompts " matches too; its value
    // then begins with ":=", which is no number: the header is refused
    // rather than read with 0 prompts.
    {"total prompts with a blank before :=", With(noPrompts, {"%total prompts := 5"}),
     kNetTrue + "Value of line '%total prompts := 5' in header file 'h.hdr' is not a number !", 0, 0},
    {"total prompts without a blank", With(noPrompts, {"%total prompts:=5"}), "", 5, 300},
    {"the blank line, without a duration", With(noPromptsNoDuration, {"%total prompts := 5"}),
     kNetTrue + "Value of line '%total prompts := 5' in header file 'h.hdr' is not a number !", 0, 0},
    {"the line without the blank counts once", With(noPromptsNoDuration, {"%total prompts:=5"}),
     CountFailure("h.hdr", 11), 0, 0},
    {"total net trues with a blank",
     With(Without(base, {"%total net trues", "image duration"}), {"%total net trues := 7"}),
     kNetTrue + "Value of line '%total net trues := 7' in header file 'h.hdr' is not a number !", 0, 0},
    {"an integer duration with a fraction", With(Without(base, {"image duration"}), {"image duration (sec):=300.5"}),
     "", 1000, 300},
    {"a later line replaces an earlier value", With(base, {"%total prompts:=1500"}), "", 1500, 300},
    {"a # line is not read", With(base, {"#!name of data file:=absent.dat"}), "", 1000, 300},
    {"a # after a blank is", With(base, {" #!name of data file:=absent.dat"}),
     kNetTrue + "Input net true sinogram 'absent.dat' is missing or corrupted !", 0, 0},
    {"a header line over 1,023 characters refuses the header",
     With(Without(base, {"image relative start time"}), {"!comment:=" + std::string(1100, 'x'), "image start time:=1"}),
     kNetTrue + "Line 13 of header file 'h.hdr' is longer than 1023 characters !", 0, 0},
  };
  for (const Case& c : cases)
  {
    WriteLines("h.hdr", c.m_Lines);
    auto converter = MakeConverter();
    // Neither 0 nor 1, so a result that was never assigned cannot pass for either outcome.
    int result = -1;
    const std::vector<std::string> errors = ErrLines([&] { result = converter->InitNetTrue("h.hdr"); });
    if (!c.m_Error.empty())
    {
      EXPECT_EQ(result, 1) << c.m_Name;
      EXPECT_EQ(errors, (std::vector<std::string>{c.m_Error})) << c.m_Name;
      EXPECT_FALSE(converter->m_ShortPromptsLoaded) << c.m_Name;
      // The fields below are defined for accepted headers only.
      continue;
    }
    EXPECT_EQ(result, 0) << c.m_Name;
    EXPECT_TRUE(errors.empty()) << c.m_Name;
    EXPECT_EQ(converter->m_TotalPrompts, c.m_TotalPrompts) << c.m_Name;
    EXPECT_EQ(converter->m_Duration, c.m_Duration) << c.m_Name;
    // The data sum replaces every header total.
    EXPECT_EQ(converter->m_TotalNetTrues, kCountsSum) << c.m_Name;
  }
}

// Numbers that do not fit their field, negative times and a negative ring
// difference are refused with the line that holds them instead of wrapping
// (a start of -5 s would have become 4294967291 s); the reading ends at the
// first such line.
TEST_F(NetTrueInput, ValuesOutOfTheirRangeAreRefused)
{
  // Each entry holds the lines to add, the line the message must name, and the allowed range.
  // 4294967300 is 2^32 + 4 and would wrap to 4, a perfectly valid number of elements, so nothing
  // later would notice it. A trailing carriage return is not part of the quoted line.
  ExpectValuesOutOfRangeRefused<NetTrueHeader>(
    kNetTrueReader,
    {
      {{"x_dimension 4294967300"}, "x_dimension 4294967300", kInt32Range},
      {{"span -2147483649"}, "span -2147483649", kInt32Range},
      {{"%maximum ring difference:=-1"}, "%maximum ring difference:=-1", kRingDifferenceRange},
      {{"frame 4294967296"}, "frame 4294967296", kInt32Range},
      {{"%total prompts:=99999999999999999999"}, "%total prompts:=99999999999999999999", kInt64Range},
      {{"delays -99999999999999999999"}, "delays -99999999999999999999", kInt64Range},
      {{"image duration (sec):=-600\r"}, "image duration (sec):=-600", kSecondsRange},
      {{"image start time (sec):=4294967296"}, "image start time (sec):=4294967296", kSecondsRange},
      {{"frame_start -5.5"}, "frame_start -5.5", kSecondsRange},
      {{"frame_duration 4294967296.5"}, "frame_duration 4294967296.5", kSecondsRange},
      {{"frame_duration inf"}, "frame_duration inf", kSecondsRange},
      // The first such line is the one named.
      {{"frame_start -1", "x_dimension 4294967300"}, "frame_start -1", kSecondsRange},
    });
  // The limits themselves are accepted: a start written -0.5 s truncates to
  // 0 s, the largest duration, the smallest total.
  WriteLines("h.hdr", With(NetTrueHeader().Lines(), {"frame_start -0.5", "frame_duration 4294967295.9",
                                                     "%total randoms:=-9223372036854775808"}));
  // The three added lines stand last and so override the values already in the header.
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNetTrue("h.hdr"), 0);
  EXPECT_EQ(converter->m_StartTime, 0u);
  // The fraction is cut before the range is checked: 4294967295.9 becomes 4294967295, the largest
  // 32-bit value, while 4294967296.5 above is refused.
  EXPECT_EQ(converter->m_Duration, 4294967295u);
  EXPECT_EQ(converter->m_TotalDelays, std::numeric_limits<int64_t>::min());
}

TEST_F(NetTrueInput, DimensionsOutsideTheTableAreRefused)
{
  // An entry holds elements, views, sinograms, span and the message. The numbers lie just outside
  // the limits, such as 345 against 344 and 838 against 837, and the limits themselves are
  // allowed.
  ExpectDimensionsRefused<NetTrueHeader>(
    kNetTrueReader,
    {
      // The counts are read as they stand: no span-1 compression.
      {4, 3, 2, 1, "Unsupported axial compression (1) in header file 'dims.hdr' (11 expected) !"},
      {345, 3, 2, 11,
       "Number of radial elements (345) in header file 'dims.hdr' is out of the supported range (1 to 344) !"},
      {4, 0, 2, 11, "Number of views (0) in header file 'dims.hdr' is out of the supported range (1 to 252) !"},
      {4, 3, 838, 11, "Number of sinograms (838) in header file 'dims.hdr' is out of the supported range (1 to 837) !"},
      {4, 3, -2, 11, "Number of sinograms (-2) in header file 'dims.hdr' is out of the supported range (1 to 837) !"},
    });

  // A repeated line makes up the count of the missing number of sinograms,
  // which keeps its unset value.
  WriteLines("h.hdr", With(Without(NetTrueHeader().Lines(), {"matrix size[3]"}), {"matrix size[2]:=3"}));
  auto converter = MakeConverter();
  // The count alone cannot find the missing key, because it adds up lines and not different keys:
  // 12 - 1 + 1 is again twelve. The range check stops the -1 before it is used as an array size.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitNetTrue("h.hdr"), 1); }),
            (std::vector<std::string>{kNetTrue + "Number of sinograms (-1) in header file 'h.hdr' is out of the "
                                                 "supported range (1 to 837) !"}));
  EXPECT_EQ(converter->mp_ShortPrompts, nullptr);

  // The same with the maximum ring difference, which would reach the output
  // header as -1.
  WriteLines("r.hdr", With(Without(NetTrueHeader().Lines(), {"%maximum ring difference"}), {"%axial compression:=11"}));
  auto withoutRingDifference = MakeConverter();
  // Again twelve lines with one key missing, this time with the axial compression given twice; the
  // ring difference therefore has its own check and message.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(withoutRingDifference->InitNetTrue("r.hdr"), 1); }),
            (std::vector<std::string>{kNetTrue + "No maximum ring difference in header file 'r.hdr' !"}));
  EXPECT_EQ(withoutRingDifference->mp_ShortPrompts, nullptr);
}

TEST_F(NetTrueInput, DataFilesAreCheckedBeforeAllocating)
{
  ExpectBadDataFilesRefused<NetTrueHeader>(kNetTrueReader);
  auto missing = MakeConverter();
  // The message says header, which tells this case from a missing data file.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(missing->InitNetTrue("none.hdr"), 1); }),
            (std::vector<std::string>{kNetTrue + "Input net true sinogram header 'none.hdr' is missing or corrupted !"}));
}

TEST_F(NetTrueInput, StartShiftedByTheTimeOffset)
{
  // 10 s + 2,500 ms: the whole seconds of the offset.
  auto converter = MakeConverter();
  // 2.5 s is 2,500 ms and counts as 2 s, so the start becomes 10 + 2 = 12 s.
  ASSERT_EQ(InitNetTrueInput(*converter, "n.hdr", 2.5f), 0);
  EXPECT_EQ(converter->m_StartTime, 12u);
  // Derived from the shifted whole seconds, so it is 12,000 and not 12,500; the end adds the 300 s
  // of the duration.
  EXPECT_EQ(converter->m_StartTimeMs, 12000);
  EXPECT_EQ(converter->m_EndTimeMs, 312000);

  // -10,900 ms is -10 s: a start of 0 s.
  auto zero = MakeConverter();
  // Cutting toward zero matters here: rounding down would give -11 s and a refused start of -1 s.
  ASSERT_EQ(InitNetTrueInput(*zero, "n.hdr", -10.9f), 0);
  EXPECT_EQ(zero->m_StartTime, 0u);
  EXPECT_EQ(zero->m_StartTimeMs, 0);
  EXPECT_EQ(zero->m_EndTimeMs, 300000);

  // -12 s would wrap the unsigned start to 4294967294 s.
  auto refused = MakeConverter();
  // -12,500 ms is -12 s, and 10 - 12 is below zero. The reader's message comes first, then the
  // dispatcher's.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(InitNetTrueInput(*refused, "n.hdr", -12.5f), 1); }),
            (std::vector<std::string>{
              kNetTrue + "Time offset of -12500 ms would make the acquisition start (10 s) negative !",
              kDispatchNetTrue}));
  EXPECT_FALSE(refused->m_ShortPromptsLoaded);
  // The check runs before the start is changed, so the value read from the header is still there.
  EXPECT_EQ(refused->m_StartTime, 10u);
}

TEST_F(NetTrueInput, MessagesOfTheReader)
{
  auto converter = MakeConverter(2);
  // The dimensions and totals are printed after the data file has been read, which is why the net
  // trues are already the sum of 32.
  EXPECT_EQ(OutLines([&] { EXPECT_EQ(converter->InitNetTrue("n.hdr"), 0); }),
            (std::vector<std::string>{
              "oSinoModeCreation::InitNetTrue() -> Initialize net true sinogram from file 'n.hdr'",
              "  --> Reading header file 'n.hdr' ...",
              "  --> Reading data file 'n.dat' ...",
              "  --> Radial elements: 4 | Views: 3 | Sinograms: 2 | Span: 11 | Maximum ring difference: 60",
              "  --> Number of prompts: 1000 | Delays: 200 | Net trues: 32",
              "  --> Frame: 0 | Start acquisition: 10 s | Duration: 300 s"}));

  // Built directly and without a call of InitConversionTable. The header itself is good, so the
  // missing table is the one thing that can be refused.
  oSinoModeCreation noTable("mmr", 1, true, 7, 0, 1.0);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(noTable.InitNetTrue("n.hdr"), 1); }),
            (std::vector<std::string>{kNetTrue + "Cannot initialize net trues before the conversion table !"}));
}
