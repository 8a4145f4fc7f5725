// Converts a Biograph mMR 32-bit list-mode acquisition with the library's
// list-mode converter (oListModeCreation): the vendor list-mode header and
// its stream, the normalisation frames, and optionally the scatter and
// randoms frames and a mu-map, into one generic list-mode file (.tlm) or
// Veldar list-mode data file (.vdf) per replicate, with their headers.
//
// Usage: see kUsageLines. The outputs go into the directory <root> of the
// working directory, with the log <root>/<root>.log, as for veldar_converter:
//   <root>/<root>.tlm + .tlm.hdr (generic format) or <root>/<root>.vdf + .vdh
//   (Veldar format); with several replicates <root>/<root>_rep<N>.tlm + .hdr
//   or <root>/<root>_rep<N>.vdf.
// Exit code 0 after a completed conversion or the usage text, 1 after any
// error (its lines on standard error and in the log).
//
// The converter is driven in the order its life cycle asks for: the
// conversion table, the crystal map, the normalisation, scatter and randoms
// frames, the mu-map, the run, and its destruction (the word and event
// summary at verbose 1 or more).
#include "oInterfileKeyReading.h"
#include "oListModeCreation.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oOutputManager.h"
#include "oThreadCheck.h"

#include <csignal>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace
{
const char* const kUsageLines[] = {
  "Usage: convert_listmode -o root -l listmode.l.hdr -n norm_frames.txt",
  "                        [-s scatter_frames.txt] [-r randoms_frames.txt] [-a mumap.v.hdr]",
  "                        [-f generic|veldar] [-d dose_fraction] [-R replicates] [-t slice_ms]",
  "                        [-c calib_factor] [-T nbThread] [-S seed] [-v verbose]",
  "",
  "   -o  root name of the output (no path: the directory <root> is created in the working directory)",
  "   -l  vendor list-mode header, naming the 32-bit list-mode stream",
  "   -n  frame list of the normalisation sinograms",
  "   -s  frame list of the scatter sinograms (their frames are the frames of the corrections)",
  "   -r  frame list of the randoms sinograms (as many frames as the scatter)",
  "   -a  mu-map Interfile header: attenuation factors traced through it for every event",
  "   -f  output format: generic list-mode file (.tlm, default) or Veldar list-mode data (.vdf)",
  "   -d  fraction of the events kept, 0 to 1 (default 1: every event)",
  "   -R  number of replicates, 1 to 65535 (default 1)",
  "   -t  length in ms of the time slices dealt round the replicates (default 1000)",
  "   -c  calibration factor, a finite number above 0 (default 1)",
  "   -T  number of threads, 1 to 1024 (default 1)",
  "   -S  random seed of the thinning (default -1: time x process id)",
  "   -v  verbose level, 0 to 3 (default 0)",
  "   -h  this help",
};

// Highest verbose level: the levels above trace every word and event.
const long long kMaxVerbose = 3;
// Slices dealt round the replicates by default, ms.
const unsigned int kDefaultSliceMs = 1000;
// Most replicates the run counts (a 16-bit number).
const long long kMaxReplicates = std::numeric_limits<unsigned short>::max();

// Values of the command line, as given.
struct ListModeSettings
{
  std::map<char, std::string> m_Values;
  std::string Get(char a_Option, const std::string& a_Default = "") const
  {
    const auto found = m_Values.find(a_Option);
    return found == m_Values.end() ? a_Default : found->second;
  }
};

void PrintUsage(std::ostream& a_Stream)
{
  for (const char* line : kUsageLines) a_Stream << line << std::endl;
}

// A command-line error: the line, the usage, exit code 1.
int Refuse(const std::string& a_Line)
{
  std::cerr << a_Line << std::endl;
  PrintUsage(std::cerr);
  return 1;
}

// main's own error line after a failed step, which has told its own.
int Fail(const char* a_Line)
{
  Misc_LogErr(a_Line);
  return 1;
}

// The conversion itself, with the output manager in place.
int Convert(const ListModeSettings& a_Settings, int a_NbThreads, int a_Seed, int a_Verbose, double a_DoseFraction,
            unsigned short a_NbReplicates, unsigned int a_SliceMs, float a_CalibrationFactor)
{
  const std::string root = a_Settings.Get('o');
  const std::string muMap = a_Settings.Get('a');
  auto converter = std::make_unique<oListModeCreation>("mmr", a_Seed, a_NbThreads, a_Verbose);
  if (converter->InitConversionTable()) return Fail("***** Error while initializing the conversion table !");
  if (converter->InitCrystalMap("", false)) return Fail("***** Error while initializing the crystal map !");
  if (converter->InitNormalization(a_Settings.Get('n'), a_CalibrationFactor))
    return Fail("***** Error while initializing the normalization frames !");
  if (!a_Settings.Get('s').empty() && converter->InitScatter(a_Settings.Get('s'), ""))
    return Fail("***** Error while initializing the scatter frames !");
  if (!a_Settings.Get('r').empty() && converter->InitRandom(a_Settings.Get('r')))
    return Fail("***** Error while initializing the randoms frames !");
  if (!muMap.empty())
  {
    converter->SetAttenuationMode(0);
    if (converter->InitAttenuation(muMap, true)) return Fail("***** Error while initializing the mu-map !");
  }
  const bool veldar = a_Settings.Get('f', "generic") == "veldar";
  if (converter->ProcessListMode(a_Settings.Get('l'), root, false, veldar, a_DoseFraction, a_NbReplicates, a_SliceMs,
                                 false, true))
    return Fail("***** Error while processing the list-mode file !");
  return 0;
}
}  // namespace

