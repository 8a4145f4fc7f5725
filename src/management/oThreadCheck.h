// Checks that a parallel region of a given number of threads can start.
//
// The OpenMP runtime ends the process with a bare line of its own when it
// cannot create a thread (too little memory for the stacks under a memory
// limit, a process limit reached). Starting the same number of threads
// beforehand, all alive at once, turns that into an error line of the
// caller. The threads are joined before the check returns, so their stacks
// are free again for the runtime's own threads.
#ifndef VELDAR_OTHREADCHECK_H
#define VELDAR_OTHREADCHECK_H

#include <cstdint>
#include <string>

// Most threads a parallel region of the converters runs on: every thread
// has its own scratch and share of the buffers, so that the memory of a run
// stays bounded whatever count is asked for.
constexpr int kMaxNbThreads = 1024;

// Starts a_NbThreads - 1 threads besides the calling one, all waiting until
// the last is started, then joins them. 0, or 1 after the error line
// "***** <a_Caller> -> Failed to start <n> threads (<reason>) !".
int Misc_CheckThreadsCanStart(int a_NbThreads, const std::string& a_Caller);

// 0 for a count of 1 to kMaxNbThreads; otherwise 1 after the error line
// "***** <a_Caller> -> Number of threads must be between 1 and 1024 (<n> given) !".
int Misc_CheckThreadRange(int64_t a_NbThreads, const std::string& a_Caller);

// What an operation calls before it opens a parallel region of a_NbThreads
// threads: the range, then whether they can start. 0, or 1 after the error
// line of the first check that failed.
int Misc_CheckThreadCount(int64_t a_NbThreads, const std::string& a_Caller);

#endif
