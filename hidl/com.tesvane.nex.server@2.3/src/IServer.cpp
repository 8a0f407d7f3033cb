// Interface IServer of com.tesvane.nex.server@2.3.
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <com/tesvane/nex/server/2.2/IServerCallback.h>

namespace com::tesvane::nex::server::V2_3 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

const char* IServer::descriptor = "com.tesvane.nex.server@2.3::IServer";
const ::android::hidl::base::V1_0::Hash IServer::kHash = {0x8e, 0xdd, 0x21, 0x61, 0x3a, 0x72, 0xec, 0x61, 0xf0, 0x22, 0x80, 0xde, 0x3f, 0xe4, 0xbd, 0x68, 0xfd, 0xad, 0x66, 0xda, 0x7c, 0xf4, 0x3d, 0x3e, 0x50, 0x56, 0xbf, 0xa3, 0xfc, 0xf2, 0x73, 0x1f};

Return<void> IServer::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<hidl_string>{IServer::descriptor, ::com::tesvane::nex::server::V2_2::IServer::descriptor, ::com::tesvane::nex::server::V2_1::IServer::descriptor, ::com::tesvane::nex::server::V2_0::IServer::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
Return<void> IServer::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(hidl_string(descriptor));
  return Void();
}
Return<void> IServer::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServer::kHash, ::com::tesvane::nex::server::V2_2::IServer::kHash, ::com::tesvane::nex::server::V2_1::IServer::kHash, ::com::tesvane::nex::server::V2_0::IServer::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
Return<sp<IServer>> IServer::castFrom(const sp<IServer>& parent, bool) { return parent; }
Return<sp<IServer>> IServer::castFrom(const sp<::com::tesvane::nex::server::V2_0::IServer>& parent, bool emitError) {
  return details::castInterface<IServer, ::com::tesvane::nex::server::V2_0::IServer, BpHwServer>(parent, descriptor, emitError);
}
Return<sp<IServer>> IServer::castFrom(const sp<::com::tesvane::nex::server::V2_1::IServer>& parent, bool emitError) {
  return details::castInterface<IServer, ::com::tesvane::nex::server::V2_1::IServer, BpHwServer>(parent, descriptor, emitError);
}
Return<sp<IServer>> IServer::castFrom(const sp<::com::tesvane::nex::server::V2_2::IServer>& parent, bool emitError) {
  return details::castInterface<IServer, ::com::tesvane::nex::server::V2_2::IServer, BpHwServer>(parent, descriptor, emitError);
}
Return<sp<IServer>> IServer::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return details::castInterface<IServer, ::android::hidl::base::V1_0::IBase, BpHwServer>(parent, descriptor, emitError);
}
sp<IServer> IServer::tryGetService(const std::string& serviceName, bool getStub) {
  return details::getServiceInternal<BpHwServer, IServer>(serviceName, false, getStub);
}
sp<IServer> IServer::getService(const std::string& serviceName, bool getStub) {
  return details::getServiceInternal<BpHwServer, IServer>(serviceName, true, getStub);
}
status_t IServer::registerAsService(const std::string& serviceName) {
  return details::registerAsServiceInternal(this, "com.tesvane.nex.server@2.3", "IServer", serviceName);
}
bool IServer::registerForNotifications(const std::string& serviceName,
                                     const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {
  return details::registerForNotificationsInternal(descriptor, serviceName, notification);
}

// ---- proxy ---------------------------------------------------------------------
BpHwServer::BpHwServer(const sp<::android::hardware::IBinder>& remote) : BpHwInterface<IServer>(remote, "com.tesvane.nex.server@2.3", "IServer") {}

Return<void> BpHwServer::_hidl_sendWifiStatus_2_3(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_3::WlanInfo& info) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.3", "IServer", "sendWifiStatus_2_3", 32};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}
Return<void> BpHwServer::regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_regServerCallback(this, this, cb);
}
Return<void> BpHwServer::deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_deRegServerCallback(this, this, cb);
}
Return<void> BpHwServer::provideDump(const hidl_vec<hidl_string>& args, provideDump_cb _hidl_cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_provideDump(this, this, args, _hidl_cb);
}
Return<void> BpHwServer::notifyMobileDataEnabled(const ::com::tesvane::nex::server::V2_0::MobileDataState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyMobileDataEnabled(this, this, state);
}
Return<void> BpHwServer::sendScreenState(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendScreenState(this, this, state);
}
Return<void> BpHwServer::sendUserActive(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendUserActive(this, this, state);
}
Return<void> BpHwServer::notifyRatConnectStatus(const ::com::tesvane::nex::server::V2_0::RatStatus& status) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyRatConnectStatus(this, this, status);
}
Return<void> BpHwServer::sendWifiStatus(const ::com::tesvane::nex::server::V2_0::WlanInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiStatus(this, this, info);
}
Return<void> BpHwServer::sendWwanStatus(const ::com::tesvane::nex::server::V2_0::WwanInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWwanStatus(this, this, info);
}
Return<void> BpHwServer::sendWifiApInfo(const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiApInfo(this, this, info);
}
Return<void> BpHwServer::sendWifiP2pInfo(const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiP2pInfo(this, this, info);
}
Return<void> BpHwServer::notifySubRat(const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifySubRat(this, this, info);
}
Return<void> BpHwServer::notifyWlanConnectivityUp(const ::com::tesvane::nex::server::V2_0::WlanFamType& type) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyWlanConnectivityUp(this, this, type);
}
Return<void> BpHwServer::sendDefaultNwMsg(const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendDefaultNwMsg(this, this, nw);
}
Return<void> BpHwServer::notifyIMSProfileOverrideSetting(const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyIMSProfileOverrideSetting(this, this, po);
}
Return<void> BpHwServer::sendWlanStatusforProfile(const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWlanStatusforProfile(this, this, st);
}
Return<void> BpHwServer::requestFeaturesSettings(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_requestFeaturesSettings(this, this, fi);
}
Return<void> BpHwServer::requestFeatureSettingsChange(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_requestFeatureSettingsChange(this, this, fi);
}
Return<void> BpHwServer::sendNatKaResult(const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendNatKaResult(this, this, r);
}
Return<void> BpHwServer::sendBQEResponse(const ::com::tesvane::nex::server::V2_0::JrttResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendBQEResponse(this, this, r);
}
Return<void> BpHwServer::sendICDResponse(const ::com::tesvane::nex::server::V2_0::IcdResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendICDResponse(this, this, r);
}
Return<void> BpHwServer::sendIcdHttpResponse(const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendIcdHttpResponse(this, this, r);
}
Return<void> BpHwServer::sendQuotaInfo(const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendQuotaInfo(this, this, q);
}
Return<void> BpHwServer::sendRatInfo(const ::com::tesvane::nex::server::V2_0::RatInfo& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendRatInfo(this, this, r);
}
Return<void> BpHwServer::andsfDataReady() {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_andsfDataReady(this, this);
}
Return<void> BpHwServer::regServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_regServerCallback_2_1(this, this, cb);
}
Return<void> BpHwServer::deRegServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_deRegServerCallback_2_1(this, this, cb);
}
Return<void> BpHwServer::sendCertificate(uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_sendCertificate(this, this, id, certs);
}
Return<void> BpHwServer::regServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_2::BpHwServer::_hidl_regServerCallback_2_2(this, this, cb);
}
Return<void> BpHwServer::deRegServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_2::BpHwServer::_hidl_deRegServerCallback_2_2(this, this, cb);
}
Return<void> BpHwServer::sendWifiStatus_2_2(const ::com::tesvane::nex::server::V2_2::WlanInfo& info) {
  return ::com::tesvane::nex::server::V2_2::BpHwServer::_hidl_sendWifiStatus_2_2(this, this, info);
}
Return<void> BpHwServer::sendWifiStatus_2_3(const ::com::tesvane::nex::server::V2_3::WlanInfo& info) {
  return ::com::tesvane::nex::server::V2_3::BpHwServer::_hidl_sendWifiStatus_2_3(this, this, info);
}

