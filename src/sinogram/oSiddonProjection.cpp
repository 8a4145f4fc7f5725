#include "oSiddonProjection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// The tracers are also built for processors with AVX-512 (x86-64-v4) and
// with AVX2 and fused multiply-add instructions (x86-64-v3), and the build
// is chosen at run time; all give the same results, since std::fma /
// std::fmaf, the IEEE operations and conversions are exactly rounded in
// vector registers as in scalar ones, and no other multiply-add is
// contracted (-ffp-contract=off): the instructions are only faster.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VELDAR_FMA_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VELDAR_FMA_CLONES
#endif
#if defined(__GNUC__)
#define VELDAR_ALWAYS_INLINE inline __attribute__((always_inline))
#define VELDAR_PREFETCH(address) __builtin_prefetch(address)
#else
#define VELDAR_ALWAYS_INLINE inline
#define VELDAR_PREFETCH(address)
#endif

namespace
{
// The line integral is in mm x cm^-1: divided by this it is dimensionless.
const double kMmPerCm = 10.0;

// Walk: a difference at or below this (mm) counts as parallel to the axis.
const double kWalkParallelTolerance = 1e-5;
// Walk: added to the first voxel index so that a point lying on a plane
// (up to rounding) is placed in the voxel behind it.
const double kWalkIndexTolerance = 1e-4;
// Walk: planes whose distances along the line differ by less than this (mm)
// are crossed in one step; also the margin for an entry on a plane.
const double kWalkPlaneTolerance = 1e-6;

const float kInfinity = std::numeric_limits<float>::infinity();

// Keeps a plane number inside a range no real segment can leave (the plane
// range of a segment lies within 0 ... n + 2), so that the conversion to int
// stays defined even for absurd coordinates.
int ClampedPlane(double a_Plane, int a_Dim)
{
  const double limit = 4.0 * (static_cast<double>(a_Dim) + 8.0);
  if (!(a_Plane >= -limit)) return static_cast<int>(-limit);
  if (!(a_Plane <= limit)) return static_cast<int>(limit);
  return static_cast<int>(a_Plane);
}

// Per-thread scratch of the merged-list tracer: the three crossing lists,
// the merged list and the intervals' lengths and voxels. It only grows, to
// the largest call a thread has made, so that a run allocates once per
// thread and not per call.
struct MergedScratch
{
  std::vector<float> m_Floats;
  std::vector<int32_t> m_Voxels;
};

// Crossing parameters of a_Nb planes, the plane numbers (counted from 1)
// going from a_First in steps of a_Step: float(((i-1)*v + (-H) - c) / d),
// the multiply-add fused, in double. Every element is independent, so the
// loop runs in vector registers with the same exactly rounded operations.
VELDAR_FMA_CLONES
void CrossingList(float* ap_Out, int a_Nb, int a_First, int a_Step, double a_Voxel, double a_Start, double a_Coord,
                  double a_Diff)
{
#pragma omp simd
  for (int q = 0; q < a_Nb; ++q)
  {
    const double plane = std::fma(static_cast<double>(a_First - 1 + a_Step * q), a_Voxel, a_Start);
    ap_Out[q] = static_cast<float>((plane - a_Coord) / a_Diff);
  }
}

// Sorted merge of three non-decreasing lists, each followed by a +inf
// sentinel and holding no +inf itself, into ap_Out (a_Nb values in all).
// Equal values are interchangeable, so the order in which ties are taken
// does not matter. The heads stay in registers and only the list taken
// from is read again; with its branches mostly predicted this measured
// faster than a form without branches (whose loads and compares form one
// chain per value). A list's sentinel is only passed once all are spent
// (the scratch behind the lists keeps even a not-a-number input in bounds).
void MergeThree(const float* ap_X, const float* ap_Y, const float* ap_Z, int a_Nb, float* ap_Out)
{
  float x = *ap_X;
  float y = *ap_Y;
  float z = *ap_Z;
  for (int o = 0; o < a_Nb; ++o)
  {
    if (x <= y && x <= z)
    {
      ap_Out[o] = x;
      x = *++ap_X;
    }
    else if (y <= z)
    {
      ap_Out[o] = y;
      y = *++ap_Y;
    }
    else
    {
      ap_Out[o] = z;
      z = *++ap_Z;
    }
  }
}

// Per-axis values of the interval loop.
struct IntervalAxis
{
  float m_Diff;    // difference d (float)
  double m_Coord;  // coordinate c of point 1, mm
  double m_Half;   // H, widened from float
  double m_Voxel;  // v, mm
  double m_Limit;  // n + 1: the index value q must stay below it
};

// Length and voxel of every interval between consecutive merged values:
// mid = float((M[m] + M[m-1]) * 0.5), length = float(float(M[m] - M[m-1]) * L),
// and per axis q = ((double(float(d * mid)) + c) + H) / v + 1; the voxel
// is (i-1) + (j-1)*nx + (k-1)*slice with i = trunc(q) etc., or -1 when any
// index lies outside 1 ... n (q outside [1, n + 1), or not a number).
VELDAR_FMA_CLONES
void IntervalVoxels(const float* ap_Merged, int a_Nb, float a_Length, const IntervalAxis* ap_Axes, int a_DimX,
                    int a_DimXY, float* ap_Lengths, int32_t* ap_Voxels)
{
  const IntervalAxis ax = ap_Axes[0];
  const IntervalAxis ay = ap_Axes[1];
  const IntervalAxis az = ap_Axes[2];
#pragma omp simd
  for (int m = 0; m < a_Nb; ++m)
  {
    const float lower = ap_Merged[m];
    const float upper = ap_Merged[m + 1];
    const float mid = (upper + lower) * 0.5f;
    ap_Lengths[m] = (upper - lower) * a_Length;
    const double qx = ((static_cast<double>(ax.m_Diff * mid) + ax.m_Coord) + ax.m_Half) / ax.m_Voxel + 1.0;
    const double qy = ((static_cast<double>(ay.m_Diff * mid) + ay.m_Coord) + ay.m_Half) / ay.m_Voxel + 1.0;
    const double qz = ((static_cast<double>(az.m_Diff * mid) + az.m_Coord) + az.m_Half) / az.m_Voxel + 1.0;
    // Bitwise, not short-circuit: no branch in the vector loop.
    const bool inside = (qx >= 1.0) & (qx < ax.m_Limit) & (qy >= 1.0) & (qy < ay.m_Limit) & (qz >= 1.0) &
                        (qz < az.m_Limit);
    // Outside lanes convert 1.0 instead, so that every conversion is defined.
    const int i = static_cast<int>(inside ? qx : 1.0);
    const int j = static_cast<int>(inside ? qy : 1.0);
    const int k = static_cast<int>(inside ? qz : 1.0);
    ap_Voxels[m] = inside ? (i - 1) + (j - 1) * a_DimX + (k - 1) * a_DimXY : -1;
  }
}

// Adds the intervals inside the volume to the running sum, in order:
// sum = fmaf(length, mu, sum), the multiply-add fused.
VELDAR_FMA_CLONES
float SumIntervals(const float* ap_MuMap, const float* ap_Lengths, const int32_t* ap_Voxels, int a_Nb, float a_Sum)
{
  // The coefficients are fetched from memory all at once ahead of the sum:
  // the mu-map is far larger than the caches.
  for (int n = 0; n < a_Nb; ++n) VELDAR_PREFETCH(ap_MuMap + std::max(ap_Voxels[n], 0));
  for (int n = 0; n < a_Nb; ++n)
    if (ap_Voxels[n] >= 0) a_Sum = std::fmaf(ap_Lengths[n], ap_MuMap[ap_Voxels[n]], a_Sum);
  return a_Sum;
}
}  // namespace

