// Crystal map of oScanner: the corners of every crystal computed from the
// nominal geometry, the radial orientation of a crystal, and the reader of the
// tarvion crystal map file.
//
// Scanner frame: z along the axis; head h sits at the angle
// theta = 2 pi h / heads + pi / heads from the +y axis towards +x, and a point
// at distance r from the axis and transaxial offset t along its head lies at
// x = t cos(theta) + r sin(theta), y = r cos(theta) - t sin(theta).
//
// Precision: sizes, products and sums in single precision, each product
// rounded before it is added (no multiply-add), except the few steps marked
// as computed in double precision, so that every build gives the same bytes.
#include "oCrystalMapRecord.h"
#include "oMessages.h"
#include "oScanner.h"

#include <cmath>
#include <cstdint>
#include <fstream>

namespace
{
const double kPi = 3.14159265358979323846;  // pi in double precision

// Angle of a head, computed in double precision and rounded to single.
float HeadAngle(int a_Head, int a_NbHeads)
{
  return static_cast<float>(2.0 * kPi * a_Head / a_NbHeads + kPi / a_NbHeads);
}

// Transaxial offset of a crystal's centre within its head, mm.
float TransaxialOffset(const oScanner& a_Scanner, int a_TransBlock, int a_TransCrystal)
{
  const float offset = static_cast<float>(a_TransBlock) * (a_Scanner.m_BlockTransSize + a_Scanner.m_TransBlockGap) +
                       static_cast<float>(a_TransCrystal) * (a_Scanner.m_CrystalTransSize + a_Scanner.m_CrystalGapTrans);
  return static_cast<float>(static_cast<double>(offset) - 0.5 * static_cast<double>(a_Scanner.m_HeadTransSize) +
                            0.5 * static_cast<double>(a_Scanner.m_CrystalTransSize));
}
}  // namespace

int oScanner::ComputeDiagCoordinates(int a_Layer, int a_AxialBlock, int a_AxialCrystal, int a_Head, int a_TransBlock,
                                     int a_TransCrystal, float* ap_X1, float* ap_Y1, float* ap_Z1, float* ap_X2,
                                     float* ap_Y2, float* ap_Z2, bool a_Centre)
{
  const float ct = m_CrystalTransSize;
  const float ca = m_CrystalAxialSize;
  const float t = TransaxialOffset(*this, a_TransBlock, a_TransCrystal);
  const float r = static_cast<float>(a_Layer) * m_CrystalDepth / static_cast<float>(m_NbLayers) + (m_Radius + m_MeanDOI);
  float z = static_cast<float>(a_AxialBlock) * (m_BlockAxialSize + m_AxialBlockGap) +
            static_cast<float>(a_AxialCrystal) * (ca + m_CrystalGapAxial);
  if (a_Centre)
    z = static_cast<float>((0.5 * static_cast<double>(ca) - 0.5 * static_cast<double>(m_AxialLength)) +
                           static_cast<double>(z));
  const float theta = HeadAngle(a_Head, m_NbHeads);
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  // Centre of the crystal's face at depth r.
  const float x = t * c + r * s;
  const float y = r * c - t * s;
  // Tangential direction of the head.
  const float tangent = static_cast<float>(kPi - static_cast<double>(theta));
  const float s2 = std::sin(tangent);
  const float c2 = std::cos(tangent);
  const float halfCt = 0.5f * ct;
  const float halfCa = 0.5f * ca;
  *ap_X1 = x - halfCt * c2;
  *ap_Y1 = y - halfCt * s2;
  *ap_Z1 = z - halfCa;
  *ap_X2 = x + halfCt * c2;
  *ap_Y2 = y + halfCt * s2;
  *ap_Z2 = z + halfCa;
  return 0;
}

void oScanner::AllocateCrystalMap()
{
  ReleaseCrystalMap();
  mp_CrystalX1 = new float[m_NbCrystals];
  mp_CrystalY1 = new float[m_NbCrystals];
  mp_CrystalZ1 = new float[m_NbCrystals];
  mp_CrystalX2 = new float[m_NbCrystals];
  mp_CrystalY2 = new float[m_NbCrystals];
  mp_CrystalZ2 = new float[m_NbCrystals];
  mp_CrystalEfficiency = new float[m_NbCrystals];
}

