// The location stack substitute: a registry of connected clients, a record
// of every call, scripted answers, and one stack thread that delivers
// notifications the way the real stack does, from a thread of its own.
#include <DataItemsSubscription.h>
#include <LBSAdapter.h>
#include <loc_cfg.h>
#include <PivraManager.h>
#include <WiFiDBUpdater.h>
#include <LocationAPIClientBase.h>
#include <hostsub/locstack_control.h>
#include <loc_interfaces.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace {

// Keeps a record of calls into the stack and delivers notifications from one worker thread, all
// through the single Stack object that stack() returns. Client-facing methods build a Call and
// hand it to record(), which stores it and answers zero or a scripted code. Notifications to
// registered objects are posted as tasks; on the worker each task takes dispatchMutex, looks up
// who is registered at that moment and calls them. Where both locks are held, dispatchMutex is
// taken before recordMutex, and recordMutex is not held while a callback runs.
class StackThread {
 public:
  StackThread() : mThread([this] { run(); }) {}
  // Stops after the task that is running, if there is one. Tasks still queued are dropped without
  // being run.
  ~StackThread() {
    {
      // The flag is set under the mutex so that the worker cannot miss the wake-up between testing
      // its condition and going to sleep.
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mCv.notify_all();
    // Joining has to happen from another thread than the worker, as a thread cannot join itself.
    mThread.join();
  }
  // Appends to the queue, so tasks run in the order they were posted. May be called from inside a
  // task, because run() does not hold mMutex while a task runs.
  void post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mTasks.push_back(std::move(task));
    }
    mCv.notify_all();
  }
  // Waits until the tasks posted so far have run. When the wait times out
  // the marker task still runs later, so everything it touches is shared
  // with it rather than living on this frame.
  bool drain(std::chrono::milliseconds timeout) {
    struct Done {
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    };
    // Owned jointly by this call and the marker task; whichever finishes last frees it.
    auto d = std::make_shared<Done>();
    post([d] {
      std::lock_guard<std::mutex> lock(d->mutex);
      d->done = true;
      d->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(d->mutex);
    // The predicate covers both a marker that ran before the wait began and spurious wake-ups.
    // Called from a task on the stack thread this can only time out, since the marker cannot run
    // until that task returns.
    return d->cv.wait_for(lock, timeout, [&] { return d->done; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mCv.wait(lock, [this] { return mStop || !mTasks.empty(); });
      // Tested before the queue is touched, so a stop wins over waiting tasks.
      if (mStop) return;
      auto task = std::move(mTasks.front());
      mTasks.pop_front();
      // Released while the task runs: a task may post further tasks, and other threads can go on
      // queueing. Holding it here would deadlock on the first nested post.
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mMutex;
  std::condition_variable mCv;
  std::deque<std::function<void()>> mTasks;
  bool mStop = false;
  // Declared last so that the mutex, condition variable, queue and flag exist before the thread
  // starts using them.
  std::thread mThread;
};

struct Stack {
  // Held while a notification runs and while clients join or leave, so that
  // a client that has left is never called.
  std::recursive_mutex dispatchMutex;
  // Clients between locAPISetCallbacks and locAPIDisconnect, not owned. Guarded by dispatchMutex.
  std::vector<LocationAPIClientBase*> clients;

  // Guards the call list, the scripted answers, the geofence answer, the two C callbacks and the
  // glue location. It is not recursive, so record() must not be called while it is held.
  std::mutex recordMutex;
  std::vector<hostsub::locstack::Call> calls;
  // At most one pending answer per call name, removed when it is used.
  std::map<std::string, uint32_t> scripted;
  LocationError geofenceAnswer = LOCATION_ERROR_SUCCESS;
  // The three switches are atomic because they are read without taking a lock.
  std::atomic<bool> flpNull{false};
  std::atomic<bool> gnssNull{false};
  std::atomic<bool> streaming{false};
  FlpPowerStatusCallback powerCallback = nullptr;
  AGnssExtStatusIpV4Cb agnssStatusCallback = nullptr;

  std::vector<pivra_remote_api::WiFiDBUpdater*> wifiUpdaters;  // under dispatchMutex
  pivra_manager::SubscriptionCallbackIface* subscriptionCallback = nullptr;  // under dispatchMutex
  std::vector<std::pair<pivra_manager::IPivraListener*, int>> pivraListeners;  // under dispatchMutex
  pivra_manager::IOsNpGlueCallback* glueCallback = nullptr;                  // under dispatchMutex
  pivra_manager::PivraLocation glueLocation{};                                // under recordMutex

  StackThread thread;  // last: stops before the rest goes
};

Stack& stack() {
  // Built on first use, so it is ready even for callers that run during static initialisation; the
  // language makes this first construction thread-safe.
  static Stack s;
  return s;
}

// Stores the call and returns its answer: the scripted code if one is pending for the name,
// otherwise 0, which is LOCATION_ERROR_SUCCESS. After ScriptResult("locAPIStartSession", 7) the
// first start returns 7 and the next one 0. Calls without a return value use up a scripted code
// too.
uint32_t record(hostsub::locstack::Call call) {
  Stack& s = stack();
  std::lock_guard<std::mutex> lock(s.recordMutex);
  uint32_t result = 0;
  // The lookup has to come before the push below, which moves the name out of `call`.
  auto it = s.scripted.find(call.name);
  if (it != s.scripted.end()) {
    result = it->second;
    s.scripted.erase(it);
  }
  s.calls.push_back(std::move(call));
  return result;
}

// Queues one task that calls `f` for each connected client. Who is connected is decided when the
// task runs, not when it is posted. The same copy of `f` serves the clients in turn, so a change
// one of them makes to data held in `f` is seen by the next.
template <typename F>
void toEveryClient(F f) {
  stack().thread.post([f]() mutable {
    Stack& s = stack();
    std::lock_guard<std::recursive_mutex> lock(s.dispatchMutex);
    // Works on a copy because a callback may connect or disconnect clients and so change the
    // vector under the loop. Clients that join during the delivery are first called by the next
    // one.
    std::vector<LocationAPIClientBase*> now = s.clients;
    for (LocationAPIClientBase* c : now) {
      // Skips a client that an earlier callback in this same loop disconnected; its pointer may no
      // longer be valid and is only compared here.
      if (std::find(s.clients.begin(), s.clients.end(), c) != s.clients.end()) f(c);
    }
  });
}

// One step of the tracking stream: queues a notification, then queues itself behind it. Going
// through the queue instead of looping lets tasks from other threads, such as a drain marker, get
// their turn between steps.
void streamOnce(Location location) {
  Stack& s = stack();
  // Ends the chain once streaming is switched off. A notification already queued by the previous
  // step is still delivered.
  if (!s.streaming.load()) return;
  hostsub::locstack::FireTracking(location);
  s.thread.post([location] { streamOnce(location); });
}

}  // namespace

// Reaches the private callback table as the friend named in LocationAPIClientBase. It stands
// outside the unnamed namespace because the friend declaration refers to the global name.
struct LocStackAccess {
  static LocationCallbacks& callbacks(LocationAPIClientBase* c) { return c->mCallbacks; }
};

// ---- client base -----------------------------------------------------------
LocationAPIClientBase::LocationAPIClientBase() {}
// Does nothing for a derived class that has already disconnected. By the time it runs the derived
// part is gone, so it cannot stand in for the call in the derived destructor.
LocationAPIClientBase::~LocationAPIClientBase() { locAPIDisconnect(); }

// Connects the client on the first call; a later call replaces the table without a second registry
// entry, which would deliver every notification twice. The lock keeps the stack thread from
// reading the table while another thread replaces it.
void LocationAPIClientBase::locAPISetCallbacks(LocationCallbacks& callbacks) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lock(s.dispatchMutex);
  mCallbacks = callbacks;
  if (!mConnected) {
    s.clients.push_back(this);
    mConnected = true;
  }
  hostsub::locstack::Call call;
  call.name = "locAPISetCallbacks";
  // Records the size the client wrote into its table, not one measured here.
  call.count = callbacks.size;
  record(std::move(call));
}

// The stack thread holds dispatchMutex through a whole delivery, so a call from another thread
// waits until that delivery is over. From inside a callback the recursive mutex lets it through at
// once, and the current notification finishes after it returns. A later locAPISetCallbacks
// connects the client again.
void LocationAPIClientBase::locAPIDisconnect() {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lock(s.dispatchMutex);
  if (!mConnected) return;
  s.clients.erase(std::remove(s.clients.begin(), s.clients.end(), this), s.clients.end());
  mConnected = false;
}

// Builds the record shared by the session calls. Without options the record keeps its zeroed ones.
static hostsub::locstack::Call sessionCall(const char* name, uint32_t id, uint32_t mode, const LocationOptions* o) {
  hostsub::locstack::Call call;
  call.name = name;
  call.id = id;
  call.sessionMode = mode;
  if (o != nullptr) call.options = *o;
  return call;
}

// Only records the request and returns the scripted code or 0. No positions follow by themselves;
// they come from FireTracking or the tracking stream.
uint32_t LocationAPIClientBase::locAPIStartSession(uint32_t id, uint32_t sessionMode, LocationOptions& options) {
  return record(sessionCall("locAPIStartSession", id, sessionMode, &options));
}
uint32_t LocationAPIClientBase::locAPIStopSession(uint32_t id) {
  return record(sessionCall("locAPIStopSession", id, 0, nullptr));
}
uint32_t LocationAPIClientBase::locAPIUpdateSessionOptions(uint32_t id, uint32_t sessionMode,
                                                           LocationOptions& options) {
  return record(sessionCall("locAPIUpdateSessionOptions", id, sessionMode, &options));
}
uint32_t LocationAPIClientBase::locAPIGetBatchedLocations(uint32_t id, size_t count) {
  auto call = sessionCall("locAPIGetBatchedLocations", id, 0, nullptr);
  // sessionCall has no parameter for the count, so it is added afterwards.
  call.count = count;
  return record(std::move(call));
}

// Answers a geofence request on the stack thread, to the asking client only.
static void answerGeofences(LocationAPIClientBase* client, const std::string& kind, std::vector<uint32_t> ids) {
  Stack& s = stack();
  LocationError error;
  {
    std::lock_guard<std::mutex> lock(s.recordMutex);
    // The code is fixed at request time; a later SetGeofenceAnswer does not change answers already
    // queued.
    error = s.geofenceAnswer;
  }
  s.thread.post([client, kind, ids, error]() mutable {
    Stack& st = stack();
    std::lock_guard<std::recursive_mutex> lock(st.dispatchMutex);
    // The client may have disconnected, or never connected, by the time the task runs. It then
    // gets no answer, and its pointer is compared but not followed.
    if (std::find(st.clients.begin(), st.clients.end(), client) == st.clients.end()) return;
    // One code per id: three ids with LOCATION_ERROR_INVALID_PARAMETER give {4, 4, 4}. Both arrays
    // live only until the callback returns.
    std::vector<LocationError> errors(ids.size(), error);
    if (kind == "add") client->onAddGeofencesCb(ids.size(), errors.data(), ids.data());
    if (kind == "remove") client->onRemoveGeofencesCb(ids.size(), errors.data(), ids.data());
    if (kind == "modify") client->onModifyGeofencesCb(ids.size(), errors.data(), ids.data());
    if (kind == "pause") client->onPauseGeofencesCb(ids.size(), errors.data(), ids.data());
    if (kind == "resume") client->onResumeGeofencesCb(ids.size(), errors.data(), ids.data());
  });
}

// Copies the ids, since the caller's array need not outlive the call. With a null array the count
// is still recorded but the id list stays empty, and the answer that follows then reports zero
// ids.
static hostsub::locstack::Call idsCall(const char* name, size_t count, const uint32_t* ids) {
  hostsub::locstack::Call call;
  call.name = name;
  call.count = count;
  if (ids != nullptr) call.ids.assign(ids, ids + count);
  return call;
}

// Gives two independent results: the returned code comes from ScriptResult, the later
// onAddGeofencesCb from SetGeofenceAnswer. A scripted failure here therefore does not suppress the
// callback.
uint32_t LocationAPIClientBase::locAPIAddGeofences(size_t count, uint32_t* ids, GeofenceOption* options,
                                                    GeofenceInfo* data) {
  auto call = idsCall("locAPIAddGeofences", count, ids);
  if (options != nullptr) call.geofenceOptions.assign(options, options + count);
  if (data != nullptr) call.geofenceInfos.assign(data, data + count);
  // Taken before the record is moved into the call list, which leaves call.ids unusable. The other
  // geofence requests do the same.
  std::vector<uint32_t> idv = call.ids;
  uint32_t r = record(std::move(call));
  answerGeofences(this, "add", idv);
  return r;
}
void LocationAPIClientBase::locAPIRemoveGeofences(size_t count, uint32_t* ids) {
  auto call = idsCall("locAPIRemoveGeofences", count, ids);
  std::vector<uint32_t> idv = call.ids;
  record(std::move(call));
  answerGeofences(this, "remove", idv);
}
void LocationAPIClientBase::locAPIModifyGeofences(size_t count, uint32_t* ids, GeofenceOption* options) {
  auto call = idsCall("locAPIModifyGeofences", count, ids);
  if (options != nullptr) call.geofenceOptions.assign(options, options + count);
  std::vector<uint32_t> idv = call.ids;
  record(std::move(call));
  answerGeofences(this, "modify", idv);
}
void LocationAPIClientBase::locAPIPauseGeofences(size_t count, uint32_t* ids) {
  auto call = idsCall("locAPIPauseGeofences", count, ids);
  std::vector<uint32_t> idv = call.ids;
  record(std::move(call));
  answerGeofences(this, "pause", idv);
}
void LocationAPIClientBase::locAPIResumeGeofences(size_t count, uint32_t* ids, uint16_t* mask) {
  auto call = idsCall("locAPIResumeGeofences", count, ids);
  // The mask is one value for the whole request, not one per id, and stays 0 when none is passed.
  if (mask != nullptr) call.resumeMask = *mask;
  std::vector<uint32_t> idv = call.ids;
  record(std::move(call));
  answerGeofences(this, "resume", idv);
}
void LocationAPIClientBase::locAPIGnssNiResponse(uint32_t id, uint32_t response) {
  hostsub::locstack::Call call;
  call.name = "locAPIGnssNiResponse";
  call.id = id;
  // The response travels in sessionMode, as Call has no field of its own for it.
  call.sessionMode = response;
  record(std::move(call));
}
void LocationAPIClientBase::locAPIRemoveAllGeofences() {
  // Recorded with no ids, and unlike the other geofence requests it queues no answer.
  record(idsCall("locAPIRemoveAllGeofences", 0, nullptr));
}

// ---- LBS adapter ---------------------------------------------------------------
LBSAdapter* LBSAdapter::get(uint64_t mask) {
  // Created once and not deleted, so the pointer stays valid until the process ends. The mask does
  // not select an adapter; it is recorded in `count` on each call.
  static LBSAdapter* adapter = new LBSAdapter();
  hostsub::locstack::Call call;
  call.name = "LBSAdapter::get";
  call.count = static_cast<size_t>(mask);
  record(std::move(call));
  return adapter;
}
void LBSAdapter::cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc, bool roaming) {
  hostsub::locstack::Call call;
  call.name = "cinfoInject";
  // The order in `ids` is cid, lac, mnc, mcc, roaming. Negative values wrap to unsigned: -1 is
  // recorded as 4294967295.
  call.ids = {static_cast<uint32_t>(cid), static_cast<uint32_t>(lac), static_cast<uint32_t>(mnc),
              static_cast<uint32_t>(mcc), roaming ? 1u : 0u};
  record(std::move(call));
}
void LBSAdapter::oosInform() {
  hostsub::locstack::Call call;
  call.name = "oosInform";
  record(std::move(call));
}
void LBSAdapter::niSuplInit(const char* supl, int length) {
  hostsub::locstack::Call call;
  call.name = "niSuplInit";
  call.count = static_cast<size_t>(length);
  // Copies by length, so zero bytes inside the message are kept. `count` holds the length as
  // passed, even when nothing is copied.
  if (supl != nullptr && length > 0) call.text.assign(supl, static_cast<size_t>(length));
  record(std::move(call));
}
void LBSAdapter::chargerStatusInject(int32_t status) {
  hostsub::locstack::Call call;
  call.name = "chargerStatusInject";
  call.id = static_cast<uint32_t>(status);
  record(std::move(call));
}

// ---- Wi-Fi database updater ----------------------------------------------------
namespace pivra_remote_api {
WiFiDBUpdater::WiFiDBUpdater() {
  // The same lock is held while updaters are notified, so the list cannot change under a delivery
  // on another thread.
  std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
  stack().wifiUpdaters.push_back(this);
}
WiFiDBUpdater::~WiFiDBUpdater() {
  std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
  auto& v = stack().wifiUpdaters;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}
void WiFiDBUpdater::sendAPListReq(int expireInDays) {
  hostsub::locstack::Call call;
  call.name = "sendAPListReq";
  call.id = static_cast<uint32_t>(expireInDays);
  record(std::move(call));
}
// Packs both lists into one record. `count` holds the number of locations and `id` the number of
// specials, which shows where `macs` splits: with two locations and one special, macs[0] and
// macs[1] are locations and macs[2] is the special, whose info is ids[0].
void WiFiDBUpdater::pushWiFiDB(std::vector<APLocationData>* locations, std::vector<APSpecialInfo>* specials,
                               int daysValid) {
  hostsub::locstack::Call call;
  call.name = "pushWiFiDB";
  call.sessionMode = static_cast<uint32_t>(daysValid);
  if (locations != nullptr) {
    call.count = locations->size();
    for (auto& l : *locations) call.macs.push_back(l.mac_R48b);
    if (!locations->empty()) {
      // Only the first location's values are kept, six of them, with the two integer fields
      // converted to float. The check for an empty list is needed because front() on one is
      // undefined.
      const APLocationData& f = locations->front();
      call.values = {f.latitude, f.longitude, f.max_antenna_range, f.horizontal_error,
                     static_cast<float>(f.reliability), static_cast<float>(f.valid_bits)};
    }
  }
  if (specials != nullptr) {
    call.id = static_cast<uint32_t>(specials->size());
    for (auto& s : *specials) {
      call.macs.push_back(s.mac_R48b);
      call.ids.push_back(s.info);
    }
  }
  record(std::move(call));
}
}  // namespace pivra_remote_api

namespace {
// The updater counterpart of toEveryClient: it walks a copy of the list and checks each entry
// against the live one, so an updater removed by an earlier notification is skipped.
template <typename F>
void toEveryUpdater(F f) {
  stack().thread.post([f]() mutable {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    std::vector<pivra_remote_api::WiFiDBUpdater*> now = stack().wifiUpdaters;
    for (auto* u : now) {
      auto& live = stack().wifiUpdaters;
      if (std::find(live.begin(), live.end(), u) != live.end()) f(u);
    }
  });
}
}  // namespace

// ---- data-item subscription ----------------------------------------------------
namespace {
// Records every data item it is told of, one "dataItem" call each: id, the
// Booleans then numbers in `ids` (Booleans as 0/1, numbers cut to 32 bits),
// the 64-bit numbers in `macs`, the texts joined with '|', and the bytes
// as `values`.
class RecordingObserver : public pivra_manager::IDataItemObserver {
 public:
  // Copies everything out of the items, so the record stays valid after the sender frees them. An
  // item with bools {true} and numbers {-1} gives ids {1, 4294967295}, while macs keeps all 64
  // bits of the number.
  void notify(const std::list<pivra_manager::IDataItemCore*>& dlist) override {
    for (const auto* item : dlist) {
      hostsub::locstack::Call call;
      call.name = "dataItem";
      call.id = static_cast<uint32_t>(item->getId());
      for (bool b : item->bools) call.ids.push_back(b ? 1u : 0u);
      for (int64_t n : item->numbers) {
        call.ids.push_back(static_cast<uint32_t>(n));
        call.macs.push_back(static_cast<uint64_t>(n));
      }
      // The separator goes before each text but the first: "a" and "b" become "a|b".
      for (size_t i = 0; i < item->texts.size(); i++) call.text += (i ? "|" : "") + item->texts[i];
      for (uint8_t b : item->bytes) call.values.push_back(b);
      // Each record carries the size of the whole list, so a reader can tell how many items
      // arrived in the same notify.
      call.count = dlist.size();
      record(std::move(call));
    }
  }
};
RecordingObserver gRecordingObserver;

// Queues `f` for the installed subscription callback. True means that a callback was installed and
// the task queued, not that it has run.
template <typename F>
bool toSubscriptionCallback(F f) {
  {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    if (stack().subscriptionCallback == nullptr) return false;
  }
  stack().thread.post([f]() mutable {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    // Tested again because the callback can be removed while the task waits; the call is then
    // dropped. If it was replaced, the new one receives it.
    if (stack().subscriptionCallback != nullptr) f(stack().subscriptionCallback);
  });
  return true;
}

// Keeps the order and any duplicates.
std::list<pivra_manager::e_DataItemId> idList(const std::vector<int>& ids) {
  std::list<pivra_manager::e_DataItemId> l;
  for (int id : ids) l.push_back(static_cast<pivra_manager::e_DataItemId>(id));
  return l;
}
}  // namespace

namespace pivra_manager {
IDataItemObserver* Subscription::mObserverObj = &gRecordingObserver;
Subscription* Subscription::getSubscriptionObj() {
  // The object holds no state; callers only need a stable, non-null pointer.
  static Subscription s;
  return &s;
}
void Subscription::setSubscriptionCallback(SubscriptionCallbackIface* callback) {
  // Held over the swap so that, for a caller on another thread, no call into the old callback is
  // still running when this returns. The caller may then destroy it.
  std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
  stack().subscriptionCallback = callback;
  hostsub::locstack::Call call;
  call.name = "setSubscriptionCallback";
  // Tells installing (1) from clearing (0) without keeping the pointer in the record.
  call.id = callback != nullptr ? 1u : 0u;
  record(std::move(call));
}
FrameworkActionRequest* FrameworkActionRequest::getFrameworkActionReqObj() {
  static FrameworkActionRequest f;
  return &f;
}
}  // namespace pivra_manager

// ---- location-technology manager and OS network-provider glue -------------------
namespace {
// Field accessors of the position record by field number.
#define PIVRA_FIELDS(X)                                                                                         \
  X(1, flag1) X(2, value2) X(3, flag3) X(4, value4) X(5, flag5) X(6, value6) X(7, flag7) X(8, value8)          \
  X(9, flag9) X(10, value10) X(11, flag11) X(12, value12) X(13, flag13) X(14, value14) X(15, flag15)           \
  X(16, value16) X(17, flag17) X(18, value18) X(19, value19) X(20, flag20) X(21, value21) X(22, flag22)        \
  X(23, value23) X(24, value24) X(25, value25) X(26, flag26) X(27, value27) X(28, flag28) X(29, value29)       \
  X(30, flag30) X(31, value31) X(32, flag32) X(33, value33) X(34, flag34) X(35, value35) X(36, flag36)         \
  X(37, value37) X(38, flag38) X(39, value39) X(40, flag40) X(41, value41) X(42, flag42) X(43, value43)        \
  X(44, flag44) X(45, value45)

// Fills the record from two tables indexed by field number: with flags[1] true and values[2] 5.0,
// flag1 becomes true and value2 becomes 5. Entries of the table that does not fit a field's type
// are ignored, as is index 0. `type` is not in the field list and stays 0.
pivra_manager::PivraLocation toPivra(const hostsub::locstack::PivraFix& fix) {
  pivra_manager::PivraLocation l{};
  // Flags take the flag table; values the value table.
#define PIVRA_SET(n, name) \
  l.name = std::is_same<decltype(l.name), bool>::value ? static_cast<decltype(l.name)>(fix.flags[n]) \
                                                       : static_cast<decltype(l.name)>(fix.values[n]);
  PIVRA_FIELDS(PIVRA_SET)
#undef PIVRA_SET
  return l;
}

// The reverse of toPivra. Flag fields leave their slot in `values` at zero and value fields leave
// theirs in `flags` false. 64-bit integers pass through a double, which is exact up to 2 to the
// power of 53.
hostsub::locstack::PivraFix fromPivra(const pivra_manager::PivraLocation& l) {
  hostsub::locstack::PivraFix fix{};
// Both branches are compiled for every field, so each assignment needs its cast even where the
// branch is not taken.
#define PIVRA_GET(n, name)                                             \
  if (std::is_same<decltype(l.name), bool>::value)                     \
    fix.flags[n] = static_cast<bool>(l.name);                          \
  else                                                                 \
    fix.values[n] = static_cast<double>(l.name);
  PIVRA_FIELDS(PIVRA_GET)
#undef PIVRA_GET
  return fix;
}

// Spreads a request over the general Call fields: provider type in `id`, update count in `count`,
// the three small integers in `ids`, the two 64-bit ones in `macs` with the interval second, and
// the displacement in `values`.
hostsub::locstack::Call requestCall(const char* name, const pivra_manager::PivraRequest& r) {
  hostsub::locstack::Call call;
  call.name = name;
  call.id = static_cast<uint32_t>(r.providerType);
  call.count = static_cast<size_t>(r.numUpdates);
  call.ids = {static_cast<uint32_t>(r.horizontalAccuracy), static_cast<uint32_t>(r.field7),
              static_cast<uint32_t>(r.field8)};
  call.macs = {static_cast<uint64_t>(r.reserved64), static_cast<uint64_t>(r.interval)};
  call.values = {r.displacement};
  return call;
}
}  // namespace

namespace pivra_manager {
OSFramework* OSFramework::getOSFramework() {
  static OSFramework f;
  return &f;
}
PivraManager* getPivraManager(OSFramework*) {
  // One manager for the process; the framework argument is not used.
  static PivraManager m;
  return &m;
}
// Stream numbers are the type plus 100, and subscribe() takes the 100 off again. Type 3 gives
// stream 103, is stored as 3 and is matched as 3 when a position is fired. The two places have to
// change together.
int PivraManager::streamOf(int streamType) { return 100 + streamType; }
void PivraManager::subscribe(IPivraListener* listener, int stream) {
  {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    stack().pivraListeners.emplace_back(listener, stream - 100);
  }
  hostsub::locstack::Call call;
  call.name = "pivraSubscribe";
  // The record keeps the stream number as passed (103), not the type stored in the list (3).
  call.id = static_cast<uint32_t>(stream);
  record(std::move(call));
}
// Called from another thread, this waits for a running delivery to end, so the listener is not
// called once it has returned.
void PivraManager::unsubscribe(IPivraListener* listener, int stream) {
  {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    auto& v = stack().pivraListeners;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& e) { return e.first == listener; }), v.end());
  }
  hostsub::locstack::Call call;
  call.name = "pivraUnsubscribe";
  call.id = static_cast<uint32_t>(stream);
  record(std::move(call));
}
void PivraManager::addRequest(const PivraRequest& request) { record(requestCall("pivraAddRequest", request)); }
void PivraManager::removeRequest(const PivraRequest& request) { record(requestCall("pivraRemoveRequest", request)); }

