/*
 * Turns the chip's clocks, their sources, their power switches and the supply rail level on and
 * off by reference count. A caller looks a clock up by name and uses the returned id to set a
 * frequency or to enable it; the first enable goes from the clock to its domain, the domain's
 * source and that source's parents, and votes for the rail level the frequency needs. Power
 * domains are separate groups of branches and switches, counted on their own but under the same
 * lock. Rail levels are recorded from the start but sent to the RPM once Clock_EnableRpmVotes has
 * run. The SMC handlers at the end vote for one RPM bus clock and remember its last state.
 */
#include "secure/kernel/drivers/clk/clock.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/drivers/power/pwrseq.h"
#include "secure/kernel/drivers/rpm/rpm.h"
#include "secure/kernel/port/port.h"

void zazez_busywait_us(uint32_t us);

namespace {

constexpr uint64_t kSourceVote = 0x01813010;

// One row of a frequency table. div2x is twice the divider, so half steps can be expressed, and
// m/n is a further fraction, with m = 0 meaning none. The 960,000 Hz row takes the 19.2 MHz
// source, divides by 20 / 2 = 10 and then by 2. level is the rail level the row needs, an index
// into kRailWords.
struct freq_entry {
  uint32_t hz, source, div2x, m, n, d, level;
};

// A clock source, counted by the domains that run from it and by its child sources. A zero status
// or vote_mask means there is no such register step, and a non-null rpm keeps source_enable and
// source_disable away from the registers altogether.
struct source {
  uint64_t status;
  uint32_t vote_mask;
  uint32_t refs;
  const Clock_RpmResource *rpm;
  source *parent;
};

// The generator state shared by the clocks behind it. current stays null until a frequency is set,
// and level repeats current's level so that Clock_SetClockFrequency knows which vote to replace.
struct domain {
  uint64_t rcg;  // root clock generator, 0 = none
  const uint32_t *select_map;
  const freq_entry *table;
  const freq_entry *current;
  source *cur_source;
  uint32_t refs;
  uint32_t level;
};

// A gate for one clock. With vote set, vote_bit in that shared register requests the clock;
// otherwise bit 0 of ctl does. Either way the running state is read from ctl. was_on records that
// the request bit was already set before an enable here, and domain_disable then leaves the branch
// on.
struct branch {
  uint64_t ctl;
  uint64_t vote;
  uint32_t vote_bit;
  uint32_t was_on;
};

// A power switch: bit 0 of its register switches the power off, bit 31
// reports power on.
struct pd_switch {
  uint64_t reg;
  uint32_t was_on;
};

// A clock's own power switch, counted by the clocks behind it.
struct clock_switch {
  pd_switch sw;
  uint32_t refs;
};

struct clock {
  const char *name;
  branch br;
  domain *dom;
  clock_switch *pwr;  // null: the clock has no power switch
  uint32_t refs;
};

const Clock_RpmResource kXo = {zazez_rpm_word("Enab"), zazez_rpm_word("clk0"), 0};
// The parents form a chain from 2 to 1 to 0, so a user of source 2 also holds a reference on
// source 1 and thereby keeps its vote bit set.
source g_sources[3] = {{0, 0, 0, &kXo, nullptr},
                       {0x01821000, 0x1, 0, nullptr, &g_sources[0]},
                       {0, 0, 0, nullptr, &g_sources[1]}};

// Indexed by the source number of a table row, this gives the value for the generator's source
// field: source 2 is selected by writing 4.
const uint32_t kSelect[3] = {0, 1, 4};
// Rows must stay in ascending order and end with a zero hz, because the lookup stops at the first
// row that is fast enough and knows no other end.
const freq_entry kSpi[] = {{960000, 0, 20, 1, 2, 2, 2},    {4800000, 0, 8, 0, 0, 0, 2},
                           {9600000, 0, 4, 0, 0, 0, 2},    {12500000, 2, 32, 1, 2, 2, 2},
                           {16000000, 1, 20, 1, 5, 5, 3},  {19200000, 0, 2, 0, 0, 0, 3},
                           {25000000, 1, 32, 1, 2, 2, 3},  {0, 0, 0, 0, 0, 0, 0}};
const freq_entry kI2c[] = {{19200000, 0, 2, 0, 0, 0, 2}, {25000000, 2, 32, 0, 0, 0, 2},
                           {50000000, 1, 32, 0, 0, 0, 3}, {0, 0, 0, 0, 0, 0, 0}};

// Bus clocks have no generator and no table here, so Clock_SetClockFrequency refuses them, and
// with current null they cast no rail vote.
domain g_bus = {0, nullptr, nullptr, nullptr, &g_sources[0], 0, 0};
// Entries 0-7 serve the SPI clocks and 8-15 the I2C clocks, in the order in which g_clocks refers
// to them by index.
domain g_se[16] = {
    {0x01802024, kSelect, kSpi, nullptr, &g_sources[0], 0, 0}, {0x01803014, kSelect, kSpi, nullptr, &g_sources[0], 0, 0},
    {0x01804024, kSelect, kSpi, nullptr, &g_sources[0], 0, 0}, {0x01805024, kSelect, kSpi, nullptr, &g_sources[0], 0, 0},
    {0x0180C024, kSelect, kSpi, nullptr, &g_sources[0], 0, 0}, {0x0180D014, kSelect, kSpi, nullptr, &g_sources[0], 0, 0},
    {0x0180F024, kSelect, kSpi, nullptr, &g_sources[0], 0, 0}, {0x01818024, kSelect, kSpi, nullptr, &g_sources[0], 0, 0},
    {0x0180200C, kSelect, kI2c, nullptr, &g_sources[0], 0, 0}, {0x01803000, kSelect, kI2c, nullptr, &g_sources[0], 0, 0},
    {0x01804000, kSelect, kI2c, nullptr, &g_sources[0], 0, 0}, {0x01805000, kSelect, kI2c, nullptr, &g_sources[0], 0, 0},
    {0x0180C00C, kSelect, kI2c, nullptr, &g_sources[0], 0, 0}, {0x0180D000, kSelect, kI2c, nullptr, &g_sources[0], 0, 0},
    {0x0180F000, kSelect, kI2c, nullptr, &g_sources[0], 0, 0}, {0x01818000, kSelect, kI2c, nullptr, &g_sources[0], 0, 0},
};

// The address of an entry is the id handed to callers, so entries must not move while ids are in
// use.
clock g_clocks[] = {
    {"gcc_blsp1_ahb_clk", {0x01801008, 0x01813014, 0x400, 0}, &g_bus, nullptr, 0},
    {"gcc_blsp2_ahb_clk", {0x0180B008, 0x01813014, 0x100000, 0}, &g_bus, nullptr, 0},
    {"gcc_mpm_ahb_clk", {0x0182C008, 0x01813014, 0x1000, 0}, &g_bus, nullptr, 0},
    {"gcc_prng_ahb_clk", {0x01813004, 0x01813014, 0x100, 0}, &g_bus, nullptr, 0},
    {"gcc_apss_ahb_clk", {0x0184601C, 0x01813014, 0x4000, 0}, &g_bus, nullptr, 0},
    {"gcc_smmu_cfg_clk", {0x01812038, 0x01813020, 0x1000, 0}, &g_bus, nullptr, 0},
    {"gcc_apss_tcu_async_clk", {0x01812018, 0x01813020, 0x2, 0}, &g_bus, nullptr, 0},
    {"gcc_crypto_clk", {0x0181601C, 0x01813014, 0x4, 0}, &g_bus, nullptr, 0},
    {"gcc_crypto_ahb_clk", {0x01816024, 0x01813014, 0x1, 0}, &g_bus, nullptr, 0},
    {"gcc_crypto_axi_clk", {0x01816020, 0x01813014, 0x2, 0}, &g_bus, nullptr, 0},
    {"gcc_msg_ram_ahb_clk", {0x0182B004, 0x01813014, 0x40, 0}, &g_bus, nullptr, 0},
    {"gcc_smmu_xpu_clk", {0x01817010, 0, 0, 0}, &g_bus, nullptr, 0},
    {"gcc_rpm_cfg_xpu_clk", {0x01817004, 0, 0, 0}, &g_bus, nullptr, 0},
    {"gcc_blsp1_vik1_spi_apps_clk", {0x01802004, 0, 0, 0}, &g_se[0], nullptr, 0},
    {"gcc_blsp1_vik2_spi_apps_clk", {0x0180300C, 0, 0, 0}, &g_se[1], nullptr, 0},
    {"gcc_blsp1_vik3_spi_apps_clk", {0x0180401C, 0, 0, 0}, &g_se[2], nullptr, 0},
    {"gcc_blsp1_vik4_spi_apps_clk", {0x0180501C, 0, 0, 0}, &g_se[3], nullptr, 0},
    {"gcc_blsp2_vik1_spi_apps_clk", {0x0180C004, 0, 0, 0}, &g_se[4], nullptr, 0},
    {"gcc_blsp2_vik2_spi_apps_clk", {0x0180D00C, 0, 0, 0}, &g_se[5], nullptr, 0},
    {"gcc_blsp2_vik3_spi_apps_clk", {0x0180F01C, 0, 0, 0}, &g_se[6], nullptr, 0},
    {"gcc_blsp2_vik4_spi_apps_clk", {0x0181801C, 0, 0, 0}, &g_se[7], nullptr, 0},
    {"gcc_blsp1_vik1_i2c_apps_clk", {0x01802008, 0, 0, 0}, &g_se[8], nullptr, 0},
    {"gcc_blsp1_vik2_i2c_apps_clk", {0x01803010, 0, 0, 0}, &g_se[9], nullptr, 0},
    {"gcc_blsp1_vik3_i2c_apps_clk", {0x01804020, 0, 0, 0}, &g_se[10], nullptr, 0},
    {"gcc_blsp1_vik4_i2c_apps_clk", {0x01805020, 0, 0, 0}, &g_se[11], nullptr, 0},
    {"gcc_blsp2_vik1_i2c_apps_clk", {0x0180C008, 0, 0, 0}, &g_se[12], nullptr, 0},
    {"gcc_blsp2_vik2_i2c_apps_clk", {0x0180D010, 0, 0, 0}, &g_se[13], nullptr, 0},
    {"gcc_blsp2_vik3_i2c_apps_clk", {0x0180F020, 0, 0, 0}, &g_se[14], nullptr, 0},
    {"gcc_blsp2_vik4_i2c_apps_clk", {0x01818020, 0, 0, 0}, &g_se[15], nullptr, 0},
};

struct bus_clock {
  const char *name;
  Clock_RpmResource res;
};
const bus_clock kBusClocks[] = {
    {"/clk/zdss", {zazez_rpm_word("STAT"), zazez_rpm_word("clk0"), 1}},
    {"/clk/pcnoc", {zazez_rpm_word("KHz\0"), zazez_rpm_word("clk1"), 0}},
    {"/clk/snoc", {zazez_rpm_word("KHz\0"), zazez_rpm_word("clk1"), 1}},
    {"/clk/sysmmnoc", {zazez_rpm_word("KHz\0"), zazez_rpm_word("clk1"), 2}},
    {"/clk/bimc", {zazez_rpm_word("KHz\0"), zazez_rpm_word("clk2"), 0}},
};

const Clock_RpmResource kRail = {zazez_rpm_word("vlvl"), zazez_rpm_word("smpa"), 2};
constexpr uint32_t kRailWords[7] = {0, 0x30, 0x40, 0x80, 0x100, 0x140, 0x180};

bool g_init = false;
// While false, vote_level only records the level and Clock_RpmVote refuses.
bool g_votes = false;
// How many active domains need each rail level. Entry 0 stays unused, since level 0 means no vote.
uint32_t g_level_count[7] = {};
uint32_t g_level = 0;
zazez_lock g_lock{};

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) { zazez_port_mmio_write32(a, v); }

