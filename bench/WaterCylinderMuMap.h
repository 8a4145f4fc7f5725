// The full-size mu-map of the projection benchmarks: a water cylinder
// (0.096 cm^-1, radius 150 mm, over the whole axial extent) in a
// 344 x 344 x 127 volume of 2.08626 x 2.08626 x 2.03125 mm voxels, centred
// on the scanner axis; symmetric in y, so a row mirror leaves it unchanged.
#ifndef VELDAR_BENCH_WATERCYLINDERMUMAP_H
#define VELDAR_BENCH_WATERCYLINDERMUMAP_H

#include <cstddef>
#include <vector>

namespace benchmumap
{
const int kMuMapDims[3] = {344, 344, 127};
const double kMuMapVoxelSizes[3] = {2.08626, 2.08626, 2.03125};  // mm
const float kWaterMu = 0.096f;                                     // cm^-1
const double kCylinderRadius = 150.0;                              // mm

inline size_t NbVoxels()
{
  return static_cast<size_t>(kMuMapDims[0]) * kMuMapDims[1] * kMuMapDims[2];
}

// Fills NbVoxels() values, x fastest, then y, then z.
inline void FillWaterCylinder(float* ap_Volume)
{
  const int nx = kMuMapDims[0];
  const int ny = kMuMapDims[1];
  const int nz = kMuMapDims[2];
  for (int y = 0; y < ny; ++y)
  {
    for (int x = 0; x < nx; ++x)
    {
      const double cx = (x + 0.5 - nx * 0.5) * kMuMapVoxelSizes[0];
      const double cy = (y + 0.5 - ny * 0.5) * kMuMapVoxelSizes[1];
      const float mu = (cx * cx + cy * cy <= kCylinderRadius * kCylinderRadius) ? kWaterMu : 0.0f;
      for (int z = 0; z < nz; ++z) ap_Volume[x + y * nx + static_cast<size_t>(z) * nx * ny] = mu;
    }
  }
}
}  // namespace benchmumap

#endif
