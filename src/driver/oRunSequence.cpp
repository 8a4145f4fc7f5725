#include "oRunSequence.h"

#include "oMessages.h"
#include "oOutputManager.h"
#include "oSinoModeCreation.h"

#include <iostream>
#include <string>

namespace
{
// The converter of the run. After a failure nothing is deleted: the
// converter, its tables and arrays stay until the process ends.
oSinoModeCreation* g_Converter = nullptr;

// main's own error line after a failed step, which has already told its own.
int Fail(const std::string& a_Line)
{
  Misc_LogErr(a_Line);
  return 1;
}
}  // namespace

int PrepareConversion(const RunSettings& a_Settings, oSinoModeCreation** app_Converter)
{
  const std::string none;
  oSinoModeCreation* converter =
    new oSinoModeCreation(a_Settings.m_ScannerName, 1, true, a_Settings.m_Seed, a_Settings.m_Verbose,
                          static_cast<double>(a_Settings.m_CalibrationFactor));
  *app_Converter = converter;
  if (converter->SetNbThreads(a_Settings.m_NbThreads))
    return Fail(Misc_Str("***** Error while setting the number of threads (", a_Settings.m_NbThreads, ") !"));
  if (converter->InitConversionTable(none)) return Fail("***** Error while initializing output sinogram !");
  if (converter->InitInputFiles(none, none, a_Settings.m_PromptsHeader, none, a_Settings.m_RandomsHeader,
                                a_Settings.m_ScatterHeader, a_Settings.m_NormalizationHeader,
                                a_Settings.m_AttenuationPath, a_Settings.m_AttenuationType, 0.0f, false))
    return Fail("***** Error while initializing input sinograms !");
  // The randoms total comes first: the scatter report uses it.
  if (!a_Settings.m_RandomsHeader.empty() && converter->ComputeTotalRandom())
    return Fail("***** Error while computing total random counts !");
  if (!a_Settings.m_ScatterHeader.empty() && converter->ComputeTotalScatter())
    return Fail("***** Error while computing total scatter counts !");
  if (converter->InitCrystalMap(none, true)) return Fail("***** Error while initializing u-map !");
  return 0;
}

int RunConversionSequence(const RunSettings& a_Settings, oOutputManager* ap_Manager)
{
  if (PrepareConversion(a_Settings, &g_Converter)) return 1;
  if (g_Converter->ProcessListMode(a_Settings.m_RootName, true, a_Settings.m_NbThreads, true))
    return Fail("***** Error while processing the list-mode file !");
  delete g_Converter;
  g_Converter = nullptr;
  delete ap_Manager;
  std::cout << std::endl;
  return 0;
}
