#include "oFrameList.h"

#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oMmrFloatSinogram.h"

#include <iomanip>
#include <limits>

int32_t Misc_SaturateToInt32(int64_t a_Value)
{
  // Compared in 64 bits before narrowing: 3000000000 gives 2147483647 instead of wrapping to a
  // negative count.
  if (a_Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (a_Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(a_Value);
}

oFrameList::oFrameList(const std::string& a_Path, const std::string& a_Caller)
  : m_Path(a_Path), m_Caller(a_Caller), m_Kind(kTextFile), m_Count(0), m_NbHeaders(0)
{
  m_Kind = Misc_OpenTextFile(a_Path, m_Stream);
}

int oFrameList::NextToken(std::string& a_Token)
{
  // One character more than the longest token tells a longer one, whose
  // rest is never read.
  a_Token.clear();
  if (!(m_Stream >> std::setw(static_cast<int>(kMaxTokenChars + 1)) >> a_Token)) a_Token.clear();
  if (a_Token.size() <= kMaxTokenChars) return 0;
  Misc_LogErr(Misc_Str("***** ", m_Caller, " -> Frame list '", m_Path, "' holds a token longer than ", kMaxTokenChars,
                       " characters !"));
  return 1;
}

int oFrameList::ReadCount(int32_t& a_Count)
{
  if (m_Kind == kUtf16TextFile)
  {
    Misc_LogErr(Misc_Str("***** ", m_Caller, " -> Frame list '", m_Path, "' is UTF-16 text, not ASCII or UTF-8 !"));
    return 1;
  }
  std::string token;
  if (NextToken(token)) return 1;
  a_Count = token.empty() ? -1 : Misc_SaturateToInt32(Misc_ReadInteger(token));
  m_Count = a_Count;
  return 0;
}

int oFrameList::NextHeader(std::string& a_Header)
{
  std::string token;
  if (NextToken(token)) return 1;
  if (token.empty())
  {
    Misc_LogErr(Misc_Str("***** ", m_Caller, " -> Frame list '", m_Path, "' holds fewer headers (", m_NbHeaders,
                         ") than its frame count (", m_Count, ") !"));
    return 1;
  }
  m_NbHeaders++;
  // A Windows path names the header after its last backslash, as a data
  // name does; one that ends in a backslash is kept for the error line.
  const std::string name = Misc_GetWindowsFileName(token);
  // The same rule as a data file named in a header.
  a_Header = Misc_ResolveDataPathRuleA(m_Path, name.empty() ? token : name);
  return 0;
}

FrameSinograms::~FrameSinograms()
{
  for (float*** sinogram : m_Sinograms) Misc_DeleteSinogram(sinogram);
}

float**** FrameSinograms::ReleaseSinograms()
{
  float**** frames = new float***[m_Sinograms.size()];
  for (size_t f = 0; f < m_Sinograms.size(); ++f) frames[f] = m_Sinograms[f];
  // Emptying the vector hands the sinograms over; otherwise the destructor would free them under
  // the new owner.
  m_Sinograms.clear();
  return frames;
}
