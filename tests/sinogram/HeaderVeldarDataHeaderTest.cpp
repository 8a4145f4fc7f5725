/*
 * Checks, character for character, the text headers written for Veldar histogram, list-mode and
 * normalization data. A test fills a header struct, hands it to the matching writer with a file
 * name and a caller name, and reads the file back once the writer has returned 0. The caller name
 * does not reach the file; it opens the error line on stderr when a write fails and returns 1.
 * Since whole texts are compared, a change in wording, line order or number format breaks these
 * tests.
 */
#include "TestSupport.h"

#include "oVeldarDataHeader.h"

using namespace testsupport;

class VeldarDataHeaderWrite : public ScratchDirTest {};

TEST_F(VeldarDataHeaderWrite, HistogramFormHasEighteenLines)
{
  VeldarHistogramHeader header;
  header.m_DataFileName = "run.vdf";
  header.m_NbEvents = 72557856;
  header.m_StartTime = 0;
  header.m_Duration = 600;
  header.m_MaxLinesPerEvent = 6;
  header.m_Span = 11;
  header.m_Mashing = 1;
  header.m_MaxRingDiff = 60;
  // Expected as 2.08627 below: the value is written with six significant digits, so the later ones
  // are lost in the file.
  header.m_CalibrationFactor = 2.0862692498326298;
  header.m_Isotope = "F-18";
  // The other three flags are left unset and must come out as 0, which shows that they default to
  // false.
  header.m_Flags.m_Normalization = true;
  ASSERT_EQ(WriteVeldarHistogramHeader("run.vdh", header, "oSinoModeCreation::ProcessListMode()"), 0);
  const std::string text = ReadFile("run.vdh");
  EXPECT_EQ(text,
            "Data filename: run.vdf\n"
            "Number of events: 72557856\n"
            "Data mode: histogram\n"
            "Data type: pet\n"
            "Start time (s): 0\n"
            "Duration (s): 600\n"
            "Scanner name: PET_SIEMENS_MMR\n"
            "Maximum number of lines per event: 6\n"
            "Axial compression: 11\n"
            "Azymutal compression: 1\n"
            "Max ring diff: 60\n"
            "# This calibration factor takes the radial bin size and LOR-DOI factor into account\n"
            "Calibration factor: 2.08627\n"
            "Isotope: F-18\n"
            "Attenuation correction flag: 0\n"
            "Normalization correction flag: 1\n"
            "Scatter correction flag: 0\n"
            "Random correction flag: 0\n");
  // The newline after the last line adds no empty entry, and the line starting with # counts as
  // one of the 18.
  EXPECT_EQ(SplitLines(text).size(), 18u);

  // ECF of a calibration factor 1.5; all flags; a second write replaces.
  header.m_CalibrationFactor = (2.0445001125335693 * 1.5) * 1.02043;
  header.m_Flags = VeldarCorrectionFlags{true, true, true, true};
  header.m_Isotope = "INF";
  // Above 2147483647, the largest signed 32-bit value, so a conversion to int on the way to the
  // file would show as a wrong number.
  header.m_StartTime = 4000000000u;
  // Same file name as before: had the writer appended, the file would hold 36 lines and the count
  // below would fail.
  ASSERT_EQ(WriteVeldarHistogramHeader("run.vdh", header, "oSinoModeCreation::ProcessListMode()"), 0);
  const std::vector<std::string> lines = SplitLines(ReadFile("run.vdh"));
  // Ends the test on a wrong count, so that the indexing up to lines[17] stays in range.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[4], "Start time (s): 4000000000");
  // The product is about 3.129404, which six significant digits round to 3.12940; the trailing
  // zero is dropped.
  EXPECT_EQ(lines[12], "Calibration factor: 3.1294");
  EXPECT_EQ(lines[13], "Isotope: INF");
  EXPECT_EQ(lines[14], "Attenuation correction flag: 1");
  EXPECT_EQ(lines[15], "Normalization correction flag: 1");
  EXPECT_EQ(lines[16], "Scatter correction flag: 1");
  EXPECT_EQ(lines[17], "Random correction flag: 1");
}

