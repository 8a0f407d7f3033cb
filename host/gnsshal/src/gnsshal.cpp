// The platform GNSS implementation substitute: one recording IGnss object
// per factory call, with fixed extension objects.
#include <hostsub/gnsshal_control.h>

#include <atomic>
#include <mutex>

namespace {
using namespace android::hardware::gnss::V1_0;
using android::sp;
using android::hardware::Return;
using android::hardware::Void;

// Records the calls made on substitute GNSS objects as text lines and answers them with a preset
// Boolean. NewGnss creates a HostGnss, which owns its extension objects; its methods and those of
// the extensions append to one shared list that tests read through Calls. The list, the answer and
// the factory flag are global to the library, so they cover all objects at once and Reset is
// needed between tests. The mutex guards the list, while the two flags are atomic and are read
// without it.
std::mutex gMutex;
std::vector<std::string> gCalls;
std::atomic<bool> gAnswer{true};
std::atomic<bool> gFactoryNull{false};

// Takes the text by value so that temporaries are moved into the list, and locks because calls may
// come from several threads.
void record(std::string call) {
  std::lock_guard<std::mutex> lock(gMutex);
  gCalls.push_back(std::move(call));
}

class HostAGnss : public IAGnss {
 public:
  Return<void> setCallback(const sp<IAGnssCallback>& cb) override {
    record(std::string("AGnss.setCallback ") + (cb != nullptr ? "cb" : "null"));
    return Void();
  }
  Return<bool> dataConnClosed() override { return answer("AGnss.dataConnClosed"); }
  Return<bool> dataConnFailed() override { return answer("AGnss.dataConnFailed"); }
  Return<bool> setServer(uint8_t type, const android::hardware::hidl_string& host, int32_t port) override {
    // to_string widens the uint8_t to int, so type 1 is logged as the digit 1 and not as a control
    // character: "AGnss.setServer 1 host 7275".
    return answer("AGnss.setServer " + std::to_string(type) + " " + std::string(host.c_str()) + " " +
                  std::to_string(port));
  }
  Return<bool> dataConnOpen(const android::hardware::hidl_string& apn, uint8_t ipType) override {
    return answer("AGnss.dataConnOpen " + std::string(apn.c_str()) + " " + std::to_string(ipType));
  }

