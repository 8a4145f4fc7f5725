#ifndef VELDAR_OHELP_H
#define VELDAR_OHELP_H

// Writes the help text to standard output (console only, never the log) and
// ends the process with a_Status as exit code.
[[noreturn]] void showHelp(int a_Status);

#endif
