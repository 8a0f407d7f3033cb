/*
 * Sends a request through a 1024-byte ring in message RAM and blocks until its acknowledgement
 * arrives in a second ring. A send drops old acknowledgements, waits for room, copies the packet
 * in, publishes the write index, raises the interrupt and waits in receive(). Sends share one
 * buffer and message counter, so calls must not overlap. A bad index or reply ends in stuck(),
 * which does not return.
 */
#include "secure/kernel/drivers/rpm/rpm.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kRxRead = 0x00063024, kRxWrite = 0x00063028, kState = 0x0006302c,
                   kTxDone = 0x00063040, kTxRead = 0x00063050, kTxWrite = 0x00063054,
                   kShared = 0x000631d0, kRxFifo = 0x00063800, kTxFifo = 0x00063c00;
constexpr uint64_t kSignals[] = {0x00063030, 0x00063034, 0x00063038, 0x00063048, 0x0006304c};
constexpr uint32_t kFifo = 1024;
constexpr uint32_t kService = 0x00716572;  // "req"
constexpr uint32_t kMsgKey = 0x2367736d;   // "msg#"

uint8_t g_request[28 + ZAZEZ_RPM_MAX_DATA];
uint32_t g_msg = 0;
bool g_open = false;

void wr(uint64_t a, uint32_t v) { std::memcpy(zazez_port_phys_ptr(a, 4), &v, 4); }

// A broken contract with the power manager is unrecoverable.
[[noreturn]] void stuck() { zazez_cpu_spin_forever(0x0B011004); }

// The result indexes a 1024-byte FIFO, so 1024 or more stops the CPU. Acquire order keeps later
// FIFO reads behind the index load.
uint32_t index_at(uint64_t a) {
  const uint32_t v = __atomic_load_n(static_cast<uint32_t *>(zazez_port_phys_ptr(a, 4)), __ATOMIC_ACQUIRE);
  if (v >= kFifo) stuck();
  return v;
}

uint32_t fifo_write(uint32_t at, const uint8_t *p, uint32_t n) {
  auto *fifo = static_cast<uint8_t *>(zazez_port_phys_ptr(kTxFifo, kFifo));
  for (uint32_t i = 0; i < n; ++i) {
    fifo[at] = p[i];
    at = (at + 1) % kFifo;
  }
  return at;
}

uint32_t receive(uint32_t msg, bool polling) {
  const auto *fifo = static_cast<const uint8_t *>(zazez_port_phys_ptr(kRxFifo, kFifo));
  uint32_t read = 0, write = 0, avail = 0;
  for (;;) {
    read = index_at(kRxRead);
    write = index_at(kRxWrite);
    // Counts across the wrap: read 1000 and write 16 give 16 + 1024 - 1000 = 40, one whole
    // acknowledgement.
    avail = write >= read ? write - read : write + kFifo - read;
    if (polling && avail == 0) return 0;
    if (avail >= 4) break;
  }
  uint32_t len = 0;
  std::memcpy(&len, fifo + (read & ~3u), 4);
  while (avail < len + 20) {
    write = index_at(kRxWrite);
    avail = write >= read ? write - read : write + kFifo - read;
  }
  if (len != 20) stuck();
  uint8_t payload[20];
  uint32_t at = (read + 20) % kFifo;
  for (uint8_t &b : payload) {
    b = fifo[at];
    at = (at + 1) % kFifo;
  }
  // The payload must be copied out before the new read index gives its space back.
  zazez_dmb();
  __atomic_store_n(static_cast<uint32_t *>(zazez_port_phys_ptr(kRxRead, 4)), at, __ATOMIC_RELEASE);
  zazez_port_mmio_write32(ZAZEZ_RPM_IRQ_REG, 0);
  if (!polling) {
    uint32_t w[5];
    std::memcpy(w, payload, sizeof(w));
    if (w[0] != kService || w[2] != kMsgKey || w[3] != 4 || w[4] != msg) stuck();
  }
  return 1;
}

}  // namespace

void zazez_rpm_reset() {
  g_msg = 0;
  g_open = false;
}

uint32_t zazez_rpm_is_ready() { return zazez_port_mmio_read32(ZAZEZ_RPM_READY_REG) & 2; }
void zazez_rpm_clear_ready() { zazez_port_mmio_write32(ZAZEZ_RPM_READY_REG, 0); }

uint64_t zazez_rpm_set_shared_word(uint64_t value) {
  wr(kShared, static_cast<uint32_t>(value));
  return value;
}

uint32_t zazez_rpm_send_request(uint32_t type, uint32_t id, uint32_t set, const void *data, uint32_t length) {
  if (zazez_rpm_is_ready() == 0) return 0;
  if (!g_open) {
    wr(kState, 2);
    for (uint64_t s : kSignals) wr(s, 1);
    g_open = true;
  }
  if (length > ZAZEZ_RPM_MAX_DATA) stuck();
  std::memset(g_request, 0, sizeof(g_request));
  // Leftover acknowledgements are dropped unchecked, so the final wait does not take one for the
  // reply to this message.
  while (receive(0, true) != 0) {
  }
  // The length word leaves out itself and the service word: 12 data bytes give 32 here, 40 in the
  // packet header and 60 in the FIFO.
  const uint32_t header[7] = {kService, length + 20, ++g_msg, set, type, id, length};
  std::memcpy(g_request, header, sizeof(header));
  if (length != 0) std::memcpy(g_request + 28, data, length);
  uint32_t write = 0;
  for (;;) {
    const uint32_t read = index_at(kTxRead);
    write = index_at(kTxWrite);
    // Four bytes stay unused so that a full ring cannot look empty: equal indexes give 1020, write
    // 100 with read 40 gives 960.
    const uint32_t room = read > write ? read - write - 4 : read - write + 1020;
    if (room >= 20 + 28 + ZAZEZ_RPM_MAX_DATA) break;
  }
  uint8_t packet[20] = {};
  const uint32_t payload = length + 28;
  std::memcpy(packet, &payload, 4);
  write = fifo_write(write, packet, 20);
  write = fifo_write(write, g_request, 28 + length);
  // The packet must be in the FIFO before the index that exposes it, and the index must be out
  // before the interrupt.
  zazez_dmb();
  __atomic_store_n(static_cast<uint32_t *>(zazez_port_phys_ptr(kTxWrite, 4)), write, __ATOMIC_RELEASE);
  wr(kTxDone, 1);
  zazez_dmb();
  zazez_port_mmio_write32(ZAZEZ_RPM_IRQ_REG, 1);
  receive(g_msg, false);
  return 1;
}

uint32_t zazez_rpm_clk0_enable() {
  const uint32_t kv[3] = {zazez_rpm_word("Enab"), 4, 1};
  return zazez_rpm_send_request(zazez_rpm_word("clk0"), 0, 0, kv, sizeof(kv));
}
