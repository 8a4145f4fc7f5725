#include "oInterfileKeyReading.h"

#include "oFileSystemCalls.h"
#include "oLittleEndian.h"
#include "oMessages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
// Room for the longest line, the carriage return of a Windows line end and
// the terminating character.
const int kHeaderLineBufferSize = kHeaderLineMaxLength + 2;
// What may stand around a value: blanks, tabs and the carriage return of
// a line ended the Windows way.
const char* const kSpacing = " \t\r";

// The text that a number read whole is read from: its spacing removed, and
// neither empty nor beginning with another white-space character (which the
// C library's readers would skip).
bool WholeNumberText(const std::string& a_Text, std::string& a_Trimmed)
{
  a_Trimmed = Misc_TrimBlanksTabsAndReturns(a_Text);
  return !a_Trimmed.empty() && std::isspace(static_cast<unsigned char>(a_Trimmed[0])) == 0;
}

// A number format in lower case without its blanks and tabs, as it is
// compared: "Long  Float" is "longfloat".
std::string FormatWord(const std::string& a_Format)
{
  std::string word;
  for (char c : a_Format)
    if (c != ' ' && c != '\t') word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return word;
}

// Integer formats of Interfile ("signed integer", "unsigned integer"), in
// whatever case they are written.
bool IsIntegerFormat(const std::string& a_Format) { return FormatWord(a_Format).find("integer") != std::string::npos; }

// The Interfile formats of float32 values, "float" and "short float";
// every other one (8-byte reals, bits, text, complex numbers, names of
// other tools such as "float64" or "int16") describes other values.
bool IsFloat32Format(const std::string& a_Format)
{
  const std::string word = FormatWord(a_Format);
  return word == "float" || word == "shortfloat";
}

// The axis index that a "matrix size" line gives after its key where keys
// stand: the digits of the first "[<digits>]" there, as written; empty
// without one.
std::string MatrixAxisIndex(const std::string& a_Line)
{
  const size_t key = Misc_FindKey(a_Line, "matrix size");
  const size_t equal = a_Line.find('=');
  for (size_t open = a_Line.find('[', key); open != std::string::npos && open < equal;
       open = a_Line.find('[', open + 1))
  {
    const size_t close = a_Line.find_first_not_of("0123456789", open + 1);
    if (close != open + 1 && close != std::string::npos && a_Line[close] == ']')
      return a_Line.substr(open + 1, close - open - 1);
  }
  return std::string();
}

// The index of the fourth axis, whose size of 1 leaves the data as they are.
const char* const kFourthAxis = "4";

// The bytes of a UTF-8 byte-order mark.
const char kByteOrderMark[] = "\xEF\xBB\xBF";
const size_t kByteOrderMarkLength = 3;
// The two UTF-16 byte-order marks (little-endian, big-endian).
const char kUtf16LittleEndianMark[] = "\xFF\xFE";
const char kUtf16BigEndianMark[] = "\xFE\xFF";
const size_t kUtf16MarkLength = 2;

// Units other than the second that a time key's text can name.
const char* const kOtherTimeUnits[] = {"msec", "hh:mm:ss"};

// A stated size or byte count as the messages show it: an integer while it
// is one that 64 bits hold exactly in double precision, else as a real.
std::string NumberText(double a_Value)
{
  const double exact = 9007199254740992.0;  // 2^53
  if (a_Value > -exact && a_Value < exact) return std::to_string(static_cast<int64_t>(a_Value));
  return Misc_Str(a_Value);
}

std::string RemoveCharacters(const std::string& a_Text, const char* a_Removed)
{
  std::string kept;
  kept.reserve(a_Text.size());
  // strchr also finds the terminating zero of a_Removed, so zero bytes need the second test to
  // stay in the text.
  for (char c : a_Text)
    if (std::strchr(a_Removed, c) == nullptr || c == '\0') kept.push_back(c);
  return kept;
}

