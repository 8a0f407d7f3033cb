// Calypso library end to end: an Innovatron card on the reader simulator and
// the SAM on the SAM reader simulator's pseudo-terminal, with the byte-exact
// command transcripts of a stored-value debit.
#include <cutils/properties.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>

#include "peripherals/cardreader/calypso/calypso.h"
#include "peripherals/cardreader/tests/calypso_script.h"
#include "peripherals/cardreader/tests/nfc_sim_fixture.h"
#include "peripherals/cardreader/tests/sam_sim_fixture.h"

namespace cardreader::test {
namespace {

const Bytes kAid = {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'};
const Bytes kSerial = {0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
const Bytes kStartupRev3 = {0x0A, 0x2E, 0x24, 0x01, 0x01, 0x02, 0x00};
const Bytes kSamAtr = {0x3B, 0x3F, 0x96, 0x00, 0x80, 0x5A, 0x2A, 0x80, 0x0E, 0x08,
                       0x40, 0x00, 0x11, 0x22, 0x33, 0x44, 0x82, 0x90, 0x00};
const Bytes kOk = {0x90, 0x00};

// Set by the launcher of the emulated runs: the long tables run a part.
bool SmallWorkload() { return std::getenv("VENDOR_SMALL_WORKLOAD") != nullptr; }

Bytes Fci(const Bytes& name, const Bytes& startup) {
  return Cat({{0x6F, 0x23, 0x84, static_cast<uint8_t>(name.size())}, name,
              {0xA5, 0x17, 0xBF, 0x0C, 0x14, 0xC7, 0x08}, kSerial, {0x53, 0x07}, startup, kOk});
}

class CalypsoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsub::SetLogEcho(false);
    hostsub::SetLogSink([this](int, const std::string& tag, const std::string& text) {
      std::lock_guard<std::mutex> lock(logMu_);
      if (tag == "calypso_hal") log_ += text;
    });
    nfcOps_ = SimDeviceOps(&nfc_, &virtualUs_);
    SetNfcDeviceOps(&nfcOps_);
    sam_ = std::make_unique<hostsub::SamReaderSimulator>();
    sam_->SetAtr(kSamAtr);
    sam_->SetApduHandler(samScript_.Handler());
    property_set(kSamTtyPathKey, sam_->TtyPath().c_str());
    samOps_ = SamSimOps(sam_.get());
    SetSamDeviceOps(&samOps_);
    calypsoOps_ = SystemDeviceOps();
    calypsoOps_.sleep_us = [this](unsigned us) { virtualUs_ += us; };
    calypsoOps_.now = [](struct timeval* tv) {
      tv->tv_sec = 1797162000;  // 2026-12-13 11:40:00 UTC
      tv->tv_usec = 0;
    };
    SetCalypsoDeviceOps(&calypsoOps_);
    samScript_.On(0x14, kOk);
    samScript_.On(0x8C, kOk);
    samScript_.On(0x86, kOk);
    g_rev = 3;
  }
  void TearDown() override {
    if (fd >= 0) poCalypsoDisable();
    KVNfcHal_Close();
    g_nCardDetected = 0;
    SetCalypsoDeviceOps(nullptr);
    SetSamDeviceOps(nullptr);
    SetNfcDeviceOps(nullptr);
    property_set(kSamTtyPathKey, "");
    hostsub::SetLogSink({});
    sam_.reset();
  }
  int AddInnovatron() {
    hostsub::SimCard card = hostsub::InnovatronCard({0xC1, 0xC2, 0xC3, 0xC4});
    card.apdu = cardScript_.Handler();
    return nfc_.AddCard(card);
  }
  int AddTypeB() {
    hostsub::SimCard card = hostsub::TypeBCard({0xB1, 0xB2, 0xB3, 0xB4});
    card.apdu = cardScript_.Handler();
    return nfc_.AddCard(card);
  }
  // A type B card selected, with the card's challenge and the SAM's PIN
  // ciphering answered.
  void SelectForPinChange() {
    AddTypeB();
    ASSERT_EQ(poCalypsoEnable(), PO_OK);
    cardScript_.On(0xA4, Fci(kAid, kStartupRev3));
    uint8_t dfName[16], dfNameLen, serial[8], startup[7];
    ASSERT_EQ(poDetect(kAid.data(), 8, dfName, &dfNameLen, serial, startup), PO_OK);
    // Select File (Le 0x19) answers its 25 bytes: those of the FCI.
    const Bytes fci = Fci(kAid, kStartupRev3);
    cardScript_.On(0xA4, Cat({Bytes(fci.begin(), fci.begin() + 0x19), kOk}));
    cardScript_.On(0x84, {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
    samScript_.On(0x12, Cat({Bytes(16, 0xCC), kOk}));
  }
  // The SAM checks the card's signature it is given (Digest Authenticate):
  // it accepts `signature` alone and answers any other with 69 88.
  void SamExpectsCardSignature(const Bytes& signature) {
    samScript_.Check(0x82, Cat({{0x80, 0x82, 0x00, 0x00, 0x04}, signature}), kOk, {0x69, 0x88});
  }
  // A type B card detected, a revision 3 session's SAM challenge and digest
  // answered.
  void ReadyForSession() {
    AddTypeB();
    ASSERT_EQ(poCalypsoEnable(), PO_OK);
    ASSERT_EQ(CalypsoCard_Detect(), 1);
    samScript_.On(0x84, {0x01, 0x02, 0x03, 0x04, 0x90, 0x00});
    samScript_.On(0x8A, kOk);
  }
  // Whether the SAM was sent a command with instruction `ins`.
  bool SamGot(uint8_t ins) {
    for (const Bytes& c : samScript_.Commands()) {
      if (c.size() > 1 && c[1] == ins) return true;
    }
    return false;
  }
  std::string Log() {
    std::lock_guard<std::mutex> lock(logMu_);
    return log_;
  }

  hostsub::ExtNfcSimulator nfc_;
  std::atomic<uint64_t> virtualUs_{0};
  DeviceOps nfcOps_, samOps_, calypsoOps_;
  std::unique_ptr<hostsub::SamReaderSimulator> sam_;
  ApduScript cardScript_, samScript_;
  std::mutex logMu_;
  std::string log_;
};

// Defined first so that it makes the process's first PIN change: the PIN
// setting is read once per process, and it must be read before a plain change
// sets the current PIN, not at the first ciphered change after it.
TEST_F(CalypsoTest, CipheredPinChangeAfterPlainChangeUsesThePlainChangesPin) {
  property_set(kDefaultPinKey, "9753");
  ASSERT_NO_FATAL_FAILURE(SelectForPinChange());
  uint8_t sw[2];
  const uint8_t plain[4] = {'2', '4', '6', '8'};
  const uint8_t ciphered[4] = {'1', '3', '5', '7'};
  // A refused plain change leaves the PIN of the setting current.
  cardScript_.Next(0xD8, {0x63, 0xC2});
  cardScript_.On(0xD8, kOk);
  ASSERT_EQ(poChangePin(0, plain, sw), PO_OK);
  EXPECT_EQ(Bytes(g_currentPIN, g_currentPIN + 4), (Bytes{'9', '7', '5', '3'}));
  ASSERT_EQ(poChangePin(0, plain, sw), PO_OK);
  EXPECT_EQ(cardScript_.Commands().back(), (Bytes{0x94, 0xD8, 0x00, 0xFF, 0x04, '2', '4', '6', '8'}));
  samScript_.Clear();
  ASSERT_EQ(poChangePin(1, ciphered, sw), PO_OK);
  std::vector<Bytes> ciphers;
  for (const Bytes& c : samScript_.Commands()) {
    if (c[1] == 0x12) ciphers.push_back(Bytes(c.begin() + 7, c.end() - 1));
  }
  ASSERT_EQ(ciphers.size(), 1u);
  EXPECT_EQ(ciphers[0], (Bytes{'2', '4', '6', '8', '1', '3', '5', '7'}));
}

TEST_F(CalypsoTest, InnovatronStoredValueDebitTranscript) {
  AddInnovatron();
  cardScript_.On(0xA4, Fci(kAid, kStartupRev3));
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  EXPECT_EQ(Bytes(g_samId, g_samId + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));

  // Detection and selection.
  uint8_t dfName[16] = {0}, dfNameLen = 0, serial[8] = {0}, startup[7] = {0};
  ASSERT_EQ(poDetect(kAid.data(), static_cast<int>(kAid.size()), dfName, &dfNameLen, serial, startup), PO_OK);
  EXPECT_EQ(g_nCardDetected, 4);
  EXPECT_EQ(Bytes(dfName, dfName + dfNameLen), kAid);
  EXPECT_EQ(Bytes(serial, serial + 8), kSerial);
  EXPECT_EQ(g_rev, 3);
  // Innovatron carriage: the first COM_R after APGEN uses block 1.
  const auto frames = nfc_.RequestsOf(NFC_IOC_RAW_TRANSCEIVE_B);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[frames.size() - 3].tx, (Bytes{0x01, 0x0B, 0x3F, 0x80}));
  EXPECT_EQ(frames[frames.size() - 2].tx, (Bytes{0x11, 0x0F, 0xC1, 0xC2, 0xC3, 0xC4}));
  EXPECT_EQ(frames.back().tx, Cat({{0x11, 0x02, 0x0E, 0x00, 0xA4, 0x04, 0x00, 0x08}, kAid}));
  EXPECT_EQ(samScript_.Commands().back(), Cat({{0x80, 0x14, 0x00, 0x00, 0x08}, kSerial}));

  // Session open, revision 3, key index 3, record 1, SFI 7.
  samScript_.On(0x84, {0xA1, 0xA2, 0xA3, 0xA4, 0x90, 0x00});
  samScript_.On(0x8A, kOk);
  const Bytes openReply = {0x01, 0x02, 0x03, 0x04, 0x00, 0xFF, 0x15, 0x03, 0xD1, 0xD2, 0xD3, 0x90, 0x00};
  cardScript_.On(0x8A, openReply);
  cardScript_.Clear();
  samScript_.Clear();
  uint8_t ratified = 9, data[256] = {0}, dataLen = 0, sw[2] = {0};
  ASSERT_EQ(poSessionOpen(3, 1, 7, &ratified, data, &dataLen, sw), PO_OK);
  EXPECT_EQ(Bytes(sw, sw + 2), kOk);
  EXPECT_EQ(ratified, 0);
  EXPECT_EQ(Bytes(data, data + dataLen), (Bytes{0xD1, 0xD2, 0xD3}));
  EXPECT_EQ(Bytes(g_KifKvc, g_KifKvc + 2), (Bytes{0x30, 0x15}));  // KIF FF with key 3 → 0x30
  EXPECT_EQ(cardScript_.Commands()[0], (Bytes{0x94, 0x8A, 0x0B, 0x39, 0x04, 0xA1, 0xA2, 0xA3, 0xA4, 0x00}));
  EXPECT_EQ(samScript_.Commands()[0], (Bytes{0x80, 0x84, 0x00, 0x00, 0x04}));
  EXPECT_EQ(samScript_.Commands()[1],
            Cat({{0x80, 0x8A, 0x00, 0xFF, 0x0D, 0x30, 0x15}, Bytes(openReply.begin(), openReply.end() - 2)}));

  // Read Record in session: the command and the reply both go to the digest.
  const Bytes record = Cat({Bytes(29, 0x5E), kOk});
  cardScript_.On(0xB2, record);
  cardScript_.Clear();
  samScript_.Clear();
  uint8_t recLen = 0x1D;
  ASSERT_EQ(poRecordRead(1, 7, data, &recLen, sw), PO_OK);
  EXPECT_EQ(recLen, 29);
  EXPECT_EQ(cardScript_.Commands()[0], (Bytes{0x94, 0xB2, 0x01, 0x3C, 0x1D}));
  ASSERT_EQ(samScript_.Commands().size(), 2u);
  EXPECT_EQ(samScript_.Commands()[0], (Bytes{0x80, 0x8C, 0x00, 0x00, 0x05, 0x94, 0xB2, 0x01, 0x3C, 0x1D}));
  EXPECT_EQ(samScript_.Commands()[1], Cat({{0x80, 0x8C, 0x00, 0x00, 0x1F}, record}));

  // SV Get for a debit: balance 0x0001F4, prepare block of 36 bytes.
  Bytes svData(30, 0x00);
  svData[8] = 0x00;
  svData[9] = 0x01;
  svData[10] = 0xF4;
  svData[0] = 0x77;
  cardScript_.On(0x7C, Cat({svData, kOk}));
  cardScript_.Clear();
  int64_t balance = 0;
  ASSERT_EQ(poSVGet(1, &balance, sw), PO_OK);
  EXPECT_EQ(balance, 0x1F4);
  EXPECT_EQ(cardScript_.Commands()[0], (Bytes{0xFA, 0x7C, 0x00, 0x09, 0x1E}));
  EXPECT_EQ(g_prepareDataSize, 36);
  EXPECT_EQ(Bytes(g_prepareData, g_prepareData + 4), (Bytes{0x7C, 0x00, 0x09, 0x1E}));

  // SV Debit of 100 at 2026-12-13 10:20 (day 20800, minute 700).
  const Bytes prepared = {0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
  samScript_.On(0x54, Cat({prepared, kOk}));
  cardScript_.On(0xBA, kOk);
  cardScript_.Clear();
  samScript_.Clear();
  ASSERT_EQ(poSVDebit(100, sw), PO_OK);
  const Bytes prepareCmd = samScript_.Commands()[0];
  ASSERT_EQ(prepareCmd.size(), 54u);
  EXPECT_EQ(Bytes(prepareCmd.begin(), prepareCmd.begin() + 5), (Bytes{0x80, 0x54, 0x01, 0xFF, 0x30}));
  EXPECT_EQ(Bytes(prepareCmd.begin() + 5, prepareCmd.begin() + 41), Bytes(g_prepareData, g_prepareData + 36));
  EXPECT_EQ(Bytes(prepareCmd.begin() + 41, prepareCmd.end()),
            (Bytes{0xBA, 0x00, 0x00, 0x14, 0x00, 0x00, 0x64, 0x51, 0x40, 0x02, 0xBC, 0x77, 0x0B}));
  EXPECT_EQ(cardScript_.Commands()[0],
            Cat({{0xFA, 0xBA, 0x01, 0x02, 0x14, 0x03, 0x00, 0x64, 0x51, 0x40, 0x02, 0xBC, 0x77, 0x11, 0x22, 0x33, 0x44},
                 Bytes(prepared.begin() + 3, prepared.end())}));

  // Session close with a stored-value reply: SV check and authentication.
  samScript_.On(0x8E, {0xE1, 0xE2, 0xE3, 0xE4, 0x90, 0x00});
  SamExpectsCardSignature({0x61, 0x62, 0x63, 0x64});
  samScript_.On(0x58, kOk);
  cardScript_.On(0x8E, {0x04, 0x51, 0x52, 0x53, 0x61, 0x62, 0x63, 0x64, 0x90, 0x00});
  cardScript_.Clear();
  samScript_.Clear();
  ASSERT_EQ(poSessionClose(0, sw), PO_OK);
  EXPECT_EQ(cardScript_.Commands()[0], (Bytes{0x94, 0x8E, 0x00, 0x00, 0x04, 0xE1, 0xE2, 0xE3, 0xE4, 0x00}));
  const auto samCmds = samScript_.Commands();
  ASSERT_EQ(samCmds.size(), 3u);
  EXPECT_EQ(samCmds[0], (Bytes{0x80, 0x8E, 0x00, 0x00, 0x04}));
  EXPECT_EQ(samCmds[1], (Bytes{0x80, 0x82, 0x00, 0x00, 0x04, 0x61, 0x62, 0x63, 0x64}));
  EXPECT_EQ(samCmds[2], (Bytes{0x80, 0x58, 0x00, 0x00, 0x03, 0x51, 0x52, 0x53}));

  // Release: ratification until the card has gone.
  nfc_.RemoveAll();
  const uint64_t before = virtualUs_.load();
  EXPECT_EQ(poRelease(), PO_OK);
  EXPECT_EQ(virtualUs_.load() - before, 200000u);
}

TEST_F(CalypsoTest, DetectArgumentsAndNoCard) {
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  uint8_t dfName[16], dfNameLen, serial[8], startup[7];
  nfc_.ClearRequests();
  EXPECT_EQ(poDetect(kAid.data(), 4, dfName, &dfNameLen, serial, startup), PO_BAD_ARGUMENT);
  EXPECT_TRUE(nfc_.Requests().empty());
  EXPECT_EQ(poDetect(kAid.data(), 8, dfName, &dfNameLen, serial, startup), PO_NO_CARD);
  EXPECT_EQ(g_nCardDetected, 0);
  uint8_t resp[16];
  int n = sizeof(resp);
  nfc_.ClearRequests();
  EXPECT_EQ(CalypsoCard_Exchange(kOk.data(), 2, resp, &n), -7);
  EXPECT_TRUE(nfc_.RequestsOf(NFC_IOC_RAW_TRANSCEIVE_B).empty());
}

TEST_F(CalypsoTest, SelectionAnsweredByStatusWordAloneWritesNothing) {
  AddTypeB();
  cardScript_.On(0xA4, {0x6A, 0x82});
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  uint8_t dfName[16] = {0}, dfNameLen = 0x55, serial[8] = {0}, startup[7] = {0}, sw[2] = {0};
  ASSERT_EQ(poDetect(kAid.data(), 8, dfName, &dfNameLen, serial, startup), PO_OK);
  EXPECT_EQ(dfNameLen, 0x55);
  EXPECT_EQ(g_nCardDetected, 2);
  ASSERT_EQ(poApplicationSelect(kAid.data(), 8, dfName, &dfNameLen, serial, startup, sw), PO_OK);
  EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0x6A, 0x82}));
}

TEST_F(CalypsoTest, RevisionFromStartupChangesOpenSessionParameters) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  samScript_.On(0x84, {0xA1, 0xA2, 0xA3, 0xA4, 0x90, 0x00});
  samScript_.On(0x8A, kOk);
  // Each revision's answer in its own layout.
  const struct {
    uint8_t appType;
    int rev;
    uint8_t p1;
    uint8_t p2;
    Bytes answer;
  } cases[] = {
      {0x1F, 2, 0x80 + 8 + 2, 8 * 7, {0x7F, 0x01, 0x02, 0x03, 0x04, 0x20, 0x00, 0xEE, 0x90, 0x00}},
      {0x20,
       3,
       8 + 2,
       8 * 7 + 1,
       {0x01, 0x02, 0x03, 0x04, 0x00, 0x27, 0x15, 0x01, 0xEE, 0x90, 0x00}}};
  for (const auto& c : cases) {
    cardScript_.On(0x8A, c.answer);
    Bytes startup = kStartupRev3;
    startup[2] = c.appType;
    cardScript_.On(0xA4, Fci(kAid, startup));
    uint8_t dfName[16], dfNameLen, serial[8], st[7], sw[2];
    ASSERT_EQ(poDetect(kAid.data(), 8, dfName, &dfNameLen, serial, st), PO_OK);
    EXPECT_EQ(g_rev, c.rev);
    cardScript_.Clear();
    uint8_t ratified = 0, data[256], dataLen = 0;
    ASSERT_EQ(poSessionOpen(2, 1, 7, &ratified, data, &dataLen, sw), PO_OK);
    const Bytes cmd = cardScript_.Commands()[0];
    EXPECT_EQ(cmd[2], c.p1);
    EXPECT_EQ(cmd[3], c.p2);
    if (c.rev == 2) {
      EXPECT_EQ(ratified, 1);
      EXPECT_EQ(Bytes(data, data + dataLen), (Bytes{0xEE}));
      EXPECT_EQ(Bytes(g_KifKvc, g_KifKvc + 2), (Bytes{0x27, 0x7F}));
    }
  }
}

