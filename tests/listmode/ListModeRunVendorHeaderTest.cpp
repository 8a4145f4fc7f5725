// The vendor list-mode header of a conversion run: its keys and data path,
// the frame times it fills, the headers it refuses.
#include "ListModeStreamFixtures.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using lmfixtures::ErrLines;
using lmfixtures::MakeDir;
using lmfixtures::WriteFrame;
using lmfixtures::WriteFrameList;
using lmfixtures::WriteLines;
using namespace lmstream;
using sinofixtures::JoinLines;
using testsupport::ReadFile;

namespace
{
// Prompts in bins A (0 ms), B (1 ms) and C (2 ms), a delayed event in C.
const std::vector<uint32_t> kWords = {Time(0), Prompt(kBinA.m_Address), Time(1), Prompt(kBinB.m_Address),
                                      Delay(kBinC.m_Address), Time(2), Prompt(kBinC.m_Address)};
}  // namespace

class ListModeRunVendorHeader : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeRunVendorHeader, VendorHeaderKeysAndDataPath)
{
  // The time keys fill a frame whose header states no timing.
  WriteFrame("norm.hdr", lmfixtures::UntimedNormalizationLines("norm.s", kNbElements, kNbViews, kNbSinograms), "norm.s",
             Values(kNbSinograms, NormValue));
  WriteFrameList("norm.txt", "1", {"norm.hdr"});
  auto converter = MakeLoadedConverter("n", 1, 0, false);
  MakeDir("sub");
  testsupport::WriteFile("sub/lm.l", StreamBytes(kWords));
  WriteLines("sub/lm.hdr", {"name of data file := lm.l", "isotope name := C-11",
                            "relative time of tracer injection (sec) := 12.5", "image duration (sec) := 300"});
  MakeDir("out");
  ASSERT_EQ(converter->ProcessListMode("sub/lm.hdr", "out", true, false, 1.0, 1, 1000, false, true), 0);
  const std::vector<std::string> lines = testsupport::SplitLines(ReadFile("out/out.tlm.hdr"));
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[2], "Start time (sec) := 12.5");
  EXPECT_EQ(lines[3], "Stop time (sec) := 312.5");
  EXPECT_EQ(lines[10], "Isotope := C-11");
  EXPECT_EQ(ReadFile("out/out_siemens.l.hdr"),
            JoinLines({"name of data file := out_siemens.l", "isotope name := C-11", "image duration (sec) := 300",
                       "relative time of tracer injection (sec) := 12.5"}));

  // A header given by its absolute path reads the stream beside it, though
  // the working directory holds a stream of that name; a header with none
  // beside it reads the one of the working directory.
  MakeDir("beside");
  testsupport::WriteFile("beside/lm.l", StreamBytes({Time(0), Prompt(kBinC.m_Address)}));
  testsupport::WriteFile("lm.l", StreamBytes({Time(0), Prompt(kBinA.m_Address)}));
  MakeDir("bare");
  for (const char* dir : {"beside", "bare"})
    WriteLines(std::string(dir) + "/lm.hdr", {"name of data file := lm.l", "isotope name := C-11",
                                              "relative time of tracer injection (sec) := 12.5",
                                              "image duration (sec) := 300"});
  const std::pair<const char*, std::string> cases[] = {{"beside", NormOnlyRecord(0, kBinC)},
                                                      {"bare", NormOnlyRecord(0, kBinA)}};
  for (const auto& c : cases)
  {
    auto absolute = MakeLoadedConverter("n", 1, 0, false);
    const std::string root = std::string("abs_") + c.first;
    MakeDir(root);
    const std::string header = m_Dir + "/" + c.first + "/lm.hdr";
    ASSERT_EQ(absolute->ProcessListMode(header, root, false, true, 1.0, 1, 1000, false, true), 0) << c.first;
    EXPECT_EQ(ReadFile(root + "/" + root + ".vdf"), c.second) << c.first;
  }
}

