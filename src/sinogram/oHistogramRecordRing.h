// The conversion loop's scheduler: converts the whole bin list on T threads
// and writes the records into the data file in list order, once, as they
// are produced.
//
// The list is cut into chunks of consecutive positions, which the threads
// take one at a time in increasing order (a bin's cost varies widely with
// its path through the mu-map, so a static split would leave threads idle).
// Each chunk is encoded by the per-bin worker into a slot of a ring of
// chunk slots; the thread that finishes a chunk then tries to become the
// writer and, if no other thread is writing and enough finished chunks come
// next in list order, writes them in one gathered call. No thread ever waits
// for another except when the ring is full, and then it helps writing. The
// slots of the ring are reused once their chunk is written.
//
// The writer also does, in list order, what the blocks of the static split
// own: the skipped and lost counts, the failure flags, the progress counter
// of block 0 and the error lines of the first lost bin of each block. Which
// thread computed a bin shows in no file.
#ifndef VELDAR_OHISTOGRAMRECORDRING_H
#define VELDAR_OHISTOGRAMRECORDRING_H

#include "oHistogramBinWorker.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/uio.h>

class oPartialDataFile;

class oHistogramRecordRing
{
  public:
    oHistogramRecordRing(const HistogramRunContext& a_Run, oPartialDataFile* ap_File);
    ~oHistogramRecordRing();
    oHistogramRecordRing(const oHistogramRecordRing&) = delete;
    oHistogramRecordRing& operator=(const oHistogramRecordRing&) = delete;

    // Allocates the ring, the per-thread scratch and the block tallies
    // before anything is written; 0, or 1 after an error line when the
    // memory is not there.
    int Allocate();
    // Converts every listed bin and writes its record; the error lines of
    // lost bins and blocks are printed on the way.
    void Run();

    // After Run: bins that gave no record, and whether any block failed
    // (an invalid ACF, a lost record).
    int64_t GetSkipped() const { return m_Skipped; }
    bool HasFailed() const { return m_Failed; }

  private:
    // List positions per chunk: small enough that the threads share the
    // last bins evenly, large enough that taking a chunk costs nothing
    // beside it.
    static constexpr int64_t kChunkLength = 64;
    // One slot of the ring: the records of one chunk, packed in list order
    // (each slot on cache lines of its own, as different threads fill them).
    struct alignas(kCacheLineBytes) ChunkSlot
    {
      std::atomic<int64_t> m_Ready{-1};  // the chunk whose records the slot holds, -1 before the first
      unsigned char* mp_Bytes = nullptr;
      std::size_t m_Used = 0;
      uint32_t m_Sizes[kChunkLength];         // bytes of each position's record, 0 for a skipped bin
      int32_t m_Expected[kChunkLength];       // items each record must count
      unsigned char m_InvalidACF[kChunkLength];
    };
    // What one block of the static split has seen so far.
    struct BlockTally
    {
      int64_t m_First = 0;  // its list positions [m_First, m_End)
      int64_t m_End = 0;
      int64_t m_Lost = 0;
      bool m_Failed = false;
    };

    void Worker(HistogramWorkerScratch& a_Scratch);
    void EncodeChunk(int64_t a_Chunk, HistogramWorkerScratch& a_Scratch);
    // Writes what is ready when no other thread writes; returns at once
    // otherwise. Without a_Force only a run of chunks worth a write goes.
    void TryWrite(bool a_Force);
    // Writes the ready chunks that follow the last written one (the caller
    // is the writer).
    void WriteReady(bool a_Force);
    // Finished chunks, at most a_Max, that follow the last written one.
    int64_t CountReady(int64_t a_Max) const;
    // Whether a_Ready finished chunks make a write: enough of them, or the
    // last of the list.
    bool IsWorthWriting(int64_t a_Ready) const;
    // Tallies the positions of a written (or lost) chunk in list order.
    void TallyChunk(int64_t a_Chunk, const ChunkSlot& a_Slot, bool a_Lost);
    void CloseBlock(int a_Block);

    const HistogramRunContext& m_Run;
    oPartialDataFile* mp_File;
    int64_t m_ChunkLength;
    int64_t m_NbChunks;
    int64_t m_NbSlots;
    std::size_t m_SlotBytes;
    std::unique_ptr<unsigned char[]> mp_Bytes;  // the slots' records, from a cache-line boundary on
    std::unique_ptr<ChunkSlot[]> mp_Slots;
    std::unique_ptr<HistogramWorkerScratch[]> mp_Scratch;
    std::vector<BlockTally> m_Blocks;
    std::vector<struct iovec> m_Pieces;  // the writer's gathering list
    int64_t m_MaxPieces;                 // chunks gathered into one write at most

    // Each changing value on a line of its own.
    alignas(kCacheLineBytes) std::atomic<int64_t> m_NextChunk;  // next chunk to hand out
    alignas(kCacheLineBytes) std::atomic<int64_t> m_Written;    // chunks written (or lost), in list order
    alignas(kCacheLineBytes) std::atomic<bool> m_Writing;       // a thread is the writer

    // Written by the writer only, read after Run.
    alignas(kCacheLineBytes) int m_Block;  // block of the next tallied position
    int64_t m_Skipped;
    bool m_Failed;
};

#endif
