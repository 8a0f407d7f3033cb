// libcamsensor-ov8858: the table of the ov8858 sensor with its five output
// modes.
#include "peripherals/camera/sensor_common.h"

using namespace camsensor;

namespace {

// Registers run from 1.0 x 128 = 128 to 15.5 x 128 = 1984. A request of 20x is clamped to 15.5x,
// gives 1984 and leaves 20 / 15.5, about 1.29, as remaining gain.
constexpr GainSteps kGain = {1.0f, 15.5f, 128.0f, 128, 1984, 2048};

// Declared ahead because Make stores both addresses in kTable, while the fill callback's body
// reads kTable.
int sensor_calculate_exposure(float gain, uint32_t lineCount, SensorExposureInfo* out);
int sensor_fill_exposure_array(uint32_t gainReg, uint32_t digitalGainReg, uint32_t lineCount, uint32_t frameLength,
                               uint32_t unused5, uint32_t unused6, SensorRegWriteArray* out);

// Evaluated at compile time for the constinit table; whatever is not set here stays zero from the
// value initialisation.
constexpr SensorTable Make() {
  SensorTable t{};
  SetCommon(t, "ov8858", 0x6C, kWidth16);
  t.idReg = 0x300B;
  t.idValue = 0x8858;
  SetClockPower(t);
  t.colourFilter = 0;
  t.outputRegs[0] = 0x3808;
  t.outputRegs[1] = 0x380A;
  t.outputRegs[2] = 0x380C;
  t.outputRegs[3] = 0x380E;
  t.outputRegs[4] = 0x3500;
  t.globalGainReg = 0x3508;
  SetGains(t, kGain.maxGain);
  t.maxLines = 32767;
  t.fullWidth = 3264;
  t.fullHeight = 2448;
  constexpr SensorRegEntry start[] = {{0x0100, 0x01, 0}};
  constexpr SensorRegEntry stop[] = {{0x0100, 0x00, 0}};
  constexpr SensorRegEntry groupOn[] = {{0x3208, 0x00, 0}};
  constexpr SensorRegEntry groupOff[] = {{0x3208, 0x10, 0}, {0x3208, 0xA0, 0}};
  t.startStream = RegList(start, kWidth16, kWidth8);
  t.stopStream = RegList(stop, kWidth16, kWidth8);
  t.groupOn = RegList(groupOn, kWidth16, kWidth8);
  t.groupOff = RegList(groupOff, kWidth16, kWidth8);
  t.initTail = {0, kWidth16, kWidth8, 60};
  // Only the full-size mode carries line length, frame length and output clock; the other four
  // keep Mode's zero defaults.
  constexpr SensorOutputMode modes[] = {Mode(3264, 2448, 1940, 2556, 264000000), Mode(1632, 1224),
                                        Mode(1632, 1224), Mode(1408, 792), Mode(640, 480)};
  SetModes(t, modes, kCsiRaw10, 2);
  t.calculateExposure = &sensor_calculate_exposure;
  t.fillExposureArray = &sensor_fill_exposure_array;
  return t;
}

constinit const SensorTable kTable = Make();

int sensor_calculate_exposure(float gain, uint32_t lineCount, SensorExposureInfo* out) {
  return CalculateExposure(kGain, gain, lineCount, out);
}

// The digital gain argument is ignored. Write leaves each entry's delay as the caller had it, and
// the caller's array must have room for the writes.
int sensor_fill_exposure_array(uint32_t gainReg, uint32_t, uint32_t lineCount, uint32_t frameLength, uint32_t,
                               uint32_t, SensorRegWriteArray* out) {
  if (out == nullptr) return -1;
  const SensorTable& t = kTable;
  RegWriter w(out);
  w.Copy(t.groupOn);
  w.Write(t.outputRegs[3], (frameLength >> 8) & 0xFF);
  w.Write(static_cast<uint16_t>(t.outputRegs[3] + 1), frameLength & 0xFF);
  // The integration time in sixteenths of a line over three registers.
  w.Write(t.outputRegs[4], (lineCount & 0xFFFF) >> 12);
  // Bits 11 to 4 go here and bits 3 to 0 into the top half of the next register: 1000 lines
  // (0x3E8) become 0x00, 0x3E, 0x80.
  w.Write(static_cast<uint16_t>(t.outputRegs[4] + 1), (lineCount >> 4) & 0xFF);
  w.Write(static_cast<uint16_t>(t.outputRegs[4] + 2), (lineCount << 4) & 0xFF);
  // The high byte keeps five bits, enough for the largest register value: 1984 (0x7C0) is sent as
  // 0x07, 0xC0.
  w.Write(t.globalGainReg, (gainReg >> 8) & 0x1F);
  w.Write(static_cast<uint16_t>(t.globalGainReg + 1), gainReg & 0xFF);
  w.Copy(t.groupOff);
  // Must come last, since it stores the number of entries written so far.
  w.Finish(kWidth16, kWidth8);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* sensor_open_lib(void) { return &kTable; }
