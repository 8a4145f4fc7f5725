// Writes a synthetic but realistic Biograph mMR acquisition in the formats of
// the e7 tools, ready for veldar_converter:
//   demo_prompts.s(.hdr)  span-1 int16 prompts, then the delayed coincidences
//                         (second data offset), Interfile header
//   demo_norm.n(.hdr)     span-11 float32 normalisation factors
//   demo_randoms.s(.hdr)  span-11 float32 smoothed randoms (counts)
//   demo_scatter.s(.hdr)  float32 scatter estimate, one plane per ring sum
//   demo_umap.v(.hdr)     float32 mu-map (cm^-1): a water cylinder on a bed
//
// The phantom is a uniform water cylinder (radius 100 mm, length 200 mm)
// centred in the scanner, lying on a thin plastic bed. Prompts are Poisson
// counts of its attenuated trues plus a smooth scatter and a flat randoms
// background; the delayed block holds Poisson counts of the randoms alone.
// Bins on a gap between heads count nothing and have a normalisation factor
// of 0. Every bin draws from its own seeded generator, so the files are the
// same for any thread count.
//
// Usage: make_demo_acquisition <output directory> [tiny|demo|full]
//   tiny  4 radial elements x 3 views (smoke tests)
//   demo  344 radial elements x 16 views (a quick demonstration)
//   full  344 radial elements x 252 views, the mMR's own format
// Headers name their data files without directory: run the converter with
// header paths relative to the working directory (as the printed command
// line does) so that the data files are found next to their headers.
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

