// Interfile image writers of the output manager: weight matrices, frames of a
// reconstruction or backprojection, emission and transmission images, and the
// coefficient images of a dynamic reconstruction.
//
// Data file <root>/<name>.i: the nx x ny x nz voxels as little-endian
// float32, voxel (x, y, z) at position x + y * nx + z * nx * ny; no header,
// no padding. A dimension of 0 gives an empty data file.
//
// Header <root>/<name>.i.hdr: text lines ended by "\n", each a key ending in
// " := " and its value, or a fixed text. Reals in the stream's default
// format (six significant digits), integers in decimal. Every header opens
// with kHeadLines, which name the data file and its float32 little-endian
// layout (Interfile's default byte order is big-endian, so the byte order
// line is what lets any Interfile reader see the right values); the rest of
// the lines come from the writer's own table.
#include "oOutputManager.h"

#include "oLittleEndian.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oOutputManagerFiles.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
const int kNbAxes = 3;
// Voxels converted and written per system call (64 KiB blocks).
const int64_t kVoxelsPerBlock = 16384;
const int kVoxelBytes = 4;

const char* const kWeightsDataType = "weights matrix used in reconstruction";
const char* const kEmissionDataType = "emission";
const char* const kTransmissionDataType = "transmission";

// One kind of header line; the three-axis kinds stand for three lines, [1] to [3].
enum class ImageLine
{
  Interfile,
  DataFileName,
  OriginatingSystem,
  DataType,
  DataFormat,
  NumberFormat,
  BytesPerPixel,
  ByteOrder,
  Duration,
  StartTime,
  UnitsBqPerCc,
  UnitsArbitrary,
  DoseType,
  IsotopeHalfLife,
  BranchingRatio,
  PatientId,
  PatientName,
  NbDimensions,
  MatrixSizes,
  ScalingFactors,
  BoundingOrigins,
  FovSizes,
  Frame,
  TimeFunction,
  Bed,
  DecayFactor,
  DecayFactor2,
  StaticMethod,
  DynamicMethod,
  InputFunctionFile,
  BasisFunctionsFile,
  ConvolvedBasisFunctionsFile,
  PatientOrientation,
  AdditionalText
};

// Opens every image header.
const std::vector<ImageLine> kHeadLines = {
  ImageLine::Interfile,  ImageLine::DataFileName, ImageLine::OriginatingSystem, ImageLine::DataType,
  ImageLine::DataFormat, ImageLine::NumberFormat, ImageLine::BytesPerPixel,     ImageLine::ByteOrder};

// The rest of each writer's header, in order.
const std::vector<ImageLine> kWeightMatrixLines = {
  ImageLine::PatientName, ImageLine::NbDimensions,
  ImageLine::MatrixSizes, ImageLine::ScalingFactors, ImageLine::BoundingOrigins, ImageLine::FovSizes,
  ImageLine::Duration,    ImageLine::StartTime};

const std::vector<ImageLine> kFrameLines = {
  ImageLine::Duration,    ImageLine::StartTime,      ImageLine::UnitsBqPerCc,
  ImageLine::DoseType,    ImageLine::IsotopeHalfLife, ImageLine::BranchingRatio,
  ImageLine::PatientId,   ImageLine::PatientName,    ImageLine::NbDimensions,
  ImageLine::MatrixSizes, ImageLine::ScalingFactors, ImageLine::FovSizes,
  ImageLine::Frame,       ImageLine::Bed,            ImageLine::DecayFactor, ImageLine::DecayFactor2,
  ImageLine::StaticMethod, ImageLine::AdditionalText};

const std::vector<ImageLine> kOrdinaryImageLines = {
  ImageLine::Duration,    ImageLine::StartTime,       ImageLine::UnitsBqPerCc,
  ImageLine::DoseType,    ImageLine::IsotopeHalfLife, ImageLine::BranchingRatio,
  ImageLine::PatientName, ImageLine::NbDimensions,
  ImageLine::MatrixSizes, ImageLine::ScalingFactors,  ImageLine::FovSizes};

// A transmission image carries the emission image's lines and its orientation.
std::vector<ImageLine> WithOrientation(std::vector<ImageLine> a_Lines)
{
  a_Lines.push_back(ImageLine::PatientOrientation);
  return a_Lines;
}
const std::vector<ImageLine> kMuMapLines = WithOrientation(kOrdinaryImageLines);

