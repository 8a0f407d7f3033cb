// Serial HALs against a pseudo-terminal (the line settings are read back on
// the master side) and a recording substitute of the control devices.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hostsub/log_capture.h"
#include "hostsub/serial_rig.h"
#include "peripherals/serial/accessory/sled_hal.h"
#include "peripherals/serial/common/serial_seam.h"
#include "peripherals/serial/infrared/irda_hal.h"
#include "peripherals/serial/payterminal/epayment_hal.h"
#include "peripherals/serial/slotselect/select_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hostsub::DeviceRequest;

constexpr const char* kExt = "/dev/ext_dev";
constexpr const char* kSim = "/dev/usim_sel";

// Data symbol of one library (libaccessory and libpayterminal both export the
// port state under the same names).
template <class T>
T* LibData(const char* lib, const char* name) {
  void* h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  T* p = static_cast<T*>(dlsym(h, name));
  dlclose(h);
  return p;
}

// Sums bytes as the sled frame's 16-bit checksum (written here from the frame
// layout, not with the library's getChecksum).
uint16_t Sum16(const Bytes& b, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += b[i];
  return static_cast<uint16_t>(s);
}

Bytes Frame(uint8_t s0, uint8_t s1, uint8_t kind, const Bytes& payload, bool good_sum = true) {
  const size_t total = payload.size() + 7;
  Bytes f = {s0, s1, kind, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
  f.insert(f.end(), payload.begin(), payload.end());
  uint16_t sum = Sum16(f, f.size());
  if (!good_sum) sum = static_cast<uint16_t>(sum + 1);
  f.push_back(static_cast<uint8_t>(sum >> 8));
  f.push_back(static_cast<uint8_t>(sum));
  return f;
}

// Waits up to 2 s until the far side's end of the line holds the bytes the
// line took and the far side has not read yet (up to the 4,095 its input
// buffer takes); false when it does not.
bool FarSideHolds(int master, long unread) {
  const long want = std::min<long>(unread, 4095);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int queued = 0;
  while (ioctl(master, FIONREAD, &queued) == 0 && queued < want && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {master, POLLIN, 0};
    ::poll(&p, 1, 1);
  }
  return queued >= want;
}

// libinfrared's own state (a direct reference from this executable would
// read a copy of it).
std::atomic<int>& Irda(const char* name) { return *LibData<std::atomic<int>>("libinfrared.so", name); }

class SerialHal : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsub::SetLogEcho(false);
    hostsub::SetLogSink([this](int, const std::string& tag, const std::string& text) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_.push_back(tag + ": " + text);
    });
    ops_ = rig_.DeviceOps();
    serialhal::SetAccessoryDeviceOps(&ops_);
    serialhal::SetPayterminalDeviceOps(&ops_);
    serialhal::SetInfraredDeviceOps(&ops_);
    serialhal::SetSlotselectDeviceOps(&ops_);
  }

  void TearDown() override {
    sled_close();
    epayment_close();
    irda_close();
    Irda("half_duplex").store(0);
    if (int* parity = LibData<int>("libaccessory.so", "Parity")) *parity = 0;
    serialhal::SetAccessoryDeviceOps(nullptr);
    serialhal::SetPayterminalDeviceOps(nullptr);
    serialhal::SetInfraredDeviceOps(nullptr);
    serialhal::SetSlotselectDeviceOps(nullptr);
    hostsub::SetLogSink({});
    hostsub::SetLogEcho(true);
  }

  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(log_mutex_);
    for (const auto& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // Installs a changed copy of the rig's table in one library.
  void Install(void (*setter)(const cardreader::DeviceOps*), const std::function<void(cardreader::DeviceOps&)>& edit) {
    ops_ = rig_.DeviceOps();
    edit(ops_);
    setter(&ops_);
  }

  // Waits until the library's end of the line holds at least n unread bytes.
  bool WaitQueued(int n) {
    const int watcher = ::open(rig_.slave_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (watcher < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int queued = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      ioctl(watcher, FIONREAD, &queued);
      if (queued >= n) break;
      struct pollfd p = {watcher, POLLIN, 0};
      ::poll(&p, 1, 1);
    }
    ::close(watcher);
    return queued >= n;
  }

  hostsub::SerialRig rig_{"/dev/ttyHS0", {kExt, kSim}};
  cardreader::DeviceOps ops_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// ---- Sled frames --------------------------------------------------------

TEST(SledFrame, PackBuildsTheFrameOfTheKnownVector) {
  const uint8_t in[] = {0x01, 0x12, 0x34};
  unsigned short len = 0;
  unsigned char* f = pack_data(in, 3, &len);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Bytes(f, f + len), (Bytes{0x53, 0x50, 0x01, 0x00, 0x09, 0x12, 0x34, 0x00, 0xF3}));
  std::free(f);
}

TEST(SledFrame, PackRefusesOtherKindsAndEmptyInput) {
  for (uint8_t kind : {2, 3, 0xFF}) {
    const uint8_t in[] = {kind, 0x00};
    unsigned short len = 0;
    EXPECT_EQ(pack_data(in, 2, &len), nullptr) << int(kind);
    EXPECT_EQ(len, 0xFFFF);
  }
  unsigned short len = 0;
  EXPECT_EQ(pack_data(nullptr, 0, &len), nullptr);
  EXPECT_EQ(len, 0xFFFF);
}

TEST(SledFrame, PackOfTheLongestInputIsA261ByteFrameWithItsSum) {
  Bytes in(255);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
  in[0] = 0;
  unsigned short len = 0;
  unsigned char* f = pack_data(in.data(), 255, &len);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(len, 261);
  const Bytes frame(f, f + len);
  std::free(f);
  EXPECT_EQ(frame[3], 0x01);
  EXPECT_EQ(frame[4], 0x05);
  EXPECT_EQ(Bytes(frame.begin() + 5, frame.begin() + 259), Bytes(in.begin() + 1, in.end()));
  const uint16_t sum = Sum16(frame, 259);
  EXPECT_EQ(frame[259], sum >> 8);
  EXPECT_EQ(frame[260], sum & 0xFF);
}

TEST(SledFrame, UnpackKeepsOnlyValidKind3FramesAndSkipsTheRest) {
  Bytes stream = {0x00, 0x53, 0x17, 0x43};                          // garbage, a lone start byte
  const Bytes good = Frame(0x53, 0x50, 3, {0xAA, 0xBB});
  stream.insert(stream.end(), good.begin(), good.end());
  const Bytes bad_sum = Frame(0x43, 0x40, 3, {0x01}, false);
  stream.insert(stream.end(), bad_sum.begin(), bad_sum.end());
  const Bytes kind1 = Frame(0x63, 0x60, 1, {0x02});
  stream.insert(stream.end(), kind1.begin(), kind1.end());
  int out_len = 0;
  unsigned char* out = unpack_data(stream.data(), static_cast<int>(stream.size()), &out_len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Bytes(out, out + out_len), (Bytes{0x53, 0x50, 0xAA, 0xBB, ';'}));
  std::free(out);
}

TEST(SledFrame, UnpackReadsEveryStartPairAndAddsToTheOutputLength) {
  Bytes stream;
  for (auto [a, b] : {std::pair<uint8_t, uint8_t>{0x43, 0x40}, {0x63, 0x60}, {0x53, 0x50}}) {
    const Bytes f = Frame(a, b, 3, {a});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // A frame whose length runs past the stream's end is no frame.
  Bytes cut = Frame(0x53, 0x50, 3, {1, 2, 3});
  cut.pop_back();
  stream.insert(stream.end(), cut.begin(), cut.end());
  int out_len = 5;  // grows by the bytes added
  unsigned char* out = unpack_data(stream.data(), static_cast<int>(stream.size()), &out_len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out_len, 5 + 12);
  EXPECT_EQ(Bytes(out, out + 12), (Bytes{0x43, 0x40, 0x43, ';', 0x63, 0x60, 0x63, ';', 0x53, 0x50, 0x53, ';'}));
  std::free(out);
  EXPECT_EQ(unpack_data(stream.data(), 3, nullptr), nullptr);
}

TEST(SledFrame, UnpackNeverWritesPastItsBuffer) {
  // Five frames of 250 payload bytes: 253-byte records, only four fit in 1024.
  Bytes stream;
  for (int i = 0; i < 5; ++i) {
    const Bytes f = Frame(0x53, 0x50, 3, Bytes(250, static_cast<uint8_t>(i)));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  int out_len = 0;
  unsigned char* out = unpack_data(stream.data(), static_cast<int>(stream.size()), &out_len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out_len, 4 * 253);
  EXPECT_EQ(out[3 * 253 + 2], 3);
  EXPECT_EQ(out[4 * 253 - 1], ';');
  std::free(out);
}

// The frame walk written directly from the frame layout: every claimed frame
// summed in full (the reference for the library's faster walk).
Bytes ReferenceUnpack(const Bytes& stream) {
  Bytes out;
  size_t pos = 0;
  const size_t n = stream.size();
  while (pos < n) {
    const uint8_t b = stream[pos];
    const uint8_t partner = b == 0x43 ? 0x40 : b == 0x63 ? 0x60 : b == 0x53 ? 0x50 : 0;
    const size_t left = n - pos;
    if (partner == 0 || left < 7 || stream[pos + 1] != partner || stream[pos + 2] != 3) {
      ++pos;
      continue;
    }
    const size_t total = static_cast<size_t>(stream[pos + 3]) << 8 | stream[pos + 4];
    if (total < 7 || total > left) {
      ++pos;
      continue;
    }
    unsigned sum = 0;
    for (size_t i = pos; i < pos + total - 2; ++i) sum += stream[i];
    if (static_cast<uint16_t>(sum) != (stream[pos + total - 2] << 8 | stream[pos + total - 1])) {
      ++pos;
      continue;
    }
    const size_t record = total - 4;
    if (out.size() + record > 1024) break;
    out.push_back(stream[pos]);
    out.push_back(stream[pos + 1]);
    out.insert(out.end(), stream.begin() + static_cast<long>(pos + 5), stream.begin() + static_cast<long>(pos + total - 2));
    out.push_back(';');
    pos += total;
  }
  return out;
}

Bytes Unpack(const Bytes& stream) {
  int out_len = 0;
  unsigned char* out = unpack_data(stream.data(), static_cast<int>(stream.size()), &out_len);
  Bytes got(out, out + out_len);
  std::free(out);
  return got;
}

TEST(SledFrame, UnpackMatchesTheDirectWalkOnRandomAndHostileStreams) {
  std::mt19937 rng(76);
  std::vector<std::pair<std::string, Bytes>> streams;
  for (int round = 0; round < 200; ++round) {
    // Random bytes drawn mostly from the start and kind values, with valid,
    // broken and nested frames and long length claims spliced in.
    Bytes s;
    const int pieces = static_cast<int>(rng() % 12);
    for (int p = 0; p < pieces; ++p) {
      switch (rng() % 5) {
        case 0: {
          Bytes payload(rng() % 40);
          for (auto& b : payload) b = static_cast<uint8_t>(rng());
          const uint8_t starts[][2] = {{0x53, 0x50}, {0x43, 0x40}, {0x63, 0x60}};
          const auto& st = starts[rng() % 3];
          const Bytes f = Frame(st[0], st[1], 3, payload, rng() % 4 != 0);
          s.insert(s.end(), f.begin(), f.end());
          break;
        }
        case 1: {
          const uint8_t claim[] = {0x53, 0x50, 0x03, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
          s.insert(s.end(), claim, claim + 5);
          break;
        }
        default: {
          const uint8_t alphabet[] = {0x53, 0x50, 0x43, 0x40, 0x63, 0x60, 0x03, 0x00, 0xFF};
          const int k = static_cast<int>(rng() % 64);
          for (int i = 0; i < k; ++i) s.push_back(rng() % 2 ? alphabet[rng() % 9] : static_cast<uint8_t>(rng()));
        }
      }
    }
    streams.emplace_back("random " + std::to_string(round), s);
  }
  Bytes hostile;
  for (int i = 0; i < 4000; ++i) hostile.insert(hostile.end(), {0x53, 0x50, 0x03, 0xFF, 0xFF});
  streams.emplace_back("hostile", hostile);
  // Many frames: the output fills up and ends the walk.
  Bytes full;
  for (int i = 0; i < 300; ++i) {
    const Bytes f = Frame(0x63, 0x60, 3, Bytes(static_cast<size_t>(i % 9), static_cast<uint8_t>(i)));
    full.insert(full.end(), f.begin(), f.end());
  }
  streams.emplace_back("full", full);
  // A frame whose sum wraps 16 bits several times.
  streams.emplace_back("wrapping sum", Frame(0x53, 0x50, 3, Bytes(900, 0xFF)));
  for (const auto& [name, stream] : streams) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Unpack(stream), ReferenceUnpack(stream));
  }
}

TEST(SledFrame, UnpackCostDoesNotGrowWithTheLengthsTheStreamClaims) {
  // Every position of 53 50 03 FF FF claims a 65,535-byte frame inside the
  // stream. The walk must cost about what a random stream of the same size
  // does; summing each claim in full costs hundreds of times more.
  Bytes hostile;
  while (hostile.size() < (1u << 20)) hostile.insert(hostile.end(), {0x53, 0x50, 0x03, 0xFF, 0xFF});
  std::mt19937 rng(8);
  Bytes random(hostile.size());
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  auto time_of = [](const Bytes& s) {
    const auto t0 = std::chrono::steady_clock::now();
    Unpack(s);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  time_of(random);  // warm up the allocator
  const double random_ms = time_of(random);
  const double hostile_ms = time_of(hostile);
  EXPECT_LT(hostile_ms, 20 * random_ms + 50) << "random " << random_ms << " ms";
}

// ---- Port core: line settings --------------------------------------------

struct LineCase {
  const char* name;
  std::function<int()> open;
  speed_t speed;
  bool flow;
};

// True when the test runs under an emulator (the cross build's test scripts
// name it in VENDOR_EMULATOR) whose terminal calls do not carry `speed`:
// QEMU 7.2's user mode reads line rates above 460800 baud back as 0.
bool EmulatorDropsRate(speed_t speed) {
  if (std::getenv("VENDOR_EMULATOR") == nullptr) return false;
  const int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  struct termios t {};
  bool dropped = false;
  if (tcgetattr(fd, &t) == 0 && cfsetospeed(&t, speed) == 0 && cfsetispeed(&t, speed) == 0 &&
      tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &t) == 0)
    dropped = cfgetospeed(&t) != speed;
  close(fd);
  return dropped;
}

void ExpectLine(hostsub::SerialRig& rig, const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.open(), 0);
    const struct termios t = rig.MasterSettings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARENB | PARODD), 0u);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.flow);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    sled_close();
    epayment_close();
  }
}

