// Writes a synthetic but realistic Biograph mMR acquisition in the formats of
// the e7 tools, ready for veldar_converter:
//   demo_prompts.s(.hdr)  span-1 int16 prompts, then the delayed coincidences
//                         (second data offset), Interfile header
//   demo_norm.a, demo_norm.h33
//                         span-11 float32 normalisation factors, Interfile
//                         header named as the e7 tools name the header of a
//                         normalisation sinogram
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
// Headers name their data files without directory, as the e7 tools do: the
// converter finds each data file next to its header, whether the header is
// given by a relative or an absolute path.
#include "DemoAcquisition.h"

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

using namespace demoacquisition;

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
  const SizePreset* size = FindPreset(sizeName);
  if (size == nullptr) return Usage();
  if (!CreateOutputDirectory(dir)) return 1;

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
  ok = ok && WriteFloatSinogram(dir + "/demo_norm.a", g_Span11Sinograms, *size, [&](int s, int v, int e) {
         if (model.m_Gap[static_cast<std::size_t>(v) * nbElements + e]) return 0.0f;
         return static_cast<float>(1.0 + kNormVariation * std::sin(0.7 * e + 1.3 * v + 0.37 * s));
       });
  ok = ok && WriteText(dir + "/demo_norm.h33", FloatHeader("demo_norm.a", *size, g_Span11Sinograms, "normalisation"));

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
  std::cout << "  veldar_converter -o demo_run -p " << d << "/demo_prompts.s.hdr -n " << d << "/demo_norm.h33 -r " << d
            << "/demo_randoms.s.hdr -s " << d << "/demo_scatter.s.hdr -a " << d << "/demo_umap.v.hdr -T <threads>"
            << std::endl;
  return 0;
}
