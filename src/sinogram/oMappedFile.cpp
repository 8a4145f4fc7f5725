#include "oMappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

oMappedFile::oMappedFile() : m_Descriptor(-1), m_FileSize(0), mp_Data(nullptr), m_Length(0) {}

oMappedFile::~oMappedFile()
{
  Unmap();
  CloseDescriptor();
}

int oMappedFile::Open(const std::string& a_Path)
{
  Unmap();
  CloseDescriptor();
  m_FileSize = 0;
  m_Descriptor = ::open(a_Path.c_str(), O_RDONLY | O_NONBLOCK);
  if (m_Descriptor < 0) return 1;
  struct stat status;
  if (::fstat(m_Descriptor, &status) != 0 || !S_ISREG(status.st_mode))
  {
    CloseDescriptor();
    return 1;
  }
  m_FileSize = static_cast<uint64_t>(status.st_size);
  return 0;
}

int oMappedFile::Map(uint64_t a_Length)
{
  Unmap();
  if (m_Descriptor < 0 || a_Length > m_FileSize) return 1;
  if (a_Length > static_cast<uint64_t>(std::numeric_limits<size_t>::max())) return 1;
  if (a_Length > 0)
  {
    void* data = ::mmap(nullptr, static_cast<size_t>(a_Length), PROT_READ, MAP_SHARED, m_Descriptor, 0);
    if (data == MAP_FAILED)
    {
      CloseDescriptor();
      return 1;
    }
    mp_Data = data;
    m_Length = a_Length;
  }
  CloseDescriptor();
  return 0;
}

void oMappedFile::Unmap()
{
  if (mp_Data != nullptr) ::munmap(mp_Data, static_cast<size_t>(m_Length));
  mp_Data = nullptr;
  m_Length = 0;
}

void oMappedFile::CloseDescriptor()
{
  if (m_Descriptor >= 0) ::close(m_Descriptor);
  m_Descriptor = -1;
}
