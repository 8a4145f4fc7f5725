// The list-mode converter of the Biograph mMR.
//
// One object converts one vendor list-mode acquisition (a stream of 32-bit
// words) into thinned, time-sliced replicates, and attaches to every event
// correction terms computed from frame-based correction sinograms and from
// a mu-map. The operations live in several source files:
//   oListModeCreation.cpp              construction, tables, crystal map, summary
//   oListModeCreationInputFrames.cpp   frame lists: normalisation, scatter, randoms
//   oListModeCreationAttenuation.cpp   mu-map or ACF sinogram, the shifted mu-map output
//   oListModeCreationCorrections.cpp   per-event correction terms and totals
//   oListModeCreationProjection.cpp    attenuation factor of a line of response
//   oListModeCreationNormalizationFile.cpp  Veldar normalisation data files
//   oListModeCreationRun.cpp           the conversion run (ProcessListMode)
//   oListModeCreationRunOutputs.cpp    its files, their headers and their commit
//   oListModeCreation32bits.cpp        the vendor's 32-bit words: kinds, time, events
//   oListModeCreationBuffers.cpp       event buffers, attenuation pass, records
//   oListModeCreationVendorHeader.cpp  the vendor list-mode header, read and written
//
// Life cycle, in this order: construction; InitConversionTable (the table
// and the LOR slots of the event buffers); InitCrystalMap (before any factor
// is traced through the mu-map); the correction inputs (InitNormalization
// first, then InitScatter, then InitRandom; InitAttenuation, after
// InitNormalization for an ACF sinogram); the conversion run; destruction.
// Every reader either loads its input completely or leaves the converter as
// it was before the call.
//
// Sinogram arrays are three-level arrays [sinogram][view][radial element]
// over one contiguous block (oMmrFloatSinogram.h); the per-frame tables hold
// one such array per frame. Everything the converter allocates is released
// by its destructor.
#ifndef VELDAR_OLISTMODECREATION_H
#define VELDAR_OLISTMODECREATION_H

#include "oFrameList.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class oDataFile;
class oOutputManager;
class oPartialDataFile;
class oScanner;
class oTableMmr;
class oWordBlockFile;
struct MergedListScratch;
struct ListModeRunOutputs;
struct VeldarCorrectionFlags;

// How far the stop of a frame held in single precision (start + duration,
// summed in single precision) may lie from the stop its decimal times give:
// half a unit in the last place for each of the three roundings, of the
// start, the duration and the sum (599.8 s is held as 599.79999 s).
float Misc_FrameStopRounding(float a_Start, float a_Duration);

class oListModeCreation
{
  public:
    // Events the buffers hold; bounds the memory of a run whatever the
    // length of the acquisition.
    static const int32_t kBufferCapacity = 5000000;
    // Word kinds counted after the acquisition start: event, time marker,
    // block singles, gantry, patient, control.
    static const int kNbWordKinds = 6;

    // Arguments: scanner name ("mmr"; any other ends the process), seed
    // (negative: time x pid), threads of the input reads and of the
    // attenuation pass, verbose level. Every reader and the run refuse a
    // thread count outside 1 to kMaxNbThreads (oThreadCheck.h). Allocates the word buffer and the per-event buffer arrays; their pages
    // are touched only when events are stored.
    oListModeCreation(const std::string& a_ScannerName, int a_Seed, int a_NbThreads, int a_Verbose);
    // At verbose 1 or more prints the word and event summary.
    ~oListModeCreation();
    oListModeCreation(const oListModeCreation&) = delete;
    oListModeCreation& operator=(const oListModeCreation&) = delete;

    // Creates the owned oTableMmr (built-in span-11 table, ring tables), sets
    // m_MaxLORs = span / 2 + 1 and allocates the LOR slots of the buffers.
    // 0, or 1 after an error line.
    int InitConversionTable();
    // An empty name computes the uniform crystal map, any other reads that
    // crystal map file; the flag has no effect. 0, or 1 after an error line.
    int InitCrystalMap(const std::string& a_FileName, bool a_Flag);

    // ---- Frame lists (oListModeCreationInputFrames.cpp) ----
    // A frame list is a text file of white-space separated tokens: the number
    // of frames N, then the Interfile header of each frame, in frame order.
    // When the list's path contains "/" and does not begin with "/", every
    // header path is taken relative to the list's directory.

    // Normalisation frames: sets the sinogram dimensions, span, maximum ring
    // difference, the frame timing and the ECF (calibration factor x radial
    // bin size x LOR-DOI factor). Needs the conversion table.
    int InitNormalization(const std::string& a_FrameList, float a_CalibrationFactor);
    // Scatter frames (ring-sum planes); their count becomes the frame count
    // and their timing replaces the normalisation timing (which the run
    // still checks against them). Needs a loaded normalisation; the second
    // argument is not used.
    int InitScatter(const std::string& a_FrameList, const std::string& a_Unused);
    // Randoms frames, as many as the frame count. Needs a loaded normalisation.
    int InitRandom(const std::string& a_FrameList);

