// Vendor list-mode input of the sinogram converter: words read one by one,
// the histogram of the prompts at their bin addresses, the header keys and
// their failures, and a tiny stream converted end to end into records.
#include "SinoTestFixtures.h"

#include "oOutputManager.h"
#include "oWordBlockFile.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace sinofixtures;
using testsupport::AppendUint32;
using testsupport::ReadFile;
using testsupport::ScratchDirTest;
using testsupport::WriteFile;

namespace
{
// The histogram: 559 sinograms x 252 views x 344 radial elements.
const int64_t kSinogramBins = 252 * 344;
// 559 x 86,688 is 48,458,592 bins. That is well below the 268,435,456 values a 28-bit address can
// hold, so a word can carry a well-formed address that lies outside the histogram.
const int64_t kHistogramBins = 559 * kSinogramBins;
// Bit 31 clear marks an event and bit 30 set makes it a prompt; with both clear the word is a
// delay. The bin address is or-ed into the low 28 bits.
const uint32_t kPrompt = 0x40000000u;
// Bit 31 is set in all of them, while bit 30 varies. A reader that looked at bit 30 first would
// take 0xC0000002 or 0xFFFFFFFF for a prompt.
const uint32_t kTags[] = {0x80000000u, 0x9FFFFFFFu, 0xA0000001u, 0xC0000002u, 0xE0000003u, 0xF0000004u, 0xFFFFFFFFu};

// Returns raw bytes in a string, so that a test can append one to three loose bytes and get a
// stream whose last word is cut.
std::string Words(const std::vector<uint32_t>& a_Words)
{
  std::string bytes;
  for (uint32_t word : a_Words) AppendUint32(bytes, word);
  return bytes;
}

// The four counted keys (data name, isotope, duration, start) and a_Extra.
std::vector<std::string> HeaderLines(const std::string& a_DataName, const std::vector<std::string>& a_Extra = {})
{
  // The order matters: LinesThatGiveNoValue replaces the isotope line by its index 2.
  std::vector<std::string> lines = {"!INTERFILE:=", "!name of data file:=" + a_DataName, "isotope name:=F-18",
                                    "image duration (sec):=600", "relative time of tracer injection (sec):=10"};
  // The extra lines come last, so a key given again here is met after its first occurrence.
  lines.insert(lines.end(), a_Extra.begin(), a_Extra.end());
  return lines;
}

int InitListModeInput(oSinoModeCreation& a_Converter, const std::string& a_Header, float a_Offset = 0.0f)
{
  // The list-mode header goes in the fourth argument and the other inputs stay empty. The result
  // is 0 on success and 1 on failure.
  return a_Converter.InitInputFiles("", "", "", a_Header, "", "", "", "", -1, a_Offset, false);
}

// Sum of the whole histogram, and the number of non-zero bins.
void Census(const oSinoModeCreation& a_Converter, double* ap_Sum, int64_t* ap_NonZero)
{
  // Walks the three-level array as one flat block, which needs the bins of all views and sinograms
  // to lie one after the other in memory, in the order of the addresses.
  const float* counts = a_Converter.mp_FloatPrompts[0][0];
  *ap_Sum = 0.0;
  *ap_NonZero = 0;
  // Visiting every bin catches a count that landed at a wrong address, which checks of a few
  // chosen bins would miss.
  for (int64_t i = 0; i < kHistogramBins; ++i)
  {
    *ap_Sum += counts[i];
    if (counts[i] != 0.0f) ++*ap_NonZero;
  }
}
}  // namespace

class ListModeInput : public ScratchDirTest
{
};

