#include "oPartialDataFile.h"

#include "oMessages.h"
#include "oOutputManager.h"

#include <cerrno>
#include <cstring>

namespace
{
// Bytes gathered per thread before one block write, and bytes copied per
// read and write while merging: large enough that the system sees few calls,
// small enough to stay in the processor's caches (a copy through a buffer of
// several MiB runs several times slower).
const std::size_t kBufferBytes = 1u << 20;
const std::size_t kCopyBytes = 256u << 10;
// The data file is assembled under its name followed by this text.
const char* const kMergeSuffix = ".merge";

std::string ErrorText()
{
  return std::strerror(errno);
}

// Appends the whole content of a_Source to the open a_Data; 0, or 1 after an
// error line.
int AppendFile(const std::string& a_Source, FILE* ap_Data, const std::string& a_DataPath, std::vector<char>& a_Buffer,
               const std::string& a_Caller)
{
  FILE* source = std::fopen(a_Source.c_str(), "rb");
  if (source == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to open partial file '", a_Source, "' for merging (",
                         ErrorText(), ") !"));
    return 1;
  }
  int status = 0;
  for (;;)
  {
    const std::size_t read = std::fread(a_Buffer.data(), 1, a_Buffer.size(), source);
    if (read > 0 && std::fwrite(a_Buffer.data(), 1, read, ap_Data) != read)
    {
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to write all data of partial file '", a_Source, "' into '",
                           a_DataPath, "' (", ErrorText(), ") !"));
      status = 1;
      break;
    }
    if (read < a_Buffer.size())
    {
      if (std::ferror(source))
      {
        Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to read partial file '", a_Source, "' !"));
        status = 1;
      }
      break;
    }
  }
  std::fclose(source);
  return status;
}
}  // namespace

oPartialDataFile::oPartialDataFile() : mp_File(nullptr), m_Used(0), m_Failed(false) {}

oPartialDataFile::~oPartialDataFile()
{
  if (mp_File != nullptr) std::fclose(mp_File);
}

int oPartialDataFile::Open(const std::string& a_Path)
{
  m_Path = a_Path;
  mp_File = std::fopen(a_Path.c_str(), "wb");
  if (mp_File == nullptr) return 1;
  // The own buffer does the gathering: the stream only passes blocks on.
  std::setvbuf(mp_File, nullptr, _IONBF, 0);
  m_Buffer.assign(kBufferBytes, 0);
  m_Used = 0;
  m_Failed = false;
  return 0;
}

int oPartialDataFile::WriteBuffer()
{
  if (m_Failed || mp_File == nullptr) return 1;
  if (m_Used > 0 && std::fwrite(m_Buffer.data(), 1, m_Used, mp_File) != m_Used) m_Failed = true;
  m_Used = 0;
  return m_Failed ? 1 : 0;
}

std::size_t oPartialDataFile::Write(const unsigned char* ap_Data, std::size_t a_Bytes)
{
  if (m_Failed || mp_File == nullptr) return 0;
  if (m_Used + a_Bytes > m_Buffer.size())
  {
    if (WriteBuffer()) return 0;
    // A record larger than the whole buffer goes straight to the file.
    if (a_Bytes > m_Buffer.size())
    {
      if (std::fwrite(ap_Data, 1, a_Bytes, mp_File) != a_Bytes)
      {
        m_Failed = true;
        return 0;
      }
      return a_Bytes;
    }
  }
  std::memcpy(m_Buffer.data() + m_Used, ap_Data, a_Bytes);
  m_Used += a_Bytes;
  return a_Bytes;
}

int oPartialDataFile::Flush()
{
  if (WriteBuffer()) return 1;
  if (std::fflush(mp_File) != 0 || std::ferror(mp_File)) m_Failed = true;
  return m_Failed ? 1 : 0;
}

int oPartialDataFile::Close()
{
  if (mp_File == nullptr) return m_Failed ? 1 : 0;
  const int flushed = Flush();
  const int closed = std::fclose(mp_File);
  mp_File = nullptr;
  m_Buffer.clear();
  m_Buffer.shrink_to_fit();
  if (flushed != 0 || closed != 0) m_Failed = true;
  return m_Failed ? 1 : 0;
}

