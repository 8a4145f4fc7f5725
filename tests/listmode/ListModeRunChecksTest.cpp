// What the list-mode run refuses before it creates any file: a frame timing
// it cannot use, and a calibration factor that a header cannot state in
// single precision.
#include "ListModeStreamFixtures.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using lmfixtures::ErrLines;
using lmfixtures::NormalizationLines;
using lmfixtures::NamedLines;
using lmfixtures::WriteFrame;
using lmfixtures::WriteFrameList;
using namespace lmstream;
using testsupport::ReadFile;
using testsupport::SplitLines;

namespace
{
const std::vector<uint32_t> kWords = {Time(0), Prompt(kBinA.m_Address), Time(1), Prompt(kBinB.m_Address)};
const std::string kPrefix = "***** oListModeCreation::ProcessListMode() -> ";
// Where the readers take a frame's timing lines from, as the refusal of a
// frame without its duration says.
const std::string kWhereTimingCounts =
  " on the lines where timing counts (in a scatter header, up to its \"name of data file\" line; in a normalisation "
  "header, up to the line that completes its data name and matrix sizes)";

// Nothing at all in the directory "out".
bool OutputIsEmpty() { return std::filesystem::is_empty("out"); }

// The normalisation frame, its header without timing lines ("norm.txt"),
// and a randoms frame of a_Start and a_Duration ("rand.txt").
void WriteUntimedNormalizationAndRandoms(const std::string& a_Start, const std::string& a_Duration)
{
  WriteFrame("norm.hdr", lmfixtures::UntimedNormalizationLines("norm.s", kNbElements, kNbViews, kNbSinograms), "norm.s",
             Values(kNbSinograms, NormValue));
  WriteFrameList("norm.txt", "1", {"norm.hdr"});
  WriteFrame("rand.hdr",
             {"!INTERFILE :=", "image relative start time (sec) := " + a_Start,
              "image duration (sec) := " + a_Duration, "!name of data file := rand.s"},
             "rand.s", Values(kNbSinograms, RandomValue));
  WriteFrameList("rand.txt", "1", {"rand.hdr"});
}
}  // namespace

