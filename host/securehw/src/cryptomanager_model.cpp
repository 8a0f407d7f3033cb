// Model of the CryptoManager security core (feature words, OTP, TRNG and a
// sequencer that takes RSB / DSB inputs) and of its key-manager slot
// interface. The sequencer of this model follows a small convention for its
// test blobs: INPUT1 word 0 bit 0 asks for a DSB (INPUT3 and INPUT4 follow),
// bit 1 for a key exchange (256 bytes of output), bit 2 makes the sequence
// end early with an error; words 1 and 2 give the INPUT2 and INPUT4 word
// counts.
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "hostsub/securehw.h"

namespace securehw::ce {
namespace {

// The command block at kKmCmdBase lies below kKmBase, and kmm_device relies on that order to tell
// its two windows apart.
constexpr uint64_t kCmBase = 0x000AC000, kKmBase = 0x000AB000, kKmCmdBase = 0x000A8100;

struct cmm_slot {
  bool valid = false;
  uint32_t key_id = 0;
  std::vector<uint8_t> key;
};

struct cmm_state {
  std::recursive_mutex m;
  uint32_t state = 1;
  uint32_t regs[0x100 / 4] = {};
  std::array<uint32_t, 2048> features{};
  std::array<std::array<uint32_t, 256>, 2> otp{};
  uint32_t feat_status = 0, feat_data = 0, otp_status = 0, otp_data = 0;
  // Sequencer.
  uint32_t in_words = 0, expect = 0, flags = 0, n2 = 0, n4 = 0;
  uint32_t out_left = 0;
  uint32_t last_input = 0;
  // Key manager.
  uint32_t slot_count = 0;
  std::vector<cmm_slot> slots;
  uint32_t km_status = 0;
  bool km_fail = false;
  // Slot picked by the last read of a slot's first register. The key words are served from this
  // slot, so that read has to come before the key is fetched.
  uint32_t km_checked = 0;
  uint32_t km_busy_reads = 0;
};

// The object is never deleted, so its lock and data stay usable while other statics are being
// destroyed at exit.
cmm_state &C() {
  static cmm_state *s = new cmm_state;
  return *s;
}

// The caller holds the lock. With flags 1, n2 = 3 and n4 = 4 the states run 2 (69 words), 4 (3
// words), 6 (65 words), 8 (4 words) and end in 11. With flags 0 the sequence ends in state 10
// right after state 4.
void cmm_after_input(cmm_state &s) {
  // Called when a phase's words are all in.
  switch (s.state) {
    case 2:
      if ((s.flags & 4) != 0) {
        s.state = 22;
        s.regs[0x034 / 4] = 0x0BAD;
        s.regs[0x018 / 4] = 0x11;
        s.regs[0x01C / 4] = 0x22;
      } else {
        s.state = 4;
        s.expect = s.n2;
      }
      break;
    case 4:
      // Bit 0 is tested first, so a blob with both bits set takes the DSB path and never reaches
      // the output state.
      if ((s.flags & 1) != 0) {
        s.state = 6;
        s.expect = 65;
      } else if ((s.flags & 2) != 0) {
        s.state = 12;
        // 64 words make up the 256 bytes of output. With the four extra words it takes 68 writes
        // to offset 0x030 to leave state 12; reading that offset takes nothing away.
        s.out_left = 64 + 4;
      } else {
        s.state = 10;
      }
      break;
    case 6:
      s.state = 8;
      s.expect = s.n4;
      break;
    case 8:
      s.state = 11;
      break;
    default:
      break;
  }
  // The next phase counts from zero; a leftover count would end it too soon.
  s.in_words = 0;
}

class cmm_device : public device_model {
 public:
  uint32_t read(uint64_t pa) override {
    cmm_state &s = C();
    std::lock_guard<std::recursive_mutex> g(s.m);
    const uint32_t off = static_cast<uint32_t>(pa - kCmBase);
    switch (off) {
      case 0x008: return s.state;
      case 0x02C: return s.last_input;
      case 0x030: return 0xC0DE0000u | s.out_left;
      case 0x044: return s.feat_status;
      case 0x048: return s.feat_data;
      case 0x054: return s.otp_status;
      case 0x058: return s.otp_data;
      case 0x0E4: return 32u | (32u << 16);
      default: return off < 0x100 ? s.regs[off / 4] : 0;
    }
  }
  void write(uint64_t pa, uint32_t v) override {
    cmm_state &s = C();
    std::lock_guard<std::recursive_mutex> g(s.m);
    const uint32_t off = static_cast<uint32_t>(pa - kCmBase);
    switch (off) {
      case 0x028: {
        const uint32_t cmd = v & 0xFF;
        // In these states a command is dropped whole: neither the state nor the stored command
        // register changes.
        if (s.state >= 17 && s.state <= 19) break;
        if (s.state >= 23) break;
        if (cmd == 1) s.state = 1;
        else if (cmd == 2) s.state = 15;
        else if (cmd == 4) s.state = s.regs[0x03C / 4] != 0 ? 21 : 1;  // a TRNG fault ends elsewhere
        else if (cmd == 6) s.state = 10;
        s.regs[0x028 / 4] = v;
        break;
      }
      case 0x02C:
        s.last_input = v;
        // The first word after idle opens the sequence and also counts as its word 0, because
        // control runs on into the tests below. That same word therefore supplies the flags.
        if (s.state == 1) {
          s.state = 2;
          s.in_words = 0;
          s.expect = 69;
        }
        if (s.state == 2 && s.in_words < 3) {
          if (s.in_words == 0) s.flags = v;
          if (s.in_words == 1) s.n2 = v;
          if (s.in_words == 2) s.n4 = v;
        }
        if (s.state == 2 || s.state == 4 || s.state == 6 || s.state == 8) {
          if (++s.in_words >= s.expect) cmm_after_input(s);
        }
        break;
      case 0x030:
        if (s.state == 12 && s.out_left > 0 && --s.out_left == 0) s.state = 10;
        break;
      case 0x040: {
        // The value written is a bit number: 60064 / 32 = 1877, which falls in the range below and
        // reads register 0x084. The mask keeps the index inside the 2048 feature words.
        const uint32_t word = (v / 32) & 0x7FF;
        s.feat_status = 2u << 24;
        if (word >= 1876 && word < 1876 + 16) {
          s.feat_data = s.regs[(0x080 + 4 * (word - 1876)) / 4];
        } else {
          s.feat_data = s.features[word];
        }
        break;
      }
      case 0x050: {
        const uint32_t space = (v >> 24) & 1, idx = v & 0xFFFF;
        s.otp_status = 2u << 24;
        s.otp_data = idx < 256 ? s.otp[space][idx] : 0;
        break;
      }
      default:
        if (off < 0x100) s.regs[off / 4] = v;
        break;
    }
  }
};

class kmm_device : public device_model {
 public:
  uint32_t read(uint64_t pa) override {
    cmm_state &s = C();
    std::lock_guard<std::recursive_mutex> g(s.m);
    if (pa < kKmBase) {
      if (pa >= kKmCmdBase + 0x100) {
        // Word i covers bytes 4i to 4i + 3 of the key, so offset 0x104 gives bytes 4 to 7. A word
        // not wholly inside the key reads as 0.
        const uint32_t i = static_cast<uint32_t>(pa - kKmCmdBase - 0x100) / 4;
        if (s.km_checked < s.slots.size()) {
          const auto &k = s.slots[s.km_checked].key;
          uint32_t w = 0;
          if (4 * i + 4 <= k.size()) std::memcpy(&w, k.data() + 4 * i, 4);
          return w;
        }
      }
      return 0;
    }
    const uint32_t off = static_cast<uint32_t>(pa - kKmBase);
    if (off == 0x004) return s.slot_count & 0xF;
    if (off == 0x00C) {
      // Reading has a side effect: the first status read after an accepted command shows bit 1
      // set, the next one no longer does.
      if (s.km_busy_reads > 0) {
        --s.km_busy_reads;
        return s.km_status | 2;
      }
      return s.km_status;
    }
    if (off >= 0x010) {
      // Slots are 16 bytes apart: offset 0x038 gives n = 2 and f = 8, the status word of slot 2.
      const uint32_t n = (off - 0x010) / 16, f = (off - 0x010) % 16;
      if (n < s.slots.size()) {
        if (f == 0) {
          s.km_checked = n;
          return (s.slots[n].key_id & 0x3FF) << 6;
        }
        if (f == 8) return (s.slots[n].valid ? 1u : 0u) | (s.slots[n].key.size() == 32 ? 0x40u : 0u);
      }
    }
    return 0;
  }
  void write(uint64_t pa, uint32_t v) override {
    cmm_state &s = C();
    std::lock_guard<std::recursive_mutex> g(s.m);
    if (pa == kKmCmdBase) {
      // An armed failure swallows one command. Nothing is carried out, the busy count is left
      // alone, and bit 2 stays set until the status register is overwritten.
      if (s.km_fail) {
        s.km_fail = false;
        s.km_status |= 4;
        return;
      }
      s.km_busy_reads = 1;  // busy until the next status read
      if ((v & 0xF) == 6) {
        const uint32_t n = v >> 4;
        if (n < s.slots.size()) s.slots[n] = cmm_slot{};
      }
      return;
    }
    if (pa == kKmBase + 0x00C) s.km_status = v;
  }
};

}  // namespace

// The state is set up under the lock before the devices are attached, so the first access already
// meets a reset core. The device objects hold no data of their own, which is why kmm_device can be
// attached twice.
void install_cryptomanager(uint32_t slot_count) {
  cmm_state &s = C();
  {
    std::lock_guard<std::recursive_mutex> g(s.m);
    s.state = 1;
    std::memset(s.regs, 0, sizeof(s.regs));
    s.regs[0x000 / 4] = 0x00C4A1;
    s.regs[0x004 / 4] = 0x0102;
    s.regs[0x0F0 / 4] = 0x11223344;
    s.regs[0x0F4 / 4] = 0x55667788;
    s.regs[0x0F8 / 4] = 0x99AABBCC;
    s.regs[0x0FC / 4] = 0x0000DDEE;
    // The value follows from the index: word 3 holds 0x03030303. From word 256 on the product
    // wraps in 32 bits.
    for (uint32_t i = 0; i < s.features.size(); ++i) s.features[i] = i * 0x01010101u;
    for (auto &sp : s.otp) sp.fill(0);
    s.slot_count = slot_count;
    s.slots.assign(slot_count, cmm_slot{});
    s.km_status = 0;
    s.km_fail = false;
    s.km_busy_reads = 0;
  }
  attach_device(kCmBase, 0x100, std::make_shared<cmm_device>());
  attach_device(kKmBase, 0x100, std::make_shared<kmm_device>());
  attach_device(kKmCmdBase, 0x200, std::make_shared<kmm_device>());
}

// A slot number beyond the installed count is ignored, so install_cryptomanager() has to run
// first; running it again empties the slots.
void km_load_slot(uint32_t slot, uint32_t key_id, const std::vector<uint8_t> &key) {
  std::lock_guard<std::recursive_mutex> g(C().m);
  if (slot < C().slots.size()) C().slots[slot] = cmm_slot{true, key_id, key};
}
void km_fail_next() {
  std::lock_guard<std::recursive_mutex> g(C().m);
  C().km_fail = true;
}
void cm_set_state(uint32_t state) {
  std::lock_guard<std::recursive_mutex> g(C().m);
  C().state = state;
}
uint32_t cm_state() {
  std::lock_guard<std::recursive_mutex> g(C().m);
  return C().state;
}
void cm_set_otp_word(uint32_t space, uint32_t index, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(C().m);
  if (index < 256) C().otp[space & 1][index] = value;
}

}  // namespace securehw::ce