OsNpGlue* OsNpGlue::getInstance() {
  static OsNpGlue g;
  return &g;
}
void OsNpGlue::setCallback(IOsNpGlueCallback* callback) {
  // Waits for a glue request that is running on the stack thread, which is what lets the caller
  // free the old callback afterwards.
  std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
  stack().glueCallback = callback;
}
void OsNpGlue::onLocationChanged(const PivraLocation& location) {
  {
    // Scoped because record() below takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(stack().recordMutex);
    stack().glueLocation = location;
  }
  // The record only marks that a location came; its values are read through LastGlueLocation.
  hostsub::locstack::Call call;
  call.name = "glueLocationChanged";
  record(std::move(call));
}
}  // namespace pivra_manager

// ---- configuration reader and the assistance-data adapter's entry points --------
extern "C" void loc_read_conf(const char* conf_file_name, void* config_table, uint32_t table_length) {
  hostsub::locstack::Call call;
  call.name = "loc_read_conf";
  // A null path is recorded as an empty text, because building a std::string from null is
  // undefined.
  call.text = conf_file_name != nullptr ? conf_file_name : "";
  call.count = table_length;
  // The table is neither read nor filled; the record only says whether one was passed.
  call.id = config_table != nullptr ? 1u : 0u;
  record(std::move(call));
}
// Lets code in another library add a record through a plain C symbol, without access to the types
// in this namespace.
extern "C" void hostsub_locstack_record(const char* name, uint32_t value) {
  hostsub::locstack::Call call;
  call.name = name;
  call.id = value;
  record(std::move(call));
}

