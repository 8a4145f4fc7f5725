// Writes a synthetic but realistic Biograph mMR list-mode acquisition with
// everything the list-mode converter needs to convert it:
//   demo_listmode.l(.hdr)   32-bit list-mode stream (oListModeWord.h) and its
//                           vendor header
//   demo_lm_norm.a, demo_lm_norm.h33
//                           span-11 float32 normalisation factors, one frame
//   demo_lm_scatter.s       float32 scatter estimate (one plane per ring sum)
//                           of one frame, named by the headers of two frames
//   demo_lm_randoms.s       span-11 float32 randoms of one frame, the same
//   demo_lm_scatter_<f>.hdr, demo_lm_randoms_<f>.hdr   frame headers, f = 1, 2
//   norm_frames.txt, scatter_frames.txt, randoms_frames.txt   frame lists
//   demo_umap.v(.hdr)       float32 mu-map (cm^-1): the water cylinder on a bed
//
// The stream: time markers every millisecond from 0 to the end of the
// acquisition; events dealt over the milliseconds as evenly as whole numbers
// allow, each a delayed coincidence or a prompt drawn from the phantom of
// DemoPhantom.h over the span-1 bins: attenuated trues of the cylinder, a
// smooth scatter and flat randoms, the delays flat like the randoms; no
// event on a gap. Every second carries a few block-singles words and a
// gantry word; a patient word follows the start marker; a control word and
// two events stand before the start marker, as the scanner writes its set-up
// words before the acquisition starts. The two frames split the acquisition
// in halves, each with half the scatter and randoms. Every second of the
// stream draws from its own seeded generator: the same files for any thread
// count.
//
// Usage: make_demo_listmode <output directory> [tiny|demo|full] [events] [seconds]
//   sizes as make_demo_acquisition; events: number of event words after the
//   start (default 10,000, 1,000,000 and 100,000,000 by size); seconds:
//   acquisition duration (default 600).
// Headers name their data files and frame lists their headers without
// directory, whatever the output directory: the converter finds them next
// to the file naming them, so the files work from anywhere and wherever the
// directory is moved.
#include "DemoAcquisition.h"
#include "oListModeWord.h"
#include "oMessages.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace demoacquisition;

