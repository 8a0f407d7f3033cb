/*
 * Runs a batch of ioctl requests on one control device within a single open and close, through the
 * calling library's device table.
 */
#include "peripherals/serial/common/device_request.h"

#include <android/log.h>
#include <fcntl.h>

#include <cerrno>

#include "peripherals/serial/common/serial_seam.h"

namespace serialhal {

int IssueDeviceRequests(const char* tag, const char* path, OpenErrorStyle style, const RequestStep* steps,
                        int count) {
  const DeviceOps& ops = LibraryOps();
  const int dev = ops.open(path, O_RDWR);
  if (dev < 0) {
    // Saved first, because the logging call may overwrite errno.
    const int err = errno;
    if (style == OpenErrorStyle::kIrda) {
      __android_log_print(ANDROID_LOG_ERROR, tag, "cannot open ext_dev: error = %d, errno = %d\n", dev, err);
    } else {
      __android_log_print(ANDROID_LOG_ERROR, tag, "open error: %s, error = %d, errno = %d\n", path, dev, err);
    }
    return -1;
  }
  // A failing step neither stops the later ones nor changes the result 0.
  for (int i = 0; i < count; ++i) ops.ioctl(dev, steps[i].request, steps[i].arg);
  ops.close(dev);
  return 0;
}

}  // namespace serialhal
