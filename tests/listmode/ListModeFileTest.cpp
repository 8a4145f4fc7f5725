/*
 * Checks the generic list-mode reader from parsing a header to reading events by index, in
 * sequence, from several threads or as a whole load. WriteRun turns a vector of records into a
 * data file and a matching header; the reader works on those, and the helpers turn its events back
 * into records for comparison with the originals. The reader needs its header first, then either
 * OpenListMode for reads through one handle per thread or ReadListMode for a load into memory.
 * Message texts are compared in full, so rewording one breaks the tests that expect it.
 */
#include "TestSupport.h"

#include "ListModeFileFixture.h"
#include "oListModeFile.h"
#include "oMessages.h"

#include <filesystem>
#include <limits>
#include <thread>

using namespace testsupport;
using namespace lmfixture;

namespace
{
const char* const kNeverOpened = "***** oListModeFile::ReadEvent() -> Try to read an event while the list-mode was never opened !\n";

// Five records of n = 1 ... 5 LORs, each field a simple formula of k.
std::vector<Record> FiveRecords()
{
  std::vector<Record> records;
  for (int k = 0; k < 5; k++)
  {
    // For k = 3 this gives type 1, time 1003 ms, scatter 1.5, random 0.75 and normalisation 4. The
    // fractions are exact in binary, so they come back from the file unchanged and can be compared
    // with EXPECT_EQ.
    Record record{static_cast<int16_t>(k % 2), 1000u + k, 0.5f * k, 0.25f * k, 1.0f + k, {}};
    // Record k gets k + 1 entries, at most 5, so a record padded to 6 ends in at least one padding
    // entry.
    for (int i = 0; i <= k; i++) record.m_Entries.push_back({100u * k + i, 200u * k + i, 1.0f + 0.5f * i});
    records.push_back(record);
  }
  return records;
}

// Copies the event into a vector of its own, so the record stays valid when the next read refills
// the thread's buffer. Taking the first m_NbLORs entries leaves padding out of the comparison.
Record ToRecord(const oListModeEvent& a_Event)
{
  Record record{a_Event.m_TypeOrCounts, a_Event.m_TimeMs, a_Event.m_ScatterRate, a_Event.m_RandomRate,
                a_Event.m_NormalizationFactor, {}};
  for (uint16_t i = 0; i < a_Event.m_NbLORs; i++)
    record.m_Entries.push_back({a_Event.m_CrystalID1[i], a_Event.m_CrystalID2[i], a_Event.m_ACF[i]});
  return record;
}

// m_NbLORsField is not compared, so an expected record may carry a forced count.
void ExpectRecord(const Record& a_Got, const Record& a_Expected)
{
  EXPECT_EQ(a_Got.m_Type, a_Expected.m_Type);
  EXPECT_EQ(a_Got.m_TimeMs, a_Expected.m_TimeMs);
  EXPECT_EQ(a_Got.m_Scatter, a_Expected.m_Scatter);
  EXPECT_EQ(a_Got.m_Random, a_Expected.m_Random);
  EXPECT_EQ(a_Got.m_Norm, a_Expected.m_Norm);
  ASSERT_EQ(a_Got.m_Entries.size(), a_Expected.m_Entries.size());
  for (std::size_t i = 0; i < a_Expected.m_Entries.size(); i++)
  {
    EXPECT_EQ(a_Got.m_Entries[i].m_ID1, a_Expected.m_Entries[i].m_ID1) << "slot " << i;
    EXPECT_EQ(a_Got.m_Entries[i].m_ID2, a_Expected.m_Entries[i].m_ID2) << "slot " << i;
    EXPECT_EQ(a_Got.m_Entries[i].m_ACF, a_Expected.m_Entries[i].m_ACF) << "slot " << i;
  }
}

// The null check must come first, since ToRecord dereferences the event.
void ExpectEvent(const oListModeEvent* ap_Event, const Record& a_Expected)
{
  ASSERT_NE(ap_Event, nullptr);
  ExpectRecord(ToRecord(*ap_Event), a_Expected);
}

// Writes the records (padded to 6 entries unless a_Equal is false) and the
// converter's header for them; returns the header path.
std::string WriteRun(const std::vector<Record>& a_Records, bool a_Equal = true, int64_t a_NbEvents = -1)
{
  // A negative a_NbEvents, the default, means the real number of records; another value lets a
  // test announce a count that the data file does not hold.
  const int64_t nbEvents = a_NbEvents >= 0 ? a_NbEvents : static_cast<int64_t>(a_Records.size());
  // The 6 has to equal the maximum that the reader derives from the header's span 11 and mashing
  // 1, or its steps of 20 + 12 x 6 = 92 bytes would miss the record starts.
  WriteFile("run.tlm", EncodeAll(a_Records, a_Equal ? 6 : 0));
  std::vector<std::string> lines = ConverterHeaderLines("run.tlm", nbEvents);
  if (!a_Equal) lines = WithLine(lines, "Equal number", "Equal number of LORs := NO");
  WriteFile("run.tlm.hdr", JoinLines(lines));
  return "run.tlm.hdr";
}

// Swallows what a reader with verbosity above 0 prints, so a later capture holds just the
// operation under test. GoogleTest allows one stdout capture at a time, so do not call this while
// another is active.
int ReadHeaderQuietly(oListModeFile& a_File)
{
  testing::internal::CaptureStdout();
  const int status = a_File.ReadListModeHeader();
  testing::internal::GetCapturedStdout();
  return status;
}
}  // namespace