// A value without its blanks and tabs (a tab typed after ":=" is spacing
// like a blank), and also without carriage returns for a text value.
std::string RemoveSpacing(const std::string& a_Text) { return RemoveCharacters(a_Text, " \t"); }
std::string RemoveSpacingAndReturns(const std::string& a_Text) { return RemoveCharacters(a_Text, kSpacing); }

std::string HeaderDirectory(const std::string& a_HeaderPath)
{
  return a_HeaderPath.substr(0, a_HeaderPath.find_last_of('/'));
}

// "Value of line '<line>' in header file '<header>'", the line without its
// carriage returns: the start of the lines that refuse a value.
std::string ValueOfLine(const std::string& a_Line, const std::string& a_Header)
{
  return "Value of line '" + RemoveCharacters(a_Line, "\r") + "' in header file '" + a_Header + "'";
}
}  // namespace

oTextFileKind Misc_OpenTextFile(const std::string& a_Path, std::ifstream& a_Stream)
{
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(a_Path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return kNotRegularFile;
  a_Stream.open(a_Path.c_str());
  if (!a_Stream.is_open() || !a_Stream.good()) return kTextFile;
  Misc_NoteInputFile(a_Path);
  char start[kByteOrderMarkLength];
  a_Stream.read(start, static_cast<std::streamsize>(kByteOrderMarkLength));
  const size_t nbRead = static_cast<size_t>(a_Stream.gcount());
  if (nbRead == kByteOrderMarkLength && std::memcmp(start, kByteOrderMark, kByteOrderMarkLength) == 0)
    return kTextFile;
  if (nbRead >= kUtf16MarkLength && (std::memcmp(start, kUtf16LittleEndianMark, kUtf16MarkLength) == 0 ||
                                     std::memcmp(start, kUtf16BigEndianMark, kUtf16MarkLength) == 0))
    return kUtf16TextFile;
  // No mark: the file is read from its first byte (a file shorter than the
  // mark has ended the read, which is no failure).
  a_Stream.clear();
  a_Stream.seekg(0);
  return kTextFile;
}

oInterfileHeader::oInterfileHeader(const std::string& a_Path, const std::string& a_Caller)
  : m_Path(a_Path), m_Caller(a_Caller), m_Ready(false), m_Kind(kTextFile), m_Finished(false), m_Failed(false),
    m_NbLines(0)
{
  m_Kind = Misc_OpenTextFile(a_Path, m_Stream);
  m_Ready = m_Kind == kTextFile && m_Stream.is_open() && m_Stream.good();
}

std::string oInterfileHeader::GetOpenError(const std::string& a_What) const
{
  const char* reason = "' is missing or corrupted";
  if (m_Kind == kNotRegularFile) reason = "' is not a regular file";
  if (m_Kind == kUtf16TextFile) reason = "' is UTF-16 text, not ASCII or UTF-8";
  return "Input " + a_What + " '" + m_Path + reason;
}

bool oInterfileHeader::NextLine(std::string& a_Line)
{
  if (!m_Ready || m_Finished) return false;
  char buffer[kHeaderLineBufferSize];
  m_Stream.getline(buffer, kHeaderLineBufferSize);
  // Failbit with characters extracted: the buffer is full and the line goes
  // on. Without any: nothing was left to read.
  const size_t extracted = static_cast<size_t>(m_Stream.gcount());
  if (m_Stream.fail() && extracted == 0)
  {
    m_Finished = true;
    return false;
  }
  m_NbLines++;
  // A last line without line end reaches the end of the file: everything
  // extracted is the line. Otherwise gcount counts the line end too.
  const bool complete = !m_Stream.fail();
  if (complete) a_Line.assign(buffer, m_Stream.eof() ? extracted : extracted - 1);
  // The carriage return of a Windows line end is no character of the line.
  const bool tooLong = !complete || (a_Line.size() > static_cast<size_t>(kHeaderLineMaxLength) &&
                                     a_Line.back() != '\r');
  if (tooLong)
  {
    m_Finished = true;
    m_Failed = true;
    Misc_LogErr(Misc_Str("***** ", m_Caller, " -> Line ", m_NbLines, " of header file '", m_Path,
                         "' is longer than ", kHeaderLineMaxLength, " characters !"));
    return false;
  }
  if (m_Stream.eof()) m_Finished = true;
  return true;
}

void oInterfileHeader::Close()
{
  // m_Ready keeps its value from the opening; m_Finished is what stops later NextLine calls.
  if (m_Stream.is_open()) m_Stream.close();
  m_Finished = true;
}

const char* const kMatrixAxisIndices[3] = {"[1]", "[2]", "[3]"};

size_t Misc_FindKey(const std::string& a_Line, const std::string& a_Key, size_t a_From)
{
  // A key holds no "=", so an occurrence that begins before the line's first
  // "=" ends before it too.
  const size_t first = a_Line.find_first_not_of(" \t");
  if (first != std::string::npos && a_Line[first] == ';') return std::string::npos;
  const size_t position = a_Line.find(a_Key, a_From);
  if (position == std::string::npos || position >= a_Line.find('=')) return std::string::npos;
  return position;
}

bool Misc_HasKey(const std::string& a_Line, const char* a_Key)
{
  return Misc_FindKey(a_Line, a_Key) != std::string::npos;
}

bool Misc_HasSecondsKey(const std::string& a_Line, const char* a_Key)
{
  if (!Misc_HasKey(a_Line, a_Key)) return false;
  std::string keyText = a_Line.substr(0, a_Line.find('='));
  for (char& c : keyText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* unit : kOtherTimeUnits)
    if (keyText.find(unit) != std::string::npos) return false;
  return true;
}

bool Misc_IsIndexedKeyLine(const std::string& a_Line, const char* a_Key, int a_Axis)
{
  return Misc_HasKey(a_Line, a_Key) && Misc_HasKey(a_Line, kMatrixAxisIndices[a_Axis]);
}

bool Misc_IsMatrixSizeLine(const std::string& a_Line, int a_Axis)
{
  return Misc_IsIndexedKeyLine(a_Line, "matrix size", a_Axis);
}

std::string Misc_TrimBlanksTabsAndReturns(const std::string& a_Text)
{
  const size_t first = a_Text.find_first_not_of(kSpacing);
  if (first == std::string::npos) return std::string();
  return a_Text.substr(first, a_Text.find_last_not_of(kSpacing) - first + 1);
}

std::string Misc_GetInterfileValue(const std::string& a_Line)
{
  const size_t equal = a_Line.find('=');
  return RemoveSpacing(equal == std::string::npos ? a_Line : a_Line.substr(equal + 1));
}

std::string Misc_GetInterfileText(const std::string& a_Line)
{
  return RemoveSpacingAndReturns(Misc_GetInterfileValue(a_Line));
}

std::string Misc_GetAlternativeValueRaw(const std::string& a_Line, const char* a_Key, size_t a_Offset)
{
  const size_t position = Misc_FindKey(a_Line, a_Key);
  if (position == std::string::npos || position + a_Offset > a_Line.size()) return std::string();
  return a_Line.substr(position + a_Offset);
}

std::string Misc_GetAlternativeValue(const std::string& a_Line, const char* a_Key, size_t a_Offset)
{
  return RemoveSpacing(Misc_GetAlternativeValueRaw(a_Line, a_Key, a_Offset));
}

std::string Misc_GetWindowsFileName(const std::string& a_Name)
{
  const size_t backslash = a_Name.find_last_of('\\');
  return (backslash == std::string::npos) ? a_Name : a_Name.substr(backslash + 1);
}

bool Misc_GetFileNameValue(const std::string& a_Line, std::string& a_Name)
{
  if (!Misc_HasKey(a_Line, "file_name") || Misc_HasKey(a_Line, "acquisition_file_name")) return false;
  const std::string name =
    Misc_GetWindowsFileName(RemoveSpacingAndReturns(Misc_GetAlternativeValueRaw(a_Line, "file_name", kFileNameOffset)));
  if (name.empty()) return false;
  a_Name = name;
  return true;
}

std::string Misc_GetDataName(const std::string& a_Line)
{
  return Misc_GetWindowsFileName(Misc_GetInterfileText(a_Line));
}

bool Misc_TakeDataName(const std::string& a_Line, std::string& a_Name)
{
  if (!Misc_HasKey(a_Line, "name of data file")) return false;
  const std::string name = Misc_GetDataName(a_Line);
  if (name.empty()) return false;
  a_Name = name;
  return true;
}

bool Misc_TakeIsotope(const std::string& a_Line, std::string& a_Isotope)
{
  if (!Misc_HasKey(a_Line, "ose type") && !Misc_HasKey(a_Line, "sotope name")) return false;
  const std::string isotope = Misc_GetInterfileText(a_Line);
  a_Isotope = isotope.empty() ? kNoIsotope : isotope;
  return true;
}

void Misc_WarnIfNoIsotope(const std::string& a_Isotope, const std::string& a_Caller)
{
  if (a_Isotope != kNoIsotope) return;
  Misc_LogErr(Misc_Str("!!!!! ", a_Caller,
                       " -> No real isotope definition found, will not correct for decay nor branching ratio !"));
}

int64_t Misc_ReadInteger(const std::string& a_Text)
{
  return static_cast<int64_t>(std::strtoll(a_Text.c_str(), nullptr, 10));
}

bool Misc_BeginsWithNumber(const std::string& a_Text)
{
  // The C library's reader would skip white space and read a hexadecimal
  // number: neither stands at the start of a decimal value.
  const char* text = a_Text.c_str();
  if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0])) != 0) return false;
  const char* digits = (text[0] == '+' || text[0] == '-') ? text + 1 : text;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return false;
  char* end = nullptr;
  std::strtod(text, &end);
  if (end == text) return false;
  // A number followed directly by "," (a decimal comma, a list) or ":" (a
  // clock time, "10:00") would read as its first part.
  if (*end == ',' || *end == ':') return false;
  // The words of an infinity or a NaN are numbers only as whole words: the
  // C library reads "info" as "inf" and "nano" as "nan".
  const bool word = std::isalpha(static_cast<unsigned char>(digits[0])) != 0;
  return !(word && (std::isalnum(static_cast<unsigned char>(*end)) != 0 || *end == '_'));
}

