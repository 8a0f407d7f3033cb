// Server and callback interfaces 2.2 / 2.3: proxy to stub in process and
// across a process boundary, records at offset 0 and inside a parent,
// hostile parcels, casting, registration and death notification.
#include <cutils/properties.h>
#include <fcntl.h>
#include <string.h>

#include "../../host/hidl/src/connection.h"

#include "nex_impl.h"

namespace hidltest {
namespace {

using ::android::hardware::Parcel;
using ::android::hardware::Status;

// Drives the 2.2 and 2.3 server interfaces through proxy and stub pairs and compares what a
// recording implementation logged with the lines its caller expected. Some tests wrap a stub
// directly in a proxy; others register the implementation in a Peer process and look it up by
// name. The parcel tests bypass the proxy and hand built or damaged parcels to the stub or to
// unflatten, then check the status. The service manager and the transaction timeout are state
// shared between tests, so the fixture sets them up again before each one.
class NexServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed because RegistrationLookupAndFailures leaves the manager refusing and unavailable,
    // and RegistrationNotifications compares the whole registration log with two entries.
    // Leftovers from an earlier test would break both kinds of check.
    hostsub::hidl::ResetServiceManager();
    hostsub::hidl::SetTransactionTimeout(kWait);
  }
};

TEST_F(NexServer, EveryMethodAndCallbackRoundTripsInProcess) {
  sp<RecordingServer> impl = new RecordingServer();
  sp<v23::BpHwServer> proxy = new v23::BpHwServer(new v23::BnHwServer(impl));
  sp<RecordingCallback> cb = new RecordingCallback();
  // A local callback passed through a proxy reaches the implementation as
  // the object itself (its stub is in this process).
  const auto expect = callAllServer(proxy, cb, "local");
  // callAllServer returns the lines it expects, so their count is also the number of entries to
  // wait for. Comparing sooner could see a partial log.
  ASSERT_TRUE(impl->log.waitFor(expect.size()));
  EXPECT_EQ(impl->log.lines(), expect);
  EXPECT_EQ(impl->callback22.get(), static_cast<v22::IServerCallback*>(cb.get()));

  sp<v23::BpHwServerCallback> cbProxy = new v23::BpHwServerCallback(new v23::BnHwServerCallback(cb));
  const auto cbExpect = callAllCallbacks(cbProxy);
  // The equality also shows that callAllServer made no callback on cb, since an earlier entry
  // would come before the expected ones.
  EXPECT_EQ(cb->log.lines(), cbExpect);

  // The size check sits inside the result callback, so without this flag a provideDump that
  // skipped its callback would pass unnoticed.
  bool called = false;
  EXPECT_TRUE(proxy->provideDump(hidl_vec<hidl_string>{"a"}, [&](const v20::DumpableResult& r) {
                     called = true;
                     EXPECT_EQ(r.lines.size(), expect.size());
                   }).isOk());
  EXPECT_TRUE(called);
}

