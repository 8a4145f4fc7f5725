// The conversion run of the list-mode converter (ProcessListMode): the
// checks made before any file is created, the vendor header, one output file
// per replicate (and one raw copy per replicate on request; their names in
// oListModeRunOutputs.h), the word loop, the last flush, the totals and the
// headers.
//
// Every file is written under its name + kTemporaryOutputSuffix, every
// temporary name created before the word loop, the headers' too (empty).
// Only a run that went through to its end puts its files in place: first
// every header is written under its temporary name, then every file and
// header takes its name, all or none (Misc_CommitOutputs,
// oDataFileCommit.h), so that the earlier files of the output name are
// never left beside new ones.
//
// A run that fails for any reason (an error that stops the word loop: an
// event in a gap or outside the sinograms, a time past the last frame or
// going back, a failed write; a stream that gives fewer words than it held
// when it was opened, or that ends inside a word; a stream without the time
// marker 0 that starts the acquisition; a flush, close, header or commit
// that fails) puts nothing in place: every file keeps its temporary name,
// which the last error lines give (an empty one is removed), and gets no
// header; the earlier files of the output name stay as they were. The
// events converted before the error are in those files; after a word-loop
// error an error line names the number of words read.
#include "oListModeCreation.h"

#include "oListModeRunOutputs.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oScanner.h"
#include "oTableMmr.h"
#include "oThreadCheck.h"
#include "oWordBlockFile.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
const char* const kCaller = "oListModeCreation::ProcessListMode()";
// Where the readers take a frame's timing lines from.
const char* const kWhereTimingCounts =
  " on the lines where timing counts (in a scatter header, up to its \"name of data file\" line; in a normalisation "
  "header, up to the line that completes its data name and matrix sizes)";

// A number with every digit it needs to read back as the same double, or
// the same float: 4294967168, not 4.29497e+09 as six significant digits
// print it; 4000.001 s, not 4000.
template <typename Real>
std::string ExactText(Real a_Value)
{
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof(text), a_Value);
  return std::string(text, written.ptr);
}

// One unit in the last place of a_Value in single precision: the spacing of
// the single-precision numbers just above its magnitude.
float UnitInLastPlace(float a_Value)
{
  const float magnitude = std::fabs(a_Value);
  return std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude;
}
}  // namespace

float Misc_FrameStopRounding(float a_Start, float a_Duration)
{
  return 0.5f * (UnitInLastPlace(a_Start) + UnitInLastPlace(a_Duration) + UnitInLastPlace(a_Start + a_Duration));
}

