// The histogram conversion loop: every listed sinogram bin becomes one record
// with its prompt count, correction terms and crystal pairs, written by one
// of T threads into its own partial file; the partial files are then merged
// in thread order into the data file and its header is written.
//
// Output formats (records documented next to their encoders):
//   Veldar histogram data   <root>/<root>.vdf + .vdh   oVeldarHistogramRecord.h, oVeldarDataHeader.h
//   generic list-mode file  <root>/<root>.tlm + .tlm.hdr   oListModeEvent.h, oListModeHeader.h
#include "oSinoModeCreationOutput.h"

#include "oCrystalCentres.h"
#include "oListModeEvent.h"
#include "oListModeHeader.h"
#include "oMessages.h"
#include "oOutputManager.h"
#include "oPartialDataFile.h"
#include "oScanner.h"
#include "oSinoModeCreation.h"
#include "oTableMmr.h"
#include "oVeldarDataHeader.h"
#include "oVeldarHistogramRecord.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
const char* const kCaller = "oSinoModeCreation::ProcessListMode()";
// Crystal pairs a bin can hold in the scratch arrays (a span-11 bin has 6).
const int kScratchLORs = 100;
// Bins between two redraws of the progress counter.
const int64_t kProgressStep = 5000;
// Backspaces that erase the progress counter.
const int kProgressBackspaces = 57;
// Record time of every bin but the first: 0.1 ms before the end.
const double kEndTimeMarginMs = 0.1;

// What one thread owns: its partial file, its scratch and its results.
struct ThreadData
{
  ThreadData() : m_Event(kScratchLORs), m_Record(), m_Skipped(0), m_Failed(false) {}
  oPartialDataFile m_File;
  uint32_t m_CrystalID1[kScratchLORs];
  uint32_t m_CrystalID2[kScratchLORs];
  oListModeEvent m_Event;               // generic list-mode records only
  std::vector<unsigned char> m_Record;  // encoded record
  int64_t m_Skipped;
  bool m_Failed;
};

// Read-only settings of one run, shared by all threads.
struct RunContext
{
  const oSinoModeCreation* mp_Converter;
  const int32_t* mp_BinList;  // null: the list holds every bin, list[p] = p
  int64_t m_Length;           // L, listed bins
  int m_NbThreads;
  bool m_VeldarFormat;
  bool m_EqualLORs;
  int16_t m_MaxLORs;          // M = (span / 2 + 1) x mashing
  VeldarHistogramRecordLayout m_Layout;
};

// Sinogram, view and radial element of a bin index; the forward formula is
// oTableMmr::ComputeBinIndex.
void DecomposeBinIndex(int64_t a_Bin, const oSinoModeCreation& a_Converter, int* ap_Sino, int* ap_View, int* ap_Element)
{
  *ap_Sino = static_cast<int>(a_Bin / a_Converter.m_NbElementsViews);
  *ap_View = static_cast<int>((a_Bin % a_Converter.m_NbElementsViews) / a_Converter.m_NbElements);
  *ap_Element = static_cast<int>(a_Bin % a_Converter.m_NbElements);
}

// The bin's prompt count as the 16-bit counts field of a generic list-mode
// record: a float count is truncated toward zero and reduced to 16 bits.
int16_t ShortPromptCount(const oSinoModeCreation& a_Converter, int a_Sino, int a_View, int a_Element)
{
  if (a_Converter.m_ShortPromptsLoaded) return a_Converter.mp_ShortPrompts[a_Sino][a_View][a_Element];
  if (a_Converter.m_FloatPromptsLoaded)
    return static_cast<int16_t>(static_cast<int64_t>(a_Converter.mp_FloatPrompts[a_Sino][a_View][a_Element]));
  return a_Converter.m_FloatPrecorrected ? 1 : 0;
}

// The bin's prompt count for the float32 field of a Veldar record: the same
// count without the 16-bit reduction, so that a bin above 32,767 counts keeps
// its value instead of wrapping.
float FloatPromptCount(const oSinoModeCreation& a_Converter, int a_Sino, int a_View, int a_Element)
{
  if (a_Converter.m_ShortPromptsLoaded) return a_Converter.mp_ShortPrompts[a_Sino][a_View][a_Element];
  if (a_Converter.m_FloatPromptsLoaded) return std::trunc(a_Converter.mp_FloatPrompts[a_Sino][a_View][a_Element]);
  return a_Converter.m_FloatPrecorrected ? 1.0f : 0.0f;
}

