// Reference counting, native handles, the value types and call status.
#include <android/log.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace android {

// ---- RefBase ---------------------------------------------------------------
// The strong count starts at kInitialStrong so that the first strong
// reference can be told apart from a count that fell back to zero.
static constexpr int32_t kInitialStrong = 1 << 28;

// The count block is allocated apart from the object so that weak references can still consult it
// after the object is gone. mBase is then a stale address and may be used only after a strong
// reference has been gained.
class RefBase::weakref_impl : public RefBase::weakref_type {
 public:
  explicit weakref_impl(RefBase* base) : mBase(base) {}
  std::atomic<int32_t> mStrong{kInitialStrong};
  std::atomic<int32_t> mWeak{0};
  RefBase* const mBase;
};

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
  // An object destroyed without ever having a strong reference frees its
  // count block here unless weak references still hold it.
  if (mRefs->mStrong.load() == kInitialStrong && mRefs->mWeak.load() == 0) delete mRefs;
}

// Each strong reference also takes a weak one, which keeps the count block alive at least as long
// as any strong holder.
void RefBase::incStrong(const void* id) const {
  mRefs->incWeak(id);
  int32_t c = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
  // The first reference moves the count from 2^28 to 2^28 + 1, and removing the bias leaves 1.
  // fetch_add returns the exact initial value to one caller only, so the bias is removed once.
  if (c == kInitialStrong) mRefs->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
}

