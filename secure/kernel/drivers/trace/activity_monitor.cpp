// Activity monitor service: two channels over the hardware activity monitor,
// thresholds computed from a busy ratio for the current memory clock, and an
// event budget per channel that masks the channel's interrupt when used up.
#include <cstring>

#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kBlock = 0x00042000;
constexpr uint64_t kStatus = 0x04, kIdEnable = 0x50, kHold = 0x60;
constexpr uint64_t kMemClock = 0x00400028;
constexpr uint64_t kChannel0Clock = 0x000631C8;
constexpr uint64_t kMhz = 1000000, kTick = 19200000;

struct cache_entry {
  uint64_t ratio, window;
  uint32_t threshold;
};

struct channel {
  uint32_t id_mask;
  uint64_t used, limit;
  uint32_t events;
  uint64_t quantum, refill;
  uint32_t cached;
  cache_entry cache[22];
  uint32_t configured, hw_configured, armed, saturated;
  // Parameters set by the commands: 0 quantum, 1 refill, 2 event factor, 3-4 packed ID count,
  // rise, fall and step, 5-6 clock bounds, 7-12 ratios, 13-18 and 19-24 windows below and from the
  // split value in 25, 26 limit.
  uint64_t p[27];
  uint32_t ids[2];
  struct {
    uint32_t valid, a, b, c;
  } per_id[2];
  uint64_t clock;
};

struct service {
  bool zeroed;
  // Either 1 or 1000: multiplies clock values coming in and divides the budget going out.
  uint64_t unit;
  uint32_t enable_index;
  uint32_t enabled;
  uint32_t errors;
  uint32_t requests;
  uint64_t block;
  channel ch[2];
};
service g{};

uint32_t rd(uint64_t off) { return zazez_port_mmio_read32(g.block + off); }
void wr(uint64_t off, uint32_t v) { zazez_port_mmio_write32(g.block + off, v); }
uint64_t enable_reg() { return 0x20 + 4ull * g.enable_index; }

uint32_t n_ids(const channel &c) { return static_cast<uint32_t>(c.p[3] & 0xFFFFFFFF); }
uint32_t rise(const channel &c) { return static_cast<uint32_t>(c.p[3] >> 32); }
uint32_t fall(const channel &c) { return static_cast<uint32_t>(c.p[4] & 0xFFFFFFFF); }
uint32_t step(const channel &c) { return static_cast<uint32_t>(c.p[4] >> 32); }

uint64_t mem_clock_hz() {
  const uint32_t v = zazez_port_mmio_read32(kMemClock);
  // The low 17 bits are a period, in picoseconds if bit 28 is set and in units of 100 ps
  // otherwise. With the bit set, 1250 gives 800 MHz. A zero period returns 0, which selects the
  // lowest level in program().
  const uint32_t period = v & 0x1FFFF;
  if (period == 0) return 0;
  return ((v >> 28) & 1 ? 1000000000000ull : 10000000000ull) / period;
}

// Finds the counter threshold for a busy ratio by simulating the monitor's moving average over the
// window. Setting s picks the ratio and window; x picks the window set.
uint32_t threshold(channel &c, uint32_t ch, uint32_t s, uint64_t x) {
  const uint64_t w = x < c.p[25] ? c.p[13 + s] : c.p[19 + s];
  const uint64_t ticks = w * kTick / kMhz;
  uint32_t clk0 = 0;
  if (ch == 0) std::memcpy(&clk0, zazez_port_phys_ptr(kChannel0Clock, 4), 4);
  const uint64_t clk = ch == 0 ? clk0 : 4800000;
  const uint64_t width = ch == 0 ? 64 : 32;
  // The target ratio in units of 1/10000. On channel 1 a parameter of 640000 gives 640000 / 4 / 32
  // = 5000, or half busy.
  const uint64_t r = (c.p[7 + s] * clk / kTick) / width;
  c.clock = clk;
  // Rise, fall and step are not part of the key. That works because activate() empties the cache
  // before a changed parameter set is used.
  for (uint32_t i = 0; i < c.cached; ++i) {
    if (c.cache[i].ratio == r && c.cache[i].window == ticks) return c.cache[i].threshold;
  }
  uint64_t y = 0;
  // A window shorter than one tick gives 0. A step of 0 has to be kept out, since the loop below
  // would not advance.
  if (w * kTick >= kMhz && step(c) != 0) {
    const uint64_t a = kMhz >> rise(c), b = kMhz >> fall(c);
    uint64_t busy = 0, idle = 0;
    while (busy + idle < ticks) {
      const uint64_t ratio = busy == 0 ? 0 : 10000 * busy / (busy + idle);
      // Adds a busy step while the running ratio is below the target and an idle one otherwise.
      // With a rise of 1 the average goes 0, 500000, 750000.
      if (ratio < r) {
        y = y * (kMhz - a) / kMhz + a;
        busy += step(c);
      } else {
        y = y * (kMhz - b) / kMhz;
        idle += step(c);
      }
    }
  }
  // Scales to 256 parts: an average of 750000 becomes 192.
  const uint32_t t = static_cast<uint32_t>(y * 256 / kMhz);
  if (c.cached <= 21) c.cache[c.cached++] = cache_entry{r, ticks, t};
  return t;
}

