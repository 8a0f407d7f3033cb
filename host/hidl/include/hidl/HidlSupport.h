// Host substitute of the HIDL value types: hidl_string, hidl_vec<T> and
// hidl_handle, each a 16-byte header (pointer, 32-bit count, ownership flag)
// that records carry in their wire layout, and the death recipient
// interface.
//
// A value that owns its buffer frees it; a value read from a parcel refers
// into the parcel's storage and owns nothing. Copies are always deep.
#ifndef HOST_HIDL_HIDLSUPPORT_H
#define HOST_HIDL_HIDLSUPPORT_H
#include <cutils/native_handle.h>
#include <stddef.h>
#include <stdint.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace android {
namespace hidl::base::V1_0 {
struct IBase;
}  // namespace hidl::base::V1_0

namespace hardware {

class Parcel;

namespace details {
// Ends the process with `text` under the log tag "HidlSupport".
[[noreturn]] void logAlwaysFatal(const char* text);
// Ends the process with `text` under `tag`.
[[noreturn]] void logAlwaysFatal(const char* tag, const char* text);
}  // namespace details

class hidl_string {
 public:
  hidl_string();
  ~hidl_string();
  hidl_string(const char* s);  // NOLINT: implicit, as the platform type
  hidl_string(const char* s, size_t length);
  hidl_string(const std::string& s);  // NOLINT
  hidl_string(const hidl_string& other);
  hidl_string(hidl_string&& other) noexcept;
  hidl_string& operator=(const hidl_string& other);
  hidl_string& operator=(hidl_string&& other) noexcept;
  hidl_string& operator=(const char* s);
  hidl_string& operator=(const std::string& s);

  const char* c_str() const { return mBuffer; }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  operator std::string() const { return std::string(mBuffer, mSize); }
  // Refers to `data` (NUL-terminated at data[size]) without owning it.
  void setToExternal(const char* data, size_t size);
  void clear();

  static constexpr size_t kOffsetOfBuffer = 0;

 private:
  friend status_t readEmbeddedFromParcel(const hidl_string&, const Parcel&, size_t, size_t);
  void copyFrom(const char* data, size_t size);
  void moveFrom(hidl_string&& other);

  const char* mBuffer;
  uint32_t mSize;
  bool mOwnsBuffer;
  uint8_t mPad[3] = {};
};
static_assert(sizeof(hidl_string) == 16, "hidl_string wire header is 16 bytes");

bool operator==(const hidl_string& a, const hidl_string& b);
bool operator==(const hidl_string& a, const char* b);
bool operator==(const hidl_string& a, const std::string& b);
bool operator<(const hidl_string& a, const hidl_string& b);

template <typename T>
class hidl_vec {
 public:
  hidl_vec() : mBuffer(nullptr), mSize(0), mOwnsBuffer(true) {}
  hidl_vec(size_t size) : hidl_vec() { resize(size); }  // NOLINT
  hidl_vec(std::initializer_list<T> list) : hidl_vec() { assign(list.begin(), list.size()); }
  hidl_vec(const std::vector<T>& v) : hidl_vec() { assign(v.data(), v.size()); }  // NOLINT
  hidl_vec(const hidl_vec& other) : hidl_vec() { assign(other.mBuffer, other.mSize); }
  hidl_vec(hidl_vec&& other) noexcept : mBuffer(other.mBuffer), mSize(other.mSize), mOwnsBuffer(other.mOwnsBuffer) {
    other.mBuffer = nullptr;
    other.mSize = 0;
    other.mOwnsBuffer = true;
  }
  ~hidl_vec() { clear(); }
  hidl_vec& operator=(const hidl_vec& other) {
    if (this != &other) {
      clear();
      assign(other.mBuffer, other.mSize);
    }
    return *this;
  }
  hidl_vec& operator=(hidl_vec&& other) noexcept {
    if (this != &other) {
      clear();
      mBuffer = other.mBuffer;
      mSize = other.mSize;
      mOwnsBuffer = other.mOwnsBuffer;
      other.mBuffer = nullptr;
      other.mSize = 0;
      other.mOwnsBuffer = true;
    }
    return *this;
  }
  size_t size() const { return mSize; }
  T* data() { return mBuffer; }
  const T* data() const { return mBuffer; }
  T& operator[](size_t i) { return mBuffer[i]; }
  const T& operator[](size_t i) const { return mBuffer[i]; }
  T* begin() { return mBuffer; }
  T* end() { return mBuffer + mSize; }
  const T* begin() const { return mBuffer; }
  const T* end() const { return mBuffer + mSize; }
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }
  // Refers to `data` without owning it (or owning it when shouldOwn, in
  // which case it must come from new T[]).
  void setToExternal(T* data, size_t size, bool shouldOwn = false) {
    if (size > UINT32_MAX) details::logAlwaysFatal("external vector size exceeds 2^32 elements.");
    clear();
    mBuffer = data;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = shouldOwn;
  }
  void resize(size_t size) {
    if (size > UINT32_MAX) details::logAlwaysFatal("hidl_vec can't hold more than 2^32 elements.");
    T* fresh = size ? new T[size]() : nullptr;
    const size_t keep = size < mSize ? size : mSize;
    for (size_t i = 0; i < keep; ++i) fresh[i] = std::move(mBuffer[i]);
    clear();
    mBuffer = fresh;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = true;
  }
  void clear() {
    if (mOwnsBuffer) delete[] mBuffer;
    mBuffer = nullptr;
    mSize = 0;
    mOwnsBuffer = true;
  }
  bool operator==(const hidl_vec& o) const {
    if (mSize != o.mSize) return false;
    for (size_t i = 0; i < mSize; ++i)
      if (!(mBuffer[i] == o.mBuffer[i])) return false;
    return true;
  }
  bool operator!=(const hidl_vec& o) const { return !(*this == o); }

