/*
 * Sizes and encodes histogram records from one shared layout. The pair count, padded or not, feeds
 * the byte size, the item count and the encoder alike, so the three agree on how long a record is.
 * The output buffer must be sized with VeldarHistogramRecordBytes beforehand, because the encoder
 * takes no length to check against.
 */
#include "oVeldarHistogramRecord.h"

#include "oLittleEndian.h"

namespace
{
// Bytes of the time, the prompt count and n.
const std::size_t kMandatoryScalarBytes = 4 + 4 + 2;
// Bytes of one optional float32 correction field.
const std::size_t kOptionalFieldBytes = 4;
// Bytes of a crystal pair.
const std::size_t kPairBytes = 8;
// Time, prompt count and n, which every record carries.
const int kMandatoryItems = 3;
// The four optional correction fields.
const int kOptionalItems = 4;
// Crystal IDs of one pair.
const int kPairItems = 2;

int PresentFields(const VeldarCorrectionFlags& a_Flags)
{
  return (a_Flags.m_Attenuation ? 1 : 0) + (a_Flags.m_Random ? 1 : 0) + (a_Flags.m_Normalization ? 1 : 0) +
         (a_Flags.m_Scatter ? 1 : 0);
}
}  // namespace

std::size_t VeldarHistogramPairCount(uint16_t a_NbLORs, const VeldarHistogramRecordLayout& a_Layout)
{
  // With M = 6, a bin of 4 lines gives 6 pairs and one of 7 keeps its 7, so no line is dropped.
  if (a_Layout.m_EqualNumberOfLORs && a_NbLORs < a_Layout.m_MaxLORs) return a_Layout.m_MaxLORs;
  return a_NbLORs;
}

std::size_t VeldarHistogramRecordBytes(uint16_t a_NbLORs, const VeldarHistogramRecordLayout& a_Layout)
{
  // Six pairs with normalisation as the one optional field: 10 + 4 x 1 + 8 x 6 = 62 bytes.
  return kMandatoryScalarBytes + kOptionalFieldBytes * static_cast<std::size_t>(PresentFields(a_Layout.m_Flags)) +
         kPairBytes * VeldarHistogramPairCount(a_NbLORs, a_Layout);
}

int VeldarHistogramExpectedItems(uint16_t a_NbLORs, const VeldarHistogramRecordLayout& a_Layout)
{
  // Six pairs count 2 x 6 + 3 + 4 = 19 items, whatever flags are set.
  return kPairItems * static_cast<int>(VeldarHistogramPairCount(a_NbLORs, a_Layout)) + kMandatoryItems + kOptionalItems;
}

int VeldarHistogramAbsentFields(const VeldarHistogramRecordLayout& a_Layout)
{
  return kOptionalItems - PresentFields(a_Layout.m_Flags);
}

std::size_t EncodeVeldarHistogramRecord(const VeldarHistogramEventRecord& a_Record,
                                        const VeldarHistogramRecordLayout& a_Layout, unsigned char* ap_Out)
{
  const VeldarCorrectionFlags& flags = a_Layout.m_Flags;
  unsigned char* out = Misc_PutUint32LE(ap_Out, a_Record.m_TimeMs);
  if (flags.m_Attenuation) out = Misc_PutFloatLE(out, a_Record.m_ACF);
  if (flags.m_Random) out = Misc_PutFloatLE(out, a_Record.m_RandomRate);
  if (flags.m_Normalization) out = Misc_PutFloatLE(out, a_Record.m_NormalizationFactor);
  out = Misc_PutFloatLE(out, a_Record.m_PromptCount);
  if (flags.m_Scatter) out = Misc_PutFloatLE(out, a_Record.m_ScatterRate);
  out = Misc_PutUint16LE(out, a_Record.m_NbLORs);
  for (uint16_t i = 0; i < a_Record.m_NbLORs; i++)
  {
    out = Misc_PutUint32LE(out, a_Record.mp_CrystalID1[i]);
    out = Misc_PutUint32LE(out, a_Record.mp_CrystalID2[i]);
  }
  const std::size_t pairs = VeldarHistogramPairCount(a_Record.m_NbLORs, a_Layout);
  // Padding starts after the real pairs; the stored n stays the real count, so a reader can tell
  // the two apart.
  for (std::size_t i = a_Record.m_NbLORs; i < pairs; i++)
  {
    out = Misc_PutUint32LE(out, 0);
    out = Misc_PutUint32LE(out, 0);
  }
  return static_cast<std::size_t>(out - ap_Out);
}
