// Frame-based correction inputs of the list-mode converter: normalisation,
// scatter and randoms, one Interfile header and one raw float32 sinogram per
// frame, the headers listed in a frame list.
//
// Frame lists: see oFrameList.h.
//
// Data files: MmrFloatSinogram layout (oMmrFloatSinogram.h) in the
// normalisation's dimensions; the scatter frames hold the scanner's ring-sum
// planes in place of sinograms. A data file is found by data path rule A
// (oInterfileKeyReading.h): in its header's directory for a relative header
// path with a directory, there first for an absolute one.
//
// Every header is looked through whole for the layout it states (matrix
// sizes, number format, bytes per pixel): one that contradicts the float32
// data read is the header of another input and is refused.
//
// Every reader builds the new frames aside and installs them only once all
// frames are read: a failure leaves the converter as it was.
#include "oListModeCreation.h"

#include "oFrameList.h"
#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oMmrFloatSinogram.h"
#include "oScanner.h"
#include "oTableMmr.h"

#include <cstdio>
#include <vector>

namespace
{
// LOR-DOI factor of the mMR, part of the ECF (dimensionless).
const double kLorDoiFactor = 1.02043;
// Counted keys of a normalisation header: its data name and three matrix
// sizes, as oCountedKeys indices.
const int kNormalizationKeyDataName = 0;
const int kNormalizationKeyFirstDimension = 1;
const int kNbNormalizationKeys = 4;

// Values of the normalisation headers; every header sets them anew and the
// last one stays in force. Dimensions in 64 bits until they are checked.
struct NormalizationKeys
{
  std::string m_DataName;
  FrameTime m_Time;
  int32_t m_Span;
  int32_t m_MaxRingDiff;
  int64_t m_Dims[3];  // radial elements, views, sinograms
  oCountedKeys m_Keys;
  oRefusedValueLine m_RefusedValue;  // a value that holds no number or does not fit its field
};

// Takes a frame's start or duration from a header line that gives it, and
// marks it as stated.
void ReadTimingLine(const std::string& a_Line, FrameTime& a_Time, oRefusedValueLine& a_RefusedValue)
{
  if (Misc_HasSecondsKey(a_Line, "image relative start time"))
    a_Time.m_StartStated = a_RefusedValue.TakeReal(a_Line, Misc_GetInterfileValue(a_Line), a_Time.m_Start);
  if (Misc_HasSecondsKey(a_Line, "image duration"))
    a_Time.m_DurationStated = a_RefusedValue.TakeReal(a_Line, Misc_GetInterfileValue(a_Line), a_Time.m_Duration);
}

// Tests one normalisation header line against the keys, in this order.
void ReadNormalizationLine(const std::string& a_Line, NormalizationKeys& a_Keys)
{
  oRefusedValueLine& refusedValue = a_Keys.m_RefusedValue;
  if (Misc_TakeDataName(a_Line, a_Keys.m_DataName)) a_Keys.m_Keys.Take(kNormalizationKeyDataName);
  ReadTimingLine(a_Line, a_Keys.m_Time, refusedValue);
  if (Misc_HasKey(a_Line, "axial compression"))
    refusedValue.TakeInteger(a_Line, Misc_GetInterfileValue(a_Line), a_Keys.m_Span);
  if (Misc_HasKey(a_Line, "maximum ring difference"))
    refusedValue.TakeInteger(a_Line, Misc_GetInterfileValue(a_Line), a_Keys.m_MaxRingDiff);
  for (int a = 0; a < 3; ++a)
    if (Misc_IsMatrixSizeLine(a_Line, a) &&
        refusedValue.TakeInteger(a_Line, Misc_GetInterfileValue(a_Line), a_Keys.m_Dims[a]))
      a_Keys.m_Keys.Take(kNormalizationKeyFirstDimension + a);
}

// Reads a scatter or randoms header: its keys up to and including its first
// line that names the data (the timing keys count only on those lines),
// then every line for the layout it states, unless a value refused by
// a_RefusedValue ends the reading. False without a name.
bool ReadNamedHeader(oInterfileHeader& a_Header, bool a_WithTiming, std::string& a_DataName, FrameTime& a_Time,
                     oStatedDataLayout& a_Layout, oRefusedValueLine& a_RefusedValue)
{
  bool named = false;
  std::string line;
  while (!a_RefusedValue.IsFound() && a_Header.NextLine(line))
  {
    a_Layout.Read(line);
    if (named) continue;
    named = Misc_TakeDataName(line, a_DataName);
    if (a_WithTiming) ReadTimingLine(line, a_Time, a_RefusedValue);
  }
  return named;
}
}  // namespace

