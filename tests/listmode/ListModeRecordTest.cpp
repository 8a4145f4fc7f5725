// The event buffers of the list-mode converter and the records they write:
// both layouts byte for byte, the attenuation factor of each layout, failed
// flushes, thread counts, and a generic file read back by oListModeFile.
#include "ListModeStreamFixtures.h"
#include "oListModeFile.h"

#include <string>
#include <vector>

using lmfixtures::ErrLines;
using lmfixtures::LoadMuMap;
using lmfixtures::MuMapLines;
using lmfixtures::WriteFloats;
using lmfixtures::WriteLines;
using namespace lmstream;
using testsupport::AppendFloat;
using testsupport::AppendUint32;
using testsupport::FileExists;
using testsupport::ReadFile;

// Holds no state of its own: the tests build their input files under relative names, run the
// converter on them and compare the bytes it wrote. Names such as 'out' and 'records' come back
// from test to test, so a test must write what it reads.
class ListModeRecords : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeRecords, BufferedEventsInBothLayoutsWithoutCorrections)
{
  // No correction loaded: the Veldar record is time and one crystal pair
  // (12 bytes); the generic record carries the neutral terms, ACF 1 and five
  // padding entries (92 bytes).
  for (bool veldar : {true, false})
  {
    SCOPED_TRACE(veldar ? "Veldar" : "generic");
    auto converter = lmfixtures::MakeConverter();
    converter->SetNbReplicates(1);
    std::FILE* file = std::fopen("records", "wb");
    ASSERT_NE(file, nullptr);
    // The file goes in by address because adding an event can itself flush a full buffer. The
    // crystal pair is a second call, which completes the event added last, so the two calls must
    // stay in this order.
    ASSERT_EQ(converter->AddNewEvent(1, 42, 0.0f, 0.0f, 1.0f, 1.0f, 1, &file, veldar), 0);
    converter->AddLorToEvent(123, 4567, 0);
    ASSERT_EQ(converter->EmptyBuffer(&file, veldar), 0);
    std::fclose(file);
    EXPECT_EQ(converter->GetBufferCount(), 0);
    std::string expected;
    if (veldar)
    {
      AppendUint32(expected, 42);
      AppendUint32(expected, 123);
      AppendUint32(expected, 4567);
    }
    else expected = GenericRecord(1, 42, Bin{0, 0, 0, 0, 123, 4567});  // normalisation 1
    EXPECT_EQ(ReadFile("records"), expected);
  }
}

TEST_F(ListModeRecords, AllFourCorrectionsInBothLayouts)
{
  // Event at 1 ms in bin B (span-11 sinogram 1, view 0, element 0; scatter
  // plane 1), frame of 100 s: ACF 1.5 + 24 / 4 = 7.5; scatter 100 / 100 s =
  // 1 count/s over the normalisation 25: 0.04; randoms 250 / 100 s = 2.5.
  for (bool veldar : {true, false})
  {
    SCOPED_TRACE(veldar ? "Veldar" : "generic");
    auto converter = MakeLoadedConverter("nsra");
    WriteAcquisition({Time(0), Time(1), Prompt(kBinB.m_Address)});
    RunOptions options;
    options.m_VeldarFormat = veldar;
    ASSERT_EQ(RunConversion(*converter, options), 0);
    std::string expected;
    if (veldar)
    {
      AppendUint32(expected, 1);
      AppendFloat(expected, 7.5f);
      AppendFloat(expected, 1.0f / 25.0f);
      AppendFloat(expected, 2.5f);
      AppendFloat(expected, 25.0f);
      AppendUint32(expected, 819);
      AppendUint32(expected, 300);
      const std::string written = ReadFile("out/out.vdf");
      EXPECT_EQ(written.size(), 28u);  // time, ACF, scatter, random, normalisation, pair
      EXPECT_EQ(written, expected);
    }
    else
    {
      expected = GenericRecord(1, 1, kBinB, 7.5f);
      std::string terms;
      AppendFloat(terms, 1.0f / 25.0f);
      AppendFloat(terms, 2.5f);
      expected.replace(6, 8, terms);
      EXPECT_EQ(ReadFile("out/out.tlm"), expected);
    }
  }
}

