// Crystal efficiencies of oScanner and the scanner description files that a
// reconstruction program reads.
//
// Input: the crystal efficiency block of a normalisation file, raw
// little-endian float32 from byte 165,312 of the file. Per layer, one row of
// m_NbPositionsPerRing (504) values per ring, with a gap row after the rings
// of every axial block but the last (71 rows); the rows of the next layer
// follow directly. Counting rows and columns from 1, rows 9, 18, ... and
// columns 9, 18, ..., 504 are gaps: column c is transaxial position c mod 504
// of the ring, whose gaps oScanner::IsGapPosition() tells.
//
// Outputs, all under <name>/<name> (the directory must exist; an existing file
// is replaced), little-endian float32 fields with no file header and no
// padding, crystals in crystal-ID order (layer, ring, crystal in ring):
//   _eff.dat  CrystalEfficiencyFile: one float32 per crystal, the efficiency
//             (28,672 values, 114,688 bytes for the mMR).
//   .lut      CrystalLutRecord, 24 bytes per crystal (688,128 bytes):
//               offset  0  centre x (mm)
//               offset  4  centre y (mm)
//               offset  8  centre z (mm, the middle of the detector at z = 0)
//               offset 12  orientation x (unit radial direction)
//               offset 16  orientation y
//               offset 20  orientation z (always 0)
//             The centre is the mid-point of the crystal's two corners at the
//             mean depth of interaction.
//   .hscan    ScannerDescriptionHeader: 17 text lines "key: value", written
//             with the .lut.
//   .tcm      CrystalMapRecord (oCrystalMapRecord.h): the uncentred corners
//             and the crystal's entry of mp_Efficiency (802,816 bytes).
#include "oCrystalMapRecord.h"
#include "oHeaderWriter.h"
#include "oLittleEndian.h"
#include "oMessages.h"
#include "oScanner.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
// Bytes before the crystal efficiency block of a normalisation file: 82 rows
// of 504 float32.
const int64_t kEfficiencyBlockOffset = 165312;

namespace CrystalLutRecord
{
const int kNbFields = 6;  // float32 fields per record
}

const char* const kEfficiencySuffix = "_eff.dat";
const char* const kLutSuffix = ".lut";
const char* const kMapSuffix = ".tcm";
const char* const kHeaderSuffix = ".hscan";

std::string OutputPath(const std::string& a_Name, const char* ap_Suffix)
{
  return a_Name + "/" + a_Name + ap_Suffix;
}

// Reads at most a_MaxBytes from byte a_Offset on, never more than the file
// holds; the result holds exactly the bytes read.
std::vector<unsigned char> ReadAvailableBytes(std::ifstream& a_File, int64_t a_Offset, int64_t a_MaxBytes)
{
  std::vector<unsigned char> bytes;
  a_File.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(a_File.tellg());
  const int64_t available = std::min(size - a_Offset, a_MaxBytes);
  if (size < 0 || available <= 0) return bytes;
  bytes.resize(static_cast<size_t>(available));
  a_File.seekg(a_Offset, std::ios::beg);
  a_File.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(available));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(a_File.gcount(), 0)));
  return bytes;
}

