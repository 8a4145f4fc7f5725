#include "TestSupport.h"

#include "oScanner.h"

#include <cmath>
#include <string>

using namespace testsupport;

namespace
{
const int kNbCrystals = 28672;
// The expected corners below are given to 4 or 5 decimals; a single-precision
// coordinate near 338 mm is itself 3e-5 mm apart from the next.
const float kCornerTolerance = 5e-5f;

// Two opposite corners of a crystal. The fields are filled by position, here and in the expected
// values, so changing their order would silently swap coordinates.
struct Corners
{
  float m_X1, m_Y1, m_Z1, m_X2, m_Y2, m_Z2;
};

// Copies the values without checking the index, so a_ID must lie in 0 to 28671 and the scanner
// must already hold a map.
Corners CornersOf(const oScanner& a_Scanner, int a_ID)
{
  return {a_Scanner.mp_CrystalX1[a_ID], a_Scanner.mp_CrystalY1[a_ID], a_Scanner.mp_CrystalZ1[a_ID],
          a_Scanner.mp_CrystalX2[a_ID], a_Scanner.mp_CrystalY2[a_ID], a_Scanner.mp_CrystalZ2[a_ID]};
}

// Uses EXPECT so that one wrong coordinate does not hide the others. a_What tells which case they
// belong to.
void ExpectCorners(const Corners& a_Actual, const Corners& a_Expected, const std::string& a_What)
{
  EXPECT_NEAR(a_Actual.m_X1, a_Expected.m_X1, kCornerTolerance) << a_What;
  EXPECT_NEAR(a_Actual.m_Y1, a_Expected.m_Y1, kCornerTolerance) << a_What;
  EXPECT_NEAR(a_Actual.m_Z1, a_Expected.m_Z1, kCornerTolerance) << a_What;
  EXPECT_NEAR(a_Actual.m_X2, a_Expected.m_X2, kCornerTolerance) << a_What;
  EXPECT_NEAR(a_Actual.m_Y2, a_Expected.m_Y2, kCornerTolerance) << a_What;
  EXPECT_NEAR(a_Actual.m_Z2, a_Expected.m_Z2, kCornerTolerance) << a_What;
}

// A map file of a_NbCrystals records whose every field is distinct and exactly
// representable: field f of crystal i holds i + f / 8.
std::string MapFileBytes(int a_NbCrystals)
{
  // Crystal 447, field 3 holds 447.375. The largest value, 28671.75, needs 18 significant bits and
  // a float has 24, so comparisons with the values read back can be exact.
  std::string bytes;
  for (int crystal = 0; crystal < a_NbCrystals; crystal++)
    for (int field = 0; field < 7; field++) AppendFloat(bytes, static_cast<float>(crystal) + field / 8.0f);
  return bytes;
}

void ExpectMapFileContent(const oScanner& a_Scanner)
{
  // Follows the order of the fields in a file record, with the efficiency last, so the index into
  // this list is also the field number.
  const float* arrays[] = {a_Scanner.mp_CrystalX1, a_Scanner.mp_CrystalY1, a_Scanner.mp_CrystalZ1,
                           a_Scanner.mp_CrystalX2, a_Scanner.mp_CrystalY2, a_Scanner.mp_CrystalZ2,
                           a_Scanner.mp_CrystalEfficiency};
  // Samples both ends of the map and the step from the first ring to the second (447 to 448). As
  // the values are distinct, a shift by one field or one record would show.
  for (int crystal : {0, 1, 447, 448, kNbCrystals - 1})
    for (int field = 0; field < 7; field++)
      EXPECT_EQ(arrays[field][crystal], static_cast<float>(crystal) + field / 8.0f) << crystal << " " << field;
}
}  // namespace

