/*
 * Writes a whole text file in one call and turns a failure to open, write or close it into an
 * error line and status 1.
 */
#include "oHeaderWriter.h"

#include "oMessages.h"

#include <fstream>

int Misc_WriteHeaderFile(const std::string& a_Path, const std::string& a_Text, const std::string& a_Caller,
                         const std::string& a_CreateFailure)
{
  std::ofstream file(a_Path, std::ios::out | std::ios::trunc);
  if (!file.is_open())
  {
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> ", a_CreateFailure, " '", a_Path, "' !"));
    return 1;
  }
  file << a_Text;
  file.flush();
  const bool written = file.good();
  file.close();
  // A partly written file stays on disk after this failure.
  if (!written || file.fail())
  {
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to write output header file '", a_Path, "' !"));
    return 1;
  }
  return 0;
}
