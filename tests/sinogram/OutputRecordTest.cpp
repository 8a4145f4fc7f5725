/*
 * Checks the byte layout of an encoded histogram event record. A fixed four-line bin is encoded
 * into a buffer sized by the library's own byte count, then compared with a string built field by
 * field. The layout decides which optional floats are written and whether crystal pairs are padded
 * up to a maximum.
 */
#include "TestSupport.h"

#include "oVeldarHistogramRecord.h"

#include <vector>

using namespace testsupport;

namespace
{
// The two ID ranges do not overlap, so swapped or non-interleaved crystals change the encoded
// bytes.
const uint32_t kFirst[4] = {1000u, 1001u, 1002u, 1003u};
const uint32_t kSecond[4] = {2000u, 2001u, 2002u, 2003u};

VeldarHistogramEventRecord FourLineBin()
{
  VeldarHistogramEventRecord record;
  record.m_TimeMs = 599999u;
  record.m_ACF = 1.75f;
  record.m_RandomRate = 0.05f;
  record.m_NormalizationFactor = 2.0f;
  record.m_PromptCount = 12.0f;
  record.m_ScatterRate = 0.125f;
  record.m_NbLORs = 4;
  // The record holds bare pointers, which stay valid after the return because both arrays have
  // static storage.
  record.mp_CrystalID1 = kFirst;
  record.mp_CrystalID2 = kSecond;
  return record;
}

std::string Encode(const VeldarHistogramEventRecord& a_Record, const VeldarHistogramRecordLayout& a_Layout)
{
  std::vector<unsigned char> buffer(VeldarHistogramRecordBytes(a_Record.m_NbLORs, a_Layout));
  const std::size_t bytes = EncodeVeldarHistogramRecord(a_Record, a_Layout, buffer.data());
  // The explicit length keeps the zero bytes of the padding and of small integers, where a C
  // string would stop.
  return std::string(reinterpret_cast<const char*>(buffer.data()), bytes);
}
}  // namespace

TEST(VeldarHistogramRecord, FieldsInOrderForEveryFlagCombination)
{
  struct Case
  {
    // Each set flag adds one 4-byte float to a base of 58: time 4, prompts 4, line count 2, six
    // pairs of 8.
    VeldarCorrectionFlags m_Flags;
    std::size_t m_Bytes;
  };
  // Normalisation is always given on the command line; the others vary.
  const Case cases[] = {
    {{false, true, false, false}, 62u},
    {{true, true, false, false}, 66u},
    {{false, true, true, true}, 70u},
    {{true, true, true, true}, 74u},
    {{false, false, false, false}, 58u},
  };
  for (const Case& c : cases)
  {
    VeldarHistogramRecordLayout layout;
    layout.m_Flags = c.m_Flags;
    layout.m_EqualNumberOfLORs = true;
    layout.m_MaxLORs = 6;
    std::string expected;
    AppendUint32(expected, 599999u);
    if (c.m_Flags.m_Attenuation) AppendFloat(expected, 1.75f);
    if (c.m_Flags.m_Random) AppendFloat(expected, 0.05f);
    if (c.m_Flags.m_Normalization) AppendFloat(expected, 2.0f);
    AppendFloat(expected, 12.0f);
    if (c.m_Flags.m_Scatter) AppendFloat(expected, 0.125f);
    // The count is the real number of lines, 4, not the padded 6.
    AppendUint16(expected, 4);
    for (int i = 0; i < 4; i++)
    {
      AppendUint32(expected, kFirst[i]);
      AppendUint32(expected, kSecond[i]);
    }
    for (int i = 0; i < 4; i++) AppendUint32(expected, 0u);  // two padding pairs
    EXPECT_EQ(VeldarHistogramRecordBytes(4, layout), c.m_Bytes);
    const std::string encoded = Encode(FourLineBin(), layout);
    EXPECT_EQ(encoded.size(), c.m_Bytes);
    EXPECT_EQ(encoded, expected);
    // Items do not depend on the flags: 7 fields, absent ones included, plus 12 crystal IDs.
    EXPECT_EQ(VeldarHistogramExpectedItems(4, layout), 19);
  }
}

TEST(VeldarHistogramRecord, PaddingOnlyWithEqualLORCounts)
{
  VeldarHistogramRecordLayout layout;
  layout.m_Flags.m_Normalization = true;
  layout.m_MaxLORs = 6;
  layout.m_EqualNumberOfLORs = false;
  EXPECT_EQ(VeldarHistogramRecordBytes(4, layout), 4u + 4u + 4u + 2u + 32u);
  // Without padding, 7 fields plus 8 IDs.
  EXPECT_EQ(VeldarHistogramExpectedItems(4, layout), 15);
  EXPECT_EQ(Encode(FourLineBin(), layout).size(), 46u);
  // Only normalisation is on, leaving three of the four optional fields out.
  EXPECT_EQ(VeldarHistogramAbsentFields(layout), 3);

  // A bin with as many lines as the maximum gets no padding pair.
  layout.m_EqualNumberOfLORs = true;
  layout.m_MaxLORs = 4;
  EXPECT_EQ(Encode(FourLineBin(), layout).size(), 46u);
}
