// Lockable base of every exported implementation object, and the assignment
// pattern they share.
#ifndef HWR_SRC_HWR_API_V1_IMPL_CONTEXT_H
#define HWR_SRC_HWR_API_V1_IMPL_CONTEXT_H

#include "hwr/src/base/port/mutex.h"

namespace varnel {

template <class T>
class Context : public MutexBase {
 public:
  Context() = default;
  ~Context() override = default;
  virtual bool Empty() const = 0;
  virtual void Clear() = 0;
  virtual T& operator=(const T& other) = 0;
};

// Holds the locks of an assignment: the target's first, then the source's;
// released in the reverse order. Assigning an object to itself locks once.
class AssignmentLock {
 public:
  AssignmentLock(const MutexBase& target, const MutexBase& source)
      : target_(target), source_(&source == &target ? nullptr : &source) {
    target_.Lock();
    if (source_ != nullptr) source_->Lock();
  }
  ~AssignmentLock() {
    if (source_ != nullptr) source_->UnLock();
    target_.UnLock();
  }
  AssignmentLock(const AssignmentLock&) = delete;
  AssignmentLock& operator=(const AssignmentLock&) = delete;

  // False when target and source are the same object.
  bool distinct() const { return source_ != nullptr; }

 private:
  const MutexBase& target_;
  const MutexBase* source_;
};

}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_IMPL_CONTEXT_H
