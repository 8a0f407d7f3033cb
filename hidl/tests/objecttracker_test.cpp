// Object-tracker library: every method and callback in process and across
// fork + socketpair (descriptors included), result vectors, refusals,
// the adapters and their table.
#include <fcntl.h>
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/AObjectTracker.h>

#include "test_support.h"

namespace hidltest {
namespace {

using namespace ::vendor::hlv::hardware::zcve::objecttracker::V1_0;
using ::android::hardware::hidl_handle;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;

// Handles are described by their counts and integers; descriptor numbers
// differ between processes.
std::string dh(const hidl_handle& h) {
  // The data array holds the descriptors first and the integers after them, hence the index numFds
  // + i. One descriptor with 7, 8 and -9 gives "fds:1 ints:7,8,-9,".
  const native_handle_t* n = h.getNativeHandle();
  if (n == nullptr) return "null";
  std::string s = "fds:" + std::to_string(n->numFds) + " ints:";
  for (int i = 0; i < n->numInts; ++i) s += std::to_string(n->data[n->numFds + i]) + ",";
  return s;
}
std::string di(const Image_hal& i) {
  // dh ends without a separator, so a space is added by hand. driveAll builds the same string from
  // the values it sends, and the two must stay in step.
  return dh(i.handle) + " " + cat(i.width, i.height, i.stride, i.format, i.timestamp, i.frameId, i.plain);
}
// cat puts a space after each value, so {1, 2, 3, 4} gives "1 2 3 4 " and more fields can be
// appended directly.
std::string dr(const Rect_hal& r) { return cat(r.left, r.top, r.width, r.height); }
// The status the fake answers: a digest of the arguments it saw, so the
// caller can tell they arrived intact.
int32_t digest(const std::string& s) { return static_cast<int32_t>(std::hash<std::string>()(s) & 0x7fffffff); }

// Writes one byte into every descriptor of the handle, to show the
// receiver holds the same open files.
void poke(const hidl_handle& h) {
  const native_handle_t* n = h.getNativeHandle();
  // The null test is in the loop condition, so a null handle writes nothing. The descriptors must
  // be open for writing.
  for (int i = 0; n != nullptr && i < n->numFds; ++i) EXPECT_EQ(write(n->data[i], "k", 1), 1);
}

// Object ids count up from base and rect.left equals the index, so order and content can both be
// checked. A base of 1000 gives ids 1000, 1001 and 1002.
hidl_vec<ObjectTrackerResult_hal> threeResults(uint64_t base) {
  hidl_vec<ObjectTrackerResult_hal> v(3);
  for (uint32_t i = 0; i < 3; ++i) v[i] = ObjectTrackerResult_hal{base + i, Rect_hal{int32_t(i), -1, 640, 480}};
  return v;
}

// Answers each call with values derived from its arguments: a method formats them into a string,
// logs it and returns the string's digest. driveAll composes the same string on the caller's side,
// so a change in field order, type or spacing here must be repeated there.
class FakeTracker : public IObjectTracker {
 public:
  CallLog log;
  // Holds what the latest createInstance passed, null included. unRegisterObject(999) calls
  // through it, and some tests read or replace it directly.
  sp<IObjectTracker_Callbacks> callbacks;
  Return<void> createInstance(OperationMode mode, const ImageDimension_hal& dim, ColorFormat format,
                              const sp<IObjectTracker_Callbacks>& cb, ObjectTracker_Precision precision,
                              const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb) override {
    // Stored before the log entry is added. The adapter table test waits for two log entries and
    // then reads this field, so the reverse order would let it see an old value.
    callbacks = cb;
    poke(handle);
    std::string s = cat(uint32_t(mode), dim.width, dim.height, dim.stride, dim.scanline, uint32_t(format), cb,
                        uint32_t(precision), cookie) + dh(handle);
    log.add("createInstance " + s);
    // The digest keeps the low 31 bits of the hash, so the status is not negative. The instance is
    // derived from the cookie: 77 comes back as 78.
    _hidl_cb(digest(s), cookie + 1);
    return Void();
  }
  Return<int32_t> destroyInstance(int64_t instance) override {
    log.add("destroyInstance " + cat(instance));
    return digest(cat(instance));
  }
  Return<void> registerObject_sync(const Image_hal& image, const Rect_hal& rect, uint32_t flags,
                                   registerObject_sync_cb cb) override {
    poke(image.handle);
    std::string s = di(image) + dr(rect) + cat(flags);
    log.add("registerObject_sync " + s);
    // The id is the frame id plus 1, and plus 2 in the by-point method. Frame 1000 gives 1001 or
    // 1002, which tells the two methods' answers apart.
    cb(image.frameId + 1, digest(s));
    return Void();
  }
  Return<void> registerObjectByPoint_sync(const Image_hal& image, const Point_hal& point, uint32_t flags,
                                          registerObjectByPoint_sync_cb cb) override {
    std::string s = di(image) + cat(point.x, point.y, flags);
    log.add("registerObjectByPoint_sync " + s);
    cb(image.frameId + 2, digest(s));
    return Void();
  }
  Return<void> trackObjects_sync(const Image_hal& image, uint32_t flags, trackObjects_sync_cb cb) override {
    std::string s = di(image) + cat(flags);
    log.add("trackObjects_sync " + s);
    // Zero flags select an empty vector, so that both an empty and a filled result cross the
    // transport. The result callback runs once in either case.
    cb(flags == 0 ? hidl_vec<ObjectTrackerResult_hal>() : threeResults(image.frameId), digest(s));
    return Void();
  }
  Return<void> trackObjectsExt_sync(const Image_hal& image, const hidl_vec<uint64_t>& ids, uint32_t flags,
                                    uint32_t mode, trackObjectsExt_sync_cb cb) override {
    std::string s = di(image) + cat(ids, flags, mode);
    log.add("trackObjectsExt_sync " + s);
    // The base is the number of ids received: the list {5, 6} gives results 2, 3 and 4.
    cb(threeResults(ids.size()), digest(s));
    return Void();
  }
  Return<int32_t> registerObject_async(const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq,
                                       const hidl_handle& handle, int64_t cookie) override {
    std::string s = di(image) + dr(rect) + cat(flags, seq, cookie) + dh(handle);
    log.add("registerObject_async " + s);
    // Despite the asynchronous name, the status is returned in the reply of the same call; there
    // is no result callback here.
    return digest(s);
  }
  Return<int32_t> registerObjectByPoint_async(const Image_hal& image, const Point_hal& point, uint32_t flags,
                                              uint32_t seq, const hidl_handle& handle, int64_t cookie) override {
    std::string s = di(image) + cat(point.x, point.y, flags, seq, cookie) + dh(handle);
    log.add("registerObjectByPoint_async " + s);
    return digest(s);
  }
  Return<void> trackObjects_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle,
                                  int64_t cookie, trackObjects_async_cb cb) override {
    std::string s = di(image) + cat(flags, seq, cookie) + dh(handle);
    log.add("trackObjects_async " + s);
    // The sequence number serves as the base, so 20 gives ids 20, 21 and 22 and shows that seq was
    // not mixed up with flags.
    cb(threeResults(seq), digest(s));
    return Void();
  }
  Return<void> trackObjectsExt_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle,
                                     int64_t cookie, const hidl_vec<uint64_t>& ids, uint32_t mode,
                                     trackObjectsExt_async_cb cb) override {
    std::string s = di(image) + cat(flags, seq, cookie, ids, mode) + dh(handle);
    log.add("trackObjectsExt_async " + s);
    cb(hidl_vec<ObjectTrackerResult_hal>(), digest(s));
    return Void();
  }
  // 999 asks the fake to call its callbacks with the image handle.
  Return<int32_t> unRegisterObject(uint64_t objectId) override {
    log.add("unRegisterObject " + cat(objectId));
    // Without callbacks, 999 is treated like an ordinary id and answered with its digest.
    if (objectId == 999 && callbacks != nullptr) {
      // No descriptors and two integers, so the handle reads "fds:0 ints:11,-12," on the other
      // side.
      native_handle_t* h = native_handle_create(0, 2);
      h->data[0] = 11;
      h->data[1] = -12;
      Return<void> a = callbacks->ObjectTracker_Track(1, hidl_handle(h), 2, 3, hidl_handle(), 4, hidl_handle(h), 5);
      Return<void> b = callbacks->ObjectTracker_Reg(6, 7, hidl_handle(), 8, hidl_handle(h), -9);
      // The hidl_handle objects above just borrow h, so it may be freed only after both calls have
      // returned.
      native_handle_delete(h);
      // Gives 0 when both callbacks succeeded. Otherwise it is the exception code of the first one
      // that failed, with Track checked before Reg.
      return a.isOk() && b.isOk() ? 0 : a.isOk() ? b.status().exceptionCode() : a.status().exceptionCode();
    }
    return digest(cat(objectId));
  }
};

