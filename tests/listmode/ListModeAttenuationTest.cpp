// Attenuation input of the list-mode converter: the mu-map header's key
// counting, orientations, data path, size checks and failed reloads; the
// ACF sinogram; the half-voxel-shifted mu-map output.
#include "ListModeCreationFixtures.h"
#include "oOutputManager.h"

#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace lmfixtures;
using testsupport::ReadFile;
using testsupport::SplitLines;

namespace
{
// Expected lines are compared whole and exactly, so this text and each message after it have to
// match the converter's output to the character.
const std::string kPrefix = "***** oListModeCreation::InitAttenuation() -> ";
const std::string kSavePrefix = "***** oListModeCreation::SaveAttenuation() -> ";

// SaveAttenuation with an output manager of root a_Root.
int SaveWithManager(const oListModeCreation& a_Converter, const std::string& a_Root)
{
  // SaveAttenuation() takes no manager as an argument and finds it through the static pointer, so
  // the manager has to exist before the call. The result is kept, the manager deleted and the
  // pointer cleared in that order; a pointer left set would let a later save reach a deleted
  // object.
  oOutputManager* manager = new oOutputManager(a_Root, 0);
  const int result = a_Converter.SaveAttenuation();
  delete manager;
  oOutputManager::mp_Instance = nullptr;
  return result;
}

// Copies the volume out, so a test can hold the values from before a call and compare them
// afterwards. The length comes from the converter's own voxel count, so a mu-map has to be loaded.
std::vector<float> MuMapValues(const oListModeCreation& a_Converter)
{
  return std::vector<float>(a_Converter.GetMuMap(), a_Converter.GetMuMap() + a_Converter.GetMuMapNbVoxelsXYZ());
}

// Floats of a little-endian float32 file.
std::vector<float> ReadFloats(const std::string& a_Path)
{
  const std::string bytes = ReadFile(a_Path);
  // Whole values only: the integer division drops up to three trailing bytes, so the loop never
  // reads past the end of the string.
  std::vector<float> values(bytes.size() / 4);
  for (size_t i = 0; i < values.size(); ++i)
  {
    uint32_t bits = 0;
    // Builds the word from the most significant byte down, whatever the byte order of the host:
    // the bytes 00 00 80 3F become 0x3F800000, which is 1.0f. The cast to unsigned char matters:
    // where char is signed, 0x80 would widen to 0xFFFFFF80 and overwrite the higher bits with
    // ones.
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(bytes[4 * i + static_cast<size_t>(b)]);
    // Copies the bit pattern. An assignment would convert the integer's value instead: 0x3F800000
    // would become 1065353216.0f.
    std::memcpy(&values[i], &bits, 4);
  }
  return values;
}
}  // namespace

// Fixture of all tests below. They name their files relative to the scratch directory, which is
// also m_Dir, the base for the absolute paths that some of them need. The tests share one process,
// and with it the static output manager pointer.
class ListModeAttenuation : public testsupport::ScratchDirTest
{
  protected:
    // Runs also after a fatal assertion has ended a test early, so a manager made by that test
    // cannot be met through the pointer by the next one.
    void TearDown() override
    {
      // The system never resets the pointer; a test that made a manager does.
      oOutputManager::mp_Instance = nullptr;
      // The override replaces the base version, so the scratch directory's own clean-up has to be
      // called by hand.
      testsupport::ScratchDirTest::TearDown();
    }
};

// The whole path of a good load: the text printed, the flags, the sizes and the stored values. The
// field of view is voxels times voxel size on each axis: 2 x 2.08626 = 4.17252, 2 x 2 = 4 and 1 x
// 3 = 3 mm.
TEST_F(ListModeAttenuation, MuMapWithSevenKeysLoadsAndIsDescribed)
{
  WriteFloats("mu.img", {1.0f, 2.0f, 3.0f, 4.0f});
  WriteLines("mu.hdr", MuMapLines("mu.img", 2, 2, 1, "2.08626 2 3", {"patient orientation := HFS"}));
  auto converter = MakeConverter(1);
  // A fatal assertion inside a lambda leaves only the lambda. The test itself goes on, so a failed
  // load shows up in the expectations below as well.
  const std::vector<std::string> out = OutLines([&] { ASSERT_EQ(LoadMuMap(*converter, "mu.hdr", true), 0); });
  EXPECT_EQ(out, std::vector<std::string>({"oListModeCreation::InitAttenuation() -> Initialize u-map from file 'mu.hdr'0",
                                           "  --> Reading file 'mu.img' ...", "  --> Dimensions [2;2;1]",
                                           "  --> Voxel size [2.08626;2;3] mm", "  --> FOV size [4.17252;4;3] mm",
                                           "  --> Patient orientation: HFS"}));
  EXPECT_TRUE(converter->IsAttenuationLoaded());
  EXPECT_TRUE(converter->UsesMergedListSiddon());
  EXPECT_EQ(converter->GetMuMapNbVoxelsXY(), 4);
  EXPECT_EQ(converter->GetMuMapNbVoxelsXYZ(), 4);
  // An exact comparison in double precision: a size that had passed through a float would no
  // longer equal 2.08626.
  EXPECT_EQ(converter->GetMuMapVoxelSizeX(), 2.08626);
  // HFS mirrors the rows: row 0 becomes 3, 4.
  EXPECT_EQ(MuMapValues(*converter), std::vector<float>({3.0f, 4.0f, 1.0f, 2.0f}));
  EXPECT_EQ(converter->GetHalfVoxelShiftSignX(), 1.0);
  EXPECT_EQ(converter->GetHalfVoxelShiftSignY(), -1.0);
}

