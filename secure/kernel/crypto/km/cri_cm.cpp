// CryptoManager driver: everything is done by polling memory-mapped
// registers; every access is followed by a memory barrier.
#include "secure/kernel/crypto/km/cri_cm.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/port/port.h"

namespace {

// Runs commands on a memory-mapped security core by polling it, and reads keys from the slots of a
// second register block. cri_cm_ioctl checks the command number and record size, works on a shared
// copy of the caller's record through cm_run, hands back the results and wipes the copy. The core
// is a state machine: commands that start new work first bring it to state 1 with
// cm_flush_to_ready, and sequences then feed it input blocks as its state advances. The slot
// functions return 0 or a code that joins a cause with bits marking the function.
constexpr uint64_t kCmBase = 0x000AC000;
constexpr uint64_t kKmBase = 0x000AB000;
constexpr uint64_t kKmCmd = 0x000A8100;
constexpr uint64_t kKmKeyOut = 0x000A8200;
// Counts register polls, not time, so how long a wait lasts depends on how fast the registers
// answer.
constexpr uint32_t kCmPolls = 10000;
constexpr uint64_t kCmMaxUs = 10000000ull * 1000ull;  // 10,000,000 ms

uint32_t cm_rd(uint32_t off) {
  const uint32_t v = zazez_port_mmio_read32(kCmBase + off);
  zazez_mem_barrier();
  return v;
}
void cm_wr(uint32_t off, uint32_t v) {
  zazez_port_mmio_write32(kCmBase + off, v);
  zazez_mem_barrier();
}
uint32_t km_rd(uint64_t pa) {
  const uint32_t v = zazez_port_mmio_read32(pa);
  zazez_mem_barrier();
  return v;
}
void km_wr(uint64_t pa, uint32_t v) {
  zazez_port_mmio_write32(pa, v);
  zazez_mem_barrier();
}

// Messages are logged as text: the log ring is readable by the normal
// world, and a message's address would tell it the kernel's layout.
void cm_log(const char *msg) { zazez_log(3, "%s", msg); }

// The device state is the low byte of this register; the state numbers compared throughout the
// driver are values of that byte.
uint32_t cm_state() { return cm_rd(0x008) & 0xFF; }

// Waits until the state differs from `from`; -2 on time-out.
int32_t cm_wait_change(uint32_t from, const char *timeout_msg) {
  // Two limits end the wait. The clock allows 10,000,000,000 us, which 10000 polls would reach
  // only at an average of one second each, so the poll count normally runs out first. If the
  // device has already left the state, the first poll returns 0.
  const uint64_t start = zazez_timer_get_us();
  for (uint32_t i = 0; i < kCmPolls; ++i) {
    if (cm_state() != from) return 0;
    if (zazez_timer_get_us() - start > kCmMaxUs) break;
  }
  cm_log(timeout_msg);
  return -2;
}

// Passing through other states does not end this wait, unlike cm_wait_change, and the poll count
// is its sole limit.
int32_t cm_wait_state(uint32_t want, const char *timeout_msg) {
  for (uint32_t i = 0; i < kCmPolls; ++i) {
    if (cm_state() == want) return 0;
  }
  cm_log(timeout_msg);
  return -2;
}

// Brings the device to state 1, from which new work can start. States 17 to 19 and from 23 up are
// refused with -3, and state 1 needs no action.
int32_t cm_flush_to_ready() {
  const uint32_t st = cm_state();
  if ((st >= 17 && st <= 19) || st >= 23) {
    cm_log("flush_to_ready: device in the wrong state to perform flush to ready.\n");
    return -3;
  }
  if (st == 1) return 0;
  // In these states the device is left to move on by itself before the command register is
  // written.
  if (st == 9 || st == 13 || st == 14 || st == 16 || (st >= 20 && st <= 22)) {
    if (cm_wait_change(st, "wait_status_change: wait for event timed out.\n") != 0) {
      cm_log("flush_to_ready: wait for status change error.\n");
      return -2;
    }
  }
  // Keeps bits 8 to 11 of the command register and puts 1 in the low byte; the remaining bits are
  // written as zero.
  cm_wr(0x028, (cm_rd(0x028) & 0xF00) | 1);
  if (cm_wait_state(1, "flush_to_ready: wait for event timed out.\n") != 0) {
    cm_log("flush_to_ready: unable to reset state back to ready.\n");
    return -2;
  }
  return 0;
}

// Writes words into the input register while the device stays in `state`.
int32_t cm_input(uint32_t state, const uint8_t *data, uint32_t bytes, const char *io_msg, int32_t io_code) {
  const uint32_t words = (bytes + 3) / 4;
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t w = 0;
    // The last word may be partial: 10 bytes make 3 words, and the third takes 2 bytes with the
    // rest left zero. The loop stops at the rounded-up word count, so the subtraction cannot go
    // below zero.
    const uint32_t n = bytes - 4 * i < 4 ? bytes - 4 * i : 4;
    std::memcpy(&w, data + 4 * i, n);
    cm_wr(0x02C, w);
    // The register must read back the word just written; a mismatch ends the transfer with the
    // caller's own error code.
    if (cm_rd(0x02C) != w) {
      cm_log(io_msg);
      return io_code;
    }
    // Leaving the input state ends the transfer with success, even if words remain. The caller has
    // to look at the new state to learn what the device decided.
    if (cm_state() != state) return 0;
  }
  // After the last word the device gets 100 more polls to leave the input state; if it stays, it
  // still expects data and the result is -8.
  for (uint32_t i = 0; i < 100; ++i) {
    if (cm_state() != state) return 0;
  }
  return -8;
}

