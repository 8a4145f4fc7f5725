// Interfile image writers of the output manager: whole headers and data
// files worked out by hand, names, messages and every failure path.
#include "OutputWritersFixture.h"
#include "oOutputManager.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/mman.h>

using namespace testsupport;

namespace
{
// The volume has 3 * 2 * 2 = 12 voxels. The expected header texts below repeat these sizes as
// literals, so a change here has to be made there as well.
const int kNx = 3, kNy = 2, kNz = 2;
const float kVoxelX = 2.08626f, kVoxelY = 2.5f, kVoxelZ = 2.03125f;
// x fastest, then y, then z; the first voxel is 1.0 (bytes 00 00 80 3F).
const float kVolume[kNx * kNy * kNz] = {1.0f, -2.5f, 0.0f, 1234.5f, 1e-7f, -0.75f, 3.25f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f};

// Gives the expected content of a data file: the 12 voxels in array order, 4 bytes each, 48 bytes
// in all, with nothing before or after them.
std::string VolumeBytes()
{
  std::string bytes;
  for (float value : kVolume) AppendFloat(bytes, value);
  return bytes;
}

// These eight lines begin the header of each image kind; Head() fills in the two marked places.
const char* const kHeadLines =
  "!INTERFILE\n"
  "!name of data file := %NAME%\n"
  "!originating system := Biograph\n"
  "!PET data type := %TYPE%\n"
  "data format := image\n"
  "number format := float\n"
  "number of bytes per pixel := 4\n"
  "imagedata byte order := LITTLEENDIAN\n";

// The FOV lines are matrix size times voxel size: 3 * 2.08626 = 6.25878, 2 * 2.5 = 5 and 2 *
// 2.03125 = 4.0625. Numbers appear without trailing zeros.
const char* const kGeometryLines =
  "number of dimensions := 3\n"
  "matrix size [1] := 3\n"
  "matrix size [2] := 2\n"
  "matrix size [3] := 2\n"
  "scaling factor (mm/pixel) [1] := 2.08626\n"
  "scaling factor (mm/pixel) [2] := 2.5\n"
  "scaling factor (mm/pixel) [3] := 2.03125\n"
  "FOV size (mm) [1] := 6.25878\n"
  "FOV size (mm) [2] := 5\n"
  "FOV size (mm) [3] := 4.0625\n";

// Both placeholders are six characters long, hence the 6 in each replacement. Each occurs once in
// the template; if one were removed there, find() would return npos and replace() would throw.
std::string Head(const std::string& a_Name, const std::string& a_Type)
{
  std::string text = kHeadLines;
  text.replace(text.find("%NAME%"), 6, a_Name);
  text.replace(text.find("%TYPE%"), 6, a_Type);
  return text;
}

// m_DataFile is the name inside the run1 directory; the header's name is the same with ".hdr"
// added.
struct WholeImageCase
{
  const char* m_Label;
  std::function<int(oOutputManager&)> m_Call;
  std::string m_DataFile;
  std::string m_Header;
};
}  // namespace

