// Attenuation correction factor of a line of response through the loaded
// mu-map.
//
// The end points (mm, scanner frame, ring 0 at z = 0) are first moved so
// that the middle of the rings lies at z = 0, where the mu-map is centred,
// then by half a voxel in x and y by the signs of the mu-map's orientation
// (no shift for an orientation without signs). Two tracers, chosen when the
// mu-map is loaded: the merged lists in double precision
// (oListModeMergedSiddon), or the incremental walk of the sinogram
// converter (oSiddonProjection), which integrates from point 2 on to where
// the line leaves the volume.
#include "oListModeCreation.h"

#include "oCrystalCentres.h"
#include "oListModeMergedSiddon.h"
#include "oMessages.h"
#include "oScanner.h"
#include "oSiddonProjection.h"

#include <cmath>

float oListModeCreation::ComputeACF(int a_CrystalID1, int a_CrystalID2) const
{
  // Callers without a scratch of their own: each thread keeps its lists
  // between calls, so it allocates once, not once per line.
  static thread_local MergedListScratch scratch;
  return ComputeACF(a_CrystalID1, a_CrystalID2, scratch);
}

float oListModeCreation::ComputeACF(int a_CrystalID1, int a_CrystalID2, MergedListScratch& a_Scratch) const
{
  if (!m_AttenuationLoaded) return 1.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oListModeCreation::ComputeACF() -> Compute acf for crystal IDs [", a_CrystalID1, ";",
                         a_CrystalID2, "]"));
  double x1, y1, z1, x2, y2, z2;
  Misc_GetCrystalCentre(*mp_Scanner, a_CrystalID1, x1, y1, z1);
  Misc_GetCrystalCentre(*mp_Scanner, a_CrystalID2, x2, y2, z2);
  return static_cast<float>(SiddonAttenuationProjection(x1, y1, z1, x2, y2, z2, a_Scratch));
}

double oListModeCreation::SiddonAttenuationProjection(double a_X1, double a_Y1, double a_Z1, double a_X2,
                                                      double a_Y2, double a_Z2) const
{
  static thread_local MergedListScratch scratch;
  return SiddonAttenuationProjection(a_X1, a_Y1, a_Z1, a_X2, a_Y2, a_Z2, scratch);
}

double oListModeCreation::SiddonAttenuationProjection(double a_X1, double a_Y1, double a_Z1, double a_X2,
                                                      double a_Y2, double a_Z2, MergedListScratch& a_Scratch) const
{
  if (!m_AttenuationLoaded || mp_MuMap == nullptr) return 1.0;
  const double axialOffset = Misc_GetMuMapAxialOffset(*mp_Scanner);
  const double z1 = a_Z1 - axialOffset;
  const double z2 = a_Z2 - axialOffset;
  const double shiftX = m_MuMapVoxelSizeX * m_HalfVoxelShiftSignX;
  const double shiftY = m_MuMapVoxelSizeY * m_HalfVoxelShiftSignY;
  const double x1 = std::fma(shiftX, 0.5, a_X1);
  const double x2 = std::fma(shiftX, 0.5, a_X2);
  const double y1 = std::fma(shiftY, 0.5, a_Y1);
  const double y2 = std::fma(shiftY, 0.5, a_Y2);

  if (m_UseMergedListSiddon)
  {
    oListModeMergedSiddon tracer;
    tracer.SetVolume(mp_MuMap, m_MuMapNbVoxelsX, m_MuMapNbVoxelsY, m_MuMapNbVoxelsZ, m_MuMapVoxelSizeX,
                     m_MuMapVoxelSizeY, m_MuMapVoxelSizeZ);
    return tracer.MergedListSiddon(x1, y1, z1, x2, y2, z2, a_Scratch);
  }
  oSiddonProjection walk;
  walk.SetVolume(mp_MuMap, m_MuMapNbVoxelsX, m_MuMapNbVoxelsY, m_MuMapNbVoxelsZ, m_MuMapVoxelSizeX,
                 m_MuMapVoxelSizeY, m_MuMapVoxelSizeZ);
  return walk.IncrementalSiddonWalk(x1, y1, z1, x2, y2, z2);
}