class RecordingTrackerCallbacks : public IObjectTracker_Callbacks {
 public:
  CallLog log;
  // Once set it stays set, so later Track calls fail as well. The call is logged before it fails,
  // and Reg ignores the flag.
  bool failNext = false;
  Return<void> ObjectTracker_Track(int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b, const hidl_handle& h2,
                                   int64_t v2, const hidl_handle& h3, int64_t v3) override {
    // The plain values come first and the three handles follow, divided by bars, not in parameter
    // order. kCallbackLines relies on this layout.
    log.add("Track " + cat(a, v1, b, v2, v3) + dh(h1) + "|" + dh(h2) + "|" + dh(h3));
    if (failNext) return Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "busy");
    return Void();
  }
  Return<void> ObjectTracker_Reg(int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1, const hidl_handle& h2,
                                 int64_t v2) override {
    log.add("Reg " + cat(a, b, v1, v2) + dh(h1) + "|" + dh(h2));
    return Void();
  }
};

// What one unRegisterObject(999) leaves in the callback log: Track first, then Reg. The null
// entries are the empty handles the fake passes in between.
const std::vector<std::string> kCallbackLines = {"Track 1 2 3 4 5 fds:0 ints:11,-12,|null|fds:0 ints:11,-12,",
                                                 "Reg 6 7 8 -9 null|fds:0 ints:11,-12,"};