oSiddonProjection::oSiddonProjection() : mp_MuMap(nullptr), m_DimXY(0), m_Axes()
{
}

void oSiddonProjection::SetVolume(const float* ap_MuMap, int a_DimX, int a_DimY, int a_DimZ,
                                  double a_VoxelSizeX, double a_VoxelSizeY, double a_VoxelSizeZ)
{
  mp_MuMap = ap_MuMap;
  m_DimXY = a_DimX * a_DimY;
  const int dims[3] = {a_DimX, a_DimY, a_DimZ};
  const double sizes[3] = {a_VoxelSizeX, a_VoxelSizeY, a_VoxelSizeZ};
  for (int a = 0; a < 3; ++a)
  {
    Axis& axis = m_Axes[a];
    axis.m_Dim = dims[a];
    axis.m_VoxelSize = sizes[a];
    const float total = static_cast<float>(static_cast<double>(static_cast<float>(dims[a])) * sizes[a]);
    axis.m_HalfSizeF = total * 0.5f;
    axis.m_HalfSizeD = static_cast<double>(dims[a]) * 0.5 * sizes[a];
  }
}

VELDAR_ALWAYS_INLINE int oSiddonProjection::VoxelIndexFromOne(const Axis& a_Axis, float a_Offset, double a_Coord)
{
  const double q = ((static_cast<double>(a_Offset) + a_Coord) + static_cast<double>(a_Axis.m_HalfSizeF)) /
                     a_Axis.m_VoxelSize + 1.0;
  // trunc(q) lies in 1 ... n exactly when 1 <= q < n + 1 (false for NaN).
  if (!(q >= 1.0 && q < static_cast<double>(a_Axis.m_Dim) + 1.0)) return 0;
  return static_cast<int>(q);
}