class ListModeRunChecks : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeRunChecks, FrameTimingThatCannotBeUsedIsRefusedBeforeAnyFileIsCreated)
{
  // One normalisation frame with its timing read from the vendor header
  // (its own start and duration are 0), with randoms; or two scatter frames
  // of 50 s whose second frame's duration is given.
  struct Case
  {
    const char* m_Name;
    std::string m_Injection;       // vendor header values
    std::string m_Duration;
    std::string m_SecondDuration;  // second scatter frame ("none": no line); empty: randoms, one frame
    std::string m_Error;
  };
  const Case cases[] = {
    {"start not a number", "nan", "300", "", kPrefix + "The start of frame 1 (nan s) is not a finite number !"},
    {"start infinite", "-inf", "300", "", kPrefix + "The start of frame 1 (-inf s) is not a finite number !"},
    {"duration not a number", "0", "nan", "",
     kPrefix + "The duration of frame 1 (nan s) must be a finite number from 0 to 4294967040 s !"},
    {"duration negative", "0", "-1", "",
     kPrefix + "The duration of frame 1 (-1 s) must be a finite number from 0 to 4294967040 s !"},
    // The bound, 4294967040 s, is the last float below 2^32, and the
    // duration is compared with it as read: single precision would store
    // 4294967041 to 4294967167 s as the bound itself, and from 4294967168 s
    // on (half-way to 2^32) 2^32. The line gives the value as read.
    {"duration 1 s above the bound", "0", "4294967041", "",
     kPrefix + "The duration of frame 1 (4294967041 s) must be a finite number from 0 to 4294967040 s !"},
    {"duration stored as the bound", "0", "4294967100", "",
     kPrefix + "The duration of frame 1 (4294967100 s) must be a finite number from 0 to 4294967040 s !"},
    {"largest duration stored as the bound", "0", "4294967167", "",
     kPrefix + "The duration of frame 1 (4294967167 s) must be a finite number from 0 to 4294967040 s !"},
    {"duration 2^32 - 1", "0", "4294967295", "",
     kPrefix + "The duration of frame 1 (4294967295 s) must be a finite number from 0 to 4294967040 s !"},
    {"duration half-way to 2^32", "0", "4294967168", "",
     kPrefix + "The duration of frame 1 (4294967168 s) must be a finite number from 0 to 4294967040 s !"},
    {"duration 1e10", "0", "1e10", "",
     kPrefix + "The duration of frame 1 (1e+10 s) must be a finite number from 0 to 4294967040 s !"},
    {"duration 0 with randoms", "0", "0", "",
     kPrefix + "The duration of frame 1 is 0 s: the scatter and random rates of its events cannot be divided by it !"},
    {"second scatter frame without duration", "0", "0", "none",
     kPrefix + "The duration of frame 2 is 0 s: the scatter and random rates of its events cannot be divided by it; its "
               "header gives no duration" + kWhereTimingCounts + " !"},
    {"second scatter frame infinite", "0", "0", "inf",
     kPrefix + "The duration of frame 2 (inf s) must be a finite number from 0 to 4294967040 s !"},
    {"second scatter frame stored as the bound", "0", "0", "4294967100",
     kPrefix + "The duration of frame 2 (4294967100 s) must be a finite number from 0 to 4294967040 s !"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    std::unique_ptr<oListModeCreation> converter;
    if (c.m_SecondDuration.empty())
    {
      WriteUntimedNormalizationAndRandoms("0", "0");
      converter = MakeLoadedConverter("nr", 1, 0, false);
    }
    else
    {
      WriteTwoScatterFrames(0.0f, 50.0f, 1.0f, 50.0f, 50.0f, 1.0f);
      std::vector<std::string> lines = NamedLines("scat1.s", 50.0f, 0.0f);
      if (c.m_SecondDuration == "none") lines.erase(lines.begin() + 2);
      else lines[2] = "image duration (sec) := " + c.m_SecondDuration;
      WriteFrame("scat1.hdr", lines, "scat1.s", std::vector<float>(kNbPlaneBins, 1.0f));
      converter = MakeLoadedConverter("ns", 1, 0, false);
    }
    WriteAcquisition(kWords, "C-11", c.m_Injection, c.m_Duration);
    RunOptions options;
    options.m_VendorCopy = true;
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*converter, options), 1); });
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error}));
    EXPECT_TRUE(OutputIsEmpty());
    // The refused vendor values are not taken, the isotope as little as
    // the timing.
    EXPECT_EQ(converter->GetFrameStart(0), 0.0f);
    EXPECT_EQ(converter->GetFrameDuration(0), c.m_SecondDuration.empty() ? 0.0f : 50.0f);
    EXPECT_EQ(converter->GetIsotope(), "INF");
  }
}

TEST_F(ListModeRunChecks, NegativeStartsAndDurationsOf0ThatNoRateIsDividedByAreTaken)
{
  struct Case
  {
    const char* m_Name;
    std::string m_Kinds;  // "nr": randoms; "n": normalisation only
    std::string m_Injection;
    std::string m_Duration;
    bool m_Convert;
    std::vector<std::string> m_Timing;  // the two timing lines of the header written
  };
  const Case cases[] = {
    {"negative start", "nr", "-30", "300", true, {"Start time (s): -30", "Duration (s): 300"}},
    {"largest duration below 2^32", "nr", "0", "4294967040", true,
     {"Start time (s): 0", "Duration (s): 4.29497e+09"}},
    {"duration 0 without rates", "n", "0", "0", true, {"Start time (s): 0", "Duration (s): 0"}},
    {"duration 0, raw copy only", "nr", "0", "0", false,
     {"image duration (sec) := 0", "relative time of tracer injection (sec) := 0"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    WriteUntimedNormalizationAndRandoms("0", "0");
    auto converter = MakeLoadedConverter(c.m_Kinds, 1, 0, false);
    WriteAcquisition(kWords, "F-18", c.m_Injection, c.m_Duration);
    RunOptions options;
    options.m_VeldarFormat = true;
    options.m_VendorCopy = !c.m_Convert;
    options.m_ConvertEvents = c.m_Convert;
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*converter, options), 0); });
    EXPECT_EQ(errors, std::vector<std::string>());
    const std::vector<std::string> lines =
      SplitLines(ReadFile(c.m_Convert ? "out/out.vdh" : "out/out_siemens.l.hdr"));
    // The Veldar header's 18 lines, the vendor header's 4.
    ASSERT_EQ(lines.size(), c.m_Convert ? 18u : 4u);
    const std::vector<std::string> timing =
      c.m_Convert ? std::vector<std::string>(lines.begin() + 4, lines.begin() + 6)
                  : std::vector<std::string>(lines.begin() + 2, lines.begin() + 4);
    EXPECT_EQ(timing, c.m_Timing);
  }
}

