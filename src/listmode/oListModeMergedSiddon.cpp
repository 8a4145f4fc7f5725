#include "oListModeMergedSiddon.h"

#include "oCompilerHints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// The line integral is in mm x cm^-1: divided by this it is dimensionless.
const double kMmPerCm = 10.0;

// Plane number of a rounded plane position, kept inside a range that no
// real segment leaves (its planes lie within 0 ... n + 2), so that the
// conversion to int stays defined and the lists stay small even for absurd
// coordinates.
int ClampedPlane(double a_Plane, int a_Dim)
{
  const double limit = 4.0 * (static_cast<double>(a_Dim) + 8.0);
  if (!(a_Plane >= -limit)) return static_cast<int>(-limit);
  if (!(a_Plane <= limit)) return static_cast<int>(limit);
  return static_cast<int>(a_Plane);
}

// Stable merge of two rising lists: on equal values the element of the
// first list comes first. Stays within its counts whatever the values.
void MergeLists(const double* ap_First, int a_NbFirst, const double* ap_Second, int a_NbSecond, double* ap_Out)
{
  int f = 0;
  int s = 0;
  while (f < a_NbFirst && s < a_NbSecond) *ap_Out++ = (ap_Second[s] < ap_First[f]) ? ap_Second[s++] : ap_First[f++];
  while (f < a_NbFirst) *ap_Out++ = ap_First[f++];
  while (s < a_NbSecond) *ap_Out++ = ap_Second[s++];
}

}  // namespace

oListModeMergedSiddon::oListModeMergedSiddon() : mp_MuMap(nullptr), m_Dims(), m_VoxelSizes(), m_HalfSizes()
{
}

void oListModeMergedSiddon::SetVolume(const float* ap_MuMap, int a_DimX, int a_DimY, int a_DimZ,
                                      double a_VoxelSizeX, double a_VoxelSizeY, double a_VoxelSizeZ)
{
  mp_MuMap = ap_MuMap;
  const int dims[3] = {a_DimX, a_DimY, a_DimZ};
  const double sizes[3] = {a_VoxelSizeX, a_VoxelSizeY, a_VoxelSizeZ};
  for (int a = 0; a < 3; ++a)
  {
    m_Dims[a] = dims[a];
    m_VoxelSizes[a] = sizes[a];
    m_HalfSizes[a] = static_cast<double>(dims[a]) * sizes[a] * 0.5;
  }
}

