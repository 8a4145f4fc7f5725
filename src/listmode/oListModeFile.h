// Reader and describer of a generic list-mode file: the text header
// <name>.tlm.hdr (ListModeHeader, oListModeHeader.h) and the data file
// <name>.tlm of ListModeEventRecords (oListModeEvent.h).
//
// Header: one "key := value" line per entry, read with the header line rules
// of oInterfileKeyReading.h; every key is a case-sensitive fragment searched
// where keys stand (before the line's first "=", not in a comment line), so
// one line can give several keys and a key found on
// several lines takes the last value and counts once per line. At least 11
// counted keys are required ("List-mode", "Span", "Mash", "MaxRingDiff",
// "ECF", "Nb events", "Start time (sec)", "Stop time (sec)", "Isotope",
// "Input", "Equal number of LORs", "Frame"; "Dose fraction" and "Float
// precorrected data" are read but not counted). The data file is the
// "List-mode" value, put in the header's directory whenever the header path
// contains "/".
//
// Records: M = (span / 2 + 1) x mashing entries at most per record. With
// "Equal number of LORs := YES" every record is 20 + 12 M bytes (real entries
// first, padding entries after them), so record k starts at byte
// k x (20 + 12 M); without, a record is 20 + 12 n bytes and the file can only
// be read in order.
//
// Three ways to the events:
//   - by index, each thread through its own handle and event buffer
//     (OpenListMode, ReadEvent or GetEvent, CloseListMode);
//   - in order, each thread through its own handle (ReturnNextEvent);
//   - the whole file in memory (ReadListMode), then GetEvent and Describe.
// After OpenListMode several threads may read at once, each passing its own
// thread number: thread t touches only handle t and buffer t. Everything else
// runs while no other thread uses the reader. The events handed out stay owned
// by the reader; a thread's buffer is overwritten by its next read.
//
// Operations that can fail return 0, or non-zero (null for the pointer ones)
// after their error line; the reader stays usable and keeps its header values.
#ifndef VELDAR_OLISTMODEFILE_H
#define VELDAR_OLISTMODEFILE_H

#include "oListModeEvent.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Figures of one report (oListModeFileDescription.cpp).
struct ListModeFigures;

class oListModeFile
{
  public:
    oListModeFile(const std::string& a_HeaderPath, int a_Verbose);
    ~oListModeFile();
    oListModeFile(const oListModeFile&) = delete;
    oListModeFile& operator=(const oListModeFile&) = delete;

    // Parses the header. Refused: fewer than 11 counted keys, an empty data
    // file name, a span or mashing below 1, more entries per record than the
    // 16-bit LOR count can describe, a negative number of events, or more
    // events than 64-bit file offsets can address at the padded event size.
    int ReadListModeHeader();
    // Opens one data-file handle and one event buffer per thread (1 to
    // kMaxNbThreads of oThreadCheck.h; another count is refused before any
    // handle is touched); handles of an earlier OpenListMode are closed first.
    int OpenListMode(int a_NbThreads);
    // Closes every handle and deletes the buffers.
    int CloseListMode();

    // Reads record a_Index (equal LOR counts needed) into the thread's buffer.
    // A thread whose read ends in the end of the file loses its handle. Returns
    // the failed seek's status when the seek fails. An index whose record
    // starts past the end of the file (as it was opened) is refused with an
    // error line, nothing read, the handle kept.
    int ReadEvent(int64_t a_Index, int a_Thread);
    // Reads the record at the thread's handle position (then past its padding)
    // into the thread's buffer and returns it; null after an error line.
    oListModeEvent* ReturnNextEvent(int a_Thread);
    // Loads every record into memory, dropping entries whose ACF is not
    // positive; fills the prompt and delay tallies and the scatter and random
    // totals (counts: summed rates x duration).
    int ReadListMode();
    // The loaded event a_Index when the file is loaded, else ReadEvent into
    // the thread's buffer; null after an error line.
    oListModeEvent* GetEvent(int64_t a_Index, int a_Thread);

