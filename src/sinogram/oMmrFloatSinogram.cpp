#include "oMmrFloatSinogram.h"

#include "oLittleEndian.h"

namespace
{
// Values per read call: 16 Mi values (64 MiB of floats), large enough that a
// full-size sinogram takes a handful of reads.
const int64_t kValuesPerRead = int64_t(1) << 24;

// Reads up to a_NbValues items of a_ItemBytes bytes in blocks of
// kValuesPerRead; returns the number of whole items read.
int64_t ReadItemBlock(std::FILE* a_File, void* a_Values, std::size_t a_ItemBytes, int64_t a_NbValues)
{
  unsigned char* bytes = static_cast<unsigned char*>(a_Values);
  int64_t nbRead = 0;
  while (nbRead < a_NbValues)
  {
    const int64_t wanted = (a_NbValues - nbRead < kValuesPerRead) ? a_NbValues - nbRead : kValuesPerRead;
    const size_t got =
      std::fread(bytes + static_cast<size_t>(nbRead) * a_ItemBytes, a_ItemBytes, static_cast<size_t>(wanted), a_File);
    nbRead += static_cast<int64_t>(got);
    if (static_cast<int64_t>(got) < wanted) break;
  }
  return nbRead;
}
}  // namespace

int64_t Misc_ReadFloat32Block(std::FILE* a_File, float* a_Values, int64_t a_NbValues)
{
  const int64_t nbRead = ReadItemBlock(a_File, a_Values, sizeof(float), a_NbValues);
  Misc_LittleEndianToHost32(a_Values, nbRead);
  return nbRead;
}

int64_t Misc_ReadInt16Block(std::FILE* a_File, int16_t* a_Values, int64_t a_NbValues)
{
  const int64_t nbRead = ReadItemBlock(a_File, a_Values, sizeof(int16_t), a_NbValues);
  Misc_LittleEndianToHost16(a_Values, nbRead);
  return nbRead;
}
