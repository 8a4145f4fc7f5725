/*
 * Checks how oScanner reads crystal efficiencies, zeroes dead blocks in them and writes them out
 * as an efficiency file, a crystal map or a look-up table with its text header. Synthetic
 * normalisation files give each stored position its own value, so a wrong offset, gap or order
 * shows up as a wrong number. Efficiencies must be processed before dead blocks are applied or
 * anything is written, and the tests cover both that order and its refusal. Results are compared
 * through the scanner's public arrays, the raw bytes of the files and the exact text on stdout and
 * stderr. Tests that touch files run in the ScannerFiles fixture, which provides a "scan" output
 * directory.
 */
#include "TestSupport.h"

#include "oScanner.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// The three counts depend on each other: 64 rings x 448 crystals = 28672. Change them together,
// since the expected file sizes and messages below are written out as plain numbers.
const int kNbRings = 64;
const int kNbCrystalsPerRing = 448;
const int kNbCrystals = 28672;
// Must stay a multiple of 4, because the fixture fills this stretch with whole 4-byte floats:
// 165312 / 4 = 41328 of them.
const int kBlockOffset = 165312;  // the efficiency block's first byte in a normalisation file
const int kNbRows = 71;           // rows of the block, gap rows included
const int kNbColumns = 504;       // columns of a row, gap columns included
// Kept as a string of its own because a hex escape takes in every hex digit that follows it: a "0"
// typed straight after \xB0 in the same literal would become part of the escape.
const std::string kDegree = "n\xC2\xB0";  // "n°" in UTF-8

// Value that the normalisation fixture stores at (row, column), both counted from 1.
float FixtureValue(int a_Row, int a_Column) { return static_cast<float>(a_Row * 1000 + a_Column); }

// Row and column of a ring and a crystal of the block: every ninth row and
// column is a gap, so ring r sits in row r + r / 8 + 1 and crystal c in
// column c + c / 8 + 1.
float ExpectedEfficiency(int a_Ring, int a_Crystal)
{
  // The integer division counts the gaps already passed. Ring 8 gives 8 + 1 + 1 = row 10, skipping
  // row 9; crystal 447 gives 447 + 55 + 1 = column 503, which leaves only gap column 504 after it.
  return FixtureValue(a_Ring + a_Ring / 8 + 1, a_Crystal + a_Crystal / 8 + 1);
}

// A normalisation file: 165,312 bytes of -7 before the efficiency block,
// then the 71 x 504 block (308,448 bytes in all), cut to a_Size bytes.
std::string NormalisationFixture(size_t a_Size)
{
  std::string bytes;
  // The filler is negative while the smallest block value is 1001, so a read that starts too early
  // cannot pass for an efficiency.
  for (int i = 0; i < kBlockOffset / 4; i++) AppendFloat(bytes, -7.0f);
  // Rows are written one after the other with the column running fastest. The largest value,
  // 71504, is a whole number that a float holds exactly, which lets the tests compare with ==
  // instead of a tolerance.
  for (int row = 1; row <= kNbRows; row++)
    for (int column = 1; column <= kNbColumns; column++) AppendFloat(bytes, FixtureValue(row, column));
  return bytes.substr(0, a_Size);
}

float Efficiency(const oScanner& a_Scanner, int a_Ring, int a_Crystal)
{
  // Index 0 is the only layer used here. The array has to exist already, so call this only after
  // ProcessCrystalEfficiency().
  return a_Scanner.mp_Efficiency[0][a_Ring][a_Crystal];
}

std::string Floats(const std::vector<float>& a_Values)
{
  std::string bytes;
  for (float value : a_Values) AppendFloat(bytes, value);
  return bytes;
}

float FloatAt(const std::string& a_Bytes, size_t a_Item)
{
  float value;
  // Copying the bytes avoids reading a float through a char pointer, which the language does not
  // allow. The item is counted in floats, not bytes, and there is no bounds check: the caller
  // asserts the size of the string first.
  std::memcpy(&value, a_Bytes.data() + 4 * a_Item, 4);
  return value;
}

// True when (ring, crystal) lies in block (head, axial block) of the mMR: 8 rings x 8 crystals.
bool InBlock(int a_Ring, int a_Crystal, int a_Head, int a_AxialBlock)
{
  // Each head spans 8 crystals of a ring and has a single transaxial block, so crystal / 8 is the
  // head itself: crystals 24 to 31 belong to head 3.
  return a_Ring / 8 == a_AxialBlock && a_Crystal / 8 == a_Head;
}

