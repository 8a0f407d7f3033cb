// Stand-in of the outside package vendor.hlv.data.factory@1.0: the factory
// interface 1.0 with its six create methods and their marshalling
// functions, and the outside interfaces those methods take and return.
#ifndef HOST_VENDOR_HLV_DATA_FACTORY_V1_0_IFACTORY_H
#define HOST_VENDOR_HLV_DATA_FACTORY_V1_0_IFACTORY_H
#include <com/tesvane/nex/server/2.2/IServer.h>
#include <vendor_hidl/marshal.h>
#include <vendor_hidl_outside/simple_interface.h>

namespace com::tesvane::nex::api::V1_1 {
// Defines a factory interface that hands out six kinds of service object, along with bare
// interface types for most of what it takes and returns. A create call on a BpHwFactory goes
// through a static proxy function into a request, and the BnHwFactory function of the same name
// unpacks it on the serving side and calls the real IFactory. The status and the created object
// come back through the callback argument, while the Return<void> tells only whether the call
// itself went through. The Nex server types come from the 2.2 package instead of the macro.
OUTSIDE_SIMPLE_INTERFACE(ApiService, "com.tesvane.nex.api@1.1::IApiService")
}
namespace vendor::hlv::hardware::data::dxl::V1_0 {
// A client passes the callback to createDxlIAgent and gets the agent back. The macro line needs no
// semicolon because its expansion already ends with one.
OUTSIDE_SIMPLE_INTERFACE(ServiceCallback, "vendor.hlv.hardware.data.dxl@1.0::IServiceCallback")
OUTSIDE_SIMPLE_INTERFACE(Agent, "vendor.hlv.hardware.data.dxl@1.0::IAgent")
}
namespace vendor::hlv::hardware::data::dynamicdds::V1_0 {
OUTSIDE_SIMPLE_INTERFACE(Token, "vendor.hlv.hardware.data.dynamicdds@1.0::IToken")
OUTSIDE_SIMPLE_INTERFACE(SubscriptionManager, "vendor.hlv.hardware.data.dynamicdds@1.0::ISubscriptionManager")
}
namespace vendor::hlv::ims::rcsconfig::V1_0 {
// The macro pastes the prefixes itself, so RcsConfigListener yields IRcsConfigListener,
// BpHwRcsConfigListener and so on in this namespace. The descriptor is a separate literal and has
// to be kept in step by hand.
OUTSIDE_SIMPLE_INTERFACE(RcsConfigListener, "vendor.hlv.ims.rcsconfig@1.0::IRcsConfigListener")
OUTSIDE_SIMPLE_INTERFACE(RcsConfig, "vendor.hlv.ims.rcsconfig@1.0::IRcsConfig")
}
namespace vendor::hlv::latency::V2_0 {
OUTSIDE_SIMPLE_INTERFACE(ClientToken, "vendor.hlv.latency@2.0::IClientToken")
OUTSIDE_SIMPLE_INTERFACE(LinkLatencyService, "vendor.hlv.latency@2.0::ILinkLatencyService")
}

namespace vendor::hlv::data::factory::V1_0 {

using ::android::sp;
using ::android::hardware::Return;
namespace api = ::com::tesvane::nex::api::V1_1;
namespace dxl = ::vendor::hlv::hardware::data::dxl::V1_0;
namespace dds = ::vendor::hlv::hardware::data::dynamicdds::V1_0;
namespace rcs = ::vendor::hlv::ims::rcsconfig::V1_0;
namespace lat = ::vendor::hlv::latency::V2_0;
namespace nex22 = ::com::tesvane::nex::server::V2_2;

class BpHwFactory;

// The create methods deliver synchronously: an implementation must call the callback before it
// returns, since the callback the stub passes in refers to the reply of the current call.
struct IFactory : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwFactory;
  // The underlying type is fixed because the value crosses the process boundary; renumbering an
  // entry would change its meaning for a peer built with the old list.
  enum class StatusCode : uint32_t { OK = 0, NOT_SUPPORTED = 1, INVALID_ARGUMENTS = 2, FAILED = 3 };
  using createNexIApiService_cb = std::function<void(StatusCode, const sp<api::IApiService>&)>;
  using createNexIServer_cb = std::function<void(StatusCode, const sp<nex22::IServer>&)>;
  using createDxlIAgent_cb = std::function<void(StatusCode, const sp<dxl::IAgent>&)>;
  using createDynamicddsISubscriptionManager_cb = std::function<void(StatusCode, const sp<dds::ISubscriptionManager>&)>;
  using createRcsConfig_cb = std::function<void(StatusCode, const sp<rcs::IRcsConfig>&)>;
  using createILinkLatencyService_cb = std::function<void(StatusCode, const sp<lat::ILinkLatencyService>&)>;