int main(int argc, char** argv)
{
  // A write past a file-size limit (ulimit -f) then fails with "File too
  // large" instead of ending the process, so that the failed run keeps its
  // records and tells it.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc == 1)
  {
    PrintUsage(std::cout);
    return 0;
  }
  ListModeSettings settings;
  const std::string valueOptions = "olnsrafdRtcTSv";
  for (int i = 1; i < argc; i += 2)
  {
    const std::string option = argv[i];
    if (option == "-h" || option == "--help")
    {
      PrintUsage(std::cout);
      return 0;
    }
    if (option.size() != 2 || option[0] != '-' || valueOptions.find(option[1]) == std::string::npos)
      return Refuse("***** Unknown option " + option + " !");
    if (i + 1 >= argc) return Refuse("***** Not enough arguments after option " + option + " !");
    settings.m_Values[option[1]] = argv[i + 1];
  }

  if (settings.Get('o').empty()) return Refuse("***** Please provide a root output file name !");
  if (settings.Get('l').empty()) return Refuse("***** Please provide an input list-mode header !");
  if (settings.Get('n').empty()) return Refuse("***** Please provide a normalization frame list !");
  const std::string format = settings.Get('f', "generic");
  if (format != "generic" && format != "veldar")
    return Refuse("***** Output format must be generic or veldar (" + format + " given) !");
  // Every number is refused before anything is read or created.
  int64_t threads = 0, verbose = 0, replicates = 0, slice = 0;
  int seed = 0;
  double dose = 0.0, calibration = 0.0;
  const std::string threadsText = settings.Get('T', "1");
  if (!Misc_ReadWholeInteger(threadsText, threads) || threads < 1 || threads > kMaxNbThreads)
    return Refuse(Misc_Str("***** Number of threads must be between 1 and ", kMaxNbThreads, " (", threadsText,
                           " given) !"));
  const std::string seedText = settings.Get('S', "-1");
  if (!Misc_ReadWholeInt32(seedText, seed))
    return Refuse("***** Seed must be a 32-bit integer (" + seedText + " given) !");
  const std::string verboseText = settings.Get('v', "0");
  if (!Misc_ReadWholeInteger(verboseText, verbose) || verbose < 0 || verbose > kMaxVerbose)
    return Refuse(Misc_Str("***** Verbose level must be between 0 and ", kMaxVerbose, " (", verboseText, " given) !"));
  const std::string doseText = settings.Get('d', "1");
  if (!Misc_ReadWholeReal(doseText, dose) || !(dose >= 0.0 && dose <= 1.0))
    return Refuse("***** Dose fraction must be a number from 0 to 1 (" + doseText + " given) !");
  const std::string replicatesText = settings.Get('R', "1");
  if (!Misc_ReadWholeInteger(replicatesText, replicates) || replicates < 1 || replicates > kMaxReplicates)
    return Refuse(Misc_Str("***** Number of replicates must be between 1 and ", kMaxReplicates, " (", replicatesText,
                           " given) !"));
  const std::string sliceText = settings.Get('t', std::to_string(kDefaultSliceMs));
  if (!Misc_ReadWholeInteger(sliceText, slice) || slice < 1 || slice > std::numeric_limits<unsigned int>::max())
    return Refuse(Misc_Str("***** Replicate time slice must be between 1 and ", std::numeric_limits<unsigned int>::max(),
                           " ms (", sliceText, " given) !"));
  const std::string calibrationText = settings.Get('c', "1");
  if (!Misc_ReadWholeReal(calibrationText, calibration) || !Misc_IsCalibrationFactorInRange(calibration))
    return Refuse("***** Calibration factor must be a finite number above 0 (" + calibrationText + " given) !");

  // The output directory, its lock and the log, as for veldar_converter.
  oOutputManager manager(settings.Get('o'), static_cast<int>(verbose));
  manager.LogCommandLine(argc, argv);
  try
  {
    return Convert(settings, static_cast<int>(threads), seed, static_cast<int>(verbose), dose,
                   static_cast<unsigned short>(replicates), static_cast<unsigned int>(slice),
                   static_cast<float>(calibration));
  }
  catch (const std::bad_alloc&)
  {
    Misc_LogErr("***** Not enough memory for the conversion !");
    return 1;
  }
}
