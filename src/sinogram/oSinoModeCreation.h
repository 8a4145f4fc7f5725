// The sinogram-to-histogram converter of the Biograph mMR.
//
// One object holds everything a conversion needs: the prompt counts and the
// correction sinograms it has read, the acquisition's dimensions, counts and
// times, the attenuation input, and the scanner model and conversion table it
// owns. The operations live in several source files:
//   oSinoModeCreation.cpp              construction, tables, input dispatch
//   oSinoModeCreationInputPrompt.cpp   prompts header, span-1 mapping and compression
//   oSinoModeCreationInputCorrections.cpp  normalisation, randoms, scatter readers
//                                      and the raw data-file reader of every input
//   oSinoModeCreationAttenuation.cpp   mu-map and ACF sinogram input, projection, ACF
//   oSinoModeCreationCorrections.cpp   per-bin terms, totals, scatter fraction
//   oSinoModeCreationInputFloat.cpp    float precorrected header and data
//   oSinoModeCreationInputNetTrue.cpp  net-trues header and int16 data
//   oSinoModeCreationInputRaw.cpp      what these two inputs, read as they
//                                      stand, share: geometry keys, checks;
//                                      the times of every main input
//   oSinoModeCreationInputListMode.cpp vendor list-mode stream histogrammed
//                                      into the prompts
//   oSinoModeCreationOutput.cpp        conversion loop (ProcessListMode) and data header
//   oHistogramBinWorker.cpp            the loop's per-bin worker: one bin, one record
//
// Sinogram arrays are three-level arrays [sinogram][view][radial element],
// radial element fastest, each over one contiguous block (see
// oMmrFloatSinogram.h); the scatter estimate has ring-sum planes in place of
// sinograms. The converter releases every array in its destructor.
#ifndef VELDAR_OSINOMODECREATION_H
#define VELDAR_OSINOMODECREATION_H

#include "oMappedFile.h"
#include "oSiddonProjection.h"
#include "oThreadCheck.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class oCountedKeys;
class oDataFile;
class oInterfileHeader;
class oRefusedValueLine;
class oScanner;
class oTableMmr;
class oWordBlockFile;

class oSinoModeCreation
{
  public:
    // Arguments: scanner name ("mmr"), writing mode (1 lists every bin),
    // merged-Siddon choice, seed (negative: time x pid), verbose level,
    // calibration factor.
    oSinoModeCreation(const std::string& a_ScannerName, int a_WritingMode, bool a_MergedSiddon, int a_Seed,
                      int a_Verbose, double a_CalibrationFactor);
    ~oSinoModeCreation();
    oSinoModeCreation(const oSinoModeCreation&) = delete;
    oSinoModeCreation& operator=(const oSinoModeCreation&) = delete;

    // Threads of the input phases (reading the data files, the span-1
    // compression, the mirroring); 1 by default, a count below 1 reads as 1.
    // A count above kMaxNbThreads, or one whose threads cannot start, is
    // refused and the earlier count stays. The conversion loop is given its
    // own count. The inputs are the same for any count. 0, or 1 after an
    // error line.
    int SetNbThreads(int a_NbThreads);

    // Creates the owned oTableMmr with its span table and ring tables.
    int InitConversionTable(std::string a_TableFile);
    // An empty name computes the nominal crystal map; the flag is not used.
    int InitCrystalMap(const std::string& a_CrystalMapFile, bool a_Flag);
    // Checks which inputs were given (empty string: not given) and runs their
    // readers in a fixed order: main input, randoms, scatter, normalisation,
    // attenuation, scatter fraction.
    int InitInputFiles(const std::string& a_FloatFile, const std::string& a_NetTrueFile,
                       const std::string& a_PromptFile, const std::string& a_ListModeFile,
                       const std::string& a_RandomFile, const std::string& a_ScatterFile,
                       const std::string& a_NormalizationFile, const std::string& a_AttenuationFile,
                       int a_AttenuationType, float a_TimeOffsetSeconds, bool a_FloatInputOption);

    // Span of uncompressed data (one ring pair per sinogram). The other span
    // the converter reads is the conversion table's (11).
    static constexpr int32_t kUncompressedSpan = 1;

    // Refuses main-input dimensions that the mMR tables cannot hold: a span
    // other than 1 or the table's 11, radial elements or views outside 1 ..
    // the table's 344 and 252, and (span 11) sinograms outside 1 .. 837.
    // Smaller sizes are accepted. 0, or 1 after an error line of method
    // a_Method naming a_Header. Needs the conversion table.
    int CheckInputDimensions(const std::string& a_Method, const std::string& a_Header) const;

