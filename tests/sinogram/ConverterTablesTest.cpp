// The converter's conversion table: a second InitConversionTable replaces
// the first table, which is destroyed there and then (the sanitizer build's
// leak check also sees a table lost).
#include "TestSupport.h"

#include "oSinoModeCreation.h"
#include "oTableMmr.h"

#include <memory>
#include <string>
#include <vector>

using testsupport::SplitLines;

TEST(ConverterTables, SecondInitializationReplacesTheTable)
{
  const int verbose = 1;
  testing::internal::CaptureStdout();
  auto converter = std::make_unique<oSinoModeCreation>("mmr", 1, true, 5, verbose, 1.0);
  const int first = converter->InitConversionTable("");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(first, 0);

  testing::internal::CaptureStdout();
  const int second = converter->InitConversionTable("");
  const std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(second, 0);
  // The first table's destructor runs before the second table is built.
  EXPECT_EQ(lines, std::vector<std::string>({"oSinoModeCreation::InitConversionTable() -> Initialize tables",
                                             "oTableMmr::Destructor() -> Destroy conversion table",
                                             "oTableMmr::Constructor() -> Initialize biograph conversion table",
                                             "oTableMmr::ReadSpanTable() -> Read table from file ''",
                                             "oTableMmr::ReadSpanTable() -> Build mMR Table ",
                                             "oTableMmr::ComputeRingTables() -> Compute the ring conversion tables"}));
  ASSERT_NE(converter->mp_Table, nullptr);
  EXPECT_EQ(converter->mp_Table->m_NbSinograms, 837);
  EXPECT_EQ(converter->mp_Table->GetNbRingPairsBySinoIndex(0), 1);

  // The converter's destructor destroys the second table: one table is
  // left, and only one.
  testing::internal::CaptureStdout();
  converter.reset();
  EXPECT_EQ(SplitLines(testing::internal::GetCapturedStdout()),
            std::vector<std::string>({"oSinoModeCreation::Destructor() -> Destroy",
                                      "oTableMmr::Destructor() -> Destroy conversion table",
                                      "oScanner::Destructor() -> Destroy"}));
}
