// The socketpair transport between two processes and the binder objects.
#include "connection.h"

#include <hostsub/hidl_control.h>
#include <hostsub/hidl_peer.h>
#include <hwbinder/ProcessState.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace android {
namespace hardware {

namespace details {

// Carries binder calls between two processes over a single socket, one message per call, reply or
// release. A sender flattens its parcel, registers a `Pending` entry if it expects an answer, and
// waits. The reader thread unpacks incoming messages, queues calls for the worker threads and
// wakes callers by transaction id. Local objects given to the peer stay in `mNodes` until the peer
// has returned its references. When the socket ends, `die` wakes all waiters and tells death
// recipients. `AttachPeer` and `DetachPeer` install and remove the one connection a process has.
std::chrono::milliseconds transactionTimeout();
bool waitPeerGone(std::chrono::milliseconds timeout);

namespace {
enum : uint32_t { kMsgTransact = 1, kMsgReply = 2, kMsgRelease = 3 };
// Upper limit on two-way calls served at once. If three handlers are blocked, a fourth call waits
// in the queue until one of them returns.
constexpr size_t kTwoWayThreads = 3;

// Sent as raw bytes, so both processes must agree on its layout. Which fields matter depends on
// the type: `status` for replies, `count` for releases, `target` for calls and releases. One-way
// calls carry a `txid` of 0.
struct Header {
  uint32_t type;
  uint32_t code;
  uint32_t flags;
  int32_t status;
  uint64_t txid;
  uint64_t target;
  uint64_t count;
};

void closeAll(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}
}  // namespace

// Lives on the stack of the thread waiting in `transact`, while `mPending` keeps a plain pointer
// to it. Its fields are guarded by the connection's `mLock`, and the entry must be erased before
// that function returns.
struct Connection::Pending {
  std::condition_variable cv;
  bool done = false;
  status_t status = OK;
  std::vector<uint8_t> payload;
  std::vector<int> fds;
};

Connection::Connection(int fd) : mFd(fd) {
  // Asks for room for the largest message in one piece: the payload limit, the 40-byte header
  // (four 4-byte and three 8-byte fields) and 4096 bytes to spare.
  int size = static_cast<int>(kMaxMessage + sizeof(Header) + 4096);
  setsockopt(mFd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

Connection::~Connection() {
  if (mFd >= 0) close(mFd);
}

// Kept apart from the constructor because the threads may reach `shared_from_this`, which works
// only once a shared_ptr owns the object.
void Connection::start() {
  mReader = std::thread([this] { readerLoop(); });
  // Exactly one worker serves one-way calls, so they run one at a time in order of arrival, even
  // when they go to different objects.
  mWorkers.emplace_back([this] { workerLoop(true); });
  for (size_t i = 0; i < kTwoWayThreads; ++i) mWorkers.emplace_back([this] { workerLoop(false); });
}

void Connection::shutdown() {
  ::shutdown(mFd, SHUT_RDWR);
  // Shutting the socket down makes `recvmsg` return, so the reader runs `die` and ends. It is
  // joined first so that no new work can be queued while the workers stop. Since this joins all
  // the threads, it must not be called from one of them.
  if (mReader.joinable()) mReader.join();
  {
    std::lock_guard<std::mutex> l(mLock);
    mStopping = true;
  }
  mOnewayCv.notify_all();
  mTwoWayCv.notify_all();
  for (auto& t : mWorkers)
    if (t.joinable()) t.join();
  mWorkers.clear();
}

bool Connection::alive() const {
  std::lock_guard<std::mutex> l(mLock);
  return !mDead;
}

size_t Connection::exportedNodeCount() const {
  std::lock_guard<std::mutex> l(mLock);
  return mNodes.size();
}

status_t Connection::send(uint32_t type, uint32_t code, uint32_t flags, int32_t status, uint64_t txid,
                          uint64_t target, uint64_t count, const std::vector<uint8_t>& payload,
                          const std::vector<int>& fds) {
  // The reader's buffers are sized to these same limits, so an oversized message is refused here
  // and the connection stays usable.
  if (payload.size() > kMaxMessage || fds.size() > kMaxFdsPerMessage) return FAILED_TRANSACTION;
  Header h{type, code, flags, status, txid, target, count};
  iovec iov[2] = {{&h, sizeof h}, {const_cast<uint8_t*>(payload.data()), payload.size()}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = payload.empty() ? 1 : 2;
  std::vector<uint8_t> control;
  if (!fds.empty()) {
    control.resize(CMSG_SPACE(sizeof(int) * fds.size()));
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    // The length is exact, whereas the buffer above also includes padding. The receiver works out
    // the number of descriptors from this length. The kernel duplicates them for the peer, so the
    // sender still owns its own copies.
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  }
  std::lock_guard<std::mutex> l(mSendLock);
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    n = sendmsg(mFd, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // A message that is too large fails alone; other errors are reported as a dead peer.
  if (n < 0) return errno == EMSGSIZE ? FAILED_TRANSACTION : DEAD_OBJECT;
  return OK;
}

status_t Connection::transact(uint64_t handle, uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
  std::vector<uint8_t> payload;
  std::vector<int> fds;
  status_t err = data.flatten(*this, &payload, &fds);
  if (err != OK) return err;
  const bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;
  // With no one waiting, there is no `Pending` entry. OK means the message reached the socket, not
  // that the peer ran it.
  if (oneway) {
    if (!alive()) return DEAD_OBJECT;
    return send(kMsgTransact, code, flags, OK, 0, handle, 0, payload, fds);
  }
  Pending pending;
  uint64_t txid = 0;
  {
    std::lock_guard<std::mutex> l(mLock);
    if (mDead) return DEAD_OBJECT;
    txid = mNextTx++;
    // Registered before sending because the reply can arrive before `send` returns. Checking
    // `mDead` under the same lock means that a call either sees the death here or is in the map
    // when `die` wakes the waiters.
    mPending[txid] = &pending;
  }
  err = send(kMsgTransact, code, flags, OK, txid, handle, 0, payload, fds);
  std::unique_lock<std::mutex> l(mLock);
  if (err == OK) {
    const auto timeout = transactionTimeout();
    auto ready = [&] { return pending.done || mDead; };
    // A timeout of zero or less means waiting without limit for a reply or the peer's death.
    if (timeout.count() > 0) {
      if (!pending.cv.wait_for(l, timeout, ready)) err = TIMED_OUT;
    } else {
      pending.cv.wait(l, ready);
    }
    // A reply that arrived before the connection died still counts, since `done` decides and not
    // `mDead`.
    if (err == OK && !pending.done) err = DEAD_OBJECT;
  }
  // Still under the lock, so afterwards the reader can no longer reach this stack object. A late
  // reply finds no entry and is dropped.
  mPending.erase(txid);
  l.unlock();
  if (err != OK) {
    closeAll(pending.fds);
    return err;
  }
  if (pending.status != OK) {
    closeAll(pending.fds);
    return pending.status;
  }
  if (reply == nullptr) {
    closeAll(pending.fds);
    return OK;
  }
  return reply->unflatten(*this, pending.payload.data(), pending.payload.size(), &pending.fds);
}

status_t Connection::exportBinder(const sp<IBinder>& binder, uint32_t* type, uint64_t* id) {
  if (binder == nullptr) {
    *type = kWireNull;
    *id = 0;
    return OK;
  }
  if (BpHwBinder* remote = binder->remoteBinder()) {
    // A handle has meaning only on the connection it came from, so a proxy from another connection
    // cannot be passed on here.
    if (remote->connection().get() != this) return INVALID_OPERATION;
    *type = kWireReceiverNode;
    *id = remote->handle();
    return OK;
  }
  std::lock_guard<std::mutex> l(mLock);
  if (mDead) return DEAD_OBJECT;
  auto it = mNodeIds.find(binder.get());
  uint64_t node = 0;
  if (it == mNodeIds.end()) {
    node = mNextNode++;
    mNodeIds[binder.get()] = node;
    mNodes[node].binder = binder;
  } else {
    node = it->second;
  }
  // Each export adds one reference, even for an object already known. Sending the same binder
  // three times gives one node with `refs` at 3; a release of 2 leaves 1, and one more removes the
  // node.
  ++mNodes[node].refs;
  *type = kWireSenderNode;
  *id = node;
  return OK;
}

// The wire types are named from the sender's side: a receiver node is one of our own objects
// coming home, and a sender node lives in the peer and needs a proxy. Id 0 is reserved for the
// service manager, so it is refused for a sender node.
status_t Connection::importBinder(uint32_t type, uint64_t id, sp<IBinder>* out) {
  if (type == kWireNull) {
    if (id != 0) return BAD_VALUE;
    *out = nullptr;
    return OK;
  }
  if (type == kWireReceiverNode) {
    if (id == 0) {
      *out = serviceManagerStub();
      return OK;
    }
    std::lock_guard<std::mutex> l(mLock);
    auto it = mNodes.find(id);
    if (it == mNodes.end()) return BAD_VALUE;
    *out = it->second.binder;
    return OK;
  }
  if (type != kWireSenderNode || id == 0) return BAD_VALUE;
  std::lock_guard<std::mutex> l(mLock);
  // The map holds weak references, so a proxy still in use is reused and an expired one is
  // replaced.
  sp<BpHwBinder> proxy = mProxies.count(id) ? mProxies[id].promote() : nullptr;
  if (proxy == nullptr) {
    proxy = new BpHwBinder(shared_from_this(), id);
    mProxies[id] = proxy;
  }
  // Counts this import to match the sender's increment of `refs`; the proxy's destructor gives the
  // whole total back.
  proxy->addAcquired();
  *out = proxy;
  return OK;
}

void Connection::releaseRemote(BpHwBinder* proxy, uint64_t handle, uint64_t count) {
  {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mProxies.find(handle);
    // By the time an old proxy is destroyed, a new one may already have taken its id, so the entry
    // is erased only if it is still this proxy. The count covers just the old proxy's share: with
    // 2 of 3 references returned, the node stays for the new one.
    if (it != mProxies.end() && it->second.unsafe_get() == proxy) mProxies.erase(it);
    if (mDead || count == 0) return;
  }
  send(kMsgRelease, 0, 0, OK, 0, handle, count, {}, {});
}

// Not recorded in `mProxies`, so each call makes a new proxy. Handle 0 is not counted either, and
// its destructor sends no release.
sp<IBinder> Connection::remoteServiceManager() { return new BpHwBinder(shared_from_this(), 0); }

void Connection::readerLoop() {
  std::vector<uint8_t> buffer(sizeof(Header) + kMaxMessage);
  std::vector<uint8_t> control(CMSG_SPACE(sizeof(int) * kMaxFdsPerMessage));
  for (;;) {
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    // Each read is treated as one whole message. MSG_CMSG_CLOEXEC keeps received descriptors from
    // being inherited across an exec.
    ssize_t n = recvmsg(mFd, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    // End of stream and errors other than EINTR both leave the loop and lead to `die`.
    if (n <= 0) break;
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        // Removes the control header's size to get the number of descriptors: with two 4-byte
        // descriptors, 8 bytes remain and the count is 2.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int fd = -1;
          memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
          fds.push_back(fd);
        }
      }
    }
    // A truncated or short message is dropped with its descriptors.
    if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || static_cast<size_t>(n) < sizeof(Header)) {
      closeAll(fds);
      continue;
    }
    Header h;
    memcpy(&h, buffer.data(), sizeof h);
    std::vector<uint8_t> payload(buffer.begin() + sizeof h, buffer.begin() + n);
    if (h.type == kMsgTransact) {
      handleTransaction(payload, fds, h.txid, h.target, h.code, h.flags);
    } else if (h.type == kMsgReply) {
      std::lock_guard<std::mutex> l(mLock);
      auto it = mPending.find(h.txid);
      // Either the caller has given up, for instance after a timeout, or it already has its
      // answer. The descriptors were opened in this process on receipt, so they must be closed
      // here.
      if (it == mPending.end() || it->second->done) {
        closeAll(fds);
        continue;
      }
      it->second->done = true;
      it->second->status = h.status;
      it->second->payload = std::move(payload);
      it->second->fds = std::move(fds);
      // Notified with the lock held: the waiter owns this condition variable on its stack and
      // cannot wake and destroy it until the lock is released.
      it->second->cv.notify_one();
    } else if (h.type == kMsgRelease) {
      closeAll(fds);
      sp<IBinder> dropped;
      std::lock_guard<std::mutex> l(mLock);
      auto it = mNodes.find(h.target);
      if (it == mNodes.end()) continue;
      // Clamped so that the unsigned subtraction cannot wrap: with `refs` at 2, a count of 5 gives
      // 0.
      it->second.refs = h.count >= it->second.refs ? 0 : it->second.refs - h.count;
      if (it->second.refs == 0) {
        dropped = it->second.binder;
        mNodeIds.erase(dropped.get());
        mNodes.erase(it);
      }
      // `dropped` goes after the lock is released (declared before it).
    } else {
      closeAll(fds);
    }
  }
  die();
}

// Runs on the reader thread, so parcels are unpacked in arrival order. The queued `Work` holds a
// strong reference, which keeps the target alive even if a release for it is read before a worker
// starts.
void Connection::handleTransaction(std::vector<uint8_t>& payload, std::vector<int>& fds, uint64_t txid,
                                   uint64_t target, uint32_t code, uint32_t flags) {
  const bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;
  sp<IBinder> binder;
  if (target == 0) {
    binder = serviceManagerStub();
  } else {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mNodes.find(target);
    if (it != mNodes.end()) binder = it->second.binder;
  }
  auto data = std::make_unique<Parcel>();
  status_t err = binder == nullptr ? DEAD_OBJECT : data->unflatten(*this, payload.data(), payload.size(), &fds);
  closeAll(fds);
  if (err != OK) {
    // A two-way caller is blocked on this id, so it must be sent the error. For a one-way call
    // nobody is waiting.
    if (!oneway) send(kMsgReply, 0, 0, err, txid, 0, 0, {}, {});
    return;
  }
  std::lock_guard<std::mutex> l(mLock);
  (oneway ? mOnewayWork : mTwoWayWork).push_back(Work{binder, txid, code, flags, std::move(data)});
  (oneway ? mOnewayCv : mTwoWayCv).notify_one();
}

void Connection::workerLoop(bool oneway) {
  std::deque<Work>& queue = oneway ? mOnewayWork : mTwoWayWork;
  std::condition_variable& cv = oneway ? mOnewayCv : mTwoWayCv;
  for (;;) {
    Work work;
    {
      std::unique_lock<std::mutex> l(mLock);
      cv.wait(l, [&] { return mStopping || mDead || !queue.empty(); });
      // Workers leave only when their queue is empty, so calls queued before a stop or a death are
      // still run.
      if (queue.empty()) return;
      work = std::move(queue.front());
      queue.pop_front();
    }
    Parcel reply;
    // Called without the lock, so the handler can make its own calls over this connection.
    status_t err = work.target->transact(work.code, *work.data, &reply, work.flags);
    // The arguments and the target are let go before the reply is sent, so this worker no longer
    // holds them when the caller resumes.
    work.data.reset();
    work.target.clear();
    if (oneway) continue;
    std::vector<uint8_t> payload;
    std::vector<int> fds;
    if (err == OK) err = reply.flatten(*this, &payload, &fds);
    // A failed call or a failed flatten sends the error status alone, with no partial result.
    if (err != OK) {
      payload.clear();
      fds.clear();
    }
    send(kMsgReply, 0, 0, err, work.txid, 0, 0, payload, fds);
  }
}

namespace {
std::mutex gDeathLock;
std::condition_variable gDeathCv;
}  // namespace

// Strong references are collected under the lock but used and dropped after it. A proxy's
// destructor calls `releaseRemote`, which takes `mLock` again, and death recipients run arbitrary
// code, so doing either under the lock could deadlock.
void Connection::die() {
  std::vector<sp<BpHwBinder>> proxies;
  std::map<uint64_t, Node> nodes;
  std::deque<Work> pendingWork;
  {
    std::lock_guard<std::mutex> l(mLock);
    mDead = true;
    for (auto& [id, weak] : mProxies) {
      sp<BpHwBinder> p = weak.promote();
      if (p != nullptr) proxies.push_back(p);
    }
    nodes.swap(mNodes);
    mNodeIds.clear();
    for (auto& [id, pending] : mPending) pending->cv.notify_all();
    mOnewayCv.notify_all();
    mTwoWayCv.notify_all();
  }
  // Recipients hear of the death on this binder thread.
  for (auto& p : proxies) p->sendObituary();
  proxies.clear();
  nodes.clear();
  // Taking the lock before notifying keeps `waitPeerGone` from missing the wake-up between testing
  // its condition and going to sleep.
  std::lock_guard<std::mutex> l(gDeathLock);
  gDeathCv.notify_all();
}

bool waitPeerGone(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(gDeathLock);
  // Having no peer attached counts as gone. The condition takes the peer and connection locks
  // while holding `gDeathLock`, so code holding either of those must not wait for `gDeathLock`.
  return gDeathCv.wait_for(l, timeout, [] {
    auto conn = peerConnection();
    return conn == nullptr || !conn->alive();
  });
}

}  // namespace details

// ---- binder objects --------------------------------------------------------
BHwBinder::BHwBinder() = default;
BHwBinder::~BHwBinder() = default;

status_t BHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                             TransactCallback callback) {
  return onTransact(code, data, reply, flags, std::move(callback));
}

status_t BHwBinder::onTransact(uint32_t, const Parcel&, Parcel*, uint32_t, TransactCallback) {
  return UNKNOWN_TRANSACTION;
}

// A local object lives in this process, so there is no remote death to report.
status_t BHwBinder::linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) { return INVALID_OPERATION; }
status_t BHwBinder::unlinkToDeath(const wp<DeathRecipient>&, void*, uint32_t, wp<DeathRecipient>*) {
  return INVALID_OPERATION;
}

