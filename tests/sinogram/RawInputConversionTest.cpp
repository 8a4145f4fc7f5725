// The float precorrected and net-trues inputs converted end to end: through
// InitInputFiles and ProcessListMode into the Veldar histogram data file,
// whose records and header are compared with the ones worked out by hand.
#include "RawInputFixtures.h"

#include "oOutputManager.h"

#include <memory>
#include <string>
#include <vector>

using namespace sinofixtures;
using namespace rawinputs;
using namespace testsupport;

namespace
{
// The output manager must outlive every message; a new one replaces the
// previous one only after it has taken over mp_Instance.
std::unique_ptr<oOutputManager> g_Manager;

// The fixture's format: 4 radial elements x 3 views x 2 sinograms, none of
// whose bins touches a gap. Sinogram 0 holds ring pair (0, 0), sinogram 1
// the pairs (1, 0) and (0, 1), in this order.
const int kElements = 4;
const int kViews = 3;
const int kSinograms = 2;
const int kBins = kElements * kViews * kSinograms;
// Bin (0, 0, 2) has a normalisation factor of 0 and is skipped.
const int kSkippedBin = 2;
const float kNorm = 2.0f;

void WriteNormalization()
{
  std::vector<float> factors(kBins, kNorm);
  factors[kSkippedBin] = 0.0f;
  WriteFloats("norm.n", factors);
  WriteLines("norm.n.hdr", {"!INTERFILE:=", "!name of data file:=norm.n"});
}

// Runs the command-line sequence on the given main input (float or net
// trues) with the normalisation; returns ProcessListMode's result, or 2 when
// an earlier step failed.
int Convert(const std::string& a_Root, const std::string& a_Float, const std::string& a_NetTrue, float a_Offset,
            int a_NbThreads)
{
  g_Manager.reset(new oOutputManager(a_Root, 0));
  oSinoModeCreation converter("mmr", 1, true, 5, 0, 1.0);
  if (converter.InitConversionTable("")) return 2;
  if (converter.InitInputFiles(a_Float, a_NetTrue, "", "", "", "", "norm.n.hdr", "", -1, a_Offset, false)) return 2;
  if (converter.InitCrystalMap("", true)) return 2;
  return converter.ProcessListMode(a_Root, true, a_NbThreads, true);
}

// The expected record of bin (s, v, e) with a normalisation field, the
// scatter field when a_WithScatter, and the 6 pairs of span 11.
std::string Record(uint32_t a_Time, float a_Prompt, bool a_WithScatter, float a_Scatter, int a_Sino, int a_View,
                   int a_Element)
{
  const uint32_t q1 = FirstCrystalIndex(a_Element, a_View);
  const uint32_t q2 = SecondCrystalIndex(a_Element, a_View);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  if (a_Sino == 0) pairs = {{q1, q2}};
  else pairs = {{kCrystalsPerRing + q1, q2}, {q1, kCrystalsPerRing + q2}};
  std::string bytes;
  AppendUint32(bytes, a_Time);
  AppendFloat(bytes, kNorm);
  AppendFloat(bytes, a_Prompt);
  if (a_WithScatter) AppendFloat(bytes, a_Scatter);
  AppendUint16(bytes, static_cast<uint16_t>(pairs.size()));
  pairs.resize(6, {0u, 0u});
  for (const auto& pair : pairs)
  {
    AppendUint32(bytes, pair.first);
    AppendUint32(bytes, pair.second);
  }
  return bytes;
}

std::string Header(const std::string& a_Root, uint32_t a_Start, uint32_t a_Duration, const std::string& a_Isotope,
                   int a_ScatterFlag)
{
  return "Data filename: " + a_Root + ".vdf\n"
         "Number of events: 23\n"
         "Data mode: histogram\n"
         "Data type: pet\n"
         "Start time (s): " + std::to_string(a_Start) + "\n"
         "Duration (s): " + std::to_string(a_Duration) + "\n"
         "Scanner name: PET_SIEMENS_MMR\n"
         "Maximum number of lines per event: 6\n"
         "Axial compression: 11\n"
         "Azymutal compression: 1\n"
         "Max ring diff: 60\n"
         "# This calibration factor takes the radial bin size and LOR-DOI factor into account\n"
         "Calibration factor: 2.08627\n"
         "Isotope: " + a_Isotope + "\n"
         "Attenuation correction flag: 0\n"
         "Normalization correction flag: 1\n"
         "Scatter correction flag: " + std::to_string(a_ScatterFlag) + "\n"
         "Random correction flag: 0\n";
}
}  // namespace

