// Small generic list-mode files written byte by byte by the tests: records
// with hand-chosen fields and the header lines of the list-mode converter.
#ifndef VELDAR_TESTS_LISTMODEFILEFIXTURE_H
#define VELDAR_TESTS_LISTMODEFILEFIXTURE_H

#include "TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lmfixture
{
struct Entry
{
  uint32_t m_ID1;
  uint32_t m_ID2;
  float m_ACF;
};

struct Record
{
  int16_t m_Type;
  uint32_t m_TimeMs;
  float m_Scatter;
  float m_Random;
  float m_Norm;
  std::vector<Entry> m_Entries;
  int m_NbLORsField = -1;  // the stored LOR count when not the number of entries
};

// The record's bytes, padded with (0, 0, -1.0) entries up to a_PadTo entries.
inline std::string Encode(const Record& a_Record, std::size_t a_PadTo = 0)
{
  using namespace testsupport;
  std::string bytes;
  AppendInt16(bytes, a_Record.m_Type);
  AppendUint32(bytes, a_Record.m_TimeMs);
  AppendFloat(bytes, a_Record.m_Scatter);
  AppendFloat(bytes, a_Record.m_Random);
  AppendFloat(bytes, a_Record.m_Norm);
  const int n = a_Record.m_NbLORsField >= 0 ? a_Record.m_NbLORsField : static_cast<int>(a_Record.m_Entries.size());
  AppendUint16(bytes, static_cast<uint16_t>(n));
  for (const Entry& entry : a_Record.m_Entries)
  {
    AppendUint32(bytes, entry.m_ID1);
    AppendUint32(bytes, entry.m_ID2);
    AppendFloat(bytes, entry.m_ACF);
  }
  for (std::size_t i = a_Record.m_Entries.size(); i < a_PadTo; i++)
  {
    AppendUint32(bytes, 0u);
    AppendUint32(bytes, 0u);
    AppendFloat(bytes, -1.0f);
  }
  return bytes;
}

inline std::string EncodeAll(const std::vector<Record>& a_Records, std::size_t a_PadTo)
{
  std::string bytes;
  for (const Record& record : a_Records) bytes += Encode(record, a_PadTo);
  return bytes;
}

// Header lines as the list-mode converter writes them (11 counted keys, no
// "Frame"), in file order; tests edit or drop lines before joining them.
inline std::vector<std::string> ConverterHeaderLines(const std::string& a_DataName, int64_t a_NbEvents)
{
  return {"List-mode := " + a_DataName,
          "Nb events := " + std::to_string(a_NbEvents),
          "Start time (sec) := 10",
          "Stop time (sec) := 110",
          "PET system := mMR",
          "Input := list-mode",
          "Span := 11",
          "MaxRingDiff := 60",
          "Mashing := 1",
          "ECF := 2.5",
          "Isotope := F-18",
          "Dose fraction := 0.5",
          "Random generator seed := 12345",
          "Equal number of LORs := YES",
          "Prompts := 4",
          "Delays := 1",
          "Scatters := 12.5",
          "Randoms := 3.5",
          "Trues ratio := 60"};
}

inline std::string JoinLines(const std::vector<std::string>& a_Lines)
{
  std::string text;
  for (const std::string& line : a_Lines) text += line + "\n";
  return text;
}

// Replaces the first line that begins with a_Start (or drops it when
// a_Line is empty).
inline std::vector<std::string> WithLine(std::vector<std::string> a_Lines, const std::string& a_Start,
                                         const std::string& a_Line)
{
  for (std::size_t i = 0; i < a_Lines.size(); i++)
    if (a_Lines[i].compare(0, a_Start.size(), a_Start) == 0)
    {
      if (a_Line.empty()) a_Lines.erase(a_Lines.begin() + static_cast<std::ptrdiff_t>(i));
      else a_Lines[i] = a_Line;
      break;
    }
  return a_Lines;
}
}  // namespace lmfixture

#endif
