// Shared test fixtures: a peer process over fork + socketpair, a call log
// with bounded waits, and descriptions of the records for comparison.
#ifndef VENDOR_HIDL_TESTS_TEST_SUPPORT_H
#define VENDOR_HIDL_TESTS_TEST_SUPPORT_H
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <gtest/gtest.h>
#include <hostsub/hidl_control.h>
#include <hostsub/hidl_peer.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace hidltest {

using namespace std::chrono_literals;
using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
namespace v20 = ::com::tesvane::nex::server::V2_0;
namespace v21 = ::com::tesvane::nex::server::V2_1;
namespace v22 = ::com::tesvane::nex::server::V2_2;
namespace v23 = ::com::tesvane::nex::server::V2_3;
using ::com::tesvane::nex::constants::V2_1::CertificateType;

// An upper bound, not a delay: waits end as soon as their condition holds, so only a failing test
// spends the full ten seconds.
constexpr auto kWait = 10s;

// Lines appended by implementations on any thread; waits are bounded.
class CallLog {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> l(mLock);
    mLines.push_back(std::move(line));
    mCv.notify_all();
  }
  // Counts the lines present since the last clear() and is satisfied by n or more, so surplus
  // lines have to be caught by comparing lines(). Returns false if the time runs out first.
  bool waitFor(size_t n, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock<std::mutex> l(mLock);
    return mCv.wait_for(l, timeout, [&] { return mLines.size() >= n; });
  }
  // Returns a copy made under the lock, so the caller can compare it while other threads go on
  // adding.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLines;
  }
  // Later waits count from zero again. Lines of calls still running can arrive after this, so wait
  // for those calls first.
  void clear() {
    std::lock_guard<std::mutex> l(mLock);
    mLines.clear();
  }

 private:
  // Mutable so that the const lines() can lock it.
  mutable std::mutex mLock;
  std::condition_variable mCv;
  std::vector<std::string> mLines;
};

