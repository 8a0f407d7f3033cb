/*
 * Runs batches of I2C writes and reads on a serial core by polling. i2c_open builds or finds the
 * context of a bus; i2c_set_power must then bring it to state 2, and the secure world must hold
 * the core, before i2c_batch_transfer accepts work. That function sizes the batch, lets i2c_start
 * program the core, and then loops: i2c_capture_status copies the registers into a ring, and
 * i2c_service turns the captures into word budgets for the FIFOs. Two byte-wise state machines,
 * one building the tagged output stream and one parsing the input, keep their progress in the
 * context between passes. i2c_finish or the timeout path works out how many data bytes got
 * through.
 */
#include "secure/kernel/drivers/buses/i2c.h"

#include <cstring>

#include "secure/kernel/drivers/buses/blsp_owner.h"
#include "secure/kernel/drivers/buses/serial_platform.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/port/port.h"

namespace {

// Core registers (offsets from the core base; the I2C block at + 0x400).
constexpr uint32_t kCfg = 0x000, kState = 0x004, kIoModes = 0x008, kReset = 0x00C, kOpFlags = 0x018,
                   kErrFlags = 0x01C, kHwInfo = 0x030, kOutCount = 0x100, kOutLeft = 0x104,
                   kOutFifo = 0x110, kWriteCount = 0x150, kWriteLeft = 0x154, kInCount = 0x200,
                   kInLeft = 0x204, kReadCount = 0x208, kReadLeft = 0x20C, kInWaiting = 0x214,
                   kInFifo = 0x218, kClkCtl = 0x400, kI2cStatus = 0x404, kMasterGen = 0x408,
                   kBusClear = 0x40C;
// Bits outside these masks neither end a transfer nor get written back when a capture acknowledges
// errors.
constexpr uint32_t kErrMask = 0xBC, kI2cErrMask = 0x038000FC;

// Position in the output stream of one descriptor: start and address once, then tag and length for
// each chunk, followed by data bytes for writes only.
enum out_byte : uint8_t { kOutStart, kOutAddr, kOutReadTag, kOutWriteTag, kOutLen, kOutData };
// Position in the input stream: each chunk arrives as tag, length and data. kInDone means no
// further byte is expected, so what is left of the last word is padding.
enum in_byte : uint8_t { kInTag, kInLen, kInData, kInDone };

// One snapshot of the core's flags together with the byte counts at that moment, so an error can
// still be turned into a result after the core has been reset.
struct i2c_capture {
  uint32_t seq, errors, flags, out_done, in_done, status;
};

// Next byte in a descriptor's buffer list. The offset may equal the entry's length after its last
// byte; i2c_cursor_byte moves to the next entry only when another byte is asked for.
struct i2c_cursor {
  uint32_t entry;
  uint32_t offset;
};

// What the bus's properties, clock ids and pin ids resolve to. The context owns it, and
// i2c_release_hw frees it.
struct i2c_hw {
  const char *core_clk_name, *bus_clk_name, *sda_name, *scl_name;
  uint32_t bus_index, power, blsp, irq;
  uint8_t flags;
  uint64_t core_clk, bus_clk;
  uint32_t sda, scl;
  uint64_t base;
  uint32_t clk_khz;
  uint8_t irq_mode;
};

// Passed by address to the platform's gpio_config hook, so the order and size of the fields belong
// to that interface.
struct i2c_gpio_settings {
  uint32_t direction, pull, drive;
};

}  // namespace

// State of one open bus, reused by successive batches. out_state is 2 while bytes are still to be
// produced, 3 when the last one has been, and 4 when the core has reported the output served.
// in_state is 0 without input, 3 while receiving and 7 when everything has arrived.
struct i2c_context {
  i2c_context *next;
  uint32_t bus_id;
  uint64_t base;
  uint32_t clk_khz;
  uint8_t irq_mode;
  uint32_t out_block_words, out_fifo_words, in_block_words, in_fifo_words;
  // 1: hw was built; 4: linked into the open list; 8: block and FIFO sizes were read. i2c_close
  // uses 1 and 4 to know what to undo.
  uint32_t flags;
  i2c_hw *hw;
  const i2c_batch *batch;
  // Microseconds of polling left for the current batch.
  uint32_t budget_us;
  // Output side.
  uint32_t out_state, out_desc, out_sent, out_chunk_end;
  out_byte out_bstate;
  i2c_cursor out_cur;
  // out_bytes counts the whole stream with start, address, tags and lengths; write_total counts
  // data alone and is what a successful batch reports.
  uint32_t out_bytes, write_total;
  // Input side.
  uint32_t in_state, in_desc, in_remaining, in_first, in_last, in_received, in_chunk_end;
  in_byte in_bstate;
  i2c_cursor in_cur;
  uint32_t in_bytes, read_total;
  uint32_t status, written, read;
  bool running;
  i2c_capture ring[16];
  // Free-running indexes, taken modulo 16 on access; equal values mean empty. The transfer loop
  // services after each capture, so it leaves at most one entry waiting.
  uint32_t ring_w, ring_r, seq;
  i2c_capture last;
  // Chosen anew for each batch in i2c_start: block mode when the stream does not fit the FIFO.
  // They also decide which count registers are used.
  bool out_block, in_block;
  // Running totals in 32-bit words: the budget is what the core has allowed so far, the done count
  // what was moved. The difference may be moved now.
  uint32_t out_budget, out_done_words, in_budget, in_done_words;
  uint32_t hw_info;
  i2c_bus_config bus;
  uint32_t power;
};

