// The per-bin worker of the histogram conversion loop: turns the sinogram bin
// at one list position into its encoded record (Veldar histogram record or
// generic list-mode record). It only reads the converter and writes only the
// record space and the per-thread scratch its caller hands it, so that any
// number of threads may call it at once; it allocates nothing.
#ifndef VELDAR_OHISTOGRAMBINWORKER_H
#define VELDAR_OHISTOGRAMBINWORKER_H

#include "oListModeEvent.h"
#include "oSiddonProjection.h"
#include "oVeldarHistogramRecord.h"

#include <cstddef>
#include <cstdint>

class oSinoModeCreation;

// Bytes of a cache line: data that one thread writes while others read
// their own data nearby is kept on lines of its own, so that the threads of
// the loop do not invalidate each other's caches.
constexpr std::size_t kCacheLineBytes = 64;

// Read-only settings of one conversion run, shared by all threads (read for
// every bin: on lines of their own).
struct alignas(kCacheLineBytes) HistogramRunContext
{
  const oSinoModeCreation* mp_Converter = nullptr;
  const int32_t* mp_BinList = nullptr;  // null: the list holds every bin, list[p] = p
  const double* mp_CrystalCentres = nullptr;  // Misc_ComputeCrystalCentres, for the projection through the mu-map
  int64_t m_Length = 0;                 // L, listed bins
  int m_NbThreads = 1;
  bool m_VeldarFormat = true;
  bool m_EqualLORs = true;
  int16_t m_MaxLORs = 0;                // M = (span / 2 + 1) x mashing
  VeldarHistogramRecordLayout m_Layout;
};

// Scratch of one worker thread: the crystal pairs of the current bin, the
// generic list-mode event being encoded and the tracer's buffers.
struct alignas(kCacheLineBytes) HistogramWorkerScratch
{
  // Crystal pairs a bin can hold (a span-11 bin has 6).
  static constexpr int kMaxLORs = 100;
  HistogramWorkerScratch() : m_Event(kMaxLORs) {}
  uint32_t m_CrystalID1[kMaxLORs];
  uint32_t m_CrystalID2[kMaxLORs];
  oListModeEvent m_Event;
  oSiddonScratch m_Siddon;
};

// What the worker tells about one bin besides its bytes.
struct HistogramBinOutcome
{
  int m_Expected = 0;         // items the record must count (2 n + 7 or 3 n + 6)
  bool m_InvalidACF = false;  // generic list-mode format: an ACF below 1 was written
};

// Bytes of the largest record of the run (the slot size a caller reserves
// per bin): the most lines of response a bin of the loaded sinograms has,
// or M entries with the padding.
std::size_t Misc_HistogramMaxRecordBytes(const HistogramRunContext& a_Run);

// The bin index at list position a_Position.
int64_t Misc_ListedBin(const HistogramRunContext& a_Run, int64_t a_Position);

// Sinogram, view and radial element of a bin index; the forward formula is
// oTableMmr::ComputeBinIndex.
void Misc_DecomposeBinIndex(int64_t a_Bin, const oSinoModeCreation& a_Converter, int* ap_Sino, int* ap_View,
                            int* ap_Element);

// Encodes the bin at list position a_Position into ap_Record (room for
// Misc_HistogramMaxRecordBytes bytes); returns its size, 0 for a skipped bin
// (normalisation factor 0 or below, or no line of response).
std::size_t Misc_EncodeHistogramBin(const HistogramRunContext& a_Run, HistogramWorkerScratch& a_Scratch,
                                    int64_t a_Position, unsigned char* ap_Record, HistogramBinOutcome* ap_Outcome);

// The prompt count of the float32 field of a Veldar record: truncated
// toward zero through an integer, so that a count between -1 and 0 is +0.
// Values of 2^24 and beyond are integers already and kept (infinities and
// not-a-number too).
float Misc_TruncatedFloatCount(float a_Count);
// The prompt count of the 16-bit field of a generic list-mode record: the
// count truncated toward zero, reduced modulo 2^16; 0 for not-a-number and
// infinities, whose every finite neighbour beyond 2^63 reduces to 0 as well.
int16_t Misc_TruncatedShortCount(float a_Count);

#endif
