// Attenuation input of the list-mode converter and the shifted mu-map output.
//
// Two inputs, by the attenuation mode that the driving program sets:
// - 1: an ACF sinogram, raw float32 in the normalisation's dimensions
//   (MmrFloatSinogram layout), looked up per bin as stored.
// - otherwise: a mu-map, an Interfile header naming raw float32 data in
//   cm^-1 (x fastest, then y, then z). The header must give each of its 7
//   keys at least once (a repeat takes the later value): "name of data
//   file", "matrix size" with the index "[1]" x, "[2]" y or "[3]" z (a line
//   without one of them, "matrix size [4]", is no key) and "scale factor
//   (mm/pixel)" or "scaling factor (mm/pixel)" with such an index;
//   "atient orientation" is read but not counted. The data file is looked
//   up in the header's directory whenever the header path contains "/".
//   The values it states (number format, bytes per pixel, first data
//   offset), the sizes and the orientation are checked as the sinogram
//   converter checks them (oMuMapChecks.h). The volume is mirrored at load
//   time by the orientation, which also gives the signs of the half-voxel
//   shift that the projection and the saved image apply; an orientation
//   outside the table ("HFS", "UNKNOWN", "FFS", "HFP", "FFP"), or none,
//   mirrors nothing and gives no shift, with a warning.
// A failed load leaves the converter as it was, the input loaded before
// included.
//
// Shifted mu-map output, <root>/<root>_mumap.img: nx x ny x nz float32
// little-endian values, x fastest, then y, then z, no header, in the unit of
// the input; voxel (x, y, z) holds 0.25 x (M(x, y) + M(x + sx, y) +
// M(x, y + sy) + M(x + sx, y + sy)) of its slice, sx and sy the shift signs
// as integers, terms outside the image left out. Its header
// <root>/<root>_mumap.hdr is the 29-line Interfile text of SaveAttenuation.
#include "oListModeCreation.h"

#include "oInterfileKeyReading.h"
#include "oLittleEndian.h"
#include "oDataFile.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oMmrFloatSinogram.h"
#include "oMuMapChecks.h"
#include "oOutputManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
// Each voxel of the saved image takes this share of four source voxels.
const float kShiftShare = 0.25f;
// Values encoded per write of the saved image.
const size_t kValuesPerWrite = size_t(1) << 16;

// Values of a mu-map header; dimensions in 64 bits until they are checked.
struct MuMapKeys
{
  std::string m_DataName;
  int64_t m_Dims[3];
  double m_VoxelSizes[3];
  std::string m_Orientation;
  oCountedKeys m_Keys;  // kMuMapKeyDataName ...
  oRefusedValueLine m_RefusedValue;  // a value that holds no number, or a dimension beyond 64 bits
  oStatedDataLayout m_Layout;    // the number format, bytes per pixel and first data offset it states
};

// Index 0, 1 or 2 of the first of "[1]", "[2]", "[3]" in the line; -1 for none.
int FindAxisIndex(const std::string& a_Line)
{
  for (int a = 0; a < 3; ++a)
    if (Misc_HasKey(a_Line, kMatrixAxisIndices[a])) return a;
  return -1;
}

// Tests one line against the keys, in order; later lines overwrite earlier
// values. False for a scale line without an axis index; a value that holds
// no number, or a dimension that is no finite number, is recorded in
// m_RefusedValue and ends the line.
bool ReadMuMapLine(const std::string& a_Line, MuMapKeys& a_Keys)
{
  a_Keys.m_Layout.Read(a_Line);
  if (Misc_TakeDataName(a_Line, a_Keys.m_DataName)) a_Keys.m_Keys.Take(kMuMapKeyDataName);
  if (Misc_HasKey(a_Line, "matrix size"))
  {
    const int axis = FindAxisIndex(a_Line);
    if (axis >= 0)
    {
      if (!a_Keys.m_RefusedValue.TakeInteger(a_Line, Misc_GetInterfileValue(a_Line), a_Keys.m_Dims[axis])) return true;
      a_Keys.m_Keys.Take(kMuMapKeyFirstDimension + axis);
    }
  }
  if (Misc_HasKey(a_Line, "scale factor (mm/pixel)") || Misc_HasKey(a_Line, "scaling factor (mm/pixel)"))
  {
    const int axis = FindAxisIndex(a_Line);
    if (axis < 0) return false;
    if (!a_Keys.m_RefusedValue.TakeReal(a_Line, Misc_GetInterfileValue(a_Line), a_Keys.m_VoxelSizes[axis])) return true;
    a_Keys.m_Keys.Take(kMuMapKeyFirstVoxelSize + axis);
  }
  if (Misc_HasKey(a_Line, "atient orientation")) a_Keys.m_Orientation = Misc_GetInterfileText(a_Line);
  return true;
}
}  // namespace

