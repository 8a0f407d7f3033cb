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

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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
    if (apdu[1] == 0xFF) return Cat(Bytes(20, 0x77), {0x90, 0x00});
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

// A reply is the answer to an APDU only if the APDU can get it back (ISO/IEC
// 7816-4 short cases): a status word (SW1 61 to 6F or 90 to 9F) after no
// data for cases 1 and 3 and at most Le bytes for cases 2 and 4 (Le 0: 256);
// for an APDU of no short case (an extended length, an Lc it does not hold)
// whatever fits. Anything else is refused (-24) with nothing copied, and the line
// recovers: the next APDU answers its own reply.
TEST_F(SamLinkTest, AnswerMustBeOneTheApduCanGet) {
  const Bytes case1 = {0x80, 0x10, 0x00, 0x00};
  const Bytes case2 = {0x80, 0x84, 0x00, 0x00, 0x04};
  const Bytes case2Le0 = {0x80, 0xCA, 0x00, 0x00, 0x00};
  const Bytes case3 = {0x80, 0x8C, 0x00, 0x00, 0x02, 0xAA, 0xBB};
  const Bytes case4 = {0x80, 0x12, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x08};
  const Bytes odd = {0x80, 0x20, 0x00, 0x00, 0x05, 0xAA};             // Lc beyond the APDU
  const Bytes extended = {0x80, 0xCA, 0x00, 0x00, 0x00, 0x01, 0x2C};  // Le 300
  const struct {
    const char* name;
    Bytes apdu;
    Bytes answer;
    bool accepted;
  } cases[] = {
      {"case 1, status word", case1, {0x90, 0x00}, true},
      {"case 1, a data byte", case1, {0x01, 0x90, 0x00}, false},
      {"case 2, Le bytes", case2, {1, 2, 3, 4, 0x90, 0x00}, true},
      {"case 2, fewer", case2, {1, 2, 0x62, 0x82}, true},
      {"case 2, status word alone", case2, {0x6A, 0x82}, true},
      {"case 2, one more than Le", case2, {1, 2, 3, 4, 5, 0x90, 0x00}, false},
      {"case 2, Le 0: 256 bytes", case2Le0, Cat(Bytes(256, 0x11), {0x90, 0x00}), true},
      {"case 2, Le 0: 257 bytes", case2Le0, Cat(Bytes(257, 0x11), {0x90, 0x00}), false},
      {"case 3, status word", case3, {0x90, 0x00}, true},
      {"case 3, a data byte", case3, {0x01, 0x90, 0x00}, false},
      {"case 4, Le bytes", case4, Cat(Bytes(8, 0x22), {0x90, 0x00}), true},
      {"case 4, one more", case4, Cat(Bytes(9, 0x22), {0x90, 0x00}), false},
      {"no short case, status word", odd, {0x67, 0x00}, true},
      {"no short case, data", odd, {0x01, 0x67, 0x00}, true},
      {"extended length, 300 bytes", extended, Cat(Bytes(300, 0x33), {0x90, 0x00}), true},
      {"SW1 60", case2, {0x60, 0x00}, false},
      {"SW1 A0", case2, {1, 2, 3, 4, 0xA0, 0x00}, false},
      {"one byte", case2, {0x90}, false},
      {"nothing", case2, {}, false},
  };
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->SetApduHandler([&](const Bytes&) { return c.answer; });
    uint8_t resp[512];
    std::fill(std::begin(resp), std::end(resp), 0xEE);
    int n = sizeof(resp);
    const int r = card_send_data_calypso(c.apdu.data(), static_cast<int>(c.apdu.size()), resp, &n);
    if (c.accepted) {
      ASSERT_EQ(r, 0);
      EXPECT_EQ(Bytes(resp, resp + n), c.answer);
    } else {
      EXPECT_EQ(r, SAM_ERR_NOT_ITS_REPLY);
      EXPECT_EQ(n, static_cast<int>(sizeof(resp)));
      EXPECT_EQ(resp[0], 0xEE);
    }
    sim_->SetApduHandler([](const Bytes&) { return Bytes{0x55, 0x90, 0x00}; });
    n = sizeof(resp);
    ASSERT_EQ(card_send_data_calypso(case2.data(), 5, resp, &n), 0);
    EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x55, 0x90, 0x00}));
  }
}

