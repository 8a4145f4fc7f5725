// PartialDataFile: the output stream of one thread of the conversion loop,
// "<prefix><root>/<root>_th<N>", and the merge of all of them into the data
// file.
//
// A partial file holds whole records in list order. Records are gathered in
// an own buffer and written in large blocks; a block that does not reach the
// file whole marks the file as failed, and every later write is refused, so
// no record after a lost one can reach the file. The methods print nothing:
// the caller names the bin or the step in its own error line.
#ifndef VELDAR_OPARTIALDATAFILE_H
#define VELDAR_OPARTIALDATAFILE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class oPartialDataFile
{
  public:
    oPartialDataFile();
    // Closes a file still open, without any check (use Close to know).
    ~oPartialDataFile();
    oPartialDataFile(const oPartialDataFile&) = delete;
    oPartialDataFile& operator=(const oPartialDataFile&) = delete;

    // Creates or empties the file for binary writing; 0, or 1 when it cannot.
    int Open(const std::string& a_Path);
    // Appends one record; returns a_Bytes when it was taken, 0 when the file
    // has failed (now or before).
    std::size_t Write(const unsigned char* ap_Data, std::size_t a_Bytes);
    // Writes every buffered byte and flushes the stream; 0, or 1 when the
    // file has failed.
    int Flush();
    // Flushes and closes; 0, or 1 when any byte did not reach the file or the
    // close reports an error. A file already closed gives 0.
    int Close();
    bool HasFailed() const { return m_Failed; }
    const std::string& GetPath() const { return m_Path; }

  private:
    int WriteBuffer();

    std::string m_Path;
    FILE* mp_File;
    std::vector<unsigned char> m_Buffer;
    std::size_t m_Used;
    bool m_Failed;
};

// Path of the partial file of thread a_Thread: prefix + root + "/" + root +
// "_th" + a_Thread.
std::string PartialDataFilePath(int a_Thread);

// Moves the partial files, in thread order, into a_DataPath: one file is
// renamed, several are concatenated into the data file (created or replaced)
// and then removed. Every step is checked: on failure the error line
// "***** <a_Caller> -> ..." is printed and 1 returned; no partial file whose
// bytes are not complete and closed in the data file is removed, and an
// incomplete data file is removed.
int MergePartialDataFiles(const std::vector<std::string>& a_Partials, const std::string& a_DataPath,
                          const std::string& a_Caller);

#endif