TEST_F(OutputWriters, EveryImageWriterWritesItsWholeHeaderAndData)
{
  const WholeImageCase cases[] = {
    {"frame",
     [](oOutputManager& m) {
       // Indices count from zero while file names count from one: iteration 4 and frame 0 give
       // "it5_fr1", but the header still says "frame := 0".
       return m.SaveFrame(kVolume, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, 4, 0, 300.0f, 60.0f, "F-18", 1.05f, 1.2f, 28,
                          "; 21 subsets");
     },
     "run1_it5_fr1.i",
     Head("run1_it5_fr1.i", "emission") +
       "image duration := 300\nimage start time := 60\nData units := Bq/cc\nDose type := F-18\n"
       "isotope halflife := 6586.2\nbranching ratio := 0.967\nPatient ID := 0\nPatient name := run1\n" +
       kGeometryLines +
       "frame := 0\nbed := 0\ndecay correction factor  := 1.05\ndecay correction factor2 := 1.2\n"
       "reconstruction method := 3D static OSEM 28 updates\n; 21 subsets\n"},
    {"emission",
     [](oOutputManager& m) { return m.SaveOrdinaryImage(kVolume, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, 600.0f, 0.0f, "F-18"); },
     "run1_emission.i",
     Head("run1_emission.i", "emission") +
       "image duration := 600\nimage start time := 0\nData units := Bq/cc\nDose type := F-18\n"
       "isotope halflife := 6586.2\nbranching ratio := 0.967\nPatient name := run1\n" +
       kGeometryLines},
    // A name outside the isotope table (it is case-sensitive) is written as
    // given, with half-life 0 and ratio 1.
    {"transmission",
     [](oOutputManager& m) { return m.SaveOrdinaryMuMap(kVolume, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, 1.5f, 2.25f, "f-18"); },
     "run1_transmission.i",
     Head("run1_transmission.i", "transmission") +
       "image duration := 1.5\nimage start time := 2.25\nData units := Bq/cc\nDose type := f-18\n"
       "isotope halflife := 0\nbranching ratio := 1\nPatient name := run1\n" +
       kGeometryLines + "patient orientation := NOPITCH\n"},
    {"coefficients",
     [](oOutputManager& m) { return m.SaveCoefficients(kVolume, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, 0, 2, 40, true, ""); },
     "run1_it1_tf3_smth.i",
     Head("run1_it1_tf3_smth.i", "emission") + "Data units := Arbitrary\nPatient ID := 2\nPatient name := run1\n" +
       kGeometryLines +
       "time function := 2\nbed := 0\nreconstruction method := 4D dynamic OSEM 40 updates\n"
       "input function file name := run1_input_function.txt\n"
       "time-basis functions file name := run1_basis_functions.txt\n"
       "convolved time-basis functions file name := run1_convolved_basis_functions.txt\n"
       "\n"},
  };
  for (const WholeImageCase& c : cases)
  {
    SCOPED_TRACE(c.m_Label);
    oOutputManager& manager = Manager();
    const Outcome outcome = Capture([&] { return c.m_Call(manager); });
    EXPECT_EQ(outcome.m_Result, 0);
    EXPECT_EQ(outcome.m_Stdout, "");
    EXPECT_EQ(outcome.m_Stderr, "");
    // The whole text is compared, so line order, number format and even the two blanks after
    // "decay correction factor" are part of what is fixed here.
    EXPECT_EQ(ReadFile("run1/" + c.m_DataFile + ".hdr"), c.m_Header);
    const std::string data = ReadFile("run1/" + c.m_DataFile);
    EXPECT_EQ(data, VolumeBytes());
    // Checks the byte order against literal bytes, without the helper that built the expected
    // data. The length 4 is needed because the first byte is zero and would otherwise end the
    // string.
    EXPECT_EQ(data.substr(0, 4), std::string("\x00\x00\x80\x3f", 4));
  }
}

