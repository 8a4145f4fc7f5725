// A plain, step-by-step merged-list ray tracer kept only for the tests: it
// builds the range list and the three crossing lists as vectors and merges
// them with std::merge, each step in the precision the sinogram converter's
// tracer uses (single precision for the differences, the length, the
// parameters and the sum; double precision for the planes, the indices and
// the exponential). It repeats that arithmetic on purpose: it is a
// differential check of the optimised tracer (which merges on the fly),
// bit for bit, not an independent expectation. The independent ones are the
// tests' hand-worked chords through boxes of known coefficients.
#ifndef VELDAR_SIDDONLITERALREFERENCE_H
#define VELDAR_SIDDONLITERALREFERENCE_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace siddonreference
{
// Plane numbers and voxel indices are kept within +-4 (n + 8) before they
// are converted to int (not a number to the lower bound), so that segments
// with non-finite or absurd coordinates have a defined result; no real
// segment comes near that bound.
inline int ToIndex(double a_Value, int a_Dim)
{
  const double limit = 4.0 * (static_cast<double>(a_Dim) + 8.0);
  if (!(a_Value >= -limit)) return static_cast<int>(-limit);
  if (!(a_Value <= limit)) return static_cast<int>(limit);
  return static_cast<int>(a_Value);
}
struct Volume
{
  std::vector<float> m_Mu;
  int m_Dim[3];
  double m_Voxel[3];
};

inline double MergedListSiddon(const Volume& a_Vol, double x1, double y1, double z1, double x2, double y2,
                               double z2)
{
  const double p1[3] = {x1, y1, z1};
  const float dx = static_cast<float>(x2 - x1);
  const float dy = static_cast<float>(y2 - y1);
  const float dz = static_cast<float>(z2 - z1);
  const float d[3] = {dx, dy, dz};
  const float dyy = dy * dy;
  const float L = std::sqrt(std::fmaf(dz, dz, std::fmaf(dx, dx, dyy)));

  float S[3];
  float H[3];
  for (int a = 0; a < 3; ++a)
  {
    S[a] = static_cast<float>(static_cast<double>(static_cast<float>(a_Vol.m_Dim[a])) * a_Vol.m_Voxel[a]);
    H[a] = S[a] * 0.5f;
  }

  float amin;
  float amax;
  if (dx != 0.0f)
  {
    const float a = static_cast<float>((-static_cast<double>(S[0]) / 2.0 - x1) / static_cast<double>(dx));
    const float b = static_cast<float>((static_cast<double>(S[0]) / 2.0 - x1) / static_cast<double>(dx));
    amin = std::max(std::min(a, b), 0.0f);
    amax = std::min(std::max(a, b), 1.0f);
  }
  else
  {
    amin = 0.0f;
    amax = 1.0f;
  }
  for (int ax = 1; ax < 3; ++ax)
  {
    if (d[ax] == 0.0f) continue;
    const float a = static_cast<float>((-static_cast<double>(S[ax]) / 2.0 - p1[ax]) / static_cast<double>(d[ax]));
    const float b = static_cast<float>((static_cast<double>(S[ax]) / 2.0 - p1[ax]) / static_cast<double>(d[ax]));
    amin = std::max(std::min(a, b), amin);
    amax = std::min(std::max(a, b), amax);
  }
  if (amin >= amax) return 1.0;

  std::vector<float> lists[3];
  int counts[3];
  for (int ax = 0; ax < 3; ++ax)
  {
    const int n = a_Vol.m_Dim[ax];
    const double v = a_Vol.m_Voxel[ax];
    const float h = H[ax];
    const float di = d[ax];
    const double c = p1[ax];
    int imin = 1;
    int imax = 0;
    if (di > 0.0f)
    {
      const float inner = std::fmaf(-amin, di, h);
      imin = ToIndex(std::ceil(static_cast<double>(n + 1) - (static_cast<double>(inner) - c) / v), n);
      const float prod = amax * di;
      imax = ToIndex(std::floor(((static_cast<double>(prod) + c) + static_cast<double>(h)) / v + 1.0), n);
    }
    else if (di < 0.0f)
    {
      const float inner = std::fmaf(-amax, di, h);
      imin = ToIndex(std::ceil(static_cast<double>(n + 1) - (static_cast<double>(inner) - c) / v), n);
      const float prod = amin * di;
      imax = ToIndex(std::floor(((static_cast<double>(prod) + c) + static_cast<double>(h)) / v + 1.0), n);
    }
    counts[ax] = imax - imin + 1;
    // A count that rounds below zero: the axis has no crossing.
    if (counts[ax] < 0) counts[ax] = 0;
    if (counts[ax] > 0)
    {
      for (int i = imin; i <= imax; ++i)
      {
        const double plane = std::fma(static_cast<double>(i - 1), v, -static_cast<double>(h));
        lists[ax].push_back(static_cast<float>((plane - c) / static_cast<double>(di)));
      }
      if (di < 0.0f) std::reverse(lists[ax].begin(), lists[ax].end());
    }
  }

  std::vector<float> merged = {amin, amax};
  for (int ax = 0; ax < 3; ++ax)
  {
    std::vector<float> temp(merged.size() + lists[ax].size());
    std::merge(lists[ax].begin(), lists[ax].end(), merged.begin(), merged.end(), temp.begin());
    merged = temp;
  }

  const int nx = a_Vol.m_Dim[0];
  const int ny = a_Vol.m_Dim[1];
  const int nz = a_Vol.m_Dim[2];
  const int slice = nx * ny;
  float sum = 0.0f;
  const int intervals = counts[0] + counts[1] + counts[2] + 1;
  for (int m = 1; m <= intervals; ++m)
  {
    const float mid = static_cast<float>(static_cast<double>(merged[m] + merged[m - 1]) * 0.5);
    const float ox = dx * mid;
    const float oy = dy * mid;
    const float oz = dz * mid;
    const int i = ToIndex(std::trunc(((static_cast<double>(ox) + x1) + static_cast<double>(H[0])) /
                                       a_Vol.m_Voxel[0] + 1.0), nx);
    const int j = ToIndex(std::trunc(((static_cast<double>(oy) + y1) + static_cast<double>(H[1])) /
                                       a_Vol.m_Voxel[1] + 1.0), ny);
    const int k = ToIndex(std::trunc(((static_cast<double>(oz) + z1) + static_cast<double>(H[2])) /
                                       a_Vol.m_Voxel[2] + 1.0), nz);
    if (i >= 1 && i <= nx && j >= 1 && j <= ny && k >= 1 && k <= nz)
    {
      const float diff = merged[m] - merged[m - 1];
      const float len = diff * L;
      sum = std::fmaf(len, a_Vol.m_Mu[(i - 1) + (j - 1) * nx + (k - 1) * slice], sum);
    }
  }
  double factor = std::exp(static_cast<double>(sum) / 10.0);
  if (factor < 1.0) factor = 1.0;
  return factor;
}
}  // namespace siddonreference

#endif
