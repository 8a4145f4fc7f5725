/*
 * Builds the scanner model from fixed constants, owns the storage of the crystal efficiencies and
 * counts the sinograms of a michelogram. Both constructors go through GenericConstructor, which
 * nulls the array pointers, checks the name and hands the constants to Initialize, where the basic
 * geometry is stored and the totals and block sizes are derived from it. Allocation, crystal
 * numbering and the sinogram count read those derived fields, so they depend on Initialize having
 * run. The destructor gives back both the efficiency array and the crystal map, whichever of them
 * exist.
 */
#include "oScanner.h"

#include "oMessages.h"
#include "oTableMmr.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
const char* const kMmrName = "mmr";  // the only scanner name accepted

// Biograph mMR geometry.
const int kMmrNbHeads = 56;                          // heads around a ring
const int kMmrNbAxialBlocks = 8;                     // blocks per head along the axis
const int kMmrNbTransBlocks = 1;                     // blocks per head transaxially
const int kMmrNbAxialCrystalsPerBlock = 8;           // crystals per block along the axis
const int kMmrNbTransCrystalsPerBlock = 8;           // crystals per block transaxially
const int kMmrNbLayers = 1;                          // crystal layers
// Together with 8 crystals per head this makes the gap period of 9 positions that IsGapPosition
// tests for.
const int kMmrNbGapCrystalsBetweenHeads = 1;         // gap positions between two heads
const int kMmrNbGapCrystalsBetweenAxialBlocks = 0;   // gap rows between axial blocks
const int kMmrNbGapCrystalsBetweenTransBlocks = 0;   // gap positions between transaxial blocks
const float kMmrRadius = 328.0f;                     // ring radius, mm
const float kMmrMeanDOI = 9.6f;                      // mean depth of interaction, mm
const float kMmrCrystalAxialSize = 4.0f;             // mm
const float kMmrCrystalTransSize = 4.0f;             // mm
const float kMmrCrystalDepth = 20.0f;                // mm
const float kMmrCrystalGapAxial = 0.036f;            // between crystals of a block, mm
const float kMmrCrystalGapTrans = 0.036f;            // between crystals of a block, mm
const float kMmrAxialBlockGap = 0.406f;              // between axial blocks, mm
const float kMmrTransBlockGap = 0.0f;                // between transaxial blocks, mm
const int kMmrNbElements = 344;                      // radial elements of a sinogram
const int kMmrNbViews = 252;                         // views of a sinogram
const float kMmrRadialBinSize = 2.0445f;             // radial sampling, mm
const float kMmrImageExtentXY = 717.67346f;          // 344 voxels of 2.08626 mm
const float kMmrImageExtentZ = 257.96875f;           // 127 voxels of 2.03125 mm
const float kMmrReservedLength = 150.0f;             // stored only
const int kMmrImageDimXY = 344;                      // voxels
const int kMmrImageDimZ = 127;                       // voxels
const int kMmrListModeWordBits = 32;                 // bits per list-mode word

// Size of n elements of size a separated by gaps g: a * n + (n - 1) * g, the
// product a * n fused with the addition.
float SizeWithGaps(float a_Size, int a_Number, float a_Gap)
{
  // The gap term is rounded to float before the call, and the fused step then rounds once more; a
  // plain a * n + ... could differ in the last bit. Eight crystals of 4 mm with 0.036 mm gaps give
  // 32 + 0.252 = 32.252 mm. For n = 1 the gap term is 0 and the size comes back unchanged.
  return std::fmaf(a_Size, static_cast<float>(a_Number), static_cast<float>(a_Number - 1) * a_Gap);
}
}  // namespace

oScanner::oScanner(const std::string& a_ScannerName, int a_Verbose) : m_CrystalMapFile("")
{
  GenericConstructor(a_ScannerName, a_Verbose);
}

oScanner::oScanner(int, int a_Verbose) : m_CrystalMapFile("")
{
  GenericConstructor(kMmrName, a_Verbose);
}

