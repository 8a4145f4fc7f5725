// Helpers of the histogram conversion loop (oSinoModeCreationOutput.cpp).
#ifndef VELDAR_OSINOMODECREATIONOUTPUT_H
#define VELDAR_OSINOMODECREATIONOUTPUT_H

#include <cstdint>

// Block a_Block of the static split of a_Length list positions into
// a_NbBlocks blocks (at least 1), one per thread: with q = L / T and
// r = L mod T, block t < r holds q + 1 positions from t (q + 1), every other
// block q positions from r + t q. The blocks own the skipped and lost
// counts, the failure flags and the progress counter (block 0) of the loop;
// the records of all blocks follow one another in list order in the data
// file.
void Misc_ComputeThreadBlock(int64_t a_Length, int a_NbBlocks, int a_Block, int64_t* ap_First, int64_t* ap_Count);

// Record time of the bin at list position a_Position, ms: the start time for
// position 0, the end time minus 0.1 ms truncated toward zero (the end minus
// 1 ms) for every other.
uint32_t Misc_HistogramEventTime(int64_t a_Position, int32_t a_StartTimeMs, int32_t a_EndTimeMs);

#endif
