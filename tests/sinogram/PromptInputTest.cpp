#include "SinoTestFixtures.h"
#include "oMmrFloatSinogram.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace sinofixtures;
using testsupport::ScratchDirTest;

namespace
{
// mMR michelogram constants: rings, maximum ring difference, span 11.
const int kRings = 64;
const int kMaxRingDiff = 60;
const int kSpan = 11;
const int kNbSpan1Sinograms = 4084;
const int kNbSpan11Sinograms = 837;

// Span-1 sinogram of a ring pair: segments of one ring difference each, in
// the order 0, +1, -1, +2, -2, ...; segment g holds 64 - (g + 1) / 2
// sinograms; within it the smaller ring is the index.
int Span1Index(int a_Ring1, int a_Ring2)
{
  const int d = a_Ring1 - a_Ring2;
  const int g = (d == 0) ? 0 : (d > 0 ? 2 * d - 1 : -2 * d);
  int first = 0;
  for (int k = 0; k < g; k++) first += (k == 0) ? kRings : kRings - (k + 1) / 2;
  return first + std::min(a_Ring1, a_Ring2);
}

// Span-11 sinogram of a ring pair, from the michelogram: segment sizes 127,
// then 115, 115, 93, 93, ...; the index within a segment is the ring sum
// minus (A[0] - A[g]) / 2.
int Span11Index(int a_Ring1, int a_Ring2)
{
  const int n = (a_Ring1 - a_Ring2 + kMaxRingDiff) / kSpan - kMaxRingDiff / kSpan;
  const int g = (n == 0) ? 0 : (n > 0 ? 2 * n - 1 : -2 * n);
  auto size = [](int a_G) { return a_G == 0 ? 2 * kRings - 1 : 2 * kRings - kSpan - 2 - 2 * kSpan * ((a_G - 1) / 2); };
  int first = 0;
  for (int k = 0; k < g; k++) first += size(k);
  return first + a_Ring1 + a_Ring2 - (size(0) - size(g)) / 2;
}

// Span-1 fixture value of (sinogram, view, element): small signed counts,
// negatives included.
int16_t Span1Value(int a_Sino, int a_View, int a_Element)
{
  return static_cast<int16_t>((a_Sino % 13) - 6 + 20 * a_View + 3 * a_Element);
}
}  // namespace

class PromptInput : public ScratchDirTest
{
  protected:
    // Writes a span-1 header and its int16 data of kNbSpan1Sinograms x V x E,
    // followed by a block of delayed counts at the second data offset.
    void WriteSpan1(int a_NbElements, int a_NbViews, bool a_WithOffset = true, size_t a_DropValues = 0)
    {
      PromptHeader fixture;
      fixture.m_DataName = "span1.s";
      fixture.m_Span = 1;
      fixture.m_NbElements = a_NbElements;
      fixture.m_NbViews = a_NbViews;
      fixture.m_NbSinograms = kNbSpan1Sinograms;
      std::vector<std::string> lines = fixture.Lines();
      const size_t nbValues = static_cast<size_t>(kNbSpan1Sinograms) * a_NbViews * a_NbElements - a_DropValues;
      if (a_WithOffset) lines.push_back("data offset in bytes[2]:=" + std::to_string(2 * nbValues));
      WriteLines("span1.s.hdr", lines);
      std::vector<int16_t> values;
      for (int s = 0; s < kNbSpan1Sinograms; s++)
        for (int v = 0; v < a_NbViews; v++)
          for (int e = 0; e < a_NbElements; e++) values.push_back(Span1Value(s, v, e));
      values.resize(nbValues);
      // Delayed coincidences, which must not reach the prompts.
      if (a_WithOffset) values.resize(2 * nbValues, 1000);
      WriteShorts("span1.s", values);
    }
    // Reads the span-1 data of WriteSpan1 on a_NbThreads threads and checks
    // every compressed bin against the sum worked out from the michelogram.
    void CheckSpan1Compression(int a_NbElements, int a_NbViews, int a_NbThreads);
};

TEST_F(PromptInput, Span1IsCompressedIntoSpan11BinByBin)
{
  const int nbElements = 4;
  const int nbViews = 3;
  WriteSpan1(nbElements, nbViews);
  // The same sums on one thread and on several.
  for (int nbThreads : {1, 3, 8})
  {
    SCOPED_TRACE(nbThreads);
    CheckSpan1Compression(nbElements, nbViews, nbThreads);
  }
}