// Interrupts go off before the lock is taken; otherwise a handler on the same CPU could spin on a
// lock its own interrupted code holds. unlock undoes the two steps in reverse. The lock is not
// recursive, so code holding it must not call the public functions that take it.
uint64_t lock() {
  const uint64_t saved = zazez_int_disable();
  zazez_spin_lock(&g_lock.word);
  return saved;
}
void unlock(uint64_t saved) {
  zazez_spin_unlock(&g_lock.word);
  zazez_int_restore(saved);
}

void send_rail(uint32_t level) {
  // A vlvl key carries a voltage word instead of the level number, so level 3 is sent as 0x80. The
  // three payload words are the key, the value's length in bytes and the value.
  const uint32_t value = kRail.key == zazez_rpm_word("vlvl") ? kRailWords[level] : level;
  const uint32_t kv[3] = {kRail.key, 4, value};
  zazez_rpm_send_request(kRail.type, kRail.id, 0, kv, sizeof(kv));
}

// Called with the driver lock held.
void vote_level(uint32_t old_level, uint32_t new_level) {
  // Moves one domain's vote from old_level to new_level, where 0 stands for no vote, so (0, n)
  // adds a vote and (n, 0) withdraws it. Levels above 6 would index past the tables and are
  // ignored.
  if (old_level > 6 || new_level > 6) return;
  if (old_level != 0 && g_level_count[old_level] != 0) --g_level_count[old_level];
  if (new_level != 0) ++g_level_count[new_level];
  uint32_t target = new_level;
  // A lower vote may not pull the rail below what another domain still needs, so the search goes
  // down from the present level to the highest one still counted. With one vote each at 3 and 2,
  // withdrawing the first leaves count[3] at 0 and count[2] at 1, and the target becomes 2.
  if (new_level < g_level) {
    for (uint32_t l = g_level; l > new_level; --l) {
      if (g_level_count[l] != 0) {
        target = l;
        break;
      }
    }
  }
  if (target != g_level) {
    if (g_votes) send_rail(target);
    g_level = target;
  }
}

