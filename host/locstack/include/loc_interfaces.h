// Entry tables of the substitute libgnss.so (getGnssInterface) and
// libflp.so (getFlpInterface). Only the entries the vendor location service
// uses are named; the others are empty slots.
#ifndef HOST_LOCSTACK_LOC_INTERFACES_H
#define HOST_LOCSTACK_LOC_INTERFACES_H
#include <LocationAPI.h>

#include <cstddef>

struct GnssInterface {
  void* reserved0[14];
  void (*gnssDeleteAidingData)(GnssAidingData* data);            // byte 112
  void* reserved1[3];
  void (*agpsInit)(const void* statusCallbackRecord);          // byte 144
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
