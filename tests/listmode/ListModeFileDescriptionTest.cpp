/*
 * Checks the summary report of a list-mode file along its two paths: Describe, on events that
 * ReadListMode has loaded, and ReadForDescription, which needs only the header and streams the
 * events from disk. The helpers write small data files with matching headers into the scratch
 * directory, and the expected text follows by hand calculation from those records, so a changed
 * record means changed totals. Further tests cover refused reports, the event-by-event display
 * driven by standard input, and headers written and read back.
 */
#include "TestSupport.h"

#include "ListModeFileFixture.h"
#include "oListModeFile.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using namespace lmfixture;

namespace
{
// List-mode input over 100 s: mean ACFs 1, 1.5, none (no LOR) and 3.
std::vector<Record> ListModeRecords()
{
  // Over 100 s the scatter rates give (0.5 + 0.25 + 0 + 1) x 100 = 175, and the random rates also
  // add up to 1.75, so 175 again. The normalisation factors average 6.5 / 4 = 1.625 and the LOR
  // counts 6 / 4 = 1.5.
  return {
    {1, 1000u, 0.5f, 0.25f, 2.0f, {{1u, 2u, 1.0f}}},
    {1, 2000u, 0.25f, 0.5f, 1.0f, {{3u, 4u, 1.0f}, {5u, 6u, 2.0f}}},
    {0, 3000u, 0.0f, 1.0f, 3.0f, {}},
    {1, 4000u, 1.0f, 0.0f, 0.5f, {{7u, 8u, 2.0f}, {9u, 10u, 4.0f}, {11u, 12u, 3.0f}}},
  };
}

// Sinogram input over 10 s: counts 5, 0, -2, 4, 2 with mean ACFs 1, 1.5,
// 1, 2, 1.5.
std::vector<Record> SinogramRecords()
{
  // The counts add up to 9, the positive ones to 5 + 4 + 2 = 11. Over 10 s the rates give 0.875 x
  // 10 = 8.75 scatter and 1.125 x 10 = 11.25 randoms. The factors average 5.5 / 5 = 1.1 and the
  // LOR counts 7 / 5 = 1.4.
  return {
    {5, 0u, 0.125f, 0.125f, 1.0f, {{1u, 2u, 1.0f}}},
    {0, 0u, 0.25f, 0.0f, 2.0f, {{1u, 2u, 1.5f}}},
    {-2, 0u, 0.0f, 0.5f, 1.0f, {{1u, 2u, 1.0f}, {3u, 4u, 1.0f}}},
    {4, 0u, 0.5f, 0.5f, 0.5f, {{1u, 2u, 2.0f}}},
    {2, 0u, 0.0f, 0.0f, 1.0f, {{1u, 2u, 1.0f}, {3u, 4u, 2.0f}}},
  };
}

void WriteListModeInput()
{
  // Padded to 6 slots, each record takes 20 + 6 x 12 = 92 bytes, so the file has 368. The test
  // with the cut record depends on this size.
  WriteFile("run.tlm", EncodeAll(ListModeRecords(), 6));
  WriteFile("run.tlm.hdr", JoinLines(ConverterHeaderLines("run.tlm", 4)));
}

// Writes the records of sinogram input a_Records into <a_Name>.tlm and its
// header <a_Name>.tlm.hdr: from 0 to a_StopTime s, ECF 1. Unpadded records:
// the reports read them in order.
void WriteSinogramFile(const std::string& a_Name, const std::vector<Record>& a_Records, const std::string& a_StopTime)
{
  // Unpadded records differ in length, so the "Equal number" line below must say NO. The two
  // settings have to change together, or the reader would look for records at the wrong offsets.
  WriteFile(a_Name + ".tlm", EncodeAll(a_Records, 0));
  std::vector<std::string> lines = ConverterHeaderLines(a_Name + ".tlm", static_cast<int64_t>(a_Records.size()));
  lines = WithLine(lines, "Input", "Input := sinogram");
  lines = WithLine(lines, "Start time", "Start time (sec) := 0");
  lines = WithLine(lines, "Stop time", "Stop time (sec) := " + a_StopTime);
  lines = WithLine(lines, "ECF", "ECF := 1");
  lines = WithLine(lines, "Equal number", "Equal number of LORs := NO");
  WriteFile(a_Name + ".tlm.hdr", JoinLines(lines));
}

void WriteSinogramInput() { WriteSinogramFile("sino", SinogramRecords(), "10"); }

// Runs a_Body in a child process whose standard input is a file holding
// a_Input and returns what it wrote on standard output, followed by "|rest:"
// and the part of the input it left unread.
std::string RunWithStandardInput(const std::string& a_Input, const std::function<void()>& a_Body)
{
  WriteFile("stdin.txt", a_Input);
  // Output still buffered at the fork would be copied into the child and written a second time,
  // into stdout.txt.
  std::cout.flush();
  std::fflush(stdout);
  // A child process gives each call a new standard input, with no end-of-file mark or read-ahead
  // left over from the call before, and leaves the descriptors of the test program alone.
  const pid_t child = fork();
  if (child == 0)
  {
    const int in = open("stdin.txt", O_RDONLY);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Replacing descriptors 0 and 1 redirects C stdio and iostreams alike. Whatever a_Body refers
    // to is the child's own copy, so changes made there do not reach the parent.
    dup2(in, 0);
    dup2(out, 1);
    a_Body();
    std::string rest;
    // Reading through stdio also returns characters the library has already buffered; a plain
    // read() on the descriptor would miss them and make the rest look too short.
    for (int c = std::getchar(); c != EOF; c = std::getchar()) rest.push_back(static_cast<char>(c));
    std::cout << "|rest:" << rest;
    std::cout.flush();
    std::fflush(stdout);
    // Leaves without running exit handlers and static destructors inherited from the test program.
    // _exit does not flush either, which is why both flushes come before it.
    _exit(0);
  }
  int status = -1;
  // stdout.txt is complete only once the child has ended. A crash or another exit status fails the
  // expectation below, so it is not mistaken for a mere difference in text.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return ReadFile("stdout.txt");
}

std::string Lines(const std::vector<std::string>& a_Lines) { return JoinLines(a_Lines); }

// Report of the loaded file without a threshold, shared by the comparison table and the stepping
// test. With T total counts, S scatter and R randoms the NEC is (T - S - R)^2 / T = (3 - 175 -
// 175)^2 / 3 = 120409 / 3.
const std::vector<std::string> kListModeReport = {
  "  --> List-mode file name: run.tlm",
  "  --> Start time: 10 sec | Stop time: 110 sec | Duration: 100 sec",
  "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1",
  "  --> Number of events: 4 (Null: 0 | Positive: 0 | Negative: 4)",
  "  --> Total counts: 3 | Positive counts: 0",
  "  --> Total scatter: 175 | Total random: 175",
  "  --> Total NEC (T*T/P): 40136.33333",
  "  --> Mean normalization factor: 1.625 | ECF: 2.5 | Mean number of contributing LORs: 1.5",
};

class ListModeFileDescription : public ScratchDirTest
{
  protected:
    void TearDown() override
    {
      // The reports leave the shared std::cout at 10 digits; 6 is the stream's default, which
      // later tests may count on.
      std::cout.precision(6);
      ScratchDirTest::TearDown();
    }
};
}  // namespace

