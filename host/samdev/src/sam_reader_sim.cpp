// SAM reader simulator over a pseudo-terminal.
#include "hostsub/sam_reader_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace hostsub {
namespace {

// Simulates a serial reader on the master end of a pseudo-terminal, on a clock that moves only
// when the host side sleeps or polls. The Run thread collects bytes in in_, Process cuts them into
// frames according to mode_, and Reply writes each answer at once or parks it in held_ until now_
// reaches its due time. Sleep, HostRead and HostPoll first wait until taken_ has caught up with
// hostWritten_, so host traffic must go through HostWrite to be counted. mu_ guards the state
// shared between the threads, and changed_ wakes the waiting host calls.
uint8_t Xor(const std::vector<uint8_t>& b, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x = static_cast<uint8_t>(x ^ b[i]);
  return x;
}

uint8_t Sum(const std::vector<uint8_t>& b, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += b[i];
  return static_cast<uint8_t>(s & 0xFFu);
}

// Size of one firmware block. Blocks carry no length of their own, so the download is cut purely
// by this count.
constexpr size_t kBlock = 137;

// A bound for a simulator thread that stopped, not a pace: every wait of
// the host's side ends as soon as the line has done what it is waited for.
constexpr auto kHostWaitBound = std::chrono::seconds(10);

}  // namespace

// Raw mode keeps the terminal layer from echoing, translating or line-buffering binary frames. The
// master is non-blocking so that a full line cannot stall a write made under mu_. The thread
// starts last, once the descriptors it uses are ready.
SamReaderSimulator::SamReaderSimulator() {
  char name[128] = {0};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  struct termios tio;
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
  ttyPath_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

// stop_ is set under mu_ so that a host call between testing its condition and going to sleep
// cannot miss the wake-up. The thread is joined before the descriptors it polls are closed.
SamReaderSimulator::~SamReaderSimulator() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    changed_.notify_all();
  }
  thread_.join();
  close(master_);
  close(slave_);
}

// Hands out a fixed marker value, not a kernel descriptor, so repeated opens return the same
// number and DevClose has nothing to release.
int SamReaderSimulator::DevOpen(const char* path, int /*flags*/) {
  std::lock_guard<std::mutex> lock(mu_);
  if (path == nullptr || devPath_ != path) {
    errno = ENOENT;
    return -1;
  }
  return kDevFd;
}

int SamReaderSimulator::DevClose(int fd) { return fd == kDevFd ? 0 : -1; }