void PromptInput::CheckSpan1Compression(int a_NbElements, int a_NbViews, int a_NbThreads)
{
  const int nbElements = a_NbElements;
  const int nbViews = a_NbViews;
  auto converter = MakeConverter();
  ASSERT_EQ(converter->SetNbThreads(a_NbThreads), 0) << a_NbThreads;
  ASSERT_EQ(converter->InitPrompt("span1.s.hdr"), 0);
  EXPECT_EQ(converter->m_Span, 11);
  EXPECT_EQ(converter->m_NbSinograms, kNbSpan11Sinograms);
  EXPECT_TRUE(converter->m_FloatPromptsLoaded);

  std::vector<double> expected(static_cast<size_t>(kNbSpan11Sinograms) * nbViews * nbElements, 0.0);
  int nbPairs = 0;
  for (int r1 = 0; r1 < kRings; r1++)
    for (int r2 = 0; r2 < kRings; r2++)
    {
      if (std::abs(r1 - r2) > kMaxRingDiff) continue;
      nbPairs++;
      const int s11 = Span11Index(r1, r2);
      const int s1 = Span1Index(r1, r2);
      for (int v = 0; v < nbViews; v++)
        for (int e = 0; e < nbElements; e++)
          expected[(static_cast<size_t>(s11) * nbViews + v) * nbElements + e] += Span1Value(s1, v, e);
    }
  ASSERT_EQ(nbPairs, kNbSpan1Sinograms);
  for (int s = 0; s < kNbSpan11Sinograms; s++)
    for (int v = 0; v < nbViews; v++)
      for (int e = 0; e < nbElements; e++)
        ASSERT_EQ(converter->mp_FloatPrompts[s][v][e], expected[(static_cast<size_t>(s) * nbViews + v) * nbElements + e])
          << "sinogram " << s << " view " << v << " element " << e;

  // Ring pair (0, 0) alone: sinogram 0 is span-1 sinogram 0, negatives kept.
  EXPECT_EQ(converter->mp_FloatPrompts[0][0][0], -6.0f);

  // Span-11 sinograms worked out by hand from the michelogram, each the sum
  // of its span-1 sinograms. Span 1: ring difference d > 0 starts at
  // 64 + 128 (d - 1) - d (d - 1), difference -d 64 - d sinograms later, and
  // the smaller ring is the index within. Span 11: segment 0 holds 127
  // sinograms, segments +1 and -1 115 each, then 93, 71, 49, so that
  // segment +5 (differences 50 to 60) starts at 783 and -5 at 810, both
  // from ring sum 50.
  struct Sum
  {
    int m_Span11;
    std::vector<int> m_Span1;
  };
  const Sum sums[] = {
      {0, {0}},                                // (0, 0)
      {5, {556, 315, 66, 129, 376, 615}},      // (5, 0) (4, 1) (3, 2) (2, 3) (1, 4) (0, 5)
      {126, {63}},                             // (63, 63), the last of segment 0
      {127, {674}},                            // (6, 0), the first of segment +1
      {242, {732}},                            // (0, 6), the first of segment -1
      {793, {3891, 3944, 3989, 4026, 4055, 4076}},  // (55, 5) (56, 4) (57, 3) (58, 2) (59, 1) (60, 0)
      {809, {3899}},                           // (63, 13), ring sum 76
      {836, {3913}},                           // (13, 63), the last sinogram
  };
  for (const Sum& sum : sums)
    for (int v = 0; v < nbViews; v++)
      for (int e = 0; e < nbElements; e++)
      {
        double value = 0.0;
        for (int s1 : sum.m_Span1) value += Span1Value(s1, v, e);
        EXPECT_EQ(converter->mp_FloatPrompts[sum.m_Span11][v][e], value) << sum.m_Span11 << " " << v << " " << e;
      }
}

TEST_F(PromptInput, Span1MappingRefusesShortDataAndBadOffset)
{
  // Prompts one value short, no delayed block after them.
  WriteSpan1(4, 3, false, 1);
  {
    auto converter = MakeConverter();
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->InitPrompt("span1.s.hdr"), 1); });
    const uint64_t needed = 2ULL * kNbSpan1Sinograms * 3 * 4;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "***** oSinoModeCreation::ReadSinogramMmap() -> Prompt data in file 'span1.s' are too short (" +
                           std::to_string(needed) + " bytes needed, " + std::to_string(needed - 2) +
                           " bytes found) !");
    EXPECT_FALSE(converter->m_FloatPromptsLoaded);
  }
  // A second data offset beyond the end of the file.
  PromptHeader fixture;
  fixture.m_DataName = "span1.s";
  fixture.m_Span = 1;
  std::vector<std::string> lines = fixture.Lines();
  lines.push_back("data offset in bytes[2]:=5000000");
  WriteLines("span1.s.hdr", lines);
  WriteShorts("span1.s", std::vector<int16_t>(10, 1));
  auto converter = MakeConverter();
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->InitPrompt("span1.s.hdr"), 1); });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "***** oSinoModeCreation::ReadSinogramMmap() -> Second data offset (5000000 bytes) lies beyond "
                       "the end of file 'span1.s' (20 bytes) !");
}

