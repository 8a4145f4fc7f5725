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

#include "oCrystalCentres.h"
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
// Crystal pairs a bin can hold in the scratch arrays (a span-11 bin has 6).
const int kScratchLORs = 100;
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
// skipped bins and its failure flag.
struct BlockData
{
  BlockData() : m_Skipped(0), m_Failed(false) {}
  oPartialDataFile m_File;
  int64_t m_Skipped;
  bool m_Failed;
};

// Scratch of one worker thread: the crystal pairs of the current bin and the
// generic list-mode event being encoded.
struct WorkerScratch
{
  WorkerScratch() : m_Event(kScratchLORs) {}
  uint32_t m_CrystalID1[kScratchLORs];
  uint32_t m_CrystalID2[kScratchLORs];
  oListModeEvent m_Event;
};

// The encoded records of one round of consecutive list positions, one slot
// of fixed size per position.
struct RoundSlots
{
  std::vector<unsigned char> m_Bytes;   // slot i at i x slot size
  std::vector<uint32_t> m_Sizes;        // bytes of the record, 0 for a skipped bin
  std::vector<int> m_Expected;          // items the record must count
  std::vector<unsigned char> m_Failed;  // the bin fails its thread (invalid ACF)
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

// Read-only settings of one run, shared by all threads.
struct RunContext
{
  const oSinoModeCreation* mp_Converter;
  const int32_t* mp_BinList;  // null: the list holds every bin, list[p] = p
  int64_t m_Length;           // L, listed bins
  int m_NbThreads;
  bool m_VeldarFormat;
  bool m_EqualLORs;
  int16_t m_MaxLORs;          // M = (span / 2 + 1) x mashing
  VeldarHistogramRecordLayout m_Layout;
};

// Sinogram, view and radial element of a bin index; the forward formula is
// oTableMmr::ComputeBinIndex.
void DecomposeBinIndex(int64_t a_Bin, const oSinoModeCreation& a_Converter, int* ap_Sino, int* ap_View, int* ap_Element)
{
  *ap_Sino = static_cast<int>(a_Bin / a_Converter.m_NbElementsViews);
  *ap_View = static_cast<int>((a_Bin % a_Converter.m_NbElementsViews) / a_Converter.m_NbElements);
  *ap_Element = static_cast<int>(a_Bin % a_Converter.m_NbElements);
}

// The bin's prompt count as the 16-bit counts field of a generic list-mode
// record: a float count is truncated toward zero and reduced to 16 bits.
int16_t ShortPromptCount(const oSinoModeCreation& a_Converter, int a_Sino, int a_View, int a_Element)
{
  if (a_Converter.m_ShortPromptsLoaded) return a_Converter.mp_ShortPrompts[a_Sino][a_View][a_Element];
  if (a_Converter.m_FloatPromptsLoaded)
    return static_cast<int16_t>(static_cast<int64_t>(a_Converter.mp_FloatPrompts[a_Sino][a_View][a_Element]));
  return a_Converter.m_FloatPrecorrected ? 1 : 0;
}

// The bin's prompt count for the float32 field of a Veldar record: the same
// count without the 16-bit reduction, so that a bin above 32,767 counts keeps
// its value instead of wrapping.
float FloatPromptCount(const oSinoModeCreation& a_Converter, int a_Sino, int a_View, int a_Element)
{
  if (a_Converter.m_ShortPromptsLoaded) return a_Converter.mp_ShortPrompts[a_Sino][a_View][a_Element];
  if (a_Converter.m_FloatPromptsLoaded) return std::trunc(a_Converter.mp_FloatPrompts[a_Sino][a_View][a_Element]);
  return a_Converter.m_FloatPrecorrected ? 1.0f : 0.0f;
}

// The scatter term of a record: the scatter rate divided by the bin's
// normalisation factor, 0 when the factor is not positive (a factor that is
// not a number); the additive term for float precorrected input.
float ScatterTerm(const oSinoModeCreation& a_Converter, int a_Sino, int a_View, int a_Element, float a_Norm)
{
  const float scatter = a_Converter.ComputeScatterRate(a_Element, a_View, a_Sino);
  if (a_Converter.m_FloatPrecorrected) return a_Converter.mp_FloatData[a_Sino][a_View][a_Element];
  return a_Norm > 0.0f ? scatter / a_Norm : 0.0f;
}

// ACF of a bin through the mu-map, between the mean centres of its first
// crystals and of its second crystals.
float BinACFThroughMuMap(const oSinoModeCreation& a_Converter, int a_NbLORs, const uint32_t* ap_ID1, const uint32_t* ap_ID2)
{
  double centres[6];
  Misc_GetMeanCrystalCentres(*a_Converter.mp_Scanner, ap_ID1, ap_ID2, a_NbLORs, centres);
  return static_cast<float>(a_Converter.SiddonAttenuationProjection(centres[0], centres[1], centres[2], centres[3],
                                                                    centres[4], centres[5]));
}

// Encodes the bin as a Veldar histogram record; returns its size and the
// items to expect.
std::size_t EncodeVeldarBin(const RunContext& a_Run, WorkerScratch& a_Thread, int64_t a_Position, int a_Sino,
                            int a_View, int a_Element, int a_NbLORs, float a_Norm, int* ap_Expected,
                            unsigned char* ap_Record)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  VeldarHistogramEventRecord record;
  record.m_TimeMs = Misc_HistogramEventTime(a_Position, converter.m_StartTimeMs, converter.m_EndTimeMs);
  record.m_NormalizationFactor = a_Norm;
  record.m_PromptCount = FloatPromptCount(converter, a_Sino, a_View, a_Element);
  record.m_RandomRate = converter.ComputeRandomRate(a_Element, a_View, a_Sino);
  record.m_ScatterRate = ScatterTerm(converter, a_Sino, a_View, a_Element, a_Norm);
  if (converter.m_AttenuationLoaded)
    record.m_ACF = converter.m_AttenuationType == 1
                       ? converter.mp_AttenuationFactors[a_Sino][a_View][a_Element]
                       : BinACFThroughMuMap(converter, a_NbLORs, a_Thread.m_CrystalID1, a_Thread.m_CrystalID2);
  record.m_NbLORs = static_cast<uint16_t>(a_NbLORs);
  record.mp_CrystalID1 = a_Thread.m_CrystalID1;
  record.mp_CrystalID2 = a_Thread.m_CrystalID2;
  *ap_Expected = VeldarHistogramExpectedItems(record.m_NbLORs, a_Run.m_Layout);
  return EncodeVeldarHistogramRecord(record, a_Run.m_Layout, ap_Record);
}