TEST(CrystalMapCorners, WorkedExamples)
{
  oScanner scanner("mmr", 0);
  Corners corners;
  struct Case
  {
    int m_AxialBlock, m_AxialCrystal, m_Head, m_Crystal;
    bool m_Centre;
    Corners m_Expected;
  };
  // For the third case z is 7 x 4.036 + 7 x 32.658 = 256.858, and half the 4 mm size on either
  // side gives 254.858 and 258.858. Centring moves z by -128.429, so the -2 of the first case
  // becomes -130.429 in the last. Heads 0 and 55 are neighbours on either side of x = 0, hence the
  // mirrored x values.
  const Case cases[] = {
      {0, 0, 0, 0, false, {6.8225f, 337.7488f, -2.0f, 2.8288f, 337.9731f, 2.0f}},
      {0, 0, 55, 7, false, {-2.8287f, 337.9731f, -2.0f, -6.8224f, 337.7488f, 2.0f}},
      {7, 7, 0, 0, false, {6.8225f, 337.7488f, 254.858f, 2.8288f, 337.9731f, 258.858f}},
      {0, 0, 0, 0, true, {6.8225f, 337.7488f, -130.429f, 2.8288f, 337.9731f, -126.429f}},
  };
  for (const Case& c : cases)
  {
    // Works on a scanner with no computed map, as the corners come back through the six pointers.
    // The two fixed zeros stand for the single layer and the single transaxial block.
    EXPECT_EQ(scanner.ComputeDiagCoordinates(0, c.m_AxialBlock, c.m_AxialCrystal, c.m_Head, 0, c.m_Crystal,
                                             &corners.m_X1, &corners.m_Y1, &corners.m_Z1, &corners.m_X2,
                                             &corners.m_Y2, &corners.m_Z2, c.m_Centre),
              0);
    ExpectCorners(corners, c.m_Expected, "head " + std::to_string(c.m_Head));
  }
}

// Corners worked out by hand for crystals of other heads, rings and places
// in their block, through the map (at the crystal's ID) and one at a time.
// Numbers used: ring radius at the mean depth of interaction
// r = 328 + 9.6 = 337.6 mm; sin(pi/56) = 0.0560704 and
// cos(pi/56) = 0.9984268, so r sin(pi/56) = 18.92938 and
// r cos(pi/56) = 337.06889. Transaxially, a head is 8 x 4 + 7 x 0.036 =
// 32.252 mm wide and crystal c is centred at 4.036 c - 14.126 mm along it;
// corner 1 is the crystal's edge 2 mm further along the head, corner 2 its
// edge 2 mm back, both at r. A point at u along head h, whose angle is
// (2h + 1) pi / 56, lies at x = u cos + r sin, y = r cos - u sin. Axially,
// a block is 8 x 4 + 7 x 0.036 = 32.252 mm long and blocks are 0.406 mm
// apart: crystal a of axial block b is centred at 32.658 b + 4.036 a, its
// corners 2 mm below and above; centring subtracts 260.858 / 2 - 2 = 128.429.
TEST(CrystalMapCorners, HandWorkedCornersAcrossTheScanner)
{
  struct Case
  {
    const char* m_What;
    int m_ID;  // ring x 448 + head x 8 + crystal
    int m_AxialBlock, m_AxialCrystal, m_Head, m_Crystal;
    bool m_Centre;
    Corners m_Expected;
  };
  const Case cases[] = {
      // Head 13, angle 27 pi / 56: sin = 0.9984268, cos = 0.0560704.
      // Crystal 7 (centre 14.126, edges 16.126 and 12.126):
      // x1 = 16.126 x 0.0560704 + 337.06889 = 0.90419 + 337.06889,
      // y1 = 18.92938 - 16.126 x 0.9984268 = 18.92938 - 16.10063,
      // x2 = 0.67991 + 337.06889, y2 = 18.92938 - 12.10692.
      // Ring 7, the last of axial block 0: z = 7 x 4.036 = 28.252.
      {"last crystal of head 13, last ring of a block", 3247, 0, 7, 13, 7, false,
       {337.97308f, 2.82875f, 26.252f, 337.74880f, 6.82246f, 30.252f}},
      // Across both gaps from the case above. Head 14, angle 29 pi / 56:
      // sin = 0.9984268, cos = -0.0560704. Crystal 0 (centre -14.126,
      // edges -12.126 and -16.126): x1 = 12.126 x 0.0560704 + 337.06889,
      // y1 = -18.92938 + 12.126 x 0.9984268, x2 = 0.90419 + 337.06889,
      // y2 = -18.92938 + 16.10063. Ring 8, the first of axial block 1:
      // z = 32.658, its lower edge 0.406 above the upper edge of ring 7.
      {"first crystal of head 14, first ring of the next block", 3696, 1, 0, 14, 0, false,
       {337.74880f, -6.82246f, 30.658f, 337.97308f, -2.82875f, 34.658f}},
      // Head 27, angle 55 pi / 56: sin = 0.0560704, cos = -0.9984268.
      // Crystal 3 (centre -2.018, edges -0.018 and -4.018):
      // x1 = 0.018 x 0.9984268 + 18.92938 = 0.01797 + 18.92938,
      // y1 = -337.06889 + 0.018 x 0.0560704 = -337.06889 + 0.00101,
      // x2 = 4.01168 + 18.92938, y2 = -337.06889 + 0.22529.
      // Ring 33, axial crystal 1 of block 4: z = 4 x 32.658 + 4.036 = 134.668.
      {"middle of head 27", 15003, 4, 1, 27, 3, false,
       {18.94735f, -337.06788f, 132.668f, 22.94106f, -336.84360f, 136.668f}},
      // Head 41, angle 83 pi / 56: sin = -0.9984268, cos = -0.0560704.
      // Crystal 4 (centre 2.018, edges 4.018 and 0.018):
      // x1 = -4.018 x 0.0560704 - 337.06889 = -0.22529 - 337.06889,
      // y1 = -18.92938 + 4.018 x 0.9984268 = -18.92938 + 4.01168,
      // x2 = -0.00101 - 337.06889, y2 = -18.92938 + 0.01797.
      // Ring 62, axial crystal 6 of block 7: z = 7 x 32.658 + 6 x 4.036 =
      // 252.822, centred 124.393.
      {"middle of head 41, centred", 28108, 7, 6, 41, 4, true,
       {-337.29418f, -14.91770f, 122.393f, -337.06990f, -18.91141f, 126.393f}},
  };
  oScanner scanner("mmr", 0);
  for (bool centre : {false, true})
  {
    scanner.ComputeUniformCrystalMap(centre);
    for (const Case& c : cases)
    {
      if (c.m_Centre != centre) continue;
      ExpectCorners(CornersOf(scanner, c.m_ID), c.m_Expected, std::string("map: ") + c.m_What);
      Corners corners;
      EXPECT_EQ(scanner.ComputeDiagCoordinates(0, c.m_AxialBlock, c.m_AxialCrystal, c.m_Head, 0, c.m_Crystal,
                                               &corners.m_X1, &corners.m_Y1, &corners.m_Z1, &corners.m_X2,
                                               &corners.m_Y2, &corners.m_Z2, c.m_Centre),
                0);
      ExpectCorners(corners, c.m_Expected, c.m_What);
    }
  }
}

