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

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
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

// Removes the partial files once their bytes are in the data file; 0, or 1
// after an error line at the first that cannot be removed.
int RemovePartialDataFiles(const std::vector<std::string>& a_Partials, const std::string& a_Caller);

// The concatenation of closed partial files into the data file, in the
// order they are handed over, on a thread of its own: the conversion loop
// hands each block's partial file over as soon as the block is complete, so
// that the copy runs while the later blocks are converted. The copy goes
// into "<data file>.merge", which replaces the data file only once complete:
// a run that fails leaves an earlier data file and its header untouched. The
// partial files themselves are left in place; errors are told with
// "***** <a_Caller> -> ..." lines.
class oPartialDataMerger
{
  public:
    oPartialDataMerger(const std::string& a_DataPath, const std::string& a_Caller);
    // Waits for the copying thread and drops the copy (Finish(false)).
    ~oPartialDataMerger();
    oPartialDataMerger(const oPartialDataMerger&) = delete;
    oPartialDataMerger& operator=(const oPartialDataMerger&) = delete;

    // Queues a closed partial file to be appended after those queued before.
    void Append(const std::string& a_Partial);
    // Waits until every queued file is copied. With a_Commit the copy is
    // flushed, closed and renamed into the data file: 0, or 1 after an error
    // line. Without it, or after an error, the copy is removed. Only the
    // first call acts; later ones give its result.
    int Finish(bool a_Commit);

  private:
    void Run();

    std::string m_DataPath;
    std::string m_MergePath;
    std::string m_Caller;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::string> m_Pending;  // queued, not yet copied (guarded by m_Lock)
    bool m_Closing;                     // no more files will come (guarded by m_Lock)
    bool m_Finished;
    int m_Status;                       // written by the copying thread until the join
    FILE* mp_Merge;                     // the copy, owned by the copying thread until the join
    std::thread m_Thread;
};

#endif
