// The settings of one command-line run, as read by main.
#ifndef VELDAR_ORUNSETTINGS_H
#define VELDAR_ORUNSETTINGS_H

#include <string>

struct RunSettings
{
  std::string m_RootName;
  std::string m_PromptsHeader;
  std::string m_NormalizationHeader;
  std::string m_RandomsHeader;
  std::string m_ScatterHeader;
  std::string m_AttenuationPath;
  int m_AttenuationType = -1;  // -1 none, 0 mu-map header (-a), 1 attenuation-factor sinogram (-A)
  float m_CalibrationFactor = 1.0f;
  int m_Verbose = 0;
  int m_NbThreads = 1;
  int m_Seed = -1;
  std::string m_ScannerName = "mmr";
};

#endif
