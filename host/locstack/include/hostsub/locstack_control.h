// Test controls of the location stack substitute (libflp.so, libgnss.so and
// the location API client base): every call is recorded, answers can be
// scripted, and notifications are fired from the stack's own thread.
// Not part of the outside interface.
#ifndef HOSTSUB_LOCSTACK_CONTROL_H
#define HOSTSUB_LOCSTACK_CONTROL_H
#include <LocationAPI.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hostsub {
namespace locstack {

// One recorded call into the stack. Fields that a call does not carry stay
// zero or empty.
struct Call {
  std::string name;
  uint32_t id = 0;
  uint32_t sessionMode = 0;
  size_t count = 0;
  std::vector<uint32_t> ids;
  LocationOptions options{};
  std::vector<GeofenceOption> geofenceOptions;
  std::vector<GeofenceInfo> geofenceInfos;
  uint16_t resumeMask = 0;
  GnssAidingData aiding{};
  std::string text;
  // Wi-Fi database pushes: location then special-info addresses, and the
  // values of the first location entry.
  std::vector<uint64_t> macs;
  std::vector<float> values;
};

// Forgets calls, scripted answers and switches (not the live clients).
void Reset();
std::vector<Call> Calls();
// Calls named `name` so far.
std::vector<Call> CallsNamed(const std::string& name);

// The next call of `name` (for example "locAPIStartSession") answers `result`.
void ScriptResult(const std::string& name, uint32_t result);
// getFlpInterface / getGnssInterface answer null while set.
void SetFlpInterfaceNull(bool null);
void SetGnssInterfaceNull(bool null);
// Geofence requests are answered on the stack thread with these codes
// (default: success for every id).
void SetGeofenceAnswer(LocationError error);

// Number of clients connected to the stack.
size_t ClientCount();

// Notifications to every connected client, delivered on the stack thread.
void FireCapabilities(uint32_t mask);
void FireTracking(const Location& location);
// `count` is passed as given, with `locations` as the list.
void FireBatching(size_t count, std::vector<Location> locations, BatchingOptions options);
void FireBatchingStatus(BatchingStatusInfo info, std::vector<uint32_t> tripIds);
void FireGeofenceBreach(size_t count, std::vector<uint32_t> ids, const Location& location, uint32_t type,
                        uint64_t timestamp);
void FireGeofenceStatus(uint32_t available, uint32_t techType);
// kind: "add", "remove", "pause" or "resume".
void FireGeofenceResponse(const std::string& kind, size_t count, std::vector<LocationError> errors,
                          std::vector<uint32_t> ids);
// Calls the power status function that libflp.so was last given, on the
// stack thread; false if none was given.
bool FirePowerStatus(bool on);
// A network-initiated request to every connected client.
void FireGnssNi(uint32_t id, const GnssNiNotification& notification);
// Calls the AGNSS status function libgnss.so was last given (agpsInit), on
// the stack thread; false if none was given.
bool FireAgnssStatus(uint8_t type, uint8_t status, uint32_t ipV4Addr);
// Keeps firing tracking notifications on the stack thread until stopped.
void StartTrackingStream(const Location& location);
void StopTrackingStream();

// Wi-Fi database updater notifications, to every live updater on the stack
// thread. An AP entry: address, cell type, four region ids, name bytes (at
// most 8) and the valid name length as the stack gives it.
struct ApEntry {
  uint64_t mac;
  uint8_t cellType;
  uint16_t region[4];
  std::string name;
  uint8_t validLength;
};
void FireWifiApList(std::vector<ApEntry> entries);
void FireWifiStatus(bool success, const std::string& text);
void FireWifiServiceRequest();
void FireWifiAttachVm();
size_t WifiUpdaterCount();

// The stack's subscription requests, to the installed subscription
// callback on the stack thread (identifiers are the stack's). False when
// none is installed.
bool FireUpdateSubscribe(std::vector<int> ids, bool subscribe);
bool FireRequestData(std::vector<int> ids);
bool FireUnsubscribeAll();
bool FireTurnOnModule(int id, int timeout);
bool FireTurnOffModule(int id);
// Removes (false) or restores (true) the stack's data-item observer.
void SetObserverPresent(bool present);

// The location-technology manager: a position or status change to every
// subscribed listener of the stream type, on the stack thread; and the OS
// network-provider glue's requests to its callback slot (false when empty).
struct PivraFix {
  bool flags[46];       // presence flags by field number (1 to 45)
  double values[46];    // values by field number
};
void FirePivraLocation(int streamType, const PivraFix& fix);
void FirePivraStatus(int streamType, int status);
size_t PivraListenerCount(int streamType);
bool FireGlueSetRequest(int64_t interval, float displacement, int numUpdates);
bool FireGlueStopRequest();
// The last location the glue was given, as flags and values by field.
PivraFix LastGlueLocation();

// Waits until the stack thread has run everything queued so far.
bool Drain(std::chrono::milliseconds timeout);

}  // namespace locstack
}  // namespace hostsub

#endif  // HOSTSUB_LOCSTACK_CONTROL_H
