// Test-only JNI library: hosts the vendor location service in the test's
// JVM process under "gnss_vendor" over the HIDL runtime substitute, lets the
// test end it (its clients are told of its death, as when its process dies)
// and start it again, and reaches the location stack substitute's controls.
#include <SystemStatus.h>
#include <hidl/HidlTransportSupport.h>
#include <hostsub/gnsshal_control.h>
#include <hostsub/hidl_control.h>
#include <hostsub/locstack_control.h>
#include <jni.h>

#include <cstdio>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <vendor/hlv/gnss/1.2/ILocHidlGnss.h>

#include "LocHidlDebugReportService.h"
#include "LocHidlFlpService.h"
#include "LocHidlGeofenceService.h"
#include "LocHidlGnss.h"
#include "LocHidlPivraProvider.h"
#include "LocHidlPivraSubscription.h"
#include "LocHidlRilInfoMonitor.h"
#include "LocHidlWiFiDBReceiver.h"

namespace {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;
using namespace ::vendor::hlv::gnss::V1_0;
using namespace ::vendor::hlv::gnss::V1_0::implementation;
namespace stack = hostsub::locstack;

// Death links made on the hosted service's objects since it started.
struct Link {
  // A strong reference: the client's recipient stays alive until the link is removed or reported,
  // even if the client drops its own reference.
  sp<hidl_death_recipient> recipient;
  uint64_t cookie;
  // Weak, so that an entry in the list does not keep a service object alive after its root has let
  // go of it.
  wp<IBase> who;
};
// Guards the globals of this unit: the links and their count, both roots, the AGNSS callback and
// the WWAN call log. It is not recursive, so client code (death recipients, callbacks) has to run
// with it released.
std::mutex gMutex;
std::vector<Link> gLinks;
// Keeps the hosted service and, through its members, its extensions alive from startService to
// killService.
sp<ILocHidlGnss> gRoot;
// A running total: neither unlinkToDeath nor killService lowers it. After 3 links, a kill and 3
// new links it reads 6, which is how a test can see that clients linked again.
int gLinkCount = 0;

// A service object whose death can be reported to the clients linked to it.
template <typename T>
class Killable : public T {
 public:
  using T::T;
  // Stores the link instead of passing it to the base class, so killService decides when the death
  // is reported. A null recipient is refused with false, which LinkedHandle::acquire takes as a
  // failed link. Linking the same recipient twice makes two entries, each reported with its own
  // cookie.
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override {
    if (recipient == nullptr) return false;
    std::lock_guard<std::mutex> lock(gMutex);
    // The cast to IBase picks the same base pointer that unlinkToDeath compares with; both places
    // have to use the same conversion for a link to be found again.
    gLinks.push_back({recipient, cookie, wp<IBase>(static_cast<IBase*>(this))});
    gLinkCount++;
    return true;
  }
  // Removes one entry per call, the oldest that matches. Both recipient and object must match,
  // because LinkedHandle-style clients may use one recipient with several objects. False means
  // that no such link was found, for instance because killService has already taken the list.
  Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override {
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto it = gLinks.begin(); it != gLinks.end(); ++it) {
      if (it->recipient == recipient && it->who == wp<IBase>(static_cast<IBase*>(this))) {
        // erase() invalidates the iterator, so the loop has to be left right here.
        gLinks.erase(it);
        return true;
      }
    }
    return false;
  }
};

// The AGNSS client callback last registered with the hosted service, so that
// the test can report what the service itself never reports.
sp<::android::hardware::gnss::V1_0::IAGnssCallback> gAGnssCallback;

// Passes calls on to the real extension and just notes the callback on the way. It is not wrapped
// in Killable, so a death link made on it does not show up in linkCount.
class RecordingAGnss : public LocHidlAGnss {
 public:
  using LocHidlAGnss::LocHidlAGnss;
  Return<void> setCallback(
      const sp<::android::hardware::gnss::V1_0::IAGnssCallback>& callback) override {
    {
      // The lock ends with this block, before the base class gets the callback, so whatever the
      // base class does with it runs without gMutex.
      std::lock_guard<std::mutex> lock(gMutex);
      gAGnssCallback = callback;
    }
    return LocHidlAGnss::setCallback(callback);
  }
};