BpHwBinder::BpHwBinder(std::shared_ptr<details::Connection> connection, uint64_t handle)
    : mConnection(std::move(connection)), mHandle(handle) {}

BpHwBinder::~BpHwBinder() {
  if (mHandle != 0) mConnection->releaseRemote(this, mHandle, mAcquired);
}

status_t BpHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback callback) {
  if (isDead()) return DEAD_OBJECT;
  status_t err = mConnection->transact(mHandle, code, data, reply, flags);
  // The callback sees a reply only after a successful two-way call for which the caller supplied a
  // parcel.
  if (err == OK && callback && reply != nullptr && (flags & FLAG_ONEWAY) == 0) callback(*reply);
  return err;
}

bool BpHwBinder::isDead() const {
  std::lock_guard<std::mutex> l(mLock);
  // Takes the proxy's lock and then the connection's. `die` releases the connection's lock before
  // calling `sendObituary`, which avoids the opposite order.
  return mDead || !mConnection->alive();
}

status_t BpHwBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie, uint32_t) {
  if (recipient == nullptr) return BAD_VALUE;
  std::lock_guard<std::mutex> l(mLock);
  if (mDead || !mConnection->alive()) return DEAD_OBJECT;
  // The recipient is held weakly, so the caller must keep it alive to be told. Linking the same
  // one twice adds two entries and leads to two notifications.
  mObituaries.push_back(Obituary{recipient, cookie});
  return OK;
}