// Seven different keys are needed: the data file name, three matrix sizes and three scaling
// factors. Each variant starts from a complete header and changes one thing, so the result can be
// put down to that change.
TEST_F(ListModeAttenuation, KeyCountingOfTheHeader)
{
  const std::string failed = kPrefix + "Failed to get all data in header file 'mu.hdr' !";
  std::vector<std::string> noName = MuMapLines("mu.img", 2, 1, 1);
  // Index 1 is the line with the data file name; the six size and scale keys stay.
  noName.erase(noName.begin() + 1);
  std::vector<std::string> scaleWord = MuMapLines("mu.img", 2, 1, 1);
  scaleWord[5] = "scale factor [1] := 2";
  // The orientation line is not counted (without it the load warns).
  std::vector<std::string> scaleForm = MuMapLines("mu.img", 2, 1, 1, "2 2 2", {"patient orientation := HFP"});
  scaleForm[5] = "scale factor (mm/pixel) [1] := 2";
  // A repeat does not stand in for a missing key.
  std::vector<std::string> sizeTwice = MuMapLines("mu.img", 2, 1, 1);
  // Replaces the line of axis 2 by a second one for axis 1. Seven key lines are still there, but
  // only six different keys, so a plain count of lines would wrongly accept this header.
  sizeTwice[3] = "!matrix size [1] := 2";
  struct Case
  {
    std::vector<std::string> m_Lines;
    std::string m_Error;  // empty: loads
  };
  const Case cases[] = {
    {scaleForm, ""},
    // Each key is needed at least once: a repeat (its later value taken)
    // and a "matrix size" line without the index of an axis read (a fourth
    // axis, none) are harmless.
    {MuMapLines("mu.img", 2, 1, 1, "2 2 2", {"patient orientation := HFS", "!name of data file := mu.img"}), ""},
    {MuMapLines("mu.img", 2, 1, 7, "2 2 2", {"patient orientation := HFS", "!matrix size [3] := 1"}), ""},
    {MuMapLines("mu.img", 2, 1, 1, "2 2 2", {"patient orientation := HFS", "matrix size [4] := 1"}), ""},
    {MuMapLines("mu.img", 2, 1, 1, "2 2 2", {"patient orientation := HFS", "!matrix size := 9"}), ""},
    {MuMapLines("mu.img", 2, 1, 1, "9 2 2", {"patient orientation := HFS", "scaling factor (mm/pixel) [1] := 2"}),
     ""},
    {sizeTwice, failed},
    // "scale factor" without "(mm/pixel)" is not a key: 6.
    {scaleWord, failed},
    {noName, failed},
    {MuMapLines("mu.img", 2, 1, 1, "2 2 2", {"scaling factor (mm/pixel) := 2"}),
     kPrefix + "Found a scale factor but the dimension concerned is not given !"},
    // The e7 tools' keys are not read by this reader.
    {{"file_name := mu.img", "x_dimension 2", "y_dimension 1", "z_dimension 1", "pixel_size_x 2", "pixel_size_y 2",
      "pixel_size_z 2"},
     failed},
  };
  // Two values fit a 2 x 1 x 1 volume only, which also checks that the later value of a repeated
  // key counts: with the first "matrix size [3]", 7, the load would want 14 values and fail; with
  // the repeat, 1, it wants 2.
  WriteFloats("mu.img", {1.0f, 2.0f});
  for (const Case& c : cases)
  {
    WriteLines("mu.hdr", c.m_Lines);
    auto converter = MakeConverter();
    const std::vector<std::string> errors =
      ErrLines([&] { EXPECT_EQ(LoadMuMap(*converter, "mu.hdr"), c.m_Error.empty() ? 0 : 1); });
    // A good load has to be silent, warnings included, which is why the accepted headers all carry
    // an orientation. The refused ones carry none, yet one line is expected: missing keys end the
    // load before the orientation is looked at.
    if (c.m_Error.empty()) EXPECT_TRUE(errors.empty());
    else EXPECT_EQ(errors, std::vector<std::string>({c.m_Error}));
    EXPECT_EQ(converter->IsAttenuationLoaded(), c.m_Error.empty());
  }
}

