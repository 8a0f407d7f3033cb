// SAM reader driver: frame check, reply decoder, open sequence, APDU exchange
// and firmware download against the SAM reader simulator on a pseudo-terminal.
#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "peripherals/cardreader/tests/sam_sim_fixture.h"

namespace cardreader::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes WithXor(Bytes f) {
  f.push_back(check_edc(0, f.data(), static_cast<unsigned>(f.size())));
  return f;
}

TEST(SamFrame, CheckBytes) {
  const uint8_t power_on[11] = {0xEA, 0x62, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(check_edc(0, power_on, 11), 0x88);
  const uint8_t frame[3] = {0x10, 0x22, 0x32};
  EXPECT_EQ(get_edc(frame, 3), 0x32);
  EXPECT_EQ(get_edc(frame, 2), 0x10);
}

TEST(SamDecoder, TableOfReplies) {
  hostsub::SetLogEcho(false);
  const struct {
    const char* name;
    Bytes frame;
    int result;
    int responseLen;
  } cases[] = {
      {"slot status absent", WithXor({0xEA, 0x81, 0, 0, 0, 0, 0, 0, 0x02, 0, 0}), 2, 0},
      {"slot status present", WithXor({0xEA, 0x81, 0, 0, 0, 0, 0, 0, 0x00, 0, 0}), 0, 1},
      {"wrong check byte", {0xEA, 0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x00}, -22, 0},
      {"error FE", WithXor({0xEA, 0x80, 0, 0, 0, 0, 0, 0, 0x40, 0xFE, 0}), -12, 0},
      {"error F6", WithXor({0xEA, 0x80, 0, 0, 0, 0, 0, 0, 0x40, 0xF6, 0}), -18, 0},
      {"boot loader", {0x81, 0x00, 0x00, 0x81}, 0x81, 0},
      {"empty", {}, -1, 0},
      {"interrupt", WithXor({0xEC, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -21, 0},
      {"isp error", WithXor({0xEE, 0xF2}), -2, 0},
      {"isp error F6", WithXor({0xEE, 0xF6}), -21, 0},
      {"unknown", WithXor({0x12, 0x34}), -1, 0},
      {"data block", WithXor({0xEA, 0x80, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x00}), 0, 2},
      // A length beyond the frame never reads past it.
      {"length beyond frame", WithXor({0xEA, 0x80, 0x58, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x00}), 0, 2},
      {"short EA frame", {0xEA, 0x80, 0x05}, -22, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_filter(c.frame.data(), static_cast<unsigned>(c.frame.size())), c.result);
    EXPECT_EQ(g_SamResponse.len, c.responseLen);
  }
}

TEST(SamAtr, ParametersOfT1Card) {
  g_SamResponse.len = 3;
  g_SamResponse.buf[0] = 0x3B;
  g_SamResponse.buf[1] = 0x80;
  g_SamResponse.buf[2] = 0x01;
  atr_bytes atr;
  atr_input(&atr);
  EXPECT_TRUE(atr.TD1_present);
  uint8_t protocol = 9;
  parameters_t0 t0 = {};
  parameters_t1 t1 = {};
  parameters_input(&atr, &protocol, &t0, &t1);
  EXPECT_EQ(protocol, 1);
  const uint8_t expected[7] = {0x11, 0x10, 0x00, 0x4D, 0x00, 0x20, 0x00};
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&t1), reinterpret_cast<uint8_t*>(&t1) + 7), Bytes(expected, expected + 7));
}

class SamLinkTest : public SamSimTest {};

TEST_F(SamLinkTest, OpenSequenceFramesAndAtr) {
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  EXPECT_EQ(atrLen, 19);
  EXPECT_EQ(atr[0], 0x3B);
  const auto frames = sim_->HostFrames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0], (Bytes{0xEA, 0x6B, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x2E, 0x00, 0x0C,
                              static_cast<uint8_t>(0xEA ^ 0x6B ^ 0x04 ^ 0x05 ^ 0x2E ^ 0x0C)}));
  EXPECT_EQ(frames[1], (Bytes{0xEA, 0x6B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x86}));
  EXPECT_EQ(frames[2], (Bytes{0xEA, 0x62, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88}));
  EXPECT_EQ(sim_->PowerRequests().front(), SAM_IOC_POWER_ON);
  // 57600 is not a supported speed: 9600.
  ASSERT_EQ(uart_init(2, 57600), 0);
  struct termios tio;
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
  EXPECT_GE(sam_close(), 0);
  EXPECT_EQ(sim_->PowerRequests().back(), SAM_IOC_POWER_OFF);
  EXPECT_FALSE(g_bSamCalypsoMode);
}

