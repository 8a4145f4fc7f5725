/*
 * Seeds the C library's random generator, looks up isotope constants, checks and rounds
 * single-precision values, and mirrors voxel volumes. The mirror functions differ only in value
 * type and in three axis flags; they all hand over to FlipVolume, which checks the sizes, fills a
 * second volume through MirrorSlice and copies it back. Misc_FlipImage chooses among the float
 * versions from a text.
 */
#include "oMiscellaneous.h"

#include "oLittleEndian.h"
#include "oMessages.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include <unistd.h>

int Misc_InitRandomGenerator(int a_Seed)
{
  int seed = a_Seed;
  if (seed < 0)
  {
    // The product wraps as 32-bit arithmetic: multiply unsigned, then take
    // the bits back as a signed value.
    const uint32_t seconds = static_cast<uint32_t>(static_cast<int32_t>(std::time(nullptr)));
    const uint32_t pid = static_cast<uint32_t>(static_cast<int32_t>(getpid()));
    // The result can be negative: 70000 x 50000 = 3500000000 is above the signed range and becomes
    // -794967296.
    seed = static_cast<int32_t>(seconds * pid);
  }
  // The conversion to unsigned keeps the bits, so a seed of -1 reaches the generator as
  // 4294967295.
  srandom(static_cast<unsigned int>(seed));
  return seed;
}

float Misc_EndianSwap(float a_Value)
{
  // The reversal is unconditional, whatever the host's byte order: the bytes 00 00 80 3F of 1.0f
  // on a little-endian host become 3F 80 00 00, a tiny denormal. Only the by-value copy is
  // changed.
  Misc_ReverseItemBytes(&a_Value, 1, sizeof(float));
  return a_Value;
}

namespace
{
struct IsotopeEntry
{
  const char* m_Name;
  // 0 in the rows that name no isotope, so it cannot serve as a divisor without a test.
  float m_HalfLife;         // s
  float m_BranchingRatio;   // fraction of decays that emit a positron
};

// Compared in this order; "INF" stands for an acquisition that names no isotope.
const IsotopeEntry kIsotopeTable[] = {
  {"", 0.0f, 1.0f},
  {"Br-75", 5802.0f, 0.725f},
  {"C-11", 1223.0f, 1.0f},
  {"Cu-62", 584.4f, 0.98f},
  {"Cu-64", 45720.0f, 0.179f},
  {"F-18", 6586.2f, 0.967f},
  {"Mn-52", 483062.0f, 0.296f},
  {"Ga-68", 4057.7f, 0.89f},
  {"Ge-68", 23399000.0f, 0.891f},
  {"N-13", 597.9f, 1.0f},
  {"O-14", 70.606f, 1.0f},
  {"O-15", 122.24f, 1.0f},
  {"Rb-82", 76.38f, 0.955f},
  {"Na-22", 82110000.0f, 0.9f},
  {"Zn-62", 33070.0f, 1.064f},
  {"Br-76", 58320.0f, 0.57f},
  {"K-38", 458.2f, 0.995f},
  {"INF", 0.0f, 1.0f},
};
}  // namespace

int Misc_GetIsotopeCharacteristics(const std::string& a_Isotope, float& a_HalfLife, float& a_BranchingRatio)
{
  for (const IsotopeEntry& entry : kIsotopeTable)
  {
    // The match is exact, case and hyphen included: "f-18" or "F18" falls through to the defaults,
    // while an empty name matches the first row and counts as found.
    if (a_Isotope == entry.m_Name)
    {
      a_HalfLife = entry.m_HalfLife;
      a_BranchingRatio = entry.m_BranchingRatio;
      return 0;
    }
  }
  a_HalfLife = 0.0f;
  a_BranchingRatio = 1.0f;
  return 1;
}

bool Misc_IsCalibrationFactorInRange(double a_Factor)
{
  // The test is made after narrowing because a valid double can be lost in single precision: 1e-50
  // becomes 0 and 1e39 becomes infinite, and both are refused. NaN fails isfinite.
  const float narrowed = static_cast<float>(a_Factor);
  return std::isfinite(narrowed) && narrowed > 0.0f;
}

