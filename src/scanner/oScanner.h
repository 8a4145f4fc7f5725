// The scanner model: geometry of the Siemens Biograph mMR (heads, blocks,
// crystals, rings, gaps), the numbering of its crystals, its crystal map and
// its crystal efficiencies.
//
// Crystal ID: every crystal that is not a gap has an ID in 0 .. m_NbCrystals-1,
//   ID = (layer * m_NbRings + ring) * m_NbCrystalsPerRing + index in ring,
//   index in ring = (head * m_NbTransBlocks + trans block) * m_NbTransCrystalsPerBlock + trans crystal,
//   ring = axial block * m_NbAxialCrystalsPerBlock + axial crystal.
// The crystal map arrays, the efficiency array and the crystal map files list
// the crystals in this order (the last running fastest).
//
// Transaxial position: the sinogram tables count 504 positions per ring, gaps
// included; position p is crystal (p mod 9) - 1 of head p / 9, every p
// divisible by 9 is a gap, and the gap-free position p - (p / 9 + 1) is the
// crystal's index within its ring.
#ifndef VELDAR_OSCANNER_H
#define VELDAR_OSCANNER_H

#include <string>

class oScanner
{
  public:
    // Builds the scanner of the given name; "mmr" is the only one accepted,
    // any other name prints an error line and ends the process (exit code 1).
    oScanner(const std::string& a_ScannerName, int a_Verbose);
    // Builds the "mmr" scanner; the first argument is ignored.
    oScanner(int a_Ignored, int a_Verbose);
    ~oScanner();
    oScanner(const oScanner&) = delete;
    oScanner& operator=(const oScanner&) = delete;

    void GenericConstructor(const std::string& a_ScannerName, int a_Verbose);

    // Sets every geometry field from its 31 arguments and derives the totals.
    void Initialize(int a_NbHeads, int a_NbAxialBlocks, int a_NbTransBlocks, int a_NbAxialCrystalsPerBlock,
                    int a_NbTransCrystalsPerBlock, int a_NbLayers, int a_NbGapCrystalsBetweenHeads,
                    int a_NbGapCrystalsBetweenAxialBlocks, int a_NbGapCrystalsBetweenTransBlocks, float a_Radius,
                    float a_MeanDOI, float a_CrystalAxialSize, float a_CrystalTransSize, float a_CrystalDepth,
                    float a_CrystalGapAxial, float a_CrystalGapTrans, float a_AxialBlockGap, float a_TransBlockGap,
                    int a_NbElements, int a_NbViews, float a_RadialBinSize, float a_ImageExtentX,
                    float a_ImageExtentY, float a_ImageExtentZ, float a_ReservedLength, int a_ImageDimX,
                    int a_ImageDimY, int a_ImageDimZ, int a_ModelCode, int a_ListModeWordBits, int a_Verbose);

    // The Biograph mMR and its own sinogram format (the conversion table,
    // oTableMmr, takes these and the sinogram sizes below from here).
    static constexpr int kMmrModelCode = 8;     // model code of the Biograph mMR
    static constexpr int kMmrSpan = 11;         // axial compression of its sinograms
    static constexpr int kMmrMaxRingDiff = 60;  // maximum ring difference of its sinograms
    static constexpr int kMmrMashing = 1;       // view mashing of its sinograms (none)

    // Number of sinograms of a michelogram of this scanner's rings. Spans 1
    // and kMmrSpan are counted for any maximum ring difference D (a D that is
    // not a whole number of segments adds one more segment pair). Any other
    // span is counted only when it is odd and 2 D + 1 is a multiple of it, so
    // that its segments tile the ring differences -D .. D as the conversion
    // table's michelogram needs; the count is 0 for every span refused, and
    // for a span below 1.
    int ComputeNbSinoFromSpanAndMaxRingDiff(int a_Span, int a_MaxRingDiff);

    // ---- Crystal numbering: every crystal-ID formula of the system ----

