/*
 * Parses the text header of a list-mode data set, then serves its event records either from disk,
 * through one file handle and one buffer per thread, or from a table loaded whole into memory. The
 * header has to be accepted first: it fixes the record size and, as its last step, the data path,
 * and opening, closing and loading refuse to run while that path is empty. OpenListMode then fills
 * the handle and buffer vectors that the by-index and in-order reads look up by thread number.
 * ReadListMode needs none of these handles; it uses a stream of its own, and its success switches
 * GetEvent from disk to the table. Records are read in two steps, the fixed fields and then the
 * LOR entries, with the LOR count checked against the maximum in between.
 */
#include "oListModeFile.h"

#include "oInterfileKeyReading.h"
#include "oListModeFileRecord.h"
#include "oStreamBuffer.h"
#include "oMessages.h"
#include "oThreadCheck.h"

#include <functional>
#include <limits>
#include <sys/stat.h>
#include <sys/types.h>

// Some platforms have a 32-bit off_t unless large-file support is switched on. The build stops
// there, because the casts to off_t before fseeko would cut positions beyond 2 GB.
static_assert(sizeof(off_t) >= 8, "data files are addressed with 64-bit offsets");

namespace
{
// Counted keys a header must hold at least.
const int kRequiredHeaderKeys = 11;
// A record's LOR count is a 16-bit field: no record holds more real entries.
const int64_t kMaxLORsPerRecord = 65535;
// Records between two redraws of the loading percentage.
const int64_t kProgressStep = 100000;
// Backspaces that take the console back over the percentage text.
const int kProgressBackspaces = 56;

// Bytes of a record padded to a_MaxLORs entries.
int64_t PaddedRecordBytes(int64_t a_MaxLORs)
{
  return static_cast<int64_t>(oListModeEvent::kScalarBytes) + static_cast<int64_t>(oListModeEvent::kEntryBytes) * a_MaxLORs;
}

// One key of the header: its fragment, whether it counts, what it sets.
struct HeaderKey
{
  const char* m_Key;
  bool m_Counted;
  std::function<void(const std::string&)> m_Take;
};

// The leading backspaces make a redraw write over the previous one, and the trailing blanks wipe
// what a longer former value left, as when "100" follows "99.9876".
std::string ProgressText(const std::string& a_Value)
{
  return std::string(kProgressBackspaces, '\b') + "      " + a_Value + " %             ";
}
}  // namespace

// Opens and reads nothing. The -1 in span and mashing lies outside their accepted range, so a
// header that never sets them is refused by CheckHeaderValues. The dose fraction stays at 1 when
// its optional key is absent.
oListModeFile::oListModeFile(const std::string& a_HeaderPath, int a_Verbose)
  : m_HeaderPath(a_HeaderPath), m_Verbose(a_Verbose), m_Span(-1), m_Mashing(-1), m_MaxRingDiff(-1), m_ECF(1.0f),
    m_DoseFraction(1.0f), m_NbEvents(0), m_StartTime(0.0f), m_StopTime(0.0f), m_Duration(0.0f),
    m_SinogramInput(false), m_EqualNumberOfLORs(false), m_FloatPrecorrected(false), m_Frame(-1), m_MaxLORs(0),
    m_EventSize(-1), m_NbThreads(-1), m_DataBytes(0), m_Loaded(false), m_NbDelays(0), m_NbPrompts(0), m_TotalScatter(0.0f),
    m_TotalRandom(0.0f)
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::Constructor() -> Build new listmode");
}

oListModeFile::~oListModeFile()
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::Destructor() -> Destroy this listmode");
  m_LoadedEvents.clear();
  // CloseListMode prints an error when nothing is open, so it is called only while a thread count
  // is set. That count is also set after an OpenListMode that failed halfway, so the handles it
  // did open are closed here.
  if (m_NbThreads != -1) CloseListMode();
}

