/*
 * Creates and renames files through a pair of replaceable function pointers, and keeps a
 * mutex-guarded list of the files read, each known by device and inode. The question whether a
 * name is an input is answered in two steps: the inode now at that name is sought in the list,
 * then the noted name is looked up again to confirm that it still leads there.
 */
#include "oFileSystemCalls.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

namespace
{
int SystemOpen(const char* ap_Path, int a_Flags, mode_t a_Mode) { return ::open(ap_Path, a_Flags, a_Mode); }

int SystemRename(const char* ap_From, const char* ap_To, unsigned int a_Flags)
{
  return ::renameat2(AT_FDCWD, ap_From, AT_FDCWD, ap_To, a_Flags);
}

FileSystemCalls g_Calls = {SystemOpen, SystemRename};

// A file the process read: the name it was read by and what stood there,
// the file itself and, when the name was a link, the link.
struct InputFile
{
  std::string m_Path;
  dev_t m_Device;
  ino_t m_Inode;
  bool m_Link;
};
std::vector<InputFile> g_Inputs;
std::mutex g_InputsMutex;

int RenameWith(const std::string& a_From, const std::string& a_To, unsigned int a_Flags)
{
  // errno is read only after a failure, since a successful call need not reset it.
  return g_Calls.mp_Rename(a_From.c_str(), a_To.c_str(), a_Flags) == 0 ? 0 : errno;
}
}  // namespace

FileSystemCalls Misc_GetSystemFileCalls() { return {SystemOpen, SystemRename}; }

void Misc_SetFileSystemCalls(const FileSystemCalls& a_Calls) { g_Calls = a_Calls; }

void Misc_ResetFileSystemCalls() { g_Calls = Misc_GetSystemFileCalls(); }

int Misc_CreateNewFile(const std::string& a_Path, mode_t a_Mode)
{
  // Opening the name as it stands would write through a link left there
  // into the file it points to, or truncate an earlier output.
  if (::unlink(a_Path.c_str()) != 0 && errno != ENOENT) return -1;
  // If another process puts something at the name after the unlink, O_EXCL makes the open fail
  // with EEXIST instead of reusing it.
  return g_Calls.mp_Open(a_Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, a_Mode);
}

int Misc_RenameName(const std::string& a_From, const std::string& a_To) { return RenameWith(a_From, a_To, 0); }

int Misc_ExchangeNames(const std::string& a_First, const std::string& a_Second)
{
  return RenameWith(a_First, a_Second, RENAME_EXCHANGE);
}

void Misc_NoteInputFile(const std::string& a_Path)
{
  struct stat file, name;
  // stat follows a link and lstat does not, so a linked name yields two identities; for a plain
  // file both agree. If either fails, nothing is noted.
  if (::stat(a_Path.c_str(), &file) != 0 || ::lstat(a_Path.c_str(), &name) != 0) return;
  const std::lock_guard<std::mutex> lock(g_InputsMutex);
  for (const InputFile& input : g_Inputs)
    if (input.m_Path == a_Path && !input.m_Link && input.m_Device == file.st_dev && input.m_Inode == file.st_ino) return;
  g_Inputs.push_back({a_Path, file.st_dev, file.st_ino, false});
  if (S_ISLNK(name.st_mode)) g_Inputs.push_back({a_Path, name.st_dev, name.st_ino, true});
}

void Misc_ForgetInputFiles()
{
  const std::lock_guard<std::mutex> lock(g_InputsMutex);
  g_Inputs.clear();
}

bool Misc_IsInputFile(const std::string& a_Path)
{
  struct stat name;
  if (::lstat(a_Path.c_str(), &name) != 0) return false;
  const std::lock_guard<std::mutex> lock(g_InputsMutex);
  for (const InputFile& input : g_Inputs)
  {
    if (input.m_Device != name.st_dev || input.m_Inode != name.st_ino) continue;
    struct stat now;
    // A link entry needs lstat here too: stat would return the target's inode, which differs from
    // the one noted.
    const int found = input.m_Link ? ::lstat(input.m_Path.c_str(), &now) : ::stat(input.m_Path.c_str(), &now);
    if (found == 0 && now.st_dev == input.m_Device && now.st_ino == input.m_Inode) return true;
  }
  return false;
}
