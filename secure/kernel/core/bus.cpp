// Secure SPI and I2C bus sessions, the SPI and I2C bus services and the
// GPIO service of the kernel service module: an app takes a bus away from
// the normal world, transfers on it, and gives it back; a bus has one owner
// at a time.
#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/drivers/buses/blsp_owner.h"
#include "secure/kernel/drivers/buses/i2c.h"
#include "secure/kernel/drivers/buses/spi.h"
#include "secure/kernel/drivers/tlmm/tlmm.h"

namespace {

constexpr uint32_t kBuses = 12;
constexpr uint32_t kPowered = 4;

// One bus as the driver sees it. The device handle outlives a power-off: the next power-on finds
// it set and skips the open, so dev being non-null does not mean the bus is powered.
struct zazez_i2c_session {
  i2c_context *dev;
  uint32_t flags;
  uint32_t bus_id;
};

// The array position is the bus number used throughout this code, also as the index into the owner
// table; the third member is the number the driver wants when the device is opened.
zazez_i2c_session g_i2c[kBuses] = {
    {nullptr, 0, 0x02000021}, {nullptr, 0, 0x02000022}, {nullptr, 0, 0x02000023}, {nullptr, 0, 0x02000024},
    {nullptr, 0, 0x02000025}, {nullptr, 0, 0x02000064}, {nullptr, 0, 0x020000C6}, {nullptr, 0, 0x020000C7},
    {nullptr, 0, 0x020000C8}, {nullptr, 0, 0x020000C9}, {nullptr, 0, 0x020000CA}, {nullptr, 0, 0x020000CB},
};

void log3v(uint32_t code, uint64_t v) { zazez_log(3, "(%x %lx)", code, static_cast<unsigned long>(v)); }

}  // namespace

// Tells how to reach a device and its register: reg_mode picks how many register bytes go out
// first, and stop_mode sets an option on the register write that precedes a read.
struct zazez_i2c_target {
  uint32_t address, address_mode, reg_mode, stop_mode, k;
};
struct zazez_i2c_bus_settings {
  uint32_t f, g, mode, h;
};
// The settings are held by pointer, so they must live at least as long as this request.
struct zazez_i2c_xfer {
  const zazez_i2c_bus_settings *bus;  // optional
  zazez_i2c_target target;
};
struct zazez_i2c_data {
  uint32_t reg;
  uint8_t *buffer;
  uint32_t length;
  uint32_t done;
};

int32_t zazez_i2c_session_power_off(uint32_t index);

// Opens the device on first use and powers it. An already powered bus is refused with -1, so calls
// do not nest and one power-off undoes one power-on.
int32_t zazez_i2c_session_power_on(uint32_t index) {
  if (index >= kBuses) {
    log3v(0x0C00003B, index);
    return -1;
  }
  zazez_i2c_session &s = g_i2c[index];
  if ((s.flags & kPowered) != 0) {
    log3v(0x0C00003C, index);
    return -1;
  }
  uint32_t rc = 0;
  if (s.dev == nullptr) rc = i2c_open(s.bus_id, &s.dev);
  if (rc == 0) rc = i2c_set_power(s.dev, 2);
  if (rc != 0) {
    log3v(0x0C000045, rc);
    // Undoes a power-on that failed part way. The handle stays in the session, so the next attempt
    // starts with the power step.
    if (s.dev != nullptr) i2c_set_power(s.dev, 0);
    return -1;
  }
  s.flags |= kPowered;
  return 0;
}

// If the driver refuses, the powered flag stays set and the call can be repeated.
int32_t zazez_i2c_session_power_off(uint32_t index) {
  if (index >= kBuses) {
    log3v(0x0C000043, index);
    return -1;
  }
  zazez_i2c_session &s = g_i2c[index];
  if ((s.flags & kPowered) == 0) {
    log3v(0x0C000044, index);
    return -1;
  }
  const uint32_t rc = i2c_set_power(s.dev, 0);
  if (rc != 0) {
    log3v(0x0C000048, rc);
    return -1;
  }
  s.flags &= ~kPowered;
  return 0;
}