    // Prompts input (oSinoModeCreationInputPrompt.cpp).
    int InitPrompt(const std::string& a_Header);
    // Maps the first (file size - second data offset) bytes of the data file
    // read-only into a_Mapping (the whole file when the offset is 0), after
    // checking that they hold at least a_RequiredBytes. Returns the mapped
    // values, or null after an error line.
    template <typename T>
    const T* ReadSinogramMmap(std::string a_Header, std::string a_DataFile, uint64_t a_SecondDataOffset,
                              uint64_t a_RequiredBytes, oMappedFile& a_Mapping);
    // Sets every output sinogram to the sum of the span-1 sinograms of a_Data
    // (int16, [sinogram][view][element], mapped from its file) that hold its
    // ring pairs; the output need not be cleared before. Only the output span
    // and the table's ring pairs are used; the input span, ring count and
    // ring differences are accepted for the interface's sake. Runs on
    // m_NbThreads threads. 0, or 1 after an error line when the mapped data
    // could not be read (the file was cut short since it was mapped).
    int CompressPromptSinogram(const short* a_Data, unsigned int a_InputSpan, unsigned int a_InputMaxRingDiff,
                                float*** a_Output, unsigned int a_OutputSpan, unsigned int a_NbRings,
                                unsigned int a_OutputMaxRingDiff, unsigned int a_NbElements,
                                unsigned int a_NbViews, unsigned int a_NbOutputSinograms);
    // Number of span-1 sinograms that the compression into a_NbOutputSinograms
    // span-a_OutputSpan sinograms reads (one more than the highest index).
    uint64_t ComputeNbSpan1SinogramsRead(unsigned int a_OutputSpan, unsigned int a_NbOutputSinograms) const;

    // Histogram output (ProcessListMode and its data header).
    int ProcessListMode(const std::string& a_RootName, bool a_EqualLORs, int a_NbThreads, bool a_VeldarFormat);
    // Whether every Veldar record carries the scatter field (and the header
    // its scatter flag): with a scatter estimate, and with float precorrected
    // data, whose additive term travels in that field.
    bool RecordsCarryScatter() const { return m_ScatterLoaded || m_FloatPrecorrected; }

    // Vendor list-mode histogramming input (oSinoModeCreationInputListMode.cpp):
    // every prompt event of the 32-bit word stream that the list-mode header
    // names adds 1 to the span-11 prompts at its bin address, in place of a
    // prompts sinogram.
    int InitListMode(const std::string& a_Header);
    // Reads the next word of the stream into a_Word: -1 at the end of the
    // file or on a word cut short (a_Word then not valid), 1 for a tag word
    // (bit 31 set), 0 for an event.
    int ReadWord32bits(oWordBlockFile& a_File, int32_t& a_Word);

    // Normalisation input and per-bin factor. A calibration line of the
    // header replaces the calibration factor only when the header is
    // accepted and its data read.
    int InitNormalization(const std::string& a_Header);
    float ComputeNormalizationFactor(int a_Element, int a_View, int a_Sinogram) const;

    // Randoms input, per-bin rate (counts/s) and total.
    int InitRandom(const std::string& a_Header);
    float ComputeRandomRate(int a_Element, int a_View, int a_Sinogram) const;
    int ComputeTotalRandom();

    // Scatter input, per-bin rate (counts/s, not normalised), totals and the
    // scatter-fraction step.
    int InitScatter(std::string a_Header);
    float ComputeScatterRate(int a_Element, int a_View, int a_Sinogram) const;
    int ComputeTotalScatter();
    int ApplyScatterFraction();

    // Float precorrected input.
    int InitFloat(const std::string& a_Header);

    // Attenuation input (mu-map header, or ACF sinogram data file for type 1)
    // and the projection through the mu-map.
    int InitAttenuation(const std::string& a_Path);
    // Sets m_AttenuationProjector to the mu-map fields as they stand and
    // finds the mu-map's box of non-zero voxels (one pass over the volume).
    // InitAttenuation calls it after loading a mu-map; a caller that fills
    // the fields itself calls it once they are final. Until then, or when
    // the fields no longer match, the projection traces through the whole
    // volume, with the same results.
    void PrepareAttenuationProjection();
    // The projections take the scratch of the calling thread (one per
    // thread, best reserved with m_AttenuationProjector, see
    // oSiddonProjection.h).
    double SiddonAttenuationProjection(double a_X1, double a_Y1, double a_Z1, double a_X2, double a_Y2,
                                       double a_Z2, oSiddonScratch& a_Scratch) const;
    float ComputeACF(int a_CrystalID1, int a_CrystalID2, oSiddonScratch& a_Scratch) const;

