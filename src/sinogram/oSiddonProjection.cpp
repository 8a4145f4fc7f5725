// The merged-list tracer of oSiddonProjection, its scratch and the box of
// non-zero voxels it restricts its work to.
#include "oSiddonProjection.h"

#include "oSiddonCommon.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using siddoncommon::ClampedPlane;
using siddoncommon::kMmPerCm;
using siddoncommon::PlaneLimit;

const float kInfinity = std::numeric_limits<float>::infinity();

// Half width (mm) of the margin by which the run around the non-zero box is
// widened beyond the box's faces before it is checked: far above the
// rounding of a mid-point's coordinate (an ulp of a float of some hundred mm
// is below 1e-4 mm), so that the check almost never fails.
const double kWindowMarginMm = 1e-3;
// The run around the box is only taken when every crossing parameter, the
// difference of any two and its product with the length stay below this
// bound, far from the largest float: then every interval length is finite
// and an interval through a voxel of 0 adds exactly nothing.
const double kFiniteBound = 1e37;

// Crossing parameters of a_Nb planes, the plane numbers (counted from 1)
// going from a_First in steps of a_Step: float(((i-1)*v + (-H) - c) / d),
// the multiply-add fused, in double. Every element is independent, so the
// loop runs in vector registers with the same exactly rounded operations.
VELDAR_FMA_TARGETS
void CrossingList(float* ap_Out, int a_Nb, int a_First, int a_Step, double a_Voxel, double a_Start, double a_Coord,
                  double a_Diff)
{
#pragma omp simd
  for (int q = 0; q < a_Nb; ++q)
  {
    const double plane = std::fma(static_cast<double>(a_First - 1 + a_Step * q), a_Voxel, a_Start);
    ap_Out[q] = static_cast<float>((plane - a_Coord) / a_Diff);
  }
}

// Sorted merge of three non-decreasing lists, each followed by a +inf
// sentinel and holding no +inf itself, into ap_Out (a_Nb values in all).
// Equal values are interchangeable, so the order in which ties are taken
// does not matter. The heads stay in registers and only the list taken
// from is read again; with its branches mostly predicted this measured
// faster than a form without branches (whose loads and compares form one
// chain per value). A list's sentinel is only passed once all are spent
// (the scratch behind the lists keeps even a not-a-number input in bounds).
void MergeThree(const float* ap_X, const float* ap_Y, const float* ap_Z, int a_Nb, float* ap_Out)
{
  float x = *ap_X;
  float y = *ap_Y;
  float z = *ap_Z;
  for (int o = 0; o < a_Nb; ++o)
  {
    if (x <= y && x <= z)
    {
      ap_Out[o] = x;
      x = *++ap_X;
    }
    else if (y <= z)
    {
      ap_Out[o] = y;
      y = *++ap_Y;
    }
    else
    {
      ap_Out[o] = z;
      z = *++ap_Z;
    }
  }
}

// Per-axis values of the interval loop.
struct IntervalAxis
{
  float m_Diff;    // difference d (float)
  double m_Coord;  // coordinate c of point 1, mm
  double m_Half;   // H, widened from float
  double m_Voxel;  // v, mm
  double m_Limit;  // n + 1: the index value q must stay below it
};

