// Transport support: instrumentation, the oneway task queue, trace
// sections, the process-wide maps, conversions between references and
// binders, the service manager, passthrough wrapping and adapters.
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <cutils/properties.h>
#include <cutils/trace.h>
#include <hidl/HidlProxySupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/TaskRunner.h>
#include <hostsub/hidl_control.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <set>
#include <thread>

#include "connection.h"

namespace android {

namespace {
std::atomic<int> gSyspropChanges{0};
}
void report_sysprop_change() { ++gSyspropChanges; }

namespace hardware {

using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

// ---- status in parcels -----------------------------------------------------
status_t writeToParcel(const Status& s, Parcel* parcel) {
  status_t err = parcel->writeInt32(s.exceptionCode());
  if (err != OK || s.isOk()) return err;
  err = parcel->writeCString(s.exceptionMessage());
  if (err != OK) return err;
  return parcel->writeInt32(s.transactionError());
}

// Rebuilds a Status from writeToParcel's layout. If a field is missing, *s is left as it was and
// an error comes back, so the caller must check the result before using the status.
status_t readFromParcel(Status* s, const Parcel& parcel) {
  int32_t ex = 0;
  status_t err = parcel.readInt32(&ex);
  if (err != OK) return err;
  if (ex == Status::EX_NONE) {
    s->setOk();
    return OK;
  }
  const char* message = parcel.readCString();
  int32_t code = 0;
  if (message == nullptr || parcel.readInt32(&code) != OK) return BAD_VALUE;
  if (ex == Status::EX_TRANSACTION_FAILED) {
    // A zero code next to EX_TRANSACTION_FAILED contradicts itself, and setting it as it stands
    // would turn a failure into success. UNKNOWN_ERROR is used instead; a code such as -32 passes
    // through unchanged.
    s->setFromStatusT(code == OK ? UNKNOWN_ERROR : code);
  } else {
    s->setException(ex, message);
  }
  return OK;
}

// ---- embedded buffers of the value types -----------------------------------
status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle, size_t parentOffset) {
  size_t child = 0;
  return parcel->writeEmbeddedBuffer(string.c_str(), string.size() + 1, &child, parentHandle,
                                     parentOffset + hidl_string::kOffsetOfBuffer);
}

status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
  size_t child = 0;
  const void* out = nullptr;
  // The size comes from the received header: it must match the child
  // buffer exactly, and the characters must end with the terminator.
  status_t err = parcel.readEmbeddedBuffer(static_cast<size_t>(string.mSize) + 1, &child, parentHandle,
                                           parentOffset + hidl_string::kOffsetOfBuffer, &out);
  if (err != OK) return err;
  if (static_cast<const char*>(out)[string.mSize] != '\0') return BAD_VALUE;
  // The characters belong to the parcel, so the string must not free them when it is cleared or
  // destroyed.
  const_cast<hidl_string&>(string).mOwnsBuffer = false;
  return OK;
}

status_t writeEmbeddedToParcel(const hidl_handle& handle, Parcel* parcel, size_t parentHandle, size_t parentOffset) {
  return parcel->writeEmbeddedNativeHandle(handle.getNativeHandle(), parentHandle, parentOffset);
}

status_t readEmbeddedFromParcel(const hidl_handle& handle, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
  const native_handle_t* h = nullptr;
  status_t err = parcel.readNullableEmbeddedNativeHandle(parentHandle, parentOffset, &h);
  if (err != OK) return err;
  // The handle is the parcel's as well, so hidl_handle must not close or delete it.
  const_cast<hidl_handle&>(handle).mOwnsHandle = false;
  return OK;
}

// Writes the element array first, because its handle is the parent of the character buffers.
// String i is linked at i * sizeof(hidl_string) within that array. The loop stops at the first
// error and returns it.
status_t writeEmbeddedStringVec(const hidl_vec<hidl_string>& vec, Parcel* parcel, size_t parentHandle,
                                size_t parentOffset) {
  size_t child = 0;
  status_t err = writeEmbeddedToParcel(vec, parcel, parentHandle, parentOffset, &child);
  for (size_t i = 0; err == OK && i < vec.size(); ++i)
    err = writeEmbeddedToParcel(vec[i], parcel, child, i * sizeof(hidl_string));
  return err;
}

