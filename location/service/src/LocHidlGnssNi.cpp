/*
 * Carries network-initiated requests from the location API to one vendor client and returns the
 * user's answers. Setting a vendor callback creates the API client, which then converts
 * notifications and capability masks and calls that callback. Answers come in through respond and
 * go down through the same API client, so a callback has to be set first. One mutex covers
 * creating, using and deleting the API client; when the vendor client dies, the API client is
 * deleted and a new callback can be set.
 */
#include "LocHidlGnssNi.h"

#include <SystemStatus.h>

#include <atomic>
#include <cstring>

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;

namespace {
constexpr const char* kTag = "LocSvc_HIDL_GnssNi";
constexpr const char* kClientTag = "LocSvc_HIDL_NiClient";
// Shared by the service objects of the process, so that death registrations get different cookies.
std::atomic<uint64_t> sCookie{0};

// A text field of the notification, up to its first zero byte and never
// past its end.
template <size_t N>
hidl_string fieldText(const char (&field)[N]) {
  return hidl_string(field, strnlen(field, N));
}
}  // namespace

// ---- client ----------------------------------------------------------------
LocHidlNiClient::LocHidlNiClient(const sp<ILocHidlGnssNiCallback>& callback) : mGnssCbIface(callback) {
  LOC_LOGV(kClientTag, "%s", "LocHidlNiClient");
  LocationCallbacks callbacks{};
  callbacks.size = sizeof(LocationCallbacks);
  // The lambda holds a bare this, so the API must stop calling it before the object is gone; the
  // destructor therefore starts with the disconnect.
  callbacks.gnssNiCb = [this](uint32_t id, GnssNiNotification n) { onGnssNiCb(id, n); };
  locAPISetCallbacks(callbacks);
}

LocHidlNiClient::~LocHidlNiClient() {
  locAPIDisconnect();
  mGnssCbIface.clear();
}

void LocHidlNiClient::gnssNiRespond(int32_t id, uint8_t userResponse) {
  LOC_LOGD(kClientTag, "%s]: (%d %d)", __func__, id, userResponse);
  // Answers 1 to 3 pass through and everything else becomes 4: 2 stays 2, while 0 and 9 both give
  // 4.
  const uint32_t response = userResponse >= 1 && userResponse <= 3 ? userResponse : 4u;
  locAPIGnssNiResponse(static_cast<uint32_t>(id), response);
}

void LocHidlNiClient::onCapabilitiesCb(uint32_t mask) {
  LOC_LOGV(kClientTag, "%s] capabilities mask 0x%x", __func__, mask);
  if (mGnssCbIface == nullptr) {
    LOC_LOGE(kClientTag, "mGnssCbIface NULL");
    return;
  }
  // Renumbers the capability bits. Mask 0x51 has bits 0, 4 and 6 set, so word becomes 1 + 32 + 2 =
  // 35; bits 0 to 3 count as one, however many of them are set.
  uint32_t word = 0;
  if ((mask & 0x0fu) != 0) word |= 1u;
  if ((mask & (1u << 6)) != 0) word |= 2u;
  if ((mask & (1u << 7)) != 0) word |= 4u;
  if ((mask & (1u << 4)) != 0) word |= 32u;
  if ((mask & (1u << 5)) != 0) word |= 64u;
  LOC_TRACE_CB(kClientTag);
  auto r = mGnssCbIface->gnssCapabilitiesCb(word);
  if (!r.isOk()) LOC_LOGE(kClientTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlNiClient::onGnssNiCb(uint32_t id, const GnssNiNotification& n) {
  if (mGnssCbIface == nullptr) return;
  ILocHidlGnssNiCallback::GnssNiNotificationExt out{};
  out.notificationId = static_cast<int32_t>(id);
  // Types 0 to 3 move up by one, which leaves 0 for a value out of range: 3 becomes 4, and 7
  // becomes 0.
  out.niType = n.type <= 3 ? static_cast<uint8_t>(n.type + 1) : 0;
  out.notifyFlags = n.options & 0x7u;
  out.timeoutSec = n.timeout;
  // Here 3 and 4 both give 3, and a value outside 1 to 4 gives 0.
  out.defaultResponse = n.timeoutResponse == 1 ? 1 : n.timeoutResponse == 2 ? 2
                        : (n.timeoutResponse == 3 || n.timeoutResponse == 4) ? 3 : 0;
  out.requestorId = fieldText(n.requestor);
  out.notificationMessage = fieldText(n.message);
  out.requestorIdEncoding = n.requestorEncoding <= 3 ? n.requestorEncoding : 0;
  out.notificationIdEncoding = n.messageEncoding <= 3 ? n.messageEncoding : 0;
  out.extras = fieldText(n.extras);
  out.esEnabled = loc_core::ContextBase::mGps_conf[4] != 0;
  LOC_TRACE_CB(kClientTag);
  auto r = mGnssCbIface->niNotifyCbExt(out);
  if (!r.isOk()) LOC_LOGE(kClientTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

// ---- service ---------------------------------------------------------------
LocHidlGnssNi::~LocHidlGnssNi() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Unlinked while mCallback still names the peer that the link was made to.
  if (mDeathRecipient != nullptr && mCallback != nullptr) mDeathRecipient->unregisterFromPeer(mCallback);
  delete mNiClient;
  mNiClient = nullptr;
  mCallback.clear();
  mDeathRecipient.clear();
  mGnssNi.clear();
}

void LocHidlGnssNi::onClientDeath() {
  LOC_LOGE(kTag, "%s]: ILocHidlGnssNiCallback died.", "serviceDied");
  std::lock_guard<std::mutex> lock(mMutex);
  // Deleting the client also disconnects it from the API. With the pointer null, respond only
  // logs, and setVendorCallback accepts a new callback.
  delete mNiClient;
  mNiClient = nullptr;
}

Return<void> LocHidlGnssNi::setCallback(const sp<::android::hardware::gnss::V1_0::IGnssNiCallback>&) {
  LOC_TRACE_IN(kTag);
  LOC_LOGE(kTag, "%s] Unexpected invocation !", __func__);
  return Void();
}

Return<void> LocHidlGnssNi::respond(int32_t notifId, uint8_t userResponse) {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  if (mNiClient == nullptr) {
    LOC_LOGE(kTag, "PIVRA API Client null !");
    return Void();
  }
  mNiClient->gnssNiRespond(notifId, userResponse);
  return Void();
}

Return<void> LocHidlGnssNi::setVendorCallback(const sp<ILocHidlGnssNiCallback>& callback) {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  // The first callback stays until its client dies. A second one is dropped with a log line, and
  // the caller gets the same empty result as on success.
  if (mNiClient != nullptr) {
    LOC_LOGE(kTag, "mNiClient not null !");
    return Void();
  }
  // The mutex is held to the end, so a death reported meanwhile on another thread waits until the
  // client, the recipient and the callback are all in place.
  mNiClient = new LocHidlNiClient(callback);
  if (mDeathRecipient == nullptr) mDeathRecipient = makeOwnerDeathRecipient(this, &LocHidlGnssNi::onClientDeath);
  mDeathRecipient->registerToPeer(callback, sCookie++);
  mCallback = callback;
  return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
