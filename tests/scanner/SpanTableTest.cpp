/*
 * Checks the table that links sinogram indices to ring pairs, both when it is built in memory for
 * an empty file name and when it is parsed from text. The built table is walked sinogram by
 * sinogram, and each lookup is compared with its inverse and with the direct ring formulas. The
 * parsing tests write small files and load them through the fixture's Read, which returns the
 * status and keeps the error text for comparison. Tests that loop over files reuse one table, so
 * each read must replace what the previous one left.
 */
#include "TestSupport.h"

#include "oScanner.h"
#include "oTableMmr.h"

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

using namespace testsupport;

TEST(BuiltSpanTable, HoldsTheSpan11Michelogram)
{
  oScanner scanner("mmr", 0);
  oTableMmr table(&scanner, 0);
  ASSERT_EQ(table.ReadSpanTable(""), 0);
  EXPECT_EQ(table.m_SpanTableFile, "");

  std::set<std::pair<unsigned int, unsigned int>> seen;
  for (int sino = 0; sino < 837; sino++)
  {
    const int nbPairs = table.GetNbRingPairsBySinoIndex(sino);
    ASSERT_GE(nbPairs, 1) << sino;
    // The pairs of a sinogram share one ring sum, so their differences have the same parity and at
    // most 6 of the 11 differences in a segment fit. The check must stop the test here, because
    // the arrays below have room for just 6.
    ASSERT_LE(nbPairs, 6) << sino;
    unsigned int ring1s[6], ring2s[6];
    table.GetRingPairsBySinoIndex(sino, ring1s, ring2s);
    for (int pair = 0; pair < nbPairs; pair++)
    {
      unsigned int ring1 = 0, ring2 = 0;
      table.GetRingPairBySinoIndex(sino, pair, &ring1, &ring2);
      EXPECT_EQ(ring1, ring1s[pair]);
      EXPECT_EQ(ring2, ring2s[pair]);
      // The insertion fails on a repeated pair, which proves that no ring pair belongs to two
      // sinograms.
      EXPECT_TRUE(seen.insert({ring1, ring2}).second);
      EXPECT_EQ(table.GetSinoIndexFromRingPair(ring1, ring2), sino);
      EXPECT_EQ(table.RingsToSino(11, ring1, ring2), static_cast<unsigned int>(sino));
      // The span-1 sinogram of the pair holds that same pair alone.
      unsigned int span1[3];
      // The output starts with the number of pairs, followed by the two rings of each, so 3
      // entries are enough for a single pair.
      table.SinoToRings(1, table.RingsToSino(1, ring1, ring2), span1);
      EXPECT_EQ(span1[0], 1u);
      EXPECT_EQ(span1[1], ring1);
      EXPECT_EQ(span1[2], ring2);
      // Pairs come in order of decreasing ring difference.
      if (pair > 0)
      {
        // The casts matter: ring numbers are unsigned, and a negative difference such as 0 - 5
        // would wrap to a huge value.
        EXPECT_LT(static_cast<int>(ring1) - static_cast<int>(ring2),
                  static_cast<int>(ring1s[pair - 1]) - static_cast<int>(ring2s[pair - 1]));
      }
    }
    // The scatter plane of a sinogram is the ring sum of its first pair.
    EXPECT_EQ(table.GetPlaneBySinoIndex(sino), static_cast<int>(ring1s[0] + ring2s[0]));
  }
  // Of the 64 x 64 = 4096 pairs, those with differences 61, 62 and 63 drop out, 3 + 2 + 1 for each
  // sign: 4096 - 12 = 4084.
  EXPECT_EQ(seen.size(), 4084u);
  EXPECT_EQ(table.GetNbRingPairsBySinoIndex(0), 1);
  EXPECT_EQ(table.GetNbRingPairsBySinoIndex(126), 1);
  // Ring sum 5 can be split in six ways, from (5,0) to (0,5), all with differences within segment
  // 0.
  EXPECT_EQ(table.GetNbRingPairsBySinoIndex(5), 6);
  unsigned int ring1 = 9, ring2 = 9;
  table.GetRingPairBySinoIndex(126, 0, &ring1, &ring2);
  EXPECT_EQ(ring1, 63u);
  EXPECT_EQ(ring2, 63u);
  // A pair beyond the maximum ring difference belongs to no sinogram.
  EXPECT_EQ(table.GetSinoIndexFromRingPair(63, 0), -1);
}

