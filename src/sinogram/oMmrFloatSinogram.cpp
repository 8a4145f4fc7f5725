#include "oMmrFloatSinogram.h"

#include "oDataFile.h"
#include "oLittleEndian.h"

#include <vector>

namespace
{
// Pieces of a parallel read: at most 8 MiB, so that the pieces spread over
// the threads, at least one page, and about four per thread. Both bounds
// are multiples of every value size read, so a piece holds whole values.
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
  uint64_t m_PieceBytes;    // a multiple of m_ValueBytes
  uint64_t m_ValueBytes;    // 2 or 4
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
  const int64_t nbValues = static_cast<int64_t>(got / a_Read.m_ValueBytes);
  if (a_Read.m_ValueBytes == sizeof(int16_t))
    Misc_LittleEndianToHost16(a_Read.mp_Bytes + start, nbValues);
  else
    Misc_LittleEndianToHost32(a_Read.mp_Bytes + start, nbValues);
  return got;
}

// Reads a_NbValues values of a_ValueBytes bytes from byte a_Offset on into
// ap_Values, in pieces dealt to a_NbThreads threads; returns the whole values
// read before the first piece that came short.
int64_t ReadValues(const oDataFile& a_File, uint64_t a_Offset, void* ap_Values, uint64_t a_ValueBytes,
                   int64_t a_NbValues, int a_NbThreads)
{
  const uint64_t nbBytes = static_cast<uint64_t>(a_NbValues) * a_ValueBytes;
  const int nbThreads = (a_NbThreads < 1) ? 1 : a_NbThreads;
  uint64_t pieceBytes = nbBytes / (static_cast<uint64_t>(nbThreads) * kPiecesPerThread);
  pieceBytes = (pieceBytes + kMinPieceBytes - 1) / kMinPieceBytes * kMinPieceBytes;
  if (pieceBytes < kMinPieceBytes) pieceBytes = kMinPieceBytes;
  if (pieceBytes > kMaxPieceBytes) pieceBytes = kMaxPieceBytes;
  const PieceRead read = {&a_File, a_Offset, static_cast<unsigned char*>(ap_Values), nbBytes, pieceBytes, a_ValueBytes};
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
  return static_cast<int64_t>(nbRead / a_ValueBytes);
}
}  // namespace

int64_t Misc_ReadFloat32Values(const oDataFile& a_File, uint64_t a_Offset, float* a_Values, int64_t a_NbValues,
                               int a_NbThreads)
{
  return ReadValues(a_File, a_Offset, a_Values, sizeof(float), a_NbValues, a_NbThreads);
}

int64_t Misc_ReadInt16Values(const oDataFile& a_File, uint64_t a_Offset, int16_t* a_Values, int64_t a_NbValues,
                             int a_NbThreads)
{
  return ReadValues(a_File, a_Offset, a_Values, sizeof(int16_t), a_NbValues, a_NbThreads);
}