const std::vector<ImageLine> kCoefficientLines = {
  ImageLine::UnitsArbitrary, ImageLine::PatientId,      ImageLine::PatientName, ImageLine::NbDimensions,
  ImageLine::MatrixSizes,    ImageLine::ScalingFactors, ImageLine::FovSizes,
  ImageLine::TimeFunction,   ImageLine::Bed,            ImageLine::DynamicMethod,
  ImageLine::InputFunctionFile, ImageLine::BasisFunctionsFile, ImageLine::ConvolvedBasisFunctionsFile,
  ImageLine::AdditionalText};

// Everything a header line can show. Fields a writer's table does not use
// keep their defaults.
struct ImageHeaderValues
{
  std::string m_RootName;
  std::string m_DataFileName;     // without directory
  const char* m_DataType = "";
  int m_Dimensions[kNbAxes] = {0, 0, 0};
  float m_VoxelSizes[kNbAxes] = {0.0f, 0.0f, 0.0f};  // mm
  float m_Origins[kNbAxes] = {0.0f, 0.0f, 0.0f};     // mm
  float m_Duration = 0.0f;    // s
  float m_StartTime = 0.0f;   // s
  std::string m_Isotope;
  int m_Index = 0;            // frame or time-basis function, from 0
  int m_Iteration = 0;        // negative for a backprojection
  float m_DecayFactors[2] = {0.0f, 0.0f};
  int m_NbUpdates = 0;
  std::string m_AdditionalText;
};

// "<key> [1] := x", then [2] and [3].
template <typename T>
std::string AxisLines(const char* a_Key, const T* a_Values)
{
  std::string text;
  for (int axis = 0; axis < kNbAxes; axis++) text += Misc_Str(a_Key, " [", axis + 1, "] := ", a_Values[axis], "\n");
  return text;
}

template <typename T>
std::string Key(const char* a_Key, const T& a_Value)
{
  return Misc_Str(a_Key, " := ", a_Value, "\n");
}

std::string FormatLine(ImageLine a_Line, const ImageHeaderValues& a_Values)
{
  const ImageHeaderValues& v = a_Values;
  switch (a_Line)
  {
    case ImageLine::Interfile: return "!INTERFILE\n";
    case ImageLine::DataFileName: return Key("!name of data file", v.m_DataFileName);
    case ImageLine::OriginatingSystem: return "!originating system := Biograph\n";
    case ImageLine::DataType: return Key("!PET data type", v.m_DataType);
    case ImageLine::DataFormat: return "data format := image\n";
    case ImageLine::NumberFormat: return "number format := float\n";
    case ImageLine::BytesPerPixel: return "number of bytes per pixel := 4\n";
    case ImageLine::ByteOrder: return "imagedata byte order := LITTLEENDIAN\n";
    case ImageLine::Duration: return Key("image duration", v.m_Duration);
    case ImageLine::StartTime: return Key("image start time", v.m_StartTime);
    case ImageLine::UnitsBqPerCc: return "Data units := Bq/cc\n";
    case ImageLine::UnitsArbitrary: return "Data units := Arbitrary\n";
    case ImageLine::DoseType: return Key("Dose type", v.m_Isotope);
    case ImageLine::IsotopeHalfLife:
    case ImageLine::BranchingRatio:
    {
      // A name outside the isotope table shows half-life 0 and ratio 1.
      float halfLife = 0.0f, branchingRatio = 1.0f;
      Misc_GetIsotopeCharacteristics(v.m_Isotope, halfLife, branchingRatio);
      return a_Line == ImageLine::IsotopeHalfLife ? Key("isotope halflife", halfLife) : Key("branching ratio", branchingRatio);
    }
    case ImageLine::PatientId: return Key("Patient ID", v.m_Index);
    case ImageLine::PatientName: return Key("Patient name", v.m_RootName);
    case ImageLine::NbDimensions: return "number of dimensions := 3\n";
    case ImageLine::MatrixSizes: return AxisLines("matrix size", v.m_Dimensions);
    case ImageLine::ScalingFactors: return AxisLines("scaling factor (mm/pixel)", v.m_VoxelSizes);
    case ImageLine::BoundingOrigins:
    {
      // The origin names the centre of the first voxel; the bounding origin
      // is its outer face, in double precision.
      double origins[kNbAxes];
      for (int axis = 0; axis < kNbAxes; axis++)
        origins[axis] = static_cast<double>(v.m_Origins[axis]) - static_cast<double>(v.m_VoxelSizes[axis]) / 2.0;
      return AxisLines("bounding origin (mm)", origins);
    }
    case ImageLine::FovSizes:
    {
      // Single precision, as the voxel sizes are.
      float sizes[kNbAxes];
      for (int axis = 0; axis < kNbAxes; axis++) sizes[axis] = static_cast<float>(v.m_Dimensions[axis]) * v.m_VoxelSizes[axis];
      return AxisLines("FOV size (mm)", sizes);
    }
    case ImageLine::Frame: return Key("frame", v.m_Index);
    case ImageLine::TimeFunction: return Key("time function", v.m_Index);
    case ImageLine::Bed: return "bed := 0\n";
    // Two blanks before ":=" line the key up with the second factor's.
    case ImageLine::DecayFactor: return Misc_Str("decay correction factor  := ", v.m_DecayFactors[0], "\n");
    case ImageLine::DecayFactor2: return Key("decay correction factor2", v.m_DecayFactors[1]);
    case ImageLine::StaticMethod:
      if (v.m_Iteration < 0) return "reconstruction method := backprojection\n";
      return Misc_Str("reconstruction method := 3D static OSEM ", v.m_NbUpdates, " updates\n");
    case ImageLine::DynamicMethod: return Misc_Str("reconstruction method := 4D dynamic OSEM ", v.m_NbUpdates, " updates\n");
    case ImageLine::InputFunctionFile: return Key("input function file name", v.m_RootName + kInputFunctionSuffix);
    case ImageLine::BasisFunctionsFile: return Key("time-basis functions file name", v.m_RootName + kBasisFunctionsSuffix);
    case ImageLine::ConvolvedBasisFunctionsFile:
      return Key("convolved time-basis functions file name", v.m_RootName + kConvolvedBasisFunctionsSuffix);
    case ImageLine::PatientOrientation: return "patient orientation := NOPITCH\n";
    case ImageLine::AdditionalText: return v.m_AdditionalText + "\n";
  }
  return "";
}

