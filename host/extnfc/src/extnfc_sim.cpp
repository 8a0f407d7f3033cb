// Reader driver simulator: the record layout and request numbers are those of
// the reader driver's kernel interface.
#include "hostsub/extnfc_sim.h"

#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <cstring>

namespace hostsub {
namespace {

// Answers the ioctl requests of a simulated contactless reader from a table of scripted cards.
// Ioctl checks the descriptor and record lengths, logs the send bytes and passes them to Serve,
// which picks a handler by request number; the Reply is then copied into the caller's record.
// Handlers find their card through its halted, selected and active flags, so a poll or select must
// come before requests that look for a selected or active card. Public methods hold one mutex
// while they run, and the private helpers rely on that lock being held.
struct Record {
  uint8_t aTxBuf[1024];
  // Nonzero means the caller passed no send data, and nTxLen is then ignored apart from its range
  // check.
  int32_t nTxNull;
  int32_t nTxLen;
  uint8_t aRxBuf[1024];
  int32_t nRxNull;
  // On entry the room for the reply; on return the bytes written, but only for the requests listed
  // in IsExchange.
  int32_t nRxLen;
  uint16_t wIoLen;
  uint8_t padding[2];
  int32_t nResult;
};
// 1024 + 4 + 4 + 1024 + 4 + 4 + 2 + 2 + 4 = 2072. Callers lay out the same record on their own, so
// a field that moves or grows breaks them.
static_assert(sizeof(Record) == 2072, "driver record");

// Every Open returns this same value, so openCount_ alone tells whether it is still valid.
constexpr int kFd = 0x4E4E;

// Requests whose reply length is written back to the record. For the others Ioctl leaves both
// lengths as the caller set them.
bool IsExchange(unsigned long r) {
  switch (r) {
    case 0x4E11: case 0x4E15: case 0x4E18: case 0x4E19: case 0x4E1A: case 0x4E1B: case 0x4E1D: case 0x4E2A:
      return true;
    default:
      return false;
  }
}

}  // namespace

SimCard TypeACard(const Bytes& uid, uint8_t sak) {
  SimCard c;
  c.kind = SimCard::kTypeA;
  c.uid = uid;
  c.sak = sak;
  // The top two bits give the UID size: 4 bytes yield 0x04, 7 bytes 0x44, and any other length
  // 0x84.
  c.atqa[0] = uid.size() == 4 ? 0x04 : (uid.size() == 7 ? 0x44 : 0x84);
  c.atqa[1] = 0x00;
  return c;
}

SimCard TypeBCard(const Bytes& pupi) {
  SimCard c;
  c.kind = SimCard::kTypeB;
  c.uid = pupi;
  return c;
}

SimCard InnovatronCard(const Bytes& serial) {
  SimCard c;
  c.kind = SimCard::kInnovatron;
  c.uid = serial;
  return c;
}

ExtNfcSimulator::ExtNfcSimulator() = default;

int ExtNfcSimulator::Open(const char* path, int /*flags*/) {
  std::lock_guard<std::mutex> lock(mu_);
  // The null test comes first because comparing a std::string with a null pointer is undefined.
  if (path == nullptr || path_ != path) {
    errno = ENOENT;
    return -1;
  }
  ++openCount_;
  return kFd;
}

int ExtNfcSimulator::Close(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd != kFd || openCount_ == 0) {
    errno = EBADF;
    return -1;
  }
  --openCount_;
  return 0;
}

int ExtNfcSimulator::AddCard(const SimCard& card) {
  std::lock_guard<std::mutex> lock(mu_);
  CardState s;
  s.card = card;
  // Ids rise and are not reused, even after RemoveAll. The map is walked in id order, so the first
  // match in the handlers is the card added earliest.
  const int id = nextId_++;
  cards_[id] = s;
  return id;
}

void ExtNfcSimulator::RemoveCard(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  cards_.erase(id);
}

void ExtNfcSimulator::RemoveAll() {
  std::lock_guard<std::mutex> lock(mu_);
  cards_.clear();
}

void ExtNfcSimulator::SetPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  path_ = path;
}

