// The input phases on several threads: every array read or compressed, and
// every total, is the same to the bit for any thread count.
#include "RawInputFixtures.h"
#include "SinoTestFixtures.h"
#include "oDataFile.h"
#include "oMmrFloatSinogram.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace sinofixtures;
using testsupport::ScratchDirTest;

namespace
{
// Sizes of the fixture: enough values for every float file to be read in
// many pieces by several threads.
const int kNbElements = 24;
const int kNbViews = 10;
const int kNbSpan1Sinograms = 4084;
const int kNbSpan11Sinograms = 837;
const int kNbPlanes = 127;
const int kMuMapDims[3] = {40, 30, 20};

// Irregular but reproducible values, with fractions, so that any change in
// the order of additions would show in the totals.
float Value(int64_t a_Index, int a_Seed)
{
  return static_cast<float>((a_Index * 7919 + a_Seed * 104729) % 1013) / 7.0f + 0.001f * static_cast<float>(a_Seed);
}

std::vector<float> Values(int64_t a_Count, int a_Seed)
{
  std::vector<float> values;
  for (int64_t i = 0; i < a_Count; i++) values.push_back(Value(i, a_Seed));
  return values;
}

// Bit images of an array of a_Count floats, for comparisons to the bit.
std::vector<uint32_t> Bits(const float* a_Values, int64_t a_Count)
{
  std::vector<uint32_t> bits(static_cast<size_t>(a_Count));
  std::memcpy(bits.data(), a_Values, static_cast<size_t>(a_Count) * sizeof(float));
  return bits;
}

uint64_t Bits(double a_Value)
{
  uint64_t bits;
  std::memcpy(&bits, &a_Value, sizeof(bits));
  return bits;
}

// What the inputs of one run hold.
struct LoadedInputs
{
  std::vector<uint32_t> m_Prompts, m_Randoms, m_Scatter, m_Normalization, m_MuMap, m_Acf;
  uint64_t m_TotalRandom = 0, m_TotalScatter = 0;
};
}  // namespace

class InputThreads : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      ScratchDirTest::SetUp();
      PromptHeader prompts;
      prompts.m_DataName = "span1.s";
      prompts.m_Span = 1;
      prompts.m_NbElements = kNbElements;
      prompts.m_NbViews = kNbViews;
      prompts.m_NbSinograms = kNbSpan1Sinograms;
      WriteLines("span1.s.hdr", prompts.Lines());
      const int64_t span1Values = static_cast<int64_t>(kNbSpan1Sinograms) * kNbViews * kNbElements;
      std::vector<int16_t> counts;
      for (int64_t i = 0; i < span1Values; i++) counts.push_back(static_cast<int16_t>((i * 31) % 23 - 5));
      WriteShorts("span1.s", counts);

      const int64_t bins = static_cast<int64_t>(kNbSpan11Sinograms) * kNbViews * kNbElements;
      WriteLines("r.hdr", {"name of data file:=randoms.s"});
      WriteFloats("randoms.s", Values(bins, 1));
      WriteLines("n.hdr", {"name of data file:=norm.n"});
      std::vector<float> norm = Values(bins, 2);
      for (size_t i = 0; i < norm.size(); i += 5) norm[i] = 0.0f;  // bins left out of the scatter total
      WriteFloats("norm.n", norm);
      WriteLines("sc.hdr", {"name of data file:=scatter.s"});
      WriteFloats("scatter.s", Values(static_cast<int64_t>(kNbPlanes) * kNbViews * kNbElements, 3));
      WriteFloats("acf.a", Values(bins, 4));
      WriteLines("mu.hdr", {"name of data file:=mu.v", "matrix size[1]:=" + std::to_string(kMuMapDims[0]),
                            "matrix size[2]:=" + std::to_string(kMuMapDims[1]),
                            "matrix size[3]:=" + std::to_string(kMuMapDims[2]), "scaling factor[1]:=2",
                            "scaling factor[2]:=2", "scaling factor[3]:=2", "patient orientation:=FFS"});
      WriteFloats("mu.v", Values(static_cast<int64_t>(kMuMapDims[0]) * kMuMapDims[1] * kMuMapDims[2], 5));
    }

    LoadedInputs Load(int a_NbThreads, int a_AttenuationType)
    {
      LoadedInputs loaded;
      auto converter = MakeConverter();
      EXPECT_EQ(converter->SetNbThreads(a_NbThreads), 0) << a_NbThreads;
      const std::string attenuation = (a_AttenuationType == 1) ? "acf.a" : "mu.hdr";
      EXPECT_EQ(converter->InitInputFiles("", "", "span1.s.hdr", "", "r.hdr", "sc.hdr", "n.hdr", attenuation,
                                          a_AttenuationType, 0.0f, false),
                0);
      EXPECT_EQ(converter->ComputeTotalRandom(), 0);
      EXPECT_EQ(converter->ComputeTotalScatter(), 0);
      const int64_t bins = static_cast<int64_t>(kNbSpan11Sinograms) * kNbViews * kNbElements;
      loaded.m_Prompts = Bits(converter->mp_FloatPrompts[0][0], bins);
      loaded.m_Randoms = Bits(converter->mp_Random[0][0], bins);
      loaded.m_Normalization = Bits(converter->mp_Normalization[0][0], bins);
      loaded.m_Scatter = Bits(converter->mp_Scatter[0][0], static_cast<int64_t>(kNbPlanes) * kNbViews * kNbElements);
      if (a_AttenuationType == 1)
        loaded.m_Acf = Bits(converter->mp_AttenuationFactors[0][0], bins);
      else
        loaded.m_MuMap = Bits(converter->mp_MuMap, converter->m_MuMapNbVoxels);
      loaded.m_TotalRandom = Bits(converter->m_TotalRandom);
      loaded.m_TotalScatter = Bits(converter->m_TotalScatter);
      return loaded;
    }
};

