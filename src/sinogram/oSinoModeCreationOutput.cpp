// The histogram conversion loop: every listed sinogram bin becomes one record
// with its prompt count, correction terms and crystal pairs. The list is
// split into T contiguous blocks, block t owning the partial file of thread
// t; the records of each block reach its partial file in list order, the
// finished partial files are merged in thread order into the data file, and
// its header is written. Which thread computes a bin does not show in any
// file: the bins are shared out dynamically, round after round, because
// their cost varies with their paths through the mu-map.
//
// Output formats (records documented next to their encoders):
//   Veldar histogram data   <root>/<root>.vdf + .vdh   oVeldarHistogramRecord.h, oVeldarDataHeader.h
//   generic list-mode file  <root>/<root>.tlm + .tlm.hdr   oListModeEvent.h, oListModeHeader.h
#include "oSinoModeCreationOutput.h"

#include "oDataFileCommit.h"
#include "oHistogramBinWorker.h"
#include "oListModeEvent.h"
#include "oListModeHeader.h"
#include "oMessages.h"
#include "oOutputManager.h"
#include "oPartialDataFile.h"
#include "oScanner.h"
#include "oSinoModeCreation.h"
#include "oTableMmr.h"
#include "oVeldarDataHeader.h"
#include "oVeldarHistogramRecord.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
const char* const kCaller = "oSinoModeCreation::ProcessListMode()";
// List positions per thread in one round of the conversion loop, and list
// positions a thread takes at a time within a round.
const int64_t kRoundBinsPerThread = 4096;
const int kBinsPerGrab = 64;
// Bins between two redraws of the progress counter.
const int64_t kProgressStep = 5000;
// Backspaces that erase the progress counter.
const int kProgressBackspaces = 57;
// Record time of every bin but the first: 0.1 ms before the end.
const double kEndTimeMarginMs = 0.1;

// What block t of the list owns: the partial file of thread t, its count of
// skipped bins, its failure flag and its count of bins whose record was lost.
struct BlockData
{
  BlockData() : m_Skipped(0), m_Failed(false), m_Lost(0) {}
  oPartialDataFile m_File;
  int64_t m_Skipped;
  bool m_Failed;
  int64_t m_Lost;
};

// The encoded records of one round of consecutive list positions, one slot
// of fixed size per position.
struct RoundSlots
{
  std::vector<unsigned char> m_Bytes;   // slot i at i x slot size
  std::vector<uint32_t> m_Sizes;        // bytes of the record, 0 for a skipped bin
  std::vector<int> m_Expected;          // items the record must count
  std::vector<unsigned char> m_Failed;  // the bin fails its block (invalid ACF)
  std::size_t m_SlotBytes = 0;

  void Allocate(int64_t a_NbSlots, std::size_t a_SlotBytes)
  {
    m_SlotBytes = a_SlotBytes;
    m_Bytes.assign(static_cast<std::size_t>(a_NbSlots) * a_SlotBytes, 0);
    m_Sizes.assign(static_cast<std::size_t>(a_NbSlots), 0);
    m_Expected.assign(static_cast<std::size_t>(a_NbSlots), 0);
    m_Failed.assign(static_cast<std::size_t>(a_NbSlots), 0);
  }
  unsigned char* Slot(int64_t a_Index) { return m_Bytes.data() + static_cast<std::size_t>(a_Index) * m_SlotBytes; }
};

// Converts the bin at list position a_Position into its record in slot
// a_Slot of the round.
void EncodeBin(const HistogramRunContext& a_Run, HistogramWorkerScratch& a_Scratch, int64_t a_Position,
               RoundSlots& a_Slots, int64_t a_Slot)
{
  HistogramBinOutcome outcome;
  a_Slots.m_Sizes[a_Slot] =
      static_cast<uint32_t>(Misc_EncodeHistogramBin(a_Run, a_Scratch, a_Position, a_Slots.Slot(a_Slot), &outcome));
  a_Slots.m_Expected[a_Slot] = outcome.m_Expected;
  a_Slots.m_Failed[a_Slot] = outcome.m_InvalidACF ? 1 : 0;
}

