// VeldarListModeEventRecord: one converted event in a Veldar data file of
// data mode "listmode" (.vdf).
//
// Little-endian, fields one after the other with nothing between them or
// between records, no file header:
//   uint32  time                          ms
//   float32 attenuation correction factor only with the attenuation flag
//   float32 scatter rate / normalisation, counts/s   only with the scatter flag
//   float32 random rate, counts/s         only with the random flag
//   float32 normalisation factor          only with the normalisation flag
//   n x { uint32 crystal ID 1, uint32 crystal ID 2 }
// There is no event type, count or LOR-count field: a reader takes the
// optional fields from the correction flags of the file's VeldarDataHeader
// and n from its "Maximum number of lines per event" (1 for the list-mode
// converter). A record of one line is 12 bytes plus 4 per optional field
// (28 with all four). Every field is 4 bytes wide, so the fields that reach
// a file are its bytes / 4.
#ifndef VELDAR_OVELDARLISTMODERECORD_H
#define VELDAR_OVELDARLISTMODERECORD_H

#include "oVeldarDataHeader.h"

#include <cstddef>
#include <cstdint>

struct VeldarListModeEventRecord
{
  uint32_t m_TimeMs = 0;
  float m_ACF = 1.0f;
  float m_ScatterRate = 0.0f;  // already divided by the normalisation factor
  float m_RandomRate = 0.0f;
  float m_NormalizationFactor = 1.0f;
  uint16_t m_NbLORs = 0;
  const uint32_t* mp_CrystalID1 = nullptr;  // n first crystals
  const uint32_t* mp_CrystalID2 = nullptr;  // n second crystals
};

// Bytes of every field of the record.
const std::size_t kVeldarListModeFieldBytes = 4;

// Fields (items) of the record of an event with a_NbLORs lines: the time,
// the optional fields present and two crystal IDs per line.
int VeldarListModeRecordItems(uint16_t a_NbLORs, const VeldarCorrectionFlags& a_Flags);
// Size in bytes of that record.
std::size_t VeldarListModeRecordBytes(uint16_t a_NbLORs, const VeldarCorrectionFlags& a_Flags);
// Encodes the record field by field into ap_Out (at least
// VeldarListModeRecordBytes bytes); returns the bytes encoded.
std::size_t EncodeVeldarListModeRecord(const VeldarListModeEventRecord& a_Record, const VeldarCorrectionFlags& a_Flags,
                                       unsigned char* ap_Out);

#endif
