#include "hwr/src/base/port/mutex.h"

#include <cerrno>
#include <cstdlib>

#include "hwr/src/base/common/result.h"

namespace varnel {

MutexBase::MutexBase() { pthread_mutex_init(&mutex_, nullptr); }

// The default POSIX mutex holds no resources on this platform; the lock is
// left as it is so that an object destroyed while a thread still holds it does
// not fail here.
MutexBase::~MutexBase() = default;

void MutexBase::Lock() const {
  if (pthread_mutex_lock(&mutex_) != 0) VARNEL_LOG_ERROR("Error Mutex Lock");
}

void MutexBase::UnLock() const {
  if (pthread_mutex_unlock(&mutex_) != 0) VARNEL_LOG_ERROR("Error Mutex Lock");
}

TinyMutex::~TinyMutex() = default;

Mutex::~Mutex() {
  if (mutex_ == nullptr) return;
  // Unlocking a mutex that is not locked is undefined; only this object's own
  // lock is released.
  if (locked_) pthread_mutex_unlock(mutex_);
  if (pthread_mutex_destroy(mutex_) != 0) VARNEL_LOG_ERROR("pthread_mutex_destroy error\n");
  std::free(mutex_);
}

int Mutex::Init(void* attributes) {
  if (mutex_ != nullptr) return EBUSY;
  auto* mutex = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
  if (mutex == nullptr) return ENOMEM;
  const int result = pthread_mutex_init(mutex, static_cast<pthread_mutexattr_t*>(attributes));
  if (result != 0) {
    std::free(mutex);
    return result;
  }
  mutex_ = mutex;
  return 0;
}

bool Mutex::Lock() {
  if (mutex_ != nullptr && pthread_mutex_lock(mutex_) == 0) locked_ = true;
  return locked_;
}

bool Mutex::UnLock() {
  if (mutex_ != nullptr && pthread_mutex_unlock(mutex_) == 0) locked_ = false;
  return locked_;
}

Condition::~Condition() {
  if (condition_ == nullptr) return;
  pthread_cond_broadcast(condition_);
  pthread_cond_destroy(condition_);
  std::free(condition_);
}

int Condition::Init(void* attributes) {
  if (condition_ != nullptr) return EBUSY;
  auto* condition = static_cast<pthread_cond_t*>(std::malloc(sizeof(pthread_cond_t)));
  if (condition == nullptr) return ENOMEM;
  const int result = pthread_cond_init(condition, static_cast<pthread_condattr_t*>(attributes));
  if (result != 0) {
    std::free(condition);
    return result;
  }
  condition_ = condition;
  return 0;
}

int Condition::Wait(Mutex* mutex) {
  if (condition_ == nullptr || mutex == nullptr || mutex->native() == nullptr) return EINVAL;
  return pthread_cond_wait(condition_, mutex->native());
}

int Condition::Signal() { return condition_ == nullptr ? EINVAL : pthread_cond_signal(condition_); }

int Condition::Broadcast() {
  return condition_ == nullptr ? EINVAL : pthread_cond_broadcast(condition_);
}

}  // namespace varnel