// The prompts are read from byte 0: a header whose first data offset says
// otherwise is refused before the data are read, for either data kind. A
// first offset of 0 is the e7 tools' own.
TEST_F(PromptInput, FirstDataOffsetOtherThanZeroIsRefused)
{
  for (int span : {1, 11})
  {
    PromptHeader fixture;
    fixture.m_Span = span;
    fixture.m_NbSinograms = span == 1 ? kNbSpan1Sinograms : 2;
    const size_t nbValues = static_cast<size_t>(fixture.m_NbSinograms) * fixture.m_NbViews * fixture.m_NbElements;
    WriteShorts("prompts.s", std::vector<int16_t>(256 + 2 * nbValues, 1));
    // Blanks may stand before the index, as in "matrix size [1]".
    const std::pair<std::string, std::string> offsets[] = {{"data offset in bytes[1]:=512", "512"},
                                                           {"data offset in bytes[1]:=-2", "-2"},
                                                           {"data offset in bytes[1]:=5.12e2", "512"},
                                                           {"data offset in bytes [1] := 512", "512"},
                                                           {"!data offset in bytes\t[1]:=512", "512"}};
    for (const auto& offset : offsets)
    {
      std::vector<std::string> lines = fixture.Lines();
      lines.insert(lines.begin() + 2, offset.first);
      WriteLines("p.hdr", lines);
      auto converter = MakeConverter();
      EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 1); }),
                (std::vector<std::string>{"***** oSinoModeCreation::InitPrompt() -> First data offset (" +
                                          offset.second +
                                          " bytes) in header file 'p.hdr' is not 0: the prompts are read from byte "
                                          "0 !"}))
        << span << " " << offset.first;
      EXPECT_FALSE(converter->m_FloatPromptsLoaded);
    }
    std::vector<std::string> lines = fixture.Lines();
    lines.push_back("data offset in bytes[1]:=0");
    WriteLines("p.hdr", lines);
    auto converter = MakeConverter();
    EXPECT_EQ(converter->InitPrompt("p.hdr"), 0) << span;
  }
}

// The prompts are int16 counts for span 1 and float32 values for span 11: a
// header that states other values (a span-11 header kept from int16 data,
// 4-byte values in a span-1 header) is refused before the data are read.
// The e7 tools' own span-1 lines ("signed integer", 2 bytes) and the float
// formats of span 11 are read.
TEST_F(PromptInput, StatedValuesMustBeThoseOfTheSpan)
{
  const std::string prefix = "***** oSinoModeCreation::InitPrompt() -> ";
  struct Case
  {
    int m_Span;
    std::vector<std::string> m_Lines;
    std::string m_Error;  // after the prefix; empty: read
  };
  const std::vector<Case> cases = {
    {11, {"number format:=signed integer", "!number of bytes per pixel:=2"},
     "Number format 'signed integer' in header file 'p.hdr' is an integer format, where float32 values are read !"},
    {11, {"!number of bytes per pixel:=2"},
     "Number of bytes per pixel 2 in header file 'p.hdr' differs from the 4 bytes of the float32 values read !"},
    {11, {"number format:=long float"},
     "Number format 'long float' in header file 'p.hdr' is neither 'float' nor 'short float', the formats of the "
     "float32 values read !"},
    {11, {"number format:=float", "!number of bytes per pixel:=4"}, ""},
    {11, {"number format := Short Float"}, ""},
    {1, {"number format:=signed integer", "!number of bytes per pixel:=2"}, ""},
    {1, {"number format := Signed\tInteger\r", "!number of bytes per pixel := 2.0"}, ""},
    {1, {"number format:=float", "!number of bytes per pixel:=4"},
     "Number format 'float' in header file 'p.hdr' is not 'signed integer', the format of the int16 values read !"},
    {1, {"number format:=unsigned integer"},
     "Number format 'unsigned integer' in header file 'p.hdr' is not 'signed integer', the format of the int16 "
     "values read !"},
    {1, {"!number of bytes per pixel:=4"},
     "Number of bytes per pixel 4 in header file 'p.hdr' differs from the 2 bytes of the int16 values read !"},
    {1, {"!number of bytes per pixel:=two"},
     "Value of line '!number of bytes per pixel:=two' in header file 'p.hdr' is not a number !"},
  };
  for (const Case& c : cases)
  {
    PromptHeader fixture;
    fixture.m_Span = c.m_Span;
    fixture.m_NbSinograms = c.m_Span == 1 ? kNbSpan1Sinograms : 2;
    const size_t nbValues = static_cast<size_t>(fixture.m_NbSinograms) * fixture.m_NbViews * fixture.m_NbElements;
    WriteShorts("prompts.s", std::vector<int16_t>(2 * nbValues, 1));
    std::vector<std::string> lines = fixture.Lines();
    lines.insert(lines.begin() + 2, c.m_Lines.begin(), c.m_Lines.end());
    WriteLines("p.hdr", lines);
    auto converter = MakeConverter();
    const std::vector<std::string> errors =
      ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), c.m_Error.empty() ? 0 : 1); });
    EXPECT_EQ(errors, c.m_Error.empty() ? std::vector<std::string>() : std::vector<std::string>{prefix + c.m_Error})
      << c.m_Span << " " << c.m_Lines.back();
    EXPECT_EQ(converter->m_FloatPromptsLoaded, c.m_Error.empty()) << c.m_Span << " " << c.m_Lines.back();
  }
}