status_t BpHwBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie, uint32_t,
                                   wp<DeathRecipient>* outRecipient) {
  std::lock_guard<std::mutex> l(mLock);
  if (mDead) return DEAD_OBJECT;
  for (auto it = mObituaries.begin(); it != mObituaries.end(); ++it) {
    // A null cookie matches any cookie. Just the first match is removed, so a recipient linked
    // twice needs two calls.
    if (it->recipient == recipient && (cookie == nullptr || it->cookie == cookie)) {
      if (outRecipient) *outRecipient = it->recipient;
      mObituaries.erase(it);
      return OK;
    }
  }
  return NAME_NOT_FOUND;
}

void BpHwBinder::sendObituary() {
  std::vector<Obituary> obituaries;
  {
    std::lock_guard<std::mutex> l(mLock);
    // Makes the notice happen once per proxy. The list is swapped out so that recipients run
    // without the lock and can call back into this proxy; an unlink at that point returns
    // DEAD_OBJECT.
    if (mDead) return;
    mDead = true;
    obituaries.swap(mObituaries);
  }
  wp<IBinder> self(this);
  for (auto& o : obituaries) {
    sp<DeathRecipient> r = o.recipient.promote();
    if (r != nullptr) r->binderDied(self);
  }
}

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
  return iface == nullptr ? nullptr : const_cast<IInterface*>(iface)->onAsBinder();
}
sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) { return asBinder(iface.get()); }