// Encodes the bin as a generic list-mode record, one ACF per line of
// response; an ACF below 1 fails the bin's thread but is written all the same.
std::size_t EncodeListModeBin(const RunContext& a_Run, WorkerScratch& a_Thread, int64_t a_Position, int a_Sino,
                              int a_View, int a_Element, int a_NbLORs, float a_Norm, int* ap_Expected,
                              unsigned char* ap_Record, unsigned char* ap_Failed)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  oListModeEvent& event = a_Thread.m_Event;
  event.m_TypeOrCounts = ShortPromptCount(converter, a_Sino, a_View, a_Element);
  event.m_TimeMs = Misc_HistogramEventTime(a_Position, converter.m_StartTimeMs, converter.m_EndTimeMs);
  event.m_ScatterRate = ScatterTerm(converter, a_Sino, a_View, a_Element, a_Norm);
  event.m_RandomRate = converter.ComputeRandomRate(a_Element, a_View, a_Sino);
  event.m_NormalizationFactor = a_Norm;
  event.m_NbLORs = static_cast<uint16_t>(a_NbLORs);
  for (int i = 0; i < a_NbLORs; i++)
  {
    const float acf = (converter.m_AttenuationLoaded && converter.m_AttenuationType == 1)
                          ? converter.mp_AttenuationFactors[a_Sino][a_View][a_Element]
                          : converter.ComputeACF(static_cast<int>(a_Thread.m_CrystalID1[i]),
                                                 static_cast<int>(a_Thread.m_CrystalID2[i]));
    if (acf < 1.0f)
    {
      Misc_LogErr(Misc_Str("***** ", kCaller, " -> Have computed an invalid ACF (", acf, ") !"));
      *ap_Failed = 1;
    }
    event.AddLOR(static_cast<unsigned short>(i), a_Thread.m_CrystalID1[i], a_Thread.m_CrystalID2[i], acf);
  }
  const int entries = static_cast<int>(event.EntryCount(a_Run.m_EqualLORs, static_cast<uint16_t>(a_Run.m_MaxLORs)));
  *ap_Expected = oListModeEvent::kScalarItems + oListModeEvent::kEntryItems * entries;
  return event.EncodeRecord(a_Run.m_EqualLORs, static_cast<uint16_t>(a_Run.m_MaxLORs), ap_Record);
}