  virtual Return<void> createNexIApiService(createNexIApiService_cb _hidl_cb) = 0;
  // Both the callback and the resulting server are 2.2 types, so a client holding only a pointer
  // to a 2.1 callback cannot pass it here without a cast.
  virtual Return<void> createNexIServer(const sp<nex22::IServerCallback>& cb, createNexIServer_cb _hidl_cb) = 0;
  virtual Return<void> createDxlIAgent(const sp<dxl::IServiceCallback>& cb, createDxlIAgent_cb _hidl_cb) = 0;
  virtual Return<void> createDynamicddsISubscriptionManager(const sp<dds::IToken>& token,
                                                            createDynamicddsISubscriptionManager_cb _hidl_cb) = 0;
  // Neither the proxy nor the stub function looks at slot, so judging its range is up to the
  // implementation, which can answer INVALID_ARGUMENTS.
  virtual Return<void> createRcsConfig(uint32_t slot, const sp<rcs::IRcsConfigListener>& listener,
                                       createRcsConfig_cb _hidl_cb) = 0;
  virtual Return<void> createILinkLatencyService(const sp<lat::IClientToken>& token,
                                                 createILinkLatencyService_cb _hidl_cb) = 0;
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
  static const char* descriptor;
  // Belongs to descriptor: getHashChain lists it at the same index at which interfaceChain lists
  // the name.
  static const ::android::hidl::base::V1_0::Hash kHash;
  static Return<sp<IFactory>> castFrom(const sp<IFactory>& parent, bool emitError = false);
  static Return<sp<IFactory>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
};

using Instrumentor = ::android::hardware::details::HidlInstrumentor;
using ::android::hardware::IInterface;

// Each create method exists here twice: the static form does the work, and the virtual override
// calls it with this as both the proxy and the instrumentor.
class BpHwFactory : public ::android::hardware::BpHwInterface<IFactory> {
 public:
  explicit BpHwFactory(const sp<::android::hardware::IBinder>& remote);
  static Return<void> _hidl_createNexIApiService(IInterface* self, Instrumentor* instr, createNexIApiService_cb cb);
  static Return<void> _hidl_createNexIServer(IInterface* self, Instrumentor* instr,
                                             const sp<nex22::IServerCallback>& arg, createNexIServer_cb cb);
  static Return<void> _hidl_createDxlIAgent(IInterface* self, Instrumentor* instr, const sp<dxl::IServiceCallback>& arg,
                                            createDxlIAgent_cb cb);
  static Return<void> _hidl_createDynamicddsISubscriptionManager(IInterface* self, Instrumentor* instr,
                                                                 const sp<dds::IToken>& arg,
                                                                 createDynamicddsISubscriptionManager_cb cb);
  // The only create call with two inputs; slot goes before arg, and the stub has to read them in
  // that order.
  static Return<void> _hidl_createRcsConfig(IInterface* self, Instrumentor* instr, uint32_t slot,
                                            const sp<rcs::IRcsConfigListener>& arg, createRcsConfig_cb cb);
  static Return<void> _hidl_createILinkLatencyService(IInterface* self, Instrumentor* instr,
                                                      const sp<lat::IClientToken>& arg, createILinkLatencyService_cb cb);
  Return<void> createNexIApiService(createNexIApiService_cb _hidl_cb) override;
  Return<void> createNexIServer(const sp<nex22::IServerCallback>& cb, createNexIServer_cb _hidl_cb) override;
  Return<void> createDxlIAgent(const sp<dxl::IServiceCallback>& cb, createDxlIAgent_cb _hidl_cb) override;
  Return<void> createDynamicddsISubscriptionManager(const sp<dds::IToken>& token,
                                                    createDynamicddsISubscriptionManager_cb _hidl_cb) override;
  Return<void> createRcsConfig(uint32_t slot, const sp<rcs::IRcsConfigListener>& listener,
                               createRcsConfig_cb _hidl_cb) override;
  Return<void> createILinkLatencyService(const sp<lat::IClientToken>& token,
                                         createILinkLatencyService_cb _hidl_cb) override;
};

// A set of static functions without state; the stub argument is the object that received the
// transaction and leads to the implementation.
struct BnHwFactory {
  using Base = ::android::hidl::base::V1_0::BnHwBase;
  using Parcel = ::android::hardware::Parcel;
  using Cb = ::android::hardware::IBinder::TransactCallback;
  // Cb is taken by value and moved on into the shared helper, so it must not be used again after
  // that.
  static ::android::status_t _hidl_createNexIApiService(Base* stub, const Parcel& data, Parcel* reply, Cb cb);
  static ::android::status_t _hidl_createNexIServer(Base* stub, const Parcel& data, Parcel* reply, Cb cb);
  static ::android::status_t _hidl_createDxlIAgent(Base* stub, const Parcel& data, Parcel* reply, Cb cb);
  static ::android::status_t _hidl_createDynamicddsISubscriptionManager(Base* stub, const Parcel& data, Parcel* reply, Cb cb);
  static ::android::status_t _hidl_createRcsConfig(Base* stub, const Parcel& data, Parcel* reply, Cb cb);
  static ::android::status_t _hidl_createILinkLatencyService(Base* stub, const Parcel& data, Parcel* reply, Cb cb);
};

}  // namespace vendor::hlv::data::factory::V1_0

#endif
