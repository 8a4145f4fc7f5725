// Read-only memory mapping of a data file (oDataFile, then mmap/munmap).
//
// The descriptor is closed as soon as the mapping exists: the mapping stays
// valid on its own until Unmap or destruction.
#ifndef VELDAR_OMAPPEDFILE_H
#define VELDAR_OMAPPEDFILE_H

#include "oDataFile.h"

#include <cstdint>
#include <string>

class oMappedFile
{
  public:
    oMappedFile();
    ~oMappedFile();
    oMappedFile(const oMappedFile&) = delete;
    oMappedFile& operator=(const oMappedFile&) = delete;

    // Opens the file read-only (non-blocking) and takes its size in bytes.
    // 0, or 1 when it cannot be opened, is no regular file or its size
    // cannot be taken.
    int Open(const std::string& a_Path);
    uint64_t GetFileSize() const { return m_FileSize; }
    // Maps the first a_Length bytes read-only and shared, then closes the
    // descriptor. a_Length must not exceed the file size; a length of 0 maps
    // nothing and succeeds. 0, or 1 when the mapping fails.
    int Map(uint64_t a_Length);
    // Releases the whole mapping (nothing when there is none).
    void Unmap();

    const void* GetData() const { return mp_Data; }
    uint64_t GetLength() const { return m_Length; }

  private:
    oDataFile m_File;  // open from Open to Map
    uint64_t m_FileSize;
    void* mp_Data;
    uint64_t m_Length;
};

#endif
