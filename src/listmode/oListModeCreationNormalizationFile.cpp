// Veldar normalisation data files of the list-mode converter: every line of
// response of the mMR sinogram format with its normalisation value, one pair
// of files per normalisation frame.
//
// Files of frame f (of F frames), R the root name:
//   <R>/<R>_norm.vdf and <R>/<R>_norm.vdh         when F = 1
//   <R>/<R>_norm_fr<f+1>.vdf and ..._fr<f+1>.vdh  when F > 1
// Both are written under their temporary names (oDataFileCommit.h) and take
// their names as a pair, so that a failed frame never leaves a data file
// beside a header that describes other records.
//
// VeldarNormalizationRecord, one per line of response, records one after the
// other from byte 0, no file header, little-endian, nothing between fields:
//   float32 normalisation value  n x the bin's normalisation factor of frame f
//                                (single precision), n = the bin's LOR count
//   float32 ACF                  only with an ACF sinogram loaded (attenuation
//                                mode 1): the bin's factor as stored
//   uint32  crystal ID 1
//   uint32  crystal ID 2
// 12 bytes, or 16 with the ACF. Bins in the order sinogram, view, radial
// element over the normalisation's dimensions; within a bin its lines of
// response in the order of oTableMmr::GetLORsFromSinoBin. Every bin with at
// least one line of response is written, whatever its factor (0 and negative
// factors included); gap bins have none. The header's "Number of events" is
// the number of records, the data file's size divided by the record size.
#include "oListModeCreation.h"

#include "oDataFileCommit.h"
#include "oHeaderWriter.h"
#include "oLittleEndian.h"
#include "oMessages.h"
#include "oOutputManager.h"
#include "oPartialDataFile.h"
#include "oTableMmr.h"
#include "oVeldarDataHeader.h"

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
const char* const kMethod = "BuildVeldarNormalizationFile";
const char* const kCaller = "oListModeCreation::BuildVeldarNormalizationFile()";
// Record sizes in bytes: value and two crystal IDs, and the same with the ACF.
const size_t kRecordBytes = 12;
const size_t kRecordWithACFBytes = 16;
// Records are gathered into blocks of about this many bytes per write.
const size_t kBlockBytes = size_t(1) << 20;
// Backspaces that erase the progress counter, and how often it is redrawn.
const int kProgressBackspaces = 57;
const int kProgressSinograms = 10;
// Blanks after the percentage while it runs, and after the final "100 %".
const size_t kProgressPadding = 17;
const size_t kFinalPadding = 26;
const double kPercent = 100.0;

// Redraws the percentage of sinograms done, on the console only.
void PrintProgress(int a_Sinogram, int a_NbSinograms)
{
  // With one sinogram there is nothing between start and end.
  const double percent =
    a_NbSinograms > 1 ? static_cast<double>(a_Sinogram) * kPercent / static_cast<double>(a_NbSinograms - 1) : 0.0;
  Misc_ConsoleOnly(
    Misc_Str(std::string(kProgressBackspaces, '\b'), "  --> ", percent, "%", std::string(kProgressPadding, ' ')));
}
}  // namespace

bool oListModeCreation::HasACFSinogram() const
{
  return m_AttenuationLoaded && m_AttenuationMode == 1 && mp_ACFSinogram != nullptr;
}

int oListModeCreation::BuildVeldarNormalizationFile() const
{
  if (CheckNormalizationLoaded(kMethod, "normalization data file")) return 1;
  if (mp_Table == nullptr)
  {
    LogError(kMethod, "The conversion table must be initialized before the normalization data file");
    return 1;
  }
  const oOutputManager* manager = oOutputManager::mp_Instance;
  if (manager == nullptr)
  {
    LogError(kMethod, "No output manager, the output file names cannot be formed");
    return 1;
  }
  for (int32_t f = 0; f < m_NbNormalizationFrames; ++f)
    if (WriteNormalizationFrame(f, *manager)) return 1;
  return 0;
}

