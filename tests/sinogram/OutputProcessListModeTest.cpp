#include "TestSupport.h"

#include "OutputFixture.h"
#include "OutputRunFixture.h"
#include "oHistogramBinWorker.h"
#include "oOutputManager.h"
#include "oRunSequence.h"
#include "oScanner.h"
#include "oSinoModeCreation.h"
#include "oSinoModeCreationOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>


using namespace testsupport;
using namespace outputfixture;

namespace
{
// Reads a field through memcpy, since the 62- and 74-byte records leave fields at offsets that
// need not be aligned. Nothing checks the range: callers first assert the size of the data.
uint32_t U32(const std::string& a_Bytes, std::size_t a_Offset)
{
  uint32_t value;
  std::memcpy(&value, a_Bytes.data() + a_Offset, 4);
  return value;
}

float F32(const std::string& a_Bytes, std::size_t a_Offset)
{
  float value;
  std::memcpy(&value, a_Bytes.data() + a_Offset, 4);
  return value;
}

// The two crystal indices of one line of response, with gaps removed and 448 crystals to a ring.
// For example, 2611 is 5 x 448 + 371, crystal 371 of ring 5.
struct Pair
{
  uint32_t m_First;
  uint32_t m_Second;
};

// The expected 74-byte record of a bin with every correction.
std::string FullRecord(uint32_t a_Time, float a_ACF, float a_Random, float a_Norm, float a_Prompt, float a_Scatter,
                       const std::vector<Pair>& a_Pairs)
{
  // The size is 4 bytes of time, five floats (20), a 16-bit pair count (2) and six pairs of 8
  // bytes (48), 74 in all. The pair count gives the real pairs only, while the zero pairs after
  // them bring each record to the same length.
  std::string bytes;
  AppendUint32(bytes, a_Time);
  AppendFloat(bytes, a_ACF);
  AppendFloat(bytes, a_Random);
  AppendFloat(bytes, a_Norm);
  AppendFloat(bytes, a_Prompt);
  AppendFloat(bytes, a_Scatter);
  AppendUint16(bytes, static_cast<uint16_t>(a_Pairs.size()));
  for (const Pair& pair : a_Pairs)
  {
    AppendUint32(bytes, pair.m_First);
    AppendUint32(bytes, pair.m_Second);
  }
  for (std::size_t i = a_Pairs.size(); i < 6; i++)
  {
    AppendUint32(bytes, 0u);
    AppendUint32(bytes, 0u);
  }
  return bytes;
}

// Event times are in milliseconds: the start is 10,000 and the last millisecond of the acquisition
// is (10 + 600) x 1000 - 1 = 609,999.
const uint32_t kStartMs = kStartTime * 1000u;
const uint32_t kEndMinusOneMs = (kStartTime + kDuration) * 1000u - 1u;

// Whether a temporary file (data or header) is left in the directory.
bool HasPartialFiles(const std::string& a_Root)
{
  // Only the top level of the directory is searched. Output files are named after the root, so a
  // root name must not itself contain ".partial" or "_th", or this would report a leftover that is
  // not there.
  for (const auto& entry : std::filesystem::directory_iterator(a_Root))
  {
    const std::string name = entry.path().filename().string();
    if (name.find(".partial") != std::string::npos || name.find("_th") != std::string::npos) return true;
  }
  return false;
}
}  // namespace

// The remainder of the division goes to the first threads, one element each: 10 over 3 is 3 with
// remainder 1, hence 4, 3, 3. With more threads than elements, the surplus threads get a count of
// 0 and a first index equal to the length.
TEST(OutputThreadBlock, StaticSplitGivesTheFirstBlocksOneMore)
{
  struct Case
  {
    int64_t m_Length;
    int m_Threads;
    std::vector<std::pair<int64_t, int64_t>> m_Blocks;  // first, count
  };
  const Case cases[] = {
    {10, 3, {{0, 4}, {4, 3}, {7, 3}}},
    {10, 1, {{0, 10}}},
    {2, 4, {{0, 1}, {1, 1}, {2, 0}, {2, 0}}},
    {12, 4, {{0, 3}, {3, 3}, {6, 3}, {9, 3}}},
  };
  for (const Case& c : cases)
    for (int t = 0; t < c.m_Threads; t++)
    {
      // Starting from -1, which is no valid result, shows up an output that the function leaves
      // unset.
      int64_t first = -1, count = -1;
      Misc_ComputeThreadBlock(c.m_Length, c.m_Threads, t, &first, &count);
      EXPECT_EQ(first, c.m_Blocks[t].first) << c.m_Length << " over " << c.m_Threads << ", thread " << t;
      EXPECT_EQ(count, c.m_Blocks[t].second) << c.m_Length << " over " << c.m_Threads << ", thread " << t;
    }
}

// The arguments are a position in the list, then the start and end in milliseconds. Position
// 72557855 is the last of a full-size list, 837 x 252 x 344 - 1. With an end of 0 the result must
// be 0, since subtracting a millisecond would wrap round in an unsigned value.
TEST(OutputEventTime, StartForTheFirstPositionEndMinusOneMillisecondElse)
{
  EXPECT_EQ(Misc_HistogramEventTime(0, 10000, 610000), 10000u);
  EXPECT_EQ(Misc_HistogramEventTime(1, 10000, 610000), 609999u);
  EXPECT_EQ(Misc_HistogramEventTime(72557855, 0, 600000), 599999u);
  EXPECT_EQ(Misc_HistogramEventTime(5, 0, 0), 0u);
}