TEST_F(ListModeInput, WordsAreReadOneByOneUntilOneIsCutShort)
{
  // Three whole words and two loose bytes, 14 bytes in all.
  WriteFile("w.l", Words({0x80000005u, 0x4000ABCDu, 0x00000001u}) + std::string("\x01\x02", 2));
  WriteFile("empty.l", "");
  auto converter = MakeConverter();
  oWordBlockFile stream;
  ASSERT_EQ(stream.Open("w.l"), oDataFile::kOpened);
  int32_t word = 0;
  // The return value gives the kind of word: 1 when bit 31 is set, 0 for an event, -1 when no
  // whole word is left. Prompts and delays both give 0, as the next two words show, so the caller
  // has to test bit 30 itself.
  EXPECT_EQ(converter->ReadWord32bits(stream, word), 1);
  // The word is handed back as a signed integer, so a tag compares as a negative number and the
  // expected value needs the cast.
  EXPECT_EQ(word, static_cast<int32_t>(0x80000005u));
  EXPECT_EQ(converter->ReadWord32bits(stream, word), 0);
  EXPECT_EQ(word, 0x4000ABCD);
  EXPECT_EQ(converter->ReadWord32bits(stream, word), 0);
  EXPECT_EQ(word, 1);
  EXPECT_EQ(converter->ReadWord32bits(stream, word), -1);
  // The end is lasting: a second call neither returns the two loose bytes nor starts again.
  EXPECT_EQ(converter->ReadWord32bits(stream, word), -1);
  // The same object is opened again on another file. An empty file still opens; it is the first
  // read that reports the end.
  ASSERT_EQ(stream.Open("empty.l"), oDataFile::kOpened);
  EXPECT_EQ(converter->ReadWord32bits(stream, word), -1);
}

TEST_F(ListModeInput, PromptsAreHistogrammedAtTheirAddressesAndDelaysCounted)
{
  // Address 0 is bin (0,0,0); 86,688 (one sinogram) is bin (1,0,0); the last
  // bin is (558,251,343). Bits 28 and 29 are not part of the address.
  WriteFile("lm.l", Words({kTags[0], kPrompt | 0u, kTags[2], kPrompt | 86688u, kPrompt | 86688u, 0x00000005u,
                           kPrompt | static_cast<uint32_t>(kHistogramBins - 1), kPrompt | 0x30000003u, kTags[6]}));
  // The replicates line is no counted key, so the header stays complete with or without it.
  WriteLines("lm.l.hdr", HeaderLines("lm.l", {"number of replicates:=3"}));
  auto converter = MakeConverter(2);
  // Of the nine words, three are tags, five are prompts and one is a delay, which gives the net
  // trues as 5 - 1 = 4 in the printed totals.
  const std::vector<std::string> out = OutLines([&] { ASSERT_EQ(InitListModeInput(*converter, "lm.l.hdr", 2.5f), 0); });
  EXPECT_EQ(out, std::vector<std::string>(
                   {"oSinoModeCreation::InitInputFile() -> Initialize input file(s)",
                    "oSinoModeCreation::InitListMode() -> Initialize prompt sinogram from list-mode file 'lm.l.hdr'",
                    "  --> Read input list-mode header file", "  --> Reading data file 'lm.l' ...",
                    "  --> Radial elements: 344 | Views: 252 | Sinograms: 559 | Span: 11 | Maximum ring difference: 38",
                    "  --> Number of prompts: 5 | Delays: 1 | Net trues: 4",
                    "  --> Start acquisition: 12 s | Duration: 600 s",
                    "oSinoModeCreation::InitInputFile() -> Finish initializing input file(s)"}));
  EXPECT_TRUE(converter->m_FloatPromptsLoaded);
  EXPECT_TRUE(converter->m_InputInitialized);
  EXPECT_EQ(converter->m_NbElements, 344);
  EXPECT_EQ(converter->m_NbViews, 252);
  EXPECT_EQ(converter->m_NbSinograms, 559);
  EXPECT_EQ(converter->m_NbElementsViews, 86688);
  EXPECT_EQ(converter->m_Span, 11);
  EXPECT_EQ(converter->m_MaxRingDiff, 38);
  EXPECT_EQ(converter->m_Isotope, "F-18");
  EXPECT_EQ(converter->m_NbReplicates, 3);
  // The offset of 2.5 s adds its whole seconds only: 10 + 2 = 12 s, or 12,000 ms. The end is
  // 12,000 + 600 x 1,000 = 612,000 ms.
  EXPECT_EQ(converter->m_StartTimeMs, 12000);
  EXPECT_EQ(converter->m_EndTimeMs, 612000);
  EXPECT_EQ(converter->mp_FloatPrompts[0][0][0], 1.0f);
  // Address 86,688 came twice, and 86,688 / 86,688 = 1 with no remainder, hence sinogram 1, view
  // 0, element 0.
  EXPECT_EQ(converter->mp_FloatPrompts[1][0][0], 2.0f);
  EXPECT_EQ(converter->mp_FloatPrompts[558][251][343], 1.0f);
  // The word held 0x30000003 beside the prompt bit; once bits 28 and 29 are masked off, address 3
  // remains.
  EXPECT_EQ(converter->mp_FloatPrompts[0][0][3], 1.0f);
  // The delay at address 5 is added to the delay total but is neither added to nor subtracted from
  // its bin.
  EXPECT_EQ(converter->mp_FloatPrompts[0][0][5], 0.0f);
  double sum = 0.0;
  int64_t nonZero = 0;
  Census(*converter, &sum, &nonZero);
  // Five prompts in four bins, since one bin was hit twice; no other bin was touched.
  EXPECT_EQ(sum, 5.0);
  EXPECT_EQ(nonZero, 4);
}

