#include "oOutputManager.h"

#include "oFileSystemCalls.h"
#include "oMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

oOutputManager* oOutputManager::mp_Instance = nullptr;

namespace
{
// Serialises the console write and the log write of one message line.
std::mutex g_MessageLock;

const char* const kRule = "==================================================================================================";
const char* const kTimeRule = "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=";
const char* const kNoLogRoot = "___NO_LOG___";

void WriteLine(std::ostream& a_Console, const std::string& a_Line)
{
  std::lock_guard<std::mutex> lock(g_MessageLock);
  a_Console << a_Line << std::endl;
  oOutputManager* manager = oOutputManager::mp_Instance;
  if (manager != nullptr && manager->IsLogUsable()) manager->MirrorLine(a_Line);
}
}  // namespace

void Misc_LogOut(const std::string& a_Line) { WriteLine(std::cout, a_Line); }

void Misc_LogErr(const std::string& a_Line) { WriteLine(std::cerr, a_Line); }

void Misc_ConsoleOnly(const std::string& a_Text)
{
  std::lock_guard<std::mutex> lock(g_MessageLock);
  std::cout << a_Text << std::flush;
}

oOutputManager::oOutputManager(const std::string& a_RootName, int a_Verbose)
  : m_LogFile(nullptr), m_OutputDirectoryReady(false), m_RootName(a_RootName), m_PathPrefix(""), m_Verbose(a_Verbose),
    m_DirectoryLock(-1), m_LogFailureTold(false)
{
  // Construction lines go to standard error only: mp_Instance is still null.
  if (m_RootName.empty())
  {
    std::cerr << "***** oOutputManager::Constructor() -> Root name is empty !" << std::endl;
    std::exit(1);
  }
  if (m_RootName == kNoLogRoot)
  {
    mp_Instance = this;
    return;
  }
  if (m_RootName.find('/') != std::string::npos || m_RootName.find('\\') != std::string::npos)
  {
    std::cerr << "***** oOutputManager::Constructor() -> Output root name must not contain any '/' or '\\' !" << std::endl;
    std::exit(1);
  }
  // "." and ".." would put the run's files into the working directory itself
  // or its parent instead of one output directory of their own.
  if (m_RootName == "." || m_RootName == "..")
  {
    std::cerr << "***** oOutputManager::Constructor() -> Output root name must not be '.' or '..' !" << std::endl;
    std::exit(1);
  }
  // A control character (a newline above all) would split the header lines
  // and log lines that name the root.
  if (std::any_of(m_RootName.begin(), m_RootName.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
  {
    std::cerr << "***** oOutputManager::Constructor() -> Output root name must not contain control characters !" << std::endl;
    std::exit(1);
  }
  if (InitOutputDirectory())
  {
    std::cerr << "***** oOutputManager::Constructor() -> Failed to initialize output directory !" << std::endl;
    std::exit(1);
  }
  // Before the log is opened (which empties it): a second run on the same
  // root must leave every file of the running one alone.
  if (LockOutputDirectory())
  {
    std::cerr << "***** oOutputManager::Constructor() -> Failed to lock output directory !" << std::endl;
    std::exit(1);
  }
  if (InitLogFile())
  {
    std::cerr << "***** oOutputManager::Constructor() -> Failed to initialize log file !" << std::endl;
    std::exit(1);
  }
  mp_Instance = this;
}

oOutputManager::~oOutputManager()
{
  if (m_Verbose >= 3) std::cout << "oOutputManager::Destructor() -> Destroy" << std::endl;
  if (IsLogUsable())
  {
    m_LogFile.flush();
    TellLogFailure("Destructor");
  }
  m_LogFile.rdbuf(nullptr);
  mp_LogBuffer.reset();
  if (m_DirectoryLock >= 0) close(m_DirectoryLock);
  // Nothing may write through a deleted manager.
  if (mp_Instance == this) mp_Instance = nullptr;
}

int oOutputManager::InitOutputDirectory()
{
  const std::string path = m_PathPrefix + m_RootName;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // create_directories reports no error when a directory already exists, but
  // also none for some non-directory leftovers: check the result itself.
  if (error || !std::filesystem::is_directory(path, error))
  {
    std::cerr << "***** oOutputManager::InitOutputDirectory() -> Failed to correctly create the output directory '" << path << "' !" << std::endl;
    return 1;
  }
  m_OutputDirectoryReady = true;
  return 0;
}

int oOutputManager::LockOutputDirectory()
{
  const std::string path = m_PathPrefix + m_RootName;
  // An exclusive lock on the directory itself, held until the manager is
  // deleted (or the process ends): the kernel releases it with the process,
  // so a run that was killed leaves no stale lock behind.
  m_DirectoryLock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_DirectoryLock < 0)
  {
    std::cerr << "***** oOutputManager::LockOutputDirectory() -> Failed to open the output directory '" << path << "' ("
              << std::strerror(errno) << ") !" << std::endl;
    return 1;
  }
  if (flock(m_DirectoryLock, LOCK_EX | LOCK_NB) != 0)
  {
    const int error = errno;
    close(m_DirectoryLock);
    m_DirectoryLock = -1;
    if (error == EWOULDBLOCK)
      std::cerr << "***** oOutputManager::LockOutputDirectory() -> Output directory '" << path
                << "' is in use by another running conversion !" << std::endl;
    else
      std::cerr << "***** oOutputManager::LockOutputDirectory() -> Failed to lock the output directory '" << path << "' ("
                << std::strerror(error) << ") !" << std::endl;
    return 1;
  }
  return 0;
}

int oOutputManager::InitLogFile()
{
  if (!m_OutputDirectoryReady)
  {
    std::cerr << "***** oOutputManager::InitLogFile() -> Output directory '" << m_PathPrefix << m_RootName << "' is not valid !" << std::endl;
    return 1;
  }
  const std::string path = BuildOutputPath(".log");
  m_LogPath = path;
  // A new file, whatever stood at its name (an earlier log, a link left
  // there) removed first: the log is never written into another file.
  const int descriptor = Misc_CreateNewFile(path);
  if (descriptor < 0)
  {
    std::cerr << "***** oOutputManager::InitLogFile() -> Failed to create log file '" << path << "' ("
              << std::strerror(errno) << ") !" << std::endl;
    return 1;
  }
  // The stream buffer owns the descriptor and closes it.
  mp_LogBuffer.reset(new __gnu_cxx::stdio_filebuf<char>(descriptor, std::ios::out));
  m_LogFile.rdbuf(mp_LogBuffer.get());
  return 0;
}

int oOutputManager::LogCommandLine(int a_Argc, char** a_Argv)
{
  std::lock_guard<std::mutex> lock(g_MessageLock);
  if (!IsLogUsable()) return 1;
  m_LogFile << kRule << std::endl;
  m_LogFile << std::string(38, ' ') << "COMMAND LINE CONTEXT" << std::endl;
  m_LogFile << kRule << std::endl;
  for (int i = 0; i < a_Argc; i++) m_LogFile << a_Argv[i] << " ";
  m_LogFile << std::endl;
  m_LogFile << "Date of execution (since Epoch): " << static_cast<long long>(std::time(nullptr)) << std::endl;
  m_LogFile << "Code precision in bytes: " << 4 << std::endl;
  m_LogFile << kRule << std::endl;
  TellLogFailure("LogCommandLine");
  return 0;
}

int oOutputManager::LogCPUTime()
{
  std::lock_guard<std::mutex> lock(g_MessageLock);
  if (!IsLogUsable()) return 1;
  m_LogFile << kTimeRule << std::endl;
  m_LogFile << "Current CPU time: " << static_cast<long long>(std::time(nullptr)) << std::endl;
  m_LogFile << kTimeRule << std::endl;
  TellLogFailure("LogCPUTime");
  return 0;
}

std::string oOutputManager::BuildOutputPath(const std::string& a_Suffix) const
{
  return m_PathPrefix + m_RootName + "/" + m_RootName + a_Suffix;
}

bool oOutputManager::IsLogUsable() const { return mp_LogBuffer != nullptr && !m_LogFile.fail(); }

void oOutputManager::MirrorLine(const std::string& a_Line)
{
  m_LogFile << a_Line << std::endl;
  TellLogFailure("MirrorLine");
}

void oOutputManager::TellLogFailure(const char* a_Method)
{
  if (!m_LogFile.fail() || m_LogFailureTold) return;
  // The reason of the write that failed, before any other call can change
  // it. The warning goes to the console only: the log cannot take it, and
  // the line it stopped at may be cut.
  const int error = errno;
  m_LogFailureTold = true;
  std::cerr << "!!!!! oOutputManager::" << a_Method << "() -> Failed to write into the log file '" << m_LogPath
            << "' (" << std::strerror(error) << "): the log stops here !" << std::endl;
}
