// Object-tracker interface 1.0: create and destroy a tracker instance,
// register objects from an image, track them, unregister them. Every
// method is two-way.
#ifndef VENDOR_HLV_OBJECTTRACKER_V1_0_IOBJECTTRACKER_H
#define VENDOR_HLV_OBJECTTRACKER_V1_0_IOBJECTTRACKER_H
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/IObjectTracker_Callbacks.h>

namespace vendor::hlv::hardware::zcve::objecttracker::V1_0 {

// Declares the contract for registering objects in an image and following them, with the three
// classes that carry a call to an implementation. A client in another process calls
// BpHwObjectTracker, which sends the arguments as a transaction; BnHwObjectTracker unpacks it and
// calls the implementation it holds; BsObjectTracker fronts an implementation in the same process.
// Work starts with createInstance, the one method that takes the callbacks object, and the int64_t
// instance it yields is what destroyInstance expects.
class BpHwObjectTracker;

// An implementation supplies the pure virtual methods; interfaceChain, interfaceDescriptor and
// getHashChain are overridden here for all implementations. Methods with two results return
// Return<void> and deliver through a std::function, while those with a single int32_t put it
// inside the Return, which can carry an error status instead.
struct IObjectTracker : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwObjectTracker;
  using createInstance_cb = std::function<void(int32_t, int64_t)>;
  using registerObject_sync_cb = std::function<void(uint64_t, int32_t)>;
  using registerObjectByPoint_sync_cb = std::function<void(uint64_t, int32_t)>;
  using trackObjects_sync_cb = std::function<void(const hidl_vec<ObjectTrackerResult_hal>&, int32_t)>;
  using trackObjectsExt_sync_cb = std::function<void(const hidl_vec<ObjectTrackerResult_hal>&, int32_t)>;
  using trackObjects_async_cb = std::function<void(const hidl_vec<ObjectTrackerResult_hal>&, int32_t)>;
  using trackObjectsExt_async_cb = std::function<void(const hidl_vec<ObjectTrackerResult_hal>&, int32_t)>;
  // Yields the status first and the instance second, the reverse of the sync register methods,
  // which yield the object id before the status. All of these are integers, so a lambda with the
  // two swapped still compiles.
  virtual Return<void> createInstance(OperationMode mode, const ImageDimension_hal& dim, ColorFormat format, const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision, const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb) = 0;
  // Takes the value that createInstance delivered as its second result. The int32_t is the
  // implementation's own answer; a failed transaction is reported separately by the Return, so
  // check isOk before reading the number.
  virtual Return<int32_t> destroyInstance(int64_t instance) = 0;
  // Delivers the object id and then a status before the call returns. The id is a uint64_t, the
  // type that unRegisterObject and the objectIds vectors take. Like every method here except
  // destroyInstance, it has no instance argument.
  virtual Return<void> registerObject_sync(const Image_hal& image, const Rect_hal& rect, uint32_t flags, registerObject_sync_cb _hidl_cb) = 0;
  // Same results as registerObject_sync, but the object is picked by one point instead of a
  // rectangle. It has its own method number, 4 against 3, and its own handler in the stub.
  virtual Return<void> registerObjectByPoint_sync(const Image_hal& image, const Point_hal& point, uint32_t flags, registerObjectByPoint_sync_cb _hidl_cb) = 0;
  // The result vector is lent to the callback by const reference, so copy it there if it is needed
  // after the callback ends. Each element pairs an objectId with its Rect_hal.
  virtual Return<void> trackObjects_sync(const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb) = 0;
  // Adds a list of object ids and a mode to trackObjects_sync. The ids come directly after the
  // image, whereas trackObjectsExt_async places them after the cookie. flags and mode are both
  // uint32_t, so the compiler does not catch a swap.
  virtual Return<void> trackObjectsExt_sync(const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags, uint32_t mode, trackObjectsExt_sync_cb _hidl_cb) = 0;
  // Returns a bare int32_t and no object id, unlike registerObject_sync. The proxy, stub and
  // passthrough classes hand seq, handle and cookie on to the implementation without looking at
  // them.
  virtual Return<int32_t> registerObject_async(const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) = 0;
  virtual Return<int32_t> registerObjectByPoint_async(const Image_hal& image, const Point_hal& point, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) = 0;
  // Takes a result callback in spite of its name, so the vector and status arrive before the call
  // returns. That sets it apart from the two async register methods, which have no such callback.
  virtual Return<void> trackObjects_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, trackObjects_async_cb _hidl_cb) = 0;
  // objectIds and mode follow the cookie here. The order is part of the wire format, because the
  // proxy writes and the stub reads the arguments in this sequence; moving one means changing both
  // sides together.
  virtual Return<void> trackObjectsExt_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode, trackObjectsExt_async_cb _hidl_cb) = 0;
  // Takes an id in the uint64_t form that the sync register methods deliver. It is method number
  // 11, which is also the upper limit tested in BnHwObjectTracker::onTransact.
  virtual Return<int32_t> unRegisterObject(uint64_t objectId) = 0;
  // Lists the descriptors from this interface down to IBase. A cast reads the list to find out
  // whether an object supports a given type.
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  // Keeps the order of interfaceChain, so entry 0 belongs to this interface and entry 1 to IBase.
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

  // Full name with package and version. castFrom looks for it and both proxy and stub put it in
  // their method names, so the two ends of a call must hold the same text.
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  // Overload for a pointer that already has the right type; it hands the same pointer back and has
  // nothing to check.
  static Return<sp<IObjectTracker>> castFrom(const sp<IObjectTracker>& parent, bool emitError = false);
  // Overload for a base pointer whose real type is unknown. A successful Return can still hold a
  // null sp when the object does not implement this interface, so test both isOk and the pointer.
  static Return<sp<IObjectTracker>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
  static sp<IObjectTracker> tryGetService(const std::string& serviceName = "default", bool getStub = false);
  // Like tryGetService, this gives back a plain sp with no status beside it, so test the pointer
  // before the first call.
  static sp<IObjectTracker> getService(const std::string& serviceName = "default", bool getStub = false);
  ::android::status_t registerAsService(const std::string& serviceName = "default");
  static bool registerForNotifications(const std::string& serviceName,
                                       const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);
};

