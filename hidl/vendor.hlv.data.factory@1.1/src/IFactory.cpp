// Data-services factory interface 1.1.
#include <vendor/hlv/data/factory/1.1/IFactory.h>
#include <vendor_hidl/identity.h>

namespace vendor::hlv::data::factory::V1_1 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;
using IBase = ::android::hidl::base::V1_0::IBase;

namespace {
// Implements the proxy, stub and passthrough sides of the factory and registers their constructors
// when the library loads. The six methods inherited from 1.0 are sent and received by the static
// helpers of the 1.0 classes, under codes 1 to 6, and only code 7 is handled by code of this
// version. The passthrough side runs its seven methods through one template that does the tracing,
// hooks and wrapping. Failures travel as a transport status in the returned Return or status_t,
// separate from the StatusCode that the implementation passes to the callback.
constexpr const char* kTag = "vendor.hlv.data.factory@1.1::Factory";
// Shared by the proxy and the stub so that both ends describe the call identically. The closing 7
// has to agree with the code that onTransact routes to the 1.1 handler, which follows the six
// codes of 1.0.
const vendor_hidl::MethodNames kCreate11{"vendor.hlv.data.factory@1.1::IFactory", "vendor.hlv.data.factory", "1.1",
                                         "IFactory", "createNexIServer_1_1", 7};
}  // namespace

const char* IFactory::descriptor = "vendor.hlv.data.factory@1.1::IFactory";
const ::android::hidl::base::V1_0::Hash IFactory::kHash = {0x3b, 0x0a, 0x6b, 0x34, 0xd4, 0xe1, 0xbc, 0x5f, 0xf3, 0x57, 0x60, 0x6d, 0xce, 0xb2, 0x2a, 0x70, 0xff, 0xdc, 0x6e, 0xfd, 0x68, 0x44, 0x3c, 0xe0, 0x14, 0x97, 0x99, 0xbc, 0x08, 0x93, 0x1a, 0xc4};

Return<void> IFactory::interfaceChain(interfaceChain_cb _hidl_cb) {
  // Ordered from the most derived interface to the root: 1.1, then 1.0, then IBase. A client that
  // knows only 1.0 finds its descriptor at index 1 and can still use this object.
  _hidl_cb(hidl_vec<hidl_string>{descriptor, v10::IFactory::descriptor, IBase::descriptor});
  return Void();
}
Return<void> IFactory::getHashChain(getHashChain_cb _hidl_cb) {
  // Same order as interfaceChain, since a hash is matched to its interface by position: index 0
  // belongs to 1.1, index 1 to 1.0 and index 2 to IBase. Change both lists together.
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{kHash, v10::IFactory::kHash, IBase::kHash});
  return Void();
}
// The static type already proves the version, so nothing is queried, the flag is ignored and a
// null parent comes back as null.
Return<sp<IFactory>> IFactory::castFrom(const sp<IFactory>& parent, bool) { return parent; }
Return<sp<IFactory>> IFactory::castFrom(const sp<v10::IFactory>& parent, bool emitError) {
  // The descriptor is what the parent's chain is checked for. BpHwFactory is named so that a
  // remote parent can be given a 1.1 proxy over its binder.
  return details::castInterface<IFactory, v10::IFactory, BpHwFactory>(parent, descriptor, emitError);
}
Return<sp<IFactory>> IFactory::castFrom(const sp<IBase>& parent, bool emitError) {
  return details::castInterface<IFactory, IBase, BpHwFactory>(parent, descriptor, emitError);
}
VENDOR_HIDL_SERVICE_MEMBERS(IFactory, BpHwFactory, "vendor.hlv.data.factory@1.1", "IFactory")

