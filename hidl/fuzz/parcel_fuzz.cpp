// Fuzz target: arbitrary bytes as a received transaction. The parcel
// reader takes them in (counts, sizes, parents, offsets checked), then one
// of the stubs (server 2.3, callback 2.3, object tracker, its callbacks,
// factory 1.1) reads its arguments from them for any method code.
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <com/tesvane/nex/server/2.3/IServerCallback.h>
#include <vendor/hlv/data/factory/1.1/IFactory.h>
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/IObjectTracker.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hidl/fuzz/stub_transaction_fuzz.h"
#include "host/hidl/src/connection.h"

namespace {

namespace v20 = ::com::tesvane::nex::server::V2_0;
namespace v21 = ::com::tesvane::nex::server::V2_1;
namespace v22 = ::com::tesvane::nex::server::V2_2;
namespace v23 = ::com::tesvane::nex::server::V2_3;
using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;

// Touches every byte it is given, so a bad pointer shows under ASan.
struct Sink : v23::IServer {
  // Running total that the reads below are folded into. Its value is not checked; the loads that
  // feed it matter. One Sink serves every input of a run, so it carries over between inputs and
  // may wrap, which is well defined for size_t.
  size_t sum = 0;
  void eat(const hidl_string& s) {
    // The bound is <= so the terminator is read as well. For "ab" the loop loads indexes 0, 1 and
    // 2, and an empty string still loads one byte. A string whose buffer ends before its NUL is
    // therefore caught too. The cast keeps bytes from 0x80 up from being sign-extended.
    for (size_t i = 0; i <= s.size(); ++i) sum += static_cast<unsigned char>(s.c_str()[i]);
  }
  void eat(const v20::RatInfo& r) {
    eat(r.ifaceName), eat(r.apn), eat(r.ipv4), eat(r.ipv6), eat(r.gateway);
  }
  // Each call picks its overload by field type, so the nested ratInfo is walked down to its own
  // strings. A new string field has to be added here by hand, or its bytes stay unread.
  void eat(const v22::WlanInfo& w) {
    eat(w.ratInfo), eat(w.text1), eat(w.text2), eat(w.text3);
    for (const auto& s : w.textList) eat(s);
  }
  // An empty body still tests something: the stub has to read the arguments out of the parcel
  // before it can call the implementation. The callback reference is not kept, so nothing from one
  // input is held here for the next.
  Return<void> regServerCallback(const sp<v20::IServerCallback>&) override { return Void(); }
  Return<void> deRegServerCallback(const sp<v20::IServerCallback>&) override { return Void(); }
  Return<void> provideDump(const hidl_vec<hidl_string>& a, provideDump_cb cb) override {
    for (const auto& s : a) eat(s);
    // A HIDL method with results hands them back through cb before it returns. A default result is
    // enough, since the input side is what gets tested.
    cb(v20::DumpableResult{});
    return Void();
  }
  Return<void> notifyMobileDataEnabled(const v20::MobileDataState&) override { return Void(); }
  Return<void> sendScreenState(const v20::NexState&) override { return Void(); }
  Return<void> sendUserActive(const v20::NexState&) override { return Void(); }
  Return<void> notifyRatConnectStatus(const v20::RatStatus& r) override {
    eat(r.ifaceName), eat(r.apn);
    return Void();
  }
  Return<void> sendWifiStatus(const v20::WlanInfo& w) override {
    // The 2.0 struct has no eat() overload of its own, unlike the 2.2 one, so its strings are
    // listed here, followed by each element of extras.
    eat(w.ratInfo), eat(w.bssid), eat(w.ssid);
    for (const auto& s : w.extras) eat(s);
    return Void();
  }
  Return<void> sendWwanStatus(const v20::WwanInfo& w) override {
    eat(w.ratInfo), eat(w.plmn);
    return Void();
  }
  Return<void> sendWifiApInfo(const v20::WifiApInfo&) override { return Void(); }
  Return<void> sendWifiP2pInfo(const v20::WifiP2pInfo&) override { return Void(); }
  Return<void> notifySubRat(const v20::WwanSubtypeInfo&) override { return Void(); }
  Return<void> notifyWlanConnectivityUp(const v20::WlanFamType&) override { return Void(); }
  Return<void> sendDefaultNwMsg(const v20::DefaultNetwork&) override { return Void(); }
  Return<void> notifyIMSProfileOverrideSetting(const v20::ProfileOverride&) override { return Void(); }
  Return<void> sendWlanStatusforProfile(const v20::ProfileWlanStatus& p) override {
    eat(p.profile);
    return Void();
  }
  Return<void> requestFeaturesSettings(const v20::FeatureInfo&) override { return Void(); }
  Return<void> requestFeatureSettingsChange(const v20::FeatureInfo&) override { return Void(); }
  Return<void> sendNatKaResult(const v20::NatKeepAliveResult&) override { return Void(); }
  Return<void> sendBQEResponse(const v20::JrttResult&) override { return Void(); }
  Return<void> sendICDResponse(const v20::IcdResult& r) override {
    eat(r.ssid);
    return Void();
  }
  Return<void> sendIcdHttpResponse(const v20::IcdHttpResult& r) override {
    eat(r.url);
    return Void();
  }
  Return<void> sendQuotaInfo(const v20::QuotaInfo&) override { return Void(); }
  Return<void> sendRatInfo(const v20::RatInfo& r) override {
    eat(r);
    return Void();
  }
  Return<void> andsfDataReady() override { return Void(); }
  Return<void> regServerCallback_2_1(const sp<v21::IServerCallback>&) override { return Void(); }
  Return<void> deRegServerCallback_2_1(const sp<v21::IServerCallback>&) override { return Void(); }
  Return<void> sendCertificate(uint64_t, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& c) override {
    for (const auto& e : c) {
      eat(e.name);
      // Certificate data is raw bytes with no terminator, so the range loop stops at the vector's
      // own size, while the name goes through eat() and its extra byte. An empty data vector adds
      // nothing.
      for (uint8_t b : e.data) sum += b;
    }
    return Void();
  }
  Return<void> regServerCallback_2_2(const sp<v22::IServerCallback>&) override { return Void(); }
  Return<void> deRegServerCallback_2_2(const sp<v22::IServerCallback>&) override { return Void(); }
  Return<void> sendWifiStatus_2_2(const v22::WlanInfo& w) override {
    eat(w);
    return Void();
  }
  Return<void> sendWifiStatus_2_3(const v23::WlanInfo& w) override {
    // The part shared with 2.2 sits in base, so this reuses the walk that sendWifiStatus_2_2 does.
    eat(w.base);
    return Void();
  }
};

namespace ot = ::vendor::hlv::hardware::zcve::objecttracker::V1_0;
namespace fa = ::vendor::hlv::data::factory::V1_1;
using ::android::hardware::hidl_handle;

// Counterpart of Sink for the callback direction: string arguments go through touch(), which reads
// them in full, and the remaining methods rely on the stub having read their arguments already.
struct CallbackSink : v23::IServerCallback {
  Return<void> handleFeatureStatusNotification(const v20::FeatureInfo&) override { return Void(); }
  Return<void> handleFeatureStatusSetResponse(const v20::FeatureRespMsg&) override { return Void(); }
  Return<void> handleRssiOffloadRequest(bool, const v20::RssiOffloadMsg& m) override { return touch(m.bssid, m.ssid); }
  // touch() takes two strings. A message with a single string of interest passes it twice, which
  // merely repeats the read.
  Return<void> handleDisallowedApMsg(const v20::DisallowedAP& m) override { return touch(m.bssid, m.bssid); }
  Return<void> handleNatKeepAliveRequest(bool, const v20::NatKeepAliveRequestMsg& m) override {
    return touch(m.address, m.address);
  }
  Return<void> handleActiveBQERequest(bool, const v20::BqeActiveProbeMsg& m) override { return touch(m.url, m.extra); }
  Return<void> handlePostBqeResult(const v20::BqePostParamsMsg& m) override { return touch(m.url, m.body); }
  Return<void> handleStartICDRequest(const v20::IcdStartMsg& m) override { return touch(m.url, m.bssid); }
  Return<void> handleQuotaQuery() override { return Void(); }
  Return<void> handleRatRequest(bool, const v20::NetRequest&) override { return Void(); }
  Return<void> handleRequestUpdatePolicy() override { return Void(); }
  Return<void> handlePolicyUpdateResponse(const v20::PolicyUpdateRespMsg&) override { return Void(); }
  Return<void> handleCertificateRequest(uint64_t, const hidl_vec<uint8_t>& b) override {
    for (uint8_t x : b) sum += x;
    return Void();
  }
  Return<void> handleWifiCountryCodeRequest() override { return Void(); }
  // Helper, not an interface method. It returns Void() so that handlers can return its result
  // directly. As in Sink::eat, both loops run to <= size() and so include the terminators.
  Return<void> touch(const hidl_string& a, const hidl_string& b) {
    for (size_t i = 0; i <= a.size(); ++i) sum += static_cast<unsigned char>(a.c_str()[i]);
    for (size_t i = 0; i <= b.size(); ++i) sum += static_cast<unsigned char>(b.c_str()[i]);
    return Void();
  }
  size_t sum = 0;
};

// Reads every slot of a native handle. The data array holds numFds descriptors followed by numInts
// integers, so one descriptor and two integers give reads of data[0] to data[2]. The handle is
// borrowed: the descriptors are added up as numbers, not used or closed.
size_t handleSum(const hidl_handle& h) {
  const native_handle_t* n = h.getNativeHandle();
  size_t s = 0;
  // The null test stands first in the condition, so a null handle ends the loop before numFds is
  // read and the result is 0.
  for (int i = 0; n != nullptr && i < n->numFds + n->numInts; ++i) s += static_cast<size_t>(n->data[i]);
  return s;
}

// Reads the handles and id lists the tracker stub takes from the input. Methods with a callback
// add to sum and answer with fixed values. The two register methods ending in _async have no
// callback and return their total instead.
struct TrackerSink : ot::IObjectTracker {
  using Results = hidl_vec<ot::ObjectTrackerResult_hal>;
  size_t sum = 0;
  Return<void> createInstance(ot::OperationMode, const ot::ImageDimension_hal&, ot::ColorFormat,
                              const sp<ot::IObjectTracker_Callbacks>&, ot::ObjectTracker_Precision, const hidl_handle& h,
                              int64_t, createInstance_cb cb) override {
    sum += handleSum(h);
    cb(0, 0);
    return Void();
  }
  Return<int32_t> destroyInstance(int64_t) override { return 0; }
  Return<void> registerObject_sync(const ot::Image_hal& i, const ot::Rect_hal&, uint32_t, registerObject_sync_cb cb) override {
    sum += handleSum(i.handle);
    cb(0, 0);
    return Void();
  }
  Return<void> registerObjectByPoint_sync(const ot::Image_hal& i, const ot::Point_hal&, uint32_t,
                                          registerObjectByPoint_sync_cb cb) override {
    sum += handleSum(i.handle);
    cb(0, 0);
    return Void();
  }
  Return<void> trackObjects_sync(const ot::Image_hal& i, uint32_t, trackObjects_sync_cb cb) override {
    sum += handleSum(i.handle);
    // An empty result list keeps the reply independent of the input.
    cb(Results(), 0);
    return Void();
  }
  Return<void> trackObjectsExt_sync(const ot::Image_hal& i, const hidl_vec<uint64_t>& ids, uint32_t, uint32_t,
                                    trackObjectsExt_sync_cb cb) override {
    sum += handleSum(i.handle);
    // Loads each 64-bit id, so an element count that reaches past the data behind it shows up
    // here.
    for (uint64_t v : ids) sum += v;
    cb(Results(), 0);
    return Void();
  }
  Return<int32_t> registerObject_async(const ot::Image_hal& i, const ot::Rect_hal&, uint32_t, uint32_t,
                                       const hidl_handle& h, int64_t) override {
    // The handle contents end up in the return value rather than in sum. The cast cuts the size_t
    // total down to 32 bits; the number itself has no meaning.
    return static_cast<int32_t>(handleSum(i.handle) + handleSum(h));
  }
  Return<int32_t> registerObjectByPoint_async(const ot::Image_hal& i, const ot::Point_hal&, uint32_t, uint32_t,
                                              const hidl_handle& h, int64_t) override {
    return static_cast<int32_t>(handleSum(i.handle) + handleSum(h));
  }
  Return<void> trackObjects_async(const ot::Image_hal& i, uint32_t, uint32_t, const hidl_handle& h, int64_t,
                                  trackObjects_async_cb cb) override {
    // Two handles come from the input here, the image's own and a separate one. Either may be
    // null, in which case it adds 0.
    sum += handleSum(i.handle) + handleSum(h);
    cb(Results(), 0);
    return Void();
  }
  Return<void> trackObjectsExt_async(const ot::Image_hal& i, uint32_t, uint32_t, const hidl_handle& h, int64_t,
                                     const hidl_vec<uint64_t>& ids, uint32_t, trackObjectsExt_async_cb cb) override {
    sum += handleSum(i.handle) + handleSum(h);
    for (uint64_t v : ids) sum += v;
    cb(Results(), 0);
    return Void();
  }
  Return<int32_t> unRegisterObject(uint64_t) override { return 0; }
};

struct TrackerCallbacksSink : ot::IObjectTracker_Callbacks {
  size_t sum = 0;
  Return<void> ObjectTracker_Track(int32_t, const hidl_handle& a, int64_t, uint32_t, const hidl_handle& b, int64_t,
                                   const hidl_handle& c, int64_t) override {
    // The three handles are independent of each other, and handleSum() accepts null for each.
    sum += handleSum(a) + handleSum(b) + handleSum(c);
    return Void();
  }
  Return<void> ObjectTracker_Reg(int32_t, uint32_t, const hidl_handle& a, int64_t, const hidl_handle& b, int64_t) override {
    sum += handleSum(a) + handleSum(b);
    return Void();
  }
};

// Every create method answers OK with a null object, so the stub goes through its reply path
// without a service behind it. The callbacks and tokens passed in are neither called nor kept.
struct FactorySink : fa::IFactory {
  Return<void> createNexIApiService(createNexIApiService_cb cb) override {
    cb(fa::StatusCode::OK, nullptr);
    return Void();
  }
  Return<void> createNexIServer(const sp<v22::IServerCallback>&, createNexIServer_cb cb) override {
    cb(fa::StatusCode::OK, nullptr);
    return Void();
  }
  Return<void> createDxlIAgent(const sp<fa::v10::dxl::IServiceCallback>&, createDxlIAgent_cb cb) override {
    cb(fa::StatusCode::OK, nullptr);
    return Void();
  }
  Return<void> createDynamicddsISubscriptionManager(const sp<fa::v10::dds::IToken>&,
                                                    createDynamicddsISubscriptionManager_cb cb) override {
    cb(fa::StatusCode::OK, nullptr);
    return Void();
  }
  Return<void> createRcsConfig(uint32_t, const sp<fa::v10::rcs::IRcsConfigListener>&, createRcsConfig_cb cb) override {
    cb(fa::StatusCode::OK, nullptr);
    return Void();
  }
  Return<void> createILinkLatencyService(const sp<fa::v10::lat::IClientToken>&, createILinkLatencyService_cb cb) override {
    cb(fa::StatusCode::OK, nullptr);
    return Void();
  }
  Return<void> createNexIServer_1_1(const sp<v22::IServerCallback>&, createNexIServer_1_1_cb cb) override {
    cb(fa::StatusCode::OK, nullptr);
    return Void();
  }
};

}  // namespace

