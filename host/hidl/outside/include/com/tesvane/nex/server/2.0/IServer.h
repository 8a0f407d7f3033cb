// Stand-in of the outside package com.tesvane.nex.server@2.0: interface IServer, its proxy and
// the marshalling functions of the methods this version declares.
#ifndef HOST_COM_TESVANE_NEX_SERVER_V2_0_ISERVER_H
#define HOST_COM_TESVANE_NEX_SERVER_V2_0_ISERVER_H
#include <com/tesvane/nex/server/2.0/types.h>
#include <com/tesvane/nex/constants/2.1/types.h>
#include <hidl/HidlProxySupport.h>
#include <com/tesvane/nex/server/2.0/IServerCallback.h>

namespace com::tesvane::nex::server::V2_0 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Declares the calls a client makes on a server object, as three layers that repeat the same 25
// methods. A caller holds an IServer. When the object is remote that is a BpHwServer, whose static
// functions put the arguments into a Parcel, and the function of the same name in BnHwServer takes
// that Parcel on the receiving side and calls the implementation. A method that is added, or whose
// arguments change, has to change in all three layers at once, with the reads in the same order as
// the writes.
class BpHwServer;

// The 25 calls are pure virtual, so an implementation has to override each of them, while the
// three introspection methods further down come with the interface. The calls answer with
// Return<void>, which unlike Return<T> has no conversion that ends the process on failure. A
// caller that does not test isOk() will therefore not notice that the peer is dead.
struct IServer : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwServer;
  using provideDump_cb = std::function<void(const DumpableResult&)>;
  // The reference to the caller's sp adds no strong count. An implementation that wants to call
  // back later must store its own sp, or a wp that it promotes before use, before it returns.
  virtual Return<void> regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) = 0;
  // Takes the callback object itself, because regServerCallback returns only a status and hands
  // out no registration id. A lookup with sp's == compares pointers, so two separate objects never
  // match, however alike they are.
  virtual Return<void> deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) = 0;
  // The callback is a std::function taken by value and can be empty, and calling an empty one
  // throws std::bad_function_call.
  virtual Return<void> provideDump(const hidl_vec<hidl_string>& args, provideDump_cb _hidl_cb) = 0;
  // From here down to sendRatInfo each method takes one argument by const reference. When the call
  // came from another process, the data behind it belongs to the request Parcel and goes away with
  // it, so an implementation that defers work needs a copy.
  virtual Return<void> notifyMobileDataEnabled(const ::com::tesvane::nex::server::V2_0::MobileDataState& state) = 0;
  virtual Return<void> sendScreenState(const ::com::tesvane::nex::server::V2_0::NexState& state) = 0;
  // Takes the same NexState as sendScreenState, so the compiler cannot tell when the two calls are
  // swapped. Only the method chosen says which state is meant.
  virtual Return<void> sendUserActive(const ::com::tesvane::nex::server::V2_0::NexState& state) = 0;
  virtual Return<void> notifyRatConnectStatus(const ::com::tesvane::nex::server::V2_0::RatStatus& status) = 0;
  virtual Return<void> sendWifiStatus(const ::com::tesvane::nex::server::V2_0::WlanInfo& info) = 0;
  virtual Return<void> sendWwanStatus(const ::com::tesvane::nex::server::V2_0::WwanInfo& info) = 0;
  virtual Return<void> sendWifiApInfo(const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) = 0;
  virtual Return<void> sendWifiP2pInfo(const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) = 0;
  virtual Return<void> notifySubRat(const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) = 0;
  virtual Return<void> notifyWlanConnectivityUp(const ::com::tesvane::nex::server::V2_0::WlanFamType& type) = 0;
  virtual Return<void> sendDefaultNwMsg(const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) = 0;
  virtual Return<void> notifyIMSProfileOverrideSetting(const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) = 0;
  virtual Return<void> sendWlanStatusforProfile(const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) = 0;
  // Differs from requestFeatureSettingsChange below in name alone. Both accept a FeatureInfo, so a
  // call to the wrong one still compiles.
  virtual Return<void> requestFeaturesSettings(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) = 0;
  virtual Return<void> requestFeatureSettingsChange(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) = 0;
  // This and the next three methods carry a result as input, from the caller to the
  // implementation. The returned status tells only how the call itself went.
  virtual Return<void> sendNatKaResult(const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) = 0;
  virtual Return<void> sendBQEResponse(const ::com::tesvane::nex::server::V2_0::JrttResult& r) = 0;
  virtual Return<void> sendICDResponse(const ::com::tesvane::nex::server::V2_0::IcdResult& r) = 0;
  virtual Return<void> sendIcdHttpResponse(const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) = 0;
  virtual Return<void> sendQuotaInfo(const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) = 0;
  virtual Return<void> sendRatInfo(const ::com::tesvane::nex::server::V2_0::RatInfo& r) = 0;
  // Has no argument: the call is the whole message, and whatever else the implementation needs
  // must reach it another way.
  virtual Return<void> andsfDataReady() = 0;
  // Overridden without being pure, so an implementation inherits the answer. In HIDL the chain
  // runs from the most derived interface to the base, which here means IServer first and IBase
  // last.
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  // Being virtual, this can answer for a more derived interface when called through an IServer,
  // whereas the static descriptor below always names this version. Use the method to ask an object
  // what it is, and the constant to name what you want.
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  // HIDL gives the hashes in the same order as the names from interfaceChain, so entry 0 of both
  // lists belongs to the same interface.
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
  // Both processes need the same text here, since enforceInterface compares the token in a request
  // with the descriptor expected. The characters are const but the pointer is not, so an
  // assignment would compile and affect every user in the process.
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  // An sp<IServer> matches this overload exactly. Without it the argument would go through sp's
  // converting constructor to reach the IBase overload, at the cost of a temporary with one more
  // strong reference.
  static Return<sp<IServer>> castFrom(const sp<IServer>& parent, bool emitError = false);
  // Starting from the base type, the object has to be asked which interfaces it implements, and
  // for a remote object that is a call that can fail. Converting a failed Return to sp ends the
  // process through assertOk, while withDefault(nullptr) yields null instead. An object that lacks
  // the interface gives null with an ok status, so callers have to test the pointer as well as the
  // status.
  static Return<sp<IServer>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
};

