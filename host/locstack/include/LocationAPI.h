// Records and callback table of the outside location API as this host
// substitute provides them. Field orders and sizes are those the vendor
// location service relies on; everything else is the substitute's choice.
#ifndef HOST_LOCSTACK_LOCATIONAPI_H
#define HOST_LOCSTACK_LOCATIONAPI_H
#include <cstddef>
#include <cstdint>
#include <functional>

// Defines the plain records that pass between a location client and the stack, and the
// LocationCallbacks table through which the stack reports back. Requests go in as options and
// geofence records; positions, breaches and status changes come out as arguments of the table's
// functions. Many records open with a size field for the sender to fill. The static_asserts fix
// layouts other code relies on, and they hold only where size_t is 8 bytes.
typedef uint32_t LocationError;
enum : uint32_t {
  LOCATION_ERROR_SUCCESS = 0,
  LOCATION_ERROR_GENERAL_FAILURE = 1,
  LOCATION_ERROR_INVALID_PARAMETER = 4,
  LOCATION_ERROR_ID_UNKNOWN = 7,
};

struct Location {
  size_t size;
  uint16_t flags;
  uint64_t timestamp;
  double latitude;
  double longitude;
  double altitude;
  float speed;
  float bearing;
  float accuracy;
  float verticalAccuracy;
  float speedAccuracy;
  float bearingAccuracy;
  uint16_t techMask;
};

struct LocationOptions {
  size_t size;
  uint32_t minInterval;  // milliseconds
  uint32_t minDistance;  // metres
  uint32_t mode;
};
// 8 bytes of size plus three 4-byte fields make 20, padded to 24 by the 8-byte alignment of
// size_t.
static_assert(sizeof(LocationOptions) == 24, "session options layout");

struct GnssAidingData {
  bool deleteAll;
  uint32_t svMask;
  uint32_t constellationMask;
  uint32_t commonMask;
};
// Three padding bytes after the bool put svMask at 4, so the masks sit at 4, 8 and 12.
static_assert(sizeof(GnssAidingData) == 16 && offsetof(GnssAidingData, svMask) == 4 &&
                  offsetof(GnssAidingData, commonMask) == 12,
              "aiding-data layout");

struct GeofenceOption {
  size_t size;
  uint16_t breachTypeMask;
  uint32_t responsiveness;
  uint32_t dwellTime;
};
// The 2-byte mask is followed by 2 padding bytes: 8 + 2 + 2 + 4 + 4 = 20, rounded up to 24.
static_assert(sizeof(GeofenceOption) == 24, "geofence option layout");

struct GeofenceInfo {
  size_t size;
  double latitude;
  double longitude;
  double radius;
};
static_assert(sizeof(GeofenceInfo) == 32, "geofence info layout");

struct BatchingOptions {
  size_t size;
  uint32_t batchingMode;
};

struct BatchingStatusInfo {
  size_t size;
  uint32_t batchingStatus;
};

// `ids` is a bare pointer that carries no ownership, so a receiver that needs the list later has
// to copy it.
struct GeofenceBreachNotification {
  size_t size;
  size_t count;
  uint32_t* ids;
  Location location;
  uint32_t type;
  uint64_t timestamp;
};

struct GeofenceStatusNotification {
  size_t size;
  uint32_t available;
  uint32_t techType;
};

struct GnssNiNotification {
  size_t size;
  uint32_t type;          // 0 voice, 1 SUPL, 2 control plane, 3 emergency SUPL
  uint16_t options;       // notify flags
  uint32_t timeout;       // seconds
  uint32_t timeoutResponse;
  char requestor[256];
  uint32_t requestorEncoding;
  char message[2048];
  uint32_t messageEncoding;
  char extras[2048];
};

// The callback table a client hands to locAPISetCallbacks. Empty entries
// are not called.
struct LocationCallbacks {
  size_t size;
  std::function<void(uint32_t capabilitiesMask)> capabilitiesCb;
  std::function<void(Location location)> trackingCb;
  std::function<void(size_t count, Location* locations, BatchingOptions options)> batchingCb;
  std::function<void(BatchingStatusInfo info, const uint32_t* tripIds, size_t tripCount)> batchingStatusCb;
  std::function<void(GeofenceBreachNotification notification)> geofenceBreachCb;
  std::function<void(GeofenceStatusNotification notification)> geofenceStatusCb;
  std::function<void(Location location)> gnssLocationInfoCb;
  std::function<void(uint32_t id, GnssNiNotification notification)> gnssNiCb;
  std::function<void(const void* notification)> gnssSvCb;
  std::function<void(const void* notification)> gnssNmeaCb;
  std::function<void(const void* notification)> gnssMeasurementsCb;
};

#endif  // HOST_LOCSTACK_LOCATIONAPI_H
