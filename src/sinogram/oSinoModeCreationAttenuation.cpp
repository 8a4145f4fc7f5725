// Attenuation input of the converter and the attenuation correction factor of
// a line of response.
//
// Two kinds of input (m_AttenuationType):
// - 1: an ACF sinogram, raw float32 in the converter's sinogram dimensions
//   (MmrFloatSinogram layout); its values are used as stored.
// - any other value: a mu-map, a text header naming raw float32 data in
//   cm^-1 (x fastest, then y, then z). The volume is mirrored at load time
//   according to its patient orientation, so that the projection needs no
//   orientation logic, and the projection traces every line through it.
#include "oSinoModeCreation.h"

#include "oCrystalCentres.h"
#include "oInterfileKeyReading.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oMuMapChecks.h"
#include "oScanner.h"
#include "oSiddonProjection.h"

#include <cmath>
#include <new>

namespace
{
// Counted key matches a mu-map header needs at least (occurrences, not
// distinct keys); each of the seven values (kNbMuMapKeys) must also be
// given at least once.
const int kNbMuMapKeysRequired = 7;
const char* const kCaller = "oSinoModeCreation::InitAttenuation()";
const char* const kErrorPrefix = "***** oSinoModeCreation::InitAttenuation() -> ";

// The e7 tools' keys of one axis of the mu-map header (the Interfile keys
// take the axis index of kMatrixAxisIndices).
struct AxisKeys
{
  const char* m_Dimension;      // voxel count key
  size_t m_DimensionOffset;
  const char* m_PixelSize;      // voxel size key (single precision)
  size_t m_PixelSizeOffset;
};
const AxisKeys kAxisKeys[3] = {
  {"x_dimension", kXDimensionOffset, "pixel_size_x", kPixelSizeXOffset},
  {"y_dimension", kYDimensionOffset, "pixel_size_y", kPixelSizeYOffset},
  {"z_dimension", kZDimensionOffset, "pixel_size_z", kPixelSizeZOffset},
};

// Values of a mu-map header; dimensions in 64 bits until they are checked.
struct MuMapHeader
{
  std::string m_DataName;
  int64_t m_Dims[3];
  double m_VoxelSizes[3];
  oCountedKeys m_Keys;
  oRefusedValueLine m_RefusedValue;  // a value that holds no number, or a dimension beyond 64 bits
  oStatedDataLayout m_Layout;    // the number format, bytes per pixel and first data offset it states
};

// Tests one line against every key, in order; each match is applied, so the
// last occurrence of a value wins. Orientation and shift go straight into
// the converter.
void ReadMuMapLine(const std::string& a_Line, MuMapHeader& a_Header, oSinoModeCreation& a_Conv)
{
  a_Header.m_Layout.Read(a_Line);
  if (Misc_TakeDataName(a_Line, a_Header.m_DataName)) a_Header.m_Keys.Take(kMuMapKeyDataName);
  if (Misc_GetFileNameValue(a_Line, a_Header.m_DataName)) a_Header.m_Keys.Take(kMuMapKeyDataName);
  for (int a = 0; a < 3; ++a)
  {
    if (Misc_IsMatrixSizeLine(a_Line, a) &&
        a_Header.m_RefusedValue.TakeInteger(a_Line, Misc_GetInterfileValue(a_Line), a_Header.m_Dims[a]))
      a_Header.m_Keys.Take(kMuMapKeyFirstDimension + a);
  }
  for (int a = 0; a < 3; ++a)
  {
    if (Misc_HasKey(a_Line, kAxisKeys[a].m_Dimension) &&
        a_Header.m_RefusedValue.TakeInteger(
          a_Line, Misc_GetAlternativeValue(a_Line, kAxisKeys[a].m_Dimension, kAxisKeys[a].m_DimensionOffset),
          a_Header.m_Dims[a]))
      a_Header.m_Keys.Take(kMuMapKeyFirstDimension + a);
  }
  for (int a = 0; a < 3; ++a)
  {
    if ((Misc_HasKey(a_Line, "scale factor") || Misc_HasKey(a_Line, "scaling factor")) &&
        Misc_HasKey(a_Line, kMatrixAxisIndices[a]) &&
        a_Header.m_RefusedValue.TakeReal(a_Line, Misc_GetInterfileValue(a_Line), a_Header.m_VoxelSizes[a]))
      a_Header.m_Keys.Take(kMuMapKeyFirstVoxelSize + a);
  }
  for (int a = 0; a < 3; ++a)
  {
    float value = 0.0f;
    if (Misc_HasKey(a_Line, kAxisKeys[a].m_PixelSize) &&
        a_Header.m_RefusedValue.TakeReal(
          a_Line, Misc_GetAlternativeValue(a_Line, kAxisKeys[a].m_PixelSize, kAxisKeys[a].m_PixelSizeOffset), value))
    {
      a_Header.m_VoxelSizes[a] = static_cast<double>(value);
      a_Header.m_Keys.Take(kMuMapKeyFirstVoxelSize + a);
    }
  }
  if (Misc_HasKey(a_Line, "atient orientation"))
  {
    // An empty value states no orientation, as a header without the line.
    const std::string orientation = Misc_GetInterfileText(a_Line);
    a_Conv.m_PatientOrientation = orientation.empty() ? kNoPatientOrientation : orientation;
  }
  if (Misc_HasKey(a_Line, "alf voxel shift") && Misc_GetInterfileText(a_Line) == "no")
    a_Conv.m_HalfVoxelShift = false;
}

// Reads the volume of a checked header into a new mp_MuMap. A data file too
// short for the volume is refused before the volume is allocated.
int ReadMuMapData(oSinoModeCreation& a_Conv, const std::string& a_DataPath)
{
  const oSinoModeCreation::RawInputText text = {"InitAttenuation", "data file", "u-map", "Reading file", 1};
  return a_Conv.ReadRawInput<float>(text, a_DataPath, a_Conv.m_MuMapNbVoxels, [&]() {
    delete[] a_Conv.mp_MuMap;
    a_Conv.mp_MuMap = new (std::nothrow) float[static_cast<size_t>(a_Conv.m_MuMapNbVoxels)];
    return a_Conv.mp_MuMap;
  });
}

// Mirrors the volume so that it is stored as the projection expects, and
// sets the half-voxel signs, by the patient orientation. An orientation
// outside the table mirrors nothing and gives no shift (signs 0, whatever a
// mu-map loaded before had), with a warning, as the list-mode reader does.
// 0, or 1 after an error line.
int ApplyOrientation(oSinoModeCreation& a_Conv)
{
  const MuMapOrientation* row = Misc_FindMuMapOrientation(a_Conv.m_PatientOrientation, false, kCaller);
  if (row == nullptr)
  {
    a_Conv.m_HalfVoxelSignX = 0.0;
    a_Conv.m_HalfVoxelSignY = 0.0;
    return 0;
  }
  float* volume = a_Conv.mp_MuMap;
  const int nx = a_Conv.m_MuMapDimX, ny = a_Conv.m_MuMapDimY, nz = a_Conv.m_MuMapDimZ;
  const int nbThreads = a_Conv.m_NbThreads;
  if ((row->m_FlipY && Misc_FlipY(volume, nx, ny, nz, nbThreads)) ||
      (row->m_FlipZ && Misc_FlipZ(volume, nx, ny, nz, nbThreads)))
  {
    Misc_LogErr(Misc_Str(kErrorPrefix, "Failed to mirror the u-map for patient orientation '",
                         a_Conv.m_PatientOrientation, "' !"));
    return 1;
  }
  a_Conv.m_HalfVoxelSignX = row->m_SignX;
  a_Conv.m_HalfVoxelSignY = row->m_SignY;
  return 0;
}

int ReadAttenuationFactors(oSinoModeCreation& a_Conv, const std::string& a_Path)
{
  if (a_Conv.m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oSinoModeCreation::InitAttenuation() -> Initialize attenuation sinogram from file '", a_Path,
                         "'"));
  const oSinoModeCreation::RawInputText text = {"InitAttenuation", "sinogram data ACF file", "ACF sinogram", nullptr, 0};
  // A longer file is accepted: its tail is not read.
  if (a_Conv.ReadSinogramFile(text, a_Path, a_Conv.mp_AttenuationFactors, a_Conv.m_NbSinograms)) return 1;
  a_Conv.m_AttenuationLoaded = true;
  return 0;
}