TEST_F(SerialHal, OpensTheLineAtItsSpeedAndFraming) {
  ExpectLine(rig_, {
                       {"sled default", [] { return sled_open(nullptr, 230400); }, B230400, false},
                       {"sled 57600: no such rate", [] { return sled_open(nullptr, 57600); }, B9600, false},
                       {"sled unknown rate", [] { return sled_open(nullptr, 12345); }, B9600, false},
                       {"barcode", [] { return barcode_open(nullptr); }, B9600, false},
                   });
}

TEST_F(SerialHal, OpensTheLineAt921600) {
  if (EmulatorDropsRate(B921600))
    GTEST_SKIP() << "the emulator's terminal calls read 921600 baud back as 0";
  ExpectLine(rig_, {
                       {"sled 921600", [] { return sled_open(nullptr, 921600); }, B921600, false},
                       {"e-payment", [] { return epayment_open(nullptr); }, B921600, true},
                   });
}

// A pseudo-terminal forces CS8 and clears PARENB on every settings change, so
// character size and parity are read from the bit groups the library exports
// for the settings it applied last.
TEST_F(SerialHal, ParityAndDataBitsSettingsReachTheLine) {
  int* parity = LibData<int>("libaccessory.so", "Parity");
  unsigned* bits = LibData<unsigned>("libaccessory.so", "Data_Bits");
  ASSERT_NE(parity, nullptr);
  ASSERT_NE(bits, nullptr);
  const unsigned* databits = LibData<unsigned>("libaccessory.so", "DATABITS");
  const unsigned* parityon = LibData<unsigned>("libaccessory.so", "PARITYON");
  const unsigned* parityodd = LibData<unsigned>("libaccessory.so", "PARITY");
  ASSERT_TRUE(databits && parityon && parityodd);
  struct Case {
    int parity;
    unsigned bits;
    tcflag_t expect;
  } const cases[] = {{1, 8, PARENB | PARODD | CS8}, {2, 7, PARENB | CS7}, {0, 5, CS5}, {3, 9, CS8}};
  for (const auto& c : cases) {
    *parity = c.parity;
    *bits = c.bits;
    ASSERT_GE(sled_open(nullptr, 9600), 0);
    EXPECT_EQ(*databits | *parityon | *parityodd, c.expect) << c.parity << " " << c.bits;
    const struct termios t = rig_.MasterSettings();
    EXPECT_EQ(t.c_cflag & PARODD, c.expect & PARODD);
    sled_close();
  }
  *parity = 0;
  *bits = 8;
}

