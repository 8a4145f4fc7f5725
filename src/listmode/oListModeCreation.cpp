/*
 * Sets up and tears down the list-mode converter and loads what a conversion run looks up: the
 * scanner model, the event buffers, the ring tables, the crystal map and raw float32 sinograms.
 * The constructor allocates the per-event arrays at once, but the LOR blocks have to wait for
 * InitConversionTable, because their size depends on the span of the table. ReadSinogramFile opens
 * its file through OpenFloatDataFile and hands a newly allocated sinogram to its caller. Failures
 * are told through LogError and returned as 1. The destructor prints the summary before it frees
 * the counts that the summary reads.
 */
#include "oListModeCreation.h"

#include "oDataFile.h"
#include "oFileSystemCalls.h"
#include "oLittleEndian.h"
#include "oMessages.h"
#include "oMiscellaneous.h"
#include "oMmrFloatSinogram.h"
#include "oScanner.h"
#include "oTableMmr.h"
#include "oThreadCheck.h"

#include <sys/mman.h>
#include <unistd.h>

namespace
{
// List-mode word sizes, bits, and the 32-bit entries of mp_Word for each.
const int kWordBits32 = 32;
const int kWordBits64 = 64;
const int kWordEntries32 = 1;
const int kWordEntries64 = 3;

// Names of the word counters in the summary, in word-kind order.
const char* const kWordCounterNames[oListModeCreation::kNbWordKinds] = {
  "      Events: ", "      Time markers: ", "      Block singles: ",
  "      Gantry: ", "      Patient: ",      "      Control: "};
// Index of the events in m_WordCounters and in the names above; it has to stay the position of the
// "Events" entry, since the kept share is computed against that counter.
const int kEventWordKind = 0;

const double kPercent = 100.0;

// Asks the kernel to back the whole pages of a block with huge pages (a
// hint: nothing changes where it cannot).
void AskHugePages(const void* ap_Block, int64_t a_Bytes)
{
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down to a page boundary, so that memory next to the block
  // is not touched by the request. With 4096-byte pages, a block of 10000 bytes at address 5000
  // gives 8192 to 12288, one whole page.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(ap_Block) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(ap_Block) + static_cast<uintptr_t>(a_Bytes)) / page * page;
  // A block that holds no whole page can give an end below its start: 3000 bytes at address 5000
  // give 8192 and 4096. The test also keeps the unsigned difference from wrapping to a huge
  // length. The result of madvise is ignored because the run works the same without huge pages.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
}  // namespace

// Null pointers and false flags let the destructor run on a converter that has loaded nothing.
// m_NbFrames starts at 1 and not 0: without scatter the correction set counts as one frame, and
// GetCorrectionFrame then picks frame 0 for every time frame.
oListModeCreation::oListModeCreation(const std::string& a_ScannerName, int a_Seed, int a_NbThreads, int a_Verbose)
  : mp_Table(nullptr),
    m_ScatterLoaded(false),
    m_RandomLoaded(false),
    m_NormalizationLoaded(false),
    m_Span(-1),
    m_NbSinograms(-1),
    m_NbViews(-1),
    m_NbElements(-1),
    m_PlaneSize(0),
    m_MaxRingDiff(-1),
    mp_FrameStart(nullptr),
    mp_FrameDuration(nullptr),
    mp_Scatter(nullptr),
    mp_Random(nullptr),
    mp_Normalization(nullptr),
    m_NbNormalizationFrames(0),
    mp_CountLor(nullptr),
    m_NbFrames(1),
    m_KeepDelays(false),
    m_ECF(1.0),
    m_AttenuationLoaded(false),
    m_MuMapNbVoxelsX(0),
    m_MuMapNbVoxelsY(0),
    m_MuMapNbVoxelsZ(0),
    m_MuMapNbVoxelsXY(0),
    m_MuMapNbVoxelsXYZ(0),
    m_MuMapVoxelSizeX(0.0),
    m_MuMapVoxelSizeY(0.0),
    m_MuMapVoxelSizeZ(0.0),
    mp_MuMap(nullptr),
    mp_ACFSinogram(nullptr),
    m_AttenuationMode(0),
    m_HalfVoxelShiftSignX(0.0),
    m_HalfVoxelShiftSignY(0.0),
    m_PatientOrientation(""),
    m_UseMergedListSiddon(false),
    mp_Scanner(nullptr),
    m_CurrentTime(0),
    m_CurrentFrame(0),
    m_DoseFraction(1.0),
    m_AcquisitionStarted(false),
    m_Isotope("INF"),
    m_Seed(0),
    m_NbReplicates(0),
    m_CurrentReplicate(0),
    m_ReplicateSlice(0),
    m_ConvertEvents(false),
    m_WordCounters(),
    mp_KeptPrompts(nullptr),
    mp_KeptDelays(nullptr),
    m_TotalScatter(0.0f),
    m_TotalRandom(0.0f),
    mp_Word(nullptr),
    m_BufferCapacity(kBufferCapacity),
    m_BufferCount(0),
    mp_BufferReplicate(nullptr),
    mp_BufferType(nullptr),
    mp_BufferTime(nullptr),
    mp_BufferScatter(nullptr),
    mp_BufferRandom(nullptr),
    mp_BufferNormalization(nullptr),
    mp_BufferACF(nullptr),
    mp_BufferNbLORs(nullptr),
    mp_BufferID1(nullptr),
    mp_BufferID2(nullptr),
    mp_BufferLorACF(nullptr),
    m_NbThreads(a_NbThreads),
    m_MaxLORs(0),
    m_Verbose(a_Verbose),
    m_NbTimingFrames(0)
{
  if (m_Verbose != 0) Misc_LogOut("oListModeCreation::Constructor() -> Construct");
  mp_Scanner = new oScanner(a_ScannerName, m_Verbose);
  // The files this converter's run reads are those read from now on.
  Misc_ForgetInputFiles();
  // Keeps the seed the generator was started with, not the argument, so that GetSeed also reports
  // the one chosen for a negative argument.
  m_Seed = Misc_InitRandomGenerator(a_Seed);

  // The word width comes from the scanner model, which must therefore exist by now. The entries
  // start at zero; a scanner with another width leaves mp_Word null, which delete[] accepts.
  if (mp_Scanner->m_ListModeWordBits == kWordBits32) mp_Word = new uint32_t[kWordEntries32]();
  else if (mp_Scanner->m_ListModeWordBits == kWordBits64) mp_Word = new uint32_t[kWordEntries64]();

  AllocateEventBuffers();
}

// Does not free earlier arrays, unlike AllocateLorBuffers: ReleaseEventBuffers has to come first
// when the capacity changes. One event takes 34 bytes over the ten arrays, so the default 5000000
// events reserve 170 MB of address space.
void oListModeCreation::AllocateEventBuffers()
{
  // Left uninitialised on purpose: an event is written before it is read,
  // and pages that no event reaches are never touched.
  const size_t capacity = static_cast<size_t>(m_BufferCapacity);
  mp_BufferReplicate = new uint16_t[capacity];
  mp_BufferType = new int16_t[capacity];
  mp_BufferTime = new uint32_t[capacity];
  mp_BufferScatter = new float[capacity];
  mp_BufferRandom = new float[capacity];
  mp_BufferNormalization = new float[capacity];
  mp_BufferACF = new float[capacity];
  mp_BufferNbLORs = new uint16_t[capacity];
  mp_BufferBin = new uint32_t[capacity];
  mp_BufferFrame = new int32_t[capacity];
}

void oListModeCreation::ReleaseEventBuffers()
{
  delete[] mp_BufferReplicate;
  delete[] mp_BufferType;
  delete[] mp_BufferTime;
  delete[] mp_BufferScatter;
  delete[] mp_BufferRandom;
  delete[] mp_BufferNormalization;
  delete[] mp_BufferACF;
  delete[] mp_BufferNbLORs;
  delete[] mp_BufferBin;
  delete[] mp_BufferFrame;
  // Null pointers make a second release harmless, for instance by the destructor.
  mp_BufferBin = nullptr;
  mp_BufferFrame = nullptr;
  mp_BufferReplicate = nullptr;
  mp_BufferType = nullptr;
  mp_BufferTime = nullptr;
  mp_BufferScatter = nullptr;
  mp_BufferRandom = nullptr;
  mp_BufferNormalization = nullptr;
  mp_BufferACF = nullptr;
  mp_BufferNbLORs = nullptr;
}

oListModeCreation::~oListModeCreation()
{
  if (m_Verbose >= 1) PrintSummary();
  delete mp_Table;
  delete mp_Scanner;

  // The frame tables do not carry their length, so each is released with its own count:
  // normalisation may have another number of frames than scatter and randoms, which share
  // m_NbFrames.
  ReleaseFrames(mp_Normalization, m_NbNormalizationFrames);
  ReleaseFrames(mp_Scatter, m_NbFrames);
  ReleaseFrames(mp_Random, m_NbFrames);
  ReplaceTiming({});
  Misc_DeleteSinogram(mp_ACFSinogram);
  Misc_DeleteSinogram(mp_CountLor);
  delete[] mp_MuMap;

  delete[] mp_Word;
  delete[] mp_KeptPrompts;
  delete[] mp_KeptDelays;
  ReleaseEventBuffers();
  ReleaseLorBuffers();
}

void oListModeCreation::LogError(const char* a_Method, const std::string& a_Text)
{
  Misc_LogErr(Misc_Str("***** oListModeCreation::", a_Method, "() -> ", a_Text, " !"));
}

void oListModeCreation::ReleaseLorBuffers()
{
  delete[] mp_BufferID1;
  delete[] mp_BufferID2;
  delete[] mp_BufferLorACF;
  mp_BufferID1 = nullptr;
  mp_BufferID2 = nullptr;
  mp_BufferLorACF = nullptr;
}

int oListModeCreation::InitConversionTable()
{
  // A second call starts again from a new table.
  delete mp_Table;
  mp_Table = new oTableMmr(mp_Scanner, m_Verbose);
  if (mp_Table->ReadSpanTable(""))
  {
    LogError("InitConversionTable", "An error occured when reading the conversion table");
    return 1;
  }
  if (mp_Table->ComputeRingTables())
  {
    LogError("InitConversionTable", "An error occured when computing the ring tables");
    return 1;
  }
  // LORs that one bin of the compressed sinograms can stand for at most: span 11 gives 11 / 2 + 1
  // = 6 with integer division. It must be set before AllocateLorBuffers, which multiplies by it.
  m_MaxLORs = static_cast<uint16_t>(mp_Table->m_Span / 2 + 1);
  AllocateLorBuffers();
  BuildSpan1Table();
  return 0;
}

void oListModeCreation::BuildSpan1Table()
{
  // Clearing first lets a repeated InitConversionTable rebuild the table instead of appending to
  // it. The position of an entry is its span-1 sinogram number, so entries must be added in order
  // and without gaps.
  m_Span1Table.clear();
  const unsigned int span1 = 1;
  const unsigned int span = static_cast<unsigned int>(mp_Table->m_Span);
  unsigned int rings[3] = {0, 0, 0};
  // Every span-1 sinogram of the michelogram: SinoToRings gives no pair
  // past the last.
  for (unsigned int s = 0;; ++s)
  {
    mp_Table->SinoToRings(span1, s, rings);
    // The first element tells whether a pair was found, the next two hold its rings. It is the
    // only way out of the loop.
    if (rings[0] == 0) break;
    m_Span1Table.push_back(Span1Sinogram{static_cast<uint16_t>(rings[1]), static_cast<uint16_t>(rings[2]),
                                         mp_Table->RingsToSino(span, rings[1], rings[2])});
  }
}

void oListModeCreation::AllocateLorBuffers()
{
  // One block per LOR field, every slot's m_MaxLORs entries side by side;
  // uninitialised like the per-event arrays.
  ReleaseLorBuffers();
  // Widened before the multiplication; with 6 LORs the default capacity gives 30000000 entries per
  // block. The capacity is also the stride of GetLorSlot (LOR 2 of event 7 lies at 2 x 5000000 + 7
  // = 10000007), so a new capacity needs new blocks.
  const size_t nbEntries = static_cast<size_t>(m_BufferCapacity) * m_MaxLORs;
  mp_BufferID1 = new uint32_t[nbEntries];
  mp_BufferID2 = new uint32_t[nbEntries];
  mp_BufferLorACF = new float[nbEntries];
}

int oListModeCreation::InitCrystalMap(const std::string& a_FileName, bool)
{
  if (a_FileName.empty())
  {
    if (mp_Scanner->ComputeUniformCrystalMap(false))
    {
      LogError("InitCrystalMap", "An error occured while computing the crystal map");
      return 1;
    }
    return 0;
  }
  if (mp_Scanner->ReadCrystalMap(a_FileName))
  {
    LogError("InitCrystalMap", "An error occured when reading the crystal map");
    return 1;
  }
  return 0;
}

void oListModeCreation::PrintSummary() const
{
  Misc_LogOut("oListModeCreation::Destructor() -> Destroy");
  Misc_LogOut("  --> Word counters");
  for (int kind = 0; kind < kNbWordKinds; ++kind) Misc_LogOut(Misc_Str(kWordCounterNames[kind], m_WordCounters[kind]));

  // Means over the replicates, summed and divided in single precision. With
  // no replicate configured nothing was kept: the means are 0.
  const int n = m_NbReplicates;
  float prompts = 0.0f;
  float delays = 0.0f;
  // The replicate count can be set without a run having created the arrays, so both are tested as
  // well.
  if (n > 0 && mp_KeptPrompts != nullptr && mp_KeptDelays != nullptr)
  {
    for (int r = 0; r < n; ++r)
    {
      prompts += static_cast<float>(mp_KeptPrompts[r]);
      delays += static_cast<float>(mp_KeptDelays[r]);
    }
    prompts /= static_cast<float>(n);
    delays /= static_cast<float>(n);
  }
  const float kept = prompts + delays;
  const double nbEventWords = static_cast<double>(static_cast<float>(m_WordCounters[kEventWordKind]));
  // The means are multiplied by the number of replicates again to compare all kept events with all
  // event words. Two replicates keeping 30 and 50 events have a mean of 40; with 200 event words
  // the share is 2 x 100 x 40 / 200 = 40 %.
  const double keptShare = static_cast<double>(n) * kPercent * static_cast<double>(kept) / nbEventWords;
  Misc_LogOut(Misc_Str("  --> Kept events: ", kept, " (", keptShare, " %)"));
  Misc_LogOut(Misc_Str("      Prompts: ", prompts, " (", kPercent * prompts / kept, " %)"));
  Misc_LogOut(Misc_Str("      Delays: ", delays, " (", kPercent * delays / kept, " %)"));
  Misc_LogOut(Misc_Str("      Scatters: ", m_TotalScatter));
  Misc_LogOut(Misc_Str("      Randoms: ", m_TotalRandom));
  // The scatter and randoms totals are for one replicate, as the mean prompts are, so they
  // subtract directly: 1000 prompts, 200 randoms and 300 scatters leave 500, printed as 50.
  const float trues = prompts - m_TotalRandom - m_TotalScatter;
  Misc_LogOut(Misc_Str("      Trues / Prompts: ", kPercent * trues / prompts));
}

int oListModeCreation::CheckThreads(const char* a_Method) const
{
  return Misc_CheckThreadCount(m_NbThreads, Misc_Str("oListModeCreation::", a_Method, "()"));
}

// The count is a whole division, so trailing bytes that do not fill a value are dropped: 10 bytes
// count as 2 values. On failure the count is not written.
int oListModeCreation::OpenFloatDataFile(const char* a_Method, const std::string& a_What,
                                         const std::string& a_DataPath, oDataFile& a_File,
                                         int64_t* ap_NbValues) const
{
  const int opened = a_File.Open(a_DataPath);
  if (opened != oDataFile::kOpened)
  {
    LogError(a_Method, Misc_Str("Input ", a_What, " '", a_DataPath, "' ",
                                opened == oDataFile::kNotRegular ? "is not a regular file" : "is missing or corrupted"));
    return 1;
  }
  *ap_NbValues = static_cast<int64_t>(a_File.GetSize() / kFloatBytes);
  return 0;
}

// nbRead first holds the number of values in the file, then the number actually read, so one final
// comparison catches both a short file and a read that stops early. With 1000 values expected, a
// file of 900 skips the allocation and is reported as 900 read, while one of 1200 has its first
// 1000 read and passes. After a read that stops early the block stays in ap_Sinogram, for the
// caller to release.
int oListModeCreation::ReadSinogramFile(const char* a_Method, const char* a_What, const std::string& a_DataPath,
                                        const char* a_Target, int32_t a_NbSinograms, int32_t a_NbViews,
                                        int32_t a_NbElements, float***& ap_Sinogram) const
{
  oDataFile file;
  int64_t nbRead = 0;
  if (OpenFloatDataFile(a_Method, a_What, a_DataPath, file, &nbRead)) return 1;
  if (a_Target == nullptr && m_Verbose >= 2) Misc_LogOut(Misc_Str("  --> Reading file '", a_DataPath, "' ..."));
  // The first factor is widened so that the whole product is computed in 64 bits.
  const int64_t expected = static_cast<int64_t>(a_NbSinograms) * a_NbViews * a_NbElements;
  // A file too short is refused before its sinogram is allocated.
  if (nbRead >= expected)
  {
    // Every value is read before use; the block is left untouched until the
    // read so that the kernel may back it with huge pages: the events look
    // their bins up at random over hundreds of megabytes.
    ap_Sinogram = Misc_AllocateSinogram<float>(a_NbSinograms, a_NbViews, a_NbElements);
    // When the first allocator gives nothing, the second one takes over and the huge-page request
    // is skipped.
    if (ap_Sinogram == nullptr) ap_Sinogram = Misc_NewSinogram<float>(a_NbSinograms, a_NbViews, a_NbElements);
    else AskHugePages(ap_Sinogram[0][0], expected * kFloatBytes);
    nbRead = Misc_ReadFloat32Values(file, 0, ap_Sinogram[0][0], expected, m_NbThreads);
  }
  if (nbRead != expected)
  {
    const std::string target = a_Target != nullptr ? std::string(a_Target) : Misc_Str("file '", a_DataPath, "'");
    LogError(a_Method, Misc_Str("Failed to read all data (", expected, ") in ", target, " (", nbRead, " read)"));
    return 1;
  }
  return 0;
}