// A prompts-only file whose header puts the second data offset at its end
// leaves nothing of it as prompts: the line gives the file's size, the
// offset and the 0 bytes it leaves, not "0 bytes found".
TEST_F(PromptInput, SecondDataOffsetAtTheEndOfAPromptsOnlyFileIsNamed)
{
  // 2 bytes x 4084 span-1 sinograms x 3 views x 4 radial elements.
  WriteSpan1(4, 3, false);
  const std::vector<std::string> base = testsupport::SplitLines(testsupport::ReadFile("span1.s.hdr"));
  const std::pair<std::string, std::string> cases[] = {
    {"data offset in bytes[2]:=98016",
     "the file holds 98016 bytes and its second data offset of 98016 bytes leaves 0 bytes of prompts, "
     "where 98016 bytes are needed !"},
    // An offset inside the file leaves the bytes before the end.
    {"data offset in bytes[2]:=90000",
     "the file holds 98016 bytes and its second data offset of 90000 bytes leaves 8016 bytes of prompts, "
     "where 98016 bytes are needed !"},
    // Blanks may stand before the index.
    {"data offset in bytes [2] := 90000",
     "the file holds 98016 bytes and its second data offset of 90000 bytes leaves 8016 bytes of prompts, "
     "where 98016 bytes are needed !"},
  };
  for (const auto& c : cases)
  {
    std::vector<std::string> lines = base;
    lines.push_back(c.first);
    WriteLines("span1.s.hdr", lines);
    auto converter = MakeConverter();
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("span1.s.hdr"), 1); }),
              (std::vector<std::string>{"***** oSinoModeCreation::ReadSinogramMmap() -> Prompt data in file "
                                        "'span1.s' are too short: " + c.second}))
      << c.first;
  }
}

TEST_F(PromptInput, Span1DataThatCannotBeMappedIsRefused)
{
  // A directory, or a FIFO (opening it must not wait for a writer), is no
  // data file: refused before anything is mapped or allocated.
  std::filesystem::create_directory("data.d");
  ASSERT_EQ(::mkfifo("data.fifo", 0600), 0);
  for (const std::string name : {"data.d", "data.fifo"})
  {
    for (int span : {1, 11})
    {
      PromptHeader fixture;
      fixture.m_DataName = name;
      fixture.m_Span = span;
      WriteLines("span1.s.hdr", fixture.Lines());
      auto converter = MakeConverter();
      EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("span1.s.hdr"), 1); }),
                (std::vector<std::string>{"***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram '" + name +
                                          "' is not a regular file !"}));
      EXPECT_EQ(converter->mp_FloatPrompts, nullptr);
    }
    // The mapping itself refuses it too.
    auto converter = MakeConverter();
    oMappedFile mapping;
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->ReadSinogramMmap<short>("", name, 0, 0, mapping), nullptr); }),
              (std::vector<std::string>{"***** oSinoModeCreation::ReadSinogramMmap() -> Input prompt sinogram '" + name +
                                        "' cannot be opened for mapping !"}));
  }
}

// Another program can cut the mapped data file short while it is mapped: the
// compression then reads pages past the file's end, which is reported as an
// error line instead of ending the process with SIGBUS.
TEST_F(PromptInput, Span1DataCutShortAfterMappingIsAnError)
{
  WriteSpan1(4, 3, false);
  const uint64_t nbBytes = 2ULL * kNbSpan1Sinograms * 3 * 4;
  for (const std::pair<off_t, int>& c : {std::pair<off_t, int>(4096, 1), {0, 1}, {4096, 4}, {0, 8}})
  {
    const off_t kept = c.first;
    auto converter = MakeConverter();
    ASSERT_EQ(converter->SetNbThreads(c.second), 0) << c.second;
    oMappedFile mapping;
    const short* data = converter->ReadSinogramMmap<short>("span1.s.hdr", "span1.s", 0, nbBytes, mapping);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(::truncate("span1.s", kept), 0);
    float*** output = Misc_NewSinogram<float>(kNbSpan11Sinograms, 3, 4);
    EXPECT_EQ(ErrLines([&] {
                EXPECT_EQ(converter->CompressPromptSinogram(data, 1, 60, output, 11, 64, 60, 4, 3, kNbSpan11Sinograms),
                          1);
              }),
              (std::vector<std::string>{"***** oSinoModeCreation::CompressPromptSinogram() -> The mapped span-1 "
                                        "prompts could not be read: their data file was cut short during the "
                                        "compression !"}))
      << kept;
    Misc_DeleteSinogram(output);
    WriteSpan1(4, 3, false);
  }
  // Afterwards a bus error outside a guarded read still ends the process
  // (by the signal, or by the handler that was there before, such as a
  // sanitizer's).
  EXPECT_DEATH(
    {
      oMappedFile mapping;
      ASSERT_EQ(mapping.Open("span1.s"), 0);
      ASSERT_EQ(mapping.Map(nbBytes), 0);
      ASSERT_EQ(::truncate("span1.s", 0), 0);
      volatile short value = static_cast<const short*>(mapping.GetData())[nbBytes / 2 - 1];
      (void)value;
      std::exit(0);
    },
    "");
}

