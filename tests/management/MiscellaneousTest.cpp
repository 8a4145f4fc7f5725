/*
 * Tests a set of free helper functions: isotope lookup, random seeding, byte swapping of a float,
 * rounding, and mirroring of a volume held as a flat array. The mirror tests share one 3 x 2 x 2
 * volume holding 1 to 12 and compare whole results with literal lists, for float and double, by
 * direct call and by name. The failure tests capture standard error and compare the complete
 * message, after the sanitizer's lines have been filtered out.
 */
#include "oMiscellaneous.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// An allocation that cannot be served returns null, as without the
// sanitizer, so that the tests of failed allocations can run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace
{
// Captured standard error without the address sanitizer's own warning lines
// (they begin with "==").
std::string ErrorsWithoutSanitizerLines(const std::string& a_Captured)
{
  std::string kept, line;
  for (char c : a_Captured)
  {
    line.push_back(c);
    if (c != '\n') continue;
    if (line.rfind("==", 0) != 0) kept += line;
    line.clear();
  }
  // A last piece without a line end is kept whatever it begins with, because the filter judges
  // complete lines.
  return kept + line;
}
}  // namespace

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

TEST(IsotopeTable, EveryEntryAndMisses)
{
  struct Case
  {
    const char* m_Name;
    float m_HalfLife;
    float m_Ratio;
    int m_Result;
  };
  // The lookup is exact: "f-18" and "F-18 " with a trailing blank both miss. A miss returns 1 but
  // still sets half-life 0 and ratio 1, the same values that "" and "INF" give with result 0.
  const Case cases[] = {
    {"", 0.0f, 1.0f, 0},           {"Br-75", 5802.0f, 0.725f, 0},     {"C-11", 1223.0f, 1.0f, 0},
    {"Cu-62", 584.4f, 0.98f, 0},   {"Cu-64", 45720.0f, 0.179f, 0},    {"F-18", 6586.2f, 0.967f, 0},
    {"Mn-52", 483062.0f, 0.296f, 0}, {"Ga-68", 4057.7f, 0.89f, 0},    {"Ge-68", 23399000.0f, 0.891f, 0},
    {"N-13", 597.9f, 1.0f, 0},     {"O-14", 70.606f, 1.0f, 0},        {"O-15", 122.24f, 1.0f, 0},
    {"Rb-82", 76.38f, 0.955f, 0},  {"Na-22", 82110000.0f, 0.9f, 0},   {"Zn-62", 33070.0f, 1.064f, 0},
    {"Br-76", 58320.0f, 0.57f, 0}, {"K-38", 458.2f, 0.995f, 0},       {"INF", 0.0f, 1.0f, 0},
    {"f-18", 0.0f, 1.0f, 1},       {"F-18 ", 0.0f, 1.0f, 1},          {"Xx-99", 0.0f, 1.0f, 1},
  };
  for (const Case& c : cases)
  {
    // Neither -7 is an expected value, so an output left unset shows, also for a miss.
    float halfLife = -7.0f, ratio = -7.0f;
    EXPECT_EQ(Misc_GetIsotopeCharacteristics(c.m_Name, halfLife, ratio), c.m_Result) << c.m_Name;
    EXPECT_EQ(halfLife, c.m_HalfLife) << c.m_Name;
    EXPECT_EQ(ratio, c.m_Ratio) << c.m_Name;
  }
}

TEST(RandomSeed, GivenAndTimeTimesPid)
{
  // The returned seed must also be the one in force: seeding again with 12345 has to repeat the
  // first draw.
  EXPECT_EQ(Misc_InitRandomGenerator(12345), 12345);
  const long first = random();
  srandom(12345u);
  EXPECT_EQ(first, random());
  // Zero is taken as a given seed, unlike -1 below, which asks for a computed one.
  EXPECT_EQ(Misc_InitRandomGenerator(0), 0);

  // The second may change during the call, so the clock is read on both sides and either product
  // is accepted. The product is unsigned so that it wraps modulo 2^32 instead of overflowing a
  // signed type.
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  const int seed = Misc_InitRandomGenerator(-1);
  const uint32_t after = static_cast<uint32_t>(time(nullptr));
  const uint32_t pid = static_cast<uint32_t>(getpid());
  const int32_t low = static_cast<int32_t>(before * pid), high = static_cast<int32_t>(after * pid);
  EXPECT_TRUE(seed == low || seed == high) << seed;
  // This draw must come before the reseeding below, since it shows the state the helper left
  // behind.
  const long drawn = random();
  srandom(static_cast<unsigned int>(seed));
  EXPECT_EQ(drawn, random());
}

