// Attenuation input of the sinogram converter: the ACF sinogram, the mu-map
// header and data, the orientation table and the size checks; then the
// projection through a loaded mu-map (z re-centring, half-voxel shift) and
// ComputeACF between crystal centres.
#include "TestSupport.h"
#include "oSinoModeCreation.h"

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
const std::string kPrefix = "***** oSinoModeCreation::InitAttenuation() -> ";

std::unique_ptr<oSinoModeCreation> MakeConverter(int a_Verbose = 0)
{
  return std::unique_ptr<oSinoModeCreation>(new oSinoModeCreation("mmr", 1, true, 1, a_Verbose, 1.0));
}

void WriteFloats(const std::string& a_Path, const std::vector<float>& a_Values)
{
  std::string bytes;
  for (float v : a_Values) AppendFloat(bytes, v);
  WriteFile(a_Path, bytes);
}

std::vector<float> Ramp(int a_Count)
{
  std::vector<float> values;
  for (int i = 0; i < a_Count; ++i) values.push_back(static_cast<float>(i));
  return values;
}

// The seven counted keys of an Interfile mu-map header.
std::string InterfileHeader(const std::string& a_DataName, int a_Nx, int a_Ny, int a_Nz, const std::string& a_Extra)
{
  return "!INTERFILE :=\n!name of data file := " + a_DataName + "\nmatrix size [1] := " + std::to_string(a_Nx) +
         "\nmatrix size [2] := " + std::to_string(a_Ny) + "\nmatrix size [3] := " + std::to_string(a_Nz) +
         "\nscaling factor (mm/pixel) [1] := 2.08626\nscaling factor (mm/pixel) [2] := 2.0\n"
         "scaling factor (mm/pixel) [3] := 3.0\n" +
         a_Extra;
}

struct Outcome
{
  int m_Result;
  std::string m_Out;
  std::string m_Err;
};

Outcome Load(oSinoModeCreation& a_Conv, const std::string& a_Path)
{
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int result = a_Conv.InitAttenuation(a_Path);
  Outcome outcome;
  outcome.m_Out = testing::internal::GetCapturedStdout();
  outcome.m_Err = testing::internal::GetCapturedStderr();
  outcome.m_Result = result;
  return outcome;
}

std::vector<float> MuMapValues(const oSinoModeCreation& a_Conv)
{
  return std::vector<float>(a_Conv.mp_MuMap, a_Conv.mp_MuMap + a_Conv.m_MuMapNbVoxels);
}
}  // namespace

class AttenuationInput : public ScratchDirTest
{
};

// ACF sinogram of 2 sinograms x 3 views x 4 radial elements, used as stored.
TEST_F(AttenuationInput, AcfSinogramReadAsStoredLongerFileAccepted)
{
  for (int extra : {0, 1})
  {
    std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
    conv->m_NbSinograms = 2;
    conv->m_NbViews = 3;
    conv->m_NbElements = 4;
    conv->m_AttenuationType = 1;
    WriteFloats("acf.raw", Ramp(24 + extra));
    const Outcome outcome = Load(*conv, "acf.raw");
    EXPECT_EQ(outcome.m_Result, 0);
    EXPECT_EQ(outcome.m_Err, "");
    EXPECT_TRUE(conv->m_AttenuationLoaded);
    EXPECT_EQ(conv->mp_AttenuationFactors[0][0][0], 0.0f);
    EXPECT_EQ(conv->mp_AttenuationFactors[1][2][3], 23.0f);
    EXPECT_EQ(conv->mp_AttenuationFactors[1][0][1], 13.0f);
  }
}

