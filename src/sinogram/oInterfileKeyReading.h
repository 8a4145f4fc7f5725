// Reading of the e7 tools' text headers (Interfile lines "key := value" and
// the tools' own "key value" lines). Every header reader of the system uses
// these functions; none parses lines on its own.
//
// Line rules: a line holds at most kHeaderLineMaxLength characters, the
// carriage return of a Windows line end not counted. A longer line refuses
// the header: reading stops there with an error line, and the reader
// refuses the header rather than read it without that line (a comment too
// long would otherwise hide the keys after it). A last line without a line
// end (as editors, printf and Windows tools write it) is a line like any
// other. A UTF-8 byte-order mark at the very start of the file (as Windows
// editors write it) is passed over: it is no character of the first line,
// which can then be a comment like any other. A header saved as UTF-16 text
// is refused as such (oInterfileHeader::GetOpenError).
//
// Keys are case-sensitive fragments searched in the part of the line where
// keys stand: the text before its first "=" (the whole line when it has
// none, as in the e7 tools' "key value" lines). A line whose first character
// other than blanks and tabs is ";" is an Interfile comment and holds no key;
// nor does a value ("%comment := name of data file renamed"). An
// Interfile value is the text after the first "=" (the whole line when it
// has none) with every blank and tab removed; a text value also loses its
// carriage returns. An alternative value starts at a fixed offset from the
// key's position (the k...Offset constants below). A numeric value must
// begin with a decimal number (Misc_BeginsWithNumber), which is read from
// the start of the value ("600s" is 600): integers as reals truncated
// toward zero (300.5 reads 300, 6.0e2 600; Misc_ReadIntegerInRange), reals
// as decimals. A reader refuses a header whose numeric value holds no
// number (oRefusedValueLine). Values that must be read whole (the
// calibration line, the numbers of a command line) go through
// Misc_ReadWholeInteger and Misc_ReadWholeReal instead.
#ifndef VELDAR_OINTERFILEKEYREADING_H
#define VELDAR_OINTERFILEKEYREADING_H

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

// Longest header line, in characters, the carriage return of a Windows line
// end not counted.
const int kHeaderLineMaxLength = 1023;

// Offsets of the alternative values from the key's first character.
const size_t kFileNameOffset = 9;             // "file_name"
const size_t kXDimensionOffset = 12;          // "x_dimension"
const size_t kYDimensionOffset = 12;          // "y_dimension"
const size_t kZDimensionOffset = 12;          // "z_dimension"
const size_t kPixelSizeXOffset = 13;          // "pixel_size_x"
const size_t kPixelSizeYOffset = 13;          // "pixel_size_y"
const size_t kPixelSizeZOffset = 13;          // "pixel_size_z"
const size_t kRingDifferenceOffset = 16;      // "ring_difference"
const size_t kSpanOffset = 5;                 // "span"
const size_t kFrameOffset = 6;                // "frame "
const size_t kPromptsOffset = 8;              // "prompts "
const size_t kDelaysOffset = 7;               // "delays "
const size_t kTruesOffset = 6;                // "trues "
const size_t kFrameDurationOffset = 15;       // "frame_duration "
const size_t kFrameStartOffset = 12;          // "frame_start "
const size_t kDeadtimeCorrectionOffset = 20;  // "deadtime_correction "

// What Misc_OpenTextFile finds at a path.
enum oTextFileKind
{
  kTextFile,        // opened, unless the stream says otherwise (a missing file)
  kNotRegularFile,  // a directory, a FIFO, a device: not opened
  kUtf16TextFile    // opened, its text UTF-16, which no reader reads
};

// Opens a_Path as a text file for reading, only when it is a regular file
// (a directory would read as an empty file, and opening a FIFO would wait
// for a writer; a path whose kind cannot be told is left to the opening),
// and passes over a UTF-8 byte-order mark at its start. A file that begins
// with a UTF-16 byte-order mark (FF FE or FE FF, as Windows editors save
// "Unicode" text) holds a zero byte in every ASCII character, so that no
// key would be found: it is told as such. For kTextFile the caller checks
// the stream.
oTextFileKind Misc_OpenTextFile(const std::string& a_Path, std::ifstream& a_Stream);