TEST_F(InputThreads, ArraysAndTotalsAreTheSameForAnyThreadCount)
{
  for (int attenuationType : {0, 1})
  {
    const LoadedInputs single = Load(1, attenuationType);
    // Spot checks of the one-thread run: sinogram 0 is span-1 sinogram 0
    // alone, and the files' values arrive as written.
    EXPECT_EQ(single.m_Prompts[0], Bits(std::vector<float>{-5.0f}.data(), 1)[0]);
    EXPECT_EQ(single.m_Randoms[12345], Bits(std::vector<float>{Value(12345, 1)}.data(), 1)[0]);
    for (int nbThreads : {2, 3, 8})
    {
      const LoadedInputs several = Load(nbThreads, attenuationType);
      EXPECT_EQ(several.m_Prompts, single.m_Prompts) << nbThreads;
      EXPECT_EQ(several.m_Randoms, single.m_Randoms) << nbThreads;
      EXPECT_EQ(several.m_Normalization, single.m_Normalization) << nbThreads;
      EXPECT_EQ(several.m_Scatter, single.m_Scatter) << nbThreads;
      EXPECT_EQ(several.m_MuMap, single.m_MuMap) << nbThreads;
      EXPECT_EQ(several.m_Acf, single.m_Acf) << nbThreads;
      EXPECT_EQ(several.m_TotalRandom, single.m_TotalRandom) << nbThreads;
      EXPECT_EQ(several.m_TotalScatter, single.m_TotalScatter) << nbThreads;
    }
  }
}

// A file shorter than asked gives the values before its end, whole, however
// the pieces fall on the threads; the values after it are not counted.
TEST_F(InputThreads, ShortFileGivesTheValuesBeforeItsEnd)
{
  const int64_t nbWritten = 100000;
  const std::vector<float> written = Values(nbWritten, 6);
  WriteFloats("short.f", written);
  // Two bytes more: a value cut in two is not counted.
  testsupport::WriteFile("odd.f", testsupport::ReadFile("short.f") + std::string(2, '\x7f'));
  for (const char* name : {"short.f", "odd.f"})
  {
    for (int nbThreads : {1, 2, 5, 16})
    {
      oDataFile file;
      ASSERT_EQ(file.Open(name), oDataFile::kOpened);
      std::vector<float> values(200000, -1.0f);
      EXPECT_EQ(Misc_ReadFloat32Values(file, 0, values.data(), 200000, nbThreads), nbWritten) << name << nbThreads;
      EXPECT_EQ(Bits(values.data(), nbWritten), Bits(written.data(), nbWritten)) << name << nbThreads;
      // From an offset of 10 values on, 5 values asked: exactly those.
      std::vector<float> five(5, -1.0f);
      EXPECT_EQ(Misc_ReadFloat32Values(file, 40, five.data(), 5, nbThreads), 5);
      EXPECT_EQ(Bits(five.data(), 5), Bits(written.data() + 10, 5));
    }
  }
}

