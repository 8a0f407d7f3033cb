// SAM reader simulator: the reader's firmware on the far end of a real
// pseudo-terminal, speaking the 0xEA frames with their XOR check byte, the
// boot-loader frames with their sum byte and the firmware block download; and
// the power switch of the SAM device. Test-only.
#ifndef HOSTSUB_SAM_READER_SIM_H
#define HOSTSUB_SAM_READER_SIM_H

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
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
  // The next reply goes out in two writes, the second 15 ms (on the
  // simulator's clock) after the first.
  void SplitNextReply();
  // The next reply goes out `us` microseconds (on the simulator's clock)
  // after its frame arrived. Until then the reader is busy: frames that
  // arrive meanwhile wait, and are answered in order after it.
  void DelayNextReply(uint64_t us);
  // The next reply carries a wrong check byte.
  void CorruptNextReply();
  // One piece of what the reader writes in answer to a frame: `bytes` go out
  // `afterUs` microseconds (on the simulator's clock) after the reader took
  // the frame. A piece that `holds` the reader keeps it busy until it is out
  // (frames that arrive meanwhile wait, and are answered in order after it);
  // one that does not is noise on the line, sent whatever the reader does.
  struct Piece {
    uint64_t afterUs = 0;
    Bytes bytes;
    bool holds = true;
  };
  // Shapes the answer to every frame the reader takes from now on (host
  // frames, boot-loader commands and firmware blocks): given the time it
  // takes the frame (on the simulator's clock), the frame as received and
  // the answer the reader would send at once (after the faults above), the
  // pieces it writes instead. No piece at all: the frame is
  // lost. Called on the simulator's threads with its lock held: it must not
  // call the simulator. An empty function restores plain answers.
  using Shaper = std::function<std::vector<Piece>(uint64_t nowUs, const Bytes& frame, const Bytes& answer)>;
  void SetReplyShaper(Shaper shaper);
  // Writes bytes on the line at once, unasked (noise, a notice).
  void Inject(const Bytes& bytes);
  // The next reply (an arbitrary frame) replaces the answer of the next frame.
  void ReplaceNextReply(const Bytes& raw);
  // Stops answering anything.
  void SetSilent(bool silent);

  // The host's side of the line, for the driver's device hooks: the
  // simulator keeps the time, and a read waits until the reader has taken
  // every byte the host wrote and everything it has answered can be read,
  // so that no wait of the driver depends on how fast this machine runs.
  // Advances the simulator's clock (the driver's pause); replies that fall
  // due go out.
  void Sleep(uint64_t us);
  uint64_t Now() const;
  ssize_t HostWrite(int fd, const void* buf, size_t n);
  ssize_t HostRead(int fd, void* buf, size_t n);
  // Waits for input on the host's end (poll(2) on the line alone): the
  // simulator's clock runs on to the reader's next output, or by the whole
  // timeout when none falls due within it.
  int HostPoll(struct pollfd* fds, nfds_t n, int timeoutMs);
  // Closes the host's end of the line: what the reader sent and the host
  // did not read is gone with it.
  int HostClose(int fd);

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
  void Reply(const Bytes& frame, const Bytes& answer);
  bool Busy() const;
  void WriteOut(const Bytes& bytes);
  void ReleaseDue();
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
  Shaper shaper_;
  // The simulator's clock (microseconds), and output held until it is due,
  // in the order it was planned.
  uint64_t now_ = 0;
  uint64_t delayNext_ = 0;
  struct Held {
    uint64_t due;
    Bytes bytes;
    bool holds;
  };
  std::vector<Held> held_;
  // Bytes the host wrote, the reader took from the line, the reader sent
  // and the host read (or lost to a flush of its input).
  uint64_t hostWritten_ = 0, taken_ = 0, sent_ = 0, hostRead_ = 0;
  std::condition_variable changed_;
  std::vector<Bytes> hostFrames_, apdus_, bootCommands_;
  unsigned blocks_ = 0;
  Bytes image_;
  std::vector<unsigned long> power_;
};

}  // namespace hostsub

#endif  // HOSTSUB_SAM_READER_SIM_H
