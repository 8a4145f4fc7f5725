// A tiny mMR acquisition written by the tests themselves: span-1 int16
// prompts (4084 sinograms of kViews x kElements) with their delayed block,
// span-11 normalisation, randoms and ACF sinograms, scatter planes and a
// one-voxel mu-map, each with the header its reader expects. Every value is a
// simple formula of the bin, so that the records can be worked out by hand.
#ifndef VELDAR_TESTS_OUTPUTFIXTURE_H
#define VELDAR_TESTS_OUTPUTFIXTURE_H

#include "TestSupport.h"

#include <cstdint>
#include <string>

namespace outputfixture
{
const int kElements = 4;
const int kViews = 6;              // view 5 of elements 0 and 1 touches a gap position
const int kSpan1Sinograms = 4084;  // 64 rings, maximum ring difference 60
const int kSinograms = 837;        // span 11
const int kPlanes = 127;
const int kStartTime = 10;         // s
const int kDuration = 600;         // s

// Every span-1 sinogram holds the same counts: a span-11 bin is this value
// times the sinogram's number of ring pairs.
inline int16_t Span1Count(int a_View, int a_Element) { return static_cast<int16_t>(1 + a_Element + 4 * a_View); }

// Normalisation: 2 everywhere except two bins of sinogram 0, view 0.
inline float Norm(int a_Sino, int a_View, int a_Element)
{
  if (a_Sino == 0 && a_View == 0 && a_Element == 2) return 0.0f;
  if (a_Sino == 0 && a_View == 0 && a_Element == 3) return -1.0f;
  return 2.0f;
}
// Randoms, counts of the whole acquisition.
inline float Randoms(int a_Sino, int, int a_Element) { return static_cast<float>(60 * (1 + a_Element) + a_Sino); }
// Scatter plane values, counts.
inline float Scatter(int a_Plane, int a_View, int) { return static_cast<float>(12 * (a_Plane + 1) + a_View); }
// ACF sinogram.
inline float ACF(int a_Sino, int a_View, int a_Element) { return 1.5f + 0.25f * a_Element + a_View + 0.001f * a_Sino; }

template <typename ValueOf>
std::string FloatSinogram(int a_NbSinograms, ValueOf a_Value)
{
  std::string bytes;
  for (int s = 0; s < a_NbSinograms; s++)
    for (int v = 0; v < kViews; v++)
      for (int e = 0; e < kElements; e++) testsupport::AppendFloat(bytes, a_Value(s, v, e));
  return bytes;
}

inline std::string Dimensions(int a_NbSinograms)
{
  return "matrix size[1]:=" + std::to_string(kElements) + "\nmatrix size[2]:=" + std::to_string(kViews) +
         "\nmatrix size[3]:=" + std::to_string(a_NbSinograms) + "\n";
}

// Writes every input into directory a_Dir (which must exist); the mu-map is
// one voxel of a_MuMapSize mm with coefficient a_Mu (cm^-1), no half-voxel
// shift.
inline void WriteAcquisition(const std::string& a_Dir, float a_Mu = 0.01f, double a_MuMapSize = 1000.0)
{
  using namespace testsupport;
  std::string prompts;
  for (int s = 0; s < kSpan1Sinograms; s++)
    for (int v = 0; v < kViews; v++)
      for (int e = 0; e < kElements; e++) AppendInt16(prompts, Span1Count(v, e));
  const std::size_t blockBytes = prompts.size();
  for (std::size_t i = 0; i < blockBytes / 2; i++) AppendInt16(prompts, 1);  // delayed block
  WriteFile(a_Dir + "/prompts.s", prompts);
  WriteFile(a_Dir + "/prompts.s.hdr", "!INTERFILE:=\n!name of data file:=prompts.s\n" + Dimensions(kSpan1Sinograms) +
                                          "%axial compression:=1\n%maximum ring difference:=60\n"
                                          "!isotope name:=F-18\nimage relative start time (sec):=" +
                                          std::to_string(kStartTime) + "\nimage duration (sec):=" +
                                          std::to_string(kDuration) + "\n%total prompts:=5000\n%total randoms:=1000\n"
                                          "data offset in bytes[2]:=" + std::to_string(blockBytes) + "\n");

  WriteFile(a_Dir + "/norm.n", FloatSinogram(kSinograms, Norm));
  WriteFile(a_Dir + "/norm.n.hdr", "!INTERFILE:=\n!name of data file:=norm.n\n" + Dimensions(kSinograms));
  WriteFile(a_Dir + "/randoms.s", FloatSinogram(kSinograms, Randoms));
  WriteFile(a_Dir + "/randoms.s.hdr", "!INTERFILE:=\n!name of data file:=randoms.s\n" + Dimensions(kSinograms));
  WriteFile(a_Dir + "/scatter.s", FloatSinogram(kPlanes, Scatter));
  WriteFile(a_Dir + "/scatter.s.hdr", "!INTERFILE:=\n!name of data file:=scatter.s\n" + Dimensions(kPlanes));
  WriteFile(a_Dir + "/acf.a", FloatSinogram(kSinograms, ACF));

  std::string voxel;
  AppendFloat(voxel, a_Mu);
  WriteFile(a_Dir + "/umap.v", voxel);
  const std::string size = std::to_string(a_MuMapSize);
  WriteFile(a_Dir + "/umap.v.hdr", "!INTERFILE:=\n!name of data file:=umap.v\nmatrix size [1]:=1\nmatrix size [2]:=1\n"
                                   "matrix size [3]:=1\nscaling factor (mm/pixel) [1]:=" + size +
                                   "\nscaling factor (mm/pixel) [2]:=" + size + "\nscaling factor (mm/pixel) [3]:=" +
                                   size + "\npatient orientation:=HFS\nhalf voxel shift:=no\n");
}
}  // namespace outputfixture

#endif
