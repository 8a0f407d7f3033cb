// The interface generator's library form on a package of its own: records
// with arrays of texts and of records, vectors of records and of texts and
// enumerations, a callback set with a direct answer, a oneway record, several
// results and a direct enumeration, through a proxy over a stub in process,
// through the passthrough wrapper and across fork + socketpair; received
// record bytes outside their types and truncated records are refused.
#include <vendor/hlv/hidlgentest/1.0/IProbe.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "test_support.h"

// Descriptions for comparison, beside the types so that the shared
// description templates find them.
namespace vendor::hlv::hidlgentest::V1_0 {
// One sequence of client calls, exercise(), runs against a fresh Probe reached in three ways, and
// the tests then check the implementation's log or the other process's exit value. Records are
// compared as text: the d() overloads flatten them, and sent and received forms must give the same
// string. Posted records come back through Receiver, whose log is what the client waits on. The
// last test leaves the proxy out and gives hand-built parcels to the stub, so that it can send
// bytes a real Bundle could not hold.
inline std::string d(Level l) { return "L" + std::to_string(static_cast<int>(l)); }
inline std::string d(const Entry& e) { return "(" + hidltest::cat(e.name, e.level, e.on, e.value) + ")"; }
// Both sides of a comparison pass through this text, so a field left out here could differ without
// a test noticing.
inline std::string d(const Bundle& b) {
  return hidltest::cat(b.names, b.pair, b.entries, b.tags, b.level, b.counts[0], b.counts[1], b.counts[2]);
}
}  // namespace vendor::hlv::hidlgentest::V1_0

namespace hidltest {
namespace {

using ::android::hardware::Parcel;
using ::android::hardware::Return;
using namespace ::vendor::hlv::hidlgentest::V1_0;

// The seed goes into names[0], pair[1].name and tags[2], so records of different seeds compare
// unequal. With "one", names[0] is "first-one" and pair[1].name is 303 characters long. The rest
// are edge values: empty texts, long texts and the limits of a signed 32-bit number.
Bundle sampleBundle(const std::string& seed) {
  Bundle b{};
  b.names[0] = "first-" + seed;
  b.names[1] = "";
  b.pair[0] = Entry{"p0", Level::MID, true, -1};
  b.pair[1] = Entry{std::string(300, 'x') + seed, Level::HIGH, false, INT32_MIN};
  b.entries = hidl_vec<Entry>{Entry{"e0", Level::LOW, true, 1}, Entry{"", Level::HIGH, false, 2},
                              Entry{std::string(1000, 'e'), Level::MID, true, INT32_MAX}};
  b.tags = hidl_vec<hidl_string>{"a", "", seed};
  b.level = Level::HIGH;
  b.counts[0] = 0;
  b.counts[1] = 65535;
  b.counts[2] = 7;
  return b;
}

// The methods touch callback, last, level and mode under lock, and call out to callbacks only
// after releasing it. getLevel, setMode, widen and currentCallback log nothing, so the thirteen
// calls of exercise() leave eight lines.
struct Probe : IProbe {
  std::mutex lock;
  sp<IProbeCallback> callback;
  Bundle last{};
  Level level = Level::LOW;
  Mode mode = Mode::OFF;
  CallLog log;

