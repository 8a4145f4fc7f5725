// Per-event correction terms of the list-mode converter: neutral values,
// rates per frame with dose fraction and replicates, the normalisation frame
// of each frame, the ACF sinogram and the totals.
#include "ListModeCreationFixtures.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace lmfixtures;

namespace
{
// Frames "<a_Name><f>" of the tiny format, one value a_Values[f] in every
// bin (or plane bin), frame f lasting a_Durations[f] s; list "<a_Name>.txt".
void WriteUniformFrames(const std::string& a_Name, const std::vector<float>& a_Values,
                        const std::vector<float>& a_Durations, bool a_Normalization, bool a_Planes)
{
  std::vector<std::string> headers;
  for (size_t f = 0; f < a_Values.size(); ++f)
  {
    const std::string base = a_Name + std::to_string(f);
    const std::vector<std::string> lines = a_Normalization ? NormalizationLines(base + ".s", 0.0f, a_Durations[f])
                                                           : NamedLines(base + ".s", 0.0f, a_Durations[f]);
    WriteFrame(base + ".hdr", lines, base + ".s",
               std::vector<float>(static_cast<size_t>(a_Planes ? kNbPlaneBins : kNbBins), a_Values[f]));
    headers.push_back(base + ".hdr");
  }
  WriteFrameList(a_Name + ".txt", std::to_string(a_Values.size()), headers);
}

// Plane of the ring pairs of sinogram s of the span-11 table: segment 0
// holds one sinogram per ring sum, so sinograms 0 and 1 use planes 0 and 1.
const int kPlaneOfSinogram1 = 1;
}  // namespace

class ListModeCorrections : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeCorrections, NeutralValuesWithoutInputsAndNoTrace)
{
  auto converter = MakeConverter(5);
  std::vector<std::string> out = OutLines([&] {
    EXPECT_EQ(converter->ComputeScatterRate(1, 1, 1), 0.0f);
    EXPECT_EQ(converter->ComputeRandomRate(1, 1, 1), 0.0f);
    EXPECT_EQ(converter->ComputeNormalizationFactor(1, 1, 1), 1.0f);
    EXPECT_EQ(converter->ComputeACFFromSino(1, 1, 1), 1.0f);
    EXPECT_EQ(converter->ComputeCountLor(1, 1, 1), 1.0f);
    EXPECT_EQ(converter->ComputeTotalScatter(), 0.0f);
    EXPECT_EQ(converter->ComputeTotalRandom(), 0.0f);
  });
  EXPECT_TRUE(out.empty());
}

TEST_F(ListModeCorrections, RatesScaleByDoseFractionFrameDurationAndReplicates)
{
  WriteUniformFrames("n", {2.0f}, {600.0f}, true, false);
  WriteUniformFrames("r", {30.0f}, {0.0f}, false, false);
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
  OutLines([&] { ASSERT_EQ(converter->InitRandom("r.txt"), 0); });
  converter->SetNbReplicates(1);
  // Without scatter the timing is the normalisation's: 30 / 600 s.
  EXPECT_EQ(converter->ComputeRandomRate(3, 2, 1), 0.05f);
  EXPECT_EQ(converter->ComputeScatterRate(3, 2, 1), 0.0f);
  EXPECT_EQ(converter->ComputeNormalizationFactor(3, 2, 1), 2.0f);
  // Half the dose in each of two replicates: a quarter of the rate.
  converter->SetDoseFraction(0.5);
  converter->SetNbReplicates(2);
  EXPECT_EQ(converter->ComputeRandomRate(3, 2, 1), 0.0125f);
  // Totals: 24 bins of 30, times 0.5, over 2 replicates.
  EXPECT_EQ(converter->ComputeTotalRandom(), 180.0f);
}

