// A model of the inline crypto engine's key slots for the kernel tests.
#ifndef SECURE_KERNEL_TESTS_ICE_SLOT_MODEL_H
#define SECURE_KERNEL_TESTS_ICE_SLOT_MODEL_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "hostsub/securehw.h"

namespace ice_slot_model {

// The inline crypto engine's key slots, from their register description:
// 32 slots of 128 bytes (second key half at 0x00, first at 0x20, status at
// 0x40 cleared by a write to 0x44, configuration at 0x60) and the control
// word at 0x5C whose bit 4 opens key and configuration writes. A key is
// accepted (status bytes 0 and 2 read 0xFF) once all sixteen words of the
// slot were written since the status was cleared.
struct ice_model : securehw::device_model {
  static constexpr uint64_t kBase = 0x07805000;
  uint32_t control = 0;
  struct slot {
    uint32_t words[16] = {};
    uint32_t written = 0;  // mask of words written since the status was cleared
    uint32_t config = 0;
    uint32_t writes = 0;
  } slots[32];
  uint32_t read(uint64_t pa) override {
    const uint64_t off = pa - kBase;
    if (off == 0x5C) return control;
    const slot &s = slots[off / 128];
    const uint64_t r = off % 128;
    if (r < 0x40) return 0;  // key registers read as zero
    if (r == 0x40) return s.written == 0xFFFF ? 0x00FF00FFu : 0;
    if (r == 0x60) return s.config;
    return 0;
  }
  void write(uint64_t pa, uint32_t v) override {
    const uint64_t off = pa - kBase;
    if (off == 0x5C) {
      control = v;
      return;
    }
    slot &s = slots[off / 128];
    const uint64_t r = off % 128;
    if (r == 0x44) {
      s.written = 0;
      return;
    }
    if ((control & 0x10) == 0) return;  // closed: key and configuration writes are dropped
    if (r < 0x40) {
      s.words[r / 4] = v;
      s.written |= 1u << (r / 4);
      ++s.writes;
    } else if (r == 0x60) {
      s.config = v;
    }
  }
  std::vector<uint8_t> half(uint32_t n, bool first) const {
    std::vector<uint8_t> b(32);
    std::memcpy(b.data(), slots[n].words + (first ? 8 : 0), 32);
    return b;
  }
};

}  // namespace ice_slot_model

#endif  // SECURE_KERNEL_TESTS_ICE_SLOT_MODEL_H