int32_t source_enable(source *s) {
  if (s == nullptr) return -1;
  // Parents come up first, since a source cannot run before the one feeding it. The reference is
  // passed up on each call, not just the first, which matches source_disable walking the whole
  // chain each time.
  if (s->parent != nullptr && source_enable(s->parent) != 0) return -1;
  if (s->refs++ == 0 && s->rpm == nullptr) {
    if (s->vote_mask != 0) wr(kSourceVote, rd(kSourceVote) | s->vote_mask);
    if (s->status != 0) {
      // Bit 30 reports the source as running; waiting for it here keeps a generator from being
      // switched to a source that has not started.
      while ((rd(s->status) & (1u << 30)) == 0) {
      }
    }
  }
  return 0;
}

void source_disable(source *s) {
  for (; s != nullptr; s = s->parent) {
    if (s->refs == 0) continue;
    if (--s->refs == 0 && s->rpm == nullptr && s->vote_mask != 0) wr(kSourceVote, rd(kSourceVote) & ~s->vote_mask);
  }
}

// Sets the request bit in whichever register controls this branch, without waiting for the clock
// to start; wait_branch does that. Vote registers are shared between clocks, so the other bits
// must be written back unchanged. was_on is only ever set here, and Clock_Reset clears it.
void branch_enable(branch &b) {
  const uint64_t word = b.vote != 0 ? b.vote : b.ctl;
  const uint32_t bit = b.vote != 0 ? b.vote_bit : 1u;
  if (word == 0) return;
  const uint32_t v = rd(word);
  if ((v & bit) != 0) b.was_on = 1;
  wr(word, v | bit);
}

