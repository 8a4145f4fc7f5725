// Generic list-mode files written by the system's own writers, read back.
#include "TestSupport.h"

#include "oListModeEvent.h"
#include "oListModeFile.h"
#include "oListModeHeader.h"
#include "oOutputManager.h"
#include "oSinoModeCreation.h"

#include <iostream>
#include <memory>

using namespace testsupport;

namespace
{
// The output manager must outlive every message of the converter.
std::unique_ptr<oOutputManager> g_Manager;

// A failed ASSERT leaves this helper alone, so the calling test goes on with its next event.
void ExpectSameEvent(const oListModeEvent* ap_Got, const oListModeEvent& a_Expected)
{
  ASSERT_NE(ap_Got, nullptr);
  EXPECT_EQ(ap_Got->m_TypeOrCounts, a_Expected.m_TypeOrCounts);
  EXPECT_EQ(ap_Got->m_TimeMs, a_Expected.m_TimeMs);
  EXPECT_EQ(ap_Got->m_ScatterRate, a_Expected.m_ScatterRate);
  EXPECT_EQ(ap_Got->m_RandomRate, a_Expected.m_RandomRate);
  EXPECT_EQ(ap_Got->m_NormalizationFactor, a_Expected.m_NormalizationFactor);
  // The LOR counts must agree before the loop, which runs to the expected count and would index
  // past the arrays of a shorter event.
  ASSERT_EQ(ap_Got->m_NbLORs, a_Expected.m_NbLORs);
  for (uint16_t i = 0; i < a_Expected.m_NbLORs; i++)
  {
    EXPECT_EQ(ap_Got->m_CrystalID1[i], a_Expected.m_CrystalID1[i]) << "slot " << i;
    EXPECT_EQ(ap_Got->m_CrystalID2[i], a_Expected.m_CrystalID2[i]) << "slot " << i;
    EXPECT_EQ(ap_Got->m_ACF[i], a_Expected.m_ACF[i]) << "slot " << i;
  }
}

// One float span-11 prompt sinogram set of 2 sinograms x 2 views x 3 radial
// elements (no gap among them), count b + 0.9 in bin b, normalisation 1.
void WriteTwelveBinAcquisition()
{
  std::string prompts, norm;
  for (int b = 0; b < 12; b++)
  {
    // Count b + 0.9 is expected back as the integer b, so the fraction tells truncation from
    // rounding: truncated counts 0 to 11 add up to 66, rounded ones 1 to 12 to 78.
    AppendFloat(prompts, static_cast<float>(b) + 0.9f);
    AppendFloat(norm, 1.0f);
  }
  WriteFile("twelve.f", prompts);
  // The matrix sizes 3 x 2 x 2 must multiply to the 12 floats of twelve.f, radial elements first.
  // Start 0 and duration 100 give the 0 to 100 s expected in the description.
  WriteFile("twelve.f.hdr", "!name of data file:=twelve.f\nmatrix size[1]:=3\nmatrix size[2]:=2\nmatrix size[3]:=2\n"
                            "%axial compression:=11\n%maximum ring difference:=60\n%total prompts:=77\n"
                            "%total randoms:=0\nimage duration (sec):=100\nimage start time (sec):=0\n"
                            "isotope name:=F-18\n");
  WriteFile("twelvenorm.n", norm);
  WriteFile("twelvenorm.n.hdr", "!name of data file:=twelvenorm.n\n");
}
}  // namespace

class ListModeFileRoundTrip : public ScratchDirTest
{
  protected:
    // The description prints the ECF with ten significant digits, so cout no longer has its
    // standard precision of 6 after it. The stream belongs to the whole process, and later tests
    // would print differently if it were not put back.
    void TearDown() override
    {
      std::cout.precision(6);
      ScratchDirTest::TearDown();
    }
};

