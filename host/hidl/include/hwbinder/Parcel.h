// Host substitute of the hwbinder parcel: a stream of scalars and interface
// tokens plus a table of objects (buffers, embedded child buffers, native
// handles and binders) referenced from the stream in the order written.
//
// Every read is checked against what the parcel holds: a scalar past the
// end, an object of another kind or out of order, a buffer of another size,
// a child buffer under another parent or at another offset, a string
// without its terminator, and a count that does not match its buffer are
// refused with an error and leave the caller's data untouched. Buffers are
// copied into the parcel when written, so a received record and its
// children live exactly as long as the parcel.
#ifndef HOST_HWBINDER_PARCEL_H
#define HOST_HWBINDER_PARCEL_H
#include <cutils/native_handle.h>
#include <stddef.h>
#include <stdint.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <memory>
#include <vector>

namespace android {
namespace hardware {

class IBinder;
namespace details {
class Connection;
}

class Parcel {
 public:
  // Limits that keep a hostile parcel from costing memory or time.
  static constexpr size_t kMaxObjects = 4096;
  static constexpr size_t kMaxBufferSize = 1u << 20;
  static constexpr size_t kMaxDataSize = 1u << 20;

  Parcel();
  ~Parcel();
  Parcel(const Parcel&) = delete;
  Parcel& operator=(const Parcel&) = delete;

  // Interface token: the descriptor of the interface that declares the call.
  status_t writeInterfaceToken(const char* descriptor);
  // True when the next item is the token `descriptor`; the token is
  // consumed either way.
  bool enforceInterface(const char* descriptor) const;

  status_t writeInt8(int8_t v);
  status_t writeUint8(uint8_t v);
  status_t writeBool(bool v);
  status_t writeInt32(int32_t v);
  status_t writeUint32(uint32_t v);
  status_t writeInt64(int64_t v);
  status_t writeUint64(uint64_t v);
  status_t writeCString(const char* s);
  status_t readInt8(int8_t* v) const;
  status_t readUint8(uint8_t* v) const;
  status_t readBool(bool* v) const;
  status_t readInt32(int32_t* v) const;
  status_t readUint32(uint32_t* v) const;
  status_t readInt64(int64_t* v) const;
  status_t readUint64(uint64_t* v) const;
  // A pointer into the parcel to a NUL-terminated string, or null.
  const char* readCString() const;

  // A top-level buffer (a record's flat image); `handle` names it as parent
  // of its embedded buffers.
  status_t writeBuffer(const void* buffer, size_t length, size_t* handle);
  // A child buffer whose address belongs in the pointer field at
  // parent_offset of buffer parent_handle. A null buffer is allowed.
  status_t writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle, size_t parent_handle,
                               size_t parent_offset);
  status_t readBuffer(size_t buffer_size, size_t* handle, const void** buffer_out) const;
  status_t readNullableBuffer(size_t buffer_size, size_t* handle, const void** buffer_out) const;
  // Reads the next child buffer, which must be `buffer_size` bytes under
  // parent_handle at parent_offset, and stores its address in that pointer
  // field of the parent. A null child yields UNEXPECTED_NULL here.
  status_t readEmbeddedBuffer(size_t buffer_size, size_t* handle, size_t parent_handle, size_t parent_offset,
                              const void** buffer_out) const;
  status_t readNullableEmbeddedBuffer(size_t buffer_size, size_t* handle, size_t parent_handle,
                                      size_t parent_offset, const void** buffer_out) const;

  // Native handles travel without duplication: the parcel refers to the
  // writer's descriptors in this process and carries them across one.
  status_t writeNativeHandleNoDup(const native_handle_t* handle);
  status_t readNullableNativeHandleNoDup(const native_handle_t** handle) const;
  status_t writeEmbeddedNativeHandle(const native_handle_t* handle, size_t parent_handle, size_t parent_offset);
  status_t readNullableEmbeddedNativeHandle(size_t parent_handle, size_t parent_offset,
                                            const native_handle_t** handle) const;

  status_t writeStrongBinder(const sp<IBinder>& binder);
  status_t readNullableStrongBinder(sp<IBinder>* binder) const;
  status_t readStrongBinder(sp<IBinder>* binder) const;

  size_t dataSize() const;
  size_t dataPosition() const;
  size_t objectCount() const;
  // Drops everything written and read.
  void freeData();

  // Transport: the parcel as bytes plus descriptors, and back. Binders are
  // translated through `connection`. unflatten checks every count, size,
  // parent and offset before anything is taken in; on failure the parcel
  // is left empty and received descriptors are closed.
  status_t flatten(details::Connection& connection, std::vector<uint8_t>* bytes, std::vector<int>* fds) const;
  status_t unflatten(details::Connection& connection, const uint8_t* bytes, size_t size, std::vector<int>* fds);

  struct Object;

 private:
  status_t writeAligned(const void* data, size_t size);
  status_t readAligned(void* data, size_t size) const;
  status_t writeObjectRef(uint32_t kind, size_t index);
  status_t nextObject(uint32_t kind, size_t* index) const;
  status_t checkedChild(size_t index, size_t parent_handle, size_t parent_offset) const;

  std::vector<uint8_t> mData;
  mutable size_t mDataPos = 0;
  std::vector<std::unique_ptr<Object>> mObjects;
  mutable size_t mNextObject = 0;
};

}  // namespace hardware
}  // namespace android

#endif  // HOST_HWBINDER_PARCEL_H
