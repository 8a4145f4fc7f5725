// Puts a new data file and its header in place as one pair.
//
// Both are written under temporary names next to their final names first
// (the header completely, so that a full disk or a name taken by a directory
// shows before anything is replaced). Then the data file takes its name, and
// the header takes its own. When the header cannot take its name, the data
// file goes back to its temporary name and the earlier data file, when there
// was one, comes back: a reader never finds new records beside an old
// header, nor an earlier run's pair broken up.
#ifndef VELDAR_ODATAFILECOMMIT_H
#define VELDAR_ODATAFILECOMMIT_H

#include <string>

// Suffix of the temporary name under which a data file or a header is
// written before it takes its final name.
extern const char* const kTemporaryOutputSuffix;

// Renames a_NewData to a_DataPath and a_NewHeader to a_HeaderPath, in this
// order. 0 on success (an earlier data file is gone). 1 after an error line
// "***** <a_Caller> -> ..." when either rename fails: the earlier data file
// and header are as they were, a_NewData holds the new records, and the
// temporary header is removed.
int Misc_CommitDataAndHeader(const std::string& a_NewData, const std::string& a_DataPath,
                             const std::string& a_NewHeader, const std::string& a_HeaderPath,
                             const std::string& a_Caller);

#endif