TEST(CrystalMapCorners, UniformMapMatchesTheCornersOfEveryCrystal)
{
  testing::internal::CaptureStdout();
  oScanner scanner("mmr", 1);
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_EQ(scanner.ComputeUniformCrystalMap(false), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "oScanner::ComputeUniformCrystalMap() -> Start computation\n");
  ASSERT_NE(scanner.mp_CrystalX1, nullptr);

  for (int axialBlock = 0; axialBlock < 8; axialBlock++)
    for (int axialCrystal = 0; axialCrystal < 8; axialCrystal++)
      for (int head = 0; head < 56; head++)
        for (int crystal = 0; crystal < 8; crystal++)
        {
          const int id = (axialBlock * 8 + axialCrystal) * 448 + head * 8 + crystal;
          ASSERT_EQ(scanner.mp_CrystalEfficiency[id], 1.0f);
          const Corners actual = CornersOf(scanner, id);
          // The mid-point projects on the head's radial direction at 337.6 mm,
          // lies at the crystal's offset 4.036 x crystal - 14.126 along the
          // head, and at z = 4.036 x axial crystal + 32.658 x axial block.
          const double theta = 2.0 * M_PI * head / 56 + M_PI / 56;
          const double midX = 0.5 * (actual.m_X1 + actual.m_X2);
          const double midY = 0.5 * (actual.m_Y1 + actual.m_Y2);
          const double midZ = 0.5 * (actual.m_Z1 + actual.m_Z2);
          ASSERT_NEAR(midX * std::sin(theta) + midY * std::cos(theta), 337.6, 1e-3) << id;
          ASSERT_NEAR(midX * std::cos(theta) - midY * std::sin(theta), 4.036 * crystal - 14.126, 1e-3) << id;
          ASSERT_NEAR(midZ, 4.036 * axialCrystal + 32.658 * axialBlock, 1e-3) << id;
          // The corners are the ends of the 4 mm transaxial width, 4 mm apart axially.
          ASSERT_NEAR(std::hypot(actual.m_X2 - actual.m_X1, actual.m_Y2 - actual.m_Y1), 4.0, 1e-3) << id;
          ASSERT_NEAR(actual.m_Z2 - actual.m_Z1, 4.0, 1e-4) << id;
        }
}

