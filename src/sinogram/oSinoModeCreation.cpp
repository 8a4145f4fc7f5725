/*
 * Builds a converter and fills it by calling the reader that matches each given file name. The
 * scanner comes first, in the constructor. The conversion table is built from it and must exist
 * before any reader that calls CheckInputDimensions, because that check reads the table's limits.
 * InitInputFiles then runs one main input reader, followed by the corrections, and everything
 * loaded stays in fields that the destructor releases. Methods return 0 on success and 1 after an
 * error line, and a failure stops the sequence with the fields already set left in place.
 */
#include "oSinoModeCreation.h"

#include "oFileSystemCalls.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oMmrFloatSinogram.h"
#include "oMuMapChecks.h"
#include "oScanner.h"
#include "oTableMmr.h"

namespace
{
// Milliseconds per second.
const double kMsPerSecond = 1000.0;
}  // namespace

// Pointers start null so that InitConversionTable can delete mp_Table even on its first call. The
// span and dimensions start at -1, a value that CheckInputDimensions refuses, so a field no header
// has set does not pass that check.
oSinoModeCreation::oSinoModeCreation(const std::string& a_ScannerName, int a_WritingMode, bool a_MergedSiddon,
                                     int a_Seed, int a_Verbose, double a_CalibrationFactor)
  : m_FloatInputOption(false),
    m_InputInitialized(false),
    m_FloatPrecorrected(false),
    m_ShortPromptsLoaded(false),
    m_FloatPromptsLoaded(false),
    m_ScatterLoaded(false),
    m_RandomLoaded(false),
    m_NormalizationLoaded(false),
    mp_FloatData(nullptr),
    mp_ShortPrompts(nullptr),
    mp_FloatPrompts(nullptr),
    mp_Scatter(nullptr),
    mp_Random(nullptr),
    mp_Normalization(nullptr),
    m_WritingMode(a_WritingMode),
    m_Span(-1),
    m_NbSinograms(-1),
    m_NbViews(-1),
    m_NbElements(-1),
    m_NbElementsViews(0),
    m_MaxRingDiff(-1),
    m_CalibrationFactor(a_CalibrationFactor),
    m_DeadTimeFactor(1.0f),
    m_NbReplicates(1),
    m_Isotope("INF"),
    m_Frame(0),
    m_AttenuationLoaded(false),
    m_HalfVoxelShift(true),
    m_MuMapDimX(0),
    m_MuMapDimY(0),
    m_MuMapDimZ(0),
    m_MuMapDimXY(0),
    m_MuMapNbVoxels(0),
    m_MuMapVoxelSizeX(0.0),
    m_MuMapVoxelSizeY(0.0),
    m_MuMapVoxelSizeZ(0.0),
    mp_MuMap(nullptr),
    mp_AttenuationFactors(nullptr),
    m_AttenuationType(-1),
    m_HalfVoxelSignX(0.0),
    m_HalfVoxelSignY(0.0),
    m_PatientOrientation(kNoPatientOrientation),
    m_MergedSiddon(a_MergedSiddon),
    m_AttenuationProjector(),
    mp_Scanner(nullptr),
    mp_Table(nullptr),
    m_TotalPrompts(0),
    m_TotalDelays(0),
    m_TotalNetTrues(0),
    m_TotalScatter(0.0),
    m_ScatterFraction(-1.0),
    m_TotalRandom(0.0),
    m_TimeOffsetMs(0),
    m_StartTime(0),
    m_Duration(0),
    m_StartTimeMs(0),
    m_EndTimeMs(0),
    m_Verbose(a_Verbose),
    m_Seed(0),
    m_NbThreads(1)
{
  if (m_Verbose != 0) Misc_LogOut("oSinoModeCreation::Constructor() -> Construct");
  // The files this converter's run reads are those read from now on.
  Misc_ForgetInputFiles();
  // Keeps the seed the generator reports, not a_Seed, because a negative argument is replaced by
  // one derived from time and process.
  m_Seed = static_cast<uint32_t>(Misc_InitRandomGenerator(a_Seed));
  mp_Scanner = new oScanner(a_ScannerName, m_Verbose);
}

// The table goes before the scanner, since it was constructed with the scanner's pointer. The
// mu-map is one flat block, so a caller that fills mp_MuMap itself must allocate it with new[].
oSinoModeCreation::~oSinoModeCreation()
{
  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::Destructor() -> Destroy");
  delete mp_Table;
  delete mp_Scanner;
  Misc_DeleteSinogram(mp_FloatData);
  Misc_DeleteSinogram(mp_ShortPrompts);
  Misc_DeleteSinogram(mp_FloatPrompts);
  Misc_DeleteSinogram(mp_Scatter);
  Misc_DeleteSinogram(mp_Random);
  Misc_DeleteSinogram(mp_Normalization);
  Misc_DeleteSinogram(mp_AttenuationFactors);
  delete[] mp_MuMap;
}