void oScanner::ReleaseCrystalMap()
{
  float** arrays[] = {&mp_CrystalX1, &mp_CrystalY1, &mp_CrystalZ1, &mp_CrystalX2,
                      &mp_CrystalY2, &mp_CrystalZ2, &mp_CrystalEfficiency};
  for (float** array : arrays)
  {
    delete[] *array;
    *array = nullptr;
  }
}

int oScanner::ComputeUniformCrystalMap(bool a_Centre)
{
  if (m_Verbose >= 1) Misc_LogOut("oScanner::ComputeUniformCrystalMap() -> Start computation");
  AllocateCrystalMap();
  ForEachCrystal([&](int layer, int axialBlock, int axialCrystal, int head, int transBlock, int transCrystal) {
    const int id =
        GetCrystalID(layer, GetRing(axialBlock, axialCrystal), GetIndexInRing(head, transBlock, transCrystal));
    ComputeDiagCoordinates(layer, axialBlock, axialCrystal, head, transBlock, transCrystal, &mp_CrystalX1[id],
                           &mp_CrystalY1[id], &mp_CrystalZ1[id], &mp_CrystalX2[id], &mp_CrystalY2[id],
                           &mp_CrystalZ2[id], a_Centre);
    mp_CrystalEfficiency[id] = 1.0f;
  });
  return 0;
}

int oScanner::ComputeOrientationVector(int a_Layer, int, int, int a_Head, int a_TransBlock, int a_TransCrystal,
                                       float* ap_OX, float* ap_OY, float* ap_OZ, bool)
{
  const float t = TransaxialOffset(*this, a_TransBlock, a_TransCrystal);
  const float theta = HeadAngle(a_Head, m_NbHeads);
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  // Two points on the crystal's radial line, 1 mm outside and inside the ring.
  const double layerDepth = static_cast<double>(a_Layer) * static_cast<double>(m_CrystalDepth) / m_NbLayers;
  const float rOut = static_cast<float>(static_cast<double>(m_Radius) + 1.0 + layerDepth);
  const float rIn = static_cast<float>(static_cast<double>(m_Radius) - 1.0 + layerDepth);
  const float dx = (t * c + rOut * s) - (t * c + rIn * s);
  const float dy = (rOut * c - t * s) - (rIn * c - t * s);
  const float norm = std::sqrt(dx * dx + dy * dy);
  *ap_OX = dx / norm;
  *ap_OY = dy / norm;
  *ap_OZ = 0.0f;
  return 0;
}

int oScanner::ReadCrystalMap(const std::string& a_FileName)
{
  m_CrystalMapFile = a_FileName;
  if (m_Verbose >= 1) Misc_LogOut("oScanner::ReadCrystalMap() -> Read tarvion crystal map from file '" + a_FileName + "'");
  AllocateCrystalMap();
  std::ifstream file(a_FileName, std::ios::binary);
  if (!file.is_open())
  {
    Misc_LogErr("***** oScanner::ReadCrystalMap() -> Input map file '" + a_FileName + "' is missing or corrupted !");
    return 1;
  }
  const int64_t nbExpected = static_cast<int64_t>(m_NbLayers) * CrystalMapRecord::kNbFields * m_NbRings * m_NbCrystalsPerRing;
  int64_t nbRead = 0;
  float* fields[CrystalMapRecord::kNbFields];
  bool complete = true;
  for (int id = 0; id < m_NbCrystals && complete; id++)
  {
    fields[0] = &mp_CrystalX1[id];
    fields[1] = &mp_CrystalY1[id];
    fields[2] = &mp_CrystalZ1[id];
    fields[3] = &mp_CrystalX2[id];
    fields[4] = &mp_CrystalY2[id];
    fields[5] = &mp_CrystalZ2[id];
    fields[6] = &mp_CrystalEfficiency[id];
    for (float* field : fields)
    {
      if (!CrystalMapRecord::ReadField(file, field))
      {
        complete = false;
        break;
      }
      nbRead++;
    }
  }
  file.close();
  if (nbRead != nbExpected)
  {
    Misc_LogErr(Misc_Str("***** oScanner::ReadCrystalMap() -> Failed to read all data (", nbExpected, ") in input map '",
                         a_FileName, "' (", nbRead, " read) !"));
    return 1;
  }
  return 0;
}