 private:
  // Logs first and then reads the preset answer, so a call is recorded even when it reports false.
  static Return<bool> answer(std::string call) {
    record(std::move(call));
    return gAnswer.load();
  }
};

class HostGnssNi : public IGnssNi {
 public:
  Return<void> setCallback(const sp<IGnssNiCallback>&) override {
    record("GnssNi.setCallback");
    return Void();
  }
  Return<void> respond(int32_t id, uint8_t response) override {
    record("GnssNi.respond " + std::to_string(id) + " " + std::to_string(response));
    return Void();
  }
};

class HostGnss : public IGnss {
 public:
  explicit HostGnss(std::string version) : mVersion(std::move(version)) {}
  const std::string& version() const { return mVersion; }
  Return<bool> setCallback(const sp<IGnssCallback>& cb) override {
    // Logs only whether a callback was given. The pointer is not kept, so no events are delivered
    // to it.
    record(std::string("setCallback ") + (cb != nullptr ? "cb" : "null"));
    return gAnswer.load();
  }
  Return<bool> start() override { return answer("start"); }
  Return<bool> stop() override { return answer("stop"); }
  Return<void> cleanup() override {
    record("cleanup");
    return Void();
  }
  Return<bool> injectTime(int64_t t, int64_t ref, int32_t unc) override {
    return answer("injectTime " + std::to_string(t) + " " + std::to_string(ref) + " " + std::to_string(unc));
  }
  Return<bool> injectLocation(double lat, double lon, float acc) override {
    // to_string prints six decimals, so 48.5 is logged as "48.500000" and expected strings must be
    // written that way.
    return answer("injectLocation " + std::to_string(lat) + " " + std::to_string(lon) + " " + std::to_string(acc));
  }
  Return<void> deleteAidingData(uint16_t flags) override {
    record("deleteAidingData " + std::to_string(flags));
    return Void();
  }
  Return<bool> setPositionMode(uint8_t mode, uint32_t rec, uint32_t interval, uint32_t acc, uint32_t time) override {
    return answer("setPositionMode " + std::to_string(mode) + " " + std::to_string(rec) + " " +
                  std::to_string(interval) + " " + std::to_string(acc) + " " + std::to_string(time));
  }
  // This getter leaves no entry in the call list; of the extension getters only those for AGnss
  // and GnssNi do.
  Return<sp<IAGnssRil>> getExtensionAGnssRil() override { return mAGnssRil; }
  Return<sp<IGnssGeofencing>> getExtensionGnssGeofencing() override { return mGeofencing; }
  Return<sp<IAGnss>> getExtensionAGnss() override {
    record("getExtensionAGnss");
    return mAGnss;
  }
  Return<sp<IGnssNi>> getExtensionGnssNi() override {
    record("getExtensionGnssNi");
    return mNi;
  }
  Return<sp<IGnssMeasurement>> getExtensionGnssMeasurement() override { return mMeasurement; }
  Return<sp<IGnssNavigationMessage>> getExtensionGnssNavigationMessage() override { return mNavigation; }
  Return<sp<IGnssXtra>> getExtensionXtra() override { return mXtra; }
  Return<sp<IGnssConfiguration>> getExtensionGnssConfiguration() override { return mConfiguration; }
  Return<sp<IGnssDebug>> getExtensionGnssDebug() override { return mDebug; }
  Return<sp<IGnssBatching>> getExtensionGnssBatching() override { return mBatching; }

 private:
  Return<bool> answer(std::string call) {
    record(std::move(call));
    return gAnswer.load();
  }
  std::string mVersion;
  // The extensions are created together with the object and held for its lifetime, so repeated
  // getter calls return the same instance.
  sp<IAGnssRil> mAGnssRil = new IAGnssRil;
  sp<IGnssGeofencing> mGeofencing = new IGnssGeofencing;
  sp<IAGnss> mAGnss = new HostAGnss;
  sp<IGnssNi> mNi = new HostGnssNi;
  sp<IGnssMeasurement> mMeasurement = new IGnssMeasurement;
  sp<IGnssNavigationMessage> mNavigation = new IGnssNavigationMessage;
  sp<IGnssXtra> mXtra = new IGnssXtra;
  sp<IGnssConfiguration> mConfiguration = new IGnssConfiguration;
  sp<IGnssDebug> mDebug = new IGnssDebug;
  sp<IGnssBatching> mBatching = new IGnssBatching;
};
}  // namespace

namespace hostsub {
namespace gnsshal {
// Returns a copy made under the lock, so the caller can walk it while further calls are recorded.
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCalls;
}
// Restores the defaults of the log and both flags. Objects already handed out stay valid and keep
// recording.
void Reset() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCalls.clear();
  gAnswer = true;
  gFactoryNull = false;
}
// Takes effect at once for existing objects too, as they read the flag on each call.
void SetAnswer(bool answer) { gAnswer = answer; }
void SetFactoryNull(bool null) { gFactoryNull = null; }
std::string VersionOf(const sp<IGnss>& gnss) {
  // The cast gives null for a null pointer and for an IGnss of another class; both lead to an
  // empty string.
  auto* g = dynamic_cast<HostGnss*>(gnss.get());
  return g != nullptr ? g->version() : "";
}
// The raw pointer carries no reference yet, so the caller must put it in an sp to have it
// released.
IGnss* NewGnss(const std::string& version) { return new HostGnss(version); }
}  // namespace gnsshal
}  // namespace hostsub

// C linkage keeps the symbol name unmangled, so it can be declared or looked up by its plain name
// outside this source.
extern "C" bool hostsub_gnsshal_factory_null() { return gFactoryNull.load(); }
