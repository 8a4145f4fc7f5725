// Veldar normalisation data files of the list-mode converter: file names per
// frame, records worked out from the ring pairs of segment 0, the ACF field
// and the header lines, the record count of full sinograms with their gaps,
// the progress redraw, refusals and the files left by failures.
#include "ListModeCreationFixtures.h"
#include "oOutputManager.h"
#include "oTableMmr.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace lmfixtures;
using testsupport::AppendFloat;
using testsupport::AppendUint32;
using testsupport::FileExists;
using testsupport::ReadFile;

namespace
{
const std::string kPrefix = "***** oListModeCreation::BuildVeldarNormalizationFile() -> ";

// The hand-worked format: 2 radial elements x 1 view x 6 sinograms. Sinogram
// s lies in segment 0 at ring sum s: its ring pairs (r, s - r) for r from s
// down to 0 (decreasing ring difference), s + 1 lines of response per bin.
// Element 0, view 0 joins the gap-free positions 371 and 300, element 1 the
// positions 371 and 299.
const int kSmallElements = 2;
const int kSmallViews = 1;
const int kSmallSinograms = 6;
const uint32_t kQ1[kSmallElements] = {371, 371};
const uint32_t kQ2[kSmallElements] = {300, 299};
const uint32_t kCrystalsPerRing = 448;

// Factors of the small format, index (s x 1 + 0) x 2 + e: 1 + s + e / 4,
// except bin (0,0,0) at 0, bin (1,0,0) at -2 and bin (5,0,1) at 0.5.
std::vector<float> SmallFactors(float a_Offset = 0.0f)
{
  std::vector<float> factors;
  for (int s = 0; s < kSmallSinograms; ++s)
    for (int e = 0; e < kSmallElements; ++e) factors.push_back(a_Offset + 1.0f + s + 0.25f * e);
  factors[0] = 0.0f;
  factors[2] = -2.0f;
  factors[11] = 0.5f;
  return factors;
}

// The records of the small format, bin by bin, as the format defines them.
std::string SmallRecords(const std::vector<float>& a_Factors, const std::vector<float>& a_ACFs = {})
{
  std::string bytes;
  for (int s = 0; s < kSmallSinograms; ++s)
    for (int e = 0; e < kSmallElements; ++e)
    {
      const size_t bin = static_cast<size_t>(s * kSmallElements + e);
      const float value = static_cast<float>(s + 1) * a_Factors[bin];
      for (int r1 = s; r1 >= 0; --r1)
      {
        AppendFloat(bytes, value);
        if (!a_ACFs.empty()) AppendFloat(bytes, a_ACFs[bin]);
        AppendUint32(bytes, static_cast<uint32_t>(r1) * kCrystalsPerRing + kQ1[e]);
        AppendUint32(bytes, static_cast<uint32_t>(s - r1) * kCrystalsPerRing + kQ2[e]);
      }
    }
  return bytes;
}
const int kSmallRecords = 2 * (1 + 2 + 3 + 4 + 5 + 6);

std::string NormalizationHeader(const std::string& a_DataName, int64_t a_NbEvents, bool a_WithACF)
{
  return "Data filename: " + a_DataName + "\nNumber of events: " + std::to_string(a_NbEvents) +
         "\nData mode: normalization\nData type: pet\nScanner name: PET_SIEMENS_MMR\nAxial compression: 11\n"
         "Azymutal compression: 1\nMax ring diff: 60\nNormalization correction flag: 1\n" +
         (a_WithACF ? "Attenuation correction flag: 1\n" : "");
}

// Normalisation frames "<a_Name><f>.hdr" of the given dimensions and values,
// listed in "<a_Name>.txt".
void WriteNormalizationFrames(const std::string& a_Name, const std::vector<std::vector<float>>& a_Frames,
                              int a_NbElements, int a_NbViews, int a_NbSinograms)
{
  std::vector<std::string> headers;
  for (size_t f = 0; f < a_Frames.size(); ++f)
  {
    const std::string base = a_Name + std::to_string(f);
    WriteFrame(base + ".hdr", NormalizationLines(base + ".s", 0.0f, 100.0f, a_NbElements, a_NbViews, a_NbSinograms),
               base + ".s", a_Frames[f]);
    headers.push_back(base + ".hdr");
  }
  WriteFrameList(a_Name + ".txt", std::to_string(a_Frames.size()), headers);
}

std::unique_ptr<oListModeCreation> SmallConverter(const std::vector<std::vector<float>>& a_Frames, int a_Verbose = 0)
{
  WriteNormalizationFrames("n", a_Frames, kSmallElements, kSmallViews, kSmallSinograms);
  auto converter = MakeConverter(a_Verbose);
  EXPECT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
  return converter;
}

std::vector<std::string> FilesIn(const std::string& a_Dir)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(a_Dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

class ListModeNormalizationFile : public testsupport::ScratchDirTest
{
  protected:
    void SetUp() override
    {
      testsupport::ScratchDirTest::SetUp();
      mp_Manager.reset(new oOutputManager("lm", 0));
    }
    void TearDown() override
    {
      mp_Manager.reset();
      // The system never resets the pointer; the test does.
      oOutputManager::mp_Instance = nullptr;
      testsupport::ScratchDirTest::TearDown();
    }
    std::unique_ptr<oOutputManager> mp_Manager;
};

TEST_F(ListModeNormalizationFile, OneFrameGivesNormFilesWithEveryLineOfResponse)
{
  // Bin (5,0,1) has 6 lines of response and the factor 0.5: six records of
  // 3.0, the crystal pairs (2611,299), (2163,747), ... (371,2539); the bins
  // with factors 0 and -2 are written too (0 and -4).
  auto converter = SmallConverter({SmallFactors()});
  ASSERT_EQ(converter->BuildVeldarNormalizationFile(), 0);
  const std::string data = ReadFile("lm/lm_norm.vdf");
  EXPECT_EQ(data, SmallRecords(SmallFactors()));
  ASSERT_EQ(data.size(), 12u * kSmallRecords);
  std::string lastBin;
  for (uint32_t r1 : {5u, 4u, 3u, 2u, 1u, 0u})
  {
    AppendFloat(lastBin, 3.0f);
    AppendUint32(lastBin, r1 * 448 + 371);
    AppendUint32(lastBin, (5 - r1) * 448 + 299);
  }
  EXPECT_EQ(data.substr(data.size() - 72), lastBin);
  EXPECT_EQ(ReadFile("lm/lm_norm.vdh"), NormalizationHeader("lm_norm.vdf", kSmallRecords, false));
  EXPECT_EQ(FilesIn("lm"), (std::vector<std::string>{"lm.log", "lm_norm.vdf", "lm_norm.vdh"}));
}

TEST_F(ListModeNormalizationFile, ThreeFramesGiveNumberedFilesEachNamingItsOwnData)
{
  const std::vector<std::vector<float>> frames = {SmallFactors(0.0f), SmallFactors(10.0f), SmallFactors(20.0f)};
  auto converter = SmallConverter(frames);
  ASSERT_EQ(converter->BuildVeldarNormalizationFile(), 0);
  for (int f = 0; f < 3; ++f)
  {
    const std::string base = "lm_norm_fr" + std::to_string(f + 1);
    EXPECT_EQ(ReadFile("lm/" + base + ".vdf"), SmallRecords(frames[static_cast<size_t>(f)])) << f;
    EXPECT_EQ(ReadFile("lm/" + base + ".vdh"), NormalizationHeader(base + ".vdf", kSmallRecords, false)) << f;
  }
  EXPECT_EQ(FilesIn("lm"), (std::vector<std::string>{"lm.log", "lm_norm_fr1.vdf", "lm_norm_fr1.vdh", "lm_norm_fr2.vdf",
                                                     "lm_norm_fr2.vdh", "lm_norm_fr3.vdf", "lm_norm_fr3.vdh"}));
}

TEST_F(ListModeNormalizationFile, OnlyAnACFSinogramAddsTheACFFieldAndFlagLine)
{
  std::vector<float> acfs;
  for (int i = 0; i < kSmallSinograms * kSmallElements; ++i) acfs.push_back(1.5f + 0.125f * i);
  WriteFloats("acf.a", acfs);
  WriteFloats("mu.img", {0.01f});
  WriteLines("mu.hdr", MuMapLines("mu.img", 1, 1, 1, "2 2 2", {"patient orientation := HFP"}));
  struct Case
  {
    const char* m_Name;
    int m_Mode;          // -1: no attenuation input
    bool m_WithACF;
  };
  const Case cases[] = {{"none", -1, false}, {"mu-map", 0, false}, {"ACF sinogram", 1, true}};
  for (const Case& c : cases)
  {
    auto converter = SmallConverter({SmallFactors()});
    if (c.m_Mode >= 0)
    {
      converter->SetAttenuationMode(c.m_Mode);
      ASSERT_EQ(converter->InitAttenuation(c.m_Mode == 1 ? "acf.a" : "mu.hdr", true), 0) << c.m_Name;
    }
    ASSERT_EQ(converter->BuildVeldarNormalizationFile(), 0) << c.m_Name;
    const std::string data = ReadFile("lm/lm_norm.vdf");
    EXPECT_EQ(data.size(), (c.m_WithACF ? 16u : 12u) * kSmallRecords) << c.m_Name;
    EXPECT_EQ(data, SmallRecords(SmallFactors(), c.m_WithACF ? acfs : std::vector<float>())) << c.m_Name;
    const std::string header = ReadFile("lm/lm_norm.vdh");
    EXPECT_EQ(header, NormalizationHeader("lm_norm.vdf", kSmallRecords, c.m_WithACF)) << c.m_Name;
    EXPECT_EQ(testsupport::SplitLines(header).size(), c.m_WithACF ? 10u : 9u) << c.m_Name;
  }
}

TEST_F(ListModeNormalizationFile, RecordCountOfFullSinogramsIsTheirLinesOfResponse)
{
  // Two full sinograms (ring sums 0 and 1: one and two ring pairs). Of the
  // 86,688 bins of a sinogram 18,172 touch a gap: 68,516 x (1 + 2) records,
  // more than one block of writes.
  const int nbBins = 344 * 252 * 2;
  WriteNormalizationFrames("full", {std::vector<float>(static_cast<size_t>(nbBins), 2.0f)}, 344, 252, 2);
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNormalization("full.txt", 1.0f), 0);
  ASSERT_EQ(converter->BuildVeldarNormalizationFile(), 0);
  const int64_t nbRecords = 68516 * 3;
  const std::string data = ReadFile("lm/lm_norm.vdf");
  EXPECT_EQ(static_cast<int64_t>(data.size()), nbRecords * 12);
  EXPECT_EQ(ReadFile("lm/lm_norm.vdh"), NormalizationHeader("lm_norm.vdf", nbRecords, false));
  // The sum of the table's LOR counts, and every value n x 2.
  unsigned int ids1[6], ids2[6];
  int64_t sum = 0;
  for (int s = 0; s < 2; ++s)
    for (int v = 0; v < 252; ++v)
      for (int e = 0; e < 344; ++e) sum += converter->GetTable()->GetLORsFromSinoBin(s, v, e, ids1, ids2);
  EXPECT_EQ(sum, nbRecords);
  std::string first, last;
  AppendFloat(first, 2.0f);
  AppendFloat(last, 4.0f);
  EXPECT_EQ(data.substr(0, 4), first);
  EXPECT_EQ(data.substr(data.size() - 12, 4), last);
}

TEST_F(ListModeNormalizationFile, ProgressIsRedrawnOnTheConsoleOnly)
{
  // Twelve sinograms: the percentage is drawn at sinograms 0 and 10
  // (10 x 100 / 11), then 100 %.
  WriteNormalizationFrames("n", {std::vector<float>(12, 1.0f)}, 1, 1, 12);
  auto converter = MakeConverter(2);
  OutLines([&] { ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0); });
  const std::string logBefore = ReadFile("lm/lm.log");
  testing::internal::CaptureStdout();
  ASSERT_EQ(converter->BuildVeldarNormalizationFile(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string back(57, '\b');
  const std::string built = "oListModeCreation::BuildVeldarNormalizationFile() -> Build normalization data file "
                            "'lm/lm_norm.vdf'\n";
  const std::string header = "oListModeCreation::BuildVeldarNormalizationFile() -> Write normalization header file "
                             "'lm/lm_norm.vdh'\n";
  EXPECT_EQ(out, built + back + "  --> 0%" + std::string(17, ' ') + back + "  --> 90.9091%" + std::string(17, ' ') +
                   back + "  --> 100 %" + std::string(26, ' ') + "\n" + header);
  EXPECT_EQ(ReadFile("lm/lm.log"), logBefore + built + header);
}

TEST_F(ListModeNormalizationFile, RefusedWithoutALoadedNormalizationOrOutputManager)
{
  // A fresh converter, and one whose normalisation failed (its data file is
  // missing): both refuse and write nothing.
  WriteLines("bad.hdr", NormalizationLines("missing.s", 0.0f, 100.0f));
  WriteFrameList("bad.txt", "1", {"bad.hdr"});
  auto fresh = MakeConverter();
  auto failed = MakeConverter();
  ErrLines([&] { EXPECT_EQ(failed->InitNormalization("bad.txt", 1.0f), 1); });
  for (oListModeCreation* converter : {fresh.get(), failed.get()})
  {
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->BuildVeldarNormalizationFile(), 1); });
    EXPECT_EQ(errors, std::vector<std::string>(
                        {kPrefix + "The normalization must be initialized before the normalization data file !"}));
  }
  EXPECT_EQ(FilesIn("lm"), std::vector<std::string>{"lm.log"});

  auto loaded = SmallConverter({SmallFactors()});
  mp_Manager.reset();
  oOutputManager::mp_Instance = nullptr;
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(loaded->BuildVeldarNormalizationFile(), 1); });
  EXPECT_EQ(errors,
            std::vector<std::string>({kPrefix + "No output manager, the output file names cannot be formed !"}));
}

