// Interconnect configuration: reads the memory controller's per-channel
// address segments back and turns them into the map of DDR regions per
// channel that the kernel's memory set-up uses.
#include <cstring>

#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/port/port.h"

namespace {

// Overlays the configuration's bimc_hal_info record, so its layout must match that record;
// refresh_hal writes into it in place.
struct HAL_bimc_info {
  uint64_t base;
  uint32_t qos_khz;
  uint32_t rev_a, rev_b, rev_c, rev_d, channels;
  uint32_t segments;
};

// One address window of a channel. A subtractive segment is a hole to cut out of the others, not
// memory of its own.
struct bimc_segment {
  uint8_t valid;
  uint64_t base;
  uint64_t size;
  uint32_t subtractive;
  uint32_t interleave;
};

struct icbcfg_config {
  uint32_t channels, segments, region_count;
  const uint64_t *regions;  // {start, end} pairs
  HAL_bimc_info *hal;
  const uint32_t *channel_map;
  bimc_segment safe;
};

using row = icbcfg_ddr_range[5];

// Only ever clears *ok, so a caller can read several properties and test the flag once at the end.
// The number itself sits in the low four bytes of the value field.
uint32_t prop_u32(const DALPropHandle &h, const char *name, bool *ok) {
  DALPropValue v{};
  if (DAL_GetPropValue(&h, name, 0, &v) != 0) {
    *ok = false;
    return 0;
  }
  uint32_t x = 0;
  std::memcpy(&x, &v.value, 4);
  return x;
}

// For record properties the value field holds the address of the record; one shorter than min
// counts as missing, so fixed offsets up to min can be read from the result.
void *prop_rec(const DALPropHandle &h, const char *name, uint32_t min, bool *ok) {
  DALPropValue v{};
  if (DAL_GetPropValue(&h, name, 0, &v) != 0 || v.value == 0 || v.length < min) {
    *ok = false;
    return nullptr;
  }
  return reinterpret_cast<void *>(v.value);
}

bool read_config(const char *name, icbcfg_config *c) {
  DALPropHandle h{};
  if (DAL_GetPropHandleByName(name, &h) != 0) return false;
  bool ok = true;
  c->channels = prop_u32(h, "num_channels", &ok);
  c->segments = prop_u32(h, "num_segments", &ok);
  c->region_count = prop_u32(h, "map_ddr_region_count", &ok);
  c->regions = static_cast<const uint64_t *>(prop_rec(h, "map_ddr_regions", 16, &ok));
  c->hal = static_cast<HAL_bimc_info *>(prop_rec(h, "bimc_hal_info", sizeof(HAL_bimc_info), &ok));
  c->channel_map = static_cast<const uint32_t *>(prop_rec(h, "channel_map", 4, &ok));
  const auto *safe = static_cast<const uint8_t *>(prop_rec(h, "safe_reset_seg", 32, &ok));
  // Has to come before the safe segment is read, since safe is null when its property was missing.
  if (!ok) return false;
  c->safe.valid = safe[0];
  // The packed record is 32 bytes: the valid byte at 0, base at 8, size at 16, then the two words
  // at 24 and 28.
  std::memcpy(&c->safe.base, safe + 8, 8);
  std::memcpy(&c->safe.size, safe + 16, 8);
  std::memcpy(&c->safe.subtractive, safe + 24, 4);
  std::memcpy(&c->safe.interleave, safe + 28, 4);
  // The map has room for two channels of five regions.
  return c->channels <= 2 && c->segments <= 5 && (c->region_count == 0 || c->regions != nullptr);
}

// Takes the revision fields and channel count from the hardware. A value of 0x21010203 at 0x1020
// gives rev_b 0x21, rev_a 1, two channels and rev_d 3. read_segment rejects channels at or above
// this count, so icbcfg_apply_config refreshes before it builds the map.
void refresh_hal(HAL_bimc_info *hal) {
  const uint32_t r1020 = zazez_port_mmio_read32(hal->base + 0x1020);
  hal->rev_a = (r1020 >> 16) & 0xFF;
  hal->rev_b = (r1020 >> 24) & 0xFF;
  hal->rev_c = (zazez_port_mmio_read32(hal->base + 0x1030) >> 16) & 0xFFFF;
  hal->rev_d = r1020 & 0xFF;
  hal->channels = (r1020 >> 8) & 0xFF;
}

// A decoding window (segment or remap) at register block a: base, size and
// interleave from the lower word and the mask, at a granularity of 2^shift
// bytes, with bits 32-35 on parts with 36-bit addresses.
void read_window(const HAL_bimc_info &hal, uint64_t a, uint32_t lower, uint32_t shift, uint64_t *base,
                 uint64_t *size, uint32_t *interleave) {
  const bool wide = zazez_port_mmio_read32(hal.base + 0x1020) >= 0x21000000u;
  const uint32_t mask = zazez_port_mmio_read32(a + 8);
  const uint64_t gran = (uint64_t{1} << shift) - 1;
  // The mask has ones in the address bits that are compared, so the size comes from its
  // complement. With shift 20 and mask 0xC0000000 the complement above the granule is 0x3FF00000;
  // adding 0xFFFFF and 1 gives 0x40000000, which is 1 GiB.
  uint64_t b = lower & ~gran & 0xFFFFFFFFull, m = mask & ~gran & 0xFFFFFFFFull, limit = 0xFFFFFFFFull;
  if (wide) {
    // Address bits 32-35 are in the word after each lower word. The limit has to widen with them,
    // or the complemented mask would lose its upper bits.
    b |= uint64_t{zazez_port_mmio_read32(a + 4) & 0xF} << 32;
    m |= uint64_t{zazez_port_mmio_read32(a + 0xC) & 0xF} << 32;
    limit = 0xFFFFFFFFFull;
  }
  *base = b;
  *size = ((~m) & limit & ~gran) + gran + 1;
  // Bit 10 set in both words gives interleave 1, set in the mask alone gives 2, and clear in the
  // mask gives 0. build_map only asks whether the result is nonzero.
  const bool l10 = (lower & (1u << 10)) != 0, m10 = (mask & (1u << 10)) != 0;
  *interleave = l10 && m10 ? 1 : m10 ? 2 : 0;
}

// Returns a segment with valid 0 for an index out of range or a window whose enable bit is clear,
// and callers skip it.
bimc_segment read_segment(const HAL_bimc_info &hal, uint32_t c, uint32_t s) {
  bimc_segment out{};
  if (c >= hal.channels || s >= hal.segments) return out;
  // Channels are 0x80 apart and segments 0x10 apart, so channel 1, segment 2 is at offset 0x22A0.
  const uint64_t a = hal.base + 0x2200 + 0x80ull * c + 0x10ull * s;
  const uint32_t lower = zazez_port_mmio_read32(a);
  if ((lower & 1) == 0) return out;
  read_window(hal, a, lower, 20, &out.base, &out.size, &out.interleave);
  out.valid = 1;
  out.subtractive = (lower >> 1) & 1;
  return out;
}

// Fills one row per channel in two steps: ordinary segments become ranges and subtractive ones are
// set aside, then each hole is cut from a range that contains it. With skip_safe a hole matching
// the safe reset segment in base and size is left uncut.
void build_map(const icbcfg_config &c, icbcfg_ddr_range map[2][5], bool skip_safe) {
  std::memset(map, 0, sizeof(icbcfg_ddr_range) * 10);
  for (uint32_t a = 0; a < c.channels && a < 2; ++a) {
    bimc_segment holes[5] = {};
    uint32_t n_holes = 0, n = 0;
    for (uint32_t s = 0; s < c.segments; ++s) {
      // The row index is logical; channel_map translates it to the hardware channel whose
      // registers are read.
      const bimc_segment g = read_segment(*c.hal, c.channel_map[a], s);
      if (g.valid == 0) continue;
      if (g.subtractive == 0) {
        if (n < 5) map[a][n++] = icbcfg_ddr_range{g.base, g.size, static_cast<uint8_t>(g.interleave != 0)};
      } else if (!(skip_safe && g.base == c.safe.base && g.size == c.safe.size) && n_holes < 5) {
        holes[n_holes++] = g;
      }
    }
    // Marks holes already cut, so that later passes do not take them out twice.
    bool used[5] = {};
    for (uint32_t pass = 0; pass < n_holes; ++pass) {
      for (uint32_t h = 0; h < n_holes; ++h) {
        if (used[h]) continue;
        const uint64_t hs = holes[h].base, he = holes[h].base + holes[h].size;
        for (uint32_t e = 0; e < c.segments && e < 5 && !used[h]; ++e) {
          icbcfg_ddr_range &r = map[a][e];
          if (r.size == 0) continue;
          const uint64_t rs = r.start, re = r.start + r.size;
          // The hole reaches the end of the range, so only the size shrinks. A hole equal to the
          // whole range leaves size 0, which marks the entry as empty.
          if (he == re && hs >= rs) {
            r.size -= holes[h].size;
            used[h] = true;
          } else if (hs > rs && he < re) {
            // A hole strictly inside splits the range. Cutting 0x90000000-0xA0000000 out of
            // 0x80000000-0xC0000000 leaves 0x10000000 bytes at 0x80000000 and puts 0x20000000
            // bytes at 0xA0000000 in the next entry. The tail uses re, taken before the size
            // changed.
            r.size = hs - rs;
            if (e + 1 < 5) map[a][e + 1] = icbcfg_ddr_range{he, re - he, r.flag};
            used[h] = true;
          } else if (hs == rs && holes[h].size < r.size) {
            r.start += holes[h].size;
            r.size -= holes[h].size;
            used[h] = true;
          }
        }
      }
    }
  }
}

// Joins touching ranges of equal interleave and packs the rest towards the front; cur is the last
// entry kept. Each range is compared with that entry alone, so ranges that touch but are not
// neighbours in the row stay apart unless the row is sorted first.
void normalise(const icbcfg_config &c, icbcfg_ddr_range map[2][5], bool clip) {
  for (uint32_t a = 0; a < 2; ++a) {
    uint32_t cur = 0;
    for (uint32_t e = 1; e < 5; ++e) {
      icbcfg_ddr_range &x = map[a][e];
      if (x.size == 0) continue;
      icbcfg_ddr_range &k = map[a][cur];
      const bool same = (x.flag != 0) == (k.flag != 0);
      // The neighbour may lie on either side: the lower start wins and the sizes add up.
      if (same && (x.start == k.start + k.size || x.start + x.size == k.start)) {
        const uint64_t lo = x.start < k.start ? x.start : k.start;
        k.size += x.size;
        k.start = lo;
        x = icbcfg_ddr_range{};
      } else {
        ++cur;
        if (cur != e) {
          map[a][cur] = x;
          x = icbcfg_ddr_range{};
        }
      }
      if (clip) {
        icbcfg_ddr_range &k2 = map[a][cur];
        for (uint32_t r = 0; r < c.region_count; ++r) {
          const uint64_t rs = c.regions[2 * r], re = c.regions[2 * r + 1];
          // Trims a range that starts inside a configured region but runs past its end: 0x40000000
          // bytes at 0xA0000000 with a region ending at 0xC0000000 become 0x20000000 bytes.
          if (k2.start >= rs && k2.start < re && k2.start + k2.size > re) k2.size = re - k2.start;
        }
      }
    }
    // Entry 0 needs its own trim, because the loop above skips empty entries before it reaches the
    // trimming and so may never touch a lone first range.
    if (clip && map[a][0].size != 0) {
      icbcfg_ddr_range &k0 = map[a][0];
      for (uint32_t r = 0; r < c.region_count; ++r) {
        const uint64_t rs = c.regions[2 * r], re = c.regions[2 * r + 1];
        if (k0.start >= rs && k0.start < re && k0.start + k0.size > re) k0.size = re - k0.start;
      }
    }
    if (cur > c.segments) return;
    // An entry emptied by a hole can still carry its old start and flag; clearing the tail removes
    // these leftovers.
    for (uint32_t e = cur + 1; e < 5; ++e) map[a][e] = icbcfg_ddr_range{};
  }
}

}  // namespace