int32_t cm_input1(const uint8_t *data) {
  if (cm_flush_to_ready() != 0) {
    cm_log("input1: unable to flush to ready.\n");
    return -2;
  }
  // The first word moves the device from ready into its INPUT1 state.
  return cm_input(2, data, 276, "input1: IO error.\n", -5);
}

// Sends input block n, which must be 2, 3 or 4: the tables hold fillers for 0 and 1. Blocks 2, 3
// and 4 are accepted in states 4, 6 and 8, so calling this before the previous block has been
// processed gives -3.
int32_t cm_input_n(uint32_t n, const uint8_t *data, uint32_t bytes) {
  static const uint32_t kStates[5] = {0, 0, 4, 6, 8};
  static const char *const kMode[5] = {nullptr, nullptr, "input2: device in the wrong input mode.\n",
                                       "input3: device in the wrong input mode.\n",
                                       "input4: device in the wrong input mode.\n"};
  static const char *const kIo[5] = {nullptr, nullptr, "input2: IO error.\n", "input3: IO error.\n",
                                     "input4: IO error.\n"};
  if (cm_state() != kStates[n]) {
    cm_log(kMode[n]);
    return -3;
  }
  return cm_input(kStates[n], data, bytes, kIo[n], n == 3 ? -6 : -5);
}

bool cm_finished(uint32_t st) { return st == 10 || st == 11 || st == 22; }

// Fills the first 11 bytes of the status area: the packed 10-byte error record, then the state at
// index 10.
void cm_read_seq_error(uint8_t *status_out) {
  cri_cm_error_seq e{};
  e.code = static_cast<uint16_t>(cm_rd(0x034));
  e.info0 = cm_rd(0x018);
  e.info1 = cm_rd(0x01C);
  std::memcpy(status_out, &e, sizeof(e));
  status_out[sizeof(e)] = static_cast<uint8_t>(cm_state());
}