int Misc_ReadIntegerInRange(const std::string& a_Text, int64_t a_Min, int64_t a_Max, int64_t& a_Value)
{
  const char* text = a_Text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long integer = std::strtoll(text, &end, 10);
  // A plain integer is read exactly, also beyond double precision.
  if (end != text && *end != '.' && *end != 'e' && *end != 'E')
  {
    if (errno == ERANGE || integer < a_Min || integer > a_Max) return 1;
    a_Value = static_cast<int64_t>(integer);
    return 0;
  }
  // A fraction or an exponent: the real number, truncated toward zero
  // ("6.0e2" is 600, not 6). Text that holds no number reads 0.
  // An infinity or a NaN lies outside every range.
  const double real = std::trunc(std::strtod(text, nullptr));
  // a_Max + 1 is exact in double precision for every field's maximum (2^63
  // for int64_t): an integral real below it fits.
  if (!(real >= static_cast<double>(a_Min) && real < static_cast<double>(a_Max) + 1.0)) return 1;
  const int64_t value = static_cast<int64_t>(real);
  if (value < a_Min || value > a_Max) return 1;
  a_Value = value;
  return 0;
}

void oRefusedValueLine::Record(const std::string& a_Line, int64_t a_Min, int64_t a_Max)
{
  if (m_Found) return;
  m_Found = true;
  m_Line = a_Line;
  m_Min = a_Min;
  m_Max = a_Max;
}

