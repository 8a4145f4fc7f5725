// oTableMmr: construction, the michelogram of any odd span and the span table.
#include "oTableMmr.h"

#include "oMessages.h"
#include "oScanner.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace
{
// Largest ring number worth accumulating while decoding; anything above is
// out of range for every scanner anyway and must not overflow.
const long long kRingNumberCap = 1000000;

// Reads an unsigned number as "%u" does (an optional sign, then at least one
// digit) from a_Text at a_Pos; false when there is no digit. A negative
// number other than -0 gives a_Negative.
bool ReadRingNumber(const std::string& a_Text, size_t* ap_Pos, long long* ap_Value, bool* ap_Negative)
{
  size_t pos = *ap_Pos;
  bool negative = false;
  // A sign is only skipped here. With no digit after it, pos still equals firstDigit below, so a
  // lone "-" is refused and the caller's outputs stay untouched.
  if (pos < a_Text.size() && (a_Text[pos] == '+' || a_Text[pos] == '-'))
  {
    negative = (a_Text[pos] == '-');
    pos++;
  }
  const size_t firstDigit = pos;
  long long value = 0;
  while (pos < a_Text.size() && a_Text[pos] >= '0' && a_Text[pos] <= '9')
  {
    // Once the value reaches the cap, further digits are consumed but no longer added: "12345678"
    // stops at 1234567. The position still ends after the whole number, and the value stays too
    // large to pass as a ring.
    if (value < kRingNumberCap) value = value * 10 + (a_Text[pos] - '0');
    pos++;
  }
  if (pos == firstDigit) return false;
  *ap_Pos = pos;
  *ap_Value = value;
  *ap_Negative = negative && value != 0;
  return true;
}
}  // namespace

// The format's sizes are the scanner's; its sinogram count is that of the
// michelogram of its span and maximum ring difference (837).
oTableMmr::oTableMmr(oScanner* ap_Scanner, int a_Verbose)
  : m_SpanTableFile(""),
    m_NbElements(ap_Scanner->m_NbElements),
    m_NbViews(ap_Scanner->m_NbViews),
    m_NbPositionsPerRing(ap_Scanner->m_NbPositionsPerRing),
    m_NbSinograms(ap_Scanner->ComputeNbSinoFromSpanAndMaxRingDiff(oScanner::kMmrSpan, oScanner::kMmrMaxRingDiff)),
    m_Span(oScanner::kMmrSpan),
    m_Mashing(oScanner::kMmrMashing),
    m_MaxRingDiff(oScanner::kMmrMaxRingDiff),
    m_Verbose(a_Verbose),
    m_NbRings(ap_Scanner->m_NbRings),
    mp_Scanner(ap_Scanner),
    mp_NbRingPairs(nullptr),
    mp_RingPairs(nullptr),
    mp_SinoOfRingPair(nullptr),
    mp_Position1(nullptr),
    mp_Position2(nullptr),
    mp_ElementOfPositions(nullptr),
    mp_ViewOfPositions(nullptr)
{
  if (m_Verbose >= 1) Misc_LogOut("oTableMmr::Constructor() -> Initialize biograph conversion table");
}

oTableMmr::~oTableMmr()
{
  if (m_Verbose >= 1) Misc_LogOut("oTableMmr::Destructor() -> Destroy conversion table");
  // The constructor sets every table pointer to null, so this also works when no span table was
  // ever filled.
  ReleaseSpanTable();
  ReleaseRingTables();
}

// ---- Michelogram ----

bool oTableMmr::IsServedSpan(unsigned int a_Span) const
{
  const unsigned int nbDifferences = 2u * static_cast<unsigned int>(m_MaxRingDiff) + 1u;
  // The odd test comes first and rejects span 0, so the modulo by a_Span cannot divide by zero.
  return a_Span % 2u == 1u && nbDifferences % a_Span == 0u;
}

// Both conversions call IsServedSpan first, so the division is exact: 121 / 11 = 11 segments,
// numbered -5 to +5.
int oTableMmr::GetNbSegments(unsigned int a_Span) const
{
  return static_cast<int>((2u * static_cast<unsigned int>(m_MaxRingDiff) + 1u) / a_Span);
}

// At span 1, a segment of ring difference n has one sinogram per possible smaller ring, R - |n|
// for R rings. At larger spans it has one per ring sum. With d the smallest absolute difference in
// the segment, the sums run from d to 2(R - 1) - d, which is 2R - 1 - 2d values. For 64 rings and
// span 11, segments +1 and -1 have d = 6 and 115 sinograms, and each further pair of segments has
// 22 fewer: 93, 71, 49, 27.
int oTableMmr::GetSegmentSize(unsigned int a_Span, int a_StorageIndex) const
{
  const int span = static_cast<int>(a_Span);
  if (span == 1) return (a_StorageIndex == 0) ? m_NbRings : m_NbRings - (a_StorageIndex + 1) / 2;
  if (a_StorageIndex == 0) return 2 * m_NbRings - 1;
  return 2 * m_NbRings - span - 2 - 2 * span * ((a_StorageIndex - 1) / 2);
}