TEST_F(SamLinkTest, EscapeAndParameterFrames) {
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  sim_->ClearLog();
  EXPECT_EQ(set_mode_emv(), 0);
  const parameters_t1 t1 = {0x11, 0x10, 0x00, 0x4D, 0x00, 0x20, 0x00};
  EXPECT_EQ(card_set_parameter(1, nullptr, &t1), 0);
  const parameters_t0 t0 = {0x11, 0x00, 0x00, 0x0A, 0x00};
  EXPECT_EQ(card_set_parameter(0, &t0, nullptr), 0);
  EXPECT_EQ(card_power_off(), 0);
  const auto frames = sim_->HostFrames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], (Bytes{0xEA, 0x6B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x06, 0x87}));
  EXPECT_EQ(frames[1], WithXor({0xEA, 0x61, 0x07, 0, 0, 0, 0, 0, 0x01, 0, 0, 0x11, 0x10, 0x00, 0x4D, 0x00, 0x20, 0x00}));
  EXPECT_EQ(frames[2].size(), 17u);
  EXPECT_EQ(frames[2][8], 0x00);
  EXPECT_EQ(frames[3], (Bytes{0xEA, 0x63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x89}));
}

TEST_F(SamLinkTest, CallbackReceivesAtrOutsideCalypsoMode) {
  static std::vector<Bytes> got;
  got.clear();
  ASSERT_GT(sam_open([](const uint8_t* d, int n) { got.emplace_back(d, d + n); }), 0);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].size(), 19u);
  EXPECT_EQ(card_get_status(), 0);
  sim_->SetCardPresent(false);
  EXPECT_EQ(card_get_status(), 2);
}

TEST_F(SamLinkTest, AbsentCardFailsOpenAndPowersOff) {
  sim_->SetCardPresent(false);
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  EXPECT_EQ(sam_open_calypso(atr, &atrLen), -1);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(sim_->PowerRequests().back(), SAM_IOC_POWER_OFF);
}

TEST_F(SamLinkTest, MissingPowerNodeIsAnError) {
  sim_->SetDevPath("/dev/not_here");
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  EXPECT_EQ(sam_open_calypso(atr, &atrLen), -1);
  EXPECT_EQ(sam_ic_on(), -1);
  sim_->SetDevPath("/dev/sam_dev");
}

TEST_F(SamLinkTest, ApduExchangeAndLengthChecks) {
  sim_->SetApduHandler([](const Bytes& apdu) {
    if (apdu[1] == 0xFF) return Bytes(300, 0x77);
    return Bytes{0x01, 0x02, 0x03, 0x04, 0x90, 0x00};
  });
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  const uint8_t getChallenge[5] = {0x80, 0x84, 0x00, 0x00, 0x04};
  uint8_t resp[256];
  int n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(getChallenge, 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x01, 0x02, 0x03, 0x04, 0x90, 0x00}));
  EXPECT_EQ(sim_->Apdus().back(), Bytes(getChallenge, getChallenge + 5));
  // A reply longer than the caller's buffer is refused.
  const uint8_t big[5] = {0x80, 0xFF, 0, 0, 0};
  n = 16;
  EXPECT_EQ(card_send_data_calypso(big, 5, resp, &n), SAM_ERR_LENGTH);
  // An APDU longer than a frame carries is refused before sending.
  static uint8_t longApdu[244] = {0x80};
  const size_t before = sim_->Apdus().size();
  n = sizeof(resp);
  EXPECT_EQ(card_send_data_calypso(longApdu, 244, resp, &n), SAM_ERR_LENGTH);
  EXPECT_EQ(sim_->Apdus().size(), before);
}

// After a close an exchange sends nothing and reads nothing: it fails, and
// never reports the last frame received (the close's status reply) as the
// SAM's answer.
TEST_F(SamLinkTest, ExchangeAfterCloseFails) {
  sim_->SetApduHandler([](const Bytes&) { return Bytes{0x01, 0x02, 0x90, 0x00}; });
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  ASSERT_EQ(sam_close(), 0);
  const size_t before = sim_->Apdus().size();
  const uint8_t apdu[5] = {0x80, 0xCA, 0x00, 0x00, 0x00};
  uint8_t resp[256] = {0xEE};
  int n = sizeof(resp);
  EXPECT_EQ(card_send_data_calypso(apdu, 5, resp, &n), -1);
  EXPECT_EQ(n, static_cast<int>(sizeof(resp)));
  EXPECT_EQ(resp[0], 0xEE);
  EXPECT_EQ(sim_->Apdus().size(), before);
}

