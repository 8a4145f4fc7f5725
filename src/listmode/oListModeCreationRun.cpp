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
// Every data file is written under its name + kTemporaryOutputSuffix. Once
// the run is over, each file whose every byte reached the disk gets its
// header (also under a temporary name) and both take their names as a pair
// (oDataFileCommit.h): an earlier run's pair is never left beside new data.
// A file that lost data (a failed write) keeps its temporary name, which an
// error line names, and gets no header.
//
// An error inside the word loop (an event in a gap or outside the
// sinograms, a time past the last frame, a failed write) stops the loop; the
// events converted up to there are still written with their headers, and
// the run then fails, naming the number of words read. A stream that gives
// fewer words than it held when it was opened (cut short while the run read
// it) is a read error: every file keeps its temporary name, gets no header,
// and the last error lines name them.
#include "oListModeCreation.h"

#include "oDataFileCommit.h"
#include "oHeaderWriter.h"
#include "oListModeHeader.h"
#include "oMessages.h"
#include "oScanner.h"
#include "oStreamBuffer.h"
#include "oTableMmr.h"
#include "oThreadCheck.h"
#include "oVeldarDataHeader.h"
#include "oWordBlockFile.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The files of one run; null entries were not opened.
struct ListModeRunOutputs
{
  std::string m_Base;                    // O/O
  std::string m_OutputName;              // O
  bool m_Convert = false;
  bool m_VeldarFormat = false;
  bool m_VendorCopy = false;
  std::vector<std::string> m_DataPaths;  // final names of the converted files
  std::vector<std::FILE*> m_DataFiles;
  std::vector<bool> m_DataComplete;      // every byte reached the file
  std::vector<std::string> m_CopyPaths;  // final names of the raw copies
  std::vector<std::FILE*> m_CopyFiles;
  std::vector<std::unique_ptr<oStreamBuffer>> m_CopyBuffers;  // stream buffers of the copies, until they are closed
  std::vector<bool> m_CopyComplete;
};

namespace
{
const char* const kCaller = "oListModeCreation::ProcessListMode()";
// Stream buffer of each raw copy, bytes (the converted files are written in
// large pieces without one).
const std::size_t kStreamBufferBytes = 1 << 20;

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

// Writes a header under its temporary name and puts the pair in place.
// 0, or 1 after an error line (the data file keeps its temporary name).
int CommitWithHeader(const std::string& a_DataPath, const std::string& a_HeaderPath, const std::string& a_Text,
                     int a_Verbose)
{
  if (a_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Write header file '", a_HeaderPath, "' ..."));
  const std::string newHeader = Temporary(a_HeaderPath);
  if (Misc_WriteHeaderFile(newHeader, a_Text, kCaller))
  {
    std::remove(newHeader.c_str());
    return 1;
  }
  return Misc_CommitDataAndHeader(Temporary(a_DataPath), a_DataPath, newHeader, a_HeaderPath, kCaller);
}
}  // namespace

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
  outputs.m_Convert = a_ConvertEvents;
  outputs.m_VeldarFormat = a_VeldarFormat;
  outputs.m_VendorCopy = a_VendorCopy;
  const bool several = m_NbReplicates > 1;
  const std::string extension = a_VeldarFormat ? ".vdf" : ".tlm";
  for (uint16_t r = 0; r < m_NbReplicates; ++r)
  {
    const std::string stem = several ? Misc_Str(outputs.m_Base, "_rep", r + 1) : outputs.m_Base;
    outputs.m_DataPaths.push_back(stem + extension);
    outputs.m_CopyPaths.push_back(stem + "_siemens.l");
  }