// ---- Control-device requests ---------------------------------------------

struct RequestCase {
  const char* name;
  std::function<int()> call;
  std::vector<DeviceRequest> expect;
};

TEST_F(SerialHal, EachControlCallIssuesItsRequests) {
  const RequestCase cases[] = {
      {"sled_wakeup", [] { return sled_wakeup(); }, {{kExt, 0xFA0A, 0}}},
      {"fngr on", [] { return fngr_power_onoff(1); }, {{kExt, 0xFA28, 1}, {kExt, 0xFA28, 1}}},
      {"fngr other", [] { return fngr_power_onoff(5); }, {{kExt, 0xFA28, 0}, {kExt, 0xFA28, 0}}},
      {"barcode on", [] { return barcode_power_onoff(1); }, {{kExt, 0xFA1F, 1}, {kExt, 0xFA20, 1}}},
      {"barcode off", [] { return barcode_power_onoff(0); }, {{kExt, 0xFA1F, 0}, {kExt, 0xFA20, 0}}},
      {"select_sled", [] { return select_sled(); }, {{kExt, 0xFA04, 0}}},
      {"select_debug", [] { return select_debug(); }, {{kExt, 0xFA03, 0}}},
      {"epayment_on", [] { return epayment_on(); }, {{kExt, 0xFA14, 0}}},
      {"epayment_off", [] { return epayment_off(); }, {{kExt, 0xFA15, 0}}},
      {"epayment_wakeup", [] { return epayment_wakeup(); }, {{kExt, 0xFA16, 0}}},
      {"epayment_reset", [] { return epayment_reset(); }, {{kExt, 0xFA17, 0}}},
      {"select_epayment", [] { return select_epayment(); }, {{kExt, 0xFA04, 0}}},
      {"switch_ext_to_uart", [] { return switch_ext_to_uart(); }, {{kExt, 0xFA04, 0}}},
      {"irda power on", [] { return irda_power_onoff(1); }, {{kExt, 0xFA32, 0}}},
      {"irda power off", [] { return irda_power_onoff(0); }, {{kExt, 0xFA33, 0}}},
      {"sim slot 1", [] { return select_sim(1); }, {{kSim, 0xFB00, 0}}},
      {"sim slot 2", [] { return select_sim(2); }, {{kSim, 0xFB01, 0}}},
      {"sim slot 0", [] { return select_sim(0); }, {}},
      {"sim slot 3", [] { return select_sim(3); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig_.ClearRequests();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(rig_.Requests(), c.expect);
    EXPECT_EQ(rig_.ControlOpens(), 1);  // one open per call, also when nothing is issued
    EXPECT_EQ(rig_.OpenControlCount(), 0);
  }
  rig_.FailControlOpens(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), -1);
  }
  EXPECT_TRUE(Logged("open error: /dev/ext_dev, error = -1, errno = 2"));
  EXPECT_TRUE(Logged("open error: /dev/usim_sel, error = -1, errno = 2"));
  EXPECT_TRUE(Logged("irda_hal: cannot open ext_dev: error = -1, errno = 2"));
}

TEST_F(SerialHal, EpaymentStatusIsTheIntTheDriverLeft) {
  rig_.SetStatusReply(0xFA18, true, 7);
  EXPECT_EQ(epayment_get_status(), 7);
  rig_.SetStatusReply(0xFA18, false, 0);
  EXPECT_EQ(epayment_get_status(), -1);
  rig_.FailControlOpens(true);
  EXPECT_EQ(epayment_get_status(), -1);
}

TEST_F(SerialHal, SledOpenRoutesTheLineAndBarcodeOpenDoesNot) {
  ASSERT_GE(sled_open(nullptr, 230400), 0);
  EXPECT_EQ(rig_.Requests(), (std::vector<DeviceRequest>{{kExt, 0xFA04, 0}}));
  sled_close();
  rig_.ClearRequests();
  ASSERT_GE(barcode_open(nullptr), 0);
  EXPECT_EQ(rig_.Requests(), (std::vector<DeviceRequest>{{kExt, 0xFA1F, 1}, {kExt, 0xFA20, 1}}));
  rig_.ClearRequests();
  EXPECT_EQ(barcode_close(), 0);
  EXPECT_EQ(rig_.Requests(), (std::vector<DeviceRequest>{{kExt, 0xFA1F, 0}, {kExt, 0xFA20, 0}}));
  EXPECT_EQ(barcode_close(), -1);
  EXPECT_TRUE(Logged("fd is not exist"));
}

TEST_F(SerialHal, FailedRoutingClosesTheLineSoThatOpenCanBeRetried) {
  rig_.FailControlOpens(true);
  EXPECT_EQ(sled_open(nullptr, 230400), -1);
  EXPECT_TRUE(Logged("uart line select error."));
  EXPECT_EQ(*LibData<int>("libaccessory.so", "fd"), -1);
  EXPECT_EQ(sled_close(), -1);
  rig_.FailControlOpens(false);
  EXPECT_GE(sled_open(nullptr, 230400), 0);
  rig_.FailUartOpens(true);
  sled_close();
  EXPECT_EQ(epayment_open(nullptr), -1);
  EXPECT_TRUE(Logged("open fd error : /dev/ttyHS0"));
}

TEST_F(SerialHal, CloseResetsTheDescriptor) {
  EXPECT_EQ(sled_close(), -1);
  EXPECT_TRUE(Logged("sled_hal: fd is not exist"));
  ASSERT_GE(epayment_open(nullptr), 0);
  EXPECT_EQ(epayment_close(), 0);
  EXPECT_EQ(*LibData<int>("libpayterminal.so", "fd"), -1);
  EXPECT_EQ(epayment_close(), -1);
  unsigned char buf[1024];
  EXPECT_EQ(epayment_read(buf), -1);
  EXPECT_EQ(epayment_readloop(), -1);
  EXPECT_TRUE(Logged("readloop fd error"));
  EXPECT_EQ(sled_getversion(), 1);
  EXPECT_EQ(epayment_getversion(), 1);
}

// ---- Port core: reading ---------------------------------------------------

// Collects the chunks of a read loop.
struct Chunks {
  static Chunks* current;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Bytes> chunks;
  size_t total = 0;

  static void Callback(unsigned char* data, int count) {
    std::lock_guard<std::mutex> lock(current->mutex);
    current->chunks.emplace_back(data, data + count);
    current->total += static_cast<size_t>(count);
    current->cv.notify_all();
  }
  bool WaitTotal(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return total >= n; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    chunks.clear();
    total = 0;
  }
  Bytes Joined() {
    std::lock_guard<std::mutex> lock(mutex);
    Bytes all;
    for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
    return all;
  }
};
Chunks* Chunks::current = nullptr;

// The port-core functions of the two libraries that carry the loop.
struct LoopHal {
  const char* name;
  void (*seam)(const cardreader::DeviceOps*);
  int (*open)(PortReceiveCallback);
  int (*loop)();
  void (*stop)();
  int (*close)();
  int (*read)(unsigned char*);
};
const LoopHal kLoopHals[] = {
    {"sled", serialhal::SetAccessoryDeviceOps, [](PortReceiveCallback cb) { return sled_open(cb, 230400); },
     sled_readloop, sled_stopreadloop, sled_close, sled_read},
    {"e-payment", serialhal::SetPayterminalDeviceOps, epayment_open, epayment_readloop, epayment_stopreadloop,
     epayment_close, epayment_read},
};

