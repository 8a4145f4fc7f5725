// Little-endian codec of the system's binary files.
//
// Every binary file of the system (sinograms, mu-maps, crystal maps, list-mode
// streams and records, histogram and normalisation records, images) is stored
// least significant byte first, whatever the byte order of the machine. This
// header is the one place that encodes and decodes those bytes:
//   - Misc_Put<Type>LE(p, v): writes v at p and returns p + sizeof(v);
//   - Misc_Get<Type>LE(p):    reads a value of that type at p;
//   - Misc_LittleEndianToHost16/32/64(values, n): turns n items of a block read
//     straight from a file into host order, in place (nothing to do on a
//     little-endian host, the common case, so bulk reads stay one memcpy).
// Floats travel as the bits of their IEEE-754 binary32/binary64 form.
#ifndef VELDAR_OLITTLEENDIAN_H
#define VELDAR_OLITTLEENDIAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "float32 and float64 are read and written as such");

// Bytes of one float32 value in the system's binary files.
constexpr int64_t kFloatBytes = 4;

// True when the host stores numbers least significant byte first.
inline bool Misc_IsLittleEndianHost()
{
  const uint32_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// ---- Encoding --------------------------------------------------------------

inline unsigned char* Misc_PutUint16LE(unsigned char* ap_Out, uint16_t a_Value)
{
  ap_Out[0] = static_cast<unsigned char>(a_Value & 0xFFu);
  ap_Out[1] = static_cast<unsigned char>((a_Value >> 8) & 0xFFu);
  return ap_Out + 2;
}

inline unsigned char* Misc_PutUint32LE(unsigned char* ap_Out, uint32_t a_Value)
{
  for (int b = 0; b < 4; b++) ap_Out[b] = static_cast<unsigned char>((a_Value >> (8 * b)) & 0xFFu);
  return ap_Out + 4;
}

inline unsigned char* Misc_PutUint64LE(unsigned char* ap_Out, uint64_t a_Value)
{
  for (int b = 0; b < 8; b++) ap_Out[b] = static_cast<unsigned char>((a_Value >> (8 * b)) & 0xFFu);
  return ap_Out + 8;
}

inline unsigned char* Misc_PutInt16LE(unsigned char* ap_Out, int16_t a_Value)
{
  uint16_t bits;
  std::memcpy(&bits, &a_Value, sizeof(bits));
  return Misc_PutUint16LE(ap_Out, bits);
}

inline unsigned char* Misc_PutInt32LE(unsigned char* ap_Out, int32_t a_Value)
{
  uint32_t bits;
  std::memcpy(&bits, &a_Value, sizeof(bits));
  return Misc_PutUint32LE(ap_Out, bits);
}

inline unsigned char* Misc_PutInt64LE(unsigned char* ap_Out, int64_t a_Value)
{
  uint64_t bits;
  std::memcpy(&bits, &a_Value, sizeof(bits));
  return Misc_PutUint64LE(ap_Out, bits);
}

inline unsigned char* Misc_PutFloatLE(unsigned char* ap_Out, float a_Value)
{
  uint32_t bits;
  std::memcpy(&bits, &a_Value, sizeof(bits));
  return Misc_PutUint32LE(ap_Out, bits);
}

inline unsigned char* Misc_PutDoubleLE(unsigned char* ap_Out, double a_Value)
{
  uint64_t bits;
  std::memcpy(&bits, &a_Value, sizeof(bits));
  return Misc_PutUint64LE(ap_Out, bits);
}

// ---- Decoding --------------------------------------------------------------

inline uint16_t Misc_GetUint16LE(const unsigned char* ap_In)
{
  return static_cast<uint16_t>(static_cast<uint16_t>(ap_In[0]) | (static_cast<uint16_t>(ap_In[1]) << 8));
}

inline uint32_t Misc_GetUint32LE(const unsigned char* ap_In)
{
  uint32_t value = 0;
  for (int b = 3; b >= 0; b--) value = (value << 8) | ap_In[b];
  return value;
}

inline uint64_t Misc_GetUint64LE(const unsigned char* ap_In)
{
  uint64_t value = 0;
  for (int b = 7; b >= 0; b--) value = (value << 8) | ap_In[b];
  return value;
}

inline int16_t Misc_GetInt16LE(const unsigned char* ap_In)
{
  const uint16_t bits = Misc_GetUint16LE(ap_In);
  int16_t value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

inline int32_t Misc_GetInt32LE(const unsigned char* ap_In)
{
  const uint32_t bits = Misc_GetUint32LE(ap_In);
  int32_t value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

inline int64_t Misc_GetInt64LE(const unsigned char* ap_In)
{
  const uint64_t bits = Misc_GetUint64LE(ap_In);
  int64_t value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

inline float Misc_GetFloatLE(const unsigned char* ap_In)
{
  const uint32_t bits = Misc_GetUint32LE(ap_In);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

inline double Misc_GetDoubleLE(const unsigned char* ap_In)
{
  const uint64_t bits = Misc_GetUint64LE(ap_In);
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// ---- Blocks read straight from a file ---------------------------------------

// Reverses the bytes of each a_ItemBytes-wide item of a block (big-endian hosts only).
inline void Misc_ReverseItemBytes(void* ap_Items, int64_t a_NbItems, int a_ItemBytes)
{
  unsigned char* bytes = static_cast<unsigned char*>(ap_Items);
  for (int64_t i = 0; i < a_NbItems; i++, bytes += a_ItemBytes)
    for (int lo = 0, hi = a_ItemBytes - 1; lo < hi; lo++, hi--)
    {
      const unsigned char kept = bytes[lo];
      bytes[lo] = bytes[hi];
      bytes[hi] = kept;
    }
}

inline void Misc_LittleEndianToHost16(void* ap_Items, int64_t a_NbItems)
{
  if (!Misc_IsLittleEndianHost()) Misc_ReverseItemBytes(ap_Items, a_NbItems, 2);
}

inline void Misc_LittleEndianToHost32(void* ap_Items, int64_t a_NbItems)
{
  if (!Misc_IsLittleEndianHost()) Misc_ReverseItemBytes(ap_Items, a_NbItems, 4);
}

inline void Misc_LittleEndianToHost64(void* ap_Items, int64_t a_NbItems)
{
  if (!Misc_IsLittleEndianHost()) Misc_ReverseItemBytes(ap_Items, a_NbItems, 8);
}

#endif