TEST_F(SamLinkTest, SplitReplyIsReassembled) {
  sim_->SetApduHandler([](const Bytes&) { return Bytes{0xAA, 0xBB, 0x90, 0x00}; });
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  sim_->SplitNextReply();
  const uint8_t apdu[5] = {0x80, 0x8E, 0, 0, 4};
  uint8_t resp[256];
  int n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(apdu, 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0xAA, 0xBB, 0x90, 0x00}));
  sim_->CorruptNextReply();
  n = sizeof(resp);
  EXPECT_EQ(card_send_data_calypso(apdu, 5, resp, &n), SAM_ERR_CHECK_BYTE);
}

// A reply that comes after the exchange gave up is never taken as another
// command's answer. Every frame carries sequence number 0, so nothing in a
// reply tells which frame it answers: while a reply is owed the driver sends
// nothing, and a command waits for the owed reply (and throws it away) within
// its own read window before it sends its frame. The SAM answers each APDU
// with its own number; the first is answered late, and the next calls follow
// at once (or after a pause). Each call either answers the reply to the APDU
// it sent, or fails with -1 having sent nothing, and no call waits longer than
// two read windows. The first call after the late reply arrived answers its
// own reply, and so does the one after it.
TEST_F(SamLinkTest, LateReplyIsNeverTakenAsAnotherCommandsAnswer) {
  const struct {
    const char* name;
    uint64_t lateUs;     // on the reader's clock, after the frame arrived
    uint64_t betweenUs;  // time passing before the next call
  } cases[] = {
      {"0.5 s late", 500000, 0},
      {"as the next call begins", 1005000, 0},
      {"there before the next call", 1300000, 500000},
      {"2.5 s late", 2500000, 0},
      {"2.6 s late", 2600000, 0},
      {"3 s late", 3000000, 0},
      {"6 s late", 6000000, 0},
      {"10 s late", 10000000, 0},
  };
  constexpr uint64_t kWindowUs = 1000000;  // about one read window
  const uint8_t update[8] = {0x80, 0x8C, 0x00, 0x00, 0x03, 0x94, 0xB2, 0x01};
  // The reply to the k-th APDU since the link was opened.
  const auto answer = [](size_t k) {
    return Bytes{0x5A, static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 0x90, 0x00};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t atr[64];
    int atrLen = sizeof(atr);
    ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
    sim_->ClearLog();
    size_t received = 0;  // APDUs the SAM answered (on the simulator's thread, under its lock)
    sim_->SetApduHandler([&](const Bytes&) { return answer(received++); });
    // One exchange: its result, with the reply checked against the APDU it
    // sent. Only the late call itself fails after sending its frame.
    const auto exchange = [&](bool late) {
      const size_t before = sim_->Apdus().size();
      const uint64_t t0 = sim_->Now();
      uint8_t resp[256] = {0};
      int n = sizeof(resp);
      const int r = card_send_data_calypso(update, sizeof(update), resp, &n);
      EXPECT_LT(sim_->Now() - t0, 2 * kWindowUs + 200000) << "one call waited too long";
      if (r == 0) {
        EXPECT_EQ(sim_->Apdus().size(), before + 1);
        EXPECT_EQ(Bytes(resp, resp + n), answer(before)) << "the answer to another command";
      } else {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(sim_->Apdus().size(), late ? before + 1 : before) << "a frame went out while a reply was owed";
      }
      return r;
    };
    const uint64_t start = sim_->Now();
    sim_->DelayNextReply(c.lateUs);
    const int first = exchange(true);
    EXPECT_EQ(first, c.lateUs < kWindowUs ? 0 : -1);
    sim_->Sleep(c.betweenUs);
    int r = first;
    while (r != 0 && sim_->Now() < start + c.lateUs + 3 * kWindowUs && !HasFailure()) {
      r = exchange(false);
    }
    ASSERT_EQ(r, 0) << "no call answered after the late reply came";
    if (c.lateUs >= kWindowUs) {
      EXPECT_GE(sim_->Now(), start + c.lateUs);
    }
    EXPECT_EQ(exchange(false), 0);
    EXPECT_EQ(sam_close(), 0);
  }
}

