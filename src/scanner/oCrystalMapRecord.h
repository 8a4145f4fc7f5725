// CrystalMapRecord: one crystal of a tarvion crystal map file (.tcm).
//
// Layout, 28 bytes, no padding, every field a little-endian IEEE float32:
//   offset  0  corner 1 x (mm)
//   offset  4  corner 1 y (mm)
//   offset  8  corner 1 z (mm)
//   offset 12  corner 2 x (mm)
//   offset 16  corner 2 y (mm)
//   offset 20  corner 2 z (mm)
//   offset 24  efficiency
// The file holds one record per crystal in crystal-ID order (layer, ring,
// crystal in ring, the last fastest) and nothing else: no header. Bytes after
// the last record are not read.
#ifndef VELDAR_OCRYSTALMAPRECORD_H
#define VELDAR_OCRYSTALMAPRECORD_H

#include "oLittleEndian.h"

#include <cstdint>
#include <istream>

namespace CrystalMapRecord
{
const int kNbFields = 7;                 // float32 fields per record
const int kFieldBytes = 4;               // bytes per field
const int kRecordBytes = kNbFields * kFieldBytes;  // 28

// Reads one little-endian float32; false (value unchanged) at the end of the stream.
inline bool ReadField(std::istream& a_Stream, float* ap_Value)
{
  unsigned char bytes[kFieldBytes];
  if (!a_Stream.read(reinterpret_cast<char*>(bytes), kFieldBytes)) return false;
  *ap_Value = Misc_GetFloatLE(bytes);
  return true;
}

// Encodes one record's fields, in file order, at ap_Out; returns ap_Out + kRecordBytes.
inline unsigned char* PutRecord(unsigned char* ap_Out, const float (&a_Fields)[kNbFields])
{
  for (float field : a_Fields) ap_Out = Misc_PutFloatLE(ap_Out, field);
  return ap_Out;
}
}  // namespace CrystalMapRecord

#endif