// Mirrors writeEmbeddedStringVec. The array has to be resolved before the loop, since vec[i] reads
// headers out of that received array.
status_t readEmbeddedStringVec(const hidl_vec<hidl_string>& vec, const Parcel& parcel, size_t parentHandle,
                               size_t parentOffset) {
  size_t child = 0;
  status_t err = readEmbeddedFromParcel(vec, parcel, parentHandle, parentOffset, &child);
  for (size_t i = 0; err == OK && i < vec.size(); ++i)
    err = readEmbeddedFromParcel(vec[i], parcel, child, i * sizeof(hidl_string));
  return err;
}

// Writes the vector header as a top-level buffer and hangs the rest below it. Two strings
// therefore give four buffers: the header, the element array and two runs of characters.
status_t writeStringVecToParcel(const hidl_vec<hidl_string>& vec, Parcel* parcel) {
  size_t handle = 0;
  status_t err = parcel->writeBuffer(&vec, sizeof vec, &handle);
  return err != OK ? err : writeEmbeddedStringVec(vec, parcel, handle, 0);
}

// Hands back a pointer into the parcel's own memory, not a copy, so *vec must not be used after
// the parcel is gone. It is assigned once the header and all strings have been checked; on error
// it keeps its old value.
status_t readStringVecFromParcel(const Parcel& parcel, const hidl_vec<hidl_string>** vec) {
  size_t handle = 0;
  const void* buf = nullptr;
  status_t err = parcel.readBuffer(sizeof(hidl_vec<hidl_string>), &handle, &buf);
  if (err != OK) return err;
  const auto* v = static_cast<const hidl_vec<hidl_string>*>(buf);
  err = readEmbeddedStringVec(*v, parcel, handle, 0);
  if (err == OK) *vec = v;
  return err;
}

namespace details {

// ---- instrumentation -------------------------------------------------------
namespace {
// Guards the three settings below. The host controls at the end write them while other threads
// read them.
std::mutex gControlLock;
InstrumentationCallbacks* gInstrumentationCallbacks = new InstrumentationCallbacks();
std::chrono::milliseconds gServiceWait{1000};
std::chrono::milliseconds gTransactionTimeout{0};
}  // namespace

std::chrono::milliseconds transactionTimeout() {
  std::lock_guard<std::mutex> l(gControlLock);
  return gTransactionTimeout;
}

HidlInstrumentor::HidlInstrumentor(const std::string& package, const std::string& insterface)
    : mInstrumentationLibPackage(package), mInterfaceName(insterface) {
  configureInstrumentation(false);
}

HidlInstrumentor::~HidlInstrumentor() = default;

// Takes a fresh snapshot of the process-wide callbacks if the property reads "true" or "1", and
// otherwise installs an empty list. An instrumentor keeps its snapshot until this runs again, so
// callbacks set later do not reach it by themselves.
void HidlInstrumentor::configureInstrumentation(bool) {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get("hal.instrumentation.enable", value, "false");
  const bool enable = strcmp(value, "true") == 0 || strcmp(value, "1") == 0;
  InstrumentationCallbacks callbacks;
  if (enable) {
    // This lock is released before mLock is taken, so the two are not nested here and impose no
    // lock order on other code.
    std::lock_guard<std::mutex> l(gControlLock);
    callbacks = *gInstrumentationCallbacks;
  }
  std::lock_guard<std::mutex> l(mLock);
  mInstrumentationCallbacks = std::move(callbacks);
  mEnableInstrumentation = enable;
}

// Returns a copy so that the caller can run the callbacks without holding mLock; a callback may
// then reconfigure the same instrumentor.
InstrumentationCallbacks HidlInstrumentor::instrumentationCallbacks() const {
  std::lock_guard<std::mutex> l(mLock);
  return mInstrumentationCallbacks;
}

void HidlInstrumentor::fireAll(const InstrumentationCallbacks& callbacks, InstrumentationEvent event,
                               const char* package, const char* version, const char* iface, const char* method,
                               std::vector<void*>* args) {
  for (const auto& cb : callbacks) cb(event, package, version, iface, method, args);
}

// ---- oneway task queue -----------------------------------------------------
struct TaskRunner::State {
  std::mutex lock;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  size_t limit = 0;
  bool started = false;
  bool stop = false;
  std::thread worker;
};

TaskRunner::TaskRunner() : mState(std::make_shared<State>()) {}

// Stops the worker and discards tasks that have not begun. A task already running is waited for,
// unless this destructor is itself running on the worker.
TaskRunner::~TaskRunner() {
  // Declared outside the locked block so that the discarded tasks, and whatever they captured, are
  // destroyed after the lock is released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> l(mState->lock);
    mState->stop = true;
    dropped.swap(mState->tasks);
  }
  mState->cv.notify_all();
  if (mState->worker.joinable()) {
    // The last reference may go on the worker itself (a task that held
    // it): the worker then ends on its own.
    if (mState->worker.get_id() == std::this_thread::get_id()) {
      mState->worker.detach();
    } else {
      mState->worker.join();
    }
  }
}