void ExtNfcSimulator::FailNext(unsigned long request) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only the presence of the key counts: two calls before the ioctl still cause a single failure.
  failNext_[request] = 1;
}

void ExtNfcSimulator::HostileLengths(unsigned long request, int nRxLen, int wIoLen) {
  std::lock_guard<std::mutex> lock(mu_);
  hostile_[request] = {nRxLen, wIoLen};
}

void ExtNfcSimulator::ForceStatus(unsigned long request, uint16_t status) {
  std::lock_guard<std::mutex> lock(mu_);
  forced_[request] = status;
}

std::vector<SimRequest> ExtNfcSimulator::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

std::vector<SimRequest> ExtNfcSimulator::RequestsOf(unsigned long request) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<SimRequest> out;
  for (const auto& r : log_) {
    if (r.request == request) out.push_back(r);
  }
  return out;
}

void ExtNfcSimulator::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  log_.clear();
}

int ExtNfcSimulator::OpenCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return openCount_;
}

bool ExtNfcSimulator::FieldOn() const {
  std::lock_guard<std::mutex> lock(mu_);
  return field_;
}

Bytes ExtNfcSimulator::MifareBlock(int id, int block) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = cards_.find(id);
  if (it == cards_.end()) return {};
  auto b = it->second.mifare.find(block);
  // An unknown card gives an empty result, while a block not yet touched reads as 16 zeros, as it
  // would through the Mifare read command.
  return b != it->second.mifare.end() ? b->second : Bytes(16, 0);
}

// Lists cards of one kind in id order. The pointers refer to entries of cards_, so they hold only
// until a card is removed and must not outlive the lock.
std::vector<ExtNfcSimulator::CardState*> ExtNfcSimulator::InField(SimCard::Kind kind, bool includeHalted) {
  std::vector<CardState*> out;
  for (auto& [id, c] : cards_) {
    if (c.card.kind == kind && (includeHalted || !c.halted)) out.push_back(&c);
  }
  return out;
}

ExtNfcSimulator::CardState* ExtNfcSimulator::SelectedOf(SimCard::Kind kind) {
  for (auto& [id, c] : cards_) {
    if (c.card.kind == kind && c.selected) return &c;
  }
  return nullptr;
}

// Models loss of power: this is the only place that clears halted. MIFARE blocks and the transfer
// value survive it.
void ExtNfcSimulator::ResetCards() {
  for (auto& [id, c] : cards_) {
    c.halted = false;
    c.selected = false;
    c.active = false;
  }
  cascadeLevel_ = 0;
}