// ---- proxy ---------------------------------------------------------------------
BpHwFactory::BpHwFactory(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<IFactory>(remote, "vendor.hlv.data.factory@1.1", "IFactory") {}

Return<void> BpHwFactory::_hidl_createNexIServer_1_1(::android::hardware::IInterface* _hidl_this,
                                                     ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor,
                                                     const sp<nex22::IServerCallback>& cb,
                                                     createNexIServer_1_1_cb _hidl_cb) {
  // Refused before anything is sent. Otherwise the remote side would create a server whose result
  // could not be delivered, and calling an empty std::function would throw.
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // The server binder of the reply becomes a 2.3 proxy (another process),
  // the implementation (a stub here whose chain holds the 2.3 descriptor)
  // or null.
  return vendor_hidl::twoWayProxyCall<StatusCode, sp<nex23::IServer>>(_hidl_this, _hidl_instrumentor, kCreate11,
                                                                       _hidl_cb, cb);
}

Return<void> BpHwFactory::createNexIApiService(createNexIApiService_cb _hidl_cb) {
  // The object is passed twice because it plays two roles, the binder interface that sends the
  // transaction and the instrumentor that runs the hooks. The 1.0 helper keeps the 1.0 descriptor
  // and code, so a 1.0 stub understands the call as well.
  return v10::BpHwFactory::_hidl_createNexIApiService(this, this, _hidl_cb);
}
Return<void> BpHwFactory::createNexIServer(const sp<nex22::IServerCallback>& cb, createNexIServer_cb _hidl_cb) {
  return v10::BpHwFactory::_hidl_createNexIServer(this, this, cb, _hidl_cb);
}
Return<void> BpHwFactory::createDxlIAgent(const sp<v10::dxl::IServiceCallback>& cb, createDxlIAgent_cb _hidl_cb) {
  return v10::BpHwFactory::_hidl_createDxlIAgent(this, this, cb, _hidl_cb);
}
Return<void> BpHwFactory::createDynamicddsISubscriptionManager(const sp<v10::dds::IToken>& token,
                                                               createDynamicddsISubscriptionManager_cb _hidl_cb) {
  return v10::BpHwFactory::_hidl_createDynamicddsISubscriptionManager(this, this, token, _hidl_cb);
}
Return<void> BpHwFactory::createRcsConfig(uint32_t slot, const sp<v10::rcs::IRcsConfigListener>& listener,
                                          createRcsConfig_cb _hidl_cb) {
  return v10::BpHwFactory::_hidl_createRcsConfig(this, this, slot, listener, _hidl_cb);
}
Return<void> BpHwFactory::createILinkLatencyService(const sp<v10::lat::IClientToken>& token,
                                                    createILinkLatencyService_cb _hidl_cb) {
  return v10::BpHwFactory::_hidl_createILinkLatencyService(this, this, token, _hidl_cb);
}
Return<void> BpHwFactory::createNexIServer_1_1(const sp<nex22::IServerCallback>& cb, createNexIServer_1_1_cb _hidl_cb) {
  return _hidl_createNexIServer_1_1(this, this, cb, _hidl_cb);
}

// ---- stub ----------------------------------------------------------------------
BnHwFactory::BnHwFactory(const sp<IFactory>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.hlv.data.factory@1.1", "IFactory"), _hidl_mImpl(_hidl_impl) {
  // Scheduling values are looked up by the implementation's address, with 0, 0 as the fallback
  // when none were recorded. They are read once, here, so a priority has to be set before the stub
  // is built.
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
}

BnHwFactory::~BnHwFactory() {
  // Removes the table entry only if it still refers to this stub. If a newer stub for the same
  // implementation has replaced it, a plain erase would drop the live entry.
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}

status_t BnHwFactory::_hidl_createNexIServer_1_1(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                 const Parcel& _hidl_data, Parcel* _hidl_reply,
                                                 TransactCallback _hidl_cb) {
  return vendor_hidl::twoWayStubCall<IFactory, sp<nex22::IServerCallback>>(
      _hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kCreate11, kTag, true,
      [](IFactory* impl, vendor_hidl::StubReply& out, const sp<nex22::IServerCallback>& cb) {
        // The lambda captures the reply by reference, which holds only because the implementation
        // calls it before returning. An implementation must not keep it for later use.
        impl->createNexIServer_1_1(cb, [&](StatusCode code, const sp<nex23::IServer>& server) {
          // A server that yields no binder cannot be handed on: the reply
          // says so instead of carrying an ok status without it.
          if (server != nullptr && details::toBinder(server) == nullptr) {
            out.fail(Status::fromStatusT(::android::UNKNOWN_ERROR));
            out.setError(::android::UNKNOWN_ERROR);
            return;
          }
          // A null server also arrives here, as the test above rejects only a non-null server
          // without a binder. An implementation can therefore pair a failure code with null and
          // have both reach the client.
          out.results(code, server);
        });
      });
}

status_t BnHwFactory::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                 uint32_t _hidl_flags, TransactCallback _hidl_cb) {
  // Codes outside 1 to 7 belong to the base interface, which also gets their flags untouched, so
  // this test has to come before the one-way check.
  if (_hidl_code < 1 || _hidl_code > 7) return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  // All seven methods return results, and a one-way transaction has no reply to carry them.
  if ((_hidl_flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = OK;
  // The 1.0 handlers accept this stub because they take a BnHwBase, and a 1.1 implementation is
  // also a 1.0 factory. The callback is moved in exactly one case per call, so it must not be used
  // after the switch.
  switch (_hidl_code) {
    case 1: err = v10::BnHwFactory::_hidl_createNexIApiService(this, _hidl_data, _hidl_reply, std::move(_hidl_cb)); break;
    case 2: err = v10::BnHwFactory::_hidl_createNexIServer(this, _hidl_data, _hidl_reply, std::move(_hidl_cb)); break;
    case 3: err = v10::BnHwFactory::_hidl_createDxlIAgent(this, _hidl_data, _hidl_reply, std::move(_hidl_cb)); break;
    case 4: err = v10::BnHwFactory::_hidl_createDynamicddsISubscriptionManager(this, _hidl_data, _hidl_reply, std::move(_hidl_cb)); break;
    case 5: err = v10::BnHwFactory::_hidl_createRcsConfig(this, _hidl_data, _hidl_reply, std::move(_hidl_cb)); break;
    case 6: err = v10::BnHwFactory::_hidl_createILinkLatencyService(this, _hidl_data, _hidl_reply, std::move(_hidl_cb)); break;
    // Only 7 can reach this branch because of the range check. Raising the upper bound to 8
    // without adding a case would run this handler for code 8.
    default: err = _hidl_createNexIServer_1_1(this, _hidl_data, _hidl_reply, std::move(_hidl_cb)); break;
  }
  return vendor_hidl::finishDispatch(err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsFactory::BsFactory(const sp<IFactory>& impl)
    : BsInterface<IFactory>(impl, details::PassthroughNames{"vendor.hlv.data.factory@1.1", "vendor.hlv.data.factory",
                                                            "1.1", "IFactory", true}) {}

// IArg and IRes come first because callers spell them out: the result type cannot be deduced from
// a lambda with an auto parameter, nor the argument type from nullptr. The remaining parameters
// are deduced.
template <typename IArg, typename IRes, typename Call, typename Callback, typename BuildArgs>
Return<void> BsFactory::passthroughCreate(const char* method, const sp<IArg>* arg, const Callback& cb,
                                          BuildArgs&& entry, Call&& call) {
  // Checked before the trace opens, so this return needs no matching traceEnd.
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  details::traceBegin("IFactory", method, "passthrough");
  // Runs before wrapping, so entry hooks see the caller's own arguments.
  fireIf(details::PASSTHROUGH_ENTRY, method, entry);
  sp<IArg> carried;
  // A null arg means that the method takes no interface at all, which differs from a pointer to a
  // null sp. In the first case carried stays null and the call goes on; if wrapping fails, the
  // implementation is never called.
  if (arg != nullptr && !details::wrapCallbackArgument(*arg, &carried)) {
    details::traceEnd();
    return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  }
  // Both flags live outside the lambda because it returns nothing: they are its only way to tell
  // the code after the call what happened.
  bool ended = false;
  bool unwrappable = false;
  Return<void> ret = call(carried, [&](StatusCode code, const sp<IRes>& result) {
    // The trace closes before the hooks and the caller's callback, so it measures the
    // implementation alone. The flag keeps a second callback invocation from closing a trace
    // section that belongs to someone else.
    if (!ended) details::traceEnd();
    ended = true;
    fireIf(details::PASSTHROUGH_EXIT, method, [&] { return std::vector<void*>{(void*)&code, (void*)&result}; });
    sp<IRes> handed;
    // On failure the caller's callback is skipped, so the caller sees a transport error and never
    // a status code with an unusable result.
    if (!details::wrapCallbackArgument(result, &handed)) {
      unwrappable = true;
      return;
    }
    cb(code, handed);
  });
  // Covers an implementation that returned without calling back, for instance with an error
  // status, so that the trace section is still closed once.
  if (!ended) details::traceEnd();
  // Takes precedence over ret, which can be ok even though the result never reached the caller.
  if (unwrappable) return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  return ret;
}

Return<void> BsFactory::createNexIApiService(createNexIApiService_cb _hidl_cb) {
  // There is no interface argument, so IBase merely fills the template slot and the lambda ignores
  // the null pointer it receives.
  return passthroughCreate<IBase, v10::api::IApiService>(
      "createNexIApiService", nullptr, _hidl_cb, [] { return std::vector<void*>(); },
      [&](const sp<IBase>&, auto fwd) { return impl()->createNexIApiService(fwd); });
}
Return<void> BsFactory::createNexIServer(const sp<nex22::IServerCallback>& cb, createNexIServer_cb _hidl_cb) {
  return passthroughCreate<nex22::IServerCallback, nex22::IServer>(
      "createNexIServer", &cb, _hidl_cb, [&] { return std::vector<void*>{(void*)&cb}; },
      [&](const sp<nex22::IServerCallback>& c, auto fwd) { return impl()->createNexIServer(c, fwd); });
}
Return<void> BsFactory::createDxlIAgent(const sp<v10::dxl::IServiceCallback>& cb, createDxlIAgent_cb _hidl_cb) {
  return passthroughCreate<v10::dxl::IServiceCallback, v10::dxl::IAgent>(
      "createDxlIAgent", &cb, _hidl_cb, [&] { return std::vector<void*>{(void*)&cb}; },
      [&](const sp<v10::dxl::IServiceCallback>& c, auto fwd) { return impl()->createDxlIAgent(c, fwd); });
}
Return<void> BsFactory::createDynamicddsISubscriptionManager(const sp<v10::dds::IToken>& token,
                                                             createDynamicddsISubscriptionManager_cb _hidl_cb) {
  return passthroughCreate<v10::dds::IToken, v10::dds::ISubscriptionManager>(
      "createDynamicddsISubscriptionManager", &token, _hidl_cb, [&] { return std::vector<void*>{(void*)&token}; },
      [&](const sp<v10::dds::IToken>& t, auto fwd) { return impl()->createDynamicddsISubscriptionManager(t, fwd); });
}
Return<void> BsFactory::createRcsConfig(uint32_t slot, const sp<v10::rcs::IRcsConfigListener>& listener,
                                        createRcsConfig_cb _hidl_cb) {
  // Only the listener goes through the wrapper. The slot is a plain number that the lambda
  // captures, yet it is listed for the hooks too, ahead of the listener as in the signature.
  return passthroughCreate<v10::rcs::IRcsConfigListener, v10::rcs::IRcsConfig>(
      "createRcsConfig", &listener, _hidl_cb, [&] { return std::vector<void*>{(void*)&slot, (void*)&listener}; },
      [&](const sp<v10::rcs::IRcsConfigListener>& l, auto fwd) { return impl()->createRcsConfig(slot, l, fwd); });
}
Return<void> BsFactory::createILinkLatencyService(const sp<v10::lat::IClientToken>& token,
                                                  createILinkLatencyService_cb _hidl_cb) {
  return passthroughCreate<v10::lat::IClientToken, v10::lat::ILinkLatencyService>(
      "createILinkLatencyService", &token, _hidl_cb, [&] { return std::vector<void*>{(void*)&token}; },
      [&](const sp<v10::lat::IClientToken>& t, auto fwd) { return impl()->createILinkLatencyService(t, fwd); });
}
Return<void> BsFactory::createNexIServer_1_1(const sp<nex22::IServerCallback>& cb, createNexIServer_1_1_cb _hidl_cb) {
  // The types differ by version on purpose: the callback is wrapped as 2.2 and the result as 2.3,
  // so the caller receives the newer server interface.
  return passthroughCreate<nex22::IServerCallback, nex23::IServer>(
      "createNexIServer_1_1", &cb, _hidl_cb, [&] { return std::vector<void*>{(void*)&cb}; },
      [&](const sp<nex22::IServerCallback>& c, auto fwd) { return impl()->createNexIServer_1_1(c, fwd); });
}

namespace {
// Runs while the library is being loaded, before a client can ask for the interface. The
// descriptor is a constant-initialised pointer, so it is already set by then.
__attribute__((constructor)) void static_constructor() {
  details::getBnConstructorMap().set(IFactory::descriptor, [](void* iface) -> sp<::android::hardware::IBinder> {
    // The void pointer must have been made from an IBase pointer, so it is first turned back into
    // exactly that type. The step down to IFactory needs dynamic_cast because of the virtual
    // inheritance, and gives null for an object of another interface.
    return new BnHwFactory(dynamic_cast<IFactory*>(static_cast<IBase*>(iface)));
  });
  details::getBsConstructorMap().set(IFactory::descriptor, [](void* iface) -> sp<IBase> {
    return new BsFactory(dynamic_cast<IFactory*>(static_cast<IBase*>(iface)));
  });
}
// Runs at unload. Entries left behind would point at lambdas whose code is no longer mapped.
__attribute__((destructor)) void static_destructor() {
  details::getBnConstructorMap().erase(IFactory::descriptor);
  details::getBsConstructorMap().erase(IFactory::descriptor);
}
}  // namespace

}  // namespace vendor::hlv::data::factory::V1_1
