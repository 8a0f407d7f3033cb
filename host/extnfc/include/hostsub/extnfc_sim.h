// In-process simulator of the contactless reader driver behind "/dev/extnfc":
// it decodes the 2072-byte request record of every ioctl and answers for the
// scripted cards currently in the RF field. Test-only; the device has the real
// driver.
#ifndef HOSTSUB_EXTNFC_SIM_H
#define HOSTSUB_EXTNFC_SIM_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hostsub {

using Bytes = std::vector<uint8_t>;

// Driver statuses the simulator reports.
constexpr uint16_t kSimOk = 0;
constexpr uint16_t kSimCollision = 6;
constexpr uint16_t kSimNoAnswer = 16;

struct SimCard {
  enum Kind { kTypeA, kTypeB, kInnovatron, kSrt512, kCts, kFelica, kJewel };
  Kind kind = kTypeA;
  // Type A: 4, 7 or 10 bytes; type B: PUPI (4); Innovatron: serial (4);
  // Jewel: UID (4); FeliCa: IDm (8).
  Bytes uid;
  uint8_t atqa[2] = {0x04, 0x00};
  uint8_t sak = 0x20;  // SAK of the last cascade level
  Bytes ats = {0x05, 0x78, 0x80, 0x70, 0x02};
  bool ratsFails = false;
  Bytes atqbAppData = {0x00, 0x00, 0x00, 0x00};
  uint8_t atqbProtocol[3] = {0x00, 0x81, 0x71};
  uint8_t srtChipId = 0x42;
  bool srtEchoDiffers = false;
  Bytes ctsReqt = {0x50, 0x01};  // high nibble 5: CTS256, 6: CTS512
  Bytes felicaPmm = Bytes(8, 0x11);
  std::optional<uint16_t> felicaSystemCode;
  // ISO-DEP APDUs (types A and B), Innovatron COM_R data and the data of the
  // extended transceive: command in, reply out.
  std::function<Bytes(const Bytes&)> apdu;
  // Native memory-card frames (MIFARE, CTS, SRT512, Jewel) not handled by the
  // built-in models: an empty reply means no answer.
  std::function<Bytes(const Bytes&)> frame;
};

struct SimRequest {
  unsigned long request;
  Bytes tx;
};

class ExtNfcSimulator {
 public:
  ExtNfcSimulator();

  // Device entry points (the seam of the reader library calls these).
  int Open(const char* path, int flags);
  int Close(int fd);
  int Ioctl(int fd, unsigned long request, void* arg);

  // Cards entering and leaving the field.
  int AddCard(const SimCard& card);
  void RemoveCard(int id);
  void RemoveAll();

  // Device path the simulator answers to ("/dev/extnfc" by default).
  void SetPath(const std::string& path);
  // Failure injection: the next ioctl of `request` fails (returns -1).
  void FailNext(unsigned long request);
  // The next request of `request` reports these lengths (hostile driver).
  void HostileLengths(unsigned long request, int nRxLen, int wIoLen);
  // The next request of `request` reports this status.
  void ForceStatus(unsigned long request, uint16_t status);

  std::vector<SimRequest> Requests() const;
  std::vector<SimRequest> RequestsOf(unsigned long request) const;
  void ClearRequests();
  int OpenCount() const;
  bool FieldOn() const;
  // MIFARE Classic memory of a card (16 bytes per block), for assertions.
  Bytes MifareBlock(int id, int block) const;

 private:
  struct CardState {
    SimCard card;
    bool halted = false;
    bool selected = false;
    bool active = false;  // ISO-DEP or Innovatron session up
    std::map<int, Bytes> mifare;
    uint32_t transferValue = 0;
  };
  struct Reply {
    uint16_t status = kSimOk;
    Bytes data;
    bool counted = false;  // reply is [count][data]
  };

  Reply Serve(unsigned long request, const Bytes& tx, uint16_t ioLen);
  Reply TypeA(unsigned long request, const Bytes& tx);
  Reply TypeB(unsigned long request, const Bytes& tx);
  Reply RawB(const Bytes& tx);
  Reply Poll(const Bytes& tx);
  Reply Mifare(const Bytes& body);
  CardState* SelectedOf(SimCard::Kind kind);
  std::vector<CardState*> InField(SimCard::Kind kind, bool includeHalted);
  void ResetCards();

  mutable std::mutex mu_;
  std::string path_ = "/dev/extnfc";
  std::map<int, CardState> cards_;
  int nextId_ = 1;
  int openCount_ = 0;
  bool field_ = false;
  uint16_t lastStatus_ = 0;
  uint8_t target_[288] = {0};
  int cascadeLevel_ = 0;
  std::vector<SimRequest> log_;
  std::map<unsigned long, int> failNext_;
  std::map<unsigned long, std::pair<int, int>> hostile_;
  std::map<unsigned long, uint16_t> forced_;
};

// Cards of the usual kinds.
SimCard TypeACard(const Bytes& uid, uint8_t sak = 0x20);
SimCard TypeBCard(const Bytes& pupi);
SimCard InnovatronCard(const Bytes& serial);

}  // namespace hostsub

#endif  // HOSTSUB_EXTNFC_SIM_H
