// Little-endian encoding of binary record fields into a byte buffer.
//
// Every binary record of the system is written field after field in
// little-endian order, whatever the byte order of the machine; these helpers
// put one field at a given position and return the position after it.
#ifndef VELDAR_OLITTLEENDIAN_H
#define VELDAR_OLITTLEENDIAN_H

#include <cstdint>
#include <cstring>

inline unsigned char* Misc_PutUint16LE(unsigned char* ap_Out, uint16_t a_Value)
{
  ap_Out[0] = static_cast<unsigned char>(a_Value & 0xFFu);
  ap_Out[1] = static_cast<unsigned char>((a_Value >> 8) & 0xFFu);
  return ap_Out + 2;
}

inline unsigned char* Misc_PutInt16LE(unsigned char* ap_Out, int16_t a_Value)
{
  uint16_t bits;
  std::memcpy(&bits, &a_Value, sizeof(bits));
  return Misc_PutUint16LE(ap_Out, bits);
}

inline unsigned char* Misc_PutUint32LE(unsigned char* ap_Out, uint32_t a_Value)
{
  ap_Out[0] = static_cast<unsigned char>(a_Value & 0xFFu);
  ap_Out[1] = static_cast<unsigned char>((a_Value >> 8) & 0xFFu);
  ap_Out[2] = static_cast<unsigned char>((a_Value >> 16) & 0xFFu);
  ap_Out[3] = static_cast<unsigned char>((a_Value >> 24) & 0xFFu);
  return ap_Out + 4;
}

inline unsigned char* Misc_PutFloatLE(unsigned char* ap_Out, float a_Value)
{
  uint32_t bits;
  std::memcpy(&bits, &a_Value, sizeof(bits));
  return Misc_PutUint32LE(ap_Out, bits);
}

#endif