// Calls all eleven methods with known values and checks every result
// against what the fake derives from the arguments it received.
void driveAll(const sp<IObjectTracker>& t, const sp<IObjectTracker_Callbacks>& cb, const char* cbKind) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  // One descriptor and three integers: slot 0 takes the pipe's write end and slots 1 to 3 the
  // numbers. The image and the later hidl_handle(nh) wrappers borrow nh, so it must live until the
  // last call.
  native_handle_t* nh = native_handle_create(1, 3);
  nh->data[0] = pipefd[1];
  nh->data[1] = 7;
  nh->data[2] = 8;
  nh->data[3] = -9;
  Image_hal image{};
  image.handle = hidl_handle(nh);
  image.width = 1920;
  image.height = 1080;
  image.stride = 2048;
  image.format = 2;
  image.timestamp = -123456789012345;
  image.frameId = 1000;
  image.plain[3] = 0xffffffffu;
  // Must equal what di() yields on the receiving side. That works across processes because the
  // string holds the descriptor count and not the numbers.
  const std::string img = dh(image.handle) + " " + cat(image.width, image.height, image.stride, image.format,
                                                      image.timestamp, image.frameId, image.plain);
  // Counts result callbacks, since the checks inside them would be skipped silently if one did not
  // run. Seven methods have such a callback and two of them are called twice, which makes the nine
  // checked below.
  int calls = 0;
  auto ok = [](const auto& r) { EXPECT_TRUE(r.isOk()) << r.description(); };

  ImageDimension_hal dim{640, 480, 640, 480, {}};
  ok(t->createInstance(OperationMode::DETECTION, dim, ColorFormat::NV21, cb, ObjectTracker_Precision::HIGH,
                       hidl_handle(nh), 77, [&](int32_t s, int64_t inst) {
                         ++calls;
                         // cbKind stands where the fake formats the callbacks object: "local",
                         // "remote" or "null". The enums appear as unsigned numbers, because the
                         // fake casts them before formatting.
                         EXPECT_EQ(s, digest(cat(1u, 640u, 480u, 640u, 480u, 1u) + cbKind + " " +
                                             cat(1u, int64_t{77}) + dh(hidl_handle(nh))));
                         EXPECT_EQ(inst, 78);
                       }));
  EXPECT_EQ(int32_t(t->destroyInstance(-5)), digest(cat(int64_t{-5})));
  Rect_hal rect{1, 2, 3, 4};
  ok(t->registerObject_sync(image, rect, 9, [&](uint64_t id, int32_t s) {
    ++calls;
    EXPECT_EQ(id, 1001u);
    EXPECT_EQ(s, digest(img + cat(1, 2, 3, 4) + cat(9u)));
  }));
  ok(t->registerObjectByPoint_sync(image, Point_hal{-3, 4}, 10, [&](uint64_t id, int32_t s) {
    ++calls;
    EXPECT_EQ(id, 1002u);
    EXPECT_EQ(s, digest(img + cat(-3, 4, 10u)));
  }));
  ok(t->trackObjects_sync(image, 1, [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) {
    ++calls;
    ASSERT_EQ(r.size(), 3u);
    // An element is an 8-byte id and four 32-bit rectangle fields, 24 bytes, so three take 72.
    // This pins the layout that crosses the transport.
    EXPECT_EQ(r.size() * sizeof(ObjectTrackerResult_hal), 72u);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r[i].objectId, 1000u + i);
      EXPECT_EQ(r[i].rect.left, int32_t(i));
      EXPECT_EQ(r[i].rect.height, 480);
    }
    EXPECT_EQ(s, digest(img + cat(1u)));
  }));
  ok(t->trackObjects_sync(image, 0, [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t) {
    ++calls;
    EXPECT_EQ(r.size(), 0u);
  }));
  ok(t->trackObjectsExt_sync(image, hidl_vec<uint64_t>{5, 6}, 11, 12, [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) {
    ++calls;
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(s, digest(img + cat(hidl_vec<uint64_t>{5, 6}, 11u, 12u)));
  }));
  // Repeats the call with no ids, so that an empty vector is also sent as an argument.
  ok(t->trackObjectsExt_sync(image, hidl_vec<uint64_t>(), 0, 0, [&](const hidl_vec<ObjectTrackerResult_hal>&, int32_t s) {
    ++calls;
    EXPECT_EQ(s, digest(img + cat(hidl_vec<uint64_t>(), 0u, 0u)));
  }));
  // An empty hidl_handle arrives as null and adds "null" to the digest. The negative cookie shows
  // that its sign survives.
  EXPECT_EQ(int32_t(t->registerObject_async(image, rect, 13, 14, hidl_handle(), -15)),
            digest(img + cat(1, 2, 3, 4) + cat(13u, 14u, int64_t{-15}) + "null"));
  EXPECT_EQ(int32_t(t->registerObjectByPoint_async(image, Point_hal{5, 6}, 16, 17, hidl_handle(nh), 18)),
            digest(img + cat(5, 6, 16u, 17u, int64_t{18}) + dh(hidl_handle(nh))));
  ok(t->trackObjects_async(image, 19, 20, hidl_handle(), 21, [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) {
    ++calls;
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].objectId, 20u);
    EXPECT_EQ(s, digest(img + cat(19u, 20u, int64_t{21}) + "null"));
  }));
  ok(t->trackObjectsExt_async(image, 22, 23, hidl_handle(nh), 24, hidl_vec<uint64_t>{25}, 26,
                              [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) {
                                ++calls;
                                EXPECT_EQ(r.size(), 0u);
                                EXPECT_EQ(s, digest(img + cat(22u, 23u, int64_t{24}, hidl_vec<uint64_t>{25}, 26u) +
                                                   dh(hidl_handle(nh))));
                              }));
  // The top bit is set and both 32-bit halves differ, so a signed or shortened transfer would
  // change the digits and with them the digest.
  EXPECT_EQ(int32_t(t->unRegisterObject(0xfedcba9876543210ull)), digest(cat(uint64_t{0xfedcba9876543210ull})));
  EXPECT_EQ(calls, 9);
  // The fake wrote one byte into the frame's pipe per poke: the receiver's
  // descriptor is the same open file.
  char buf[8];
  // The write end is still open in this process, so a read from an empty pipe would block. With
  // O_NONBLOCK a missing byte becomes a failed check.
  fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  // Two bytes, because createInstance and registerObject_sync are the calls that poke. The buffer
  // has room for 8, so surplus writes would show up as a larger count.
  EXPECT_EQ(read(pipefd[0], buf, sizeof buf), 2);
  // Frees the struct and leaves its descriptor open, so the pipe ends are closed separately below.
  native_handle_delete(nh);
  close(pipefd[0]);
  close(pipefd[1]);
}

