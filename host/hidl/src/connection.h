// The process boundary: one socketpair connection to the peer process.
// Internal to the runtime substitute.
#ifndef HOST_HIDL_SRC_CONNECTION_H
#define HOST_HIDL_SRC_CONNECTION_H
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace android {
namespace hardware {
namespace details {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Binder kinds on the wire.
  enum : uint32_t { kWireNull = 0, kWireSenderNode = 1, kWireReceiverNode = 2 };
  // Largest message; a bigger parcel fails with FAILED_TRANSACTION.
  static constexpr size_t kMaxMessage = 128 * 1024;
  static constexpr size_t kMaxFdsPerMessage = 64;

  explicit Connection(int fd);
  ~Connection();
  void start();
  // Closes the socket and joins the threads (not from one of them).
  void shutdown();
  bool alive() const;

  status_t transact(uint64_t handle, uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);
  status_t exportBinder(const sp<IBinder>& binder, uint32_t* type, uint64_t* id);
  status_t importBinder(uint32_t type, uint64_t id, sp<IBinder>* out);
  // A proxy went: the peer may drop `count` references of its node.
  void releaseRemote(BpHwBinder* proxy, uint64_t handle, uint64_t count);
  // The peer's service manager.
  sp<IBinder> remoteServiceManager();
  size_t exportedNodeCount() const;

 private:
  struct Message;
  struct Pending;
  struct Node {
    sp<IBinder> binder;
    uint64_t refs = 0;
  };
  struct Work {
    sp<IBinder> target;
    uint64_t txid;
    uint32_t code;
    uint32_t flags;
    std::unique_ptr<Parcel> data;
  };
  status_t send(uint32_t type, uint32_t code, uint32_t flags, int32_t status, uint64_t txid, uint64_t target,
                uint64_t count, const std::vector<uint8_t>& payload, const std::vector<int>& fds);
  void readerLoop();
  void workerLoop(bool oneway);
  void handleTransaction(std::vector<uint8_t>& payload, std::vector<int>& fds, uint64_t txid, uint64_t target,
                         uint32_t code, uint32_t flags);
  void die();

  int mFd;
  mutable std::mutex mLock;
  std::condition_variable mOnewayCv;
  std::condition_variable mTwoWayCv;
  bool mDead = false;
  bool mStopping = false;
  std::map<uint64_t, Node> mNodes;
  std::map<const IBinder*, uint64_t> mNodeIds;
  uint64_t mNextNode = 1;
  std::map<uint64_t, wp<BpHwBinder>> mProxies;
  std::map<uint64_t, Pending*> mPending;
  uint64_t mNextTx = 1;
  std::deque<Work> mOnewayWork;
  std::deque<Work> mTwoWayWork;
  std::mutex mSendLock;
  std::thread mReader;
  std::vector<std::thread> mWorkers;
};

// The attached peer's connection, or null.
std::shared_ptr<Connection> peerConnection();
// The local service manager's wire stub (node 0 of every connection).
sp<IBinder> serviceManagerStub();

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HOST_HIDL_SRC_CONNECTION_H
