// In-process substitute of the barcode imager on its I2C command node: it
// decodes the i2c-dev combined-transfer request (I2C_RDWR) and answers as an
// imager that echoes the command byte, lies about it, leaves the read buffer
// untouched or fails the transfer. Test-only.
#ifndef HOSTSUB_ICLIMAGER_SIM_H
#define HOSTSUB_ICLIMAGER_SIM_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hostsub {

struct I2cTransfer {
  uint16_t addr;
  bool read;
  std::vector<uint8_t> data;  // bytes written, or bytes answered
  bool ok;                    // false: the transfer failed
};

class ImagerI2cSim {
 public:
  explicit ImagerI2cSim(uint16_t address = 0x5C);

  int Open(const char* path, int flags);
  int Close(int fd);
  int Ioctl(int fd, unsigned long request, void* arg);
  bool OwnsFd(int fd) const { return fd == kFd; }
  // Nodes the imager answers on ("/dev/icl_control" by default).
  void SetNodes(std::vector<std::string> nodes);

  // Bytes that follow the echoed command byte in every answer.
  void SetPayload(std::vector<uint8_t> payload);
  // The next `n` reads answer a first byte other than the command's.
  void LieReads(int n);
  // The next `n` reads succeed without writing the buffer.
  void SilentReads(int n);
  // The next `n` writes / reads fail with EIO (-1: all of them).
  void FailWrites(int n);
  void FailReads(int n);

  std::vector<I2cTransfer> Transfers() const;
  // Attempted writes / reads, failed ones included.
  int Writes() const;
  int Reads() const;
  std::vector<std::string> Opened() const;
  bool IsOpen() const;

 private:
  static constexpr int kFd = 4200;
  static bool Take(int& counter);

  mutable std::mutex mu_;
  uint16_t address_;
  std::vector<std::string> nodes_ = {"/dev/icl_control"};
  std::vector<uint8_t> payload_ = {0x11, 0x22, 0x33, 0x44};
  std::vector<uint8_t> lastCommand_;
  int lie_ = 0;
  int silent_ = 0;
  int failWrites_ = 0;
  int failReads_ = 0;
  bool open_ = false;
  std::vector<std::string> opened_;
  std::vector<I2cTransfer> log_;
};

}  // namespace hostsub

#endif  // HOSTSUB_ICLIMAGER_SIM_H