// Adds no data members of its own; the binder is kept by the base classes. The methods come in
// pairs: a static function prefixed with _hidl_ that does the transaction, and an override that
// serves as the entry for callers holding an IServer.
class BpHwServer : public ::android::hardware::BpHwInterface<IServer> {
 public:
  // Being explicit, it keeps a binder from silently turning into a proxy. Wrapping a binder of
  // some other interface compiles all the same, and the mismatch shows only when the receiver
  // checks the interface token, so use castFrom when the type is not certain.
  explicit BpHwServer(const sp<::android::hardware::IBinder>& remote);
  // These functions are static and receive the target as an IInterface, so a proxy of a later
  // interface version that inherits the call can pass itself; IInterface::asBinder gets the binder
  // back from it. The instrumentor is a separate argument for the same reason: it belongs to the
  // proxy that makes the call, which need not be a BpHwServer.
  static Return<void> _hidl_regServerCallback(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb);
  static Return<void> _hidl_deRegServerCallback(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb);
  // The one function in this group that has a result besides the status. The received record lives
  // in the reply Parcel, so the callback has to run while that Parcel still exists.
  static Return<void> _hidl_provideDump(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const hidl_vec<hidl_string>& args, provideDump_cb _hidl_cb);
  static Return<void> _hidl_notifyMobileDataEnabled(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::MobileDataState& state);
  static Return<void> _hidl_sendScreenState(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::NexState& state);
  static Return<void> _hidl_sendUserActive(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::NexState& state);
  static Return<void> _hidl_notifyRatConnectStatus(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::RatStatus& status);
  static Return<void> _hidl_sendWifiStatus(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WlanInfo& info);
  static Return<void> _hidl_sendWwanStatus(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WwanInfo& info);
  static Return<void> _hidl_sendWifiApInfo(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WifiApInfo& info);
  static Return<void> _hidl_sendWifiP2pInfo(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info);
  static Return<void> _hidl_notifySubRat(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info);
  static Return<void> _hidl_notifyWlanConnectivityUp(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WlanFamType& type);
  static Return<void> _hidl_sendDefaultNwMsg(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw);
  static Return<void> _hidl_notifyIMSProfileOverrideSetting(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::ProfileOverride& po);
  static Return<void> _hidl_sendWlanStatusforProfile(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st);
  static Return<void> _hidl_requestFeaturesSettings(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi);
  static Return<void> _hidl_requestFeatureSettingsChange(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi);
  static Return<void> _hidl_sendNatKaResult(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r);
  static Return<void> _hidl_sendBQEResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::JrttResult& r);
  static Return<void> _hidl_sendICDResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::IcdResult& r);
  static Return<void> _hidl_sendIcdHttpResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r);
  static Return<void> _hidl_sendQuotaInfo(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::QuotaInfo& q);
  static Return<void> _hidl_sendRatInfo(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::RatInfo& r);
  // With nothing after the two fixed parameters, the request needs to hold no more than the
  // interface token.
  static Return<void> _hidl_andsfDataReady(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor);
  // From here on the signatures repeat those of IServer. The override keyword turns a method
  // changed in only one of the two places into a compile error, a check that the static functions
  // above do not get.
  Return<void> regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) override;
  Return<void> deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) override;
  // If the transaction fails, the callback is not run. A caller that fills variables inside it
  // must check the returned status before using them.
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
};

// Groups the receiving functions and is never the binder object itself: it has no base, no state
// and no virtual methods. The object being called arrives as the BnHwBase argument, so the binder
// class of a later interface version can use these functions for the calls it inherits.
struct BnHwServer {
  // The request is const, yet reading it moves the Parcel's mutable position, so items can be
  // taken only once and in the order written. The interface token comes first, and
  // enforceInterface consumes it even when it does not match.
  static ::android::status_t _hidl_regServerCallback(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_deRegServerCallback(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  // Two callbacks meet here. The _hidl_cb parameter is the transport's and takes the finished
  // reply Parcel, while the implementation is given a provideDump_cb that takes the
  // DumpableResult. There are also two kinds of error: the status_t returned reports on the
  // transaction, and the implementation's own Status travels in the reply header.
  static ::android::status_t _hidl_provideDump(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_notifyMobileDataEnabled(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendScreenState(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  // A request for this call has the same token and record type as one for _hidl_sendScreenState,
  // so the contents cannot tell them apart. Only the transaction code does, and a wrong code would
  // deliver the state to the other method without a read error.
  static ::android::status_t _hidl_sendUserActive(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_notifyRatConnectStatus(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendWifiStatus(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendWwanStatus(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendWifiApInfo(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendWifiP2pInfo(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_notifySubRat(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_notifyWlanConnectivityUp(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendDefaultNwMsg(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_notifyIMSProfileOverrideSetting(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendWlanStatusforProfile(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_requestFeaturesSettings(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_requestFeatureSettingsChange(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendNatKaResult(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendBQEResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendICDResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendIcdHttpResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendQuotaInfo(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_sendRatInfo(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  // There is no argument to read, which leaves the token check as the only test of the request's
  // contents.
  static ::android::status_t _hidl_andsfDataReady(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
};

}  // namespace com::tesvane::nex::server::V2_0

#endif
