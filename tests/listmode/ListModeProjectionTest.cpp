// Attenuation projection of the list-mode converter: both tracers in double
// precision against hand-worked line integrals, the axial re-centring and
// the half-voxel shift, agreement of the two tracers between crystals, and
// concurrent calls.
#include "ListModeCreationFixtures.h"
#include "oCrystalCentres.h"
#include "oScanner.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace lmfixtures;

namespace
{
// A mu-map "<a_Name>.hdr" / "<a_Name>.img" with the given orientation line
// ("" for none), loaded into a new converter with the chosen tracer.
std::unique_ptr<oListModeCreation> LoadedConverter(const std::string& a_Name, int a_Nx, int a_Ny, int a_Nz,
                                                   const std::string& a_VoxelSizes, const std::vector<float>& a_Values,
                                                   bool a_Merged, const std::string& a_Orientation = "")
{
  WriteFloats(a_Name + ".img", a_Values);
  std::vector<std::string> extra;
  if (!a_Orientation.empty()) extra.push_back("patient orientation := " + a_Orientation);
  WriteLines(a_Name + ".hdr", MuMapLines(a_Name + ".img", a_Nx, a_Ny, a_Nz, a_VoxelSizes, extra));
  auto converter = MakeConverter();
  EXPECT_EQ(LoadMuMap(*converter, a_Name + ".hdr", a_Merged), 0);
  return converter;
}

// z of the middle of the rings in the crystal map's frame, where the mu-map
// is centred: 260.858 / 2 - 4 / 2 mm.
double AxialCentre(const oListModeCreation& a_Converter)
{
  return static_cast<double>(a_Converter.GetScanner()->m_AxialLength) * 0.5 -
         static_cast<double>(a_Converter.GetScanner()->m_CrystalAxialSize) * 0.5;
}

// Length of the part of segment P1 P2 inside the box |x| <= hx, |y| <= hy,
// |z| <= hz (slab method).
double ChordInBox(const double* ap_P1, const double* ap_P2, const double* ap_Half)
{
  double enter = 0.0;
  double leave = 1.0;
  double squared = 0.0;
  for (int a = 0; a < 3; ++a)
  {
    const double d = ap_P2[a] - ap_P1[a];
    squared += d * d;
    const double t0 = (-ap_Half[a] - ap_P1[a]) / d;
    const double t1 = (ap_Half[a] - ap_P1[a]) / d;
    enter = std::max(enter, std::min(t0, t1));
    leave = std::min(leave, std::max(t0, t1));
  }
  return leave > enter ? (leave - enter) * std::sqrt(squared) : 0.0;
}

// Factor of segment P1 P2 through a volume centred on the origin, by another
// method in long double: every plane crossing inside the segment, sorted,
// and the voxel of each interval's mid-point.
double ReferenceFactor(const float* ap_Mu, const int* ap_Dims, const double* ap_Voxels, const double* ap_P1,
                       const double* ap_P2)
{
  long double half[3], d[3];
  long double squared = 0.0L;
  std::vector<long double> alphas = {0.0L, 1.0L};
  for (int a = 0; a < 3; ++a)
  {
    half[a] = static_cast<long double>(ap_Dims[a]) * ap_Voxels[a] / 2.0L;
    d[a] = static_cast<long double>(ap_P2[a]) - ap_P1[a];
    squared += d[a] * d[a];
    if (d[a] == 0.0L) continue;
    for (int p = 0; p <= ap_Dims[a]; ++p)
    {
      const long double t = (-half[a] + p * static_cast<long double>(ap_Voxels[a]) - ap_P1[a]) / d[a];
      if (t > 0.0L && t < 1.0L) alphas.push_back(t);
    }
  }
  std::sort(alphas.begin(), alphas.end());
  long double sum = 0.0L;
  for (size_t m = 1; m < alphas.size(); ++m)
  {
    const long double mid = (alphas[m] + alphas[m - 1]) / 2.0L;
    int index[3];
    bool inside = true;
    for (int a = 0; a < 3 && inside; ++a)
    {
      const long double q = (ap_P1[a] + mid * d[a] + half[a]) / ap_Voxels[a];
      inside = q >= 0.0L && q < ap_Dims[a];
      index[a] = inside ? static_cast<int>(q) : 0;
    }
    if (inside)
      sum += (alphas[m] - alphas[m - 1]) * std::sqrt(squared) *
             ap_Mu[index[0] + index[1] * ap_Dims[0] + index[2] * ap_Dims[0] * ap_Dims[1]];
  }
  return static_cast<double>(std::exp(sum / 10.0L));
}
}  // namespace

