#include "oFileSystemCalls.h"

#include <cerrno>

#include <fcntl.h>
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

int RenameWith(const std::string& a_From, const std::string& a_To, unsigned int a_Flags)
{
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
  return g_Calls.mp_Open(a_Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, a_Mode);
}

int Misc_RenameName(const std::string& a_From, const std::string& a_To) { return RenameWith(a_From, a_To, 0); }

int Misc_ExchangeNames(const std::string& a_First, const std::string& a_Second)
{
  return RenameWith(a_First, a_Second, RENAME_EXCHANGE);
}
