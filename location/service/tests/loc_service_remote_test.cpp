// The FLP extension served from another process over the HIDL runtime's
// process boundary: calls through the proxy, callbacks through the stub of
// the client's callback object, and the client learning of the service's
// death. Runs in a process of its own (the serving child is forked before
// anything else starts the location stack's thread).
#include <gtest/gtest.h>
#include <hostsub/hidl_peer.h>
#include <hostsub/locstack_control.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <hostsub/gnsshal_control.h>

#include "LocHidlGnss.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using namespace vendor::hlv::gnss::V1_0;
namespace stack = hostsub::locstack;

constexpr auto kRemoteWait = std::chrono::seconds(10);

class Recorder {
 public:
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(std::move(e));
    mCv.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCv.wait_for(lock, kRemoteWait, [&] { return mEvents.size() >= n; });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCv;
  std::vector<std::string> mEvents;
};

class RemoteFlpCallback : public ILocHidlFlpServiceCallback, public Recorder {
 public:
  Return<void> gnssLocationTrackingCb(const LocHidlLocation& l) override {
    add("tracking " + std::to_string(static_cast<int>(l.latitude)));
    return Void();
  }
  Return<void> gnssLocationBatchingCb(const LocHidlBatchOptions& o,
                                      const hidl_vec<LocHidlLocation>& l) override {
    std::string s = "batch " + std::to_string(o.batchMode);
    for (const auto& x : l) s += " " + std::to_string(static_cast<int>(x.latitude));
    add(s);
    return Void();
  }
  Return<void> gnssBatchingStatusCb(const LocHidlBatchStatusInfo& i,
                                    const hidl_vec<uint32_t>& t) override {
    add("status " + std::to_string(i.batchingStatus) + " " + std::to_string(t.size()));
    return Void();
  }
  Return<void> gnssMaxPowerAllocatedCb(uint32_t mw) override {
    add("power " + std::to_string(mw));
    return Void();
  }
};

class DeathWatch : public hidl_death_recipient, public Recorder {
 public:
  void serviceDied(uint64_t cookie,
                   const ::android::wp<::android::hidl::base::V1_0::IBase>&) override {
    add("died " + std::to_string(cookie));
  }
};

Location remoteFix(double lat) {
  Location l{};
  l.size = sizeof(l);
  l.flags = 0x1;
  l.latitude = lat;
  return l;
}

class RemoteGeofenceCallback : public ILocHidlGeofenceServiceCallback, public Recorder {
 public:
  Return<void> gnssGeofenceBreachCb(int32_t, const IdList&, const LocHidlLocation&, int32_t,
                                    uint64_t) override {
    return Void();
  }
  Return<void> gnssGeofenceStatusCb(int32_t, int32_t) override { return Void(); }
  Return<void> gnssAddGeofencesCb(int32_t n, const IdList& e, const IdList& ids) override {
    add("add " + std::to_string(n) + " " + std::to_string(e[0]) + " " + std::to_string(ids[0]));
    return Void();
  }
  Return<void> gnssRemoveGeofencesCb(int32_t, const IdList&, const IdList&) override {
    return Void();
  }
  Return<void> gnssPauseGeofencesCb(int32_t, const IdList&, const IdList&) override {
    return Void();
  }
  Return<void> gnssResumeGeofencesCb(int32_t, const IdList&, const IdList&) override {
    return Void();
  }
};

// The serving child: the service root under "gnss_vendor"; once a client
// has connected to its location stack it fires a batch and a tracked fix,
// then serves until the test ends or kills it.
int serveFlp() {
  sp<vendor::hlv::gnss::V1_0::implementation::LocHidlGnss> root =
      new vendor::hlv::gnss::V1_0::implementation::LocHidlGnss(hostsub::gnsshal::NewGnss("1.1"));
  if (root->registerAsService("gnss_vendor") != ::android::OK) return 2;
  const auto deadline = std::chrono::steady_clock::now() + kRemoteWait;
  while (stack::ClientCount() == 0) {
    if (std::chrono::steady_clock::now() > deadline || !hostsub::hidl::PeerAlive()) return 3;
    stack::Drain(std::chrono::milliseconds(20));
  }
  BatchingOptions options{};
  options.size = sizeof(options);
  options.batchingMode = 2;
  stack::FireBatching(3, {remoteFix(1), remoteFix(2), remoteFix(3)}, options);
  stack::FireTracking(remoteFix(48));
  hostsub::hidl::WaitPeerGone(std::chrono::seconds(30));
  return 0;
}

TEST(RemoteFlpTest, ServedAcrossProcessesWithCallbacksAndDeath) {
  if (getenv("LOC_SERVICE_REMOTE") == nullptr)
    GTEST_SKIP() << "runs in its own process (loc_service_remote_test)";
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    int code = hostsub::hidl::AttachPeer(sv[1]) ? serveFlp() : 90;
    _exit(code);
  }
  close(sv[1]);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(hostsub::hidl::AttachPeer(sv[0]));

  sp<ILocHidlGnss> root = ILocHidlGnss::getService("gnss_vendor");
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->isRemote());
  Return<bool> started0 = root->start();
  ASSERT_TRUE(started0.isOk());
  EXPECT_TRUE(static_cast<bool>(started0));
  EXPECT_FALSE(root->getExtensionLocHidlAGnss().isOk());  // not carried across processes
  sp<ILocHidlFlpService> flp = root->getExtensionLocHidlFlpService();
  ASSERT_NE(flp, nullptr);
  EXPECT_TRUE(flp->isRemote());
  sp<RemoteFlpCallback> cb = new RemoteFlpCallback();
  Return<bool> init = flp->init(cb);
  ASSERT_TRUE(init.isOk());
  EXPECT_TRUE(static_cast<bool>(init));
  ASSERT_TRUE(cb->waitFor(2));
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"batch 2 1 2 3", "tracking 48"}));
  Return<int32_t> started = flp->startFlpSession(1, 3, 2500000000LL, 10, 250);
  ASSERT_TRUE(started.isOk());
  EXPECT_EQ(static_cast<int32_t>(started), 0);
  EXPECT_EQ(static_cast<int32_t>(flp->startFlpSession(2, 4, 1, 1, 1)), 1);

  // Geofence requests and their answers through the same root.
  sp<ILocHidlGeofenceService> geofence = root->getExtensionLocHidlGeofenceService();
  ASSERT_NE(geofence, nullptr);
  sp<RemoteGeofenceCallback> gcb = new RemoteGeofenceCallback();
  ASSERT_TRUE(static_cast<bool>(geofence->init(gcb)));
  ASSERT_TRUE(geofence->addGeofence(9, 45.5, 7.25, 100.0, 3, 5000, 2, 0, 0).isOk());
  ASSERT_TRUE(gcb->waitFor(1));
  EXPECT_EQ(gcb->events()[0], "add 1 0 9");

  sp<DeathWatch> watch = new DeathWatch();
  ASSERT_TRUE(static_cast<bool>(root->linkToDeath(watch, 7)));
  kill(pid, SIGKILL);
  ASSERT_TRUE(watch->waitFor(1));
  EXPECT_EQ(watch->events()[0], "died 7");
  EXPECT_FALSE(flp->getAllSupportedFeatures().isOk());
  waitpid(pid, nullptr, 0);
  hostsub::hidl::DetachPeer();
}

}  // namespace
