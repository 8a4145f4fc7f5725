#include "oHistogramBinWorker.h"

#include "oCrystalCentres.h"
#include "oMessages.h"
#include "oSinoModeCreation.h"
#include "oSinoModeCreationOutput.h"
#include "oTableMmr.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const kCaller = "oSinoModeCreation::ProcessListMode()";
// Every float of this magnitude or more is an integer.
const float kFloatIntegerLimit = 16777216.0f;  // 2^24
// First magnitude that int64 cannot hold.
const float kInt64Limit = 9223372036854775808.0f;  // 2^63

// The bin's prompt count for the 16-bit counts field of a generic list-mode
// record.
int16_t ShortPromptCount(const oSinoModeCreation& a_Converter, int a_Sino, int a_View, int a_Element)
{
  if (a_Converter.m_ShortPromptsLoaded) return a_Converter.mp_ShortPrompts[a_Sino][a_View][a_Element];
  if (a_Converter.m_FloatPromptsLoaded)
    return Misc_TruncatedShortCount(a_Converter.mp_FloatPrompts[a_Sino][a_View][a_Element]);
  return a_Converter.m_FloatPrecorrected ? 1 : 0;
}

// The bin's prompt count for the float32 field of a Veldar record: the same
// count without the 16-bit reduction, so that a bin above 32,767 counts keeps
// its value instead of wrapping.
float FloatPromptCount(const oSinoModeCreation& a_Converter, int a_Sino, int a_View, int a_Element)
{
  if (a_Converter.m_ShortPromptsLoaded) return a_Converter.mp_ShortPrompts[a_Sino][a_View][a_Element];
  if (a_Converter.m_FloatPromptsLoaded)
    return Misc_TruncatedFloatCount(a_Converter.mp_FloatPrompts[a_Sino][a_View][a_Element]);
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
float BinACFThroughMuMap(const HistogramRunContext& a_Run, int a_NbLORs, const uint32_t* ap_ID1, const uint32_t* ap_ID2,
                         oSiddonScratch& a_Siddon)
{
  const oSinoModeCreation& a_Converter = *a_Run.mp_Converter;
  double centres[6];
  Misc_GetMeanCrystalCentres(a_Run.mp_CrystalCentres, ap_ID1, ap_ID2, a_NbLORs, centres);
  return static_cast<float>(a_Converter.SiddonAttenuationProjection(centres[0], centres[1], centres[2], centres[3],
                                                                    centres[4], centres[5], a_Siddon));
}

// Encodes the bin as a Veldar histogram record; returns its size.
std::size_t EncodeVeldarBin(const HistogramRunContext& a_Run, HistogramWorkerScratch& a_Scratch, int64_t a_Position,
                            int a_Sino, int a_View, int a_Element, int a_NbLORs, float a_Norm,
                            HistogramBinOutcome* ap_Outcome, unsigned char* ap_Record)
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
                       : BinACFThroughMuMap(a_Run, a_NbLORs, a_Scratch.m_CrystalID1, a_Scratch.m_CrystalID2,
                                            a_Scratch.m_Siddon);
  record.m_NbLORs = static_cast<uint16_t>(a_NbLORs);
  record.mp_CrystalID1 = a_Scratch.m_CrystalID1;
  record.mp_CrystalID2 = a_Scratch.m_CrystalID2;
  ap_Outcome->m_Expected = VeldarHistogramExpectedItems(record.m_NbLORs, a_Run.m_Layout);
  return EncodeVeldarHistogramRecord(record, a_Run.m_Layout, ap_Record);
}

