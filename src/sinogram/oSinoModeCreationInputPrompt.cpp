// Prompts input: the Interfile header of the prompts sinogram, span-1 int16
// data mapped and compressed into span 11, or float data of another span
// read as they stand.
#include "oSinoModeCreation.h"

#include "oDataFile.h"
#include "oInterfileKeyReading.h"
#include "oLittleEndian.h"
#include "oMessages.h"
#include "oMmrFloatSinogram.h"
#include "oTableMmr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{
// The counted keys of a prompts header; it must hold each at least once.
enum PromptKey
{
  kKeyDataName,
  kKeyNbElements,
  kKeyNbViews,
  kKeyNbSinograms,
  kKeySpan,
  kKeyMaxRingDiff,
  kKeyTotalPrompts,
  kKeyTotalDelays,
  kKeyDuration,
  kKeyStartTime,
  kNbPromptKeys
};

// Bytes of one span-1 prompt count (int16).
const uint64_t kShortBytes = 2;
// The prompts as the layout check compares them with what the header
// states: int16 counts of span 1, float32 values of another span, both read
// from byte 0 of their file.
const oDataValues kInt16Prompts = {"int16", static_cast<int64_t>(kShortBytes), true, "prompts"};
const oDataValues kFloat32Prompts = {"float32", kFloatBytes, false, "prompts"};

// One row of little-endian int16 counts: a_First sets the float row to them,
// otherwise they are added to it. Setting gives the same bits as adding to 0
// (an int16 never converts to -0).
void SumShortRow(float* a_Output, const short* a_Input, unsigned int a_NbElements, bool a_First,
                 bool a_LittleEndianHost)
{
  if (a_LittleEndianHost)
  {
    if (a_First)
      for (unsigned int e = 0; e < a_NbElements; e++) a_Output[e] = static_cast<float>(a_Input[e]);
    else
      for (unsigned int e = 0; e < a_NbElements; e++) a_Output[e] += static_cast<float>(a_Input[e]);
    return;
  }
  for (unsigned int e = 0; e < a_NbElements; e++)
  {
    unsigned char bytes[2];
    std::memcpy(bytes, &a_Input[e], 2);
    const float count = static_cast<float>(Misc_GetInt16LE(bytes));
    a_Output[e] = a_First ? count : a_Output[e] + count;
  }
}

}  // namespace