int oListModeFile::ReadListModeHeader()
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::ReadListModeHeader() -> Read from file '" + m_HeaderPath + "' ...");
  oInterfileHeader header(m_HeaderPath, "oListModeFile::ReadListModeHeader()");
  if (!header.IsReady())
  {
    Misc_LogErr("***** oListModeFile::ReadListModeHeader() -> " + header.GetOpenError("header file") + " !");
    return 1;
  }
  // The data name becomes the data file only once the header is accepted, so
  // that a refused header leaves every reading operation refused too.
  std::string dataName;
  // The first line whose value holds no number, or whose number does not
  // fit its field, ends the reading.
  oRefusedValueLine refusedValue;
  // The field is taken as auto& because both int and int64_t fields pass through here; the range a
  // number must fit is that of the field it goes to.
  auto takeInteger = [&](const std::string& a_Line, auto& a_Field) {
    refusedValue.TakeInteger(a_Line, Misc_GetInterfileValue(a_Line), a_Field);
  };
  auto takeReal = [&](const std::string& a_Line, float& a_Field) {
    refusedValue.TakeReal(a_Line, Misc_GetInterfileValue(a_Line), a_Field);
  };
  // Keys are matched as fragments, so "Mash" also accepts the "Mashing" line that
  // WriteCustomHeader produces. Twelve entries are counted while eleven are required: a header
  // without "Frame", such as the custom one, still passes and leaves m_Frame at -1. For "Input"
  // and the two YES/NO keys, a text other than the exact word tested gives false.
  const HeaderKey keys[] = {
    {"List-mode", true, [&](const std::string& a_Line) { dataName = Misc_GetDataName(a_Line); }},
    {"Span", true, [&](const std::string& a_Line) { takeInteger(a_Line, m_Span); }},
    {"Mash", true, [&](const std::string& a_Line) { takeInteger(a_Line, m_Mashing); }},
    {"MaxRingDiff", true, [&](const std::string& a_Line) { takeInteger(a_Line, m_MaxRingDiff); }},
    {"ECF", true, [&](const std::string& a_Line) { takeReal(a_Line, m_ECF); }},
    {"Nb events", true, [&](const std::string& a_Line) { takeInteger(a_Line, m_NbEvents); }},
    {"Start time (sec)", true, [&](const std::string& a_Line) { takeReal(a_Line, m_StartTime); }},
    {"Stop time (sec)", true, [&](const std::string& a_Line) { takeReal(a_Line, m_StopTime); }},
    {"Isotope", true, [&](const std::string& a_Line) { m_Isotope = Misc_GetInterfileText(a_Line); }},
    {"Dose fraction", false, [&](const std::string& a_Line) { takeReal(a_Line, m_DoseFraction); }},
    {"Input", true,
     [&](const std::string& a_Line) { m_SinogramInput = Misc_GetInterfileText(a_Line) == "sinogram"; }},
    {"Equal number of LORs", true,
     [&](const std::string& a_Line) { m_EqualNumberOfLORs = Misc_GetInterfileText(a_Line) == "YES"; }},
    {"Float precorrected data", false,
     [&](const std::string& a_Line) { m_FloatPrecorrected = Misc_GetInterfileText(a_Line) == "YES"; }},
    {"Frame", true, [&](const std::string& a_Line) { takeInteger(a_Line, m_Frame); }},
  };
  int found = 0;
  std::string line;
  // The refused-value test comes first, so no further line is fetched once a number has been
  // refused. The inner loop has no break, which lets one line serve several keys.
  while (!refusedValue.IsFound() && header.NextLine(line))
    for (const HeaderKey& key : keys)
      if (Misc_HasKey(line, key.m_Key))
      {
        key.m_Take(line);
        if (key.m_Counted) found++;
      }
  header.Close();
  // A failed read and a refused value are tested before the key count; either one ends the loop
  // early, and the count would then blame missing keys instead of the real cause.
  if (header.HasFailed()) return 1;
  if (refusedValue.Check("oListModeFile::ReadListModeHeader()", m_HeaderPath)) return 1;
  if (found < kRequiredHeaderKeys)
  {
    Misc_LogErr(Misc_Str("***** oListModeFile::ReadListModeHeader() -> Failed to get all data (", kRequiredHeaderKeys,
                         ") in header file '", m_HeaderPath, "' (actually found: ", found, ") !"));
    return 1;
  }
  if (CheckHeaderValues(dataName)) return 1;

  // Integer division toward zero, as the writers size their records.
  m_MaxLORs = (m_Span / 2 + 1) * m_Mashing;
  m_EventSize = PaddedRecordBytes(m_MaxLORs);
  if (m_Verbose > 0)
  {
    Misc_LogOut(Misc_Str("  --> Event size in bytes: ", m_EventSize));
    Misc_LogOut(Misc_Str("  --> Reconstruction from: ", m_SinogramInput ? "sinogram" : "list-mode"));
    Misc_LogOut(Misc_Str("  --> Span: ", m_Span, " | Mash: ", m_Mashing, " | Max ring diff: ", m_MaxRingDiff));
    Misc_LogOut(Misc_Str("  --> Number of events: ", m_NbEvents));
  }
  m_Duration = m_StopTime - m_StartTime;
  // Must stay the last step: the other methods take a non-empty m_DataFile as the sign that the
  // record size and LOR maximum are set.
  m_DataFile = Misc_ResolveDataPathRuleB(m_HeaderPath, dataName);
  return 0;
}