void branch_disable(const branch &b) {
  const uint64_t word = b.vote != 0 ? b.vote : b.ctl;
  const uint32_t bit = b.vote != 0 ? b.vote_bit : 1u;
  if (word != 0) wr(word, rd(word) & ~bit);
}

// Bit 31 of the control register is set while the clock is off, so running means it reads 0.
bool branch_running(const branch &b) { return b.ctl != 0 && (rd(b.ctl) & 0x80000000u) == 0; }

// Checks at once, then up to 99 more times with 1 us in between, so a branch that does not start
// costs about 99 us.
bool wait_branch(const branch &b) {
  if (branch_running(b)) return true;
  for (uint32_t i = 0; i < 99; ++i) {
    zazez_busywait_us(1);
    if (branch_running(b)) return true;
  }
  return false;
}

// The sense is inverted: clearing bit 0 switches the power on, so finding it already clear is what
// counts as having been on.
void switch_enable(pd_switch &w) {
  const uint32_t v = rd(w.reg);
  if ((v & 1) == 0) w.was_on = 1;
  wr(w.reg, v & ~1u);
}
void switch_disable(const pd_switch &w) { wr(w.reg, rd(w.reg) | 1); }
bool switch_powered(const pd_switch &w) { return (rd(w.reg) & 0x80000000u) != 0; }
// Polls up to 10,000 times, 1 us apart, which gives a switch about 10 ms, far longer than a branch
// gets.
bool wait_switch(const pd_switch &w) {
  zazez_busywait_us(1);
  if (switch_powered(w)) return true;
  for (uint32_t i = 0; i < 9999; ++i) {
    zazez_busywait_us(1);
    if (switch_powered(w)) return true;
  }
  return false;
}

// The id must be 0 or a value from Clock_GetClockId; callers test for null and then use it as a
// pointer.
clock *clock_of(uint64_t id) { return reinterpret_cast<clock *>(id); }

void program_rcg(const domain &d, const freq_entry &e) {
  const uint64_t b = d.rcg;
  const uint32_t cmd = rd(b);
  uint32_t cfg = rd(b + 4);
  // The mask clears the divider (bits 0-4), the source (bits 8-10) and the counter mode (bits
  // 12-13) and keeps the rest. The divider field holds div2x - 1, so 20 is written as 19, and 32
  // is the largest value that fits.
  cfg = (cfg & 0xFFFFC8E0u) | ((d.select_map[e.source] & 7) << 8) | (e.div2x != 0 ? ((e.div2x - 1) & 0x1F) : 0);
  // The counter takes N and D inverted. For the 16 MHz row (m 1, n 5, d 5) the words are 1, ~4 =
  // 0xFFFFFFFB and ~5 = 0xFFFFFFFA. Rows without a fraction leave bit 13 clear, so counter values
  // from an earlier frequency have no effect.
  if (e.m != 0 && e.m < e.n) {
    wr(b + 8, e.m);
    wr(b + 0xC, ~(e.n - e.m));
    wr(b + 0x10, ~e.d);
    cfg |= 1u << 13;
  }
  wr(b + 4, cfg);
  // The new settings are taken over only when bit 0 of the command register is set, so this must
  // follow all the other writes. The hardware clears the bit once the switch is complete.
  wr(b, cmd | 1);
  while ((rd(b) & 1) != 0) {
  }
}

}  // namespace