namespace {

// Head of the list of open contexts, which lets i2c_open find a bus that is already open.
i2c_context *g_i2c_open = nullptr;

uint32_t i2c_rd(const i2c_context *c, uint32_t off) { return zazez_port_mmio_read32(c->base + off); }
void i2c_wr(const i2c_context *c, uint32_t off, uint32_t v) { zazez_port_mmio_write32(c->base + off, v); }


// ---- Hardware record ------------------------------------------------------------

uint32_t i2c_release_hw(i2c_hw *hw) {
  uint32_t rc = 0;
  const zazez_serial_platform &p = zazez_serial_platform_get();
  if (hw->sda != 0 && (p.gpio_restore_default == nullptr || p.gpio_restore_default(hw->sda) != 0)) rc = 0xe0000012;
  if (hw->scl != 0 && (p.gpio_restore_default == nullptr || p.gpio_restore_default(hw->scl) != 0) && rc == 0) {
    rc = 0xe0000013;
  }
  DAL_Free(hw);
  return rc;
}

// Each step runs only while rc is 0, so the first failure decides the code returned. On success
// the caller owns the record; on failure it is released here and *out stays untouched.
uint32_t i2c_build_hw(uint32_t bus_id, i2c_hw **out) {
  void *mem = nullptr;
  if (DAL_Malloc(sizeof(i2c_hw), &mem) != 0) return 0xf0000005;
  auto *hw = static_cast<i2c_hw *>(mem);
  std::memset(hw, 0, sizeof(*hw));
  DALPropHandle h{};
  uint32_t rc = 0;
  uint32_t base = 0;
  if (DAL_GetPropHandleById(bus_id, &h) != 0) {
    rc = 0xe0000002;
  } else if (!DAL_PropString(h, "I2CVIK_GPIO_SDA", &hw->sda_name) || !DAL_PropString(h, "I2CVIK_GPIO_SCL", &hw->scl_name) ||
             !DAL_PropString(h, "I2CVIK_APPS_CLK", &hw->core_clk_name) ||
             !DAL_PropString(h, "I2CVIK_AHB_CLK", &hw->bus_clk_name) ||
             !DAL_PropU32(h, "CHIP_BUS_INDEX", &hw->bus_index) || !DAL_PropU32(h, "CHIP_IRQ_NUM", &hw->irq) ||
             !DAL_PropU32(h, "CHIP_VIK_BASE_ADDR", &base) || !DAL_PropU32(h, "CHIP_BLSP_NUM", &hw->blsp) ||
             !DAL_PropU32(h, "CHIP_APPS_CLK_FREQ_KHZ", &hw->clk_khz)) {
    rc = 0xe0000003;
  } else {
    uint32_t irq_mode = 0;
    if (!DAL_PropU32(h, "SW_ENABLE_INTERRUPTS", &irq_mode)) rc = 0xe0000003;
    hw->irq_mode = irq_mode == 1 ? 1 : 0;
    hw->base = base;
  }
  const zazez_serial_platform &p = zazez_serial_platform_get();
  if (rc == 0 && Clock_GetClockId(hw->core_clk_name, &hw->core_clk) != 0) rc = 0xe0000006;
  if (rc == 0 && Clock_GetClockId(hw->bus_clk_name, &hw->bus_clk) != 0) rc = 0xe0000007;
  if (rc == 0 && (p.gpio_get_id == nullptr || p.gpio_get_id(hw->sda_name, &hw->sda) != 0)) rc = 0xe0000014;
  if (rc == 0 && (p.gpio_get_id == nullptr || p.gpio_get_id(hw->scl_name, &hw->scl) != 0)) rc = 0xe0000015;
  if (rc == 0 && (hw->sda == 0 || hw->scl == 0)) rc = 0xe0000017;
  const i2c_gpio_settings pins = {1, 3, 0};
  if (rc == 0 && (p.gpio_config == nullptr || p.gpio_config(hw->sda, &pins) != 0)) rc = 0xe0000010;
  if (rc == 0 && (p.gpio_config == nullptr || p.gpio_config(hw->scl, &pins) != 0)) rc = 0xe0000011;
  if (rc != 0) {
    // Its own result is dropped so that the caller sees why the build failed.
    i2c_release_hw(hw);
    return rc;
  }
  *out = hw;
  return 0;
}

// ---- Core states -------------------------------------------------------------------

uint32_t i2c_wait_valid(const i2c_context *c) {
  for (uint32_t t = 0;; t += 5) {
    if ((i2c_rd(c, kState) & 4) != 0) return 0;
    if (t >= 100) return 0x30000102;
    zazez_busywait_us(5);
  }
}

// Moves the core to state 0, 1 or 3; other targets are refused. The state register must be valid
// before it is written, and the call returns success only once the low two bits read back as the
// target.
uint32_t i2c_set_state(const i2c_context *c, uint32_t target) {
  if (target != 0 && target != 1 && target != 3) return 0x30000115;
  const uint32_t v = i2c_wait_valid(c);
  if (v != 0) return v;
  const uint32_t s = i2c_rd(c, kState);
  if ((s & 3) != target) {
    if (target == 3) {
      i2c_wr(c, kState, (s & ~3u) | 3);
    } else if (target == 1) {
      i2c_wr(c, kState, (s & ~3u) | 1);
    } else {
      // State 0 is requested by writing 2, not 0, and leaving state 3 takes the write twice. The
      // poll below still waits for the bits to read 0.
      i2c_wr(c, kState, (s & ~3u) | 2);
      if ((s & 3) == 3) i2c_wr(c, kState, (s & ~3u) | 2);
    }
  }
  for (uint32_t t = 0;; t += 5) {
    if ((i2c_rd(c, kState) & 3) == target) return 0;
    if (t >= 100) return 0x30000103;
    zazez_busywait_us(5);
  }
}

uint32_t i2c_core_reset(const i2c_context *c) {
  i2c_wr(c, kReset, 1);
  const uint32_t v = i2c_wait_valid(c);
  // The configuration is written again after every reset, even when the wait timed out; the
  // timeout is still returned.
  i2c_wr(c, kCfg, 0x207);
  i2c_wr(c, kMasterGen, 1);
  return v;
}

// Decodes a block size field into words. 14 has bits 1 to 3 set, so codes 1 to 3 get one extra
// shift: 0, 1, 2, 3 give 1, 4, 8, 16 words.
uint32_t i2c_block_words(uint32_t code) { return 1u << (code + ((14u >> code) & 1u)); }

// ---- Buffers -------------------------------------------------------------------------

// True when the descriptor's buffers hold at least its length. The entries
// are walked in order until they cover it; an entry without address or
// bytes ends the list short (a caller marks the end of its array so).
bool i2c_buffers_hold(const i2c_transfer_desc &d) {
  if (d.length == 0) return true;
  if (d.buffers == nullptr) return false;
  // 64 bits, so that the sum of the entry lengths cannot wrap past the 32-bit length.
  uint64_t have = 0;
  for (uint32_t i = 0; have < d.length; ++i) {
    if (d.buffers[i].address == 0 || d.buffers[i].length == 0) return false;
    have += d.buffers[i].length;
  }
  return true;
}

// Has no end check of its own: it relies on i2c_buffers_hold having accepted the descriptor and on
// the state machines asking for no more than length bytes.
uint8_t *i2c_cursor_byte(const i2c_transfer_desc &d, i2c_cursor *cur) {
  while (d.buffers[cur->entry].length <= cur->offset) {
    ++cur->entry;
    cur->offset = 0;
  }
  uint8_t *p = reinterpret_cast<uint8_t *>(d.buffers[cur->entry].address) + cur->offset;
  ++cur->offset;
  return p;
}

// ---- Output ----------------------------------------------------------------------------

void i2c_out_next_desc(i2c_context *c) {
  ++c->out_desc;
  c->out_sent = 0;
  c->out_chunk_end = 0;
  c->out_cur = {0, 0};
  c->out_bstate = kOutStart;
  if (c->out_desc >= c->batch->count) c->out_state = 3;
}

// Produces the next byte of the stream and advances the state. A write of 300 bytes gives start,
// address, tag, 255, 255 data bytes, tag, 45, 45 data bytes: 306 in all, which must equal the size
// computed in i2c_batch_transfer.
uint8_t i2c_out_byte(i2c_context *c) {
  const i2c_transfer_desc &d = c->batch->descs[c->out_desc];
  const bool write = d.direction == 1;
  uint8_t b = 0;
  switch (c->out_bstate) {
    case kOutStart:
      b = write && d.length == 0 ? 0x8A : 0x81;
      c->out_bstate = kOutAddr;
      break;
    case kOutAddr:
      // The 7-bit address goes in the upper bits and the read flag in bit 0: address 0x50 becomes
      // 0xA0 for a write and 0xA1 for a read.
      b = static_cast<uint8_t>((d.address << 1) | (write ? 0 : 1));
      // An empty descriptor ends after its address, with no tag or length, which matches its
      // computed size of 2 bytes.
      if (d.length == 0) {
        i2c_out_next_desc(c);
      } else {
        c->out_bstate = write ? kOutWriteTag : kOutReadTag;
      }
      break;
    case kOutReadTag: {
      const uint32_t left = d.length - c->out_sent;
      if (left < 256) {
        b = 0x87;
        c->out_chunk_end = d.length;
      } else {
        b = 0x85;
        // With 257 bytes left the chunk is 254, leaving 3 for the last one instead of 2. The
        // number of chunks stays the same, so the size formula still holds. i2c_in_byte repeats
        // this split and must be changed together with it.
        c->out_chunk_end += left == 257 ? 254 : 255;
      }
      c->out_bstate = kOutLen;
      break;
    }
    case kOutWriteTag: {
      const uint32_t left = d.length - c->out_sent;
      if (left < 256) {
        c->out_chunk_end = d.length;
        // The option matters only on the last chunk: values 1 and 2 give it the same tag as a
        // chunk with more to follow.
        b = d.option == 1 || d.option == 2 ? 0x82 : 0x83;
      } else {
        b = 0x82;
        c->out_chunk_end += 255;
      }
      c->out_bstate = kOutLen;
      break;
    }
    case kOutLen:
      b = static_cast<uint8_t>(c->out_chunk_end - c->out_sent);
      if (b == 0) {
        i2c_out_next_desc(c);
      } else if (!write) {
        // A read sends no data bytes, so the whole chunk counts as sent once its length is out;
        // the data comes back through the input side.
        c->out_sent = c->out_chunk_end;
        if (c->out_sent == d.length) {
          i2c_out_next_desc(c);
        } else {
          c->out_bstate = kOutReadTag;
        }
      } else {
        c->out_bstate = kOutData;
      }
      break;
    case kOutData:
      b = *i2c_cursor_byte(d, &c->out_cur);
      ++c->out_sent;
      if (c->out_sent == d.length) {
        i2c_out_next_desc(c);
      } else if (c->out_sent == c->out_chunk_end) {
        c->out_bstate = kOutWriteTag;
      }
      break;
  }
  return b;
}

// Packs four stream bytes per word, lowest byte first. Descriptors follow each other without
// alignment, so one word can hold the end of one and the start of the next; only the last word is
// padded with zeros.
void i2c_fill_output(i2c_context *c) {
  while (c->out_state == 2 && c->out_done_words < c->out_budget) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4 && c->out_state == 2; ++k) word |= uint32_t{i2c_out_byte(c)} << (8 * k);
    i2c_wr(c, kOutFifo, word);
    ++c->out_done_words;
  }
}