    // ---- Attenuation (oListModeCreationAttenuation.cpp) ----

    // Attenuation mode 1: a_Path is a raw ACF sinogram in the normalisation's
    // dimensions. Any other mode: a_Path is a mu-map Interfile header, and
    // a_UseMergedList chooses the tracer of its factors (true: merged lists,
    // false: incremental walk). 0, or 1 after an error line.
    int InitAttenuation(const std::string& a_Path, bool a_UseMergedList);
    // Writes the loaded mu-map moved by half a voxel in x and y as
    // <root>/<root>_mumap.img with its header <root>/<root>_mumap.hdr.
    // Needs a loaded mu-map and the output manager. 0, or 1 after an error line.
    int SaveAttenuation() const;

    // ---- Per-event correction terms (oListModeCreationCorrections.cpp) ----
    // A bin is (radial element, view, span-11 sinogram), valid for the loaded
    // dimensions (not checked). Rates are in counts per second for the
    // current frame, scaled by the dose fraction and divided by the number of
    // replicates. An absent input gives the neutral value: rates 0, factors 1.

    float ComputeScatterRate(int a_Element, int a_View, int a_Sinogram) const;
    float ComputeRandomRate(int a_Element, int a_View, int a_Sinogram) const;
    float ComputeNormalizationFactor(int a_Element, int a_View, int a_Sinogram) const;
    // The value of the ACF sinogram; 1 unless an ACF sinogram is loaded and
    // the attenuation mode is not 0.
    float ComputeACFFromSino(int a_Element, int a_View, int a_Sinogram) const;
    // Number of lines of response of a bin; no table of them is ever
    // loaded, so this is 1.
    float ComputeCountLor(int a_Element, int a_View, int a_Sinogram) const;
    // Normalised scatter total and randoms total over all frames and bins,
    // for one replicate; 0 when their inputs are absent.
    float ComputeTotalScatter() const;
    float ComputeTotalRandom() const;

    // ---- Attenuation projection (oListModeCreationProjection.cpp) ----
    // Both may be called from any number of threads at once.

    // Factor of the line between the centres of two crystals of the crystal
    // map; 1 when no attenuation is loaded. Needs the crystal map.
    float ComputeACF(int a_CrystalID1, int a_CrystalID2) const;
    // Factor of the segment between two points (mm, scanner frame, ring 0 at
    // z = 0) through the mu-map, in double precision; 1 when no mu-map is
    // loaded or the segment misses it, never below 1 for finite points.
    double SiddonAttenuationProjection(double a_X1, double a_Y1, double a_Z1, double a_X2, double a_Y2,
                                       double a_Z2) const;

    // ---- Veldar normalisation data files (oListModeCreationNormalizationFile.cpp) ----
    // For every normalisation frame, the data file <root>/<root>_norm.vdf
    // (one frame) or <root>/<root>_norm_fr<N>.vdf (frame N from 1) listing
    // every line of response with its normalisation value (and the ACF when
    // an ACF sinogram is loaded), and its header .vdh. Needs a loaded
    // normalisation, the conversion table and the output manager. 0, or 1
    // after an error line; the frames before a failed one keep their files.
    int BuildVeldarNormalizationFile() const;

    // ---- Settings of the driving program ----
    // 0 mu-map, 1 ACF sinogram; set before InitAttenuation.
    void SetAttenuationMode(int a_Mode) { m_AttenuationMode = a_Mode; }
    void SetDoseFraction(double a_DoseFraction) { m_DoseFraction = a_DoseFraction; }
    void SetNbReplicates(uint16_t a_NbReplicates) { m_NbReplicates = a_NbReplicates; }
    // Frame of the events being converted, below GetNbTimingFrames().
    void SetCurrentFrame(int32_t a_Frame) { m_CurrentFrame = a_Frame; }

    // ---- Read access ----
    int GetAttenuationMode() const { return m_AttenuationMode; }
    double GetDoseFraction() const { return m_DoseFraction; }
    uint16_t GetNbReplicates() const { return m_NbReplicates; }
    int32_t GetCurrentFrame() const { return m_CurrentFrame; }
    double GetECF() const { return m_ECF; }
    uint32_t GetSeed() const { return static_cast<uint32_t>(m_Seed); }
    int32_t GetNbThreads() const { return m_NbThreads; }
    int32_t GetVerbose() const { return m_Verbose; }

    bool IsNormalizationLoaded() const { return m_NormalizationLoaded; }
    bool IsScatterLoaded() const { return m_ScatterLoaded; }
    bool IsRandomLoaded() const { return m_RandomLoaded; }
    bool IsAttenuationLoaded() const { return m_AttenuationLoaded; }