namespace
{
// Refuses the frame of index a_Frame (above 0) of the frame table when it
// starts before the end (start + duration, single precision) of the frame
// listed before it, with the line "Frame <a_Frame + 1> [..] s starts before
// the end of frame <a_Frame> [..] s: ...", the times with all their digits.
// The clock only moves a frame on: such a frame (listed out of time order,
// or overlapping the one before) would give its events the terms of
// another frame. Gaps are taken.
//
// Frames that touch in decimal seconds may seem to overlap by the rounding
// of single precision: each time read (the frame's start and duration, the
// next frame's start) is the single-precision number nearest to its
// decimal, off by half a unit in its last place at most, and the end is
// rounded once more (1.1 + 2.2 ends one unit above 3.3). An overlap within
// the sum of these four half units, about two units in the last place of
// the end, is taken as touching; 1 ms is more than that for frame times
// below 4096 s (from 4096 s a unit is 0.49 ms).
int CheckFrameOrder(int32_t a_Frame, const std::vector<float>& a_Starts, const std::vector<float>& a_Durations)
{
  const float previousStart = a_Starts[a_Frame - 1];
  const float previousDuration = a_Durations[a_Frame - 1];
  const float previousStop = previousStart + previousDuration;
  const float start = a_Starts[a_Frame];
  const float rounding = Misc_FrameStopRounding(previousStart, previousDuration) + 0.5f * UnitInLastPlace(start);
  if (!(start < previousStop - rounding)) return 0;
  Misc_LogErr(Misc_Str("***** ", kCaller, " -> Frame ", a_Frame + 1, " [", ExactText(start), ";",
                       ExactText(start + a_Durations[a_Frame]), "] s starts before the end of frame ", a_Frame, " [",
                       ExactText(previousStart), ";", ExactText(previousStop),
                       "] s: the frames must be listed in time order, without overlap !"));
  return 1;
}

// Refuses normalisation frame a_Frame (from 0) when it does not overlap
// scatter frame a_Frame, by more than the rounding of their times in single
// precision, with the line "Normalization frame <a_Frame + 1> [..] s does
// not overlap scatter frame <a_Frame + 1> [..] s: ...", the times with all
// their digits. Scatter frame N takes the factors of normalisation frame
// N, which must be one of its time: the same normalisation listed for
// every scatter frame overlaps each, a list in reverse does not.
int CheckNormalizationOverlap(int32_t a_Frame, float a_NormalizationStart, float a_NormalizationDuration,
                              float a_ScatterStart, float a_ScatterDuration)
{
  const float normalizationStop = a_NormalizationStart + a_NormalizationDuration;
  const float scatterStop = a_ScatterStart + a_ScatterDuration;
  const double overlap = static_cast<double>(std::min(normalizationStop, scatterStop)) -
                         static_cast<double>(std::max(a_NormalizationStart, a_ScatterStart));
  const double rounding = static_cast<double>(Misc_FrameStopRounding(a_NormalizationStart, a_NormalizationDuration)) +
                          static_cast<double>(Misc_FrameStopRounding(a_ScatterStart, a_ScatterDuration));
  if (overlap > rounding) return 0;
  Misc_LogErr(Misc_Str("***** ", kCaller, " -> Normalization frame ", a_Frame + 1, " [",
                       ExactText(a_NormalizationStart), ";", ExactText(normalizationStop),
                       "] s does not overlap scatter frame ", a_Frame + 1, " [", ExactText(a_ScatterStart), ";",
                       ExactText(scatterStop), "] s: scatter frame ", a_Frame + 1,
                       " takes the factors of normalization frame ", a_Frame + 1, " !"));
  return 1;
}

// The files open below the room that a_NbRunFiles more files take. A file
// opened takes the lowest free number, and the limit of open files bounds
// the numbers, not their count: the run needs the count returned plus
// a_NbRunFiles, and a file at a higher number (one a shell or a CI runner
// left open) takes no room. Each number is asked of the process itself,
// which needs no /proc.
int64_t CountFilesHeldBelowRoom(int64_t a_NbRunFiles)
{
  int64_t held = 0;
  for (int number = 0; number - held < a_NbRunFiles; ++number)
    if (::fcntl(number, F_GETFD) != -1 || errno != EBADF) held++;
  return held;
}

// Makes room for the a_NbRunFiles files a run holds open at once, beside
// those the process holds: the soft limit of open files is raised toward
// the hard limit when it is too low. 0, or 1 after an error line when the
// hard limit is too low too (or cannot be reached).
int MakeRoomForOpenFiles(int64_t a_NbRunFiles, int64_t a_NbOutputFiles)
{
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const int64_t held = CountFilesHeldBelowRoom(a_NbRunFiles);
  const int64_t needed = held + a_NbRunFiles;
  if (limit.rlim_cur == RLIM_INFINITY || needed <= static_cast<int64_t>(limit.rlim_cur)) return 0;
  const std::string files = Misc_Str("The run needs ", needed, " open files at once (the stream, ", a_NbOutputFiles,
                                     " output files and the ", held, " files already open)");
  if (limit.rlim_max != RLIM_INFINITY && needed > static_cast<int64_t>(limit.rlim_max))
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> ", files, ", above the limit of ", limit.rlim_max,
                         " open files of the process !"));
    return 1;
  }
  limit.rlim_cur = static_cast<rlim_t>(needed);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> ", files, ", and the limit of open files of the process cannot be "
                         "raised to it (", std::strerror(errno), ") !"));
    return 1;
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