class ObjectTracker : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsub::hidl::ResetServiceManager();
    hostsub::hidl::SetTransactionTimeout(kWait);
  }
};

TEST_F(ObjectTracker, EveryMethodRoundTripsInProcess) {
  sp<FakeTracker> fake = new FakeTracker();
  sp<BpHwObjectTracker> proxy = new BpHwObjectTracker(new BnHwObjectTracker(fake));
  sp<RecordingTrackerCallbacks> cb = new RecordingTrackerCallbacks();
  driveAll(proxy, cb, "local");
  // Eleven methods, with trackObjects_sync and trackObjectsExt_sync called twice, make 13 entries.
  EXPECT_EQ(fake->log.lines().size(), 13u);
  // The local callbacks reached the fake as the object itself.
  EXPECT_EQ(fake->callbacks, cb);
  sp<BpHwObjectTracker_Callbacks> cbProxy = new BpHwObjectTracker_Callbacks(new BnHwObjectTracker_Callbacks(cb));
  // Puts a proxy in place of the direct object, so that the callbacks also pass through parcels
  // and their own stub.
  fake->callbacks = cbProxy;
  EXPECT_EQ(int32_t(proxy->unRegisterObject(999)), 0);
  EXPECT_EQ(cb->log.lines(), kCallbackLines);
  // The reply carries the implementation's own failure.
  cb->failNext = true;
  Return<void> failed = cbProxy->ObjectTracker_Track(0, hidl_handle(), 0, 0, hidl_handle(), 0, hidl_handle(), 0);
  EXPECT_EQ(failed.status().exceptionCode(), Status::EX_ILLEGAL_STATE);
  // Null callbacks travel as null.
  driveAll(proxy, nullptr, "null");
  EXPECT_EQ(fake->callbacks, nullptr);
}

