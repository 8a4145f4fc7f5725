// The files of a list-mode conversion run (oListModeRunOutputs.h) and the
// headers written for them once the run went through.
#include "oListModeCreation.h"

#include "oDataFileCommit.h"
#include "oFileSystemCalls.h"
#include "oHeaderWriter.h"
#include "oListModeHeader.h"
#include "oListModeRunOutputs.h"
#include "oMessages.h"
#include "oTableMmr.h"
#include "oVeldarDataHeader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
std::string Temporary(const std::string& a_Path) { return a_Path + kTemporaryOutputSuffix; }

// Bare name of a file: the part after its last "/".
std::string BareName(const std::string& a_Path)
{
  const std::string::size_type slash = a_Path.find_last_of('/');
  return slash == std::string::npos ? a_Path : a_Path.substr(slash + 1);
}

// Creates the temporary file of a_File for binary writing, as a new file
// (Misc_CreateNewFile: never through a link left at its name): a raw copy
// buffered through a buffer of its own, a converted file (written in large
// pieces) unbuffered. False after the error line.
bool CreateFile(ListModeRunFile& a_File, const std::string& a_Caller)
{
  const std::string path = Temporary(a_File.m_Path);
  const int descriptor = Misc_CreateNewFile(path);
  a_File.mp_File = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
  if (a_File.mp_File == nullptr)
  {
    const int error = errno;
    if (descriptor >= 0) ::close(descriptor);
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to create output file '", path, "' (", std::strerror(error),
                         ") !"));
    return false;
  }
  if (a_File.m_Copy)
  {
    a_File.mp_Buffer.reset(new oStreamBuffer(kStreamBufferBytes));
    a_File.mp_Buffer->AttachTo(a_File.mp_File);
  }
  else std::setvbuf(a_File.mp_File, nullptr, _IONBF, 0);
  return true;
}

bool IsDirectory(const std::string& a_Path)
{
  struct stat info;
  return ::lstat(a_Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Name endings of the earlier list-mode outputs a commit removes, after B and
// after B_rep<N>. The raw copies (_siemens.l and its header) are not among
// them: a copy of a stream is an input, which a later run may read.
const char* const kSingleOutputEndings[] = {".tlm", ".tlm.hdr"};
const char* const kReplicateOutputEndings[] = {".tlm", ".tlm.hdr", ".vdf"};
const char* const kReplicateMark = "_rep";

template <std::size_t N>
bool IsOneOf(const std::string& a_Text, const char* const (&a_Endings)[N])
{
  for (const char* ending : a_Endings)
    if (a_Text == ending) return true;
  return false;
}

// Whether a_Name is the bare name of an earlier list-mode output of the
// output name a_Root (oListModeRunOutputs.h): <root> and an ending, or
// <root>_rep<N>, N a number from 1 without leading zeros, and an ending of a
// replicate.
bool IsListModeOutputName(const std::string& a_Name, const std::string& a_Root)
{
  if (a_Name.compare(0, a_Root.size(), a_Root) != 0) return false;
  const std::string rest = a_Name.substr(a_Root.size());
  if (IsOneOf(rest, kSingleOutputEndings)) return true;
  const std::string mark = kReplicateMark;
  if (rest.compare(0, mark.size(), mark) != 0) return false;
  std::size_t end = mark.size();
  while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) end++;
  if (end == mark.size() || rest[mark.size()] == '0') return false;
  return IsOneOf(rest.substr(end), kReplicateOutputEndings);
}
}  // namespace

void ListModeRunOutputs::List(const std::string& a_OutputName, bool a_VeldarFormat, uint16_t a_NbReplicates,
                              bool a_ConvertEvents, bool a_VendorCopy)
{
  m_OutputName = a_OutputName;
  m_Base = a_OutputName + "/" + a_OutputName;
  m_VeldarFormat = a_VeldarFormat;
  const bool several = a_NbReplicates > 1;
  const std::string extension = a_VeldarFormat ? ".vdf" : ".tlm";
  auto add = [this](const std::string& a_Path, const std::string& a_HeaderPath, uint16_t a_Replicate, bool a_Copy) {
    m_Files.emplace_back();
    m_Files.back().m_Path = a_Path;
    m_Files.back().m_HeaderPath = a_HeaderPath;
    m_Files.back().m_Replicate = a_Replicate;
    m_Files.back().m_Copy = a_Copy;
  };
  for (uint16_t r = 0; r < a_NbReplicates; ++r)
  {
    const std::string stem = several ? Misc_Str(m_Base, "_rep", r + 1) : m_Base;
    // Several replicates in the Veldar format get no header: its key set
    // describes one replicate.
    const std::string dataHeader = a_VeldarFormat ? (several ? "" : stem + ".vdh") : stem + extension + ".hdr";
    if (a_ConvertEvents) add(stem + extension, dataHeader, r, false);
    if (a_VendorCopy) add(stem + "_siemens.l", stem + "_siemens.l.hdr", r, true);
  }
  m_DataFiles.assign(a_NbReplicates, nullptr);
  m_CopyFiles.assign(a_NbReplicates, nullptr);
}