// Runs one sequence: input blocks go in at states 2, 4, 6 and 8, with a wait on states 3, 5, 7 and
// 9 while the device works on them. Blocks 3 and 4 are sent just for the DSB command. A return of
// 0 means the sequence reached an end state, so the outcome itself must be read from the status
// bytes.
int32_t cm_sequence(uint32_t command, cri_cm_rsb *t) {
  const char *wrong = command == CRI_CM_IOC_EXECUTE_RSB
                          ? "CRI_CM_IOC_EXECUTE_RSB: RSB sequence execution ended in the wrong mode.\n"
                          : (command == CRI_CM_IOC_EXECUTE_RSB_KEY_EXCH
                                 ? "RSB key exchange sequence execution ended in the wrong mode.\n"
                                 : "CRI_CM_IOC_EXECUTE_RSB_DSB: RSB/DSB sequence execution ended in the wrong mode.\n");
  std::memset(t->status, 0, sizeof(t->status));
  // input2 and input4 are 512-byte arrays, so a larger length would read beyond them.
  // input4_length is ignored unless the command sends that block.
  if (t->input2_length == 0 || t->input2_length > 512 ||
      (command == CRI_CM_IOC_EXECUTE_RSB_DSB && (t->input4_length == 0 || t->input4_length > 512))) {
    cm_log("CRI_CM_IOC_EXECUTE_RSB: invalid argument buffer.\n");
    return -4;
  }
  int32_t rc = cm_input1(t->input1);
  if (rc != 0) {
    cm_log("unable to issue sequence INPUT1");
    return rc;
  }
  if (cm_wait_change(3, "wait_status_change: wait for event timed out.\n") != 0) {
    cm_log("wait for status change error");
    return -2;
  }
  // The device can end the sequence after the first block. That still returns 0, with the error
  // record and state in the status area, and the second block is not sent.
  if (cm_finished(cm_state())) {
    cm_read_seq_error(t->status);
    return 0;
  }
  rc = cm_input_n(2, t->input2, t->input2_length);
  if (rc != 0) {
    cm_log("unable to issue sequence INPUT2");
    return rc;
  }
  if (cm_wait_change(5, "wait_status_change: wait for event timed out.\n") != 0) return -2;
  if (command == CRI_CM_IOC_EXECUTE_RSB_DSB) {
    // Each step runs only while rc is 0, so the first failure skips the rest and its code is the
    // one returned.
    rc = cm_input_n(3, t->input3, 260);
    if (rc == 0 && cm_wait_change(7, "wait_status_change: wait for event timed out.\n") != 0) rc = -2;
    if (rc == 0) rc = cm_input_n(4, t->input4, t->input4_length);
    if (rc == 0 && cm_wait_change(9, "wait_status_change: wait for event timed out.\n") != 0) rc = -2;
    if (rc != 0) {
      cm_log("unable to issue sequence INPUT3/INPUT4");
      return rc;
    }
  } else if (command == CRI_CM_IOC_EXECUTE_RSB_KEY_EXCH && cm_state() == 12) {
    // OUTPUT3: words until the state changes; the first 256 bytes are kept.
    uint32_t n = 0;
    // Each word is written back to the register it came from before the next is read. The limit of
    // 1024 words stops the loop if the device stays in state 12.
    for (uint32_t i = 0; i < 1024 && cm_state() == 12; ++i) {
      const uint32_t w = cm_rd(0x030);
      cm_wr(0x030, w);
      // The last word that fits has n = 252 and lands at indexes 262 to 265, the end of the
      // 266-byte area. Later words are still read from the device but dropped.
      if (n + 4 <= 256) std::memcpy(t->status + 10 + n, &w, 4);
      n += 4;
    }
  }
  const uint32_t st = cm_state();
  if (!cm_finished(st)) {
    cm_log(wrong);
    return -3;
  }
  // The end state goes in the last byte, index 265, so the caller can tell 10, 11 and 22 apart.
  // The early end after the first block puts it at index 10 instead.
  t->status[sizeof(t->status) - 1] = static_cast<uint8_t>(st);
  return 0;
}