void oRefusedValueLine::RecordNotANumber(const std::string& a_Line)
{
  if (m_Found) return;
  m_Found = true;
  m_NotANumber = true;
  m_Line = a_Line;
}

std::string oRefusedValueLine::GetMessage(const std::string& a_Header) const
{
  if (m_NotANumber) return ValueOfLine(m_Line, a_Header) + " is not a number !";
  return ValueOfLine(m_Line, a_Header) + " is out of range (" + std::to_string(m_Min) + " to " +
         std::to_string(m_Max) + ") !";
}

int oRefusedValueLine::Check(const std::string& a_Caller, const std::string& a_Header) const
{
  if (!m_Found) return 0;
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> ", GetMessage(a_Header)));
  return 1;
}

bool oCountedKeys::AllTaken() const { return GetNbKeysTaken() == static_cast<int>(m_NbTakings.size()); }

int oCountedKeys::GetNbKeysTaken() const
{
  int nbTaken = 0;
  for (int takings : m_NbTakings)
    if (takings > 0) nbTaken++;
  return nbTaken;
}

int oCountedKeys::GetFoundForReport(int a_Required) const
{
  // With three keys taken 2, 1 and 0 times and 3 required, the count of 3 hides a missing key, so
  // 2 is reported.
  return (m_Count >= a_Required && !AllTaken()) ? GetNbKeysTaken() : m_Count;
}