TEST_F(ListModeCorrections, OneRandomsFrameOverSeveralNormalizationFramesSpansThemAll)
{
  // Without scatter the one randoms frame (30 in every bin) serves every
  // normalisation frame: its rates are divided by the span of the frame
  // table, from the start of the first frame to the stop of the last,
  // however the normalisation is split.
  struct Case
  {
    const char* m_Name;
    std::vector<std::pair<float, float>> m_Frames;  // start and duration, s
    float m_Rate;
  };
  const Case cases[] = {
    {"one frame of 600 s", {{0.0f, 600.0f}}, 0.05f},
    {"three frames of 200 s", {{0.0f, 200.0f}, {200.0f, 200.0f}, {400.0f, 200.0f}}, 0.05f},
    {"two frames and a gap", {{100.0f, 100.0f}, {300.0f, 200.0f}}, 0.075f},
  };
  WriteUniformFrames("r", {30.0f}, {0.0f}, false, false);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::vector<std::string> headers;
    for (std::size_t f = 0; f < c.m_Frames.size(); ++f)
    {
      const std::string base = "n" + std::to_string(f);
      WriteFrame(base + ".hdr", NormalizationLines(base + ".s", c.m_Frames[f].first, c.m_Frames[f].second), base + ".s",
                 std::vector<float>(static_cast<size_t>(kNbBins), 2.0f));
      headers.push_back(base + ".hdr");
    }
    WriteFrameList("n.txt", std::to_string(headers.size()), headers);
    auto converter = MakeConverter();
    ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
    OutLines([&] { ASSERT_EQ(converter->InitRandom("r.txt"), 0); });
    converter->SetNbReplicates(1);
    for (int32_t f = 0; f < static_cast<int32_t>(c.m_Frames.size()); ++f)
    {
      converter->SetCurrentFrame(f);
      EXPECT_EQ(converter->ComputeRandomRate(3, 2, 1), c.m_Rate) << f;
    }
    // The total is the frame's: 24 bins of 30.
    EXPECT_EQ(converter->ComputeTotalRandom(), 720.0f);
  }
}

TEST_F(ListModeCorrections, FramesSelectTheirOwnOrTheOnlyNormalizationFrame)
{
  // Scatter frames of 20, 40 and 80 s; scatter value 60 in frame 2.
  WriteUniformFrames("s", {6.0f, 12.0f, 60.0f}, {20.0f, 40.0f, 80.0f}, false, true);
  WriteUniformFrames("n1", {4.0f}, {1.0f}, true, false);
  WriteUniformFrames("n3", {1.0f, 2.0f, 5.0f}, {1.0f, 1.0f, 1.0f}, true, false);
  struct Case
  {
    const char* m_Normalization;
    float m_FactorFrame2;
    float m_TotalScatter;
  };
  // Total: every sinogram adds its plane's 12 bins, each divided by its factor:
  // 2 sinograms x 12 bins x (6 / n0 + 12 / n1 + 60 / n2), times 0.5 / 2.
  const Case cases[] = {{"n1.txt", 4.0f, 0.25f * 24.0f * (1.5f + 3.0f + 15.0f)},
                        {"n3.txt", 5.0f, 0.25f * 24.0f * (6.0f + 6.0f + 12.0f)}};
  for (const Case& c : cases)
  {
    auto converter = MakeConverter();
    ASSERT_EQ(converter->InitNormalization(c.m_Normalization, 1.0f), 0);
    ASSERT_EQ(converter->InitScatter("s.txt", ""), 0);
    converter->SetDoseFraction(0.5);
    converter->SetNbReplicates(2);
    converter->SetCurrentFrame(2);
    EXPECT_EQ(converter->ComputeNormalizationFactor(0, 1, kPlaneOfSinogram1), c.m_FactorFrame2);
    // 60 x 0.5 / 80 s, over 2 replicates.
    EXPECT_EQ(converter->ComputeScatterRate(0, 1, kPlaneOfSinogram1), 0.1875f);
    EXPECT_EQ(converter->ComputeTotalScatter(), c.m_TotalScatter) << c.m_Normalization;
    converter->SetCurrentFrame(0);
    EXPECT_EQ(converter->ComputeScatterRate(0, 1, kPlaneOfSinogram1), 0.075f);
  }
}