namespace
{
// Single-precision operations, each rounded once: a float operation done in
// double and rounded back gives the correctly rounded float result, whatever
// the compiler would contract in a plain float expression.
float Mul(float a_A, float a_B) { return static_cast<float>(static_cast<double>(a_A) * a_B); }
// A float sum need not be exact in double, but 53 bits are more than twice 24 plus two, which is
// enough for the second rounding to do no harm.
float Add(float a_A, float a_B) { return static_cast<float>(static_cast<double>(a_A) + a_B); }
float Sub(float a_A, float a_B) { return static_cast<float>(static_cast<double>(a_A) - a_B); }

// Corners of a crystal of the single layer and transaxial block, step by
// step: every product rounded before its addition (no multiply-add), the
// offset, the centring and the angles in double precision then rounded.
// This repeats the map's arithmetic on purpose: it is a differential check
// of the rounding order, to the last bit, not an independent expectation;
// the hand-worked corners above are those.
Corners ReferenceCorners(const oScanner& a_Scanner, int a_AxialBlock, int a_AxialCrystal, int a_Head,
                         int a_Crystal, bool a_Centre)
{
  const double pi = 3.14159265358979323846;
  // Sizes come from the scanner under test, so this reference checks the arithmetic and not the
  // geometry values themselves.
  const float ct = a_Scanner.m_CrystalTransSize;
  const float ca = a_Scanner.m_CrystalAxialSize;
  const float offset = Mul(static_cast<float>(a_Crystal), Add(ct, a_Scanner.m_CrystalGapTrans));
  // Stays in double until the one final rounding. Crystal 0 has offset 0 and ends at -14.126, so
  // the eight crystals lie symmetrically about the middle of the head.
  const float t = static_cast<float>(static_cast<double>(offset) - 0.5 * static_cast<double>(a_Scanner.m_HeadTransSize) +
                                     0.5 * static_cast<double>(ct));
  const float r = Add(a_Scanner.m_Radius, a_Scanner.m_MeanDOI);
  // Each pitch (size plus gap) is rounded to float before it is multiplied, and each product
  // before the two are added.
  float z = Add(Mul(static_cast<float>(a_AxialBlock), Add(a_Scanner.m_BlockAxialSize, a_Scanner.m_AxialBlockGap)),
                Mul(static_cast<float>(a_AxialCrystal), Add(ca, a_Scanner.m_CrystalGapAxial)));
  // The shift is formed first, in double, and z is added last. Regrouping the terms could change
  // the rounded result.
  if (a_Centre)
    z = static_cast<float>((0.5 * static_cast<double>(ca) - 0.5 * static_cast<double>(a_Scanner.m_AxialLength)) +
                           static_cast<double>(z));
  // Heads are 2 pi / 56 apart and head 0 sits half a step, pi / 56, from the y axis. The angle is
  // rounded to float before the sine and cosine are taken.
  const float theta = static_cast<float>(2.0 * pi * a_Head / 56 + pi / 56);
  // With a float argument std::sin and std::cos are the single-precision overloads. Passing a
  // double here could alter the last bit.
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  const float x = Add(Mul(t, c), Mul(r, s));
  const float y = Sub(Mul(r, c), Mul(t, s));
  // Mathematically cos(pi - theta) is -cos(theta) and sin(pi - theta) is sin(theta), but the
  // rounded angle need not reproduce s and c exactly, so they must not be reused. The negative
  // cosine is why X1 is larger than X2 on head 0: 4.826 + 1.997 = 6.823 against 2.829.
  const float tangent = static_cast<float>(pi - static_cast<double>(theta));
  const float s2 = std::sin(tangent);
  const float c2 = std::cos(tangent);
  const float halfCt = Mul(0.5f, ct);
  const float halfCa = Mul(0.5f, ca);
  return {Sub(x, Mul(halfCt, c2)), Sub(y, Mul(halfCt, s2)), Sub(z, halfCa),
          Add(x, Mul(halfCt, c2)), Add(y, Mul(halfCt, s2)), Add(z, halfCa)};
}
}  // namespace

