/*
 * Checks how an mMR table turns sinogram bins into detector positions, crystal pairs and flat bin
 * indices. The RingTables fixture prepares the lookup tables afresh for each of its tests, which
 * compare a few worked bins, sweep all elements and views for gaps, and run the same conversions
 * serially and on four threads. The last two tests need no fixture: one captures the message
 * printed while the tables are computed, the other checks plain index arithmetic.
 */
#include "TestSupport.h"

#include "oScanner.h"
#include "oTableMmr.h"

#include <omp.h>

#include <set>
#include <utility>
#include <vector>

namespace
{
class RingTables : public ::testing::Test
{
  protected:
    RingTables() : m_Scanner("mmr", 0), m_Table(&m_Scanner, 0)
    {
      m_Table.ReadSpanTable("");
      m_Table.ComputeRingTables();
    }
    // Members are built in declaration order and destroyed in reverse, so the scanner must stay
    // above the table that is given its address.
    oScanner m_Scanner;
    oTableMmr m_Table;
};
}  // namespace

TEST_F(RingTables, PositionsOfWorkedBins)
{
  struct Case
  {
    int m_Element, m_View, m_Position1, m_Position2;
  };
  const Case cases[] = {
      {0, 0, 418, 338}, {1, 0, 418, 337}, {343, 0, 85, 166}, {0, 251, 165, 85},
      {343, 251, 336, 417}, {172, 0, 0, 252}, {172, 100, 100, 352}, {2, 0, 419, 337},
  };
  for (const Case& c : cases)
  {
    int position1 = -1, position2 = -1;
    m_Table.ElemView2CrystalIDs(c.m_Element, c.m_View, &position1, &position2);
    EXPECT_EQ(position1, c.m_Position1) << c.m_Element << " " << c.m_View;
    EXPECT_EQ(position2, c.m_Position2) << c.m_Element << " " << c.m_View;
    // Reset so that values left by the first method cannot pass for results of the second.
    position1 = position2 = -1;
    m_Table.GetCrystalIDsFromElemView(c.m_Element, c.m_View, &position1, &position2);
    EXPECT_EQ(position1, c.m_Position1);
    EXPECT_EQ(position2, c.m_Position2);
    // Starts at -2 because -1 is what the lookup stores when no bin joins the two positions.
    int element = -2, view = -2;
    m_Table.GetElemViewFromCrystalIDs(&element, &view, c.m_Position1, c.m_Position2);
    EXPECT_EQ(element, c.m_Element);
    EXPECT_EQ(view, c.m_View);
    // The order of the two positions must not matter: (418, 338) and (338, 418) both lead back to
    // element 0, view 0.
    m_Table.GetElemViewFromCrystalIDs(&element, &view, c.m_Position2, c.m_Position1);
    EXPECT_EQ(element, c.m_Element);
    EXPECT_EQ(view, c.m_View);
  }
  int element = 0, view = 0;
  m_Table.GetElemViewFromCrystalIDs(&element, &view, 0, 1);
  EXPECT_EQ(element, -1);
  EXPECT_EQ(view, -1);
}

// The bins of a sinogram join distinct position pairs; 18,172 of them touch a
// gap and have no line of response in any sinogram, the others have one per
// ring pair of their sinogram.
TEST_F(RingTables, GapBinsAndPairCounts)
{
  std::set<std::pair<int, int>> positionPairs;
  int nbGapBins = 0;
  unsigned int ids1[11], ids2[11];
  for (int element = 0; element < 344; element++)
    for (int view = 0; view < 252; view++)
    {
      int position1 = 0, position2 = 0;
      m_Table.GetCrystalIDsFromElemView(element, view, &position1, &position2);
      ASSERT_GE(position1, 0);
      ASSERT_LT(position1, 504);
      ASSERT_GE(position2, 0);
      ASSERT_LT(position2, 504);
      // Smaller position first, so a pair met again with its ends swapped counts as the same one.
      // A final size of 344 x 252 = 86,688 then proves that no two bins share a pair.
      positionPairs.insert({std::min(position1, position2), std::max(position1, position2)});
      const bool gap = (position1 % 9 == 0) || (position2 % 9 == 0);
      if (gap) nbGapBins++;
      for (int sino : {0, 5, 126, 127, 500, 836})
      {
        const int expected = gap ? 0 : m_Table.GetNbRingPairsBySinoIndex(sino);
        // The view comes before the element here, the reverse of GetCrystalIDsFromElemView.
        ASSERT_EQ(m_Table.GetLORsFromSinoBin(sino, view, element, ids1, ids2), expected)
            << sino << " " << view << " " << element;
      }
    }
  EXPECT_EQ(positionPairs.size(), 86688u);
  EXPECT_EQ(nbGapBins, 18172);
}