// The scatter term of a record: the scatter rate divided by the bin's
// normalisation factor, 0 when the factor is not positive (a factor that is
// not a number); the additive term for float precorrected input.
float ScatterTerm(const oSinoModeCreation& a_Converter, int a_Sino, int a_View, int a_Element, float a_Norm)
{
  const float scatter = a_Converter.ComputeScatterRate(a_Element, a_View, a_Sino);
  if (a_Converter.m_FloatPrecorrected) return a_Converter.mp_FloatData[a_Sino][a_View][a_Element];
  return a_Norm > 0.0f ? scatter / a_Norm : 0.0f;
}

// ACF of a bin through the mu-map, between the mean centres of its first
// crystals and of its second crystals.
float BinACFThroughMuMap(const oSinoModeCreation& a_Converter, int a_NbLORs, const uint32_t* ap_ID1, const uint32_t* ap_ID2)
{
  double centres[6];
  Misc_GetMeanCrystalCentres(*a_Converter.mp_Scanner, ap_ID1, ap_ID2, a_NbLORs, centres);
  return static_cast<float>(a_Converter.SiddonAttenuationProjection(centres[0], centres[1], centres[2], centres[3],
                                                                    centres[4], centres[5]));
}

// Encodes the bin as a Veldar histogram record; returns its size and the
// items to expect.
std::size_t EncodeVeldarBin(const RunContext& a_Run, ThreadData& a_Thread, int64_t a_Position, int a_Sino, int a_View,
                            int a_Element, int a_NbLORs, float a_Norm, int* ap_Expected)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  VeldarHistogramEventRecord record;
  record.m_TimeMs = Misc_HistogramEventTime(a_Position, converter.m_StartTimeMs, converter.m_EndTimeMs);
  record.m_NormalizationFactor = a_Norm;
  record.m_PromptCount = FloatPromptCount(converter, a_Sino, a_View, a_Element);
  record.m_RandomRate = converter.ComputeRandomRate(a_Element, a_View, a_Sino);
  record.m_ScatterRate = ScatterTerm(converter, a_Sino, a_View, a_Element, a_Norm);
  if (converter.m_AttenuationLoaded)
    record.m_ACF = converter.m_AttenuationType == 1
                       ? converter.mp_AttenuationFactors[a_Sino][a_View][a_Element]
                       : BinACFThroughMuMap(converter, a_NbLORs, a_Thread.m_CrystalID1, a_Thread.m_CrystalID2);
  record.m_NbLORs = static_cast<uint16_t>(a_NbLORs);
  record.mp_CrystalID1 = a_Thread.m_CrystalID1;
  record.mp_CrystalID2 = a_Thread.m_CrystalID2;
  *ap_Expected = VeldarHistogramExpectedItems(record.m_NbLORs, a_Run.m_Layout);
  return EncodeVeldarHistogramRecord(record, a_Run.m_Layout, a_Thread.m_Record.data());
}

// Encodes the bin as a generic list-mode record, one ACF per line of
// response; an ACF below 1 fails the thread but is written all the same.
std::size_t EncodeListModeBin(const RunContext& a_Run, ThreadData& a_Thread, int64_t a_Position, int a_Sino,
                              int a_View, int a_Element, int a_NbLORs, float a_Norm, int* ap_Expected)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  oListModeEvent& event = a_Thread.m_Event;
  event.m_TypeOrCounts = ShortPromptCount(converter, a_Sino, a_View, a_Element);
  event.m_TimeMs = Misc_HistogramEventTime(a_Position, converter.m_StartTimeMs, converter.m_EndTimeMs);
  event.m_ScatterRate = ScatterTerm(converter, a_Sino, a_View, a_Element, a_Norm);
  event.m_RandomRate = converter.ComputeRandomRate(a_Element, a_View, a_Sino);
  event.m_NormalizationFactor = a_Norm;
  event.m_NbLORs = static_cast<uint16_t>(a_NbLORs);
  for (int i = 0; i < a_NbLORs; i++)
  {
    const float acf = (converter.m_AttenuationLoaded && converter.m_AttenuationType == 1)
                          ? converter.mp_AttenuationFactors[a_Sino][a_View][a_Element]
                          : converter.ComputeACF(static_cast<int>(a_Thread.m_CrystalID1[i]),
                                                 static_cast<int>(a_Thread.m_CrystalID2[i]));
    if (acf < 1.0f)
    {
      Misc_LogErr(Misc_Str("***** ", kCaller, " -> Have computed an invalid ACF (", acf, ") !"));
      a_Thread.m_Failed = true;
    }
    event.AddLOR(static_cast<unsigned short>(i), a_Thread.m_CrystalID1[i], a_Thread.m_CrystalID2[i], acf);
  }
  const int entries = static_cast<int>(event.EntryCount(a_Run.m_EqualLORs, static_cast<uint16_t>(a_Run.m_MaxLORs)));
  *ap_Expected = oListModeEvent::kScalarItems + oListModeEvent::kEntryItems * entries;
  return event.EncodeRecord(a_Run.m_EqualLORs, static_cast<uint16_t>(a_Run.m_MaxLORs), a_Thread.m_Record.data());
}

