#include "oMmrFloatSinogram.h"

#include "oDataFile.h"
#include "oLittleEndian.h"

namespace
{
// Values per read call: 16 Mi floats (64 MiB), large enough that a full-size
// sinogram takes a handful of reads.
const int64_t kValuesPerRead = int64_t(1) << 24;
}  // namespace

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
  Misc_LittleEndianToHost32(a_Values, nbRead);
  return nbRead;
}

int64_t Misc_ReadFloat32Values(const oDataFile& a_File, uint64_t a_Offset, float* a_Values, int64_t a_NbValues)
{
  const uint64_t nbBytes = static_cast<uint64_t>(a_NbValues) * sizeof(float);
  const int64_t nbRead = static_cast<int64_t>(a_File.Read(a_Offset, a_Values, nbBytes) / sizeof(float));
  Misc_LittleEndianToHost32(a_Values, nbRead);
  return nbRead;
}
