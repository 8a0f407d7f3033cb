// The part every passthrough wrapper shares: the wrapped implementation,
// its oneway queue of 3000 tasks, the IBase methods with their trace
// sections and instrumentation events, and the helpers with which a
// wrapper's own methods queue a oneway call or forward a synchronous one.
#ifndef HOST_HIDL_HIDLPASSTHROUGHSUPPORT_H
#define HOST_HIDL_HIDLPASSTHROUGHSUPPORT_H
#include <hidl/HidlTransportSupport.h>
#include <hidl/TaskRunner.h>

#include <tuple>
#include <utility>

namespace android {
namespace hardware {
namespace details {

inline constexpr size_t kPassthroughOnewayLimit = 3000;
inline constexpr const char* kNullSyncCallback = "Null synchronous callback passed.";
inline constexpr const char* kCannotWrap = "Cannot wrap passthrough interface.";
inline constexpr const char* kQueueFull = "Passthrough oneway function queue exceeds maximum size.";

// Names a wrapper reports in its trace sections and events.
struct PassthroughNames {
  const char* packageAtVersion;  // "com.tesvane.nex.server@2.2"
  const char* package;           // "com.tesvane.nex.server"
  const char* version;           // "2.2"
  const char* interfaceName;     // "IServer"
  bool hooks;                    // raise instrumentation events
};

// A callback argument as the implementation receives it: null and remote
// references unchanged, a local one wrapped. False when it cannot be.
template <typename IType>
bool wrapCallbackArgument(const sp<IType>& in, sp<IType>* out) {
  if (in == nullptr || in->isRemote()) {
    *out = in;
    return true;
  }
  sp<IBase> wrapped = wrapPassthrough(in);
  *out = sp<IType>(dynamic_cast<IType*>(wrapped.get()));
  return *out != nullptr;
}

// A result on its way to the caller's callback: a value by reference, an
// interface reference as wrapCallbackArgument hands it on.
template <typename T>
struct PassedOn {
  using Held = const T*;
  static bool make(const T& in, Held* out) {
    *out = &in;
    return true;
  }
  static const T& get(const Held& h) { return *h; }
};
template <typename IType>
struct PassedOn<sp<IType>> {
  using Held = sp<IType>;
  static bool make(const sp<IType>& in, Held* out) { return wrapCallbackArgument(in, out); }
  static const sp<IType>& get(const Held& h) { return h; }
};

template <typename I>
class BsInterface : public I, public HidlInstrumentor {
 public:
  BsInterface(const sp<I>& impl, const PassthroughNames& names)
      : HidlInstrumentor(names.packageAtVersion, names.interfaceName), mNames(names), mImpl(impl) {
    mOnewayQueue.start(kPassthroughOnewayLimit);
  }

  // Queues a task; EX_TRANSACTION_FAILED when 3000 are waiting.
  Return<void> addOnewayTask(std::function<void()> task) {
    if (!mOnewayQueue.push(std::move(task))) {
      return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, kQueueFull);
    }
    return Status::ok();
  }

  Return<void> interfaceChain(typename I::interfaceChain_cb cb) override {
    return forwardWithResult<hidl_vec<hidl_string>>(
        "interfaceChain", cb, [] { return std::vector<void*>(); },
        [&](auto fwd) { return mImpl->interfaceChain(fwd); });
  }
  Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override {
    return forward("debug", [&] { return std::vector<void*>{(void*)&fd, (void*)&options}; },
                   [&] { return mImpl->debug(fd, options); });
  }
  Return<void> interfaceDescriptor(typename I::interfaceDescriptor_cb cb) override {
    return forwardWithResult<hidl_string>(
        "interfaceDescriptor", cb, [] { return std::vector<void*>(); },
        [&](auto fwd) { return mImpl->interfaceDescriptor(fwd); });
  }
  Return<void> getHashChain(typename I::getHashChain_cb cb) override {
    return forwardWithResult<hidl_vec<::android::hidl::base::V1_0::Hash>>(
        "getHashChain", cb, [] { return std::vector<void*>(); },
        [&](auto fwd) { return mImpl->getHashChain(fwd); });
  }
  // Not forwarded: re-reads this wrapper's own instrumentation settings.
  Return<void> setHALInstrumentation() override {
    configureInstrumentation(true);
    return Void();
  }
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override {
    return forwardBool("linkToDeath", [&] { return std::vector<void*>{(void*)&recipient, (void*)&cookie}; },
                       [&] { return mImpl->linkToDeath(recipient, cookie); });
  }
  Return<void> ping() override {
    return forward("ping", [] { return std::vector<void*>(); }, [&] { return mImpl->ping(); });
  }
  Return<void> getDebugInfo(typename I::getDebugInfo_cb cb) override {
    return forwardWithResult<::android::hidl::base::V1_0::DebugInfo>(
        "getDebugInfo", cb, [] { return std::vector<void*>(); },
        [&](auto fwd) { return mImpl->getDebugInfo(fwd); });
  }
  Return<void> notifySyspropsChanged() override {
    return queueOneway("notifySyspropsChanged", [] { return std::vector<void*>(); },
                       [](const sp<I>& impl) { impl->notifySyspropsChanged(); });
  }
  Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override {
    return forwardBool("unlinkToDeath", [&] { return std::vector<void*>{(void*)&recipient}; },
                       [&] { return mImpl->unlinkToDeath(recipient); });
  }

  const sp<I>& impl() const { return mImpl; }

 protected:
  // A oneway method: trace begins here, the entry event fires with the
  // caller's arguments, and `call` (holding its own copies of the
  // arguments) runs later on the queue's worker with the implementation,
  // followed by the exit event with the flag and callbacks of now.
  template <typename BuildArgs, typename Call>
  Return<void> queueOneway(const char* method, BuildArgs&& entryArgs, Call&& call) {
    beginPassthrough(method, entryArgs);
    return queueBegun(method, std::forward<Call>(call));
  }

