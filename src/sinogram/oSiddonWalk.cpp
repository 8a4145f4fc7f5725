// The incremental walk of oSiddonProjection: double precision, voxel by
// voxel from the entry point until the line leaves the volume.
#include "oSiddonProjection.h"

#include "oSiddonCommon.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using siddoncommon::ClampedPlane;
using siddoncommon::kMmPerCm;

// A difference at or below this (mm) counts as parallel to the axis.
const double kWalkParallelTolerance = 1e-5;
// Added to the first voxel index so that a point lying on a plane (up to
// rounding) is placed in the voxel behind it.
const double kWalkIndexTolerance = 1e-4;
// Planes whose distances along the line differ by less than this (mm) are
// crossed in one step; also the margin for an entry on a plane.
const double kWalkPlaneTolerance = 1e-6;
}  // namespace

// Plane numbers and voxel indices go through ClampedPlane: a start index
// that it clamps lies outside the volume as the unclamped one would, so the
// walk does not start and the factor is 1, as for any segment starting
// outside.
VELDAR_FMA_TARGETS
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
      index[a] = ClampedPlane(((p2[a] + half) + kWalkIndexTolerance) / v, axis.m_Dim);
      direction[a] = 0;
      step[a] = 0.0;
      next[a] = std::numeric_limits<double>::infinity();
      continue;
    }
    int plane;
    if (d[a] > 0.0)
    {
      plane = axis.m_Dim - ClampedPlane(((half - p2[a]) - alphaMin * d[a]) / v + kWalkIndexTolerance, axis.m_Dim);
      step[a] = length / (d[a] / v);
      direction[a] = 1;
    }
    else
    {
      plane = ClampedPlane(((p2[a] + half) + alphaMin * d[a]) / v + kWalkIndexTolerance, axis.m_Dim);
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