// ---- Input ------------------------------------------------------------------------------

void i2c_in_next_desc(i2c_context *c) {
  uint32_t n = c->in_desc + 1;
  while (n < c->batch->count && (c->batch->descs[n].direction != 0 || c->batch->descs[n].length == 0)) ++n;
  c->in_received = 0;
  c->in_chunk_end = 0;
  c->in_cur = {0, 0};
  // in_remaining still includes the read just finished, so 1 means it was the last.
  if (n >= c->batch->count || c->in_remaining <= 1) {
    c->in_remaining = 0;
    c->in_bstate = kInDone;
    return;
  }
  --c->in_remaining;
  c->in_desc = n;
  c->in_bstate = kInTag;
}

// Takes one input byte. The values of tag and length bytes are not looked at: chunk limits are
// computed from the descriptor with the same split as in i2c_out_byte, so received data cannot
// widen a chunk.
void i2c_in_byte(i2c_context *c, uint8_t b) {
  const i2c_transfer_desc &d = c->batch->descs[c->in_desc];
  switch (c->in_bstate) {
    case kInTag: {
      const uint32_t left = d.length - c->in_received;
      c->in_chunk_end = left < 256 ? d.length : c->in_chunk_end + (left == 257 ? 254 : 255);
      c->in_bstate = kInLen;
      break;
    }
    case kInLen:
      if (c->in_chunk_end == c->in_received) {
        i2c_in_next_desc(c);
      } else {
        c->in_bstate = kInData;
      }
      break;
    case kInData:
      *i2c_cursor_byte(d, &c->in_cur) = b;
      ++c->in_received;
      if (c->in_received == d.length) {
        i2c_in_next_desc(c);
      } else if (c->in_received == c->in_chunk_end) {
        c->in_bstate = kInTag;
      }
      break;
    case kInDone:
      break;
  }
}

