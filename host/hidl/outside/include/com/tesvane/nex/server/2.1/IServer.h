// Stand-in of the outside package com.tesvane.nex.server@2.1: interface IServer, its proxy and
// the marshalling functions of the methods this version declares.
#ifndef HOST_COM_TESVANE_NEX_SERVER_V2_1_ISERVER_H
#define HOST_COM_TESVANE_NEX_SERVER_V2_1_ISERVER_H
#include <com/tesvane/nex/server/2.0/types.h>
#include <com/tesvane/nex/constants/2.1/types.h>
#include <hidl/HidlProxySupport.h>
#include <com/tesvane/nex/server/2.0/IServer.h>
#include <com/tesvane/nex/server/2.1/IServerCallback.h>
#include <com/tesvane/nex/server/2.0/IServerCallback.h>

namespace com::tesvane::nex::server::V2_1 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Adds to version 2.0 of the server interface a registration pair for 2.1 callbacks and the
// sending of certificates. A caller works with an IServer; when the server sits in another
// process, that object is a BpHwServer, whose overrides for the three additions have static
// counterparts that take the proxy as an argument. On the serving side the BnHwServer function of
// the same name gets the request parcel together with the stub object. Calls in the other
// direction go through the IServerCallback handed over at registration.
class BpHwServer;

// Derives from the 2.0 interface, so an sp of this type converts to an sp of the 2.0 type, and
// code written for 2.0 can be given a 2.1 server.
struct IServer : public ::com::tesvane::nex::server::V2_0::IServer {
  using ProxyType = BpHwServer;
  // Has its own name instead of overloading regServerCallback: a method of that name declared here
  // would hide the 2.0 one from callers holding this type. The parameter is the 2.1 callback type,
  // so the server can reach handleCertificateRequest without a cast.
  virtual Return<void> regServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) = 0;
  virtual Return<void> deRegServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) = 0;
  // CertificateType comes from the constants 2.1 package, so both ends have to agree on that
  // package's definition.
  virtual Return<void> sendCertificate(uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) = 0;
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  static Return<sp<IServer>> castFrom(const sp<IServer>& parent, bool emitError = false);
  // Takes a pointer whose real type is known only at run time, so a caller has to test the result
  // for null as well as for a failed Return.
  static Return<sp<IServer>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
};

// The base is built on the 2.1 IServer and not on the 2.0 proxy, so no 2.0 method bodies come from
// there and they are overridden again below. A pure virtual method added to IServer needs an
// override here too, or the proxy stays abstract and cannot be constructed.
class BpHwServer : public ::android::hardware::BpHwInterface<IServer> {
 public:
  explicit BpHwServer(const sp<::android::hardware::IBinder>& remote);
  // Static, with the interface and the instrumentor as explicit arguments, so a proxy that does
  // not derive from this class, such as one for a later version, can pass itself in and reuse the
  // marshalling.
  static Return<void> _hidl_regServerCallback_2_1(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb);
  static Return<void> _hidl_deRegServerCallback_2_1(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb);
  static Return<void> _hidl_sendCertificate(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs);
  Return<void> regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) override;
  Return<void> deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) override;
  Return<void> provideDump(const hidl_vec<hidl_string>& args, provideDump_cb _hidl_cb) override;
  Return<void> notifyMobileDataEnabled(const ::com::tesvane::nex::server::V2_0::MobileDataState& state) override;
  Return<void> sendScreenState(const ::com::tesvane::nex::server::V2_0::NexState& state) override;
  Return<void> sendUserActive(const ::com::tesvane::nex::server::V2_0::NexState& state) override;
  Return<void> notifyRatConnectStatus(const ::com::tesvane::nex::server::V2_0::RatStatus& status) override;
  Return<void> sendWifiStatus(const ::com::tesvane::nex::server::V2_0::WlanInfo& info) override;
  Return<void> sendWwanStatus(const ::com::tesvane::nex::server::V2_0::WwanInfo& info) override;
  Return<void> sendWifiApInfo(const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) override;
  Return<void> sendWifiP2pInfo(const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) override;
  Return<void> notifySubRat(const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) override;
  Return<void> notifyWlanConnectivityUp(const ::com::tesvane::nex::server::V2_0::WlanFamType& type) override;
  Return<void> sendDefaultNwMsg(const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) override;
  Return<void> notifyIMSProfileOverrideSetting(const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) override;
  Return<void> sendWlanStatusforProfile(const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) override;
  Return<void> requestFeaturesSettings(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) override;
  Return<void> requestFeatureSettingsChange(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) override;
  Return<void> sendNatKaResult(const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) override;
  Return<void> sendBQEResponse(const ::com::tesvane::nex::server::V2_0::JrttResult& r) override;
  Return<void> sendICDResponse(const ::com::tesvane::nex::server::V2_0::IcdResult& r) override;
  Return<void> sendIcdHttpResponse(const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) override;
  Return<void> sendQuotaInfo(const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) override;
  Return<void> sendRatInfo(const ::com::tesvane::nex::server::V2_0::RatInfo& r) override;
  Return<void> andsfDataReady() override;
  Return<void> regServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) override;
  Return<void> deRegServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) override;
  Return<void> sendCertificate(uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) override;
};

// Holds static functions only and is no binder itself; the object that received the transaction
// comes in as _hidl_this.
struct BnHwServer {
  // Starts from the raw request parcel, so it must read the arguments in the order in which the
  // proxy function of the same name wrote them.
  static ::android::status_t _hidl_regServerCallback_2_1(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_deRegServerCallback_2_1(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendCertificate(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
};

}  // namespace com::tesvane::nex::server::V2_1

#endif
