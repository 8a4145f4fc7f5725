// A binary data file named by a header, opened read-only for reading at
// given byte offsets (POSIX open, fstat, pread).
//
// It is opened without blocking, so that a FIFO or a device named as a data
// file cannot hang the run, and only a regular file is accepted: its size is
// then known before anything is allocated from the header's numbers.
#ifndef VELDAR_ODATAFILE_H
#define VELDAR_ODATAFILE_H

#include <cstdint>
#include <string>

class oDataFile
{
  public:
    // Results of Open.
    static constexpr int kOpened = 0;      // a regular file, open, its size known
    static constexpr int kMissing = 1;     // cannot be opened (or its size cannot be taken)
    static constexpr int kNotRegular = 2;  // a directory, FIFO, device, ...: closed again

    oDataFile();
    ~oDataFile();
    oDataFile(const oDataFile&) = delete;
    oDataFile& operator=(const oDataFile&) = delete;

    int Open(const std::string& a_Path);
    bool IsOpen() const { return m_Descriptor >= 0; }
    // Size in bytes when the file was opened.
    uint64_t GetSize() const { return m_Size; }
    int GetDescriptor() const { return m_Descriptor; }
    // Reads up to a_NbBytes from byte a_Offset into ap_Buffer and returns the
    // bytes read: fewer at the end of the file or after a read error. Does
    // not move any file position, so several threads may read at once.
    uint64_t Read(uint64_t a_Offset, void* ap_Buffer, uint64_t a_NbBytes) const;
    void Close();

  private:
    int m_Descriptor;
    uint64_t m_Size;
};

#endif