int SamReaderSimulator::DevIoctl(int fd, unsigned long request, void* /*arg*/) {
  if (fd != kDevFd) {
    errno = EBADF;
    return -1;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Logged before it is interpreted, so a request with no effect below still shows in
  // PowerRequests and returns 0.
  power_.push_back(request);
  if (request == 0xF901) powered_ = true;
  if (request == 0xF902) powered_ = false;
  if (request == 0xF903) {
    powered_ = true;
    // A reset ends a download: from 157 blocks on (157 * 137 = 21509 bytes) the reader comes up
    // running with version bytes 02 38, with fewer it falls back to the boot loader. In the other
    // modes the mode stays as it was.
    if (mode_ == kDownload && blocks_ >= 157) {
      mode_ = kRunning;
      major_ = 0x02;
      minor_ = 0x38;
    } else if (mode_ == kDownload) {
      mode_ = kBootLoader;
    }
    // Drops a half-received frame, whose bytes would otherwise be taken as the start of the next
    // one.
    in_.clear();
  }
  // Power off or a reset: nothing held is sent any more.
  if (request == 0xF902 || request == 0xF903) held_.clear();
  changed_.notify_all();
  return 0;
}

void SamReaderSimulator::SetAtr(const Bytes& atr) { std::lock_guard<std::mutex> l(mu_); atr_ = atr; }
void SamReaderSimulator::SetApduHandler(std::function<Bytes(const Bytes&)> h) { std::lock_guard<std::mutex> l(mu_); apdu_ = std::move(h); }
void SamReaderSimulator::SetCardPresent(bool p) { std::lock_guard<std::mutex> l(mu_); present_ = p; }
void SamReaderSimulator::SetVersion(uint8_t a, uint8_t b) { std::lock_guard<std::mutex> l(mu_); major_ = a; minor_ = b; }
void SamReaderSimulator::SetBootLoaderMode(bool on) { std::lock_guard<std::mutex> l(mu_); mode_ = on ? kBootLoader : kRunning; }
void SamReaderSimulator::SetDeviceIdReply(const Bytes& r) { std::lock_guard<std::mutex> l(mu_); devIdReply_ = r; }
void SamReaderSimulator::FailBlock(unsigned block, uint8_t sw1, uint8_t sw2) {
  std::lock_guard<std::mutex> l(mu_);
  failBlock_ = block;
  failSw1_ = sw1;
  failSw2_ = sw2;
}
void SamReaderSimulator::SplitNextReply() { std::lock_guard<std::mutex> l(mu_); split_ = true; }
void SamReaderSimulator::DelayNextReply(uint64_t us) {
  std::lock_guard<std::mutex> l(mu_);
  delayNext_ = us;
}
void SamReaderSimulator::CorruptNextReply() { std::lock_guard<std::mutex> l(mu_); corrupt_ = true; }
void SamReaderSimulator::ReplaceNextReply(const Bytes& raw) { std::lock_guard<std::mutex> l(mu_); replace_ = raw; }
void SamReaderSimulator::SetSilent(bool s) { std::lock_guard<std::mutex> l(mu_); silent_ = s; }
void SamReaderSimulator::SetReplyShaper(Shaper shaper) { std::lock_guard<std::mutex> l(mu_); shaper_ = std::move(shaper); }
void SamReaderSimulator::Inject(const Bytes& bytes) {
  std::lock_guard<std::mutex> l(mu_);
  // Bypasses Reply and held_, so neither silence nor a busy reader holds these bytes back.
  WriteOut(bytes);
  changed_.notify_all();
}

std::vector<SamReaderSimulator::Bytes> SamReaderSimulator::HostFrames() const { std::lock_guard<std::mutex> l(mu_); return hostFrames_; }
std::vector<SamReaderSimulator::Bytes> SamReaderSimulator::Apdus() const { std::lock_guard<std::mutex> l(mu_); return apdus_; }
std::vector<SamReaderSimulator::Bytes> SamReaderSimulator::BootCommands() const { std::lock_guard<std::mutex> l(mu_); return bootCommands_; }
unsigned SamReaderSimulator::BlocksReceived() const { std::lock_guard<std::mutex> l(mu_); return blocks_; }
SamReaderSimulator::Bytes SamReaderSimulator::ReceivedImage() const { std::lock_guard<std::mutex> l(mu_); return image_; }
std::vector<unsigned long> SamReaderSimulator::PowerRequests() const { std::lock_guard<std::mutex> l(mu_); return power_; }
// Leaves blocks_ and image_ alone: they belong to the download in progress, and DevIoctl uses the
// block count to decide how a reset ends it.
void SamReaderSimulator::ClearLog() {
  std::lock_guard<std::mutex> l(mu_);
  hostFrames_.clear();
  apdus_.clear();
  bootCommands_.clear();
  power_.clear();
}

void SamReaderSimulator::Run() {
  while (!stop_) {
    struct pollfd p = {master_, POLLIN, 0};
    // The 5 ms timeout bounds how long the thread takes to notice stop_ on a quiet line.
    const int r = poll(&p, 1, 5);
    if (r <= 0 || !(p.revents & POLLIN)) continue;
    uint8_t buf[1024];
    const ssize_t n = read(master_, buf, sizeof(buf));
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    in_.insert(in_.end(), buf, buf + n);
    // Raised under the same lock as Process, so a host call that sees its bytes taken also sees
    // the replies they caused.
    taken_ += static_cast<uint64_t>(n);
    Process();
    changed_.notify_all();
  }
}

void SamReaderSimulator::Sleep(uint64_t us) {
  std::unique_lock<std::mutex> lock(mu_);
  // What the host wrote before its pause reached the reader before the
  // pause began.
  changed_.wait_for(lock, kHostWaitBound, [this] { return taken_ >= hostWritten_ || stop_; });
  // The clock jumps in one step, so a frame answered during the release counts its delay from the
  // end of the pause. With a reply due at 1000 and a pause from 0 to 5000, a waiting frame whose
  // answer takes 2000 is due at 7000, not 3000.
  now_ += us;
  ReleaseDue();
  changed_.notify_all();
}

uint64_t SamReaderSimulator::Now() const {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

// Held output that has fallen due goes out, earliest first (in the order it
// was planned among equals), and the frames that waited for it are answered;
// mu_ is held. Answering them may plan more output that is already due.
void SamReaderSimulator::ReleaseDue() {
  for (;;) {
    size_t first = held_.size();
    for (size_t i = 0; i < held_.size(); ++i) {
      // The strict comparison keeps the piece planned first when two are due at the same time.
      if (held_[i].due <= now_ && (first == held_.size() || held_[i].due < held_[first].due)) first = i;
    }
    if (first == held_.size()) return;
    const Bytes out = std::move(held_[first].bytes);
    // Erased before Process runs, because Busy looks at held_ and would still count this piece.
    // Process may also append to held_, so the search starts afresh on each pass.
    held_.erase(held_.begin() + static_cast<long>(first));
    WriteOut(out);
    Process();
  }
}

// The reader is busy while output that holds it is still to go; mu_ is held.
bool SamReaderSimulator::Busy() const {
  for (const Held& h : held_) {
    if (h.holds) return true;
  }
  return false;
}

// The write is made without the lock, so the reader may count bytes in taken_ before they are
// added here; this is why the waits test for at least hostWritten_, not equality. Only bytes the
// line accepted are counted.
ssize_t SamReaderSimulator::HostWrite(int fd, const void* buf, size_t n) {
  const ssize_t r = write(fd, buf, n);
  if (r > 0) {
    std::lock_guard<std::mutex> lock(mu_);
    hostWritten_ += static_cast<uint64_t>(r);
  }
  return r;
}

ssize_t SamReaderSimulator::HostRead(int fd, void* buf, size_t n) {
  bool pending = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait_for(lock, kHostWaitBound, [this] { return taken_ >= hostWritten_ || stop_; });
    // Held pieces are not in sent_ yet, so a read neither sees them nor moves the clock towards
    // them.
    pending = sent_ > hostRead_;
  }
  // Nothing sent that the host has not read: nothing to read (the line
  // would answer the same, after a system call).
  if (!pending) {
    errno = EAGAIN;
    return -1;
  }
  // What the reader sent crosses the pseudo-terminal on its own time: wait
  // for it to arrive.
  struct pollfd p = {fd, POLLIN, 0};
  (void)poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kHostWaitBound).count()));
  const ssize_t r = read(fd, buf, n);
  std::lock_guard<std::mutex> lock(mu_);
  // A short read leaves the remainder pending, since hostRead_ rises only by what was returned.
  if (r > 0) {
    hostRead_ += static_cast<uint64_t>(r);
  } else {
    // Sent but not there: the host flushed its input.
    hostRead_ = sent_;
  }
  return r;
}