int oListModeCreation::CheckFrameTiming(float a_Start0, double a_Duration0) const
{
  const char* const method = "ProcessListMode";
  // The scatter and random rates of an event are divided by the duration of
  // its frame, one of the frames of the correction set (the span of the
  // frame table when one correction frame serves several, which the order
  // and duration checks keep above 0).
  const bool dividesRates = m_ConvertEvents && (m_ScatterLoaded || m_RandomLoaded) && !RatesSpanTheFrameTable();
  // The timing the run would use, in single precision as the clock
  // compares it.
  std::vector<float> starts(mp_FrameStart, mp_FrameStart + m_NbTimingFrames);
  std::vector<float> durations(mp_FrameDuration, mp_FrameDuration + m_NbTimingFrames);
  starts[0] = a_Start0;
  durations[0] = static_cast<float>(a_Duration0);
  for (int32_t f = 0; f < m_NbTimingFrames; ++f)
  {
    const float start = starts[f];
    const double duration = f == 0 ? a_Duration0 : m_FrameTimesRead[f].m_Duration;
    if (!std::isfinite(start))
    {
      LogError(method, Misc_Str("The start of frame ", f + 1, " (", start, " s) is not a finite number"));
      return 1;
    }
    // The duration as read: single precision would store one a little above
    // the bound as the bound itself.
    if (!(duration >= 0.0 && duration <= kMaxFrameDuration))
    {
      LogError(method, Misc_Str("The duration of frame ", f + 1, " (", ExactText(duration),
                                " s) must be a finite number from 0 to ", static_cast<uint32_t>(kMaxFrameDuration),
                                " s"));
      return 1;
    }
    // e7 headers often hold their timing lines after those the readers read
    // them on: the line says where they count.
    const bool unstated = m_NbTimingFrames > 1 && !m_FrameTimesRead[f].m_DurationStated;
    if (dividesRates && f < m_NbFrames && durations[f] == 0.0f)
    {
      LogError(method, Misc_Str("The duration of frame ", f + 1,
                                " is 0 s: the scatter and random rates of its events cannot be divided by it",
                                unstated ? Misc_Str("; its header gives no duration", kWhereTimingCounts) : ""));
      return 1;
    }
    // With several frames, the markers move from one frame to the next by
    // their stops: a frame of 0 s (a header that gives no timing where its
    // reader looks for it) would take no event and leave the table's stop
    // short of the stream's times.
    if (m_NbTimingFrames > 1 && durations[f] == 0.0f)
    {
      const FrameTime& read = m_FrameTimesRead[f];
      const char* const given = read.m_DurationStated ? "gives a duration of 0"
                                : read.m_StartStated  ? "gives no duration"
                                                      : "gives no timing";
      LogError(method, Misc_Str("The duration of frame ", f + 1, " is 0 s: its header ", given,
                                read.m_DurationStated ? "" : kWhereTimingCounts,
                                ", and with several frames each frame needs its own"));
      return 1;
    }
    if (f > 0 && CheckFrameOrder(f, starts, durations)) return 1;
  }
  // With scatter, frame f of the run takes the factors of normalisation
  // frame f when there are several: each that states a duration must
  // overlap the scatter frame of its index (one without timing cannot be
  // checked). Among themselves they may repeat or overlap.
  if (!m_ScatterLoaded || m_NormalizationFrameTimes.size() < 2) return 0;
  for (int32_t f = 0; f < static_cast<int32_t>(m_NormalizationFrameTimes.size()); ++f)
  {
    const FrameTime& normalization = m_NormalizationFrameTimes[f];
    if (normalization.m_DurationStated &&
        CheckNormalizationOverlap(f, normalization.m_Start, static_cast<float>(normalization.m_Duration), starts[f],
                                  durations[f]))
      return 1;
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
  // Open at once: the stream, and per replicate its converted file and its
  // raw copy (the headers are written one at a time once they are closed).
  const int64_t nbOutputFiles =
    static_cast<int64_t>(a_NbReplicates) * ((a_ConvertEvents ? 1 : 0) + (a_VendorCopy ? 1 : 0));
  if (MakeRoomForOpenFiles(1 + nbOutputFiles, nbOutputFiles)) return 1;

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
  outputs.List(a_OutputName, a_VeldarFormat, m_NbReplicates, a_ConvertEvents, a_VendorCopy);
  m_OutputPaths = outputs.GetDataFileNames();
  if (outputs.Create(kCaller))
  {
    input.Close();
    return 1;
  }
  if (m_Verbose >= 1)
  {
    const bool several = m_NbReplicates > 1;
    for (const ListModeRunFile& file : outputs.m_Files)
    {
      // One line per kind of file: for the first replicate's.
      if (file.m_Replicate != 0) continue;
      if (!file.m_Copy && several)
        Misc_LogOut(Misc_Str("  --> Output generic list-mode files '", outputs.m_Base, "_repXX.tlm' opened"));
      else if (!file.m_Copy) Misc_LogOut(Misc_Str("  --> Output generic list-mode file '", file.m_Path, "' opened"));
      else if (several)
        Misc_LogOut(Misc_Str("  --> Output constructor list-mode files '", outputs.m_Base, "_repXX_siemens.l' opened"));
      else Misc_LogOut(Misc_Str("  --> Output constructor list-mode file '", file.m_Path, "' opened"));
    }
  }

  while (ProcessWord(input, outputs.m_DataFiles.data(), outputs.m_CopyFiles.data(), a_VeldarFormat))
  {
  }
  // The end of the data must be the end of the stream as it was opened: a
  // stream cut short under the run (or a failed read) is a read error.
  const bool cutShort = !m_WordLoopFailed && input.ReportShortfall(kCaller, dataPath);
  // A stream of whole words ends at a multiple of 4 bytes: one that ends 1
  // to 3 bytes after its last whole word was cut (a copy that stopped, a
  // disk that filled) or damaged, and its last words are not all there.
  const uint64_t nbBytes = input.GetNbBytesRead();
  const uint64_t partBytes = nbBytes % oWordBlockFile::kWordBytes;
  const bool endsInsideWord = !m_WordLoopFailed && !cutShort && partBytes != 0;
  if (endsInsideWord)
    LogError(method, Misc_Str("The list-mode stream '", dataPath, "' ends inside a word: ", nbBytes, " bytes, ",
                              partBytes, " after its last whole word"));
  input.Close();
  // Nothing is converted or copied before the time marker 0: a stream
  // without it (a second part of a split acquisition, an empty file) would
  // give empty files in place of the earlier ones.
  const bool neverStarted = !m_WordLoopFailed && !cutShort && !endsInsideWord && !m_AcquisitionStarted;
  if (neverStarted)
    LogError(method, Misc_Str("The list-mode stream '", dataPath,
                              "' holds no time marker 0: the acquisition never starts"));

  // The events converted before an error still go to the files, which then
  // keep their temporary names: they hold what the run could read.
  bool failed = m_WordLoopFailed || cutShort || endsInsideWord || neverStarted;
  if (a_ConvertEvents && !m_FlushFailed && EmptyBuffer(outputs.m_DataFiles.data(), a_VeldarFormat))
  {
    LogError(method, "An error occured while emptying writing buffers at end");
    failed = true;
  }
  if (!outputs.Close(kCaller)) failed = true;
  // A word that could not be copied has already stopped the word loop as
  // an error (m_WordLoopFailed).
  if (m_FlushFailed) failed = true;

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
    outputs.KeepFailed(kCaller);
    return 1;
  }
  return outputs.Commit(kCaller);
}
