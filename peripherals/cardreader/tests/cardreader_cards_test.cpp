// Card detection, card commands and the polling thread against scripted cards.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "peripherals/cardreader/tests/nfc_sim_fixture.h"

namespace cardreader::test {
namespace {

using hostsub::Bytes;

// Fixture for tests that call the reader functions directly on the test's own thread, with the
// carrier already on. The command fixtures further down inherit it unchanged. PollingTest does
// not, because there KVNFC_Open and the polling thread drive the reader.
class DetectTest : public NfcSimTest {
 protected:
  void SetUp() override {
    NfcSimTest::SetUp();
    KVLNfc_CarrierOn();
  }
};

TEST_F(DetectTest, TypeAUidOfEveryCascadeLength) {
  // 4, 7 and 10 bytes are the three UID sizes of ISO 14443 type A, read in one, two and three
  // cascade levels.
  const Bytes uids[] = {{0x11, 0x22, 0x33, 0x44},
                        {0x04, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6},
                        {0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (const Bytes& uid : uids) {
    // All three passes share the same assertions, so the trace tells by length which UID failed.
    SCOPED_TRACE(uid.size());
    const int id = sim_.AddCard(hostsub::TypeACard(uid));
    // Mask 3 asks for kinds 1 and 2 at once. The result is the single kind that answered, here 1,
    // and that value is what DetectCard takes next.
    ASSERT_EQ(RequestCard(3), 1);
    unsigned char out[128] = {0};
    int len = 0;
    ASSERT_EQ(DetectCard(1, out, &len), 1);
    EXPECT_EQ(g_nCardDetected, 1);
    EXPECT_EQ(Bytes(out, out + len), uid);
    // The field must be empty before the next pass, or two type A cards would answer the same
    // request.
    sim_.RemoveCard(id);
  }
}

TEST_F(DetectTest, TypeBAndInnovatronAndSrt) {
  sim_.AddCard(hostsub::TypeBCard({0xB1, 0xB2, 0xB3, 0xB4}));
  ASSERT_EQ(RequestCard(2), 2);
  unsigned char id[128];
  int len = 0;
  ASSERT_EQ(DetectCard(2, id, &len), 1);
  EXPECT_EQ(Bytes(id, id + len), (Bytes{0xB1, 0xB2, 0xB3, 0xB4}));
  sim_.RemoveAll();

  sim_.AddCard(hostsub::InnovatronCard({0xC1, 0xC2, 0xC3, 0xC4}));
  KVLNfc_ResetField();
  ASSERT_EQ(RequestCard(4), 4);
  ASSERT_EQ(DetectCard(4, id, &len), 1);
  EXPECT_EQ(g_nCardDetected, 4);
  EXPECT_EQ(Bytes(id, id + len), (Bytes{0xC1, 0xC2, 0xC3, 0xC4}));
  sim_.RemoveAll();

  hostsub::SimCard srt;
  srt.kind = hostsub::SimCard::kSrt512;
  srt.srtChipId = 0x5C;
  srt.srtEchoDiffers = true;
  sim_.AddCard(srt);
  ASSERT_EQ(RequestCard(8), 8);
  // len still holds 4 from the Innovatron card, so the 0 below shows that DetectCard writes the
  // length even when it has no id to give. The card still counts as detected.
  ASSERT_EQ(DetectCard(8, id, &len), 1);
  EXPECT_EQ(len, 0);  // echo differs from the chip id: empty id
}

TEST_F(DetectTest, CollisionOfTypeAAndTypeBIsNeverReported) {
  sim_.AddCard(hostsub::TypeACard({1, 2, 3, 4}));
  sim_.AddCard(hostsub::TypeBCard({5, 6, 7, 8}));
  // Two kinds answering mask 3 give 255, not 3 and not the first kind found. DetectCard must turn
  // that 255 into 0, so a caller that passes the result straight on gets no card.
  EXPECT_EQ(RequestCard(3), 255);
  unsigned char id[128];
  int len = 0;
  EXPECT_EQ(DetectCard(255, id, &len), 0);
  EXPECT_EQ(KVLNfc_RCTIF_Poll(3), -11);
  // Checked last, so that neither the request and detect pair nor the combined poll may have left
  // a kind behind.
  EXPECT_EQ(g_nCardDetected, 0);
}

TEST_F(DetectTest, MifareKindsDependOnPollingMask) {
  hostsub::SimCard classic = hostsub::TypeACard({1, 2, 3, 4}, 0x08);
  classic.atqa[0] = 0x04;
  sim_.AddCard(classic);
  unsigned char id[128];
  int len = 0;
  // SelectCard_TypeA consults the polling mask. With mask 3 this card is refused with -8; with 1 |
  // 16 = 17 the same card is accepted and reported as 16.
  KVNFC_SetCardTypeForPolling(3);
  EXPECT_EQ(SelectCard_TypeA(id, &len), -8);
  KVNFC_SetCardTypeForPolling(1 | 16);
  EXPECT_EQ(SelectCard_TypeA(id, &len), 0);
  EXPECT_EQ(g_nCardDetected, 16);
  sim_.RemoveAll();
  hostsub::SimCard ultralight = hostsub::TypeACard({4, 1, 2, 3, 4, 5, 6}, 0x00);
  sim_.AddCard(ultralight);
  KVLNfc_ResetField();
  EXPECT_EQ(SelectCard_TypeA(id, &len), 0);
  // The mask is still 17, without bit 32, yet the card is selected and reported as 32.
  EXPECT_EQ(g_nCardDetected, 32);
  EXPECT_EQ(len, 7);
}

TEST_F(DetectTest, RctifPollRefusesOtherMasks) {
  // SetUp has already driven the reader, so the record is emptied first. The check below then
  // proves that mask 8 is refused before any request goes out.
  sim_.ClearRequests();
  EXPECT_EQ(KVLNfc_RCTIF_Poll(8), -8);
  EXPECT_TRUE(sim_.Requests().empty());
  // Mask 1 is accepted, so the result is now the one for an empty field, -12, rather than the
  // refusal -8.
  EXPECT_EQ(KVLNfc_RCTIF_Poll(1), -12);
}

TEST_F(DetectTest, CtsReqtHighNibbleSevenEndsPassWithoutVasup) {
  hostsub::SimCard cts;
  cts.kind = hostsub::SimCard::kCts;
  // The high nibble of 0x71 is 7. Such an answer makes RequestCard(64) return 0 and also skip the
  // configured ECP frame.
  cts.ctsReqt = {0x71, 0x02};
  sim_.AddCard(cts);
  const uint8_t data[3] = {1, 2, 3};
  ASSERT_EQ(KVNFC_SetECPConfig(0x6A, 3, data), 0);
  applyECP();
  sim_.ClearRequests();
  EXPECT_EQ(RequestCard(64), 0);
  EXPECT_TRUE(sim_.RequestsOf(NFC_IOC_RAW_TRANSCEIVE_B).empty());
  // With no card to answer, the same request goes on to send the ECP bytes. Requests were last
  // cleared before the first pass, so the count of one below covers both passes: none from the
  // first, one from the second.
  sim_.RemoveAll();
  EXPECT_EQ(RequestCard(64), 0);
  const auto vasup = sim_.RequestsOf(NFC_IOC_RAW_TRANSCEIVE_B);
  ASSERT_EQ(vasup.size(), 1u);
  EXPECT_EQ(vasup[0].tx, (Bytes{1, 2, 3}));
  // The ECP data is set through free functions and not held by the fixture, so the test clears it
  // itself.
  clearECP();
}

class IsoCommandTest : public DetectTest {};

// No card is in the field, so -5 also shows that bad arguments are reported ahead of a missing
// card. Level 4 is out of range because type A has three cascade levels.
TEST_F(IsoCommandTest, ArgumentChecks) {
  uint8_t buf[16];
  EXPECT_EQ(KVLNfc_ISO14443_Anticollision(4, buf), -5);
  EXPECT_EQ(KVLNfc_ISO14443_Select(nullptr, 1, buf), -5);
  EXPECT_EQ(KVLNfc_ISO14443_RequestA(nullptr), -5);
  EXPECT_EQ(KVLNfc_Innovatron_APGEN(nullptr), -5);
}

TEST_F(IsoCommandTest, ComrBlockNumbersAndFieldSwitching) {
  hostsub::SimCard card = hostsub::InnovatronCard({1, 2, 3, 4});
  Bytes nextReply = {0x90, 0x00};
  // The card reads nextReply through the reference at each exchange, so assigning a new value
  // later changes its answer without adding the card again.
  card.apdu = [&](const Bytes&) { return nextReply; };
  sim_.AddCard(card);
  uint8_t serial[4];
  // COMR needs this order: APGEN fetches the serial, and ATTRIB takes that serial to address the
  // card.
  ASSERT_EQ(KVLNfc_Innovatron_APGEN(serial), 0);
  ASSERT_EQ(KVLNfc_Innovatron_ATTRIB(serial), 0);
  sim_.ClearRequests();
  const uint8_t cmd[5] = {0x94, 0xB2, 0x01, 0x1C, 0x1D};
  uint8_t resp[256];
  for (int i = 0; i < 8; ++i) {
    // n is the capacity on the way in and the reply length on the way out, so it is set again
    // before each call.
    unsigned n = sizeof(resp);
    ASSERT_EQ(KVLNfc_Innovatron_COMR(cmd, 5, resp, &n), 0);
    EXPECT_EQ(n, 2u);
  }
  const auto frames = sim_.RequestsOf(NFC_IOC_RAW_TRANSCEIVE_B);
  ASSERT_EQ(frames.size(), 8u);
  // The second byte is a block counter that starts at 2 and steps by 2; the third is the command
  // length plus one, here 5 + 1 = 6. The eighth frame would carry 16, which wraps to 0, as the
  // check on frames[7] shows.
  EXPECT_EQ(frames[0].tx, (Bytes{0x11, 0x02, 0x06, 0x94, 0xB2, 0x01, 0x1C, 0x1D}));
  EXPECT_EQ(frames[1].tx[1], 0x04);
  EXPECT_EQ(frames[7].tx[1], 0x00);
  EXPECT_TRUE(sim_.FieldOn());
  // This reply is still delivered whole, with result 0 and length 3, but the call leaves the field
  // off. After the eight 90 00 replies it was still on.
  nextReply = {0x01, 0x64, 0x00};
  unsigned n = sizeof(resp);
  ASSERT_EQ(KVLNfc_Innovatron_COMR(cmd, 5, resp, &n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_FALSE(sim_.FieldOn());
}

TEST_F(IsoCommandTest, InnovatronRepliesAreBoundedByFrameAndBuffer) {
  hostsub::SimCard card = hostsub::InnovatronCard({1, 2, 3, 4});
  card.apdu = [](const Bytes&) { return Bytes(40, 0x33); };
  sim_.AddCard(card);
  uint8_t serial[4];
  ASSERT_EQ(KVLNfc_Innovatron_APGEN(serial), 0);
  ASSERT_EQ(KVLNfc_Innovatron_ATTRIB(serial), 0);
  const uint8_t cmd[1] = {0};
  uint8_t small[16];
  unsigned n = sizeof(small);
  EXPECT_EQ(KVLNfc_Innovatron_COMR(cmd, 1, small, &n), -10);  // 40 bytes do not fit 16
  // A length byte claiming more than the frame holds.
  sim_.HostileLengths(NFC_IOC_RAW_TRANSCEIVE_B, 5, 5);
  uint8_t resp[256];
  // The capacity is now 256, so the 40-byte reply would fit and the -10 has to come from the
  // length check on the frame, not from the size of the buffer.
  n = sizeof(resp);
  EXPECT_EQ(KVLNfc_Innovatron_COMR(cmd, 1, resp, &n), -10);
}

TEST_F(IsoCommandTest, ApgenReplyCheckedAndRawStatusNotMapped) {
  hostsub::SimCard card;
  card.kind = hostsub::SimCard::kCts;
  card.frame = [](const Bytes& f) { return f[0] == 0x01 ? Bytes{0x01, 0x06, 1, 2, 3, 4, 0x61, 0} : Bytes{}; };
  sim_.AddCard(card);
  uint8_t buf[256];
  // A B-prime answer whose second byte is 0x06 is not an APGEN answer.
  EXPECT_EQ(KVLNfc_Innovatron_APGEN(buf), -10);
  unsigned n = sizeof(buf);
  // The raw call reports the forced driver status 16 as plain -1, not as a specific code like the
  // -10 above.
  sim_.ForceStatus(NFC_IOC_RAW_TRANSCEIVE_B, 16);
  const uint8_t frame[2] = {0x22, 0x33};
  EXPECT_EQ(KVLNfc_RawTransceive(frame, 2, buf, &n), -1);
}

TEST_F(IsoCommandTest, ExchangeApduOnTypeA) {
  hostsub::SimCard card = hostsub::TypeACard({1, 2, 3, 4});
  // The card echoes the command and appends 90 00, so 3 bytes sent must give 5 back. That checks
  // the data in both directions and the returned length.
  card.apdu = [](const Bytes& c) {
    Bytes r = c;
    r.push_back(0x90);
    r.push_back(0x00);
    return r;
  };
  sim_.AddCard(card);
  unsigned char id[128];
  int len = 0;
  // The exchange works on a selected card, so selection comes first.
  ASSERT_EQ(SelectCard_TypeA(id, &len), 0);
  const uint8_t cmd[3] = {0xCA, 0xFE, 0x01};
  uint8_t resp[32];
  unsigned n = sizeof(resp);
  ASSERT_EQ(KVLNfc_ISO14443_ExchangeAPDU(cmd, 3, resp, &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0xCA, 0xFE, 0x01, 0x90, 0x00}));
  // A reply larger than the capacity is cut by the driver to the capacity.
  n = 2;
  ASSERT_EQ(KVLNfc_ISO14443_ExchangeAPDU(cmd, 3, resp, &n), 0);
  EXPECT_EQ(n, 2u);
}

class MemoryCardTest : public DetectTest {};

TEST_F(MemoryCardTest, MifareValueBlockArithmetic) {
  hostsub::SimCard card = hostsub::TypeACard({1, 2, 3, 4}, 0x08);
  const int id = sim_.AddCard(card);
  KVNFC_SetCardTypeForPolling(16);
  unsigned char uid[128];
  int len = 0;
  ASSERT_EQ(SelectCard_TypeA(uid, &len), 0);
  const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Blocks 4 to 7 form one sector, so this single authentication also covers the work on blocks 5
  // and 6 below. The refused call after it, with key type 2, does not undo it.
  ASSERT_EQ(KVLNfc_Mifare_Authentication(0, 4, key), 0);
  EXPECT_EQ(KVLNfc_Mifare_Authentication(2, 4, key), -5);
  uint32_t v = 100;
  ASSERT_EQ(KVLNfc_Mifare_WriteValueBlock(5, &v), 0);
  const Bytes block = sim_.MifareBlock(id, 5);
  // A value block holds the value, its complement and the value again, low byte first, then the
  // block address and its complement twice. 100 is 0x64, whose complement ends in 0x9B, and
  // address 5 has the complement 0xFA.
  EXPECT_EQ(block, (Bytes{100, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 100, 0, 0, 0, 5, 0xFA, 5, 0xFA}));
  uint32_t d = 30;
  ASSERT_EQ(KVLNfc_Mifare_DecreaseValueBlock(5, &d), 0);
  uint32_t out = 0;
  ASSERT_EQ(KVLNfc_Mifare_ReadValueBlock(5, &out), 0);
  // 100 - 30 = 70. The copy to block 6 is then read raw, where the low byte of the value comes
  // first.
  EXPECT_EQ(out, 70u);
  ASSERT_EQ(KVLNfc_Mifare_CopyValueBlock(5, 6), 0);
  uint8_t raw[16];
  ASSERT_EQ(KVLNfc_Mifare_Read(6, raw), 0);
  EXPECT_EQ(raw[0], 70);
  const uint8_t data8[8] = {0};
  EXPECT_EQ(KVLNfc_Mifare_Write(4, data8, 8), -5);
  // Cleared so that index 0 below is the write itself. A 4-byte write goes out with command 0xA2,
  // the Ultralight page write, while 8 bytes is refused as a length.
  sim_.ClearRequests();
  ASSERT_EQ(KVLNfc_Mifare_Write(4, data8, 4), 0);
  EXPECT_EQ(sim_.RequestsOf(NFC_IOC_TRANSCEIVE_A)[0].tx[1], 0xA2);
}

TEST_F(MemoryCardTest, MifareReplyRule) {
  hostsub::SimCard card = hostsub::TypeACard({1, 2, 3, 4}, 0x08);
  Bytes reply;
  card.frame = [&](const Bytes&) { return reply; };
  sim_.AddCard(card);
  KVNFC_SetCardTypeForPolling(16);
  unsigned char uid[128];
  int len = 0;
  ASSERT_EQ(SelectCard_TypeA(uid, &len), 0);
  // A reply passes only with a second byte present and a first byte of 0x0A or 0x90 among these
  // cases. 0x0A alone fails for its length, 0x04 0x01 fails for its first byte, and the 0x55 after
  // 0x90 does no harm.
  const struct { Bytes reply; int result; } cases[] = {
      {{0x0A}, -1}, {{0x0A, 0x00}, 0}, {{0x90, 0x55}, 0}, {{0x04, 0x01}, -1}};
  for (const auto& c : cases) {
    reply = c.reply;
    EXPECT_EQ(KVLNfc_Mifare_Transfer(1), c.result);
  }
}

TEST_F(MemoryCardTest, SrtWriteWaitsBeforeReadBack) {
  hostsub::SimCard srt;
  srt.kind = hostsub::SimCard::kSrt512;
  srt.frame = [](const Bytes&) { return Bytes{1, 2, 3, 4}; };
  sim_.AddCard(srt);
  // Blocks 5 and 6 are the chip's counters and 255 its system block; they need longer waits than
  // an ordinary block such as 9.
  const struct { uint8_t addr; uint64_t waitUs; } cases[] = {{6, 7000}, {5, 7000}, {255, 5000}, {9, 3000}};
  for (const auto& c : cases) {
    // The wait is measured on the virtual clock, so it can be compared exactly and costs no real
    // time.
    const uint64_t before = virtualUs_.load();
    uint32_t value = 0x01020304;
    EXPECT_EQ(KVLNfc_SRT512_WriteBlock(c.addr, &value), 0);
    EXPECT_EQ(virtualUs_.load() - before, c.waitUs);
  }
}

TEST_F(MemoryCardTest, Cts512IdentifyWithoutCardSearchesDown) {
  uint8_t serial[128] = {0};
  EXPECT_EQ(KVLNfc_CTx512_Identify(serial), -1);
  // The first output byte is written even though the call fails, so callers must go by the result
  // and not by the buffer.
  EXPECT_EQ(serial[0], 0x4E);
  const auto probes = sim_.RequestsOf(NFC_IOC_RAW_TRANSCEIVE_B);
  ASSERT_GE(probes.size(), 2u);
  EXPECT_EQ(probes[0].tx, (Bytes{0x0F, 0x80, 0x00}));
  // The second byte halves from 0x80 to 0x40 when nobody answers. The upper bound of 101 probes
  // makes sure that a silent field ends the search.
  EXPECT_EQ(probes[1].tx, (Bytes{0x0F, 0x40, 0x00}));
  EXPECT_LE(probes.size(), 101u);
}

TEST_F(MemoryCardTest, FelicaPollReply) {
  hostsub::SimCard fel;
  fel.kind = hostsub::SimCard::kFelica;
  fel.uid = Bytes(8, 0x01);
  sim_.AddCard(fel);
  const uint8_t cmd[5] = {0x00, 0xFF, 0xFF, 0x01, 0x00};
  uint8_t resp[64];
  unsigned n = 0;
  ASSERT_EQ(KVLNfc_Felica_Transcieve(cmd, 5, resp, sizeof(resp), &n, 0), 0);
  EXPECT_EQ(n, 17u);
  const auto poll = sim_.RequestsOf(NFC_IOC_POLL);
  // The command travels as a poll request, not as a raw frame. Its last four bytes, FF FF 01 00,
  // sit in the middle of the eight compared here.
  EXPECT_EQ(Bytes(poll[0].tx.begin() + 4, poll[0].tx.begin() + 12), (Bytes{0x20, 0x4E, 0xFF, 0xFF, 0x01, 0x00, 0, 0}));
  // A negative capacity is an argument error, even though the card that just answered is still in
  // the field.
  EXPECT_EQ(KVLNfc_Felica_Transcieve(cmd, 5, resp, -1, &n, 0), -5);
}

TEST_F(MemoryCardTest, JewelFramesAndCts256Detection) {
  hostsub::SimCard jewel;
  jewel.kind = hostsub::SimCard::kJewel;
  jewel.uid = {0x01, 0x02, 0x03, 0x04};
  sim_.AddCard(jewel);
  uint8_t out[128] = {0};
  ASSERT_EQ(KVLNfc_Jewel_RID(out), 0);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x11, 0x48, 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(KVLNfc_Jewel_Read(nullptr, 0, out), -5);
  const uint8_t uid[4] = {0x01, 0x02, 0x03, 0x04};
  (void)KVLNfc_Jewel_WriteE(uid, 0x08, 0x5A, out);
  // Only the frame matters here: 0x53, the address, the data byte and then the UID. back() skips
  // past the frames of the earlier Jewel calls.
  EXPECT_EQ(sim_.RequestsOf(NFC_IOC_JEWEL_RAW_TRANSCEIVE).back().tx, (Bytes{0x53, 0x08, 0x5A, 1, 2, 3, 4}));

  hostsub::SimCard cts;
  cts.kind = hostsub::SimCard::kCts;
  // The high nibble is 5, not the 7 that ends a pass early in the detection test, so this card is
  // found.
  cts.ctsReqt = {0x52, 0x34};
  cts.frame = [](const Bytes& f) { return f[0] == 0x11 ? Bytes{0x52, 0x34} : Bytes{}; };
  sim_.AddCard(cts);
  // The Jewel card is still in the field, but mask 64 asks for one kind only, so it does not
  // disturb the result.
  ASSERT_EQ(RequestCard(64), 64);
  unsigned char id[128];
  int len = 0;
  ASSERT_EQ(DetectCard(64, id, &len), 1);
  EXPECT_EQ(g_nCardDetected, 64);
  EXPECT_EQ(Bytes(id, id + len), (Bytes{0x52, 0x34}));
}

TEST_F(MemoryCardTest, EmvRemovalIgnoresTimeout) {
  sim_.AddCard(hostsub::TypeACard({1, 2, 3, 4}));
  ASSERT_EQ(KVLNfc_EMV_Poll(), 0);
  sim_.ClearRequests();
  KVLNfc_EMV_Removal(5000);
  KVLNfc_EMV_Removal(0);
  const auto r = sim_.RequestsOf(NFC_IOC_REMOVAL_EX);
  ASSERT_EQ(r.size(), 2u);
  // Timeouts of 5000 and 0 produce identical requests, so the argument never reaches the driver.
  EXPECT_EQ(r[0].tx, r[1].tx);
}

// Polling thread with a real thread, fast clock.
class PollingTest : public NfcSimTest {
 protected:
  unsigned RealDivisor() const override { return 50; }

  // Static because KVNFC_StartPolling takes a plain function, which is also why the results live
  // in static members. It calls KVNFC_Connect while holding mu, so a test must not hold mu during
  // a reader call that waits for the polling thread, or each would wait for the other.
  static void OnCard(int type, unsigned char* id, int idLen) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back({type, Bytes(id, id + idLen)});
    if (connectInCallback) connectResult = KVNFC_Connect();
    cv.notify_all();
  }
  // count is the total since SetUp, not the number of new reports, so a report that arrived before
  // the call also satisfies it. After ten seconds it returns false, and the test fails instead of
  // hanging.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= count; });
  }
  // Takes mu, which is not recursive, so it must not be called with mu already held.
  size_t Seen() {
    std::lock_guard<std::mutex> lock(mu);
    return seen.size();
  }
  void SetUp() override {
    NfcSimTest::SetUp();
    std::lock_guard<std::mutex> lock(mu);
    // The static members outlive each test object, so reports from the previous test are dropped
    // here. 99 marks a connect that was never tried, since success is 0.
    seen.clear();
    connectInCallback = false;
    connectResult = 99;
  }

  struct Seen_ {
    int type;
    Bytes id;
  };
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline std::vector<Seen_> seen;
  static inline bool connectInCallback = false;
  static inline int connectResult = 99;
};

TEST_F(PollingTest, OneCallbackPerCardConnectTransceiveAndRemoval) {
  ASSERT_EQ(KVNFC_Open(), 0);
  hostsub::SimCard card = hostsub::TypeACard({0x04, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76});
  card.apdu = [](const Bytes&) { return Bytes{0x6F, 0x00, 0x90, 0x00}; };
  const int id = sim_.AddCard(card);
  ASSERT_EQ(KVNFC_StartPolling(OnCard), 0);
  EXPECT_EQ(KVNFC_StartPolling(OnCard), 0);  // no second thread
  ASSERT_TRUE(WaitFor(1));
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(seen[0].type, 1);
    EXPECT_EQ(seen[0].id, (Bytes{0x04, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76}));
  }
  // The card stays: no further report while it is in the field.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Seen(), 1u);
  ASSERT_EQ(KVNFC_Connect(), 0);
  EXPECT_EQ(KVNFC_IsConnected(), 1);
  const uint8_t cmd[5] = {0x00, 0xA4, 0x04, 0x00, 0x00};
  uint8_t resp[64];
  unsigned n = 0;
  ASSERT_EQ(KVNFC_Transceive(cmd, 5, resp, sizeof(resp), &n), 0);
  EXPECT_EQ(Bytes(resp, resp + n), (Bytes{0x6F, 0x00, 0x90, 0x00}));
  // The card leaves while still connected: the exchange fails, but the connection stays until
  // KVNFC_Disconnect. Only after that does the result become -7, not connected.
  sim_.RemoveCard(id);
  EXPECT_NE(KVNFC_Transceive(cmd, 5, resp, sizeof(resp), &n), 0);
  KVNFC_Disconnect();
  EXPECT_EQ(KVNFC_Transceive(cmd, 5, resp, sizeof(resp), &n), -7);
  // A new card is reported once the old one has gone.
  sim_.AddCard(hostsub::TypeACard({0x0A, 0x0B, 0x0C, 0x0D}));
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(KVNFC_StopPolling(), 0);
  EXPECT_EQ(KVNFC_GetPollingStatus(), 0);
  // Read after the stop, when the thread can add nothing more, so exactly one report per card is
  // proven.
  EXPECT_EQ(Seen(), 2u);
}

TEST_F(PollingTest, ConnectFromCallbackAndCloseWhileConnected) {
  ASSERT_EQ(KVNFC_Open(), 0);
  {
    std::lock_guard<std::mutex> lock(mu);
    connectInCallback = true;
  }
  sim_.AddCard(hostsub::TypeBCard({1, 2, 3, 4}));
  // Set before polling starts, so that the first pass already looks for type B.
  KVNFC_SetCardTypeForPolling(2);
  ASSERT_EQ(KVNFC_StartPolling(OnCard), 0);
  // The callback stores the report and the connect result under one lock, so once the report is
  // visible connectResult is final.
  ASSERT_TRUE(WaitFor(1));
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(connectResult, 0);
  }
  // The thread is paused by the connect; Close must still join it.
  EXPECT_EQ(KVNFC_Close(), 0);
  EXPECT_EQ(KVNFC_GetPollingStatus(), 0);
  EXPECT_EQ(KVNFC_GetOpenStatus(), 0);
}

// Repeated hand-overs between the polling thread and an API thread, with the
// card moving in and out of the field between them.
TEST_F(PollingTest, RepeatedConnectDisconnectHandOver) {
  ASSERT_EQ(KVNFC_Open(), 0);
  hostsub::SimCard card = hostsub::TypeACard({0x11, 0x22, 0x33, 0x44});
  card.apdu = [](const Bytes&) { return Bytes{0x90, 0x00}; };
  int id = sim_.AddCard(card);
  ASSERT_EQ(KVNFC_StartPolling(OnCard), 0);
  for (size_t round = 1; round <= 8; ++round) {
    // Reports add up over the rounds: round 3 needs three of them, one for each time the card was
    // put in the field.
    ASSERT_TRUE(WaitFor(round)) << round;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(KVNFC_Connect(), 0) << round;
      const uint8_t cmd[2] = {0x00, 0x84};
      uint8_t resp[8];
      unsigned n = 0;
      ASSERT_EQ(KVNFC_Transceive(cmd, 2, resp, sizeof(resp), &n), 0);
      KVNFC_Disconnect();
    }
    // The next card is reported once this one has been missed three times.
    sim_.RemoveCard(id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The same card comes back each round, so it must not return before the thread has given up on
    // it, or it would count as never having left. State 1 shows that the thread is searching
    // again. The load is atomic because the polling thread writes the variable.
    while (__atomic_load_n(&g_polling_state, __ATOMIC_RELAXED) != 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // This also runs in the eighth round, so the stop below may meet the thread while it is
    // picking up a ninth card.
    id = sim_.AddCard(card);
  }
  // Stop while the thread may be anywhere in its loop: it always ends.
  EXPECT_EQ(KVNFC_StopPolling(), 0);
  EXPECT_EQ(KVNFC_GetPollingStatus(), 0);
}

// Open, close, start, stop, connect and exchanges from several threads at
// once, a card in the field: every call returns (two joins of one polling
// thread hung a caller), and under ThreadSanitizer no access races.
TEST_F(PollingTest, LifecycleCallsFromSeveralThreadsAllReturn) {
  hostsub::SimCard card = hostsub::TypeACard({0x11, 0x22, 0x33, 0x44});
  card.apdu = [](const Bytes&) { return Bytes{0x90, 0x00}; };
  sim_.AddCard(card);
  std::mutex doneMu;
  std::condition_variable doneCv;
  int done = 0;
  auto worker = [&](int which) {
    for (int i = 0; i < 30; ++i) {
      // The offset puts the workers on different calls: at i = 0 worker 0 opens, 1 stops, 2 closes
      // and 3 connects. Results are ignored because they depend on how the threads interleave.
      switch ((which + i) % 4) {
        case 0:
          KVNFC_Open();
          KVNFC_StartPolling(OnCard);
          break;
        case 1:
          KVNFC_StopPolling();
          break;
        case 2:
          KVNFC_Close();
          break;
        default: {
          KVNFC_Connect();
          const uint8_t cmd[2] = {0x00, 0x84};
          uint8_t resp[8];
          unsigned n = 0;
          KVNFC_Transceive(cmd, 2, resp, sizeof(resp), &n);
          uint8_t atqa[2];
          // A direct card command, made here to run alongside the polling thread and the other
          // workers' open and close calls.
          KVLNfc_ISO14443_RequestA(atqa);
          KVNFC_Disconnect();
          break;
        }
      }
    }
    std::lock_guard<std::mutex> lock(doneMu);
    ++done;
    doneCv.notify_all();
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) threads.emplace_back(worker, w);
  bool allReturned = false;
  {
    std::unique_lock<std::mutex> lock(doneMu);
    // The workers are counted rather than joined because std::thread::join has no timeout and
    // would hang the test along with a stuck worker.
    allReturned = doneCv.wait_for(lock, std::chrono::seconds(60), [&] { return done == 4; });
  }
  if (!allReturned) {
    ADD_FAILURE() << "a reader call never returned";
    // Leaving the function instead would destroy threads that are still joinable, which calls
    // std::terminate.
    std::_Exit(1);  // a thread is stuck in a join: the process cannot end normally
  }
  for (std::thread& t : threads) t.join();
  // The reader can be in any state here. Worker 3, for one, ends on (3 + 29) % 4 = 0, which opens
  // and starts polling. Close must return 0 whether or not the reader is still open.
  EXPECT_EQ(KVNFC_Close(), 0);
  EXPECT_EQ(KVNFC_GetPollingStatus(), 0);
  EXPECT_EQ(KVNFC_GetOpenStatus(), 0);
  // The reader still works from a clean state.
  ASSERT_EQ(KVNFC_Open(), 0);
  ASSERT_EQ(KVNFC_StartPolling(OnCard), 0);
  EXPECT_EQ(KVNFC_StopPolling(), 0);
}

TEST_F(PollingTest, StopWithoutCardAndArgumentErrors) {
  // The callback is valid, so -4 stands for the reader not being open. The null callback is tried
  // only after Open, where -4 can no longer hide its -5.
  EXPECT_EQ(KVNFC_StartPolling(OnCard), -4);
  ASSERT_EQ(KVNFC_Open(), 0);
  EXPECT_EQ(KVNFC_StartPolling(nullptr), -5);
  EXPECT_EQ(KVNFC_Connect(), -7);
  ASSERT_EQ(KVNFC_StartPolling(OnCard), 0);
  // Gives the thread time to enter its loop, so the stop interrupts a running search of an empty
  // field. The second stop finds no thread and still returns 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(KVNFC_StopPolling(), 0);
  EXPECT_EQ(KVNFC_StopPolling(), 0);
  EXPECT_EQ(Seen(), 0u);
}

}  // namespace
}  // namespace cardreader::test