TEST_F(ListModeRunChecks, CalibrationFactorOutsideSinglePrecisionIsRefused)
{
  // ECF = 2.0445001125335693 x 1.02043 x calibration = 2.0862692 for 1; the
  // Veldar header states it divided by the dose fraction. The largest
  // single-precision number is 3.4028235e+38: a calibration of 3.4e+38 gives
  // 7.09332e+38, one of 1.6e+38 gives 3.33803e+38; a dose fraction below
  // 2.0862692 / 3.4028235e+38 = 6.131e-39 gives more than it, in every
  // format (2e-308: 1.04313e+308; 6e-39: 3.47712e+38).
  struct Case
  {
    float m_Calibration;
    double m_DoseFraction;
    bool m_VeldarFormat;
    std::string m_Error;  // empty: taken, with this calibration line
    std::string m_CalibrationLine;
  };
  const std::string tooSmall = kPrefix + "The dose fraction (";
  const std::string ecfLine = kPrefix + "The calibration factor of the headers (7.09332e+38) must be a finite number "
                                        "above 0 in single precision !";
  const Case cases[] = {
    {1.0f, 5e-324, true, tooSmall + "4.94066e-324) is too small: the calibration factor (2.08627) divided by it (inf) "
                                    "is not a finite number in single precision !", ""},
    {1.0f, 2e-308, true, tooSmall + "2e-308) is too small: the calibration factor (2.08627) divided by it "
                                    "(1.04313e+308) is not a finite number in single precision !", ""},
    {1.0f, 6e-39, true, tooSmall + "6e-39) is too small: the calibration factor (2.08627) divided by it "
                                   "(3.47712e+38) is not a finite number in single precision !", ""},
    {1.0f, 6e-39, false, tooSmall + "6e-39) is too small: the calibration factor (2.08627) divided by it "
                                    "(3.47712e+38) is not a finite number in single precision !", ""},
    {1.0f, 1e-38, true, "", "Calibration factor: 2.08627e+38"},
    {3.4e38f, 1.0, true, ecfLine, ""},
    {3.4e38f, 1.0, false, ecfLine, ""},
    {1.6e38f, 1.0, true, "", "Calibration factor: 3.33803e+38"},
  };
  WriteCorrections("n");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(Misc_Str(c.m_Calibration, " / ", c.m_DoseFraction, c.m_VeldarFormat ? " Veldar" : " generic"));
    std::filesystem::remove_all("out");
    auto converter = lmfixtures::MakeConverter();
    ASSERT_EQ(converter->InitNormalization("norm.txt", c.m_Calibration), 0);
    WriteAcquisition(kWords);
    RunOptions options;
    options.m_VeldarFormat = c.m_VeldarFormat;
    options.m_DoseFraction = c.m_DoseFraction;
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter, options); });
    if (c.m_Error.empty())
    {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(errors, std::vector<std::string>());
      const std::vector<std::string> lines = SplitLines(ReadFile("out/out.vdh"));
      ASSERT_EQ(lines.size(), 18u);
      EXPECT_EQ(lines[12], c.m_CalibrationLine);
    }
    else
    {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(errors, std::vector<std::string>({c.m_Error}));
      EXPECT_TRUE(OutputIsEmpty());
    }
  }
}