class ListModeFileHeader : public ScratchDirTest {};

TEST_F(ListModeFileHeader, ConverterHeaderIsAcceptedWithItsValuesAndLines)
{
  std::filesystem::create_directories("data");
  WriteFile("data/run.tlm.hdr", JoinLines(ConverterHeaderLines("run.tlm", 5)));
  testing::internal::CaptureStdout();
  oListModeFile file("data/run.tlm.hdr", 1);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oListModeFile::Constructor() -> Build new listmode\n"
            "oListModeFile::ReadListModeHeader() -> Read from file 'data/run.tlm.hdr' ...\n"
            "  --> Event size in bytes: 92\n"
            "  --> Reconstruction from: list-mode\n"
            "  --> Span: 11 | Mash: 1 | Max ring diff: 60\n"
            "  --> Number of events: 5\n");
  EXPECT_EQ(file.GetDataFile(), "data/run.tlm");
  EXPECT_EQ(file.GetSpan(), 11);
  EXPECT_EQ(file.GetMashing(), 1);
  EXPECT_EQ(file.GetMaxRingDiff(), 60);
  EXPECT_EQ(file.GetECF(), 2.5f);
  EXPECT_EQ(file.GetDoseFraction(), 0.5f);
  EXPECT_EQ(file.GetNbEvents(), 5);
  EXPECT_EQ(file.GetStartTime(), 10.0f);
  EXPECT_EQ(file.GetStopTime(), 110.0f);
  // The header has no line for the duration; it follows as stop minus start, 110 - 10 = 100 s.
  EXPECT_EQ(file.GetDuration(), 100.0f);
  EXPECT_EQ(file.GetIsotope(), "F-18");
  EXPECT_FALSE(file.IsSinogramInput());
  EXPECT_TRUE(file.HasEqualNumberOfLORs());
  EXPECT_FALSE(file.IsFloatPrecorrected());
  EXPECT_EQ(file.GetFrame(), -1);
  // The maxima expected in these tests follow (span + 1) / 2 x mashing, here 12 / 2 x 1 = 6. An
  // event then takes 20 bytes of fixed fields and 12 for each of the 6 entries, 92 in all.
  EXPECT_EQ(file.GetMaxLORs(), 6);
  EXPECT_EQ(file.GetEventSize(), 92);
}

