#include "oHeaderWriter.h"

#include "oFileSystemCalls.h"
#include "oMessages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace
{
// Writes a_Text into a_File, open on a_Path, and closes it. 0, or 1 after
// the error line.
int WriteAndClose(std::FILE* ap_File, const std::string& a_Path, const std::string& a_Text,
                  const std::string& a_Caller)
{
  const bool written = std::fwrite(a_Text.data(), 1, a_Text.size(), ap_File) == a_Text.size();
  int error = errno;
  // A full disk often shows only when the last buffer is flushed.
  const bool closed = std::fclose(ap_File) == 0;
  if (written && closed) return 0;
  if (written) error = errno;
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to write output header file '", a_Path, "' (",
                       std::strerror(error), ") !"));
  return 1;
}
}  // namespace

int Misc_WriteHeaderFile(const std::string& a_Path, const std::string& a_Text, const std::string& a_Caller,
                         const std::string& a_CreateFailure)
{
  std::FILE* file = std::fopen(a_Path.c_str(), "w");
  if (file == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> ", a_CreateFailure, " '", a_Path, "' !"));
    return 1;
  }
  return WriteAndClose(file, a_Path, a_Text, a_Caller);
}

namespace
{
// Creates the temporary header a_Path anew (Misc_CreateNewFile) for
// writing; null after the error line.
std::FILE* CreateTemporaryHeader(const std::string& a_Path, const std::string& a_Caller)
{
  const int descriptor = Misc_CreateNewFile(a_Path);
  std::FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "w");
  if (file != nullptr) return file;
  const int error = errno;
  if (descriptor >= 0) ::close(descriptor);
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to create output header file '", a_Path, "' (",
                       std::strerror(error), ") !"));
  return nullptr;
}
}  // namespace

int Misc_CreateTemporaryHeaderFile(const std::string& a_Path, const std::string& a_Caller)
{
  std::FILE* file = CreateTemporaryHeader(a_Path, a_Caller);
  if (file == nullptr) return 1;
  std::fclose(file);
  return 0;
}

int Misc_WriteTemporaryHeaderFile(const std::string& a_Path, const std::string& a_Text, const std::string& a_Caller)
{
  std::FILE* file = CreateTemporaryHeader(a_Path, a_Caller);
  if (file == nullptr) return 1;
  return WriteAndClose(file, a_Path, a_Text, a_Caller);
}
