// Device seam of libimageraccess: every system call that touches a device
// node (the camera node and the imager command node), every fixed file path
// (the configuration files and the debug log) and the clock and pauses of the
// command channel go through one of these hooks. The defaults are the real
// system calls; tests replace them with the host substitutes and a fake clock.
// The table is replaced only while no request runs.
#ifndef PERIPHERALS_IMAGER_PORT_IMAGER_OPS_H
#define PERIPHERALS_IMAGER_PORT_IMAGER_OPS_H

#include <cstdint>
#include <functional>
#include <string>

namespace imager {

struct ImagerOps {
  // Mandatory hooks: the device calls, with the semantics of their POSIX names.
  std::function<int(const char* path, int flags)> open;
  std::function<int(int fd)> close;
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  // Where a fixed file path of the device (a configuration file, the log
  // file) lies on this machine; the device itself uses the path unchanged.
  std::function<std::string(const std::string& path)> file_path;
  // Pause in microseconds and millisecond tick of the command channel's
  // retry loop.
  std::function<void(unsigned us)> sleep_us;
  std::function<uint32_t()> tick_ms;
};

// The real system calls.
ImagerOps SystemImagerOps();
// The table in use.
const ImagerOps& Ops();
// Installs a copy of *ops, or the real system calls for null.
void SetImagerOps(const ImagerOps* ops);

}  // namespace imager

#endif  // PERIPHERALS_IMAGER_PORT_IMAGER_OPS_H
