// Entry point of veldar_converter: reads the command line, creates the output
// manager and its log, then runs the conversion sequence.
#include "oHelp.h"
#include "oOutputManager.h"
#include "oRunSequence.h"
#include "oRunSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
// strtol in base 10, kept as a signed 32-bit value (wraps like a plain cast).
int ReadInt(const char* a_Text)
{
  return static_cast<int>(static_cast<long>(std::strtol(a_Text, nullptr, 10)));
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc == 1) showHelp(0);
  std::cout << std::endl;

  RunSettings settings;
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
    else if (option == "-c") settings.m_CalibrationFactor = static_cast<float>(std::strtod(value, nullptr));
    else if (option == "-v") settings.m_Verbose = ReadInt(value);
    else if (option == "-T") settings.m_NbThreads = ReadInt(value);
    else if (option == "-S") settings.m_Seed = ReadInt(value);
    i += 2;
  }

  if (settings.m_RootName.empty())
  {
    std::cerr << "***** Please provide a root output file name !" << std::endl;
    showHelp(1);
  }
  if (settings.m_PromptsHeader.empty())
  {
    std::cerr << "***** Please provide an input prompts sinogram !" << std::endl;
    showHelp(1);
  }
  if (settings.m_NormalizationHeader.empty())
  {
    std::cerr << "***** Please provide a normalization sinogram !" << std::endl;
    showHelp(1);
  }
  settings.m_Verbose = std::min(settings.m_Verbose, 3);

  oOutputManager* manager = new oOutputManager(settings.m_RootName, settings.m_Verbose);
  manager->LogCommandLine(argc, argv);

  return RunConversionSequence(settings, manager);
}
