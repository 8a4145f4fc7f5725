// Frame lists of the list-mode converter: normalisation, scatter and
// randoms frames, their frame-count rules, path rules, header scans,
// dimension checks, the frame timing and the ECF.
#include "ListModeCreationFixtures.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace lmfixtures;
using testsupport::WriteFile;

namespace
{
// Start of the expected error lines. The tests compare whole lines for equality, so the texts
// appended to it must match the converter's output to the letter, spelling and spacing included.
const std::string kPrefix = "***** oListModeCreation::";

// Writes frames "<a_Name><f>.hdr" with data "<a_Name><f>.s" (values from
// a_Base + 100 f) and their list "<a_Name>.txt"; normalisation frames when
// a_Normalization, scatter (127 planes) or randoms frames otherwise. Frame f
// starts at 10 f s and lasts 10 (f + 1) s.
void WriteFrames(const std::string& a_Name, int a_NbFrames, bool a_Normalization, bool a_Planes, float a_Base = 1.0f)
{
  std::vector<std::string> headers;
  for (int f = 0; f < a_NbFrames; ++f)
  {
    const std::string base = a_Name + std::to_string(f);
    const float start = 10.0f * static_cast<float>(f);
    // Frame 2 starts at 20 s and lasts 30 s, so it runs to 50 s. Consecutive frames overlap, frame
    // 1 being [10;30], and every start and duration differs from frame to frame, which shows a
    // mix-up of frames.
    const float duration = 10.0f * static_cast<float>(f + 1);
    const std::vector<std::string> lines = a_Normalization ? NormalizationLines(base + ".s", start, duration)
                                                           : NamedLines(base + ".s", start, duration);
    // a_Planes picks the data size alone: 4 x 3 x 127 = 1524 values for scatter planes, 4 x 3 x 2
    // = 24 bins otherwise. It has to be true for lists given to InitScatter, which would find a
    // file of 24 values too short.
    WriteFrame(base + ".hdr", lines, base + ".s",
               Ramp(a_Planes ? kNbPlaneBins : kNbBins, a_Base + 100.0f * static_cast<float>(f)));
    headers.push_back(base + ".hdr");
  }
  WriteFrameList(a_Name + ".txt", std::to_string(a_NbFrames), headers);
}
}  // namespace

// The tests name files both by bare name and as m_Dir + "/...", and mean the same files, so the
// scratch directory has to be the working directory while a test runs.
class ListModeFrameInput : public testsupport::ScratchDirTest
{
};

// Loads one frame whose header gives every key a value of its own, then reads each value back
// through the getters. The key lines differ in their blanks around "[2]" and ":=" on purpose, as
// both forms must be understood.
TEST_F(ListModeFrameInput, NormalizationSetsDimensionsTimingDataAndEcf)
{
  WriteFrame("n.hdr",
             {"!INTERFILE :=", "%axial compression := 11", "%maximum ring difference := 50",
              "image relative start time (sec) := 12.5", "image duration (sec) := 300",
              "matrix size [1] := 4", "matrix size[2]:=3", "matrix size [3] := 2", "!name of data file := n.s"},
             "n.s", Ramp(kNbBins, 1.0f));
  WriteFrameList("n.txt", "1", {"n.hdr"});
  auto converter = MakeConverter(1);
  // An ASSERT inside a lambda leaves only the lambda. If the load fails, the checks below still
  // run and fail as well.
  const std::vector<std::string> out = OutLines([&] { ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0); });
  EXPECT_EQ(out, std::vector<std::string>({
                   "oListModeCreation::InitNormalization() -> Initialize normalization sinogram from file 'n.txt'",
                   "  --> ECF: 2.08627 (take radial bin size and LOR-DOI factor into account)"}));
  EXPECT_TRUE(converter->IsNormalizationLoaded());
  EXPECT_EQ(converter->GetSpan(), 11);
  EXPECT_EQ(converter->GetMaxRingDiff(), 50);
  EXPECT_EQ(converter->GetNbElements(), 4);
  EXPECT_EQ(converter->GetNbViews(), 3);
  EXPECT_EQ(converter->GetNbSinograms(), 2);
  // Elements times views, 4 x 3, without the number of sinograms.
  EXPECT_EQ(converter->GetPlaneSize(), 12);
  EXPECT_EQ(converter->GetNbNormalizationFrames(), 1);
  ASSERT_EQ(converter->GetNbTimingFrames(), 1);
  EXPECT_EQ(converter->GetFrameStart(0), 12.5f);
  EXPECT_EQ(converter->GetFrameDuration(0), 300.0f);
  // Bin (element 3, view 2, sinogram 1) is item (1 x 3 + 2) x 4 + 3 = 23.
  EXPECT_EQ(converter->ComputeNormalizationFactor(3, 2, 1), 24.0f);
  // The 24 bins hold 1 to 24, so this and the check above cover the first and the last item of the
  // data. Swapped axes would still pass here but not above.
  EXPECT_EQ(converter->ComputeNormalizationFactor(0, 0, 0), 1.0f);
  // The single-precision bin size 2.0445 widened, times 1.02043.
  EXPECT_EQ(converter->GetECF(), 2.0445001125335693 * 1.02043);
  // A written-out number, so that the value itself is pinned and not only its agreement with the
  // same product formed in the test.
  EXPECT_NEAR(converter->GetECF(), 2.08626924983263, 1e-14);
}

// The order of the multiplications shows only in the last digits, hence the exact comparison. The
// factor is 3 because with a factor of 1 both orders give the same number.
TEST_F(ListModeFrameInput, EcfTakesBinSizeTimesDoiFactorFirst)
{
  WriteNormalizationSet("n");
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNormalization("n.txt", 3.0f), 0);
  // (2.0445001125335693 x 1.02043) x 3; the other order gives ...904.
  EXPECT_EQ(converter->GetECF(), 6.2588077494978895);
}