// Adds up the sizes of the segments stored before this one. Passing the number of segments gives
// the total, at span 11: 127 + 2 x (115 + 93 + 71 + 49 + 27) = 837.
int oTableMmr::GetFirstSinoOfSegment(unsigned int a_Span, int a_StorageIndex) const
{
  int first = 0;
  for (int storage = 0; storage < a_StorageIndex; storage++) first += GetSegmentSize(a_Span, storage);
  return first;
}

// Finds the segment by walking the sizes in storage order, then turns the position inside it into
// a ring sum and lists the ring pairs having that sum. At span 11, sinogram 129 is position 2 of
// segment +1, ring sum 8, and gives (8,0) then (7,1).
void oTableMmr::SinoToRings(const unsigned int& a_Span, const unsigned int& a_Sino, unsigned int* ap_Out) const
{
  if (!IsServedSpan(a_Span))
  {
    ap_Out[0] = 0;
    return;
  }
  const int nbSegments = GetNbSegments(a_Span);
  int storage = 0;
  long long first = 0;
  for (; storage < nbSegments; storage++)
  {
    const int size = GetSegmentSize(a_Span, storage);
    if (static_cast<long long>(a_Sino) < first + size) break;
    first += size;
  }
  if (storage == nbSegments)
  {
    // Beyond the michelogram, at every span: no ring pair.
    ap_Out[0] = 0;
    return;
  }
  const int segment = GetSegmentOfStorageIndex(storage);
  const int p = static_cast<int>(static_cast<long long>(a_Sino) - first);
  const int span = static_cast<int>(a_Span);
  // Span 1 has its own branch because its sinograms are numbered by the smaller ring p. The sign
  // of the segment tells which ring is the larger: sinogram 64 is position 0 of segment +1, hence
  // the pair (1,0).
  if (span == 1)
  {
    ap_Out[0] = 1;
    ap_Out[1] = static_cast<unsigned int>(segment >= 0 ? p + segment : p);
    ap_Out[2] = static_cast<unsigned int>(segment >= 0 ? p : p - segment);
    return;
  }
  const int halfSpan = (span - 1) / 2;
  // Segments are centred on the same middle ring sum, so a shorter one starts later by half the
  // size difference. For segment +1 at span 11, position 0 has ring sum 0 + 63 - 57 = 6.
  const int ringSum = p + GetSegmentSize(a_Span, 0) / 2 - GetSegmentSize(a_Span, storage) / 2;
  unsigned int nbPairs = 0;
  for (int k = 0; k < span; k++)
  {
    const int difference = segment * span + halfSpan - k;
    // Ring sum and ring difference must have the same parity, or the rings would not be whole
    // numbers. This leaves at most (span + 1) / 2 pairs, 6 at span 11, so the count and the rings
    // fit in span + 2 entries.
    if ((ringSum + difference) % 2 != 0) continue;
    const int ring1 = (ringSum + difference) / 2;
    const int ring2 = (ringSum - difference) / 2;
    // Near the ends of a segment, the larger differences point outside the detector. Ring sum 6
    // with difference 16 would give rings 11 and -5.
    if (ring1 < 0 || ring1 >= m_NbRings || ring2 < 0 || ring2 >= m_NbRings) continue;
    ap_Out[2 * nbPairs + 1] = static_cast<unsigned int>(ring1);
    ap_Out[2 * nbPairs + 2] = static_cast<unsigned int>(ring2);
    nbPairs++;
  }
  ap_Out[0] = nbPairs;
}

