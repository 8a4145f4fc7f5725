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
//   integrates exactly between the two points, over the intervals between
//   the sorted crossings of the x, y and z planes and the two ends of the
//   segment's range inside the volume, in that order.
// - IncrementalSiddonWalk: double precision, walks voxel by voxel from the
//   entry point (point 2 or the volume's entry, whichever comes later) until
//   the line leaves the volume, also beyond point 1.
//
// Skipping what cannot change the sum: an interval whose voxel holds 0 (or
// -0) adds exactly nothing (fmaf(length, 0, sum) is sum for every finite
// length, and the sum, starting at +0, is never -0). RestrictToNonZeroBox
// finds once per volume the box of voxels that are not 0; the merged tracer
// then works only on the run of the merged list around that box: its
// crossings are the same elements of the same lists (each computed by the
// same formula from its plane number), so the float sum is bit for bit the
// one over the whole list. The run is found from the box and proven to hold
// every interval whose voxel lies in the box before it is used; where that
// proof fails, or a value is not finite, the whole list is traced.
//
// Both methods are const and may be called from any number of threads at
// once on the same object; each thread passes its own oSiddonScratch.
// The walk allocates nothing, the merged variant nothing once the scratch
// has been reserved for the volume.
#ifndef VELDAR_OSIDDONPROJECTION_H
#define VELDAR_OSIDDONPROJECTION_H

#include <cstdint>
#include <vector>

class oSiddonProjection;

// Working memory of the merged-list tracer, one per thread, owned by the
// caller: the three crossing lists, the merged list and the lengths and
// voxels of its intervals.
class oSiddonScratch
{
  public:
    oSiddonScratch();
    // Sizes the buffers for any segment through the projector's volume, so
    // that no call allocates. A scratch that was not reserved grows on the
    // calls that need more.
    void Reserve(const oSiddonProjection& a_Projector);

  private:
    friend class oSiddonProjection;
    // Buffers for a_NbCrossings crossings in all (kept when large enough).
    void Grow(int64_t a_NbCrossings);
    std::vector<float> m_Floats;
    std::vector<int32_t> m_Voxels;
};

class oSiddonProjection
{
  public:
    oSiddonProjection();

    // Points the projector at a volume (not copied, must outlive its use).
    // Dimensions must be at least 1 and voxel sizes above 0 (the mu-map
    // reader refuses anything else). The merged tracer then traces every
    // segment over its whole length in the volume.
    void SetVolume(const float* ap_MuMap, int a_DimX, int a_DimY, int a_DimZ,
                   double a_VoxelSizeX, double a_VoxelSizeY, double a_VoxelSizeZ);
    // Scans the volume once for the box of voxels that are not 0 (a value
    // that is not a number counts as not 0), which the merged tracer then
    // restricts its work to. Call after SetVolume, once the volume's values
    // are final; the results are the same as without it.
    void RestrictToNonZeroBox();

    // Factor of the segment from point 1 to point 2 (mm); 1.0 when the
    // segment misses the volume, never below 1.0.
    double MergedListSiddon(double a_X1, double a_Y1, double a_Z1,
                            double a_X2, double a_Y2, double a_Z2, oSiddonScratch& a_Scratch) const;
    double IncrementalSiddonWalk(double a_X1, double a_Y1, double a_Z1,
                                 double a_X2, double a_Y2, double a_Z2) const;

    // Whether the projector was set to exactly this volume.
    bool IsVolume(const float* ap_MuMap, int a_DimX, int a_DimY, int a_DimZ, double a_VoxelSizeX,
                  double a_VoxelSizeY, double a_VoxelSizeZ) const;
    // Most crossings a segment can have in the volume (all axes together).
    int64_t MaxNbCrossings() const;
    // The box of voxels that are not 0, indices counted from 0 and inclusive
    // per axis (x, y, z); false when every voxel is 0. The whole volume
    // before RestrictToNonZeroBox.
    bool NonZeroBox(int a_First[3], int a_Last[3]) const;

  private:
    // Per-axis constants of one volume.
    struct Axis
    {
      int m_Dim;             // voxel count n
      double m_VoxelSize;    // v, mm
      float m_HalfSizeF;     // float(double(float(n)) * v) * 0.5, the merged variant's half size
      double m_HalfSizeD;    // n * 0.5 * v, the walk's half size
      int m_BoxFirst;        // first voxel of the non-zero box, counted from 1
      int m_BoxLast;         // last voxel of the non-zero box, counted from 1 (below m_BoxFirst: none)
      double m_PlaneBound;   // largest |position| of a plane a crossing list can hold, mm
    };

    // Voxel index counted from 1 of a coordinate offset t = float(d*mid):
    // trunc(((t + c) + H) / v + 1), or 0 when it lies outside 1 ... n.
    static int VoxelIndexFromOne(const Axis& a_Axis, float a_Offset, double a_Coord);

    const float* mp_MuMap;
    int m_DimXY;
    bool m_BoxEmpty;  // every voxel is 0
    Axis m_Axes[3];
};

#endif