double Misc_ReadReal(const std::string& a_Text) { return std::strtod(a_Text.c_str(), nullptr); }

bool Misc_ReadWholeInteger(const std::string& a_Text, int64_t& a_Value)
{
  std::string text;
  if (!WholeNumberText(a_Text, text)) return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0') return false;
  a_Value = static_cast<int64_t>(value);
  return true;
}

bool Misc_ReadWholeReal(const std::string& a_Text, double& a_Value)
{
  std::string text;
  if (!WholeNumberText(a_Text, text)) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0') return false;
  a_Value = value;
  return true;
}

bool Misc_ReadWholeInt32(const std::string& a_Text, int& a_Value)
{
  int64_t value = 0;
  if (!Misc_ReadWholeInteger(a_Text, value) || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max())
    return false;
  a_Value = static_cast<int>(value);
  return true;
}

const oDataValues kFloat32Values = {"float32", kFloatBytes, false, "float32 values"};

oStatedDataLayout::oStatedDataLayout()
  : m_Sizes{{false, false, 0.0, ""}, {false, false, 0.0, ""}, {false, false, 0.0, ""}},
    m_OtherAxisSize{false, false, 0.0, ""}, m_BytesPerPixel{false, false, 0.0, ""},
    m_FirstDataOffset{false, false, 0.0, ""}
{
}

void oStatedDataLayout::Take(const std::string& a_Line, StatedNumber& a_Number)
{
  const std::string value = Misc_GetInterfileText(a_Line);
  a_Number.m_Stated = true;
  a_Number.m_IsNumber = Misc_BeginsWithNumber(value);
  a_Number.m_Value = a_Number.m_IsNumber ? std::trunc(Misc_ReadReal(value)) : 0.0;
  a_Number.m_Line = RemoveCharacters(a_Line, "\r");
}

