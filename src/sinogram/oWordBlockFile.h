// A raw stream of 32-bit words read from a data file in large blocks.
//
// The vendor list-mode data are such a stream: little-endian 32-bit words
// from byte 0 to the end of the file, with no file header. The file is
// opened through oDataFile (regular files only, without blocking), read a
// block at a time, each block turned into host order at once. A last
// word that the file holds only in part is not given.
#ifndef VELDAR_OWORDBLOCKFILE_H
#define VELDAR_OWORDBLOCKFILE_H

#include "oDataFile.h"
#include "oLittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class oWordBlockFile
{
  public:
    // Bytes of one word, and words per read.
    static constexpr uint64_t kWordBytes = 4;
    static constexpr uint64_t kWordsPerBlock = uint64_t(1) << 20;

    oWordBlockFile();
    oWordBlockFile(const oWordBlockFile&) = delete;
    oWordBlockFile& operator=(const oWordBlockFile&) = delete;

    // oDataFile::kOpened, kMissing or kNotRegular.
    int Open(const std::string& a_Path);
    // Size of the file in bytes when it was opened.
    uint64_t GetSize() const { return m_File.GetSize(); }
    // The next whole word; false at the end of the file, or when a read
    // gives less than asked (a read error, a file cut short), and from then
    // on.
    bool Next(uint32_t& a_Word)
    {
      if (m_Next == m_NbWords && !Refill()) return false;
      a_Word = m_Words[m_Next++];
      m_NbWordsGiven++;
      return true;
    }
    // Whether fewer whole words were given than the file held when it was
    // opened (it was cut short while it was read, or a read failed): then
    // true after the error line "***** <a_Caller> -> Failed to read all data
    // (<words at open>) in file '<a_Path>' (<words given> read) !". Only
    // the bytes of a last word cut short may stay unread.
    bool ReportShortfall(const std::string& a_Caller, const std::string& a_Path) const;
    // Bytes read from the file so far, those of a last word cut short
    // included: at the end of the file, its size as read.
    uint64_t GetNbBytesRead() const { return m_Offset; }
    void Close() { m_File.Close(); }

  private:
    // Reads the next block; false when it holds no whole word.
    bool Refill();

    oDataFile m_File;
    std::vector<uint32_t> m_Words;       // the current block, in host order
    uint64_t m_Offset;                   // file offset of the next block
    size_t m_NbWords;                    // whole words in the current block
    size_t m_Next;                       // next word of the block to give
    uint64_t m_NbWordsGiven;
    bool m_Ended;                        // the last read came short
};

#endif
