// Porting layer: locks and conditions over POSIX threads.
//
// MutexBase is the engine's lock: objects shared between threads derive from
// it and hold it around every access. TinyMutex is the type of function-local
// static locks. Mutex and Condition are wrappers offered to embedding
// programs; the engine itself does not use them.
#ifndef HWR_SRC_BASE_PORT_MUTEX_H
#define HWR_SRC_BASE_PORT_MUTEX_H

#include <pthread.h>

namespace varnel {

class MutexBase {
 public:
  MutexBase();
  virtual ~MutexBase();

  MutexBase(const MutexBase&) = delete;
  MutexBase& operator=(const MutexBase&) = delete;

  // Lock / unlock the member mutex. A failing call writes "Error Mutex Lock"
  // at error level and returns normally.
  void Lock() const;
  void UnLock() const;

 private:
  mutable pthread_mutex_t mutex_;
};

// Lock type of function-local static locks.
class TinyMutex : public MutexBase {
 public:
  TinyMutex() = default;
  ~TinyMutex() override;
};

// Holds a MutexBase for the life of a scope.
class ScopedLock {
 public:
  explicit ScopedLock(const MutexBase& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~ScopedLock() { mutex_.UnLock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  const MutexBase& mutex_;
};

// A POSIX mutex on the C heap, created by Init.
class Mutex {
 public:
  Mutex() = default;
  // Unlocks the mutex when this object locked it, then destroys and frees it
  // (a failed destroy writes "pthread_mutex_destroy error\n").
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Creates the mutex with `attributes` (a pthread_mutexattr_t*, or null for
  // the defaults). Returns pthread's result, ENOMEM when no memory was
  // obtained, EBUSY when the mutex already exists.
  int Init(void* attributes);
  // Both return whether the mutex is locked after the call: true after a
  // successful Lock, false after a successful UnLock, the previous state when
  // the call fails (also before Init).
  bool Lock();
  bool UnLock();

  pthread_mutex_t* native() { return mutex_; }

 private:
  pthread_mutex_t* mutex_ = nullptr;
  bool locked_ = false;
};

// A POSIX condition variable on the C heap, created by Init.
class Condition {
 public:
  Condition() = default;
  // Broadcasts, then destroys and frees the condition.
  ~Condition();

  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Creates the condition with `attributes` (a pthread_condattr_t*, or null).
  // Returns pthread's result, ENOMEM when no memory was obtained, EBUSY when
  // it already exists.
  int Init(void* attributes);
  // Waits with the POSIX mutex of `mutex` (locked by the caller). EINVAL
  // before Init or without a mutex.
  int Wait(Mutex* mutex);
  int Signal();
  int Broadcast();

 private:
  pthread_cond_t* condition_ = nullptr;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_PORT_MUTEX_H