// One header opened for line-by-line reading under the line rules above.
class oInterfileHeader
{
  public:
    // a_Caller names the reader in the error line of a line too long
    // ("oSinoModeCreation::InitPrompt()").
    oInterfileHeader(const std::string& a_Path, const std::string& a_Caller);
    // False when the header could not be opened or its stream is not good,
    // for a path that is no regular file (a directory, a FIFO, a device),
    // which is not opened, and for UTF-16 text.
    bool IsReady() const { return m_Ready; }
    // The reason of a reader's error line when the header is not ready:
    // "Input <a_What> '<path>' is not a regular file", "Input <a_What>
    // '<path>' is UTF-16 text, not ASCII or UTF-8" or "Input <a_What>
    // '<path>' is missing or corrupted".
    std::string GetOpenError(const std::string& a_What) const;
    // Reads the next line into a_Line (without its line end, if it has one).
    // False at the end of the file, when the header is not ready, and on a
    // line longer than kHeaderLineMaxLength: then after the error line
    // "***** <a_Caller> -> Line <n> of header file '<path>' is longer than
    // 1023 characters !" (n counted from 1), and HasFailed is true. Reading
    // stops for good at the first false.
    bool NextLine(std::string& a_Line);
    // True once a line too long has stopped the reading: the reader refuses
    // the header (the line is already printed).
    bool HasFailed() const { return m_Failed; }
    void Close();

  private:
    std::ifstream m_Stream;
    std::string m_Path;
    std::string m_Caller;
    bool m_Ready;
    oTextFileKind m_Kind;
    bool m_Finished;
    bool m_Failed;
    int64_t m_NbLines;  // lines read, the one being read included
};

// Axis indices of the "matrix size" and "scaling factor" keys, by axis:
// "[1]" radial elements (or x), "[2]" views (or y), "[3]" sinograms or
// planes (or z).
extern const char* const kMatrixAxisIndices[3];

