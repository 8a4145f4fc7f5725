#include "oMuMapChecks.h"

#include "oMessages.h"

#include <limits>

namespace
{
// Largest voxel count (and slice size) that 32-bit voxel indices address.
const int64_t kMaxNbVoxels = std::numeric_limits<int32_t>::max();

// First exact match wins.
const MuMapOrientation kOrientations[] = {
  {"HFS", true, false, 1.0, -1.0, true},      {kNoPatientOrientation, true, false, 1.0, -1.0, true},
  {"Y", true, false, 1.0, -1.0, false},       {"FFS", true, true, 1.0, -1.0, true},
  {"HFP", false, false, 1.0, 1.0, true},      {"ORIGINAL", false, false, 1.0, 1.0, false},
  {"FFP", false, true, 1.0, 1.0, true},
};
}  // namespace

int Misc_CheckMuMapHeader(const std::string& a_Caller, const std::string& a_Header, const oStatedDataLayout& a_Layout,
                          const int64_t* ap_Dims, const double* ap_VoxelSizes)
{
  // The data of a header stating other values (an int16 image, 8-byte
  // reals) would be read as wrong attenuation coefficients.
  if (a_Layout.CheckValueType(a_Caller, a_Header)) return 1;
  const int64_t* dims = ap_Dims;
  const double* sizes = ap_VoxelSizes;
  for (int a = 0; a < 3; ++a)
  {
    if (dims[a] < 1 || dims[a] > kMaxNbVoxels)
    {
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Invalid u-map dimensions [", dims[0], ";", dims[1], ";", dims[2],
                           "] in header file '", a_Header, "' !"));
      return 1;
    }
  }
  for (int a = 0; a < 3; ++a)
  {
    const double extent = static_cast<double>(dims[a]) * sizes[a];
    if (!(sizes[a] > 0.0) || !(extent < static_cast<double>(std::numeric_limits<float>::max())))
    {
      Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Invalid u-map voxel size [", sizes[0], ";", sizes[1], ";",
                           sizes[2], "] mm in header file '", a_Header, "' !"));
      return 1;
    }
  }
  // Both products stay within 64 bits: each factor is below 2^31 and the
  // first product is checked before the second is formed.
  if (dims[0] * dims[1] > kMaxNbVoxels || dims[0] * dims[1] * dims[2] > kMaxNbVoxels)
  {
    Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Too many voxels in u-map [", dims[0], ";", dims[1], ";", dims[2],
                         "] of header file '", a_Header, "' (at most ", kMaxNbVoxels, ") !"));
    return 1;
  }
  return 0;
}

const MuMapOrientation* Misc_FindMuMapOrientation(const std::string& a_Orientation, bool a_ListMode,
                                                  const std::string& a_Caller)
{
  for (const MuMapOrientation& row : kOrientations)
    if ((row.m_ListMode || !a_ListMode) && a_Orientation == row.m_Name) return &row;
  Misc_LogErr(Misc_Str("!!!!! ", a_Caller, " -> Unknown patient orientation '", a_Orientation,
                       "': the u-map is not mirrored and gets no half voxel shift !"));
  return nullptr;
}