    int32_t GetSpan() const { return m_Span; }
    int32_t GetMaxRingDiff() const { return m_MaxRingDiff; }
    int32_t GetNbElements() const { return m_NbElements; }
    int32_t GetNbViews() const { return m_NbViews; }
    int32_t GetNbSinograms() const { return m_NbSinograms; }
    int32_t GetPlaneSize() const { return m_PlaneSize; }
    // Frames of the correction set (scatter frames; 1 without scatter) and
    // normalisation frames (0 before a normalisation is loaded).
    int32_t GetNbFrames() const { return m_NbFrames; }
    int32_t GetNbNormalizationFrames() const { return m_NbNormalizationFrames; }
    // Number of entries of the frame timing (0 before any frame list).
    int32_t GetNbTimingFrames() const { return m_NbTimingFrames; }
    // Start and duration (s) of a frame below GetNbTimingFrames().
    float GetFrameStart(int32_t a_Frame) const { return mp_FrameStart[a_Frame]; }
    float GetFrameDuration(int32_t a_Frame) const { return mp_FrameDuration[a_Frame]; }

    int32_t GetMuMapNbVoxelsX() const { return m_MuMapNbVoxelsX; }
    int32_t GetMuMapNbVoxelsY() const { return m_MuMapNbVoxelsY; }
    int32_t GetMuMapNbVoxelsZ() const { return m_MuMapNbVoxelsZ; }
    int32_t GetMuMapNbVoxelsXY() const { return m_MuMapNbVoxelsXY; }
    int32_t GetMuMapNbVoxelsXYZ() const { return m_MuMapNbVoxelsXYZ; }
    double GetMuMapVoxelSizeX() const { return m_MuMapVoxelSizeX; }
    double GetMuMapVoxelSizeY() const { return m_MuMapVoxelSizeY; }
    double GetMuMapVoxelSizeZ() const { return m_MuMapVoxelSizeZ; }
    // The mu-map as stored (cm^-1, mirrored, x fastest); null before a load.
    const float* GetMuMap() const { return mp_MuMap; }
    double GetHalfVoxelShiftSignX() const { return m_HalfVoxelShiftSignX; }
    double GetHalfVoxelShiftSignY() const { return m_HalfVoxelShiftSignY; }
    const std::string& GetPatientOrientation() const { return m_PatientOrientation; }
    bool UsesMergedListSiddon() const { return m_UseMergedListSiddon; }

    const oScanner* GetScanner() const { return mp_Scanner; }
    // Null before InitConversionTable.
    const oTableMmr* GetTable() const { return mp_Table; }
    uint16_t GetMaxLORs() const { return m_MaxLORs; }
    int32_t GetBufferCapacity() const { return m_BufferCapacity; }
    int32_t GetBufferCount() const { return m_BufferCount; }

    // ==== Conversion of a vendor list-mode stream ====
    // (oListModeCreationRun.cpp, oListModeCreation32bits.cpp,
    // oListModeCreationBuffers.cpp, oListModeCreationVendorHeader.cpp)

    // Converts the stream named by the vendor list-mode header a_HeaderFile
    // into the directory a_OutputName (which must exist): with O the output
    // name and B = O/O, the converted events go to B.tlm (generic list-mode
    // file) or B.vdf (Veldar list-mode data), or B_rep<N>.tlm / .vdf with
    // several replicates, with their headers; with a_VendorCopy every kept
    // word also goes unchanged to B_siemens.l (B_rep<N>_siemens.l) with a
    // vendor header. Every data file is written under its name +
    // kTemporaryOutputSuffix; only when the whole run went through do the
    // files and headers take their names, all or none, in the same commit
    // that removes the earlier list-mode outputs of the output name that the
    // run does not write (oListModeRunOutputs.h). Events are
    // thinned to a_DoseFraction (1 or more keeps all) and dealt to
    // a_NbReplicates replicates by time slices of a_ReplicateSliceMs. Needs
    // the conversion table and a loaded normalisation (sinogram dimensions,
    // frame timing); a mu-map needs the crystal map. 0 after a complete
    // conversion; 1 after an error line. A run that fails, whatever the
    // cause (an error that stopped the word loop, a stream that ends before
    // the words it held when it was opened or inside a word, a stream
    // without the time marker 0 that starts the acquisition, a write, close
    // or header that failed), writes no header and leaves every file under
    // its temporary name, which the last error lines give (an empty one is
    // removed), and the earlier files of the output name as they were. The events
    // converted before an error are in those files; after a word-loop error
    // an error line tells how many words were read.
    int ProcessListMode(const std::string& a_HeaderFile, const std::string& a_OutputName, bool a_VendorCopy,
                        bool a_VeldarFormat, double a_DoseFraction, unsigned short a_NbReplicates,
                        unsigned int a_ReplicateSliceMs, bool a_KeepDelays, bool a_ConvertEvents);

