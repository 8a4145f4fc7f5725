// The word path of the list-mode converter, driven through whole runs on
// tiny streams: word kinds, the acquisition start, replicate rotation,
// thinning, and the errors that stop the word loop.
#include "ListModeStreamFixtures.h"

#include <cstdlib>
#include <string>
#include <vector>

using lmfixtures::ErrLines;
using lmfixtures::NormalizationLines;
using lmfixtures::WriteFrame;
using lmfixtures::WriteFrameList;
using namespace lmstream;
using testsupport::FileExists;
using testsupport::ReadFile;

namespace
{
// Times of the records of a Veldar file with normalisation only (16 bytes).
std::vector<uint32_t> RecordTimes(const std::string& a_Path)
{
  // The time is the first of the four 4-byte fields, so reading one little-endian word every 16
  // bytes skips the norm and both IDs. An empty file gives an empty list, and a trailing partial
  // record is dropped without notice. A file with further corrections has longer records and would
  // be misread.
  const std::string bytes = ReadFile(a_Path);
  std::vector<uint32_t> times;
  for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16)
    times.push_back(Misc_GetUint32LE(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
  return times;
}

// Delays stay off here, so delayed events give no record, and the output can be compared with
// NormOnlyRecord() as long as the converter was loaded with "n" alone.
RunOptions Veldar()
{
  RunOptions options;
  options.m_VeldarFormat = true;
  return options;
}
}  // namespace

// The fixtures write and read relative names such as "lm.l", "norm.txt" and "out", so these tests
// rely on the scratch directory as their working directory.
class ListModeWordPath : public testsupport::ScratchDirTest
{
};

TEST(ListModeWordKinds, TopBitsGiveTheKind)
{
  struct Case
  {
    uint32_t m_Word;
    ListModeWordKind m_Kind;
  };
  // Each kind is given by its lowest and highest word. Events need only a clear top bit, the next
  // three kinds are told apart by the top three bits, and patient and control words need a fourth:
  // 1110 and 1111.
  const Case cases[] = {
    {0x00000000u, kWordEvent},        {0x7FFFFFFFu, kWordEvent},        {0x80000000u, kWordTimeMarker},
    {0x9FFFFFFFu, kWordTimeMarker},   {0xA0000000u, kWordBlockSingles}, {0xBFFFFFFFu, kWordBlockSingles},
    {0xC0000000u, kWordGantry},       {0xDFFFFFFFu, kWordGantry},       {0xE0000000u, kWordPatient},
    {0xEFFFFFFFu, kWordPatient},      {0xF0000000u, kWordControl},      {0xFFFFFFFFu, kWordControl},
  };
  for (const Case& c : cases) EXPECT_EQ(Misc_ClassifyListModeWord(c.m_Word), c.m_Kind) << std::hex << c.m_Word;
}

TEST_F(ListModeWordPath, EveryKindIsCountedAndCopiedAfterTheStart)
{
  auto converter = MakeLoadedConverter("n");
  // The stream opens with the 0 ms marker, so no word is skipped and the raw copy must equal the
  // whole input.
  const std::vector<uint32_t> words = {Time(0),          Prompt(kBinA.m_Address), 0xA0001234u, 0xC0000042u,
                                       0xE0000001u,      0xF0000007u,             Time(1),     Delay(kBinB.m_Address),
                                       Prompt(kBinC.m_Address)};
  WriteAcquisition(words);
  RunOptions options = Veldar();
  options.m_VendorCopy = true;
  ASSERT_EQ(RunConversion(*converter, options), 0);
  // Indexed by word kind: three events (A, the delayed B, C), two markers, and one word of each
  // remaining kind.
  const int64_t expected[oListModeCreation::kNbWordKinds] = {3, 2, 1, 1, 1, 1};
  for (int kind = 0; kind < 6; ++kind) EXPECT_EQ(converter->GetWordCounter(kind), expected[kind]) << kind;
  // The delayed event is counted and copied but not converted.
  EXPECT_EQ(converter->GetKeptPrompts(0), 2);
  EXPECT_EQ(converter->GetKeptDelays(0), 0);
  EXPECT_EQ(ReadFile("out/out_siemens.l"), StreamBytes(words));
  // Each record carries the time of the latest marker: A follows 0 ms and C follows 1 ms. Their
  // norm values are 1 + (1 x 4 + 2) = 7 and 1 + (8 x 4 + 3) = 36.
  EXPECT_EQ(ReadFile("out/out.vdf"), NormOnlyRecord(0, kBinA) + NormOnlyRecord(1, kBinC));
}

TEST_F(ListModeWordPath, WordsBeforeTheStartMarkerAreIgnored)
{
  auto converter = MakeLoadedConverter("n");
  // A marker of 5 ms does not start the acquisition; the one of 0 ms does.
  WriteAcquisition({Prompt(kBinA.m_Address), 0xF0000001u, Time(5), Prompt(kBinA.m_Address), 0xC0000000u, Time(0),
                    Prompt(kBinB.m_Address), Time(1), Prompt(kBinC.m_Address)});
  RunOptions options = Veldar();
  options.m_VendorCopy = true;
  ASSERT_EQ(RunConversion(*converter, options), 0);
  // Only the four words from the 0 ms marker onwards enter the kind counters: two markers and two
  // events. The gantry and control words came earlier, so their counters stay at 0.
  EXPECT_EQ(converter->GetWordCounter(kWordEvent), 2);
  EXPECT_EQ(converter->GetWordCounter(kWordTimeMarker), 2);
  EXPECT_EQ(converter->GetWordCounter(kWordGantry), 0);
  EXPECT_EQ(converter->GetWordCounter(kWordControl), 0);
  // Unlike the kind counters, this one includes the five skipped words: 5 + 4 = 9.
  EXPECT_EQ(converter->GetNbWordsRead(), 9);
  EXPECT_EQ(ReadFile("out/out.vdf"), NormOnlyRecord(0, kBinB) + NormOnlyRecord(1, kBinC));
  EXPECT_EQ(ReadFile("out/out_siemens.l"),
            StreamBytes({Time(0), Prompt(kBinB.m_Address), Time(1), Prompt(kBinC.m_Address)}));
}

TEST_F(ListModeWordPath, AStreamWithoutTheStartMarkerFailsTheRunAndKeepsTheEarlierFiles)
{
  // The second half of a split acquisition begins at its marker of
  // 300,000 ms; an empty stream holds no word at all. Either way nothing is
  // converted or copied, and the earlier pair of the output name stays.
  struct Case
  {
    const char* m_Name;
    std::vector<uint32_t> m_Words;
    bool m_ConvertEvents;
  };
  const Case cases[] = {
    {"second half", {Time(300000), Prompt(kBinA.m_Address), 0xA0000001u, Time(300001), Prompt(kBinB.m_Address)}, true},
    {"empty", {}, true},
    {"second half, raw copy only", {Time(300000), Prompt(kBinA.m_Address), Time(300001)}, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    auto converter = MakeLoadedConverter("n");
    WriteAcquisition(c.m_Words);
    lmfixtures::MakeDir("out");
    testsupport::WriteFile("out/out.tlm", "earlier data");
    testsupport::WriteFile("out/out.tlm.hdr", "earlier header");
    testsupport::WriteFile("out/out_siemens.l", "earlier copy");
    testsupport::WriteFile("out/out_siemens.l.hdr", "earlier copy header");
    RunOptions options;
    options.m_VendorCopy = true;
    options.m_ConvertEvents = c.m_ConvertEvents;
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*converter, options), 1); });
    EXPECT_EQ(errors, std::vector<std::string>({"***** oListModeCreation::ProcessListMode() -> The list-mode stream "
                                                "'lm.l' holds no time marker 0: the acquisition never starts !"}));
    EXPECT_FALSE(converter->IsAcquisitionStarted());
    EXPECT_EQ(ReadFile("out/out.tlm"), "earlier data");
    EXPECT_EQ(ReadFile("out/out.tlm.hdr"), "earlier header");
    EXPECT_EQ(ReadFile("out/out_siemens.l"), "earlier copy");
    EXPECT_EQ(ReadFile("out/out_siemens.l.hdr"), "earlier copy header");
    // The empty files of the run are removed.
    for (const char* name : {"out/out.tlm.partial", "out/out_siemens.l.partial", "out/out.tlm.hdr.partial"})
      EXPECT_FALSE(FileExists(name)) << name;
  }
}

