// The phantom of the synthetic demonstration acquisition: a water cylinder
// on a bed, in the scanner frame (mm, origin at the centre of the field of
// view, image y growing downwards), attenuation in cm^-1. The acquisition
// generator draws its counts and writes its mu-map from it, and the
// projection benchmarks build the same mu-map in memory.
#ifndef VELDAR_DEMOPHANTOM_H
#define VELDAR_DEMOPHANTOM_H

#include <cmath>
#include <cstddef>

namespace demophantom
{
const double kCylinderRadius = 100.0;      // mm
const double kCylinderHalfLength = 100.0;  // mm
const float kWaterMu = 0.096f;             // water at 511 keV, cm^-1
const double kBedHalfWidth = 180.0;        // mm
const double kBedTop = 105.0;              // mm: the bed lies below the cylinder
const double kBedBottom = 115.0;           // mm
const float kBedMu = 0.03f;                // light plastic, cm^-1

// Full-size mu-map of the acquisition: 344 x 344 x 127 voxels.
const int kMuMapDims[3] = {344, 344, 127};
const double kMuMapVoxelSizes[3] = {2.08626, 2.08626, 2.03125};  // mm

// Attenuation at the point (x, y, z).
inline float MuAt(double a_X, double a_Y, double a_Z)
{
  if (a_X * a_X + a_Y * a_Y <= kCylinderRadius * kCylinderRadius && std::fabs(a_Z) <= kCylinderHalfLength)
    return kWaterMu;
  if (std::fabs(a_X) <= kBedHalfWidth && a_Y >= kBedTop && a_Y <= kBedBottom) return kBedMu;
  return 0.0f;
}

// Attenuation at the centre of voxel (x, y, z) of an nx x ny x nz volume
// centred on the origin.
inline float VoxelMu(int a_X, int a_Y, int a_Z, const int (&a_Dims)[3], const double (&a_VoxelSizes)[3])
{
  return MuAt((a_X + 0.5 - 0.5 * a_Dims[0]) * a_VoxelSizes[0], (a_Y + 0.5 - 0.5 * a_Dims[1]) * a_VoxelSizes[1],
              (a_Z + 0.5 - 0.5 * a_Dims[2]) * a_VoxelSizes[2]);
}

// Fills a volume, x fastest, then y, then z.
inline void FillMuMap(float* ap_Volume, const int (&a_Dims)[3], const double (&a_VoxelSizes)[3])
{
  for (int z = 0; z < a_Dims[2]; ++z)
    for (int y = 0; y < a_Dims[1]; ++y)
      for (int x = 0; x < a_Dims[0]; ++x)
        ap_Volume[x + static_cast<size_t>(a_Dims[0]) * (y + static_cast<size_t>(a_Dims[1]) * z)] =
          VoxelMu(x, y, z, a_Dims, a_VoxelSizes);
}
}  // namespace demophantom

#endif