// Every card operation reads its answer past what is not its answer: an
// interrupt notice, stray bytes, a request for more time, a reply of another
// kind (which makes it confirm its answer by a quiet span), or a copy of the
// previous answer sent twice. Each answers as on a clean line; on a clean
// line with no added wait (its answer read at the first poll after the
// reader answered), and a notice is logged as the reader's news.
TEST_F(SamLinkTest, EveryOperationReadsPastWhatIsNotItsAnswer) {
  std::mutex logMu;
  std::vector<std::string> log;
  hostsub::SetLogSink([&](int, const std::string& tag, const std::string& text) {
    std::lock_guard<std::mutex> lock(logMu);
    if (tag == "sam_hal") log.push_back(text);
  });
  const auto logged = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(logMu);
    return std::count(log.begin(), log.end(), text);
  };
  using Piece = hostsub::SamReaderSimulator::Piece;
  static const parameters_t1 kT1 = {0x11, 0x10, 0x00, 0x4D, 0x00, 0x20, 0x00};
  static const uint8_t kApdu[5] = {0x80, 0x84, 0x00, 0x00, 0x04};
  const struct {
    const char* name;
    uint8_t type;  // the message whose answer meets the fault
    std::function<int()> run;
    Bytes response;  // what the operation leaves in the response buffer
  } ops[] = {
      {"card_get_status", 0x65, [] { return card_get_status(); }, {0x01}},
      {"set_mode_emv", 0x6B, [] { return set_mode_emv(); }, {}},
      {"card_set_parameter",
       0x61,
       [] { return card_set_parameter(1, nullptr, &kT1); },
       {0x11, 0x10, 0x00, 0x4D, 0x00, 0x20, 0x00}},
      {"card_send_data",
       0x6F,
       [] { return card_send_data(kApdu, 5); },
       {0x0A, 0x0B, 0x0C, 0x0D, 0x90, 0x00}},
      {"card_power_on",
       0x62,
       [] { return card_power_on(); },
       {0x3B, 0x3F, 0x96, 0x00, 0x80, 0x5A, 0x2A, 0x80, 0x0E, 0x08, 0x40, 0x00, 0x11, 0x22, 0x33,
        0x44, 0x82, 0x90, 0x00}},
      {"card_power_off", 0x63, [] { return card_power_off(); }, {0x01}},
  };
  // A reader frame: type, status, error, data.
  const auto frame = [](uint8_t type, uint8_t status, uint8_t error, const Bytes& data) {
    Bytes f = {0xEA, type, static_cast<uint8_t>(data.size()), 0, 0, 0, 0, 0, status, error, 0};
    f.insert(f.end(), data.begin(), data.end());
    return WithXor(f);
  };
  constexpr uint64_t kWork = 20000;  // the reader's time for a command
  const struct {
    const char* name;
    // Pieces written for the faulted frame; `answer` is the reader's answer
    // and `other` a reply of another kind than it.
    std::function<std::vector<Piece>(const Bytes& answer, const Bytes& other)> shape;
    bool confirms;   // the answer is confirmed by a quiet span
    size_t notices;  // notices logged
  } faults[] = {
      {"clean",
       [](const Bytes& a, const Bytes&) {
         return std::vector<Piece>{{kWork, a}};
       },
       false, 0},
      {"notice EC 50 BC first",
       [](const Bytes& a, const Bytes&) {
         return std::vector<Piece>{{5000, {0xEC, 0x50, 0xBC}, false}, {kWork, a}};
       },
       false, 1},
      {"notice EC in the same write",
       [](const Bytes& a, const Bytes&) {
         return std::vector<Piece>{{kWork, Cat({0xEC}, a)}};
       },
       false, 1},
      {"stray 55 00 first",
       [](const Bytes& a, const Bytes&) {
         return std::vector<Piece>{{5000, {0x55, 0x00}, false}, {kWork, a}};
       },
       false, 0},
      {"time extension first",
       [&](const Bytes& a, const Bytes&) {
         return std::vector<Piece>{{5000, frame(a[1], 0x80, 0x01, {})}, {kWork, a}};
       },
       false, 0},
      {"a reply of another kind first",
       [](const Bytes& a, const Bytes& o) {
         return std::vector<Piece>{{5000, o}, {kWork, a}};
       },
       true, 0},
  };
  for (const auto& op : ops) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(testing::Message() << op.name << ", " << fault.name);
      sim_->SetApduHandler([](const Bytes&) { return Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x90, 0x00}; });
      sim_->SetReplyShaper({});
      ASSERT_GT(sam_open(nullptr), 0);
      {
        std::lock_guard<std::mutex> lock(logMu);
        log.clear();
      }
      bool armed = true;
      sim_->SetReplyShaper([&](uint64_t, const Bytes& f, const Bytes& a) {
        if (!armed || f.size() < 2 || f[1] != op.type) return std::vector<Piece>{{kWork, a}};
        armed = false;
        const Bytes other =
            a[1] == 0x80 ? frame(0x81, 0x00, 0x00, {}) : frame(0x80, 0x00, 0x00, {0x90, 0x00});
        return fault.shape(a, other);
      });
      const uint64_t t0 = sim_->Now();
      EXPECT_EQ(op.run(), 0);
      const uint64_t took = sim_->Now() - t0;
      EXPECT_EQ(Bytes(g_SamResponse.buf, g_SamResponse.buf + g_SamResponse.len), op.response);
      EXPECT_EQ(logged("Interrupt-In: Card in-out or Hardware Error"),
                static_cast<long>(fault.notices));
      if (fault.confirms) {
        EXPECT_GE(took, 2000000u) << "an answer after another kind's reply is confirmed";
      } else {
        // (Power on sends an escape first, answered after the same time.)
        const uint64_t exchanges = op.type == 0x62 ? 2 : 1;
        EXPECT_EQ(took, exchanges * kWork) << "a wait added on a line that holds nothing in doubt";
      }
      // The next operation answers its own reply, at once.
      const uint64_t t1 = sim_->Now();
      EXPECT_EQ(card_get_status(), 0);
      EXPECT_EQ(g_SamResponse.len, 1);
      EXPECT_EQ(sim_->Now() - t1, kWork);
      EXPECT_EQ(sam_close(), 0);
    }
  }
  hostsub::SetLogSink({});
}