std::vector<std::string> ListModeRunOutputs::GetFinalNames() const
{
  std::vector<std::string> names;
  for (const ListModeRunFile& file : m_Files)
  {
    names.push_back(file.m_Path);
    if (!file.m_HeaderPath.empty()) names.push_back(file.m_HeaderPath);
  }
  return names;
}

std::vector<std::string> ListModeRunOutputs::GetDataFileNames() const
{
  std::vector<std::string> names;
  for (const ListModeRunFile& file : m_Files)
    if (!file.m_Copy) names.push_back(Temporary(file.m_Path));
  return names;
}

int ListModeRunOutputs::Create(const std::string& a_Caller)
{
  // A final or temporary name that holds a file the run reads (a raw copy
  // converted again into the root that made it) would take this run's file
  // in place of its input: the run is refused before anything is created.
  if (Misc_CheckOutputsAreNoInputs(GetFinalNames(), a_Caller)) return 1;
  // Every temporary name is cleared and created before anything is
  // converted, the headers' too (created empty, written once the run went
  // through): a name that cannot be cleared refuses the run at its start.
  // The headers come first: each is closed once created, so the files held
  // open at once are the stream and the data files only, which is what
  // the limit of open files was made room for.
  bool created = true;
  std::vector<std::string> headers;
  for (const ListModeRunFile& file : m_Files)
  {
    if (!created || file.m_HeaderPath.empty()) continue;
    created = Misc_CreateTemporaryHeaderFile(Temporary(file.m_HeaderPath), a_Caller) == 0;
    if (created) headers.push_back(Temporary(file.m_HeaderPath));
  }
  for (bool copies : {false, true})
  {
    for (ListModeRunFile& file : m_Files)
    {
      if (!created || file.m_Copy != copies) continue;
      created = CreateFile(file, a_Caller);
      if (created) (copies ? m_CopyFiles : m_DataFiles)[file.m_Replicate] = file.mp_File;
    }
  }
  if (created) return 0;
  // Nothing was written yet: the files created are removed, never what
  // stands at the name that could not be cleared.
  for (ListModeRunFile& file : m_Files)
  {
    if (file.mp_File == nullptr) continue;
    std::fclose(file.mp_File);
    file.mp_File = nullptr;
    ::unlink(Temporary(file.m_Path).c_str());
  }
  for (const std::string& header : headers) ::unlink(header.c_str());
  return 1;
}

bool ListModeRunOutputs::Close(const std::string& a_Caller)
{
  bool closed = true;
  for (bool copies : {false, true})
  {
    for (ListModeRunFile& file : m_Files)
    {
      if (file.m_Copy != copies || file.mp_File == nullptr) continue;
      if (std::fclose(file.mp_File) != 0)
      {
        Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to write all data into output file '",
                             Temporary(file.m_Path), "' (", std::strerror(errno), ") !"));
        closed = false;
      }
      file.mp_File = nullptr;
      file.mp_Buffer.reset();
    }
  }
  return closed;
}

void ListModeRunOutputs::KeepFailed(const std::string& a_Caller)
{
  for (const ListModeRunFile& file : m_Files)
  {
    if (!file.m_HeaderPath.empty() && !file.m_HeaderInPlace) ::unlink(Temporary(file.m_HeaderPath).c_str());
    if (!file.m_InPlace) Misc_KeepFailedRunFile(Temporary(file.m_Path), file.m_Copy ? "words" : "records", a_Caller);
  }
}

int ListModeRunOutputs::ListEarlierOutputs(std::vector<std::string>& a_Paths, const std::string& a_Caller) const
{
  std::vector<std::string> written;
  for (const std::string& path : GetFinalNames()) written.push_back(BareName(path));
  DIR* directory = ::opendir(m_OutputName.c_str());
  if (directory == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to list the output directory '", m_OutputName, "' (",
                         std::strerror(errno), ") !"));
    return 1;
  }
  a_Paths.clear();
  while (const struct dirent* entry = ::readdir(directory))
  {
    const std::string name = entry->d_name;
    if (!IsListModeOutputName(name, m_OutputName)) continue;
    if (std::find(written.begin(), written.end(), name) != written.end()) continue;
    // Only files and links: a directory of such a name is not an output.
    const std::string path = m_OutputName + "/" + name;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) continue;
    // Never a file the run reads, under whatever name it stands there (a
    // stream named like an output, a hard link to it, or the very link the
    // run was given).
    if (Misc_IsInputFile(path)) continue;
    a_Paths.push_back(path);
  }
  ::closedir(directory);
  std::sort(a_Paths.begin(), a_Paths.end());
  return 0;
}