std::string PartialDataFilePath(int a_Thread)
{
  return oOutputManager::mp_Instance->BuildOutputPath(Misc_Str("_th", a_Thread));
}

int MergePartialDataFiles(const std::vector<std::string>& a_Partials, const std::string& a_DataPath,
                          const std::string& a_Caller)
{
  if (a_Partials.size() == 1)
  {
    if (std::rename(a_Partials[0].c_str(), a_DataPath.c_str()) != 0)
    {
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to rename partial file '", a_Partials[0], "' into '",
                           a_DataPath, "' (", ErrorText(), ") !"));
      return 1;
    }
    return 0;
  }

  oPartialDataMerger merger(a_DataPath, a_Caller);
  for (const std::string& partial : a_Partials) merger.Append(partial);
  if (merger.Finish(true)) return 1;
  return RemovePartialDataFiles(a_Partials, a_Caller);
}

int RemovePartialDataFiles(const std::vector<std::string>& a_Partials, const std::string& a_Caller)
{
  for (const std::string& partial : a_Partials)
  {
    if (std::remove(partial.c_str()) != 0)
    {
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to remove partial file '", partial, "' (", ErrorText(),
                           ") !"));
      return 1;
    }
  }
  return 0;
}

oPartialDataMerger::oPartialDataMerger(const std::string& a_DataPath, const std::string& a_Caller)
  : m_DataPath(a_DataPath), m_MergePath(a_DataPath + kMergeSuffix), m_Caller(a_Caller), m_Closing(false),
    m_Finished(false), m_Status(0), mp_Merge(nullptr)
{
  m_Thread = std::thread(&oPartialDataMerger::Run, this);
}

oPartialDataMerger::~oPartialDataMerger()
{
  Finish(false);
}

void oPartialDataMerger::Append(const std::string& a_Partial)
{
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Pending.push_back(a_Partial);
  }
  m_Wake.notify_one();
}

int oPartialDataMerger::Finish(bool a_Commit)
{
  if (m_Finished) return m_Status;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Closing = true;
  }
  m_Wake.notify_one();
  m_Thread.join();
  m_Finished = true;
  if (mp_Merge == nullptr) return m_Status;
  // A full disk may show only now, when the last bytes leave the stream.
  const bool flushed = std::fflush(mp_Merge) == 0 && !std::ferror(mp_Merge);
  const bool closed = std::fclose(mp_Merge) == 0;
  mp_Merge = nullptr;
  if (a_Commit && m_Status == 0 && (!flushed || !closed))
  {
    Misc_LogErr(Misc_Str("***** ", m_Caller, " -> Failed to write all data into output file '", m_MergePath, "' (",
                         ErrorText(), ") !"));
    m_Status = 1;
  }
  if (a_Commit && m_Status == 0 && std::rename(m_MergePath.c_str(), m_DataPath.c_str()) != 0)
  {
    Misc_LogErr(Misc_Str("***** ", m_Caller, " -> Failed to rename merged file '", m_MergePath, "' into '", m_DataPath,
                         "' (", ErrorText(), ") !"));
    m_Status = 1;
  }
  // The partial files still hold every record: an incomplete or unwanted
  // copy would only mislead.
  if (!a_Commit || m_Status) std::remove(m_MergePath.c_str());
  return m_Status;
}

void oPartialDataMerger::Run()
{
  mp_Merge = std::fopen(m_MergePath.c_str(), "wb");
  if (mp_Merge == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", m_Caller, " -> Failed to create output file '", m_MergePath, "' (", ErrorText(),
                         ") !"));
    m_Status = 1;
  }
  std::vector<char> buffer(kCopyBytes);
  for (;;)
  {
    std::string partial;
    {
      std::unique_lock<std::mutex> lock(m_Lock);
      m_Wake.wait(lock, [this] { return m_Closing || !m_Pending.empty(); });
      if (m_Pending.empty()) break;
      partial = m_Pending.front();
      m_Pending.pop_front();
    }
    // After a failure the rest is only taken off the queue.
    if (m_Status == 0) m_Status = AppendFile(partial, mp_Merge, m_MergePath, buffer, m_Caller);
  }
}
