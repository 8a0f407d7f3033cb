// Internals shared by the system abstraction layer's sources.
#ifndef PERIPHERALS_IMAGER_SAL_SAL_INTERNAL_H
#define PERIPHERALS_IMAGER_SAL_SAL_INTERNAL_H

#include <pthread.h>
#include <semaphore.h>

#include <cstdint>

#include "peripherals/imager/sal/sal.h"

namespace imager {

enum WaitType_s : int { WAIT_EVENT = 0, WAIT_SEM = 1, WAIT_MUTEX = 2 };

struct sEvent_s {
  pthread_mutexattr_t attr;
  pthread_mutex_t mutex;  // recursive
  pthread_cond_t cond;    // on the monotonic clock
  int triggered;          // 1 set, 0 clear, -1 destroyed
  int waiters;            // threads inside the wait; destruction waits for 0
};

struct sMutex_s {
  pthread_mutexattr_t attr;
  pthread_mutex_t mutex;  // recursive
};

// The record of every waitable object.
struct waitObj_s {
  WaitType_s type;
  union {
    sEvent_s event;
    sMutex_s mutex;
    sem_t sem;
  };
};

// Zero-filled allocation with the object traces.
void* SAL_MemAllocClr(uint32_t n);
// A handle that is neither null nor SAL_INVALID_HANDLE.
inline bool ValidHandle(const void* h) { return h != nullptr && h != SAL_INVALID_HANDLE; }
// Frees the cached configuration text (run by SAL_Destroy).
void FreeConfigCache();

}  // namespace imager

#endif  // PERIPHERALS_IMAGER_SAL_SAL_INTERNAL_H
