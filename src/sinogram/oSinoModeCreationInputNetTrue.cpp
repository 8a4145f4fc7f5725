// Net-trues input: a text header in the vendor's Interfile keys, the e7
// tools' key-value vocabulary or a mixture of both, naming raw int16 counts
// per sinogram bin, read as they stand. The conversion takes each bin's count
// as its prompt count; the net-trues total is the sum of the data.
#include "oSinoModeCreation.h"

#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oTableMmr.h"

#include <cmath>

namespace
{
// Counted key matches a net-trues header must hold at least; they are
// occurrences, not distinct keys.
const int kNetTrueHeaderMinKeys = 12;
// 2^63: reals at or beyond it in size have no 64-bit integer part.
const double kInt64Bound = 9223372036854775808.0;

// Seconds given as a real ("frame_duration 300.7"), truncated toward zero and
// reduced modulo 2^32 like the integer time keys; a value with no 64-bit
// integer part (or not a number) reads 0.
uint32_t TruncateSeconds(double a_Seconds)
{
  if (!(std::fabs(a_Seconds) < kInt64Bound)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(a_Seconds));
}

// The integer keys of the time rows, reduced modulo 2^32 into the unsigned
// second fields.
uint32_t IntegerSeconds(const std::string& a_Value)
{
  return static_cast<uint32_t>(Misc_ReadInteger(a_Value));
}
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

  oInterfileHeader header(a_Header);
  if (CheckInputHeader("InitNetTrue", "net true sinogram", a_Header, header)) return 1;

  std::string dataName;
  int nbKeys = 0;
  // A counted row: the field takes the value and the count goes up.
  auto take = [&nbKeys](auto& a_Field, auto a_Value) {
    a_Field = a_Value;
    nbKeys++;
  };
  std::string line;
  while (header.NextLine(line))
  {
    if (!line.empty() && line[0] == '#') continue;
    // Every row is tested independently and every match is taken, so the
    // last value read wins; the e7 rows of the totals keep their blanks.
    nbKeys += TakeSinogramGeometryKeys(line, false, dataName);
    if (Misc_HasKey(line, "frame "))
      m_Frame = static_cast<int32_t>(Misc_ReadInteger(Misc_GetAlternativeValue(line, "frame ", kFrameOffset)));
    if (Misc_HasKey(line, "ose type") || Misc_HasKey(line, "sotope name")) take(m_Isotope, Misc_GetInterfileText(line));
    if (Misc_HasKey(line, "otal"))
    {
      const int64_t total = Misc_ReadInteger(Misc_GetInterfileValue(line));
      if (Misc_HasKey(line, "rompts")) take(m_TotalPrompts, total);
      if (Misc_HasKey(line, "andoms")) take(m_TotalDelays, total);
      if (Misc_HasKey(line, "rues")) take(m_TotalNetTrues, total);
    }
    if (Misc_HasKey(line, "prompts "))
      take(m_TotalPrompts, Misc_ReadInteger(Misc_GetAlternativeValueRaw(line, "prompts ", kPromptsOffset)));
    if (Misc_HasKey(line, "delays "))
      take(m_TotalDelays, Misc_ReadInteger(Misc_GetAlternativeValueRaw(line, "delays ", kDelaysOffset)));
    if (Misc_HasKey(line, "trues "))
      take(m_TotalNetTrues, Misc_ReadInteger(Misc_GetAlternativeValueRaw(line, "trues ", kTruesOffset)));
    if (Misc_HasKey(line, "image duration")) take(m_Duration, IntegerSeconds(Misc_GetInterfileValue(line)));
    if (Misc_HasKey(line, "frame_duration "))
      take(m_Duration,
           TruncateSeconds(Misc_ReadReal(Misc_GetAlternativeValue(line, "frame_duration ", kFrameDurationOffset))));
    if (Misc_HasKey(line, "image start time") || Misc_HasKey(line, "image relative start time"))
      take(m_StartTime, IntegerSeconds(Misc_GetInterfileValue(line)));
    if (Misc_HasKey(line, "frame_start "))
      take(m_StartTime,
           TruncateSeconds(Misc_ReadReal(Misc_GetAlternativeValue(line, "frame_start ", kFrameStartOffset))));
    if (Misc_HasKey(line, "deadtime_correction "))
      take(m_DeadTimeFactor, static_cast<float>(Misc_ReadReal(
                               Misc_GetAlternativeValue(line, "deadtime_correction ", kDeadtimeCorrectionOffset))));
  }
  header.Close();

  if (nbKeys < kNetTrueHeaderMinKeys)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitNetTrue() -> Failed to get all data (", kNetTrueHeaderMinKeys,
                         ") in header file '", a_Header, "' (actually found: ", nbKeys, ") !"));
    return 1;
  }
  // The count does not tell which keys matched: the number of sinograms, for
  // one, comes only from a "matrix size [3]" line.
  if (CheckTableFormatDimensions("InitNetTrue", a_Header)) return 1;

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
