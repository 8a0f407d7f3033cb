// Tensor containers of the DNN runtime.
//
// MatrixBase<Container, N> owns an N-dimensional array stored row by row (the
// last axis varies fastest): element (i0, ..., iN-1) lies at index
// ((i0 * d1 + i1) * d2 + ...) * dN-1 + iN-1. The owner keeps data.size() equal
// to the product of the dimensions.
//
// DnnTensorView<T, N> is a non-owning description of such data, passed by
// value between the runtime and its layers. Whoever hands a view out keeps
// the data alive and unmoved while the view is in use. A view with null
// pointers and zero extents stands for no data.
#ifndef HWR_SRC_DNN_TENSOR_H
#define HWR_SRC_DNN_TENSOR_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace varnel {

template <class Container, size_t N>
class MatrixBase {
 public:
  MatrixBase() = default;
  MatrixBase(const MatrixBase&) = default;
  MatrixBase(MatrixBase&&) noexcept = default;
  MatrixBase& operator=(const MatrixBase&) = default;
  MatrixBase& operator=(MatrixBase&&) noexcept = default;
  virtual ~MatrixBase() = default;

  uint64_t dims[N] = {};  // extent of each axis, d0 first
  Container data;         // the elements, row by row
};

namespace dnn {

template <class T, size_t N>
struct DnnTensorView {
  T* begin = nullptr;     // first element
  T* end = nullptr;       // one past the last element
  uint64_t dims[N] = {};  // extents, d0 first

  // Number of elements between begin and end.
  size_t Size() const { return static_cast<size_t>(end - begin); }
};

// Buffers of at least this many bytes (the network output of some 950
// frames, a layer's float output of some 5,700 frames of 92 values: beyond
// a normal line, whose buffers stay in the heap for the next call) are
// mapped from the system on their own and unmapped when freed, instead of
// coming from the C library's heap: freed there, they would stay resident
// after the call (the top of a worker thread's heap is not trimmed) and
// would raise the library's threshold for later mappings, so that other
// buffers stayed too. Kept storage (below) stays mapped between calls.
inline constexpr std::size_t kMappedBufferBytes = std::size_t{2} << 20;

// Storage of `bytes` (at least kMappedBufferBytes) mapped for one buffer;
// throws std::bad_alloc when the system has none.
void* MapBuffer(std::size_t bytes);
// Returns storage from MapBuffer of the same size to the system.
void UnmapBuffer(void* p, std::size_t bytes) noexcept;

// Allocation of the runtime's tensors: from the heap, or mapped on its own
// from kMappedBufferBytes on.
template <class T>
struct BufferAllocator {
  using value_type = T;
  BufferAllocator() = default;
  template <class U>
  BufferAllocator(const BufferAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < kMappedBufferBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(MapBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kMappedBufferBytes) {
      std::allocator<T>().deallocate(p, n);
    } else {
      UnmapBuffer(p, n * sizeof(T));
    }
  }
  friend bool operator==(const BufferAllocator&, const BufferAllocator&) { return true; }
};

// Tensor storage whose elements are initialised as usual.
template <class T>
using BufferVector = std::vector<T, BufferAllocator<T>>;

// Allocator whose elements start uninitialised: for work buffers in which
// every element that is read has been written first, so growing them costs
// no fill.
template <class T>
struct UninitializedAllocator : BufferAllocator<T> {
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator&) {
    return true;
  }
};

// Storage of a layer's work buffers and outputs.
using WorkVector = std::vector<float, UninitializedAllocator<float>>;

// View of a whole matrix: its first and one-past-last element and its
// dimensions.
template <class T, class A, size_t N>
DnnTensorView<T, N> MakeView(MatrixBase<std::vector<T, A>, N>& m) {
  DnnTensorView<T, N> v;
  v.begin = m.data.data();
  v.end = m.data.data() + m.data.size();
  for (size_t i = 0; i < N; ++i) v.dims[i] = m.dims[i];
  return v;
}

// Product of `n` extents; false when it does not fit in size_t.
inline bool ElementCount(const uint64_t* dims, size_t n, size_t* count) {
  uint64_t total = 1;
  for (size_t i = 0; i < n; ++i) {
    if (__builtin_mul_overflow(total, dims[i], &total)) return false;
  }
  if (total > SIZE_MAX / sizeof(float)) return false;
  *count = static_cast<size_t>(total);
  return true;
}

// Sets the dimensions of `m` and its storage to that many zeros. False, with
// `m` untouched, when the element count overflows. The storage is reused when
// it is large enough.
template <class T, class A, size_t N>
bool ResizeZero(MatrixBase<std::vector<T, A>, N>& m, const uint64_t (&dims)[N]) {
  size_t count = 0;
  if (!ElementCount(dims, N, &count)) return false;
  m.data.assign(count, T());
  for (size_t i = 0; i < N; ++i) m.dims[i] = dims[i];
  return true;
}