namespace
{
// A run of the stream kWords (events at 0 and 1 ms) with the normalisation
// frames a_Normalization (empty: the one frame [0;100] s) and the scatter
// frames a_Scatter (empty: none), edited by a_Edit when given: taken when
// a_Error is empty, else refused with that line before any file is
// created.
void ExpectTimingTakenOrRefused(const std::vector<UniformFrame>& a_Normalization,
                                const std::vector<UniformFrame>& a_Scatter, const std::string& a_Error,
                                const std::function<void()>& a_Edit = {})
{
  std::filesystem::remove_all("out");
  if (a_Normalization.empty()) WriteCorrections("n");
  else WriteUniformFrames(false, a_Normalization);
  if (!a_Scatter.empty()) WriteUniformFrames(true, a_Scatter);
  if (a_Edit) a_Edit();
  auto converter = MakeLoadedConverter(a_Scatter.empty() ? "n" : "ns", 1, 0, false);
  WriteAcquisition(kWords);
  int result = 0;
  const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter); });
  if (a_Error.empty())
  {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(errors, std::vector<std::string>());
    EXPECT_TRUE(testsupport::FileExists("out/out.tlm.hdr"));
  }
  else
  {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors, std::vector<std::string>({a_Error}));
    EXPECT_TRUE(OutputIsEmpty());
  }
}

}  // namespace

