// Correction inputs of the converter: the normalisation sinogram (and the
// ECF), the smoothed randoms sinogram and the scatter estimate planes. All
// three are raw float32 files named by a small text header. Also the reader
// of the raw data files of every input: the main inputs' and the
// attenuation's too.
#include "oSinoModeCreation.h"

#include "oDataFile.h"
#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oMmrFloatSinogram.h"
#include "oScanner.h"

#include <string>
#include <type_traits>

namespace
{
// LOR-DOI factor of the mMR, part of the ECF (dimensionless).
const double kLorDoiFactor = 1.02043;

// The line of a raw input whose data file holds fewer values than needed.
std::string ShortDataLine(const oSinoModeCreation::RawInputText& a_Text, const std::string& a_DataFile,
                          int64_t a_NbValues, int64_t a_NbRead)
{
  const std::string place =
    (a_Text.m_Noun != nullptr) ? std::string(a_Text.m_Noun) : Misc_Str("file '", a_DataFile, "'");
  return Misc_Str("***** oSinoModeCreation::", a_Text.m_Method, "() -> Failed to read all data (", a_NbValues,
                  ") in ", place, " (", a_NbRead, " read) !");
}

// The calibration line of a normalisation header: "calibration_factor"
// followed by a blank, a tab, ":" or "=" (so "calibration_factor_date" is
// no calibration line), then its number, after an optional ":=", "=" or ":"
// (the e7 tools' "key value" form, the Interfile form and the "key: value"
// form, blanks and tabs around the sign allowed). False on lines without
// it; else a_Value = the text of the number as written, without the blanks,
// tabs and carriage returns around it, to be read whole.
bool GetCalibrationValue(const std::string& a_Line, std::string& a_Value)
{
  static const std::string kKey = "calibration_factor";
  for (size_t position = Misc_FindKey(a_Line, kKey); position != std::string::npos;
       position = Misc_FindKey(a_Line, kKey, position + 1))
  {
    std::string rest = a_Line.substr(position + kKey.size());
    if (rest.empty() || std::string(" \t:=").find(rest[0]) == std::string::npos) continue;
    rest.erase(0, rest.find_first_not_of(" \t"));
    if (rest.compare(0, 2, ":=") == 0)
      rest.erase(0, 2);
    else if (rest.compare(0, 1, "=") == 0 || rest.compare(0, 1, ":") == 0)
      rest.erase(0, 1);
    a_Value = Misc_TrimBlanksTabsAndReturns(rest);
    return true;
  }
  return false;
}

}  // namespace

int oSinoModeCreation::OpenRawInputFile(const RawInputText& a_Text, const std::string& a_DataFile, int64_t a_NbValues,
                                        uint64_t a_ValueBytes, oDataFile& a_File) const
{
  const std::string prefix = Misc_Str("***** oSinoModeCreation::", a_Text.m_Method, "() -> ");
  const int opened = a_File.Open(a_DataFile);
  if (opened != oDataFile::kOpened)
  {
    Misc_LogErr(Misc_Str(prefix, "Input ", a_Text.m_What, " '", a_DataFile,
                         opened == oDataFile::kNotRegular ? "' is not a regular file !" : "' is missing or corrupted !"));
    return 1;
  }
  if (a_Text.m_Reading != nullptr && m_Verbose >= a_Text.m_ReadingVerbose)
    Misc_LogOut(Misc_Str("  --> ", a_Text.m_Reading, " '", a_DataFile, "' ..."));
  // Nothing is allocated for data that are not there.
  const int64_t available = static_cast<int64_t>(a_File.GetSize() / a_ValueBytes);
  if (available >= a_NbValues) return 0;
  Misc_LogErr(ShortDataLine(a_Text, a_DataFile, a_NbValues, available));
  a_File.Close();
  return 1;
}

template <typename T>
int oSinoModeCreation::ReadRawInput(const RawInputText& a_Text, const std::string& a_DataFile, int64_t a_NbValues,
                                    const std::function<T*()>& a_Allocate)
{
  static_assert(std::is_same<T, float>::value || std::is_same<T, int16_t>::value,
                "raw inputs hold float32 or int16 values");
  oDataFile file;
  if (OpenRawInputFile(a_Text, a_DataFile, a_NbValues, sizeof(T), file)) return 1;
  T* values = a_Allocate();
  if (values == nullptr)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Text.m_Method, "() -> Failed to allocate the ",
                         a_Text.m_Noun != nullptr ? a_Text.m_Noun : a_Text.m_What, " (", a_NbValues, " values) !"));
    return 1;
  }
  // The file can still shrink after its size was taken.
  int64_t nbRead = 0;
  if constexpr (std::is_same<T, float>::value)
    nbRead = Misc_ReadFloat32Values(file, 0, values, a_NbValues, m_NbThreads);
  else
    nbRead = Misc_ReadInt16Values(file, 0, values, a_NbValues, m_NbThreads);
  if (nbRead == a_NbValues) return 0;
  Misc_LogErr(ShortDataLine(a_Text, a_DataFile, a_NbValues, nbRead));
  return 1;
}

