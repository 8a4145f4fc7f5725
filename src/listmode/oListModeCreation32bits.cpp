// The word path of the list-mode converter: one vendor word at a time is
// read, classified (oListModeWord.h), and handled.
//
// Before the acquisition start (the first time marker of time 0) only time
// markers have an effect: they set the clock and rotate the replicates;
// nothing is converted, copied or counted. After it, every word is counted
// by kind; an event word is thinned (one draw of the process-wide generator
// per event word when the dose fraction is below 1) and, when kept,
// converted and buffered and copied unchanged to the raw copy of the current
// replicate; every other word is copied there too; and a time marker below
// the one before it is an error that stops the word loop.
//
// An event's span-1 bin gives its ring pair (first pair of the span-1
// sinogram), the span-11 sinogram of that pair (the bin of its correction
// terms) and two transaxial positions; its one LOR joins the two crystals.
#include "oListModeCreation.h"

#include "oLittleEndian.h"
#include "oListModeWord.h"
#include "oMessages.h"
#include "oScanner.h"
#include "oTableMmr.h"
#include "oWordBlockFile.h"

#include <bitset>
#include <cstdlib>

namespace
{
// Word sizes, bits, and the 32-bit entries a raw copy writes for each.
const int kWordBits32 = 32;
const int kWordBits64 = 64;
const int kCopiedEntries32 = 1;
const int kCopiedEntries64 = 2;
// Bytes of one 32-bit word.
const std::size_t kWordBytes = 4;
// 2^-31: turns a draw of rand() (0 .. 2^31 - 1) into [0, 1).
const double kDrawScale = 4.656612873077393e-10;
// Time markers whose time is a multiple of this print the progress line, ms.
const uint32_t kProgressPeriodMs = 10000;
const uint32_t kMsPerSecond = 1000;
const double kMsPerSecondReal = 1000.0;
// Time past the stop of the last frame that is still accepted, s.
const double kLastFrameTolerance = 0.1;

std::string WordText(uint32_t a_Word)
{
  return Misc_Str(static_cast<int32_t>(a_Word), "' bitset : ", std::bitset<32>(a_Word).to_string());
}
}  // namespace

int oListModeCreation::ReadWord(oWordBlockFile& a_File)
{
  if (mp_Scanner->m_ListModeWordBits != kWordBits32) return kWordUnsupported;
  return ReadWord32bits(a_File);
}

int oListModeCreation::ReadWord32bits(oWordBlockFile& a_File)
{
  // A word that the file holds only in part is the end of the data.
  if (!a_File.Next(mp_Word[0])) return kWordEndOfData;
  m_NbWordsRead++;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oListModeCreation::ReadWord32bits() -> Read the word '", WordText(mp_Word[0])));
  return Misc_ClassifyListModeWord(mp_Word[0]);
}

int oListModeCreation::WriteWordAsIs(std::FILE* ap_File)
{
  if (ap_File == nullptr) return 0;
  int entries = 0;
  if (mp_Scanner->m_ListModeWordBits == kWordBits32) entries = kCopiedEntries32;
  else if (mp_Scanner->m_ListModeWordBits == kWordBits64) entries = kCopiedEntries64;
  unsigned char bytes[kWordBytes * kCopiedEntries64];
  unsigned char* out = bytes;
  for (int i = 0; i < entries; ++i) out = Misc_PutUint32LE(out, mp_Word[i]);
  const std::size_t size = static_cast<std::size_t>(out - bytes);
  if (size == 0) return 0;
  return fwrite_unlocked(bytes, 1, size, ap_File) == size ? 0 : 1;
}

bool oListModeCreation::CopyCurrentWord(std::FILE** ap_CopyFiles)
{
  if (WriteWordAsIs(ap_CopyFiles[m_CurrentReplicate]) == 0) return true;
  LogError("ProcessWord", "An error occured when copying a word in the siemens output file");
  m_WordLoopFailed = true;
  return false;
}

int oListModeCreation::ProcessWord(oWordBlockFile& a_Input, std::FILE** ap_OutputFiles, std::FILE** ap_CopyFiles,
                                   bool a_VeldarFormat)
{
  if (m_Verbose >= 6) Misc_LogOut("oListModeCreation::ProcessWord() -> Begin");
  const int kind = ReadWord(a_Input);
  if (kind == kWordEndOfData) return 0;
  if (kind == kWordUnsupported)
  {
    LogError("ProcessWord", "An error occured (see above)");
    m_WordLoopFailed = true;
    return 0;
  }

  if (kind == kWordEvent)
  {
    if (!m_AcquisitionStarted) return 1;
    // Exactly one draw per event word while thinning.
    const bool kept = m_DoseFraction >= 1.0 || m_DoseFraction > static_cast<double>(std::rand()) * kDrawScale;
    if (kept)
    {
      if (m_ConvertEvents && ProcessEvent(ap_OutputFiles, a_VeldarFormat))
      {
        LogError("ProcessWord", "An error occured when processing an event");
        m_WordLoopFailed = true;
        return 0;
      }
      if (!CopyCurrentWord(ap_CopyFiles)) return 0;
    }
    m_WordCounters[kWordEvent]++;
    return 1;
  }

  if (kind == kWordTimeMarker && UpdateTime())
  {
    LogError("ProcessWord", "An error occured when updating time");
    m_WordLoopFailed = true;
    return 0;
  }
  if (!m_AcquisitionStarted) return 1;
  if (!CopyCurrentWord(ap_CopyFiles)) return 0;
  m_WordCounters[kind]++;
  return 1;
}