TEST_F(AttenuationInput, AcfSinogramShortOrMissing)
{
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter(1);
  conv->m_NbSinograms = 2;
  conv->m_NbViews = 3;
  conv->m_NbElements = 4;
  conv->m_AttenuationType = 1;
  WriteFloats("acf.raw", Ramp(23));
  Outcome outcome = Load(*conv, "acf.raw");
  EXPECT_EQ(outcome.m_Result, 1);
  EXPECT_EQ(outcome.m_Out,
            "oSinoModeCreation::InitAttenuation() -> Initialize attenuation sinogram from file 'acf.raw'\n");
  EXPECT_EQ(outcome.m_Err, kPrefix + "Failed to read all data (24) in ACF sinogram (23 read) !\n");
  EXPECT_FALSE(conv->m_AttenuationLoaded);

  outcome = Load(*conv, "none.raw");
  EXPECT_EQ(outcome.m_Result, 1);
  EXPECT_EQ(outcome.m_Err, kPrefix + "Input sinogram data ACF file 'none.raw' is missing or corrupted !\n");
}

// Seven counted keys are enough; without the name line six are found.
TEST_F(AttenuationInput, HeaderCountBoundary)
{
  WriteFloats("mu.raw", Ramp(12));
  WriteFile("mu7.hdr", InterfileHeader("mu.raw", 2, 3, 2, ""));
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
  Outcome outcome = Load(*conv, "mu7.hdr");
  EXPECT_EQ(outcome.m_Result, 0) << outcome.m_Err;
  EXPECT_TRUE(conv->m_AttenuationLoaded);

  WriteFile("mu6.hdr",
            "matrix size [1] := 2\nmatrix size [2] := 3\nmatrix size [3] := 2\nscaling factor [1] := 2\n"
            "scaling factor [2] := 2\nscaling factor [3] := 2\n");
  conv = MakeConverter();
  outcome = Load(*conv, "mu6.hdr");
  EXPECT_EQ(outcome.m_Result, 1);
  EXPECT_EQ(outcome.m_Err, kPrefix + "Failed to get all data (7) in header file 'mu6.hdr' (actually found: 6) !\n");
  EXPECT_FALSE(conv->m_AttenuationLoaded);
}

// The counter counts matching rows per line: both name keys count, a line
// that matches two rows counts twice, "scale factor" and "scaling factor"
// are one row, "acquisition_file_name" lines and the orientation and shift
// keys count nothing.
TEST_F(AttenuationInput, HeaderCountRules)
{
  struct Case
  {
    std::string m_Header;
    int m_Found;
  };
  const Case cases[] = {
    {"name of data file := a.raw\nfile_name := b.raw\nmatrix size [1] := 2\n", 3},
    {"matrix size [1] [2] := 2\nmatrix size [3] := 2\nmatrix size [3] := 2\n", 4},
    {"scale factor / scaling factor [1] := 2\nx_dimension 2\n", 2},
    {"acquisition_file_name := c.l\npatient orientation := HFS\nhalf voxel shift := no\n", 0},
  };
  for (const Case& c : cases)
  {
    WriteFile("count.hdr", c.m_Header);
    std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
    const Outcome outcome = Load(*conv, "count.hdr");
    EXPECT_EQ(outcome.m_Result, 1);
    EXPECT_EQ(outcome.m_Err, kPrefix + "Failed to get all data (7) in header file 'count.hdr' (actually found: " +
                               std::to_string(c.m_Found) + ") !\n")
      << c.m_Header;
  }
}

// A counted key repeated in place of a missing one reaches the count of 7
// but leaves a value unset: refused with the count line, which then gives the
// six values found. Nothing is allocated.
TEST_F(AttenuationInput, RepeatedKeyDoesNotStandInForAMissingOne)
{
  WriteFloats("mu.raw", Ramp(12));
  const std::string sizes = "scaling factor [1] := 2\nscaling factor [2] := 2\nscaling factor [3] := 2\n";
  const std::string dims = "matrix size [1] := 2\nmatrix size [2] := 3\nmatrix size [3] := 2\n";
  const std::string headers[] = {
    "name of data file := mu.raw\nmatrix size [1] := 2\nmatrix size [2] := 3\nmatrix size [2] := 3\n" + sizes,
    "name of data file := mu.raw\n" + dims + "scaling factor [1] := 2\nscaling factor [2] := 2\nscaling factor [2] := 2\n",
    "name of data file := mu.raw\nfile_name mu.raw\n" + dims + "scaling factor [1] [2] := 2\n",
    dims + sizes + "x_dimension 2\n",
  };
  for (const std::string& header : headers)
  {
    WriteFile("bad.hdr", header);
    std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
    const Outcome outcome = Load(*conv, "bad.hdr");
    EXPECT_EQ(outcome.m_Result, 1);
    EXPECT_EQ(outcome.m_Err, kPrefix + "Failed to get all data (7) in header file 'bad.hdr' (actually found: 6) !\n")
      << header;
    EXPECT_EQ(conv->mp_MuMap, nullptr);
    EXPECT_FALSE(conv->m_AttenuationLoaded);
  }
}

