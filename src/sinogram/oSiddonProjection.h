// Ray tracing of a segment through a mu-map volume (Siddon's method): the
// attenuation correction factor exp(line integral / 10) of the segment, with
// the line integral in mm x cm^-1.
//
// The volume is a read-only view: nx x ny x nz float values (cm^-1), x
// fastest, voxel (x, y, z) at x + y*nx + z*nx*ny, voxel sizes in mm. It is
// centred on the origin along every axis: the planes of axis x lie at
// -Sx/2 + p*vx, p = 0 ... nx, with Sx = nx*vx.
//
// Two variants, whose results depend on their precision and on which
// multiply-adds are fused (std::fmaf / std::fma); the build forbids any other
// contraction:
// - MergedListSiddon: crossing parameters, lengths and the running sum in
//   single precision, plane positions and voxel indices in double. It
//   integrates exactly between the two points. It runs in phases over a
//   per-thread scratch that only grows (a run allocates once per thread,
//   not per call): the three crossing lists, their merge with the range
//   inserted, the lengths and voxels of all intervals (the lists and the
//   intervals in vector registers, their elements being independent), then
//   the sequential sum. Every value is computed with the same exactly rounded
//   operations and summed in merged order, so the result is bit for bit
//   that of building and merging the lists step by step.
// - IncrementalSiddonWalk: double precision, walks voxel by voxel from the
//   entry point (point 2 or the volume's entry, whichever comes later) until
//   the line leaves the volume, also beyond point 1.
//
// Both methods are const and may be called from any number of threads at
// once on the same object (the merged variant's scratch is per thread).
// The walk allocates nothing; the merged variant only when its thread's
// scratch must grow for a longer segment than any before.
#ifndef VELDAR_OSIDDONPROJECTION_H
#define VELDAR_OSIDDONPROJECTION_H

#include <cstdint>

class oSiddonProjection
{
  public:
    oSiddonProjection();

    // Points the projector at a volume (not copied, must outlive its use).
    // Dimensions must be at least 1 and voxel sizes above 0 (the mu-map
    // reader refuses anything else).
    void SetVolume(const float* ap_MuMap, int a_DimX, int a_DimY, int a_DimZ,
                   double a_VoxelSizeX, double a_VoxelSizeY, double a_VoxelSizeZ);

    // Factor of the segment from point 1 to point 2 (mm); 1.0 when the
    // segment misses the volume, never below 1.0.
    double MergedListSiddon(double a_X1, double a_Y1, double a_Z1,
                            double a_X2, double a_Y2, double a_Z2) const;
    double IncrementalSiddonWalk(double a_X1, double a_Y1, double a_Z1,
                                 double a_X2, double a_Y2, double a_Z2) const;

  private:
    // Per-axis constants of one volume.
    struct Axis
    {
      int m_Dim;             // voxel count n
      double m_VoxelSize;    // v, mm
      float m_HalfSizeF;     // float(double(float(n)) * v) * 0.5, the merged variant's half size
      double m_HalfSizeD;    // n * 0.5 * v, the walk's half size
    };

    // Voxel index counted from 1 of a coordinate offset t = float(d*mid):
    // trunc(((t + c) + H) / v + 1), or 0 when it lies outside 1 ... n.
    static int VoxelIndexFromOne(const Axis& a_Axis, float a_Offset, double a_Coord);

    const float* mp_MuMap;
    int m_DimXY;
    Axis m_Axes[3];
};

#endif
