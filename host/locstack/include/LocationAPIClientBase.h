// Host substitute of the outside location API client base. A client derives
// from it, hands its callback table to locAPISetCallbacks and overrides the
// notifications it wants; the substitute's own stack thread calls them.
#ifndef HOST_LOCSTACK_LOCATIONAPICLIENTBASE_H
#define HOST_LOCSTACK_LOCATIONAPICLIENTBASE_H
#include <LocationAPI.h>

#include <cstddef>
#include <cstdint>

class LocationAPIClientBase {
 public:
  LocationAPIClientBase();
  LocationAPIClientBase(const LocationAPIClientBase&) = delete;
  LocationAPIClientBase& operator=(const LocationAPIClientBase&) = delete;
  virtual ~LocationAPIClientBase();

  void locAPISetCallbacks(LocationCallbacks& callbacks);
  // Detaches the client from the stack: when it returns, no notification of
  // this client runs and none starts. Derived destructors call it first so
  // that the stack never reaches a half-destroyed client. Idempotent.
  void locAPIDisconnect();

  uint32_t locAPIStartSession(uint32_t id, uint32_t sessionMode, LocationOptions& options);
  uint32_t locAPIStopSession(uint32_t id);
  uint32_t locAPIUpdateSessionOptions(uint32_t id, uint32_t sessionMode, LocationOptions& options);
  uint32_t locAPIGetBatchedLocations(uint32_t id, size_t count);

  uint32_t locAPIAddGeofences(size_t count, uint32_t* ids, GeofenceOption* options, GeofenceInfo* data);
  void locAPIRemoveGeofences(size_t count, uint32_t* ids);
  void locAPIModifyGeofences(size_t count, uint32_t* ids, GeofenceOption* options);
  void locAPIPauseGeofences(size_t count, uint32_t* ids);
  void locAPIResumeGeofences(size_t count, uint32_t* ids, uint16_t* mask);
  void locAPIRemoveAllGeofences();
  void locAPIGnssNiResponse(uint32_t id, uint32_t response);

  virtual void onCapabilitiesCb(uint32_t /*capabilitiesMask*/) {}
  virtual void onAddGeofencesCb(size_t /*count*/, LocationError* /*errors*/, uint32_t* /*ids*/) {}
  virtual void onRemoveGeofencesCb(size_t /*count*/, LocationError* /*errors*/, uint32_t* /*ids*/) {}
  virtual void onModifyGeofencesCb(size_t /*count*/, LocationError* /*errors*/, uint32_t* /*ids*/) {}
  virtual void onPauseGeofencesCb(size_t /*count*/, LocationError* /*errors*/, uint32_t* /*ids*/) {}
  virtual void onResumeGeofencesCb(size_t /*count*/, LocationError* /*errors*/, uint32_t* /*ids*/) {}

 private:
  friend struct LocStackAccess;
  LocationCallbacks mCallbacks{};
  bool mConnected = false;
};

#endif  // HOST_LOCSTACK_LOCATIONAPICLIENTBASE_H
