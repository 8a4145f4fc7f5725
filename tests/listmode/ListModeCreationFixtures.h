// Small fixtures for the list-mode converter tests: frame lists, frame
// headers and raw sinograms, mu-map headers, written by the tests
// themselves into the scratch directory.
#ifndef VELDAR_LISTMODECREATIONFIXTURES_H
#define VELDAR_LISTMODECREATIONFIXTURES_H

#include "../sinogram/SinoTestFixtures.h"
#include "TestSupport.h"
#include "oListModeCreation.h"
#include "oMessages.h"

#include <sys/stat.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

namespace lmfixtures
{
using sinofixtures::ErrLines;
using sinofixtures::OutLines;
using sinofixtures::WriteFloats;
using sinofixtures::WriteLines;

// The tiny sinogram format of most tests: 4 radial elements x 3 views x 2
// sinograms, and the scanner's 127 ring-sum planes for the scatter.
const int kNbElements = 4;
const int kNbViews = 3;
const int kNbSinograms = 2;
const int kNbPlanes = 127;
const int kNbBins = kNbElements * kNbViews * kNbSinograms;
const int kNbPlaneBins = kNbElements * kNbViews * kNbPlanes;

// A converter with its conversion table built.
inline std::unique_ptr<oListModeCreation> MakeConverter(int a_Verbose = 0)
{
  auto converter = std::make_unique<oListModeCreation>("mmr", 7, 1, a_Verbose);
  EXPECT_EQ(converter->InitConversionTable(), 0);
  return converter;
}

inline void MakeDir(const std::string& a_Path) { ::mkdir(a_Path.c_str(), 0755); }

// Directory part of a path with its "/", or "" for a bare name.
inline std::string DirOf(const std::string& a_Path)
{
  const std::string::size_type slash = a_Path.find_last_of('/');
  return slash == std::string::npos ? "" : a_Path.substr(0, slash + 1);
}

// A frame list: the count token, then the header tokens.
inline void WriteFrameList(const std::string& a_Path, const std::string& a_Count,
                           const std::vector<std::string>& a_Headers)
{
  std::string text = a_Count + "\n";
  for (const std::string& header : a_Headers) text += header + "\n";
  testsupport::WriteFile(a_Path, text);
}

// The shortest text that reads back as a_Value in single precision:
// 4000.001, where six significant digits would write 4000.
inline std::string FloatText(float a_Value)
{
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof(text), a_Value);
  return std::string(text, written.ptr);
}

// The lines of a normalisation header: data name, timing and the three
// matrix sizes (a size of 0 leaves its line out).
inline std::vector<std::string> NormalizationLines(const std::string& a_DataName, float a_Start, float a_Duration,
                                                   int a_NbElements = kNbElements, int a_NbViews = kNbViews,
                                                   int a_NbSinograms = kNbSinograms)
{
  std::vector<std::string> lines = {"!INTERFILE :=", "!name of data file := " + a_DataName,
                                    "image relative start time (sec) := " + FloatText(a_Start),
                                    "image duration (sec) := " + FloatText(a_Duration)};
  if (a_NbElements != 0) lines.push_back("matrix size [1] := " + std::to_string(a_NbElements));
  if (a_NbViews != 0) lines.push_back("matrix size [2] := " + std::to_string(a_NbViews));
  if (a_NbSinograms != 0) lines.push_back("matrix size [3] := " + std::to_string(a_NbSinograms));
  return lines;
}

// The lines of a normalisation header that states no timing (its frame's
// start and duration are then the vendor header's, with one frame).
inline std::vector<std::string> UntimedNormalizationLines(const std::string& a_DataName,
                                                          int a_NbElements = kNbElements, int a_NbViews = kNbViews,
                                                          int a_NbSinograms = kNbSinograms)
{
  std::vector<std::string> lines = NormalizationLines(a_DataName, 0.0f, 0.0f, a_NbElements, a_NbViews, a_NbSinograms);
  lines.erase(lines.begin() + 2, lines.begin() + 4);
  return lines;
}

// The lines of a scatter or randoms header.
inline std::vector<std::string> NamedLines(const std::string& a_DataName, float a_Start, float a_Duration)
{
  return {"!INTERFILE :=", "image relative start time (sec) := " + FloatText(a_Start),
          "image duration (sec) := " + FloatText(a_Duration), "!name of data file := " + a_DataName};
}

// Values a_Base + i for i = 0 ... a_Count - 1.
inline std::vector<float> Ramp(int a_Count, float a_Base)
{
  std::vector<float> values;
  for (int i = 0; i < a_Count; ++i) values.push_back(a_Base + static_cast<float>(i));
  return values;
}

// Writes a header with its lines and the data file it names (next to it).
inline void WriteFrame(const std::string& a_Header, const std::vector<std::string>& a_Lines,
                       const std::string& a_DataName, const std::vector<float>& a_Values)
{
  WriteLines(a_Header, a_Lines);
  WriteFloats(DirOf(a_Header) + a_DataName, a_Values);
}

// One normalisation frame "<a_Name>.hdr" / "<a_Name>.s" of the tiny format
// with values a_Base + bin index, and its one-frame list "<a_Name>.txt".
inline void WriteNormalizationSet(const std::string& a_Name, float a_Base = 1.0f)
{
  WriteFrame(a_Name + ".hdr", NormalizationLines(a_Name + ".s", 0.0f, 100.0f), a_Name + ".s", Ramp(kNbBins, a_Base));
  WriteFrameList(a_Name + ".txt", "1", {a_Name + ".hdr"});
}

// The seven counted keys of a mu-map header, then a_Extra lines.
inline std::vector<std::string> MuMapLines(const std::string& a_DataName, int a_Nx, int a_Ny, int a_Nz,
                                           const std::string& a_VoxelSizes = "2.08626 2 3",
                                           const std::vector<std::string>& a_Extra = {})
{
  std::vector<std::string> sizes;
  std::string rest = a_VoxelSizes;
  for (int a = 0; a < 3; ++a)
  {
    const std::string::size_type blank = rest.find(' ');
    sizes.push_back(rest.substr(0, blank));
    rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
  }
  std::vector<std::string> lines = {"!INTERFILE :=",
                                    "!name of data file := " + a_DataName,
                                    "!matrix size [1] := " + std::to_string(a_Nx),
                                    "!matrix size [2] := " + std::to_string(a_Ny),
                                    "!matrix size [3] := " + std::to_string(a_Nz),
                                    "scaling factor (mm/pixel) [1] := " + sizes[0],
                                    "scaling factor (mm/pixel) [2] := " + sizes[1],
                                    "scaling factor (mm/pixel) [3] := " + sizes[2]};
  lines.insert(lines.end(), a_Extra.begin(), a_Extra.end());
  return lines;
}

// Loads a mu-map header with the converter in mode 0.
inline int LoadMuMap(oListModeCreation& a_Converter, const std::string& a_Header, bool a_Merged = true)
{
  a_Converter.SetAttenuationMode(0);
  return a_Converter.InitAttenuation(a_Header, a_Merged);
}
}  // namespace lmfixtures

#endif
