// A stdio stream buffer of a chosen size, owned apart from the stream.
//
// setvbuf without a buffer of its own keeps the C library's default size (a
// few KiB, whatever size is asked for), so the streams that read or write
// whole files in small items are given one of these. It must outlive the
// stream, up to its fclose.
#ifndef VELDAR_OSTREAMBUFFER_H
#define VELDAR_OSTREAMBUFFER_H

#include <cstddef>
#include <cstdio>
#include <memory>

// Buffer of the streams that go through a whole file in small items (the
// raw copies of the list-mode run, the generic readers' whole-file
// streams), bytes.
const std::size_t kStreamBufferBytes = 1 << 20;

class oStreamBuffer
{
  public:
    explicit oStreamBuffer(std::size_t a_Bytes) : mp_Bytes(new char[a_Bytes]), m_Bytes(a_Bytes) {}
    // Makes the buffer the fully buffered stream buffer of ap_File, before
    // anything is read from or written to it.
    void AttachTo(std::FILE* ap_File) { std::setvbuf(ap_File, mp_Bytes.get(), _IOFBF, m_Bytes); }

  private:
    std::unique_ptr<char[]> mp_Bytes;
    std::size_t m_Bytes;
};

#endif
