// oTableMmr: the ring conversion tables, which give the two transaxial
// positions (0 .. 503, gaps included) of every (radial element, view) and the
// reverse, and the crystal pairs of a sinogram bin.
//
// Positions of radial element i and view j (E elements, P positions):
//   position 1 = i / 2 + j - E / 4,  position 2 = j + P / 2 + E / 4 - (i + 1) / 2,
// each wrapped once into 0 .. P-1. Element E / 2 of view j joins j and j + P / 2.
#include "oMessages.h"
#include "oScanner.h"
#include "oTableMmr.h"

#include <algorithm>

// Since i / 2 and (i + 1) / 2 round up at different elements, stepping the element by one moves
// one end of the line at a time, in turn. With E = 344 and P = 504, view 0 gives (503, 252) for
// element 171, (0, 252) for element 172 and (0, 251) for element 173.
void oTableMmr::ElemView2CrystalIDs(int a_Element, int a_View, int* ap_Position1, int* ap_Position2) const
{
  const int quarterElements = m_NbElements / 4;
  int position1 = a_Element / 2 + a_View - quarterElements;
  int position2 = a_View + m_NbPositionsPerRing / 2 + quarterElements - (a_Element + 1) / 2;
  // One correction is enough only while element and view stay within their table ranges. In the
  // same example, element 0 of view 0 gives -86, which becomes 418.
  if (position1 < 0) position1 += m_NbPositionsPerRing;
  else if (position1 >= m_NbPositionsPerRing) position1 -= m_NbPositionsPerRing;
  if (position2 < 0) position2 += m_NbPositionsPerRing;
  else if (position2 >= m_NbPositionsPerRing) position2 -= m_NbPositionsPerRing;
  *ap_Position1 = position1;
  *ap_Position2 = position2;
}

// Row-major index into a P x P table, with the first factor widened so that the product is formed
// in 64 bits. Passing P and 0 gives one past the last slot, which ComputeRingTables uses as the
// table size.
int64_t oTableMmr::GetPositionPairSlot(int a_Position1, int a_Position2) const
{
  return static_cast<int64_t>(a_Position1) * mp_Scanner->m_NbPositionsPerRing + a_Position2;
}

void oTableMmr::ReleaseRingTables()
{
  ReleaseTable(mp_Position1);
  ReleaseTable(mp_Position2);
  ReleaseTable(mp_ElementOfPositions);
  ReleaseTable(mp_ViewOfPositions);
}

int oTableMmr::ComputeRingTables()
{
  if (m_Verbose >= 1) Misc_LogOut("oTableMmr::ComputeRingTables() -> Compute the ring conversion tables");
  // Must precede the allocations, which overwrite the four pointers.
  ReleaseRingTables();
  const int64_t nbBinEntries = GetPositionSlot(m_NbElements, 0, 0);
  const int64_t nbPositionPairs = GetPositionPairSlot(mp_Scanner->m_NbPositionsPerRing, 0);
  mp_Position1 = new int[nbBinEntries]();
  mp_Position2 = new int[nbBinEntries]();
  mp_ElementOfPositions = new int[nbPositionPairs];
  mp_ViewOfPositions = new int[nbPositionPairs];
  // Position pairs that no bin joins keep -1, which GetElemViewFromCrystalIDs then returns as both
  // element and view.
  std::fill(mp_ElementOfPositions, mp_ElementOfPositions + nbPositionPairs, -1);
  std::fill(mp_ViewOfPositions, mp_ViewOfPositions + nbPositionPairs, -1);
  for (int element = 0; element < m_NbElements; element++)
  {
    for (int view = 0; view < m_NbViews; view++)
    {
      int position1 = 0, position2 = 0;
      ElemView2CrystalIDs(element, view, &position1, &position2);
      mp_Position1[GetPositionSlot(element, view, 0)] = position1;
      mp_Position2[GetPositionSlot(element, view, 0)] = position2;
      // Both orders are stored, so the reverse lookup does not depend on which crystal comes
      // first: with P = 504, positions 0 and 252 fill slots 252 and 127008.
      for (int64_t slot : {GetPositionPairSlot(position1, position2), GetPositionPairSlot(position2, position1)})
      {
        mp_ElementOfPositions[slot] = element;
        mp_ViewOfPositions[slot] = view;
      }
    }
  }
  return 0;
}

int oTableMmr::GetLORsFromSinoBin(int a_Sino, int a_View, int a_Element, unsigned int* ap_IDs1, unsigned int* ap_IDs2) const
{
  const int64_t binSlot = GetPositionSlot(a_Element, a_View, 0);
  const int position1 = mp_Position1[binSlot];
  const int position2 = mp_Position2[binSlot];
  const oScanner& scanner = *mp_Scanner;
  // A line with an end in a gap has no crystal pair. The output arrays stay untouched, and
  // Misc_EncodeHistogramBin skips the bin on 0.
  if (scanner.IsGapPosition(position1) || scanner.IsGapPosition(position2)) return 0;
  const int nbPairs = mp_NbRingPairs[a_Sino];
  if (nbPairs == 0) return 0;
  const int indexInRing1 = scanner.GetGapFreePosition(position1);
  const int indexInRing2 = scanner.GetGapFreePosition(position2);
  // The lines of a bin share both transaxial positions and differ in their rings, stored
  // interleaved: pair 2 reads entries 4 and 5.
  const unsigned int* rings = &mp_RingPairs[GetRingPairSlot(a_Sino, 0)];
  for (int pair = 0; pair < nbPairs; pair++)
  {
    ap_IDs1[pair] = static_cast<unsigned int>(scanner.GetCrystalID(static_cast<int>(rings[2 * pair]), indexInRing1));
    ap_IDs2[pair] = static_cast<unsigned int>(scanner.GetCrystalID(static_cast<int>(rings[2 * pair + 1]), indexInRing2));
  }
  return nbPairs;
}

void oTableMmr::GetCrystalIDsFromElemView(int a_Element, int a_View, int* ap_Position1, int* ap_Position2) const
{
  const int64_t slot = GetPositionSlot(a_Element, a_View, m_Mashing - 1);
  *ap_Position1 = mp_Position1[slot];
  *ap_Position2 = mp_Position2[slot];
}

// Both positions must lie in 0 .. P-1, gaps counted, since neither is checked here.
void oTableMmr::GetElemViewFromCrystalIDs(int* ap_Element, int* ap_View, int a_Position1, int a_Position2) const
{
  const int64_t slot = GetPositionPairSlot(a_Position1, a_Position2);
  *ap_Element = mp_ElementOfPositions[slot];
  *ap_View = mp_ViewOfPositions[slot];
}
