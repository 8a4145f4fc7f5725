// The merged tracer restricted to the box of non-zero voxels: the box found
// in the volume, hand-worked factors, and bit-for-bit comparisons with the
// literal reference on maps whose non-zero voxels fill a sub-box, on an
// empty map, on maps with a single non-zero voxel at a corner, with -0,
// not-a-number and infinite voxels, and on segments at the box's faces,
// edges and corners.
#include "SiddonTestSegments.h"
#include "TestSupport.h"
#include "oSinoModeCreation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace siddontest;

namespace
{
// Voxel (x, y, z) of a volume, counted from 0.
float& At(Volume& a_Vol, int a_X, int a_Y, int a_Z)
{
  return a_Vol.m_Mu[static_cast<size_t>(a_X) + static_cast<size_t>(a_Vol.m_Dim[0]) *
                                                  (static_cast<size_t>(a_Y) + static_cast<size_t>(a_Vol.m_Dim[1]) * a_Z)];
}

// A volume of -0 and 0 (alternating) with random coefficients in the box
// first ... last (counted from 0, inclusive), where a few voxels are 0 too.
Volume SubBoxVolume(int a_Nx, int a_Ny, int a_Nz, double a_Vx, double a_Vy, double a_Vz, const int a_First[3],
                    const int a_Last[3], unsigned a_Seed)
{
  Volume vol = MakeVolume(a_Nx, a_Ny, a_Nz, a_Vx, a_Vy, a_Vz, 0.0f);
  for (size_t v = 0; v < vol.m_Mu.size(); v += 2) vol.m_Mu[v] = -0.0f;
  std::mt19937_64 gen(a_Seed);
  std::uniform_real_distribution<float> mu(0.0f, 0.2f);
  for (int z = a_First[2]; z <= a_Last[2]; ++z)
    for (int y = a_First[1]; y <= a_Last[1]; ++y)
      for (int x = a_First[0]; x <= a_Last[0]; ++x) At(vol, x, y, z) = mu(gen) < 0.01f ? 0.0f : mu(gen);
  // The box's corners hold a value, so that the box is exactly first ... last.
  At(vol, a_First[0], a_First[1], a_First[2]) = 0.05f;
  At(vol, a_Last[0], a_Last[1], a_Last[2]) = 0.07f;
  return vol;
}

// Segments at the box of non-zero voxels (a_Box: its planes): the boundary
// segments of its planes and faces, segments along an edge of the box (two
// faces) just outside or inside it, and crystal-like segments.
Segment BoxSegment(std::mt19937_64& a_Gen, const Volume& a_Vol, const PlaneBox& a_Box, int a_Index)
{
  const int kind = a_Index % (kNbBoundaryKinds + 2);
  if (kind < kNbBoundaryKinds) return BoundarySegment(a_Gen, a_Vol, kind, &a_Box);
  if (kind == kNbBoundaryKinds) return RandomSegment(a_Gen, a_Vol, 0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int along = static_cast<int>((unit(a_Gen) + 1.0) * 1.5) % 3;
  Segment s;
  for (int n = 1; n <= 2; ++n)
  {
    const int a = (along + n) % 3;
    const double face = MergedPlane(a_Vol, a, unit(a_Gen) > 0.0 ? a_Box.m_Last[a] : a_Box.m_First[a]);
    const double offset = std::pow(10.0, -7.0 + 6.0 * 0.5 * (unit(a_Gen) + 1.0)) * unit(a_Gen);
    s.m_P[a] = face + offset;
    s.m_P[3 + a] = face + offset + 1e-3 * unit(a_Gen);
  }
  const double half = -MergedPlane(a_Vol, along, 0);
  s.m_P[along] = -1.5 * half;
  s.m_P[3 + along] = 1.5 * half;
  return s;
}

// BoxSegment for the box that the projector finds in a_Vol (the corner
// voxel (0, 0, 0) for an empty map).
SegmentMaker BoxSegments(const Volume& a_Vol)
{
  oSiddonProjection proj = MakeProjector(a_Vol);
  proj.RestrictToNonZeroBox();
  PlaneBox box = {{0, 0, 0}, {0, 0, 0}};
  if (!proj.NonZeroBox(box.m_First, box.m_Last)) box = PlaneBox{{0, 0, 0}, {0, 0, 0}};
  // Voxels first ... last lie between planes first and last + 1.
  for (int a = 0; a < 3; ++a) box.m_Last[a] += 1;
  return [box](std::mt19937_64& a_Gen, const Volume& a_Volume, int a_Index) {
    return BoxSegment(a_Gen, a_Volume, box, a_Index);
  };
}
}  // namespace

TEST(SiddonNonZeroBox, FindsTheBoxOfNonZeroVoxels)
{
  struct Case
  {
    int m_First[3];
    int m_Last[3];
  };
  const Case cases[] = {
    {{3, 5, 2}, {10, 16, 6}}, {{0, 0, 0}, {0, 0, 0}}, {{22, 16, 8}, {22, 16, 8}}, {{0, 0, 0}, {22, 16, 8}},
  };
  for (const Case& c : cases)
  {
    const Volume vol = SubBoxVolume(23, 17, 9, 2.0, 2.0, 2.0, c.m_First, c.m_Last, 1);
    oSiddonProjection proj = MakeProjector(vol);
    int first[3];
    int last[3];
    // Before the scan the box is the whole volume.
    ASSERT_TRUE(proj.NonZeroBox(first, last));
    EXPECT_EQ(last[0], 22);
    proj.RestrictToNonZeroBox();
    ASSERT_TRUE(proj.NonZeroBox(first, last));
    for (int a = 0; a < 3; ++a)
    {
      EXPECT_EQ(first[a], c.m_First[a]) << a;
      EXPECT_EQ(last[a], c.m_Last[a]) << a;
    }
  }
  // -0 counts as 0, not a number as a value.
  Volume zeros = MakeVolume(4, 3, 2, 2.0, 2.0, 2.0, -0.0f);
  oSiddonProjection proj = MakeProjector(zeros);
  proj.RestrictToNonZeroBox();
  int first[3];
  int last[3];
  EXPECT_FALSE(proj.NonZeroBox(first, last));
  At(zeros, 2, 1, 1) = std::numeric_limits<float>::quiet_NaN();
  proj.RestrictToNonZeroBox();
  ASSERT_TRUE(proj.NonZeroBox(first, last));
  EXPECT_EQ(first[0], 2);
  EXPECT_EQ(last[0], 2);
  EXPECT_EQ(first[1], 1);
  EXPECT_EQ(first[2], 1);
}

// A single voxel of 0.5 cm^-1 at the corner (0, 0, 0) of a 10 x 10 x 10
// volume of 2 mm voxels (planes at -10, -8, ...): 2 mm through it along x
// give exp(0.1); a segment along x one voxel higher in y, and one that
// stops before the voxel, give exactly 1.
TEST(SiddonNonZeroBox, SingleVoxelAtACorner)
{
  Volume vol = MakeVolume(10, 10, 10, 2.0, 2.0, 2.0, 0.0f);
  At(vol, 0, 0, 0) = 0.5f;
  oSiddonProjection proj = MakeProjector(vol);
  proj.RestrictToNonZeroBox();
  oSiddonScratch scratch;
  scratch.Reserve(proj);
  const double expected = std::exp(0.1);
  EXPECT_NEAR(proj.MergedListSiddon(-20.0, -9.0, -9.0, 20.0, -9.0, -9.0, scratch), expected,
              expected * kFloatTolerance);
  EXPECT_EQ(proj.MergedListSiddon(-20.0, -7.0, -9.0, 20.0, -7.0, -9.0, scratch), 1.0);
  EXPECT_EQ(proj.MergedListSiddon(20.0, -9.0, -9.0, -7.5, -9.0, -9.0, scratch), 1.0);
  // Diagonally through the voxel's corner planes: 2*sqrt(3) mm.
  const double diagonal = std::exp(0.05 * 2.0 * std::sqrt(3.0));
  EXPECT_NEAR(proj.MergedListSiddon(-12.0, -12.0, -12.0, 12.0, 12.0, 12.0, scratch), diagonal,
              diagonal * kFloatTolerance);
}

TEST(SiddonNonZeroBox, MatchesLiteralOnSubBoxes)
{
  const int first[3] = {3, 5, 2};
  const int last[3] = {10, 16, 6};
  const Volume box = SubBoxVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, first, last, 2);
  ExpectSameAsLiteral(box, 30000, 51, BoxSegments(box));
  ExpectSameAsLiteral(SubBoxVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, first, last, 3), 30000, 52);
  ExpectSameAsLiteral(SubBoxVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, first, last, 4), 30000, 53,
                      BoundaryMixedSegment);
  // A thin box, one voxel thick along z, in a volume of odd voxel sizes.
  const int thinFirst[3] = {1, 0, 1};
  const int thinLast[3] = {5, 39, 1};
  const Volume thin = SubBoxVolume(7, 40, 3, 0.7, 3.3, 11.0, thinFirst, thinLast, 5);
  ExpectSameAsLiteral(thin, 30000, 54, BoxSegments(thin));
  // The box touching the volume's faces on one side only.
  const int sideFirst[3] = {0, 4, 0};
  const int sideLast[3] = {9, 15, 5};
  const Volume side = SubBoxVolume(16, 16, 8, 2.0, 2.0, 2.0, sideFirst, sideLast, 6);
  ExpectSameAsLiteral(side, 30000, 55, BoxSegments(side));
}

