#include "oRunSequence.h"

#include "oMessages.h"
#include "oOutputManager.h"
#include "oSinoModeCreation.h"

#include <cstdlib>
#include <iostream>

namespace
{
// main's own error line, then the end of the process: the failing operation
// has already told its own line, and nothing is deleted on the way out.
[[noreturn]] void EndRun(const char* a_Line)
{
  Misc_LogErr(a_Line);
  std::exit(1);
}
}  // namespace

int RunConversionSequence(const RunSettings& a_Settings, oOutputManager* ap_Manager)
{
  const std::string none;
  oSinoModeCreation* converter =
    new oSinoModeCreation(a_Settings.m_ScannerName, 1, true, a_Settings.m_Seed, a_Settings.m_Verbose,
                          static_cast<double>(a_Settings.m_CalibrationFactor));
  converter->SetNbThreads(a_Settings.m_NbThreads);
  if (converter->InitConversionTable(none)) EndRun("***** Error while initializing output sinogram !");
  if (converter->InitInputFiles(none, none, a_Settings.m_PromptsHeader, none, a_Settings.m_RandomsHeader,
                                a_Settings.m_ScatterHeader, a_Settings.m_NormalizationHeader,
                                a_Settings.m_AttenuationPath, a_Settings.m_AttenuationType, 0.0f, false))
    EndRun("***** Error while initializing input sinograms !");
  // The randoms total comes first: the scatter report uses it.
  if (!a_Settings.m_RandomsHeader.empty() && converter->ComputeTotalRandom())
    EndRun("***** Error while computing total random counts !");
  if (!a_Settings.m_ScatterHeader.empty() && converter->ComputeTotalScatter())
    EndRun("***** Error while computing total scatter counts !");
  if (converter->InitCrystalMap(none, true)) EndRun("***** Error while initializing u-map !");
  if (converter->ProcessListMode(a_Settings.m_RootName, true, a_Settings.m_NbThreads, true))
    EndRun("***** Error while processing the list-mode file !");
  delete converter;
  delete ap_Manager;
  std::cout << std::endl;
  return 0;
}