int ReadMuMap(oSinoModeCreation& a_Conv, const std::string& a_Path)
{
  if (a_Conv.m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oSinoModeCreation::InitAttenuation() -> Initialize u-map from file '", a_Path, "'"));
  oInterfileHeader file(a_Path, kCaller);
  if (!file.IsReady())
  {
    Misc_LogErr(Misc_Str(kErrorPrefix, file.GetOpenError("u-map header"), " !"));
    return 1;
  }
  MuMapHeader header = {std::string(),
                        {a_Conv.m_MuMapDimX, a_Conv.m_MuMapDimY, a_Conv.m_MuMapDimZ},
                        {a_Conv.m_MuMapVoxelSizeX, a_Conv.m_MuMapVoxelSizeY, a_Conv.m_MuMapVoxelSizeZ},
                        oCountedKeys(kNbMuMapKeys),
                        oRefusedValueLine(),
                        oStatedDataLayout()};
  std::string line;
  while (!header.m_RefusedValue.IsFound() && file.NextLine(line)) ReadMuMapLine(line, header, a_Conv);
  file.Close();
  if (file.HasFailed()) return 1;
  if (header.m_RefusedValue.Check("oSinoModeCreation::InitAttenuation()", a_Path)) return 1;
  a_Conv.m_MuMapVoxelSizeX = header.m_VoxelSizes[0];
  a_Conv.m_MuMapVoxelSizeY = header.m_VoxelSizes[1];
  a_Conv.m_MuMapVoxelSizeZ = header.m_VoxelSizes[2];
  // A key repeated in place of a missing one reaches the count but leaves a
  // value unset.
  if (header.m_Keys.GetCount() < kNbMuMapKeysRequired || !header.m_Keys.AllTaken())
  {
    Misc_LogErr(Misc_Str(kErrorPrefix, "Failed to get all data (", kNbMuMapKeysRequired, ") in header file '", a_Path,
                         "' (actually found: ", header.m_Keys.GetFoundForReport(kNbMuMapKeysRequired), ") !"));
    return 1;
  }
  if (!a_Conv.m_HalfVoxelShift && a_Conv.m_Verbose >= 1) Misc_LogOut("  --> No half voxel shift applied here");
  if (Misc_CheckMuMapHeader(kCaller, a_Path, header.m_Layout, header.m_Dims, header.m_VoxelSizes)) return 1;
  a_Conv.m_MuMapDimX = static_cast<int32_t>(header.m_Dims[0]);
  a_Conv.m_MuMapDimY = static_cast<int32_t>(header.m_Dims[1]);
  a_Conv.m_MuMapDimZ = static_cast<int32_t>(header.m_Dims[2]);
  a_Conv.m_MuMapDimXY = a_Conv.m_MuMapDimX * a_Conv.m_MuMapDimY;
  a_Conv.m_MuMapNbVoxels = a_Conv.m_MuMapDimXY * a_Conv.m_MuMapDimZ;

  if (ReadMuMapData(a_Conv, Misc_ResolveDataPathRuleA(a_Path, header.m_DataName))) return 1;
  if (ApplyOrientation(a_Conv)) return 1;

  if (a_Conv.m_Verbose >= 1)
  {
    Misc_LogOut(
      Misc_Str("  --> Dimensions [", a_Conv.m_MuMapDimX, ";", a_Conv.m_MuMapDimY, ";", a_Conv.m_MuMapDimZ, "]"));
    Misc_LogOut(Misc_Str("  --> Voxel size [", a_Conv.m_MuMapVoxelSizeX, ";", a_Conv.m_MuMapVoxelSizeY, ";",
                         a_Conv.m_MuMapVoxelSizeZ, "] mm"));
    Misc_LogOut(Misc_Str("  --> FOV size [", static_cast<double>(a_Conv.m_MuMapDimX) * a_Conv.m_MuMapVoxelSizeX, ";",
                         static_cast<double>(a_Conv.m_MuMapDimY) * a_Conv.m_MuMapVoxelSizeY, ";",
                         static_cast<double>(a_Conv.m_MuMapDimZ) * a_Conv.m_MuMapVoxelSizeZ, "] mm"));
    Misc_LogOut(Misc_Str("  --> Patient orientation: ", a_Conv.m_PatientOrientation));
  }
  a_Conv.m_AttenuationLoaded = true;
  return 0;
}

// The factor of a segment (mm, volume frame) by the chosen variant.
double TraceThrough(const oSiddonProjection& a_Projector, bool a_Merged, double a_X1, double a_Y1, double a_Z1,
                    double a_X2, double a_Y2, double a_Z2, oSiddonScratch& a_Scratch)
{
  if (a_Merged) return a_Projector.MergedListSiddon(a_X1, a_Y1, a_Z1, a_X2, a_Y2, a_Z2, a_Scratch);
  return a_Projector.IncrementalSiddonWalk(a_X1, a_Y1, a_Z1, a_X2, a_Y2, a_Z2);
}
}  // namespace

