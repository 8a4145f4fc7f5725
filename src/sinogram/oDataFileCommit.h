// Puts the files of a run in place, all or none.
//
// Every file is written under a temporary name next to its final name first
// (created by Misc_CreateNewFile, oFileSystemCalls.h), headers completely,
// so that a full disk or a name taken by a directory shows before anything
// is replaced. Then each file, in the order given (a data file before its
// header), takes its final name: it is exchanged with the earlier file of
// that name, or renamed where there is none. When a step fails, every step
// already done is undone, the last first: this run's files go back to their
// temporary names and the earlier files to their own, so that a reader never
// finds new files beside old ones, nor an earlier run's files broken up. The
// earlier files, which the exchanges leave under the temporary names, are
// removed only after the last step.
//
// On a file system without the exchange, an earlier file first steps aside
// to its temporary name + kEarlierOutputSuffix (followed by "." and a
// number when that name is taken: a file standing there is never
// replaced), then this run's file takes the name; undone, both move back.
//
// An earlier file that the run does not replace but that must not stay
// beside its files (an output of the same name that this run does not
// write) is removed by the same commit: it steps aside to its name +
// kTemporaryOutputSuffix + kEarlierOutputSuffix (followed by "." and a
// number when that name is taken), is moved back when a step fails, and is
// removed only after the last step.
#ifndef VELDAR_ODATAFILECOMMIT_H
#define VELDAR_ODATAFILECOMMIT_H

#include <string>
#include <vector>

// Suffix of the temporary name under which a data file or a header is
// written before it takes its final name.
extern const char* const kTemporaryOutputSuffix;
// Suffix put after the temporary name of an earlier file moved aside.
extern const char* const kEarlierOutputSuffix;

// One file of a run: its temporary and final names. Misc_CommitOutputs sets
// m_InPlace when the final name holds this run's file. An empty temporary
// name removes the earlier file at the final name (m_InPlace is not set).
struct OutputRename
{
  std::string m_Temporary;
  std::string m_Final;
  bool m_InPlace = false;
};

// Gives every file of a_Files its final name, in order. 0 on success: every
// m_InPlace is set and the earlier files are gone. 1 after error lines
// "***** <a_Caller> -> ..." when a step fails: the steps done before are
// undone. A file whose undo failed too keeps m_InPlace, and its error line
// says which names now hold this run's file and the earlier one; every other
// file is back under its temporary name, and its final name holds what it
// held before.
int Misc_CommitOutputs(std::vector<OutputRename>& a_Files, const std::string& a_Caller);

// Misc_CommitOutputs of a data file and its header, in this order. 0 on
// success. 1 after the error lines when either cannot take its name: the
// earlier data file and header are as they were, a_NewData holds the new
// records, and the temporary header is removed. When an undo failed too,
// the error lines say where the files are; *ap_DataInPlace (when given)
// then tells that a_DataPath holds the new records, and a_NewData may hold
// the earlier ones.
int Misc_CommitDataAndHeader(const std::string& a_NewData, const std::string& a_DataPath,
                             const std::string& a_NewHeader, const std::string& a_HeaderPath,
                             const std::string& a_Caller, bool* ap_DataInPlace = nullptr);

// Refuses, before a run creates anything, output names that hold a file the
// run reads (a header, a frame list or a data file: Misc_IsInputFile): the
// final names a_Finals, which the commit would replace, and their temporary
// names, which the run clears first. 0, or 1 after the error line "*****
// <a_Caller> -> The output '<name>' is a file the run reads: a run cannot
// write over its own input !".
int Misc_CheckOutputsAreNoInputs(const std::vector<std::string>& a_Finals, const std::string& a_Caller);

// A file of a failed run under its temporary name a_Path, complete or not:
// removed when it holds nothing, else kept there, which the line "*****
// <a_Caller> -> The <a_What> of the failed run are kept in '<a_Path>' !"
// tells.
void Misc_KeepFailedRunFile(const std::string& a_Path, const std::string& a_What, const std::string& a_Caller);

#endif