// A copy of an answer that the reader sends twice arrives as the next frame's
// answer is awaited. It is refused when it cannot be the next frame's answer
// (another reply type, or more data than the next APDU asks), and the next
// frame answers its own reply, confirmed by a quiet span. (A copy that could
// be the next frame's answer cannot be told from it: frames carry no number.)
TEST_F(SamLinkTest, CopyOfAnAnswerIsRefusedWhenItCannotBeTheNextOnes) {
  using Piece = hostsub::SamReaderSimulator::Piece;
  size_t k = 0;
  sim_->SetApduHandler([&](const Bytes& apdu) {
    const uint8_t tag = static_cast<uint8_t>(k++);
    return apdu[4] == 0x04 ? Bytes{tag, tag, tag, tag, 0x90, 0x00} : Bytes{0x62, tag};
  });
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  bool twice = true;
  sim_->SetReplyShaper([&](uint64_t, const Bytes&, const Bytes& a) {
    if (!twice) return std::vector<Piece>{{20000, a}};
    twice = false;
    return std::vector<Piece>{{20000, a}, {30000, a, false}};
  });
  const Bytes challenge = {0x80, 0x84, 0x00, 0x00, 0x04};
  const Bytes update = {0x80, 0x8C, 0x00, 0x00, 0x02, 0xAA, 0xBB};
  uint8_t resp[256];
  int n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(challenge.data(), 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0, 0, 0, 0, 0x90, 0x00}));
  // The copy of the challenge comes first: no answer to an update.
  n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(update.data(), 7, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x62, 1}));
  // The same with a slot status sent twice before an APDU.
  twice = true;
  EXPECT_EQ(card_get_status(), 0);
  n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(challenge.data(), 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{2, 2, 2, 2, 0x90, 0x00}));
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
// reply tells which frame it answers: after an exchange that did not read its
// answer the line must be quiet for 2 s before the next frame goes out (the
// late reply is read and thrown away meanwhile); a command waits up to 3 s
// for that and fails with -1 having sent nothing otherwise. The SAM answers
// each APDU with its own number; the first is answered late, and the next
// calls follow at once (or after a pause). Each call either answers the reply
// to the APDU it sent or fails, no call waits longer than the link's bound,
// and once a call answers again the next one answers its own reply too.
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
      {"10 s late, after a pause of 20 s", 10000000, 20000000},
  };
  constexpr uint64_t kWindowUs = 1000000;  // about one read window
  // The longest a call takes: 3 s for the line to become quiet, 2 windows
  // for the answer, 2 s of quiet to confirm it.
  constexpr uint64_t kCallBoundUs = 3000000 + 2 * kWindowUs + 2000000 + 20000;
  const uint8_t getData[5] = {0x80, 0xCA, 0x00, 0x00, 0x03};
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
    // sent (the reader takes every frame: none is lost here).
    const size_t opened = framesWritten_;
    const auto exchange = [&] {
      const uint64_t t0 = sim_->Now();
      const size_t own = framesWritten_ - opened;
      uint8_t resp[256] = {0};
      int n = sizeof(resp);
      const int r = card_send_data_calypso(getData, sizeof(getData), resp, &n);
      EXPECT_LE(sim_->Now() - t0, kCallBoundUs) << "one call waited too long";
      if (r == 0) {
        EXPECT_EQ(framesWritten_ - opened, own + 1);
        EXPECT_EQ(Bytes(resp, resp + n), answer(own)) << "the answer to another command";
      } else {
        EXPECT_TRUE(r == -1 || r == SAM_ERR_CHECK_BYTE || r == SAM_ERR_NOT_ITS_REPLY) << r;
      }
      return r;
    };
    const uint64_t start = sim_->Now();
    sim_->DelayNextReply(c.lateUs);
    const int first = exchange();
    EXPECT_EQ(first == 0, c.lateUs < kWindowUs);
    sim_->Sleep(c.betweenUs);
    int r = first;
    for (int calls = 0; r != 0 && sim_->Now() < start + c.lateUs + 4 * kCallBoundUs &&
                        calls < 100 && !HasFailure();
         ++calls) {
      r = exchange();
    }
    ASSERT_EQ(r, 0) << "no call answered after the late reply came";
    if (c.lateUs >= kWindowUs) {
      EXPECT_GE(sim_->Now(), start + c.lateUs);
    }
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(sam_close(), 0);
  }
}

