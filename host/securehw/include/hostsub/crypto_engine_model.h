// Test-side control of the simulated crypto engine (a peripheral behind the
// BAM model at kBamBase), and of the
// CryptoManager block with its key-manager slots.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hostsub/bam_model.h"

namespace securehw::ce {

constexpr uint64_t kEngineBase = 0x0073A000ull;
constexpr uint64_t kBamBase = 0x00704000ull;
constexpr uint32_t kVersion50 = 0x05000000u;  // major 5, minor 0
constexpr uint32_t kVersion53 = 0x05030000u;

// Attaches a fresh engine of the given version register value (state and
// counters reset). The fixed test hardware keys are loaded.
void install(uint32_t version);
// The engine's BAM (attached by the first install, kept afterwards).
std::shared_ptr<bam_model> bam();
// The fixed test hardware keys (key 0 and key 1, 32 bytes each).
std::array<uint8_t, 32> hw_key(uint32_t which);

// Fault injection on the engine's BAM: the next n descriptor submissions
// find the pipe disabled; while polls fail is set the pipes show themselves
// stopped, so a polling driver sees no completion. The next engine
// operation reports a MAC check failure.
void fail_transfers(uint32_t n);
void fail_polls(bool on);
void fail_next_mac();

struct stats {
  uint32_t operations;      // engine operations run
  uint32_t locks, unlocks;  // LOCK / UNLOCK command descriptors
  uint32_t data_in_descriptors;
  uint32_t data_out_descriptors;
  uint32_t bad_streams;     // output stream and output descriptors did not match
};
stats counters();
// Command elements {register, data, mask} of the last command descriptor
// that started an engine operation.
std::vector<std::array<uint32_t, 3>> last_command_list();

// The CryptoManager block (0x000AC000) and its key-manager slot interface
// (0x000AB000, 0x000A8100): count slots, each able to hold one key.
void install_cryptomanager(uint32_t slot_count);
// Puts a key into a key-manager slot as a sequence would (valid, key id).
void km_load_slot(uint32_t slot, uint32_t key_id, const std::vector<uint8_t> &key);
// Makes the key manager report an error on its next operation.
void km_fail_next();
// The CryptoManager state register value.
void cm_set_state(uint32_t state);
uint32_t cm_state();
// Raw OTP word of a space (for OTP reads).
void cm_set_otp_word(uint32_t space, uint32_t index, uint32_t value);

}  // namespace securehw::ce
