/*
 * Checks the binary record and the printed text of single list-mode events. The helpers build the
 * expected bytes field by field, WriteToFile sends an event through WriteEvent into a file in the
 * scratch directory, and the tests compare whole byte strings, so a change in field order, width
 * or padding shows. Refused and failed writes are checked by status and exact message. The last
 * two tests stay in memory and on standard output.
 */
#include "TestSupport.h"

#include "oListModeEvent.h"

#include <cstdio>
#include <iomanip>
#include <iostream>

using namespace testsupport;

namespace
{
// One LOR slot of 12 bytes: both crystal IDs come before the ACF, which therefore sits at offset 8
// of its slot.
void AppendEntry(std::string& a_Bytes, uint32_t a_ID1, uint32_t a_ID2, float a_ACF)
{
  AppendUint32(a_Bytes, a_ID1);
  AppendUint32(a_Bytes, a_ID2);
  AppendFloat(a_Bytes, a_ACF);
}

// The part of a record before its LOR slots, without gaps: 2 + 4 + 3 x 4 + 2 = 20 bytes. A struct
// copied whole would usually carry alignment bytes after the 16-bit type.
std::string Scalars(int16_t a_Type, uint32_t a_Time, float a_Scatter, float a_Random, float a_Norm, uint16_t a_N)
{
  std::string bytes;
  AppendInt16(bytes, a_Type);
  AppendUint32(bytes, a_Time);
  AppendFloat(bytes, a_Scatter);
  AppendFloat(bytes, a_Random);
  AppendFloat(bytes, a_Norm);
  AppendUint16(bytes, a_N);
  return bytes;
}

// Writes the event into a fresh file and returns its bytes.
std::string WriteToFile(const oListModeEvent& a_Event, bool a_Equal, unsigned short a_Max, int& a_Status)
{
  FILE* file = std::fopen("event.tlm", "wb");
  a_Status = a_Event.WriteEvent(file, a_Equal, a_Max);
  // Closing flushes the buffered record; read back before this, the file could still look empty.
  std::fclose(file);
  return ReadFile("event.tlm");
}
}  // namespace

class ListModeEventWrite : public ScratchDirTest {};

TEST_F(ListModeEventWrite, RecordsWithAndWithoutPadding)
{
  oListModeEvent empty(7, 1500u, 0.25f, 0.5f, 1.0f, 0);
  oListModeEvent two(3, 42u, 0.0f, 0.0f, 2.0f, 2);
  two.AddLOR(0, 10u, 20u, 1.5f);
  two.AddLOR(1, 30u, 40u, 2.5f);

  std::string padding;
  // An unused slot holds the IDs 0 and 0 and the factor -1. The event with two LORs needs 6 - 2 =
  // 4 of them.
  for (int i = 0; i < 6; i++) AppendEntry(padding, 0u, 0u, -1.0f);
  std::string twoEntries;
  AppendEntry(twoEntries, 10u, 20u, 1.5f);
  AppendEntry(twoEntries, 30u, 40u, 2.5f);
  std::string fourPadding;
  for (int i = 0; i < 4; i++) AppendEntry(fourPadding, 0u, 0u, -1.0f);

  // A record is 20 bytes of scalars and 12 per entry.
  struct Case
  {
    const oListModeEvent* m_Event;
    bool m_Equal;
    // Slots per record when m_Equal is set. The unpadded cases pass 6 as well and still get only
    // their own entries: 20 + 2 x 12 = 44 bytes.
    unsigned short m_Max;
    std::string m_Expected;
    size_t m_Size;
  };
  const Case cases[] = {
    {&empty, true, 6, Scalars(7, 1500u, 0.25f, 0.5f, 1.0f, 0) + padding, 92},
    {&empty, false, 6, Scalars(7, 1500u, 0.25f, 0.5f, 1.0f, 0), 20},
    {&two, true, 2, Scalars(3, 42u, 0.0f, 0.0f, 2.0f, 2) + twoEntries, 44},  // n = M: no padding
    {&two, true, 6, Scalars(3, 42u, 0.0f, 0.0f, 2.0f, 2) + twoEntries + fourPadding, 92},
    {&two, false, 6, Scalars(3, 42u, 0.0f, 0.0f, 2.0f, 2) + twoEntries, 44},
  };
  for (const Case& c : cases)
  {
    int status = -1;
    const std::string bytes = WriteToFile(*c.m_Event, c.m_Equal, c.m_Max, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes, c.m_Expected);
    EXPECT_EQ(bytes.size(), c.m_Size);
    EXPECT_EQ(c.m_Event->RecordBytes(c.m_Equal, c.m_Max), c.m_Size);
    // The factor of the first entry, a padding one without LORs, is the bit
    // pattern of -1.0f.
    if (c.m_Event == &empty && c.m_Equal)
    {
      // Offset 28 is the 20 bytes of scalars plus two IDs of 4 bytes. The length 4 must be given
      // because the literal starts with zero bytes, which would otherwise end the string.
      EXPECT_EQ(bytes.substr(28, 4), std::string("\x00\x00\x80\xBF", 4));
    }
  }
}

