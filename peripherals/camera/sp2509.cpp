// libcamsensor-sp2509: three tables of the sp2509 sensor, chosen by the
// hardware board and model.
#include <initializer_list>

#include "peripherals/camera/sensor_common.h"

using namespace camsensor;

namespace {

// Gains 1x to 10x, 16 register units per 1x. The table states 10x, the largest
// gain the gain register reaches (160 / 16), so that the daemon never asks for
// a gain the callback cuts. The digital gain stays at 1x.
constexpr GainSteps kGain = {1.0f, 10.0f, 16.0f, 16, 160, 1};

// Declared ahead of Make, which stores their addresses in the tables while kTables is built at
// compile time, before the definitions below.
int sensor_calculate_exposure(float gain, uint32_t lineCount, SensorExposureInfo* out);
int sensor_fill_exposure_array(uint32_t gainReg, uint32_t digitalGainReg, uint32_t lineCount, uint32_t frameLength,
                               uint32_t unused5, uint32_t unused6, SensorRegWriteArray* out);

enum Variant { kFirst, kSecond, kThird };

constexpr SensorTable Make(Variant v) {
  SensorTable t{};
  SetCommon(t, "sp2509", 0x7A, kWidth8);
  t.idReg = 0x0002;
  t.idValue = 0x2509;
  SetClockPower(t);
  // Alters the last step of the power-down list that SetClockPower has just filled, so it must
  // follow that call. The other two variants keep the step's delay.
  if (v == kThird) t.powerDown[t.powerDownCount - 1].delayMs = 1;
  t.colourFilter = v == kSecond ? 3 : 0;
  for (uint16_t& r : t.outputRegs) r = 0xFF;
  t.globalGainReg = 0xFF;
  SetGains(t, kGain.maxGain);
  t.maxLines = 30000;
  t.fullWidth = 1616;
  t.fullHeight = 1216;
  for (SensorRegList* list : {&t.startStream, &t.stopStream, &t.groupOn, &t.groupOff}) {
    list->addrWidth = kWidth8;
    list->dataWidth = kWidth8;
  }
  if (v == kSecond) {
    t.init[0] = {0x35, 0x21, 0};
    t.init[1] = {0x33, 0x09, 0};
    t.init[2] = {0x3F, 0x03, 0};
  } else {
    t.init[0] = {0x35, 0x00, 0};
    t.init[1] = {0x33, 0x05, 0};
    t.init[2] = {0x3F, 0x00, 0};
  }
  t.initTail = {0, kWidth8, kWidth8, 60};
  constexpr SensorOutputMode modes[] = {Mode(1616, 1216)};
  SetModes(t, modes, kCsiRaw10, 1);
  t.calculateExposure = &sensor_calculate_exposure;
  t.fillExposureArray = &sensor_fill_exposure_array;
  return t;
}

// The order follows Variant, and sensor_open_lib relies on it. constinit rejects an initialiser
// that needs run-time code, so the tables are ready before the first call.
constinit const SensorTable kTables[3] = {Make(kFirst), Make(kSecond), Make(kThird)};

int sensor_calculate_exposure(float gain, uint32_t lineCount, SensorExposureInfo* out) {
  return CalculateExposure(kGain, gain, lineCount, out);
}

int sensor_fill_exposure_array(uint32_t gainReg, uint32_t, uint32_t lineCount, uint32_t, uint32_t, uint32_t,
                               SensorRegWriteArray* out) {
  if (out == nullptr) return -1;
  RegWriter w(out);
  w.Write(0xFD, 0x01);
  // Line count 0x1234 goes out as 0x12, then 0x34; bits above the low 16 are dropped, and
  // maxLines, 30000, fits.
  w.Write(0x03, (lineCount >> 8) & 0xFF);
  w.Write(0x04, lineCount & 0xFF);
  // Cut to 16 bits first, then held to 16 to 160: 0x10005 becomes 5 and is written as 16, whereas
  // clamping first would give 160.
  w.Write(0x24, ClampU32(gainReg & 0xFFFF, kGain.minReg, kGain.maxReg));
  w.Write(0x01, 0x01);
  w.Finish(kWidth8, kWidth8);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* sensor_open_lib(void) {
  const int board = BoardProperty("ro.vendor.korvel.hardware.board");
  const int model = BoardProperty("ro.vendor.korvel.hardware.model");
  if (board >= 3 && model == 1) return &kTables[0];
  // Model 3 takes the second table whatever the board; the rest, unset properties and model 1 on a
  // board below 3 included, fall to the third.
  return model == 3 ? &kTables[1] : &kTables[2];
}
