#include "TestSupport.h"

#include "oScanner.h"
#include "oTableMmr.h"

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace
{
typedef std::vector<std::pair<unsigned int, unsigned int>> RingPairs;

RingPairs Rings(oTableMmr& a_Table, unsigned int a_Span, unsigned int a_Sino)
{
  std::vector<unsigned int> out(a_Span + 2, 99999);
  a_Table.SinoToRings(a_Span, a_Sino, out.data());
  RingPairs pairs;
  for (unsigned int k = 0; k < out[0]; k++) pairs.push_back({out[2 * k + 1], out[2 * k + 2]});
  return pairs;
}

class Michelogram : public ::testing::Test
{
  protected:
    Michelogram() : m_Scanner("mmr", 0), m_Table(&m_Scanner, 0) {}
    oScanner m_Scanner;
    oTableMmr m_Table;
};
}  // namespace

TEST_F(Michelogram, ConstantsOfTheMmrFormat)
{
  EXPECT_EQ(m_Table.m_SpanTableFile, "");
  EXPECT_EQ(m_Table.m_NbElements, 344);
  EXPECT_EQ(m_Table.m_NbViews, 252);
  EXPECT_EQ(m_Table.m_NbPositionsPerRing, 504);
  EXPECT_EQ(m_Table.m_NbSinograms, 837);
  EXPECT_EQ(m_Table.m_Span, 11);
  EXPECT_EQ(m_Table.m_Mashing, 1);
  EXPECT_EQ(m_Table.m_MaxRingDiff, 60);
  EXPECT_EQ(m_Table.m_NbRings, 64);
  EXPECT_EQ(m_Table.mp_Scanner, &m_Scanner);
}

// Every segment of the span-11 michelogram, from the table of its segments:
// sinogram p of a segment holds every ring pair of ring sum (lowest sum + p)
// whose difference lies in the segment's range, in order of decreasing
// difference, and the segment's last sinogram reaches its highest ring sum.
TEST_F(Michelogram, Span11Segments)
{
  struct Segment
  {
    int m_LowestDiff, m_HighestDiff, m_NbSinograms, m_First, m_LowestSum, m_HighestSum;
  };
  const Segment segments[] = {
      {-5, 5, 127, 0, 0, 126},       {6, 16, 115, 127, 6, 120},     {-16, -6, 115, 242, 6, 120},
      {17, 27, 93, 357, 17, 109},    {-27, -17, 93, 450, 17, 109},  {28, 38, 71, 543, 28, 98},
      {-38, -28, 71, 614, 28, 98},   {39, 49, 49, 685, 39, 87},     {-49, -39, 49, 734, 39, 87},
      {50, 60, 27, 783, 50, 76},     {-60, -50, 27, 810, 50, 76},
  };
  for (const Segment& s : segments)
  {
    for (int p = 0; p < s.m_NbSinograms; p++)
    {
      const unsigned int sino = static_cast<unsigned int>(s.m_First + p);
      const int ringSum = s.m_LowestSum + p;
      RingPairs expected;
      for (int difference = s.m_HighestDiff; difference >= s.m_LowestDiff; difference--)
      {
        if ((ringSum + difference) % 2 != 0) continue;
        const int ring1 = (ringSum + difference) / 2, ring2 = (ringSum - difference) / 2;
        if (ring1 >= 0 && ring1 < 64 && ring2 >= 0 && ring2 < 64)
          expected.push_back({static_cast<unsigned int>(ring1), static_cast<unsigned int>(ring2)});
      }
      ASSERT_FALSE(expected.empty()) << sino;
      EXPECT_EQ(Rings(m_Table, 11, sino), expected) << sino;
    }
    const RingPairs last = Rings(m_Table, 11, static_cast<unsigned int>(s.m_First + s.m_NbSinograms - 1));
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(static_cast<int>(last[0].first + last[0].second), s.m_HighestSum);
  }
  EXPECT_TRUE(Rings(m_Table, 11, 837).empty());
  EXPECT_TRUE(Rings(m_Table, 11, 100000).empty());
}

TEST_F(Michelogram, WorkedConversions)
{
  const RingPairs sino5 = {{5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}};
  EXPECT_EQ(Rings(m_Table, 11, 5), sino5);
  EXPECT_EQ(Rings(m_Table, 11, 127), RingPairs({{6, 0}}));
  EXPECT_EQ(Rings(m_Table, 11, 242), RingPairs({{0, 6}}));
  EXPECT_EQ(Rings(m_Table, 11, 836), RingPairs({{13, 63}}));
  EXPECT_EQ(Rings(m_Table, 11, 0), RingPairs({{0, 0}}));
  EXPECT_EQ(Rings(m_Table, 11, 126), RingPairs({{63, 63}}));
  EXPECT_EQ(Rings(m_Table, 1, 0), RingPairs({{0, 0}}));
  EXPECT_EQ(Rings(m_Table, 1, 64), RingPairs({{1, 0}}));
  EXPECT_EQ(Rings(m_Table, 1, 127), RingPairs({{0, 1}}));
  EXPECT_EQ(Rings(m_Table, 1, 4076), RingPairs({{60, 0}}));
  EXPECT_EQ(Rings(m_Table, 1, 4080), RingPairs({{0, 60}}));
  EXPECT_EQ(Rings(m_Table, 1, 4083), RingPairs({{3, 63}}));

  struct Case
  {
    unsigned int m_Span, m_Ring1, m_Ring2, m_Sino;
  };
  const Case cases[] = {
      {11, 0, 0, 0},    {11, 5, 0, 5},    {11, 6, 0, 127},   {11, 0, 6, 242},     {11, 63, 13, 809},
      {11, 13, 63, 836}, {11, 63, 63, 126}, {1, 0, 0, 0},      {1, 1, 0, 64},       {1, 0, 1, 127},
      {1, 60, 0, 4076}, {1, 0, 60, 4080}, {1, 63, 63, 63},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m_Table.RingsToSino(c.m_Span, c.m_Ring1, c.m_Ring2), c.m_Sino)
        << c.m_Span << " (" << c.m_Ring1 << ", " << c.m_Ring2 << ")";
}