int32_t Clock_Init() {
  if (g_init) return 0;
  // The lock must be set up before the two power domains are enabled, as both calls take it.
  zazez_lock_init(&g_lock);
  const int32_t a = Clock_EnablePowerDomain(2);
  const int32_t b = Clock_EnablePowerDomain(3);
  wr(0x0181700C, (rd(0x0181700C) & 0xF0008000u) | 1);
  wr(0x01817000, (rd(0x01817000) & 0xF0008000u) | 1);
  // These two registers are also switches of power domain 2. The mask keeps bit 0, so setting bit
  // 11 does not switch the power just enabled off again.
  wr(0x0185904C, (rd(0x0185904C) & 0xF8FFF7FFu) | 0x800);
  wr(0x0185901C, (rd(0x0185901C) & 0xF8FFF7FFu) | 0x800);
  g_init = true;
  return a | b;
}

namespace {

// A group brought up in three stages: first, then switches, then branches. The done_ counts record
// how far each stage got, so that domain_disable touches nothing an aborted enable never reached.
struct power_domain {
  branch *branches;
  uint32_t n_branches;
  pd_switch *switches;
  uint32_t n_switches;
  branch *first;
  uint32_t n_first;
  uint32_t refs;
  uint32_t done_branches, done_switches, done_first;
};

// B describes a branch enabled through its own control register, V one enabled through a bit in a
// shared vote register.
#define B(R) {R, 0, 0, 0}
#define V(R, VR, BIT) {R, VR, BIT, 0}
branch g_pd0[] = {B(0x01847004), B(0x0184700C), B(0x0A21B00C), B(0x01848004), B(0x0184800C),
                  B(0x01848014), B(0x0184801C), B(0x01848024), B(0x0184802C), B(0x01848034),
                  B(0x0184803C), B(0x01848044), B(0x0184804C)};
branch g_pd1[] = {B(0x01826020), B(0x0182701C), B(0x01827020), B(0x01827028), B(0x01826030)};
branch g_pd2_first[] = {B(0x0181C004)};
pd_switch g_pd2_switches[] = {{0x0A21B024, 0}, {0x0185901C, 0}, {0x0185904C, 0}};
branch g_pd2[] = {V(0x0181601C, 0x01813014, 0x4),      V(0x01813004, 0x01813014, 0x100),
                  V(0x01801008, 0x01813014, 0x400),    V(0x0180B008, 0x01813014, 0x100000),
                  V(0x01816020, 0x01813014, 0x2),      V(0x01816024, 0x01813014, 0x1),
                  V(0x0182B004, 0x01813014, 0x40),     V(0x01812038, 0x01813020, 0x1000),
                  V(0x01812024, 0x01813020, 0x40),     V(0x0181202C, 0x01813020, 0x100),
                  V(0x01812018, 0x01813020, 0x2),      V(0x01812028, 0x01813020, 0x80),
                  B(0x0183E018), B(0x0181F004), B(0x0183E01C), B(0x01817010), B(0x0184301C),
                  B(0x01849000), B(0x01817004), B(0x0182F004), B(0x0180E008), B(0x0182F008),
                  B(0x0185D014), B(0x01817008), B(0x0C021004), B(0x01859028), B(0x01859034)};
// 0x01826030 and 0x01827028 also belong to g_pd1. If domain 1 has them on when this domain is
// enabled, was_on is noted here and disabling this domain leaves them running.
branch g_pd3[] = {B(0x01829004), B(0x01829008), B(0x01829024), B(0x01826024), B(0x01829044),
                  V(0x01829084, 0x01813014, 0x800), B(0x0182907C), B(0x01829080), B(0x01829088),
                  B(0x0182908C), B(0x01829090), B(0x01829060), B(0x01829028), B(0x01826030),
                  B(0x01827028), B(0x01829094)};
#undef B
#undef V
#define N(a) static_cast<uint32_t>(sizeof(a) / sizeof(a[0]))
// The index is the power domain id. Entry 4 has no branches, and the public functions answer -1
// for it.
power_domain g_domains[5] = {
    {g_pd0, N(g_pd0), nullptr, 0, nullptr, 0, 0, 0, 0, 0},
    {g_pd1, N(g_pd1), nullptr, 0, nullptr, 0, 0, 0, 0, 0},
    {g_pd2, N(g_pd2), g_pd2_switches, N(g_pd2_switches), g_pd2_first, N(g_pd2_first), 0, 0, 0, 0},
    {g_pd3, N(g_pd3), nullptr, 0, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 0},
};
#undef N

int32_t domain_enable(power_domain &d) {
  (void)zazez_get_chip_id();  // no chip-specific sub-domains in this configuration
  // The later stages are not attempted if one of these fails. The count is raised before the
  // enable, so the failing branch is undone as well.
  for (uint32_t i = 0; i < d.n_first; ++i) {
    d.done_first = i + 1;
    branch_enable(d.first[i]);
    if (!wait_branch(d.first[i])) return -1;
  }
  bool failed = false;
  for (uint32_t i = 0; i < d.n_switches; ++i) {
    d.done_switches = i + 1;
    switch_enable(d.switches[i]);
  }
  // All switches are turned on before any is waited for, so they settle side by side. The wait
  // stands to the left of the || so that it still runs for the remaining entries after a failure;
  // the branches below follow the same pattern.
  for (uint32_t i = 0; i < d.n_switches; ++i) failed = !wait_switch(d.switches[i]) || failed;
  for (uint32_t i = 0; i < d.n_branches; ++i) {
    d.done_branches = i + 1;
    branch_enable(d.branches[i]);
  }
  for (uint32_t i = 0; i < d.n_branches; ++i) failed = !wait_branch(d.branches[i]) || failed;
  return failed ? -1 : 0;
}

void domain_disable(power_domain &d) {
  // Runs the stages and their entries in the opposite order to domain_enable, so branches stop
  // before their power goes.
  for (uint32_t i = d.done_branches; i-- > 0;) {
    if (d.branches[i].was_on == 0) branch_disable(d.branches[i]);
  }
  for (uint32_t i = d.done_switches; i-- > 0;) {
    if (d.switches[i].was_on == 0) switch_disable(d.switches[i]);
  }
  for (uint32_t i = d.done_first; i-- > 0;) {
    if (d.first[i].was_on == 0) branch_disable(d.first[i]);
  }
}

}  // namespace

