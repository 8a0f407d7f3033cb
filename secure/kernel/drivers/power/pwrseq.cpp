/*
 * Drives the power sequencers of eight CPUs, two clusters and the CCI through memory-mapped
 * registers, from a static table with one row per block. Init derives a block's register base,
 * writes its configuration, loads its byte programs into sequence memory and records each load
 * address, which SelectMode and GetActiveMode later rely on. Calls that take an instance are
 * refused until Init has set its base, while the low-level setters take a raw base and trust it.
 * Most register updates are read-modify-write with no lock here, so callers must serialise calls
 * on the same block.
 */
#include "secure/kernel/drivers/power/pwrseq.h"

#include <cstring>

#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kControl = 0x000, kDelays = 0x004, kPowerControl = 0x00C, kPmicData = 0x040,
                   kSequence = 0x400, kStatus900 = 0x900, kIdentity = 0xC04, kStatus = 0xC0C,
                   kStatus2 = 0xC10, kReset = 0xC1C;
// Bits 13-16 and 23 of the control register are never written as 1.
constexpr uint32_t kControlWritable = ~0x0081E000u;

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) { zazez_port_mmio_write32(a, v); }
// Masks the value so that the bits that must stay 0 are dropped even if the caller read them back
// as 1.
void control(uint64_t regs, uint32_t v) { wr(regs + kControl, v & kControlWritable); }

// Programs, in hexadecimal as the sequencers run them.
const uint8_t kOne[] = {0x03, 0x0f};
// The 36 bytes serve both CPU modes 3 and 4, which differ in their records only by mode number.
const uint8_t kCpuDeep[] = {0x50, 0x2b, 0x30, 0x40, 0x00, 0xc0, 0x14, 0x3b, 0x24, 0x3b, 0x80, 0x92,
                            0x1b, 0x50, 0x03, 0x76, 0x76, 0x0b, 0x50, 0x2b, 0x7b, 0x92, 0x1b, 0x80,
                            0x24, 0x3b, 0x14, 0x3b, 0x70, 0x70, 0xc0, 0x04, 0x46, 0x30, 0x50, 0x0f};
const uint8_t kCl3[] = {0xb0, 0x7b, 0x48, 0x26, 0x6b, 0xb0, 0x03, 0x2f, 0x1b,
                        0xb0, 0x7b, 0x26, 0x6b, 0x58, 0x58, 0x48, 0xb0, 0x0f};
const uint8_t kCl0m4[] = {0x50, 0xb0, 0x7b, 0x00, 0x32, 0x48, 0x26, 0x6b, 0xc0, 0x42, 0x5b,
                          0xf0, 0xb0, 0x03, 0x1f, 0x1b, 0xb0, 0x7b, 0x46, 0x2b, 0x3b, 0xc0,
                          0x22, 0x6b, 0x58, 0x58, 0x48, 0x02, 0x32, 0x52, 0xf0, 0xb0, 0x0f};
const uint8_t kCl0m5[] = {0x50, 0xb0, 0x7b, 0x00, 0x32, 0x48, 0x26, 0x6b, 0x16, 0x6b, 0xc0, 0x42,
                          0x5b, 0xb0, 0x03, 0x1f, 0x1b, 0xb0, 0x7b, 0x46, 0x2b, 0x3b, 0xc0, 0x12,
                          0x6b, 0x22, 0x6b, 0x58, 0x58, 0x48, 0x02, 0x32, 0x50, 0xb0, 0x0f};
const uint8_t kCl1m4[] = {0x50, 0xb0, 0x7b, 0x00, 0x32, 0x48, 0x26, 0x6b, 0xc0, 0xe2, 0x42, 0x5b,
                          0xf0, 0xb0, 0x03, 0x1f, 0x1b, 0xb0, 0x7b, 0x46, 0x2b, 0xe2, 0x3b, 0xc0,
                          0x22, 0x6b, 0x58, 0x58, 0x48, 0x02, 0x32, 0x52, 0xf0, 0xb0, 0x0f};
const uint8_t kCl1m5[] = {0x50, 0xb0, 0x7b, 0x00, 0x32, 0x48, 0x26, 0x6b, 0x16, 0x6b, 0xc0, 0xe2,
                          0x42, 0x5b, 0xb0, 0x03, 0x1f, 0x1b, 0xb0, 0x7b, 0x46, 0x2b, 0xe2, 0x3b,
                          0xc0, 0x12, 0x6b, 0x22, 0x6b, 0x58, 0x58, 0x48, 0x02, 0x32, 0x50, 0xb0, 0x0f};
