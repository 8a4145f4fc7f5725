// The conversion run of the list-mode converter: the refused settings and
// files, every output file and header, replicates, raw copies (the vendor
// header: ListModeRunVendorHeaderTest.cpp).
#include "ListModeStreamFixtures.h"
#include "oWordBlockFile.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <streambuf>
#include <string>
#include <vector>

using lmfixtures::ErrLines;
using lmfixtures::MakeDir;
using lmfixtures::NormalizationLines;
using lmfixtures::WriteFloats;
using lmfixtures::WriteFrame;
using lmfixtures::WriteFrameList;
using lmfixtures::WriteLines;
using namespace lmstream;
using sinofixtures::JoinLines;
using testsupport::FileExists;
using testsupport::ReadFile;

namespace
{
// Prompts in bins A (0 ms), B (1 ms) and C (2 ms), a delayed event in C.
const std::vector<uint32_t> kWords = {Time(0), Prompt(kBinA.m_Address), Time(1), Prompt(kBinB.m_Address),
                                      Delay(kBinC.m_Address), Time(2), Prompt(kBinC.m_Address)};

// Builds the generic header a run must write, 19 lines long; a replicate's header has one more,
// which the test appends. Prompts and delays add up to the number of events. Scatters stay at 0
// and the times at 0 and 100 s, so it suits only runs without scatter correction on the default
// acquisition.
std::vector<std::string> ListModeHeaderLines(const std::string& a_Name, int a_Prompts, int a_Delays,
                                             const std::string& a_Randoms, const std::string& a_TruesRatio)
{
  return {"List-mode := " + a_Name,
          "Nb events := " + std::to_string(a_Prompts + a_Delays),
          "Start time (sec) := 0",
          "Stop time (sec) := 100",
          "PET system := mMR",
          "Input := list-mode",
          "Span := 11",
          "MaxRingDiff := 60",
          "Mashing := 1",
          "ECF := 2.08627",
          "Isotope := F-18",
          "Dose fraction := 1",
          "Random generator seed := 7",
          "Equal number of LORs := YES",
          "Prompts := " + std::to_string(a_Prompts),
          "Delays := " + std::to_string(a_Delays),
          "Scatters := 0",
          "Randoms := " + a_Randoms,
          "Trues ratio := " + a_TruesRatio};
}

// The raw copy's header has its keys in this fixed order, whatever their order in the input
// header. Its file name is that of the copy, so that the pair can serve as input again.
std::vector<std::string> VendorHeaderLines(const std::string& a_Name)
{
  return {"name of data file := " + a_Name, "isotope name := F-18", "image duration (sec) := 100",
          "relative time of tracer injection (sec) := 0"};
}

// Veldar record with scatter and normalisation: time, scatter term, norm,
// ID1, ID2 (20 bytes).
std::string ScatterNormRecord(uint32_t a_Time, const Bin& a_Bin, float a_Scatter)
{
  std::string bytes;
  testsupport::AppendUint32(bytes, a_Time);
  testsupport::AppendFloat(bytes, a_Scatter);
  testsupport::AppendFloat(bytes, NormValue(a_Bin.m_Sinogram, a_Bin.m_View, a_Bin.m_Element));
  testsupport::AppendUint32(bytes, a_Bin.m_ID1);
  testsupport::AppendUint32(bytes, a_Bin.m_ID2);
  return bytes;
}

// The files of the directory "out".
std::vector<std::string> OutputFiles()
{
  // The names come back in the order of the list below, and the expected vectors must follow it.
  // Replicate files are not looked for, so tests with several replicates check those themselves. A
  // leftover '.partial' file makes the comparison fail.
  std::vector<std::string> names;
  for (const char* name : {"out.tlm", "out.tlm.hdr", "out.vdf", "out.vdh", "out_siemens.l", "out_siemens.l.hdr",
                                  "out.tlm.partial", "out.vdf.partial", "out_siemens.l.partial"})
    if (FileExists(std::string("out/") + name)) names.push_back(name);
  return names;
}
}  // namespace

// The usual path of a test is to write an acquisition, load a converter with corrections, run the
// conversion into 'out' and compare the files that stand there. The class itself adds nothing to
// its base.
class ListModeRun : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeRun, GenericFileRawCopyAndTheirHeaders)
{
  // Randoms of 0.01 in each of the 48 bins over the 100 s frame: a total of
  // 48 x 0.01 = 0.48 (0.47999999 in single precision). Trues ratio: 3
  // prompts, no scatter, 3 - 0.48 = 2.52 in single precision (2.5199999809),
  // x 100 / 3 = 83.9999994, which six significant digits print as 84.
  WriteCorrections("nr");
  WriteFloats("rand.s", std::vector<float>(kNbBins, 0.01f));
  auto converter = MakeLoadedConverter("nr", 1, 0, false);
  WriteAcquisition(kWords);
  RunOptions options;
  options.m_KeepDelays = true;
  options.m_VendorCopy = true;
  ASSERT_EQ(RunConversion(*converter, options), 0);