// Reads no more words than the budget allows. When the last read is complete, the rest of the word
// is dropped and in_state becomes 7, which i2c_service needs in order to finish.
void i2c_drain_input(i2c_context *c) {
  while (c->in_state == 3 && c->in_done_words < c->in_budget) {
    const uint32_t word = i2c_rd(c, kInFifo);
    ++c->in_done_words;
    for (uint32_t k = 0; k < 4 && c->in_bstate != kInDone; ++k) i2c_in_byte(c, static_cast<uint8_t>(word >> (8 * k)));
    if (c->in_bstate == kInDone) c->in_state = 7;
  }
}

// ---- Status capture and service --------------------------------------------------------------

void i2c_count_done(i2c_context *c, uint32_t *out_done, uint32_t *in_done) {
  // The core reports what is left, in a different register for each mode. Done is the batch size
  // minus that, held at 0 when more is reported left than the batch contains.
  const uint32_t out_left = (c->out_block ? i2c_rd(c, kOutLeft) : i2c_rd(c, kWriteLeft)) & 0xFFFF;
  const uint32_t in_left = (c->in_block ? i2c_rd(c, kInLeft) : i2c_rd(c, kReadLeft)) & 0xFFFF;
  *out_done = c->out_bytes > out_left ? c->out_bytes - out_left : 0;
  *in_done = c->in_bytes > in_left ? c->in_bytes - in_left : 0;
}