const uint8_t kCci1[] = {0x00, 0x03, 0x00, 0x0f};
const uint8_t kCci3[] = {0x00, 0x60, 0x10, 0x20, 0x30, 0x50, 0x11, 0x07, 0x70, 0x01,
                         0x50, 0x26, 0x1f, 0x30, 0x0b, 0x10, 0x02, 0x62, 0x72, 0x0f};

#define PROG(p) p, static_cast<uint16_t>(sizeof(p))
// These records are writable and shared by all eight CPU rows. Initialising one CPU rewrites the
// load addresses and templates the others use, so it must not overlap a SelectMode or
// GetActiveMode on another CPU.
HAL_pwrseq_mode g_cpu_modes[] = {{PROG(kOne), 1, 0x00100001, -1},
                                 {PROG(kCpuDeep), 3, 0x00400001, -1},
                                 {PROG(kCpuDeep), 4, 0x00400001, -1}};
HAL_pwrseq_mode g_cl0_modes[] = {{PROG(kOne), 1, 0x00100001, -1},
                                 {PROG(kCl3), 3, 0x00300009, -1},
                                 {PROG(kCl0m4), 4, 0x00200009, -1},
                                 {PROG(kCl0m5), 5, 0x00400009, -1}};
HAL_pwrseq_mode g_cl1_modes[] = {{PROG(kOne), 1, 0x00100001, -1},
                                 {PROG(kCl3), 3, 0x00300009, -1},
                                 {PROG(kCl1m4), 4, 0x00200009, -1},
                                 {PROG(kCl1m5), 5, 0x00400009, -1}};
HAL_pwrseq_mode g_cci_modes[] = {{PROG(kCci1), 1, 0x00000001, -1}, {PROG(kCci3), 3, 0x00300009, -1}};
#undef PROG

const HAL_pwrseq_pmic_data kCciPmic[] = {{0, 0x80, 3, 0, 3}, {1, 0x00, 0, 0, 3}};
const HAL_pwrseq_config kCpuConfig = {1, 0, 3, {0, 10, 961}, nullptr, 0};
const HAL_pwrseq_config kClusterConfig = {20, 0, 3, {10, 97, 961}, nullptr, 0};
const HAL_pwrseq_config kCciConfig = {20, 0, 0, {0, 10, 961}, kCciPmic, 2};

// Offsets are relative to the APCS base. The regs and next_free fields start at 0 and are filled
// by Init; a zero regs marks a row as not initialised.
HAL_pwrseq_instance g_table[] = {
    {"C0", 0x189000, &kCpuConfig, g_cpu_modes, 3, 0, 0},
    {"C1", 0x199000, &kCpuConfig, g_cpu_modes, 3, 0, 0},
    {"C2", 0x1a9000, &kCpuConfig, g_cpu_modes, 3, 0, 0},
    {"C3", 0x1b9000, &kCpuConfig, g_cpu_modes, 3, 0, 0},
    {"CL0", 0x112000, &kClusterConfig, g_cl0_modes, 4, 0, 0},
    {"C4", 0x089000, &kCpuConfig, g_cpu_modes, 3, 0, 0},
    {"C5", 0x099000, &kCpuConfig, g_cpu_modes, 3, 0, 0},
    {"C6", 0x0a9000, &kCpuConfig, g_cpu_modes, 3, 0, 0},
    {"C7", 0x0b9000, &kCpuConfig, g_cpu_modes, 3, 0, 0},
    {"CL1", 0x012000, &kClusterConfig, g_cl1_modes, 4, 0, 0},
    {"CCI", 0x1d2000, &kCciConfig, g_cci_modes, 2, 0, 0},
};
constexpr uint32_t kRows = sizeof(g_table) / sizeof(g_table[0]);
uint64_t g_apcs_base = 0;

