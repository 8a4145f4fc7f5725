/*
 * Decodes the fixed-size front part of a list-mode record with a single read into a local buffer,
 * then walks a pointer through that buffer field by field. Callers run it before
 * Misc_ReadListModeEntries, because the LOR count decoded last tells how many entries follow.
 */
#include "oListModeFileRecord.h"

bool Misc_ReadListModeScalars(FILE* ap_File, oListModeEvent& a_Event)
{
  static_assert(sizeof(a_Event.m_TypeOrCounts) + sizeof(a_Event.m_TimeMs) + sizeof(a_Event.m_ScatterRate) +
                    sizeof(a_Event.m_RandomRate) + sizeof(a_Event.m_NormalizationFactor) + sizeof(a_Event.m_NbLORs) ==
                  oListModeEvent::kScalarBytes,
                "the scalar part holds the event's six scalar fields");
  unsigned char bytes[oListModeEvent::kScalarBytes] = {};
  const bool whole = std::fread(bytes, 1, sizeof(bytes), ap_File) == sizeof(bytes);
  // A part cut short decodes from zeros: no field keeps a value of the
  // record read before.
  if (!whole) std::fill(bytes, bytes + sizeof(bytes), static_cast<unsigned char>(0));
  const unsigned char* field = bytes;
  // Each step is the size of the member just filled: the type lies at byte 0, the time at 2, the
  // floats at 6, 10 and 14, the count at 18.
  a_Event.m_TypeOrCounts = Misc_GetInt16LE(field);
  field += sizeof(a_Event.m_TypeOrCounts);
  a_Event.m_TimeMs = Misc_GetUint32LE(field);
  field += sizeof(a_Event.m_TimeMs);
  a_Event.m_ScatterRate = Misc_GetFloatLE(field);
  field += sizeof(a_Event.m_ScatterRate);
  a_Event.m_RandomRate = Misc_GetFloatLE(field);
  field += sizeof(a_Event.m_RandomRate);
  a_Event.m_NormalizationFactor = Misc_GetFloatLE(field);
  field += sizeof(a_Event.m_NormalizationFactor);
  a_Event.m_NbLORs = Misc_GetUint16LE(field);
  return whole;
}
