// Host substitute of the HIDL instrumentation hooks. A proxy, stub or
// passthrough wrapper is an instrumentor: when its flag is on, each call
// hands (event, package, version, interface, method, pointers to the
// values) to every instrumentation callback. configureInstrumentation reads
// the flag from the property "hal.instrumentation.enable" and takes the
// callbacks that hostsub/hidl_control.h installed for the process.
#ifndef HOST_HIDL_HIDLINSTRUMENTOR_H
#define HOST_HIDL_HIDLINSTRUMENTOR_H
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace android {
namespace hardware {
namespace details {

enum InstrumentationEvent {
  SERVER_API_ENTRY = 0,
  SERVER_API_EXIT = 1,
  CLIENT_API_ENTRY = 2,
  CLIENT_API_EXIT = 3,
  SYNC_CALLBACK_ENTRY = 4,
  SYNC_CALLBACK_EXIT = 5,
  ASYNC_CALLBACK_ENTRY = 6,
  ASYNC_CALLBACK_EXIT = 7,
  PASSTHROUGH_ENTRY = 8,
  PASSTHROUGH_EXIT = 9,
};

using InstrumentationCallback =
    std::function<void(const InstrumentationEvent event, const char* package, const char* version,
                       const char* interface, const char* method, std::vector<void*>* args)>;
using InstrumentationCallbacks = std::vector<InstrumentationCallback>;

class HidlInstrumentor {
 public:
  HidlInstrumentor(const std::string& package, const std::string& insterface);
  virtual ~HidlInstrumentor();

  // Re-reads the flag and the callbacks.
  void configureInstrumentation(bool log = true);

  bool instrumentationEnabled() const { return mEnableInstrumentation.load(std::memory_order_relaxed); }
  // A copy of the callbacks as they are now.
  InstrumentationCallbacks instrumentationCallbacks() const;
  // Calls every callback with the event when the flag is on; `args` is
  // built only then.
  template <typename BuildArgs>
  void fire(InstrumentationEvent event, const char* package, const char* version, const char* iface,
            const char* method, BuildArgs&& buildArgs) const {
    if (!instrumentationEnabled()) return;
    std::vector<void*> args = buildArgs();
    for (const auto& cb : instrumentationCallbacks()) cb(event, package, version, iface, method, &args);
  }
  const std::string& instrumentationPackage() const { return mInstrumentationLibPackage; }
  const std::string& instrumentationInterface() const { return mInterfaceName; }

  // Calls each of `callbacks` with the event (used by queued calls that
  // carry their own copy).
  static void fireAll(const InstrumentationCallbacks& callbacks, InstrumentationEvent event, const char* package,
                      const char* version, const char* iface, const char* method, std::vector<void*>* args);

 private:
  std::atomic<bool> mEnableInstrumentation{false};
  mutable std::mutex mLock;
  InstrumentationCallbacks mInstrumentationCallbacks;
  const std::string mInstrumentationLibPackage;
  const std::string mInterfaceName;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HOST_HIDL_HIDLINSTRUMENTOR_H
