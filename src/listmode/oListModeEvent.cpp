/*
 * Turns one list-mode event, a scalar part plus a list of crystal pairs with their ACFs, into a
 * little-endian binary record and prints it on the console. A caller sizes the three parallel LOR
 * arrays through a constructor or ChangeNbLORs, fills slots with AddLOR, then either encodes into
 * memory (RecordBytes for the size, then EncodeRecord) or writes to a stream with WriteEvent. Both
 * routes share the same two encoders, so they give the same bytes wherever both accept the event.
 * They differ when the event holds more LORs than the given maximum: the memory route keeps them
 * all, WriteEvent refuses.
 */
#include "oListModeEvent.h"

#include "oLittleEndian.h"
#include "oMessages.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace
{
// ACF of a padding entry: never positive, so a reader drops the entry.
const float kPaddingACF = -1.0f;
// Entries encoded per write of WriteEvent: keeps the buffer on the stack.
const std::size_t kEntriesPerChunk = 32;

// Encodes entries [a_First, a_First + a_Count) of the event, real ones
// first and padding entries after slot n - 1.
unsigned char* EncodeEntries(const oListModeEvent& a_Event, std::size_t a_First, std::size_t a_Count, unsigned char* ap_Out)
{
  for (std::size_t i = a_First; i < a_First + a_Count; i++)
  {
    // The slot number is absolute within the event, so a chunk may start among the real entries
    // and end in the padding. The arrays must hold at least m_NbLORs slots.
    if (i < a_Event.m_NbLORs)
    {
      ap_Out = Misc_PutUint32LE(ap_Out, a_Event.m_CrystalID1[i]);
      ap_Out = Misc_PutUint32LE(ap_Out, a_Event.m_CrystalID2[i]);
      ap_Out = Misc_PutFloatLE(ap_Out, a_Event.m_ACF[i]);
    }
    else
    {
      ap_Out = Misc_PutUint32LE(ap_Out, 0);
      ap_Out = Misc_PutUint32LE(ap_Out, 0);
      ap_Out = Misc_PutFloatLE(ap_Out, kPaddingACF);
    }
  }
  return ap_Out;
}

// This field order is the record layout. The widths in CountScalarItems follow it, so a field
// added or moved here must be changed there too.
unsigned char* EncodeScalars(const oListModeEvent& a_Event, unsigned char* ap_Out)
{
  ap_Out = Misc_PutInt16LE(ap_Out, a_Event.m_TypeOrCounts);
  ap_Out = Misc_PutUint32LE(ap_Out, a_Event.m_TimeMs);
  ap_Out = Misc_PutFloatLE(ap_Out, a_Event.m_ScatterRate);
  ap_Out = Misc_PutFloatLE(ap_Out, a_Event.m_RandomRate);
  ap_Out = Misc_PutFloatLE(ap_Out, a_Event.m_NormalizationFactor);
  return Misc_PutUint16LE(ap_Out, a_Event.m_NbLORs);
}

// Number of whole items among the first a_Bytes bytes of the scalar part
// (field widths 2, 4, 4, 4, 4, 2).
int CountScalarItems(std::size_t a_Bytes)
{
  static const std::size_t kWidths[oListModeEvent::kScalarItems] = {2, 4, 4, 4, 4, 2};
  int items = 0;
  std::size_t end = 0;
  for (std::size_t width : kWidths)
  {
    end += width;
    // A partly written field does not count: with 7 bytes, the 2-byte and first 4-byte fields end
    // at 6 and the next would end at 10, giving 2 items.
    if (end > a_Bytes) break;
    items++;
  }
  return items;
}

// Formats one line with the number format currently set on standard output.
template <typename... T>
std::string ConsoleFormat(const T&... a_Pieces)
{
  std::ostringstream stream;
  // Takes over precision and flags from std::cout without changing its state.
  stream.copyfmt(std::cout);
  (stream << ... << a_Pieces);
  stream << '\n';
  return stream.str();
}
}  // namespace

