// The image's built-in bus-error records and the boot register table.
#include <array>

#include "secure/kernel/drivers/buserr/buserr.h"

namespace {

// ---- AHB bus timeout ------------------------------------------------------------

const uint64_t kAbtEnableRegs[1] = {0x0194D040};
// One address per status word, in step with the enable registers; the handler combines the two
// arrays index by index.
const uint64_t kAbtStatusRegs[1] = {0x0194D020};
const ABT_PlatformInfo kAbtPlatform = {"ABT", kAbtEnableRegs, kAbtStatusRegs, 0x0193C000, 229, 1, 0x7FFFFFFF, 0};
// The order is part of the contract: OEM entry i belongs to slave i, and set-up writes i into the
// slave. With b9 = 1 for all of them, bits 0-7 and 13-15 give an enable word of 0xE0FF.
const ABT_SlaveInfo kAbtSlaves[11] = {
    {"PCNOC_0", 0, 0x00023000, 1, 0}, {"PCNOC_1", 1, 0x00024000, 1, 0},
    {"PCNOC_2", 2, 0x00025000, 1, 0}, {"PCNOC_3", 3, 0x00026000, 1, 0},
    {"PCNOC_4", 4, 0x00027000, 1, 0}, {"PCNOC_5", 5, 0x00028000, 1, 0},
    {"PCNOC_6", 6, 0x00029000, 1, 0}, {"PCNOC_7", 7, 0x0002A000, 1, 0},
    {"SNOC_0", 13, 0x08801000, 1, 0}, {"SNOC_1", 14, 0x08800000, 1, 0},
    {"SNOC_2", 15, 0x08803000, 1, 0},
};
// The count has to follow the array, as it bounds the loops and sizes the OEM table.
const ABT_PropData kAbt = {11, kAbtSlaves, &kAbtPlatform};

// ---- Network on chip --------------------------------------------------------------

const NOC_Info kNocs[2] = {
    {"PCNOC", 0x00500000, 226, 0x40},
    {"SNOC", 0x00580000, 225, 0x44},
};
// No dump or start-up registers, and the SNOC bypass is off, so a fatal NoC error under this
// record stops the system.
const NOC_PropData kNoc = {2, kNocs, nullptr, nullptr, 0, nullptr, 0, 0};

// ---- DDR interconnect ---------------------------------------------------------------

constexpr uint16_t kNo = BIMC_REG_ABSENT;
const BIMC_Source kBimcGlobal[1] = {
    {"BRIC INTERRUPT 1", 0x00402000, 0x110, 0x118, 0x11C, {kNo, kNo, kNo, kNo, kNo}}};
const BIMC_Source kBimcDslave[1] = {
    {"DEFAULT SWAY INTERRUPT", 0x00458000, 0x100, 0x108, 0x10C, {0x400, 0x410, 0x420, kNo, kNo}}};
// ADDR1 is absent, so the handler skips it and logs the address and three packet words.
const BIMC_Source kBimcDdr[1] = {
    {"DDR0 SCMO INTERRUPT", 0x00448000, 0x100, 0x108, 0x10C, {0x120, kNo, 0x128, 0x12C, 0x130}}};
// With gps_bypass 0, the handler's bypass is never taken for this record.
const BIMC_PropData kBimc = {211, 1, kBimcGlobal, 1, kBimcDslave, 1, kBimcDdr, 0, 0};

// ---- Register table of the block at 0x004b4000 -------------------------------------
// Groups open with 0x8004xxxx; the words after an opener carry four byte
// fields. Seven blocks 0x400 apart repeat the same words.

constexpr uint32_t kRegTableWords = 355;

// Fills exactly 355 words: 8 in the head, 4 groups of 15, then 7 blocks of 41 (three openers and 9
// + 9 + 20 words).
constexpr std::array<uint32_t, kRegTableWords> reg_table_build() {
  std::array<uint32_t, kRegTableWords> t{};
  uint32_t n = 0;
  const uint32_t head[8] = {0x80040002, 0x01020100, 0x01040102, 0x012c0104,
                            0x01100110, 0x01100710, 0x01100110, 0x01040160};
  for (uint32_t w : head) t[n++] = w;
  const uint32_t openers[4] = {0x800400ff, 0x80040210, 0x800402a0, 0x80040320};
  for (uint32_t g = 0; g < 4; ++g) {
    t[n++] = openers[g];
    // Byte 2 numbers the words across all four groups, while the low byte restarts in each. Group
    // 1, word 2 gives 0x01100104.
    for (uint32_t i = 0; i < 14; ++i) t[n++] = 0x01000100u | ((g * 14 + i) << 16) | (i << 1);
  }
  for (uint32_t block = 0x800; block <= 0x2000; block += 0x400) {
    const uint32_t sub[3] = {0x10, 0x80, 0x120};
    const uint32_t words[3] = {9, 9, 20};
    for (uint32_t s = 0; s < 3; ++s) {
      t[n++] = 0x80040000u | (block + sub[s]);
      for (uint32_t i = 0; i < words[s]; ++i) {
        // The index is ORed in, not added, and bit 8 is already set, so words 2 and 3 are both
        // 0x01100310.
        uint32_t w = 0x01100110u | (i << 8);
        // The last two words of a block's third group are closing words.
        if (s == 2 && i == words[s] - 2) w = 0x01040100;
        if (s == 2 && i == words[s] - 1) w = 0x00000000;
        t[n++] = w;
      }
    }
  }
  return t;
}

constexpr std::array<uint32_t, kRegTableWords> kRegTable = reg_table_build();
static_assert(kRegTable[kRegTableWords - 2] == 0x01040100 && kRegTable[kRegTableWords - 1] == 0,
              "the table ends with its two closing words");
// The head and the groups take 8 + 60 = 68 words, so index 68 must hold the opener 0x800 + 0x10.
static_assert(kRegTable[8 + 4 * 15] == 0x80040810, "the first repeated block follows the four groups");

}  // namespace

const ABT_PropData *buserr_builtin_abt() { return &kAbt; }
const NOC_PropData *buserr_builtin_noc() { return &kNoc; }
const BIMC_PropData *buserr_builtin_bimc() { return &kBimc; }

const uint32_t *zazez_reg_block_4b4000_table(uint32_t *count) {
  // The count is optional; the table has static storage and must not be freed.
  if (count != nullptr) *count = kRegTableWords;
  return kRegTable.data();
}