// Collects bit_count bits from any starting bit and packs them from bit 0 of data. With address
// 40, the first bit is bit 8 of word 1, and it becomes bit 0 of data[0].
int32_t cm_feature_read(cri_cm_bits *r) {
  const uint32_t nbytes = (r->bit_count + 7u) / 8u;
  // At most 8192 bits fit the 1024-byte data array; 8193 would round up to 1025 bytes.
  if (r->bit_count == 0 || nbytes > 1024) return -4;
  std::memset(r->data, 0, sizeof(r->data));
  // The start value cannot equal a real word number, as 16-bit addresses and counts keep those far
  // smaller, so the first pass does a device read. Later bits of the same word reuse it.
  uint32_t cached_word = 0xFFFFFFFFu, data = 0;
  for (uint32_t i = 0; i < r->bit_count; ++i) {
    const uint32_t bit = uint32_t{r->address} + i;
    const uint32_t word = bit / 32;
    if (word != cached_word) {
      cm_wr(0x040, (word & 0x7FF) * 32);
      uint32_t field = 1;
      // Value 1 in bits 24 to 26 keeps the poll going and 2 means the data is ready; anything
      // else, or 1 after the last poll, is a failure.
      for (uint32_t p = 0; p < kCmPolls && field == 1; ++p) field = (cm_rd(0x044) >> 24) & 7;
      if (field != 2) {
        zazez_log(3, "f:%s failed to read feature_status 0x%x", "read_feature_space_u32",
                  static_cast<unsigned>(field));
        return -2;
      }
      data = cm_rd(0x048);
      cached_word = word;
    }
    if (((data >> (bit % 32)) & 1) != 0) r->data[i / 8] = static_cast<uint8_t>(r->data[i / 8] | (1u << (i % 8)));
  }
  r->status = 2;
  return 0;
}

// Works like cm_feature_read, but the word width comes from the device: bits 0 to 7 of the
// geometry register for space 0, bits 16 to 23 for other spaces. With 24 bits per word, address 50
// is bit 2 of word 2.
int32_t cm_otp_read(cri_cm_bits *r) {
  const uint32_t geometry = cm_rd(0x0E4);
  const uint32_t bpw = r->space == 0 ? (geometry & 0xFF) : ((geometry >> 16) & 0xFF);
  const uint32_t nbytes = (r->bit_count + 7u) / 8u;
  // A width of 0 would divide by zero below, and one above 32 would shift the 32-bit data word too
  // far.
  if (bpw == 0 || bpw > 32 || r->bit_count == 0 || nbytes > 1024) return -4;
  std::memset(r->data, 0, sizeof(r->data));
  uint32_t cached = 0xFFFFFFFFu, data = 0;
  for (uint32_t i = 0; i < r->bit_count; ++i) {
    const uint32_t bit = uint32_t{r->address} + i;
    const uint32_t word = bit / bpw;
    if (word != cached) {
      cm_wr(0x050, (uint32_t{r->space} << 24) | (word & 0xFFFF));
      uint32_t field = 1;
      uint32_t p = 0;
      for (; p < kCmPolls && field == 1; ++p) field = (cm_rd(0x054) >> 24) & 7;
      if (field == 1) {
        cm_log("read_otp: wait for OTP read done error.\n");
        return -2;
      }
      if (field != 2) return -2;
      data = cm_rd(0x058);
      cached = word;
    }
    if (((data >> (bit % bpw)) & 1) != 0) r->data[i / 8] = static_cast<uint8_t>(r->data[i / 8] | (1u << (i % 8)));
  }
  r->status = 2;
  return 0;
}

// Writes bits into the window 60032 to 60543, 512 bits held in 16 registers from 0x080. A range
// outside it touches no register and is reported through status 4, not through a return value.
void cm_feature_write(cri_cm_bits *r) {
  const uint32_t start = r->address, count = r->bit_count;
  if (count == 0 || count > 8192 || start < 60032 || start + count > 60544) {
    r->status = 4;
    return;
  }
  uint32_t i = 0;
  while (i < count) {
    const uint32_t bit = start + i - 60032;
    const uint32_t reg = 0x080 + (bit / 32) * 4;
    const uint32_t shift = bit % 32;
    // Takes as many bits as fit in the current register. Start 60042 with count 30 gives 22 bits
    // at shift 10 in 0x080, then 8 bits at shift 0 in 0x084.
    const uint32_t n = (32 - shift) < (count - i) ? 32 - shift : count - i;
    uint32_t chunk = 0;
    for (uint32_t k = 0; k < n; ++k) {
      if (((r->data[(i + k) / 8] >> ((i + k) % 8)) & 1) != 0) chunk |= 1u << k;
    }
    // A full register is handled apart because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t mask = (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1)) << shift;
    // Read, change and write back, so neighbouring bits outside the requested range keep their
    // values.
    const uint32_t old = cm_rd(reg);
    cm_wr(reg, (old & ~mask) | ((chunk << shift) & mask));
    i += n;
  }
  r->status = 2;
}