// A frame the reader lost does not leave the link dead: the call fails with
// -1 after its window, the next call waits until the line has been quiet for
// 2 s since the lost frame, sends, and answers its own reply once the line
// has stayed quiet 2 s after it (the lost frame's reply would come first).
// The call after it costs no added wait.
TEST_F(SamLinkTest, FrameTheReaderLostDoesNotHoldTheLink) {
  using Piece = hostsub::SamReaderSimulator::Piece;
  size_t k = 0;
  sim_->SetApduHandler([&](const Bytes&) {
    const uint8_t tag = static_cast<uint8_t>(k++);
    return Bytes{0x12, tag, 0x90, 0x00};
  });
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  bool lose = true;
  sim_->SetReplyShaper([&](uint64_t, const Bytes&, const Bytes& a) {
    if (!lose) return std::vector<Piece>{{0, a}};
    lose = false;
    return std::vector<Piece>{};
  });
  const uint8_t apdu[5] = {0x80, 0x84, 0x00, 0x00, 0x02};
  uint8_t resp[256];
  int n = sizeof(resp);
  uint64_t t0 = sim_->Now();
  EXPECT_EQ(card_send_data_calypso(apdu, 5, resp, &n), -1);
  EXPECT_EQ(sim_->Now() - t0, 1000000u);
  t0 = sim_->Now();
  n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(apdu, 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x12, 1, 0x90, 0x00}));
  // 1 s more of quiet, the exchange, and 2 s of quiet after its answer.
  EXPECT_EQ(sim_->Now() - t0, 1000000u + 15000u + 2000000u);
  t0 = sim_->Now();
  n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(apdu, 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x12, 2, 0x90, 0x00}));
  EXPECT_EQ(sim_->Now() - t0, 15000u);
  // A pause of the caller counts as quiet: after a lost frame and a pause of
  // 2 s, the next call sends at once (and confirms its answer).
  lose = true;
  n = sizeof(resp);
  EXPECT_EQ(card_send_data_calypso(apdu, 5, resp, &n), -1);
  sim_->Sleep(2000000);
  t0 = sim_->Now();
  n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(apdu, 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x12, 4, 0x90, 0x00}));
  EXPECT_EQ(sim_->Now() - t0, 15000u + 2000000u);
}