TEST_F(ListModeAttenuation, OrientationMirrorsAndShiftSigns)
{
  // 1 x 2 x 2 volume: values y + 2 z + 1 (rows 1, 2 in slice 0; 3, 4 in slice 1).
  // Outside the table (also the values that only the sinogram reader's
  // table holds, and no line at all): no mirror and no shift, with a
  // warning; also after a mu-map whose orientation gave a shift.
  struct Case
  {
    std::string m_OrientationLine;
    std::vector<float> m_Stored;
    double m_SignX;
    double m_SignY;
    std::string m_Unknown;  // the orientation the warning quotes; "-": none
  };
  // With rows 1, 2 in slice 0 and 3, 4 in slice 1, a mirror in y swaps inside each slice (2, 1, 4,
  // 3), a mirror in z swaps the slices (3, 4, 1, 2) and both together reverse the list (4, 3, 2,
  // 1). HFS mirrors y, FFP mirrors z, FFS both, HFP neither, and UNKNOWN acts as HFS. The match is
  // case sensitive, so "hfs" falls outside the table. The volume is one voxel wide, so an x mirror
  // would not show here.
  const Case cases[] = {
    {"patient orientation := HFS", {2, 1, 4, 3}, 1.0, -1.0, "-"},
    {"patient orientation := UNKNOWN", {2, 1, 4, 3}, 1.0, -1.0, "-"},
    {"patient orientation := FFS", {4, 3, 2, 1}, 1.0, -1.0, "-"},
    {"patient orientation := HFP", {1, 2, 3, 4}, 1.0, 1.0, "-"},
    {"patient orientation := FFP", {3, 4, 1, 2}, 1.0, 1.0, "-"},
    {"patient orientation := hfs", {1, 2, 3, 4}, 0.0, 0.0, "hfs"},
    {"patient orientation := XYZ", {1, 2, 3, 4}, 0.0, 0.0, "XYZ"},
    {"patient orientation := ORIGINAL", {1, 2, 3, 4}, 0.0, 0.0, "ORIGINAL"},
    {"patient orientation := Y", {1, 2, 3, 4}, 0.0, 0.0, "Y"},
    {"", {1, 2, 3, 4}, 0.0, 0.0, ""},
  };
  WriteFloats("mu.img", {1, 2, 3, 4});
  WriteLines("hfs.hdr", MuMapLines("mu.img", 1, 2, 2, "2 2 2", {"patient orientation := HFS"}));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_OrientationLine);
    std::vector<std::string> extra;
    if (!c.m_OrientationLine.empty()) extra.push_back(c.m_OrientationLine);
    WriteLines("mu.hdr", MuMapLines("mu.img", 1, 2, 2, "2 2 2", extra));
    // A new converter for each case, so that no sign or volume of the case before can stand in for
    // a missing one.
    auto converter = MakeConverter();
    const std::vector<std::string> warnings = ErrLines([&] { ASSERT_EQ(LoadMuMap(*converter, "mu.hdr"), 0); });
    if (c.m_Unknown == "-") { EXPECT_EQ(warnings, std::vector<std::string>()); }
    else
    {
      EXPECT_EQ(warnings, std::vector<std::string>({"!!!!! oListModeCreation::InitAttenuation() -> Unknown patient "
                                                    "orientation '" + c.m_Unknown +
                                                    "': the u-map is not mirrored and gets no half voxel shift !"}));
    }
    EXPECT_EQ(MuMapValues(*converter), c.m_Stored);
    EXPECT_EQ(converter->GetHalfVoxelShiftSignX(), c.m_SignX);
    EXPECT_EQ(converter->GetHalfVoxelShiftSignY(), c.m_SignY);
  }
  WriteLines("mu.hdr", MuMapLines("mu.img", 1, 2, 2, "2 2 2", {"patient orientation := XYZ"}));
  auto converter = MakeConverter();
  // Here one converter is used twice on purpose. HFS leaves the signs +1 and -1, and the unknown
  // orientation that follows has to set both back to 0 instead of leaving them as they were.
  ASSERT_EQ(LoadMuMap(*converter, "hfs.hdr"), 0);
  ErrLines([&] { ASSERT_EQ(LoadMuMap(*converter, "mu.hdr"), 0); });
  EXPECT_EQ(MuMapValues(*converter), std::vector<float>({1, 2, 3, 4}));
  EXPECT_EQ(converter->GetHalfVoxelShiftSignX(), 0.0);
  EXPECT_EQ(converter->GetHalfVoxelShiftSignY(), 0.0);
}