// Which thread's block a list position belongs to, for positions taken in
// increasing order.
class BlockCursor
{
  public:
    BlockCursor(int64_t a_Length, int a_NbThreads) : m_Length(a_Length), m_NbThreads(a_NbThreads), m_Block(-1), m_End(0)
    {
    }
    int BlockOf(int64_t a_Position)
    {
      while (a_Position >= m_End)
      {
        ++m_Block;
        int64_t first = 0, count = 0;
        Misc_ComputeThreadBlock(m_Length, m_NbThreads, m_Block, &first, &count);
        m_End = first + count;
      }
      return m_Block;
    }

  private:
    int64_t m_Length;
    int m_NbThreads;
    int m_Block;
    int64_t m_End;
};

// Closes each block's partial file once its last record is written and,
// with several threads, hands it over to the background merge, which so
// copies the finished blocks into the data file while the later ones are
// converted. Blocks complete in list order. Used by the writing thread only.
class BlockCompletion
{
  public:
    BlockCompletion(BlockData* ap_Blocks, const std::vector<std::string>& a_Partials, oPartialDataMerger* ap_Merger)
      : mp_Blocks(ap_Blocks), m_Partials(a_Partials), mp_Merger(ap_Merger), m_NextToClose(0), m_HandOverStopped(false)
    {
    }
    // Closes every block before a_Block that is still open.
    void CloseBefore(int a_Block)
    {
      for (; m_NextToClose < a_Block; m_NextToClose++)
      {
        BlockData& block = mp_Blocks[m_NextToClose];
        // Bytes still buffered reach the disk only now: a loss here fails
        // the thread like a short write.
        const bool failedBefore = block.m_File.HasFailed();
        if (block.m_File.Close() && !failedBefore)
          Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data into partial file '",
                               m_Partials[m_NextToClose], "' !"));
        if (block.m_File.HasFailed()) block.m_Failed = true;
        // After a failed block the run fails: later blocks are not merged.
        if (block.m_Lost > 0)
          Misc_LogErr(Misc_Str("***** ", kCaller, " -> ", block.m_Lost, " records of block ", m_NextToClose,
                               " were not written !"));
        if (block.m_Failed) m_HandOverStopped = true;
        if (mp_Merger != nullptr && !m_HandOverStopped) mp_Merger->Append(m_Partials[m_NextToClose]);
      }
    }

  private:
    BlockData* mp_Blocks;
    const std::vector<std::string>& m_Partials;
    oPartialDataMerger* mp_Merger;
    int m_NextToClose;
    bool m_HandOverStopped;
};

// Appends the records of list positions [a_First, a_First + a_Count) to the
// partial files of their blocks, in list order: each partial file so holds
// its block's records in order whichever thread computed them. Also draws
// the progress counter of block 0.
void WriteRound(const HistogramRunContext& a_Run, RoundSlots& a_Slots, int64_t a_First, int64_t a_Count, BlockCursor& a_Cursor,
                BlockData* ap_Blocks, BlockCompletion& a_Completion)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  const bool progress = converter.m_Verbose >= 2;
  for (int64_t i = 0; i < a_Count; i++)
  {
    const int64_t position = a_First + i;
    const int block = a_Cursor.BlockOf(position);
    a_Completion.CloseBefore(block);
    BlockData& data = ap_Blocks[block];
    if (progress && block == 0 && position % kProgressStep == 0)
      Misc_ConsoleOnly(Misc_Str(std::string(kProgressBackspaces, '\b'), "      bins to be treated: ",
                                a_Run.m_Length / a_Run.m_NbThreads - position - 1, std::string(13, ' ')));
    if (a_Slots.m_Failed[i]) data.m_Failed = true;
    const std::size_t bytes = a_Slots.m_Sizes[i];
    if (bytes == 0)
    {
      data.m_Skipped++;
      continue;
    }
    if (data.m_File.Write(a_Slots.Slot(i), bytes) == bytes) continue;

    // Nothing of the record reached the file; absent optional fields count as
    // written, as for a complete record. Only the first lost bin of a block
    // gets its own line (after a full disk every later one is lost too); the
    // block's count follows when the block is closed.
    data.m_Failed = true;
    if (data.m_Lost++ > 0) continue;
    int sino = 0, view = 0, element = 0;
    Misc_DecomposeBinIndex(Misc_ListedBin(a_Run, position), converter, &sino, &view, &element);
    const int counted = a_Run.m_VeldarFormat ? VeldarHistogramAbsentFields(a_Run.m_Layout) : 0;
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data (", a_Slots.m_Expected[i],
                         " in output tarvion file (", counted, " written) for sinogram bin [", sino, ";", view, ";",
                         element, "] !"));
  }
}