// Creates a binary output file without stream buffering: the count that a
// write returns is then what reached the file, not what waits in a buffer.
FILE* CreateBinaryFile(const std::string& a_Path)
{
  FILE* file = std::fopen(a_Path.c_str(), "wb");
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// Writes every byte, closes the file and returns the number of whole float32
// items that reached it; 0 when the close fails, as nothing written can then
// be relied on.
int64_t WriteItemsAndClose(FILE* ap_File, const std::vector<unsigned char>& a_Bytes)
{
  const size_t written = std::fwrite(a_Bytes.data(), 1, a_Bytes.size(), ap_File);
  const bool closed = std::fclose(ap_File) == 0;
  return closed ? static_cast<int64_t>(written / kFloatBytes) : 0;
}

std::string ScannerDescriptionText(const oScanner& a_Scanner)
{
  const int nbElements = a_Scanner.m_NbCrystalsPerRing * a_Scanner.m_NbRings * a_Scanner.m_NbLayers;
  const float radius = a_Scanner.m_Radius + a_Scanner.m_MeanDOI;
  return Misc_Str("scanner name: PET_SIEMENS_MMR\n",
                  "modality: PET\n",
                  "scanner radius: ", radius, "\n",
                  "number of rings in scanner: ", a_Scanner.m_NbAxialBlocks * a_Scanner.m_NbAxialCrystalsPerBlock, "\n",
                  "number of elements: ", nbElements, "\n",
                  "number of layers: ", a_Scanner.m_NbLayers, "\n",
                  "number of crystals in layer: ", nbElements, "\n",
                  "layers size depth: ", a_Scanner.m_CrystalDepth, "\n",
                  "layers size trans: ", a_Scanner.m_CrystalTransSize, "\n",
                  "layers size axial: ", a_Scanner.m_CrystalAxialSize, "\n",
                  "voxels number trans: 256\n",
                  "voxels number axial: 128\n",
                  "field of view trans: 768.\n",
                  "field of view axial: 256.\n",
                  "mean depth of interaction: -1\n",
                  "min angle difference: 90\n",
                  "description: ", a_Scanner.m_ModelCode, "\n");
}
}  // namespace

int oScanner::CheckEfficiency(const std::string& a_Caller) const
{
  if (mp_Efficiency != nullptr) return 0;
  Misc_LogErr("***** " + a_Caller +
              " -> Crystal efficiencies are not initialized, call oScanner::ProcessCrystalEfficiency() first !");
  return 1;
}

int oScanner::ProcessCrystalEfficiency(const std::string& a_FileName, bool a_Uniform)
{
  if (m_Verbose >= 1) Misc_LogOut("oScanner::ProcessCrystalEfficiency() ...");
  AllocateEfficiency();
  const int64_t nbExpected = static_cast<int64_t>(m_NbLayers) * m_NbRings * m_NbCrystalsPerRing;
  if (a_Uniform)
  {
    std::fill(mp_Efficiency[0][0], mp_Efficiency[0][0] + nbExpected, 1.0f);
    return 0;
  }

  std::ifstream file(a_FileName, std::ios::binary);
  if (!file.is_open())
  {
    Misc_LogErr("***** oScanner::ProcessCrystalEfficiency() -> Failed to open input file '" + a_FileName + "' !");
    return 1;
  }
  // Per layer: the rings and one gap row between two axial blocks; per row:
  // the ring's transaxial positions, gaps included.
  const int nbRows = m_NbAxialBlocks + m_NbRings - 1;
  const int nbColumns = m_NbPositionsPerRing;
  const int rowGapPeriod = m_NbAxialCrystalsPerBlock + 1;
  const int64_t blockBytes = static_cast<int64_t>(m_NbLayers) * nbRows * nbColumns * kFloatBytes;
  const std::vector<unsigned char> block = ReadAvailableBytes(file, kEfficiencyBlockOffset, blockBytes);
  file.close();

  // Only the values whose four bytes the file holds are taken; the last gap
  // column is never needed, so a file may end just after the last crystal.
  const int64_t nbItemsRead = static_cast<int64_t>(block.size()) / kFloatBytes;
  int64_t nbRead = 0;
  int64_t item = 0;
  for (int layer = 0; layer < m_NbLayers; layer++)
  {
    int ring = 0;
    for (int row = 1; row <= nbRows; row++)
    {
      if (row % rowGapPeriod == 0)
      {
        item += nbColumns;
        continue;
      }
      for (int column = 1; column <= nbColumns; column++, item++)
      {
        // Column c (from 1) is transaxial position c mod 504: 504 is the gap of position 0.
        const int position = column % m_NbPositionsPerRing;
        if (IsGapPosition(position) || item >= nbItemsRead) continue;
        mp_Efficiency[layer][ring][GetGapFreePosition(position)] =
            Misc_GetFloatLE(block.data() + static_cast<size_t>(item) * kFloatBytes);
        nbRead++;
      }
      ring++;
    }
  }

  if (nbRead != nbExpected)
  {
    Misc_LogErr(Misc_Str("***** oScanner::ProcessCrystalEfficiency() -> Failed to read all data (", nbExpected,
                         ") in file '", a_FileName, "' (", nbRead, " read) !"));
    return 1;
  }
  return 0;
}