// The three data files share one name and differ only in their value, so the value read tells
// which directory was used: 7 for the absolute header path, 8 for the relative one with a
// directory, 9 for the bare name.
TEST_F(ListModeAttenuation, DataFileLiesInTheHeadersDirectoryAlsoForAnAbsolutePath)
{
  MakeDir("abs");
  MakeDir("sub");
  WriteFloats("abs/mu.img", {7.0f});
  WriteFloats("sub/mu.img", {8.0f});
  WriteFloats("mu.img", {9.0f});
  WriteLines("abs/mu.hdr", MuMapLines("mu.img", 1, 1, 1));
  WriteLines("sub/mu.hdr", MuMapLines("mu.img", 1, 1, 1));
  WriteLines("mu.hdr", MuMapLines("mu.img", 1, 1, 1));
  const std::pair<std::string, float> cases[] = {{m_Dir + "/abs/mu.hdr", 7.0f}, {"sub/mu.hdr", 8.0f}, {"mu.hdr", 9.0f}};
  for (const auto& c : cases)
  {
    auto converter = MakeConverter();
    ASSERT_EQ(LoadMuMap(*converter, c.first), 0);
    EXPECT_EQ(converter->GetMuMap()[0], c.second) << c.first;
  }
  // Never from the working directory: an absolute header with no data file
  // beside it is refused, though the working directory holds one of that
  // name.
  MakeDir("none");
  // The header names mu.img, which does not exist beside it, while the mu.img with the value 9
  // still lies in the working directory. A fallback to that file would make this load succeed.
  WriteLines("none/mu.hdr", MuMapLines("mu.img", 1, 1, 1));
  auto converter = MakeConverter();
  const std::string header = m_Dir + "/none/mu.hdr";
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(LoadMuMap(*converter, header), 1); }),
            std::vector<std::string>({kPrefix + "Input data file '" + m_Dir + "/none/mu.img' is missing or corrupted !"}));
  EXPECT_FALSE(converter->IsAttenuationLoaded());
}

TEST_F(ListModeAttenuation, RefusedSizesAndDataFiles)
{
  struct Case
  {
    std::vector<std::string> m_Lines;
    int m_NbValues;  // values of mu.img, -1: no file, -2: a directory of that name
    std::string m_Error;
  };
  // Two cases sit right at a limit. 65536 x 32768 is 2147483648 voxels, one more than an int can
  // hold. A voxel size of 2e38 mm still fits a float, but two voxels of it span 4e38 mm, beyond
  // the largest one, so the extent is what is checked and not the voxel size alone.
  const Case cases[] = {
    {MuMapLines("mu.img", 0, 2, 1), 4, kPrefix + "Invalid u-map dimensions [0;2;1] in header file 'mu.hdr' !"},
    {MuMapLines("mu.img", 2, -2, 1), 4, kPrefix + "Invalid u-map dimensions [2;-2;1] in header file 'mu.hdr' !"},
    {MuMapLines("mu.img", 2, 2, 1, "0 2 3"), 4, kPrefix + "Invalid u-map voxel size [0;2;3] mm in header file 'mu.hdr' !"},
    {MuMapLines("mu.img", 2, 2, 1, "2 -1 3"), 4, kPrefix + "Invalid u-map voxel size [2;-1;3] mm in header file 'mu.hdr' !"},
    // Extents from the largest single-precision value (3.40282e+38 mm) on.
    {MuMapLines("mu.img", 2, 2, 1, "1e300 1e300 1e300"), 4,
     kPrefix + "Invalid u-map voxel size [1e+300;1e+300;1e+300] mm in header file 'mu.hdr' !"},
    {MuMapLines("mu.img", 2, 2, 1, "2e38 2 2"), 4,
     kPrefix + "Invalid u-map voxel size [2e+38;2;2] mm in header file 'mu.hdr' !"},
    {MuMapLines("mu.img", 65536, 32768, 1), 4,
     kPrefix + "Too many voxels in u-map [65536;32768;1] of header file 'mu.hdr' (at most 2147483647) !"},
    {MuMapLines("mu.img", 2, 2, 1), 3, kPrefix + "Failed to read all data (4) in u-map (3 read) !"},
    {MuMapLines("mu.img", 2, 2, 1), -1, kPrefix + "Input data file 'mu.img' is missing or corrupted !"},
    {MuMapLines("mu.img", 2, 2, 1), -2, kPrefix + "Input data file 'mu.img' is not a regular file !"},
  };
  for (const Case& c : cases)
  {
    // Clears what the case before left. Without it the case with no file would find the three
    // values of the short-file case and report a short read instead.
    std::remove("mu.img");
    if (c.m_NbValues >= 0) WriteFloats("mu.img", Ramp(c.m_NbValues, 1.0f));
    // A directory has its own message because on Linux it can be opened for reading like a file,
    // and only the read itself fails.
    if (c.m_NbValues == -2) std::filesystem::create_directory("mu.img");
    WriteLines("mu.hdr", c.m_Lines);
    auto converter = MakeConverter();
    // None of these headers states an orientation, yet exactly one line is expected. So each
    // refusal, even the short read of 3 values out of 4, comes before the warning about an unknown
    // orientation.
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(LoadMuMap(*converter, "mu.hdr"), 1); }), std::vector<std::string>({c.m_Error}));
    EXPECT_FALSE(converter->IsAttenuationLoaded());
    // The dimensions of a refused header must not stay behind in the converter: a caller that
    // reads them would expect a volume of that size.
    EXPECT_EQ(converter->GetMuMapNbVoxelsX(), 0);
  }
  auto converter = MakeConverter();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(LoadMuMap(*converter, "none.hdr"), 1); }),
            std::vector<std::string>({kPrefix + "Input u-map header 'none.hdr' is missing or corrupted !"}));
}