VELDAR_FMA_TARGETS
double oListModeMergedSiddon::MergedListSiddon(double a_X1, double a_Y1, double a_Z1, double a_X2, double a_Y2,
                                               double a_Z2, MergedListScratch& a_Scratch) const
{
  const double p1[3] = {a_X1, a_Y1, a_Z1};
  const double d[3] = {a_X2 - a_X1, a_Y2 - a_Y1, a_Z2 - a_Z1};
  const double length = std::sqrt(std::fma(d[2], d[2], std::fma(d[0], d[0], d[1] * d[1])));

  // Parameter range of the segment inside the volume; an axis parallel to
  // the volume does not restrict it.
  double alphaMin = 0.0;
  double alphaMax = 1.0;
  for (int a = 0; a < 3; ++a)
  {
    if (d[a] == 0.0) continue;
    const double half = m_HalfSizes[a];
    const double lower = (-(half + p1[a])) / d[a];
    const double upper = (half - p1[a]) / d[a];
    alphaMin = std::max(std::min(lower, upper), alphaMin);
    alphaMax = std::min(std::max(lower, upper), alphaMax);
  }
  // Also true when a range is not a number (points not finite).
  if (!(alphaMin < alphaMax)) return 1.0;

  // Crossed planes per axis: from the plane after the entry to the plane
  // before the exit. A count that rounds below zero (a grazing segment) is
  // an empty list.
  int first[3];
  int counts[3];
  for (int a = 0; a < 3; ++a)
  {
    first[a] = 1;
    counts[a] = 0;
    if (d[a] == 0.0) continue;
    const double half = m_HalfSizes[a];
    const double v = m_VoxelSizes[a];
    const double entry = d[a] > 0.0 ? alphaMin : alphaMax;
    const double exit = d[a] > 0.0 ? alphaMax : alphaMin;
    const int low = ClampedPlane(
      std::ceil((static_cast<double>(m_Dims[a]) + 1.0) - (half - std::fma(entry, d[a], p1[a])) / v), m_Dims[a]);
    const int high = ClampedPlane(std::floor(1.0 + (std::fma(exit, d[a], p1[a]) + half) / v), m_Dims[a]);
    counts[a] = std::max(high - low + 1, 0);
    first[a] = d[a] > 0.0 ? low : high;
  }

  // Scratch: the x, y, z lists, the x and y lists merged, all three merged,
  // the merged list with the range, the interval lengths; the voxels apart.
  const int nbCrossings = counts[0] + counts[1] + counts[2];
  const int nbMerged = nbCrossings + 2;
  const int nbIntervals = nbMerged - 1;
  const size_t nbValues =
    static_cast<size_t>(3) * static_cast<size_t>(nbCrossings) + static_cast<size_t>(2 * nbMerged);
  if (a_Scratch.m_Values.size() < nbValues)
    a_Scratch.m_Values.resize(std::max(nbValues, 2 * a_Scratch.m_Values.size()));
  if (a_Scratch.m_Voxels.size() < static_cast<size_t>(nbIntervals))
    a_Scratch.m_Voxels.resize(std::max(static_cast<size_t>(nbIntervals), 2 * a_Scratch.m_Voxels.size()));
  double* lists[3];
  double* next = a_Scratch.m_Values.data();
  for (int a = 0; a < 3; ++a)
  {
    // Rising in alpha: planes upward when d > 0, downward when d < 0.
    lists[a] = next;
    const int step = d[a] > 0.0 ? 1 : -1;
    for (int q = 0; q < counts[a]; ++q)
    {
      const int plane = first[a] + step * q;
      lists[a][q] = (std::fma(static_cast<double>(plane - 1), m_VoxelSizes[a], -m_HalfSizes[a]) - p1[a]) / d[a];
    }
    next += counts[a];
  }

  // The sorted merge of the range and the three lists. Equal values are
  // the same number, so the order in which ties are taken changes nothing;
  // the range goes in last, at its place: only the few crossings that
  // rounding puts outside it lie below alphaMin or above alphaMax.
  double* crossingsXY = next;
  double* crossings = crossingsXY + counts[0] + counts[1];
  double* merged = crossings + nbCrossings;
  MergeLists(lists[0], counts[0], lists[1], counts[1], crossingsXY);
  MergeLists(crossingsXY, counts[0] + counts[1], lists[2], counts[2], crossings);
  int below = 0;
  while (below < nbCrossings && crossings[below] < alphaMin) ++below;
  int notAbove = below;
  while (notAbove < nbCrossings && !(crossings[notAbove] > alphaMax)) ++notAbove;
  std::copy(crossings, crossings + below, merged);
  merged[below] = alphaMin;
  std::copy(crossings + below, crossings + notAbove, merged + below + 1);
  merged[notAbove + 1] = alphaMax;
  std::copy(crossings + notAbove, crossings + nbCrossings, merged + notAbove + 2);

  // Length and voxel of every interval: the voxel that holds its mid-point,
  // or -1 when that lies outside the volume. The intervals are independent:
  // the loop runs in vector registers with the same exactly rounded
  // operations.
  double* lengths = merged + nbMerged;
  int32_t* voxels = a_Scratch.m_Voxels.data();
  const int nx = m_Dims[0];
  const int slice = m_Dims[0] * m_Dims[1];
  const double limits[3] = {static_cast<double>(m_Dims[0]) + 1.0, static_cast<double>(m_Dims[1]) + 1.0,
                            static_cast<double>(m_Dims[2]) + 1.0};
#pragma omp simd
  for (int m = 0; m < nbIntervals; ++m)
  {
    const double lower = merged[m];
    const double upper = merged[m + 1];
    const double mid = (upper + lower) * 0.5;
    lengths[m] = (upper - lower) * length;
    // Voxel index counted from 1: trunc(1 + (fma(mid, d, c) + H) / v).
    const double qx = 1.0 + (std::fma(mid, d[0], p1[0]) + m_HalfSizes[0]) / m_VoxelSizes[0];
    const double qy = 1.0 + (std::fma(mid, d[1], p1[1]) + m_HalfSizes[1]) / m_VoxelSizes[1];
    const double qz = 1.0 + (std::fma(mid, d[2], p1[2]) + m_HalfSizes[2]) / m_VoxelSizes[2];
    // trunc(q) lies in 1 ... n exactly when 1 <= q < n + 1 (false for not
    // a number); bitwise, not short-circuit, so that the loop has no branch.
    const bool inside = (qx >= 1.0) & (qx < limits[0]) & (qy >= 1.0) & (qy < limits[1]) & (qz >= 1.0) &
                        (qz < limits[2]);
    // Outside lanes convert 1.0 instead, so that every conversion is defined.
    const int i = static_cast<int>(inside ? qx : 1.0);
    const int j = static_cast<int>(inside ? qy : 1.0);
    const int k = static_cast<int>(inside ? qz : 1.0);
    voxels[m] = inside ? (i - 1) + (j - 1) * nx + (k - 1) * slice : -1;
  }

  // The coefficients are asked for all at once ahead of the sum: the mu-map
  // is far larger than the caches. Then the sum, in order, each term one
  // fused multiply-add.
  for (int m = 0; m < nbIntervals; ++m) VELDAR_PREFETCH_READ(mp_MuMap + std::max(voxels[m], 0));
  double sum = 0.0;
  for (int m = 0; m < nbIntervals; ++m)
    if (voxels[m] >= 0) sum = std::fma(lengths[m], static_cast<double>(mp_MuMap[voxels[m]]), sum);

  const double factor = std::exp(sum / kMmPerCm);
  return factor < 1.0 ? 1.0 : factor;
}
