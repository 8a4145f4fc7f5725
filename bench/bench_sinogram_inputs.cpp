// Full-size (344 x 252 x 837, span 11) timings of the sinogram converter's
// inputs: span-1 int16 prompts mapped and compressed, span-11 float prompts
// and a normalisation sinogram read, the whole input phase with its totals
// (each at 1 and 8 threads, with the floors of reading and of touching the
// same data), and the three per-bin accessors over every bin. The data are generated once into a temporary directory; the
// headers name their data by absolute paths.
#include "oDataFile.h"
#include "oMappedFile.h"
#include "oMmrFloatSinogram.h"
#include "oSinoModeCreation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

const int kNbElements = 344;
const int kNbViews = 252;
const int kNbSpan11Sinograms = 837;
const int kNbSpan1Sinograms = 4084;
const int kNbPlanes = 127;

// Writes a_Count values of type T produced by a_Value(i), in blocks.
template <typename T, typename F>
void WriteValues(const std::string& a_Path, int64_t a_Count, F a_Value)
{
  std::FILE* file = std::fopen(a_Path.c_str(), "wb");
  std::vector<T> block(1 << 20);
  for (int64_t done = 0; done < a_Count;)
  {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(block.size()), a_Count - done);
    for (int64_t i = 0; i < n; i++) block[i] = a_Value(done + i);
    std::fwrite(block.data(), sizeof(T), static_cast<size_t>(n), file);
    done += n;
  }
  std::fclose(file);
}

void WriteHeader(const std::string& a_Path, const std::string& a_Data, int a_Span, int a_NbSinograms)
{
  std::ofstream out(a_Path);
  out << "!name of data file:=" << a_Data << "\n"
      << "isotope name:=F-18\n"
      << "matrix size[1]:=" << kNbElements << "\nmatrix size[2]:=" << kNbViews << "\nmatrix size[3]:=" << a_NbSinograms
      << "\naxial compression:=" << a_Span << "\nmaximum ring difference:=60\n"
      << "%total prompts:=100000000\n%total randoms:=20000000\nimage duration (sec):=600\n"
      << "image relative start time (sec):=0\n";
}

// The generated data set, shared by every benchmark of the run.
struct FullSizeData
{
  std::string m_Dir;
  FullSizeData()
  {
    m_Dir = (fs::temp_directory_path() / ("veldar_bench_inputs_" + std::to_string(::getpid()))).string();
    fs::create_directories(m_Dir);
    const int64_t bins = static_cast<int64_t>(kNbSpan11Sinograms) * kNbViews * kNbElements;
    WriteHeader(m_Dir + "/span1.s.hdr", m_Dir + "/span1.s", 1, kNbSpan1Sinograms);
    WriteValues<int16_t>(m_Dir + "/span1.s", static_cast<int64_t>(kNbSpan1Sinograms) * kNbViews * kNbElements,
                         [](int64_t i) { return static_cast<int16_t>(i % 7); });
    WriteHeader(m_Dir + "/span11.s.hdr", m_Dir + "/span11.s", 11, kNbSpan11Sinograms);
    WriteValues<float>(m_Dir + "/span11.s", bins, [](int64_t i) { return static_cast<float>(i % 11); });
    std::ofstream(m_Dir + "/norm.h33") << "name of data file:=" << m_Dir << "/norm.a\n";
    WriteValues<float>(m_Dir + "/norm.a", bins, [](int64_t i) { return 1.0f + static_cast<float>(i % 3); });
    std::ofstream(m_Dir + "/randoms.s.hdr") << "name of data file:=" << m_Dir << "/randoms.s\n";
    WriteValues<float>(m_Dir + "/randoms.s", bins, [](int64_t) { return 0.5f; });
    std::ofstream(m_Dir + "/scatter.s.hdr") << "name of data file:=" << m_Dir << "/scatter.s\n";
    WriteValues<float>(m_Dir + "/scatter.s", static_cast<int64_t>(kNbPlanes) * kNbViews * kNbElements,
                       [](int64_t) { return 0.25f; });
  }
  ~FullSizeData() { fs::remove_all(m_Dir); }
};

FullSizeData& Data()
{
  static FullSizeData data;
  return data;
}

std::unique_ptr<oSinoModeCreation> NewConverter(int a_NbThreads)
{
  auto converter = std::make_unique<oSinoModeCreation>("mmr", 1, true, 1, 0, 1.0);
  converter->SetNbThreads(a_NbThreads);
  converter->InitConversionTable("");
  return converter;
}