// Allocates slots but leaves the LOR count at 0, so filled slots are not written as real entries
// until m_NbLORs is raised.
oListModeEvent::oListModeEvent(unsigned short a_MaxLORs)
  : m_TypeOrCounts(0), m_TimeMs(0), m_ScatterRate(0.0f), m_RandomRate(0.0f), m_NormalizationFactor(0.0f), m_NbLORs(0),
    m_CrystalID1(a_MaxLORs, 0), m_CrystalID2(a_MaxLORs, 0), m_ACF(a_MaxLORs, 0.0f)
{
}

oListModeEvent::oListModeEvent(short a_TypeOrCounts, unsigned int a_TimeMs, float a_ScatterRate, float a_RandomRate,
                               float a_NormalizationFactor, unsigned short a_NbLORs)
  : m_TypeOrCounts(a_TypeOrCounts), m_TimeMs(a_TimeMs), m_ScatterRate(a_ScatterRate), m_RandomRate(a_RandomRate),
    m_NormalizationFactor(a_NormalizationFactor), m_NbLORs(a_NbLORs),
    m_CrystalID1(a_NbLORs, 0), m_CrystalID2(a_NbLORs, 0), m_ACF(a_NbLORs, 0.0f)
{
}

// Neither checks the index nor raises m_NbLORs: a_Index must lie below the allocated number of
// slots.
void oListModeEvent::AddLOR(unsigned short a_Index, unsigned int a_CrystalID1, unsigned int a_CrystalID2, float a_ACF)
{
  m_CrystalID1[a_Index] = a_CrystalID1;
  m_CrystalID2[a_Index] = a_CrystalID2;
  m_ACF[a_Index] = a_ACF;
}

// Entries below the new count keep their values, added ones are zero, and those beyond it are
// lost.
void oListModeEvent::ChangeNbLORs(unsigned short a_NbLORs)
{
  m_NbLORs = a_NbLORs;
  m_CrystalID1.resize(a_NbLORs, 0);
  m_CrystalID2.resize(a_NbLORs, 0);
  m_ACF.resize(a_NbLORs, 0.0f);
}

// a_Counts decides how m_TypeOrCounts is read: as a number of counts, or as a type where any
// non-zero value is a prompt.
void oListModeEvent::Describe(bool a_Counts, bool a_WithLORs) const
{
  Misc_ConsoleOnly(ConsoleFormat("Time (msec): ", m_TimeMs));
  if (a_Counts) Misc_ConsoleOnly(ConsoleFormat("Counts: ", m_TypeOrCounts, " | Number of contributing LORs: ", m_NbLORs));
  else
    Misc_ConsoleOnly(ConsoleFormat(m_TypeOrCounts != 0 ? "Type: prompt" : "Type: delayed",
                                   " | Number of contributing LORs: ", m_NbLORs));
  Misc_ConsoleOnly(ConsoleFormat("Scatter rate (count/s): ", m_ScatterRate, " | Random rate (count/s): ", m_RandomRate));
  Misc_ConsoleOnly(ConsoleFormat("Normalization factor: ", m_NormalizationFactor));
  double sum = 0.0;
  for (uint16_t i = 0; i < m_NbLORs; i++)
  {
    if (a_WithLORs)
      Misc_ConsoleOnly(ConsoleFormat("  --> LOR ", i + 1, " | ACF: ", m_ACF[i], " | crystal ID1: ", m_CrystalID1[i],
                                     " | crystal ID2: ", m_CrystalID2[i]));
    sum += static_cast<double>(m_ACF[i]);
  }
  // An event without LORs has no mean: show 0 rather than a 0/0.
  const double mean = m_NbLORs > 0 ? sum / static_cast<double>(m_NbLORs) : 0.0;
  Misc_ConsoleOnly(ConsoleFormat("Mean ACF: ", mean));
}

