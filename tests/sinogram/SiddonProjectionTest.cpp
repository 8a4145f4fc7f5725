// Ray tracing through a mu-map: worked cases with values derived by hand and
// a bit-for-bit comparison of the on-the-fly merged tracer with a literal
// list-building implementation on many random segments.
#include "SiddonTestSegments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace siddontest;

// A 20 x 20 x 20 mm volume (|x|, |y|, |z| <= 10); each segment lies beyond
// one face without being parallel to it.
TEST(SiddonProjection, SegmentBeyondOneFaceGivesExactlyOne)
{
  const Volume vol = MakeVolume(10, 10, 10, 2.0, 2.0, 2.0, 0.5f);
  const oSiddonProjection proj = MakeProjector(vol);
  const Segment cases[] = {
    {{12.0, -5.0, 0.0, 20.0, 5.0, 3.0}},   {{-12.0, -5.0, 0.0, -25.0, 4.0, -3.0}},
    {{-5.0, 11.0, 1.0, 6.0, 30.0, -2.0}},  {{-5.0, -11.0, 1.0, 6.0, -30.0, -2.0}},
    {{3.0, -2.0, 10.5, -4.0, 1.0, 40.0}},  {{3.0, -2.0, -10.5, -4.0, 1.0, -40.0}},
  };
  for (const Segment& s : cases)
  {
    EXPECT_EQ(Merged(proj, s), 1.0);
    EXPECT_EQ(Walk(proj, s), 1.0);
  }
}

TEST(SiddonProjection, ZeroMuMapAndNegativeSumsGiveOne)
{
  const Segment cases[] = {
    {{-400.0, 0.0, 0.0, 400.0, 0.0, 0.0}},
    {{-337.6, 20.0, -100.0, 300.0, -150.0, 90.0}},
    {{10.0, 10.0, 10.0, -10.0, -10.0, -10.0}},
  };
  const float values[] = {0.0f, -0.096f};
  for (float value : values)
  {
    const Volume vol = MakeVolume(40, 40, 20, 2.08626, 2.08626, 2.03125, value);
    const oSiddonProjection proj = MakeProjector(vol);
    for (const Segment& s : cases)
    {
      EXPECT_EQ(Merged(proj, s), 1.0) << value;
      EXPECT_EQ(Walk(proj, s), 1.0) << value;
    }
  }
}

// 200 mm through 0.096 cm^-1: exp(200 * 0.096 / 10) = exp(1.92).
TEST(SiddonProjection, StraightPathOf200mm)
{
  const double expected = 6.8209584692907494;
  // Along x through a 100 x 1 x 1 row of 2 mm voxels, both points outside.
  const Volume row = MakeVolume(100, 1, 1, 2.0, 2.0, 2.0, 0.096f);
  const oSiddonProjection rowProj = MakeProjector(row);
  const Segment straight = {{-150.0, 0.0, 0.0, 150.0, 0.0, 0.0}};
  EXPECT_NEAR(Merged(rowProj, straight), expected, expected * kFloatTolerance);
  // The walk is exact up to double rounding, with the stored coefficient.
  const double stored = std::exp(200.0 * static_cast<double>(0.096f) / 10.0);
  EXPECT_NEAR(Walk(rowProj, straight), stored, stored * kDoubleTolerance);

  // Oblique, both points inside a full-size volume: the merged variant stops
  // at the points; the segment is (128, 96, 120) mm long, 200 mm.
  const Volume full = MakeVolume(344, 344, 127, 2.08626, 2.08626, 2.03125, 0.096f);
  const oSiddonProjection fullProj = MakeProjector(full);
  const Segment oblique = {{-64.0, -48.0, -60.0, 64.0, 48.0, 60.0}};
  EXPECT_NEAR(Merged(fullProj, oblique), expected, expected * kFloatTolerance);
}

// Both points inside a 100 mm row of 10 mm voxels of 0.1 cm^-1: the merged
// variant integrates the 40 mm between them, the walk from point 2 (x = 20)
// through point 1 (x = -20) to the row's end at x = -50, 70 mm.
TEST(SiddonProjection, BothPointsInsideTheVolume)
{
  const Volume vol = MakeVolume(10, 1, 1, 10.0, 10.0, 10.0, 0.1f);
  const oSiddonProjection proj = MakeProjector(vol);
  const Segment s = {{-20.0, 0.0, 0.0, 20.0, 0.0, 0.0}};
  const double mu = static_cast<double>(0.1f);
  EXPECT_NEAR(Merged(proj, s), std::exp(4.0 * mu), std::exp(0.4) * kFloatTolerance);
  EXPECT_NEAR(Walk(proj, s), std::exp(7.0 * mu), std::exp(0.7) * kDoubleTolerance);
}

