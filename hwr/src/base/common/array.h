// varnel::MutableArray<T>: the engine's growable array.
//
// The array owns an element buffer obtained from Memory::AllocateSized, or views
// outside storage that it does not own (Attach). Growing past the capacity
// reserves the requested size plus the growth step (32 unless changed).
// Allocation failures are reported through _ParseResultWithLogging with
// kOutOfMemory at error level and leave the array as it was; operations then
// return false. A copy that cannot allocate stays empty.
//
// Elements of a view are never destroyed by the array. Elements of the owned
// buffer are constructed in place and destroyed one by one, so T may be any
// copyable type; T must not rely on its address staying fixed while the array
// grows.
#ifndef HWR_SRC_BASE_COMMON_ARRAY_H
#define HWR_SRC_BASE_COMMON_ARRAY_H

#include <cstddef>
#include <functional>
#include <limits>
#include <new>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {

template <class T>
class MutableArray : public BuiltinBase {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  static constexpr size_t kDefaultStep = 32;

  MutableArray() noexcept = default;

  // Deep copy with a buffer of exactly other.Size() elements and the default
  // growth step; stays empty when the buffer cannot be allocated.
  MutableArray(const MutableArray& other) {
    if (other.size_ == 0) return;
    T* storage = Allocate(other.size_);
    if (storage == nullptr) {
      VARNEL_REPORT(kOutOfMemory);
      return;
    }
    CopyConstruct(storage, other.data_, other.size_);
    buffer_ = data_ = storage;
    capacity_ = size_ = other.size_;
  }

  // Replaces the elements by copies of other's. The capacity grows to exactly
  // other.Size() when short; on failure the array is unchanged and the
  // failure is reported.
  MutableArray& operator=(const MutableArray& other) {
    if (this == &other) return *this;
    if (capacity_ < other.size_ && !Reserve(other.size_)) {
      VARNEL_REPORT(kOutOfMemory);
      return *this;
    }
    const size_t common = size_ < other.size_ ? size_ : other.size_;
    for (size_t i = 0; i < common; ++i) data_[i] = other.data_[i];
    if (other.size_ > size_) {
      CopyConstruct(data_ + size_, other.data_ + size_, other.size_ - size_);
    } else {
      DestroyOwned(data_ + other.size_, size_ - other.size_);
    }
    size_ = other.size_;
    return *this;
  }

  // Moves take the storage (owned or viewed) and leave `other` empty.
  MutableArray(MutableArray&& other) noexcept { Steal(other); }
  MutableArray& operator=(MutableArray&& other) noexcept {
    if (this != &other) {
      DestroyAllocData();
      Steal(other);
    }
    return *this;
  }

  ~MutableArray() override { DestroyAllocData(); }

  // Raises the capacity to at least n (exactly n when it grows), keeping the
  // elements.
  bool Reserve(size_t n) {
    if (n <= capacity_) return true;
    T* storage = Allocate(n);
    if (storage == nullptr) return VARNEL_REPORT(kOutOfMemory) == kSuccess;
    CopyConstruct(storage, data_, size_);
    DestroyOwned(data_, size_);
    Free(buffer_, capacity_);
    buffer_ = data_ = storage;
    capacity_ = n;
    return true;
  }

  // Raises the capacity to at least n, and when it grows to at least twice
  // what it was: for an array appended to piece by piece (a stroke at a
  // time), whose exact reservations would copy it whole for every piece.
  bool ReserveGrowing(size_t n) {
    if (n <= capacity_) return true;
    return Reserve(capacity_ <= std::numeric_limits<size_t>::max() / 2 && n < 2 * capacity_
                       ? 2 * capacity_
                       : n);
  }

  // Sets the size to n: shrinking destroys the elements from n on; growing
  // past the capacity first reserves n plus the growth step, then fills the
  // new places with copies of `value` (which may be an element of this array).
  bool Resize(size_t n, const T& value = T()) {
    if (n <= size_) {
      DestroyOwned(data_ + n, size_ - n);
      size_ = n;
      return true;
    }
    if (n > capacity_) {
      if (Holds(&value, 1)) {
        const T copy(value);  // the old storage goes away below
        return Resize(n, copy);
      }
      const bool fits = n <= std::numeric_limits<size_t>::max() - step_;
      if (!fits || !Reserve(n + step_)) return VARNEL_REPORT(kOutOfMemory) == kSuccess;
    }
    for (size_t i = size_; i < n; ++i) ::new (static_cast<void*>(data_ + i)) T(value);
    size_ = n;
    return true;
  }

  // Appends one element: Resize(Size() + 1, value).
  bool PushBack(const T& value) { return Resize(size_ + 1, value); }