// Without the two keys the span is 11 and the maximum ring difference 60. Negative values count as
// not given and lead to the same defaults, while 1 and 7 are taken as they stand.
TEST_F(ListModeFrameInput, SpanAndMaximumRingDifferenceDefaults)
{
  struct Case
  {
    std::vector<std::string> m_Extra;
    int m_Span;
    int m_MaxRingDiff;
  };
  const Case cases[] = {
    {{}, 11, 60},
    {{"%axial compression := -1", "%maximum ring difference := -5"}, 11, 60},
    {{"%axial compression := 1", "%maximum ring difference := 7"}, 1, 7},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> lines = {"!INTERFILE :="};
    // The extra keys go ahead of the sizes and the data file name, because the scan of a
    // normalisation header ends once those four are found and would not reach keys placed after
    // them.
    lines.insert(lines.end(), c.m_Extra.begin(), c.m_Extra.end());
    const std::vector<std::string> rest = NormalizationLines("n.s", 0.0f, 10.0f);
    // The first line of the standard header is skipped, as the Interfile line put in above takes
    // its place.
    lines.insert(lines.end(), rest.begin() + 1, rest.end());
    WriteFrame("n.hdr", lines, "n.s", Ramp(kNbBins, 1.0f));
    WriteFrameList("n.txt", "1", {"n.hdr"});
    auto converter = MakeConverter();
    ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
    EXPECT_EQ(converter->GetSpan(), c.m_Span);
    EXPECT_EQ(converter->GetMaxRingDiff(), c.m_MaxRingDiff);
  }
}

// A single normalisation frame serves any number of scatter frames. After InitScatter the scatter
// list alone decides the number of frames and their timing, while the number of normalisation
// frames stays 1.
TEST_F(ListModeFrameInput, OneNormalizationFrameWithThreeScatterFrames)
{
  WriteFrames("n", 1, true, false);
  WriteFrames("s", 3, false, true);
  auto converter = MakeConverter(1);
  ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
  // The second argument names no existing file and the call still succeeds; other tests pass an
  // empty string with the same result.
  const std::vector<std::string> out = OutLines([&] { ASSERT_EQ(converter->InitScatter("s.txt", "ignored"), 0); });
  // The printed intervals are start and end, not start and duration: the third frame is 20 + 30 =
  // 50. The print counts frames from 1, the getters below from 0, so "Frame 3" is index 2.
  EXPECT_EQ(out, std::vector<std::string>({"oListModeCreation::InitScatter() -> Initialize scatter sinograms from file 's.txt'",
                                           "  --> Sinogram dimensions [4;3;2]", "  --> Frame timing",
                                           "      Frame 1 [0;10] seconds", "      Frame 2 [10;30] seconds",
                                           "      Frame 3 [20;50] seconds"}));
  EXPECT_TRUE(converter->IsScatterLoaded());
  EXPECT_EQ(converter->GetNbFrames(), 3);
  EXPECT_EQ(converter->GetNbNormalizationFrames(), 1);
  // The scatter timing replaces the normalisation timing.
  ASSERT_EQ(converter->GetNbTimingFrames(), 3);
  EXPECT_EQ(converter->GetFrameStart(2), 20.0f);
  EXPECT_EQ(converter->GetFrameDuration(2), 30.0f);

  // Randoms need as many frames as the scatter.
  WriteFrames("r", 3, false, false);
  ASSERT_EQ(converter->InitRandom("r.txt"), 0);
  EXPECT_TRUE(converter->IsRandomLoaded());
}

// Each reader checks the count of its list against what is loaded already. Normalisation needs a
// positive count, scatter needs one that fits the normalisation, and randoms need exactly the
// scatter's count.
TEST_F(ListModeFrameInput, FrameCountRulesRefuseBeforeAnyHeaderIsOpened)
{
  WriteFrames("n1", 1, true, false);
  WriteFrames("n2", 2, true, false);
  struct Case
  {
    const char* m_Normalization;  // list loaded first, or "" for none
    const char* m_Reader;         // "n", "s" or "r"
    std::string m_Count;
    std::string m_Error;
  };
  // A count that is no number is taken as 0 and an empty list gives -1, so both end in the same
  // refusal as a plain 0. Three scatter frames fit neither one nor three normalisation frames when
  // two are loaded. Without a scatter the randoms are compared with a count of 1, even after two
  // normalisation frames.
  const Case cases[] = {
    {"", "n", "0", kPrefix + "InitScatter() -> The number of frames for normalization (0) must be strickly positive !"},
    {"", "n", "none", kPrefix + "InitScatter() -> The number of frames for normalization (0) must be strickly positive !"},
    {"", "n", "", kPrefix + "InitScatter() -> The number of frames for normalization (-1) must be strickly positive !"},
    {"n1.txt", "s", "0", kPrefix + "InitScatter() -> The number of frames (0) must be strickly positive !"},
    {"n2.txt", "s", "3",
     kPrefix + "InitScatter() -> The number of frames for normalization (2) must be one or the same as the one for "
               "scatter correction (3) !"},
    {"n2.txt", "r", "2",
     kPrefix + "InitRandom() -> The number of frames for random correction (2) must be the same as the one for "
               "scatter correction (1) !"},
    {"n1.txt", "r", "", kPrefix + "InitRandom() -> The number of frames for random correction (-1) must be the same "
                                  "as the one for scatter correction (1) !"},
  };
  for (const Case& c : cases)
  {
    // The named headers do not exist: the count is refused first.
    WriteFrameList("list.txt", c.m_Count, {"missing0.hdr", "missing1.hdr", "missing2.hdr"});
    // An empty count has to mean a list without a single token. WriteFrameList still puts the
    // header names in the file, so it is overwritten with nothing.
    if (c.m_Count.empty()) WriteFile("list.txt", "");
    auto converter = MakeConverter();
    // Converted to std::string because comparing the two char pointers would compare addresses and
    // not text.
    if (std::string(c.m_Normalization) != "")
    {
      ASSERT_EQ(converter->InitNormalization(c.m_Normalization, 1.0f), 0);
    }
    const std::vector<std::string> errors = ErrLines([&] {
      const std::string reader = c.m_Reader;
      const int result = reader == "n"   ? converter->InitNormalization("list.txt", 1.0f)
                         : reader == "s" ? converter->InitScatter("list.txt", "")
                                         : converter->InitRandom("list.txt");
      EXPECT_EQ(result, 1);
    });
    // Exactly one line is expected. Had a reader gone on to open a header, a second line about the
    // absent file would appear and fail the comparison.
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error})) << c.m_Reader << " " << c.m_Count;
  }
}

