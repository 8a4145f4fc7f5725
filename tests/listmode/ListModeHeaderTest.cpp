/*
 * Checks the text of list-mode headers and the reports of failed writes. Values pass through
 * BuildSinogramListModeHeader into a ListModeHeader of key and value pairs, which is written to a
 * file or formatted as a string, then compared exactly, so key order and spacing count.
 */
#include "TestSupport.h"

#include "oListModeHeader.h"

using namespace testsupport;

class ListModeHeaderWrite : public ScratchDirTest {};

TEST_F(ListModeHeaderWrite, SinogramKeySetInOrder)
{
  SinogramListModeHeaderValues values;
  values.m_DataFileName = "run.tlm";
  values.m_Frame = 0;
  values.m_NbEvents = 123456789;
  values.m_StartTime = 10;
  // The header holds a stop time, not this duration: 10 + 600 gives 610.
  values.m_Duration = 600;
  values.m_Span = 11;
  values.m_MaxRingDiff = 60;
  values.m_Mashing = 1;
  // Has more digits than the header keeps: six significant ones, 2.08627.
  values.m_ECF = 2.0862692498326298;
  values.m_Isotope = "F-18";
  // Above 2147483647, so a signed 32-bit conversion would show as a negative seed.
  values.m_Seed = 4000000000u;
  values.m_EqualNumberOfLORs = true;
  values.m_FloatPrecorrected = false;
  ASSERT_EQ(WriteListModeHeader("run.tlm.hdr", BuildSinogramListModeHeader(values), "oX::Y()"), 0);
  EXPECT_EQ(ReadFile("run.tlm.hdr"),
            "List-mode := run.tlm\n"
            "Frame := 0\n"
            "Nb events := 123456789\n"
            "Start time (sec) := 10\n"
            "Stop time (sec) := 610\n"
            "PET system := mMR\n"
            "Input := sinogram\n"
            "Span := 11\n"
            "MaxRingDiff := 60\n"
            "Mashing := 1\n"
            "ECF := 2.08627\n"
            "Isotope := F-18\n"
            "Random generator seed := 4000000000\n"
            "Equal number of LORs := YES\n"
            "Float precorrected data := NO\n");

  // Both flags flip, so a constant YES or NO fails one of the two checks.
  values.m_EqualNumberOfLORs = false;
  values.m_FloatPrecorrected = true;
  const std::string text = FormatListModeHeader(BuildSinogramListModeHeader(values));
  EXPECT_NE(text.find("Equal number of LORs := NO\nFloat precorrected data := YES\n"), std::string::npos);
}

TEST_F(ListModeHeaderWrite, FailuresNameTheCaller)
{
  const ListModeHeader header{{"List-mode", "a.tlm"}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteListModeHeader("missing_dir/a.tlm.hdr", header, "oSinoModeCreation::ProcessListMode()"), 1);
  // On Linux this device opens normally but refuses the data with ENOSPC, which reaches the write
  // error rather than the create error.
  EXPECT_EQ(WriteListModeHeader("/dev/full", header, "oSinoModeCreation::ProcessListMode()"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> Failed to create output header file 'missing_dir/a.tlm.hdr' !\n"
            "***** oSinoModeCreation::ProcessListMode() -> Failed to write output header file '/dev/full' (No space left on device) !\n");
}
