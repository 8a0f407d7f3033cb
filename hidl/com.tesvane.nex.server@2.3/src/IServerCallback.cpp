// Interface IServerCallback of com.tesvane.nex.server@2.3.
#include <com/tesvane/nex/server/2.3/IServerCallback.h>
#include <com/tesvane/nex/server/2.2/IServerCallback.h>

namespace com::tesvane::nex::server::V2_3 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

const char* IServerCallback::descriptor = "com.tesvane.nex.server@2.3::IServerCallback";
const ::android::hidl::base::V1_0::Hash IServerCallback::kHash = {0x59, 0x01, 0xd2, 0x0d, 0x73, 0x47, 0x3c, 0xdd, 0x80, 0xc0, 0x66, 0xc9, 0xa4, 0xbf, 0xb2, 0x1a, 0x1f, 0xf6, 0xed, 0x54, 0x77, 0xb5, 0x99, 0x98, 0x93, 0x76, 0xba, 0x04, 0xa9, 0x94, 0x03, 0x63};

Return<void> IServerCallback::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<hidl_string>{IServerCallback::descriptor, ::com::tesvane::nex::server::V2_2::IServerCallback::descriptor, ::com::tesvane::nex::server::V2_1::IServerCallback::descriptor, ::com::tesvane::nex::server::V2_0::IServerCallback::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
Return<void> IServerCallback::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(hidl_string(descriptor));
  return Void();
}
Return<void> IServerCallback::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServerCallback::kHash, ::com::tesvane::nex::server::V2_2::IServerCallback::kHash, ::com::tesvane::nex::server::V2_1::IServerCallback::kHash, ::com::tesvane::nex::server::V2_0::IServerCallback::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<IServerCallback>& parent, bool) { return parent; }
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::com::tesvane::nex::server::V2_0::IServerCallback, BpHwServerCallback>(parent, descriptor, emitError);
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::com::tesvane::nex::server::V2_1::IServerCallback, BpHwServerCallback>(parent, descriptor, emitError);
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::com::tesvane::nex::server::V2_2::IServerCallback, BpHwServerCallback>(parent, descriptor, emitError);
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::android::hidl::base::V1_0::IBase, BpHwServerCallback>(parent, descriptor, emitError);
}
sp<IServerCallback> IServerCallback::tryGetService(const std::string& serviceName, bool getStub) {
  return details::getServiceInternal<BpHwServerCallback, IServerCallback>(serviceName, false, getStub);
}
sp<IServerCallback> IServerCallback::getService(const std::string& serviceName, bool getStub) {
  return details::getServiceInternal<BpHwServerCallback, IServerCallback>(serviceName, true, getStub);
}
status_t IServerCallback::registerAsService(const std::string& serviceName) {
  return details::registerAsServiceInternal(this, "com.tesvane.nex.server@2.3", "IServerCallback", serviceName);
}
bool IServerCallback::registerForNotifications(const std::string& serviceName,
                                     const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {
  return details::registerForNotificationsInternal(descriptor, serviceName, notification);
}

// ---- proxy ---------------------------------------------------------------------
BpHwServerCallback::BpHwServerCallback(const sp<::android::hardware::IBinder>& remote) : BpHwInterface<IServerCallback>(remote, "com.tesvane.nex.server@2.3", "IServerCallback") {}

Return<void> BpHwServerCallback::handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleFeatureStatusNotification(this, this, info);
}
Return<void> BpHwServerCallback::handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleFeatureStatusSetResponse(this, this, msg);
}
Return<void> BpHwServerCallback::handleRssiOffloadRequest(bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRssiOffloadRequest(this, this, enable, msg);
}
Return<void> BpHwServerCallback::handleDisallowedApMsg(const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleDisallowedApMsg(this, this, msg);
}
Return<void> BpHwServerCallback::handleNatKeepAliveRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleNatKeepAliveRequest(this, this, enable, msg);
}
Return<void> BpHwServerCallback::handleActiveBQERequest(bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleActiveBQERequest(this, this, enable, msg);
}
Return<void> BpHwServerCallback::handlePostBqeResult(const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handlePostBqeResult(this, this, msg);
}
Return<void> BpHwServerCallback::handleStartICDRequest(const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleStartICDRequest(this, this, msg);
}
Return<void> BpHwServerCallback::handleQuotaQuery() {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleQuotaQuery(this, this);
}
Return<void> BpHwServerCallback::handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRatRequest(this, this, enable, req);
}
Return<void> BpHwServerCallback::handleRequestUpdatePolicy() {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRequestUpdatePolicy(this, this);
}
Return<void> BpHwServerCallback::handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handlePolicyUpdateResponse(this, this, msg);
}
Return<void> BpHwServerCallback::handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) {
  return ::com::tesvane::nex::server::V2_1::BpHwServerCallback::_hidl_handleCertificateRequest(this, this, id, bytes);
}
Return<void> BpHwServerCallback::handleWifiCountryCodeRequest() {
  return ::com::tesvane::nex::server::V2_2::BpHwServerCallback::_hidl_handleWifiCountryCodeRequest(this, this);
}

// ---- stub ----------------------------------------------------------------------
BnHwServerCallback::BnHwServerCallback(const sp<IServerCallback>& _hidl_impl) : BnHwBase(_hidl_impl, "com.tesvane.nex.server@2.3", "IServerCallback"), _hidl_mImpl(_hidl_impl) {
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
}

BnHwServerCallback::~BnHwServerCallback() {
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}