// Writes n program bytes at byte address s of the sequence memory, keeping
// the other byte lanes of partially written words; 0 when it does not fit.
uint32_t write_program(uint64_t regs, uint32_t s, const uint8_t *p, uint32_t n) {
  // The capacity comes from the hardware's identity register, so the limit follows the block
  // rather than a constant.
  const uint32_t bytes = 4 * HAL_pwrseq_ReadWordCount(regs);
  // Testing s first keeps bytes - s from wrapping, and comparing n with the remainder avoids
  // overflow in s + n.
  if (s >= bytes || n > bytes - s) return 0;
  // Each pass handles one word. With s = 2 and n = 36 it fills lanes 2-3 of word 0, all of words
  // 1-8, then lanes 0-1 of word 9, leaving the other lanes as read.
  for (uint32_t a = s; a < s + n;) {
    const uint32_t word = a / 4;
    const uint64_t addr = regs + kSequence + 4ull * word;
    uint32_t v = rd(addr);
    for (; a < s + n && a / 4 == word; ++a) {
      const uint32_t lane = a % 4;
      v = (v & ~(0xFFu << (8 * lane))) | (uint32_t{p[a - s]} << (8 * lane));
    }
    wr(addr, v);
  }
  return n;
}

}  // namespace

// Hands out the live table, not a copy, so changes made through the pointer affect every later
// call.
HAL_pwrseq_instance *HAL_pwrseq_Table(uint32_t *count) {
  if (count != nullptr) *count = kRows;
  return g_table;
}

uint32_t HAL_pwrseq_CountByName(const char *name) {
  if (name == nullptr) return 0;
  uint32_t n = 0;
  for (const HAL_pwrseq_instance &i : g_table) n += std::strcmp(i.name, name) == 0 ? 1 : 0;
  return n;
}

// Stores at most capacity matches and returns the number stored, not the number that exist;
// CountByName gives the latter. The pointers refer to the static table and must not be freed.
uint32_t HAL_pwrseq_FindByName(const char *name, uint32_t capacity, HAL_pwrseq_instance **out) {
  if (name == nullptr || capacity == 0 || out == nullptr) return 0;
  uint32_t n = 0;
  for (HAL_pwrseq_instance &i : g_table) {
    if (n < capacity && std::strcmp(i.name, name) == 0) out[n++] = &i;
  }
  return n;
}

// Returns 0 on success, 2 for a missing instance, config or mode list or an empty program, and 3
// when a program does not fit. A failure part way leaves the registers and the addresses already
// written as they are.
uint32_t HAL_pwrseq_Init(HAL_pwrseq_instance *inst) {
  if (inst == nullptr || inst->config == nullptr || inst->modes == nullptr) return 2;
  if (g_apcs_base == 0) g_apcs_base = HAL_PWRSEQ_APCS_BASE;
  const uint64_t r = g_apcs_base + inst->block_offset;
  inst->regs = r;
  const HAL_pwrseq_config &c = *inst->config;
  HAL_pwrseq_SetPowerControl(r, c.power_control);
  HAL_pwrseq_SetBit3(r, c.bit3);
  HAL_pwrseq_SetControlField(r, c.control_field);
  HAL_pwrseq_SetDelays(r, c.delay[0], c.delay[1], c.delay[2]);
  for (uint32_t i = 0; i < c.pmic_count; ++i) {
    const HAL_pwrseq_pmic_data &d = c.pmic[i];
    HAL_pwrseq_WritePmicData(r, d.index, d.data, d.bits16_18, d.bit20, d.bits24_26);
  }
  const uint32_t words = HAL_pwrseq_ReadWordCount(r);
  // Fills the whole memory with 0x0f, the byte that ends every program above, before loading.
  // Doing this later would erase the programs.
  for (uint32_t w = 0; w < words; ++w) HAL_pwrseq_WriteSequenceWord(r, w, 0x0f0f0f0f);
  // Clears addresses left by an earlier Init, possibly of another block sharing these records, so
  // the search below matches only programs loaded in this run.
  for (uint32_t m = 0; m < inst->mode_count; ++m) inst->modes[m].load_address = -1;
  inst->next_free = 0;
  for (uint32_t m = 0; m < inst->mode_count; ++m) {
    HAL_pwrseq_mode &md = inst->modes[m];
    if (md.length == 0) return 2;
    bool shared = false;
    // Programs are matched by pointer, not by content. On a CPU, mode 1 takes bytes 0-1, mode 3
    // loads at 2, and mode 4 reuses address 2, so next_free ends at 38.
    for (uint32_t k = 0; k < m; ++k) {
      if (inst->modes[k].program == md.program && inst->modes[k].load_address != -1) {
        md.load_address = inst->modes[k].load_address;
        shared = true;
        break;
      }
    }
    if (!shared) {
      if (write_program(r, inst->next_free, md.program, md.length) == 0) return 3;
      md.load_address = static_cast<int16_t>(inst->next_free);
      inst->next_free += md.length;
    }
    // The template also carries the start address (bits 4-12), cleared
    // first because the shared mode records are loaded once per block.
    md.control_template = (md.control_template & ~0x1FF0u) |
                          ((static_cast<uint32_t>(static_cast<uint16_t>(md.load_address)) << 4) & 0x1FF0u);
  }
  return 0;
}