int oSinoModeCreation::InitPrompt(const std::string& a_Header)
{
  if (m_Verbose >= 1)
    Misc_LogOut(Misc_Str("oSinoModeCreation::InitPrompt() -> Initialize prompt sinogram from file '", a_Header, "'"));
  // The span-1 compression and the dimension limits come from the table.
  if (mp_Table == nullptr)
  {
    Misc_LogErr("***** oSinoModeCreation::InitPrompt() -> Cannot initialize prompts before the conversion table !");
    return 1;
  }

  oInterfileHeader header(a_Header, "oSinoModeCreation::InitPrompt()");
  if (CheckInputHeader("InitPrompt", "prompt sinogram", a_Header, header)) return 1;

  std::string dataName;
  uint64_t secondDataOffset = 0;
  oCountedKeys keys(kNbPromptKeys);
  // The number format, bytes per pixel and first data offset it states.
  oStatedDataLayout layout;
  // The first line whose number does not fit its field ends the reading.
  oRefusedValueLine refusedValue;
  // Counted keys are taken only while their field still holds its unset
  // value (negative, 0 or empty): the first usable line wins. A number must
  // fit the field's type (and be at least a_Min).
  auto takeInteger = [&](const std::string& a_Line, auto& a_Field, int a_Key,
                         int64_t a_Min = std::numeric_limits<std::remove_reference_t<decltype(a_Field)>>::min()) {
    if (refusedValue.TakeInteger(a_Line, Misc_GetInterfileValue(a_Line), a_Field, a_Min)) keys.Take(a_Key);
  };
  std::string line;
  while (!refusedValue.IsFound() && header.NextLine(line))
  {
    layout.Read(line);
    if (dataName.empty() && Misc_TakeDataName(line, dataName)) keys.Take(kKeyDataName);
    Misc_TakeIsotope(line, m_Isotope);
    if (Misc_IsMatrixSizeLine(line, 0) && m_NbElements < 0) takeInteger(line, m_NbElements, kKeyNbElements);
    if (Misc_IsMatrixSizeLine(line, 1) && m_NbViews < 0) takeInteger(line, m_NbViews, kKeyNbViews);
    if (Misc_IsMatrixSizeLine(line, 2) && m_NbSinograms < 0) takeInteger(line, m_NbSinograms, kKeyNbSinograms);
    if (Misc_HasKey(line, "axial compression") && m_Span < 0) takeInteger(line, m_Span, kKeySpan);
    // A negative ring difference describes no michelogram.
    if (Misc_HasKey(line, "maximum ring difference") && m_MaxRingDiff < 0)
      takeInteger(line, m_MaxRingDiff, kKeyMaxRingDiff, 0);
    if (Misc_HasKey(line, "otal"))
    {
      if (Misc_HasKey(line, "rompts") && m_TotalPrompts == 0) takeInteger(line, m_TotalPrompts, kKeyTotalPrompts);
      if (Misc_HasKey(line, "andoms") && m_TotalDelays == 0) takeInteger(line, m_TotalDelays, kKeyTotalDelays);
    }
    // Times are unsigned: a negative duration or start is refused.
    if (Misc_HasSecondsKey(line, "image duration") && m_Duration == 0) takeInteger(line, m_Duration, kKeyDuration);
    if ((Misc_HasSecondsKey(line, "image start time") || Misc_HasSecondsKey(line, "image relative start time")) &&
        m_StartTime == 0)
      takeInteger(line, m_StartTime, kKeyStartTime);
    // Blanks may stand before the index, as in "matrix size [1]".
    if (Misc_IsIndexedKeyLine(line, "data offset in bytes", 1))
    {
      // An unsigned offset, read within the signed 64-bit range.
      int64_t offset = 0;
      if (refusedValue.TakeInteger(line, Misc_GetInterfileValue(line), offset, 0))
        secondDataOffset = static_cast<uint64_t>(offset);
    }
  }
  header.Close();
  if (header.HasFailed()) return 1;

  if (refusedValue.Check("oSinoModeCreation::InitPrompt()", a_Header)) return 1;
  // Every counted key must be there: a repeated key (a second line of a
  // time of 0, which leaves its field unset) is harmless, the first usable
  // line winning, but does not stand in for a missing one.
  if (!keys.AllTaken())
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitPrompt() -> Failed to get all data (", kNbPromptKeys,
                         ") in header file '", a_Header, "' (actually found: ", keys.GetNbKeysTaken(), ") !"));
    return 1;
  }

  if (CheckInputDimensions("InitPrompt", a_Header)) return 1;
  // The values read are those of the span: a header stating others (int16
  // counts beside float32 values, or the reverse) would have its data read
  // as wrong counts, and prompts that begin further than byte 0 with the
  // bytes before them.
  if (layout.CheckValueType("oSinoModeCreation::InitPrompt()", a_Header,
                            m_Span == kUncompressedSpan ? kInt16Prompts : kFloat32Prompts))
    return 1;

  Misc_WarnIfNoIsotope(m_Isotope, "oSinoModeCreation::InitPrompt()");

  // Taken modulo 2^64: totals from the header may be anything, and the
  // difference of two extreme values must not overflow.
  m_TotalNetTrues =
    static_cast<int64_t>(static_cast<uint64_t>(m_TotalPrompts) - static_cast<uint64_t>(m_TotalDelays));
  m_NbElementsViews = m_NbElements * m_NbViews;

  const std::string dataPath = Misc_ResolveDataPathRuleA(a_Header, dataName);
  {
    // Only checks that the data are there; their size is checked where they
    // are read or mapped below.
    const RawInputText text = {"InitPrompt", "prompt sinogram", nullptr, nullptr, 0};
    oDataFile dataFile;
    if (OpenRawInputFile(text, dataPath, 0, kShortBytes, dataFile)) return 1;
  }

  if (m_Span == kUncompressedSpan)
  {
    if (m_Verbose >= 2) Misc_LogOut("oSinoModeCreation::InitPrompt() -> Read uncompressed emission sinogram (short) ...");
    const uint64_t nbSpan1Sinograms = ComputeNbSpan1SinogramsRead(mp_Table->m_Span, mp_Table->m_NbSinograms);
    const uint64_t requiredBytes = nbSpan1Sinograms * static_cast<uint64_t>(m_NbElementsViews) * kShortBytes;
    oMappedFile mapping;
    const short* data = ReadSinogramMmap<short>(a_Header, dataPath, secondDataOffset, requiredBytes, mapping);
    if (data == nullptr) return 1;
    m_Span = mp_Table->m_Span;
    m_NbSinograms = mp_Table->m_NbSinograms;
    // Every value is set by the compression.
    mp_FloatPrompts = Misc_AllocateSinogram<float>(m_NbSinograms, m_NbViews, m_NbElements);
    if (mp_FloatPrompts == nullptr)
    {
      Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitPrompt() -> Failed to allocate the prompt sinogram (",
                           static_cast<int64_t>(m_NbSinograms) * m_NbElementsViews, " values) !"));
      return 1;
    }
    const int failed =
      CompressPromptSinogram(data, kUncompressedSpan, mp_Table->m_MaxRingDiff, mp_FloatPrompts, mp_Table->m_Span,
                             mp_Table->m_NbRings, mp_Table->m_MaxRingDiff, m_NbElements, m_NbViews, m_NbSinograms);
    mapping.Unmap();
    if (failed)
    {
      Misc_LogErr(Misc_Str("***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram '", dataPath,
                           "' was cut short while it was read !"));
      return 1;
    }
  }
  else
  {
    const RawInputText text = {"InitPrompt", "prompt sinogram", nullptr, "Reading data file", 2};
    if (ReadSinogramFile(text, dataPath, mp_FloatPrompts, m_NbSinograms)) return 1;
  }

  if (ShiftAcquisitionTimes("InitPrompt")) return 1;

  PrintMainInputSummary(false);
  m_FloatPromptsLoaded = true;
  return 0;
}

