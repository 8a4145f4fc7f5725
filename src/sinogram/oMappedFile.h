// Read-only memory mapping of a data file (oDataFile, then mmap/munmap).
//
// The descriptor is closed as soon as the mapping exists: the mapping stays
// valid on its own until Unmap or destruction.
//
// A file can be cut short while it is mapped (another program rewrites it):
// reading a page past its new end then raises SIGBUS. Reads of mapped data
// therefore run through oMappedFile::ReadGuarded while an oMappedReadGuard
// exists; a bus error in such a read ends that read, not the process.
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

    // Runs a_Work(a_Context, a_Item) on the calling thread, any thread. 0,
    // or 1 when a bus error stopped it (the mapped data are gone). Needs an
    // oMappedReadGuard for the time of the call. a_Work is left by a jump
    // when that happens: it must own nothing that needs releasing (no
    // allocation, no object with a destructor) and write only its own outputs.
    static int ReadGuarded(void (*a_Work)(const void* a_Context, int64_t a_Item), const void* a_Context,
                           int64_t a_Item);

  private:
    oDataFile m_File;  // open from Open to Map
    uint64_t m_FileSize;
    void* mp_Data;
    uint64_t m_Length;
};

// While one exists, a bus error in a read run through oMappedFile::ReadGuarded
// returns from that read with 1; any other bus error goes on to the handler
// that was there before. Created and deleted on the main thread around the
// (possibly parallel) reads; several may exist at once.
class oMappedReadGuard
{
  public:
    oMappedReadGuard();
    ~oMappedReadGuard();
    oMappedReadGuard(const oMappedReadGuard&) = delete;
    oMappedReadGuard& operator=(const oMappedReadGuard&) = delete;
};

#endif