TEST_F(ListModeNormalizationFile, FailedFrameKeepsEarlierFramesAndWritesNoLaterOne)
{
  // The temporary data name of frame 2 is taken by a directory.
  std::filesystem::create_directories("lm/lm_norm_fr2.vdf.partial");
  const std::vector<std::vector<float>> frames = {SmallFactors(0.0f), SmallFactors(10.0f), SmallFactors(20.0f)};
  auto converter = SmallConverter(frames);
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->BuildVeldarNormalizationFile(), 1); });
  EXPECT_EQ(errors, std::vector<std::string>(
                      {kPrefix + "Failed to create output data file 'lm/lm_norm_fr2.vdf.partial' !"}));
  EXPECT_EQ(ReadFile("lm/lm_norm_fr1.vdf"), SmallRecords(frames[0]));
  EXPECT_EQ(FilesIn("lm"), (std::vector<std::string>{"lm.log", "lm_norm_fr1.vdf", "lm_norm_fr1.vdh",
                                                     "lm_norm_fr2.vdf.partial"}));
}

TEST_F(ListModeNormalizationFile, HeaderThatCannotBeCreatedLeavesTheRecordsUnderTheTemporaryName)
{
  auto converter = SmallConverter({SmallFactors()});
  std::filesystem::create_directories("lm/lm_norm.vdh.partial");
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->BuildVeldarNormalizationFile(), 1); });
  EXPECT_EQ(errors, std::vector<std::string>(
                      {kPrefix + "Failed to create output header file 'lm/lm_norm.vdh.partial' (Is a directory) !",
                       kPrefix + "The records written so far are kept in 'lm/lm_norm.vdf.partial' !"}));
  EXPECT_EQ(ReadFile("lm/lm_norm.vdf.partial"), SmallRecords(SmallFactors()));
  // The directory, which is no header, stays.
  EXPECT_TRUE(std::filesystem::is_directory("lm/lm_norm.vdh.partial"));
  EXPECT_FALSE(FileExists("lm/lm_norm.vdf"));
  EXPECT_FALSE(FileExists("lm/lm_norm.vdh"));
}

