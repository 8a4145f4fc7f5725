// The list-mode converter's double-precision merged-list tracer against a
// plain step-by-step transcription, bit for bit, on random segments and on
// segments at the limits of the rounding (grid corners, planes, faces).
#include "MergedListDoubleReference.h"
#include "oListModeMergedSiddon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
using mergedreference::Volume;

Volume RandomVolume(int a_Nx, int a_Ny, int a_Nz, double a_Vx, double a_Vy, double a_Vz, unsigned a_Seed)
{
  Volume volume;
  volume.m_Dim[0] = a_Nx;
  volume.m_Dim[1] = a_Ny;
  volume.m_Dim[2] = a_Nz;
  volume.m_Voxel[0] = a_Vx;
  volume.m_Voxel[1] = a_Vy;
  volume.m_Voxel[2] = a_Vz;
  // Distinct coefficients in every voxel: any interval given to another
  // voxel, or any other order of the terms, shows in the result.
  std::mt19937_64 gen(a_Seed);
  std::uniform_real_distribution<float> mu(0.0f, 0.2f);
  volume.m_Mu.resize(static_cast<size_t>(a_Nx) * a_Ny * a_Nz);
  for (float& value : volume.m_Mu) value = mu(gen);
  return volume;
}

// Segment of family a_Kind: 0 random, 1 through grid corners with equal
// plane steps, 2 parallel to one or two axes on a plane, 3 grazing a face,
// 4 long lines from far outside (as between crystals).
void MakeSegment(std::mt19937_64& a_Gen, const Volume& a_Vol, int a_Kind, double* ap_P)
{
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  double half[3];
  for (int a = 0; a < 3; ++a) half[a] = a_Vol.m_Dim[a] * a_Vol.m_Voxel[a] * 0.5;
  auto plane = [&](int a_Axis, int a_Number) { return -half[a_Axis] + a_Number * a_Vol.m_Voxel[a_Axis]; };
  auto randomPlane = [&](int a_Axis) {
    std::uniform_int_distribution<int> number(0, a_Vol.m_Dim[a_Axis]);
    return plane(a_Axis, number(a_Gen));
  };
  switch (a_Kind)
  {
    case 0:
      for (int c = 0; c < 6; ++c) ap_P[c] = 1.5 * half[c % 3] * unit(a_Gen);
      break;
    case 1:
    {
      std::uniform_int_distribution<int> step(-2, 2);
      for (int a = 0; a < 3; ++a)
      {
        std::uniform_int_distribution<int> number(-1, a_Vol.m_Dim[a] + 1);
        const int corner = number(a_Gen);
        ap_P[a] = plane(a, corner);
        ap_P[3 + a] = plane(a, corner + 3 * step(a_Gen));
      }
      break;
    }
    case 2:
    {
      for (int c = 0; c < 6; ++c) ap_P[c] = 1.5 * half[c % 3] * unit(a_Gen);
      std::uniform_int_distribution<int> axis(0, 2);
      const int fixed = axis(a_Gen);
      ap_P[fixed] = ap_P[3 + fixed] = randomPlane(fixed);
      if (unit(a_Gen) > 0.0)
      {
        const int second = (fixed + 1) % 3;
        ap_P[second] = ap_P[3 + second] = 0.5 * half[second] * unit(a_Gen);
      }
      break;
    }
    case 3:
    {
      for (int c = 0; c < 6; ++c) ap_P[c] = 1.4 * half[c % 3] * unit(a_Gen);
      std::uniform_int_distribution<int> axis(0, 2);
      const int a = axis(a_Gen);
      const double face = unit(a_Gen) > 0.0 ? half[a] : -half[a];
      ap_P[a] = face + 1e-6 * unit(a_Gen);
      ap_P[3 + a] = face + 1e-6 * unit(a_Gen);
      break;
    }
    default:
    {
      const double angle = 3.14159265358979 * unit(a_Gen);
      const double radius = 3.0 * std::max(half[0], half[1]);
      const double offset = 0.8 * std::min(half[0], half[1]) * unit(a_Gen);
      ap_P[0] = radius * std::cos(angle) - offset * std::sin(angle);
      ap_P[1] = radius * std::sin(angle) + offset * std::cos(angle);
      ap_P[3] = -radius * std::cos(angle) - offset * std::sin(angle);
      ap_P[4] = -radius * std::sin(angle) + offset * std::cos(angle);
      ap_P[2] = 0.95 * half[2] * unit(a_Gen);
      ap_P[5] = 0.95 * half[2] * unit(a_Gen);
      break;
    }
  }
}

void ExpectSameAsReference(const Volume& a_Vol, int a_NbSegments, unsigned a_Seed)
{
  oListModeMergedSiddon tracer;
  tracer.SetVolume(a_Vol.m_Mu.data(), a_Vol.m_Dim[0], a_Vol.m_Dim[1], a_Vol.m_Dim[2], a_Vol.m_Voxel[0],
                   a_Vol.m_Voxel[1], a_Vol.m_Voxel[2]);
  MergedListScratch scratch;
  std::mt19937_64 gen(a_Seed);
  int mismatches = 0;
  int attenuated = 0;
  for (int n = 0; n < a_NbSegments; ++n)
  {
    double p[6];
    MakeSegment(gen, a_Vol, n % 5, p);
    const double expected = mergedreference::MergedListSiddon(a_Vol, p[0], p[1], p[2], p[3], p[4], p[5]);
    const double actual = tracer.MergedListSiddon(p[0], p[1], p[2], p[3], p[4], p[5], scratch);
    if (expected > 1.0) attenuated++;
    if (std::memcmp(&expected, &actual, sizeof(double)) != 0 && ++mismatches <= 5)
      ADD_FAILURE() << "segment " << n << " (" << p[0] << ", " << p[1] << ", " << p[2] << ") -> (" << p[3] << ", "
                    << p[4] << ", " << p[5] << "): " << actual << " instead of " << expected;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(attenuated, a_NbSegments / 3);
}
}  // namespace

TEST(ListModeMergedSiddon, MatchesTheStepByStepListsBitForBit)
{
  ExpectSameAsReference(RandomVolume(23, 17, 9, 2.08626, 2.08626, 2.03125, 1), 40000, 11);
  ExpectSameAsReference(RandomVolume(16, 16, 8, 2.0, 2.0, 2.0, 2), 40000, 12);
  ExpectSameAsReference(RandomVolume(5, 40, 3, 0.7, 3.3, 11.0, 3), 20000, 13);
  ExpectSameAsReference(RandomVolume(1, 1, 1, 2.0, 2.0, 2.0, 4), 10000, 14);
  // A long axis after short ones: the scratch grows and is reused.
  ExpectSameAsReference(RandomVolume(600, 3, 2, 0.25, 3.0, 5.0, 5), 5000, 15);
}