// Length and voxel of every interval between consecutive merged values:
// mid = float((M[m] + M[m-1]) * 0.5), length = float(float(M[m] - M[m-1]) * L),
// and per axis q = ((double(float(d * mid)) + c) + H) / v + 1; the voxel
// is (i-1) + (j-1)*nx + (k-1)*slice with i = trunc(q) etc., or -1 when any
// index lies outside 1 ... n (q outside [1, n + 1), or not a number).
VELDAR_FMA_TARGETS
void IntervalVoxels(const float* ap_Merged, int a_Nb, float a_Length, const IntervalAxis* ap_Axes, int a_DimX,
                    int a_DimXY, float* ap_Lengths, int32_t* ap_Voxels)
{
  const IntervalAxis ax = ap_Axes[0];
  const IntervalAxis ay = ap_Axes[1];
  const IntervalAxis az = ap_Axes[2];
#pragma omp simd
  for (int m = 0; m < a_Nb; ++m)
  {
    const float lower = ap_Merged[m];
    const float upper = ap_Merged[m + 1];
    const float mid = (upper + lower) * 0.5f;
    ap_Lengths[m] = (upper - lower) * a_Length;
    const double qx = ((static_cast<double>(ax.m_Diff * mid) + ax.m_Coord) + ax.m_Half) / ax.m_Voxel + 1.0;
    const double qy = ((static_cast<double>(ay.m_Diff * mid) + ay.m_Coord) + ay.m_Half) / ay.m_Voxel + 1.0;
    const double qz = ((static_cast<double>(az.m_Diff * mid) + az.m_Coord) + az.m_Half) / az.m_Voxel + 1.0;
    // Bitwise, not short-circuit: no branch in the vector loop.
    const bool inside = (qx >= 1.0) & (qx < ax.m_Limit) & (qy >= 1.0) & (qy < ay.m_Limit) & (qz >= 1.0) &
                        (qz < az.m_Limit);
    // Outside lanes convert 1.0 instead, so that every conversion is defined.
    const int i = static_cast<int>(inside ? qx : 1.0);
    const int j = static_cast<int>(inside ? qy : 1.0);
    const int k = static_cast<int>(inside ? qz : 1.0);
    ap_Voxels[m] = inside ? (i - 1) + (j - 1) * a_DimX + (k - 1) * a_DimXY : -1;
  }
}

// Adds the intervals inside the volume to the running sum, in order:
// sum = fmaf(length, mu, sum), the multiply-add fused.
VELDAR_FMA_TARGETS
float SumIntervals(const float* ap_MuMap, const float* ap_Lengths, const int32_t* ap_Voxels, int a_Nb, float a_Sum)
{
  // The coefficients are fetched from memory all at once ahead of the sum:
  // the mu-map is far larger than the caches.
  for (int n = 0; n < a_Nb; ++n) VELDAR_PREFETCH_READ(ap_MuMap + std::max(ap_Voxels[n], 0));
  for (int n = 0; n < a_Nb; ++n)
    if (ap_Voxels[n] >= 0) a_Sum = std::fmaf(ap_Lengths[n], ap_MuMap[ap_Voxels[n]], a_Sum);
  return a_Sum;
}

// One axis of a segment for the merged tracer: its crossing list, element q
// (from 0) being the plane numbered a_First + a_Step * q (counted from 1).
struct RayAxis
{
  int m_First;
  int m_Step;      // +1 for a positive difference, -1 for a negative one
  int m_Count;     // elements of the list
  double m_Voxel;  // v, mm
  double m_Start;  // -H, the first plane, mm
  double m_Coord;  // coordinate c of point 1, mm
  double m_Diff;   // difference d (float), widened
};

// Element q of an axis' crossing list, exactly as CrossingList computes it.
VELDAR_ALWAYS_INLINE float CrossingAt(const RayAxis& a_Axis, int a_Index)
{
  const double plane =
    std::fma(static_cast<double>(a_Axis.m_First - 1 + a_Axis.m_Step * a_Index), a_Axis.m_Voxel, a_Axis.m_Start);
  return static_cast<float>((plane - a_Axis.m_Coord) / a_Axis.m_Diff);
}

// Where a value falls in an axis' crossing list: the number of elements
// before it, and the values of the elements on either side (-inf / +inf
// beyond the list's ends).
struct ListPlace
{
  int m_Count;
  float m_Before;  // element m_Count - 1
  float m_After;   // element m_Count
};

