#include "oCrystalCentres.h"

#include "oScanner.h"

#include <cmath>

void Misc_GetCrystalCentre(const oScanner& a_Scanner, int a_CrystalID, double& a_X, double& a_Y, double& a_Z)
{
  a_X = static_cast<double>(a_Scanner.mp_CrystalX1[a_CrystalID] + a_Scanner.mp_CrystalX2[a_CrystalID]) * 0.5;
  a_Y = static_cast<double>(a_Scanner.mp_CrystalY1[a_CrystalID] + a_Scanner.mp_CrystalY2[a_CrystalID]) * 0.5;
  a_Z = static_cast<double>(a_Scanner.mp_CrystalZ1[a_CrystalID] + a_Scanner.mp_CrystalZ2[a_CrystalID]) * 0.5;
}

void Misc_GetMeanCrystalCentres(const oScanner& a_Scanner, const unsigned int* ap_IDs1,
                                const unsigned int* ap_IDs2, int a_NbLORs, double a_Centres[6])
{
  for (int c = 0; c < 6; ++c) a_Centres[c] = 0.0;
  for (int l = 0; l < a_NbLORs; ++l)
  {
    double centre[6];
    Misc_GetCrystalCentre(a_Scanner, static_cast<int>(ap_IDs1[l]), centre[0], centre[1], centre[2]);
    Misc_GetCrystalCentre(a_Scanner, static_cast<int>(ap_IDs2[l]), centre[3], centre[4], centre[5]);
    for (int c = 0; c < 6; ++c) a_Centres[c] += centre[c];
  }
  const double count = static_cast<double>(a_NbLORs);
  for (int c = 0; c < 6; ++c) a_Centres[c] /= count;
}

double Misc_GetMuMapAxialOffset(const oScanner& a_Scanner)
{
  return std::fma(static_cast<double>(a_Scanner.m_AxialLength), 0.5,
                  -(static_cast<double>(a_Scanner.m_CrystalAxialSize) * 0.5));
}