TEST(BuiltSpanTable, MessagesAtVerboseLevelOne)
{
  oScanner scanner("mmr", 0);
  testing::internal::CaptureStdout();
  {
    // The table must be destroyed inside the capture for its last line to be seen. The scanner is
    // silent at level 0 and adds nothing.
    oTableMmr table(&scanner, 1);
    table.ReadSpanTable("");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oTableMmr::Constructor() -> Initialize biograph conversion table\n"
            "oTableMmr::ReadSpanTable() -> Read table from file ''\n"
            "oTableMmr::ReadSpanTable() -> Build mMR Table \n"
            "oTableMmr::Destructor() -> Destroy conversion table\n");
}

namespace
{
// Span-table text in which sinogram s holds the pair (s mod 64, s / 64),
// sinogram 3 further holds (14, 15) and (15, 14), and each sinogram ends with
// the next one's label. a_LastLabel: whether a label follows the last pair.
std::string SpanTableText(int a_NbSinograms, bool a_LastLabel)
{
  std::string text = "0:\n";
  for (int sino = 0; sino < a_NbSinograms; sino++)
  {
    text += "<" + std::to_string(sino % 64) + "," + std::to_string(sino / 64) + ">";
    // With 837 sinograms the second ring reaches only 836 / 64 = 13, so these two pairs collide
    // with no other. The blank and the tab exercise both separators.
    if (sino == 3) text += " <14,15>\t<15,14>";
    if (sino + 1 < a_NbSinograms || a_LastLabel) text += "\n" + std::to_string(sino + 1) + ": ";
  }
  return text;
}

class SpanTableFile : public ScratchDirTest
{
  protected:
    SpanTableFile() : m_Scanner("mmr", 0), m_Table(&m_Scanner, 0) {}

    // Reads the file and returns the result; the captured error stream goes to m_Errors.
    int Read(const std::string& a_Name)
    {
      testing::internal::CaptureStderr();
      const int result = m_Table.ReadSpanTable(a_Name);
      m_Errors = testing::internal::GetCapturedStderr();
      return result;
    }

    // The scanner must be declared before the table: members are constructed in this order, and
    // the table receives the scanner's address.
    oScanner m_Scanner;
    oTableMmr m_Table;
    std::string m_Errors;
};
}  // namespace

TEST_F(SpanTableFile, ReadsEverySinogramsPairs)
{
  for (bool lastLabel : {true, false})
  {
    WriteFile("span.txt", SpanTableText(837, lastLabel));
    ASSERT_EQ(Read("span.txt"), 0) << m_Errors;
    EXPECT_EQ(m_Errors, "");
    EXPECT_EQ(m_Table.m_SpanTableFile, "span.txt");
    // 63 and 64 straddle the point where the first ring wraps, from (63,0) to (0,1); 836 is the
    // last sinogram and holds (4,13).
    for (int sino : {0, 1, 2, 4, 63, 64, 835, 836})
    {
      ASSERT_EQ(m_Table.GetNbRingPairsBySinoIndex(sino), 1) << sino;
      unsigned int ring1 = 99, ring2 = 99;
      m_Table.GetRingPairBySinoIndex(sino, 0, &ring1, &ring2);
      EXPECT_EQ(ring1, static_cast<unsigned int>(sino % 64));
      EXPECT_EQ(ring2, static_cast<unsigned int>(sino / 64));
      EXPECT_EQ(m_Table.GetSinoIndexFromRingPair(ring1, ring2), sino);
    }
    // On the second pass the same table is read again, so a count of 3 also shows that pairs do
    // not pile up over reads.
    ASSERT_EQ(m_Table.GetNbRingPairsBySinoIndex(3), 3);
    unsigned int ring1s[3], ring2s[3];
    m_Table.GetRingPairsBySinoIndex(3, ring1s, ring2s);
    EXPECT_EQ(ring1s[0], 3u);
    EXPECT_EQ(ring2s[0], 0u);
    EXPECT_EQ(ring1s[1], 14u);
    EXPECT_EQ(ring2s[1], 15u);
    EXPECT_EQ(ring1s[2], 15u);
    EXPECT_EQ(ring2s[2], 14u);
    EXPECT_EQ(m_Table.GetSinoIndexFromRingPair(15, 14), 3);
  }
}

TEST_F(SpanTableFile, TokensAfterTheLastSinogramAreNotRead)
{
  // Both added tokens would be refused if they were decoded, so success means that reading stopped
  // once sinogram 836 was filled.
  WriteFile("span.txt", SpanTableText(837, true) + "<99,99> <3;4>");
  EXPECT_EQ(Read("span.txt"), 0);
  EXPECT_EQ(m_Errors, "");
}