struct cm_cmd_info {
  uint32_t size;
  const char *bad_arg;
  const char *copy;
};
// Indexed by command number, so the order must follow cri_cm_ioc. The sizes must equal those of
// the packed records, since cri_cm_ioctl accepts no other size.
const cm_cmd_info kCmCommands[14] = {
    {24, "CRI_CM_IOC_READ_DEVICE_INFO: invalid argument buffer.\n",
     "CRI_CM_IOC_READ_DEVICE_INFO: unable to copy data to buffer.\n"},
    {32, "CRI_CM_IOC_READ_STATUS_INFO: invalid argument buffer.\n",
     "CRI_CM_IOC_READ_STATUS_INFO: unable to copy data to buffer.\n"},
    {10, "CRI_CM_IOC_READ_ERROR_SEQ: invalid argument buffer.\n",
     "CRI_CM_IOC_READ_ERROR_SEQ: unable to copy data to buffer.\n"},
    {12, "CRI_CM_IOC_READ_ERROR_INIT: invalid argument buffer.\n",
     "CRI_CM_IOC_READ_ERROR_INIT: unable to copy data to buffer.\n"},
    {12, "CRI_CM_IOC_READ_ERROR_OTPCMD: invalid argument buffer.\n",
     "CRI_CM_IOC_READ_ERROR_OTPCMD: unable to copy data to buffer.\n"},
    {4, "CRI_CM_IOC_READ_ERROR_TRNG: invalid argument buffer.\n",
     "CRI_CM_IOC_READ_ERROR_TRNG: unable to copy data to buffer.\n"},
    {1030, "CRI_CM_IOC_READ_FEATURE: invalid argument buffer.\n",
     "CRI_CM_IOC_READ_FEATURE: unable to copy data to buffer.\n"},
    {1030, "CRI_CM_IOC_READ_OTP: invalid argument buffer.\n", "CRI_CM_IOC_READ_OTP: unable to copy data to buffer.\n"},
    {1030, "CRI_CM_IOC_WRITE_FEATURE: invalid argument buffer.\n",
     "CRI_CM_IOC_WRITE_FEATURE: unable to copy data to buffer.\n"},
    {2318, "CRI_CM_IOC_EXECUTE_RSB: invalid argument buffer.\n",
     "CRI_CM_IOC_EXECUTE_RSB: unable to copy status to output.\n"},
    {2318, "CRI_CM_IOC_EXECUTE_RSB_KEY_EXCH: invalid argument buffer.\n",
     "CRI_CM_IOC_EXECUTE_RSB_KEY_EXCH: unable to copy status to output.\n"},
    {2318, "CRI_CM_IOC_EXECUTE_RSB_DSB: invalid argument buffer.\n",
     "CRI_CM_IOC_EXECUTE_RSB_DSB: unable to copy status to output.\n"},
    {24, "CRI_CM_IOC_EXECUTE_OTPCMD: invalid argument buffer.\n",
     "CRI_CM_IOC_EXECUTE_OTPCMD: unable to copy data to buffer.\n"},
    {4, "CRI_CM_IOC_EXECUTE_TRNG_SAMPLE: invalid argument buffer.\n",
     "CRI_CM_IOC_EXECUTE_TRNG_SAMPLE: unable to copy data to buffer.\n"},
};

// Working copy of an argument record (the largest is the RSB transaction).
union cm_work {
  cri_cm_device_info info;
  cri_cm_status_info status;
  cri_cm_error_seq seq;
  cri_cm_error_words words;
  cri_cm_bits bits;
  cri_cm_rsb rsb;
  cri_cm_otpcmd otp;
  uint32_t trng;
  uint8_t raw[2318];
};
// One copy shared by all commands: cri_cm_ioctl fills it, runs on it and wipes it, so two calls
// must not overlap.
cm_work g_cm_work;