TEST_F(ListModeRecords, ScatterTermOfABinWithoutNormalizationIsZero)
{
  WriteCorrections("ns");
  std::vector<float> norm = Values(kNbSinograms, NormValue);
  // With 24 bins per sinogram, index 24 is the first bin of sinogram 1. Its scatter rate is not
  // zero, so a plain division by this 0 would put infinity in the record.
  norm[24] = 0.0f;  // bin B
  WriteFloats("norm.s", norm);
  // The last argument keeps the correction files as they are; left at its default, the helper
  // would write them afresh and undo the zero set above.
  auto converter = MakeLoadedConverter("ns", 1, 0, false);
  WriteAcquisition({Time(0), Prompt(kBinB.m_Address)});
  ASSERT_EQ(RunConversion(*converter), 0);
  std::string expected = GenericRecord(1, 0, kBinB);
  expected.replace(14, 4, std::string(4, '\0'));
  EXPECT_EQ(ReadFile("out/out.tlm"), expected);
}

TEST_F(ListModeRecords, AFailedFlushWritesNothingMoreAndFails)
{
  // Buffers of 4 generic records (368 bytes) and files limited to 1000
  // bytes: the third flush writes 264 bytes, 2 records and 21 of the 24
  // fields of the next (the 6 scalar fields and 15 entry fields in 80 bytes).
  struct Case
  {
    const char* m_Name;
    int m_NbPrompts;
    std::vector<std::string> m_Errors;
    int64_t m_Kept;
  };
  const std::string flushLine = "***** oListModeCreation::EmptyBuffer() -> Failed to write all data into output file "
                                "'out/out.tlm.partial' (File too large): ";
  const std::string keptLine =
    "***** oListModeCreation::ProcessListMode() -> The records of the failed run are kept in 'out/out.tlm.partial' !";
  const std::string copyLine =
    "***** oListModeCreation::ProcessListMode() -> The words of the failed run are kept in 'out/out_siemens.l.partial' !";
  const Case cases[] = {
    {"in the word loop",
     13,
     {flushLine + "69 of 96 items written !",
      "***** oListModeCreation::AddNewEvent() -> An error occured while emptying buffers for writing !",
      "***** oListModeCreation::ProcessEvent32bits() -> An error occured while adding a new event in the buffer "
      "writing list !",
      "***** oListModeCreation::ProcessWord() -> An error occured when processing an event !",
      "***** oListModeCreation::ProcessListMode() -> The conversion stopped at an error after 14 words read from "
      "'lm.l' !",
      keptLine, copyLine},
     12},
    {"at the end",
     11,
     {flushLine + "69 of 72 items written !",
      "***** oListModeCreation::ProcessListMode() -> An error occured while emptying writing buffers at end !",
      keptLine, copyLine},
     11},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    auto converter = MakeLoadedConverter("n");
    ASSERT_EQ(converter->SetBufferCapacity(4), 0);
    std::vector<uint32_t> words = {Time(0)};
    std::string records;
    for (int i = 0; i < c.m_NbPrompts; ++i)
    {
      words.push_back(Prompt(kBinA.m_Address));
      records += GenericRecord(1, 0, kBinA);
    }
    WriteAcquisition(words);
    lmfixtures::MakeDir("out");
    int result = 0;
    std::vector<std::string> errors;
    {
      testsupport::ScopedFileSizeLimit limit(1000);
      errors = ErrLines([&] { result = converter->ProcessListMode("lm.hdr", "out", true, false, 1.0, 1, 1000, false, true); });
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors, c.m_Errors);
    EXPECT_EQ(ReadFile("out/out.tlm.partial"), records.substr(0, 1000));
    EXPECT_FALSE(FileExists("out/out.tlm"));
    EXPECT_FALSE(FileExists("out/out.tlm.hdr"));
    EXPECT_EQ(converter->GetKeptPrompts(0), c.m_Kept);
    // The raw copy lost nothing, but the run failed: it keeps its
    // temporary name too and gets no header.
    EXPECT_EQ(ReadFile("out/out_siemens.l.partial"),
              StreamBytes(std::vector<uint32_t>(words.begin(), words.begin() + 1 + c.m_Kept)));
    EXPECT_FALSE(FileExists("out/out_siemens.l"));
    EXPECT_FALSE(FileExists("out/out_siemens.l.hdr"));
    EXPECT_FALSE(FileExists("out/out_siemens.l.hdr.partial"));
    EXPECT_EQ(converter->EmptyBuffer(nullptr, false), 1);
  }
}