// The order of the tests matters. Span and mashing are known to be at least 1 before the entry
// count is formed, so the event size is positive when it serves as divisor further down.
int oListModeFile::CheckHeaderValues(const std::string& a_DataName) const
{
  const std::string where = " in header file '" + m_HeaderPath + "' !";
  const char* const caller = "***** oListModeFile::ReadListModeHeader() -> ";
  if (a_DataName.empty())
  {
    Misc_LogErr(Misc_Str(caller, "Empty list-mode data file name", where));
    return 1;
  }
  if (m_Span < 1 || m_Mashing < 1)
  {
    Misc_LogErr(Misc_Str(caller, "Span (", m_Span, ") and mashing (", m_Mashing, ") must be at least 1", where));
    return 1;
  }
  // Formed in 64 bits because span and mashing are only bounded below at this point: the largest
  // int values give about 2^30 x 2^31 = 2^61, which still fits. Span 3 with mashing 32767 gives
  // 65534 and is accepted; mashing 32768 gives 65536 and is refused.
  const int64_t maxLORs = (static_cast<int64_t>(m_Span) / 2 + 1) * static_cast<int64_t>(m_Mashing);
  if (maxLORs > kMaxLORsPerRecord)
  {
    Misc_LogErr(Misc_Str(caller, "Maximum number of LORs per event (", maxLORs, ") above ", kMaxLORsPerRecord, where));
    return 1;
  }
  if (m_NbEvents < 0)
  {
    Misc_LogErr(Misc_Str(caller, "Negative number of events (", m_NbEvents, ")", where));
    return 1;
  }
  // Every record position, up to the end of the last record, is a 64-bit
  // file offset.
  const int64_t eventSize = PaddedRecordBytes(maxLORs);
  // Dividing the limit instead of multiplying the count keeps the test itself from overflowing.
  if (m_NbEvents > std::numeric_limits<int64_t>::max() / eventSize)
  {
    Misc_LogErr(Misc_Str(caller, "Number of events (", m_NbEvents, ") x event size (", eventSize,
                         " bytes) does not fit in 64 bits", where));
    return 1;
  }
  return 0;
}

