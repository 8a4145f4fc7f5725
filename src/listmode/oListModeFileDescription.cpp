// Statistics report of a generic list-mode file (Describe on the loaded
// events, ReadForDescription streamed from the data file), the stepping
// through loaded events on the console, and the custom header writer.
//
// Both reports select events by their mean ACF (sum of the ACFs of the n real
// entries / n): an event below the threshold is left out of every figure; an
// event without LORs has no mean and is always counted. For a counted event
// with type-or-counts v: T += v, S += d x scatter rate, R += d x random rate
// (d the duration, each a fused multiply-add), and with sinogram input v > 0
// adds to the positive events and counts P, v = 0 to the null events. Then
// NEC = (T - S - R)^2 / T. Describe works in double precision,
// ReadForDescription in single precision but for the trues share of each
// event, of which only the rate sum is single precision. A quotient whose
// divisor is 0 (no event counted, T = 0, no positive event) is reported as 0.
#include "oListModeFile.h"

#include "oListModeFileRecord.h"
#include "oStreamBuffer.h"
#include "oListModeHeader.h"
#include "oMessages.h"

#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

// Figures of one report, widened to double for printing.
struct ListModeFigures
{
  int64_t m_Events = 0;
  int64_t m_NullEvents = 0;
  int64_t m_PositiveEvents = 0;
  int64_t m_NegativeEvents = 0;
  double m_TotalCounts = 0.0;     // T
  double m_PositiveCounts = 0.0;  // P
  double m_TotalScatter = 0.0;    // S, counts
  double m_TotalRandom = 0.0;     // R, counts
  double m_NEC = 0.0;
  double m_MeanNormalization = 0.0;
  double m_MeanLORs = 0.0;
};

namespace
{
// Significant digits of the report lines, and of standard output afterwards.
const int kReportPrecision = 10;

// Running sums of a report in the precision Real of its caller.
template <typename Real>
struct FigureSums
{
  int64_t m_Events = 0;
  int64_t m_NullEvents = 0;
  int64_t m_PositiveEvents = 0;
  Real m_TotalCounts = 0;
  Real m_PositiveCounts = 0;
  Real m_TotalScatter = 0;
  Real m_TotalRandom = 0;
  Real m_LORSum = 0;
  Real m_NormalizationSum = 0;

  // Whether an event of n LORs whose ACFs add up to a_ACFSum is counted.
  static bool Selects(Real a_MinMeanACF, Real a_ACFSum, uint16_t a_NbLORs)
  {
    if (a_NbLORs == 0) return true;
    const Real mean = a_ACFSum / static_cast<Real>(a_NbLORs);
    // A mean that is no number is counted: the comparison is false.
    return !(a_MinMeanACF > mean);
  }

  void Add(const oListModeEvent& a_Event, Real a_Duration, bool a_SinogramInput)
  {
    const int16_t value = a_Event.m_TypeOrCounts;
    m_Events++;
    m_TotalCounts += static_cast<Real>(value);
    m_TotalScatter = std::fma(a_Duration, static_cast<Real>(a_Event.m_ScatterRate), m_TotalScatter);
    m_TotalRandom = std::fma(a_Duration, static_cast<Real>(a_Event.m_RandomRate), m_TotalRandom);
    m_LORSum += static_cast<Real>(a_Event.m_NbLORs);
    m_NormalizationSum += static_cast<Real>(a_Event.m_NormalizationFactor);
    if (!a_SinogramInput) return;
    if (value > 0)
    {
      m_PositiveEvents++;
      m_PositiveCounts += static_cast<Real>(value);
    }
    else if (value == 0) m_NullEvents++;
  }