int32_t Clock_EnablePowerDomain(uint32_t id) {
  if (id > 4 || g_domains[id].branches == nullptr) return -1;
  power_domain &d = g_domains[id];
  const uint64_t saved = lock();
  int32_t rc = 0;
  // The reference is kept even when the enable fails, so a failed first call also needs a
  // Clock_DisablePowerDomain, which switches off the part that came up. Later calls only count and
  // return 0.
  if (d.refs++ == 0) rc = domain_enable(d);
  unlock(saved);
  return rc;
}

int32_t Clock_DisablePowerDomain(uint32_t id) {
  if (id > 4 || g_domains[id].branches == nullptr) return -1;
  power_domain &d = g_domains[id];
  const uint64_t saved = lock();
  // A disable without a matching enable is ignored and still returns 0.
  if (d.refs != 0 && --d.refs == 0) domain_disable(d);
  unlock(saved);
  return 0;
}

// Resets the bookkeeping alone: no register is written and no lock is taken, so nothing else may
// be using the driver meanwhile.
void Clock_Reset() {
  g_init = false;
  g_votes = false;
  g_level = 0;
  std::memset(g_level_count, 0, sizeof(g_level_count));
  for (power_domain &d : g_domains) {
    d.refs = d.done_branches = d.done_switches = d.done_first = 0;
    for (uint32_t i = 0; i < d.n_branches; ++i) d.branches[i].was_on = 0;
    for (uint32_t i = 0; i < d.n_switches; ++i) d.switches[i].was_on = 0;
    for (uint32_t i = 0; i < d.n_first; ++i) d.first[i].was_on = 0;
  }
  for (clock &c : g_clocks) {
    c.refs = 0;
    c.br.was_on = 0;
    if (c.pwr != nullptr) c.pwr->refs = c.pwr->sw.was_on = 0;
  }
  g_bus.refs = 0;
  for (domain &d : g_se) {
    d.refs = 0;
    d.current = nullptr;
    d.cur_source = &g_sources[0];
    d.level = 0;
  }
  for (source &s : g_sources) s.refs = 0;
}

// Drops the references Clock_Init took, in reverse order. Both are attempted even if the first
// fails.
int32_t Clock_ReleaseBootPowerDomains() {
  const int32_t a = Clock_DisablePowerDomain(3);
  const int32_t b = Clock_DisablePowerDomain(2);
  return a != 0 || b != 0 ? -1 : 0;
}

int32_t Clock_GetClockId(const char *name, uint64_t *id) {
  if (name == nullptr || id == nullptr) return -1;
  for (clock &c : g_clocks) {
    if (std::strcmp(c.name, name) == 0) {
      *id = reinterpret_cast<uintptr_t>(&c);
      return 0;
    }
  }
  *id = 0;
  // An unknown name also sets the id to 0, which the other functions reject.
  return -1;
}

