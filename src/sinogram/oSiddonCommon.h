// Build attributes and small helpers shared by the two tracers of
// oSiddonProjection (oSiddonProjection.cpp, oSiddonWalk.cpp); internal to
// them.
#ifndef VELDAR_OSIDDONCOMMON_H
#define VELDAR_OSIDDONCOMMON_H

#include "oCompilerHints.h"

namespace siddoncommon
{
// The line integral is in mm x cm^-1: divided by this it is dimensionless.
const double kMmPerCm = 10.0;

// Bound of the plane numbers and voxel indices the tracers convert to int:
// a real segment's planes lie within 0 ... n + 2 of an axis of n voxels.
inline double PlaneLimit(int a_Dim)
{
  return 4.0 * (static_cast<double>(a_Dim) + 8.0);
}

// A plane number or voxel index kept within +-PlaneLimit before it is
// converted to int, so that the conversion stays defined even for absurd or
// non-finite coordinates (not a number gives the lower limit). Inside the
// limit the value is converted as it is; outside it, every index of that
// axis lies outside the volume either way.
inline int ClampedPlane(double a_Plane, int a_Dim)
{
  const double limit = PlaneLimit(a_Dim);
  if (!(a_Plane >= -limit)) return static_cast<int>(-limit);
  if (!(a_Plane <= limit)) return static_cast<int>(limit);
  return static_cast<int>(a_Plane);
}
}  // namespace siddoncommon

#endif