    // The word path. ReadWord returns the ListModeWordKind of the next word
    // (kWordUnsupported for a scanner whose words are not 32 bits wide);
    // ReadWord32bits reads it into the current word from the stream, which
    // reads its words in large blocks. WriteWordAsIs appends
    // the current word unchanged (a null file does nothing); 1 when it is
    // not written whole.
    int ReadWord(oWordBlockFile& a_File);
    int ReadWord32bits(oWordBlockFile& a_File);
    int WriteWordAsIs(std::FILE* ap_File);
    // Reads and handles one word; 1 to go on, 0 at the end of the data or
    // after an error line (HasWordLoopFailed tells which). ap_OutputFiles and
    // ap_CopyFiles hold one file per replicate (copies null without raw copies).
    int ProcessWord(oWordBlockFile& a_Input, std::FILE** ap_OutputFiles, std::FILE** ap_CopyFiles, bool a_VeldarFormat);
    // The time marker of the current word: clock, acquisition start, frames,
    // replicate rotation, progress. 0, or 1 after an error line (a time past
    // the last frame, or after the start a time below the previous marker's).
    int UpdateTime();
    int UpdateTime32bits();
    // Converts the event of the current word and buffers it. 0, or 1 after
    // an error line (the event is then neither counted nor buffered).
    int ProcessEvent(std::FILE** ap_OutputFiles, bool a_VeldarFormat);
    int ProcessEvent32bits(std::FILE** ap_OutputFiles, bool a_VeldarFormat);

    // The event buffers. AddNewEvent appends one event of the current
    // replicate, flushing full buffers first; 0, or 1 after an error line
    // (nothing stored). AddLorToEvent stores the crystal IDs of LOR slot
    // a_Slot (below GetMaxLORs) of the last event stored. EmptyBuffer
    // computes, on all threads, the correction terms of the decoded events
    // (with the frame each was decoded in) and the per-LOR factors through
    // the mu-map, writes
    // every buffered event to the file of its replicate and empties the
    // buffers; 0, or 1 after an error line, after which nothing more is
    // written (a later call fails too).
    int AddNewEvent(unsigned short a_Type, unsigned int a_TimeMs, float a_Scatter, float a_Random,
                    float a_Normalization, float a_ACF, unsigned short a_NbLORs, std::FILE** ap_OutputFiles,
                    bool a_VeldarFormat);
    void AddLorToEvent(unsigned int a_CrystalID1, unsigned int a_CrystalID2, unsigned short a_Slot);
    int EmptyBuffer(std::FILE** ap_OutputFiles, bool a_VeldarFormat);
    // Events the buffers hold (default kBufferCapacity); only while they are
    // empty. 0, or 1 after an error line.
    int SetBufferCapacity(int32_t a_Capacity);

    int64_t GetWordCounter(int a_Kind) const { return m_WordCounters[a_Kind]; }
    // Events kept in a replicate below GetNbReplicates() (0 before a run).
    int64_t GetKeptPrompts(uint16_t a_Replicate) const
    {
      return mp_KeptPrompts != nullptr ? mp_KeptPrompts[a_Replicate] : 0;
    }
    int64_t GetKeptDelays(uint16_t a_Replicate) const
    {
      return mp_KeptDelays != nullptr ? mp_KeptDelays[a_Replicate] : 0;
    }
    uint16_t GetCurrentReplicate() const { return m_CurrentReplicate; }
    uint32_t GetCurrentTime() const { return m_CurrentTime; }
    bool IsAcquisitionStarted() const { return m_AcquisitionStarted; }
    const std::string& GetIsotope() const { return m_Isotope; }
    float GetTotalScatter() const { return m_TotalScatter; }
    float GetTotalRandom() const { return m_TotalRandom; }
    // Words read whole from the stream by the last run.
    int64_t GetNbWordsRead() const { return m_NbWordsRead; }
    bool HasWordLoopFailed() const { return m_WordLoopFailed; }

  private:
    // Prints "***** oListModeCreation::<a_Method>() -> <a_Text> !".
    static void LogError(const char* a_Method, const std::string& a_Text);
    // Refuses, with an error line of a_Method, a thread count that the
    // parallel reads of an input cannot run on: outside 1 to kMaxNbThreads,
    // or threads that cannot start (oThreadCheck.h). 0, or 1 after the line.
    int CheckThreads(const char* a_Method) const;

