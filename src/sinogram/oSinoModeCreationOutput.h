// Helpers of the histogram conversion loop (oSinoModeCreationOutput.cpp).
#ifndef VELDAR_OSINOMODECREATIONOUTPUT_H
#define VELDAR_OSINOMODECREATIONOUTPUT_H

#include <cstdint>

// The block of list positions of thread a_Thread when a_Length positions are
// split over a_NbThreads threads (at least 1): with q = L / T and r = L mod T,
// thread t < r takes q + 1 positions from t (q + 1), every other thread q
// positions from r + t q. Each thread's partial file so holds one contiguous
// stretch of the list, and the merge in thread order restores list order.
void Misc_ComputeThreadBlock(int64_t a_Length, int a_NbThreads, int a_Thread, int64_t* ap_First, int64_t* ap_Count);

// Record time of the bin at list position a_Position, ms: the start time for
// position 0, the end time minus 0.1 ms truncated toward zero (the end minus
// 1 ms) for every other.
uint32_t Misc_HistogramEventTime(int64_t a_Position, int32_t a_StartTimeMs, int32_t a_EndTimeMs);

#endif
