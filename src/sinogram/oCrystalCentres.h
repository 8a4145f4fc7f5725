// Crystal centres used as the ends of a line of response by the attenuation
// projection: the mid-point of the two corners of a crystal in the crystal
// map (mm, scanner frame, ring 0 at z = 0).
//
// Precision: per axis the two corners are added in single precision, then
// the sum is widened to double and multiplied by 0.5.
#ifndef VELDAR_OCRYSTALCENTRES_H
#define VELDAR_OCRYSTALCENTRES_H

#include <vector>

class oScanner;

// Centre of one crystal of the scanner's crystal map (no check of the ID).
void Misc_GetCrystalCentre(const oScanner& a_Scanner, int a_CrystalID, double& a_X, double& a_Y, double& a_Z);

// The centres of every crystal of the scanner's crystal map, as
// Misc_GetCrystalCentre gives them: x, y, z of crystal i at 3 i, 3 i + 1,
// 3 i + 2. The conversion loop reads them from this table (one cache line
// per crystal instead of six arrays).
std::vector<double> Misc_ComputeCrystalCentres(const oScanner& a_Scanner);

// Mean centres of the first crystals and of the second crystals of a_NbLORs
// lines of response (a_NbLORs >= 1), from a table of Misc_ComputeCrystalCentres:
// the centres are accumulated in double precision in LOR order and each of
// the six sums divided by a_NbLORs. a_Centres receives x1, y1, z1 (first
// crystals), x2, y2, z2 (second ones).
void Misc_GetMeanCrystalCentres(const double* ap_CrystalCentres, const unsigned int* ap_IDs1,
                                const unsigned int* ap_IDs2, int a_NbLORs, double a_Centres[6]);

// Distance along z (mm) from ring 0 to the middle of the crystal rings, where
// a mu-map is centred: axial length x 0.5 - crystal axial size x 0.5, in
// double from the single-precision scanner values, as one fused
// multiply-add. Subtracted from the z of both ends of a line before tracing.
double Misc_GetMuMapAxialOffset(const oScanner& a_Scanner);

#endif
