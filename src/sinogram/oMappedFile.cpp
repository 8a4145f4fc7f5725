#include "oMappedFile.h"

#include <sys/mman.h>

#include <limits>

oMappedFile::oMappedFile() : m_FileSize(0), mp_Data(nullptr), m_Length(0) {}

oMappedFile::~oMappedFile() { Unmap(); }

int oMappedFile::Open(const std::string& a_Path)
{
  Unmap();
  m_FileSize = 0;
  if (m_File.Open(a_Path) != oDataFile::kOpened) return 1;
  m_FileSize = m_File.GetSize();
  return 0;
}

int oMappedFile::Map(uint64_t a_Length)
{
  Unmap();
  if (!m_File.IsOpen() || a_Length > m_FileSize) return 1;
  if (a_Length > static_cast<uint64_t>(std::numeric_limits<size_t>::max())) return 1;
  if (a_Length > 0)
  {
    void* data = ::mmap(nullptr, static_cast<size_t>(a_Length), PROT_READ, MAP_SHARED, m_File.GetDescriptor(), 0);
    if (data == MAP_FAILED)
    {
      m_File.Close();
      return 1;
    }
    mp_Data = data;
    m_Length = a_Length;
  }
  m_File.Close();
  return 0;
}

void oMappedFile::Unmap()
{
  if (mp_Data != nullptr) ::munmap(mp_Data, static_cast<size_t>(m_Length));
  mp_Data = nullptr;
  m_Length = 0;
}