int oSinoModeCreation::InitAttenuation(const std::string& a_Path)
{
  if (m_AttenuationType == 1) return ReadAttenuationFactors(*this, a_Path);
  // A projector prepared for an earlier mu-map must not outlive it, even
  // when this load fails.
  m_AttenuationProjector = oSiddonProjection();
  if (ReadMuMap(*this, a_Path)) return 1;
  // The box of non-zero voxels is taken from the volume as mirrored.
  PrepareAttenuationProjection();
  return 0;
}

void oSinoModeCreation::PrepareAttenuationProjection()
{
  m_AttenuationProjector.SetVolume(mp_MuMap, m_MuMapDimX, m_MuMapDimY, m_MuMapDimZ, m_MuMapVoxelSizeX,
                                   m_MuMapVoxelSizeY, m_MuMapVoxelSizeZ);
  if (mp_MuMap != nullptr) m_AttenuationProjector.RestrictToNonZeroBox();
}

double oSinoModeCreation::SiddonAttenuationProjection(double a_X1, double a_Y1, double a_Z1, double a_X2,
                                                      double a_Y2, double a_Z2, oSiddonScratch& a_Scratch) const
{
  // Without a mu-map there is nothing to trace through.
  if (!m_AttenuationLoaded || mp_MuMap == nullptr) return 1.0;
  // The crystal map has ring 0 at z = 0; the volume is centred on the middle
  // of the rings.
  const double zCentre = Misc_GetMuMapAxialOffset(*mp_Scanner);
  const double z1 = a_Z1 - zCentre;
  const double z2 = a_Z2 - zCentre;
  double x1 = a_X1;
  double y1 = a_Y1;
  double x2 = a_X2;
  double y2 = a_Y2;
  if (m_HalfVoxelShift)
  {
    const double shiftX = m_HalfVoxelSignX * m_MuMapVoxelSizeX;
    const double shiftY = m_HalfVoxelSignY * m_MuMapVoxelSizeY;
    x1 = std::fma(shiftX, 0.5, x1);
    x2 = std::fma(shiftX, 0.5, x2);
    y1 = std::fma(shiftY, 0.5, y1);
    y2 = std::fma(shiftY, 0.5, y2);
  }
  if (m_AttenuationProjector.IsVolume(mp_MuMap, m_MuMapDimX, m_MuMapDimY, m_MuMapDimZ, m_MuMapVoxelSizeX,
                                      m_MuMapVoxelSizeY, m_MuMapVoxelSizeZ))
    return TraceThrough(m_AttenuationProjector, m_MergedSiddon, x1, y1, z1, x2, y2, z2, a_Scratch);
  // A projector prepared for other fields (or none) is not used: this one
  // traces through the whole volume.
  oSiddonProjection whole;
  whole.SetVolume(mp_MuMap, m_MuMapDimX, m_MuMapDimY, m_MuMapDimZ, m_MuMapVoxelSizeX, m_MuMapVoxelSizeY,
                  m_MuMapVoxelSizeZ);
  return TraceThrough(whole, m_MergedSiddon, x1, y1, z1, x2, y2, z2, a_Scratch);
}

float oSinoModeCreation::ComputeACF(int a_CrystalID1, int a_CrystalID2, oSiddonScratch& a_Scratch) const
{
  if (!m_AttenuationLoaded) return 1.0f;
  if (m_Verbose >= 5)
    Misc_LogOut(Misc_Str("oSinoModeCreation::ComputeACF() -> Compute acf for crystal IDs [", a_CrystalID1, ";",
                         a_CrystalID2, "]"));
  double x1, y1, z1, x2, y2, z2;
  Misc_GetCrystalCentre(*mp_Scanner, a_CrystalID1, x1, y1, z1);
  Misc_GetCrystalCentre(*mp_Scanner, a_CrystalID2, x2, y2, z2);
  return static_cast<float>(SiddonAttenuationProjection(x1, y1, z1, x2, y2, z2, a_Scratch));
}
