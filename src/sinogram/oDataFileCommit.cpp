#include "oDataFileCommit.h"

#include "oMessages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

const char* const kTemporaryOutputSuffix = ".partial";

namespace
{
std::string ErrorText(int a_Error) { return std::strerror(a_Error); }

// Swaps the two names atomically (both must exist). 0, or the error number.
int ExchangeNames(const std::string& a_First, const std::string& a_Second)
{
  if (renameat2(AT_FDCWD, a_First.c_str(), AT_FDCWD, a_Second.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
}
}  // namespace

int Misc_CommitDataAndHeader(const std::string& a_NewData, const std::string& a_DataPath,
                             const std::string& a_NewHeader, const std::string& a_HeaderPath,
                             const std::string& a_Caller)
{
  // An earlier data file is swapped with the new one rather than replaced, so
  // that it can come back if the header fails. Anything but a regular file
  // (a directory, say) is left to the plain rename, which refuses it.
  struct stat earlier;
  const bool hasEarlier = lstat(a_DataPath.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
  bool exchanged = false;
  if (hasEarlier)
  {
    const int error = ExchangeNames(a_NewData, a_DataPath);
    // File systems without the exchange get the plain rename.
    exchanged = error == 0;
    if (!exchanged && error != EINVAL && error != ENOSYS)
    {
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to rename '", a_NewData, "' into '", a_DataPath, "' (",
                           ErrorText(error), ") !"));
      std::remove(a_NewHeader.c_str());
      return 1;
    }
  }
  if (!exchanged && std::rename(a_NewData.c_str(), a_DataPath.c_str()) != 0)
  {
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to rename '", a_NewData, "' into '", a_DataPath, "' (",
                         ErrorText(errno), ") !"));
    std::remove(a_NewHeader.c_str());
    return 1;
  }
  if (std::rename(a_NewHeader.c_str(), a_HeaderPath.c_str()) != 0)
  {
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to rename '", a_NewHeader, "' into '", a_HeaderPath, "' (",
                         ErrorText(errno), ") !"));
    std::remove(a_NewHeader.c_str());
    // The new records go back under their temporary name, the earlier ones
    // (if any) under the data file's name.
    const int undone = exchanged ? ExchangeNames(a_NewData, a_DataPath)
                                 : (std::rename(a_DataPath.c_str(), a_NewData.c_str()) == 0 ? 0 : errno);
    if (undone != 0)
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to move '", a_DataPath, "' back to '", a_NewData, "' (",
                           ErrorText(undone), ") !"));
    return 1;
  }
  // The swap left the earlier records under the temporary name.
  if (exchanged) std::remove(a_NewData.c_str());
  return 0;
}