TEST_F(ListModeWordPath, StartMarkerRotatesReplicatesAndTagsSurviveFlushes)
{
  // One prompt after every marker from 0 to 15 ms, slices of 5 ms, three
  // replicates: 0-4 ms to replicate 2 (the start rotates), 5-9 to 3, 10-14
  // to 1, 15 to 2. Buffers of 4 events flush four times on the way.
  auto converter = MakeLoadedConverter("n");
  // The capacity is set before the run. With 16 events in buffers of 4, records of different
  // replicates share a buffer, so each must keep its own replicate tag until it is written.
  ASSERT_EQ(converter->SetBufferCapacity(4), 0);
  std::vector<uint32_t> words;
  for (uint32_t t = 0; t <= 15; ++t)
  {
    words.push_back(Time(t));
    words.push_back(Prompt(kBinA.m_Address));
  }
  WriteAcquisition(words);
  RunOptions options = Veldar();
  options.m_NbReplicates = 3;
  options.m_SliceMs = 5;
  options.m_VendorCopy = true;
  std::vector<std::string> errors;
  // A failed ASSERT inside the lambda leaves only the lambda, so the checks below still run.
  errors = ErrLines([&] { ASSERT_EQ(RunConversion(*converter, options), 0); });
  // One message per replicate, while the run still returns 0. The missing "out_rep1.vdh" checked
  // at the end belongs to the same case.
  EXPECT_EQ(errors, std::vector<std::string>(3, "!!!!!!!!!!!!!!!!!!!  Writing not supported for Veldar data files !"));
  EXPECT_EQ(RecordTimes("out/out_rep1.vdf"), std::vector<uint32_t>({10, 11, 12, 13, 14}));
  EXPECT_EQ(RecordTimes("out/out_rep2.vdf"), std::vector<uint32_t>({0, 1, 2, 3, 4, 15}));
  EXPECT_EQ(RecordTimes("out/out_rep3.vdf"), std::vector<uint32_t>({5, 6, 7, 8, 9}));
  // Counters are indexed from 0 and files from 1, so index 1 is "out_rep2". The three counts add
  // up to the 16 prompts.
  EXPECT_EQ(converter->GetKeptPrompts(0), 5);
  EXPECT_EQ(converter->GetKeptPrompts(1), 6);
  EXPECT_EQ(converter->GetKeptPrompts(2), 5);
  // Each raw copy holds the markers of its slices with their events.
  std::vector<uint32_t> copy2;
  for (uint32_t t : {0u, 1u, 2u, 3u, 4u, 15u})
  {
    copy2.push_back(Time(t));
    copy2.push_back(Prompt(kBinA.m_Address));
  }
  EXPECT_EQ(ReadFile("out/out_rep2_siemens.l"), StreamBytes(copy2));
  EXPECT_FALSE(FileExists("out/out_rep1.vdh"));
}