TEST_F(SerialHal, ReadLoopHandsReceivedBytesToTheCallbackUntilStopped) {
  Chunks chunks;
  Chunks::current = &chunks;
  // Counts the loop's waits for input, to know when it is idle again.
  std::mutex m;
  std::condition_variable cv;
  int waits = 0;
  auto counting = [&](cardreader::DeviceOps& ops) {
    ops.poll = [&](struct pollfd* fds, nfds_t n, int timeout_ms) {
      {
        std::lock_guard<std::mutex> lock(m);
        ++waits;
      }
      cv.notify_all();
      return ::poll(fds, n, timeout_ms);
    };
  };
  for (const auto& h : kLoopHals) {
    SCOPED_TRACE(h.name);
    chunks.Clear();
    Install(h.seam, counting);
    ASSERT_GE(h.open(Chunks::Callback), 0);
    int loop_result = 0;
    std::thread loop([&] { loop_result = h.loop(); });
    Bytes sent(3000);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i % 251);
    ASSERT_TRUE(rig_.Send(sent));
    ASSERT_TRUE(chunks.WaitTotal(sent.size()));
    EXPECT_EQ(chunks.Joined(), sent);
    for (const auto& c : chunks.chunks) EXPECT_LE(c.size(), 1024u);
    {
      // Stop once the loop waits for input again after the last chunk.
      std::unique_lock<std::mutex> lock(m);
      const int seen = waits;
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return waits > seen; }));
    }
    h.stop();
    loop.join();
    EXPECT_EQ(loop_result, -1);  // stopped while nothing arrived
    EXPECT_EQ(h.close(), 0);
  }
  Chunks::current = nullptr;
}

TEST_F(SerialHal, ReadLoopDeliversAFullChunkInOneCallAndWaitsBetweenReads) {
  Chunks chunks;
  Chunks::current = &chunks;
  ASSERT_GE(epayment_open(Chunks::Callback), 0);
  // The line hands 600 bytes at once, then nothing; the loop must wait in
  // poll between reads rather than call read back to back.
  std::atomic<int> reads{0};
  std::atomic<int> waits{0};
  Install(serialhal::SetPayterminalDeviceOps, [&](cardreader::DeviceOps& ops) {
    ops.read = [&](int, void* buf, size_t n) -> ssize_t {
      if (reads.fetch_add(1) == 0) {
        const size_t k = std::min<size_t>(600, n);
        std::memset(buf, 0x5A, k);
        return static_cast<ssize_t>(k);
      }
      errno = EAGAIN;
      return -1;
    };
    ops.poll = [&](struct pollfd*, nfds_t, int timeout_ms) {
      waits.fetch_add(1);
      EXPECT_GT(timeout_ms, 0);
      return 0;
    };
  });
  std::thread loop([] { epayment_readloop(); });
  ASSERT_TRUE(chunks.WaitTotal(600));
  epayment_stopreadloop();
  loop.join();
  ASSERT_EQ(chunks.chunks.size(), 1u);
  EXPECT_EQ(chunks.chunks[0], Bytes(600, 0x5A));
  EXPECT_EQ(waits.load(), reads.load());
  Chunks::current = nullptr;
}

// A read loop on a thread of its own; Ended waits a bounded time for its end.
class LoopThread {
 public:
  explicit LoopThread(int (*loop)()) : result_(done_.get_future()), thread_([this, loop] { done_.set_value(loop()); }) {}
  ~LoopThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool Ended(int ms) { return result_.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready; }
  int Result() {
    thread_.join();
    return result_.get();
  }
  // Ends a loop that outlived its test with further stops, so that the test fails instead of hanging.
  void ForceEnd(void (*stop)()) {
    while (!Ended(10)) stop();
  }

 private:
  std::promise<int> done_;
  std::future<int> result_;
  std::thread thread_;
};

TEST_F(SerialHal, AStopMadeBeforeTheLoopEntersIsNotLost) {
  Chunks chunks;
  Chunks::current = &chunks;
  // A loop that reads the bytes sent and runs on until its own stop ends it.
  const auto reads_until_its_own_stop = [&](const auto& h, const std::vector<uint8_t>& bytes) {
    LoopThread loop(h.loop);
    ASSERT_TRUE(rig_.Send(bytes));
    ASSERT_TRUE(chunks.WaitTotal(bytes.size()));
    EXPECT_FALSE(loop.Ended(0));
    h.stop();
    ASSERT_TRUE(loop.Ended(2000));
    loop.Result();
    chunks.Clear();
  };
  for (const auto& h : kLoopHals) {
    SCOPED_TRACE(h.name);
    ASSERT_GE(h.open(Chunks::Callback), 0);
    // The stop lands before the loop thread exists, and, racing, just after it starts.
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      const bool before = round % 2 == 0;
      if (before) h.stop();
      LoopThread loop(h.loop);
      if (!before) h.stop();
      const bool ended = loop.Ended(2000);
      EXPECT_TRUE(ended) << "the loop ran on after its stop";
      if (!ended) loop.ForceEnd(h.stop);
      EXPECT_EQ(loop.Result(), -1);
    }
    // The stop was taken by the loop it ended: the next loop reads until its own stop.
    ASSERT_NO_FATAL_FAILURE(reads_until_its_own_stop(h, {1, 2, 3}));
    // A stop made while no port was open belongs to no later loop.
    EXPECT_EQ(h.close(), 0);
    h.stop();
    ASSERT_GE(h.open(Chunks::Callback), 0);
    ASSERT_NO_FATAL_FAILURE(reads_until_its_own_stop(h, {4}));
    EXPECT_EQ(h.close(), 0);
  }
  Chunks::current = nullptr;
}

// A stop ends the loop that runs when it is made, not the next one: stop a
// running loop and start a new one at once, without waiting for the old one
// to end. The new loop went on only when the old one had seen the stop first
// (2 of 20 rounds); now it always reads until its own stop.
TEST_F(SerialHal, AStopForARunningLoopDoesNotEndTheNextLoop) {
  Chunks chunks;
  Chunks::current = &chunks;
  for (const auto& h : kLoopHals) {
    SCOPED_TRACE(h.name);
    ASSERT_GE(h.open(Chunks::Callback), 0);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      chunks.Clear();
      auto old_loop = std::make_unique<LoopThread>(h.loop);
      ASSERT_TRUE(rig_.Send({1}));
      ASSERT_TRUE(chunks.WaitTotal(1));  // the old loop runs
      h.stop();
      LoopThread loop(h.loop);
      const bool old_ended = old_loop->Ended(2000);
      EXPECT_TRUE(old_ended) << "the stop did not end the loop it was made for";
      if (!old_ended) old_loop->ForceEnd(h.stop);
      old_loop.reset();
      chunks.Clear();
      const bool ended_at_once = loop.Ended(0);
      EXPECT_FALSE(ended_at_once) << "the new loop took the old loop's stop";
      if (!ended_at_once) {
        ASSERT_TRUE(rig_.Send({2, 3}));
        EXPECT_TRUE(chunks.WaitTotal(2));
        EXPECT_FALSE(loop.Ended(0));
      }
      h.stop();
      const bool ended = loop.Ended(2000);
      EXPECT_TRUE(ended) << "the new loop ran on after its own stop";
      if (!ended) loop.ForceEnd(h.stop);
      loop.Result();
    }
    EXPECT_EQ(h.close(), 0);
  }
  Chunks::current = nullptr;
}

// A stop made after a loop was started ends it, also while an older loop is
// still ending: a loop runs; stop; start a new loop; stop again at once. The
// second stop came while the old loop, already stopped, was still counted as
// running, so it was kept for no one: the new loop ran on until a close (19
// or 20 of 20 rounds).
TEST_F(SerialHal, AStopEndsTheNewLoopWhileTheOldOneIsStillEnding) {
  Chunks chunks;
  Chunks::current = &chunks;
  for (const auto& h : kLoopHals) {
    SCOPED_TRACE(h.name);
    ASSERT_GE(h.open(Chunks::Callback), 0);
    int ran_on = 0;
    for (int round = 0; round < 20; ++round) {
      chunks.Clear();
      auto old_loop = std::make_unique<LoopThread>(h.loop);
      ASSERT_TRUE(rig_.Send({1}));
      ASSERT_TRUE(chunks.WaitTotal(1));  // the old loop runs
      h.stop();
      LoopThread loop(h.loop);
      h.stop();
      const bool ended = loop.Ended(2000);
      if (!ended) {
        ++ran_on;
        loop.ForceEnd(h.stop);
      }
      EXPECT_TRUE(old_loop->Ended(2000));
      old_loop->ForceEnd(h.stop);
      loop.Result();
    }
    EXPECT_EQ(ran_on, 0) << "the new loop ran on after the stop made after it started";
    EXPECT_EQ(h.close(), 0);
  }
  Chunks::current = nullptr;
}

