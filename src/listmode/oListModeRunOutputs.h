// The files of one conversion run of the list-mode converter
// (oListModeCreation::ProcessListMode), from their creation under temporary
// names to the commit that gives them their final names, or to what a
// failed run leaves of them.
//
// Output files, with O the output name, B = O/O and N the replicate from 1:
//   B.tlm + B.tlm.hdr         generic list-mode file, one replicate
//   B.vdf + B.vdh             Veldar list-mode data, one replicate
//   B_rep<N>.tlm + .tlm.hdr   generic list-mode files, several replicates
//   B_rep<N>.vdf              Veldar list-mode data, several replicates (no
//                             header: its key set describes one replicate)
//   B[_rep<N>]_siemens.l + .hdr   raw copies with their vendor headers
// Every file and header is written under its name + kTemporaryOutputSuffix
// (oDataFileCommit.h).
//
// The earlier list-mode outputs of the output name: the regular files and
// links of the directory O named as only a list-mode run names its
// converted files, B.tlm, B.tlm.hdr and, for every N from 1 (written without
// leading zeros), B_rep<N>.tlm, B_rep<N>.tlm.hdr, B_rep<N>.vdf. B.vdf and
// B.vdh are not among them: they are also the names of the histogram output
// of veldar_converter. Nor are the raw copies and their headers: a copy of
// a stream is an input. A run that commits removes those it does not
// write, in the same commit, so that no earlier replicate stays beside its
// files; never a file the run reads (its stream, its vendor header), under
// whatever name it stands there.
#ifndef VELDAR_OLISTMODERUNOUTPUTS_H
#define VELDAR_OLISTMODERUNOUTPUTS_H

#include "oStreamBuffer.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// One file that a run writes, with its header.
struct ListModeRunFile
{
  std::string m_Path;        // final name
  std::string m_HeaderPath;  // final name of its header; empty: it gets none
  uint16_t m_Replicate;      // from 0
  bool m_Copy;               // a raw copy, else a converted file
  std::FILE* mp_File = nullptr;             // open while the run writes it
  std::unique_ptr<oStreamBuffer> mp_Buffer;  // stream buffer of a raw copy, until it is closed
  bool m_InPlace = false;        // after a failed commit: the final name holds this run's file
  bool m_HeaderInPlace = false;  // and its header name this run's header
};

struct ListModeRunOutputs
{
  std::string m_Base;        // O/O
  std::string m_OutputName;  // O
  bool m_VeldarFormat = false;
  // Every file of the run, in replicate order (its converted file, then its
  // raw copy), the order in which they take their names.
  std::vector<ListModeRunFile> m_Files;
  // The open files of each replicate, for the word loop; null entries when
  // events are not converted or no raw copy is made.
  std::vector<std::FILE*> m_DataFiles;
  std::vector<std::FILE*> m_CopyFiles;

  // Lists the files of a run of a_NbReplicates replicates.
  void List(const std::string& a_OutputName, bool a_VeldarFormat, uint16_t a_NbReplicates, bool a_ConvertEvents,
            bool a_VendorCopy);
  // The final names of every file and header, in the order of m_Files
  // (each file, then its header), the order in which they take them.
  std::vector<std::string> GetFinalNames() const;
  // The temporary names of the converted files, by replicate (empty when
  // events are not converted).
  std::vector<std::string> GetDataFileNames() const;
  // Creates every temporary header, empty and closed, then the temporary
  // file of every converted file, then of every raw copy, each in
  // replicate order and left open. 0, or 1 after the error line of the one
  // that cannot be created, the ones created before being closed and
  // removed; 1 before anything is created when a final or temporary name
  // holds a file the run reads (Misc_CheckOutputsAreNoInputs).
  int Create(const std::string& a_Caller);
  // Closes every file; false after the error line of each whose last
  // bytes did not reach the disk.
  bool Close(const std::string& a_Caller);
  // A failed run: every file keeps its temporary name (or is removed when
  // it holds nothing), which an error line gives, and its temporary header
  // is removed; a file or header that a failed commit could not take back
  // is left as that commit's lines tell.
  void KeepFailed(const std::string& a_Caller);
  // Gives every file and header of a run whose headers are all written
  // under their temporary names its final name, and removes the earlier
  // list-mode outputs of the output name that the run does not write, all
  // or none (Misc_CommitOutputs). 0, or 1 after the error lines, the files
  // kept as KeepFailed keeps them.
  int Commit(const std::string& a_Caller);
  // The paths of the earlier list-mode outputs of the output name (see
  // above) that this run does not write, in name order, into a_Paths. 0,
  // or 1 after the error line when the directory cannot be listed.
  int ListEarlierOutputs(std::vector<std::string>& a_Paths, const std::string& a_Caller) const;
};

#endif
