/*
 * Gives tests controlled surroundings and runs programs with their output captured. The fixture
 * and the two scoped classes change state of the whole process (working directory, file-size
 * limit, file-call table) and put it back when they end. The replaced file calls consult rules
 * held in file-level lists, which the scoped object empties when it is built and its methods then
 * fill. Program runs go through one fork-and-exec helper that sends both streams to temporary
 * files, reads them back and deletes them. The remaining functions read, write, split and encode
 * the bytes that fixtures are made of.
 */
#include "TestSupport.h"

#include "oFileSystemCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
namespace fs = std::filesystem;

void ScratchDirTest::SetUp()
{
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterised tests have slashes in their names, which would nest directories: "Sizes/FooTest"
  // with "Bar/0" becomes "Sizes_FooTest_Bar_0".
  for (char& c : name)
    if (c == '/') c = '_';
  m_PreviousDir = fs::current_path().string();
  m_Dir = (fs::temp_directory_path() / ("veldar_test_" + std::to_string(getpid()) + "_" + name)).string();
  fs::remove_all(m_Dir);
  fs::create_directories(m_Dir);
  fs::current_path(m_Dir);
}

void ScratchDirTest::TearDown()
{
  // Leaves the scratch directory before deleting it, so the process never stands in a removed
  // directory. The error_code form keeps a failed removal from throwing.
  fs::current_path(m_PreviousDir);
  std::error_code error;
  fs::remove_all(m_Dir, error);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t a_Bytes)
{
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  m_Previous = limit.rlim_cur;
  // Ignored before the limit drops, so an oversized write returns an error instead of ending the
  // process. Only the soft limit is lowered, which lets the destructor raise it again without
  // privileges.
  mp_PreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = a_Bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = m_Previous;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, mp_PreviousHandler);
}

namespace
{
struct RenameRule
{
  std::string m_To;
  int m_Occurrence;
  int m_Error;
  bool m_ExchangeOnly;
  int m_Seen;
};
// The replacement calls are plain functions with no object to hold state, so their rules and
// record live here.
std::vector<RenameRule> g_RenameRules;
std::vector<std::string> g_FullDevicePaths;
std::vector<std::string> g_Calls;

int TestOpen(const char* ap_Path, int a_Flags, mode_t a_Mode)
{
  // Only an exact match of the path string is redirected. The caller's flags are dropped, and no
  // file of the requested name is created.
  for (const std::string& path : g_FullDevicePaths)
    if (path == ap_Path) return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  return Misc_GetSystemFileCalls().mp_Open(ap_Path, a_Flags, a_Mode);
}

int TestRename(const char* ap_From, const char* ap_To, unsigned int a_Flags)
{
  const bool exchange = a_Flags == RENAME_EXCHANGE;
  g_Calls.push_back(std::string(exchange ? "exchange " : "rename ") + ap_From + " " + ap_To);
  for (RenameRule& rule : g_RenameRules)
  {
    if (!rule.m_To.empty() && rule.m_To != ap_To) continue;
    if (rule.m_ExchangeOnly && !exchange) continue;
    // Counts only calls that passed both filters above. With m_Occurrence 2, the first match goes
    // on, the second fails and the third goes on again. A failing rule returns at once, so rules
    // after it do not count that call.
    rule.m_Seen++;
    if (rule.m_Occurrence != 0 && rule.m_Seen != rule.m_Occurrence) continue;
    errno = rule.m_Error;
    return -1;
  }
  return Misc_GetSystemFileCalls().mp_Rename(ap_From, ap_To, a_Flags);
}
}  // namespace

ScopedFileSystemCalls::ScopedFileSystemCalls()
{
  // Cleared here and not in the destructor, so GetCalls still returns the record after the object
  // is gone, until the next one is built.
  g_RenameRules.clear();
  g_FullDevicePaths.clear();
  g_Calls.clear();
  Misc_SetFileSystemCalls({TestOpen, TestRename});
}

ScopedFileSystemCalls::~ScopedFileSystemCalls() { Misc_ResetFileSystemCalls(); }

void ScopedFileSystemCalls::FailRename(const std::string& a_To, int a_Occurrence, int a_Error, bool a_ExchangeOnly)
{
  g_RenameRules.push_back({a_To, a_Occurrence, a_Error, a_ExchangeOnly, 0});
}

void ScopedFileSystemCalls::OpenOnFullDevice(const std::string& a_Path) { g_FullDevicePaths.push_back(a_Path); }

const std::vector<std::string>& ScopedFileSystemCalls::GetCalls() { return g_Calls; }

void LimitAddressSpaceGrowth(uint64_t a_Bytes)
{
  std::ifstream status("/proc/self/status");
  std::string key;
  unsigned long long sizeKiB = 0;
  while (status >> key)
    if (key == "VmSize:")
    {
      status >> sizeKiB;
      break;
    }
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  // RLIMIT_AS caps the total size, not the growth, so the present size is added: VmSize 20480 kB
  // with a_Bytes 1048576 gives 20971520 + 1048576 = 22020096.
  limit.rlim_cur = static_cast<rlim_t>(sizeKiB * 1024 + a_Bytes);
  setrlimit(RLIMIT_AS, &limit);
}