TEST_F(Michelogram, IndicesBeyondTheSpan1MichelogramHaveNoPair)
{
  for (unsigned int sino : {4084u, 4085u, 5000u, 4294967295u}) EXPECT_TRUE(Rings(m_Table, 1, sino).empty()) << sino;
}

TEST_F(Michelogram, RingDifferencesBeyondTheMaximumFallOutsideTheMichelogram)
{
  EXPECT_GE(m_Table.RingsToSino(11, 63, 0), 837u);
  EXPECT_GE(m_Table.RingsToSino(11, 0, 63), 837u);
  EXPECT_GE(m_Table.RingsToSino(1, 61, 0), 4084u);
  EXPECT_GE(m_Table.RingsToSino(1, 0, 61), 4084u);
}

// Every ring pair within the maximum difference lies in exactly one sinogram,
// at both spans, and RingsToSino finds that sinogram again.
TEST_F(Michelogram, ConversionsAreInverseAndCoverEveryRingPairOnce)
{
  for (unsigned int span : {11u, 1u})
  {
    const unsigned int nbSinograms = (span == 11) ? 837 : 4084;
    std::set<std::pair<unsigned int, unsigned int>> seen;
    for (unsigned int sino = 0; sino < nbSinograms; sino++)
    {
      for (const auto& pair : Rings(m_Table, span, sino))
      {
        EXPECT_TRUE(seen.insert(pair).second) << span << ": pair listed twice";
        EXPECT_EQ(m_Table.RingsToSino(span, pair.first, pair.second), sino) << span;
      }
    }
    EXPECT_EQ(seen.size(), 4084u) << span;
    for (const auto& pair : seen) EXPECT_LE(std::abs(static_cast<int>(pair.first) - static_cast<int>(pair.second)), 60);
  }
}

// The michelogram formulas hold only for odd spans whose segments tile the
// differences -60 .. 60, that is the divisors of 121: 1, 11 and 121. There
// the conversions are inverse, cover every pair once and give as many
// sinograms as the scanner counts; every other span is refused by all three
// (no pair, index -1, count 0). Span 3 was the case where (0, 1) lay in
// sinogram 1 while RingsToSino gave 249.
TEST_F(Michelogram, OnlySpansDividing121AreServed)
{
  const unsigned int kRefused = 4294967295u;
  for (unsigned int span = 0; span <= 130; span++)
  {
    const int counted = m_Scanner.ComputeNbSinoFromSpanAndMaxRingDiff(static_cast<int>(span), 60);
    if (span != 1 && span != 11 && span != 121)
    {
      EXPECT_EQ(counted, 0) << span;
      EXPECT_EQ(m_Table.RingsToSino(span, 0, 1), kRefused) << span;
      EXPECT_EQ(m_Table.RingsToSino(span, 0, 0), kRefused) << span;
      for (unsigned int sino : {0u, 1u, 2000u}) EXPECT_TRUE(Rings(m_Table, span, sino).empty()) << span;
      continue;
    }
    std::set<std::pair<unsigned int, unsigned int>> seen;
    unsigned int nbSinograms = 0;
    for (unsigned int sino = 0; !Rings(m_Table, span, sino).empty(); sino++, nbSinograms++)
    {
      for (const auto& pair : Rings(m_Table, span, sino))
      {
        EXPECT_TRUE(seen.insert(pair).second) << span;
        EXPECT_EQ(m_Table.RingsToSino(span, pair.first, pair.second), sino) << span;
      }
    }
    EXPECT_EQ(seen.size(), 4084u) << span;
    EXPECT_EQ(static_cast<int>(nbSinograms), counted) << span;
  }
  // Span 121 is a single segment of differences -60 .. 60, one sinogram per
  // ring sum.
  EXPECT_EQ(m_Scanner.ComputeNbSinoFromSpanAndMaxRingDiff(121, 60), 127);
  EXPECT_EQ(m_Table.RingsToSino(121, 60, 0), 60u);
  EXPECT_EQ(Rings(m_Table, 121, 1), RingPairs({{1, 0}, {0, 1}}));
}
