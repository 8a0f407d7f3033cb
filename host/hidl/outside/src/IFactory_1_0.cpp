// Stand-in of vendor.hlv.data.factory@1.0.
#include <vendor/hlv/data/factory/1.0/IFactory.h>

namespace vendor::hlv::data::factory::V1_0 {

using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

// Implements the factory interface's description of itself and the marshalling of its six create
// calls. On the client a virtual method forwards to its static function, which rejects an empty
// callback and passes names, callback and arguments to twoWayProxyCall. On the server the stub
// function of the same name has twoWayStubCall unpack the arguments, then calls the implementation
// and puts status and object into the reply. Proxy and stub of a method must agree on its number
// and on its argument and result types. At library load a constructor function registers the
// helper classes of the macro-made interfaces.
const char* IFactory::descriptor = "vendor.hlv.data.factory@1.0::IFactory";
const ::android::hidl::base::V1_0::Hash IFactory::kHash = {0x29, 0xc2, 0xf9, 0xfc, 0x06, 0xbe, 0xea, 0x67, 0x44, 0x3d, 0x7b, 0xae, 0x75, 0x4c, 0x64, 0x60, 0x04, 0xc7, 0x1b, 0xaf, 0xb7, 0x75, 0x52, 0x47, 0x7c, 0xd3, 0x72, 0x6f, 0x78, 0xca, 0xcf, 0x38};

Return<void> IFactory::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb(::android::hardware::hidl_vec<::android::hardware::hidl_string>{descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
Return<void> IFactory::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  // The hidl_string is a temporary that dies once the callback has returned, so a receiver that
  // needs the name later has to copy it.
  _hidl_cb(::android::hardware::hidl_string(descriptor));
  return Void();
}
Return<void> IFactory::getHashChain(getHashChain_cb _hidl_cb) {
  // Runs parallel to interfaceChain: hash 0 belongs to IFactory and hash 1 to IBase, so a change
  // in the order of one list has to be made in the other.
  _hidl_cb(::android::hardware::hidl_vec<::android::hidl::base::V1_0::Hash>{kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// Needs no check because the static type is already IFactory; a null parent comes back as null.
Return<sp<IFactory>> IFactory::castFrom(const sp<IFactory>& parent, bool) { return parent; }
Return<sp<IFactory>> IFactory::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  // A remote object gets wrapped in a BpHwFactory, while a local one is used directly. The result
  // holds null if parent is null or does not support descriptor; emitError decides whether a
  // failed query is reported as an error or as null too.
  return details::castInterface<IFactory, ::android::hidl::base::V1_0::IBase, BpHwFactory>(parent, descriptor, emitError);
}

BpHwFactory::BpHwFactory(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<IFactory>(remote, "vendor.hlv.data.factory@1.0", "IFactory") {}

Return<void> BpHwFactory::_hidl_createNexIApiService(IInterface* self, Instrumentor* instr, createNexIApiService_cb cb) {
  // Built once, on the first call, and shared by later ones. The last field is 1 here and rises to
  // 6 for createILinkLatencyService, following the declaration order in IFactory; the stub's table
  // repeats the value, so the two must change together.
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createNexIApiService", 1};
  // Checked before anything is sent: the results can be delivered only through cb, and calling an
  // empty std::function would throw. The caller sees a Return that is not ok.
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // The template arguments are the result types, status first; they must match both the signature
  // of cb and what the stub hands to out.results.
  return vendor_hidl::twoWayProxyCall<IFactory::StatusCode, sp<api::IApiService>>(self, instr, kNames, cb);
}
// Passes this twice because the proxy is both the IInterface to call through and the instrumentor.
Return<void> BpHwFactory::createNexIApiService(createNexIApiService_cb _hidl_cb) { return _hidl_createNexIApiService(this, this, _hidl_cb); }
::android::status_t BnHwFactory::_hidl_createNexIApiService(Base* stub, const Parcel& data, Parcel* reply, Cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createNexIApiService", 1};
  return vendor_hidl::twoWayStubCall<IFactory>(stub, data, reply, std::move(cb), kNames, "vendor.hlv.data.factory@1.0::Factory", true,
      [](IFactory* impl, vendor_hidl::StubReply& out) {
        // The callback captures out by reference, so the implementation must run it before
        // returning; one kept for later would refer to a reply that no longer exists.
        impl->createNexIApiService([&](IFactory::StatusCode s, const sp<api::IApiService>& r) { out.results(s, r); });
      });
}

Return<void> BpHwFactory::_hidl_createNexIServer(IInterface* self, Instrumentor* instr, const sp<nex22::IServerCallback>& arg, createNexIServer_cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createNexIServer", 2};
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  return vendor_hidl::twoWayProxyCall<IFactory::StatusCode, sp<nex22::IServer>>(self, instr, kNames, cb, arg);
}
Return<void> BpHwFactory::createNexIServer(const sp<nex22::IServerCallback>& arg, createNexIServer_cb _hidl_cb) { return _hidl_createNexIServer(this, this, arg, _hidl_cb); }
::android::status_t BnHwFactory::_hidl_createNexIServer(Base* stub, const Parcel& data, Parcel* reply, Cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createNexIServer", 2};
  // The type after IFactory is what gets read from the request. It has to equal the argument type
  // the proxy sends, and the lambda receives the value as its third parameter.
  return vendor_hidl::twoWayStubCall<IFactory, sp<nex22::IServerCallback>>(stub, data, reply, std::move(cb), kNames, "vendor.hlv.data.factory@1.0::Factory", true,
      [](IFactory* impl, vendor_hidl::StubReply& out, const sp<nex22::IServerCallback>& arg) {
        impl->createNexIServer(arg, [&](IFactory::StatusCode s, const sp<nex22::IServer>& r) { out.results(s, r); });
      });
}

Return<void> BpHwFactory::_hidl_createDxlIAgent(IInterface* self, Instrumentor* instr, const sp<dxl::IServiceCallback>& arg, createDxlIAgent_cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createDxlIAgent", 3};
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  return vendor_hidl::twoWayProxyCall<IFactory::StatusCode, sp<dxl::IAgent>>(self, instr, kNames, cb, arg);
}
Return<void> BpHwFactory::createDxlIAgent(const sp<dxl::IServiceCallback>& arg, createDxlIAgent_cb _hidl_cb) { return _hidl_createDxlIAgent(this, this, arg, _hidl_cb); }
::android::status_t BnHwFactory::_hidl_createDxlIAgent(Base* stub, const Parcel& data, Parcel* reply, Cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createDxlIAgent", 3};
  return vendor_hidl::twoWayStubCall<IFactory, sp<dxl::IServiceCallback>>(stub, data, reply, std::move(cb), kNames, "vendor.hlv.data.factory@1.0::Factory", true,
      [](IFactory* impl, vendor_hidl::StubReply& out, const sp<dxl::IServiceCallback>& arg) {
        // A refusal such as NOT_SUPPORTED goes into the reply as an ordinary result, so a client
        // has to look at the status even when the Return is ok.
        impl->createDxlIAgent(arg, [&](IFactory::StatusCode s, const sp<dxl::IAgent>& r) { out.results(s, r); });
      });
}

Return<void> BpHwFactory::_hidl_createDynamicddsISubscriptionManager(IInterface* self, Instrumentor* instr, const sp<dds::IToken>& arg, createDynamicddsISubscriptionManager_cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createDynamicddsISubscriptionManager", 4};
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // The token is an interface, so what crosses to the server is a reference to the client's object
  // and not a copy of its contents.
  return vendor_hidl::twoWayProxyCall<IFactory::StatusCode, sp<dds::ISubscriptionManager>>(self, instr, kNames, cb, arg);
}
Return<void> BpHwFactory::createDynamicddsISubscriptionManager(const sp<dds::IToken>& arg, createDynamicddsISubscriptionManager_cb _hidl_cb) { return _hidl_createDynamicddsISubscriptionManager(this, this, arg, _hidl_cb); }
::android::status_t BnHwFactory::_hidl_createDynamicddsISubscriptionManager(Base* stub, const Parcel& data, Parcel* reply, Cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createDynamicddsISubscriptionManager", 4};
  return vendor_hidl::twoWayStubCall<IFactory, sp<dds::IToken>>(stub, data, reply, std::move(cb), kNames, "vendor.hlv.data.factory@1.0::Factory", true,
      [](IFactory* impl, vendor_hidl::StubReply& out, const sp<dds::IToken>& arg) {
        impl->createDynamicddsISubscriptionManager(arg, [&](IFactory::StatusCode s, const sp<dds::ISubscriptionManager>& r) { out.results(s, r); });
      });
}

Return<void> BpHwFactory::_hidl_createRcsConfig(IInterface* self, Instrumentor* instr, uint32_t slot, const sp<rcs::IRcsConfigListener>& arg, createRcsConfig_cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createRcsConfig", 5};
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  return vendor_hidl::twoWayProxyCall<IFactory::StatusCode, sp<rcs::IRcsConfig>>(self, instr, kNames, cb, slot, arg);
}
Return<void> BpHwFactory::createRcsConfig(uint32_t slot, const sp<rcs::IRcsConfigListener>& arg, createRcsConfig_cb _hidl_cb) { return _hidl_createRcsConfig(this, this, slot, arg, _hidl_cb); }
::android::status_t BnHwFactory::_hidl_createRcsConfig(Base* stub, const Parcel& data, Parcel* reply, Cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createRcsConfig", 5};
  // Reads the uint32_t before the listener because the proxy passes slot and then arg. For slot 1
  // the request holds the number 1 followed by the listener; swapping the types on one side only
  // would misread both.
  return vendor_hidl::twoWayStubCall<IFactory, uint32_t, sp<rcs::IRcsConfigListener>>(stub, data, reply, std::move(cb), kNames, "vendor.hlv.data.factory@1.0::Factory", true,
      [](IFactory* impl, vendor_hidl::StubReply& out, uint32_t slot, const sp<rcs::IRcsConfigListener>& arg) {
        impl->createRcsConfig(slot, arg, [&](IFactory::StatusCode s, const sp<rcs::IRcsConfig>& r) { out.results(s, r); });
      });
}

Return<void> BpHwFactory::_hidl_createILinkLatencyService(IInterface* self, Instrumentor* instr, const sp<lat::IClientToken>& arg, createILinkLatencyService_cb cb) {
  // The highest number in use; a method declared after this one would take 7 and need its own
  // proxy and stub functions.
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createILinkLatencyService", 6};
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  return vendor_hidl::twoWayProxyCall<IFactory::StatusCode, sp<lat::ILinkLatencyService>>(self, instr, kNames, cb, arg);
}
Return<void> BpHwFactory::createILinkLatencyService(const sp<lat::IClientToken>& arg, createILinkLatencyService_cb _hidl_cb) { return _hidl_createILinkLatencyService(this, this, arg, _hidl_cb); }
::android::status_t BnHwFactory::_hidl_createILinkLatencyService(Base* stub, const Parcel& data, Parcel* reply, Cb cb) {
  static const vendor_hidl::MethodNames kNames{IFactory::descriptor, "vendor.hlv.data.factory", "1.0", "IFactory", "createILinkLatencyService", 6};
  return vendor_hidl::twoWayStubCall<IFactory, sp<lat::IClientToken>>(stub, data, reply, std::move(cb), kNames, "vendor.hlv.data.factory@1.0::Factory", true,
      [](IFactory* impl, vendor_hidl::StubReply& out, const sp<lat::IClientToken>& arg) {
        impl->createILinkLatencyService(arg, [&](IFactory::StatusCode s, const sp<lat::ILinkLatencyService>& r) { out.results(s, r); });
      });
}

namespace {
// Runs when the library is loaded, so lookups by descriptor work without a call from the program.
// The descriptors used here are constexpr and thus do not depend on the order of static
// initialisation.
__attribute__((constructor)) void static_constructor() {
  using namespace vendor_hidl_outside;
  // There is one such line for each macro use in IFactory.h, nine in all, and a new interface
  // there needs its own. The three types of a line must belong to the same interface.
  registerSimpleInterface<api::IApiService, api::BnHwApiService, api::BsApiService>();
  // Types that clients pass in are registered as well, since a client's own object needs a stub
  // when it is sent to another process.
  registerSimpleInterface<dxl::IServiceCallback, dxl::BnHwServiceCallback, dxl::BsServiceCallback>();
  registerSimpleInterface<dxl::IAgent, dxl::BnHwAgent, dxl::BsAgent>();
  registerSimpleInterface<dds::IToken, dds::BnHwToken, dds::BsToken>();
  registerSimpleInterface<dds::ISubscriptionManager, dds::BnHwSubscriptionManager, dds::BsSubscriptionManager>();
  registerSimpleInterface<rcs::IRcsConfigListener, rcs::BnHwRcsConfigListener, rcs::BsRcsConfigListener>();
  registerSimpleInterface<rcs::IRcsConfig, rcs::BnHwRcsConfig, rcs::BsRcsConfig>();
  registerSimpleInterface<lat::IClientToken, lat::BnHwClientToken, lat::BsClientToken>();
  registerSimpleInterface<lat::ILinkLatencyService, lat::BnHwLinkLatencyService, lat::BsLinkLatencyService>();
}
}  // namespace

}  // namespace vendor::hlv::data::factory::V1_0