  ListModeFigures Figures() const
  {
    ListModeFigures figures;
    figures.m_Events = m_Events;
    figures.m_NullEvents = m_NullEvents;
    figures.m_PositiveEvents = m_PositiveEvents;
    figures.m_NegativeEvents = m_Events - m_NullEvents - m_PositiveEvents;
    figures.m_TotalCounts = static_cast<double>(m_TotalCounts);
    figures.m_PositiveCounts = static_cast<double>(m_PositiveCounts);
    figures.m_TotalScatter = static_cast<double>(m_TotalScatter);
    figures.m_TotalRandom = static_cast<double>(m_TotalRandom);
    const Real trues = m_TotalCounts - m_TotalScatter - m_TotalRandom;
    const Real nec = m_TotalCounts != 0 ? trues * trues / m_TotalCounts : Real(0);
    figures.m_NEC = static_cast<double>(nec);
    const Real events = static_cast<Real>(m_Events);
    figures.m_MeanNormalization = static_cast<double>(m_Events > 0 ? m_NormalizationSum / events : Real(0));
    figures.m_MeanLORs = static_cast<double>(m_Events > 0 ? m_LORSum / events : Real(0));
    return figures;
  }
};

template <typename... T>
std::string ReportLine(const T&... a_Pieces)
{
  std::ostringstream stream;
  stream << std::setprecision(kReportPrecision);
  (stream << ... << a_Pieces);
  return stream.str();
}
}  // namespace

void oListModeFile::PrintReport(const ListModeFigures& a_Figures, bool a_WithTruesRatio, double a_TruesRatio) const
{
  std::cout << std::setprecision(kReportPrecision);
  const double start = m_StartTime, stop = m_StopTime, duration = m_Duration, ecf = m_ECF;
  Misc_LogOut(ReportLine("  --> List-mode file name: ", m_DataFile));
  Misc_LogOut(ReportLine("  --> Start time: ", start, " sec | Stop time: ", stop, " sec | Duration: ", duration, " sec"));
  Misc_LogOut(ReportLine("  --> Span: ", m_Span, " | Maximum ring difference: ", m_MaxRingDiff, " | Mashing: ", m_Mashing));
  Misc_LogOut(ReportLine("  --> Number of events: ", a_Figures.m_Events, " (Null: ", a_Figures.m_NullEvents,
                         " | Positive: ", a_Figures.m_PositiveEvents, " | Negative: ", a_Figures.m_NegativeEvents, ")"));
  Misc_LogOut(ReportLine("  --> Total counts: ", a_Figures.m_TotalCounts, " | Positive counts: ",
                         a_Figures.m_PositiveCounts));
  Misc_LogOut(ReportLine("  --> Total scatter: ", a_Figures.m_TotalScatter, " | Total random: ",
                         a_Figures.m_TotalRandom));
  if (a_WithTruesRatio) Misc_LogOut(ReportLine("  --> Trues/Prompts: ", 100.0 * a_TruesRatio));
  Misc_LogOut(ReportLine("  --> Total NEC (T*T/P): ", a_Figures.m_NEC));
  Misc_LogOut(ReportLine("  --> Mean normalization factor: ", a_Figures.m_MeanNormalization, " | ECF: ", ecf,
                         " | Mean number of contributing LORs: ", a_Figures.m_MeanLORs));
}

int oListModeFile::Describe(float a_MinMeanACF)
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::Describe() -> Analyze global content ...");
  if (!m_Loaded)
  {
    Misc_LogErr("***** oListModeFile::Describe() -> Cannot describe the list-mode if not loaded as a whole !");
    return 1;
  }
  FigureSums<double> sums;
  for (const auto& event : m_LoadedEvents)
  {
    double acfSum = 0.0;
    for (uint16_t i = 0; i < event->m_NbLORs; i++) acfSum += static_cast<double>(event->m_ACF[i]);
    if (FigureSums<double>::Selects(a_MinMeanACF, acfSum, event->m_NbLORs))
      sums.Add(*event, static_cast<double>(m_Duration), m_SinogramInput);
  }
  PrintReport(sums.Figures(), false, 0.0);

  if (m_Verbose > 1)
    for (int64_t i = 1; i <= m_NbEvents; i++)
    {
      Misc_ConsoleOnly(Misc_Str("=================================  Press enter see the event # ", i,
                                "  ================================="));
      // At the end of standard input this returns at once: the stepping
      // then runs through without waiting.
      std::getchar();
      m_LoadedEvents[i - 1]->Describe(m_SinogramInput, m_Verbose > 3);
    }
  return 0;
}