// Converts the bin at list position a_Position into its record in slot
// a_Slot of the round, of size 0 for a skipped bin. Reads the converter only;
// writes only the slot and the worker's scratch.
void EncodeBin(const RunContext& a_Run, WorkerScratch& a_Scratch, int64_t a_Position, RoundSlots& a_Slots, int64_t a_Slot)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  const int64_t bin = a_Run.mp_BinList != nullptr ? a_Run.mp_BinList[a_Position] : a_Position;
  int sino = 0, view = 0, element = 0;
  DecomposeBinIndex(bin, converter, &sino, &view, &element);
  a_Slots.m_Sizes[a_Slot] = 0;
  a_Slots.m_Failed[a_Slot] = 0;

  // Only a factor of 0 or below skips the bin; one that is not a number is
  // kept as read.
  const float norm = converter.ComputeNormalizationFactor(element, view, sino);
  if (norm <= 0.0f) return;
  const int nbLORs =
      converter.mp_Table->GetLORsFromSinoBin(sino, view, element, a_Scratch.m_CrystalID1, a_Scratch.m_CrystalID2);
  if (nbLORs == 0) return;

  int expected = 0;
  unsigned char* record = a_Slots.Slot(a_Slot);
  const std::size_t bytes =
      a_Run.m_VeldarFormat
          ? EncodeVeldarBin(a_Run, a_Scratch, a_Position, sino, view, element, nbLORs, norm, &expected, record)
          : EncodeListModeBin(a_Run, a_Scratch, a_Position, sino, view, element, nbLORs, norm, &expected, record,
                              &a_Slots.m_Failed[a_Slot]);
  a_Slots.m_Sizes[a_Slot] = static_cast<uint32_t>(bytes);
  a_Slots.m_Expected[a_Slot] = expected;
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
void WriteRound(const RunContext& a_Run, RoundSlots& a_Slots, int64_t a_First, int64_t a_Count, BlockCursor& a_Cursor,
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
    // written, as for a complete record.
    const int64_t bin = a_Run.mp_BinList != nullptr ? a_Run.mp_BinList[position] : position;
    int sino = 0, view = 0, element = 0;
    DecomposeBinIndex(bin, converter, &sino, &view, &element);
    const int counted = a_Run.m_VeldarFormat ? VeldarHistogramAbsentFields(a_Run.m_Layout) : 0;
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data (", a_Slots.m_Expected[i],
                         " in output tarvion file (", counted, " written) for sinogram bin [", sino, ";", view, ";",
                         element, "] !"));
    data.m_Failed = true;
  }
}

