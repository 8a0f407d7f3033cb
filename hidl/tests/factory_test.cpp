// Data-services factory 1.1: the seven create methods in process, across
// processes and in passthrough mode; the server result by the chain; the
// refusals of the stub.
#include <vendor/hlv/data/factory/1.1/IFactory.h>

#include "nex_impl.h"

namespace hidltest {
namespace {

using namespace ::vendor::hlv::data::factory::V1_1;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
namespace v10 = ::vendor::hlv::data::factory::V1_0;

// These types need no bodies: the tests look at whether an object arrives, whether it is local or
// remote, and at the identity calls it inherits from its interface.
struct ApiService : v10::api::IApiService {};
struct Agent : v10::dxl::IAgent {};
struct SubscriptionManager : v10::dds::ISubscriptionManager {};
struct RcsConfig : v10::rcs::IRcsConfig {};
struct LinkLatency : v10::lat::ILinkLatencyService {};
struct Token : v10::dds::IToken {};
// A 2.3 server whose chain names only 2.2: no 2.3 reference may be made of it.
struct OldChainServer : RecordingServer {
  Return<void> interfaceChain(interfaceChain_cb cb) override {
    // A chain runs from the most derived interface down to IBase. The C++ type is still a 2.3
    // server, so a null result in the test shows that the reported chain decides and not the
    // static type.
    cb(hidl_vec<hidl_string>{v22::IServer::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
    return Void();
  }
};
// A server whose descriptor has no stub constructor: it yields no binder.
struct UnboundServer : RecordingServer {
  Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
    cb("com.tesvane.nex.server@9.9::IServer");
    return Void();
  }
};

// Each method logs its name and arguments before it answers, so an empty log proves that no call
// got through. The status codes differ between most methods and are partly unusual, which makes a
// mixed-up or altered reply visible.
class FakeFactory : public IFactory {
 public:
  CallLog log;
  // Handed out by both server methods. Tests swap it between calls to try servers with odd
  // identities.
  sp<v23::IServer> server = new RecordingServer();
  // Overwritten by each server call, also with null, so it shows what the latest one received. It
  // holds a strong reference, which keeps the object alive for pointer comparison.
  sp<v22::IServerCallback> lastCallback;
  Return<void> createNexIApiService(createNexIApiService_cb cb) override {
    log.add("createNexIApiService");
    cb(StatusCode::OK, new ApiService());
    return Void();
  }
  Return<void> createNexIServer(const sp<nex22::IServerCallback>& c, createNexIServer_cb cb) override {
    lastCallback = c;
    log.add("createNexIServer " + d(c));
    // An error status together with a real object: the two must travel independently, and the
    // object must not be dropped because the status is not OK.
    cb(StatusCode::NOT_SUPPORTED, server);
    return Void();
  }
  Return<void> createDxlIAgent(const sp<v10::dxl::IServiceCallback>& c, createDxlIAgent_cb cb) override {
    log.add("createDxlIAgent " + d(c));
    cb(StatusCode::OK, new Agent());
    return Void();
  }
  Return<void> createDynamicddsISubscriptionManager(const sp<v10::dds::IToken>& t,
                                                    createDynamicddsISubscriptionManager_cb cb) override {
    log.add("createDynamicddsISubscriptionManager " + d(t));
    cb(StatusCode::INVALID_ARGUMENTS, new SubscriptionManager());
    return Void();
  }
  Return<void> createRcsConfig(uint32_t slot, const sp<v10::rcs::IRcsConfigListener>& l, createRcsConfig_cb cb) override {
    // No space is written between the two parts because cat() supplies it: slot 0xabcdef with a
    // null listener is expected as "createRcsConfig 11259375 null".
    log.add("createRcsConfig " + cat(slot) + d(l));
    // Echoes the slot as the status, which lets the caller choose any 32-bit code and check that
    // it comes back unchanged.
    cb(static_cast<StatusCode>(slot), new RcsConfig());
    return Void();
  }
  Return<void> createILinkLatencyService(const sp<v10::lat::IClientToken>& t, createILinkLatencyService_cb cb) override {
    log.add("createILinkLatencyService " + d(t));
    cb(StatusCode::FAILED, nullptr);
    return Void();
  }
  Return<void> createNexIServer_1_1(const sp<nex22::IServerCallback>& c, createNexIServer_1_1_cb cb) override {
    lastCallback = c;
    log.add("createNexIServer_1_1 " + d(c));
    // 77 serves as a second status outside the normal replies, this time on the 1.1 method.
    cb(static_cast<StatusCode>(77), server);
    return Void();
  }
};

class Factory : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsub::hidl::ResetServiceManager();
    hostsub::hidl::SetTransactionTimeout(kWait);
  }
};

// Calls the seven methods; `kind` is how created objects must arrive.
void driveFactory(const sp<IFactory>& f, const sp<v22::IServerCallback>& cb, const std::string& kind) {
  // The expectations inside the callbacks do not run if a callback is skipped, so the calls are
  // counted and compared with 7 at the end.
  int calls = 0;
  // Null is ruled out before isRemote() is called on the object, so a missing object fails the
  // check instead of crashing the test.
  auto isKind = [&](const auto& obj) { return obj != nullptr && (obj->isRemote() ? "remote" : "local") == kind; };
  EXPECT_TRUE(f->createNexIApiService([&](StatusCode s, const auto& o) {
                 ++calls;
                 EXPECT_EQ(s, StatusCode::OK);
                 EXPECT_TRUE(isKind(o));
               }).isOk());
  EXPECT_TRUE(f->createNexIServer(cb, [&](StatusCode s, const sp<v22::IServer>& o) {
                 ++calls;
                 EXPECT_EQ(s, StatusCode::NOT_SUPPORTED);
                 EXPECT_TRUE(isKind(o));
               }).isOk());
  EXPECT_TRUE(f->createDxlIAgent(nullptr, [&](StatusCode, const auto& o) {
                 ++calls;
                 EXPECT_TRUE(isKind(o));
               }).isOk());
  EXPECT_TRUE(f->createDynamicddsISubscriptionManager(new Token(), [&](StatusCode s, const auto& o) {
                 ++calls;
                 EXPECT_EQ(s, StatusCode::INVALID_ARGUMENTS);
                 EXPECT_TRUE(isKind(o));
               }).isOk());
  EXPECT_TRUE(f->createRcsConfig(0xabcdef, nullptr, [&](StatusCode s, const auto& o) {
                 ++calls;
                 EXPECT_EQ(static_cast<uint32_t>(s), 0xabcdefu);  // a code 1.0 does not list passes unchanged
                 EXPECT_TRUE(isKind(o));
               }).isOk());
  // The fake returns no object here, so null is expected whichever kind the caller passed.
  EXPECT_TRUE(f->createILinkLatencyService(nullptr, [&](StatusCode s, const auto& o) {
                 ++calls;
                 EXPECT_EQ(s, StatusCode::FAILED);
                 EXPECT_EQ(o, nullptr);
               }).isOk());
  EXPECT_TRUE(f->createNexIServer_1_1(cb, [&](StatusCode s, const sp<v23::IServer>& o) {
                 ++calls;
                 EXPECT_EQ(static_cast<uint32_t>(s), 77u);
                 EXPECT_TRUE(isKind(o));
               }).isOk());
  EXPECT_EQ(calls, 7);
}

TEST_F(Factory, EveryMethodRoundTripsInProcessAndTheServerFollowsTheChain) {
  sp<FakeFactory> fake = new FakeFactory();
  // Proxy over stub within one process: calls still pass through parcels. As the stub lives here,
  // binders in a parcel resolve back to the implementations, hence "local" below.
  sp<BpHwFactory> proxy = new BpHwFactory(new BnHwFactory(fake));
  sp<RecordingCallback> cb = new RecordingCallback();
  driveFactory(proxy, cb, "local");
  EXPECT_EQ(fake->log.lines(), (std::vector<std::string>{
                                   "createNexIApiService", "createNexIServer local", "createDxlIAgent null",
                                   "createDynamicddsISubscriptionManager local", "createRcsConfig 11259375 null",
                                   "createILinkLatencyService null", "createNexIServer_1_1 local"}));
  // The very same callback object comes out on the far side, not a proxy for it. The cast picks
  // the base pointer that lastCallback holds.
  EXPECT_EQ(fake->lastCallback, static_cast<v22::IServerCallback*>(cb.get()));

  // Makes the fake hand out s, calls the 1.1 method and returns both the call status and the
  // server that arrived.
  auto server11 = [&](const sp<v23::IServer>& s) {
    fake->server = s;
    // Starts as a non-null server, so a null result below can come from nothing but the callback
    // having delivered null.
    sp<v23::IServer> got = new RecordingServer();
    bool called = false;
    Return<void> r = proxy->createNexIServer_1_1(nullptr, [&](StatusCode, const sp<v23::IServer>& o) {
      called = true;
      got = o;
    });
    // Success and a delivered result go together: a failed call must not run the callback.
    EXPECT_EQ(r.isOk(), called);
    return std::make_pair(r, got);
  };
  sp<v23::IServer> local = new RecordingServer();
  EXPECT_EQ(server11(local).second, local);                      // a stub here: the implementation
  EXPECT_EQ(server11(new OldChainServer()).second, nullptr);     // chain without 2.3: null
  EXPECT_EQ(server11(nullptr).second, nullptr);                  // null: null
  auto unbound = server11(new UnboundServer());                  // no binder: the reply says so
  EXPECT_FALSE(unbound.first.isOk());
  // server11 passes a null callback, which has replaced the one left by driveFactory, so null
  // arguments arrive as null.
  EXPECT_EQ(fake->lastCallback, nullptr);

  std::vector<std::string> chain;
  proxy->interfaceChain([&](const hidl_vec<hidl_string>& c) {
    for (auto& s : c) chain.push_back(s);
  });
  EXPECT_EQ(chain, (std::vector<std::string>{"vendor.hlv.data.factory@1.1::IFactory", "vendor.hlv.data.factory@1.0::IFactory",
                                             "android.hidl.base@1.0::IBase"}));
  // A missing result callback is refused with an exception status instead of being called.
  EXPECT_EQ(proxy->createNexIServer_1_1(nullptr, nullptr).status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
}

TEST_F(Factory, StubRefusals) {
  using namespace ::android;
  // The parcels are written by hand and given straight to the stub, since a proxy would not
  // produce these malformed calls.
  sp<FakeFactory> fake = new FakeFactory();
  sp<BnHwFactory> stub = new BnHwFactory(fake);
  struct Case {
    const char* aim;
    uint32_t code, flags;
    const char* token;
    status_t expect;
  };
  // Codes 1 to 7 are the methods, and 0 and 8 lie just outside. Code 1 belongs to 1.0 and code 7
  // to 1.1, so each expects its own version's token. Both return results, which rules out oneway
  // (flag 1). In the fourth case the parcel ends after the token, so reading the callback binder
  // runs out of data.
  const std::vector<Case> cases = {
      {"code 7 sent oneway", 7, 1, IFactory::descriptor, UNKNOWN_ERROR},
      {"code 1 sent oneway", 1, 1, v10::IFactory::descriptor, UNKNOWN_ERROR},
      {"code 7 under the 1.0 token", 7, 0, v10::IFactory::descriptor, BAD_TYPE},
      {"code 7 without its binder", 7, 0, IFactory::descriptor, NOT_ENOUGH_DATA},
      {"code 8", 8, 0, IFactory::descriptor, UNKNOWN_TRANSACTION},
      {"code 0", 0, 0, IFactory::descriptor, UNKNOWN_TRANSACTION},
  };
  for (const auto& c : cases) {
    Parcel data, reply;
    data.writeInterfaceToken(c.token);
    EXPECT_EQ(stub->transact(c.code, data, &reply, c.flags), c.expect) << c.aim;
  }
  // All refusals happen before the implementation is reached, otherwise the fake would have logged
  // a line.
  EXPECT_TRUE(fake->log.lines().empty());
}

TEST_F(Factory, EveryMethodRoundTripsAcrossProcesses) {
  Peer peer([] {
    // The fake lives in the other process, so its log is out of reach here and the test judges by
    // the results alone. Exit codes 2 and 3 tell a failed registration from a wait that ran out
    // after 30 seconds.
    sp<FakeFactory> fake = new FakeFactory();
    if (fake->registerAsService("factory") != ::android::OK) return 2;
    return hostsub::hidl::WaitPeerGone(std::chrono::milliseconds(30000)) ? 0 : 3;
  });
  sp<IFactory> factory = IFactory::getService("factory");
  ASSERT_NE(factory, nullptr);
  ASSERT_TRUE(factory->isRemote());
  sp<RecordingCallback> cb = new RecordingCallback();
  driveFactory(factory, cb, "remote");
  // The 2.3 server from the other process is a working proxy.
  sp<v23::IServer> server;
  // Called again to keep the server beyond the callback, as driveFactory drops what it receives.
  factory->createNexIServer_1_1(cb, [&](StatusCode, const sp<v23::IServer>& o) { server = o; });
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(server->ping().isOk());
  EXPECT_TRUE(server->sendWifiStatus_2_3(sampleWlan23(3)).isOk());
}

TEST_F(Factory, PassthroughWrapsArgumentsAndResults) {
  sp<FakeFactory> fake = new FakeFactory();
  // BsFactory calls the fake directly, without parcels, and wraps interfaces passing in either
  // direction.
  sp<BsFactory> bs = new BsFactory(fake);
  sp<RecordingCallback> cb = new RecordingCallback();
  sp<v23::IServer> got;
  ASSERT_TRUE(bs->createNexIServer_1_1(cb, [&](StatusCode, const sp<v23::IServer>& o) { got = o; }).isOk());
  ASSERT_NE(got, nullptr);
  EXPECT_NE(got, fake->server);  // wrapped for passthrough use
  EXPECT_FALSE(got->isRemote());
  // Must come before the inequality below, which a null callback would also satisfy. The fake has
  // to receive a wrapper around cb, not cb itself.
  ASSERT_NE(fake->lastCallback, nullptr);
  EXPECT_NE(fake->lastCallback.get(), static_cast<v22::IServerCallback*>(cb.get()));
  // Oneway calls on the wrapped server are queued and reach the fake's.
  auto* rec = static_cast<RecordingServer*>(fake->server.get());
  EXPECT_TRUE(got->andsfDataReady().isOk());
  // The queued call may run after andsfDataReady() has returned, so the test waits for the log
  // line instead of reading the log at once.
  EXPECT_TRUE(rec->log.waitFor(1));

  // Without a known descriptor no wrapper can be made. The call then fails as a whole, and the
  // callback must not see an unwrapped server.
  fake->server = new UnboundServer();
  bool called = false;
  Return<void> r = bs->createNexIServer_1_1(nullptr, [&](StatusCode, const sp<v23::IServer>&) { called = true; });
  EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
  EXPECT_STREQ(r.status().exceptionMessage(), "Cannot wrap passthrough interface.");
  EXPECT_FALSE(called);
  EXPECT_EQ(bs->createNexIApiService(nullptr).status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
  // Puts back a server that can be wrapped; driveFactory would fail on the unbound one.
  fake->server = new RecordingServer();
  driveFactory(bs, cb, "local");
}

// The interfaces the factory hands out answer the IBase identity calls
// through a stub like any interface: a hash for every entry of their chain.
template <typename I, typename Bp, typename Bn, typename Impl>
void checkIdentity(const char* descriptor) {
  // The identity calls go through proxy and stub, so the answers are checked after a trip through
  // parcels.
  sp<I> proxy = new Bp(new Bn(new Impl()));
  std::vector<std::string> chain;
  // A failed ASSERT leaves this helper but not the calling test, so the remaining interfaces are
  // still checked. The strings are copied because the vector belongs to the callback.
  ASSERT_TRUE(proxy->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                     for (const auto& d : c) chain.emplace_back(d);
                   }).isOk());
  EXPECT_EQ(chain, (std::vector<std::string>{descriptor, ::android::hidl::base::V1_0::IBase::descriptor}));
  size_t hashes = 0;
  bool baseLast = false;
  ASSERT_TRUE(proxy->getHashChain([&](const hidl_vec<::android::hidl::base::V1_0::Hash>& h) {
                     hashes = h.size();
                     // The size test guards the index: with an empty list, hashes - 1 would wrap
                     // to a huge value. IBase ends the chain, so its hash must be last.
                     baseLast = hashes > 0 && h[hashes - 1] == ::android::hidl::base::V1_0::IBase::kHash;
                   }).isOk());
  EXPECT_EQ(hashes, chain.size()) << descriptor;
  EXPECT_TRUE(baseLast) << descriptor;
}

// These three are argument types of the factory methods. driveFactory passes null for them, so the
// identity test below is where they are put to use.
struct ServiceCallback : v10::dxl::IServiceCallback {};
struct RcsConfigListener : v10::rcs::IRcsConfigListener {};
struct ClientToken : v10::lat::IClientToken {};

TEST_F(Factory, HandedOutInterfacesHaveAHashPerChainEntry) {
  // The template arguments are interface, proxy, stub and implementation. Descriptors are spelled
  // out instead of taken from the interface, so a changed constant fails the test.
  checkIdentity<v10::api::IApiService, v10::api::BpHwApiService, v10::api::BnHwApiService, ApiService>(
      "com.tesvane.nex.api@1.1::IApiService");
  checkIdentity<v10::dxl::IAgent, v10::dxl::BpHwAgent, v10::dxl::BnHwAgent, Agent>("vendor.hlv.hardware.data.dxl@1.0::IAgent");
  checkIdentity<v10::dxl::IServiceCallback, v10::dxl::BpHwServiceCallback, v10::dxl::BnHwServiceCallback, ServiceCallback>(
      "vendor.hlv.hardware.data.dxl@1.0::IServiceCallback");
  checkIdentity<v10::dds::IToken, v10::dds::BpHwToken, v10::dds::BnHwToken, Token>(
      "vendor.hlv.hardware.data.dynamicdds@1.0::IToken");
  checkIdentity<v10::dds::ISubscriptionManager, v10::dds::BpHwSubscriptionManager, v10::dds::BnHwSubscriptionManager,
                SubscriptionManager>("vendor.hlv.hardware.data.dynamicdds@1.0::ISubscriptionManager");
  checkIdentity<v10::rcs::IRcsConfig, v10::rcs::BpHwRcsConfig, v10::rcs::BnHwRcsConfig, RcsConfig>(
      "vendor.hlv.ims.rcsconfig@1.0::IRcsConfig");
  checkIdentity<v10::rcs::IRcsConfigListener, v10::rcs::BpHwRcsConfigListener, v10::rcs::BnHwRcsConfigListener,
                RcsConfigListener>("vendor.hlv.ims.rcsconfig@1.0::IRcsConfigListener");
  // The version in a descriptor is the interface's own, here 2.0, and does not follow from the v10
  // namespace it is reached through.
  checkIdentity<v10::lat::ILinkLatencyService, v10::lat::BpHwLinkLatencyService, v10::lat::BnHwLinkLatencyService,
                LinkLatency>("vendor.hlv.latency@2.0::ILinkLatencyService");
  checkIdentity<v10::lat::IClientToken, v10::lat::BpHwClientToken, v10::lat::BnHwClientToken, ClientToken>(
      "vendor.hlv.latency@2.0::IClientToken");
}

}  // namespace
}  // namespace hidltest
