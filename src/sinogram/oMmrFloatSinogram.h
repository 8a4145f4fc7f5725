// Sinogram arrays, the raw float sinogram file (MmrFloatSinogram) and the
// parallel reads of raw little-endian values that fill them.
//
// In memory a sinogram is a three-level array a[sinogram][view][element],
// radial element fastest, over ONE contiguous block: a[0][0] is the start of
// the block of S x V x E values, a[s][v] = a[0][0] + (s x V + v) x E, and
// a[s] points into one array of S x V row pointers. The scatter estimate uses
// the same form with ring-sum planes in place of sinograms.
//
// MmrFloatSinogram file layout: S x V x E IEEE-754 float32 values,
// little-endian, no file header, no padding; value (s, v, e) is item
// (s x V + v) x E + e (oTableMmr::ComputeBinIndex), at byte offset 4 x item. Nothing in the file gives its
// dimensions: they come from the reader. Bytes after the last expected item
// are never read.
#ifndef VELDAR_OMMRFLOATSINOGRAM_H
#define VELDAR_OMMRFLOATSINOGRAM_H

#include <cstddef>
#include <cstdint>
#include <new>

class oDataFile;

// Allocates an S x V x E array of zeros as described above; the sizes must
// be at least 1. Released with Misc_DeleteSinogram only.
template <typename T>
T*** Misc_NewSinogram(int32_t a_NbSinograms, int32_t a_NbViews, int32_t a_NbElements)
{
  const int64_t nbRows = static_cast<int64_t>(a_NbSinograms) * a_NbViews;
  T* block = new T[static_cast<size_t>(nbRows * a_NbElements)]();
  T** rows = new T*[static_cast<size_t>(nbRows)];
  T*** sinograms = new T**[static_cast<size_t>(a_NbSinograms)];
  for (int64_t r = 0; r < nbRows; r++) rows[r] = block + r * a_NbElements;
  for (int32_t s = 0; s < a_NbSinograms; s++) sinograms[s] = rows + static_cast<int64_t>(s) * a_NbViews;
  return sinograms;
}

// The same array with its values left unset, for a reader that fills every
// value; null (nothing allocated) when the memory cannot be had. Released
// with Misc_DeleteSinogram.
template <typename T>
T*** Misc_AllocateSinogram(int32_t a_NbSinograms, int32_t a_NbViews, int32_t a_NbElements)
{
  const int64_t nbRows = static_cast<int64_t>(a_NbSinograms) * a_NbViews;
  T* block = new (std::nothrow) T[static_cast<size_t>(nbRows * a_NbElements)];
  T** rows = new (std::nothrow) T*[static_cast<size_t>(nbRows)];
  T*** sinograms = new (std::nothrow) T**[static_cast<size_t>(a_NbSinograms)];
  if (block == nullptr || rows == nullptr || sinograms == nullptr)
  {
    delete[] block;
    delete[] rows;
    delete[] sinograms;
    return nullptr;
  }
  for (int64_t r = 0; r < nbRows; r++) rows[r] = block + r * a_NbElements;
  for (int32_t s = 0; s < a_NbSinograms; s++) sinograms[s] = rows + static_cast<int64_t>(s) * a_NbViews;
  return sinograms;
}

// Releases an array of Misc_NewSinogram or Misc_AllocateSinogram (null is
// accepted).
template <typename T>
void Misc_DeleteSinogram(T*** a_Sinogram)
{
  if (a_Sinogram == nullptr) return;
  delete[] a_Sinogram[0][0];
  delete[] a_Sinogram[0];
  delete[] a_Sinogram;
}

// Reads a_NbValues float32 little-endian values from byte a_Offset of an open
// data file into a_Values, in host order, on a_NbThreads threads (each reads
// and converts pieces of its own; the values are the same for any count).
// Returns the number of whole values read from a_Offset on without a gap
// (fewer than asked when the file is shorter).
int64_t Misc_ReadFloat32Values(const oDataFile& a_File, uint64_t a_Offset, float* a_Values, int64_t a_NbValues,
                               int a_NbThreads = 1);
// The same for int16 little-endian values (the net-trues counts).
int64_t Misc_ReadInt16Values(const oDataFile& a_File, uint64_t a_Offset, int16_t* a_Values, int64_t a_NbValues,
                             int a_NbThreads = 1);

#endif