class OutputProcessListMode : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      // The base class goes first because the acquisition is written into the working directory,
      // where the relative header names in Convert() are looked up.
      ScratchDirTest::SetUp();
      WriteAcquisition(".");
    }
};

// Randoms and scatter are divided by the duration of 600 s, and scatter also by the normalisation
// factor. For bin (5,0,1), randoms are (60 x 2 + 5) / 600, scatter is (12 x 6 + 0) / 600 / 2, and
// the prompt count is 2 in each of six ring pairs, 12. Its pairs run from rings (5,0) to (0,5), so
// the first index falls by 448 from pair to pair while the second rises by 448.
TEST_F(OutputProcessListMode, HandWorkedRecordsWithEveryCorrection)
{
  ASSERT_EQ(Convert("run", 1), 0);
  const std::string data = ReadFile("run/run.vdf");
  // 15,064 records of 74 bytes make 1,114,736 bytes. This is an ASSERT because the substr() calls
  // below would throw on a file that is too short.
  ASSERT_EQ(data.size(), static_cast<std::size_t>(kKeptBins) * 74u);
  EXPECT_FALSE(HasPartialFiles("run"));

  // Record 0: bin (0,0,0), ring pair (0,0), positions 418 and 338 (gap-free
  // 371 and 300); one span-1 sinogram of count 1; start time.
  EXPECT_EQ(data.substr(0, 74), FullRecord(kStartMs, ACF(0, 0, 0), 60.0f / 600.0f, 2.0f, 1.0f, (12.0f / 600.0f) / 2.0f,
                                           {{371u, 300u}}));
  // Record 1: bin (0,0,1), positions 418 and 337 (gap-free 371 and 299).
  EXPECT_EQ(data.substr(74, 74), FullRecord(kEndMinusOneMs, ACF(0, 0, 1), 120.0f / 600.0f, 2.0f, 2.0f,
                                            (12.0f / 600.0f) / 2.0f, {{371u, 299u}}));
  // Record 2: bins (0,0,2) and (0,0,3) are skipped (factors 0 and -1); bin
  // (0,1,0), positions 419 and 339 (gap-free 372 and 301), count 5.
  EXPECT_EQ(data.substr(148, 74), FullRecord(kEndMinusOneMs, ACF(0, 1, 0), 60.0f / 600.0f, 2.0f, 5.0f,
                                             (13.0f / 600.0f) / 2.0f, {{372u, 301u}}));
  // Record 89: bin (5,0,1); 16 records of sinogram 0 and 18 of each of
  // sinograms 1 to 4 come before. Six ring pairs (5,0) ... (0,5), so six
  // span-1 sinograms of count 2; scatter from plane 5 + 0.
  EXPECT_EQ(data.substr(89 * 74, 74),
            FullRecord(kEndMinusOneMs, ACF(5, 0, 1), 125.0f / 600.0f, 2.0f, 12.0f, (72.0f / 600.0f) / 2.0f,
                       {{2611u, 299u}, {2163u, 747u}, {1715u, 1195u}, {1267u, 1643u}, {819u, 2091u}, {371u, 2539u}}));

  // The whole header is compared, so the order of its lines, their wording and the number of
  // digits in the calibration factor are all fixed here.
  EXPECT_EQ(ReadFile("run/run.vdh"),
            "Data filename: run.vdf\n"
            "Number of events: " + std::to_string(kKeptBins) + "\n"
            "Data mode: histogram\n"
            "Data type: pet\n"
            "Start time (s): 10\n"
            "Duration (s): 600\n"
            "Scanner name: PET_SIEMENS_MMR\n"
            "Maximum number of lines per event: 6\n"
            "Axial compression: 11\n"
            "Azymutal compression: 1\n"
            "Max ring diff: 60\n"
            "# This calibration factor takes the radial bin size and LOR-DOI factor into account\n"
            "Calibration factor: 2.08627\n"
            "Isotope: F-18\n"
            "Attenuation correction flag: 1\n"
            "Normalization correction flag: 1\n"
            "Scatter correction flag: 1\n"
            "Random correction flag: 1\n");
}

// The order of the records and the start time given to the first one must not depend on how the
// bins are split over threads, so the single-thread output serves as the reference.
TEST_F(OutputProcessListMode, SameBytesForEveryThreadCount)
{
  ASSERT_EQ(Convert("t1", 1), 0);
  const std::string data = ReadFile("t1/t1.vdf");
  const std::string header = ReadFile("t1/t1.vdh");
  ASSERT_EQ(data.size(), static_cast<std::size_t>(kKeptBins) * 74u);
  for (int threads : {2, 3, 7})
  {
    const std::string root = "t" + std::to_string(threads);
    ASSERT_EQ(Convert(root, threads), 0);
    // The strings are compared inside EXPECT_TRUE so that a mismatch does not print more than a
    // megabyte of binary data.
    EXPECT_TRUE(ReadFile(root + "/" + root + ".vdf") == data) << threads << " threads";
    // The header names its own data file; everything else is the same.
    std::string expected = header;
    // The replaced length of 6 is that of "t1.vdf", the only text in the header that depends on
    // the root.
    expected.replace(expected.find("t1.vdf"), 6, root + ".vdf");
    EXPECT_EQ(ReadFile(root + "/" + root + ".vdh"), expected) << threads << " threads";
    EXPECT_FALSE(HasPartialFiles(root)) << threads << " threads";
  }
}

