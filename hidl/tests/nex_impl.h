// Recording implementations of the server and callback interfaces, and the
// calls that drive every method with known values.
#ifndef VENDOR_HIDL_TESTS_NEX_IMPL_H
#define VENDOR_HIDL_TESTS_NEX_IMPL_H
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <com/tesvane/nex/server/2.3/IServerCallback.h>

#include "test_support.h"

namespace hidltest {

using ::android::hardware::Return;
using ::android::hardware::Void;

class RecordingCallback : public v23::IServerCallback {
 public:
  CallLog log;
// Forms a whole method body, return included, so it is used without a semicolon and nothing may
// follow it. The name is turned to text as typed and nothing ties it to the enclosing method:
// after a rename, both must be changed or the log shows the old name.
#define CB_LOG(name, ...) \
  log.add(std::string(#name " ") + cat(__VA_ARGS__)); \
  return Void();
  // Most parameters keep their v20 types because the newer interface inherits these methods. The
  // override on them makes a changed signature fail to compile instead of leaving a call
  // unrecorded.
  Return<void> handleFeatureStatusNotification(const v20::FeatureInfo& a) override { CB_LOG(handleFeatureStatusNotification, a) }
  Return<void> handleFeatureStatusSetResponse(const v20::FeatureRespMsg& a) override { CB_LOG(handleFeatureStatusSetResponse, a) }
  Return<void> handleRssiOffloadRequest(bool b, const v20::RssiOffloadMsg& a) override { CB_LOG(handleRssiOffloadRequest, b, a) }
  Return<void> handleDisallowedApMsg(const v20::DisallowedAP& a) override { CB_LOG(handleDisallowedApMsg, a) }
  Return<void> handleNatKeepAliveRequest(bool b, const v20::NatKeepAliveRequestMsg& a) override { CB_LOG(handleNatKeepAliveRequest, b, a) }
  Return<void> handleActiveBQERequest(bool b, const v20::BqeActiveProbeMsg& a) override { CB_LOG(handleActiveBQERequest, b, a) }
  Return<void> handlePostBqeResult(const v20::BqePostParamsMsg& a) override { CB_LOG(handlePostBqeResult, a) }
  Return<void> handleStartICDRequest(const v20::IcdStartMsg& a) override { CB_LOG(handleStartICDRequest, a) }
  // With no arguments the line is the name and its trailing space, followed by what cat() gives
  // for nothing; expected lines need that space too.
  Return<void> handleQuotaQuery() override { CB_LOG(handleQuotaQuery) }
  Return<void> handleRatRequest(bool b, const v20::NetRequest& a) override { CB_LOG(handleRatRequest, b, a) }
  Return<void> handleRequestUpdatePolicy() override { CB_LOG(handleRequestUpdatePolicy) }
  Return<void> handlePolicyUpdateResponse(const v20::PolicyUpdateRespMsg& a) override { CB_LOG(handlePolicyUpdateResponse, a) }
  Return<void> handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) override { CB_LOG(handleCertificateRequest, id, bytes) }
  Return<void> handleWifiCountryCodeRequest() override { CB_LOG(handleWifiCountryCodeRequest) }
};

// Calls every callback method once; returns the lines the callee logs.
std::vector<std::string> callAllCallbacks(const sp<v22::IServerCallback>& cb);

class RecordingServer : public v23::IServer {
 public:
  CallLog log;
  // Null until regServerCallback_2_2 is called, then the latest pointer given there. Deregistering
  // does not reset it, so the callback stays referenced until it is replaced or this object goes
  // away.
  sp<v22::IServerCallback> callback22;
  // Runs before every logged call (a test may block the worker here).
  std::function<void(const std::string&)> onCall;
  // Called only by sendQuotaInfo and andsfDataReady, ahead of onCall. With both set, the order is
  // hook, onCall, log.
  std::function<void(const std::string&)> hook;

