#include "oMmrFloatSinogram.h"

#include <cstring>

static_assert(sizeof(float) == 4, "float32 data are read straight into float arrays");

namespace
{
// Values per read call: 16 Mi floats (64 MiB), large enough that a full-size
// sinogram takes a handful of reads.
const int64_t kValuesPerRead = int64_t(1) << 24;

void SwapBytes32(float* a_Values, int64_t a_NbValues)
{
  for (int64_t i = 0; i < a_NbValues; i++)
  {
    unsigned char bytes[4];
    std::memcpy(bytes, &a_Values[i], 4);
    const unsigned char swapped[4] = {bytes[3], bytes[2], bytes[1], bytes[0]};
    std::memcpy(&a_Values[i], swapped, 4);
  }
}
}  // namespace

bool Misc_IsLittleEndianHost()
{
  const uint32_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

int64_t Misc_ReadFloat32Block(std::FILE* a_File, float* a_Values, int64_t a_NbValues)
{
  int64_t nbRead = 0;
  while (nbRead < a_NbValues)
  {
    const int64_t wanted = (a_NbValues - nbRead < kValuesPerRead) ? a_NbValues - nbRead : kValuesPerRead;
    const size_t got = std::fread(a_Values + nbRead, sizeof(float), static_cast<size_t>(wanted), a_File);
    nbRead += static_cast<int64_t>(got);
    if (static_cast<int64_t>(got) < wanted) break;
  }
  if (!Misc_IsLittleEndianHost()) SwapBytes32(a_Values, nbRead);
  return nbRead;
}
