/*
 * Puts together the file name suffixes from an iteration part, a frame or function number where
 * one is needed, an optional smoothing tag and an extension, and gives the writers their common
 * directory check and text write. No state is kept between calls.
 */
#include "oOutputManagerFiles.h"

#include "oMessages.h"
#include "oOutputManager.h"

namespace
{
const char* const kSmoothedTag = "_smth";
const char* const kImageExtension = ".i";

// Iteration and function numbers are shown from 1; 64 bits so that the
// largest int32 index still gets its own name.
int64_t CountedFromOne(int a_Index) { return static_cast<int64_t>(a_Index) + 1; }
}  // namespace

std::string Misc_IterationText(int a_Iteration)
{
  return a_Iteration < 0 ? std::string("bkprj") : Misc_Str("it", CountedFromOne(a_Iteration));
}

std::string Misc_FrameImageSuffix(int a_Iteration, int64_t a_Frame, bool a_Smoothed)
{
  // Only the iteration is shifted here; a_Frame already counts from 1, so iteration 1, frame 3,
  // smoothed gives "_it2_fr3_smth.i".
  return Misc_Str("_", Misc_IterationText(a_Iteration), "_fr", a_Frame, a_Smoothed ? kSmoothedTag : "", kImageExtension);
}

std::string Misc_CoefficientImageSuffix(int a_Iteration, int64_t a_Function, bool a_Smoothed)
{
  // Bypasses Misc_IterationText, so iteration -1 gives "_it0" and not "_bkprj".
  return Misc_Str("_it", CountedFromOne(a_Iteration), "_tf", a_Function, a_Smoothed ? kSmoothedTag : "", kImageExtension);
}

std::string Misc_FrameListSuffix(int a_Iteration, bool a_Smoothed)
{
  return Misc_Str("_", Misc_IterationText(a_Iteration), a_Smoothed ? kSmoothedTag : "", ".dyn");
}

std::string Misc_CoefficientListSuffix(int a_Iteration, bool a_Smoothed)
{
  return Misc_Str("_it", CountedFromOne(a_Iteration), a_Smoothed ? kSmoothedTag : "", ".tbf");
}

int Misc_CheckOutputDirectory(const oOutputManager& a_Manager, const std::string& a_Method)
{
  if (a_Manager.IsOutputDirectoryReady()) return 0;
  Misc_LogErr(Misc_Str("***** ", a_Method, " -> Output directory '", a_Manager.GetPathPrefix(), a_Manager.GetRootName(),
                       "' is not valid !"));
  return 1;
}

bool Misc_WriteAndCloseText(std::ofstream& a_File, const std::string& a_Text)
{
  a_File << a_Text;
  a_File.flush();
  // Read after the flush so that it covers buffered text too; the test after the close catches a
  // failure of the close itself.
  const bool written = a_File.good();
  a_File.close();
  return written && !a_File.fail();
}
