/*
 * Rehearses a parallel region by creating its extra threads, holding them at a gate on the
 * caller's stack, then releasing and joining them. The combined check tests the range first, so an
 * absurd count never reaches thread creation.
 */
#include "oThreadCheck.h"

#include "oMessages.h"

#include <cstring>
#include <vector>

#include <pthread.h>

namespace
{
// The started threads wait here until the caller has started them all.
struct StartGate
{
  pthread_mutex_t m_Lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t m_Open = PTHREAD_COND_INITIALIZER;
  bool m_Opened = false;
};

void* WaitAtGate(void* ap_Gate)
{
  StartGate* gate = static_cast<StartGate*>(ap_Gate);
  // The wait gives up the lock while asleep. Retesting the flag covers spurious wakeups and lets a
  // thread arriving after the broadcast pass.
  pthread_mutex_lock(&gate->m_Lock);
  while (!gate->m_Opened) pthread_cond_wait(&gate->m_Open, &gate->m_Lock);
  pthread_mutex_unlock(&gate->m_Lock);
  return nullptr;
}
}  // namespace

int Misc_CheckThreadsCanStart(int a_NbThreads, const std::string& a_Caller)
{
  StartGate gate;
  std::vector<pthread_t> threads;
  // For 4 threads this reserves 3 handles; a count below 1 gives 0 instead of wrapping to a huge
  // size.
  threads.reserve(a_NbThreads > 1 ? static_cast<std::size_t>(a_NbThreads - 1) : 0);
  int error = 0;
  for (int t = 1; t < a_NbThreads && error == 0; t++)
  {
    pthread_t thread;
    error = pthread_create(&thread, nullptr, WaitAtGate, &gate);
    if (error == 0) threads.push_back(thread);
  }
  // Runs after a failed creation too, otherwise the joins would wait forever on threads already
  // started.
  pthread_mutex_lock(&gate.m_Lock);
  gate.m_Opened = true;
  pthread_cond_broadcast(&gate.m_Open);
  pthread_mutex_unlock(&gate.m_Lock);
  // The threads use the local gate, so they must end before it goes out of scope.
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  if (error == 0) return 0;
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Failed to start ", a_NbThreads, " threads (", std::strerror(error),
                       ") !"));
  return 1;
}

int Misc_CheckThreadRange(int64_t a_NbThreads, const std::string& a_Caller)
{
  if (a_NbThreads >= 1 && a_NbThreads <= kMaxNbThreads) return 0;
  Misc_LogErr(Misc_Str("***** ", a_Caller, " -> Number of threads must be between 1 and ", kMaxNbThreads, " (",
                       a_NbThreads, " given) !"));
  return 1;
}

int Misc_CheckThreadCount(int64_t a_NbThreads, const std::string& a_Caller)
{
  if (Misc_CheckThreadRange(a_NbThreads, a_Caller)) return 1;
  // The range check makes this narrowing lossless.
  return Misc_CheckThreadsCanStart(static_cast<int>(a_NbThreads), a_Caller);
}