// Covers both kinds of token, count and header path, on both sides of the limit and through all
// three readers.
TEST_F(ListModeFrameInput, TokensLongerThanAPathAreRefusedWithALineNamingTheList)
{
  // A token of 4,096 characters is the longest taken: a count of 4,095
  // zeros and a 1, a header path that names nothing. One character more is
  // refused, as the token of a list that is no text is after 4,097
  // characters.
  WriteFrames("n1", 1, true, false);
  const std::size_t kLongestToken = 4096;
  const std::string longest(kLongestToken, 'h');
  const std::string tooLong(kLongestToken + 1, 'h');
  // 4,096 characters with the value 1, which shows that a count at the limit is still read as a
  // number and not cut short.
  const std::string longestCount = std::string(kLongestToken - 1, '0') + "1";
  struct Case
  {
    const char* m_Name;
    const char* m_Reader;  // "n", "s" or "r" (after the normalisation n1.txt)
    std::string m_List;    // written to list.txt
    std::string m_Error;
  };
  // Tail shared by the refusals; each case puts the name of its reader in front, as the line must
  // name the method that was called.
  const std::string refused = "() -> Frame list 'list.txt' holds a token longer than 4096 characters !";
  // "0" + tooLong.substr(1) is again 4,097 characters but begins like a number, so its length and
  // not its text is what gets refused. The binary list has no blank in 5,000 characters and so
  // forms one token. The last case fails for another reason: both its tokens are accepted, and the
  // error repeats the header path whole.
  const Case cases[] = {
    {"count too long", "n", "0" + tooLong.substr(1), kPrefix + "InitNormalization" + refused},
    {"header too long", "n", "1 " + tooLong, kPrefix + "InitNormalization" + refused},
    {"scatter header too long", "s", "1\n" + tooLong + "\n", kPrefix + "InitScatter" + refused},
    {"randoms count too long", "r", tooLong, kPrefix + "InitRandom" + refused},
    {"binary list", "n", std::string(5000, '\1'), kPrefix + "InitNormalization" + refused},
    {"longest header", "n", longestCount + " " + longest,
     kPrefix + "InitNormalization() -> Input normalization sinogram header '" + longest + "' is missing or corrupted !"},
  };
  for (const Case& c : cases)
  {
    // Names the case in a failure, which would be hard to tell from expected lines that hold up to
    // 4,096 equal characters.
    SCOPED_TRACE(c.m_Name);
    WriteFile("list.txt", c.m_List);
    const std::string list = "list.txt";
    auto converter = MakeConverter();
    const std::string reader = c.m_Reader;
    // Scatter and randoms are refused without a normalisation. It is loaded first so that the
    // error under test comes from the list and not from the order of calls.
    if (reader != "n") { ASSERT_EQ(converter->InitNormalization("n1.txt", 1.0f), 0); }
    const std::vector<std::string> errors = ErrLines([&] {
      const int result = reader == "n"   ? converter->InitNormalization(list, 1.0f)
                         : reader == "s" ? converter->InitScatter(list, "")
                                         : converter->InitRandom(list);
      EXPECT_EQ(result, 1);
    });
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error}));
  }
}

TEST_F(ListModeFrameInput, HeaderPathsFollowTheListsPathForAllReaders)
{
  MakeDir("lists");
  MakeDir("lists/sub");
  // Only lists are written here, never headers. A header with one of these names in "abs" would be
  // found beside the list, and the cases that rely on the working directory would no longer test
  // that.
  MakeDir("abs");
  // One way of naming headers. For the list lists/n.txt, the token sub/n.hdr resolves to
  // lists/sub/n.hdr, and C:\e7\run\n.hdr is reduced to n.hdr and resolves to lists/n.hdr. With the
  // list in abs, \\server\share\n.hdr is reduced to n.hdr too, is not found beside the list, and
  // is taken from the working directory.
  struct Case
  {
    std::string m_ListDir;    // where the lists are
    std::string m_Token;      // header directory as the lists name it
    std::string m_HeaderDir;  // where the headers and data are
  };
  // A list in a sub-directory prefixes its directory to every header, and
  // the data files lie beside their headers; an absolute list path with no
  // header of that name beside it takes the headers as written (relative to
  // the working directory). A header written as a Windows path names the
  // file after its last backslash.
  const Case cases[] = {{"lists/", "sub/", "lists/sub/"},
                        {m_Dir + "/abs/", "", ""},
                        {"lists/", "C:\\e7\\run\\", "lists/"},
                        {m_Dir + "/abs/", "\\\\server\\share\\", ""}};
  // Files of earlier cases stay in place, so a new case must not depend on the absence of headers
  // that another one has written.
  for (const Case& c : cases)
  {
    WriteFrame(c.m_HeaderDir + "n.hdr", NormalizationLines("n.s", 0.0f, 10.0f), "n.s", Ramp(kNbBins, 1.0f));
    WriteFrame(c.m_HeaderDir + "s.hdr", NamedLines("s.s", 0.0f, 10.0f), "s.s", Ramp(kNbPlaneBins, 1.0f));
    WriteFrame(c.m_HeaderDir + "r.hdr", NamedLines("r.s", 0.0f, 10.0f), "r.s", Ramp(kNbBins, 5.0f));
    for (const char* name : {"n", "s", "r"})
      WriteFrameList(c.m_ListDir + name + ".txt", "1", {c.m_Token + name + ".hdr"});
    auto converter = MakeConverter();
    EXPECT_EQ(converter->InitNormalization(c.m_ListDir + "n.txt", 1.0f), 0);
    EXPECT_EQ(converter->InitScatter(c.m_ListDir + "s.txt", ""), 0);
    // The randoms reader names its resolved data file on the console, at
    // any verbose level.
    const std::vector<std::string> out =
      OutLines([&] { EXPECT_EQ(converter->InitRandom(c.m_ListDir + "r.txt"), 0); });
    // The data file follows the directory of the resolved header, not that of the list:
    // lists/sub/r.s in the first case, and plain r.s where the headers lie in the working
    // directory.
    EXPECT_EQ(out, std::vector<std::string>({" data_name " + c.m_HeaderDir + "r.s"}));
    EXPECT_TRUE(converter->IsRandomLoaded());
  }
}