TEST_F(ObjectTracker, EveryMethodAndCallbackRoundTripsAcrossProcesses) {
  Peer peer([] {
    sp<FakeTracker> fake = new FakeTracker();
    if (fake->registerAsService("tracker") != ::android::OK) return 2;
    return hostsub::hidl::WaitPeerGone(std::chrono::milliseconds(30000)) ? 0 : 3;
  });
  sp<IObjectTracker> tracker = IObjectTracker::getService("tracker");
  ASSERT_NE(tracker, nullptr);
  ASSERT_TRUE(tracker->isRemote());
  sp<RecordingTrackerCallbacks> cb = new RecordingTrackerCallbacks();
  driveAll(tracker, cb, "remote");
  // While the parent waits for this reply, the child calls back into it, so the parent must serve
  // transactions during its own call. The callbacks are two-way and finished before the 0 arrives,
  // which is why the log needs no wait.
  EXPECT_EQ(int32_t(tracker->unRegisterObject(999)), 0);
  EXPECT_EQ(cb->log.lines(), kCallbackLines);
  std::vector<std::string> chain;
  EXPECT_TRUE(tracker->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                       for (auto& s : c) chain.push_back(s);
                     }).isOk());
  EXPECT_EQ(chain, (std::vector<std::string>{IObjectTracker::descriptor, "android.hidl.base@1.0::IBase"}));
}

