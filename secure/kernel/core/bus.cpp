// Secure I2C bus sessions and the I2C bus service of the kernel service
// module: an app takes a bus away from the normal world, transfers on it,
// and gives it back; a bus has one owner at a time.
#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/drivers/buses/blsp_owner.h"
#include "secure/kernel/drivers/buses/i2c.h"

namespace {

constexpr uint32_t kBuses = 12;
constexpr uint32_t kPowered = 4;

struct i2c_session {
  i2c_context *dev;
  uint32_t flags;
  uint32_t bus_id;
};

i2c_session g_i2c[kBuses] = {
    {nullptr, 0, 0x02000021}, {nullptr, 0, 0x02000022}, {nullptr, 0, 0x02000023}, {nullptr, 0, 0x02000024},
    {nullptr, 0, 0x02000025}, {nullptr, 0, 0x02000064}, {nullptr, 0, 0x020000C6}, {nullptr, 0, 0x020000C7},
    {nullptr, 0, 0x020000C8}, {nullptr, 0, 0x020000C9}, {nullptr, 0, 0x020000CA}, {nullptr, 0, 0x020000CB},
};

void log3v(uint32_t code, uint64_t v) { zazez_log(3, "(%x %lx)", code, static_cast<unsigned long>(v)); }

}  // namespace

struct zazez_i2c_target {
  uint32_t address, address_mode, reg_mode, stop_mode, k;
};
struct zazez_i2c_bus_settings {
  uint32_t f, g, mode, h;
};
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

int32_t zazez_i2c_session_power_on(uint32_t index) {
  if (index >= kBuses) {
    log3v(0x0C00003B, index);
    return -1;
  }
  i2c_session &s = g_i2c[index];
  if ((s.flags & kPowered) != 0) {
    log3v(0x0C00003C, index);
    return -1;
  }
  uint32_t rc = 0;
  if (s.dev == nullptr) rc = i2c_open(s.bus_id, &s.dev);
  if (rc == 0) rc = i2c_set_power(s.dev, 2);
  if (rc != 0) {
    log3v(0x0C000045, rc);
    if (s.dev != nullptr) i2c_set_power(s.dev, 0);
    return -1;
  }
  s.flags |= kPowered;
  return 0;
}

int32_t zazez_i2c_session_power_off(uint32_t index) {
  if (index >= kBuses) {
    log3v(0x0C000043, index);
    return -1;
  }
  i2c_session &s = g_i2c[index];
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

i2c_bus_config bus_config(const zazez_i2c_xfer &x) { return {x.bus != nullptr ? x.bus->f : 400, x.target.k}; }

}  // namespace

