// The histogram conversion run in-process on the tiny acquisition of
// OutputFixture.h, as the command line runs it.
#ifndef VELDAR_TESTS_OUTPUTRUNFIXTURE_H
#define VELDAR_TESTS_OUTPUTRUNFIXTURE_H

#include "OutputFixture.h"
#include "oOutputManager.h"
#include "oRunSequence.h"
#include "oRunSettings.h"
#include "oSinoModeCreation.h"

#include <cstdint>
#include <memory>
#include <string>

namespace outputfixture
{
// The output manager must outlive every message. The previous one goes
// before a new one is made, since a root it holds is locked. One for every
// test file.
inline std::unique_ptr<oOutputManager>& Manager()
{
  static std::unique_ptr<oOutputManager> s_Manager;
  return s_Manager;
}

struct Inputs
{
  bool m_Randoms = true;
  bool m_Scatter = true;
  int m_AttenuationType = 1;  // -1 none, 0 mu-map, 1 ACF sinogram
  std::string m_Prompts = "prompts.s.hdr";
  std::string m_Norm = "norm.n.hdr";
};

// Runs the command-line sequence in-process on the fixture in the working
// directory, up to the conversion loop as the program does, then the loop
// with the given options; returns ProcessListMode's result (or 2 when an
// earlier step failed). a_Converter, when given, receives the converter for
// inspection.
inline int Convert(const std::string& a_Root, int a_NbThreads, const Inputs& a_Inputs = Inputs(),
                   bool a_VeldarFormat = true, std::unique_ptr<oSinoModeCreation>* ap_Converter = nullptr,
                   bool a_EqualLORs = true)
{
  Manager().reset();
  Manager().reset(new oOutputManager(a_Root, 0));
  RunSettings settings;
  settings.m_RootName = a_Root;
  settings.m_PromptsHeader = a_Inputs.m_Prompts;
  settings.m_NormalizationHeader = a_Inputs.m_Norm;
  settings.m_RandomsHeader = a_Inputs.m_Randoms ? "randoms.s.hdr" : "";
  settings.m_ScatterHeader = a_Inputs.m_Scatter ? "scatter.s.hdr" : "";
  settings.m_AttenuationPath = a_Inputs.m_AttenuationType == 1 ? "acf.a" : a_Inputs.m_AttenuationType == 0 ? "umap.v.hdr" : "";
  settings.m_AttenuationType = a_Inputs.m_AttenuationType;
  settings.m_NbThreads = a_NbThreads;
  settings.m_Seed = 5;
  oSinoModeCreation* prepared = nullptr;
  const int preparation = PrepareConversion(settings, &prepared);
  std::unique_ptr<oSinoModeCreation> converter(prepared);
  if (preparation) return 2;
  const int result = converter->ProcessListMode(a_Root, a_EqualLORs, a_NbThreads, a_VeldarFormat);
  if (ap_Converter != nullptr) *ap_Converter = std::move(converter);
  return result;
}

// Kept bins of the fixture: 837 x 6 x 4 bins, less 6 gap bins per sinogram
// ((e0,v4), (e0,v5), (e1,v5), (e2,v4), (e2,v5), (e3,v4)) and the two bins of
// sinogram 0 with a normalisation factor of 0 and -1.
const int64_t kKeptBins = 837 * 24 - 837 * 6 - 2;
}  // namespace outputfixture

#endif