TEST_F(PromptInput, SummaryLinesAfterSpan1Compression)
{
  WriteSpan1(4, 3);
  auto converter = MakeConverter(2);
  const std::vector<std::string> out = OutLines([&] { EXPECT_EQ(converter->InitPrompt("span1.s.hdr"), 0); });
  ASSERT_GE(out.size(), 3u);
  const std::vector<std::string> last(out.end() - 3, out.end());
  EXPECT_EQ(last, (std::vector<std::string>{
                    "  --> Radial elements: 4 | Views: 3 | Sinograms: 837 | Span: 11 | Maximum ring difference: 60",
                    "  --> Number of prompts: 1000 | Delays: 200 | Net trues: 800",
                    "  --> Start acquisition: 10 s | Duration: 600 s"}));
}

TEST_F(PromptInput, FloatSpan11ReadAsItStands)
{
  PromptHeader fixture;
  std::vector<float> values;
  for (int i = 0; i < 24; i++) values.push_back(0.5f * i - 3.0f);
  WriteFloatPrompts("prompts.s.hdr", fixture, values);
  auto converter = MakeConverter();
  ASSERT_EQ(converter->SetNbThreads(4), 0);
  ASSERT_EQ(converter->InitPrompt("prompts.s.hdr"), 0);
  EXPECT_EQ(converter->m_NbSinograms, 2);
  EXPECT_EQ(converter->m_NbElementsViews, 12);
  EXPECT_EQ(converter->m_TotalNetTrues, 800);
  EXPECT_EQ(converter->m_Isotope, "F-18");
  EXPECT_EQ(converter->mp_FloatPrompts[0][0][0], -3.0f);
  EXPECT_EQ(converter->mp_FloatPrompts[1][2][3], 8.5f);
  EXPECT_EQ(converter->mp_FloatPrompts[1][0][1], 0.5f * 13 - 3.0f);
}

TEST_F(PromptInput, HeaderKeyCount)
{
  PromptHeader fixture;
  WriteFloatPrompts("prompts.s.hdr", fixture);
  struct Case
  {
    const char* m_Name;
    std::vector<std::string> m_Lines;
    int m_Found;
  };
  std::vector<std::string> nine = fixture.Lines();
  nine.erase(nine.begin() + 3);  // maximum ring difference
  std::vector<std::string> repeatedName = fixture.Lines();
  repeatedName.push_back("!name of data file:=other.s");
  std::vector<std::string> nineAndRepeats = nine;
  nineAndRepeats.push_back("%total randoms:=200");
  nineAndRepeats.push_back("image duration (sec):=600");
  const std::vector<Case> cases = {
    {"nine keys", nine, 9},
    {"nine keys and repeats", nineAndRepeats, 9},
  };
  for (const Case& c : cases)
  {
    WriteLines("p.hdr", c.m_Lines);
    auto converter = MakeConverter();
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 1); });
    EXPECT_EQ(errors, (std::vector<std::string>{"***** oSinoModeCreation::InitPrompt() -> Failed to get all data (10) in "
                                                "header file 'p.hdr' (actually found: " +
                                                std::to_string(c.m_Found) + ") !"}))
      << c.m_Name;
  }
  // An over-long line refuses the header, whatever the keys above it.
  std::vector<std::string> overlong = fixture.Lines();
  overlong.insert(overlong.begin() + 5, "%comment:=" + std::string(1100, 'x'));
  WriteLines("p.hdr", overlong);
  {
    auto converter = MakeConverter();
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 1); }),
              (std::vector<std::string>{"***** oSinoModeCreation::InitPrompt() -> Line 6 of header file 'p.hdr' is "
                                        "longer than 1023 characters !"}));
  }
  // A repeated data name counts once and the first one stays.
  WriteLines("p.hdr", repeatedName);
  {
    auto converter = MakeConverter();
    EXPECT_EQ(converter->InitPrompt("p.hdr"), 0);
  }
  // A repeated key is harmless, also one whose first value (0) leaves its
  // field unset, so that the repeat is taken again: the first usable line
  // wins.
  struct Repeat
  {
    std::vector<std::string> m_Before;  // lines put in front of the header's keys
    std::vector<std::string> m_After;   // lines put behind them
    int64_t m_TotalPrompts;
    int64_t m_TotalDelays;
    uint32_t m_StartTime;
  };
  const Repeat repeats[] = {
    {{"%Total Prompts:=0"}, {}, 1000, 200, 10},
    {{"!image relative start time (sec):=0"}, {}, 1000, 200, 10},
    {{"%total randoms:=0", "%total randoms:=0"}, {"%total randoms:=0"}, 1000, 200, 10},
    {{}, {"!image relative start time (sec):=0", "%total randoms:=7", "image duration (sec):=600"}, 1000, 200, 10},
  };
  for (const Repeat& r : repeats)
  {
    std::vector<std::string> lines = r.m_Before;
    const std::vector<std::string> keyLines = fixture.Lines();
    lines.insert(lines.end(), keyLines.begin(), keyLines.end());
    lines.insert(lines.end(), r.m_After.begin(), r.m_After.end());
    WriteLines("p.hdr", lines);
    auto converter = MakeConverter();
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 0); }), std::vector<std::string>())
      << lines.front();
    EXPECT_EQ(converter->m_TotalPrompts, r.m_TotalPrompts) << lines.front();
    EXPECT_EQ(converter->m_TotalDelays, r.m_TotalDelays) << lines.front();
    EXPECT_EQ(converter->m_StartTime, r.m_StartTime) << lines.front();
  }
}

