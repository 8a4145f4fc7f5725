// Throughput of the list-mode converter's attenuation factors through a
// full-size mu-map, as its attenuation pass runs them: ComputeACF between the
// two crystals of every line, the lines dealt to the threads one at a time in
// turn. Both tracers run in double precision.
//
// Mu-map: the one of the full-size demonstration acquisition (DemoPhantom.h:
// a water cylinder on a bed), written to a scratch
// directory with an Interfile header of orientation "HFS" and loaded by
// InitAttenuation. Lines: the first line of response of every bin of eight
// sinograms spread over the 837 span-11 sinograms (bins on a gap left out):
// 548,128 factors per run.
//
// Thread counts: 1 and all cores of the machine.
#include "../tools/DemoPhantom.h"
#include "oLittleEndian.h"
#include "oListModeCreation.h"
#include "oScanner.h"
#include "oTableMmr.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
const int kNbBenchSinograms = 8;
const int kMaxLORsPerBin = 16;  // above the span, room for any bin

struct BenchData
{
  std::unique_ptr<oListModeCreation> mp_Merged;
  std::unique_ptr<oListModeCreation> mp_Walk;
  std::vector<int> m_IDs1;
  std::vector<int> m_IDs2;
};

// Writes the phantom's mu-map as mu.img with its header mu.hdr into a new scratch
// directory; returns the base path (directory + "/mu").
std::string WriteMuMap()
{
  char pattern[] = "/tmp/veldar_lmbench_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) std::abort();
  const std::string base = std::string(dir) + "/mu";
  const int(&dims)[3] = demophantom::kMuMapDims;
  std::vector<float> volume(static_cast<size_t>(dims[0]) * dims[1] * dims[2]);
  demophantom::FillMuMap(volume.data(), dims, demophantom::kMuMapVoxelSizes);
  std::vector<unsigned char> bytes(4 * volume.size());
  unsigned char* out = bytes.data();
  for (float value : volume) out = Misc_PutFloatLE(out, value);
  std::FILE* image = std::fopen((base + ".img").c_str(), "wb");
  if (image == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), image) != bytes.size()) std::abort();
  std::fclose(image);
  std::ofstream header(base + ".hdr");
  header << "!name of data file := mu.img\n";
  for (int a = 0; a < 3; ++a)
  {
    header << "!matrix size [" << a + 1 << "] := " << demophantom::kMuMapDims[a] << "\n";
    header << "scaling factor (mm/pixel) [" << a + 1 << "] := " << demophantom::kMuMapVoxelSizes[a] << "\n";
  }
  header << "patient orientation := HFS\n";
  return base;
}

std::unique_ptr<oListModeCreation> LoadedConverter(const std::string& a_Header, bool a_Merged)
{
  std::unique_ptr<oListModeCreation> converter(new oListModeCreation("mmr", 1, 1, 0));
  converter->InitConversionTable();
  converter->InitCrystalMap("", false);
  converter->SetAttenuationMode(0);
  if (converter->InitAttenuation(a_Header, a_Merged)) std::abort();
  return converter;
}

BenchData& Data()
{
  static BenchData data;
  if (data.mp_Merged) return data;
  const std::string base = WriteMuMap();
  data.mp_Merged = LoadedConverter(base + ".hdr", true);
  data.mp_Walk = LoadedConverter(base + ".hdr", false);
  // Loaded: the scratch files are no longer needed.
  std::remove((base + ".img").c_str());
  std::remove((base + ".hdr").c_str());
  rmdir(base.substr(0, base.size() - 3).c_str());
  const oTableMmr& table = *data.mp_Merged->GetTable();
  unsigned int ids1[kMaxLORsPerBin];
  unsigned int ids2[kMaxLORsPerBin];
  for (int k = 0; k < kNbBenchSinograms; ++k)
  {
    const int sino = k * (table.m_NbSinograms - 1) / (kNbBenchSinograms - 1);
    for (int view = 0; view < table.m_NbViews; ++view)
    {
      for (int element = 0; element < table.m_NbElements; ++element)
      {
        if (table.GetLORsFromSinoBin(sino, view, element, ids1, ids2) == 0) continue;
        data.m_IDs1.push_back(static_cast<int>(ids1[0]));
        data.m_IDs2.push_back(static_cast<int>(ids2[0]));
      }
    }
  }
  return data;
}

void TraceLines(benchmark::State& a_State, bool a_Merged)
{
  BenchData& data = Data();
  const oListModeCreation& converter = a_Merged ? *data.mp_Merged : *data.mp_Walk;
  const int nbThreads = static_cast<int>(a_State.range(0));
  const int nbLines = static_cast<int>(data.m_IDs1.size());
  const int* ids1 = data.m_IDs1.data();
  const int* ids2 = data.m_IDs2.data();
  for (auto _ : a_State)
  {
    double total = 0.0;
    omp_set_num_threads(nbThreads);
#pragma omp parallel for schedule(static, 1) reduction(+ : total)
    for (int l = 0; l < nbLines; ++l) total += converter.ComputeACF(ids1[l], ids2[l]);
    benchmark::DoNotOptimize(total);
  }
  a_State.counters["projections/s"] =
    benchmark::Counter(static_cast<double>(nbLines) * a_State.iterations(), benchmark::Counter::kIsRate);
  a_State.counters["lines"] = static_cast<double>(nbLines);
}

void BM_ListModeMergedListSiddon(benchmark::State& a_State) { TraceLines(a_State, true); }
void BM_ListModeIncrementalSiddonWalk(benchmark::State& a_State) { TraceLines(a_State, false); }

int AllThreads() { return omp_get_num_procs(); }
}  // namespace

BENCHMARK(BM_ListModeMergedListSiddon)->Arg(1)->Arg(AllThreads())->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListModeIncrementalSiddonWalk)->Arg(1)->Arg(AllThreads())->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
