// Host substitute of the hwbinder objects: IBinder, the local object
// BHwBinder, the remote proxy BpHwBinder and the IInterface / BpInterface
// pair that proxies build on. A local object's transact runs onTransact in
// the caller's thread; a remote proxy's transact travels over the process
// connection (hostsub/hidl_peer.h) and waits for the reply unless oneway.
#ifndef HOST_HWBINDER_IBINDER_H
#define HOST_HWBINDER_IBINDER_H
#include <stdint.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace android {
namespace hardware {

class Parcel;
class BHwBinder;
class BpHwBinder;
namespace details {
class Connection;
}

class IBinder : public virtual RefBase {
 public:
  enum { FLAG_ONEWAY = 0x00000001 };
  using TransactCallback = std::function<void(Parcel&)>;

  class DeathRecipient : public virtual RefBase {
   public:
    virtual void binderDied(const wp<IBinder>& who) = 0;
  };

  virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                            TransactCallback callback = nullptr) = 0;
  // Remote objects only: a local object answers INVALID_OPERATION, a dead
  // one DEAD_OBJECT.
  virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) = 0;
  virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                                 wp<DeathRecipient>* outRecipient = nullptr) = 0;
  virtual BHwBinder* localBinder() { return nullptr; }
  virtual BpHwBinder* remoteBinder() { return nullptr; }
};

class BHwBinder : public IBinder {
 public:
  BHwBinder();
  status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                    TransactCallback callback = nullptr) final;
  status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) override;
  status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                         wp<DeathRecipient>* outRecipient = nullptr) override;
  BHwBinder* localBinder() override { return this; }

  void setRequestingSid(bool requestSid) { mRequestingSid = requestSid; }
  bool isRequestingSid() const { return mRequestingSid; }
  int getMinSchedulingPolicy() const { return mSchedPolicy; }
  int getMinSchedulingPriority() const { return mSchedPriority; }

 protected:
  ~BHwBinder() override;
  virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback callback);
  int mSchedPolicy = 0;
  int mSchedPriority = 0;

 private:
  bool mRequestingSid = false;
};

class BpHwBinder : public IBinder {
 public:
  BpHwBinder(std::shared_ptr<details::Connection> connection, uint64_t handle);
  status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                    TransactCallback callback = nullptr) override;
  status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) override;
  status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                         wp<DeathRecipient>* outRecipient = nullptr) override;
  BpHwBinder* remoteBinder() override { return this; }

  uint64_t handle() const { return mHandle; }
  const std::shared_ptr<details::Connection>& connection() const { return mConnection; }
  bool isDead() const;
  // Connection side: one more reference to the node arrived with a parcel.
  void addAcquired() { ++mAcquired; }
  // Connection side: the peer is gone; tells every linked recipient once.
  void sendObituary();

 protected:
  ~BpHwBinder() override;

 private:
  struct Obituary {
    wp<DeathRecipient> recipient;
    void* cookie;
  };
  const std::shared_ptr<details::Connection> mConnection;
  const uint64_t mHandle;
  uint64_t mAcquired = 0;
  mutable std::mutex mLock;
  bool mDead = false;
  std::vector<Obituary> mObituaries;
};

class IInterface : public virtual RefBase {
 public:
  static sp<IBinder> asBinder(const IInterface* iface);
  static sp<IBinder> asBinder(const sp<IInterface>& iface);

 protected:
  virtual IBinder* onAsBinder() = 0;
};

class BpHwRefBase : public virtual RefBase {
 protected:
  explicit BpHwRefBase(const sp<IBinder>& remote) : mRemote(remote) {}
  ~BpHwRefBase() override = default;

 public:
  IBinder* remote() const { return mRemote.get(); }

 private:
  sp<IBinder> mRemote;
};

template <typename INTERFACE>
class BpInterface : public INTERFACE, public IInterface, public BpHwRefBase {
 public:
  explicit BpInterface(const sp<IBinder>& remote) : BpHwRefBase(remote) {}

 protected:
  IBinder* onAsBinder() override { return remote(); }
};

}  // namespace hardware
}  // namespace android

#endif  // HOST_HWBINDER_IBINDER_H