// The int16 reads share the pieces of the float reads: a file shorter than
// asked gives its whole values, and a value cut in two is not counted.
TEST_F(InputThreads, ShortInt16FileGivesTheValuesBeforeItsEnd)
{
  const int64_t nbWritten = 100001;
  std::vector<int16_t> written;
  for (int64_t i = 0; i < nbWritten; i++) written.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
  WriteShorts("short.i", written);
  testsupport::WriteFile("odd.i", testsupport::ReadFile("short.i") + std::string(1, '\x7f'));
  for (const char* name : {"short.i", "odd.i"})
  {
    for (int nbThreads : {1, 2, 5, 16})
    {
      oDataFile file;
      ASSERT_EQ(file.Open(name), oDataFile::kOpened);
      std::vector<int16_t> values(200000, -1);
      EXPECT_EQ(Misc_ReadInt16Values(file, 0, values.data(), 200000, nbThreads), nbWritten) << name << nbThreads;
      values.resize(static_cast<size_t>(nbWritten));
      EXPECT_EQ(values, written) << name << nbThreads;
      // From an offset of 10 values on, 5 values asked: exactly those.
      std::vector<int16_t> five(5, -1);
      EXPECT_EQ(Misc_ReadInt16Values(file, 20, five.data(), 5, nbThreads), 5);
      EXPECT_EQ(five, std::vector<int16_t>(written.begin() + 10, written.begin() + 15));
    }
  }
}

// The float precorrected and net-trues data, read in pieces by all threads,
// arrive as written for any thread count, and so does the net-trues sum.
TEST_F(InputThreads, FloatAndNetTrueDataAreTheSameForAnyThreadCount)
{
  const int64_t bins = static_cast<int64_t>(kNbSpan11Sinograms) * kNbViews * kNbElements;
  rawinputs::FloatHeader floatHeader;
  floatHeader.m_NbElements = kNbElements;
  floatHeader.m_NbViews = kNbViews;
  floatHeader.m_NbSinograms = kNbSpan11Sinograms;
  WriteLines("f.hdr", floatHeader.Lines());
  const std::vector<float> floats = Values(bins, 7);
  WriteFloats("f.dat", floats);
  rawinputs::NetTrueHeader netTrueHeader;
  netTrueHeader.m_NbElements = kNbElements;
  netTrueHeader.m_NbViews = kNbViews;
  netTrueHeader.m_NbSinograms = kNbSpan11Sinograms;
  WriteLines("n.hdr", netTrueHeader.Lines());
  // Counts i mod 61 - 30: each full run of 61 sums to 0, so the sum is that
  // of the last bins % 61 counts, -30 + ... + (bins % 61 - 31).
  std::vector<int16_t> counts;
  for (int64_t i = 0; i < bins; i++) counts.push_back(static_cast<int16_t>(i % 61 - 30));
  WriteShorts("n.dat", counts);
  const int64_t tail = bins % 61;
  const int64_t sum = tail * (tail - 1) / 2 - 30 * tail;
  for (int nbThreads : {1, 2, 3, 8})
  {
    auto floatConverter = MakeConverter();
    ASSERT_EQ(floatConverter->SetNbThreads(nbThreads), 0) << nbThreads;
    ASSERT_EQ(floatConverter->InitFloat("f.hdr"), 0) << nbThreads;
    EXPECT_EQ(Bits(floatConverter->mp_FloatData[0][0], bins), Bits(floats.data(), bins)) << nbThreads;
    auto netTrueConverter = MakeConverter();
    ASSERT_EQ(netTrueConverter->SetNbThreads(nbThreads), 0) << nbThreads;
    ASSERT_EQ(netTrueConverter->InitNetTrue("n.hdr"), 0) << nbThreads;
    const int16_t* read = netTrueConverter->mp_ShortPrompts[0][0];
    EXPECT_EQ(std::vector<int16_t>(read, read + bins), counts) << nbThreads;
    EXPECT_EQ(netTrueConverter->m_TotalNetTrues, sum) << nbThreads;
  }
}

// A count the parallel reads cannot run on is refused when it is set, so that
// a program driving the converter gets an error line instead of a runtime
// abort inside a reader; the earlier count stays and the inputs still load.
TEST_F(InputThreads, CountsTheReadsCannotRunOnAreRefusedAndTheEarlierCountStays)
{
  auto converter = MakeConverter();
  ASSERT_EQ(converter->SetNbThreads(3), 0);
  for (int nbThreads : {1025, 100000})
  {
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->SetNbThreads(nbThreads), 1); }),
              std::vector<std::string>{"***** oSinoModeCreation::SetNbThreads() -> Number of threads must be between 1 "
                                       "and 1024 (" + std::to_string(nbThreads) + " given) !"});
    EXPECT_EQ(converter->m_NbThreads, 3);
  }
  EXPECT_EQ(converter->InitInputFiles("", "", "span1.s.hdr", "", "r.hdr", "sc.hdr", "n.hdr", "acf.a", 1, 0.0f, false),
            0);
  // Below 1 a count reads as 1, and the limit itself is taken.
  for (const std::pair<int, int>& c : {std::pair<int, int>(0, 1), {-3, 1}, {1024, 1024}})
  {
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->SetNbThreads(c.first), 0); }), std::vector<std::string>());
    EXPECT_EQ(converter->m_NbThreads, c.second);
  }
}