// Over-long and malformed inputs from the card, the SAM and the caller.
TEST_F(CalypsoTest, HostileRepliesAndOverlongInputsAreRefused) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  // DF name longer than the 16-byte output.
  cardScript_.On(0xA4, Fci(Bytes(20, 'A'), kStartupRev3));
  uint8_t dfName[16], dfNameLen = 0, serial[8], startup[7], sw[2];
  EXPECT_EQ(poDetect(kAid.data(), 8, dfName, &dfNameLen, serial, startup), PO_FAILED);
  // A DF name length running past the FCI.
  cardScript_.On(0xA4, {0x6F, 0x05, 0x84, 0xF0, 0x41, 0x90, 0x00});
  EXPECT_EQ(poApplicationSelect(kAid.data(), 8, dfName, &dfNameLen, serial, startup, sw), PO_FAILED);
  // Session data length beyond the reply.
  cardScript_.On(0xA4, Fci(kAid, kStartupRev3));
  ASSERT_EQ(poApplicationSelect(kAid.data(), 8, dfName, &dfNameLen, serial, startup, sw), PO_OK);
  samScript_.On(0x84, {0xA1, 0xA2, 0xA3, 0xA4, 0x90, 0x00});
  samScript_.On(0x8A, kOk);
  cardScript_.On(0x8A, {0x01, 0x02, 0x03, 0x04, 0x00, 0x21, 0x15, 0xFF, 0xD1, 0x90, 0x00});
  uint8_t ratified = 0, data[256], dataLen = 0;
  EXPECT_EQ(poSessionOpen(1, 1, 7, &ratified, data, &dataLen, sw), PO_FAILED);
  // Read Record answered with more than the caller's 16-byte buffer holds is
  // bounded by the 256-byte capacity of the card layer (254 data bytes).
  cardScript_.On(0xB2, Cat({Bytes(254, 0x33), kOk}));
  static uint8_t big[254];
  int len = 0;
  uint8_t cardSw[2];
  ASSERT_EQ(CalypsoCard_ReadRecord(7, 1, big, &len, cardSw), 0);
  EXPECT_EQ(len, 254);
  // A driver reporting more than the receive buffer holds is refused.
  nfc_.HostileLengths(NFC_IOC_EXCHANGE_APDU, 300, 300);
  len = 0;
  EXPECT_NE(CalypsoCard_ReadRecord(7, 1, big, &len, cardSw), 0);
  // Data longer than the command buffer.
  static uint8_t longData[252] = {0};
  EXPECT_EQ(CalypsoCard_UpdateRecord(7, 1, longData, 252, cardSw), -5);
  EXPECT_EQ(CalypsoCard_SelectFile(0, 0, longData, 251, big, &len, cardSw), -5);
  EXPECT_EQ(CalypsoSam_DigestUpdate(longData, 252, cardSw), -5);
  EXPECT_EQ(CalypsoSam_EP_PrepareDebit(longData, 239, 1, 0, 0, big, &len, cardSw), -5);
  // A SAM reply longer than the caller's buffer.
  samScript_.On(0xCA, Cat({Bytes(198, 0x44), kOk}));
  uint8_t resp[256], respLen = 0;
  const uint8_t getData[5] = {0x80, 0xCA, 0x00, 0x00, 0x00};
  EXPECT_EQ(poSamSendReceive(getData, 5, resp, &respLen), PO_OK);
  EXPECT_EQ(respLen, 200);
  samScript_.On(0xCA, Cat({Bytes(254, 0x44), kOk}));
  EXPECT_EQ(poSamSendReceive(getData, 5, resp, &respLen), SAM_ERR_LENGTH);
  // Caller lengths outside what the card or SAM takes are refused whole (5)
  // before anything is sent, never cut to their low byte.
  static uint8_t longAid[261];
  std::copy(kAid.begin(), kAid.end(), longAid);
  for (int aidLen : {4, 17, 261, -1}) {
    SCOPED_TRACE(aidLen);
    nfc_.ClearRequests();
    cardScript_.Clear();
    EXPECT_EQ(poDetect(longAid, aidLen, dfName, &dfNameLen, serial, startup), PO_BAD_ARGUMENT);
    EXPECT_EQ(poApplicationSelect(longAid, aidLen, dfName, &dfNameLen, serial, startup, sw), PO_BAD_ARGUMENT);
    EXPECT_TRUE(nfc_.Requests().empty());
    EXPECT_TRUE(cardScript_.Commands().empty());
  }
  cardScript_.On(0xA4, Fci(kAid, kStartupRev3));
  EXPECT_EQ(poApplicationSelect(longAid, 16, dfName, &dfNameLen, serial, startup, sw), PO_OK);
  static uint8_t longApdu[261] = {0x80, 0xCA, 0x00, 0x00, 0x00};
  for (int apduLen : {244, 261, -1}) {
    SCOPED_TRACE(apduLen);
    samScript_.Clear();
    EXPECT_EQ(poSamSendReceive(longApdu, apduLen, resp, &respLen), PO_BAD_ARGUMENT);
    EXPECT_TRUE(samScript_.Commands().empty());
  }
  samScript_.On(0xCA, kOk);
  EXPECT_EQ(poSamSendReceive(longApdu, 243, resp, &respLen), PO_OK);
  // An in-session record too long for the card command keeps its argument
  // error: 5, not the 6 of a failed exchange.
  static uint8_t record[300];
  cardScript_.Clear();
  EXPECT_EQ(poRecordAppend(7, record, 300, sw), PO_BAD_ARGUMENT);
  EXPECT_EQ(poRecordUpdate(1, 7, record, 252, sw), PO_BAD_ARGUMENT);
  EXPECT_EQ(poBinaryUpdate(0, 7, record, 300, sw), PO_BAD_ARGUMENT);
  EXPECT_TRUE(cardScript_.Commands().empty());
  // SV Get whose reply would overflow the prepare block.
  cardScript_.On(0x7C, Cat({Bytes(252, 0x01), kOk}));
  int64_t balance = 0;
  EXPECT_EQ(poSVGet(0, &balance, sw), PO_FAILED);
}