int oListModeCreation::InitAttenuation(const std::string& a_Path, bool a_UseMergedList)
{
  if (m_AttenuationMode == 1) return ReadAttenuationSinogram(a_Path);
  return ReadMuMap(a_Path, a_UseMergedList);
}

int oListModeCreation::ReadAttenuationSinogram(const std::string& a_Path)
{
  const char* const method = "InitAttenuation";
  if (m_Verbose >= 1)
    Misc_LogOut(
      Misc_Str("oListModeCreation::InitAttenuation() -> Initialize attenuation sinogram from file '", a_Path, "'"));
  if (CheckThreads(method)) return 1;
  if (CheckNormalizationLoaded(method, "attenuation sinogram")) return 1;
  float*** factors = nullptr;
  if (ReadSinogramFile(method, "sinogram data ACF file", a_Path, "ACF sinogram", m_NbSinograms, m_NbViews,
                       m_NbElements, factors))
  {
    Misc_DeleteSinogram(factors);
    return 1;
  }
  Misc_DeleteSinogram(mp_ACFSinogram);
  mp_ACFSinogram = factors;
  m_AttenuationLoaded = true;
  return 0;
}

int oListModeCreation::ReadMuMap(const std::string& a_Path, bool a_UseMergedList)
{
  const char* const method = "InitAttenuation";
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oListModeCreation::InitAttenuation() -> Initialize u-map from file '", a_Path, "'",
                         m_AttenuationMode));
  if (CheckThreads(method)) return 1;
  oInterfileHeader header(a_Path, "oListModeCreation::InitAttenuation()");
  if (!header.IsReady())
  {
    LogError(method, header.GetOpenError("u-map header"));
    return 1;
  }
  // Values a header does not give keep those of the mu-map loaded before.
  MuMapKeys keys = {"",
                    {m_MuMapNbVoxelsX, m_MuMapNbVoxelsY, m_MuMapNbVoxelsZ},
                    {m_MuMapVoxelSizeX, m_MuMapVoxelSizeY, m_MuMapVoxelSizeZ},
                    m_PatientOrientation,
                    oCountedKeys(kNbMuMapKeys),
                    oRefusedValueLine(),
                    oStatedDataLayout()};
  std::string line;
  while (!keys.m_RefusedValue.IsFound() && header.NextLine(line))
  {
    if (!ReadMuMapLine(line, keys))
    {
      LogError(method, "Found a scale factor but the dimension concerned is not given");
      return 1;
    }
  }
  header.Close();
  if (header.HasFailed()) return 1;
  if (keys.m_RefusedValue.Check("oListModeCreation::InitAttenuation()", a_Path)) return 1;
  if (!keys.m_Keys.AllTaken())
  {
    LogError(method, Misc_Str("Failed to get all data in header file '", a_Path, "'"));
    return 1;
  }
  if (Misc_CheckMuMapHeader("oListModeCreation::InitAttenuation()", a_Path, keys.m_Layout, keys.m_Dims,
                            keys.m_VoxelSizes))
    return 1;
  const int32_t nx = static_cast<int32_t>(keys.m_Dims[0]);
  const int32_t ny = static_cast<int32_t>(keys.m_Dims[1]);
  const int32_t nz = static_cast<int32_t>(keys.m_Dims[2]);
  const int64_t nbVoxels = static_cast<int64_t>(nx) * ny * nz;

  const std::string dataPath = Misc_ResolveDataPathRuleB(a_Path, keys.m_DataName);
  oDataFile file;
  int64_t nbRead = 0;
  if (OpenFloatDataFile(method, "data file", dataPath, file, &nbRead)) return 1;
  if (m_Verbose >= 1) Misc_LogOut(Misc_Str("  --> Reading file '", dataPath, "' ..."));
  // A data file too short is refused before the volume is allocated.
  std::unique_ptr<float[]> volume;
  if (nbRead >= nbVoxels)
  {
    volume.reset(new float[static_cast<size_t>(nbVoxels)]);
    nbRead = Misc_ReadFloat32Values(file, 0, volume.get(), nbVoxels, m_NbThreads);
  }
  if (nbRead < nbVoxels)
  {
    LogError(method, Misc_Str("Failed to read all data (", nbVoxels, ") in u-map (", nbRead, " read)"));
    return 1;
  }

  // An orientation outside the table (a header without one included)
  // mirrors nothing and gives no shift, whatever a mu-map loaded before had.
  double signX = 0.0;
  double signY = 0.0;
  const MuMapOrientation* row =
    Misc_FindMuMapOrientation(keys.m_Orientation, true, "oListModeCreation::InitAttenuation()");
  if (row != nullptr)
  {
    // A mirror that fails leaves the new volume half done: it is dropped,
    // and the mu-map loaded before stays.
    if ((row->m_FlipY && Misc_FlipY(volume.get(), nx, ny, nz)) ||
        (row->m_FlipZ && Misc_FlipZ(volume.get(), nx, ny, nz)))
    {
      LogError(method, Misc_Str("Failed to mirror the u-map for patient orientation '", keys.m_Orientation, "'"));
      return 1;
    }
    signX = row->m_SignX;
    signY = row->m_SignY;
  }

  delete[] mp_MuMap;
  mp_MuMap = volume.release();
  m_MuMapNbVoxelsX = nx;
  m_MuMapNbVoxelsY = ny;
  m_MuMapNbVoxelsZ = nz;
  m_MuMapNbVoxelsXY = nx * ny;
  m_MuMapNbVoxelsXYZ = static_cast<int32_t>(nbVoxels);
  m_MuMapVoxelSizeX = keys.m_VoxelSizes[0];
  m_MuMapVoxelSizeY = keys.m_VoxelSizes[1];
  m_MuMapVoxelSizeZ = keys.m_VoxelSizes[2];
  m_PatientOrientation = keys.m_Orientation;
  m_HalfVoxelShiftSignX = signX;
  m_HalfVoxelShiftSignY = signY;
  m_UseMergedListSiddon = a_UseMergedList;

  if (m_Verbose >= 1)
  {
    Misc_LogOut(Misc_Str("  --> Dimensions [", nx, ";", ny, ";", nz, "]"));
    Misc_LogOut(Misc_Str("  --> Voxel size [", m_MuMapVoxelSizeX, ";", m_MuMapVoxelSizeY, ";", m_MuMapVoxelSizeZ,
                         "] mm"));
    Misc_LogOut(Misc_Str("  --> FOV size [", static_cast<double>(nx) * m_MuMapVoxelSizeX, ";",
                         static_cast<double>(ny) * m_MuMapVoxelSizeY, ";", static_cast<double>(nz) * m_MuMapVoxelSizeZ,
                         "] mm"));
    Misc_LogOut(Misc_Str("  --> Patient orientation: ", m_PatientOrientation));
  }
  m_AttenuationLoaded = true;
  return 0;
}