// Four threads each start a loop and stop it, 100 rounds each, all on one
// port: every stop ends a loop that runs or is kept for the next, so each
// thread sees its loop end. Two stops made while no loop ran were kept as one:
// one of the two loops then ran on.
TEST_F(SerialHal, LoopsStartedAndStoppedFromFourThreadsAllEnd) {
  Chunks chunks;
  Chunks::current = &chunks;
  for (const auto& h : kLoopHals) {
    SCOPED_TRACE(h.name);
    ASSERT_GE(h.open(Chunks::Callback), 0);
    std::atomic<int> ran_on{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int round = 0; round < 100; ++round) {
          LoopThread loop(h.loop);
          h.stop();
          if (!loop.Ended(2000)) {
            ran_on.fetch_add(1);
            loop.ForceEnd(h.stop);
          }
          loop.Result();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ran_on.load(), 0) << "loops ran on after their stop";
    EXPECT_EQ(h.close(), 0);
  }
  Chunks::current = nullptr;
}

TEST_F(SerialHal, AHangUpEndsTheLoopAndIsReported) {
  for (const auto& h : kLoopHals) {
    SCOPED_TRACE(h.name);
    hostsub::SerialRig rig("/dev/ttyHS0", {kExt, kSim});
    cardreader::DeviceOps ops = rig.DeviceOps();
    h.seam(&ops);
    Chunks chunks;
    Chunks::current = &chunks;
    ASSERT_GE(h.open(Chunks::Callback), 0);
    LoopThread loop(h.loop);
    ASSERT_TRUE(rig.Send({1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(chunks.WaitTotal(6));
    rig.HangUp();
    const bool ended = loop.Ended(2000);
    EXPECT_TRUE(ended) << "the loop goes on after the far side hung up";
    if (!ended) loop.ForceEnd(h.stop);
    EXPECT_EQ(loop.Result(), 0);
    EXPECT_TRUE(Logged("readloop: line hung up"));
    EXPECT_EQ(chunks.Joined(), (Bytes{1, 2, 3, 4, 5, 6}));
    // A single read tells the hang-up (0) from a line with nothing to read (-1).
    unsigned char buf[1024];
    EXPECT_EQ(h.read(buf), 0);
    EXPECT_EQ(h.close(), 0);
    h.seam(&ops_);
    Chunks::current = nullptr;
  }
}

TEST_F(SerialHal, CloseNeverFreesTheDescriptorUnderALoopOrAWrite) {
  // The substitute line records a descriptor use after its close. The loop's
  // first wait, and the e-payment module's first refused write, last until
  // the descriptor is closed, or 100 ms.
  struct Watch {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    bool in_use = false;
    int late_uses = 0;
  };
  for (const auto& h : kLoopHals) {
    for (const bool writing : {false, true}) {
      if (writing && h.open != epayment_open) continue;
      SCOPED_TRACE(std::string(h.name) + (writing ? " write" : " loop"));
      Watch w;
      ASSERT_GE(h.open(nullptr), 0);
      auto hold = [&w]() {
        std::unique_lock<std::mutex> lock(w.m);
        if (w.closed) ++w.late_uses;
        if (w.in_use) return;
        w.in_use = true;
        w.cv.notify_all();
        w.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return w.closed; });
        if (w.closed) ++w.late_uses;
      };
      auto after = [&w]() {
        std::lock_guard<std::mutex> lock(w.m);
        if (w.closed) ++w.late_uses;
      };
      Install(h.seam, [&](cardreader::DeviceOps& ops) {
        ops.poll = [&, hold](struct pollfd* fds, nfds_t n, int) {
          hold();
          return ::poll(fds, n, 0);
        };
        ops.read = [&, after](int fd, void* b, size_t n) {
          after();
          return ::read(fd, b, n);
        };
        ops.write = [&, hold](int, const void*, size_t) -> ssize_t {
          hold();
          errno = EAGAIN;
          return -1;
        };
        ops.sleep_us = [](unsigned) {};  // the close's own pause gives no time to the loop
        ops.close = [&, real = ops.close](int fd) {
          const int r = real(fd);
          {
            std::lock_guard<std::mutex> lock(w.m);
            w.closed = true;
          }
          w.cv.notify_all();
          return r;
        };
      });
      std::unique_ptr<LoopThread> loop;
      std::thread writer;
      if (writing) {
        writer = std::thread([] {
          const uint8_t data[4] = {1, 2, 3, 4};
          EXPECT_EQ(epayment_write(data, 4), -1);
        });
      } else {
        loop = std::make_unique<LoopThread>(h.loop);
      }
      {
        std::unique_lock<std::mutex> lock(w.m);
        ASSERT_TRUE(w.cv.wait_for(lock, std::chrono::seconds(5), [&] { return w.in_use; }));
      }
      EXPECT_EQ(h.close(), 0);
      if (writer.joinable()) writer.join();
      if (loop) {
        ASSERT_TRUE(loop->Ended(2000));
        loop->Result();
      }
      EXPECT_EQ(w.late_uses, 0);
      ops_ = rig_.DeviceOps();  // the edited table refers to this round's watch
      h.seam(&ops_);
    }
  }
}

TEST_F(SerialHal, SingleReadReturnsWhatArrived) {
  ASSERT_GE(sled_open(nullptr, 230400), 0);
  unsigned char buf[1024];
  EXPECT_EQ(sled_read(buf), -1);  // nothing there yet: non-blocking
  ASSERT_TRUE(rig_.Send({1, 2, 3, 4}));
  ASSERT_TRUE(WaitQueued(4));
  ASSERT_EQ(sled_read(buf), 4);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

// ---- Writes ---------------------------------------------------------------

TEST_F(SerialHal, SledWriteSendsUpTo255BytesInOneWrite) {
  Bytes data(255);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(sled_write(data.data(), 255), -1);
  EXPECT_TRUE(Logged("write fd error"));
  ASSERT_GE(sled_open(nullptr, 230400), 0);
  EXPECT_EQ(sled_write(data.data(), 255), 255);
  EXPECT_EQ(rig_.Receive(255, 5000), data);
  EXPECT_EQ(sled_write(data.data(), 0), -1);
  EXPECT_EQ(sled_write(nullptr, 4), -1);
}

TEST_F(SerialHal, EpaymentWriteSendsWholeOrRefuses) {
  Bytes data(4095);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  EXPECT_EQ(epayment_write(data.data(), 10), -1);  // no port
  ASSERT_GE(epayment_open(nullptr), 0);
  std::thread reader([&] { EXPECT_EQ(rig_.Receive(4095, 5000), data); });
  EXPECT_EQ(epayment_write(data.data(), 4095), 4095);
  reader.join();
  Bytes big(4096, 1);
  EXPECT_EQ(epayment_write(big.data(), 4096), -1);
  EXPECT_TRUE(Logged("write count size is overflow. max=4095"));
  EXPECT_TRUE(Logged("write error: bufOffset = 0"));
  EXPECT_EQ(epayment_write(data.data(), 0), 0);
  EXPECT_EQ(epayment_write(nullptr, 3), -1);
  EXPECT_TRUE(rig_.Receive(1, 0).empty());
}

TEST_F(SerialHal, EpaymentWriteRetriesShortWritesAndGivesUpAfter400Attempts) {
  ASSERT_GE(epayment_open(nullptr), 0);
  Bytes got;
  int attempts = 0;
  unsigned slept_us = 0;
  bool blocked = false;
  Install(serialhal::SetPayterminalDeviceOps, [&](cardreader::DeviceOps& ops) {
    ops.write = [&](int, const void* b, size_t n) -> ssize_t {
      ++attempts;
      if (blocked) {
        errno = EAGAIN;
        return -1;
      }
      const size_t k = std::min<size_t>(n, 100);
      got.insert(got.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + k);
      return static_cast<ssize_t>(k);
    };
    ops.sleep_us = [&](unsigned us) { slept_us += us; };
  });
  Bytes data(1000, 0x33);
  EXPECT_EQ(epayment_write(data.data(), 1000), 1000);
  EXPECT_EQ(got, data);
  EXPECT_EQ(attempts, 10);
  attempts = 0;
  slept_us = 0;
  blocked = true;  // the module holds CTS inactive
  EXPECT_EQ(epayment_write(data.data(), 1000), -1);
  EXPECT_EQ(attempts, 400);
  EXPECT_EQ(slept_us, 400u * 5000u);
  EXPECT_TRUE(Logged("write error: bufOffset = 0, errno = 11"));
}

// ---- IrDA -----------------------------------------------------------------

TEST_F(SerialHal, IrdaOpensOnceAndAFailedOpenCanBeRetried) {
  rig_.FailUartOpens(true);
  EXPECT_EQ(irda_open(), -5);
  EXPECT_TRUE(Logged("irda_open error: 2"));
  rig_.FailUartOpens(false);
  ASSERT_EQ(irda_open(), 0);
  EXPECT_EQ(irda_open(), -4);
  const struct termios t = rig_.MasterSettings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
  EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(IGNPAR));
  EXPECT_EQ(Irda("read_timeout").load(), 100);
  EXPECT_EQ(irda_close(), 0);
  EXPECT_EQ(Irda("tty_fd").load(), -1);
  EXPECT_EQ(irda_close(), -1);
  EXPECT_EQ(irda_open(), 0);
}

TEST_F(SerialHal, IrdaConfigReplacesInvalidValuesByDefaults) {
  EXPECT_EQ(uart_config(9600, 8, 1, 0), -3);
  ASSERT_EQ(irda_open(), 0);
  struct Case {
    int baud, bits, stop, parity;
    int result;
    speed_t speed;
    tcflag_t flags;
  } const cases[] = {
      {57600, 9, 3, 5, 1, B4800, CS8},
      {9600, 7, 2, 1, 0, B9600, CS7 | CSTOPB | PARENB | PARODD},
      {19200, 5, 1, 2, 0, B19200, CS5 | PARENB},
      {4800, 6, 2, -1, 1, B4800, CS6 | CSTOPB},
  };
  // The pty keeps speed, stop bits and PARODD; size and PARENB are read from
  // the library's copy of the settings it applied.
  const struct termios* applied = LibData<struct termios>("libinfrared.so", "tio");
  ASSERT_NE(applied, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(uart_config(c.baud, c.bits, c.stop, c.parity), c.result);
    const struct termios t = rig_.MasterSettings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD), c.flags & (CSTOPB | PARODD));
    EXPECT_EQ(applied->c_cflag & (CSIZE | CSTOPB | PARENB | PARODD), c.flags);
    EXPECT_EQ(applied->c_cc[VMIN], 0);
  }
  int baud = 0, bits = 0, stop = 0, parity = 0;
  uart_get_config(&baud, &bits, &stop, &parity);
  EXPECT_EQ(baud, 4800);
  EXPECT_EQ(bits, 6);
  EXPECT_EQ(stop, 2);
  EXPECT_EQ(parity, 0);
  uart_get_config(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(SerialHal, IrdaSetTimeoutRoundsToTenthsOfASecond) {
  ASSERT_EQ(irda_open(), 0);
  const std::pair<int, int> cases[] = {{-5, 0}, {0, 0}, {1, 100}, {100, 100}, {101, 200}, {99999, 100000}, {200000, 100000}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(uart_set_timeout(in), out) << in;
    EXPECT_EQ(Irda("read_timeout").load(), out);
  }
}

TEST_F(SerialHal, IrdaReadGathersUntilWantedOrTheLimit) {
  unsigned char buf[1200];
  EXPECT_EQ(uart_read(buf, 10, 100), -3);
  ASSERT_EQ(irda_open(), 0);
  EXPECT_EQ(uart_read(nullptr, 10, 100), -5);
  unsigned slept_us = 0;
  Install(serialhal::SetInfraredDeviceOps, [&](cardreader::DeviceOps& ops) { ops.sleep_us = [&](unsigned us) { slept_us += us; }; });

  // Nothing arrives: -8 after the default 100 ms.
  EXPECT_EQ(uart_read(buf, 10, 0), -8);
  EXPECT_GE(slept_us, 100000u);
  EXPECT_LE(slept_us, 110000u);
  EXPECT_TRUE(Logged("read timeout : 100 ms"));

  // Three bytes of ten: they are returned once the limit has passed.
  slept_us = 0;
  ASSERT_TRUE(rig_.Send({7, 8, 9}));
  ASSERT_TRUE(WaitQueued(3));
  EXPECT_EQ(uart_read(buf, 10, 0), 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{7, 8, 9}));
  EXPECT_GE(slept_us, 100000u);

  // Fifty waiting, ten wanted: all fifty at once, without waiting.
  slept_us = 0;
  Bytes fifty(50);
  for (size_t i = 0; i < fifty.size(); ++i) fifty[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(rig_.Send(fifty));
  ASSERT_TRUE(WaitQueued(50));
  EXPECT_EQ(uart_read(buf, 10, 300), 50);
  EXPECT_EQ(Bytes(buf, buf + 50), fifty);
  EXPECT_EQ(slept_us, 0u);
  EXPECT_EQ(Irda("reading").load(), 0);
}

TEST_F(SerialHal, IrdaReadNeverGathersMoreThanItsBlock) {
  ASSERT_EQ(irda_open(), 0);
  Bytes many(3000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i % 253);
  ASSERT_TRUE(rig_.Send(many));
  ASSERT_TRUE(WaitQueued(3000));
  // The destination holds exactly 1200 bytes: ASan reports any byte beyond.
  std::unique_ptr<unsigned char[]> buf(new unsigned char[1200]);
  Bytes got;
  while (got.size() < many.size()) {
    const int n = uart_read(buf.get(), 0, 100);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 1200);
    got.insert(got.end(), buf.get(), buf.get() + n);
  }
  EXPECT_EQ(got, many);
}