TEST_F(ListModeFileDescription, ReportsOfBothInputKindsWithAndWithoutThreshold)
{
  WriteListModeInput();
  WriteSinogramInput();
  struct Case
  {
    const char* m_Header;
    bool m_Streamed;  // ReadForDescription, else Describe
    // The limit is inclusive: at 2.0 the sinogram event with a mean ACF of exactly 2 is still
    // counted.
    float m_MinMeanACF;
    std::vector<std::string> m_Lines;
  };
  // Only the streamed report has a Trues/Prompts line, given in percent: for the sinogram input
  // (0.5 + 0 + 1) / 3 = 50. The NEC of that input is (9 - 8.75 - 11.25)^2 / 9 = 121 / 9, printed
  // as 13.44444444 when loaded and as 13.44444466 when streamed, because the streamed result is in
  // single precision. The expected texts of the two paths are therefore not interchangeable.
  const Case cases[] = {
    {"run.tlm.hdr", false, 0.0f, kListModeReport},
    // Only the event without LOR and the one of mean ACF 3 are left.
    {"run.tlm.hdr", false, 2.0f,
     {"  --> List-mode file name: run.tlm",
      "  --> Start time: 10 sec | Stop time: 110 sec | Duration: 100 sec",
      "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1",
      "  --> Number of events: 2 (Null: 0 | Positive: 0 | Negative: 2)",
      "  --> Total counts: 1 | Positive counts: 0",
      "  --> Total scatter: 100 | Total random: 100",
      "  --> Total NEC (T*T/P): 39601",
      "  --> Mean normalization factor: 1.75 | ECF: 2.5 | Mean number of contributing LORs: 1.5"}},
    // Single precision: 120409 / 3 rounds to 40136.33203.
    {"run.tlm.hdr", true, 0.0f,
     {"  --> List-mode file name: run.tlm",
      "  --> Start time: 10 sec | Stop time: 110 sec | Duration: 100 sec",
      "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1",
      "  --> Number of events: 4 (Null: 0 | Positive: 0 | Negative: 4)",
      "  --> Total counts: 3 | Positive counts: 0",
      "  --> Total scatter: 175 | Total random: 175",
      "  --> Trues/Prompts: 0",
      "  --> Total NEC (T*T/P): 40136.33203",
      "  --> Mean normalization factor: 1.625 | ECF: 2.5 | Mean number of contributing LORs: 1.5"}},
    {"sino.tlm.hdr", false, 0.0f,
     {"  --> List-mode file name: sino.tlm",
      "  --> Start time: 0 sec | Stop time: 10 sec | Duration: 10 sec",
      "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1",
      "  --> Number of events: 5 (Null: 1 | Positive: 3 | Negative: 1)",
      "  --> Total counts: 9 | Positive counts: 11",
      "  --> Total scatter: 8.75 | Total random: 11.25",
      "  --> Total NEC (T*T/P): 13.44444444",
      "  --> Mean normalization factor: 1.1 | ECF: 1 | Mean number of contributing LORs: 1.4"}},
    // Trues shares 0.5, 0 (rates of 10 counts above the 4 counts) and 1.
    {"sino.tlm.hdr", true, 0.0f,
     {"  --> List-mode file name: sino.tlm",
      "  --> Start time: 0 sec | Stop time: 10 sec | Duration: 10 sec",
      "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1",
      "  --> Number of events: 5 (Null: 1 | Positive: 3 | Negative: 1)",
      "  --> Total counts: 9 | Positive counts: 11",
      "  --> Total scatter: 8.75 | Total random: 11.25",
      "  --> Trues/Prompts: 50",
      "  --> Total NEC (T*T/P): 13.44444466",
      "  --> Mean normalization factor: 1.100000024 | ECF: 1 | Mean number of contributing LORs: 1.399999976"}},
    // The events of mean ACF 1.5 and 1 are left out.
    {"sino.tlm.hdr", true, 2.0f,
     {"  --> List-mode file name: sino.tlm",
      "  --> Start time: 0 sec | Stop time: 10 sec | Duration: 10 sec",
      "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1",
      "  --> Number of events: 1 (Null: 0 | Positive: 1 | Negative: 0)",
      "  --> Total counts: 4 | Positive counts: 4",
      "  --> Total scatter: 5 | Total random: 5",
      "  --> Trues/Prompts: 0",
      "  --> Total NEC (T*T/P): 9",
      "  --> Mean normalization factor: 0.5 | ECF: 1 | Mean number of contributing LORs: 1"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_Header) + (c.m_Streamed ? " streamed" : " loaded") + " threshold " +
                 std::to_string(c.m_MinMeanACF));
    // Set back in each round: the 10 left by the case before would otherwise satisfy the precision
    // check at the end of the loop even if this report never set it.
    std::cout.precision(6);
    oListModeFile file(c.m_Header, 0);
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    if (!c.m_Streamed)
    {
      // Only Describe needs the events in memory; the streamed case goes straight from the header
      // to the data file.
      ASSERT_EQ(file.ReadListMode(), 0);
    }
    testing::internal::CaptureStdout();
    const int status = c.m_Streamed ? file.ReadForDescription(c.m_MinMeanACF) : file.Describe(c.m_MinMeanACF);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Lines(c.m_Lines));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::cout.precision(), 10);
  }
}

