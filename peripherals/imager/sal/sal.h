// System abstraction layer of the imager framework: events, mutexes,
// semaphores, one wait call for all of them, threads with join, periodic
// timers, sleeping, a millisecond tick, memory and process queries, and the
// configuration properties of "icl.conf". Exported under plain C names so the
// scanner service can use the same layer.
#ifndef PERIPHERALS_IMAGER_SAL_SAL_H
#define PERIPHERALS_IMAGER_SAL_SAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int SAL_BOOL;  // 1 true, 0 false

// Handles point to heap records; creation failures return SAL_INVALID_HANDLE
// and every operation treats null and SAL_INVALID_HANDLE as invalid.
typedef void* SAL_EVENT_OBJ;
typedef void* SAL_MUTEX_OBJ;
typedef void* SAL_SEM_OBJ;
typedef void* SAL_THREAD_OBJ;
typedef void* SAL_OBJ_REF;
#define SAL_INVALID_HANDLE ((void*)(intptr_t)-1)

#define SAL_WAIT_INFINITE 0xFFFFFFFFu

// Results of SAL_WaitForSingleObject.
enum {
  SAL_WAIT_SIGNALLED = 0,
  SAL_WAIT_TIMEOUT = -1,
  SAL_WAIT_BAD_TYPE = -100,
  SAL_WAIT_BAD_HANDLE = -101,
  SAL_WAIT_NOT_WAITABLE = -200,
  SAL_WAIT_NO_CLOCK = -201,
  SAL_WAIT_FAILED = -202,
  SAL_WAIT_DESTROYED = -203,
  SAL_WAIT_COND_FAILED = -204,
};

typedef void* (*SAL_THREAD_ENTRY)(void*);

// Timers are numbered from 0; the callback receives an opaque reference to
// the timer's record (not the number) and its argument.
typedef intptr_t SAL_TIMER_OBJ;
typedef enum { SAL_TIMER_STOP = 0, SAL_TIMER_CONTINUE = 1 } SAL_TIMER_RESULT;
typedef SAL_TIMER_RESULT (*SAL_TIMER_CALLBACK)(SAL_TIMER_OBJ, void*);

// Configuration property ids and their keys in "icl.conf".
typedef enum {
  SAL_PROP_DEBUGMODE = 0,
  SAL_PROP_DEBUGLEVEL = 1,
  SAL_PROP_DEBUGFILE = 2,
  SAL_PROP_CAMDEVICE = 3,
  SAL_PROP_I2CDEVICE = 4,
  SAL_PROP_LEGACYMODE = 5,
  SAL_PROP_ALLOWPARAMS = 6,
  SAL_PROP_IALNAME = 7,
  SAL_PROP_DECODETHREADPRIORITY = 8,
  SAL_PROP_SYSTEMTHREADPRIORITY = 9,
  SAL_PROP_PICKLISTMODE = 10,
  SAL_PROP_ENGINEMODEL = 11,
  SAL_PROP_CAPABILITIES = 12,
  SAL_PROP_PIXEL_CLK_FREQ = 13,
  SAL_PROP_PLATFORMNAME = 14,
  SAL_PROP_IALTHREADPRIORITY = 15,
  SAL_PROP_ENGINE_INTERFACE = 16,
  SAL_PROP_VEXL_DRV_STR_PARALLEL = 17,
  SAL_PROP_DEC_IMAGE_FILE_FOLDER = 18,
  SAL_PROP_I2CADDRESS = 19,
  SAL_PROP_ILLUMDEVICE = 20,
  SAL_PROP_AIMERDEVICE = 21,
  SAL_PROP_MAX_ = 22,
} SAL_PROP_IDS;

// Events (auto-reset: each set is consumed by exactly one successful wait).
SAL_EVENT_OBJ SAL_EventCreate(SAL_BOOL initState);
SAL_BOOL SAL_EventSet(SAL_EVENT_OBJ ev);
SAL_BOOL SAL_EventReset(SAL_EVENT_OBJ ev);
// Wakes every waiter (they return -203) and frees the event once they are gone.
void SAL_EventDestroy(SAL_EVENT_OBJ ev);

// Recursive mutexes.
SAL_MUTEX_OBJ SAL_MutexCreate(void);
SAL_BOOL SAL_MutexEnter(SAL_MUTEX_OBJ m);
SAL_BOOL SAL_MutexExit(SAL_MUTEX_OBJ m);
SAL_BOOL SAL_MutexDestroy(SAL_MUTEX_OBJ m);

// Counting semaphores (the maximum is not enforced; releases by 1 only).
SAL_SEM_OBJ SAL_SemaphoreCreate(int initial, int maximum);
SAL_BOOL SAL_SemaphoreRelease(SAL_SEM_OBJ s, int increment);
SAL_BOOL SAL_SemaphoreDestroy(SAL_SEM_OBJ s);

// Waits on an event or a semaphore for up to `timeoutMs` (SAL_WAIT_INFINITE:
// no limit) on the monotonic clock; one of the SAL_WAIT_ results.
int SAL_WaitForSingleObject(SAL_OBJ_REF obj, uint32_t timeoutMs);

// Threads. A thread's record is released when both its handle has been
// destroyed and the thread has ended, whichever comes last.
SAL_THREAD_OBJ SAL_ThreadCreate(SAL_THREAD_ENTRY entry, void* arg);
int SAL_ThreadJoin(SAL_THREAD_OBJ t, uint32_t timeoutMs);
SAL_BOOL SAL_ThreadDestroy(SAL_THREAD_OBJ t);
uint32_t SAL_GetThreadPriority(SAL_THREAD_OBJ t);
SAL_BOOL SAL_SetThreadPriority(SAL_THREAD_OBJ t, uint32_t priority);
uint32_t SAL_ThreadId(void);

// Periodic timers, each on a thread of its own.
SAL_TIMER_OBJ SAL_TimerCreate(SAL_TIMER_CALLBACK cb, void* arg, uint32_t periodMs);
SAL_BOOL SAL_TimerUpdate(SAL_TIMER_OBJ timer, uint32_t periodMs);
SAL_BOOL SAL_TimerDestroy(SAL_TIMER_OBJ timer);

// Module, time, memory, process.
void SAL_InitModule(void);
void SAL_Destroy(void* ignored);
// Milliseconds of the monotonic clock, truncated to 32 bits; differences of
// two ticks are taken as unsigned 32-bit values.
uint32_t SAL_GetTickCountInMsec(void);
void SAL_Sleep(int ms);
void SAL_uSleep(int us);
void* SAL_MemAlloc(uint32_t n);
void SAL_MemFree(void* p);
uint8_t* SAL_MemMapBuf(uint8_t* buffer, uint32_t length, uint32_t permissions);
SAL_BOOL SAL_MemUnmapBuf(uint8_t* buffer, uint32_t length);
uint32_t SAL_GetProcessId(void);
int SAL_GetLastError(void);

// Reads the property `id` from the cached configuration text into `out`
// (`outBytes` long): an int for integer properties, a terminated string for
// string properties; *written (when given) receives 4 or the string length.
SAL_BOOL SAL_GetSysProperty(SAL_PROP_IDS id, void* out, uint32_t outBytes, uint32_t* written);

#ifdef __cplusplus
}
#endif

#endif  // PERIPHERALS_IMAGER_SAL_SAL_H
