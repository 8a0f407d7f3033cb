// The request parcels of every server and callback method, byte for byte:
// each proxy call is caught by a recording binder, flattened as the
// transport sends it, and compared by digest with the parcels that the
// interface libraries sent when this table was recorded. Round trips alone
// cannot see a change of the wire that both sides make together (the
// proxies and stubs come from one generator). Only the bytes that hold
// addresses (the pointer of every embedded buffer's parent slot) and the
// padding after a string's or vector's header are left out.
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "../../host/hidl/src/connection.h"

#include <vendor/hlv/data/factory/1.1/IFactory.h>
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/IObjectTracker.h>

#include "nex_impl.h"

namespace hidltest {
namespace wire_golden_test {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;

// memcpy allows any alignment of `at`. The caller must make sure that eight bytes are there, since
// the range is not checked.
uint64_t read64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  memcpy(&v, &b[at], sizeof v);
  return v;
}

// FNV-1a over the flattened parcel with the address bytes masked; 0 when
// the parcel holds a kind of object this table does not expect.
uint64_t digest(std::vector<uint8_t> b) {
  // Header, then the data, then the objects; every field padded to 8 bytes.
  constexpr uint32_t kBuffer = 1, kHandle = 2, kBinder = 3;
  // Both are 32-bit values in 8-byte slots; the mask drops the upper half, which is padding.
  const uint64_t dataSize = read64(b, 8) & 0xffffffffu, count = read64(b, 16) & 0xffffffffu;
  // Skips the 24-byte header and the data rounded up to a multiple of 8: with 20 bytes of data the
  // objects start at 24 + 24 = 48.
  size_t pos = 24 + (dataSize + 7) / 8 * 8;
  struct Object {
    uint64_t flags, parent, offset;
    // Where a buffer's contents start within the flattened bytes; stays 0 for handles and binders,
    // which cannot contain a child's slot.
    size_t bytesAt;
  };
  std::vector<Object> objects;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t kind = read64(b, pos) & 0xffffffffu;
    // Each object starts with four 8-byte fields: kind, flags, parent index and offset within the
    // parent.
    Object o{read64(b, pos + 8), read64(b, pos + 16), read64(b, pos + 24), 0};
    pos += 32;
    if (kind == kBuffer) {
      const uint64_t size = read64(b, pos);
      // The contents follow the 8-byte size. A buffer of 13 bytes moves `pos` on by 8 + 16 = 24.
      o.bytesAt = pos + 8;
      pos += 8 + (size + 7) / 8 * 8;
    } else if (kind == kBinder) {
      pos += 16;
    } else if (kind == kHandle) {
      // A non-null handle: its counts and its ints (its descriptors travel
      // beside the bytes).
      if ((o.flags & 1) == 0) pos += 16 + (read64(b, pos + 8) * 4 + 7) / 8 * 8;
    } else {
      // The length of an unknown kind is not known, so parsing cannot go on; the tests reject a
      // digest of 0.
      return 0;
    }
    // Every kind is stored, not just buffers, because `parent` is an index over all objects of the
    // parcel.
    objects.push_back(o);
  }
  for (const Object& o : objects) {
    // Without flag 2 the object has no parent, and its parent and offset fields must not be
    // followed.
    if ((o.flags & 2) == 0) continue;
    // The child's slot lies inside the parent's contents: a parent starting at 56 with an offset
    // of 16 puts it at 72.
    const size_t slot = objects[o.parent].bytesAt + o.offset;
    // Writes a fixed pattern over the pointer, which differs from run to run. `b` was taken by
    // value, so the recorder's bytes stay as they are.
    memset(&b[slot], 0xee, 8);
    // Bytes 13 to 15 of the 16-byte header are padding. Bytes 8 to 12, the size among them, remain
    // part of the digest.
    memset(&b[slot + 13], 0xee, 3);
  }
  uint64_t h = 0xcbf29ce484222325ull;
  // Xor first, then multiply, which is what makes it the 1a variant; the product is meant to wrap
  // at 64 bits.
  for (uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Records every request it is sent: "<code> <flags>" and the digest.
class Recorder : public ::android::hardware::BHwBinder {
 public:
  // The connection is needed by flatten() alone; no request is sent over it.
  explicit Recorder(std::shared_ptr<::android::hardware::details::Connection> connection)
      : mConnection(std::move(connection)) {}
  // In call order, for every proxy built on this recorder; the tests compare it with their tables
  // by position.
  std::vector<std::pair<std::string, uint64_t>> seen;

 protected:
  // Called in this process in place of a transport. It leaves the reply empty, so what a two-way
  // call returns here means nothing and the senders ignore it.
  status_t onTransact(uint32_t code, const Parcel& data, Parcel*, uint32_t flags, TransactCallback) override {
    std::vector<uint8_t> bytes;
    std::vector<int> fds;
    EXPECT_EQ(data.flatten(*mConnection, &bytes, &fds), OK);
    // The flags tell the kinds of call apart: oneway methods give "1 1" and the like, while the
    // two-way provideDump gives "3 0". Descriptors gathered in `fds` do not enter the digest.
    seen.emplace_back(std::to_string(code) + " " + std::to_string(flags), digest(bytes));
    return OK;
  }

 private:
  std::shared_ptr<::android::hardware::details::Connection> mConnection;
};

// A record value-initialised (its padding zero), then filled.
template <typename T>
T make(const std::function<void(T&)>& fill) {
  // Records travel as raw memory, padding included, so stray bytes left there would change the
  // digest from run to run.
  T r = T();
  fill(r);
  return r;
}

// The values are part of the recorded digests: changing one alters every request that carries this
// record. Seed 3 gives rat 3, slot 4, netId 5, "rmnet3" and plain 30 to 35.
v20::RatInfo ratInfo(uint32_t seed) {
  return make<v20::RatInfo>([&](v20::RatInfo& r) {
    r.rat = seed;
    r.slot = seed + 1;
    r.netId = seed + 2;
    r.ifaceName = "rmnet" + std::to_string(seed);
    r.apn = "";
    r.ipv4 = "192.0.2.1";
    r.ipv6 = "2001:db8::1";
    r.gateway = std::string(40, 'g');
    for (uint32_t i = 0; i < 6; ++i) r.plain[i] = seed * 10 + i;
  });
}

// Covers strings nested in a vector, with an empty one between two others, so that child buffers
// at several depths reach the digest.
v22::WlanInfo wlan22(uint32_t seed) {
  return make<v22::WlanInfo>([&](v22::WlanInfo& w) {
    w.ratInfo = ratInfo(seed);
    for (uint32_t i = 0; i < 3; ++i) w.plain[i] = seed + i;
    w.text1 = "t1";
    w.text2 = "";
    w.textList = hidl_vec<hidl_string>{"a", "", std::string(30, 'c')};
    w.text3 = "t3";
  });
}

// Every request of the proxies of server 2.3 and callback 2.3, one per
// method, with null callbacks.
std::vector<std::pair<std::string, uint64_t>> allRequests() {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  auto connection = std::make_shared<::android::hardware::details::Connection>(sv[0]);
  // Nobody reads the other end, as the requests are flattened but never transmitted.
  close(sv[1]);
  sp<Recorder> rec = new Recorder(connection);
  // The proxy is built directly on the recorder, so each call below is marshalled as for a remote
  // server. The order of the calls must match kRecorded.
  sp<v23::IServer> s = new v23::BpHwServer(rec);
  s->regServerCallback(nullptr);
  s->deRegServerCallback(nullptr);
  // A two-way method, so it has to be given a callback even though no result is wanted.
  s->provideDump(hidl_vec<hidl_string>{"dump", ""}, [](const v20::DumpableResult&) {});
  s->notifyMobileDataEnabled(make<v20::MobileDataState>([](auto& r) { r.enabled = 1; }));
  s->sendScreenState(make<v20::NexState>([](auto& r) { r.state = 2, r.reason = 3; }));
  // The largest 32-bit value, next to the small ones used elsewhere.
  s->sendUserActive(make<v20::NexState>([](auto& r) { r.state = 4, r.reason = 0xffffffffu; }));
  s->notifyRatConnectStatus(make<v20::RatStatus>([](auto& r) { r.rat = 5, r.status = 6, r.ifaceName = "rmnet0"; }));
  s->sendWifiStatus(make<v20::WlanInfo>([](auto& r) {
    r.ratInfo = ratInfo(3), r.plain[1] = 9, r.bssid = "b", r.ssid = "s", r.extras = hidl_vec<hidl_string>{"e1", ""};
  }));
  s->sendWwanStatus(make<v20::WwanInfo>([](auto& r) { r.ratInfo = ratInfo(4), r.signal = 77, r.roaming = 1, r.plmn = "00101"; }));
  s->sendWifiApInfo(make<v20::WifiApInfo>([](auto& r) { r.state = 7, r.band = 8; }));
  s->sendWifiP2pInfo(make<v20::WifiP2pInfo>([](auto& r) { r.state = 9; }));
  s->notifySubRat(make<v20::WwanSubtypeInfo>([](auto& r) { r.subtype = 10; }));
  s->notifyWlanConnectivityUp(make<v20::WlanFamType>([](auto& r) { r.family = 11, r.type = 12; }));
  s->sendDefaultNwMsg(make<v20::DefaultNetwork>([](auto& r) { r.network = 13; }));
  s->notifyIMSProfileOverrideSetting(make<v20::ProfileOverride>([](auto& r) { r.profile = 14; }));
  s->sendWlanStatusforProfile(make<v20::ProfileWlanStatus>([](auto& r) { r.profile = "p", r.status = 15, r.reason = 16; }));
  s->requestFeaturesSettings(make<v20::FeatureInfo>([](auto& r) { r.feature = 17, r.status = 18; }));
  s->requestFeatureSettingsChange(make<v20::FeatureInfo>([](auto& r) { r.feature = 19, r.status = 20; }));
  s->sendNatKaResult(make<v20::NatKeepAliveResult>([](auto& r) { r.id = 21, r.result = 22; }));
  // Entries 1 and 2 stay zero from make(), so the set ones are seen at their own places in the
  // array.
  s->sendBQEResponse(make<v20::JrttResult>([](auto& r) { r.values[0] = 23, r.values[3] = 26; }));
  s->sendICDResponse(make<v20::IcdResult>([](auto& r) {
    r.ssid = "icd";
    for (uint32_t i = 0; i < 10; ++i) r.values[i] = 100 + i;
  }));
  s->sendIcdHttpResponse(make<v20::IcdHttpResult>([](auto& r) { r.url = "http://x", r.code = 200, r.tid = 27, r.flags = 28; }));
  s->sendQuotaInfo(make<v20::QuotaInfo>([](auto& r) { r.reached = 1; }));
  s->sendRatInfo(ratInfo(29));
  s->andsfDataReady();
  s->regServerCallback_2_1(nullptr);
  s->deRegServerCallback_2_1(nullptr);
  // All eight bytes differ, so a changed byte order or a cut to 32 bits alters the digest. The
  // method is sent twice, first with an empty vector, which is why code 28 stands twice in the
  // table.
  s->sendCertificate(0x1122334455667788ull, hidl_vec<CertificateType>{});
  // The second element is left at its defaults, to record an empty string and an empty vector
  // inside an array of records.
  s->sendCertificate(30, hidl_vec<CertificateType>{make<CertificateType>([](auto& c) {
                           c.data = hidl_vec<uint8_t>{1, 2, 3}, c.name = "cert";
                         }),
                                                   make<CertificateType>([](auto&) {})});
  s->regServerCallback_2_2(nullptr);
  s->deRegServerCallback_2_2(nullptr);
  s->sendWifiStatus_2_2(wlan22(31));
  s->sendWifiStatus_2_3(make<v23::WlanInfo>([](auto& w) { w.base = wlan22(32), w.value = -32; }));

  // Same recorder, another interface: the codes start at 1 again, and the 14 callback entries
  // follow the 33 of the server.
  sp<v23::IServerCallback> cb = new v23::BpHwServerCallback(rec);
  cb->handleFeatureStatusNotification(make<v20::FeatureInfo>([](auto& r) { r.feature = 1, r.status = 2; }));
  cb->handleFeatureStatusSetResponse(make<v20::FeatureRespMsg>([](auto& r) { r.feature = 3, r.status = 4, r.error = 5; }));
  // Negative limits show that the signed fields keep their sign bits.
  cb->handleRssiOffloadRequest(true, make<v20::RssiOffloadMsg>([](auto& r) { r.bssid = "aa:bb", r.low = -90, r.high = -40; }));
  cb->handleDisallowedApMsg(make<v20::DisallowedAP>([](auto& r) { r.reason = 6, r.duration = 7, r.bssid = "cc:dd"; }));
  cb->handleNatKeepAliveRequest(false, make<v20::NatKeepAliveRequestMsg>([](auto& r) {
    r.id = 8, r.interval = 9, r.port = 4500, r.address = "198.51.100.7", r.protocol = 17;
  }));
  cb->handleActiveBQERequest(true, make<v20::BqeActiveProbeMsg>([](auto& r) { r.url = "http://probe", r.ssid = "ssid", r.extra = "x"; }));
  cb->handlePostBqeResult(make<v20::BqePostParamsMsg>([](auto& r) {
    r.url = "http://post", r.body = std::string(500, 'b'), r.tid = 10, r.flags = 11;
  }));
  cb->handleStartICDRequest(make<v20::IcdStartMsg>([](auto& r) { r.url = "u", r.ssid = "s", r.bssid = "b", r.tid = 12, r.flags = 13; }));
  cb->handleQuotaQuery();
  cb->handleRatRequest(true, make<v20::NetRequest>([](auto& r) { r.rat = 14, r.slot = 15; }));
  cb->handleRequestUpdatePolicy();
  cb->handlePolicyUpdateResponse(make<v20::PolicyUpdateRespMsg>([](auto& r) { r.result = 16, r.version = 17; }));
  cb->handleCertificateRequest(18, hidl_vec<uint8_t>{0, 255, 7});
  cb->handleWifiCountryCodeRequest();
  return rec->seen;
}

// Every request of the factory 1.1 proxy (its 1.0 methods included), with
// null interfaces, and of the object tracker and its callbacks.
std::vector<std::pair<std::string, uint64_t>> otherRequests() {
  namespace f11 = ::vendor::hlv::data::factory::V1_1;
  namespace ot = ::vendor::hlv::hardware::zcve::objecttracker::V1_0;
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  auto connection = std::make_shared<::android::hardware::details::Connection>(sv[0]);
  close(sv[1]);
  sp<Recorder> rec = new Recorder(connection);
  sp<f11::IFactory> f = new f11::BpHwFactory(rec);
  // Takes any pair of arguments, so one lambda fits every two-result callback here; methods with
  // other result types get a lambda of their own.
  auto ignore = [](auto, const auto&) {};
  f->createNexIApiService(ignore);
  f->createNexIServer(nullptr, ignore);
  f->createDxlIAgent(nullptr, ignore);
  f->createDynamicddsISubscriptionManager(nullptr, ignore);
  // The top bit is set, so a change in how the 32-bit value is widened would show.
  f->createRcsConfig(0xfedcba98u, nullptr, ignore);
  f->createILinkLatencyService(nullptr, ignore);
  f->createNexIServer_1_1(nullptr, ignore);

  sp<ot::IObjectTracker> t = new ot::BpHwObjectTracker(rec);
  // The negative timestamp and the frame id above 32 bits exercise the full width of the 64-bit
  // fields.
  const auto image = make<ot::Image_hal>([](auto& i) {
    i.width = 640, i.height = 480, i.stride = 704, i.format = 3, i.timestamp = -5,
    i.frameId = 1ull << 40;
    for (uint32_t k = 0; k < 4; ++k) i.plain[k] = 0x10 + k;
  });
  const auto dim = make<ot::ImageDimension_hal>(
      [](auto& d) { d.width = 1, d.height = 2, d.stride = 3, d.scanline = 4, d.reserved[3] = 5; });
  const auto rect =
      make<ot::Rect_hal>([](auto& r) { r.left = -1, r.top = 2, r.width = 30, r.height = 40; });
  const auto point = make<ot::Point_hal>([](auto& p) { p.x = 7, p.y = -8; });
  const hidl_vec<uint64_t> ids{1, 0xffffffffffffffffull};
  // A null handle; digest() reads no counts or ints for it.
  const hidl_handle none;
  // No descriptors and three ints, set to -1, 99 and 199. Digest() then skips 16 bytes of counts
  // and 12 bytes of ints rounded up to 16.
  native_handle_t* ints = native_handle_create(0, 3);
  for (int k = 0; k < 3; ++k) ints->data[k] = 100 * k - 1;
  t->createInstance(ot::OperationMode::DETECTION, dim, ot::ColorFormat::GRAY8, nullptr,
                    ot::ObjectTracker_Precision::HIGH, hidl_handle(ints), -9,
                    [](int32_t, int64_t) {});
  // The request was flattened and digested during the call, so the handle is no longer needed.
  native_handle_delete(ints);
  // Needs more than 32 bits, so a shortened instance id would be noticed.
  t->destroyInstance(0x123456789ll);
  t->registerObject_sync(image, rect, 11, [](uint64_t, int32_t) {});
  t->registerObjectByPoint_sync(image, point, 12, [](uint64_t, int32_t) {});
  t->trackObjects_sync(image, 13, ignore);
  t->trackObjectsExt_sync(image, ids, 14, 15, ignore);
  t->registerObject_async(image, rect, 16, 17, none, 18);
  t->registerObjectByPoint_async(image, point, 19, 20, none, 21);
  t->trackObjects_async(image, 22, 23, none, 24, ignore);
  // An empty id list here, against the two ids given to the synchronous method above.
  t->trackObjectsExt_async(image, 25, 26, none, 27, hidl_vec<uint64_t>{}, 28, ignore);
  t->unRegisterObject(29);
  // Codes start at 1 once more; the list then holds 7 factory, 11 tracker and 2 callback requests.
  sp<ot::IObjectTracker_Callbacks> c = new ot::BpHwObjectTracker_Callbacks(rec);
  c->ObjectTracker_Track(-30, none, 31, 32, none, -33, none, 34);
  c->ObjectTracker_Reg(35, 36, none, -37, none, 38);
  return rec->seen;
}

// Recorded from the hand-written interface libraries: "<code> <flags>"
// and the digest of each request, in the order sent above.
const std::vector<std::pair<std::string, uint64_t>> kRecorded = {
    {"1 1", 0xa4c3761ccb854b5cull},
    {"2 1", 0xa4c3761ccb854b5cull},
    {"3 0", 0xf351f9850d8a6ccdull},
    {"4 1", 0x0e198f427512c741ull},
    {"5 1", 0x1413163b291eb5f8ull},
    {"6 1", 0xe1dc007a22d3dd49ull},
    {"7 1", 0x6d12d86ca87abb9eull},
    {"8 1", 0x8ce558061e314246ull},
    {"9 1", 0xa4579aed4e93c638ull},
    {"10 1", 0x511e0f2c9adfe586ull},
    {"11 1", 0x52f0a6611617fd4cull},
    {"12 1", 0xafe0fb7c36e5dbafull},
    {"13 1", 0x5cf22b66d3db274eull},
    {"14 1", 0xd7058a3cea5ad4c8ull},
    {"15 1", 0x33f5df580b28b32bull},
    {"16 1", 0x103461a61b4a8067ull},
    {"17 1", 0xc709cd5502f65f6aull},
    {"18 1", 0x44f4b377c5406cceull},
    {"19 1", 0xc30a3957d5dc95aaull},
    {"20 1", 0x131d3e502c5d1b3cull},
    {"21 1", 0x7738b43eabbcf3c1ull},
    {"22 1", 0x472753956ca48689ull},
    {"23 1", 0x0e198f427512c741ull},
    {"24 1", 0xf9ae317d9fd0df2aull},
    {"25 1", 0x19cf8d44d5e8ff35ull},
    {"26 1", 0xec39a083ac28cb3bull},
    {"27 1", 0xec39a083ac28cb3bull},
    {"28 1", 0x9a390cb092ed65cdull},
    {"28 1", 0x9af8823b7f9e23eeull},
    {"29 1", 0xb6021d5f1c593326ull},
    {"30 1", 0xb6021d5f1c593326ull},
    {"31 1", 0xedf8b38dcf1a3949ull},
    {"32 1", 0xafe580e8a940ed3eull},
    {"1 1", 0x3ee42d466b4ab20full},
    {"2 1", 0xe31ddd03ed8ccfaaull},
    {"3 1", 0x8c92f36f91d5d855ull},
    {"4 1", 0x32f408c91eafa378ull},
    {"5 1", 0x0ff002457dd08c24ull},
    {"6 1", 0x63905b8a428adc23ull},
    {"7 1", 0x40f4f001ee207f24ull},
    {"8 1", 0x995c0ee486359fbbull},
    {"9 1", 0x1560cee043a65480ull},
    {"10 1", 0x13b4dd3c04fc1f44ull},
    {"11 1", 0x1560cee043a65480ull},
    {"12 1", 0x6ff06a4055be845dull},
    {"13 1", 0x33a4441b61647a21ull},
    {"14 1", 0xb2234ce8bc2e5792ull},
};

// Recorded from the hand-written factory and object-tracker libraries.
const std::vector<std::pair<std::string, uint64_t>> kRecordedOther = {
    {"1 0", 0x135a45396d710ac6ull},  {"2 0", 0x62748d357b2a7f9bull},
    {"3 0", 0x62748d357b2a7f9bull},  {"4 0", 0x62748d357b2a7f9bull},
    {"5 0", 0xc458c9365f6fbcf7ull},  {"6 0", 0x62748d357b2a7f9bull},
    {"7 0", 0xab6121b62ebc7a76ull},  {"1 0", 0x596f41b067ee481cull},
    {"2 0", 0x61d47fac0a33c5d4ull},  {"3 0", 0x6646de3bc820ab95ull},
    {"4 0", 0x593e057d10821caeull},  {"5 0", 0x15adac4d32501599ull},
    {"6 0", 0x9f0c8fef29aa159aull},  {"7 0", 0x47b072efcac51211ull},
    {"8 0", 0xaa88b6d7c35bc648ull},  {"9 0", 0x01a52033e79488deull},
    {"10 0", 0x20968a3cfe5d038dull}, {"11 0", 0x7304a5c2fa18d878ull},
    {"1 0", 0x123257bd1893ba4cull},  {"2 0", 0x801584ccbb7bd192ull},
};

TEST(WireGolden, EveryRequestParcelAsRecorded) {
  const auto seen = allRequests();
  // With this variable set, the current results are printed as ready table rows before the
  // comparison, so they appear even when it fails.
  if (getenv("WIRE_GOLDEN_PRINT") != nullptr) {
    for (const auto& [what, h] : seen) printf("    {\"%s\", 0x%016llxull},\n", what.c_str(), static_cast<unsigned long long>(h));
  }
  // Stops the test on a different count, which keeps the indexing below within both lists.
  ASSERT_EQ(seen.size(), kRecorded.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    // The code has to be compared as well as the digest: methods with equal arguments have equal
    // parcels, as codes 9 and 11 of the callback do, neither of which takes any.
    EXPECT_EQ(seen[i].first, kRecorded[i].first) << i;
    // A zero means that digest() met an object it does not know, and is reported apart from an
    // ordinary mismatch.
    EXPECT_NE(seen[i].second, 0u) << seen[i].first;
    EXPECT_EQ(seen[i].second, kRecorded[i].second) << seen[i].first;
  }
}

// Checks the second table in the same way. Factory codes 2, 3, 4 and 6 each carry a single null
// interface and share one digest, so only the code tells them apart.
TEST(WireGolden, FactoryAndObjectTrackerRequestParcelsAsRecorded) {
  const auto seen = otherRequests();
  if (getenv("WIRE_GOLDEN_PRINT") != nullptr) {
    for (const auto& [what, h] : seen)
      printf("    {\"%s\", 0x%016llxull},\n", what.c_str(), static_cast<unsigned long long>(h));
  }
  // A missing or extra request would shift every later row, so a wrong count ends the test here.
  ASSERT_EQ(seen.size(), kRecordedOther.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, kRecordedOther[i].first) << i;
    EXPECT_NE(seen[i].second, 0u) << seen[i].first;
    EXPECT_EQ(seen[i].second, kRecordedOther[i].second) << seen[i].first;
  }
}

}  // namespace wire_golden_test
}  // namespace hidltest