int oListModeFile::OpenListMode(int a_NbThreads)
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::OpenListMode() -> Open list-mode file '" + m_DataFile + "' ...");
  if (m_DataFile.empty())
  {
    Misc_LogErr("***** oListModeFile::OpenListMode() -> Must read the header file before reading the list-mode !");
    return 1;
  }
  // The thread range of every parallel operation.
  if (Misc_CheckThreadRange(a_NbThreads, "oListModeFile::OpenListMode()")) return 1;
  // Runs after the range check, so a refused thread count leaves the handles of an earlier opening
  // in use.
  ReleaseHandles();
  // Set before the first fopen so that CloseListMode and the destructor also clean up after an
  // opening that fails partway.
  m_NbThreads = a_NbThreads;
  // Buffers first: a thread whose handle did open always has its buffer,
  // also when a later handle fails.
  m_Buffers.resize(static_cast<std::size_t>(a_NbThreads));
  // The cast loses nothing, as an accepted header has at most 65535 entries per record. Buffers
  // are sized for the maximum because they are reused for one record after another.
  for (auto& buffer : m_Buffers) buffer.reset(new oListModeEvent(static_cast<unsigned short>(m_MaxLORs)));
  // Slots start as null so that, if a later fopen fails, HasHandle and ReleaseHandles can tell the
  // threads that were opened from the others.
  m_Handles.assign(static_cast<std::size_t>(a_NbThreads), nullptr);
  for (int t = 0; t < a_NbThreads; t++)
  {
    m_Handles[t] = std::fopen(m_DataFile.c_str(), "rb");
    struct stat info;
    // The size is taken once, from the first handle, since the handles all open the same path.
    // ReadEvent measures its indices against this size, not against the event count of the header.
    if (m_Handles[t] == nullptr || (t == 0 && fstat(fileno(m_Handles[t]), &info) != 0))
    {
      Misc_LogErr("***** oListModeFile::OpenListMode() -> Input file '" + m_DataFile + "' is missing or corrupted !");
      return 1;
    }
    if (t == 0) m_DataBytes = static_cast<int64_t>(info.st_size);
  }
  return 0;
}

int oListModeFile::CloseListMode()
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::CloseListMode() -> Close list-mode file '" + m_DataFile + "' ...");
  if (m_DataFile.empty())
  {
    Misc_LogErr("***** oListModeFile::CloseListMode() -> Must read the header file before reading the list-mode !");
    return 1;
  }
  // ReleaseHandles puts the count back to -1, so a second close in a row ends here with an error.
  if (m_NbThreads == -1)
  {
    Misc_LogErr("***** oListModeFile::CloseListMode() -> The list-mode file was never correctly opened !");
    return 1;
  }
  ReleaseHandles();
  return 0;
}

void oListModeFile::ReleaseHandles()
{
  // A slot can be null here because an opening stopped early or because ReadEvent closed the
  // handle at the end of the file.
  for (FILE* handle : m_Handles)
    if (handle != nullptr) std::fclose(handle);
  m_Handles.clear();
  m_Buffers.clear();
  m_NbThreads = -1;
}

// False for a thread number out of range, for a reader that is not open (the vector is empty) and
// for a thread whose handle was lost. The range tests come first, so the vector is never indexed
// out of bounds.
bool oListModeFile::HasHandle(int a_Thread) const
{
  return a_Thread >= 0 && static_cast<std::size_t>(a_Thread) < m_Handles.size() && m_Handles[a_Thread] != nullptr;
}

int64_t oListModeFile::RecordEntries(const oListModeEvent& a_Event) const
{
  // With a maximum of 12 and an event of 3 LORs, this gives 12 for equal counts, as nine padding
  // entries follow on disk, and 3 otherwise. In-order readers need the stored number to end up at
  // the next record.
  return m_EqualNumberOfLORs ? static_cast<int64_t>(m_MaxLORs) : static_cast<int64_t>(a_Event.m_NbLORs);
}

void oListModeFile::ReportTooManyLORs(const std::string& a_Method, const std::string& a_Event, int a_NbLORs) const
{
  Misc_LogErr(Misc_Str("***** oListModeFile::", a_Method, "() -> ", a_Event, " holds more LORs (", a_NbLORs,
                       ") than the maximum number of LORs per event (", m_MaxLORs, ") !"));
}

