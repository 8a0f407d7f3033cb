// The stub base of every interface: a local binder over an implementation.
// It serves the IBase transaction codes and refuses unknown ones with
// UNKNOWN_TRANSACTION; an interface's stub handles its own codes first.
#ifndef HOST_ANDROID_HIDL_BASE_V1_0_BNHWBASE_H
#define HOST_ANDROID_HIDL_BASE_V1_0_BNHWBASE_H
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlInstrumentor.h>
#include <hwbinder/IBinder.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

// Transaction codes of the IBase methods (above every interface's own).
enum : uint32_t {
  HIDL_INTERFACE_CHAIN_TRANSACTION = 0x0f000001,
  HIDL_DEBUG_TRANSACTION = 0x0f000002,
  HIDL_INTERFACE_DESCRIPTOR_TRANSACTION = 0x0f000003,
  HIDL_GET_HASH_CHAIN_TRANSACTION = 0x0f000004,
  HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION = 0x0f000005,
  HIDL_PING_TRANSACTION = 0x0f000006,
  HIDL_GET_DEBUG_INFO_TRANSACTION = 0x0f000007,
  HIDL_SYSPROPS_CHANGED_TRANSACTION = 0x0f000008,
};

class BnHwBase : public ::android::hardware::BHwBinder, public ::android::hardware::details::HidlInstrumentor {
 public:
  explicit BnHwBase(const ::android::sp<IBase>& impl);
  BnHwBase(const ::android::sp<IBase>& impl, const std::string& prefix, const std::string& interfaceName);

  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
  ::android::sp<IBase> getImpl() const { return mImpl; }

  ::android::hardware::Return<void> ping();
  ::android::hardware::Return<void> getDebugInfo(IBase::getDebugInfo_cb cb);

 protected:
  ~BnHwBase() override;

 private:
  ::android::sp<IBase> mImpl;
};

// Proxy side of the IBase methods, used by every interface's proxy with the
// proxy as interface and instrumentor.
class BpHwBase {
 public:
  using IInterface = ::android::hardware::IInterface;
  using Instrumentor = ::android::hardware::details::HidlInstrumentor;
  static ::android::hardware::Return<void> _hidl_interfaceChain(IInterface* _hidl_this, Instrumentor* instr,
                                                               IBase::interfaceChain_cb cb);
  static ::android::hardware::Return<void> _hidl_debug(
      IInterface* _hidl_this, Instrumentor* instr, const ::android::hardware::hidl_handle& fd,
      const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);
  static ::android::hardware::Return<void> _hidl_interfaceDescriptor(IInterface* _hidl_this, Instrumentor* instr,
                                                                    IBase::interfaceDescriptor_cb cb);
  static ::android::hardware::Return<void> _hidl_getHashChain(IInterface* _hidl_this, Instrumentor* instr,
                                                             IBase::getHashChain_cb cb);
  static ::android::hardware::Return<void> _hidl_setHALInstrumentation(IInterface* _hidl_this, Instrumentor* instr);
  static ::android::hardware::Return<void> _hidl_ping(IInterface* _hidl_this, Instrumentor* instr);
  static ::android::hardware::Return<void> _hidl_getDebugInfo(IInterface* _hidl_this, Instrumentor* instr,
                                                             IBase::getDebugInfo_cb cb);
  static ::android::hardware::Return<void> _hidl_notifySyspropsChanged(IInterface* _hidl_this, Instrumentor* instr);
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

#endif  // HOST_ANDROID_HIDL_BASE_V1_0_BNHWBASE_H
