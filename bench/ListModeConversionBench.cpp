// One conversion of a vendor list-mode acquisition written by
// tools/make_demo_listmode, with normalisation, two frames of scatter and
// randoms, and (optionally) its mu-map, and the floor of that conversion
// measured in the same process right after it: reading the stream once and
// writing a file of the converted file's size.
//
// Usage: ListModeConversionBench <acquisition directory> <threads> <mumap|nomumap>
//                                [veldar|generic]
// Writes into the directory "lmbench_out" of the working directory (removed
// afterwards). Prints one line of figures: the input phase, the conversion,
// the floor, events per second, the ratio to the floor and the peak resident
// memory of the process. bench/listmode_conversion.sh runs it for the
// configurations of the report.
#include "oListModeCreation.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace
{
const char* const kOutput = "lmbench_out";
const std::size_t kFloorChunkBytes = 1 << 20;

double Seconds(std::chrono::steady_clock::time_point a_Start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a_Start).count();
}

int64_t FileBytes(const std::string& a_Path)
{
  struct stat info;
  return stat(a_Path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// Reads a_Input whole and writes a_Bytes bytes into a_Output; seconds.
double MeasureFloor(const std::string& a_Input, const std::string& a_Output, int64_t a_Bytes)
{
  std::vector<unsigned char> chunk(kFloorChunkBytes, 0x5A);
  const auto start = std::chrono::steady_clock::now();
  std::FILE* in = std::fopen(a_Input.c_str(), "rb");
  if (in == nullptr) std::abort();
  volatile unsigned char sink = 0;
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) sink = static_cast<unsigned char>(sink ^ chunk[got - 1]);
  std::fclose(in);
  std::FILE* out = std::fopen(a_Output.c_str(), "wb");
  if (out == nullptr) std::abort();
  for (int64_t left = a_Bytes; left > 0; left -= static_cast<int64_t>(chunk.size()))
  {
    const std::size_t bytes = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    if (std::fwrite(chunk.data(), 1, bytes, out) != bytes) std::abort();
  }
  if (std::fclose(out) != 0) std::abort();
  return Seconds(start);
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc < 4 || argc > 5)
  {
    std::cerr << "Usage: ListModeConversionBench <acquisition directory> <threads> <mumap|nomumap> [veldar|generic]"
              << std::endl;
    return 1;
  }
  const std::string dir = argv[1];
  const int threads = std::atoi(argv[2]);
  const bool muMap = std::strcmp(argv[3], "mumap") == 0;
  const bool veldar = argc < 5 || std::strcmp(argv[4], "generic") != 0;

  const auto inputStart = std::chrono::steady_clock::now();
  oListModeCreation converter("mmr", 1, threads, 0);
  if (converter.InitConversionTable() || converter.InitNormalization(dir + "/norm_frames.txt", 1.0f) ||
      converter.InitScatter(dir + "/scatter_frames.txt", "") || converter.InitRandom(dir + "/randoms_frames.txt"))
    return 1;
  if (muMap)
  {
    converter.SetAttenuationMode(0);
    if (converter.InitAttenuation(dir + "/demo_umap.v.hdr", true) || converter.InitCrystalMap("", false)) return 1;
  }
  const double inputSeconds = Seconds(inputStart);

  mkdir(kOutput, 0755);
  const auto runStart = std::chrono::steady_clock::now();
  if (converter.ProcessListMode(dir + "/demo_listmode.l.hdr", kOutput, false, veldar, 1.0, 1, 1000, false, true))
    return 1;
  const double runSeconds = Seconds(runStart);

  const std::string base = std::string(kOutput) + "/" + kOutput;
  const std::string dataPath = base + (veldar ? ".vdf" : ".tlm");
  const int64_t outputBytes = FileBytes(dataPath);
  std::remove(dataPath.c_str());
  const std::string floorPath = base + ".floor";
  const double floorSeconds = MeasureFloor(dir + "/demo_listmode.l", floorPath, outputBytes);
  std::remove(floorPath.c_str());
  std::remove((base + (veldar ? ".vdh" : ".tlm.hdr")).c_str());
  rmdir(kOutput);

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const int64_t events = converter.GetWordCounter(0);
  std::printf("threads %d  %-7s  events %lld  output %.2f GB  inputs %.2f s  conversion %.2f s  floor %.2f s  "
              "%.2f M events/s  ratio to floor %.2f  peak RSS %.0f MB\n",
              threads, muMap ? "mu-map" : "no-mu", static_cast<long long>(events), outputBytes / 1e9, inputSeconds,
              runSeconds, floorSeconds, events / runSeconds / 1e6, runSeconds / floorSeconds,
              usage.ru_maxrss / 1024.0);
  return 0;
}