template <typename T>
const T* oSinoModeCreation::ReadSinogramMmap(std::string, std::string a_DataFile, uint64_t a_SecondDataOffset,
                                             uint64_t a_RequiredBytes, oMappedFile& a_Mapping)
{
  if (m_Verbose >= 2) Misc_LogOut("oSinoModeCreation::ReadSinogramMmap() -> Reading the sinogram PET data...");
  if (a_Mapping.Open(a_DataFile))
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::ReadSinogramMmap() -> Input prompt sinogram '", a_DataFile,
                         "' cannot be opened for mapping !"));
    return nullptr;
  }
  const uint64_t fileSize = a_Mapping.GetFileSize();
  // The delayed coincidences follow the prompts at the second data offset in
  // a block of the same size, so the file size minus the offset is the
  // prompts' length; without that key the whole file holds prompts.
  const uint64_t offset = a_SecondDataOffset;
  if (offset > fileSize)
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::ReadSinogramMmap() -> Second data offset (", offset,
                         " bytes) lies beyond the end of file '", a_DataFile, "' (", fileSize, " bytes) !"));
    return nullptr;
  }
  const uint64_t length = fileSize - offset;
  if (m_Verbose >= 3) Misc_LogOut(Misc_Str("oSinoModeCreation::CompressPromptSinogram() -> Size input Sinogram = ", length));
  if (length < a_RequiredBytes)
  {
    // With a second data offset the prompts are the file less the offset:
    // the line gives the file's size, the offset and what it leaves, for a
    // file that holds the prompts before the offset.
    const std::string prefix =
      Misc_Str("***** oSinoModeCreation::ReadSinogramMmap() -> Prompt data in file '", a_DataFile, "' are too short");
    if (offset == 0)
      Misc_LogErr(Misc_Str(prefix, " (", a_RequiredBytes, " bytes needed, ", length, " bytes found) !"));
    else
      Misc_LogErr(Misc_Str(prefix, ": the file holds ", fileSize, " bytes and its second data offset of ", offset,
                           " bytes leaves ", length, " bytes of prompts, where ", a_RequiredBytes,
                           " bytes are needed !"));
    return nullptr;
  }
  if (a_Mapping.Map(length))
  {
    Misc_LogErr(Misc_Str("***** oSinoModeCreation::ReadSinogramMmap() -> Failed to map file '", a_DataFile, "' (",
                         length, " bytes) !"));
    return nullptr;
  }
  return static_cast<const T*>(a_Mapping.GetData());
}

template const short* oSinoModeCreation::ReadSinogramMmap<short>(std::string, std::string, uint64_t, uint64_t,
                                                                  oMappedFile&);