namespace {

// Writes the register number in wire order and returns how many bytes it takes. Mode 1 sends the
// high byte first, so 0x1234 becomes 0x12, 0x34; mode 2 sends the low byte, 0x34; another mode
// sends none.
uint32_t reg_bytes(uint32_t mode, uint32_t reg, uint8_t out[2]) {
  if (mode == 1) {
    out[0] = static_cast<uint8_t>(reg >> 8);
    out[1] = static_cast<uint8_t>(reg);
    return 2;
  }
  if (mode == 2) {
    out[0] = static_cast<uint8_t>(reg);
    return 1;
  }
  return 0;
}

// A request without settings gets 400 for the first member.
i2c_bus_config bus_config(const zazez_i2c_xfer &x) { return {x.bus != nullptr ? x.bus->f : 400, x.target.k}; }

}  // namespace

// A register read is a batch of two transfers to one address: a write of the register number, then
// the read into the caller's buffer. On failure d->done is left alone.
int32_t zazez_i2c_session_read(uint32_t index, const zazez_i2c_xfer *x, zazez_i2c_data *d) {
  if (index >= kBuses || x == nullptr || d == nullptr || d->buffer == nullptr) {
    log3v(0x0C00003F, index);
    return -1;
  }
  zazez_i2c_session &s = g_i2c[index];
  if ((s.flags & kPowered) == 0) {
    log3v(0x0C000040, index);
    return -1;
  }
  uint8_t reg[2];
  const uint32_t n = reg_bytes(x->target.reg_mode, d->reg, reg);
  const i2c_buffer rb{reinterpret_cast<uintptr_t>(reg), n};
  const i2c_buffer db{reinterpret_cast<uintptr_t>(d->buffer), d->length};
  // Stop modes 0 and 1 set the option on the register write, higher ones clear it. With no
  // register bytes that transfer is dropped and the option has no effect.
  const uint32_t option = x->target.stop_mode <= 1 ? 1 : 0;
  i2c_transfer_desc descs[2] = {{&rb, n, x->target.address, 1, option}, {&db, d->length, x->target.address, 0, 0}};
  // With no register bytes the batch starts at the second descriptor, so the driver is not given
  // an empty write.
  const i2c_batch batch = n != 0 ? i2c_batch{descs, 2} : i2c_batch{descs + 1, 1};
  const i2c_bus_config cfg = bus_config(*x);
  i2c_result res{};
  const uint32_t rc = i2c_batch_transfer(s.dev, &batch, &cfg, &res);
  if (rc != 0) {
    log3v(0x0C000046, rc);
    return -1;
  }
  d->done = res.read;
  return 0;
}

