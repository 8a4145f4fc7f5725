// Volumes and segments shared by the ray-tracing tests: volumes of given or
// random coefficients, the projector over them, and generators of random
// and boundary segments, and the bit-for-bit comparison with the literal
// reference tracer.
#ifndef VELDAR_SIDDONTESTSEGMENTS_H
#define VELDAR_SIDDONTESTSEGMENTS_H

#include "SiddonLiteralReference.h"
#include "oSiddonProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace siddontest
{
using siddonreference::Volume;

inline Volume MakeVolume(int a_Nx, int a_Ny, int a_Nz, double a_Vx, double a_Vy, double a_Vz, float a_Value)
{
  Volume vol;
  vol.m_Dim[0] = a_Nx;
  vol.m_Dim[1] = a_Ny;
  vol.m_Dim[2] = a_Nz;
  vol.m_Voxel[0] = a_Vx;
  vol.m_Voxel[1] = a_Vy;
  vol.m_Voxel[2] = a_Vz;
  vol.m_Mu.assign(static_cast<size_t>(a_Nx) * a_Ny * a_Nz, a_Value);
  return vol;
}

inline oSiddonProjection MakeProjector(const Volume& a_Vol)
{
  oSiddonProjection projector;
  projector.SetVolume(a_Vol.m_Mu.data(), a_Vol.m_Dim[0], a_Vol.m_Dim[1], a_Vol.m_Dim[2], a_Vol.m_Voxel[0],
                      a_Vol.m_Voxel[1], a_Vol.m_Voxel[2]);
  return projector;
}

struct Segment
{
  double m_P[6];
};

inline double Merged(const oSiddonProjection& a_Proj, const Segment& a_S)
{
  oSiddonScratch scratch;
  return a_Proj.MergedListSiddon(a_S.m_P[0], a_S.m_P[1], a_S.m_P[2], a_S.m_P[3], a_S.m_P[4], a_S.m_P[5], scratch);
}

inline double Walk(const oSiddonProjection& a_Proj, const Segment& a_S)
{
  return a_Proj.IncrementalSiddonWalk(a_S.m_P[0], a_S.m_P[1], a_S.m_P[2], a_S.m_P[3], a_S.m_P[4], a_S.m_P[5]);
}

// Relative tolerance covering the single-precision lengths of the merged variant.
const double kFloatTolerance = 2e-6;
// The walk sums in double precision.
const double kDoubleTolerance = 1e-12;
// Random segments of several kinds: crystal-like points on a ring of radius
// 337.6 mm, points inside and around the volume, points on voxel planes (for
// ties and corners), and segments keeping one or two coordinates constant.
inline Segment RandomSegment(std::mt19937_64& a_Gen, const Volume& a_Vol, int a_Kind)
{
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  double half[3];
  for (int a = 0; a < 3; ++a) half[a] = 0.5 * a_Vol.m_Dim[a] * a_Vol.m_Voxel[a];
  Segment s;
  switch (a_Kind)
  {
    case 0:
    {
      const double radius = 337.6;
      const double zSpan = 1.1 * half[2];
      for (int p = 0; p < 2; ++p)
      {
        const double angle = 3.14159265358979 * unit(a_Gen);
        s.m_P[3 * p] = radius * std::sin(angle);
        s.m_P[3 * p + 1] = radius * std::cos(angle);
        s.m_P[3 * p + 2] = zSpan * unit(a_Gen);
      }
      break;
    }
    case 1:
      for (int c = 0; c < 6; ++c) s.m_P[c] = 1.3 * half[c % 3] * unit(a_Gen);
      break;
    case 2:
      // The merged variant's planes: -H + p*v with its single-precision H.
      for (int c = 0; c < 6; ++c)
      {
        const int a = c % 3;
        const float halfF = static_cast<float>(static_cast<double>(static_cast<float>(a_Vol.m_Dim[a])) *
                                               a_Vol.m_Voxel[a]) * 0.5f;
        half[a] = static_cast<double>(halfF);
        const int plane = static_cast<int>(std::floor((unit(a_Gen) + 1.0) * 0.5 * (a_Vol.m_Dim[a] + 1)));
        s.m_P[c] = -half[a] + plane * a_Vol.m_Voxel[a];
        if (unit(a_Gen) > 0.0) s.m_P[c] = 2.0 * s.m_P[c];
      }
      break;
    default:
      for (int c = 0; c < 6; ++c) s.m_P[c] = 1.5 * half[c % 3] * unit(a_Gen);
      s.m_P[3 + a_Kind % 3] = s.m_P[a_Kind % 3];
      if (a_Kind % 2 == 0) s.m_P[3 + (a_Kind + 1) % 3] = s.m_P[(a_Kind + 1) % 3];
      break;
  }
  return s;
}

// The merged variant's plane p of an axis: -H + p*v with its
// single-precision half size H.
inline double MergedPlane(const Volume& a_Vol, int a_Axis, int a_Plane)
{
  const float halfF = static_cast<float>(static_cast<double>(static_cast<float>(a_Vol.m_Dim[a_Axis])) *
                                         a_Vol.m_Voxel[a_Axis]) * 0.5f;
  return -static_cast<double>(halfF) + a_Plane * a_Vol.m_Voxel[a_Axis];
}

// A box of planes (numbers from 0 ... n of each axis, first and last
// inclusive), whose faces are its first and last planes.
struct PlaneBox
{
  int m_First[3];
  int m_Last[3];
};

// Random segments that put the rounding at its limits: points on voxel
// planes or a few ulps off them, coordinates kept exactly on a plane or a
// face (axis-parallel segments), segments grazing a face, diagonals through
// the corners where planes of several axes meet, tiny segments, and points
// far outside (up to 1e8 mm). The planes and faces are those of the volume,
// or of ap_Box when given.
inline Segment BoundarySegment(std::mt19937_64& a_Gen, const Volume& a_Vol, int a_Kind,
                               const PlaneBox* ap_Box = nullptr)
{
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> ulps(-3, 3);
  auto plane = [&](int a_Axis) {
    std::uniform_int_distribution<int> number(ap_Box ? ap_Box->m_First[a_Axis] : 0,
                                              ap_Box ? ap_Box->m_Last[a_Axis] : a_Vol.m_Dim[a_Axis]);
    return MergedPlane(a_Vol, a_Axis, number(a_Gen));
  };
  auto nudged = [&](double a_Value) {
    const int steps = ulps(a_Gen);
    for (int u = 0; u < std::abs(steps); ++u)
      a_Value = std::nextafter(a_Value, steps > 0 ? HUGE_VAL : -HUGE_VAL);
    return a_Value;
  };
  double half[3];
  double low[3];
  double high[3];
  for (int a = 0; a < 3; ++a)
  {
    half[a] = -MergedPlane(a_Vol, a, 0);
    low[a] = ap_Box ? MergedPlane(a_Vol, a, ap_Box->m_First[a]) : -half[a];
    high[a] = ap_Box ? MergedPlane(a_Vol, a, ap_Box->m_Last[a]) : half[a];
  }
  Segment s;
  switch (a_Kind)
  {
    case 0:
      // Both points within a few ulps of planes, sometimes twice as far out.
      for (int c = 0; c < 6; ++c) s.m_P[c] = nudged(plane(c % 3) * (unit(a_Gen) > 0.6 ? 2.0 : 1.0));
      break;
    case 1:
    {
      // One or two coordinates the same at both ends, on a plane, on a
      // face or a few ulps off it.
      for (int c = 0; c < 6; ++c) s.m_P[c] = 1.4 * half[c % 3] * unit(a_Gen);
      const int axis = static_cast<int>((unit(a_Gen) + 1.0) * 1.5) % 3;
      const int count = unit(a_Gen) > 0.0 ? 1 : 2;
      for (int n = 0; n < count; ++n)
      {
        const int a = (axis + n) % 3;
        const double value = unit(a_Gen) > 0.5 ? (unit(a_Gen) > 0.0 ? high[a] : low[a]) : plane(a);
        s.m_P[a] = nudged(value);
        s.m_P[3 + a] = s.m_P[a];
      }
      break;
    }
    case 2:
    {
      // Grazing a face: along the face, the coordinate off it by at most
      // a few micrometres, differing slightly between the ends.
      for (int c = 0; c < 6; ++c) s.m_P[c] = 1.4 * half[c % 3] * unit(a_Gen);
      const int a = static_cast<int>((unit(a_Gen) + 1.0) * 1.5) % 3;
      const double face = unit(a_Gen) > 0.0 ? high[a] : low[a];
      s.m_P[a] = face + 1e-6 * unit(a_Gen);
      s.m_P[3 + a] = face + 1e-6 * unit(a_Gen);
      break;
    }
    case 3:
    {
      // Diagonal through grid corners: from a corner, equal plane steps per
      // axis (some steps zero), so that planes of two or three axes are
      // crossed at the same parameter.
      std::uniform_int_distribution<int> step(-2, 2);
      int corner[3];
      int steps[3];
      for (int a = 0; a < 3; ++a)
      {
        std::uniform_int_distribution<int> number(ap_Box ? ap_Box->m_First[a] - 1 : -1,
                                                  ap_Box ? ap_Box->m_Last[a] + 1 : a_Vol.m_Dim[a] + 1);
        corner[a] = number(a_Gen);
        steps[a] = step(a_Gen);
      }
      const double factor = 1.0 + std::floor((unit(a_Gen) + 1.0) * 4.0);
      for (int a = 0; a < 3; ++a)
      {
        s.m_P[a] = MergedPlane(a_Vol, a, corner[a]);
        s.m_P[3 + a] = MergedPlane(a_Vol, a, corner[a]) + factor * steps[a] * a_Vol.m_Voxel[a];
      }
      break;
    }
    case 4:
    {
      // Tiny segments (down to 1e-6 mm) near a plane.
      const double size = std::pow(10.0, -6.0 + 3.0 * (unit(a_Gen) + 1.0));
      for (int a = 0; a < 3; ++a)
      {
        s.m_P[a] = unit(a_Gen) > 0.0 ? nudged(plane(a)) : half[a] * unit(a_Gen);
        s.m_P[3 + a] = s.m_P[a] + size * unit(a_Gen);
      }
      break;
    }
    default:
    {
      // Far outside: through a point of the volume, ends up to 1e8 mm away,
      // or both ends far on one side.
      const double far = std::pow(10.0, 2.0 + 6.0 * 0.5 * (unit(a_Gen) + 1.0));
      const double through = unit(a_Gen) > -0.6 ? -1.0 : 1.0;
      for (int a = 0; a < 3; ++a)
      {
        const double centre = half[a] * unit(a_Gen);
        const double direction = unit(a_Gen);
        s.m_P[a] = centre + far * direction;
        s.m_P[3 + a] = centre + through * far * direction * (0.5 + 0.5 * (unit(a_Gen) + 1.0));
      }
      break;
    }
  }
  return s;
}
const int kNbBoundaryKinds = 6;

using SegmentMaker = std::function<Segment(std::mt19937_64&, const Volume&, int)>;

inline Segment MixedSegment(std::mt19937_64& a_Gen, const Volume& a_Vol, int a_Index)
{
  return RandomSegment(a_Gen, a_Vol, a_Index % 7);
}

inline Segment BoundaryMixedSegment(std::mt19937_64& a_Gen, const Volume& a_Vol, int a_Index)
{
  return BoundarySegment(a_Gen, a_Vol, a_Index % kNbBoundaryKinds);
}

// Whether two factors are the same bits, or both not a number.
inline bool SameFactor(double a_First, double a_Second)
{
  if (std::isnan(a_First) || std::isnan(a_Second)) return std::isnan(a_First) && std::isnan(a_Second);
  return std::memcmp(&a_First, &a_Second, sizeof(double)) == 0;
}

// Compares the merged tracer, over the whole volume and restricted to its
// box of non-zero voxels, with the literal reference on a_NbSegments
// segments of a_Maker.
inline void ExpectSameAsLiteral(const Volume& a_Vol, int a_NbSegments, unsigned a_Seed,
                                SegmentMaker a_Maker = MixedSegment)
{
  const oSiddonProjection whole = MakeProjector(a_Vol);
  oSiddonProjection boxed = MakeProjector(a_Vol);
  boxed.RestrictToNonZeroBox();
  oSiddonScratch scratch;
  scratch.Reserve(boxed);
  std::mt19937_64 gen(a_Seed);
  int mismatches = 0;
  for (int n = 0; n < a_NbSegments; ++n)
  {
    const Segment s = a_Maker(gen, a_Vol, n);
    const double expected = siddonreference::MergedListSiddon(a_Vol, s.m_P[0], s.m_P[1], s.m_P[2], s.m_P[3],
                                                              s.m_P[4], s.m_P[5]);
    const double actual[2] = {Merged(whole, s),
                              boxed.MergedListSiddon(s.m_P[0], s.m_P[1], s.m_P[2], s.m_P[3], s.m_P[4], s.m_P[5],
                                                     scratch)};
    for (int p = 0; p < 2; ++p)
    {
      if (!SameFactor(expected, actual[p]) && ++mismatches <= 5)
      {
        ADD_FAILURE() << (p == 0 ? "whole volume" : "non-zero box") << ", segment " << n << " (" << s.m_P[0]
                      << ", " << s.m_P[1] << ", " << s.m_P[2] << ") -> (" << s.m_P[3] << ", " << s.m_P[4] << ", "
                      << s.m_P[5] << "): " << actual[p] << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

inline Volume RandomVolume(int a_Nx, int a_Ny, int a_Nz, double a_Vx, double a_Vy, double a_Vz, unsigned a_Seed)
{
  Volume vol = MakeVolume(a_Nx, a_Ny, a_Nz, a_Vx, a_Vy, a_Vz, 0.0f);
  std::mt19937_64 gen(a_Seed);
  std::uniform_real_distribution<float> mu(0.0f, 0.2f);
  for (float& value : vol.m_Mu) value = mu(gen);
  return vol;
}
}  // namespace siddontest

#endif
