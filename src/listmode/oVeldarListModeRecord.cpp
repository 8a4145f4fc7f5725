/*
 * Sizes and encodes one event record whose length varies with the enabled corrections and the
 * number of LORs. Neither the flags nor the LOR count is written into the record, so a reader has
 * to know both beforehand, and sizing and encoding must be given the same flags.
 */
#include "oVeldarListModeRecord.h"

#include "oLittleEndian.h"

int VeldarListModeRecordItems(uint16_t a_NbLORs, const VeldarCorrectionFlags& a_Flags)
{
  const int optional = (a_Flags.m_Attenuation ? 1 : 0) + (a_Flags.m_Scatter ? 1 : 0) + (a_Flags.m_Random ? 1 : 0) +
                       (a_Flags.m_Normalization ? 1 : 0);
  // The 1 is the time, and each LOR adds two crystal IDs: two corrections and 3 LORs give 1 + 2 +
  // 6 = 9 items.
  return 1 + optional + 2 * static_cast<int>(a_NbLORs);
}

std::size_t VeldarListModeRecordBytes(uint16_t a_NbLORs, const VeldarCorrectionFlags& a_Flags)
{
  return kVeldarListModeFieldBytes * static_cast<std::size_t>(VeldarListModeRecordItems(a_NbLORs, a_Flags));
}

std::size_t EncodeVeldarListModeRecord(const VeldarListModeEventRecord& a_Record, const VeldarCorrectionFlags& a_Flags,
                                       unsigned char* ap_Out)
{
  unsigned char* out = Misc_PutUint32LE(ap_Out, a_Record.m_TimeMs);
  if (a_Flags.m_Attenuation) out = Misc_PutFloatLE(out, a_Record.m_ACF);
  if (a_Flags.m_Scatter) out = Misc_PutFloatLE(out, a_Record.m_ScatterRate);
  if (a_Flags.m_Random) out = Misc_PutFloatLE(out, a_Record.m_RandomRate);
  if (a_Flags.m_Normalization) out = Misc_PutFloatLE(out, a_Record.m_NormalizationFactor);
  for (uint16_t i = 0; i < a_Record.m_NbLORs; i++)
  {
    out = Misc_PutUint32LE(out, a_Record.mp_CrystalID1[i]);
    out = Misc_PutUint32LE(out, a_Record.mp_CrystalID2[i]);
  }
  return static_cast<std::size_t>(out - ap_Out);
}