int ExtNfcSimulator::Ioctl(int fd, unsigned long request, void* arg) {
  // The apdu and frame callbacks of the cards run under this lock. The mutex is not recursive, so
  // a callback must not call back into the simulator.
  std::lock_guard<std::mutex> lock(mu_);
  if (fd != kFd || openCount_ == 0) {
    errno = EBADF;
    return -1;
  }
  Record* rec = static_cast<Record*>(arg);
  // Both lengths later bound copies from and to the 1024-byte areas. A rejected record is not
  // logged and leaves the last status unchanged.
  if (rec->nTxLen < 0 || rec->nTxLen > 1024 || rec->nRxLen < 0 || rec->nRxLen > 1024) {
    errno = EINVAL;
    return -1;
  }
  // The status query is answered before logging and injection, so it does not show up in Requests
  // and does not overwrite the status it reports.
  if (request == 0x4E0B) {
    std::memcpy(rec->aRxBuf, &lastStatus_, 2);
    rec->nRxLen = 2;
    return 0;
  }
  Bytes tx(rec->aTxBuf, rec->aTxBuf + (rec->nTxNull ? 0 : rec->nTxLen));
  // Logged before the injected failure is applied, so a test also sees the request that failed.
  log_.push_back({request, tx});
  // Fails once and skips Serve, so neither the card state nor the last status changes.
  if (auto f = failNext_.find(request); f != failNext_.end()) {
    failNext_.erase(f);
    errno = EIO;
    return -1;
  }
  // Taken before the lengths are rewritten below, as nRxLen serves both as capacity and as result.
  const int cap = rec->nRxNull ? 0 : rec->nRxLen;
  Reply r = Serve(request, tx, rec->wIoLen);
  // Applied after Serve, so changes to the cards remain even though an error status then holds
  // back the reply data.
  if (auto f = forced_.find(request); f != forced_.end()) {
    r.status = f->second;
    forced_.erase(f);
  }
  lastStatus_ = r.status;
  if (request == 0x4E2A && r.status == kSimOk) {
    // The target block travels back in the send area.
    std::memcpy(rec->aTxBuf, target_, sizeof(target_));
  }
  if (!rec->nRxNull && r.status == kSimOk) {
    Bytes out;
    if (r.counted) {
      // The count is taken before the reply is cut to the capacity: four data bytes with room for
      // three arrive as 04 and the first two bytes.
      out.push_back(static_cast<uint8_t>(r.data.size()));
    }
    out.insert(out.end(), r.data.begin(), r.data.end());
    const size_t n = out.size() <= static_cast<size_t>(cap) ? out.size() : static_cast<size_t>(cap);
    if (n > 0) std::memcpy(rec->aRxBuf, out.data(), n);
    if (IsExchange(request)) {
      rec->nRxLen = static_cast<int32_t>(n);
      rec->wIoLen = static_cast<uint16_t>(n);
    }
  } else if (IsExchange(request)) {
    // An error or a missing receive area reports zero bytes, so the caller's capacity is not
    // mistaken for a reply length.
    rec->nRxLen = 0;
    rec->wIoLen = 0;
  }
  // Comes last so that it overrides the lengths set above, whatever the status. wIoLen keeps 16
  // bits, so 70000 becomes 4464.
  if (auto h = hostile_.find(request); h != hostile_.end()) {
    rec->nRxLen = h->second.first;
    rec->wIoLen = static_cast<uint16_t>(h->second.second);
    hostile_.erase(h);
  }
  return 0;
}

