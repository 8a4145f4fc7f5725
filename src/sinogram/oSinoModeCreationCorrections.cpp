// Per-bin correction terms and the totals of the randoms and scatter inputs.
//
// The three Compute...(element, view, sinogram) accessors are called for
// every bin from all threads of the conversion loop at once: they only read
// arrays filled before the loop, allocate nothing and take no lock (their
// trace lines need verbose level 5, beyond what the command line allows).
#include "oSinoModeCreation.h"

#include "oMessages.h"
#include "oScanner.h"
#include "oTableMmr.h"

namespace
{
// Percent per unit.
const double kPercent = 100.0;

// Kept out of line where the compiler allows: inlined into the long
// ComputeTotalScatter, GCC keeps the running total in memory, which makes
// every addition several times slower (the total is the same either way).
#if defined(__GNUC__)
#define VELDAR_NOINLINE __attribute__((noinline))
#else
#define VELDAR_NOINLINE
#endif

// Adds the normalised scatter of one row to the running total a_Total, bin
// after bin, and returns the new total. A factor of 0, a negative factor or
// a NaN leaves the bin out. The additions form one chain whose order (and so
// whose rounding) is fixed.
VELDAR_NOINLINE double AddNormalisedScatterRow(double a_Total, const float* a_Scatter,
                                               const float* a_Normalization, int32_t a_NbElements)
{
  double total = a_Total;
  for (int32_t e = 0; e < a_NbElements; e++)
  {
    const float factor = a_Normalization[e];
    if (factor > 0.0f) total += static_cast<double>(a_Scatter[e] / factor);
  }
  return total;
}
}  // namespace

float oSinoModeCreation::ComputeNormalizationFactor(int a_Element, int a_View, int a_Sinogram) const
{
  if (!m_NormalizationLoaded) return 1.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oSinoModeCreation::ComputeNormalizationFactor() -> Compute factor for bin [", a_Element, ";",
                         a_View, ";", a_Sinogram, "]"));
  return mp_Normalization[a_Sinogram][a_View][a_Element];
}

float oSinoModeCreation::ComputeRandomRate(int a_Element, int a_View, int a_Sinogram) const
{
  if (!m_RandomLoaded) return 0.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oSinoModeCreation::ComputeRandomRate() -> Compute rate for bin [", a_Element, ";", a_View,
                         ";", a_Sinogram, "]"));
  return mp_Random[a_Sinogram][a_View][a_Element] / static_cast<float>(m_Duration);
}

float oSinoModeCreation::ComputeScatterRate(int a_Element, int a_View, int a_Sinogram) const
{
  if (!m_ScatterLoaded) return 0.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oSinoModeCreation::ComputeScatterRate() -> Compute rate for bin [", a_Element, ";", a_View,
                         ";", a_Sinogram, "]"));
  const int plane = mp_Table->GetPlaneBySinoIndex(a_Sinogram);
  return mp_Scatter[plane][a_View][a_Element] / static_cast<float>(m_Duration);
}

int oSinoModeCreation::ComputeTotalRandom()
{
  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::ComputeTotalRandom() -> Compute total random counts");
  if (!m_RandomLoaded)
  {
    Misc_LogErr("***** oSinoModeCreation::ComputeTotalRandom() -> Cannot compute total random before loading randoms !");
    return 1;
  }
  // One addition after the other in storage order, so that the total does
  // not depend on how the loop is written.
  const int64_t nbValues = static_cast<int64_t>(m_NbSinograms) * m_NbElementsViews;
  const float* values = mp_Random[0][0];
  double total = 0.0;
  for (int64_t i = 0; i < nbValues; i++) total += static_cast<double>(values[i]);
  m_TotalRandom = total;
  if (m_Verbose >= 1) Misc_LogOut(Misc_Str("  --> Total un-normalized counts: ", m_TotalRandom));
  return 0;
}

