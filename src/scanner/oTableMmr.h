// The sinogram format of the Biograph mMR: 344 radial elements x 252 views x
// 837 sinograms, span 11, maximum ring difference 60, no view mashing, 64
// rings. It knows which ring pairs every sinogram stands for (the michelogram
// and the span table), which two transaxial positions every (radial element,
// view) joins (the ring conversion tables), and so the crystal pairs of every
// sinogram bin.
//
// Michelogram of span s (odd, at least 1), h = (s - 1) / 2: the (2D + 1) / s
// segments are stored in the order 0, +1, -1, +2, -2, ...; segment n holds the
// ring pairs whose difference ring 1 - ring 2 lies in n*s - h .. n*s + h, and
// its sinograms follow one another by ring sum (one pair per sinogram at span
// 1, numbered by the smaller ring). The ring pairs of a sinogram come in order
// of decreasing ring difference.
//
// Span-table text file: whitespace-separated tokens; a leading label, then for
// every sinogram in order its ring pairs "<ring1,ring2>" followed by the next
// sinogram's label (a token holding ":", or any token without "<"), e.g.
//   0: <0,0> 1: <1,0> <0,1> 2: ...
//
// All tables are filled on the main thread before any parallel work and only
// read afterwards; every query is then safe from any number of threads.
#ifndef VELDAR_OTABLEMMR_H
#define VELDAR_OTABLEMMR_H

#include <cstdint>
#include <string>

class oScanner;

class oTableMmr
{
  public:
    oTableMmr(oScanner* ap_Scanner, int a_Verbose);
    ~oTableMmr();
    oTableMmr(const oTableMmr&) = delete;
    oTableMmr& operator=(const oTableMmr&) = delete;

    // ---- Michelogram and span table (oTableMmr.cpp) ----

    // Fills the span table: built from the span-11 michelogram for an empty
    // name, read from a span-table text file otherwise. 0, or 1 after an
    // error line.
    int ReadSpanTable(std::string a_FileName);

    // The michelogram formulas hold for an odd span whose segments tile the
    // ring differences -m_MaxRingDiff .. m_MaxRingDiff exactly, that is when
    // the span divides 2 x 60 + 1 = 121: spans 1, 11 and 121. The two
    // conversions refuse every other span (no pair, kNoSinogram), and the
    // scanner's sinogram count is 0 for them (oScanner::ComputeNbSinoFromSpanAndMaxRingDiff).
    static constexpr unsigned int kNoSinogram = static_cast<unsigned int>(-1);

    // Ring pairs of sinogram a_Sino of the michelogram of a_Span: out[0] =
    // count, then ring 1 and ring 2 of every pair. The caller provides
    // a_Span + 2 entries. An index beyond the michelogram, or a span refused
    // (above), gives a count of 0.
    void SinoToRings(const unsigned int& a_Span, const unsigned int& a_Sino, unsigned int* ap_Out) const;
    // Sinogram index of a ring pair in the michelogram of a_Span; the inverse
    // of SinoToRings. A ring difference beyond the maximum gives an index of
    // at least the michelogram's number of sinograms; a span refused gives
    // kNoSinogram.
    unsigned int RingsToSino(const unsigned int& a_Span, const unsigned int& a_Ring1, const unsigned int& a_Ring2) const;

    // Queries on the span table; no range check (sinogram below
    // m_NbSinograms, pair below the sinogram's count).
    int GetNbRingPairsBySinoIndex(int a_Sino) const;
    void GetRingPairBySinoIndex(int a_Sino, int a_Pair, unsigned int* ap_Ring1, unsigned int* ap_Ring2) const;
    void GetRingPairsBySinoIndex(int a_Sino, unsigned int* ap_Ring1s, unsigned int* ap_Ring2s) const;
    // Sinogram index of a ring pair of the span table; -1 for a pair of no sinogram.
    int GetSinoIndexFromRingPair(unsigned int a_Ring1, unsigned int a_Ring2) const;
    // Ring-sum plane of the first ring pair of a sinogram (the scatter plane).
    int GetPlaneBySinoIndex(int a_Sino) const;

    // Segment number of a storage index of the michelogram (order 0, +1, -1,
    // +2, -2, ...) and the reverse.
    static int GetSegmentOfStorageIndex(int a_StorageIndex)
    {
      if (a_StorageIndex == 0) return 0;
      return (a_StorageIndex % 2 == 1) ? (a_StorageIndex + 1) / 2 : -(a_StorageIndex / 2);
    }
    static int GetStorageIndexOfSegment(int a_Segment)
    {
      return (a_Segment > 0) ? 2 * a_Segment - 1 : -2 * a_Segment;
    }