std::string FormatImageHeader(const std::vector<ImageLine>& a_Lines, const ImageHeaderValues& a_Values)
{
  std::string text;
  for (ImageLine line : kHeadLines) text += FormatLine(line, a_Values);
  for (ImageLine line : a_Lines) text += FormatLine(line, a_Values);
  return text;
}

// Writes the voxels as little-endian float32 and returns how many reached
// the file. The stream is unbuffered, so that a voxel counts as written only
// once the system has taken it: a full disk shows in the count, not later at
// the close.
int64_t WriteVoxels(FILE* ap_File, const float* ap_Volume, int64_t a_NbVoxels)
{
  std::setvbuf(ap_File, nullptr, _IONBF, 0);
  std::vector<unsigned char> block(static_cast<size_t>(kVoxelsPerBlock * kVoxelBytes));
  int64_t written = 0;
  while (written < a_NbVoxels)
  {
    const int64_t nbInBlock = std::min(kVoxelsPerBlock, a_NbVoxels - written);
    unsigned char* out = block.data();
    for (int64_t i = 0; i < nbInBlock; i++) out = Misc_PutFloatLE(out, ap_Volume[written + i]);
    const size_t accepted = std::fwrite(block.data(), kVoxelBytes, static_cast<size_t>(nbInBlock), ap_File);
    written += static_cast<int64_t>(accepted);
    if (accepted != static_cast<size_t>(nbInBlock)) break;
  }
  return written;
}

// What distinguishes the five writers beyond their header values.
struct ImageWriter
{
  const char* m_Operation;          // method name in the messages
  const char* m_HeaderErrorClass;   // class name in the header creation error line
  const char* m_ProgressPrefix;     // progress line before the data path
  const std::vector<ImageLine>* mp_Lines;
};

const char* const kManagerClass = "oOutputManager";
const char* const kWriteProgress = "          Write in file '";

