/*
 * Holds one POSIX descriptor: Open acquires it and records the size, Read loops over positioned
 * reads until the request is met or stops short, and Close restores the unopened state.
 */
#include "oDataFile.h"

#include "oFileSystemCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace
{
// Largest byte count handed to one pread call (Linux transfers at most
// about 2 GiB per call anyway).
const uint64_t kMaxBytesPerCall = uint64_t(1) << 30;
}  // namespace

oDataFile::oDataFile() : m_Descriptor(-1), m_Size(0) {}

oDataFile::~oDataFile() { Close(); }

int oDataFile::Open(const std::string& a_Path)
{
  // Drops any file still open, so a failed Open leaves the object closed with size 0.
  Close();
  m_Descriptor = ::open(a_Path.c_str(), O_RDONLY | O_NONBLOCK);
  if (m_Descriptor < 0) return kMissing;
  struct stat status;
  if (::fstat(m_Descriptor, &status) != 0)
  {
    Close();
    return kMissing;
  }
  if (!S_ISREG(status.st_mode))
  {
    Close();
    return kNotRegular;
  }
  m_Size = static_cast<uint64_t>(status.st_size);
  Misc_NoteInputFile(a_Path);
  return kOpened;
}

uint64_t oDataFile::Read(uint64_t a_Offset, void* ap_Buffer, uint64_t a_NbBytes) const
{
  unsigned char* buffer = static_cast<unsigned char*>(ap_Buffer);
  uint64_t done = 0;
  while (m_Descriptor >= 0 && done < a_NbBytes)
  {
    const uint64_t offset = a_Offset + done;
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
    // A request of 2.5 GiB goes out as 1, 1 and 0.5 GiB when each call is filled.
    const uint64_t wanted = (a_NbBytes - done < kMaxBytesPerCall) ? a_NbBytes - done : kMaxBytesPerCall;
    const ssize_t got = ::pread(m_Descriptor, buffer + done, static_cast<size_t>(wanted), static_cast<off_t>(offset));
    // Must come before the next test, which would end the loop on an interrupted call.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

void oDataFile::Close()
{
  // The -1 set below makes a repeated Close, such as the destructor's, harmless.
  if (m_Descriptor >= 0) ::close(m_Descriptor);
  m_Descriptor = -1;
  m_Size = 0;
}
