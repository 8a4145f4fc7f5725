// The conversion run of one command line: drives the sinogram converter
// through its fixed sequence of operations.
#ifndef VELDAR_ORUNSEQUENCE_H
#define VELDAR_ORUNSEQUENCE_H

#include "oRunSettings.h"

class oOutputManager;
class oSinoModeCreation;

// Steps up to the conversion loop: creates the converter (returned in
// *app_Converter, owned by the caller, also after a failure), builds its
// tables, reads the inputs, computes the totals and the crystal map. 0, or 1
// after main's own error line.
int PrepareConversion(const RunSettings& a_Settings, oSinoModeCreation** app_Converter);

// The whole run: PrepareConversion, then the conversion into the Veldar
// histogram data file. After a success the converter and the manager are
// deleted, one empty line is printed and 0 returned; after a failure 1 is
// returned once main's line is printed, and nothing is deleted.
int RunConversionSequence(const RunSettings& a_Settings, oOutputManager* ap_Manager);

#endif
