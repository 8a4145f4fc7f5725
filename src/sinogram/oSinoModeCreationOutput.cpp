// The histogram conversion loop (ProcessListMode): every listed sinogram bin
// becomes one record with its prompt count, correction terms and crystal
// pairs, written in list order into the data file under its temporary name
// (oPartialDataFile.h) by the scheduler of oHistogramRecordRing.h; then the
// header is written under its temporary name and both take their names as a
// pair (oDataFileCommit.h).
//
// Output formats (records documented next to their encoders):
//   Veldar histogram data   <root>/<root>.vdf + .vdh   oVeldarHistogramRecord.h, oVeldarDataHeader.h
//   generic list-mode file  <root>/<root>.tlm + .tlm.hdr   oListModeEvent.h, oListModeHeader.h
#include "oSinoModeCreationOutput.h"

#include "oCrystalCentres.h"
#include "oDataFileCommit.h"
#include "oHeaderWriter.h"
#include "oHistogramBinWorker.h"
#include "oHistogramRecordRing.h"
#include "oListModeEvent.h"
#include "oListModeHeader.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oOutputManager.h"
#include "oPartialDataFile.h"
#include "oScanner.h"
#include "oSinoModeCreation.h"
#include "oTableMmr.h"
#include "oThreadCheck.h"
#include "oVeldarDataHeader.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
const char* const kCaller = "oSinoModeCreation::ProcessListMode()";
// Backspaces that erase the progress counter.
const int kProgressBackspaces = 57;
// Record time of every bin but the first: 0.1 ms before the end.
const double kEndTimeMarginMs = 0.1;
// Bins of the list built by one thread at a time in other writing modes.
const int64_t kListPiece = 1 << 20;

// Bins to convert: every bin in writing mode 1 (no stored list), else the
// bins with a positive prompt count, and every bin of a float precorrected
// input. The list is built in pieces on all threads, each piece in order,
// then joined in piece order: the same list for every thread count.
std::vector<int32_t> BuildBinList(const oSinoModeCreation& a_Converter, int a_NbThreads, int64_t* ap_Length)
{
  const int64_t nbBins = static_cast<int64_t>(a_Converter.m_NbSinograms) * a_Converter.m_NbElementsViews;
  std::vector<int32_t> list;
  if (a_Converter.m_WritingMode == 1)
  {
    *ap_Length = nbBins;
    return list;
  }
  const int64_t nbPieces = (nbBins + kListPiece - 1) / kListPiece;
  std::vector<std::vector<int32_t>> pieces(static_cast<std::size_t>(nbPieces));
#pragma omp parallel for schedule(dynamic, 1) num_threads(a_NbThreads)
  for (int64_t p = 0; p < nbPieces; p++)
  {
    std::vector<int32_t>& piece = pieces[static_cast<std::size_t>(p)];
    for (int64_t b = p * kListPiece; b < std::min(nbBins, (p + 1) * kListPiece); b++)
    {
      int s = 0, v = 0, e = 0;
      Misc_DecomposeBinIndex(b, a_Converter, &s, &v, &e);
      bool listed = a_Converter.m_FloatPrecorrected;
      if (a_Converter.m_ShortPromptsLoaded) listed = listed || a_Converter.mp_ShortPrompts[s][v][e] > 0;
      else if (a_Converter.m_FloatPromptsLoaded) listed = listed || a_Converter.mp_FloatPrompts[s][v][e] > 0.0f;
      if (listed) piece.push_back(static_cast<int32_t>(b));
    }
  }
  for (const std::vector<int32_t>& piece : pieces) list.insert(list.end(), piece.begin(), piece.end());
  *ap_Length = static_cast<int64_t>(list.size());
  return list;
}

}  // namespace

