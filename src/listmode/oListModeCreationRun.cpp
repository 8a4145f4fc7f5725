// The conversion run of the list-mode converter (ProcessListMode): the
// vendor header, one output file per replicate (and one raw copy per
// replicate on request), the word loop, the last flush, the totals and the
// headers.
//
// Output files, with O the output name, B = O/O and N the replicate from 1:
//   B.tlm + B.tlm.hdr         generic list-mode file, one replicate
//   B.vdf + B.vdh             Veldar list-mode data, one replicate
//   B_rep<N>.tlm + .tlm.hdr   generic list-mode files, several replicates
//   B_rep<N>.vdf              Veldar list-mode data, several replicates (no
//                             header: its key set describes one replicate)
//   B[_rep<N>]_siemens.l + .hdr   raw copies with their vendor headers
// Every data file is written under its name + kTemporaryOutputSuffix. Only
// a run that went through to its end puts its files in place: first every
// header is written, also under a temporary name, then each file takes its
// name as a pair with its header (oDataFileCommit.h), so that an earlier
// run's pair is never left beside new data.
//
// A run that fails for any reason (an error that stops the word loop: an
// event in a gap or outside the sinograms, a time past the last frame, a
// failed write; a stream that gives fewer words than it held when it was
// opened; a stream without the time marker 0 that starts the acquisition;
// a flush, close or header that fails) puts nothing in place: every
// file keeps its temporary name, which the last error lines give (an empty
// one is removed), and gets no header; the earlier files of the output name
// stay as they were. The events converted before the error are in those
// files; after a word-loop error an error line names the number of words
// read.
#include "oListModeCreation.h"

#include "oDataFileCommit.h"
#include "oHeaderWriter.h"
#include "oListModeHeader.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oScanner.h"
#include "oStreamBuffer.h"
#include "oTableMmr.h"
#include "oThreadCheck.h"
#include "oVeldarDataHeader.h"
#include "oWordBlockFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// One file that a run puts in place, with its header.
struct ListModeRunFile
{
  std::string m_Path;        // final name
  std::string m_HeaderPath;  // final name of its header; empty: it gets none
  uint16_t m_Replicate;      // from 0
  bool m_Copy;               // a raw copy, else a converted file
};

// The files of one run; null entries were not opened.
struct ListModeRunOutputs
{
  std::string m_Base;                    // O/O
  std::string m_OutputName;              // O
  bool m_VeldarFormat = false;
  std::vector<std::string> m_DataPaths;  // final names of the converted files
  std::vector<std::FILE*> m_DataFiles;
  std::vector<std::string> m_CopyPaths;  // final names of the raw copies
  std::vector<std::FILE*> m_CopyFiles;
  std::vector<std::unique_ptr<oStreamBuffer>> m_CopyBuffers;  // stream buffers of the copies, until they are closed
  // Every file written, in replicate order (its converted file, then its
  // raw copy), in the order they take their names.
  std::vector<ListModeRunFile> m_Files;
};

