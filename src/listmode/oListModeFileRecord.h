// Reading side of the generic list-mode record (ListModeEventRecord, laid out
// in oListModeEvent.h): the readers of oListModeFile decode every record
// through these two functions.
//
// A record is read in two steps because its length is known only once its
// scalar part has been read: the 20-byte scalar part (type or counts, time,
// scatter rate, random rate, normalisation factor, LOR count n), then the
// 12-byte entries that follow (crystal ID 1, crystal ID 2, ACF). Field widths
// are those of the event's own members, so the decoder follows the record
// that oListModeEvent::EncodeRecord writes.
#ifndef VELDAR_OLISTMODEFILERECORD_H
#define VELDAR_OLISTMODEFILERECORD_H

#include "oLittleEndian.h"
#include "oListModeEvent.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

// Entries decoded per read; keeps the read buffer on the caller's stack.
const std::size_t kListModeEntriesPerRead = 64;

// Reads the scalar part of the record at the file's position into the scalar
// fields of a_Event (the LOR count included; the slots are not touched).
// False when the file ends (or fails) before the scalar part is whole; every
// scalar field is then 0, so nothing of an earlier record survives.
bool Misc_ReadListModeScalars(FILE* ap_File, oListModeEvent& a_Event);

// Reads a_NbEntries entries from the file's position and hands entry i to
// a_Take(i, crystalID1, crystalID2, acf), in file order. False when the file
// ends (or fails) before the last entry is whole; the entries read whole up to
// that point have been handed over.
template <typename Take>
bool Misc_ReadListModeEntries(FILE* ap_File, int64_t a_NbEntries, Take a_Take)
{
  static_assert(2 * sizeof(uint32_t) + sizeof(float) == oListModeEvent::kEntryBytes,
                "an entry is two crystal IDs and an ACF");
  unsigned char chunk[oListModeEvent::kEntryBytes * kListModeEntriesPerRead];
  int64_t done = 0;
  while (done < a_NbEntries)
  {
    const std::size_t wanted =
      static_cast<std::size_t>(std::min<int64_t>(a_NbEntries - done, static_cast<int64_t>(kListModeEntriesPerRead)));
    const std::size_t got = std::fread(chunk, oListModeEvent::kEntryBytes, wanted, ap_File);
    const unsigned char* entry = chunk;
    for (std::size_t i = 0; i < got; i++, entry += oListModeEvent::kEntryBytes)
      a_Take(done + static_cast<int64_t>(i), Misc_GetUint32LE(entry), Misc_GetUint32LE(entry + sizeof(uint32_t)),
             Misc_GetFloatLE(entry + 2 * sizeof(uint32_t)));
    done += static_cast<int64_t>(got);
    if (got != wanted) return false;
  }
  return true;
}

#endif