int Round_Me(float a_Value)
{
  // floor, unlike a plain cast, goes down for negatives too, so the remainder is never negative:
  // -2.4 gives -3 and a remainder of about 0.6, hence -2. The value must lie within the range of
  // int, as the cast is undefined otherwise.
  const int floorValue = static_cast<int>(std::floor(a_Value));
  const float remainder = a_Value - static_cast<float>(floorValue);
  return remainder > 0.5f ? floorValue + 1 : floorValue;
}

namespace
{
// One slice of a mirror: slice a_Z of the volume goes to its mirrored place
// in the temporary volume.
template <typename T>
void MirrorSlice(const T* ap_Volume, T* ap_Temporary, int64_t a_Nx, int64_t a_Ny, int64_t a_Nz, int64_t a_Z,
                 bool a_FlipX, bool a_FlipY, bool a_FlipZ)
{
  // With 4 slices, slice 1 goes to 4 - 1 - 1 = 2; the middle slice of an odd count stays in place.
  const int64_t zTo = a_FlipZ ? a_Nz - 1 - a_Z : a_Z;
  for (int64_t y = 0; y < a_Ny; y++)
  {
    const int64_t yTo = a_FlipY ? a_Ny - 1 - y : y;
    // Row offset in 64 bits, so that large volumes do not overflow int. With nx = 4 and ny = 3,
    // row y = 1 of slice z = 2 starts at (2 * 3 + 1) * 4 = 28.
    const T* from = ap_Volume + (a_Z * a_Ny + y) * a_Nx;
    T* to = ap_Temporary + (zTo * a_Ny + yTo) * a_Nx;
    if (a_FlipX)
      for (int64_t x = 0; x < a_Nx; x++) to[a_Nx - 1 - x] = from[x];
    else
      std::memcpy(to, from, static_cast<size_t>(a_Nx) * sizeof(T));
  }
}

// Copies every voxel to its mirrored place in a temporary volume, then the
// temporary volume back, slice by slice on a_NbThreads threads. Whole rows
// move with one block copy when x is kept. a_Name names the mirror in the
// error line.
template <typename T>
int FlipVolume(const char* a_Name, T* ap_Volume, int a_Nx, int a_Ny, int a_Nz, bool a_FlipX, bool a_FlipY,
               bool a_FlipZ, int a_NbThreads)
{
  // Nothing to mirror counts as success: the caller gets the same 0 as after a real mirror. The
  // divisions below also rely on sizes of at least 1.
  if (ap_Volume == nullptr || a_Nx < 1 || a_Ny < 1 || a_Nz < 1) return 0;
  const int64_t nx = a_Nx, ny = a_Ny, nz = a_Nz;
  // The value count in 64 bits, refused before it could pass what an
  // allocation can ask for.
  const uint64_t maxCount = std::numeric_limits<size_t>::max() / sizeof(T);
  // Dividing the limit avoids forming a product that could overflow. For floats and a 64-bit
  // size_t, three sizes of 2097152 pass the first test, but the second allows only 1048575 slices,
  // so the volume is refused.
  const bool countFits = static_cast<uint64_t>(ny) <= maxCount / static_cast<uint64_t>(nx) &&
                         static_cast<uint64_t>(nz) <= maxCount / static_cast<uint64_t>(nx * ny);
  const int64_t count = countFits ? nx * ny * nz : 0;
  // Uninitialised storage, since every value is written before it is read. The nothrow form
  // returns null instead of throwing, and the matching release is the plain operator delete[] at
  // the end.
  T* temporary =
    countFits ? static_cast<T*>(::operator new[](static_cast<size_t>(count) * sizeof(T), std::nothrow)) : nullptr;
  // Reached both for a refused count and for a failed allocation, before anything is written to
  // the volume.
  if (temporary == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", a_Name, "() -> Failed to allocate a temporary volume of [", a_Nx, ";", a_Ny, ";",
                         a_Nz, "] values, the volume is not mirrored !"));
    return 1;
  }
  const int nbThreads = (a_NbThreads < 1) ? 1 : a_NbThreads;
  const size_t sliceBytes = static_cast<size_t>(nx * ny) * sizeof(T);
#pragma omp parallel for schedule(static) num_threads(nbThreads)
  // Each z has its own destination slice, so the threads never write to the same place. The loop's
  // implicit barrier matters: copying back overwrites the source, so every slice must have been
  // read first.
  for (int64_t z = 0; z < nz; z++) MirrorSlice(ap_Volume, temporary, nx, ny, nz, z, a_FlipX, a_FlipY, a_FlipZ);
#pragma omp parallel for schedule(static) num_threads(nbThreads)
  for (int64_t z = 0; z < nz; z++)
    std::memcpy(ap_Volume + z * nx * ny, temporary + z * nx * ny, sliceBytes);
  ::operator delete[](temporary);
  return 0;
}
}  // namespace