// Routes a request to its handler or answers it in place. A Reply left at its defaults means
// success without data.
ExtNfcSimulator::Reply ExtNfcSimulator::Serve(unsigned long request, const Bytes& tx, uint16_t /*ioLen*/) {
  Reply r;
  switch (request) {
    case 0x4E00:
      r.data = {'S', 'I', 'M', '1'};
      return r;
    case 0x4E01:
      return Poll(tx);
    case 0x4E04:
      field_ = true;
      return r;
    case 0x4E1C:
      // Switching the field off also resets the cards, so a later switch-on finds them neither
      // halted nor selected.
      field_ = false;
      ResetCards();
      return r;
    case 0x4E05:
      // Resets the cards like a field-off but ends with the field on, so they can be requested
      // again at once.
      ResetCards();
      field_ = true;
      return r;
    case 0x4E06: case 0x4E07: case 0x4E08: case 0x4E09: case 0x4E0A: case 0x4E22: case 0x4E23:
      return r;
    case 0x4E0C: case 0x4E1E: case 0x4E0D: case 0x4E0E: case 0x4E0F: case 0x4E10: case 0x4E20: case 0x4E11:
    case 0x4E1A:
      return TypeA(request, tx);
    case 0x4E12: case 0x4E1F: case 0x4E13: case 0x4E14:
      return TypeB(request, tx);
    case 0x4E21: {
      // Ends every open session, of whatever kind. The cards become halted and drop out of
      // searches that exclude halted ones.
      for (auto& [id, c] : cards_) {
        if (c.active) {
          c.active = false;
          c.halted = true;
          c.selected = false;
        }
      }
      return r;
    }
    case 0x4E15: {
      for (auto& [id, c] : cards_) {
        // The first active type A or B card with an apdu callback answers. An empty callback
        // result still counts as success here, unlike with the frame callbacks.
        if (c.active && (c.card.kind == SimCard::kTypeA || c.card.kind == SimCard::kTypeB) && c.card.apdu) {
          r.data = c.card.apdu(tx);
          return r;
        }
      }
      r.status = kSimNoAnswer;
      return r;
    }
    case 0x4E1B:
      return RawB(tx);
    case 0x4E16: {
      auto cs = InField(SimCard::kSrt512, false);
      if (cs.empty() || !field_) {
        r.status = kSimNoAnswer;
      } else {
        // The chip id goes out behind a count byte, so the default card yields 01 42.
        r.counted = true;
        r.data = {cs[0]->card.srtChipId};
      }
      return r;
    }
    case 0x4E17: {
      r.data = {0};
      return r;
    }
    case 0x4E18: {
      auto cs = InField(SimCard::kSrt512, false);
      if (cs.empty() || tx.empty()) {
        r.status = kSimNoAnswer;
        return r;
      }
      SimCard& c = cs[0]->card;
      // Answered from srtChipId before the frame callback is asked. With srtEchoDiffers all bits
      // are flipped, so 0x42 comes back as 0xBD.
      if (tx[0] == 0x0E && tx.size() >= 2) {
        r.data = {static_cast<uint8_t>(c.srtEchoDiffers ? c.srtChipId ^ 0xFF : c.srtChipId)};
        return r;
      }
      if (c.frame) r.data = c.frame(tx);
      if (r.data.empty()) r.status = kSimNoAnswer;
      return r;
    }
    case 0x4E19: {
      auto cs = InField(SimCard::kCts, false);
      if (cs.empty() || !field_) {
        r.status = kSimNoAnswer;
      } else {
        r.data = cs[0]->card.ctsReqt;
      }
      return r;
    }
    case 0x4E1D: {
      auto cs = InField(SimCard::kJewel, false);
      if (cs.empty() || tx.size() != 7) {
        r.status = kSimNoAnswer;
        return r;
      }
      SimCard& c = cs[0]->card;
      // A frame callback replaces the built-in answer completely, including the one for 0x78.
      if (c.frame) {
        r.data = c.frame(tx);
      } else if (tx[0] == 0x78) {
        r.data = {0x11, 0x48};
        r.data.insert(r.data.end(), c.uid.begin(), c.uid.end());
      }
      if (r.data.empty()) r.status = kSimNoAnswer;
      return r;
    }
    case 0x4E2A: {
      // [target 288][timeout 2][command]
      if (tx.size() < 291) {
        r.status = 1;
        return r;
      }
      // The command starts at 288 + 2 = 290. The size check above asks for 291 bytes, so it is
      // never empty.
      const Bytes cmd(tx.begin() + 290, tx.end());
      // Two passes give a selected card precedence over a FeliCa card with a lower id. The second
      // pass takes a FeliCa card even if it was not selected.
      for (auto& [id, c] : cards_) {
        if (c.card.kind != SimCard::kJewel && c.card.apdu && c.selected) {
          r.data = c.card.apdu(cmd);
          return r;
        }
      }
      for (auto& [id, c] : cards_) {
        if (c.card.kind == SimCard::kFelica && c.card.apdu) {
          r.data = c.card.apdu(cmd);
          return r;
        }
      }
      r.status = kSimNoAnswer;
      return r;
    }
    case 0x4E2B:
      return r;
    default:
      r.status = 1;
      return r;
  }
}

