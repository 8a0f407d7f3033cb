// The root interface of every HIDL interface (android.hidl.base@1.0::IBase)
// with its default local bodies. The virtual operations keep the platform's
// slot order; every interface appends its own methods after the destructor.
#ifndef HOST_ANDROID_HIDL_BASE_V1_0_IBASE_H
#define HOST_ANDROID_HIDL_BASE_V1_0_IBASE_H
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <array>
#include <functional>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct DebugInfo {
  enum class Architecture : int32_t { UNKNOWN = 0, IS_64BIT = 1, IS_32BIT = 2 };
  int32_t pid;
  uint64_t ptr;
  Architecture arch;
};

using Hash = std::array<uint8_t, 32>;

struct IBase : virtual public ::android::RefBase {
  using interfaceChain_cb = std::function<void(const ::android::hardware::hidl_vec<::android::hardware::hidl_string>&)>;
  using interfaceDescriptor_cb = std::function<void(const ::android::hardware::hidl_string&)>;
  using getHashChain_cb = std::function<void(const ::android::hardware::hidl_vec<Hash>&)>;
  using getDebugInfo_cb = std::function<void(const DebugInfo&)>;

  virtual bool isRemote() const { return false; }
  virtual ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb);
  virtual ::android::hardware::Return<void> debug(
      const ::android::hardware::hidl_handle& fd,
      const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);
  virtual ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);
  virtual ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb);
  virtual ::android::hardware::Return<void> setHALInstrumentation();
  virtual ::android::hardware::Return<bool> linkToDeath(
      const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie);
  virtual ::android::hardware::Return<void> ping();
  virtual ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);
  virtual ::android::hardware::Return<void> notifySyspropsChanged();
  virtual ::android::hardware::Return<bool> unlinkToDeath(
      const ::android::sp<::android::hardware::hidl_death_recipient>& recipient);
  virtual ~IBase() {}

  static const char* descriptor;
  // The platform's digest of this interface's definition.
  static const Hash kHash;

  static ::android::hardware::Return<::android::sp<IBase>> castFrom(const ::android::sp<IBase>& parent,
                                                                     bool emitError = false);
};

// The default getDebugInfo record of a local object: pid -1, ptr 0, the
// build's architecture.
DebugInfo defaultDebugInfo();

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

#endif  // HOST_ANDROID_HIDL_BASE_V1_0_IBASE_H
