/*
 * Turns busy-time samples from the normal world into a relative move between frequency levels, -1
 * for high load and 1 for low load. Init loads the frequency table and derives a step-down
 * threshold per level; the update calls then build a sample and hand it to one step routine. That
 * routine stores the sample in a five-entry ring, works out a load percentage and answers with the
 * change. All state sits in one static record, and updates are refused until init has succeeded.
 */
#include "secure/kernel/core/dcvs.h"

#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kHistory = 5;
constexpr uint32_t kWeights[kHistory] = {100, 75, 10, 0, 0};  // percent, most recent first
constexpr uint32_t kMHz = 1000000;
constexpr uint32_t kMiddleLow = 510000000;

// index is the ring slot written next. Levels above middle weight the history by age, the others
// sum it plainly. stay counts quiet samples, and changed marks a move made for high load.
struct governor {
  uint8_t initialised;
  uint32_t count;
  uint32_t freq[ZAZEZ_DCVS_MAX_LEVELS];
  uint32_t down[ZAZEZ_DCVS_MAX_LEVELS];
  uint32_t middle;
  uint32_t total[kHistory];
  uint32_t busy[kHistory];
  uint32_t index;
  uint32_t stay;
  uint8_t changed;
  uint8_t ca_on;
  uint32_t ca_limit;
  uint32_t ca_busy;
  uint32_t prev_busy;
};
governor g{};

bool acceptable(uint64_t addr, uint64_t len) {
  return zazez_is_ns_range(addr, len) && zazez_is_range_in_ddr(addr, len);
}

// Seeds each slot with a 50% load (5000 of 10000), so the first samples after a reset are averaged
// against a neutral past. The frequency table and the ca_ fields stay as they are.
void history_reset() {
  for (uint32_t i = 0; i < kHistory; ++i) {
    g.total[i] = 10000;
    g.busy[i] = 5000;
  }
  g.stay = 0;
  g.index = 0;
  g.changed = 0;
  g.prev_busy = 0;
}

// Replaces the past with one load percentage: 76 gives 7600 busy of 10000 in each slot. Samples
// taken at the old frequency would otherwise distort the load at the new one.
void history_fill(uint32_t projected) {
  for (uint32_t i = 0; i < kHistory; ++i) {
    g.total[i] = 10000;
    g.busy[i] = projected * 100;
  }
}

uint32_t sat_add(uint32_t a, uint64_t b) {
  const uint64_t s = a + b;
  return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

void answer(zazez_smc_result *res, int64_t change) {
  if (res == nullptr) return;
  res->word[0] = static_cast<uint64_t>(change);
  res->word[1] = 0;
  res->word[2] = 0;
}

}  // namespace

uint32_t zazez_dcvs_stay_counter() { return g.stay; }

int32_t zazez_smc_dcvs_init(uint64_t table, uint64_t size, zazez_smc_result *res) {
  (void)size;
  // Cleared before the checks, so a failed init leaves the governor refusing updates.
  g.initialised = 0;
  answer(res, 0);
  if (table == 0) {
    zazez_log(3, "(%x)", 0x070000A7u);
    return ZAZEZ_E_BAD_BUFFER;
  }
  if (!acceptable(table, 44)) {
    zazez_log(3, "(%x)", 0x070000A4u);
    return ZAZEZ_E_BAD_BUFFER;
  }
  uint32_t t[11] = {};
  const void *src = zazez_port_phys_ptr(table, 44);
  if (src == nullptr) return ZAZEZ_E_BAD_BUFFER;
  // Count and frequencies both come from this one local copy, so the count that is checked is the
  // count used.
  std::memcpy(t, src, 44);
  const uint32_t count = t[0];
  if (count > ZAZEZ_DCVS_MAX_LEVELS) {
    zazez_log(3, "(%x)", 0x070000A5u);
    return ZAZEZ_E_TOO_SMALL;
  }
  if (count == 0) {
    zazez_log(3, "(%x)", 0x070000A6u);
    return -1;
  }
  g.count = count;
  std::memset(g.freq, 0, sizeof(g.freq));
  std::memset(g.down, 0, sizeof(g.down));
  g.middle = 0;
  for (uint32_t i = 0; i < count; ++i) {
    g.freq[i] = t[1 + i];
    // Unsigned: a frequency below the band wraps and is not below 1 MHz.
    if (g.freq[i] - kMiddleLow < kMHz) g.middle = i;
  }
  for (uint32_t i = 1; i < count; ++i) {
    if (g.freq[i - 1] == 0) continue;
    if (g.freq[i - 1] < kMHz) {
      zazez_log(3, "(%x)", 0x070000A4u);
      return -20;
    }
    // Highest load at which the next level would still run at about 90%: from 1000 to 800 MHz it
    // is 800 * 90 / 1000 = 72.
    g.down[i - 1] = (g.freq[i] / kMHz) * 90 / (g.freq[i - 1] / kMHz);
  }
  g.initialised = 1;
  history_reset();
  return 0;
}