class RawInputConversion : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      ScratchDirTest::SetUp();
      WriteNormalization();
    }
};

TEST_F(RawInputConversion, FloatPrecorrectedBinsCountOneAndCarryTheirValueAsScatterTerm)
{
  // Bin item i holds 0.25 i - 1; the frame runs from 0 to 1,000 ms.
  WriteLines("f.hdr", FloatHeader().Lines());
  std::vector<float> values;
  for (int i = 0; i < kBins; i++) values.push_back(0.25f * static_cast<float>(i) - 1.0f);
  WriteFloats("f.dat", values);

  ASSERT_EQ(Convert("fl", "f.hdr", "", 0.0f, 1), 0);
  std::string expected;
  for (int b = 0; b < kBins; b++)
  {
    if (b == kSkippedBin) continue;
    const int s = b / (kElements * kViews), v = (b / kElements) % kViews, e = b % kElements;
    expected += Record(b == 0 ? 0u : 999u, 1.0f, true, values[static_cast<size_t>(b)], s, v, e);
  }
  const std::string data = ReadFile("fl/fl.vdf");
  ASSERT_EQ(data.size(), 23u * 66u);
  EXPECT_EQ(data, expected);
  // The last record, bin (1, 2, 3): positions 421 and 338, gap-free 374 and
  // 300, in rings (1, 0) and (0, 1); the additive term as read, not divided
  // by the factor.
  std::string last;
  AppendUint32(last, 999u);
  AppendFloat(last, 2.0f);
  AppendFloat(last, 1.0f);
  AppendFloat(last, 4.75f);
  AppendUint16(last, 2);
  for (uint32_t id : {822u, 300u, 374u, 748u}) AppendUint32(last, id);
  last += std::string(4 * 8, '\0');
  EXPECT_EQ(data.substr(22 * 66), last);
  EXPECT_EQ(ReadFile("fl/fl.vdh"), Header("fl", 0, 1, "INF", 1));

  // Three threads give the same bytes.
  ASSERT_EQ(Convert("fl3", "f.hdr", "", 0.0f, 3), 0);
  EXPECT_EQ(ReadFile("fl3/fl3.vdf"), expected);
}

TEST_F(RawInputConversion, NetTrueCountsAreThePromptCounts)
{
  // Counts 7 s - 3 v + e - 5, negatives included; start 10 s + 2,500 ms.
  WriteLines("n.hdr", NetTrueHeader().Lines());
  std::vector<int16_t> counts;
  for (int b = 0; b < kBins; b++)
  {
    const int s = b / (kElements * kViews), v = (b / kElements) % kViews, e = b % kElements;
    counts.push_back(static_cast<int16_t>(7 * s - 3 * v + e - 5));
  }
  WriteShorts("n.dat", counts);

  ASSERT_EQ(Convert("nt", "", "n.hdr", 2.5f, 2), 0);
  std::string expected;
  for (int b = 0; b < kBins; b++)
  {
    if (b == kSkippedBin) continue;
    const int s = b / (kElements * kViews), v = (b / kElements) % kViews, e = b % kElements;
    expected += Record(b == 0 ? 12000u : 311999u, static_cast<float>(counts[static_cast<size_t>(b)]), false, 0.0f, s,
                       v, e);
  }
  const std::string data = ReadFile("nt/nt.vdf");
  ASSERT_EQ(data.size(), 23u * 62u);
  EXPECT_EQ(data, expected);
  EXPECT_EQ(ReadFile("nt/nt.vdh"), Header("nt", 12, 300, "F-18", 0));
}