// Looks for one card among the kinds in the mask, describes it in target_ and marks it selected,
// without a separate request or select.
ExtNfcSimulator::Reply ExtNfcSimulator::Poll(const Bytes& tx) {
  Reply r;
  // Cleared first so that no bytes of an earlier card remain in the block, which Ioctl also
  // returns for 0x4E2A.
  std::memset(target_, 0, sizeof(target_));
  uint32_t mask = 0;
  // Fewer than four bytes leave the mask at zero, which ends in no answer, though the field is on
  // by then.
  if (tx.size() >= 4) std::memcpy(&mask, tx.data(), 4);
  field_ = true;
  auto put32 = [&](size_t off, uint32_t v) { std::memcpy(target_ + off, &v, 4); };
  // Type A is tried first, then type B, then FeliCa, and the first hit returns. With mask 0x23 and
  // one card of each kind, only the type A card is reported. Halted cards are found too.
  if (mask & 0x01) {
    auto cs = InField(SimCard::kTypeA, true);
    if (!cs.empty()) {
      const SimCard& c = cs[0]->card;
      target_[0] = 1;
      put32(4, 0x10000001u);
      target_[0x0F] = static_cast<uint8_t>(c.uid.size());
      std::memcpy(target_ + 0x10, c.uid.data(), c.uid.size() <= 10 ? c.uid.size() : 10);
      cs[0]->selected = true;
      // Opens the session as well, so 0x4E15 can follow without a separate activation request.
      cs[0]->active = true;
      r.data.assign(target_, target_ + sizeof(target_));
      return r;
    }
  }
  if (mask & 0x02) {
    auto cs = InField(SimCard::kTypeB, true);
    if (!cs.empty()) {
      const SimCard& c = cs[0]->card;
      target_[0] = 1;
      put32(4, 0x10000002u);
      // These copies have fixed sizes, so uid and atqbAppData must each hold at least four bytes.
      std::memcpy(target_ + 0x0C, c.uid.data(), 4);
      std::memcpy(target_ + 0x10, c.atqbAppData.data(), 4);
      std::memcpy(target_ + 0x14, c.atqbProtocol, 3);
      cs[0]->selected = true;
      cs[0]->active = true;
      r.data.assign(target_, target_ + sizeof(target_));
      return r;
    }
  }
  if (mask & 0x20) {
    auto cs = InField(SimCard::kFelica, true);
    if (!cs.empty()) {
      const SimCard& c = cs[0]->card;
      target_[0] = 1;
      put32(4, 0x10000003u);
      target_[0x0C] = 0x01;
      // The card must supply at least eight bytes of IDm and eight of PMm.
      std::memcpy(target_ + 0x0D, c.uid.data(), 8);
      std::memcpy(target_ + 0x15, c.felicaPmm.data(), 8);
      if (c.felicaSystemCode) {
        target_[0x1D] = 1;
        // High byte first: system code 0x8008 is stored as 80 08 after the presence flag.
        target_[0x1E] = static_cast<uint8_t>(*c.felicaSystemCode >> 8);
        target_[0x1F] = static_cast<uint8_t>(*c.felicaSystemCode);
      }
      cs[0]->selected = true;
      r.data.assign(target_, target_ + sizeof(target_));
      return r;
    }
  }
  r.status = kSimNoAnswer;
  return r;
}

