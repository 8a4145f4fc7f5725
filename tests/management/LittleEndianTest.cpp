/*
 * Checks that fixed-width integers and floats are stored least significant byte first and read
 * back unchanged, then that byte reversal stays inside each item. One eight-byte buffer is reused,
 * so each read depends on the write just before it.
 */
#include "oLittleEndian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Each value with the bytes worked out by hand, least significant first.
TEST(LittleEndian, PutAndGetEveryWidthAgainstHandWorkedBytes)
{
  unsigned char b[8];
  // The writer returns the position after its last byte, here b + 2, so that consecutive writes
  // can be chained.
  EXPECT_EQ(Misc_PutUint16LE(b, 0x1234u), b + 2);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 2), (std::vector<unsigned char>{0x34, 0x12}));
  EXPECT_EQ(Misc_GetUint16LE(b), 0x1234u);

  Misc_PutInt16LE(b, -2);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 2), (std::vector<unsigned char>{0xFE, 0xFF}));
  EXPECT_EQ(Misc_GetInt16LE(b), -2);

  EXPECT_EQ(Misc_PutInt32LE(b, -123456789), b + 4);  // 0xF8A432EB
  EXPECT_EQ(std::vector<unsigned char>(b, b + 4), (std::vector<unsigned char>{0xEB, 0x32, 0xA4, 0xF8}));
  EXPECT_EQ(Misc_GetInt32LE(b), -123456789);
  // The same four bytes read without sign give 2^32 - 123456789 = 4171510507, which is 0xF8A432EB.
  EXPECT_EQ(Misc_GetUint32LE(b), 0xF8A432EBu);

  Misc_PutFloatLE(b, 1.5f);  // 0x3FC00000
  EXPECT_EQ(std::vector<unsigned char>(b, b + 4), (std::vector<unsigned char>{0x00, 0x00, 0xC0, 0x3F}));
  EXPECT_EQ(Misc_GetFloatLE(b), 1.5f);

  EXPECT_EQ(Misc_PutInt64LE(b, -2), b + 8);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8),
            (std::vector<unsigned char>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Misc_GetInt64LE(b), -2);
  EXPECT_EQ(Misc_GetUint64LE(b), 0xFFFFFFFFFFFFFFFEull);

  Misc_PutDoubleLE(b, -0.75);  // 0xBFE8000000000000
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8),
            (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0xE8, 0xBF}));
  EXPECT_EQ(Misc_GetDoubleLE(b), -0.75);
}

TEST(LittleEndian, ReverseItemBytesSwapsEachItemOnly)
{
  unsigned char items[6] = {1, 2, 3, 4, 5, 6};
  // The item count comes before the item size: 3 items of 2 bytes cover the 6 bytes.
  Misc_ReverseItemBytes(items, 3, 2);
  EXPECT_EQ(std::vector<unsigned char>(items, items + 6), (std::vector<unsigned char>{2, 1, 4, 3, 6, 5}));
  unsigned char words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Misc_ReverseItemBytes(words, 2, 4);
  EXPECT_EQ(std::vector<unsigned char>(words, words + 8), (std::vector<unsigned char>{4, 3, 2, 1, 8, 7, 6, 5}));
}
