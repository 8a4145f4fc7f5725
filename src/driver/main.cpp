// Entry point of veldar_converter: reads the command line, creates the output
// manager and its log, then runs the conversion sequence.
#include "oHelp.h"
#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oOutputManager.h"
#include "oRunSequence.h"
#include "oRunSettings.h"
#include "oThreadCheck.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <new>
#include <string>

namespace
{
// A command-line error: the line on standard error, the help, exit code 1.
[[noreturn]] void RefuseCommandLine(const std::string& a_Line)
{
  std::cerr << a_Line << std::endl;
  showHelp(1);
}
}  // namespace

int main(int argc, char** argv)
{
  // A write past a file-size limit (ulimit -f) then fails with "File too
  // large" instead of ending the process, so that the failed run keeps its
  // records and tells it.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc == 1) showHelp(0);
  std::cout << std::endl;

  RunSettings settings;
  // The numbers as given, read whole after the loop: a value followed by
  // anything (a decimal comma, a unit, a second number) is refused, never
  // read by its leading part.
  std::string threadsText = "1", calibrationText = "1", verboseText = "0", seedText = "-1";
  for (int i = 1; i < argc;)
  {
    const std::string option = argv[i];
    if (option == "-h" || option == "--help") showHelp(0);
    static const char* const kValueOptions[] = {"-o", "-s", "-p", "-r", "-n", "-a", "-A", "-c", "-v", "-T", "-S"};
    const bool takesValue = std::any_of(std::begin(kValueOptions), std::end(kValueOptions),
                                        [&](const char* known) { return option == known; });
    if (!takesValue)
    {
      std::cerr << "***** Unknown option " << option << " !" << std::endl;
      showHelp(1);
    }
    if (i >= argc - 1)
    {
      std::cerr << "***** Not enough arguments after option " << option << " !" << std::endl;
      showHelp(1);
    }
    const char* value = argv[i + 1];
    if (option == "-o") settings.m_RootName = value;
    else if (option == "-s") settings.m_ScatterHeader = value;
    else if (option == "-p") settings.m_PromptsHeader = value;
    else if (option == "-r") settings.m_RandomsHeader = value;
    else if (option == "-n") settings.m_NormalizationHeader = value;
    else if (option == "-a") { settings.m_AttenuationPath = value; settings.m_AttenuationType = 0; }
    else if (option == "-A") { settings.m_AttenuationPath = value; settings.m_AttenuationType = 1; }
    else if (option == "-c") calibrationText = value;
    else if (option == "-v") verboseText = value;
    else if (option == "-T") threadsText = value;
    else if (option == "-S") seedText = value;
    i += 2;
  }

  if (settings.m_RootName.empty()) RefuseCommandLine("***** Please provide a root output file name !");
  if (settings.m_PromptsHeader.empty()) RefuseCommandLine("***** Please provide an input prompts sinogram !");
  if (settings.m_NormalizationHeader.empty()) RefuseCommandLine("***** Please provide a normalization sinogram !");
  // The numbers are checked before anything is read or created. The thread
  // count bounds the memory: every thread needs its own scratch and output
  // buffers. It is read in 64 bits so that a count beyond 32 bits is refused
  // instead of wrapping.
  int64_t threads = 0;
  if (!Misc_ReadWholeInteger(threadsText, threads) || threads < 1 || threads > kMaxNbThreads)
    RefuseCommandLine(Misc_Str("***** Number of threads must be between 1 and ", kMaxNbThreads,
                               " (", threadsText, " given) !"));
  settings.m_NbThreads = static_cast<int>(threads);
  double calibration = 0.0;
  if (!Misc_ReadWholeReal(calibrationText, calibration) || !Misc_IsCalibrationFactorInRange(calibration))
    RefuseCommandLine(Misc_Str("***** Calibration factor must be a finite number above 0 (", calibrationText,
                               " given) !"));
  settings.m_CalibrationFactor = static_cast<float>(calibration);
  if (!Misc_ReadWholeInt32(verboseText, settings.m_Verbose))
    RefuseCommandLine(Misc_Str("***** Verbose level must be a 32-bit integer (", verboseText, " given) !"));
  if (!Misc_ReadWholeInt32(seedText, settings.m_Seed))
    RefuseCommandLine(Misc_Str("***** Seed must be a 32-bit integer (", seedText, " given) !"));
  settings.m_Verbose = std::min(settings.m_Verbose, 3);

  oOutputManager* manager = new oOutputManager(settings.m_RootName, settings.m_Verbose);
  manager->LogCommandLine(argc, argv);

  // The readers and the conversion loop allocate the sinograms and their
  // buffers; a machine without the memory for them gets an error line
  // instead of an abort.
  try
  {
    return RunConversionSequence(settings, manager);
  }
  catch (const std::bad_alloc&)
  {
    Misc_LogErr("***** Not enough memory for the conversion !");
    return 1;
  }
}