ExtNfcSimulator::Reply ExtNfcSimulator::TypeA(unsigned long request, const Bytes& tx) {
  Reply r;
  // Replies carry a count byte by default; the cases that return raw data switch this off.
  r.counted = true;
  if (!field_) {
    r.status = kSimNoAnswer;
    return r;
  }
  switch (request) {
    case 0x4E0C:
    case 0x4E1E: {
      // 0x4E1E also reaches halted cards, 0x4E0C does not.
      auto cs = InField(SimCard::kTypeA, request == 0x4E1E);
      if (cs.empty()) {
        r.status = kSimNoAnswer;
      } else if (cs.size() > 1) {
        r.status = kSimCollision;
      } else {
        // Drops the selection on cards of every kind, so a new select sequence starts without an
        // older choice.
        for (auto& [id, c] : cards_) c.selected = false;
        cascadeLevel_ = 0;
        r.data = {cs[0]->card.atqa[0], cs[0]->card.atqa[1]};
      }
      return r;
    }
    case 0x4E0D:
    case 0x4E0E: {
      auto cs = InField(SimCard::kTypeA, true);
      // The cascade level is the first byte for 0x4E0D and byte 10 for 0x4E0E. A record too short
      // to hold it gives level 0, which is refused below.
      const uint8_t level = request == 0x4E0D ? (tx.empty() ? 0 : tx[0]) : (tx.size() >= 11 ? tx[10] : 0);
      if (cs.empty() || level < 1 || level > 3) {
        r.status = kSimNoAnswer;
        return r;
      }
      CardState* s = cs[0];
      const Bytes& uid = s->card.uid;
      // Each level but the last carries three UID bytes and the last carries four: 4 = 1 level, 3
      // + 4 = 7 is two, 3 + 3 + 4 = 10 is three.
      const size_t levels = uid.size() == 4 ? 1 : (uid.size() == 7 ? 2 : 3);
      if (level > levels) {
        r.status = kSimNoAnswer;
        return r;
      }
      Bytes part;
      if (level < levels) {
        const size_t off = (level - 1) * 3;
        // 0x88 is the cascade tag, telling that more UID follows. UID 01 to 07 gives 88 01 02 03
        // at level 1 and 04 05 06 07 at level 2.
        part = {0x88, uid[off], uid[off + 1], uid[off + 2]};
      } else {
        const size_t off = (level - 1) * 3;
        part.assign(uid.begin() + static_cast<long>(off), uid.begin() + static_cast<long>(off) + 4);
      }
      if (request == 0x4E0D) {
        r.data = part;
        return r;
      }
      // A select must repeat the four bytes that 0x4E0D returns for this level.
      if (tx.size() < 4 || !std::equal(part.begin(), part.end(), tx.begin())) {
        r.status = kSimNoAnswer;
        return r;
      }
      // 0x04 tells the reader that the UID is not complete yet. The card's own SAK and the
      // selected flag come only with the last level.
      const uint8_t sak = level < levels ? 0x04 : s->card.sak;
      if (level == levels) s->selected = true;
      r.data = {sak};
      return r;
    }
    case 0x4E0F: {
      for (auto& [id, c] : cards_) {
        // SAK bit 0x20 announces ISO-DEP support. A card without it stays selected for memory
        // commands but gets no session.
        if (c.card.kind == SimCard::kTypeA && c.selected && (c.card.sak & 0x20) && !c.card.ratsFails) {
          c.active = true;
          r.data = c.card.ats;
          return r;
        }
      }
      r.status = kSimNoAnswer;
      return r;
    }
    case 0x4E10:
      r.counted = false;
      r.data = {0xD0};
      return r;
    // Succeeds even when no card was selected, as a halt command has no answer on the air.
    case 0x4E20: {
      for (auto& [id, c] : cards_) {
        if (c.card.kind == SimCard::kTypeA && c.selected) {
          c.halted = true;
          c.selected = false;
          c.active = false;
        }
      }
      r.counted = false;
      return r;
    }
    case 0x4E11: {
      r.counted = false;
      if (tx.empty() || tx.size() < static_cast<size_t>(tx[0]) + 1) {
        r.status = 1;
        return r;
      }
      // The first byte is the body length and bytes after the body are dropped: 02 30 04 FF passes
      // on 30 04.
      return Mifare(Bytes(tx.begin() + 1, tx.begin() + 1 + tx[0]));
    }
    case 0x4E1A: {
      r.counted = false;
      for (auto& [id, c] : cards_) {
        // The first type A card with a frame callback answers; it need not be selected.
        if (c.card.kind == SimCard::kTypeA && c.card.frame) {
          r.data = c.card.frame(tx);
          if (r.data.empty()) r.status = kSimNoAnswer;
          return r;
        }
      }
      r.status = kSimNoAnswer;
      return r;
    }
    default:
      r.status = 1;
      return r;
  }
}

