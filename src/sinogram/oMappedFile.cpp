#include "oMappedFile.h"

#include <csetjmp>
#include <csignal>
#include <mutex>
#include <sys/mman.h>

#include <limits>

namespace
{
// Where a bus error of this thread jumps to: set only while ReadGuarded runs
// its work. Read by the signal handler, so it must be plain thread-local data.
thread_local sigjmp_buf* t_BusErrorJump = nullptr;

// The handler that was installed before the first guard, and the number of
// guards that exist.
std::mutex g_GuardMutex;
int g_NbGuards = 0;
struct sigaction g_PreviousAction;

void OnBusError(int a_Signal, siginfo_t* ap_Info, void* ap_Context)
{
  sigjmp_buf* jump = t_BusErrorJump;
  if (jump != nullptr) siglongjmp(*jump, 1);
  // Not a guarded read: behave as if this handler were not there.
  if ((g_PreviousAction.sa_flags & SA_SIGINFO) != 0 && g_PreviousAction.sa_sigaction != nullptr)
  {
    g_PreviousAction.sa_sigaction(a_Signal, ap_Info, ap_Context);
    return;
  }
  if ((g_PreviousAction.sa_flags & SA_SIGINFO) == 0 && g_PreviousAction.sa_handler != SIG_DFL &&
      g_PreviousAction.sa_handler != SIG_IGN)
  {
    g_PreviousAction.sa_handler(a_Signal);
    return;
  }
  // The faulting access runs again on return and ends the process with the
  // default action.
  std::signal(SIGBUS, SIG_DFL);
}
}  // namespace

oMappedReadGuard::oMappedReadGuard()
{
  std::lock_guard<std::mutex> lock(g_GuardMutex);
  if (g_NbGuards++ > 0) return;
  struct sigaction action;
  action.sa_sigaction = OnBusError;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &action, &g_PreviousAction);
}

oMappedReadGuard::~oMappedReadGuard()
{
  std::lock_guard<std::mutex> lock(g_GuardMutex);
  if (--g_NbGuards > 0) return;
  sigaction(SIGBUS, &g_PreviousAction, nullptr);
}

int oMappedFile::ReadGuarded(void (*a_Work)(const void*, int64_t), const void* a_Context, int64_t a_Item)
{
  sigjmp_buf jump;
  // The signal mask is saved and restored by the jump: SIGBUS is blocked
  // while its handler runs.
  if (sigsetjmp(jump, 1) != 0)
  {
    t_BusErrorJump = nullptr;
    return 1;
  }
  t_BusErrorJump = &jump;
  a_Work(a_Context, a_Item);
  t_BusErrorJump = nullptr;
  return 0;
}

oMappedFile::oMappedFile() : m_FileSize(0), mp_Data(nullptr), m_Length(0) {}

oMappedFile::~oMappedFile() { Unmap(); }

int oMappedFile::Open(const std::string& a_Path)
{
  Unmap();
  m_FileSize = 0;
  if (m_File.Open(a_Path) != oDataFile::kOpened) return 1;
  m_FileSize = m_File.GetSize();
  return 0;
}

int oMappedFile::Map(uint64_t a_Length)
{
  Unmap();
  if (!m_File.IsOpen() || a_Length > m_FileSize) return 1;
  if (a_Length > static_cast<uint64_t>(std::numeric_limits<size_t>::max())) return 1;
  if (a_Length > 0)
  {
    void* data = ::mmap(nullptr, static_cast<size_t>(a_Length), PROT_READ, MAP_SHARED, m_File.GetDescriptor(), 0);
    if (data == MAP_FAILED)
    {
      m_File.Close();
      return 1;
    }
    mp_Data = data;
    m_Length = a_Length;
  }
  m_File.Close();
  return 0;
}

void oMappedFile::Unmap()
{
  if (mp_Data != nullptr) ::munmap(mp_Data, static_cast<size_t>(m_Length));
  mp_Data = nullptr;
  m_Length = 0;
}