// Every input benchmark runs at 1 and at 8 threads (the argument).
void BM_InitPromptSpan1MapAndCompress(benchmark::State& a_State)
{
  const std::string header = Data().m_Dir + "/span1.s.hdr";
  for (auto _ : a_State)
  {
    auto converter = NewConverter(static_cast<int>(a_State.range(0)));
    if (converter->InitPrompt(header)) a_State.SkipWithError("InitPrompt failed");
    benchmark::DoNotOptimize(converter->mp_FloatPrompts[836][251][343]);
  }
}
BENCHMARK(BM_InitPromptSpan1MapAndCompress)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InitPromptSpan11Float(benchmark::State& a_State)
{
  const std::string header = Data().m_Dir + "/span11.s.hdr";
  for (auto _ : a_State)
  {
    auto converter = NewConverter(static_cast<int>(a_State.range(0)));
    if (converter->InitPrompt(header)) a_State.SkipWithError("InitPrompt failed");
    benchmark::DoNotOptimize(converter->mp_FloatPrompts[836][251][343]);
  }
}
BENCHMARK(BM_InitPromptSpan11Float)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reads into the array of the previous iteration: no allocation, no page
// faults, the reading alone.
void BM_InitNormalization(benchmark::State& a_State)
{
  auto converter = NewConverter(static_cast<int>(a_State.range(0)));
  const std::string dir = Data().m_Dir;
  converter->InitInputFiles("", "", dir + "/span11.s.hdr", "", "", "", "", "", -1, 0.0f, false);
  for (auto _ : a_State)
  {
    converter->m_NormalizationLoaded = false;
    if (converter->InitNormalization(dir + "/norm.h33")) a_State.SkipWithError("InitNormalization failed");
  }
}
BENCHMARK(BM_InitNormalization)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole input phase of a run with prompts, randoms, scatter and
// normalisation (no attenuation input), and the two totals that follow it.
void BM_InitInputFilesAndTotals(benchmark::State& a_State)
{
  const std::string dir = Data().m_Dir;
  for (auto _ : a_State)
  {
    auto converter = NewConverter(static_cast<int>(a_State.range(0)));
    if (converter->InitInputFiles("", "", dir + "/span1.s.hdr", "", dir + "/randoms.s.hdr", dir + "/scatter.s.hdr",
                                  dir + "/norm.h33", "", -1, 0.0f, false) ||
        converter->ComputeTotalRandom() || converter->ComputeTotalScatter())
      a_State.SkipWithError("inputs failed");
    benchmark::DoNotOptimize(converter->m_TotalScatter);
  }
}
BENCHMARK(BM_InitInputFilesAndTotals)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

// The two totals alone: sums in a fixed order, on one thread whatever the
// count (the part of the input phase that the threads cannot share).
void BM_Totals(benchmark::State& a_State)
{
  const std::string dir = Data().m_Dir;
  auto converter = NewConverter(8);
  if (converter->InitInputFiles("", "", dir + "/span11.s.hdr", "", dir + "/randoms.s.hdr", dir + "/scatter.s.hdr",
                                dir + "/norm.h33", "", -1, 0.0f, false))
    a_State.SkipWithError("inputs failed");
  for (auto _ : a_State)
  {
    if (converter->ComputeTotalRandom() || converter->ComputeTotalScatter()) a_State.SkipWithError("totals failed");
    benchmark::DoNotOptimize(converter->m_TotalScatter);
  }
}
BENCHMARK(BM_Totals)->Unit(benchmark::kMillisecond)->Iterations(3);

// Floors, measured in the same run on the same threads: copying the 290 MB
// float file from the page cache into an array already in memory (what no
// float reader can beat), and a pass over the 708 MB of mapped span-1 counts
// that only sums them (what the compression cannot beat).
void BM_FloorReadFloatFile(benchmark::State& a_State)
{
  const int nbThreads = static_cast<int>(a_State.range(0));
  const int64_t bins = static_cast<int64_t>(kNbSpan11Sinograms) * kNbViews * kNbElements;
  oDataFile file;
  if (file.Open(Data().m_Dir + "/span11.s") != oDataFile::kOpened) a_State.SkipWithError("open failed");
  float*** values = Misc_AllocateSinogram<float>(kNbSpan11Sinograms, kNbViews, kNbElements);
  Misc_ReadFloat32Values(file, 0, values[0][0], bins, nbThreads);
  for (auto _ : a_State)
  {
    if (Misc_ReadFloat32Values(file, 0, values[0][0], bins, nbThreads) != bins) a_State.SkipWithError("short read");
    benchmark::DoNotOptimize(values[836][251][343]);
  }
  Misc_DeleteSinogram(values);
}
BENCHMARK(BM_FloorReadFloatFile)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FloorSumMappedSpan1(benchmark::State& a_State)
{
  const int nbThreads = static_cast<int>(a_State.range(0));
  const int64_t nbValues = static_cast<int64_t>(kNbSpan1Sinograms) * kNbViews * kNbElements;
  for (auto _ : a_State)
  {
    oMappedFile mapping;
    if (mapping.Open(Data().m_Dir + "/span1.s") || mapping.Map(mapping.GetFileSize()))
      a_State.SkipWithError("map failed");
    const int16_t* counts = static_cast<const int16_t*>(mapping.GetData());
    int64_t sum = 0;
#pragma omp parallel for num_threads(nbThreads) reduction(+ : sum)
    for (int64_t i = 0; i < nbValues; i++) sum += counts[i];
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FloorSumMappedSpan1)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

// All three accessors over every bin of the full format, one thread.
void BM_PerBinAccessors(benchmark::State& a_State)
{
  auto converter = NewConverter(1);
  const std::string dir = Data().m_Dir;
  converter->InitInputFiles("", "", dir + "/span11.s.hdr", "", dir + "/randoms.s.hdr", dir + "/scatter.s.hdr",
                            dir + "/norm.h33", "", -1, 0.0f, false);
  for (auto _ : a_State)
  {
    double sum = 0.0;
    for (int s = 0; s < kNbSpan11Sinograms; s++)
      for (int v = 0; v < kNbViews; v++)
        for (int e = 0; e < kNbElements; e++)
        {
          const float factor = converter->ComputeNormalizationFactor(e, v, s);
          sum += converter->ComputeRandomRate(e, v, s) + converter->ComputeScatterRate(e, v, s) / factor;
        }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PerBinAccessors)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