  // The first half of a oneway method: trace section and entry event.
  template <typename BuildArgs>
  void beginPassthrough(const char* method, BuildArgs&& entryArgs) {
    traceBegin(mNames.interfaceName, method, "passthrough");
    fireIf(PASSTHROUGH_ENTRY, method, entryArgs);
  }
  // Ends a begun passthrough call that fails before it is queued.
  Return<void> failBegun(int32_t exception, const char* message) {
    traceEnd();
    return Status::fromExceptionCode(exception, message);
  }

  // The second half: the closure holds the implementation, the flag and
  // callbacks as they are now, and the call with its own argument copies.
  template <typename Call>
  Return<void> queueBegun(const char* method, Call&& call) {
    const bool enabled = mNames.hooks && instrumentationEnabled();
    InstrumentationCallbacks callbacks = enabled ? instrumentationCallbacks() : InstrumentationCallbacks();
    sp<I> impl = mImpl;
    const PassthroughNames names = mNames;
    Return<void> queued = addOnewayTask(
        [impl = std::move(impl), enabled, callbacks = std::move(callbacks), names, method,
         call = std::forward<Call>(call)]() mutable {
          call(impl);
          traceEnd();
          if (enabled) {
            std::vector<void*> none;
            fireAll(callbacks, PASSTHROUGH_EXIT, names.package, names.version, names.interfaceName, method, &none);
          }
        });
    if (!queued.isOk()) traceEnd();
    return queued;
  }

  // A synchronous method without a result callback.
  template <typename BuildArgs, typename Call>
  auto forward(const char* method, BuildArgs&& entryArgs, Call&& call) {
    traceBegin(mNames.interfaceName, method, "passthrough");
    fireIf(PASSTHROUGH_ENTRY, method, entryArgs);
    auto ret = call();
    traceEnd();
    fireIf(PASSTHROUGH_EXIT, method, [] { return std::vector<void*>(); });
    return ret;
  }

  // linkToDeath / unlinkToDeath: the exit event carries the boolean. A
  // failed return of the implementation goes back to the caller unchanged,
  // like every other forwarded call's.
  template <typename BuildArgs, typename Call>
  Return<bool> forwardBool(const char* method, BuildArgs&& entryArgs, Call&& call) {
    traceBegin(mNames.interfaceName, method, "passthrough");
    fireIf(PASSTHROUGH_ENTRY, method, entryArgs);
    Return<bool> ret = call();
    traceEnd();
    if (!ret.isOk()) {
      fireIf(PASSTHROUGH_EXIT, method, [] { return std::vector<void*>(); });
      return ret;
    }
    bool value = ret.withDefault(false);
    fireIf(PASSTHROUGH_EXIT, method, [&] { return std::vector<void*>{(void*)&value}; });
    return ret;
  }

  // A synchronous method whose single result comes through a callback: an
  // empty callback is refused; the trace ends and the exit event fires when
  // the result arrives, before the caller's callback receives it.
  template <typename R, typename Callback, typename BuildArgs, typename Call>
  Return<void> forwardWithResult(const char* method, const Callback& cb, BuildArgs&& entryArgs, Call&& call) {
    if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, kNullSyncCallback);
    traceBegin(mNames.interfaceName, method, "passthrough");
    fireIf(PASSTHROUGH_ENTRY, method, entryArgs);
    bool ended = false;
    auto fwd = [&](const R& result) {
      if (!ended) traceEnd();
      ended = true;
      fireIf(PASSTHROUGH_EXIT, method, [&] { return std::vector<void*>{(void*)&result}; });
      cb(result);
    };
    Return<void> ret = call(fwd);
    if (!ended) traceEnd();
    return ret;
  }

  // The second half of a synchronous method whose results R... come
  // through a callback, after beginPassthrough and the wrapping of its
  // interface arguments (the caller has refused an empty callback): when the
  // results arrive the trace ends and the exit event fires with them as the
  // implementation gave them; a local interface result is wrapped before the
  // caller's callback receives it. A result that cannot be wrapped is not
  // handed on: the call fails with EX_TRANSACTION_FAILED.
  template <typename... R, typename Callback, typename Call>
  Return<void> forwardBegun(const char* method, const Callback& cb, Call&& call) {
    bool ended = false;
    bool unwrappable = false;
    auto fwd = [&](const R&... results) {
      if (!ended) traceEnd();
      ended = true;
      fireIf(PASSTHROUGH_EXIT, method,
             [&] { return std::vector<void*>{const_cast<void*>(static_cast<const void*>(&results))...}; });
      std::tuple<typename PassedOn<R>::Held...> handed;
      const bool ok = std::apply([&](auto&... h) { return (PassedOn<R>::make(results, &h) && ...); }, handed);
      if (!ok) {
        unwrappable = true;
        return;
      }
      std::apply([&](const auto&... h) { cb(PassedOn<R>::get(h)...); }, handed);
    };
    Return<void> ret = call(fwd);
    if (!ended) traceEnd();
    if (unwrappable) return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, kCannotWrap);
    return ret;
  }

  template <typename BuildArgs>
  void fireIf(InstrumentationEvent event, const char* method, BuildArgs&& buildArgs) {
    if (mNames.hooks) fire(event, mNames.package, mNames.version, mNames.interfaceName, method, buildArgs);
  }

  const PassthroughNames mNames;

 private:
  // Declared before the queue so the queue stops before the reference goes.
  sp<I> mImpl;
  TaskRunner mOnewayQueue;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HOST_HIDL_HIDLPASSTHROUGHSUPPORT_H