    // Entry of LOR a_Lor of buffered event a_Event in the LOR blocks
    // (mp_BufferID1, mp_BufferID2, mp_BufferLorACF): LOR-major, the first
    // LORs of all events, then the second ones, and so on, so that events of
    // one LOR touch only the first part of each block.
    int64_t GetLorSlot(int32_t a_Event, uint16_t a_Lor) const
    {
      return static_cast<int64_t>(a_Lor) * m_BufferCapacity + a_Event;
    }

    // Prints the destructor's word and event summary.
    void PrintSummary() const;
    void ReleaseLorBuffers();

    // Raw file helpers (oListModeCreation.cpp).
    // Opens a float32 data file for reading (a regular file only) and gives
    // the number of whole values it holds. 0, or 1 after the error line.
    int OpenFloatDataFile(const char* a_Method, const std::string& a_What, const std::string& a_DataPath,
                          oDataFile& a_File, int64_t* ap_NbValues) const;
    // Reads a_NbSinograms x a_NbViews x a_NbElements float32 values
    // (MmrFloatSinogram layout) from a_DataPath into a new ap_Sinogram, left
    // null when the file is missing or too short; a longer file's tail is not
    // read. Error lines of a_Method: "Input <a_What> '<path>' is missing or
    // corrupted" and "Failed to read all data (<expected>) in <a_Target>
    // (<read> read)". A null a_Target names the file ("file '<path>'") and
    // prints the verbose-2 reading line. 0, or 1 after an error line.
    int ReadSinogramFile(const char* a_Method, const char* a_What, const std::string& a_DataPath,
                         const char* a_Target, int32_t a_NbSinograms, int32_t a_NbViews, int32_t a_NbElements,
                         float***& ap_Sinogram) const;

    // Frame-list helpers (oListModeCreationInputFrames.cpp).
    // "Input file '<a_Path>' is missing or corrupted" of a_Method unless the
    // list is open. 0, or 1 after the error line.
    static int CheckFrameList(const char* a_Method, const std::string& a_Path, const oFrameList& a_List);
    // "The normalization must be initialized before the <a_What>" of
    // a_Method unless a normalisation is loaded: the dimensions come from it.
    // 0, or 1 after the error line.
    int CheckNormalizationLoaded(const char* a_Method, const char* a_What) const;
    // Reads a_NbFrames scatter (a_Scatter) or randoms frames of a_List: each
    // header's keys up to its first data name line, with its timing for the
    // scatter, and the layout it states on any line, then the frame's data. 0, or 1 after an error line of a_Method.
    int ReadNamedFrames(const char* a_Method, const char* a_What, oFrameList& a_List, int32_t a_NbFrames,
                        bool a_Scatter, FrameSinograms& a_Frames) const;
    // Refuses normalisation dimensions (radial elements, views, sinograms)
    // outside the mMR format, or other than those of the first frame when
    // ap_FirstDims is given. 0, or 1 after an error line.
    int CheckNormalizationDimensions(const char* a_Method, const std::string& a_Header, const int64_t* ap_Dims,
                                     const int64_t* ap_FirstDims) const;
    // Replaces the frame timing by one entry per frame of a_Times, the
    // durations stored in single precision, and every time kept as read
    // (the durations for the bound check, what each header states).
    void ReplaceTiming(const std::vector<FrameTime>& a_Times);
    static void ReleaseFrames(float****& ap_Frames, int32_t a_NbFrames);

    // Correction helpers (oListModeCreationCorrections.cpp).
    // Normalisation frame used with frame a_Frame: 0 with one normalisation
    // frame, a_Frame otherwise.
    int32_t GetNormalizationFrame(int32_t a_Frame) const
    {
      return m_NbNormalizationFrames == 1 ? 0 : a_Frame;
    }
    // Scatter and randoms frame used with frame a_Frame: 0 with one frame of
    // the correction set (so without scatter, whose normalisation frames may
    // be several), a_Frame otherwise.
    int32_t GetCorrectionFrame(int32_t a_Frame) const { return m_NbFrames == 1 ? 0 : a_Frame; }
    // Whether the one frame of the correction set serves a frame table of
    // several frames (without scatter, over normalisation frames).
    bool RatesSpanTheFrameTable() const { return m_NbFrames == 1 && m_NbTimingFrames > 1; }
    // The time, s, that the rates of correction frame a_Frame are divided
    // by: the frame's duration, or the span of the frame table (the stop
    // of its last frame less the start of its first, single precision)
    // when the one frame of the correction set serves several.
    float GetRateDuration(int32_t a_Frame) const;
    // Rate (counts/s) of a value of correction frame a_Frame for one
    // replicate: single(value x dose fraction / GetRateDuration) / replicates.
    float ComputeFrameRate(float a_Value, int32_t a_Frame) const;
    // Scatter and random rates of a bin in frame a_Frame (the public
    // look-ups take the current frame).
    float ScatterRateOfFrame(int a_Element, int a_View, int a_Sinogram, int32_t a_Frame) const;
    float RandomRateOfFrame(int a_Element, int a_View, int a_Sinogram, int32_t a_Frame) const;
    // Normalisation factor of a bin in frame a_Frame, with its trace line.
    float NormalizationFactorOfFrame(int a_Element, int a_View, int a_Sinogram, int32_t a_Frame) const;

