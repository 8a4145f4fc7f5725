// The synthetic demonstration acquisitions of the Biograph mMR shared by
// the generators of tools/: the count model of the phantom (DemoPhantom.h)
// per span-1 bin, the size presets, a counter-based generator, and the
// writers of float sinograms, mu-maps and text headers in the e7 tools'
// formats. Every value is written little-endian.
#ifndef VELDAR_DEMOACQUISITION_H
#define VELDAR_DEMOACQUISITION_H

#include "DemoPhantom.h"
#include "oLittleEndian.h"
#include "oScanner.h"
#include "oTableMmr.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace demoacquisition
{
// ---- Phantom (DemoPhantom.h) ----
using demophantom::kBedBottom;
using demophantom::kBedHalfWidth;
using demophantom::kBedMu;
using demophantom::kBedTop;
using demophantom::kCylinderHalfLength;
using demophantom::kCylinderRadius;
using demophantom::kWaterMu;
const double kMmPerCm = 10.0;

// ---- Count levels per span-1 bin ----
const double kTruesPerMm = 0.08;     // trues per mm of unattenuated chord
const double kRandomsPerBin = 0.3;   // delayed coincidences per bin
const double kScatterPeak = 0.5;     // scatter at the centre of a sinogram row
const double kScatterWidth = 130.0;  // mm, Gaussian width of the scatter profile
const double kNormVariation = 0.1;   // relative spread of the normalisation factors

struct SizePreset
{
  const char* m_Name;
  int m_NbElements;
  int m_NbViews;
  int m_MuDimXY;
  int m_MuDimZ;
  double m_MuVoxelXY;  // mm
  double m_MuVoxelZ;   // mm
};

const SizePreset kPresets[] = {
  {"tiny", 4, 3, 16, 8, 20.8626, 32.5},
  {"demo", 344, 16, 344, 127, 2.08626, 2.03125},
  {"full", 344, 252, 344, 127, 2.08626, 2.03125},
};

// Counter-based generator: one independent stream per (sinogram, kind).
struct SplitMix64
{
  uint64_t m_State;
  explicit SplitMix64(uint64_t a_Seed) : m_State(a_Seed) {}
  uint64_t Next()
  {
    uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
};

// Poisson draw by multiplying uniforms (counts per bin are small); a_Limit
// is exp(-mean).
inline int16_t DrawPoisson(SplitMix64& a_Rng, double a_Limit)
{
  int count = 0;
  double product = a_Rng.Uniform();
  while (product > a_Limit && count < INT16_MAX)
  {
    count++;
    product *= a_Rng.Uniform();
  }
  return static_cast<int16_t>(count);
}

// Length of the segment of a line that lies inside a rectangle (slab test).
// The line is the set of points a_Origin + t a_Direction (unit direction).
inline double ChordInRectangle(double a_Ox, double a_Oy, double a_Dx, double a_Dy, double a_X0, double a_X1, double a_Y0,
                        double a_Y1)
{
  double tMin = -1e30, tMax = 1e30;
  const double origin[2] = {a_Ox, a_Oy}, direction[2] = {a_Dx, a_Dy};
  const double low[2] = {a_X0, a_Y0}, high[2] = {a_X1, a_Y1};
  for (int axis = 0; axis < 2; axis++)
  {
    if (std::fabs(direction[axis]) < 1e-12)
    {
      if (origin[axis] < low[axis] || origin[axis] > high[axis]) return 0.0;
      continue;
    }
    double t0 = (low[axis] - origin[axis]) / direction[axis];
    double t1 = (high[axis] - origin[axis]) / direction[axis];
    if (t0 > t1) std::swap(t0, t1);
    tMin = std::max(tMin, t0);
    tMax = std::min(tMax, t1);
  }
  return tMax > tMin ? tMax - tMin : 0.0;
}

// Per (view, radial element) expectations of one span-1 bin, shared by all
// ring pairs.
struct BinModel
{
  std::vector<double> m_Trues;    // attenuated trues of a ring pair inside the cylinder
  std::vector<double> m_Scatter;
  std::vector<bool> m_Gap;        // the bin joins a gap position
};

inline BinModel BuildBinModel(const SizePreset& a_Size, oScanner& a_Scanner, oTableMmr& a_Table)
{
  BinModel model;
  const std::size_t bins = static_cast<std::size_t>(a_Size.m_NbViews) * a_Size.m_NbElements;
  model.m_Trues.assign(bins, 0.0);
  model.m_Scatter.assign(bins, 0.0);
  model.m_Gap.assign(bins, false);
  const double pi = std::acos(-1.0);
  for (int v = 0; v < a_Size.m_NbViews; v++)
  {
    // Views split half a turn of the mMR's own format, whatever the subset.
    const double angle = pi * v / a_Table.m_NbViews;
    const double nx = std::cos(angle), ny = std::sin(angle);
    for (int e = 0; e < a_Size.m_NbElements; e++)
    {
      const std::size_t bin = static_cast<std::size_t>(v) * a_Size.m_NbElements + e;
      const double r = (e - a_Table.m_NbElements / 2 + 0.5) * a_Scanner.m_RadialBinSize;
      const double chord = std::fabs(r) < kCylinderRadius ? 2.0 * std::sqrt(kCylinderRadius * kCylinderRadius - r * r) : 0.0;
      const double bed = ChordInRectangle(r * nx, r * ny, -ny, nx, -kBedHalfWidth, kBedHalfWidth, kBedTop, kBedBottom);
      const double attenuation = std::exp(-(kWaterMu * chord + kBedMu * bed) / kMmPerCm);
      model.m_Trues[bin] = kTruesPerMm * chord * attenuation;
      model.m_Scatter[bin] = kScatterPeak * std::exp(-r * r / (2.0 * kScatterWidth * kScatterWidth));
      int position1 = 0, position2 = 0;
      a_Table.GetCrystalIDsFromElemView(e, v, &position1, &position2);
      model.m_Gap[bin] = a_Scanner.IsGapPosition(position1) || a_Scanner.IsGapPosition(position2);
    }
  }
  return model;
}

// Fraction of a ring pair's lines that cross the cylinder axially.
inline double AxialWeight(const oScanner& a_Scanner, unsigned int a_Ring1, unsigned int a_Ring2)
{
  const double pitch = static_cast<double>(a_Scanner.m_AxialLength) / a_Scanner.m_NbRings;
  const double middle = 0.5 * (a_Scanner.m_NbRings - 1);
  const double z1 = (a_Ring1 - middle) * pitch, z2 = (a_Ring2 - middle) * pitch;
  const bool inside1 = std::fabs(z1) <= kCylinderHalfLength, inside2 = std::fabs(z2) <= kCylinderHalfLength;
  if (inside1 && inside2) return 1.0;
  return std::fabs(0.5 * (z1 + z2)) <= kCylinderHalfLength ? 0.5 : 0.0;
}

inline bool WriteAll(FILE* ap_File, const void* ap_Data, std::size_t a_Bytes)
{
  return a_Bytes == 0 || std::fwrite(ap_Data, 1, a_Bytes, ap_File) == a_Bytes;
}

// Writes values little-endian, whatever the host's byte order.
inline bool WriteValuesLE(FILE* ap_File, const int16_t* ap_Values, std::size_t a_Count)
{
  std::vector<unsigned char> bytes(a_Count * sizeof(int16_t));
  for (std::size_t i = 0; i < a_Count; i++) Misc_PutInt16LE(&bytes[i * sizeof(int16_t)], ap_Values[i]);
  return WriteAll(ap_File, bytes.data(), bytes.size());
}

inline bool WriteValuesLE(FILE* ap_File, const uint32_t* ap_Values, std::size_t a_Count)
{
  std::vector<unsigned char> bytes(a_Count * sizeof(uint32_t));
  for (std::size_t i = 0; i < a_Count; i++) Misc_PutUint32LE(&bytes[i * sizeof(uint32_t)], ap_Values[i]);
  return WriteAll(ap_File, bytes.data(), bytes.size());
}

inline bool WriteValuesLE(FILE* ap_File, const float* ap_Values, std::size_t a_Count)
{
  std::vector<unsigned char> bytes(a_Count * sizeof(float));
  for (std::size_t i = 0; i < a_Count; i++) Misc_PutFloatLE(&bytes[i * sizeof(float)], ap_Values[i]);
  return WriteAll(ap_File, bytes.data(), bytes.size());
}

// Opens a data file for writing; prints the reason and returns null on failure.
inline FILE* CreateDataFile(const std::string& a_Path)
{
  FILE* file = std::fopen(a_Path.c_str(), "wb");
  if (file == nullptr) std::cerr << "Cannot create '" << a_Path << "': " << std::strerror(errno) << std::endl;
  return file;
}

inline bool CloseDataFile(FILE* ap_File, const std::string& a_Path, bool a_Written)
{
  const bool closed = std::fclose(ap_File) == 0;
  if (!a_Written || !closed) std::cerr << "Failed to write '" << a_Path << "' (disk full?)" << std::endl;
  return a_Written && closed;
}

inline bool WriteText(const std::string& a_Path, const std::string& a_Text)
{
  std::ofstream file(a_Path, std::ios::out | std::ios::trunc);
  file << a_Text;
  file.close();
  if (file.fail()) std::cerr << "Failed to write '" << a_Path << "'" << std::endl;
  return !file.fail();
}

// A span-11 float sinogram (or the scatter planes) written row after row;
// a_Value gives the value of (sinogram or plane, view, radial element).
template <typename ValueOf>
bool WriteFloatSinogram(const std::string& a_Path, int a_NbSinograms, const SizePreset& a_Size, ValueOf a_Value)
{
  FILE* file = CreateDataFile(a_Path);
  if (file == nullptr) return false;
  std::vector<float> row(static_cast<std::size_t>(a_Size.m_NbViews) * a_Size.m_NbElements);
  bool written = true;
  for (int s = 0; s < a_NbSinograms && written; s++)
  {
    for (int v = 0; v < a_Size.m_NbViews; v++)
      for (int e = 0; e < a_Size.m_NbElements; e++)
        row[static_cast<std::size_t>(v) * a_Size.m_NbElements + e] = a_Value(s, v, e);
    written = WriteValuesLE(file, row.data(), row.size());
  }
  return CloseDataFile(file, a_Path, written);
}

inline bool WriteMuMap(const std::string& a_Dir, const SizePreset& a_Size)
{
  const std::string path = a_Dir + "/demo_umap.v";
  FILE* file = CreateDataFile(path);
  if (file == nullptr) return false;
  const int n = a_Size.m_MuDimXY;
  const int dims[3] = {n, n, a_Size.m_MuDimZ};
  const double voxelSizes[3] = {a_Size.m_MuVoxelXY, a_Size.m_MuVoxelXY, a_Size.m_MuVoxelZ};
  std::vector<float> slice(static_cast<std::size_t>(n) * n);
  bool written = true;
  for (int z = 0; z < a_Size.m_MuDimZ && written; z++)
  {
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++)
        slice[static_cast<std::size_t>(y) * n + x] = demophantom::VoxelMu(x, y, z, dims, voxelSizes);
    written = WriteValuesLE(file, slice.data(), slice.size());
  }
  return CloseDataFile(file, path, written);
}

// Opening lines of every header: data file, number format and the three
// matrix sizes (a_Blank puts a blank before the index, as mu-map headers do).
inline std::string HeaderStart(const std::string& a_Comment, const std::string& a_DataName, bool a_Short, int a_Size1,
                        int a_Size2, int a_Size3, bool a_Blank = false)
{
  const std::string matrix = a_Blank ? "matrix size [" : "matrix size[";
  return "!INTERFILE:=\n%comment:=" + a_Comment + "\n!name of data file:=" + a_DataName + "\n" +
         (a_Short ? "number format:=signed integer\n!number of bytes per pixel:=2\n"
                  : "number format:=float\n!number of bytes per pixel:=4\n") +
         "number of dimensions:=3\n" + matrix + "1]:=" + std::to_string(a_Size1) + "\n" + matrix +
         "2]:=" + std::to_string(a_Size2) + "\n" + matrix + "3]:=" + std::to_string(a_Size3) + "\n";
}

inline std::string MuMapHeader(const SizePreset& a_Size)
{
  char xy[32], z[32];
  std::snprintf(xy, sizeof(xy), "%.6g", a_Size.m_MuVoxelXY);
  std::snprintf(z, sizeof(z), "%.6g", a_Size.m_MuVoxelZ);
  return HeaderStart("water cylinder on a bed, cm-1", "demo_umap.v", false, a_Size.m_MuDimXY, a_Size.m_MuDimXY,
                     a_Size.m_MuDimZ, true) +
         "scaling factor (mm/pixel) [1]:=" + xy + "\nscaling factor (mm/pixel) [2]:=" + xy +
         "\nscaling factor (mm/pixel) [3]:=" + z + "\npatient orientation:=HFS\n";
}

// The preset of a size name; null for an unknown name.
inline const SizePreset* FindPreset(const std::string& a_Name)
{
  for (const SizePreset& preset : kPresets)
    if (a_Name == preset.m_Name) return &preset;
  return nullptr;
}

// Creates the output directory (and its parents); false after a line.
inline bool CreateOutputDirectory(const std::string& a_Dir)
{
  std::error_code error;
  std::filesystem::create_directories(a_Dir, error);
  if (error) std::cerr << "Cannot create directory '" << a_Dir << "': " << error.message() << std::endl;
  return !error;
}
}  // namespace demoacquisition

#endif