// Finds the record by multiplying the index by the padded size, which holds only for files with
// equal LOR counts. Distinct threads may call it at once, because it changes nothing but the
// handle and buffer of its own thread.
int oListModeFile::ReadEvent(int64_t a_Index, int a_Thread)
{
  if (!HasHandle(a_Thread))
  {
    Misc_LogErr("***** oListModeFile::ReadEvent() -> Try to read an event while the list-mode was never opened !");
    return 1;
  }
  // A record that starts past the end of the file (its size when opened) is
  // refused before its position is formed, which may not fit in 64 bits.
  // The record that starts at the end is read and meets the end.
  const int64_t nbRecords = m_DataBytes / m_EventSize;
  // With 164-byte records and a 500-byte file, nbRecords is 3: index 3 passes and meets the end
  // while reading, index 4 is refused here. The second test only keeps the product below from
  // overflowing; a smaller negative index goes on to fseeko, which rejects the negative position.
  if (a_Index > nbRecords || a_Index < std::numeric_limits<int64_t>::min() / m_EventSize)
  {
    Misc_LogErr(Misc_Str("***** oListModeFile::ReadEvent() -> Event index ", a_Index, " is outside list-mode file '",
                         m_DataFile, "' (", nbRecords, " events) for thread ", a_Thread, " !"));
    return 1;
  }
  FILE* handle = m_Handles[a_Thread];
  const int64_t position = a_Index * m_EventSize;
  const int status = fseeko(handle, static_cast<off_t>(position), SEEK_SET);
  if (status != 0)
  {
    Misc_LogErr(Misc_Str("***** oListModeFile::ReadEvent() -> Failed to seek to the ", a_Index, "th event for thread ",
                         a_Thread, " at file position ", position, " !"));
    return status;
  }
  oListModeEvent& event = *m_Buffers[a_Thread];
  bool whole = Misc_ReadListModeScalars(handle, event);
  if (whole && event.m_NbLORs > m_MaxLORs)
  {
    ReportTooManyLORs("ReadEvent", Misc_Str("Event ", a_Index), event.m_NbLORs);
    // The buffer has room for m_MaxLORs entries only, so the excessive count must not stay in it,
    // where later code would take it as the number of entries.
    event.m_NbLORs = 0;
    return 1;
  }
  // Padding entries are not read: the next read seeks anyway.
  if (whole)
    whole = Misc_ReadListModeEntries(handle, event.m_NbLORs, [&event](int64_t a_Slot, uint32_t a_ID1, uint32_t a_ID2,
                                                                      float a_ACF) {
      event.AddLOR(static_cast<unsigned short>(a_Slot), a_ID1, a_ID2, a_ACF);
    });
  if (!whole)
  {
    Misc_LogErr(Misc_Str("***** oListModeFile::ReadEvent() -> Reach end of list-mode unexpectively (event index: ",
                         a_Index, ") for thread ", a_Thread, " !"));
    std::fclose(handle);
    // Cleared so that ReleaseHandles does not close the stream twice. Further reads by this thread
    // are refused until OpenListMode is called again.
    m_Handles[a_Thread] = nullptr;
    return 1;
  }
  return 0;
}

// Relies on the handle standing at the start of a record. ReadEvent stops after the real entries,
// so an in-order read straight after it would begin inside the padding when the event has fewer
// LORs than the maximum.
oListModeEvent* oListModeFile::ReturnNextEvent(int a_Thread)
{
  if (!HasHandle(a_Thread))
  {
    Misc_LogErr(
      "***** oListModeFile::ReturnNextEvent() -> Try to read an event while the list-mode was never opened !");
    return nullptr;
  }
  FILE* handle = m_Handles[a_Thread];
  oListModeEvent& event = *m_Buffers[a_Thread];
  bool whole = Misc_ReadListModeScalars(handle, event);
  if (whole && event.m_NbLORs > m_MaxLORs)
  {
    ReportTooManyLORs("ReturnNextEvent", Misc_Str("Event read by thread ", a_Thread), event.m_NbLORs);
    event.m_NbLORs = 0;
    return nullptr;
  }
  // With equal LOR counts the padding entries are read too, so that the
  // handle stands at the next record.
  if (whole)
    whole = Misc_ReadListModeEntries(handle, RecordEntries(event), [&event](int64_t a_Slot, uint32_t a_ID1,
                                                                            uint32_t a_ID2, float a_ACF) {
      // Slots from the event's own count onwards are padding: they are consumed to move the handle
      // but not stored.
      if (a_Slot < event.m_NbLORs) event.AddLOR(static_cast<unsigned short>(a_Slot), a_ID1, a_ID2, a_ACF);
    });
  if (!whole)
  {
    Misc_LogErr(Misc_Str("***** oListModeFile::ReturnNextEvent() -> Reach end of list-mode unexpectively for thread ",
                         a_Thread, " !"));
    return nullptr;
  }
  return &event;
}