// The service root with extensions whose deaths the test controls.
class TestRoot : public LocHidlGnss {
 public:
  using LocHidlGnss::LocHidlGnss;
  // Built on the first call and then kept, so callers of one root share one object. It wraps the
  // platform AGNSS extension of the same root; if that call fails in transport, it is built around
  // null instead.
  Return<sp<ILocHidlAGnss>> getExtensionLocHidlAGnss() override {
    if (mAGnssExt == nullptr) {
      auto platform = getExtensionAGnss();
      mAGnssExt = new RecordingAGnss(
          platform.isOk() ? static_cast<sp<::android::hardware::gnss::V1_0::IAGnss>>(platform)
                          : nullptr);
    }
    return mAGnssExt;
  }
  Return<sp<ILocHidlFlpService>> getExtensionLocHidlFlpService() override {
    // Made on first use and kept in the member, as in the getters below. A root started after a
    // kill has empty members, so clients that reconnect get new objects that have no links yet.
    if (mFlp == nullptr) mFlp = new Killable<LocHidlFlpService>();
    return sp<ILocHidlFlpService>(mFlp);
  }
  Return<sp<ILocHidlGeofenceService>> getExtensionLocHidlGeofenceService() override {
    if (mGeofence == nullptr) mGeofence = new Killable<LocHidlGeofenceService>();
    return sp<ILocHidlGeofenceService>(mGeofence);
  }
  Return<sp<ILocHidlDebugReportService>> getExtensionLocHidlDebugReportService() override {
    if (mDebug == nullptr) mDebug = new Killable<LocHidlDebugReportService>();
    return sp<ILocHidlDebugReportService>(mDebug);
  }
  Return<sp<ILocHidlWiFiDBReceiver>> getExtensionLocHidlWiFiDBReceiver() override {
    if (mWifi == nullptr) mWifi = new Killable<LocHidlWiFiDBReceiver>();
    return sp<ILocHidlWiFiDBReceiver>(mWifi);
  }
  Return<sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraNetworkProvider() override {
    // The network and fused providers are the same class and differ in the constructor argument: 2
    // here, 1 for the fused one. Swapping them would swap the streams that the two getters serve.
    if (mNetwork == nullptr) mNetwork = new Killable<LocHidlPivraProvider>(2);
    return sp<ILocHidlPivraProvider>(mNetwork);
  }
  Return<sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraFusedProvider() override {
    if (mFused == nullptr) mFused = new Killable<LocHidlPivraProvider>(1);
    return sp<ILocHidlPivraProvider>(mFused);
  }
  Return<sp<ILocHidlPivraOsNpGlue>> getExtensionLocHidlPivraOsNpGlue() override {
    if (mGlue == nullptr) mGlue = new Killable<LocHidlPivraOsNpGlue>();
    return sp<ILocHidlPivraOsNpGlue>(mGlue);
  }
  Return<sp<ILocHidlPivraSubscription>> getExtensionLocHidlPivraSubscription() override {
    if (mSub == nullptr) mSub = new Killable<LocHidlPivraSubscription>();
    return sp<ILocHidlPivraSubscription>(mSub);
  }
  Return<sp<ILocHidlRilInfoMonitor>> getExtensionLocHidlRilInfoMonitor() override {
    if (mRil == nullptr) mRil = new Killable<LocHidlRilInfoMonitor>();
    return sp<ILocHidlRilInfoMonitor>(mRil);
  }

 private:
  // Held by interface type although Killable objects are stored; linkToDeath is virtual, so the
  // calls still reach the overrides. The root's references end with the root.
  sp<ILocHidlAGnss> mAGnssExt;
  sp<ILocHidlFlpService> mFlp;
  sp<ILocHidlGeofenceService> mGeofence;
  sp<ILocHidlDebugReportService> mDebug;
  sp<ILocHidlRilInfoMonitor> mRil;
  sp<ILocHidlWiFiDBReceiver> mWifi;
  sp<ILocHidlPivraSubscription> mSub;
  sp<ILocHidlPivraProvider> mNetwork;
  sp<ILocHidlPivraProvider> mFused;
  sp<ILocHidlPivraOsNpGlue> mGlue;
};

// A version 1.2 service (nothing in the system serves one): its WWAN
// receiver records what reaches it and lets the test fire its callbacks.
namespace v12 = ::vendor::hlv::gnss::V1_2;
// Uses two locks: mMutex for the callback of this instance, gMutex for the call log that instances
// share. No method holds both at once. The log is static, so it survives a new startService12.
class TestWwanReceiver : public v12::ILocHidlWWANDBReceiver {
 public:
  // init and registerWWANDBUpdater write the same slot, so the later call wins, and one
  // unregisterWWANDBUpdater empties it whichever of the two had filled it.
  Return<bool> init(const sp<v12::ILocHidlWWANDBReceiverCallback>& cb) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mCallback = cb;
    return true;
  }
  Return<void> registerWWANDBUpdater(const sp<v12::ILocHidlWWANDBReceiverCallback>& cb) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mCallback = cb;
    return ::android::hardware::Void();
  }
  Return<void> unregisterWWANDBUpdater() override {
    std::lock_guard<std::mutex> lock(mMutex);
    mCallback.clear();
    return ::android::hardware::Void();
  }
  Return<void> sendBSListRequest(int32_t days) override {
    stack::Call c;
    c.name = "sendBSListRequest";
    // The general call record has no field for days, so `id` carries it here; in pushBSWWANDB
    // below `id` carries the number of specials instead.
    c.id = static_cast<uint32_t>(days);
    record(c);
    return ::android::hardware::Void();
  }
  Return<void> pushBSWWANDB(const ::android::hardware::hidl_vec<LocHidlBsLocationData>& locs,
                            int16_t n,
                            const ::android::hardware::hidl_vec<LocHidlBsSpecialInfo>& specs,
                            int16_t m, int32_t days) override {
    stack::Call c;
    c.name = "pushBSWWANDB";
    // The count is recorded as the caller gave it, not taken from locs.size(), so a count that
    // differs from the list length stays visible to the test. The three numbers land in count, id
    // and sessionMode, and lastWwanPush reads them back in that order.
    c.count = static_cast<size_t>(n);
    c.id = static_cast<uint32_t>(m);
    c.sessionMode = static_cast<uint32_t>(days);
    // Just the first location is kept. With an empty list, ids and values stay empty and
    // lastWwanPush returns the three leading numbers alone.
    if (locs.size() > 0) {
      const auto& f = locs[0];
      // lastWwanPush hands these out by position, so their order is part of what the Java tests
      // rely on.
      c.ids = {f.cellType,
               f.cellRegionID1,
               f.cellRegionID4,
               f.valid_bits,
               f.horizontal_confidence,
               f.altitude_confidence,
               f.altitude_reliability};
      c.values = {f.latitude, f.longitude, f.altitude};
    }
    for (const auto& s : specs) c.macs.push_back(s.info);
    (void)locs;
    record(c);
    return ::android::hardware::Void();
  }
  // Returns a strong reference of its own, so the caller can use the callback after the lock is
  // released, even if the client unregisters meanwhile.
  sp<v12::ILocHidlWWANDBReceiverCallback> callback() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCallback;
  }

 private:
  // Takes gMutex itself, so it must not be called with that lock held. It is static and gets no
  // instance state, since the log belongs to all instances.
  static void record(stack::Call c) {
    std::lock_guard<std::mutex> lock(gMutex);
    gWwanCalls.push_back(std::move(c));
  }
  std::mutex mMutex;
  sp<v12::ILocHidlWWANDBReceiverCallback> mCallback;

 public:
  // Read directly by lastWwanPush and wwanCallCount, which therefore have to hold gMutex while
  // they walk it.
  static std::vector<stack::Call> gWwanCalls;
};
std::vector<stack::Call> TestWwanReceiver::gWwanCalls;