// Position in a_Line of the first occurrence of a_Key, from a_From on, that
// stands where keys stand (see above); npos when there is none.
size_t Misc_FindKey(const std::string& a_Line, const std::string& a_Key, size_t a_From = 0);
// True when a_Key stands where keys stand in a_Line.
bool Misc_HasKey(const std::string& a_Line, const char* a_Key);
// True when a_Key, a key whose value is a time in seconds ("image
// duration", "image start time", "image relative start time"), stands where
// keys stand in a_Line and the key text (the text before the line's first
// "=") names no other unit: "msec" or "hh:mm:ss", in any case. Headers
// carry such lines beside the seconds ("%image duration from timing tags
// (msec)", "%image start time (hh:mm:ss GMT+00:00)"), whose values would
// read as seconds 1,000 times too many or as the hour of the day.
bool Misc_HasSecondsKey(const std::string& a_Line, const char* a_Key);
// True when a_Line is a line of the indexed key a_Key for axis a_Axis (0 to
// 2): both a_Key and the axis index of kMatrixAxisIndices stand where keys
// stand, so blanks may stand between them ("data offset in bytes [1]" as
// "data offset in bytes[1]"). One line can state several axes ("matrix size
// [1] [2] := 4").
bool Misc_IsIndexedKeyLine(const std::string& a_Line, const char* a_Key, int a_Axis);
// The same for "matrix size".
bool Misc_IsMatrixSizeLine(const std::string& a_Line, int a_Axis);
// Interfile value: text after the first "=", blanks and tabs removed.
std::string Misc_GetInterfileValue(const std::string& a_Line);
// Interfile text value: as above, carriage returns removed too.
std::string Misc_GetInterfileText(const std::string& a_Line);
// Alternative value: text from the key's first occurrence where keys stand
// plus a_Offset, blanks and tabs removed; empty when the key is missing or
// the offset falls past the line's end.
std::string Misc_GetAlternativeValue(const std::string& a_Line, const char* a_Key, size_t a_Offset);
// Alternative value with its blanks kept (for readers that keep them).
std::string Misc_GetAlternativeValueRaw(const std::string& a_Line, const char* a_Key, size_t a_Offset);
// The file name of a name written as a Windows path: the part after its last
// backslash ("C:\e7\run\sino.s" gives "sino.s"; the e7 tools run on
// Windows and may write their data names so, the files lying beside the
// header). A name without a backslash stays whole.
std::string Misc_GetWindowsFileName(const std::string& a_Name);
// The data name of a "name of data file" line: the Interfile text value,
// reduced to the part after its last backslash (the file name of a Windows
// path).
std::string Misc_GetDataName(const std::string& a_Line);
// The data name of a line holding "name of data file": true with a_Name set
// when the line names one. A line without the key, or whose data name is
// empty ("name of data file :=", "name of data file := C:\e7\"), names
// none: false, a_Name unchanged, so that the key is not taken and a header
// without any other name fails its reader's count.
bool Misc_TakeDataName(const std::string& a_Line, std::string& a_Name);
// The isotope of an acquisition whose headers name none.
const char* const kNoIsotope = "INF";
// The isotope of a line holding "ose type" or "sotope name" where keys
// stand: true with a_Isotope set to the line's text value, or to kNoIsotope
// when that is empty ("isotope name :=" names no isotope); false, a_Isotope
// unchanged, on other lines.
bool Misc_TakeIsotope(const std::string& a_Line, std::string& a_Isotope);
// When a_Isotope is kNoIsotope, the warning line "!!!!! <a_Caller> -> No
// real isotope definition found, will not correct for decay nor branching
// ratio !".
void Misc_WarnIfNoIsotope(const std::string& a_Isotope, const std::string& a_Caller);
// The "file_name" data name: false on lines without "file_name", on lines
// holding "acquisition_file_name" and on lines whose data name is empty;
// else a_Name = the value without blanks, tabs and carriage returns, reduced
// to the part after its last backslash.
bool Misc_GetFileNameValue(const std::string& a_Line, std::string& a_Name);

// The text without the blanks, tabs and carriage returns at its two ends.
std::string Misc_TrimBlanksTabsAndReturns(const std::string& a_Text);
// Base-10 integer from the start of the text; 0 when it holds no number
// (the frame count of a frame list; header keys are read with
// Misc_ReadIntegerInRange).
int64_t Misc_ReadInteger(const std::string& a_Text);
// True when a header value begins with a decimal number: a sign, digits
// with or without a decimal point, an exponent ("600", "-2.5", ".5",
// "6.0e2", "600s" for 600 followed by a unit), or the words the C library
// reads as reals ("inf", "infinity", "nan"), which the fields' ranges
// refuse. False for a value that is empty, begins with anything else
// ("abc", "{344,127}"), is hexadecimal ("0x258", no decimal number), whose
// number is followed directly by "," (a decimal comma, "2,08626", or a
// list, "344,127") or ":" (a clock time, "10:00", "12:03:01"), which would
// otherwise read as its first part, or that is a word only beginning with
// "inf" or "nan" ("info", "nano").
bool Misc_BeginsWithNumber(const std::string& a_Text);
// The integer of a header key's value, for a field that holds only a_Min ..
// a_Max: the number at the start of the text read as a real and truncated
// toward zero ("300.5" 300, "6.0e2" 600, "+837" 837; a plain integer is read
// exactly in 64 bits). 0 with a_Value set, or 1 (a_Value unchanged) when the
// number is no finite number or its integer part lies outside that range.
// Text that holds no number reads 0 (readers refuse it first, see
// Misc_BeginsWithNumber).
int Misc_ReadIntegerInRange(const std::string& a_Text, int64_t a_Min, int64_t a_Max, int64_t& a_Value);
// Decimal real from the start of the text; 0 when it holds no number.
double Misc_ReadReal(const std::string& a_Text);
// A number read whole: blanks, tabs and carriage returns may stand around
// it, nothing else (no decimal comma, no unit, no second number). True with
// a_Value set; false, a_Value unchanged, for any other text, and for an
// integer that does not fit 64 bits. A real beyond double precision reads
// as an infinity, for the caller's range check to refuse.
bool Misc_ReadWholeInteger(const std::string& a_Text, int64_t& a_Value);
bool Misc_ReadWholeReal(const std::string& a_Text, double& a_Value);
// A 32-bit integer read whole (a seed, a verbose level): false, a_Value
// unchanged, also for a number beyond 32 bits.
bool Misc_ReadWholeInt32(const std::string& a_Text, int& a_Value);