// Every coordinate to the last bit, against the step-by-step rounding
// above: a multiply-add or a step taken in the wrong precision changes the
// last bit of thousands of them.
TEST(CrystalMapCorners, EveryCoordinateRoundedStepByStep)
{
  oScanner scanner("mmr", 0);
  // Both passes use one scanner, so the centred map also has to replace each coordinate that
  // differs from the uncentred one.
  for (bool centre : {false, true})
  {
    scanner.ComputeUniformCrystalMap(centre);
    for (int axialBlock = 0; axialBlock < 8; axialBlock++)
      for (int axialCrystal = 0; axialCrystal < 8; axialCrystal++)
        for (int head = 0; head < 56; head++)
          for (int crystal = 0; crystal < 8; crystal++)
          {
            const int id = (axialBlock * 8 + axialCrystal) * 448 + head * 8 + crystal;
            const Corners expected = ReferenceCorners(scanner, axialBlock, axialCrystal, head, crystal, centre);
            const Corners actual = CornersOf(scanner, id);
            ASSERT_EQ(actual.m_X1, expected.m_X1) << id << " " << centre;
            ASSERT_EQ(actual.m_Y1, expected.m_Y1) << id << " " << centre;
            ASSERT_EQ(actual.m_Z1, expected.m_Z1) << id << " " << centre;
            ASSERT_EQ(actual.m_X2, expected.m_X2) << id << " " << centre;
            ASSERT_EQ(actual.m_Y2, expected.m_Y2) << id << " " << centre;
            ASSERT_EQ(actual.m_Z2, expected.m_Z2) << id << " " << centre;
          }
  }
}

TEST(CrystalMapCorners, FirstAndLastCrystalOfARingAreMirrorImages)
{
  oScanner scanner("mmr", 0);
  scanner.ComputeUniformCrystalMap(false);
  for (int ring : {0, 31, 63})
  {
    const Corners first = CornersOf(scanner, ring * 448);
    // 447 is head 55, crystal 7, the neighbour of head 0, crystal 0 across x = 0. Mirroring
    // changes the sign of x and swaps the two corners, so X1 is compared with X2 and Y1 with Y2.
    // The tolerance allows for rounding at two different angles.
    const Corners last = CornersOf(scanner, ring * 448 + 447);
    EXPECT_NEAR(first.m_X1, -last.m_X2, 1e-3);
    EXPECT_NEAR(first.m_X2, -last.m_X1, 1e-3);
    EXPECT_NEAR(first.m_Y1, last.m_Y2, 1e-3);
    EXPECT_NEAR(first.m_Y2, last.m_Y1, 1e-3);
  }
}

TEST(CrystalMapCorners, CentredMapPutsTheDetectorMiddleAtZero)
{
  oScanner scanner("mmr", 0);
  scanner.ComputeUniformCrystalMap(true);
  EXPECT_NEAR(scanner.mp_CrystalZ1[0], -130.429f, 1e-4);
  EXPECT_NEAR(scanner.mp_CrystalZ2[0], -126.429f, 1e-4);
  // The last crystal's upper edge mirrors the first one's lower edge: 256.858 - 128.429 + 2 =
  // 130.429.
  EXPECT_NEAR(scanner.mp_CrystalZ2[kNbCrystals - 1], 130.429f, 1e-4);
  // A later computation replaces the earlier map.
  scanner.ComputeUniformCrystalMap(false);
  // Can be exact, because the first crystal's centre is at z = 0 and half of 4 mm is subtracted
  // without rounding.
  EXPECT_EQ(scanner.mp_CrystalZ1[0], -2.0f);
}

TEST(CrystalMapOrientation, RadialUnitVector)
{
  oScanner scanner("mmr", 0);
  // Crystals 0 and 7 must give the same vector, since the expected direction depends on the head's
  // angle and not on the position along the head.
  for (int head : {0, 13, 55})
    for (int crystal : {0, 7})
    {
      // oz starts at 1 so that the exact zero expected below proves the method wrote it.
      float ox = 0, oy = 0, oz = 1;
      EXPECT_EQ(scanner.ComputeOrientationVector(0, 3, 5, head, 0, crystal, &ox, &oy, &oz, true), 0);
      const double theta = 2.0 * M_PI * head / 56 + M_PI / 56;
      EXPECT_NEAR(ox, std::sin(theta), 1e-4);
      EXPECT_NEAR(oy, std::cos(theta), 1e-4);
      EXPECT_EQ(oz, 0.0f);
    }
}

class CrystalMapFile : public ScratchDirTest {};

TEST_F(CrystalMapFile, ReadsEveryRecordOfACompleteFile)
{
  WriteFile("map.tcm", MapFileBytes(kNbCrystals));
  oScanner scanner("mmr", 0);
  EXPECT_EQ(scanner.ReadCrystalMap("map.tcm"), 0);
  // A successful read also leaves the file name in the scanner.
  EXPECT_EQ(scanner.m_CrystalMapFile, "map.tcm");
  ExpectMapFileContent(scanner);
}