TEST_F(ListModeWordPath, OneReplicateStaysCurrent)
{
  auto converter = MakeLoadedConverter("n");
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(1), Prompt(kBinB.m_Address), Time(2)});
  RunOptions options = Veldar();
  // With slices of 1 ms the markers at 1 and 2 ms both reach a new slice, yet a single replicate
  // has to stay at index 0. Its output name has no "_rep" suffix.
  options.m_SliceMs = 1;
  ASSERT_EQ(RunConversion(*converter, options), 0);
  EXPECT_EQ(converter->GetCurrentReplicate(), 0);
  EXPECT_EQ(ReadFile("out/out.vdf"), NormOnlyRecord(0, kBinA) + NormOnlyRecord(1, kBinB));
}

TEST_F(ListModeWordPath, ThinningDrawsOncePerEventWordAfterTheStart)
{
  // Ten event words after the start (one delayed among them), two before.
  std::vector<uint32_t> words = {Prompt(kBinA.m_Address), Prompt(kBinB.m_Address), Time(0)};
  std::vector<uint32_t> events;
  // Even events use bin B and odd ones bin C, and event 4 is delayed. Markers follow events 2, 5
  // and 8, so events 0-2 are at 0 ms, 3-5 at 2 ms, 6-8 at 5 ms and event 9 at 8 ms. The replay
  // below relies on this layout.
  for (uint32_t i = 0; i < 10; ++i)
  {
    const Bin& bin = i % 2 == 0 ? kBinB : kBinC;
    events.push_back(i == 4 ? Delay(bin.m_Address) : Prompt(bin.m_Address));
    words.push_back(events.back());
    if (i % 3 == 2) words.push_back(Time(i));
  }
  WriteAcquisition(words);

  struct Case
  {
    double m_DoseFraction;
    int m_NbDraws;
  };
  // Fractions of 1 or more keep everything without touching the generator. 0.0 still draws for
  // each event although none can pass.
  for (const Case& c : {Case{1.0, 0}, Case{1.5, 0}, Case{0.0, 10}, Case{0.5, 10}})
  {
    SCOPED_TRACE(c.m_DoseFraction);
    auto converter = MakeLoadedConverter("n");
    RunOptions options = Veldar();
    options.m_DoseFraction = c.m_DoseFraction;
    options.m_VendorCopy = true;
    ASSERT_EQ(RunConversion(*converter, options), 0);
    // This must be taken right after the run and before the reseeding below: it records where the
    // run left the generator. If the run made ten draws, it is the eleventh number of the seed 7
    // sequence.
    const int next = std::rand();

    // The same generator, seeded as the converter seeds it (seed 7).
    srandom(7);
    std::string kept;
    uint32_t time = 0;
    int64_t prompts = 0;
    std::string expected;
    std::vector<uint32_t> copied = {Time(0)};
    // The replay starts at word 3, past the two early prompts and the start marker, which is
    // already in the copy. The early prompts must use no draw.
    for (std::size_t w = 3, e = 0; w < words.size(); ++w)
    {
      // This stream holds only events and markers, so a set top bit is enough to recognise a
      // marker. Markers are copied at any dose fraction.
      if ((words[w] & 0x80000000u) != 0)
      {
        time = words[w] & kListModeTimeMask;
        copied.push_back(words[w]);
        continue;
      }
      // The short circuit matters: without thinning, rand() must not be called, or the position
      // check after the loop would fail. The comparison is strict, so a fraction of 0 keeps
      // nothing even when the draw is 0.
      const bool keep = c.m_NbDraws == 0 || c.m_DoseFraction > std::rand() * 4.656612873077393e-10;
      // The index advances for dropped events too, since the bin and the delayed event are found
      // by position in the stream.
      const std::size_t i = e++;
      if (!keep) continue;
      copied.push_back(words[w]);
      // The delayed event has used its draw and entered the raw copy, but gives no record and no
      // prompt count.
      if (i == 4) continue;
      expected += NormOnlyRecord(time, i % 2 == 0 ? kBinB : kBinC);
      prompts++;
    }
    // Both generators must now stand at the same position; one draw too many or too few in the run
    // would make these numbers differ.
    EXPECT_EQ(next, std::rand()) << "one draw per event word";
    // Thinned events are still counted as words read, so this is 10 at every dose fraction.
    EXPECT_EQ(converter->GetWordCounter(kWordEvent), 10);
    EXPECT_EQ(converter->GetKeptPrompts(0), prompts);
    EXPECT_EQ(ReadFile("out/out.vdf"), expected);
    EXPECT_EQ(ReadFile("out/out_siemens.l"), StreamBytes(copied));
    if (c.m_DoseFraction == 0.0) { EXPECT_EQ(prompts, 0); }
    // Ten events less the delayed one. These bounds check the replay itself, so that an empty
    // result at 0.5 cannot pass as a match.
    if (c.m_DoseFraction >= 1.0) { EXPECT_EQ(prompts, 9); }
    if (c.m_DoseFraction == 0.5) { EXPECT_GT(prompts, 0); }
  }
}