void oScanner::GenericConstructor(const std::string& a_ScannerName, int a_Verbose)
{
  // The release functions and the destructor act on these pointers, so they must be null before
  // anything else happens. They are overwritten without being freed, which means this method may
  // run only while no array is allocated.
  mp_Efficiency = nullptr;
  mp_CrystalX1 = mp_CrystalY1 = mp_CrystalZ1 = nullptr;
  mp_CrystalX2 = mp_CrystalY2 = mp_CrystalZ2 = nullptr;
  mp_CrystalEfficiency = nullptr;
  m_Verbose = a_Verbose;
  if (a_Verbose != 0) Misc_LogOut("oScanner::Constructor() -> Construct");
  // Compares the characters, case included, so "MMR" is refused. The check comes before
  // Initialize, and a refused name never yields an object with unset geometry.
  if (a_ScannerName != kMmrName)
  {
    Misc_LogErr("***** oScanner::oScanner() -> Unknown scanner name '" + a_ScannerName + "' or not yet supported !");
    std::exit(1);
  }
  // The arguments are matched by position only, and long runs of them share a type, so two swapped
  // values would still compile. Keep this order in step with the parameter list of Initialize.
  Initialize(kMmrNbHeads, kMmrNbAxialBlocks, kMmrNbTransBlocks, kMmrNbAxialCrystalsPerBlock,
             kMmrNbTransCrystalsPerBlock, kMmrNbLayers, kMmrNbGapCrystalsBetweenHeads,
             kMmrNbGapCrystalsBetweenAxialBlocks, kMmrNbGapCrystalsBetweenTransBlocks, kMmrRadius, kMmrMeanDOI,
             kMmrCrystalAxialSize, kMmrCrystalTransSize, kMmrCrystalDepth, kMmrCrystalGapAxial,
             kMmrCrystalGapTrans, kMmrAxialBlockGap, kMmrTransBlockGap, kMmrNbElements, kMmrNbViews,
             kMmrRadialBinSize, kMmrImageExtentXY, kMmrImageExtentXY, kMmrImageExtentZ, kMmrReservedLength,
             kMmrImageDimXY, kMmrImageDimXY, kMmrImageDimZ, oScanner::kMmrModelCode, kMmrListModeWordBits, a_Verbose);
}