    // Report of the loaded file (8 lines, 10 significant digits), events whose
    // mean ACF is below a_MinMeanACF left out; at verbose above 1 then steps
    // through the events, one character of standard input per event.
    int Describe(float a_MinMeanACF);
    // The same report streamed from the data file, in single precision, with
    // a trues-to-prompts line; keeps one record in memory at a time.
    int ReadForDescription(float a_MinMeanACF);
    // Writes an 11-line header for data produced elsewhere; uses nothing of
    // the reader but its verbose level.
    int WriteCustomHeader(const std::string& a_HeaderPath, const std::string& a_DataFileName, long a_NbEvents,
                          float a_StartTime, float a_StopTime, int a_Span, int a_MaxRingDiff, int a_Mashing, float a_ECF,
                          const std::string& a_Isotope, bool a_SinogramInput, bool a_EqualNumberOfLORs);

    const std::string& GetHeaderPath() const { return m_HeaderPath; }
    // Empty while no header has been accepted.
    const std::string& GetDataFile() const { return m_DataFile; }
    int GetSpan() const { return m_Span; }
    int GetMashing() const { return m_Mashing; }
    int GetMaxRingDiff() const { return m_MaxRingDiff; }
    float GetECF() const { return m_ECF; }
    float GetDoseFraction() const { return m_DoseFraction; }
    int64_t GetNbEvents() const { return m_NbEvents; }
    float GetStartTime() const { return m_StartTime; }  // s
    float GetStopTime() const { return m_StopTime; }    // s
    float GetDuration() const { return m_Duration; }    // s
    const std::string& GetIsotope() const { return m_Isotope; }
    bool IsSinogramInput() const { return m_SinogramInput; }
    bool HasEqualNumberOfLORs() const { return m_EqualNumberOfLORs; }
    bool IsFloatPrecorrected() const { return m_FloatPrecorrected; }
    int GetFrame() const { return m_Frame; }
    int GetMaxLORs() const { return m_MaxLORs; }
    int64_t GetEventSize() const { return m_EventSize; }  // bytes
    int GetNbThreads() const { return m_NbThreads; }
    bool IsLoaded() const { return m_Loaded; }
    int64_t GetNbPrompts() const { return m_NbPrompts; }
    int64_t GetNbDelays() const { return m_NbDelays; }
    float GetTotalScatter() const { return m_TotalScatter; }
    float GetTotalRandom() const { return m_TotalRandom; }

  private:
    // Checks the accepted header's values; 1 after an error line.
    int CheckHeaderValues(const std::string& a_DataName) const;
    // Entries of one record: M with equal LOR counts, else the event's n.
    int64_t RecordEntries(const oListModeEvent& a_Event) const;
    // Error line of a record whose LOR count exceeds the maximum per event.
    void ReportTooManyLORs(const std::string& a_Method, const std::string& a_Event, int a_NbLORs) const;
    // Reads the remaining records of a loaded file from ap_File into the
    // loaded events; 1 after an error line (the caller closes the file).
    int LoadRecords(FILE* ap_File);
    // Closes the handles, deletes the buffers, no message.
    void ReleaseHandles();
    bool HasHandle(int a_Thread) const;
    // The console and log line of a report, 10 significant digits.
    void PrintReport(const ListModeFigures& a_Figures, bool a_WithTruesRatio, double a_TruesRatio) const;

    std::string m_HeaderPath;
    std::string m_DataFile;
    int m_Verbose;
    int m_Span;
    int m_Mashing;
    int m_MaxRingDiff;
    float m_ECF;
    float m_DoseFraction;
    int64_t m_NbEvents;
    float m_StartTime;  // s
    float m_StopTime;   // s
    float m_Duration;   // s, stop - start
    std::string m_Isotope;
    bool m_SinogramInput;      // first record field holds counts, not a type
    bool m_EqualNumberOfLORs;  // every record padded to m_MaxLORs entries
    bool m_FloatPrecorrected;
    int m_Frame;
    int m_MaxLORs;       // entries per record at most
    int64_t m_EventSize; // bytes of a padded record
    int m_NbThreads;     // -1 while not opened
    int64_t m_DataBytes; // size of the data file when it was opened
    std::vector<FILE*> m_Handles;
    std::vector<std::unique_ptr<oListModeEvent>> m_Buffers;
    std::vector<std::unique_ptr<oListModeEvent>> m_LoadedEvents;
    bool m_Loaded;
    int64_t m_NbDelays;
    int64_t m_NbPrompts;
    float m_TotalScatter;  // counts once loaded
    float m_TotalRandom;   // counts once loaded
};

#endif