int32_t zazez_smc_dcvs_init_buf(uint64_t table, zazez_smc_result *res) {
  return zazez_smc_dcvs_init(table, 44, res);
}

int32_t zazez_smc_dcvs_reset(zazez_smc_result *) {
  history_reset();
  return 0;
}

int32_t zazez_smc_dcvs_init_ca(uint64_t record, uint64_t, zazez_smc_result *) {
  if (g.initialised == 0 || record == 0) {
    zazez_log(3, "(%x)", 0x070000A7u);
    return ZAZEZ_E_BAD_BUFFER;
  }
  if (!acceptable(record, 8)) {
    zazez_log(3, "(%x)", 0x070000A4u);
    return ZAZEZ_E_BAD_BUFFER;
  }
  uint32_t v[2] = {};
  const void *src = zazez_port_phys_ptr(record, 8);
  if (src == nullptr) return ZAZEZ_E_BAD_BUFFER;
  std::memcpy(v, src, 8);
  g.ca_limit = v[0];
  g.ca_busy = v[1];
  if (g.ca_limit > g.count) {
    zazez_log(3, "(%x)", 0x070000A5u);
    return ZAZEZ_E_TOO_SMALL;
  }
  g.ca_on = 1;
  return 0;
}

int32_t zazez_dcvs_step(const zazez_dcvs_sample *s, uint32_t check, zazez_smc_result *res) {
  (void)check;
  if (g.initialised == 0 || s == nullptr) {
    zazez_log(3, "(%x)", 0x070000A7u);
    return ZAZEZ_E_BAD_BUFFER;
  }
  const uint32_t L = s->level, T = s->total, B = s->busy, X = s->context;
  if (L >= g.count) return ZAZEZ_E_TOO_SMALL;
  if (T == 0) return -1;
  const bool last = L == g.count - 1;
  const uint32_t up = last ? 65 : 90;
  g.total[g.index] = T;
  g.busy[g.index] = B;
  g.index = (g.index + 1) % kHistory;
  bool spike = false;
  if (g.changed != 0) {
    g.changed = 0;
    // After a move for high load, one sample above 97% busy forces another without waiting for the
    // averaged load to rise.
    spike = static_cast<uint64_t>(B) * 100 / T > 97;
  }
  const bool ca = g.ca_on != 0 && B >= g.ca_busy && X >= 2 && L > g.ca_limit;
  uint32_t tsum = 0, bsum = 0;
  if (L > g.middle) {
    // index already points past the sample just stored, so stepping back first visits the newest.
    // Busy times of 9000, 5000 and 5000 in 10000, newest first, give 13250 of 18500, a load of 71.
    uint32_t i = g.index;
    for (uint32_t k = 0; k < kHistory; ++k) {
      i = i == 0 ? kHistory - 1 : i - 1;
      tsum = sat_add(tsum, static_cast<uint64_t>(kWeights[k]) * g.total[i] / 100);
      bsum = sat_add(bsum, static_cast<uint64_t>(kWeights[k]) * g.busy[i] / 100);
    }
  } else {
    for (uint32_t i = 0; i < kHistory; ++i) {
      tsum = sat_add(tsum, g.total[i]);
      bsum = sat_add(bsum, g.busy[i]);
    }
  }
  if (tsum == 0) return -1;
  // busy x 100 must fit 32 bits; a larger busy sum counts as saturated.
  const uint32_t b100 = bsum >= 0x28F5C29u ? 0xFFFFFFFFu : bsum * 100;
  const uint32_t load = b100 / tsum;
  int64_t change = 0;
  if (load > up || spike || ca) {
    g.stay = 0;
    if (L != 0 && g.freq[L - 1] >= kMHz) {
      const uint32_t projected = (g.freq[L] / kMHz) * load / (g.freq[L - 1] / kMHz);
      history_fill(projected);
      change = -1;
      if (ca) {
        const bool grew = B > g.prev_busy &&
                          static_cast<uint64_t>(B - g.prev_busy) * 100 / T > 69;
        // The answer is relative: limit 1 at level 4 gives -3, and a rise in busy time of at least
        // 70% of the interval gives -4. With a limit of 0 the extra step would pass level 0, so it
        // is left out.
        change = (grew && g.ca_limit != 0) ? static_cast<int64_t>(g.ca_limit) - L - 1
                                           : static_cast<int64_t>(g.ca_limit) - L;
      }
      g.changed = 1;
    }
  } else if (!last && load > g.down[L]) {
    g.stay = 0;
  } else {
    const uint32_t before = g.stay;
    g.stay = before + 1;
    if (g.stay >= 8) {
      // The eighth quiet sample leaves the count at 5, not 0, so while the load stays low a
      // further step follows every third sample.
      g.stay = before - 2;
      if (!last && g.freq[L + 1] >= kMHz) {
        const uint32_t projected = (g.freq[L] / kMHz) * load / (g.freq[L + 1] / kMHz);
        history_fill(projected);
        change = 1;
      }
    }
  }
  if (g.ca_on != 0) g.prev_busy = B;
  answer(res, change);
  return 0;
}

