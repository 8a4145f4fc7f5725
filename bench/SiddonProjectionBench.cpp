// Throughput of the attenuation projection through a full-size mu-map, as
// the histogram conversion loop runs it: one ray per kept sinogram bin,
// between the mean crystal centres of the bin's lines of response, bins in
// conversion order (sinogram, view, radial element), shared among the
// threads 64 at a time, each thread with its own scratch.
//
// Mu-map: the one of the full-size demonstration acquisition
// (tools/make_demo_acquisition <dir> full), built in memory: a water
// cylinder (0.096 cm^-1, radius 100 mm, length 200 mm) on a bed (0.03
// cm^-1, |x| <= 180 mm, y from 105 to 115 mm, over the whole axial extent)
// in 344 x 344 x 127 voxels of 2.08626 x 2.08626 x 2.03125 mm, orientation
// "HFS" (mirrored along y as the reader does) with the half-voxel shift on.
// Kept rays: the bins with lines of response (that acquisition's
// normalisation is 0 exactly on the others): 68,516 per sinogram, 57,347,892
// over all 837 sinograms. A sample takes the first views of every sinogram,
// which keeps the mix of obliquities.
//
// Arguments: threads, views per sinogram (252: every kept ray). Only the
// tracing is timed; the rays are computed beforehand, a block of sinograms
// at a time. "prepared": the converter's projector restricted to the
// mu-map's box of non-zero voxels, as a run has it; "whole": the same
// projection over the whole volume (the same factors).
#include "../tools/DemoPhantom.h"
#include "oCrystalCentres.h"
#include "oMiscellaneous.h"
#include "oScanner.h"
#include "oSinoModeCreation.h"
#include "oTableMmr.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using demophantom::kMuMapDims;
using demophantom::kMuMapVoxelSizes;
const int kMaxLORsPerBin = 100;       // scratch size of the conversion loop
const int kSinogramsPerBlock = 16;    // sinograms whose rays are computed at once
const int kBinsPerGrab = 64;          // bins a thread takes at a time, as the loop does

struct BenchData
{
  std::unique_ptr<oSinoModeCreation> mp_Converter;
};

// The demonstration acquisition's mu-map, as written and then mirrored
// along y by the reader for "HFS".
void FillDemoMuMap(oSinoModeCreation& a_Conv)
{
  const int nx = kMuMapDims[0];
  const int ny = kMuMapDims[1];
  const int nz = kMuMapDims[2];
  a_Conv.m_MuMapDimX = nx;
  a_Conv.m_MuMapDimY = ny;
  a_Conv.m_MuMapDimZ = nz;
  a_Conv.m_MuMapDimXY = nx * ny;
  a_Conv.m_MuMapNbVoxels = nx * ny * nz;
  a_Conv.m_MuMapVoxelSizeX = kMuMapVoxelSizes[0];
  a_Conv.m_MuMapVoxelSizeY = kMuMapVoxelSizes[1];
  a_Conv.m_MuMapVoxelSizeZ = kMuMapVoxelSizes[2];
  a_Conv.mp_MuMap = new float[static_cast<size_t>(a_Conv.m_MuMapNbVoxels)];
  demophantom::FillMuMap(a_Conv.mp_MuMap, kMuMapDims, kMuMapVoxelSizes);
  Misc_FlipY(a_Conv.mp_MuMap, nx, ny, nz);
  a_Conv.m_PatientOrientation = "HFS";
  a_Conv.m_HalfVoxelShift = true;
  a_Conv.m_HalfVoxelSignX = 1.0;
  a_Conv.m_HalfVoxelSignY = -1.0;
  a_Conv.m_AttenuationType = 0;
  a_Conv.m_AttenuationLoaded = true;
}

oSinoModeCreation& Converter()
{
  static BenchData data;
  if (!data.mp_Converter)
  {
    data.mp_Converter.reset(new oSinoModeCreation("mmr", 1, true, 1, 0, 1.0));
    data.mp_Converter->InitConversionTable("");
    data.mp_Converter->InitCrystalMap("", false);
    FillDemoMuMap(*data.mp_Converter);
  }
  return *data.mp_Converter;
}