// ---- table entries used by libflp.so and libgnss.so --------------------------
extern "C" void hostsub_locstack_delete_aiding(GnssAidingData* data) {
  hostsub::locstack::Call call;
  call.name = "gnssDeleteAidingData";
  // A null request is still recorded, with the aiding fields left at zero.
  if (data != nullptr) call.aiding = *data;
  record(std::move(call));
}
extern "C" void hostsub_locstack_power_changes(FlpPowerStatusCallback callback) {
  Stack& s = stack();
  {
    // The callback is stored before the call is recorded, so a test that sees the call in Calls()
    // can already fire the status. The block releases the mutex for record().
    std::lock_guard<std::mutex> lock(s.recordMutex);
    s.powerCallback = callback;
  }
  hostsub::locstack::Call call;
  call.name = "getPowerStateChanges";
  record(std::move(call));
}
extern "C" void hostsub_locstack_agps_init(const AGnssExtCallbacks* callbacks) {
  hostsub::locstack::Call call;
  call.name = "agpsInit";
  // With a null table the function given earlier stays in place and the record has type 0. A table
  // whose statusCb is null clears it.
  if (callbacks != nullptr) {
    call.id = callbacks->type;
    std::lock_guard<std::mutex> lock(stack().recordMutex);
    stack().agnssStatusCallback = callbacks->statusCb;
  }
  record(std::move(call));
}
extern "C" void hostsub_locstack_agps_open(int agpsType, const char* apn, int apnLen, int bearerType) {
  hostsub::locstack::Call call;
  call.name = "agpsDataConnOpen";
  call.id = static_cast<uint32_t>(agpsType);
  call.count = static_cast<size_t>(apnLen);
  call.sessionMode = static_cast<uint32_t>(bearerType);
  // Takes exactly apnLen bytes, so the name needs no terminating zero. A null pointer or a length
  // of zero or less leaves the text empty.
  if (apn != nullptr && apnLen > 0) call.text.assign(apn, static_cast<size_t>(apnLen));
  record(std::move(call));
}
extern "C" void hostsub_locstack_agps_closed(int agpsType) {
  hostsub::locstack::Call call;
  call.name = "agpsDataConnClosed";
  call.id = static_cast<uint32_t>(agpsType);
  record(std::move(call));
}
extern "C" void hostsub_locstack_agps_failed(int agpsType) {
  hostsub::locstack::Call call;
  call.name = "agpsDataConnFailed";
  call.id = static_cast<uint32_t>(agpsType);
  record(std::move(call));
}
extern "C" bool hostsub_locstack_flp_null() { return stack().flpNull.load(); }
extern "C" bool hostsub_locstack_gnss_null() { return stack().gnssNull.load(); }