    // Normalisation data file helpers (oListModeCreationNormalizationFile.cpp).
    // Whether an ACF sinogram is loaded and in use (attenuation mode 1).
    bool HasACFSinogram() const;
    // Writes the data file and header of normalisation frame a_Frame. 0, or 1
    // after an error line.
    int WriteNormalizationFrame(int32_t a_Frame, const oOutputManager& a_Manager) const;
    // Writes the records of frame a_Frame into a_File and counts them. 0, or
    // 1 after an error line naming the last bin of the block that failed.
    int WriteNormalizationRecords(int32_t a_Frame, bool a_WithACF, oPartialDataFile& a_File,
                                  int64_t& a_NbRecords) const;

    // Attenuation helpers (oListModeCreationAttenuation.cpp).
    int ReadAttenuationSinogram(const std::string& a_Path);
    int ReadMuMap(const std::string& a_Path, bool a_UseMergedList);

    // ---- The converter's state, in this order ----
    oTableMmr* mp_Table;            // owned conversion table (InitConversionTable)
    bool m_ScatterLoaded;           // scatter frames loaded (InitScatter)
    bool m_RandomLoaded;            // randoms frames loaded (InitRandom)
    bool m_NormalizationLoaded;     // normalisation frames loaded (InitNormalization)
    int32_t m_Span;                 // axial compression of the correction sinograms
    int32_t m_NbSinograms;          // sinograms of the correction sinograms
    int32_t m_NbViews;              // views
    int32_t m_NbElements;           // radial elements
    int32_t m_PlaneSize;            // views x radial elements (InitNormalization)
    int32_t m_MaxRingDiff;          // maximum ring difference
    float* mp_FrameStart;           // frame start times, s, m_NbTimingFrames entries
    float* mp_FrameDuration;        // frame durations, s, m_NbTimingFrames entries
    float**** mp_Scatter;           // [frame][plane][view][element], m_NbFrames frames
    float**** mp_Random;            // [frame][sinogram][view][element], m_NbFrames frames
    float**** mp_Normalization;     // [frame][sinogram][view][element], m_NbNormalizationFrames frames
    int32_t m_NbNormalizationFrames;  // normalisation frames
    int16_t*** mp_CountLor;         // LOR count per bin; never loaded (null)
    int32_t m_NbFrames;             // frames of the correction set (scatter frames)
    bool m_KeepDelays;              // delayed events are converted too
    double m_ECF;                   // calibration factor x radial bin size x LOR-DOI factor
    bool m_AttenuationLoaded;       // mu-map or ACF sinogram loaded (InitAttenuation)
    int32_t m_MuMapNbVoxelsX;       // mu-map matrix size
    int32_t m_MuMapNbVoxelsY;
    int32_t m_MuMapNbVoxelsZ;
    int32_t m_MuMapNbVoxelsXY;      // x x y
    int32_t m_MuMapNbVoxelsXYZ;     // x x y x z
    double m_MuMapVoxelSizeX;       // voxel sizes, mm
    double m_MuMapVoxelSizeY;
    double m_MuMapVoxelSizeZ;
    float* mp_MuMap;                // mu-map, cm^-1, mirrored, x fastest
    float*** mp_ACFSinogram;        // ACF sinogram [sinogram][view][element]
    int32_t m_AttenuationMode;      // 0 mu-map, 1 ACF sinogram (set by the driving program)
    double m_HalfVoxelShiftSignX;   // +1 or -1 from the orientation; 0 (no shift) otherwise
    double m_HalfVoxelShiftSignY;
    std::string m_PatientOrientation;  // the mu-map header's orientation
    bool m_UseMergedListSiddon;     // tracer of the mu-map factors
    oScanner* mp_Scanner;           // owned scanner model (constructor)
    uint32_t m_CurrentTime;         // time of the last time marker, ms
    int32_t m_CurrentFrame;         // frame of the current events
    double m_DoseFraction;          // fraction of the events kept
    bool m_AcquisitionStarted;      // the time marker 0 has been seen
    std::string m_Isotope;          // isotope of the list-mode header
    int32_t m_Seed;                 // seed used by Misc_InitRandomGenerator
    uint16_t m_NbReplicates;        // number of replicates
    uint16_t m_CurrentReplicate;    // replicate of the current events
    uint32_t m_ReplicateSlice;      // length of one replicate time slice, ms
    bool m_ConvertEvents;           // events are converted (else raw copies only)
    int64_t m_WordCounters[kNbWordKinds];  // words after the start, by kind
    int64_t* mp_KeptPrompts;        // prompts converted per replicate (null until the run)
    int64_t* mp_KeptDelays;         // delayed events converted per replicate
    float m_TotalScatter;           // total scatter of one replicate
    float m_TotalRandom;            // total randoms of one replicate
    uint32_t* mp_Word;              // the current raw word (3 entries for 64-bit words)
    int32_t m_BufferCapacity;       // events the buffers hold
    int32_t m_BufferCount;          // events buffered
    // Event buffers, structure of arrays indexed by the event's position.
    uint16_t* mp_BufferReplicate;   // replicate of the event
    int16_t* mp_BufferType;         // 1 prompt, 0 delayed
    uint32_t* mp_BufferTime;        // time, ms
    float* mp_BufferScatter;        // scatter rate / normalisation factor
    float* mp_BufferRandom;         // random rate
    float* mp_BufferNormalization;  // normalisation factor
    float* mp_BufferACF;            // factor from the ACF sinogram
    uint16_t* mp_BufferNbLORs;      // LORs of the event
    // LOR blocks of m_BufferCapacity x m_MaxLORs entries (GetLorSlot),
    // allocated by InitConversionTable.
    uint32_t* mp_BufferID1;         // first crystal ID of each LOR
    uint32_t* mp_BufferID2;         // second crystal ID of each LOR
    float* mp_BufferLorACF;         // attenuation factor of each LOR
    int32_t m_NbThreads;            // threads of the input reads and of the attenuation pass
    uint16_t m_MaxLORs;             // LOR slots per buffered event (InitConversionTable)
    int32_t m_Verbose;              // verbose level
    int32_t m_NbTimingFrames;       // entries of mp_FrameStart and mp_FrameDuration
    // The frame timing as read, m_NbTimingFrames entries: the durations
    // before single precision, and what each header states.
    std::vector<FrameTime> m_FrameTimesRead;
    // The normalisation frames' own timing as read, kept for the checks of
    // the run once the scatter timing has replaced it.
    std::vector<FrameTime> m_NormalizationFrameTimes;