int oListModeCreation::CheckFrameList(const char* a_Method, const std::string& a_Path, const oFrameList& a_List)
{
  if (a_List.IsOpen()) return 0;
  // A directory would read as a list without a token, and a FIFO is never
  // opened: it would wait for a writer.
  LogError(a_Method, Misc_Str("Input file '", a_Path,
                              a_List.IsNotRegular() ? "' is not a regular file" : "' is missing or corrupted"));
  return 1;
}

int oListModeCreation::CheckNormalizationLoaded(const char* a_Method, const char* a_What) const
{
  if (m_NormalizationLoaded) return 0;
  LogError(a_Method, Misc_Str("The normalization must be initialized before the ", a_What));
  return 1;
}

void oListModeCreation::ReleaseFrames(float****& ap_Frames, int32_t a_NbFrames)
{
  if (ap_Frames == nullptr) return;
  for (int32_t f = 0; f < a_NbFrames; ++f) Misc_DeleteSinogram(ap_Frames[f]);
  delete[] ap_Frames;
  ap_Frames = nullptr;
}

void oListModeCreation::ReplaceTiming(const std::vector<FrameTime>& a_Times)
{
  delete[] mp_FrameStart;
  delete[] mp_FrameDuration;
  mp_FrameStart = nullptr;
  mp_FrameDuration = nullptr;
  m_NbTimingFrames = static_cast<int32_t>(a_Times.size());
  m_FrameTimesRead = a_Times;
  if (a_Times.empty()) return;
  mp_FrameStart = new float[a_Times.size()];
  mp_FrameDuration = new float[a_Times.size()];
  for (std::size_t f = 0; f < a_Times.size(); ++f)
  {
    mp_FrameStart[f] = a_Times[f].m_Start;
    mp_FrameDuration[f] = static_cast<float>(a_Times[f].m_Duration);
  }
}

int oListModeCreation::ReadNamedFrames(const char* a_Method, const char* a_What, oFrameList& a_List,
                                       int32_t a_NbFrames, bool a_Scatter, FrameSinograms& a_Frames) const
{
  const int32_t nbSinograms = a_Scatter ? mp_Scanner->m_NbPlanes : m_NbSinograms;
  for (int32_t f = 0; f < a_NbFrames; ++f)
  {
    std::string headerPath;
    if (a_List.NextHeader(headerPath)) return 1;
    oInterfileHeader header(headerPath, Misc_Str("oListModeCreation::", a_Method, "()"));
    if (!header.IsReady())
    {
      LogError(a_Method, header.GetOpenError(Misc_Str(a_What, " header")));
      return 1;
    }
    std::string dataName;
    FrameTime time;
    oStatedDataLayout layout;
    oRefusedValueLine refusedValue;
    const bool named = ReadNamedHeader(header, a_Scatter, dataName, time, layout, refusedValue);
    header.Close();
    if (header.HasFailed()) return 1;
    if (refusedValue.Check(Misc_Str("oListModeCreation::", a_Method, "()"), headerPath)) return 1;
    const int64_t dimensions[3] = {m_NbElements, m_NbViews, nbSinograms};
    if (layout.Check(Misc_Str("oListModeCreation::", a_Method, "()"), headerPath, dimensions,
                     a_Scatter ? "scatter plane dimensions" : "sinogram dimensions"))
      return 1;
    if (!named)
    {
      LogError(a_Method, Misc_Str("Failed to get all data in header file '", headerPath, "'"));
      return 1;
    }
    const std::string dataPath = Misc_ResolveDataPathRuleA(headerPath, dataName);
    // The randoms reader names each data file on the console, at every
    // verbose level.
    if (!a_Scatter) Misc_ConsoleOnly(Misc_Str(" data_name ", dataPath, "\n"));
    float*** sinogram = nullptr;
    const int failed =
      ReadSinogramFile(a_Method, a_What, dataPath, nullptr, nbSinograms, m_NbViews, m_NbElements, sinogram);
    if (sinogram != nullptr) a_Frames.m_Sinograms.push_back(sinogram);
    if (failed) return 1;
    a_Frames.m_Times.push_back(time);
  }
  return 0;
}

int oListModeCreation::CheckNormalizationDimensions(const char* a_Method, const std::string& a_Header,
                                                    const int64_t* ap_Dims, const int64_t* ap_FirstDims) const
{
  // Every look-up and the event decoder index the mMR format itself.
  const char* const names[3] = {"radial elements", "views", "sinograms"};
  const int64_t limits[3] = {mp_Table->m_NbElements, mp_Table->m_NbViews, mp_Table->m_NbSinograms};
  for (int a = 0; a < 3; ++a)
  {
    if (ap_Dims[a] >= 1 && ap_Dims[a] <= limits[a]) continue;
    LogError(a_Method, Misc_Str("Number of ", names[a], " (", ap_Dims[a], ") in header file '", a_Header,
                                "' is out of the supported range (1 to ", limits[a], ")"));
    return 1;
  }
  if (ap_FirstDims != nullptr &&
      (ap_Dims[0] != ap_FirstDims[0] || ap_Dims[1] != ap_FirstDims[1] || ap_Dims[2] != ap_FirstDims[2]))
  {
    LogError(a_Method, Misc_Str("Sinogram dimensions [", ap_Dims[0], ";", ap_Dims[1], ";", ap_Dims[2],
                                "] in header file '", a_Header, "' differ from those of the first frame [",
                                ap_FirstDims[0], ";", ap_FirstDims[1], ";", ap_FirstDims[2], "]"));
    return 1;
  }
  return 0;
}