TEST_F(ObjectTracker, RefusalsOfTheStubs) {
  using namespace ::android;
  sp<FakeTracker> fake = new FakeTracker();
  sp<BnHwObjectTracker> stub = new BnHwObjectTracker(fake);
  sp<RecordingTrackerCallbacks> cb = new RecordingTrackerCallbacks();
  sp<BnHwObjectTracker_Callbacks> cbStub = new BnHwObjectTracker_Callbacks(cb);
  struct Case {
    const char* aim;
    // The common base type lets one table hold both the tracker stub and the callbacks stub.
    sp<hardware::BHwBinder> target;
    uint32_t code, flags;
    const char* token;
    status_t expect;
  };
  // All methods here are two-way, including those with async in their names, so flag 1 is refused.
  // The tracker's codes end at 11 and the callbacks' at 2, which makes 12 and 3 the first codes
  // without a method.
  const std::vector<Case> cases = {
      {"async method sent oneway", stub, 7, 1, IObjectTracker::descriptor, UNKNOWN_ERROR},
      {"sync method sent oneway", stub, 5, 1, IObjectTracker::descriptor, UNKNOWN_ERROR},
      {"token of the callbacks", stub, 2, 0, IObjectTracker_Callbacks::descriptor, BAD_TYPE},
      {"arguments missing", stub, 11, 0, IObjectTracker::descriptor, NOT_ENOUGH_DATA},
      {"code of no method", stub, 12, 0, IObjectTracker::descriptor, UNKNOWN_TRANSACTION},
      {"callback sent oneway", cbStub, 1, 1, IObjectTracker_Callbacks::descriptor, UNKNOWN_ERROR},
      {"callback token of the tracker", cbStub, 2, 0, IObjectTracker::descriptor, BAD_TYPE},
      {"callback code of no method", cbStub, 3, 0, IObjectTracker_Callbacks::descriptor, UNKNOWN_TRANSACTION},
  };
  for (const auto& c : cases) {
    Parcel data, reply;
    // The parcel carries nothing but the token. Code 11 with the right token therefore passes the
    // earlier checks and fails at its first argument.
    data.writeInterfaceToken(c.token);
    EXPECT_EQ(c.target->transact(c.code, data, &reply, c.flags), c.expect) << c.aim;
  }
  // Both stubs are shared by the whole table, so one check after the loop covers its cases: none
  // reached an implementation.
  EXPECT_TRUE(fake->log.lines().empty());
  EXPECT_TRUE(cb->log.lines().empty());
  // An empty result callback is refused before anything is sent.
  sp<BpHwObjectTracker> proxy = new BpHwObjectTracker(stub);
  Image_hal image{};
  auto r = proxy->trackObjects_async(image, 0, 0, hidl_handle(), 0, nullptr);
  EXPECT_EQ(r.status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
  EXPECT_STREQ(r.status().exceptionMessage(), "Null synchronous callback passed.");
  EXPECT_TRUE(fake->log.lines().empty());
}

// An implementation that answers twice, or never, ends the serving process
// with the method's fatal text.
TEST_F(ObjectTracker, ResultCallbackMisuseIsFatal) {
  // Overrides two methods to break the rule that a result callback runs exactly once: the first
  // answers twice, the second returns without answering.
  struct Twice : FakeTracker {
    Return<void> trackObjects_sync(const Image_hal&, uint32_t, trackObjects_sync_cb cb) override {
      cb({}, 0);
      cb({}, 0);
      return Void();
    }
    Return<void> trackObjectsExt_async(const Image_hal&, uint32_t, uint32_t, const hidl_handle&, int64_t,
                                       const hidl_vec<uint64_t>&, uint32_t, trackObjectsExt_async_cb) override {
      return Void();
    }
  };
  sp<BpHwObjectTracker> proxy = new BpHwObjectTracker(new BnHwObjectTracker(new Twice()));
  Image_hal image{};
  // The statement runs in a process of its own, so the abort does not end the test program. Proxy
  // and stub are together there, which lets the stub's message reach the stderr that is matched.
  // The text is a regular expression, so its dots match other characters too.
  EXPECT_DEATH(proxy->trackObjects_sync(image, 0, [](auto&, int32_t) {}),
               "trackObjects_sync: _hidl_cb called a second time, but must be called once.");
  EXPECT_DEATH(proxy->trackObjectsExt_async(image, 0, 0, hidl_handle(), 0, {}, 0, [](auto&, int32_t) {}),
               "trackObjectsExt_async: _hidl_cb not called, but must be called once.");
}

TEST_F(ObjectTracker, AdaptersForwardAndShareOneCallbackAdapter) {
  sp<FakeTracker> fake = new FakeTracker();
  sp<AObjectTracker> adapter = new AObjectTracker(fake);
  std::string descriptor;
  adapter->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
  EXPECT_EQ(descriptor, IObjectTracker::descriptor);
  // Answering the descriptor must not show up as a tracker call in the wrapped implementation.
  EXPECT_TRUE(fake->log.lines().empty());

  sp<RecordingTrackerCallbacks> cb = new RecordingTrackerCallbacks();
  // Returns the callbacks object as the fake received it, after the adapter has had its turn, so
  // that two calls can be compared.
  auto create = [&](const sp<IObjectTracker_Callbacks>& c) {
    EXPECT_TRUE(adapter->createInstance(OperationMode::TRACKING, ImageDimension_hal{}, ColorFormat::NV12, c,
                                        ObjectTracker_Precision::LOW, hidl_handle(), 1, [](int32_t, int64_t) {})
                    .isOk());
    return fake->callbacks;
  };
  sp<IObjectTracker_Callbacks> first = create(cb);
  sp<IObjectTracker_Callbacks> second = create(cb);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // The fake must hold the adapter that wraps cb and not cb itself. Equal pointers would mean that
  // the object was passed through unwrapped.
  EXPECT_NE(first.get(), static_cast<IObjectTracker_Callbacks*>(cb.get()));
  // Calls on the adapter reach the client's object.
  EXPECT_EQ(int32_t(adapter->unRegisterObject(999)), 0);
  EXPECT_EQ(cb->log.lines(), kCallbackLines);
  // Null has to stay null: an adapter around nothing would defeat the fake's null check.
  EXPECT_EQ(create(nullptr), nullptr);
  int32_t status = 0;
  EXPECT_TRUE(adapter->trackObjects_sync(Image_hal{}, 1, [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) {
                         EXPECT_EQ(r.size(), 3u);
                         status = s;
                       }).isOk());
  EXPECT_NE(status, 0);
}

// The adapter table keys a remote callbacks object by its node, so every
// proxy of it finds one adapter, and drops the entry when its process dies.
TEST_F(ObjectTracker, AdapterTableReleasesADeadClientsCallbacks) {
  sp<FakeTracker> fake = new FakeTracker();
  sp<AObjectTracker> adapter = new AObjectTracker(fake);
  // The table is shared by the process and may still hold entries from other tests, so the counts
  // are compared with this value and not with zero.
  const size_t before = hostsub::hidl::AdapterCount();
  Peer peer([] {
    // The parent registers after the fork; wait for it.
    hostsub::hidl::SetServiceWaitTimeout(kWait);
    sp<IObjectTracker> t = IObjectTracker::getService("adapted");
    if (t == nullptr) return 2;
    sp<RecordingTrackerCallbacks> cb = new RecordingTrackerCallbacks();
    // Sends the same callbacks object twice. The parent must end up with one table entry for it,
    // not one per call.
    for (int i = 0; i < 2; ++i) {
      if (!t->createInstance(OperationMode::TRACKING, ImageDimension_hal{}, ColorFormat::NV12, cb,
                             ObjectTracker_Precision::LOW, hidl_handle(), i, [](int32_t, int64_t) {})
               .isOk())
        return 4;
    }
    // Exit once the parent has looked (it calls back once).
    return cb->log.waitFor(1) ? 0 : 5;
  });
  ASSERT_EQ(adapter->registerAsService("adapted"), ::android::OK);
  // Both createInstance calls must have been handled before the count is read, or the second could
  // still add an entry unseen.
  ASSERT_TRUE(fake->log.waitFor(2));
  sp<IObjectTracker_Callbacks> seen = fake->callbacks;
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(hostsub::hidl::AdapterCount(), before + 1);
  struct Recipient : ::android::hardware::hidl_death_recipient {
    CallLog log;
    void serviceDied(uint64_t, const ::android::wp<::android::hidl::base::V1_0::IBase>&) override { log.add("died"); }
  };
  sp<Recipient> recipient = new Recipient();
  // Valid because the fake sits behind the adapter and so was given an adapter object. Its getImpl
  // is the proxy of the child's callbacks, the object whose death matters.
  auto* a = static_cast<AObjectTracker_Callbacks*>(seen.get());
  ASSERT_TRUE(a->getImpl()->isRemote());
  // Must be linked before the child is released below, as linking to a process already gone would
  // fail.
  ASSERT_TRUE(a->getImpl()->linkToDeath(recipient, 1).withDefault(false));
  // Lets the child go; it may exit before its reply leaves, so the
  // result is not looked at.
  (void)a->ObjectTracker_Reg(0, 0, hidl_handle(), 0, hidl_handle(), 0);
  EXPECT_EQ(peer.wait(), 0);
  // The child's exit and the delivery of the death notice are separate events, so the count is
  // read after the notice has arrived.
  ASSERT_TRUE(recipient->log.waitFor(1));
  // seen and fake->callbacks still hold the adapter here. The count must fall all the same, which
  // shows that the entry goes with the client's death and not with the last reference.
  EXPECT_EQ(hostsub::hidl::AdapterCount(), before);
  fake->callbacks.clear();
}

}  // namespace
}  // namespace hidltest