VELDAR_FMA_CLONES
double oSiddonProjection::MergedListSiddon(double a_X1, double a_Y1, double a_Z1,
                                           double a_X2, double a_Y2, double a_Z2) const
{
  const double p1[3] = {a_X1, a_Y1, a_Z1};
  const double p2[3] = {a_X2, a_Y2, a_Z2};
  float d[3];
  for (int a = 0; a < 3; ++a) d[a] = static_cast<float>(p2[a] - p1[a]);
  const float length = std::sqrt(std::fmaf(d[2], d[2], std::fmaf(d[0], d[0], d[1] * d[1])));

  // Parameter range of the segment inside the volume, P(alpha) = P1 + alpha*(P2 - P1).
  float alphaMin = 0.0f;
  float alphaMax = 1.0f;
  for (int a = 0; a < 3; ++a)
  {
    if (d[a] == 0.0f) continue;
    const double half = static_cast<double>(m_Axes[a].m_HalfSizeF);
    const double diff = static_cast<double>(d[a]);
    const float lower = static_cast<float>((-half - p1[a]) / diff);
    const float upper = static_cast<float>((half - p1[a]) / diff);
    alphaMin = std::max(std::min(lower, upper), alphaMin);
    alphaMax = std::min(std::max(lower, upper), alphaMax);
  }
  if (alphaMin >= alphaMax) return 1.0;

  // Crossed planes per axis. An axis whose plane count rounds below zero (a
  // grazing segment) has no crossing. An axis parallel to the volume has
  // none either, and its voxel index is the same for every interval: the
  // offset float(0 * mid) is a zero, which leaves the coordinate as it is
  // (mid can only be infinite on an interval that a moving axis puts
  // outside the volume anyway).
  int first[3];
  int counts[3];
  IntervalAxis axes[3];
  for (int a = 0; a < 3; ++a)
  {
    const Axis& axis = m_Axes[a];
    const float half = axis.m_HalfSizeF;
    IntervalAxis& trace = axes[a];
    trace.m_Diff = d[a];
    trace.m_Coord = p1[a];
    trace.m_Half = static_cast<double>(half);
    trace.m_Voxel = axis.m_VoxelSize;
    trace.m_Limit = static_cast<double>(axis.m_Dim) + 1.0;
    first[a] = 1;
    counts[a] = 0;
    if (d[a] == 0.0f)
    {
      const int index = VoxelIndexFromOne(axis, 0.0f, p1[a]);
      if (index == 0) return 1.0;
      // The centre of that voxel gives the same index for every interval.
      trace.m_Coord = (static_cast<double>(index) - 0.5) * axis.m_VoxelSize - trace.m_Half;
      continue;
    }
    const float entry = d[a] > 0.0f ? alphaMin : alphaMax;
    const float exit = d[a] > 0.0f ? alphaMax : alphaMin;
    const double farSide = static_cast<double>(std::fmaf(-entry, d[a], half));
    const double lowPlane =
      std::ceil((static_cast<double>(axis.m_Dim) + 1.0) - (farSide - p1[a]) / axis.m_VoxelSize);
    const double highPlane =
      std::floor(((static_cast<double>(exit * d[a]) + p1[a]) + static_cast<double>(half)) / axis.m_VoxelSize + 1.0);
    const int low = ClampedPlane(lowPlane, axis.m_Dim);
    const int high = ClampedPlane(highPlane, axis.m_Dim);
    counts[a] = std::max(high - low + 1, 0);
    first[a] = d[a] > 0.0f ? low : high;
  }

  // Scratch layout: the x, y, z lists (each with a sentinel), the merged
  // list, the interval lengths; the voxels apart.
  const int nbCrossings = counts[0] + counts[1] + counts[2];
  const int nbMerged = nbCrossings + 2;
  const size_t nbFloats = static_cast<size_t>(nbCrossings) + 3 + 2 * static_cast<size_t>(nbMerged);
  static thread_local MergedScratch scratch;
  if (scratch.m_Floats.size() < nbFloats) scratch.m_Floats.resize(std::max(nbFloats, 2 * scratch.m_Floats.size()));
  if (scratch.m_Voxels.size() < static_cast<size_t>(nbMerged))
    scratch.m_Voxels.resize(std::max(static_cast<size_t>(nbMerged), 2 * scratch.m_Voxels.size()));
  float* lists[3];
  int trailing = 0;  // crossings at +inf, taken out of the lists
  float* next = scratch.m_Floats.data();
  for (int a = 0; a < 3; ++a)
  {
    lists[a] = next;
    CrossingList(lists[a], counts[a], first[a], d[a] > 0.0f ? 1 : -1, m_Axes[a].m_VoxelSize,
                 -static_cast<double>(m_Axes[a].m_HalfSizeF), p1[a], static_cast<double>(d[a]));
    int kept = counts[a];
    while (kept > 0 && lists[a][kept - 1] == kInfinity) --kept;
    trailing += counts[a] - kept;
    lists[a][kept] = kInfinity;
    next += counts[a] + 1;
    counts[a] = kept;
  }

  // The crossings merged, then the range inserted at its place: below
  // alphaMin and above alphaMax lie only the few crossings that rounding
  // puts there.
  float* merged = next;
  float* crossings = merged + 1;
  MergeThree(lists[0], lists[1], lists[2], counts[0] + counts[1] + counts[2], crossings);
  for (int t = nbCrossings - trailing; t < nbCrossings; ++t) crossings[t] = kInfinity;
  int below = 0;
  while (below < nbCrossings && crossings[below] < alphaMin)
  {
    merged[below] = crossings[below];
    ++below;
  }
  merged[below] = alphaMin;
  int above = nbCrossings;
  while (above > below && crossings[above - 1] > alphaMax)
  {
    merged[above + 1] = crossings[above - 1];
    --above;
  }
  merged[above + 1] = alphaMax;

  float* lengths = merged + nbMerged;
  int32_t* voxels = scratch.m_Voxels.data();
  IntervalVoxels(merged, nbMerged - 1, length, axes, m_Axes[0].m_Dim, m_DimXY, lengths, voxels);
  const float sum = SumIntervals(mp_MuMap, lengths, voxels, nbMerged - 1, 0.0f);

  const double factor = std::exp(static_cast<double>(sum) / kMmPerCm);
  return factor < 1.0 ? 1.0 : factor;
}

