/*
 * Turns the three header structs into text and writes them through Misc_WriteHeaderFile. Each
 * formatter returns the complete text as one string in a fixed line order, and the matching writer
 * only passes that string on and returns the result of the write. A change to a line therefore
 * belongs in a formatter, while a change to a shared constant or to the flag lines alters more
 * than one form at once.
 */
#include "oVeldarDataHeader.h"

#include "oHeaderWriter.h"
#include "oMessages.h"

namespace
{
// The constants end with their own newline, since they are appended without passing through Line.
const char* const kDataTypeLine = "Data type: pet\n";
const char* const kScannerLine = "Scanner name: PET_SIEMENS_MMR\n";
const char* const kCalibrationComment = "# This calibration factor takes the radial bin size and LOR-DOI factor into account\n";

template <typename T>
std::string Line(const char* a_Key, const T& a_Value)
{
  return Misc_Str(a_Key, ": ", a_Value, "\n");
}

// Flags become 1 or 0 here, attenuation first and random last; the records order their fields
// differently, with random before normalisation.
std::string FlagLines(const VeldarCorrectionFlags& a_Flags)
{
  return Line("Attenuation correction flag", a_Flags.m_Attenuation ? 1 : 0) +
         Line("Normalization correction flag", a_Flags.m_Normalization ? 1 : 0) +
         Line("Scatter correction flag", a_Flags.m_Scatter ? 1 : 0) +
         Line("Random correction flag", a_Flags.m_Random ? 1 : 0);
}
}  // namespace

// CommandLineTest finds the calibration factor by position, as the thirteenth line, so a line
// added above it would shift what that test reads.
std::string FormatVeldarHistogramHeader(const VeldarHistogramHeader& a_Header)
{
  return Line("Data filename", a_Header.m_DataFileName) + Line("Number of events", a_Header.m_NbEvents) +
         "Data mode: histogram\n" + kDataTypeLine + Line("Start time (s)", a_Header.m_StartTime) +
         Line("Duration (s)", a_Header.m_Duration) + kScannerLine +
         Line("Maximum number of lines per event", a_Header.m_MaxLinesPerEvent) +
         Line("Axial compression", a_Header.m_Span) + Line("Azymutal compression", a_Header.m_Mashing) +
         Line("Max ring diff", a_Header.m_MaxRingDiff) + kCalibrationComment +
         Line("Calibration factor", a_Header.m_CalibrationFactor) + Line("Isotope", a_Header.m_Isotope) +
         FlagLines(a_Header.m_Flags);
}

// Times are reals here, so a start of 0.5 prints as 0.5, where the histogram form has whole
// seconds.
std::string FormatVeldarListModeHeader(const VeldarListModeHeader& a_Header)
{
  // List-mode events have one LOR each and are never axially compressed.
  return Line("Data filename", a_Header.m_DataFileName) + Line("Number of events", a_Header.m_NbEvents) +
         "Data mode: listmode\n" + kDataTypeLine + Line("Start time (s)", a_Header.m_StartTime) +
         Line("Duration (s)", a_Header.m_Duration) + kScannerLine + "Maximum number of lines per event: 1\n" +
         "Axial compression: 1\n" + Line("Azymutal compression", a_Header.m_Mashing) +
         Line("Max ring diff", a_Header.m_MaxRingDiff) + kCalibrationComment +
         Line("Calibration factor", a_Header.m_CalibrationFactor) + Line("Isotope", a_Header.m_Isotope) +
         FlagLines(a_Header.m_Flags);
}

// The normalisation flag is constant, and the attenuation line is left out, not written as 0, when
// the records carry no ACF.
std::string FormatVeldarNormalizationHeader(const VeldarNormalizationHeader& a_Header)
{
  std::string text = Line("Data filename", a_Header.m_DataFileName) + Line("Number of events", a_Header.m_NbEvents) +
                     "Data mode: normalization\n" + kDataTypeLine + kScannerLine +
                     Line("Axial compression", a_Header.m_Span) + Line("Azymutal compression", a_Header.m_Mashing) +
                     Line("Max ring diff", a_Header.m_MaxRingDiff) + "Normalization correction flag: 1\n";
  if (a_Header.m_WithAttenuation) text += "Attenuation correction flag: 1\n";
  return text;
}

int WriteVeldarHistogramHeader(const std::string& a_Path, const VeldarHistogramHeader& a_Header, const std::string& a_Caller)
{
  return Misc_WriteHeaderFile(a_Path, FormatVeldarHistogramHeader(a_Header), a_Caller);
}

int WriteVeldarListModeHeader(const std::string& a_Path, const VeldarListModeHeader& a_Header, const std::string& a_Caller)
{
  return Misc_WriteHeaderFile(a_Path, FormatVeldarListModeHeader(a_Header), a_Caller);
}

int WriteVeldarNormalizationHeader(const std::string& a_Path, const VeldarNormalizationHeader& a_Header,
                                   const std::string& a_Caller)
{
  return Misc_WriteHeaderFile(a_Path, FormatVeldarNormalizationHeader(a_Header), a_Caller);
}