  Return<bool> setCallback(const sp<IProbeCallback>& cb) override {
    std::lock_guard<std::mutex> l(lock);
    callback = cb;
    log.add("setCallback " + d(cb));
    // A null callback is stored like any other, replacing the earlier one; only the answer tells
    // the two cases apart.
    return cb != nullptr;
  }
  Return<void> post(const Bundle& bundle) override {
    // The strong pointer copied under the lock keeps the callback alive after the lock is
    // released. Calling it with the lock held would deadlock if it called back into this object,
    // since std::mutex is not recursive.
    sp<IProbeCallback> cb;
    {
      std::lock_guard<std::mutex> l(lock);
      last = bundle;
      level = bundle.level;
      cb = callback;
    }
    // Logged before the callback runs, so a client that has seen onBundle knows this line is
    // already in place.
    log.add("post");
    if (cb != nullptr) cb->onBundle(bundle);
    return {};
  }
  Return<void> exchange(const hidl_vec<Entry>& entries, Level lvl, exchange_cb cb) override {
    hidl_vec<Entry> reversed(entries.size());
    // With three entries, index 0 takes entries[2] and index 2 takes entries[0]. With none, the
    // loop does not run and the subtraction never wraps.
    for (size_t i = 0; i < entries.size(); ++i) reversed[i] = entries[entries.size() - 1 - i];
    Bundle b;
    {
      std::lock_guard<std::mutex> l(lock);
      level = lvl;
      b = last;
    }
    log.add("exchange");
    // Both arguments are locals of this call, so the receiver of the results must copy what it
    // wants to keep.
    cb(reversed, b);
    return {};
  }
  Return<Level> getLevel() override {
    std::lock_guard<std::mutex> l(lock);
    return level;
  }
  Return<Mode> setMode(Mode m) override {
    std::lock_guard<std::mutex> l(lock);
    Mode previous = mode;
    mode = m;
    return previous;
  }
  Return<void> echo(const hidl_string& text, const hidl_vec<hidl_string>& texts, const hidl_vec<Level>& levels,
                    uint64_t big, const ::android::hardware::hidl_handle& h, echo_cb cb) override {
    // The handle has no way back in the results; whether it held anything shows only in the logged
    // line.
    log.add(h.getNativeHandle() == nullptr ? "echo" : "echo with a handle");
    cb(text, texts, levels, big);
    return {};
  }
  Return<Big> widen(Big big) override { return big; }
  Return<void> currentCallback(currentCallback_cb cb) override {
    sp<IProbeCallback> c;
    {
      std::lock_guard<std::mutex> l(lock);
      c = callback;
    }
    cb(c);
    return {};
  }
  Return<void> clearCallback(const sp<IProbeCallback>& cb) override {
    std::lock_guard<std::mutex> l(lock);
    // Drops whichever callback is held; cb is only logged, not compared with it.
    callback.clear();
    log.add("clearCallback " + d(cb));
    return {};
  }
};

struct Receiver : IProbeCallback {
  std::mutex lock;
  std::vector<std::string> bundles;
  CallLog log;
  Return<void> onBundle(const Bundle& bundle) override {
    {
      std::lock_guard<std::mutex> l(lock);
      // Kept as text because the record belongs to the caller and need not outlive this call.
      bundles.push_back(d(bundle));
    }
    // Added after the text is stored, so once waitFor(n) succeeds, at(n - 1) finds its record.
    log.add("onBundle");
    return {};
  }
  std::string at(size_t i) {
    std::lock_guard<std::mutex> l(lock);
    // An index past the end gives a text that fails the comparison instead of reading out of
    // range.
    return i < bundles.size() ? bundles[i] : "none";
  }
};

// The calls of every shape on `probe` (a proxy or a passthrough wrapper of
// a Probe), checked from the client's side.
void exercise(const sp<IProbe>& probe) {
  // Needs a Probe without earlier calls: the first setMode must return OFF, and callers count the
  // log lines. A failed ASSERT leaves only this function, so the caller still goes on to its own
  // checks.
  sp<Receiver> receiver = new Receiver;
  Return<bool> set = probe->setCallback(receiver);
  ASSERT_TRUE(set.isOk());
  EXPECT_TRUE(bool(set));
  const Bundle sent = sampleBundle("one");
  ASSERT_TRUE(probe->post(sent).isOk());
  // A oneway call returning well says only that it was sent; the record's arrival shows here. The
  // counts are totals, hence 1, 2 and 3 for the three posts.
  ASSERT_TRUE(receiver->log.waitFor(1));
  EXPECT_EQ(receiver->at(0), d(sent));
  // A record of empty texts and vectors travels too.
  ASSERT_TRUE(probe->post(Bundle{}).isOk());
  ASSERT_TRUE(receiver->log.waitFor(2));
  EXPECT_EQ(receiver->at(1), d(Bundle{}));
  // Puts the sample back in the implementation's last record, which the empty one had replaced.
  // Waiting for it matters, as exchange returns that record below.
  ASSERT_TRUE(probe->post(sent).isOk());
  ASSERT_TRUE(receiver->log.waitFor(3));

  // Stay "none" if the result callback is never run, so a missing answer fails the comparisons.
  std::string reversed = "none", last = "none";
  const hidl_vec<Entry> entries = sent.entries;
  Return<void> r = probe->exchange(entries, Level::MID, [&](const hidl_vec<Entry>& rev, const Bundle& b) {
    reversed = d(rev);
    last = d(b);
  });
  ASSERT_TRUE(r.isOk());
  EXPECT_EQ(reversed, d(hidl_vec<Entry>{entries[2], entries[1], entries[0]}));
  EXPECT_EQ(last, d(sent));
  Return<Level> level = probe->getLevel();
  ASSERT_TRUE(level.isOk());
  // MID can only come from exchange, since the last post had set HIGH.
  EXPECT_EQ(static_cast<Level>(level), Level::MID);

  // The enumeration nested in the interface, both ways.
  Return<IProbe::Mode> previous = probe->setMode(IProbe::Mode::ON);
  ASSERT_TRUE(previous.isOk());
  EXPECT_EQ(static_cast<IProbe::Mode>(previous), IProbe::Mode::OFF);
  // The ON returned here shows that the first call was stored, and the mode ends as it began.
  previous = probe->setMode(IProbe::Mode::OFF);
  ASSERT_TRUE(previous.isOk());
  EXPECT_EQ(static_cast<IProbe::Mode>(previous), IProbe::Mode::ON);

  // Texts, vectors of texts and of enumerations and a 64-bit number back
  // through the result callback; the set callback back as a result.
  const hidl_vec<hidl_string> texts{"x", "", std::string(2000, 't')};
  const hidl_vec<Level> levels{Level::HIGH, Level::LOW, Level::MID};
  std::string echoed = "none";
  ASSERT_TRUE(probe
                  ->echo("text", texts, levels, UINT64_MAX, ::android::hardware::hidl_handle(),
                         [&](const hidl_string& t, const hidl_vec<hidl_string>& ts, const hidl_vec<Level>& ls,
                             uint64_t big) { echoed = cat(t, ts, ls, big); })
                  .isOk());
  EXPECT_EQ(echoed, cat(hidl_string("text"), texts, levels, uint64_t{UINT64_MAX}));
  // Without this flag, a callback that never ran would skip the check inside it and pass.
  bool answered = false;
  ASSERT_TRUE(probe
                  ->currentCallback([&](const sp<IProbeCallback>& cb) {
                    answered = true;
                    EXPECT_NE(cb, nullptr);
                  })
                  .isOk());
  EXPECT_TRUE(answered);

  // A 64-bit enumeration whole, both ways.
  Return<Big> same = probe->widen(Big::LARGE);
  ASSERT_TRUE(same.isOk());
  EXPECT_EQ(static_cast<Big>(same), Big::LARGE);

  ASSERT_TRUE(probe->clearCallback(receiver).isOk());
  // Null must cross the interface as null: the implementation answers false only then.
  Return<bool> unset = probe->setCallback(nullptr);
  ASSERT_TRUE(unset.isOk());
  EXPECT_FALSE(bool(unset));
}

TEST(HidlgenProbe, ProxyOverStubInProcess) {
  sp<Probe> impl = new Probe;
  // Calls are written to a parcel by the proxy and read back by the stub, though both are in one
  // process.
  sp<IProbe> proxy = new BpHwProbe(new BnHwProbe(impl));
  exercise(proxy);
  // The exact order can be expected because exercise() waits for each post to arrive before going
  // on, and its last call returns an answer.
  EXPECT_EQ(impl->log.lines(), (std::vector<std::string>{"setCallback local", "post", "post", "post", "exchange",
                                                         "echo", "clearCallback local",
                                                         "setCallback null"}));
}

TEST(HidlgenProbe, PassthroughWrapper) {
  sp<Probe> impl = new Probe;
  sp<IProbe> wrapper = new BsProbe(impl);
  exercise(wrapper);
  EXPECT_EQ(impl->log.lines().size(), 8u);
}

TEST(HidlgenProbe, AcrossProcesses) {
  // The results tell failures apart: 2 when registering fails, 3 when the client is not gone
  // within kWait, 0 otherwise.
  Peer peer([] {
    sp<Probe> impl = new Probe;
    if (impl->registerAsService("hidlgen-probe") != ::android::OK) return 2;
    return hostsub::hidl::WaitPeerGone(kWait) ? 0 : 3;
  });
  hostsub::hidl::SetServiceWaitTimeout(kWait);
  sp<IProbe> probe = IProbe::getService("hidlgen-probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(probe->isRemote());
  exercise(probe);
  // The proxy is released and the connection dropped before waiting. The other process returns 0
  // only once its peer is gone, so waiting first would end in 3.
  probe.clear();
  hostsub::hidl::DetachPeer();
  EXPECT_EQ(peer.wait(), 0);
}

// A oneway post as the proxy writes it, with `edit` applied to the record's
// bytes before they are written and `embedded` writing its embedded buffers.
void postParcel(Parcel& p, const Bundle& b, const std::function<void(unsigned char*)>& edit,
                const std::function<void(const Bundle&, Parcel&, size_t)>& embedded) {
  p.writeInterfaceToken(IProbe::descriptor);
  // Editing a byte copy allows a bool of 2 or an enum outside its values without ever forming such
  // a Bundle. The alignment lets the bytes be read in place as one.
  alignas(Bundle) unsigned char raw[sizeof(Bundle)];
  std::memcpy(raw, &b, sizeof raw);
  edit(raw);
  size_t handle = 0;
  // The handle names this buffer as the parent to which the embedded ones are attached by offset.
  p.writeBuffer(raw, sizeof raw, &handle);
  embedded(b, p, handle);
}

TEST(HidlgenProbe, StubRefusesBadOrTruncatedRecords) {
  const uint32_t kPost = 2;
  const uint32_t kOneway = ::android::hardware::IBinder::FLAG_ONEWAY;
  const Bundle b = sampleBundle("bad");
  auto whole = [](const Bundle& r, Parcel& p, size_t h) { ASSERT_EQ(writeEmbeddedToParcel(r, &p, h, 0), 0); };
  auto at = [](size_t off, unsigned char v) { return [off, v](unsigned char* raw) { raw[off] = v; }; };
  // A case spoils either the record's bytes through edit or its child buffers through embedded,
  // leaving the other intact; aim is printed on failure.
  struct Case {
    const char* aim;
    std::function<void(unsigned char*)> edit;
    std::function<void(const Bundle&, Parcel&, size_t)> embedded;
  };
  const std::vector<Case> cases = {
      {"level not a value of Level", at(offsetof(Bundle, level), 3), whole},
      {"level of the second record of the array", at(offsetof(Bundle, pair) + sizeof(Entry) + offsetof(Entry, level), 9),
       whole},
      {"bool of the first record of the array", at(offsetof(Bundle, pair) + offsetof(Entry, on), 2), whole},
      {"only the first text of the array", [](unsigned char*) {},
       [](const Bundle& r, Parcel& p, size_t h) {
         // names[0] lies at the start of the array, so the array's offset is its own. The buffers
         // of names[1] and of the later fields are left out.
         ASSERT_EQ(::android::hardware::writeEmbeddedToParcel(r.names[0], &p, h, offsetof(Bundle, names)), 0);
       }},
      {"no embedded buffers", [](unsigned char*) {}, [](const Bundle&, Parcel&, size_t) {}},
  };
  sp<Probe> impl = new Probe;
  sp<BnHwProbe> stub = new BnHwProbe(impl);
  for (const auto& c : cases) {
    Parcel data, reply;
    postParcel(data, b, c.edit, c.embedded);
    EXPECT_NE(stub->transact(kPost, data, &reply, kOneway), ::android::OK) << c.aim;
  }
  // One implementation serves all the cases, so an empty log here shows that none of them reached
  // post.
  EXPECT_TRUE(impl->log.lines().empty());
  // The same record unedited is served.
  Parcel data, reply;
  // Shows that the refusals come from the edits and not from the way postParcel builds the parcel.
  postParcel(data, b, [](unsigned char*) {}, whole);
  EXPECT_EQ(stub->transact(kPost, data, &reply, kOneway), ::android::OK);
  EXPECT_EQ(d(impl->last), d(b));
}

}  // namespace
}  // namespace hidltest
