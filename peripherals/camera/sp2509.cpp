// libcamsensor-sp2509: three tables of the sp2509 sensor, chosen by the
// hardware board and model.
#include <initializer_list>

#include "peripherals/camera/sensor_common.h"

using namespace camsensor;

namespace {

constexpr float kMinGain = 1.0f;
// The largest gain the gain register reaches (160 / 16); the table states the
// same maximum, so the daemon never asks for a gain the callback cuts.
constexpr float kMaxGain = 10.0f;
constexpr float kGainScale = 16.0f;  // register units per 1x
constexpr uint32_t kMinGainReg = 16;
constexpr uint32_t kMaxGainReg = 160;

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
  if (v == kThird) t.powerDown[t.powerDownCount - 1].delayMs = 1;
  t.colourFilter = v == kSecond ? 3 : 0;
  for (uint16_t& r : t.outputRegs) r = 0xFF;
  t.globalGainReg = 0xFF;
  SetGains(t, kMaxGain);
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

constinit const SensorTable kTables[3] = {Make(kFirst), Make(kSecond), Make(kThird)};

int sensor_calculate_exposure(float gain, uint32_t lineCount, SensorExposureInfo* out) {
  if (out == nullptr) return -1;
  const float clamped = ClampGain(gain, kMinGain, kMaxGain);
  const auto reg = static_cast<uint32_t>(clamped * kGainScale);
  out->gainReg = reg;
  out->analogGain = static_cast<float>(reg > kMaxGainReg ? kMaxGainReg : reg) / kGainScale;
  out->lineCount = lineCount;
  out->digitalGainReg = 1;
  out->digitalGain = 1.0f;
  out->remainingGain = gain / out->analogGain;
  return 0;
}

int sensor_fill_exposure_array(uint32_t gainReg, uint32_t, uint32_t lineCount, uint32_t, uint32_t, uint32_t,
                               SensorRegWriteArray* out) {
  if (out == nullptr) return -1;
  RegWriter w(out);
  w.Write(0xFD, 0x01);
  w.Write(0x03, (lineCount >> 8) & 0xFF);
  w.Write(0x04, lineCount & 0xFF);
  w.Write(0x24, ClampU32(gainReg & 0xFFFF, kMinGainReg, kMaxGainReg));
  w.Write(0x01, 0x01);
  w.Finish(kWidth8, kWidth8);
  return 0;
}

}  // namespace

extern "C" const void* sensor_open_lib(void) {
  const int board = BoardProperty("ro.vendor.korvel.hardware.board");
  const int model = BoardProperty("ro.vendor.korvel.hardware.model");
  if (board >= 3 && model == 1) return &kTables[0];
  return model == 3 ? &kTables[1] : &kTables[2];
}
