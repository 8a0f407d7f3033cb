/*
 * Runs fixed register sequences that power up, release from reset and shut down a peripheral
 * processor picked by type number. The three public functions only dispatch on the type; the work
 * sits in the sequences, which reach hardware through small read-modify-write helpers that add a
 * barrier and then a poll or a delay. No state is kept here, so the caller has to call power up,
 * release and shutdown in that order.
 */
#include "secure/kernel/drivers/power/subsys_power.h"

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/port/port.h"

void zazez_busywait_us(uint32_t us);

namespace {

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) { zazez_port_mmio_write32(a, v); }
// `keep` names the bits that survive, not the bits to clear, so a field being changed must be
// absent from `keep` and present in `set`.
void rmw(uint64_t a, uint32_t keep, uint32_t set) { wr(a, (rd(a) & keep) | set); }
void wait(uint32_t us) { zazez_busywait_us(us); }

// Up to 50 reads for bit 31 clear (a branch clock that started), 1 us apart.
bool poll50(uint64_t a) {
  for (uint32_t i = 0; i < 50; ++i) {
    if ((rd(a) & 0x80000000u) == 0) return true;
    // No read follows the last attempt, so its delay is left out: 50 reads have at most 49 waits
    // between them.
    if (i + 1 < 50) wait(1);
  }
  return false;
}

bool rmw_poll(uint64_t a, uint32_t keep, uint32_t set) {
  rmw(a, keep, set);
  zazez_dmb();
  return poll50(a);
}

void rmw_wait(uint64_t a, uint32_t keep, uint32_t set, uint32_t us) {
  rmw(a, keep, set);
  zazez_dmb();
  wait(us);
}

int32_t power_up_0() {
  wr(0x01810000, 1);
  zazez_dmb();
  wait(200);
  wr(0x01810000, 0);
  zazez_dmb();
  wait(200);
  // A poll that times out returns 0 at once; the writes made before it stay in place.
  if (!rmw_poll(0x0181C004, 0xF0008002, 1)) return 0;
  rmw_wait(0x0C004000, 0x80000006, 0, 20);
  rmw_wait(0x0C006000, 0x80000002, 0, 20);
  rmw_wait(0x0C007000, 0xF8FF0FFF, 0x5000, 20);
  rmw_wait(0x0C019000, 0x81FF7F03, 0x10, 20);
  if (!rmw_poll(0x0C022000, 0x81FF7FF2, 1)) return 0;
  if (!rmw_poll(0x0C022004, 0x80000002, 1)) return 0;
  wr(0x0C20003C, 1);
  if (!rmw_poll(0x0C200038, 0x80000000, 1)) return 0;
  if (!rmw_poll(0x01872000, 0x80007FF2, 1)) return 0;
  rmw(0x0C200014, 0x1FF0, 7);
  rmw_wait(0x0C200030, 0x0E7C0000, 0x01000000, 2);
  rmw(0x0C200030, 0x0D7C0000, 0x02000000);
  rmw(0x0C200030, 0x0F3C0000, 0);
  rmw(0x0C200030, 0x0F740000, 0x00080000);
  rmw(0x0C200030, 0x0F780000, 0x00040000);
  // Bits are added from 19 down while those already set are kept: from zero the register goes
  // 0x80000, 0xC0000 and so on to 0xFFFFF.
  for (int32_t i = 19; i >= 0; --i) rmw_wait(0x0C2000B0, 0xFFFFF, 1u << i, 2);
  wr(0x0C200030, 0x031FFFFF);
  wr(0x0C200030, 0x030FFFFF);
  // Low bits written as 7 above become 5 here; bit 0 stays set until zazez_subsys_release_reset
  // clears it and leaves 4.
  rmw(0x0C200014, 0x1FF5, 0);
  wr(0x0C200020, 0x102);
  return 1;
}

