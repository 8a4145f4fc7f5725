#include "oMmrFloatSinogram.h"

#include "oDataFile.h"
#include "oLittleEndian.h"

#include <vector>

namespace
{
// Values per read call: 16 Mi values (64 MiB of floats), large enough that a
// full-size sinogram takes a handful of reads.
const int64_t kValuesPerRead = int64_t(1) << 24;

// Reads up to a_NbValues items of a_ItemBytes bytes in blocks of
// kValuesPerRead; returns the number of whole items read.
int64_t ReadItemBlock(std::FILE* a_File, void* a_Values, std::size_t a_ItemBytes, int64_t a_NbValues)
{
  unsigned char* bytes = static_cast<unsigned char*>(a_Values);
  int64_t nbRead = 0;
  while (nbRead < a_NbValues)
  {
    const int64_t wanted = (a_NbValues - nbRead < kValuesPerRead) ? a_NbValues - nbRead : kValuesPerRead;
    const size_t got =
      std::fread(bytes + static_cast<size_t>(nbRead) * a_ItemBytes, a_ItemBytes, static_cast<size_t>(wanted), a_File);
    nbRead += static_cast<int64_t>(got);
    if (static_cast<int64_t>(got) < wanted) break;
  }
  return nbRead;
}
}  // namespace

int64_t Misc_ReadFloat32Block(std::FILE* a_File, float* a_Values, int64_t a_NbValues)
{
  const int64_t nbRead = ReadItemBlock(a_File, a_Values, sizeof(float), a_NbValues);
  Misc_LittleEndianToHost32(a_Values, nbRead);
  return nbRead;
}

int64_t Misc_ReadInt16Block(std::FILE* a_File, int16_t* a_Values, int64_t a_NbValues)
{
  const int64_t nbRead = ReadItemBlock(a_File, a_Values, sizeof(int16_t), a_NbValues);
  Misc_LittleEndianToHost16(a_Values, nbRead);
  return nbRead;
}

namespace
{
// Pieces of a parallel read: at most 8 MiB, so that the pieces spread over
// the threads, at least one page, and about four per thread.
const uint64_t kMaxPieceBytes = uint64_t(8) << 20;
const uint64_t kMinPieceBytes = 4096;
const uint64_t kPiecesPerThread = 4;

// Where one parallel read puts its bytes.
struct PieceRead
{
  const oDataFile* mp_File;
  uint64_t m_Offset;        // in the file, of the first value
  unsigned char* mp_Bytes;  // the values
  uint64_t m_NbBytes;
  uint64_t m_PieceBytes;    // a multiple of 4
};

// Bytes of piece a_Piece of a read.
uint64_t PieceLength(const PieceRead& a_Read, int64_t a_Piece)
{
  const uint64_t start = static_cast<uint64_t>(a_Piece) * a_Read.m_PieceBytes;
  return (a_Read.m_NbBytes - start < a_Read.m_PieceBytes) ? a_Read.m_NbBytes - start : a_Read.m_PieceBytes;
}

// Reads piece a_Piece and turns its whole values into host order; returns the
// bytes read.
uint64_t ReadPiece(const PieceRead& a_Read, int64_t a_Piece)
{
  const uint64_t start = static_cast<uint64_t>(a_Piece) * a_Read.m_PieceBytes;
  const uint64_t got =
    a_Read.mp_File->Read(a_Read.m_Offset + start, a_Read.mp_Bytes + start, PieceLength(a_Read, a_Piece));
  Misc_LittleEndianToHost32(a_Read.mp_Bytes + start, static_cast<int64_t>(got / sizeof(float)));
  return got;
}
}  // namespace

int64_t Misc_ReadFloat32Values(const oDataFile& a_File, uint64_t a_Offset, float* a_Values, int64_t a_NbValues,
                               int a_NbThreads)
{
  const uint64_t nbBytes = static_cast<uint64_t>(a_NbValues) * sizeof(float);
  const int nbThreads = (a_NbThreads < 1) ? 1 : a_NbThreads;
  uint64_t pieceBytes = nbBytes / (static_cast<uint64_t>(nbThreads) * kPiecesPerThread);
  pieceBytes = (pieceBytes + kMinPieceBytes - 1) / kMinPieceBytes * kMinPieceBytes;
  if (pieceBytes < kMinPieceBytes) pieceBytes = kMinPieceBytes;
  if (pieceBytes > kMaxPieceBytes) pieceBytes = kMaxPieceBytes;
  const PieceRead read = {&a_File, a_Offset, reinterpret_cast<unsigned char*>(a_Values), nbBytes, pieceBytes};
  const int64_t nbPieces = static_cast<int64_t>((nbBytes + pieceBytes - 1) / pieceBytes);
  std::vector<uint64_t> got(static_cast<size_t>(nbPieces), 0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(nbThreads)
  for (int64_t piece = 0; piece < nbPieces; piece++) got[static_cast<size_t>(piece)] = ReadPiece(read, piece);
  // The values count up to the first piece that came short.
  uint64_t nbRead = 0;
  for (int64_t piece = 0; piece < nbPieces; piece++)
  {
    nbRead += got[static_cast<size_t>(piece)];
    if (got[static_cast<size_t>(piece)] < PieceLength(read, piece)) break;
  }
  return static_cast<int64_t>(nbRead / sizeof(float));
}