TEST_F(SerialHal, IrdaWriteSendsBlocksOfAtMost1200Bytes) {
  Bytes data(1201, 0x42);
  EXPECT_EQ(uart_write(data.data(), 10), -3);
  ASSERT_EQ(irda_open(), 0);
  EXPECT_EQ(uart_write(nullptr, 10), -5);
  EXPECT_EQ(uart_write(data.data(), 1201), -6);
  EXPECT_TRUE(Logged("write count size is overflow. max=1200"));
  EXPECT_TRUE(rig_.Receive(1, 0).empty());
  EXPECT_EQ(uart_write(data.data(), 1200), 1200);
  EXPECT_EQ(rig_.Receive(1200, 5000), Bytes(1200, 0x42));
  EXPECT_EQ(uart_send_break(250), 0);
  EXPECT_EQ(uart_flush(), 0);
  EXPECT_EQ(uart_iflush(), 0);
  EXPECT_EQ(uart_oflush(), 0);
  irda_close();
  EXPECT_EQ(uart_send_break(250), -1);
  EXPECT_LT(uart_flush(), 0);
  EXPECT_EQ(half_duplex_enable(), -3);
}

TEST_F(SerialHal, IrdaWriteGivesUpAfter200Attempts) {
  ASSERT_EQ(irda_open(), 0);
  int attempts = 0;
  Install(serialhal::SetInfraredDeviceOps, [&](cardreader::DeviceOps& ops) {
    ops.write = [&](int, const void*, size_t) -> ssize_t {
      ++attempts;
      errno = EAGAIN;
      return -1;
    };
    ops.sleep_us = [](unsigned) {};
  });
  const Bytes data(20, 1);
  EXPECT_EQ(uart_write(data.data(), 20), -7);
  EXPECT_EQ(attempts, 200);
  EXPECT_EQ(Irda("writing").load(), 0);
  EXPECT_TRUE(Logged("write error: bufOffset=0, errno=11"));
}

TEST_F(SerialHal, IrdaCloseNeverFreesTheDescriptorUnderAReadOrAWrite) {
  // The substitute line records a descriptor use after its close; the read's
  // and the refused write's first pause last until the descriptor is closed,
  // or 100 ms. A read or write that sees the close ends at its next step.
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "write" : "read");
    std::mutex m;
    std::condition_variable cv;
    bool closed = false, pausing = false;
    int late_uses = 0;
    ASSERT_EQ(irda_open(), 0);
    Install(serialhal::SetInfraredDeviceOps, [&](cardreader::DeviceOps& ops) {
      ops.read = [&](int fd, void* b, size_t n) {
        {
          std::lock_guard<std::mutex> lock(m);
          if (closed) ++late_uses;
        }
        return ::read(fd, b, n);
      };
      ops.write = [&](int, const void*, size_t) -> ssize_t {
        std::lock_guard<std::mutex> lock(m);
        if (closed) ++late_uses;
        errno = EAGAIN;
        return -1;
      };
      ops.sleep_us = [&](unsigned) {
        std::unique_lock<std::mutex> lock(m);
        if (pausing) return;
        pausing = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return closed; });
      };
      ops.close = [&, real = ops.close](int fd) {
        const int r = real(fd);
        {
          std::lock_guard<std::mutex> lock(m);
          closed = true;
        }
        cv.notify_all();
        return r;
      };
    });
    int result = 0;
    std::thread user([&] {
      unsigned char buf[1200];
      const unsigned char data[3] = {1, 2, 3};
      result = writing ? uart_write(data, 3) : uart_read(buf, 10, 5000);
    });
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return pausing; }));
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(irda_close(), 0);
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "the call ran its full course";
    EXPECT_EQ(result, writing ? -7 : -8);
    EXPECT_EQ(late_uses, 0);
    ops_ = rig_.DeviceOps();  // the edited table refers to this round's state
    serialhal::SetInfraredDeviceOps(&ops_);
  }
}

