// Events, mutexes, semaphores and the wait call of the system abstraction
// layer, with its time, memory and process services.
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "peripherals/imager/debug/dbg_log.h"
#include "peripherals/imager/sal/sal_internal.h"

namespace imager {
namespace {

// Builds events, recursive mutexes, counting semaphores and a common wait call on pthread and
// POSIX semaphores, with small clock, sleep, heap and process services beside them. A create call
// allocates a zero-filled waitObj_s, tags it with its type and hands out its address; later calls
// turn the handle back into the record through Record and check the tag before they use the union.
// Finite waits become absolute monotonic times in Deadline, so the condition variable and the
// semaphore wait must use that same clock. An event's mutex guards both its trigger and its waiter
// count, and destruction depends on the two together.
unsigned Hex(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Maps both invalid forms of a handle to null, so callers need one test. It cannot tell a freed
// record from a live one: a handle must not be used after its destroy call.
waitObj_s* Record(SAL_OBJ_REF h) { return ValidHandle(h) ? static_cast<waitObj_s*>(h) : nullptr; }

// On failure the attribute is already destroyed and the caller has nothing of the pair to undo. On
// success it stays alive in the record, and the owner's destroy function releases it with the
// mutex.
bool InitRecursive(pthread_mutexattr_t* attr, pthread_mutex_t* mutex) {
  if (pthread_mutexattr_init(attr) != 0) return false;
  if (pthread_mutexattr_settype(attr, PTHREAD_MUTEX_RECURSIVE) != 0 || pthread_mutex_init(mutex, attr) != 0) {
    pthread_mutexattr_destroy(attr);
    return false;
  }
  return true;
}

// Absolute deadline `timeoutMs` from now on the monotonic clock, with the
// nanoseconds carried into the seconds.
bool Deadline(uint32_t timeoutMs, struct timespec* ts) {
  if (clock_gettime(CLOCK_MONOTONIC, ts) != 0) return false;
  ts->tv_sec += static_cast<time_t>(timeoutMs / 1000u);
  // Both parts are below one second, so the sum stays under 2000000000 ns: it fits a 32-bit long
  // and needs at most one carry. At 10.7 s, a timeout of 1500 ms gives 11 s and 1200000000 ns,
  // which becomes 12.2 s.
  ts->tv_nsec += static_cast<long>(timeoutMs % 1000u) * 1000000L;
  if (ts->tv_nsec >= 1000000000L) {
    ts->tv_sec += 1;
    ts->tv_nsec -= 1000000000L;
  }
  return true;
}

// Waits by testing the trigger under the event's mutex before each sleep, so a set made before the
// call is not lost. A timeout of 0 polls: a set event is taken at once, a clear one runs into a
// deadline that has already passed.
int WaitForEvent(waitObj_s* w, uint32_t timeoutMs) {
  sEvent_s& ev = w->event;
  const bool finite = timeoutMs != SAL_WAIT_INFINITE;
  struct timespec deadline = {0, 0};
  // The deadline is fixed once, before the lock, so time spent on the mutex and on wake-ups
  // without a trigger counts against the timeout instead of restarting it.
  if (finite && !Deadline(timeoutMs, &deadline)) return SAL_WAIT_NO_CLOCK;
  const int rc2 = pthread_mutex_lock(&ev.mutex);
  if (rc2 != 0) {
    ICL_TRACE(kTraceError, "WaitForEvent[%x] FAILED can't lock mutex! rc2=%d...", Hex(w), rc2);
    return SAL_WAIT_FAILED;
  }
  // Counted under the mutex, so SAL_EventDestroy sees this thread and keeps the record until it
  // has left. Each way out of the loop is a break, which leads to the matching decrement below.
  ++ev.waiters;
  int result = SAL_WAIT_SIGNALLED;
  for (;;) {
    if (ev.triggered == 1) {
      // Clearing the trigger while the mutex is held is what makes the event auto-reset: a
      // broadcast may wake three waiters, but the first to get here takes the set and the other
      // two sleep again.
      ev.triggered = 0;
      result = SAL_WAIT_SIGNALLED;
      break;
    }
    if (ev.triggered < 0) {
      ICL_TRACE(kTraceError, "WaitForEvent[%x] FAILED Event Destroyed! ret=%d", Hex(w), SAL_WAIT_DESTROYED);
      result = SAL_WAIT_DESTROYED;
      break;
    }
    ICL_TRACE(kTraceVerbose, "WaitForEvent[%x] waiting...", Hex(w));
    const int rc = finite ? pthread_cond_timedwait(&ev.cond, &ev.mutex, &deadline)
                          : pthread_cond_wait(&ev.cond, &ev.mutex);
    ICL_TRACE(kTraceVerbose, "WaitForEvent[%x] wait rc=%d, errno=%d", Hex(w), rc, errno);
    if (rc == ETIMEDOUT) {
      // A set that raced the timeout still counts.
      if (ev.triggered == 1) continue;
      result = SAL_WAIT_TIMEOUT;
      break;
    }
    if (rc == EPERM || rc == ENOMEM || rc == EINVAL) {
      ICL_TRACE(kTraceError, "WaitForEvent[%x] wait FAILED! rc=%d", Hex(w), rc);
      result = SAL_WAIT_COND_FAILED;
      break;
    }
    // Woken (or a spurious wake-up): look at the trigger again.
  }
  // The last waiter to leave a destroyed event lets the destroyer go on.
  if (--ev.waiters == 0 && ev.triggered < 0) pthread_cond_broadcast(&ev.cond);
  // The record must not be touched after this unlock, since a destroyer that was waiting for the
  // count to reach 0 may now free it.
  pthread_mutex_unlock(&ev.mutex);
  return result;
}

int WaitForSemaphore(waitObj_s* w, uint32_t timeoutMs) {
  if (timeoutMs == SAL_WAIT_INFINITE) {
    // A signal handler can interrupt the wait with EINTR; that is no result for the caller, so the
    // wait starts again.
    while (sem_wait(&w->sem) != 0) {
      if (errno != EINTR) return SAL_WAIT_FAILED;
    }
    return SAL_WAIT_SIGNALLED;
  }
  struct timespec deadline = {0, 0};
  if (!Deadline(timeoutMs, &deadline)) return SAL_WAIT_NO_CLOCK;
  // The deadline is absolute, so repeating the call after EINTR does not lengthen the wait.
  while (sem_clockwait(&w->sem, CLOCK_MONOTONIC, &deadline) != 0) {
    if (errno == EINTR) continue;
    return errno == ETIMEDOUT ? SAL_WAIT_TIMEOUT : SAL_WAIT_FAILED;
  }
  return SAL_WAIT_SIGNALLED;
}

// Sleeps `us` microseconds (64 bits: a count of milliseconds times 1000 lies
// beyond an int from 2147484 ms on); zero and negative counts only yield.
void SleepMicroseconds(int64_t us) {
  if (us <= 0) {
    sched_yield();
    return;
  }
  // Splits the count into whole seconds and a rest below one second, as nanosleep requires:
  // 2500000 us becomes 2 s and 500000000 ns.
  struct timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
  // When interrupted, nanosleep writes the time still left into the same structure, so the loop
  // sleeps just the remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

void* SAL_MemAllocClr(uint32_t n) {
  void* p = calloc(1, n);
  if (p == nullptr) {
    ICL_TRACE(kTraceError, "<SAL_MemAllocClr %d bytes FAILED!!!", static_cast<int>(n));
    return nullptr;
  }
  ICL_TRACE(kTraceObjects, "<SAL_MemAllocClr %x %d bytes", Hex(p), static_cast<int>(n));
  return p;
}

}  // namespace imager

using imager::Hex;
using imager::kTraceCalls;
using imager::kTraceDetail;
using imager::kTraceError;
using imager::kTraceObjects;
using imager::waitObj_s;

extern "C" {

// Sets up the condition variable first and the mutex second; a failure releases what already
// exists, in reverse, before the invalid handle is returned.
SAL_EVENT_OBJ SAL_EventCreate(SAL_BOOL initState) {
  ICL_TRACE(kTraceDetail, ">SAL_EventCreate");
  // The zero fill matters: the waiter count is not set anywhere else before the first wait
  // increments it.
  auto* w = static_cast<waitObj_s*>(imager::SAL_MemAllocClr(sizeof(waitObj_s)));
  if (w == nullptr) return SAL_INVALID_HANDLE;
  w->type = imager::WAIT_EVENT;
  imager::sEvent_s& ev = w->event;
  // Any nonzero argument is stored as 1, because the wait compares the trigger with exactly 1.
  ev.triggered = initState != 0 ? 1 : 0;
  pthread_condattr_t cattr;
  bool ok = pthread_condattr_init(&cattr) == 0;
  if (ok) {
    // The clock must match the one Deadline reads. Under the default real-time clock a monotonic
    // deadline would normally lie far in the past, and finite waits would time out at once.
    ok = pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&ev.cond, &cattr) == 0;
    pthread_condattr_destroy(&cattr);
  }
  if (!ok) {
    SAL_MemFree(w);
    return SAL_INVALID_HANDLE;
  }
  if (!imager::InitRecursive(&ev.attr, &ev.mutex)) {
    ICL_TRACE(kTraceError, "<SAL_EventCreate _mutex_init FAILED!!!");
    pthread_cond_destroy(&ev.cond);
    SAL_MemFree(w);
    return SAL_INVALID_HANDLE;
  }
  ICL_TRACE(kTraceObjects, "<SAL_EventCreate pEv=%x size=%d", Hex(w), static_cast<int>(sizeof(waitObj_s)));
  return w;
}

SAL_BOOL SAL_EventSet(SAL_EVENT_OBJ h) {
  ICL_TRACE(kTraceDetail, ">SAL_EventSet pEv=%x", Hex(h));
  waitObj_s* w = imager::Record(h);
  SAL_BOOL ret = 0;
  if (w != nullptr && w->type == imager::WAIT_EVENT && pthread_mutex_lock(&w->event.mutex) == 0) {
    // A negative trigger marks destruction and must stay: overwriting it with 1 would let waiters
    // report a signal instead of SAL_WAIT_DESTROYED.
    if (w->event.triggered >= 0) {
      // The trigger is a flag and not a count, so two sets before the next wait satisfy one wait.
      w->event.triggered = 1;
      pthread_cond_broadcast(&w->event.cond);
      ret = 1;
    }
    pthread_mutex_unlock(&w->event.mutex);
  }
  ICL_TRACE(kTraceDetail, "<SAL_EventSet ret=%d", ret);
  return ret;
}

SAL_BOOL SAL_EventReset(SAL_EVENT_OBJ h) {
  ICL_TRACE(kTraceDetail, ">SAL_EventReset pEv=%x", Hex(h));
  waitObj_s* w = imager::Record(h);
  SAL_BOOL ret = 0;
  if (w != nullptr && w->type == imager::WAIT_EVENT && pthread_mutex_lock(&w->event.mutex) == 0) {
    if (w->event.triggered >= 0) {
      // Drops a set that no waiter has consumed yet; a wait that already took its set is
      // unaffected.
      w->event.triggered = 0;
      ret = 1;
    }
    pthread_mutex_unlock(&w->event.mutex);
  }
  ICL_TRACE(kTraceDetail, "<SAL_EventReset ret=%d", ret);
  return ret;
}

// Marks the event destroyed, wakes the waiters and sleeps on the same condition until the last one
// has left. With two waiters, the first leaves the count at 1 and the second brings it to 0 and
// broadcasts, which lets this call go on to free the record.
void SAL_EventDestroy(SAL_EVENT_OBJ h) {
  waitObj_s* w = imager::Record(h);
  if (w == nullptr || w->type != imager::WAIT_EVENT) return;
  ICL_TRACE(kTraceObjects, ">SAL_EventDestroy pEv=%x", Hex(w));
  imager::sEvent_s& ev = w->event;
  pthread_mutex_lock(&ev.mutex);
  ICL_TRACE(kTraceDetail, " SAL_EventDestroy pEv=%x, locked Mutex", Hex(w));
  ev.triggered = -1;
  pthread_cond_broadcast(&ev.cond);
  // The storage goes only after every waiter has left its wait.
  while (ev.waiters > 0) pthread_cond_wait(&ev.cond, &ev.mutex);
  // The mutex has to be released before it can be destroyed below.
  pthread_mutex_unlock(&ev.mutex);
  ICL_TRACE(kTraceDetail, " SAL_EventDestroy pEv=%x, destroying cond %x...", Hex(w), Hex(&ev.cond));
  const int rc = pthread_cond_destroy(&ev.cond);
  ICL_TRACE(kTraceDetail, " SAL_EventDestroy pEv=%x, pthread_cond_destroy rc=%d", Hex(w), rc);
  pthread_mutexattr_destroy(&ev.attr);
  pthread_mutex_destroy(&ev.mutex);
  SAL_MemFree(w);
  ICL_TRACE(kTraceDetail, "<SAL_EventDestroy");
}

SAL_MUTEX_OBJ SAL_MutexCreate(void) {
  auto* w = static_cast<waitObj_s*>(imager::SAL_MemAllocClr(sizeof(waitObj_s)));
  if (w == nullptr) return SAL_INVALID_HANDLE;
  w->type = imager::WAIT_MUTEX;
  if (!imager::InitRecursive(&w->mutex.attr, &w->mutex.mutex)) {
    SAL_MemFree(w);
    return SAL_INVALID_HANDLE;
  }
  ICL_TRACE(kTraceObjects, "<SAL_MutexCreate %x", Hex(w));
  return w;
}

// Blocks without a time limit. The owning thread may enter again, and needs one exit for each
// enter before another thread gets the mutex.
SAL_BOOL SAL_MutexEnter(SAL_MUTEX_OBJ h) {
  waitObj_s* w = imager::Record(h);
  if (w == nullptr || w->type != imager::WAIT_MUTEX) return 0;
  return pthread_mutex_lock(&w->mutex.mutex) == 0 ? 1 : 0;
}

SAL_BOOL SAL_MutexExit(SAL_MUTEX_OBJ h) {
  waitObj_s* w = imager::Record(h);
  if (w == nullptr || w->type != imager::WAIT_MUTEX) return 0;
  // A recursive mutex checks its owner, so an exit from a thread that does not hold it fails and
  // gives 0.
  return pthread_mutex_unlock(&w->mutex.mutex) == 0 ? 1 : 0;
}

SAL_BOOL SAL_MutexDestroy(SAL_MUTEX_OBJ h) {
  waitObj_s* w = imager::Record(h);
  // A null or invalid handle counts as already destroyed and reports success, unlike in the enter
  // and exit calls; a handle of another type gives 0.
  if (w == nullptr) return 1;
  if (w->type != imager::WAIT_MUTEX) return 0;
  ICL_TRACE(kTraceObjects, ">SAL_MutexDestroy %x", Hex(w));
  const bool attrOk = pthread_mutexattr_destroy(&w->mutex.attr) == 0;
  const bool mutexOk = pthread_mutex_destroy(&w->mutex.mutex) == 0;
  SAL_MemFree(w);
  return attrOk && mutexOk ? 1 : 0;
}

SAL_SEM_OBJ SAL_SemaphoreCreate(int initial, int maximum) {
  (void)maximum;
  // Refused before the cast below, which would turn -1 into 4294967295.
  if (initial < 0) return SAL_INVALID_HANDLE;
  auto* w = static_cast<waitObj_s*>(imager::SAL_MemAllocClr(sizeof(waitObj_s)));
  if (w == nullptr) return SAL_INVALID_HANDLE;
  w->type = imager::WAIT_SEM;
  // The 0 keeps the semaphore private to the threads of this process.
  if (sem_init(&w->sem, 0, static_cast<unsigned>(initial)) != 0) {
    SAL_MemFree(w);
    return SAL_INVALID_HANDLE;
  }
  ICL_TRACE(kTraceObjects, "<SAL_SemaphoreCreate %x", Hex(w));
  return w;
}

SAL_BOOL SAL_SemaphoreRelease(SAL_SEM_OBJ h, int increment) {
  waitObj_s* w = imager::Record(h);
  // An increment other than 1 is refused as a whole; nothing is posted.
  if (w == nullptr || w->type != imager::WAIT_SEM || increment != 1) return 0;
  return sem_post(&w->sem) == 0 ? 1 : 0;
}

SAL_BOOL SAL_SemaphoreDestroy(SAL_SEM_OBJ h) {
  waitObj_s* w = imager::Record(h);
  if (w == nullptr || w->type != imager::WAIT_SEM) return 0;
  ICL_TRACE(kTraceObjects, ">SAL_Semapphore %x", Hex(w));
  const bool ok = sem_destroy(&w->sem) == 0;
  SAL_MemFree(w);
  return ok ? 1 : 0;
}

// Picks the wait by the record's tag. Mutexes are turned away with SAL_WAIT_NOT_WAITABLE, as they
// are taken through SAL_MutexEnter, and a tag outside the three known types falls through to
// SAL_WAIT_BAD_TYPE.
int SAL_WaitForSingleObject(SAL_OBJ_REF h, uint32_t timeoutMs) {
  waitObj_s* w = imager::Record(h);
  if (w == nullptr) return SAL_WAIT_BAD_HANDLE;
  switch (w->type) {
    case imager::WAIT_EVENT:
      return imager::WaitForEvent(w, timeoutMs);
    case imager::WAIT_SEM:
      return imager::WaitForSemaphore(w, timeoutMs);
    case imager::WAIT_MUTEX:
      return SAL_WAIT_NOT_WAITABLE;
  }
  ICL_TRACE(kTraceError, "<SAL_WaitForSingleObj: FAILED pWait=%x, pWait->type=%x", Hex(w),
            static_cast<unsigned>(w->type));
  return SAL_WAIT_BAD_TYPE;
}

void SAL_InitModule(void) { ICL_TRACE(kTraceCalls, "<SAL_InitModule\n"); }

uint32_t SAL_GetTickCountInMsec(void) {
  struct timespec ts = {0, 0};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  // Computed in 64 bits and cut afterwards, so the tick wraps cleanly after 4294967295. From a
  // start of 4294967290 to a tick of 10, the unsigned difference is still right: 16 ms.
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SAL_Sleep(int ms) { imager::SleepMicroseconds(int64_t{ms} * 1000); }

void SAL_uSleep(int us) { imager::SleepMicroseconds(us); }

void* SAL_MemAlloc(uint32_t n) {
  void* p = malloc(n);
  if (p == nullptr) {
    ICL_TRACE(kTraceError, "<SAL_MemAlloc %d bytes FAILED!!!", static_cast<int>(n));
    return nullptr;
  }
  ICL_TRACE(kTraceObjects, "<SAL_MemAlloc %x %d bytes", Hex(p), static_cast<int>(n));
  return p;
}

void SAL_MemFree(void* p) {
  ICL_TRACE(kTraceObjects, "<SAL_MemFree %x", Hex(p));
  free(p);
}

// No mapping takes place: the caller gets its own pointer back, and the unmap call has nothing to
// undo.
uint8_t* SAL_MemMapBuf(uint8_t* buffer, uint32_t length, uint32_t permissions) {
  (void)length;
  (void)permissions;
  return buffer;
}

SAL_BOOL SAL_MemUnmapBuf(uint8_t* buffer, uint32_t length) {
  (void)buffer;
  (void)length;
  return 1;
}

uint32_t SAL_GetProcessId(void) { return static_cast<uint32_t>(getpid()); }

// The value belongs to the calling thread and later library calls may change it, so it has to be
// read right after the failure.
int SAL_GetLastError(void) { return errno; }

}  // extern "C"