int oListModeCreation::InitNormalization(const std::string& a_FrameList, float a_CalibrationFactor)
{
  const char* const method = "InitNormalization";
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oListModeCreation::InitNormalization() -> Initialize normalization sinogram from file '",
                         a_FrameList, "'"));
  if (CheckThreads(method)) return 1;
  if (mp_Table == nullptr)
  {
    LogError(method, "The conversion table must be initialized before the normalization");
    return 1;
  }
  // Scatter, randoms and the ACF sinogram are sized by the normalisation.
  if (m_ScatterLoaded || m_RandomLoaded || mp_ACFSinogram != nullptr)
  {
    LogError(method, "The normalization must be initialized before scatter, randoms and attenuation sinograms");
    return 1;
  }
  oFrameList list(a_FrameList, Misc_Str("oListModeCreation::", method, "()"));
  if (CheckFrameList(method, a_FrameList, list)) return 1;
  int32_t nbFrames = -1;
  if (list.ReadCount(nbFrames)) return 1;
  if (nbFrames < 1)
  {
    // The established text of this line names InitScatter.
    LogError("InitScatter",
             Misc_Str("The number of frames for normalization (", nbFrames, ") must be strickly positive"));
    return 1;
  }
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Using ", nbFrames, " frames"));

  FrameSinograms frames;
  NormalizationKeys keys = {"",
                           FrameTime(),
                           m_Span,
                           m_MaxRingDiff,
                           {m_NbElements, m_NbViews, m_NbSinograms},
                           oCountedKeys(kNbNormalizationKeys),
                           oRefusedValueLine()};
  int64_t firstDims[3] = {0, 0, 0};
  for (int32_t f = 0; f < nbFrames; ++f)
  {
    std::string headerPath;
    if (list.NextHeader(headerPath)) return 1;
    oInterfileHeader header(headerPath, Misc_Str("oListModeCreation::", method, "()"));
    if (!header.IsReady())
    {
      LogError(method, header.GetOpenError("normalization sinogram header"));
      return 1;
    }
    keys.m_DataName.clear();
    keys.m_Time = FrameTime();
    keys.m_Keys = oCountedKeys(kNbNormalizationKeys);
    // The line that completes the keys (each taken at least once: a repeated
    // key neither completes them nor hides a later one) is read whole for
    // its keys, the next ones for the layout they state only.
    oStatedDataLayout layout;
    std::string line;
    while (!keys.m_RefusedValue.IsFound() && header.NextLine(line))
    {
      layout.Read(line);
      if (keys.m_Keys.AllTaken()) continue;
      ReadNormalizationLine(line, keys);
      if (keys.m_Span < 0) keys.m_Span = mp_Table->m_Span;
      if (keys.m_MaxRingDiff < 0) keys.m_MaxRingDiff = mp_Table->m_MaxRingDiff;
    }
    header.Close();
    if (header.HasFailed()) return 1;
    if (keys.m_RefusedValue.Check("oListModeCreation::InitNormalization()", headerPath)) return 1;
    if (!keys.m_Keys.AllTaken())
    {
      LogError(method, Misc_Str("Failed to get all data in header file '", headerPath, "'"));
      return 1;
    }
    if (layout.Check(Misc_Str("oListModeCreation::", method, "()"), headerPath, keys.m_Dims, "sinogram dimensions"))
      return 1;
    if (CheckNormalizationDimensions(method, headerPath, keys.m_Dims, f == 0 ? nullptr : firstDims)) return 1;
    if (f == 0)
      for (int a = 0; a < 3; ++a) firstDims[a] = keys.m_Dims[a];

    float*** sinogram = nullptr;
    const int failed = ReadSinogramFile(method, "normalization sinogram",
                                        Misc_ResolveDataPathRuleA(headerPath, keys.m_DataName), nullptr,
                                        static_cast<int32_t>(keys.m_Dims[2]), static_cast<int32_t>(keys.m_Dims[1]),
                                        static_cast<int32_t>(keys.m_Dims[0]), sinogram);
    if (sinogram != nullptr) frames.m_Sinograms.push_back(sinogram);
    if (failed) return 1;
    frames.m_Times.push_back(keys.m_Time);
  }

  ReleaseFrames(mp_Normalization, m_NbNormalizationFrames);
  mp_Normalization = frames.ReleaseSinograms();
  m_NbNormalizationFrames = nbFrames;
  ReplaceTiming(frames.m_Times);
  m_NormalizationFrameTimes = frames.m_Times;
  m_Span = keys.m_Span;
  m_MaxRingDiff = keys.m_MaxRingDiff;
  m_NbElements = static_cast<int32_t>(keys.m_Dims[0]);
  m_NbViews = static_cast<int32_t>(keys.m_Dims[1]);
  m_NbSinograms = static_cast<int32_t>(keys.m_Dims[2]);
  m_PlaneSize = m_NbElements * m_NbViews;
  // ECF = (radial bin size (mm, single precision widened) x LOR-DOI factor)
  // x calibration factor, in this order and in double precision.
  m_ECF = (static_cast<double>(mp_Scanner->m_RadialBinSize) * kLorDoiFactor) * static_cast<double>(a_CalibrationFactor);
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("  --> ECF: ", m_ECF, " (take radial bin size and LOR-DOI factor into account)"));
  m_NormalizationLoaded = true;
  return 0;
}

