// Tiny vendor list-mode acquisitions for the conversion run tests: word
// builders, the stream and its vendor header, and a correction set of
// 4 radial elements x 6 views x 2 sinograms, all written by the tests into
// the scratch directory.
//
// Hand-worked bins of that format (plane size 24; transaxial positions
// p1 = 418 + e / 2 + v and p2 = 338 + v - (e + 1) / 2 of the mMR's 504, gap-free
// index q = p - (p / 9 + 1)):
//   address    span-1 sino  rings   span-11 sino  (e, v)  crystal IDs
//   6          0            (0,0)   0             (2, 1)  373, 300
//   1536       64           (1,0)   1             (0, 0)  819, 300
//   3059       127          (0,1)   1             (3, 2)  374, 748
//   21         0            (0,0)   0             (1, 5)  p1 = 423 is a gap
//   24         1            (1,1)   2             (0, 0)  beyond the 2 sinograms
#ifndef VELDAR_LISTMODESTREAMFIXTURES_H
#define VELDAR_LISTMODESTREAMFIXTURES_H

#include "ListModeCreationFixtures.h"
#include "oLittleEndian.h"
#include "oListModeWord.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <streambuf>
#include <string>
#include <vector>

namespace lmstream
{
const int kNbElements = 4;
const int kNbViews = 6;
const int kNbSinograms = 2;
const int kNbBins = kNbElements * kNbViews * kNbSinograms;
const int kNbPlaneBins = kNbElements * kNbViews * 127;

// Hand-worked events (see above).
struct Bin
{
  uint32_t m_Address;
  int m_Sinogram;  // span-11
  int m_View;
  int m_Element;
  uint32_t m_ID1;
  uint32_t m_ID2;
};
const Bin kBinA = {6, 0, 1, 2, 373, 300};
const Bin kBinB = {1536, 1, 0, 0, 819, 300};
const Bin kBinC = {3059, 1, 2, 3, 374, 748};
const uint32_t kGapAddress = 21;
const uint32_t kBeyondSinogramsAddress = 24;

inline uint32_t Time(uint32_t a_Ms) { return kListModeTimeMarkerTag | a_Ms; }
inline uint32_t Prompt(uint32_t a_Address) { return kListModePromptBit | a_Address; }
inline uint32_t Delay(uint32_t a_Address) { return a_Address; }

inline std::string StreamBytes(const std::vector<uint32_t>& a_Words)
{
  std::string bytes;
  for (uint32_t word : a_Words) testsupport::AppendUint32(bytes, word);
  return bytes;
}

// The stream "lm.l" and its vendor header "lm.hdr".
inline void WriteAcquisition(const std::vector<uint32_t>& a_Words, const std::string& a_Isotope = "F-18",
                             const std::string& a_Injection = "0", const std::string& a_Duration = "0")
{
  testsupport::WriteFile("lm.l", StreamBytes(a_Words));
  sinofixtures::WriteLines("lm.hdr", {"!INTERFILE := ", "name of data file := lm.l", "isotope name := " + a_Isotope,
                                      "relative time of tracer injection (sec) := " + a_Injection,
                                      "image duration (sec) := " + a_Duration});
}

// Normalisation value of bin b: 1 + b (b = (s x views + v) x elements + e).
inline float NormValue(int a_Sinogram, int a_View, int a_Element)
{
  return 1.0f + static_cast<float>((a_Sinogram * kNbViews + a_View) * kNbElements + a_Element);
}
// Scatter plane value: 100 x plane + 4 x v + e.
inline float ScatterValue(int a_Plane, int a_View, int a_Element)
{
  return static_cast<float>(100 * a_Plane + 4 * a_View + a_Element);
}
// Randoms value: 10 x (1 + bin index).
inline float RandomValue(int a_Sinogram, int a_View, int a_Element) { return 10.0f * NormValue(a_Sinogram, a_View, a_Element); }
// ACF sinogram value: 1.5 + bin index / 4.
inline float ACFValue(int a_Sinogram, int a_View, int a_Element)
{
  return 1.5f + 0.25f * static_cast<float>((a_Sinogram * kNbViews + a_View) * kNbElements + a_Element);
}

template <typename Value>
std::vector<float> Values(int a_NbSinograms, Value a_Value)
{
  std::vector<float> values;
  for (int s = 0; s < a_NbSinograms; ++s)
    for (int v = 0; v < kNbViews; ++v)
      for (int e = 0; e < kNbElements; ++e) values.push_back(a_Value(s, v, e));
  return values;
}

// One frame of a_Duration s from a_Start, with every correction named by
// a_Kinds ("n" normalisation, "s" scatter, "r" randoms, "a" ACF sinogram):
// "norm.txt", "scat.txt", "rand.txt", "acf.s".
inline void WriteCorrections(const std::string& a_Kinds, float a_Start = 0.0f, float a_Duration = 100.0f)
{
  using namespace lmfixtures;
  auto has = [&](char a_Kind) { return a_Kinds.find(a_Kind) != std::string::npos; };
  if (has('n'))
  {
    WriteFrame("norm.hdr", NormalizationLines("norm.s", a_Start, a_Duration, kNbElements, kNbViews, kNbSinograms),
               "norm.s", Values(kNbSinograms, NormValue));
    WriteFrameList("norm.txt", "1", {"norm.hdr"});
  }
  if (has('s'))
  {
    WriteFrame("scat.hdr", NamedLines("scat.s", a_Start, a_Duration), "scat.s", Values(127, ScatterValue));
    WriteFrameList("scat.txt", "1", {"scat.hdr"});
  }
  if (has('r'))
  {
    WriteFrame("rand.hdr", NamedLines("rand.s", a_Start, a_Duration), "rand.s", Values(kNbSinograms, RandomValue));
    WriteFrameList("rand.txt", "1", {"rand.hdr"});
  }
  if (has('a')) WriteFloats("acf.s", Values(kNbSinograms, ACFValue));
}

// One frame of uniform value: its start and duration, s, and the value of
// every bin.
struct UniformFrame
{
  float m_Start;
  float m_Duration;
  float m_Value;
};

// Normalisation frames ("norm<f>.hdr" from 0, listed in "norm.txt") or
// scatter frames ("scat<f>.hdr", "scat.txt"), in the order given.
inline void WriteUniformFrames(bool a_Scatter, const std::vector<UniformFrame>& a_Frames)
{
  const std::string stem = a_Scatter ? "scat" : "norm";
  std::vector<std::string> headers;
  for (std::size_t f = 0; f < a_Frames.size(); ++f)
  {
    const std::string name = stem + std::to_string(f);
    const UniformFrame& frame = a_Frames[f];
    const std::vector<std::string> lines =
      a_Scatter ? lmfixtures::NamedLines(name + ".s", frame.m_Start, frame.m_Duration)
                : lmfixtures::NormalizationLines(name + ".s", frame.m_Start, frame.m_Duration, kNbElements, kNbViews,
                                                 kNbSinograms);
    lmfixtures::WriteFrame(name + ".hdr", lines, name + ".s",
                           std::vector<float>(a_Scatter ? kNbPlaneBins : kNbBins, frame.m_Value));
    headers.push_back(name + ".hdr");
  }
  lmfixtures::WriteFrameList(stem + ".txt", std::to_string(a_Frames.size()), headers);
}

// A normalisation frame and two scatter frames, each of one uniform value
// ("norm.txt", "scat.txt").
inline void WriteTwoScatterFrames(float a_Start0, float a_Duration0, float a_Value0, float a_Start1,
                                  float a_Duration1, float a_Value1)
{
  WriteCorrections("n");
  WriteUniformFrames(true, {{a_Start0, a_Duration0, a_Value0}, {a_Start1, a_Duration1, a_Value1}});
}

// A converter (seed 7) with the table and the corrections of a_Kinds
// loaded; "a" loads the ACF sinogram in mode 1. With a_Write false the
// correction files are those already in the directory.
inline std::unique_ptr<oListModeCreation> MakeLoadedConverter(const std::string& a_Kinds, int a_NbThreads = 1,
                                                             int a_Verbose = 0, bool a_Write = true)
{
  if (a_Write) WriteCorrections(a_Kinds);
  auto converter = std::make_unique<oListModeCreation>("mmr", 7, a_NbThreads, a_Verbose);
  EXPECT_EQ(converter->InitConversionTable(), 0);
  auto has = [&](char a_Kind) { return a_Kinds.find(a_Kind) != std::string::npos; };
  if (has('n')) { EXPECT_EQ(converter->InitNormalization("norm.txt", 1.0f), 0); }
  if (has('s')) { EXPECT_EQ(converter->InitScatter("scat.txt", ""), 0); }
  if (has('r')) { EXPECT_EQ(converter->InitRandom("rand.txt"), 0); }
  if (has('a'))
  {
    converter->SetAttenuationMode(1);
    EXPECT_EQ(converter->InitAttenuation("acf.s", false), 0);
  }
  return converter;
}

// A run into the directory "out" (created here), one replicate of 1 s
// slices by default.
struct RunOptions
{
  bool m_VendorCopy = false;
  bool m_VeldarFormat = false;
  double m_DoseFraction = 1.0;
  unsigned short m_NbReplicates = 1;
  unsigned int m_SliceMs = 1000;
  bool m_KeepDelays = false;
  bool m_ConvertEvents = true;
};

inline int RunConversion(oListModeCreation& a_Converter, const RunOptions& a_Options = RunOptions())
{
  lmfixtures::MakeDir("out");
  return a_Converter.ProcessListMode("lm.hdr", "out", a_Options.m_VendorCopy, a_Options.m_VeldarFormat,
                                     a_Options.m_DoseFraction, a_Options.m_NbReplicates, a_Options.m_SliceMs,
                                     a_Options.m_KeepDelays, a_Options.m_ConvertEvents);
}

// Records of a Veldar list-mode file with normalisation only: time, norm,
// ID1, ID2 (16 bytes).
inline std::string NormOnlyRecord(uint32_t a_Time, const Bin& a_Bin)
{
  std::string bytes;
  testsupport::AppendUint32(bytes, a_Time);
  testsupport::AppendFloat(bytes, NormValue(a_Bin.m_Sinogram, a_Bin.m_View, a_Bin.m_Element));
  testsupport::AppendUint32(bytes, a_Bin.m_ID1);
  testsupport::AppendUint32(bytes, a_Bin.m_ID2);
  return bytes;
}

// Generic record with normalisation only: scatter 0, random 0, one LOR of
// factor a_ACF, five padding entries (92 bytes).
inline std::string GenericRecord(int16_t a_Type, uint32_t a_Time, const Bin& a_Bin, float a_ACF = 1.0f)
{
  std::string bytes;
  testsupport::AppendInt16(bytes, a_Type);
  testsupport::AppendUint32(bytes, a_Time);
  testsupport::AppendFloat(bytes, 0.0f);
  testsupport::AppendFloat(bytes, 0.0f);
  testsupport::AppendFloat(bytes, NormValue(a_Bin.m_Sinogram, a_Bin.m_View, a_Bin.m_Element));
  testsupport::AppendUint16(bytes, 1);
  testsupport::AppendUint32(bytes, a_Bin.m_ID1);
  testsupport::AppendUint32(bytes, a_Bin.m_ID2);
  testsupport::AppendFloat(bytes, a_ACF);
  for (int i = 0; i < 5; ++i)
  {
    testsupport::AppendUint32(bytes, 0);
    testsupport::AppendUint32(bytes, 0);
    testsupport::AppendFloat(bytes, -1.0f);
  }
  return bytes;
}

// Standard output replaced, while it lives, by a sink that runs an action
// when a line beginning with a given text is printed: a point inside a run
// that comes at the same place every time.
class ScopedLineHook : public std::streambuf
{
  public:
    ScopedLineHook(const std::string& a_Start, std::function<void()> a_Action)
      : m_Start(a_Start), m_Action(std::move(a_Action)), mp_Previous(std::cout.rdbuf(this))
    {
    }
    ~ScopedLineHook() override { std::cout.rdbuf(mp_Previous); }
    ScopedLineHook(const ScopedLineHook&) = delete;
    ScopedLineHook& operator=(const ScopedLineHook&) = delete;

  protected:
    int overflow(int a_Char) override
    {
      if (a_Char == '\n')
      {
        if (m_Line.compare(0, m_Start.size(), m_Start) == 0) m_Action();
        m_Line.clear();
      }
      else if (a_Char != traits_type::eof()) m_Line.push_back(static_cast<char>(a_Char));
      return traits_type::not_eof(a_Char);
    }
    std::streamsize xsputn(const char* ap_Text, std::streamsize a_Count) override
    {
      for (std::streamsize i = 0; i < a_Count; ++i) overflow(static_cast<unsigned char>(ap_Text[i]));
      return a_Count;
    }

  private:
    std::string m_Start;
    std::function<void()> m_Action;
    std::string m_Line;
    std::streambuf* mp_Previous;
};

// Every file of a directory with its bytes.
inline std::map<std::string, std::string> DirectoryFiles(const std::string& a_Dir)
{
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(a_Dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = testsupport::ReadFile(entry.path().string());
  return files;
}

}  // namespace lmstream

#endif