// The counts set here must not change while an array is allocated: GetCrystalID and ForEachCrystal
// use the current counts, whereas the arrays keep the size they were allocated with.
void oScanner::Initialize(int a_NbHeads, int a_NbAxialBlocks, int a_NbTransBlocks, int a_NbAxialCrystalsPerBlock,
                          int a_NbTransCrystalsPerBlock, int a_NbLayers, int a_NbGapCrystalsBetweenHeads,
                          int a_NbGapCrystalsBetweenAxialBlocks, int a_NbGapCrystalsBetweenTransBlocks,
                          float a_Radius, float a_MeanDOI, float a_CrystalAxialSize, float a_CrystalTransSize,
                          float a_CrystalDepth, float a_CrystalGapAxial, float a_CrystalGapTrans,
                          float a_AxialBlockGap, float a_TransBlockGap, int a_NbElements, int a_NbViews,
                          float a_RadialBinSize, float a_ImageExtentX, float a_ImageExtentY, float a_ImageExtentZ,
                          float a_ReservedLength, int a_ImageDimX, int a_ImageDimY, int a_ImageDimZ,
                          int a_ModelCode, int a_ListModeWordBits, int a_Verbose)
{
  m_Verbose = a_Verbose;
  if (m_Verbose >= 1) Misc_LogOut("oScanner::Initialize() ...");

  m_ModelCode = a_ModelCode;
  m_ListModeWordBits = a_ListModeWordBits;
  m_NbHeads = a_NbHeads;
  m_NbAxialBlocks = a_NbAxialBlocks;
  m_NbTransBlocks = a_NbTransBlocks;
  m_NbAxialCrystalsPerBlock = a_NbAxialCrystalsPerBlock;
  m_NbTransCrystalsPerBlock = a_NbTransCrystalsPerBlock;
  m_NbLayers = a_NbLayers;
  m_NbGapCrystalsBetweenHeads = a_NbGapCrystalsBetweenHeads;
  m_NbGapCrystalsBetweenAxialBlocks = a_NbGapCrystalsBetweenAxialBlocks;
  m_NbGapCrystalsBetweenTransBlocks = a_NbGapCrystalsBetweenTransBlocks;
  m_Radius = a_Radius;
  m_MeanDOI = a_MeanDOI;
  m_CrystalAxialSize = a_CrystalAxialSize;
  m_CrystalTransSize = a_CrystalTransSize;
  m_CrystalDepth = a_CrystalDepth;
  m_CrystalGapAxial = a_CrystalGapAxial;
  m_CrystalGapTrans = a_CrystalGapTrans;
  m_AxialBlockGap = a_AxialBlockGap;
  m_TransBlockGap = a_TransBlockGap;
  m_NbElements = a_NbElements;
  m_NbViews = a_NbViews;
  m_RadialBinSize = a_RadialBinSize;
  m_ImageExtentX = a_ImageExtentX;
  m_ImageExtentY = a_ImageExtentY;
  m_ImageExtentZ = a_ImageExtentZ;
  m_ReservedLength = a_ReservedLength;
  m_ImageDimX = a_ImageDimX;
  m_ImageDimY = a_ImageDimY;
  m_ImageDimZ = a_ImageDimZ;

  // From here on the order matters, as later lines read totals set by earlier ones. For the mMR: 8
  // crystals per head, 448 per ring, 64 rings and 28672 crystals.
  m_NbTransCrystalsPerHead = m_NbTransBlocks * m_NbTransCrystalsPerBlock;
  m_NbCrystalsPerRing = m_NbTransBlocks * m_NbHeads * m_NbTransCrystalsPerBlock;
  m_NbRings = m_NbAxialCrystalsPerBlock * m_NbAxialBlocks;
  m_NbCrystals = m_NbCrystalsPerRing * m_NbLayers * m_NbRings;
  // Blocks within a head form an open row with one gap fewer than blocks, but the heads close into
  // a circle, so every head brings its own gap: (8 + 0 + 1) * 56 = 504.
  m_NbPositionsPerRing = (m_NbTransBlocks * m_NbTransCrystalsPerBlock +
                          (m_NbTransBlocks - 1) * m_NbGapCrystalsBetweenTransBlocks + m_NbGapCrystalsBetweenHeads) *
                         m_NbHeads;
  m_NbRingsWithGaps = m_NbAxialCrystalsPerBlock * m_NbAxialBlocks + (m_NbAxialBlocks - 1) * m_NbGapCrystalsBetweenAxialBlocks;
  m_NbPositions = m_NbPositionsPerRing * m_NbLayers * m_NbRingsWithGaps;
  // Sizes build up from crystal to block to head and axial length, so the block sizes must come
  // first. The axial length is 8 * 32.252 + 7 * 0.406 = 260.858 mm.
  m_BlockTransSize = SizeWithGaps(m_CrystalTransSize, m_NbTransCrystalsPerBlock, m_CrystalGapTrans);
  m_BlockAxialSize = SizeWithGaps(m_CrystalAxialSize, m_NbAxialCrystalsPerBlock, m_CrystalGapAxial);
  m_HeadTransSize = SizeWithGaps(m_BlockTransSize, m_NbTransBlocks, m_TransBlockGap);
  m_AxialLength = SizeWithGaps(m_BlockAxialSize, m_NbAxialBlocks, m_AxialBlockGap);
  m_NbElementsViews = m_NbElements * m_NbViews;
  // Ring sums run from 0 to 2 * (rings - 1), here 0 to 126, which makes 127 planes.
  m_NbPlanes = 2 * m_NbRingsWithGaps - 1;

  if (m_Verbose >= 1) PrintTotalNumberOfCrystals();
}

void oScanner::PrintTotalNumberOfCrystals() const
{
  Misc_LogOut(Misc_Str("  --> Total number of crystals: ", m_NbCrystals, "  [", m_NbCrystalsPerRing, ";", m_NbRings, "]"));
}

oScanner::~oScanner()
{
  if (m_Verbose >= 1) Misc_LogOut("oScanner::Destructor() -> Destroy");
  ReleaseEfficiency();
  ReleaseCrystalMap();
}

