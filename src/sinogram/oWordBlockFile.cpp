/*
 * Refill loads the stream block by block and Next hands the words out, so m_Next equal to
 * m_NbWords means the block is used up; ReportShortfall then compares the words given with the
 * size at open.
 */
#include "oWordBlockFile.h"

#include "oMessages.h"

oWordBlockFile::oWordBlockFile() : m_Offset(0), m_NbWords(0), m_Next(0), m_NbWordsGiven(0), m_Ended(false) {}

int oWordBlockFile::Open(const std::string& a_Path)
{
  m_Offset = 0;
  m_NbWords = 0;
  m_Next = 0;
  m_NbWordsGiven = 0;
  m_Ended = false;
  const int opened = m_File.Open(a_Path);
  // Sized once here, because Refill reads straight into this buffer and counts the valid words
  // apart.
  if (opened == oDataFile::kOpened) m_Words.resize(static_cast<size_t>(kWordsPerBlock));
  return opened;
}

bool oWordBlockFile::Refill()
{
  if (m_Ended || !m_File.IsOpen()) return false;
  const uint64_t wanted = kWordsPerBlock * kWordBytes;
  const uint64_t got = m_File.Read(m_Offset, m_Words.data(), wanted);
  // Bytes of a word cut by the end of the file are never given.
  m_NbWords = static_cast<size_t>(got / kWordBytes);
  Misc_LittleEndianToHost32(m_Words.data(), static_cast<int64_t>(m_NbWords));
  m_Next = 0;
  m_Offset += got;
  // A short read ends the stream even when it gave words: 10 bytes give 2 words, and the next call
  // returns false.
  if (got < wanted) m_Ended = true;
  return m_NbWords > 0;
}

bool oWordBlockFile::ReportShortfall(const std::string& a_Caller, const std::string& a_Path) const
{
  const uint64_t wholeWords = GetSize() / kWordBytes;
  if (m_NbWordsGiven >= wholeWords) return false;
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to read all data (", wholeWords, ") in file '", a_Path, "' (",
                       m_NbWordsGiven, " read) !"));
  return true;
}