// Lists, headers and data side by side in "acq", naming one another
// without directory, as the e7 tools write them. Given by relative or by
// absolute path, the lists read the same frames, though the working
// directory holds headers and data files of the same names and other values.
TEST_F(ListModeFrameInput, ListsGivenByAbsolutePathFindTheirFramesBesideThem)
{
  MakeDir("acq");
  WriteFrame("acq/n.hdr", NormalizationLines("n.s", 0.0f, 10.0f), "n.s", Ramp(kNbBins, 1.0f));
  WriteFrame("acq/s.hdr", NamedLines("s.s", 0.0f, 10.0f), "s.s", Ramp(kNbPlaneBins, 1.0f));
  WriteFrame("acq/r.hdr", NamedLines("r.s", 0.0f, 10.0f), "r.s", Ramp(kNbBins, 5.0f));
  for (const std::string name : {"n", "s", "r"}) WriteFrameList("acq/" + name + ".txt", "1", {name + ".hdr"});
  // Decoys with the same names but values from 1000. Were they read in place of those in acq, the
  // last bin would be 1023 and not 24, and the totals would differ as well.
  WriteFrame("n.hdr", NormalizationLines("n.s", 0.0f, 10.0f), "n.s", Ramp(kNbBins, 1000.0f));
  WriteFrame("s.hdr", NamedLines("s.s", 0.0f, 10.0f), "s.s", Ramp(kNbPlaneBins, 1000.0f));
  WriteFrame("r.hdr", NamedLines("r.s", 0.0f, 10.0f), "r.s", Ramp(kNbBins, 1000.0f));
  std::vector<float> relativeTotals;
  // The relative path has to come first, since its totals become the reference for the absolute
  // one.
  for (const std::string& dir : {std::string("acq/"), m_Dir + "/acq/"})
  {
    auto converter = MakeConverter();
    const std::vector<std::string> errors = ErrLines([&] {
      EXPECT_EQ(converter->InitNormalization(dir + "n.txt", 1.0f), 0);
      EXPECT_EQ(converter->InitScatter(dir + "s.txt", ""), 0);
      // The two captures nest because they take different streams: the inner one collects the data
      // file line from the console output, the outer one sees only errors.
      EXPECT_EQ(OutLines([&] { EXPECT_EQ(converter->InitRandom(dir + "r.txt"), 0); }),
                std::vector<std::string>({" data_name " + dir + "r.s"}));
    });
    EXPECT_EQ(errors, std::vector<std::string>()) << dir;
    EXPECT_TRUE(converter->IsNormalizationLoaded()) << dir;
    EXPECT_TRUE(converter->IsScatterLoaded()) << dir;
    EXPECT_TRUE(converter->IsRandomLoaded()) << dir;
    // Bin (element 3, view 2, sinogram 1) is item 23 of the ramp from 1.
    EXPECT_EQ(converter->ComputeNormalizationFactor(3, 2, 1), 24.0f) << dir;
    const std::vector<float> totals = {converter->ComputeTotalScatter(), converter->ComputeTotalRandom()};
    // The first pass compares the totals with themselves. The comparison has its effect in the
    // second pass, where they must be equal without tolerance.
    if (relativeTotals.empty()) relativeTotals = totals;
    EXPECT_EQ(totals, relativeTotals) << dir;
  }
}

// The position of a key in the header decides whether its value is taken. Keys after the end of
// the scan leave their defaults in force, here a duration of 0 and a span of 11.
TEST_F(ListModeFrameInput, HeaderScansStopWhereTheyAreComplete)
{
  // Scatter: the name line ends the scan, a duration after it is not read.
  WriteFrame("s.hdr", {"image relative start time (sec) := 5", "!name of data file := s.s", "image duration (sec) := 20"},
             "s.s", Ramp(kNbPlaneBins, 1.0f));
  WriteFrameList("s.txt", "1", {"s.hdr"});
  // Normalisation: the fourth counted key ends the scan.
  WriteFrame("n.hdr",
             {"matrix size [1] := 4", "matrix size [2] := 3", "!name of data file := n.s", "matrix size [3] := 2",
              "image duration (sec) := 40", "%axial compression := 1"},
             "n.s", Ramp(kNbBins, 1.0f));
  WriteFrameList("n.txt", "1", {"n.hdr"});
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
  // The three sizes and the data file name are the counted keys, and "matrix size [3]" is the last
  // of them to appear. The duration of 40 and the axial compression of 1 come after it and have no
  // effect.
  EXPECT_EQ(converter->GetFrameDuration(0), 0.0f);
  EXPECT_EQ(converter->GetSpan(), 11);
  ASSERT_EQ(converter->InitScatter("s.txt", ""), 0);
  // The scatter timing has replaced that of the normalisation: the start of 5 stands before the
  // name line, the duration of 20 after it.
  EXPECT_EQ(converter->GetFrameStart(0), 5.0f);
  EXPECT_EQ(converter->GetFrameDuration(0), 0.0f);
}

