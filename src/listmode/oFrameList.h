// Frame lists of the list-mode converter's correction inputs, and the frames
// a reader has read so far.
//
// Frame list (text): white-space separated tokens, line structure carries no
// meaning. Token 1 is the number of frames N, a decimal integer (a token
// that is no number counts as 0); tokens 2 to N + 1 are the Interfile
// headers of frames 1 to N; anything after them is not read. A header
// written as a Windows path (C:\e7\run\norm.h33) names the file after its
// last backslash. Header paths are found from the list's path by data path
// rule A (oInterfileKeyReading.h), the list standing for the header. A
// token is at most kMaxTokenChars characters long: a longer one (a list that
// is no text) is refused after reading one character more. A
// UTF-8 byte-order mark at the very start (as Windows editors write it) is
// passed over; UTF-16 text is refused. A path that is no regular file (a
// directory, a FIFO) is not opened.
#ifndef VELDAR_OFRAMELIST_H
#define VELDAR_OFRAMELIST_H

#include "oInterfileKeyReading.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The value, or the nearest 32-bit integer when it lies beyond them.
int32_t Misc_SaturateToInt32(int64_t a_Value);

class oFrameList
{
  public:
    // Longest token, characters: the longest path the system takes.
    static constexpr std::size_t kMaxTokenChars = 4096;

    // a_Caller ("oListModeCreation::InitNormalization()") names the error
    // lines of the reads.
    oFrameList(const std::string& a_Path, const std::string& a_Caller);
    bool IsOpen() const { return m_Stream.is_open() && m_Stream.good(); }
    // True for a path that is no regular file, which is not opened.
    bool IsNotRegular() const { return m_Kind == kNotRegularFile; }
    // The frame count into a_Count (saturated to 32 bits; -1 when the list
    // holds no token). 0, or 1 after the error line of a too long token or
    // of UTF-16 text ("***** <caller> -> Frame list '<path>' is UTF-16
    // text, not ASCII or UTF-8 !").
    int ReadCount(int32_t& a_Count);
    // The next header path into a_Header, resolved against the list's path.
    // 0, or 1 after the error line of a too long token or of a list that
    // has no more tokens: "***** <caller> -> Frame list '<path>' holds
    // fewer headers (<n>) than its frame count (<count>) !".
    int NextHeader(std::string& a_Header);

  private:
    // The next token into a_Token (empty at the end of the list). 0, or 1
    // after the error line "***** <caller> -> Frame list '<path>' holds a
    // token longer than 4096 characters !".
    int NextToken(std::string& a_Token);

    std::ifstream m_Stream;
    std::string m_Path;
    std::string m_Caller;
    oTextFileKind m_Kind;
    int32_t m_Count;      // as ReadCount read it
    int32_t m_NbHeaders;  // headers read so far
};

// The timing of one frame as its header gives it. A value that the header
// does not state (no line where its reader looks for it) is 0 and marked
// as not stated: only such a value may be filled from elsewhere.
struct FrameTime
{
  float m_Start = 0.0f;     // s, single precision
  double m_Duration = 0.0;  // s, as read
  bool m_StartStated = false;
  bool m_DurationStated = false;
};

// Per-frame sinograms and timing read by one reader. The sinograms are
// released with the set unless they are handed over.
struct FrameSinograms
{
    std::vector<float***> m_Sinograms;
    std::vector<FrameTime> m_Times;

    FrameSinograms() = default;
    FrameSinograms(const FrameSinograms&) = delete;
    FrameSinograms& operator=(const FrameSinograms&) = delete;
    ~FrameSinograms();
    // The sinograms as a new array of frames, owned by the caller.
    float**** ReleaseSinograms();
};

#endif