// Unlike the read, this sends the register bytes and the data as one transfer made of two buffers.
// A null data buffer is allowed when the length is 0, which writes just the register number.
int32_t zazez_i2c_session_write(uint32_t index, const zazez_i2c_xfer *x, zazez_i2c_data *d) {
  if (index >= kBuses || x == nullptr || d == nullptr || (d->buffer == nullptr && d->length != 0)) {
    log3v(0x0C000041, index);
    return -1;
  }
  zazez_i2c_session &s = g_i2c[index];
  if ((s.flags & kPowered) == 0) {
    log3v(0x0C000042, index);
    return -1;
  }
  uint8_t reg[2];
  const uint32_t n = reg_bytes(x->target.reg_mode, d->reg, reg);
  const i2c_buffer bufs[2] = {{reinterpret_cast<uintptr_t>(reg), n}, {reinterpret_cast<uintptr_t>(d->buffer), d->length}};
  // The length covers both buffers: 2 register bytes and 8 data bytes make 10. Without register
  // bytes the list starts at the data buffer.
  const i2c_transfer_desc w = n != 0 ? i2c_transfer_desc{bufs, n + d->length, x->target.address, 1, 0}
                                     : i2c_transfer_desc{bufs + 1, d->length, x->target.address, 1, 0};
  const i2c_bus_config cfg = bus_config(*x);
  uint32_t count = 0;
  const uint32_t rc = i2c_transfer(s.dev, &w, &cfg, &count);
  if (rc != 0) {
    log3v(0x0C000047, rc);
    return -1;
  }
  // The driver's count includes the register bytes, which the caller did not ask about. With 2 of
  // them a count of 5 reports 3, and a count of 1 reports 0 instead of wrapping.
  d->done = count > n ? count - n : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// The I2C bus service (class 43)

namespace {

// State of one opened service object: its reference count, the buses it holds, and for each of
// them the owner to restore when it is closed.
struct i2c_record {
  uint32_t count;
  uint32_t owned[kBuses];
  uint32_t previous[kBuses];
};

// The object that holds each bus now, or null. An open is refused while the slot is set, and this
// is what keeps a bus to one object at a time.
i2c_record *g_owner[kBuses] = {};

// Folds out-of-range values into one extra value above the valid ones: here 7 becomes 2, and in
// umap it becomes 3. A register mode of 3 then yields no register bytes in reg_bytes.
uint32_t tprime(uint32_t v) { return v <= 1 ? v : 2; }
uint32_t umap(uint32_t v) { return v <= 2 ? v : 3; }

// The order matters: the bus is powered off while it still belongs to the secure side, then goes
// back to its earlier owner, and its slot is cleared last, so no other object can open it half way
// through.
void close_bus(i2c_record *r, uint32_t bus) {
  zazez_i2c_session_power_off(bus);
  r->owned[bus] = 0;
  zazez_blsp_set_owner(bus, r->previous[bus]);
  g_owner[bus] = nullptr;
}

// The app's 40-byte record to the session's transfer request.
void to_xfer(const uint32_t w[10], zazez_i2c_bus_settings *bus, zazez_i2c_xfer *x) {
  // A first word of 0 means the record carries bus settings. They are written to the caller's
  // storage and x points at them, so that storage must outlive x. Any other first word leaves the
  // pointer null, and the default in bus_config applies.
  if (w[0] == 0) {
    *bus = {w[1], w[2], tprime(w[3]), w[4]};
    x->bus = bus;
  } else {
    x->bus = nullptr;
  }
  x->target = {w[5], tprime(w[6]), umap(w[7]), umap(w[8]), w[9]};
}

// Returns 2 for a malformed call and 1 for one that is refused or fails. In counts the low digit
// is the number of input arguments and the high digit that of outputs, inputs first: 0x13 is
// args[0] to args[2] in and args[3] out.
int32_t i2c_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<i2c_record *>(ctx);
  op &= 0xFFFF;
  // Retain and release are handled before any argument is looked at. The teardown closes the buses
  // the object still holds before freeing it, since close_bus needs the saved owners in the
  // record.
  if (sekra_count_op(op, &r->count, [r] {
        for (uint32_t b = 0; b < kBuses; ++b) {
          if (r->owned[b] != 0) close_bus(r, b);
        }
        zazez_free(r);
      }))
    return 0;
  // Copies the word out with memcpy because the argument's address need not be aligned. It does
  // not check the length, so the size tests must come before its use.
  const auto word = [&](uint32_t i, uint32_t k) {
    uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(args[i].a) + 4 * k, 4);
    return v;
  };
  switch (op) {
    case 1: {  // open
      if (counts != 0x01 || args[0].b != 4) return 2;
      const uint32_t bus = word(0, 0);
      // A bus that is already held is refused even to the object holding it, so opens do not nest.
      if (bus >= kBuses || g_owner[bus] != nullptr) return 1;
      uint32_t prev = 0;
      if (zazez_blsp_get_owner(bus, &prev) != 0) return 1;
      if (zazez_blsp_set_owner(bus, ZAZEZ_BLSP_OWNER_SECURE) != 0) return 1;
      if (zazez_i2c_session_power_on(bus) != 0) {
        // The bus has already changed hands here, so a failed power-on must give it back. The
        // record and the owner slot are filled in after this point, when nothing can fail any
        // more.
        zazez_blsp_set_owner(bus, prev);
        return 1;
      }
      r->previous[bus] = prev;
      r->owned[bus] = 1;
      g_owner[bus] = r;
      return 0;
    }
    case 0: {  // close: the owner only
      if (counts != 0x01 || args[0].b != 4) return 2;
      const uint32_t bus = word(0, 0);
      if (bus >= kBuses || g_owner[bus] != r || r->owned[bus] == 0) return 1;
      close_bus(r, bus);
      return 0;
    }
    case 2:
    case 3: {  // read [0x12] / write [0x13]: {bus, register}, 40-byte record, data
      if ((op == 2 && counts != 0x12) || (op == 3 && counts != 0x13)) return 2;
      if (args[0].b != 8 || args[1].b != 40) return 2;
      const uint32_t bus = word(0, 0);
      if (bus >= kBuses || g_owner[bus] != r || r->owned[bus] == 0) return 1;
      uint32_t w[10];
      std::memcpy(w, reinterpret_cast<const void *>(args[1].a), 40);
      zazez_i2c_bus_settings settings{};
      zazez_i2c_xfer x{};
      to_xfer(w, &settings, &x);
      zazez_i2c_data d{word(0, 1), reinterpret_cast<uint8_t *>(args[2].a), static_cast<uint32_t>(args[2].b), 0};
      if (op == 2) {
        if (zazez_i2c_session_read(bus, &x, &d) != 0) return 1;
        // The output length shrinks to the number of bytes the bus delivered, which can be less
        // than the app's buffer holds.
        args[2].b = d.done;
        return 0;
      }
      if (args[3].b != 8 || zazez_i2c_session_write(bus, &x, &d) != 0) return 1;
      // Widened to 64 bits because the app's result buffer is 8 bytes, as tested just above.
      const uint64_t n = d.done;
      std::memcpy(reinterpret_cast<void *>(args[3].a), &n, 8);
      return 0;
    }
    default:
      return 2;
  }
}

}  // namespace

