/*
 * Turns the values of a conversion into an ordered list of key and value strings, formats the list
 * as text and passes that text to the header writer. The two builders, one for sinogram input and
 * one for list-mode input, only fill the list; the disk is touched only when the caller hands the
 * result to WriteListModeHeader.
 */
#include "oListModeHeader.h"

#include "oHeaderWriter.h"
#include "oMessages.h"

std::string FormatListModeHeader(const ListModeHeader& a_Header)
{
  std::string text;
  // Pairs go out verbatim in list order; an empty list gives an empty text.
  for (const auto& line : a_Header) text += line.first + " := " + line.second + "\n";
  return text;
}

int WriteListModeHeader(const std::string& a_Path, const ListModeHeader& a_Header, const std::string& a_Caller)
{
  return Misc_WriteHeaderFile(a_Path, FormatListModeHeader(a_Header), a_Caller);
}

ListModeHeader BuildSinogramListModeHeader(const SinogramListModeHeaderValues& a_Values)
{
  // Start and stop are whole seconds; the stop is formed in 32-bit unsigned
  // arithmetic like the times it comes from.
  const uint32_t stop = a_Values.m_StartTime + a_Values.m_Duration;
  return ListModeHeader{
    {"List-mode", a_Values.m_DataFileName},
    {"Frame", Misc_Str(a_Values.m_Frame)},
    {"Nb events", Misc_Str(a_Values.m_NbEvents)},
    {"Start time (sec)", Misc_Str(a_Values.m_StartTime)},
    {"Stop time (sec)", Misc_Str(stop)},
    {"PET system", "mMR"},
    {"Input", "sinogram"},
    {"Span", Misc_Str(a_Values.m_Span)},
    {"MaxRingDiff", Misc_Str(a_Values.m_MaxRingDiff)},
    {"Mashing", Misc_Str(a_Values.m_Mashing)},
    {"ECF", Misc_Str(a_Values.m_ECF)},
    {"Isotope", a_Values.m_Isotope},
    {"Random generator seed", Misc_Str(a_Values.m_Seed)},
    {"Equal number of LORs", a_Values.m_EqualNumberOfLORs ? "YES" : "NO"},
    {"Float precorrected data", a_Values.m_FloatPrecorrected ? "YES" : "NO"},
  };
}

ListModeHeader BuildConverterListModeHeader(const ConverterListModeHeaderValues& a_Values)
{
  // A float holds whole numbers exactly only up to 16777216, so larger prompt counts may be
  // rounded here; the divisor below keeps the full count as a double.
  const float prompts = static_cast<float>(a_Values.m_NbPrompts);
  // With 1000 prompts, 300 scatters and 200 randoms this gives 500 trues and a ratio of 50; it
  // turns negative when the two estimates exceed the prompts.
  const float trues = prompts - a_Values.m_Scatters - a_Values.m_Randoms;
  const double truesRatio = static_cast<double>(trues) * 100.0 / static_cast<double>(a_Values.m_NbPrompts);
  // The event count includes the delays, which the ratio leaves out: 1000 prompts and 200 delays
  // are 1200 events.
  ListModeHeader header{
    {"List-mode", a_Values.m_DataFileName},
    {"Nb events", Misc_Str(a_Values.m_NbPrompts + a_Values.m_NbDelays)},
    {"Start time (sec)", Misc_Str(a_Values.m_StartTime)},
    {"Stop time (sec)", Misc_Str(a_Values.m_StopTime)},
    {"PET system", "mMR"},
    {"Input", "list-mode"},
    {"Span", Misc_Str(a_Values.m_Span)},
    {"MaxRingDiff", Misc_Str(a_Values.m_MaxRingDiff)},
    {"Mashing", Misc_Str(a_Values.m_Mashing)},
    {"ECF", Misc_Str(a_Values.m_ECF)},
    {"Isotope", a_Values.m_Isotope},
    {"Dose fraction", Misc_Str(a_Values.m_DoseFraction)},
    {"Random generator seed", Misc_Str(a_Values.m_Seed)},
    {"Equal number of LORs", "YES"},
    {"Prompts", Misc_Str(a_Values.m_NbPrompts)},
    {"Delays", Misc_Str(a_Values.m_NbDelays)},
    {"Scatters", Misc_Str(a_Values.m_Scatters)},
    {"Randoms", Misc_Str(a_Values.m_Randoms)},
    {"Trues ratio", Misc_Str(truesRatio)},
  };
  // Replicates count from 1, so the default 0 adds no line; otherwise it goes last.
  if (a_Values.m_Replicate > 0)
    header.push_back({"Replicate", Misc_Str(a_Values.m_Replicate, " / ", a_Values.m_NbReplicates)});
  return header;
}
