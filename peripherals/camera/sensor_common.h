// Helpers shared by the camera sensor libraries (each library compiles its
// own copy): gain clamping, the board properties and the writes of the fill
// callbacks.
#ifndef PERIPHERALS_CAMERA_SENSOR_COMMON_H
#define PERIPHERALS_CAMERA_SENSOR_COMMON_H

#include <climits>
#include <cstdlib>

#include <cutils/properties.h>

#include "peripherals/camera/sensor_table.h"

namespace camsensor {

// `v` limited to [lo, hi]; a value that is no number counts as `lo`.
constexpr float ClampGain(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

constexpr uint32_t ClampU32(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Analogue gain steps of a sensor: gains from minGain to maxGain, `scale`
// register units per 1x, registers limited to [minReg, maxReg].
struct GainSteps {
  float minGain;
  float maxGain;
  float scale;
  uint32_t minReg;
  uint32_t maxReg;
  uint32_t digitalReg;  // register value of the digital gain the sensor keeps at 1x
};

// Calculate-exposure callback body: gain register = clamped gain x scale
// (truncated); analogue gain = clamped register / scale; the rest of the
// requested gain is left to the daemon.
inline int CalculateExposure(const GainSteps& g, float gain, uint32_t lineCount, SensorExposureInfo* out) {
  if (out == nullptr) return -1;
  const float clamped = ClampGain(gain, g.minGain, g.maxGain);
  const auto reg = static_cast<uint32_t>(clamped * g.scale);
  out->gainReg = reg;
  out->analogGain = static_cast<float>(ClampU32(reg, g.minReg, g.maxReg)) / g.scale;
  out->lineCount = lineCount;
  out->digitalGainReg = g.digitalReg;
  out->digitalGain = 1.0f;
  out->remainingGain = gain / (out->analogGain * out->digitalGain);
  return 0;
}

// An integer system property: "1" when unset, 0 when it is no number. A
// number beyond the int range counts as the nearest int (as the 32-bit
// device's conversion gives it), so that it cannot wrap to a valid model.
inline int BoardProperty(const char* key) {
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get(key, value, "1");
  const long long v = std::strtoll(value, nullptr, 10);
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// Appends register writes to the daemon's array.
class RegWriter {
 public:
  explicit RegWriter(SensorRegWriteArray* out) : out_(out) {}
  void Write(uint16_t addr, uint32_t data) {
    out_->entries[n_].addr = addr;
    out_->entries[n_].data = static_cast<uint16_t>(data & 0xFFFF);
    ++n_;
  }
  void WriteWithDelay(uint16_t addr, uint32_t data, uint32_t delay) {
    out_->entries[n_].delay = delay;
    Write(addr, data);
  }
  // Address and data of the list's first `count` entries.
  void Copy(const SensorRegList& list) {
    const uint16_t count = list.count <= 100 ? list.count : 100;
    for (uint16_t i = 0; i < count; ++i) Write(list.entries[i].addr, list.entries[i].data);
  }
  void Finish(uint32_t addrWidth, uint32_t dataWidth) {
    out_->count = n_;
    out_->addrWidth = addrWidth;
    out_->dataWidth = dataWidth;
    out_->delay = 0;
  }

 private:
  SensorRegWriteArray* out_;
  uint16_t n_ = 0;
};

// A register list that writes `entries` (its count field stays 0, as in every
// table as built).
template <size_t N>
constexpr SensorRegList RegList(const SensorRegEntry (&entries)[N], uint32_t addrWidth, uint32_t dataWidth) {
  SensorRegList list{};
  for (size_t i = 0; i < N; ++i) list.entries[i] = entries[i];
  list.addrWidth = addrWidth;
  list.dataWidth = dataWidth;
  return list;
}

constexpr SensorOutputMode Mode(uint16_t width, uint16_t height, uint16_t lineLength = 0, uint16_t frameLength = 0,
                                uint32_t outputClock = 0) {
  SensorOutputMode m{};
  m.width = width;
  m.height = height;
  m.lineLength = lineLength;
  m.frameLength = frameLength;
  m.outputClock = outputClock;
  return m;
}

// The fields every table sets the same way.
constexpr void SetCommon(SensorTable& t, const char* name, uint32_t slave, uint32_t addrWidth) {
  for (int i = 0; i < 31 && name[i] != '\0'; ++i) t.name[i] = name[i];
  t.slaveAddr = slave;
  t.i2cSpeed = 1;
  t.addrWidth = addrWidth;
  t.pixelLevels[0] = 1023;
  for (int i = 1; i < 5; ++i) t.pixelLevels[i] = 64;
}

// Power-up with the 24 MHz sensor clock, power-down that stops it.
constexpr void SetClockPower(SensorTable& t) {
  t.powerUp[0] = {kPowerClock, 0, 24000000, 1};
  t.powerUpCount = 1;
  t.powerDown[0] = {kPowerClock, 0, 0, 0};
  t.powerDownCount = 1;
}

constexpr void SetGains(SensorTable& t, float maxGain) {
  t.gains[0] = 1.0f;
  t.gains[1] = maxGain;
  t.gains[2] = maxGain;
}

// Output modes with one CSI-2 receive entry each.
template <size_t N>
constexpr void SetModes(SensorTable& t, const SensorOutputMode (&modes)[N], uint8_t dataType, uint8_t lanes) {
  static_assert(N <= kMaxModes);
  t.modeCount = N;
  t.csiCount = N;
  for (size_t i = 0; i < N; ++i) {
    t.modes[i] = modes[i];
    t.csi[i].dataType = dataType;
  }
  t.csiDataType = dataType;
  t.csiLanes = lanes;
}

}  // namespace camsensor

#endif  // PERIPHERALS_CAMERA_SENSOR_COMMON_H
