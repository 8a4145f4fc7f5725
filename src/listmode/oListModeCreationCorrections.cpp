// Per-event correction terms of the list-mode converter and the totals of
// one replicate.
//
// Rates: the value of the bin in the current frame, times the dose
// fraction, divided by the frame's duration (in double precision), rounded
// to single precision, then divided by the number of replicates in single
// precision. A frame uses normalisation frame 0 when one normalisation frame
// is loaded, its own otherwise, and scatter and randoms frame 0 when the
// correction set has one frame (without scatter, whose normalisation frames
// may be several), its own otherwise. One randoms frame that serves a frame
// table of several frames holds the randoms of them all: its rates are
// divided by the span of the table (the stop of its last frame less the
// start of its first), so that they do not depend on how the table splits
// the acquisition. The totals add in double precision in a
// fixed order (frame, sinogram, view, element): another order gives other
// last bits.
#include "oListModeCreation.h"

#include "oMessages.h"
#include "oTableMmr.h"

namespace
{
std::string BinText(int a_Element, int a_View, int a_Sinogram)
{
  return Misc_Str("[", a_Element, ";", a_View, ";", a_Sinogram, "]");
}
}  // namespace

float oListModeCreation::GetRateDuration(int32_t a_Frame) const
{
  if (RatesSpanTheFrameTable()) return GetTimingStop() - GetTimingStart();
  return mp_FrameDuration[a_Frame];
}

float oListModeCreation::ComputeFrameRate(float a_Value, int32_t a_Frame) const
{
  const double duration = static_cast<double>(GetRateDuration(a_Frame));
  const double rate = static_cast<double>(a_Value) * m_DoseFraction / duration;
  return static_cast<float>(rate) / static_cast<float>(m_NbReplicates);
}

float oListModeCreation::NormalizationFactorOfFrame(int a_Element, int a_View, int a_Sinogram, int32_t a_Frame) const
{
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oListModeCreation::ComputeNormalizationFactor() -> Compute factor for bin ",
                         BinText(a_Element, a_View, a_Sinogram)));
  return mp_Normalization[GetNormalizationFrame(a_Frame)][a_Sinogram][a_View][a_Element];
}

float oListModeCreation::ComputeScatterRate(int a_Element, int a_View, int a_Sinogram) const
{
  return ScatterRateOfFrame(a_Element, a_View, a_Sinogram, m_CurrentFrame);
}

float oListModeCreation::ScatterRateOfFrame(int a_Element, int a_View, int a_Sinogram, int32_t a_Frame) const
{
  if (!m_ScatterLoaded || !m_NormalizationLoaded) return 0.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oListModeCreation::ComputeScatterRate() -> Compute rate for bin ",
                         BinText(a_Element, a_View, a_Sinogram)));
  const int plane = mp_Table->GetPlaneBySinoIndex(a_Sinogram);
  const int32_t frame = GetCorrectionFrame(a_Frame);
  return ComputeFrameRate(mp_Scatter[frame][plane][a_View][a_Element], frame);
}

float oListModeCreation::ComputeRandomRate(int a_Element, int a_View, int a_Sinogram) const
{
  return RandomRateOfFrame(a_Element, a_View, a_Sinogram, m_CurrentFrame);
}

float oListModeCreation::RandomRateOfFrame(int a_Element, int a_View, int a_Sinogram, int32_t a_Frame) const
{
  if (!m_RandomLoaded) return 0.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oListModeCreation::ComputeRandomRate() -> Compute rate for bin ",
                         BinText(a_Element, a_View, a_Sinogram)));
  const int32_t frame = GetCorrectionFrame(a_Frame);
  return ComputeFrameRate(mp_Random[frame][a_Sinogram][a_View][a_Element], frame);
}

float oListModeCreation::ComputeNormalizationFactor(int a_Element, int a_View, int a_Sinogram) const
{
  if (!m_NormalizationLoaded) return 1.0f;
  return NormalizationFactorOfFrame(a_Element, a_View, a_Sinogram, m_CurrentFrame);
}

float oListModeCreation::ComputeACFFromSino(int a_Element, int a_View, int a_Sinogram) const
{
  // A mu-map gives its factors per line of response, not per bin.
  if (!m_AttenuationLoaded || m_AttenuationMode == 0 || mp_ACFSinogram == nullptr) return 1.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oListModeCreation::ComputeACFFromSino() -> Compute factor for bin ",
                         BinText(a_Element, a_View, a_Sinogram)));
  return mp_ACFSinogram[a_Sinogram][a_View][a_Element];
}

float oListModeCreation::ComputeCountLor(int a_Element, int a_View, int a_Sinogram) const
{
  if (!m_ScatterLoaded || mp_CountLor == nullptr) return 1.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oListModeCreation::ComputeCountLor() -> Compute factor for bin ",
                         BinText(a_Element, a_View, a_Sinogram)));
  return static_cast<float>(mp_CountLor[a_Sinogram][a_View][a_Element]);
}

float oListModeCreation::ComputeTotalScatter() const
{
  if (!m_ScatterLoaded || !m_NormalizationLoaded) return 0.0f;
  if (m_Verbose >= 2)
    Misc_LogOut("oListModeCreation::ComputeTotalScatter() -> Compute the total scatter quantity over all frames ...");
  const bool trace = m_Verbose >= 5;
  double sum = 0.0;
  for (int32_t f = 0; f < m_NbFrames; ++f)
  {
    for (int s = 0; s < m_NbSinograms; ++s)
    {
      const float* const* planes = mp_Scatter[f][mp_Table->GetPlaneBySinoIndex(s)];
      const float* const* factors = mp_Normalization[GetNormalizationFrame(f)][s];
      for (int v = 0; v < m_NbViews; ++v)
      {
        const float* row = planes[v];
        const float* factorRow = factors[v];
        for (int e = 0; e < m_NbElements; ++e)
        {
          const float factor = trace ? NormalizationFactorOfFrame(e, v, s, f) : factorRow[e];
          // Only an exact 0 is skipped; a factor that is not a number is not.
          if (factor == 0.0f) continue;
          sum += static_cast<double>(row[e]) / static_cast<double>(factor);
        }
      }
    }
  }
  return static_cast<float>(sum * m_DoseFraction / static_cast<double>(m_NbReplicates));
}

float oListModeCreation::ComputeTotalRandom() const
{
  if (!m_RandomLoaded) return 0.0f;
  if (m_Verbose >= 2)
    Misc_LogOut("oListModeCreation::ComputeTotalRandom() -> Compute the total random quantity over all frames ...");
  double sum = 0.0;
  const int64_t nbValues = static_cast<int64_t>(m_NbSinograms) * m_NbViews * m_NbElements;
  for (int32_t f = 0; f < m_NbFrames; ++f)
  {
    // One contiguous block per frame, in sinogram, view, element order.
    const float* values = mp_Random[f][0][0];
    for (int64_t i = 0; i < nbValues; ++i) sum += static_cast<double>(values[i]);
  }
  return static_cast<float>(sum * m_DoseFraction / static_cast<double>(m_NbReplicates));
}
