// Helpers shared by the tests: a scratch directory per test, whole-file
// reading and writing, and running the program with captured output.
#ifndef VELDAR_TESTSUPPORT_H
#define VELDAR_TESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
// Creates a fresh empty directory for the running test and makes it the
// working directory; the previous working directory is restored and the
// directory removed on TearDown.
class ScratchDirTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string m_Dir;

  private:
    std::string m_PreviousDir;
};

std::string ReadFile(const std::string& a_Path);
void WriteFile(const std::string& a_Path, const std::string& a_Bytes);
bool FileExists(const std::string& a_Path);
std::vector<std::string> SplitLines(const std::string& a_Text);

struct RunResult
{
  int m_ExitCode;
  std::string m_Stdout;
  std::string m_Stderr;
};
// Runs the program a_Program with the arguments (no shell involved) in the
// working directory and captures both streams; RunConverter runs
// veldar_converter.
RunResult RunProgram(const std::string& a_Program, const std::vector<std::string>& a_Args);
// RunProgram with a limit of a_Bytes on the size of every file the program
// writes, and the signal of a write past it (SIGXFSZ) at its default
// action, as a shell with "ulimit -f" starts it: a program that does not
// ignore the signal is ended by it (m_ExitCode -1).
RunResult RunProgramWithFileSizeLimit(const std::string& a_Program, const std::vector<std::string>& a_Args,
                                      uint64_t a_Bytes);
RunResult RunConverter(const std::vector<std::string>& a_Args);
// Path of a tool of tools/, built next to veldar_converter.
std::string ToolPath(const std::string& a_Name);

// Limits the size of every file this process writes to a_Bytes while it
// lives (writes beyond fail with "File too large" instead of a signal).
class ScopedFileSizeLimit
{
  public:
    explicit ScopedFileSizeLimit(uint64_t a_Bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    uint64_t m_Previous;
    void (*mp_PreviousHandler)(int);
};

// Replaces the library's file-system calls (oFileSystemCalls.h) while it
// lives, in this process: renames and exchanges fail by the rules given,
// the temporary files of the names given are created on a full device, and
// every rename or exchange is recorded. One at a time.
class ScopedFileSystemCalls
{
  public:
    ScopedFileSystemCalls();
    ~ScopedFileSystemCalls();
    ScopedFileSystemCalls(const ScopedFileSystemCalls&) = delete;
    ScopedFileSystemCalls& operator=(const ScopedFileSystemCalls&) = delete;

    // The a_Occurrence-th call (from 1; 0: every one) that renames or
    // exchanges into a_To (into any name when empty; exchanges only when
    // a_ExchangeOnly) fails with a_Error and changes nothing.
    void FailRename(const std::string& a_To, int a_Occurrence, int a_Error, bool a_ExchangeOnly = false);
    // A new file a_Path is opened on /dev/full, where every write fails with
    // "No space left on device".
    void OpenOnFullDevice(const std::string& a_Path);
    // "rename <from> <to>" or "exchange <from> <to>" for every call made
    // (those that fail too), in order.
    static const std::vector<std::string>& GetCalls();
};

// Lets the address space of this process grow by a_Bytes beyond its size
// now, and no further (for a child process that must run short of memory).
void LimitAddressSpaceGrowth(uint64_t a_Bytes);

// Little-endian encoders for building binary fixtures and expected records.
void AppendFloat(std::string& a_Bytes, float a_Value);
void AppendInt16(std::string& a_Bytes, int16_t a_Value);
void AppendUint32(std::string& a_Bytes, uint32_t a_Value);
void AppendUint16(std::string& a_Bytes, uint16_t a_Value);
void AppendUint8(std::string& a_Bytes, uint8_t a_Value);
void AppendInt32(std::string& a_Bytes, int32_t a_Value);

// a_Ascii as UTF-16 text with its byte-order mark, little-endian (FF FE)
// or big-endian (FE FF), as Windows editors save "Unicode" text.
std::string Utf16Text(const std::string& a_Ascii, bool a_BigEndian);
}  // namespace testsupport

#endif