int oScanner::ProcessDeadBlocks(int a_NbDeadBlocks, int* ap_Heads, int* ap_AxialBlocks, int* ap_TransBlocks)
{
  if (a_NbDeadBlocks <= 0) return 0;
  if (m_Verbose >= 1) Misc_LogOut("oScanner::ProcessDeadBlocks() ...");
  if (CheckEfficiency("oScanner::ProcessDeadBlocks()")) return 1;
  for (int block = 0; block < a_NbDeadBlocks; block++)
  {
    const int head = ap_Heads[block];
    const int axialBlock = ap_AxialBlocks[block];
    const int transBlock = ap_TransBlocks[block];
    if (head < 0 || head >= m_NbHeads)
    {
      Misc_LogErr(Misc_Str("***** oScanner::ProcessDeadBlocks() -> Head index (", head,
                           ") is out of range for dead block n\u00b0", block, " !"));
      return 1;
    }
    if (axialBlock < 0 || axialBlock >= m_NbAxialBlocks)
    {
      Misc_LogErr(Misc_Str("***** oScanner::ProcessDeadBlocks() -> Axial block index (", axialBlock,
                           ") is out of range for dead block n\u00b0", block, " !"));
      return 1;
    }
    if (transBlock < 0 || transBlock >= m_NbTransBlocks)
    {
      Misc_LogErr(Misc_Str("***** oScanner::ProcessDeadBlocks() -> Transaxial block index (", transBlock,
                           ") is out of range for dead block n\u00b0", block, " !"));
      return 1;
    }
    if (m_Verbose >= 2)
      Misc_LogOut(Misc_Str("oScanner::ProcessDeadBlocks() -> Dead block n\u00b0 ", block, " for head ", head,
                           " at position [", axialBlock, ";", transBlock, "]"));
    for (int layer = 0; layer < m_NbLayers; layer++)
      for (int axialCrystal = 0; axialCrystal < m_NbAxialCrystalsPerBlock; axialCrystal++)
        for (int transCrystal = 0; transCrystal < m_NbTransCrystalsPerBlock; transCrystal++)
          mp_Efficiency[layer][GetRing(axialBlock, axialCrystal)][GetIndexInRing(head, transBlock, transCrystal)] = 0.0f;
  }
  return 0;
}

int oScanner::WriteCrystalEfficiency(const std::string& a_Name)
{
  if (m_Verbose >= 1) Misc_LogOut("oScanner::WriteCrystalEfficiency() ...");
  const std::string path = OutputPath(a_Name, kEfficiencySuffix);
  if (CheckEfficiency("oScanner::WriteCrystalEfficiency()")) return 1;
  FILE* file = CreateBinaryFile(path);
  if (file == nullptr)
  {
    Misc_LogErr("***** oScanner::WriteCrystalEfficiency() -> Failed to open output file '" + path + "' !");
    return 1;
  }
  const int64_t nbExpected = static_cast<int64_t>(m_NbLayers) * m_NbRings * m_NbCrystalsPerRing;
  std::vector<unsigned char> bytes(static_cast<size_t>(nbExpected) * kFloatBytes);
  unsigned char* out = bytes.data();
  for (int layer = 0; layer < m_NbLayers; layer++)
    for (int ring = 0; ring < m_NbRings; ring++)
      for (int crystal = 0; crystal < m_NbCrystalsPerRing; crystal++)
        out = Misc_PutFloatLE(out, mp_Efficiency[layer][ring][crystal]);
  const int64_t nbWritten = WriteItemsAndClose(file, bytes);
  if (nbWritten != nbExpected)
  {
    Misc_LogErr(Misc_Str("***** oScanner::WriteCrystalEfficiency() -> Failed to write all data (", nbExpected,
                         ") in file '", path, "' (", nbWritten, " written) !"));
    return 1;
  }
  if (m_Verbose >= 1)
  {
    Misc_LogOut("  --> Written in file '" + path + "'.");
    Misc_LogOut(Misc_Str("  --> Dimensions: [", m_NbCrystalsPerRing, ";", m_NbRings, ";", m_NbLayers,
                         "] in float 32 bits raw format."));
  }
  return 0;
}