// Number of elements of the (rising) list that are at most a_Value, or,
// a_Strict, below it. Starts from the plane at a_Value in exact arithmetic
// and steps to the exact place, comparing the elements themselves.
VELDAR_ALWAYS_INLINE ListPlace PlaceInList(const RayAxis& a_Axis, float a_Value, bool a_Strict)
{
  const double plane =
    (static_cast<double>(a_Value) * a_Axis.m_Diff + a_Axis.m_Coord - a_Axis.m_Start) / a_Axis.m_Voxel + 1.0;
  const double guess = std::floor(static_cast<double>(a_Axis.m_Step) * (plane - a_Axis.m_First)) + 1.0;
  int count = 0;
  if (guess >= static_cast<double>(a_Axis.m_Count)) count = a_Axis.m_Count;
  else if (guess > 0.0) count = static_cast<int>(guess);
  auto before = [&](float a_Element) { return a_Strict ? a_Element < a_Value : a_Element <= a_Value; };
  ListPlace place = {count, -kInfinity, kInfinity};
  bool afterKnown = false;
  while (place.m_Count > 0)
  {
    const float element = CrossingAt(a_Axis, place.m_Count - 1);
    if (before(element))
    {
      place.m_Before = element;
      break;
    }
    place.m_After = element;
    afterKnown = true;
    --place.m_Count;
  }
  if (!afterKnown && place.m_Count < a_Axis.m_Count) place.m_After = CrossingAt(a_Axis, place.m_Count);
  while (place.m_Count < a_Axis.m_Count && before(place.m_After))
  {
    place.m_Before = place.m_After;
    ++place.m_Count;
    place.m_After = place.m_Count < a_Axis.m_Count ? CrossingAt(a_Axis, place.m_Count) : kInfinity;
  }
  return place;
}

// A segment as the merged tracer sees it, once its range in the volume and
// its plane ranges are known.
struct MergedRay
{
  RayAxis m_Lists[3];
  IntervalAxis m_Intervals[3];
  int m_FixedIndex[3];   // voxel index (from 1) of an axis the segment is parallel to, else 0
  double m_PlaneBound[3];  // largest |plane position| of any list element, mm
  float m_Length;
  float m_AlphaMin;
  float m_AlphaMax;
};

// The box of voxels that are not 0, per axis from 1.
struct BoxLimits
{
  bool m_Empty;
  int m_First[3];
  int m_Last[3];
};

// The caller's scratch buffers, large enough for the whole merged list.
struct ScratchView
{
  float* mp_Floats;
  int32_t* mp_Voxels;
};

// What the run around the box gave.
enum class BoxRun
{
  kTraced,     // the sum is the one over the whole merged list
  kNoneInBox,  // no interval lies in the box: the sum is +0
  kNotProven   // trace the whole list
};

// q = ((double(float(d * t)) + c) + H) / v + 1 for a mid-point t, as the
// interval loop computes it: trunc(q) is the voxel index, from 1.
VELDAR_ALWAYS_INLINE double IndexValue(const IntervalAxis& a_Axis, float a_Mid)
{
  return ((static_cast<double>(a_Axis.m_Diff * a_Mid) + a_Axis.m_Coord) + a_Axis.m_Half) / a_Axis.m_Voxel + 1.0;
}

// Every axis' q is monotonic in the mid-point t (each operation is), so an
// axis whose q at t lies on the near side of the box puts every mid-point
// up to t outside the box (a_Before), and one on the far side every
// mid-point from t on (!a_Before).
VELDAR_ALWAYS_INLINE bool OutsideFrom(const MergedRay& a_Ray, const BoxLimits& a_Box, float a_Mid, bool a_Before)
{
  for (int a = 0; a < 3; ++a)
  {
    const IntervalAxis& axis = a_Ray.m_Intervals[a];
    if (axis.m_Diff == 0.0f) continue;
    const double q = IndexValue(axis, a_Mid);
    const bool belowBox = q < static_cast<double>(a_Box.m_First[a]);
    const bool aboveBox = q >= static_cast<double>(a_Box.m_Last[a]) + 1.0;
    if ((axis.m_Diff > 0.0f) == a_Before ? belowBox : aboveBox) return true;
  }
  return false;
}

// Whether every list element, any difference of two and its product with
// the length are bounded by kFiniteBound, so that every interval has a
// finite length. False for a point that is not finite (its difference or
// the length is then not finite) and for a segment without a moving axis.
VELDAR_ALWAYS_INLINE bool LengthsAreFinite(const MergedRay& a_Ray)
{
  const double length = std::max(static_cast<double>(a_Ray.m_Length), 1.0);
  if (!(2.0 * length < kFiniteBound)) return false;
  bool moving = false;
  for (int a = 0; a < 3; ++a)
  {
    const RayAxis& list = a_Ray.m_Lists[a];
    if (list.m_Diff == 0.0) continue;
    moving = true;
    const double reach = a_Ray.m_PlaneBound[a] + std::fabs(list.m_Coord);
    if (!(2.0 * reach * length < kFiniteBound * std::fabs(list.m_Diff))) return false;
  }
  return moving;
}