namespace
{
const char* const kIsotope = "F-18";
const uint64_t kSeed = 20261226u;  // fixed: the same acquisition every time
const int kNbFrames = 2;
const uint32_t kMsPerSecond = 1000;
// Tags of every second: block-singles words (block number and a count in
// the payload) and one gantry word.
const int kBlockSinglesPerSecond = 4;
const uint32_t kSinglesPerBlock = 4000;
// Seconds of stream drawn at once (in parallel, written in order).
const int kSecondsPerBatch = 32;

// Inverse cumulative tables of the draws.
struct Distribution
{
  std::vector<double> m_Cumulative;  // rising, last = total
  void Add(double a_Weight) { m_Cumulative.push_back((m_Cumulative.empty() ? 0.0 : m_Cumulative.back()) + a_Weight); }
  double Total() const { return m_Cumulative.empty() ? 0.0 : m_Cumulative.back(); }
  // Index drawn with probability proportional to its weight.
  int Draw(SplitMix64& a_Rng) const
  {
    const double u = a_Rng.Uniform() * Total();
    const auto at = std::upper_bound(m_Cumulative.begin(), m_Cumulative.end(), u);
    return static_cast<int>(std::min<std::ptrdiff_t>(at - m_Cumulative.begin(), m_Cumulative.size() - 1));
  }
};

// The span-1 bins' expected counts: trues(s1, bin) = axial weight(s1) x
// trues(bin); scatter and randoms do not depend on s1. Gap bins have none.
struct EventModel
{
  Distribution m_Span1Trues;  // axial weight of each span-1 sinogram
  Distribution m_BinTrues;    // trues of each (view, radial element)
  Distribution m_BinScatter;
  Distribution m_BinFlat;     // 1 on every bin that is not a gap
  double m_Trues = 0.0;       // expected counts in model units
  double m_Scatter = 0.0;
  double m_Randoms = 0.0;
  int m_NbSpan1 = 0;
  int m_NbViews = 0;
  int m_NbElements = 0;
};

EventModel BuildEventModel(const SizePreset& a_Size, const BinModel& a_Bins, oScanner& a_Scanner, oTableMmr& a_Table,
                           int a_NbSpan1)
{
  EventModel model;
  model.m_NbSpan1 = a_NbSpan1;
  model.m_NbViews = a_Size.m_NbViews;
  model.m_NbElements = a_Size.m_NbElements;
  for (int s = 0; s < a_NbSpan1; ++s)
  {
    unsigned int rings[3] = {0, 0, 0};
    a_Table.SinoToRings(1, static_cast<unsigned int>(s), rings);
    model.m_Span1Trues.Add(AxialWeight(a_Scanner, rings[1], rings[2]));
  }
  for (std::size_t b = 0; b < a_Bins.m_Trues.size(); ++b)
  {
    const bool gap = a_Bins.m_Gap[b];
    model.m_BinTrues.Add(gap ? 0.0 : a_Bins.m_Trues[b]);
    model.m_BinScatter.Add(gap ? 0.0 : a_Bins.m_Scatter[b]);
    model.m_BinFlat.Add(gap ? 0.0 : 1.0);
  }
  model.m_Trues = model.m_Span1Trues.Total() * model.m_BinTrues.Total();
  model.m_Scatter = a_NbSpan1 * model.m_BinScatter.Total();
  model.m_Randoms = a_NbSpan1 * kRandomsPerBin * model.m_BinFlat.Total();
  return model;
}

uint32_t EventWord(const EventModel& a_Model, SplitMix64& a_Rng)
{
  // Delays are as many as the randoms among the prompts.
  const double all = a_Model.m_Trues + a_Model.m_Scatter + 2.0 * a_Model.m_Randoms;
  const double u = a_Rng.Uniform() * all;
  int span1 = 0;
  int bin = 0;
  bool prompt = true;
  if (u < a_Model.m_Trues)
  {
    span1 = a_Model.m_Span1Trues.Draw(a_Rng);
    bin = a_Model.m_BinTrues.Draw(a_Rng);
  }
  else
  {
    span1 = static_cast<int>(a_Rng.Uniform() * a_Model.m_NbSpan1);
    bin = (u < a_Model.m_Trues + a_Model.m_Scatter ? a_Model.m_BinScatter : a_Model.m_BinFlat).Draw(a_Rng);
    prompt = u < a_Model.m_Trues + a_Model.m_Scatter + a_Model.m_Randoms;
  }
  // Bins are view-major (view x elements + element), as the address.
  const uint32_t address =
    static_cast<uint32_t>(span1) * static_cast<uint32_t>(a_Model.m_NbViews * a_Model.m_NbElements) +
    static_cast<uint32_t>(bin);
  return (prompt ? kListModePromptBit : 0u) | (address & kListModeAddressMask);
}

// Words of second a_Second: its markers, events and tags.
void DrawSecond(const EventModel& a_Model, int64_t a_NbEvents, int64_t a_NbMs, int64_t a_Second,
                std::vector<uint32_t>& a_Words)
{
  a_Words.clear();
  SplitMix64 rng(kSeed + static_cast<uint64_t>(a_Second) * 0x9E3779B97F4A7C15ull);
  for (int64_t ms = a_Second * kMsPerSecond; ms < std::min<int64_t>(a_NbMs, (a_Second + 1) * kMsPerSecond); ++ms)
  {
    a_Words.push_back(kListModeTimeMarkerTag | (static_cast<uint32_t>(ms) & kListModeTimeMask));
    if (ms == 0) a_Words.push_back(kListModePatientTag | 0x1u);
    if (ms % kMsPerSecond == 500)
    {
      for (int b = 0; b < kBlockSinglesPerSecond; ++b)
        a_Words.push_back(kListModeBlockSinglesTag | (static_cast<uint32_t>(b) << 19) |
                          static_cast<uint32_t>(kSinglesPerBlock + rng.Next() % 100));
      a_Words.push_back(kListModeGantryTag | static_cast<uint32_t>(a_Second & 0xFFFF));
    }
    // Events of this millisecond: floor((ms + 1) N / M) - floor(ms N / M).
    const int64_t count = ((ms + 1) * a_NbEvents) / a_NbMs - (ms * a_NbEvents) / a_NbMs;
    for (int64_t e = 0; e < count; ++e) a_Words.push_back(EventWord(a_Model, rng));
  }
}

bool WriteStream(const std::string& a_Path, const EventModel& a_Model, int64_t a_NbEvents, int a_Seconds)
{
  FILE* file = CreateDataFile(a_Path);
  if (file == nullptr) return false;
  // Set-up words before the start: ignored by the converter.
  SplitMix64 before(kSeed - 1);
  std::vector<uint32_t> words = {kListModeControlTag | 0x2u, EventWord(a_Model, before), EventWord(a_Model, before)};
  bool written = WriteValuesLE(file, words.data(), words.size());
  const int64_t nbMs = static_cast<int64_t>(a_Seconds) * kMsPerSecond;
  std::vector<std::vector<uint32_t>> batch(kSecondsPerBatch);
  for (int first = 0; first < a_Seconds && written; first += kSecondsPerBatch)
  {
    const int count = std::min(kSecondsPerBatch, a_Seconds - first);
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < count; ++k) DrawSecond(a_Model, a_NbEvents, nbMs, first + k, batch[k]);
    for (int k = 0; k < count && written; ++k) written = WriteValuesLE(file, batch[k].data(), batch[k].size());
  }
  return CloseDataFile(file, a_Path, written);
}