// The mu-map data are float32 attenuation coefficients: a header that
// states other values (an integer format, another number of bytes, 8-byte
// reals) is refused as the sinogram converter's reader refuses it, before
// the data are read; float32 stated in either way is accepted.
TEST_F(ListModeAttenuation, StatedValuesOtherThanFloat32AreRefused)
{
  WriteFloats("mu.img", Ramp(4, 1.0f));
  struct Case
  {
    std::string m_Line;
    std::string m_Error;  // after the prefix; empty: accepted
  };
  // Keys are taken with or without the leading "!", and the format is compared without regard to
  // case, unlike the orientation. The number of bytes is read as a number, so "8.0" is quoted back
  // as 8.
  const Case cases[] = {
    {"number format := signed integer",
     "Number format 'signed integer' in header file 'mu.hdr' is an integer format, where float32 values are read !"},
    {"!number of bytes per pixel := 2",
     "Number of bytes per pixel 2 in header file 'mu.hdr' differs from the 4 bytes of the float32 values read !"},
    {"!number format := long float",
     "Number format 'long float' in header file 'mu.hdr' is neither 'float' nor 'short float', the "
     "formats of the float32 values read !"},
    {"!number of bytes per pixel := 8.0",
     "Number of bytes per pixel 8 in header file 'mu.hdr' differs from the 4 bytes of the float32 values read !"},
    {"!number format := short float", ""},
    {"!number of bytes per pixel := 4", ""},
    // Only "float" and "short float" are float32: every other stated format
    // is refused; a format line without a value states none.
    {"!number format := double precision",
     "Number format 'double precision' in header file 'mu.hdr' is neither 'float' nor 'short float', the formats "
     "of the float32 values read !"},
    {"number format := int16",
     "Number format 'int16' in header file 'mu.hdr' is neither 'float' nor 'short float', the "
     "formats of the float32 values read !"},
    {"number format := FLOAT", ""},
    {"number format := ", ""},
    // The volume is read from byte 0.
    {"!data offset in bytes[1] := 1024",
     "First data offset (1024 bytes) in header file 'mu.hdr' is not 0: the float32 values are read from byte 0 !"},
    {"data offset in bytes[1] := 0", ""},
  };
  for (const Case& c : cases)
  {
    // Size, orientation and the four data values are all valid, so the added line is the only
    // possible reason for a refusal or a message.
    WriteLines("mu.hdr", MuMapLines("mu.img", 2, 2, 1, "2 2 3", {"patient orientation := HFS", c.m_Line}));
    auto converter = MakeConverter();
    // Neither of the two results expected below, so a lambda that never stored one cannot pass for
    // a success or a refusal.
    int result = -1;
    const std::vector<std::string> errors = ErrLines([&] { result = LoadMuMap(*converter, "mu.hdr"); });
    EXPECT_EQ(result, c.m_Error.empty() ? 0 : 1) << c.m_Line;
    EXPECT_EQ(errors, c.m_Error.empty() ? std::vector<std::string>() : std::vector<std::string>({kPrefix + c.m_Error}))
      << c.m_Line;
    EXPECT_EQ(converter->IsAttenuationLoaded(), c.m_Error.empty()) << c.m_Line;
    EXPECT_EQ(converter->GetMuMap() != nullptr, c.m_Error.empty()) << c.m_Line;
  }
}