// Converts the whole list on a_NbThreads threads, in rounds of consecutive
// list positions. All threads share the bins of a round, handed out a few at
// a time since a bin's cost varies widely with its path through the mu-map,
// while one of them appends the previous round's records to the partial
// files; two sets of slots alternate between the rounds.
void ConvertList(const HistogramRunContext& a_Run, BlockData* ap_Blocks, std::size_t a_SlotBytes, BlockCompletion& a_Completion)
{
  const int64_t roundLength = std::min<int64_t>(a_Run.m_Length, kRoundBinsPerThread * a_Run.m_NbThreads);
  const int64_t nbRounds = roundLength > 0 ? (a_Run.m_Length + roundLength - 1) / roundLength : 0;
  RoundSlots slots[2];
  for (RoundSlots& set : slots) set.Allocate(roundLength, a_SlotBytes);
  std::unique_ptr<HistogramWorkerScratch[]> scratch(new HistogramWorkerScratch[a_Run.m_NbThreads]);
  BlockCursor cursor(a_Run.m_Length, a_Run.m_NbThreads);

  omp_set_num_threads(a_Run.m_NbThreads);
#pragma omp parallel num_threads(a_Run.m_NbThreads)
  {
    HistogramWorkerScratch& own = scratch[omp_get_thread_num()];
    for (int64_t r = 0; r <= nbRounds; r++)
    {
      if (r > 0)
      {
#pragma omp single nowait
        WriteRound(a_Run, slots[(r - 1) % 2], (r - 1) * roundLength,
                   std::min(roundLength, a_Run.m_Length - (r - 1) * roundLength), cursor, ap_Blocks, a_Completion);
      }
      if (r < nbRounds)
      {
        RoundSlots& current = slots[r % 2];
        const int64_t first = r * roundLength;
        const int64_t count = std::min(roundLength, a_Run.m_Length - first);
#pragma omp for schedule(dynamic, kBinsPerGrab) nowait
        for (int64_t i = 0; i < count; i++) EncodeBin(a_Run, own, first + i, current, i);
      }
#pragma omp barrier
    }
  }
}

// Bins to convert: every bin in writing mode 1 (no stored list), else the
// bins with a positive prompt count, and every bin of a float precorrected
// input.
std::vector<int32_t> BuildBinList(const oSinoModeCreation& a_Converter, int64_t* ap_Length)
{
  const int64_t nbBins = static_cast<int64_t>(a_Converter.m_NbSinograms) * a_Converter.m_NbElementsViews;
  std::vector<int32_t> list;
  if (a_Converter.m_WritingMode == 1)
  {
    *ap_Length = nbBins;
    return list;
  }
  for (int64_t b = 0; b < nbBins; b++)
  {
    int s = 0, v = 0, e = 0;
    Misc_DecomposeBinIndex(b, a_Converter, &s, &v, &e);
    bool listed = a_Converter.m_FloatPrecorrected;
    if (a_Converter.m_ShortPromptsLoaded) listed = listed || a_Converter.mp_ShortPrompts[s][v][e] > 0;
    else if (a_Converter.m_FloatPromptsLoaded) listed = listed || a_Converter.mp_FloatPrompts[s][v][e] > 0.0f;
    if (listed) list.push_back(static_cast<int32_t>(b));
  }
  *ap_Length = static_cast<int64_t>(list.size());
  return list;
}
}  // namespace

