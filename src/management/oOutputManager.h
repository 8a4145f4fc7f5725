// The one process-wide output manager: output directory <root>/, the log
// <root>/<root>.log, and the mirroring of every console message into the log.
#ifndef VELDAR_OOUTPUTMANAGER_H
#define VELDAR_OOUTPUTMANAGER_H

#include <fstream>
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
    // message lock, see Misc_LogOut).
    void MirrorLine(const std::string& a_Line);

    static oOutputManager* mp_Instance;

  private:
    std::ofstream m_LogFile;
    bool m_OutputDirectoryReady;
    std::string m_RootName;
    std::string m_PathPrefix;
    int m_Verbose;
    int m_DirectoryLock;  // descriptor of the locked output directory, -1 when none
};

#endif