namespace
{
// a_Lines with the first line beginning a_Prefix replaced by a_New (removed
// when a_New is empty).
std::vector<std::string> Replaced(std::vector<std::string> a_Lines, const std::string& a_Prefix,
                                  const std::vector<std::string>& a_New)
{
  const auto at = std::find_if(a_Lines.begin(), a_Lines.end(),
                               [&](const std::string& a_Line) { return a_Line.rfind(a_Prefix, 0) == 0; });
  EXPECT_NE(at, a_Lines.end()) << a_Prefix;
  if (at == a_Lines.end()) return a_Lines;
  const auto next = a_Lines.erase(at);
  a_Lines.insert(next, a_New.begin(), a_New.end());
  return a_Lines;
}
}  // namespace

// A key taken twice (its first value left the field unset) must not stand in
// for a missing one: the ten keys must all be there.
TEST_F(PromptInput, RepeatedKeyDoesNotStandInForAMissingOne)
{
  PromptHeader fixture;
  fixture.m_Start = 0;
  WriteFloatPrompts("prompts.s.hdr", fixture);
  // A start time of 0 leaves the field unset: a second start line is taken
  // too, in place of the missing ring difference.
  std::vector<std::string> secondStart = Replaced(fixture.Lines(), "%maximum ring difference", {});
  secondStart.push_back("image start time (sec):=0");
  // A negative size is replaced by the next line, in place of the delays.
  const std::vector<std::string> twoSizes =
    Replaced(Replaced(fixture.Lines(), "%total randoms", {}), "matrix size[1]", {"matrix size[1]:=-4", "matrix size[1]:=4"});
  for (const std::vector<std::string>& lines : {secondStart, twoSizes})
  {
    WriteLines("p.hdr", lines);
    auto converter = MakeConverter();
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 1); }),
              (std::vector<std::string>{"***** oSinoModeCreation::InitPrompt() -> Failed to get all data (10) in "
                                        "header file 'p.hdr' (actually found: 9) !"}));
    EXPECT_FALSE(converter->m_FloatPromptsLoaded);
  }
  // With all ten keys the repeat is harmless: the first usable line wins.
  WriteLines("p.hdr", Replaced(fixture.Lines(), "matrix size[1]", {"matrix size[1]:=-4", "matrix size[1]:=4"}));
  auto converter = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 0); }), std::vector<std::string>());
  EXPECT_EQ(converter->m_NbElements, 4);
}

