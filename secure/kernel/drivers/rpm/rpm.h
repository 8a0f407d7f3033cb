// Request channel to the resource power manager: request packets in a
// transmit FIFO of its message RAM, an interrupt, and a wait for the
// acknowledgement that carries the request's message number.
#pragma once

#include <cstdint>

constexpr uint64_t ZAZEZ_RPM_READY_REG = 0x01956000;
constexpr uint64_t ZAZEZ_RPM_IRQ_REG = 0x0B011004;
constexpr uint32_t ZAZEZ_RPM_MAX_DATA = 256;

// Four-character resource types and keys, first character in the low byte.
constexpr uint32_t zazez_rpm_word(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

uint32_t zazez_rpm_send_request(uint32_t type, uint32_t id, uint32_t set, const void *data, uint32_t length);
uint32_t zazez_rpm_clk0_enable();
uint32_t zazez_rpm_is_ready();
void zazez_rpm_clear_ready();
uint64_t zazez_rpm_set_shared_word(uint64_t value);
// Forgets the channel state (a fresh boot).
void zazez_rpm_reset();
