// Net-trues input: a text header in the vendor's Interfile keys, the e7
// tools' key-value vocabulary or a mixture of both, naming raw int16 counts
// per sinogram bin, read as they stand. The conversion takes each bin's count
// as its prompt count; the net-trues total is the sum of the data.
#include "oSinoModeCreation.h"

#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oTableMmr.h"

namespace
{
// Counted key matches a net-trues header must hold at least; they are
// occurrences, not distinct keys.
const int kNetTrueHeaderMinKeys = 12;
// The counted keys of a net-trues header beyond the geometry keys, as
// oCountedKeys indices.
enum NetTrueKey
{
  kKeyIsotope = oSinoModeCreation::kNbGeometryKeys,
  kKeyTotalPrompts,
  kKeyTotalDelays,
  kKeyTotalNetTrues,
  kKeyDuration,
  kKeyStartTime,
  kKeyDeadTimeFactor,
  kNbNetTrueKeys
};
}  // namespace

int oSinoModeCreation::InitNetTrue(const std::string& a_Header)
{
  if (m_Verbose >= 1)
    Misc_LogOut(
      Misc_Str("oSinoModeCreation::InitNetTrue() -> Initialize net true sinogram from file '", a_Header, "'"));
  // The dimensions are checked against the table, which also converts the bins.
  if (mp_Table == nullptr)
  {
    Misc_LogErr("***** oSinoModeCreation::InitNetTrue() -> Cannot initialize net trues before the conversion table !");
    return 1;
  }

  oInterfileHeader header(a_Header, "oSinoModeCreation::InitNetTrue()");
  if (CheckInputHeader("InitNetTrue", "net true sinogram", a_Header, header)) return 1;

  std::string dataName;
  // The count rule counts occurrences (see kNetTrueHeaderMinKeys).
  oCountedKeys keys(kNbNetTrueKeys);
  // The first line whose number does not fit its field ends the reading.
  oRefusedValueLine refusedValue;
  std::string line;
  // A counted row whose number fits its field; the unsigned times must be
  // at least 0 s, and seconds written as reals are truncated toward zero.
  auto take = [&](const std::string& a_Value, auto& a_Field, int a_Key) {
    if (refusedValue.TakeInteger(line, a_Value, a_Field)) keys.Take(a_Key);
  };
  while (!refusedValue.IsFound() && header.NextLine(line))
  {
    if (!line.empty() && line[0] == '#') continue;
    // Every row is tested independently and every match is taken, so the
    // last value read wins; the e7 rows of the totals keep their blanks.
    TakeSinogramGeometryKeys(line, dataName, keys, refusedValue);
    if (Misc_HasKey(line, "frame "))
      refusedValue.TakeInteger(line, Misc_GetAlternativeValue(line, "frame ", kFrameOffset), m_Frame);
    if (Misc_TakeIsotope(line, m_Isotope)) keys.Take(kKeyIsotope);
    if (Misc_HasKey(line, "otal"))
    {
      const std::string total = Misc_GetInterfileValue(line);
      if (Misc_HasKey(line, "rompts")) take(total, m_TotalPrompts, kKeyTotalPrompts);
      if (Misc_HasKey(line, "andoms")) take(total, m_TotalDelays, kKeyTotalDelays);
      if (Misc_HasKey(line, "rues")) take(total, m_TotalNetTrues, kKeyTotalNetTrues);
    }
    if (Misc_HasKey(line, "prompts "))
      take(Misc_GetAlternativeValueRaw(line, "prompts ", kPromptsOffset), m_TotalPrompts, kKeyTotalPrompts);
    if (Misc_HasKey(line, "delays "))
      take(Misc_GetAlternativeValueRaw(line, "delays ", kDelaysOffset), m_TotalDelays, kKeyTotalDelays);
    if (Misc_HasKey(line, "trues "))
      take(Misc_GetAlternativeValueRaw(line, "trues ", kTruesOffset), m_TotalNetTrues, kKeyTotalNetTrues);
    if (Misc_HasSecondsKey(line, "image duration")) take(Misc_GetInterfileValue(line), m_Duration, kKeyDuration);
    if (Misc_HasKey(line, "frame_duration "))
      take(Misc_GetAlternativeValue(line, "frame_duration ", kFrameDurationOffset), m_Duration, kKeyDuration);
    if (Misc_HasSecondsKey(line, "image start time") || Misc_HasSecondsKey(line, "image relative start time"))
      take(Misc_GetInterfileValue(line), m_StartTime, kKeyStartTime);
    if (Misc_HasKey(line, "frame_start "))
      take(Misc_GetAlternativeValue(line, "frame_start ", kFrameStartOffset), m_StartTime, kKeyStartTime);
    if (Misc_HasKey(line, "deadtime_correction ") &&
        refusedValue.TakeReal(line, Misc_GetAlternativeValue(line, "deadtime_correction ", kDeadtimeCorrectionOffset),
                              m_DeadTimeFactor))
      keys.Take(kKeyDeadTimeFactor);
  }
  header.Close();
  if (header.HasFailed()) return 1;

  if (refusedValue.Check("oSinoModeCreation::InitNetTrue()", a_Header)) return 1;
  if (keys.GetCount() < kNetTrueHeaderMinKeys)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitNetTrue() -> Failed to get all data (", kNetTrueHeaderMinKeys,
                         ") in header file '", a_Header, "' (actually found: ", keys.GetCount(), ") !"));
    return 1;
  }
  // The count does not tell which keys matched: the number of sinograms, for
  // one, comes only from a "matrix size [3]" line.
  if (CheckTableFormatDimensions("InitNetTrue", a_Header)) return 1;
  // Nor that the maximum ring difference was given: a repeated line can make
  // up the count without it, and the output header would carry its unset -1.
  if (m_MaxRingDiff < 0)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitNetTrue() -> No maximum ring difference in header file '",
                         a_Header, "' !"));
    return 1;
  }

  m_NbElementsViews = m_NbElements * m_NbViews;
  const int64_t nbValues = static_cast<int64_t>(m_NbSinograms) * m_NbElementsViews;
  const RawInputText text = {"InitNetTrue", "net true sinogram", nullptr, "Reading data file", 2};
  if (ReadSinogramFile(text, Misc_ResolveDataPathRuleA(a_Header, dataName), mp_ShortPrompts, m_NbSinograms))
    return 1;

  if (ShiftAcquisitionTimes("InitNetTrue")) return 1;

  // The data replace the header's total; negative counts lower it.
  const short* counts = mp_ShortPrompts[0][0];
  int64_t sum = 0;
  for (int64_t i = 0; i < nbValues; i++) sum += counts[i];
  m_TotalNetTrues = sum;

  PrintMainInputSummary(true);
  m_ShortPromptsLoaded = true;
  return 0;
}