// The second header is complete and valid but asks for 3 values where its file holds 2, so the
// failure comes only while the data are read, after the header has been taken in. It differs from
// the first in each property checked below (size, voxel size, orientation, sign, tracer choice),
// so any of them overwritten too early would show.
TEST_F(ListModeAttenuation, FailedReloadKeepsTheLoadedMuMap)
{
  WriteFloats("mu.img", {1.0f, 2.0f, 3.0f, 4.0f});
  WriteLines("mu.hdr", MuMapLines("mu.img", 2, 2, 1, "2 2 2", {"patient orientation := HFS"}));
  WriteFloats("big.img", {1.0f, 2.0f});
  WriteLines("big.hdr", MuMapLines("big.img", 3, 1, 1, "5 5 5", {"patient orientation := HFP"}));
  auto converter = MakeConverter();
  ASSERT_EQ(LoadMuMap(*converter, "mu.hdr", true), 0);
  ErrLines([&] { EXPECT_EQ(LoadMuMap(*converter, "big.hdr", false), 1); });
  EXPECT_TRUE(converter->IsAttenuationLoaded());
  EXPECT_TRUE(converter->UsesMergedListSiddon());
  EXPECT_EQ(converter->GetMuMapNbVoxelsX(), 2);
  EXPECT_EQ(converter->GetMuMapNbVoxelsXYZ(), 4);
  EXPECT_EQ(converter->GetMuMapVoxelSizeX(), 2.0);
  EXPECT_EQ(converter->GetPatientOrientation(), "HFS");
  EXPECT_EQ(converter->GetHalfVoxelShiftSignY(), -1.0);
  EXPECT_EQ(MuMapValues(*converter), std::vector<float>({3.0f, 4.0f, 1.0f, 2.0f}));
}

TEST_F(ListModeAttenuation, MirrorThatCannotBeDoneFailsTheLoadAndKeepsTheLoadedMuMap)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process instead of refusing the mirror's memory";
#else
  // A 256^3 mu-map (64 MiB) read in a child process whose address space may
  // grow by 96 MiB only: the volume is read, its mirror's temporary copy
  // cannot be had. The child's exit code tells what it saw, its standard
  // error goes to a file.
  WriteFloats("mu.img", {1.0f, 2.0f, 3.0f, 4.0f});
  WriteLines("mu.hdr", MuMapLines("mu.img", 2, 2, 1, "2 2 2", {"patient orientation := HFS"}));
  const int side = 256;
  // 256 x 256 x 256 x 4 bytes are 64 MiB. Within 96 MiB of growth the volume itself fits, but the
  // 32 MiB then left are too few for a second copy of the same size.
  testsupport::WriteFile("big.img", std::string(static_cast<size_t>(side) * side * side * 4, '\0'));
  WriteLines("big.hdr", MuMapLines("big.img", side, side, side, "1 1 1", {"patient orientation := HFS"}));
  auto converter = MakeConverter();
  ASSERT_EQ(LoadMuMap(*converter, "mu.hdr", true), 0);
  // The child starts with a copy of the converter and its loaded small mu-map. The memory limit is
  // set in the child alone, so the parent and the tests after it keep their address space.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    if (std::freopen("child.err", "w", stderr) == nullptr) _exit(10);
    testsupport::LimitAddressSpaceGrowth(96ull << 20);
    const int result = LoadMuMap(*converter, "big.hdr", false);
    // _exit() does not flush the stdio streams, so anything still buffered would be lost from
    // child.err.
    std::fflush(stderr);
    const bool kept = converter->IsAttenuationLoaded() && converter->UsesMergedListSiddon() &&
                      converter->GetMuMapNbVoxelsXYZ() == 4 &&
                      MuMapValues(*converter) == std::vector<float>({3.0f, 4.0f, 1.0f, 2.0f});
    // 0: the load failed and the old mu-map is intact; 2: it failed but the old one was changed;
    // 1: it did not fail as expected. Code 10 above means that standard error could not be
    // redirected. _exit() also keeps the child from running the parent's exit handlers and the
    // rest of the test program.
    _exit(result == 1 ? (kept ? 0 : 2) : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only for a child that ended normally; one killed by a signal has
  // to fail here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("child.err"),
            "***** Misc_FlipY() -> Failed to allocate a temporary volume of [256;256;256] values, the volume is not "
            "mirrored !\n" +
              kPrefix + "Failed to mirror the u-map for patient orientation 'HFS' !\n");
#endif
}