// A real line whose output is stopped (the far side's flow control, or a
// peer that reads nothing): a write can never complete. The IrDA write
// waited in the system call for ever, and a close from another thread waited
// behind it for ever; the e-payment write gave up only after its 400 attempts
// (2 s), and its close waited for that. A write now ends at the close's next
// step, and on its own the IrDA write gives up with -7 after 200 attempts
// that moved nothing. Output is restarted when a call does not end in time,
// so that the test fails instead of hanging.
TEST_F(SerialHal, ACloseEndsAWriteOnALineWithOutputStopped) {
  struct Hal {
    const char* name;
    void (*seam)(const cardreader::DeviceOps*);
    int (*open)();
    int (*write)(const unsigned char*, int);
    int (*close)();
    int refused;  // a write's result once it gave up or was closed
  };
  const Hal hals[] = {
      {"irda", serialhal::SetInfraredDeviceOps, irda_open, uart_write, irda_close, -7},
      {"e-payment", serialhal::SetPayterminalDeviceOps,
       [] { return epayment_open(nullptr) >= 0 ? 0 : -1; }, epayment_write, epayment_close, -1},
  };
  const Bytes data(1200, 0x5A);
  // Runs f on a thread; its result, or nothing when it did not end within
  // the limit (output is then restarted to let it end).
  const auto within = [this](std::function<int()> f, int ms, const char* what) {
    std::packaged_task<int()> task(std::move(f));
    std::future<int> done = task.get_future();
    std::thread t(std::move(task));
    const bool ended = done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    if (!ended) {
      ADD_FAILURE() << what << " did not end within " << ms << " ms";
      const int peer = ::open(rig_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      tcflow(peer, TCOON);
      ::close(peer);
      while (rig_.Receive(4096, 100).size() > 0) {
      }
    }
    t.join();
    return done.get();
  };
  for (const Hal& h : hals) {
    SCOPED_TRACE(h.name);
    std::atomic<int> attempts{0};
    std::mutex m;
    std::condition_variable cv;
    Install(h.seam, [&](cardreader::DeviceOps& ops) {
      ops.write = [&, real = ops.write](int fd, const void* b, size_t n) {
        {
          std::lock_guard<std::mutex> lock(m);
          ++attempts;
        }
        cv.notify_all();
        return real(fd, b, n);
      };
    });
    // Output stopped on the line itself (it holds for every descriptor of it).
    const auto stop_output = [this] {
      const int peer = ::open(rig_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      ASSERT_GE(peer, 0);
      EXPECT_EQ(tcflow(peer, TCOOFF), 0);
      ::close(peer);
    };
    ASSERT_EQ(h.open(), 0);
    ASSERT_NO_FATAL_FAILURE(stop_output());
    if (h.write == uart_write) {
      // Alone, the write gives up after its 200 refused attempts, 5 ms apart.
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(within([&] { return h.write(data.data(), 1200); }, 10000, "the write alone"), -7);
      EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
      EXPECT_TRUE(Logged("write error: bufOffset=0, errno=11"));
      attempts = 0;
      ASSERT_NO_FATAL_FAILURE(stop_output());
    }
    // A close from another thread while the write retries ends it.
    std::packaged_task<int()> writing([&] { return h.write(data.data(), 1200); });
    std::future<int> written = writing.get_future();
    std::thread writer(std::move(writing));
    {
      std::unique_lock<std::mutex> lock(m);
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return attempts.load() > 0; }));
    }
    EXPECT_EQ(within(h.close, 10000, "the close"), 0);
    const bool write_ended = written.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(write_ended);
    writer.join();
    EXPECT_EQ(written.get(), h.refused);
    EXPECT_LT(attempts.load(), 100) << "the write ran its course before the close";
    ops_ = rig_.DeviceOps();  // the edited table refers to this round's counters
    h.seam(&ops_);
  }
}

// A line that drains slowly: the far side reads 100 bytes every 50 ms (a
// little over 19,200 baud; the infrared interface's default of 4,800 baud is
// slower still) while blocks are written back to back. The pseudo-terminal gives room back in
// steps of a few hundred to a few thousand bytes, so a write waits up to a
// few hundred attempts for room while the line drains. Counted over the whole
// call, those attempts made 13 of the 55 IrDA calls give up from byte 21,600
// on, and 7 to 9 of the 17 e-payment calls, after sending part of their
// block: the caller could not tell what went. Then the far side stops reading in the
// middle of a block: the write ends after its attempts without progress and
// answers the count it sent (nothing sent: -7 or -1, as before), so the
// caller goes on from there and the far side gets every byte once.
// Time is injected: each pause of 5 ms is 5 ms of the line's time, and the far
// side reads on the line's own clock; before each read it waits until what
// was written has crossed the line, so every run sees the same steps.
TEST_F(SerialHal, WritesOnADrainingLineArriveWholeAndAStallAnswersTheCountSent) {
  struct Hal {
    const char* name;
    void (*seam)(const cardreader::DeviceOps*);
    int (*open)();
    int (*write)(const unsigned char*, int);
    int block;
    int nothing_sent;  // the result of a write that sent nothing
  };
  const Hal hals[] = {
      {"irda", serialhal::SetInfraredDeviceOps, irda_open, uart_write, 1200, -7},
      {"e-payment", serialhal::SetPayterminalDeviceOps,
       [] { return epayment_open(nullptr) >= 0 ? 0 : -1; }, epayment_write, 4095, -1},
  };
  Bytes data(65536);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const int master = rig_.master();
  const auto round = [&](const Hal& h) {
    ASSERT_EQ(h.open(), 0);
    long written = 0;  // bytes the line took from the library
    Bytes got;         // bytes the far side read
    unsigned long long now_us = 0;
    unsigned long long next_read_us = 50000;
    bool reading = true;
    bool settled = true;
    const auto settle = [&] {
      settled = FarSideHolds(master, written - static_cast<long>(got.size())) && settled;
    };
    Install(h.seam, [&](cardreader::DeviceOps& ops) {
      ops.write = [&, real = ops.write](int fd, const void* b, size_t n) {
        const ssize_t w = real(fd, b, n);
        if (w > 0) written += w;
        return w;
      };
      ops.sleep_us = [&](unsigned us) {
        now_us += us;
        for (; reading && now_us >= next_read_us; next_read_us += 50000) {
          settle();
          uint8_t buf[100];
          struct pollfd p = {master, POLLIN, 0};
          if (::poll(&p, 1, 0) <= 0) continue;
          const ssize_t r = ::read(master, buf, sizeof(buf));
          if (r > 0) got.insert(got.end(), buf, buf + r);
        }
      };
    });
    // The whole stream in blocks: every call sends its whole block.
    int failed_calls = 0;
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(h.block)) {
      const int n =
          static_cast<int>(std::min<size_t>(static_cast<size_t>(h.block), data.size() - at));
      const int r = h.write(data.data() + at, n);
      if (r != n && ++failed_calls <= 3)
        ADD_FAILURE() << "block at " << at << ": " << r << " of " << n;
    }
    EXPECT_EQ(failed_calls, 0);
    EXPECT_TRUE(settled) << "the line did not carry what was written within 2 s";
    // The far side stops reading while a block is being sent.
    const long before = written;
    const int block_start = static_cast<int>(data.size()) - h.block;
    const unsigned long long stall_from = now_us;
    ops_.sleep_us = [&, base = ops_.sleep_us](unsigned us) {
      if (written > before) reading = false;
      base(us);
    };
    h.seam(&ops_);
    const int sent = h.write(data.data() + block_start, h.block);
    ASSERT_GT(sent, 0);
    ASSERT_LT(sent, h.block);
    EXPECT_EQ(sent, written - before);
    EXPECT_GE(now_us - stall_from, 1000000u) << "gave up before a second without progress";
    // Nothing more moves: a write now sends nothing and says so.
    EXPECT_EQ(h.write(data.data() + block_start + sent, h.block - sent), h.nothing_sent);
    EXPECT_EQ(written - before, sent);
    // The far side reads everything: the stream, then the part of the block sent.
    const Bytes rest = rig_.Receive(static_cast<size_t>(written) - got.size(), 5000);
    got.insert(got.end(), rest.begin(), rest.end());
    Bytes expected = data;
    expected.insert(expected.end(), data.begin() + block_start, data.begin() + block_start + sent);
    EXPECT_TRUE(got == expected) << "the far side got " << got.size() << " bytes of "
                                 << expected.size();
  };
  for (const Hal& h : hals) {
    SCOPED_TRACE(h.name);
    round(h);
    ops_ = rig_.DeviceOps();  // the edited table refers to this round's counters
    h.seam(&ops_);
  }
}