// A time key whose text names another unit than the second (the e7 tools'
// "msec" and "hh:mm:ss" lines) gives no frame timing, before or after the
// seconds lines.
TEST_F(ListModeFrameInput, TimeKeysInOtherUnitsGiveNoFrameTiming)
{
  const std::vector<std::string> otherUnits = {"%image duration from timing tags (msec) := 40000",
                                               "%image relative start time (hh:mm:ss) := 00:00:30"};
  std::vector<std::string> scatter = {"image relative start time (sec) := 5", "image duration (sec) := 20"};
  // Placed after the seconds lines but before the name line. Behind the name line the scan would
  // be over and the test would show nothing.
  scatter.insert(scatter.end(), otherUnits.begin(), otherUnits.end());
  scatter.push_back("!name of data file := s.s");
  WriteFrame("s.hdr", scatter, "s.s", Ramp(kNbPlaneBins, 1.0f));
  WriteFrameList("s.txt", "1", {"s.hdr"});
  std::vector<std::string> normalization = NormalizationLines("n.s", 7.0f, 30.0f);
  // Inserted within the header and not appended, since the scan may have ended by the last line.
  normalization.insert(normalization.begin() + 4, otherUnits.begin(), otherUnits.end());
  WriteFrame("n.hdr", normalization, "n.s", Ramp(kNbBins, 1.0f));
  WriteFrameList("n.txt", "1", {"n.hdr"});
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
  EXPECT_EQ(converter->GetFrameStart(0), 7.0f);
  EXPECT_EQ(converter->GetFrameDuration(0), 30.0f);
  ASSERT_EQ(converter->InitScatter("s.txt", ""), 0);
  EXPECT_EQ(converter->GetFrameStart(0), 5.0f);
  // Had the "msec" line been taken, this would be 40000; the "hh:mm:ss" line would likewise have
  // changed the start of 5.
  EXPECT_EQ(converter->GetFrameDuration(0), 20.0f);
}

// Each case sets up one header, one data file and one list, and expects a single error line and a
// reader that is still not loaded.
TEST_F(ListModeFrameInput, RefusedHeadersAndDataFiles)
{
  WriteFrames("n1", 1, true, false);
  struct Case
  {
    const char* m_Reader;
    std::vector<std::string> m_Lines;  // header h.hdr, empty: not written
    int m_NbValues;                    // values of h.s, -1: not written, -2: a directory of that name
    std::string m_Count;
    std::string m_Error;
  };
  const std::string norm = kPrefix + "InitNormalization() -> ";
  // A matrix size of 0 counts as not given and is reported as incomplete header data. Short files
  // are reported in values, not bytes: 24 - 4 = 20 read. In the cases with a count of 2 the first
  // frame is complete, so that the reader gets as far as the absent second header.
  const Case cases[] = {
    {"n", {}, -1, "1", norm + "Input normalization sinogram header 'h.hdr' is missing or corrupted !"},
    {"n", NormalizationLines("h.s", 0, 1, 4, 3, 0), kNbBins, "1", norm + "Failed to get all data in header file 'h.hdr' !"},
    {"n", NormalizationLines("h.s", 0, 1), -1, "1", norm + "Input normalization sinogram 'h.s' is missing or corrupted !"},
    {"n", NormalizationLines("h.s", 0, 1), kNbBins - 1, "1", norm + "Failed to read all data (24) in file 'h.s' (23 read) !"},
    {"n", NormalizationLines("h.s", 0, 1), -2, "1", norm + "Input normalization sinogram 'h.s' is not a regular file !"},
    // A list with fewer headers than its count fails at the first one
    // missing, with a line that says so.
    {"n", NormalizationLines("h.s", 0, 1), kNbBins, "2",
     norm + "Frame list 'h.txt' holds fewer headers (1) than its frame count (2) !"},
    {"s", NamedLines("h.s", 0, 1), kNbPlaneBins, "2",
     kPrefix + "InitScatter() -> Frame list 'h.txt' holds fewer headers (1) than its frame count (2) !"},
    {"s", {"!name of data := h.s"}, -1, "1", kPrefix + "InitScatter() -> Failed to get all data in header file 'h.hdr' !"},
    {"s", NamedLines("h.s", 0, 1), kNbPlaneBins - 1, "1",
     kPrefix + "InitScatter() -> Failed to read all data (1524) in file 'h.s' (1523 read) !"},
    {"s", NamedLines("h.s", 0, 1), -1, "1", kPrefix + "InitScatter() -> Input scatter sinogram 'h.s' is missing or corrupted !"},
    {"s", {}, -1, "1", kPrefix + "InitScatter() -> Input scatter sinogram header 'h.hdr' is missing or corrupted !"},
    {"r", {"file_name := h.s"}, -1, "1", kPrefix + "InitRandom() -> Failed to get all data in header file 'h.hdr' !"},
    {"r", NamedLines("h.s", 0, 1), kNbBins - 4, "1", kPrefix + "InitRandom() -> Failed to read all data (24) in file 'h.s' (20 read) !"},
    {"r", {}, -1, "1", kPrefix + "InitRandom() -> Input random sinogram header 'h.hdr' is missing or corrupted !"},
  };
  for (const Case& c : cases)
  {
    std::remove("h.hdr");
    // Takes away what the previous case left, so that -1 really means no file. On POSIX systems
    // remove also deletes the empty directory made for -2. The result is not looked at, as there
    // may be nothing to delete.
    std::remove("h.s");
    if (!c.m_Lines.empty()) WriteLines("h.hdr", c.m_Lines);
    if (c.m_NbValues >= 0) WriteFloats("h.s", Ramp(c.m_NbValues, 1.0f));
    if (c.m_NbValues == -2) std::filesystem::create_directory("h.s");
    // The list names one header whatever the count says, which is how a count of 2 gives a list
    // that is too short.
    WriteFrameList("h.txt", c.m_Count, {"h.hdr"});
    auto converter = MakeConverter();
    const std::string reader = c.m_Reader;
    if (reader != "n")
    {
      ASSERT_EQ(converter->InitNormalization("n1.txt", 1.0f), 0);
    }
    std::vector<std::string> errors;
    // Keeps the data file line of the randoms reader off the test's console; the lines returned
    // are not needed.
    OutLines([&] {
      errors = ErrLines([&] {
        const int result = reader == "n"   ? converter->InitNormalization("h.txt", 1.0f)
                           : reader == "s" ? converter->InitScatter("h.txt", "")
                                           : converter->InitRandom("h.txt");
        EXPECT_EQ(result, 1);
      });
    });
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error}));
    EXPECT_FALSE(reader == "n" ? converter->IsNormalizationLoaded()
                               : reader == "s" ? converter->IsScatterLoaded() : converter->IsRandomLoaded());
  }
  const std::vector<std::string> missing = ErrLines([] {
    oListModeCreation converter("mmr", 1, 1, 0);
    // The conversion table comes first even here, because without it InitNormalization is refused
    // before it gets to the list.
    converter.InitConversionTable();
    EXPECT_EQ(converter.InitNormalization("nowhere.txt", 1.0f), 1);
  });
  EXPECT_EQ(missing, std::vector<std::string>({kPrefix + "InitNormalization() -> Input file 'nowhere.txt' is missing or corrupted !"}));
}