int SamReaderSimulator::HostPoll(struct pollfd* fds, nfds_t n, int timeoutMs) {
  for (nfds_t i = 0; i < n; ++i) fds[i].revents = 0;
  if (n == 0) return 0;
  bool ready = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait_for(lock, kHostWaitBound, [this] { return taken_ >= hostWritten_ || stop_; });
    // A wait without end lasts, here, until the reader's next output.
    const uint64_t end =
        timeoutMs < 0 ? UINT64_MAX : now_ + static_cast<uint64_t>(timeoutMs) * 1000u;
    // Steps from one due time to the next until something is readable. From 1000 with a 20 ms
    // timeout the end is 21000: a piece due at 6000 stops the clock there, while one due at 30000
    // lets it run to 21000 and the call returns 0. A released piece without bytes does not end the
    // wait.
    while (sent_ == hostRead_ && now_ < end) {
      uint64_t next = end;
      for (const Held& h : held_) next = std::min(next, h.due);
      // An endless wait with nothing held would push the clock to its maximum; it returns 0 with
      // the clock unchanged instead.
      if (next == UINT64_MAX) break;
      now_ = next;
      ReleaseDue();
    }
    ready = sent_ > hostRead_;
    changed_.notify_all();
  }
  if (!ready) return 0;
  // What the reader sent crosses the pseudo-terminal on its own time.
  return poll(fds, n, static_cast<int>(std::chrono::milliseconds(kHostWaitBound).count()));
}