class ListModeProjection : public testsupport::ScratchDirTest
{
};

TEST_F(ListModeProjection, OneWhenNothingIsLoaded)
{
  auto converter = MakeConverter();
  ASSERT_EQ(converter->InitCrystalMap("", false), 0);
  EXPECT_EQ(converter->ComputeACF(0, 20000), 1.0f);
  EXPECT_EQ(converter->SiddonAttenuationProjection(-400.0, 0.0, 0.0, 400.0, 0.0, 0.0), 1.0);
}

TEST_F(ListModeProjection, UniformMapOverTwoHundredMillimetres)
{
  // 50 x 4 x 4 voxels of 4 mm: 200 mm along x, crossed whole.
  const std::vector<float> values(50 * 4 * 4, 0.0096f);
  for (bool merged : {true, false})
  {
    auto converter = LoadedConverter("mu", 50, 4, 4, "4 4 4", values, merged);
    const double z = AxialCentre(*converter) + 1.0;
    const double factor = converter->SiddonAttenuationProjection(-150.0, 1.0, z, 150.0, 1.0, z);
    EXPECT_NEAR(factor, std::exp(200.0 * static_cast<double>(0.0096f) / 10.0), 1e-13) << merged;
    // The coefficient is the float nearest 0.0096.
    EXPECT_NEAR(factor, std::exp(0.192), 2e-8) << merged;
  }
}

TEST_F(ListModeProjection, ObliqueSegmentThroughAUniformBoxGivesItsChord)
{
  // 20 x 10 x 8 voxels of 5 x 6 x 7 mm: half sizes 50, 30, 28 mm.
  const float mu = 0.0125f;
  const std::vector<float> values(20 * 10 * 8, mu);
  const double half[3] = {50.0, 30.0, 28.0};
  const double segments[][6] = {{-80.0, -10.0, -40.0, 70.0, 25.0, 35.0},
                                {60.0, 35.0, 3.0, -55.0, -31.0, -2.5},
                                {-51.0, 12.0, -29.0, 52.0, -13.0, 31.0}};
  for (bool merged : {true, false})
  {
    auto converter = LoadedConverter("box", 20, 10, 8, "5 6 7", values, merged);
    const double zc = AxialCentre(*converter);
    for (const auto& s : segments)
    {
      const double p1[3] = {s[0], s[1], s[2]};
      const double p2[3] = {s[3], s[4], s[5]};
      const double expected = std::exp(static_cast<double>(mu) * ChordInBox(p1, p2, half) / 10.0);
      const double factor = converter->SiddonAttenuationProjection(s[0], s[1], s[2] + zc, s[3], s[4], s[5] + zc);
      EXPECT_NEAR(factor, expected, 1e-12 * expected) << merged << " " << s[0];
    }
  }
}