// Reads are bounded by what the caller asked for: the length travels as Le
// (256 as 0) or is refused whole, and a card answering more data than asked
// is an error that leaves the caller's buffer untouched.
TEST_F(CalypsoTest, ReadsAskOnlyWhatTheCommandCarriesAndKeepToIt) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  using Read = int (*)(uint8_t, uint8_t, uint8_t*, int*, uint8_t*);
  struct Kind {
    const char* name;
    Read read;
    uint8_t ins;
  };
  const Kind kinds[] = {{"ReadRecord", CalypsoCard_ReadRecord, 0xB2}, {"ReadBinary", CalypsoCard_ReadBinary, 0xB0}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    // Lengths the command cannot carry are refused before anything is sent.
    for (int asked : {300, 257, -1}) {
      cardScript_.Clear();
      int len = asked;
      uint8_t sw[2] = {0xEE, 0xEE};
      uint8_t buf[4] = {};
      EXPECT_EQ(k.read(7, 1, buf, &len, sw), -5) << asked;
      EXPECT_EQ(len, asked);
      EXPECT_TRUE(cardScript_.Commands().empty()) << asked;
    }
    // The Le byte sent: the length itself, 0 for 256 (and for 0).
    const std::pair<int, uint8_t> les[] = {{1, 0x01}, {0x1D, 0x1D}, {255, 0xFF}, {256, 0x00}, {0, 0x00}};
    for (const auto& [asked, le] : les) {
      cardScript_.On(k.ins, Cat({Bytes(1, 0x5A), kOk}));
      cardScript_.Clear();
      std::vector<uint8_t> buf(asked == 0 ? 256 : static_cast<size_t>(asked));
      int len = asked;
      uint8_t sw[2] = {};
      ASSERT_EQ(k.read(7, 1, buf.data(), &len, sw), 0) << asked;
      ASSERT_EQ(cardScript_.Commands().size(), 1u);
      EXPECT_EQ(cardScript_.Commands()[0][4], le) << asked;
      EXPECT_EQ(len, 1);
    }
    // A card answering 40 data bytes to a read of 16: refused, nothing
    // written past or into the caller's 16 bytes (sized exactly, so that
    // AddressSanitizer sees any overrun).
    for (int answered : {16, 17, 40, 254}) {
      cardScript_.On(k.ins, Cat({Bytes(static_cast<size_t>(answered), 0x33), kOk}));
      std::vector<uint8_t> buf(16, 0xAB);
      int len = 16;
      uint8_t sw[2] = {0xEE, 0xEE};
      const int r = k.read(7, 1, buf.data(), &len, sw);
      if (answered <= 16) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(len, answered);
        EXPECT_EQ(buf, Bytes(16, 0x33));
        EXPECT_EQ(sw[0], 0x90);
      } else {
        EXPECT_EQ(r, -10) << answered;
        EXPECT_EQ(len, 16) << answered;
        EXPECT_EQ(buf, Bytes(16, 0xAB)) << answered;
        EXPECT_EQ(sw[0], 0xEE) << answered;
      }
    }
  }
  // Through the session layer: a record read of 29 bytes answered with 30
  // fails, without writing past the caller's 29 bytes.
  cardScript_.On(0xB2, Cat({Bytes(30, 0x44), kOk}));
  std::vector<uint8_t> rec(29);
  uint8_t recLen = 29, sw[2] = {};
  EXPECT_NE(poRecordRead(1, 7, rec.data(), &recLen, sw), PO_OK);
  EXPECT_EQ(recLen, 29);
}

// Every card command takes at most the data it asked for (its Le, 0 for
// 256, or its fixed answer; none for the status-only commands). One byte
// more is refused with -10 and nothing is written: outputs are sized to what
// was asked (AddressSanitizer sees any overrun) and hold a sentinel.
// Every card command against answers of every wrong length: more data than
// it asked for, no whole status word (0 or 1 byte), and for a fixed layout
// data one byte short. Each is refused with -10 and writes nothing; a
// command of variable length accepts the shorter data.
TEST_F(CalypsoTest, EveryCommandRefusesAnAnswerLongerThanAsked) {
  using Call = std::function<int(uint8_t* out, int* outLen, uint8_t* sw)>;
  struct Command {
    const char* name;
    uint8_t ins;
    int asked;
    Call call;
    bool writes = true;  // whether the asked data reaches `out`
    bool fixed = false;  // whether the data has the fixed length `asked`
  };
  static const uint8_t kChallenge[4] = {1, 2, 3, 4};
  static const uint8_t kSig[4] = {5, 6, 7, 8};
  static const uint8_t kHead[3] = {0xBA, 0x01, 0x02};
  static const uint8_t kBody[22] = {0};
  static const uint8_t kRecord[4] = {9, 9, 9, 9};
  const Command commands[] = {
      {"SelectApplication", 0xA4, 254,
       [](uint8_t* o, int* n, uint8_t* sw) { return CalypsoCard_SelectApplication(kAid.data(), 8, o, n, sw); }},
      {"SelectFile", 0xA4, 0x19,
       [](uint8_t* o, int* n, uint8_t* sw) { return CalypsoCard_SelectFile(0x09, 0x00, nullptr, 0, o, n, sw); }},
      {"OpenSecureSession", 0x8A, 254,
       [](uint8_t* o, int* n, uint8_t* sw) { return CalypsoCard_OpenSecureSession(1, 1, 7, kChallenge, o, n, sw); }},
      {"CloseSecureSession signed", 0x8E, 254,
       [](uint8_t* o, int* n, uint8_t* sw) { return CalypsoCard_CloseSecureSession(0x80, kSig, 4, o, n, sw); }},
      {"CloseSecureSession unsigned", 0x8E, 254,
       [](uint8_t* o, int* n, uint8_t* sw) { return CalypsoCard_CloseSecureSession(0x80, nullptr, 0, o, n, sw); }},
      {"SVGet reload", 0x7C, 0x21, [](uint8_t* o, int* n, uint8_t* sw) { return CalypsoCard_SVGet(7, o, n, sw); }},
      {"SVGet debit", 0x7C, 0x1E, [](uint8_t* o, int* n, uint8_t* sw) { return CalypsoCard_SVGet(9, o, n, sw); }},
      {"SVGet other", 0x7C, 254, [](uint8_t* o, int* n, uint8_t* sw) { return CalypsoCard_SVGet(5, o, n, sw); }},
      {"ReadRecord", 0xB2, 29,
       [](uint8_t* o, int* n, uint8_t* sw) {
         *n = 29;
         return CalypsoCard_ReadRecord(7, 1, o, n, sw);
       }},
      {"ReadBinary", 0xB0, 16,
       [](uint8_t* o, int* n, uint8_t* sw) {
         *n = 16;
         return CalypsoCard_ReadBinary(7, 0, o, n, sw);
       }},
      {"GetChallenge", 0x84, 8, [](uint8_t* o, int*, uint8_t* sw) { return CalypsoCard_GetChallenge(o, sw); }, true,
       true},
      {"Ratification", 0x84, 9, [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_Ratification(sw); }, false},
      {"Increase", 0x32, 3,
       [](uint8_t* o, int*, uint8_t* sw) {
         uint32_t v = 0xABABABu;
         const int r = CalypsoCard_Increase(7, 1, 5, &v, sw);
         o[0] = static_cast<uint8_t>(v >> 16), o[1] = static_cast<uint8_t>(v >> 8), o[2] = static_cast<uint8_t>(v);
         return r;
       },
       true, true},
      {"Decrease", 0x30, 3,
       [](uint8_t* o, int*, uint8_t* sw) {
         uint32_t v = 0xABABABu;
         const int r = CalypsoCard_Decrease(7, 1, 5, &v, sw);
         o[0] = static_cast<uint8_t>(v >> 16), o[1] = static_cast<uint8_t>(v >> 8), o[2] = static_cast<uint8_t>(v);
         return r;
       },
       true, true},
      {"SVDebit", 0xBA, 3, [](uint8_t* o, int*, uint8_t* sw) { return CalypsoCard_SVDebit(kHead, kBody, o, sw); },
       true, true},
      {"SVReload", 0xB8, 3, [](uint8_t* o, int*, uint8_t* sw) { return CalypsoCard_SVReload(kHead, kBody, o, sw); },
       true, true},
      {"Invalidate", 0x04, 0, [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_Invalidate(sw); }},
      {"Rehabilitate", 0x44, 0, [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_Rehabilitate(sw); }},
      {"AppendRecord", 0xE2, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_AppendRecord(7, kRecord, 4, sw); }},
      {"UpdateBinary", 0xD6, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_UpdateBinary(7, 0, kRecord, 4, sw); }},
      {"UpdateRecord", 0xDC, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_UpdateRecord(7, 1, kRecord, 4, sw); }},
      {"WriteRecord", 0xD2, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_WriteRecord(7, 1, kRecord, 4, sw); }},
      {"VerifyPin", 0x20, 0, [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_VerifyPin(kRecord, 4, sw); }},
      {"ChangePin", 0xD8, 0, [](uint8_t*, int*, uint8_t* sw) { return CalypsoCard_ChangePin(kRecord, 4, sw); }},
  };
  // Answers: the asked data and 90 00, more data, no whole status word (the
  // empty answer and the lone byte 90), and one data byte short.
  struct Answer {
    const char* name;
    Bytes (*make)(int asked);
  };
  const Answer answers[] = {
      {"as asked", [](int a) { return Cat({Bytes(static_cast<size_t>(a), 0x33), kOk}); }},
      {"one more", [](int a) { return Cat({Bytes(static_cast<size_t>(a + 1), 0x33), kOk}); }},
      {"60 more", [](int a) { return Cat({Bytes(static_cast<size_t>(a + 60), 0x33), kOk}); }},
      {"empty", [](int) { return Bytes{}; }},
      {"one byte", [](int) { return Bytes{0x90}; }},
      {"one short", [](int a) { return Cat({Bytes(static_cast<size_t>(a - 1), 0x33), kOk}); }},
  };
  for (bool innovatron : {false, true}) {
    SCOPED_TRACE(innovatron ? "Innovatron" : "type B");
    const int id = innovatron ? AddInnovatron() : AddTypeB();
    ASSERT_EQ(poCalypsoEnable(), PO_OK);
    ASSERT_EQ(CalypsoCard_Detect(), 1);
    for (const Command& c : commands) {
      SCOPED_TRACE(c.name);
      for (const Answer& a : answers) {
        const bool short1 = std::string(a.name) == "one short";
        if (short1 && c.asked == 0) continue;  // the lone byte is that case
        const Bytes answer = a.make(c.asked);
        // An Innovatron frame carries at most 253 bytes of answer.
        if (innovatron && answer.size() > 253) continue;
        SCOPED_TRACE(a.name);
        cardScript_.On(c.ins, answer);
        std::vector<uint8_t> out(static_cast<size_t>(std::max(c.asked, 3)), 0xAB);
        int outLen = -7;
        uint8_t sw[2] = {0xEE, 0xEE};
        const int r = c.call(out.data(), &outLen, sw);
        const bool accepted = answer.size() == static_cast<size_t>(c.asked) + 2 || (short1 && !c.fixed);
        if (accepted) {
          EXPECT_EQ(r, 0);
          EXPECT_EQ(Bytes(sw, sw + 2), kOk);
          if (answer.size() > 2 && c.writes) {
            EXPECT_EQ(out[0], 0x33);
          }
          if (short1 && outLen != -7) {
            EXPECT_EQ(outLen, c.asked - 1);
          }
        } else {
          EXPECT_EQ(r, -10);
          EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0xEE, 0xEE}));
          EXPECT_EQ(out, Bytes(out.size(), 0xAB));
          EXPECT_TRUE(outLen == -7 || outLen == c.asked) << outLen;
        }
      }
    }
    poCalypsoDisable();
    nfc_.RemoveCard(id);
  }
}

