#include "peripherals/serial/payterminal/epayment_hal.h"

#include <android/log.h>

#include <cerrno>
#include <cstring>

#include "peripherals/serial/common/device_request.h"
#include "peripherals/serial/common/line_write.h"
#include "peripherals/serial/common/serial_seam.h"

#define EPAY_TAG "epayment_hal"
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, EPAY_TAG, __VA_ARGS__)

namespace serialhal {

namespace {
struct PayterminalTag {};
using Slot = cardreader::DeviceOpsSlot<PayterminalTag>;
}  // namespace

const PortProfile kPortProfile = {EPAY_TAG, true};
const DeviceOps& LibraryOps() { return Slot::Get(); }
void SetPayterminalDeviceOps(const DeviceOps* ops) { Slot::Set(ops); }

}  // namespace serialhal

using namespace serialhal;

namespace {

constexpr int kMaxWrite = 4095;
constexpr int kWriteAttempts = 400;  // attempts in a row that the line takes nothing of

int Request(unsigned long request) { return IssueDeviceRequest(EPAY_TAG, kExtDevPath, request); }

}  // namespace

extern "C" {

int epayment_open(PortReceiveCallback cb) { return PortOpen(cb, 921600, true, nullptr); }
int epayment_close() { return PortClose(); }
int epayment_read(unsigned char* dest) { return PortRead(dest); }
int epayment_readloop() { return PortReadLoop(); }
void epayment_stopreadloop() { PortStopReadLoop(); }
int epayment_getversion() { return 1; }

int epayment_write(const unsigned char* data, int length) {
  const PortUse use;  // a close waits for the retries to end
  const int port = use.fd();
  if (port < 0) {
    // Also for an empty write: without a port nothing can be sent.
    LOGE("write fd error\n");
    return -1;
  }
  int written = 0;
  int err = 0;
  if (length > kMaxWrite) {
    LOGE("write count size is overflow. max=4095\n");
  } else if (length == 0) {
    return 0;
  } else if (data != nullptr && length > 0) {
    // A close ends the retries at their next step: it does not wait out the
    // 400 attempts of a module that holds CTS inactive.
    const LineWrite w =
        WriteLine(port, data, length, kWriteAttempts, [&use] { return use.Closed(); });
    if (w.written == length) return length;
    written = w.written;
    err = w.err;
  }
  LOGE("write error: bufOffset = %d, errno = %d, %s\n", written, err, std::strerror(err));
  // What went cannot be taken back: a write that sent part of its data
  // answers that count, so that the caller goes on from there; -1 means
  // nothing was sent.
  return written > 0 ? written : -1;
}

int epayment_on() { return Request(EXT_DEV_EPAY_ON); }
int epayment_off() { return Request(EXT_DEV_EPAY_OFF); }
int epayment_wakeup() { return Request(EXT_DEV_EPAY_WAKEUP); }
int epayment_reset() { return Request(EXT_DEV_EPAY_RESET); }

int epayment_get_status() {
  int status = -1;
  if (IssueDeviceRequest(EPAY_TAG, kExtDevPath, EXT_DEV_EPAY_GET_STATUS, &status) != 0) return -1;
  return status;
}

}  // extern "C"

int select_epayment() { return Request(EXT_DEV_SELECT_EXT_UART); }