namespace
{
// The span-1 sinograms summed into every output sinogram, in the order of
// its ring pairs: output s takes a_Sources[s x a_OutputSpan + k] for k below
// a_Counts[s] (a sinogram never has more ring pairs than its span).
void ListSpan1Sources(const oTableMmr& a_Table, unsigned int a_OutputSpan, unsigned int a_NbOutputSinograms,
                      std::vector<unsigned int>& a_Counts, std::vector<unsigned int>& a_Sources)
{
  const unsigned int span1 = oSinoModeCreation::kUncompressedSpan;
  a_Counts.assign(a_NbOutputSinograms, 0);
  a_Sources.assign(static_cast<size_t>(a_NbOutputSinograms) * a_OutputSpan, 0);
  // Ring pairs of one output sinogram: the count, then ring 1 and ring 2 of
  // each pair.
  std::vector<unsigned int> pairs(a_OutputSpan + 2);
  for (unsigned int s = 0; s < a_NbOutputSinograms; s++)
  {
    a_Table.SinoToRings(a_OutputSpan, s, pairs.data());
    a_Counts[s] = pairs[0];
    for (unsigned int k = 0; k < pairs[0]; k++)
      a_Sources[static_cast<size_t>(s) * a_OutputSpan + k] =
        a_Table.RingsToSino(span1, pairs[2 * k + 1], pairs[2 * k + 2]);
  }
}

// What the compression of one output sinogram reads and writes.
struct CompressionWork
{
  const short* mp_Data;             // span-1 int16 counts, little-endian, [sinogram][view][element]
  float*** mp_Output;               // span-11 sums [sinogram][view][element]
  const unsigned int* mp_Counts;    // see ListSpan1Sources
  const unsigned int* mp_Sources;
  unsigned int m_OutputSpan;
  unsigned int m_NbViews;
  unsigned int m_NbElements;
  bool m_LittleEndianHost;
};

// Sets output sinogram a_Sino to the sum of its span-1 sinograms, added in
// the order of its ring pairs, whole rows at a time. Writes only that
// sinogram; reads the mapped data, so it runs through
// oMappedFile::ReadGuarded.
void CompressOneSinogram(const void* ap_Work, int64_t a_Sino)
{
  const CompressionWork& work = *static_cast<const CompressionWork*>(ap_Work);
  const size_t sino = static_cast<size_t>(a_Sino);
  const unsigned int nbSources = work.mp_Counts[sino];
  if (nbSources == 0)
    for (unsigned int v = 0; v < work.m_NbViews; v++)
      std::fill(work.mp_Output[sino][v], work.mp_Output[sino][v] + work.m_NbElements, 0.0f);
  for (unsigned int k = 0; k < nbSources; k++)
  {
    const unsigned int s1 = work.mp_Sources[sino * work.m_OutputSpan + k];
    for (unsigned int v = 0; v < work.m_NbViews; v++)
      SumShortRow(work.mp_Output[sino][v],
                  work.mp_Data + oTableMmr::ComputeBinIndex(static_cast<int>(s1), static_cast<int>(v), 0,
                                                            static_cast<int>(work.m_NbViews),
                                                            static_cast<int>(work.m_NbElements)),
                  work.m_NbElements, k == 0, work.m_LittleEndianHost);
  }
}
}  // namespace

uint64_t oSinoModeCreation::ComputeNbSpan1SinogramsRead(unsigned int a_OutputSpan,
                                                        unsigned int a_NbOutputSinograms) const
{
  std::vector<unsigned int> counts, sources;
  ListSpan1Sources(*mp_Table, a_OutputSpan, a_NbOutputSinograms, counts, sources);
  uint64_t nbRead = 0;
  for (unsigned int s = 0; s < a_NbOutputSinograms; s++)
    for (unsigned int k = 0; k < counts[s]; k++)
      nbRead = std::max<uint64_t>(nbRead, uint64_t(sources[static_cast<size_t>(s) * a_OutputSpan + k]) + 1);
  return nbRead;
}

int oSinoModeCreation::CompressPromptSinogram(const short* a_Data, unsigned int, unsigned int, float*** a_Output,
                                              unsigned int a_OutputSpan, unsigned int, unsigned int,
                                              unsigned int a_NbElements, unsigned int a_NbViews,
                                              unsigned int a_NbOutputSinograms)
{
  std::vector<unsigned int> counts, sources;
  ListSpan1Sources(*mp_Table, a_OutputSpan, a_NbOutputSinograms, counts, sources);
  const CompressionWork work = {a_Data,     a_Output, counts.data(), sources.data(), a_OutputSpan,
                                a_NbViews, a_NbElements, Misc_IsLittleEndianHost()};
  // The mapped file can be cut short by another program at any time. Each
  // output sinogram is summed by one thread in a fixed order, so the sums do
  // not depend on the thread count.
  oMappedReadGuard guard;
  int failed = 0;
  const int64_t nbSinograms = a_NbOutputSinograms;
#pragma omp parallel for schedule(dynamic, 1) num_threads(m_NbThreads) reduction(| : failed)
  for (int64_t s = 0; s < nbSinograms; s++) failed |= oMappedFile::ReadGuarded(CompressOneSinogram, &work, s);
  if (failed)
  {
    Misc_LogErr("***** oSinoModeCreation::CompressPromptSinogram() -> The mapped span-1 prompts could not be read: "
                "their data file was cut short during the compression !");
    return 1;
  }
  return 0;
}