// Client-side proxy. Each tracker method has a pair here: the override that a caller reaches, and
// a static _hidl_ function that does the work with the proxy passed in as an argument.
class BpHwObjectTracker : public ::android::hardware::BpHwInterface<IObjectTracker> {
 public:
  // Takes the binder of the remote object. castFrom names this class as the proxy type to use, so
  // clients normally get one from a cast or a service lookup.
  explicit BpHwObjectTracker(const sp<::android::hardware::IBinder>& remote);
  // Static form of createInstance. HIDL proxies use this shape so that the proxy of a later
  // interface version can call it with its own object. After the first two parameters the list
  // equals that of the interface method.
  static Return<void> _hidl_createInstance(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, OperationMode mode, const ImageDimension_hal& dim, ColorFormat format, const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision, const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb);
  static Return<int32_t> _hidl_destroyInstance(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, int64_t instance);
  static Return<void> _hidl_registerObject_sync(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const Image_hal& image, const Rect_hal& rect, uint32_t flags, registerObject_sync_cb _hidl_cb);
  static Return<void> _hidl_registerObjectByPoint_sync(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const Image_hal& image, const Point_hal& point, uint32_t flags, registerObjectByPoint_sync_cb _hidl_cb);
  static Return<void> _hidl_trackObjects_sync(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb);
  static Return<void> _hidl_trackObjectsExt_sync(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags, uint32_t mode, trackObjectsExt_sync_cb _hidl_cb);
  static Return<int32_t> _hidl_registerObject_async(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie);
  static Return<int32_t> _hidl_registerObjectByPoint_async(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const Image_hal& image, const Point_hal& point, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie);
  static Return<void> _hidl_trackObjects_async(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, trackObjects_async_cb _hidl_cb);
  static Return<void> _hidl_trackObjectsExt_async(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode, trackObjectsExt_async_cb _hidl_cb);
  static Return<int32_t> _hidl_unRegisterObject(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, uint64_t objectId);
  // The overrides forward to their static partners and pass this twice, once as the IInterface and
  // once as the instrumentor.
  Return<void> createInstance(OperationMode mode, const ImageDimension_hal& dim, ColorFormat format, const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision, const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb) override;
  Return<int32_t> destroyInstance(int64_t instance) override;
  Return<void> registerObject_sync(const Image_hal& image, const Rect_hal& rect, uint32_t flags, registerObject_sync_cb _hidl_cb) override;
  Return<void> registerObjectByPoint_sync(const Image_hal& image, const Point_hal& point, uint32_t flags, registerObjectByPoint_sync_cb _hidl_cb) override;
  Return<void> trackObjects_sync(const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb) override;
  Return<void> trackObjectsExt_sync(const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags, uint32_t mode, trackObjectsExt_sync_cb _hidl_cb) override;
  Return<int32_t> registerObject_async(const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) override;
  Return<int32_t> registerObjectByPoint_async(const Image_hal& image, const Point_hal& point, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) override;
  Return<void> trackObjects_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, trackObjects_async_cb _hidl_cb) override;
  Return<void> trackObjectsExt_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode, trackObjectsExt_async_cb _hidl_cb) override;
  Return<int32_t> unRegisterObject(uint64_t objectId) override;
};