TEST_F(ListModeWordPath, DelaysAreConvertedWhenKept)
{
  auto converter = MakeLoadedConverter("n");
  WriteAcquisition({Time(0), Delay(kBinA.m_Address), Time(1), Prompt(kBinB.m_Address)});
  RunOptions options;
  options.m_KeepDelays = true;
  ASSERT_EQ(RunConversion(*converter, options), 0);
  EXPECT_EQ(converter->GetKeptDelays(0), 1);
  EXPECT_EQ(converter->GetKeptPrompts(0), 1);
  // In the generic format the leading 16-bit type tells the two apart: 0 for the delayed event, 1
  // for the prompt.
  EXPECT_EQ(ReadFile("out/out.tlm"), GenericRecord(0, 0, kBinA) + GenericRecord(1, 1, kBinB));
}

TEST_F(ListModeWordPath, AnEventErrorStopsTheRunAndKeepsWhatWasConvertedUnnamed)
{
  struct Case
  {
    const char* m_Name;
    std::string m_Kinds;
    int m_NbViews;    // of the correction sinograms (elements 4, or 344 with 252 views)
    uint32_t m_Address;
    std::string m_Error;
  };
  const Case cases[] = {
    {"gap", "n", kNbViews, kGapAddress, "***** oListModeCreation::ProcessEvent32bits() -> Got a LOR in a gap !"},
    {"span-11 sinogram beyond the correction sinograms", "n", kNbViews, kBeyondSinogramsAddress,
     "***** oListModeCreation::ProcessEvent32bits() -> Got an event in sinogram 2 (bin address 24), beyond the "
     "sinograms of the correction inputs (2) !"},
    {"span-1 sinogram 4084 of the tiny format", "n", kNbViews, 4084 * 24,
     "***** oListModeCreation::ProcessEvent32bits() -> Got an event whose bin address (98016) lies beyond the span-1 "
     "sinograms !"},
    // 4,084 x 252 x 344: the first address past the mMR's span-1 sinograms.
    {"span-1 sinogram 4084 of the mMR format", "full", 252, 354033792u,
     "***** oListModeCreation::ProcessEvent32bits() -> Got an event whose bin address (354033792) lies beyond the "
     "span-1 sinograms !"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::unique_ptr<oListModeCreation> converter;
    if (c.m_Kinds == "full")
    {
      WriteFrame("norm.hdr", NormalizationLines("norm.s", 0.0f, 100.0f, 344, 252, 2), "norm.s",
                 std::vector<float>(344 * 252 * 2, 2.0f));
      WriteFrameList("norm.txt", "1", {"norm.hdr"});
      converter = MakeLoadedConverter("n", 1, 0, false);
    }
    else converter = MakeLoadedConverter(c.m_Kinds);
    // One event per buffer: the first is written by the flush of the second.
    ASSERT_EQ(converter->SetBufferCapacity(1), 0);
    WriteAcquisition({Time(0), Prompt(0), Prompt(0), Prompt(c.m_Address), Prompt(0)});
    std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*converter, Veldar()), 1); });
    EXPECT_EQ(errors, std::vector<std::string>(
                        {c.m_Error, "***** oListModeCreation::ProcessWord() -> An error occured when processing an event !",
                         "***** oListModeCreation::ProcessListMode() -> The conversion stopped at an error after 4 "
                         "words read from 'lm.l' !",
                         "***** oListModeCreation::ProcessListMode() -> The records of the failed run are kept in "
                         "'out/out.vdf.partial' !"}));
    // Address 0: sinogram 0, view 0, element 0 (crystals 371 and 300).
    std::string record;
    testsupport::AppendUint32(record, 0);
    testsupport::AppendFloat(record, c.m_Kinds == "full" ? 2.0f : NormValue(0, 0, 0));
    testsupport::AppendUint32(record, 371);
    testsupport::AppendUint32(record, 300);
    EXPECT_EQ(ReadFile("out/out.vdf.partial"), record + record);
    EXPECT_FALSE(FileExists("out/out.vdf"));
    EXPECT_FALSE(FileExists("out/out.vdh"));
    EXPECT_FALSE(FileExists("out/out.vdh.partial"));
    EXPECT_EQ(converter->GetWordCounter(kWordEvent), 2);
    EXPECT_EQ(converter->GetKeptPrompts(0), 2);
    EXPECT_TRUE(converter->HasWordLoopFailed());
  }
}