TEST(SiddonNonZeroBox, MatchesLiteralOnEmptyAndSingleVoxelMaps)
{
  ExpectSameAsLiteral(MakeVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, 0.0f), 20000, 61, BoundaryMixedSegment);
  ExpectSameAsLiteral(MakeVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, -0.0f), 20000, 62);
  const int corners[2][3] = {{0, 0, 0}, {22, 16, 8}};
  for (const auto& corner : corners)
  {
    Volume vol = MakeVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, 0.0f);
    At(vol, corner[0], corner[1], corner[2]) = 0.15f;
    ExpectSameAsLiteral(vol, 30000, 63, BoxSegments(vol));
    ExpectSameAsLiteral(vol, 20000, 64, BoundaryMixedSegment);
  }
}

// A voxel that is not a number or infinite belongs to the box; a segment
// through it gives not a number or infinity as the reference does, one
// beside it the same factor.
TEST(SiddonNonZeroBox, MatchesLiteralWithNonFiniteVoxels)
{
  const int first[3] = {4, 4, 2};
  const int last[3] = {12, 10, 5};
  Volume vol = SubBoxVolume(16, 16, 8, 2.0, 2.0, 2.0, first, last, 7);
  At(vol, 6, 7, 3) = std::numeric_limits<float>::quiet_NaN();
  At(vol, 11, 5, 4) = std::numeric_limits<float>::infinity();
  ExpectSameAsLiteral(vol, 30000, 71, BoxSegments(vol));
  ExpectSameAsLiteral(vol, 30000, 72);
}