namespace
{
const char* const kCaller = "oListModeCreation::ProcessListMode()";

std::string Temporary(const std::string& a_Path) { return a_Path + kTemporaryOutputSuffix; }

// Bare name of a file: the part after its last "/".
std::string BareName(const std::string& a_Path)
{
  const std::string::size_type slash = a_Path.find_last_of('/');
  return slash == std::string::npos ? a_Path : a_Path.substr(slash + 1);
}

// Closes every file opened so far and removes them: nothing was written.
void DiscardOutputs(ListModeRunOutputs& a_Outputs)
{
  for (std::size_t i = 0; i < a_Outputs.m_DataFiles.size(); ++i)
  {
    std::fclose(a_Outputs.m_DataFiles[i]);
    std::remove(Temporary(a_Outputs.m_DataPaths[i]).c_str());
  }
  for (std::size_t i = 0; i < a_Outputs.m_CopyFiles.size(); ++i)
  {
    if (a_Outputs.m_CopyFiles[i] == nullptr) continue;
    std::fclose(a_Outputs.m_CopyFiles[i]);
    std::remove(Temporary(a_Outputs.m_CopyPaths[i]).c_str());
  }
  a_Outputs.m_DataFiles.clear();
  a_Outputs.m_CopyFiles.clear();
}

// Creates the temporary file of a_Path for binary writing, buffered through
// ap_Buffer or, when it is null, unbuffered; null after the error line.
std::FILE* CreateOutput(const std::string& a_Path, oStreamBuffer* ap_Buffer)
{
  const std::string path = Temporary(a_Path);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to create output file '", path, "' !"));
    return nullptr;
  }
  if (ap_Buffer != nullptr) ap_Buffer->AttachTo(file);
  else std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// Closes a file; false after an error line when its last bytes did not
// reach the disk.
bool CloseOutput(std::FILE* ap_File, const std::string& a_Path)
{
  if (std::fclose(ap_File) == 0) return true;
  Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data into output file '", Temporary(a_Path), "' !"));
  return false;
}

// A data file that gets no header: removed when empty, else kept under its
// temporary name, which the error line gives.
void KeepIncomplete(const std::string& a_Path, const char* a_What)
{
  const std::string path = Temporary(a_Path);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  bool empty = true;
  if (file != nullptr)
  {
    empty = std::fgetc(file) == EOF;
    std::fclose(file);
  }
  if (empty)
  {
    std::remove(path.c_str());
    return;
  }
  Misc_LogErr(Misc_Str("***** ", kCaller, " -> The ", a_What, " written so far are kept in '", path, "' !"));
}

bool IsDirectory(const std::string& a_Path)
{
  struct stat info;
  return ::lstat(a_Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A failed run: the files from a_First on keep their temporary names (or
// are removed when empty) and their temporary headers are removed.
void KeepRunOutputs(const ListModeRunOutputs& a_Outputs, std::size_t a_First)
{
  for (std::size_t i = a_First; i < a_Outputs.m_Files.size(); ++i)
  {
    const ListModeRunFile& file = a_Outputs.m_Files[i];
    if (!file.m_HeaderPath.empty()) ::unlink(Temporary(file.m_HeaderPath).c_str());
    KeepIncomplete(file.m_Path, file.m_Copy ? "words" : "records");
  }
}

// Puts every file of a run whose headers are all written in place, each
// with its header as a pair. 0, or 1 after an error line when a name cannot
// be taken: that file and the ones after it are kept as a failed run keeps
// them.
int CommitRunOutputs(const ListModeRunOutputs& a_Outputs)
{
  for (std::size_t i = 0; i < a_Outputs.m_Files.size(); ++i)
  {
    const ListModeRunFile& file = a_Outputs.m_Files[i];
    const std::string data = Temporary(file.m_Path);
    int failed = 0;
    if (!file.m_HeaderPath.empty())
      failed = Misc_CommitDataAndHeader(data, file.m_Path, Temporary(file.m_HeaderPath), file.m_HeaderPath, kCaller);
    else if (std::rename(data.c_str(), file.m_Path.c_str()) != 0)
    {
      Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to rename '", data, "' into '", file.m_Path, "' (",
                           std::strerror(errno), ") !"));
      failed = 1;
    }
    if (failed)
    {
      KeepRunOutputs(a_Outputs, i);
      return 1;
    }
  }
  return 0;
}
}  // namespace

double oListModeCreation::GetThinnedCalibrationFactor(double a_DoseFraction) const
{
  // Every event is kept from a fraction of 1 on; a fraction of 0 keeps none,
  // and the calibration of an empty file stays finite.
  return (a_DoseFraction > 0.0 && a_DoseFraction < 1.0) ? m_ECF / a_DoseFraction : m_ECF;
}

int oListModeCreation::CheckRunSettings(double a_DoseFraction, unsigned short a_NbReplicates,
                                        unsigned int a_ReplicateSliceMs, bool a_KeepDelays, bool a_VeldarFormat,
                                        bool a_ConvertEvents) const
{
  const char* const method = "ProcessListMode";
  // Every reader refuses the same counts, so a converter of such a count
  // has no input loaded: this comes first.
  if (Misc_CheckThreadRange(m_NbThreads, kCaller)) return 1;
  if (mp_Table == nullptr || mp_BufferID1 == nullptr)
  {
    LogError(method, "The conversion table must be initialized before processing");
    return 1;
  }
  // The sinogram dimensions of the events and the frame timing come from it.
  if (!m_NormalizationLoaded)
  {
    LogError(method, "The normalization must be initialized before processing");
    return 1;
  }
  // The generic records are padded to the table's span, which their header
  // must give for a reader to find them.
  if (m_Span != mp_Table->m_Span)
  {
    LogError(method, Misc_Str("The axial compression of the normalization (", m_Span,
                              ") differs from the one of the conversion table (", mp_Table->m_Span, ")"));
    return 1;
  }
  if (a_NbReplicates < 1)
  {
    LogError(method, Misc_Str("The number of replicates must be at least 1 (", a_NbReplicates, " given)"));
    return 1;
  }
  if (a_ReplicateSliceMs < 1)
  {
    LogError(method, Misc_Str("The replicate time slice must be at least 1 ms (", a_ReplicateSliceMs, " given)"));
    return 1;
  }
  if (!(a_DoseFraction >= 0.0))
  {
    LogError(method, Misc_Str("The dose fraction must be a number of at least 0 (", a_DoseFraction, " given)"));
    return 1;
  }
  // The headers state the ECF, the Veldar header divided by the dose
  // fraction (GetThinnedCalibrationFactor), and a reader takes them in single
  // precision. The dose fraction is checked in every format, so that a
  // setting is refused alike in both.
  if (!Misc_IsCalibrationFactorInRange(m_ECF))
  {
    LogError(method, Misc_Str("The calibration factor of the headers (", m_ECF,
                              ") must be a finite number above 0 in single precision"));
    return 1;
  }
  const double thinned = GetThinnedCalibrationFactor(a_DoseFraction);
  if (!Misc_IsCalibrationFactorInRange(thinned))
  {
    LogError(method, Misc_Str("The dose fraction (", a_DoseFraction, ") is too small: the calibration factor (", m_ECF,
                              ") divided by it (", thinned, ") is not a finite number in single precision"));
    return 1;
  }
  if (a_VeldarFormat && a_KeepDelays && a_ConvertEvents)
  {
    LogError(method, "Delayed events cannot be kept in the Veldar format, whose records carry no event type");
    return 1;
  }
  // The factors are traced between the crystal centres.
  if (a_ConvertEvents && UsesMuMapFactors() && mp_Scanner->mp_CrystalX1 == nullptr)
  {
    LogError(method, "The crystal map must be initialized before processing");
    return 1;
  }
  // Every batch of converted events gets its terms on all threads.
  if (a_ConvertEvents && Misc_CheckThreadsCanStart(m_NbThreads, kCaller)) return 1;
  return 0;
}

int oListModeCreation::CheckFrameTiming(float a_Start0, float a_Duration0) const
{
  const char* const method = "ProcessListMode";
  // The scatter and random rates of an event are divided by the duration of
  // its frame, one of the frames of the correction set.
  const bool dividesRates = m_ConvertEvents && (m_ScatterLoaded || m_RandomLoaded);
  // Start and stop (start + duration, single precision, as the clock
  // compares them) of the frame before.
  float previousStart = 0.0f;
  float previousStop = 0.0f;
  for (int32_t f = 0; f < m_NbTimingFrames; ++f)
  {
    const float start = f == 0 ? a_Start0 : mp_FrameStart[f];
    const float duration = f == 0 ? a_Duration0 : mp_FrameDuration[f];
    if (!std::isfinite(start))
    {
      LogError(method, Misc_Str("The start of frame ", f + 1, " (", start, " s) is not a finite number"));
      return 1;
    }
    if (!(duration >= 0.0f && duration <= kMaxFrameDuration))
    {
      LogError(method, Misc_Str("The duration of frame ", f + 1, " (", duration, " s) must be a finite number from 0 to ",
                                static_cast<uint32_t>(kMaxFrameDuration), " s"));
      return 1;
    }
    if (dividesRates && f < m_NbFrames && duration == 0.0f)
    {
      LogError(method, Misc_Str("The duration of frame ", f + 1,
                                " is 0 s: the scatter and random rates of its events cannot be divided by it"));
      return 1;
    }
    // The clock only moves a frame on: a frame that starts before the end
    // of the one listed before it (listed out of time order, or overlapping
    // it) would give its events the terms of another frame. Gaps are taken.
    if (f > 0 && start < previousStop)
    {
      LogError(method, Misc_Str("Frame ", f + 1, " [", start, ";", start + duration, "] s starts before the end of frame ",
                                f, " [", previousStart, ";", previousStop,
                                "] s: the frames must be listed in time order, without overlap"));
      return 1;
    }
    previousStart = start;
    previousStop = start + duration;
  }
  return 0;
}

int oListModeCreation::ProcessListMode(const std::string& a_HeaderFile, const std::string& a_OutputName,
                                       bool a_VendorCopy, bool a_VeldarFormat, double a_DoseFraction,
                                       unsigned short a_NbReplicates, unsigned int a_ReplicateSliceMs,
                                       bool a_KeepDelays, bool a_ConvertEvents)
{
  const char* const method = "ProcessListMode";
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oListModeCreation::ProcessListMode() -> Begin processing with output dose fraction: ",
                         a_DoseFraction));
  if (CheckRunSettings(a_DoseFraction, a_NbReplicates, a_ReplicateSliceMs, a_KeepDelays, a_VeldarFormat,
                       a_ConvertEvents))
    return 1;