// The same for every SAM command: more data than its layout, no whole status
// word, data one byte short of a fixed layout, and the longest answers the
// SAM reader carries (253 to 256 bytes). A command that asks for no data takes
// a status word alone. An answer that no APDU of the command can get (no
// status word, more data than its Le or than none) the SAM driver refuses
// (-24), the others the library (-10).
TEST_F(CalypsoTest, EverySamCommandRefusesAnAnswerOtherThanItsLayout) {
  using Call = std::function<int(uint8_t* out, int* outLen, uint8_t* sw)>;
  struct Command {
    const char* name;
    uint8_t ins;
    int layout;
    Call call;
  };
  static const uint8_t kEight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static const uint8_t kSixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  // Prepare blocks of a debit's and of a reload's SV Get (Le 0x1E, 0x21):
  // the lengths the preparations' fixed Lc bytes hold.
  static uint8_t prep[36] = {0x7C, 0x00, 0x09, 0x1E};
  static uint8_t prepReload[39] = {0x7C, 0x00, 0x07, 0x21};
  const Command commands[] = {
      {"GetChallenge", 0x84, 4,
       [](uint8_t* o, int*, uint8_t* sw) { return CalypsoSam_GetChallenge(o, sw); }},
      {"DigestClose", 0x8E, 4,
       [](uint8_t* o, int*, uint8_t* sw) { return CalypsoSam_DigestClose(o, sw); }},
      {"CardCipherPIN verify", 0x12, 8,
       [](uint8_t* o, int* n, uint8_t* sw) {
         return CalypsoSam_CardCipherPIN(0x80, 0xFF, kEight, 4, o, n, sw);
       }},
      {"CardCipherPIN change", 0x12, 16,
       [](uint8_t* o, int* n, uint8_t* sw) {
         return CalypsoSam_CardCipherPIN(0x40, 0xFF, kEight, 8, o, n, sw);
       }},
      {"EP_PrepareDebit", 0x54, 11,
       [](uint8_t* o, int* n, uint8_t* sw) {
         return CalypsoSam_EP_PrepareDebit(prep, 36, 5, 1, 2, o, n, sw);
       }},
      {"EP_PrepareLoad", 0x56, 11,
       [](uint8_t* o, int* n, uint8_t* sw) {
         return CalypsoSam_EP_PrepareLoad(prepReload, 39, 5, 1, 2, o, n, sw);
       }},
      {"GiveRandom", 0x86, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoSam_GiveRandom(kEight, sw); }},
      {"SelectDiversifier", 0x14, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoSam_SelectDiversifier(kEight, sw); }},
      {"DigestInit", 0x8A, 0,
       [](uint8_t*, int*, uint8_t* sw) {
         return CalypsoSam_DigestInit(0x00, 0xFF, kSixteen, 16, sw);
       }},
      {"DigestUpdate", 0x8C, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoSam_DigestUpdate(kEight, 8, sw); }},
      {"DigestAuthenticate", 0x82, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoSam_DigestAuthenticate(kEight, 4, sw); }},
      {"EP_Check", 0x58, 0,
       [](uint8_t*, int*, uint8_t* sw) { return CalypsoSam_EP_Check(kEight, 3, sw); }},
  };
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> lengths = {static_cast<size_t>(c.layout) + 2, static_cast<size_t>(c.layout) + 3,
                                   static_cast<size_t>(c.layout) + 62, 0, 1, 253, 254, 255, 256};
    if (c.layout > 0) lengths.push_back(static_cast<size_t>(c.layout) + 1);
    for (size_t n : lengths) {
      SCOPED_TRACE(n);
      const Bytes answer = n >= 2 ? Cat({Bytes(n - 2, 0x33), kOk}) : Bytes(n, 0x90);
      samScript_.On(c.ins, answer);
      std::vector<uint8_t> out(16, 0xAB);
      int outLen = -7;
      uint8_t sw[2] = {0xEE, 0xEE};
      const int r = c.call(out.data(), &outLen, sw);
      if (n == static_cast<size_t>(c.layout) + 2) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Bytes(sw, sw + 2), kOk);
        if (c.layout > 0) {
          EXPECT_EQ(Bytes(out.begin(), out.begin() + c.layout), Bytes(static_cast<size_t>(c.layout), 0x33));
          EXPECT_TRUE(outLen == -7 || outLen == c.layout) << outLen;
        }
      } else {
        // No status word, or more data than the command's Le (its layout)
        // or than none: no answer to the APDU sent, which the driver
        // refuses; the rest the library refuses.
        const bool noAnswer = n < 2 || n - 2 > static_cast<size_t>(c.layout);
        EXPECT_EQ(r, noAnswer ? SAM_ERR_NOT_ITS_REPLY : -10);
        EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0xEE, 0xEE}));
        EXPECT_EQ(out, Bytes(out.size(), 0xAB));
        EXPECT_EQ(outLen, -7);
      }
    }
    // A refusal by a status word alone is passed on; a fixed layout's 90 00
    // without its data is no answer.
    samScript_.On(c.ins, {0x69, 0x85});
    std::vector<uint8_t> out(16, 0xAB);
    int outLen = -7;
    uint8_t sw[2] = {0xEE, 0xEE};
    EXPECT_EQ(c.call(out.data(), &outLen, sw), 0);
    EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0x69, 0x85}));
    EXPECT_EQ(out, Bytes(out.size(), 0xAB));
    if (c.layout > 0) {
      samScript_.On(c.ins, kOk);
      sw[0] = sw[1] = 0xEE;
      EXPECT_EQ(c.call(out.data(), &outLen, sw), -10);
      EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0xEE, 0xEE}));
    }
  }
}

// A card's challenge is the command's whole purpose: 90 00 without it is no
// answer, where a refusal by a status word alone is passed on.
TEST_F(CalypsoTest, ChallengeAcceptedWithoutItsBytesOnlyAsARefusal) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  uint8_t challenge[8] = {0xAB}, sw[2] = {0xEE, 0xEE};
  cardScript_.On(0x84, kOk);
  EXPECT_EQ(CalypsoCard_GetChallenge(challenge, sw), -10);
  EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0xEE, 0xEE}));
  EXPECT_EQ(challenge[0], 0xAB);
}

// The raw exchange reports an answer longer than the caller's buffer as an
// error instead of cutting it (which loses the status word at its end).
TEST_F(CalypsoTest, ExchangeRefusesAnAnswerLongerThanTheBuffer) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  const Bytes cmd = {0x94, 0xB2, 0x01, 0x3C, 0x00};
  struct Case {
    int room;
    size_t answered;
    int result;
  };
  const Case cases[] = {{16, 16, 0}, {16, 17, -10}, {16, 100, -10}, {256, 256, 0}, {256, 257, -10},
                        {1000, 256, 0}, {1000, 300, -10}, {1, 1, 0}, {1, 2, -10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.room << " " << c.answered);
    Bytes answer(c.answered, 0x5C);
    answer.back() = 0x00;
    cardScript_.On(0xB2, answer);
    std::vector<uint8_t> resp(static_cast<size_t>(c.room), 0xAB);
    int respLen = c.room;
    EXPECT_EQ(CalypsoCard_Exchange(cmd.data(), 5, resp.data(), &respLen), c.result);
    if (c.result == 0) {
      EXPECT_EQ(respLen, static_cast<int>(c.answered));
      EXPECT_EQ(Bytes(resp.begin(), resp.begin() + respLen), answer);
    } else {
      EXPECT_EQ(respLen, c.room);
      EXPECT_EQ(resp, Bytes(resp.size(), 0xAB));
      EXPECT_EQ(g_recvDataSize, 0);
    }
  }
}

TEST_F(CalypsoTest, PinsNeverReachTheLog) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  cardScript_.On(0xA4, Fci(kAid, kStartupRev3));
  uint8_t dfName[16], dfNameLen, serial[8], startup[7], sw[2];
  ASSERT_EQ(poDetect(kAid.data(), 8, dfName, &dfNameLen, serial, startup), PO_OK);
  cardScript_.On(0x20, kOk);
  const uint8_t pin[4] = {'7', '3', '9', '1'};
  ASSERT_EQ(poVerifyPin(0, pin, sw), PO_OK);
  EXPECT_EQ(cardScript_.Commands().back(), (Bytes{0x94, 0x20, 0x00, 0x00, 0x04, '7', '3', '9', '1'}));
  // Ciphered verification: challenge, digest, give random, cipher, verify.
  cardScript_.On(0x84, {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
  samScript_.On(0x12, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x90, 0x00});
  g_KifKvc[0] = 0x30;
  g_KifKvc[1] = 0x15;
  samScript_.Clear();
  ASSERT_EQ(poVerifyPin(1, pin, sw), PO_OK);
  bool sawCipher = false;
  for (const Bytes& c : samScript_.Commands()) {
    if (c[1] == 0x12) {
      sawCipher = true;
      EXPECT_EQ(c, (Bytes{0x80, 0x12, 0x80, 0xFF, 0x06, 0x30, 0x15, '7', '3', '9', '1', 0x08}));
    }
  }
  EXPECT_TRUE(sawCipher);
  EXPECT_EQ(cardScript_.Commands().back(), (Bytes{0x94, 0x20, 0x00, 0x00, 0x08, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
                                                  0xC6, 0xC7}));
  const std::string log = Log();
  EXPECT_EQ(log.find("37 33 39 31"), std::string::npos) << log;
  EXPECT_NE(log.find("94 20 00 00 04 ** ** ** ** "), std::string::npos);
  EXPECT_EQ(poVerifyPin(2, pin, sw), PO_BAD_ARGUMENT);
}