// Numbers that do not fit their field, negative times and a negative ring
// difference are refused instead of wrapping or reaching the output.
TEST_F(PromptInput, ValuesOutOfTheirRangeAreRefused)
{
  PromptHeader fixture;
  WriteFloatPrompts("prompts.s.hdr", fixture);
  std::vector<std::string> withOffset = fixture.Lines();
  withOffset.push_back("data offset in bytes[2]:=0");
  struct Case
  {
    const char* m_Prefix;
    std::string m_Line;
    std::string m_Range;
  };
  const std::vector<Case> cases = {
    {"matrix size[1]", "matrix size[1]:=4294967300", "-2147483648 to 2147483647"},
    {"%axial compression", "%axial compression:=4294967307", "-2147483648 to 2147483647"},
    {"%maximum ring difference", "%maximum ring difference:=-1", "0 to 2147483647"},
    {"image duration", "image duration (sec):=-600", "0 to 4294967295"},
    {"image duration", "image duration (sec):=4294967296", "0 to 4294967295"},
    {"image relative start time", "image relative start time (sec):=-5\r", "0 to 4294967295"},
    {"%total prompts", "%total prompts:=99999999999999999999", "-9223372036854775808 to 9223372036854775807"},
    {"%total randoms", "%total randoms:=-99999999999999999999", "-9223372036854775808 to 9223372036854775807"},
    // A negative second data offset would lie past any file once unsigned.
    {"data offset in bytes[2]", "data offset in bytes[2]:=-2", "0 to 9223372036854775807"},
  };
  for (const Case& c : cases)
  {
    WriteLines("p.hdr", Replaced(withOffset, c.m_Prefix, {c.m_Line}));
    auto converter = MakeConverter();
    std::string quoted = c.m_Line;
    quoted.erase(std::remove(quoted.begin(), quoted.end(), '\r'), quoted.end());
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 1); }),
              (std::vector<std::string>{"***** oSinoModeCreation::InitPrompt() -> Value of line '" + quoted +
                                        "' in header file 'p.hdr' is out of range (" + c.m_Range + ") !"}))
      << c.m_Line;
    EXPECT_EQ(converter->mp_FloatPrompts, nullptr);
  }
  // The limits themselves are accepted: a ring difference of 0, the largest
  // duration.
  WriteLines("p.hdr", Replaced(Replaced(withOffset, "%maximum ring difference", {"%maximum ring difference:=0"}),
                               "image duration", {"image duration (sec):=4294967295"}));
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitPrompt("p.hdr"), 0);
  EXPECT_EQ(converter->m_Duration, 4294967295u);
  EXPECT_EQ(converter->m_MaxRingDiff, 0);
}

// A header without an isotope line, or whose isotope line is empty, names
// no isotope: INF, with a warning, and the reading goes on.
TEST_F(PromptInput, MissingIsotopeWarnsAndGoesOn)
{
  PromptHeader fixture;
  fixture.m_Isotope = "";
  WriteFloatPrompts("prompts.s.hdr", fixture);
  for (const std::vector<std::string>& isotopeLines :
       std::vector<std::vector<std::string>>{{}, {"!isotope name:="}, {"isotope name := \t\r"}, {"%dose type:="}})
  {
    std::vector<std::string> lines = fixture.Lines();
    lines.insert(lines.end(), isotopeLines.begin(), isotopeLines.end());
    WriteLines("prompts.s.hdr", lines);
    auto converter = MakeConverter();
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->InitPrompt("prompts.s.hdr"), 0); });
    EXPECT_EQ(errors, (std::vector<std::string>{"!!!!! oSinoModeCreation::InitPrompt() -> No real isotope definition "
                                                "found, will not correct for decay nor branching ratio !"}))
      << lines.back();
    EXPECT_EQ(converter->m_Isotope, "INF") << lines.back();
  }
}

TEST_F(PromptInput, DimensionsOutsideTheTablesAreRefused)
{
  struct Case
  {
    int m_Elements;
    int m_Views;
    int m_Sinograms;
    int m_Span;
    std::string m_Error;
  };
  const std::string prefix = "***** oSinoModeCreation::InitPrompt() -> ";
  const std::vector<Case> cases = {
    {345, 3, 2, 11, "Number of radial elements (345) in header file 'p.hdr' is out of the supported range (1 to 344) !"},
    {0, 3, 2, 11, "Number of radial elements (0) in header file 'p.hdr' is out of the supported range (1 to 344) !"},
    {4, 253, 2, 11, "Number of views (253) in header file 'p.hdr' is out of the supported range (1 to 252) !"},
    {4, -1, 2, 11, "Number of views (-1) in header file 'p.hdr' is out of the supported range (1 to 252) !"},
    {4, 3, 838, 11, "Number of sinograms (838) in header file 'p.hdr' is out of the supported range (1 to 837) !"},
    {4, 3, 0, 11, "Number of sinograms (0) in header file 'p.hdr' is out of the supported range (1 to 837) !"},
    {4, 3, 2, 3, "Unsupported axial compression (3) in header file 'p.hdr' (1 or 11 expected) !"},
    {4, 3, 2, 0, "Unsupported axial compression (0) in header file 'p.hdr' (1 or 11 expected) !"},
  };
  for (const Case& c : cases)
  {
    PromptHeader fixture;
    fixture.m_NbElements = c.m_Elements;
    fixture.m_NbViews = c.m_Views;
    fixture.m_NbSinograms = c.m_Sinograms;
    fixture.m_Span = c.m_Span;
    WriteLines("p.hdr", fixture.Lines());
    auto converter = MakeConverter();
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 1); });
    EXPECT_EQ(errors, (std::vector<std::string>{prefix + c.m_Error}));
    EXPECT_EQ(converter->mp_FloatPrompts, nullptr);
  }
  // The full mMR size itself is accepted (checked on the header alone: the
  // data file is missing).
  PromptHeader fixture;
  fixture.m_NbElements = 344;
  fixture.m_NbViews = 252;
  fixture.m_NbSinograms = 837;
  fixture.m_DataName = "absent.s";
  WriteLines("p.hdr", fixture.Lines());
  auto converter = MakeConverter();
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 1); });
  EXPECT_EQ(errors, (std::vector<std::string>{prefix + "Input prompt sinogram 'absent.s' is missing or corrupted !"}));
}