// The full-size map of the demonstration acquisition (a water cylinder of
// radius 100 mm and length 200 mm on a bed) and crystal-like segments.
TEST(SiddonNonZeroBox, MatchesLiteralOnFullSizeCylinderOnBed)
{
  Volume vol = MakeVolume(344, 344, 127, 2.08626, 2.08626, 2.03125, 0.0f);
  for (int z = 0; z < 127; ++z)
  {
    const double zc = (z + 0.5 - 63.5) * 2.03125;
    for (int y = 0; y < 344; ++y)
    {
      const double yc = (y + 0.5 - 172.0) * 2.08626;
      for (int x = 0; x < 344; ++x)
      {
        const double xc = (x + 0.5 - 172.0) * 2.08626;
        if (xc * xc + yc * yc <= 100.0 * 100.0 && std::fabs(zc) <= 100.0) At(vol, x, y, z) = 0.096f;
        else if (std::fabs(xc) <= 180.0 && yc >= 105.0 && yc <= 115.0) At(vol, x, y, z) = 0.03f;
      }
    }
  }
  ExpectSameAsLiteral(vol, 6000, 81);
  ExpectSameAsLiteral(vol, 6000, 82, BoxSegments(vol));
}

// The converter's projection between crystal centres gives the same bits
// before its projector is prepared (the whole volume is traced) and after
// (only around the mu-map's box of non-zero voxels), with and without a
// scratch of the caller's.
TEST(SiddonNonZeroBox, ConverterGivesTheSameFactorsOncePrepared)
{
  oSinoModeCreation conv("mmr", 1, true, 1, 0, 1.0);
  ASSERT_EQ(conv.InitConversionTable(""), 0);
  ASSERT_EQ(conv.InitCrystalMap("", false), 0);
  const int first[3] = {30, 41, 5};
  const int last[3] = {100, 77, 30};
  Volume vol = SubBoxVolume(128, 128, 40, 5.0, 5.0, 6.5, first, last, 91);
  conv.m_MuMapDimX = 128;
  conv.m_MuMapDimY = 128;
  conv.m_MuMapDimZ = 40;
  conv.m_MuMapDimXY = 128 * 128;
  conv.m_MuMapNbVoxels = 128 * 128 * 40;
  conv.m_MuMapVoxelSizeX = 5.0;
  conv.m_MuMapVoxelSizeY = 5.0;
  conv.m_MuMapVoxelSizeZ = 6.5;
  conv.mp_MuMap = new float[vol.m_Mu.size()];
  std::copy(vol.m_Mu.begin(), vol.m_Mu.end(), conv.mp_MuMap);
  conv.m_HalfVoxelSignX = 1.0;
  conv.m_HalfVoxelSignY = -1.0;
  conv.m_AttenuationType = 0;
  conv.m_AttenuationLoaded = true;

  std::mt19937_64 gen(92);
  std::uniform_int_distribution<int> crystal(0, 28671);
  const int nbPairs = 20000;
  std::vector<int> pairs(2 * nbPairs);
  for (int& id : pairs) id = crystal(gen);
  std::vector<float> before(nbPairs);
  // A scratch that was never reserved grows on the calls that need more.
  oSiddonScratch growing;
  for (int n = 0; n < nbPairs; ++n) before[n] = conv.ComputeACF(pairs[2 * n], pairs[2 * n + 1], growing);

  conv.PrepareAttenuationProjection();
  int boxFirst[3];
  int boxLast[3];
  ASSERT_TRUE(conv.m_AttenuationProjector.NonZeroBox(boxFirst, boxLast));
  EXPECT_EQ(boxFirst[1], 41);
  EXPECT_EQ(boxLast[2], 30);
  oSiddonScratch scratch;
  scratch.Reserve(conv.m_AttenuationProjector);
  int mismatches = 0;
  int aboveOne = 0;
  for (int n = 0; n < nbPairs; ++n)
  {
    const float withScratch = conv.ComputeACF(pairs[2 * n], pairs[2 * n + 1], scratch);
    const float without = conv.ComputeACF(pairs[2 * n], pairs[2 * n + 1], growing);
    if (std::memcmp(&withScratch, &before[n], sizeof(float)) != 0) ++mismatches;
    if (std::memcmp(&without, &before[n], sizeof(float)) != 0) ++mismatches;
    if (before[n] > 1.0f) ++aboveOne;
  }
  EXPECT_EQ(mismatches, 0);
  // Many lines pass through the box, many miss it.
  EXPECT_GT(aboveOne, nbPairs / 10);
  EXPECT_LT(aboveOne, nbPairs - nbPairs / 10);
}

