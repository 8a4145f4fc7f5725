/*
 * Reads frame lists token by token and holds the frames loaded so far. One stream position is
 * shared, so ReadCount must come once, before the NextHeader calls.
 */
#include "oFrameList.h"

#include "oInterfileKeyReading.h"
#include "oMmrFloatSinogram.h"

#include <limits>

int32_t Misc_SaturateToInt32(int64_t a_Value)
{
  // Compared in 64 bits before narrowing: 3000000000 gives 2147483647 instead of wrapping to a
  // negative count.
  if (a_Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (a_Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(a_Value);
}

oFrameList::oFrameList(const std::string& a_Path) : m_Stream(a_Path.c_str()), m_Path(a_Path)
{
}

int32_t oFrameList::ReadCount()
{
  std::string token;
  if (!(m_Stream >> token)) return -1;
  return Misc_SaturateToInt32(Misc_ReadInteger(token));
}

std::string oFrameList::NextHeader()
{
  std::string token;
  if (!(m_Stream >> token)) token.clear();
  // The same rule as a data file named in a header.
  return Misc_ResolveDataPathRuleA(m_Path, token);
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

float* FrameSinograms::NewArray(const std::vector<float>& a_Values)
{
  float* values = new float[a_Values.size()];
  for (size_t f = 0; f < a_Values.size(); ++f) values[f] = a_Values[f];
  return values;
}
