// Frame and coefficient lists and curve tables of the output manager.
//
// All are text files in <root>/, one line per row ended by "\n"; reals in the
// stream's default format (six significant digits), integers in decimal.
//   - Frame list <root>_<it>[_smth].dyn: the number of frames, then the
//     header name of each frame image, frames from 1.
//   - Coefficient list <root>_it<n>[_smth].tbf: the number of time-basis
//     functions, then the header name of each coefficient image.
//   - Curve tables (.txt): one row per frame from 1 (frame number, start,
//     stop and duration in s, then the value of each curve at that frame),
//     fields separated by one tab; then an empty line and the legend.
// A count of 0 or below writes no row: the lists keep their count line, the
// tables their empty line and legend. Numbers counted from 1 are 64-bit, so
// that a count of the largest int32 does not wrap.
#include "oOutputManager.h"

#include "oMessages.h"
#include "oOutputManagerFiles.h"

namespace
{
const char* const kManagerClass = "oOutputManager";
const char* const kTimeLegend = "Frame #\tStart (sec)\tStop (sec)\tDuration (sec)";

// Writes a_Text as the file <root>/<root><a_Suffix>. The progress line, when
// given, follows the opening at verbose level 1 or more. 0, or 1 after an
// error line.
int SaveTextFile(const oOutputManager& a_Manager, const char* a_Operation, const std::string& a_Suffix,
                 const char* a_Progress, const std::string& a_Text)
{
  const std::string method = Misc_Str(kManagerClass, "::", a_Operation, "()");
  if (Misc_CheckOutputDirectory(a_Manager, method)) return 1;
  const std::string path = a_Manager.BuildOutputPath(a_Suffix);
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file.is_open())
  {
    Misc_LogErr(Misc_Str("***** ", method, " -> Failed to create output file '", path, "' !"));
    return 1;
  }
  if (a_Progress != nullptr && a_Manager.GetVerbose() >= 1) Misc_LogOut(Misc_Str(a_Progress, path, "' ..."));
  if (!Misc_WriteAndCloseText(file, a_Text))
  {
    Misc_LogErr(Misc_Str("***** ", method, " -> Failed to write output file '", path, "' !"));
    return 1;
  }
  return 0;
}

// Rows of the curve tables: frame f (from 1), its times, then the value of
// every curve at that frame.
std::string CurveTable(int a_NbFrames, const float* ap_Start, const float* ap_Stop, const float* ap_Duration,
                       int a_NbCurves, const float* const* ap_Curves, const std::string& a_ValueLegend)
{
  std::string text;
  for (int frame = 0; frame < a_NbFrames; frame++)
  {
    text += Misc_Str(static_cast<int64_t>(frame) + 1, "\t", ap_Start[frame], "\t", ap_Stop[frame], "\t", ap_Duration[frame]);
    for (int curve = 0; curve < a_NbCurves; curve++) text += Misc_Str("\t", ap_Curves[curve][frame]);
    text += "\n";
  }
  return text + "\n" + kTimeLegend + a_ValueLegend + "\n";
}

std::string BasisFunctionTable(int a_NbFrames, int a_NbFunctions, const float* ap_Start, const float* ap_Stop,
                               const float* ap_Duration, const float* const* ap_Functions)
{
  std::string legend;
  for (int64_t function = 1; function <= a_NbFunctions; function++) legend += Misc_Str("\tValue", function);
  return CurveTable(a_NbFrames, ap_Start, ap_Stop, ap_Duration, a_NbFunctions, ap_Functions, legend);
}
}  // namespace

int oOutputManager::SaveDynFrame(int a_NbFrames, int a_Iteration, bool a_Smoothed)
{
  std::string text = Misc_Str(a_NbFrames, "\n");
  for (int64_t frame = 1; frame <= a_NbFrames; frame++)
    text += Misc_Str(m_RootName, Misc_FrameImageSuffix(a_Iteration, frame, a_Smoothed), kImageHeaderExtension, "\n");
  return SaveTextFile(*this, "SaveDynFrame", Misc_FrameListSuffix(a_Iteration, a_Smoothed), nullptr, text);
}

int oOutputManager::SaveDynCoefficients(int a_NbFunctions, int a_Iteration, bool a_Smoothed)
{
  std::string text = Misc_Str(a_NbFunctions, "\n");
  for (int64_t function = 1; function <= a_NbFunctions; function++)
    text += Misc_Str(m_RootName, Misc_CoefficientImageSuffix(a_Iteration, function, a_Smoothed), kImageHeaderExtension, "\n");
  return SaveTextFile(*this, "SaveDynCoefficients", Misc_CoefficientListSuffix(a_Iteration, a_Smoothed), nullptr, text);
}

int oOutputManager::SaveInputFunction(int a_NbFrames, const float* ap_Start, const float* ap_Stop,
                                      const float* ap_Duration, const float* ap_Values)
{
  const std::string text = CurveTable(a_NbFrames, ap_Start, ap_Stop, ap_Duration, 1, &ap_Values, "\tValue");
  return SaveTextFile(*this, "SaveInputFunction", kInputFunctionSuffix, "  --> Saving input function as '", text);
}

int oOutputManager::SaveBasisFunctions(int a_NbFrames, int a_NbFunctions, const float* ap_Start, const float* ap_Stop,
                                       const float* ap_Duration, const float* const* ap_Functions)
{
  const std::string text = BasisFunctionTable(a_NbFrames, a_NbFunctions, ap_Start, ap_Stop, ap_Duration, ap_Functions);
  return SaveTextFile(*this, "SaveBasisFunctions", kBasisFunctionsSuffix, "  --> Saving time-basis functions as '", text);
}

int oOutputManager::SaveConvolvedBasisFunctions(int a_NbFrames, int a_NbFunctions, const float* ap_Start,
                                                const float* ap_Stop, const float* ap_Duration,
                                                const float* const* ap_Functions)
{
  const std::string text = BasisFunctionTable(a_NbFrames, a_NbFunctions, ap_Start, ap_Stop, ap_Duration, ap_Functions);
  return SaveTextFile(*this, "SaveConvolvedBasisFunctions", kConvolvedBasisFunctionsSuffix,
                      "  --> Saving convolved time-basis functions as '", text);
}