// Starts the single worker, so tasks run one at a time in the order they were pushed. Later calls
// do nothing, and their limit is ignored.
void TaskRunner::start(size_t limit) {
  std::lock_guard<std::mutex> l(mState->lock);
  if (mState->started) return;
  mState->started = true;
  mState->limit = limit;
  // The thread captures the shared state rather than `this`, because the runner may be gone while
  // the loop is still finishing.
  std::shared_ptr<State> state = mState;
  mState->worker = std::thread([state] {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> l(state->lock);
        state->cv.wait(l, [&] { return state->stop || !state->tasks.empty(); });
        // Stop is tested before the queue, so tasks still waiting are not run during shutdown.
        if (state->stop) return;
        task = std::move(state->tasks.front());
        state->tasks.pop_front();
      }
      // Runs without the lock, so a task may push further tasks. The function object is destroyed
      // at the end of each round, which releases its captures before the next wait.
      task();
    }
  });
}

// Queues a task without blocking. It returns false before start, after stop or when the queue is
// full, and the task is then dropped. The limit counts waiting tasks, not the running one: with a
// limit of 2 and one task running, two more fit and the third is refused.
bool TaskRunner::push(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> l(mState->lock);
    if (!mState->started || mState->stop || mState->tasks.size() >= mState->limit) return false;
    mState->tasks.push_back(std::move(task));
  }
  mState->cv.notify_one();
  return true;
}

}  // namespace details
}  // namespace hardware
}  // namespace android

// ---- trace -----------------------------------------------------------------
namespace {
std::atomic<uint64_t> gTraceTags{0};
std::mutex gTraceLock;
hostsub::hidl::TraceSink* gTraceSink = new hostsub::hidl::TraceSink();
}  // namespace

extern "C" void atrace_setup(void) {}
extern "C" uint64_t atrace_get_enabled_tags(void) { return gTraceTags.load(std::memory_order_relaxed); }
// Passes the event to the sink with gTraceLock held. The sink must not call SetTrace or open a
// trace section itself, as either would lock the same mutex again.
extern "C" void atrace_begin_body(const char* name) {
  std::lock_guard<std::mutex> l(gTraceLock);
  if (*gTraceSink) (*gTraceSink)(hostsub::hidl::TraceEvent{true, name, std::this_thread::get_id()});
}
extern "C" void atrace_end_body(void) {
  std::lock_guard<std::mutex> l(gTraceLock);
  if (*gTraceSink) (*gTraceSink)(hostsub::hidl::TraceEvent{false, std::string(), std::this_thread::get_id()});
}