    // Ring of a crystal from its axial block and axial crystal (gap rows not counted).
    int GetRing(int a_AxialBlock, int a_AxialCrystal) const
    {
      return a_AxialBlock * m_NbAxialCrystalsPerBlock + a_AxialCrystal;
    }
    // Index of a crystal within its ring (0 .. m_NbCrystalsPerRing-1).
    int GetIndexInRing(int a_Head, int a_TransBlock, int a_TransCrystal) const
    {
      return (a_Head * m_NbTransBlocks + a_TransBlock) * m_NbTransCrystalsPerBlock + a_TransCrystal;
    }
    // Crystal ID of the crystal of a layer and ring with the given index in ring.
    int GetCrystalID(int a_Layer, int a_Ring, int a_IndexInRing) const
    {
      return (a_Layer * m_NbRings + a_Ring) * m_NbCrystalsPerRing + a_IndexInRing;
    }
    // Crystal ID of the single-layer crystal of a ring with the given index in ring.
    int GetCrystalID(int a_Ring, int a_IndexInRing) const { return GetCrystalID(0, a_Ring, a_IndexInRing); }
    // Period of the transaxial gap in positions: one gap before every head's crystals.
    int GetTransGapPeriod() const { return m_NbTransCrystalsPerHead + 1; }
    // True when a transaxial position (0 .. m_NbPositionsPerRing-1) is a gap.
    bool IsGapPosition(int a_Position) const { return a_Position % GetTransGapPeriod() == 0; }
    // Gap-free position (index in ring) of a transaxial position that is not a gap.
    int GetGapFreePosition(int a_Position) const
    {
      return a_Position - (a_Position / GetTransGapPeriod() + 1);
    }
    // Calls a_Visit(layer, axial block, axial crystal, head, trans block,
    // trans crystal) for every crystal in crystal-ID order.
    template <typename Visitor>
    void ForEachCrystal(Visitor a_Visit) const
    {
      for (int layer = 0; layer < m_NbLayers; layer++)
        for (int axialBlock = 0; axialBlock < m_NbAxialBlocks; axialBlock++)
          for (int axialCrystal = 0; axialCrystal < m_NbAxialCrystalsPerBlock; axialCrystal++)
            for (int head = 0; head < m_NbHeads; head++)
              for (int transBlock = 0; transBlock < m_NbTransBlocks; transBlock++)
                for (int transCrystal = 0; transCrystal < m_NbTransCrystalsPerBlock; transCrystal++)
                  a_Visit(layer, axialBlock, axialCrystal, head, transBlock, transCrystal);
    }
    // Plane of the ring-sum planes (0 .. m_NbPlanes-1) that a ring pair falls into.
    static int GetPlaneOfRingPair(unsigned int a_Ring1, unsigned int a_Ring2)
    {
      return static_cast<int>(a_Ring1 + a_Ring2);
    }

    // ---- Crystal map (oScannerCrystalMap.cpp) ----

    // The two opposite corners of one crystal at the mean depth of interaction
    // (mm, scanner frame); with a_Centre the middle of the detector is at z = 0.
    // Always 0.
    int ComputeDiagCoordinates(int a_Layer, int a_AxialBlock, int a_AxialCrystal, int a_Head, int a_TransBlock,
                               int a_TransCrystal, float* ap_X1, float* ap_Y1, float* ap_Z1, float* ap_X2,
                               float* ap_Y2, float* ap_Z2, bool a_Centre);
    // Allocates the seven crystal map arrays anew and fills them from the
    // nominal geometry, efficiency 1. Always 0.
    int ComputeUniformCrystalMap(bool a_Centre);
    // Unit radial direction of a crystal; axial block, axial crystal and the
    // flag have no effect. Always 0.
    int ComputeOrientationVector(int a_Layer, int a_AxialBlock, int a_AxialCrystal, int a_Head, int a_TransBlock,
                                 int a_TransCrystal, float* ap_OX, float* ap_OY, float* ap_OZ, bool a_Unused);
    // Allocates the seven arrays anew and reads them from a tarvion crystal
    // map file (CrystalMapRecord, see oCrystalMapRecord.h). 0, or 1 after an error line.
    int ReadCrystalMap(const std::string& a_FileName);

    // ---- Crystal efficiencies and scanner description files (oScannerDescriptionFiles.cpp) ----
    // Every output is written under <name>/<name> in the working directory;
    // the directory must exist. The formats are described in that file.

    // Allocates mp_Efficiency anew (every value 0), then fills it with 1 when
    // a_Uniform is set, or else reads the crystal efficiency block of the
    // normalisation file a_FileName. 0, or 1 after an error line (a short file
    // leaves what was read, 0 elsewhere).
    int ProcessCrystalEfficiency(const std::string& a_FileName, bool a_Uniform);
    // Sets to 0 the efficiency of every crystal of the listed blocks (block n:
    // head a_Heads[n], axial block a_AxialBlocks[n], transaxial block
    // a_TransBlocks[n]); stops at the first block out of range, the earlier
    // ones staying applied. A count of 0 or less does nothing. 0, or 1 after
    // an error line.
    int ProcessDeadBlocks(int a_NbDeadBlocks, int* ap_Heads, int* ap_AxialBlocks, int* ap_TransBlocks);
    // Writes mp_Efficiency as <name>/<name>_eff.dat. 0, or 1 after an error line.
    int WriteCrystalEfficiency(const std::string& a_Name);
    // With a_Lut writes the look-up table <name>/<name>.lut and its header
    // <name>/<name>.hscan; without, the tarvion crystal map <name>/<name>.tcm
    // carrying mp_Efficiency. 0, or 1 after an error line.
    int WriteCrystalMap(const std::string& a_Name, bool a_Lut);