// A frame header that states another layout than the float32 data read
// (the normalisation's dimensions [4;3;2], the scatter's [4;3;127] planes)
// is the header of another input: refused with a line naming both, on
// whichever line it stands, also past the lines whose keys are taken, and
// so is one whose data do not begin at byte 0. Headers that agree or state
// nothing are read.
TEST_F(ListModeFrameInput, HeadersStatingAnotherLayoutAreRefused)
{
  WriteFrames("n1", 1, true, false);
  // One data file for all three readers. It holds the 1524 values of a scatter frame, and the
  // 24-bin readers accept a file that is longer than they need, so the header alone decides each
  // case.
  WriteFloats("h.s", Ramp(kNbPlaneBins, 1.0f));
  const std::string format = "Number format 'signed integer' in header file 'h.hdr' is an integer format, where "
                             "float32 values are read !";
  const std::string bytes =
    "Number of bytes per pixel 2 in header file 'h.hdr' differs from the 4 bytes of the float32 values read !";
  // Takes the header by value, so the base headers stay as they are for the next case. The extra
  // lines go to the end, behind the name line where the scan for values stops, and must be checked
  // all the same.
  auto with = [](std::vector<std::string> a_Lines, const std::vector<std::string>& a_Extra) {
    a_Lines.insert(a_Lines.end(), a_Extra.begin(), a_Extra.end());
    return a_Lines;
  };
  const std::vector<std::string> norm = NormalizationLines("h.s", 0, 1);
  const std::vector<std::string> named = NamedLines("h.s", 0, 1);
  struct Case
  {
    const char* m_Reader;
    std::vector<std::string> m_Lines;
    std::string m_Error;  // after the class part; empty: accepted
  };
  // A size stated twice counts with its last value, so 16 views replace the 3 given earlier. Sizes
  // that the header does not state are shown as "-" and are not compared. Numbers are compared by
  // value: 2.0 is 2 and 8.37e2 is 837. A fourth axis of 1 leaves 4 x 3 x 2 x 1 = 24 values, the
  // same data.
  const Case cases[] = {
    {"n", with(norm, {"matrix size [2] := 16"}),
     "InitNormalization() -> Matrix size [4;16;2] in header file 'h.hdr' differs from the sinogram dimensions [4;3;2] !"},
    {"n", with(norm, {"number format := signed integer"}), "InitNormalization() -> " + format},
    {"n", with(norm, {"!number of bytes per pixel := 2"}), "InitNormalization() -> " + bytes},
    {"n", with(norm, {"number format := float", "!number of bytes per pixel := 4"}), ""},
    // The span-1 prompts header of the demo acquisition as a scatter frame.
    {"s",
     {"!INTERFILE:=", "!name of data file:=h.s", "number format:=signed integer", "!number of bytes per pixel:=2",
      "matrix size[1]:=4", "matrix size[2]:=3", "matrix size[3]:=4084"},
     "InitScatter() -> Matrix size [4;3;4084] in header file 'h.hdr' differs from the scatter plane dimensions "
     "[4;3;127] !"},
    {"s", with(named, {"matrix size [3] := 837"}),
     "InitScatter() -> Matrix size [-;-;837] in header file 'h.hdr' differs from the scatter plane dimensions "
     "[4;3;127] !"},
    {"s", with(named, {"number format := signed integer"}), "InitScatter() -> " + format},
    {"s", with(named, {"number of bytes per pixel := 2"}), "InitScatter() -> " + bytes},
    {"s", with(named, {"matrix size [1] := 4", "matrix size [2] := 3", "matrix size [3] := 127", "number format := float"}),
     ""},
    {"r", with(named, {"matrix size [3] := 127"}),
     "InitRandom() -> Matrix size [-;-;127] in header file 'h.hdr' differs from the sinogram dimensions [4;3;2] !"},
    {"r", with(named, {"number format := unsigned integer"}),
     "InitRandom() -> Number format 'unsigned integer' in header file 'h.hdr' is an integer format, where float32 "
     "values are read !"},
    {"r", with(named, {"number of bytes per pixel := 2"}), "InitRandom() -> " + bytes},
    // Numbers in other forms, formats of other values.
    {"r", with(named, {"number of bytes per pixel := 2.0"}), "InitRandom() -> " + bytes},
    {"s", with(named, {"matrix size [3] := 8.37e2"}),
     "InitScatter() -> Matrix size [-;-;837] in header file 'h.hdr' differs from the scatter plane dimensions "
     "[4;3;127] !"},
    {"s", with(named, {"number format := long float"}),
     "InitScatter() -> Number format 'long float' in header file 'h.hdr' is neither 'float' nor 'short float', the "
     "formats of the float32 values read !"},
    {"r", with(named, {"matrix size [1] := 4", "matrix size [2] := 3", "matrix size [3] := 2"}), ""},
    // A fourth axis of size 1 is the same data, a larger one is not.
    {"n", with(norm, {"matrix size [4] := 1"}), ""},
    {"s", with(named, {"matrix size [4] := 3"}),
     "InitScatter() -> Matrix size line 'matrix size [4] := 3' in header file 'h.hdr' states axis [4] of size 3, "
     "beyond the axes [1], [2] and [3] of the data read !"},
    // The data are read from byte 0.
    {"n", with(norm, {"data offset in bytes[1] := 512"}),
     "InitNormalization() -> First data offset (512 bytes) in header file 'h.hdr' is not 0: the float32 values are "
     "read from byte 0 !"},
    {"r", with(named, {"data offset in bytes [1] := 16"}),
     "InitRandom() -> First data offset (16 bytes) in header file 'h.hdr' is not 0: the float32 values are read "
     "from byte 0 !"},
    {"s", with(named, {"data offset in bytes[1] := 0"}), ""},
  };
  for (const Case& c : cases)
  {
    WriteLines("h.hdr", c.m_Lines);
    WriteFrameList("h.txt", "1", {"h.hdr"});
    auto converter = MakeConverter();
    const std::string reader = c.m_Reader;
    if (reader != "n")
    {
      ASSERT_EQ(converter->InitNormalization("n1.txt", 1.0f), 0);
    }
    // Neither of the two values expected below, so a call that did not take place cannot pass for
    // a result.
    int result = -1;
    std::vector<std::string> errors;
    OutLines([&] {
      errors = ErrLines([&] {
        result = reader == "n"   ? converter->InitNormalization("h.txt", 1.0f)
                 : reader == "s" ? converter->InitScatter("h.txt", "")
                                 : converter->InitRandom("h.txt");
      });
    });
    const bool loaded = reader == "n"   ? converter->IsNormalizationLoaded()
                        : reader == "s" ? converter->IsScatterLoaded()
                                        : converter->IsRandomLoaded();
    // The last header line is the one that sets most cases apart, so it serves as the case's name
    // in a failure.
    EXPECT_EQ(result, c.m_Error.empty() ? 0 : 1) << c.m_Lines.back();
    EXPECT_EQ(loaded, c.m_Error.empty()) << c.m_Lines.back();
    // An accepted header must leave no error line at all, not merely return 0.
    EXPECT_EQ(errors, c.m_Error.empty() ? std::vector<std::string>() : std::vector<std::string>({kPrefix + c.m_Error}))
      << c.m_Lines.back();
  }
}

