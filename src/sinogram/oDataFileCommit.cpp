#include "oDataFileCommit.h"

#include "oFileSystemCalls.h"
#include "oMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

const char* const kTemporaryOutputSuffix = ".partial";
const char* const kEarlierOutputSuffix = ".earlier";

namespace
{
// One name change of a commit.
struct CommitStep
{
  OutputRename* mp_File;
  std::string m_From;
  std::string m_To;
  bool m_Exchange;  // the names were swapped, else m_From was renamed to m_To
  bool m_Earlier;   // it moved an earlier file aside, else this run's file
};

std::string ErrorText(int a_Error) { return std::strerror(a_Error); }

void LogRenameFailure(const std::string& a_From, const std::string& a_To, int a_Error, const std::string& a_Caller)
{
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to rename '", a_From, "' into '", a_To, "' (", ErrorText(a_Error),
                       ") !"));
}

// Renames a_From to a_To and records it in a_Done. 0, or 1 after the error
// line (nothing changed).
int RenameStep(OutputRename& a_File, const std::string& a_From, const std::string& a_To, bool a_Earlier,
               std::vector<CommitStep>& a_Done, const std::string& a_Caller)
{
  const int error = Misc_RenameName(a_From, a_To);
  if (error != 0)
  {
    LogRenameFailure(a_From, a_To, error, a_Caller);
    return 1;
  }
  a_Done.push_back({&a_File, a_From, a_To, false, a_Earlier});
  return 0;
}

// The name an earlier file steps aside to: a_Base, or, when something
// stands there already (a file the commit must not replace: an earlier
// file rescued from a failed undo, say), a_Base + "." and the first number
// from 1 that nothing holds.
std::string FreeAsideName(const std::string& a_Base)
{
  std::string name = a_Base;
  struct stat taken;
  for (int n = 1; ::lstat(name.c_str(), &taken) == 0; ++n) name = Misc_Str(a_Base, ".", n);
  return name;
}

// Gives one file its final name, or moves aside the earlier file that an
// entry without temporary name removes. 0, or 1 after the error line.
int TakeName(OutputRename& a_File, std::vector<CommitStep>& a_Done, const std::string& a_Caller)
{
  if (a_File.m_Temporary.empty())
    return RenameStep(a_File, a_File.m_Final,
                      FreeAsideName(a_File.m_Final + kTemporaryOutputSuffix + kEarlierOutputSuffix), true, a_Done,
                      a_Caller);
  // Anything but a directory at the final name is kept to come back if a
  // later step fails; a directory is left to the rename, which refuses it.
  struct stat earlier;
  const bool hasEarlier = ::lstat(a_File.m_Final.c_str(), &earlier) == 0 && !S_ISDIR(earlier.st_mode);
  if (!hasEarlier) return RenameStep(a_File, a_File.m_Temporary, a_File.m_Final, false, a_Done, a_Caller);
  const int error = Misc_ExchangeNames(a_File.m_Temporary, a_File.m_Final);
  if (error == EINVAL || error == ENOSYS)
  {
    // A file system without the exchange.
    const std::string aside = FreeAsideName(a_File.m_Temporary + kEarlierOutputSuffix);
    if (RenameStep(a_File, a_File.m_Final, aside, true, a_Done, a_Caller)) return 1;
    return RenameStep(a_File, a_File.m_Temporary, a_File.m_Final, false, a_Done, a_Caller);
  }
  if (error != 0)
  {
    LogRenameFailure(a_File.m_Temporary, a_File.m_Final, error, a_Caller);
    return 1;
  }
  a_Done.push_back({&a_File, a_File.m_Temporary, a_File.m_Final, true, false});
  return 0;
}