int oScanner::WriteCrystalMap(const std::string& a_Name, bool a_Lut)
{
  const char* const caller = "oScanner::WriteCrystalMap()";
  if (m_Verbose >= 1) Misc_LogOut(Misc_Str(caller, " ..."));
  const std::string path = OutputPath(a_Name, a_Lut ? kLutSuffix : kMapSuffix);
  if (CheckEfficiency(caller)) return 1;
  FILE* file = CreateBinaryFile(path);
  if (file == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", caller, " -> Failed to open output file '", path, "' !"));
    return 1;
  }
  const int nbFields = a_Lut ? CrystalLutRecord::kNbFields : CrystalMapRecord::kNbFields;
  const int64_t nbExpected = static_cast<int64_t>(m_NbRings) * m_NbLayers * m_NbCrystalsPerRing * nbFields;
  std::vector<unsigned char> bytes(static_cast<size_t>(nbExpected) * kFloatBytes);
  unsigned char* out = bytes.data();
  ForEachCrystal([&](int layer, int axialBlock, int axialCrystal, int head, int transBlock, int transCrystal) {
    const int ring = GetRing(axialBlock, axialCrystal);
    const int indexInRing = GetIndexInRing(head, transBlock, transCrystal);
    const float efficiency = mp_Efficiency[layer][ring][indexInRing];
    float x1, y1, z1, x2, y2, z2;
    // The look-up table puts the middle of the detector at z = 0.
    ComputeDiagCoordinates(layer, axialBlock, axialCrystal, head, transBlock, transCrystal, &x1, &y1, &z1, &x2, &y2,
                           &z2, a_Lut);
    if (a_Lut)
    {
      float ox, oy, oz;
      ComputeOrientationVector(layer, axialBlock, axialCrystal, head, transBlock, transCrystal, &ox, &oy, &oz, false);
      out = Misc_PutFloatLE(out, (x1 + x2) * 0.5f);
      out = Misc_PutFloatLE(out, (y1 + y2) * 0.5f);
      out = Misc_PutFloatLE(out, (z1 + z2) * 0.5f);
      out = Misc_PutFloatLE(out, ox);
      out = Misc_PutFloatLE(out, oy);
      // Crystals face the axis: the orientation has no axial part.
      out = Misc_PutFloatLE(out, 0.0f);
    }
    else
    {
      out = CrystalMapRecord::PutRecord(out, {x1, y1, z1, x2, y2, z2, efficiency});
    }
    if (m_Verbose >= 3)
    {
      Misc_LogOut(Misc_Str("  --> Layer: ", layer, " | Axial block: ", axialBlock, " | Axial crystal: ", axialCrystal,
                           " | Head: ", head, " | Trans block: ", transBlock, " | Trans crystal: ", transCrystal,
                           " | Axial index: ", ring, " | Trans index: ", indexInRing));
      Misc_LogOut(Misc_Str("      Corner1: [", x1, ";", y1, ";", z1, "] | Corner2: [", x2, ";", y2, ";", z2,
                           "] | Efficiency: ", efficiency));
    }
  });
  const int64_t nbWritten = WriteItemsAndClose(file, bytes);
  if (nbWritten != nbExpected)
  {
    // The system's text: no closing parenthesis after the expected count.
    Misc_LogErr(Misc_Str("***** ", caller, " -> Failed to write all data (", nbExpected, " in file '", path, "' (",
                         nbWritten, " written) !"));
    return 1;
  }
  if (m_Verbose >= 1) Misc_LogOut("  --> Written in file '" + path + "'.");
  if (!a_Lut) return 0;
  return Misc_WriteHeaderFile(OutputPath(a_Name, kHeaderSuffix), ScannerDescriptionText(*this), caller,
                              "Failed to open output header file");
}
