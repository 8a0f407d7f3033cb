// The parcel: scalars in a 4-byte aligned stream, objects in a table that
// the stream references in order. See hwbinder/Parcel.h for the checks.
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <string.h>
#include <unistd.h>

#include "connection.h"

namespace android {
namespace hardware {

namespace {
constexpr uint32_t kObjectTag = 0x4f424a00;  // "OBJ" + kind
constexpr uint32_t kBuffer = 1;
constexpr uint32_t kHandle = 2;
constexpr uint32_t kBinder = 3;
constexpr uint32_t kFlatMagic = 0x48504331;  // "HPC1"
// Rounds up to a multiple of 4, so pad4(5) is 8 and pad4(8) stays 8. For n within 3 of the size_t
// maximum the sum wraps to a small value, so callers bound n first.
constexpr size_t pad4(size_t n) { return (n + 3) & ~size_t{3}; }
constexpr size_t pad8(size_t n) { return (n + 7) & ~size_t{7}; }
}  // namespace

// One entry of the object table. The stream holds only a tag and this entry's index; the payload
// lives here. parent and offset have meaning only when hasParent is set, and then name an earlier
// buffer and the byte position of the pointer field that refers to this object.
struct Parcel::Object {
  uint32_t kind = 0;
  bool isNull = false;
  bool hasParent = false;
  size_t parent = 0;
  size_t offset = 0;
  // kBuffer
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  // kHandle: a copy of the handle's header and values; its descriptors are
  // the writer's (in process) or received ones that the parcel closes.
  native_handle_t* handle = nullptr;
  bool ownsFds = false;
  // kBinder
  sp<IBinder> binder;

