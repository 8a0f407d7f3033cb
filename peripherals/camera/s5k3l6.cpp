// libcamsensor-s5k3l6: two tables of the s5k3l6xx03 sensor, chosen by the
// hardware model (models 3 and 7 read out in the other Bayer order).
#include <cstdio>

#include "peripherals/camera/sensor_common.h"

using namespace camsensor;

// Both callbacks are exported under their C names, so they stand outside the unnamed namespace;
// they are declared here because Make takes their addresses.
extern "C" __attribute__((visibility("default"))) int s5k3l6xx03_calculate_exposure(float gain, uint32_t lineCount, SensorExposureInfo* out);
extern "C" __attribute__((visibility("default"))) int s5k3l6xx03_fill_exposure_array(uint32_t gainReg, uint32_t digitalGainReg, uint32_t lineCount,
                                              uint32_t frameLength, uint32_t unused5, uint32_t unused6,
                                              SensorRegWriteArray* out);

namespace {

// Truncation to 1/32 steps shows up in the remaining gain: 2.7 x 32 = 86.4 becomes 86, an applied
// gain of 2.6875, leaving about 1.005.
constexpr GainSteps kGain = {1.0f, 16.0f, 32.0f, 32, 512, 256};

// The variants differ only in colour filter, start list and variantFlag; the registers and group
// lists are common to both.
constexpr SensorTable Make(bool secondVariant) {
  SensorTable t{};
  SetCommon(t, "s5k3l6xx03", 0x20, kWidth16);
  t.idReg = 0x0000;
  t.idValue = 0x30C6;
  SetClockPower(t);
  t.colourFilter = secondVariant ? 2 : 1;
  t.outputRegs[0] = 0x034C;
  t.outputRegs[1] = 0x034E;
  t.outputRegs[2] = 0x0342;
  t.outputRegs[3] = 0x0340;
  t.outputRegs[4] = 0x0202;
  t.globalGainReg = 0x0204;
  SetGains(t, kGain.maxGain);
  t.maxLines = 65531;
  t.fullWidth = 4208;
  t.fullHeight = 3120;
  // The first variant also sets the read-out orientation after starting.
  constexpr SensorRegEntry startFirst[] = {{0x0100, 0x0100, 0}, {0x6028, 0x4000, 0}, {0x0101, 0x0300, 0}};
  constexpr SensorRegEntry startSecond[] = {{0x0100, 0x0100, 0}};
  constexpr SensorRegEntry stop[] = {{0x0100, 0x0000, 0}};
  constexpr SensorRegEntry groupOn[] = {{0x0104, 0x01, 0}};
  constexpr SensorRegEntry groupOff[] = {{0x0104, 0x00, 0}};
  // The two arrays differ in length and so in type; each is turned into a SensorRegList before the
  // choice can be made.
  t.startStream = secondVariant ? RegList(startSecond, kWidth16, kWidth16) : RegList(startFirst, kWidth16, kWidth16);
  t.stopStream = RegList(stop, kWidth16, kWidth16);
  // Group lists carry 8-bit data, unlike the 16-bit stream lists, which matches the byte writes of
  // the fill callback.
  t.groupOn = RegList(groupOn, kWidth16, kWidth8);
  t.groupOff = RegList(groupOff, kWidth16, kWidth8);
  t.initTail = {0, kWidth16, kWidth16, 0};
  constexpr SensorOutputMode modes[] = {Mode(4208, 3120)};
  SetModes(t, modes, kCsiRaw10, 4);
  t.calculateExposure = &s5k3l6xx03_calculate_exposure;
  t.fillExposureArray = &s5k3l6xx03_fill_exposure_array;
  t.variantFlag = secondVariant ? 1 : 0;
  return t;
}

// The index is the variant: sensor_open_lib relies on the second variant being at 1.
constinit const SensorTable kTables[2] = {Make(false), Make(true)};

}  // namespace

extern "C" int s5k3l6xx03_calculate_exposure(float gain, uint32_t lineCount, SensorExposureInfo* out) {
  return CalculateExposure(kGain, gain, lineCount, out);
}

extern "C" int s5k3l6xx03_fill_exposure_array(uint32_t gainReg, uint32_t, uint32_t lineCount, uint32_t frameLength,
                                              uint32_t, uint32_t, SensorRegWriteArray* out) {
  if (out == nullptr) return -1;
  // Either table would serve, as the fields read here are equal in both.
  const SensorTable& t = kTables[0];
  RegWriter w(out);
  w.Copy(t.groupOn);
  w.WriteWithDelay(t.outputRegs[3], (frameLength >> 8) & 0xFF, 0);
  w.WriteWithDelay(static_cast<uint16_t>(t.outputRegs[3] + 1), frameLength & 0xFF, 0);
  // Both gain bytes carry a delay of 30 ms, the other direct writes 0. The top gain, 16 x 32 =
  // 512, is sent as 0x02, 0x00.
  w.WriteWithDelay(t.globalGainReg, (gainReg >> 8) & 0xFF, 30);
  w.WriteWithDelay(static_cast<uint16_t>(t.globalGainReg + 1), gainReg & 0xFF, 30);
  w.Copy(t.groupOff);
  // Integration time is in whole lines, high byte first: 1000 lines become 0x03, 0xE8. The table's
  // maxLines of 65531 fits these 16 bits.
  w.WriteWithDelay(t.outputRegs[4], (lineCount >> 8) & 0xFF, 0);
  w.WriteWithDelay(static_cast<uint16_t>(t.outputRegs[4] + 1), lineCount & 0xFF, 0);
  w.Finish(kWidth16, kWidth8);
  return 0;
}

extern "C" __attribute__((visibility("default"))) const void* sensor_open_lib(void) {
  // An unset property reads as 1 and one that is no number as 0, so both cases end at the first
  // table.
  const int model = BoardProperty("ro.vendor.korvel.hardware.model");
  std::fprintf(stderr, "%s E - model is %d board", "sensor_open_lib", model);
  return model == 3 || model == 7 ? &kTables[1] : &kTables[0];
}
