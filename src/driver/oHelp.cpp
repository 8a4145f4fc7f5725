/*
 * Prints a fixed usage text and ends the process. The text is a constant table of lines held in
 * this unit; showHelp walks it in order and then exits with the status its caller chose, so one
 * function serves both a requested help page and a usage error.
 */
#include "oHelp.h"

#include <cstdlib>
#include <iostream>

namespace
{
// One entry is one printed line, and an empty string gives a blank line. Defaults quoted here are
// plain text: changing one in RunSettings, such as the thread count of 1, means editing this table
// too.
const char* const kHelpLines[] = {
  "",
  "Usage:  veldar_converter  -o output_root    -n sino_norm.h33",
  "                          -p sino_pt.s.hdr  -r sino_srm.h33)",
  "                         [-s sino_sct_00.s.hdr]",
  "                         [-a mumap.v.hdr] OR [-A sino_at.s]",
  "                         [-c calib_factor]",
  "                         [-S seed] [-v verbose]",
  "                         [-T nbThread]",
  "",
  "   [Mandatory options]:",
  "   -o  value: give the root output file name (no path allowed, it will be created in working directory)",
  "   -n  value: give the normalisation sinogram header file name",
  "   -p  value: give the prompts sinogram header file name (alternative to -t)",
  "   -r  value: give the smoothed randoms sinogram header file name (useful when -p is used)",
  "",
  "   [Options]:",
  "   -s  value: give the scatter sinogram header file name",
  "   -a  value: give the file name of the mu-map interfile header (have to provide a crystal map -c) (alternative to -A)",
  "   -A  value: give the attenuation sinogram data file (supposed to have same dimensions as other sinograms) (alternative to -a)",
  "   -c  value: give the calibration factor associated to the acquisition. Found in normalisation file norm.n.hdr (Global Scanner Calibration Factor) (default: 1)",
  "   -T  value: give the number of threads for computation (default: 1)",
  "   -S  value: random generator seed (negative seeds will take time and pid)",
  "   -v  value: give the verbose level",
  "   -h       : print this help page and quit",
  "",
  "  This program is used to create generic Veldar data-files from Siemens Biograph mMR sinograms resulting from the use of the e7 tools.",
  "",
  "  Compiled with OpenMP",
  "",
  "  Build date: jeudi 2 juillet 2020, 21:14:17 (UTC+0200)",
  "",
};
}  // namespace

void showHelp(int a_Status)
{
  for (const char* line : kHelpLines) std::cout << line << std::endl;
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(a_Status);
}
