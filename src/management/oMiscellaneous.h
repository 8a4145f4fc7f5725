// Free utilities shared by the converters.
#ifndef VELDAR_OMISCELLANEOUS_H
#define VELDAR_OMISCELLANEOUS_H

#include <cstdint>

// Seeds the process-wide generator (srandom) and returns the seed used. A
// negative seed is replaced by time in seconds x process id, in wrapping
// 32-bit signed arithmetic.
int32_t Misc_InitRandomGenerator(int32_t a_Seed);

#endif