TEST_F(OutputProcessListMode, RecordsWrittenBeforeALossStayWholeAndInOrder)
{
  // A file-size limit stops the data file part of the way: the kept
  // temporary file is a prefix of whole records of the complete output, the
  // lost records are told block by block, and the earlier pair of files
  // stays as it was. The limit lies above the largest single write of 3
  // threads (their 192 chunk slots of 64 records, 909,312 bytes, gathered
  // when a busy machine holds the writer back) and below the 1,114,736
  // bytes of the whole output, so that some records always reach the file
  // and some never do.
  ASSERT_EQ(Convert("whole", 1), 0);
  const std::string data = ReadFile("whole/whole.vdf");
  std::filesystem::create_directories("cut");
  WriteFile("cut/cut.vdf", "earlier data");
  WriteFile("cut/cut.vdh", "earlier header");
  int result = 0;
  std::vector<std::string> lines;
  {
    ScopedFileSizeLimit limit(1000000);
    testing::internal::CaptureStderr();
    result = Convert("cut", 3);
    lines = SplitLines(testing::internal::GetCapturedStderr());
  }
  EXPECT_EQ(result, 1);
  const std::string kept = ReadFile("cut/cut.vdf.partial");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LE(kept.size(), 1000000u);
  EXPECT_EQ(kept.size() % 74u, 0u);
  EXPECT_TRUE(kept == data.substr(0, kept.size()));
  EXPECT_EQ(ReadFile("cut/cut.vdf"), "earlier data");
  EXPECT_EQ(ReadFile("cut/cut.vdh"), "earlier header");

  const std::string caller = "***** oSinoModeCreation::ProcessListMode() -> ";
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front(), caller + "Failed to write all data into partial file 'cut/cut.vdf.partial' (File too large) !");
  EXPECT_EQ(lines[lines.size() - 2], "***** One or multiple threads have failed in writing list-mode file !");
  EXPECT_EQ(lines.back(), caller + "The records of the failed run are kept in 'cut/cut.vdf.partial' !");
  int64_t lost = 0;
  for (std::size_t i = 1; i + 2 < lines.size(); i++)
  {
    const std::string countSuffix = " were not written !";
    if (lines[i].size() > countSuffix.size() &&
        lines[i].substr(lines[i].size() - countSuffix.size()) == countSuffix)
      lost += std::stoll(lines[i].substr(caller.size()));
    else EXPECT_EQ(lines[i].rfind(caller + "Failed to write all data (19 in output tarvion file (0 written)", 0), 0u) << lines[i];
  }
  EXPECT_EQ(lost, kKeptBins - static_cast<int64_t>(kept.size() / 74u));
}
TEST_F(OutputProcessListMode, FlagsDecideTheRecordFields)
{
  struct Case
  {
    Inputs m_Inputs;
    std::size_t m_RecordBytes;
    const char* m_Flags;
  };
  Inputs normOnly;
  normOnly.m_Randoms = false;
  normOnly.m_Scatter = false;
  normOnly.m_AttenuationType = -1;
  Inputs withACF = normOnly;
  withACF.m_AttenuationType = 1;
  Inputs withRandomsAndScatter = normOnly;
  withRandomsAndScatter.m_Randoms = true;
  withRandomsAndScatter.m_Scatter = true;
  const Case cases[] = {
    {normOnly, 62u, "Attenuation correction flag: 0\nNormalization correction flag: 1\nScatter correction flag: 0\nRandom correction flag: 0\n"},
    {withACF, 66u, "Attenuation correction flag: 1\nNormalization correction flag: 1\nScatter correction flag: 0\nRandom correction flag: 0\n"},
    {withRandomsAndScatter, 70u, "Attenuation correction flag: 0\nNormalization correction flag: 1\nScatter correction flag: 1\nRandom correction flag: 1\n"},
    {Inputs(), 74u, "Attenuation correction flag: 1\nNormalization correction flag: 1\nScatter correction flag: 1\nRandom correction flag: 1\n"},
  };
  int index = 0;
  for (const Case& c : cases)
  {
    const std::string root = "f" + std::to_string(index++);
    ASSERT_EQ(Convert(root, 2, c.m_Inputs), 0);
    const std::string data = ReadFile(root + "/" + root + ".vdf");
    EXPECT_EQ(data.size(), static_cast<std::size_t>(kKeptBins) * c.m_RecordBytes);
    const std::string header = ReadFile(root + "/" + root + ".vdh");
    EXPECT_NE(header.find(c.m_Flags), std::string::npos) << header;
  }
  // Prompts and normalisation only: time, factor, count, n, pairs.
  std::string expected;
  AppendUint32(expected, kEndMinusOneMs);
  AppendFloat(expected, 2.0f);
  AppendFloat(expected, 2.0f);
  AppendUint16(expected, 1);
  AppendUint32(expected, 371u);
  AppendUint32(expected, 299u);
  for (int i = 0; i < 10; i++) AppendUint32(expected, 0u);
  EXPECT_EQ(ReadFile("f0/f0.vdf").substr(62, 62), expected);
}