// Returns 0 on success, 1 for a null argument and 255 when the configuration is incomplete or too
// large for the map. *state is not written until the configuration has been accepted.
int32_t icbcfg_apply_config(const char *name, icbcfg_channel_map *state) {
  if (name == nullptr || state == nullptr) return 1;
  icbcfg_config c{};
  if (!read_config(name, &c)) return 255;
  refresh_hal(c.hal);
  *state = icbcfg_channel_map{};
  build_map(c, state->map, false);
  normalise(c, state->map, true);
  // The flat list takes the first two ranges of each channel: range[0] and range[1] from channel
  // 0, range[2] and range[3] from channel 1.
  for (uint32_t i = 0; i < 4; ++i) state->range[i] = state->map[i / 2][i % 2];
  state->slots = 4;
  return 0;
}

namespace {

// A window whose addresses are moved by a signed offset; apply_remap uses it to correct a
// channel's ranges.
struct bimc_remap {
  uint32_t valid;
  uint64_t base, size;
  uint32_t interleave;
  int64_t offset;
  uint32_t flag;
};

bimc_remap read_remap(const HAL_bimc_info &hal, uint32_t r) {
  bimc_remap out{};
  const uint64_t a = hal.base + 0x2A00 + 0x40ull * r;
  const uint32_t lower = zazez_port_mmio_read32(a);
  if ((lower & 1) == 0) return out;
  read_window(hal, a, lower, 28, &out.base, &out.size, &out.interleave);
  out.valid = 1;
  const uint32_t off = zazez_port_mmio_read32(a + 0x24);
  // Bit 0 enables the offset, and bits 16-23 are a signed count of 256 MiB steps. 0x00F80001 holds
  // 0xF8, or -8, which moves the window down by 0x80000000.
  out.offset = (off & 1) != 0 ? int64_t{static_cast<int8_t>((off >> 16) & 0xFF)} * 0x10000000 : 0;
  out.flag = zazez_port_mmio_read32(a + 0x20) & 1;
  return out;
}

// Cuts the remap window out of the row's ranges and, if anything was cut, enters the window at its
// moved address in the last slot. A range filling 0x80000000-0x100000000 under a window of the
// same extent with offset 0x80000000 is cleared, and 0x80000000 bytes at 0x100000000 appear in
// slot 4. The moved entry inherits the interleave flag of the range cut last.
void apply_remap(const icbcfg_config &c, icbcfg_ddr_range rowv[5], const bimc_remap &r) {
  const uint32_t n = c.segments < 5 ? c.segments : 5;
  int32_t free_entry = -1;
  for (uint32_t e = 0; e < n; ++e) {
    if (rowv[e].size == 0) {
      free_entry = static_cast<int32_t>(e);
      break;
    }
  }
  const uint64_t rs = r.base, re = r.base + r.size;
  bool lost = false;
  uint8_t flag = 0;
  for (uint32_t e = 0; e < n; ++e) {
    icbcfg_ddr_range &x = rowv[e];
    if (x.size == 0) continue;
    const uint64_t xs = x.start, xe = x.start + x.size;
    if (xs >= rs && xe <= re) {
      flag = x.flag;
      x = icbcfg_ddr_range{};
      lost = true;
    } else if (xs < rs && xe > rs && xe <= re) {
      flag = x.flag;
      x.size = rs - xs;
      lost = true;
    } else if (xs >= rs && xs < re && xe > re) {
      flag = x.flag;
      x.start = re;
      x.size = xe - re;
      lost = true;
    } else if (xs < rs && xe > re) {
      // The window lies strictly inside: the head stays here and the tail goes to the free entry
      // found before the loop.
      flag = x.flag;
      x.size = rs - xs;
      if (free_entry >= 0) rowv[free_entry] = icbcfg_ddr_range{re, xe - re, x.flag};
      lost = true;
    }
  }
  if (lost) rowv[4] = icbcfg_ddr_range{static_cast<uint64_t>(static_cast<int64_t>(r.base) + r.offset), r.size, flag};
}

// Ranges that merely touch are disjoint, while two with the same start count as overlapping even
// if one is empty, so callers leave out empty entries first.
bool disjoint(const icbcfg_ddr_range &a, const icbcfg_ddr_range &b) {
  const icbcfg_ddr_range &lo = a.start < b.start ? a : b;
  const icbcfg_ddr_range &hi = a.start < b.start ? b : a;
  return a.start != b.start && lo.start + lo.size <= hi.start;
}

}  // namespace

