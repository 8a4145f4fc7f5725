// The event buffers of the list-mode converter and their writing.
//
// Decoded events are stored in a structure of arrays (one entry per event,
// in stream order, tagged with their replicate, with the correction bin and
// the frame of the event) and written in batches: when the buffers are full
// and once at the end of the run. A batch first gets, on all threads
// (events dealt to them in turn, 16 consecutive events at a time; each
// thread writes only the slots of its own events), the correction terms of every event (the look-ups of the
// per-event terms, random reads over the correction sinograms that the
// threads overlap and prefetch) and, with a mu-map, the attenuation factor
// of every line of response. Then the calling thread writes every event to
// the file of its replicate, so each file receives its events in stream
// order and the bytes do not depend on the thread count.
//
// Record layouts:
//   Veldar list-mode data (.vdf)  VeldarListModeEventRecord, oVeldarListModeRecord.h
//   generic list-mode file (.tlm) ListModeEventRecord, oListModeEvent.h, padded
//                                 to GetMaxLORs() entries (92 bytes for span 11)
// The factor of a line: traced through the mu-map, or the bin's factor of
// an attenuation-factor sinogram, or 1 without attenuation.
#include "oListModeCreation.h"

#include "oListModeEvent.h"
#include "oListModeMergedSiddon.h"
#include "oMessages.h"
#include "oTableMmr.h"
#include "oThreadCheck.h"
#include "oVeldarListModeRecord.h"

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Bytes encoded per file before they are written: large writes without the
// stream's own buffer, bounded in all for many replicates.
const std::size_t kChunkBytes = 1 << 20;
const std::size_t kAllChunksBytes = 64u << 20;
// Records a chunk holds at least.
const std::size_t kMinRecordsPerChunk = 16;
// Progress of the attenuation pass: about this many lines per pass, redrawn
// in place after these backspaces.
const int32_t kProgressLines = 100;
const int kProgressBackspaces = 60;
const double kPercent = 100.0;
// Consecutive events dealt to one thread at a time, in turn: as many as one
// cache line of a float field holds, so that no two threads write into the
// same line of the buffers.
const int32_t kDealtEvents = 16;
// Events a thread looks ahead of when it asks the cache for the
// correction values: their look-ups are random accesses into sinograms of
// hundreds of megabytes.
const int32_t kPrefetchEvents = 16;

// Items of a prefix of a_Bytes bytes of consecutive records of one file.
int64_t CountWrittenItems(int64_t a_Bytes, bool a_VeldarFormat, int64_t a_RecordBytes, int64_t a_RecordItems)
{
  if (a_VeldarFormat) return a_Bytes / static_cast<int64_t>(kVeldarListModeFieldBytes);
  const int64_t whole = a_Bytes / a_RecordBytes;
  return whole * a_RecordItems + oListModeEvent::CountWholeItems(static_cast<std::size_t>(a_Bytes % a_RecordBytes));
}
}  // namespace

int oListModeCreation::SetBufferCapacity(int32_t a_Capacity)
{
  if (a_Capacity < 1)
  {
    LogError("SetBufferCapacity", Misc_Str("The buffer capacity must be at least 1 event (", a_Capacity, " given)"));
    return 1;
  }
  if (m_BufferCount != 0)
  {
    LogError("SetBufferCapacity", "The buffer capacity cannot change while events are buffered");
    return 1;
  }
  ReleaseEventBuffers();
  m_BufferCapacity = a_Capacity;
  AllocateEventBuffers();
  if (mp_BufferID1 != nullptr) AllocateLorBuffers();
  return 0;
}

VeldarCorrectionFlags oListModeCreation::GetListModeRecordFlags() const
{
  VeldarCorrectionFlags flags;
  flags.m_Attenuation = m_AttenuationLoaded;
  flags.m_Normalization = m_NormalizationLoaded;
  flags.m_Scatter = m_ScatterLoaded;
  flags.m_Random = m_RandomLoaded;
  return flags;
}

