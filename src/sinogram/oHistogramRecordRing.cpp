#include "oHistogramRecordRing.h"

#include "oMessages.h"
#include "oPartialDataFile.h"
#include "oSinoModeCreation.h"
#include "oSinoModeCreationOutput.h"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

namespace
{
const char* const kCaller = "oSinoModeCreation::ProcessListMode()";
// Slots of the ring per thread, and at most: the finished chunks that may
// wait for their turn in list order while a slow one is still being
// computed; at most kMaxSlots x 64 records stay in memory (about 77 MB).
const int64_t kSlotsPerThread = 64;
const int64_t kMaxSlots = 16384;
// Finished chunks gathered before a write (about 300 KB of records): few
// system calls, and a copy that stays in the processor's caches. Only the
// last chunks of the list, and a thread that waits for a free slot, write
// fewer.
const int64_t kChunksPerWrite = 64;
// Bins between two redraws of the progress counter.
const int64_t kProgressStep = 5000;
// Backspaces that erase the progress counter.
const int kProgressBackspaces = 57;
}  // namespace

oHistogramRecordRing::oHistogramRecordRing(const HistogramRunContext& a_Run, oPartialDataFile* ap_File)
  : m_Run(a_Run),
    mp_File(ap_File),
    m_ChunkLength(kChunkLength),
    m_NbChunks((a_Run.m_Length + kChunkLength - 1) / kChunkLength),
    m_NbSlots(std::min<int64_t>(kMaxSlots, kSlotsPerThread * a_Run.m_NbThreads)),
    m_SlotBytes(0),
    m_MaxPieces(1),
    m_NextChunk(0),
    m_Written(0),
    m_Writing(false),
    m_Block(0),
    m_Skipped(0),
    m_Failed(false)
{
}

oHistogramRecordRing::~oHistogramRecordRing() = default;

int oHistogramRecordRing::Allocate()
{
  // Whole cache lines per slot, so that two threads never fill one line.
  m_SlotBytes = static_cast<std::size_t>(m_ChunkLength) * Misc_HistogramMaxRecordBytes(m_Run);
  m_SlotBytes = (m_SlotBytes + kCacheLineBytes - 1) / kCacheLineBytes * kCacheLineBytes;
  // The only allocations of the loop, all before its first record: a
  // machine without the memory gets an error line, not an abort.
  try
  {
    mp_Bytes.reset(new unsigned char[static_cast<std::size_t>(m_NbSlots) * m_SlotBytes + kCacheLineBytes]);
    mp_Slots.reset(new ChunkSlot[static_cast<std::size_t>(m_NbSlots)]);
    mp_Scratch.reset(new HistogramWorkerScratch[static_cast<std::size_t>(m_Run.m_NbThreads)]);
    // Tracer buffers for the longest segment through the mu-map, so that no
    // bin allocates.
    if (m_Run.mp_Converter->m_AttenuationLoaded && m_Run.mp_Converter->mp_MuMap != nullptr)
      for (int t = 0; t < m_Run.m_NbThreads; t++) mp_Scratch[t].m_Siddon.Reserve(m_Run.mp_Converter->m_AttenuationProjector);
    m_Blocks.resize(static_cast<std::size_t>(m_Run.m_NbThreads));
    m_MaxPieces = std::min<int64_t>(m_NbSlots, IOV_MAX);
    m_Pieces.reserve(static_cast<std::size_t>(m_MaxPieces));
  }
  catch (const std::bad_alloc&)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Not enough memory for the output buffers of ", m_Run.m_NbThreads,
                         " threads !"));
    return 1;
  }
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(mp_Bytes.get());
  unsigned char* const aligned =
    mp_Bytes.get() + (kCacheLineBytes - base % kCacheLineBytes) % kCacheLineBytes;
  for (int64_t s = 0; s < m_NbSlots; s++)
    mp_Slots[s].mp_Bytes = aligned + static_cast<std::size_t>(s) * m_SlotBytes;
  for (int t = 0; t < m_Run.m_NbThreads; t++)
  {
    int64_t first = 0, count = 0;
    Misc_ComputeThreadBlock(m_Run.m_Length, m_Run.m_NbThreads, t, &first, &count);
    m_Blocks[t].m_First = first;
    m_Blocks[t].m_End = first + count;
  }
  return 0;
}

void oHistogramRecordRing::Run()
{
  omp_set_num_threads(m_Run.m_NbThreads);
#pragma omp parallel num_threads(m_Run.m_NbThreads)
  Worker(mp_Scratch[omp_get_thread_num()]);
  // Every chunk is finished; whatever no thread was left to write goes now.
  TryWrite(true);
  // The blocks after the last tallied position (empty ones among them).
  for (int b = m_Block; b < m_Run.m_NbThreads; b++) CloseBlock(b);
}

void oHistogramRecordRing::Worker(HistogramWorkerScratch& a_Scratch)
{
  for (;;)
  {
    const int64_t chunk = m_NextChunk.fetch_add(1);
    if (chunk >= m_NbChunks) return;
    // The slot is free once the chunk a ring's length before is written;
    // until then this thread helps writing.
    while (m_Written.load() <= chunk - m_NbSlots)
    {
      TryWrite(true);
      if (m_Written.load() <= chunk - m_NbSlots) sched_yield();
    }
    EncodeChunk(chunk, a_Scratch);
    TryWrite(false);
  }
}

