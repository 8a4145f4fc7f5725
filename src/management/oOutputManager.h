// The one process-wide output manager: output directory <root>/, the log
// <root>/<root>.log, and the mirroring of every console message into the log.
#ifndef VELDAR_OOUTPUTMANAGER_H
#define VELDAR_OOUTPUTMANAGER_H

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

class oOutputManager
{
  public:
    // Builds the manager, creates and locks <root>/ and opens
    // <root>/<root>.log, then publishes itself in mp_Instance. Ends the
    // process with exit code 1 when any step fails. The root name
    // "___NO_LOG___" creates neither.
    oOutputManager(const std::string& a_RootName, int a_Verbose);
    // Closes the log, releases the lock and clears mp_Instance when it points
    // to this manager.
    ~oOutputManager();
    oOutputManager(const oOutputManager&) = delete;
    oOutputManager& operator=(const oOutputManager&) = delete;

    int InitOutputDirectory();
    // Takes an exclusive, non-blocking lock on the output directory, held
    // until the manager is deleted: 0, or 1 after an error line when another
    // running conversion holds it.
    int LockOutputDirectory();
    int InitLogFile();
    // Both write into the log only; 1 without writing when the log is not usable.
    int LogCommandLine(int a_Argc, char** a_Argv);
    int LogCPUTime();

    const std::string& GetRootName() const { return m_RootName; }
    const std::string& GetPathPrefix() const { return m_PathPrefix; }
    bool IsOutputDirectoryReady() const { return m_OutputDirectoryReady; }
    int GetVerbose() const { return m_Verbose; }
    // Prefix + root + "/" + root + a_Suffix: the path of every file of a run.
    std::string BuildOutputPath(const std::string& a_Suffix) const;

    // The log stream is usable unless its bad or fail flag is set.
    bool IsLogUsable() const;
    // Writes one whole line into the log and flushes (caller holds the
    // message lock, see Misc_LogOut). The first write into the log that
    // fails (a full disk, a file-size limit) prints one warning on standard
    // error only, with the log's path and the system's reason; the log is
    // then no longer written, and the run goes on.
    void MirrorLine(const std::string& a_Line);

    // ---- Reconstruction images (oOutputManagerImages.cpp) ----------------
    // Each writes the nx x ny x nz voxels of a_Volume (x fastest, then y,
    // then z) as little-endian float32 into <root>/<name>.i, with no header
    // or padding, then the Interfile text header <root>/<name>.i.hdr.
    // Voxel sizes and origins in mm, times in s. The volume is only read.
    // 0 when both files are written; 1 after an error line otherwise.
    int SaveWeightMatrix(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX, float a_VoxelY,
                         float a_VoxelZ, float a_OriginX, float a_OriginY, float a_OriginZ, float a_StartTime,
                         float a_Duration);
    // A negative iteration marks a backprojection; frames count from 0.
    int SaveFrame(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX, float a_VoxelY, float a_VoxelZ,
                  int a_Iteration, int a_Frame, float a_Duration, float a_StartTime, const std::string& a_Isotope,
                  float a_DecayFactor, float a_DecayFactor2, int a_NbUpdates, const std::string& a_AdditionalText);
    int SaveOrdinaryImage(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX, float a_VoxelY,
                          float a_VoxelZ, float a_Duration, float a_StartTime, const std::string& a_Isotope);
    int SaveOrdinaryMuMap(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX, float a_VoxelY,
                          float a_VoxelZ, float a_Duration, float a_StartTime, const std::string& a_Isotope);
    // Time-basis functions count from 0.
    int SaveCoefficients(const float* ap_Volume, int a_Nx, int a_Ny, int a_Nz, float a_VoxelX, float a_VoxelY,
                         float a_VoxelZ, int a_Iteration, int a_Function, int a_NbUpdates, bool a_Smoothed,
                         const std::string& a_AdditionalText);

    // ---- Frame and coefficient lists, curve tables (oOutputManagerTables.cpp)
    // Text files in <root>/; the arrays are indexed by frame from 0 (the
    // basis functions by function, then frame) and only read. 0 when the
    // file is written; 1 after an error line otherwise.
    int SaveDynFrame(int a_NbFrames, int a_Iteration, bool a_Smoothed);
    int SaveDynCoefficients(int a_NbFunctions, int a_Iteration, bool a_Smoothed);
    int SaveInputFunction(int a_NbFrames, const float* ap_Start, const float* ap_Stop, const float* ap_Duration,
                          const float* ap_Values);
    int SaveBasisFunctions(int a_NbFrames, int a_NbFunctions, const float* ap_Start, const float* ap_Stop,
                           const float* ap_Duration, const float* const* ap_Functions);
    int SaveConvolvedBasisFunctions(int a_NbFrames, int a_NbFunctions, const float* ap_Start, const float* ap_Stop,
                                    const float* ap_Duration, const float* const* ap_Functions);

    static oOutputManager* mp_Instance;

  private:
    // The warning of the first failed write into the log, on standard
    // error only, once the log stream has failed (caller holds the message
    // lock): "!!!!! oOutputManager::<a_Method>() -> Failed to write into
    // the log file '<path>' (<reason>): the log stops here !".
    void TellLogFailure(const char* a_Method);

    // The log is written through a stream buffer over the descriptor of a
    // file created new (Misc_CreateNewFile, oFileSystemCalls.h), never
    // through a link left at its name.
    std::unique_ptr<std::streambuf> mp_LogBuffer;
    std::ostream m_LogFile;
    bool m_OutputDirectoryReady;
    std::string m_RootName;
    std::string m_PathPrefix;
    int m_Verbose;
    int m_DirectoryLock;  // descriptor of the locked output directory, -1 when none
    std::string m_LogPath;
    bool m_LogFailureTold;  // the warning of a failed write into the log is printed
};

#endif