TEST_F(ListModeRecords, TermsAndMuMapFactorsDoNotDependOnTheThreadCount)
{
  // A uniform mu-map of 0.0096 cm^-1 filling 800 x 800 x 320 mm (the bins of the tiny format are chords near the ring); every
  // line between two crystals lies inside it: the crystal centres are 337.7 mm from the axis at most, 387.7 mm after
  // the half-voxel shift of 50 mm, and within 130 mm of the middle axially. The factor of a line is then
  // e^(0.00096 / mm x its length).
  //
  // Crystal centres (337.6 mm from the axis; crystal c centred at 4.036 c - 14.126 mm along its head): 373 is ring 0,
  // head 46, crystal 5 at 6.054 mm; 374 the next one, at 10.09 mm; 819 ring 1 (4.036 mm up), head 46, crystal 3 at
  // -2.018 mm; 300 ring 0 and 748 ring 1, head 37, crystal 4 at 2.018 mm. Heads 46 and 37 are 9 x 2 pi / 56 = 9 pi / 28
  // apart; a centre at t along its head lies rho = sqrt(337.6^2 + t^2) from the axis and atan(t / 337.6) ahead of its
  // head, so a chord's square is rho1^2 + rho2^2 - 2 rho1 rho2 cos(9 pi / 28 + atan(t1 / 337.6) - atan(t2 / 337.6))
  // plus the axial distance squared:
  //   A (373, 300): rho 337.65428 and 337.60603, angle 1.0217508 (cos 0.5218733): 109007.265 mm^2, 330.16248 mm,
  //     factor 1.3729421;
  //   B (819, 300): rho 337.60603 twice, angle 0.9978428 (cos 0.5421163): 104377.191 + 4.036^2, 323.09980 mm,
  //     factor 1.3636648;
  //   C (374, 748): rho 337.75075 and 337.60603, angle 1.0336988 (cos 0.5116444): 111371.170 + 4.036^2, 333.74760 mm,
  //     factor 1.3776755.
  // The single-precision crystal corners move a chord by about 1e-4 mm, two steps of the last bit of its factor.
  const float factors[3] = {1.3729421f, 1.3636648f, 1.3776755f};
  WriteLines("mu.hdr", MuMapLines("mu.img", 8, 8, 4, "100 100 80", {"patient orientation := HFS"}));
  WriteFloats("mu.img", std::vector<float>(8 * 8 * 4, 0.0096f));
  std::vector<uint32_t> words = {Time(0)};
  const Bin bins[3] = {kBinA, kBinB, kBinC};
  // Batches of 70 events: 16 consecutive events at a time to each thread.
  const int nbEvents = 200;
  for (uint32_t i = 0; i < nbEvents; ++i)
  {
    if (i % 4 == 0) words.push_back(Time(i));
    words.push_back(Prompt(bins[i % 3].m_Address));
  }
  WriteAcquisition(words);
  std::string first;
  for (int threads : {1, 3})
  {
    SCOPED_TRACE(threads);
    auto converter = MakeLoadedConverter("nsr", threads, 0, threads == 1);
    ASSERT_EQ(converter->InitCrystalMap("", false), 0);
    ASSERT_EQ(LoadMuMap(*converter, "mu.hdr"), 0);
    ASSERT_EQ(converter->SetBufferCapacity(70), 0);
    RunOptions options;
    options.m_VeldarFormat = true;
    ASSERT_EQ(RunConversion(*converter, options), 0);
    const std::string bytes = ReadFile("out/out.vdf");
    ASSERT_EQ(bytes.size(), nbEvents * 28u);  // time, ACF, scatter, random, normalisation, pair
    const unsigned char* record = reinterpret_cast<const unsigned char*>(bytes.data());
    for (int i = 0; i < nbEvents; ++i, record += 28)
    {
      const Bin& bin = bins[i % 3];
      const float acf = Misc_GetFloatLE(record + 4);
      EXPECT_NEAR(acf, factors[i % 3], 5e-7) << i;
      EXPECT_GT(acf, 1.0f) << i;
      EXPECT_EQ(Misc_GetFloatLE(record + 16), NormValue(bin.m_Sinogram, bin.m_View, bin.m_Element)) << i;
    }
    if (threads == 1) first = bytes;
    else EXPECT_TRUE(bytes == first);
  }
}

