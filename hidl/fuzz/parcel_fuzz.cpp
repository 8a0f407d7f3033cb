// Fuzz target: arbitrary bytes as a received transaction. The parcel
// reader takes them in (counts, sizes, parents, offsets checked), then the
// 2.3 server stub reads its arguments from them for every method code.
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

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
  size_t sum = 0;
  void eat(const hidl_string& s) {
    for (size_t i = 0; i <= s.size(); ++i) sum += static_cast<unsigned char>(s.c_str()[i]);
  }
  void eat(const v20::RatInfo& r) {
    eat(r.ifaceName), eat(r.apn), eat(r.ipv4), eat(r.ipv6), eat(r.gateway);
  }
  void eat(const v22::WlanInfo& w) {
    eat(w.ratInfo), eat(w.text1), eat(w.text2), eat(w.text3);
    for (const auto& s : w.textList) eat(s);
  }
  Return<void> regServerCallback(const sp<v20::IServerCallback>&) override { return Void(); }
  Return<void> deRegServerCallback(const sp<v20::IServerCallback>&) override { return Void(); }
  Return<void> provideDump(const hidl_vec<hidl_string>& a, provideDump_cb cb) override {
    for (const auto& s : a) eat(s);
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
    eat(w.base);
    return Void();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int sv[2] = {-1, -1};
  if (sv[0] < 0) {
    // No peer reads: the far end is closed, so releases of proxies that
    // the input made fail at once instead of filling the socket.
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv);
    close(sv[1]);
  }
  static auto* conn = new std::shared_ptr<::android::hardware::details::Connection>(
      std::make_shared<::android::hardware::details::Connection>(dup(sv[0])));
  static sp<Sink>* impl = new sp<Sink>(new Sink());
  static sp<v23::BnHwServer>* stub = new sp<v23::BnHwServer>(new v23::BnHwServer(*impl));
  if (size < 2) return 0;
  const uint32_t code = data[0] % 34;
  const uint32_t flags = data[1] & 1;
  ::android::hardware::Parcel parcel;
  std::vector<int> fds;
  if (parcel.unflatten(**conn, data + 2, size - 2, &fds) != ::android::OK) return 0;
  ::android::hardware::Parcel reply;
  (*stub)->transact(code, parcel, &reply, flags);
  return 0;
}