void arm(channel &c) {
  wr(enable_reg(), rd(enable_reg()) | c.id_mask);
  c.armed = 1;
}

uint32_t program(uint32_t ch, uint64_t value) {
  channel &c = g.ch[ch];
  if (c.configured == 0) return 1;
  // The block address is set only here, on the first channel to start; the commands that touch
  // registers treat a zero address as an error.
  if (g.enabled == 0) {
    g.block = kBlock;
    wr(kHold, 0xFFFFFFFF);
  }
  g.enabled |= 1u << ch;
  if (c.hw_configured == 0) {
    wr(kHold, rd(kHold) | c.id_mask);
    for (uint32_t i = 0; i < n_ids(c); ++i) {
      wr(0x100 + 16ull * c.ids[i], 0x80000000u | (step(c) << 8) | (rise(c) << 4) | fall(c));
    }
    wr(kIdEnable, rd(kIdEnable) | c.id_mask);
    c.hw_configured = 1;
  }
  // A channel that used up its budget stays masked here; command 2 arms it again.
  if (c.armed == 0 && c.saturated == 0) arm(c);
  const uint64_t x = value * g.unit;
  const uint64_t f = mem_clock_hz();
  // Picks a pair of settings by memory clock, both bounds inclusive. The odd setting gives the
  // high threshold, the even one the low.
  const uint32_t level = f <= c.p[5] ? 0 : f <= c.p[6] ? 2 : 4;
  const uint32_t high = threshold(c, ch, level + 1, x) & 0xFF, low = threshold(c, ch, level, x) & 0xFF;
  // With thresholds 192 and 64 the first ID gets 0xC0400000. A second ID gets the low value in
  // both fields, 0x40400000.
  wr(0x104 + 16ull * c.ids[0], (high << 24) | (low << 16));
  if (n_ids(c) == 2) wr(0x104 + 16ull * c.ids[1], (low << 24) | (low << 16));
  wr(kHold, rd(kHold) & ~c.id_mask);
  return 0;
}

void activate(uint32_t ch) {
  channel &c = g.ch[ch];
  // A channel runs only when all parameters are non-zero, so clients can set them in any order and
  // the last one starts it. A zero makes program() refuse the channel.
  for (uint64_t w : c.p) {
    if (w == 0) {
      c.configured = 0;
      return;
    }
  }
  c.id_mask = 0;
  for (uint32_t i = 0; i < n_ids(c) && i < 2; ++i) c.id_mask |= 1u << c.ids[i];
  c.limit = c.p[26] * kMhz;
  c.quantum = c.p[0] * kMhz;
  c.refill = c.p[1] * kMhz;
  c.cached = 0;
  if (c.configured == 0) {
    c.configured = 1;
    c.used = 0;
    program(ch, c.p[25]);
  }
}

