// libcamsensor-imager: the barcode imager as a plain monochrome camera sensor
// (no identity register, no gain, no exposure callbacks).
#include "peripherals/camera/sensor_common.h"

using namespace camsensor;

namespace {

constexpr SensorTable Make() {
  SensorTable t{};
  SetCommon(t, "barcode_sx7300", 0x5C, kWidth8);
  t.colourFilter = 4;
  t.fullWidth = 1360;
  t.fullHeight = 800;
  t.csiDataType = kCsiRaw8;
  t.csiLanes = 1;
  return t;
}

constinit const SensorTable kTable = Make();

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* sensor_open_lib(void) { return &kTable; }