void oScanner::AllocateEfficiency()
{
  // Frees an earlier array first, so repeated calls do not leak.
  ReleaseEfficiency();
  // The trailing parentheses set every value to 0. The cast to size_t comes first so that the
  // whole product is computed in that type.
  float* values = new float[static_cast<size_t>(m_NbLayers) * m_NbRings * m_NbCrystalsPerRing]();
  float** rows = new float*[static_cast<size_t>(m_NbLayers) * m_NbRings];
  mp_Efficiency = new float**[m_NbLayers];
  for (int layer = 0; layer < m_NbLayers; layer++)
  {
    mp_Efficiency[layer] = rows + static_cast<size_t>(layer) * m_NbRings;
    // Each row starts at the ID of its first crystal, for example ring 2 of layer 0 at value 896.
    // The block is therefore in crystal-ID order, and mp_Efficiency[0][0][id] reaches any crystal.
    for (int ring = 0; ring < m_NbRings; ring++)
      mp_Efficiency[layer][ring] = values + static_cast<size_t>(GetCrystalID(layer, ring, 0));
  }
}

void oScanner::ReleaseEfficiency()
{
  if (mp_Efficiency == nullptr) return;
  // The first row pointer is the start of the value block and the first layer pointer the start of
  // the row table. Both are read through mp_Efficiency, so deletion must go from the inside out,
  // and those two entries must never be redirected.
  delete[] mp_Efficiency[0][0];
  delete[] mp_Efficiency[0];
  delete[] mp_Efficiency;
  mp_Efficiency = nullptr;
}

int oScanner::ComputeNbSinoFromSpanAndMaxRingDiff(int a_Span, int a_MaxRingDiff)
{
  // A span below 1 describes no michelogram (and would never end the count
  // of segments); an even span has no middle difference.
  if (a_Span < 1 || a_Span % 2 == 0) return 0;
  // The 2 D + 1 differences from -D to D must split into whole spans: span 3 fits D = 4 (9
  // differences) but not D = 5 (11). The 64-bit product keeps a large D from overflowing.
  const bool wholeSegments = a_MaxRingDiff >= 0 && (2 * static_cast<int64_t>(a_MaxRingDiff) + 1) % a_Span == 0;
  if (a_Span != 1 && a_Span != kMmrSpan && !wholeSegments) return 0;
  const int halfSpan = a_Span / 2;
  int nbSegmentPairs = 0;
  if (a_MaxRingDiff >= 0 && a_MaxRingDiff != halfSpan)
  {
    int remainder = a_MaxRingDiff;
    // Each step takes off one segment on either side of segment 0. Span 11 with D = 60 goes 49,
    // 38, 27, 16, 5 and gives 5 pairs. A D that misses halfSpan ends below 0 instead, which counts
    // the partly covered pair as well.
    while (remainder != halfSpan && remainder >= 0)
    {
      remainder -= a_Span;
      nbSegmentPairs++;
    }
  }
  int nbSinograms = 0;
  // The highest ring sum with a valid pair is 2 * m_NbRings - 2; the last value tried finds none
  // and adds nothing.
  const int nbRingSums = 2 * m_NbRings;
  for (int storage = 0; storage < 2 * nbSegmentPairs + 1; storage++)
  {
    const int segment = oTableMmr::GetSegmentOfStorageIndex(storage);
    // Segment s covers the a_Span differences centred on s * a_Span, for example 6 to 16 for
    // segment 1 at span 11.
    const int lowestDiff = segment * a_Span - halfSpan;
    const int highestDiff = segment * a_Span + halfSpan;
    for (int ringSum = 0; ringSum < nbRingSums; ringSum++)
    {
      for (int ring1 = 0; ring1 < m_NbRings; ring1++)
      {
        const int ring2 = ringSum - ring1;
        const int difference = ring1 - ring2;
        if (ring2 >= 0 && ring2 < m_NbRings && difference >= lowestDiff && difference <= highestDiff)
        {
          nbSinograms++;
          // Ring pairs with the same sum in the same segment share one sinogram, so the first
          // match settles it. At span 11, ring sum 10 in segment 0 has five pairs, (3,7) to (7,3),
          // and counts once.
          break;
        }
      }
    }
  }
  // For 64 rings, span 11 and D = 60 this is 127 + 2 * (115 + 93 + 71 + 49 + 27) = 837.
  return nbSinograms;
}