int oListModeCreation::StoreEvent(unsigned short a_Type, unsigned int a_TimeMs, unsigned short a_NbLORs,
                                  uint32_t a_Bin, std::FILE** ap_OutputFiles, bool a_VeldarFormat)
{
  if (m_BufferCount == m_BufferCapacity && EmptyBuffer(ap_OutputFiles, a_VeldarFormat))
  {
    LogError("AddNewEvent", "An error occured while emptying buffers for writing");
    return 1;
  }
  const int32_t i = m_BufferCount;
  mp_BufferReplicate[i] = m_CurrentReplicate;
  mp_BufferType[i] = static_cast<int16_t>(a_Type);
  mp_BufferTime[i] = a_TimeMs;
  mp_BufferNbLORs[i] = a_NbLORs;
  mp_BufferBin[i] = a_Bin;
  mp_BufferFrame[i] = m_CurrentFrame;
  m_BufferCount++;
  return 0;
}

int oListModeCreation::AddNewEvent(unsigned short a_Type, unsigned int a_TimeMs, float a_Scatter, float a_Random,
                                   float a_Normalization, float a_ACF, unsigned short a_NbLORs,
                                   std::FILE** ap_OutputFiles, bool a_VeldarFormat)
{
  if (StoreEvent(a_Type, a_TimeMs, a_NbLORs, kTermsGiven, ap_OutputFiles, a_VeldarFormat)) return 1;
  const int32_t i = m_BufferCount - 1;
  mp_BufferScatter[i] = a_Scatter;
  mp_BufferRandom[i] = a_Random;
  mp_BufferNormalization[i] = a_Normalization;
  mp_BufferACF[i] = a_ACF;
  return 0;
}

void oListModeCreation::ComputeEventTerms(int32_t a_Event)
{
  const uint32_t bin = mp_BufferBin[a_Event];
  if (bin == kTermsGiven) return;
  const uint32_t planeSize = static_cast<uint32_t>(m_PlaneSize);
  const int sinogram = static_cast<int>(bin / planeSize);
  const int view = static_cast<int>((bin % planeSize) / static_cast<uint32_t>(m_NbElements));
  const int element = static_cast<int>(bin % static_cast<uint32_t>(m_NbElements));
  const int32_t frame = mp_BufferFrame[a_Event];
  const float scatter = ScatterRateOfFrame(element, view, sinogram, frame);
  const float random = RandomRateOfFrame(element, view, sinogram, frame);
  const float normalization =
    m_NormalizationLoaded ? NormalizationFactorOfFrame(element, view, sinogram, frame) : 1.0f;
  // A bin whose factor is 0 (or not positive, or not a number) carries no
  // scatter term, as in the histogram records.
  mp_BufferScatter[a_Event] = normalization > 0.0f ? scatter / normalization : 0.0f;
  mp_BufferRandom[a_Event] = random;
  mp_BufferNormalization[a_Event] = normalization;
  mp_BufferACF[a_Event] = ComputeACFFromSino(element, view, sinogram);
}

void oListModeCreation::PrefetchEventTerms(int32_t a_Event) const
{
  const uint32_t bin = mp_BufferBin[a_Event];
  if (bin == kTermsGiven) return;
  // Each sinogram array is one block (oMmrFloatSinogram.h): the value of a
  // bin lies at its bin index from the block's start, which spares the
  // loads of the row pointers.
  const int32_t frame = mp_BufferFrame[a_Event];
  if (m_NormalizationLoaded) __builtin_prefetch(mp_Normalization[GetNormalizationFrame(frame)][0][0] + bin);
  if (m_RandomLoaded) __builtin_prefetch(mp_Random[GetCorrectionFrame(frame)][0][0] + bin);
  if (m_ScatterLoaded)
  {
    const uint32_t planeSize = static_cast<uint32_t>(m_PlaneSize);
    const int plane = mp_Table->GetPlaneBySinoIndex(static_cast<int>(bin / planeSize));
    __builtin_prefetch(mp_Scatter[GetCorrectionFrame(frame)][0][0] + static_cast<int64_t>(plane) * planeSize +
                       bin % planeSize);
  }
}

void oListModeCreation::AddLorToEvent(unsigned int a_CrystalID1, unsigned int a_CrystalID2, unsigned short a_Slot)
{
  const int64_t slot = GetLorSlot(m_BufferCount - 1, a_Slot);
  mp_BufferID1[slot] = a_CrystalID1;
  mp_BufferID2[slot] = a_CrystalID2;
}