VELDAR_FMA_CLONES
double oSiddonProjection::IncrementalSiddonWalk(double a_X1, double a_Y1, double a_Z1,
                                                double a_X2, double a_Y2, double a_Z2) const
{
  // Parametrised from point 2: P(alpha) = P2 + alpha*(P1 - P2).
  const double p2[3] = {a_X2, a_Y2, a_Z2};
  const double d[3] = {a_X1 - a_X2, a_Y1 - a_Y2, a_Z1 - a_Z2};
  bool moving[3];
  for (int a = 0; a < 3; ++a) moving[a] = std::fabs(d[a]) > kWalkParallelTolerance;
  // Coinciding points: no axis is ever crossed and the walk would not advance.
  if (!moving[0] && !moving[1] && !moving[2]) return 1.0;
  const double length = std::sqrt(std::fma(d[2], d[2], std::fma(d[0], d[0], d[1] * d[1])));

  double lowers[3];
  double uppers[3];
  for (int a = 0; a < 3; ++a)
  {
    double first = 0.0;
    double second = 1.0;
    if (moving[a])
    {
      const double half = m_Axes[a].m_HalfSizeD;
      first = (-half - p2[a]) / d[a];
      second = (half - p2[a]) / d[a];
    }
    lowers[a] = std::min(first, second);
    uppers[a] = std::max(first, second);
  }
  const double alphaMin = std::max({std::max(lowers[0], 0.0), lowers[1], lowers[2]});
  const double alphaMax = std::min({std::min(uppers[0], 1.0), uppers[1], uppers[2]});
  if (alphaMin >= alphaMax) return 1.0;

  // Start state: voxel index, direction, step between planes along the line
  // and the distance from point 2 of the next plane to cross.
  int index[3];
  int direction[3];
  double step[3];
  double next[3];
  for (int a = 0; a < 3; ++a)
  {
    const Axis& axis = m_Axes[a];
    const double half = axis.m_HalfSizeD;
    const double v = axis.m_VoxelSize;
    if (!moving[a])
    {
      index[a] = static_cast<int>(((p2[a] + half) + kWalkIndexTolerance) / v);
      direction[a] = 0;
      step[a] = 0.0;
      next[a] = std::numeric_limits<double>::infinity();
      continue;
    }
    int plane;
    if (d[a] > 0.0)
    {
      plane = axis.m_Dim - static_cast<int>(((half - p2[a]) - alphaMin * d[a]) / v + kWalkIndexTolerance);
      step[a] = length / (d[a] / v);
      direction[a] = 1;
    }
    else
    {
      plane = static_cast<int>(((p2[a] + half) + alphaMin * d[a]) / v + kWalkIndexTolerance);
      step[a] = -length / (d[a] / v);
      direction[a] = -1;
    }
    const double alphaPlane = (std::fma(v, static_cast<double>(plane), -half) - p2[a]) / d[a];
    const double distance = length * alphaPlane;
    if (d[a] > 0.0)
    {
      if (plane == 0)
      {
        index[a] = 0;
        next[a] = distance + step[a];
      }
      else if (alphaPlane - alphaMin > kWalkPlaneTolerance)
      {
        index[a] = plane - 1;
        next[a] = distance;
      }
      else
      {
        index[a] = plane;
        next[a] = distance + step[a];
      }
    }
    else
    {
      if (plane == axis.m_Dim)
      {
        index[a] = axis.m_Dim - 1;
        next[a] = distance + step[a];
      }
      else if (std::fabs(alphaPlane - alphaMin) > kWalkPlaneTolerance)
      {
        index[a] = plane;
        next[a] = distance;
      }
      else
      {
        index[a] = plane - 1;
        next[a] = distance + step[a];
      }
    }
  }

  // Every step moves at least one index by one in its fixed direction, so the
  // walk leaves the volume after at most nx + ny + nz + 2 steps; the bound
  // only ends a walk whose values are not finite.
  const int nx = m_Axes[0].m_Dim;
  int stepsLeft = nx + m_Axes[1].m_Dim + m_Axes[2].m_Dim + 2;
  double current = length * alphaMin;
  double sum = 0.0;
  while (stepsLeft-- > 0 && index[0] >= 0 && index[0] < nx && index[1] >= 0 && index[1] < m_Axes[1].m_Dim &&
         index[2] >= 0 && index[2] < m_Axes[2].m_Dim)
  {
    const double reached = std::min({next[0], next[1], next[2]});
    const double mu = static_cast<double>(mp_MuMap[index[0] + index[1] * nx + index[2] * m_DimXY]);
    sum = std::fma(reached - current, mu, sum);
    for (int a = 0; a < 3; ++a)
    {
      if (std::fabs(next[a] - reached) < kWalkPlaneTolerance)
      {
        next[a] += step[a];
        index[a] += direction[a];
      }
    }
    current = reached;
  }

  return std::max(1.0, std::exp(sum / kMmPerCm));
}