// Bounding origins are the voxel centre of the origin minus half a voxel in
// double precision: 100000 - 0.3f / 2 is 99999.85 in double but rounds to
// 99999.8515625 in single. FOV sizes are single-precision products.
TEST_F(OutputWriters, WeightMatrixHeaderWithBoundingOriginAndFov)
{
  // The products can be followed by hand: the FOV along x is 344 * 2.08626 = 717.67344, printed as
  // 717.673, and the bounding origin along x is 10.5 - 2.08626 / 2 = 9.45687.
  const int nx = 344, ny = 2, nz = 1;
  std::vector<float> volume(nx * ny * nz);
  // Multiples of 0.5 up to 343.5 are exact in single precision, so all 688 voxels differ and a
  // misplaced one shows.
  for (size_t i = 0; i < volume.size(); i++) volume[i] = 0.5f * static_cast<float>(i);
  oOutputManager& manager = Manager();
  const Outcome outcome = Capture([&] {
    // After the voxel sizes come the three origins, then start time 15 and duration 120.
    // SaveOrdinaryImage() takes duration before start, so the two calls must not be written alike.
    // With six digits, the z origin prints as 99999.8; the single-precision value would print as
    // 99999.9.
    return manager.SaveWeightMatrix(volume.data(), nx, ny, nz, 2.08626f, 2.0f, 0.3f, 10.5f, 0.0f, 100000.0f, 15.0f, 120.0f);
  });
  EXPECT_EQ(outcome.m_Result, 0);
  EXPECT_EQ(outcome.m_Stderr, "");
  EXPECT_EQ(ReadFile("run1/run1_weights.i.hdr"),
            Head("run1_weights.i", "weights matrix used in reconstruction") +
              "Patient name := run1\n"
              "number of dimensions := 3\n"
              "matrix size [1] := 344\n"
              "matrix size [2] := 2\n"
              "matrix size [3] := 1\n"
              "scaling factor (mm/pixel) [1] := 2.08626\n"
              "scaling factor (mm/pixel) [2] := 2\n"
              "scaling factor (mm/pixel) [3] := 0.3\n"
              "bounding origin (mm) [1] := 9.45687\n"
              "bounding origin (mm) [2] := -1\n"
              "bounding origin (mm) [3] := 99999.8\n"
              "FOV size (mm) [1] := 717.673\n"
              "FOV size (mm) [2] := 4\n"
              "FOV size (mm) [3] := 0.3\n"
              "image duration := 120\n"
              "image start time := 15\n");
  std::string expected;
  for (float value : volume) AppendFloat(expected, value);
  EXPECT_EQ(ReadFile("run1/run1_weights.i"), expected);
}

TEST_F(OutputWriters, ImageNamesAndLineCounts)
{
  struct Case
  {
    std::function<int(oOutputManager&)> m_Call;
    std::string m_DataFile;
    // Counts follow from the header's parts. An emission image has 8 head lines, 7 on the
    // acquisition and 10 on the geometry, 25 in all; the transmission image adds the orientation
    // line and reaches 26.
    size_t m_NbLines;
    std::vector<std::string> m_Lines;  // lines the header must hold
  };
  // Covers the choices made in the names: iteration -1 gives "bkprj" and the method
  // "backprojection", and the smoothing flag adds "_smth". Frame 11 becomes "fr12", with no
  // padding. A frame with an empty comment still has 32 lines, because the comment's line is
  // written blank.
  const Case cases[] = {
    {[](oOutputManager& m) { return m.SaveFrame(kVolume, kNx, kNy, kNz, 1, 1, 1, 4, 0, 1, 0, "C-11", 1, 1, 5, "x"); },
     "run1_it5_fr1.i", 32, {"frame := 0", "Patient ID := 0", "reconstruction method := 3D static OSEM 5 updates"}},
    {[](oOutputManager& m) { return m.SaveFrame(kVolume, kNx, kNy, kNz, 1, 1, 1, -1, 2, 1, 0, "C-11", 1, 1, 5, ""); },
     "run1_bkprj_fr3.i", 32, {"frame := 2", "Patient ID := 2", "reconstruction method := backprojection"}},
    {[](oOutputManager& m) { return m.SaveFrame(kVolume, kNx, kNy, kNz, 1, 1, 1, 0, 11, 1, 0, "C-11", 1, 1, 5, ""); },
     "run1_it1_fr12.i", 32, {"frame := 11"}},
    {[](oOutputManager& m) { return m.SaveCoefficients(kVolume, kNx, kNy, kNz, 1, 1, 1, 0, 2, 3, true, "x"); },
     "run1_it1_tf3_smth.i", 28, {"time function := 2", "Patient ID := 2"}},
    {[](oOutputManager& m) { return m.SaveCoefficients(kVolume, kNx, kNy, kNz, 1, 1, 1, 0, 2, 3, false, "x"); },
     "run1_it1_tf3.i", 28, {"time function := 2"}},
    {[](oOutputManager& m) { return m.SaveWeightMatrix(kVolume, kNx, kNy, kNz, 1, 1, 1, 0, 0, 0, 0, 1); },
     "run1_weights.i", 24, {}},
    {[](oOutputManager& m) { return m.SaveOrdinaryImage(kVolume, kNx, kNy, kNz, 1, 1, 1, 1, 0, "O-15"); },
     "run1_emission.i", 25, {"isotope halflife := 122.24"}},
    {[](oOutputManager& m) { return m.SaveOrdinaryMuMap(kVolume, kNx, kNy, kNz, 1, 1, 1, 1, 0, ""); },
     "run1_transmission.i", 26, {"Dose type := ", "isotope halflife := 0", "branching ratio := 1"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_DataFile);
    oOutputManager& manager = Manager();
    const Outcome outcome = Capture([&] { return c.m_Call(manager); });
    ASSERT_EQ(outcome.m_Result, 0);
    const std::string header = ReadFile("run1/" + c.m_DataFile + ".hdr");
    // Stops the case here, since back() on an empty string and the indexing of the lines below
    // need some content.
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header.back(), '\n');
    const std::vector<std::string> lines = SplitLines(header);
    EXPECT_EQ(lines.size(), c.m_NbLines);
    // The header refers to its data file by bare name, without the run1 directory.
    EXPECT_EQ(lines[1], "!name of data file := " + c.m_DataFile);
    for (const std::string& line : c.m_Lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_EQ(ReadFile("run1/" + c.m_DataFile), VolumeBytes());
  }
}

TEST_F(OutputWriters, ZeroDimensionGivesEmptyDataAndWholeHeader)
{
  oOutputManager& manager = Manager();
  // A null volume is accepted here because 3 * 2 * 0 voxels leave nothing to read.
  const Outcome outcome = Capture([&] { return manager.SaveOrdinaryImage(nullptr, 3, 2, 0, 2.5f, 2.5f, 2.0f, 10, 0, "F-18"); });
  EXPECT_EQ(outcome.m_Result, 0);
  EXPECT_EQ(outcome.m_Stderr, "");
  // Zero voxels still count as an image written, so the data file must exist as well as be empty.
  ASSERT_TRUE(FileExists("run1/run1_emission.i"));
  EXPECT_EQ(ReadFile("run1/run1_emission.i"), "");
  const std::vector<std::string> lines = SplitLines(ReadFile("run1/run1_emission.i.hdr"));
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[18], "matrix size [3] := 0");
  EXPECT_EQ(lines[24], "FOV size (mm) [3] := 0");
}