TEST_F(ListModeCorrections, ScatterComesFromThePlaneOfTheSinogramsFirstRingPair)
{
  WriteUniformFrames("n", {1.0f}, {10.0f}, true, false);
  // Plane p holds the value p in every bin.
  std::vector<float> planes;
  for (int p = 0; p < kNbPlanes; ++p)
    for (int b = 0; b < kNbElements * kNbViews; ++b) planes.push_back(static_cast<float>(p));
  WriteFrame("s.hdr", NamedLines("s.s", 0.0f, 1.0f), "s.s", planes);
  WriteFrameList("s.txt", "1", {"s.hdr"});
  auto converter = MakeConverter(5);
  OutLines([&] {
    ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
    ASSERT_EQ(converter->InitScatter("s.txt", ""), 0);
  });
  converter->SetNbReplicates(1);
  const std::vector<std::string> out = OutLines([&] {
    EXPECT_EQ(converter->ComputeScatterRate(2, 1, 0), 0.0f);
    EXPECT_EQ(converter->ComputeScatterRate(2, 1, 1), 1.0f);
    // No table of LOR counts is ever loaded: 1, without a trace.
    EXPECT_EQ(converter->ComputeCountLor(2, 1, 1), 1.0f);
  });
  EXPECT_EQ(out, std::vector<std::string>({"oListModeCreation::ComputeScatterRate() -> Compute rate for bin [2;1;0]",
                                           "oListModeCreation::ComputeScatterRate() -> Compute rate for bin [2;1;1]"}));
}

TEST_F(ListModeCorrections, TotalScatterSkipsZeroFactorsButNotNotANumber)
{
  // Normalisation: bin 5 of sinogram 0 has the factor 0, the others 2.
  std::vector<float> factors(static_cast<size_t>(kNbBins), 2.0f);
  factors[5] = 0.0f;
  WriteFrame("n.hdr", NormalizationLines("n.s", 0.0f, 1.0f), "n.s", factors);
  WriteFrameList("n.txt", "1", {"n.hdr"});
  WriteUniformFrames("s", {3.0f}, {1.0f}, false, true);
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
  ASSERT_EQ(converter->InitScatter("s.txt", ""), 0);
  converter->SetNbReplicates(1);
  // 23 bins of 3 / 2.
  EXPECT_EQ(converter->ComputeTotalScatter(), 34.5f);

  factors[5] = std::numeric_limits<float>::quiet_NaN();
  WriteFloats("n.s", factors);
  auto second = MakeConverter();
  ASSERT_EQ(second->InitNormalization("n.txt", 1.0f), 0);
  ASSERT_EQ(second->InitScatter("s.txt", ""), 0);
  second->SetNbReplicates(1);
  EXPECT_TRUE(std::isnan(second->ComputeTotalScatter()));
}

TEST_F(ListModeCorrections, ScatterNeedsTheNormalizationItIsDividedBy)
{
  // A normalisation refused after its data are read leaves no scatter
  // input either: the scatter reader refuses, rates and totals stay 0.
  WriteFrame("n.hdr", NormalizationLines("n.s", 0.0f, 1.0f), "n.s", Ramp(kNbBins - 1, 1.0f));
  WriteFrameList("n.txt", "1", {"n.hdr"});
  WriteUniformFrames("s", {3.0f}, {1.0f}, false, true);
  auto converter = MakeConverter();
  ErrLines([&] {
    EXPECT_EQ(converter->InitNormalization("n.txt", 1.0f), 1);
    EXPECT_EQ(converter->InitScatter("s.txt", ""), 1);
  });
  converter->SetNbReplicates(1);
  EXPECT_EQ(converter->ComputeScatterRate(0, 0, 0), 0.0f);
  EXPECT_EQ(converter->ComputeTotalScatter(), 0.0f);
}

TEST_F(ListModeCorrections, AttenuationFactorFromTheSinogramOnlyInSinogramMode)
{
  WriteUniformFrames("n", {1.0f}, {1.0f}, true, false);
  WriteFloats("acf.s", Ramp(kNbBins + 3, 1.5f));
  WriteFloats("mu.img", {0.0f});
  WriteLines("mu.hdr", MuMapLines("mu.img", 1, 1, 1));
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
  converter->SetAttenuationMode(1);
  ASSERT_EQ(converter->InitAttenuation("acf.s", false), 0);
  // Item (1 x 3 + 2) x 4 + 3 = 23; a longer file's tail is not read.
  EXPECT_EQ(converter->ComputeACFFromSino(3, 2, 1), 24.5f);
  EXPECT_EQ(converter->ComputeACFFromSino(0, 0, 0), 1.5f);

  auto muMap = MakeConverter();
  ASSERT_EQ(muMap->InitNormalization("n.txt", 1.0f), 0);
  ASSERT_EQ(LoadMuMap(*muMap, "mu.hdr"), 0);
  EXPECT_EQ(muMap->ComputeACFFromSino(3, 2, 1), 1.0f);
}
