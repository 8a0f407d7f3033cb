// Interface IServer of com.tesvane.nex.server@2.2: the interface class, its
// proxy, stub and passthrough wrapper.
#ifndef COM_TESVANE_NEX_SERVER_V2_2_ISERVER_H
#define COM_TESVANE_NEX_SERVER_V2_2_ISERVER_H
#include <com/tesvane/nex/server/2.1/IServer.h>
#include <com/tesvane/nex/server/2.2/types.h>
#include <com/tesvane/nex/server/2.2/IServerCallback.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlProxySupport.h>

namespace com::tesvane::nex::server::V2_2 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Carries calls on version 2.2 of the server interface from a caller to an implementation, in the
// same process or over hwbinder. On the remote path a call enters BpHwServer, whose inherited
// method packs the arguments and sends a transaction; BnHwServer receives it in onTransact,
// unpacks it and calls the implementation it holds. On the passthrough path BsServer hands the
// call to the implementation with no parcel in between. The per-method code sits in two templates
// over the interface type and in static functions, so a newer version can reuse it without
// deriving from the concrete classes.
class BpHwServer;

// An implementation has to supply the inherited methods as well as the three pure virtuals added
// here. HIDL numbers methods in declaration order after the inherited ones, so of the 31 codes
// these three take 29, 30 and 31. Reordering them, or inserting one before them, would make peers
// built with the old order run the wrong method.
struct IServer : public ::com::tesvane::nex::server::V2_1::IServer {
  using ProxyType = BpHwServer;
  // Takes the 2.2 callback type, so the server can call its newest method directly. Through the
  // older regServerCallback it gets only a V2_0 pointer and would have to use
  // V2_2::IServerCallback::castFrom first.
  virtual Return<void> regServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) = 0;
  // Registration hands back no id, so the callback object passed here is all that tells the server
  // which registration to drop.
  virtual Return<void> deRegServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) = 0;
  // The V2_2 WlanInfo is a different struct from the V2_0 one that sendWifiStatus takes. A
  // separate method has its own transaction code, and that code tells the stub which layout to
  // read from the parcel.
  virtual Return<void> sendWifiStatus_2_2(const ::com::tesvane::nex::server::V2_2::WlanInfo& info) = 0;
  // Overridden again at this version so that an object reports 2.2 as its most derived type. HIDL
  // lists the chain from the newest type down to the root: 2.2, 2.1, 2.0, then IBase. Casting a
  // remote object depends on this list.
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  // The hashes follow the order of interfaceChain, so entry 0 belongs to 2.2 and a reader can pair
  // the two lists by index.
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

  // Hides the inherited member of the same name: V2_2::IServer::descriptor and
  // V2_1::IServer::descriptor are separate variables, so code that means a certain version must
  // qualify the name. The same holds for kHash.
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  // There is one overload for this type and one for each ancestor, because sp converts implicitly
  // to an sp of a base class. Without the exact match, an sp<IServer> would convert equally well
  // to the three ancestor types below and the call would be ambiguous.
  static Return<sp<IServer>> castFrom(const sp<IServer>& parent, bool emitError = false);
  static Return<sp<IServer>> castFrom(const sp<::com::tesvane::nex::server::V2_0::IServer>& parent, bool emitError = false);
  static Return<sp<IServer>> castFrom(const sp<::com::tesvane::nex::server::V2_1::IServer>& parent, bool emitError = false);
  // An IBase can be any interface, so the caller has two things to check: the Return for a
  // transport error and the pointer for null, which means the object is not a 2.2 server. With
  // emitError false, a transport error during the check also comes back as a null pointer.
  static Return<sp<IServer>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
  // Looks the service up once and returns null if it is not there, whereas getService may wait for
  // a declared service to start. Setting getStub asks for the passthrough implementation instead
  // of a remote one.
  static sp<IServer> tryGetService(const std::string& serviceName = "default", bool getStub = false);
  static sp<IServer> getService(const std::string& serviceName = "default", bool getStub = false);
  ::android::status_t registerAsService(const std::string& serviceName = "default");
  // The notification object is called when a server registers under this name, which spares
  // clients from polling tryGetService. A false result means the listener was not added.
  static bool registerForNotifications(const std::string& serviceName,
                                       const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);
};

