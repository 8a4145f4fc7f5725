// PartialDataFile: the data file of the conversion loop while it is being
// written, "<prefix><root>/<root>.vdf.partial" (".tlm.partial" for the
// generic list-mode format). It takes its final name only with its header
// (oDataFileCommit.h); a failed run keeps it with the whole records written.
//
// The records arrive in list order, gathered into blocks of many records
// that go to the file in one call each. A call that does not reach the file
// whole (a full disk, a file-size limit) cuts the file back to its length
// before the call, so that it only ever holds whole records, and marks the
// file as failed: every later write is refused. The methods print nothing;
// the caller tells the failure with the error text of GetError.
#ifndef VELDAR_OPARTIALDATAFILE_H
#define VELDAR_OPARTIALDATAFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/uio.h>

class oPartialDataFile
{
  public:
    oPartialDataFile();
    // Closes a file still open, without any check (use Close to know).
    ~oPartialDataFile();
    oPartialDataFile(const oPartialDataFile&) = delete;
    oPartialDataFile& operator=(const oPartialDataFile&) = delete;

    // Creates the file for writing as a new file, whatever stood at its
    // name removed first, never written through a link (Misc_CreateNewFile,
    // oFileSystemCalls.h); 0, or 1 when it cannot.
    int Open(const std::string& a_Path);
    // Appends the a_Count pieces, a_Bytes in all, in order; 0, or 1 when
    // they did not all reach the file (now or before).
    int Write(const struct iovec* ap_Pieces, int a_Count, std::size_t a_Bytes);
    // Closes; 0, or 1 when the file has failed or the close reports an error.
    // A file already closed gives its state.
    int Close();
    bool HasFailed() const { return m_Failed; }
    // Bytes of whole records in the file.
    uint64_t GetBytes() const { return m_Bytes; }
    // The system's text for the first failure (empty while none).
    const std::string& GetError() const { return m_Error; }
    const std::string& GetPath() const { return m_Path; }

  private:
    void Fail(int a_Error);

    std::string m_Path;
    int m_Descriptor;
    uint64_t m_Bytes;
    bool m_Failed;
    std::string m_Error;
};

#endif
