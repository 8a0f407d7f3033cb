// Host substitute of the HIDL transport support that interface libraries
// call: the embedded-buffer functions of the value types, the constructor
// maps filled at library load, the stub map, conversion between interface
// references and binders, casting, service lookup and registration,
// passthrough wrapping and the adapter table.
#ifndef HOST_HIDL_HIDLTRANSPORTSUPPORT_H
#define HOST_HIDL_HIDLTRANSPORTSUPPORT_H
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/ConcurrentMap.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include <functional>
#include <string>

namespace android {

// Tells the process that system properties changed (counted by the host).
void report_sysprop_change();

namespace hardware {

using ::android::hidl::base::V1_0::IBase;

// Characters of a string as a child buffer (size + 1 bytes, NUL included)
// at parentOffset of the parent. The read checks size and terminator and
// leaves the string owning nothing.
status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle, size_t parentOffset);
status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset);
// A handle field's native handle (null allowed).
status_t writeEmbeddedToParcel(const hidl_handle& handle, Parcel* parcel, size_t parentHandle, size_t parentOffset);
status_t readEmbeddedFromParcel(const hidl_handle& handle, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset);

// The element buffer of a vector (count × sizeof(T) bytes) at parentOffset;
// childHandle names it as parent of the elements' own buffers. The read
// takes the count from the received vector and refuses a buffer of any
// other size.
template <typename T>
status_t writeEmbeddedToParcel(const hidl_vec<T>& vec, Parcel* parcel, size_t parentHandle, size_t parentOffset,
                               size_t* childHandle) {
  return parcel->writeEmbeddedBuffer(vec.data(), sizeof(T) * vec.size(), childHandle, parentHandle,
                                     parentOffset + hidl_vec<T>::kOffsetOfBuffer);
}
template <typename T>
status_t readEmbeddedFromParcel(const hidl_vec<T>& vec, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset, size_t* childHandle) {
  const void* out = nullptr;
  status_t err = parcel.readNullableEmbeddedBuffer(sizeof(T) * static_cast<size_t>(vec.size()), childHandle,
                                                   parentHandle, parentOffset + hidl_vec<T>::kOffsetOfBuffer, &out);
  if (err != OK) return err;
  if (out == nullptr && vec.size() != 0) return BAD_VALUE;
  const_cast<hidl_vec<T>&>(vec).mOwnsBuffer = false;
  return OK;
}
// A whole vector of plain elements as a 16-byte header buffer plus its
// element buffer (the form of a vector argument or result).
template <typename T>
status_t writeVecToParcel(const hidl_vec<T>& vec, Parcel* parcel, size_t* headerHandle) {
  status_t err = parcel->writeBuffer(&vec, sizeof(vec), headerHandle);
  if (err != OK) return err;
  size_t child = 0;
  return writeEmbeddedToParcel(vec, parcel, *headerHandle, 0, &child);
}
template <typename T>
status_t readVecFromParcel(const Parcel& parcel, const hidl_vec<T>** vec, size_t* headerHandle) {
  const void* header = nullptr;
  status_t err = parcel.readBuffer(sizeof(hidl_vec<T>), headerHandle, &header);
  if (err != OK) return err;
  size_t child = 0;
  err = readEmbeddedFromParcel(*static_cast<const hidl_vec<T>*>(header), parcel, *headerHandle, 0, &child);
  if (err != OK) return err;
  *vec = static_cast<const hidl_vec<T>*>(header);
  return OK;
}
// A vector of strings: header, element buffer, then each string.
status_t writeStringVecToParcel(const hidl_vec<hidl_string>& vec, Parcel* parcel);
status_t readStringVecFromParcel(const Parcel& parcel, const hidl_vec<hidl_string>** vec);
status_t writeEmbeddedStringVec(const hidl_vec<hidl_string>& vec, Parcel* parcel, size_t parentHandle,
                                size_t parentOffset);
status_t readEmbeddedStringVec(const hidl_vec<hidl_string>& vec, const Parcel& parcel, size_t parentHandle,
                               size_t parentOffset);