// Frame header: the timing before the data name, where every frame reader
// looks for it, then the format and the matrix sizes.
std::string FrameHeader(const std::string& a_DataName, double a_Start, double a_Duration, const SizePreset& a_Size,
                        int a_NbSinograms)
{
  return "!INTERFILE:=\nimage relative start time (sec):=" + Misc_Str(a_Start) +
         "\nimage duration (sec):=" + Misc_Str(a_Duration) + "\n" +
         HeaderStart("list-mode correction frame", a_DataName, false, a_Size.m_NbElements, a_Size.m_NbViews,
                     a_NbSinograms).substr(std::string("!INTERFILE:=\n").size());
}

bool WriteFrameList(const std::string& a_Path, const std::vector<std::string>& a_Headers)
{
  std::string text = std::to_string(a_Headers.size()) + "\n";
  for (const std::string& header : a_Headers) text += header + "\n";
  return WriteText(a_Path, text);
}

int Usage()
{
  std::cerr << "Usage: make_demo_listmode <output directory> [tiny|demo|full] [events] [seconds]" << std::endl;
  return 1;
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2 || argc > 5) return Usage();
  const std::string dir = argv[1];
  const std::string sizeName = argc >= 3 ? argv[2] : "demo";
  const SizePreset* size = FindPreset(sizeName);
  if (size == nullptr) return Usage();
  const int64_t defaultEvents = sizeName == "tiny" ? 10000 : (sizeName == "demo" ? 1000000 : 100000000);
  const int64_t nbEvents = argc >= 4 ? std::atoll(argv[3]) : defaultEvents;
  const int seconds = argc >= 5 ? std::atoi(argv[4]) : 600;
  if (nbEvents < 0 || seconds < 1) return Usage();

  if (!CreateOutputDirectory(dir)) return 1;

  oScanner scanner("mmr", 0);
  oTableMmr table(&scanner, 0);
  if (table.ReadSpanTable("") || table.ComputeRingTables()) return 1;
  const int nbSpan1 = scanner.ComputeNbSinoFromSpanAndMaxRingDiff(1, table.m_MaxRingDiff);
  const int nbSpan11 = table.m_NbSinograms;
  const BinModel bins = BuildBinModel(*size, scanner, table);
  const EventModel model = BuildEventModel(*size, bins, scanner, table, nbSpan1);
  const int nbElements = size->m_NbElements;

  bool ok = WriteStream(dir + "/demo_listmode.l", model, nbEvents, seconds);
  ok = ok && WriteText(dir + "/demo_listmode.l.hdr",
                       "!INTERFILE := \n%comment := synthetic water cylinder on a bed\nname of data file := "
                         "demo_listmode.l\nisotope name := " + std::string(kIsotope) + "\nimage duration (sec) := " +
                         std::to_string(seconds) + "\nrelative time of tracer injection (sec) := 0\n");

  // Model units to counts: the expected event words are the prompts
  // (trues + scatter + randoms) and the delays (randoms).
  const double all = model.m_Trues + model.m_Scatter + 2.0 * model.m_Randoms;
  const double scale = all > 0.0 ? static_cast<double>(nbEvents) / all : 0.0;
  const double frameShare = 1.0 / kNbFrames;

  ok = ok && WriteFloatSinogram(dir + "/demo_lm_norm.a", nbSpan11, *size, [&](int s, int v, int e) {
         if (bins.m_Gap[static_cast<std::size_t>(v) * nbElements + e]) return 0.0f;
         return static_cast<float>(1.0 + kNormVariation * std::sin(0.7 * e + 1.3 * v + 0.37 * s));
       });
  ok = ok && WriteText(dir + "/demo_lm_norm.h33", FrameHeader("demo_lm_norm.a", 0.0, seconds, *size, nbSpan11));
  ok = ok && WriteFrameList(dir + "/norm_frames.txt", {"demo_lm_norm.h33"});

  // Randoms of a span-11 bin in one frame: the flat randoms of its span-1
  // sinograms; scatter planes: a sinogram of average ring-pair count.
  ok = ok && WriteFloatSinogram(dir + "/demo_lm_randoms.s", nbSpan11, *size, [&](int s, int v, int e) {
         if (bins.m_Gap[static_cast<std::size_t>(v) * nbElements + e]) return 0.0f;
         return static_cast<float>(scale * frameShare * kRandomsPerBin * table.GetNbRingPairsBySinoIndex(s));
       });
  const double pairsPerSinogram = static_cast<double>(nbSpan1) / nbSpan11;
  ok = ok && WriteFloatSinogram(dir + "/demo_lm_scatter.s", scanner.m_NbPlanes, *size, [&](int, int v, int e) {
         const std::size_t bin = static_cast<std::size_t>(v) * nbElements + e;
         return static_cast<float>(scale * frameShare * pairsPerSinogram * (bins.m_Gap[bin] ? 0.0 : bins.m_Scatter[bin]));
       });
  std::vector<std::string> scatterHeaders, randomsHeaders;
  for (int f = 0; f < kNbFrames; ++f)
  {
    const double start = seconds * frameShare * f;
    const double duration = seconds * frameShare;
    const std::string scatter = "demo_lm_scatter_" + std::to_string(f + 1) + ".hdr";
    const std::string randoms = "demo_lm_randoms_" + std::to_string(f + 1) + ".hdr";
    ok = ok && WriteText(dir + "/" + scatter, FrameHeader("demo_lm_scatter.s", start, duration, *size, scanner.m_NbPlanes));
    ok = ok && WriteText(dir + "/" + randoms, FrameHeader("demo_lm_randoms.s", start, duration, *size, nbSpan11));
    scatterHeaders.push_back(scatter);
    randomsHeaders.push_back(randoms);
  }
  ok = ok && WriteFrameList(dir + "/scatter_frames.txt", scatterHeaders);
  ok = ok && WriteFrameList(dir + "/randoms_frames.txt", randomsHeaders);
  ok = ok && WriteMuMap(dir, *size);
  ok = ok && WriteText(dir + "/demo_umap.v.hdr", MuMapHeader(*size));
  if (!ok) return 1;

  std::cout << "Wrote a " << size->m_Name << " mMR list-mode acquisition (" << nbElements << " radial elements x "
            << size->m_NbViews << " views) of " << nbEvents << " events over " << seconds << " s into '" << dir
            << "': demo_listmode.l.hdr, norm_frames.txt, scatter_frames.txt, randoms_frames.txt, demo_umap.v.hdr."
            << std::endl;
  return 0;
}