// Server-side stub. It derives from BnHwBase and not from IObjectTracker, so it cannot itself be
// used as a tracker: onTransact picks a static handler, which unpacks the parcel and calls the
// implementation.
class BnHwObjectTracker : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  // Besides keeping the implementation, reads the scheduling and security-context settings stored
  // for it. They are read once, so they must be set before the stub is made.
  explicit BnHwObjectTracker(const sp<IObjectTracker>& _hidl_impl);
  // Takes this stub out of the process-wide stub map, provided that the entry still refers to this
  // stub.
  ~BnHwObjectTracker() override;
  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                 TransactCallback _hidl_cb) override;
  // The handlers share this one signature, so the receiving object comes as BnHwBase and the
  // arguments are still packed in _hidl_data. The tracker's own status is not the status_t
  // returned here; it travels as a result inside the reply.
  static ::android::status_t _hidl_createInstance(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_destroyInstance(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_registerObject_sync(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_registerObjectByPoint_sync(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_trackObjects_sync(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_trackObjectsExt_sync(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_registerObject_async(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_registerObjectByPoint_async(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_trackObjects_async(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_trackObjectsExt_async(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_unRegisterObject(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);

 private:
  // Strong reference, so the implementation lives at least as long as the stub. The destructor
  // uses its raw pointer as a map key, so it must not be replaced during the stub's life.
  sp<IObjectTracker> _hidl_mImpl;
};

// In-process wrapper that calls the implementation directly. It rejects an empty result callback
// with the same status as the proxy and adds trace markers, but packs nothing into a parcel.
class BsObjectTracker : public ::android::hardware::details::BsInterface<IObjectTracker> {
 public:
  // The base class keeps impl, and the methods reach it through impl().
  explicit BsObjectTracker(const sp<IObjectTracker>& impl);
  // The one method of this class that also wraps an argument: the implementation receives a
  // wrapped callbacks object in place of the client's own pointer.
  Return<void> createInstance(OperationMode mode, const ImageDimension_hal& dim, ColorFormat format, const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision, const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb) override;
  Return<int32_t> destroyInstance(int64_t instance) override;
  Return<void> registerObject_sync(const Image_hal& image, const Rect_hal& rect, uint32_t flags, registerObject_sync_cb _hidl_cb) override;
  Return<void> registerObjectByPoint_sync(const Image_hal& image, const Point_hal& point, uint32_t flags, registerObjectByPoint_sync_cb _hidl_cb) override;
  Return<void> trackObjects_sync(const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb) override;
  Return<void> trackObjectsExt_sync(const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags, uint32_t mode, trackObjectsExt_sync_cb _hidl_cb) override;
  Return<int32_t> registerObject_async(const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) override;
  Return<int32_t> registerObjectByPoint_async(const Image_hal& image, const Point_hal& point, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) override;
  Return<void> trackObjects_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, trackObjects_async_cb _hidl_cb) override;
  Return<void> trackObjectsExt_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode, trackObjectsExt_async_cb _hidl_cb) override;
  Return<int32_t> unRegisterObject(uint64_t objectId) override;
};

}  // namespace vendor::hlv::hardware::zcve::objecttracker::V1_0

#endif