// Sets the dimensions of `m` and the size of its storage without filling it:
// with an UninitializedAllocator the elements hold whatever was there (the
// caller writes every element it reads). Storage that is large enough is
// reused; it is reallocated only to grow.
template <class T, class A, size_t N>
bool ResizeForOverwrite(MatrixBase<std::vector<T, A>, N>& m, const uint64_t (&dims)[N]) {
  size_t count = 0;
  if (!ElementCount(dims, N, &count)) return false;
  m.data.resize(count);
  for (size_t i = 0; i < N; ++i) m.dims[i] = dims[i];
  return true;
}

// Storage of fewer than kKeptBufferElements elements and kKeptBufferBytes
// bytes is kept when a buffer is released: a normal line (with the cursive
// package up to some 700 frames) runs again without allocating and without
// touching fresh pages. Larger storage (a long ink) goes back to the system
// at once, so that no call holds its peak memory after it returns. (The
// byte limit is met first by the network output with logarithms, 24 bytes
// an element; the element limit by the float buffers.)
inline constexpr std::size_t kKeptBufferElements = std::size_t{1} << 17;
inline constexpr std::size_t kKeptBufferBytes = std::size_t{3} << 19;
// A pass over more steps than this is far beyond a normal line: its buffers,
// even those within the kept sizes, are not kept after it (they would hold
// the long ink's sizes, not a normal line's, till the next call).
inline constexpr std::size_t kKeptPassSteps = 1024;
// Set on the thread that releases the buffers of such a pass.
inline thread_local bool release_all_storage = false;

// Sets release_all_storage for its lifetime when `on` (never clears it).
class ScopedReleaseAllStorage {
 public:
  explicit ScopedReleaseAllStorage(bool on) : saved_(release_all_storage) {
    release_all_storage = saved_ || on;
  }
  ~ScopedReleaseAllStorage() { release_all_storage = saved_; }
  ScopedReleaseAllStorage(const ScopedReleaseAllStorage&) = delete;
  ScopedReleaseAllStorage& operator=(const ScopedReleaseAllStorage&) = delete;

 private:
  bool saved_;
};

// Set on the thread that releases the buffers of a network whose passes
// stay within kKeptPassSteps: its storage is kept whatever its size, so
// that passes of the same length run again in the pages of the last one
// (unmapping and mapping them again cost each long pass thousands of page
// faults). The network bounds what is kept: it lets the buffers go when a
// much shorter pass follows, or when a pass is beyond kKeptPassSteps.
inline thread_local bool keep_all_storage = false;

// Sets keep_all_storage to `on` for its lifetime.
class ScopedKeepAllStorage {
 public:
  explicit ScopedKeepAllStorage(bool on) : saved_(keep_all_storage) { keep_all_storage = on; }
  ~ScopedKeepAllStorage() { keep_all_storage = saved_; }
  ScopedKeepAllStorage(const ScopedKeepAllStorage&) = delete;
  ScopedKeepAllStorage& operator=(const ScopedKeepAllStorage&) = delete;

 private:
  bool saved_;
};

// Notes that ReleaseStorage freed a buffer beyond the kept sizes, on
// whichever thread ran the pass: the call was unusually large, and the heap
// is trimmed after it. The note lives in the runtime's own library
// (dnn.cpp), so that the function interface, a library of its own whose
// names are not exported, reads the note the runtime writes.
void NoteLargeStorageReleased();

// Empties the vector, keeping its storage only within the kept sizes, or
// whatever its size while keep_all_storage is set (and not at all while
// release_all_storage is set).
template <class T, class A>
void ReleaseStorage(std::vector<T, A>& v) {
  if (release_all_storage ||
      (!keep_all_storage && (v.capacity() >= kKeptBufferElements ||
                             v.capacity() * sizeof(T) >= kKeptBufferBytes))) {
    NoteLargeStorageReleased();
    std::vector<T, A>().swap(v);
  } else {
    v.clear();
  }
}

// After a call whose passes freed unusually large buffers: the C library
// keeps freed heap pages for reuse, so a long ink's peak would stay resident
// after the call; hand the free pages back to the system. Calls on lines of
// usual length skip this and reuse the heap without new page faults.
void ReturnReleasedStorage();

// Hands the free heap pages back to the system now, whatever was freed (an
// engine closed with its packages).
void ReturnFreeStorage();

// Dimensions to 0 and no elements; storage within the kept sizes is kept
// for the next pass (it goes with the matrix, or is replaced when a
// larger pass needs more).
template <class T, class A, size_t N>
void ReleaseMatrix(MatrixBase<std::vector<T, A>, N>& m) {
  for (size_t i = 0; i < N; ++i) m.dims[i] = 0;
  ReleaseStorage(m.data);
}

}  // namespace dnn
}  // namespace varnel

#endif  // HWR_SRC_DNN_TENSOR_H