int32_t cm_run(uint32_t command, cm_work &w, uint32_t *copy_back) {
  *copy_back = kCmCommands[command].size;
  switch (command) {
    case CRI_CM_IOC_READ_DEVICE_INFO: {
      const uint32_t ver = cm_rd(0x004);
      w.info.id = static_cast<uint16_t>(cm_rd(0x000));
      w.info.version_high = static_cast<uint8_t>(ver >> 16);
      w.info.version_low = static_cast<uint16_t>(ver);
      w.info.info0 = cm_rd(0x0F0) | (uint64_t{cm_rd(0x0F4)} << 32);
      w.info.info1 = (cm_rd(0x0F8) | (uint64_t{cm_rd(0x0FC)} << 32)) & 0xFFFFFFFFFFFFull;
      return 0;
    }
    case CRI_CM_IOC_READ_STATUS_INFO: {
      w.status.state = static_cast<uint8_t>(cm_state());
      w.status.flags = cm_rd(0x00C) & 0x111111;
      w.status.status = cm_rd(0x010);
      const uint32_t f = cm_rd(0x014);
      // Splits the register into 16 two-bit fields, lowest first: 0x1B gives 3, 2, 1, 0 and then
      // zeros.
      for (uint32_t i = 0; i < 16; ++i) w.status.fields[i] = static_cast<uint8_t>((f >> (2 * i)) & 3);
      w.status.field_038 = static_cast<uint8_t>(cm_rd(0x038) & 3);
      return 0;
    }
    case CRI_CM_IOC_READ_ERROR_SEQ:
      w.seq.code = static_cast<uint16_t>(cm_rd(0x034));
      w.seq.info0 = cm_rd(0x018);
      w.seq.info1 = cm_rd(0x01C);
      return 0;
    case CRI_CM_IOC_READ_ERROR_INIT:
    case CRI_CM_IOC_READ_ERROR_OTPCMD: {
      const uint32_t base = command == CRI_CM_IOC_READ_ERROR_INIT ? 0x060 : 0x070;
      for (uint32_t i = 0; i < 3; ++i) w.words.word[i] = cm_rd(base + 4 * i);
      return 0;
    }
    case CRI_CM_IOC_READ_ERROR_TRNG:
      w.trng = cm_rd(0x03C) & 0x8000003Fu;
      return 0;
    case CRI_CM_IOC_READ_FEATURE: {
      const uint32_t st = cm_state();
      // Feature reads do not flush the device to state 1; they wait for it to leave one of these
      // states and then accept a wider set of states.
      if (st == 3 || st == 5 || st == 7 || st == 9 || st == 13 || st == 14 || st == 16 || (st >= 20 && st <= 22)) {
        const int32_t rc = cm_wait_change(st, "wait_status_change: wait for event timed out.\n");
        // Shifts the time-out from -2 to -7002, which sets it apart from the -2 of a failed word
        // read.
        if (rc != 0) return rc - 7000;
      }
      const uint32_t now = cm_state();
      if (now == 0 || (now >= 17 && now <= 19) || now > 22) {
        cm_log("CRI_CM_IOC_READ_FEATURE: device in the wrong state to read features.\n");
        return -3;
      }
      return cm_feature_read(&w.bits);
    }
    case CRI_CM_IOC_READ_OTP: {
      int32_t rc = cm_flush_to_ready();
      if (rc != 0) return rc;
      cm_wr(0x028, (cm_rd(0x028) & 0xF00) | 2);
      rc = cm_otp_read(&w.bits);
      // The device is returned to state 1 even when the read failed. The read's own error takes
      // precedence over one from this flush.
      const int32_t f = cm_flush_to_ready();
      return rc != 0 ? rc : f;
    }
    case CRI_CM_IOC_WRITE_FEATURE: {
      const int32_t rc = cm_flush_to_ready();
      if (rc != 0) return rc;
      cm_feature_write(&w.bits);
      return 0;
    }
    case CRI_CM_IOC_EXECUTE_RSB:
    case CRI_CM_IOC_EXECUTE_RSB_KEY_EXCH:
    case CRI_CM_IOC_EXECUTE_RSB_DSB:
      return cm_sequence(command, &w.rsb);
    case CRI_CM_IOC_EXECUTE_OTPCMD: {
      const int32_t rc = cm_flush_to_ready();
      if (rc != 0) return rc;
      // Unlike the other commands this keeps the bits above 11, and replaces bits 8 to 11 with the
      // caller's nibble: argument 3 makes the low 12 bits 0x306.
      cm_wr(0x028, (cm_rd(0x028) & ~0xFFFu) | ((w.otp.argument & 0xF) << 8) | 6);
      cm_wait_change(6, "wait_status_change: wait for event timed out.\n");
      for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t v = cm_rd(0x070 + 4 * i);
        std::memcpy(w.otp.error + 4 * i, &v, 4);
      }
      // Once the command is issued the result is 0, so the caller judges the outcome from this
      // state and the three error words.
      w.otp.state = cm_state();
      return 0;
    }
    case CRI_CM_IOC_EXECUTE_TRNG_SAMPLE: {
      int32_t rc = cm_flush_to_ready();
      if (rc != 0) return rc;
      cm_wr(0x028, (cm_rd(0x028) & 0xF00) | 4);
      if (cm_state() == 16) {
        rc = cm_wait_change(16, "wait_status_change: wait for event timed out.\n");
        if (rc != 0) return rc;
      }
      // The sample value is read only if the device came back to state 1; any other end state
      // gives -3.
      if (cm_state() != 1) {
        cm_log("CRI_CM_IOC_EXECUTE_TRNG_SAMPLE: Sample TRNG ended in the wrong mode.\n");
        return -3;
      }
      w.trng = cm_rd(0x03C) & 0x8000003Fu;
      return 0;
    }
    default:
      return -6;
  }
}

}  // namespace