TEST_F(ListModeNormalizationFile, ShortWriteFailsAndLeavesTheEarlierPairAsItWas)
{
  auto first = SmallConverter({SmallFactors()});
  ASSERT_EQ(first->BuildVeldarNormalizationFile(), 0);
  const std::string data = ReadFile("lm/lm_norm.vdf");
  const std::string header = ReadFile("lm/lm_norm.vdh");
  // A second build of other values into a disk that takes 400 bytes per
  // file: the one block of 504 bytes fails, at the last bin, and nothing of
  // it stays.
  auto second = SmallConverter({SmallFactors(5.0f)});
  std::vector<std::string> errors;
  {
    testsupport::ScopedFileSizeLimit limit(400);
    errors = ErrLines([&] { EXPECT_EQ(second->BuildVeldarNormalizationFile(), 1); });
  }
  EXPECT_EQ(errors, std::vector<std::string>({kPrefix + "Failed to write all data for sinogram bin [5;0;1] !"}));
  EXPECT_EQ(ReadFile("lm/lm_norm.vdf"), data);
  EXPECT_EQ(ReadFile("lm/lm_norm.vdh"), header);
  EXPECT_EQ(FilesIn("lm"), (std::vector<std::string>{"lm.log", "lm_norm.vdf", "lm_norm.vdh"}));
}