// Sums every interval of the whole merged list.
VELDAR_ALWAYS_INLINE float SumWholeList(const MergedRay& a_Ray, const float* ap_MuMap, int a_DimX, int a_DimXY, ScratchView a_Scratch)
{
  int counts[3];
  int nbCrossings = 0;
  for (int a = 0; a < 3; ++a)
  {
    counts[a] = a_Ray.m_Lists[a].m_Count;
    nbCrossings += counts[a];
  }
  const int nbMerged = nbCrossings + 2;
  float* lists[3];
  int trailing = 0;  // crossings at +inf, taken out of the lists
  float* next = a_Scratch.mp_Floats;
  for (int a = 0; a < 3; ++a)
  {
    const RayAxis& list = a_Ray.m_Lists[a];
    lists[a] = next;
    CrossingList(lists[a], counts[a], list.m_First, list.m_Step, list.m_Voxel, list.m_Start, list.m_Coord,
                 list.m_Diff);
    int kept = counts[a];
    while (kept > 0 && lists[a][kept - 1] == kInfinity) --kept;
    trailing += counts[a] - kept;
    lists[a][kept] = kInfinity;
    next += counts[a] + 1;
    counts[a] = kept;
  }

  // The crossings merged, then the range inserted at its place: below
  // alphaMin and above alphaMax lie only the few crossings that rounding
  // puts there.
  float* merged = next;
  float* crossings = merged + 1;
  MergeThree(lists[0], lists[1], lists[2], counts[0] + counts[1] + counts[2], crossings);
  for (int t = nbCrossings - trailing; t < nbCrossings; ++t) crossings[t] = kInfinity;
  int below = 0;
  while (below < nbCrossings && crossings[below] < a_Ray.m_AlphaMin)
  {
    merged[below] = crossings[below];
    ++below;
  }
  merged[below] = a_Ray.m_AlphaMin;
  int above = nbCrossings;
  while (above > below && crossings[above - 1] > a_Ray.m_AlphaMax)
  {
    merged[above + 1] = crossings[above - 1];
    --above;
  }
  merged[above + 1] = a_Ray.m_AlphaMax;

  float* lengths = merged + nbMerged;
  IntervalVoxels(merged, nbMerged - 1, a_Ray.m_Length, a_Ray.m_Intervals, a_DimX, a_DimXY, lengths,
                 a_Scratch.mp_Voxels);
  return SumIntervals(ap_MuMap, lengths, a_Scratch.mp_Voxels, nbMerged - 1, 0.0f);
}