int oSinoModeCreation::ComputeTotalScatter()
{
  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::ComputeTotalScatter() -> Compute total scatter counts");
  if (!m_ScatterLoaded || !m_NormalizationLoaded)
  {
    Misc_LogErr(
      "***** oSinoModeCreation::ComputeTotalScatter() -> Cannot compute total scatter before loading scatters and normalization !");
    return 1;
  }
  double total = 0.0;
  for (int32_t s = 0; s < m_NbSinograms; s++)
  {
    const int plane = mp_Table->GetPlaneBySinoIndex(s);
    for (int32_t v = 0; v < m_NbViews; v++)
      total = AddNormalisedScatterRow(total, mp_Scatter[plane][v], mp_Normalization[s][v], m_NbElements);
  }
  m_TotalScatter = total;

  if (m_Verbose >= 1)
  {
    const double prompts = static_cast<double>(m_TotalPrompts);
    const double randoms = (m_TotalRandom != 0.0) ? m_TotalRandom : static_cast<double>(m_TotalDelays);
    const double scatter = m_TotalScatter;
    Misc_LogOut(Misc_Str("  --> Total un-normalized scatter counts: ", scatter));
    Misc_LogOut(Misc_Str("  --> Random proportion: ", kPercent * randoms / prompts, " %"));
    Misc_LogOut(Misc_Str("  --> Scatter proportion: ", kPercent * scatter / prompts, " %"));
    Misc_LogOut(Misc_Str("  --> Scatter fraction: ", kPercent * scatter / (prompts - randoms), " %"));
    Misc_LogOut(Misc_Str("  --> Trues / Prompts: ", (prompts - randoms - scatter) * kPercent / prompts, " %"));
  }
  return 0;
}

int oSinoModeCreation::ApplyScatterFraction()
{
  const double fraction = m_ScatterFraction;
  if (fraction < 0.0) return 0;
  if (m_Verbose >= 1) Misc_LogOut(Misc_Str("oSinoModeCreation::ApplyScatterFraction() -> Apply scatter fraction ", fraction));

  const int64_t nbBins = static_cast<int64_t>(m_NbSinograms) * m_NbElementsViews;
  double netTrues = 0.0;
  if (m_ShortPromptsLoaded)
  {
    int64_t sum = 0;
    const short* counts = mp_ShortPrompts[0][0];
    for (int64_t i = 0; i < nbBins; i++) sum += counts[i];
    netTrues = static_cast<double>(sum);
    if (m_Verbose >= 1) Misc_LogOut(Misc_Str("  --> Total net-trues: ", sum));
  }
  else if (m_FloatPromptsLoaded && m_RandomLoaded)
  {
    int64_t prompts = 0;
    const float* counts = mp_FloatPrompts[0][0];
    for (int64_t i = 0; i < nbBins; i++) prompts += static_cast<int64_t>(counts[i]);
    netTrues = static_cast<double>(prompts);
    const float* randoms = mp_Random[0][0];
    for (int64_t i = 0; i < nbBins; i++) netTrues -= static_cast<double>(randoms[i]);
    if (m_Verbose >= 1) Misc_LogOut(Misc_Str("  --> Total net-trues: ", netTrues));
  }
  else
    return 0;

  double scatterSum = 0.0;
  for (int32_t s = 0; s < m_NbSinograms; s++)
  {
    const int plane = mp_Table->GetPlaneBySinoIndex(s);
    for (int32_t v = 0; v < m_NbViews; v++)
      for (int32_t e = 0; e < m_NbElements; e++)
      {
        const double scatter = static_cast<double>(mp_Scatter[plane][v][e]);
        if (!m_NormalizationLoaded)
          scatterSum += scatter;
        else if (mp_Normalization[s][v][e] > 0.0f)
          scatterSum += scatter / static_cast<double>(mp_Normalization[s][v][e]);
      }
  }
  const double scale = netTrues * fraction / scatterSum;
  if (m_Verbose >= 1)
  {
    Misc_LogOut(Misc_Str("  --> Total un-normalized scatters: ", scatterSum));
    Misc_LogOut(Misc_Str("  --> Scale factor: ", scale));
  }
  const int64_t nbScatterValues = static_cast<int64_t>(mp_Scanner->m_NbPlanes) * m_NbElementsViews;
  float* scatter = mp_Scatter[0][0];
  for (int64_t i = 0; i < nbScatterValues; i++)
    scatter[i] = static_cast<float>(static_cast<double>(scatter[i]) * scale);
  return 0;
}