// Uses its own stream, so it works without OpenListMode and does not move the threads' handles.
int oListModeFile::ReadListMode()
{
  if (m_Verbose > 0) Misc_LogOut("oListModeFile::ReadListMode() -> Read from file '" + m_DataFile + "' ...");
  if (m_DataFile.empty())
  {
    Misc_LogErr("***** oListModeFile::ReadListMode() -> Must read the header file before reading the list-mode !");
    return 1;
  }
  FILE* file = std::fopen(m_DataFile.c_str(), "rb");
  if (file == nullptr)
  {
    Misc_LogErr("***** oListModeFile::ReadListMode() -> Input file '" + m_DataFile + "' is missing or corrupted !");
    return 1;
  }
  // The smallest a record can be: the table of events is allocated only for
  // as many records as the file can hold.
  const int64_t minRecordBytes = m_EqualNumberOfLORs ? m_EventSize : static_cast<int64_t>(oListModeEvent::kScalarBytes);
  int64_t fileBytes = -1;
  if (fseeko(file, 0, SEEK_END) == 0) fileBytes = static_cast<int64_t>(ftello(file));
  if (fileBytes < 0 || fseeko(file, 0, SEEK_SET) != 0 || m_NbEvents > fileBytes / minRecordBytes)
  {
    Misc_LogErr(Misc_Str("***** oListModeFile::ReadListMode() -> Header says there are ", m_NbEvents,
                         " events but input file '", m_DataFile, "' (", fileBytes, " bytes) can hold at most ",
                         fileBytes < 0 ? 0 : fileBytes / minRecordBytes, " !"));
    std::fclose(file);
    return 1;
  }
  oStreamBuffer buffer(kStreamBufferBytes);
  buffer.AttachTo(file);

  // Cleared before the old events are dropped and set again only after a complete load, so
  // GetEvent never serves a partly filled table, whose remaining slots are null.
  m_Loaded = false;
  m_NbDelays = 0;
  m_NbPrompts = 0;
  m_TotalScatter = 0.0f;
  m_TotalRandom = 0.0f;
  m_LoadedEvents.clear();
  m_LoadedEvents.resize(static_cast<std::size_t>(m_NbEvents));
  const int status = LoadRecords(file);
  std::fclose(file);
  if (status) return 1;
  if (m_Verbose > 1) Misc_ConsoleOnly(ProgressText("100") + "\n");
  m_Loaded = true;
  // The summed rates (counts/s) become counts of the acquisition.
  m_TotalScatter *= m_Duration;
  m_TotalRandom *= m_Duration;
  return 0;
}