// Sums the run of the merged list around the non-zero box, when it can be
// proven to hold every interval whose voxel lies in the box.
//
// With W the mid-points in the box, a_Lo below W and a_Hi above it, the
// run is every merged value from A (the largest value at most a_Lo) to B
// (the smallest at least a_Hi). An interval whose mid-point lies in W has
// its lower end at least A and its upper end at most B, so it belongs to
// the run; every other interval adds nothing. Values are taken from each
// list by their plane numbers, so the run holds exactly the values the
// whole list holds between A and B, and its intervals are computed from the
// same floats.
VELDAR_ALWAYS_INLINE BoxRun SumAroundBox(const MergedRay& a_Ray, const BoxLimits& a_Box, const float* ap_MuMap, int a_DimX,
                    int a_DimXY, ScratchView a_Scratch, float* ap_Sum)
{
  if (!LengthsAreFinite(a_Ray)) return BoxRun::kNotProven;
  if (a_Box.m_Empty) return BoxRun::kNoneInBox;
  for (int a = 0; a < 3; ++a)
  {
    const int fixed = a_Ray.m_FixedIndex[a];
    if (fixed != 0 && (fixed < a_Box.m_First[a] || fixed > a_Box.m_Last[a])) return BoxRun::kNoneInBox;
  }

  // The parameters where the line meets the box's slabs, in double.
  double enter = -std::numeric_limits<double>::infinity();
  double exit = std::numeric_limits<double>::infinity();
  for (int a = 0; a < 3; ++a)
  {
    const RayAxis& list = a_Ray.m_Lists[a];
    if (list.m_Diff == 0.0) continue;
    const double low = std::fma(static_cast<double>(a_Box.m_First[a] - 1), list.m_Voxel, list.m_Start);
    const double high = std::fma(static_cast<double>(a_Box.m_Last[a]), list.m_Voxel, list.m_Start);
    const double first = (low - list.m_Coord) / list.m_Diff;
    const double second = (high - list.m_Coord) / list.m_Diff;
    enter = std::max(enter, std::min(first, second));
    exit = std::min(exit, std::max(first, second));
  }
  const double margin = kWindowMarginMm / static_cast<double>(a_Ray.m_Length);
  if (enter - exit > 2.0 * margin)
  {
    const float between = static_cast<float>(0.5 * (enter + exit));
    if (OutsideFrom(a_Ray, a_Box, between, true) && OutsideFrom(a_Ray, a_Box, between, false))
      return BoxRun::kNoneInBox;
    return BoxRun::kNotProven;
  }
  const float lo = static_cast<float>(enter - margin);
  const float hi = static_cast<float>(exit + margin);
  if (!OutsideFrom(a_Ray, a_Box, lo, true) || !OutsideFrom(a_Ray, a_Box, hi, false)) return BoxRun::kNotProven;
  // Every mid-point up to lo and from hi on lies outside: none is left.
  if (!(lo < hi)) return BoxRun::kNoneInBox;

  // A and B over the lists and the range's two values.
  const float alphaMin = a_Ray.m_AlphaMin;
  const float alphaMax = a_Ray.m_AlphaMax;
  float runLow = -kInfinity;
  float runHigh = kInfinity;
  if (alphaMin <= lo) runLow = std::max(runLow, alphaMin);
  if (alphaMax <= lo) runLow = std::max(runLow, alphaMax);
  if (alphaMin >= hi) runHigh = std::min(runHigh, alphaMin);
  if (alphaMax >= hi) runHigh = std::min(runHigh, alphaMax);
  ListPlace lowPlaces[3] = {};
  ListPlace highPlaces[3] = {};
  for (int a = 0; a < 3; ++a)
  {
    const RayAxis& list = a_Ray.m_Lists[a];
    if (list.m_Count == 0) continue;
    lowPlaces[a] = PlaceInList(list, lo, false);
    highPlaces[a] = PlaceInList(list, hi, true);
    runLow = std::max(runLow, lowPlaces[a].m_Before);
    runHigh = std::min(runHigh, highPlaces[a].m_After);
  }

  // Each list's elements from A to B, equal values included, with a
  // sentinel, then their merge with the range's values that lie in the run.
  float* next = a_Scratch.mp_Floats;
  float* lists[3];
  int nbCrossings = 0;
  for (int a = 0; a < 3; ++a)
  {
    const RayAxis& list = a_Ray.m_Lists[a];
    lists[a] = next;
    int begin = 0;
    int end = 0;
    if (list.m_Count > 0)
    {
      begin = lowPlaces[a].m_Count;
      float before = lowPlaces[a].m_Before;
      while (begin > 0 && before == runLow)
      {
        --begin;
        before = begin > 0 ? CrossingAt(list, begin - 1) : -kInfinity;
      }
      end = highPlaces[a].m_Count;
      float after = highPlaces[a].m_After;
      while (end < list.m_Count && after == runHigh)
      {
        ++end;
        after = end < list.m_Count ? CrossingAt(list, end) : kInfinity;
      }
    }
    const int nb = end - begin;
    CrossingList(lists[a], nb, list.m_First + list.m_Step * begin, list.m_Step, list.m_Voxel, list.m_Start,
                 list.m_Coord, list.m_Diff);
    lists[a][nb] = kInfinity;
    next += nb + 1;
    nbCrossings += nb;
  }
  const bool withMin = runLow <= alphaMin && alphaMin <= runHigh;
  const bool withMax = runLow <= alphaMax && alphaMax <= runHigh;
  float* merged = next;
  float* crossings = merged + (withMin ? 1 : 0);
  MergeThree(lists[0], lists[1], lists[2], nbCrossings, crossings);
  int below = 0;
  if (withMin)
  {
    while (below < nbCrossings && crossings[below] < alphaMin)
    {
      merged[below] = crossings[below];
      ++below;
    }
    merged[below] = alphaMin;
  }
  if (withMax)
  {
    int above = nbCrossings;
    while (above > below && crossings[above - 1] > alphaMax)
    {
      crossings[above] = crossings[above - 1];
      --above;
    }
    crossings[above] = alphaMax;
  }
  const int nbIntervals = nbCrossings + (withMin ? 1 : 0) + (withMax ? 1 : 0) - 1;
  *ap_Sum = 0.0f;
  if (nbIntervals <= 0) return BoxRun::kTraced;
  float* lengths = merged + nbIntervals + 1;
  IntervalVoxels(merged, nbIntervals, a_Ray.m_Length, a_Ray.m_Intervals, a_DimX, a_DimXY, lengths,
                 a_Scratch.mp_Voxels);
  *ap_Sum = SumIntervals(ap_MuMap, lengths, a_Scratch.mp_Voxels, nbIntervals, 0.0f);
  return BoxRun::kTraced;
}
}  // namespace

