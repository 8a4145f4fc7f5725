// What the float precorrected and net-trues inputs share. Both are main
// inputs whose data are read as they stand, without span compression, so
// their sinograms must already be those of the conversion table; both headers
// give the geometry with the same keys. Every main input (the prompts too)
// prints the same summary and shifts its start time by the run's time offset
// here.
#include "oSinoModeCreation.h"

#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oTableMmr.h"

#include <limits>

namespace
{
// Milliseconds per second, for the acquisition times.
const int32_t kMillisecondsPerSecond = 1000;
}  // namespace

void oSinoModeCreation::TakeSinogramGeometryKeys(const std::string& a_Line, std::string& a_DataName,
                                                 oCountedKeys& a_Keys, oRefusedValueLine& a_RefusedValue)
{
  // Every matching row is taken: the last value read wins.
  auto take = [&](const std::string& a_Value, int32_t& a_Field, int a_Key,
                  int64_t a_Min = std::numeric_limits<int32_t>::min()) {
    if (a_RefusedValue.TakeInteger(a_Line, a_Value, a_Field, a_Min)) a_Keys.Take(a_Key);
  };
  if (Misc_TakeDataName(a_Line, a_DataName)) a_Keys.Take(kGeometryDataName);
  if (Misc_GetFileNameValue(a_Line, a_DataName)) a_Keys.Take(kGeometryDataName);
  if (Misc_IsMatrixSizeLine(a_Line, 0)) take(Misc_GetInterfileValue(a_Line), m_NbElements, kGeometryNbElements);
  if (Misc_IsMatrixSizeLine(a_Line, 1)) take(Misc_GetInterfileValue(a_Line), m_NbViews, kGeometryNbViews);
  if (Misc_IsMatrixSizeLine(a_Line, 2)) take(Misc_GetInterfileValue(a_Line), m_NbSinograms, kGeometryNbSinograms);
  if (Misc_HasKey(a_Line, "x_dimension"))
    take(Misc_GetAlternativeValue(a_Line, "x_dimension", kXDimensionOffset), m_NbElements, kGeometryNbElements);
  if (Misc_HasKey(a_Line, "y_dimension"))
    take(Misc_GetAlternativeValue(a_Line, "y_dimension", kYDimensionOffset), m_NbViews, kGeometryNbViews);
  if (Misc_HasKey(a_Line, "axial compression")) take(Misc_GetInterfileValue(a_Line), m_Span, kGeometrySpan);
  // On a line such as "!name of data file := span11.s" the word belongs to
  // the value, where no key stands.
  if (Misc_HasKey(a_Line, "span"))
    take(Misc_GetAlternativeValue(a_Line, "span", kSpanOffset), m_Span, kGeometrySpan);
  // A negative ring difference describes no michelogram.
  if (Misc_HasKey(a_Line, "maximum ring difference"))
    take(Misc_GetInterfileValue(a_Line), m_MaxRingDiff, kGeometryMaxRingDiff, 0);
  if (Misc_HasKey(a_Line, "ring_difference"))
    take(Misc_GetAlternativeValue(a_Line, "ring_difference", kRingDifferenceOffset), m_MaxRingDiff,
         kGeometryMaxRingDiff, 0);
}

int oSinoModeCreation::CheckTableFormatDimensions(const std::string& a_Method, const std::string& a_Header) const
{
  if (m_Span != mp_Table->m_Span)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Unsupported axial compression (", m_Span,
                         ") in header file '", a_Header, "' (", mp_Table->m_Span, " expected) !"));
    return 1;
  }
  // At the table's span every dimension is checked against the table.
  return CheckInputDimensions(a_Method, a_Header);
}

void oSinoModeCreation::PrintMainInputSummary(bool a_WithFrame) const
{
  if (m_Verbose < 2) return;
  Misc_LogOut(Misc_Str("  --> Radial elements: ", m_NbElements, " | Views: ", m_NbViews, " | Sinograms: ",
                       m_NbSinograms, " | Span: ", m_Span, " | Maximum ring difference: ", m_MaxRingDiff));
  Misc_LogOut(Misc_Str("  --> Number of prompts: ", m_TotalPrompts, " | Delays: ", m_TotalDelays,
                       " | Net trues: ", m_TotalNetTrues));
  const std::string frame = a_WithFrame ? Misc_Str("Frame: ", m_Frame, " | ") : std::string();
  Misc_LogOut(Misc_Str("  --> ", frame, "Start acquisition: ", m_StartTime, " s | Duration: ", m_Duration, " s"));
}

int oSinoModeCreation::ShiftAcquisitionTimes(const std::string& a_Method)
{
  const int64_t start = static_cast<int64_t>(m_StartTime) + m_TimeOffsetMs / kMillisecondsPerSecond;
  // The start is unsigned 32-bit seconds: a negative one would wrap to about
  // 136 years, one past the largest would wrap back to a small one.
  const int64_t latest = static_cast<int64_t>(std::numeric_limits<uint32_t>::max());
  if (start < 0 || start > latest)
  {
    const std::string ending = (start < 0) ? std::string("negative") : Misc_Str("pass ", latest, " s");
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Time offset of ", m_TimeOffsetMs,
                         " ms would make the acquisition start (", m_StartTime, " s) ", ending, " !"));
    return 1;
  }
  m_StartTime = static_cast<uint32_t>(start);
  // The millisecond times wrap in 32 bits.
  m_StartTimeMs = static_cast<int32_t>(m_StartTime * static_cast<uint32_t>(kMillisecondsPerSecond));
  m_EndTimeMs = static_cast<int32_t>((m_StartTime + m_Duration) * static_cast<uint32_t>(kMillisecondsPerSecond));
  return 0;
}