namespace android {
namespace hardware {
namespace details {

// Builds the section name from its parts: "IFoo", "bar" and "client" give
// "HIDL::IFoo::bar::client". The tag test comes first, so no string is built while HAL tracing is
// off.
void traceBegin(const char* interfaceName, const char* method, const char* side) {
  atrace_setup();
  if ((atrace_get_enabled_tags() & ATRACE_TAG_HAL) == 0) return;
  std::string name = std::string("HIDL::") + interfaceName + "::" + method + "::" + side;
  atrace_begin_body(name.c_str());
}

void traceEnd() {
  if ((atrace_get_enabled_tags() & ATRACE_TAG_HAL) == 0) return;
  atrace_end_body();
}

// Enforces that a result callback runs exactly once, together with checkCalled. This half belongs
// at the start of the callback and aborts on a second call; checkCalled belongs after the method
// returns and aborts if there was none.
void ResultCallbackGuard::enter() {
  if (mCalled) logAlwaysFatal(mTag, (std::string(mMethod) + ": _hidl_cb called a second time, but must be called once.").c_str());
  mCalled = true;
}

void ResultCallbackGuard::checkCalled() const {
  if (!mCalled) logAlwaysFatal(mTag, (std::string(mMethod) + ": _hidl_cb not called, but must be called once.").c_str());
}

// ---- maps --------------------------------------------------------------------
ConcurrentMap<std::string, BnConstructor>& getBnConstructorMap() {
  static auto* map = new ConcurrentMap<std::string, BnConstructor>();
  return *map;
}
ConcurrentMap<std::string, BsConstructor>& getBsConstructorMap() {
  static auto* map = new ConcurrentMap<std::string, BsConstructor>();
  return *map;
}
ConcurrentMap<std::string, BnConstructor> gBnConstructorMap;
// Maps a local object to its stub. The weak reference means the map does not keep a stub alive; an
// entry whose stub has died is replaced the next time one is needed.
ConcurrentMap<const IBase*, wp<BHwBinder>> gBnMap;
ConcurrentMap<const IBase*, std::pair<int, int>> gServicePrioMap;
ConcurrentMap<const IBase*, bool> gServiceSidMap;

int32_t getPidIfSharable() { return static_cast<int32_t>(getpid()); }
bool debuggable() { return true; }

// Copies the name inside the callback, because the string passed in need not outlive that call.
// The result is empty if the callback is not run.
std::string getDescriptor(IBase* object) {
  std::string descriptor;
  object->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
  return descriptor;
}

sp<IBinder> remoteBinderOf(IBase* object) {
  auto* proxy = dynamic_cast<BpHwRefBase*>(object);
  return proxy == nullptr ? nullptr : sp<IBinder>(proxy->remote());
}

// Turns an interface reference into a binder that can be sent. A proxy gives back the binder it
// wraps, and a local object gets its existing stub or a new one. Null comes back for a null input
// or when no stub constructor is registered for the descriptor.
sp<IBinder> toBinderInternal(const sp<IBase>& iface) {
  if (iface == nullptr) return nullptr;
  if (iface->isRemote()) return remoteBinderOf(iface.get());
  // One stub per local object: made under the map's lock so that two
  // threads marshalling the same object share it.
  auto lock = gBnMap.lock();
  auto& map = gBnMap.unlocked();
  auto it = map.find(iface.get());
  if (it != map.end()) {
    sp<BHwBinder> existing = it->second.promote();
    if (existing != nullptr) return existing;
  }
  // The lock is dropped while the object's own method and the stub constructor run, since they
  // could need the map themselves. Two threads can therefore both build a stub for one object.
  lock.unlock();
  const std::string descriptor = getDescriptor(iface.get());
  BnConstructor ctor = getBnConstructorMap().get(descriptor, nullptr);
  if (!ctor) ctor = gBnConstructorMap.get(descriptor, nullptr);
  if (!ctor) return nullptr;
  sp<IBinder> made = ctor(static_cast<void*>(iface.get()));
  BHwBinder* local = made == nullptr ? nullptr : made->localBinder();
  if (local == nullptr) return nullptr;
  lock.lock();
  // Searches again because the map may have changed while unlocked. If another thread stored a
  // live stub first, that one is returned and this thread's stub is discarded, so callers share a
  // single stub.
  it = map.find(iface.get());
  if (it != map.end()) {
    sp<BHwBinder> raced = it->second.promote();
    if (raced != nullptr) return raced;
  }
  map[iface.get()] = wp<BHwBinder>(local);
  return made;
}

// Looks for an exact match of the descriptor in the object's interface chain, so a parent
// interface matches too. If the call fails, emitError decides whether the caller sees the error
// status or plain false.
Return<bool> canCastInterface(IBase* object, const char* descriptor, bool emitError) {
  if (object == nullptr) return false;
  bool found = false;
  Return<void> ret = object->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
    for (const auto& d : chain)
      if (d == descriptor) found = true;
  });
  if (!ret.isOk()) {
    if (emitError) return ret.status();
    return false;
  }
  return found;
}

// ---- service manager ---------------------------------------------------------
namespace {

// State behind the service manager, with all fields guarded by lock. Services are keyed by
// descriptor and instance name, so one object appears once for each interface in its chain.
struct Registry {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, sp<IBase>> services;
  std::vector<std::tuple<std::string, std::string, sp<IServiceNotification>>> notifications;
  std::map<std::string, hostsub::hidl::PassthroughFactory> passthrough;
  std::vector<std::string> registrations;
  bool available = true;
  bool refuse = false;
};
Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

class ServiceManager : public IServiceManager {
 public:
  Return<sp<IBase>> get(const hidl_string& fqName, const hidl_string& name) override {
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.lock);
    auto it = r.services.find({fqName, name});
    return it == r.services.end() ? sp<IBase>() : it->second;
  }
  Return<bool> add(const hidl_string& name, const sp<IBase>& service) override {
    if (service == nullptr || name.empty()) return false;
    std::vector<std::string> chain;
    // The chain is fetched before the registry is locked, because this runs the service's own
    // code, which may call back into the service manager.
    service->interfaceChain([&](const hidl_vec<hidl_string>& c) {
      for (const auto& d : c) chain.push_back(d);
    });
    Registry& r = registry();
    std::vector<std::pair<sp<IServiceNotification>, std::string>> tell;
    {
      std::lock_guard<std::mutex> l(r.lock);
      if (r.refuse || chain.empty()) return false;
      // Registers the object under each interface it implements. A chain of IFoo 1.1, IFoo 1.0 and
      // IBase named "default" makes three entries, so a client asking for 1.0 finds the 1.1
      // service. An earlier service under the same key is replaced.
      for (const auto& d : chain) r.services[{d, name}] = service;
      for (auto& [fq, inst, cb] : r.notifications)
        for (const auto& d : chain)
          if (d == fq && inst == std::string(name)) tell.emplace_back(cb, d);
    }
    r.changed.notify_all();
    // Callbacks run after the lock is released, so they can look up or register services. One that
    // watches several descriptors of this chain is told once per matching registration.
    for (auto& [cb, d] : tell) cb->onRegistration(d, name, false);
    return true;
  }
  Return<bool> registerForNotifications(const hidl_string& fqName, const hidl_string& name,
                                        const sp<IServiceNotification>& callback) override {
    if (callback == nullptr) return false;
    Registry& r = registry();
    bool preexisting = false;
    {
      // Storing the callback and checking for the service under one lock closes a gap: a
      // concurrent add either shows up here as preexisting or finds the callback in the list.
      std::lock_guard<std::mutex> l(r.lock);
      r.notifications.emplace_back(fqName, name, callback);
      preexisting = r.services.count({fqName, name}) != 0;
    }
    if (preexisting) callback->onRegistration(fqName, name, true);
    return true;
  }
};

sp<IBase> localService(const std::string& descriptor, const std::string& instance) {
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.lock);
  auto it = r.services.find({descriptor, instance});
  return it == r.services.end() ? nullptr : it->second;
}