TEST_F(CrystalMapFile, ReadsTheFirstRecordsOfALongerFile)
{
  std::string bytes = MapFileBytes(kNbCrystals);
  // Adds one float and eight characters after the last complete record. The read must still
  // succeed and leave the expected values unchanged.
  AppendFloat(bytes, -1.0f);
  WriteFile("long.tcm", bytes + "trailing");
  oScanner scanner("mmr", 0);
  EXPECT_EQ(scanner.ReadCrystalMap("long.tcm"), 0);
  ExpectMapFileContent(scanner);
}

TEST_F(CrystalMapFile, ComputedMapWrittenAndReadBackGivesTheSameCorners)
{
  oScanner computed("mmr", 0);
  computed.ComputeUniformCrystalMap(false);
  std::string bytes;
  for (int id = 0; id < kNbCrystals; id++)
  {
    const Corners c = CornersOf(computed, id);
    for (float value : {c.m_X1, c.m_Y1, c.m_Z1, c.m_X2, c.m_Y2, c.m_Z2}) AppendFloat(bytes, value);
    AppendFloat(bytes, 0.5f);
  }
  WriteFile("computed.tcm", bytes);
  oScanner read("mmr", 0);
  ASSERT_EQ(read.ReadCrystalMap("computed.tcm"), 0);
  for (int id = 0; id < kNbCrystals; id++)
  {
    ASSERT_EQ(read.mp_CrystalX1[id], computed.mp_CrystalX1[id]);
    ASSERT_EQ(read.mp_CrystalY1[id], computed.mp_CrystalY1[id]);
    ASSERT_EQ(read.mp_CrystalZ1[id], computed.mp_CrystalZ1[id]);
    ASSERT_EQ(read.mp_CrystalX2[id], computed.mp_CrystalX2[id]);
    ASSERT_EQ(read.mp_CrystalY2[id], computed.mp_CrystalY2[id]);
    ASSERT_EQ(read.mp_CrystalZ2[id], computed.mp_CrystalZ2[id]);
    ASSERT_EQ(read.mp_CrystalEfficiency[id], 0.5f);
  }
}

TEST_F(CrystalMapFile, ShortAndMissingFilesFail)
{
  struct Case
  {
    std::string m_Name;
    int m_NbBytesRemoved;  // -1: no file at all
    std::string m_Error;
  };
  // The counts are in floats, 28672 x 7 = 200704 for a complete file. Removing 4 bytes leaves
  // 200703. Removing 6 leaves 802810 bytes, or 200702 whole values and half of another, which is
  // not counted. An empty file counts as a short read, while an absent one gets a different
  // message.
  const Case cases[] = {
      {"short.tcm", 4,
       "***** oScanner::ReadCrystalMap() -> Failed to read all data (200704) in input map 'short.tcm' (200703 read) !\n"},
      // A partial last float32 is not a value.
      {"ragged.tcm", 6,
       "***** oScanner::ReadCrystalMap() -> Failed to read all data (200704) in input map 'ragged.tcm' (200702 read) !\n"},
      {"empty.tcm", 802816,
       "***** oScanner::ReadCrystalMap() -> Failed to read all data (200704) in input map 'empty.tcm' (0 read) !\n"},
      {"absent.tcm", -1, "***** oScanner::ReadCrystalMap() -> Input map file 'absent.tcm' is missing or corrupted !\n"},
  };
  const std::string full = MapFileBytes(kNbCrystals);
  for (const Case& c : cases)
  {
    if (c.m_NbBytesRemoved >= 0) WriteFile(c.m_Name, full.substr(0, full.size() - c.m_NbBytesRemoved));
    // A new scanner for each case keeps one failed read from influencing the next.
    oScanner scanner("mmr", 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(scanner.ReadCrystalMap(c.m_Name), 1) << c.m_Name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.m_Error);
  }
}

TEST_F(CrystalMapFile, ReadLineAtVerboseLevelOne)
{
  WriteFile("map.tcm", MapFileBytes(kNbCrystals));
  testing::internal::CaptureStdout();
  {
    oScanner scanner("mmr", 1);
    scanner.ReadCrystalMap("map.tcm");
  }
  const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "oScanner::ReadCrystalMap() -> Read tarvion crystal map from file 'map.tcm'");
}