// A line that never stops sending holds commands back: each waits 3 s for
// the line to become quiet and fails with -1 having sent nothing; once the
// noise stops, the next command answers its own reply.
TEST_F(SamLinkTest, LineThatNeverGoesQuietHoldsCommandsBack) {
  using Piece = hostsub::SamReaderSimulator::Piece;
  sim_->SetApduHandler([](const Bytes&) { return Bytes{0x34, 0x90, 0x00}; });
  uint8_t atr[64];
  int atrLen = sizeof(atr);
  ASSERT_GT(sam_open_calypso(atr, &atrLen), 0);
  // The answer comes in pieces every 400 ms, then 20 s of a notice every
  // 500 ms.
  bool fault = true;
  sim_->SetReplyShaper([&](uint64_t, const Bytes&, const Bytes& a) {
    if (!fault) return std::vector<Piece>{{0, a}};
    fault = false;
    std::vector<Piece> out;
    for (size_t i = 0; i < a.size(); ++i) out.push_back({400000u * (i + 1), {a[i]}, true});
    for (uint64_t t = 500000; t <= 20000000; t += 500000)
      out.push_back({t, {0xEC, 0x50, 0xBC}, false});
    return out;
  });
  const uint8_t apdu[5] = {0x80, 0x84, 0x00, 0x00, 0x01};
  uint8_t resp[256];
  int n = sizeof(resp);
  const uint64_t start = sim_->Now();
  EXPECT_EQ(card_send_data_calypso(apdu, 5, resp, &n), SAM_ERR_CHECK_BYTE);
  const size_t frames = framesWritten_;
  int held = 0;
  while (sim_->Now() < start + 20000000 && held < 100) {
    const uint64_t t0 = sim_->Now();
    n = sizeof(resp);
    EXPECT_EQ(card_send_data_calypso(apdu, 5, resp, &n), -1);
    EXPECT_EQ(sim_->Now() - t0, 3000000u);
    ++held;
  }
  EXPECT_GE(held, 5);
  EXPECT_EQ(framesWritten_, frames) << "a frame went out on a line that was not quiet";
  n = sizeof(resp);
  ASSERT_EQ(card_send_data_calypso(apdu, 5, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x34, 0x90, 0x00}));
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