    // Net-trues (int16) input.
    int InitNetTrue(const std::string& a_Header);
    // The counted keys of the sinogram geometry and data name that the float
    // and net-trues headers share, as oCountedKeys indices; a net-trues
    // header numbers its own counted keys from kNbGeometryKeys on.
    enum GeometryKey
    {
      kGeometryDataName,
      kGeometryNbElements,
      kGeometryNbViews,
      kGeometryNbSinograms,
      kGeometrySpan,
      kGeometryMaxRingDiff,
      kNbGeometryKeys
    };

    // ----- SinoConverterState: the converter's fields, in declaration order.
    // They are public for reading by the output writer and the tests; only
    // the operation named beside a field sets it.
    bool m_FloatInputOption;     // InitInputFiles' last argument (read by InitFloat)
    bool m_InputInitialized;     // the main input has been read (InitInputFiles)
    bool m_FloatPrecorrected;    // float precorrected input loaded (InitFloat)
    bool m_ShortPromptsLoaded;   // int16 prompt counts loaded (InitNetTrue)
    bool m_FloatPromptsLoaded;   // float prompt counts loaded (InitPrompt, InitListMode)
    bool m_ScatterLoaded;        // scatter estimate loaded (InitScatter)
    bool m_RandomLoaded;         // smoothed randoms loaded (InitRandom)
    bool m_NormalizationLoaded;  // normalisation sinogram loaded (InitNormalization)
    float*** mp_FloatData;       // additive term of the float precorrected input (InitFloat)
    short*** mp_ShortPrompts;    // prompt counts of the net-trues input (InitNetTrue)
    float*** mp_FloatPrompts;    // prompt counts of the prompts or list-mode input
    float*** mp_Scatter;         // scatter estimate [plane][view][element] (InitScatter)
    float*** mp_Random;          // smoothed randoms, counts (InitRandom)
    float*** mp_Normalization;   // normalisation factors (InitNormalization)
    int32_t m_WritingMode;       // 1 lists every bin (constructor)
    int32_t m_Span;              // axial compression of the loaded data (main input reader)
    int32_t m_NbSinograms;       // sinograms (main input reader)
    int32_t m_NbViews;           // views (main input reader)
    int32_t m_NbElements;        // radial elements (main input reader)
    int32_t m_NbElementsViews;   // radial elements x views (main input reader)
    int32_t m_MaxRingDiff;       // maximum ring difference (main input reader)
    double m_CalibrationFactor;  // calibration factor, the ECF after InitNormalization
    float m_DeadTimeFactor;      // dead-time factor (InitNetTrue)
    int32_t m_NbReplicates;      // number of replicates (InitInputFiles, InitListMode)
    std::string m_Isotope;       // isotope name from the input header (main input reader)
    int32_t m_Frame;             // frame number (InitNetTrue)
    bool m_AttenuationLoaded;    // mu-map or ACF sinogram loaded (InitAttenuation)
    bool m_HalfVoxelShift;       // apply the half-voxel shift in the projection
    int32_t m_MuMapDimX;         // mu-map voxel counts
    int32_t m_MuMapDimY;
    int32_t m_MuMapDimZ;
    int32_t m_MuMapDimXY;        // voxels of one mu-map slice
    int32_t m_MuMapNbVoxels;     // voxels of the mu-map
    double m_MuMapVoxelSizeX;    // mu-map voxel sizes, mm
    double m_MuMapVoxelSizeY;
    double m_MuMapVoxelSizeZ;
    float* mp_MuMap;             // mu-map volume, cm^-1, x fastest (released with delete[])
    float*** mp_AttenuationFactors;  // ACF sinogram (InitAttenuation)
    int32_t m_AttenuationType;   // -1 none, 0 mu-map image, 1 ACF sinogram (InitInputFiles)
    double m_HalfVoxelSignX;     // half-voxel shift signs
    double m_HalfVoxelSignY;
    std::string m_PatientOrientation;  // patient orientation of the mu-map
    bool m_MergedSiddon;         // true: MergedListSiddon, false: IncrementalSiddonWalk
    oSiddonProjection m_AttenuationProjector;  // the mu-map and its non-zero box (PrepareAttenuationProjection)
    oScanner* mp_Scanner;        // owned scanner model (constructor)
    oTableMmr* mp_Table;         // owned conversion table (InitConversionTable)
    int64_t m_TotalPrompts;      // total prompts (main input reader)
    int64_t m_TotalDelays;       // total delayed coincidences (main input reader)
    int64_t m_TotalNetTrues;     // prompts minus delays (main input reader)
    double m_TotalScatter;       // total normalised scatter (ComputeTotalScatter)
    double m_ScatterFraction;    // scatter fraction; -1 leaves the estimate as read
    double m_TotalRandom;        // total randoms (ComputeTotalRandom)
    int32_t m_TimeOffsetMs;      // time offset, ms (InitInputFiles)
    uint32_t m_StartTime;        // acquisition start, s (main input reader)
    uint32_t m_Duration;         // acquisition duration, s (main input reader)
    int32_t m_StartTimeMs;       // start, ms (main input reader)
    int32_t m_EndTimeMs;         // end, ms (main input reader)
    int32_t m_Verbose;           // verbose level of every message of the class
    uint32_t m_Seed;             // the seed Misc_InitRandomGenerator used
    int32_t m_NbThreads;         // threads of the input phases (SetNbThreads)