TEST_F(ListModeWordPath, TimePastTheLastFrameStopsTheRun)
{
  // Scatter frame [0; 100] s: 100.1 s is still accepted, 100.101 s is not.
  auto converter = MakeLoadedConverter("ns");
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(100100), Prompt(kBinA.m_Address), Time(100101),
                    Prompt(kBinA.m_Address)});
  std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*converter), 1); });
  EXPECT_EQ(errors, std::vector<std::string>(
                      {"***** oListModeCreation::UpdateTime() -> The current time in list-mode (100.101 s) is more "
                       "than 0.1 second above the time stop of the last frame (100 s) !",
                       "***** oListModeCreation::ProcessWord() -> An error occured when updating time !",
                       "***** oListModeCreation::ProcessListMode() -> The conversion stopped at an error after 5 words "
                       "read from 'lm.l' !",
                       "***** oListModeCreation::ProcessListMode() -> The records of the failed run are kept in "
                       "'out/out.tlm.partial' !"}));
  EXPECT_EQ(ReadFile("out/out.tlm.partial").size(), 2u * 92u);
  EXPECT_FALSE(FileExists("out/out.tlm.hdr"));
  EXPECT_EQ(converter->GetCurrentTime(), 100101u);
}

TEST_F(ListModeWordPath, TimeGoingBackAfterTheStartStopsTheRun)
{
  // The marker of 2 s after one of 100 ms, then one of 100 ms again.
  auto converter = MakeLoadedConverter("n");
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(100), Time(2000), Prompt(kBinA.m_Address), Time(100),
                    Prompt(kBinA.m_Address)});
  std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*converter, Veldar()), 1); });
  EXPECT_EQ(errors, std::vector<std::string>(
                      {"***** oListModeCreation::UpdateTime() -> The time of the list-mode stream goes back from 2000 "
                       "ms to 100 ms !",
                       "***** oListModeCreation::ProcessWord() -> An error occured when updating time !",
                       "***** oListModeCreation::ProcessListMode() -> The conversion stopped at an error after 6 words "
                       "read from 'lm.l' !",
                       "***** oListModeCreation::ProcessListMode() -> The records of the failed run are kept in "
                       "'out/out.vdf.partial' !"}));
  EXPECT_EQ(RecordTimes("out/out.vdf.partial"), std::vector<uint32_t>({0, 2000}));
  EXPECT_FALSE(FileExists("out/out.vdh"));

  // Before the start the markers only set the clock, back or forth; after
  // it a marker may repeat the time of the one before.
  auto again = MakeLoadedConverter("n", 1, 0, false);
  WriteAcquisition({Time(5000), Time(3), Time(0), Prompt(kBinA.m_Address), Time(1), Time(1), Prompt(kBinB.m_Address)});
  ASSERT_EQ(RunConversion(*again, Veldar()), 0);
  EXPECT_EQ(again->GetCurrentTime(), 1u);
  EXPECT_EQ(again->GetKeptPrompts(0), 2);
}