int oSinoModeCreation::SetNbThreads(int a_NbThreads)
{
  // Zero and negative counts become 1, so -3 gives one thread. The field is assigned only after
  // the check below, which is how a refused count leaves the earlier one in force.
  const int nbThreads = (a_NbThreads < 1) ? 1 : a_NbThreads;
  // Every reader opens its parallel regions on this count.
  if (Misc_CheckThreadCount(nbThreads, "oSinoModeCreation::SetNbThreads()")) return 1;
  m_NbThreads = nbThreads;
  return 0;
}

int oSinoModeCreation::InitConversionTable(std::string a_TableFile)
{
  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::InitConversionTable() -> Initialize tables");
  // An empty name passes at any time, which lets the table be built before the main input whose
  // checks need it. A named file is refused until a main input has been read.
  if (!m_InputInitialized && !a_TableFile.empty())
  {
    Misc_LogErr("***** oSinoModeCreation::InitConversionTable() -> Cannot initialize conversion table before net trues !");
    return 1;
  }
  // Tested before the delete below, so an unsupported model leaves an existing table untouched.
  if (mp_Scanner->m_ModelCode != oScanner::kMmrModelCode)
  {
    Misc_LogErr("***** oSinoModeCreation::InitConversionTable() -> Unknown scanner model !");
    return 1;
  }
  // A second call replaces the table of the first.
  delete mp_Table;
  mp_Table = new oTableMmr(mp_Scanner, m_Verbose);
  // The span table is always computed from the michelogram.
  if (mp_Table->ReadSpanTable(""))
  {
    Misc_LogErr("***** oSinoModeCreation::InitConversionTable() -> An error occured when reading the span table !");
    return 1;
  }
  if (mp_Table->ComputeRingTables())
  {
    Misc_LogErr(
      "***** oSinoModeCreation::InitConversionTable() -> An error occured when computing the ring conversion tables !");
    return 1;
  }
  return 0;
}

// Works on the scanner alone, which the constructor creates, so it needs neither the conversion
// table nor any input.
int oSinoModeCreation::InitCrystalMap(const std::string& a_CrystalMapFile, bool)
{
  if (!a_CrystalMapFile.empty())
  {
    if (mp_Scanner->ReadCrystalMap(a_CrystalMapFile))
    {
      Misc_LogErr("***** oSinoModeCreation::InitCrystalMap() -> An error occured when reading the crystal map !");
      return 1;
    }
    return 0;
  }
  if (mp_Scanner->ComputeUniformCrystalMap(false))
  {
    Misc_LogErr("***** oSinoModeCreation::InitCrystalMap() -> An error occured while computing the crystal map !");
    return 1;
  }
  return 0;
}

namespace
{
// Refuses a dimension outside 1 .. a_Max with an error line of a_Method.
int CheckDimension(const std::string& a_Method, const char* a_What, int32_t a_Value, int32_t a_Max,
                   const std::string& a_Header)
{
  // Both ends are accepted: with a maximum of 344, the values 1 and 344 pass while 0, -1 and 345
  // are refused.
  if (a_Value >= 1 && a_Value <= a_Max) return 0;
  Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Number of ", a_What, " (", a_Value,
                       ") in header file '", a_Header, "' is out of the supported range (1 to ", a_Max, ") !"));
  return 1;
}
}  // namespace

int oSinoModeCreation::CheckInputDimensions(const std::string& a_Method, const std::string& a_Header) const
{
  if (m_Span != kUncompressedSpan && m_Span != mp_Table->m_Span)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Unsupported axial compression (", m_Span,
                         ") in header file '", a_Header, "' (1 or 11 expected) !"));
    return 1;
  }
  // The tests short-circuit, so only the first dimension out of range gets an error line.
  if (CheckDimension(a_Method, "radial elements", m_NbElements, mp_Table->m_NbElements, a_Header) ||
      CheckDimension(a_Method, "views", m_NbViews, mp_Table->m_NbViews, a_Header))
    return 1;
  // Span-1 data are compressed into the table's own sinograms.
  if (m_Span == mp_Table->m_Span && CheckDimension(a_Method, "sinograms", m_NbSinograms, mp_Table->m_NbSinograms, a_Header))
    return 1;
  return 0;
}