int oListModeCreation::InitScatter(const std::string& a_FrameList, const std::string&)
{
  const char* const method = "InitScatter";
  if (m_Verbose >= 1)
    Misc_LogOut(
      Misc_Str("oListModeCreation::InitScatter() -> Initialize scatter sinograms from file '", a_FrameList, "'"));
  if (CheckThreads(method)) return 1;
  if (CheckNormalizationLoaded(method, "scatter")) return 1;
  // The randoms frames were counted against the current frame count.
  if (m_RandomLoaded)
  {
    LogError(method, "The scatter must be initialized before the randoms");
    return 1;
  }
  oFrameList list(a_FrameList, Misc_Str("oListModeCreation::", method, "()"));
  if (CheckFrameList(method, a_FrameList, list)) return 1;
  int32_t nbFrames = -1;
  if (list.ReadCount(nbFrames)) return 1;
  if (nbFrames < 1)
  {
    LogError(method, Misc_Str("The number of frames (", nbFrames, ") must be strickly positive"));
    return 1;
  }
  if (nbFrames != m_NbNormalizationFrames && m_NbNormalizationFrames != 1)
  {
    LogError(method, Misc_Str("The number of frames for normalization (", m_NbNormalizationFrames,
                              ") must be one or the same as the one for scatter correction (", nbFrames, ")"));
    return 1;
  }
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Using ", nbFrames, " frames"));

  FrameSinograms frames;
  if (ReadNamedFrames(method, "scatter sinogram", list, nbFrames, true, frames)) return 1;

  ReleaseFrames(mp_Scatter, m_NbFrames);
  mp_Scatter = frames.ReleaseSinograms();
  m_NbFrames = nbFrames;
  ReplaceTiming(frames.m_Times);
  if (m_Verbose >= 1)
  {
    Misc_LogOut(Misc_Str("  --> Sinogram dimensions [", m_NbElements, ";", m_NbViews, ";", m_NbSinograms, "]"));
    Misc_LogOut("  --> Frame timing");
    for (int32_t f = 0; f < m_NbFrames; ++f)
      Misc_LogOut(Misc_Str("      Frame ", f + 1, " [", mp_FrameStart[f], ";", mp_FrameStart[f] + mp_FrameDuration[f],
                           "] seconds"));
  }
  m_ScatterLoaded = true;
  return 0;
}

int oListModeCreation::InitRandom(const std::string& a_FrameList)
{
  const char* const method = "InitRandom";
  if (m_Verbose >= 1)
    Misc_LogOut(
      Misc_Str("oListModeCreation::InitRandom() -> Initialize random sinograms from file '", a_FrameList, "'"));
  if (CheckThreads(method)) return 1;
  if (CheckNormalizationLoaded(method, "randoms")) return 1;
  oFrameList list(a_FrameList, Misc_Str("oListModeCreation::", method, "()"));
  if (CheckFrameList(method, a_FrameList, list)) return 1;
  int32_t nbFrames = -1;
  if (list.ReadCount(nbFrames)) return 1;
  if (nbFrames != m_NbFrames)
  {
    LogError(method, Misc_Str("The number of frames for random correction (", nbFrames,
                              ") must be the same as the one for scatter correction (", m_NbFrames, ")"));
    return 1;
  }
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Using ", nbFrames, " frames"));

  FrameSinograms frames;
  if (ReadNamedFrames(method, "random sinogram", list, nbFrames, false, frames)) return 1;

  ReleaseFrames(mp_Random, m_NbFrames);
  mp_Random = frames.ReleaseSinograms();
  m_RandomLoaded = true;
  return 0;
}