// The first line of a header whose numeric value cannot be taken for its
// field: a value that holds no number (Misc_BeginsWithNumber), or a number
// that does not fit the field. Readers end the reading of a header at that
// line and refuse the header with the line of GetMessage, so that no value
// reads as 0 without a word, wraps or is cut to fit.
class oRefusedValueLine
{
  public:
    oRefusedValueLine() : m_Found(false), m_NotANumber(false), m_Min(0), m_Max(0) {}
    bool IsFound() const { return m_Found; }
    // Sets a_Field to the integer of a_Value (the value text of a_Line, read
    // by Misc_ReadIntegerInRange) when it is a number within a_Min .. the
    // largest value of the field's type and returns true; otherwise records
    // a_Line and returns false.
    template <typename Field>
    bool TakeInteger(const std::string& a_Line, const std::string& a_Value, Field& a_Field,
                     int64_t a_Min = static_cast<int64_t>(std::numeric_limits<Field>::min()))
    {
      static_assert(std::is_integral<Field>::value && sizeof(Field) <= sizeof(int64_t) &&
                      (std::is_signed<Field>::value || sizeof(Field) < sizeof(int64_t)),
                    "the field's range must be within 64 signed bits");
      if (!Misc_BeginsWithNumber(a_Value))
      {
        RecordNotANumber(a_Line);
        return false;
      }
      const int64_t max = static_cast<int64_t>(std::numeric_limits<Field>::max());
      int64_t value = 0;
      if (Misc_ReadIntegerInRange(a_Value, a_Min, max, value))
      {
        Record(a_Line, a_Min, max);
        return false;
      }
      a_Field = static_cast<Field>(value);
      return true;
    }
    // Sets a_Field to the real number at the start of a_Value (the value
    // text of a_Line), in the field's precision, and returns true; records
    // a_Line and returns false (a_Field unchanged) when a_Value holds no
    // number. Infinities and NaNs are taken, for the field's own checks.
    template <typename Field>
    bool TakeReal(const std::string& a_Line, const std::string& a_Value, Field& a_Field)
    {
      static_assert(std::is_floating_point<Field>::value, "a real field");
      if (!Misc_BeginsWithNumber(a_Value))
      {
        RecordNotANumber(a_Line);
        return false;
      }
      a_Field = static_cast<Field>(Misc_ReadReal(a_Value));
      return true;
    }
    // Records a_Line with the range its value missed, unless a line is
    // already recorded.
    void Record(const std::string& a_Line, int64_t a_Min, int64_t a_Max);
    // Records a_Line as holding no number, unless a line is already
    // recorded.
    void RecordNotANumber(const std::string& a_Line);
    // "Value of line '<line>' in header file '<a_Header>' is not a number !"
    // or "... is out of range (<min> to <max>) !", the line without its
    // carriage returns.
    std::string GetMessage(const std::string& a_Header) const;
    // 0 when no line is recorded; otherwise 1 after the error line "*****
    // <a_Caller> -> <GetMessage> " (a_Caller names the reader,
    // "oSinoModeCreation::InitPrompt()").
    int Check(const std::string& a_Caller, const std::string& a_Header) const;