// Creates a service object holding no bus, with one reference that belongs to the caller. Returns
// 1 and leaves out untouched when there is no memory.
int32_t sekra_kmod_i2c_open(sekra_arg &out) {
  auto *r = static_cast<i2c_record *>(zazez_malloc(sizeof(i2c_record)));
  if (r == nullptr) return 1;
  std::memset(r, 0, sizeof(*r));
  r->count = 1;
  out = {reinterpret_cast<uintptr_t>(i2c_invoke), reinterpret_cast<uintptr_t>(r)};
  return 0;
}

// ---------------------------------------------------------------------------
// SPI sessions


struct zazez_spi_settings {
  uint32_t u;
  uint32_t e0, e1, e2, e3, e4;
  uint8_t b0, b1, b2, b3;
  uint32_t v;
};

// Unlike the I2C session, closing also gives the device back, so after a completed close dev is
// null and the next open asks the driver for it again.
struct zazez_spi_session {
  spi_device *dev;
  uint32_t instance;
  uint32_t flags;
};

namespace {

constexpr uint32_t kSpiInstances = 12;
constexpr uint32_t kOpen = 4;

zazez_spi_session g_spi[kSpiInstances] = {{nullptr, 0, 0}, {nullptr, 1, 0}, {nullptr, 2, 0},  {nullptr, 3, 0},
                                          {nullptr, 4, 0}, {nullptr, 5, 0}, {nullptr, 6, 0},  {nullptr, 7, 0},
                                          {nullptr, 8, 0}, {nullptr, 9, 0}, {nullptr, 10, 0}, {nullptr, 11, 0}};
// Each instance's session entry (the entry of the same number).
constexpr int8_t kSpiEntry[kSpiInstances] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Null means that the instance has no session, either because its number is too high or because
// its table entry is negative. Callers must test for it.
zazez_spi_session *spi_entry(uint32_t instance) {
  if (instance >= kSpiInstances || kSpiEntry[instance] < 0) return nullptr;
  return &g_spi[kSpiEntry[instance]];
}

// The driver's seventeen-word transfer configuration from the settings.
spi_transfer_config spi_config_of(const zazez_spi_settings &s) {
  uint32_t b3 = s.b3;
  // A value of 4 or more is logged and replaced by 0; the transfer still goes ahead.
  if (b3 >= 4) {
    log3v(0x0A00000F, b3);
    b3 = 0;
  }
  // The words are copied over the driver's structure by position, so this order is the layout and
  // differs from that of the settings. The assertion catches a change in size, not a change in
  // order.
  const uint32_t w[17] = {s.e4, s.e0, s.e1, s.v, 0, s.u, s.e2, s.e3, s.b1, b3, 1, s.b0, 0, s.b2, 0, 0, 0};
  spi_transfer_config c{};
  static_assert(sizeof(c) == sizeof(w), "seventeen words");
  std::memcpy(&c, w, sizeof(w));
  return c;
}

// The buffer as the driver takes it: its physical address looked up.
bool spi_buffer_of(const void *p, spi_buffer *out) {
  // False means that the address has no translation. The transfer calls then return -1 before they
  // touch the cache or the driver.
  const uint64_t va = reinterpret_cast<uintptr_t>(p);
  uint64_t pa = 0;
  if (zazez_virt_to_phys(va, &pa) != 0) return false;
  *out = {va, pa};
  return true;
}

// A receive buffer before the transfer: invalidated when it covers whole
// 128-byte lines, else cleaned and invalidated (its partial lines may hold
// other data).
void rx_before(uint64_t va, uint64_t len) {
  // A buffer at 0x1000 of 256 bytes covers whole lines and is only invalidated. One at 0x1040 of
  // 128 bytes starts in the middle of a line, so it is cleaned first to keep its neighbours' data.
  if ((va % 128) == 0 && (len % 128) == 0) {
    zazez_dcache_inval_region(va, len);
  } else {
    zazez_dcache_flush_region(va, len);
  }
}

}  // namespace