TEST_F(ListModeInput, TagsOnlyGiveAnEmptyHistogramAndACutWordIsIgnored)
{
  struct Case
  {
    const char* m_Name;
    // A stream holding zero bytes must be built with an explicit length, as in the last case,
    // because a plain literal would stop at the first zero.
    std::string m_Stream;
    int64_t m_Prompts;
  };
  // The cut word would be a prompt at address 1.
  const Case cases[] = {
    {"tags only", Words(std::vector<uint32_t>(std::begin(kTags), std::end(kTags))), 0},
    {"empty", "", 0},
    {"cut last word", Words({kPrompt}) + std::string("\x01\x00\x00", 3), 1},
  };
  for (const Case& c : cases)
  {
    WriteFile("lm.l", c.m_Stream);
    WriteLines("lm.l.hdr", HeaderLines("lm.l"));
    // A new converter for each case, so that totals and bins of the previous stream cannot be
    // carried over.
    auto converter = MakeConverter();
    // A stream that ends inside a word is accepted without any message, just like an empty one.
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(InitListModeInput(*converter, "lm.l.hdr"), 0); });
    EXPECT_TRUE(errors.empty()) << c.m_Name;
    EXPECT_EQ(converter->m_TotalPrompts, c.m_Prompts) << c.m_Name;
    EXPECT_EQ(converter->m_TotalDelays, 0) << c.m_Name;
    // The value when the header has no replicates line.
    EXPECT_EQ(converter->m_NbReplicates, 1) << c.m_Name;
    double sum = 0.0;
    int64_t nonZero = 0;
    Census(*converter, &sum, &nonZero);
    EXPECT_EQ(sum, static_cast<double>(c.m_Prompts)) << c.m_Name;
    // Stays zero in the last case only if the three loose bytes are not filled up to a word and
    // counted.
    EXPECT_EQ(converter->mp_FloatPrompts[0][0][1], 0.0f) << c.m_Name;
  }
}

TEST_F(ListModeInput, AddressesBeyondTheHistogramAreDroppedAndTold)
{
  // The first prompt lies one past the last bin and the third has the largest 28-bit address, so
  // both ends of the invalid range are tried. The last word is a delay with an invalid address.
  WriteFile("lm.l", Words({kPrompt | static_cast<uint32_t>(kHistogramBins), kPrompt | 7u, kPrompt | 0x0FFFFFFFu,
                           static_cast<uint32_t>(kHistogramBins)}));
  WriteLines("lm.l.hdr", HeaderLines("lm.l"));
  auto converter = MakeConverter();
  // Dropped events are a warning, not a failure: the result is still 0.
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(InitListModeInput(*converter, "lm.l.hdr"), 0); });
  EXPECT_EQ(errors, std::vector<std::string>({"!!!!! oSinoModeCreation::InitListMode() -> 2 prompt events with a bin "
                                              "address beyond the 48458592 bins of the sinogram were dropped !"}));
  // Dropped prompts are left out of the total, which keeps it equal to the sum of the histogram.
  EXPECT_EQ(converter->m_TotalPrompts, 1);
  // A delay fills no bin, so its address is not checked and it counts even beyond the histogram.
  EXPECT_EQ(converter->m_TotalDelays, 1);
  double sum = 0.0;
  int64_t nonZero = 0;
  Census(*converter, &sum, &nonZero);
  EXPECT_EQ(sum, 1.0);
  EXPECT_EQ(converter->mp_FloatPrompts[0][0][7], 1.0f);
}