class TestRoot12 : public v12::ILocHidlGnss {
 public:
  Return<sp<v12::ILocHidlWWANDBReceiver>> getExtensionLocHidlWWANDBReceiver() override {
    return sp<v12::ILocHidlWWANDBReceiver>(receiver);
  }
  // Created together with the root and public, so that fireWwan can reach the same receiver that
  // clients obtained through the getter.
  sp<TestWwanReceiver> receiver = new TestWwanReceiver();
};
// Set by startService12 and left alone by killService, so fireWwan can still find the receiver
// after the service manager has been reset.
sp<TestRoot12> gRoot12;

// Copies the text so that the JNI buffer can be released before returning. If the characters
// cannot be had, the result is an empty string and there is nothing to release. `s` has to be a
// non-null reference.
std::string str(JNIEnv* env, jstring s) {
  const char* c = env->GetStringUTFChars(s, nullptr);
  std::string out = c != nullptr ? c : "";
  if (c != nullptr) env->ReleaseStringUTFChars(s, c);
  return out;
}

stack::Call lastCall(JNIEnv* env, jstring name) {
  auto calls = stack::CallsNamed(str(env, name));
  // With no call of that name, a default-constructed record stands in, since back() on an empty
  // vector is undefined. Callers cannot tell the two cases apart from the result; callCount can.
  return calls.empty() ? stack::Call() : calls.back();
}

Location makeLocation(double lat, double lon, uint16_t flags) {
  Location l{};
  l.size = sizeof(Location);
  l.flags = flags;
  l.timestamp = 1700000000000ull;
  l.latitude = lat;
  l.longitude = lon;
  l.altitude = 12.5;
  l.speed = 3.5f;
  l.bearing = 90.0f;
  l.accuracy = 4.0f;
  l.verticalAccuracy = 6.0f;
  l.speedAccuracy = 0.5f;
  l.bearingAccuracy = 2.0f;
  return l;
}

}  // namespace

extern "C" {

// Starts (or starts again) the service under "gnss_vendor"; getService
// waits at most 200 ms for a missing one.
JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_startService(JNIEnv*, jclass) {
  // Set before registration, so that clients looking for a service that is not there give up
  // quickly instead of holding up the test.
  hostsub::hidl::SetServiceWaitTimeout(std::chrono::milliseconds(200));
  // The root is wrapped too, so links that clients make on the root itself are recorded along with
  // those on its extensions.
  sp<TestRoot> root = new Killable<TestRoot>(hostsub::gnsshal::NewGnss("1.1"));
  // A failed registration returns before gRoot is touched, so a service started earlier stays in
  // place.
  if (root->registerAsService("gnss_vendor") != ::android::OK) return JNI_FALSE;
  std::lock_guard<std::mutex> lock(gMutex);
  gRoot = root;
  return JNI_TRUE;
}

// Ends the service as its process would end: it leaves the service manager,
// every client linked to one of its objects is told, and its objects go.
JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_killService(JNIEnv*, jclass) {
  // Comes first: a client may answer the death notice by asking for the service at once, and it
  // must not get the dying one back from the service manager.
  hostsub::hidl::ResetServiceManager();
  std::vector<Link> links;
  sp<ILocHidlGnss> root;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The list is taken out under the lock and walked after it. serviceDied runs client code that
    // may link again, and linkToDeath would then wait for gMutex forever. Links made during the
    // walk go into the fresh list and are not reported as dead here.
    links.swap(gLinks);
    root = std::move(gRoot);
    gRoot.clear();
  }
  // Goes in the order the links were made, one call per link with its own cookie. `root` is still
  // held, so the extension objects behind `who` exist while the recipients run.
  for (auto& l : links) l.recipient->serviceDied(l.cookie, l.who);
  links.clear();
  // Released after the recipients are told and outside gMutex, because dropping the last reference
  // runs the destructors of the root and its extensions.
  root.clear();
  // Waits up to five seconds; unlike the drain native, it ignores whether that was enough.
  stack::Drain(std::chrono::seconds(5));
}