oSiddonScratch::oSiddonScratch()
{
}

void oSiddonScratch::Reserve(const oSiddonProjection& a_Projector)
{
  Grow(a_Projector.MaxNbCrossings());
}

void oSiddonScratch::Grow(int64_t a_NbCrossings)
{
  // Layout: the x, y, z lists (each with a sentinel), the merged list, the
  // interval lengths; the voxels apart.
  const size_t nbMerged = static_cast<size_t>(a_NbCrossings) + 2;
  const size_t nbFloats = static_cast<size_t>(a_NbCrossings) + 3 + 2 * nbMerged;
  // Doubling keeps a scratch that was not reserved from growing on many calls.
  if (m_Floats.size() < nbFloats) m_Floats.resize(std::max(nbFloats, 2 * m_Floats.size()));
  if (m_Voxels.size() < nbMerged) m_Voxels.resize(std::max(nbMerged, 2 * m_Voxels.size()));
}

oSiddonProjection::oSiddonProjection() : mp_MuMap(nullptr), m_DimXY(0), m_BoxEmpty(false), m_Axes()
{
}

void oSiddonProjection::SetVolume(const float* ap_MuMap, int a_DimX, int a_DimY, int a_DimZ,
                                  double a_VoxelSizeX, double a_VoxelSizeY, double a_VoxelSizeZ)
{
  mp_MuMap = ap_MuMap;
  m_DimXY = a_DimX * a_DimY;
  m_BoxEmpty = false;
  const int dims[3] = {a_DimX, a_DimY, a_DimZ};
  const double sizes[3] = {a_VoxelSizeX, a_VoxelSizeY, a_VoxelSizeZ};
  for (int a = 0; a < 3; ++a)
  {
    Axis& axis = m_Axes[a];
    axis.m_Dim = dims[a];
    axis.m_VoxelSize = sizes[a];
    const float total = static_cast<float>(static_cast<double>(static_cast<float>(dims[a])) * sizes[a]);
    axis.m_HalfSizeF = total * 0.5f;
    axis.m_HalfSizeD = static_cast<double>(dims[a]) * 0.5 * sizes[a];
    // Plane numbers are clamped to +-PlaneLimit: no list element lies
    // farther from the centre than this.
    axis.m_PlaneBound = static_cast<double>(axis.m_HalfSizeF) + (PlaneLimit(dims[a]) + 2.0) * sizes[a];
    axis.m_BoxFirst = 1;
    axis.m_BoxLast = dims[a];
  }
}