template <typename T>
int oSinoModeCreation::ReadSinogramFile(const RawInputText& a_Text, const std::string& a_DataFile, T***& a_Array,
                                        int32_t a_NbSinograms)
{
  const int64_t nbValues = static_cast<int64_t>(a_NbSinograms) * m_NbViews * m_NbElements;
  return ReadRawInput<T>(a_Text, a_DataFile, nbValues, [&]() -> T* {
    Misc_DeleteSinogram(a_Array);
    a_Array = Misc_AllocateSinogram<T>(a_NbSinograms, m_NbViews, m_NbElements);
    return (a_Array == nullptr) ? nullptr : a_Array[0][0];
  });
}

template int oSinoModeCreation::ReadRawInput<float>(const RawInputText&, const std::string&, int64_t,
                                                    const std::function<float*()>&);
template int oSinoModeCreation::ReadSinogramFile<float>(const RawInputText&, const std::string&, float***&, int32_t);
template int oSinoModeCreation::ReadSinogramFile<short>(const RawInputText&, const std::string&, short***&, int32_t);

int oSinoModeCreation::CheckInputHeader(const std::string& a_Method, const std::string& a_What,
                                        const std::string& a_Header, const oInterfileHeader& a_Stream) const
{
  if (!a_Stream.IsReady())
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> ", a_Stream.GetOpenError(a_What + " header"),
                         " !"));
    return 1;
  }
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Reading header file '", a_Header, "' ..."));
  return 0;
}

int oSinoModeCreation::CheckDurationForRates(const std::string& a_Method, const std::string& a_What) const
{
  if (m_Duration != 0) return 0;
  Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Acquisition duration is 0 s, cannot compute ",
                       a_What, " rates !"));
  return 1;
}

int oSinoModeCreation::InitNormalization(const std::string& a_Header)
{
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oSinoModeCreation::InitNormalization() -> Initialize normalization sinogram from file '",
                         a_Header, "'"));
  if (!m_InputInitialized)
  {
    Misc_LogErr("***** oSinoModeCreation::InitNormalization() -> Cannot initialize normalization before net trues !");
    return 1;
  }

  oInterfileHeader header(a_Header, "oSinoModeCreation::InitNormalization()");
  if (CheckInputHeader("InitNormalization", "normalization sinogram", a_Header, header)) return 1;

  std::string dataName;
  int nbNames = 0;
  oStatedDataLayout layout;
  // The calibration of the header, taken once the header is accepted.
  bool calibrated = false;
  double calibration = 0.0;
  bool badCalibration = false;
  std::string badCalibrationText;
  std::string line;
  while (header.NextLine(line))
  {
    if (Misc_TakeDataName(line, dataName)) nbNames++;
    if (Misc_GetFileNameValue(line, dataName)) nbNames++;
    // Read whole: a decimal comma or a stray word would otherwise give
    // every record the calibration of the number's first part.
    std::string calibrationText;
    if (GetCalibrationValue(line, calibrationText))
    {
      double value = 0.0;
      if (Misc_ReadWholeReal(calibrationText, value) && Misc_IsCalibrationFactorInRange(value))
      {
        calibrated = true;
        calibration = value;
      }
      else if (!badCalibration)
      {
        badCalibration = true;
        badCalibrationText = calibrationText;
      }
    }
    layout.Read(line);
  }
  header.Close();
  if (header.HasFailed()) return 1;
  if (badCalibration)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitNormalization() -> Calibration factor '", badCalibrationText,
                         "' in header file '", a_Header, "' is not a finite number above 0 !"));
    return 1;
  }
  const int64_t dimensions[3] = {m_NbElements, m_NbViews, m_NbSinograms};
  if (layout.Check("oSinoModeCreation::InitNormalization()", a_Header, dimensions, "sinogram dimensions")) return 1;
  if (nbNames != 1)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitNormalization() -> Failed to get all data in header file '",
                         a_Header, "' !"));
    return 1;
  }

  const std::string dataPath = Misc_ResolveDataPathRuleA(a_Header, dataName);
  const RawInputText text = {"InitNormalization", "normalization sinogram", nullptr, "Reading file", 2};
  if (ReadSinogramFile(text, dataPath, mp_Normalization, m_NbSinograms)) return 1;
  m_NormalizationLoaded = true;

  if (mp_Scanner->m_ModelCode != oScanner::kMmrModelCode)
  {
    Misc_LogErr("***** oSinoModeCreation::InitNormalization() -> Unknown scanner model !");
    return 1;
  }
  if (calibrated) m_CalibrationFactor = calibration;
  // ECF = radial bin size (mm, single precision widened) x calibration factor
  // x LOR-DOI factor, in this order and in double precision.
  m_CalibrationFactor = (static_cast<double>(mp_Scanner->m_RadialBinSize) * m_CalibrationFactor) * kLorDoiFactor;
  if (m_Verbose >= 2)
    Misc_LogOut(Misc_Str("      Calibration factor: ", m_CalibrationFactor,
                         " (tabke radial bin size, LOR-DOI factor and a correction on crystal efficiencies into account)"));
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("  --> ECF: ", m_CalibrationFactor, " (take radial bin size and LOR-DOI factor into account)"));
  return 0;
}