unsigned int oTableMmr::RingsToSino(const unsigned int& a_Span, const unsigned int& a_Ring1,
                                    const unsigned int& a_Ring2) const
{
  if (!IsServedSpan(a_Span)) return kNoSinogram;
  const int nbSegments = GetNbSegments(a_Span);
  // Taken on the unsigned value: a difference below -D wraps to a huge segment.
  const unsigned int shifted = a_Ring1 - a_Ring2 + static_cast<unsigned int>(m_MaxRingDiff);
  // Adding the maximum difference makes the dividend start at 0, so integer division groups whole
  // segments. For rings (6,0) at span 11: 66 / 11 - 5 = segment +1.
  const long long segment = static_cast<long long>(shifted / a_Span) - nbSegments / 2;
  const unsigned int smallerRing = std::min(a_Ring1, a_Ring2);
  if (segment == 0) return (a_Span == 1) ? smallerRing : a_Ring1 + a_Ring2;
  // Catches differences too large on either side and returns the michelogram's sinogram count, an
  // index no real sinogram has.
  if (segment > nbSegments / 2) return static_cast<unsigned int>(GetFirstSinoOfSegment(a_Span, nbSegments));
  const int storage = GetStorageIndexOfSegment(static_cast<int>(segment));
  const unsigned int first = static_cast<unsigned int>(GetFirstSinoOfSegment(a_Span, storage));
  if (a_Span == 1) return first + smallerRing;
  // The first ring sum of the segment, the reverse of the centring in SinoToRings. Rings (6,0)
  // give 127 + 6 - 6 = 127, and (0,6) gives 242, the first sinogram of segment -1.
  const int shift = (GetSegmentSize(a_Span, 0) - GetSegmentSize(a_Span, storage)) / 2;
  return first + a_Ring1 + a_Ring2 - static_cast<unsigned int>(shift);
}

// ---- Span table ----

int oTableMmr::GetRingPairIndex(unsigned int a_Ring1, unsigned int a_Ring2) const
{
  // The order of the rings matters: (1,0) and (0,1) have separate entries. Nothing is checked
  // here, so both rings must be below m_NbRingsWithGaps; DecodeRingPair ensures it for pairs from
  // a file.
  return static_cast<int>(a_Ring1) * mp_Scanner->m_NbRingsWithGaps + static_cast<int>(a_Ring2);
}

// Releasing first lets the table be read again without leaking or keeping old pairs. The counts
// must start at 0, since ReadSpanTableFile uses them as the next free slot and as the sign of a
// missing sinogram. The reverse table starts at -1 because 0 is a valid sinogram.
void oTableMmr::AllocateSpanTable()
{
  ReleaseSpanTable();
  const int nbRingPairs = mp_Scanner->m_NbRingsWithGaps * mp_Scanner->m_NbRingsWithGaps;
  mp_NbRingPairs = new uint16_t[m_NbSinograms]();
  mp_RingPairs = new unsigned int[static_cast<size_t>(GetRingPairSlot(m_NbSinograms, 0))]();
  mp_SinoOfRingPair = new int[nbRingPairs];
  std::fill(mp_SinoOfRingPair, mp_SinoOfRingPair + nbRingPairs, -1);
}

void oTableMmr::ReleaseSpanTable()
{
  ReleaseTable(mp_NbRingPairs);
  ReleaseTable(mp_RingPairs);
  ReleaseTable(mp_SinoOfRingPair);
}

int oTableMmr::ReadSpanTable(std::string a_FileName)
{
  m_SpanTableFile = a_FileName;
  if (m_Verbose >= 1) Misc_LogOut("oTableMmr::ReadSpanTable() -> Read table from file '" + a_FileName + "'");
  // Comes before both ways of filling the table, as each writes straight into these arrays. When
  // reading a file fails, they stay allocated but empty or partly filled.
  AllocateSpanTable();
  if (!a_FileName.empty()) return ReadSpanTableFile(a_FileName);

  if (m_Verbose >= 1) Misc_LogOut("oTableMmr::ReadSpanTable() -> Build mMR Table ");
  std::vector<unsigned int> rings(static_cast<size_t>(m_Span) + 2);
  for (int sino = 0; sino < m_NbSinograms; sino++)
  {
    SinoToRings(static_cast<unsigned int>(m_Span), static_cast<unsigned int>(sino), rings.data());
    mp_NbRingPairs[sino] = static_cast<uint16_t>(rings[0]);
    for (unsigned int pair = 0; pair < rings[0]; pair++)
    {
      const int64_t slot = GetRingPairSlot(sino, static_cast<int>(pair));
      mp_RingPairs[slot] = rings[2 * pair + 1];
      mp_RingPairs[slot + 1] = rings[2 * pair + 2];
      // Pairs whose difference exceeds the maximum are never visited and keep their -1.
      mp_SinoOfRingPair[GetRingPairIndex(rings[2 * pair + 1], rings[2 * pair + 2])] = sino;
    }
  }
  return 0;
}