// ---- stub ----------------------------------------------------------------------
BnHwServer::BnHwServer(const sp<IServer>& _hidl_impl) : BnHwBase(_hidl_impl, "com.tesvane.nex.server@2.3", "IServer"), _hidl_mImpl(_hidl_impl) {
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
}

BnHwServer::~BnHwServer() {
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}

status_t BnHwServer::_hidl_sendWifiStatus_2_3(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.3", "IServer", "sendWifiStatus_2_3", 32};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_3::WlanInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_3::WlanInfo& info) { impl->sendWifiStatus_2_3(info); });
}

status_t BnHwServer::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply, uint32_t _hidl_flags,
                        TransactCallback _hidl_cb) {
  const bool oneway = (_hidl_flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0;
  status_t _hidl_err = OK;
  switch (_hidl_code) {
    case 1:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_regServerCallback(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 2:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_deRegServerCallback(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 3:
      if (oneway != false) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_provideDump(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 4:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifyMobileDataEnabled(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 5:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendScreenState(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 6:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendUserActive(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 7:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifyRatConnectStatus(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 8:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWifiStatus(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 9:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWwanStatus(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 10:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWifiApInfo(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 11:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWifiP2pInfo(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 12:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifySubRat(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 13:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifyWlanConnectivityUp(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 14:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendDefaultNwMsg(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 15:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifyIMSProfileOverrideSetting(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 16:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWlanStatusforProfile(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 17:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_requestFeaturesSettings(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 18:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_requestFeatureSettingsChange(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 19:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendNatKaResult(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 20:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendBQEResponse(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 21:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendICDResponse(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 22:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendIcdHttpResponse(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 23:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendQuotaInfo(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 24:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendRatInfo(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 25:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_andsfDataReady(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 26:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_1::BnHwServer::_hidl_regServerCallback_2_1(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 27:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_1::BnHwServer::_hidl_deRegServerCallback_2_1(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 28:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_1::BnHwServer::_hidl_sendCertificate(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 29:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_2::BnHwServer::_hidl_regServerCallback_2_2(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 30:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_2::BnHwServer::_hidl_deRegServerCallback_2_2(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 31:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_2::BnHwServer::_hidl_sendWifiStatus_2_2(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    case 32:
      if (oneway != true) return ::android::UNKNOWN_ERROR;
      _hidl_err = ::com::tesvane::nex::server::V2_3::BnHwServer::_hidl_sendWifiStatus_2_3(this, _hidl_data, _hidl_reply, _hidl_cb);
      break;
    default:
      return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  }
  return vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsServer::BsServer(const sp<IServer>& impl)
    : BsInterface<IServer>(impl, details::PassthroughNames{"com.tesvane.nex.server@2.3", "com.tesvane.nex.server", "2.3", "IServer", true}) {}

Return<void> BsServer::regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  beginPassthrough("regServerCallback", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_0::IServerCallback> carried;
  if (!details::wrapCallbackArgument(cb, &carried)) return failBegun(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  return queueBegun("regServerCallback", [carried](const sp<IServer>& impl) { impl->regServerCallback(carried); });
}
Return<void> BsServer::deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  beginPassthrough("deRegServerCallback", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_0::IServerCallback> carried;
  if (!details::wrapCallbackArgument(cb, &carried)) return failBegun(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  return queueBegun("deRegServerCallback", [carried](const sp<IServer>& impl) { impl->deRegServerCallback(carried); });
}
Return<void> BsServer::provideDump(const hidl_vec<hidl_string>& args, provideDump_cb _hidl_cb) {
  return forwardWithResult<::com::tesvane::nex::server::V2_0::DumpableResult>(
      "provideDump", _hidl_cb, [&] { return std::vector<void*>{(void*)&args}; },
      [&](auto fwd) { return impl()->provideDump(args, fwd); });
}
Return<void> BsServer::notifyMobileDataEnabled(const ::com::tesvane::nex::server::V2_0::MobileDataState& state) {
  return queueOneway("notifyMobileDataEnabled", [&] { return std::vector<void*>{(void*)&state}; },
                     [state = ::com::tesvane::nex::server::V2_0::MobileDataState(state)](const sp<IServer>& impl) { impl->notifyMobileDataEnabled(state); });
}
Return<void> BsServer::sendScreenState(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return queueOneway("sendScreenState", [&] { return std::vector<void*>{(void*)&state}; },
                     [state = ::com::tesvane::nex::server::V2_0::NexState(state)](const sp<IServer>& impl) { impl->sendScreenState(state); });
}
Return<void> BsServer::sendUserActive(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return queueOneway("sendUserActive", [&] { return std::vector<void*>{(void*)&state}; },
                     [state = ::com::tesvane::nex::server::V2_0::NexState(state)](const sp<IServer>& impl) { impl->sendUserActive(state); });
}
Return<void> BsServer::notifyRatConnectStatus(const ::com::tesvane::nex::server::V2_0::RatStatus& status) {
  return queueOneway("notifyRatConnectStatus", [&] { return std::vector<void*>{(void*)&status}; },
                     [status = ::com::tesvane::nex::server::V2_0::RatStatus(status)](const sp<IServer>& impl) { impl->notifyRatConnectStatus(status); });
}
Return<void> BsServer::sendWifiStatus(const ::com::tesvane::nex::server::V2_0::WlanInfo& info) {
  return queueOneway("sendWifiStatus", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WlanInfo(info)](const sp<IServer>& impl) { impl->sendWifiStatus(info); });
}
Return<void> BsServer::sendWwanStatus(const ::com::tesvane::nex::server::V2_0::WwanInfo& info) {
  return queueOneway("sendWwanStatus", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WwanInfo(info)](const sp<IServer>& impl) { impl->sendWwanStatus(info); });
}
Return<void> BsServer::sendWifiApInfo(const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) {
  return queueOneway("sendWifiApInfo", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WifiApInfo(info)](const sp<IServer>& impl) { impl->sendWifiApInfo(info); });
}
Return<void> BsServer::sendWifiP2pInfo(const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) {
  return queueOneway("sendWifiP2pInfo", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WifiP2pInfo(info)](const sp<IServer>& impl) { impl->sendWifiP2pInfo(info); });
}
Return<void> BsServer::notifySubRat(const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) {
  return queueOneway("notifySubRat", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo(info)](const sp<IServer>& impl) { impl->notifySubRat(info); });
}
Return<void> BsServer::notifyWlanConnectivityUp(const ::com::tesvane::nex::server::V2_0::WlanFamType& type) {
  return queueOneway("notifyWlanConnectivityUp", [&] { return std::vector<void*>{(void*)&type}; },
                     [type = ::com::tesvane::nex::server::V2_0::WlanFamType(type)](const sp<IServer>& impl) { impl->notifyWlanConnectivityUp(type); });
}
Return<void> BsServer::sendDefaultNwMsg(const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) {
  return queueOneway("sendDefaultNwMsg", [&] { return std::vector<void*>{(void*)&nw}; },
                     [nw = ::com::tesvane::nex::server::V2_0::DefaultNetwork(nw)](const sp<IServer>& impl) { impl->sendDefaultNwMsg(nw); });
}
Return<void> BsServer::notifyIMSProfileOverrideSetting(const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) {
  return queueOneway("notifyIMSProfileOverrideSetting", [&] { return std::vector<void*>{(void*)&po}; },
                     [po = ::com::tesvane::nex::server::V2_0::ProfileOverride(po)](const sp<IServer>& impl) { impl->notifyIMSProfileOverrideSetting(po); });
}
Return<void> BsServer::sendWlanStatusforProfile(const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) {
  return queueOneway("sendWlanStatusforProfile", [&] { return std::vector<void*>{(void*)&st}; },
                     [st = ::com::tesvane::nex::server::V2_0::ProfileWlanStatus(st)](const sp<IServer>& impl) { impl->sendWlanStatusforProfile(st); });
}
Return<void> BsServer::requestFeaturesSettings(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return queueOneway("requestFeaturesSettings", [&] { return std::vector<void*>{(void*)&fi}; },
                     [fi = ::com::tesvane::nex::server::V2_0::FeatureInfo(fi)](const sp<IServer>& impl) { impl->requestFeaturesSettings(fi); });
}
Return<void> BsServer::requestFeatureSettingsChange(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return queueOneway("requestFeatureSettingsChange", [&] { return std::vector<void*>{(void*)&fi}; },
                     [fi = ::com::tesvane::nex::server::V2_0::FeatureInfo(fi)](const sp<IServer>& impl) { impl->requestFeatureSettingsChange(fi); });
}
Return<void> BsServer::sendNatKaResult(const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) {
  return queueOneway("sendNatKaResult", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::NatKeepAliveResult(r)](const sp<IServer>& impl) { impl->sendNatKaResult(r); });
}
Return<void> BsServer::sendBQEResponse(const ::com::tesvane::nex::server::V2_0::JrttResult& r) {
  return queueOneway("sendBQEResponse", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::JrttResult(r)](const sp<IServer>& impl) { impl->sendBQEResponse(r); });
}
Return<void> BsServer::sendICDResponse(const ::com::tesvane::nex::server::V2_0::IcdResult& r) {
  return queueOneway("sendICDResponse", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::IcdResult(r)](const sp<IServer>& impl) { impl->sendICDResponse(r); });
}
Return<void> BsServer::sendIcdHttpResponse(const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) {
  return queueOneway("sendIcdHttpResponse", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::IcdHttpResult(r)](const sp<IServer>& impl) { impl->sendIcdHttpResponse(r); });
}
Return<void> BsServer::sendQuotaInfo(const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) {
  return queueOneway("sendQuotaInfo", [&] { return std::vector<void*>{(void*)&q}; },
                     [q = ::com::tesvane::nex::server::V2_0::QuotaInfo(q)](const sp<IServer>& impl) { impl->sendQuotaInfo(q); });
}
Return<void> BsServer::sendRatInfo(const ::com::tesvane::nex::server::V2_0::RatInfo& r) {
  return queueOneway("sendRatInfo", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::RatInfo(r)](const sp<IServer>& impl) { impl->sendRatInfo(r); });
}
Return<void> BsServer::andsfDataReady() {
  return queueOneway("andsfDataReady", [] { return std::vector<void*>(); },
                     [](const sp<IServer>& impl) { impl->andsfDataReady(); });
}
Return<void> BsServer::regServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  beginPassthrough("regServerCallback_2_1", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_1::IServerCallback> carried;
  if (!details::wrapCallbackArgument(cb, &carried)) return failBegun(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  return queueBegun("regServerCallback_2_1", [carried](const sp<IServer>& impl) { impl->regServerCallback_2_1(carried); });
}
Return<void> BsServer::deRegServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  beginPassthrough("deRegServerCallback_2_1", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_1::IServerCallback> carried;
  if (!details::wrapCallbackArgument(cb, &carried)) return failBegun(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  return queueBegun("deRegServerCallback_2_1", [carried](const sp<IServer>& impl) { impl->deRegServerCallback_2_1(carried); });
}
Return<void> BsServer::sendCertificate(uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) {
  return queueOneway("sendCertificate", [&] { return std::vector<void*>{(void*)&id, (void*)&certs}; },
                     [id = uint64_t(id), certs = hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>(certs)](const sp<IServer>& impl) { impl->sendCertificate(id, certs); });
}
Return<void> BsServer::regServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  beginPassthrough("regServerCallback_2_2", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_2::IServerCallback> carried;
  if (!details::wrapCallbackArgument(cb, &carried)) return failBegun(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  return queueBegun("regServerCallback_2_2", [carried](const sp<IServer>& impl) { impl->regServerCallback_2_2(carried); });
}
Return<void> BsServer::deRegServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  beginPassthrough("deRegServerCallback_2_2", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_2::IServerCallback> carried;
  if (!details::wrapCallbackArgument(cb, &carried)) return failBegun(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  return queueBegun("deRegServerCallback_2_2", [carried](const sp<IServer>& impl) { impl->deRegServerCallback_2_2(carried); });
}
Return<void> BsServer::sendWifiStatus_2_2(const ::com::tesvane::nex::server::V2_2::WlanInfo& info) {
  return queueOneway("sendWifiStatus_2_2", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_2::WlanInfo(info)](const sp<IServer>& impl) { impl->sendWifiStatus_2_2(info); });
}
Return<void> BsServer::sendWifiStatus_2_3(const ::com::tesvane::nex::server::V2_3::WlanInfo& info) {
  return queueOneway("sendWifiStatus_2_3", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_3::WlanInfo(info)](const sp<IServer>& impl) { impl->sendWifiStatus_2_3(info); });
}

}  // namespace com::tesvane::nex::server::V2_3