  // Inserts copies of the `count` elements at `first` before `position`
  // (which may equal Size()). The source may lie inside this array.
  bool Insert(size_t position, const T* first, size_t count) {
    if (position > size_) return VARNEL_REPORT(kOutOfRange) == kSuccess;
    if (count == 0) return true;
    if (Holds(first, count)) {
      MutableArray copy;
      if (!copy.Reserve(count)) return false;
      for (size_t i = 0; i < count; ++i) copy.PushBack(first[i]);
      return Insert(position, copy.data_, count);
    }
    if (count > std::numeric_limits<size_t>::max() - step_ - size_) {
      return VARNEL_REPORT(kOutOfMemory) == kSuccess;
    }
    const size_t n = size_ + count;
    if (n > capacity_ && !Reserve(n + step_)) return VARNEL_REPORT(kOutOfMemory) == kSuccess;
    // Move the tail up, constructing the places beyond the old end.
    for (size_t i = size_; i-- > position;) {
      if (i + count >= size_) {
        ::new (static_cast<void*>(data_ + i + count)) T(data_[i]);
      } else {
        data_[i + count] = data_[i];
      }
    }
    for (size_t j = 0; j < count; ++j) {
      if (position + j < size_) {
        data_[position + j] = first[j];
      } else {
        ::new (static_cast<void*>(data_ + position + j)) T(first[j]);
      }
    }
    size_ = n;
    return true;
  }

  // Removes up to `count` elements starting at `position`.
  bool Erase(size_t position, size_t count) {
    if (position > size_) return VARNEL_REPORT(kOutOfRange) == kSuccess;
    if (count > size_ - position) count = size_ - position;
    for (size_t i = position; i + count < size_; ++i) data_[i] = data_[i + count];
    DestroyOwned(data_ + size_ - count, count);
    size_ -= count;
    return true;
  }

  // Destroys the elements and sets the size to 0; the storage stays.
  void Clear() {
    DestroyOwned(data_, size_);
    size_ = 0;
  }

  // Destroys the elements and frees the owned buffer; the array is then empty
  // without storage.
  void DestroyAllocData() {
    DestroyOwned(data_, size_);
    Free(buffer_, capacity_);
    buffer_ = data_ = nullptr;
    capacity_ = size_ = 0;
  }

  // Views `size` elements of outside storage (for example a loaded table)
  // without owning them. The storage must outlive the view; growing the array
  // copies the elements into a buffer of its own.
  void Attach(T* data, size_t size) {
    DestroyAllocData();
    data_ = data;
    capacity_ = size_ = size;
  }

  // Checked access: an index at or beyond the size is reported with
  // kOutOfRange and yields a default-constructed scratch element instead of
  // touching memory outside the array.
  T& At(size_t i) {
    if (i >= size_) {
      VARNEL_REPORT(kOutOfRange);
      return Scratch();
    }
    return data_[i];
  }
  const T& At(size_t i) const {
    if (i >= size_) {
      VARNEL_REPORT(kOutOfRange);
      return Scratch();
    }
    return data_[i];
  }

  // Unchecked access.
  T& operator[](size_t i) noexcept { return data_[i]; }
  const T& operator[](size_t i) const noexcept { return data_[i]; }

  T* Data() noexcept { return data_; }
  const T* Data() const noexcept { return data_; }
  size_t Size() const noexcept { return size_; }
  size_t Capacity() const noexcept { return capacity_; }
  bool Empty() const noexcept { return size_ == 0; }
  size_t Step() const noexcept { return step_; }
  void SetStep(size_t step) noexcept { step_ = step; }
  // True while the elements are outside storage that the array does not own.
  bool IsView() const noexcept { return buffer_ == nullptr && data_ != nullptr; }

  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }

 private:
  // Storage for n elements, or null after a report (also when n * sizeof(T)
  // does not fit in size_t).
  static T* Allocate(size_t n) {
    void* p = nullptr;
    if (n <= std::numeric_limits<size_t>::max() / sizeof(T)) p = Memory::AllocateSized(n * sizeof(T));
    if (p == nullptr) VARNEL_REPORT(kOutOfMemory);
    return static_cast<T*>(p);
  }

  // Frees storage of Allocate(n) (n is the capacity it was made with).
  static void Free(T* storage, size_t n) noexcept { Memory::DeallocateSized(storage, n * sizeof(T)); }

  void Steal(MutableArray& other) noexcept {
    buffer_ = other.buffer_;
    data_ = other.data_;
    capacity_ = other.capacity_;
    size_ = other.size_;
    step_ = other.step_;
    other.buffer_ = other.data_ = nullptr;
    other.capacity_ = other.size_ = 0;
  }

  // Whether [p, p + n) overlaps the elements (std::less gives a total order
  // even for pointers into different arrays).
  bool Holds(const T* p, size_t n) const {
    const std::less<const T*> before;
    return before(p, data_ + size_) && before(data_, p + n);
  }

  static void CopyConstruct(T* to, const T* from, size_t n) {
    for (size_t i = 0; i < n; ++i) ::new (static_cast<void*>(to + i)) T(from[i]);
  }

  // Destroys elements of the owned buffer; viewed elements belong to their
  // storage's owner and are left alone.
  void DestroyOwned(T* p, size_t n) {
    if (buffer_ == nullptr) return;
    for (size_t i = 0; i < n; ++i) p[i].~T();
  }

  static T& Scratch() {
    thread_local T scratch;
    scratch = T();
    return scratch;
  }

  T* buffer_ = nullptr;  // owned storage, null when viewing or empty
  T* data_ = nullptr;    // elements in use (the buffer or viewed storage)
  size_t capacity_ = 0;
  size_t size_ = 0;
  size_t step_ = kDefaultStep;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_ARRAY_H
