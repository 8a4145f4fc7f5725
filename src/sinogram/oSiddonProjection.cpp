#include "oSiddonProjection.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The tracers are also built for processors with fused multiply-add
// instructions (x86-64-v3) and the build is chosen at run time; both give
// the same results, since std::fma / std::fmaf are exactly rounded either
// way and no other multiply-add is contracted (-ffp-contract=off): the
// instructions are only faster than the library calls.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VELDAR_FMA_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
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

// Merged-list variant: crossing parameters computed ahead per source, and
// intervals gathered before their coefficients are summed.
const int kCrossingChunk = 128;
const int kIntervalChunk = 256;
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

// One axis' crossed planes in increasing parameter order, produced one at a
// time: plane numbers from 1 at -H + (i - 1)*v.
struct PlaneSequence
{
  int m_Plane;        // next plane number
  int m_Direction;    // +1 for a positive difference, -1 for a negative one
  int m_Remaining;    // planes still to produce
  double m_Start;     // -H, mm
  double m_Voxel;     // v, mm
  double m_Coord;     // coordinate of point 1, mm
  double m_Diff;      // difference, widened from float

  // Crossing parameter of the next plane: float(((i-1)*v + (-H) - c) / d),
  // the multiply-add fused.
  float Head() const
  {
    return static_cast<float>(
      (std::fma(static_cast<double>(m_Plane - 1), m_Voxel, m_Start) - m_Coord) / m_Diff);
  }
  void Advance()
  {
    m_Plane += m_Direction;
    --m_Remaining;
  }
};

// Crossing parameters computed ahead, a chunk at a time, for one source of
// the merge; a +inf sentinel follows the last value.
struct CrossingBuffer
{
  float m_Values[kCrossingChunk + 1];
  int m_Count;     // values in the buffer
  int m_Position;  // next value to take
  PlaneSequence m_Planes;

  float Head() const { return m_Values[m_Position]; }
  void Refill()
  {
    int n = 0;
    for (; n < kCrossingChunk && m_Planes.m_Remaining > 0; ++n)
    {
      m_Values[n] = m_Planes.Head();
      m_Planes.Advance();
    }
    m_Values[n] = kInfinity;
    m_Count = n;
    m_Position = 0;
  }
  // Takes the head and returns the next one; past the last value the
  // position stays on the sentinel.
  float Advance()
  {
    if (m_Position < m_Count) ++m_Position;
    if (m_Position == m_Count && m_Planes.m_Remaining > 0) Refill();
    return m_Values[m_Position];
  }
};

// Adds the gathered intervals to the running sum, in order:
// sum = fmaf(length, mu, sum), the multiply-add fused.
VELDAR_FMA_CLONES
float SumIntervals(const float* ap_MuMap, const float* ap_Lengths, const int32_t* ap_Voxels, int a_Nb, float a_Sum)
{
  for (int n = 0; n < a_Nb; ++n) a_Sum = std::fmaf(ap_Lengths[n], ap_MuMap[ap_Voxels[n]], a_Sum);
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

  // Sources of the merge: 0 is the range (alphaMin, alphaMax), 1 ... 3 the
  // crossed planes of x, y, z. An axis whose plane count rounds below zero
  // (a grazing segment) has no crossing.
  CrossingBuffer sources[4];
  sources[0].m_Values[0] = alphaMin;
  sources[0].m_Values[1] = alphaMax;
  sources[0].m_Values[2] = kInfinity;
  sources[0].m_Count = 2;
  sources[0].m_Position = 0;
  sources[0].m_Planes.m_Remaining = 0;
  int total = 2;
  for (int a = 0; a < 3; ++a)
  {
    const Axis& axis = m_Axes[a];
    const float half = axis.m_HalfSizeF;
    PlaneSequence& seq = sources[a + 1].m_Planes;
    seq.m_Start = -static_cast<double>(half);
    seq.m_Voxel = axis.m_VoxelSize;
    seq.m_Coord = p1[a];
    seq.m_Diff = static_cast<double>(d[a]);
    int first = 1;
    int last = 0;
    if (d[a] != 0.0f)
    {
      const float entry = d[a] > 0.0f ? alphaMin : alphaMax;
      const float exit = d[a] > 0.0f ? alphaMax : alphaMin;
      const double farSide = static_cast<double>(std::fmaf(-entry, d[a], half));
      first = ClampedPlane(std::ceil((static_cast<double>(axis.m_Dim) + 1.0) - (farSide - p1[a]) / axis.m_VoxelSize),
                           axis.m_Dim);
      last = ClampedPlane(std::floor(((static_cast<double>(exit * d[a]) + p1[a]) + static_cast<double>(half)) /
                                       axis.m_VoxelSize + 1.0),
                          axis.m_Dim);
    }
    seq.m_Remaining = std::max(last - first + 1, 0);
    seq.m_Direction = d[a] > 0.0f ? 1 : -1;
    seq.m_Plane = d[a] > 0.0f ? first : last;
    total += seq.m_Remaining;
    sources[a + 1].Refill();
  }

  // Every merged value is taken in increasing order: each step takes the
  // smallest head. Equal values are interchangeable, so the order in which
  // ties are taken does not matter; an exhausted source shows +inf.
  // The intervals inside the volume are gathered (length, voxel) and their
  // voxels prefetched, then summed in order in chunks: the same products in
  // the same order as a plain interval-by-interval sum.
  float lengths[kIntervalChunk];
  int32_t voxels[kIntervalChunk];
  int nbGathered = 0;
  float sum = 0.0f;
  float previous = 0.0f;
  for (int e = 0; e < total; ++e)
  {
    int source = 0;
    float current = sources[0].Head();
    for (int s = 1; s < 4; ++s)
    {
      const float head = sources[s].Head();
      if (head < current)
      {
        current = head;
        source = s;
      }
    }
    sources[source].Advance();
    if (e > 0)
    {
      const float mid = (current + previous) * 0.5f;
      const int i = VoxelIndexFromOne(m_Axes[0], d[0] * mid, a_X1);
      const int j = VoxelIndexFromOne(m_Axes[1], d[1] * mid, a_Y1);
      const int k = VoxelIndexFromOne(m_Axes[2], d[2] * mid, a_Z1);
      if (i != 0 && j != 0 && k != 0)
      {
        const int32_t voxel = (i - 1) + (j - 1) * m_Axes[0].m_Dim + (k - 1) * m_DimXY;
        VELDAR_PREFETCH(mp_MuMap + voxel);
        lengths[nbGathered] = (current - previous) * length;
        voxels[nbGathered] = voxel;
        if (++nbGathered == kIntervalChunk)
        {
          sum = SumIntervals(mp_MuMap, lengths, voxels, nbGathered, sum);
          nbGathered = 0;
        }
      }
    }
    previous = current;
  }
  sum = SumIntervals(mp_MuMap, lengths, voxels, nbGathered, sum);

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