// A reply that never comes keeps the line owed: every command fails with -1
// after its own read window and sends nothing, until the reader is switched
// off and on (a close and an open).
TEST_F(SamLinkTest, ReplyThatNeverComesHoldsCommandsUntilTheReaderIsReset) {
  sim_->SetApduHandler([](const Bytes&) { return Bytes{0x12, 0x34, 0x90, 0x00}; });
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  const uint8_t apdu[5] = {0x80, 0x84, 0x00, 0x00, 0x02};
  uint8_t resp[256];
  sim_->SetSilent(true);
  int n = sizeof(resp);
  EXPECT_EQ(card_send_data_calypso(apdu, 5, resp, &n), -1);
  sim_->SetSilent(false);
  const size_t sent = sim_->Apdus().size();
  for (int i = 0; i < 3; ++i) {
    const uint64_t t0 = sim_->Now();
    n = sizeof(resp);
    EXPECT_EQ(card_send_data_calypso(apdu, 5, resp, &n), -1);
    EXPECT_GE(sim_->Now() - t0, 900000u);
    EXPECT_LT(sim_->Now() - t0, 1200000u);
  }
  EXPECT_EQ(sim_->Apdus().size(), sent);
  EXPECT_EQ(sam_close(), 0);
  atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(apdu, 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x12, 0x34, 0x90, 0x00}));
}

// Firmware download with a placeholder image of the real size.
class SamFirmwareTest : public SamSimTest {
 protected:
  void SetUp() override {
    SamSimTest::SetUp();
    image_.resize(kSamFirmwareSize);
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    // A name of this process's own: runs of the suite in other checkouts at
    // the same time must not overwrite the image under a running download.
    std::string name = ::testing::TempDir() + "/sam_firmware_XXXXXX";
    const int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    path_ = name;
    FILE* f = fdopen(fd, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image_.data(), 1, image_.size(), f);
    std::fclose(f);
    property_set(kSamFirmwarePathKey, path_.c_str());
    hostsub::SetLogSink([this](int, const std::string& tag, const std::string& text) {
      std::lock_guard<std::mutex> lock(logMu_);
      if (tag == "sam_hal") log_.push_back(text);
    });
  }
  void TearDown() override {
    hostsub::SetLogSink({});
    property_set(kSamFirmwarePathKey, "");
    std::remove(path_.c_str());
    SamSimTest::TearDown();
  }
  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMu_);
    for (const auto& l : log_) {
      if (l == text) return true;
    }
    return false;
  }

  Bytes image_;
  std::string path_;
  std::mutex logMu_;
  std::vector<std::string> log_;
};

TEST_F(SamFirmwareTest, LatestVersionNeedsNoDownload) {
  EXPECT_EQ(firmware_get_version(), 0x0238);
  EXPECT_EQ(sim_->BlocksReceived(), 0u);
  EXPECT_TRUE(Logged("This Firmware is Latest version: ver. 2.38\n"));
}

TEST_F(SamFirmwareTest, OlderVersionIsUpdated) {
  sim_->SetVersion(0x02, 0x37);
  EXPECT_EQ(firmware_get_version(), 0x0238);
  EXPECT_EQ(sim_->BlocksReceived(), 157u);
  EXPECT_EQ(sim_->ReceivedImage(), image_);
  const auto boot = sim_->BootCommands();
  ASSERT_EQ(boot.size(), 4u);
  EXPECT_EQ(boot[0], (Bytes{0x46, 0x00, 0x00, 0x46}));
  EXPECT_EQ(boot[1], (Bytes{0x40, 0x00, 0x00, 0x40}));
  EXPECT_EQ(boot[2], (Bytes{0x42, 0x02, 0x00, 0x21, 0x0C, 0x71}));
  EXPECT_EQ(boot[3], (Bytes{0x44, 0x00, 0x00, 0x44}));
  EXPECT_TRUE(Logged("successful firmware updated...\n"));
}

TEST_F(SamFirmwareTest, BootLoaderModeAtStartDownloads) {
  sim_->SetBootLoaderMode(true);
  EXPECT_EQ(firmware_get_version(), 0);
  EXPECT_EQ(sim_->BlocksReceived(), 157u);
  EXPECT_TRUE(Logged("Bootloader mode... Start firmware download.\n"));
}

