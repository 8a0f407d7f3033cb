/*
 * Drives the sled and its barcode reader over one serial line: the port core does the opening,
 * reading and closing, while power and line selection go as ioctl requests to the control device.
 * Both open paths share the core's single descriptor, so either close function ends whichever
 * session is open.
 */
#include "peripherals/serial/accessory/sled_hal.h"

#include <android/log.h>

#include <cerrno>
#include <cstdint>

#include "peripherals/serial/common/device_request.h"
#include "peripherals/serial/common/serial_seam.h"

#define SLED_TAG "sled_hal"
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, SLED_TAG, __VA_ARGS__)

namespace serialhal {

namespace {
struct AccessoryTag {};
using Slot = cardreader::DeviceOpsSlot<AccessoryTag>;
}  // namespace

// With false, uart_init leaves CRTSCTS off, so the line runs without hardware flow control.
const PortProfile kPortProfile = {SLED_TAG, false};
const DeviceOps& LibraryOps() { return Slot::Get(); }
void SetAccessoryDeviceOps(const DeviceOps* ops) { Slot::Set(ops); }

}  // namespace serialhal

using namespace serialhal;

namespace {

// The number travels in the pointer itself, so the result must not be dereferenced.
void* IntArg(int v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

int PowerBarcodeOn() { return barcode_power_onoff(1); }

}  // namespace

extern "C" {

int sled_open(PortReceiveCallback cb, int baud) {
  LOGE("Called sled_open.");
  return PortOpen(cb, baud, true, nullptr);
}

int barcode_open(PortReceiveCallback cb) {
  const int r = PortOpen(cb, 9600, false, PowerBarcodeOn);
  return r;
}

int barcode_close() {
  PortStopReadLoop();
  LibraryOps().sleep_us(3000);
  // With no port open, this returns before any power request is sent.
  if (fd.load() < 0) {
    LOGE("fd is not exist\n");
    return -1;
  }
  barcode_power_onoff(0);
  return PortClose();
}

int sled_close() { return PortClose(); }
int sled_read(unsigned char* dest) { return PortRead(dest); }
int sled_readloop() { return PortReadLoop(); }
void sled_stopreadloop() { PortStopReadLoop(); }
int sled_getversion() { return 1; }

int sled_write(const unsigned char* data, unsigned char length) {
  // Held until return, so PortClose waits for this write before closing the descriptor.
  const PortUse use;
  if (use.fd() < 0) {
    LOGE("write fd error\n");
    return -1;
  }
  if (data == nullptr || length == 0) return -1;
  // The line is non-blocking, so it may take fewer than length bytes; nothing here sends the rest.
  return static_cast<int>(LibraryOps().write(use.fd(), data, length));
}

int sled_wakeup() { return IssueDeviceRequest(SLED_TAG, kExtDevPath, EXT_DEV_SLED_WAKEUP); }

int fngr_power_onoff(int on) {
  void* v = IntArg(on == 1 ? 1 : 0);
  const RequestStep steps[] = {{EXT_DEV_FNGR_POWER, v}, {EXT_DEV_FNGR_POWER, v}};
  return IssueDeviceRequests(SLED_TAG, kExtDevPath, OpenErrorStyle::kNamed, steps, 2);
}

}  // extern "C"

int barcode_power_onoff(int on) {
  // Any value but 1 means off: on = 2 passes 0 to both requests.
  void* v = IntArg(on == 1 ? 1 : 0);
  const RequestStep steps[] = {{EXT_DEV_BARCODE_POWER, v}, {EXT_DEV_BARCODE_POWER2, v}};
  return IssueDeviceRequests(SLED_TAG, kExtDevPath, OpenErrorStyle::kNamed, steps, 2);
}

int select_sled() { return IssueDeviceRequest(SLED_TAG, kExtDevPath, EXT_DEV_SELECT_EXT_UART); }
int select_debug() { return IssueDeviceRequest(SLED_TAG, kExtDevPath, EXT_DEV_SELECT_DEBUG); }
