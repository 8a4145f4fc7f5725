// VeldarDataHeader: the text header (.vdh) next to every Veldar data file
// (.vdf), in its three forms (histogram, list-mode, normalisation).
//
// One "key: value" line each, ended by a newline; the histogram and
// list-mode forms carry one comment line beginning "# ". Integers in decimal,
// reals in the stream's default format (six significant digits), correction
// flags as 1 or 0. "Data filename" is the bare name: the data file lies in
// the header's directory. The flags tell which optional fields every record
// of the data file carries.
#ifndef VELDAR_OVELDARDATAHEADER_H
#define VELDAR_OVELDARDATAHEADER_H

#include <cstdint>
#include <string>

// Correction terms present in every record of a data file.
struct VeldarCorrectionFlags
{
  bool m_Attenuation = false;
  bool m_Normalization = false;
  bool m_Scatter = false;
  bool m_Random = false;
};

// Histogram form (18 lines): one record per kept sinogram bin.
struct VeldarHistogramHeader
{
  std::string m_DataFileName;     // <root>.vdf
  int64_t m_NbEvents = 0;         // records in the data file
  uint32_t m_StartTime = 0;       // s
  uint32_t m_Duration = 0;        // s
  int32_t m_MaxLinesPerEvent = 0; // (span / 2 + 1) x mashing
  int32_t m_Span = 0;             // axial compression
  int32_t m_Mashing = 0;          // azimuthal compression
  int32_t m_MaxRingDiff = 0;
  double m_CalibrationFactor = 0.0;  // ECF
  std::string m_Isotope;
  VeldarCorrectionFlags m_Flags;
};

// List-mode form (18 lines): one record per kept prompt.
struct VeldarListModeHeader
{
  std::string m_DataFileName;     // <out>.vdf
  int64_t m_NbEvents = 0;         // prompts kept for the first replicate
  double m_StartTime = 0.0;       // start of the first frame, s
  double m_Duration = 0.0;        // from the start of the first frame to the stop of the last, s
  int32_t m_Mashing = 0;
  int32_t m_MaxRingDiff = 0;
  double m_CalibrationFactor = 0.0;  // ECF / dose fraction
  std::string m_Isotope;
  VeldarCorrectionFlags m_Flags;
};

// Normalisation form (9 lines, 10 with the attenuation flag).
struct VeldarNormalizationHeader
{
  std::string m_DataFileName;     // <base>.vdf
  int64_t m_NbEvents = 0;         // normalisation records
  int32_t m_Span = 0;
  int32_t m_Mashing = 0;
  int32_t m_MaxRingDiff = 0;
  bool m_WithAttenuation = false; // the records carry an ACF
};

std::string FormatVeldarHistogramHeader(const VeldarHistogramHeader& a_Header);
std::string FormatVeldarListModeHeader(const VeldarListModeHeader& a_Header);
std::string FormatVeldarNormalizationHeader(const VeldarNormalizationHeader& a_Header);

// Each creates or replaces the header file; 0, or 1 after an error line
// naming a_Caller, e.g. "oSinoModeCreation::ProcessListMode()".
int WriteVeldarHistogramHeader(const std::string& a_Path, const VeldarHistogramHeader& a_Header, const std::string& a_Caller);
int WriteVeldarListModeHeader(const std::string& a_Path, const VeldarListModeHeader& a_Header, const std::string& a_Caller);
int WriteVeldarNormalizationHeader(const std::string& a_Path, const VeldarNormalizationHeader& a_Header,
                                   const std::string& a_Caller);

#endif
