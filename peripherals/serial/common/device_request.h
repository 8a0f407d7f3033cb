// One request on a control device node ("/dev/ext_dev", "/dev/usim_sel"):
// open it read-write, issue the request, close it. The ioctl's own result is
// not examined; the driver reports through the argument where it has one.
#ifndef PERIPHERALS_SERIAL_COMMON_DEVICE_REQUEST_H
#define PERIPHERALS_SERIAL_COMMON_DEVICE_REQUEST_H

namespace serialhal {

constexpr const char* kExtDevPath = "/dev/ext_dev";
constexpr const char* kUartPath = "/dev/ttyHS0";

// Control-device request codes of the accessory driver.
enum ExtDevRequest : unsigned long {
  EXT_DEV_SELECT_DEBUG = 0xFA03,
  EXT_DEV_SELECT_EXT_UART = 0xFA04,
  EXT_DEV_SLED_WAKEUP = 0xFA0A,
  EXT_DEV_EPAY_ON = 0xFA14,
  EXT_DEV_EPAY_OFF = 0xFA15,
  EXT_DEV_EPAY_WAKEUP = 0xFA16,
  EXT_DEV_EPAY_RESET = 0xFA17,
  EXT_DEV_EPAY_GET_STATUS = 0xFA18,
  EXT_DEV_BARCODE_POWER = 0xFA1F,
  EXT_DEV_BARCODE_POWER2 = 0xFA20,
  EXT_DEV_FNGR_POWER = 0xFA28,
  EXT_DEV_IRDA_POWER = 0xFA32,  // IrDA power on; EXT_DEV_IRDA_POWER_OFF turns it off
  EXT_DEV_IRDA_POWER_OFF = 0xFA33,
};

// How a failed open is logged: the common "open error" line with the device
// name, or the IrDA library's own line.
enum class OpenErrorStyle { kNamed, kIrda };

struct RequestStep {
  unsigned long request;
  void* arg;  // null: the request takes no argument
};

// Opens path, issues the steps in order, closes it; 0, or -1 (logged with tag)
// when the device cannot be opened.
int IssueDeviceRequests(const char* tag, const char* path, OpenErrorStyle style, const RequestStep* steps,
                        int count);

inline int IssueDeviceRequest(const char* tag, const char* path, unsigned long request, void* arg = nullptr,
                              OpenErrorStyle style = OpenErrorStyle::kNamed) {
  const RequestStep step = {request, arg};
  return IssueDeviceRequests(tag, path, style, &step, 1);
}

}  // namespace serialhal

#endif  // PERIPHERALS_SERIAL_COMMON_DEVICE_REQUEST_H