int oSinoModeCreation::InitRandom(const std::string& a_Header)
{
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oSinoModeCreation::InitRandom() -> Initialize random sinogram from file '", a_Header, "'"));
  if (!m_InputInitialized)
  {
    Misc_LogErr("***** oSinoModeCreation::InitRandom() -> Cannot initialize random before input counts !");
    return 1;
  }
  if (CheckDurationForRates("InitRandom", "random")) return 1;

  oInterfileHeader header(a_Header, "oSinoModeCreation::InitRandom()");
  if (CheckInputHeader("InitRandom", "random sinogram", a_Header, header)) return 1;

  // Only the Interfile name key is read, and the first line holding it with
  // a name gives the data name; the lines after it are looked at for the layout they
  // state only.
  std::string dataName;
  bool found = false;
  oStatedDataLayout layout;
  std::string line;
  while (header.NextLine(line))
  {
    if (!found && Misc_TakeDataName(line, dataName)) found = true;
    layout.Read(line);
  }
  header.Close();
  if (header.HasFailed()) return 1;
  const int64_t dimensions[3] = {m_NbElements, m_NbViews, m_NbSinograms};
  if (layout.Check("oSinoModeCreation::InitRandom()", a_Header, dimensions, "sinogram dimensions")) return 1;
  if (!found)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitRandom() -> Failed to get all data in header file '", a_Header,
                         "' !"));
    return 1;
  }

  const std::string dataPath = Misc_ResolveDataPathRuleA(a_Header, dataName);
  const RawInputText text = {"InitRandom", "random sinogram", nullptr, "Reading data file", 2};
  if (ReadSinogramFile(text, dataPath, mp_Random, m_NbSinograms)) return 1;
  m_RandomLoaded = true;
  return 0;
}

int oSinoModeCreation::InitScatter(std::string a_Header)
{
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oSinoModeCreation::InitScatter() -> Initialize scatter sinogram from file '", a_Header, "'"));
  if (!m_InputInitialized)
  {
    Misc_LogErr("***** oSinoModeCreation::InitScatter() -> Cannot initialize scatter before input counts !");
    return 1;
  }
  if (CheckDurationForRates("InitScatter", "scatter")) return 1;
  const int32_t nbPlanes = mp_Scanner->m_NbPlanes;

  oInterfileHeader header(a_Header, "oSinoModeCreation::InitScatter()");
  if (CheckInputHeader("InitScatter", "scatter sinogram", a_Header, header)) return 1;

  // The first line that names the data (an empty name names none) gives the
  // data name; it must name it by exactly one of the two keys. The lines after it are looked at for the
  // layout they state only.
  std::string dataName;
  int nbNames = 0;
  oStatedDataLayout layout;
  std::string line;
  while (header.NextLine(line))
  {
    if (nbNames == 0)
    {
      if (Misc_TakeDataName(line, dataName)) nbNames++;
      if (Misc_GetFileNameValue(line, dataName)) nbNames++;
    }
    layout.Read(line);
  }
  header.Close();
  if (header.HasFailed()) return 1;
  const int64_t dimensions[3] = {m_NbElements, m_NbViews, nbPlanes};
  if (layout.Check("oSinoModeCreation::InitScatter()", a_Header, dimensions, "scatter plane dimensions")) return 1;
  if (nbNames != 1)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitScatter() -> Failed to get all data in header file '", a_Header,
                         "' !"));
    return 1;
  }

  const std::string dataPath = Misc_ResolveDataPathRuleA(a_Header, dataName);
  const RawInputText text = {"InitScatter", "scatter sinogram", nullptr, "Reading data file", 2};
  if (ReadSinogramFile(text, dataPath, mp_Scatter, nbPlanes)) return 1;
  m_ScatterLoaded = true;
  return 0;
}
