// What both mu-map readers (the sinogram converter's and the list-mode
// converter's) check in a mu-map header: the values it states (float32),
// its sizes, and its patient orientation, which says how the volume is
// mirrored at load time and which way the half-voxel shift goes.
#ifndef VELDAR_OMUMAPCHECKS_H
#define VELDAR_OMUMAPCHECKS_H

#include "oInterfileKeyReading.h"

#include <cstdint>
#include <string>

// The seven values of a mu-map header, as oCountedKeys indices: the data
// name, then the voxel counts and the voxel sizes of the three axes (x, y,
// z). Both readers need each at least once.
const int kMuMapKeyDataName = 0;
const int kMuMapKeyFirstDimension = 1;
const int kMuMapKeyFirstVoxelSize = 4;
const int kNbMuMapKeys = 7;

// Refuses a header whose stated values are no float32 values read from
// byte 0 (a number format other than float32, a number of bytes per pixel
// other than 4, a first data offset other than 0:
// oStatedDataLayout::CheckValueType, with its error lines), then
// dimensions below 1, voxel sizes of 0 or below, an extent (dimension x
// voxel size, mm) that reaches the largest single-precision value (the
// tracers place the volume in single precision), and volumes beyond 32-bit
// voxel indices. 0, or 1 after one of the error lines, or
// "***** <a_Caller> -> Invalid u-map dimensions [x;y;z] in header file '<a_Header>' !",
// "... Invalid u-map voxel size [x;y;z] mm in header file '<a_Header>' !",
// "... Too many voxels in u-map [x;y;z] of header file '<a_Header>' (at most 2147483647) !".
int Misc_CheckMuMapHeader(const std::string& a_Caller, const std::string& a_Header, const oStatedDataLayout& a_Layout,
                          const int64_t* ap_Dims, const double* ap_VoxelSizes);

// The sinogram reader's patient orientation of a header that states none
// (no orientation line, or an empty value): mirrored as "HFS".
const char* const kNoPatientOrientation = "UNKNOWN";

// Mirrors and half-voxel signs of one patient orientation.
struct MuMapOrientation
{
  const char* m_Name;
  bool m_FlipY;
  bool m_FlipZ;
  double m_SignX;
  double m_SignY;
  bool m_ListMode;  // also known to the list-mode reader (not "Y" and "ORIGINAL")
};

// The row of a_Orientation (exact, case-sensitive match) among the
// orientations a reader knows: all of them, or with a_ListMode those of the
// list-mode reader. An orientation outside them mirrors nothing and gives
// no half-voxel shift: null after the warning line "!!!!! <a_Caller> ->
// Unknown patient orientation '<a_Orientation>': the u-map is not mirrored
// and gets no half voxel shift !".
const MuMapOrientation* Misc_FindMuMapOrientation(const std::string& a_Orientation, bool a_ListMode,
                                                  const std::string& a_Caller);

#endif