int32_t Clock_EnableClock(uint64_t id) {
  clock *c = clock_of(id);
  if (c == nullptr) return -1;
  const uint64_t saved = lock();
  if (c->refs++ == 0) {
    domain *d = c->dom;
    // Only the domain's first user votes and starts the source. The rail vote comes first, so that
    // the level is requested before the clock runs.
    if (d->refs++ == 0) {
      if (d->current != nullptr) vote_level(0, d->current->level);
      if (d->cur_source != nullptr) source_enable(d->cur_source);
    }
    branch_enable(c->br);
    if (c->pwr != nullptr && c->pwr->refs++ == 0) {
      switch_enable(c->pwr->sw);
      if (!wait_switch(c->pwr->sw)) {
        unlock(saved);
        return -1;
      }
    }
    // The branch is waited for only after its power switch is up. On a timeout the references stay
    // taken, so a failed enable is balanced by Clock_DisableClock just like a successful one.
    if (!wait_branch(c->br)) {
      unlock(saved);
      return -1;
    }
  }
  unlock(saved);
  return 0;
}

int32_t Clock_DisableClock(uint64_t id) {
  clock *c = clock_of(id);
  if (c == nullptr) return -1;
  const uint64_t saved = lock();
  if (c->refs != 0 && --c->refs == 0) {
    // The gate closes before the source and the rail vote are released, so the level is not
    // lowered under a running clock. was_on is not consulted here, unlike in domain_disable.
    branch_disable(c->br);
    domain *d = c->dom;
    if (d->refs != 0 && --d->refs == 0) {
      source_disable(d->cur_source);
      if (d->current != nullptr) vote_level(d->current->level, 0);
    }
    if (c->pwr != nullptr && c->pwr->refs != 0 && --c->pwr->refs == 0) switch_disable(c->pwr->sw);
  }
  unlock(saved);
  return 0;
}

int32_t Clock_SetClockFrequency(uint64_t id, uint32_t khz, uint32_t *out_khz) {
  clock *c = clock_of(id);
  if (c == nullptr || c->dom == nullptr || c->dom->table == nullptr) return -1;
  domain &d = *c->dom;
  const uint32_t want = khz * 1000u;
  const freq_entry *e = nullptr;
  // Picks the slowest row that is not below the request: 10,000 kHz on an SPI clock gives 12,500
  // kHz, and 0 gives the first row. A request above the last row fails with -1 and changes
  // nothing.
  for (const freq_entry *f = d.table; f->hz != 0; ++f) {
    if (f->hz >= want) {
      e = f;
      break;
    }
  }
  if (e == nullptr || e->source > 2) return -1;
  // Reported before the early return below, so the caller also learns the frequency when it is
  // already set.
  if (out_khz != nullptr) *out_khz = e->hz / 1000;
  if (e == d.current) return 0;
  const uint64_t saved = lock();
  source *ns = &g_sources[e->source];
  source *old = d.cur_source;
  // For a domain in use, a higher level is voted and the new source started before the switch, and
  // a lower level and the old source's release wait until after it. The generator thus has a
  // running source and a sufficient vote throughout. An unused domain casts no votes now;
  // Clock_EnableClock does so from current and cur_source.
  if (d.refs != 0) {
    if (e->level > d.level) vote_level(d.level, e->level);
    if (ns != old) source_enable(ns);
  }
  program_rcg(d, *e);
  if (d.refs != 0) {
    if (e->level < d.level) vote_level(d.level, e->level);
    if (old != ns && old != nullptr) source_disable(old);
  }
  d.cur_source = ns;
  d.current = e;
  d.level = e->level;
  unlock(saved);
  return 0;
}

// Reads the hardware, not the reference count, so a clock that something else keeps running is
// reported as on.
int32_t Clock_IsClockOn(uint64_t id, uint8_t *on) {
  clock *c = clock_of(id);
  if (c == nullptr || on == nullptr) return -1;
  *on = branch_running(c->br) ? 1 : 0;
  return 0;
}

int32_t Clock_IsClockPowerOn(uint64_t id, uint8_t *on) {
  clock *c = clock_of(id);
  if (c == nullptr || on == nullptr) return -1;
  *on = c->pwr == nullptr || switch_powered(c->pwr->sw) ? 1 : 0;
  return 0;
}

// The result points into a constant table and needs no release. On an unknown name *out is left
// untouched.
int32_t Clock_GetBusClockId(const char *name, const Clock_RpmResource **out) {
  if (name == nullptr || out == nullptr) return -1;
  for (const bus_clock &b : kBusClocks) {
    if (std::strcmp(b.name, name) == 0) {
      *out = &b.res;
      return 0;
    }
  }
  return -1;
}

int32_t Clock_RpmVote(const Clock_RpmResource *bus, uint32_t value) {
  if (bus == nullptr || !g_votes) return -1;
  const uint32_t kv[3] = {bus->key, 4, value};
  zazez_rpm_send_request(bus->type, bus->id, 0, kv, sizeof(kv));
  return 0;
}