// Slices of 10 x 10 x 3 voxels of 2 mm hold 0.01, 0.02, 0.03 cm^-1; the
// segment stays in z = 0.5 (the middle slice) and crosses x = -10 ... 10
// while y goes from -2.5 to 2.5: 20 * sqrt(1 + 1/16) mm through 0.02.
TEST(SiddonProjection, PathInOneZPlane)
{
  Volume vol = MakeVolume(10, 10, 3, 2.0, 2.0, 2.0, 0.0f);
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 100; ++v) vol.m_Mu[k * 100 + v] = 0.01f * static_cast<float>(k + 1);
  const oSiddonProjection proj = MakeProjector(vol);
  const Segment s = {{-20.0, -5.0, 0.5, 20.0, 5.0, 0.5}};
  const double expected = std::exp(20.0 * std::sqrt(1.0 + 1.0 / 16.0) * static_cast<double>(0.02f) / 10.0);
  EXPECT_NEAR(Merged(proj, s), expected, expected * kFloatTolerance);
  EXPECT_NEAR(Walk(proj, s), expected, expected * kDoubleTolerance);
}

// The diagonal of an 8 x 8 grid of 2 mm voxels passes through every corner
// where an x plane and a y plane cross. Only the diagonal voxels (i, i) are
// traversed, each over 2*sqrt(2) mm; the others hold a large value that
// would show any length wrongly given to them.
TEST(SiddonProjection, PathThroughPlaneCorners)
{
  Volume vol = MakeVolume(8, 8, 1, 2.0, 2.0, 2.0, 5.0f);
  double diagonalSum = 0.0;
  for (int i = 0; i < 8; ++i)
  {
    vol.m_Mu[i + i * 8] = 0.01f * static_cast<float>(i + 1);
    diagonalSum += static_cast<double>(vol.m_Mu[i + i * 8]);
  }
  const oSiddonProjection proj = MakeProjector(vol);
  const double expected = std::exp(diagonalSum * 2.0 * std::sqrt(2.0) / 10.0);
  const Segment s = {{-12.0, -12.0, 0.0, 12.0, 12.0, 0.0}};
  EXPECT_NEAR(Merged(proj, s), expected, expected * kFloatTolerance);
  EXPECT_NEAR(Walk(proj, s), expected, expected * kDoubleTolerance);
  const Segment back = {{12.0, 12.0, 0.0, -12.0, -12.0, 0.0}};
  EXPECT_NEAR(Merged(proj, back), expected, expected * kFloatTolerance);
  EXPECT_NEAR(Walk(proj, back), expected, expected * kDoubleTolerance);
}

// This segment runs along x through the whole 16 mm of an 8 x 8 x 4 volume
// of 2 mm voxels while z stays within 2e-7 mm of the plane z = -2. Through
// rounding the z plane range comes out with a negative count (ceil gives 3,
// floor 1): that axis contributes no crossing, and every interval, up to the
// exit at x = 8, is still integrated: 16 mm through 0.1 cm^-1.
TEST(SiddonProjection, GrazingAxisWithNegativeCountIsNotCutShort)
{
  const Volume vol = MakeVolume(8, 8, 4, 2.0, 2.0, 2.0, 0.1f);
  const oSiddonProjection proj = MakeProjector(vol);
  const Segment s = {{-12.0, -0.23026839626950402, -1.9999999788384808, 12.0, -0.24264237603909,
                      -2.0000001095373841}};
  const double expected = std::exp(0.16);
  EXPECT_NEAR(Merged(proj, s), expected, expected * kFloatTolerance);
}