TEST_F(NexServer, IdentityOfInterfacesAndCasting) {
  sp<RecordingServer> impl = new RecordingServer();
  std::vector<std::string> chain;
  // The result callback may hold its vector just for the call, so the strings are copied out. The
  // expected order runs from the most derived interface down to IBase, and getHashChain below must
  // give one hash per entry, five here.
  impl->interfaceChain([&](const hidl_vec<hidl_string>& c) {
    for (auto& s : c) chain.push_back(s);
  });
  EXPECT_EQ(chain, (std::vector<std::string>{"com.tesvane.nex.server@2.3::IServer", "com.tesvane.nex.server@2.2::IServer",
                                             "com.tesvane.nex.server@2.1::IServer", "com.tesvane.nex.server@2.0::IServer",
                                             "android.hidl.base@1.0::IBase"}));
  size_t hashes = 0;
  impl->getHashChain([&](const hidl_vec<::android::hidl::base::V1_0::Hash>& h) { hashes = h.size(); });
  EXPECT_EQ(hashes, chain.size());

  // Over a proxy the chain comes from the remote side.
  sp<v23::BpHwServer> proxy = new v23::BpHwServer(new v23::BnHwServer(impl));
  std::string descriptor;
  EXPECT_TRUE(proxy->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
  EXPECT_EQ(descriptor, "com.tesvane.nex.server@2.3::IServer");
  // A missing result callback has to come back as a failed Return instead of being called.
  EXPECT_FALSE(proxy->interfaceChain(nullptr).isOk());

  // castFrom: null stays null; a 2.2 view of a 2.3 object casts back; a
  // callback 2.3 object is not a server.
  EXPECT_EQ(v23::IServer::castFrom(sp<v22::IServer>()).withDefault(impl), nullptr);
  sp<v22::IServer> as22 = impl;
  // The value given to withDefault is the opposite of the expected result: nullptr where impl is
  // expected, impl where null is expected. A cast whose transaction failed would yield the default
  // and so fail the comparison.
  EXPECT_EQ(v23::IServer::castFrom(as22).withDefault(nullptr), impl);
  sp<::android::hidl::base::V1_0::IBase> notServer = new RecordingCallback();
  EXPECT_EQ(v23::IServer::castFrom(notServer).withDefault(impl), nullptr);
  // The stub behind this proxy lives in the same process, yet the cast result must still report
  // itself as remote, because it goes on talking through the binder and not to impl directly.
  sp<v23::IServer> remoteCast = v23::IServer::castFrom(sp<::android::hidl::base::V1_0::IBase>(proxy)).withDefault(nullptr);
  ASSERT_NE(remoteCast, nullptr);
  EXPECT_TRUE(remoteCast->isRemote());
}

TEST_F(NexServer, RegistrationLookupAndFailures) {
  sp<RecordingServer> impl = new RecordingServer();
  EXPECT_EQ(impl->registerAsService("inst"), ::android::OK);
  EXPECT_EQ(v23::IServer::getService("inst"), impl);
  // The object was registered once, as 2.3, and is also found under its 2.2 interface. The cast
  // gives both sides of the comparison the same base pointer type.
  EXPECT_EQ(v22::IServer::tryGetService("inst"), static_cast<v22::IServer*>(impl.get()));
  EXPECT_EQ(v23::IServer::tryGetService("other"), nullptr);

  hostsub::hidl::SetServiceManagerRefuses(true);
  EXPECT_EQ(impl->registerAsService("x"), ::android::UNKNOWN_ERROR);
  // The refusal set above is still in force, so the different status shows that an unavailable
  // manager takes precedence over a refusing one. Nothing is restored here; the next SetUp does
  // that.
  hostsub::hidl::SetServiceManagerAvailable(false);
  EXPECT_EQ(impl->registerAsService("x"), -38);
  EXPECT_FALSE(v23::IServer::registerForNotifications("x", nullptr));
}

// A record embedded at a non-zero offset of its parent is written and read
// at that offset plus each member's, and rebuilt identically.
TEST_F(NexServer, WlanInfoRebuiltAtZeroAndNonZeroOffset) {
  struct Outer22 {
    uint64_t tag;
    v22::WlanInfo info;
  };
  struct Outer23 {
    uint64_t tag;
    v23::WlanInfo info;
  };
  // Offset 0 writes the record alone; offset 8 writes the outer struct, whose 8-byte tag comes
  // first. For the 2.2 record of 200 bytes the second round therefore writes a buffer of 8 + 200 =
  // 208 bytes, and a reader that ignored the offset would take the tag for the first member.
  for (size_t offset : {size_t{0}, size_t{8}}) {
    Parcel p;
    size_t handle = 0;
    Outer22 o22{0x1122334455667788ull, sampleWlan22(9)};
    Outer23 o23{1, sampleWlan23(10)};
    const void* src22 = offset ? static_cast<const void*>(&o22) : &o22.info;
    const void* src23 = offset ? static_cast<const void*>(&o23) : &o23.info;
    ASSERT_EQ(p.writeBuffer(src22, offset + sizeof(v22::WlanInfo), &handle), ::android::OK);
    // Adds the record's strings and list as child buffers tied to the handle that writeBuffer just
    // returned. The next writeBuffer overwrites that handle, so the two steps must stay paired for
    // each record.
    ASSERT_EQ(v22::writeEmbeddedToParcel(o22.info, &p, handle, offset), ::android::OK);
    ASSERT_EQ(p.writeBuffer(src23, offset + sizeof(v23::WlanInfo), &handle), ::android::OK);
    ASSERT_EQ(v23::writeEmbeddedToParcel(o23.info, &p, handle, offset), ::android::OK);

    const void* out = nullptr;
    // Reading follows the order of writing, 2.2 before 2.3, and asks for the same size as was
    // written.
    ASSERT_EQ(p.readBuffer(offset + sizeof(v22::WlanInfo), &handle, &out), ::android::OK);
    // r22 refers to memory inside the parcel. Its pointers are not usable until
    // readEmbeddedFromParcel has tied them to the child buffers, so d() may run only after that
    // step.
    const auto& r22 = *reinterpret_cast<const v22::WlanInfo*>(static_cast<const char*>(out) + offset);
    ASSERT_EQ(v22::readEmbeddedFromParcel(r22, p, handle, offset), ::android::OK);
    EXPECT_EQ(d(r22), d(o22.info));
    ASSERT_EQ(p.readBuffer(offset + sizeof(v23::WlanInfo), &handle, &out), ::android::OK);
    const auto& r23 = *reinterpret_cast<const v23::WlanInfo*>(static_cast<const char*>(out) + offset);
    ASSERT_EQ(v23::readEmbeddedFromParcel(r23, p, handle, offset), ::android::OK);
    EXPECT_EQ(d(r23), d(o23.info));
    // A copy owns its data: it outlives the parcel.
    v22::WlanInfo copy = r22;
    // From here on r22 and r23 dangle. The copy was made while the parcel still held its data,
    // which is why it alone is described afterwards.
    p.freeData();
    EXPECT_EQ(d(copy), d(o22.info));
  }
}

// ---- hostile parcels ---------------------------------------------------------
struct Hostile {
  const char* aim;
  uint32_t code;
  // 1 marks a oneway transaction and 0 a two-way one. The stub compares this with the direction of
  // the method.
  uint32_t flags;
  std::function<void(Parcel&)> build;
  ::android::status_t expect;
};

// The flat image of a WlanInfo 2.2 whose embedded buffers the builder
// writes itself.
void writeWlanHeader(Parcel& p, size_t* handle, uint32_t listCount, uint32_t text1Size) {
  v22::WlanInfo w{};
  alignas(8) unsigned char raw[200];
  // The flat bytes are patched in place of the record's members, so a count can be stored that no
  // real data backs. A hidl_string or hidl_vec keeps its pointer in the first 8 bytes and its
  // 32-bit size after it, hence the + 8: the list count lands at 176 and the text size at 144.
  memcpy(raw, static_cast<void*>(&w), sizeof raw);
  memcpy(raw + 168 + 8, &listCount, 4);
  memcpy(raw + 136 + 8, &text1Size, 4);
  p.writeBuffer(raw, sizeof raw, handle);
}

// The RatInfo part of an empty record: five empty strings.
void writeRatStrings(Parcel& p, size_t h) {
  // An empty string still needs a child buffer of one byte, its terminator. The reader takes
  // children in member order, so these five must be written before the ones at 136, 152 and 168.
  for (size_t off : {16, 32, 48, 64, 80}) {
    size_t c = 0;
    p.writeEmbeddedBuffer("", 1, &c, h, off);
  }
}

// Calls transact on the stub itself, since a proxy would add a correct token and well-formed
// records. The status tells which check stopped the call: BAD_TYPE the token, UNKNOWN_ERROR the
// direction, NOT_ENOUGH_DATA an absent record, BAD_VALUE a malformed object, UNKNOWN_TRANSACTION
// the code.
TEST_F(NexServer, HostileParcelsAreRefusedBeforeTheImplementation) {
  using namespace ::android;
  // The stub is a 2.3 one, but a method is checked against the version that declared it. Codes 29
  // and 31 need this 2.2 token, and code 3 needs the 2.0 one, so that later checks are reached.
  const char* k22 = "com.tesvane.nex.server@2.2::IServer";
  const std::vector<Hostile> cases = {
      {"no token", 31, 1, [](Parcel&) {}, BAD_TYPE},
      {"token of another version", 31, 1, [&](Parcel& p) { p.writeInterfaceToken("com.tesvane.nex.server@2.3::IServer"); }, BAD_TYPE},
      {"token of another interface", 29, 1, [&](Parcel& p) { p.writeInterfaceToken("com.tesvane.nex.server@2.2::IServerCallback"); }, BAD_TYPE},
      {"oneway method sent two-way", 31, 0, [&](Parcel& p) { p.writeInterfaceToken(k22); }, UNKNOWN_ERROR},
      {"two-way method sent oneway", 3, 1, [&](Parcel& p) { p.writeInterfaceToken("com.tesvane.nex.server@2.0::IServer"); }, UNKNOWN_ERROR},
      {"record missing", 31, 1, [&](Parcel& p) { p.writeInterfaceToken(k22); }, NOT_ENOUGH_DATA},
      {"record one byte short", 31, 1, [&](Parcel& p) {
         p.writeInterfaceToken(k22);
         char raw[199] = {};
         size_t h = 0;
         p.writeBuffer(raw, sizeof raw, &h);
       }, BAD_VALUE},
      {"string size past its buffer", 31, 1, [&](Parcel& p) {
         p.writeInterfaceToken(k22);
         size_t h = 0, c = 0;
         // The header claims 1000 characters, which would need 1001 bytes with the terminator,
         // while the child written below has 4. The Rat strings are valid, so the refusal comes
         // from this string.
         writeWlanHeader(p, &h, 0, 1000);
         writeRatStrings(p, h);
         p.writeEmbeddedBuffer("abc", 4, &c, h, 136);
       }, BAD_VALUE},
      {"string without terminator", 31, 1, [&](Parcel& p) {
         p.writeInterfaceToken(k22);
         size_t h = 0, c = 0;
         // Size 3 and a 4-byte buffer agree, so the size check passes. The refusal has to come
         // from looking at byte 3, which holds 'd' where a zero is required.
         writeWlanHeader(p, &h, 0, 3);
         writeRatStrings(p, h);
         p.writeEmbeddedBuffer("abcd", 4, &c, h, 136);
       }, BAD_VALUE},
      {"child under the wrong offset", 31, 1, [&](Parcel& p) {
         p.writeInterfaceToken(k22);
         size_t h = 0, c = 0;
         writeWlanHeader(p, &h, 0, 0);
         writeRatStrings(p, h);
         // The child itself is a valid empty string, but it names offset 152 while the reader
         // expects the one for 136 next.
         p.writeEmbeddedBuffer("", 1, &c, h, 152);
       }, BAD_VALUE},
      {"list count past its element buffer", 31, 1, [&](Parcel& p) {
         p.writeInterfaceToken(k22);
         size_t h = 0, c = 0;
         // A million 16-byte strings would need 16,000,000 bytes, and the buffer below holds one
         // element. Everything before offset 168 is valid, so the count is what gets refused.
         writeWlanHeader(p, &h, 1000000, 0);
         writeRatStrings(p, h);
         p.writeEmbeddedBuffer("", 1, &c, h, 136);
         p.writeEmbeddedBuffer("", 1, &c, h, 152);
         hidl_string one[1];
         p.writeEmbeddedBuffer(one, sizeof one, &c, h, 168);
       }, BAD_VALUE},
      {"code of no method", 33, 1, [&](Parcel& p) { p.writeInterfaceToken(k22); }, UNKNOWN_TRANSACTION},
      {"callback slot holds a buffer", 29, 1, [&](Parcel& p) {
         p.writeInterfaceToken(k22);
         size_t h = 0;
         p.writeBuffer("x", 1, &h);
       }, BAD_VALUE},
  };
  for (const auto& c : cases) {
    // A new implementation and stub per case ties the empty log to that case alone: its call was
    // stopped before reaching the implementation.
    sp<RecordingServer> impl = new RecordingServer();
    sp<v23::BnHwServer> stub = new v23::BnHwServer(impl);
    Parcel data, reply;
    c.build(data);
    EXPECT_EQ(stub->transact(c.code, data, &reply, c.flags), c.expect) << c.aim;
    EXPECT_TRUE(impl->log.lines().empty()) << c.aim;
  }
}

TEST_F(NexServer, HostileTransportBytesAreRefused) {
  using namespace ::android;
  // A valid flattened parcel, then damaged copies of it.
  sp<RecordingServer> impl = new RecordingServer();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  auto conn = std::make_shared<::android::hardware::details::Connection>(sv[0]);
  // The tests pass the flattened bytes by hand, so nothing is sent over the socket. The connection
  // is there because flatten and unflatten take one.
  close(sv[1]);
  Parcel good;
  good.writeInterfaceToken("com.tesvane.nex.server@2.2::IServer");
  v22::WlanInfo w = sampleWlan22(1);
  size_t h = 0;
  good.writeBuffer(&w, sizeof w, &h);
  v22::writeEmbeddedToParcel(w, &good, h, 0);
  std::vector<uint8_t> bytes;
  std::vector<int> fds;
  ASSERT_EQ(good.flatten(*conn, &bytes, &fds), OK);
  {
    // Control run: the undamaged bytes must be accepted, or the refusals below would prove
    // nothing.
    Parcel back;
    std::vector<int> none;
    ASSERT_EQ(back.unflatten(*conn, bytes.data(), bytes.size(), &none), OK);
  }
  struct Damage {
    const char* aim;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  // The header fields hit here are the magic at byte 0, the 32-bit data size at byte 8 and the
  // 32-bit object count at byte 16. The trailing zeros show that the length must match exactly,
  // not merely suffice.
  const std::vector<Damage> damages = {
      {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"data size past the end", [](std::vector<uint8_t>& b) { uint32_t v = 0xfffff0; memcpy(&b[8], &v, 4); }},
      {"object count past the end", [](std::vector<uint8_t>& b) { uint32_t v = 4000; memcpy(&b[16], &v, 4); }},
      {"bad magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xff; }},
      {"trailing bytes", [](std::vector<uint8_t>& b) { b.resize(b.size() + 8, 0); }},
  };
  for (const auto& dmg : damages) {
    std::vector<uint8_t> b = bytes;
    dmg.apply(b);
    Parcel back;
    std::vector<int> none;
    EXPECT_NE(back.unflatten(*conn, b.data(), b.size(), &none), OK) << dmg.aim;
    // A refused parcel must be left without objects, so a caller that overlooks the status finds
    // no half-read contents.
    EXPECT_EQ(back.objectCount(), 0u) << dmg.aim;
  }
  // Descriptors: a handle that names more than arrived, or descriptors
  // that no handle takes, are refused (and the surplus closed).
  Parcel withHandle;
  native_handle_t* nh = native_handle_create(1, 1);
  nh->data[0] = 0;
  nh->data[1] = 42;
  withHandle.writeNativeHandleNoDup(nh);
  // Frees the struct but does not close the descriptor in it. That matters here, as descriptor 0
  // is the process's own standard input.
  native_handle_delete(nh);
  std::vector<uint8_t> hb;
  std::vector<int> hfds;
  ASSERT_EQ(withHandle.flatten(*conn, &hb, &hfds), OK);
  {
    Parcel back;
    std::vector<int> none;
    EXPECT_EQ(back.unflatten(*conn, hb.data(), hb.size(), &none), BAD_VALUE);
  }
  {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Parcel back;
    // Three descriptors arrive for a handle that names one, which leaves two over. Ownership
    // passes to unflatten, so the test closes none of them itself.
    std::vector<int> extra{p[0], p[1], dup(p[0])};
    EXPECT_EQ(back.unflatten(*conn, hb.data(), hb.size(), &extra), BAD_VALUE);
    EXPECT_EQ(fcntl(p[1], F_GETFD), -1);  // closed by the refusal
  }
  // Every byte of the object table changed in turn: never accepted with
  // a child that breaks its parent's bounds (ASan watches the reads).
  for (size_t i = 12; i < bytes.size(); i += 7) {
    std::vector<uint8_t> b = bytes;
    // i runs 12, 19, 26 and so on, one changed byte per round. XOR with a non-zero value
    // guarantees that the byte really differs.
    b[i] ^= 0x5a;
    Parcel back;
    std::vector<int> none;
    if (back.unflatten(*conn, b.data(), b.size(), &none) != OK) continue;
    sp<v23::BnHwServer> stub = new v23::BnHwServer(impl);
    Parcel reply;
    // The status is ignored because a flipped byte may lie in plain data and leave a well-formed
    // call. What counts is that unpacking stays within its buffers.
    stub->transact(31, back, &reply, 1);
  }
}

// Callback references as the stub turns them back: null stays null, a
// local binder of another interface becomes null, and a 2.2 stub does not
// serve the 2.3 method.
TEST_F(NexServer, CallbackBindersOfOtherInterfacesArriveAsNull) {
  sp<RecordingServer> impl = new RecordingServer();
  sp<v23::BnHwServer> stub = new v23::BnHwServer(impl);
  Parcel data, reply;
  data.writeInterfaceToken(v22::IServer::descriptor);
  // A server stub is passed where code 29 expects a callback. The call still succeeds, and the
  // implementation receives null instead of an object of the wrong type.
  data.writeStrongBinder(new v23::BnHwServer(new RecordingServer()));
  ASSERT_EQ(stub->transact(29, data, &reply, 1), ::android::OK);
  EXPECT_EQ(impl->log.lines(), std::vector<std::string>{"regServerCallback_2_2 null "});

  sp<v22::BnHwServer> stub22 = new v22::BnHwServer(impl);
  Parcel d32, r32;
  d32.writeInterfaceToken(v23::IServer::descriptor);
  EXPECT_EQ(stub22->transact(32, d32, &r32, 1), ::android::UNKNOWN_TRANSACTION);
  EXPECT_EQ(impl->log.lines().size(), 1u);
}

// Death registrations on a proxy: an unknown recipient is not unlinked;
// linking one recipient twice and unlinking it once leaves one entry.
TEST_F(NexServer, DeathRegistrationsOfAProxy) {
  struct Recipient : ::android::hardware::hidl_death_recipient {
    void serviceDied(uint64_t, const ::android::wp<::android::hidl::base::V1_0::IBase>&) override {}
  };
  // The server must live in another process: in this one getService would return the
  // implementation itself, which has no proxy bookkeeping to inspect. The lambda's return value
  // becomes the exit status, 2 for a failed registration and 3 for a timeout.
  Peer peer([] {
    sp<RecordingServer> impl = new RecordingServer();
    if (impl->registerAsService("deaths") != ::android::OK) return 2;
    return hostsub::hidl::WaitPeerGone(std::chrono::milliseconds(30000)) ? 0 : 3;
  });
  sp<v23::IServer> server = v23::IServer::getService("deaths");
  ASSERT_NE(server, nullptr);
  // Valid because the service lives in the peer, so the object found is a proxy. The cast gives
  // access to its recipient count.
  auto* bp = static_cast<v23::BpHwServer*>(server.get());
  sp<Recipient> r = new Recipient();
  EXPECT_FALSE(server->unlinkToDeath(r).withDefault(true));
  EXPECT_TRUE(server->linkToDeath(r, 1).withDefault(false));
  EXPECT_TRUE(server->linkToDeath(r, 2).withDefault(false));
  EXPECT_EQ(bp->deathRecipientCount(), 2u);
  EXPECT_TRUE(server->unlinkToDeath(r).withDefault(false));
  EXPECT_EQ(bp->deathRecipientCount(), 1u);
  EXPECT_FALSE(server->linkToDeath(nullptr, 3).withDefault(true));
  EXPECT_EQ(bp->deathRecipientCount(), 1u);
}

TEST_F(NexServer, RegistrationNotifications) {
  struct Notification : ::android::hidl::manager::V1_0::IServiceNotification {
    CallLog log;
    Return<void> onRegistration(const hidl_string& fq, const hidl_string& name, bool pre) override {
      log.add(std::string(fq) + "/" + std::string(name) + (pre ? " pre" : " new"));
      return Void();
    }
  };
  sp<RecordingServer> impl = new RecordingServer();
  ASSERT_EQ(impl->registerAsService("early"), ::android::OK);
  sp<Notification> n = new Notification();
  // Asks through 2.2 for an object registered as 2.3. The notice names the interface that was
  // asked for, while the registration log below lists the object once, under its 2.3 name.
  EXPECT_TRUE(v22::IServer::registerForNotifications("early", n));
  EXPECT_TRUE(v23::IServer::registerForNotifications("late", n));
  ASSERT_EQ(impl->registerAsService("late"), ::android::OK);
  EXPECT_EQ(n->log.lines(), (std::vector<std::string>{"com.tesvane.nex.server@2.2::IServer/early pre",
                                                      "com.tesvane.nex.server@2.3::IServer/late new"}));
  EXPECT_EQ(hostsub::hidl::RegistrationLog(),
            (std::vector<std::string>{"com.tesvane.nex.server@2.3::IServer/early", "com.tesvane.nex.server@2.3::IServer/late"}));
}

// ---- across a process boundary -------------------------------------------------
TEST_F(NexServer, EveryMethodAndCallbackRoundTripsAcrossProcesses) {
  Peer peer([] {
    sp<RecordingServer> impl = new RecordingServer();
    // The hook captures a raw pointer, because an sp held inside impl's own member would keep impl
    // alive forever. The outer sp outlives the hook's use.
    impl->hook = [impl = impl.get()](const std::string& what) {
      if (what == "andsfDataReady" && impl->callback22 != nullptr) callAllCallbacks(impl->callback22);
      // A prefix match, since rfind may look at position 0 only. _exit ends the child at once
      // without running the exit handlers it inherited, and so triggers the death that the parent
      // waits for.
      if (what.rfind("sendQuotaInfo 255", 0) == 0) _exit(0);
    };
    if (impl->registerAsService("peer") != ::android::OK) return 2;
    // Serve until the parent ends the test (the hook exits).
    return hostsub::hidl::WaitPeerGone(std::chrono::milliseconds(30000)) ? 0 : 3;
  });
  sp<v23::IServer> server = v23::IServer::getService("peer");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(server->isRemote());

  sp<RecordingCallback> cb = new RecordingCallback();
  const auto expect = callAllServer(server, cb, "remote");
  std::vector<std::string> got;
  // The log fills up in the child's memory, so the dump is how the parent gets to see it.
  ASSERT_TRUE(server->provideDump(hidl_vec<hidl_string>{"wait", std::to_string(expect.size())},
                                  [&](const v20::DumpableResult& r) {
                                    for (auto& l : r.lines) got.push_back(l);
                                  }).isOk());
  EXPECT_EQ(got, expect);

  // The callbacks the child made on the callback it received.
  const auto cbExpect = callAllCallbacks(new RecordingCallback());
  // The expected lines come from making the same calls on a throwaway callback. The real ones
  // arrive from the child, hence the wait.
  ASSERT_TRUE(cb->log.waitFor(cbExpect.size()));
  EXPECT_EQ(cb->log.lines(), cbExpect);

  // Death reaches the recipient with its cookie.
  struct Recipient : ::android::hardware::hidl_death_recipient {
    CallLog log;
    void serviceDied(uint64_t cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>&) override {
      log.add(std::to_string(cookie));
    }
  };
  sp<Recipient> recipient = new Recipient();
  ASSERT_TRUE(server->linkToDeath(recipient, 77).withDefault(false));
  // Linking has to come first, as this call makes the child exit. It still succeeds here, because
  // the caller does not need a reply.
  EXPECT_TRUE(server->sendQuotaInfo(v20::QuotaInfo{255}).isOk());
  ASSERT_TRUE(recipient->log.waitFor(1));
  EXPECT_EQ(recipient->log.lines(), std::vector<std::string>{"77"});
  EXPECT_EQ(peer.wait(), 0);

  // A dead object: calls fail, and a failed death link leaves no entry.
  EXPECT_FALSE(server->sendScreenState(v20::NexState{1, 1}).isOk());
  auto* bp = static_cast<v23::BpHwServer*>(server.get());
  // Taken afresh so that the check holds whether or not the entry with cookie 77 is still counted
  // after the death.
  const size_t before = bp->deathRecipientCount();
  EXPECT_FALSE(server->linkToDeath(new Recipient(), 1).withDefault(true));
  EXPECT_EQ(bp->deathRecipientCount(), before);
  EXPECT_FALSE(server->unlinkToDeath(new Recipient()).withDefault(true));
}

}  // namespace
}  // namespace hidltest