int Misc_FlipX(float* v, int nx, int ny, int nz, int t)
{
  // The three flags stand for X, Y and Z in that order, here and in the functions that follow.
  return FlipVolume("Misc_FlipX", v, nx, ny, nz, true, false, false, t);
}

int Misc_FlipY(float* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipY", v, nx, ny, nz, false, true, false, t);
}

int Misc_FlipZ(float* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipZ", v, nx, ny, nz, false, false, true, t);
}

int Misc_FlipXY(float* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipXY", v, nx, ny, nz, true, true, false, t);
}

int Misc_FlipXZ(float* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipXZ", v, nx, ny, nz, true, false, true, t);
}

int Misc_FlipYZ(float* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipYZ", v, nx, ny, nz, false, true, true, t);
}

int Misc_FlipXYZ(float* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipXYZ", v, nx, ny, nz, true, true, true, t);
}

// The double versions pass the same names as the float ones, so an error line does not tell which
// precision failed.
int Misc_FlipX(double* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipX", v, nx, ny, nz, true, false, false, t);
}

int Misc_FlipY(double* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipY", v, nx, ny, nz, false, true, false, t);
}

int Misc_FlipZ(double* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipZ", v, nx, ny, nz, false, false, true, t);
}

int Misc_FlipXY(double* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipXY", v, nx, ny, nz, true, true, false, t);
}

int Misc_FlipXZ(double* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipXZ", v, nx, ny, nz, true, false, true, t);
}

int Misc_FlipYZ(double* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipYZ", v, nx, ny, nz, false, true, true, t);
}

int Misc_FlipXYZ(double* v, int nx, int ny, int nz, int t)
{
  return FlipVolume("Misc_FlipXYZ", v, nx, ny, nz, true, true, true, t);
}

int Misc_FlipImage(const std::string& a_Axes, float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads)
{
  // Axis letters must come in the order X, Y, Z: "YX" matches no case and returns 0 like a
  // successful mirror, so a caller that wants to reject a misspelt text must check it beforehand.
  if (a_Axes == "X") return Misc_FlipX(ap_Volume, a_Nx, a_Ny, a_Nz, a_NbThreads);
  if (a_Axes == "Y") return Misc_FlipY(ap_Volume, a_Nx, a_Ny, a_Nz, a_NbThreads);
  if (a_Axes == "Z") return Misc_FlipZ(ap_Volume, a_Nx, a_Ny, a_Nz, a_NbThreads);
  if (a_Axes == "XY") return Misc_FlipXY(ap_Volume, a_Nx, a_Ny, a_Nz, a_NbThreads);
  if (a_Axes == "XZ") return Misc_FlipXZ(ap_Volume, a_Nx, a_Ny, a_Nz, a_NbThreads);
  if (a_Axes == "YZ") return Misc_FlipYZ(ap_Volume, a_Nx, a_Ny, a_Nz, a_NbThreads);
  if (a_Axes == "XYZ") return Misc_FlipXYZ(ap_Volume, a_Nx, a_Ny, a_Nz, a_NbThreads);
  // "NONE" and every other text leave the volume as it is.
  return 0;
}