int oListModeCreation::WriteNormalizationFrame(int32_t a_Frame, const oOutputManager& a_Manager) const
{
  const std::string base = m_NbNormalizationFrames == 1 ? std::string("_norm") : Misc_Str("_norm_fr", a_Frame + 1);
  const std::string dataPath = a_Manager.BuildOutputPath(base + ".vdf");
  const std::string headerPath = a_Manager.BuildOutputPath(base + ".vdh");
  const std::string newDataPath = dataPath + kTemporaryOutputSuffix;
  const std::string newHeaderPath = headerPath + kTemporaryOutputSuffix;

  oPartialDataFile file;
  if (file.Open(newDataPath))
  {
    LogError(kMethod, Misc_Str("Failed to create output data file '", newDataPath, "'"));
    return 1;
  }
  // Records of a failed frame stay under the temporary name, beside no header.
  auto keepRecords = [&file]() {
    if (file.GetBytes() == 0) std::remove(file.GetPath().c_str());
    else LogError(kMethod, Misc_Str("The records written so far are kept in '", file.GetPath(), "'"));
  };
  if (m_Verbose > 0) Misc_LogOut(Misc_Str(kCaller, " -> Build normalization data file '", dataPath, "'"));

  VeldarNormalizationHeader header;
  header.m_WithAttenuation = HasACFSinogram();
  if (WriteNormalizationRecords(a_Frame, header.m_WithAttenuation, file, header.m_NbEvents))
  {
    file.Close();
    keepRecords();
    return 1;
  }
  if (m_Verbose > 1)
    Misc_ConsoleOnly(
      Misc_Str(std::string(kProgressBackspaces, '\b'), "  --> 100 %", std::string(kFinalPadding, ' '), "\n"));
  // The last blocks may only fail to reach the disk when the file is closed.
  if (file.Close())
  {
    LogError(kMethod, Misc_Str("Failed to write all data into normalization data file '", newDataPath, "' (",
                               file.GetError(), ")"));
    keepRecords();
    return 1;
  }

  if (m_Verbose > 0) Misc_LogOut(Misc_Str(kCaller, " -> Write normalization header file '", headerPath, "'"));
  header.m_DataFileName = a_Manager.GetRootName() + base + ".vdf";
  header.m_Span = m_Span;
  header.m_Mashing = mp_Table->m_Mashing;
  header.m_MaxRingDiff = m_MaxRingDiff;
  const int headerFailed =
    Misc_WriteTemporaryHeaderFile(newHeaderPath, FormatVeldarNormalizationHeader(header), kCaller);
  // A file only: a directory standing at the name, which refused the
  // header, is not removed.
  if (headerFailed) ::unlink(newHeaderPath.c_str());
  // A data file that a failed commit could not take back is left as its
  // lines tell.
  bool dataInPlace = false;
  if (headerFailed || Misc_CommitDataAndHeader(newDataPath, dataPath, newHeaderPath, headerPath, kCaller, &dataInPlace))
  {
    if (!dataInPlace) keepRecords();
    return 1;
  }
  return 0;
}

int oListModeCreation::WriteNormalizationRecords(int32_t a_Frame, bool a_WithACF, oPartialDataFile& a_File,
                                                 int64_t& a_NbRecords) const
{
  const size_t recordBytes = a_WithACF ? kRecordWithACFBytes : kRecordBytes;
  // A sinogram never has more ring pairs than the span.
  const size_t maxPairs = static_cast<size_t>(mp_Table->m_Span);
  std::vector<unsigned int> ids1(maxPairs);
  std::vector<unsigned int> ids2(maxPairs);
  std::vector<unsigned char> block(kBlockBytes + maxPairs * recordBytes);
  size_t filled = 0;
  // Writes the gathered records; a failure names the last bin among them.
  auto flush = [&](int a_Sino, int a_View, int a_Element) {
    struct iovec piece = {block.data(), filled};
    const int failed = a_File.Write(&piece, 1, filled);
    filled = 0;
    if (failed)
      LogError(kMethod,
               Misc_Str("Failed to write all data for sinogram bin [", a_Sino, ";", a_View, ";", a_Element, "]"));
    return failed;
  };

  float*** const factors = mp_Normalization[a_Frame];
  a_NbRecords = 0;
  int lastSino = 0, lastView = 0, lastElement = 0;
  for (int s = 0; s < m_NbSinograms; ++s)
  {
    if (m_Verbose > 1 && s % kProgressSinograms == 0) PrintProgress(s, m_NbSinograms);
    for (int v = 0; v < m_NbViews; ++v)
    {
      for (int e = 0; e < m_NbElements; ++e)
      {
        const int n = mp_Table->GetLORsFromSinoBin(s, v, e, ids1.data(), ids2.data());
        if (n == 0) continue;
        const float value = static_cast<float>(n) * factors[s][v][e];
        const float acf = a_WithACF ? mp_ACFSinogram[s][v][e] : 0.0f;
        unsigned char* out = block.data() + filled;
        for (int k = 0; k < n; ++k)
        {
          out = Misc_PutFloatLE(out, value);
          if (a_WithACF) out = Misc_PutFloatLE(out, acf);
          out = Misc_PutUint32LE(out, ids1[static_cast<size_t>(k)]);
          out = Misc_PutUint32LE(out, ids2[static_cast<size_t>(k)]);
        }
        filled = static_cast<size_t>(out - block.data());
        a_NbRecords += n;
        lastSino = s;
        lastView = v;
        lastElement = e;
        if (filled >= kBlockBytes && flush(s, v, e)) return 1;
      }
    }
  }
  if (filled > 0 && flush(lastSino, lastView, lastElement)) return 1;
  return 0;
}