int oListModeCreation::SaveAttenuation() const
{
  const char* const method = "SaveAttenuation";
  if (m_Verbose >= 1) Misc_LogOut("oListModeCreation::SaveAttenuation() -> Save mumap");
  if (mp_MuMap == nullptr)
  {
    LogError(method, "No u-map is loaded, there is nothing to save");
    return 1;
  }
  const oOutputManager* manager = oOutputManager::mp_Instance;
  if (manager == nullptr)
  {
    LogError(method, "No output manager, the output file names cannot be formed");
    return 1;
  }

  // Every source voxel gives a quarter of its value to its own place and to
  // the places it is shifted onto, in visiting order and single precision.
  const int nx = m_MuMapNbVoxelsX;
  const int ny = m_MuMapNbVoxelsY;
  const int nz = m_MuMapNbVoxelsZ;
  const int sx = static_cast<int>(m_HalfVoxelShiftSignX);
  const int sy = static_cast<int>(m_HalfVoxelShiftSignY);
  std::vector<float> shifted(static_cast<size_t>(m_MuMapNbVoxelsXYZ), 0.0f);
  for (int z = 0; z < nz; ++z)
  {
    const int64_t slice = static_cast<int64_t>(z) * m_MuMapNbVoxelsXY;
    for (int y = 0; y < ny; ++y)
    {
      for (int x = 0; x < nx; ++x)
      {
        const float share = kShiftShare * mp_MuMap[slice + static_cast<int64_t>(y) * nx + x];
        const int targetsX[4] = {x, x - sx, x, x - sx};
        const int targetsY[4] = {y, y, y - sy, y - sy};
        for (int t = 0; t < 4; ++t)
        {
          if (targetsX[t] < 0 || targetsX[t] >= nx || targetsY[t] < 0 || targetsY[t] >= ny) continue;
          shifted[static_cast<size_t>(slice + static_cast<int64_t>(targetsY[t]) * nx + targetsX[t])] += share;
        }
      }
    }
  }

  const std::string imagePath = manager->BuildOutputPath("_mumap.img");
  const std::string headerPath = manager->BuildOutputPath("_mumap.hdr");
  std::FILE* image = std::fopen(imagePath.c_str(), "wb");
  if (image == nullptr)
  {
    LogError(method, Misc_Str("Failed to create output mumap file '", imagePath, "'"));
    return 1;
  }
  std::vector<unsigned char> bytes(kValuesPerWrite * kFloatBytes);
  size_t nbWritten = 0;
  for (size_t first = 0; first < shifted.size(); first += kValuesPerWrite)
  {
    const size_t count = std::min(kValuesPerWrite, shifted.size() - first);
    unsigned char* out = bytes.data();
    for (size_t i = 0; i < count; ++i) out = Misc_PutFloatLE(out, shifted[first + i]);
    nbWritten += std::fwrite(bytes.data(), static_cast<size_t>(kFloatBytes), count, image);
  }
  // A full disk may only show when the file is closed.
  const bool closed = std::fclose(image) == 0;
  if (nbWritten != shifted.size() || !closed)
  {
    LogError(method, Misc_Str("Failed to write all data into mumap file '", imagePath, "'"));
    return 1;
  }

  std::ofstream text(headerPath.c_str(), std::ios::out | std::ios::trunc);
  if (!text.is_open())
  {
    LogError(method, Misc_Str("Failed to create output mumap header file '", headerPath, "'"));
    return 1;
  }
  text << "!INTERFILE := \n"
       << "!imaging modality := Transmission\n"
       << "!version of keys := Veldarv1.0\n"
       << "\n"
       << "!GENERAL DATA := \n"
       << "!originating system := PET_BIOGRAPH6_TRUEPOINT_4RINGS\n"
       << "!data offset in bytes := 0\n"
       << "!name of data file := " << manager->GetRootName() << "_mumap.img\n"
       << "\n"
       << "!GENERAL IMAGE DATA \n"
       << "!type of data := Static\n"
       << "!total number of images := " << nz << "\n"
       << "imagedata byte order := LITTLEENDIAN\n"
       << "process status := \n"
       << "\n"
       << "!STATIC STUDY (General) :=\n"
       << "number of dimensions := 3\n"
       << "!matrix size [1] := " << nx << "\n"
       << "!matrix size [2] := " << ny << "\n"
       << "!matrix size [3] := " << nz << "\n"
       << "!number format := short float\n"
       << "!number of bytes per pixel := 4\n"
       << "scaling factor (mm/pixel) [1] := " << m_MuMapVoxelSizeX << "\n"
       << "scaling factor (mm/pixel) [2] := " << m_MuMapVoxelSizeY << "\n"
       << "scaling factor (mm/pixel) [3] := " << m_MuMapVoxelSizeZ << "\n"
       << "data rescale offset := 0\n"
       << "data rescale slope := 1\n"
       << "unit := mm-1\n"
       << "!END OF INTERFILE := \n";
  text.flush();
  const bool written = text.good();
  text.close();
  if (!written || text.fail())
  {
    LogError(method, Misc_Str("Failed to write all data into mumap header file '", headerPath, "'"));
    return 1;
  }
  return 0;
}