TEST_F(ListModeInput, HeaderAndDataFailures)
{
  // A valid stream, so that the cases naming lm.l can fail through their header alone.
  WriteFile("lm.l", Words({kPrompt}));
  std::filesystem::create_directory("dir.l");
  // The dispatcher adds this line after the reader's own message, so each failure gives exactly
  // two lines in this order.
  const std::string dispatch =
    "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing list-mode !";
  const std::string counted =
    "***** oListModeCreation::ProcessListMode() -> Failed to get all data in header file 'h' !";
  struct Case
  {
    const char* m_Name;
    std::vector<std::string> m_Lines;  // empty: no header file
    std::string m_Error;
  };
  // The keys are checked one by one, not by their sum: a name given twice without an isotope also
  // makes four lines and is still refused. The header with the negative duration lacks its start
  // time too, yet the range is what gets reported, because values are checked while the lines are
  // read and the count only afterwards.
  const Case cases[] = {
    {"no header", {}, "***** oListModeCreation::ProcessListMode() -> Input header file 'h' is missing or corrupted !"},
    {"no isotope", {"!name of data file:=lm.l", "image duration:=600", "relative time of tracer injection:=10"},
     counted},
    {"two data names", HeaderLines("lm.l", {"!name of data file:=lm.l"}), counted},
    {"name twice for the isotope",
     {"!name of data file:=lm.l", "!name of data file:=lm.l", "image duration:=600",
      "relative time of tracer injection:=10"},
     counted},
    {"missing stream", HeaderLines("none.l"),
     "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram 'none.l' is missing or corrupted !"},
    {"stream is a directory", HeaderLines("dir.l"),
     "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram 'dir.l' is not a regular file !"},
    {"negative duration", {"!name of data file:=lm.l", "isotope name:=F-18", "image duration (sec):=-5"},
     "***** oSinoModeCreation::InitListMode() -> Value of line 'image duration (sec):=-5' in header file 'h' is out "
     "of range (0 to 4294967295) !"},
    {"no replicate", HeaderLines("lm.l", {"replicates:=0"}),
     "***** oSinoModeCreation::InitListMode() -> Value of line 'replicates:=0' in header file 'h' is out of range "
     "(1 to 2147483647) !"},
  };
  for (const Case& c : cases)
  {
    // Removes the header of the previous case, so that a case without lines really runs without a
    // file.
    std::remove("h");
    if (!c.m_Lines.empty()) WriteLines("h", c.m_Lines);
    auto converter = MakeConverter();
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(InitListModeInput(*converter, "h"), 1); });
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error, dispatch})) << c.m_Name;
    // A refused input must leave both flags down, whichever stage failed.
    EXPECT_FALSE(converter->m_FloatPromptsLoaded) << c.m_Name;
    EXPECT_FALSE(converter->m_InputInitialized) << c.m_Name;
  }
}

// Lines that give no value: a duration line in milliseconds is no duration
// (neither is it counted as a second one, nor does it give the acquisition
// 600,000 s), an empty isotope line names no isotope.
TEST_F(ListModeInput, LinesThatGiveNoValue)
{
  WriteFile("lm.l", Words({kPrompt}));
  std::vector<std::string> emptyIsotope = HeaderLines("lm.l");
  // Only a blank and a carriage return follow the sign. Both are stripped, so the isotope keeps
  // its unset name INF.
  emptyIsotope[2] = "isotope name:= \r";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
    {HeaderLines("lm.l", {"%image duration from timing tags (msec):=600000"}), "F-18"},
    {emptyIsotope, "INF"},
  };
  for (const auto& c : cases)
  {
    WriteLines("lm.l.hdr", c.first);
    auto converter = MakeConverter();
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(InitListModeInput(*converter, "lm.l.hdr"), 0); }), std::vector<std::string>());
    EXPECT_EQ(converter->m_Duration, 600u);
    EXPECT_EQ(converter->m_Isotope, c.second);
  }
}