// Hands back the first configured region as {start, end}. The hardware map is built only to check
// it: on controllers with remap windows, ranges that collide after remapping make the call fail
// with 255.
int32_t icbcfg_get_info(const char *name, uint64_t out[2]) {
  if (name == nullptr || out == nullptr) return 1;
  icbcfg_config c{};
  if (!read_config(name, &c) || c.region_count == 0) return 255;
  if (zazez_port_mmio_read32(c.hal->base) >= 0x20000000u) {
    icbcfg_ddr_range map[2][5];
    build_map(c, map, false);
    normalise(c, map, true);
    bool any = false;
    for (uint32_t r = 0; r < 4; ++r) {
      const bimc_remap rm = read_remap(*c.hal, r);
      if (rm.valid == 0) continue;
      any = true;
      for (auto &rowv : map) apply_remap(c, rowv, rm);
    }
    // With no active remap window the map is as configured, and the overlap check is skipped.
    if (any) {
      for (auto &rowv : map) {
        for (uint32_t e = 1; e < 5; ++e) {
          if (rowv[e].size == 0) rowv[e] = icbcfg_ddr_range{};
        }
        // Sort by start, empty entries last.
        for (uint32_t i = 0; i < 5; ++i) {
          for (uint32_t j = i + 1; j < 5; ++j) {
            const bool swap = (rowv[i].size == 0 && rowv[j].size != 0) ||
                              (rowv[i].size != 0 && rowv[j].size != 0 && rowv[j].start < rowv[i].start);
            if (swap) {
              const icbcfg_ddr_range t = rowv[i];
              rowv[i] = rowv[j];
              rowv[j] = t;
            }
          }
        }
      }
      // Runs after the sort because merging looks only at the entry kept last. Clipping is off
      // here, so moved windows keep their full size even when they end outside a configured
      // region.
      normalise(c, map, false);
      for (uint32_t a = 0; a < 2; ++a) {
        for (uint32_t i = 0; i < 5; ++i) {
          if (map[a][i].size == 0) continue;
          for (uint32_t j = i + 1; j < 5; ++j) {
            if (map[a][j].size != 0 && !disjoint(map[a][i], map[a][j])) return 255;
          }
          // Interleaved ranges are spread over both channels and may appear in both rows, so only
          // ranges with a clear flag are compared with the other channel.
          if (i < 4 && map[a][i].flag == 0) {
            for (uint32_t j = 0; j < 5; ++j) {
              if (map[1 - a][j].size != 0 && !disjoint(map[a][i], map[1 - a][j])) return 255;
            }
          }
        }
      }
    }
  }
  out[0] = c.regions[0];
  out[1] = c.regions[1];
  return 0;
}