TEST_F(SpanTableFile, UndecodableOrOutOfRangePairsAreRefused)
{
  // 4294967295 is the value -1 takes in 32 unsigned bits, and the 20-digit number exceeds even 64
  // bits; neither may wrap into a valid ring. The others have a wrong separator, a missing or
  // non-numeric ring, or a stray leading character.
  const std::string tokens[] = {"<3;4>", "<64,0>", "<0,64>", "<-1,3>", "<3,-1>", "<4294967295,0>",
                                "<99999999999999999999,1>", "<,1>", "<1,>", "x<1,1>", "<a,b>"};
  for (const std::string& token : tokens)
  {
    // The bad token stands in sinogram 2, after two good sinograms.
    WriteFile("bad.txt", "0: <0,0> 1: <1,0> 2: " + token + " 3: <3,0>");
    EXPECT_EQ(Read("bad.txt"), 1) << token;
    EXPECT_EQ(m_Errors, "***** oTableMmr::ReadSpanTable() -> Error decoding a ring pair \"" + token + "\" !\n");
    // The pairs before the bad token stay.
    EXPECT_EQ(m_Table.GetNbRingPairsBySinoIndex(1), 1) << token;
    EXPECT_EQ(m_Table.GetNbRingPairsBySinoIndex(2), 0) << token;
  }
}

TEST_F(SpanTableFile, HighestRingsAndPlusSignsDecode)
{
  std::string text = SpanTableText(837, false);
  // The opening bracket in the search text keeps it from matching inside "<12,0>". 63 is the
  // highest index of the 64 rings.
  text.replace(text.find("<2,0>"), 5, "<63,+63>");
  WriteFile("span.txt", text);
  ASSERT_EQ(Read("span.txt"), 0) << m_Errors;
  unsigned int ring1 = 0, ring2 = 0;
  m_Table.GetRingPairBySinoIndex(2, 0, &ring1, &ring2);
  EXPECT_EQ(ring1, 63u);
  EXPECT_EQ(ring2, 63u);
}

// No sinogram may hold more ring pairs than the span: the crystal-pair arrays
// of the callers are sized by it.
TEST_F(SpanTableFile, MorePairsThanTheSpanAreRefused)
{
  std::string text = "0:";
  // Twelve pairs, <0,0> to <11,0>: eleven fit the span, and the twelfth is the one named in the
  // error.
  for (int pair = 0; pair < 12; pair++) text += " <" + std::to_string(pair) + ",0>";
  WriteFile("crowded.txt", text + " 1: <1,1>");
  EXPECT_EQ(Read("crowded.txt"), 1);
  EXPECT_EQ(m_Errors, "***** oTableMmr::ReadSpanTable() -> Error decoding a ring pair \"<11,0>\" !\n");
  EXPECT_EQ(m_Table.GetNbRingPairsBySinoIndex(0), 11);

  std::string eleven = "0:";
  for (int pair = 0; pair < 11; pair++) eleven += " <" + std::to_string(pair) + ",0>";
  std::string full = SpanTableText(837, false);
  // Replaces only sinogram 0 of a complete text. Searching from the newline finds label 1 itself,
  // not the end of a label such as "11: ".
  WriteFile("eleven.txt", eleven + full.substr(full.find("\n1: ")));
  EXPECT_EQ(Read("eleven.txt"), 0) << m_Errors;
  EXPECT_EQ(m_Table.GetNbRingPairsBySinoIndex(0), 11);
}

TEST_F(SpanTableFile, FilesThatLeaveASinogramWithoutPairsAreCorrupted)
{
  std::string withEmptySinogram = SpanTableText(837, false);
  // Cuts out the only pair of sinogram 10 and leaves its label, so the gap lies in the middle of
  // an otherwise complete file.
  withEmptySinogram.replace(withEmptySinogram.find("<10,0>"), 6, "");
  const std::pair<std::string, std::string> files[] = {
      {"truncated.txt", SpanTableText(836, true)},
      {"truncated_pair.txt", SpanTableText(500, false)},
      {"label_only.txt", "0:"},
      {"empty.txt", ""},
      {"hole.txt", withEmptySinogram},
  };
  for (const auto& file : files)
  {
    WriteFile(file.first, file.second);
    EXPECT_EQ(Read(file.first), 1) << file.first;
    EXPECT_EQ(m_Errors, "***** oTableMmr::ReadSpanTable() -> Input table file '" + file.first +
                            "' is missing or corrupted !\n");
  }
}

TEST_F(SpanTableFile, MissingFileFails)
{
  // Capture starts before the table is built so that the constructor's line is included. The table
  // outlives the capture, so the destructor's line is not expected.
  testing::internal::CaptureStdout();
  oTableMmr table(&m_Scanner, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(table.ReadSpanTable("absent.txt"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oTableMmr::ReadSpanTable() -> Input table file 'absent.txt' is missing or corrupted !\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oTableMmr::Constructor() -> Initialize biograph conversion table\n"
            "oTableMmr::ReadSpanTable() -> Read table from file 'absent.txt'\n");
}