// InitAttenuation prepares the projector on the mu-map as mirrored: a
// header of orientation "HFS" turns row y into row ny - 1 - y, so the
// non-zero rows 1 and 2 of 8 become rows 5 and 6. A later load that fails
// leaves no prepared projector behind.
class SiddonPreparedByInit : public testsupport::ScratchDirTest
{
};

TEST_F(SiddonPreparedByInit, BoxOfTheMirroredMuMap)
{
  std::vector<float> values(8 * 8 * 4, 0.0f);
  for (int z = 1; z <= 2; ++z)
    for (int y = 1; y <= 2; ++y)
      for (int x = 3; x <= 6; ++x) values[static_cast<size_t>(x + 8 * (y + 8 * z))] = 0.1f;
  std::string bytes;
  for (float v : values) testsupport::AppendFloat(bytes, v);
  testsupport::WriteFile("u.raw", bytes);
  const std::string keys = "matrix size [1] := 8\nmatrix size [2] := 8\nmatrix size [3] := 4\n"
                           "scaling factor [1] := 2\nscaling factor [2] := 2\nscaling factor [3] := 2\n"
                           "patient orientation := HFS\n";
  testsupport::WriteFile("u.hdr", "name of data file := u.raw\n" + keys);
  testsupport::WriteFile("missing.hdr", "name of data file := missing.raw\n" + keys);

  oSinoModeCreation conv("mmr", 1, true, 1, 0, 1.0);
  conv.m_AttenuationType = 0;
  ASSERT_EQ(conv.InitAttenuation("u.hdr"), 0);
  const oSiddonProjection& proj = conv.m_AttenuationProjector;
  EXPECT_TRUE(proj.IsVolume(conv.mp_MuMap, 8, 8, 4, 2.0, 2.0, 2.0));
  int first[3];
  int last[3];
  ASSERT_TRUE(proj.NonZeroBox(first, last));
  const int expectedFirst[3] = {3, 5, 1};
  const int expectedLast[3] = {6, 6, 2};
  for (int a = 0; a < 3; ++a)
  {
    EXPECT_EQ(first[a], expectedFirst[a]) << a;
    EXPECT_EQ(last[a], expectedLast[a]) << a;
  }

  testing::internal::CaptureStderr();
  EXPECT_EQ(conv.InitAttenuation("missing.hdr"), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(proj.IsVolume(conv.mp_MuMap, 8, 8, 4, 2.0, 2.0, 2.0));
}