// Models the block memory of the selected type A card, with the command in body[0] and the block
// number in body[1].
ExtNfcSimulator::Reply ExtNfcSimulator::Mifare(const Bytes& body) {
  Reply r;
  CardState* s = nullptr;
  for (auto& [id, c] : cards_) {
    if (c.card.kind == SimCard::kTypeA && c.selected) s = &c;
  }
  if (s == nullptr || body.size() < 2) {
    r.status = kSimNoAnswer;
    return r;
  }
  // A scripted card handles every command itself, and the built-in memory is not touched.
  if (s->card.frame) {
    r.data = s->card.frame(body);
    if (r.data.empty()) r.status = kSimNoAnswer;
    return r;
  }
  const int block = body[1];
  // Any command that names a block creates it. Filling it to 16 bytes right away keeps the fixed
  // indexes below in range.
  Bytes& mem = s->mifare[block];
  if (mem.empty()) mem.assign(16, 0);
  // Reads the first four bytes, lowest first: 0A 00 00 00 is 10.
  auto value = [](const Bytes& b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  };
  const Bytes ack = {0x0A, 0x00};
  switch (body[0]) {
    case 0x60: case 0x61:
      // Authentication succeeds whatever key bytes follow, and the other commands do not depend on
      // it.
      r.data = {0x90, 0x00};
      return r;
    case 0x30:
      r.data = mem;
      return r;
    case 0xA0:
    case 0xA2: {
      // 0xA0 replaces the whole block and needs an 18-byte body; 0xA2 needs 6 bytes and leaves
      // bytes 4 to 15 as they were.
      const size_t n = body[0] == 0xA0 ? 16 : 4;
      if (body.size() != n + 2) {
        r.status = 1;
        return r;
      }
      std::copy(body.begin() + 2, body.end(), mem.begin());
      r.data = ack;
      return r;
    }
    case 0xC0: case 0xC1: {
      if (body.size() != 6) {
        r.status = 1;
        return r;
      }
      const uint32_t delta = value(Bytes(body.begin() + 2, body.end()));
      // Only the transfer value changes; the block keeps its content until 0xB0. The arithmetic is
      // unsigned and wraps, so 0 minus 1 gives 0xFFFFFFFF.
      s->transferValue = body[0] == 0xC1 ? value(mem) + delta : value(mem) - delta;
      r.data = ack;
      return r;
    }
    case 0xC2:
      s->transferValue = value(mem);
      r.data = ack;
      return r;
    case 0xB0: {
      // Stores value, complement and value again in the block named by this command, which may
      // differ from the source. 10 becomes 0A 00 00 00 F5 FF FF FF 0A 00 00 00; bytes 12 to 15
      // stay.
      const uint32_t v = s->transferValue;
      const uint32_t nv = ~v;
      for (int i = 0; i < 4; ++i) {
        mem[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        mem[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(nv >> (8 * i));
        mem[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(v >> (8 * i));
      }
      r.data = ack;
      return r;
    }
    default:
      r.status = kSimNoAnswer;
      return r;
  }
}

ExtNfcSimulator::Reply ExtNfcSimulator::TypeB(unsigned long request, const Bytes& tx) {
  Reply r;
  r.counted = true;
  if (!field_) {
    r.status = kSimNoAnswer;
    return r;
  }
  switch (request) {
    case 0x4E12:
    case 0x4E1F: {
      auto cs = InField(SimCard::kTypeB, request == 0x4E1F);
      if (cs.empty()) {
        r.status = kSimNoAnswer;
      } else if (cs.size() > 1) {
        r.status = kSimCollision;
      } else {
        const SimCard& c = cs[0]->card;
        // 1 + 4 + 4 + 3 = 12 bytes, sent behind a count byte of 12. The identifier and application
        // data must hold four bytes each.
        r.data = {0x50};
        r.data.insert(r.data.end(), c.uid.begin(), c.uid.begin() + 4);
        r.data.insert(r.data.end(), c.atqbAppData.begin(), c.atqbAppData.begin() + 4);
        r.data.insert(r.data.end(), c.atqbProtocol, c.atqbProtocol + 3);
      }
      return r;
    }
    case 0x4E13: {
      // The ATTRIB record arrives in the prefilled reply area, not the send area.
      r.counted = false;
      // The first type B card that is not halted gets the session.
      for (auto& [id, c] : cards_) {
        if (c.card.kind == SimCard::kTypeB && !c.halted) {
          c.selected = true;
          c.active = true;
          r.data = {};
          return r;
        }
      }
      r.status = kSimNoAnswer;
      return r;
    }
    case 0x4E14: {
      r.counted = false;
      if (tx.size() != 5) {
        r.status = 1;
        return r;
      }
      for (auto& [id, c] : cards_) {
        // Bytes 1 to 4 must equal the PUPI. The card is halted even if it had no session.
        if (c.card.kind == SimCard::kTypeB && std::equal(tx.begin() + 1, tx.end(), c.card.uid.begin())) {
          c.halted = true;
          c.active = false;
          return r;
        }
      }
      r.status = kSimNoAnswer;
      return r;
    }
    default:
      r.status = 1;
      return r;
  }
}

ExtNfcSimulator::Reply ExtNfcSimulator::RawB(const Bytes& tx) {
  Reply r;
  if (!field_ || tx.empty()) {
    r.status = kSimNoAnswer;
    return r;
  }
  // Innovatron (B-prime) frames.
  const Bytes apgen = {0x01, 0x0B, 0x3F, 0x80};
  auto innovatron = InField(SimCard::kInnovatron, false);
  // Without an Innovatron card in the field this frame falls through to the CTS cards below.
  if (tx == apgen && !innovatron.empty()) {
    auto& cs = innovatron;
    if (cs.empty()) {
      r.status = kSimNoAnswer;
    } else if (cs.size() > 1) {
      r.status = kSimCollision;
    } else {
      const Bytes& s = cs[0]->card.uid;
      r.data = {0x01, 0x07, s[0], s[1], s[2], s[3], 0x61, 0x00};
    }
    return r;
  }
  // Every path in this branch returns, so a frame starting with 0x11 does not reach the CTS cards.
  if (tx[0] == 0x11 && tx.size() >= 2) {
    CardState* card = nullptr;
    for (auto& [id, c] : cards_) {
      if (c.card.kind == SimCard::kInnovatron && !c.halted) card = &c;
    }
    if (card == nullptr) {
      r.status = kSimNoAnswer;
      return r;
    }
    if (tx[1] == 0x0F && tx.size() == 6) {
      // The frame names the card by its four serial bytes, and only a match opens the session.
      if (!std::equal(tx.begin() + 2, tx.end(), card->card.uid.begin())) {
        r.status = kSimNoAnswer;
        return r;
      }
      card->active = true;
      card->selected = true;
      r.data = {0x11, 0x01};
      return r;
    }
    if (tx[1] == 0x03 || tx[1] == 0x05) {
      // Both codes get the same acknowledgement, but 0x03 also ends the session and halts the
      // card.
      if (tx[1] == 0x03) {
        card->active = false;
        card->halted = true;
      }
      r.data = {0x11, 0x01};
      return r;
    }
    if (!card->active || tx.size() < 3) {
      r.status = kSimNoAnswer;
      return r;
    }
    const bool withValue = (tx[1] & 0xC0) == 0xC0;
    // The length byte counts itself: 11 42 03 AA BB has n = 2 and carries AA BB. Zero is treated
    // as an empty command.
    const size_t n = tx[2] >= 1 ? tx[2] - 1u : 0u;
    if (tx.size() < 3 + n) {
      r.status = kSimNoAnswer;
      return r;
    }
    Bytes cmd(tx.begin() + 3, tx.begin() + 3 + static_cast<long>(n));
    // Without a callback the card answers 6D 00, the ISO 7816 status for an unsupported
    // instruction.
    Bytes data = card->card.apdu ? card->card.apdu(cmd) : Bytes{0x6D, 0x00};
    (void)withValue;
    // Bits 1 to 3 of the control byte are echoed and 0x40 is set, so 0xC2 is answered with 0x42.
    // The length again counts itself: two data bytes give 3.
    r.data = {0x11, static_cast<uint8_t>((tx[1] & 0x0E) | 0x40), static_cast<uint8_t>(data.size() + 1)};
    r.data.insert(r.data.end(), data.begin(), data.end());
    return r;
  }
  // CTS frames.
  auto cts = InField(SimCard::kCts, false);
  if (!cts.empty() && cts[0]->card.frame) {
    r.data = cts[0]->card.frame(tx);
    if (r.data.empty()) r.status = kSimNoAnswer;
    return r;
  }
  // Anything else (the VASUP frame among them) goes unanswered.
  r.status = kSimNoAnswer;
  return r;
}

}  // namespace hostsub