  private:
    bool m_Found;
    bool m_NotANumber;
    std::string m_Line;
    int64_t m_Min;
    int64_t m_Max;
};

// The counted keys of one header reader: every taking of a key adds to the
// count (the reader's count rule), and the keys taken at least once are
// known, so that a key repeated in place of a missing one does not pass.
class oCountedKeys
{
  public:
    explicit oCountedKeys(int a_NbKeys) : m_NbTakings(static_cast<size_t>(a_NbKeys), 0), m_Count(0) {}
    void Take(int a_Key)
    {
      m_NbTakings[static_cast<size_t>(a_Key)]++;
      m_Count++;
    }
    // Takings of all keys, repeats included.
    int GetCount() const { return m_Count; }
    bool AllTaken() const;
    // Keys taken at least once.
    int GetNbKeysTaken() const;
    // The number a "Failed to get all data (a_Required) ... (actually found:
    // n)" line gives: the count, unless the count reaches a_Required only
    // through repeats, in which case the keys taken.
    int GetFoundForReport(int a_Required) const;

  private:
    std::vector<int> m_NbTakings;  // [key] takings
    int m_Count;
};

// The values a reader reads from byte 0 of its data file, which what a
// header states of its layout must describe.
struct oDataValues
{
  const char* m_Name;  // "float32", "int16"
  int64_t m_Bytes;     // bytes per value
  bool m_Integer;      // stated as "signed integer"; otherwise as "float" or "short float"
  const char* m_Data;  // what is read from byte 0, as the line of a first data offset says it
};
// The float32 values of the float readers and the mu-maps.
extern const oDataValues kFloat32Values;

// What a header states about the layout of its data, looked for on every
// line of it: the "matrix size" [1], [2] and [3], the "number format", the
// "number of bytes per pixel" and the "data offset in bytes[1]" (the last
// line of each wins). Sizes, bytes and the offset are read as the readers
// read numbers: from the start of the value ("127planes" is 127), truncated
// toward zero (837.0, 8.37e2 and +837 are 837), a value that holds no
// number refused (Misc_BeginsWithNumber). A "matrix size" line without an
// axis index ("matrix size := {344,252,4084}") states sizes that cannot be
// checked. A fourth axis of size 1 ("matrix size [4] := 1", as tools that
// write four-dimensional headers give it) is the same data; a larger one,
// or an axis of another index, is data of another shape. A reader takes the
// layout of its data from the converter, since raw data describe nothing; a
// header that states another one is the header of another input given by
// mistake (the int16 prompts, the mu-map), whose data would be read as
// values of the wrong bins, and a first offset other than 0 puts its data
// elsewhere than where they are read. Headers that state none of these are
// accepted as they are.
class oStatedDataLayout
{
  public:
    oStatedDataLayout();
    void Read(const std::string& a_Line);
    // 0 when nothing stated contradicts float32 values in the dimensions
    // ap_Dimensions (radial elements, views, then sinograms or planes);
    // otherwise 1 after the error line "***** <a_Caller> -> <reason> !" of
    // the first contradiction:
    //   "Matrix size line '<line>' in header file '<a_Header>' gives no axis
    //   index [1], [2] or [3]" (the first such line),
    //   "Matrix size line '<line>' in header file '<a_Header>' states axis
    //   [<n>] of size <size>, beyond the axes [1], [2] and [3] of the data
    //   read" (the first line of another axis, but a fourth of size 1),
    //   "Value of line '<line>' in header file '<a_Header>' is not a number"
    //   (the size of that axis, then a stated size, that is no number),
    //   "Matrix size [<stated>] in header file '<a_Header>' differs from the
    //   <a_DimensionsName> [<e>;<v>;<s>]" (an unstated size shows "-"),
    //   then the reasons of CheckValueType for kFloat32Values.
    // a_Caller names the reader ("oSinoModeCreation::InitScatter()").
    int Check(const std::string& a_Caller, const std::string& a_Header, const int64_t* ap_Dimensions,
              const char* a_DimensionsName) const;
    // The same for the values alone, for a header that gives its own sizes
    // (the prompts, a mu-map, whose readers read their "matrix size" lines
    // by their own rules): 0, or 1 after the error line of the first of
    //   "Number format '<format>' in header file '<a_Header>' is an integer
    //   format, where float32 values are read" (float32 values, a format
    //   holding "integer": "signed integer", "unsigned integer"),
    //   "Number format '<format>' in header file '<a_Header>' is neither
    //   'float' nor 'short float', the formats of the float32 values read"
    //   (float32 values, any other format, in any case and spacing: "long
    //   float", "double", "float32", "unknown", ...),
    //   "Number format '<format>' in header file '<a_Header>' is not 'signed
    //   integer', the format of the int16 values read" (int16 values),
    //   "Value of line '<line>' ... is not a number" (the byte count),
    //   "Number of bytes per pixel <n> in header file '<a_Header>' differs
    //   from the <bytes> bytes of the <name> values read",
    //   "Value of line '<line>' ... is not a number" (the first offset),
    //   "First data offset (<n> bytes) in header file '<a_Header>' is not 0:
    //   the <data> are read from byte 0".
    // A "number format" line with an empty value states no format.
    int CheckValueType(const std::string& a_Caller, const std::string& a_Header,
                       const oDataValues& a_Values = kFloat32Values) const;