TEST(EndianSwap, ReversesBytes)
{
  // These are the bytes of 1.0f on a little-endian machine; the assertion after the copy ends the
  // test on a machine with another order.
  const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3F};
  float value;
  std::memcpy(&value, one, 4);
  ASSERT_EQ(value, 1.0f);
  const float swapped = Misc_EndianSwap(value);
  unsigned char bytes[4];
  std::memcpy(bytes, &swapped, 4);
  EXPECT_EQ(bytes[0], 0x3F);
  EXPECT_EQ(bytes[1], 0x80);
  EXPECT_EQ(bytes[2], 0x00);
  EXPECT_EQ(bytes[3], 0x00);
  const float back = Misc_EndianSwap(swapped);
  EXPECT_EQ(std::memcmp(&back, &value, 4), 0);
}

TEST(RoundMe, HalvesGoDown)
{
  // 1.5 giving 1 rules out rounding halves to even, 2.6 giving 3 rules out truncation, and -2.5
  // giving -3 shows that a half goes to the lower integer, not towards zero.
  const std::pair<float, int> cases[] = {{2.5f, 2}, {2.6f, 3}, {-2.5f, -3}, {-2.4f, -2}, {7.0f, 7}, {0.5f, 0}, {1.5f, 1}, {-0.6f, -1}};
  for (const auto& c : cases) EXPECT_EQ(Round_Me(c.first), c.second) << c.first;
}

