// VeldarHistogramEventRecord: one kept sinogram bin in a Veldar histogram
// data file (.vdf).
//
// Little-endian, fields one after the other with nothing between them, no
// file header:
//   uint32  time                          ms
//   float32 attenuation correction factor only with the attenuation flag
//   float32 random rate, counts/s         only with the random flag
//   float32 normalisation factor          only with the normalisation flag
//   float32 prompt count
//   float32 scatter rate / normalisation, counts/s   only with the scatter flag
//   uint16  n                             real lines of response
//   n x { uint32 crystal ID 1, uint32 crystal ID 2 }
//   with equal LOR counts: (M - n) x { 0, 0 } padding pairs
// With equal LOR counts every record holds M = (span / 2 + 1) x mashing
// pairs; for span 11 and mashing 1 a record is 62, 66, 70 or 74 bytes with
// normalisation and none, one, two or all three other corrections.
#ifndef VELDAR_OVELDARHISTOGRAMRECORD_H
#define VELDAR_OVELDARHISTOGRAMRECORD_H

#include "oVeldarDataHeader.h"

#include <cstddef>
#include <cstdint>

struct VeldarHistogramEventRecord
{
  uint32_t m_TimeMs = 0;
  float m_ACF = 1.0f;
  float m_RandomRate = 0.0f;
  float m_NormalizationFactor = 1.0f;
  float m_PromptCount = 0.0f;
  float m_ScatterRate = 0.0f;           // already divided by the normalisation factor
  uint16_t m_NbLORs = 0;
  const uint32_t* mp_CrystalID1 = nullptr;  // n first crystals
  const uint32_t* mp_CrystalID2 = nullptr;  // n second crystals
};

// Which optional fields and how many pairs every record of one file holds.
struct VeldarHistogramRecordLayout
{
  VeldarCorrectionFlags m_Flags;
  bool m_EqualNumberOfLORs = false;
  uint16_t m_MaxLORs = 0;  // M, the pairs of a padded record
};

// Pairs written for a bin with a_NbLORs lines: padded up to M with equal LOR
// counts, never fewer than a_NbLORs.
std::size_t VeldarHistogramPairCount(uint16_t a_NbLORs, const VeldarHistogramRecordLayout& a_Layout);
// Size in bytes of the record of a bin with a_NbLORs lines of response.
std::size_t VeldarHistogramRecordBytes(uint16_t a_NbLORs, const VeldarHistogramRecordLayout& a_Layout);
// Items a writer counts for the record: every field and every crystal ID one
// item, absent optional fields included as if written (2 x pairs + 7).
int VeldarHistogramExpectedItems(uint16_t a_NbLORs, const VeldarHistogramRecordLayout& a_Layout);
// Number of optional fields that the layout leaves out: the items counted for
// a record of which nothing reached the file.
int VeldarHistogramAbsentFields(const VeldarHistogramRecordLayout& a_Layout);
// Encodes the record field by field into ap_Out (at least
// VeldarHistogramRecordBytes bytes); returns the bytes encoded.
std::size_t EncodeVeldarHistogramRecord(const VeldarHistogramEventRecord& a_Record,
                                        const VeldarHistogramRecordLayout& a_Layout, unsigned char* ap_Out);

#endif
