// The vendor's list-mode header (VendorListModeHeader): read before a
// conversion, written next to every raw copy of the stream.
//
// Text, one "key := value" line each. Read by the header line rules of
// oInterfileKeyReading.h; every key is a case-sensitive fragment searched
// where keys stand in every line, in this order:
//   "name of data file"                         the data file; counted
//   "ose type" or "sotope name"                 the isotope; counted (an empty
//                                               value names none: INF, with a warning)
//   "relative time of tracer injection (sec)"   start of the one frame, when its header states none
//   "image duration (sec)"                      duration of the one frame, when its header states none
// The two time keys are taken only when the frame timing has exactly one
// frame; with several frames the frame headers give the timing. A time
// fills the frame's value only when the frame's header does not state it:
// a stated value, 0 included, stands. A data name line whose name is empty
// names no data file and is not taken. Reading stops at the end of the file
// or once every key of the case (the data name and the isotope, and with
// one frame the two times) has been taken: a key repeated before that is
// taken again by its rule (the last data name and isotope read win, a time
// only while the value it fills is still 0) but completes nothing, so it
// neither ends the reading early nor hides a later key. A header that
// lacks a key of its case is refused, and so is a time that holds no
// number. The frame timing with the values read must pass
// CheckFrameTiming. The data file is looked up in
// the header's directory when the header path contains "/" and does not
// begin with "/".
//
// Written form (each line ended by a line end):
//   name of data file := <bare name of the raw copy>
//   isotope name := <isotope>
//   image duration (sec) := <stop of the last frame - start of frame 0>
//   relative time of tracer injection (sec) := <start of frame 0>
//   replicates := <number of replicates>       only with several replicates
// It reads back by the same rules, its data file next to it.
#include "oListModeCreation.h"

#include "oInterfileKeyReading.h"
#include "oMessages.h"

namespace
{
const char* const kDataFileKey = "name of data file";
const char* const kInjectionKey = "relative time of tracer injection (sec)";
const char* const kDurationKey = "image duration (sec)";
// The keys of the header, as oCountedKeys indices: with several frames only
// the first two are needed.
enum VendorKey
{
  kKeyDataName,
  kKeyIsotope,
  kKeyInjection,
  kKeyDuration,
  kNbKeysOneFrame
};
const int kNbKeysSeveralFrames = 2;
}  // namespace

int oListModeCreation::ReadVendorHeader(const std::string& a_Path, std::string& a_DataPath)
{
  const char* const method = "ProcessListMode";
  oInterfileHeader header(a_Path, "oListModeCreation::ProcessListMode()");
  if (!header.IsReady())
  {
    LogError(method, header.GetOpenError("header file"));
    return 1;
  }
  if (m_Verbose >= 1) Misc_LogOut("  --> Read input list-mode header file");
  const bool oneFrame = m_NbTimingFrames == 1;
  const int required = oneFrame ? kNbKeysOneFrame : kNbKeysSeveralFrames;
  // The values are gathered aside and taken only from a header read whole:
  // a refused header leaves the isotope and the frame timing as they were.
  oCountedKeys keys(required);
  oRefusedValueLine refusedValue;
  std::string dataName;
  std::string isotope = m_Isotope;
  // The duration as read, for the bound check.
  const FrameTime stated = oneFrame ? m_FrameTimesRead[0] : FrameTime();
  float start = stated.m_Start;
  double duration = stated.m_Duration;
  // A time taken only when the frame's header does not state it, and only
  // while the value is still 0 (the duration as stored in single
  // precision).
  auto takeTime = [&](const std::string& a_Line, auto& a_Time, bool a_Stated, int a_Key) {
    std::remove_reference_t<decltype(a_Time)> value = 0;
    if (!refusedValue.TakeReal(a_Line, Misc_GetInterfileValue(a_Line), value)) return;
    if (!a_Stated && static_cast<float>(a_Time) == 0.0f) a_Time = value;
    keys.Take(a_Key);
  };
  std::string line;
  while (!keys.AllTaken() && !refusedValue.IsFound() && header.NextLine(line))
  {
    if (Misc_TakeDataName(line, dataName)) keys.Take(kKeyDataName);
    if (Misc_TakeIsotope(line, isotope)) keys.Take(kKeyIsotope);
    if (!oneFrame) continue;
    if (Misc_HasKey(line, kInjectionKey)) takeTime(line, start, stated.m_StartStated, kKeyInjection);
    if (Misc_HasKey(line, kDurationKey)) takeTime(line, duration, stated.m_DurationStated, kKeyDuration);
  }
  header.Close();
  if (header.HasFailed()) return 1;
  if (refusedValue.Check("oListModeCreation::ProcessListMode()", a_Path)) return 1;
  if (!keys.AllTaken())
  {
    LogError(method, Misc_Str("Failed to get all data in header file '", a_Path, "'"));
    return 1;
  }
  // The timing the run would use, refused before it is taken.
  if (CheckFrameTiming(oneFrame ? start : mp_FrameStart[0], oneFrame ? duration : m_FrameTimesRead[0].m_Duration))
    return 1;
  m_Isotope = isotope;
  Misc_WarnIfNoIsotope(m_Isotope, "oListModeCreation::ProcessListMode()");
  if (oneFrame)
  {
    mp_FrameStart[0] = start;
    mp_FrameDuration[0] = static_cast<float>(duration);
    m_FrameTimesRead[0].m_Start = start;
    m_FrameTimesRead[0].m_Duration = duration;
  }
  if (m_Verbose >= 1) Misc_LogOut(Misc_Str("  --> Isotope: ", m_Isotope));
  a_DataPath = Misc_ResolveDataPathRuleA(a_Path, dataName);
  return 0;
}

std::string oListModeCreation::FormatVendorHeader(const std::string& a_DataName) const
{
  const float duration = GetTimingStop() - GetTimingStart();
  std::string text = Misc_Str(kDataFileKey, " := ", a_DataName, "\n", "isotope name := ", m_Isotope, "\n", kDurationKey,
                              " := ", duration, "\n", kInjectionKey, " := ", GetTimingStart(), "\n");
  if (m_NbReplicates > 1) text += Misc_Str("replicates := ", m_NbReplicates, "\n");
  return text;
}