void i2c_capture_status(i2c_context *c) {
  const uint32_t flags = i2c_rd(c, kOpFlags);
  const uint32_t errors = i2c_rd(c, kErrFlags) & kErrMask;
  const uint32_t status = i2c_rd(c, kI2cStatus);
  // Nothing to service and no error: no entry is made, and the context keeps the last capture.
  if ((flags & 0x300) == 0 && errors == 0 && (status & kI2cErrMask) == 0) return;
  i2c_capture &e = c->ring[c->ring_w % 16];
  e.seq = ++c->seq;
  e.errors = errors;
  e.flags = flags;
  e.status = status;
  // Counts are taken before the flags below are acknowledged, so they belong to the state that
  // raised them.
  i2c_count_done(c, &e.out_done, &e.in_done);
  if (errors != 0) i2c_wr(c, kErrFlags, errors);
  if ((status & kI2cErrMask) != 0) i2c_wr(c, kI2cStatus, status & kI2cErrMask);
  if ((flags & 0x300) != 0) i2c_wr(c, kOpFlags, flags & 0x300);
  // When the ring is full the next capture overwrites the newest entry.
  if (c->ring_w - c->ring_r < 16) ++c->ring_w;
}

// Bytes written and read from what got through: whole descriptors first,
// then a share of the descriptor where output stopped.
void i2c_results(i2c_context *c, bool error, uint32_t out_done, uint32_t in_done) {
  if (!error) {
    c->written = c->write_total;
    c->read = c->read_total;
    return;
  }
  c->written = 0;
  c->read = 0;
  uint32_t o = out_done, in = in_done;
  for (uint32_t i = 0; i < c->batch->count; ++i) {
    const i2c_transfer_desc &d = c->batch->descs[i];
    // Number of chunks, rounded up: 255 bytes give 1, 256 give 2, and 0 gives 0. The sizes below
    // mirror those of i2c_batch_transfer.
    const uint32_t k = (d.length + 254) / 255;
    const uint32_t ob = d.direction == 1 ? d.length + 2 + 2 * k : 2 + 2 * k;
    const uint32_t ib = d.direction == 1 ? 0 : d.length + 2 * k;
    if (ob <= o && ib <= in) {
      (d.direction == 1 ? c->written : c->read) += d.length;
      o -= ob;
      in -= ib;
      if (o == 0 && in == 0) return;
      continue;
    }
    if (d.direction != 1) {
      const uint32_t r = in;
      c->read += r - r / 256 - (r % 256 != 0 ? 1 : 0);
    } else if (o > 4) {
      // Takes off start and address, then 2 bytes for each begun run of 257 (tag, length, 255
      // data). With o = 10, w is 8 in one run, so 6 data bytes are counted.
      const uint32_t w = o - 2;
      c->written += w - 2 * ((w + 256) / 257);
    }
    return;
  }
}

// Ends the batch: waits up to one byte time for status bit 0x100 to clear, computes the counts,
// then returns the core to state 0. An error found on the way is stored only if none was recorded
// before.
void i2c_finish(i2c_context *c) {
  c->running = false;
  const uint32_t byte_time = c->bus.byte_time_us;
  for (uint32_t t = 0; (i2c_rd(c, kI2cStatus) & 0x100) != 0; t += 5) {
    if (t >= byte_time) {
      if (c->status == 0) c->status = 0x30000107;
      break;
    }
    zazez_busywait_us(5);
  }
  // After a bus error the counts are those of the last captured status.
  uint32_t out_done = c->last.out_done, in_done = c->last.in_done;
  // The codes starting with 0x3 carry this bit too, so the live counters are read only when the
  // status is still 0.
  if ((c->status & 0x10000000u) == 0) i2c_count_done(c, &out_done, &in_done);
  i2c_results(c, c->status != 0, out_done, in_done);
  const uint32_t r = i2c_set_state(c, 0);
  if (r != 0) {
    i2c_core_reset(c);
    if (c->status == 0) c->status = r;
  }
}