TEST_F(CalypsoTest, CipheredPinChangeUsesCurrentPinThenNewPin) {
  const Bytes current(g_currentPIN, g_currentPIN + 4);
  ASSERT_NO_FATAL_FAILURE(SelectForPinChange());
  uint8_t sw[2];
  const uint8_t pin1[4] = {'1', '2', '3', '4'};
  const uint8_t pin2[4] = {'5', '6', '7', '8'};
  // A refused change keeps the current PIN.
  cardScript_.Next(0xD8, {0x63, 0xC2});
  cardScript_.On(0xD8, kOk);
  samScript_.Clear();
  ASSERT_EQ(poChangePin(1, pin1, sw), PO_OK);
  EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0x63, 0xC2}));
  ASSERT_EQ(poChangePin(1, pin1, sw), PO_OK);
  ASSERT_EQ(poChangePin(1, pin2, sw), PO_OK);
  std::vector<Bytes> ciphers;
  for (const Bytes& c : samScript_.Commands()) {
    if (c[1] == 0x12) ciphers.push_back(Bytes(c.begin() + 7, c.end() - 1));
  }
  ASSERT_EQ(ciphers.size(), 3u);
  EXPECT_EQ(ciphers[0], Cat({current, {'1', '2', '3', '4'}}));
  EXPECT_EQ(ciphers[1], Cat({current, {'1', '2', '3', '4'}}));
  EXPECT_EQ(ciphers[2], (Bytes{'1', '2', '3', '4', '5', '6', '7', '8'}));
  EXPECT_EQ(Log().find("31 32 33 34"), std::string::npos);
  // Only modes 0 and 1 change a PIN: any other is refused and sends nothing.
  cardScript_.Clear();
  samScript_.Clear();
  for (uint8_t mode : {2, 5, 255}) {
    sw[0] = sw[1] = 0xEE;
    EXPECT_EQ(poChangePin(mode, pin1, sw), PO_BAD_ARGUMENT);
    EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0, 0}));
  }
  EXPECT_TRUE(cardScript_.Commands().empty());
  EXPECT_TRUE(samScript_.Commands().empty());
  EXPECT_EQ(Bytes(g_currentPIN, g_currentPIN + 4), (Bytes{'5', '6', '7', '8'}));
}

TEST_F(CalypsoTest, DetectionOrderAndTypeAWithoutIso14443Part4) {
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  // Without SAK bit 0x20 a type-A card is accepted without RATS.
  const int a = nfc_.AddCard(hostsub::TypeACard({1, 2, 3, 4}, 0x08));
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  EXPECT_EQ(g_nCardDetected, 1);
  EXPECT_TRUE(nfc_.RequestsOf(NFC_IOC_RATS).empty());
  nfc_.RemoveCard(a);
  // A type-A card whose RATS fails: type B, then Innovatron, in the same pass.
  hostsub::SimCard noRats = hostsub::TypeACard({1, 2, 3, 4});
  noRats.ratsFails = true;
  nfc_.AddCard(noRats);
  AddInnovatron();
  nfc_.ClearRequests();
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  EXPECT_EQ(g_nCardDetected, 4);
  EXPECT_EQ(nfc_.RequestsOf(NFC_IOC_REQB).size(), 1u);
}

TEST_F(CalypsoTest, StoredValueGetSelectorAndLength) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  int64_t balance = 0;
  uint8_t sw[2];
  EXPECT_EQ(poSVGet(3, &balance, sw), PO_BAD_ARGUMENT);
  cardScript_.On(0x7C, Cat({Bytes(33, 0x00), kOk}));
  ASSERT_EQ(poSVGet(0, &balance, sw), PO_OK);
  EXPECT_EQ(cardScript_.Commands().back(), (Bytes{0xFA, 0x7C, 0x00, 0x07, 0x21}));
  EXPECT_EQ(g_prepareDataSize, 39);
}

// The transaction steps on answers without a whole status word: each fails
// (6), nothing is digested, and no status word is made up.
TEST_F(CalypsoTest, StepsFailOnAnswersWithoutAStatusWord) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  samScript_.On(0x84, {1, 2, 3, 4, 0x90, 0x00});
  samScript_.On(0x8A, kOk);
  const uint8_t pin[4] = {'1', '2', '3', '4'};
  for (const Bytes& answer : {Bytes{}, Bytes{0x90}}) {
    SCOPED_TRACE(answer.size());
    for (uint8_t ins : {0xB2, 0xB0, 0x8A, 0x20, 0xD8}) cardScript_.On(ins, answer);
    samScript_.Clear();
    uint8_t sw[2] = {0xEE, 0xEE};
    uint8_t data[256] = {0}, len = 29;
    EXPECT_EQ(poRecordRead(1, 7, data, &len, sw), PO_FAILED);
    EXPECT_EQ(len, 29);
    int binLen = 16;
    EXPECT_EQ(poBinaryRead(0, 7, data, &binLen, sw), PO_FAILED);
    EXPECT_EQ(binLen, 16);
    uint8_t ratified = 0xEE, dataLen = 0xEE;
    EXPECT_EQ(poSessionOpen(1, 1, 7, &ratified, data, &dataLen, sw), PO_FAILED);
    EXPECT_EQ(ratified, 0xEE);
    // A PIN check answered by the lone byte 90 is no pass.
    EXPECT_EQ(poVerifyPin(0, pin, sw), PO_FAILED);
    EXPECT_EQ(poChangePin(0, pin, sw), PO_FAILED);
    EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0xEE, 0xEE}));
    for (const Bytes& c : samScript_.Commands()) EXPECT_NE(c[1], 0x8C);  // nothing digested
  }
}

// The transaction steps read the card's fields only from bytes it sent: an
// accepted answer too short to hold them fails the step.
TEST_F(CalypsoTest, StepsRefuseAcceptedAnswersTooShortForTheirFields) {
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  uint8_t sw[2] = {0};
  // SV Get accepted without the balance (data bytes 8 to 10).
  int64_t balance = -1;
  cardScript_.On(0x7C, Cat({Bytes(10, 0x01), kOk}));
  EXPECT_EQ(poSVGet(1, &balance, sw), PO_FAILED);
  EXPECT_EQ(balance, -1);
  // Refused: the status word is passed on, the balance not written.
  cardScript_.On(0x7C, {0x69, 0x85});
  EXPECT_EQ(poSVGet(1, &balance, sw), PO_OK);
  EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0x69, 0x85}));
  EXPECT_EQ(balance, -1);
  // Open Secure Session accepted with fewer bytes than its fixed fields.
  samScript_.On(0x84, {1, 2, 3, 4, 0x90, 0x00});
  samScript_.On(0x8A, kOk);
  uint8_t ratified = 0xEE, data[256] = {0}, dataLen = 0;
  for (int rev : {3, 2}) {
    SCOPED_TRACE(rev);
    g_rev = rev;
    cardScript_.On(0x8A, Cat({Bytes(rev == 3 ? 7 : 4, 0x01), kOk}));
    samScript_.Clear();
    EXPECT_EQ(poSessionOpen(1, 1, 7, &ratified, data, &dataLen, sw), PO_FAILED);
    for (const Bytes& c : samScript_.Commands()) EXPECT_NE(c[1], 0x8A);  // no digest started
  }
  // Close Secure Session accepted without the card's signature, when the
  // SAM's was sent: the session cannot be authenticated, so it is no close
  // (mode 3 sends no signature, and 90 00 alone is its answer).
  samScript_.On(0x8E, {0xE1, 0xE2, 0xE3, 0xE4, 0x90, 0x00});
  SamExpectsCardSignature({0xC1, 0xC2, 0xC3, 0xC4});
  cardScript_.On(0x8E, kOk);
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    samScript_.Clear();
    sw[0] = sw[1] = 0;
    EXPECT_EQ(poSessionClose(mode, sw), PO_FAILED);
    EXPECT_EQ(Bytes(sw, sw + 2), kOk);
    for (const Bytes& c : samScript_.Commands()) EXPECT_NE(c[1], 0x82);  // nothing authenticated
  }
  // Counter values beyond the command's 3 bytes are refused, nothing sent.
  cardScript_.Clear();
  EXPECT_EQ(poIncrease(1, 7, 0x1000000u, sw), PO_BAD_ARGUMENT);
  EXPECT_EQ(poDecrease(1, 7, 0xFFFFFFFFu, sw), PO_BAD_ARGUMENT);
  EXPECT_TRUE(cardScript_.Commands().empty());
}