// Death links made so far on service objects.
JNIEXPORT jint JNICALL Java_com_halvern_location_test_LocStack_linkCount(JNIEnv*, jclass) {
  // Tests should compare two readings, before and after a step, since the total is never set back
  // to zero.
  std::lock_guard<std::mutex> lock(gMutex);
  return gLinkCount;
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_reset(JNIEnv*, jclass) {
  // Resets the stack substitute only. The death links, their count and the WWAN call log live in
  // this unit and keep their contents, so wwanCallCount goes on counting from where it was.
  stack::Reset();
}

JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_drain(JNIEnv*, jclass) {
  return stack::Drain(std::chrono::seconds(5)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_halvern_location_test_LocStack_callCount(JNIEnv* env, jclass,
                                                                         jstring name) {
  // Sees the calls logged by the stack substitute. Those of TestWwanReceiver are kept in its own
  // log and are counted by wwanCallCount.
  return static_cast<jint>(stack::CallsNamed(str(env, name)).size());
}

// The last call of `name`: id, session mode, count, interval (ms), distance
// (m), options mode, aiding delete-all, satellite mask, common mask.
JNIEXPORT jlongArray JNICALL Java_com_halvern_location_test_LocStack_lastCall(JNIEnv* env, jclass,
                                                                              jstring name) {
  stack::Call c = lastCall(env, name);
  // Java gets these by index, so the order has to match the list above. The size 9 is repeated in
  // the two array calls below and must change with it.
  jlong v[9] = {static_cast<jlong>(c.id),
                static_cast<jlong>(c.sessionMode),
                static_cast<jlong>(c.count),
                static_cast<jlong>(c.options.minInterval),
                static_cast<jlong>(c.options.minDistance),
                static_cast<jlong>(c.options.mode),
                c.aiding.deleteAll ? 1 : 0,
                static_cast<jlong>(c.aiding.svMask),
                static_cast<jlong>(c.aiding.commonMask)};
  jlongArray out = env->NewLongArray(9);
  // A failed allocation returns null with the Java exception left pending, so the test sees the
  // OutOfMemoryError. The other array-returning natives here handle it the same way.
  if (out != nullptr) env->SetLongArrayRegion(out, 0, 9, v);
  return out;
}

JNIEXPORT jstring JNICALL Java_com_halvern_location_test_LocStack_lastCallText(JNIEnv* env, jclass,
                                                                               jstring name) {
  // Without a recorded call this is the text of a default record, not null; lastItemText, in
  // contrast, returns null.
  return env->NewStringUTF(lastCall(env, name).text.c_str());
}

JNIEXPORT jintArray JNICALL Java_com_halvern_location_test_LocStack_lastCallIds(JNIEnv* env, jclass,
                                                                                jstring name) {
  stack::Call c = lastCall(env, name);
  jintArray out = env->NewIntArray(static_cast<jsize>(c.ids.size()));
  // The ids are converted to signed 32-bit numbers, so large ones turn negative: 4000000000
  // arrives as -294967296, and the Java side has to expect that.
  std::vector<jint> v(c.ids.begin(), c.ids.end());
  if (out != nullptr && !v.empty())
    env->SetIntArrayRegion(out, 0, static_cast<jsize>(v.size()), v.data());
  return out;
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireCapabilities(JNIEnv*, jclass,
                                                                                jint mask) {
  stack::FireCapabilities(static_cast<uint32_t>(mask));
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireTracking(JNIEnv*, jclass,
                                                                            jdouble lat,
                                                                            jdouble lon,
                                                                            jint flags) {
  // Only the low 16 bits of `flags` survive the cast: 0x10001 becomes 0x0001.
  stack::FireTracking(makeLocation(lat, lon, static_cast<uint16_t>(flags)));
}

// `count` is passed as given with `n` locations at latitudes 1, 2, 3 ...
JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireBatching(JNIEnv*, jclass,
                                                                            jint count, jint n,
                                                                            jint mode) {
  std::vector<Location> locations;
  // Latitude and longitude move together, so three entries are (1, 10), (2, 11) and (3, 12), each
  // with the flag bits 0xff. A list that arrives shifted, shortened or reordered can be recognised
  // by its coordinates.
  for (jint i = 0; i < n; i++) locations.push_back(makeLocation(1.0 + i, 10.0 + i, 0xff));
  BatchingOptions options{};
  options.size = sizeof(options);
  options.batchingMode = static_cast<decltype(options.batchingMode)>(mode);
  // `count` is not checked against the vector, which lets a test announce more or fewer locations
  // than it supplies.
  stack::FireBatching(static_cast<size_t>(count), locations, options);
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireBatchingStatus(JNIEnv* env,
                                                                                  jclass,
                                                                                  jint status,
                                                                                  jintArray ids) {
  std::vector<uint32_t> v(static_cast<size_t>(env->GetArrayLength(ids)));
  // An empty array skips the copy, as there is nothing to read. The cast is valid because jint and
  // uint32_t have the same size and differ in sign only; negative ids keep their bit pattern.
  if (!v.empty())
    env->GetIntArrayRegion(ids, 0, static_cast<jsize>(v.size()), reinterpret_cast<jint*>(v.data()));
  BatchingStatusInfo info{};
  info.size = sizeof(info);
  info.batchingStatus = static_cast<decltype(info.batchingStatus)>(status);
  stack::FireBatchingStatus(info, v);
}

JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_firePowerStatus(JNIEnv*, jclass,
                                                                                   jboolean on) {
  return stack::FirePowerStatus(on != 0) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireGeofenceBreach(
    JNIEnv* env, jclass, jint count, jintArray ids, jint type, jdouble lat, jdouble lon,
    jint flags) {
  std::vector<uint32_t> v(static_cast<size_t>(env->GetArrayLength(ids)));
  if (!v.empty())
    env->GetIntArrayRegion(ids, 0, static_cast<jsize>(v.size()), reinterpret_cast<jint*>(v.data()));
  // As with batching, `count` goes through unchecked and may differ from the number of ids.
  stack::FireGeofenceBreach(static_cast<size_t>(count), v,
                            makeLocation(lat, lon, static_cast<uint16_t>(flags)),
                            static_cast<uint32_t>(type), 5);
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireGeofenceStatus(JNIEnv*, jclass,
                                                                                  jint available) {
  stack::FireGeofenceStatus(static_cast<uint32_t>(available), 1);
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireGeofenceResponse(
    JNIEnv* env, jclass, jstring kind, jintArray errors, jintArray ids) {
  std::vector<LocationError> e(static_cast<size_t>(env->GetArrayLength(errors)));
  // Read into jints first and converted one by one, because the storage of the enum cannot be
  // assumed to match a jint array.
  std::vector<jint> ev(e.size());
  if (!ev.empty()) env->GetIntArrayRegion(errors, 0, static_cast<jsize>(ev.size()), ev.data());
  for (size_t i = 0; i < e.size(); i++) e[i] = static_cast<LocationError>(ev[i]);
  std::vector<uint32_t> v(static_cast<size_t>(env->GetArrayLength(ids)));
  if (!v.empty())
    env->GetIntArrayRegion(ids, 0, static_cast<jsize>(v.size()), reinterpret_cast<jint*>(v.data()));
  // The count is the number of ids. An error array of another length is passed on as it is, so a
  // test that wants one error per id has to supply equal lengths.
  stack::FireGeofenceResponse(str(env, kind), v.size(), e, v);
}

// Geofence requests are answered with this error code from now on.
JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_setGeofenceAnswer(JNIEnv*, jclass,
                                                                                 jint error) {
  stack::SetGeofenceAnswer(static_cast<LocationError>(error));
}

JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireAgnssStatus(JNIEnv*, jclass,
                                                                                   jint type,
                                                                                   jint status,
                                                                                   jint ip) {
  // Type and status are cut to 8 bits, so 260 would arrive as 4. The address keeps all its 32
  // bits, including when Java passes it as a negative int.
  return stack::FireAgnssStatus(static_cast<uint8_t>(type), static_cast<uint8_t>(status),
                                static_cast<uint32_t>(ip))
             ? JNI_TRUE
             : JNI_FALSE;
}

// An IPv6 connection status straight to the registered AGNSS callback; false
// when none is registered.
JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireAgnssStatusIpV6(JNIEnv*,
                                                                                       jclass,
                                                                                       jint type,
                                                                                       jint status) {
  // The callback is copied under the lock and called after it, since it runs client code that may
  // register again and so need gMutex. The local reference keeps it alive if it is replaced
  // meanwhile.
  sp<::android::hardware::gnss::V1_0::IAGnssCallback> callback;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    callback = gAGnssCallback;
  }
  // Also reached when the client registered null. killService does not clear the record, so the
  // callback registered last stays reachable after a kill.
  if (callback == nullptr) return JNI_FALSE;
  ::android::hardware::gnss::V1_0::IAGnssCallback::AGnssStatusIpV6 s{};
  s.type = static_cast<uint8_t>(type);
  s.status = static_cast<uint8_t>(status);
  // The initialiser has zeroed the other 15 bytes, so the address is ::1; a receiver that reverses
  // or shortens the bytes yields something else.
  s.ipV6Addr[15] = 1;
  // Tells whether the call got through, not what the client did with the status.
  return callback->agnssStatusIpV6Cb(s).isOk() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireGnssNi(
    JNIEnv* env, jclass, jint id, jint type, jint options, jstring requestor, jstring message) {
  GnssNiNotification n{};
  n.size = sizeof(n);
  n.type = static_cast<uint32_t>(type);
  n.options = static_cast<uint16_t>(options);
  n.timeout = 30;
  n.timeoutResponse = 1;
  // snprintf cuts a text that is too long for the fixed array and still ends it with a zero byte;
  // a plain copy could run past the end.
  snprintf(n.requestor, sizeof(n.requestor), "%s", str(env, requestor).c_str());
  snprintf(n.message, sizeof(n.message), "%s", str(env, message).c_str());
  n.requestorEncoding = 1;
  n.messageEncoding = 9;
  stack::FireGnssNi(static_cast<uint32_t>(id), n);
}

// Status items: `n` of each kind, item i carrying i + 1 in its first field.
JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_setStatusReports(JNIEnv*, jclass,
                                                                                jint n) {
  // Each pass of the loop adds one item to every list, so the lists all have length `n`, and an
  // `n` of 0 hands over empty lists. Among the payload fields just mGpsEpheValid varies with the
  // item; the others are constants, and the time stamps tell the items apart.
  loc_core::SystemStatusReports r;
  for (jint i = 0; i < n; i++) {
    // Writes the times of the common base. The second and fourth numbers are fixed and the others
    // move with the item: item 2 gets {1002, 5} and {2002, 6}, so mixing up the two times shows.
    auto stamp = [&](loc_core::SystemStatusItemBase& b) {
      b.mUtcTime = {1000 + i, 5};
      b.mUtcReported = {2000 + i, 6};
    };
    loc_core::SystemStatusEphemeris e;
    stamp(e);
    e.mGpsEpheValid = static_cast<uint32_t>(i + 1);
    e.mGloEpheValid = 7;
    // Wider than 32 bits on purpose of the check: cut to 32 bits it would read 0x22334455.
    e.mBdsEpheValid = 0x1122334455ull;
    e.mGalEpheValid = 9;
    e.mQzssEpheValid = 3;
    r.mEphemeris.push_back(e);
    loc_core::SystemStatusInjectedPosition p;
    stamp(p);
    p.mEpiValidity = 1;
    // 45.5 and 7.25 are exact in binary, like the other constants of this item, so widening them
    // from float to double changes nothing and tests can compare for equality.
    p.mEpiLat = 45.5f;
    p.mEpiLon = 7.25f;
    p.mEpiAlt = 300.0f;
    p.mEpiHepe = 20.0f;
    p.mEpiAltUnc = 8.0f;
    p.mEpiSrc = 2;
    r.mInjectedPosition.push_back(p);
    loc_core::SystemStatusBestPosition b;
    stamp(b);
    b.mBestLat = 45.5f;
    b.mBestLon = 7.25f;
    b.mBestAlt = 310.0f;
    b.mBestHepe = 10.0f;
    b.mBestAltUnc = 4.0f;
    r.mBestPosition.push_back(b);
    loc_core::SystemStatusTimeAndClock t;
    stamp(t);
    t.mGpsWeek = 2300;
    // Above the signed 32-bit maximum of 2147483647; read as a signed int it would become
    // -294967296.
    t.mGpsTowMs = 4000000000u;
    t.mTimeValid = 2;
    t.mTimeSource = 1;
    r.mTimeAndClock.push_back(t);
    loc_core::SystemStatusXoState x;
    stamp(x);
    x.mXoState = 200;
    r.mXoState.push_back(x);
    loc_core::SystemStatusRfAndParams rf;
    stamp(rf);
    // Nine different values, 100 to 108, so two fields that are swapped on the way to Java do not
    // go unnoticed.
    for (int k = 0; k < 9; k++) rf.mValues[k] = 100 + k;
    r.mRfAndParams.push_back(rf);
    // This kind gets no payload, just the time stamps, so those are what a test can compare.
    loc_core::SystemStatusErrRecovery er;
    stamp(er);
    r.mErrRecovery.push_back(er);
    loc_core::SystemStatusPdr pdr;
    stamp(pdr);
    pdr.mFixInfoMask = 0x55;
    r.mPdr.push_back(pdr);
    loc_core::SystemStatusSvHealth h;
    stamp(h);
    // Different numbers for the three groups, so taking one group for another changes the result.
    h.mGood.mGps = 1;
    h.mUnknown.mGps = 2;
    h.mBad.mGps = 3;
    r.mSvHealth.push_back(h);
    loc_core::SystemStatusXtra xt;
    stamp(xt);
    xt.mXtraValidMask = 0x7f;
    // Ages run from 10 to 16, again all different so that their order can be checked.
    for (int k = 0; k < 7; k++) xt.mAges[k] = static_cast<uint32_t>(10 + k);
    r.mXtra.push_back(xt);
    loc_core::SystemStatusPositionFailure pf;
    stamp(pf);
    // Both halves are non-zero, 9 above and 4 below, so losing either 32-bit half is noticed.
    pf.mFixInfoMask = 0x0000000900000004ull;
    r.mPositionFailure.push_back(pf);
  }
  stack::SetSystemStatusReports(r);
}

// The addresses of the last Wi-Fi database push: locations, then specials.
JNIEXPORT jlongArray JNICALL Java_com_halvern_location_test_LocStack_lastPushMacs(JNIEnv* env,
                                                                                  jclass) {
  // The string made here is a local reference that the JVM frees when the native returns. With no
  // push so far, the default record leads to an empty array.
  stack::Call c = lastCall(env, env->NewStringUTF("pushWiFiDB"));
  jlongArray out = env->NewLongArray(static_cast<jsize>(c.macs.size()));
  std::vector<jlong> v(c.macs.begin(), c.macs.end());
  if (out != nullptr && !v.empty())
    env->SetLongArrayRegion(out, 0, static_cast<jsize>(v.size()), v.data());
  return out;
}

// The first location of the last push: latitude, longitude, range, error,
// reliability, valid bits.
JNIEXPORT jfloatArray JNICALL Java_com_halvern_location_test_LocStack_lastPushValues(JNIEnv* env,
                                                                                     jclass) {
  stack::Call c = lastCall(env, env->NewStringUTF("pushWiFiDB"));
  jfloatArray out = env->NewFloatArray(static_cast<jsize>(c.values.size()));
  // The vector already holds floats and is copied without conversion, so values that began as
  // doubles come back with float precision.
  if (out != nullptr && !c.values.empty())
    env->SetFloatArrayRegion(out, 0, static_cast<jsize>(c.values.size()), c.values.data());
  return out;
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireWifiApList(JNIEnv* env, jclass,
                                                                              jlongArray macs,
                                                                              jstring name,
                                                                              jint validLength) {
  std::vector<stack::ApEntry> entries;
  jsize n = env->GetArrayLength(macs);
  std::vector<jlong> v(static_cast<size_t>(n));
  if (n > 0) env->GetLongArrayRegion(macs, 0, n, v.data());
  for (jsize i = 0; i < n; i++) {
    // The entries differ in their address only; cell type, regions, name and valid length are the
    // same for all. The four region numbers are distinct, so their order can be checked.
    stack::ApEntry e{};
    e.mac = static_cast<uint64_t>(v[static_cast<size_t>(i)]);
    e.cellType = 2;
    e.region[0] = 1;
    e.region[1] = 2;
    e.region[2] = 3;
    e.region[3] = 4;
    e.name = str(env, name);
    // Given separately from the name and cut to 8 bits. It may be shorter or longer than the text,
    // which lets a test see whether the receiver respects it.
    e.validLength = static_cast<uint8_t>(validLength);
    entries.push_back(e);
  }
  stack::FireWifiApList(entries);
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireWifiStatus(JNIEnv* env, jclass,
                                                                              jboolean ok,
                                                                              jstring text) {
  stack::FireWifiStatus(ok != 0, str(env, text));
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireWifiServiceRequest(JNIEnv*,
                                                                                      jclass) {
  stack::FireWifiServiceRequest();
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireWifiAttachVm(JNIEnv*, jclass) {
  stack::FireWifiAttachVm();
}

// The data items of the last notification that carried `id`: for the last
// item with that id, its Booleans then numbers (cut to 32 bits), or its
// bytes when `bytes` is set. Null when there was none.
JNIEXPORT jintArray JNICALL Java_com_halvern_location_test_LocStack_lastItem(JNIEnv* env, jclass,
                                                                             jint id,
                                                                             jboolean bytes) {
  auto calls = stack::CallsNamed("dataItem");
  // Walks from the newest record to the oldest, so the first match is the latest item with that
  // id.
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->id != static_cast<uint32_t>(id)) continue;
    std::vector<jint> v;
    // The bytes are kept in the record's float vector, the other numbers in `ids`. A float holds
    // any byte value exactly, so the conversion back loses nothing.
    if (bytes)
      for (float f : it->values) v.push_back(static_cast<jint>(f));
    else
      for (uint32_t x : it->ids) v.push_back(static_cast<jint>(x));
    jintArray out = env->NewIntArray(static_cast<jsize>(v.size()));
    if (out != nullptr && !v.empty())
      env->SetIntArrayRegion(out, 0, static_cast<jsize>(v.size()), v.data());
    return out;
  }
  // Null means that the item was never notified; an item that carried no such numbers gives an
  // empty array instead.
  return nullptr;
}

JNIEXPORT jstring JNICALL Java_com_halvern_location_test_LocStack_lastItemText(JNIEnv* env, jclass,
                                                                               jint id) {
  auto calls = stack::CallsNamed("dataItem");
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->id == static_cast<uint32_t>(id)) return env->NewStringUTF(it->text.c_str());
  return nullptr;
}

// The 64-bit numbers of the last item with `id`.
JNIEXPORT jlongArray JNICALL Java_com_halvern_location_test_LocStack_lastItemLongs(JNIEnv* env,
                                                                                   jclass,
                                                                                   jint id) {
  auto calls = stack::CallsNamed("dataItem");
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->id != static_cast<uint32_t>(id)) continue;
    // The record's `macs` vector is used for 64-bit numbers in general, so values that lastItem
    // would cut to 32 bits can be read in full here.
    std::vector<jlong> v(it->macs.begin(), it->macs.end());
    jlongArray out = env->NewLongArray(static_cast<jsize>(v.size()));
    if (out != nullptr && !v.empty())
      env->SetLongArrayRegion(out, 0, static_cast<jsize>(v.size()), v.data());
    return out;
  }
  return nullptr;
}

// A helper, not a native: static keeps it out of the library's exported names although it stands
// inside the extern "C" block. The array must not be null; an empty one gives an empty vector.
static std::vector<int> intsOf(JNIEnv* env, jintArray a) {
  std::vector<int> v(static_cast<size_t>(env->GetArrayLength(a)));
  if (!v.empty())
    env->GetIntArrayRegion(a, 0, static_cast<jsize>(v.size()), reinterpret_cast<jint*>(v.data()));
  return v;
}

JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireUpdateSubscribe(
    JNIEnv* env, jclass, jintArray ids, jboolean on) {
  return stack::FireUpdateSubscribe(intsOf(env, ids), on != 0) ? JNI_TRUE : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireRequestData(JNIEnv* env,
                                                                                   jclass,
                                                                                   jintArray ids) {
  return stack::FireRequestData(intsOf(env, ids)) ? JNI_TRUE : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireUnsubscribeAll(JNIEnv*,
                                                                                      jclass) {
  return stack::FireUnsubscribeAll() ? JNI_TRUE : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireTurnOnModule(JNIEnv*, jclass,
                                                                                    jint id,
                                                                                    jint timeout) {
  return stack::FireTurnOnModule(id, timeout) ? JNI_TRUE : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireTurnOffModule(JNIEnv*,
                                                                                     jclass,
                                                                                     jint id) {
  return stack::FireTurnOffModule(id) ? JNI_TRUE : JNI_FALSE;
}

// A position on a stream: flags of the given field numbers set; value
// field n carries n + 0.5 (the source field 45 carries `source`).
JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_firePivraLocation(
    JNIEnv* env, jclass, jint stream, jintArray flags, jint source) {
  stack::PivraFix fix{};
  for (int n = 1; n <= 45; n++) fix.values[n] = n + 0.5;
  // Has to follow the loop, which has just put 45.5 into this slot.
  fix.values[45] = source;
  // The numbers are used as indexes unchecked, so tests must stay within 1 to 45. Flags {1, 45}
  // with source 2 mark field 1, holding 1.5, and field 45, holding 2; the other fields keep their
  // values but stay unflagged.
  for (int f : intsOf(env, flags)) fix.flags[f] = true;
  stack::FirePivraLocation(stream, fix);
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_firePivraStatus(JNIEnv*, jclass,
                                                                               jint stream,
                                                                               jint status) {
  stack::FirePivraStatus(stream, status);
}

JNIEXPORT jint JNICALL Java_com_halvern_location_test_LocStack_pivraListenerCount(JNIEnv*, jclass,
                                                                                  jint stream) {
  return static_cast<jint>(stack::PivraListenerCount(stream));
}

JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireGlueSetRequest(
    JNIEnv*, jclass, jlong interval, jfloat displacement, jint n) {
  return stack::FireGlueSetRequest(interval, displacement, n) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_halvern_location_test_LocStack_fireGlueStopRequest(JNIEnv*,
                                                                                       jclass) {
  return stack::FireGlueStopRequest() ? JNI_TRUE : JNI_FALSE;
}

// The last glue location: for each field 1 to 45, its flag (1/0) or its
// value, as doubles.
JNIEXPORT jdoubleArray JNICALL Java_com_halvern_location_test_LocStack_lastGlueLocation(JNIEnv* env,
                                                                                        jclass) {
  stack::PivraFix fix = stack::LastGlueLocation();
  // One slot more than there are fields, so that the index equals the field number; slot 0 stays
  // 0.
  jdouble v[46] = {};
  // A set flag hides the value: field 3 reads 1.0 when flagged, and its plain value, say 3.5, when
  // not.
  for (int n = 1; n <= 45; n++) v[n] = fix.flags[n] ? 1.0 : fix.values[n];
  jdoubleArray out = env->NewDoubleArray(46);
  if (out != nullptr) env->SetDoubleArrayRegion(out, 0, 46, v);
  return out;
}

// The last provider request of `name`: provider type, updates, accuracy,
// the two last fields, interval; and its displacement via lastPushValues.
JNIEXPORT jlongArray JNICALL
Java_com_halvern_location_test_LocStack_lastPivraRequest(JNIEnv* env, jclass, jstring name) {
  stack::Call c = lastCall(env, name);
  jlong v[6] = {static_cast<jlong>(c.id), static_cast<jlong>(c.count), 0, 0, 0, 0};
  // Copies at most three ids into slots 2 to 4. A request that recorded fewer leaves the rest at 0
  // instead of reading past the end.
  for (size_t i = 0; i < 3 && i < c.ids.size(); i++) v[2 + i] = static_cast<jlong>(c.ids[i]);
  if (c.macs.size() > 1) v[5] = static_cast<jlong>(c.macs[1]);
  jlongArray out = env->NewLongArray(6);
  if (out != nullptr) env->SetLongArrayRegion(out, 0, 6, v);
  return out;
}

JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_startService12(JNIEnv*, jclass) {
  sp<TestRoot12> root = new TestRoot12();
  // Uses the same name as the other service, so clients looking for "gnss_vendor" can meet this
  // one. Its objects are not Killable, so links on them are not counted and killService does not
  // report their death.
  root->registerAsService("gnss_vendor");
  std::lock_guard<std::mutex> lock(gMutex);
  gRoot12 = root;
}

// The last WWAN push: locations, specials, days, then the first location's
// cell type, region ids 1 and 4, valid bits, horizontal and altitude
// confidence, altitude reliability; -1 when there was none.
JNIEXPORT jlongArray JNICALL Java_com_halvern_location_test_LocStack_lastWwanPush(JNIEnv* env,
                                                                                  jclass) {
  std::vector<jlong> v;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto it = TestWwanReceiver::gWwanCalls.rbegin(); it != TestWwanReceiver::gWwanCalls.rend();
         ++it) {
      // Requests for a base station list share this log and have to be skipped to find the last
      // push.
      if (it->name != "pushBSWWANDB") continue;
      // In order: the location count, the special count and the days, as pushBSWWANDB stored them.
      // With one location, its seven numbers follow and the array has ten entries; with none it
      // has three.
      v = {static_cast<jlong>(it->count), static_cast<jlong>(it->id),
           static_cast<jlong>(it->sessionMode)};
      for (uint32_t x : it->ids) v.push_back(static_cast<jlong>(x));
      break;
    }
    // A push yields at least three numbers, so an empty vector can only mean that none was found.
    if (v.empty()) v = {-1};
  }
  jlongArray out = env->NewLongArray(static_cast<jsize>(v.size()));
  if (out != nullptr) env->SetLongArrayRegion(out, 0, static_cast<jsize>(v.size()), v.data());
  return out;
}

JNIEXPORT jint JNICALL Java_com_halvern_location_test_LocStack_wwanCallCount(JNIEnv* env, jclass,
                                                                             jstring name) {
  // The text is fetched before the lock, so gMutex covers just the walk over the log and no JNI
  // call.
  std::string n = str(env, name);
  std::lock_guard<std::mutex> lock(gMutex);
  jint count = 0;
  for (auto& c : TestWwanReceiver::gWwanCalls)
    if (c.name == n) count++;
  return count;
}

// Fires the WWAN callbacks on the stack thread: attach, then a list of
// `n` base stations (`size` as the size argument), a status and a service
// request.
JNIEXPORT void JNICALL Java_com_halvern_location_test_LocStack_fireWwan(JNIEnv*, jclass, jint n,
                                                                        jint size) {
  sp<TestWwanReceiver> receiver;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gRoot12 != nullptr) receiver = gRoot12->receiver;
  }
  if (receiver == nullptr) return;
  // gMutex is already released here, so the receiver's own lock is taken alone. A client that has
  // unregistered leaves null, and then nothing is fired.
  sp<v12::ILocHidlWWANDBReceiverCallback> cb = receiver->callback();
  if (cb == nullptr) return;
  // A new std::thread is unknown to the JVM, so attachVmOnCallback has to come before the
  // callbacks that may call Java. The join makes the native return after the last callback has
  // finished, so the test can check the results at once.
  std::thread([cb, n, size] {
    cb->attachVmOnCallback();
    ::android::hardware::hidl_vec<v12::ILocHidlWWANDBReceiverCallback::LocHidlBsInfo> list(
        static_cast<size_t>(n));
    // The second number grows with the index (10, 11, 12 ...) to tell stations apart; the last
    // exceeds the signed 32-bit range. `n` must not be negative, as it also sizes the list above.
    for (jint i = 0; i < n; i++) list[static_cast<size_t>(i)] = {3, 10u + i, 20, 30, 4000000000u};
    // `size` may differ from the list length. deliverObjectList takes the smaller of such a pair:
    // 2 entries with size 5 give 2 objects, and a size of 0 or less gives an empty array.
    cb->bsListUpdateCallback(list, size);
    cb->statusUpdateCallback(false, "wwan");
    cb->serviceRequestCallback();
  }).join();
}

}  // extern "C"