int oListModeEvent::CountWholeItems(std::size_t a_Bytes)
{
  if (a_Bytes < kScalarBytes) return CountScalarItems(a_Bytes);
  // Every entry field (crystal IDs, ACF) is 4 bytes wide.
  return kScalarItems + static_cast<int>((a_Bytes - kScalarBytes) / 4);
}

std::size_t oListModeEvent::EntryCount(bool a_EqualNumberOfLORs, unsigned short a_MaxLORs) const
{
  // Real entries are never dropped, also when the maximum is too small.
  return a_EqualNumberOfLORs ? std::max<std::size_t>(a_MaxLORs, m_NbLORs) : m_NbLORs;
}

// Gives the exact size EncodeRecord fills for the same arguments. With 3 LORs and a maximum of 5,
// the record has 5 entries, the last 2 being padding.
std::size_t oListModeEvent::RecordBytes(bool a_EqualNumberOfLORs, unsigned short a_MaxLORs) const
{
  const std::size_t entries = EntryCount(a_EqualNumberOfLORs, a_MaxLORs);
  return kScalarBytes + kEntryBytes * entries;
}

// ap_Out must have room for RecordBytes() bytes; the return value is the number of bytes written.
std::size_t oListModeEvent::EncodeRecord(bool a_EqualNumberOfLORs, unsigned short a_MaxLORs, unsigned char* ap_Out) const
{
  const std::size_t entries = EntryCount(a_EqualNumberOfLORs, a_MaxLORs);
  unsigned char* end = EncodeScalars(*this, ap_Out);
  end = EncodeEntries(*this, 0, entries, end);
  return static_cast<std::size_t>(end - ap_Out);
}

int oListModeEvent::WriteEvent(FILE* ap_File, bool a_EqualNumberOfLORs, unsigned short a_MaxLORs) const
{
  // Signed on purpose: fewer slots than LORs must not wrap into a huge
  // padding count.
  const int padding = a_EqualNumberOfLORs ? static_cast<int>(a_MaxLORs) - static_cast<int>(m_NbLORs) : 0;
  // Tested before the first write, so a refused event leaves the stream untouched.
  if (padding < 0)
  {
    Misc_LogErr(Misc_Str("***** oListModeEvent::WriteEvent() -> Event holds more LORs (", m_NbLORs,
                         ") than the maximum number of LORs per event (", a_MaxLORs, ") !"));
    return 1;
  }
  const std::size_t entries = static_cast<std::size_t>(m_NbLORs) + static_cast<std::size_t>(padding);
  const int expected = kScalarItems + kEntryItems * static_cast<int>(entries);

  unsigned char chunk[kEntryBytes * kEntriesPerChunk];
  const std::size_t scalarBytes = static_cast<std::size_t>(EncodeScalars(*this, chunk) - chunk);
  // The scalars must be written before the loop, which reuses the same chunk buffer for the
  // entries.
  int written = CountScalarItems(std::fwrite(chunk, 1, scalarBytes, ap_File));
  for (std::size_t first = 0; first < entries; first += kEntriesPerChunk)
  {
    const std::size_t count = std::min(kEntriesPerChunk, entries - first);
    const std::size_t bytes = static_cast<std::size_t>(EncodeEntries(*this, first, count, chunk) - chunk);
    // Every entry field is 4 bytes wide: whole fields written = bytes / 4.
    written += static_cast<int>(std::fwrite(chunk, 1, bytes, ap_File) / 4);
  }
  // A short write is not made up by later chunks, as each adds at most its own fields, so one
  // comparison at the end catches a failure in any of them.
  if (written != expected)
  {
    Misc_LogErr(Misc_Str("***** oListModeEvent::WriteEvent() -> Failed to write all data (", expected,
                         ") for given event (", written, " written) !"));
    return 1;
  }
  return 0;
}