// Every ordered comparison with NaN is false, so such a factor passes a test for "0 or below" and
// also fails a test for "positive"; the two tests are not opposites here. Writing them as one
// condition and its negation would change these records.
TEST_F(OutputProcessListMode, NaNFactorIsNotSkippedAndGivesNoScatterTerm)
{
  // Only a factor of 0 or below skips a bin. A factor that is not a number
  // keeps the bin, carries the factor as read, and the scatter term, which
  // is divided only by a positive factor, is 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Replaces only the data of the factors; the header written by SetUp() still fits. Bin (0,0,1)
  // was already kept with its factor of 2, so the number of records does not change.
  WriteFile("norm.n", FloatSinogram(kSinograms, [nan](int s, int v, int e) {
              return (s == 0 && v == 0 && e == 1) ? nan : Norm(s, v, e);
            }));
  ASSERT_EQ(Convert("nan", 1), 0);
  const std::string data = ReadFile("nan/nan.vdf");
  ASSERT_EQ(data.size(), static_cast<std::size_t>(kKeptBins) * 74u);
  EXPECT_EQ(data.substr(74, 74), FullRecord(kEndMinusOneMs, ACF(0, 0, 1), 120.0f / 600.0f, nan, 2.0f, 0.0f,
                                            {{371u, 299u}}));
  EXPECT_NE(ReadFile("nan/nan.vdh").find("Number of events: " + std::to_string(kKeptBins) + "\n"), std::string::npos);

  // The same bin in the generic format, where a record is 20 bytes of fields and six entries of 12
  // bytes, 92 in all.
  ASSERT_EQ(Convert("nanlm", 1, Inputs(), false), 0);
  const std::string lm = ReadFile("nanlm/nanlm.tlm");
  ASSERT_EQ(lm.size(), static_cast<std::size_t>(kKeptBins) * 92u);
  std::string expected;
  AppendInt16(expected, 2);
  AppendUint32(expected, kEndMinusOneMs);
  AppendFloat(expected, 0.0f);
  AppendFloat(expected, 120.0f / 600.0f);
  AppendFloat(expected, nan);
  AppendUint16(expected, 1);
  AppendUint32(expected, 371u);
  AppendUint32(expected, 299u);
  AppendFloat(expected, ACF(0, 0, 1));
  // The 32 bytes are the fields and the one real entry. Comparing bytes also works for the NaN,
  // which would never be equal to itself as a float.
  EXPECT_EQ(lm.substr(92, 32), expected);
}

// Without padding the length of a record depends on its pair count, so records can no longer be
// found by multiplying an index by a fixed size; a reader has to follow the pair count of each
// one.
TEST_F(OutputProcessListMode, WithoutEqualLORCountsRecordsHoldTheRealPairsOnly)
{
  // Every kept bin carries one pair per ring pair of its sinogram: the 4,084
  // ring pairs of the table over 18 kept bins per sinogram, less the two
  // skipped bins of sinogram 0 (one pair each).
  const std::size_t pairs = 18u * 4084u - 2u;
  ASSERT_EQ(Convert("nopad", 2, Inputs(), true, nullptr, false), 0);
  const std::string data = ReadFile("nopad/nopad.vdf");
  // 15,064 records of 26 bytes before their pairs and 73,510 pairs of 8 bytes make 979,744 bytes.
  EXPECT_EQ(data.size(), static_cast<std::size_t>(kKeptBins) * 26u + pairs * 8u);
  EXPECT_EQ(data.substr(0, 34), FullRecord(kStartMs, ACF(0, 0, 0), 60.0f / 600.0f, 2.0f, 1.0f, (12.0f / 600.0f) / 2.0f,
                                           {{371u, 300u}}).substr(0, 34));
  // The header gives the maximum whatever the option.
  EXPECT_NE(ReadFile("nopad/nopad.vdh").find("\nMaximum number of lines per event: 6\n"), std::string::npos);

  ASSERT_EQ(Convert("nopadlm", 3, Inputs(), false, nullptr, false), 0);
  // The generic format has 20 bytes before the entries and 12 per entry, since each entry repeats
  // the ACF after its two indices: 1,183,400 bytes.
  EXPECT_EQ(ReadFile("nopadlm/nopadlm.tlm").size(), static_cast<std::size_t>(kKeptBins) * 20u + pairs * 12u);
  EXPECT_NE(ReadFile("nopadlm/nopadlm.tlm.hdr").find("\nEqual number of LORs := NO\n"), std::string::npos);
}