    // ---- Conversion of a vendor list-mode stream ----
    // Refuses options and states a run cannot work with. 0, or 1 after an
    // error line.
    int CheckRunSettings(double a_DoseFraction, unsigned short a_NbReplicates, unsigned int a_ReplicateSliceMs,
                         bool a_KeepDelays, bool a_VeldarFormat, bool a_ConvertEvents) const;
    // Reads the vendor list-mode header: the data file (resolved next to the
    // header), the isotope and, with a one-frame table, the frame's start
    // and duration where the frame's header states none. 0, or 1 after an
    // error line; a refused header (its timing included) changes nothing.
    int ReadVendorHeader(const std::string& a_Path, std::string& a_DataPath);
    // Refuses a frame timing, with frame 0 of start a_Start0 and duration
    // a_Duration0 (as read), that has a start that is not finite, a duration
    // as read that is not finite, negative or above kMaxFrameDuration, or,
    // when the run converts events with scatter or randoms, a duration of 0
    // in a frame of the correction set (its rates are divided by it), a
    // duration of 0 in any frame of a table of several (its header gives no
    // timing), and frames out of time order: a frame that starts before the
    // end (start + duration) of the frame before it, beyond the rounding of
    // single precision; with scatter and several normalisation frames, a
    // normalisation frame that states a duration and does not overlap the
    // scatter frame of its index. A negative start is taken (an injection
    // during the scan), and so are gaps between frames. 0, or 1 after an
    // error line.
    int CheckFrameTiming(float a_Start0, double a_Duration0) const;
    // Longest frame duration, s, compared with the duration as read: the
    // largest single-precision number (the frame timing's precision) among
    // the system's unsigned 32-bit second counts (the sinogram converter's
    // acquisition times), 2^32 - 256. Single precision would store a longer
    // duration as this bound (up to 4294967167 s) or as 2^32.
    static constexpr double kMaxFrameDuration = 4294967040.0;
    // Calibration factor of the events kept at a_DoseFraction: the ECF
    // divided by a fraction between 0 and 1, the ECF itself otherwise.
    double GetThinnedCalibrationFactor(double a_DoseFraction) const;
    // Text of the vendor header written next to the raw copy a_DataName.
    std::string FormatVendorHeader(const std::string& a_DataName) const;
    // Start of frame 0, and start + duration of the last frame (s, single
    // precision) of the frame timing.
    float GetTimingStart() const { return mp_FrameStart[0]; }
    float GetTimingStop() const { return GetFrameStop(m_NbTimingFrames - 1); }
    // Start + duration of a frame below GetNbTimingFrames(), s, in single
    // precision as the headers state it.
    float GetFrameStop(int32_t a_Frame) const { return mp_FrameStart[a_Frame] + mp_FrameDuration[a_Frame]; }
    // The time, s, up to which a marker still lies in frame a_Frame: its
    // stop, plus the rounding of the stop held in single precision.
    double GetClockStop(int32_t a_Frame) const
    {
      return static_cast<double>(GetFrameStop(a_Frame)) +
             static_cast<double>(Misc_FrameStopRounding(mp_FrameStart[a_Frame], mp_FrameDuration[a_Frame]));
    }
    // Checks first that no final name of a run that went through (of a
    // file or of its header) is taken by a directory, then writes the
    // header of every file under its temporary name. 0, or 1 after an
    // error line.
    int PrepareRunHeaders(ListModeRunOutputs& a_Outputs);
    // The optional fields of the Veldar list-mode records of this converter.
    VeldarCorrectionFlags GetListModeRecordFlags() const;
    // True when the attenuation factors are traced through the mu-map.
    bool UsesMuMapFactors() const { return m_AttenuationLoaded && m_AttenuationMode != 1 && mp_MuMap != nullptr; }
    // The attenuation pass worker: the factors of every LOR of buffered
    // event a_Event, traced with the caller's scratch.
    void ComputeEventACFs(int32_t a_Event, MergedListScratch& a_Scratch);
    // ComputeACF and its projection with the caller's tracer scratch.
    float ComputeACF(int a_CrystalID1, int a_CrystalID2, MergedListScratch& a_Scratch) const;
    double SiddonAttenuationProjection(double a_X1, double a_Y1, double a_Z1, double a_X2, double a_Y2, double a_Z2,
                                       MergedListScratch& a_Scratch) const;
    // Writes the buffered events to their files; 0, or 1 after the error line.
    int WriteBufferedEvents(std::FILE** ap_OutputFiles, bool a_VeldarFormat);
    // Appends one event of the current replicate, flushing full buffers
    // first: its type, time, LOR count, and the correction bin a_Bin whose
    // terms the pass computes (kTermsGiven: the caller stores them). 0, or
    // 1 after the error line of AddNewEvent.
    int StoreEvent(unsigned short a_Type, unsigned int a_TimeMs, unsigned short a_NbLORs, uint32_t a_Bin,
                   std::FILE** ap_OutputFiles, bool a_VeldarFormat);
    // The pass worker of the correction terms: the scatter term, random
    // rate, normalisation and sinogram attenuation factors of buffered event
    // a_Event from its bin and frame; nothing for an event stored with its
    // terms. PrefetchEventTerms asks the cache for the values it will read.
    void ComputeEventTerms(int32_t a_Event);
    void PrefetchEventTerms(int32_t a_Event) const;
    // Bin of an event stored with its terms.
    static const uint32_t kTermsGiven = 0xFFFFFFFFu;
    // The per-event arrays, and the LOR blocks of m_MaxLORs entries per
    // event, for m_BufferCapacity events.
    void AllocateEventBuffers();
    void ReleaseEventBuffers();
    void AllocateLorBuffers();
    // Copies the current word to the raw copy of the current replicate;
    // false after the error line of ProcessWord.
    bool CopyCurrentWord(std::FILE** ap_CopyFiles);