// Converts the whole list on a_NbThreads threads, in rounds of consecutive
// list positions. All threads share the bins of a round, handed out a few at
// a time since a bin's cost varies widely with its path through the mu-map,
// while one of them appends the previous round's records to the partial
// files; two sets of slots alternate between the rounds.
void ConvertList(const RunContext& a_Run, BlockData* ap_Blocks, std::size_t a_SlotBytes, BlockCompletion& a_Completion)
{
  const int64_t roundLength = std::min<int64_t>(a_Run.m_Length, kRoundBinsPerThread * a_Run.m_NbThreads);
  const int64_t nbRounds = roundLength > 0 ? (a_Run.m_Length + roundLength - 1) / roundLength : 0;
  RoundSlots slots[2];
  for (RoundSlots& set : slots) set.Allocate(roundLength, a_SlotBytes);
  std::unique_ptr<WorkerScratch[]> scratch(new WorkerScratch[a_Run.m_NbThreads]);
  BlockCursor cursor(a_Run.m_Length, a_Run.m_NbThreads);

  omp_set_num_threads(a_Run.m_NbThreads);
#pragma omp parallel num_threads(a_Run.m_NbThreads)
  {
    WorkerScratch& own = scratch[omp_get_thread_num()];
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
    DecomposeBinIndex(b, a_Converter, &s, &v, &e);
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

int oSinoModeCreation::ProcessListMode(const std::string&, bool a_EqualLORs, int a_NbThreads, bool a_VeldarFormat)
{
  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::ProcessListMode() -> Begin processing ...");
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Initialization (writing mode: ", m_WritingMode, ") ..."));
  // Every thread needs its own partial file and scratch: refuse before any
  // file exists.
  if (a_NbThreads < 1)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Number of threads must be at least 1 (", a_NbThreads, " given) !"));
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
      return 1;
    }
  }

  RunContext run;
  run.mp_Converter = this;
  const std::vector<int32_t> list = BuildBinList(*this, &run.m_Length);
  run.mp_BinList = m_WritingMode == 1 ? nullptr : list.data();
  run.m_NbThreads = a_NbThreads;
  run.m_VeldarFormat = a_VeldarFormat;
  run.m_EqualLORs = a_EqualLORs;
  run.m_MaxLORs = static_cast<int16_t>((m_Span / 2 + 1) * mp_Table->m_Mashing);
  run.m_Layout.m_Flags = VeldarCorrectionFlags{m_AttenuationLoaded, m_NormalizationLoaded, RecordsCarryScatter(), m_RandomLoaded};
  run.m_Layout.m_EqualNumberOfLORs = a_EqualLORs;
  run.m_Layout.m_MaxLORs = static_cast<uint16_t>(run.m_MaxLORs);
  // A slot holds the largest record of the run: the most lines of response a
  // bin can have, or M entries with the padding.
  int maxLORs = 0;
  for (int s = 0; s < m_NbSinograms; s++) maxLORs = std::max(maxLORs, mp_Table->GetNbRingPairsBySinoIndex(s));
  const uint16_t slotLORs = static_cast<uint16_t>(std::max<int>(std::min(maxLORs, kScratchLORs), run.m_MaxLORs));
  const std::size_t slotBytes = a_VeldarFormat ? VeldarHistogramRecordBytes(slotLORs, run.m_Layout)
                                               : oListModeEvent::kScalarBytes + oListModeEvent::kEntryBytes * slotLORs;

  const std::string root = manager->GetRootName();
  const std::string dataPath = manager->BuildOutputPath(a_VeldarFormat ? ".vdf" : ".tlm");
  // With one thread the single partial file becomes the data file.
  std::unique_ptr<oPartialDataMerger> merger(a_NbThreads > 1 ? new oPartialDataMerger(dataPath, kCaller) : nullptr);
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
  if (failed)
  {
    // What the merge has copied so far is dropped: the partial files keep
    // every record written.
    if (merger != nullptr) merger->Finish(false);
    Misc_LogErr("***** One or multiple threads have failed in writing list-mode file !");
    return 1;
  }

  if (m_Verbose >= 2) Misc_LogOut("  --> Merge files ...");
  if (merger == nullptr ? MergePartialDataFiles(partials, dataPath, kCaller)
                        : merger->Finish(true) || RemovePartialDataFiles(partials, kCaller))
    return 1;

  const std::string headerPath = manager->BuildOutputPath(a_VeldarFormat ? ".vdh" : ".tlm.hdr");
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Write header file '", headerPath, "' ..."));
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
    return WriteVeldarHistogramHeader(headerPath, header, kCaller);
  }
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
  return WriteListModeHeader(headerPath, BuildSinogramListModeHeader(values), kCaller);
}