// Empties the ring first, adding up budgets and state changes, and then acts once on the result.
// Called with an empty ring it still moves whatever the budgets allow.
void i2c_service(i2c_context *c) {
  while (c->ring_r != c->ring_w) {
    const i2c_capture e = c->ring[c->ring_r % 16];
    ++c->ring_r;
    c->last = e;
    if ((e.flags & 0x100) != 0) {
      if (c->out_block) {
        // In block mode each reported block frees room for one more block; in FIFO mode the same
        // flag means the output is through, once all bytes have been produced.
        if ((e.flags & 0x1000) != 0) c->out_budget += c->out_block_words;
      } else if (c->out_state == 3) {
        c->out_state = 4;
      }
    }
    if ((e.flags & 0x400) != 0 && c->out_state == 3) c->out_state = 4;
    if ((e.flags & 0x200) != 0) {
      // Block mode grants a full block; FIFO mode asks the core how many words are waiting.
      c->in_budget += c->in_block ? c->in_block_words : (i2c_rd(c, kInWaiting) & 0x1FF);
    }
  }
  if (!c->running) return;
  if (c->last.errors != 0) {
    // A core error is reported as its flag bits: 0x20 becomes 0x30000020. The reset comes first,
    // so i2c_finish uses the captured counts.
    c->status = 0x30000000u | c->last.errors;
    i2c_core_reset(c);
    i2c_finish(c);
    return;
  }
  // Drained before the bus error check, so that bytes already received still reach the caller's
  // buffers.
  i2c_drain_input(c);
  if ((c->last.status & kI2cErrMask) != 0) {
    // Keeps the other status bits as well: a status of 0x108 is returned as 0x10000108.
    c->status = 0x10000000u | (c->last.status & 0x0FFFFFFCu);
    i2c_finish(c);
    return;
  }
  i2c_fill_output(c);
  // Output must be served and all expected input stored; a batch of writes expects none.
  if (c->out_state == 4 && (c->in_bytes == 0 || c->in_state == 7)) i2c_finish(c);
}

// Prepares the core for the sized batch. Modes, counts and divider are written before the switch
// to state 1, and a failure of that switch resets the core again.
uint32_t i2c_start(i2c_context *c) {
  uint32_t rc = i2c_set_state(c, 0);
  if (rc == 0) rc = i2c_core_reset(c);
  if (rc != 0) return rc;
  // Status bit 0x100 still set after the reset: one bus clear is tried, with one byte time to take
  // effect, before giving up.
  if ((i2c_rd(c, kI2cStatus) & 0x100) != 0) {
    i2c_wr(c, kBusClear, 1);
    zazez_busywait_us(c->bus.byte_time_us);
    if ((i2c_rd(c, kI2cStatus) & 0x100) != 0) return 0x30000106;
  }
  c->ring_r = c->ring_w = 0;
  c->seq = 0;
  c->last = {};
  c->out_done_words = c->in_done_words = 0;
  const uint32_t out_words = (c->out_bytes + 3) / 4;
  const uint32_t in_words = (c->in_bytes + 3) / 4;
  // The byte check in i2c_batch_transfer lets 262141 to 262143 bytes pass; rounded up to words
  // they reach 65536 and are refused here.
  if (out_words >= 65536) return I2C_E_OUT_TOO_LONG;
  if (in_words >= 65536) return I2C_E_IN_TOO_LONG;
  c->out_block = out_words > c->out_fifo_words;
  c->in_block = in_words > c->in_fifo_words;
  i2c_wr(c, kIoModes, (uint32_t{c->out_block} << 10) | (uint32_t{c->in_block} << 12) | 0xC000);
  if (c->out_block) {
    i2c_wr(c, kOutCount, c->out_bytes);
    c->out_budget = 0;
  } else {
    i2c_wr(c, kWriteCount, c->out_bytes);
    // The whole stream fits in the FIFO, so the first service call may write it at once. In block
    // mode the budget starts at 0 and waits for the core to ask.
    c->out_budget = c->out_fifo_words;
  }
  i2c_wr(c, c->in_block ? kInCount : kReadCount, c->in_bytes);
  c->in_budget = 0;
  if (c->bus.freq_khz == 0) return I2C_E_FREQ_ZERO;
  // Half a bus period in core clock ticks. A 19200 kHz clock and a 100 kHz bus give 96, and 93 is
  // written; values below 6 are refused.
  const uint32_t q = c->clk_khz / (2 * c->bus.freq_khz);
  if (q < 6) return I2C_E_DIVIDER;
  i2c_wr(c, kClkCtl, (q - 3) | 0x05000000u);
  rc = i2c_set_state(c, 1);
  if (rc != 0) {
    i2c_core_reset(c);
    i2c_set_state(c, 0);
  }
  return rc;
}

}  // namespace

