// The death recipient every extension of the location service registers on
// its client's callback object, and the location record converter.
#ifndef LOCHIDL_DEATHRECIPIENT_H
#define LOCHIDL_DEATHRECIPIENT_H
#include <LocationAPI.h>
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/types.h>

#include <atomic>
#include <functional>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

class LocHidlDeathRecipient : public ::android::hardware::hidl_death_recipient {
 public:
  explicit LocHidlDeathRecipient(std::function<void()> action) : mAction(std::move(action)) {}
  void serviceDied(uint64_t cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>& who) override;
  ~LocHidlDeathRecipient() override = default;

  void registerToPeer(const ::android::sp<::android::hidl::base::V1_0::IBase>& peer, uint64_t cookie);
  void unregisterFromPeer(const ::android::sp<::android::hidl::base::V1_0::IBase>& peer);
  // True while the client is not known to be alive (before a link
  // succeeded, after a failure, an unlink or a death).
  bool peerDied() const { return mPeerDied.load(); }

 private:
  std::function<void()> mAction;
  // Read by the location stack's threads while binder threads set it.
  std::atomic<bool> mPeerDied{false};
};

// A death recipient whose action calls `onDeath` on `owner` while the owner
// is still alive, and does nothing once it has gone.
template <typename Owner>
::android::sp<LocHidlDeathRecipient> makeOwnerDeathRecipient(Owner* owner, void (Owner::*onDeath)()) {
  ::android::wp<Owner> self(owner);
  return new LocHidlDeathRecipient([self, onDeath] {
    ::android::sp<Owner> alive = self.promote();
    if (alive != nullptr) (alive.get()->*onDeath)();
  });
}

// Opens `library` with immediate binding and looks up `symbol`; the symbol,
// or null after a message at `failurePriority` (dlopen or dlsym failure; a
// null symbol is silent).
void* loadEntrySymbol(const char* tag, const char* library, const char* symbol, int failurePriority);

// The same, then calls the symbol as the library defines it, `const Table*
// symbol(void)` (a call through any other function type is undefined); the
// table it answers, or null (a null table is silent).
template <typename Table>
const Table* loadEntryTable(const char* tag, const char* library, const char* symbol, int failurePriority) {
  void* sym = loadEntrySymbol(tag, library, symbol, failurePriority);
  return sym != nullptr ? reinterpret_cast<const Table* (*)()>(sym)() : nullptr;
}

struct LocHidlUtils {
  static void locationToLocHidlLocation(const ::Location& location, LocHidlLocation& out);
  // A count from the location stack that is positive as a 32-bit number.
  static bool isValidCount(size_t count) { return count > 0 && count <= 0x7fffffffu; }
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_DEATHRECIPIENT_H
