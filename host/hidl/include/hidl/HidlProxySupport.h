// The part every interface proxy shares: the IBase methods forwarded over
// the wire, isRemote, and death notifications kept in the proxy's own list.
#ifndef HOST_HIDL_HIDLPROXYSUPPORT_H
#define HOST_HIDL_HIDLPROXYSUPPORT_H
#include <android/hidl/base/1.0/BnHwBase.h>
#include <hidl/HidlTransportSupport.h>

#include <mutex>
#include <vector>

namespace android {
namespace hardware {

// Links a HIDL death recipient to a remote binder on behalf of a proxy.
class hidl_binder_death_recipient : public IBinder::DeathRecipient {
 public:
  hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient, uint64_t cookie, const sp<IBase>& base);
  void binderDied(const wp<IBinder>& who) override;
  wp<hidl_death_recipient> getRecipient() const { return mRecipient; }

 private:
  wp<hidl_death_recipient> mRecipient;
  uint64_t mCookie;
  wp<IBase> mBase;
};

namespace details {

// The death registrations made through one proxy, under its own mutex.
class ProxyDeathList {
 public:
  ProxyDeathList() = default;
  ~ProxyDeathList();
  // Starts the thread pool, links a new entry and keeps it when the link
  // succeeds. A failed link leaves no entry behind.
  bool link(IBinder* remote, const sp<hidl_death_recipient>& recipient, uint64_t cookie, IBase* proxy);
  // Unlinks and removes the oldest entry of `recipient`; false when none.
  bool unlink(IBinder* remote, const sp<hidl_death_recipient>& recipient);
  size_t size() const;

 private:
  mutable std::mutex mMutex;
  std::vector<sp<hidl_binder_death_recipient>> mRecipients;
};

}  // namespace details

// Base of every BpHw<Name>: the proxy of interface I over a remote binder.
template <typename I>
class BpHwInterface : public BpInterface<I>, public details::HidlInstrumentor {
 public:
  using IBase = ::android::hidl::base::V1_0::IBase;
  using BpBase = ::android::hidl::base::V1_0::BpHwBase;

  BpHwInterface(const sp<IBinder>& remote, const char* packageAtVersion, const char* interfaceName)
      : BpInterface<I>(remote), details::HidlInstrumentor(packageAtVersion, interfaceName) {}

  bool isRemote() const override { return true; }
  Return<void> interfaceChain(typename I::interfaceChain_cb cb) override {
    return BpBase::_hidl_interfaceChain(this, this, cb);
  }
  Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override {
    return BpBase::_hidl_debug(this, this, fd, options);
  }
  Return<void> interfaceDescriptor(typename I::interfaceDescriptor_cb cb) override {
    return BpBase::_hidl_interfaceDescriptor(this, this, cb);
  }
  Return<void> getHashChain(typename I::getHashChain_cb cb) override {
    return BpBase::_hidl_getHashChain(this, this, cb);
  }
  Return<void> setHALInstrumentation() override { return BpBase::_hidl_setHALInstrumentation(this, this); }
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override {
    return _hidl_mDeathRecipients.link(this->remote(), recipient, cookie, this);
  }
  Return<void> ping() override { return BpBase::_hidl_ping(this, this); }
  Return<void> getDebugInfo(typename I::getDebugInfo_cb cb) override {
    return BpBase::_hidl_getDebugInfo(this, this, cb);
  }
  Return<void> notifySyspropsChanged() override { return BpBase::_hidl_notifySyspropsChanged(this, this); }
  Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override {
    return _hidl_mDeathRecipients.unlink(this->remote(), recipient);
  }
  size_t deathRecipientCount() const { return _hidl_mDeathRecipients.size(); }

 private:
  details::ProxyDeathList _hidl_mDeathRecipients;
};

}  // namespace hardware
}  // namespace android

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
// A proxy of a remote object known only as IBase.
class BpHwBaseProxy : public ::android::hardware::BpHwInterface<IBase> {
 public:
  explicit BpHwBaseProxy(const ::android::sp<::android::hardware::IBinder>& remote)
      : BpHwInterface<IBase>(remote, "android.hidl.base@1.0", "IBase") {}
};
}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

#endif  // HOST_HIDL_HIDLPROXYSUPPORT_H
