// The converter's conversion table: a second InitConversionTable replaces
// the first table (the sanitizer build's leak check sees a table lost).
#include "TestSupport.h"

#include "oSinoModeCreation.h"
#include "oTableMmr.h"

TEST(ConverterTables, SecondInitializationReplacesTheTable)
{
  oSinoModeCreation converter("mmr", 1, true, 5, 0, 1.0);
  ASSERT_EQ(converter.InitConversionTable(""), 0);
  const oTableMmr* first = converter.mp_Table;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(converter.InitConversionTable(""), 0);
  ASSERT_NE(converter.mp_Table, nullptr);
  EXPECT_EQ(converter.mp_Table->m_NbSinograms, 837);
  EXPECT_EQ(converter.mp_Table->GetNbRingPairsBySinoIndex(0), 1);
}