void Misc_ComputeThreadBlock(int64_t a_Length, int a_NbThreads, int a_Thread, int64_t* ap_First, int64_t* ap_Count)
{
  const int64_t q = a_Length / a_NbThreads;
  const int64_t r = a_Length % a_NbThreads;
  if (a_Thread < r)
  {
    *ap_First = a_Thread * (q + 1);
    *ap_Count = q + 1;
  }
  else
  {
    *ap_First = r + a_Thread * q;
    *ap_Count = q;
  }
}

uint32_t Misc_HistogramEventTime(int64_t a_Position, int32_t a_StartTimeMs, int32_t a_EndTimeMs)
{
  if (a_Position == 0) return static_cast<uint32_t>(a_StartTimeMs);
  return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(static_cast<double>(a_EndTimeMs) - kEndTimeMarginMs)));
}

namespace
{
// One line naming the files that keep the records of a failed run.
void TellKeptFiles(const std::vector<std::string>& a_Files)
{
  std::string names;
  for (const std::string& file : a_Files) names += (names.empty() ? "'" : ", '") + file + "'";
  Misc_LogErr(Misc_Str("***** ", kCaller, " -> The records written so far are kept in ", names, " !"));
}

// Removes the partial files of the run, which has failed before writing
// anything into them.
void RemoveEmptyPartialFiles(BlockData* ap_Blocks, const std::vector<std::string>& a_Partials)
{
  for (std::size_t t = 0; t < a_Partials.size(); t++)
  {
    ap_Blocks[t].m_File.Close();
    std::remove(a_Partials[t].c_str());
  }
}
}  // namespace