void Misc_ComputeThreadBlock(int64_t a_Length, int a_NbThreads, int a_Thread, int64_t* ap_First, int64_t* ap_Count)
{
  const int64_t q = a_Length / a_NbThreads;
  const int64_t r = a_Length % a_NbThreads;
  if (a_Thread < r)
  {
    *ap_First = a_Thread * (q + 1);
    *ap_Count = q + 1;
  }
  else
  {
    *ap_First = r + a_Thread * q;
    *ap_Count = q;
  }
}

uint32_t Misc_HistogramEventTime(int64_t a_Position, int32_t a_StartTimeMs, int32_t a_EndTimeMs)
{
  if (a_Position == 0) return static_cast<uint32_t>(a_StartTimeMs);
  return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(static_cast<double>(a_EndTimeMs) - kEndTimeMarginMs)));
}

int oSinoModeCreation::ProcessListMode(const std::string&, bool a_EqualLORs, int a_NbThreads, bool a_VeldarFormat)
{
  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::ProcessListMode() -> Begin processing ...");
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Initialization (writing mode: ", m_WritingMode, ") ..."));
  // Every thread needs its own scratch: refuse before any file exists.
  if (Misc_CheckThreadRange(a_NbThreads, kCaller)) return 1;
  // The projection through the mu-map starts from the crystal centres.
  if (m_AttenuationLoaded && m_AttenuationType != 1 && mp_Scanner->mp_CrystalX1 == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> The crystal map must be initialized before processing !"));
    return 1;
  }
  // The calibration factor the header states, which a reader takes in
  // single precision.
  const double statedFactor =
    a_VeldarFormat ? m_CalibrationFactor : static_cast<double>(m_NbReplicates) * m_CalibrationFactor;
  if (!Misc_IsCalibrationFactorInRange(statedFactor))
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> The calibration factor of the header (", statedFactor,
                         ") must be a finite number above 0 in single precision !"));
    return 1;
  }
  if (Misc_CheckThreadsCanStart(a_NbThreads, kCaller)) return 1;
  const oOutputManager* manager = oOutputManager::mp_Instance;

  HistogramRunContext run;
  run.mp_Converter = this;
  std::vector<double> crystalCentres;
  if (m_AttenuationLoaded && m_AttenuationType != 1) crystalCentres = Misc_ComputeCrystalCentres(*mp_Scanner);
  run.mp_CrystalCentres = crystalCentres.data();
  const std::vector<int32_t> list = BuildBinList(*this, a_NbThreads, &run.m_Length);
  run.mp_BinList = m_WritingMode == 1 ? nullptr : list.data();
  run.m_NbThreads = a_NbThreads;
  run.m_VeldarFormat = a_VeldarFormat;
  run.m_EqualLORs = a_EqualLORs;
  run.m_MaxLORs = static_cast<int16_t>((m_Span / 2 + 1) * mp_Table->m_Mashing);
  run.m_Layout.m_Flags = VeldarCorrectionFlags{m_AttenuationLoaded, m_NormalizationLoaded, RecordsCarryScatter(), m_RandomLoaded};
  run.m_Layout.m_EqualNumberOfLORs = a_EqualLORs;
  run.m_Layout.m_MaxLORs = static_cast<uint16_t>(run.m_MaxLORs);

  oPartialDataFile file;
  oHistogramRecordRing ring(run, &file);
  if (ring.Allocate()) return 1;

  const std::string root = manager->GetRootName();
  const std::string dataPath = manager->BuildOutputPath(a_VeldarFormat ? ".vdf" : ".tlm");
  const std::string newDataPath = dataPath + kTemporaryOutputSuffix;
  const std::string headerPath = manager->BuildOutputPath(a_VeldarFormat ? ".vdh" : ".tlm.hdr");
  const std::string newHeaderPath = headerPath + kTemporaryOutputSuffix;
  // An input standing at one of these names (a header saved as the root's
  // .vdh, an ACF sinogram left as its .vdf.partial) would be replaced.
  if (Misc_CheckOutputsAreNoInputs({dataPath, headerPath}, kCaller)) return 1;
  if (file.Open(newDataPath))
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to create output file '", newDataPath, "' (", file.GetError(),
                         ") !"));
    return 1;
  }
  // The header's temporary name too is cleared and created (empty, written
  // at the end) before anything is converted: a name that cannot be
  // cleared refuses the run at its start.
  if (Misc_CreateTemporaryHeaderFile(newHeaderPath, kCaller))
  {
    file.Close();
    Misc_KeepFailedRunFile(file.GetPath(), "records", kCaller);
    return 1;
  }

  if (m_Verbose >= 2) Misc_LogOut("  --> Process sinograms ...");
  ring.Run();
  if (m_Verbose >= 2)
    Misc_ConsoleOnly(Misc_Str(std::string(kProgressBackspaces, '\b'), "      bins to be treated: 0             \n"));

  const bool closeFailed = file.Close() != 0 && !ring.HasFailed();
  if (closeFailed)
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data into partial file '", newDataPath, "' (",
                         file.GetError(), ") !"));
  if (ring.HasFailed() || closeFailed)
  {
    Misc_LogErr("***** One or multiple threads have failed in writing list-mode file !");
    ::unlink(newHeaderPath.c_str());
    Misc_KeepFailedRunFile(file.GetPath(), "records", kCaller);
    return 1;
  }
  const int64_t nbEvents = run.m_Length - ring.GetSkipped();

  // The header is written under a temporary name first: the pair of files
  // replaces an earlier pair only when both are complete.
  if (m_Verbose >= 2) Misc_LogOut("  --> Merge files ...");
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Write header file '", headerPath, "' ..."));
  int headerFailed = 0;
  if (a_VeldarFormat)
  {
    VeldarHistogramHeader header;
    header.m_DataFileName = root + ".vdf";
    header.m_NbEvents = nbEvents;
    header.m_StartTime = m_StartTime;
    header.m_Duration = m_Duration;
    header.m_MaxLinesPerEvent = run.m_MaxLORs;
    header.m_Span = m_Span;
    header.m_Mashing = mp_Table->m_Mashing;
    header.m_MaxRingDiff = m_MaxRingDiff;
    header.m_CalibrationFactor = statedFactor;
    header.m_Isotope = m_Isotope;
    header.m_Flags = run.m_Layout.m_Flags;
    headerFailed = Misc_WriteTemporaryHeaderFile(newHeaderPath, FormatVeldarHistogramHeader(header), kCaller);
  }
  else
  {
    SinogramListModeHeaderValues values;
    values.m_DataFileName = root + ".tlm";
    values.m_Frame = m_Frame;
    values.m_NbEvents = nbEvents;
    values.m_StartTime = m_StartTime;
    values.m_Duration = m_Duration;
    values.m_Span = m_Span;
    values.m_MaxRingDiff = m_MaxRingDiff;
    values.m_Mashing = mp_Table->m_Mashing;
    values.m_ECF = statedFactor;
    values.m_Isotope = m_Isotope;
    values.m_Seed = m_Seed;
    values.m_EqualNumberOfLORs = a_EqualLORs;
    values.m_FloatPrecorrected = m_FloatPrecorrected;
    headerFailed =
      Misc_WriteTemporaryHeaderFile(newHeaderPath, FormatListModeHeader(BuildSinogramListModeHeader(values)), kCaller);
  }
  // A file only: a directory standing at the name, which refused the
  // header, is not removed.
  if (headerFailed) ::unlink(newHeaderPath.c_str());
  // A data file that a failed commit could not take back is left as its
  // lines tell.
  bool dataInPlace = false;
  if (headerFailed || Misc_CommitDataAndHeader(newDataPath, dataPath, newHeaderPath, headerPath, kCaller, &dataInPlace))
  {
    if (!dataInPlace) Misc_KeepFailedRunFile(file.GetPath(), "records", kCaller);
    return 1;
  }
  return 0;
}