int32_t Clock_EnableRpmVotes() {
  const uint64_t saved = lock();
  g_votes = true;
  // Levels voted so far were only recorded, so the current one is sent now. Holding the lock keeps
  // a level change from falling between the flag and this message.
  send_rail(g_level);
  unlock(saved);
  return 0;
}

int32_t zazez_clk_rpm_ready() { return Clock_EnableRpmVotes(); }

uint32_t Clock_RailLevel() { return g_level; }

uint32_t zazez_get_chip_id() {
  static constexpr uint8_t kFamily0[] = {0x20, 0x23, 0x28, 0x2B, 0x31, 0x30, 0x27, 0x2D, 0x2E, 0x2F, 0, 0x32};
  static constexpr uint8_t kFamily1[] = {0x26};
  static constexpr uint8_t kFamily2[] = {0x34, 0x35, 0x36, 0x3A, 0x3F, 0x40, 0x3E, 0x3C, 0x41, 0x42, 0x46, 0x44,
                                         0x47, 0,    0,    0x4A, 0x4E, 0x52, 0,    0,    0,    0x59, 0x5B};
  static constexpr uint8_t kFamily3[] = {0x38, 0x45, 0x43, 0, 0x48, 0x49};
  const uint32_t v = rd(0x0194D000);
  // The top four bits choose the table and the next twelve index it: 0x20030000 means family 2,
  // entry 3. Gaps in a table hold 0, the same answer as for an index past its end or an unlisted
  // family.
  const uint32_t family = v >> 28, device = (v >> 16) & 0xFFF;
  const uint8_t *t = nullptr;
  uint32_t n = 0;
  switch (family) {
    case 0: t = kFamily0; n = sizeof(kFamily0); break;
    case 1: t = kFamily1; n = sizeof(kFamily1); break;
    case 2: t = kFamily2; n = sizeof(kFamily2); break;
    case 3: t = kFamily3; n = sizeof(kFamily3); break;
    default: return 0;
  }
  return device < n ? t[device] : 0;
}

uint32_t zazez_get_chip_version() {
  const uint32_t v = rd(0x0194D000);
  // Moves bits 8-15 up to 16-23 and keeps bits 0-7, so a low half of 0x0201 becomes 0x00020001.
  return (((v >> 8) & 0xFF) << 16) | (v & 0xFF);
}

// ---- Debug-trace clock requests ------------------------------------------------

#include "secure/kernel/core/smc_dispatch.h"

namespace {
// 0 not set up, 1 set up and voted off, 2 voted on.
uint8_t g_trace_state = 0;
const Clock_RpmResource *g_trace_clock = nullptr;

void trace_setup() {
  // Runs at the start of each valid request but does the lookup only until it succeeds, so the
  // state never falls back to 0.
  if (g_trace_state == 0 && Clock_GetBusClockId("/clk/zdss", &g_trace_clock) == 0) g_trace_state = 1;
}

void answer(zazez_smc_result *res, uint64_t status, uint64_t value) {
  if (res == nullptr) return;
  res->word[0] = status;
  res->word[1] = value;
  res->word[2] = 0;
}
}  // namespace

// The return value is 0 in each case and the outcome goes into res: 131 for bad arguments, 128 for
// a failure, 0 for success. Only the low 32 bits of the arguments count.
int32_t zazez_smc_zdss_clk_switch(uint64_t selector, uint64_t on, zazez_smc_result *res) {
  const uint32_t sel = static_cast<uint32_t>(selector), o = static_cast<uint32_t>(on);
  if (sel != 0 || o > 1) {
    answer(res, 131, 0);
    return 0;
  }
  trace_setup();
  bool failed = g_trace_state == 0;
  if (!failed && o == 1) {
    // Clock_RpmVote refuses until RPM votes are enabled; the request is then answered with 128 and
    // the recorded state stays as it was.
    failed = Clock_RpmVote(g_trace_clock, 1) != 0;
    if (!failed) g_trace_state = 2;
  } else if (!failed) {
    (void)Clock_RpmVote(g_trace_clock, 0);
    g_trace_state = 1;
  }
  answer(res, failed ? 128 : 0, 0);
  return 0;
}

int32_t zazez_smc_zdss_clk_query(uint64_t selector, zazez_smc_result *res) {
  if (static_cast<uint32_t>(selector) != 0) {
    answer(res, 131, 0);
    return 0;
  }
  trace_setup();
  if (g_trace_state == 0) {
    answer(res, 128, 0);
  } else {
    // Reports the last state recorded by the switch call; neither the RPM nor a register is asked.
    answer(res, 0, g_trace_state == 2 ? 1 : 0);
  }
  return 0;
}
