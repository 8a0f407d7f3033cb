// Data-services factory interface 1.1: the six create methods of 1.0 and
// createNexIServer_1_1, which hands out a connectivity-engine server 2.3.
#ifndef VENDOR_HLV_DATA_FACTORY_V1_1_IFACTORY_H
#define VENDOR_HLV_DATA_FACTORY_V1_1_IFACTORY_H
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <vendor/hlv/data/factory/1.0/IFactory.h>

namespace vendor::hlv::data::factory::V1_1 {

using ::android::sp;
using ::android::hardware::Return;
using StatusCode = ::vendor::hlv::data::factory::V1_0::IFactory::StatusCode;
namespace nex22 = ::com::tesvane::nex::server::V2_2;
namespace nex23 = ::com::tesvane::nex::server::V2_3;
namespace v10 = ::vendor::hlv::data::factory::V1_0;

// Carries one factory interface across three call paths: a proxy that sends calls over hwbinder, a
// stub that receives them and calls a local implementation, and a passthrough wrapper for an
// implementation in the same process. A remote call runs from BpHwFactory through the binder
// driver to BnHwFactory::onTransact and on to the implementation, while a passthrough call runs
// from BsFactory straight to it. On each path the create methods deliver a status code and an
// interface through a callback that runs before the method returns. The interface's descriptor
// string ties the paths together, as it keys the tables from which stubs and wrappers are built.
class BpHwFactory;

// Inheritance from 1.0 is virtual, so a base pointer cannot be turned into an IFactory with
// static_cast; code that goes down the hierarchy needs dynamic_cast or castFrom.
struct IFactory : virtual public v10::IFactory {
  using ProxyType = BpHwFactory;
  using createNexIServer_1_1_cb = std::function<void(StatusCode, const sp<nex23::IServer>&)>;
  // Takes the 2.2 callback type although it yields a 2.3 server, so a client's existing 2.2
  // callback object fits both this method and createNexIServer. The result is only available
  // inside _hidl_cb.
  virtual Return<void> createNexIServer_1_1(const sp<nex22::IServerCallback>& cb, createNexIServer_1_1_cb _hidl_cb) = 0;
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

  // Identifies version 1.1 in the interface chain, in casts and in the constructor tables, so a
  // changed string would make peers treat this as a different interface.
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  static Return<sp<IFactory>> castFrom(const sp<IFactory>& parent, bool emitError = false);
  // A 1.0 reference needs a runtime check before it can be used as 1.1, because the object behind
  // it may implement 1.0 alone. Test the returned pointer for null before use.
  static Return<sp<IFactory>> castFrom(const sp<v10::IFactory>& parent, bool emitError = false);
  static Return<sp<IFactory>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
  static sp<IFactory> tryGetService(const std::string& serviceName = "default", bool getStub = false);
  static sp<IFactory> getService(const std::string& serviceName = "default", bool getStub = false);
  ::android::status_t registerAsService(const std::string& serviceName = "default");
  static bool registerForNotifications(const std::string& serviceName,
                                       const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);
};

class BpHwFactory : public ::android::hardware::BpHwInterface<IFactory> {
 public:
  explicit BpHwFactory(const sp<::android::hardware::IBinder>& remote);
  // Static, with the target and the instrumentor as parameters, so that a proxy of another class
  // can send this call on its own binder, just as this class borrows the static senders of 1.0.
  static Return<void> _hidl_createNexIServer_1_1(::android::hardware::IInterface* _hidl_this,
                                                 ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor,
                                                 const sp<nex22::IServerCallback>& cb,
                                                 createNexIServer_1_1_cb _hidl_cb);
  Return<void> createNexIApiService(createNexIApiService_cb _hidl_cb) override;
  Return<void> createNexIServer(const sp<nex22::IServerCallback>& cb, createNexIServer_cb _hidl_cb) override;
  Return<void> createDxlIAgent(const sp<v10::dxl::IServiceCallback>& cb, createDxlIAgent_cb _hidl_cb) override;
  Return<void> createDynamicddsISubscriptionManager(const sp<v10::dds::IToken>& token,
                                                    createDynamicddsISubscriptionManager_cb _hidl_cb) override;
  Return<void> createRcsConfig(uint32_t slot, const sp<v10::rcs::IRcsConfigListener>& listener,
                               createRcsConfig_cb _hidl_cb) override;
  Return<void> createILinkLatencyService(const sp<v10::lat::IClientToken>& token,
                                         createILinkLatencyService_cb _hidl_cb) override;
  Return<void> createNexIServer_1_1(const sp<nex22::IServerCallback>& cb, createNexIServer_1_1_cb _hidl_cb) override;
};

// Derives from BnHwBase and not from IFactory: the stub holds an implementation instead of being
// one, and only onTransact leads to it.
class BnHwFactory : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwFactory(const sp<IFactory>& _hidl_impl);
  ~BnHwFactory() override;
  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                 TransactCallback _hidl_cb) override;
  // Static for the same reason as the proxy's sender: the stub arrives as a BnHwBase pointer, so
  // the handler is not bound to this class.
  static ::android::status_t _hidl_createNexIServer_1_1(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                        const ::android::hardware::Parcel& _hidl_data,
                                                        ::android::hardware::Parcel* _hidl_reply,
                                                        TransactCallback _hidl_cb);

 private:
  // The strong reference keeps the implementation alive for as long as the stub exists. Its raw
  // address is also the key for the priority lookup and for the stub table entry that the
  // destructor removes.
  sp<IFactory> _hidl_mImpl;
};

// Is itself an IFactory, so a client holds it exactly as it would hold a proxy and need not know
// that the implementation shares its process.
class BsFactory : public ::android::hardware::details::BsInterface<IFactory> {
 public:
  explicit BsFactory(const sp<IFactory>& impl);
  Return<void> createNexIApiService(createNexIApiService_cb _hidl_cb) override;
  Return<void> createNexIServer(const sp<nex22::IServerCallback>& cb, createNexIServer_cb _hidl_cb) override;
  Return<void> createDxlIAgent(const sp<v10::dxl::IServiceCallback>& cb, createDxlIAgent_cb _hidl_cb) override;
  Return<void> createDynamicddsISubscriptionManager(const sp<v10::dds::IToken>& token,
                                                    createDynamicddsISubscriptionManager_cb _hidl_cb) override;
  Return<void> createRcsConfig(uint32_t slot, const sp<v10::rcs::IRcsConfigListener>& listener,
                               createRcsConfig_cb _hidl_cb) override;
  Return<void> createILinkLatencyService(const sp<v10::lat::IClientToken>& token,
                                         createILinkLatencyService_cb _hidl_cb) override;
  Return<void> createNexIServer_1_1(const sp<nex22::IServerCallback>& cb, createNexIServer_1_1_cb _hidl_cb) override;

 private:
  // The steps every create method shares: refuse an empty callback, wrap a
  // local argument, call the implementation on this thread, wrap a local
  // result before the caller's callback sees it.
  template <typename IArg, typename IRes, typename Call, typename Callback, typename BuildArgs>
  Return<void> passthroughCreate(const char* method, const sp<IArg>* arg, const Callback& cb, BuildArgs&& entry,
                                 Call&& call);
};

}  // namespace vendor::hlv::data::factory::V1_1

#endif