// The sizes must lie within the format's limits, and each later frame must have the sizes of the
// first one.
TEST_F(ListModeFrameInput, NormalizationDimensionsOutsideTheFormatOrUnlikeTheFirstFrame)
{
  const std::string norm = kPrefix + "InitNormalization() -> ";
  struct Case
  {
    std::vector<std::vector<std::string>> m_Headers;  // one per frame
    std::string m_Error;
  };
  const std::vector<std::string> good = NormalizationLines("h.s", 0, 1);
  // The last three arguments are radial elements, views and sinograms, and each upper limit is
  // exceeded by one. A size of -4 is reported as out of range, unlike a size of 0, which counts as
  // not given. In the last case the first frame is good and the second differs only in having one
  // sinogram.
  const Case cases[] = {
    {{NormalizationLines("h.s", 0, 1, 345, 3, 2)},
     norm + "Number of radial elements (345) in header file 'h0.hdr' is out of the supported range (1 to 344) !"},
    {{NormalizationLines("h.s", 0, 1, 4, 253, 2)},
     norm + "Number of views (253) in header file 'h0.hdr' is out of the supported range (1 to 252) !"},
    {{NormalizationLines("h.s", 0, 1, 4, 3, 838)},
     norm + "Number of sinograms (838) in header file 'h0.hdr' is out of the supported range (1 to 837) !"},
    {{NormalizationLines("h.s", 0, 1, -4, 3, 2)},
     norm + "Number of radial elements (-4) in header file 'h0.hdr' is out of the supported range (1 to 344) !"},
    // Repeated name lines give no size: the header lacks its sizes.
    {{{"name of data file := h.s", "name of data file := h.s", "name of data file := h.s", "name of data file := h.s"}},
     norm + "Failed to get all data in header file 'h0.hdr' !"},
    {{good, NormalizationLines("h.s", 0, 1, 4, 3, 1)},
     norm + "Sinogram dimensions [4;3;1] in header file 'h1.hdr' differ from those of the first frame [4;3;2] !"},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> headers;
    for (size_t f = 0; f < c.m_Headers.size(); ++f)
    {
      const std::string name = "h" + std::to_string(f) + ".hdr";
      WriteLines(name, c.m_Headers[f]);
      headers.push_back(name);
    }
    // All headers name this one file of 24 values, enough for the good frame, so no error can come
    // from the data.
    WriteFloats("h.s", Ramp(kNbBins, 1.0f));
    WriteFrameList("h.txt", std::to_string(headers.size()), headers);
    auto converter = MakeConverter();
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(converter->InitNormalization("h.txt", 1.0f), 1); });
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error}));
    // The dimensions remain unset after a refusal, even in the last case, where the first frame
    // had valid ones.
    EXPECT_EQ(converter->GetNbElements(), -1);
  }
}