TEST_F(ListModeFileRoundTrip, EventsOfTheEventWriterWithTheSinogramHeader)
{
  std::vector<std::unique_ptr<oListModeEvent>> events;
  // The three events hold 6 LORs (a full record), one and none. ACFs such as 1.125 and 1.625 are
  // exact in binary, so they can be compared with EXPECT_EQ.
  events.emplace_back(new oListModeEvent(3, 5000u, 0.125f, 0.5f, 1.25f, 6));
  for (unsigned short i = 0; i < 6; i++) events.back()->AddLOR(i, 100u + i, 28000u - i, 1.0f + 0.125f * i);
  events.emplace_back(new oListModeEvent(-1, 64999u, 0.0f, 0.0f, 1.0f, 1));
  events.back()->AddLOR(0, 28671u, 0u, 7.5f);
  events.emplace_back(new oListModeEvent(0, 65000u, 2.0f, 0.25f, 0.5f, 0));

  for (bool equal : {true, false})
  {
    SCOPED_TRACE(equal ? "padded" : "unpadded");
    FILE* data = std::fopen("rt.tlm", "wb");
    ASSERT_NE(data, nullptr);
    // The 6 is the maximum that the header's span 11 and mashing 1 give, so a padded record has 20
    // + 12 x 6 = 92 bytes, the step the reader uses to find a record by index.
    for (const auto& event : events) ASSERT_EQ(event->WriteEvent(data, equal, 6), 0);
    // fclose writes out what is still buffered; the reader opens the file by name and could find
    // it short otherwise.
    std::fclose(data);
    SinogramListModeHeaderValues values;
    values.m_DataFileName = "rt.tlm";
    values.m_Frame = 2;
    values.m_NbEvents = 3;
    values.m_StartTime = 5;
    values.m_Duration = 60;
    values.m_Span = 11;
    values.m_MaxRingDiff = 60;
    values.m_Mashing = 1;
    values.m_ECF = 2.0;
    values.m_Isotope = "F-18";
    values.m_Seed = 7;
    // This flag has to match how the events were written above: it decides between records of
    // fixed length and records whose length follows from their LOR count.
    values.m_EqualNumberOfLORs = equal;
    values.m_FloatPrecorrected = true;
    ASSERT_EQ(WriteListModeHeader("rt.tlm.hdr", BuildSinogramListModeHeader(values), "test"), 0);

    oListModeFile file("rt.tlm.hdr", 0);
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    EXPECT_EQ(file.GetFrame(), 2);
    EXPECT_TRUE(file.IsSinogramInput());
    EXPECT_TRUE(file.IsFloatPrecorrected());
    EXPECT_EQ(file.HasEqualNumberOfLORs(), equal);
    EXPECT_EQ(file.GetDuration(), 60.0f);
    ASSERT_EQ(file.OpenListMode(1), 0);
    for (int k = 0; k < 3; k++) ExpectSameEvent(file.ReturnNextEvent(0), *events[k]);
    // By index (padded records only), through the thread's buffer.
    if (equal)
      for (int k : {2, 0, 1}) ExpectSameEvent(file.GetEvent(k, 0), *events[k]);
    ASSERT_EQ(file.ReadListMode(), 0);
    for (int k = 0; k < 3; k++) ExpectSameEvent(file.GetEvent(k, 0), *events[k]);
    // For sinogram input the prompts are the sum of the stored counts, not the number of records
    // of type 1.
    EXPECT_EQ(file.GetNbPrompts(), 2);  // counts 3 - 1 + 0
  }
}