// Node 0 of every connection: answers the peer's lookups from this
// process's registrations. Code 1: descriptor, instance -> found, binder.
class ServiceManagerStub : public BHwBinder {
 protected:
  status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags, TransactCallback) override {
    // A oneway call has no reply to carry the answer, so it is rejected along with unknown codes.
    if (code != 1 || (flags & FLAG_ONEWAY) != 0) return UNKNOWN_TRANSACTION;
    if (!data.enforceInterface("android.hidl.manager@1.0::IServiceManager")) return BAD_TYPE;
    const char* descriptor = data.readCString();
    const char* instance = descriptor ? data.readCString() : nullptr;
    if (instance == nullptr) return BAD_VALUE;
    // A service that is missing and one that has no stub constructor both give a null binder here,
    // and the peer sees both as not found.
    sp<IBinder> binder = toBinderInternal(localService(descriptor, instance));
    status_t err = reply->writeInt32(binder != nullptr ? 1 : 0);
    return err != OK ? err : reply->writeStrongBinder(binder);
  }
};

// Asks the peer process for a service through its node 0. A missing or dead connection, a failed
// call and a negative answer all give null, so the caller cannot tell them apart.
sp<IBase> remoteService(const std::string& descriptor, const std::string& instance) {
  auto conn = peerConnection();
  if (conn == nullptr || !conn->alive()) return nullptr;
  Parcel data, reply;
  data.writeInterfaceToken("android.hidl.manager@1.0::IServiceManager");
  data.writeCString(descriptor.c_str());
  data.writeCString(instance.c_str());
  if (conn->remoteServiceManager()->transact(1, data, &reply, 0) != OK) return nullptr;
  int32_t found = 0;
  sp<IBinder> binder;
  if (reply.readInt32(&found) != OK || found != 1 || reply.readNullableStrongBinder(&binder) != OK ||
      binder == nullptr)
    return nullptr;
  // A local binder means the peer returned an object that lives in this process. Its
  // implementation is used directly instead of a proxy that would call back into ourselves.
  if (binder->localBinder() != nullptr) {
    auto* stub = dynamic_cast<BnHwBase*>(binder->localBinder());
    return stub ? stub->getImpl() : nullptr;
  }
  return new ::android::hidl::base::V1_0::BpHwBaseProxy(binder);
}

}  // namespace