int32_t zazez_spi_session_close(uint32_t instance);

// Opens the device and powers it, and refuses a session that is already open. A failure leaves no
// device behind, so a retry begins with spi_open.
int32_t zazez_spi_session_open(uint32_t instance) {
  zazez_spi_session *s = spi_entry(instance);
  if (s == nullptr) {
    log3v(0x0A000001, instance);
    return -1;
  }
  if ((s->flags & kOpen) != 0) {
    log3v(0x0A000002, instance);
    return -1;
  }
  uint32_t rc = 0;
  if (s->dev == nullptr) rc = spi_open(s->instance, &s->dev);
  if (rc == 0) rc = spi_set_power(s->dev, 2);
  if (rc != 0) {
    log3v(0x0A000003, rc);
    // Closed again: switched off and the device given back.
    if (s->dev != nullptr) {
      spi_set_power(s->dev, 0);
      spi_close(s->dev);
      s->dev = nullptr;
    }
    return -1;
  }
  s->flags |= kOpen;
  return 0;
}

// Closing a session that has no device succeeds. If power-off fails, the device and the open flag
// are both kept, so the close can be tried again.
int32_t zazez_spi_session_close(uint32_t instance) {
  zazez_spi_session *s = spi_entry(instance);
  if (s == nullptr) {
    log3v(0x0A000001, instance);
    return -1;
  }
  if (s->dev != nullptr) {
    const uint32_t rc = spi_set_power(s->dev, 0);
    if (rc != 0) {
      log3v(0x0A00000D, rc);
      return -1;
    }
  }
  s->flags &= ~kOpen;
  if (s->dev != nullptr) {
    const uint32_t rc = spi_close(s->dev);
    // The handle is dropped before the result is examined: even when spi_close reports an error,
    // it is not used again.
    s->dev = nullptr;
    if (rc != 0) {
      log3v(0x0A00000E, rc);
      return -1;
    }
  }
  return 0;
}

// The open session of an instance, or null with the log code of what is
// missing: no session record (`missing`) or a session that is not open
// (`closed`).
static zazez_spi_session *open_spi_session(uint32_t instance, uint32_t missing, uint32_t closed) {
  zazez_spi_session *s = spi_entry(instance);
  if (s == nullptr) {
    log3v(missing, instance);
    return nullptr;
  }
  if ((s->flags & kOpen) == 0) {
    log3v(closed, instance);
    return nullptr;
  }
  return s;
}

// The buffer is prepared for the device, filled by the driver, and invalidated again afterwards.
int32_t zazez_spi_session_read(uint32_t instance, const zazez_spi_settings *settings, void *buffer, uint32_t length) {
  if (settings == nullptr || buffer == nullptr || instance >= kSpiInstances) {
    log3v(0x0A000004, instance);
    return -1;
  }
  zazez_spi_session *s = open_spi_session(instance, 0x0A000005, 0x0A000006);
  if (s == nullptr) return -1;
  spi_buffer b{};
  if (!spi_buffer_of(buffer, &b)) return -1;
  spi_transfer_config cfg = spi_config_of(*settings);
  rx_before(b.virt, length);
  const uint32_t rc = spi_read(s->dev, &cfg, &b, length);
  // Lines may have been loaded into the cache while the device was writing memory, so they are
  // dropped before the caller reads the buffer. This comes before the result check and so also
  // covers a failed transfer.
  zazez_dcache_inval_region(b.virt, length);
  if (rc != 0) {
    log3v(0x0A000007, rc);
    return -1;
  }
  return 0;
}