void oHistogramRecordRing::EncodeChunk(int64_t a_Chunk, HistogramWorkerScratch& a_Scratch)
{
  ChunkSlot& slot = mp_Slots[a_Chunk % m_NbSlots];
  const int64_t first = a_Chunk * m_ChunkLength;
  const int64_t count = std::min(m_ChunkLength, m_Run.m_Length - first);
  std::size_t used = 0;
  for (int64_t i = 0; i < count; i++)
  {
    HistogramBinOutcome outcome;
    const std::size_t bytes = Misc_EncodeHistogramBin(m_Run, a_Scratch, first + i, slot.mp_Bytes + used, &outcome);
    slot.m_Sizes[i] = static_cast<uint32_t>(bytes);
    slot.m_Expected[i] = outcome.m_Expected;
    slot.m_InvalidACF[i] = outcome.m_InvalidACF ? 1 : 0;
    used += bytes;
  }
  slot.m_Used = used;
  // Sequentially consistent, as the writer's release and its look at the
  // next chunk: either this thread sees the writer gone and writes, or the
  // writer sees this chunk ready.
  slot.m_Ready.store(a_Chunk);
}

int64_t oHistogramRecordRing::CountReady(int64_t a_Max) const
{
  const int64_t first = m_Written.load();
  int64_t end = first;
  while (end < m_NbChunks && end - first < a_Max && mp_Slots[end % m_NbSlots].m_Ready.load() == end) end++;
  return end - first;
}

bool oHistogramRecordRing::IsWorthWriting(int64_t a_Ready) const
{
  return a_Ready >= kChunksPerWrite || (a_Ready > 0 && m_Written.load() + a_Ready == m_NbChunks);
}

void oHistogramRecordRing::TryWrite(bool a_Force)
{
  for (;;)
  {
    if (m_Writing.exchange(true)) return;
    WriteReady(a_Force);
    m_Writing.store(false);
    // A chunk finished while this thread was writing may have found the
    // writer busy: its records are written now if they make a write worth
    // it (the finisher of a later chunk, or the last call, takes the rest).
    if (!IsWorthWriting(CountReady(kChunksPerWrite))) return;
  }
}

void oHistogramRecordRing::WriteReady(bool a_Force)
{
  for (;;)
  {
    const int64_t ready = CountReady(m_MaxPieces);
    if (ready == 0 || (!a_Force && !IsWorthWriting(ready))) return;
    const int64_t first = m_Written.load();
    int64_t end = first;
    std::size_t bytes = 0;
    m_Pieces.clear();
    for (; end < first + ready; end++)
    {
      const ChunkSlot& slot = mp_Slots[end % m_NbSlots];
      if (slot.m_Used > 0) m_Pieces.push_back({slot.mp_Bytes, slot.m_Used});
      bytes += slot.m_Used;
    }
    const bool failedBefore = mp_File->HasFailed();
    const bool lost = bytes > 0 && mp_File->Write(m_Pieces.data(), static_cast<int>(m_Pieces.size()), bytes) != 0;
    if (lost && !failedBefore)
      Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data into partial file '", mp_File->GetPath(),
                           "' (", mp_File->GetError(), ") !"));
    for (int64_t c = first; c < end; c++) TallyChunk(c, mp_Slots[c % m_NbSlots], lost);
    // The slots are free for the chunks a ring's length later.
    m_Written.store(end);
  }
}

void oHistogramRecordRing::TallyChunk(int64_t a_Chunk, const ChunkSlot& a_Slot, bool a_Lost)
{
  const oSinoModeCreation& converter = *m_Run.mp_Converter;
  const bool progress = converter.m_Verbose >= 2;
  const int64_t first = a_Chunk * m_ChunkLength;
  const int64_t count = std::min(m_ChunkLength, m_Run.m_Length - first);
  for (int64_t i = 0; i < count; i++)
  {
    const int64_t position = first + i;
    while (position >= m_Blocks[m_Block].m_End) CloseBlock(m_Block++);
    BlockTally& block = m_Blocks[m_Block];
    if (progress && m_Block == 0 && position % kProgressStep == 0)
      Misc_ConsoleOnly(Misc_Str(std::string(kProgressBackspaces, '\b'), "      bins to be treated: ",
                                m_Run.m_Length / m_Run.m_NbThreads - position - 1, std::string(13, ' ')));
    if (a_Slot.m_InvalidACF[i]) block.m_Failed = true;
    if (a_Slot.m_Sizes[i] == 0)
    {
      m_Skipped++;
      continue;
    }
    if (!a_Lost) continue;
    // Nothing of the record reached the file; absent optional fields count
    // as written, as for a complete record. Only the first lost bin of a
    // block gets its own line (after a full disk every later one is lost
    // too); the block's count follows when the block is complete.
    block.m_Failed = true;
    if (block.m_Lost++ > 0) continue;
    int sino = 0, view = 0, element = 0;
    Misc_DecomposeBinIndex(Misc_ListedBin(m_Run, position), converter, &sino, &view, &element);
    const int counted = m_Run.m_VeldarFormat ? VeldarHistogramAbsentFields(m_Run.m_Layout) : 0;
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data (", a_Slot.m_Expected[i],
                         " in output tarvion file (", counted, " written) for sinogram bin [", sino, ";", view, ";",
                         element, "] !"));
  }
}

void oHistogramRecordRing::CloseBlock(int a_Block)
{
  const BlockTally& block = m_Blocks[a_Block];
  if (block.m_Lost > 0)
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> ", block.m_Lost, " records of block ", a_Block, " were not written !"));
  if (block.m_Failed) m_Failed = true;
}