TEST_F(OutputWriters, ProgressLinesFromVerboseOne)
{
  struct Case
  {
    int m_Verbose;
    std::function<int(oOutputManager&)> m_Call;
    std::string m_Stdout;
  };
  // The weight matrix has its own wording, while the emission image and the coefficients share the
  // deeper indented line. Level 0 prints nothing, and level 2 adds nothing to the emission image's
  // single line.
  const Case cases[] = {
    {1, [](oOutputManager& m) { return m.SaveWeightMatrix(kVolume, kNx, kNy, kNz, 1, 1, 1, 0, 0, 0, 0, 1); },
     "  --> Save weights in file 'run1/run1_weights.i' ...\n"},
    {2, [](oOutputManager& m) { return m.SaveOrdinaryImage(kVolume, kNx, kNy, kNz, 1, 1, 1, 1, 0, "F-18"); },
     "          Write in file 'run1/run1_emission.i' ...\n"},
    {1, [](oOutputManager& m) { return m.SaveCoefficients(kVolume, kNx, kNy, kNz, 1, 1, 1, 2, 0, 3, false, ""); },
     "          Write in file 'run1/run1_it3_tf1.i' ...\n"},
    {0, [](oOutputManager& m) { return m.SaveWeightMatrix(kVolume, kNx, kNy, kNz, 1, 1, 1, 0, 0, 0, 0, 1); }, ""},
    {0, [](oOutputManager& m) { return m.SaveFrame(kVolume, kNx, kNy, kNz, 1, 1, 1, 0, 0, 1, 0, "", 1, 1, 1, ""); }, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Stdout);
    oOutputManager& manager = Manager("run1", c.m_Verbose);
    const Outcome outcome = Capture([&] { return c.m_Call(manager); });
    EXPECT_EQ(outcome.m_Result, 0);
    EXPECT_EQ(outcome.m_Stdout, c.m_Stdout);
    EXPECT_EQ(outcome.m_Stderr, "");
    // The log must equal this case's output exactly, so it must hold the same text as the console
    // and nothing from the cases before.
    EXPECT_EQ(ReadFile("run1/run1.log"), c.m_Stdout);
  }
}