sp<IBinder> serviceManagerStub() {
  static sp<IBinder>* stub = new sp<IBinder>(new ServiceManagerStub());
  return *stub;
}

// Searches local registrations, then the peer, then the passthrough factories. Without retry it
// makes one pass; with retry it repeats until the configured wait runs out. A passthrough
// implementation comes back wrapped unless getStub asks for the bare object.
sp<IBase> getRawServiceInternal(const std::string& descriptor, const std::string& instance, bool retry,
                                bool getStub) {
  std::chrono::milliseconds wait;
  {
    std::lock_guard<std::mutex> l(gControlLock);
    wait = gServiceWait;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  Registry& r = registry();
  for (;;) {
    sp<IBase> found = localService(descriptor, instance);
    if (found == nullptr) found = remoteService(descriptor, instance);
    if (found != nullptr) return found;
    // The factory is copied out so that it runs without the registry lock, as creating an
    // implementation may register services.
    hostsub::hidl::PassthroughFactory factory;
    {
      std::lock_guard<std::mutex> l(r.lock);
      auto it = r.passthrough.find(descriptor);
      if (it != r.passthrough.end()) factory = it->second;
    }
    if (factory) {
      sp<IBase> impl = factory(instance);
      // A factory that returns null ends the search at once, even with retry set.
      if (impl == nullptr) return nullptr;
      return getStub ? impl : wrapPassthroughInternal(impl);
    }
    if (!retry || std::chrono::steady_clock::now() >= deadline) return nullptr;
    // Wake on a local registration, and look at the peer again now and then.
    std::unique_lock<std::mutex> l(r.lock);
    // The wait is at most 20 ms and never beyond the deadline. A registration that lands between
    // the lookup and this wait misses its wake-up, but the next pass finds it. Spurious wake-ups
    // merely cause an extra pass.
    r.changed.wait_for(l, std::min<std::chrono::steady_clock::duration>(
                              deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
  }
}

void onRegistration(const std::string& packageName, const std::string& interfaceName,
                    const std::string& instanceName) {
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.lock);
  r.registrations.push_back(packageName + "::" + interfaceName + "/" + instanceName);
}

// Logs the attempt before trying it, so RegistrationLog also lists registrations that fail. An
// empty name becomes "default". INVALID_OPERATION means there is no service manager, and
// UNKNOWN_ERROR means it turned the service down.
status_t registerAsServiceInternal(const sp<IBase>& service, const std::string& packageName,
                                   const std::string& interfaceName, const std::string& name) {
  const std::string instance = name.empty() ? "default" : name;
  onRegistration(packageName, interfaceName, instance);
  sp<IServiceManager> sm = defaultServiceManager();
  if (sm == nullptr) return INVALID_OPERATION;
  Return<bool> ok = sm->add(instance, service);
  return ok.isOk() && ok.withDefault(false) ? OK : UNKNOWN_ERROR;
}

bool registerForNotificationsInternal(const std::string& descriptor, const std::string& name,
                                      const sp<IServiceNotification>& notification) {
  sp<IServiceManager> sm = defaultServiceManager();
  if (sm == nullptr) return false;
  Return<bool> ok = sm->registerForNotifications(descriptor, name.empty() ? "default" : name, notification);
  return ok.isOk() && ok.withDefault(false);
}

// Null and remote references pass through unchanged. A local object is wrapped by the constructor
// registered for its own descriptor, and the result is null if there is none.
sp<IBase> wrapPassthroughInternal(const sp<IBase>& iface) {
  if (iface == nullptr || iface->isRemote()) return iface;
  BsConstructor ctor = getBsConstructorMap().get(getDescriptor(iface.get()), nullptr);
  if (!ctor) return nullptr;
  return ctor(static_cast<void*>(iface.get()));
}

// ---- adapters ----------------------------------------------------------------
namespace {
// Holding the original keeps a local object alive while its address serves as the map key, so a
// new object cannot take that address and match the old entry.
struct AdapterEntry {
  sp<IBase> original;
  sp<IBase> adapter;
};
std::mutex gAdapterLock;
std::map<const void*, AdapterEntry>* gAdapters = new std::map<const void*, AdapterEntry>();

// Drops the entry of a remote object when its process dies.
class AdapterReaper : public IBinder::DeathRecipient {
 public:
  explicit AdapterReaper(const void* key) : mKey(key) {}
  void binderDied(const wp<IBinder>&) override {
    // Declared before the lock guard and so destroyed after it: the references are released with
    // gAdapterLock free, in case a destructor needs the adapter map.
    AdapterEntry dropped;
    std::lock_guard<std::mutex> l(gAdapterLock);
    auto it = gAdapters->find(mKey);
    if (it != gAdapters->end()) {
      dropped = std::move(it->second);
      gAdapters->erase(it);
    }
  }

 private:
  const void* mKey;
};
}  // namespace

// Returns the one adapter kept for an object, making it on first request. Remote objects are keyed
// by their binder, so different proxies for the same binder share an adapter.
sp<IBase> adaptWithDefault(const sp<IBase>& something, const std::function<sp<IBase>()>& makeDefault) {
  if (something == nullptr) return nullptr;
  sp<IBinder> remote = something->isRemote() ? remoteBinderOf(something.get()) : nullptr;
  const void* key = remote != nullptr ? static_cast<const void*>(remote.get()) : something.get();
  {
    std::lock_guard<std::mutex> l(gAdapterLock);
    auto it = gAdapters->find(key);
    if (it != gAdapters->end()) return it->second.adapter;
  }
  // Made without the lock, because makeDefault is the caller's code. If two threads get here for
  // one object, the second finds the first one's entry below and returns that adapter, dropping
  // its own.
  sp<IBase> adapter = makeDefault();
  {
    std::lock_guard<std::mutex> l(gAdapterLock);
    auto it = gAdapters->find(key);
    if (it != gAdapters->end()) return it->second.adapter;
    (*gAdapters)[key] = AdapterEntry{something, adapter};
  }
  if (remote != nullptr) {
    static std::mutex reapersLock;
    static auto* reapers = new std::vector<sp<IBinder::DeathRecipient>>();
    sp<IBinder::DeathRecipient> reaper = new AdapterReaper(key);
    if (remote->linkToDeath(reaper) == OK) {
      std::lock_guard<std::mutex> l(reapersLock);
      // Keeps a strong reference to the reaper for the life of the process, so it still exists
      // when the death notice arrives.
      reapers->push_back(reaper);
    } else {
      // Already dead: keep no entry for it.
      reaper->binderDied(remote);
    }
  }
  return adapter;
}

// ---- proxy death registrations -----------------------------------------------
ProxyDeathList::~ProxyDeathList() = default;

// Creates a binder-level recipient that forwards to the HIDL one. The thread pool is started first
// because death notices are delivered on its threads.
bool ProxyDeathList::link(IBinder* remote, const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                          IBase* proxy) {
  if (recipient == nullptr || remote == nullptr) return false;
  ProcessState::self()->startThreadPool();
  sp<hidl_binder_death_recipient> entry = new hidl_binder_death_recipient(recipient, cookie, proxy);
  std::lock_guard<std::mutex> l(mMutex);
  mRecipients.push_back(entry);
  if (remote->linkToDeath(entry) == OK) return true;
  // The mutex has been held since the push, so the last element is still this entry.
  mRecipients.pop_back();
  return false;
}

// Removes the first registration that matches. A recipient linked twice has two entries and needs
// two unlink calls. The entry goes even if the binder reports an error, for instance because the
// remote has already died.
bool ProxyDeathList::unlink(IBinder* remote, const sp<hidl_death_recipient>& recipient) {
  std::lock_guard<std::mutex> l(mMutex);
  for (auto it = mRecipients.begin(); it != mRecipients.end(); ++it) {
    if ((*it)->getRecipient() == recipient.get()) {
      status_t err = remote->unlinkToDeath(*it);
      mRecipients.erase(it);
      return err == OK;
    }
  }
  return false;
}

size_t ProxyDeathList::size() const {
  std::lock_guard<std::mutex> l(mMutex);
  return mRecipients.size();
}

}  // namespace details

hidl_binder_death_recipient::hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                                                         const sp<IBase>& base)
    : mRecipient(recipient), mCookie(cookie), mBase(base) {}