TEST_F(ListModeFileDescription, NoEventCountedReportsZeroForEveryQuotient)
{
  WriteSinogramInput();
  oListModeFile file("sino.tlm.hdr", 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  testing::internal::CaptureStdout();
  // The highest mean ACF in the file is 2, so a threshold of 5 leaves no event. The number of
  // events, the total counts and the number of positive events are then 0 as divisors, and the
  // report must show 0 and not nan. The ECF comes from the header and stays 1.
  ASSERT_EQ(file.ReadForDescription(5.0f), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  --> List-mode file name: sino.tlm\n"
            "  --> Start time: 0 sec | Stop time: 10 sec | Duration: 10 sec\n"
            "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1\n"
            "  --> Number of events: 0 (Null: 0 | Positive: 0 | Negative: 0)\n"
            "  --> Total counts: 0 | Positive counts: 0\n"
            "  --> Total scatter: 0 | Total random: 0\n"
            "  --> Trues/Prompts: 0\n"
            "  --> Total NEC (T*T/P): 0\n"
            "  --> Mean normalization factor: 0 | ECF: 1 | Mean number of contributing LORs: 0\n");
}

TEST_F(ListModeFileDescription, TruesShareOfAnEventIsFormedInDoublePrecisionFromTheSingleRateSumAndNoneCountsAs0)
{
  struct Case
  {
    const char* m_Name;
    std::vector<Record> m_Records;  // sinogram input over 2 s, one LOR of ACF 1 each
    // The report from the number of events on; the three lines before it are the same for all
    // cases and are added in the loop.
    std::vector<std::string> m_Lines;
  };
  const Case cases[] = {
    // Counts 3, 0, -2, 7 with scatter and random rates (0.5, 0.25),
    // (0.25, 0.25), (0, 0.5), (0.125, 0) and normalisation factors 1, 2, 1,
    // 0.5. Trues shares of the positive events: (3 - 2 x 0.75) / 3 = 0.5
    // and (7 - 2 x 0.125) / 7 = 27 / 28; their mean is 41 / 56 =
    // 0.7321428571..., 0.7321428657 with the quotients in single precision.
    // S = 2 x 0.875, R = 2 x 1, T = 8, P = 10, NEC = (8 - 1.75 - 2)^2 / 8.
    {"four events",
     {{3, 0u, 0.5f, 0.25f, 1.0f, {{1u, 2u, 1.0f}}},
      {0, 0u, 0.25f, 0.25f, 2.0f, {{1u, 2u, 1.0f}}},
      {-2, 0u, 0.0f, 0.5f, 1.0f, {{1u, 2u, 1.0f}}},
      {7, 0u, 0.125f, 0.0f, 0.5f, {{1u, 2u, 1.0f}}}},
     {"  --> Number of events: 4 (Null: 1 | Positive: 2 | Negative: 1)",
      "  --> Total counts: 8 | Positive counts: 10",
      "  --> Total scatter: 1.75 | Total random: 2",
      "  --> Trues/Prompts: 73.21428571",
      "  --> Total NEC (T*T/P): 2.2578125",
      "  --> Mean normalization factor: 1.125 | ECF: 1 | Mean number of contributing LORs: 1"}},
    // Rates 0.1 and 0.2 add up to the float 0.30000001192092896 (the sum of
    // the widened values is 0.30000000447034836): 1 - 2 x that sum gives a
    // share of 0.3999999762, not 0.3999999911. The totals are single
    // precision: S = 2 x 0.1f, R = 2 x 0.2f, NEC = single((1 - S - R)^2).
    {"rates adding up in single precision",
     {{1, 0u, 0.1f, 0.2f, 1.0f, {{1u, 2u, 1.0f}}}},
     {"  --> Number of events: 1 (Null: 0 | Positive: 1 | Negative: 0)",
      "  --> Total counts: 1 | Positive counts: 1",
      "  --> Total scatter: 0.200000003 | Total random: 0.400000006",
      "  --> Trues/Prompts: 39.99999762",
      "  --> Total NEC (T*T/P): 0.1600000113",
      "  --> Mean normalization factor: 1 | ECF: 1 | Mean number of contributing LORs: 1"}},
    // A scatter rate that is not a number makes its event's trues share
    // none, which counts as 0: with (2 - 2 x 0.5) / 2 = 0.5 of the other
    // event the mean is 0.25. The sums that take the rate are not numbers.
    {"a rate that is not a number",
     {{4, 0u, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, {{1u, 2u, 1.0f}}},
      {2, 0u, 0.25f, 0.25f, 1.0f, {{1u, 2u, 1.0f}}}},
     {"  --> Number of events: 2 (Null: 0 | Positive: 2 | Negative: 0)",
      "  --> Total counts: 6 | Positive counts: 6",
      "  --> Total scatter: nan | Total random: 0.5",
      "  --> Trues/Prompts: 25",
      "  --> Total NEC (T*T/P): nan",
      "  --> Mean normalization factor: 1 | ECF: 1 | Mean number of contributing LORs: 1"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    // Each case overwrites the same pair of files. The stop time 2 matches the factor 2 in the
    // worked numbers above and the duration in the lines below.
    WriteSinogramFile("two", c.m_Records, "2");
    oListModeFile file("two.tlm.hdr", 0);
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    std::vector<std::string> report = {"  --> List-mode file name: two.tlm",
                                       "  --> Start time: 0 sec | Stop time: 2 sec | Duration: 2 sec",
                                       "  --> Span: 11 | Maximum ring difference: 60 | Mashing: 1"};
    report.insert(report.end(), c.m_Lines.begin(), c.m_Lines.end());
    testing::internal::CaptureStdout();
    // All records here have a mean ACF of 1, so the threshold 0 keeps every one, including the
    // null and negative counts that enter the totals but not the trues share.
    ASSERT_EQ(file.ReadForDescription(0.0f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Lines(report));
  }
}

TEST_F(ListModeFileDescription, DescribeNeedsTheWholeFileLoaded)
{
  WriteListModeInput();
  const std::string refused =
    "***** oListModeFile::Describe() -> Cannot describe the list-mode if not loaded as a whole !\n";
  oListModeFile never("run.tlm.hdr", 0);
  ASSERT_EQ(never.ReadListModeHeader(), 0);
  testing::internal::CaptureStderr();
  // Reading the header is not enough: without ReadListMode there are no events to go through, and
  // the report is refused with status 1.
  EXPECT_EQ(never.Describe(0.0f), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), refused);

  // A record cut short: the loading fails, so does the report.
  const std::string bytes = ReadFile("run.tlm");
  // One byte less than 4 x 92 = 368 leaves 367 bytes: three whole records and 91 bytes of the
  // fourth.
  WriteFile("run.tlm", bytes.substr(0, bytes.size() - 1));
  oListModeFile failed("run.tlm.hdr", 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(failed.ReadListModeHeader(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(failed.ReadListMode(), 1);
  EXPECT_EQ(failed.Describe(0.0f), 1);
  // The streamed path does not depend on the failed loading and runs into the short record itself.
  // Its message counts the record it could not complete, hence "after 4 events", whereas
  // ReadListMode compares the file size with the header and speaks of at most 3.
  EXPECT_EQ(failed.ReadForDescription(0.0f), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::ReadListMode() -> Header says there are 4 events but input file 'run.tlm' (367 bytes) "
            "can hold at most 3 !\n" + refused +
              "***** oListModeFile::ReadForDescription() -> Reach end of list-mode after 4 events while header says "
              "there are 4 events !\n");
  const std::string out = testing::internal::GetCapturedStdout();
  // At verbosity 1 these trace lines show that both reports were started. The absence of the first
  // report line shows that neither printed part of a summary before it failed.
  EXPECT_NE(out.find("oListModeFile::Describe() -> Analyze global content ...\n"), std::string::npos);
  EXPECT_NE(out.find("oListModeFile::ReadForDescription() -> Read from file 'run.tlm' ...\n"), std::string::npos);
  EXPECT_EQ(out.find("  --> List-mode file name"), std::string::npos);
}

TEST_F(ListModeFileDescription, SteppingReadsOneCharacterPerEvent)
{
  WriteListModeInput();
  // The prompt ends without a line break. As redirected input is not echoed, the event text
  // follows on the same line in the expected output.
  const std::string prompt = "=================================  Press enter see the event # ";
  const std::string promptEnd = "  =================================";
  const std::string events[4] = {
    "Time (msec): 1000\nType: prompt | Number of contributing LORs: 1\n"
    "Scatter rate (count/s): 0.5 | Random rate (count/s): 0.25\nNormalization factor: 2\n",
    "Time (msec): 2000\nType: prompt | Number of contributing LORs: 2\n"
    "Scatter rate (count/s): 0.25 | Random rate (count/s): 0.5\nNormalization factor: 1\n",
    "Time (msec): 3000\nType: delayed | Number of contributing LORs: 0\n"
    "Scatter rate (count/s): 0 | Random rate (count/s): 1\nNormalization factor: 3\n",
    "Time (msec): 4000\nType: prompt | Number of contributing LORs: 3\n"
    "Scatter rate (count/s): 1 | Random rate (count/s): 0\nNormalization factor: 0.5\n",
  };
  // The LOR lines appear at verbosity 4 but not at 2. The event without LORs keeps an empty entry
  // so that the index stays in step with the events.
  const std::string lors[4] = {
    "  --> LOR 1 | ACF: 1 | crystal ID1: 1 | crystal ID2: 2\n",
    "  --> LOR 1 | ACF: 1 | crystal ID1: 3 | crystal ID2: 4\n  --> LOR 2 | ACF: 2 | crystal ID1: 5 | crystal ID2: 6\n",
    "",
    "  --> LOR 1 | ACF: 2 | crystal ID1: 7 | crystal ID2: 8\n  --> LOR 2 | ACF: 4 | crystal ID1: 9 | crystal ID2: 10\n"
    "  --> LOR 3 | ACF: 3 | crystal ID1: 11 | crystal ID2: 12\n",
  };
  // Printed at both verbosity levels, for example (2 + 4 + 3) / 3 = 3 for the last event and 0 for
  // the one without LORs.
  const std::string means[4] = {"Mean ACF: 1\n", "Mean ACF: 1.5\n", "Mean ACF: 0\n", "Mean ACF: 3\n"};
  struct Case
  {
    int m_Verbose;
    std::string m_Input;
    std::string m_Rest;
  };
  // One character is taken per event, whichever it is: of "abcdef" four go to the four events and
  // "ef" remains. With two characters for four events, the last two prompts meet the end of the
  // input and the display goes on without waiting.
  const Case cases[] = {
    {2, "\n\n\n\n\n", "\n"},
    {2, "abcdef", "ef"},
    {2, "", ""},  // standard input at its end: runs through
    {4, "\n\n", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("verbose " + std::to_string(c.m_Verbose) + ", " + std::to_string(c.m_Input.size()) + " characters");
    // Loading takes place in the parent, where its trace is captured and dropped, so the compared
    // text holds only what Describe prints. The child inherits the loaded events through the fork.
    testing::internal::CaptureStdout();
    oListModeFile file("run.tlm.hdr", c.m_Verbose);
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    ASSERT_EQ(file.ReadListMode(), 0);
    testing::internal::GetCapturedStdout();
    std::string expected = "oListModeFile::Describe() -> Analyze global content ...\n" + Lines(kListModeReport);
    // The summary comes first, then prompt, event, LOR lines and mean for each event in file
    // order. Event numbers in the prompt start at 1, the index at 0.
    for (int i = 0; i < 4; i++)
      expected += prompt + std::to_string(i + 1) + promptEnd + events[i] + (c.m_Verbose > 3 ? lors[i] : "") + means[i];
    EXPECT_EQ(RunWithStandardInput(c.m_Input, [&file]() { file.Describe(0.0f); }), expected + "|rest:" + c.m_Rest);
  }
}

TEST_F(ListModeFileDescription, CustomHeaderIsReadBack)
{
  // No header of this name is written here: WriteCustomHeader works from its arguments and needs
  // no ReadListModeHeader before it.
  oListModeFile writer("unused.tlm.hdr", 1);
  testing::internal::CaptureStdout();
  // The last two arguments are the input kind (false gives "list-mode") and the equal number of
  // LORs (true gives "YES").
  ASSERT_EQ(writer.WriteCustomHeader("custom.tlm.hdr", "custom.tlm", 5, 10.5f, 110.25f, 11, 60, 1, 2.08627f, "F-18",
                                     false, true),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "oListModeFile::WriteCustomHeader() -> Write header file 'custom.tlm.hdr' ...\n");
  EXPECT_EQ(ReadFile("custom.tlm.hdr"),
            "List-mode := custom.tlm\n"
            "Nb events := 5\n"
            "Start time (sec) := 10.5\n"
            "Stop time (sec) := 110.25\n"
            "Span := 11\n"
            "MaxRingDiff := 60\n"
            "Mashing := 1\n"
            "ECF := 2.08627\n"
            "Isotope := F-18\n"
            "Input := list-mode\n"
            "Equal number of LORs := YES\n");
  oListModeFile reader("custom.tlm.hdr", 0);
  // This test writes no custom.tlm, yet reading the header succeeds: the data file is not needed
  // until events are read.
  ASSERT_EQ(reader.ReadListModeHeader(), 0);
  EXPECT_EQ(reader.GetDataFile(), "custom.tlm");
  EXPECT_EQ(reader.GetNbEvents(), 5);
  // 110.25 - 10.5 = 99.75. All three are exact in binary, so plain equality holds. The ECF below
  // also returns unchanged, since its six digits are written in full and read back to the same
  // float.
  EXPECT_EQ(reader.GetDuration(), 99.75f);
  EXPECT_EQ(reader.GetECF(), 2.08627f);
  EXPECT_TRUE(reader.HasEqualNumberOfLORs());
  EXPECT_FALSE(reader.IsSinogramInput());

  // The reader holds list-mode input with equal numbers of LORs, while the arguments say the
  // opposite; the new file must follow the arguments. An empty isotope still gets its line, so
  // there are 11 lines and the last two stay at indices 9 and 10.
  ASSERT_EQ(reader.WriteCustomHeader("other.tlm.hdr", "other.tlm", 0, 0.0f, 1.0f, 1, 0, 3, 1.0f, "", true, false), 0);
  const std::vector<std::string> lines = SplitLines(ReadFile("other.tlm.hdr"));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[9], "Input := sinogram");
  EXPECT_EQ(lines[10], "Equal number of LORs := NO");

  testing::internal::CaptureStderr();
  // The directory does not exist and is not created on the way, so the call must return 1, name
  // the path in its message and leave no file.
  EXPECT_EQ(reader.WriteCustomHeader("missing/custom.tlm.hdr", "custom.tlm", 5, 0.0f, 1.0f, 11, 60, 1, 1.0f, "F-18",
                                     false, true),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oListModeFile::WriteCustomHeader() -> Failed to create output header file 'missing/custom.tlm.hdr' !\n");
  EXPECT_FALSE(FileExists("missing/custom.tlm.hdr"));
}