int ListModeRunOutputs::Commit(const std::string& a_Caller)
{
  std::vector<OutputRename> names;
  for (const std::string& path : GetFinalNames()) names.push_back({Temporary(path), path});
  // After this run's files: the earlier outputs it does not write, removed
  // by the same commit (put back when a step fails).
  std::vector<std::string> earlier;
  if (ListEarlierOutputs(earlier, a_Caller))
  {
    KeepFailed(a_Caller);
    return 1;
  }
  for (const std::string& path : earlier) names.push_back({"", path});
  if (Misc_CommitOutputs(names, a_Caller) == 0) return 0;
  std::size_t n = 0;
  for (ListModeRunFile& file : m_Files)
  {
    file.m_InPlace = names[n++].m_InPlace;
    if (!file.m_HeaderPath.empty()) file.m_HeaderInPlace = names[n++].m_InPlace;
  }
  KeepFailed(a_Caller);
  return 1;
}

int oListModeCreation::PrepareRunHeaders(ListModeRunOutputs& a_Outputs)
{
  const char* const caller = "oListModeCreation::ProcessListMode()";
  const bool several = m_NbReplicates > 1;
  // A name taken by a directory shows before any header is written.
  for (const ListModeRunFile& file : a_Outputs.m_Files)
  {
    for (const std::string& name : {file.m_Path, file.m_HeaderPath})
    {
      if (!IsDirectory(name)) continue;
      LogError("ProcessListMode", Misc_Str("The output '", Temporary(name), "' cannot take its name: '", name,
                                           "' is a directory"));
      return 1;
    }
  }
  for (const ListModeRunFile& file : a_Outputs.m_Files)
  {
    if (file.m_HeaderPath.empty())
    {
      Misc_LogErr("!!!!!!!!!!!!!!!!!!!  Writing not supported for Veldar data files !");
      continue;
    }
    std::string text;
    if (file.m_Copy) text = FormatVendorHeader(BareName(file.m_Path));
    else if (a_Outputs.m_VeldarFormat)
    {
      VeldarListModeHeader header;
      header.m_DataFileName = a_Outputs.m_OutputName + ".vdf";
      header.m_NbEvents = mp_KeptPrompts[0];
      header.m_StartTime = GetTimingStart();
      // The whole acquisition: from the start of the first frame to the
      // stop of the last (the last frame's own duration only with one frame).
      header.m_Duration = GetTimingStop() - GetTimingStart();
      header.m_Mashing = mp_Table->m_Mashing;
      header.m_MaxRingDiff = m_MaxRingDiff;
      header.m_CalibrationFactor = GetThinnedCalibrationFactor(m_DoseFraction);
      header.m_Isotope = m_Isotope;
      header.m_Flags = GetListModeRecordFlags();
      text = FormatVeldarListModeHeader(header);
    }
    else
    {
      ConverterListModeHeaderValues values;
      values.m_DataFileName = BareName(file.m_Path);
      values.m_NbPrompts = mp_KeptPrompts[file.m_Replicate];
      values.m_NbDelays = mp_KeptDelays[file.m_Replicate];
      values.m_StartTime = GetTimingStart();
      values.m_StopTime = GetTimingStop();
      values.m_Span = m_Span;
      values.m_MaxRingDiff = m_MaxRingDiff;
      values.m_Mashing = mp_Table->m_Mashing;
      values.m_ECF = m_ECF;
      values.m_Isotope = m_Isotope;
      values.m_DoseFraction = m_DoseFraction;
      values.m_Seed = static_cast<uint32_t>(m_Seed);
      values.m_Scatters = m_TotalScatter;
      values.m_Randoms = m_TotalRandom;
      values.m_Replicate = several ? file.m_Replicate + 1 : 0;
      values.m_NbReplicates = m_NbReplicates;
      text = FormatListModeHeader(BuildConverterListModeHeader(values));
    }
    if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Write header file '", file.m_HeaderPath, "' ..."));
    if (Misc_WriteTemporaryHeaderFile(Temporary(file.m_HeaderPath), text, caller)) return 1;
  }
  return 0;
}