// Sizes at or below 0 and volumes that 32-bit voxel indices cannot address
// are refused. Nothing is allocated.
TEST_F(AttenuationInput, SizesRefused)
{
  WriteFloats("mu.raw", Ramp(12));
  const std::string sizes = "scaling factor [1] := 2\nscaling factor [2] := 2\nscaling factor [3] := 2\n";
  struct Case
  {
    std::string m_Header;
    std::string m_Error;
  };
  const Case cases[] = {
    {"name of data file := mu.raw\nmatrix size [1] := 2\nmatrix size [2] := 3\nmatrix size [3] := 0\n" + sizes,
     "Invalid u-map dimensions [2;3;0] in header file 'bad.hdr' !"},
    {"name of data file := mu.raw\nmatrix size [1] := 4294967298\nmatrix size [2] := 3\nmatrix size [3] := 2\n" +
       sizes,
     "Invalid u-map dimensions [4294967298;3;2] in header file 'bad.hdr' !"},
    {"name of data file := mu.raw\nmatrix size [1] := -2\nmatrix size [2] := 3\nmatrix size [3] := 2\n" + sizes,
     "Invalid u-map dimensions [-2;3;2] in header file 'bad.hdr' !"},
    {"name of data file := mu.raw\nmatrix size [1] := 2\nmatrix size [2] := 3\nmatrix size [3] := 2\n"
     "scaling factor [1] := 2\nscaling factor [2] := 2\nscaling factor [3] := 0\n",
     "Invalid u-map voxel size [2;2;0] mm in header file 'bad.hdr' !"},
    {"name of data file := mu.raw\nmatrix size [1] := 2\nmatrix size [2] := 3\nmatrix size [3] := 2\n"
     "scaling factor [1] := 2\nscaling factor [2] := nan\nscaling factor [3] := 2\n",
     "Invalid u-map voxel size [2;nan;2] mm in header file 'bad.hdr' !"},
    {"name of data file := mu.raw\nmatrix size [1] := 2\nmatrix size [2] := 3\nmatrix size [3] := 2\n"
     "scaling factor [1] := -2\nscaling factor [2] := 2\nscaling factor [3] := 2\n",
     "Invalid u-map voxel size [-2;2;2] mm in header file 'bad.hdr' !"},
    {"name of data file := mu.raw\nmatrix size [1] := 2000\nmatrix size [2] := 2000\nmatrix size [3] := 2000\n" +
       sizes,
     "Too many voxels in u-map [2000;2000;2000] of header file 'bad.hdr' (at most 2147483647) !"},
    {"name of data file := mu.raw\nmatrix size [1] := 65536\nmatrix size [2] := 65536\nmatrix size [3] := 1\n" +
       sizes,
     "Too many voxels in u-map [65536;65536;1] of header file 'bad.hdr' (at most 2147483647) !"},
  };
  for (const Case& c : cases)
  {
    WriteFile("bad.hdr", c.m_Header);
    std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
    const Outcome outcome = Load(*conv, "bad.hdr");
    EXPECT_EQ(outcome.m_Result, 1);
    EXPECT_EQ(outcome.m_Err, kPrefix + c.m_Error + "\n");
    EXPECT_EQ(conv->mp_MuMap, nullptr);
    EXPECT_FALSE(conv->m_AttenuationLoaded);
  }
}