TEST_F(ListModeFileHeader, CountedKeysAndValueChecks)
{
  const std::vector<std::string> base = ConverterHeaderLines("run.tlm", 5);
  const std::string where = " in header file 'run.tlm.hdr' !\n";
  struct Case
  {
    const char* m_Name;
    std::vector<std::string> m_Lines;
    std::string m_Error;  // empty: accepted
    // Refused headers have expected values too: the span is what the lines gave before the checks
    // failed, while the maximum number of LORs stays 0.
    int m_Span;
    int m_MaxLORs;
  };
  // Dropping Isotope leaves ten counted keys and the second Span brings the number back to 11, so
  // the header passes. Span 9 then gives (9 + 1) / 2 = 5 LORs.
  std::vector<std::string> twoSpans = WithLine(base, "Isotope", "");
  twoSpans.push_back("Span := 9");
  // Two Span lines without Mashing also count 11, so the count cannot notice the gap. Mashing is
  // still at -1 and fails the check for at least 1.
  std::vector<std::string> spanForMashing = WithLine(base, "Mashing", "Span := 9");
  // A data name of blanks and a carriage return counts as empty. Mashing 70000 gives 6 x 70000 =
  // 420000 LORs, more than the record's uint16_t count can hold. The count 4611686018427387905 is
  // 2^62 + 1, whose product with 92 wraps to 92 in 64 bits, so a check of the wrapped product
  // would let it pass. Span 7 and mashing 2 give 4 x 2 = 8 LORs and 20 + 12 x 8 = 116 bytes, which
  // lowers the largest event count to (2^63 - 1) / 116, rounded down.
  const Case cases[] = {
    {"ten counted keys", WithLine(base, "Isotope", ""),
     "***** oListModeFile::ReadListModeHeader() -> Failed to get all data (11) in header file 'run.tlm.hdr' "
     "(actually found: 10) !\n", 11, 0},
    {"repeated span counts twice, last wins", twoSpans, "", 9, 5},
    {"repeated span hides the missing mashing", spanForMashing,
     "***** oListModeFile::ReadListModeHeader() -> Span (9) and mashing (-1) must be at least 1" + where, 9, 0},
    {"span 0", WithLine(base, "Span", "Span := 0"),
     "***** oListModeFile::ReadListModeHeader() -> Span (0) and mashing (1) must be at least 1" + where, 0, 0},
    {"empty data name", WithLine(base, "List-mode", "List-mode :=  \r"),
     "***** oListModeFile::ReadListModeHeader() -> Empty list-mode data file name" + where, 11, 0},
    {"more entries than a 16-bit count", WithLine(base, "Mashing", "Mashing := 70000"),
     "***** oListModeFile::ReadListModeHeader() -> Maximum number of LORs per event (420000) above 65535" + where, 11, 0},
    {"negative number of events", WithLine(base, "Nb events", "Nb events := -3"),
     "***** oListModeFile::ReadListModeHeader() -> Negative number of events (-3)" + where, 11, 0},
    {"span 7, mashing 2", WithLine(WithLine(base, "Span", "Span := 7"), "Mashing", "Mashing := 2"), "", 7, 8},
    // Record positions are 64-bit offsets: (2^63 - 1) / 92 records of 92
    // bytes fit, one more does not.
    {"events past 64-bit offsets", WithLine(base, "Nb events", "Nb events := 4611686018427387905"),
     "***** oListModeFile::ReadListModeHeader() -> Number of events (4611686018427387905) x event size (92 bytes) "
     "does not fit in 64 bits" + where, 11, 0},
    {"most events of 92 bytes", WithLine(base, "Nb events", "Nb events := 100254043878856258"), "", 11, 6},
    {"one event more", WithLine(base, "Nb events", "Nb events := 100254043878856259"),
     "***** oListModeFile::ReadListModeHeader() -> Number of events (100254043878856259) x event size (92 bytes) "
     "does not fit in 64 bits" + where, 11, 0},
    {"most events of 116 bytes",
     WithLine(WithLine(WithLine(base, "Span", "Span := 7"), "Mashing", "Mashing := 2"), "Nb events",
              "Nb events := 79511827903920481"),
     "", 7, 8},
    {"one event of 116 bytes more",
     WithLine(WithLine(WithLine(base, "Span", "Span := 7"), "Mashing", "Mashing := 2"), "Nb events",
              "Nb events := 79511827903920482"),
     "***** oListModeFile::ReadListModeHeader() -> Number of events (79511827903920482) x event size (116 bytes) "
     "does not fit in 64 bits" + where, 7, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    WriteFile("run.tlm.hdr", JoinLines(c.m_Lines));
    oListModeFile file("run.tlm.hdr", 0);
    testing::internal::CaptureStderr();
    const int status = file.ReadListModeHeader();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.m_Error);
    EXPECT_EQ(status, c.m_Error.empty() ? 0 : 1);
    EXPECT_EQ(file.GetSpan(), c.m_Span);
    EXPECT_EQ(file.GetMaxLORs(), c.m_MaxLORs);
    EXPECT_EQ(file.GetEventSize(), c.m_Error.empty() ? 20 + 12 * c.m_MaxLORs : -1);
    // A refused header leaves no data file: nothing can be read from it.
    EXPECT_EQ(file.GetDataFile(), c.m_Error.empty() ? "run.tlm" : "");
  }
}