// ---- controls ----------------------------------------------------------------
namespace hostsub {
namespace locstack {

// Does not empty the task queue: tasks posted earlier still run, and what they record lands after
// the clear. A test that needs an empty record drains first.
void Reset() {
  Stack& s = stack();
  std::lock_guard<std::mutex> lock(s.recordMutex);
  s.calls.clear();
  s.scripted.clear();
  s.geofenceAnswer = LOCATION_ERROR_SUCCESS;
  s.flpNull = false;
  s.gnssNull = false;
  s.powerCallback = nullptr;
  s.agnssStatusCallback = nullptr;
}
std::vector<Call> Calls() {
  Stack& s = stack();
  std::lock_guard<std::mutex> lock(s.recordMutex);
  // Returns a copy, so the caller can look through it while other threads go on recording.
  return s.calls;
}
std::vector<Call> CallsNamed(const std::string& name) {
  std::vector<Call> out;
  // Loops over the snapshot from Calls() without holding the lock; matches keep the order in which
  // they were recorded.
  for (auto& c : Calls())
    if (c.name == name) out.push_back(c);
  return out;
}
void ScriptResult(const std::string& name, uint32_t result) {
  Stack& s = stack();
  std::lock_guard<std::mutex> lock(s.recordMutex);
  // Replaces an answer still pending for the same name, so two in a row leave only the second.
  s.scripted[name] = result;
}
void SetFlpInterfaceNull(bool null) { stack().flpNull = null; }
void SetGnssInterfaceNull(bool null) { stack().gnssNull = null; }
void SetGeofenceAnswer(LocationError error) {
  Stack& s = stack();
  std::lock_guard<std::mutex> lock(s.recordMutex);
  s.geofenceAnswer = error;
}
size_t ClientCount() {
  Stack& s = stack();
  // Waits while another thread is delivering a notification, since the dispatch lock covers the
  // whole delivery.
  std::lock_guard<std::recursive_mutex> lock(s.dispatchMutex);
  return s.clients.size();
}

// Reports the mask twice to each client: first through the virtual method, then through the table
// entry if it is set.
void FireCapabilities(uint32_t mask) {
  toEveryClient([mask](LocationAPIClientBase* c) {
    auto& cb = LocStackAccess::callbacks(c);
    c->onCapabilitiesCb(mask);
    if (cb.capabilitiesCb) cb.capabilitiesCb(mask);
  });
}
void FireTracking(const Location& location) {
  toEveryClient([location](LocationAPIClientBase* c) {
    auto& cb = LocStackAccess::callbacks(c);
    if (cb.trackingCb) cb.trackingCb(location);
  });
}
void FireBatching(size_t count, std::vector<Location> locations, BatchingOptions options) {
  // Mutable because the client is given a non-const pointer into the captured list. That list is
  // shared by the clients of one delivery and is gone after it.
  toEveryClient([count, locations, options](LocationAPIClientBase* c) mutable {
    auto& cb = LocStackAccess::callbacks(c);
    if (cb.batchingCb) cb.batchingCb(count, locations.data(), options);
  });
}
void FireBatchingStatus(BatchingStatusInfo info, std::vector<uint32_t> tripIds) {
  toEveryClient([info, tripIds](LocationAPIClientBase* c) {
    auto& cb = LocStackAccess::callbacks(c);
    if (cb.batchingStatusCb) cb.batchingStatusCb(info, tripIds.data(), tripIds.size());
  });
}
void FireGeofenceBreach(size_t count, std::vector<uint32_t> ids, const Location& location, uint32_t type,
                        uint64_t timestamp) {
  // The capture by value also copies `location`, which is a reference here and could be gone when
  // the task runs.
  toEveryClient([=](LocationAPIClientBase* c) mutable {
    auto& cb = LocStackAccess::callbacks(c);
    // `ids` points into the captured vector, so it is valid only while the callback runs.
    GeofenceBreachNotification n{sizeof(GeofenceBreachNotification), count, ids.data(), location, type, timestamp};
    if (cb.geofenceBreachCb) cb.geofenceBreachCb(n);
  });
}
void FireGeofenceStatus(uint32_t available, uint32_t techType) {
  toEveryClient([=](LocationAPIClientBase* c) {
    auto& cb = LocStackAccess::callbacks(c);
    if (cb.geofenceStatusCb) cb.geofenceStatusCb({sizeof(GeofenceStatusNotification), available, techType});
  });
}
void FireGeofenceResponse(const std::string& kind, size_t count, std::vector<LocationError> errors,
                          std::vector<uint32_t> ids) {
  // A kind that matches none of these calls nothing. `count` goes out as given and need not match
  // the length of either list.
  toEveryClient([=](LocationAPIClientBase* c) mutable {
    if (kind == "add") c->onAddGeofencesCb(count, errors.data(), ids.data());
    if (kind == "remove") c->onRemoveGeofencesCb(count, errors.data(), ids.data());
    if (kind == "pause") c->onPauseGeofencesCb(count, errors.data(), ids.data());
    if (kind == "resume") c->onResumeGeofencesCb(count, errors.data(), ids.data());
  });
}
bool FirePowerStatus(bool on) {
  Stack& s = stack();
  FlpPowerStatusCallback cb;
  {
    std::lock_guard<std::mutex> lock(s.recordMutex);
    // The pointer is copied under the lock and the copy is what the task calls, so a Reset after
    // this point does not cancel a call already queued.
    cb = s.powerCallback;
  }
  if (cb == nullptr) return false;
  s.thread.post([cb, on] { cb(on); });
  return true;
}
void FireGnssNi(uint32_t id, const GnssNiNotification& notification) {
  // The notification holds over 4 KB of text buffers. Sharing one copy spares the repeated copying
  // as the lambda moves into the task; each client still receives its own by value.
  auto n = std::make_shared<GnssNiNotification>(notification);
  toEveryClient([id, n](LocationAPIClientBase* c) {
    auto& cb = LocStackAccess::callbacks(c);
    if (cb.gnssNiCb) cb.gnssNiCb(id, *n);
  });
}
bool FireAgnssStatus(uint8_t type, uint8_t status, uint32_t ipV4Addr) {
  Stack& s = stack();
  AGnssExtStatusIpV4Cb cb;
  {
    std::lock_guard<std::mutex> lock(s.recordMutex);
    cb = s.agnssStatusCallback;
  }
  if (cb == nullptr) return false;
  // The arguments are packed now, with the reserved half-word zero, and the 8-byte word is passed
  // on by value.
  AGnssExtStatusIpV4 word{type, status, 0, ipV4Addr};
  s.thread.post([cb, word] { cb(word); });
  return true;
}
void StartTrackingStream(const Location& location) {
  // Set before the first step is posted; otherwise that step could find the flag off and end the
  // stream at once.
  stack().streaming = true;
  stack().thread.post([location] { streamOnce(location); });
}
void StopTrackingStream() { stack().streaming = false; }
void FireWifiApList(std::vector<ApEntry> entries) {
  toEveryUpdater([entries](pivra_remote_api::WiFiDBUpdater* u) {
    // Built anew for each updater, so what one does to its list does not reach the next. The list
    // is destroyed after the call, and an updater that wants the entries later has to copy them.
    std::vector<pivra_remote_api::WiFiDBUpdater::APInfo> list;
    for (const ApEntry& e : entries) {
      pivra_remote_api::WiFiDBUpdater::APInfo info{};
      info.mac_R48b = e.mac;
      info.cell_type = e.cellType;
      info.cell_id1 = e.region[0];
      info.cell_id2 = e.region[1];
      info.cell_id3 = e.region[2];
      info.cell_id4 = e.region[3];
      // Copies at most 8 bytes and leaves the rest zero. The valid length is passed on unchecked:
      // name "abc" with length 12 gives three letters, five zeros and a count of 12.
      for (size_t i = 0; i < e.name.size() && i < sizeof(info.ssid); i++) info.ssid[i] = static_cast<uint8_t>(e.name[i]);
      info.ssid_valid_byte_count = e.validLength;
      list.push_back(info);
    }
    u->apListUpdate(&list);
  });
}
void FireWifiStatus(bool success, const std::string& text) {
  // Captures the text as a string of its own; the pointer passed on is valid only during the call.
  toEveryUpdater([success, text](pivra_remote_api::WiFiDBUpdater* u) { u->statusUpdate(success, text.c_str()); });
}
void FireWifiServiceRequest() {
  toEveryUpdater([](pivra_remote_api::WiFiDBUpdater* u) { u->serviceRequest(); });
}
void FireWifiAttachVm() {
  toEveryUpdater([](pivra_remote_api::WiFiDBUpdater* u) { u->notifyCallbackEnv(); });
}
bool FireUpdateSubscribe(std::vector<int> ids, bool subscribe) {
  // The id list is built on the stack thread as a temporary and lives until the callback returns.
  return toSubscriptionCallback(
      [ids, subscribe](pivra_manager::SubscriptionCallbackIface* cb) { cb->updateSubscribe(idList(ids), subscribe); });
}
bool FireRequestData(std::vector<int> ids) {
  return toSubscriptionCallback([ids](pivra_manager::SubscriptionCallbackIface* cb) { cb->requestData(idList(ids)); });
}
bool FireUnsubscribeAll() {
  return toSubscriptionCallback([](pivra_manager::SubscriptionCallbackIface* cb) { cb->unsubscribeAll(); });
}
bool FireTurnOnModule(int id, int timeout) {
  return toSubscriptionCallback([id, timeout](pivra_manager::SubscriptionCallbackIface* cb) {
    cb->turnOnModule(static_cast<pivra_manager::e_DataItemId>(id), timeout);
  });
}
bool FireTurnOffModule(int id) {
  return toSubscriptionCallback([id](pivra_manager::SubscriptionCallbackIface* cb) {
    cb->turnOffModule(static_cast<pivra_manager::e_DataItemId>(id));
  });
}
void SetObserverPresent(bool present) {
  // While removed, readers of mObserverObj find null. The observer itself is not destroyed, so
  // putting it back restores recording.
  pivra_manager::Subscription::mObserverObj = present ? &gRecordingObserver : nullptr;
}
void FirePivraLocation(int streamType, const PivraFix& fix) {
  // Converted before posting, so the caller may change or drop `fix` as soon as this returns.
  pivra_manager::PivraLocation location = toPivra(fix);
  stack().thread.post([streamType, location] {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    // Loops over a copy so that a listener can subscribe or unsubscribe from its callback without
    // invalidating the iteration.
    auto now = stack().pivraListeners;
    for (auto& [listener, type] : now)
      if (type == streamType) listener->onLocationChanged(location, 0);
  });
}
void FirePivraStatus(int streamType, int status) {
  stack().thread.post([streamType, status] {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    auto now = stack().pivraListeners;
    for (auto& [listener, type] : now)
      if (type == streamType) listener->onStatusChanged(status);
  });
}
// Counts subscriptions, not distinct listeners: one that subscribed twice to the type counts as
// two.
size_t PivraListenerCount(int streamType) {
  std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
  size_t n = 0;
  for (auto& e : stack().pivraListeners)
    if (e.second == streamType) n++;
  return n;
}
bool FireGlueSetRequest(int64_t interval, float displacement, int numUpdates) {
  {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    // Answers false at once when nothing is installed. The task tests again, because the slot can
    // be emptied before it runs; nothing is recorded in that case, although true was returned.
    if (stack().glueCallback == nullptr) return false;
  }
  stack().thread.post([interval, displacement, numUpdates] {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    if (stack().glueCallback == nullptr) return;
    pivra_manager::PivraRequest r{};
    r.providerType = 2;
    r.numUpdates = numUpdates;
    r.interval = interval;
    r.displacement = displacement;
    // The request lives on this frame, so the pointer is valid only during onSetRequest.
    int answer = stack().glueCallback->onSetRequest(&r);
    hostsub::locstack::Call call;
    call.name = "glueSetRequestAnswer";
    // An answer of -1 is recorded as 4294967295.
    call.id = static_cast<uint32_t>(answer);
    record(std::move(call));
  });
  return true;
}
bool FireGlueStopRequest() {
  {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    if (stack().glueCallback == nullptr) return false;
  }
  stack().thread.post([] {
    std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
    if (stack().glueCallback != nullptr) stack().glueCallback->onStopRequest();
  });
  return true;
}
PivraFix LastGlueLocation() {
  std::lock_guard<std::mutex> lock(stack().recordMutex);
  // All zeros and false until the glue has been given its first location; after that the latest
  // one stays until another replaces it.
  return fromPivra(stack().glueLocation);
}
size_t WifiUpdaterCount() {
  std::lock_guard<std::recursive_mutex> lock(stack().dispatchMutex);
  return stack().wifiUpdaters.size();
}
// Covers tasks queued before the call, not those that they post in turn. If a fired notification
// makes a client call locAPIAddGeofences, the answer can land behind the marker, and a second
// Drain is needed to wait for it.
bool Drain(std::chrono::milliseconds timeout) { return stack().thread.drain(timeout); }

}  // namespace locstack
}  // namespace hostsub