// Converts the bin at list position a_Position and appends its record to the
// thread's partial file. Reads the converter only; writes only a_Thread.
void ConvertBin(const RunContext& a_Run, ThreadData& a_Thread, int64_t a_Position)
{
  const oSinoModeCreation& converter = *a_Run.mp_Converter;
  const int64_t bin = a_Run.mp_BinList != nullptr ? a_Run.mp_BinList[a_Position] : a_Position;
  int sino = 0, view = 0, element = 0;
  DecomposeBinIndex(bin, converter, &sino, &view, &element);

  // Only a factor of 0 or below skips the bin; one that is not a number is
  // kept as read.
  const float norm = converter.ComputeNormalizationFactor(element, view, sino);
  if (norm <= 0.0f)
  {
    a_Thread.m_Skipped++;
    return;
  }
  const int nbLORs = converter.mp_Table->GetLORsFromSinoBin(sino, view, element, a_Thread.m_CrystalID1, a_Thread.m_CrystalID2);
  if (nbLORs == 0)
  {
    a_Thread.m_Skipped++;
    return;
  }

  int expected = 0;
  const std::size_t bytes =
      a_Run.m_VeldarFormat
          ? EncodeVeldarBin(a_Run, a_Thread, a_Position, sino, view, element, nbLORs, norm, &expected)
          : EncodeListModeBin(a_Run, a_Thread, a_Position, sino, view, element, nbLORs, norm, &expected);
  if (a_Thread.m_File.Write(a_Thread.m_Record.data(), bytes) == bytes) return;

  // Nothing of the record reached the file; absent optional fields count as
  // written, as for a complete record.
  const int counted = a_Run.m_VeldarFormat ? VeldarHistogramAbsentFields(a_Run.m_Layout) : 0;
  Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data (", expected, " in output tarvion file (", counted,
                       " written) for sinogram bin [", sino, ";", view, ";", element, "] !"));
  a_Thread.m_Failed = true;
}

// Works through the block of thread a_Thread in increasing position.
void ConvertBlock(const RunContext& a_Run, ThreadData& a_Thread, int a_ThreadIndex)
{
  int64_t first = 0, count = 0;
  Misc_ComputeThreadBlock(a_Run.m_Length, a_Run.m_NbThreads, a_ThreadIndex, &first, &count);
  const bool progress = a_ThreadIndex == 0 && a_Run.mp_Converter->m_Verbose >= 2;
  for (int64_t p = first; p < first + count; p++)
  {
    if (progress && p % kProgressStep == 0)
      Misc_ConsoleOnly(Misc_Str(std::string(kProgressBackspaces, '\b'), "      bins to be treated: ",
                                a_Run.m_Length / a_Run.m_NbThreads - p - 1, std::string(13, ' ')));
    ConvertBin(a_Run, a_Thread, p);
  }
}