// Rays of the kept bins of sinograms [a_First, a_First + a_Count), views
// below a_NbViews, in conversion order: x1, y1, z1, x2, y2, z2 each.
void ComputeRays(const oSinoModeCreation& a_Conv, int a_First, int a_Count, int a_NbViews,
                 std::vector<double>& a_Rays)
{
  const oTableMmr& table = *a_Conv.mp_Table;
  const std::vector<double> centreTable = Misc_ComputeCrystalCentres(*a_Conv.mp_Scanner);
  std::vector<std::vector<double>> perSinogram(static_cast<size_t>(a_Count));
#pragma omp parallel for schedule(dynamic, 1)
  for (int k = 0; k < a_Count; ++k)
  {
    unsigned int ids1[kMaxLORsPerBin];
    unsigned int ids2[kMaxLORsPerBin];
    std::vector<double>& rays = perSinogram[static_cast<size_t>(k)];
    for (int view = 0; view < a_NbViews; ++view)
    {
      for (int element = 0; element < table.m_NbElements; ++element)
      {
        const int n = table.GetLORsFromSinoBin(a_First + k, view, element, ids1, ids2);
        if (n == 0) continue;
        double centres[6];
        Misc_GetMeanCrystalCentres(centreTable.data(), ids1, ids2, n, centres);
        rays.insert(rays.end(), centres, centres + 6);
      }
    }
  }
  a_Rays.clear();
  for (const std::vector<double>& rays : perSinogram) a_Rays.insert(a_Rays.end(), rays.begin(), rays.end());
}

void TraceRays(benchmark::State& a_State, bool a_Merged, bool a_Prepared)
{
  oSinoModeCreation& conv = Converter();
  conv.m_MergedSiddon = a_Merged;
  if (a_Prepared) conv.PrepareAttenuationProjection();
  else conv.m_AttenuationProjector = oSiddonProjection();
  const int nbThreads = static_cast<int>(a_State.range(0));
  const int nbViews = std::min(static_cast<int>(a_State.range(1)), conv.mp_Table->m_NbViews);
  const int nbSinograms = conv.mp_Table->m_NbSinograms;
  omp_set_num_threads(nbThreads);
  std::vector<oSiddonScratch> scratch(static_cast<size_t>(nbThreads));
  for (oSiddonScratch& own : scratch) own.Reserve(conv.m_AttenuationProjector);
  std::vector<double> rays;
  int64_t nbRays = 0;
  int64_t nbFactorOne = 0;
  for (auto _ : a_State)
  {
    double seconds = 0.0;
    nbRays = 0;
    nbFactorOne = 0;
    for (int first = 0; first < nbSinograms; first += kSinogramsPerBlock)
    {
      ComputeRays(conv, first, std::min(kSinogramsPerBlock, nbSinograms - first), nbViews, rays);
      const int64_t count = static_cast<int64_t>(rays.size() / 6);
      const double* segments = rays.data();
      int64_t ones = 0;
      const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, kBinsPerGrab) reduction(+ : ones) num_threads(nbThreads)
      for (int64_t b = 0; b < count; ++b)
      {
        const double* s = segments + 6 * b;
        const double factor = conv.SiddonAttenuationProjection(s[0], s[1], s[2], s[3], s[4], s[5],
                                                               scratch[static_cast<size_t>(omp_get_thread_num())]);
        if (factor == 1.0) ++ones;
      }
      const auto end = std::chrono::steady_clock::now();
      seconds += std::chrono::duration<double>(end - start).count();
      nbRays += count;
      nbFactorOne += ones;
    }
    a_State.SetIterationTime(seconds);
  }
  a_State.counters["rays/s"] =
    benchmark::Counter(static_cast<double>(nbRays) * a_State.iterations(), benchmark::Counter::kIsRate);
  a_State.counters["rays"] = static_cast<double>(nbRays);
  a_State.counters["factor_1"] = static_cast<double>(nbFactorOne) / static_cast<double>(std::max<int64_t>(nbRays, 1));
  a_State.SetLabel(nbViews == conv.mp_Table->m_NbViews
                     ? "every kept ray"
                     : "views 0-" + std::to_string(nbViews - 1) + " of every sinogram");
}

void BM_MergedListSiddonPrepared(benchmark::State& a_State) { TraceRays(a_State, true, true); }
void BM_MergedListSiddonWhole(benchmark::State& a_State) { TraceRays(a_State, true, false); }
void BM_IncrementalSiddonWalk(benchmark::State& a_State) { TraceRays(a_State, false, false); }

int AllThreads() { return omp_get_num_procs(); }
const int kAllViews = 252;
const int kSampleViews = 21;

// Every kept ray for the projection a run makes, a sample for the
// comparisons.
void FullAndSample(benchmark::internal::Benchmark* ap_Bench)
{
  ap_Bench->Args({1, kAllViews})->Args({AllThreads(), kAllViews});
}
void SampleOnly(benchmark::internal::Benchmark* ap_Bench)
{
  ap_Bench->Args({1, kSampleViews})->Args({AllThreads(), kSampleViews});
}
}  // namespace

BENCHMARK(BM_MergedListSiddonPrepared)->Apply(FullAndSample)->Apply(SampleOnly)->UseManualTime()->Iterations(1)
  ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergedListSiddonWhole)->Apply(SampleOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalSiddonWalk)->Apply(SampleOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
