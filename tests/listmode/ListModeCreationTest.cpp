// The list-mode converter object: construction, defaults, conversion table,
// crystal map and the destructor's summary.
#include "ListModeCreationFixtures.h"
#include "oScanner.h"
#include "oTableMmr.h"

#include <string>
#include <vector>

using namespace lmfixtures;

// The scratch directory matters to the last test here, which names a crystal map file that must
// not exist.
class ListModeCreationObject : public testsupport::ScratchDirTest
{
};

// Pins the state between construction and the first Init call. Sizes not known yet read -1, while
// counts of loaded things read 0, so code that tests for "not set" has to use the right one of the
// two.
TEST_F(ListModeCreationObject, FreshConverterHoldsItsDefaults)
{
  // Seed 7 and thread count 3 differ, so swapping the two constructor arguments would fail the
  // next two checks.
  oListModeCreation converter("mmr", 7, 3, 0);
  EXPECT_EQ(converter.GetSeed(), 7u);
  EXPECT_EQ(converter.GetNbThreads(), 3);
  EXPECT_FALSE(converter.IsNormalizationLoaded());
  EXPECT_FALSE(converter.IsScatterLoaded());
  EXPECT_FALSE(converter.IsRandomLoaded());
  EXPECT_FALSE(converter.IsAttenuationLoaded());
  EXPECT_EQ(converter.GetSpan(), -1);
  EXPECT_EQ(converter.GetMaxRingDiff(), -1);
  EXPECT_EQ(converter.GetNbElements(), -1);
  EXPECT_EQ(converter.GetNbViews(), -1);
  EXPECT_EQ(converter.GetNbSinograms(), -1);
  // Expected to be 0 although the element and view counts are both -1, whose bare product would be
  // 1.
  EXPECT_EQ(converter.GetPlaneSize(), 0);
  EXPECT_EQ(converter.GetNbFrames(), 1);
  EXPECT_EQ(converter.GetNbNormalizationFrames(), 0);
  EXPECT_EQ(converter.GetNbTimingFrames(), 0);
  EXPECT_EQ(converter.GetECF(), 1.0);
  EXPECT_EQ(converter.GetDoseFraction(), 1.0);
  // Stays 0 until SetNbReplicates() is called. The rates and totals are divided by this number, so
  // it has to be set before they are computed.
  EXPECT_EQ(converter.GetNbReplicates(), 0);
  EXPECT_EQ(converter.GetCurrentFrame(), 0);
  EXPECT_EQ(converter.GetAttenuationMode(), 0);
  EXPECT_EQ(converter.GetMuMapNbVoxelsX(), 0);
  EXPECT_EQ(converter.GetMuMapNbVoxelsY(), 0);
  EXPECT_EQ(converter.GetMuMapNbVoxelsZ(), 0);
  EXPECT_EQ(converter.GetMuMapNbVoxelsXYZ(), 0);
  EXPECT_EQ(converter.GetMuMapVoxelSizeX(), 0.0);
  EXPECT_EQ(converter.GetHalfVoxelShiftSignX(), 0.0);
  EXPECT_EQ(converter.GetHalfVoxelShiftSignY(), 0.0);
  EXPECT_EQ(converter.GetPatientOrientation(), "");
  EXPECT_FALSE(converter.UsesMergedListSiddon());
  EXPECT_EQ(converter.GetMuMap(), nullptr);
  EXPECT_EQ(converter.GetTable(), nullptr);
  EXPECT_EQ(converter.GetBufferCapacity(), 5000000);
  EXPECT_EQ(converter.GetBufferCount(), 0);
  EXPECT_EQ(converter.GetMaxLORs(), 0);
}

