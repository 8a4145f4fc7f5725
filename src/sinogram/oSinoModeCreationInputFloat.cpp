// Float precorrected input: a text header (Interfile or e7 key-value lines)
// naming a raw float32 sinogram whose values are already corrected, read as
// it stands. The conversion gives each of its bins a count of 1 and carries
// the bin's value as the record's additive term, in the scatter field.
#include "oSinoModeCreation.h"

#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oTableMmr.h"

namespace
{
// Counted key matches a float header must hold at least.
const int kFloatHeaderMinKeys = 6;
// The data carry no time: a frame of 1 s starting at 0 s, so that a rate
// equals its count.
const uint32_t kFloatStartTime = 0;
const uint32_t kFloatDuration = 1;
// What the float input option puts in place of the header's span, maximum
// ring difference and number of sinograms; no data of that shape can be read.
const int32_t kFloatOptionSpan = 3;
const int32_t kFloatOptionMaxRingDiff = 1;
const int32_t kFloatOptionNbSinograms = 0;
}  // namespace

int oSinoModeCreation::InitFloat(const std::string& a_Header)
{
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oSinoModeCreation::InitFloat() -> Initialize float sinogram from file '", a_Header, "'"));
  // The dimensions are checked against the table, which also converts the bins.
  if (mp_Table == nullptr)
  {
    Misc_LogErr(
      "***** oSinoModeCreation::InitFloat() -> Cannot initialize float sinogram before the conversion table !");
    return 1;
  }

  oInterfileHeader header(a_Header, "oSinoModeCreation::InitFloat()");
  if (CheckInputHeader("InitFloat", "float sinogram", a_Header, header)) return 1;

  m_StartTime = kFloatStartTime;
  m_Duration = kFloatDuration;
  std::string dataName;
  // Each geometry key must be given at least once: a repeated line does not
  // stand in for a missing one.
  oCountedKeys keys(kNbGeometryKeys);
  // The first line whose number does not fit its field ends the reading.
  oRefusedValueLine refusedValue;
  std::string line;
  while (!refusedValue.IsFound() && header.NextLine(line))
  {
    if (!line.empty() && line[0] == '#') continue;
    TakeSinogramGeometryKeys(line, dataName, keys, refusedValue);
  }
  header.Close();
  if (header.HasFailed()) return 1;

  if (refusedValue.Check("oSinoModeCreation::InitFloat()", a_Header)) return 1;
  auto refuseCount = [&]() {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitFloat() -> Failed to get all data (", kFloatHeaderMinKeys,
                         ") in header file '", a_Header, "' (actually found: ",
                         keys.GetFoundForReport(kFloatHeaderMinKeys), ") !"));
    return 1;
  };
  if (keys.GetCount() < kFloatHeaderMinKeys) return refuseCount();
  if (m_FloatInputOption)
  {
    m_Span = kFloatOptionSpan;
    m_MaxRingDiff = kFloatOptionMaxRingDiff;
    m_NbSinograms = kFloatOptionNbSinograms;
  }
  // A repeated line can make up the count in place of a missing key: a
  // missing dimension is named by the dimension check, any other missing
  // key (the ring difference, the data name) fails the count.
  if (CheckTableFormatDimensions("InitFloat", a_Header)) return 1;
  if (!keys.AllTaken()) return refuseCount();

  m_TotalPrompts = 0;
  m_TotalDelays = 0;
  m_TotalNetTrues = 0;
  m_NbElementsViews = m_NbElements * m_NbViews;
  const RawInputText text = {"InitFloat", "float sinogram", nullptr, "Reading data file", 2};
  if (ReadSinogramFile(text, Misc_ResolveDataPathRuleA(a_Header, dataName), mp_FloatData, m_NbSinograms)) return 1;

  if (ShiftAcquisitionTimes("InitFloat")) return 1;

  PrintMainInputSummary(false);
  m_FloatPrecorrected = true;
  return 0;
}