TEST_F(ListModeProjection, DiagonalThroughTheCentralCornerCrossesTwoVoxels)
{
  // 2 x 2 x 1 voxels of 10 mm; the diagonal meets the x and y planes at the
  // centre at once and passes through voxels (0, 0) and (1, 1) only.
  const std::vector<float> values = {0.1f, 0.2f, 0.3f, 0.4f};
  const double expected = std::exp((static_cast<double>(0.1f) + static_cast<double>(0.4f)) * 10.0 * std::sqrt(2.0) / 10.0);
  for (bool merged : {true, false})
  {
    auto converter = LoadedConverter("mu", 2, 2, 1, "10 10 10", values, merged);
    const double z = AxialCentre(*converter);
    EXPECT_NEAR(converter->SiddonAttenuationProjection(-20.0, -20.0, z, 20.0, 20.0, z), expected, 1e-13) << merged;
  }
}

TEST_F(ListModeProjection, SegmentsMissingTheImageOrWithoutMaterialGiveExactlyOne)
{
  const std::vector<float> values(4 * 4 * 4, 0.02f);
  std::vector<float> negative(4 * 4 * 4, -0.02f);
  for (bool merged : {true, false})
  {
    auto converter = LoadedConverter("mu", 4, 4, 4, "10 10 10", values, merged);
    const double z = AxialCentre(*converter);
    // Both points beyond the x face, the segment oblique.
    EXPECT_EQ(converter->SiddonAttenuationProjection(25.0, -30.0, z, 90.0, 30.0, z + 5.0), 1.0);
    // Passing beside the volume.
    EXPECT_EQ(converter->SiddonAttenuationProjection(-100.0, 45.0, z, 100.0, 41.0, z), 1.0);
    // Coinciding points inside the volume.
    EXPECT_EQ(converter->SiddonAttenuationProjection(3.0, 4.0, z, 3.0, 4.0, z), 1.0);

    auto absorbing = LoadedConverter("neg", 4, 4, 4, "10 10 10", negative, merged);
    EXPECT_EQ(absorbing->SiddonAttenuationProjection(-100.0, 1.0, z, 100.0, 1.0, z), 1.0);
  }
}

TEST_F(ListModeProjection, HfsShiftsBothPointsByHalfAVoxelPlusXMinusY)
{
  // 4 x 4 x 2 voxels of 10 mm, as stored after the HFS row mirror: (2, 1)
  // holds 0.1, (1, 2) 0.05, (1, 1) 0.02, (2, 2) 0.03, the rest 0. In the
  // file row y is stored row 3 - y.
  std::vector<float> values(4 * 4 * 2, 0.0f);
  auto set = [&](int a_X, int a_StoredY, float a_Mu) {
    for (int z = 0; z < 2; ++z) values[static_cast<size_t>(a_X + (3 - a_StoredY) * 4 + z * 16)] = a_Mu;
  };
  set(2, 1, 0.1f);
  set(1, 2, 0.05f);
  set(1, 1, 0.02f);
  set(2, 2, 0.03f);
  for (bool merged : {true, false})
  {
    auto converter = LoadedConverter("mu", 4, 4, 2, "10 10 10", values, merged, "HFS");
    ASSERT_EQ(converter->GetHalfVoxelShiftSignX(), 1.0);
    ASSERT_EQ(converter->GetHalfVoxelShiftSignY(), -1.0);
    const double zc = AxialCentre(*converter);
    // Along z at (x, y) = (-3, 3): moved to (2, -2), voxel (2, 1); 20 mm of
    // material. Without the shift it would be voxel (1, 2).
    const double factor = converter->SiddonAttenuationProjection(-3.0, 3.0, zc - 50.0, -3.0, 3.0, zc + 50.0);
    EXPECT_NEAR(factor, std::exp(static_cast<double>(0.1f) * 20.0 / 10.0), 1e-13) << merged;
  }
}