int oSinoModeCreation::ProcessListMode(const std::string&, bool a_EqualLORs, int a_NbThreads, bool a_VeldarFormat)
{
  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::ProcessListMode() -> Begin processing ...");
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Initialization (writing mode: ", m_WritingMode, ") ..."));
  // Every thread needs its own scratch: refuse before any file exists.
  if (a_NbThreads < 1 || a_NbThreads > kMaxNbThreads)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Number of threads must be between 1 and ", kMaxNbThreads, " (",
                         a_NbThreads, " given) !"));
    return 1;
  }
  // The projection through the mu-map starts from the crystal centres.
  if (m_AttenuationLoaded && m_AttenuationType != 1 && mp_Scanner->mp_CrystalX1 == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> The crystal map must be initialized before processing !"));
    return 1;
  }
  const oOutputManager* manager = oOutputManager::mp_Instance;

  std::unique_ptr<BlockData[]> blocks(new BlockData[a_NbThreads]);
  std::vector<std::string> partials;
  for (int t = 0; t < a_NbThreads; t++)
  {
    partials.push_back(PartialDataFilePath(t));
    if (blocks[t].m_File.Open(partials.back()))
    {
      Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to create output file '", partials.back(), "' !"));
      partials.pop_back();
      RemoveEmptyPartialFiles(blocks.get(), partials);
      return 1;
    }
  }

  HistogramRunContext run;
  run.mp_Converter = this;
  const std::vector<int32_t> list = BuildBinList(*this, &run.m_Length);
  run.mp_BinList = m_WritingMode == 1 ? nullptr : list.data();
  run.m_NbThreads = a_NbThreads;
  run.m_VeldarFormat = a_VeldarFormat;
  run.m_EqualLORs = a_EqualLORs;
  run.m_MaxLORs = static_cast<int16_t>((m_Span / 2 + 1) * mp_Table->m_Mashing);
  run.m_Layout.m_Flags = VeldarCorrectionFlags{m_AttenuationLoaded, m_NormalizationLoaded, m_ScatterLoaded, m_RandomLoaded};
  run.m_Layout.m_EqualNumberOfLORs = a_EqualLORs;
  run.m_Layout.m_MaxLORs = static_cast<uint16_t>(run.m_MaxLORs);
  const std::size_t slotBytes = Misc_HistogramMaxRecordBytes(run);

  const std::string root = manager->GetRootName();
  const std::string dataPath = manager->BuildOutputPath(a_VeldarFormat ? ".vdf" : ".tlm");
  const std::string newDataPath = dataPath + kTemporaryOutputSuffix;
  // With one thread the single partial file becomes the data file; several
  // are copied into the data file's temporary name.
  std::unique_ptr<oPartialDataMerger> merger(a_NbThreads > 1 ? new oPartialDataMerger(newDataPath, kCaller) : nullptr);
  BlockCompletion completion(blocks.get(), partials, merger.get());

  if (m_Verbose >= 2) Misc_LogOut("  --> Process sinograms ...");
  ConvertList(run, blocks.get(), slotBytes, completion);
  completion.CloseBefore(a_NbThreads);
  if (m_Verbose >= 2)
    Misc_ConsoleOnly(Misc_Str(std::string(kProgressBackspaces, '\b'), "      bins to be treated: 0             \n"));

  int64_t nbEvents = run.m_Length;
  bool failed = false;
  for (int t = 0; t < a_NbThreads; t++)
  {
    nbEvents -= blocks[t].m_Skipped;
    failed = failed || blocks[t].m_Failed;
  }
  // After a failure the partial files keep every record written; a merged
  // copy would only duplicate them.
  const auto fail = [&]() {
    if (merger != nullptr)
    {
      merger->Finish(false);
      std::remove(newDataPath.c_str());
    }
    TellKeptFiles(partials);
    return 1;
  };
  if (failed)
  {
    Misc_LogErr("***** One or multiple threads have failed in writing list-mode file !");
    return fail();
  }

  if (m_Verbose >= 2) Misc_LogOut("  --> Merge files ...");
  if (merger != nullptr && merger->Finish(true)) return fail();
  const std::string& records = merger != nullptr ? newDataPath : partials[0];

  // The header is written under a temporary name first: the pair of files
  // replaces an earlier pair only when both are complete.
  const std::string headerPath = manager->BuildOutputPath(a_VeldarFormat ? ".vdh" : ".tlm.hdr");
  const std::string newHeaderPath = headerPath + kTemporaryOutputSuffix;
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Write header file '", headerPath, "' ..."));
  int headerFailed = 0;
  if (a_VeldarFormat)
  {
    VeldarHistogramHeader header;
    header.m_DataFileName = root + ".vdf";
    header.m_NbEvents = nbEvents;
    header.m_StartTime = m_StartTime;
    header.m_Duration = m_Duration;
    header.m_MaxLinesPerEvent = run.m_MaxLORs;
    header.m_Span = m_Span;
    header.m_Mashing = mp_Table->m_Mashing;
    header.m_MaxRingDiff = m_MaxRingDiff;
    header.m_CalibrationFactor = m_CalibrationFactor;
    header.m_Isotope = m_Isotope;
    header.m_Flags = run.m_Layout.m_Flags;
    headerFailed = WriteVeldarHistogramHeader(newHeaderPath, header, kCaller);
  }
  else
  {
    SinogramListModeHeaderValues values;
    values.m_DataFileName = root + ".tlm";
    values.m_Frame = m_Frame;
    values.m_NbEvents = nbEvents;
    values.m_StartTime = m_StartTime;
    values.m_Duration = m_Duration;
    values.m_Span = m_Span;
    values.m_MaxRingDiff = m_MaxRingDiff;
    values.m_Mashing = mp_Table->m_Mashing;
    values.m_ECF = static_cast<double>(m_NbReplicates) * m_CalibrationFactor;
    values.m_Isotope = m_Isotope;
    values.m_Seed = m_Seed;
    values.m_EqualNumberOfLORs = a_EqualLORs;
    values.m_FloatPrecorrected = m_FloatPrecorrected;
    headerFailed = WriteListModeHeader(newHeaderPath, BuildSinogramListModeHeader(values), kCaller);
  }
  if (headerFailed)
  {
    std::remove(newHeaderPath.c_str());
    if (merger != nullptr) std::remove(newDataPath.c_str());
    TellKeptFiles(partials);
    return 1;
  }
  if (Misc_CommitDataAndHeader(records, dataPath, newHeaderPath, headerPath, kCaller))
  {
    if (merger != nullptr) std::remove(newDataPath.c_str());
    TellKeptFiles(partials);
    return 1;
  }
  return merger != nullptr ? RemovePartialDataFiles(partials, kCaller) : 0;
}