int oListModeCreation::UpdateTime32bits()
{
  const uint32_t time = mp_Word[0] & kListModeTimeMask;
  if (m_Verbose >= 5)
  {
    Misc_LogOut(Misc_Str("oListModeCreation::UpdateTime32bits() -> Update time '", WordText(mp_Word[0])));
    Misc_LogOut(Misc_Str("  --> Old time: ", m_CurrentTime, " | New time: ", time));
  }
  if (!m_AcquisitionStarted && time == 0)
  {
    if (m_Verbose >= 1) Misc_LogOut("oListModeCreation::UpdateTime() -> Acquisition starts now");
    m_AcquisitionStarted = true;
  }
  m_CurrentTime = time;
  return 0;
}

int oListModeCreation::UpdateTime()
{
  if (mp_Scanner->m_ListModeWordBits != kWordBits32) return 1;
  const bool started = m_AcquisitionStarted;
  const uint32_t previousTime = m_CurrentTime;
  UpdateTime32bits();
  // After the start the clock only goes forward: the frame only ever
  // advances, so a marker back in time would give the events after it the
  // terms of a later frame. Markers before the start only set the clock.
  if (started && m_CurrentTime < previousTime)
  {
    LogError("UpdateTime", Misc_Str("The time of the list-mode stream goes back from ", previousTime, " ms to ",
                                    m_CurrentTime, " ms"));
    return 1;
  }

  // The frames of the frame table, whichever input set it (the scatter
  // frames, else the normalisation frames): a marker moves the frame on
  // over every frame whose stop it has passed, so that a jump over several
  // frames lands in the frame of its time. Events before the first frame
  // or in a gap between frames get the terms of the next frame.
  //
  // The marker's time is exact in ms, but the stop it is compared with is
  // held in single precision: the start and the duration of the header
  // each rounded, and their sum rounded again, so that a decimal stop lies
  // a little below or above its decimal (599.8 s is held as 599.79999 s,
  // 1.1 s as 1.1000000238 s). The comparison allows for that rounding
  // (GetClockStop): a marker at a frame's stop stays in that frame whatever
  // the decimals, and one 0.1 s past the stop of the last frame is taken.
  if (m_AcquisitionStarted && m_NbTimingFrames > 0)
  {
    const double seconds = static_cast<double>(m_CurrentTime) / kMsPerSecondReal;
    while (m_CurrentFrame < m_NbTimingFrames - 1 && seconds > GetClockStop(m_CurrentFrame)) m_CurrentFrame++;
    const float stop = GetFrameStop(m_CurrentFrame);
    if (m_CurrentFrame == m_NbTimingFrames - 1 && seconds > GetClockStop(m_CurrentFrame) + kLastFrameTolerance)
    {
      LogError("UpdateTime", Misc_Str("The current time in list-mode (", seconds,
                                      " s) is more than 0.1 second above the time stop of the last frame (", stop,
                                      " s)"));
      return 1;
    }
  }

  // Slices exist once a run has set them (ProcessListMode refuses 0). A
  // marker that repeats the time of the marker before it after the start
  // begins no new slice: it rotates no further. The start marker itself,
  // and every marker before it, rotate at every multiple of the slice.
  const bool repeated = started && m_CurrentTime == previousTime;
  if (m_ReplicateSlice != 0 && !repeated && m_CurrentTime % m_ReplicateSlice == 0)
  {
    m_CurrentReplicate++;
    if (m_CurrentReplicate >= m_NbReplicates) m_CurrentReplicate = 0;
  }

  if (m_Verbose >= 1 && m_CurrentTime % kProgressPeriodMs == 0)
  {
    int64_t prompts = 0;
    int64_t delays = 0;
    for (uint16_t r = 0; mp_KeptPrompts != nullptr && r < m_NbReplicates; ++r)
    {
      prompts += mp_KeptPrompts[r];
      delays += mp_KeptDelays[r];
    }
    const std::string head = Misc_Str("oListModeCreation::UpdateTime() -> Time is ", m_CurrentTime / kMsPerSecond,
                                      " seconds | ", m_WordCounters[kWordEvent], " events have been processed");
    if (m_ConvertEvents)
      Misc_LogOut(Misc_Str(head, " | ", prompts + delays, " events have been kept (", prompts, " prompts and ", delays,
                           " delayed)"));
    else Misc_LogOut(head);
  }
  return 0;
}