int SamReaderSimulator::HostClose(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  const int r = close(fd);
  // Output sent before the close no longer counts as pending for a later HostRead or HostPoll.
  hostRead_ = sent_;
  return r;
}

// Requires mu_. sent_ grows only by what the line accepted, because HostRead and HostPoll wait for
// the bytes it promises.
void SamReaderSimulator::WriteOut(const Bytes& bytes) {
  if (bytes.empty()) return;
  const ssize_t r = write(master_, bytes.data(), bytes.size());
  if (r > 0) sent_ += static_cast<uint64_t>(r);
}

// Builds an 11-byte header with the data length low byte first, then the data and the XOR of all
// before it. Type 0x83 with data 01 02 38 gives EA 83 03, eight zero bytes, 01 02 38 and the check
// byte 51, 15 bytes in all.
SamReaderSimulator::Bytes SamReaderSimulator::HostReply(uint8_t type, uint8_t status, uint8_t error,
                                                        const Bytes& data) const {
  Bytes f(11, 0);
  f[0] = 0xEA;
  f[1] = type;
  f[2] = static_cast<uint8_t>(data.size() & 0xFF);
  f[3] = static_cast<uint8_t>(data.size() >> 8);
  f[8] = status;
  f[9] = error;
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(Xor(f, f.size()));
  return f;
}

// Writes the answer to one frame, honouring the injected faults and the
// shaper; mu_ is held.
void SamReaderSimulator::Reply(const Bytes& frame, const Bytes& answer) {
  // Returns before any injected fault is used up, so one that is armed waits for the first answer
  // after the silence.
  if (silent_) return;
  Bytes out = replace_.empty() ? answer : replace_;
  replace_.clear();
  if (corrupt_ && !out.empty()) {
    // Flipping bits with a non-zero value always changes the byte, for example 51 becomes 0B. A
    // replacement frame is altered in the same way.
    out.back() = static_cast<uint8_t>(out.back() ^ 0x5A);
    corrupt_ = false;
  }
  std::vector<Piece> pieces;
  // A delay takes precedence over a split, which stays armed for a later reply; so does a split
  // that meets a reply of four bytes or fewer.
  if (delayNext_ != 0) {
    pieces.push_back({delayNext_, out, true});
    delayNext_ = 0;
  } else if (split_ && out.size() > 4) {
    split_ = false;
    // An odd length puts the extra byte in the second part: 15 bytes go out as 7 and 8.
    const long half = static_cast<long>(out.size() / 2);
    pieces.push_back({0, Bytes(out.begin(), out.begin() + half), true});
    pieces.push_back({15000, Bytes(out.begin() + half, out.end()), true});
  } else {
    pieces.push_back({0, out, true});
  }
  // The shaper sees the answer after replacement and corruption. Its pieces take the place of
  // those built above, so it alone decides the timing.
  if (shaper_) pieces = shaper_(now_, frame, out);
  for (Piece& p : pieces) {
    if (p.afterUs == 0) {
      WriteOut(p.bytes);
    } else {
      held_.push_back({now_ + p.afterUs, std::move(p.bytes), p.holds});
    }
  }
}