// A bus has one context: opening it again returns the same one, so its callers share power state,
// bus settings and status. A new context starts in power state 0 and joins the list only after its
// hardware record was built.
uint32_t i2c_open(uint32_t bus_id, i2c_context **out) {
  if (out == nullptr) return I2C_E_NULL_CONTEXT;
  *out = nullptr;
  for (i2c_context *c = g_i2c_open; c != nullptr; c = c->next) {
    if (c->bus_id == bus_id) {
      *out = c;
      return 0;
    }
  }
  void *mem = nullptr;
  if (DAL_Malloc(sizeof(i2c_context), &mem) != 0) return 0xf0000005;
  auto *c = static_cast<i2c_context *>(mem);
  std::memset(c, 0, sizeof(*c));
  c->bus_id = bus_id;
  const uint32_t rc = i2c_build_hw(bus_id, &c->hw);
  if (rc != 0) {
    DAL_Free(c);
    return rc;
  }
  c->flags |= 1;
  c->base = c->hw->base;
  c->clk_khz = c->hw->clk_khz;
  c->irq_mode = c->hw->irq_mode;
  c->flags |= 0x20;  // lock object (its operations are empty)
  c->bus = {100, 200};
  c->power = 0;
  c->next = g_i2c_open;
  g_i2c_open = c;
  c->flags |= 4;
  *out = c;
  return 0;
}

// States 0 and 1 both switch the clocks off, 2 switches them on, and others are refused. The new
// state is recorded only after both clock calls succeeded.
uint32_t i2c_set_power(i2c_context *c, uint32_t state) {
  if (c == nullptr) return I2C_E_NULL_CONTEXT;
  i2c_hw *hw = c->hw;
  if (state == 0 || state == 1) {
    if (hw->core_clk == 0 || hw->bus_clk == 0) return 0xe0000016;
    if (Clock_DisableClock(hw->core_clk) != 0) return 0xe000000d;
    if (Clock_DisableClock(hw->bus_clk) != 0) return 0xe000000f;
  } else if (state == 2) {
    if (hw->core_clk == 0 || hw->bus_clk == 0) return 0xe0000016;
    if (Clock_EnableClock(hw->core_clk) != 0) {
      i2c_set_power(c, 0);
      return 0xe000000c;
    }
    if (Clock_EnableClock(hw->bus_clk) != 0) {
      // Undoes the first enable, so that a failure here does not leave the core clock running.
      Clock_DisableClock(hw->core_clk);
      return 0xe000000e;
    }
  } else {
    return 0xe000000a;
  }
  hw->power = state;
  c->power = state;
  return 0;
}