TEST_F(SamFirmwareTest, FailingBlockStopsDownload) {
  sim_->SetVersion(0x02, 0x30);
  sim_->FailBlock(5, 0x6A, 0x00);
  EXPECT_EQ(firmware_get_version(), -1);
  EXPECT_EQ(sim_->BlocksReceived(), 5u);
  EXPECT_TRUE(Logged("[firmware download] count: 5/157, status: 0x6a 0x0\n"));
  EXPECT_TRUE(Logged("failur firmware updated... count=5, status=0x6a 0x0\n"));
}

TEST_F(SamFirmwareTest, FailedResyncSendsNoBlock) {
  sim_->SetBootLoaderMode(true);
  sim_->SetDeviceIdReply({0x45, 0x01, 0x00});
  EXPECT_NE(firmware_get_version(), 0);
  EXPECT_EQ(sim_->BlocksReceived(), 0u);
  EXPECT_TRUE(Logged("Failed Device Resync.."));
}

TEST_F(SamFirmwareTest, WrongSizedImageIsRefused) {
  FILE* f = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(image_.data(), 1, 100, f);
  std::fclose(f);
  sim_->SetBootLoaderMode(true);
  EXPECT_NE(firmware_get_version(), 0);
  EXPECT_EQ(sim_->BlocksReceived(), 0u);
}

// The download over a boot loader that answers one of its commands late
// (0.5 to 6 s, on the reader's clock): a late answer is never taken as the
// next command's, so the download either loads the whole image exactly and
// reports the new version, or fails (-1) with the failure logged; it never
// reports a download that skipped or repeated a block.
TEST_F(SamFirmwareTest, LateBootLoaderAnswerNeverPassesForTheNextOne) {
  const struct {
    const char* name;
    Bytes start;       // the first bytes of the command answered late
    unsigned block;    // or the block (1-based) answered late
  } steps[] = {
      {"resynchronisation", {0x46, 0x00, 0x00, 0x46}, 0},
      {"set protocol", {0x42, 0x02, 0x00}, 0},
      {"get device id", {0x44, 0x00, 0x00, 0x44}, 0},
      {"block 1", {}, 1},
      {"block 80", {}, 80},
  };
  for (const auto& step : steps) {
    for (const uint64_t lateUs : {500000u, 2500000u, 6000000u}) {
      SCOPED_TRACE(testing::Message() << step.name << " answered " << lateUs / 1000 << " ms late");
      sim_ = std::make_unique<hostsub::SamReaderSimulator>();
      property_set(kSamTtyPathKey, sim_->TtyPath().c_str());
      sim_->SetVersion(0x02, 0x37);
      ops_ = SamSimOps(sim_.get());
      unsigned blocks = 0;
      ops_.write = [&, sim = sim_.get()](int f, const void* b, size_t n) {
        const Bytes bytes(static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
        const bool isBlock = n == kSamFirmwareBlock;
        if (isBlock) ++blocks;
        const bool late = step.block != 0 ? isBlock && blocks == step.block
                                          : bytes.size() >= step.start.size() &&
                                                std::equal(step.start.begin(), step.start.end(), bytes.begin());
        if (late) sim->DelayNextReply(lateUs);
        return sim->HostWrite(f, b, n);
      };
      SetSamDeviceOps(&ops_);
      {
        std::lock_guard<std::mutex> lock(logMu_);
        log_.clear();
      }
      const uint64_t t0 = sim_->Now();
      const int r = firmware_get_version();
      if (r == 0x0238) {
        EXPECT_EQ(sim_->BlocksReceived(), 157u);
        EXPECT_EQ(sim_->ReceivedImage(), image_);
        EXPECT_TRUE(Logged("successful firmware updated...\n"));
      } else {
        EXPECT_EQ(r, -1);
        EXPECT_FALSE(Logged("successful firmware updated...\n"));
      }
      // 157 blocks of one exchange each, and a few windows for the rest.
      EXPECT_LT(sim_->Now() - t0, 157u * 20000u + 12000000u);
      if (lateUs < 1000000u) {
        EXPECT_EQ(r, 0x0238) << "an answer within the read window";
      }
    }
  }
}

TEST_F(SamFirmwareTest, SilentReaderIsNotAnswering) {
  sim_->SetSilent(true);
  EXPECT_EQ(firmware_get_version(), -1);
  EXPECT_TRUE(Logged("sam not response..\n"));
}

}  // namespace
}  // namespace cardreader::test