  void rec(std::string line) {
    // Runs before the line is added, so while onCall blocks, the call is not yet in the log. The
    // test for an empty function is needed because calling one throws. The line is moved only
    // afterwards, as onCall still reads it.
    if (onCall) onCall(line);
    log.add(std::move(line));
  }
// Differs from CB_LOG in going through rec(), which gives onCall its turn.
#define SV_LOG(name, ...) \
  rec(std::string(#name " ") + cat(__VA_ARGS__)); \
  return Void();
  // The callback is logged but not kept; its text is the kind that callAllServer takes as cbKind.
  Return<void> regServerCallback(const sp<v20::IServerCallback>& cb) override { SV_LOG(regServerCallback, cb) }
  Return<void> deRegServerCallback(const sp<v20::IServerCallback>& cb) override { SV_LOG(deRegServerCallback, cb) }
  // Answers through cb instead of being oneway, so callAllServer leaves it out: counting down the
  // class it is method 3, the code missing from that function's range.
  Return<void> provideDump(const hidl_vec<hidl_string>& args, provideDump_cb cb) override;
  Return<void> notifyMobileDataEnabled(const v20::MobileDataState& a) override { SV_LOG(notifyMobileDataEnabled, a) }
  Return<void> sendScreenState(const v20::NexState& a) override { SV_LOG(sendScreenState, a) }
  Return<void> sendUserActive(const v20::NexState& a) override { SV_LOG(sendUserActive, a) }
  Return<void> notifyRatConnectStatus(const v20::RatStatus& a) override { SV_LOG(notifyRatConnectStatus, a) }
  Return<void> sendWifiStatus(const v20::WlanInfo& a) override { SV_LOG(sendWifiStatus, a) }
  Return<void> sendWwanStatus(const v20::WwanInfo& a) override { SV_LOG(sendWwanStatus, a) }
  Return<void> sendWifiApInfo(const v20::WifiApInfo& a) override { SV_LOG(sendWifiApInfo, a) }
  Return<void> sendWifiP2pInfo(const v20::WifiP2pInfo& a) override { SV_LOG(sendWifiP2pInfo, a) }
  Return<void> notifySubRat(const v20::WwanSubtypeInfo& a) override { SV_LOG(notifySubRat, a) }
  Return<void> notifyWlanConnectivityUp(const v20::WlanFamType& a) override { SV_LOG(notifyWlanConnectivityUp, a) }
  Return<void> sendDefaultNwMsg(const v20::DefaultNetwork& a) override { SV_LOG(sendDefaultNwMsg, a) }
  Return<void> notifyIMSProfileOverrideSetting(const v20::ProfileOverride& a) override { SV_LOG(notifyIMSProfileOverrideSetting, a) }
  Return<void> sendWlanStatusforProfile(const v20::ProfileWlanStatus& a) override { SV_LOG(sendWlanStatusforProfile, a) }
  Return<void> requestFeaturesSettings(const v20::FeatureInfo& a) override { SV_LOG(requestFeaturesSettings, a) }
  Return<void> requestFeatureSettingsChange(const v20::FeatureInfo& a) override { SV_LOG(requestFeatureSettingsChange, a) }
  Return<void> sendNatKaResult(const v20::NatKeepAliveResult& a) override { SV_LOG(sendNatKaResult, a) }
  Return<void> sendBQEResponse(const v20::JrttResult& a) override { SV_LOG(sendBQEResponse, a) }
  Return<void> sendICDResponse(const v20::IcdResult& a) override { SV_LOG(sendICDResponse, a) }
  Return<void> sendIcdHttpResponse(const v20::IcdHttpResult& a) override { SV_LOG(sendIcdHttpResponse, a) }
  Return<void> sendQuotaInfo(const v20::QuotaInfo& a) override {
    // The hook gets the same text that is logged afterwards, so it can recognise the values of
    // this call.
    if (hook) hook("sendQuotaInfo " + cat(a));
    SV_LOG(sendQuotaInfo, a)
  }
  Return<void> sendRatInfo(const v20::RatInfo& a) override { SV_LOG(sendRatInfo, a) }
  Return<void> andsfDataReady() override {
    // This text lacks the trailing space of the logged line, so a hook comparing names must expect
    // "andsfDataReady" alone.
    if (hook) hook("andsfDataReady");
    SV_LOG(andsfDataReady)
  }
  Return<void> regServerCallback_2_1(const sp<v21::IServerCallback>& cb) override { SV_LOG(regServerCallback_2_1, cb) }
  Return<void> deRegServerCallback_2_1(const sp<v21::IServerCallback>& cb) override { SV_LOG(deRegServerCallback_2_1, cb) }
  Return<void> sendCertificate(uint64_t id, const hidl_vec<CertificateType>& certs) override { SV_LOG(sendCertificate, id, certs) }
  Return<void> regServerCallback_2_2(const sp<v22::IServerCallback>& cb) override {
    // Stored before the line is logged, so a test that has waited for the line can use callback22.
    callback22 = cb;
    SV_LOG(regServerCallback_2_2, cb)
  }
  Return<void> deRegServerCallback_2_2(const sp<v22::IServerCallback>& cb) override { SV_LOG(deRegServerCallback_2_2, cb) }
  // Each version of this call logs under its own name, so the log shows which one the client
  // chose.
  Return<void> sendWifiStatus_2_2(const v22::WlanInfo& a) override { SV_LOG(sendWifiStatus_2_2, a) }
  Return<void> sendWifiStatus_2_3(const v23::WlanInfo& a) override { SV_LOG(sendWifiStatus_2_3, a) }
};

// Calls every oneway server method once (codes 1, 2, 4 to 32) passing
// `cb` where a callback goes; returns the lines the callee logs, with
// `cbKind` ("local", "remote" or "null") as the callee sees the callback.
std::vector<std::string> callAllServer(const sp<v23::IServer>& server, const sp<v23::IServerCallback>& cb,
                                       const std::string& cbKind);

}  // namespace hidltest

#endif