  m_ReplicateSlice = a_ReplicateSliceMs;
  m_NbReplicates = a_NbReplicates;
  m_ConvertEvents = a_ConvertEvents;
  m_KeepDelays = a_KeepDelays;
  m_DoseFraction = a_DoseFraction;
  m_CurrentReplicate = 0;
  delete[] mp_KeptPrompts;
  delete[] mp_KeptDelays;
  mp_KeptPrompts = new int64_t[m_NbReplicates]();
  mp_KeptDelays = new int64_t[m_NbReplicates]();
  // Events an earlier run could not write belong to that run's files.
  m_BufferCount = 0;
  m_FlushFailed = false;
  m_CopyFailed = false;
  m_WordLoopFailed = false;
  m_NbWordsRead = 0;
  BuildPlaneTable();

  std::string dataPath;
  if (ReadVendorHeader(a_HeaderFile, dataPath)) return 1;
  oWordBlockFile input;
  const int opened = input.Open(dataPath);
  if (opened != oDataFile::kOpened)
  {
    LogError(method, Misc_Str("Input file '", dataPath, "' ",
                              opened == oDataFile::kNotRegular ? "is not a regular file" : "is missing or corrupted"));
    return 1;
  }
  if (m_Verbose >= 1) Misc_LogOut(Misc_Str("  --> Input list-mode file '", dataPath, "' opened"));