namespace details {

using BnConstructor = std::function<sp<IBinder>(void*)>;
using BsConstructor = std::function<sp<IBase>(void*)>;

// Stub and passthrough constructors by descriptor, filled at library load.
ConcurrentMap<std::string, BnConstructor>& getBnConstructorMap();
ConcurrentMap<std::string, BsConstructor>& getBsConstructorMap();
extern ConcurrentMap<std::string, BnConstructor> gBnConstructorMap;
// The stub made for each local object, while it lives.
extern ConcurrentMap<const IBase*, wp<BHwBinder>> gBnMap;
// Scheduling policy and priority, and the requesting-SID choice, recorded
// for a service implementation.
extern ConcurrentMap<const IBase*, std::pair<int, int>> gServicePrioMap;
extern ConcurrentMap<const IBase*, bool> gServiceSidMap;

// The object's own descriptor, asked locally ("" when it answers none).
std::string getDescriptor(IBase* object);

// Null gives null; a remote object its binder; a local object the stub in
// gBnMap, else a new stub from the constructor registered for its
// descriptor (entered in gBnMap); no constructor gives null.
sp<IBinder> toBinderInternal(const sp<IBase>& iface);
template <typename IType>
sp<IBinder> toBinder(const sp<IType>& iface) {
  return toBinderInternal(sp<IBase>(iface));
}

// True when `descriptor` is in the object's interface chain.
Return<bool> canCastInterface(IBase* object, const char* descriptor, bool emitError = false);

// Null gives null; a remote binder a new ProxyType; a local stub's
// implementation when its chain holds IType::descriptor, else null.
template <typename IType, typename ProxyType>
sp<IType> fromBinder(const sp<IBinder>& binder) {
  if (binder == nullptr) return nullptr;
  BHwBinder* local = binder->localBinder();
  if (local == nullptr) return new ProxyType(binder);
  auto* stub = dynamic_cast<::android::hidl::base::V1_0::BnHwBase*>(local);
  if (stub == nullptr) return nullptr;
  sp<IBase> impl = stub->getImpl();
  if (impl == nullptr || !canCastInterface(impl.get(), IType::descriptor).withDefault(false)) return nullptr;
  return sp<IType>(dynamic_cast<IType*>(impl.get()));
}

// The binder behind a remote object (its proxy's), or null.
sp<IBinder> remoteBinderOf(IBase* object);

template <typename IChild, typename IParent, typename BpChild>
Return<sp<IChild>> castInterface(const sp<IParent>& parent, const char* childIndicator, bool emitError) {
  if (parent == nullptr) return sp<IChild>(nullptr);
  Return<bool> castable = canCastInterface(parent.get(), childIndicator, emitError);
  if (!castable.isOk()) return emitError ? Return<sp<IChild>>(castable.status()) : Return<sp<IChild>>(sp<IChild>());
  if (!castable.withDefault(false)) return sp<IChild>(nullptr);
  if (parent->isRemote()) return sp<IChild>(new BpChild(remoteBinderOf(parent.get())));
  return sp<IChild>(dynamic_cast<IChild*>(parent.get()));
}

// Looks the service up in this process, then in the peer process; with
// retry, waits (bounded, hostsub/hidl_control.h) for it to appear. A
// passthrough implementation registered for the descriptor is handed out
// when no service is registered: as is with getStub, else wrapped.
sp<IBase> getRawServiceInternal(const std::string& descriptor, const std::string& instance, bool retry,
                                bool getStub);

template <typename BpType, typename IType>
sp<IType> getServiceInternal(const std::string& instance, bool retry, bool getStub) {
  sp<IBase> base = getRawServiceInternal(IType::descriptor, instance, retry, getStub);
  if (base == nullptr) return nullptr;
  if (base->isRemote()) return sp<IType>(new BpType(remoteBinderOf(base.get())));
  return IType::castFrom(base);
}

// Records the registration (hostsub/hidl_control.h lists them).
void onRegistration(const std::string& packageName, const std::string& interfaceName,
                    const std::string& instanceName);
// The registration steps shared by every interface's registerAsService.
status_t registerAsServiceInternal(const sp<IBase>& service, const std::string& packageName,
                                   const std::string& interfaceName, const std::string& name);
bool registerForNotificationsInternal(const std::string& descriptor, const std::string& name,
                                      const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);

// A passthrough wrapper made by the constructor registered for the
// object's descriptor; null when there is none. Null and remote objects
// come back unchanged.
sp<IBase> wrapPassthroughInternal(const sp<IBase>& iface);
template <typename IType>
sp<IBase> wrapPassthrough(const sp<IType>& iface) {
  return wrapPassthroughInternal(sp<IBase>(iface));
}

// The adapter recorded for `something`, or a new one from makeDefault that
// is then recorded. A remote object is keyed by its binder node, so every
// proxy of one remote object finds the same adapter, and its entry goes
// when that object's process dies.
sp<IBase> adaptWithDefault(const sp<IBase>& something, const std::function<sp<IBase>()>& makeDefault);

int32_t getPidIfSharable();
bool debuggable();

// Trace sections "HIDL::<interface>::<method>::<side>" under the HAL tag.
void traceBegin(const char* interfaceName, const char* method, const char* side);
void traceEnd();

// Keeps a process-wide lock-free flag of whether a stub's result callback
// ran; ends the process with the fatal texts when it runs twice or never.
class ResultCallbackGuard {
 public:
  ResultCallbackGuard(const char* tag, const char* method) : mTag(tag), mMethod(method) {}
  // Call at the start of the callback.
  void enter();
  // Call after the implementation returned.
  void checkCalled() const;

 private:
  const char* mTag;
  const char* mMethod;
  bool mCalled = false;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HOST_HIDL_HIDLTRANSPORTSUPPORT_H