TEST_F(ListModeRunChecks, FramesOutOfTimeOrderOrOverlappingAreRefused)
{
  // Scatter frames with their start and duration, s.
  struct Case
  {
    const char* m_Name;
    std::vector<std::pair<float, float>> m_Frames;
    std::string m_Error;  // empty: taken
  };
  const Case cases[] = {
    {"reversed", {{300.0f, 300.0f}, {0.0f, 300.0f}},
     kPrefix + "Frame 2 [0;300] s starts before the end of frame 1 [300;600] s: the frames must be listed in time "
               "order, without overlap !"},
    {"overlapping", {{0.0f, 300.0f}, {200.0f, 400.0f}},
     kPrefix + "Frame 2 [200;600] s starts before the end of frame 1 [0;300] s: the frames must be listed in time "
               "order, without overlap !"},
    // Listed as a directory listing sorts frame_1, frame_10, frame_2.
    {"listed by name", {{0.0f, 50.0f}, {450.0f, 50.0f}, {50.0f, 50.0f}},
     kPrefix + "Frame 3 [50;100] s starts before the end of frame 2 [450;500] s: the frames must be listed in time "
               "order, without overlap !"},
    {"one starting where the other ends", {{0.0f, 300.0f}, {300.0f, 300.0f}}, ""},
    {"a gap", {{0.0f, 100.0f}, {200.0f, 100.0f}, {300.0f, 0.5f}}, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::vector<UniformFrame> frames;
    for (const auto& frame : c.m_Frames) frames.push_back({frame.first, frame.second, 1.0f});
    ExpectTimingTakenOrRefused({}, frames, c.m_Error);
  }
}

TEST_F(ListModeRunChecks, FramesThatTouchInDecimalSecondsAreTakenAndARealOverlapIsNot)
{
  // Scatter frames given in decimal seconds, held in single precision: the
  // end of a frame (start + duration) may lie a unit in the last place
  // above the start of the next (1.1 + 2.2 = 3.3000002 against 3.2999999),
  // which is touching; an overlap of 1 ms is not.
  struct Case
  {
    const char* m_Name;
    std::vector<UniformFrame> m_Frames;
    std::string m_Error;  // empty: taken
  };
  const Case cases[] = {
    {"1.1 + 2.2 ends at 3.3", {{0.0f, 1.1f, 1.0f}, {1.1f, 2.2f, 1.0f}, {3.3f, 596.7f, 1.0f}}, ""},
    {"0.3 + 0.6 ends at 0.9", {{0.3f, 0.6f, 1.0f}, {0.9f, 10.0f, 1.0f}}, ""},
    {"10.1 + 20.2 ends at 30.3", {{10.1f, 20.2f, 1.0f}, {30.3f, 100.0f, 1.0f}}, ""},
    {"-1.1 + 4.4 ends at 3.3", {{-1.1f, 4.4f, 1.0f}, {3.3f, 100.0f, 1.0f}}, ""},
    {"1 ms overlap at 1.1 s", {{0.0f, 1.1f, 1.0f}, {1.099f, 2.201f, 1.0f}},
     kPrefix + "Frame 2 [1.099;3.3] s starts before the end of frame 1 [0;1.1] s: the frames must be listed in time "
               "order, without overlap !"},
    {"1 ms overlap at 600 s", {{0.0f, 600.0f, 1.0f}, {599.999f, 100.001f, 1.0f}},
     kPrefix + "Frame 2 [599.999;700] s starts before the end of frame 1 [0;600] s: the frames must be listed in time "
               "order, without overlap !"},
    // The times with all their digits: six would print 4000 twice.
    {"1 ms overlap at 4000 s", {{0.0f, 4000.001f, 1.0f}, {4000.0f, 600.0f, 1.0f}},
     kPrefix + "Frame 2 [4000;4600] s starts before the end of frame 1 [0;4000.001] s: the frames must be listed in "
               "time order, without overlap !"},
    {"1 ms overlap below 4096 s", {{0.0f, 4095.999f, 1.0f}, {4095.998f, 100.0f, 1.0f}},
     kPrefix + "Frame 2 [4095.998;4195.998] s starts before the end of frame 1 [0;4095.999] s: the frames must be "
               "listed in time order, without overlap !"},
    // From 4096 s a unit in the last place is 0.49 ms: 1 ms lies within the
    // rounding of the frame times.
    {"1 ms overlap at 4096 s", {{0.0f, 4096.001f, 1.0f}, {4096.0f, 100.0f, 1.0f}}, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    ExpectTimingTakenOrRefused({}, c.m_Frames, c.m_Error);
  }
}

TEST_F(ListModeRunChecks, NormalizationFramesAreCheckedInOrderOrAgainstTheScatterFrames)
{
  // Without scatter the normalisation frames are the frame table, in time
  // order. With scatter, scatter frame N takes the factors of
  // normalisation frame N: each normalisation frame that states a duration
  // must overlap the scatter frame of its index, and they may repeat or
  // overlap among themselves.
  const std::vector<UniformFrame> reversed = {{300.0f, 300.0f, 2.0f}, {0.0f, 300.0f, 3.0f}};
  const std::vector<UniformFrame> inOrder = {{0.0f, 300.0f, 2.0f}, {300.0f, 300.0f, 3.0f}};
  struct Case
  {
    const char* m_Name;
    std::vector<UniformFrame> m_Normalization;
    std::vector<UniformFrame> m_Scatter;
    bool m_SecondNormalizationUntimed;  // its header gives no timing
    std::string m_Error;                // empty: taken
  };
  const std::string reversedLine = kPrefix + "Frame 2 [0;300] s starts before the end of frame 1 [300;600] s: the "
                                             "frames must be listed in time order, without overlap !";
  const Case cases[] = {
    {"reversed, no scatter", reversed, {}, false, reversedLine},
    {"reversed, scatter in order", reversed, inOrder, false,
     kPrefix + "Normalization frame 1 [300;600] s does not overlap scatter frame 1 [0;300] s: scatter frame 1 takes "
               "the factors of normalization frame 1 !"},
    {"the same normalisation for each scatter frame", {{0.0f, 600.0f, 2.0f}, {0.0f, 600.0f, 2.0f}}, inOrder, false,
     ""},
    {"overlapping, scatter in order", {{0.0f, 300.0f, 2.0f}, {200.0f, 400.0f, 3.0f}}, inOrder, false, ""},
    {"a normalisation frame that only touches its scatter frame", {{0.0f, 300.0f, 2.0f}, {600.0f, 300.0f, 3.0f}},
     inOrder, false,
     kPrefix + "Normalization frame 2 [600;900] s does not overlap scatter frame 2 [300;600] s: scatter frame 2 takes "
               "the factors of normalization frame 2 !"},
    {"a normalisation frame of 0 s", {{0.0f, 300.0f, 2.0f}, {300.0f, 0.0f, 3.0f}}, inOrder, false,
     kPrefix + "Normalization frame 2 [300;300] s does not overlap scatter frame 2 [300;600] s: scatter frame 2 takes "
               "the factors of normalization frame 2 !"},
    {"the second without timing, the first reversed", reversed, inOrder, true,
     kPrefix + "Normalization frame 1 [300;600] s does not overlap scatter frame 1 [0;300] s: scatter frame 1 takes "
               "the factors of normalization frame 1 !"},
    {"the second without timing", {{0.0f, 300.0f, 2.0f}, {0.0f, 300.0f, 3.0f}}, inOrder, true, ""},
    {"scatter reversed, normalisation in order", inOrder, reversed, false, reversedLine},
    {"both in order", inOrder, inOrder, false, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    ExpectTimingTakenOrRefused(c.m_Normalization, c.m_Scatter, c.m_Error, [&] {
      if (c.m_SecondNormalizationUntimed)
        WriteFrame("norm1.hdr", lmfixtures::UntimedNormalizationLines("norm1.s", kNbElements, kNbViews, kNbSinograms),
                   "norm1.s", std::vector<float>(kNbBins, 3.0f));
    });
  }
}

TEST_F(ListModeRunChecks, SeveralFramesOfWhichOneGivesNoDurationAreRefusedBeforeAnyFileIsCreated)
{
  // Two normalisation frames without scatter, the frame table of the run:
  // a frame whose header gives no duration where its reader looks for it
  // (or one of 0) would take no event, and the markers would run past the
  // table's stop in the middle of the run.
  struct Case
  {
    const char* m_Name;
    std::string m_Kinds;  // "n", or "nr" with one randoms frame
    std::vector<std::string> m_Timing1;  // timing lines of the two headers
    std::vector<std::string> m_Timing2;
    int m_Frame;
    std::string m_Given;
  };
  const std::vector<std::string> first = {"image relative start time (sec) := 0", "image duration (sec) := 300"};
  const std::vector<std::string> start300 = {"image relative start time (sec) := 300"};
  const Case cases[] = {
    {"no timing in either header", "n", {}, {}, 1, "gives no timing" + kWhereTimingCounts},
    {"no timing, with randoms", "nr", {}, {}, 1, "gives no timing" + kWhereTimingCounts},
    {"only a start", "n", first, start300, 2, "gives no duration" + kWhereTimingCounts},
    {"a duration of 0", "n", first, {start300[0], "image duration (sec) := 0"}, 2, "gives a duration of 0"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    // The randoms frame "rand.txt" of this writer; its normalisation list
    // gives way to the two frames.
    WriteUntimedNormalizationAndRandoms("0", "0");
    for (int f = 0; f < 2; ++f)
    {
      std::vector<std::string> lines =
        lmfixtures::UntimedNormalizationLines("norm.s", kNbElements, kNbViews, kNbSinograms);
      const std::vector<std::string>& timing = f == 0 ? c.m_Timing1 : c.m_Timing2;
      lines.insert(lines.begin() + 2, timing.begin(), timing.end());
      WriteFrame("norm" + std::to_string(f) + ".hdr", lines, "norm.s", Values(kNbSinograms, NormValue));
    }
    WriteFrameList("norm.txt", "2", {"norm0.hdr", "norm1.hdr"});
    auto converter = MakeLoadedConverter(c.m_Kinds, 1, 0, false);
    WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(10000), Prompt(kBinB.m_Address)});
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors, std::vector<std::string>({kPrefix + "The duration of frame " + std::to_string(c.m_Frame) +
                                                " is 0 s: its header " + c.m_Given +
                                                ", and with several frames each frame needs its own !"}));
    EXPECT_TRUE(OutputIsEmpty());
  }
}