  EXPECT_EQ(ReadFile("out/out.tlm.hdr"), JoinLines(ListModeHeaderLines("out.tlm", 3, 1, "0.48", "84")));
  EXPECT_EQ(converter->GetTotalRandom(), 0.48f);
  EXPECT_EQ(ReadFile("out/out_siemens.l.hdr"), JoinLines(VendorHeaderLines("out_siemens.l")));
  EXPECT_EQ(ReadFile("out/out_siemens.l"), StreamBytes(kWords));
  EXPECT_EQ(ReadFile("out/out.tlm").size(), 4u * 92u);
  EXPECT_EQ(OutputFiles(), std::vector<std::string>({"out.tlm", "out.tlm.hdr", "out_siemens.l", "out_siemens.l.hdr"}));
}

TEST_F(ListModeRun, VeldarDataFileAndItsHeader)
{
  auto converter = MakeLoadedConverter("nsra");
  WriteAcquisition(kWords);
  RunOptions options;
  options.m_VeldarFormat = true;
  // A fraction above 1 leaves the calibration factor at 2.08627; only fractions between 0 and 1
  // divide it. The delayed word in the stream is not kept, so the header counts 3 events.
  options.m_DoseFraction = 1.5;
  ASSERT_EQ(RunConversion(*converter, options), 0);
  EXPECT_EQ(ReadFile("out/out.vdh"),
            JoinLines({"Data filename: out.vdf", "Number of events: 3", "Data mode: listmode", "Data type: pet",
                       "Start time (s): 0", "Duration (s): 100", "Scanner name: PET_SIEMENS_MMR",
                       "Maximum number of lines per event: 1", "Axial compression: 1", "Azymutal compression: 1",
                       "Max ring diff: 60",
                       "# This calibration factor takes the radial bin size and LOR-DOI factor into account",
                       "Calibration factor: 2.08627", "Isotope: F-18", "Attenuation correction flag: 1",
                       "Normalization correction flag: 1", "Scatter correction flag: 1", "Random correction flag: 1"}));
  EXPECT_EQ(ReadFile("out/out.vdf").size(), 3u * 28u);
  EXPECT_EQ(OutputFiles(), std::vector<std::string>({"out.vdf", "out.vdh"}));
}

TEST_F(ListModeRun, CalibrationFactorIsDividedByAFractionBelowOne)
{
  struct Case
  {
    double m_DoseFraction;
    const char* m_Line;
  };
  for (const Case& c : {Case{0.5, "Calibration factor: 4.17254"}, Case{0.25, "Calibration factor: 8.34508"},
                        Case{1.0, "Calibration factor: 2.08627"}, Case{2.0, "Calibration factor: 2.08627"},
                        Case{0.0, "Calibration factor: 2.08627"}})
  {
    SCOPED_TRACE(c.m_DoseFraction);
    auto converter = MakeLoadedConverter("n");
    WriteAcquisition(kWords);
    RunOptions options;
    options.m_VeldarFormat = true;
    options.m_DoseFraction = c.m_DoseFraction;
    ASSERT_EQ(RunConversion(*converter, options), 0);
    const std::vector<std::string> lines = testsupport::SplitLines(ReadFile("out/out.vdh"));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[12], c.m_Line);
  }
}