TEST_F(ListModeFileHeader, OneLineCanGiveSeveralKeysAndALineWithoutEqualSignIsItsOwnValue)
{
  // Without an equal sign the whole line serves as the value, with its blank taken out, hence the
  // IsotopeGa-68 below.
  std::vector<std::string> lines = WithLine(ConverterHeaderLines("run.tlm", 5), "Isotope", "Isotope Ga-68");
  // Input and Frame both stand before the equal sign, so both get the value 7: a frame number for
  // one, and for the other a text that does not select sinogram input.
  lines = WithLine(lines, "Input", "Input Frame := 7");
  WriteFile("run.tlm.hdr", JoinLines(lines));
  oListModeFile file("run.tlm.hdr", 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  EXPECT_EQ(file.GetIsotope(), "IsotopeGa-68");
  // The value of both keys is everything after the first "=".
  EXPECT_FALSE(file.IsSinogramInput());
  EXPECT_EQ(file.GetFrame(), 7);

  // Keys stand before the first "=": one in a value is text.
  lines = WithLine(ConverterHeaderLines("run.tlm", 5), "Input", "Input := list-mode ; Frame := 3");
  WriteFile("run.tlm.hdr", JoinLines(lines));
  oListModeFile other("run.tlm.hdr", 0);
  ASSERT_EQ(other.ReadListModeHeader(), 0);
  EXPECT_FALSE(other.IsSinogramInput());
  EXPECT_EQ(other.GetFrame(), -1);
}

TEST_F(ListModeFileHeader, DataFileInTheHeadersDirectory)
{
  std::filesystem::create_directories("data");
  const std::string absolute = m_Dir + "/run.tlm.hdr";
  // The header names its data file without a directory, and the reader puts the header's own in
  // front. When the header path has none, the name stays bare.
  const std::pair<std::string, std::string> cases[] = {
    {"data/run.tlm.hdr", "data/run.tlm"},
    {"run.tlm.hdr", "run.tlm"},
    {absolute, m_Dir + "/run.tlm"},
  };
  for (const auto& c : cases)
  {
    WriteFile(c.first, JoinLines(ConverterHeaderLines("run.tlm", 5)));
    oListModeFile file(c.first, 0);
    // No data file exists here: reading a header does not need it, and a missing one shows up in
    // OpenListMode or ReadListMode.
    ASSERT_EQ(file.ReadListModeHeader(), 0) << c.first;
    EXPECT_EQ(file.GetDataFile(), c.second);
  }
}

TEST_F(ListModeFileHeader, MissingHeaderAndOperationsBeforeAHeader)
{
  oListModeFile file("absent.tlm.hdr", 0);
  testing::internal::CaptureStderr();
  // A failed header counts as none read, so the four operations below are refused for that reason.
  // CloseListMode too checks for a header before it checks whether anything was opened.
  EXPECT_EQ(file.ReadListModeHeader(), 1);
  EXPECT_EQ(file.OpenListMode(1), 1);
  EXPECT_EQ(file.CloseListMode(), 1);
  EXPECT_EQ(file.ReadListMode(), 1);
  EXPECT_EQ(file.ReadForDescription(0.0f), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::ReadListModeHeader() -> Input header file 'absent.tlm.hdr' is missing or corrupted !\n"
            "***** oListModeFile::OpenListMode() -> Must read the header file before reading the list-mode !\n"
            "***** oListModeFile::CloseListMode() -> Must read the header file before reading the list-mode !\n"
            "***** oListModeFile::ReadListMode() -> Must read the header file before reading the list-mode !\n"
            "***** oListModeFile::ReadForDescription() -> Must read the header file before reading the list-mode !\n");
}

class ListModeFileRead : public ScratchDirTest {};

TEST_F(ListModeFileRead, ReadEventByIndexUpToTheEndOfTheFile)
{
  const std::vector<Record> records = FiveRecords();
  oListModeFile file(WriteRun(records), 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  // Record 3 starts at byte 3 x 92.
  EXPECT_EQ(ReadFile("run.tlm").substr(276, 92), Encode(records[3], 6));
  ASSERT_EQ(file.OpenListMode(2), 0);
  ASSERT_EQ(file.ReadEvent(3, 0), 0);
  ExpectEvent(file.GetEvent(3, 0), records[3]);
  ASSERT_EQ(file.ReadEvent(4, 1), 0);
  ExpectEvent(file.GetEvent(4, 1), records[4]);
  // Index 0 after index 4: GetEvent seeks to the record and reads it, so it can go backwards and
  // needs no ReadEvent before it.
  ExpectEvent(file.GetEvent(0, 1), records[0]);

  testing::internal::CaptureStderr();
  // Record 5 would start at 5 x 92 = 460, exactly the end of the file. That position is still
  // accepted, so the read itself fails, and this costs thread 0 its handle: the valid index 1 is
  // refused afterwards. GetEvent goes through ReadEvent, hence the same line twice.
  EXPECT_EQ(file.ReadEvent(5, 0), 1);
  EXPECT_EQ(file.ReadEvent(1, 0), 1);
  EXPECT_EQ(file.GetEvent(1, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("***** oListModeFile::ReadEvent() -> Reach end of list-mode unexpectively (event index: 5) for "
                        "thread 0 !\n") + kNeverOpened + kNeverOpened);
  // The other thread keeps its handle.
  ExpectEvent(file.GetEvent(2, 1), records[2]);

  testing::internal::CaptureStderr();
  // Index -1 gets as far as the seek, to -1 x 92 = -92, and it is the seek that fails.
  EXPECT_NE(file.ReadEvent(-1, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::ReadEvent() -> Failed to seek to the -1th event for thread 1 at file position -92 !\n");
  EXPECT_EQ(file.CloseListMode(), 0);
}

TEST_F(ListModeFileRead, IndexWhoseRecordStartsPastTheEndIsRefusedAndTheHandleKept)
{
  const std::vector<Record> records = FiveRecords();
  oListModeFile file(WriteRun(records), 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  ASSERT_EQ(file.OpenListMode(2), 0);
  // 2^62 x 92 is 23 x 2^64: a position formed in 64 bits would be byte 0.
  const int64_t indexes[] = {6, int64_t(1) << 62, std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int64_t>::min()};
  // Index 6 would start at byte 6 x 92 = 552, beyond the 460 of the file. Index 5, right at the
  // end, takes the path tested above, which closes the handle; here the refusal comes before any
  // read.
  for (int64_t index : indexes)
  {
    SCOPED_TRACE(index);
    const std::string line = "***** oListModeFile::ReadEvent() -> Event index " + std::to_string(index) +
                             " is outside list-mode file 'run.tlm' (5 events) for thread 1 !\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.ReadEvent(index, 1), 1);
    EXPECT_EQ(file.GetEvent(index, 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
    // Nothing was read: the thread keeps its handle.
    ExpectEvent(file.GetEvent(2, 1), records[2]);
  }
  // The size is the one the file had when it was opened.
  WriteFile("run.tlm", EncodeAll(records, 6) + EncodeAll(records, 6));
  testing::internal::CaptureStderr();
  // The rewritten file holds 10 records, but the handles still go by the 460 bytes seen at
  // opening.
  EXPECT_EQ(file.ReadEvent(6, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::ReadEvent() -> Event index 6 is outside list-mode file 'run.tlm' (5 events) for "
            "thread 0 !\n");
  // Opening again takes the new size, and index 6 is record 6 - 5 = 1 of the second copy. The
  // header still announces 5 events, so reads by index are bounded by the file and not by the
  // header.
  ASSERT_EQ(file.OpenListMode(1), 0);
  ExpectEvent(file.GetEvent(6, 0), records[1]);
}

TEST_F(ListModeFileRead, ReturnNextEventWalksTheFileInOrder)
{
  const std::vector<Record> records = FiveRecords();
  for (bool equal : {true, false})
  {
    SCOPED_TRACE(equal ? "padded" : "unpadded");
    oListModeFile file(WriteRun(records, equal), 0);
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    ASSERT_EQ(file.OpenListMode(1), 0);
    // Unpadded records take 32 to 80 bytes here, so the next one is found through the LOR count of
    // the one before. The event is compared before the next call, which may refill the same
    // buffer.
    for (const Record& record : records) ExpectEvent(file.ReturnNextEvent(0), record);
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.ReturnNextEvent(0), nullptr);
    // The handle stays open: the next call meets the end again.
    EXPECT_EQ(file.ReturnNextEvent(0), nullptr);
    // OpenListMode(1) opened a handle for thread 0 alone, so thread 1 is refused.
    EXPECT_EQ(file.ReturnNextEvent(1), nullptr);
    const std::string end = "***** oListModeFile::ReturnNextEvent() -> Reach end of list-mode unexpectively for thread 0 !\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              end + end +
                "***** oListModeFile::ReturnNextEvent() -> Try to read an event while the list-mode was never opened !\n");
  }
}

TEST_F(ListModeFileRead, ThreadsReadThroughTheirOwnHandlesAtOnce)
{
  const std::vector<Record> records = FiveRecords();
  oListModeFile file(WriteRun(records), 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  const int kThreads = 4;
  ASSERT_EQ(file.OpenListMode(kThreads), 0);
  // The outer vector has its full size before the threads start, and a thread touches just its own
  // element, so no lock is needed.
  std::vector<std::vector<Record>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t]() {
      for (int round = 0; round < 50; round++)
        for (int k = 0; k < 5; k++)
        {
          // Thread 3 reads 3, 4, 0, 1, 2. The threads are at different positions at the same time,
          // so a shared file position or buffer would show up as a wrong record.
          const int index = (k + t) % 5;  // every thread in its own order
          const oListModeEvent* event = file.GetEvent(index, t);
          // Nothing is asserted inside the thread; leaving early makes its list short, which the
          // size check after the join reports.
          if (event == nullptr) return;
          if (round == 49) seen[t].push_back(ToRecord(*event));
        }
    });
  // The joins must come before seen is read: they guarantee that the threads' writes are finished
  // and visible here.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; t++)
  {
    ASSERT_EQ(seen[t].size(), 5u) << "thread " << t;
    for (int k = 0; k < 5; k++) ExpectRecord(seen[t][k], records[(k + t) % 5]);
  }
}

TEST_F(ListModeFileRead, CorruptLORCountAboveTheMaximumIsRefused)
{
  std::vector<Record> records = FiveRecords();
  // The forced value changes the count field alone: record 2 keeps its 3 entries and its padding
  // to 92 bytes, so record 3 still starts at byte 276. Following the count would mean reading
  // 60000 x 12 = 720000 bytes of entries from a record with room for 6.
  records[2].m_NbLORsField = 60000;
  oListModeFile file(WriteRun(records), 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  ASSERT_EQ(file.OpenListMode(2), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.ReadEvent(2, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::ReadEvent() -> Event 2 holds more LORs (60000) than the maximum number of LORs per "
            "event (6) !\n");
  // The handle stays: the next record is read as usual.
  ExpectEvent(file.GetEvent(3, 0), records[3]);

  // Thread 1 walks from the start of the file whatever thread 0 has read, and meets the bad count
  // at its third event.
  ExpectEvent(file.ReturnNextEvent(1), records[0]);
  ExpectEvent(file.ReturnNextEvent(1), records[1]);
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.ReturnNextEvent(1), nullptr);
  EXPECT_EQ(file.ReadListMode(), 1);
  EXPECT_FALSE(file.IsLoaded());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::ReturnNextEvent() -> Event read by thread 1 holds more LORs (60000) than the maximum "
            "number of LORs per event (6) !\n"
            "***** oListModeFile::ReadListMode() -> Event 2 holds more LORs (60000) than the maximum number of LORs "
            "per event (6) !\n");
}

TEST_F(ListModeFileRead, CloseTwiceAndReopen)
{
  oListModeFile file(WriteRun(FiveRecords()), 1);
  ASSERT_EQ(ReadHeaderQuietly(file), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.OpenListMode(1), 0);
  EXPECT_EQ(file.OpenListMode(3), 0);  // the first handle is closed first
  EXPECT_EQ(file.GetNbThreads(), 3);
  EXPECT_EQ(file.CloseListMode(), 0);
  EXPECT_EQ(file.CloseListMode(), 1);
  // A repeated OpenListMode prints its own line before any handle is closed, so both Open lines
  // come ahead of the Close lines.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oListModeFile::OpenListMode() -> Open list-mode file 'run.tlm' ...\n"
            "oListModeFile::OpenListMode() -> Open list-mode file 'run.tlm' ...\n"
            "oListModeFile::CloseListMode() -> Close list-mode file 'run.tlm' ...\n"
            "oListModeFile::CloseListMode() -> Close list-mode file 'run.tlm' ...\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::CloseListMode() -> The list-mode file was never correctly opened !\n");
}

TEST_F(ListModeFileRead, ThreadCountsOutsideOneTo1024AreRefusedBeforeAnyHandleIsOpened)
{
  // The open handles of an earlier call stay as they were.
  oListModeFile file(WriteRun(FiveRecords()), 0);
  ASSERT_EQ(ReadHeaderQuietly(file), 0);
  ASSERT_EQ(file.OpenListMode(2), 0);
  for (int threads : {0, -1, 1025, 5000})
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.OpenListMode(threads), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              Misc_Str("***** oListModeFile::OpenListMode() -> Number of threads must be between 1 and 1024 (", threads,
                       " given) !\n"));
    // The refusal comes before the stored thread number is replaced, so it is still 2.
    EXPECT_EQ(file.GetNbThreads(), 2);
  }
}

TEST_F(ListModeFileRead, MissingDataFile)
{
  oListModeFile file(WriteRun(FiveRecords()), 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  std::remove("run.tlm");
  testing::internal::CaptureStderr();
  // Two threads are asked for but the message is expected once: opening stops at the first handle
  // that fails.
  EXPECT_EQ(file.OpenListMode(2), 1);
  EXPECT_EQ(file.ReadEvent(0, 0), 1);
  // ReadListMode opens the file by itself, so it reports the missing file and not an unopened
  // list-mode.
  EXPECT_EQ(file.ReadListMode(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("***** oListModeFile::OpenListMode() -> Input file 'run.tlm' is missing or corrupted !\n") +
              kNeverOpened + "***** oListModeFile::ReadListMode() -> Input file 'run.tlm' is missing or corrupted !\n");
  // The failed opening still leaves the reader opened, for CloseListMode.
  EXPECT_EQ(file.CloseListMode(), 0);
}

class ListModeFileLoad : public ScratchDirTest {};

TEST_F(ListModeFileLoad, WholeFileWithTalliesTotalsAndProgress)
{
  const std::vector<Record> records = FiveRecords();
  oListModeFile file(WriteRun(records), 2);
  ASSERT_EQ(ReadHeaderQuietly(file), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(file.ReadListMode(), 0);
  // Progress is redrawn in place: 56 backspaces go out ahead of each figure.
  const std::string back(56, '\b');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "oListModeFile::ReadListMode() -> Read from file 'run.tlm' ...\n" +
                                                      back + "      0 %             " + back +
                                                      "      100 %             \n");
  EXPECT_TRUE(file.IsLoaded());
  // Types 0, 1, 0, 1, 0.
  EXPECT_EQ(file.GetNbDelays(), 3);
  EXPECT_EQ(file.GetNbPrompts(), 2);
  // (0 + 0.5 + 1 + 1.5 + 2) /s and (0 + 0.25 + 0.5 + 0.75 + 1) /s over 100 s.
  EXPECT_EQ(file.GetTotalScatter(), 500.0f);
  EXPECT_EQ(file.GetTotalRandom(), 250.0f);
  for (int k = 0; k < 5; k++)
  {
    // OpenListMode was not called: after a load GetEvent serves events from memory, and its limit
    // is the number loaded, as the refusal of index 5 below shows.
    const oListModeEvent* event = file.GetEvent(k, 0);
    ExpectEvent(event, records[k]);
    // Padding entries are dropped: room for the real entries only.
    EXPECT_EQ(event->GetCapacity(), static_cast<std::size_t>(k + 1));
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.GetEvent(5, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::GetEvent() -> Event index 5 is outside the 5 loaded events !\n");
}

TEST_F(ListModeFileLoad, TypesOtherThanPromptOrDelayWarnAndCountInNeitherTally)
{
  std::vector<Record> records = FiveRecords();
  // Records 1 and 3 were the two prompts, so changing both types leaves the prompt tally at 0 and
  // the 3 delays as they were.
  records[1].m_Type = 2;
  records[3].m_Type = -1;
  oListModeFile file(WriteRun(records), 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  testing::internal::CaptureStderr();
  // With list-mode input such types do not fail the load; they draw one warning for each of the
  // two records.
  ASSERT_EQ(file.ReadListMode(), 0);
  const std::string warning = "!!!!! oListModeFile::ReadListMode() -> Found some events with values probably coming "
                              "from sinograms !\n" + std::string(39, ' ') + "Should you use option -S ? See help.\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning + warning);
  EXPECT_EQ(file.GetNbDelays(), 3);
  EXPECT_EQ(file.GetNbPrompts(), 0);
}

TEST_F(ListModeFileLoad, EntriesWithoutPositiveACFAreDropped)
{
  std::vector<Record> records = FiveRecords();
  // ACF 0 among n = 2: one useful entry for two announced.
  records[1].m_Entries[1].m_ACF = 0.0f;
  oListModeFile file(WriteRun(records), 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  testing::internal::CaptureStderr();
  // The load keeps entries with an ACF above 0 and compares their number with the record's count;
  // 1 against 2 fails the whole load.
  EXPECT_EQ(file.ReadListMode(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::ReadListMode() -> Number of useful lors found (1) differs from the read number of "
            "lors (2) !\n");
  EXPECT_FALSE(file.IsLoaded());

  // A negative-ACF entry among the real ones is dropped and the padding
  // behind it fills the count: the event keeps its real entries in order.
  std::vector<Record> shifted = FiveRecords();
  // The stored count 2 matches the two entries behind the dropped one, with ACF 1.5 and 2.0. To
  // find both, the load has to look beyond the first two slots of the record, where there is just
  // one useful entry.
  shifted[2].m_NbLORsField = 2;
  shifted[2].m_Entries[0].m_ACF = -2.0f;
  oListModeFile second(WriteRun(shifted), 0);
  ASSERT_EQ(second.ReadListModeHeader(), 0);
  ASSERT_EQ(second.ReadListMode(), 0);
  Record expected = shifted[2];
  expected.m_Entries.erase(expected.m_Entries.begin());
  ExpectEvent(second.GetEvent(2, 0), expected);
}

TEST_F(ListModeFileLoad, TruncatedFileAlwaysReachesTheEndOfFileLine)
{
  // Unpadded records of n = 2 (44 bytes): the file can be cut anywhere in
  // the third record and still pass the size check.
  std::vector<Record> records = FiveRecords();
  records.resize(3);
  for (Record& record : records) record.m_Entries = {{1u, 2u, 1.0f}, {3u, 4u, 2.0f}};
  WriteRun(records, false);
  const std::string whole = ReadFile("run.tlm");
  ASSERT_EQ(whole.size(), 132u);
  // The third record starts at 88. Byte count 89 splits its type, 107 ends one byte short of the
  // 20 fixed bytes and 108 right after them, 113 splits the first entry's second ID, 119 and 120
  // lie just before and at the end of that entry, and 131 is one byte short of the whole. Even 88
  // bytes pass the size check, since 3 records need at least 3 x 20 = 60.
  for (std::size_t cut : {88u, 89u, 107u, 108u, 113u, 119u, 120u, 131u})
  {
    SCOPED_TRACE(cut);
    WriteFile("run.tlm", whole.substr(0, cut));
    oListModeFile file("run.tlm.hdr", 0);
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.ReadListMode(), 1);
    // The description pass reads the file on its own, without a load or an open handle, and so
    // meets the same end.
    EXPECT_EQ(file.ReadForDescription(0.0f), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "***** oListModeFile::ReadListMode() -> Reach end of list-mode after 3 events while header says there "
              "are 3 events !\n"
              "***** oListModeFile::ReadForDescription() -> Reach end of list-mode after 3 events while header says "
              "there are 3 events !\n");
    EXPECT_FALSE(file.IsLoaded());
  }
}

TEST_F(ListModeFileLoad, EventCountBeyondTheFileSizeIsRefusedBeforeAllocating)
{
  const std::vector<Record> records = FiveRecords();
  struct Case
  {
    bool m_Equal;
    int64_t m_NbEvents;
    std::string m_Error;
  };
  // The limit is the file size divided by the smallest record: 460 / 92 = 5 padded, 280 / 20 = 14
  // unpadded. The unpadded limit is loose, since a record with LORs is longer than 20 bytes: 6 to
  // 14 events would pass it here, and the load would then run into the end of the file.
  const Case cases[] = {
    {true, 6, "***** oListModeFile::ReadListMode() -> Header says there are 6 events but input file 'run.tlm' (460 "
              "bytes) can hold at most 5 !\n"},
    // The most a header may give short of 64-bit offsets is refused too
    // (a larger count is refused with the header).
    {true, 100254043878856258, "***** oListModeFile::ReadListMode() -> Header says there are 100254043878856258 "
                               "events but input file 'run.tlm' (460 bytes) can hold at most 5 !\n"},
    // Unpadded: 20 + 12 (1 + ... + 5) = 280 bytes, at least 20 a record.
    {false, 15, "***** oListModeFile::ReadListMode() -> Header says there are 15 events but input file 'run.tlm' (280 "
                "bytes) can hold at most 14 !\n"},
  };
  for (const Case& c : cases)
  {
    oListModeFile file(WriteRun(records, c.m_Equal, c.m_NbEvents), 0);
    // The header is accepted because its count is checked against 64-bit offsets alone; the
    // comparison with the data file belongs to ReadListMode.
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.ReadListMode(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.m_Error);
  }
}