// Span 11 combines alternately 5 and 6 ring pairs into one sinogram, so an event needs at most 6
// LOR slots. The slot count is 0 before InitConversionTable().
TEST_F(ListModeCreationObject, ConversionTableGivesSixLorSlotsForSpanEleven)
{
  oListModeCreation converter("mmr", 1, 1, 0);
  ASSERT_EQ(converter.InitConversionTable(), 0);
  ASSERT_NE(converter.GetTable(), nullptr);
  EXPECT_EQ(converter.GetTable()->m_Span, 11);
  EXPECT_EQ(converter.GetMaxLORs(), 6);
  // A second call builds the table again.
  ASSERT_EQ(converter.InitConversionTable(), 0);
  // Still 6 and not 12: rebuilding replaces the earlier result instead of adding to it.
  EXPECT_EQ(converter.GetMaxLORs(), 6);
}

// Each converter lives and dies inside the lambda, so the captured lines cover both its
// constructor and its destructor.
TEST_F(ListModeCreationObject, ConstructionAndDestructionLinesByVerboseLevel)
{
  // Level 0: nothing at all.
  EXPECT_EQ(OutLines([] { oListModeCreation quiet("mmr", 1, 1, 0); }), std::vector<std::string>());
  // A negative level prints the construction lines and no summary.
  const std::vector<std::string> negative = OutLines([] { oListModeCreation converter("mmr", 1, 1, -1); });
  ASSERT_FALSE(negative.empty());
  EXPECT_EQ(negative[0], "oListModeCreation::Constructor() -> Construct");
  for (const std::string& line : negative) EXPECT_EQ(line.find("oListModeCreation::Destructor()"), std::string::npos);
}

TEST_F(ListModeCreationObject, SummaryOfAConverterThatReadNothing)
{
  std::vector<std::string> lines;
  {
    // A heap object lets construction and destruction be captured separately; only the lines
    // printed by the delete are kept.
    oListModeCreation* converter = nullptr;
    OutLines([&] { converter = new oListModeCreation("mmr", 1, 1, 1); });
    lines = OutLines([&] { delete converter; });
  }
  // The summary comes first, then the scanner's own destructor line.
  ASSERT_EQ(lines.size(), 15u);
  const std::vector<std::string> head = {"oListModeCreation::Destructor() -> Destroy",
                                         "  --> Word counters",
                                         "      Events: 0",
                                         "      Time markers: 0",
                                         "      Block singles: 0",
                                         "      Gantry: 0",
                                         "      Patient: 0",
                                         "      Control: 0"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), head);
  // No event read and no replicate: the shares are divisions by zero,
  // printed without failing.
  EXPECT_EQ(lines[8].rfind("  --> Kept events: 0 (", 0), 0u);
  // rfind(prefix, 0) == 0 is a "starts with" test. It leaves the text after the bracket open,
  // because the way a 0 / 0 share is printed depends on the platform.
  EXPECT_EQ(lines[9].rfind("      Prompts: 0 (", 0), 0u);
  EXPECT_EQ(lines[10].rfind("      Delays: 0 (", 0), 0u);
  EXPECT_EQ(lines[11], "      Scatters: 0");
  EXPECT_EQ(lines[12], "      Randoms: 0");
  EXPECT_EQ(lines[13].rfind("      Trues / Prompts: ", 0), 0u);
  EXPECT_EQ(lines[14], "oScanner::Destructor() -> Destroy");
}

TEST_F(ListModeCreationObject, CrystalMapComputedForAnEmptyNameReadOtherwise)
{
  oListModeCreation converter("mmr", 1, 1, 0);
  // With an empty name there is no file to open, so success here means the crystal positions were
  // computed, and the scanner must then hold them.
  ASSERT_EQ(converter.InitCrystalMap("", true), 0);
  EXPECT_NE(converter.GetScanner()->mp_CrystalX1, nullptr);

  // The failure is returned as 1, not thrown. Only the last error line is compared, so lines
  // printed earlier by the reading code may change freely.
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter.InitCrystalMap("missing.tcm", false), 1); });
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "***** oListModeCreation::InitCrystalMap() -> An error occured when reading the crystal map !");
}