void oStatedDataLayout::Read(const std::string& a_Line)
{
  bool indexed = false;
  for (int axis = 0; axis < 3; axis++)
    if (Misc_IsMatrixSizeLine(a_Line, axis))
    {
      Take(a_Line, m_Sizes[axis]);
      indexed = true;
    }
  if (!indexed && Misc_HasKey(a_Line, "matrix size"))
  {
    const std::string axis = MatrixAxisIndex(a_Line);
    if (axis.empty())
    {
      if (m_UnindexedSizeLine.empty()) m_UnindexedSizeLine = RemoveCharacters(a_Line, "\r");
    }
    else if (!m_OtherAxisSize.m_Stated)
    {
      StatedNumber size{false, false, 0.0, ""};
      Take(a_Line, size);
      const std::string number = axis.substr(std::min(axis.find_first_not_of('0'), axis.size()));
      if (!(number == kFourthAxis && size.m_IsNumber && size.m_Value == 1.0))
      {
        m_OtherAxisSize = size;
        m_OtherAxis = axis;
      }
    }
  }
  if (Misc_HasKey(a_Line, "number format"))
  {
    const size_t equal = a_Line.find('=');
    m_NumberFormat = Misc_TrimBlanksTabsAndReturns(equal == std::string::npos ? a_Line : a_Line.substr(equal + 1));
  }
  if (Misc_HasKey(a_Line, "number of bytes per pixel")) Take(a_Line, m_BytesPerPixel);
  if (Misc_IsIndexedKeyLine(a_Line, "data offset in bytes", 0)) Take(a_Line, m_FirstDataOffset);
}

std::string oStatedDataLayout::NotANumber(const StatedNumber& a_Number, const std::string& a_Header)
{
  return ValueOfLine(a_Number.m_Line, a_Header) + " is not a number";
}

std::string oStatedDataLayout::FindSizeContradiction(const std::string& a_Header, const int64_t* ap_Dimensions,
                                                     const char* a_DimensionsName) const
{
  if (!m_UnindexedSizeLine.empty())
    return "Matrix size line '" + m_UnindexedSizeLine + "' in header file '" + a_Header +
           "' gives no axis index [1], [2] or [3]";
  if (m_OtherAxisSize.m_Stated)
  {
    if (!m_OtherAxisSize.m_IsNumber) return NotANumber(m_OtherAxisSize, a_Header);
    return "Matrix size line '" + m_OtherAxisSize.m_Line + "' in header file '" + a_Header + "' states axis [" +
           m_OtherAxis + "] of size " + NumberText(m_OtherAxisSize.m_Value) +
           ", beyond the axes [1], [2] and [3] of the data read";
  }
  for (const StatedNumber& size : m_Sizes)
    if (size.m_Stated && !size.m_IsNumber) return NotANumber(size, a_Header);
  bool differs = false;
  std::string stated;
  for (int axis = 0; axis < 3; axis++)
  {
    const StatedNumber& size = m_Sizes[axis];
    differs = differs || (size.m_Stated && size.m_Value != static_cast<double>(ap_Dimensions[axis]));
    stated += (axis > 0 ? ";" : "") + (size.m_Stated ? NumberText(size.m_Value) : std::string("-"));
  }
  if (!differs) return std::string();
  return "Matrix size [" + stated + "] in header file '" + a_Header + "' differs from the " + a_DimensionsName +
         " [" + std::to_string(ap_Dimensions[0]) + ";" + std::to_string(ap_Dimensions[1]) + ";" +
         std::to_string(ap_Dimensions[2]) + "]";
}

std::string oStatedDataLayout::FindFormatContradiction(const std::string& a_Header, const oDataValues& a_Values) const
{
  if (m_NumberFormat.empty()) return std::string();
  const std::string format = "Number format '" + m_NumberFormat + "' in header file '" + a_Header;
  const std::string name = a_Values.m_Name;
  if (a_Values.m_Integer)
  {
    if (FormatWord(m_NumberFormat) == "signedinteger") return std::string();
    return format + "' is not 'signed integer', the format of the " + name + " values read";
  }
  if (IsIntegerFormat(m_NumberFormat)) return format + "' is an integer format, where " + name + " values are read";
  if (IsFloat32Format(m_NumberFormat)) return std::string();
  return format + "' is neither 'float' nor 'short float', the formats of the " + name + " values read";
}