namespace
{
// Read as 3 x 2 x 2 with x fastest, the voxel at (x, y, z) holds 1 + x + 3 * (y + 2 * z); for
// example (0, 1, 1) holds 10.
template <typename T>
std::vector<T> Volume12()
{
  std::vector<T> v;
  for (int i = 1; i <= 12; i++) v.push_back(static_cast<T>(i));
  return v;
}

template <typename T>
void CheckMirrors()
{
  using Flip = int (*)(T*, int, int, int, int);
  struct Case
  {
    const char* m_Name;
    Flip m_Flip;
    std::vector<int> m_Expected;
  };
  // The pointer type selects the float or double form of each mirror. A call through a pointer has
  // no default arguments, so the thread count is always passed here.
  const std::vector<Case> cases = {
    {"X", Misc_FlipX, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
    {"Y", Misc_FlipY, {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9}},
    {"Z", Misc_FlipZ, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
    {"XY", Misc_FlipXY, {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}},
    {"XZ", Misc_FlipXZ, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
    {"YZ", Misc_FlipYZ, {10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3}},
    {"XYZ", Misc_FlipXYZ, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases)
  {
    std::vector<T> v = Volume12<T>();
    std::vector<T> expected(c.m_Expected.begin(), c.m_Expected.end());
    // The slices may be mirrored on several threads: the same volume.
    for (int nbThreads : {1, 2, 3})
    {
      v = Volume12<T>();
      EXPECT_EQ(c.m_Flip(v.data(), 3, 2, 2, nbThreads), 0) << c.m_Name;
      EXPECT_EQ(v, expected) << c.m_Name << " on " << nbThreads << " threads";
    }
    // The volume still holds the mirrored result of the last thread count, and applying the same
    // mirror again must restore 1 to 12.
    EXPECT_EQ(c.m_Flip(v.data(), 3, 2, 2, 1), 0) << c.m_Name;
    EXPECT_EQ(v, Volume12<T>()) << c.m_Name << " twice";
    // A dimension below 1 touches nothing.
    for (int bad : {0, -3})
    {
      EXPECT_EQ(c.m_Flip(v.data(), bad, 2, 2, 1), 0);
      EXPECT_EQ(c.m_Flip(v.data(), 3, bad, 2, 1), 0);
      EXPECT_EQ(c.m_Flip(v.data(), 3, 2, bad, 1), 0);
    }
    EXPECT_EQ(v, Volume12<T>()) << c.m_Name << " bad dimension";
  }
}
}  // namespace

TEST(Mirrors, FloatAndDoubleOn3x2x2) { CheckMirrors<float>(); CheckMirrors<double>(); }

TEST(Mirrors, SingleColumnFlipXUnchanged)
{
  // With one column each row is its own mirror image, so the values must stay in place.
  std::vector<float> v = {1, 2, 3, 4};
  Misc_FlipX(v.data(), 1, 2, 2);
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4}));
}

// Each name applies the mirror of its letters; the expected volumes are those
// of the 3 x 2 x 2 volume 1 ... 12 worked out by hand.
TEST(Mirrors, FlipImageByName)
{
  const std::vector<float> original = Volume12<float>();
  // Names are matched exactly, including case and letter order: "ZX" is not "XZ". An unknown name
  // is not an error and returns 0.
  for (const char* unchanged : {"NONE", "xy", "ZX", "", "YX", "X "})
  {
    std::vector<float> v = original;
    EXPECT_EQ(Misc_FlipImage(unchanged, v.data(), 3, 2, 2), 0);
    EXPECT_EQ(v, original) << '"' << unchanged << '"';
  }
  const std::pair<const char*, std::vector<float>> named[] = {
    {"X", {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},   {"Y", {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9}},
    {"Z", {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},   {"XY", {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}},
    {"XZ", {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},  {"YZ", {10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3}},
    {"XYZ", {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : named)
  {
    std::vector<float> v = original;
    EXPECT_EQ(Misc_FlipImage(c.first, v.data(), 3, 2, 2), 0);
    EXPECT_EQ(v, c.second) << c.first;
  }
}

// A volume whose temporary copy cannot be had (2^60 values, or a count beyond
// 64 bits) is left as it is, with an error line naming the mirror, and the
// failure is returned.
TEST(Mirrors, TemporaryVolumeThatCannotBeAllocated)
{
  const int huge = 1 << 20;
  const std::string line = "Failed to allocate a temporary volume of [1048576;1048576;1048576] values, the volume "
                           "is not mirrored !\n";
  std::vector<float> v = Volume12<float>();
  testing::internal::CaptureStderr();
  // The array really holds 12 values, so the call must fail before it touches the volume; going on
  // with these dimensions would run far past its end.
  EXPECT_EQ(Misc_FlipY(v.data(), huge, huge, huge), 1);
  EXPECT_EQ(ErrorsWithoutSanitizerLines(testing::internal::GetCapturedStderr()), "***** Misc_FlipY() -> " + line);
  testing::internal::CaptureStderr();
  // The message names the mirror that was chosen, not the function called here.
  EXPECT_EQ(Misc_FlipImage("XZ", v.data(), huge, huge, huge), 1);
  EXPECT_EQ(ErrorsWithoutSanitizerLines(testing::internal::GetCapturedStderr()), "***** Misc_FlipXZ() -> " + line);
  std::vector<double> d = Volume12<double>();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Misc_FlipZ(d.data(), huge, huge, huge), 1);
  EXPECT_EQ(ErrorsWithoutSanitizerLines(testing::internal::GetCapturedStderr()), "***** Misc_FlipZ() -> " + line);
  // The product is close to 2^93, so a count kept in 64 bits would wrap and could pass for a size
  // that can be allocated.
  const int largest = 2147483647;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Misc_FlipXYZ(v.data(), largest, largest, largest), 1);
  EXPECT_EQ(ErrorsWithoutSanitizerLines(testing::internal::GetCapturedStderr()),
            "***** Misc_FlipXYZ() -> Failed to allocate a temporary volume of [2147483647;2147483647;2147483647] "
            "values, the volume is not mirrored !\n");
  EXPECT_EQ(v, Volume12<float>());
  EXPECT_EQ(d, Volume12<double>());
}