  ListModeRunOutputs outputs;
  outputs.m_OutputName = a_OutputName;
  outputs.m_Base = a_OutputName + "/" + a_OutputName;
  outputs.m_VeldarFormat = a_VeldarFormat;
  const bool several = m_NbReplicates > 1;
  const std::string extension = a_VeldarFormat ? ".vdf" : ".tlm";
  for (uint16_t r = 0; r < m_NbReplicates; ++r)
  {
    const std::string stem = several ? Misc_Str(outputs.m_Base, "_rep", r + 1) : outputs.m_Base;
    outputs.m_DataPaths.push_back(stem + extension);
    outputs.m_CopyPaths.push_back(stem + "_siemens.l");
    // Several replicates in the Veldar format get no header: its key set
    // describes one replicate.
    const bool dataHeader = !(a_VeldarFormat && several);
    const std::string dataHeaderPath = a_VeldarFormat ? outputs.m_Base + ".vdh" : stem + extension + ".hdr";
    if (a_ConvertEvents) outputs.m_Files.push_back({stem + extension, dataHeader ? dataHeaderPath : "", r, false});
    if (a_VendorCopy) outputs.m_Files.push_back({stem + "_siemens.l", stem + "_siemens.l.hdr", r, true});
  }

  if (a_ConvertEvents)
  {
    for (const std::string& path : outputs.m_DataPaths)
    {
      // The converted files are written in large pieces, unbuffered.
      std::FILE* file = CreateOutput(path, nullptr);
      if (file == nullptr)
      {
        input.Close();
        DiscardOutputs(outputs);
        return 1;
      }
      outputs.m_DataFiles.push_back(file);
    }
    if (m_Verbose >= 1)
    {
      if (several) Misc_LogOut(Misc_Str("  --> Output generic list-mode files '", outputs.m_Base, "_repXX.tlm' opened"));
      else Misc_LogOut(Misc_Str("  --> Output generic list-mode file '", outputs.m_DataPaths[0], "' opened"));
    }
  }
  else outputs.m_DataFiles.assign(m_NbReplicates, nullptr);
  // Without raw copies every copy file stays null.
  outputs.m_CopyFiles.assign(m_NbReplicates, nullptr);
  if (a_VendorCopy)
  {
    for (uint16_t r = 0; r < m_NbReplicates; ++r)
    {
      outputs.m_CopyBuffers.emplace_back(new oStreamBuffer(kStreamBufferBytes));
      outputs.m_CopyFiles[r] = CreateOutput(outputs.m_CopyPaths[r], outputs.m_CopyBuffers.back().get());
      if (outputs.m_CopyFiles[r] == nullptr)
      {
        input.Close();
        if (!a_ConvertEvents) outputs.m_DataFiles.clear();
        DiscardOutputs(outputs);
        return 1;
      }
    }
    if (m_Verbose >= 1)
    {
      if (several)
        Misc_LogOut(Misc_Str("  --> Output constructor list-mode files '", outputs.m_Base, "_repXX_siemens.l' opened"));
      else Misc_LogOut(Misc_Str("  --> Output constructor list-mode file '", outputs.m_CopyPaths[0], "' opened"));
    }
  }