    // The ring pair of every span-1 sinogram and the sinogram of that pair
    // in the table's span: the decoding of an event's bin address, filled
    // once from the table (SinoToRings, RingsToSino) by InitConversionTable.
    struct Span1Sinogram
    {
      uint16_t m_Ring1;
      uint16_t m_Ring2;
      uint32_t m_Sinogram;
    };
    void BuildSpan1Table();
    std::vector<Span1Sinogram> m_Span1Table;
    // The crystals of every (view, radial element) of the correction
    // sinograms, at view x elements + element: their indexes in their rings,
    // -1 for a bin on a gap; filled by each run (BuildPlaneTable) from the
    // table's positions and the scanner's gap rule.
    struct PlaneBin
    {
      int16_t m_Index1;
      int16_t m_Index2;
    };
    void BuildPlaneTable();
    std::vector<PlaneBin> m_PlaneBins;

    // The names the converted files of the run are written under, by
    // replicate, for the line of a write that fails (empty outside a run).
    std::vector<std::string> m_OutputPaths;
    int64_t m_NbWordsRead = 0;      // words read whole by the last run
    bool m_WordLoopFailed = false;  // the word loop of the last run stopped at an error
    bool m_FlushFailed = false;     // a flush failed: nothing more goes to the converted files
    // Per buffered event: the correction bin, (span-11 sinogram x views +
    // view) x elements + element in the correction sinograms, or
    // kTermsGiven; and the frame of its rates.
    uint32_t* mp_BufferBin = nullptr;
    int32_t* mp_BufferFrame = nullptr;
};

#endif