  if (a_ConvertEvents)
  {
    for (const std::string& path : outputs.m_DataPaths)
    {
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

  int status = 0;
  if (a_ConvertEvents && !m_FlushFailed && EmptyBuffer(outputs.m_DataFiles.data(), a_VeldarFormat))
  {
    LogError(method, "An error occured while emptying writing buffers at end");
    status = 1;
  }
  outputs.m_DataComplete.assign(m_NbReplicates, false);
  outputs.m_CopyComplete.assign(m_NbReplicates, false);
  for (uint16_t r = 0; a_ConvertEvents && r < m_NbReplicates; ++r)
  {
    const bool closed = CloseOutput(outputs.m_DataFiles[r], outputs.m_DataPaths[r]);
    outputs.m_DataComplete[r] = closed && !m_FlushFailed && !cutShort;
    if (!closed) status = 1;
  }
  for (uint16_t r = 0; a_VendorCopy && r < m_NbReplicates; ++r)
  {
    const bool closed = CloseOutput(outputs.m_CopyFiles[r], outputs.m_CopyPaths[r]);
    outputs.m_CopyComplete[r] = closed && !m_CopyFailed && !cutShort;
    if (!closed) status = 1;
  }
  if (m_FlushFailed || m_CopyFailed || cutShort) status = 1;

  if (a_ConvertEvents)
  {
    if (m_Verbose >= 1) Misc_LogOut("  --> Compute total randoms and scatters");
    m_TotalScatter = ComputeTotalScatter();
    m_TotalRandom = ComputeTotalRandom();
  }
  if (WriteRunHeaders(outputs)) status = 1;

  if (m_WordLoopFailed)
  {
    LogError(method, Misc_Str("The conversion stopped at an error after ", m_NbWordsRead, " words read from '",
                              dataPath, "'"));
    status = 1;
  }
  return status;
}

int oListModeCreation::WriteRunHeaders(ListModeRunOutputs& a_Outputs)
{
  int status = 0;
  const bool several = m_NbReplicates > 1;
  for (uint16_t r = 0; r < m_NbReplicates; ++r)
  {
    const std::string& dataPath = a_Outputs.m_DataPaths[r];
    if (a_Outputs.m_Convert && a_Outputs.m_VeldarFormat && several)
    {
      Misc_LogErr("!!!!!!!!!!!!!!!!!!!  Writing not supported for Veldar data files !");
      if (!a_Outputs.m_DataComplete[r]) KeepIncomplete(dataPath, "records");
      else if (std::rename(Temporary(dataPath).c_str(), dataPath.c_str()) != 0)
      {
        LogError("ProcessListMode", Misc_Str("Failed to rename '", Temporary(dataPath), "' into '", dataPath, "'"));
        status = 1;
      }
    }
    else if (a_Outputs.m_Convert)
    {
      if (!a_Outputs.m_DataComplete[r]) KeepIncomplete(dataPath, "records");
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
        // Every event is kept from a fraction of 1 on; a fraction of 0 keeps
        // none, and the calibration of an empty file stays finite.
        header.m_CalibrationFactor =
          (m_DoseFraction > 0.0 && m_DoseFraction < 1.0) ? m_ECF / m_DoseFraction : m_ECF;
        header.m_Isotope = m_Isotope;
        header.m_Flags = GetListModeRecordFlags();
        if (CommitWithHeader(dataPath, a_Outputs.m_Base + ".vdh", FormatVeldarListModeHeader(header), m_Verbose))
        {
          KeepIncomplete(dataPath, "records");
          status = 1;
        }
      }
      else
      {
        ConverterListModeHeaderValues values;
        values.m_DataFileName = BareName(dataPath);
        values.m_NbPrompts = mp_KeptPrompts[r];
        values.m_NbDelays = mp_KeptDelays[r];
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
        values.m_Replicate = several ? r + 1 : 0;
        values.m_NbReplicates = m_NbReplicates;
        if (CommitWithHeader(dataPath, dataPath + ".hdr",
                             FormatListModeHeader(BuildConverterListModeHeader(values)), m_Verbose))
        {
          KeepIncomplete(dataPath, "records");
          status = 1;
        }
      }
    }
    if (!a_Outputs.m_VendorCopy) continue;
    const std::string& copyPath = a_Outputs.m_CopyPaths[r];
    if (!a_Outputs.m_CopyComplete[r]) KeepIncomplete(copyPath, "words");
    else if (CommitWithHeader(copyPath, copyPath + ".hdr", FormatVendorHeader(BareName(copyPath)), m_Verbose))
    {
      KeepIncomplete(copyPath, "words");
      status = 1;
    }
  }
  return status;
}
