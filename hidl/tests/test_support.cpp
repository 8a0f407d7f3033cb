/*
 * Builds sample records whose contents follow from a seed, and runs a child process joined to the
 * test by a socketpair. The constructor forks, attaches one socket end on each side and lets the
 * child exit with the body's result. wait() collects that exit code once and keeps it for later
 * calls.
 */
#include "test_support.h"

#include <poll.h>
#include <sys/syscall.h>

namespace hidltest {

v20::RatInfo sampleRatInfo(uint32_t seed) {
  v20::RatInfo r{};
  r.rat = seed;
  r.slot = seed + 1;
  r.netId = 0xffffffffu - seed;
  r.ifaceName = "wlan" + std::to_string(seed);
  r.apn = "";
  // The remainder keeps the last part within 0 to 249, so any seed gives a well-formed address.
  r.ipv4 = "192.0.2." + std::to_string(seed % 250);
  r.ipv6 = "2001:db8::" + std::to_string(seed);
  r.gateway = std::string(300, static_cast<char>('a' + seed % 26));
  for (uint32_t i = 0; i < 6; ++i) r.plain[i] = seed * 7 + i;
  return r;
}

v22::WlanInfo sampleWlan22(uint32_t seed) {
  v22::WlanInfo w{};
  w.ratInfo = sampleRatInfo(seed);
  w.plain[0] = 0xdeadbeef;
  w.plain[1] = seed;
  w.plain[2] = 0;
  w.text1 = "bssid-" + std::to_string(seed);
  w.text2 = "";
  w.textList = hidl_vec<hidl_string>{"first", "", std::string(1000, 'x'), "last"};
  w.text3 = "text3";
  return w;
}

v23::WlanInfo sampleWlan23(uint32_t seed) {
  v23::WlanInfo w{};
  w.base = sampleWlan22(seed);
  w.value = -7;
  return w;
}

Peer::Peer(std::function<int()> body) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    ADD_FAILURE() << "socketpair";
    return;
  }
  // Empties the stdio buffers first, or the child would inherit pending output and could print it
  // again.
  fflush(nullptr);
  mPid = fork();
  if (mPid == 0) {
    close(sv[0]);
    // Exit code 90 means that the child could not attach and `body` never ran.
    int code = 90;
    if (hostsub::hidl::AttachPeer(sv[1])) code = body();
    hostsub::hidl::DetachPeer();
    // _exit skips the exit handlers and static destructors inherited from the parent.
    _exit(code);
  }
  close(sv[1]);
  if (mPid < 0 || !hostsub::hidl::AttachPeer(sv[0])) ADD_FAILURE() << "fork or attach";
}

int Peer::wait(std::chrono::milliseconds timeout) {
  if (mReaped) return mStatus;
  // A bounded wait on the child's exit through its pidfd.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, mPid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(timeout.count()));
    close(pidfd);
  }
  int status = 0;
  // Does not block: a child still running after the poll gives -1 and can be waited for again.
  if (waitpid(mPid, &status, WNOHANG) != mPid) return -1;
  mReaped = true;
  mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return mStatus;
}

Peer::~Peer() {
  // Closing this end tells a serving child that the test is over.
  hostsub::hidl::DetachPeer();
  if (mPid > 0 && !mReaped && wait(kWait) < 0) {
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
  }
}

}  // namespace hidltest