// Requires mu_. Each pass consumes one frame or one stray byte, and an incomplete frame stays in
// in_ until Run adds more. ReleaseDue calls it too, for frames that arrived while the reader was
// busy.
void SamReaderSimulator::Process() {
  for (;;) {
    // A reader still busy with a held reply takes no further frame.
    if (in_.empty() || Busy()) return;
    if (mode_ == kDownload) {
      if (in_.size() < kBlock) return;
      const Bytes block(in_.begin(), in_.begin() + kBlock);
      image_.insert(image_.end(), block.begin(), block.end());
      in_.erase(in_.begin(), in_.begin() + kBlock);
      ++blocks_;
      Bytes ack = {0x31, 0x00, 0x02, 0x90, 0x00};
      // The count was raised first, so the first block is number 1. A block acknowledged with the
      // failure status is still stored and counted.
      if (failBlock_ != 0 && blocks_ == failBlock_) {
        ack[3] = failSw1_;
        ack[4] = failSw2_;
      }
      Reply(block, ack);
      continue;
    }
    if (mode_ == kBootLoader && in_[0] != 0xEA) {
      if (in_.size() < 4) return;
      // Length with the low byte first: 01 02 means 0x0201, or 513 bytes. The 4 added to it covers
      // the command byte, the two length bytes and the sum.
      const size_t n = static_cast<size_t>(in_[1]) | static_cast<size_t>(in_[2]) << 8;
      if (in_.size() < 4 + n) return;
      Bytes cmd(in_.begin(), in_.begin() + static_cast<long>(4 + n));
      in_.erase(in_.begin(), in_.begin() + static_cast<long>(4 + n));
      bootCommands_.push_back(cmd);
      if (Sum(cmd, cmd.size() - 1) != cmd.back()) {
        Reply(cmd, {0xEE, 0xF6});
        continue;
      }
      if (cmd[0] == 0x44) {
        Reply(cmd, devIdReply_);
        // Only a reply that begins 45 00 starts a download, so a test can set another one to keep
        // the reader in the boot loader.
        if (devIdReply_.size() >= 2 && devIdReply_[0] == 0x45 && devIdReply_[1] == 0x00) {
          mode_ = kDownload;
          blocks_ = 0;
          image_.clear();
        }
      } else {
        // Answers with the command byte plus one and its sum: command 42 yields 43 00 00 43.
        Bytes r = {static_cast<uint8_t>(cmd[0] + 1), 0x00, 0x00};
        r.push_back(Sum(r, r.size()));
        Reply(cmd, r);
      }
      continue;
    }
    // Host frames.
    if (in_[0] != 0xEA) {
      // Skips stray bytes one at a time until a frame start turns up: 00 FF EA loses two bytes.
      in_.erase(in_.begin());
      continue;
    }
    // The shortest frame is the 11-byte header plus the check byte, with no data.
    if (in_.size() < 12) return;
    const size_t n = in_[2];
    if (in_.size() < 12 + n) return;
    Bytes f(in_.begin(), in_.begin() + static_cast<long>(12 + n));
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(12 + n));
    // Logged before the check byte is tested, so HostFrames also returns damaged frames.
    hostFrames_.push_back(f);
    if (Xor(f, f.size() - 1) != f.back()) {
      Reply(f, HostReply(0x81, 0x40, 0xFE, {}));
      continue;
    }
    if (mode_ == kBootLoader) {
      // In boot-loader mode even a valid host frame gets this short answer, closed by a sum
      // instead of the XOR check byte.
      Reply(f, {0x81, 0x00, 0x00, 0x81});
      continue;
    }
    const Bytes data(f.begin() + 11, f.end() - 1);
    switch (f[1]) {
      case 0x6B:
        if (!data.empty() && data[0] == 0x01) {
          Reply(f, HostReply(0x83, 0x00, 0x00, {0x01, major_, minor_}));
        } else if (!data.empty() && data[0] == 0x04) {
          // The switch affects how the next frame is parsed; a later reset does not undo it.
          mode_ = kBootLoader;
          Reply(f, {0x81, 0x00, 0x00, 0x81});
        } else {
          Reply(f, HostReply(0x83, 0x00, 0x00, {}));
        }
        break;
      case 0x62:
        if (!present_) {
          Reply(f, HostReply(0x80, 0x42, 0xFE, {}));
        } else {
          Reply(f, HostReply(0x80, 0x00, 0x00, atr_));
        }
        break;
      case 0x63:
        Reply(f, HostReply(0x81, 0x00, 0x00, {}));
        break;
      case 0x65:
        Reply(f, HostReply(0x81, present_ ? 0x00 : 0x02, 0x00, {}));
        break;
      case 0x61:
        Reply(f, HostReply(0x82, 0x00, 0x00, data));
        break;
      case 0x6F: {
        apdus_.push_back(data);
        // The handler runs with mu_ held, and the mutex is not recursive, so it must not call the
        // simulator's locking methods. Without a handler the answer is 6D 00.
        const Bytes r = apdu_ ? apdu_(data) : Bytes{0x6D, 0x00};
        Reply(f, HostReply(0x80, 0x00, 0x00, r));
        break;
      }
      default:
        // An unknown type gets status 40 with error 00, which sets it apart from a bad check byte,
        // answered with 40 and FE.
        Reply(f, HostReply(0x81, 0x40, 0x00, {}));
        break;
    }
  }
}

}  // namespace hostsub