    // Linear index of a sinogram bin in a [sinogram][view][radial element]
    // array (radial element fastest), 64-bit.
    static int64_t ComputeBinIndex(int a_Sino, int a_View, int a_Element, int a_NbViews, int a_NbElements)
    {
      return (static_cast<int64_t>(a_Sino) * a_NbViews + a_View) * a_NbElements + a_Element;
    }
    // The same in the mMR format's own dimensions.
    int64_t GetBinIndex(int a_Sino, int a_View, int a_Element) const
    {
      return ComputeBinIndex(a_Sino, a_View, a_Element, m_NbViews, m_NbElements);
    }

    // ---- Ring conversion tables and bins to crystal pairs (oTableMmrRingTables.cpp) ----

    // Fills the two position tables and the two reverse tables. Always 0.
    int ComputeRingTables();
    // Crystal-ID pairs of all lines of response of a bin, in span-table order;
    // returns their number, 0 when the bin touches a gap. The arrays must hold
    // the sinogram's pair count, which never exceeds m_Span. Table look-ups
    // only: no allocation, no lock.
    int GetLORsFromSinoBin(int a_Sino, int a_View, int a_Element, unsigned int* ap_IDs1, unsigned int* ap_IDs2) const;
    // The two transaxial positions (0..503, gaps included) of a bin, by the formula.
    void ElemView2CrystalIDs(int a_Element, int a_View, int* ap_Position1, int* ap_Position2) const;
    // The two transaxial positions of a bin, from the tables.
    void GetCrystalIDsFromElemView(int a_Element, int a_View, int* ap_Position1, int* ap_Position2) const;
    // Radial element and view of a position pair (either order); -1 and -1
    // for a pair that no bin has.
    void GetElemViewFromCrystalIDs(int* ap_Element, int* ap_View, int a_Position1, int a_Position2) const;

    std::string m_SpanTableFile;  // file name given to the last ReadSpanTable

    // mMR format constants, from the scanner (oScanner).
    int m_NbElements;          // radial elements
    int m_NbViews;             // views
    int m_NbPositionsPerRing;  // transaxial positions of a ring, gaps included
    int m_NbSinograms;         // sinograms at span 11
    int m_Span;                // axial compression
    int m_Mashing;             // view mashing; the ring tables support 1 only
    int m_MaxRingDiff;         // maximum ring difference
    int m_Verbose;
    int m_NbRings;             // rings
    oScanner* mp_Scanner;      // not owned

  private:
    // Releases one owned table and marks it absent.
    template <typename T>
    static void ReleaseTable(T*& ap_Table)
    {
      delete[] ap_Table;
      ap_Table = nullptr;
    }

    // Michelogram of a span: every segment formula lives here.
    bool IsServedSpan(unsigned int a_Span) const;
    int GetNbSegments(unsigned int a_Span) const;
    int GetSegmentSize(unsigned int a_Span, int a_StorageIndex) const;
    int GetFirstSinoOfSegment(unsigned int a_Span, int a_StorageIndex) const;

    // Span table storage: m_Span pair slots per sinogram, so no sinogram can
    // hold more pairs than the callers' arrays are told to provide.
    int64_t GetRingPairSlot(int a_Sino, int a_Pair) const
    {
      return (static_cast<int64_t>(a_Sino) * m_Span + a_Pair) * 2;
    }
    int GetRingPairIndex(unsigned int a_Ring1, unsigned int a_Ring2) const;
    void AllocateSpanTable();
    void ReleaseSpanTable();
    int DecodeRingPair(const std::string& a_Token, unsigned int* ap_Ring1, unsigned int* ap_Ring2) const;
    int ReadSpanTableFile(const std::string& a_FileName);

    // Ring conversion tables.
    int64_t GetPositionSlot(int a_Element, int a_View, int a_MashingEntry) const
    {
      return (static_cast<int64_t>(a_Element) * m_NbViews + a_View) * m_Mashing + a_MashingEntry;
    }
    int64_t GetPositionPairSlot(int a_Position1, int a_Position2) const;
    void ReleaseRingTables();

    uint16_t* mp_NbRingPairs;       // [sinogram] number of ring pairs
    unsigned int* mp_RingPairs;     // [sinogram][m_Span slots][ring 1, ring 2]
    int* mp_SinoOfRingPair;         // [ring 1][ring 2] sinogram index, -1 for none
    int* mp_Position1;              // [element][view][mashing] first transaxial position
    int* mp_Position2;              // [element][view][mashing] second transaxial position
    int* mp_ElementOfPositions;     // [position][position] radial element, -1 for none
    int* mp_ViewOfPositions;        // [position][position] view, -1 for none
};

#endif