TEST_F(ListModeWordPath, FramesAdvanceWithTheMarkers)
{
  // Two scatter frames [0; 1] and [1; 3] s, scatter 100 in frame 1 and 300
  // in frame 2 at the bins of sinogram 0: the rate follows the frame.
  WriteTwoScatterFrames(0.0f, 1.0f, 100.0f, 1.0f, 2.0f, 300.0f);
  // The files are not rewritten here, because WriteCorrections("ns") would replace the two-frame
  // scatter list with a single frame.
  auto converter = MakeLoadedConverter("ns", 1, 0, false);
  // The marker at 1000 ms lies on the shared frame boundary and still belongs to the first frame;
  // 1001 ms is the first time in the second.
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(1000), Prompt(kBinA.m_Address), Time(1001),
                    Prompt(kBinA.m_Address)});
  ASSERT_EQ(RunConversion(*converter), 0);
  const std::string bytes = ReadFile("out/out.tlm");
  ASSERT_EQ(bytes.size(), 3u * 92u);
  const float norm = NormValue(kBinA.m_Sinogram, kBinA.m_View, kBinA.m_Element);
  const float rates[3] = {100.0f, 100.0f, 150.0f};  // 100 / 1 s, 100 / 1 s, 300 / 2 s
  // The scatter rate sits at byte 6 of each record, after the 2-byte type and the 4-byte time. It
  // is the plane value over the frame duration, divided by the norm of bin A, which is 7.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(Misc_GetFloatLE(reinterpret_cast<const unsigned char*>(bytes.data()) + 92 * k + 6), rates[k] / norm) << k;
  // Frames are indexed from 0, so 1 is the second frame.
  EXPECT_EQ(converter->GetCurrentFrame(), 1);
}

namespace
{
// Veldar record with normalisation only, of normalisation factor a_Norm:
// time, factor, ID1, ID2 (16 bytes).
std::string NormRecord(uint32_t a_Time, const Bin& a_Bin, float a_Norm)
{
  std::string bytes;
  testsupport::AppendUint32(bytes, a_Time);
  testsupport::AppendFloat(bytes, a_Norm);
  testsupport::AppendUint32(bytes, a_Bin.m_ID1);
  testsupport::AppendUint32(bytes, a_Bin.m_ID2);
  return bytes;
}

// Veldar record with one more term before the normalisation factor (the
// scatter term, or the random rate): 20 bytes.
std::string TermNormRecord(uint32_t a_Time, const Bin& a_Bin, float a_Term, float a_Norm)
{
  std::string bytes;
  testsupport::AppendUint32(bytes, a_Time);
  testsupport::AppendFloat(bytes, a_Term);
  testsupport::AppendFloat(bytes, a_Norm);
  testsupport::AppendUint32(bytes, a_Bin.m_ID1);
  testsupport::AppendUint32(bytes, a_Bin.m_ID2);
  return bytes;
}

// The error lines of a run stopped by a marker of a_Seconds past the stop
// a_Stop of the last frame, after a_NbWords words, in the Veldar format.
std::vector<std::string> PastTheLastFrameLines(const std::string& a_Seconds, const std::string& a_Stop, int a_NbWords)
{
  return {"***** oListModeCreation::UpdateTime() -> The current time in list-mode (" + a_Seconds +
            " s) is more than 0.1 second above the time stop of the last frame (" + a_Stop + " s) !",
          "***** oListModeCreation::ProcessWord() -> An error occured when updating time !",
          "***** oListModeCreation::ProcessListMode() -> The conversion stopped at an error after " +
            std::to_string(a_NbWords) + " words read from 'lm.l' !",
          "***** oListModeCreation::ProcessListMode() -> The records of the failed run are kept in "
          "'out/out.vdf.partial' !"};
}
}  // namespace