// libFuzzer calls this repeatedly in one process, so connection and stubs are function statics
// built on the first call. Inputs then cost one parcel read and one transaction each.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The connection is made before the stubs.
  stub_transaction_fuzz::FuzzConnection();
  // Held through a heap pointer that is not deleted, so no destructor runs for it at exit while it
  // stays reachable. The same goes for the stub list.
  static sp<Sink>* impl = new sp<Sink>(new Sink());
  // The order is part of the input format: 0 server, 1 server callback, 2 tracker, 3 tracker
  // callbacks, 4 factory. Bytes 07 09 give stub 7 % 5 = 2, code 9 >> 1 = 4 and the oneway flag
  // set. Adding or moving an entry changes what saved inputs mean. Codes are taken modulo 34, so
  // they run from 0 to 33 for every stub, and the factory, which has seven methods, also gets
  // codes it must refuse.
  static auto* stubs = new std::vector<sp<::android::hardware::BHwBinder>>{
      new v23::BnHwServer(*impl), new v23::BnHwServerCallback(new CallbackSink()),
      new ot::BnHwObjectTracker(new TrackerSink()), new ot::BnHwObjectTracker_Callbacks(new TrackerCallbacksSink()),
      new fa::BnHwFactory(new FactorySink())};
  // Byte 0 picks the stub, byte 1 the code (high bits) and the oneway flag.
  return stub_transaction_fuzz::TransactInput(*stubs, 34, data, size);
}