TEST_F(ListModeAttenuation, AcfSinogramReadAsStoredAndKeptOnAFailedReload)
{
  // The ACF file is a bare run of floats without a header that could state its size. The converter
  // is given its normalization first, and then expects kNbBins = 24 values.
  WriteFrame("n.hdr", NormalizationLines("n.s", 0.0f, 1.0f), "n.s", Ramp(kNbBins, 1.0f));
  WriteFrameList("n.txt", "1", {"n.hdr"});
  WriteFloats("acf.s", Ramp(kNbBins, 2.0f));
  WriteFloats("short.s", Ramp(kNbBins - 1, 9.0f));
  auto converter = MakeConverter(1);
  OutLines([&] { ASSERT_EQ(converter->InitNormalization("n.txt", 1.0f), 0); });
  // In this mode InitAttenuation() takes its file name as that of an ACF sinogram and not as a
  // mu-map header.
  converter->SetAttenuationMode(1);
  const std::vector<std::string> out = OutLines([&] { ASSERT_EQ(converter->InitAttenuation("acf.s", true), 0); });
  EXPECT_EQ(out, std::vector<std::string>(
                   {"oListModeCreation::InitAttenuation() -> Initialize attenuation sinogram from file 'acf.s'"}));
  EXPECT_TRUE(converter->IsAttenuationLoaded());
  // The tracer choice belongs to a mu-map only.
  EXPECT_FALSE(converter->UsesMergedListSiddon());
  // The ramp in the file starts at 2, so the second bin holds 3. It comes back unchanged, neither
  // inverted nor scaled.
  EXPECT_EQ(converter->ComputeACFFromSino(1, 0, 0), 3.0f);

  std::vector<std::string> errors;
  // The two captures are nested: the outer one takes the normal output away, the inner one keeps
  // the error lines, which are stored outside because OutLines() returns only its own lines.
  OutLines([&] {
    errors = ErrLines([&] {
      EXPECT_EQ(converter->InitAttenuation("short.s", false), 1);
      EXPECT_EQ(converter->InitAttenuation("none.s", false), 1);
    });
  });
  EXPECT_EQ(errors, std::vector<std::string>({kPrefix + "Failed to read all data (24) in ACF sinogram (23 read) !",
                                              kPrefix + "Input sinogram data ACF file 'none.s' is missing or corrupted !"}));
  // The ramp of short.s starts at 9, so this bin would give 10 if the 23 values that were read had
  // replaced the loaded sinogram.
  EXPECT_EQ(converter->ComputeACFFromSino(1, 0, 0), 3.0f);
}

TEST_F(ListModeAttenuation, SavedMuMapIsShiftedByHalfAVoxelAndReadsBack)
{
  struct Case
  {
    std::string m_Orientation;
    int m_Nx;
    int m_Ny;
    std::vector<float> m_Values;  // as in the file
    std::vector<float> m_Saved;
  };
  // Each saved voxel is a quarter of the sum of itself, its neighbour in x, its neighbour in y and
  // the diagonal one, on the sides the signs give; those outside the volume add nothing. HFP: (1 +
  // 2) / 4 = 0.75 and 2 / 4 = 0.5. HFS on 3, 4 / 1, 2: (3 + 4) / 4 = 1.75, 4 / 4 = 1, (1 + 2 + 3 +
  // 4) / 4 = 2.5 and (2 + 4) / 4 = 1.5. Quarters of small integers are exact in binary, so the
  // floats can be compared for equality.
  const Case cases[] = {
    // HFP (+1, +1): the last voxel in x keeps only its own quarter.
    {"HFP", 2, 1, {1, 2}, {0.75f, 0.5f}},
    // HFS (+1, -1) on rows mirrored to 3, 4 / 1, 2: a voxel takes the
    // quarters of itself, its x + 1 and y - 1 neighbours.
    {"HFS", 2, 2, {1, 2, 3, 4}, {1.75f, 1.0f, 2.5f, 1.5f}},
    // No signs: every voxel keeps its four quarters.
    {"", 2, 1, {1, 2}, {1.0f, 2.0f}},
  };
  for (const Case& c : cases)
  {
    WriteFloats("mu.img", c.m_Values);
    std::vector<std::string> extra;
    if (!c.m_Orientation.empty()) extra.push_back("patient orientation := " + c.m_Orientation);
    WriteLines("mu.hdr", MuMapLines("mu.img", c.m_Nx, c.m_Ny, 1, "2.08626 2 3", extra));
    auto converter = MakeConverter();
    ASSERT_EQ(LoadMuMap(*converter, "mu.hdr"), 0);
    // Taken after the load and so already mirrored; the comparison after the save is with this
    // state and not with the values of the file.
    const std::vector<float> stored = MuMapValues(*converter);
    EXPECT_EQ(SaveWithManager(*converter, "out"), 0);
    EXPECT_EQ(ReadFloats("out/out_mumap.img"), c.m_Saved) << c.m_Orientation;
    // The loaded mu-map itself is not shifted.
    EXPECT_EQ(MuMapValues(*converter), stored);

    // The saved header is a mu-map header of this reader.
    auto reader = MakeConverter();
    ASSERT_EQ(LoadMuMap(*reader, "out/out_mumap.hdr"), 0);
    EXPECT_EQ(reader->GetMuMapNbVoxelsX(), c.m_Nx);
    EXPECT_EQ(reader->GetMuMapNbVoxelsY(), c.m_Ny);
    EXPECT_EQ(reader->GetMuMapNbVoxelsZ(), 1);
    EXPECT_EQ(reader->GetMuMapVoxelSizeX(), 2.08626);
    // The saved header carries no orientation line, so reading it back neither mirrors nor shifts
    // a second time, and the values return in the order in which they were written.
    EXPECT_EQ(MuMapValues(*reader), c.m_Saved);
  }
}