// The mu-map data are float32 attenuation coefficients: a header that
// states other values (an integer format, another number of bytes, 8-byte
// reals) is refused before the data are read; float32 stated in either way
// is accepted.
TEST_F(AttenuationInput, StatedValuesOtherThanFloat32AreRefused)
{
  WriteFloats("mu.raw", Ramp(12));
  struct Case
  {
    std::string m_Line;
    std::string m_Error;  // after the prefix; empty: accepted
  };
  const Case cases[] = {
    {"number format:=signed integer",
     "Number format 'signed integer' in header file 'mu.hdr' is an integer format, where float32 values are read !"},
    {"!number of bytes per pixel:=2",
     "Number of bytes per pixel 2 in header file 'mu.hdr' differs from the 4 bytes of the float32 values read !"},
    {"!number format := DOUBLE\r",
     "Number format 'DOUBLE' in header file 'mu.hdr' is neither 'float' nor 'short float', the "
     "formats of the float32 values read !"},
    {"!number of bytes per pixel := two",
     "Value of line '!number of bytes per pixel := two' in header file 'mu.hdr' is not a number !"},
    {"!number format := float", ""},
    {"!number of bytes per pixel := 4.0", ""},
    // Only "float" and "short float" are float32: every other stated format
    // is refused; a format line without a value states none.
    {"number format := float64",
     "Number format 'float64' in header file 'mu.hdr' is neither 'float' nor 'short float', the "
     "formats of the float32 values read !"},
    {"number format := signed short",
     "Number format 'signed short' in header file 'mu.hdr' is neither 'float' nor 'short float', the "
     "formats of the float32 values read !"},
    {"number format := Short Float", ""},
    {"number format :=", ""},
    {"!number of bytes per pixel := 4 bytes", ""},
    // The volume is read from byte 0.
    {"data offset in bytes[1] := 512",
     "First data offset (512 bytes) in header file 'mu.hdr' is not 0: the float32 values are read from byte 0 !"},
    {"data offset in bytes [1] := 0", ""},
  };
  for (const Case& c : cases)
  {
    WriteFile("mu.hdr", InterfileHeader("mu.raw", 2, 3, 2, c.m_Line + "\n"));
    std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
    const Outcome outcome = Load(*conv, "mu.hdr");
    EXPECT_EQ(outcome.m_Result, c.m_Error.empty() ? 0 : 1) << c.m_Line;
    EXPECT_EQ(outcome.m_Err, c.m_Error.empty() ? std::string() : kPrefix + c.m_Error + "\n") << c.m_Line;
    EXPECT_EQ(conv->m_AttenuationLoaded, c.m_Error.empty()) << c.m_Line;
    EXPECT_EQ(conv->mp_MuMap != nullptr, c.m_Error.empty()) << c.m_Line;
  }
}

// A data file too short for the volume is refused before the volume is
// allocated; a missing one or a missing header each have their line.
TEST_F(AttenuationInput, MuMapDataShortOrMissing)
{
  WriteFloats("mu.raw", Ramp(11));
  WriteFile("mu.hdr", InterfileHeader("mu.raw", 2, 3, 2, ""));
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
  Outcome outcome = Load(*conv, "mu.hdr");
  EXPECT_EQ(outcome.m_Result, 1);
  EXPECT_EQ(outcome.m_Err, kPrefix + "Failed to read all data (12) in u-map (11 read) !\n");
  EXPECT_EQ(conv->mp_MuMap, nullptr);

  WriteFile("gone.hdr", InterfileHeader("gone.raw", 2, 3, 2, ""));
  outcome = Load(*conv, "gone.hdr");
  EXPECT_EQ(outcome.m_Err, kPrefix + "Input data file 'gone.raw' is missing or corrupted !\n");
  outcome = Load(*conv, "nothing.hdr");
  EXPECT_EQ(outcome.m_Err, kPrefix + "Input u-map header 'nothing.hdr' is missing or corrupted !\n");
  EXPECT_FALSE(conv->m_AttenuationLoaded);
}