TEST_F(ListModeRun, TwoReplicatesInTheGenericFormat)
{
  // Slices of 1 ms: the start marker rotates to replicate 2 (A at 0 ms),
  // the next marker back to replicate 1 (B at 1 ms), then to 2 (C at 2 ms).
  auto converter = MakeLoadedConverter("n");
  WriteAcquisition(kWords);
  RunOptions options;
  options.m_NbReplicates = 2;
  options.m_SliceMs = 1;
  options.m_VendorCopy = true;
  ASSERT_EQ(RunConversion(*converter, options), 0);
  // Each header counts only the prompts of its own replicate: 1 for B, 2 for A and C. The delayed
  // event appears in neither count since delays are not kept, and without randoms the trues ratio
  // is 100.
  std::vector<std::string> rep1 = ListModeHeaderLines("out_rep1.tlm", 1, 0, "0", "100");
  rep1.push_back("Replicate := 1 / 2");
  std::vector<std::string> rep2 = ListModeHeaderLines("out_rep2.tlm", 2, 0, "0", "100");
  rep2.push_back("Replicate := 2 / 2");
  EXPECT_EQ(ReadFile("out/out_rep1.tlm.hdr"), JoinLines(rep1));
  EXPECT_EQ(ReadFile("out/out_rep2.tlm.hdr"), JoinLines(rep2));
  EXPECT_EQ(ReadFile("out/out_rep1.tlm"), GenericRecord(1, 1, kBinB));
  EXPECT_EQ(ReadFile("out/out_rep2.tlm"), GenericRecord(1, 0, kBinA) + GenericRecord(1, 2, kBinC));
  for (int n : {1, 2})
  {
    std::vector<std::string> lines = VendorHeaderLines(Misc_Str("out_rep", n, "_siemens.l"));
    lines.push_back("replicates := 2");
    EXPECT_EQ(ReadFile(Misc_Str("out/out_rep", n, "_siemens.l.hdr")), JoinLines(lines)) << n;
  }
  // A time marker goes to the replicate it opens, so each raw copy begins with its own time. The
  // delayed word is copied although its event is left out of the records, as m_KeepDelays is off.
  EXPECT_EQ(ReadFile("out/out_rep1_siemens.l"), StreamBytes({Time(1), Prompt(kBinB.m_Address), Delay(kBinC.m_Address)}));
  EXPECT_EQ(ReadFile("out/out_rep2_siemens.l"),
            StreamBytes({Time(0), Prompt(kBinA.m_Address), Time(2), Prompt(kBinC.m_Address)}));
}

TEST_F(ListModeRun, TwoReplicatesInTheVeldarFormatHaveNoHeader)
{
  auto converter = MakeLoadedConverter("n");
  WriteAcquisition(kWords);
  RunOptions options;
  options.m_VeldarFormat = true;
  options.m_NbReplicates = 2;
  options.m_SliceMs = 1;
  // The run succeeds all the same: one message per replicate, result 0. The ASSERT inside the
  // lambda leaves only the lambda, so the checks below run even if it fails.
  const std::vector<std::string> errors = ErrLines([&] { ASSERT_EQ(RunConversion(*converter, options), 0); });
  EXPECT_EQ(errors, std::vector<std::string>(2, "!!!!!!!!!!!!!!!!!!!  Writing not supported for Veldar data files !"));
  EXPECT_EQ(ReadFile("out/out_rep1.vdf"), NormOnlyRecord(1, kBinB));
  EXPECT_EQ(ReadFile("out/out_rep2.vdf"), NormOnlyRecord(0, kBinA) + NormOnlyRecord(2, kBinC));
  EXPECT_FALSE(FileExists("out/out_rep1.vdh"));
  EXPECT_FALSE(FileExists("out/out_rep1.vdf.partial"));
}

TEST_F(ListModeRun, RawCopiesWithoutConversionReadBackAsInput)
{
  auto converter = MakeLoadedConverter("nsr");
  WriteAcquisition(kWords);
  RunOptions options;
  options.m_VendorCopy = true;
  // With conversion off no event is turned into a record, so the kept prompts and the scatter and
  // random totals below stay 0 even though the corrections are loaded.
  options.m_ConvertEvents = false;
  ASSERT_EQ(RunConversion(*converter, options), 0);
  EXPECT_EQ(OutputFiles(), std::vector<std::string>({"out_siemens.l", "out_siemens.l.hdr"}));
  EXPECT_EQ(ReadFile("out/out_siemens.l"), StreamBytes(kWords));
  EXPECT_EQ(converter->GetKeptPrompts(0), 0);
  EXPECT_EQ(converter->GetTotalScatter(), 0.0f);
  EXPECT_EQ(converter->GetTotalRandom(), 0.0f);

  // The copy's header names its data file next to it.
  auto again = MakeLoadedConverter("n", 1, 0, false);
  MakeDir("again");
  ASSERT_EQ(again->ProcessListMode("out/out_siemens.l.hdr", "again", false, true, 1.0, 1, 1000, false, true), 0);
  EXPECT_EQ(ReadFile("again/again.vdf"), NormOnlyRecord(0, kBinA) + NormOnlyRecord(1, kBinB) + NormOnlyRecord(2, kBinC));
}