TEST_F(OutputProcessListMode, ThreadCountOutsideOneTo1024IsRefusedBeforeAnyFile)
{
  for (int threads : {0, -3, 1025})
  {
    const std::string root = "z" + std::to_string(threads + 3);
    // The inputs are read on one thread; the count is the conversion loop's.
    Manager().reset();
    Manager().reset(new oOutputManager(root, 0));
    RunSettings settings;
    settings.m_RootName = root;
    settings.m_PromptsHeader = Inputs().m_Prompts;
    settings.m_NormalizationHeader = Inputs().m_Norm;
    oSinoModeCreation* prepared = nullptr;
    const int preparation = PrepareConversion(settings, &prepared);
    std::unique_ptr<oSinoModeCreation> converter(prepared);
    ASSERT_EQ(preparation, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(converter->ProcessListMode(root, true, threads, true), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "***** oSinoModeCreation::ProcessListMode() -> Number of threads must be between 1 and 1024 (" +
                  std::to_string(threads) + " given) !\n");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(root)) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{root + ".log"});
  }
}

TEST_F(OutputProcessListMode, DataFileNameTakenKeepsTheRecordsAndWritesNoHeader)
{
  // A directory holds the data file's name: the records stay under the
  // temporary name, no header is written.
  for (int threads : {1, 2})
  {
    const std::string root = "one" + std::to_string(threads);
    std::filesystem::create_directories(root + "/" + root + ".vdf/inside");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Convert(root, threads), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "***** oSinoModeCreation::ProcessListMode() -> Failed to rename '" + root + "/" + root +
                  ".vdf.partial' into '" + root + "/" + root + ".vdf' (Is a directory) !\n"
                  "***** oSinoModeCreation::ProcessListMode() -> The records of the failed run are kept in '" + root +
                  "/" + root + ".vdf.partial' !\n");
    EXPECT_EQ(ReadFile(root + "/" + root + ".vdf.partial").size(), static_cast<std::size_t>(kKeptBins) * 74u);
    EXPECT_FALSE(FileExists(root + "/" + root + ".vdh"));
    EXPECT_FALSE(FileExists(root + "/" + root + ".vdh.partial"));
  }
}
TEST_F(OutputProcessListMode, NoLogRootHasNoDirectoryForThePartialFiles)
{
  testing::internal::CaptureStderr();
  EXPECT_EQ(Convert("___NO_LOG___", 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> Failed to create output file "
            "'___NO_LOG___/___NO_LOG___.vdf.partial' (No such file or directory) !\n");
}

// The record examined is number 89, bin (5,0,1), with its six ring pairs. The end points are
// averaged over the pairs first and one length is taken between the two averages, instead of
// averaging six separate lengths.
TEST_F(OutputProcessListMode, MuMapACFIsTheProjectionBetweenMeanCrystalCentres)
{
  // One voxel of 1 m, 0.01 cm^-1, containing the whole detector: the factor
  // is exp(0.01 x length / 10) with the length between the two mean centres.
  Inputs inputs;
  inputs.m_AttenuationType = 0;
  std::unique_ptr<oSinoModeCreation> converter;
  // The converter is kept after the run because the crystal coordinates behind the expected length
  // are read from its scanner.
  ASSERT_EQ(Convert("mu", 2, inputs, true, &converter), 0);
  const std::string data = ReadFile("mu/mu.vdf");
  ASSERT_EQ(data.size(), static_cast<std::size_t>(kKeptBins) * 74u);
  const oScanner& scanner = *converter->mp_Scanner;
  const uint32_t first[6] = {2611u, 2163u, 1715u, 1267u, 819u, 371u};
  const uint32_t second[6] = {299u, 747u, 1195u, 1643u, 2091u, 2539u};
  double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 0};
  const float* c1[3] = {scanner.mp_CrystalX1, scanner.mp_CrystalY1, scanner.mp_CrystalZ1};
  const float* c2[3] = {scanner.mp_CrystalX2, scanner.mp_CrystalY2, scanner.mp_CrystalZ2};
  for (int i = 0; i < 6; i++)
    for (int a = 0; a < 3; a++)
    {
      // The centre of a crystal is taken halfway between its two stored points, and each of the
      // six pairs weighs 1/6. The sum is done in double so that rounding stays well below the
      // tolerance used later.
      p1[a] += 0.5 * (static_cast<double>(c1[a][first[i]]) + c2[a][first[i]]) / 6.0;
      p2[a] += 0.5 * (static_cast<double>(c1[a][second[i]]) + c2[a][second[i]]) / 6.0;
    }
  const double length = std::sqrt((p1[0] - p2[0]) * (p1[0] - p2[0]) + (p1[1] - p2[1]) * (p1[1] - p2[1]) +
                                  (p1[2] - p2[2]) * (p1[2] - p2[2]));
  // The coefficient is per cm and the length is in mm, hence the division by 10. A length of 300
  // mm, for example, gives exp(0.3), about 1.35.
  const double expected = std::exp(0.01 * length / 10.0);
  // Makes sure that the line is long enough for the factor to differ clearly from 1, so that a
  // projection of zero could not pass.
  EXPECT_GT(length, 300.0);
  // The ACF follows the 4 bytes of time in the record. The tolerance is relative, as the field
  // holds only a float32.
  EXPECT_NEAR(F32(data, 89 * 74 + 4), expected, 1e-5 * expected);
  EXPECT_EQ(U32(data, 89 * 74), kEndMinusOneMs);
}

