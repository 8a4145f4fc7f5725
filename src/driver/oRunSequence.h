// The conversion run of one command line: drives the sinogram converter
// through its fixed sequence of operations.
#ifndef VELDAR_ORUNSEQUENCE_H
#define VELDAR_ORUNSEQUENCE_H

#include "oRunSettings.h"

class oOutputManager;

// Returns 0 after a successful run, having deleted the converter and the
// manager; any failure ends the process with exit code 1 after main's line.
int RunConversionSequence(const RunSettings& a_Settings, oOutputManager* ap_Manager);

#endif