// Only the low byte of on counts, so 0x100 means off. Turning on sets bit 0 and keeps the selected
// mode; turning off zeroes the whole register, including the start address and the control field,
// so a mode must be selected again afterwards.
uint32_t HAL_pwrseq_Enable(HAL_pwrseq_instance *inst, uint32_t on) {
  if (inst == nullptr || inst->regs == 0) return 2;
  if ((on & 0xFF) != 0) {
    control(inst->regs, (rd(inst->regs + kControl) & 0xff7e1ffeu) | 1u);
  } else {
    wr(inst->regs + kControl, 0);
  }
  return 0;
}

uint32_t HAL_pwrseq_SelectMode(HAL_pwrseq_instance *inst, uint8_t mode) {
  if (inst == nullptr || inst->regs == 0) return 1;
  for (uint32_t m = 0; m < inst->mode_count; ++m) {
    const HAL_pwrseq_mode &md = inst->modes[m];
    if (md.mode != mode) continue;
    if (md.load_address == -1) return 2;
    // Keeps bits 1-2 and 17-19 from the register and takes the rest from the template. Every
    // template here has bit 0 set, so selecting a mode also sets the bit that Enable sets.
    control(inst->regs, (rd(inst->regs + kControl) & 0x000e0006u) | (md.control_template & 0xff701ff9u));
    return 0;
  }
  return 2;
}

// Infers the mode from the sequencer's current address, and gives -1 with a return of 0 when that
// lies in no program.
uint32_t HAL_pwrseq_GetActiveMode(const HAL_pwrseq_instance *inst, int16_t *out) {
  if (inst == nullptr || inst->regs == 0) return 1;
  if (out == nullptr) return 2;
  *out = -1;
  const int32_t a = static_cast<int32_t>(HAL_pwrseq_ReadAddress(inst->regs));
  for (uint32_t m = 0; m < inst->mode_count; ++m) {
    const HAL_pwrseq_mode &md = inst->modes[m];
    // Address 0 and a program's last byte do not count as active. The CPU's mode 1 occupies only
    // bytes 0-1 and so is never reported, while addresses 2-36 report mode 3 even if mode 4 was
    // selected, because the first match wins.
    if (md.load_address <= a && a != 0 && a < md.load_address + md.length - 1) {
      *out = md.mode;
      break;
    }
  }
  return 0;
}

// Only bit 0 of on is used, so 2 clears the flag, unlike SetBit3, where any nonzero value sets the
// bit.
uint32_t HAL_pwrseq_SetFlag17(HAL_pwrseq_instance *inst, uint32_t on) {
  if (inst == nullptr || inst->regs == 0) return 1;
  const uint32_t v = rd(inst->regs + kControl) & ~(1u << 17);
  control(inst->regs, v | ((on & 1) << 17));
  return 0;
}

uint32_t HAL_pwrseq_ReadBusy(uint64_t regs) { return rd(regs + kStatus2) & 0xFFFFFF; }
void HAL_pwrseq_Reset(uint64_t regs) { wr(regs + kReset, 1); }

