// ListModeHeader: the text header (.tlm.hdr) of a generic list-mode data file.
//
// One "key := value" line per entry, each ended by a newline; values in the
// stream's default format (integers in decimal, reals with six significant
// digits). The value of "List-mode" is the bare name of the data file, which
// lies in the header's directory.
#ifndef VELDAR_OLISTMODEHEADER_H
#define VELDAR_OLISTMODEHEADER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Keys and values in file order.
typedef std::vector<std::pair<std::string, std::string>> ListModeHeader;

// The header text, one "key := value" line per entry.
std::string FormatListModeHeader(const ListModeHeader& a_Header);

// Creates or replaces the header file; 0, or 1 after an error line naming
// a_Caller (see Misc_WriteHeaderFile).
int WriteListModeHeader(const std::string& a_Path, const ListModeHeader& a_Header, const std::string& a_Caller);

// Values of the header that the sinogram converter writes next to its
// generic list-mode output (sinogram bins as events).
struct SinogramListModeHeaderValues
{
  std::string m_DataFileName;      // bare name, <root>.tlm
  int32_t m_Frame = 0;             // frame number
  int64_t m_NbEvents = 0;          // records written
  uint32_t m_StartTime = 0;        // s
  uint32_t m_Duration = 0;         // s
  int32_t m_Span = 0;
  int32_t m_MaxRingDiff = 0;
  int32_t m_Mashing = 0;
  double m_ECF = 0.0;              // replicates x calibration factor
  std::string m_Isotope;
  uint32_t m_Seed = 0;
  bool m_EqualNumberOfLORs = false;
  bool m_FloatPrecorrected = false;
};

// The 15 lines of that header, in file order.
ListModeHeader BuildSinogramListModeHeader(const SinogramListModeHeaderValues& a_Values);

// Values of the header that the list-mode converter writes next to each
// replicate's generic list-mode file.
struct ConverterListModeHeaderValues
{
  std::string m_DataFileName;      // bare name, <out>.tlm or <out>_rep<N>.tlm
  int64_t m_NbPrompts = 0;         // prompts kept in the replicate
  int64_t m_NbDelays = 0;          // delayed events kept in the replicate
  float m_StartTime = 0.0f;        // start of the first frame, s
  float m_StopTime = 0.0f;         // start + duration of the last frame, s
  int32_t m_Span = 0;
  int32_t m_MaxRingDiff = 0;
  int32_t m_Mashing = 0;
  double m_ECF = 0.0;
  std::string m_Isotope;
  double m_DoseFraction = 1.0;
  uint32_t m_Seed = 0;
  float m_Scatters = 0.0f;         // total scatter of one replicate
  float m_Randoms = 0.0f;          // total randoms of one replicate
  int m_Replicate = 0;             // N, from 1; 0 with one replicate (no line)
  int m_NbReplicates = 1;
};

// The 19 lines of that header, 20 with the replicate line, in file order.
// "Trues ratio" is 100 x (P - S - R) / P, the difference in single
// precision.
ListModeHeader BuildConverterListModeHeader(const ConverterListModeHeaderValues& a_Values);

#endif