TEST_F(ListModeRun, UnusableHeadersAndFilesAreRefused)
{
  struct Case
  {
    const char* m_Name;
    std::vector<std::string> m_HeaderLines;
    std::string m_Output;
    std::string m_Error;
  };
  const std::string prefix = "***** oListModeCreation::ProcessListMode() -> ";
  const Case cases[] = {
    {"no header", {}, "out", prefix + "Input header file 'lm.hdr' is missing or corrupted !"},
    {"no duration",
     {"name of data file := lm.l", "isotope name := F-18", "relative time of tracer injection (sec) := 0"},
     "out",
     prefix + "Failed to get all data in header file 'lm.hdr' !"},
    {"no data file",
     {"name of data file := gone.l", "isotope name := F-18", "relative time of tracer injection (sec) := 0",
      "image duration (sec) := 0"},
     "out",
     prefix + "Input file 'gone.l' is missing or corrupted !"},
    {"data file a directory",
     {"name of data file := out", "isotope name := F-18", "relative time of tracer injection (sec) := 0",
      "image duration (sec) := 0"},
     "out",
     prefix + "Input file 'out' is not a regular file !"},
    {"no output directory",
     {"name of data file := lm.l", "isotope name := F-18", "relative time of tracer injection (sec) := 0",
      "image duration (sec) := 0"},
     "nodir",
     // The headers' temporary names are the first created.
     prefix + "Failed to create output header file 'nodir/nodir.tlm.hdr.partial' (No such file or directory) !"},
  };
  testsupport::WriteFile("lm.l", StreamBytes(kWords));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::remove("lm.hdr");
    if (!c.m_HeaderLines.empty()) WriteLines("lm.hdr", c.m_HeaderLines);
    auto converter = MakeLoadedConverter("n");
    MakeDir("out");
    const std::vector<std::string> errors = ErrLines(
      [&] { EXPECT_EQ(converter->ProcessListMode("lm.hdr", c.m_Output, true, false, 1.0, 1, 1000, false, true), 1); });
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error}));
    EXPECT_EQ(OutputFiles(), std::vector<std::string>());
  }
}

TEST_F(ListModeRun, SettingsARunCannotWorkWithAreRefused)
{
  struct Case
  {
    const char* m_Name;
    std::string m_Kinds;  // corrections; "-" no conversion table, "1" normalisation of span 1, "m" mu-map
    RunOptions m_Options;
    int m_NbThreads;
    std::string m_Error;
  };
  RunOptions noReplicate;
  noReplicate.m_NbReplicates = 0;
  RunOptions noSlice;
  noSlice.m_SliceMs = 0;
  RunOptions negativeDose;
  negativeDose.m_DoseFraction = -0.5;
  RunOptions nanDose;
  nanDose.m_DoseFraction = std::numeric_limits<double>::quiet_NaN();
  RunOptions veldarDelays;
  veldarDelays.m_VeldarFormat = true;
  veldarDelays.m_KeepDelays = true;
  const std::string prefix = "***** oListModeCreation::ProcessListMode() -> ";
  const Case cases[] = {
    {"no conversion table", "-", RunOptions(), 1, prefix + "The conversion table must be initialized before processing !"},
    {"no normalization", "", RunOptions(), 1, prefix + "The normalization must be initialized before processing !"},
    {"normalization of span 1", "1", RunOptions(), 1,
     prefix + "The axial compression of the normalization (1) differs from the one of the conversion table (11) !"},
    {"no replicate", "n", noReplicate, 1, prefix + "The number of replicates must be at least 1 (0 given) !"},
    {"no slice", "n", noSlice, 1, prefix + "The replicate time slice must be at least 1 ms (0 given) !"},
    {"negative dose", "n", negativeDose, 1, prefix + "The dose fraction must be a number of at least 0 (-0.5 given) !"},
    {"dose not a number", "n", nanDose, 1, prefix + "The dose fraction must be a number of at least 0 (nan given) !"},
    {"delays in the Veldar format", "n", veldarDelays, 1,
     prefix + "Delayed events cannot be kept in the Veldar format, whose records carry no event type !"},
    {"no thread", "", RunOptions(), 0, prefix + "Number of threads must be between 1 and 1024 (0 given) !"},
    {"mu-map without crystal map", "nm", RunOptions(), 1,
     prefix + "The crystal map must be initialized before processing !"},
  };
  WriteAcquisition(kWords);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::unique_ptr<oListModeCreation> converter;
    if (c.m_Kinds == "-") converter = std::make_unique<oListModeCreation>("mmr", 7, 1, 0);
    else if (c.m_Kinds == "1")
    {
      std::vector<std::string> lines = NormalizationLines("norm.s", 0.0f, 100.0f, kNbElements, kNbViews, kNbSinograms);
      lines.insert(lines.begin() + 1, "axial compression := 1");
      WriteFrame("norm.hdr", lines, "norm.s", Values(kNbSinograms, NormValue));
      WriteFrameList("norm.txt", "1", {"norm.hdr"});
      converter = MakeLoadedConverter("n", 1, 0, false);
    }
    else converter = MakeLoadedConverter(c.m_Kinds == "nm" ? "n" : c.m_Kinds, c.m_NbThreads);
    if (c.m_Kinds == "nm")
    {
      WriteLines("mu.hdr", lmfixtures::MuMapLines("mu.img", 2, 2, 2));
      WriteFloats("mu.img", std::vector<float>(8, 0.01f));
      ASSERT_EQ(lmfixtures::LoadMuMap(*converter, "mu.hdr"), 0);
    }
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*converter, c.m_Options), 1); });
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error}));
    EXPECT_EQ(OutputFiles(), std::vector<std::string>());
  }
}