  while (ProcessWord(input, outputs.m_DataFiles.data(), outputs.m_CopyFiles.data(), a_VeldarFormat))
  {
  }
  // The end of the data must be the end of the stream as it was opened: a
  // stream cut short under the run (or a failed read) is a read error.
  const bool cutShort = !m_WordLoopFailed && input.ReportShortfall(kCaller, dataPath);
  input.Close();
  // Nothing is converted or copied before the time marker 0: a stream
  // without it (a second part of a split acquisition, an empty file) would
  // give empty files in place of the earlier ones.
  const bool neverStarted = !m_WordLoopFailed && !cutShort && !m_AcquisitionStarted;
  if (neverStarted)
    LogError(method, Misc_Str("The list-mode stream '", dataPath,
                              "' holds no time marker 0: the acquisition never starts"));

  // The events converted before an error still go to the files, which then
  // keep their temporary names: they hold what the run could read.
  bool failed = m_WordLoopFailed || cutShort || neverStarted;
  if (a_ConvertEvents && !m_FlushFailed && EmptyBuffer(outputs.m_DataFiles.data(), a_VeldarFormat))
  {
    LogError(method, "An error occured while emptying writing buffers at end");
    failed = true;
  }
  for (uint16_t r = 0; a_ConvertEvents && r < m_NbReplicates; ++r)
    if (!CloseOutput(outputs.m_DataFiles[r], outputs.m_DataPaths[r])) failed = true;
  for (uint16_t r = 0; a_VendorCopy && r < m_NbReplicates; ++r)
    if (!CloseOutput(outputs.m_CopyFiles[r], outputs.m_CopyPaths[r])) failed = true;
  if (m_FlushFailed || m_CopyFailed) failed = true;

  if (!failed && a_ConvertEvents)
  {
    if (m_Verbose >= 1) Misc_LogOut("  --> Compute total randoms and scatters");
    m_TotalScatter = ComputeTotalScatter();
    m_TotalRandom = ComputeTotalRandom();
  }
  // Every header is written before any file takes its name: a header that
  // cannot be written leaves the earlier files of the output name as they
  // were, those of every replicate.
  if (!failed && PrepareRunHeaders(outputs)) failed = true;
  if (m_WordLoopFailed)
    LogError(method, Misc_Str("The conversion stopped at an error after ", m_NbWordsRead, " words read from '",
                              dataPath, "'"));
  if (failed)
  {
    KeepRunOutputs(outputs, 0);
    return 1;
  }
  return CommitRunOutputs(outputs);
}

int oListModeCreation::PrepareRunHeaders(ListModeRunOutputs& a_Outputs)
{
  const bool several = m_NbReplicates > 1;
  for (const ListModeRunFile& file : a_Outputs.m_Files)
  {
    for (const std::string& name : {file.m_Path, file.m_HeaderPath})
    {
      if (!IsDirectory(name)) continue;
      LogError("ProcessListMode", Misc_Str("The output '", Temporary(file.m_Path), "' cannot take its name: '", name,
                                           "' is a directory"));
      return 1;
    }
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
    if (Misc_WriteHeaderFile(Temporary(file.m_HeaderPath), text, kCaller)) return 1;
  }
  return 0;
}
