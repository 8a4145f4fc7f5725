/*
 * Appends blocks of records through a raw descriptor, where -1 means not open. Write raises
 * m_Bytes only once all its pieces are in, so a failing call can cut the file back to that length.
 * Fail latches the state that Write and Close report until the next Open.
 */
#include "oPartialDataFile.h"

#include "oFileSystemCalls.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

oPartialDataFile::oPartialDataFile() : m_Descriptor(-1), m_Bytes(0), m_Failed(false) {}

oPartialDataFile::~oPartialDataFile()
{
  if (m_Descriptor >= 0) close(m_Descriptor);
}

int oPartialDataFile::Open(const std::string& a_Path)
{
  m_Path = a_Path;
  m_Descriptor = Misc_CreateNewFile(a_Path, 0644);
  m_Bytes = 0;
  m_Failed = false;
  m_Error.clear();
  if (m_Descriptor < 0)
  {
    m_Error = std::strerror(errno);
    return 1;
  }
  return 0;
}

void oPartialDataFile::Fail(int a_Error)
{
  m_Failed = true;
  if (m_Error.empty()) m_Error = std::strerror(a_Error);
}

int oPartialDataFile::Write(const struct iovec* ap_Pieces, int a_Count, std::size_t a_Bytes)
{
  if (m_Failed || m_Descriptor < 0) return 1;
  // writev may take fewer bytes than asked (a signal, a nearly full disk):
  // the rest follows until everything is in or the system refuses.
  std::size_t done = 0;
  int first = 0;
  std::size_t offsetInFirst = 0;
  while (done < a_Bytes)
  {
    struct iovec rest[IOV_MAX];
    int count = 0;
    // One writev takes at most IOV_MAX pieces, so a longer list goes out over several rounds.
    for (int i = first; i < a_Count && count < IOV_MAX; i++, count++)
    {
      rest[count] = ap_Pieces[i];
      if (i == first)
      {
        rest[count].iov_base = static_cast<char*>(rest[count].iov_base) + offsetInFirst;
        rest[count].iov_len -= offsetInFirst;
      }
    }
    const ssize_t written = writev(m_Descriptor, rest, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
    {
      // A return of 0 sets no errno, so it is reported as a full disk.
      Fail(written < 0 ? errno : ENOSPC);
      // Only whole records stay: back to the length before this call.
      if (done > 0 && ftruncate(m_Descriptor, static_cast<off_t>(m_Bytes)) == 0)
        lseek(m_Descriptor, static_cast<off_t>(m_Bytes), SEEK_SET);
      return 1;
    }
    done += static_cast<std::size_t>(written);
    // Counted from the start of piece first: with pieces of 10 and 20 bytes and 15 written, first
    // becomes 1 and offsetInFirst 5.
    std::size_t advance = static_cast<std::size_t>(written) + offsetInFirst;
    while (first < a_Count && advance >= ap_Pieces[first].iov_len)
    {
      advance -= ap_Pieces[first].iov_len;
      first++;
    }
    offsetInFirst = advance;
  }
  m_Bytes += a_Bytes;
  return 0;
}

int oPartialDataFile::Close()
{
  if (m_Descriptor < 0) return m_Failed ? 1 : 0;
  if (close(m_Descriptor) != 0) Fail(errno);
  // Reset even after a failed close, so that the destructor does not close a number that may since
  // have been reused.
  m_Descriptor = -1;
  return m_Failed ? 1 : 0;
}