// Runs the whole batch before returning. Early errors are kept in the context's status but leave
// *res unwritten; it is filled only after the polling loop has been reached.
uint32_t i2c_batch_transfer(i2c_context *c, const i2c_batch *batch, const i2c_bus_config *cfg, i2c_result *res) {
  if (c == nullptr) return I2C_E_NULL_CONTEXT;
  if (batch == nullptr) return c->status = I2C_E_NULL_BATCH;
  if (res == nullptr) return c->status = I2C_E_NULL_RESULT;
  if (c->power != 2) return c->status = I2C_E_NOT_POWERED;
  // The secure world runs a bus only while it holds the core.
  if (!zazez_blsp_secure_owned(c->hw->bus_index)) return c->status = I2C_E_NOT_OWNED;
  if (batch->count != 0 && batch->descs == nullptr) return c->status = I2C_E_NULL_BATCH;
  // Sizes are read once per context, before i2c_start writes the same register. A block code of 1
  // and a FIFO field of 2 give 4 words and 4 << 3 = 32 words.
  if ((c->flags & 8) == 0) {
    const uint32_t r = i2c_core_reset(c);
    if (r != 0) return c->status = r;
    const uint32_t g = i2c_rd(c, kIoModes);
    c->out_block_words = i2c_block_words(g & 3);
    c->out_fifo_words = c->out_block_words << (((g >> 2) & 7) + 1);
    c->in_block_words = i2c_block_words((g >> 5) & 3);
    c->in_fifo_words = c->in_block_words << (((g >> 7) & 7) + 1);
    c->hw_info = i2c_rd(c, kHwInfo);
    c->flags |= 8;
  }
  // The settings stay in the context, so a later batch without a configuration runs with these.
  if (cfg != nullptr) c->bus = *cfg;
  // Prepare: byte counts in 64 bits, so that hostile lengths cannot wrap
  // them into a short transfer; every descriptor's buffers must hold it.
  c->batch = batch;
  c->status = 0;
  c->written = c->read = 0;
  c->running = true;
  c->out_state = 2;
  c->out_desc = 0;
  c->out_sent = c->out_chunk_end = 0;
  c->out_bstate = kOutStart;
  c->out_cur = {0, 0};
  c->in_state = 0;
  c->in_remaining = 0;
  c->in_bstate = kInDone;
  uint64_t out_bytes = 0, in_bytes = 0, wtotal = 0, rtotal = 0;
  bool first_read = true;
  for (uint32_t i = 0; i < batch->count; ++i) {
    const i2c_transfer_desc &d = batch->descs[i];
    // Checked for the whole batch before the core is touched, because i2c_cursor_byte does not
    // check again.
    if (!i2c_buffers_hold(d)) {
      c->running = false;
      return c->status = I2C_E_BUFFERS;
    }
    const uint64_t k = (uint64_t{d.length} + 254) / 255;
    if (d.direction == 1) {
      out_bytes += d.length + 2 + 2 * k;
      wtotal += d.length;
    } else {
      out_bytes += 2 + 2 * k;
      in_bytes += d.length + 2 * k;
      rtotal += d.length;
      // Empty reads send an address but return nothing, so they are not counted as input;
      // i2c_in_next_desc skips them in the same way.
      if (d.length != 0) {
        if (first_read) c->in_first = i;
        first_read = false;
        c->in_last = i;
        ++c->in_remaining;
      }
    }
  }
  if (out_bytes >= 4 * 65536ull) {
    c->running = false;
    return c->status = I2C_E_OUT_TOO_LONG;
  }
  if (in_bytes >= 4 * 65536ull) {
    c->running = false;
    return c->status = I2C_E_IN_TOO_LONG;
  }
  c->out_bytes = static_cast<uint32_t>(out_bytes);
  c->in_bytes = static_cast<uint32_t>(in_bytes);
  c->write_total = static_cast<uint32_t>(wtotal);
  c->read_total = static_cast<uint32_t>(rtotal);
  if (c->in_remaining != 0) {
    c->in_state = 3;
    c->in_desc = c->in_first;
    c->in_bstate = kInTag;
    c->in_received = c->in_chunk_end = 0;
    c->in_cur = {0, 0};
  }
  if (batch->count == 0) c->out_state = 3;
  // One byte time per stream byte, capped at 32 bits: 306 bytes at 200 us allow 61200 us. Only the
  // waits in the loop are charged against it.
  c->budget_us = static_cast<uint32_t>((out_bytes + in_bytes) * c->bus.byte_time_us > 0xFFFFFFFFull
                                           ? 0xFFFFFFFFull
                                           : (out_bytes + in_bytes) * c->bus.byte_time_us);
  const uint32_t s = i2c_start(c);
  if (s != 0) {
    c->running = false;
    return c->status = s;
  }
  // The ring is still empty, so this call only primes the output FIFO when the stream fits in it.
  i2c_service(c);
  while (c->running) {
    // At least 6 must remain for another pass, so subtracting 5 below cannot wrap.
    if (c->budget_us < 6) {
      i2c_set_state(c, 3);
      uint32_t od = 0, id = 0;
      // i2c_finish is not used on this path, so the counts are read here, before the core goes
      // back to state 0.
      i2c_count_done(c, &od, &id);
      c->status = I2C_E_TIMEOUT;
      i2c_results(c, true, od, id);
      i2c_set_state(c, 0);
      c->running = false;
      break;
    }
    i2c_capture_status(c);
    i2c_service(c);
    if (!c->running) break;
    zazez_busywait_us(5);
    c->budget_us -= 5;
  }
  res->status = c->status;
  res->written = c->written;
  res->read = c->read;
  return c->status;
}

// Single write through the batch path; other directions are refused. Once the arguments pass,
// *count is set even on failure: to the bytes that got through, or to 0 if the batch never
// started.
uint32_t i2c_transfer(i2c_context *c, const i2c_transfer_desc *desc, const i2c_bus_config *cfg, uint32_t *count) {
  if (c == nullptr) return I2C_E_NULL_CONTEXT;
  if (desc == nullptr) return I2C_E_NULL_DESC;
  if (count == nullptr) return I2C_E_NULL_RESULT;
  if (desc->direction != 1) return I2C_E_DIRECTION;
  const i2c_batch b = {desc, 1};
  i2c_result r{};
  const uint32_t rc = i2c_batch_transfer(c, &b, cfg, &r);
  *count = r.written;
  return rc;
}

// Unlinks the context before freeing it, so that i2c_open cannot find it again. An error from
// restoring the pins is returned, but the context is gone all the same.
uint32_t i2c_close(i2c_context *c) {
  if (c == nullptr) return I2C_E_NULL_CONTEXT;
  uint32_t rc = 0;
  if ((c->flags & 4) != 0) {
    for (i2c_context **p = &g_i2c_open; *p != nullptr; p = &(*p)->next) {
      if (*p == c) {
        *p = c->next;
        break;
      }
    }
  }
  if ((c->flags & 1) != 0 && c->hw != nullptr) rc = i2c_release_hw(c->hw);
  DAL_Free(c);
  return rc;
}

// Gives the index by which the ownership check knows the core, or 0xFFFFFFFF without a context or
// hardware record.
uint32_t i2c_core_of(const i2c_context *c) { return c != nullptr && c->hw != nullptr ? c->hw->bus_index : 0xFFFFFFFFu; }