// Here the count comes first as a 16-bit integer, scatter comes before randoms, and the ACF is
// repeated in each entry instead of being stored once. An unused entry is two zero indices and the
// bytes 00 00 80 BF, which are -1.0 as a little-endian float32, so padding can be told from a real
// entry by its negative factor.
TEST_F(OutputProcessListMode, GenericListModeFormat)
{
  ASSERT_EQ(Convert("lm", 2, Inputs(), false), 0);
  EXPECT_FALSE(HasPartialFiles("lm"));
  const std::string data = ReadFile("lm/lm.tlm");
  ASSERT_EQ(data.size(), static_cast<std::size_t>(kKeptBins) * 92u);
  std::string expected;
  AppendInt16(expected, 12);
  AppendUint32(expected, kEndMinusOneMs);
  AppendFloat(expected, (72.0f / 600.0f) / 2.0f);
  AppendFloat(expected, 125.0f / 600.0f);
  AppendFloat(expected, 2.0f);
  AppendUint16(expected, 6);
  const uint32_t first[6] = {2611u, 2163u, 1715u, 1267u, 819u, 371u};
  const uint32_t second[6] = {299u, 747u, 1195u, 1643u, 2091u, 2539u};
  for (int i = 0; i < 6; i++)
  {
    AppendUint32(expected, first[i]);
    AppendUint32(expected, second[i]);
    AppendFloat(expected, ACF(5, 0, 1));
  }
  EXPECT_EQ(data.substr(89 * 92, 92), expected);
  // Record 0 carries one real entry and five padding entries.
  EXPECT_EQ(data.substr(20 + 12, 12), std::string("\0\0\0\0\0\0\0\0\x00\x00\x80\xBF", 12));
  // This header gives the stop time, 10 + 600 = 610 s, where the other format gives the duration,
  // and it also records the seed that Convert() sets.
  EXPECT_EQ(ReadFile("lm/lm.tlm.hdr"),
            "List-mode := lm.tlm\n"
            "Frame := 0\n"
            "Nb events := " + std::to_string(kKeptBins) + "\n"
            "Start time (sec) := 10\n"
            "Stop time (sec) := 610\n"
            "PET system := mMR\n"
            "Input := sinogram\n"
            "Span := 11\n"
            "MaxRingDiff := 60\n"
            "Mashing := 1\n"
            "ECF := 2.08627\n"
            "Isotope := F-18\n"
            "Random generator seed := 5\n"
            "Equal number of LORs := YES\n"
            "Float precorrected data := NO\n");
}

namespace
{
// Ten bins: one span-11 float sinogram of 2 views x 5 radial elements (no
// gap among them), count b + 0.9 in bin b except 40000.7 in bin 9.
void WriteTenBinAcquisition()
{
  // The fraction of 0.9 tells truncation from rounding, which would give b + 1. The value in bin 9
  // is too large for a signed 16-bit field but exact in a float32 once truncated.
  std::string prompts, norm;
  for (int b = 0; b < 10; b++)
  {
    AppendFloat(prompts, b == 9 ? 40000.7f : static_cast<float>(b) + 0.9f);
    AppendFloat(norm, 1.0f);
  }
  WriteFile("ten.f", prompts);
  WriteFile("ten.f.hdr", "!name of data file:=ten.f\nmatrix size[1]:=5\nmatrix size[2]:=2\nmatrix size[3]:=1\n"
                         "%axial compression:=11\n%maximum ring difference:=60\n%total prompts:=40046\n"
                         "%total randoms:=0\nimage duration (sec):=100\nimage start time (sec):=0\nisotope name:=F-18\n");
  WriteFile("tennorm.n", norm);
  WriteFile("tennorm.n.hdr", "!name of data file:=tennorm.n\n");
}

Inputs TenBinInputs()
{
  // Only normalisation is left on, so the records of these runs have 62 bytes.
  Inputs inputs;
  inputs.m_Randoms = false;
  inputs.m_Scatter = false;
  inputs.m_AttenuationType = -1;
  inputs.m_Prompts = "ten.f.hdr";
  inputs.m_Norm = "tennorm.n.hdr";
  return inputs;
}

// One span-11 float sinogram of a_Views x a_Elements prompt counts (radial
// element fastest) in "<a_Name>.f", and normalisation factors of 1; returns
// the inputs naming them (no other correction).
Inputs WriteOneFloatSinogram(const std::string& a_Name, const std::vector<float>& a_Counts, int a_Elements,
                             int a_Views)
{
  // a_Counts must hold a_Elements x a_Views values, the size announced in the header; this is not
  // checked here. One factor is written per count, so both files have the same length.
  std::string prompts, norm;
  for (float count : a_Counts)
  {
    AppendFloat(prompts, count);
    AppendFloat(norm, 1.0f);
  }
  WriteFile(a_Name + ".f", prompts);
  WriteFile(a_Name + ".f.hdr", "!name of data file:=" + a_Name + ".f\nmatrix size[1]:=" + std::to_string(a_Elements) +
                                   "\nmatrix size[2]:=" + std::to_string(a_Views) +
                                   "\nmatrix size[3]:=1\n%axial compression:=11\n%maximum ring difference:=60\n"
                                   "%total prompts:=1\n%total randoms:=0\nimage duration (sec):=100\n"
                                   "image start time (sec):=0\nisotope name:=F-18\n");
  WriteFile(a_Name + "norm.n", norm);
  WriteFile(a_Name + "norm.n.hdr", "!name of data file:=" + a_Name + "norm.n\n");
  // Starts from the ten-bin inputs to have the other corrections switched off, then puts in its
  // own two headers.
  Inputs inputs = TenBinInputs();
  inputs.m_Prompts = a_Name + ".f.hdr";
  inputs.m_Norm = a_Name + "norm.n.hdr";
  return inputs;
}

// Prompt counts of the 62-byte records (time, factor, count, ...) of a file.
std::vector<float> PromptCounts(const std::string& a_Path)
{
  const std::string data = ReadFile(a_Path);
  std::vector<float> counts;
  // The count lies at offset 8, after the time and the normalisation factor. The loop reads whole
  // records only, and the check after it reports any bytes left over.
  for (std::size_t offset = 0; offset + 62 <= data.size(); offset += 62) counts.push_back(F32(data, offset + 8));
  EXPECT_EQ(data.size() % 62, 0u);
  return counts;
}
}  // namespace