// A data file that is no regular file is refused without waiting for a FIFO
// writer and before the volume or the ACF sinogram is allocated; so is an
// ACF file too short for the sinograms.
TEST_F(AttenuationInput, DataFilesAreCheckedBeforeAnythingIsAllocated)
{
  ASSERT_EQ(::mkfifo("fifo.raw", 0600), 0);
  ASSERT_EQ(::mkdir("dir.raw", 0755), 0);
  for (const std::string name : {"fifo.raw", "dir.raw"})
  {
    WriteFile("mu.hdr", InterfileHeader(name, 2000, 2000, 500, ""));
    std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
    Outcome outcome = Load(*conv, "mu.hdr");
    EXPECT_EQ(outcome.m_Result, 1);
    EXPECT_EQ(outcome.m_Err, kPrefix + "Input data file '" + name + "' is not a regular file !\n");
    EXPECT_EQ(conv->mp_MuMap, nullptr);

    conv->m_NbSinograms = 837;
    conv->m_NbViews = 252;
    conv->m_NbElements = 344;
    conv->m_AttenuationType = 1;
    outcome = Load(*conv, name);
    EXPECT_EQ(outcome.m_Err, kPrefix + "Input sinogram data ACF file '" + name + "' is not a regular file !\n");
    EXPECT_EQ(conv->mp_AttenuationFactors, nullptr);
  }
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
  conv->m_NbSinograms = 837;
  conv->m_NbViews = 252;
  conv->m_NbElements = 344;
  conv->m_AttenuationType = 1;
  WriteFloats("acf.raw", Ramp(10000));
  EXPECT_EQ(Load(*conv, "acf.raw").m_Err, kPrefix + "Failed to read all data (72557856) in ACF sinogram (10000 read) !\n");
  EXPECT_EQ(conv->mp_AttenuationFactors, nullptr);
  EXPECT_FALSE(conv->m_AttenuationLoaded);
}

// The data name is resolved in the header's directory; the e7 tools' keys
// take their value from a fixed distance, "file_name" keeps only the part
// after the last backslash, "acquisition_file_name" lines name nothing, and
// the later of two name lines wins. Lines without blanks read the same.
TEST_F(AttenuationInput, AlternativeKeysAndDataPath)
{
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  WriteFloats("sub/umap.v", Ramp(12));
  WriteFile("sub/mu.hdr",
            "name of data file := other.raw\n"
            "file_name := C:\\data\\umap.v\n"
            "acquisition_file_name := C:\\data\\list.l\n"
            "x_dimension 2\ny_dimension 3\nz_dimension 2\n"
            "pixel_size_x 2.08626\npixel_size_y 2.0\npixel_size_z 3.0\n");
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
  Outcome outcome = Load(*conv, "sub/mu.hdr");
  ASSERT_EQ(outcome.m_Result, 0) << outcome.m_Err;
  EXPECT_EQ(conv->m_MuMapDimX, 2);
  EXPECT_EQ(conv->m_MuMapDimY, 3);
  EXPECT_EQ(conv->m_MuMapDimZ, 2);
  EXPECT_EQ(conv->m_MuMapDimXY, 6);
  EXPECT_EQ(conv->m_MuMapNbVoxels, 12);
  // The e7 tools' sizes are single precision; the Interfile ones double.
  EXPECT_EQ(conv->m_MuMapVoxelSizeX, 2.0862600803375244);
  EXPECT_EQ(conv->m_MuMapVoxelSizeY, 2.0);

  WriteFloats("mu.raw", Ramp(12));
  WriteFile("tight.hdr",
            "name of data file:=mu.raw\nmatrix size[1]:=2\nmatrix size[2]:=3\nmatrix size[3]:=2\n"
            "scaling factor (mm/pixel)[1]:=2.08626\nscaling factor[2]:=2\nscaling factor[3]:=3\n");
  conv = MakeConverter();
  outcome = Load(*conv, "tight.hdr");
  ASSERT_EQ(outcome.m_Result, 0) << outcome.m_Err;
  EXPECT_EQ(conv->m_MuMapVoxelSizeX, 2.08626);
  EXPECT_EQ(conv->m_MuMapDimY, 3);
}