status_t BnHwServerCallback::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply, uint32_t _hidl_flags,
                        TransactCallback _hidl_cb) {
  const bool oneway = (_hidl_flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0;
  status_t _hidl_err = OK;
  switch (_hidl_code) {
    case 1:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleFeatureStatusNotification(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 2:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleFeatureStatusSetResponse(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 3:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleRssiOffloadRequest(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 4:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleDisallowedApMsg(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 5:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleNatKeepAliveRequest(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 6:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleActiveBQERequest(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 7:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handlePostBqeResult(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 8:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleStartICDRequest(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 9:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleQuotaQuery(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 10:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleRatRequest(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 11:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleRequestUpdatePolicy(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 12:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handlePolicyUpdateResponse(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 13:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_1::BnHwServerCallback::_hidl_handleCertificateRequest(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 14:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_2::BnHwServerCallback::_hidl_handleWifiCountryCodeRequest(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    default:
      return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  }
  return vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsServerCallback::BsServerCallback(const sp<IServerCallback>& impl)
    : BsInterface<IServerCallback>(impl, details::PassthroughNames{"com.tesvane.nex.server@2.3", "com.tesvane.nex.server", "2.3", "IServerCallback", true}) {}

Return<void> BsServerCallback::handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) {
  return queueOneway("handleFeatureStatusNotification", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::FeatureInfo(info)](const sp<IServerCallback>& impl) { impl->handleFeatureStatusNotification(info); });
}
Return<void> BsServerCallback::handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) {
  return queueOneway("handleFeatureStatusSetResponse", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::FeatureRespMsg(msg)](const sp<IServerCallback>& impl) { impl->handleFeatureStatusSetResponse(msg); });
}
Return<void> BsServerCallback::handleRssiOffloadRequest(bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) {
  return queueOneway("handleRssiOffloadRequest", [&] { return std::vector<void*>{(void*)&enable, (void*)&msg}; },
                     [enable = bool(enable), msg = ::com::tesvane::nex::server::V2_0::RssiOffloadMsg(msg)](const sp<IServerCallback>& impl) { impl->handleRssiOffloadRequest(enable, msg); });
}
Return<void> BsServerCallback::handleDisallowedApMsg(const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) {
  return queueOneway("handleDisallowedApMsg", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::DisallowedAP(msg)](const sp<IServerCallback>& impl) { impl->handleDisallowedApMsg(msg); });
}
Return<void> BsServerCallback::handleNatKeepAliveRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) {
  return queueOneway("handleNatKeepAliveRequest", [&] { return std::vector<void*>{(void*)&enable, (void*)&msg}; },
                     [enable = bool(enable), msg = ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg(msg)](const sp<IServerCallback>& impl) { impl->handleNatKeepAliveRequest(enable, msg); });
}
Return<void> BsServerCallback::handleActiveBQERequest(bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) {
  return queueOneway("handleActiveBQERequest", [&] { return std::vector<void*>{(void*)&enable, (void*)&msg}; },
                     [enable = bool(enable), msg = ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg(msg)](const sp<IServerCallback>& impl) { impl->handleActiveBQERequest(enable, msg); });
}
Return<void> BsServerCallback::handlePostBqeResult(const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) {
  return queueOneway("handlePostBqeResult", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::BqePostParamsMsg(msg)](const sp<IServerCallback>& impl) { impl->handlePostBqeResult(msg); });
}
Return<void> BsServerCallback::handleStartICDRequest(const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) {
  return queueOneway("handleStartICDRequest", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::IcdStartMsg(msg)](const sp<IServerCallback>& impl) { impl->handleStartICDRequest(msg); });
}
Return<void> BsServerCallback::handleQuotaQuery() {
  return queueOneway("handleQuotaQuery", [] { return std::vector<void*>(); },
                     [](const sp<IServerCallback>& impl) { impl->handleQuotaQuery(); });
}
Return<void> BsServerCallback::handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) {
  return queueOneway("handleRatRequest", [&] { return std::vector<void*>{(void*)&enable, (void*)&req}; },
                     [enable = bool(enable), req = ::com::tesvane::nex::server::V2_0::NetRequest(req)](const sp<IServerCallback>& impl) { impl->handleRatRequest(enable, req); });
}
Return<void> BsServerCallback::handleRequestUpdatePolicy() {
  return queueOneway("handleRequestUpdatePolicy", [] { return std::vector<void*>(); },
                     [](const sp<IServerCallback>& impl) { impl->handleRequestUpdatePolicy(); });
}
Return<void> BsServerCallback::handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) {
  return queueOneway("handlePolicyUpdateResponse", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg(msg)](const sp<IServerCallback>& impl) { impl->handlePolicyUpdateResponse(msg); });
}
Return<void> BsServerCallback::handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) {
  return queueOneway("handleCertificateRequest", [&] { return std::vector<void*>{(void*)&id, (void*)&bytes}; },
                     [id = uint64_t(id), bytes = hidl_vec<uint8_t>(bytes)](const sp<IServerCallback>& impl) { impl->handleCertificateRequest(id, bytes); });
}
Return<void> BsServerCallback::handleWifiCountryCodeRequest() {
  return queueOneway("handleWifiCountryCodeRequest", [] { return std::vector<void*>(); },
                     [](const sp<IServerCallback>& impl) { impl->handleWifiCountryCodeRequest(); });
}

}  // namespace com::tesvane::nex::server::V2_3