void shutdown_2() {
  wr(0x01952000, 1);
  wait(60);
  bool acked = (rd(0x01952004) & 1) != 0;
  // One wait and up to five re-checks of 60 us each bound the acknowledgement to 360 us.
  for (uint32_t k = 1; !acked && k <= 5; ++k) {
    wait(60);
    if ((rd(0x01952004) & 1) != 0) {
      // Seen only at the fifth re-check, the acknowledgement is too late
      // for the second check.
      acked = k < 5;
      break;
    }
  }
  if (acked && (rd(0x01952008) & 1) == 0) {
    for (uint32_t k = 0; k < 5; ++k) {
      wait(10);
      if ((rd(0x01952008) & 1) != 0) break;
    }
  }
  // The request is dropped and the reset pulsed however the two waits ended; no failure reaches
  // the caller.
  wr(0x01952000, 0);
  wr(0x01811000, 1);
  wait(1000);
  wr(0x01811000, 0);
}

int32_t shutdown_0() {
  if (!rmw_poll(0x0181C004, 0xF0008002, 1)) return 0;
  if (!rmw_poll(0x0C006004, 0x81FF7FF2, 1)) return 0;
  if (!rmw_poll(0x0C004004, 0x81FF7FF2, 1)) return 0;
  if (!rmw_poll(0x0C007004, 0x80000002, 1)) return 0;
  if (!rmw_poll(0x0C01B000, 0x81FF7FF2, 1)) return 0;
  if (!rmw_poll(0x0C01F000, 0x81FF7FF2, 1)) return 0;
  rmw(0x0C007008, 0xC0000FF0, 0);
  rmw(0x0C007000, 0xF8FFFFFE, 1);
  while ((rd(0x0C007008) >> 30) != 2) wait(2);
  // A set bit 0 means this handshake is already done, so it is skipped.
  if ((rd(0x01954024) & 1) == 0) {
    (void)rd(0x01954014);
    wr(0x01954014, 1);
    while ((rd(0x0195401C) & 1) == 0) wait(2);
  }
  rmw(0x0C200030, 0x0F0C0000, 0x00700000);
  rmw(0x0C200020, 0x30D, 0);
  (void)rd(0x0C2000B0);
  wr(0x0C2000B0, 0);
  rmw(0x0C200014, 0x1FF2, 5);
  rmw(0x0C200030, 0x0E7C0000, 0);
  rmw(0x0C006000, 0x80000002, 1);
  wait(2);
  while ((rd(0x0C006000) & 1) == 0) {
  }
  wr(0x01810000, 1);
  zazez_dmb();
  wait(200);
  (void)rd(0x01954014);
  // Takes back the 1 written before the handshake, while 0x01810000 is still held at 1.
  wr(0x01954014, 0);
  wr(0x01810000, 0);
  zazez_dmb();
  wait(200);
  return 1;
}

}  // namespace

int32_t zazez_subsys_power_up(uint32_t type) {
  switch (type) {
    case 0:
      return power_up_0();
    case 2:
      wr(0x01811000, 0);
      zazez_dsb();
      wait(2);
      return 1;
    case 5:
      return 1;
    default:
      return 0;
  }
}

int32_t zazez_subsys_release_reset(uint32_t type) {
  switch (type) {
    case 0:
      rmw(0x0C200014, 0x1FF6, 0);
      wait(5);
      return 1;
    case 2:
      rmw(0x0A21B034, 0x800F7FF2, 1);
      rmw(0x0A21B030, 0x800F7FF2, 1);
      rmw(0x0A21C040, 0xE, 1);
      // The loops below wait for bit 31 set in this register but clear in the two clock registers.
      rmw(0x0A21B024, 0xF8FFF7FE, 0);
      while ((rd(0x0A21B024) & 0x80000000u) == 0) {
      }
      while ((rd(0x0A21B034) & 0x80000000u) != 0) {
      }
      while ((rd(0x0A21B030) & 0x80000000u) != 0) {
      }
      rmw(0x0A21C04C, 0x3F7, 0);
      wr(0x0A21B1E0, 0x15);
      return 1;
    case 5:
      rmw(0x01860000, 0xE, 0);
      return 1;
    default:
      return 0;
  }
}

int32_t zazez_subsys_shutdown(uint32_t type) {
  switch (type) {
    case 0:
      return shutdown_0();
    case 5:
      // Type 5 sets the bit its release cleared, then shares type 2's sequence.
      rmw(0x01860000, 0xE, 1);
      shutdown_2();
      return 1;
    case 2:
      shutdown_2();
      return 1;
    default:
      return 0;
  }
}