TEST_F(ListModeRun, AFailedRunLeavesTheEarlierPairAsItWas)
{
  // A write that fails: the earlier data file and header stay together.
  auto converter = MakeLoadedConverter("n");
  std::vector<uint32_t> words = {Time(0)};
  // 20 records of 92 bytes make 1840 bytes, more than the limit of 1000 set below, so the write is
  // bound to fail.
  for (int i = 0; i < 20; ++i) words.push_back(Prompt(kBinA.m_Address));
  WriteAcquisition(words);
  MakeDir("out");
  testsupport::WriteFile("out/out.tlm", "earlier data");
  testsupport::WriteFile("out/out.tlm.hdr", "earlier header");
  int result = 0;
  {
    testsupport::ScopedFileSizeLimit limit(1000);
    ErrLines([&] { result = converter->ProcessListMode("lm.hdr", "out", false, false, 1.0, 1, 1000, false, true); });
  }
  EXPECT_EQ(result, 1);
  // Records go to 'out.tlm.partial' and take the final name only after a successful run, so an old
  // header does not end up beside new, truncated data.
  EXPECT_EQ(ReadFile("out/out.tlm"), "earlier data");
  EXPECT_EQ(ReadFile("out/out.tlm.hdr"), "earlier header");
  EXPECT_EQ(ReadFile("out/out.tlm.partial").size(), 1000u);
}

TEST_F(ListModeRun, RawCopyThatCannotBeWrittenCommitsNothing)
{
  // The raw copy is created on a full device, so that none of its words
  // reaches its file, which is then removed. Its stream buffer holds 1 MiB, that
  // is 262,144 words: a shorter stream loses its words only when the copy is
  // closed; in a longer one the 262,145th word (after the start marker and
  // 262,143 prompts) finds the buffer full, its write fails and the word
  // loop stops there, after that word's event was converted. The failed
  // write empties the buffer, so that the close has nothing left to lose.
  const int kBufferWords = 262144;
  const std::string prefix = "***** oListModeCreation::ProcessListMode() -> ";
  const std::string closeLine = prefix + "Failed to write all data into output file 'out/out_siemens.l.partial' (No space left on device) !";
  const std::string recordsLine = prefix + "The records of the failed run are kept in 'out/out.tlm.partial' !";
  struct Case
  {
    const char* m_Name;
    int m_NbPrompts;
    std::vector<std::string> m_Errors;
    int64_t m_Kept;  // prompts converted
  };
  const Case cases[] = {
    {"closed", 3, {closeLine, recordsLine}, 3},
    {"buffer full",
     kBufferWords + 100,
     {"***** oListModeCreation::ProcessWord() -> An error occured when copying a word in the siemens output file !",
      prefix + "The conversion stopped at an error after 262145 words read from 'lm.l' !", recordsLine},
     kBufferWords},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::vector<uint32_t> words = {Time(0)};
    words.insert(words.end(), static_cast<size_t>(c.m_NbPrompts), Prompt(kBinA.m_Address));
    WriteAcquisition(words);
    auto converter = MakeLoadedConverter("n");
    std::filesystem::remove_all("out");
    MakeDir("out");
    testsupport::ScopedFileSystemCalls calls;
    calls.OpenOnFullDevice("out/out_siemens.l.partial");
    RunOptions options;
    options.m_VendorCopy = true;
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter, options); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors, c.m_Errors);
    // The converted events are complete, but the run failed: no file takes
    // its name.
    EXPECT_EQ(OutputFiles(), std::vector<std::string>({"out.tlm.partial"}));
    EXPECT_EQ(converter->GetKeptPrompts(0), c.m_Kept);
    EXPECT_EQ(ReadFile("out/out.tlm.partial").size(), static_cast<size_t>(c.m_Kept) * 92u);
  }
}