// Segments along x in a 4 x 4 x 4 volume of 2 mm voxels (planes at -4, -2,
// 0, 2, 4 mm) whose y and z stay fixed: a fixed coordinate on a plane
// belongs to the voxel above it (y = 0: j = 3 counted from 1), the lower
// face is inside (y = -4: j = 1), the upper face is outside (y = 4: the
// factor is exactly 1). The path crosses x = -4 ... 4, 2 mm per voxel.
TEST(SiddonProjection, AxisParallelSegmentsOnPlanesAndFaces)
{
  Volume vol = MakeVolume(4, 4, 4, 2.0, 2.0, 2.0, 0.0f);
  for (size_t v = 0; v < vol.m_Mu.size(); ++v) vol.m_Mu[v] = 0.001f * static_cast<float>(v + 1);
  const oSiddonProjection proj = MakeProjector(vol);
  struct Case
  {
    double m_Y;
    double m_Z;
    int m_Row;    // j - 1, or -1 when outside
    int m_Slice;  // k - 1
  };
  const Case cases[] = {
    {0.0, 1.0, 2, 2}, {-4.0, 1.0, 0, 2}, {2.0, -4.0, 3, 0}, {-2.0, 0.0, 1, 2}, {4.0, 1.0, -1, 0}, {1.0, 4.0, -1, 0},
  };
  for (const Case& c : cases)
  {
    const Segment s = {{-10.0, c.m_Y, c.m_Z, 10.0, c.m_Y, c.m_Z}};
    const double reference =
      siddonreference::MergedListSiddon(vol, s.m_P[0], s.m_P[1], s.m_P[2], s.m_P[3], s.m_P[4], s.m_P[5]);
    const double actual = Merged(proj, s);
    EXPECT_EQ(std::memcmp(&actual, &reference, sizeof(double)), 0) << c.m_Y << " " << c.m_Z;
    if (c.m_Row < 0)
    {
      EXPECT_EQ(actual, 1.0) << c.m_Y << " " << c.m_Z;
      continue;
    }
    double rowSum = 0.0;
    for (int i = 0; i < 4; ++i) rowSum += static_cast<double>(vol.m_Mu[i + 4 * c.m_Row + 16 * c.m_Slice]);
    const double expected = std::exp(2.0 * rowSum / 10.0);
    EXPECT_NEAR(actual, expected, expected * kFloatTolerance) << c.m_Y << " " << c.m_Z;
  }
}

// Two coinciding points (every difference within 1e-5 mm) have no direction:
// the walk returns 1.0 instead of never advancing.
TEST(SiddonProjection, WalkWithCoincidingPointsGivesOne)
{
  const Volume vol = MakeVolume(10, 10, 10, 2.0, 2.0, 2.0, 0.5f);
  const oSiddonProjection proj = MakeProjector(vol);
  EXPECT_EQ(proj.IncrementalSiddonWalk(1.0, 2.0, 3.0, 1.0, 2.0, 3.0), 1.0);
  EXPECT_EQ(proj.IncrementalSiddonWalk(1.0, 2.0, 3.0, 1.000009, 1.999991, 3.000005), 1.0);
}


// Distinct random coefficients in every voxel make any difference in the
// intervals, their order or the voxel they are given to show in the result.
TEST(SiddonProjection, MergedMatchesLiteralListsBitForBit)
{
  ExpectSameAsLiteral(RandomVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, 1), 60000, 11);
  ExpectSameAsLiteral(RandomVolume(16, 16, 8, 2.0, 2.0, 2.0, 2), 60000, 12);
  ExpectSameAsLiteral(RandomVolume(5, 40, 3, 0.7, 3.3, 11.0, 3), 30000, 13);
  ExpectSameAsLiteral(RandomVolume(1, 1, 1, 2.0, 2.0, 2.0, 4), 10000, 14);
}

// Segments at the limits of the rounding: whether a mid-point or a plane
// crossing lands on a voxel plane, within an ulp of it or exactly at a
// corner decides the voxel and the order of equal values. Volumes with odd
// sizes, one of a single voxel, and one with a long axis (long crossing
// lists); all after one another in one thread, so the tracer's scratch
// grows and is reused between sizes.
TEST(SiddonProjection, MergedMatchesLiteralListsOnBoundaryCases)
{
  ExpectSameAsLiteral(RandomVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, 21), 60000, 31, BoundaryMixedSegment);
  ExpectSameAsLiteral(RandomVolume(16, 16, 8, 2.0, 2.0, 2.0, 22), 60000, 32, BoundaryMixedSegment);
  ExpectSameAsLiteral(RandomVolume(1, 1, 1, 2.0, 2.0, 2.0, 23), 10000, 33, BoundaryMixedSegment);
  ExpectSameAsLiteral(RandomVolume(1500, 3, 2, 0.25, 3.0, 5.0, 24), 6000, 34, BoundaryMixedSegment);
  ExpectSameAsLiteral(RandomVolume(7, 5, 3, 0.7, 3.3, 11.0, 25), 30000, 35, BoundaryMixedSegment);
  ExpectSameAsLiteral(RandomVolume(1500, 3, 2, 0.25, 3.0, 5.0, 26), 6000, 36);
}