  private:
    // A size, byte count or offset: the line that states it and its number.
    struct StatedNumber
    {
      bool m_Stated;
      bool m_IsNumber;
      double m_Value;      // truncated toward zero, when m_IsNumber
      std::string m_Line;  // without its carriage returns
    };
    static void Take(const std::string& a_Line, StatedNumber& a_Number);
    static std::string NotANumber(const StatedNumber& a_Number, const std::string& a_Header);
    // The reasons of the error lines; empty when nothing contradicts.
    std::string FindSizeContradiction(const std::string& a_Header, const int64_t* ap_Dimensions,
                                      const char* a_DimensionsName) const;
    std::string FindFormatContradiction(const std::string& a_Header, const oDataValues& a_Values) const;
    std::string FindValueTypeContradiction(const std::string& a_Header, const oDataValues& a_Values) const;
    static int Report(const std::string& a_Caller, const std::string& a_Contradiction);

    StatedNumber m_Sizes[3];     // radial elements, views, sinograms
    // The first "matrix size" line without an axis index, empty for none.
    std::string m_UnindexedSizeLine;
    // The first "matrix size" line of another axis than [1], [2] and [3]
    // that is not a fourth axis of size 1 (m_Stated false for none), and
    // the index it gives, as written.
    StatedNumber m_OtherAxisSize;
    std::string m_OtherAxis;
    std::string m_NumberFormat;  // as written, empty when not stated
    StatedNumber m_BytesPerPixel;
    StatedNumber m_FirstDataOffset;
};

// Data path rule A: the header's directory is put in front of the data name
// when the header path contains "/" and does not begin with "/". For a
// header path that begins with "/", a bare or relative data name is looked
// up next to the header (where the e7 tools put their data files) and, only
// when nothing stands there at the name's first component (not even a link,
// dangling or not: for "data/sino.s", nothing named "data"), taken as
// written from the working directory; when neither place has it, the path
// next to the header is given, for the reader's error line. An absolute
// data name is taken as written. A header path without "/" leaves the data
// name as written.
std::string Misc_ResolveDataPathRuleA(const std::string& a_HeaderPath, const std::string& a_DataName);
// Data path rule B: the header's directory is put in front whenever the
// header path contains "/".
std::string Misc_ResolveDataPathRuleB(const std::string& a_HeaderPath, const std::string& a_DataName);

#endif
