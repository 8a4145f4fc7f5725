// Vendor list-mode input of the sinogram converter: the prompt events of a
// Biograph mMR 32-bit list-mode stream histogrammed into span-11 prompts,
// which then stand in for a prompts sinogram.
//
// List-mode header (Interfile keys, every matching line taken, so the last
// one wins): "name of data file" (the stream), "ose type" or "sotope name"
// (the isotope), "image duration" (s) and "relative time of tracer
// injection" (the start, s), each counted and needed exactly once;
// "replicates" (the replicate count, not counted). The stream is looked up
// in the header's directory when the header path contains "/" and does not
// begin with "/".
//
// Stream: little-endian 32-bit words from byte 0, no file header
// (oWordBlockFile.h). A word with bit 31 set is a tag and is passed over.
// Any other word is an event: bit 30 set for a prompt, clear for a delayed
// coincidence; bits 0 to 27 hold the bin address, the linear index
// (sinogram x views + view) x radial elements + radial element of a bin of
// the histogram (kNbListModeSinograms x 252 views x 344 radial elements).
// Delayed events are only counted. A prompt whose address lies beyond the
// histogram is dropped (neither added nor counted), and the number dropped
// is told at the end.
#include "oSinoModeCreation.h"

#include "oDataFile.h"
#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oMmrFloatSinogram.h"
#include "oScanner.h"
#include "oWordBlockFile.h"

#include <algorithm>
#include <cstring>

namespace
{
// The histogram of a list-mode input: span 11, maximum ring difference 38,
// the first 559 sinograms of the span-11 format.
const int32_t kNbListModeSinograms = 559;
const int32_t kListModeMaxRingDiff = 38;

// Word bits: tag marker, prompt marker, bin address.
const uint32_t kTagBit = 0x80000000u;
const uint32_t kPromptBit = 0x40000000u;
const uint32_t kAddressMask = 0x0FFFFFFFu;

// The counted keys of a list-mode header; it must hold each exactly once.
enum ListModeKey
{
  kKeyDataName,
  kKeyIsotope,
  kKeyDuration,
  kKeyStartTime,
  kNbListModeKeys
};

const char* const kErrorPrefix = "***** oSinoModeCreation::InitListMode() -> ";
// The header's own error lines name the list-mode converter's run.
const char* const kHeaderErrorPrefix = "***** oListModeCreation::ProcessListMode() -> ";
}  // namespace

int oSinoModeCreation::ReadWord32bits(oWordBlockFile& a_File, int32_t& a_Word)
{
  if (m_Verbose >= 6) Misc_LogOut("oListModeCreation::ReadWord32bits() -> Read a word");
  uint32_t bits = 0;
  if (!a_File.Next(bits)) return -1;
  std::memcpy(&a_Word, &bits, sizeof(a_Word));
  return (bits & kTagBit) != 0 ? 1 : 0;
}

