/*
 * Checks what a scanner object holds after construction, what it prints at different verbosity
 * levels, how it ends the process on an unknown name, and how it converts between ring, head and
 * crystal indices, crystal IDs and transaxial positions. No scanner is shared between tests. Many
 * expected numbers follow from a few base counts, so one changed count shows up in several derived
 * totals. The last test calls Initialize again on a finished scanner to replace its whole
 * geometry.
 */
#include "TestSupport.h"

#include "oScanner.h"

#include <string>

namespace
{
// Anchored regular expression matching exactly one line of text.
std::string ExactLine(const std::string& a_Line)
{
  std::string pattern = "^";
  for (char c : a_Line)
  {
    // Escapes special characters so that they match literally: the "()" in "oScanner::oScanner()"
    // becomes "\(\)", where bare parentheses would form an empty group and fail to match the text.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  // The death-test matcher searches for the pattern anywhere in the error output, so the anchors
  // and the newline are what reject extra text around the line.
  return pattern + "\n$";
}

std::string ConstructAndCaptureStdout(int a_Verbose)
{
  testing::internal::CaptureStdout();
  {
    // The inner scope destroys the scanner before the captured text is taken; otherwise the
    // destructor's line would be missing from the result.
    oScanner scanner("mmr", a_Verbose);
  }
  return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(ScannerGeometry, MmrFieldsAndDerivedSizes)
{
  oScanner scanner("mmr", 0);
  EXPECT_EQ(scanner.m_ModelCode, 8);
  EXPECT_EQ(scanner.m_ListModeWordBits, 32);
  EXPECT_EQ(scanner.m_NbHeads, 56);
  EXPECT_EQ(scanner.m_NbAxialBlocks, 8);
  EXPECT_EQ(scanner.m_NbTransBlocks, 1);
  EXPECT_EQ(scanner.m_NbAxialCrystalsPerBlock, 8);
  EXPECT_EQ(scanner.m_NbTransCrystalsPerBlock, 8);
  EXPECT_EQ(scanner.m_NbLayers, 1);
  // 56 heads x 1 block x 8 crystals = 448 per ring, 8 axial blocks x 8 crystals = 64 rings, and
  // 448 x 64 = 28672 crystals in the single layer.
  EXPECT_EQ(scanner.m_NbCrystalsPerRing, 448);
  EXPECT_EQ(scanner.m_NbRings, 64);
  EXPECT_EQ(scanner.m_NbCrystals, 28672);
  EXPECT_EQ(scanner.m_NbGapCrystalsBetweenHeads, 1);
  EXPECT_EQ(scanner.m_NbGapCrystalsBetweenAxialBlocks, 0);
  EXPECT_EQ(scanner.m_NbGapCrystalsBetweenTransBlocks, 0);
  // Each head adds one gap position to its 8 crystals: 56 x 9 = 504 per ring, and 504 x 64 = 32256
  // in total.
  EXPECT_EQ(scanner.m_NbPositionsPerRing, 504);
  EXPECT_EQ(scanner.m_NbRingsWithGaps, 64);
  EXPECT_EQ(scanner.m_NbPositions, 32256);
  EXPECT_EQ(scanner.m_NbTransCrystalsPerHead, 8);
  EXPECT_EQ(scanner.m_Radius, 328.0f);
  EXPECT_EQ(scanner.m_MeanDOI, 9.6f);
  EXPECT_EQ(scanner.m_CrystalAxialSize, 4.0f);
  EXPECT_EQ(scanner.m_CrystalTransSize, 4.0f);
  EXPECT_EQ(scanner.m_CrystalDepth, 20.0f);
  EXPECT_EQ(scanner.m_CrystalGapAxial, 0.036f);
  EXPECT_EQ(scanner.m_CrystalGapTrans, 0.036f);
  // Lengths computed from rounded floats get a tolerance, while plain stored values are compared
  // exactly. A block has 7 gaps between its 8 crystals: 8 x 4 + 7 x 0.036 = 32.252.
  EXPECT_FLOAT_EQ(scanner.m_BlockAxialSize, 32.252f);
  EXPECT_FLOAT_EQ(scanner.m_BlockTransSize, 32.252f);
  EXPECT_EQ(scanner.m_AxialBlockGap, 0.406f);
  EXPECT_EQ(scanner.m_TransBlockGap, 0.0f);
  EXPECT_FLOAT_EQ(scanner.m_HeadTransSize, 32.252f);
  // 8 blocks and the 7 gaps between them: 8 x 32.252 + 7 x 0.406 = 260.858.
  EXPECT_FLOAT_EQ(scanner.m_AxialLength, 260.858f);
  EXPECT_EQ(scanner.m_RadialBinSize, 2.0445f);
  EXPECT_EQ(scanner.m_ReservedLength, 150.0f);
  EXPECT_EQ(scanner.m_ImageExtentX, 717.67346f);
  EXPECT_EQ(scanner.m_ImageExtentY, 717.67346f);
  EXPECT_EQ(scanner.m_ImageExtentZ, 257.96875f);
  EXPECT_EQ(scanner.m_ImageDimX, 344);
  EXPECT_EQ(scanner.m_ImageDimY, 344);
  EXPECT_EQ(scanner.m_ImageDimZ, 127);
  EXPECT_EQ(scanner.m_NbElements, 344);
  EXPECT_EQ(scanner.m_NbViews, 252);
  EXPECT_EQ(scanner.m_NbElementsViews, 86688);
  EXPECT_EQ(scanner.m_NbPlanes, 127);
  EXPECT_EQ(scanner.mp_Efficiency, nullptr);
  EXPECT_EQ(scanner.mp_CrystalX1, nullptr);
  EXPECT_EQ(scanner.mp_CrystalEfficiency, nullptr);
  EXPECT_EQ(scanner.m_CrystalMapFile, "");
  EXPECT_EQ(scanner.m_Verbose, 0);
}

TEST(ScannerGeometry, SecondConstructorBuildsTheMmr)
{
  // The first argument does not set the model code: 12345 still gives 8. The second one ends up in
  // m_Verbose.
  oScanner scanner(12345, 2);
  EXPECT_EQ(scanner.m_ModelCode, 8);
  EXPECT_EQ(scanner.m_NbCrystals, 28672);
  EXPECT_EQ(scanner.m_Verbose, 2);
}

TEST(ScannerGeometry, MessagesByVerboseLevel)
{
  const std::string construct = "oScanner::Constructor() -> Construct\n";
  const std::string initialize = "oScanner::Initialize() ...\n";
  const std::string total = "  --> Total number of crystals: 28672  [448;64]\n";
  const std::string destroy = "oScanner::Destructor() -> Destroy\n";
  EXPECT_EQ(ConstructAndCaptureStdout(0), "");
  // A negative level tells the conditions apart: the construct line appears for -1 too, while the
  // other lines stay silent until the level is above 0.
  EXPECT_EQ(ConstructAndCaptureStdout(-1), construct);
  EXPECT_EQ(ConstructAndCaptureStdout(1), construct + initialize + total + destroy);
}

using ScannerDeathTest = ::testing::Test;

TEST_F(ScannerDeathTest, UnknownNamesEndTheProcess)
{
  // Names must match exactly: a change of case or a trailing blank is enough to make one unknown.
  for (const std::string name : {"MMR", "mmr ", "", "biograph"})
  {
    EXPECT_EXIT(oScanner(name, 0), ::testing::ExitedWithCode(1),
                ExactLine("***** oScanner::oScanner() -> Unknown scanner name '" + name + "' or not yet supported !"))
        << name;
  }
  // The construct line comes first, on standard output, so stderr holds only the error.
  EXPECT_EXIT(oScanner("MMR", 1), ::testing::ExitedWithCode(1),
              ExactLine("***** oScanner::oScanner() -> Unknown scanner name 'MMR' or not yet supported !"));
}

TEST(ScannerNumbering, CrystalIDs)
{
  oScanner scanner("mmr", 0);
  struct Case
  {
    int m_Ring, m_Head, m_Crystal, m_ID;
  };
  // The ID is ring x 448 + head x 8 + crystal. Ring 63, head 55, crystal 7 gives 28224 + 440 + 7 =
  // 28671, the last crystal.
  const Case cases[] = {{0, 0, 0, 0}, {63, 55, 7, 28671}, {1, 0, 0, 448}, {0, 55, 7, 447}, {2, 3, 5, 2 * 448 + 29}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(scanner.GetCrystalID(0, c.m_Ring, scanner.GetIndexInRing(c.m_Head, 0, c.m_Crystal)), c.m_ID);
    EXPECT_EQ(scanner.GetCrystalID(c.m_Ring, scanner.GetIndexInRing(c.m_Head, 0, c.m_Crystal)), c.m_ID);
  }
  EXPECT_EQ(scanner.GetRing(0, 0), 0);
  EXPECT_EQ(scanner.GetRing(7, 7), 63);
  // Unequal arguments reveal their order: block 2, crystal 3 is ring 2 x 8 + 3 = 19, while swapped
  // they would give 26.
  EXPECT_EQ(scanner.GetRing(2, 3), 19);
}

TEST(ScannerNumbering, TransaxialPositions)
{
  oScanner scanner("mmr", 0);
  int nbGaps = 0;
  for (int position = 0; position < 504; position++)
  {
    const bool gap = scanner.IsGapPosition(position);
    EXPECT_EQ(gap, position % 9 == 0) << position;
    if (gap)
    {
      nbGaps++;
      continue;
    }
    // Position p is crystal (p mod 9) - 1 of head p / 9.
    EXPECT_EQ(scanner.GetGapFreePosition(position), scanner.GetIndexInRing(position / 9, 0, position % 9 - 1));
  }
  EXPECT_EQ(nbGaps, 56);
  EXPECT_EQ(scanner.GetGapFreePosition(1), 0);
  EXPECT_EQ(scanner.GetGapFreePosition(8), 7);
  EXPECT_EQ(scanner.GetGapFreePosition(10), 8);
  EXPECT_EQ(scanner.GetGapFreePosition(503), 447);
  EXPECT_EQ(oScanner::GetPlaneOfRingPair(63, 63), 126);
  EXPECT_EQ(oScanner::GetPlaneOfRingPair(5, 0), 5);
}

TEST(ScannerMichelogramCount, SpansAndMaximumRingDifferences)
{
  oScanner scanner("mmr", 0);
  struct Case
  {
    int m_Span, m_MaxRingDiff, m_NbSinograms;
  };
  // For span 11 and difference 60, segment 0 has 127 sinograms. The segment pairs start at
  // differences 6, 17, 28, 39 and 50, and each segment has 127 - 2 x start: 127 + 2 x (115 + 93 +
  // 71 + 49 + 27) = 837.
  const Case cases[] = {
      {11, 60, 837},
      {1, 60, 4084},
      // 62 - 6 x 11 falls below 0: a sixth segment pair with differences 61 to 63.
      {11, 62, 847},
      // Maximum ring difference equal to half the span: segment 0 only, 127 ring sums.
      {11, 5, 127},
      {1, 0, 64},
      {11, -1, 127},
      // A span below 1 is no michelogram.
      {0, 60, 0},
      {-3, 60, 0},
      // Other spans only where they divide 2 D + 1 into whole segments: span
      // 3 with D = 61 has 41 segments, 127 + 2 x (123 + 117 + ... + 9) = 2767
      // sinograms; with D = 60 (121 not a multiple of 3) it is refused, as
      // are even spans.
      {3, 61, 2767},
      {3, 60, 0},
      {5, 60, 0},
      {13, 60, 0},
      {121, 60, 127},
      {2, 60, 0},
      {3, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scanner.ComputeNbSinoFromSpanAndMaxRingDiff(c.m_Span, c.m_MaxRingDiff), c.m_NbSinograms)
        << c.m_Span << " " << c.m_MaxRingDiff;
}

// A made-up geometry with every kind of gap and two layers, so that each
// derived total and the crystal-ID rule use every one of their terms.
TEST(ScannerGeometry, InitializeDerivesTotalsOfAnyGeometry)
{
  oScanner scanner("mmr", 0);
  testing::internal::CaptureStdout();
  scanner.Initialize(4, 3, 2, 2, 3, 2, 1, 1, 2, 100.0f, 5.0f, 2.0f, 3.0f, 10.0f, 0.5f, 0.25f, 1.0f, 0.5f, 10, 6,
                     1.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5, 6, 7, 9, 64, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oScanner::Initialize() ...\n  --> Total number of crystals: 288  [24;6]\n");
  EXPECT_EQ(scanner.m_NbTransCrystalsPerHead, 6);
  EXPECT_EQ(scanner.m_NbCrystalsPerRing, 24);
  EXPECT_EQ(scanner.m_NbRings, 6);
  EXPECT_EQ(scanner.m_NbCrystals, 288);
  EXPECT_EQ(scanner.m_NbPositionsPerRing, 36);
  // The 2 boundaries between the 3 axial blocks add one gap ring each: 6 + 2 = 8. The planes are
  // counted from these 8 rings, 2 x 8 - 1 = 15, not from the 6 crystal rings.
  EXPECT_EQ(scanner.m_NbRingsWithGaps, 8);
  EXPECT_EQ(scanner.m_NbPositions, 576);
  EXPECT_EQ(scanner.m_BlockTransSize, 9.5f);
  EXPECT_EQ(scanner.m_BlockAxialSize, 4.5f);
  EXPECT_EQ(scanner.m_HeadTransSize, 19.5f);
  EXPECT_EQ(scanner.m_AxialLength, 15.5f);
  EXPECT_EQ(scanner.m_NbElementsViews, 60);
  EXPECT_EQ(scanner.m_NbPlanes, 15);
  EXPECT_EQ(scanner.m_ModelCode, 9);
  EXPECT_EQ(scanner.m_ListModeWordBits, 64);
  EXPECT_EQ(scanner.m_ReservedLength, 4.0f);
  EXPECT_EQ(scanner.m_ImageDimZ, 7);
  EXPECT_EQ(scanner.m_Verbose, 1);
  // The index in the ring is 3 x 6 + 1 x 3 + 2 = 23. Ring 2 adds 2 x 24 and layer 1 adds a full
  // layer of 144: 144 + 48 + 23 = 215.
  EXPECT_EQ(scanner.GetCrystalID(1, 2, scanner.GetIndexInRing(3, 1, 2)), 215);
  EXPECT_EQ(scanner.GetRing(2, 1), 5);
  EXPECT_TRUE(scanner.IsGapPosition(7));
  EXPECT_EQ(scanner.GetGapFreePosition(8), 6);
  // Initialize raised the level to 1, so without this reset the destructor would print its line
  // into the test output.
  scanner.m_Verbose = 0;
}