void hidl_binder_death_recipient::binderDied(const wp<IBinder>&) {
  // The recipient is held weakly, so one that its owner has released is skipped without error.
  sp<hidl_death_recipient> recipient = mRecipient.promote();
  if (recipient != nullptr) recipient->serviceDied(mCookie, mBase);
}

// Returns the shared manager, or null while SetServiceManagerAvailable(false) is in force.
// Registrations stay in the registry during that time and can be looked up again afterwards.
sp<IServiceManager> defaultServiceManager() {
  static sp<IServiceManager>* manager = new sp<IServiceManager>(new details::ServiceManager());
  {
    std::lock_guard<std::mutex> l(details::registry().lock);
    if (!details::registry().available) return nullptr;
  }
  return *manager;
}

}  // namespace hardware
}  // namespace android

// ---- host controls -------------------------------------------------------------
namespace hostsub {
namespace hidl {

using namespace android::hardware::details;

void SetInstrumentationCallbacks(InstrumentationCallbacks callbacks) {
  std::lock_guard<std::mutex> l(gControlLock);
  *gInstrumentationCallbacks = std::move(callbacks);
}

void SetTrace(uint64_t mask, TraceSink sink) {
  std::lock_guard<std::mutex> l(gTraceLock);
  *gTraceSink = std::move(sink);
  // Set after the sink, so a thread that sees the new mask and then takes gTraceLock finds the new
  // sink in place.
  gTraceTags = mask;
}

void SetServiceManagerAvailable(bool available) {
  std::lock_guard<std::mutex> l(registry().lock);
  registry().available = available;
}

void SetServiceManagerRefuses(bool refuse) {
  std::lock_guard<std::mutex> l(registry().lock);
  registry().refuse = refuse;
}

// Clears services, callbacks and the log, and restores the default flags. Passthrough factories
// stay; ClearPassthroughImplementations removes those.
void ResetServiceManager() {
  decltype(Registry::services) services;
  decltype(Registry::notifications) notifications;
  {
    std::lock_guard<std::mutex> l(registry().lock);
    // Swapped into locals so that the objects are released after the lock, since their destructors
    // might use the service manager.
    services.swap(registry().services);
    notifications.swap(registry().notifications);
    registry().registrations.clear();
    registry().available = true;
    registry().refuse = false;
  }
}

void SetServiceWaitTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> l(gControlLock);
  // A lookup reads this once at its start, so one already waiting keeps its old deadline.
  gServiceWait = timeout;
}

void SetTransactionTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> l(gControlLock);
  gTransactionTimeout = timeout;
}

void RegisterPassthroughImplementation(const std::string& descriptor, PassthroughFactory factory) {
  std::lock_guard<std::mutex> l(registry().lock);
  // Replaces an earlier factory for the same descriptor. Waiting lookups are not woken, but they
  // notice it on their next pass, within about 20 ms.
  registry().passthrough[descriptor] = std::move(factory);
}

void ClearPassthroughImplementations() {
  std::lock_guard<std::mutex> l(registry().lock);
  registry().passthrough.clear();
}

std::vector<std::string> RegistrationLog() {
  std::lock_guard<std::mutex> l(registry().lock);
  return registry().registrations;
}

int SyspropChangeCount() { return android::gSyspropChanges.load(); }

size_t AdapterCount() {
  std::lock_guard<std::mutex> l(gAdapterLock);
  return gAdapters->size();
}

}  // namespace hidl
}  // namespace hostsub
