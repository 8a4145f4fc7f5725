/*
 * Turns the corner coordinates of the crystal map into line end points for the attenuation
 * projection. The table of centres is built once from the scanner, then averaged over the crystal
 * pairs of each bin without touching the scanner again. The axial offset is separate and is not
 * applied to the centres here.
 */
#include "oCrystalCentres.h"

#include "oScanner.h"

#include <cmath>

void Misc_GetCrystalCentre(const oScanner& a_Scanner, int a_CrystalID, double& a_X, double& a_Y, double& a_Z)
{
  // The cast stays outside the sum: widening each corner first would change the rounding and so
  // the last digits of the results.
  a_X = static_cast<double>(a_Scanner.mp_CrystalX1[a_CrystalID] + a_Scanner.mp_CrystalX2[a_CrystalID]) * 0.5;
  a_Y = static_cast<double>(a_Scanner.mp_CrystalY1[a_CrystalID] + a_Scanner.mp_CrystalY2[a_CrystalID]) * 0.5;
  a_Z = static_cast<double>(a_Scanner.mp_CrystalZ1[a_CrystalID] + a_Scanner.mp_CrystalZ2[a_CrystalID]) * 0.5;
}

std::vector<double> Misc_ComputeCrystalCentres(const oScanner& a_Scanner)
{
  std::vector<double> centres(static_cast<size_t>(a_Scanner.m_NbCrystals) * 3);
  for (int id = 0; id < a_Scanner.m_NbCrystals; ++id)
  {
    double* centre = centres.data() + static_cast<size_t>(id) * 3;
    Misc_GetCrystalCentre(a_Scanner, id, centre[0], centre[1], centre[2]);
  }
  return centres;
}

void Misc_GetMeanCrystalCentres(const double* ap_CrystalCentres, const unsigned int* ap_IDs1,
                                const unsigned int* ap_IDs2, int a_NbLORs, double a_Centres[6])
{
  for (int c = 0; c < 6; ++c) a_Centres[c] = 0.0;
  for (int l = 0; l < a_NbLORs; ++l)
  {
    // The IDs index the table unchecked, so they must come from the same scanner as the table.
    const double* first = ap_CrystalCentres + static_cast<size_t>(ap_IDs1[l]) * 3;
    const double* second = ap_CrystalCentres + static_cast<size_t>(ap_IDs2[l]) * 3;
    for (int c = 0; c < 3; ++c) a_Centres[c] += first[c];
    for (int c = 0; c < 3; ++c) a_Centres[3 + c] += second[c];
  }
  const double count = static_cast<double>(a_NbLORs);
  for (int c = 0; c < 6; ++c) a_Centres[c] /= count;
}

double Misc_GetMuMapAxialOffset(const oScanner& a_Scanner)
{
  // Ring 0 has its centre at z = 0, so the rings begin half a crystal below it. A length of 256 mm
  // with 4 mm crystals gives 128 - 2 = 126 mm.
  return std::fma(static_cast<double>(a_Scanner.m_AxialLength), 0.5,
                  -(static_cast<double>(a_Scanner.m_CrystalAxialSize) * 0.5));
}