  static constexpr size_t kOffsetOfBuffer = 0;

 private:
  template <typename U>
  friend status_t readEmbeddedFromParcel(const hidl_vec<U>&, const Parcel&, size_t, size_t, size_t*);
  void assign(const T* data, size_t size) {
    if (size > UINT32_MAX) details::logAlwaysFatal("hidl_vec can't hold more than 2^32 elements.");
    mBuffer = size ? new T[size] : nullptr;
    for (size_t i = 0; i < size; ++i) mBuffer[i] = data[i];
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = true;
  }

  T* mBuffer;
  uint32_t mSize;
  bool mOwnsBuffer;
  uint8_t mPad[3] = {};
};

class hidl_handle {
 public:
  hidl_handle() : mHandle(nullptr), mOwnsHandle(false) {}
  hidl_handle(const native_handle_t* handle) : mHandle(handle), mOwnsHandle(false) {}  // NOLINT
  // Copies clone the handle (descriptors duplicated) and own the clone.
  hidl_handle(const hidl_handle& other);
  hidl_handle(hidl_handle&& other) noexcept;
  ~hidl_handle();
  hidl_handle& operator=(const hidl_handle& other);
  hidl_handle& operator=(hidl_handle&& other) noexcept;
  hidl_handle& operator=(const native_handle_t* handle);
  // Refers to `handle`, owning it (closing and deleting it) when shouldOwn.
  void setTo(native_handle_t* handle, bool shouldOwn = false);
  const native_handle_t* getNativeHandle() const { return mHandle; }
  const native_handle_t* operator->() const { return mHandle; }
  operator const native_handle_t*() const { return mHandle; }

 private:
  friend status_t readEmbeddedFromParcel(const hidl_handle&, const Parcel&, size_t, size_t);
  void freeHandle();

  const native_handle_t* mHandle;
  bool mOwnsHandle;
  uint8_t mPad[7] = {};
};
static_assert(sizeof(hidl_handle) == 16, "hidl_handle wire header is 16 bytes");

// Receives the death of a remote object that it was linked to. Called on a
// binder thread of this process.
class hidl_death_recipient : virtual public RefBase {
 public:
  virtual void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

}  // namespace hardware
}  // namespace android

#endif  // HOST_HIDL_HIDLSUPPORT_H