    // ---- Geometry (fixed at construction) ----
    int m_ModelCode;                          // scanner model code; 8 is the Biograph mMR
    int m_ListModeWordBits;                   // size of one vendor list-mode word, bits
    int m_NbHeads;                            // detector heads around a ring
    int m_NbAxialBlocks;                      // blocks per head along the axis
    int m_NbTransBlocks;                      // blocks per head across the axis
    int m_NbAxialCrystalsPerBlock;            // crystals per block along the axis
    int m_NbTransCrystalsPerBlock;            // crystals per block transaxially
    int m_NbLayers;                           // crystal layers in depth
    int m_NbCrystalsPerRing;                  // crystals of one ring, gaps not counted
    int m_NbRings;                            // crystal rings, gaps not counted
    int m_NbCrystals;                         // crystals of the scanner, gaps not counted
    int m_NbGapCrystalsBetweenHeads;          // virtual (gap) positions between two heads
    int m_NbGapCrystalsBetweenAxialBlocks;    // gap rows between two axial blocks
    int m_NbGapCrystalsBetweenTransBlocks;    // gap positions between two transaxial blocks of a head
    int m_NbPositionsPerRing;                 // transaxial positions of a ring, gaps included
    int m_NbRingsWithGaps;                    // rings, gap rows included
    int m_NbPositions;                        // crystal positions of the scanner, gaps included
    int m_NbTransCrystalsPerHead;             // crystals of a head transaxially
    float m_Radius;                           // ring radius, mm
    float m_MeanDOI;                          // mean depth of interaction, mm
    float m_CrystalAxialSize;                 // crystal size along the axis, mm
    float m_CrystalTransSize;                 // crystal size transaxially, mm
    float m_CrystalDepth;                     // crystal depth, mm
    float m_CrystalGapAxial;                  // gap between two crystals of a block along the axis, mm
    float m_CrystalGapTrans;                  // gap between two crystals of a block transaxially, mm
    float m_BlockAxialSize;                   // block size along the axis, mm
    float m_BlockTransSize;                   // block size transaxially, mm
    float m_AxialBlockGap;                    // gap between two axial blocks, mm
    float m_TransBlockGap;                    // gap between two transaxial blocks of a head, mm
    float m_HeadTransSize;                    // transaxial size of a head, mm
    float m_AxialLength;                      // axial length of the detector, mm
    float m_RadialBinSize;                    // radial sampling of the sinograms, mm
    float m_ReservedLength;                   // stored only
    float m_ImageExtentX;                     // stored image extent along x, mm
    float m_ImageExtentY;                     // stored image extent along y, mm
    float m_ImageExtentZ;                     // stored image extent along z, mm
    int m_ImageDimX;                          // stored image size along x, voxels
    int m_ImageDimY;                          // stored image size along y, voxels
    int m_ImageDimZ;                          // stored image size along z, voxels
    int m_NbElements;                         // radial elements of a sinogram
    int m_NbViews;                            // views of a sinogram
    int m_NbElementsViews;                    // radial elements x views
    int m_NbPlanes;                           // ring-sum planes of the scatter estimate

    // Crystal efficiencies [layer][ring][crystal in ring], null until
    // allocated by the efficiency operations; released by the destructor.
    float*** mp_Efficiency;
    std::string m_CrystalMapFile;  // name of the last crystal map file read
    // The crystal map [crystal ID]: two opposite corners (mm) and the
    // efficiency; null until computed or read.
    float* mp_CrystalX1;
    float* mp_CrystalY1;
    float* mp_CrystalZ1;
    float* mp_CrystalX2;
    float* mp_CrystalY2;
    float* mp_CrystalZ2;
    float* mp_CrystalEfficiency;
    int m_Verbose;

  private:
    // The map arrays are allocated and released here only.
    void AllocateCrystalMap();
    void ReleaseCrystalMap();
    // The efficiency array is allocated (every value 0; one contiguous block
    // of m_NbLayers x m_NbRings x m_NbCrystalsPerRing floats behind the row
    // pointers) and released here only.
    void AllocateEfficiency();
    void ReleaseEfficiency();
    void PrintTotalNumberOfCrystals() const;
    // 0 when mp_Efficiency exists; otherwise 1 after an error line naming a_Caller.
    int CheckEfficiency(const std::string& a_Caller) const;
};

#endif
