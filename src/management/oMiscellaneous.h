// Utilities shared by the converters and the writers: random seeding, the
// isotope table, byte swapping, rounding and in-place volume mirroring.
#ifndef VELDAR_OMISCELLANEOUS_H
#define VELDAR_OMISCELLANEOUS_H

#include <string>

// Seeds the process-wide generator (srandom) and returns the seed used. A
// negative seed is replaced by time (s) x process id, wrapped to 32 bits.
int Misc_InitRandomGenerator(int a_Seed);

// The real whose four bytes are those of a_Value in reverse order.
float Misc_EndianSwap(float a_Value);

// Half-life (s) and branching ratio of a named isotope; 0 for a name of the
// table, 1 (with half-life 0 and ratio 1) for any other name.
int Misc_GetIsotopeCharacteristics(const std::string& a_Isotope, float& a_HalfLife, float& a_BranchingRatio);

// True when a calibration factor, held in single precision as the command
// lines hold it, is a finite number above 0: the ECF multiplies every
// record, and 0, a negative factor or one that is no finite number would
// silently spoil them all. The range of -c and of a normalisation header's
// calibration line, and of the factor every data header states (the ECF,
// divided by the dose fraction in the Veldar list-mode header), which a
// reader takes in single precision.
bool Misc_IsCalibrationFactorInRange(double a_Factor);

// Rounds to the nearest integer, exact halves downward (2.5 -> 2, -2.5 -> -3).
int Round_Me(float a_Value);

// In-place mirrors of a volume of nx x ny x nz values, x fastest, then y,
// then z. A dimension below 1 leaves the volume unchanged. The mirror goes
// through a temporary copy of the whole volume: when that cannot be
// allocated, the volume is left unchanged and an error line is printed.
// The slices are copied on a_NbThreads threads (the result is the same for
// any count). 0, or 1 after that line.
int Misc_FlipX(float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipY(float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipZ(float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipXY(float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipXZ(float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipYZ(float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipXYZ(float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipX(double* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipY(double* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipZ(double* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipXY(double* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipXZ(double* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipYZ(double* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);
int Misc_FlipXYZ(double* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);

// Applies the single-precision mirror named by a_Axes ("NONE", "X", "Y", "Z",
// "XY", "XZ", "YZ", "XYZ", exact case); any other text changes nothing.
// 0, or 1 when the mirror failed (after its error line).
int Misc_FlipImage(const std::string& a_Axes, float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, int a_NbThreads = 1);

#endif