// Decodes "<ring1,ring2>" as the pattern "<%u,%u>" reads it; a ring outside
// the ring-pair table (negative, or not below the scanner's rings with gaps)
// is refused. 0, or 1 without a message.
int oTableMmr::DecodeRingPair(const std::string& a_Token, unsigned int* ap_Ring1, unsigned int* ap_Ring2) const
{
  size_t pos = 0;
  if (a_Token.empty() || a_Token[pos] != '<') return 1;
  pos++;
  long long ring1 = 0, ring2 = 0;
  bool negative1 = false, negative2 = false;
  if (!ReadRingNumber(a_Token, &pos, &ring1, &negative1)) return 1;
  if (pos >= a_Token.size() || a_Token[pos] != ',') return 1;
  pos++;
  if (!ReadRingNumber(a_Token, &pos, &ring2, &negative2)) return 1;
  const long long nbRings = mp_Scanner->m_NbRingsWithGaps;
  // The limit is the side of the reverse table, which these rings will index. Text after the
  // second number, the closing ">" included, is not examined.
  if (negative1 || negative2 || ring1 >= nbRings || ring2 >= nbRings) return 1;
  *ap_Ring1 = static_cast<unsigned int>(ring1);
  *ap_Ring2 = static_cast<unsigned int>(ring2);
  return 0;
}

int oTableMmr::ReadSpanTableFile(const std::string& a_FileName)
{
  const std::string corrupted =
      "***** oTableMmr::ReadSpanTable() -> Input table file '" + a_FileName + "' is missing or corrupted !";
  std::ifstream file(a_FileName);
  if (!file.is_open())
  {
    Misc_LogErr(corrupted);
    return 1;
  }
  std::string token;
  bool atEnd = !(file >> token);  // the first sinogram's label
  // Each pass starts with the label of its sinogram already consumed, and the inner loop stops on
  // the next label. Labels are not compared with sino: order alone assigns the pairs. Two labels
  // in a row leave the first sinogram empty without shifting the following ones.
  for (int sino = 0; sino < m_NbSinograms && !atEnd; sino++)
  {
    if (!(file >> token)) break;
    while (token.find(':') == std::string::npos && token.find('<') != std::string::npos)
    {
      unsigned int ring1 = 0, ring2 = 0;
      // A sinogram never holds more than m_Span pairs: the callers' arrays
      // for the crystal pairs of a bin are sized by it.
      if (DecodeRingPair(token, &ring1, &ring2) != 0 || mp_NbRingPairs[sino] >= m_Span)
      {
        Misc_LogErr("***** oTableMmr::ReadSpanTable() -> Error decoding a ring pair \"" + token + "\" !");
        return 1;
      }
      const int64_t slot = GetRingPairSlot(sino, mp_NbRingPairs[sino]);
      mp_RingPairs[slot] = ring1;
      mp_RingPairs[slot + 1] = ring2;
      mp_NbRingPairs[sino]++;
      // A pair listed under two sinograms stays in both lists, but this entry keeps only the last
      // one.
      mp_SinoOfRingPair[GetRingPairIndex(ring1, ring2)] = sino;
      if (!(file >> token))
      {
        atEnd = true;
        break;
      }
    }
  }
  // A sinogram left without a ring pair (the file ended early, or named no
  // pair for it) would silently drop every bin of it.
  for (int sino = 0; sino < m_NbSinograms; sino++)
  {
    if (mp_NbRingPairs[sino] == 0)
    {
      Misc_LogErr(corrupted);
      return 1;
    }
  }
  return 0;
}

// ---- Queries ----

int oTableMmr::GetNbRingPairsBySinoIndex(int a_Sino) const { return mp_NbRingPairs[a_Sino]; }

void oTableMmr::GetRingPairBySinoIndex(int a_Sino, int a_Pair, unsigned int* ap_Ring1, unsigned int* ap_Ring2) const
{
  const int64_t slot = GetRingPairSlot(a_Sino, a_Pair);
  *ap_Ring1 = mp_RingPairs[slot];
  *ap_Ring2 = mp_RingPairs[slot + 1];
}

void oTableMmr::GetRingPairsBySinoIndex(int a_Sino, unsigned int* ap_Ring1s, unsigned int* ap_Ring2s) const
{
  // Both arrays need room for the sinogram's count, which is at most m_Span.
  for (int pair = 0; pair < mp_NbRingPairs[a_Sino]; pair++)
    GetRingPairBySinoIndex(a_Sino, pair, &ap_Ring1s[pair], &ap_Ring2s[pair]);
}

int oTableMmr::GetSinoIndexFromRingPair(unsigned int a_Ring1, unsigned int a_Ring2) const
{
  return mp_SinoOfRingPair[GetRingPairIndex(a_Ring1, a_Ring2)];
}

int oTableMmr::GetPlaneBySinoIndex(int a_Sino) const
{
  // One pair is enough for a table built from the michelogram, where all pairs of a sinogram share
  // the same ring sum. In a table read from a file, the pair listed first decides.
  const int64_t slot = GetRingPairSlot(a_Sino, 0);
  return oScanner::GetPlaneOfRingPair(mp_RingPairs[slot], mp_RingPairs[slot + 1]);
}
