// Entry tables of the substitute libgnss.so (getGnssInterface) and
// libflp.so (getFlpInterface). Only the entries the vendor location service
// uses are named; the others are empty slots.
#ifndef HOST_LOCSTACK_LOC_INTERFACES_H
#define HOST_LOCSTACK_LOC_INTERFACES_H
#include <LocationAPI.h>

#include <cstddef>
#include <cstdint>

// Status of an assisted-GNSS data connection, by value in one 64-bit word.
struct AGnssExtStatusIpV4 {
  uint8_t type;
  uint8_t status;
  uint16_t reserved;
  uint32_t ipV4Addr;
};
static_assert(sizeof(AGnssExtStatusIpV4) == 8, "status word");
typedef void (*AGnssExtStatusIpV4Cb)(AGnssExtStatusIpV4 status);
struct AGnssExtCallbacks {
  AGnssExtStatusIpV4Cb statusCb;
  uint32_t type;
};

struct GnssInterface {
  void* reserved0[14];
  void (*gnssDeleteAidingData)(GnssAidingData* data);            // byte 112
  void* reserved1[3];
  void (*agpsInit)(const AGnssExtCallbacks* callbacks);        // byte 144
  void (*agpsDataConnOpen)(int agpsType, const char* apn, int apnLen, int bearerType);  // byte 152
  void (*agpsDataConnClosed)(int agpsType);                    // byte 160
  void (*agpsDataConnFailed)(int agpsType);                    // byte 168
};
static_assert(offsetof(GnssInterface, gnssDeleteAidingData) == 112, "gnss table");
static_assert(offsetof(GnssInterface, agpsDataConnFailed) == 168, "gnss table");

typedef void (*FlpPowerStatusCallback)(bool on);
struct FlpInterface {
  void* reserved0[13];
  void (*getPowerStateChanges)(FlpPowerStatusCallback callback);  // byte 104
};
static_assert(offsetof(FlpInterface, getPowerStateChanges) == 104, "flp table");

#endif  // HOST_LOCSTACK_LOC_INTERFACES_H