// A 2 x 3 x 2 volume of distinct values 0 ... 11 (x fastest): voxel (x, y,
// z) holds x + 2y + 6z. Each orientation applies its mirrors and signs.
TEST_F(AttenuationInput, OrientationTable)
{
  WriteFloats("mu.raw", Ramp(12));
  const std::vector<float> none = Ramp(12);
  const std::vector<float> flipY = {4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 6, 7};
  const std::vector<float> flipZ = {6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5};
  const std::vector<float> flipYZ = {10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1};
  struct Case
  {
    std::string m_Line;  // orientation line, empty for none
    std::vector<float> m_Expected;
    double m_SignX;
    double m_SignY;
    std::string m_Orientation;
  };
  const Case cases[] = {
    {"patient orientation := HFS\n", flipY, 1.0, -1.0, "HFS"},
    {"patient orientation := UNKNOWN\n", flipY, 1.0, -1.0, "UNKNOWN"},
    {"", flipY, 1.0, -1.0, "UNKNOWN"},
    // An empty value states no orientation either.
    {"patient orientation :=\n", flipY, 1.0, -1.0, "UNKNOWN"},
    {"patient orientation := \t\r\n", flipY, 1.0, -1.0, "UNKNOWN"},
    {"patient orientation := Y\r\n", flipY, 1.0, -1.0, "Y"},
    {"patient orientation := FFS\n", flipYZ, 1.0, -1.0, "FFS"},
    {"patient orientation := HFP\n", none, 1.0, 1.0, "HFP"},
    {"patient orientation := ORIGINAL\n", none, 1.0, 1.0, "ORIGINAL"},
    {"patient orientation := FFP\n", flipZ, 1.0, 1.0, "FFP"},
    // The header's last line without its line end.
    {"patient orientation := FFS", flipYZ, 1.0, -1.0, "FFS"},
    {"patient orientation := FFP\r", flipZ, 1.0, 1.0, "FFP"},
    {"patient orientation := hfs\n", none, 0.0, 0.0, "hfs"},
    {"patient orientation := HFDL\n", none, 0.0, 0.0, "HFDL"},
  };
  for (const Case& c : cases)
  {
    WriteFile("mu.hdr", InterfileHeader("mu.raw", 2, 3, 2, c.m_Line));
    std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
    const Outcome outcome = Load(*conv, "mu.hdr");
    ASSERT_EQ(outcome.m_Result, 0) << outcome.m_Err;
    // Only an orientation outside the table is told, as a warning.
    const bool known = c.m_Orientation != "hfs" && c.m_Orientation != "HFDL";
    EXPECT_EQ(outcome.m_Err, known ? std::string()
                                   : "!!!!! oSinoModeCreation::InitAttenuation() -> Unknown patient orientation '" +
                                       c.m_Orientation + "': the u-map is not mirrored and gets no half voxel shift !\n");
    EXPECT_EQ(conv->m_PatientOrientation, c.m_Orientation);
    EXPECT_EQ(MuMapValues(*conv), c.m_Expected) << c.m_Orientation;
    EXPECT_EQ(conv->m_HalfVoxelSignX, c.m_SignX) << c.m_Orientation;
    EXPECT_EQ(conv->m_HalfVoxelSignY, c.m_SignY) << c.m_Orientation;
  }
}

// A second mu-map of an orientation outside the table gets no half-voxel
// shift, as the warning says: its signs are 0, not those of the mu-map
// loaded before (the list-mode reader's rule too).
TEST_F(AttenuationInput, UnknownOrientationOfASecondMuMapGivesNoShift)
{
  WriteFloats("mu.raw", Ramp(12));
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
  WriteFile("mu.hdr", InterfileHeader("mu.raw", 2, 3, 2, "patient orientation := FFS\n"));
  ASSERT_EQ(Load(*conv, "mu.hdr").m_Result, 0);
  EXPECT_EQ(conv->m_HalfVoxelSignX, 1.0);
  EXPECT_EQ(conv->m_HalfVoxelSignY, -1.0);
  WriteFile("mu.hdr", InterfileHeader("mu.raw", 2, 3, 2, "patient orientation := HFDL\n"));
  const Outcome outcome = Load(*conv, "mu.hdr");
  ASSERT_EQ(outcome.m_Result, 0);
  EXPECT_EQ(outcome.m_Err, "!!!!! oSinoModeCreation::InitAttenuation() -> Unknown patient orientation 'HFDL': the u-map "
                           "is not mirrored and gets no half voxel shift !\n");
  EXPECT_EQ(MuMapValues(*conv), Ramp(12));
  EXPECT_EQ(conv->m_HalfVoxelSignX, 0.0);
  EXPECT_EQ(conv->m_HalfVoxelSignY, 0.0);
}