TEST_F(ListModeRun, StreamCutShortWhileReadFailsTheRunAndKeepsTheFilesUnnamed)
{
  // Prompts in A and B, the 10 s marker, then delays past the first block
  // that the stream is read in. The marker's progress line comes once that
  // block is in memory and before the next is read: the file is cut there
  // to 10 words of the next block and half a word.
  const uint32_t blockWords = static_cast<uint32_t>(oWordBlockFile::kWordsPerBlock);
  std::vector<uint32_t> words = {Time(0), Prompt(kBinA.m_Address), Prompt(kBinB.m_Address), Time(10000)};
  while (words.size() < blockWords + 1000) words.push_back(Delay(kBinC.m_Address));
  WriteAcquisition(words);
  const std::size_t keptWords = blockWords + 10;
  const std::string stream = StreamBytes(words);
  MakeDir("out");
  testsupport::WriteFile("out/out.tlm", "earlier data");
  testsupport::WriteFile("out/out.tlm.hdr", "earlier header");
  for (bool veldar : {false, true})
  {
    SCOPED_TRACE(veldar ? "Veldar format" : "generic format");
    WriteAcquisition(words);
    int result = 0;
    int64_t nbWordsRead = 0;
    std::vector<std::string> errors;
    // The progress lines need verbose 1; the other lines are not looked at.
    lmfixtures::OutLines([&] {
      auto converter = MakeLoadedConverter("n", 2, 1);
      ScopedLineHook hook("oListModeCreation::UpdateTime() -> Time is 10 seconds",
                          [&] { ASSERT_EQ(::truncate("lm.l", static_cast<off_t>(4 * keptWords + 2)), 0); });
      errors = ErrLines([&] {
        result = converter->ProcessListMode("lm.hdr", "out", true, veldar, 1.0, 1, 1000, false, true);
      });
      nbWordsRead = converter->GetNbWordsRead();
    });
    EXPECT_EQ(result, 1);
    const std::string data = veldar ? "out/out.vdf.partial" : "out/out.tlm.partial";
    const std::string prefix = "***** oListModeCreation::ProcessListMode() -> ";
    EXPECT_EQ(errors, std::vector<std::string>(
                        {prefix + "Failed to read all data (1049576) in file 'lm.l' (1048586 read) !",
                         prefix + "The records of the failed run are kept in '" + data + "' !",
                         prefix + "The words of the failed run are kept in 'out/out_siemens.l.partial' !"}));
    EXPECT_EQ(nbWordsRead, static_cast<int64_t>(keptWords));
    EXPECT_EQ(ReadFile(data), veldar ? NormOnlyRecord(0, kBinA) + NormOnlyRecord(0, kBinB)
                                     : GenericRecord(1, 0, kBinA) + GenericRecord(1, 0, kBinB));
    // Compared as a whole, not printed: the copy is 4 MiB.
    const std::string copy = ReadFile("out/out_siemens.l.partial");
    EXPECT_EQ(copy.size(), 4 * keptWords);
    EXPECT_TRUE(copy == stream.substr(0, 4 * keptWords));
    // No header, nothing under a final name; the earlier pair stays as it was.
    EXPECT_EQ(OutputFiles(), std::vector<std::string>({"out.tlm", "out.tlm.hdr", veldar ? "out.vdf.partial"
                                                                                          : "out.tlm.partial",
                                                       "out_siemens.l.partial"}));
    EXPECT_EQ(ReadFile("out/out.tlm"), "earlier data");
    EXPECT_EQ(ReadFile("out/out.tlm.hdr"), "earlier header");
    std::remove(data.c_str());
    std::remove("out/out_siemens.l.partial");
  }
}

TEST_F(ListModeRun, AStreamThatEndsInsideAWordFailsTheRunAndKeepsTheEarlierFiles)
{
  // The seven words of kWords (28 bytes) and 1 to 3 bytes of an eighth, as
  // a copy cut at a byte count leaves it: the seven words are converted
  // and copied, no file takes its name, the earlier pair stays.
  const std::string prefix = "***** oListModeCreation::ProcessListMode() -> ";
  for (int extra = 1; extra <= 3; ++extra)
  {
    SCOPED_TRACE(extra);
    std::filesystem::remove_all("out");
    MakeDir("out");
    testsupport::WriteFile("out/out.tlm", "earlier data");
    testsupport::WriteFile("out/out.tlm.hdr", "earlier header");
    auto converter = MakeLoadedConverter("n");
    WriteAcquisition(kWords);
    testsupport::WriteFile("lm.l", StreamBytes(kWords) + StreamBytes({Time(3)}).substr(0, extra));
    RunOptions options;
    options.m_VendorCopy = true;
    options.m_KeepDelays = true;
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter, options); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors, std::vector<std::string>(
                        {prefix + "The list-mode stream 'lm.l' ends inside a word: " + std::to_string(28 + extra) +
                           " bytes, " + std::to_string(extra) + " after its last whole word !",
                         prefix + "The records of the failed run are kept in 'out/out.tlm.partial' !",
                         prefix + "The words of the failed run are kept in 'out/out_siemens.l.partial' !"}));
    EXPECT_EQ(OutputFiles(), std::vector<std::string>(
                               {"out.tlm", "out.tlm.hdr", "out.tlm.partial", "out_siemens.l.partial"}));
    EXPECT_EQ(ReadFile("out/out.tlm"), "earlier data");
    EXPECT_EQ(ReadFile("out/out.tlm.hdr"), "earlier header");
    EXPECT_EQ(ReadFile("out/out.tlm.partial"), GenericRecord(1, 0, kBinA) + GenericRecord(1, 1, kBinB) +
                                                 GenericRecord(0, 1, kBinC) + GenericRecord(1, 2, kBinC));
    EXPECT_EQ(ReadFile("out/out_siemens.l.partial"), StreamBytes(kWords));
  }
}