void oListModeCreation::BuildPlaneTable()
{
  m_PlaneBins.assign(static_cast<std::size_t>(m_PlaneSize), PlaneBin{-1, -1});
  for (int view = 0; view < m_NbViews; ++view)
  {
    for (int element = 0; element < m_NbElements; ++element)
    {
      int position1 = 0;
      int position2 = 0;
      mp_Table->ElemView2CrystalIDs(element, view, &position1, &position2);
      if (mp_Scanner->IsGapPosition(position1) || mp_Scanner->IsGapPosition(position2)) continue;
      m_PlaneBins[static_cast<std::size_t>(view) * m_NbElements + element] =
        PlaneBin{static_cast<int16_t>(mp_Scanner->GetGapFreePosition(position1)),
                 static_cast<int16_t>(mp_Scanner->GetGapFreePosition(position2))};
    }
  }
}

int oListModeCreation::ProcessEvent(std::FILE** ap_OutputFiles, bool a_VeldarFormat)
{
  if (m_Verbose >= 4) Misc_LogOut("oListModeCreation::ProcessEvent() -> Process an event");
  if (mp_Scanner->m_ListModeWordBits != kWordBits32) return 0;
  return ProcessEvent32bits(ap_OutputFiles, a_VeldarFormat);
}

int oListModeCreation::ProcessEvent32bits(std::FILE** ap_OutputFiles, bool a_VeldarFormat)
{
  const char* const method = "ProcessEvent32bits";
  const uint32_t word = mp_Word[0];
  const bool prompt = (word & kListModePromptBit) != 0;
  if (!prompt && !m_KeepDelays) return 0;
  // The sinogram dimensions, the counters and the LOR slots come from the
  // normalisation, the run and the conversion table.
  if (m_PlaneSize <= 0 || m_PlaneBins.size() != static_cast<std::size_t>(m_PlaneSize) || mp_KeptPrompts == nullptr ||
      mp_BufferID1 == nullptr)
  {
    LogError(method, "Events can only be converted in a conversion run with a normalization loaded");
    return 1;
  }

  // The address names a span-1 bin of the correction sinograms' views and
  // radial elements; its sinogram must exist, and so must the span-11
  // sinogram of its rings among the correction sinograms.
  const uint32_t address = word & kListModeAddressMask;
  const uint32_t planeSize = static_cast<uint32_t>(m_PlaneSize);
  const uint32_t span1Sinogram = address / planeSize;
  const uint32_t planeBin = address - span1Sinogram * planeSize;  // view x elements + element
  if (span1Sinogram >= m_Span1Table.size())
  {
    LogError(method, Misc_Str("Got an event whose bin address (", address, ") lies beyond the span-1 sinograms"));
    return 1;
  }
  const Span1Sinogram& rings = m_Span1Table[span1Sinogram];
  const unsigned int sinogram = rings.m_Sinogram;
  if (sinogram >= static_cast<unsigned int>(m_NbSinograms))
  {
    LogError(method, Misc_Str("Got an event in sinogram ", sinogram, " (bin address ", address,
                              "), beyond the sinograms of the correction inputs (", m_NbSinograms, ")"));
    return 1;
  }
  const PlaneBin& crystals = m_PlaneBins[planeBin];
  if (crystals.m_Index1 < 0)
  {
    LogError(method, "Got a LOR in a gap");
    return 1;
  }

  // The correction terms of the bin are looked up for the whole batch at
  // once when the buffers are written (ComputeEventTerms), with the frame
  // of this event.
  const uint32_t bin = sinogram * planeSize + planeBin;
  const unsigned short type = prompt ? 1 : 0;
  if (StoreEvent(type, m_CurrentTime, 1, bin, ap_OutputFiles, a_VeldarFormat))
  {
    LogError(method, "An error occured while adding a new event in the buffer writing list");
    return 1;
  }
  // Counted only once buffered: an event whose buffering failed is not kept.
  if (prompt) mp_KeptPrompts[m_CurrentReplicate]++;
  else mp_KeptDelays[m_CurrentReplicate]++;

  const int id1 = mp_Scanner->GetCrystalID(rings.m_Ring1, crystals.m_Index1);
  const int id2 = mp_Scanner->GetCrystalID(rings.m_Ring2, crystals.m_Index2);
  AddLorToEvent(static_cast<unsigned int>(id1), static_cast<unsigned int>(id2), 0);
  return 0;
}