TEST_F(ListModeRecords, GenericFileReadsBackThroughTheReader)
{
  auto converter = MakeLoadedConverter("nsr");
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(7), Delay(kBinB.m_Address), Prompt(kBinC.m_Address)});
  RunOptions options;
  options.m_KeepDelays = true;
  ASSERT_EQ(RunConversion(*converter, options), 0);

  oListModeFile file("out/out.tlm.hdr", 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  EXPECT_EQ(file.GetNbEvents(), 3);
  EXPECT_EQ(file.GetSpan(), 11);
  EXPECT_EQ(file.GetMaxLORs(), 6);
  EXPECT_EQ(file.GetEventSize(), 92);
  EXPECT_FALSE(file.IsSinogramInput());
  EXPECT_EQ(file.GetStopTime(), 100.0f);
  ASSERT_EQ(file.OpenListMode(1), 0);
  struct Expected
  {
    int16_t m_Type;
    uint32_t m_Time;
    Bin m_Bin;
    int m_Plane;
  };
  for (const Expected& e : {Expected{1, 0, kBinA, 0}, Expected{0, 7, kBinB, 1}, Expected{1, 7, kBinC, 1}})
  {
    const oListModeEvent* event = file.ReturnNextEvent(0);
    ASSERT_NE(event, nullptr);
    const Bin& bin = e.m_Bin;
    const float norm = NormValue(bin.m_Sinogram, bin.m_View, bin.m_Element);
    EXPECT_EQ(event->m_TypeOrCounts, e.m_Type);
    EXPECT_EQ(event->m_TimeMs, e.m_Time);
    // The order of the casts counts for an exact match: divide by the 100 s frame in double, round
    // to float, then divide by the normalisation in float. In bin B, 100 / 100 = 1 and 1 / 25 =
    // 0.04. The delayed event carries the same term as a prompt of its bin would.
    EXPECT_EQ(event->m_ScatterRate,
              static_cast<float>(ScatterValue(e.m_Plane, bin.m_View, bin.m_Element) / 100.0) / norm);
    EXPECT_EQ(event->m_RandomRate, static_cast<float>(RandomValue(bin.m_Sinogram, bin.m_View, bin.m_Element) / 100.0));
    EXPECT_EQ(event->m_NormalizationFactor, norm);
    ASSERT_EQ(event->m_NbLORs, 1);
    EXPECT_EQ(event->m_CrystalID1[0], bin.m_ID1);
    EXPECT_EQ(event->m_CrystalID2[0], bin.m_ID2);
    EXPECT_EQ(event->m_ACF[0], 1.0f);
  }
  ASSERT_EQ(file.ReadListMode(), 0);
  EXPECT_EQ(file.GetNbPrompts(), 2);
  EXPECT_EQ(file.GetNbDelays(), 1);
}

TEST_F(ListModeRecords, BufferCapacityChangesOnlyWhileEmpty)
{
  auto converter = lmfixtures::MakeConverter();
  converter->SetNbReplicates(1);
  std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->SetBufferCapacity(0), 1); });
  EXPECT_EQ(errors, std::vector<std::string>(
                      {"***** oListModeCreation::SetBufferCapacity() -> The buffer capacity must be at least 1 event (0 "
                       "given) !"}));
  ASSERT_EQ(converter->SetBufferCapacity(2), 0);
  EXPECT_EQ(converter->GetBufferCapacity(), 2);
  std::FILE* file = std::fopen("records", "wb");
  ASSERT_NE(file, nullptr);
  // The third event flushes the first two.
  for (uint32_t t = 0; t < 3; ++t)
  {
    // The flush comes before the new event is stored, and its crystal pair follows later. So the
    // third call writes two complete records and leaves one event in the buffer.
    ASSERT_EQ(converter->AddNewEvent(1, t, 0.0f, 0.0f, 1.0f, 1.0f, 1, &file, true), 0);
    converter->AddLorToEvent(t, t + 1, 0);
  }
  EXPECT_EQ(converter->GetBufferCount(), 1);
  errors = ErrLines([&] { EXPECT_EQ(converter->SetBufferCapacity(8), 1); });
  EXPECT_EQ(errors, std::vector<std::string>(
                      {"***** oListModeCreation::SetBufferCapacity() -> The buffer capacity cannot change while events "
                       "are buffered !"}));
  // Without it the two flushed records could still sit in the stdio buffer, and the file would
  // look shorter than 24 bytes.
  std::fflush(file);
  EXPECT_EQ(ReadFile("records").size(), 2u * 12u);
  ASSERT_EQ(converter->EmptyBuffer(&file, true), 0);
  std::fclose(file);
  EXPECT_EQ(ReadFile("records").size(), 3u * 12u);
}
