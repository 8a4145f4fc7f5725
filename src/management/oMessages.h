// Console and log messages of every class.
//
// Misc_LogOut writes a progress or result line to standard output, Misc_LogErr
// an error or warning line to standard error; each then copies the same line
// into the log when the output manager exists and its log is usable. A line is
// written whole, under one lock, so lines of concurrent threads never mix.
#ifndef VELDAR_OMESSAGES_H
#define VELDAR_OMESSAGES_H

#include <sstream>
#include <string>

void Misc_LogOut(const std::string& a_Line);
void Misc_LogErr(const std::string& a_Line);

// Console-only in-place counter text (backspaces + value); never logged.
void Misc_ConsoleOnly(const std::string& a_Text);

// Concatenates the pieces as an output stream in its default format writes
// them (integers in decimal, reals with six significant digits).
template <typename... T>
std::string Misc_Str(const T&... a_Pieces)
{
  std::ostringstream stream;
  (stream << ... << a_Pieces);
  return stream.str();
}

#endif