// Each failure prints one line (also into the log) and returns 1; the
// header is written only after the whole data file. The data file's own
// failures leave it short or absent (a full disk keeps nothing).
TEST_F(OutputWriters, ImageFailures)
{
  namespace fs = std::filesystem;
  struct Case
  {
    const char* m_Label;
    std::function<void()> m_Prepare;
    std::function<int(oOutputManager&)> m_Call;
    std::string m_Stderr;
    std::string m_DataFile;   // complete after a header failure, else empty
  };
  // These two calls serve several cases, each time with a different obstacle in the way.
  const auto emission = [](oOutputManager& m) { return m.SaveOrdinaryImage(kVolume, kNx, kNy, kNz, 1, 1, 1, 1, 0, "F-18"); };
  const auto weights = [](oOutputManager& m) { return m.SaveWeightMatrix(kVolume, kNx, kNy, kNz, 1, 1, 1, 0, 0, 0, 0, 1); };
  // A directory standing at the file's path makes creating the file fail. A link to /dev/full lets
  // it be opened but refuses the bytes written, as a full disk does. The obstacle is placed at the
  // data file or at the header, which decides the step that fails.
  const Case cases[] = {
    {"data file cannot be created", [] { fs::create_directory("run1/run1_emission.i"); }, emission,
     "***** oOutputManager::SaveOrdinaryImage() -> Failed to create data file 'run1/run1_emission.i' !\n", ""},
    {"data file on a full disk", [] { fs::create_symlink("/dev/full", "run1/run1_emission.i"); }, emission,
     "***** oOutputManager::SaveOrdinaryImage() -> Failed to write all data (12) in file 'run1/run1_emission.i' (0 written) !\n",
     ""},
    {"header cannot be created", [] { fs::create_directory("run1/run1_it2_fr1.i.hdr"); },
     [](oOutputManager& m) { return m.SaveFrame(kVolume, kNx, kNy, kNz, 1, 1, 1, 1, 0, 1, 0, "F-18", 1, 1, 1, ""); },
     "***** oOutputManager::SaveFrame() -> Failed to create header file 'run1/run1_it2_fr1.i.hdr' !\n", "run1_it2_fr1.i"},
    {"weights header cannot be created", [] { fs::create_directory("run1/run1_weights.i.hdr"); }, weights,
     "***** oOoutputManager::SaveWeightMatrix() -> Failed to create header file 'run1/run1_weights.i.hdr' !\n", "run1_weights.i"},
    {"header on a full disk", [] { fs::create_symlink("/dev/full", "run1/run1_transmission.i.hdr"); },
     [](oOutputManager& m) { return m.SaveOrdinaryMuMap(kVolume, kNx, kNy, kNz, 1, 1, 1, 1, 0, "F-18"); },
     "***** oOutputManager::SaveOrdinaryMuMap() -> Failed to write header file 'run1/run1_transmission.i.hdr' !\n", "run1_transmission.i"},
    {"weights header on a full disk", [] { fs::create_symlink("/dev/full", "run1/run1_weights.i.hdr"); }, weights,
     "***** oOutputManager::SaveWeightMatrix() -> Failed to write header file 'run1/run1_weights.i.hdr' !\n", "run1_weights.i"},
    {"negative dimension", [] {},
     [](oOutputManager& m) { return m.SaveCoefficients(kVolume, 3, -2, 2, 1, 1, 1, 0, 0, 1, false, ""); },
     "***** oOutputManager::SaveCoefficients() -> Image dimensions must not be negative (3 x -2 x 2) !\n", ""},
    // Two negative dimensions make a positive product: refused all the same.
    {"two negative dimensions", [] {},
     [](oOutputManager& m) { return m.SaveWeightMatrix(kVolume, -3, -4, 1, 1, 1, 1, 0, 0, 0, 0, 1); },
     "***** oOutputManager::SaveWeightMatrix() -> Image dimensions must not be negative (-3 x -4 x 1) !\n", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Label);
    // Obstacles left by the previous case would spoil this one. The order matters: the old
    // directory goes first, the manager then sets up run1, and the preparation can place its
    // obstacle only once that directory exists.
    fs::remove_all("run1");
    oOutputManager& manager = Manager("run1", 0);
    c.m_Prepare();
    // Taken after the preparation and before the call, so that the obstacle and whatever the
    // manager set up are not counted as files the writer created.
    const std::set<std::string> before = [] {
      std::set<std::string> names;
      for (const auto& entry : fs::directory_iterator("run1")) names.insert(entry.path().filename().string());
      return names;
    }();
    const Outcome outcome = Capture([&] { return c.m_Call(manager); });
    EXPECT_EQ(outcome.m_Result, 1);
    EXPECT_EQ(outcome.m_Stdout, "");
    EXPECT_EQ(outcome.m_Stderr, c.m_Stderr);
    // Verbosity is 0, so the log must hold the error line alone: errors are logged even when
    // progress is silent.
    EXPECT_EQ(ReadFile("run1/run1.log"), c.m_Stderr);
    // Nothing new but the data file of a failed header; no header at all.
    std::set<std::string> created;
    // The difference from the earlier listing is by name. In the data file cases the obstacle
    // already has the data file's name, so the set stays empty.
    for (const auto& entry : fs::directory_iterator("run1"))
      if (!before.count(entry.path().filename().string())) created.insert(entry.path().filename().string());
    if (c.m_DataFile.empty())
      EXPECT_TRUE(created.empty());
    else
    {
      // Equality with a one-name set proves two things: the data file was left in place, and no
      // header or other file came with it.
      EXPECT_EQ(created, std::set<std::string>{c.m_DataFile});
      EXPECT_EQ(ReadFile("run1/" + c.m_DataFile), VolumeBytes());
    }
  }
}