// Encodes the bin as a generic list-mode record, one ACF per line of
// response; an ACF below 1 fails the bin's block but is written all the same.
std::size_t EncodeListModeBin(const HistogramRunContext& a_Run, HistogramWorkerScratch& a_Scratch, int64_t a_Position,
                              int a_Sino, int a_View, int a_Element, int a_NbLORs, float a_Norm,
                              HistogramBinOutcome* ap_Outcome, unsigned char* ap_Record)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  oListModeEvent& event = a_Scratch.m_Event;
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
                          : converter.ComputeACF(static_cast<int>(a_Scratch.m_CrystalID1[i]),
                                                 static_cast<int>(a_Scratch.m_CrystalID2[i]), a_Scratch.m_Siddon);
    if (acf < 1.0f)
    {
      Misc_LogErr(Misc_Str("***** ", kCaller, " -> Have computed an invalid ACF (", acf, ") !"));
      ap_Outcome->m_InvalidACF = true;
    }
    event.AddLOR(static_cast<unsigned short>(i), a_Scratch.m_CrystalID1[i], a_Scratch.m_CrystalID2[i], acf);
  }
  const int entries = static_cast<int>(event.EntryCount(a_Run.m_EqualLORs, static_cast<uint16_t>(a_Run.m_MaxLORs)));
  ap_Outcome->m_Expected = oListModeEvent::kScalarItems + oListModeEvent::kEntryItems * entries;
  return event.EncodeRecord(a_Run.m_EqualLORs, static_cast<uint16_t>(a_Run.m_MaxLORs), ap_Record);
}
}  // namespace

float Misc_TruncatedFloatCount(float a_Count)
{
  if (!(std::fabs(a_Count) < kFloatIntegerLimit)) return a_Count;
  return static_cast<float>(static_cast<int32_t>(a_Count));
}

int16_t Misc_TruncatedShortCount(float a_Count)
{
  if (!(std::fabs(a_Count) < kInt64Limit)) return 0;
  return static_cast<int16_t>(static_cast<int64_t>(a_Count));
}

std::size_t Misc_HistogramMaxRecordBytes(const HistogramRunContext& a_Run)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  int maxLORs = 0;
  for (int s = 0; s < converter.m_NbSinograms; s++)
    maxLORs = std::max(maxLORs, converter.mp_Table->GetNbRingPairsBySinoIndex(s));
  const uint16_t slotLORs =
      static_cast<uint16_t>(std::max<int>(std::min(maxLORs, HistogramWorkerScratch::kMaxLORs), a_Run.m_MaxLORs));
  return a_Run.m_VeldarFormat ? VeldarHistogramRecordBytes(slotLORs, a_Run.m_Layout)
                              : oListModeEvent::kScalarBytes + oListModeEvent::kEntryBytes * slotLORs;
}

int64_t Misc_ListedBin(const HistogramRunContext& a_Run, int64_t a_Position)
{
  return a_Run.mp_BinList != nullptr ? a_Run.mp_BinList[a_Position] : a_Position;
}

void Misc_DecomposeBinIndex(int64_t a_Bin, const oSinoModeCreation& a_Converter, int* ap_Sino, int* ap_View,
                            int* ap_Element)
{
  *ap_Sino = static_cast<int>(a_Bin / a_Converter.m_NbElementsViews);
  *ap_View = static_cast<int>((a_Bin % a_Converter.m_NbElementsViews) / a_Converter.m_NbElements);
  *ap_Element = static_cast<int>(a_Bin % a_Converter.m_NbElements);
}

std::size_t Misc_EncodeHistogramBin(const HistogramRunContext& a_Run, HistogramWorkerScratch& a_Scratch,
                                    int64_t a_Position, unsigned char* ap_Record, HistogramBinOutcome* ap_Outcome)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  int sino = 0, view = 0, element = 0;
  Misc_DecomposeBinIndex(Misc_ListedBin(a_Run, a_Position), converter, &sino, &view, &element);
  *ap_Outcome = HistogramBinOutcome();

  // Only a factor of 0 or below skips the bin; one that is not a number is
  // kept as read.
  const float norm = converter.ComputeNormalizationFactor(element, view, sino);
  if (norm <= 0.0f) return 0;
  const int nbLORs =
      converter.mp_Table->GetLORsFromSinoBin(sino, view, element, a_Scratch.m_CrystalID1, a_Scratch.m_CrystalID2);
  if (nbLORs == 0) return 0;
  return a_Run.m_VeldarFormat
             ? EncodeVeldarBin(a_Run, a_Scratch, a_Position, sino, view, element, nbLORs, norm, ap_Outcome, ap_Record)
             : EncodeListModeBin(a_Run, a_Scratch, a_Position, sino, view, element, nbLORs, norm, ap_Outcome,
                                 ap_Record);
}