class ScannerFiles : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      // The base set-up has to run first, because "scan" is a relative path and is created in
      // whatever directory is current at that point.
      ScratchDirTest::SetUp();
      std::filesystem::create_directory("scan");
    }
};
}  // namespace

// ---- Crystal efficiencies ----

TEST_F(ScannerFiles, UniformEfficienciesNeedNoFileAndWriteOnes)
{
  // The constructor's own messages are captured and dropped, so the second capture holds only
  // those of the two calls under test. GoogleTest allows one stdout capture at a time, hence each
  // one is collected before the next begins.
  testing::internal::CaptureStdout();
  oScanner scanner("mmr", 1);
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  // No file of this name exists, so a result of 0 shows that the name is not used when uniform
  // efficiencies are asked for.
  EXPECT_EQ(scanner.ProcessCrystalEfficiency("absent.n", true), 0);
  EXPECT_EQ(scanner.WriteCrystalEfficiency("scan"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oScanner::ProcessCrystalEfficiency() ...\n"
            "oScanner::WriteCrystalEfficiency() ...\n"
            "  --> Written in file 'scan/scan_eff.dat'.\n"
            "  --> Dimensions: [448;64;1] in float 32 bits raw format.\n");
  const std::string written = ReadFile("scan/scan_eff.dat");
  // 28672 crystals x 4 bytes = 114688.
  ASSERT_EQ(written.size(), 114688u);
  EXPECT_EQ(written, Floats(std::vector<float>(kNbCrystals, 1.0f)));
}

TEST_F(ScannerFiles, NormalisationBlockSkipsGapRowsAndColumns)
{
  WriteFile("norm.n", NormalisationFixture(308448));
  oScanner scanner("mmr", 0);
  ASSERT_EQ(scanner.ProcessCrystalEfficiency("norm.n", false), 0);
  // The four spot checks cross the gaps step by step: none before (0, 0), the first gap column
  // before crystal 8, a gap row and a gap column before (8, 8), and all that precede the last
  // crystal.
  EXPECT_EQ(Efficiency(scanner, 0, 0), FixtureValue(1, 1));
  EXPECT_EQ(Efficiency(scanner, 0, 8), FixtureValue(1, 10));
  EXPECT_EQ(Efficiency(scanner, 8, 8), FixtureValue(10, 10));
  EXPECT_EQ(Efficiency(scanner, 63, 447), FixtureValue(71, 503));
  std::vector<float> expected;
  for (int ring = 0; ring < kNbRings; ring++)
    for (int crystal = 0; crystal < kNbCrystalsPerRing; crystal++)
    {
      // ASSERT stops at the first mismatch; EXPECT could print a failure for each of the 28672
      // crystals.
      ASSERT_EQ(Efficiency(scanner, ring, crystal), ExpectedEfficiency(ring, crystal)) << ring << " " << crystal;
      expected.push_back(ExpectedEfficiency(ring, crystal));
    }
  // The efficiency file lists them ring after ring, crystal fastest.
  ASSERT_EQ(scanner.WriteCrystalEfficiency("scan"), 0);
  EXPECT_EQ(ReadFile("scan/scan_eff.dat"), Floats(expected));
}

TEST_F(ScannerFiles, NormalisationFileMustHoldTheLastCrystal)
{
  struct Case
  {
    // The limit follows from the layout: the last crystal is float 70 x 504 + 503 = 35783 of the
    // block, and 165312 + 4 x 35783 = 308444. One byte less leaves that float incomplete, so 28671
    // values count as read. A file that ends at or before the block's first byte yields none.
    size_t m_Size;
    int m_NbRead;  // 28672: success
  };
  // The last crystal's value ends at byte 308,444; the final gap column is never read.
  const Case cases[] = {{308444, 28672}, {308443, 28671}, {308440, 28671}, {kBlockOffset + 4, 1},
                        {kBlockOffset, 0}, {100, 0}};
  const std::string full = NormalisationFixture(308448);
  for (const Case& c : cases)
  {
    WriteFile("norm.n", full.substr(0, c.m_Size));
    // A new scanner for each size, so that values loaded for a longer file cannot hide what a
    // shorter one failed to deliver.
    oScanner scanner("mmr", 0);
    testing::internal::CaptureStderr();
    const int result = scanner.ProcessCrystalEfficiency("norm.n", false);
    const std::string errors = testing::internal::GetCapturedStderr();
    if (c.m_NbRead == kNbCrystals)
    {
      EXPECT_EQ(result, 0) << c.m_Size;
      EXPECT_EQ(errors, "") << c.m_Size;
      EXPECT_EQ(Efficiency(scanner, 63, 447), FixtureValue(71, 503));
      continue;
    }
    EXPECT_EQ(result, 1) << c.m_Size;
    EXPECT_EQ(errors, "***** oScanner::ProcessCrystalEfficiency() -> Failed to read all data (28672) in file 'norm.n' (" +
                          std::to_string(c.m_NbRead) + " read) !\n");
    // What was read stays, 0 elsewhere.
    ASSERT_NE(scanner.mp_Efficiency, nullptr);
    EXPECT_EQ(Efficiency(scanner, 0, 0), c.m_NbRead > 0 ? FixtureValue(1, 1) : 0.0f) << c.m_Size;
    EXPECT_EQ(Efficiency(scanner, 63, 447), 0.0f) << c.m_Size;
    if (c.m_NbRead == 28671)
    {
      // Crystal 446 is the last one read in full: column 446 + 55 + 1 = 502 of row 71.
      EXPECT_EQ(Efficiency(scanner, 63, 446), FixtureValue(71, 502));
    }
  }
}

TEST_F(ScannerFiles, MissingNormalisationFile)
{
  oScanner scanner("mmr", 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(scanner.ProcessCrystalEfficiency("absent.n", false), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oScanner::ProcessCrystalEfficiency() -> Failed to open input file 'absent.n' !\n");
}

// ---- Dead blocks ----

TEST(DeadBlocks, ZeroExactlyTheCrystalsOfTheListedBlocks)
{
  testing::internal::CaptureStdout();
  oScanner scanner("mmr", 2);
  scanner.ProcessCrystalEfficiency("", true);
  testing::internal::GetCapturedStdout();
  // The three arrays are parallel: entry i of each together names one block. Head 55 and axial
  // block 7 are the highest valid indices, so the second block also tests the upper limits.
  int heads[] = {3, 55};
  int axialBlocks[] = {2, 7};
  int transBlocks[] = {0, 0};
  testing::internal::CaptureStdout();
  EXPECT_EQ(scanner.ProcessDeadBlocks(2, heads, axialBlocks, transBlocks), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oScanner::ProcessDeadBlocks() ...\n"
            "oScanner::ProcessDeadBlocks() -> Dead block " + kDegree + " 0 for head 3 at position [2;0]\n"
            "oScanner::ProcessDeadBlocks() -> Dead block " + kDegree + " 1 for head 55 at position [7;0]\n");
  // Block (3, 2, 0): rings 16 to 23, crystals 24 to 31; block (55, 7, 0):
  // rings 56 to 63, crystals 440 to 447.
  for (int ring = 0; ring < kNbRings; ring++)
    for (int crystal = 0; crystal < kNbCrystalsPerRing; crystal++)
    {
      // The second block needs no upper bounds, because the loops end at ring 63 and crystal 447,
      // its last ring and crystal.
      const bool dead = (ring >= 16 && ring <= 23 && crystal >= 24 && crystal <= 31) ||
                        (ring >= 56 && crystal >= 440);
      ASSERT_EQ(Efficiency(scanner, ring, crystal), dead ? 0.0f : 1.0f) << ring << " " << crystal;
    }
}

TEST(DeadBlocks, StopAtTheFirstBlockOutOfRange)
{
  struct Case
  {
    // The three lists must have equal lengths, as only the size of the heads list is passed as the
    // count.
    std::vector<int> m_Heads, m_AxialBlocks, m_TransBlocks;
    std::string m_Error;
    bool m_FirstApplied;  // block (3, 2, 0) listed first and zeroed
  };
  const std::string prefix = "***** oScanner::ProcessDeadBlocks() -> ";
  const Case cases[] = {
      {{56}, {0}, {0}, prefix + "Head index (56) is out of range for dead block " + kDegree + "0 !\n", false},
      {{-1}, {0}, {0}, prefix + "Head index (-1) is out of range for dead block " + kDegree + "0 !\n", false},
      // The head is checked first, then the axial block, then the transaxial block.
      {{56}, {8}, {1}, prefix + "Head index (56) is out of range for dead block " + kDegree + "0 !\n", false},
      {{0}, {8}, {1}, prefix + "Axial block index (8) is out of range for dead block " + kDegree + "0 !\n", false},
      {{0}, {-1}, {0}, prefix + "Axial block index (-1) is out of range for dead block " + kDegree + "0 !\n", false},
      {{0}, {0}, {1}, prefix + "Transaxial block index (1) is out of range for dead block " + kDegree + "0 !\n", false},
      {{3, 0}, {2, 0}, {0, -1},
       prefix + "Transaxial block index (-1) is out of range for dead block " + kDegree + "1 !\n", true},
  };
  for (const Case& c : cases)
  {
    oScanner scanner("mmr", 0);
    scanner.ProcessCrystalEfficiency("", true);
    // The copies make data() return a plain int pointer; on the vectors of the const case it would
    // return a pointer to const.
    std::vector<int> heads = c.m_Heads, axialBlocks = c.m_AxialBlocks, transBlocks = c.m_TransBlocks;
    testing::internal::CaptureStderr();
    EXPECT_EQ(scanner.ProcessDeadBlocks(static_cast<int>(heads.size()), heads.data(), axialBlocks.data(),
                                        transBlocks.data()),
              1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.m_Error);
    // Blocks listed before the bad one stay zeroed; nothing is rolled back. Counting and locating
    // the zeros together proves this: the last case must give exactly 8 x 8 = 64 of them, all in
    // block (3, 2), and the others none.
    int nbZero = 0;
    for (int ring = 0; ring < kNbRings; ring++)
      for (int crystal = 0; crystal < kNbCrystalsPerRing; crystal++)
        if (Efficiency(scanner, ring, crystal) == 0.0f)
        {
          nbZero++;
          EXPECT_TRUE(InBlock(ring, crystal, 3, 2)) << ring << " " << crystal;
        }
    EXPECT_EQ(nbZero, c.m_FirstApplied ? 64 : 0) << c.m_Error;
  }
}

TEST(DeadBlocks, NoBlocksOrANegativeCountDoNothing)
{
  testing::internal::CaptureStdout();
  oScanner scanner("mmr", 2);
  testing::internal::GetCapturedStdout();
  int heads[] = {3};
  int axialBlocks[] = {2};
  int transBlocks[] = {0};
  for (int count : {0, -1, -5})
  {
    // Nothing is needed, not even the efficiencies, and nothing is said.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(scanner.ProcessDeadBlocks(count, heads, axialBlocks, transBlocks), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  scanner.ProcessCrystalEfficiency("", true);
  EXPECT_EQ(scanner.ProcessDeadBlocks(-1, heads, axialBlocks, transBlocks), 0);
  // Ring 16 and crystal 24 are the first of block (3, 2): 2 x 8 and 3 x 8. It would be 0 if a
  // negative count still let the first entry through.
  EXPECT_EQ(Efficiency(scanner, 16, 24), 1.0f);
}

// Every operation that needs the efficiencies refuses to run without them,
// and no output file is created.
TEST_F(ScannerFiles, OperationsWithoutEfficienciesFail)
{
  struct Case
  {
    std::string m_Method;
    std::function<int(oScanner&)> m_Run;
    // Empty for an operation that writes no file, which skips the check for a leftover output.
    std::string m_Output;
  };
  int heads[] = {3};
  int axialBlocks[] = {2};
  int transBlocks[] = {0};
  const Case cases[] = {
      {"ProcessDeadBlocks", [&](oScanner& s) { return s.ProcessDeadBlocks(1, heads, axialBlocks, transBlocks); }, ""},
      {"WriteCrystalEfficiency", [](oScanner& s) { return s.WriteCrystalEfficiency("scan"); }, "scan/scan_eff.dat"},
      {"WriteCrystalMap", [](oScanner& s) { return s.WriteCrystalMap("scan", false); }, "scan/scan.tcm"},
      {"WriteCrystalMap", [](oScanner& s) { return s.WriteCrystalMap("scan", true); }, "scan/scan.lut"},
  };
  for (const Case& c : cases)
  {
    oScanner scanner("mmr", 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.m_Run(scanner), 1) << c.m_Method;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "***** oScanner::" + c.m_Method +
                  "() -> Crystal efficiencies are not initialized, call oScanner::ProcessCrystalEfficiency() first !\n");
    if (!c.m_Output.empty())
    {
      EXPECT_FALSE(FileExists(c.m_Output)) << c.m_Output;
    }
  }
  // Checked once after all cases, since the look-up table run is among them and must not leave a
  // header behind either.
  EXPECT_FALSE(FileExists("scan/scan.hscan"));
}

// ---- Crystal map and look-up table ----

TEST_F(ScannerFiles, CrystalMapReadsBackWithTheEfficiencies)
{
  WriteFile("norm.n", NormalisationFixture(308448));
  // An earlier, longer file is replaced whole.
  WriteFile("scan/scan.tcm", std::string(900000, 'x'));
  oScanner scanner("mmr", 0);
  // The order matters: the dead block can only be zeroed once efficiencies are loaded, and the map
  // records them as they stand when it is written.
  ASSERT_EQ(scanner.ProcessCrystalEfficiency("norm.n", false), 0);
  int heads[] = {3};
  int axialBlocks[] = {2};
  int transBlocks[] = {0};
  ASSERT_EQ(scanner.ProcessDeadBlocks(1, heads, axialBlocks, transBlocks), 0);
  ASSERT_EQ(scanner.WriteCrystalMap("scan", false), 0);
  // Seven floats per crystal, two corners of three coordinates and the efficiency: 28672 x 7 x 4 =
  // 802816 bytes. That is less than the 900000 bytes there before, so any remainder of the old
  // file would show in the size.
  EXPECT_EQ(ReadFile("scan/scan.tcm").size(), 802816u);
  EXPECT_FALSE(FileExists("scan/scan.hscan"));

  // A separate scanner does the reading, so its values can only come from the file and not from
  // what the writer holds in memory.
  oScanner read("mmr", 0);
  ASSERT_EQ(read.ReadCrystalMap("scan/scan.tcm"), 0);
  oScanner nominal("mmr", 0);
  nominal.ComputeUniformCrystalMap(false);
  for (int id = 0; id < kNbCrystals; id++)
  {
    // Crystals are numbered ring after ring: id = ring x 448 + crystal. Id 4041, for example, is
    // ring 9, crystal 9.
    const int ring = id / kNbCrystalsPerRing;
    const int crystal = id % kNbCrystalsPerRing;
    // Exact equality is right here: raw 32-bit floats come back from the file without rounding.
    ASSERT_EQ(read.mp_CrystalX1[id], nominal.mp_CrystalX1[id]) << id;
    ASSERT_EQ(read.mp_CrystalY1[id], nominal.mp_CrystalY1[id]) << id;
    ASSERT_EQ(read.mp_CrystalZ1[id], nominal.mp_CrystalZ1[id]) << id;
    ASSERT_EQ(read.mp_CrystalX2[id], nominal.mp_CrystalX2[id]) << id;
    ASSERT_EQ(read.mp_CrystalY2[id], nominal.mp_CrystalY2[id]) << id;
    ASSERT_EQ(read.mp_CrystalZ2[id], nominal.mp_CrystalZ2[id]) << id;
    ASSERT_EQ(read.mp_CrystalEfficiency[id], InBlock(ring, crystal, 3, 2) ? 0.0f : ExpectedEfficiency(ring, crystal))
        << id;
  }
}

TEST_F(ScannerFiles, LookUpTableAndScannerHeader)
{
  testing::internal::CaptureStdout();
  oScanner scanner("mmr", 1);
  scanner.ProcessCrystalEfficiency("", true);
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  ASSERT_EQ(scanner.WriteCrystalMap("scan", true), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oScanner::WriteCrystalMap() ...\n"
            "  --> Written in file 'scan/scan.lut'.\n");
  EXPECT_FALSE(FileExists("scan/scan.tcm"));

  const std::string lut = ReadFile("scan/scan.lut");
  // Six floats per crystal: 28672 x 6 x 4 = 688128 bytes. The size is asserted before FloatAt()
  // reads up to item 6 x 28671 + 5 = 172031, the last one.
  ASSERT_EQ(lut.size(), 688128u);
  struct Record
  {
    int m_ID;
    // The crystal's centre x, y, z in mm, then its direction as a unit vector pointing radially
    // outwards: (sin, cos, 0) of the head's angle.
    float m_Values[6];
  };
  // Crystal 0: head 0 at theta = pi / 56, ring 0 centred at -128.429 mm; the
  // last crystal is its mirror image across the y axis in ring 63.
  const Record records[] = {
      {0, {4.8256f, 337.8609f, -128.429f, 0.05607f, 0.99843f, 0.0f}},
      {kNbCrystals - 1, {-4.8256f, 337.8609f, 128.429f, -0.05607f, 0.99843f, 0.0f}},
  };
  for (const Record& r : records)
  {
    for (int field = 0; field < 6; field++)
      EXPECT_NEAR(FloatAt(lut, 6 * r.m_ID + field), r.m_Values[field], 5e-5) << r.m_ID << " " << field;
    // The tolerance above would let a tiny axial component pass, so the z direction is also
    // required to be exactly 0.
    EXPECT_EQ(FloatAt(lut, 6 * r.m_ID + 5), 0.0f);
  }

  EXPECT_EQ(ReadFile("scan/scan.hscan"),
            "scanner name: PET_SIEMENS_MMR\n"
            "modality: PET\n"
            "scanner radius: 337.6\n"
            "number of rings in scanner: 64\n"
            "number of elements: 28672\n"
            "number of layers: 1\n"
            "number of crystals in layer: 28672\n"
            "layers size depth: 20\n"
            "layers size trans: 4\n"
            "layers size axial: 4\n"
            "voxels number trans: 256\n"
            "voxels number axial: 128\n"
            "field of view trans: 768.\n"
            "field of view axial: 256.\n"
            "mean depth of interaction: -1\n"
            "min angle difference: 90\n"
            "description: 8\n");
}

TEST_F(ScannerFiles, TraceLinesOfEveryCrystalAtVerboseThree)
{
  testing::internal::CaptureStdout();
  oScanner scanner("mmr", 3);
  scanner.ProcessCrystalEfficiency("", true);
  int heads[] = {1};
  int axialBlocks[] = {1};
  int transBlocks[] = {0};
  scanner.ProcessDeadBlocks(1, heads, axialBlocks, transBlocks);
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  ASSERT_EQ(scanner.WriteCrystalMap("scan", false), 0);
  const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStdout());
  // Two lines for each crystal, plus the opening line and the closing line: 2 x 28672 + 2 = 57346.
  ASSERT_EQ(lines.size(), 2u * kNbCrystals + 2);
  EXPECT_EQ(lines.front(), "oScanner::WriteCrystalMap() ...");
  EXPECT_EQ(lines.back(), "  --> Written in file 'scan/scan.tcm'.");
  // Crystal 4041: ring 9 (axial block 1, axial crystal 1), index 9 in ring
  // (head 1, crystal 1), inside the dead block. Head 1 is at 3 pi / 56
  // (sin = 0.1675062, cos = 0.9858710) and crystal 1 centred at
  // 4.036 - 14.126 = -10.09 mm along it, so its edges lie at -8.09 and
  // -12.09 mm, at the radius 328 + 9.6 = 337.6 mm (337.6 sin = 56.55010,
  // 337.6 cos = 332.83006): x1 = -8.09 x 0.9858710 + 56.55010 = 48.5744,
  // y1 = 332.83006 + 8.09 x 0.1675062 = 334.185, x2 = -12.09 x 0.9858710 +
  // 56.55010 = 44.6309, y2 = 332.83006 + 12.09 x 0.1675062 = 334.855; ring 9
  // is centred at 32.658 + 4.036 = 36.694 mm, its edges 2 mm below and above.
  const size_t first = 1 + 2 * 4041;
  EXPECT_EQ(lines[first], "  --> Layer: 0 | Axial block: 1 | Axial crystal: 1 | Head: 1 | Trans block: 0 | "
                          "Trans crystal: 1 | Axial index: 9 | Trans index: 9");
  // Coordinates are printed with six significant digits at most and no trailing zeros, so the text
  // holds 334.185 and, for crystal 0, simply -2.
  EXPECT_EQ(lines[first + 1],
            "      Corner1: [48.5744;334.185;34.694] | Corner2: [44.6309;334.855;38.694] | Efficiency: 0");
  // Crystal 0, outside the dead block: head 0 at pi / 56 (sin = 0.0560704,
  // cos = 0.9984268), crystal 0 centred at -14.126 mm, its edges at -12.126
  // and -16.126 mm: x1 = -12.126 x 0.9984268 + 18.92938 = 6.82246,
  // y1 = 337.06889 + 12.126 x 0.0560704 = 337.749, x2 = -16.126 x 0.9984268 +
  // 18.92938 = 2.82875, y2 = 337.06889 + 16.126 x 0.0560704 = 337.973; ring
  // 0 from -2 to 2 mm.
  EXPECT_EQ(lines[1], "  --> Layer: 0 | Axial block: 0 | Axial crystal: 0 | Head: 0 | Trans block: 0 | "
                      "Trans crystal: 0 | Axial index: 0 | Trans index: 0");
  EXPECT_EQ(lines[2], "      Corner1: [6.82246;337.749;-2] | Corner2: [2.82875;337.973;2] | Efficiency: 1");
}

// ---- Files that cannot be written ----

TEST_F(ScannerFiles, OutputThatCannotBeCreatedOrWritten)
{
  struct Case
  {
    std::string m_Name;
    std::function<int(oScanner&)> m_Run;
    // /dev/full can be opened like any file but fails each write with "No space left on device",
    // which separates a write error from an open error. Empty when the case needs no link.
    std::string m_FullDevice;  // a file of scan/ made a link to /dev/full
    std::string m_Error;
  };
  const std::string eff = "***** oScanner::WriteCrystalEfficiency() -> ";
  const std::string map = "***** oScanner::WriteCrystalMap() -> ";
  // The totals in the messages count floats, not crystals, for the two maps: 28672 x 7 = 200704
  // for the crystal map and 28672 x 6 = 172032 for the look-up table.
  const Case cases[] = {
      {"missing dir eff", [](oScanner& s) { return s.WriteCrystalEfficiency("nodir"); }, "",
       eff + "Failed to open output file 'nodir/nodir_eff.dat' !\n"},
      {"missing dir tcm", [](oScanner& s) { return s.WriteCrystalMap("nodir", false); }, "",
       map + "Failed to open output file 'nodir/nodir.tcm' !\n"},
      {"missing dir lut", [](oScanner& s) { return s.WriteCrystalMap("nodir", true); }, "",
       map + "Failed to open output file 'nodir/nodir.lut' !\n"},
      {"full eff", [](oScanner& s) { return s.WriteCrystalEfficiency("scan"); }, "scan_eff.dat",
       eff + "Failed to write all data (28672) in file 'scan/scan_eff.dat' (0 written) !\n"},
      {"full tcm", [](oScanner& s) { return s.WriteCrystalMap("scan", false); }, "scan.tcm",
       map + "Failed to write all data (200704 in file 'scan/scan.tcm' (0 written) !\n"},
      {"full lut", [](oScanner& s) { return s.WriteCrystalMap("scan", true); }, "scan.lut",
       map + "Failed to write all data (172032 in file 'scan/scan.lut' (0 written) !\n"},
      {"full hscan", [](oScanner& s) { return s.WriteCrystalMap("scan", true); }, "scan.hscan",
       map + "Failed to write output header file 'scan/scan.hscan' (No space left on device) !\n"},
  };
  for (const Case& c : cases)
  {
    // Starting from an empty directory removes the previous case's link and files; remove_all()
    // deletes a link itself, not the device it points to. A leftover file would also make the
    // FileExists() check below fail for the wrong reason.
    std::filesystem::remove_all("scan");
    std::filesystem::create_directory("scan");
    if (!c.m_FullDevice.empty()) std::filesystem::create_symlink("/dev/full", "scan/" + c.m_FullDevice);
    oScanner scanner("mmr", 0);
    scanner.ProcessCrystalEfficiency("", true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.m_Run(scanner), 1) << c.m_Name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.m_Error) << c.m_Name;
    // The header follows a complete look-up table only.
    if (c.m_FullDevice == "scan.lut")
    {
      EXPECT_FALSE(FileExists("scan/scan.hscan"));
    }
    if (c.m_FullDevice == "scan.hscan")
    {
      // The table is written before its header, so a failed header still leaves the whole table on
      // disk although the call returns 1.
      EXPECT_EQ(ReadFile("scan/scan.lut").size(), 688128u);
    }
  }
}

TEST_F(ScannerFiles, HeaderThatCannotBeCreated)
{
  // A directory that already has the header's name makes opening it for writing fail, whatever
  // permissions the user running the test has.
  std::filesystem::create_directory("scan/scan.hscan");
  oScanner scanner("mmr", 0);
  scanner.ProcessCrystalEfficiency("", true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(scanner.WriteCrystalMap("scan", true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oScanner::WriteCrystalMap() -> Failed to open output header file 'scan/scan.hscan' !\n");
  EXPECT_EQ(ReadFile("scan/scan.lut").size(), 688128u);
}