// "no" switches the half-voxel shift off (with its line at verbose 1); "NO"
// leaves it on. The verbose summary of a loaded mu-map.
TEST_F(AttenuationInput, HalfVoxelShiftValueAndSummary)
{
  WriteFloats("mu.raw", Ramp(12));
  WriteFile("off.hdr", InterfileHeader("mu.raw", 2, 3, 2, "patient orientation := HFS\nhalf voxel shift := no\n"));
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter(1);
  Outcome outcome = Load(*conv, "off.hdr");
  ASSERT_EQ(outcome.m_Result, 0) << outcome.m_Err;
  EXPECT_FALSE(conv->m_HalfVoxelShift);
  EXPECT_EQ(outcome.m_Out,
            "oSinoModeCreation::InitAttenuation() -> Initialize u-map from file 'off.hdr'\n"
            "  --> No half voxel shift applied here\n"
            "  --> Reading file 'mu.raw' ...\n"
            "  --> Dimensions [2;3;2]\n"
            "  --> Voxel size [2.08626;2;3] mm\n"
            "  --> FOV size [4.17252;6;6] mm\n"
            "  --> Patient orientation: HFS\n");

  WriteFile("on.hdr", InterfileHeader("mu.raw", 2, 3, 2, "Half Voxel Shift := NO\n"));
  conv = MakeConverter(1);
  outcome = Load(*conv, "on.hdr");
  ASSERT_EQ(outcome.m_Result, 0) << outcome.m_Err;
  EXPECT_TRUE(conv->m_HalfVoxelShift);
  EXPECT_EQ(outcome.m_Out.find("No half voxel shift"), std::string::npos);
}

namespace
{
// A 2 x 2 x 1 volume of 10 mm voxels (x and y from -10 to 10, z from -5 to
// 5 once re-centred) whose stored values are 0.1 (x0, y0), 0.2 (x1, y0),
// 0.3 (x0, y1), 0.4 (x1, y1); "HFS" mirrors it along y.
void LoadQuadrants(oSinoModeCreation& a_Conv, const std::string& a_Extra)
{
  WriteFloats("q.raw", {0.1f, 0.2f, 0.3f, 0.4f});
  WriteFile("q.hdr", "name of data file := q.raw\nmatrix size [1] := 2\nmatrix size [2] := 2\n"
                     "matrix size [3] := 1\nscaling factor [1] := 10\nscaling factor [2] := 10\n"
                     "scaling factor [3] := 10\npatient orientation := HFS\n" +
                       a_Extra);
  ASSERT_EQ(Load(a_Conv, "q.hdr").m_Result, 0);
}

// Middle of the rings in the crystal map's z: the projection's z = 0.
const double kRingsMiddle = 128.42900085449219;
}  // namespace