TEST_F(OutputProcessListMode, TenBinsOverThreeThreadsInListOrder)
{
  WriteTenBinAcquisition();
  ASSERT_EQ(Convert("merged", 3, TenBinInputs()), 0);
  // A float count is truncated toward zero; 40000 keeps its value in the
  // float32 field.
  EXPECT_EQ(PromptCounts("merged/merged.vdf"),
            (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 40000.0f}));
  EXPECT_FALSE(HasPartialFiles("merged"));
  EXPECT_NE(ReadFile("merged/merged.vdh").find("Number of events: 10\n"), std::string::npos);

  // The generic list-mode record's 16-bit count field wraps.
  ASSERT_EQ(Convert("short", 2, TenBinInputs(), false), 0);
  const std::string data = ReadFile("short/short.tlm");
  ASSERT_EQ(data.size(), 10u * 92u);
  int16_t last;
  std::memcpy(&last, data.data() + 9 * 92, 2);
  EXPECT_EQ(last, static_cast<int16_t>(40000 - 65536));
}
TEST_F(OutputProcessListMode, LostRecordsGiveOneLineForTheFirstAndOneCountPerBlock)
{
  // One full-size span-11 sinogram (252 views x 344 radial elements) of
  // float prompts and factors of 1: 86,688 bins of which 18,172 touch a gap,
  // so 68,516 records of 62 bytes (normalisation only). The data file lies
  // on a full disk: the first lost bin of each block gets the per-bin line,
  // then the block its count; the empty file is not kept.
  const Inputs inputs = WriteOneFloatSinogram("one", std::vector<float>(252 * 344, 1.0f), 344, 252);
  const std::string caller = "***** oSinoModeCreation::ProcessListMode() -> ";
  const std::string prefix = caller + "Failed to write all data (19 in output tarvion file (3 written) for sinogram bin [0;";
  const std::string tail = "***** One or multiple threads have failed in writing list-mode file !";
  for (int threads : {1, 3})
  {
    const std::string root = "lost" + std::to_string(threads);
    std::filesystem::create_directories(root);
    ScopedFileSystemCalls calls;
    calls.OpenOnFullDevice(root + "/" + root + ".vdf.partial");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Convert(root, threads, inputs), 1);
    const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u + 2u * threads) << threads;
    EXPECT_EQ(lines[0], caller + "Failed to write all data into partial file '" + root + "/" + root +
                            ".vdf.partial' (No space left on device) !");
    int64_t lost = 0;
    for (int block = 0; block < threads; block++)
    {
      EXPECT_EQ(lines[1 + 2 * block].rfind(prefix, 0), 0u) << lines[1 + 2 * block];
      const std::string& line = lines[2 + 2 * block];
      const std::string suffix = " records of block " + std::to_string(block) + " were not written !";
      ASSERT_GT(line.size(), caller.size() + suffix.size());
      EXPECT_EQ(line.substr(0, caller.size()), caller);
      EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
      lost += std::stoll(line.substr(caller.size()));
    }
    EXPECT_EQ(lost, 68516);
    if (threads == 1) { EXPECT_EQ(lines[2], caller + "68516 records of block 0 were not written !"); }
    EXPECT_EQ(lines.back(), tail);
    EXPECT_FALSE(FileExists(root + "/" + root + ".vdf.partial"));
    EXPECT_FALSE(FileExists(root + "/" + root + ".vdh"));
  }
}
TEST_F(OutputProcessListMode, OtherWritingModesListOnlyBinsWithPositiveCounts)
{
  // Ten bins of one float sinogram; counts 0, 3.5, 0, 2, -1, 0, 7, 0, 0, 1:
  // bins 1, 3, 6 and 9 are listed, bin 1 at position 0 takes the start time.
  const float counts[10] = {0.0f, 3.5f, 0.0f, 2.0f, -1.0f, 0.0f, 7.0f, 0.0f, 0.0f, 1.0f};
  std::string prompts, norm;
  for (float count : counts)
  {
    AppendFloat(prompts, count);
    AppendFloat(norm, 1.0f);
  }
  WriteFile("sparse.f", prompts);
  WriteFile("sparse.f.hdr", "!name of data file:=sparse.f\nmatrix size[1]:=5\nmatrix size[2]:=2\nmatrix size[3]:=1\n"
                            "%axial compression:=11\n%maximum ring difference:=60\n%total prompts:=12\n"
                            "%total randoms:=0\nimage duration (sec):=100\nimage start time (sec):=3\n"
                            "isotope name:=F-18\n");
  WriteFile("sparsenorm.n", norm);
  WriteFile("sparsenorm.n.hdr", "!name of data file:=sparsenorm.n\n");
  Manager().reset();
  Manager().reset(new oOutputManager("sparse", 0));
  oSinoModeCreation converter("mmr", 0, true, 5, 0, 1.0);
  ASSERT_EQ(converter.InitConversionTable(""), 0);
  ASSERT_EQ(converter.InitInputFiles("", "", "sparse.f.hdr", "", "", "", "sparsenorm.n.hdr", "", -1, 0.0f, false), 0);
  ASSERT_EQ(converter.InitCrystalMap("", true), 0);
  ASSERT_EQ(converter.ProcessListMode("sparse", true, 3, true), 0);
  const std::string data = ReadFile("sparse/sparse.vdf");
  ASSERT_EQ(data.size(), 4u * 62u);
  const uint32_t times[4] = {3000u, 102999u, 102999u, 102999u};
  const float kept[4] = {3.0f, 2.0f, 7.0f, 1.0f};
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(U32(data, 62u * i), times[i]) << i;
    EXPECT_EQ(F32(data, 62u * i + 8), kept[i]) << i;
  }
  EXPECT_NE(ReadFile("sparse/sparse.vdh").find("\nNumber of events: 4\n"), std::string::npos);
}