void oListModeCreation::ComputeEventACFs(int32_t a_Event, MergedListScratch& a_Scratch)
{
  for (uint16_t l = 0; l < mp_BufferNbLORs[a_Event]; ++l)
  {
    const int64_t slot = GetLorSlot(a_Event, l);
    mp_BufferLorACF[slot] =
      ComputeACF(static_cast<int>(mp_BufferID1[slot]), static_cast<int>(mp_BufferID2[slot]), a_Scratch);
  }
}

int oListModeCreation::EmptyBuffer(std::FILE** ap_OutputFiles, bool a_VeldarFormat)
{
  if (m_Verbose >= 1) Misc_LogOut(Misc_Str("oListModeCreation::EmptyBuffer() -> Write buffers (", m_BufferCount, " events)"));
  // The files hold an unknown part of the failed batch: appending to them
  // would only add to the damage.
  if (m_FlushFailed)
  {
    LogError("EmptyBuffer", "An earlier writing of the buffers failed, nothing more is written");
    return 1;
  }
  // The run has checked that its threads can start before creating any
  // file; a direct call is refused a count its region cannot take.
  if (Misc_CheckThreadRange(m_NbThreads, "oListModeCreation::EmptyBuffer()")) return 1;
  const int nbThreads = m_NbThreads;

  // One pass over the batch on all threads: the correction terms of every
  // decoded event and, with a mu-map, the factor of each of its lines.
  const bool traced = UsesMuMapFactors();
  if (traced && m_Verbose >= 1) Misc_LogOut("  --> Compute all ACFs ...");
  const int32_t count = m_BufferCount;
  const bool progress = traced && m_Verbose >= 1;
  std::vector<MergedListScratch> scratch(traced ? static_cast<std::size_t>(nbThreads) : 0);
#pragma omp parallel num_threads(nbThreads)
  {
    const int thread = omp_get_thread_num();
    const int threads = omp_get_num_threads();
    const int32_t step = std::max<int32_t>(1, count / (threads * kProgressLines));
    const int32_t ahead = threads * kPrefetchEvents;
    int32_t counter = 0;
    for (int32_t i = thread * kDealtEvents; i < count; i = i % kDealtEvents == kDealtEvents - 1
                                                             ? i + 1 + (threads - 1) * kDealtEvents
                                                             : i + 1)
    {
      if (thread == 0 && progress)
      {
        if (counter % step == 0)
        {
          Misc_ConsoleOnly(Misc_Str(std::string(kProgressBackspaces, '\b'), "      ",
                                    kPercent * static_cast<float>(i) / static_cast<float>(count), " %",
                                    std::string(10, ' ')));
          counter = 1;
        }
        else counter++;
      }
      if (i + ahead < count) PrefetchEventTerms(i + ahead);
      ComputeEventTerms(i);
      if (traced) ComputeEventACFs(i, scratch[static_cast<std::size_t>(thread)]);
    }
  }
  if (progress)
    Misc_ConsoleOnly(Misc_Str(std::string(kProgressBackspaces, '\b'), "      100 %", std::string(10, ' '), "\n"));

  if (m_Verbose >= 1) Misc_LogOut("  --> Write events ...");
  if (WriteBufferedEvents(ap_OutputFiles, a_VeldarFormat))
  {
    m_FlushFailed = true;
    return 1;
  }
  m_BufferCount = 0;
  return 0;
}