// The order is conversion table, normalisation, scatter, randoms. Each block leaves out or repeats
// a step, and expects both the refusal and the line that names the step concerned.
TEST_F(ListModeFrameInput, ReadersRefuseAnInvalidCallOrder)
{
  WriteFrames("n", 1, true, false);
  WriteFrames("s", 1, false, true);
  WriteFrames("r", 1, false, false);
  WriteFloats("acf.s", Ramp(kNbBins, 1.0f));
  const std::string order = "The normalization must be initialized before the ";
  {
    // Without a normalisation the dimensions are unknown.
    auto converter = MakeConverter();
    converter->SetAttenuationMode(1);
    const std::vector<std::string> errors = ErrLines([&] {
      EXPECT_EQ(converter->InitScatter("s.txt", ""), 1);
      EXPECT_EQ(converter->InitRandom("r.txt"), 1);
      EXPECT_EQ(converter->InitAttenuation("acf.s", false), 1);
    });
    EXPECT_EQ(errors, std::vector<std::string>({kPrefix + "InitScatter() -> " + order + "scatter !",
                                                kPrefix + "InitRandom() -> " + order + "randoms !",
                                                kPrefix + "InitAttenuation() -> " + order + "attenuation sinogram !"}));
    EXPECT_FALSE(converter->IsScatterLoaded());
    EXPECT_FALSE(converter->IsRandomLoaded());
    EXPECT_FALSE(converter->IsAttenuationLoaded());
  }
  {
    // Without the conversion table the format's limits are unknown.
    oListModeCreation converter("mmr", 1, 1, 0);
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter.InitNormalization("n.txt", 1.0f), 1); }),
              std::vector<std::string>({kPrefix + "InitNormalization() -> The conversion table must be initialized "
                                                  "before the normalization !"}));
  }
  {
    // What is sized or counted by an input cannot change under it.
    auto converter = MakeConverter();
    // All three inputs are loaded in the valid order first, so the refusals below come from what
    // is loaded and not from the files, which were just read without error.
    ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0);
    ASSERT_EQ(converter->InitScatter("s.txt", ""), 0);
    OutLines([&] { ASSERT_EQ(converter->InitRandom("r.txt"), 0); });
    const std::vector<std::string> errors = ErrLines([&] {
      EXPECT_EQ(converter->InitScatter("s.txt", ""), 1);
      EXPECT_EQ(converter->InitNormalization("n.txt", 1.0f), 1);
    });
    EXPECT_EQ(errors, std::vector<std::string>(
                        {kPrefix + "InitScatter() -> The scatter must be initialized before the randoms !",
                         kPrefix + "InitNormalization() -> The normalization must be initialized before scatter, "
                                   "randoms and attenuation sinograms !"}));
  }
}

// A reload that fails part of the way must leave the previous input complete, so nothing read from
// the new list may show before the whole list has been read.
TEST_F(ListModeFrameInput, FailedReloadKeepsWhatWasLoaded)
{
  WriteFrames("n", 1, true, false, 1.0f);
  WriteFrames("s", 2, false, true, 1.0f);
  // Second lists: three normalisation frames whose last data file is short,
  // and scatter frames whose second header is missing.
  WriteFrames("m", 3, true, false, 50.0f);
  // Overwrites the data of the last frame with 23 values and so has to follow WriteFrames. Frames
  // 0 and 1 are good, and the failure comes only after they have been read.
  WriteFloats("m2.s", Ramp(kNbBins - 1, 1.0f));
  WriteFrameList("t.txt", "2", {"s0.hdr", "gone.hdr"});
  auto converter = MakeConverter();
  // Loaded with a factor of 2 and reloaded with 1, so that an ECF set by the failed call would
  // show.
  ASSERT_EQ(converter->InitNormalization("n.txt", 2.0f), 0);
  const double ecf = converter->GetECF();
  ErrLines([&] { EXPECT_EQ(converter->InitNormalization("m.txt", 1.0f), 1); });
  EXPECT_TRUE(converter->IsNormalizationLoaded());
  EXPECT_EQ(converter->GetNbNormalizationFrames(), 1);
  EXPECT_EQ(converter->GetECF(), ecf);
  EXPECT_EQ(converter->GetNbTimingFrames(), 1);
  // The value of the first list. Frame 0 of the refused list starts at 50 and would give 50 + 23 =
  // 73 here.
  EXPECT_EQ(converter->ComputeNormalizationFactor(3, 2, 1), 24.0f);

  ASSERT_EQ(converter->InitScatter("s.txt", ""), 0);
  ErrLines([&] { EXPECT_EQ(converter->InitScatter("t.txt", ""), 1); });
  EXPECT_TRUE(converter->IsScatterLoaded());
  EXPECT_EQ(converter->GetNbFrames(), 2);
  ASSERT_EQ(converter->GetNbTimingFrames(), 2);
  // The duration of s1, 10 x (1 + 1) s. The refused list also counts two frames and shares s0.hdr,
  // so it is the second frame that shows whether the old timing was kept.
  EXPECT_EQ(converter->GetFrameDuration(1), 20.0f);
}