int oListModeFile::LoadRecords(FILE* ap_File)
{
  // One scratch event receives the fixed fields of record after record. The event that is kept is
  // created later, once its LOR count is known and checked, with room for just that many entries.
  oListModeEvent scalars(0);
  for (int64_t j = 0; j < m_NbEvents; j++)
  {
    if (m_Verbose > 1 && j % kProgressStep == 0)
    {
      // The division is reached only inside the loop, so a file of 0 events never divides by zero.
      // Record 100000 of 400000 shows 25.
      const double percent = static_cast<double>(static_cast<float>(j)) * 100.0 /
                             static_cast<double>(static_cast<float>(m_NbEvents));
      Misc_ConsoleOnly(ProgressText(Misc_Str(percent)));
    }
    const auto reportEnd = [&]() {
      Misc_LogErr(Misc_Str("***** oListModeFile::ReadListMode() -> Reach end of list-mode after ", j + 1,
                           " events while header says there are ", m_NbEvents, " events !"));
    };
    if (!Misc_ReadListModeScalars(ap_File, scalars))
    {
      reportEnd();
      return 1;
    }
    if (scalars.m_NbLORs > m_MaxLORs)
    {
      ReportTooManyLORs("ReadListMode", Misc_Str("Event ", j), scalars.m_NbLORs);
      return 1;
    }

    // With sinogram input the field is a number of counts and goes whole into the prompts.
    // Otherwise it is a type, 0 for a delay and 1 for a prompt; another value is reported and
    // joins neither tally, but the event is still loaded.
    if (m_SinogramInput) m_NbPrompts += scalars.m_TypeOrCounts;
    else if (scalars.m_TypeOrCounts == 0) m_NbDelays++;
    else if (scalars.m_TypeOrCounts == 1) m_NbPrompts++;
    else
    {
      Misc_LogErr("!!!!! oListModeFile::ReadListMode() -> Found some events with values probably coming from sinograms !");
      Misc_LogErr(std::string(39, ' ') + "Should you use option -S ? See help.");
    }
    m_TotalScatter += scalars.m_ScatterRate;
    m_TotalRandom += scalars.m_RandomRate;

    const uint16_t nbLORs = scalars.m_NbLORs;
    m_LoadedEvents[j].reset(new oListModeEvent(scalars.m_TypeOrCounts, scalars.m_TimeMs, scalars.m_ScatterRate,
                                               scalars.m_RandomRate, scalars.m_NormalizationFactor, nbLORs));
    oListModeEvent& event = *m_LoadedEvents[j];
    // Entries whose ACF is not positive (padding, or no number) are dropped.
    int64_t useful = 0;
    const bool whole =
      Misc_ReadListModeEntries(ap_File, RecordEntries(scalars), [&](int64_t, uint32_t a_ID1, uint32_t a_ID2, float a_ACF) {
        if (!(a_ACF > 0.0f)) return;
        // Kept entries are packed from slot 0. Those beyond the announced count are not stored,
        // but they still raise the counter so that the comparison after the read notices them.
        if (useful < nbLORs) event.AddLOR(static_cast<unsigned short>(useful), a_ID1, a_ID2, a_ACF);
        useful++;
      });
    // A record cut short is reported as such, whatever its entries were.
    if (!whole)
    {
      reportEnd();
      return 1;
    }
    // Fails in both directions. An event announcing 3 LORs is refused if only 2 of its entries
    // have a positive ACF, and also if a padding entry has one and makes 4.
    if (useful != nbLORs)
    {
      Misc_LogErr(Misc_Str("***** oListModeFile::ReadListMode() -> Number of useful lors found (", useful,
                           ") differs from the read number of lors (", nbLORs, ") !"));
      return 1;
    }
  }
  return 0;
}

// Once the file is loaded the thread number is ignored and no open handle is needed. The loaded
// event stays valid until the next ReadListMode or the end of the reader, whereas the thread's
// buffer lasts only until that thread reads again.
oListModeEvent* oListModeFile::GetEvent(int64_t a_Index, int a_Thread)
{
  if (m_Loaded)
  {
    if (a_Index < 0 || a_Index >= static_cast<int64_t>(m_LoadedEvents.size()))
    {
      Misc_LogErr(Misc_Str("***** oListModeFile::GetEvent() -> Event index ", a_Index, " is outside the ",
                           m_LoadedEvents.size(), " loaded events !"));
      return nullptr;
    }
    return m_LoadedEvents[a_Index].get();
  }
  if (ReadEvent(a_Index, a_Thread) != 0) return nullptr;
  return m_Buffers[a_Thread].get();
}
