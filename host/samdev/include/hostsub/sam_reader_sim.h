// SAM reader simulator: the reader's firmware on the far end of a real
// pseudo-terminal, speaking the 0xEA frames with their XOR check byte, the
// boot-loader frames with their sum byte and the firmware block download; and
// the power switch of the SAM device. Test-only.
#ifndef HOSTSUB_SAM_READER_SIM_H
#define HOSTSUB_SAM_READER_SIM_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostsub {

class SamReaderSimulator {
 public:
  using Bytes = std::vector<uint8_t>;

  SamReaderSimulator();
  ~SamReaderSimulator();

  // Path of the pseudo-terminal's slave side (the reader's UART).
  std::string TtyPath() const { return ttyPath_; }

  // SAM device power switch (open, ioctl, close of the power node).
  int DevOpen(const char* path, int flags);
  int DevClose(int fd);
  int DevIoctl(int fd, unsigned long request, void* arg);
  bool IsDevFd(int fd) const { return fd == kDevFd; }
  void SetDevPath(const std::string& path) { devPath_ = path; }
  std::string DevPath() const { return devPath_; }

  // Behaviour.
  void SetAtr(const Bytes& atr);
  void SetApduHandler(std::function<Bytes(const Bytes&)> handler);
  void SetCardPresent(bool present);
  void SetVersion(uint8_t major, uint8_t minor);
  void SetBootLoaderMode(bool on);
  void SetDeviceIdReply(const Bytes& reply);
  // Block number (1-based) whose acknowledgement is `status` (0 for none).
  void FailBlock(unsigned block, uint8_t sw1, uint8_t sw2);
  // The next reply goes out in two writes, the second after a short delay.
  void SplitNextReply();
  // The next reply carries a wrong check byte.
  void CorruptNextReply();
  // The next reply (an arbitrary frame) replaces the answer of the next frame.
  void ReplaceNextReply(const Bytes& raw);
  // Stops answering anything.
  void SetSilent(bool silent);

  // Observations.
  std::vector<Bytes> HostFrames() const;  // 0xEA frames received
  std::vector<Bytes> Apdus() const;
  std::vector<Bytes> BootCommands() const;
  unsigned BlocksReceived() const;
  Bytes ReceivedImage() const;
  std::vector<unsigned long> PowerRequests() const;
  void ClearLog();

 private:
  static constexpr int kDevFd = 0x5A5A;
  void Run();
  void Process();
  void Reply(const Bytes& frame);
  Bytes HostReply(uint8_t type, uint8_t status, uint8_t error, const Bytes& data) const;

  int master_ = -1;
  int slave_ = -1;
  std::string ttyPath_;
  std::string devPath_ = "/dev/sam_dev";
  std::atomic<bool> stop_{false};
  std::thread thread_;

  mutable std::mutex mu_;
  Bytes in_;
  Bytes atr_ = {0x3B, 0x3F, 0x96, 0x00, 0x80, 0x5A, 0x2A, 0x80, 0x0E, 0x08, 0x40, 0x00,
                0x11, 0x22, 0x33, 0x44, 0x82, 0x90, 0x00};
  std::function<Bytes(const Bytes&)> apdu_;
  bool present_ = true;
  bool powered_ = false;
  uint8_t major_ = 0x02, minor_ = 0x38;
  enum Mode { kRunning, kBootLoader, kDownload } mode_ = kRunning;
  Bytes devIdReply_ = {0x45, 0x00, 0x01, 0x02, 0x47};
  unsigned failBlock_ = 0;
  uint8_t failSw1_ = 0, failSw2_ = 0;
  bool split_ = false, corrupt_ = false, silent_ = false;
  Bytes replace_;
  std::vector<Bytes> hostFrames_, apdus_, bootCommands_;
  unsigned blocks_ = 0;
  Bytes image_;
  std::vector<unsigned long> power_;
};

}  // namespace hostsub

#endif  // HOSTSUB_SAM_READER_SIM_H
