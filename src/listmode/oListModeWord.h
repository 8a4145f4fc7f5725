// The 32-bit words of a Biograph mMR list-mode stream.
//
// The stream is a sequence of little-endian uint32 words without any file
// header. The kind of a word is told by its top bits (bit 31 the most
// significant):
//   0xxx...  event          bit 30: 1 prompt, 0 delayed; bits 0-29: bin
//                           address = (span-1 sinogram x views + view) x
//                           radial elements + radial element
//   100x...  time marker    bits 0-28: time in ms
//   101x...  block singles  not decoded
//   110x...  gantry         not decoded
//   1110...  patient        not decoded
//   1111...  control        not decoded
// The converter and the generators of test and demonstration streams take
// the bits from here.
#ifndef VELDAR_OLISTMODEWORD_H
#define VELDAR_OLISTMODEWORD_H

#include <cstdint>

// Kind of one word; the negative kinds are results of reading, not words.
enum ListModeWordKind
{
  kWordEvent = 0,
  kWordTimeMarker = 1,
  kWordBlockSingles = 2,
  kWordGantry = 3,
  kWordPatient = 4,
  kWordControl = 5,
  kWordEndOfData = -1,    // end of the file, or a word that cannot be read whole
  kWordUnsupported = -2,  // the scanner's words are not 32 bits wide
};

// Bit 30 of an event word: set for a prompt, clear for a delayed coincidence.
const uint32_t kListModePromptBit = 0x40000000u;
// Bits 0-29 of an event word: the span-1 bin address.
const uint32_t kListModeAddressMask = 0x3FFFFFFFu;
// Bits 0-28 of a time marker: the time in ms.
const uint32_t kListModeTimeMask = 0x1FFFFFFFu;
// Top bits that mark each tag kind, as the generators write them.
const uint32_t kListModeTimeMarkerTag = 0x80000000u;    // 100
const uint32_t kListModeBlockSinglesTag = 0xA0000000u;  // 101
const uint32_t kListModeGantryTag = 0xC0000000u;        // 110
const uint32_t kListModePatientTag = 0xE0000000u;       // 1110
const uint32_t kListModeControlTag = 0xF0000000u;       // 1111

inline ListModeWordKind Misc_ClassifyListModeWord(uint32_t a_Word)
{
  if ((a_Word & 0x80000000u) == 0) return kWordEvent;
  switch (a_Word >> 29)
  {
    case 4: return kWordTimeMarker;
    case 5: return kWordBlockSingles;
    case 6: return kWordGantry;
    default: return (a_Word & 0x10000000u) == 0 ? kWordPatient : kWordControl;
  }
}

#endif