// Entry point for the 14 commands. The record must have exactly the size listed for its command,
// and results are written into the same buffer.
int32_t cri_cm_ioctl(uint32_t command, void *argument, uint64_t size) {
  if (argument == nullptr) {
    cm_log("NULL buffer");
    return -2;
  }
  // Also guards the table lookup below, whose last index is 13.
  if (command > 13) {
    zazez_log(3, "ioctl: invalid command %d.\n", static_cast<int>(command));
    return -6;
  }
  if (size != kCmCommands[command].size) {
    cm_log(kCmCommands[command].bad_arg);
    return -4;
  }
  cm_work &w = g_cm_work;
  // The lengths and addresses are checked and used from this copy, so a change to the caller's
  // buffer during the command has no effect on them. The exact size check keeps the copy within
  // the 2318-byte union.
  std::memcpy(w.raw, argument, size);
  uint32_t copy = 0;
  const int32_t rc = cm_run(command, w, &copy);
  // Feature and OTP commands hand back the status byte even on failure.
  if (rc != 0) {
    if (command >= CRI_CM_IOC_READ_FEATURE && command <= CRI_CM_IOC_WRITE_FEATURE) {
      static_cast<cri_cm_bits *>(argument)->status = w.bits.status;
    }
  } else if (command == CRI_CM_IOC_WRITE_FEATURE) {
    static_cast<cri_cm_bits *>(argument)->status = w.bits.status;
  } else if (command >= CRI_CM_IOC_EXECUTE_RSB && command <= CRI_CM_IOC_EXECUTE_RSB_DSB) {
    // Sequences hand back the status area alone, leaving the caller's input blocks untouched.
    std::memcpy(static_cast<cri_cm_rsb *>(argument)->status, w.rsb.status, sizeof(w.rsb.status));
  } else {
    // The copy began as the caller's record, so fields the command did not fill return with the
    // values they came in with.
    std::memcpy(argument, w.raw, copy);
  }
  // Clears the inputs and results, on failure too, so they do not stay in the static buffer for
  // the next command.
  std::memset(w.raw, 0, size);
  return rc;
}

// ---- Key-manager slots ----------------------------------------------------------