int oSinoModeCreation::InitListMode(const std::string& a_Header)
{
  if (m_Verbose >= 1)
    Misc_LogOut(
      Misc_Str("oSinoModeCreation::InitListMode() -> Initialize prompt sinogram from list-mode file '", a_Header, "'"));
  if (mp_Scanner->m_ModelCode != oScanner::kMmrModelCode)
  {
    Misc_LogErr(Misc_Str(kErrorPrefix, "Giving a list-mode as input is only valid for Biograph !"));
    return 1;
  }
  m_NbElements = mp_Scanner->m_NbElements;
  m_NbViews = mp_Scanner->m_NbViews;
  m_Span = oScanner::kMmrSpan;
  m_NbSinograms = kNbListModeSinograms;
  m_MaxRingDiff = kListModeMaxRingDiff;
  m_NbElementsViews = m_NbElements * m_NbViews;

  oInterfileHeader header(a_Header, "oSinoModeCreation::InitListMode()");
  if (!header.IsReady())
  {
    Misc_LogErr(Misc_Str(kHeaderErrorPrefix, header.GetOpenError("header file"), " !"));
    return 1;
  }
  if (m_Verbose >= 1) Misc_LogOut("  --> Read input list-mode header file");
  std::string dataName;
  oCountedKeys keys(kNbListModeKeys);
  // A number that does not fit its field ends the reading at its line.
  oRefusedValueLine refusedValue;
  auto takeInteger = [&](const std::string& a_Line, auto& a_Field, int64_t a_Min) {
    return refusedValue.TakeInteger(a_Line, Misc_GetInterfileValue(a_Line), a_Field, a_Min);
  };
  std::string line;
  while (!refusedValue.IsFound() && header.NextLine(line))
  {
    if (Misc_TakeDataName(line, dataName)) keys.Take(kKeyDataName);
    if (Misc_TakeIsotope(line, m_Isotope)) keys.Take(kKeyIsotope);
    // Times are unsigned seconds; a replicate count is at least 1.
    if (Misc_HasSecondsKey(line, "image duration") && takeInteger(line, m_Duration, 0)) keys.Take(kKeyDuration);
    if (Misc_HasKey(line, "relative time of tracer injection") && takeInteger(line, m_StartTime, 0))
      keys.Take(kKeyStartTime);
    if (Misc_HasKey(line, "replicates")) takeInteger(line, m_NbReplicates, 1);
  }
  header.Close();
  if (header.HasFailed()) return 1;
  if (refusedValue.Check("oSinoModeCreation::InitListMode()", a_Header)) return 1;
  // A repeated key does not stand in for a missing one.
  if (keys.GetCount() != kNbListModeKeys || !keys.AllTaken())
  {
    Misc_LogErr(Misc_Str(kHeaderErrorPrefix, "Failed to get all data in header file '", a_Header, "' !"));
    return 1;
  }

  const std::string dataPath = Misc_ResolveDataPathRuleA(a_Header, dataName);
  oWordBlockFile stream;
  const int opened = stream.Open(dataPath);
  if (opened != oDataFile::kOpened)
  {
    const char* const problem = opened == oDataFile::kNotRegular ? "is not a regular file" : "is missing or corrupted";
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram '", dataPath, "' ", problem,
                         " !"));
    return 1;
  }
  const int64_t nbBins = static_cast<int64_t>(m_NbSinograms) * m_NbElementsViews;
  Misc_DeleteSinogram(mp_FloatPrompts);
  mp_FloatPrompts = Misc_AllocateSinogram<float>(m_NbSinograms, m_NbViews, m_NbElements);
  if (mp_FloatPrompts == nullptr)
  {
    Misc_LogErr(Misc_Str(kErrorPrefix, "Failed to allocate the prompt sinogram (", nbBins, " values) !"));
    return 1;
  }
  // The histogram is one block in bin-address order (oMmrFloatSinogram.h).
  float* const counts = mp_FloatPrompts[0][0];
  std::fill(counts, counts + nbBins, 0.0f);

  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Reading data file '", dataPath, "' ..."));
  int64_t nbDropped = 0;
  int32_t word = 0;
  int kind = 0;
  while ((kind = ReadWord32bits(stream, word)) != -1)
  {
    if (kind == 1) continue;
    const uint32_t bits = static_cast<uint32_t>(word);
    if ((bits & kPromptBit) == 0)
    {
      m_TotalDelays++;
      continue;
    }
    const int64_t address = static_cast<int64_t>(bits & kAddressMask);
    if (address >= nbBins)
    {
      nbDropped++;
      continue;
    }
    counts[address] += 1.0f;
    m_TotalPrompts++;
  }
  const bool cutShort = stream.ReportShortfall("oSinoModeCreation::InitListMode()", dataPath);
  stream.Close();
  if (cutShort) return 1;
  if (nbDropped > 0)
    Misc_LogErr(Misc_Str("!!!!! oSinoModeCreation::InitListMode() -> ", nbDropped,
                         " prompt events with a bin address beyond the ", nbBins,
                         " bins of the sinogram were dropped !"));

  m_TotalNetTrues = m_TotalPrompts - m_TotalDelays;
  if (ShiftAcquisitionTimes("InitListMode")) return 1;
  PrintMainInputSummary(false);
  m_FloatPromptsLoaded = true;
  return 0;
}