// Bins to convert: every bin in writing mode 1 (no stored list), else the
// bins with a positive prompt count, and every bin of a float precorrected
// input.
std::vector<int32_t> BuildBinList(const oSinoModeCreation& a_Converter, int64_t* ap_Length)
{
  const int64_t nbBins = static_cast<int64_t>(a_Converter.m_NbSinograms) * a_Converter.m_NbElementsViews;
  std::vector<int32_t> list;
  if (a_Converter.m_WritingMode == 1)
  {
    *ap_Length = nbBins;
    return list;
  }
  for (int64_t b = 0; b < nbBins; b++)
  {
    int s = 0, v = 0, e = 0;
    DecomposeBinIndex(b, a_Converter, &s, &v, &e);
    bool listed = a_Converter.m_FloatPrecorrected;
    if (a_Converter.m_ShortPromptsLoaded) listed = listed || a_Converter.mp_ShortPrompts[s][v][e] > 0;
    else if (a_Converter.m_FloatPromptsLoaded) listed = listed || a_Converter.mp_FloatPrompts[s][v][e] > 0.0f;
    if (listed) list.push_back(static_cast<int32_t>(b));
  }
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
  // Every thread needs its own partial file and scratch: refuse before any
  // file exists.
  if (a_NbThreads < 1)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> Number of threads must be at least 1 (", a_NbThreads, " given) !"));
    return 1;
  }
  // The projection through the mu-map starts from the crystal centres.
  if (m_AttenuationLoaded && m_AttenuationType != 1 && mp_Scanner->mp_CrystalX1 == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", kCaller, " -> The crystal map must be initialized before processing !"));
    return 1;
  }
  const oOutputManager* manager = oOutputManager::mp_Instance;

  std::unique_ptr<ThreadData[]> threads(new ThreadData[a_NbThreads]);
  std::vector<std::string> partials;
  for (int t = 0; t < a_NbThreads; t++)
  {
    partials.push_back(PartialDataFilePath(t));
    if (threads[t].m_File.Open(partials.back()))
    {
      Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to create output file '", partials.back(), "' !"));
      return 1;
    }
  }

  RunContext run;
  run.mp_Converter = this;
  const std::vector<int32_t> list = BuildBinList(*this, &run.m_Length);
  run.mp_BinList = m_WritingMode == 1 ? nullptr : list.data();
  run.m_NbThreads = a_NbThreads;
  run.m_VeldarFormat = a_VeldarFormat;
  run.m_EqualLORs = a_EqualLORs;
  run.m_MaxLORs = static_cast<int16_t>((m_Span / 2 + 1) * mp_Table->m_Mashing);
  run.m_Layout.m_Flags = VeldarCorrectionFlags{m_AttenuationLoaded, m_NormalizationLoaded, m_ScatterLoaded, m_RandomLoaded};
  run.m_Layout.m_EqualNumberOfLORs = a_EqualLORs;
  run.m_Layout.m_MaxLORs = static_cast<uint16_t>(run.m_MaxLORs);
  // Room for the largest record of either format: a generic list-mode
  // record of every scratch slot or of M entries.
  const std::size_t maxEntries = std::max<std::size_t>(kScratchLORs, run.m_Layout.m_MaxLORs);
  for (int t = 0; t < a_NbThreads; t++)
    threads[t].m_Record.resize(oListModeEvent::kScalarBytes + oListModeEvent::kEntryBytes * maxEntries);

  if (m_Verbose >= 2) Misc_LogOut("  --> Process sinograms ...");
  omp_set_num_threads(a_NbThreads);
#pragma omp parallel num_threads(a_NbThreads)
  {
    // Should the runtime grant fewer threads, every block is still done.
    for (int t = omp_get_thread_num(); t < a_NbThreads; t += omp_get_num_threads()) ConvertBlock(run, threads[t], t);
  }
  if (m_Verbose >= 2)
    Misc_ConsoleOnly(Misc_Str(std::string(kProgressBackspaces, '\b'), "      bins to be treated: 0             \n"));

  // Bytes still buffered reach the disk only now: a loss here fails the
  // thread like a short write.
  for (int t = 0; t < a_NbThreads; t++)
  {
    const bool failedBefore = threads[t].m_File.HasFailed();
    if (threads[t].m_File.Close() && !failedBefore)
      Misc_LogErr(Misc_Str("***** ", kCaller, " -> Failed to write all data into partial file '", partials[t], "' !"));
    if (threads[t].m_File.HasFailed()) threads[t].m_Failed = true;
  }
  int64_t nbEvents = run.m_Length;
  bool failed = false;
  for (int t = 0; t < a_NbThreads; t++)
  {
    nbEvents -= threads[t].m_Skipped;
    failed = failed || threads[t].m_Failed;
  }
  if (failed)
  {
    Misc_LogErr("***** One or multiple threads have failed in writing list-mode file !");
    return 1;
  }

  if (m_Verbose >= 2) Misc_LogOut("  --> Merge files ...");
  const std::string root = manager->GetRootName();
  const std::string dataPath = manager->BuildOutputPath(a_VeldarFormat ? ".vdf" : ".tlm");
  if (MergePartialDataFiles(partials, dataPath, kCaller)) return 1;

  const std::string headerPath = manager->BuildOutputPath(a_VeldarFormat ? ".vdh" : ".tlm.hdr");
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Write header file '", headerPath, "' ..."));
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
    header.m_CalibrationFactor = m_CalibrationFactor;
    header.m_Isotope = m_Isotope;
    header.m_Flags = run.m_Layout.m_Flags;
    return WriteVeldarHistogramHeader(headerPath, header, kCaller);
  }
  SinogramListModeHeaderValues values;
  values.m_DataFileName = root + ".tlm";
  values.m_Frame = m_Frame;
  values.m_NbEvents = nbEvents;
  values.m_StartTime = m_StartTime;
  values.m_Duration = m_Duration;
  values.m_Span = m_Span;
  values.m_MaxRingDiff = m_MaxRingDiff;
  values.m_Mashing = mp_Table->m_Mashing;
  values.m_ECF = static_cast<double>(m_NbReplicates) * m_CalibrationFactor;
  values.m_Isotope = m_Isotope;
  values.m_Seed = m_Seed;
  values.m_EqualNumberOfLORs = a_EqualLORs;
  values.m_FloatPrecorrected = m_FloatPrecorrected;
  return WriteListModeHeader(headerPath, BuildSinogramListModeHeader(values), kCaller);
}