TEST_F(ListModeRun, AFailedRerunLeavesTheEarlierOutputsAsTheyWere)
{
  // Two scatter frames [0; 1] and [1; 3] s of scatter 0, prompts in A at
  // 0 ms and B at 1 s. The rerun stops at the word after B: with only the
  // first scatter frame the 2 s marker lies more than 0.1 s past the stop of
  // the last frame; or an event of span-11 sinogram 2 lies beyond the two
  // sinograms. Either way the events A and B are converted and kept, the
  // files of the first run stay as they were. With two replicates of 1 s
  // slices the start marker rotates to replicate 2 (A), the 1 s marker back
  // to replicate 1 (B).
  WriteTwoScatterFrames(0.0f, 1.0f, 0.0f, 1.0f, 2.0f, 0.0f);
  WriteFrameList("scat_one.txt", "1", {"scat0.hdr"});
  const std::vector<uint32_t> good = {Time(0),    Prompt(kBinA.m_Address), Time(1000), Prompt(kBinB.m_Address),
                                      Time(2000), Prompt(kBinC.m_Address)};
  const std::vector<uint32_t> beyond = {Time(0), Prompt(kBinA.m_Address), Time(1000), Prompt(kBinB.m_Address),
                                        Prompt(kBeyondSinogramsAddress)};
  const std::string prefix = "***** oListModeCreation::ProcessListMode() -> ";
  const std::vector<std::string> timeLines = {
    "***** oListModeCreation::UpdateTime() -> The current time in list-mode (2 s) is more than 0.1 second above the "
    "time stop of the last frame (1 s) !",
    "***** oListModeCreation::ProcessWord() -> An error occured when updating time !"};
  const std::vector<std::string> beyondLines = {
    "***** oListModeCreation::ProcessEvent32bits() -> Got an event in sinogram 2 (bin address 24), beyond the "
    "sinograms of the correction inputs (2) !",
    "***** oListModeCreation::ProcessWord() -> An error occured when processing an event !"};
  const std::string genericA = GenericRecord(1, 0, kBinA), genericB = GenericRecord(1, 1000, kBinB);
  const std::string veldarA = ScatterNormRecord(0, kBinA, 0.0f), veldarB = ScatterNormRecord(1000, kBinB, 0.0f);
  const std::string copyA = StreamBytes({Time(0), Prompt(kBinA.m_Address)});
  const std::string copyB = StreamBytes({Time(1000), Prompt(kBinB.m_Address)});
  struct Case
  {
    const char* m_Name;
    bool m_VeldarFormat;
    unsigned short m_NbReplicates;
    bool m_EventBeyond;  // else the one-frame scatter list
    // The files kept, in the order the error lines name them, with their bytes.
    std::vector<std::pair<std::string, std::string>> m_Kept;
  };
  const Case cases[] = {
    {"generic", false, 1, false, {{"out.tlm.partial", genericA + genericB}, {"out_siemens.l.partial", copyA + copyB}}},
    {"Veldar", true, 1, false, {{"out.vdf.partial", veldarA + veldarB}, {"out_siemens.l.partial", copyA + copyB}}},
    {"generic, two replicates",
     false,
     2,
     false,
     {{"out_rep1.tlm.partial", genericB},
      {"out_rep1_siemens.l.partial", copyB},
      {"out_rep2.tlm.partial", genericA},
      {"out_rep2_siemens.l.partial", copyA}}},
    {"Veldar, two replicates",
     true,
     2,
     false,
     {{"out_rep1.vdf.partial", veldarB},
      {"out_rep1_siemens.l.partial", copyB},
      {"out_rep2.vdf.partial", veldarA},
      {"out_rep2_siemens.l.partial", copyA}}},
    {"generic, event beyond the sinograms",
     false,
     1,
     true,
     {{"out.tlm.partial", genericA + genericB}, {"out_siemens.l.partial", copyA + copyB}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    RunOptions options;
    options.m_VendorCopy = true;
    options.m_VeldarFormat = c.m_VeldarFormat;
    options.m_NbReplicates = c.m_NbReplicates;
    WriteAcquisition(good);
    auto first = MakeLoadedConverter("ns", 1, 0, false);
    ErrLines([&] { ASSERT_EQ(RunConversion(*first, options), 0); });
    const std::map<std::string, std::string> earlier = DirectoryFiles("out");

    WriteAcquisition(c.m_EventBeyond ? beyond : good);
    auto rerun = lmfixtures::MakeConverter();
    ASSERT_EQ(rerun->InitNormalization("norm.txt", 1.0f), 0);
    ASSERT_EQ(rerun->InitScatter(c.m_EventBeyond ? "scat.txt" : "scat_one.txt", ""), 0);
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*rerun, options); });
    EXPECT_EQ(result, 1);
    std::vector<std::string> expected = c.m_EventBeyond ? beyondLines : timeLines;
    expected.push_back(prefix + "The conversion stopped at an error after 5 words read from 'lm.l' !");
    std::map<std::string, std::string> now = earlier;
    for (const auto& kept : c.m_Kept)
    {
      expected.push_back(prefix + "The " + (kept.first.find("siemens") != std::string::npos ? "words" : "records") +
                         " of the failed run are kept in 'out/" + kept.first + "' !");
      now[kept.first] = kept.second;
    }
    EXPECT_EQ(errors, expected);
    // The earlier files byte for byte, the kept ones beside them, no header.
    EXPECT_TRUE(DirectoryFiles("out") == now);
  }
}