TEST_F(ListModeWordPath, NormalizationFramesWithoutScatterAdvanceWithTheMarkers)
{
  // Normalisation frames [0; 300] s of factor 2 and [300; 600] s of factor
  // 5, no scatter: the events take the factor of their frame's time, up to
  // the stop of the last frame.
  WriteUniformFrames(false, {{0.0f, 300.0f, 2.0f}, {300.0f, 300.0f, 5.0f}});
  auto converter = MakeLoadedConverter("n", 1, 0, false);
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(100000), Prompt(kBinB.m_Address), Time(400000),
                    Prompt(kBinA.m_Address), Time(599999), Prompt(kBinC.m_Address)});
  ASSERT_EQ(RunConversion(*converter, Veldar()), 0);
  EXPECT_EQ(ReadFile("out/out.vdf"), NormRecord(0, kBinA, 2.0f) + NormRecord(100000, kBinB, 2.0f) +
                                       NormRecord(400000, kBinA, 5.0f) + NormRecord(599999, kBinC, 5.0f));
  EXPECT_EQ(converter->GetCurrentFrame(), 1);
  const std::vector<std::string> header = testsupport::SplitLines(ReadFile("out/out.vdh"));
  ASSERT_EQ(header.size(), 18u);
  EXPECT_EQ(header[5], "Duration (s): 600");

  // One randoms frame serves both frames, its rate divided by the span of
  // the two, as one normalisation frame of 600 s would divide it: 10 x 7 =
  // 70 counts in bin A over 600 s.
  lmfixtures::WriteFrame("rand.hdr", lmfixtures::NamedLines("rand.s", 0.0f, 0.0f), "rand.s",
                         Values(kNbSinograms, RandomValue));
  WriteFrameList("rand.txt", "1", {"rand.hdr"});
  auto randoms = MakeLoadedConverter("nr", 1, 0, false);
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(400000), Prompt(kBinA.m_Address)});
  ASSERT_EQ(RunConversion(*randoms, Veldar()), 0);
  const float rate = static_cast<float>(70.0 / 600.0);
  EXPECT_EQ(ReadFile("out/out.vdf"),
            TermNormRecord(0, kBinA, rate, 2.0f) + TermNormRecord(400000, kBinA, rate, 5.0f));

  // One normalisation frame [0; 300] s: a time past its stop by more than
  // 0.1 s stops the run.
  WriteUniformFrames(false, {{0.0f, 300.0f, 2.0f}});
  auto oneFrame = MakeLoadedConverter("n", 1, 0, false);
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(300100), Prompt(kBinB.m_Address), Time(400000),
                    Prompt(kBinC.m_Address)});
  std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*oneFrame, Veldar()), 1); });
  EXPECT_EQ(errors, PastTheLastFrameLines("400", "300", 5));
  EXPECT_EQ(ReadFile("out/out.vdf.partial"), NormRecord(0, kBinA, 2.0f) + NormRecord(300100, kBinB, 2.0f));
  EXPECT_FALSE(FileExists("out/out.vdh.partial"));
}

TEST_F(ListModeWordPath, AMarkerAtADecimalFrameStopStaysInItsFrame)
{
  // Normalisation frames of factor 2 up to a stop given in decimal
  // seconds, then of factor 5, no scatter. Held in single precision, the
  // stop lies below its decimal (0.7 s is 0.69999999 s, 599.8 s 599.79999 s)
  // or above it (1.1 s, 1.1 + 2.2 = 3.3000002 s): either way the events at
  // the stop's marker belong to the first frame, those 1 ms later to the
  // second, as at a stop of whole seconds.
  struct Case
  {
    float m_Start;
    float m_Duration;
    uint32_t m_StopMs;
  };
  const Case cases[] = {{0.0f, 0.7f, 700}, {0.0f, 599.8f, 599800}, {0.0f, 1.1f, 1100}, {1.1f, 2.2f, 3300},
                        {0.0f, 300.0f, 300000}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_StopMs);
    const float stop = c.m_Start + c.m_Duration;
    WriteUniformFrames(false, {{c.m_Start, c.m_Duration, 2.0f}, {stop, 10.0f, 5.0f}});
    auto converter = MakeLoadedConverter("n", 1, 0, false);
    WriteAcquisition({Time(0), Time(c.m_StopMs), Prompt(kBinA.m_Address), Time(c.m_StopMs + 1),
                      Prompt(kBinB.m_Address)});
    ASSERT_EQ(RunConversion(*converter, Veldar()), 0);
    EXPECT_EQ(ReadFile("out/out.vdf"), NormRecord(c.m_StopMs, kBinA, 2.0f) + NormRecord(c.m_StopMs + 1, kBinB, 5.0f));
  }
}

TEST_F(ListModeWordPath, ATime01SecondPastADecimalLastStopIsTaken)
{
  // One normalisation frame up to a decimal stop: a marker 0.1 s past it
  // is taken (599.8 s held as 599.79999 s would put 599.9 s a little more
  // than 0.1 s past it), one 1 ms later stops the run.
  struct Case
  {
    float m_Duration;
    uint32_t m_LastMs;
    std::string m_Seconds;  // of the line; empty: taken
    std::string m_Stop;
  };
  const Case cases[] = {{599.8f, 599900, "", ""},
                        {599.8f, 599901, "599.901", "599.8"},
                        {0.7f, 800, "", ""},
                        {0.7f, 801, "0.801", "0.7"},
                        {300.0f, 300100, "", ""},
                        {300.0f, 300101, "300.101", "300"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_LastMs);
    WriteUniformFrames(false, {{0.0f, c.m_Duration, 2.0f}});
    auto converter = MakeLoadedConverter("n", 1, 0, false);
    WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(c.m_LastMs), Prompt(kBinB.m_Address)});
    int result = 0;
    const std::vector<std::string> errors = ErrLines([&] { result = RunConversion(*converter, Veldar()); });
    if (c.m_Seconds.empty())
    {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(errors, std::vector<std::string>());
      EXPECT_EQ(ReadFile("out/out.vdf"), NormRecord(0, kBinA, 2.0f) + NormRecord(c.m_LastMs, kBinB, 2.0f));
    }
    else
    {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(errors, PastTheLastFrameLines(c.m_Seconds, c.m_Stop, 3));
      EXPECT_EQ(ReadFile("out/out.vdf.partial"), NormRecord(0, kBinA, 2.0f));
    }
  }
}

