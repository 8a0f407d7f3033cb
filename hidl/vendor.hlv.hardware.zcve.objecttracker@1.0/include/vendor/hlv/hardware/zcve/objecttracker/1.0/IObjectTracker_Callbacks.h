// Callback interface of the object tracker: the service reports tracking
// and registration through it. Both methods are two-way.
#ifndef VENDOR_HLV_OBJECTTRACKER_V1_0_IOBJECTTRACKER_CALLBACKS_H
#define VENDOR_HLV_OBJECTTRACKER_V1_0_IOBJECTTRACKER_CALLBACKS_H
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlProxySupport.h>
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/types.h>

namespace vendor::hlv::hardware::zcve::objecttracker::V1_0 {

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Carries reports from the tracker back to its client, so the roles are reversed compared with
// IObjectTracker: the client supplies the implementation, and the service is the caller. The
// client hands its object over in createInstance. For a service in another process, the proxy
// packs a report and the stub on the client's side unpacks it and calls the implementation; the
// passthrough class serves a client in the same process. Since the caller waits for the reply, a
// slow handler holds up the thread that reports.
class BpHwObjectTracker_Callbacks;

// A client implements both pure virtual methods. Neither gives data back: the Return<void> tells
// the reporting side only whether the call went through.
struct IObjectTracker_Callbacks : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwObjectTracker_Callbacks;
  // Carries three pairs of handle and int64_t, with b placed between the first and second pair.
  // Keep each handle next to its own value, because the compiler does not notice v1 and v2
  // swapped.
  virtual Return<void> ObjectTracker_Track(int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b,
                                           const hidl_handle& h2, int64_t v2, const hidl_handle& h3, int64_t v3) = 0;
  // Carries two pairs of handle and int64_t, and b comes straight after a, not after the first
  // pair as in ObjectTracker_Track.
  virtual Return<void> ObjectTracker_Reg(int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1,
                                         const hidl_handle& h2, int64_t v2) = 0;
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  static Return<sp<IObjectTracker_Callbacks>> castFrom(const sp<IObjectTracker_Callbacks>& parent, bool emitError = false);
  // AObjectTracker::createInstance uses this overload to turn an adapted IBase pointer back into a
  // callbacks pointer. An object of another type gives a null sp in a successful Return.
  static Return<sp<IObjectTracker_Callbacks>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent,
                                                      bool emitError = false);
  static sp<IObjectTracker_Callbacks> tryGetService(const std::string& serviceName = "default", bool getStub = false);
  static sp<IObjectTracker_Callbacks> getService(const std::string& serviceName = "default", bool getStub = false);
  ::android::status_t registerAsService(const std::string& serviceName = "default");
  static bool registerForNotifications(const std::string& serviceName,
                                       const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);
};

// Lives in the process that makes the report, wrapped around the binder of the client's callback
// object.
class BpHwObjectTracker_Callbacks : public ::android::hardware::BpHwInterface<IObjectTracker_Callbacks> {
 public:
  explicit BpHwObjectTracker_Callbacks(const sp<::android::hardware::IBinder>& remote);
  // Static worker behind ObjectTracker_Track; the proxy arrives as an argument instead of through
  // this, and the rest of the list keeps the interface order.
  static Return<void> _hidl_ObjectTracker_Track(::android::hardware::IInterface* _hidl_this,
                                                ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor,
                                                int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b,
                                                const hidl_handle& h2, int64_t v2, const hidl_handle& h3, int64_t v3);
  static Return<void> _hidl_ObjectTracker_Reg(::android::hardware::IInterface* _hidl_this,
                                              ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor,
                                              int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1,
                                              const hidl_handle& h2, int64_t v2);
  Return<void> ObjectTracker_Track(int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b, const hidl_handle& h2,
                                   int64_t v2, const hidl_handle& h3, int64_t v3) override;
  Return<void> ObjectTracker_Reg(int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1, const hidl_handle& h2,
                                 int64_t v2) override;
};

// Lives with the client's callback object. Transactions arrive on binder threads of that process,
// so the implementation must be ready for calls from a thread other than the one that created the
// tracker.
class BnHwObjectTracker_Callbacks : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwObjectTracker_Callbacks(const sp<IObjectTracker_Callbacks>& _hidl_impl);
  ~BnHwObjectTracker_Callbacks() override;
  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                 TransactCallback _hidl_cb) override;
  static ::android::status_t _hidl_ObjectTracker_Track(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                       const ::android::hardware::Parcel& _hidl_data,
                                                       ::android::hardware::Parcel* _hidl_reply,
                                                       TransactCallback _hidl_cb);
  static ::android::status_t _hidl_ObjectTracker_Reg(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                     const ::android::hardware::Parcel& _hidl_data,
                                                     ::android::hardware::Parcel* _hidl_reply,
                                                     TransactCallback _hidl_cb);

 private:
  // Strong reference, so the client's callback object is not destroyed while a stub for it still
  // exists.
  sp<IObjectTracker_Callbacks> _hidl_mImpl;
};

// Used when tracker and client share a process; reports then become direct calls with no parcel
// between them.
class BsObjectTracker_Callbacks : public ::android::hardware::details::BsInterface<IObjectTracker_Callbacks> {
 public:
  explicit BsObjectTracker_Callbacks(const sp<IObjectTracker_Callbacks>& impl);
  Return<void> ObjectTracker_Track(int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b, const hidl_handle& h2,
                                   int64_t v2, const hidl_handle& h3, int64_t v3) override;
  Return<void> ObjectTracker_Reg(int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1, const hidl_handle& h2,
                                 int64_t v2) override;
};

}  // namespace vendor::hlv::hardware::zcve::objecttracker::V1_0

#endif
