// One generic list-mode event in memory, and its record in a generic
// list-mode data file (.tlm).
//
// ListModeEventRecord, little-endian, unaligned, records one after the other
// with no file header:
//   int16   type or counts   list-mode input: 1 prompt, 0 delayed;
//                            sinogram input: the bin's prompt count
//   uint32  time             ms
//   float32 scatter rate     counts/s, already divided by the bin's
//                            normalisation factor; 0 without scatter
//   float32 random rate      counts/s; 0 without randoms
//   float32 normalisation    factor of the bin; 1 without normalisation
//   uint16  n                real LOR entries that follow
//   n x LOR entry            uint32 crystal ID 1, uint32 crystal ID 2,
//                            float32 ACF (positive; 1 without attenuation)
//   (M - n) x padding entry  only with equal LOR counts: 0, 0, -1.0f
// A record is 20 + 12 x n bytes, or 20 + 12 x M bytes with equal LOR counts,
// M being the header's maximum number of entries per record.
#ifndef VELDAR_OLISTMODEEVENT_H
#define VELDAR_OLISTMODEEVENT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class oListModeEvent
{
  public:
    // Scalar part of a record: type 2 + time 4 + three rates 12 + n 2 bytes.
    static const std::size_t kScalarBytes = 20;
    // One LOR or padding entry: two crystal IDs and the ACF.
    static const std::size_t kEntryBytes = 12;
    // Items of the scalar part and of one entry, as a writer counts them.
    static const int kScalarItems = 6;
    static const int kEntryItems = 3;

    // Empty event, every scalar field 0, room for a_MaxLORs entries.
    explicit oListModeEvent(unsigned short a_MaxLORs);
    oListModeEvent(short a_TypeOrCounts, unsigned int a_TimeMs, float a_ScatterRate, float a_RandomRate,
                   float a_NormalizationFactor, unsigned short a_NbLORs);

    // Stores one entry in slot a_Index (below the capacity); the LOR count
    // is not changed.
    void AddLOR(unsigned short a_Index, unsigned int a_CrystalID1, unsigned int a_CrystalID2, float a_ACF);
    // Sets the LOR count and resizes the slots to it, keeping the slots that
    // remain.
    void ChangeNbLORs(unsigned short a_NbLORs);
    // Prints the event on standard output only, with the stream's current
    // number format.
    void Describe(bool a_Counts, bool a_WithLORs) const;
    // Appends the event as one record; 0, or 1 after an error line. With
    // equal LOR counts the record is padded to a_MaxLORs entries; an event
    // with more LORs than that is refused and nothing is written.
    int WriteEvent(FILE* ap_File, bool a_EqualNumberOfLORs, unsigned short a_MaxLORs) const;

    // Entries of the record: n, or with equal LOR counts a_MaxLORs (never
    // fewer than n).
    std::size_t EntryCount(bool a_EqualNumberOfLORs, unsigned short a_MaxLORs) const;
    // Size in bytes of the record of this event.
    std::size_t RecordBytes(bool a_EqualNumberOfLORs, unsigned short a_MaxLORs) const;
    // Encodes the record into ap_Out, which holds at least RecordBytes();
    // returns the bytes encoded.
    std::size_t EncodeRecord(bool a_EqualNumberOfLORs, unsigned short a_MaxLORs, unsigned char* ap_Out) const;
    std::size_t GetCapacity() const { return m_CrystalID1.size(); }
    // Whole fields among the first a_Bytes bytes of a record (the scalar
    // fields by their widths, then the 4-byte entry fields): the items a
    // short write of a record has written.
    static int CountWholeItems(std::size_t a_Bytes);

    int16_t m_TypeOrCounts;
    uint32_t m_TimeMs;
    float m_ScatterRate;
    float m_RandomRate;
    float m_NormalizationFactor;
    uint16_t m_NbLORs;
    std::vector<uint32_t> m_CrystalID1;
    std::vector<uint32_t> m_CrystalID2;
    std::vector<float> m_ACF;
};

#endif