// The steps shared by every image writer: directory and dimension checks, the
// data file, then the header. Each failure prints its line and returns 1; what
// was written before it stays on disk.
int SaveImage(const oOutputManager& a_Manager, const ImageWriter& a_Writer, const std::string& a_Suffix,
              const float* ap_Volume, ImageHeaderValues& a_Values)
{
  const std::string method = Misc_Str(kManagerClass, "::", a_Writer.m_Operation, "()");
  if (Misc_CheckOutputDirectory(a_Manager, method)) return 1;
  const int* dims = a_Values.m_Dimensions;
  if (dims[0] < 0 || dims[1] < 0 || dims[2] < 0)
  {
    Misc_LogErr(Misc_Str("***** ", method, " -> Image dimensions must not be negative (", dims[0], " x ", dims[1], " x ",
                         dims[2], ") !"));
    return 1;
  }
  const int64_t nbVoxels = static_cast<int64_t>(dims[0]) * dims[1] * dims[2];

  a_Values.m_RootName = a_Manager.GetRootName();
  a_Values.m_DataFileName = a_Manager.GetRootName() + a_Suffix;
  const std::string dataPath = a_Manager.BuildOutputPath(a_Suffix);
  FILE* data = std::fopen(dataPath.c_str(), "wb");
  if (data == nullptr)
  {
    Misc_LogErr(Misc_Str("***** ", method, " -> Failed to create data file '", dataPath, "' !"));
    return 1;
  }
  if (a_Manager.GetVerbose() >= 1) Misc_LogOut(Misc_Str(a_Writer.m_ProgressPrefix, dataPath, "' ..."));
  const int64_t written = WriteVoxels(data, ap_Volume, nbVoxels);
  const bool closed = std::fclose(data) == 0;
  if (written != nbVoxels)
  {
    Misc_LogErr(Misc_Str("***** ", method, " -> Failed to write all data (", nbVoxels, ") in file '", dataPath, "' (",
                         written, " written) !"));
    return 1;
  }
  if (!closed)
  {
    Misc_LogErr(Misc_Str("***** ", method, " -> Failed to close data file '", dataPath, "' !"));
    return 1;
  }

  const std::string headerPath = dataPath + kImageHeaderExtension;
  std::ofstream header(headerPath, std::ios::out | std::ios::trunc);
  if (!header.is_open())
  {
    Misc_LogErr(Misc_Str("***** ", a_Writer.m_HeaderErrorClass, "::", a_Writer.m_Operation,
                         "() -> Failed to create header file '", headerPath, "' !"));
    return 1;
  }
  if (!Misc_WriteAndCloseText(header, FormatImageHeader(*a_Writer.mp_Lines, a_Values)))
  {
    Misc_LogErr(Misc_Str("***** ", method, " -> Failed to write header file '", headerPath, "' !"));
    return 1;
  }
  return 0;
}

void SetGeometry(ImageHeaderValues& a_Values, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX, float a_VoxelY, float a_VoxelZ)
{
  a_Values.m_Dimensions[0] = a_Nx;
  a_Values.m_Dimensions[1] = a_Ny;
  a_Values.m_Dimensions[2] = a_Nz;
  a_Values.m_VoxelSizes[0] = a_VoxelX;
  a_Values.m_VoxelSizes[1] = a_VoxelY;
  a_Values.m_VoxelSizes[2] = a_VoxelZ;
}
}  // namespace

int oOutputManager::SaveWeightMatrix(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX,
                                     float a_VoxelY, float a_VoxelZ, float a_OriginX, float a_OriginY, float a_OriginZ,
                                     float a_StartTime, float a_Duration)
{
  // Its header creation line spells the class "oOoutputManager": that is the
  // text users and their scripts know, so it stays.
  static const ImageWriter writer = {"SaveWeightMatrix", "oOoutputManager", "  --> Save weights in file '",
                                     &kWeightMatrixLines};
  ImageHeaderValues values;
  values.m_DataType = kWeightsDataType;
  SetGeometry(values, a_Nx, a_Ny, a_Nz, a_VoxelX, a_VoxelY, a_VoxelZ);
  values.m_Origins[0] = a_OriginX;
  values.m_Origins[1] = a_OriginY;
  values.m_Origins[2] = a_OriginZ;
  values.m_StartTime = a_StartTime;
  values.m_Duration = a_Duration;
  return SaveImage(*this, writer, "_weights.i", ap_Volume, values);
}