// Sizes and voxel sizes differ on all three axes, so two axes swapped in the header would show.
// The format, bytes per pixel and offset written are values that the reader accepts, and the data
// file is named without its directory because the reader looks for it beside the header.
TEST_F(ListModeAttenuation, SavedHeaderLines)
{
  WriteFloats("mu.img", Ramp(6, 1.0f));
  WriteLines("mu.hdr", MuMapLines("mu.img", 3, 2, 1, "2.08626 2.5 2.03125", {"patient orientation := FFS"}));
  auto converter = MakeConverter();
  ASSERT_EQ(LoadMuMap(*converter, "mu.hdr"), 0);
  ASSERT_EQ(SaveWithManager(*converter, "run"), 0);
  const std::string text = ReadFile("run/run_mumap.hdr");
  EXPECT_EQ(text, "!INTERFILE := \n"
                  "!imaging modality := Transmission\n"
                  "!version of keys := Veldarv1.0\n"
                  "\n"
                  "!GENERAL DATA := \n"
                  "!originating system := PET_BIOGRAPH6_TRUEPOINT_4RINGS\n"
                  "!data offset in bytes := 0\n"
                  "!name of data file := run_mumap.img\n"
                  "\n"
                  "!GENERAL IMAGE DATA \n"
                  "!type of data := Static\n"
                  "!total number of images := 1\n"
                  "imagedata byte order := LITTLEENDIAN\n"
                  "process status := \n"
                  "\n"
                  "!STATIC STUDY (General) :=\n"
                  "number of dimensions := 3\n"
                  "!matrix size [1] := 3\n"
                  "!matrix size [2] := 2\n"
                  "!matrix size [3] := 1\n"
                  "!number format := short float\n"
                  "!number of bytes per pixel := 4\n"
                  "scaling factor (mm/pixel) [1] := 2.08626\n"
                  "scaling factor (mm/pixel) [2] := 2.5\n"
                  "scaling factor (mm/pixel) [3] := 2.03125\n"
                  "data rescale offset := 0\n"
                  "data rescale slope := 1\n"
                  "unit := mm-1\n"
                  "!END OF INTERFILE := \n");
  // The count includes the three blank lines that separate the blocks.
  EXPECT_EQ(SplitLines(text).size(), 29u);
}

// Takes the reasons for a refusal one at a time: first a manager but no mu-map, then a mu-map but
// no manager, last both but no place to write to.
TEST_F(ListModeAttenuation, SaveRefusedWithoutMuMapOrOutputManager)
{
  auto converter = MakeConverter();
  oOutputManager* manager = new oOutputManager("out", 0);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->SaveAttenuation(), 1); }),
            std::vector<std::string>({kSavePrefix + "No u-map is loaded, there is nothing to save !"}));
  delete manager;
  // The save below has to find no manager at all; deleting the object does not clear the pointer.
  oOutputManager::mp_Instance = nullptr;

  WriteFloats("mu.img", {1.0f});
  WriteLines("mu.hdr", MuMapLines("mu.img", 1, 1, 1));
  ASSERT_EQ(LoadMuMap(*converter, "mu.hdr"), 0);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->SaveAttenuation(), 1); }),
            std::vector<std::string>({kSavePrefix + "No output manager, the output file names cannot be formed !"}));

  // An output directory that does not exist.
  manager = new oOutputManager("___NO_LOG___", 0);
  // The path is formed as root, slash, root, "_mumap.img", which is why four underscores stand
  // before "mumap": three end the root and one joins the suffix.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->SaveAttenuation(), 1); }),
            std::vector<std::string>(
              {kSavePrefix + "Failed to create output mumap file '___NO_LOG___/___NO_LOG____mumap.img' !"}));
  // The pointer is not cleared here because nothing uses it any more in this test; TearDown() does
  // it.
  delete manager;
}
