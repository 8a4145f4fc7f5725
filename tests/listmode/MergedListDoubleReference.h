// A plain, step-by-step double-precision merged-list tracer kept only for
// the tests: the range list and the three crossing lists as vectors, merged
// one after the other with std::merge (range with x, y with that, z with
// that), and one pass over the intervals. It repeats the list-mode tracer's
// arithmetic on purpose: it is a differential check of that optimised
// tracer (which works in phases), bit for bit, not an independent
// expectation. The independent ones are the hand-worked chords and the
// long-double exact-crossing sum of the projection tests.
#ifndef VELDAR_MERGEDLISTDOUBLEREFERENCE_H
#define VELDAR_MERGEDLISTDOUBLEREFERENCE_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace mergedreference
{
// A voxel grid centred on the origin. m_Mu must hold one value per voxel with x running fastest,
// then y, then z; its size is not checked. Voxel sizes share the unit of the end points.
struct Volume
{
  std::vector<float> m_Mu;
  int m_Dim[3];
  double m_Voxel[3];
};

// Positions on the line are fractions alpha, 0 at point 1 and 1 at point 2. The result is at least
// 1, and exactly 1 when the line misses the volume.
inline double MergedListSiddon(const Volume& a_Vol, double x1, double y1, double z1, double x2, double y2,
                               double z2)
{
  const double p1[3] = {x1, y1, z1};
  const double d[3] = {x2 - x1, y2 - y1, z2 - z1};
  // The nesting of the fma calls fixes the rounding; another order could change the last bit and
  // break the exact comparison.
  const double length = std::sqrt(std::fma(d[2], d[2], std::fma(d[0], d[0], d[1] * d[1])));
  double h[3];
  for (int a = 0; a < 3; ++a) h[a] = static_cast<double>(a_Vol.m_Dim[a]) * a_Vol.m_Voxel[a] * 0.5;

  double alphaMin = 0.0;
  double alphaMax = 1.0;
  for (int a = 0; a < 3; ++a)
  {
    // A line parallel to this axis's planes never crosses them, and dividing by 0 is avoided.
    // Whether it runs outside the volume is found later by the index check.
    if (d[a] == 0.0) continue;
    // With h = 10, p1 = -20 and d = 40, lo is 0.25 and hi is 0.75. A negative d swaps them, hence
    // the min and max below.
    const double lo = (-(h[a] + p1[a])) / d[a];
    const double hi = (h[a] - p1[a]) / d[a];
    alphaMin = std::max(std::min(lo, hi), alphaMin);
    alphaMax = std::min(std::max(lo, hi), alphaMax);
  }
  if (alphaMin >= alphaMax) return 1.0;

  std::vector<double> merged = {alphaMin, alphaMax};
  for (int a = 0; a < 3; ++a)
  {
    std::vector<double> list;
    if (d[a] != 0.0)
    {
      const double n = static_cast<double>(a_Vol.m_Dim[a]);
      const double v = a_Vol.m_Voxel[a];
      // Entry is the end with the lower coordinate. Planes count from 1 to n + 1: for n = 4 and v
      // = 5 in the example above, low is 1 and high is 5.
      const double entry = d[a] > 0.0 ? alphaMin : alphaMax;
      const double exit = d[a] > 0.0 ? alphaMax : alphaMin;
      const int low = static_cast<int>(std::ceil((n + 1.0) - (h[a] - std::fma(entry, d[a], p1[a])) / v));
      const int high = static_cast<int>(std::floor(1.0 + (std::fma(exit, d[a], p1[a]) + h[a]) / v));
      // Both branches give ascending alphas, which std::merge requires; for a negative d the
      // planes are therefore taken backwards.
      if (d[a] > 0.0)
        for (int i = low; i <= high; ++i) list.push_back((std::fma(i - 1.0, v, -h[a]) - p1[a]) / d[a]);
      else
        for (int i = high; i >= low; --i) list.push_back((std::fma(i - 1.0, v, -h[a]) - p1[a]) / d[a]);
    }
    // std::merge writes in place, so the result needs its full size first. Duplicates stay and
    // only form intervals of length 0.
    std::vector<double> result(merged.size() + list.size());
    if (a == 0) std::merge(merged.begin(), merged.end(), list.begin(), list.end(), result.begin());
    else std::merge(list.begin(), list.end(), merged.begin(), merged.end(), result.begin());
    merged.swap(result);
  }

  double sum = 0.0;
  for (size_t m = 1; m < merged.size(); ++m)
  {
    // The midpoint lies between two crossings, so it identifies the voxel without the ambiguity of
    // a point on a plane.
    const double mid = (merged[m] + merged[m - 1]) * 0.5;
    int index[3];
    bool inside = true;
    for (int a = 0; a < 3; ++a)
    {
      // Indices start at 1: q = 1.5 is voxel 1. The test q >= 1.0 rejects points below the grid,
      // and the skip after the loop also prevents a read outside m_Mu.
      const double q = 1.0 + (std::fma(mid, d[a], p1[a]) + h[a]) / a_Vol.m_Voxel[a];
      index[a] = static_cast<int>(std::trunc(q));
      inside = inside && q >= 1.0 && index[a] <= a_Vol.m_Dim[a];
    }
    if (!inside) continue;
    const float mu = a_Vol.m_Mu[static_cast<size_t>((index[0] - 1) + (index[1] - 1) * a_Vol.m_Dim[0] +
                                                    (index[2] - 1) * a_Vol.m_Dim[0] * a_Vol.m_Dim[1])];
    sum = std::fma((merged[m] - merged[m - 1]) * length, static_cast<double>(mu), sum);
  }
  const double factor = std::exp(sum / 10.0);
  return factor < 1.0 ? 1.0 : factor;
}
}  // namespace mergedreference

#endif
