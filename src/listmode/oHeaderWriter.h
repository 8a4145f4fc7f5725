// Writing of the text headers that describe the system's data files.
#ifndef VELDAR_OHEADERWRITER_H
#define VELDAR_OHEADERWRITER_H

#include <string>

// Creates (or replaces) the text file a_Path with a_Text. 0 on success; 1
// after the error line "***** <a_Caller> -> <a_CreateFailure> '<path>' !" when
// the file cannot be created, or "... Failed to write output header file
// '<path>' (<the system's reason>) !" when its text does not reach the file
// whole (a full disk shows only when the stream is flushed or closed).
int Misc_WriteHeaderFile(const std::string& a_Path, const std::string& a_Text, const std::string& a_Caller,
                         const std::string& a_CreateFailure = "Failed to create output header file");

// Misc_WriteHeaderFile of a header under its temporary name: whatever stands
// at a_Path is removed first, and the header is created there as a new
// file, never through a link (Misc_CreateNewFile, oFileSystemCalls.h). A
// name that cannot be cleared gives the line "... Failed to create output
// header file '<path>' (<the system's reason>) !".
int Misc_WriteTemporaryHeaderFile(const std::string& a_Path, const std::string& a_Text, const std::string& a_Caller);

// Creates the header's temporary a_Path empty, as Misc_WriteTemporaryHeaderFile
// creates it and with its create-failure line: a run does so before it
// converts anything, so that a name that cannot be cleared (a directory
// stands there) refuses it at its start. 0, or 1 after the line.
int Misc_CreateTemporaryHeaderFile(const std::string& a_Path, const std::string& a_Caller);

#endif