// ---- descriptions ------------------------------------------------------------
inline std::string d(const hidl_string& s) { return "'" + std::string(s) + "'"; }
// A plain const char* would land here and print "true", because pointer to bool ranks before the
// conversion to hidl_string; pass a hidl_string or std::string instead.
inline std::string d(bool v) { return v ? "true" : "false"; }
inline std::string d(uint32_t v) { return std::to_string(v); }
inline std::string d(int32_t v) { return std::to_string(v); }
inline std::string d(uint64_t v) { return std::to_string(v); }
inline std::string d(int64_t v) { return std::to_string(v); }
// Prints the number, not the character: a byte of 65 gives "65".
inline std::string d(uint8_t v) { return std::to_string(v); }
// The record overloads are declared ahead of the templates below on purpose. Those templates find
// d() for a type from another namespace only if it was declared before them, so a new record type
// needs its declaration here as well as its definition further down.
std::string d(const v20::MobileDataState& r);
std::string d(const v20::QuotaInfo& r);
std::string d(const v20::WifiP2pInfo& r);
std::string d(const v20::WwanSubtypeInfo& r);
std::string d(const v20::DefaultNetwork& r);
std::string d(const v20::ProfileOverride& r);
std::string d(const v20::NexState& r);
std::string d(const v20::WifiApInfo& r);
std::string d(const v20::WlanFamType& r);
std::string d(const v20::FeatureInfo& r);
std::string d(const v20::NatKeepAliveResult& r);
std::string d(const v20::JrttResult& r);
std::string d(const v20::FeatureRespMsg& r);
std::string d(const v20::NetRequest& r);
std::string d(const v20::PolicyUpdateRespMsg& r);
std::string d(const v20::RatStatus& r);
std::string d(const v20::ProfileWlanStatus& r);
std::string d(const v20::IcdHttpResult& r);
std::string d(const v20::IcdResult& r);
std::string d(const v20::RatInfo& r);
std::string d(const v20::WwanInfo& r);
std::string d(const v20::WlanInfo& r);
std::string d(const v20::DisallowedAP& r);
std::string d(const v20::RssiOffloadMsg& r);
std::string d(const v20::BqePostParamsMsg& r);
std::string d(const v20::NatKeepAliveRequestMsg& r);
std::string d(const v20::IcdStartMsg& r);
std::string d(const v20::BqeActiveProbeMsg& r);
std::string d(const CertificateType& r);
std::string d(const v22::WlanInfo& r);
std::string d(const v23::WlanInfo& r);
// Fixed arrays use square brackets and vectors use braces, so the two cannot be confused: {7, 8,
// 9} gives "[7,8,9]".
template <typename T, size_t N>
std::string d(const T (&a)[N]) {
  std::string s = "[";
  for (size_t i = 0; i < N; ++i) {
    if (i != 0) s += ',';
    s += d(a[i]);
  }
  return s + "]";
}
// An empty vector gives "{}" and one holding a single empty string gives "{''}", so the two stay
// distinct in a comparison.
template <typename T>
std::string d(const hidl_vec<T>& v) {
  std::string s = "{";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i != 0) s += ',';
    s += d(v[i]);
  }
  return s + "}";
}
// Null is tested before isRemote() is called. "remote" means a proxy; a passthrough wrapper counts
// as "local".
template <typename I>
std::string d(const sp<I>& p) {
  return p == nullptr ? "null" : (p->isRemote() ? "remote" : "local");
}
// The fold over the comma operator runs left to right, so the text follows the argument order.
// Each value is followed by a space, the last included: cat(2u, true) gives "2 true ". Expected
// lines should be built with cat() too, so that the spaces agree.
template <typename... A>
std::string cat(const A&... a) {
  std::string s;
  ((s += d(a) + " "), ...);
  return s;
}
// A record is described by the fields listed in its overload, in that order. A field left out here
// is invisible to every comparison, so a new field of a record has to be added to its line.
inline std::string d(const v20::MobileDataState& r) { return cat(r.enabled); }
inline std::string d(const v20::QuotaInfo& r) { return cat(r.reached); }
inline std::string d(const v20::WifiP2pInfo& r) { return cat(r.state); }
inline std::string d(const v20::WwanSubtypeInfo& r) { return cat(r.subtype); }
inline std::string d(const v20::DefaultNetwork& r) { return cat(r.network); }
inline std::string d(const v20::ProfileOverride& r) { return cat(r.profile); }
inline std::string d(const v20::NexState& r) { return cat(r.state, r.reason); }
inline std::string d(const v20::WifiApInfo& r) { return cat(r.state, r.band); }
inline std::string d(const v20::WlanFamType& r) { return cat(r.family, r.type); }
inline std::string d(const v20::FeatureInfo& r) { return cat(r.feature, r.status); }
inline std::string d(const v20::NatKeepAliveResult& r) { return cat(r.id, r.result); }
inline std::string d(const v20::JrttResult& r) { return cat(r.values); }
inline std::string d(const v20::FeatureRespMsg& r) { return cat(r.feature, r.status, r.error); }
inline std::string d(const v20::NetRequest& r) { return cat(r.rat, r.slot); }
inline std::string d(const v20::PolicyUpdateRespMsg& r) { return cat(r.result, r.version); }
inline std::string d(const v20::RatStatus& r) { return cat(r.rat, r.status, r.ifaceName, r.apn); }
inline std::string d(const v20::ProfileWlanStatus& r) { return cat(r.profile, r.status, r.reason); }
inline std::string d(const v20::IcdHttpResult& r) { return cat(r.url, r.code, r.tid, r.flags); }
inline std::string d(const v20::IcdResult& r) { return cat(r.ssid, r.values); }
// The array prints as one bracketed item; for sampleRatInfo(1) the text starts "1 2 4294967294
// 'wlan1' '' " and ends "[7,8,9,10,11,12] ".
inline std::string d(const v20::RatInfo& r) {
  return cat(r.rat, r.slot, r.netId, r.ifaceName, r.apn, r.ipv4, r.ipv6, r.gateway, r.plain);
}
inline std::string d(const v20::WwanInfo& r) { return cat(r.ratInfo, r.signal, r.roaming, r.plmn); }
inline std::string d(const v20::WlanInfo& r) { return cat(r.ratInfo, r.plain, r.bssid, r.ssid, r.extras); }
inline std::string d(const v20::DisallowedAP& r) { return cat(r.reason, r.duration, r.bssid); }
inline std::string d(const v20::RssiOffloadMsg& r) { return cat(r.bssid, r.ssid, r.low, r.high); }
inline std::string d(const v20::BqePostParamsMsg& r) { return cat(r.url, r.body, r.tid, r.flags); }
inline std::string d(const v20::NatKeepAliveRequestMsg& r) { return cat(r.id, r.interval, r.port, r.address, r.protocol); }
inline std::string d(const v20::IcdStartMsg& r) { return cat(r.url, r.ssid, r.bssid, r.tid, r.flags); }
inline std::string d(const v20::BqeActiveProbeMsg& r) { return cat(r.url, r.ssid, r.bssid, r.extra); }
inline std::string d(const CertificateType& r) { return cat(r.name, r.data); }
inline std::string d(const v22::WlanInfo& r) { return cat(r.ratInfo, r.plain, r.text1, r.text2, r.textList, r.text3); }
// Nested records add one space per level: the base's text ends with its own space, then this cat()
// adds another before the value.
inline std::string d(const v23::WlanInfo& r) { return cat(r.base, r.value); }

// ---- sample values -----------------------------------------------------------
v20::RatInfo sampleRatInfo(uint32_t seed);
// Mixes empty, short and 1000-character strings, in fields and in the list, so that a copy or
// transfer meets each of these sizes.
v22::WlanInfo sampleWlan22(uint32_t seed);
// Wraps sampleWlan22(seed) and adds a negative value, which would show a lost sign.
v23::WlanInfo sampleWlan23(uint32_t seed);

// ---- a peer process ----------------------------------------------------------
// Forks a child joined to this process by a socketpair; the child runs
// `body` with the peer attached and exits with its result. The parent is
// attached on return.
class Peer {
 public:
  // `body` works on the child's copy of memory, so what it changes in captured variables never
  // reaches the parent. Results have to come back over the socket or as the exit code, of which
  // the system keeps the low 8 bits.
  explicit Peer(std::function<int()> body);
  ~Peer();
  // Waits (bounded) for the child to exit; its exit code, or -1.
  int wait(std::chrono::milliseconds timeout = kWait);
  // Stays -1 if the socketpair or the fork failed.
  pid_t pid() const { return mPid; }

 private:
  pid_t mPid = -1;
  // Once the child has been reaped its pid no longer belongs to it, so wait() must not ask again
  // and returns mStatus instead.
  bool mReaped = false;
  // The exit code, or -1 while it is unknown or if the child did not exit normally.
  int mStatus = -1;
};

}  // namespace hidltest

#endif