int oSinoModeCreation::InitInputFiles(const std::string& a_FloatFile, const std::string& a_NetTrueFile,
                                      const std::string& a_PromptFile, const std::string& a_ListModeFile,
                                      const std::string& a_RandomFile, const std::string& a_ScatterFile,
                                      const std::string& a_NormalizationFile, const std::string& a_AttenuationFile,
                                      int a_AttenuationType, float a_TimeOffsetSeconds, bool a_FloatInputOption)
{
  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::InitInputFile() -> Initialize input file(s)");

  // Each test counts as 0 or 1. A net-trues file given together with a prompts file makes 2 and is
  // refused below; past both checks exactly one name is set, so the order of the branches that
  // follow does not matter.
  const int nbMainInputs =
    !a_FloatFile.empty() + !a_NetTrueFile.empty() + !a_PromptFile.empty() + !a_ListModeFile.empty();
  if (nbMainInputs >= 2)
  {
    Misc_LogErr("***** oSinoModeCreation::InitInputFiles() -> Please provide only one sort of input file !");
    return 1;
  }
  if (nbMainInputs == 0)
  {
    Misc_LogErr("***** oSinoModeCreation::InitInputFiles() -> Please provide an input file !");
    return 1;
  }

  // Reset before the main reader runs, because the list-mode reader may set its own number.
  m_NbReplicates = 1;
  m_FloatInputOption = a_FloatInputOption;
  // Truncated toward zero: 1.5 s gives 1500 ms and 0.0004 s gives 0. It has to be set before the
  // main reader, which shifts the acquisition times by it.
  m_TimeOffsetMs = static_cast<int32_t>(static_cast<double>(a_TimeOffsetSeconds) * kMsPerSecond);

  const bool floatInput = !a_FloatFile.empty();
  int failed = 0;
  const char* what = "";
  if (!a_NetTrueFile.empty())
  {
    failed = InitNetTrue(a_NetTrueFile);
    what = "net-trues";
  }
  else if (!a_PromptFile.empty())
  {
    failed = InitPrompt(a_PromptFile);
    what = "prompts";
  }
  else if (!a_ListModeFile.empty())
  {
    failed = InitListMode(a_ListModeFile);
    what = "list-mode";
  }
  else
  {
    // Only a warning: the run goes on, and the floatInput tests below skip both readers.
    if (!a_ScatterFile.empty() || !a_RandomFile.empty())
      Misc_LogErr(
        "!!!!! oSinoModeCreation::InitInputFiles() -> Scatter and random corrections are ignored when providing a float sinogram !");
    failed = InitFloat(a_FloatFile);
    what = "float sinogram";
  }
  if (failed)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing ", what, " !"));
    return 1;
  }
  // Set as soon as the main input is read, so it stays true even if a correction fails afterwards.
  m_InputInitialized = true;

  // Corrections follow the main input because they rely on its dimensions and duration. The reader
  // is the last operand, so it runs only when a file was named and the input is not a float
  // sinogram.
  if (!a_RandomFile.empty() && !floatInput && InitRandom(a_RandomFile))
  {
    Misc_LogErr("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing randoms !");
    return 1;
  }
  if (!a_ScatterFile.empty() && !floatInput && InitScatter(a_ScatterFile))
  {
    Misc_LogErr("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing scatters !");
    return 1;
  }
  // Unlike randoms and scatter, normalisation and attenuation are read for a float sinogram too.
  if (!a_NormalizationFile.empty() && InitNormalization(a_NormalizationFile))
  {
    Misc_LogErr("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing normalization !");
    return 1;
  }
  if (!a_AttenuationFile.empty())
  {
    // Stored before the call because InitAttenuation takes only the path, and the type decides
    // whether that is a mu-map header or an ACF sinogram. Without an attenuation file the argument
    // is ignored and the field keeps its value, -1 from the constructor.
    m_AttenuationType = a_AttenuationType;
    if (InitAttenuation(a_AttenuationFile))
    {
      Misc_LogErr("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing attenuation !");
      return 1;
    }
  }
  // Left until last so that the scatter estimate and any normalisation are already loaded.
  if (!a_ScatterFile.empty() && !floatInput && ApplyScatterFraction())
  {
    Misc_LogErr("***** oSinoModeCreation::InitInputFiles() -> An error occured while applying scatter fraction !");
    return 1;
  }

  if (m_Verbose >= 1) Misc_LogOut("oSinoModeCreation::InitInputFile() -> Finish initializing input file(s)");
  return 0;
}