// The form has the same 18 lines as a histogram. The test sets no span and no maximum of lines per
// event, yet both lines must read 1.
TEST_F(VeldarDataHeaderWrite, ListModeForm)
{
  VeldarListModeHeader header;
  header.m_DataFileName = "lm.vdf";
  header.m_NbEvents = 1000;
  // Start and duration take fractions here and must be written without being cut to whole seconds.
  header.m_StartTime = 12.5;
  header.m_Duration = 300.25;
  header.m_Mashing = 1;
  header.m_MaxRingDiff = 60;
  // Halving the divisor doubles the factor: 4.1725385 is written as 4.17254.
  header.m_CalibrationFactor = 2.0862692498326298 / 0.5;
  header.m_Isotope = "Ga-68";
  header.m_Flags.m_Attenuation = true;
  header.m_Flags.m_Random = true;
  ASSERT_EQ(WriteVeldarListModeHeader("lm.vdh", header, "oListModeCreation::ProcessListMode()"), 0);
  EXPECT_EQ(ReadFile("lm.vdh"),
            "Data filename: lm.vdf\n"
            "Number of events: 1000\n"
            "Data mode: listmode\n"
            "Data type: pet\n"
            "Start time (s): 12.5\n"
            "Duration (s): 300.25\n"
            "Scanner name: PET_SIEMENS_MMR\n"
            "Maximum number of lines per event: 1\n"
            "Axial compression: 1\n"
            "Azymutal compression: 1\n"
            "Max ring diff: 60\n"
            "# This calibration factor takes the radial bin size and LOR-DOI factor into account\n"
            "Calibration factor: 4.17254\n"
            "Isotope: Ga-68\n"
            "Attenuation correction flag: 1\n"
            "Normalization correction flag: 0\n"
            "Scatter correction flag: 0\n"
            "Random correction flag: 1\n");
}

TEST_F(VeldarDataHeaderWrite, NormalizationFormWithAndWithoutAttenuation)
{
  VeldarNormalizationHeader header;
  header.m_DataFileName = "out_norm.vdf";
  header.m_NbEvents = 5;
  header.m_Span = 11;
  header.m_Mashing = 1;
  header.m_MaxRingDiff = 60;
  // This form has no time, calibration or isotope lines, and its normalization flag reads 1
  // although the test never sets it.
  const std::string base =
      "Data filename: out_norm.vdf\n"
      "Number of events: 5\n"
      "Data mode: normalization\n"
      "Data type: pet\n"
      "Scanner name: PET_SIEMENS_MMR\n"
      "Axial compression: 11\n"
      "Azymutal compression: 1\n"
      "Max ring diff: 60\n"
      "Normalization correction flag: 1\n";
  ASSERT_EQ(WriteVeldarNormalizationHeader("n.vdh", header, "oListModeCreation::BuildVeldarNormalizationFile()"), 0);
  EXPECT_EQ(ReadFile("n.vdh"), base);
  header.m_WithAttenuation = true;
  ASSERT_EQ(WriteVeldarNormalizationHeader("n.vdh", header, "oListModeCreation::BuildVeldarNormalizationFile()"), 0);
  // The attenuation line comes last and only when the flag is set; without it the line is absent,
  // not written as 0.
  EXPECT_EQ(ReadFile("n.vdh"), base + "Attenuation correction flag: 1\n");
}

TEST_F(VeldarDataHeaderWrite, CreateAndWriteFailures)
{
  VeldarHistogramHeader header;
  // The checks up to the end of the capture are EXPECT, not ASSERT: an early return would leave
  // stderr captured.
  testing::internal::CaptureStderr();
  // The directory must not exist, since the failure comes from creating a file inside it.
  EXPECT_EQ(WriteVeldarHistogramHeader("no_dir/run.vdh", header, "oSinoModeCreation::ProcessListMode()"), 1);
  EXPECT_EQ(WriteVeldarListModeHeader("no_dir/lm.vdh", VeldarListModeHeader(), "oListModeCreation::ProcessListMode()"), 1);
  // On Linux /dev/full opens normally but refuses written data for lack of space. So short a text
  // may sit in a buffer until flush or close, so the writer has to check for errors after that
  // point to return 1.
  EXPECT_EQ(WriteVeldarNormalizationHeader("/dev/full", VeldarNormalizationHeader(),
                                           "oListModeCreation::BuildVeldarNormalizationFile()"),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> Failed to create output header file 'no_dir/run.vdh' !\n"
            "***** oListModeCreation::ProcessListMode() -> Failed to create output header file 'no_dir/lm.vdh' !\n"
            "***** oListModeCreation::BuildVeldarNormalizationFile() -> Failed to write output header file '/dev/full' (No space left on device) !\n");
}