void oSiddonProjection::RestrictToNonZeroBox()
{
  const int nx = m_Axes[0].m_Dim;
  const int ny = m_Axes[1].m_Dim;
  const int nz = m_Axes[2].m_Dim;
  int first[3] = {nx, ny, nz};
  int last[3] = {-1, -1, -1};
  for (int z = 0; z < nz; ++z)
  {
    for (int y = 0; y < ny; ++y)
    {
      const float* row = mp_MuMap + static_cast<int64_t>(z) * m_DimXY + static_cast<int64_t>(y) * nx;
      int low = 0;
      while (low < nx && row[low] == 0.0f) ++low;
      if (low == nx) continue;
      int high = nx - 1;
      while (row[high] == 0.0f) --high;
      first[0] = std::min(first[0], low);
      last[0] = std::max(last[0], high);
      first[1] = std::min(first[1], y);
      last[1] = std::max(last[1], y);
      first[2] = std::min(first[2], z);
      last[2] = std::max(last[2], z);
    }
  }
  m_BoxEmpty = last[0] < 0;
  for (int a = 0; a < 3; ++a)
  {
    m_Axes[a].m_BoxFirst = m_BoxEmpty ? 1 : first[a] + 1;
    m_Axes[a].m_BoxLast = m_BoxEmpty ? 0 : last[a] + 1;
  }
}

bool oSiddonProjection::NonZeroBox(int a_First[3], int a_Last[3]) const
{
  for (int a = 0; a < 3; ++a)
  {
    a_First[a] = m_Axes[a].m_BoxFirst - 1;
    a_Last[a] = m_Axes[a].m_BoxLast - 1;
  }
  return !m_BoxEmpty;
}

bool oSiddonProjection::IsVolume(const float* ap_MuMap, int a_DimX, int a_DimY, int a_DimZ, double a_VoxelSizeX,
                                 double a_VoxelSizeY, double a_VoxelSizeZ) const
{
  return mp_MuMap == ap_MuMap && m_Axes[0].m_Dim == a_DimX && m_Axes[1].m_Dim == a_DimY &&
         m_Axes[2].m_Dim == a_DimZ && m_Axes[0].m_VoxelSize == a_VoxelSizeX &&
         m_Axes[1].m_VoxelSize == a_VoxelSizeY && m_Axes[2].m_VoxelSize == a_VoxelSizeZ;
}

int64_t oSiddonProjection::MaxNbCrossings() const
{
  // A list holds the planes low ... high, both within +-PlaneLimit.
  int64_t total = 0;
  for (const Axis& axis : m_Axes) total += 2 * static_cast<int64_t>(PlaneLimit(axis.m_Dim)) + 1;
  return total;
}

VELDAR_ALWAYS_INLINE int oSiddonProjection::VoxelIndexFromOne(const Axis& a_Axis, float a_Offset, double a_Coord)
{
  const double q = ((static_cast<double>(a_Offset) + a_Coord) + static_cast<double>(a_Axis.m_HalfSizeF)) /
                     a_Axis.m_VoxelSize + 1.0;
  // trunc(q) lies in 1 ... n exactly when 1 <= q < n + 1 (false for NaN).
  if (!(q >= 1.0 && q < static_cast<double>(a_Axis.m_Dim) + 1.0)) return 0;
  return static_cast<int>(q);
}