// A session is open only when the card's accepted answer carries the
// session's fields and the SAM's digest was started on them: 90 00 alone
// (or too few bytes for the revision) fails, and the SAM is not asked to
// start a digest. A refusal by status word alone is passed on as before.
TEST_F(CalypsoTest, SessionOpenAcceptedWithoutItsFieldsFails) {
  ASSERT_NO_FATAL_FAILURE(ReadyForSession());
  struct Case {
    int rev;
    Bytes answer;
    PoResult want;
  };
  const Case cases[] = {
      {3, kOk, PO_FAILED},
      {3, Cat({Bytes(1, 0x01), kOk}), PO_FAILED},
      {3, Cat({Bytes(7, 0x01), kOk}), PO_FAILED},
      {3, {0x01, 0x02, 0x03, 0x04, 0x00, 0x21, 0x15, 0x00, 0x90, 0x00}, PO_OK},
      {2, kOk, PO_FAILED},
      {2, Cat({Bytes(4, 0x01), kOk}), PO_FAILED},
      {2, {0x7F, 0x01, 0x02, 0x03, 0x04, 0x90, 0x00}, PO_OK},
      {3, {0x69, 0x85}, PO_OK},
      {2, {0x69, 0x85}, PO_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revision " << c.rev << ", " << c.answer.size() << " bytes");
    g_rev = c.rev;
    cardScript_.On(0x8A, c.answer);
    samScript_.Clear();
    uint8_t ratified = 0xEE, data[256] = {0}, dataLen = 0xEE, sw[2] = {0xEE, 0xEE};
    EXPECT_EQ(poSessionOpen(1, 1, 7, &ratified, data, &dataLen, sw), c.want);
    EXPECT_EQ(Bytes(sw, sw + 2), Bytes(c.answer.end() - 2, c.answer.end()));
    const bool opened = c.want == PO_OK && c.answer.size() > 2;
    EXPECT_EQ(SamGot(0x8A), opened);
    if (!opened) {
      EXPECT_EQ(ratified, 0xEE);
      EXPECT_EQ(dataLen, 0xEE);
    }
  }
}

// A close that sent the SAM's signature needs the card's in return: an
// accepted answer whose data is no signature (1 to 3 bytes, or 5 or more
// not led by a stored-value block, or such a block cut short or one byte
// longer than its 8 bytes) fails, and the SAM
// is never given a signature made up in its place. The same holds for a
// close without signature whose answer carries data. A SAM checks the
// signature it is given: a wrong one fails the close.
TEST_F(CalypsoTest, SessionCloseNeverAuthenticatesASignatureTheCardDidNotSend) {
  ASSERT_NO_FATAL_FAILURE(ReadyForSession());
  samScript_.On(0x8E, {0xE1, 0xE2, 0xE3, 0xE4, 0x90, 0x00});
  samScript_.On(0x58, kOk);
  const Bytes signature = {0x61, 0x62, 0x63, 0x64};
  SamExpectsCardSignature(signature);
  const Bytes noSignature[] = {
      {0x33},
      {0x33, 0x33},
      {0x33, 0x33, 0x33},
      {0x33, 0x33, 0x33, 0x33, 0x33},
      Bytes(8, 0x00),
      Bytes(9, 0x33),
      {0x04, 0x51, 0x52, 0x53, 0x61},
      {0x04, 0x51, 0x52, 0x53, 0x61, 0x62, 0x63},
      // The stored-value form one byte longer than its layout.
      {0x04, 0x51, 0x52, 0x53, 0x61, 0x62, 0x63, 0x64, 0x65},
  };
  for (uint8_t mode : {0, 1, 2, 3}) {
    for (const Bytes& data : noSignature) {
      SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", " << data.size() << " bytes");
      cardScript_.On(0x8E, Cat({data, kOk}));
      samScript_.Clear();
      uint8_t sw[2] = {0xEE, 0xEE};
      EXPECT_EQ(poSessionClose(mode, sw), PO_FAILED);
      EXPECT_EQ(Bytes(sw, sw + 2), kOk);
      EXPECT_FALSE(SamGot(0x82));
      EXPECT_FALSE(SamGot(0x58));
    }
  }
  // The card's signature, alone or after a stored-value block, is the one
  // the SAM checks; a wrong one is refused by the SAM, and so is the close.
  struct Signed {
    Bytes data;
    PoResult want;
    bool svCheck;
  };
  const Signed answers[] = {
      {signature, PO_OK, false},
      {Cat({{0x04, 0x51, 0x52, 0x53}, signature}), PO_OK, true},
      {{0x61, 0x62, 0x63, 0x65}, PO_FAILED, false},
      {Bytes(4, 0x00), PO_FAILED, false},
  };
  for (const Signed& a : answers) {
    SCOPED_TRACE(a.data.size());
    cardScript_.On(0x8E, Cat({a.data, kOk}));
    samScript_.Clear();
    uint8_t sw[2] = {0xEE, 0xEE};
    EXPECT_EQ(poSessionClose(0, sw), a.want);
    const Bytes sent = Bytes(a.data.end() - 4, a.data.end());
    bool authenticated = false;
    for (const Bytes& c : samScript_.Commands()) {
      if (c[1] == 0x82) authenticated = c == Cat({{0x80, 0x82, 0x00, 0x00, 0x04}, sent});
    }
    EXPECT_TRUE(authenticated);
    EXPECT_EQ(SamGot(0x58), a.svCheck);
  }
  // Mode 3 answered 90 00 alone: nothing to authenticate.
  cardScript_.On(0x8E, kOk);
  samScript_.Clear();
  uint8_t sw[2] = {0xEE, 0xEE};
  EXPECT_EQ(poSessionClose(3, sw), PO_OK);
  EXPECT_TRUE(samScript_.Commands().empty());
}

// Increase and Decrease done by the card answer the counter's new value: an
// accepted answer without it fails and nothing is digested; a refusal by
// status word alone is passed on and digested.
TEST_F(CalypsoTest, CounterAcceptedWithoutItsNewValueFails) {
  ASSERT_NO_FATAL_FAILURE(ReadyForSession());
  using Counter = PoResult (*)(uint8_t, uint8_t, uint32_t, uint8_t*);
  const std::pair<uint8_t, Counter> counters[] = {{0x32, poIncrease}, {0x30, poDecrease}};
  for (const auto& [ins, call] : counters) {
    SCOPED_TRACE(static_cast<int>(ins));
    struct Case {
      Bytes answer;
      PoResult want;
    };
    const Case cases[] = {{kOk, PO_FAILED}, {{0x00, 0x01, 0x05, 0x90, 0x00}, PO_OK}, {{0x6A, 0x82}, PO_OK}};
    for (const Case& c : cases) {
      cardScript_.On(ins, c.answer);
      samScript_.Clear();
      uint8_t sw[2] = {0xEE, 0xEE};
      EXPECT_EQ(call(1, 7, 5, sw), c.want) << c.answer.size();
      EXPECT_EQ(SamGot(0x8C), c.want == PO_OK) << c.answer.size();
      if (c.want == PO_OK) {
        EXPECT_EQ(Bytes(sw, sw + 2), Bytes(c.answer.end() - 2, c.answer.end()));
      }
    }
  }
}

// The balance and the debit's prepare block come from an accepted SV Get
// only: a refused one writes no balance and leaves no block, so the next
// debit or reload is refused before the SAM is asked to prepare it.
TEST_F(CalypsoTest, StoredValueGetRefusedGivesNoBalanceAndNoPrepareBlock) {
  ASSERT_NO_FATAL_FAILURE(ReadyForSession());
  Bytes svData(30, 0x00);
  svData[8] = 0x00;
  svData[9] = 0x01;
  svData[10] = 0xF4;
  const Bytes refusals[] = {{0x6A, 0x82}, Cat({svData, {0x62, 0x83}}), Cat({svData, {0x69, 0x85}})};
  for (const Bytes& refused : refusals) {
    SCOPED_TRACE(refused.size());
    // An accepted SV Get first: its block stands.
    cardScript_.On(0x7C, Cat({svData, kOk}));
    int64_t balance = -1;
    uint8_t sw[2] = {0xEE, 0xEE};
    ASSERT_EQ(poSVGet(1, &balance, sw), PO_OK);
    EXPECT_EQ(balance, 0x1F4);
    ASSERT_EQ(g_prepareDataSize, 36);
    // Then a refused one.
    cardScript_.On(0x7C, refused);
    balance = -1;
    EXPECT_EQ(poSVGet(1, &balance, sw), PO_OK);
    EXPECT_EQ(Bytes(sw, sw + 2), Bytes(refused.end() - 2, refused.end()));
    EXPECT_EQ(balance, -1);
    EXPECT_EQ(g_prepareDataSize, 0);
    samScript_.Clear();
    EXPECT_EQ(poSVDebit(100, sw), PO_FAILED);
    EXPECT_EQ(poSVLoad(100, sw), PO_FAILED);
    EXPECT_FALSE(SamGot(0x54));
    EXPECT_FALSE(SamGot(0x56));
  }
}