TEST_F(ListModeEventWrite, MoreLORsThanSlotsIsRefusedWithoutWriting)
{
  oListModeEvent event(1, 0u, 0.0f, 0.0f, 1.0f, 3);
  for (unsigned short i = 0; i < 3; i++) event.AddLOR(i, i, i + 1u, 1.0f);
  testing::internal::CaptureStderr();
  int status = -1;
  const std::string bytes = WriteToFile(event, true, 2, status);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // An empty file shows that the LOR count is checked before the scalars go out; a record refused
  // halfway would leave stray bytes.
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(err, "***** oListModeEvent::WriteEvent() -> Event holds more LORs (3) than the maximum number of LORs per event (2) !\n");
}

TEST_F(ListModeEventWrite, ShortWriteIsReportedWithBothCounts)
{
  oListModeEvent event(1, 0u, 0.0f, 0.0f, 1.0f, 1);
  event.AddLOR(0, 5u, 6u, 1.0f);
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // On Linux /dev/full opens normally and fails writes as if the disk were full. Without a buffer
  // the error is met inside WriteEvent; with one, the 92 bytes could be accepted and the error
  // would surface only at fclose.
  std::setvbuf(full, nullptr, _IONBF, 0);
  testing::internal::CaptureStderr();
  const int status = event.WriteEvent(full, true, 6);
  const std::string err = testing::internal::GetCapturedStderr();
  std::fclose(full);
  EXPECT_EQ(status, 1);
  // The counts are values, not bytes: 6 scalars + 6 slots x 3 values = 24.
  EXPECT_EQ(err, "***** oListModeEvent::WriteEvent() -> Failed to write all data (24) for given event (0 written) !\n");
}

TEST(ListModeEvent, ConstructionAndResizing)
{
  oListModeEvent empty(4);
  EXPECT_EQ(empty.m_TypeOrCounts, 0);
  EXPECT_EQ(empty.m_TimeMs, 0u);
  EXPECT_EQ(empty.m_NormalizationFactor, 0.0f);
  EXPECT_EQ(empty.m_NbLORs, 0);
  EXPECT_EQ(empty.GetCapacity(), 4u);

  oListModeEvent event(2, 10u, 0.0f, 0.0f, 1.0f, 3);
  event.AddLOR(0, 1u, 2u, 1.25f);
  event.AddLOR(1, 3u, 4u, 1.5f);
  event.AddLOR(2, 5u, 6u, 1.75f);
  // Going from 3 to 2 lowers count and capacity together and drops the last LOR; entry 1 must keep
  // its IDs and factor.
  event.ChangeNbLORs(2);
  EXPECT_EQ(event.m_NbLORs, 2);
  EXPECT_EQ(event.GetCapacity(), 2u);
  EXPECT_EQ(event.m_CrystalID1[1], 3u);
  EXPECT_EQ(event.m_CrystalID2[1], 4u);
  EXPECT_EQ(event.m_ACF[1], 1.5f);
}

TEST(ListModeEvent, DescribePrintsCountsOrTypeWithCurrentPrecision)
{
  oListModeEvent counts(-3, 1234u, 0.5f, 0.25f, 1.5f, 2);
  counts.AddLOR(0, 100u, 200u, 1.0f);
  counts.AddLOR(1, 300u, 400u, 2.0f);
  testing::internal::CaptureStdout();
  counts.Describe(true, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Time (msec): 1234\n"
            "Counts: -3 | Number of contributing LORs: 2\n"
            "Scatter rate (count/s): 0.5 | Random rate (count/s): 0.25\n"
            "Normalization factor: 1.5\n"
            "  --> LOR 1 | ACF: 1 | crystal ID1: 100 | crystal ID2: 200\n"
            "  --> LOR 2 | ACF: 2 | crystal ID1: 300 | crystal ID2: 400\n"
            "Mean ACF: 1.5\n");

  oListModeEvent prompt(2, 7u, 0.0f, 0.0f, 1.0f, 1);
  prompt.AddLOR(0, 1u, 2u, 1.1f);
  // Describe prints with the precision it finds: 1.1f shows as 1.100000024 with 10 digits and as
  // 1.1 with 6. The old value is put back because the whole test program shares std::cout.
  const std::streamsize previous = std::cout.precision(10);
  testing::internal::CaptureStdout();
  prompt.Describe(false, false);
  const std::string text = testing::internal::GetCapturedStdout();
  std::cout.precision(previous);
  EXPECT_EQ(text,
            "Time (msec): 7\n"
            "Type: prompt | Number of contributing LORs: 1\n"
            "Scatter rate (count/s): 0 | Random rate (count/s): 0\n"
            "Normalization factor: 1\n"
            "Mean ACF: 1.100000024\n");

  // With no LOR the requested list stays empty, and the mean is printed as 0 instead of the
  // quotient 0 / 0.
  oListModeEvent delayed(0, 7u, 0.0f, 0.0f, 1.0f, 0);
  testing::internal::CaptureStdout();
  delayed.Describe(false, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Time (msec): 7\n"
            "Type: delayed | Number of contributing LORs: 0\n"
            "Scatter rate (count/s): 0 | Random rate (count/s): 0\n"
            "Normalization factor: 1\n"
            "Mean ACF: 0\n");
}