std::string ReadFile(const std::string& a_Path)
{
  // A file that cannot be opened yields an empty string, the same as an empty file.
  std::ifstream in(a_Path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& a_Path, const std::string& a_Bytes)
{
  std::ofstream out(a_Path, std::ios::binary | std::ios::trunc);
  out.write(a_Bytes.data(), static_cast<std::streamsize>(a_Bytes.size()));
}

bool FileExists(const std::string& a_Path)
{
  std::error_code error;
  return fs::exists(a_Path, error);
}

std::vector<std::string> SplitLines(const std::string& a_Text)
{
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  // A final newline adds no empty line, but inner empty lines are kept: "a\n\nb" gives "a", "",
  // "b", and "a\n" gives just "a". A carriage return stays in its line.
  while (start < a_Text.size())
  {
    std::string::size_type end = a_Text.find('\n', start);
    if (end == std::string::npos)
    {
      lines.push_back(a_Text.substr(start));
      break;
    }
    lines.push_back(a_Text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace
{
std::string Slurp(const std::string& a_Path)
{
  std::string text = ReadFile(a_Path);
  std::remove(a_Path.c_str());
  return text;
}
}  // namespace

RunResult RunConverter(const std::vector<std::string>& a_Args) { return RunProgram(VELDAR_CONVERTER_PATH, a_Args); }

std::string ToolPath(const std::string& a_Name)
{
  const std::string converter = VELDAR_CONVERTER_PATH;
  // Without a slash, npos + 1 wraps to 0, so the prefix is empty and the bare name is returned.
  return converter.substr(0, converter.rfind('/') + 1) + a_Name;
}

namespace
{
// RunProgram with a file-size limit of a_Bytes (0: none) in the child.
RunResult RunChild(const std::string& a_Program, const std::vector<std::string>& a_Args, uint64_t a_Bytes)
{
  static int s_Counter = 0;
  // Process id and counter keep the capture files of successive runs and of parallel test
  // processes apart. Files, unlike pipes, let the parent wait first and read afterwards without
  // the child blocking on a full pipe.
  const std::string base = (fs::temp_directory_path() / ("veldar_run_" + std::to_string(getpid()) + "_" + std::to_string(s_Counter++))).string();
  const std::string outPath = base + ".out";
  const std::string errPath = base + ".err";
  pid_t child = fork();
  if (child == 0)
  {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    if (a_Bytes != 0)
    {
      // An ignored signal stays ignored across execv, so a parent that ignores it would otherwise
      // pass that on. The limit also covers the two capture files.
      std::signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = a_Bytes;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    std::string program = a_Program;
    argv.push_back(program.data());
    std::vector<std::string> copies(a_Args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be flushed twice.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  result.m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.m_Stdout = Slurp(outPath);
  result.m_Stderr = Slurp(errPath);
  return result;
}
}  // namespace

RunResult RunProgram(const std::string& a_Program, const std::vector<std::string>& a_Args)
{
  return RunChild(a_Program, a_Args, 0);
}

RunResult RunProgramWithFileSizeLimit(const std::string& a_Program, const std::vector<std::string>& a_Args,
                                      uint64_t a_Bytes)
{
  return RunChild(a_Program, a_Args, a_Bytes);
}

namespace
{
template <typename T>
void AppendLittleEndian(std::string& a_Bytes, T a_Value)
{
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &a_Value, sizeof(T));
  // The machines this runs on are little-endian; keep bytes in memory order.
  a_Bytes.append(reinterpret_cast<const char*>(raw), sizeof(T));
}
}  // namespace

void AppendFloat(std::string& a_Bytes, float a_Value) { AppendLittleEndian(a_Bytes, a_Value); }
void AppendInt16(std::string& a_Bytes, int16_t a_Value) { AppendLittleEndian(a_Bytes, a_Value); }
void AppendUint32(std::string& a_Bytes, uint32_t a_Value) { AppendLittleEndian(a_Bytes, a_Value); }
void AppendUint16(std::string& a_Bytes, uint16_t a_Value) { AppendLittleEndian(a_Bytes, a_Value); }
void AppendUint8(std::string& a_Bytes, uint8_t a_Value) { AppendLittleEndian(a_Bytes, a_Value); }
void AppendInt32(std::string& a_Bytes, int32_t a_Value) { AppendLittleEndian(a_Bytes, a_Value); }

std::string Utf16Text(const std::string& a_Ascii, bool a_BigEndian)
{
  // Each ASCII character becomes one two-byte unit with a zero high byte: "A" gives FE FF 00 41
  // big-endian and FF FE 41 00 little-endian. The result holds zero bytes, so its length must come
  // from size().
  std::string text = a_BigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : a_Ascii)
  {
    if (a_BigEndian) text.push_back('\0');
    text.push_back(c);
    if (!a_BigEndian) text.push_back('\0');
  }
  return text;
}
}  // namespace testsupport
