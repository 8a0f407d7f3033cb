// Test-only substitute of the terminal's serial devices: the UART path opens
// the slave side of a pseudo-terminal whose master the test holds, and the
// control device nodes are recorded instead of driven. Hand DeviceOps() to a
// library's seam setter.
#ifndef HOSTSUB_SERIAL_RIG_H
#define HOSTSUB_SERIAL_RIG_H

#include <termios.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "peripherals/cardreader/port/device_ops.h"

namespace hostsub {

struct DeviceRequest {
  std::string path;       // control device node
  unsigned long request;  // ioctl request code
  intptr_t arg;           // argument as passed (a value, or a pointer's address)
  bool operator==(const DeviceRequest& o) const {
    return path == o.path && request == o.request && arg == o.arg;
  }
};

class SerialRig {
 public:
  // uart_path: the node name the library opens (mapped to the pty slave);
  // control_paths: nodes whose requests are recorded.
  SerialRig(std::string uart_path, std::vector<std::string> control_paths);
  ~SerialRig();
  SerialRig(const SerialRig&) = delete;
  SerialRig& operator=(const SerialRig&) = delete;

  cardreader::DeviceOps DeviceOps();

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  // Settings of the line as the other side sees them.
  struct termios MasterSettings() const;
  // Writes all of data to the master side; false on error.
  bool Send(const std::vector<uint8_t>& data) const;
  // Reads from the master until n bytes arrived or timeout_ms passed.
  std::vector<uint8_t> Receive(size_t n, int timeout_ms) const;
  // The far side hangs up: the master is closed (the line is gone for good).
  void HangUp();

  std::vector<DeviceRequest> Requests() const;
  void ClearRequests();
  // Control devices that refuse to open (ENOENT), for failure paths.
  void FailControlOpens(bool fail);
  // Value the status request's int receives (unset: the driver leaves it).
  void SetStatusReply(int request, bool fill, int value);
  // UART opens that fail (ENOENT) while set.
  void FailUartOpens(bool fail);
  // Control descriptors opened and not yet closed, and opened in all.
  int OpenControlCount() const;
  int ControlOpens() const;

 private:
  int Open(const char* path, int flags);
  int Close(int fd);
  int Ioctl(int fd, unsigned long request, void* arg);

  std::string uart_path_;
  std::vector<std::string> control_paths_;
  int master_ = -1;
  std::string slave_path_;
  mutable std::mutex mutex_;
  std::vector<DeviceRequest> requests_;
  std::vector<std::pair<int, std::string>> open_controls_;  // fake descriptor -> node
  int next_fake_ = 10000;
  int control_opens_ = 0;
  bool fail_control_ = false;
  bool fail_uart_ = false;
  int status_request_ = -1;
  bool status_fill_ = false;
  int status_value_ = 0;
};

}  // namespace hostsub

#endif  // HOSTSUB_SERIAL_RIG_H