void RefBase::decStrong(const void* id) const {
  // The pointer is copied out first because this object may be deleted below, while the block is
  // still needed for decWeak.
  weakref_impl* refs = mRefs;
  int32_t c = refs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
  if (c == 1) {
    // The strong count is 0 here, not kInitialStrong, so the destructor leaves the count block to
    // the decWeak that follows.
    delete this;
  }
  refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const { return mRefs->mStrong.load(std::memory_order_relaxed); }

RefBase* RefBase::weakref_type::refBase() const { return static_cast<const weakref_impl*>(this)->mBase; }

void RefBase::weakref_type::incWeak(const void*) {
  static_cast<weakref_impl*>(this)->mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void*) {
  auto* impl = static_cast<weakref_impl*>(this);
  int32_t c = impl->mWeak.fetch_sub(1, std::memory_order_acq_rel);
  if (c != 1) return;
  // Deleting the object is enough in this case, because ~RefBase sees the untouched strong count
  // and a weak count of 0 and frees the block itself. Otherwise the object went with its last
  // strong reference and only the block remains.
  if (impl->mStrong.load() == kInitialStrong) {
    // Never held strongly: the last weak reference owns the object.
    delete impl->mBase;
  } else {
    delete impl;
  }
}

// Tries to turn a weak reference into a strong one. The weak count is raised first, as incStrong
// does, and given back on failure.
bool RefBase::weakref_type::attemptIncStrong(const void* id) {
  incWeak(id);
  auto* impl = static_cast<weakref_impl*>(this);
  int32_t cur = impl->mStrong.load(std::memory_order_relaxed);
  // A count of 0 means the object is gone or going and must not be revived; kInitialStrong means
  // it never had a strong owner, which is refused too. A failed exchange reloads cur, so both
  // conditions are tested again.
  while (cur > 0 && cur != kInitialStrong) {
    if (impl->mStrong.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) return true;
  }
  decWeak(id);
  return false;
}

// The caller receives one weak count and must give it back with decWeak; getWeakRefs returns the
// same block without adding one.
RefBase::weakref_type* RefBase::createWeak(const void* id) const {
  mRefs->incWeak(id);
  return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const { return mRefs; }

const char* statusToString(status_t status) {
  switch (status) {
    case OK: return "OK";
    case UNKNOWN_ERROR: return "UNKNOWN_ERROR";
    case NO_MEMORY: return "NO_MEMORY";
    case INVALID_OPERATION: return "INVALID_OPERATION";
    case BAD_VALUE: return "BAD_VALUE";
    case BAD_TYPE: return "BAD_TYPE";
    case NAME_NOT_FOUND: return "NAME_NOT_FOUND";
    case DEAD_OBJECT: return "DEAD_OBJECT";
    case FAILED_TRANSACTION: return "FAILED_TRANSACTION";
    case BAD_INDEX: return "BAD_INDEX";
    case NOT_ENOUGH_DATA: return "NOT_ENOUGH_DATA";
    case TIMED_OUT: return "TIMED_OUT";
    case UNKNOWN_TRANSACTION: return "UNKNOWN_TRANSACTION";
    case UNEXPECTED_NULL: return "UNEXPECTED_NULL";
    // Unlisted codes share this word, so callers that need to tell them apart print the number as
    // well, as Status::description does.
    default: return "status";
  }
}

}  // namespace android

// ---- native handles --------------------------------------------------------
extern "C" native_handle_t* native_handle_create(int numFds, int numInts) {
  // Bounding both counts first also keeps the size computation below from overflowing.
  if (numFds < 0 || numInts < 0 || numFds > NATIVE_HANDLE_MAX_FDS || numInts > NATIVE_HANDLE_MAX_INTS) return nullptr;
  const size_t size = sizeof(native_handle_t) + sizeof(int) * static_cast<size_t>(numFds + numInts);
  auto* h = static_cast<native_handle_t*>(malloc(size));
  if (h == nullptr) return nullptr;
  h->version = sizeof(native_handle_t);
  h->numFds = numFds;
  h->numInts = numInts;
  // Descriptor slots start at -1, which native_handle_close skips, so a partly filled handle can
  // be closed without touching descriptor 0. With two descriptors and three integers the array is
  // -1, -1, 0, 0, 0.
  for (int i = 0; i < numFds + numInts; ++i) h->data[i] = i < numFds ? -1 : 0;
  return h;
}

extern "C" int native_handle_close(const native_handle_t* h) {
  if (h == nullptr) return -EINVAL;
  for (int i = 0; i < h->numFds; ++i)
    if (h->data[i] >= 0) close(h->data[i]);
  return 0;
}

// Frees the memory only. An owner calls native_handle_close first, since the descriptor numbers
// are lost here.
extern "C" int native_handle_delete(native_handle_t* h) {
  if (h == nullptr) return -EINVAL;
  free(h);
  return 0;
}

// Duplicates each descriptor, so the clone can be closed independently of the source. One failed
// dup, including that of a negative descriptor, fails the whole clone.
extern "C" native_handle_t* native_handle_clone(const native_handle_t* h) {
  if (h == nullptr) return nullptr;
  native_handle_t* c = native_handle_create(h->numFds, h->numInts);
  if (c == nullptr) return nullptr;
  for (int i = 0; i < h->numFds; ++i) {
    c->data[i] = dup(h->data[i]);
    if (c->data[i] < 0) {
      // Shortening the count limits the close to the descriptors duplicated so far.
      c->numFds = i;
      native_handle_close(c);
      native_handle_delete(c);
      return nullptr;
    }
  }
  memcpy(&c->data[h->numFds], &h->data[h->numFds], sizeof(int) * static_cast<size_t>(h->numInts));
  return c;
}

namespace android {
namespace hardware {

namespace details {
void logAlwaysFatal(const char* text) { logAlwaysFatal("HidlSupport", text); }
void logAlwaysFatal(const char* tag, const char* text) {
  __android_log_write(ANDROID_LOG_FATAL, tag, text);
  fprintf(stderr, "%s: %s\n", tag, text);
  // The call does not return, so code after a failed check can rely on the condition.
  abort();
}
}  // namespace details

// ---- hidl_string -----------------------------------------------------------
static const char kEmpty[] = "";

// An empty string points at a shared static terminator and owns nothing, so c_str() is valid
// without an allocation and clear() has nothing to free.
hidl_string::hidl_string() : mBuffer(kEmpty), mSize(0), mOwnsBuffer(false) {}
hidl_string::~hidl_string() { clear(); }
hidl_string::hidl_string(const char* s) : hidl_string() {
  if (s) copyFrom(s, strlen(s));
}
hidl_string::hidl_string(const char* s, size_t length) : hidl_string() { copyFrom(s, length); }
hidl_string::hidl_string(const std::string& s) : hidl_string() { copyFrom(s.data(), s.size()); }
hidl_string::hidl_string(const hidl_string& other) : hidl_string() { copyFrom(other.mBuffer, other.mSize); }
hidl_string::hidl_string(hidl_string&& other) noexcept : hidl_string() { moveFrom(std::move(other)); }
hidl_string& hidl_string::operator=(const hidl_string& other) {
  if (this != &other) {
    clear();
    copyFrom(other.mBuffer, other.mSize);
  }
  return *this;
}
hidl_string& hidl_string::operator=(hidl_string&& other) noexcept {
  if (this != &other) {
    clear();
    moveFrom(std::move(other));
  }
  return *this;
}
hidl_string& hidl_string::operator=(const char* s) {
  clear();
  if (s) copyFrom(s, strlen(s));
  return *this;
}
hidl_string& hidl_string::operator=(const std::string& s) {
  clear();
  copyFrom(s.data(), s.size());
  return *this;
}
// Replaces the buffer pointer without freeing the old one, so the string must be empty or cleared
// before the call. For size 0 it stays on the shared empty buffer. The terminator is added here,
// so data need not have one.
void hidl_string::copyFrom(const char* data, size_t size) {
  if (size > UINT32_MAX) details::logAlwaysFatal("string size can't exceed 2^32 bytes.");
  if (size == 0) return;
  char* buf = new char[size + 1];
  memcpy(buf, data, size);
  buf[size] = '\0';
  mBuffer = buf;
  mSize = static_cast<uint32_t>(size);
  mOwnsBuffer = true;
}
// Takes over the pointer together with its ownership flag, so a borrowed buffer stays borrowed.
// The source is reset to empty, which prevents a second delete.
void hidl_string::moveFrom(hidl_string&& other) {
  mBuffer = other.mBuffer;
  mSize = other.mSize;
  mOwnsBuffer = other.mOwnsBuffer;
  other.mBuffer = kEmpty;
  other.mSize = 0;
  other.mOwnsBuffer = false;
}
// Borrows the caller's memory without a copy: data must outlive this string and any string moved
// from it, whereas a copy gets its own buffer.
void hidl_string::setToExternal(const char* data, size_t size) {
  if (size > UINT32_MAX) details::logAlwaysFatal("string size can't exceed 2^32 bytes.");
  clear();
  mBuffer = data;
  mSize = static_cast<uint32_t>(size);
  mOwnsBuffer = false;
}
void hidl_string::clear() {
  if (mOwnsBuffer) delete[] mBuffer;
  mBuffer = kEmpty;
  mSize = 0;
  mOwnsBuffer = false;
}
// Lengths are compared before bytes, so strings with embedded zero bytes compare in full.
bool operator==(const hidl_string& a, const hidl_string& b) {
  return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
// A null pointer equals no string, not even an empty one.
bool operator==(const hidl_string& a, const char* b) { return b != nullptr && a == hidl_string(b); }
bool operator==(const hidl_string& a, const std::string& b) {
  return a.size() == b.size() && memcmp(a.c_str(), b.data(), a.size()) == 0;
}
bool operator<(const hidl_string& a, const hidl_string& b) { return std::string(a) < std::string(b); }

// ---- hidl_handle -----------------------------------------------------------
hidl_handle::hidl_handle(const hidl_handle& other) : hidl_handle() { *this = other; }
hidl_handle::hidl_handle(hidl_handle&& other) noexcept : mHandle(other.mHandle), mOwnsHandle(other.mOwnsHandle) {
  other.mHandle = nullptr;
  other.mOwnsHandle = false;
}
hidl_handle::~hidl_handle() { freeHandle(); }
// Copying always gives an owned clone, even when the source only borrows its handle, and aborts if
// the clone fails. The self check comes first because freeHandle would destroy the source.
hidl_handle& hidl_handle::operator=(const hidl_handle& other) {
  if (this == &other) return *this;
  freeHandle();
  if (other.mHandle != nullptr) {
    mHandle = native_handle_clone(other.mHandle);
    if (mHandle == nullptr) details::logAlwaysFatal("Failed to clone native_handle in hidl_handle.");
    mOwnsHandle = true;
  }
  return *this;
}
hidl_handle& hidl_handle::operator=(hidl_handle&& other) noexcept {
  if (this != &other) {
    freeHandle();
    mHandle = other.mHandle;
    mOwnsHandle = other.mOwnsHandle;
    other.mHandle = nullptr;
    other.mOwnsHandle = false;
  }
  return *this;
}
// Only borrows the handle: it is neither closed nor freed here, so the caller must keep it valid
// while this object refers to it.
hidl_handle& hidl_handle::operator=(const native_handle_t* handle) {
  freeHandle();
  mHandle = handle;
  mOwnsHandle = false;
  return *this;
}
// With shouldOwn set, both the descriptors and the memory pass to this object. The memory must
// come from native_handle_create, because native_handle_delete releases it with free.
void hidl_handle::setTo(native_handle_t* handle, bool shouldOwn) {
  freeHandle();
  mHandle = handle;
  mOwnsHandle = shouldOwn;
}
void hidl_handle::freeHandle() {
  if (mOwnsHandle && mHandle != nullptr) {
    native_handle_t* h = const_cast<native_handle_t*>(mHandle);
    native_handle_close(h);
    native_handle_delete(h);
  }
  mHandle = nullptr;
  mOwnsHandle = false;
}

// ---- Status ----------------------------------------------------------------
Status Status::fromExceptionCode(int32_t exceptionCode) { return fromExceptionCode(exceptionCode, ""); }
Status Status::fromExceptionCode(int32_t exceptionCode, const char* message) {
  Status s;
  s.setException(exceptionCode, message);
  return s;
}
Status Status::fromStatusT(status_t status) {
  Status s;
  s.setFromStatusT(status);
  return s;
}
// Any exception other than EX_NONE gets UNKNOWN_ERROR as its error code, since no transport status
// is involved. A null message becomes an empty one.
void Status::setException(int32_t ex, const char* message) {
  mException = ex;
  mErrorCode = ex == EX_NONE ? OK : UNKNOWN_ERROR;
  mMessage = message ? message : "";
}
// OK yields a plain success; any other value becomes EX_TRANSACTION_FAILED with the original code
// kept, and an earlier message is dropped.
void Status::setFromStatusT(status_t status) {
  mException = status == OK ? EX_NONE : EX_TRANSACTION_FAILED;
  mErrorCode = status;
  mMessage.clear();
}
std::string Status::description() const {
  if (mException == EX_NONE) return "No error";
  std::string s = "Status(" + std::to_string(mException);
  // The status name and number appear only for transport failures, where mErrorCode carries the
  // real cause.
  if (mException == EX_TRANSACTION_FAILED) s += ", " + std::string(statusToString(mErrorCode)) + " " + std::to_string(mErrorCode);
  s += "): '" + mMessage + "'";
  return s;
}

namespace details {
// Aborts the process with the description when the call failed, and does nothing on success.
void return_status::assertOk() const {
  if (!isOk()) logAlwaysFatal(("Failed HIDL return status not checked: " + description()).c_str());
}
}  // namespace details

}  // namespace hardware
}  // namespace android