uint32_t run(uint64_t cmd, const uint64_t a[5], uint64_t out[3]) {
  const bool ch_ok = a[0] <= 1;
  const uint32_t ch = static_cast<uint32_t>(a[0]);
  auto set_pair = [&](uint32_t base) {
    if (!ch_ok) return 1u;
    g.ch[ch].p[base] = a[1];
    g.ch[ch].p[base + 1] = a[2];
    activate(ch);
    return 0u;
  };
  switch (cmd) {
    case 0:
      out[0] = g.unit > 1 ? 0x20000 : 0x10010;
      return 0;
    case 1: {
      if (g.block == 0) {
        ++g.errors;
        return 1;
      }
      const uint32_t status = rd(kStatus);
      for (uint32_t k = 0; k < 2; ++k) {
        channel &c = g.ch[k];
        if ((g.enabled & (1u << k)) == 0 || (c.id_mask & status) == 0) continue;
        wr(kHold, rd(kHold) | c.id_mask);
        // The first event since a refill costs one quantum, later ones the factor times the event
        // count. With a factor of 2 the costs are 1, 2 and 4 quanta.
        c.used += c.events != 0 && c.p[2] != 0 ? c.p[2] * c.events * c.quantum : c.quantum;
        if (c.used >= c.limit) {
          // The budget is capped at the limit and the channel's interrupt masked until command 2
          // refills it.
          c.used = c.limit;
          c.saturated = 1;
          wr(enable_reg(), rd(enable_reg()) & ~c.id_mask);
          c.armed = 0;
        }
        ++c.events;
        out[0] = k;
        out[1] = c.used / g.unit;
        // Reports one channel per call, the lower first; a second pending channel needs another
        // call.
        return 0;
      }
      out[0] = 0xFFFFFFFF;
      out[1] = 0;
      return 0;
    }
    case 2: {
      if (!ch_ok || (g.enabled & (1u << ch)) == 0) return 1;
      if (g.block == 0) {
        ++g.errors;
        return 1;
      }
      channel &c = g.ch[ch];
      if (c.armed == 0) arm(c);
      wr(kHold, rd(kHold) | c.id_mask);
      c.used = c.used < c.refill ? 0 : c.used - c.refill;
      c.events = 0;
      c.saturated = 0;
      out[0] = c.used / g.unit;
      return 0;
    }
    case 3:
      return ch_ok ? program(ch, a[1]) : 1;
    case 4: {
      if (!ch_ok || (g.enabled & (1u << ch)) == 0) return 1;
      g.enabled &= ~(1u << ch);
      if (g.block == 0) {
        ++g.errors;
        return 1;
      }
      // Must come before the clearing, which wipes the ID mask. The parameters go too, so the
      // channel has to be set up anew.
      wr(kHold, rd(kHold) | g.ch[ch].id_mask);
      std::memset(&g.ch[ch], 0, sizeof(channel));
      return 0;
    }
    case 5: {
      if (!ch_ok || a[1] > 2 || a[2] >= 32 || (a[1] == 2 && a[3] >= 32)) return 1;
      channel &c = g.ch[ch];
      c.p[3] = (c.p[3] & ~uint64_t{0xFFFFFFFF}) | a[1];
      c.ids[0] = static_cast<uint32_t>(a[2]);
      if (a[1] == 2) c.ids[1] = static_cast<uint32_t>(a[3]);
      activate(ch);
      return 0;
    }
    case 6: {
      if (!ch_ok) return 1;
      channel &c = g.ch[ch];
      c.p[3] = (c.p[3] & 0xFFFFFFFF) | (uint64_t{static_cast<uint32_t>(a[1])} << 32);
      c.p[4] = static_cast<uint32_t>(a[2]) | (uint64_t{static_cast<uint32_t>(a[3])} << 32);
      activate(ch);
      return 0;
    }
    case 7:
      if (!ch_ok) return 1;
      g.ch[ch].p[5] = a[1] * g.unit;
      g.ch[ch].p[6] = a[2] * g.unit;
      activate(ch);
      return 0;
    case 8:
    case 9:
    case 10:
      // Commands 8, 9 and 10 fill the pairs at 7, 9 and 11.
      return set_pair(7 + 2 * static_cast<uint32_t>(cmd - 8));
    case 11:
    case 12:
    case 13:
      return set_pair(13 + 2 * static_cast<uint32_t>(cmd - 11));
    case 14:
    case 15:
    case 16:
      return set_pair(19 + 2 * static_cast<uint32_t>(cmd - 14));
    case 17:
      if (!ch_ok) return 1;
      g.ch[ch].p[25] = a[1] * g.unit;
      activate(ch);
      return 0;
    case 18:
      if (!ch_ok) return 1;
      g.ch[ch].p[0] = a[1];
      g.ch[ch].p[1] = a[2];
      g.ch[ch].p[26] = a[3];
      g.ch[ch].p[2] = a[4];
      activate(ch);
      return 0;
    case 19: {
      if (!ch_ok) return 1;
      channel &c = g.ch[ch];
      if (n_ids(c) == 0) return 1;
      for (uint32_t i = 0; i < n_ids(c) && i < 2; ++i) {
        if (c.ids[i] == a[1]) {
          c.per_id[i] = {1, static_cast<uint32_t>(a[2]), static_cast<uint32_t>(a[3]), static_cast<uint32_t>(a[4])};
          return 0;
        }
      }
      return 1;
    }
    case 20:
      // Parameters already stored keep the scale they were set with.
      g.unit = a[0] == 0 ? 1 : 1000;
      return 0;
    default:
      return 1;
  }
}

}  // namespace

int32_t zazez_smc_platform_query_904(uint64_t cmd, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                     uint64_t a5, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  if (!g.zeroed) {
    g = service{};
    g.zeroed = true;
    g.unit = 1000;
    g.enable_index = 1;
  }
  ++g.requests;
  // Words a command doesn't fill reach the caller as 0xDDDDDDDD, the low half of this pattern. On
  // failure the result is left untouched.
  uint64_t out[3] = {0xDDDDDDDDDDDDDDDDull, 0xDDDDDDDDDDDDDDDDull, 0xDDDDDDDDDDDDDDDDull};
  const uint64_t args[5] = {a1, a2, a3, a4, a5};
  if (run(cmd, args, out) != 0) return -1;
  for (int i = 0; i < 3; ++i) res->word[i] = out[i] & 0xFFFFFFFF;
  return 0;
}