TEST_F(RingTables, CrystalPairsOfWorkedBins)
{
  unsigned int ids1[11], ids2[11];
  ASSERT_EQ(m_Table.GetLORsFromSinoBin(5, 0, 1, ids1, ids2), 6);
  // Element 1, view 0 joins positions 418 and 337, which are 371 and 299 once gaps are left out.
  // Sinogram 5 runs through rings (5, 0) to (0, 5), so the first pair is 5 * 448 + 371 = 2611 and
  // 0 * 448 + 299 = 299.
  const unsigned int expected1[] = {2611, 2163, 1715, 1267, 819, 371};
  const unsigned int expected2[] = {299, 747, 1195, 1643, 2091, 2539};
  for (int k = 0; k < 6; k++)
  {
    EXPECT_EQ(ids1[k], expected1[k]) << k;
    EXPECT_EQ(ids2[k], expected2[k]) << k;
  }
  // Element 0, view 0 joins positions 418 and 338 (gap-free 371 and 300).
  ASSERT_EQ(m_Table.GetLORsFromSinoBin(836, 0, 0, ids1, ids2), 1);
  // Position p has p / 9 + 1 gaps up to it, so 418 - 47 = 371 and 338 - 38 = 300.
  EXPECT_EQ(ids1[0], 13u * 448 + 371);
  EXPECT_EQ(ids2[0], 63u * 448 + 300);
  ASSERT_EQ(m_Table.GetLORsFromSinoBin(126, 251, 343, ids1, ids2), 1);
  EXPECT_EQ(ids1[0], 63u * 448 + 336 - 38);
  EXPECT_EQ(ids2[0], 63u * 448 + 417 - 47);
  // A gap bin writes nothing.
  ids1[0] = ids2[0] = 12345;
  // This bin joins positions 0 and 252, both multiples of 9 and therefore gaps.
  EXPECT_EQ(m_Table.GetLORsFromSinoBin(5, 0, 172, ids1, ids2), 0);
  EXPECT_EQ(ids1[0], 12345u);
  EXPECT_EQ(ids2[0], 12345u);
}

// Many threads turning bins into crystal pairs at once get what one thread gets.
TEST_F(RingTables, ConcurrentLookUpsAgreeWithSerialOnes)
{
  const int nbBins = 837 * 252;  // element 1 of every view of every sinogram
  // Each bin owns 13 slots: the pair count, then six first ids and six second ids, six being the
  // most ring pairs a span-11 sinogram holds. No two threads share a slot, and unused slots stay 0
  // in both vectors.
  std::vector<unsigned int> serial(static_cast<size_t>(nbBins) * 13), parallel(serial.size());
  auto convert = [this](int a_Bin, unsigned int* ap_Out) {
    ap_Out[0] = static_cast<unsigned int>(m_Table.GetLORsFromSinoBin(a_Bin / 252, a_Bin % 252, 1, ap_Out + 1, ap_Out + 7));
  };
  for (int bin = 0; bin < nbBins; bin++) convert(bin, &serial[static_cast<size_t>(bin) * 13]);
#pragma omp parallel for num_threads(4)
  for (int bin = 0; bin < nbBins; bin++) convert(bin, &parallel[static_cast<size_t>(bin) * 13]);
  EXPECT_EQ(serial, parallel);
}

TEST(RingTablesMessages, VerboseLine)
{
  oScanner scanner("mmr", 0);
  oTableMmr table(&scanner, 0);
  table.m_Verbose = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(table.ComputeRingTables(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oTableMmr::ComputeRingTables() -> Compute the ring conversion tables\n");
  table.m_Verbose = 0;
}

TEST(SinogramBinIndex, RadialElementRunsFastest)
{
  // A tiny 4 radial elements x 3 views sinogram.
  EXPECT_EQ(oTableMmr::ComputeBinIndex(0, 0, 0, 3, 4), 0);
  EXPECT_EQ(oTableMmr::ComputeBinIndex(0, 0, 3, 3, 4), 3);
  EXPECT_EQ(oTableMmr::ComputeBinIndex(0, 1, 0, 3, 4), 4);
  // (2 * 3 + 1) * 4 + 3 = 31, with the sinogram slowest, then the view, then the element.
  EXPECT_EQ(oTableMmr::ComputeBinIndex(2, 1, 3, 3, 4), 31);
  // The last bin of the full mMR sinogram is 344 x 252 x 837 - 1; indices
  // past 2^31 (larger sinogram counts) stay exact in 64 bits.
  oScanner scanner("mmr", 0);
  oTableMmr table(&scanner, 0);
  EXPECT_EQ(table.GetBinIndex(836, 251, 343), 72557855);
  EXPECT_EQ(oTableMmr::ComputeBinIndex(30000, 251, 343, 252, 344), 2600726687LL);
}