int oListModeCreation::WriteBufferedEvents(std::FILE** ap_OutputFiles, bool a_VeldarFormat)
{
  const VeldarCorrectionFlags flags = GetListModeRecordFlags();
  const bool traced = UsesMuMapFactors();
  // Every event of this converter has one LOR; the generic records are
  // padded to m_MaxLORs entries.
  const uint16_t nbLORs = 1;
  oListModeEvent event(m_MaxLORs);
  // The LORs of the event being encoded.
  std::vector<uint32_t> ids1(m_MaxLORs), ids2(m_MaxLORs);
  std::vector<float> acfs(m_MaxLORs);
  const int64_t recordBytes = a_VeldarFormat ? static_cast<int64_t>(VeldarListModeRecordBytes(nbLORs, flags))
                                             : static_cast<int64_t>(oListModeEvent::kScalarBytes +
                                                                    oListModeEvent::kEntryBytes * m_MaxLORs);
  const int64_t recordItems = a_VeldarFormat ? VeldarListModeRecordItems(nbLORs, flags)
                                             : oListModeEvent::kScalarItems + oListModeEvent::kEntryItems * m_MaxLORs;

  const std::size_t nbFiles = std::max<std::size_t>(1, m_NbReplicates);
  const std::size_t chunkBytes =
    std::max(kMinRecordsPerChunk * static_cast<std::size_t>(recordBytes), std::min(kChunkBytes, kAllChunksBytes / nbFiles));
  std::vector<std::vector<unsigned char>> chunks(nbFiles);
  std::vector<std::size_t> used(nbFiles, 0);
  std::vector<int64_t> written(nbFiles, 0);
  bool failed = false;
  // The file whose write fell short and the system's reason.
  std::size_t failedFile = 0;
  int error = 0;

  // Writes the chunk of replicate r; false after a short write.
  auto writeChunk = [&](std::size_t a_File) {
    const std::size_t bytes = std::fwrite(chunks[a_File].data(), 1, used[a_File], ap_OutputFiles[a_File]);
    written[a_File] += static_cast<int64_t>(bytes);
    const bool whole = bytes == used[a_File];
    if (!whole)
    {
      error = errno;
      failedFile = a_File;
    }
    used[a_File] = 0;
    return whole;
  };

  for (int32_t i = 0; i < m_BufferCount && !failed; ++i)
  {
    const std::size_t file = mp_BufferReplicate[i];
    std::vector<unsigned char>& chunk = chunks[file];
    if (chunk.empty()) chunk.resize(chunkBytes);
    if (used[file] + static_cast<std::size_t>(recordBytes) > chunkBytes && !writeChunk(file))
    {
      failed = true;
      break;
    }
    const uint16_t n = mp_BufferNbLORs[i];
    for (uint16_t l = 0; l < n; ++l)
    {
      const int64_t slot = GetLorSlot(i, l);
      ids1[l] = mp_BufferID1[slot];
      ids2[l] = mp_BufferID2[slot];
      acfs[l] = traced ? mp_BufferLorACF[slot] : mp_BufferACF[i];
    }
    unsigned char* out = chunk.data() + used[file];
    if (a_VeldarFormat)
    {
      VeldarListModeEventRecord record;
      record.m_TimeMs = mp_BufferTime[i];
      if (traced)
      {
        // Mean of the lines' factors, summed in single precision.
        float sum = 0.0f;
        for (uint16_t l = 0; l < n; ++l) sum += acfs[l];
        record.m_ACF = sum / static_cast<float>(n);
      }
      else record.m_ACF = mp_BufferACF[i];
      record.m_ScatterRate = mp_BufferScatter[i];
      record.m_RandomRate = mp_BufferRandom[i];
      record.m_NormalizationFactor = mp_BufferNormalization[i];
      record.m_NbLORs = n;
      record.mp_CrystalID1 = ids1.data();
      record.mp_CrystalID2 = ids2.data();
      used[file] += EncodeVeldarListModeRecord(record, flags, out);
    }
    else
    {
      event.m_TypeOrCounts = mp_BufferType[i];
      event.m_TimeMs = mp_BufferTime[i];
      event.m_ScatterRate = mp_BufferScatter[i];
      event.m_RandomRate = mp_BufferRandom[i];
      event.m_NormalizationFactor = mp_BufferNormalization[i];
      event.m_NbLORs = n;
      for (uint16_t l = 0; l < n; ++l) event.AddLOR(l, ids1[l], ids2[l], acfs[l]);
      used[file] += event.EncodeRecord(true, m_MaxLORs, out);
    }
  }
  for (std::size_t file = 0; file < nbFiles && !failed; ++file)
    if (used[file] > 0 && !writeChunk(file)) failed = true;
  if (!failed) return 0;

  int64_t items = 0;
  for (std::size_t file = 0; file < nbFiles; ++file)
    items += CountWrittenItems(written[file], a_VeldarFormat, recordBytes, recordItems);
  const int64_t expected = static_cast<int64_t>(m_BufferCount) * recordItems;
  const std::string name = failedFile < m_OutputPaths.size() ? "'" + m_OutputPaths[failedFile] + "'"
                                                             : Misc_Str("of replicate ", failedFile + 1);
  LogError("EmptyBuffer", Misc_Str("Failed to write all data into output file ", name, " (", std::strerror(error),
                                   "): ", items, " of ", expected, " items written"));
  return 1;
}