namespace
{
// ---- Acquisition ----
// Sinogram counts of the mMR format, taken from the scanner and its table in
// main: span-1 sinograms (4084), span-11 sinograms (837), ring-sum planes (127).
int g_Span1Sinograms = 0;
int g_Span11Sinograms = 0;
int g_NbPlanes = 0;
int g_MaxRingDiff = 0;
const int kDurationSec = 600;        // acquisition duration, s
const char* const kIsotope = "F-18";
const uint64_t kSeed = 20261221u;    // fixed: the same acquisition every time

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
int16_t DrawPoisson(SplitMix64& a_Rng, double a_Limit)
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
double ChordInRectangle(double a_Ox, double a_Oy, double a_Dx, double a_Dy, double a_X0, double a_X1, double a_Y0,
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

BinModel BuildBinModel(const SizePreset& a_Size, oScanner& a_Scanner, oTableMmr& a_Table)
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
double AxialWeight(const oScanner& a_Scanner, unsigned int a_Ring1, unsigned int a_Ring2)
{
  const double pitch = static_cast<double>(a_Scanner.m_AxialLength) / a_Scanner.m_NbRings;
  const double middle = 0.5 * (a_Scanner.m_NbRings - 1);
  const double z1 = (a_Ring1 - middle) * pitch, z2 = (a_Ring2 - middle) * pitch;
  const bool inside1 = std::fabs(z1) <= kCylinderHalfLength, inside2 = std::fabs(z2) <= kCylinderHalfLength;
  if (inside1 && inside2) return 1.0;
  return std::fabs(0.5 * (z1 + z2)) <= kCylinderHalfLength ? 0.5 : 0.0;
}

bool WriteAll(FILE* ap_File, const void* ap_Data, std::size_t a_Bytes)
{
  return a_Bytes == 0 || std::fwrite(ap_Data, 1, a_Bytes, ap_File) == a_Bytes;
}

// Writes values little-endian, whatever the host's byte order.
bool WriteValuesLE(FILE* ap_File, const int16_t* ap_Values, std::size_t a_Count)
{
  std::vector<unsigned char> bytes(a_Count * sizeof(int16_t));
  for (std::size_t i = 0; i < a_Count; i++) Misc_PutInt16LE(&bytes[i * sizeof(int16_t)], ap_Values[i]);
  return WriteAll(ap_File, bytes.data(), bytes.size());
}

bool WriteValuesLE(FILE* ap_File, const float* ap_Values, std::size_t a_Count)
{
  std::vector<unsigned char> bytes(a_Count * sizeof(float));
  for (std::size_t i = 0; i < a_Count; i++) Misc_PutFloatLE(&bytes[i * sizeof(float)], ap_Values[i]);
  return WriteAll(ap_File, bytes.data(), bytes.size());
}

// Opens a data file for writing; prints the reason and returns null on failure.
FILE* CreateDataFile(const std::string& a_Path)
{
  FILE* file = std::fopen(a_Path.c_str(), "wb");
  if (file == nullptr) std::cerr << "Cannot create '" << a_Path << "': " << std::strerror(errno) << std::endl;
  return file;
}

bool CloseDataFile(FILE* ap_File, const std::string& a_Path, bool a_Written)
{
  const bool closed = std::fclose(ap_File) == 0;
  if (!a_Written || !closed) std::cerr << "Failed to write '" << a_Path << "' (disk full?)" << std::endl;
  return a_Written && closed;
}

bool WriteText(const std::string& a_Path, const std::string& a_Text)
{
  std::ofstream file(a_Path, std::ios::out | std::ios::trunc);
  file << a_Text;
  file.close();
  if (file.fail()) std::cerr << "Failed to write '" << a_Path << "'" << std::endl;
  return !file.fail();
}

// The span-1 prompts and the delayed block after them; returns the totals.
bool WritePrompts(const std::string& a_Dir, const SizePreset& a_Size, oScanner& a_Scanner, oTableMmr& a_Table,
                  const BinModel& a_Model, int64_t* ap_Prompts, int64_t* ap_Delays)
{
  const std::string path = a_Dir + "/demo_prompts.s";
  FILE* file = CreateDataFile(path);
  if (file == nullptr) return false;
  const std::size_t rowBins = static_cast<std::size_t>(a_Size.m_NbViews) * a_Size.m_NbElements;
  const int64_t blockBytes = static_cast<int64_t>(g_Span1Sinograms) * rowBins * sizeof(int16_t);
  // One bounded batch of sinograms at a time keeps the memory small.
  const int batch = 64;
  std::vector<int16_t> prompts(static_cast<std::size_t>(batch) * rowBins), delays(prompts.size());
  const double randomsLimit = std::exp(-kRandomsPerBin);
  int64_t totalPrompts = 0, totalDelays = 0;
  bool written = true;
  for (int first = 0; first < g_Span1Sinograms && written; first += batch)
  {
    const int count = std::min(batch, g_Span1Sinograms - first);
#pragma omp parallel for schedule(dynamic) reduction(+ : totalPrompts, totalDelays)
    for (int k = 0; k < count; k++)
    {
      const int sino = first + k;
      unsigned int rings[3] = {0, 0, 0};
      a_Table.SinoToRings(1, static_cast<unsigned int>(sino), rings);
      const double weight = AxialWeight(a_Scanner, rings[1], rings[2]);
      SplitMix64 promptRng(kSeed * 2 + static_cast<uint64_t>(sino) * 0x100000001ull);
      SplitMix64 delayRng(kSeed * 3 + static_cast<uint64_t>(sino) * 0x100000001ull);
      int16_t* promptRow = prompts.data() + static_cast<std::size_t>(k) * rowBins;
      int16_t* delayRow = delays.data() + static_cast<std::size_t>(k) * rowBins;
      for (std::size_t bin = 0; bin < rowBins; bin++)
      {
        if (a_Model.m_Gap[bin])
        {
          promptRow[bin] = 0;
          delayRow[bin] = 0;
          continue;
        }
        const double mean = weight * a_Model.m_Trues[bin] + a_Model.m_Scatter[bin] + kRandomsPerBin;
        promptRow[bin] = DrawPoisson(promptRng, std::exp(-mean));
        delayRow[bin] = DrawPoisson(delayRng, randomsLimit);
        totalPrompts += promptRow[bin];
        totalDelays += delayRow[bin];
      }
    }
    const std::size_t values = static_cast<std::size_t>(count) * rowBins;
    const int64_t offset = static_cast<int64_t>(first) * rowBins * sizeof(int16_t);
    written = fseeko(file, offset, SEEK_SET) == 0 && WriteValuesLE(file, prompts.data(), values) &&
              fseeko(file, blockBytes + offset, SEEK_SET) == 0 && WriteValuesLE(file, delays.data(), values);
  }
  *ap_Prompts = totalPrompts;
  *ap_Delays = totalDelays;
  return CloseDataFile(file, path, written);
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

bool WriteMuMap(const std::string& a_Dir, const SizePreset& a_Size)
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
std::string HeaderStart(const std::string& a_Comment, const std::string& a_DataName, bool a_Short, int a_Size1,
                        int a_Size2, int a_Size3, bool a_Blank = false)
{
  const std::string matrix = a_Blank ? "matrix size [" : "matrix size[";
  return "!INTERFILE:=\n%comment:=" + a_Comment + "\n!name of data file:=" + a_DataName + "\n" +
         (a_Short ? "number format:=signed integer\n!number of bytes per pixel:=2\n"
                  : "number format:=float\n!number of bytes per pixel:=4\n") +
         "number of dimensions:=3\n" + matrix + "1]:=" + std::to_string(a_Size1) + "\n" + matrix +
         "2]:=" + std::to_string(a_Size2) + "\n" + matrix + "3]:=" + std::to_string(a_Size3) + "\n";
}

std::string PromptsHeader(const SizePreset& a_Size, int64_t a_Prompts, int64_t a_Delays)
{
  const int64_t blockBytes =
      static_cast<int64_t>(g_Span1Sinograms) * a_Size.m_NbViews * a_Size.m_NbElements * static_cast<int64_t>(sizeof(int16_t));
  std::string text = HeaderStart("synthetic water cylinder on a bed", "demo_prompts.s", true, a_Size.m_NbElements,
                                 a_Size.m_NbViews, g_Span1Sinograms);
  text += "%axial compression:=1\n";
  text += "%maximum ring difference:=" + std::to_string(g_MaxRingDiff) + "\n";
  text += "!isotope name:=" + std::string(kIsotope) + "\n";
  text += "image relative start time (sec):=0\n";
  text += "image duration (sec):=" + std::to_string(kDurationSec) + "\n";
  text += "%total prompts:=" + std::to_string(a_Prompts) + "\n";
  text += "%total randoms:=" + std::to_string(a_Delays) + "\n";
  text += "data offset in bytes[1]:=0\n";
  text += "data offset in bytes[2]:=" + std::to_string(blockBytes) + "\n";
  return text;
}

std::string FloatHeader(const std::string& a_DataName, const SizePreset& a_Size, int a_NbSinograms,
                        const std::string& a_Kind)
{
  return HeaderStart(a_Kind, a_DataName, false, a_Size.m_NbElements, a_Size.m_NbViews, a_NbSinograms);
}

std::string MuMapHeader(const SizePreset& a_Size)
{
  char xy[32], z[32];
  std::snprintf(xy, sizeof(xy), "%.6g", a_Size.m_MuVoxelXY);
  std::snprintf(z, sizeof(z), "%.6g", a_Size.m_MuVoxelZ);
  return HeaderStart("water cylinder on a bed, cm-1", "demo_umap.v", false, a_Size.m_MuDimXY, a_Size.m_MuDimXY,
                     a_Size.m_MuDimZ, true) +
         "scaling factor (mm/pixel) [1]:=" + xy + "\nscaling factor (mm/pixel) [2]:=" + xy +
         "\nscaling factor (mm/pixel) [3]:=" + z + "\npatient orientation:=HFS\n";
}

int Usage()
{
  std::cerr << "Usage: make_demo_acquisition <output directory> [tiny|demo|full]" << std::endl;
  return 1;
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2 || argc > 3) return Usage();
  const std::string dir = argv[1];
  const std::string sizeName = argc == 3 ? argv[2] : "demo";
  const SizePreset* size = nullptr;
  for (const SizePreset& preset : kPresets)
    if (sizeName == preset.m_Name) size = &preset;
  if (size == nullptr) return Usage();

  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
  {
    std::cerr << "Cannot create directory '" << dir << "': " << error.message() << std::endl;
    return 1;
  }

  oScanner scanner("mmr", 0);
  oTableMmr table(&scanner, 0);
  if (table.ReadSpanTable("") || table.ComputeRingTables()) return 1;
  g_MaxRingDiff = table.m_MaxRingDiff;
  g_Span1Sinograms = scanner.ComputeNbSinoFromSpanAndMaxRingDiff(1, g_MaxRingDiff);
  g_Span11Sinograms = table.m_NbSinograms;
  g_NbPlanes = scanner.m_NbPlanes;
  const BinModel model = BuildBinModel(*size, scanner, table);
  const int nbElements = size->m_NbElements;

  int64_t prompts = 0, delays = 0;
  bool ok = WritePrompts(dir, *size, scanner, table, model, &prompts, &delays);
  ok = ok && WriteText(dir + "/demo_prompts.s.hdr", PromptsHeader(*size, prompts, delays));

  // Normalisation: a mild deterministic pattern around 1; 0 on gaps.
  ok = ok && WriteFloatSinogram(dir + "/demo_norm.n", g_Span11Sinograms, *size, [&](int s, int v, int e) {
         if (model.m_Gap[static_cast<std::size_t>(v) * nbElements + e]) return 0.0f;
         return static_cast<float>(1.0 + kNormVariation * std::sin(0.7 * e + 1.3 * v + 0.37 * s));
       });
  ok = ok && WriteText(dir + "/demo_norm.n.hdr", FloatHeader("demo_norm.n", *size, g_Span11Sinograms, "normalisation"));

  // Smoothed randoms: the delayed expectation summed over each sinogram's ring pairs.
  ok = ok && WriteFloatSinogram(dir + "/demo_randoms.s", g_Span11Sinograms, *size, [&](int s, int v, int e) {
         if (model.m_Gap[static_cast<std::size_t>(v) * nbElements + e]) return 0.0f;
         return static_cast<float>(kRandomsPerBin * table.GetNbRingPairsBySinoIndex(s));
       });
  ok = ok && WriteText(dir + "/demo_randoms.s.hdr", FloatHeader("demo_randoms.s", *size, g_Span11Sinograms, "smoothed randoms"));

  // Scatter planes: the scatter of a span-11 sinogram of average ring-pair count.
  const double pairsPerSinogram = static_cast<double>(g_Span1Sinograms) / g_Span11Sinograms;
  ok = ok && WriteFloatSinogram(dir + "/demo_scatter.s", g_NbPlanes, *size, [&](int, int v, int e) {
         return static_cast<float>(pairsPerSinogram * model.m_Scatter[static_cast<std::size_t>(v) * nbElements + e]);
       });
  ok = ok && WriteText(dir + "/demo_scatter.s.hdr", FloatHeader("demo_scatter.s", *size, g_NbPlanes, "scatter planes"));

  ok = ok && WriteMuMap(dir, *size);
  ok = ok && WriteText(dir + "/demo_umap.v.hdr", MuMapHeader(*size));
  if (!ok) return 1;

  const std::string d = dir;
  std::cout << "Wrote a " << size->m_Name << " mMR acquisition (" << nbElements << " radial elements x "
            << size->m_NbViews << " views) into '" << dir << "': " << prompts << " prompts, " << delays
            << " delayed coincidences." << std::endl;
  std::cout << "Convert it (from the directory holding '" << dir << "', paths relative):" << std::endl;
  std::cout << "  veldar_converter -o demo_run -p " << d << "/demo_prompts.s.hdr -n " << d << "/demo_norm.n.hdr -r " << d
            << "/demo_randoms.s.hdr -s " << d << "/demo_scatter.s.hdr -a " << d << "/demo_umap.v.hdr -T <threads>"
            << std::endl;
  return 0;
}