// Truncation through an integer loses the sign of a zero, so -0.5 becomes +0. Values too large for
// that integer, infinities and NaN keep their value in the float field, while the 16-bit field
// reduces finite values modulo 2^16 and gives 0 for infinity and NaN.
TEST(OutputPromptCount, TruncatedTowardZeroThroughAnInteger)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    float m_Count;
    uint32_t m_FloatBits;  // of the Veldar record's float32 field
    int16_t m_Short;       // the generic list-mode record's 16-bit field
  };
  const Case cases[] = {
    {-0.5f, 0x00000000u, 0},         // +0, not -0
    {-0.0f, 0x00000000u, 0},
    {-0.999f, 0x00000000u, 0},
    {2.9f, 0x40000000u, 2},          // 2.0
    {-2.9f, 0xC0000000u, -2},        // -2.0
    {40000.7f, 0x471C4000u, -25536}, // 40000.0; 40000 - 65536
    {-70000.2f, 0xC788B800u, -4464}, // -70000.0; -70000 + 131072 - 65536
    {16777216.0f, 0x4B800000u, 0},   // 2^24, kept; a multiple of 2^16
    {1e30f, 0x7149F2CAu, 0},         // kept; beyond int64, reduces to 0
    {inf, 0x7F800000u, 0},
  };
  for (const Case& c : cases)
  {
    const float truncated = Misc_TruncatedFloatCount(c.m_Count);
    uint32_t bits;
    // The bits are compared because -0.0 and +0.0 are equal as floats.
    std::memcpy(&bits, &truncated, 4);
    EXPECT_EQ(bits, c.m_FloatBits) << c.m_Count;
    EXPECT_EQ(Misc_TruncatedShortCount(c.m_Count), c.m_Short) << c.m_Count;
  }
  // NaN has many bit patterns and is not equal to itself, so it is tested with isnan() outside the
  // table.
  EXPECT_TRUE(std::isnan(Misc_TruncatedFloatCount(nan)));
  EXPECT_EQ(Misc_TruncatedShortCount(nan), 0);
}

// Follows the sign of zero through a whole conversion, from the input file to the bytes of the
// record, where the test above covers the truncation function alone.
TEST_F(OutputProcessListMode, NegativeFractionalCountIsWrittenAsPlusZero)
{
  // Ten float bins, -0.5 in bin 2 and -0.0 in bin 5: the records' prompt
  // fields hold the bytes of +0.0, 00 00 00 00.
  const Inputs inputs =
      WriteOneFloatSinogram("neg", {0.0f, 1.0f, -0.5f, 3.0f, 4.0f, -0.0f, 6.0f, 7.0f, 8.0f, 9.0f}, 5, 2);
  ASSERT_EQ(Convert("neg", 2, inputs), 0);
  const std::string data = ReadFile("neg/neg.vdf");
  // All ten bins are written, those with zero or negative counts included, so record b belongs to
  // bin b and the offsets below can be worked out from the bin.
  ASSERT_EQ(data.size(), 10u * 62u);
  for (int b : {2, 5}) EXPECT_EQ(data.substr(62u * b + 8, 4), std::string(4, '\0')) << b;
  // A bin with an ordinary count shows that offset 8 really is the count field, and that the zeros
  // above are not padding.
  EXPECT_EQ(F32(data, 62u * 7 + 8), 7.0f);
}