namespace {

constexpr uint32_t kKmBusy = 2, kKmError = 4;

// Four bits wide, so the count is at most 15.
uint32_t km_count() { return km_rd(kKmBase + 0x004) & 0xF; }

// Waits until the key manager is not busy; the error bit reported on the way.
uint32_t km_wait(bool *error) {
  for (uint32_t i = 0; i < kCmPolls; ++i) {
    const uint32_t st = km_rd(kKmBase + 0x00C);
    // The flag is set here but not cleared, so callers must start it as false; it also keeps an
    // error seen in an earlier poll.
    if ((st & kKmError) != 0) *error = true;
    if ((st & kKmBusy) == 0) return 0;
  }
  return 0x200;
}

void km_clear_status() { km_wr(kKmBase + 0x00C, 0); }

// Checks run from cheap to specific: slot range, idle, error flag, then the key id if a ref is
// given. A pending error is cleared as it is reported, so it does not fail the next call as well.
uint32_t km_check(uint32_t slot, const tz_km_key_ref *ref) {
  if (slot >= km_count()) return 0x03000000;
  bool err = false;
  if (km_wait(&err) != 0) return 0x200;
  if (err) {
    km_clear_status();
    return 0x400;
  }
  km_clear_status();
  // Slot records are 16 bytes apart, so slot 2 is at offset 0x030. The key id is in bits 6 to 15,
  // and just the low 10 bits of the ref are compared.
  if (ref != nullptr && ((km_rd(kKmBase + 0x010 + 16 * slot) >> 6) & 0x3FF) != (ref->key_id & 0x3FF)) return 0x500;
  return 0;
}

}  // namespace

uint32_t tz_km_hw_init(uint32_t *count) {
  if (count == nullptr) return 0x01000002;
  *count = km_count();
  return 0;
}

// Does not search: the caller names the slot. Any earlier status is cleared before the command is
// written, and the result is 0x300 with the function's bits if the key manager does not show busy
// right after.
uint32_t tz_km_hw_find_free_slot(uint32_t slot) {
  if (slot >= km_count()) return 0x03000000 | 0x08000000;
  bool err = false;
  if (km_wait(&err) != 0) return 0x200 | 0x08000000;
  km_clear_status();
  km_wr(kKmCmd, 0);
  if ((km_rd(kKmBase + 0x00C) & kKmBusy) == 0) return 0x300 | 0x08000000;
  return 0;
}

uint32_t tz_km_hw_check_slot(uint32_t slot, const tz_km_key_ref *ref) {
  const uint32_t rc = km_check(slot, ref);
  // The function's bits are joined by OR: a key id mismatch gives 0x09000500, while a slot out of
  // range gives 0x0B000000.
  return rc == 0 ? 0 : (rc | 0x09000000);
}

// Makes no range check and does not wait, so the slot must be below the count from tz_km_hw_init.
uint32_t tz_km_hw_slot_key_id(uint32_t slot) { return (km_rd(kKmBase + 0x010 + 16 * slot) >> 6) & 0x3FF; }

// Copies a 16 or 32 byte key out of a slot. The slot must be idle, hold the key id in ref and have
// attribute bit 0 set before the buffer is touched.
uint32_t tz_km_hw_getkey(uint32_t slot, const tz_km_key_ref *ref, uint8_t *buffer, uint32_t length) {
  if (buffer == nullptr) return 0x0600000C;
  if (length == 0) return 0x0400000C;
  if (ref == nullptr) return 0x0700000C;
  uint32_t rc = km_check(slot, ref);
  if (rc != 0) return rc | 0x0A000000;
  const uint32_t attr = km_rd(kKmBase + 0x018 + 16 * slot);
  if ((attr & 1) == 0) return 0x700 | 0x0A000000;
  if (length != 16 && length != 32) return 0x800 | 0x0A000000;
  // Attribute bit 6 must agree with the length: set for 32 bytes, clear for 16.
  if (((attr & 0x40) != 0) != (length == 32)) return 0x900 | 0x0A000000;
  bool err = false;
  km_wr(kKmCmd, 0);
  rc = km_wait(&err);
  if (rc == 0 && !err) {
    for (uint32_t i = 0; i < length / 4; ++i) {
      const uint32_t w = km_rd(kKmKeyOut + 4 * i);
      std::memcpy(buffer + 4 * i, &w, 4);
    }
    km_wr(kKmCmd, slot * 16 + 6);
    rc = km_wait(&err);
  }
  // Covers an error from either command, so a key already copied is wiped when the second one
  // reports a fault.
  if (err) {
    km_clear_status();
    std::memset(buffer, 0, length);
    return 0xA00 | 0x0A000000;
  }
  return rc == 0 ? 0 : (rc | 0x0A000000);
}