std::string oStatedDataLayout::FindValueTypeContradiction(const std::string& a_Header,
                                                          const oDataValues& a_Values) const
{
  const std::string format = FindFormatContradiction(a_Header, a_Values);
  if (!format.empty()) return format;
  if (m_BytesPerPixel.m_Stated)
  {
    if (!m_BytesPerPixel.m_IsNumber) return NotANumber(m_BytesPerPixel, a_Header);
    if (m_BytesPerPixel.m_Value != static_cast<double>(a_Values.m_Bytes))
      return "Number of bytes per pixel " + NumberText(m_BytesPerPixel.m_Value) + " in header file '" + a_Header +
             "' differs from the " + std::to_string(a_Values.m_Bytes) + " bytes of the " + a_Values.m_Name +
             " values read";
  }
  if (!m_FirstDataOffset.m_Stated) return std::string();
  if (!m_FirstDataOffset.m_IsNumber) return NotANumber(m_FirstDataOffset, a_Header);
  if (m_FirstDataOffset.m_Value == 0.0) return std::string();
  return "First data offset (" + NumberText(m_FirstDataOffset.m_Value) + " bytes) in header file '" + a_Header +
         "' is not 0: the " + a_Values.m_Data + " are read from byte 0";
}

int oStatedDataLayout::Report(const std::string& a_Caller, const std::string& a_Contradiction)
{
  if (a_Contradiction.empty()) return 0;
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> ", a_Contradiction, " !"));
  return 1;
}

int oStatedDataLayout::Check(const std::string& a_Caller, const std::string& a_Header, const int64_t* ap_Dimensions,
                             const char* a_DimensionsName) const
{
  const std::string sizes = FindSizeContradiction(a_Header, ap_Dimensions, a_DimensionsName);
  return Report(a_Caller, sizes.empty() ? FindValueTypeContradiction(a_Header, kFloat32Values) : sizes);
}

int oStatedDataLayout::CheckValueType(const std::string& a_Caller, const std::string& a_Header,
                                      const oDataValues& a_Values) const
{
  return Report(a_Caller, FindValueTypeContradiction(a_Header, a_Values));
}

std::string Misc_ResolveDataPathRuleA(const std::string& a_HeaderPath, const std::string& a_DataName)
{
  if (a_HeaderPath.find('/') == std::string::npos) return a_DataName;
  if (a_HeaderPath[0] != '/') return HeaderDirectory(a_HeaderPath) + "/" + a_DataName;
  // An absolute header path: next to the header comes first, so that the
  // header's own data are read whatever the working directory holds; the
  // name as written is taken only when nothing of that name is there. A
  // place that cannot be looked into counts as holding the file, so that
  // the reader names it in its error line.
  if (a_DataName.empty() || a_DataName[0] == '/') return a_DataName;
  const std::string directory = HeaderDirectory(a_HeaderPath) + "/";
  const std::string besideHeader = directory + a_DataName;
  // The name's first component is looked at itself (lstat): anything there,
  // a link whose target is gone included (a file's, or the directory's of
  // "data/sino.s"), is where the header names its data.
  const std::string firstComponent = directory + a_DataName.substr(0, a_DataName.find('/'));
  std::error_code error;
  if (std::filesystem::symlink_status(firstComponent, error).type() != std::filesystem::file_type::not_found)
    return besideHeader;
  if (std::filesystem::exists(a_DataName, error) && !error) return a_DataName;
  return besideHeader;
}

std::string Misc_ResolveDataPathRuleB(const std::string& a_HeaderPath, const std::string& a_DataName)
{
  // Unlike rule A, "/scans/a.hdr" with "a.s" gives "/scans/a.s".
  if (a_HeaderPath.find('/') == std::string::npos) return a_DataName;
  return HeaderDirectory(a_HeaderPath) + "/" + a_DataName;
}
