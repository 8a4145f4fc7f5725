// The file-system calls through which the system creates the files it
// writes under temporary names (and its log), and gives its outputs their
// final names.
//
// They pass through one table of calls so that a test can make one of them
// fail where a full disk, a quota, an I/O error or an immutable file would
// (Misc_SetFileSystemCalls, undone by Misc_ResetFileSystemCalls); the
// program never replaces them. Outputs are created and named on the main
// thread only, so the table takes no lock.
#ifndef VELDAR_OFILESYSTEMCALLS_H
#define VELDAR_OFILESYSTEMCALLS_H

#include <string>

#include <sys/types.h>

struct FileSystemCalls
{
  // open(2): path, flags, mode; a descriptor, or -1 with errno set.
  int (*mp_Open)(const char* ap_Path, int a_Flags, mode_t a_Mode);
  // renameat2(2) of two paths relative to the working directory, with the
  // flags 0 (a rename) or RENAME_EXCHANGE; 0, or -1 with errno set.
  int (*mp_Rename)(const char* ap_From, const char* ap_To, unsigned int a_Flags);
};

// The system's own calls.
FileSystemCalls Misc_GetSystemFileCalls();
// Test seam: every later call goes through a_Calls, until the reset.
void Misc_SetFileSystemCalls(const FileSystemCalls& a_Calls);
void Misc_ResetFileSystemCalls();

// Removes whatever stands at a_Path (a link itself, never what it points
// to), then creates a new empty file there for writing, exclusively and
// without following a link, with the permissions a_Mode less the umask. The
// descriptor (closed on exec), or -1 with errno set; a name that cannot be
// cleared (a directory stands there) gives the error of the removal.
int Misc_CreateNewFile(const std::string& a_Path, mode_t a_Mode = 0666);

// Renames a_From to a_To, replacing a file of that name; 0, or the error
// number.
int Misc_RenameName(const std::string& a_From, const std::string& a_To);
// Swaps the two names atomically (both must exist); 0, or the error number
// (EINVAL or ENOSYS on a file system or kernel without the exchange).
int Misc_ExchangeNames(const std::string& a_First, const std::string& a_Second);

// The files the process reads (headers, frame lists, data files), noted
// as they are opened, on the main thread: a run refuses to write over one
// of them. A file is known by its device and inode (and a link given as
// its name by the link's too: the very link the run was given), and by the
// name it was opened under, so that a file removed since (whose inode
// another file may now hold) counts no more.
void Misc_NoteInputFile(const std::string& a_Path);
// Forgets the files noted so far: a converter calls it when it is made, so
// that the files of its run are those read since (a process that reads a
// run's outputs and converts again does not take them for inputs).
void Misc_ForgetInputFiles();
// Whether the name a_Path itself (a link is not followed) is a file the
// process has read and that still stands under the name it was read by.
bool Misc_IsInputFile(const std::string& a_Path);

#endif