VELDAR_FMA_TARGETS
double oSiddonProjection::MergedListSiddon(double a_X1, double a_Y1, double a_Z1,
                                           double a_X2, double a_Y2, double a_Z2, oSiddonScratch& a_Scratch) const
{
  const double p1[3] = {a_X1, a_Y1, a_Z1};
  const double p2[3] = {a_X2, a_Y2, a_Z2};
  float d[3];
  for (int a = 0; a < 3; ++a) d[a] = static_cast<float>(p2[a] - p1[a]);
  MergedRay ray;
  ray.m_Length = std::sqrt(std::fmaf(d[2], d[2], std::fmaf(d[0], d[0], d[1] * d[1])));

  // Parameter range of the segment inside the volume, P(alpha) = P1 + alpha*(P2 - P1).
  float alphaMin = 0.0f;
  float alphaMax = 1.0f;
  for (int a = 0; a < 3; ++a)
  {
    if (d[a] == 0.0f) continue;
    const double half = static_cast<double>(m_Axes[a].m_HalfSizeF);
    const double diff = static_cast<double>(d[a]);
    const float lower = static_cast<float>((-half - p1[a]) / diff);
    const float upper = static_cast<float>((half - p1[a]) / diff);
    alphaMin = std::max(std::min(lower, upper), alphaMin);
    alphaMax = std::min(std::max(lower, upper), alphaMax);
  }
  if (alphaMin >= alphaMax) return 1.0;
  ray.m_AlphaMin = alphaMin;
  ray.m_AlphaMax = alphaMax;

  // Crossed planes per axis. An axis whose plane count rounds below zero (a
  // grazing segment) has no crossing. An axis parallel to the volume has
  // none either, and its voxel index is the same for every interval: the
  // offset float(0 * mid) is a zero, which leaves the coordinate as it is
  // (mid can only be infinite on an interval that a moving axis puts
  // outside the volume anyway).
  for (int a = 0; a < 3; ++a)
  {
    const Axis& axis = m_Axes[a];
    const float half = axis.m_HalfSizeF;
    IntervalAxis& trace = ray.m_Intervals[a];
    trace.m_Diff = d[a];
    trace.m_Coord = p1[a];
    trace.m_Half = static_cast<double>(half);
    trace.m_Voxel = axis.m_VoxelSize;
    trace.m_Limit = static_cast<double>(axis.m_Dim) + 1.0;
    RayAxis& list = ray.m_Lists[a];
    list.m_First = 1;
    list.m_Step = d[a] > 0.0f ? 1 : -1;
    list.m_Count = 0;
    list.m_Voxel = axis.m_VoxelSize;
    list.m_Start = -static_cast<double>(half);
    list.m_Coord = p1[a];
    list.m_Diff = static_cast<double>(d[a]);
    ray.m_FixedIndex[a] = 0;
    ray.m_PlaneBound[a] = axis.m_PlaneBound;
    if (d[a] == 0.0f)
    {
      const int index = VoxelIndexFromOne(axis, 0.0f, p1[a]);
      if (index == 0) return 1.0;
      ray.m_FixedIndex[a] = index;
      // The centre of that voxel gives the same index for every interval.
      trace.m_Coord = (static_cast<double>(index) - 0.5) * axis.m_VoxelSize - trace.m_Half;
      continue;
    }
    const float entry = d[a] > 0.0f ? alphaMin : alphaMax;
    const float exit = d[a] > 0.0f ? alphaMax : alphaMin;
    const double farSide = static_cast<double>(std::fmaf(-entry, d[a], half));
    const double lowPlane =
      std::ceil((static_cast<double>(axis.m_Dim) + 1.0) - (farSide - p1[a]) / axis.m_VoxelSize);
    const double highPlane =
      std::floor(((static_cast<double>(exit * d[a]) + p1[a]) + static_cast<double>(half)) / axis.m_VoxelSize + 1.0);
    const int low = ClampedPlane(lowPlane, axis.m_Dim);
    const int high = ClampedPlane(highPlane, axis.m_Dim);
    list.m_Count = std::max(high - low + 1, 0);
    list.m_First = d[a] > 0.0f ? low : high;
  }

  const int nbCrossings = ray.m_Lists[0].m_Count + ray.m_Lists[1].m_Count + ray.m_Lists[2].m_Count;
  a_Scratch.Grow(nbCrossings);
  const ScratchView buffers = {a_Scratch.m_Floats.data(), a_Scratch.m_Voxels.data()};
  const BoxLimits box = {m_BoxEmpty,
                         {m_Axes[0].m_BoxFirst, m_Axes[1].m_BoxFirst, m_Axes[2].m_BoxFirst},
                         {m_Axes[0].m_BoxLast, m_Axes[1].m_BoxLast, m_Axes[2].m_BoxLast}};
  float sum = 0.0f;
  const BoxRun run = SumAroundBox(ray, box, mp_MuMap, m_Axes[0].m_Dim, m_DimXY, buffers, &sum);
  if (run == BoxRun::kNoneInBox) return 1.0;
  if (run == BoxRun::kNotProven) sum = SumWholeList(ray, mp_MuMap, m_Axes[0].m_Dim, m_DimXY, buffers);

  const double factor = std::exp(static_cast<double>(sum) / kMmPerCm);
  return factor < 1.0 ? 1.0 : factor;
}