TEST_F(ListModeFileRoundTrip, GenericOutputOfTheSinogramConverter)
{
  WriteTwelveBinAcquisition();
  g_Manager.reset(new oOutputManager("sino", 0));
  {
    oSinoModeCreation converter("mmr", 1, true, 5, 0, 1.0);
    ASSERT_EQ(converter.InitConversionTable(""), 0);
    ASSERT_EQ(converter.InitInputFiles("", "", "twelve.f.hdr", "", "", "", "twelvenorm.n.hdr", "", -1, 0.0f, false), 0);
    ASSERT_EQ(converter.InitCrystalMap("", true), 0);
    ASSERT_EQ(converter.ProcessListMode("sino", true, 2, false), 0);
  }

  // The crystal pairs every bin must carry, worked out by hand. Radial
  // element e and view v join the positions p1 = e / 2 + v - 86 (+ 504 when
  // negative) and p2 = v + 338 - (e + 1) / 2 of a ring's 504, gap-free
  // q = p - (p / 9 + 1): (e, v) = (0, 0) gives 418 and 338, q 371 and 300;
  // (1, 0) 418 and 337: 371, 299; (2, 0) 419 and 337: 372, 299; (0, 1) 419
  // and 339: 372, 301; (1, 1) 419 and 338: 372, 300; (2, 1) 420 and 338: 373,
  // 300. Sinogram 0 holds ring pair (0, 0), so the crystals are q1 and q2;
  // sinogram 1 holds (1, 0) then (0, 1): 448 + q1 with q2, then q1 with
  // 448 + q2.
  const unsigned int kGapFree[2][3][2] = {{{371, 300}, {371, 299}, {372, 299}},
                                          {{372, 301}, {372, 300}, {373, 300}}};
  std::vector<std::unique_ptr<oListModeEvent>> expected;
  for (int s = 0; s < 2; s++)
    for (int v = 0; v < 2; v++)
      for (int e = 0; e < 3; e++)
      {
        const unsigned int q1 = kGapFree[v][e][0];
        const unsigned int q2 = kGapFree[v][e][1];
        // Radial elements run fastest, then views, then sinograms, as in twelve.f: s = 1, v = 0, e
        // = 2 is bin (2 + 0) x 3 + 2 = 8.
        const int b = (s * 2 + v) * 3 + e;
        // A bin with counts is stamped 99999 ms, the last millisecond of the 100 s acquisition;
        // bin 0, whose count is 0, has time 0. The LOR count s + 1 is the number of ring pairs in
        // the sinogram.
        expected.emplace_back(new oListModeEvent(static_cast<short>(b), b == 0 ? 0u : 99999u, 0.0f, 0.0f, 1.0f,
                                                 static_cast<unsigned short>(s + 1)));
        if (s == 0) expected.back()->AddLOR(0, q1, q2, 1.0f);
        else
        {
          // For v = 0, e = 0 the first line joins 448 + 371 = 819 with 300 and the second 371 with
          // 448 + 300 = 748. The order of the two slots is checked as well.
          expected.back()->AddLOR(0, 448 + q1, q2, 1.0f);
          expected.back()->AddLOR(1, q1, 448 + q2, 1.0f);
        }
      }

  oListModeFile file("sino/sino.tlm.hdr", 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  EXPECT_EQ(file.GetDataFile(), "sino/sino.tlm");
  EXPECT_EQ(file.GetNbEvents(), 12);
  EXPECT_EQ(file.GetFrame(), 0);
  EXPECT_EQ(file.GetEventSize(), 92);
  ASSERT_EQ(file.ReadListMode(), 0);
  for (int k = 0; k < 12; k++) ExpectSameEvent(file.GetEvent(k, 0), *expected[k]);
  EXPECT_EQ(file.GetNbPrompts(), 66);

  // 6 bins of one line and 6 of two: 18 lines over 12 events.
  testing::internal::CaptureStdout();
  ASSERT_EQ(file.ReadForDescription(0.0f), 0);
  // The null event is bin 0, which is kept as a record. With no scatter or random the trues equal
  // the prompts, so the ratio is 100 and the NEC 66 x 66 / 66 = 66.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  --> List-mode file name: sino/sino.tlm\n"
            "  --> Start time: 0 sec | Stop time: 100 sec | Duration: 100 sec\n"
            "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1\n"
            "  --> Number of events: 12 (Null: 1 | Positive: 11 | Negative: 0)\n"
            "  --> Total counts: 66 | Positive counts: 66\n"
            "  --> Total scatter: 0 | Total random: 0\n"
            "  --> Trues/Prompts: 100\n"
            "  --> Total NEC (T*T/P): 66\n"
            "  --> Mean normalization factor: 1 | ECF: 2.086270094 | Mean number of contributing LORs: 1.5\n");
}