TEST_F(ListModeProjection, TracersAgreeBetweenCrystalsAndAcrossThreads)
{
  // 64 x 64 x 40 voxels of 4.5 x 4.7 x 6.5 mm, varied coefficients.
  const int nx = 64, ny = 64, nz = 40;
  std::vector<float> values(static_cast<size_t>(nx * ny * nz));
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
        values[static_cast<size_t>(x + y * nx + z * nx * ny)] =
          0.0096f * (1.0f + static_cast<float>((7 * x + 3 * y + 5 * z) % 11) / 10.0f);
  auto merged = LoadedConverter("mu", nx, ny, nz, "4.5 4.7 6.5", values, true, "HFS");
  auto walk = LoadedConverter("mu", nx, ny, nz, "4.5 4.7 6.5", values, false, "HFS");
  ASSERT_EQ(merged->InitCrystalMap("", false), 0);
  ASSERT_EQ(walk->InitCrystalMap("", false), 0);
  const oScanner& scanner = *merged->GetScanner();

  std::vector<int> ids1, ids2;
  for (int k = 0; k < 600; ++k)
  {
    const int ring1 = (k * 7) % scanner.m_NbRings;
    const int ring2 = (k * 13 + 5) % scanner.m_NbRings;
    const int index1 = (k * 37) % scanner.m_NbCrystalsPerRing;
    const int index2 = (index1 + 120 + (k * 11) % 200) % scanner.m_NbCrystalsPerRing;
    ids1.push_back(scanner.GetCrystalID(ring1, index1));
    ids2.push_back(scanner.GetCrystalID(ring2, index2));
  }
  // The reference traces the points as the converter places them: ring
  // middle at z = 0, moved by +vx/2 and -vy/2 (HFS).
  const int dims[3] = {nx, ny, nz};
  const double voxels[3] = {4.5, 4.7, 6.5};
  const double zc = AxialCentre(*merged);
  const size_t n = ids1.size();
  std::vector<float> serialMerged(n), serialWalk(n);
  int nbAttenuated = 0;
  for (size_t l = 0; l < n; ++l)
  {
    double p1[3], p2[3];
    Misc_GetCrystalCentre(scanner, ids1[l], p1[0], p1[1], p1[2]);
    Misc_GetCrystalCentre(scanner, ids2[l], p2[0], p2[1], p2[2]);
    const double a = merged->SiddonAttenuationProjection(p1[0], p1[1], p1[2], p2[0], p2[1], p2[2]);
    const double b = walk->SiddonAttenuationProjection(p1[0], p1[1], p1[2], p2[0], p2[1], p2[2]);
    const double q1[3] = {p1[0] + 2.25, p1[1] - 2.35, p1[2] - zc};
    const double q2[3] = {p2[0] + 2.25, p2[1] - 2.35, p2[2] - zc};
    EXPECT_NEAR(a, ReferenceFactor(merged->GetMuMap(), dims, voxels, q1, q2), 1e-13 * a) << l;
    // The walk takes a point within 1e-4 voxel of a plane as lying on it,
    // which moves a sliver of the path to the neighbouring voxel.
    EXPECT_NEAR(a, b, 1e-6 * a) << l;
    if (a > 1.0) nbAttenuated++;
    serialMerged[l] = merged->ComputeACF(ids1[l], ids2[l]);
    serialWalk[l] = walk->ComputeACF(ids1[l], ids2[l]);
    EXPECT_EQ(serialMerged[l], static_cast<float>(a));
    EXPECT_EQ(serialWalk[l], static_cast<float>(b));
  }
  EXPECT_GT(nbAttenuated, 400);

  std::vector<float> parallelMerged(n), parallelWalk(n);
#pragma omp parallel for num_threads(4) schedule(static, 1)
  for (int l = 0; l < static_cast<int>(n); ++l)
  {
    parallelMerged[static_cast<size_t>(l)] = merged->ComputeACF(ids1[static_cast<size_t>(l)], ids2[static_cast<size_t>(l)]);
    parallelWalk[static_cast<size_t>(l)] = walk->ComputeACF(ids1[static_cast<size_t>(l)], ids2[static_cast<size_t>(l)]);
  }
  EXPECT_EQ(parallelMerged, serialMerged);
  EXPECT_EQ(parallelWalk, serialWalk);
}