int oListModeFile::ReadForDescription(float a_MinMeanACF)
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::ReadForDescription() -> Read from file '" + m_DataFile + "' ...");
  if (m_DataFile.empty())
  {
    Misc_LogErr(
      "***** oListModeFile::ReadForDescription() -> Must read the header file before reading the list-mode !");
    return 1;
  }
  FILE* file = std::fopen(m_DataFile.c_str(), "rb");
  if (file == nullptr)
  {
    Misc_LogErr("***** oListModeFile::ReadForDescription() -> Input file '" + m_DataFile +
                "' is missing or corrupted !");
    return 1;
  }
  oStreamBuffer buffer(kStreamBufferBytes);
  buffer.AttachTo(file);
  FigureSums<float> sums;
  double truesRatioSum = 0.0;
  oListModeEvent event(0);
  for (int64_t j = 0; j < m_NbEvents; j++)
  {
    bool whole = Misc_ReadListModeScalars(file, event);
    if (whole && event.m_NbLORs > m_MaxLORs)
    {
      ReportTooManyLORs("ReadForDescription", Misc_Str("Event ", j), event.m_NbLORs);
      std::fclose(file);
      return 1;
    }
    float acfSum = 0.0f;
    const uint16_t nbLORs = event.m_NbLORs;
    if (whole)
      whole = Misc_ReadListModeEntries(file, RecordEntries(event), [&](int64_t a_Entry, uint32_t, uint32_t, float a_ACF) {
        if (a_Entry < nbLORs) acfSum += a_ACF;
      });
    if (!whole)
    {
      Misc_LogErr(Misc_Str("***** oListModeFile::ReadForDescription() -> Reach end of list-mode after ", j + 1,
                           " events while header says there are ", m_NbEvents, " events !"));
      std::fclose(file);
      return 1;
    }
    if (!FigureSums<float>::Selects(a_MinMeanACF, acfSum, nbLORs)) continue;
    sums.Add(event, m_Duration, m_SinogramInput);
    const int16_t value = event.m_TypeOrCounts;
    if (m_SinogramInput && value > 0)
    {
      // Share of trues in the event: the rates are added in single
      // precision, the rest of the share is formed in double precision. A
      // share below 0, or none at all (a rate that is not a number),
      // counts as 0.
      const float rates = event.m_ScatterRate + event.m_RandomRate;
      const double counts = static_cast<double>(value);
      const double trues = counts - static_cast<double>(m_Duration) * static_cast<double>(rates);
      if (trues > 0.0) truesRatioSum += trues / counts;
    }
  }
  std::fclose(file);
  const double truesRatio =
    sums.m_PositiveEvents > 0 ? truesRatioSum / static_cast<double>(sums.m_PositiveEvents) : 0.0;
  PrintReport(sums.Figures(), true, truesRatio);
  return 0;
}

int oListModeFile::WriteCustomHeader(const std::string& a_HeaderPath, const std::string& a_DataFileName,
                                     long a_NbEvents, float a_StartTime, float a_StopTime, int a_Span,
                                     int a_MaxRingDiff, int a_Mashing, float a_ECF, const std::string& a_Isotope,
                                     bool a_SinogramInput, bool a_EqualNumberOfLORs)
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::WriteCustomHeader() -> Write header file '" + a_HeaderPath + "' ...");
  const ListModeHeader header{
    {"List-mode", a_DataFileName},
    {"Nb events", Misc_Str(a_NbEvents)},
    {"Start time (sec)", Misc_Str(a_StartTime)},
    {"Stop time (sec)", Misc_Str(a_StopTime)},
    {"Span", Misc_Str(a_Span)},
    {"MaxRingDiff", Misc_Str(a_MaxRingDiff)},
    {"Mashing", Misc_Str(a_Mashing)},
    {"ECF", Misc_Str(a_ECF)},
    {"Isotope", a_Isotope},
    {"Input", a_SinogramInput ? "sinogram" : "list-mode"},
    {"Equal number of LORs", a_EqualNumberOfLORs ? "YES" : "NO"},
  };
  return WriteListModeHeader(a_HeaderPath, header, "oListModeFile::WriteCustomHeader()");
}
