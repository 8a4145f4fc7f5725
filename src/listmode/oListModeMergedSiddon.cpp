#include "oListModeMergedSiddon.h"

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

// Voxel index counted from 1 along one axis of the point at parameter mid,
// q = 1 + (fma(mid, d, c) + H) / v truncated; 0 when the index lies outside
// 1 ... n (q outside [1, n + 1), or not a number).
int VoxelIndexFromOne(double a_Mid, double a_Diff, double a_Coord, double a_Half, double a_Voxel, int a_Dim)
{
  const double q = 1.0 + (std::fma(a_Mid, a_Diff, a_Coord) + a_Half) / a_Voxel;
  if (!(q >= 1.0 && q < static_cast<double>(a_Dim) + 1.0)) return 0;
  return static_cast<int>(q);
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

  // Scratch: the x, y, z lists, then the three merged lists.
  const int nbCrossings = counts[0] + counts[1] + counts[2];
  const int nbMerged = nbCrossings + 2;
  const size_t nbValues = static_cast<size_t>(nbCrossings) + static_cast<size_t>(3 * nbMerged);
  if (a_Scratch.m_Values.size() < nbValues)
    a_Scratch.m_Values.resize(std::max(nbValues, 2 * a_Scratch.m_Values.size()));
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
  const double range[2] = {alphaMin, alphaMax};
  double* withX = next;
  double* withY = withX + nbMerged;
  double* merged = withY + nbMerged;
  MergeLists(range, 2, lists[0], counts[0], withX);
  MergeLists(lists[1], counts[1], withX, counts[0] + 2, withY);
  MergeLists(lists[2], counts[2], withY, counts[0] + counts[1] + 2, merged);

  // Each interval adds its length times the coefficient of the voxel that
  // holds its mid-point, when that voxel lies inside the volume.
  const int nx = m_Dims[0];
  const int64_t slice = static_cast<int64_t>(nx) * m_Dims[1];
  double sum = 0.0;
  for (int m = 1; m < nbMerged; ++m)
  {
    const double mid = (merged[m] + merged[m - 1]) * 0.5;
    const int i = VoxelIndexFromOne(mid, d[0], p1[0], m_HalfSizes[0], m_VoxelSizes[0], m_Dims[0]);
    const int j = VoxelIndexFromOne(mid, d[1], p1[1], m_HalfSizes[1], m_VoxelSizes[1], m_Dims[1]);
    const int k = VoxelIndexFromOne(mid, d[2], p1[2], m_HalfSizes[2], m_VoxelSizes[2], m_Dims[2]);
    if (i == 0 || j == 0 || k == 0) continue;
    const double mu = static_cast<double>(mp_MuMap[(i - 1) + static_cast<int64_t>(j - 1) * nx + (k - 1) * slice]);
    sum = std::fma((merged[m] - merged[m - 1]) * length, mu, sum);
  }

  const double factor = std::exp(sum / kMmPerCm);
  return factor < 1.0 ? 1.0 : factor;
}
