// Merged-list ray tracing of a segment through a mu-map in double precision
// (Siddon's method), the list-mode converter's variant: the attenuation
// correction factor exp(line integral / 10) of the segment, the line
// integral in mm x cm^-1, integrated exactly between the two points.
//
// Volume: a read-only view of nx x ny x nz float values (cm^-1), x fastest,
// voxel (x, y, z) at x + y*nx + z*nx*ny, voxel sizes in mm, centred on the
// origin along every axis: the planes of axis x are numbered 1 ... nx + 1,
// plane i at -Hx + (i - 1)*vx with Hx = nx*vx*0.5.
//
// Every quantity is a double, and the multiply-adds named in the source are
// fused (std::fma); the build forbids any other contraction, so the result
// is fixed to the last bit. Points are P(alpha) = P1 + alpha*(P2 - P1).
//
// The tracer is const and may be used from any number of threads at once;
// each thread passes its own scratch, which only grows.
#ifndef VELDAR_OLISTMODEMERGEDSIDDON_H
#define VELDAR_OLISTMODEMERGEDSIDDON_H

#include <cstdint>
#include <vector>

// Crossing lists, merged lists, interval lengths and voxels of one
// thread's calls.
struct MergedListScratch
{
  std::vector<double> m_Values;
  std::vector<int32_t> m_Voxels;
};

class oListModeMergedSiddon
{
  public:
    oListModeMergedSiddon();

    // Points the tracer at a volume (not copied, must outlive its use).
    // Dimensions at least 1, voxel sizes above 0 (the mu-map reader refuses
    // anything else).
    void SetVolume(const float* ap_MuMap, int a_DimX, int a_DimY, int a_DimZ, double a_VoxelSizeX,
                   double a_VoxelSizeY, double a_VoxelSizeZ);

    // Factor of the segment from point 1 to point 2 (mm); exactly 1.0 when
    // the segment misses the volume, never below 1.0 for finite points.
    double MergedListSiddon(double a_X1, double a_Y1, double a_Z1, double a_X2, double a_Y2, double a_Z2,
                            MergedListScratch& a_Scratch) const;

  private:
    const float* mp_MuMap;
    int m_Dims[3];
    double m_VoxelSizes[3];
    double m_HalfSizes[3];  // n * v * 0.5
};

#endif
