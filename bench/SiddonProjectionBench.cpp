// Throughput of the attenuation projection through a full-size mu-map, as
// the histogram conversion loop runs it: one projection per sinogram bin
// between the mean crystal centres of the bin's lines of response, bins in
// conversion order (sinogram, view, radial element), the bin list split into
// one contiguous block per thread.
//
// Mu-map: a water cylinder (0.096 cm^-1, radius 150 mm, over the whole axial
// extent) in a 344 x 344 x 127 volume of 2.08626 x 2.08626 x 2.03125 mm
// voxels, orientation "HFS" with the half-voxel shift on. Bins: every view
// and radial element of eight sinograms spread over the 837 span-11
// sinograms (direct and oblique ones), the bins on a gap left out: 548,128
// projections per run.
//
// The thread counts are 1 and at most 8 (the machine is shared).
#include "oCrystalCentres.h"
#include "oScanner.h"
#include "oSinoModeCreation.h"
#include "oTableMmr.h"
#include "WaterCylinderMuMap.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using benchmumap::kMuMapDims;
using benchmumap::kMuMapVoxelSizes;
const int kNbBenchSinograms = 8;
const int kMaxLORsPerBin = 100;  // scratch size of the conversion loop

struct BenchData
{
  std::unique_ptr<oSinoModeCreation> mp_Converter;
  std::vector<double> m_Segments;  // x1, y1, z1, x2, y2, z2 per kept bin
};

void FillWaterCylinder(oSinoModeCreation& a_Conv)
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
  a_Conv.mp_MuMap = new float[benchmumap::NbVoxels()];
  benchmumap::FillWaterCylinder(a_Conv.mp_MuMap);
  a_Conv.m_PatientOrientation = "HFS";
  a_Conv.m_HalfVoxelShift = true;
  a_Conv.m_HalfVoxelSignX = 1.0;
  a_Conv.m_HalfVoxelSignY = -1.0;
  a_Conv.m_AttenuationType = 0;
  a_Conv.m_AttenuationLoaded = true;
}

BenchData& Data()
{
  static BenchData data;
  if (data.mp_Converter) return data;
  data.mp_Converter.reset(new oSinoModeCreation("mmr", 1, true, 1, 0, 1.0));
  oSinoModeCreation& conv = *data.mp_Converter;
  conv.InitConversionTable("");
  conv.InitCrystalMap("", false);
  FillWaterCylinder(conv);
  oTableMmr& table = *conv.mp_Table;
  unsigned int ids1[kMaxLORsPerBin];
  unsigned int ids2[kMaxLORsPerBin];
  for (int k = 0; k < kNbBenchSinograms; ++k)
  {
    const int sino = k * (table.m_NbSinograms - 1) / (kNbBenchSinograms - 1);
    for (int view = 0; view < table.m_NbViews; ++view)
    {
      for (int element = 0; element < table.m_NbElements; ++element)
      {
        const int n = table.GetLORsFromSinoBin(sino, view, element, ids1, ids2);
        if (n == 0) continue;
        double centres[6];
        Misc_GetMeanCrystalCentres(*conv.mp_Scanner, ids1, ids2, n, centres);
        data.m_Segments.insert(data.m_Segments.end(), centres, centres + 6);
      }
    }
  }
  return data;
}

void TraceBins(benchmark::State& a_State, bool a_Merged)
{
  BenchData& data = Data();
  oSinoModeCreation& conv = *data.mp_Converter;
  conv.m_MergedSiddon = a_Merged;
  const int nbThreads = static_cast<int>(a_State.range(0));
  const int64_t nbBins = static_cast<int64_t>(data.m_Segments.size() / 6);
  const double* segments = data.m_Segments.data();
  for (auto _ : a_State)
  {
    double total = 0.0;
    omp_set_num_threads(nbThreads);
#pragma omp parallel for schedule(static) reduction(+ : total)
    for (int64_t b = 0; b < nbBins; ++b)
    {
      const double* s = segments + 6 * b;
      total += conv.SiddonAttenuationProjection(s[0], s[1], s[2], s[3], s[4], s[5]);
    }
    benchmark::DoNotOptimize(total);
  }
  a_State.counters["projections/s"] =
    benchmark::Counter(static_cast<double>(nbBins) * a_State.iterations(), benchmark::Counter::kIsRate);
  a_State.counters["bins"] = static_cast<double>(nbBins);
}

void BM_MergedListSiddon(benchmark::State& a_State) { TraceBins(a_State, true); }
void BM_IncrementalSiddonWalk(benchmark::State& a_State) { TraceBins(a_State, false); }

int AllThreads() { return omp_get_num_procs(); }
}  // namespace

BENCHMARK(BM_MergedListSiddon)->Arg(1)->Arg(AllThreads())->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalSiddonWalk)->Arg(1)->Arg(AllThreads())->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