// A context of 0 keeps the ca rule out, since it needs at least 2.
int32_t zazez_smc_dcvs_update(uint64_t level, uint64_t total, uint64_t busy, zazez_smc_result *res) {
  const zazez_dcvs_sample s{static_cast<uint32_t>(level), static_cast<uint32_t>(total),
                            static_cast<uint32_t>(busy), 0};
  return zazez_dcvs_step(&s, 0, res);
}

int32_t zazez_smc_dcvs_update_ca(uint64_t level, uint64_t total, uint64_t busy, uint64_t flags,
                                 zazez_smc_result *res) {
  const zazez_dcvs_sample s{static_cast<uint32_t>(level), static_cast<uint32_t>(total),
                            static_cast<uint32_t>(busy), static_cast<uint32_t>(flags)};
  return zazez_dcvs_step(&s, 0, res);
}

int32_t zazez_smc_dcvs_update_buf(uint64_t record, zazez_smc_result *res) {
  if (g.initialised == 0 || record == 0) {
    zazez_log(3, "(%x)", 0x070000A7u);
    return ZAZEZ_E_BAD_BUFFER;
  }
  if (!acceptable(record, sizeof(zazez_dcvs_sample))) {
    zazez_log(3, "(%x)", 0x070000A4u);
    return ZAZEZ_E_BAD_BUFFER;
  }
  zazez_dcvs_sample s{};
  const void *src = zazez_port_phys_ptr(record, sizeof(s));
  if (src == nullptr) return ZAZEZ_E_BAD_BUFFER;
  std::memcpy(&s, src, sizeof(s));
  return zazez_dcvs_step(&s, 1, res);
}
