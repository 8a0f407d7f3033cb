/*
 * Holds the one table of device, path and clock hooks, filled with the real system calls until
 * SetImagerOps replaces it.
 */
#include "peripherals/imager/port/imager_ops.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "peripherals/imager/sal/sal.h"

namespace imager {
namespace {

// Built on first use, so the debug log can already call Ops() while the library's static objects
// are being constructed.
ImagerOps& Table() {
  static ImagerOps ops = SystemImagerOps();
  return ops;
}

}  // namespace

ImagerOps SystemImagerOps() {
  ImagerOps ops;
  ops.open = [](const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); };
  ops.close = [](int fd) { return ::close(fd); };
  ops.ioctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
  ops.file_path = [](const std::string& path) { return path; };
  ops.sleep_us = [](unsigned us) { SAL_uSleep(static_cast<int>(us)); };
  ops.tick_ms = [] { return SAL_GetTickCountInMsec(); };
  return ops;
}

const ImagerOps& Ops() { return Table(); }

// Assigns in place, so references obtained from Ops() stay valid.
void SetImagerOps(const ImagerOps* ops) { Table() = ops != nullptr ? *ops : SystemImagerOps(); }

}  // namespace imager