// A far side that reads 1 byte every 10 ms (100 bytes/s). Once the
// pseudo-terminal's queue is full it gives room back 512 bytes at a time,
// about every 5 s, and shows the writer nothing in between: its output queue
// reads 0 whether it is full, draining or stopped. Such a line cannot be told
// from a stopped one, so a write on it gives up once its attempts found no
// room (1 s for IrDA, 2 s for e-payment) while the far side still reads. It
// never gives up earlier, it answers the count the line took (-7 or -1 when
// the line took nothing), and the caller, going on from that count, gets
// every byte to the far side once, in order. When the far side stops reading
// a write gives up after its attempts all the same.
// Time is injected as in the test above; around each byte it reads, the far
// side waits until the line has moved up what it holds, so every run sees
// the same steps.
TEST_F(SerialHal, ALineThatFreesRoomInStepsMakesAWriteGiveUpOnlyAfterItsAttempts) {
  struct Hal {
    const char* name;
    void (*seam)(const cardreader::DeviceOps*);
    int (*open)();
    int (*write)(const unsigned char*, int);
    int block;
    unsigned attempts;
    int nothing_sent;
  };
  const Hal hals[] = {
      {"irda", serialhal::SetInfraredDeviceOps, irda_open, uart_write, 1200, 200, -7},
      {"e-payment", serialhal::SetPayterminalDeviceOps,
       [] { return epayment_open(nullptr) >= 0 ? 0 : -1; }, epayment_write, 4095, 400, -1},
  };
  Bytes data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 11 + i / 253);
  const int master = rig_.master();
  for (const Hal& h : hals) {
    SCOPED_TRACE(h.name);
    ASSERT_EQ(h.open(), 0);
    long written = 0;  // bytes the line took from the library
    Bytes got;         // bytes the far side read
    unsigned long long now_us = 0, taken_at_us = 0, next_read_us = 0;
    bool reading = false, settled = true;
    const auto settle = [&] {
      settled = FarSideHolds(master, written - static_cast<long>(got.size())) && settled;
    };
    Install(h.seam, [&](cardreader::DeviceOps& ops) {
      ops.write = [&, real = ops.write](int fd, const void* b, size_t n) {
        const ssize_t w = real(fd, b, n);
        if (w > 0) {
          written += w;
          taken_at_us = now_us;
        }
        return w;
      };
      ops.sleep_us = [&](unsigned us) {
        now_us += us;
        for (; reading && now_us >= next_read_us; next_read_us += 10000) {
          settle();
          uint8_t byte = 0;
          if (::read(master, &byte, 1) == 1) got.push_back(byte);
          settle();
        }
      };
    });
    size_t at = 0;  // where the caller goes on from
    // One call from `at`: its answer is what the line took, and a call that
    // took less than its block ran its attempts out without room.
    const auto call = [&] {
      const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(h.block), data.size() - at));
      const long before = written;
      const int r = h.write(data.data() + at, n);
      const long took = written - before;
      EXPECT_EQ(r, took == n ? n : took > 0 ? static_cast<int>(took) : h.nothing_sent);
      if (took < n) {
        EXPECT_GE(now_us - taken_at_us, h.attempts * 5000ull) << "gave up before its attempts";
      }
      at += static_cast<size_t>(took);
      return took == n;
    };
    // The far side reads nothing: the line fills, and a write gives up.
    while (call() && !HasFailure()) {
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(at, 4095u);
    // The far side reads 1 byte every 10 ms while the caller goes on.
    reading = true;
    next_read_us = now_us + 10000;
    int gave_up = 0;
    while (got.size() < 1100 && at < data.size() && !HasFailure()) {
      if (!call()) ++gave_up;
    }
    EXPECT_GE(got.size(), 1100u);
    EXPECT_GT(gave_up, 0) << "the steps of room came within the attempts";
    // The far side stops reading: a write gives up after its attempts.
    reading = false;
    const long before = written;
    const unsigned long long stopped_us = now_us;
    while (call() && !HasFailure()) {
    }
    EXPECT_GE(now_us - stopped_us, h.attempts * 5000ull);
    EXPECT_TRUE(settled) << "the line did not carry what was written within 2 s";
    // Every byte the line took reaches the far side once, in order.
    const Bytes rest = rig_.Receive(static_cast<size_t>(written) - got.size(), 5000);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(static_cast<size_t>(written), at);
    EXPECT_TRUE(got == Bytes(data.begin(), data.begin() + static_cast<long>(at)))
        << "the far side got " << got.size() << " bytes of " << at << " (" << written - before
        << " after it stopped reading)";
    ops_ = rig_.DeviceOps();  // the edited table refers to this round's counters
    h.seam(&ops_);
    irda_close();
    epayment_close();
  }
}

TEST_F(SerialHal, HalfDuplexKeepsReadsAndWritesApart) {
  ASSERT_EQ(irda_open(), 0);
  ASSERT_EQ(half_duplex_enable(), 0);
  // The reader waits inside its sleep until the test has tried a write.
  std::mutex m;
  std::condition_variable cv;
  bool reader_waiting = false;
  bool release = false;
  Install(serialhal::SetInfraredDeviceOps, [&](cardreader::DeviceOps& ops) {
    ops.sleep_us = [&](unsigned) {
      std::unique_lock<std::mutex> lock(m);
      reader_waiting = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
    };
  });
  int read_result = 0;
  unsigned char buf[1200];
  std::thread reader([&] { read_result = uart_read(buf, 10, 50); });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return reader_waiting; }));
  }
  const Bytes data(4, 9);
  EXPECT_EQ(uart_write(data.data(), 4), -10);
  EXPECT_TRUE(Logged("half_duplex && reading"));
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  reader.join();
  EXPECT_EQ(read_result, -8);
  EXPECT_EQ(half_duplex_disable(), 0);
  EXPECT_EQ(Irda("half_duplex").load(), 0);
}

TEST_F(SerialHal, HalfDuplexDiscardsTheEchoOfAWrite) {
  ASSERT_EQ(irda_open(), 0);
  // The far side echoes every write at once; the settle pause of the library
  // lasts until the echo is queued on the line.
  const int master = rig_.master();
  Install(serialhal::SetInfraredDeviceOps, [&](cardreader::DeviceOps& ops) {
    ops.write = [master](int fd, const void* b, size_t n) {
      const ssize_t w = ::write(fd, b, n);
      if (w > 0 && ::write(master, b, static_cast<size_t>(w)) != w) return static_cast<ssize_t>(-1);
      return w;
    };
    ops.sleep_us = [this](unsigned us) {
      if (us == 20000) {
        EXPECT_TRUE(WaitQueued(3));
      }
    };
  });
  const Bytes data = {0xA1, 0xA2, 0xA3};
  unsigned char buf[1200];
  for (bool half : {true, false}) {
    SCOPED_TRACE(half);
    ASSERT_EQ(half ? half_duplex_enable() : half_duplex_disable(), 0);
    EXPECT_EQ(uart_write(data.data(), 3), 3);
    EXPECT_EQ(rig_.Receive(3, 5000), data);
    if (half) {
      EXPECT_EQ(uart_read(buf, 3, 10), -8);  // the echo was dropped
    } else {
      ASSERT_TRUE(WaitQueued(3));
      ASSERT_EQ(uart_read(buf, 3, 10), 3);  // without half duplex the echo stays
      EXPECT_EQ(Bytes(buf, buf + 3), data);
    }
  }
}

}  // namespace
