// Small fixtures for the sinogram converter tests: headers and raw data
// written by the tests themselves, and message capture.
#ifndef VELDAR_SINOTESTFIXTURES_H
#define VELDAR_SINOTESTFIXTURES_H

#include "TestSupport.h"
#include "oSinoModeCreation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sinofixtures
{
// The lines, each ended by a_LineEnd ("\r\n" the Windows way).
inline std::string JoinLines(const std::vector<std::string>& a_Lines, const std::string& a_LineEnd = "\n")
{
  std::string text;
  for (const std::string& line : a_Lines) text += line + a_LineEnd;
  return text;
}

inline void WriteLines(const std::string& a_Path, const std::vector<std::string>& a_Lines,
                       const std::string& a_LineEnd = "\n")
{
  testsupport::WriteFile(a_Path, JoinLines(a_Lines, a_LineEnd));
}

inline void WriteFloats(const std::string& a_Path, const std::vector<float>& a_Values)
{
  std::string bytes;
  for (float value : a_Values) testsupport::AppendFloat(bytes, value);
  testsupport::WriteFile(a_Path, bytes);
}

inline void WriteShorts(const std::string& a_Path, const std::vector<int16_t>& a_Values)
{
  std::string bytes;
  for (int16_t value : a_Values) testsupport::AppendInt16(bytes, value);
  testsupport::WriteFile(a_Path, bytes);
}

// The ten counted keys of a prompts header, plus an isotope line.
struct PromptHeader
{
  std::string m_DataName = "prompts.s";
  int m_NbElements = 4;
  int m_NbViews = 3;
  int m_NbSinograms = 2;
  int m_Span = 11;
  int64_t m_Prompts = 1000;
  int64_t m_Delays = 200;
  int m_Duration = 600;
  int m_Start = 10;
  std::string m_Isotope = "F-18";

  std::vector<std::string> Lines() const
  {
    std::vector<std::string> lines = {"!INTERFILE:=",
                                      "!name of data file:=" + m_DataName,
                                      "%axial compression:=" + std::to_string(m_Span),
                                      "%maximum ring difference:=60",
                                      "matrix size[1]:=" + std::to_string(m_NbElements),
                                      "matrix size[2]:=" + std::to_string(m_NbViews),
                                      "matrix size[3]:=" + std::to_string(m_NbSinograms),
                                      "%total prompts:=" + std::to_string(m_Prompts),
                                      "%total randoms:=" + std::to_string(m_Delays),
                                      "image duration (sec):=" + std::to_string(m_Duration),
                                      "image relative start time (sec):=" + std::to_string(m_Start)};
    if (!m_Isotope.empty()) lines.push_back("isotope name:=" + m_Isotope);
    return lines;
  }
};

// The prompts read before the correction inputs of most tests: 3 sinograms
// x 1 view x 2 radial elements, 1000 prompts, 200 delays, 600 s.
inline PromptHeader SmallPrompts()
{
  PromptHeader fixture;
  fixture.m_NbSinograms = 3;
  fixture.m_NbViews = 1;
  fixture.m_NbElements = 2;
  return fixture;
}

// An edit of a header that its reader accepts as it stands, the way people
// edit headers: lines put in front of it or behind it, or a text of its
// lines replaced (in the first line that holds it).
struct HeaderEdit
{
  std::vector<std::string> m_Before;
  std::vector<std::string> m_After;
  std::string m_From;
  std::string m_To;

  std::vector<std::string> Apply(const std::vector<std::string>& a_Base) const
  {
    std::vector<std::string> lines = m_Before;
    lines.insert(lines.end(), a_Base.begin(), a_Base.end());
    lines.insert(lines.end(), m_After.begin(), m_After.end());
    if (m_From.empty()) return lines;
    for (std::string& line : lines)
    {
      const size_t position = line.find(m_From);
      if (position == std::string::npos) continue;
      line.replace(position, m_From.size(), m_To);
      break;
    }
    return lines;
  }
};
inline HeaderEdit Before(const std::vector<std::string>& a_Lines) { return {a_Lines, {}, "", ""}; }
inline HeaderEdit After(const std::vector<std::string>& a_Lines) { return {{}, a_Lines, "", ""}; }
inline HeaderEdit Replace(const std::string& a_From, const std::string& a_To) { return {{}, {}, a_From, a_To}; }

// Runs every case of edited headers with a_Run (which writes the case's
// header and reads it), expects each accepted without a line, then the
// case's own check of the outcome (skipped when empty). A case names its
// reader's method in a_Methods[m_Reader].
template <typename Case, typename Run>
void ExpectEditedHeadersAccepted(const std::vector<Case>& a_Cases, const char* const* a_Methods, Run a_Run)
{
  for (const Case& c : a_Cases)
  {
    const std::string name = std::string(a_Methods[c.m_Reader]) + ": " + c.m_Name;
    const auto outcome = a_Run(c);
    EXPECT_EQ(outcome.m_Result, 0) << name;
    EXPECT_EQ(outcome.m_Errors, std::vector<std::string>()) << name;
    if (outcome.m_Result == 0 && c.m_Check) c.m_Check(outcome, name);
  }
}

// Writes a prompts header and its span-11 float data, S x V x E values from
// a_Values (or zeros when empty).
inline void WriteFloatPrompts(const std::string& a_Header, const PromptHeader& a_Prompts,
                              std::vector<float> a_Values = {})
{
  if (a_Values.empty())
    a_Values.assign(static_cast<size_t>(a_Prompts.m_NbSinograms) * a_Prompts.m_NbViews * a_Prompts.m_NbElements, 0.0f);
  WriteLines(a_Header, a_Prompts.Lines());
  const std::string::size_type slash = a_Header.find_last_of('/');
  const std::string dir = (slash == std::string::npos) ? "" : a_Header.substr(0, slash + 1);
  WriteFloats(dir + a_Prompts.m_DataName, a_Values);
}

// A converter with its conversion table built.
inline std::unique_ptr<oSinoModeCreation> MakeConverter(int a_Verbose = 0, double a_Calibration = 1.0)
{
  auto converter = std::make_unique<oSinoModeCreation>("mmr", 1, true, 7, a_Verbose, a_Calibration);
  EXPECT_EQ(converter->InitConversionTable(""), 0);
  return converter;
}

// Runs a_Action and returns what it wrote to standard error, line by line.
inline std::vector<std::string> ErrLines(const std::function<void()>& a_Action)
{
  ::testing::internal::CaptureStderr();
  a_Action();
  return testsupport::SplitLines(::testing::internal::GetCapturedStderr());
}

// Runs a_Action and returns what it wrote to standard output, line by line.
inline std::vector<std::string> OutLines(const std::function<void()>& a_Action)
{
  ::testing::internal::CaptureStdout();
  a_Action();
  return testsupport::SplitLines(::testing::internal::GetCapturedStdout());
}

// Runs InitInputFiles with prompts, randoms, scatter and normalisation
// headers (empty: not given) and no attenuation.
inline int InitInputs(oSinoModeCreation& a_Converter, const std::string& a_Prompts, const std::string& a_Randoms,
                      const std::string& a_Scatter, const std::string& a_Normalization, float a_OffsetSeconds = 0.0f)
{
  return a_Converter.InitInputFiles("", "", a_Prompts, "", a_Randoms, a_Scatter, a_Normalization, "", -1,
                                    a_OffsetSeconds, false);
}
}  // namespace sinofixtures

#endif