// 65536 x 65536 x 1 voxels are 2^32, which a 32-bit count would take for 0
// and report as an empty image written. The volume is a reserved, unbacked
// mapping of that size; the full disk stops the write at the first block.
TEST_F(OutputWriters, VoxelCountBeyondThirtyTwoBits)
{
  const int side = 65536;
  // The cast comes first so that the product is formed in size_t; side * side as int would
  // overflow. The result is 2^32 * 4 = 2^34 bytes, or 16 GiB.
  const size_t bytes = static_cast<size_t>(side) * side * sizeof(float);
  // Anonymous private pages read as zeros and MAP_NORESERVE asks for no swap to be set aside, so
  // the writer can read from the mapping without the test having to fill 16 GiB.
  void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) GTEST_SKIP() << "cannot reserve 16 GiB of address space";
  oOutputManager& manager = Manager();
  // The link goes inside run1, so it has to follow the creation of the manager.
  std::filesystem::create_symlink("/dev/full", "run1/run1_emission.i");
  const Outcome outcome = Capture(
    [&] { return manager.SaveOrdinaryImage(static_cast<const float*>(mapping), side, side, 1, 1, 1, 1, 1, 0, "F-18"); });
  // The mapping is released only after the call has returned, as the writer reads straight from
  // it.
  munmap(mapping, bytes);
  EXPECT_EQ(outcome.m_Result, 1);
  EXPECT_EQ(outcome.m_Stderr,
            "***** oOutputManager::SaveOrdinaryImage() -> Failed to write all data (4294967296) in file "
            "'run1/run1_emission.i' (0 written) !\n");
  // The header comes after complete data, so a failed data file must leave none behind.
  EXPECT_FALSE(FileExists("run1/run1_emission.i.hdr"));
}