int oOutputManager::SaveFrame(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX, float a_VoxelY,
                              float a_VoxelZ, int a_Iteration, int a_Frame, float a_Duration, float a_StartTime,
                              const std::string& a_Isotope, float a_DecayFactor, float a_DecayFactor2, int a_NbUpdates,
                              const std::string& a_AdditionalText)
{
  static const ImageWriter writer = {"SaveFrame", kManagerClass, kWriteProgress, &kFrameLines};
  ImageHeaderValues values;
  values.m_DataType = kEmissionDataType;
  SetGeometry(values, a_Nx, a_Ny, a_Nz, a_VoxelX, a_VoxelY, a_VoxelZ);
  values.m_Iteration = a_Iteration;
  values.m_Index = a_Frame;
  values.m_Duration = a_Duration;
  values.m_StartTime = a_StartTime;
  values.m_Isotope = a_Isotope;
  values.m_DecayFactors[0] = a_DecayFactor;
  values.m_DecayFactors[1] = a_DecayFactor2;
  values.m_NbUpdates = a_NbUpdates;
  values.m_AdditionalText = a_AdditionalText;
  const std::string suffix = Misc_FrameImageSuffix(a_Iteration, static_cast<int64_t>(a_Frame) + 1, false);
  return SaveImage(*this, writer, suffix, ap_Volume, values);
}

namespace
{
int SaveStaticImage(const oOutputManager& a_Manager, const ImageWriter& a_Writer, const char* a_DataType,
                    const std::string& a_Suffix, const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX,
                    float a_VoxelY, float a_VoxelZ, float a_Duration, float a_StartTime, const std::string& a_Isotope)
{
  ImageHeaderValues values;
  values.m_DataType = a_DataType;
  SetGeometry(values, a_Nx, a_Ny, a_Nz, a_VoxelX, a_VoxelY, a_VoxelZ);
  values.m_Duration = a_Duration;
  values.m_StartTime = a_StartTime;
  values.m_Isotope = a_Isotope;
  return SaveImage(a_Manager, a_Writer, a_Suffix, ap_Volume, values);
}
}  // namespace

int oOutputManager::SaveOrdinaryImage(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX,
                                      float a_VoxelY, float a_VoxelZ, float a_Duration, float a_StartTime,
                                      const std::string& a_Isotope)
{
  static const ImageWriter writer = {"SaveOrdinaryImage", kManagerClass, kWriteProgress, &kOrdinaryImageLines};
  return SaveStaticImage(*this, writer, kEmissionDataType, "_emission.i", ap_Volume, a_Nx, a_Ny, a_Nz, a_VoxelX,
                         a_VoxelY, a_VoxelZ, a_Duration, a_StartTime, a_Isotope);
}

int oOutputManager::SaveOrdinaryMuMap(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX,
                                      float a_VoxelY, float a_VoxelZ, float a_Duration, float a_StartTime,
                                      const std::string& a_Isotope)
{
  static const ImageWriter writer = {"SaveOrdinaryMuMap", kManagerClass, kWriteProgress, &kMuMapLines};
  return SaveStaticImage(*this, writer, kTransmissionDataType, "_transmission.i", ap_Volume, a_Nx, a_Ny, a_Nz, a_VoxelX,
                         a_VoxelY, a_VoxelZ, a_Duration, a_StartTime, a_Isotope);
}

int oOutputManager::SaveCoefficients(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX,
                                     float a_VoxelY, float a_VoxelZ, int a_Iteration, int a_Function, int a_NbUpdates,
                                     bool a_Smoothed, const std::string& a_AdditionalText)
{
  static const ImageWriter writer = {"SaveCoefficients", kManagerClass, kWriteProgress, &kCoefficientLines};
  ImageHeaderValues values;
  values.m_DataType = kEmissionDataType;
  SetGeometry(values, a_Nx, a_Ny, a_Nz, a_VoxelX, a_VoxelY, a_VoxelZ);
  values.m_Iteration = a_Iteration;
  values.m_Index = a_Function;
  values.m_NbUpdates = a_NbUpdates;
  values.m_AdditionalText = a_AdditionalText;
  const std::string suffix = Misc_CoefficientImageSuffix(a_Iteration, static_cast<int64_t>(a_Function) + 1, a_Smoothed);
  return SaveImage(*this, writer, suffix, ap_Volume, values);
}
