// The Interfile images as an independent reader sees them: Debian's medcon
// reads every header the image writers produce and converts the image to
// NIfTI-1, whose dimensions, voxel sizes and float32 voxels must be the ones
// written.
#include "OutputWritersFixture.h"
#include "oLittleEndian.h"
#include "oOutputManager.h"

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace
{
const int kNx = 4, kNy = 3, kNz = 2;
const float kVoxelX = 2.08626f, kVoxelY = 2.5f, kVoxelZ = 2.03125f;

// NIfTI-1 header fields (offsets in bytes) and the float32 data type code.
const size_t kNiftiHeaderSize = 348;
const size_t kDimOffset = 40;        // int16[8]: rank, then the sizes
const size_t kDataTypeOffset = 70;   // int16
const size_t kPixDimOffset = 76;     // float32[8]: unused, then the voxel sizes
const size_t kVoxOffsetOffset = 108; // float32: where the voxels start
const int kNiftiFloat32 = 16;

std::vector<float> TestVolume()
{
  // Signs, fractions, tiny and large values, all distinct, so that a swapped
  // byte order, axis or offset shows.
  std::vector<float> volume(kNx * kNy * kNz);
  for (size_t i = 0; i < volume.size(); i++)
    volume[i] = (i % 2 ? -1.0f : 1.0f) * (0.375f + static_cast<float>(i * i)) * (i % 5 == 3 ? 1.0e-6f : 1.0f);
  volume[7] = 12345.678f;
  return volume;
}

std::string FindMedcon()
{
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  dirs += ":/usr/bin";
  size_t start = 0;
  while (start <= dirs.size())
  {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty())
    {
      const std::string candidate = dir + "/medcon";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

// Runs medcon on a_Header in the empty directory a_WorkDir (it writes its
// output there, named after the input) with no shell and no input; its
// messages go to a_LogPath. Returns its exit code.
int RunMedcon(const std::string& a_Medcon, const std::string& a_Header, const std::string& a_WorkDir,
              const std::string& a_LogPath)
{
  // -n keeps negative voxels, -w overwrites without asking.
  std::vector<std::string> args = {a_Medcon, "-n", "-w", "-f", a_Header, "-c", "nifti"};
  const pid_t child = fork();
  if (child == 0)
  {
    const int in = open("/dev/null", O_RDONLY);
    const int log = open(a_LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || log < 0 || chdir(a_WorkDir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(a_Medcon.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ReadBack
{
  int m_Rank = 0;
  int m_Dims[3] = {0, 0, 0};
  int m_DataType = 0;
  float m_VoxelSizes[3] = {0, 0, 0};
  std::vector<float> m_Values;
};

// Decodes the one NIfTI-1 file medcon wrote into a_WorkDir.
::testing::AssertionResult ReadNifti(const std::string& a_WorkDir, ReadBack& a_Image)
{
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(a_WorkDir)) written.push_back(entry.path().string());
  if (written.size() != 1 || fs::path(written[0]).extension() != ".nii")
    return ::testing::AssertionFailure() << "medcon wrote " << written.size() << " files, expected one .nii";
  const std::string bytes = ReadFile(written[0]);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < kNiftiHeaderSize || Misc_GetInt32LE(raw) != static_cast<int32_t>(kNiftiHeaderSize))
    return ::testing::AssertionFailure() << "not a little-endian NIfTI-1 file (" << bytes.size() << " bytes)";
  a_Image.m_Rank = Misc_GetInt16LE(raw + kDimOffset);
  for (int axis = 0; axis < 3; axis++)
  {
    a_Image.m_Dims[axis] = Misc_GetInt16LE(raw + kDimOffset + 2 * (axis + 1));
    a_Image.m_VoxelSizes[axis] = Misc_GetFloatLE(raw + kPixDimOffset + 4 * (axis + 1));
  }
  a_Image.m_DataType = Misc_GetInt16LE(raw + kDataTypeOffset);
  const size_t offset = static_cast<size_t>(Misc_GetFloatLE(raw + kVoxOffsetOffset));
  for (size_t at = offset; at + 4 <= bytes.size(); at += 4) a_Image.m_Values.push_back(Misc_GetFloatLE(raw + at));
  return ::testing::AssertionSuccess();
}
}  // namespace

TEST_F(OutputWriters, MedconReadsEveryImageWritten)
{
  const std::string medcon = FindMedcon();
  if (medcon.empty())
    GTEST_SKIP() << "medcon not found on PATH or in /usr/bin: install Debian's medcon package "
                    "(bash scripts/test.sh installs it)";
  const std::vector<float> volume = TestVolume();
  const float* v = volume.data();
  const std::pair<const char*, std::function<int(oOutputManager&)>> cases[] = {
    {"run1_emission.i.hdr",
     [&](oOutputManager& m) { return m.SaveOrdinaryImage(v, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, 600, 0, "F-18"); }},
    {"run1_transmission.i.hdr",
     [&](oOutputManager& m) { return m.SaveOrdinaryMuMap(v, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, 600, 0, "Ge-68"); }},
    {"run1_weights.i.hdr",
     [&](oOutputManager& m) {
       return m.SaveWeightMatrix(v, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, -3.1f, 0.0f, 2.0f, 0, 600);
     }},
    {"run1_it3_fr2.i.hdr",
     [&](oOutputManager& m) {
       return m.SaveFrame(v, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, 2, 1, 60, 60, "F-18", 1.01f, 1.02f, 24, "");
     }},
    {"run1_bkprj_fr1.i.hdr",
     [&](oOutputManager& m) {
       return m.SaveFrame(v, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, -1, 0, 60, 0, "C-11", 1, 1, 0, "; first frame");
     }},
    {"run1_it1_tf2_smth.i.hdr",
     [&](oOutputManager& m) { return m.SaveCoefficients(v, kNx, kNy, kNz, kVoxelX, kVoxelY, kVoxelZ, 0, 1, 8, true, ""); }},
  };
  oOutputManager& manager = Manager();
  for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); c++)
  {
    const std::string header = cases[c].first;
    SCOPED_TRACE(header);
    const Outcome outcome = Capture([&] { return cases[c].second(manager); });
    ASSERT_EQ(outcome.m_Result, 0) << outcome.m_Stderr;
    const std::string workDir = m_Dir + "/medcon_" + std::to_string(c);
    fs::create_directory(workDir);
    const std::string log = m_Dir + "/medcon_" + std::to_string(c) + ".log";
    ASSERT_EQ(RunMedcon(medcon, m_Dir + "/run1/" + header, workDir, log), 0) << ReadFile(log);
    ReadBack image;
    ASSERT_TRUE(ReadNifti(workDir, image)) << ReadFile(log);
    EXPECT_EQ(image.m_Rank, 3);
    EXPECT_EQ(image.m_Dims[0], kNx);
    EXPECT_EQ(image.m_Dims[1], kNy);
    EXPECT_EQ(image.m_Dims[2], kNz);
    EXPECT_EQ(image.m_VoxelSizes[0], kVoxelX);
    EXPECT_EQ(image.m_VoxelSizes[1], kVoxelY);
    EXPECT_EQ(image.m_VoxelSizes[2], kVoxelZ);
    EXPECT_EQ(image.m_DataType, kNiftiFloat32);
    EXPECT_EQ(image.m_Values, volume);
  }
}