// Replaces bits 0-4, keeps bits 8-9 and writes the remaining bits as 0.
void HAL_pwrseq_SetPowerControl(uint64_t regs, uint32_t value) {
  wr(regs + kPowerControl, (rd(regs + kPowerControl) & 0x300u) | (value & 0x1F));
}
void HAL_pwrseq_SetBit3(uint64_t regs, uint32_t on) {
  control(regs, (rd(regs + kControl) & 0xff7e1ff7u) | (on != 0 ? 8u : 0u));
}
void HAL_pwrseq_SetControlField(uint64_t regs, uint32_t value) {
  control(regs, (rd(regs + kControl) & 0xff7e1ff9u) | ((value & 3) << 1));
}
// The address is a byte offset into sequence memory, cut to nine bits; SelectMode overwrites it
// with the template's address.
void HAL_pwrseq_SetStartAddress(uint64_t regs, uint32_t address) {
  control(regs, (rd(regs + kControl) & 0xff7e000fu) | ((address & 0x1FF) << 4));
}
// Bits outside 24-31 are ignored silently, which keeps this call from touching the mode and
// address fields.
void HAL_pwrseq_SetHighBit(uint64_t regs, uint32_t bit, uint32_t on) {
  if (bit < 24 || bit > 31) return;
  const uint32_t v = rd(regs + kControl) & (0xff000000u | 0x1FFFu | 0x7E0000u);
  control(regs, on != 0 ? (v | (1u << bit)) : (v & ~(1u << bit)));
}
// Selectors 1-3 pick ten-bit fields at bits 0, 10 and 20; others are ignored. Values above 1023
// lose their high bits.
void HAL_pwrseq_SetDelay(uint64_t regs, uint32_t selector, uint32_t value) {
  if (selector < 1 || selector > 3) return;
  const uint32_t shift = 10 * (selector - 1);
  const uint32_t v = rd(regs + kDelays);
  wr(regs + kDelays, (v & ~(0x3FFu << shift)) | ((value & 0x3FF) << shift));
}
// Replaces all three fields in one write and clears bits 30-31, which SetDelay would keep. Delays
// 0, 10 and 961 give 0x3C102800.
void HAL_pwrseq_SetDelays(uint64_t regs, uint32_t d0, uint32_t d1, uint32_t d2) {
  (void)rd(regs + kDelays);
  wr(regs + kDelays, (d0 & 0x3FF) | ((d1 & 0x3FF) << 10) | ((d2 & 0x3FF) << 20));
}
void HAL_pwrseq_WritePmicData(uint64_t regs, uint32_t index, uint32_t data, uint32_t bits16_18,
                              uint32_t bit20, uint32_t bits24_26) {
  // Bits 4-6 of the identity give the number of data registers. An index beyond it is dropped
  // without an error, so Init does not notice.
  if (index >= ((HAL_pwrseq_ReadIdentity(regs) >> 4) & 7)) return;
  (void)rd(regs + kPmicData + 4ull * index);
  // Data 0x80 with bits16_18 = 3, bit20 = 0 and bits24_26 = 3 gives 0x03030080.
  wr(regs + kPmicData + 4ull * index,
     (data & 0xFF) | ((bits16_18 & 7) << 16) | ((bit20 & 1) << 20) | ((bits24_26 & 7) << 24));
}
void HAL_pwrseq_WriteSequenceWord(uint64_t regs, uint32_t index, uint32_t value) {
  if (index >= HAL_pwrseq_ReadWordCount(regs)) return;
  wr(regs + kSequence + 4ull * index, value);
}
// Lane 0 is the least significant byte, the same order write_program uses. Bad indexes or lanes
// are ignored.
void HAL_pwrseq_WriteSequenceByte(uint64_t regs, uint32_t index, uint32_t lane, uint8_t value) {
  if (index >= HAL_pwrseq_ReadWordCount(regs) || lane > 3) return;
  const uint64_t a = regs + kSequence + 4ull * index;
  wr(a, (rd(a) & ~(0xFFu << (8 * lane))) | (uint32_t{value} << (8 * lane)));
}
uint32_t HAL_pwrseq_ReadIdentity(uint64_t regs) { return rd(regs + kIdentity) & 0xff3f1f7fu; }
// The top identity byte counts 32-bit words, so at most 255 words, or 1020 bytes.
uint32_t HAL_pwrseq_ReadWordCount(uint64_t regs) { return HAL_pwrseq_ReadIdentity(regs) >> 24; }
uint32_t HAL_pwrseq_ReadStatus(uint64_t regs) { return rd(regs + kStatus); }
uint32_t HAL_pwrseq_ReadAddress(uint64_t regs) { return rd(regs + kStatus) & 0x1FF; }
uint32_t HAL_pwrseq_ReadStatus900(uint64_t regs) { return rd(regs + kStatus900) & 0xFF; }
uint32_t HAL_pwrseq_BytesPerWord() { return 4; }
// Rounds up, so 36 bytes need 9 words and 37 need 10.
uint32_t HAL_pwrseq_WordsForBytes(uint32_t n) { return (n + 3) / 4; }