  // The handle block is always the parcel's own copy and is freed, but its descriptors are closed
  // only when ownsFds is set, which unflatten does. A handle written in this process leaves the
  // writer's descriptors open.
  ~Object() {
    if (handle != nullptr) {
      if (ownsFds) native_handle_close(handle);
      native_handle_delete(handle);
    }
  }
};

Parcel::Parcel() = default;
Parcel::~Parcel() = default;

// Destroys every object, so buffer, handle and string pointers handed out by earlier reads become
// invalid and received descriptors are closed. Both cursors go back to zero together, because the
// stream position and the next expected object must agree.
void Parcel::freeData() {
  mData.clear();
  mObjects.clear();
  mDataPos = 0;
  mNextObject = 0;
}

size_t Parcel::dataSize() const { return mData.size(); }
size_t Parcel::dataPosition() const { return mDataPos; }
size_t Parcel::objectCount() const { return mObjects.size(); }

// Appends size bytes and zero-fills up to the next multiple of 4, so the stream length stays a
// multiple of 4, which unflatten insists on. Five bytes take up eight. When the limit would be
// passed, nothing is appended.
status_t Parcel::writeAligned(const void* data, size_t size) {
  const size_t padded = pad4(size);
  if (mData.size() + padded > kMaxDataSize) return NO_MEMORY;
  const size_t at = mData.size();
  mData.resize(at + padded, 0);
  if (size) memcpy(mData.data() + at, data, size);
  return OK;
}

status_t Parcel::readAligned(void* data, size_t size) const {
  const size_t padded = pad4(size);
  // The position is compared with the size first because the subtraction is unsigned and would
  // wrap if the position were past the end. The padding must be present too, not just the value,
  // and a failed read leaves the position alone.
  if (mDataPos > mData.size() || mData.size() - mDataPos < padded) return NOT_ENOUGH_DATA;
  memcpy(data, mData.data() + mDataPos, size);
  mDataPos += padded;
  return OK;
}

// Small integers are widened to a full 32-bit word and cut back on reading: -1 is stored as
// 0xffffffff and readInt8 returns -1 again. Each takes four bytes of stream.
status_t Parcel::writeInt8(int8_t v) { return writeInt32(v); }
status_t Parcel::writeUint8(uint8_t v) { return writeUint32(v); }
status_t Parcel::writeBool(bool v) { return writeInt32(v ? 1 : 0); }
status_t Parcel::writeInt32(int32_t v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeUint32(uint32_t v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeInt64(int64_t v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeUint64(uint64_t v) { return writeAligned(&v, sizeof v); }
status_t Parcel::readInt32(int32_t* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readUint32(uint32_t* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readInt64(int64_t* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readUint64(uint64_t* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readInt8(int8_t* v) const {
  int32_t w = 0;
  status_t err = readInt32(&w);
  if (err == OK) *v = static_cast<int8_t>(w);
  return err;
}
status_t Parcel::readUint8(uint8_t* v) const {
  uint32_t w = 0;
  status_t err = readUint32(&w);
  if (err == OK) *v = static_cast<uint8_t>(w);
  return err;
}
status_t Parcel::readBool(bool* v) const {
  int32_t w = 0;
  status_t err = readInt32(&w);
  if (err != OK) return err;
  // Only the two values writeBool produces are accepted. The word has been consumed by then, and
  // *v is left unset.
  if (w != 0 && w != 1) return BAD_VALUE;
  *v = w != 0;
  return OK;
}

// Stores the length without the terminator, then the characters with it. "abcd" gives a word
// holding 4 and five bytes padded to eight, twelve in all. s must not be null, since strlen reads
// it.
status_t Parcel::writeCString(const char* s) {
  const size_t len = strlen(s);
  if (len > kMaxDataSize) return BAD_VALUE;
  status_t err = writeUint32(static_cast<uint32_t>(len));
  if (err != OK) return err;
  return writeAligned(s, len + 1);
}

// Returns a pointer into the parcel's own data rather than a copy, so it lasts only until that
// data is changed or freed. Null means failure, and the position is then back where it started.
const char* Parcel::readCString() const {
  const size_t start = mDataPos;
  uint32_t len = 0;
  if (readUint32(&len) != OK) return nullptr;
  const size_t avail = mData.size() - mDataPos;
  if (static_cast<size_t>(len) + 1 > avail || pad4(static_cast<size_t>(len) + 1) > avail) {
    mDataPos = start;
    return nullptr;
  }
  const char* s = reinterpret_cast<const char*>(mData.data() + mDataPos);
  // The terminator must sit exactly at len with no earlier zero byte, so strlen on the result
  // equals the stored length and callers may use plain C string functions.
  if (s[len] != '\0' || memchr(s, '\0', len) != nullptr) {
    mDataPos = start;
    return nullptr;
  }
  mDataPos += pad4(static_cast<size_t>(len) + 1);
  return s;
}

status_t Parcel::writeInterfaceToken(const char* descriptor) { return writeCString(descriptor); }

// Consumes the token as it checks it, so the arguments that follow can be read next. A well-formed
// token with a different name is consumed as well; only a malformed one leaves the position
// unchanged.
bool Parcel::enforceInterface(const char* descriptor) const {
  const char* token = readCString();
  return token != nullptr && strcmp(token, descriptor) == 0;
}

// Adds two words, the tag with the kind in its low byte and the table index. A handle at index 5
// becomes 0x4f424a02 followed by 5.
status_t Parcel::writeObjectRef(uint32_t kind, size_t index) {
  status_t err = writeUint32(kObjectTag | kind);
  if (err != OK) return err;
  return writeUint32(static_cast<uint32_t>(index));
}

// Objects are read strictly in the order written, each once: a stream
// reference must name the next unread object and its kind.
status_t Parcel::nextObject(uint32_t kind, size_t* index) const {
  // A failure puts the position back before the tag, so a mismatch consumes nothing.
  const size_t start = mDataPos;
  uint32_t tag = 0, idx = 0;
  if (readUint32(&tag) != OK || readUint32(&idx) != OK) {
    mDataPos = start;
    return NOT_ENOUGH_DATA;
  }
  // The index is compared with the range before the table is accessed. The kind is checked twice,
  // in the stream tag and in the table entry, because the two are stored separately and must
  // agree.
  if (tag != (kObjectTag | kind) || idx != mNextObject || idx >= mObjects.size() || mObjects[idx]->kind != kind) {
    mDataPos = start;
    return BAD_VALUE;
  }
  ++mNextObject;
  *index = idx;
  return OK;
}

// Copies the caller's bytes into a new table entry, so the source may change or go away
// afterwards. The handle returned is the table index, which the embedded writers take as
// parent_handle.
status_t Parcel::writeBuffer(const void* buffer, size_t length, size_t* handle) {
  if (length > kMaxBufferSize || (buffer == nullptr && length != 0)) return BAD_VALUE;
  if (mObjects.size() >= kMaxObjects) return NO_MEMORY;
  auto obj = std::make_unique<Object>();
  obj->kind = kBuffer;
  obj->size = length;
  obj->isNull = buffer == nullptr;
  // At least one byte is allocated so that an empty but non-null buffer has an address of its own;
  // isNull alone tells a null buffer from an empty one.
  obj->bytes.reset(new uint8_t[length ? length : 1]);
  if (length) memcpy(obj->bytes.get(), buffer, length);
  const size_t index = mObjects.size();
  mObjects.push_back(std::move(obj));
  status_t err = writeObjectRef(kBuffer, index);
  if (err != OK) {
    // Without its stream reference the entry could never be read, and it would shift the index
    // expected for the next object, so it is taken out again.
    mObjects.pop_back();
    return err;
  }
  *handle = index;
  return OK;
}

// Writes a child buffer and records which pointer field of the parent refers to it. The parent
// must already be in the table, which makes parents always come before their children.
status_t Parcel::writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle, size_t parent_handle,
                                     size_t parent_offset) {
  if (parent_handle >= mObjects.size() || mObjects[parent_handle]->kind != kBuffer) return BAD_VALUE;
  const Object& parent = *mObjects[parent_handle];
  // The field must be 8-byte aligned and lie wholly inside the parent. With a 24-byte parent and
  // 8-byte pointers, offsets 0, 8 and 16 pass, 20 is misaligned, and 24 leaves no room. Testing
  // offset against size first keeps the subtraction from wrapping.
  if (parent_offset % 8 != 0 || parent_offset > parent.size || parent.size - parent_offset < sizeof(void*))
    return BAD_VALUE;
  status_t err = writeBuffer(buffer, length, handle);
  if (err != OK) return err;
  Object& obj = *mObjects[*handle];
  obj.hasParent = true;
  obj.parent = parent_handle;
  obj.offset = parent_offset;
  return OK;
}

// Reads a top-level buffer whose size must match exactly. The address returned belongs to the
// parcel, and a null buffer counts as success with a null result.
status_t Parcel::readNullableBuffer(size_t buffer_size, size_t* handle, const void** buffer_out) const {
  const size_t start = mDataPos, startObj = mNextObject;
  size_t index = 0;
  status_t err = nextObject(kBuffer, &index);
  if (err != OK) return err;
  const Object& obj = *mObjects[index];
  // nextObject has already moved both cursors, so a child buffer or a wrong size has to rewind the
  // stream position and the object index together.
  if (obj.hasParent || obj.size != buffer_size) {
    mDataPos = start;
    mNextObject = startObj;
    return BAD_VALUE;
  }
  *handle = index;
  *buffer_out = obj.isNull ? nullptr : obj.bytes.get();
  return OK;
}

status_t Parcel::readBuffer(size_t buffer_size, size_t* handle, const void** buffer_out) const {
  const void* out = nullptr;
  status_t err = readNullableBuffer(buffer_size, handle, &out);
  if (err != OK) return err;
  // Here the object has been consumed and *handle set, unlike the other failures; *buffer_out is
  // not touched.
  if (out == nullptr) return UNEXPECTED_NULL;
  *buffer_out = out;
  return OK;
}

// The parent must be an earlier, non-null buffer with an aligned pointer
// field at the offset.
status_t Parcel::checkedChild(size_t index, size_t parent_handle, size_t parent_offset) const {
  const Object& obj = *mObjects[index];
  // The link recorded with the object must match the one the reader asks for, so a child cannot be
  // attached to a different field than the one it was written for.
  if (!obj.hasParent || obj.parent != parent_handle || obj.offset != parent_offset) return BAD_VALUE;
  // index is known to be in the table, so requiring a smaller parent index also proves that the
  // parent lookup is in range.
  if (parent_handle >= index || mObjects[parent_handle]->kind != kBuffer) return BAD_VALUE;
  const Object& parent = *mObjects[parent_handle];
  if (parent.isNull || parent_offset % 8 != 0 || parent_offset > parent.size ||
      parent.size - parent_offset < sizeof(void*))
    return BAD_VALUE;
  return OK;
}

// Reads a child buffer and patches its address into the parent, so a struct already obtained from
// the parent becomes usable. The method is const, yet it changes the parent's bytes. Parents have
// to be read before children, as the object order demands.
status_t Parcel::readNullableEmbeddedBuffer(size_t buffer_size, size_t* handle, size_t parent_handle,
                                            size_t parent_offset, const void** buffer_out) const {
  const size_t start = mDataPos, startObj = mNextObject;
  size_t index = 0;
  status_t err = nextObject(kBuffer, &index);
  if (err != OK) return err;
  const Object& obj = *mObjects[index];
  err = checkedChild(index, parent_handle, parent_offset);
  if (err == OK && obj.size != buffer_size) err = BAD_VALUE;
  if (err != OK) {
    mDataPos = start;
    mNextObject = startObj;
    return err;
  }
  // What the kernel does for a real transaction: the parent's pointer
  // field now refers to the child as this process holds it.
  const void* child = obj.isNull ? nullptr : obj.bytes.get();
  // Runs only after every check has passed, since checkedChild is what proves that the pointer
  // fits at this offset. A null child overwrites the field with null.
  memcpy(mObjects[parent_handle]->bytes.get() + parent_offset, &child, sizeof child);
  *handle = index;
  *buffer_out = child;
  return OK;
}

status_t Parcel::readEmbeddedBuffer(size_t buffer_size, size_t* handle, size_t parent_handle, size_t parent_offset,
                                    const void** buffer_out) const {
  const void* out = nullptr;
  status_t err = readNullableEmbeddedBuffer(buffer_size, handle, parent_handle, parent_offset, &out);
  if (err != OK) return err;
  // The parent's field has already been set to null at this point and the child is consumed.
  if (out == nullptr) return UNEXPECTED_NULL;
  *buffer_out = out;
  return OK;
}

// Copies descriptor numbers and integers as they are, without dup, so the result refers to the
// same open files as the source.
static native_handle_t* copyHeader(const native_handle_t* h) {
  native_handle_t* c = native_handle_create(h->numFds, h->numInts);
  if (c != nullptr) memcpy(c->data, h->data, sizeof(int) * static_cast<size_t>(h->numFds + h->numInts));
  return c;
}

// Keeps a copy of the handle but not of its descriptors. The writer must keep them open for as
// long as the parcel, or whatever is flattened from it, still needs them.
status_t Parcel::writeNativeHandleNoDup(const native_handle_t* handle) {
  if (mObjects.size() >= kMaxObjects) return NO_MEMORY;
  auto obj = std::make_unique<Object>();
  obj->kind = kHandle;
  obj->isNull = handle == nullptr;
  if (handle != nullptr) {
    // native_handle_create refuses the same ranges by returning null, which would be reported
    // below as NO_MEMORY; testing here yields BAD_VALUE instead.
    if (handle->numFds < 0 || handle->numInts < 0 || handle->numFds > NATIVE_HANDLE_MAX_FDS ||
        handle->numInts > NATIVE_HANDLE_MAX_INTS)
      return BAD_VALUE;
    obj->handle = copyHeader(handle);
    if (obj->handle == nullptr) return NO_MEMORY;
  }
  const size_t index = mObjects.size();
  mObjects.push_back(std::move(obj));
  status_t err = writeObjectRef(kHandle, index);
  if (err != OK) mObjects.pop_back();
  return err;
}

// The handle returned stays owned by the parcel, so a caller that wants it beyond the parcel's
// life needs a clone. A null handle is a successful read.
status_t Parcel::readNullableNativeHandleNoDup(const native_handle_t** handle) const {
  const size_t start = mDataPos, startObj = mNextObject;
  size_t index = 0;
  status_t err = nextObject(kHandle, &index);
  if (err != OK) return err;
  const Object& obj = *mObjects[index];
  if (obj.hasParent) {
    mDataPos = start;
    mNextObject = startObj;
    return BAD_VALUE;
  }
  *handle = obj.handle;
  return OK;
}

status_t Parcel::writeEmbeddedNativeHandle(const native_handle_t* handle, size_t parent_handle,
                                           size_t parent_offset) {
  if (parent_handle >= mObjects.size() || mObjects[parent_handle]->kind != kBuffer) return BAD_VALUE;
  const Object& parent = *mObjects[parent_handle];
  if (parent_offset % 8 != 0 || parent_offset > parent.size || parent.size - parent_offset < sizeof(void*))
    return BAD_VALUE;
  status_t err = writeNativeHandleNoDup(handle);
  if (err != OK) return err;
  // writeNativeHandleNoDup returns no index, but on success its object is the last one in the
  // table.
  Object& obj = *mObjects.back();
  obj.hasParent = true;
  obj.parent = parent_handle;
  obj.offset = parent_offset;
  return OK;
}

status_t Parcel::readNullableEmbeddedNativeHandle(size_t parent_handle, size_t parent_offset,
                                                  const native_handle_t** handle) const {
  const size_t start = mDataPos, startObj = mNextObject;
  size_t index = 0;
  status_t err = nextObject(kHandle, &index);
  if (err != OK) return err;
  err = checkedChild(index, parent_handle, parent_offset);
  if (err != OK) {
    mDataPos = start;
    mNextObject = startObj;
    return err;
  }
  const native_handle_t* h = mObjects[index]->handle;
  // The parent's field receives the address of the parcel's handle copy, or null, just as for an
  // embedded buffer.
  memcpy(mObjects[parent_handle]->bytes.get() + parent_offset, &h, sizeof h);
  *handle = h;
  return OK;
}

// The entry holds a strong reference, so the binder stays alive until the object table is freed. A
// null binder is recorded as such and still takes an index.
status_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
  if (mObjects.size() >= kMaxObjects) return NO_MEMORY;
  auto obj = std::make_unique<Object>();
  obj->kind = kBinder;
  obj->isNull = binder == nullptr;
  obj->binder = binder;
  const size_t index = mObjects.size();
  mObjects.push_back(std::move(obj));
  status_t err = writeObjectRef(kBinder, index);
  if (err != OK) mObjects.pop_back();
  return err;
}

// No parent check is needed: the writer never links a binder to a buffer, and unflatten refuses
// one that claims to be linked.
status_t Parcel::readNullableStrongBinder(sp<IBinder>* binder) const {
  size_t index = 0;
  status_t err = nextObject(kBinder, &index);
  if (err != OK) return err;
  *binder = mObjects[index]->binder;
  return OK;
}

status_t Parcel::readStrongBinder(sp<IBinder>* binder) const {
  status_t err = readNullableStrongBinder(binder);
  if (err == OK && *binder == nullptr) return UNEXPECTED_NULL;
  return err;
}

// ---- transport form --------------------------------------------------------
namespace {

// Appends fields padded with zeros to 8 bytes, so even a u32 occupies eight. ByteReader steps by
// the same rule, and the two must change together.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>* out) : mOut(out) {}
  void put(const void* p, size_t n) {
    const size_t at = mOut->size();
    mOut->resize(at + pad8(n), 0);
    if (n) memcpy(mOut->data() + at, p, n);
  }
  void u32(uint32_t v) { put(&v, 4); }
  void u64(uint64_t v) { put(&v, 8); }

 private:
  std::vector<uint8_t>* mOut;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* p, size_t n) : mP(p), mN(n) {}
  bool take(void* out, size_t n) {
    const size_t padded = pad8(n);
    // padded < n catches a length so large that rounding up wrapped. mPos never exceeds mN,
    // because it advances only after this test, so the subtraction cannot wrap.
    if (padded < n || mN - mPos < padded) return false;
    if (n) memcpy(out, mP + mPos, n);
    mPos += padded;
    return true;
  }
  bool u32(uint32_t* v) { return take(v, 4); }
  bool u64(uint64_t* v) { return take(v, 8); }
  size_t remaining() const { return mN - mPos; }
  bool atEnd() const { return mPos == mN; }

 private:
  const uint8_t* mP;
  size_t mN;
  size_t mPos = 0;
};

}  // namespace

// Turns the parcel into one byte block plus a list of descriptors. The descriptors are the
// parcel's own numbers, not duplicates, so ownership does not move. After an error the outputs may
// be partly filled and should not be used.
status_t Parcel::flatten(details::Connection& connection, std::vector<uint8_t>* bytes, std::vector<int>* fds) const {
  bytes->clear();
  fds->clear();
  ByteWriter w(bytes);
  w.u32(kFlatMagic);
  w.u32(static_cast<uint32_t>(mData.size()));
  w.u32(static_cast<uint32_t>(mObjects.size()));
  w.put(mData.data(), mData.size());
  for (const auto& o : mObjects) {
    w.u32(o->kind);
    // Bit 0 marks null and bit 1 marks an embedded object, so a null child carries 3. unflatten
    // rejects larger values.
    w.u32((o->isNull ? 1u : 0u) | (o->hasParent ? 2u : 0u));
    w.u64(o->parent);
    w.u64(o->offset);
    if (o->kind == kBuffer) {
      w.u64(o->size);
      w.put(o->bytes.get(), o->size);
    } else if (o->kind == kHandle) {
      if (o->handle != nullptr) {
        w.u32(static_cast<uint32_t>(o->handle->numFds));
        w.u32(static_cast<uint32_t>(o->handle->numInts));
        w.put(&o->handle->data[o->handle->numFds], sizeof(int) * static_cast<size_t>(o->handle->numInts));
        // Only the descriptor count goes into the bytes. The numbers are collected in table order,
        // and unflatten hands them out in that same order, so both loops have to visit handles
        // alike.
        for (int i = 0; i < o->handle->numFds; ++i) fds->push_back(o->handle->data[i]);
      }
    } else {
      uint32_t type = 0;
      uint64_t id = 0;
      status_t err = connection.exportBinder(o->binder, &type, &id);
      if (err != OK) return err;
      w.u32(type);
      w.u64(id);
    }
  }
  return OK;
}

// Rebuilds the parcel from flatten's format and takes over the descriptors: on success the handle
// objects own them, on failure they are closed and the parcel is left empty. The list is emptied
// either way. Reading starts from the beginning.
status_t Parcel::unflatten(details::Connection& connection, const uint8_t* bytes, size_t size,
                           std::vector<int>* fds) {
  freeData();
  size_t fdUsed = 0;
  auto fail = [&](status_t err) {
    // Descriptors not yet owned by a handle object are closed here; the
    // objects close their own as they go.
    for (size_t i = fdUsed; i < fds->size(); ++i) close((*fds)[i]);
    fds->clear();
    freeData();
    return err;
  };
  ByteReader r(bytes, size);
  uint32_t magic = 0, dataSize = 0, count = 0;
  if (!r.u32(&magic) || !r.u32(&dataSize) || !r.u32(&count) || magic != kFlatMagic) return fail(BAD_VALUE);
  // The sizes are compared with the limits and with the bytes actually present before anything is
  // allocated from them.
  if (dataSize > kMaxDataSize || dataSize % 4 != 0 || pad8(dataSize) > r.remaining() || count > kMaxObjects)
    return fail(BAD_VALUE);
  mData.resize(dataSize);
  if (!r.take(mData.data(), dataSize)) return fail(BAD_VALUE);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t kind = 0, flags = 0;
    uint64_t parent = 0, offset = 0;
    if (!r.u32(&kind) || !r.u32(&flags) || !r.u64(&parent) || !r.u64(&offset) || flags > 3) return fail(BAD_VALUE);
    auto obj = std::make_unique<Object>();
    obj->kind = kind;
    obj->isNull = (flags & 1) != 0;
    obj->hasParent = (flags & 2) != 0;
    if (obj->hasParent) {
      // Only earlier objects can be parents, so parent >= i is tested before the table is indexed.
      // The rest repeats the writer's rules, and a binder may not have a parent at all.
      if (kind == kBinder || parent >= i || mObjects[parent]->kind != kBuffer || mObjects[parent]->isNull ||
          offset % 8 != 0 || offset > mObjects[parent]->size || mObjects[parent]->size - offset < sizeof(void*))
        return fail(BAD_VALUE);
      obj->parent = parent;
      obj->offset = offset;
    } else if (parent != 0 || offset != 0) {
      // flatten writes zeros for an object without a parent, so other values mean the flags and
      // the link disagree.
      return fail(BAD_VALUE);
    }
    if (kind == kBuffer) {
      uint64_t len = 0;
      if (!r.u64(&len) || len > kMaxBufferSize || pad8(len) > r.remaining() || (obj->isNull && len != 0))
        return fail(BAD_VALUE);
      obj->size = len;
      obj->bytes.reset(new uint8_t[len ? len : 1]);
      if (!r.take(obj->bytes.get(), len)) return fail(BAD_VALUE);
    } else if (kind == kHandle) {
      if (!obj->isNull) {
        uint32_t numFds = 0, numInts = 0;
        // numFds is held against the descriptors not yet handed out, so a handle cannot claim more
        // than arrived with the message.
        if (!r.u32(&numFds) || !r.u32(&numInts) || numFds > NATIVE_HANDLE_MAX_FDS ||
            numInts > NATIVE_HANDLE_MAX_INTS || numFds > fds->size() - fdUsed ||
            pad8(sizeof(int) * numInts) > r.remaining())
          return fail(BAD_VALUE);
        obj->handle = native_handle_create(static_cast<int>(numFds), static_cast<int>(numInts));
        if (obj->handle == nullptr) return fail(NO_MEMORY);
        // Advancing fdUsed moves each descriptor out of reach of fail, and ownsFds then makes the
        // object responsible for closing it. Nothing may return between the two steps, or the
        // descriptors would have no owner.
        for (uint32_t k = 0; k < numFds; ++k) obj->handle->data[k] = (*fds)[fdUsed++];
        obj->ownsFds = true;
        if (!r.take(&obj->handle->data[numFds], sizeof(int) * numInts)) {
          // Once in the table, the object is destroyed by freeData inside fail, which closes the
          // descriptors it took.
          mObjects.push_back(std::move(obj));
          return fail(BAD_VALUE);
        }
      }
    } else if (kind == kBinder) {
      uint32_t type = 0;
      uint64_t id = 0;
      if (!r.u32(&type) || !r.u64(&id)) return fail(BAD_VALUE);
      status_t err = connection.importBinder(type, id, &obj->binder);
      if (err != OK) return fail(err);
      // The null flag and the imported binder must agree, because the flag is sent separately from
      // the binder's type and id.
      if ((obj->binder == nullptr) != obj->isNull) return fail(BAD_VALUE);
    } else {
      return fail(BAD_VALUE);
    }
    mObjects.push_back(std::move(obj));
  }
  // Leftover bytes or unclaimed descriptors mean that the message does not match its own counts,
  // so the whole parcel is refused.
  if (!r.atEnd() || fdUsed != fds->size()) return fail(BAD_VALUE);
  // Clears the numbers without closing them, as the handle objects own them now.
  fds->clear();
  return OK;
}

}  // namespace hardware
}  // namespace android