// The proxy methods of codes 1 to 31, shared by the proxies of this version
// and of newer ones: each forwards to the marshaller of the version that
// declares the method, with the proxy as interface and instrumentor.
template <typename I>
class BpHwServerMethods : public ::android::hardware::BpHwInterface<I> {
 public:
  // The names come from the concrete proxy, so a newer version that reuses this template still
  // identifies itself by its own package and interface.
  BpHwServerMethods(const sp<::android::hardware::IBinder>& remote, const char* packageAtVersion, const char* interfaceName)
      : ::android::hardware::BpHwInterface<I>(remote, packageAtVersion, interfaceName) {}
  Return<void> regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) override;
  Return<void> deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) override;
  // The callback type is looked up in I, which is a template parameter, so typename is required
  // for the compiler to parse it as a type.
  Return<void> provideDump(const hidl_vec<hidl_string>& args, typename I::provideDump_cb _hidl_cb) override;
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
  Return<void> regServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) override;
  Return<void> deRegServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) override;
  Return<void> sendWifiStatus_2_2(const ::com::tesvane::nex::server::V2_2::WlanInfo& info) override;
};

// The passthrough methods of codes 1 to 31, shared by the wrappers of this
// version and of newer ones (each a class of its own with its own names).
template <typename I>
class BsServerMethods : public ::android::hardware::details::BsInterface<I> {
 public:
  BsServerMethods(const sp<I>& impl, const ::android::hardware::details::PassthroughNames& names)
      : ::android::hardware::details::BsInterface<I>(impl, names) {}
  Return<void> regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) override;
  Return<void> deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) override;
  Return<void> provideDump(const hidl_vec<hidl_string>& args, typename I::provideDump_cb _hidl_cb) override;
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
  Return<void> regServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) override;
  Return<void> deRegServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) override;
  Return<void> sendWifiStatus_2_2(const ::com::tesvane::nex::server::V2_2::WlanInfo& info) override;
};

class BpHwServer : public BpHwServerMethods<IServer> {
 public:
  explicit BpHwServer(const sp<::android::hardware::IBinder>& remote);
  // Static, with the proxy passed in, because a newer version's proxy is not derived from this
  // class. The same proxy object arrives as two pointers, one for each base the marshaller needs:
  // the binder interface and the instrumentor.
  static Return<void> _hidl_regServerCallback_2_2(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb);
  static Return<void> _hidl_deRegServerCallback_2_2(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb);
  static Return<void> _hidl_sendWifiStatus_2_2(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_2::WlanInfo& info);
};

// Derives straight from the base stub and not from the 2.1 stub, so no older onTransact is
// inherited and the older codes have to be routed through dispatch.
class BnHwServer : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwServer(const sp<IServer>& _hidl_impl);
  ~BnHwServer() override;
  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                 TransactCallback _hidl_cb) override;
  // Receives the stub as BnHwBase because a newer version's stub may be the caller. For that
  // reason it must not assume that _hidl_this is a BnHwServer or reach for _hidl_mImpl.
  static ::android::status_t _hidl_regServerCallback_2_2(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_deRegServerCallback_2_2(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendWifiStatus_2_2(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  // Codes 1 to 31 for this stub or a newer version's: the oneway bit is
  // checked and the declaring version's unmarshaller runs. False when the
  // code is not one of them.
  static bool dispatch(::android::hidl::base::V1_0::BnHwBase* stub, uint32_t code,
                       const ::android::hardware::Parcel& data, ::android::hardware::Parcel* reply, uint32_t flags,
                       TransactCallback cb, ::android::status_t* err);

 private:
  // A strong reference: the implementation stays alive as long as the stub does, even if the
  // process that created it drops its own pointer.
  sp<IServer> _hidl_mImpl;
};

// Needs only the implementation from the caller and supplies the names for the template
// constructor itself.
class BsServer : public BsServerMethods<IServer> {
 public:
  explicit BsServer(const sp<IServer>& impl);
};

}  // namespace com::tesvane::nex::server::V2_2

namespace com::tesvane::nex::server::V2_2 {
// Stops each including file from instantiating the template for this IServer; the one explicit
// instantiation must be linked in. A newer version uses a different I, so this line does not cover
// it and it needs an instantiation of its own.
extern template class BpHwServerMethods<IServer>;
extern template class BsServerMethods<IServer>;
}  // namespace com::tesvane::nex::server::V2_2

#endif