TEST_F(PromptInput, ShortFloatDataGivesBothCounts)
{
  PromptHeader fixture;
  WriteFloatPrompts("dir_missing.hdr", fixture, std::vector<float>(23, 1.0f));
  auto converter = MakeConverter();
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->InitPrompt("dir_missing.hdr"), 1); });
  EXPECT_EQ(errors, (std::vector<std::string>{"***** oSinoModeCreation::InitPrompt() -> Failed to read all data (24) in "
                                              "file 'prompts.s' (23 read) !"}));
  EXPECT_FALSE(converter->m_FloatPromptsLoaded);
}

// A full-size span-11 header with a 40 KB data file is refused before the
// 290 MB of the prompts are allocated.
TEST_F(PromptInput, ShortFullSizeDataAllocateNothing)
{
  PromptHeader fixture;
  fixture.m_NbElements = 344;
  fixture.m_NbViews = 252;
  fixture.m_NbSinograms = 837;
  WriteLines("p.hdr", fixture.Lines());
  WriteFloats("prompts.s", std::vector<float>(10000, 1.0f));
  auto converter = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("p.hdr"), 1); }),
            (std::vector<std::string>{"***** oSinoModeCreation::InitPrompt() -> Failed to read all data (72557856) in "
                                      "file 'prompts.s' (10000 read) !"}));
  EXPECT_EQ(converter->mp_FloatPrompts, nullptr);
}

TEST_F(PromptInput, NetTruesOfExtremeTotalsWrapInsteadOfOverflowing)
{
  // Totals at the ends of the 64-bit range: the difference is taken modulo
  // 2^64, 9223372036854775807 - (-1) = -9223372036854775808, and the reading
  // goes on.
  PromptHeader fixture;
  fixture.m_Prompts = 9223372036854775807LL;
  fixture.m_Delays = -1;
  WriteFloatPrompts("prompts.s.hdr", fixture);
  auto converter = MakeConverter(2);
  const std::vector<std::string> out = OutLines([&] { EXPECT_EQ(converter->InitPrompt("prompts.s.hdr"), 0); });
  EXPECT_NE(std::find(out.begin(), out.end(),
                      "  --> Number of prompts: 9223372036854775807 | Delays: -1 | Net trues: -9223372036854775808"),
            out.end());
}

TEST_F(PromptInput, TimesWithOffset)
{
  PromptHeader fixture;
  WriteFloatPrompts("prompts.s.hdr", fixture);
  auto converter = MakeConverter();
  ASSERT_EQ(InitInputs(*converter, "prompts.s.hdr", "", "", "", 2.5f), 0);
  EXPECT_EQ(converter->m_TimeOffsetMs, 2500);
  EXPECT_EQ(converter->m_StartTime, 12u);
  EXPECT_EQ(converter->m_StartTimeMs, 12000);
  EXPECT_EQ(converter->m_EndTimeMs, 612000);
}

// The start is unsigned: an offset that would take it below 0 s is refused
// instead of wrapping it to about 136 years; one that takes it to 0 s is not.
TEST_F(PromptInput, NegativeOffsetThatWouldWrapTheStartIsRefused)
{
  PromptHeader fixture;
  WriteFloatPrompts("prompts.s.hdr", fixture);
  // 10 s - 10,900 ms: the whole seconds of the offset, -10 s.
  auto zero = MakeConverter();
  ASSERT_EQ(InitInputs(*zero, "prompts.s.hdr", "", "", "", -10.9f), 0);
  EXPECT_EQ(zero->m_StartTime, 0u);
  EXPECT_EQ(zero->m_StartTimeMs, 0);
  EXPECT_EQ(zero->m_EndTimeMs, 600000);

  // 10 s - 12 s would be 4294967294 s once unsigned.
  auto refused = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(InitInputs(*refused, "prompts.s.hdr", "", "", "", -12.5f), 1); }),
            (std::vector<std::string>{
              "***** oSinoModeCreation::InitPrompt() -> Time offset of -12500 ms would make the acquisition start "
              "(10 s) negative !",
              "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing prompts !"}));
  EXPECT_FALSE(refused->m_FloatPromptsLoaded);
  EXPECT_FALSE(refused->m_InputInitialized);
  EXPECT_EQ(refused->m_StartTime, 10u);
}

TEST_F(PromptInput, MissingHeaderAndConversionTable)
{
  auto converter = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitPrompt("none.hdr"), 1); }),
            (std::vector<std::string>{
              "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header 'none.hdr' is missing or corrupted !"}));
  oSinoModeCreation noTable("mmr", 1, true, 7, 0, 1.0);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(noTable.InitPrompt("none.hdr"), 1); }),
            (std::vector<std::string>{
              "***** oSinoModeCreation::InitPrompt() -> Cannot initialize prompts before the conversion table !"}));
}
