// Correction inputs of the converter: the normalisation sinogram (and the
// ECF), the smoothed randoms sinogram and the scatter estimate planes. All
// three are raw float32 files named by a small text header.
#include "oSinoModeCreation.h"

#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oMmrFloatSinogram.h"
#include "oScanner.h"

#include <cstdio>

namespace
{
// LOR-DOI factor of the mMR, part of the ECF (dimensionless).
const double kLorDoiFactor = 1.02043;
}  // namespace

int oSinoModeCreation::ReadFloatSinogramFile(const std::string& a_Method, const std::string& a_What,
                                             const std::string& a_DataFile, const std::string& a_ReadingLine,
                                             float*** a_Array, int32_t a_NbSinograms)
{
  std::FILE* file = std::fopen(a_DataFile.c_str(), "rb");
  if (file == nullptr)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Input ", a_What, " '", a_DataFile,
                         "' is missing or corrupted !"));
    return 1;
  }
  if (m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> ", a_ReadingLine, " '", a_DataFile, "' ..."));
  const int64_t expected = static_cast<int64_t>(a_NbSinograms) * m_NbViews * m_NbElements;
  // The array is one contiguous block: read it in large blocks.
  const int64_t nbRead = Misc_ReadFloat32Block(file, a_Array[0][0], expected);
  std::fclose(file);
  if (nbRead != expected)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Failed to read all data (", expected,
                         ") in file '", a_DataFile, "' (", nbRead, " read) !"));
    return 1;
  }
  return 0;
}

int oSinoModeCreation::CheckInputHeader(const std::string& a_Method, const std::string& a_What,
                                        const std::string& a_Header, const oInterfileHeader& a_Stream) const
{
  if (!a_Stream.IsReady())
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Input ", a_What, " header '", a_Header,
                         "' is missing or corrupted !"));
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
  if (mp_Normalization == nullptr) mp_Normalization = Misc_NewSinogram<float>(m_NbSinograms, m_NbViews, m_NbElements);

  oInterfileHeader header(a_Header);
  if (CheckInputHeader("InitNormalization", "normalization sinogram", a_Header, header)) return 1;

  std::string dataName;
  int nbNames = 0;
  std::string line;
  while (header.NextLine(line))
  {
    if (Misc_HasKey(line, "name of data file"))
    {
      dataName = Misc_GetInterfileText(line);
      nbNames++;
    }
    if (Misc_GetFileNameValue(line, dataName)) nbNames++;
    // The calibration line is the e7 tools' "key value" form.
    if (Misc_HasKey(line, "calibration_factor "))
      m_CalibrationFactor =
        Misc_ReadReal(Misc_GetAlternativeValue(line, "calibration_factor ", kCalibrationFactorOffset));
  }
  header.Close();
  if (nbNames != 1)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitNormalization() -> Failed to get all data in header file '",
                         a_Header, "' !"));
    return 1;
  }

  const std::string dataPath = Misc_ResolveDataPathRuleA(a_Header, dataName);
  if (ReadFloatSinogramFile("InitNormalization", "normalization sinogram", dataPath, "Reading file", mp_Normalization,
                            m_NbSinograms))
    return 1;
  m_NormalizationLoaded = true;

  if (mp_Scanner->m_ModelCode != oScanner::kMmrModelCode)
  {
    Misc_LogErr("***** oSinoModeCreation::InitNormalization() -> Unknown scanner model !");
    return 1;
  }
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
  if (mp_Random == nullptr) mp_Random = Misc_NewSinogram<float>(m_NbSinograms, m_NbViews, m_NbElements);

  oInterfileHeader header(a_Header);
  if (CheckInputHeader("InitRandom", "random sinogram", a_Header, header)) return 1;

  // Only the Interfile name key is read; the first line holding it ends the
  // reading.
  std::string dataName;
  bool found = false;
  std::string line;
  while (!found && header.NextLine(line))
  {
    if (Misc_HasKey(line, "name of data file"))
    {
      dataName = Misc_GetInterfileText(line);
      found = true;
    }
  }
  header.Close();
  if (!found)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitRandom() -> Failed to get all data in header file '", a_Header,
                         "' !"));
    return 1;
  }

  const std::string dataPath = Misc_ResolveDataPathRuleA(a_Header, dataName);
  if (ReadFloatSinogramFile("InitRandom", "random sinogram", dataPath, "Reading data file", mp_Random, m_NbSinograms))
    return 1;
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
  if (mp_Scatter == nullptr) mp_Scatter = Misc_NewSinogram<float>(nbPlanes, m_NbViews, m_NbElements);

  oInterfileHeader header(a_Header);
  if (CheckInputHeader("InitScatter", "scatter sinogram", a_Header, header)) return 1;

  // The first line that names the data ends the reading; it must name it
  // by exactly one of the two keys.
  std::string dataName;
  int nbNames = 0;
  std::string line;
  while (nbNames == 0 && header.NextLine(line))
  {
    if (Misc_HasKey(line, "name of data file"))
    {
      dataName = Misc_GetInterfileText(line);
      nbNames++;
    }
    if (Misc_GetFileNameValue(line, dataName)) nbNames++;
  }
  header.Close();
  if (nbNames != 1)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitScatter() -> Failed to get all data in header file '", a_Header,
                         "' !"));
    return 1;
  }

  const std::string dataPath = Misc_ResolveDataPathRuleA(a_Header, dataName);
  if (ReadFloatSinogramFile("InitScatter", "scatter sinogram", dataPath, "Reading data file", mp_Scatter, nbPlanes))
    return 1;
  m_ScatterLoaded = true;
  return 0;
}