TEST_F(CalypsoTest, SmallCommandsAndVersion) {
  char version[16] = {0};
  EXPECT_EQ(poGetVersion(version), PO_OK);
  EXPECT_EQ(std::string(version), "0.0.1");
  AddTypeB();
  ASSERT_EQ(poCalypsoEnable(), PO_OK);
  ASSERT_EQ(CalypsoCard_Detect(), 1);
  cardScript_.On(0x8E, kOk);
  uint8_t data[256], sw[2];
  int n = 0;
  ASSERT_EQ(CalypsoCard_CloseSecureSession(0x80, nullptr, 0, data, &n, sw), 0);
  EXPECT_EQ(cardScript_.Commands().back(), (Bytes{0x94, 0x8E, 0x80, 0x00, 0x00}));
  cardScript_.On(0x7C, kOk);
  ASSERT_EQ(CalypsoCard_SVGet(5, data, &n, sw), 0);
  EXPECT_EQ(cardScript_.Commands().back(), (Bytes{0xFA, 0x7C, 0x00, 0x05, 0x00}));
  cardScript_.On(0x84, {0x6E, 0x00});
  uint8_t challenge[8] = {0xAB};
  ASSERT_EQ(CalypsoCard_GetChallenge(challenge, sw), 0);
  EXPECT_EQ(challenge[0], 0xAB);
  EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0x6E, 0x00}));
  // A Digest Close refused by a status word alone leaves the signature
  // untouched; 90 00 alone, without the signature, is no answer.
  samScript_.On(0x8E, {0x69, 0x85});
  uint8_t signature[4] = {0x11};
  ASSERT_EQ(CalypsoSam_DigestClose(signature, sw), 0);
  EXPECT_EQ(signature[0], 0x11);
  EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0x69, 0x85}));
  samScript_.On(0x8E, kOk);
  EXPECT_EQ(CalypsoSam_DigestClose(signature, sw), -10);
  EXPECT_EQ(signature[0], 0x11);
  EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0x69, 0x85}));
  EXPECT_EQ(poSessionClose(4, sw), PO_BAD_ARGUMENT);
  cardScript_.Clear();
  samScript_.Clear();
  cardScript_.On(0x8E, {0x90, 0x00});
  ASSERT_EQ(poSessionClose(3, sw), PO_OK);
  EXPECT_EQ(cardScript_.Commands().back(), (Bytes{0x94, 0x8E, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(samScript_.Commands().empty());
}

// A revision 3 card answers an accepted open with a fixed layout: challenge
// (4), ratification byte, KIF, KVC, the session data's length L and L data
// bytes. An answer of any other length (one byte more than the layout, or
// fewer data bytes than L) fails with nothing written but the status word,
// and the SAM starts no digest on it, whether or not the caller takes the
// session data.
TEST_F(CalypsoTest, SessionOpenRevision3AnswerIsExactlyItsLayout) {
  ASSERT_NO_FATAL_FAILURE(ReadyForSession());
  g_rev = 3;
  const Bytes head = {0x01, 0x02, 0x03, 0x04, 0x00, 0x21, 0x15};
  struct Case {
    const char* name;
    Bytes data;  // from byte 7 on: L and what follows
    PoResult want;
  };
  const Case cases[] = {
      {"no session data", {0x00}, PO_OK},
      {"two data bytes", {0x02, 0xD1, 0xD2}, PO_OK},
      {"one byte beyond no data", {0x00, 0xEE}, PO_FAILED},
      {"one byte beyond two data bytes", {0x02, 0xD1, 0xD2, 0xEE}, PO_FAILED},
      {"one data byte of two", {0x02, 0xD1}, PO_FAILED},
      {"length past the answer", {0xFF, 0xD1}, PO_FAILED},
  };
  for (const Case& c : cases) {
    for (bool takesData : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (takesData ? "" : ", no data output"));
      const Bytes answer = Cat({head, c.data});
      cardScript_.On(0x8A, Cat({answer, kOk}));
      samScript_.Clear();
      uint8_t ratified = 0xEE, data[256] = {0}, dataLen = 0xEE, sw[2] = {0xEE, 0xEE};
      EXPECT_EQ(poSessionOpen(1, 1, 7, &ratified, takesData ? data : nullptr,
                              takesData ? &dataLen : nullptr, sw),
                c.want);
      EXPECT_EQ(Bytes(sw, sw + 2), kOk);
      Bytes digestInit;
      for (const Bytes& cmd : samScript_.Commands()) {
        if (cmd[1] == 0x8A) digestInit = cmd;
      }
      if (c.want == PO_OK) {
        EXPECT_EQ(
            digestInit,
            Cat({{0x80, 0x8A, 0x00, 0xFF, static_cast<uint8_t>(answer.size() + 2), 0x21, 0x15},
                 answer}));
        if (takesData && answer.size() > 8) {
          EXPECT_EQ(Bytes(data, data + dataLen), Bytes(answer.begin() + 8, answer.end()));
        }
      } else {
        EXPECT_TRUE(digestInit.empty());
        EXPECT_EQ(ratified, 0xEE);
        EXPECT_EQ(dataLen, 0xEE);
      }
    }
  }
}

// In a session every card command and its reply go to the SAM's digest, in
// SAM frames of at most 243 bytes: a Digest Update carries 238 bytes. A
// write of more than 233 data bytes, or a read of more than 236, would be
// done by the card and then fail at the SAM: such lengths are refused (5)
// before anything is sent to the card or the SAM. The longest lengths that
// fit go through, digested whole. A read with Le 0 (as much as the card
// holds, as the Java bridge reads) is sent; an answer too long to digest
// then fails (6).
TEST_F(CalypsoTest, LengthsTheDigestCannotCarryAreRefusedBeforeSending) {
  ASSERT_NO_FATAL_FAILURE(ReadyForSession());
  static uint8_t data[256];
  using Write = PoResult (*)(uint8_t, uint8_t, const uint8_t*, int, uint8_t*);
  const std::pair<const char*, Write> writes[] = {
      {"poRecordAppend", [](uint8_t, uint8_t sfi, const uint8_t* d, int len,
                            uint8_t* sw) { return poRecordAppend(sfi, d, len, sw); }},
      {"poRecordUpdate", poRecordUpdate},
      {"poRecordWrite", poRecordWrite},
      {"poBinaryUpdate", poBinaryUpdate},
  };
  for (uint8_t ins : {0xE2, 0xDC, 0xD2, 0xD6}) cardScript_.On(ins, kOk);
  for (const auto& [name, write] : writes) {
    for (int len : {233, 234, 240, 250, 251}) {
      SCOPED_TRACE(testing::Message() << name << " of " << len);
      cardScript_.Clear();
      samScript_.Clear();
      uint8_t sw[2] = {0xEE, 0xEE};
      const PoResult r = write(1, 7, data, len, sw);
      if (len <= 233) {
        EXPECT_EQ(r, PO_OK);
        ASSERT_EQ(samScript_.Commands().size(), 2u);
        EXPECT_EQ(samScript_.Commands()[0].size(), 243u);  // 5 + the 238-byte command
      } else {
        EXPECT_EQ(r, PO_BAD_ARGUMENT);
        EXPECT_TRUE(cardScript_.Commands().empty());
        EXPECT_TRUE(samScript_.Commands().empty());
        EXPECT_EQ(Bytes(sw, sw + 2), (Bytes{0xEE, 0xEE}));
      }
    }
  }
  // Reads: the length asked for, as an int (Read Binary) or a byte (Read
  // Record); the card answers all of it.
  auto readBinary = [](int* len) {
    uint8_t sw[2] = {0xEE, 0xEE};
    return poBinaryRead(0, 7, data, len, sw);
  };
  auto readRecord = [](int* len) {
    uint8_t l = static_cast<uint8_t>(*len), sw[2] = {0xEE, 0xEE};
    const PoResult r = poRecordRead(1, 7, data, &l, sw);
    *len = l;
    return r;
  };
  const struct {
    const char* name;
    std::function<PoResult(int*)> read;
    uint8_t ins;
  } reads[] = {{"poBinaryRead", readBinary, 0xB0}, {"poRecordRead", readRecord, 0xB2}};
  for (const auto& read : reads) {
    for (int len : {236, 237, 250, 255}) {
      SCOPED_TRACE(testing::Message() << read.name << " of " << len);
      cardScript_.On(read.ins, Cat({Bytes(static_cast<size_t>(len), 0x5A), kOk}));
      cardScript_.Clear();
      samScript_.Clear();
      int asked = len;
      const PoResult r = read.read(&asked);
      if (len <= 236) {
        EXPECT_EQ(r, PO_OK);
        EXPECT_EQ(asked, len);
        ASSERT_EQ(samScript_.Commands().size(), 2u);
        EXPECT_EQ(samScript_.Commands()[1].size(), 243u);  // 5 + the 238-byte answer
      } else {
        EXPECT_EQ(r, PO_BAD_ARGUMENT);
        EXPECT_EQ(asked, len);
        EXPECT_TRUE(cardScript_.Commands().empty());
        EXPECT_TRUE(samScript_.Commands().empty());
      }
    }
    // Le 0: the card's answer decides.
    for (int answered : {29, 236, 237}) {
      SCOPED_TRACE(testing::Message() << read.name << " with Le 0 answered " << answered);
      cardScript_.On(read.ins, Cat({Bytes(static_cast<size_t>(answered), 0x5A), kOk}));
      cardScript_.Clear();
      int asked = 0;
      EXPECT_EQ(read.read(&asked), answered <= 236 ? PO_OK : PO_FAILED);
      ASSERT_EQ(cardScript_.Commands().size(), 1u);
      EXPECT_EQ(cardScript_.Commands()[0][4], 0x00);
    }
  }
}

// Line faults on the SAM reader's line × every SAM command of the library.
// The SAM reader (its own thread, behind a real pseudo-terminal) takes 30 to
// 100 ms a command, drawn per seed, and answers each APDU with bytes of its
// own (its number since the connect) in the command's layout. One call of a
// command meets a fault: stray bytes at every point of its exchange,
// interrupt notices of 1 to 3 bytes, its reply in pieces at any pace or late
// by up to 30 s, a reader that loses the frame or stops answering for a
// while (the quick faults for every command, the slow ones for one command
// of each layout, the longest for two). The calls that follow go through the
// other commands in turn, at once. No call answers rc 0 with another
// command's bytes; a call whose reply comes whole within its window answers
// it whatever else came; no call takes longer than the link's bound; and
// once a call has answered again every later call answers its own reply.
TEST_F(CalypsoTest, NoSamCommandAnswersWithAnotherCommandsReply) {
  static const uint8_t kEight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static const uint8_t kPin[4] = {'1', '2', '3', '4'};
  static uint8_t prepDebit[36], prepLoad[39];
  // A call's outputs (data, then the status word) as the SAM's reply lays
  // them out.
  struct Call {
    int r;
    Bytes out;
  };
  const auto dataAndSw = [](int r, const uint8_t* data, int n, const uint8_t* sw) {
    Bytes out(data, data + n);
    out.insert(out.end(), sw, sw + 2);
    return Call{r, out};
  };
  const struct {
    const char* name;
    std::function<Call()> call;
  } commands[] = {
      {"CalypsoSam_GetChallenge",
       [&] {
         uint8_t c[4] = {0}, sw[2] = {0};
         return dataAndSw(CalypsoSam_GetChallenge(c, sw), c, 4, sw);
       }},
      {"CalypsoSam_GiveRandom",
       [&] {
         uint8_t sw[2] = {0};
         return dataAndSw(CalypsoSam_GiveRandom(kEight, sw), nullptr, 0, sw);
       }},
      {"CalypsoSam_SelectDiversifier",
       [&] {
         uint8_t sw[2] = {0};
         return dataAndSw(CalypsoSam_SelectDiversifier(kEight, sw), nullptr, 0, sw);
       }},
      {"CalypsoSam_DigestInit",
       [&] {
         uint8_t sw[2] = {0};
         return dataAndSw(CalypsoSam_DigestInit(0x00, 0xFF, kEight, 8, sw), nullptr, 0, sw);
       }},
      {"CalypsoSam_DigestUpdate",
       [&] {
         uint8_t sw[2] = {0};
         return dataAndSw(CalypsoSam_DigestUpdate(kEight, 5, sw), nullptr, 0, sw);
       }},
      {"CalypsoSam_DigestClose",
       [&] {
         uint8_t sig[4] = {0}, sw[2] = {0};
         return dataAndSw(CalypsoSam_DigestClose(sig, sw), sig, 4, sw);
       }},
      {"CalypsoSam_DigestAuthenticate",
       [&] {
         uint8_t sw[2] = {0};
         return dataAndSw(CalypsoSam_DigestAuthenticate(kEight, 4, sw), nullptr, 0, sw);
       }},
      {"CalypsoSam_EP_Check",
       [&] {
         uint8_t sw[2] = {0};
         return dataAndSw(CalypsoSam_EP_Check(kEight, 3, sw), nullptr, 0, sw);
       }},
      {"CalypsoSam_CardCipherPIN",
       [&] {
         uint8_t cipher[16] = {0}, sw[2] = {0};
         int n = 0;
         const int r = CalypsoSam_CardCipherPIN(0x80, 0xFF, kPin, 4, cipher, &n, sw);
         return dataAndSw(r, cipher, r == 0 ? n : 0, sw);
       }},
      {"CalypsoSam_EP_PrepareDebit",
       [&] {
         uint8_t out[11] = {0}, sw[2] = {0};
         int n = 0;
         const int r = CalypsoSam_EP_PrepareDebit(prepDebit, 36, 150, 20800, 700, out, &n, sw);
         return dataAndSw(r, out, r == 0 ? n : 0, sw);
       }},
      {"CalypsoSam_EP_PrepareLoad",
       [&] {
         uint8_t out[11] = {0}, sw[2] = {0};
         int n = 0;
         const int r = CalypsoSam_EP_PrepareLoad(prepLoad, 39, 2000, 20800, 700, out, &n, sw);
         return dataAndSw(r, out, r == 0 ? n : 0, sw);
       }},
      {"CalypsoSam_Exchange",
       [&] {
         static const uint8_t kApdu[5] = {0x80, 0xCA, 0x00, 0x00, 0x00};
         uint8_t resp[256] = {0};
         int n = sizeof(resp);
         const int r = CalypsoSam_Exchange(kApdu, 5, resp, &n);
         return Call{r, Bytes(resp, resp + (r == 0 ? n : 0))};
       }},
      {"poSamSendReceive",
       [&] {
         static const uint8_t kApdu[5] = {0x80, 0x84, 0x00, 0x00, 0x04};
         uint8_t resp[256] = {0}, n = 0;
         const int r = poSamSendReceive(kApdu, 5, resp, &n);
         return Call{r, Bytes(resp, resp + (r == 0 ? n : 0))};
       }},
  };
  constexpr size_t kCommands = sizeof(commands) / sizeof(commands[0]);
  // The SAM's reply to the k-th APDU since the connect, in the layout of its
  // instruction: a challenge, a signature, a PIN cipher or a prepared
  // stored-value command, each with 90 00; a status word alone otherwise.
  const auto reply = [](const Bytes& apdu, size_t k) {
    size_t n = 0;
    switch (apdu[1]) {
      case 0x84: case 0x8E: n = 4; break;
      case 0x12: n = 8; break;
      case 0x54: case 0x56: n = 11; break;
      default: return Bytes{0x62, static_cast<uint8_t>(k)};
    }
    Bytes r(n, static_cast<uint8_t>(k));
    r[0] = static_cast<uint8_t>(0xA0 + n);
    return Cat({r, kOk});
  };
  using Piece = hostsub::SamReaderSimulator::Piece;
  using Rng = std::mt19937;
  constexpr uint64_t kMs = 1000, kS = 1000000;
  const auto noise = [](uint64_t at, const Bytes& b) { return Piece{at, b, false}; };
  // The reply r one byte every `pace` from `start`.
  const auto byteByByte = [](const Bytes& r, uint64_t start, uint64_t pace) {
    std::vector<Piece> out;
    for (size_t i = 0; i < r.size(); ++i) out.push_back({start + i * pace, {r[i]}, true});
    return out;
  };
  const auto draw = [](Rng& rng, uint64_t lo, uint64_t hi) {
    return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
  };
  struct Fault {
    const char* name;
    // What the reader writes for the faulted frame: its reply r (the whole
    // reader frame) after the command's time w, and the fault.
    // `slot` numbers the commands a fault runs for (the long faults: 0 and
    // 1, which draw their delays from the two halves of their range).
    std::function<std::vector<Piece>(const Bytes& r, uint64_t w, Rng& rng, int slot)> shape;
    // The faulted call answers its own reply (it came whole in its window).
    bool answers;
    // How long after the faulted frame the fault lasts (the last byte of it).
    std::function<uint64_t(const Bytes& r, uint64_t w)> lasts;
    // Frames the reader takes within this span after the faulted one are
    // lost too (a reader that stops answering for a while).
    uint64_t silentUs = 0;
    // The commands it runs for: every one; one of each layout of answer
    // and of the command after it (the slow faults); or the two where the
    // long faults matter.
    enum class Reach { kEvery, kLayouts, kTwo } reach = Reach::kEvery;
  };
  const auto at = [](uint64_t t) { return [t](const Bytes&, uint64_t) { return t; }; };
  const auto afterReply = [](uint64_t extra) {
    return [extra](const Bytes&, uint64_t w) { return w + extra; };
  };
  const Fault faults[] = {
      {"clean",
       [](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{{w, r}};
       },
       true, afterReply(0)},
      {"stray 55 as the reader takes the frame",
       [&](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{noise(1 * kMs, {0x55}), {w, r}};
       },
       true, afterReply(0)},
      {"stray 00 just before the reply",
       [&](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{noise(w - 1 * kMs, {0x00}), {w, r}};
       },
       true, afterReply(0)},
      {"stray 55 inside the reply",
       [&](const Bytes& r, uint64_t w, Rng& rng, int) {
         const long s = static_cast<long>(draw(rng, 1, r.size() - 1));
         return std::vector<Piece>{{w, Bytes(r.begin(), r.begin() + s)},
                                   noise(w + 1 * kMs, {0x55}),
                                   {w + 2 * kMs, Bytes(r.begin() + s, r.end())}};
       },
       false, afterReply(2 * kMs), 0, Fault::Reach::kLayouts},
      {"stray 55 right after the reply",
       [](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{{w, Cat({r, {0x55}})}};
       },
       true, afterReply(0)},
      {"stray 00 as the next call begins",
       [&](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{{w, r}, noise(w + 20 * kMs, {0x00})};
       },
       true, afterReply(20 * kMs)},
      {"notice EC as the reader takes the frame",
       [&](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{noise(1 * kMs, {0xEC}), {w, r}};
       },
       true, afterReply(0)},
      {"notice EC 50 while the reader works",
       [&](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{noise(w / 2, {0xEC, 0x50}), {w, r}};
       },
       true, afterReply(0)},
      {"notice EC 50 BC just before the reply",
       [&](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{noise(w - 1 * kMs, {0xEC, 0x50, 0xBC}), {w, r}};
       },
       true, afterReply(0)},
      {"notice EC 50 BC right after the reply",
       [](const Bytes& r, uint64_t w, Rng&, int) {
         return std::vector<Piece>{{w, Cat({r, {0xEC, 0x50, 0xBC}})}};
       },
       true, afterReply(0)},
      {"reply in two pieces 1 to 60 ms apart",
       [&](const Bytes& r, uint64_t w, Rng& rng, int) {
         const long s = static_cast<long>(draw(rng, 1, r.size() - 1));
         return std::vector<Piece>{{w, Bytes(r.begin(), r.begin() + s)},
                                   {w + draw(rng, 1, 60) * kMs, Bytes(r.begin() + s, r.end())}};
       },
       true, afterReply(60 * kMs)},
      {"reply one byte every 40 ms",
       [&](const Bytes& r, uint64_t w, Rng&, int) { return byteByByte(r, w, 40 * kMs); }, true,
       [](const Bytes& r, uint64_t w) { return w + r.size() * 40 * kMs; }},
      {"reply one byte every 300 ms",
       [&](const Bytes& r, uint64_t w, Rng&, int) { return byteByByte(r, w, 300 * kMs); }, false,
       [](const Bytes& r, uint64_t w) { return w + r.size() * 300 * kMs; }, 0,
       Fault::Reach::kLayouts},
      {"reply 0.5 s late",
       [](const Bytes& r, uint64_t, Rng&, int) {
         return std::vector<Piece>{{500 * kMs, r}};
       },
       true, at(500 * kMs)},
      // The late rows draw how late within a second or two (the end of the
      // fault then falls at any point of the calls that follow it).
      {"reply 1 to 2 s late",
       [&](const Bytes& r, uint64_t, Rng& rng, int) {
         return std::vector<Piece>{{draw(rng, 1000, 2000) * kMs, r}};
       },
       false, at(2 * kS), 0, Fault::Reach::kLayouts},
      {"notice EC 50 at 1.2 s, reply 2.3 to 3 s late",
       [&](const Bytes& r, uint64_t, Rng& rng, int) {
         return std::vector<Piece>{noise(1200 * kMs, {0xEC, 0x50}),
                                   {draw(rng, 2300, 3000) * kMs, r}};
       },
       false, at(3 * kS), 0, Fault::Reach::kLayouts},
      {"reply 2 to 3 s late",
       [&](const Bytes& r, uint64_t, Rng& rng, int) {
         return std::vector<Piece>{{draw(rng, 2000, 3000) * kMs, r}};
       },
       false, at(3 * kS), 0, Fault::Reach::kLayouts},
      {"reply 5 to 7 s late",
       [&](const Bytes& r, uint64_t, Rng& rng, int slot) {
         return std::vector<Piece>{
             {(5000 + 1000 * static_cast<uint64_t>(slot) + draw(rng, 0, 1000)) * kMs, r}};
       },
       false, at(7 * kS), 0, Fault::Reach::kTwo},
      {"reply 28 to 30 s late",
       [&](const Bytes& r, uint64_t, Rng& rng, int slot) {
         return std::vector<Piece>{
             {(28000 + 1000 * static_cast<uint64_t>(slot) + draw(rng, 0, 1000)) * kMs, r}};
       },
       false, at(30 * kS), 0, Fault::Reach::kTwo},
      {"the reader loses the frame",
       [](const Bytes&, uint64_t, Rng&, int) { return std::vector<Piece>{}; }, false, at(0), 0,
       Fault::Reach::kLayouts},
      {"the reader stops answering for 10 s",
       [](const Bytes&, uint64_t, Rng&, int) { return std::vector<Piece>{}; }, false, at(10 * kS),
       10 * kS, Fault::Reach::kTwo},
  };
  // The longest a call may take, and the longest the line may stay out of
  // use after a fault has ended, on the reader's clock.
  constexpr uint64_t kCallBoundUs = 7 * kS + 20 * kMs;
  constexpr uint64_t kComeBackUs = 12 * kS;
  // Frames written by the host (counted in the device hook), and the
  // reader's replies by APDU number; both index the APDUs from the connect.
  size_t written = 0;
  std::vector<Bytes> replies;
  samOps_.write = [&, sim = sam_.get()](int f, const void* b, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(b);
    if (n >= 2 && p[0] == 0xEA && p[1] == 0x6F) ++written;
    return sim->HostWrite(f, b, n);
  };
  SetSamDeviceOps(&samOps_);
  const std::vector<uint32_t> seeds =
      SmallWorkload() ? std::vector<uint32_t>{1} : std::vector<uint32_t>{1, 2};
  for (const uint32_t seed : seeds) {
    for (const Fault& fault : faults) {
      // One connection for the fault's commands: each case starts on the
      // line the one before left, back in step.
      uint8_t atr[64];
      int atrLen = sizeof(atr);
      ASSERT_EQ(CalypsoSam_Connect(atr, &atrLen), 0);
      sam_->ClearLog();
      written = 0;
      replies.clear();
      sam_->SetApduHandler([&](const Bytes& apdu) {
        replies.push_back(reply(apdu, replies.size()));
        return replies.back();
      });
      // The reader's answer to each APDU frame: after the command's time,
      // except the faulted frame's and those lost while it is silent.
      Rng rng;
      int slot = 0;
      size_t taken = 0, faulted = SIZE_MAX;
      uint64_t faultAt = 0, faultEnds = 0;
      sam_->SetReplyShaper([&](uint64_t now, const Bytes& f, const Bytes& a) {
        if (f.size() < 2 || f[0] != 0xEA || f[1] != 0x6F) return std::vector<Piece>{{0, a}};
        const size_t k = taken++;
        const uint64_t w = draw(rng, 30, 100) * kMs;
        if (k == faulted) {
          faultAt = now;
          faultEnds = now + fault.lasts(a, w);
          return fault.shape(a, w, rng, slot);
        }
        if (faulted != SIZE_MAX && k > faulted && now < faultAt + fault.silentUs) {
          return std::vector<Piece>{};
        }
        return std::vector<Piece>{{w, a}};
      });
      for (size_t c = 0; c < kCommands; ++c) {
        // One command of each layout of answer and of the one after it:
        // challenge then status word, status word then status word, Digest
        // Update then Digest Close, PIN cipher, prepared command, the raw
        // exchange (any length). The long faults: the challenge, and the
        // Digest Update before the session's close.
        static const size_t kLayouts[] = {0, 1, 4, 8, 10, 11};
        if (fault.reach == Fault::Reach::kLayouts &&
            std::find(std::begin(kLayouts), std::end(kLayouts), c) == std::end(kLayouts))
          continue;
        if (fault.reach == Fault::Reach::kTwo && c != 0 && c != 4) continue;
        SCOPED_TRACE(testing::Message()
                     << fault.name << ", " << commands[c].name << ", seed " << seed);
        // (The reader is idle between calls: the test thread sets what its
        // thread reads.)
        rng.seed(seed * 7919u + static_cast<uint32_t>(c));
        slot = c == 0 ? 0 : 1;
        faulted = taken + 1;  // the frame after the clean call's
        faultAt = faultEnds = 0;
        // One call of command i: its result, with what it answered checked
        // against the reply to the APDU it sent.
        const auto once = [&](size_t i) {
          const size_t before = written;
          const uint64_t t0 = sam_->Now();
          const Call got = commands[i].call();
          EXPECT_LE(sam_->Now() - t0, kCallBoundUs) << commands[i].name << " waited too long";
          if (got.r == 0) {
            EXPECT_EQ(written, before + 1) << commands[i].name << " answered without sending";
            // (Now() takes the simulator's lock: the replies are there.)
            (void)sam_->Now();
            if (before >= replies.size()) {
              ADD_FAILURE() << commands[i].name << " answered before the reader took its frame";
            } else if (written == before + 1) {
              EXPECT_EQ(got.out, replies[before])
                  << commands[i].name << " answered another command's reply";
            }
          }
          return got.r;
        };
        const auto failures = [] {
          return testing::UnitTest::GetInstance()
              ->current_test_info()
              ->result()
              ->total_part_count();
        };
        const int failed = failures();
        // A clean call first, then the faulted one, then the next commands.
        EXPECT_EQ(once((c + kCommands - 1) % kCommands), 0);
        const int r = once(c);
        if (fault.answers) {
          EXPECT_EQ(r, 0) << "its reply came whole in its window";
        }
        size_t next = c + 1;
        int streak = r == 0 ? 1 : 0;
        const int failedBefore = failures();
        for (int calls = 0; streak < 4 && failures() == failedBefore; ++calls) {
          if (sam_->Now() > std::max(faultEnds, faultAt + fault.silentUs) + kComeBackUs ||
              calls > 200) {
            ADD_FAILURE() << "the link did not come back";
            break;
          }
          if (once(next++ % kCommands) == 0) {
            ++streak;
          } else {
            EXPECT_EQ(streak, 0) << "a call failed after the line was back";
            streak = 0;
          }
        }
        if (failures() != failed) break;  // one failing command a fault is enough to read
      }
      sam_->SetReplyShaper({});
      EXPECT_EQ(CalypsoSam_Disconnect(), 0);
      sam_->SetApduHandler(samScript_.Handler());
    }
  }
}

}  // namespace
}  // namespace cardreader::test
