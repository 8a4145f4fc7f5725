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

#endif
