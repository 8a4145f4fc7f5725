// Fixtures of the float precorrected and net-trues input tests: their
// headers, the data files both readers refuse before allocating, and the
// crystal pairs of the first bins of a sinogram.
#ifndef VELDAR_TESTS_RAWINPUTFIXTURES_H
#define VELDAR_TESTS_RAWINPUTFIXTURES_H

#include "SinoTestFixtures.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rawinputs
{
// The six counted lines of an Interfile float precorrected header.
struct FloatHeader
{
  std::string m_DataName = "f.dat";
  int m_NbElements = 4;
  int m_NbViews = 3;
  int m_NbSinograms = 2;
  int m_Span = 11;
  int m_MaxRingDiff = 60;

  std::vector<std::string> Lines() const
  {
    return {"!INTERFILE:=",
            "!name of data file:=" + m_DataName,
            "matrix size[1]:=" + std::to_string(m_NbElements),
            "matrix size[2]:=" + std::to_string(m_NbViews),
            "matrix size[3]:=" + std::to_string(m_NbSinograms),
            "%axial compression:=" + std::to_string(m_Span),
            "%maximum ring difference:=" + std::to_string(m_MaxRingDiff)};
  }
};

// The twelve counted lines of an Interfile net-trues header; an empty
// isotope leaves its line out.
struct NetTrueHeader
{
  std::string m_DataName = "n.dat";
  std::string m_Isotope = "F-18";
  int m_NbElements = 4;
  int m_NbViews = 3;
  int m_NbSinograms = 2;
  int m_Span = 11;

  std::vector<std::string> Lines() const
  {
    std::vector<std::string> lines = {"!INTERFILE:=", "!name of data file:=" + m_DataName};
    if (!m_Isotope.empty()) lines.push_back("!isotope name:=" + m_Isotope);
    const std::vector<std::string> rest = {"matrix size[1]:=" + std::to_string(m_NbElements),
                                           "matrix size[2]:=" + std::to_string(m_NbViews),
                                           "matrix size[3]:=" + std::to_string(m_NbSinograms),
                                           "%axial compression:=" + std::to_string(m_Span),
                                           "%maximum ring difference:=60",
                                           "%total prompts:=1000",
                                           "%total randoms:=200",
                                           "%total net trues:=800",
                                           "image duration (sec):=300",
                                           "image relative start time (sec):=10"};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
  }
};

// A data file that a reader refuses before allocating anything for it, and
// the end of the error line (after "() -> ") for an input named a_What.
struct BadDataCase
{
  std::string m_Name;
  std::function<void(const std::string&)> m_Make;
  std::string m_Error;
};

// a_NbValues values of a_ItemBytes bytes are expected from the data path.
inline std::vector<BadDataCase> BadDataFileCases(const std::string& a_What, const std::string& a_Path,
                                                 int64_t a_NbValues, int64_t a_ItemBytes)
{
  const std::string shortRead =
    "Failed to read all data (" + std::to_string(a_NbValues) + ") in file '" + a_Path + "' (" +
    std::to_string(a_NbValues - 1) + " read) !";
  return {
    {"missing", [](const std::string&) {}, "Input " + a_What + " '" + a_Path + "' is missing or corrupted !"},
    {"directory", [](const std::string& a_Data) { std::filesystem::create_directory(a_Data); },
     "Input " + a_What + " '" + a_Path + "' is not a regular file !"},
    // Opening a pipe for reading would wait for a writer.
    {"named pipe", [](const std::string& a_Data) { ASSERT_EQ(::mkfifo(a_Data.c_str(), 0600), 0); },
     "Input " + a_What + " '" + a_Path + "' is not a regular file !"},
    {"one value short",
     [a_NbValues, a_ItemBytes](const std::string& a_Data) {
       testsupport::WriteFile(a_Data, std::string(static_cast<size_t>((a_NbValues - 1) * a_ItemBytes), '\1'));
     },
     shortRead},
    {"half a value short",
     [a_NbValues, a_ItemBytes](const std::string& a_Data) {
       testsupport::WriteFile(a_Data,
                              std::string(static_cast<size_t>(a_NbValues * a_ItemBytes - a_ItemBytes / 2), '\1'));
     },
     shortRead},
  };
}

// A reader under test: how to run it on a header, the start of its error
// lines, and whether it has allocated or loaded its array.
struct ReaderUnderTest
{
  std::string m_Prefix;  // "***** oSinoModeCreation::<method>() -> "
  std::string m_What;    // the input's name in its error lines
  int64_t m_ItemBytes;   // bytes of one data value
  std::function<int(oSinoModeCreation&, const std::string&)> m_Read;
  std::function<bool(const oSinoModeCreation&)> m_Allocated;
  std::function<bool(const oSinoModeCreation&)> m_Loaded;
};

// Dimensions written into a header, and the end of the error line refusing
// them (the header is "dims.hdr").
struct DimensionCase
{
  int m_Elements, m_Views, m_Sinograms, m_Span;
  std::string m_Error;
};

// Each case is refused with exactly its one error line, before anything is
// allocated.
template <typename Header>
void ExpectDimensionsRefused(const ReaderUnderTest& a_Reader, const std::vector<DimensionCase>& a_Cases)
{
  for (const DimensionCase& c : a_Cases)
  {
    Header header;
    header.m_NbElements = c.m_Elements;
    header.m_NbViews = c.m_Views;
    header.m_NbSinograms = c.m_Sinograms;
    header.m_Span = c.m_Span;
    sinofixtures::WriteLines("dims.hdr", header.Lines());
    auto converter = sinofixtures::MakeConverter();
    EXPECT_EQ(sinofixtures::ErrLines([&] { EXPECT_EQ(a_Reader.m_Read(*converter, "dims.hdr"), 1); }),
              (std::vector<std::string>{a_Reader.m_Prefix + c.m_Error}))
      << c.m_Error;
    EXPECT_FALSE(a_Reader.m_Allocated(*converter)) << c.m_Error;
  }
}

// Every case of BadDataFileCases for a header of the default 24 values is
// refused with exactly its one error line, before anything is allocated.
template <typename Header>
void ExpectBadDataFilesRefused(const ReaderUnderTest& a_Reader)
{
  for (const BadDataCase& c : BadDataFileCases(a_Reader.m_What, "bad.dat", 24, a_Reader.m_ItemBytes))
  {
    Header header;
    header.m_DataName = "bad.dat";
    sinofixtures::WriteLines("bad.hdr", header.Lines());
    std::filesystem::remove_all("bad.dat");
    c.m_Make("bad.dat");
    auto converter = sinofixtures::MakeConverter();
    EXPECT_EQ(sinofixtures::ErrLines([&] { EXPECT_EQ(a_Reader.m_Read(*converter, "bad.hdr"), 1); }),
              (std::vector<std::string>{a_Reader.m_Prefix + c.m_Error}))
      << c.m_Name;
    EXPECT_FALSE(a_Reader.m_Allocated(*converter)) << c.m_Name;
    EXPECT_FALSE(a_Reader.m_Loaded(*converter)) << c.m_Name;
  }
}

// Ranges that the refusal of a number out of its field names.
const std::string kInt32Range = "-2147483648 to 2147483647";
const std::string kInt64Range = "-9223372036854775808 to 9223372036854775807";
// A ring difference is at least 0; times are unsigned 32-bit seconds.
const std::string kRingDifferenceRange = "0 to 2147483647";
const std::string kSecondsRange = "0 to 4294967295";

// Lines added after the counted keys of a header, and the line (without its
// carriage returns) and range that the refusal names.
struct RangeCase
{
  std::vector<std::string> m_Lines;
  std::string m_Quoted;
  std::string m_Range;
};

// Each case is refused with exactly its one error line, before anything is
// allocated (the header is "range.hdr").
template <typename Header>
void ExpectValuesOutOfRangeRefused(const ReaderUnderTest& a_Reader, const std::vector<RangeCase>& a_Cases)
{
  for (const RangeCase& c : a_Cases)
  {
    std::vector<std::string> lines = Header().Lines();
    lines.insert(lines.end(), c.m_Lines.begin(), c.m_Lines.end());
    sinofixtures::WriteLines("range.hdr", lines);
    auto converter = sinofixtures::MakeConverter();
    EXPECT_EQ(sinofixtures::ErrLines([&] { EXPECT_EQ(a_Reader.m_Read(*converter, "range.hdr"), 1); }),
              (std::vector<std::string>{a_Reader.m_Prefix + "Value of line '" + c.m_Quoted +
                                        "' in header file 'range.hdr' is out of range (" + c.m_Range + ") !"}))
      << c.m_Quoted;
    EXPECT_FALSE(a_Reader.m_Allocated(*converter)) << c.m_Quoted;
  }
}

// Gap-free transaxial indices (0 .. 447) of the two crystals of bin
// (element, view) of the mMR format: position 1 = e / 2 + v - 86 and
// position 2 = v + 338 - (e + 1) / 2, each wrapped once into 0 .. 503; a
// position p is index p - (p / 9 + 1). Valid for bins that touch no gap.
inline uint32_t FirstCrystalIndex(int a_Element, int a_View)
{
  int position = a_Element / 2 + a_View - 86;
  if (position < 0) position += 504;
  return static_cast<uint32_t>(position - (position / 9 + 1));
}
inline uint32_t SecondCrystalIndex(int a_Element, int a_View)
{
  int position = a_View + 338 - (a_Element + 1) / 2;
  if (position >= 504) position -= 504;
  return static_cast<uint32_t>(position - (position / 9 + 1));
}

// Crystals per ring of the mMR: a crystal ID is ring x 448 + index.
const uint32_t kCrystalsPerRing = 448;
}  // namespace rawinputs

#endif