// With "HFS" and the shift on, both points move by +5 mm along x and -5 mm
// along y before the tracing; with the shift off they stay. A line along x
// at y = 2.5 then crosses the mirrored row y0 (0.3 and 0.4) or row y1 (0.1
// and 0.2), a line along y at x = -2.5 column x1 (0.4, 0.2) or x0 (0.3, 0.1).
TEST_F(AttenuationInput, HalfVoxelShiftMovesThePoints)
{
  struct Case
  {
    std::string m_Extra;
    bool m_Merged;
    double m_AlongX;  // expected sum (mm x cm^-1) of the line along x
    double m_AlongY;
  };
  const Case cases[] = {
    {"", true, 10.0 * (0.3 + 0.4), 10.0 * (0.4 + 0.2)},
    {"", false, 10.0 * (0.3 + 0.4), 10.0 * (0.4 + 0.2)},
    {"half voxel shift := no\n", true, 10.0 * (0.1 + 0.2), 10.0 * (0.3 + 0.1)},
    {"half voxel shift := no\n", false, 10.0 * (0.1 + 0.2), 10.0 * (0.3 + 0.1)},
  };
  for (const Case& c : cases)
  {
    std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
    LoadQuadrants(*conv, c.m_Extra);
    conv->m_MergedSiddon = c.m_Merged;
    oSiddonScratch scratch;
    const double alongX = conv->SiddonAttenuationProjection(-30.0, 2.5, kRingsMiddle, 30.0, 2.5, kRingsMiddle, scratch);
    const double alongY = conv->SiddonAttenuationProjection(-2.5, -30.0, kRingsMiddle, -2.5, 30.0, kRingsMiddle, scratch);
    EXPECT_NEAR(alongX, std::exp(c.m_AlongX / 10.0), 1e-5 * alongX) << c.m_Extra << c.m_Merged;
    EXPECT_NEAR(alongY, std::exp(c.m_AlongY / 10.0), 1e-5 * alongY) << c.m_Extra << c.m_Merged;
  }
}

// The volume is centred on the middle of the rings: a line in z = 128.429 mm
// of the crystal map passes through the single slice, one 6 mm above it
// misses the 10 mm slice.
TEST_F(AttenuationInput, ZRecentringOnTheRings)
{
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
  LoadQuadrants(*conv, "half voxel shift := no\n");
  oSiddonScratch scratch;
  EXPECT_GT(conv->SiddonAttenuationProjection(-30.0, 2.5, kRingsMiddle, 30.0, 2.5, kRingsMiddle, scratch), 1.0);
  EXPECT_EQ(conv->SiddonAttenuationProjection(-30.0, 2.5, kRingsMiddle + 6.0, 30.0, 2.5, kRingsMiddle + 6.0, scratch), 1.0);
  EXPECT_EQ(conv->SiddonAttenuationProjection(-30.0, 2.5, 0.0, 30.0, 2.5, 0.0, scratch), 1.0);
}

// Crystal 0 (head 0) and crystal 224 (head 28, ring 0) face each other
// through the axis: their centres are (4.8256, 337.8609, 0) and its mirror
// through the axis, 675.79 mm apart, all inside a uniform volume of
// 36 x 36 x 14 voxels of 20 mm (orientation "ORIGINAL": signs +1, no mirror).
TEST_F(AttenuationInput, ComputeACFBetweenCrystalCentres)
{
  std::unique_ptr<oSinoModeCreation> conv = MakeConverter();
  oSiddonScratch scratch;
  EXPECT_EQ(conv->ComputeACF(0, 224, scratch), 1.0f);
  ASSERT_EQ(conv->InitCrystalMap("", false), 0);
  WriteFloats("u.raw", std::vector<float>(36 * 36 * 14, 0.096f));
  WriteFile("u.hdr", "name of data file := u.raw\nmatrix size [1] := 36\nmatrix size [2] := 36\n"
                     "matrix size [3] := 14\nscaling factor [1] := 20\nscaling factor [2] := 20\n"
                     "scaling factor [3] := 20\npatient orientation := ORIGINAL\nhalf voxel shift := no\n");
  ASSERT_EQ(Load(*conv, "u.hdr").m_Result, 0);
  const double distance = 2.0 * std::sqrt(4.8256 * 4.8256 + 337.8609 * 337.8609);
  const double expected = std::exp(distance * static_cast<double>(0.096f) / 10.0);
  EXPECT_NEAR(conv->ComputeACF(0, 224, scratch), expected, 1e-4 * expected);
  EXPECT_NEAR(conv->ComputeACF(224, 0, scratch), expected, 1e-4 * expected);
}