TEST(SiddonProjection, MergedMatchesLiteralListsOnFullSizeVolume)
{
  ExpectSameAsLiteral(RandomVolume(344, 344, 127, 2.08626, 2.08626, 2.03125, 5), 4000, 15);
  ExpectSameAsLiteral(RandomVolume(344, 344, 127, 2.08626, 2.08626, 2.03125, 7), 4000, 17, BoundaryMixedSegment);
}

// Concurrent calls on one projector (as the worker threads make them) give
// the same bits as one thread: the tracers keep no state between calls.
TEST(SiddonProjection, ConcurrentCallsMatchSequentialOnes)
{
  const Volume vol = RandomVolume(344, 344, 127, 2.08626, 2.08626, 2.03125, 6);
  const oSiddonProjection proj = MakeProjector(vol);
  std::mt19937_64 gen(16);
  const int nbSegments = 4000;
  std::vector<Segment> segments;
  for (int n = 0; n < nbSegments; ++n) segments.push_back(RandomSegment(gen, vol, 0));
  std::vector<double> sequential(2 * nbSegments);
  for (int n = 0; n < nbSegments; ++n)
  {
    sequential[2 * n] = Merged(proj, segments[n]);
    sequential[2 * n + 1] = Walk(proj, segments[n]);
  }
  std::vector<double> parallel(2 * nbSegments);
#pragma omp parallel for num_threads(4) schedule(dynamic, 7)
  for (int n = 0; n < nbSegments; ++n)
  {
    parallel[2 * n] = Merged(proj, segments[n]);
    parallel[2 * n + 1] = Walk(proj, segments[n]);
  }
  EXPECT_EQ(std::memcmp(sequential.data(), parallel.data(), sequential.size() * sizeof(double)), 0);
}

// Coordinates that are not finite, or so large that the differences
// overflow, have no meaningful factor, but every conversion to int must
// stay defined and the tracers inside their buffers (the sanitizer build
// checks both). Point 1 at +-1e300 mm makes the difference infinite in
// float: each end of the parameter range of that axis is (+-H - c) / +-inf
// = 0, the range is empty and the factor exactly 1;
// otherwise the merged variant gives what the literal reference gives
// (not a number where a length is not a number).
TEST(SiddonProjection, NonFiniteAndHugeCoordinates)
{
  const Volume vol = RandomVolume(9, 7, 5, 2.0, 2.0, 2.0, 41);
  oSiddonProjection proj = MakeProjector(vol);
  proj.RestrictToNonZeroBox();
  const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 1e30, -1e30};
  for (int c = 0; c < 6; ++c)
  {
    for (double value : values)
    {
      Segment s = {{-20.0, 3.0, -1.0, 20.0, -2.0, 1.5}};
      s.m_P[c] = value;
      const double merged = Merged(proj, s);
      const double reference =
        siddonreference::MergedListSiddon(vol, s.m_P[0], s.m_P[1], s.m_P[2], s.m_P[3], s.m_P[4], s.m_P[5]);
      EXPECT_TRUE(SameFactor(merged, reference)) << c << " " << value << ": " << merged << " " << reference;
      if (c < 3 && std::isfinite(value) && std::isinf(static_cast<float>(s.m_P[3 + c] - value)))
      {
        EXPECT_EQ(merged, 1.0) << c << " " << value;
      }
      // Point 1 at +-1e30 mm turns the line parallel to that axis through
      // point 2, and the walk gives the factor of that line, as for a point
      // 100 mm out on it. Point 2 that far out leaves no range in double
      // ((+-H - c) / -c rounds to 1 at both ends), and at 1e300 mm the
      // length overflows: both give 1, as does a coordinate that is not
      // finite (its range is empty, or a sum that is not a number ends in
      // max(1, NaN), which is 1).
      double expected = 1.0;
      if (c < 3 && std::fabs(value) == 1e30)
      {
        Segment near = s;
        near.m_P[c] = s.m_P[3 + c] + std::copysign(100.0, value);
        for (int a = 0; a < 3; ++a)
          if (a != c) near.m_P[a] = s.m_P[3 + a];
        expected = Walk(proj, near);
      }
      EXPECT_NEAR(Walk(proj, s), expected, 1e-9 * expected) << c << " " << value;
    }
  }
}