TEST_F(ListModeRun, AHeaderThatCannotBeWrittenOrPutInPlaceCommitsNoReplicate)
{
  // Replicate 1's pair is ready before replicate 2's header cannot take
  // its name: its earlier pair stays as it was all the same. (A directory
  // at a temporary header's name refuses the run at its start:
  // ListModeRunFiles.)
  const std::string prefix = "***** oListModeCreation::ProcessListMode() -> ";
  struct Case
  {
    const char* m_Name;
    const char* m_Directory;  // a directory in the way, holding a file
    std::string m_Error;
  };
  const Case cases[] = {
    {"final header", "out/out_rep2.tlm.hdr",
     prefix + "The output 'out/out_rep2.tlm.hdr.partial' cannot take its name: 'out/out_rep2.tlm.hdr' is a "
              "directory !"},
    {"final data name", "out/out_rep2.tlm",
     prefix + "The output 'out/out_rep2.tlm.partial' cannot take its name: 'out/out_rep2.tlm' is a directory !"},
  };
  WriteAcquisition(kWords);
  RunOptions options;
  options.m_VendorCopy = true;
  options.m_NbReplicates = 2;
  options.m_SliceMs = 1;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::filesystem::remove_all("out");
    MakeDir("out");
    for (const char* name : {"out_rep1.tlm", "out_rep1.tlm.hdr", "out_rep1_siemens.l", "out_rep1_siemens.l.hdr"})
      testsupport::WriteFile(std::string("out/") + name, std::string("earlier ") + name);
    std::filesystem::create_directory(c.m_Directory);
    testsupport::WriteFile(std::string(c.m_Directory) + "/inside", "inside");
    const std::map<std::string, std::string> earlier = DirectoryFiles("out");
    auto converter = MakeLoadedConverter("n");
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter, options); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors, std::vector<std::string>({c.m_Error,
                                                prefix + "The records of the failed run are kept in 'out/out_rep1.tlm.partial' !",
                                                prefix + "The words of the failed run are kept in 'out/out_rep1_siemens.l.partial' !",
                                                prefix + "The records of the failed run are kept in 'out/out_rep2.tlm.partial' !",
                                                prefix + "The words of the failed run are kept in 'out/out_rep2_siemens.l.partial' !"}));
    std::map<std::string, std::string> now = earlier;
    now["out_rep1.tlm.partial"] = GenericRecord(1, 1, kBinB);
    now["out_rep2.tlm.partial"] = GenericRecord(1, 0, kBinA) + GenericRecord(1, 2, kBinC);
    now["out_rep1_siemens.l.partial"] = StreamBytes({Time(1), Prompt(kBinB.m_Address), Delay(kBinC.m_Address)});
    now["out_rep2_siemens.l.partial"] = StreamBytes({Time(0), Prompt(kBinA.m_Address), Time(2), Prompt(kBinC.m_Address)});
    EXPECT_TRUE(DirectoryFiles("out") == now);
    EXPECT_EQ(ReadFile(std::string(c.m_Directory) + "/inside"), "inside");
  }
}
