// Reader device layer, API state and the byte-frame protocol, driven through
// the reader driver simulator.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <cutils/properties.h>

#include "peripherals/cardreader/tests/nfc_sim_fixture.h"

namespace cardreader::test {
namespace {

using hostsub::Bytes;

// Drives the reader stack from its raw ioctl record up to the byte-frame protocol, checking what
// each layer answers and what reaches the driver. The fixture hands each test an already open
// device, so tests of the closed state close it first. Calls enter at the device layer, the API or
// KVNfc_ExchangeProtocol, and the requests recorded by sim_ show whether anything was sent.
// Refusals are positive statuses at the device layer and in frames, but negative codes at the API.
// Connection flags and path settings are process-wide, so a test that changes them must put them
// back.
class HalTest : public NfcSimTest {};

// The record crosses the ioctl as raw bytes, so a resized or reordered field would make library
// and driver read different data without a compile error. nTxNull sits at 0x400, straight after a
// 1024-byte area, and nRxLen at 0x80C leaves 12 bytes up to the total of 2072 (0x818).
TEST_F(HalTest, RecordLayoutIsTheDriverInterface) {
  EXPECT_EQ(sizeof(nfc_RdWr_st_arr), 2072u);
  EXPECT_EQ(offsetof(nfc_RdWr_st_arr, nTxNull), 0x400u);
  EXPECT_EQ(offsetof(nfc_RdWr_st_arr, nRxLen), 0x80Cu);
}

TEST_F(HalTest, ClosedDeviceAnswersEightWithoutIoctl) {
  ASSERT_EQ(KVNfcHal_Close(), 0);
  EXPECT_EQ(KVNfcHal_Close(), 0);  // second close is a no-op
  // Forgets the requests made while the device was open, so the final check sees only those of the
  // calls below.
  sim_.ClearRequests();
  EXPECT_EQ(KVNfcHal_HaltA(), 8);
  uint8_t reply[3];
  EXPECT_EQ(KVNfcHal_RequestA(reply), 8);
  KVNfcLowLevelApi_Carrier();
  EXPECT_EQ(KVNfcLowLevelApi_Polling(), 8);
  EXPECT_TRUE(sim_.Requests().empty());
}

TEST_F(HalTest, FailedOpenIsNotCountedAsOpen) {
  ASSERT_EQ(KVNfcHal_Close(), 0);
  property_set(kExtNfcPathKey, "/dev/absent_reader");
  EXPECT_EQ(KVNfcHal_Open(), 2);
  EXPECT_EQ(m_hNFCInterface, 0);
  EXPECT_EQ(KVNFC_Open(), -2);
  EXPECT_EQ(KVNFC_GetOpenStatus(), 0);
  uint8_t reply[3];
  EXPECT_EQ(KVNfcHal_RequestA(reply), 8);  // still closed, nothing sent
  // Once the node is there, the next open retries and succeeds.
  property_set(kExtNfcPathKey, "");
  EXPECT_EQ(KVNFC_Open(), 0);
  EXPECT_EQ(KVNFC_GetOpenStatus(), 1);
}

// The simulator's node moves first, so the open with the old setting fails with 2; only when the
// property names the same path does it succeed.
TEST_F(HalTest, DevicePathIsASetting) {
  ASSERT_EQ(KVNfcHal_Close(), 0);
  sim_.SetPath("/tmp/other_extnfc");
  EXPECT_EQ(KVNfcHal_Open(), 2);
  property_set(kExtNfcPathKey, "/tmp/other_extnfc");
  EXPECT_EQ(KVNfcHal_Open(), 0);
  // TearDown leaves this property alone, and a later test's SetUp would otherwise try to open the
  // moved path.
  property_set(kExtNfcPathKey, "");
}

TEST_F(HalTest, FailedFirstIoctlIsNotSuccess) {
  sim_.AddCard(hostsub::TypeACard({1, 2, 3, 4}));
  KVLNfc_CarrierOn();
  sim_.FailNext(NFC_IOC_REQA);
  uint8_t reply[3] = {0};
  EXPECT_EQ(KVNfcHal_RequestA(reply), KVNFC_HAL_REQUEST_REJECTED);
  uint8_t atqa[2];
  // FailNext covers a single request, so it is armed again for the API call; the last call,
  // unarmed, succeeds.
  sim_.FailNext(NFC_IOC_REQA);
  EXPECT_EQ(KVLNfc_ISO14443_RequestA(atqa), -1);
  EXPECT_EQ(KVLNfc_ISO14443_RequestA(atqa), 0);
}

// The technology list becomes a bit mask in the first four bytes sent, low byte first: type B
// gives 02 00 00 00 and type A gives 01. The eight parameter bytes follow unchanged, and zeros
// fill the request to 16 bytes.
TEST_F(HalTest, PollMaskFromTechnologyList) {
  const uint8_t params[8] = {0x10, 0x27, 1, 2, 3, 4, 0, 0};
  nfc_Target_st target;
  const uint32_t onlyB[] = {NFC_TECH_TYPE_B, NFC_TECH_END};
  KVNfcHal_Poll(onlyB, params, &target);
  // An unknown technology is skipped and does not end the list, so the type A entry behind it
  // still sets its bit.
  const uint32_t unknownThenA[] = {0x12345678u, NFC_TECH_TYPE_A, NFC_TECH_END};
  KVNfcHal_Poll(unknownThenA, params, &target);
  const auto polls = sim_.RequestsOf(NFC_IOC_POLL);
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0].tx, (Bytes{0x02, 0, 0, 0, 0x10, 0x27, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(polls[1].tx[0], 0x01);
  EXPECT_EQ(KVNfcHal_Poll(nullptr, params, &target), 1);
}

// Each refusal has its own status: a target whose first raw byte is 0 gives 5, while a zero reply
// length or a null target gives 1. All are decided before any ioctl.
TEST_F(HalTest, TransceiveExArgumentOrder) {
  nfc_Target_st target = {};
  uint8_t cmd[4] = {0};
  uint8_t reply[16];
  uint16_t len = 16;
  EXPECT_EQ(KVNfcHal_TransceiveEx(&target, cmd, 4, reply, 16, &len, 0), 5);
  target.raw[0] = 1;
  len = 0;
  EXPECT_EQ(KVNfcHal_TransceiveEx(&target, cmd, 4, reply, 16, &len, 0), 1);
  EXPECT_EQ(KVNfcHal_RemovalEx(nullptr, 0), 1);
  target.raw[0] = 0;
  EXPECT_EQ(KVNfcHal_Removal(&target), 5);
  EXPECT_TRUE(sim_.RequestsOf(NFC_IOC_TRANSCEIVE_EX).empty());
}

TEST_F(HalTest, ActivationNodeIsNeverCreated) {
  const std::string node = ::testing::TempDir() + "/nfc_activation_node";
  ::unlink(node.c_str());
  property_set(kNfcActivationPathKey, node.c_str());
  // Starts at -1 to prove that a missing node still writes 0 to the output and is not an error for
  // the getter, unlike the setter.
  int on = -1;
  EXPECT_EQ(KVLNfc_GetActivation(&on), 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(KVLNfc_SetActivation(1), -2);  // missing node: a clear error
  struct stat st;
  EXPECT_NE(::stat(node.c_str(), &st), 0);
  // The test creates the node itself, as an empty file; from here on the setter writes to it and
  // the getter reads the value back.
  FILE* f = std::fopen(node.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(KVLNfc_SetActivation(1), 0);
  EXPECT_EQ(KVLNfc_GetActivation(&on), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(KVLNfc_SetActivation(0), 0);
  EXPECT_EQ(::stat(node.c_str(), &st), 0);  // not removed by the library
  EXPECT_EQ(KVLNfc_GetActivation(nullptr), -5);
  ::unlink(node.c_str());
  property_set(kNfcActivationPathKey, "");
}

TEST_F(HalTest, TransceiveNeedsAConnectedCardOfAnExchangeKind) {
  ASSERT_EQ(KVNFC_Open(), 0);
  const uint8_t cmd[2] = {0x00, 0x84};
  uint8_t resp[8];
  unsigned n = 0;
  EXPECT_EQ(KVNFC_Transceive(cmd, 2, resp, sizeof(resp), &n), -7);
  // Sets the detection globals by hand in place of a real detection: kind 8 counts as connected
  // but has no exchange, hence -8 and not -7.
  g_nCardDetected = 8;
  g_nIsConnected = 1;
  EXPECT_EQ(KVNFC_Transceive(cmd, 2, resp, sizeof(resp), &n), -8);
  g_nCardDetected = 1;
  EXPECT_EQ(KVNFC_Transceive(nullptr, 2, resp, sizeof(resp), &n), -5);
  EXPECT_EQ(KVNFC_Transceive(cmd, 2, resp, 0, &n), -5);
  EXPECT_EQ(KVNFC_Transceive(cmd, 2, resp, 2000, &n), -5);  // beyond the driver's reply area
  g_nIsConnected = 0;
}

// SetECPConfig stores the configuration and applyECP carries it into g_vasupProtocol, where byte
// 22 reads 1 after the three-byte configuration and 0 after the empty one. The longest data
// accepted is 20 bytes, and a refused call must leave the stored configuration as it was.
TEST_F(HalTest, EcpConfigurationAppliedAtPollingStart) {
  const uint8_t data[20] = {1, 2, 3};
  ASSERT_EQ(KVNFC_SetECPConfig(0x6A, 3, data), 0);
  EXPECT_EQ(KVNFC_SetECPConfig(0x6B, 21, data), -5);
  EXPECT_EQ(g_ecpConfigration[0], 0x6A);  // unchanged by the refused call
  applyECP();
  EXPECT_EQ(g_vasupProtocol[22], 1);
  ASSERT_EQ(KVNFC_SetECPConfig(0x6A, 0, nullptr), 0);
  applyECP();
  EXPECT_EQ(g_vasupProtocol[22], 0);  // length 0 disables the frame
  EXPECT_EQ(send_VASUP_B(), 0);
  clearECP();
}

// Several statuses share a result (6 and 20 both give -11, 7 and 18 both give -9), so a result
// cannot be turned back into its status. A value outside the known ones, such as 0xFFFF, falls to
// -1.
TEST(StatusMap, TableOfDeviceStatuses) {
  const struct { unsigned status; int result; } cases[] = {
      {0, 0}, {1, -1}, {4, -12}, {6, -11}, {7, -9}, {8, -1}, {16, -6}, {17, -6},
      {18, -9}, {19, -10}, {20, -11}, {21, -1}, {25, -1}, {0xFFFF, -1}};
  for (const auto& c : cases) EXPECT_EQ(KVNfc_MapStatus(c.status), c.result) << c.status;
}

// Pointers cannot travel in the record, so the buffers are copied into its fixed areas and null
// flags stand for absent ones: here the receive pointer is null and nRxNull becomes 1.
TEST(Conversion, RecordRoundTripAndBounds) {
  uint8_t tx[3] = {1, 2, 3};
  uint8_t rx[2] = {9, 8};
  uint16_t io = 77;
  nfc_RdWr_st in = {tx, 3, nullptr, 0, &io, 5};
  nfc_RdWr_st_arr rec;
  ASSERT_EQ(KVNfcHal_RWData_to_Arrangement(&rec, in), 0);
  EXPECT_EQ(rec.nTxNull, 0);
  EXPECT_EQ(rec.nRxNull, 1);
  EXPECT_EQ(rec.wIoLen, 77);
  EXPECT_EQ(std::memcmp(rec.aTxBuf, tx, 3), 0);
  // Plays the driver's part by filling in a two-byte reply, which the way back must copy to rx.
  rec.nRxNull = 0;
  rec.nRxLen = 2;
  rec.aRxBuf[0] = 0xAA;
  rec.aRxBuf[1] = 0xBB;
  uint16_t ioOut = 0;
  nfc_RdWr_st out = {tx, 0, rx, 0, &ioOut, 0};
  ASSERT_EQ(KVNfcHal_Arrangement_to_RWData(&out, &rec), 0);
  EXPECT_EQ(rx[0], 0xAA);
  EXPECT_EQ(ioOut, 77);
  // Lengths outside the 1024-byte areas are refused.
  in.nTxLen = 1025;
  EXPECT_EQ(KVNfcHal_RWData_to_Arrangement(&rec, in), 1);
  rec.nRxLen = 5000;
  EXPECT_EQ(KVNfcHal_Arrangement_to_RWData(&out, &rec), 1);
  // The length is signed: a check of the upper bound alone would let -1 through, to become a huge
  // size in the copy.
  rec.nRxLen = -1;
  EXPECT_EQ(KVNfcHal_Arrangement_to_RWData(&out, &rec), 1);
}

// A hostile driver reporting more bytes than the reply area holds must never
// make the library copy past the caller's buffer.
class HostileDriverTest : public NfcSimTest {};

// A length can fit the record's 1024-byte area and still exceed the caller's buffer: 1024 reported
// for REQA meets a 3-byte reply. The last row keeps nRxLen plausible at 4 and overstates only
// wIoLen, so both lengths need their own check.
TEST_F(HostileDriverTest, OverlongDriverLengthsAreRefused) {
  sim_.AddCard(hostsub::TypeACard({1, 2, 3, 4}));
  KVLNfc_CarrierOn();
  const struct {
    const char* name;
    unsigned long request;
    int nRxLen;
    int wIoLen;
  } cases[] = {
      {"REQA nRxLen", NFC_IOC_REQA, 1024, 0},
      {"REQA negative", NFC_IOC_REQA, -4, 0},
      {"APDU nRxLen", NFC_IOC_EXCHANGE_APDU, 1024, 4},
      {"APDU wIoLen", NFC_IOC_EXCHANGE_APDU, 4, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.HostileLengths(c.request, c.nRxLen, c.wIoLen);
    if (c.request == NFC_IOC_REQA) {
      uint8_t reply[3] = {0};
      EXPECT_EQ(KVNfcHal_RequestA(reply), KVNFC_HAL_BAD_REPLY_LENGTH);
    } else {
      const uint8_t cmd[4] = {0, 0xA4, 4, 0};
      uint8_t reply[8] = {0};
      uint16_t len = sizeof(reply);
      EXPECT_EQ(KVNfcHal_ExchangeAPDU(cmd, 4, reply, &len), KVNFC_HAL_BAD_REPLY_LENGTH);
      // The caller's length stays at its capacity of 8, so a refused reply cannot pass for
      // received data.
      EXPECT_EQ(len, sizeof(reply));
    }
  }
}

// An empty command is the device layer's to refuse: its status 1 reaches
// the caller as -1 (the status map), from every exchange that takes one.
TEST_F(HalTest, EmptyCommandsAreRefusedByTheDeviceLayer) {
  ASSERT_EQ(KVNFC_Open(), 0);
  const uint8_t cmd[1] = {0x00};
  uint8_t resp[16];
  unsigned n = sizeof(resp);
  // Passes the connection and kind checks, so that -1 can only come from the empty command and not
  // from a missing card.
  g_nCardDetected = 1;
  g_nIsConnected = 1;
  sim_.ClearRequests();
  EXPECT_EQ(KVNFC_Transceive(cmd, 0, resp, sizeof(resp), &n), -1);
  EXPECT_EQ(KVLNfc_RCTIF_Transceive(cmd, 0, resp, sizeof(resp), &n), -1);
  // The next exchange takes the buffer's capacity through n, which the call before may have
  // overwritten.
  n = sizeof(resp);
  EXPECT_EQ(KVLNfc_ISO14443_ExchangeAPDU(cmd, 0, resp, &n), -1);
  n = sizeof(resp);
  EXPECT_EQ(KVLNfc_RawTransceive(cmd, 0, resp, &n), -1);
  EXPECT_TRUE(sim_.Requests().empty());
  g_nIsConnected = 0;
  g_nCardDetected = 0;
}

// The device layer refuses with 1 and the API with -5. A TransceiveEx command starts at byte 290
// of its request, so 735 bytes would end at 1025, one past the 1024-byte area.
TEST_F(HostileDriverTest, OverlongCallerLengthsAreRefused) {
  static uint8_t big[2048] = {0};
  uint8_t reply[16];
  uint16_t len = 2000;
  EXPECT_EQ(KVNfcHal_ExchangeAPDU(big, 1025, reply, &len), 1);
  len = 16;
  EXPECT_EQ(KVNfcHal_RawTransceiveB(big, 1025, reply, &len), 1);
  nfc_Target_st target = {};
  target.raw[0] = 1;
  len = 16;
  EXPECT_EQ(KVNfcHal_TransceiveEx(&target, big, 735, reply, 16, &len, 0), 1);
  // Here the command is short and only the stated reply capacity is too large.
  unsigned n = 2000;
  EXPECT_EQ(KVLNfc_ISO14443_ExchangeAPDU(big, 4, reply, &n), -5);
  n = 16;
  EXPECT_EQ(KVLNfc_RawTransceive(big, 256, reply, &n), -5);
  EXPECT_EQ(KVLNfc_Innovatron_COMR(big, 256, reply, &n), -5);
  EXPECT_EQ(KVNFC_SetECPConfig(1, 21, big), -5);
  EXPECT_TRUE(sim_.RequestsOf(NFC_IOC_EXCHANGE_APDU).empty());
}

// Byte-frame protocol.
class ProtocolTest : public NfcSimTest {
 protected:
  // Sends one frame and returns exactly the reply bytes produced. A request is a command byte, a
  // two-byte length and the data; a reply is a two-byte status, a two-byte length and the data,
  // all high byte first. The buffer therefore holds 4 header bytes plus the 1024 data bytes a
  // reply may carry.
  Bytes Exchange(const Bytes& in, uint16_t* status = nullptr) {
    uint8_t out[4 + 1024];
    uint16_t outLen = 0;
    const uint16_t s = KVNfc_ExchangeProtocol(in.data(), static_cast<uint16_t>(in.size()), out, &outLen);
    if (status != nullptr) *status = s;
    return Bytes(out, out + outLen);
  }
};

// Without a full 3-byte header there is no command to answer, so the refusal shows only in the
// return value and the 0x55 filler survives.
TEST_F(ProtocolTest, ShortFrameWritesNothing) {
  uint8_t out[8] = {0x55, 0x55, 0x55, 0x55};
  uint16_t outLen = 0;
  const uint8_t in[2] = {3, 0};
  EXPECT_EQ(KVNfc_ExchangeProtocol(in, 2, out, &outLen), 1);
  EXPECT_EQ(out[0], 0x55);
  EXPECT_EQ(KVNfc_ExchangeProtocol(nullptr, 3, out, &outLen), 1);
}

TEST_F(ProtocolTest, UnknownCommandsAnswerEmptySuccess) {
  EXPECT_EQ(Exchange({0, 0, 0}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Exchange({200, 0, 0}), (Bytes{0, 0, 0, 0}));
}

TEST_F(ProtocolTest, PollTypeAWithSevenByteUid) {
  sim_.AddCard(hostsub::TypeACard({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  // The reply's length of 8 is the card kind, 1 for type A, plus the seven UID bytes.
  EXPECT_EQ(Exchange({6, 0, 1, 0x03}), (Bytes{0, 0, 0, 8, 0x01, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

TEST_F(ProtocolTest, TransceiveWithParametersSendsCapacityAndTimeout) {
  hostsub::SimCard card = hostsub::TypeACard({1, 2, 3, 4});
  card.apdu = [](const Bytes&) { return Bytes(300, 0x5A); };
  sim_.AddCard(card);
  // The exchange below needs a target, which this poll provides.
  ASSERT_EQ(Exchange({6, 0, 1, 0x01})[1], 0);
  // The last four data bytes are parameters: capacity 0x0100 (256) and time-out 0x0064 (100). That
  // leaves 00 B2 as the command for the card, whose 300-byte answer is cut to 256.
  const Bytes reply = Exchange({9, 0, 6, 0x00, 0xB2, 0x01, 0x00, 0x00, 0x64});
  ASSERT_EQ(reply.size(), 4u + 256u);  // at most the asked 0x0100 bytes
  EXPECT_EQ(reply[2], 0x01);
  const auto sent = sim_.RequestsOf(NFC_IOC_TRANSCEIVE_EX);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].tx[288], 0x64);  // time-out 100, host order
  EXPECT_EQ(sent[0].tx[289], 0x00);
  EXPECT_EQ(Bytes(sent[0].tx.begin() + 290, sent[0].tx.end()), (Bytes{0x00, 0xB2}));
  // A capacity above 1024 or a trailer that does not fit is refused.
  uint16_t status = 0;
  // The capacity here is 0x0401, 1025, just one too many; the next frame has three data bytes,
  // fewer than the four-byte trailer.
  Exchange({9, 0, 5, 0x00, 0x04, 0x01, 0x00, 0x00}, &status);
  EXPECT_EQ(status, 1);
  Exchange({9, 0, 3, 0x00, 0x00, 0x01}, &status);
  EXPECT_EQ(status, 1);
}

TEST_F(ProtocolTest, MalformedFramesAreRefused) {
  const struct { const char* name; Bytes in; } cases[] = {
      {"length beyond frame", {49, 0x04, 0x00, 0x00, 0xA4}},
      {"select without uid", {19, 0, 1, 1}},
      {"haltb of 5 bytes", {36, 0, 5, 1, 2, 3, 4, 5}},
      {"attrib short", {35, 0, 3, 1, 2, 3}},
      {"type-A count past data", {64, 0, 2, 9, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t status = 0;
    const Bytes out = Exchange(c.in, &status);
    EXPECT_EQ(status, 1);
    // With a complete header the refusal is also written as a frame: status 1 and no data.
    EXPECT_EQ(out, (Bytes{0, 1, 0, 0}));
  }
}

// The seven data bytes are well formed, so the command reaches the device and fails there with no
// card present. The frame carries the raw status 16, not the -6 that KVNfc_MapStatus makes of it.
TEST_F(ProtocolTest, FailingAttribReportsStatusInFrame) {
  KVLNfc_CarrierOn();
  uint16_t status = 0;
  const Bytes out = Exchange({35, 0, 7, 1, 2, 3, 4, 0, 0, 0}, &status);
  EXPECT_EQ(status, 16);
  EXPECT_EQ(out, (Bytes{0, 16, 0, 0}));
}

TEST_F(ProtocolTest, OpenCloseAndCountedReplies) {
  EXPECT_EQ(Exchange({2, 0, 0}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(m_hNFCInterface, 0);
  EXPECT_EQ(Exchange({1, 0, 0}), (Bytes{0, 0, 0, 0}));
  sim_.AddCard(hostsub::TypeBCard({0xB1, 0xB2, 0xB3, 0xB4}));
  Exchange({3, 0, 0});
  const Bytes atqb = Exchange({32, 0, 0});
  // Four header bytes and a 12-byte ATQB, which begins with 0x50 and then the card's identifier.
  ASSERT_EQ(atqb.size(), 16u);
  EXPECT_EQ(atqb[4], 0x50);
  EXPECT_EQ(atqb[5], 0xB1);
}

}  // namespace
}  // namespace cardreader::test