TEST_F(ListModeWordPath, AMarkerThatJumpsOverFrameEndsLandsInTheFrameOfItsTime)
{
  // Scatter frames [0; 200], [200; 400] and [400; 600] s of scatter 100,
  // 200 and 300 in every bin: rates of 0.5, 1 and 1.5 per second, divided
  // by the factor of bin A, 7. A jump from 100 s to 500 s passes the stops
  // of frames 1 and 2.
  WriteCorrections("n");
  WriteUniformFrames(true, {{0.0f, 200.0f, 100.0f}, {200.0f, 200.0f, 200.0f}, {400.0f, 200.0f, 300.0f}});
  auto converter = MakeLoadedConverter("ns", 1, 0, false);
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(100000), Prompt(kBinA.m_Address), Time(500000),
                    Prompt(kBinA.m_Address)});
  ASSERT_EQ(RunConversion(*converter, Veldar()), 0);
  EXPECT_EQ(ReadFile("out/out.vdf"), TermNormRecord(0, kBinA, 0.5f / 7.0f, 7.0f) +
                                       TermNormRecord(100000, kBinA, 0.5f / 7.0f, 7.0f) +
                                       TermNormRecord(500000, kBinA, 1.5f / 7.0f, 7.0f));
  EXPECT_EQ(converter->GetCurrentFrame(), 2);

  // Two frames ending at 600 s: a jump from 100 s to 700 s passes the last
  // frame's stop by more than 0.1 s.
  WriteUniformFrames(true, {{0.0f, 300.0f, 100.0f}, {300.0f, 300.0f, 200.0f}});
  auto twoFrames = MakeLoadedConverter("ns", 1, 0, false);
  WriteAcquisition({Time(0), Prompt(kBinA.m_Address), Time(100000), Time(700000), Prompt(kBinA.m_Address)});
  std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(RunConversion(*twoFrames, Veldar()), 1); });
  EXPECT_EQ(errors, PastTheLastFrameLines("700", "600", 4));
  EXPECT_EQ(ReadFile("out/out.vdf.partial"), TermNormRecord(0, kBinA, static_cast<float>(100.0 / 300.0) / 7.0f, 7.0f));
}

TEST_F(ListModeWordPath, ARepeatedTimeMarkerDoesNotRotateTheReplicatesAgain)
{
  // Two replicates of 1 s slices: the start marker rotates to replicate 2,
  // the 1 s marker back to replicate 1, the 2 s marker to replicate 2. A
  // marker repeated after the start changes nothing; markers before the
  // start rotate at every multiple of the slice, repeated or not.
  struct Case
  {
    const char* m_Name;
    std::vector<uint32_t> m_Words;
    std::string m_Replicate1;
    std::string m_Replicate2;
  };
  const Case cases[] = {
    {"repeated 1 s marker",
     {Time(0), Prompt(kBinA.m_Address), Time(1000), Time(1000), Prompt(kBinB.m_Address), Time(2000),
      Prompt(kBinC.m_Address)},
     NormOnlyRecord(1000, kBinB), NormOnlyRecord(0, kBinA) + NormOnlyRecord(2000, kBinC)},
    {"repeated start marker",
     {Time(0), Time(0), Prompt(kBinA.m_Address), Time(1000), Prompt(kBinB.m_Address)},
     NormOnlyRecord(1000, kBinB), NormOnlyRecord(0, kBinA)},
    // 5 s rotates to replicate 2, again to 1, the start marker to 2.
    {"repeated before the start",
     {Time(5000), Time(5000), Time(0), Prompt(kBinA.m_Address), Time(1000), Prompt(kBinB.m_Address)},
     NormOnlyRecord(1000, kBinB), NormOnlyRecord(0, kBinA)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    auto converter = MakeLoadedConverter("n");
    WriteAcquisition(c.m_Words);
    RunOptions options = Veldar();
    options.m_NbReplicates = 2;
    ErrLines([&] { ASSERT_EQ(RunConversion(*converter, options), 0); });
    EXPECT_EQ(ReadFile("out/out_rep1.vdf"), c.m_Replicate1);
    EXPECT_EQ(ReadFile("out/out_rep2.vdf"), c.m_Replicate2);
  }
}