sp<ProcessState> ProcessState::self() {
  // Allocated once and never freed, so it remains usable while other static objects are being
  // destroyed.
  static sp<ProcessState>* gSelf = new sp<ProcessState>(new ProcessState());
  return *gSelf;
}

// Just records the request; the threads that serve calls are started by `Connection::start`.
void ProcessState::startThreadPool() { mStarted = true; }

// ---- the attached peer -----------------------------------------------------
namespace details {
namespace {
std::mutex gPeerLock;
std::shared_ptr<Connection>* gPeer = new std::shared_ptr<Connection>();
}  // namespace

// Returns a shared copy, so the connection object outlives a concurrent detach for as long as the
// caller holds it.
std::shared_ptr<Connection> peerConnection() {
  std::lock_guard<std::mutex> l(gPeerLock);
  return *gPeer;
}
}  // namespace details

}  // namespace hardware
}  // namespace android

namespace hostsub {
namespace hidl {

bool AttachPeer(int fd) {
  using android::hardware::details::Connection;
  if (fd < 0) return false;
  std::lock_guard<std::mutex> l(android::hardware::details::gPeerLock);
  // One peer at a time. When this function returns false, the descriptor still belongs to the
  // caller; after true, the connection closes it.
  if (*android::hardware::details::gPeer != nullptr) return false;
  auto conn = std::make_shared<Connection>(fd);
  // Started with `gPeerLock` held, so a handler that asks for the peer at once waits until the
  // pointer below is set.
  conn->start();
  *android::hardware::details::gPeer = conn;
  return true;
}

void DetachPeer() {
  std::shared_ptr<android::hardware::details::Connection> conn;
  {
    std::lock_guard<std::mutex> l(android::hardware::details::gPeerLock);
    // The pointer is taken out under the lock, but the shutdown happens outside it: that joins
    // threads whose handlers may need the same lock. With no peer attached, nothing happens.
    conn.swap(*android::hardware::details::gPeer);
  }
  if (conn) conn->shutdown();
}

bool WaitPeerGone(std::chrono::milliseconds timeout) {
  return android::hardware::details::waitPeerGone(timeout);
}

bool PeerAlive() {
  auto conn = android::hardware::details::peerConnection();
  return conn != nullptr && conn->alive();
}

}  // namespace hidl
}  // namespace hostsub
