#include "secure/kernel/drivers/buses/serial_platform.h"

namespace {
zazez_serial_platform g_serial_platform{};
}  // namespace

void zazez_serial_platform_set(const zazez_serial_platform *p) {
  g_serial_platform = p != nullptr ? *p : zazez_serial_platform{};
}

const zazez_serial_platform &zazez_serial_platform_get() { return g_serial_platform; }
