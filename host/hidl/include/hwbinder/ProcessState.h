// Host substitute of the process's binder state. Incoming calls of the peer
// process are served by the connection's own threads once a peer is
// attached (hostsub/hidl_peer.h); startThreadPool records that the process
// asked for them.
#ifndef HOST_HWBINDER_PROCESSSTATE_H
#define HOST_HWBINDER_PROCESSSTATE_H
#include <utils/RefBase.h>

#include <atomic>

namespace android {
namespace hardware {

class ProcessState : public virtual RefBase {
 public:
  static sp<ProcessState> self();
  void startThreadPool();
  bool threadPoolStarted() const { return mStarted.load(); }

 private:
  std::atomic<bool> mStarted{false};
};

}  // namespace hardware
}  // namespace android

#endif  // HOST_HWBINDER_PROCESSSTATE_H
