// Sensor table of the camera sensor libraries: the record the camera daemon
// receives from sensor_open_lib, with the exposure records its callbacks fill.
//
// The fields are those the daemon reads at fixed offsets; the spaces between
// them belong to the daemon's record and stay zero. This is the layout for the
// pointer width of the build: up to the exposure callbacks it matches the
// device's 32-bit record byte for byte; the two callback pointers are 8 bytes
// and 8-byte aligned (at 479,752 and 479,760 instead of 479,748 and 479,752),
// so everything after them lies 12 bytes later and the record is 567,848
// bytes instead of 567,832.
#ifndef PERIPHERALS_CAMERA_SENSOR_TABLE_H
#define PERIPHERALS_CAMERA_SENSOR_TABLE_H

#include <cstddef>
#include <cstdint>

namespace camsensor {

struct SensorRegEntry {
  uint16_t addr;
  uint16_t data;
  uint32_t delay;  // ms after the write
};
static_assert(sizeof(SensorRegEntry) == 8);

// Width codes of register lists: 1 = 8-bit, 2 = 16-bit.
enum : uint32_t { kWidth8 = 1, kWidth16 = 2 };

struct SensorRegList {
  SensorRegEntry entries[100];
  uint16_t count;
  uint32_t addrWidth;
  uint32_t dataWidth;
  uint32_t delay;
};
static_assert(sizeof(SensorRegList) == 816 && offsetof(SensorRegList, addrWidth) == 804);

// The count, widths and delay that close a long register list.
struct SensorListTail {
  uint16_t count;
  uint32_t addrWidth;
  uint32_t dataWidth;
  uint32_t delay;
};
static_assert(sizeof(SensorListTail) == 16);

struct SensorModeRegList {
  SensorRegEntry entries[2048];
  SensorListTail tail;
};
static_assert(sizeof(SensorModeRegList) == 16400);

// Power sequence step kinds (the daemon's power codes); a clock step carries
// its rate in Hz as the setting.
enum : uint32_t { kPowerClock = 0, kPowerGpio = 1, kPowerRegulator = 2 };

struct SensorPowerStep {
  uint32_t kind;
  uint32_t item;
  uint32_t setting;
  uint32_t delayMs;
};
static_assert(sizeof(SensorPowerStep) == 16);

// One output mode; the frame rates sit at +28 and +36, 4-byte aligned.
struct __attribute__((packed, aligned(4))) SensorOutputMode {
  uint16_t width;
  uint16_t height;
  uint16_t lineLength;
  uint16_t frameLength;
  uint32_t pixelClock;   // Hz
  uint32_t outputClock;  // Hz
  uint32_t binning;
  uint8_t reserved20[8];
  double minFps;
  double maxFps;
  uint32_t mode;
  uint8_t reserved48[16];
};
static_assert(sizeof(SensorOutputMode) == 64 && offsetof(SensorOutputMode, minFps) == 28 &&
              offsetof(SensorOutputMode, maxFps) == 36);

struct SensorCsiParams {
  uint8_t reserved0[5];
  uint8_t dataType;  // MIPI CSI-2 data type
  uint8_t reserved6[254];
};
static_assert(sizeof(SensorCsiParams) == 260);

// MIPI CSI-2 data types.
constexpr uint8_t kCsiRaw8 = 0x2A;
constexpr uint8_t kCsiRaw10 = 0x2B;

// Filled by a calculate-exposure callback.
struct SensorExposureInfo {
  uint32_t gainReg;
  uint32_t lineCount;
  uint32_t digitalGainReg;
  uint32_t untouched;
  float analogGain;
  float digitalGain;
  float remainingGain;  // requested gain / applied gain
};
static_assert(sizeof(SensorExposureInfo) == 28 && offsetof(SensorExposureInfo, remainingGain) == 24);

// Filled by a fill-exposure-array callback; `entries` is the daemon's array.
struct SensorRegWriteArray {
  SensorRegEntry* entries;
  uint16_t count;
  uint32_t addrWidth;
  uint32_t dataWidth;
  uint16_t delay;
};

using CalculateExposureFn = int (*)(float gain, uint32_t lineCount, SensorExposureInfo* out);
using FillExposureArrayFn = int (*)(uint32_t gainReg, uint32_t digitalGainReg, uint32_t lineCount,
                                    uint32_t frameLength, uint32_t unused5, uint32_t unused6,
                                    SensorRegWriteArray* out);

constexpr int kMaxModes = 14;

struct SensorTable {
  char name[32];
  uint32_t slaveAddr;  // 8-bit form
  uint32_t i2cSpeed;
  uint32_t addrWidth;
  uint8_t reserved44[4];
  uint16_t idReg;
  uint16_t idValue;
  uint8_t reserved52[4];
  SensorPowerStep powerUp[12];
  uint32_t powerUpCount;
  SensorPowerStep powerDown[12];
  uint32_t powerDownCount;
  uint8_t reserved448[16];
  uint32_t colourFilter;  // 0 to 3 Bayer orders, 4 monochrome
  // Output width, output height, line length, frame length, coarse integration.
  uint16_t outputRegs[5];
  uint16_t reserved478;
  uint16_t globalGainReg;
  uint8_t reserved482[14];
  float gains[3];  // 1.0, then the maximum gain twice
  uint8_t reserved508[16];
  uint32_t maxLines;
  uint8_t reserved528[44];
  uint32_t fullWidth;
  uint32_t fullHeight;
  uint8_t reserved580[8];
  uint16_t pixelLevels[5];  // maximum pixel value, four black levels
  uint8_t reserved598[7];
  uint8_t csiDataType;
  uint8_t reserved606[518];
  SensorRegList startStream;
  SensorRegList stopStream;
  SensorRegList groupOn;
  SensorRegList groupOff;
  uint8_t reserved4388[11476];
  SensorRegEntry init[2048];
  SensorListTail initTail;
  uint8_t reserved32264[213204];
  SensorModeRegList modeRegs[kMaxModes];
  uint32_t modeCount;
  SensorOutputMode modes[kMaxModes];
  uint32_t csiCount;
  uint8_t reserved475972[4];
  uint8_t csiLanes;
  uint8_t csiSettle;
  uint8_t reserved475978[2];
  SensorCsiParams csi[kMaxModes];
  uint8_t reserved479620[128];
  CalculateExposureFn calculateExposure;
  FillExposureArrayFn fillExposureArray;
  uint8_t reservedAfterCallbacks[135];
  uint8_t variantFlag;  // 479,891 in the 32-bit record
  uint8_t reservedTail[87940];
};

static_assert(offsetof(SensorTable, slaveAddr) == 32 && offsetof(SensorTable, idReg) == 48);
static_assert(offsetof(SensorTable, powerUp) == 56 && offsetof(SensorTable, powerUpCount) == 248);
static_assert(offsetof(SensorTable, powerDown) == 252 && offsetof(SensorTable, powerDownCount) == 444);
static_assert(offsetof(SensorTable, colourFilter) == 464 && offsetof(SensorTable, outputRegs) == 468);
static_assert(offsetof(SensorTable, globalGainReg) == 480 && offsetof(SensorTable, gains) == 496);
static_assert(offsetof(SensorTable, maxLines) == 524 && offsetof(SensorTable, fullWidth) == 572);
static_assert(offsetof(SensorTable, pixelLevels) == 588 && offsetof(SensorTable, csiDataType) == 605);
static_assert(offsetof(SensorTable, startStream) == 1124 && offsetof(SensorTable, stopStream) == 1940);
static_assert(offsetof(SensorTable, groupOn) == 2756 && offsetof(SensorTable, groupOff) == 3572);
static_assert(offsetof(SensorTable, init) == 15864 && offsetof(SensorTable, initTail) == 32248);
static_assert(offsetof(SensorTable, modeRegs) == 245468 && offsetof(SensorTable, modeCount) == 475068);
static_assert(offsetof(SensorTable, modes) == 475072 && offsetof(SensorTable, csiCount) == 475968);
static_assert(offsetof(SensorTable, csiLanes) == 475976 && offsetof(SensorTable, csi) == 475980);
// Host layout from here on: 8-byte callback pointers, the rest 12 bytes later.
static_assert(sizeof(void*) != 8 || offsetof(SensorTable, calculateExposure) == 479752);
static_assert(sizeof(void*) != 8 || offsetof(SensorTable, variantFlag) == 479903);
static_assert(sizeof(void*) != 8 || sizeof(SensorTable) == 567848);

}  // namespace camsensor

#endif  // PERIPHERALS_CAMERA_SENSOR_TABLE_H