int32_t zazez_i2c_session_read(uint32_t index, const zazez_i2c_xfer *x, zazez_i2c_data *d) {
  if (index >= kBuses || x == nullptr || d == nullptr || d->buffer == nullptr) {
    log3v(0x0C00003F, index);
    return -1;
  }
  i2c_session &s = g_i2c[index];
  if ((s.flags & kPowered) == 0) {
    log3v(0x0C000040, index);
    return -1;
  }
  uint8_t reg[2];
  const uint32_t n = reg_bytes(x->target.reg_mode, d->reg, reg);
  const i2c_buffer rb{reinterpret_cast<uintptr_t>(reg), n};
  const i2c_buffer db{reinterpret_cast<uintptr_t>(d->buffer), d->length};
  const uint32_t option = x->target.stop_mode <= 1 ? 1 : 0;
  i2c_transfer_desc descs[2] = {{&rb, n, x->target.address, 1, option}, {&db, d->length, x->target.address, 0, 0}};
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

int32_t zazez_i2c_session_write(uint32_t index, const zazez_i2c_xfer *x, zazez_i2c_data *d) {
  if (index >= kBuses || x == nullptr || d == nullptr || (d->buffer == nullptr && d->length != 0)) {
    log3v(0x0C000041, index);
    return -1;
  }
  i2c_session &s = g_i2c[index];
  if ((s.flags & kPowered) == 0) {
    log3v(0x0C000042, index);
    return -1;
  }
  uint8_t reg[2];
  const uint32_t n = reg_bytes(x->target.reg_mode, d->reg, reg);
  const i2c_buffer bufs[2] = {{reinterpret_cast<uintptr_t>(reg), n}, {reinterpret_cast<uintptr_t>(d->buffer), d->length}};
  const i2c_transfer_desc w = n != 0 ? i2c_transfer_desc{bufs, n + d->length, x->target.address, 1, 0}
                                     : i2c_transfer_desc{bufs + 1, d->length, x->target.address, 1, 0};
  const i2c_bus_config cfg = bus_config(*x);
  uint32_t count = 0;
  const uint32_t rc = i2c_transfer(s.dev, &w, &cfg, &count);
  if (rc != 0) {
    log3v(0x0C000047, rc);
    return -1;
  }
  d->done = count > n ? count - n : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// The I2C bus service (class 43)

namespace {

struct i2c_record {
  uint32_t count;
  uint32_t owned[kBuses];
  uint32_t previous[kBuses];
};

i2c_record *g_owner[kBuses] = {};

uint32_t tprime(uint32_t v) { return v <= 1 ? v : 2; }
uint32_t umap(uint32_t v) { return v <= 2 ? v : 3; }

void close_bus(i2c_record *r, uint32_t bus) {
  zazez_i2c_session_power_off(bus);
  r->owned[bus] = 0;
  zazez_blsp_set_owner(bus, r->previous[bus]);
  g_owner[bus] = nullptr;
}

// The app's 40-byte record to the session's transfer request.
void to_xfer(const uint32_t w[10], zazez_i2c_bus_settings *bus, zazez_i2c_xfer *x) {
  if (w[0] == 0) {
    *bus = {w[1], w[2], tprime(w[3]), w[4]};
    x->bus = bus;
  } else {
    x->bus = nullptr;
  }
  x->target = {w[5], tprime(w[6]), umap(w[7]), umap(w[8]), w[9]};
}

int32_t i2c_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<i2c_record *>(ctx);
  op &= 0xFFFF;
  if (sekra_count_op(op, &r->count, [r] {
        for (uint32_t b = 0; b < kBuses; ++b) {
          if (r->owned[b] != 0) close_bus(r, b);
        }
        zazez_free(r);
      }))
    return 0;
  const auto word = [&](uint32_t i, uint32_t k) {
    uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(args[i].a) + 4 * k, 4);
    return v;
  };
  switch (op) {
    case 1: {  // open
      if (counts != 0x01 || args[0].b != 4) return 2;
      const uint32_t bus = word(0, 0);
      if (bus >= kBuses || g_owner[bus] != nullptr) return 1;
      uint32_t prev = 0;
      if (zazez_blsp_get_owner(bus, &prev) != 0) return 1;
      if (zazez_blsp_set_owner(bus, ZAZEZ_BLSP_OWNER_SECURE) != 0) return 1;
      if (zazez_i2c_session_power_on(bus) != 0) {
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
        args[2].b = d.done;
        return 0;
      }
      if (args[3].b != 8 || zazez_i2c_session_write(bus, &x, &d) != 0) return 1;
      const uint64_t n = d.done;
      std::memcpy(reinterpret_cast<void *>(args[3].a), &n, 8);
      return 0;
    }
    default:
      return 2;
  }
}

}  // namespace

int32_t sekra_kmod_i2c_open(sekra_arg &out) {
  auto *r = static_cast<i2c_record *>(zazez_malloc(sizeof(i2c_record)));
  if (r == nullptr) return 1;
  std::memset(r, 0, sizeof(*r));
  r->count = 1;
  out = {reinterpret_cast<uintptr_t>(i2c_invoke), reinterpret_cast<uintptr_t>(r)};
  return 0;
}