// Undoes one step; after a failure the error line says where the files are.
// False when the step could not be undone.
bool Undo(const CommitStep& a_Step, const std::string& a_Caller)
{
  const int error = a_Step.m_Exchange ? Misc_ExchangeNames(a_Step.m_From, a_Step.m_To)
                                      : Misc_RenameName(a_Step.m_To, a_Step.m_From);
  if (error == 0)
  {
    if (!a_Step.m_Earlier) a_Step.mp_File->m_InPlace = false;
    return true;
  }
  const std::string head = Misc_Str("***** ", a_Caller, " -> ");
  if (a_Step.m_Exchange)
    Misc_LogErr(Misc_Str(head, "Failed to exchange '", a_Step.m_From, "' and '", a_Step.m_To, "' back (",
                         ErrorText(error), "): '", a_Step.m_To, "' holds this run's file and '", a_Step.m_From,
                         "' the earlier one !"));
  else if (a_Step.m_Earlier)
    Misc_LogErr(Misc_Str(head, "Failed to move '", a_Step.m_To, "' back to '", a_Step.m_From, "' (", ErrorText(error),
                         "): '", a_Step.m_To, "' holds the earlier file of '", a_Step.m_From, "' !"));
  else
    Misc_LogErr(Misc_Str(head, "Failed to move '", a_Step.m_To, "' back to '", a_Step.m_From, "' (", ErrorText(error),
                         "): '", a_Step.m_To, "' holds this run's file !"));
  return false;
}

// Undoes the steps done, the last first. A final name whose run file could
// not be moved back still holds it: the earlier file that stepped aside from
// that name stays aside, since moving it back would replace this run's file.
void UndoAll(const std::vector<CommitStep>& a_Done, const std::string& a_Caller)
{
  std::vector<std::string> held;
  for (auto step = a_Done.rbegin(); step != a_Done.rend(); ++step)
  {
    const bool aside = step->m_Earlier && !step->m_Exchange;
    if (aside && std::find(held.begin(), held.end(), step->m_From) != held.end())
    {
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> '", step->m_To, "' is not moved back to '", step->m_From,
                           "', which holds this run's file: '", step->m_To, "' holds the earlier file of '",
                           step->m_From, "' !"));
      continue;
    }
    if (!Undo(*step, a_Caller) && !step->m_Exchange && !step->m_Earlier) held.push_back(step->m_To);
  }
}
}  // namespace

int Misc_CommitOutputs(std::vector<OutputRename>& a_Files, const std::string& a_Caller)
{
  std::vector<CommitStep> done;
  for (OutputRename& file : a_Files)
  {
    if (TakeName(file, done, a_Caller) == 0)
    {
      file.m_InPlace = !file.m_Temporary.empty();
      continue;
    }
    UndoAll(done, a_Caller);
    return 1;
  }
  // The earlier files, now under the temporary names or aside.
  for (const CommitStep& step : done)
  {
    if (step.m_Exchange) ::unlink(step.m_From.c_str());
    else if (step.m_Earlier) ::unlink(step.m_To.c_str());
  }
  return 0;
}

int Misc_CommitDataAndHeader(const std::string& a_NewData, const std::string& a_DataPath,
                             const std::string& a_NewHeader, const std::string& a_HeaderPath,
                             const std::string& a_Caller, bool* ap_DataInPlace)
{
  std::vector<OutputRename> files = {{a_NewData, a_DataPath}, {a_NewHeader, a_HeaderPath}};
  const int failed = Misc_CommitOutputs(files, a_Caller);
  if (ap_DataInPlace != nullptr) *ap_DataInPlace = files[0].m_InPlace;
  if (failed && !files[1].m_InPlace) ::unlink(a_NewHeader.c_str());
  return failed;
}

int Misc_CheckOutputsAreNoInputs(const std::vector<std::string>& a_Finals, const std::string& a_Caller)
{
  for (const std::string& final : a_Finals)
    for (const std::string& name : {final, final + kTemporaryOutputSuffix})
    {
      if (final.empty() || !Misc_IsInputFile(name)) continue;
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> The output '", name,
                           "' is a file the run reads: a run cannot write over its own input !"));
      return 1;
    }
  return 0;
}

void Misc_KeepFailedRunFile(const std::string& a_Path, const std::string& a_What, const std::string& a_Caller)
{
  struct stat file;
  if (::lstat(a_Path.c_str(), &file) != 0) return;
  if (S_ISREG(file.st_mode) && file.st_size == 0)
  {
    ::unlink(a_Path.c_str());
    return;
  }
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> The ", a_What, " of the failed run are kept in '", a_Path, "' !"));
}
