// Threads and periodic timers of the system abstraction layer.
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <new>
#include <mutex>

#include "peripherals/imager/debug/dbg_log.h"
#include "peripherals/imager/sal/sal_internal.h"

namespace imager {
namespace {

// Runs threads and periodic timers on detached pthreads, using this layer's events for exit and
// wake-up signals. ctl_thread runs the entry and then sets the exit event on which a join waits;
// the handle and the thread each hold a reference to the record. A timer is such a thread
// alternating between a timed wait and its callback, while its period and flags sit in a list
// entry under one lock. Updating or destroying a timer changes the entry under that lock and sets
// the event to wake the thread. The flags exited and abandoned settle whether the destroyer or the
// timer thread frees the entry.
unsigned Hex(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The record behind a thread handle. It is shared by the handle and the
// running thread and freed by whichever lets go last, so a handle destroyed
// after a timed-out join never frees the record of a thread still running.
struct threadCtl_s {
  std::atomic<int> id{0};
  std::atomic<int> state{0};  // 0 created, 1 running, 2 finished
  pthread_t ptt{};
  SAL_EVENT_OBJ evExit = SAL_INVALID_HANDLE;  // set when the entry returns
  SAL_THREAD_ENTRY entry = nullptr;
  void* arg = nullptr;
  // One reference for the handle and one for ctl_thread. A creation that fails has no thread, so
  // it deletes the record directly instead of counting down.
  std::atomic<int> refs{2};
};

// Raised when a thread starts and lowered when its handle is destroyed, not when the thread ends.
std::atomic<int> s_iThreads{0};

void Unref(threadCtl_s* t) {
  // fetch_sub returns the count before the subtraction: the first caller sees 2 and leaves, the
  // second sees 1 and frees. The acquire-release order makes the first caller's writes visible
  // before the delete.
  if (t->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  SAL_EventDestroy(t->evExit);
  delete t;
}

void* ctl_thread(void* p) {
  auto* t = static_cast<threadCtl_s*>(p);
  t->id.store(s_iThreads.fetch_add(1) + 1);
  t->state.store(1);
  t->entry(t->arg);
  t->state.store(2);
  // Must come before Unref, which may free the record together with this event. The entry's return
  // value is not kept, so a join learns that the thread ended but not its result.
  SAL_EventSet(t->evExit);
  ICL_TRACE(kTraceObjects, "<ctl_thread [%d] exit", t->id.load());
  Unref(t);
  return nullptr;
}

// Bits of bFlags. RUNNING makes the thread wait for its period instead of without limit; DESTROY
// is not cleared once set and ends the loop at its next check.
enum TimerFlags_s : uint8_t { TIMER_FLAG_RUNNING = 1, TIMER_FLAG_DESTROY = 2 };

// One timer. The list lock guards the flags, the period and the ownership
// fields: whoever takes a timer off the list is responsible for its record,
// and hands it to the timer thread when that thread has not ended yet.
struct TimerObject_s {
  TimerObject_s* next = nullptr;  // link of s_timerList
  SAL_TIMER_OBJ Timer = -1;
  SAL_THREAD_OBJ pThread = SAL_INVALID_HANDLE;
  SAL_EVENT_OBJ pEvent = SAL_INVALID_HANDLE;
  SAL_TIMER_CALLBACK Callback = nullptr;
  void* Arg = nullptr;
  uint32_t dwTimeout = 0;
  uint8_t bFlags = 0;
  bool linked = false;
  bool exited = false;     // the timer thread has ended
  bool abandoned = false;  // the thread frees the record when it ends
};

struct TimerList {
  std::mutex lock;
  TimerObject_s* head = nullptr;
  // The next timer number. It only grows, so the number of a destroyed timer does not find a newer
  // one.
  intptr_t s_timerCount = 0;

  void Append(TimerObject_s* t) {
    TimerObject_s** p = &head;
    while (*p != nullptr) p = &(*p)->next;
    *p = t;
    t->next = nullptr;
    t->linked = true;
  }
  void Unlink(TimerObject_s* t) {
    for (TimerObject_s** p = &head; *p != nullptr; p = &(*p)->next) {
      if (*p == t) {
        *p = t->next;
        break;
      }
    }
    t->next = nullptr;
    t->linked = false;
  }
  // The caller must hold the lock, and keep it while it uses the result unless it unlinks the
  // timer first; otherwise the timer thread could free the entry meanwhile.
  TimerObject_s* Lookup(SAL_TIMER_OBJ handle) {
    for (TimerObject_s* t = head; t != nullptr; t = t->next) {
      if (t->Timer == handle) return t;
    }
    ICL_TRACE(kTraceError, "[SAL]lookupTimer FAILED Timer=%x", static_cast<unsigned>(handle));
    return nullptr;
  }
};

TimerList& Timers() {
  static TimerList* list = new TimerList;  // outlives every timer thread
  return *list;
}

// Must run after the timer thread has left its wait and loop, and by one owner. When the timer
// thread itself calls it, destroying the handle drops one reference, and ctl_thread still holds
// the other. The entry goes back to the heap without a destructor call, so its members must not
// need one.
void FreeTimer(TimerObject_s* t) {
  SAL_ThreadDestroy(t->pThread);
  SAL_EventDestroy(t->pEvent);
  SAL_MemFree(t);
}

void* timer_thread(void* p) {
  auto* t = static_cast<TimerObject_s*>(p);
  TimerList& list = Timers();
  uint32_t period = 0;
  bool running = false;
  {
    // SAL_TimerCreate holds this lock until the entry is complete and linked, so the thread cannot
    // run ahead of its own creation.
    std::lock_guard<std::mutex> g(list.lock);
    period = t->dwTimeout;
    running = (t->bFlags & TIMER_FLAG_RUNNING) != 0;
  }
  ICL_TRACE(kTraceCalls, ">[SAL]timer_thread[%x]: Starting pv=%x, timeout=%d", Hex(t), Hex(t->Arg),
            static_cast<int>(period));
  for (;;) {
    const uint32_t wait = running ? period : SAL_WAIT_INFINITE;
    ICL_TRACE(kTraceCalls, "[SAL]timer_thread waiting %d ms...\n", running ? static_cast<int>(period) : -1);
    // A timeout and a set event are handled alike: unless DESTROY is set, the callback runs. An
    // update therefore triggers the callback at once, and the new period starts after it returns.
    const int ret = SAL_WaitForSingleObject(t->pEvent, wait);
    ICL_TRACE(kTraceCalls, "[SAL]timer_thread: Wait ret = %d after %d ms\n", ret,
              running ? static_cast<int>(period) : -1);
    {
      std::lock_guard<std::mutex> g(list.lock);
      if (t->bFlags & TIMER_FLAG_DESTROY) break;
    }
    // Called without the list lock, so the callback may itself update or create timers; std::mutex
    // is not recursive.
    const SAL_TIMER_RESULT r =
        t->Callback != nullptr ? t->Callback(reinterpret_cast<SAL_TIMER_OBJ>(t), t->Arg) : SAL_TIMER_STOP;
    std::lock_guard<std::mutex> g(list.lock);
    // Checked again because the timer may have been destroyed during the callback. Its destroyer
    // has then already unlinked it and decides who frees it, so the callback's result no longer
    // matters.
    if (t->bFlags & TIMER_FLAG_DESTROY) break;
    if (r != SAL_TIMER_CONTINUE) {
      if (t->linked) {
        // Stopped by its callback: nobody else can reach it any more.
        list.Unlink(t);
        t->abandoned = true;
      }
      break;
    }
    ICL_TRACE(kTraceCalls, "[SAL]timer_thread: cb ret'd SAL_TIMER_CONTINUE\n");
    t->bFlags |= TIMER_FLAG_RUNNING;
    // Read again after each callback, which is how a period changed by SAL_TimerUpdate takes
    // effect. The time spent in the callback is not subtracted: a period of 100 ms with a 30 ms
    // callback fires about every 130 ms.
    period = t->dwTimeout;
    running = true;
  }
  ICL_TRACE(kTraceObjects, "[SAL]timer_thread: pTimer=%x EXIT", Hex(t));
  bool freeIt = false;
  {
    // The exit mark and the look at abandoned happen under one lock, so the destroyer either sees
    // exited and frees the entry, or has set abandoned first and leaves it to this thread.
    std::lock_guard<std::mutex> g(list.lock);
    t->exited = true;
    freeIt = t->abandoned;
  }
  if (freeIt) FreeTimer(t);
  return nullptr;
}

}  // namespace

// Ends every timer at SAL_Destroy: their threads free them when they end.
void StopAllTimers() {
  TimerList& list = Timers();
  // Held for the whole sweep, but the threads are not waited for; a callback in progress may still
  // be running when this returns.
  std::lock_guard<std::mutex> g(list.lock);
  while (list.head != nullptr) {
    TimerObject_s* t = list.head;
    list.Unlink(t);
    t->bFlags |= TIMER_FLAG_DESTROY;
    SAL_EventSet(t->pEvent);
    if (t->exited) {
      FreeTimer(t);
    } else {
      t->abandoned = true;
    }
  }
}

}  // namespace imager

using imager::Hex;
using imager::kTraceCalls;
using imager::kTraceError;
using imager::kTraceObjects;
using imager::threadCtl_s;
using imager::TimerObject_s;

extern "C" {

// The record is filled in completely before pthread_create, as the new thread may read it at once.
// The thread is detached, so its end is learnt through the exit event and not through
// pthread_join.
SAL_THREAD_OBJ SAL_ThreadCreate(SAL_THREAD_ENTRY entry, void* arg) {
  auto* t = new (std::nothrow) threadCtl_s;
  if (t == nullptr) return SAL_INVALID_HANDLE;
  t->evExit = SAL_EventCreate(0);
  t->entry = entry;
  t->arg = arg;
  int ret = -1;
  if (t->evExit != SAL_INVALID_HANDLE && entry != nullptr) {
    pthread_attr_t attr;
    ret = pthread_attr_init(&attr);
    if (ret == 0) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      ret = pthread_create(&t->ptt, &attr, imager::ctl_thread, t);
      pthread_attr_destroy(&attr);
    }
  }
  if (ret != 0) {
    ICL_TRACE(kTraceError, "<SAL_ThreadCreate FAILED, ret=%d, errno=%d\n", ret, errno);
    // Also reached when the event could not be created; SAL_EventDestroy ignores the invalid
    // handle.
    SAL_EventDestroy(t->evExit);
    delete t;
    return SAL_INVALID_HANDLE;
  }
  ICL_TRACE(kTraceObjects, "<SAL_ThreadCreate: %x SUCCESS (count=%d, ptc=%x, size=%d)", Hex(t),
            imager::s_iThreads.load(), Hex(t), static_cast<int>(sizeof(threadCtl_s)));
  return t;
}

int SAL_ThreadJoin(SAL_THREAD_OBJ h, uint32_t timeoutMs) {
  if (!imager::ValidHandle(h)) return SAL_WAIT_NOT_WAITABLE;
  auto* t = static_cast<threadCtl_s*>(h);
  ICL_TRACE(kTraceCalls, ">SAL_ThreadJoin(%x, %d) Thread=%x", Hex(t), static_cast<int>(timeoutMs), Hex(t));
  // The exit event is auto-reset, so the thread's end satisfies one join; another join on the same
  // handle would wait out its timeout.
  const int ret = SAL_WaitForSingleObject(t->evExit, timeoutMs);
  ICL_TRACE(kTraceCalls, "<SAL_ThreadJoin: Thread=%x ret=%d", Hex(t), ret);
  return ret;
}

SAL_BOOL SAL_ThreadDestroy(SAL_THREAD_OBJ h) {
  if (!imager::ValidHandle(h)) {
    ICL_TRACE(kTraceError, "<SAL_ThreadDestroy: FAILED pThread=%x", Hex(h));
    return 0;
  }
  imager::s_iThreads.fetch_sub(1);
  // Gives up the handle's reference without stopping or waiting for the thread. The handle must
  // not be used afterwards, even if the thread is still running.
  imager::Unref(static_cast<threadCtl_s*>(h));
  return 1;
}

uint32_t SAL_GetThreadPriority(SAL_THREAD_OBJ) { return 0; }

SAL_BOOL SAL_SetThreadPriority(SAL_THREAD_OBJ, uint32_t) { return 1; }

uint32_t SAL_ThreadId(void) { return static_cast<uint32_t>(pthread_self()); }

SAL_TIMER_OBJ SAL_TimerCreate(SAL_TIMER_CALLBACK cb, void* arg, uint32_t periodMs) {
  ICL_TRACE(kTraceCalls, ">[SAL]TimerCreate %d ms", static_cast<int>(periodMs));
  auto* t = static_cast<TimerObject_s*>(imager::SAL_MemAllocClr(sizeof(TimerObject_s)));
  if (t == nullptr) return -1;
  // Puts the member initialisers over the zeroed memory; without them the handles would start as
  // null and the timer number as 0, which is a valid number.
  new (t) TimerObject_s;
  imager::TimerList& list = imager::Timers();
  // Taken before the thread starts. Otherwise a short period and a callback that stops could try
  // to retire the timer before its handle is stored and the entry linked.
  std::lock_guard<std::mutex> g(list.lock);
  t->Callback = cb;
  t->Arg = arg;
  t->dwTimeout = periodMs;
  t->bFlags = imager::TIMER_FLAG_RUNNING;
  t->pEvent = SAL_EventCreate(0);
  if (t->pEvent != SAL_INVALID_HANDLE) t->pThread = SAL_ThreadCreate(imager::timer_thread, t);
  if (t->pEvent == SAL_INVALID_HANDLE || t->pThread == SAL_INVALID_HANDLE) {
    ICL_TRACE(kTraceError, "[SAL]TimerCreate FAILED-2");
    SAL_EventDestroy(t->pEvent);
    SAL_MemFree(t);
    return -1;
  }
  t->Timer = list.s_timerCount++;
  list.Append(t);
  ICL_TRACE(kTraceObjects, "<[SAL]TimerCreate pTimer=%x, size=%d", Hex(t), static_cast<int>(sizeof(TimerObject_s)));
  return t->Timer;
}

SAL_BOOL SAL_TimerUpdate(SAL_TIMER_OBJ timer, uint32_t periodMs) {
  imager::TimerList& list = imager::Timers();
  std::lock_guard<std::mutex> g(list.lock);
  TimerObject_s* t = list.Lookup(timer);
  if (t == nullptr || (t->bFlags & imager::TIMER_FLAG_DESTROY)) {
    ICL_TRACE(kTraceError, "[SAL]TimerUpdate FAILED for Timer %x\n", static_cast<unsigned>(timer));
    return 0;
  }
  t->dwTimeout = periodMs;
  t->bFlags |= imager::TIMER_FLAG_RUNNING;
  ICL_TRACE(kTraceCalls, "<[SAL]TimerUpdate Timer=%x", static_cast<unsigned>(timer));
  return SAL_EventSet(t->pEvent);
}

// Unlinks the timer so no one else can find it, wakes its thread and waits up to 2500 ms for it to
// end. Called from the timer's own callback, the wait runs out in full, the entry is marked
// abandoned, and the thread frees it after the callback returns.
SAL_BOOL SAL_TimerDestroy(SAL_TIMER_OBJ timer) {
  imager::TimerList& list = imager::Timers();
  TimerObject_s* t = nullptr;
  {
    std::lock_guard<std::mutex> g(list.lock);
    t = timer == -1 ? nullptr : list.Lookup(timer);
    if (t == nullptr) {
      ICL_TRACE(kTraceError, "<[SAL] TimerDestroy: FAILED!!! %x not found\n", static_cast<unsigned>(timer));
      return 0;
    }
    ICL_TRACE(kTraceCalls, ">[SAL] TimerDestroy %x", static_cast<unsigned>(timer));
    list.Unlink(t);
    t->bFlags |= imager::TIMER_FLAG_DESTROY;
    SAL_EventSet(t->pEvent);
  }
  // Waits outside the lock, because the timer thread needs the lock to see DESTROY and to mark
  // itself exited.
  SAL_ThreadJoin(t->pThread, 2500);
  bool freeHere = false;
  {
    std::lock_guard<std::mutex> g(list.lock);
    // Decided by exited and not by the join's result, since the thread may have finished between
    // the timeout and this lock.
    freeHere = t->exited;
    if (!freeHere) t->abandoned = true;  // still in its callback: it frees itself
  }
  if (freeHere) imager::FreeTimer(t);
  return 1;
}

void SAL_Destroy(void*) {
  ICL_TRACE(kTraceCalls, ">SAL_Destroy\n");
  imager::StopAllTimers();
  imager::FreeConfigCache();
  ICL_TRACE(kTraceCalls, "<SAL_Destroy\n");
}

}  // extern "C"