int32_t zazez_spi_session_write(uint32_t instance, const zazez_spi_settings *settings, const void *buffer,
                                uint32_t length) {
  if (settings == nullptr || buffer == nullptr || instance >= kSpiInstances) {
    log3v(0x0A000008, instance);
    return -1;
  }
  zazez_spi_session *s = open_spi_session(instance, 0x0A000001, 0x0A000009);
  if (s == nullptr) return -1;
  spi_buffer b{};
  if (!spi_buffer_of(buffer, &b)) return -1;
  spi_transfer_config cfg = spi_config_of(*settings);
  // The device reads memory, not the cache, so data the caller has just written must be cleaned
  // out first.
  zazez_dcache_flush_region(b.virt, length);
  const uint32_t rc = spi_write(s->dev, &cfg, &b, length);
  if (rc != 0) {
    log3v(0x0A00000A, rc);
    return -1;
  }
  return 0;
}

int32_t zazez_spi_session_transfer(uint32_t instance, const zazez_spi_settings *settings, const void *tx,
                                   uint32_t tx_len, void *rx, uint32_t rx_len) {
  if (settings == nullptr || tx == nullptr || rx == nullptr || instance >= kSpiInstances) {
    // Shares its log code with the argument check of zazez_spi_session_write, so that code alone
    // does not tell which call failed.
    log3v(0x0A000008, instance);
    return -1;
  }
  zazez_spi_session *s = open_spi_session(instance, 0x0A000001, 0x0A00000B);
  if (s == nullptr) return -1;
  spi_buffer w{}, r{};
  if (!spi_buffer_of(tx, &w) || !spi_buffer_of(rx, &r)) return -1;
  spi_transfer_config cfg = spi_config_of(*settings);
  rx_before(r.virt, rx_len);
  zazez_dcache_flush_region(w.virt, tx_len);
  // The driver takes the receive side first, the opposite of this function's own argument order.
  const uint32_t rc = spi_full_duplex(s->dev, &cfg, &r, rx_len, &w, tx_len);
  zazez_dcache_inval_region(r.virt, rx_len);
  if (rc != 0) {
    log3v(0x0A00000C, rc);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The SPI bus service (class 16)

namespace {

// Larger than kSpiInstances, so the service accepts the numbers 12 to 14 although they have no
// session. An open of 13 fails in zazez_spi_session_open at the latest, and the bus then goes back
// to its former owner.
constexpr uint32_t kSpiRecordInstances = 15;

struct spi_record {
  uint32_t count;
  uint32_t owned[kSpiRecordInstances];
  uint32_t previous[kSpiRecordInstances];
};

spi_record *g_spi_owner[kSpiRecordInstances] = {};

// Turns the app's 1 and 2 into 0 and 1. Anything else, 0 included, becomes 2.
uint32_t tmap(uint32_t v) { return v == 1 ? 0 : v == 2 ? 1 : 2; }

// The app's 44-byte record to the session's settings.
zazez_spi_settings settings_of(const uint32_t w[11]) {
  // The app's word order is not that of the settings: word 1 goes to e4 and word 4 to e1, for
  // example. The four byte members keep the low 8 bits of their words, so 0x0101 arrives as 1.
  zazez_spi_settings s{};
  s.u = w[6];
  s.e0 = tmap(w[0]);
  s.e1 = tmap(w[4]);
  s.e2 = tmap(w[2]);
  s.e3 = tmap(w[3]);
  s.e4 = tmap(w[1]);
  s.b0 = static_cast<uint8_t>(w[5]);
  s.b1 = static_cast<uint8_t>(w[7]);
  s.b2 = static_cast<uint8_t>(w[8]);
  s.b3 = static_cast<uint8_t>(w[9]);
  s.v = w[10];
  return s;
}

// Follows the same order as close_bus: session down, owner restored, slot cleared last.
void close_spi(spi_record *r, uint32_t instance) {
  zazez_spi_session_close(instance);
  r->owned[instance] = 0;
  zazez_blsp_set_owner(instance, r->previous[instance]);
  g_spi_owner[instance] = nullptr;
}

// The bound is tested first so that the two array reads stay inside their tables.
bool owns(const spi_record *r, uint32_t instance) {
  return instance < kSpiRecordInstances && g_spi_owner[instance] == r && r->owned[instance] != 0;
}

// The first argument is the instance number in each operation, so it is checked and read once
// before the switch. Retain and release come earlier still, as they need no arguments.
int32_t spi_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<spi_record *>(ctx);
  op &= 0xFFFF;
  if (sekra_count_op(op, &r->count, [r] {
        for (uint32_t i = 0; i < kSpiRecordInstances; ++i) {
          if (r->owned[i] != 0) close_spi(r, i);
        }
        zazez_free(r);
      }))
    return 0;
  if (args == nullptr || args[0].b != 4) return 2;
  uint32_t instance = 0;
  std::memcpy(&instance, reinterpret_cast<const void *>(args[0].a), 4);
  uint32_t w[11] = {};
  // Fetches the settings record. Callers test counts to the left of this call, and the short
  // circuit keeps args[1] from being read when the app did not pass it.
  const auto record = [&] {
    if (args[1].b != 44) return false;
    std::memcpy(w, reinterpret_cast<const void *>(args[1].a), 44);
    return true;
  };
  switch (op) {
    case 1: {  // open
      if (counts != 0x01) return 2;
      if (instance >= kSpiRecordInstances || g_spi_owner[instance] != nullptr) return 1;
      uint32_t prev = 0;
      if (zazez_blsp_get_owner(instance, &prev) != 0) return 1;
      if (zazez_blsp_set_owner(instance, ZAZEZ_BLSP_OWNER_SECURE) != 0) return 1;
      if (zazez_spi_session_open(instance) != 0) {
        zazez_blsp_set_owner(instance, prev);
        return 1;
      }
      r->previous[instance] = prev;
      r->owned[instance] = 1;
      g_spi_owner[instance] = r;
      return 0;
    }
    case 0:  // close: the owner only
      if (counts != 0x01) return 2;
      if (!owns(r, instance)) return 1;
      close_spi(r, instance);
      return 0;
    case 2: {  // read [0x12]
      if (counts != 0x12 || !record()) return 2;
      // The session calls take 32-bit lengths. Without the test, 0x100000004 would be cut to 4 by
      // the cast below.
      if (!owns(r, instance) || args[2].b > 0xFFFFFFFFu) return 1;
      const zazez_spi_settings s = settings_of(w);
      if (zazez_spi_session_read(instance, &s, reinterpret_cast<void *>(args[2].a), static_cast<uint32_t>(args[2].b)) != 0) {
        return 1;
      }
      return 0;
    }
    case 3: {  // write [0x13]
      if (counts != 0x13 || !record() || args[3].b != 8) return 2;
      if (!owns(r, instance) || args[2].b > 0xFFFFFFFFu) return 1;
      const zazez_spi_settings s = settings_of(w);
      if (zazez_spi_session_write(instance, &s, reinterpret_cast<const void *>(args[2].a),
                                  static_cast<uint32_t>(args[2].b)) != 0) {
        return 1;
      }
      // The session call reports no count, so on success the app is told the full length it asked
      // for.
      const uint64_t n = args[2].b;
      std::memcpy(reinterpret_cast<void *>(args[3].a), &n, 8);
      return 0;
    }
    case 4: {  // full duplex [0x23]
      // The arguments are the instance, the settings, the data to send, then two outputs: the
      // 8-byte count in args[3] and the received data in args[4].
      if (counts != 0x23 || !record() || args[3].b != 8) return 2;
      if (!owns(r, instance) || args[2].b > 0xFFFFFFFFu || args[4].b > 0xFFFFFFFFu) return 1;
      const zazez_spi_settings s = settings_of(w);
      if (zazez_spi_session_transfer(instance, &s, reinterpret_cast<const void *>(args[2].a),
                                     static_cast<uint32_t>(args[2].b), reinterpret_cast<void *>(args[4].a),
                                     static_cast<uint32_t>(args[4].b)) != 0) {
        return 1;
      }
      const uint64_t n = args[2].b;
      std::memcpy(reinterpret_cast<void *>(args[3].a), &n, 8);
      return 0;
    }
    default:
      return 2;
  }
}

}  // namespace

// The counterpart of sekra_kmod_i2c_open: the zeroed record holds no instance, and the caller owns
// the first reference.
int32_t sekra_kmod_spi_open(sekra_arg &out) {
  auto *r = static_cast<spi_record *>(zazez_malloc(sizeof(spi_record)));
  if (r == nullptr) return 1;
  std::memset(r, 0, sizeof(*r));
  r->count = 1;
  out = {reinterpret_cast<uintptr_t>(spi_invoke), reinterpret_cast<uintptr_t>(r)};
  return 0;
}

// ---------------------------------------------------------------------------
// GPIO for apps: wrappers over the pin-control driver (0, or 1 on failure)

int32_t zazez_gpio_get_id(const char *name, uint32_t *handle) { return TLMM_GetGpioId(name, handle) == 0 ? 0 : 1; }
int32_t zazez_gpio_release_id(uint32_t handle) { return TLMM_ReleaseGpioId(handle) == 0 ? 0 : 1; }

// Values above 1, 3 and 7 for the three words are replaced by 0x7FFFFFFF, so the driver sees one
// marker for anything out of range.
int32_t zazez_gpio_config(uint32_t handle, const uint32_t cfg[3]) {
  const TLMM_GpioConfig c{cfg[0] <= 1 ? cfg[0] : 0x7FFFFFFFu, cfg[1] <= 3 ? cfg[1] : 0x7FFFFFFFu,
                          cfg[2] <= 7 ? cfg[2] : 0x7FFFFFFFu};
  return TLMM_ConfigGpio(handle, &c) == 0 ? 0 : 1;
}

int32_t zazez_gpio_out(uint32_t handle, uint32_t level) { return TLMM_GpioOut(handle, level) == 0 ? 0 : 1; }

// *value is written on success alone, and a reading other than 1 is reported as 0.
int32_t zazez_gpio_in(uint32_t handle, uint32_t *value) {
  uint32_t v = 0;
  if (TLMM_GpioIn(handle, &v) != 0) return 1;
  *value = v == 1 ? 1 : 0;
  return 0;
}

int32_t zazez_gpio_select_config(uint32_t handle, uint32_t flag) {
  return TLMM_SelectGpioConfig(handle, flag, nullptr) == 0 ? 0 : 1;
}

namespace {

// The GPIO service (class 45).
int32_t gpio_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (op == SEKRA_OP_RETAIN || op == SEKRA_OP_RELEASE) return 0;
  if (args == nullptr) return 2;
  uint32_t w[4] = {};
  // The argument must be exactly n words long. The array w holds four, so n must not exceed 4.
  const auto words = [&](uint32_t n) {
    if (args[0].b != 4 * n) return false;
    std::memcpy(w, reinterpret_cast<const void *>(args[0].a), 4 * n);
    return true;
  };
  switch (op) {
    case 0: {
      // At most 64 bytes are copied into the 65-byte zeroed array, so a terminating zero remains
      // even for a name of full length.
      if (counts != 0x11 || args[1].b != 4 || args[0].b == 0 || args[0].b > 64) return 2;
      // The configuration name, terminated here whether or not the app did.
      char name[65] = {};
      std::memcpy(name, reinterpret_cast<const void *>(args[0].a), args[0].b);
      uint32_t h = 0;
      if (zazez_gpio_get_id(name, &h) != 0) return 1;
      std::memcpy(reinterpret_cast<void *>(args[1].a), &h, 4);
      return 0;
    }
    case 1:
      if (counts != 0x01 || !words(1)) return 2;
      return zazez_gpio_release_id(w[0]);
    case 2: {
      if (counts != 0x01 || !words(4)) return 2;
      // An out-of-range word becomes the first value past its limit, which zazez_gpio_config then
      // turns into its marker: 9 in w[1] becomes 2 and then 0x7FFFFFFF.
      const uint32_t cfg[3] = {w[1] <= 1 ? w[1] : 2, w[2] <= 3 ? w[2] : 4, w[3] <= 7 ? w[3] : 8};
      return zazez_gpio_config(w[0], cfg);
    }
    case 3:
      if (counts != 0x01 || !words(2)) return 2;
      return zazez_gpio_out(w[0], w[1] == 0 ? 0 : 1);
    case 4: {
      if (counts != 0x11 || !words(1) || args[1].b != 4) return 2;
      uint32_t v = 0;
      if (zazez_gpio_in(w[0], &v) != 0) return 1;
      std::memcpy(reinterpret_cast<void *>(args[1].a), &v, 4);
      return 0;
    }
    case 5:
      if (counts != 0x01 || !words(2)) return 2;
      // The app's word is inverted on its way to the driver: 0 is passed as 1, and any other value
      // as 0.
      return zazez_gpio_select_config(w[0], w[1] == 0 ? 1 : 0);
    default:
      return 2;
  }
}

}  // namespace

// The GPIO service has no open call like the other two: it keeps no state per object and ignores
// its context, so the function alone is enough.
sekra_invoke_fn sekra_kmod_gpio_invoke() { return gpio_invoke; }