TEST_F(ListModeRunVendorHeader, FrameTimesTheFrameHeaderStatesStandAgainstTheVendorHeader)
{
  // One frame, whose header states its start, its duration, both or
  // neither (a stated 0 is stated too), and a vendor header of injection
  // a_Injection and duration 300 s: the vendor times fill only what the
  // frame header leaves out. The stream's last marker lies at the stop of
  // the frame (none past the 2 ms of kWords for a frame of 0 s).
  struct Case
  {
    const char* m_Name;
    std::string m_Kinds;  // "n": the normalisation frame; "ns": one scatter frame
    std::vector<std::string> m_TimingLines;  // of the frame header
    std::string m_Injection;
    uint32_t m_LastMarkerMs;  // 0: none
    std::string m_Start;  // header lines
    std::string m_Stop;
  };
  const std::string start0 = "image relative start time (sec) := 0";
  const std::string duration600 = "image duration (sec) := 600";
  const Case cases[] = {
    {"both stated, injection before the scan", "n", {start0, duration600}, "-30", 600000, "0", "600"},
    {"both stated, injection during the scan", "n", {start0, duration600}, "30", 600000, "0", "600"},
    {"start stated", "n", {start0}, "12.5", 300000, "0", "300"},
    {"duration stated", "n", {duration600}, "12.5", 612500, "12.5", "612.5"},
    {"neither stated", "n", {}, "12.5", 312500, "12.5", "312.5"},
    {"a duration of 0 stated", "n", {start0, "image duration (sec) := 0"}, "12.5", 0, "0", "0"},
    {"scatter frame stated", "ns", {start0, duration600}, "-30", 600000, "0", "600"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::vector<std::string> lines = lmfixtures::UntimedNormalizationLines("norm.s", kNbElements, kNbViews, kNbSinograms);
    if (c.m_Kinds == "n") lines.insert(lines.begin() + 2, c.m_TimingLines.begin(), c.m_TimingLines.end());
    WriteFrame("norm.hdr", lines, "norm.s", Values(kNbSinograms, NormValue));
    WriteFrameList("norm.txt", "1", {"norm.hdr"});
    std::vector<std::string> scatter = {"!INTERFILE :=", "!name of data file := scat.s"};
    scatter.insert(scatter.begin() + 1, c.m_TimingLines.begin(), c.m_TimingLines.end());
    WriteFrame("scat.hdr", scatter, "scat.s", Values(127, ScatterValue));
    WriteFrameList("scat.txt", "1", {"scat.hdr"});
    auto converter = MakeLoadedConverter(c.m_Kinds, 1, 0, false);
    std::vector<uint32_t> words = kWords;
    if (c.m_LastMarkerMs != 0) words.push_back(Time(c.m_LastMarkerMs));
    WriteAcquisition(words, "F-18", c.m_Injection, "300");
    std::filesystem::remove_all("out");
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(errors, std::vector<std::string>());
    const std::vector<std::string> header = testsupport::SplitLines(ReadFile("out/out.tlm.hdr"));
    ASSERT_EQ(header.size(), 19u);
    EXPECT_EQ(header[2], "Start time (sec) := " + c.m_Start);
    EXPECT_EQ(header[3], "Stop time (sec) := " + c.m_Stop);
  }
}

TEST_F(ListModeRunVendorHeader, RefusedVendorHeaderLeavesTheFrameTimingAndIsotopeAsTheyWere)
{
  // A one-frame timing that its header does not state, which a header's
  // time keys fill, and two headers refused with every other key read
  // before.
  WriteFrame("norm.hdr", lmfixtures::UntimedNormalizationLines("norm.s", kNbElements, kNbViews, kNbSinograms), "norm.s",
             Values(kNbSinograms, NormValue));
  WriteFrameList("norm.txt", "1", {"norm.hdr"});
  auto converter = MakeLoadedConverter("n", 1, 0, false);
  testsupport::WriteFile("lm.l", StreamBytes(kWords));
  MakeDir("out");
  const std::vector<std::vector<std::string>> refused = {
    {"isotope name := C-11", "relative time of tracer injection (sec) := 12.5", "image duration (sec) := 300"},
    // Two keys on the last line, one of them repeated: no data name.
    {"relative time of tracer injection (sec) := 12.5", "image duration (sec) := 300",
     "isotope name image duration (sec) := 200"},
  };
  for (const std::vector<std::string>& lines : refused)
  {
    WriteLines("lm.hdr", lines);
    const std::vector<std::string> errors = ErrLines(
      [&] { EXPECT_EQ(converter->ProcessListMode("lm.hdr", "out", false, false, 1.0, 1, 1000, false, true), 1); });
    EXPECT_EQ(errors, std::vector<std::string>{
                        "***** oListModeCreation::ProcessListMode() -> Failed to get all data in header file 'lm.hdr' !"});
    EXPECT_EQ(converter->GetFrameStart(0), 0.0f);
    EXPECT_EQ(converter->GetFrameDuration(0), 0.0f);
    EXPECT_EQ(converter->GetIsotope(), "INF");
  }
  // A header read whole then fills them.
  WriteLines("lm.hdr", {"name of data file := lm.l", "isotope name := C-11",
                        "relative time of tracer injection (sec) := 12.5", "image duration (sec) := 300"});
  ASSERT_EQ(converter->ProcessListMode("lm.hdr", "out", false, false, 1.0, 1, 1000, false, true), 0);
  EXPECT_EQ(converter->GetFrameStart(0), 12.5f);
  EXPECT_EQ(converter->GetFrameDuration(0), 300.0f);
  EXPECT_EQ(converter->GetIsotope(), "C-11");
}

TEST_F(ListModeRunVendorHeader, SeveralFramesNeedOnlyTheDataFileAndIsotopeKeys)
{
  WriteTwoScatterFrames(0.0f, 50.0f, 1.0f, 50.0f, 60.0f, 1.0f);
  auto converter = MakeLoadedConverter("ns", 1, 0, false);
  testsupport::WriteFile("lm.l", StreamBytes(kWords));
  WriteLines("lm.hdr", {"name of data file := lm.l", "isotope name := F-18"});
  RunOptions options;
  options.m_VeldarFormat = true;
  ASSERT_EQ(RunConversion(*converter, options), 0);
  const std::vector<std::string> lines = testsupport::SplitLines(ReadFile("out/out.vdh"));
  ASSERT_EQ(lines.size(), 18u);
  // The whole acquisition, from the first frame's start to the last's stop.
  EXPECT_EQ(lines[4], "Start time (s): 0");
  EXPECT_EQ(lines[5], "Duration (s): 110");
}