    // How one raw input (float32 or int16 values) names itself in the lines
    // of its method m_Method ("***** oSinoModeCreation::<m_Method>() -> ..."):
    //   "Input <m_What> '<path>' is missing or corrupted !" (or "... is not a
    //   regular file !"), "Failed to allocate the <noun> (<n> values) !" and
    //   "Failed to read all data (<n>) in <place> (<k> read) !", where noun
    //   and place are m_Noun, or m_What and "file '<path>'" when m_Noun is
    //   null; before reading, at verbose m_ReadingVerbose or more,
    //   "  --> <m_Reading> '<path>' ..." (no line when m_Reading is null).
    struct RawInputText
    {
      const char* m_Method;
      const char* m_What;
      const char* m_Noun;
      const char* m_Reading;
      int m_ReadingVerbose;
    };
    // Opens a_DataFile into a_File and checks that it is a regular file
    // holding at least a_NbValues values of a_ValueBytes bytes; prints the
    // reading line between the two checks. 0, or 1 after an error line (the
    // file is then closed). Every raw input reader checks its data file here.
    int OpenRawInputFile(const RawInputText& a_Text, const std::string& a_DataFile, int64_t a_NbValues,
                         uint64_t a_ValueBytes, oDataFile& a_File) const;
    // Checks a_DataFile with OpenRawInputFile; only then a_Allocate provides
    // room for a_NbValues values (null when it cannot) and they are read on
    // m_NbThreads threads. T is float (float32 data) or short (int16 data).
    // A longer file is accepted and its tail not read. 0, or 1 after an
    // error line.
    template <typename T>
    int ReadRawInput(const RawInputText& a_Text, const std::string& a_DataFile, int64_t a_NbValues,
                     const std::function<T*()>& a_Allocate);
    // Reads a full [a_NbSinograms][m_NbViews][m_NbElements] sinogram from
    // a_DataFile with ReadRawInput. Once the file has passed its checks, the
    // array a_Array held (if any) is released and a_Array takes a new one
    // (null when it cannot be had).
    template <typename T>
    int ReadSinogramFile(const RawInputText& a_Text, const std::string& a_DataFile, T***& a_Array,
                         int32_t a_NbSinograms);

  private:
    // Checks that a_Stream (opened on a_Header) is ready: else prints "Input
    // <a_What> header '<a_Header>' is missing or corrupted !" (or "... is
    // not a regular file !") of method a_Method and returns 1. At verbose 2
    // prints the reading line.
    int CheckInputHeader(const std::string& a_Method, const std::string& a_What, const std::string& a_Header,
                         const oInterfileHeader& a_Stream) const;
    // Refuses an acquisition duration of 0 s, which would divide every rate by
    // zero. 0, or 1 after an error line of method a_Method.
    int CheckDurationForRates(const std::string& a_Method, const std::string& a_What) const;

    // ----- Main inputs read as they stand (oSinoModeCreationInputRaw.cpp)
    // Applies to a_Line the geometry keys: every match is taken (the last
    // value read wins) into a_Keys, unless its value holds no number or its
    // number does not fit its field (a negative maximum ring difference
    // neither), which a_RefusedValue then records.
    void TakeSinogramGeometryKeys(const std::string& a_Line, std::string& a_DataName, oCountedKeys& a_Keys,
                                  oRefusedValueLine& a_RefusedValue);
    // Refuses dimensions that the conversion table cannot convert as they
    // stand: a span other than the table's, and radial elements, views or
    // sinograms outside 1 .. the table's. 0, or 1 after an error line.
    int CheckTableFormatDimensions(const std::string& a_Method, const std::string& a_Header) const;
    // The verbose-2 lines of a main input (the prompts' too): dimensions,
    // counts, and the frame (when a_WithFrame) with the start and duration.
    void PrintMainInputSummary(bool a_WithFrame) const;
    // Shifts m_StartTime by the whole seconds of m_TimeOffsetMs (truncated
    // toward zero) and sets m_StartTimeMs and m_EndTimeMs, for every main
    // input (the prompts' too). 0, or 1 after an error line of method
    // a_Method when the start would become negative or pass the largest
    // unsigned 32-bit value.
    int ShiftAcquisitionTimes(const std::string& a_Method);
};

#endif