TEST_F(ListModeInput, TinyStreamConvertedIntoHistogramRecords)
{
  // Writing mode 0 lists the bins with prompts: bin 0 (sinogram 0, ring
  // pair (0,0)) and bin 86,688 (sinogram 1, ring pairs (1,0) and (0,1)),
  // both at element 0, view 0, whose gap-free positions are 371 and 300.
  // No correction input: records of time, prompt count and six pairs.
  WriteFile("lm.l", Words({kTags[1], kPrompt | 86688u, 0x00000009u, kPrompt | 0u, kPrompt | 86688u}));
  WriteLines("lm.l.hdr", HeaderLines("lm.l"));
  // The manager must exist before the converter writes, and it outlives the converter, which is
  // destroyed at the end of the inner block.
  std::unique_ptr<oOutputManager> manager(new oOutputManager("lmrun", 0));
  {
    oSinoModeCreation converter("mmr", 0, true, 5, 0, 1.0);
    // The table comes first: it supplies the crystal pairs of each bin.
    ASSERT_EQ(converter.InitConversionTable(""), 0);
    ASSERT_EQ(InitListModeInput(converter, "lm.l.hdr"), 0);
    ASSERT_EQ(converter.ProcessListMode("lmrun", true, 2, true), 0);
  }
  manager.reset();
  // Cleared so that the static pointer cannot refer to the destroyed manager in a later test.
  oOutputManager::mp_Instance = nullptr;

  std::string expected;
  // Each record has the same size, 4 + 4 + 2 + 6 x 8 = 58 bytes, however many pairs it holds; the
  // 16-bit number tells how many of the six are used.
  auto record = [&expected](uint32_t a_Time, float a_Count, const std::vector<std::pair<uint32_t, uint32_t>>& a_Pairs) {
    AppendUint32(expected, a_Time);
    testsupport::AppendFloat(expected, a_Count);
    testsupport::AppendUint16(expected, static_cast<uint16_t>(a_Pairs.size()));
    for (size_t i = 0; i < 6; ++i)
    {
      // Unused pairs are written as zeros.
      AppendUint32(expected, i < a_Pairs.size() ? a_Pairs[i].first : 0u);
      AppendUint32(expected, i < a_Pairs.size() ? a_Pairs[i].second : 0u);
    }
  };
  // The times run from the start, 10,000 ms, to the last millisecond before the end, 10,000 +
  // 600,000 - 1 = 609,999 ms.
  record(10000u, 1.0f, {{371u, 300u}});
  // The bin was hit twice, hence one record with count 2. A step of one ring adds 448 to a crystal
  // index, so ring pair (1,0) gives 819 and 300, and (0,1) gives 371 and 748.
  record(609999u, 2.0f, {{448u + 371u, 300u}, {371u, 448u + 300u}});
  EXPECT_EQ(ReadFile("lmrun/lmrun.vdf"), expected);
  // The number of events is that of the records, 2, not of the three prompts behind them.
  EXPECT_EQ(ReadFile("lmrun/lmrun.vdh"),
            JoinLines({"Data filename: lmrun.vdf", "Number of events: 2", "Data mode: histogram", "Data type: pet",
                       "Start time (s): 10", "Duration (s): 600", "Scanner name: PET_SIEMENS_MMR",
                       "Maximum number of lines per event: 6", "Axial compression: 11", "Azymutal compression: 1",
                       "Max ring diff: 38",
                       "# This calibration factor takes the radial bin size and LOR-DOI factor into account",
                       "Calibration factor: 1", "Isotope: F-18", "Attenuation correction flag: 0",
                       "Normalization correction flag: 0", "Scatter correction flag: 0",
                       "Random correction flag: 0"}));
}
