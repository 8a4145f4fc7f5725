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

#include <string>

// Starts a_NbThreads - 1 threads besides the calling one, all waiting until
// the last is started, then joins them. 0, or 1 after the error line
// "***** <a_Caller> -> Failed to start <n> threads (<reason>) !".
int Misc_CheckThreadsCanStart(int a_NbThreads, const std::string& a_Caller);

#endif
