// The SMMUs and VMID mapping tables on the simulated machine, without a
// boot: the register layer, the cold-boot configuration against register
// models, the secure contexts checked by a page-table walker of the test's
// own (ARMv7 short-descriptor format, written from the architecture, not
// from the kernel's code), fault handling and the VMIDMT layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cpu0_env.h"
#include "hostsub/securehw.h"
#include "hostsub/smmu_model.h"
#include "hostsub/xpu_model.h"
#include "normal_world.h"
#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/smmu/smmu.h"
#include "secure/kernel/smmu/smmu_hal.h"
#include "secure/kernel/smmu/vmidmt.h"

namespace {

class Cpu0 : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu0_up();
    zazez_gic_init();
    // Normal-world DDR as the boot leaves it.
    zazez_secure_region_set_bounds(0x80000000, 0xC0000000);
    // One DDR channel over the simulated DDR, as the bus configuration gives.
    const zazez_ddr_channel_region ch[4] = {{0x80000000, 0x40000000, 0}, {}, {}, {}};
    zazez_ddr_channel_regions_set(ch);
  }
};
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Cpu0);

// The DDR protection unit that locks donated page-table memory.
void lock_units() {
  securehw::xpu_unit_config c;
  c.base = 0x44a000;
  c.type = 2;
  c.groups = 25;
  c.summary_bit = 5;
  static const auto ddr = securehw::attach_xpu(c);
}

// SoC version words that give each chip id through the chip table.
uint32_t soc_word_for_chip(uint32_t chip) {
  switch (chip) {
    case 60: return 0x20070000;
    case 63: return 0x20040000;
    case 68: return 0x200B0000;
    case 70: return 0x200A0000;
    case 71: return 0x200C0000;
    default: return 0x20010000;  // a chip without SMMU parameters
  }
}

std::string log_text() {
  const uint8_t *area = zazez_diag_area();
  uint16_t hdr[2];
  std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  return std::string(reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG), hdr[1]);
}
bool logged(const std::string &text) { return log_text().find(text) != std::string::npos; }

// A small fixed-seed generator for the randomised sequences (0 .. n-1).
struct test_rng {
  uint32_t state;
  uint32_t operator()(uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  }
};

// Models of both SMMUs and the VMIDMT instances, fresh for every test.
class SmmuMachine : public ::testing::Test {
 protected:
  void SetUp() override { fresh(68); }

  void fresh(uint32_t chip) {
    securehw::reg_write(DAL_SOC_HW_VERSION_REG, soc_word_for_chip(chip));
    DAL_PropStoreReset();
    // A fresh boot of the SMMU layer; the donated page-table memory stays.
    zazez_smmu_hal_reset();
    zazez_smmu_boot_reset_contexts();
    zazez_vmidmt_reset();
    apps = std::make_shared<securehw::smmu_model>(SMMU_APPS_BASE, 128, 32);
    gpu = std::make_shared<securehw::smmu_model>(SMMU_GPU_BASE, 16, 8);
    securehw::attach_device(apps->base(), apps->size(), apps);
    securehw::attach_device(gpu->base(), gpu->size(), gpu);
    vm = std::make_shared<securehw::vmidmt_model>();
    securehw::attach_device(securehw::vmidmt_model::kBase, 0x1000 * securehw::vmidmt_model::kInstances, vm);
    for (uint32_t inst : {2u, 4u, 24u, 25u, 35u}) vm->identify(inst, 8, 4, true, 0, false, 0);
    vm->identify(40, 36, 6, true, 5, true, 0);
    // The client match blocks are plain registers: clear the slots.
    for (uint64_t a = SMMU_CLIENT_CTRL; a < 0x01EF2000; a += 4) securehw::reg_write(a, 0);
    zazez_log_clear();
  }
  void TearDown() override {
    securehw::detach_device(SMMU_APPS_BASE);
    securehw::detach_device(SMMU_GPU_BASE);
    securehw::detach_device(securehw::vmidmt_model::kBase);
  }

  std::shared_ptr<securehw::smmu_model> apps, gpu;
  std::shared_ptr<securehw::vmidmt_model> vm;
};

uint32_t smr(securehw::smmu_model &m, uint32_t n) { return m.reg(SMMU_SMR + 4 * n); }
uint32_t s2cr(securehw::smmu_model &m, uint32_t n) { return m.reg(SMMU_S2CR + 4 * n); }

// ---- Register layer -----------------------------------------------------------

TEST_F(SmmuMachine, ContextBankAddressFollowsPageSizeAndIndexBits) {
  apps->set_reg(SMMU_IDR1, 0x10000000);  // 4 KB pages, page-index bits 1
  EXPECT_EQ(HAL_smmu_CbBase(SMMU_APPS_BASE, 3), SMMU_APPS_BASE + 0x4000u + 0x3000u);
  apps->set_reg(SMMU_IDR1, 0x90000000);  // 64 KB pages
  EXPECT_EQ(HAL_smmu_CbBase(SMMU_APPS_BASE, 3), SMMU_APPS_BASE + 0x40000u + 0x3000u);
}

TEST_F(SmmuMachine, ClientSlotsEncodeAndDecodeByBlockLayout) {
  ASSERT_EQ(HAL_smmu_ClientWriteSlot(0x01EE4000, 0, 5, 0x800701C0), 0u);
  smmu_client_slot s{};
  ASSERT_EQ(HAL_smmu_ClientReadSlot(0x01EE4000, 0, &s), 0u);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.id, 0x1C0u);
  EXPECT_EQ(s.mask, 7u);
  EXPECT_EQ(s.vmid, 5u);
  // A narrow block keeps only its own ID bits.
  ASSERT_EQ(HAL_smmu_ClientWriteSlot(0x01EE7000, 1, 3, 0x80010C01), 0u);
  ASSERT_EQ(HAL_smmu_ClientReadSlot(0x01EE7000, 1, &s), 0u);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.vmid, 3u);
  // The free-slot search starts at the position and skips valid slots.
  uint32_t pos = 0;
  ASSERT_EQ(HAL_smmu_ClientFindFreeSlot(0x01EE4000, 47, &pos), 0u);
  EXPECT_EQ(pos, 1u);
  // Offsets outside the layout table are refused.
  pos = 0;
  EXPECT_EQ(HAL_smmu_ClientFindFreeSlot(0x01EE3000, 4, &pos), 2u);
  EXPECT_EQ(HAL_smmu_ClientWriteSlot(0x01EE4004, 0, 1, 0x80000000), 2u);
  // Block numbers beyond the chip's blocks or the table are refused.
  zazez_smmu_target_config();
  smmu_client_block b{};
  EXPECT_EQ(HAL_smmu_ClientBlockOf(0, 12, &b), 0u);
  EXPECT_EQ(b.address, 0x01EF0000u);
  EXPECT_EQ(b.slots, 2u);
  EXPECT_EQ(HAL_smmu_ClientBlockOf(0, 13, &b), 2u);
  EXPECT_EQ(HAL_smmu_ClientBlockOf(0, 31, &b), 2u);
  EXPECT_EQ(HAL_smmu_ClientBlockOf(1, 0, &b), 2u);  // chip 68 has 13 blocks
}

TEST_F(SmmuMachine, ClocksStayInsideTheirTableOnEveryChip) {
  // Both SMMU clocks are votes in one register: bit 1 the TCU clock, bit 12
  // the configuration clock.
  constexpr uint64_t kVote = 0x01813020;
  struct {
    uint32_t chip;
    uint32_t bits_for[3];  // votes held while instance 0, 1, 2 is on
  } cases[] = {
      // Two TCU clocks: [instance] and the first two; the index 2 names no clock.
      {60, {0x0002, 0x1000, 0x1002}}, {63, {0x0002, 0x1000, 0x1002}}, {71, {0x0002, 0x1000, 0x1002}},
      // One TCU clock: [instance] (or the first) and clock 1; none: clock 0.
      {68, {0x1002, 0x1000, 0x1002}}, {70, {0x1002, 0x1000, 0x1002}}, {1, {0x0002, 0x1002, 0x0002}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.chip);
    fresh(c.chip);
    zazez_smmu_target_config();
    EXPECT_EQ(zazez_smmu_clocks_on(3), 2u);
    EXPECT_EQ(zazez_smmu_clocks_off(3), 2u);
    for (uint32_t inst : {0u, 1u, 2u}) {
      securehw::reg_write(kVote, 0);
      EXPECT_EQ(zazez_smmu_clocks_on(inst), 0u);
      EXPECT_EQ(securehw::reg_read(kVote) & 0x1002, c.bits_for[inst]) << inst;
      EXPECT_EQ(zazez_smmu_clocks_off(inst), 0u);
      EXPECT_EQ(securehw::reg_read(kVote) & 0x1002, 0u) << inst;  // every switch-on was matched
    }
    EXPECT_EQ(zazez_smmu_gpu_tuning(), c.chip == 68 ? 0u : 2u);
  }
}

// ---- Boot configuration ---------------------------------------------------------

// Where a stream-match value sits among the registers; -1 when absent.
int find_smr(securehw::smmu_model &m, uint32_t count, uint32_t value) {
  for (uint32_t n = 0; n < count; ++n) {
    if (smr(m, n) == value) return static_cast<int>(n);
  }
  return -1;
}

// The VMID of the client slot that matches a stream-match value (ID and
// mask), -1 when none does.
int client_vmid(uint32_t instance, uint32_t value) {
  smmu_client_block b{};
  if (HAL_smmu_ClientBlockOf(instance, (value >> 10) & 0x1F, &b) != 0) return -1;
  for (uint32_t k = 0; k < b.slots; ++k) {
    smmu_client_slot s{};
    HAL_smmu_ClientReadSlot(b.address, k, &s);
    if (s.valid && s.id == (value & 0x3FF) && s.mask == ((value >> 16) & 0x7FFF)) return static_cast<int>(s.vmid);
  }
  return -1;
}

TEST_F(SmmuMachine, ColdBootRoutesEveryConfiguredStream) {
  ASSERT_EQ(zazez_smmu_security_init(), 0);
  const smmu_instance_config &cfg = zazez_smmu_config_of(0);
  // sCR1: 30 banks, 124 stream-match registers and 31 interrupts for the normal world.
  EXPECT_EQ(apps->reg(SMMU_sCR1) & 0xFFFFFF, 30u | (124u << 8) | (31u << 16));
  // Every bank's streams are routed to the bank.
  for (uint32_t b = 0; b < 32; ++b) {
    const smmu_bank_config &bank = cfg.banks[b];
    if (bank.in_use == 0) continue;
    for (uint32_t k = 0; k < bank.stream_count; ++k) {
      SCOPED_TRACE(testing::Message() << "bank " << b << " value " << std::hex << bank.values[k]);
      const int n = find_smr(*apps, 124, bank.values[k]);
      ASSERT_GE(n, 0);
      EXPECT_EQ(s2cr(*apps, n) & 0xFF, b);
      EXPECT_EQ(s2cr(*apps, n) & 0x30000000u, 0x30000000u);
      EXPECT_EQ(client_vmid(0, bank.values[k]), bank.vmid);
    }
    EXPECT_EQ(apps->reg(SMMU_CBAR + 4 * b) & 0xFF, bank.vmid);
    EXPECT_EQ(apps->reg(SMMU_CBAR + 4 * b) >> 24, b);  // its own interrupt index
    EXPECT_EQ(apps->bank_reg(b, SMMU_CB_CONTEXTIDR), b);
  }
  // Bypass groups: the secure group (VMID 2) fills the secure part.
  for (uint32_t g = 0; g < 9 && cfg.groups[g].vmid != 0xFF; ++g) {
    for (uint32_t k = 0; k < 14 && cfg.groups[g].values[k] != 0xFFFFFFFFu; ++k) {
      const uint32_t v = cfg.groups[g].values[k];
      SCOPED_TRACE(testing::Message() << "group " << g << " value " << std::hex << v);
      int n = -1;
      for (uint32_t i = (cfg.groups[g].vmid == 2 ? 124u : 0u); i < 128 && n < 0; ++i) {
        if (smr(*apps, i) == v && (s2cr(*apps, i) & 0xFF) == cfg.groups[g].vmid) n = static_cast<int>(i);
      }
      ASSERT_GE(n, 0);
      if (cfg.groups[g].vmid == 2) {
        EXPECT_GE(n, 124);
      }
    }
  }
  // Secure streams have their secure-state bit clear, the rest untouched.
  EXPECT_EQ(apps->reg(SMMU_SSD) & 0x03030F, 0u);
  // No stream-match register holds a value twice in one half.
  for (uint32_t i = 0; i < 124; ++i) {
    for (uint32_t j = i + 1; j < 124; ++j) {
      if ((smr(*apps, i) & 0x80000000u) != 0) {
        EXPECT_NE(smr(*apps, i), smr(*apps, j)) << i << " " << j;
      }
    }
  }
  // Chip 68: only bank 10 (VMID 1) takes a secure bank interrupt, on 112.
  ASSERT_NE(zazez_isr_find(112), nullptr);
  EXPECT_EQ(zazez_isr_find(112)->context, 10u);
  EXPECT_EQ(zazez_smmu_cb_context(0), 10u);
  EXPECT_EQ(securehw::reg_read(SMMU_CLIENT_CTRL), 1u << 10);
  for (uint32_t irq : {70u, 73u, 74u, 75u}) EXPECT_NE(zazez_isr_find(irq), nullptr) << irq;
  // GPU SMMU banks and the chip-68 tuning.
  EXPECT_EQ(s2cr(*gpu, find_smr(*gpu, 16, 0x80010000)) & 0xFF, 0u);
  EXPECT_EQ(s2cr(*gpu, find_smr(*gpu, 16, 0x80000003)) & 0xFF, 3u);
  EXPECT_EQ(gpu->reg(0x6B68), 0x0AAAB92Au);
  EXPECT_EQ(gpu->reg(0x20000), 0x01C48000u);
  // The GPU SMMU's fault reaches the VMIDMT interrupt.
  EXPECT_EQ(securehw::reg_read(0x01939050) & 0x40, 0x40u);
}

TEST_F(SmmuMachine, ChipsOtherThan68DoNotCompleteTheSetUp) {
  fresh(60);
  EXPECT_NE(zazez_smmu_init(), 0u);
  EXPECT_EQ(zazez_smmu_security_init(), -1);
}

TEST_F(SmmuMachine, StreamProgrammingNeverOverwritesRegistersInUse) {
  zazez_smmu_target_config();
  // Foreign streams already hold registers 1 and 125.
  apps->set_reg(SMMU_SMR + 4 * 1, 0x80000777);
  apps->set_reg(SMMU_S2CR + 4 * 1, 0x1234);
  apps->set_reg(SMMU_SMR + 4 * 125, 0x80000666);
  // Bank 3 has three values: they go to 0, 2 and 3.
  ASSERT_EQ(zazez_smmu_program_streams(0, 3, 0, 0), 0u);
  EXPECT_EQ(smr(*apps, 0), 0x80000980u);
  EXPECT_EQ(smr(*apps, 1), 0x80000777u);
  EXPECT_EQ(s2cr(*apps, 1), 0x1234u);
  EXPECT_EQ(smr(*apps, 2), 0x80000986u);
  EXPECT_EQ(smr(*apps, 3), 0x80200903u);
  // The secure group needs four registers of [124, 128): only three are free.
  EXPECT_EQ(zazez_smmu_program_streams(0, 0, 1, 6), 2u);
  EXPECT_EQ(smr(*apps, 125), 0x80000666u);
  // Hostile indexes are refused.
  EXPECT_EQ(zazez_smmu_program_streams(0, 32, 0, 0), 2u);
  EXPECT_EQ(zazez_smmu_program_streams(0, 0, 1, 9), 2u);
}

TEST_F(SmmuMachine, StreamOwnershipMovesAcrossTheSplitAndBack) {
  ASSERT_EQ(zazez_smmu_init(), 0u);
  const uint32_t h0 = (apps->reg(SMMU_sCR1) >> 8) & 0xFF;
  ASSERT_EQ(h0, 124u);
  const uint32_t v = 0x80030280;  // stream 33
  const int ns_reg = find_smr(*apps, 124, v);
  ASSERT_GE(ns_reg, 0);
  const uint32_t streams[] = {33};
  ASSERT_EQ(zazez_smmu_set_cb_owner(0, streams, 1, 1), 0u);
  EXPECT_EQ((apps->reg(SMMU_sCR1) >> 8) & 0xFF, h0 - 1);
  EXPECT_EQ(smr(*apps, h0 - 1), v);
  EXPECT_EQ(s2cr(*apps, h0 - 1) & 0xFF, 2u);
  EXPECT_EQ(s2cr(*apps, h0 - 1) & 0xC0000, 0x80000u);
  EXPECT_EQ((apps->reg(SMMU_SSD + 4) >> 1) & 1, 0u);  // stream 33 secure
  EXPECT_EQ(client_vmid(0, v), 2);
  // Back to the normal world (owner 3, VMID 3).
  ASSERT_EQ(zazez_smmu_set_cb_owner(0, streams, 1, 3), 0u);
  EXPECT_EQ((apps->reg(SMMU_sCR1) >> 8) & 0xFF, h0);
  EXPECT_EQ(smr(*apps, h0 - 1), 0u);  // the freed register
  EXPECT_EQ(s2cr(*apps, ns_reg) & 0xFF, 3u);
  EXPECT_EQ((apps->reg(SMMU_SSD + 4) >> 1) & 1, 1u);
  EXPECT_EQ(client_vmid(0, v), 3);
  // Ignored stream numbers change nothing; bad arguments are refused.
  const uint32_t ignored[] = {48, 65, 31};
  EXPECT_EQ(zazez_smmu_set_cb_owner(0, ignored, 3, 1), 0u);
  EXPECT_EQ((apps->reg(SMMU_sCR1) >> 8) & 0xFF, h0);
  EXPECT_EQ(zazez_smmu_set_cb_owner(0, streams, 1, 2), 2u);
  EXPECT_EQ(zazez_smmu_set_cb_owner(0, streams, 1, 23), 2u);
  EXPECT_EQ(zazez_smmu_set_cb_owner(0, nullptr, 1, 1), 2u);
  EXPECT_EQ(zazez_smmu_set_cb_owner(0, streams, 0, 1), 2u);
  EXPECT_EQ(zazez_smmu_set_cb_owner(2, streams, 1, 1), 7u);
}

// Random owners for random streams: after every call each stream's value
// is in the secure part exactly once when its owner is secure (VMID 2) and
// absent from it otherwise, its normal-world register and client slot carry
// the owner's VMID, and the secure group of the boot stays routed.
TEST_F(SmmuMachine, RandomOwnershipChangesKeepEveryRoute) {
  ASSERT_EQ(zazez_smmu_init(), 0u);
  const uint32_t values[16] = {0x80030280, 0x80030284, 0x80030288, 0x8003028C, 0x80030290, 0x80030294, 0, 0,
                               0x80030380, 0x80030384, 0x80030388, 0x8003038C, 0x80030390, 0x80030394, 0, 0};
  const uint32_t owners[5] = {1, 3, 16, 19, 22};
  const uint32_t owner_vmid[5] = {2, 3, 4, 3, 5};
  std::map<uint32_t, uint32_t> vmid_of;  // by value; bypass group 7 starts with VMID 3
  for (uint32_t v : values) {
    if (v != 0) vmid_of[v] = 3;
  }
  test_rng rnd{777};
  for (uint32_t step = 0; step < 150; ++step) {
    uint32_t streams[3] = {};
    const uint32_t n = 1 + rnd(3);
    for (uint32_t i = 0; i < n; ++i) {
      // Streams 32-43 name entries 0-5, streams 49-60 entries 8-13.
      const uint32_t k = rnd(12);
      streams[i] = k < 6 ? 32 + 2 * k + rnd(2) : 33 + 2 * (k + 2) + rnd(2);
    }
    const uint32_t o = rnd(5);
    ASSERT_EQ(zazez_smmu_set_cb_owner(0, streams, n, owners[o]), 0u) << step;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t d = streams[i];
      vmid_of[values[d < 48 ? (d - 32) / 2 : (d - 33) / 2]] = owner_vmid[o];
    }
    const uint32_t h = (apps->reg(SMMU_sCR1) >> 8) & 0xFF;
    for (const auto &[v, vmid] : vmid_of) {
      int copies = 0, at = -1;
      for (uint32_t r = h; r < 128; ++r) {
        if (smr(*apps, r) == v) {
          ++copies;
          at = static_cast<int>(r);
        }
      }
      ASSERT_EQ(copies, vmid == 2 ? 1 : 0) << "step " << step << std::hex << " value " << v;
      if (vmid == 2) {
        ASSERT_EQ(s2cr(*apps, at) & 0xFF, 2u) << step;
      } else {
        const int ns = find_smr(*apps, h, v);
        ASSERT_GE(ns, 0) << step;
        ASSERT_EQ(s2cr(*apps, ns) & 0xFF, vmid) << step;
      }
      ASSERT_EQ(client_vmid(0, v), static_cast<int>(vmid)) << step;
    }
    for (uint32_t v : {0x802300C0u, 0x800300D0u, 0x800300F0u, 0x813F0080u}) {
      bool found = false;
      for (uint32_t r = h; r < 128; ++r) found = found || (smr(*apps, r) == v && (s2cr(*apps, r) & 0xFF) == 2);
      ASSERT_TRUE(found) << step;
    }
  }
}

TEST_F(SmmuMachine, SecureOwnerNeverTakesARegisterInUse) {
  ASSERT_EQ(zazez_smmu_init(), 0u);
  const uint32_t h = (apps->reg(SMMU_sCR1) >> 8) & 0xFF;
  apps->set_reg(SMMU_SMR + 4 * (h - 1), 0x80000555);  // a normal-world stream sits below the split
  const uint32_t streams[] = {35};
  EXPECT_EQ(zazez_smmu_set_cb_owner(0, streams, 1, 1), 2u);
  EXPECT_EQ(smr(*apps, h - 1), 0x80000555u);
  EXPECT_EQ((apps->reg(SMMU_sCR1) >> 8) & 0xFF, h);
}

TEST_F(SmmuMachine, ContextBankFormatCallOnlyForStageOneNormalWorldBanks) {
  ASSERT_EQ(zazez_smmu_init(), 0u);
  struct {
    const char *aim;
    uint64_t smmu, bank, value;
    int32_t want;
  } cases[] = {
      {"bank 21 (VMID 9)", 17, 21, 1, 0},
      {"bank 15 (VMID 3)", 17, 15, 0x11, 0},
      {"bank 0 (VMID 5)", 17, 0, 1, -1},
      {"bank 32", 17, 32, 1, -1},
      {"bank past 32 bits", 17, 0x100000015ull, 1, -1},
      {"GPU bank 0 (VMID 3)", 18, 0, 1, 0},
      {"SMMU id 19", 19, 21, 1, -16},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(zazez_smc_smmu_config(c.smmu, c.bank, c.value, nullptr), c.want) << c.aim;
  }
  EXPECT_EQ(apps->reg(SMMU_CBA2R + 4 * 21) & 3, 1u);
  EXPECT_EQ(apps->reg(SMMU_CBA2R + 4 * 15) & 3, 1u);
  EXPECT_EQ(apps->reg(SMMU_CBA2R + 4 * 0) & 3, 0u);
}

// ---- Secure contexts and the test's own walker -----------------------------------

// ARMv7 short-descriptor translation of one address through TTBR0 (TTBCR.N
// must be 0 and EAE clear). Access rights are those of an unprivileged
// access (AP[1] set gives read; AP[2:0] = 011 gives write).
struct walk_result {
  bool mapped = false;
  uint32_t pa = 0;
  bool read = false, write = false, exec = false;
  uint32_t tex = 0, c = 0, b = 0;
  bool section = false;
};

uint32_t walker_word(uint64_t pa) {
  uint32_t v = 0;
  std::memcpy(&v, securehw::phys(pa, 4), 4);
  return v;
}

walk_result walk(uint64_t ttbr0, uint32_t ttbcr, uint32_t va) {
  walk_result r;
  if ((ttbcr & 0x80000000u) != 0 || (ttbcr & 7) != 0) return r;
  const uint64_t l1 = ttbr0 & 0xFFFFC000u;
  const uint32_t d1 = walker_word(l1 + 4ull * (va >> 20));
  uint32_t ap = 0;
  bool xn = false;
  switch (d1 & 3) {
    case 2: {
      if ((d1 >> 18) & 1) return r;  // supersections are not used
      r.section = true;
      r.pa = (d1 & 0xFFF00000u) | (va & 0xFFFFF);
      r.b = (d1 >> 2) & 1;
      r.c = (d1 >> 3) & 1;
      xn = ((d1 >> 4) & 1) != 0;
      ap = ((d1 >> 10) & 3) | (((d1 >> 15) & 1) << 2);
      r.tex = (d1 >> 12) & 7;
      break;
    }
    case 1: {
      const uint32_t d2 = walker_word((d1 & 0xFFFFFC00u) + 4ull * ((va >> 12) & 0xFF));
      if ((d2 & 3) == 0) return r;
      if ((d2 & 2) != 0) {  // small page
        r.pa = (d2 & 0xFFFFF000u) | (va & 0xFFF);
        xn = (d2 & 1) != 0;
        r.tex = (d2 >> 6) & 7;
      } else {  // large page
        r.pa = (d2 & 0xFFFF0000u) | (va & 0xFFFF);
        xn = ((d2 >> 15) & 1) != 0;
        r.tex = (d2 >> 12) & 7;
      }
      r.b = (d2 >> 2) & 1;
      r.c = (d2 >> 3) & 1;
      ap = ((d2 >> 4) & 3) | (((d2 >> 9) & 1) << 2);
      break;
    }
    default:
      return r;
  }
  r.mapped = true;
  r.read = (ap & 2) != 0;
  r.write = ap == 3;
  r.exec = !xn && r.read;
  return r;
}

// Context type -> (SMMU model, bank).
struct ctx_place {
  uint32_t smmu, bank;
};
constexpr ctx_place kPlaces[7] = {{0, 3}, {0, 6}, {0, 4}, {0, 5}, {0, 2}, {1, 1}, {1, 3}};

constexpr uint64_t kPtbl = 0x9A000000;  // normal-world memory handed over once

class SmmuContexts : public SmmuMachine {
 protected:
  void SetUp() override {
    SmmuMachine::SetUp();
    zazez_smmu_target_config();
    securehw::reg_write(0x01DE0000, 0x00020000);  // hardware version 2
    donate();
    for (uint32_t t = 0; t < 7; ++t) ASSERT_EQ(zazez_smmu_clear_context_tables(t), 0);
    for (uint32_t d : {0u, 1u, 18u, 31u}) ASSERT_EQ(zazez_smmu_enable_context(d), 0) << d;
  }
  // The page-table memory is donated once per boot; the test binary is one boot.
  static void donate() {
    smmu_context_info info{};
    if (zazez_smmu_context_of_type(0, &info) == 0) return;
    lock_units();
    zazez_smc_result res{};
    ASSERT_EQ(zazez_smc_mp_ptbl_mem_init(kPtbl, SMMU_PTBL_SIZE, 0, &res), 0);
  }
  securehw::smmu_model &model(uint32_t type) { return kPlaces[type].smmu == 0 ? *apps : *gpu; }
  walk_result tr(uint32_t type, uint32_t va) {
    securehw::smmu_model &m = model(type);
    const uint32_t bank = kPlaces[type].bank;
    EXPECT_EQ(m.bank_reg(bank, SMMU_CB_SCTLR) & 1, 1u) << "translation enabled";
    return walk(m.ttbr0(bank), m.bank_reg(bank, SMMU_CB_TTBCR), va);
  }
  // Every page of [va, va + size) maps to pa + offset with the rights asked;
  // the pages just before and after do not map.
  void expect_mapped(uint32_t type, uint32_t va, uint32_t pa, uint32_t size, uint32_t perms, uint32_t attr) {
    for (uint32_t off = 0; off < size; off += 0x1000) {
      const walk_result w = tr(type, va + off + 0x10);
      ASSERT_TRUE(w.mapped) << std::hex << va + off;
      EXPECT_EQ(w.pa, pa + off + 0x10) << std::hex << va + off;
      EXPECT_EQ(w.read, (perms & SMMU_PERM_R) != 0);
      EXPECT_EQ(w.write, (perms & SMMU_PERM_R) != 0 && (perms & SMMU_PERM_W) != 0);
      EXPECT_EQ(w.exec, (perms & SMMU_PERM_R) != 0 && (perms & SMMU_PERM_X) != 0);
      EXPECT_EQ(w.b, attr & 1);
      EXPECT_EQ(w.c, (attr >> 1) & 1);
      EXPECT_EQ(w.tex, (attr >> 2) & 7);
    }
    if (va >= 0x1000) {
      EXPECT_FALSE(tr(type, va - 0x1000).mapped);
    }
    EXPECT_FALSE(tr(type, va + size).mapped);
  }
  void expect_unmapped(uint32_t type, uint32_t va, uint32_t size) {
    for (uint32_t off = 0; off < size; off += 0x1000) EXPECT_FALSE(tr(type, va + off).mapped) << std::hex << va + off;
  }
};

TEST(SmmuDonation, PageTableMemoryIsCheckedThenTakenOnce) {
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0000);
  zazez_smc_result res{};
  ASSERT_EQ(zazez_smc_mp_ptbl_mem_size(0, &res), 0);
  EXPECT_EQ(res.word[0], 0x21000u);
  EXPECT_EQ(zazez_smc_mp_ptbl_mem_size(0, nullptr), -18);
  smmu_context_info info{};
  EXPECT_EQ(zazez_smmu_context_of_type(7, &info), -16);
  if (zazez_smmu_context_of_type(0, &info) == 0) GTEST_SKIP() << "donated by an earlier test";
  EXPECT_EQ(info.table, 0u);
  EXPECT_EQ(zazez_smmu_map_secure_range(0, 0, 0x80000000, 0x1000, 7, 0, 0), -15);
  struct {
    const char *aim;
    uint64_t address, size;
    int32_t want;
  } cases[] = {
      {"one byte short", kPtbl, 0x20FFF, -16},
      {"not 16 KB aligned", kPtbl + 0x1000, 0x21000, -16},
      {"size not whole pages", kPtbl, 0x21800, -16},
      {"wraps the 32-bit space", 0xFFFFC000, 0x21000, -16},
      {"above 4 GB", 0x100000000ull, 0x21000, -16},
      {"memory that nothing backs", 0x10000000, 0x21000, -18},
  };
  for (const auto &c : cases) {
    res = {};
    EXPECT_EQ(zazez_smc_mp_ptbl_mem_init(c.address, c.size, 0, &res), c.want) << c.aim;
    EXPECT_EQ(static_cast<int64_t>(res.word[0]), c.want) << c.aim;
  }
  std::memset(securehw::phys(kPtbl, 0x21000), 0xA5, 0x21000);
  lock_units();
  ASSERT_EQ(zazez_smc_mp_ptbl_mem_init(kPtbl, 0x21000, 0, &res), 0);
  EXPECT_EQ(res.word[0], 0u);
  const uint8_t *p = securehw::phys(kPtbl, 0x21000);
  EXPECT_EQ(std::count(p, p + 0x21000, 0), 0x21000);
  EXPECT_FALSE(zazez_is_ns_range(kPtbl, 0x21000));  // locked for the secure world
  EXPECT_EQ(zazez_smc_mp_ptbl_mem_init(kPtbl, 0x21000, 0, &res), -2);
  ASSERT_EQ(zazez_smmu_context_of_type(6, &info), 0);
  EXPECT_EQ(info.smmu, 1u);
  EXPECT_EQ(info.bank, 3u);
  EXPECT_EQ(info.table, kPtbl + 0x18000);
}

TEST_F(SmmuContexts, EnabledBanksPointAtTheirTables) {
  struct {
    uint32_t type, sctlr, actlr;
  } want[] = {
      {0, 0x30C500E9, 0},  // bank 3, VMID 7
      {4, 0x30C500E9, 3},  // bank 2, VMID 6
      {5, 0x30C500E9, 3},  // GPU bank 1, VMID 6
      {6, 0x30C500E9, 0},  // GPU bank 3, VMID 8
  };
  for (const auto &w : want) {
    securehw::smmu_model &m = model(w.type);
    const uint32_t bank = kPlaces[w.type].bank;
    SCOPED_TRACE(w.type);
    smmu_context_info info{};
    ASSERT_EQ(zazez_smmu_context_of_type(w.type, &info), 0);
    EXPECT_EQ(m.ttbr0(bank), info.table);
    EXPECT_EQ(m.bank_reg(bank, SMMU_CB_TTBCR), 0x20u);
    EXPECT_EQ(m.bank_reg(bank, SMMU_CB_SCTLR), w.sctlr);
    EXPECT_EQ(m.bank_reg(bank, SMMU_CB_ACTLR) & 3, w.actlr);
    EXPECT_EQ(m.bank_reg(bank, SMMU_CB_CONTEXTIDR), bank);
  }
  EXPECT_EQ(zazez_smmu_enable_context(2), -4);
}

TEST_F(SmmuContexts, MappingsTranslateInTheWalkerAsAsked) {
  struct {
    const char *aim;
    uint32_t type, va, pa, size, perms, attr;
    bool sections;
  } cases[] = {
      {"three small pages", 0, 0x00101000, 0x80001000, 0x3000, 7, 0, false},
      {"two sections", 0, 0x00200000, 0x80200000, 0x200000, 6, 3, true},
      {"read-only section, TEX 1", 1, 0x00400000, 0x81400000, 0x100000, 4, 5, true},
      {"pages across a window edge", 6, 0x00FFE000, 0x90FFE000, 0x4000, 5, 8, false},
      {"write without read", 6, 0x02000000, 0x92000000, 0x100000, 2, 0, true},
      {"pages where va and pa differ below 1 MB", 0, 0x00500000, 0x80580000, 0x2000, 7, 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.aim);
    ASSERT_EQ(zazez_smmu_map_secure_range(c.type, c.va, c.pa, c.size, c.perms, c.attr, 1), 0);
    expect_mapped(c.type, c.va, c.pa, c.size, c.perms, c.attr);
    EXPECT_EQ(tr(c.type, c.va).section, c.sections);
    // Mapping the same range again finds its entries in use.
    EXPECT_EQ(zazez_smmu_map_secure_range(c.type, c.va, c.pa, c.size, c.perms, c.attr, 0), -1);
  }
  // The TLB of the bank was invalidated after each entry.
  EXPECT_GE(apps->bank_tlb_invalidations(3), 5u);
  // Other contexts saw none of it.
  EXPECT_FALSE(tr(2, 0x00200000).mapped);
  EXPECT_FALSE(tr(5, 0x02000000).mapped);
}

TEST_F(SmmuContexts, PagePoolsAreLimited) {
  // Five windows of type 0 take the five second-level slots; a sixth fails.
  for (uint32_t w = 0; w < 5; ++w) {
    ASSERT_EQ(zazez_smmu_map_secure_range(0, 0x01000000 + w * 0x100000, 0x80000000, 0x1000, 7, 0, 0), 0) << w;
  }
  EXPECT_EQ(zazez_smmu_map_secure_range(0, 0x01500000, 0x80000000, 0x1000, 7, 0, 0), -15);
  // A window already served keeps its slot.
  EXPECT_EQ(zazez_smmu_map_secure_range(0, 0x01001000, 0x80001000, 0x1000, 7, 0, 0), 0);
  // Types without a pool refuse any page mapping.
  EXPECT_EQ(zazez_smmu_map_secure_range(1, 0x00001000, 0x80001000, 0x1000, 7, 0, 0), -15);
  // Clearing frees the slots.
  ASSERT_EQ(zazez_smmu_clear_context_tables(0), 0);
  expect_unmapped(0, 0x01000000, 0x1000);
  EXPECT_EQ(zazez_smmu_map_secure_range(0, 0x01500000, 0x80000000, 0x1000, 7, 0, 0), 0);
  EXPECT_EQ(zazez_smmu_clear_context_tables(7), -16);
}

TEST_F(SmmuContexts, HostileRangesAreRefused) {
  struct {
    const char *aim;
    uint32_t type;
    uint64_t va, pa;
    uint32_t size, attr;
    int32_t want;
  } cases[] = {
      {"unknown type", 7, 0, 0x80000000, 0x1000, 0, -16},
      {"size 0", 0, 0, 0x80000000, 0, 0, -16},
      {"unaligned va", 0, 0x800, 0x80000000, 0x1000, 0, -16},
      {"unaligned size", 0, 0, 0x80000000, 0x1800, 0, -16},
      {"va range wraps 4 GB", 1, 0xFFF00000, 0x80000000, 0x200000, 0, -16},
      {"pa range leaves 4 GB", 1, 0x00100000, 0xFFF00000, 0x200000, 0, -16},
      {"va above 4 GB", 1, 0x100000000ull, 0x80000000, 0x100000, 0, -16},
      {"va range wraps 2^64", 1, 0xFFFFFFFFFFF00000ull, 0x80000000, 0x200000, 0, -16},
      {"pa range wraps 2^64", 1, 0x00100000, 0xFFFFFFFFFFF00000ull, 0x200000, 0, -16},
      {"memory attribute 9", 1, 0x00100000, 0x80100000, 0x100000, 9, -1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(zazez_smmu_map_secure_range(c.type, c.va, c.pa, c.size, 7, c.attr, 0), c.want) << c.aim;
  }
  expect_unmapped(1, 0x00100000, 0x1000);
  // Pages never replace a section that maps their megabyte.
  ASSERT_EQ(zazez_smmu_map_secure_range(0, 0x00300000, 0x80300000, 0x100000, 7, 0, 0), 0);
  EXPECT_EQ(zazez_smmu_map_secure_range(0, 0x00301000, 0x81000000, 0x1000, 7, 0, 0), -1);
  expect_mapped(0, 0x00300000, 0x80300000, 0x100000, 7, 0);
  // A request refused in its second megabyte leaves its first unmapped too.
  ASSERT_EQ(zazez_smmu_map_secure_range(1, 0x00800000, 0x80800000, 0x100000, 7, 0, 0), 0);
  EXPECT_EQ(zazez_smmu_map_secure_range(1, 0x00700000, 0x81700000, 0x200000, 7, 0, 1), -1);
  expect_unmapped(1, 0x00700000, 0x100000);
  EXPECT_EQ(tr(1, 0x00800000).pa, 0x80800000u);
  // Pages likewise: the fourth page is taken, the first three stay free.
  ASSERT_EQ(zazez_smmu_map_secure_range(0, 0x00903000, 0x80903000, 0x1000, 7, 0, 0), 0);
  EXPECT_EQ(zazez_smmu_map_secure_range(0, 0x00900000, 0x82900000, 0x4000, 7, 0, 0), -1);
  expect_unmapped(0, 0x00900000, 0x3000);
}

TEST_F(SmmuContexts, UnmapRemovesEveryPageAndSection) {
  // Execute-never pages: clearing only the valid bit would leave large-page
  // descriptors behind.
  ASSERT_EQ(zazez_smmu_map_secure_range(0, 0x00101000, 0x80001000, 0x3000, 6, 0, 0), 0);
  ASSERT_EQ(zazez_smmu_map_secure_range(0, 0x00200000, 0x80200000, 0x100000, 6, 0, 0), 0);
  ASSERT_EQ(zazez_smmu_unmap_range(0, 0x00102000, 0x1000, 1), 0);
  expect_unmapped(0, 0x00102000, 0x1000);
  EXPECT_TRUE(tr(0, 0x00101000).mapped);
  EXPECT_TRUE(tr(0, 0x00103000).mapped);
  ASSERT_EQ(zazez_smmu_unmap_range(0, 0x00101000, 0x1000, 0), 0);
  ASSERT_EQ(zazez_smmu_unmap_range(0, 0x00103000, 0x1000, 0), 0);
  expect_unmapped(0, 0x00100000, 0x100000);
  ASSERT_EQ(zazez_smmu_unmap_range(0, 0x00200000, 0x100000, 0), 0);
  expect_unmapped(0, 0x00200000, 0x100000);
  // A range of a megabyte and more over a page-mapped megabyte removes all
  // of its pages.
  ASSERT_EQ(zazez_smmu_map_secure_range(6, 0x00480000, 0x90480000, 0x80000, 7, 0, 0), 0);
  ASSERT_EQ(zazez_smmu_map_secure_range(6, 0x00500000, 0x90500000, 0x100000, 7, 0, 0), 0);
  ASSERT_EQ(zazez_smmu_unmap_range(6, 0x00480000, 0x180000, 1), 0);
  expect_unmapped(6, 0x00480000, 0x180000);
  // Errors: nothing mapped, unaligned, a part of a section.
  ASSERT_EQ(zazez_smmu_map_secure_range(0, 0x00600000, 0x80600000, 0x100000, 7, 0, 0), 0);
  EXPECT_EQ(zazez_smmu_unmap_range(0, 0x00700000, 0x1000, 0), 58);
  EXPECT_EQ(zazez_smmu_unmap_range(0, 0x00600800, 0x1000, 0), 55);
  EXPECT_EQ(zazez_smmu_unmap_range(0, 0x00600000, 0x1000, 0), 25);
  EXPECT_EQ(zazez_smmu_unmap_range(0, 0x00600000, 0, 0), 0);
  EXPECT_TRUE(tr(0, 0x00600000).mapped);
  EXPECT_EQ(zazez_smmu_unmap_range(9, 0x00600000, 0x1000, 0), -16);
}

// The last megabyte and the last page of the 32-bit space map and unmap; a
// removal that runs past 2^32 (as the normal world's region call may ask)
// is refused before any entry changes. Its walk would otherwise go on past
// the last entry of the context's table, into the next context's table
// (type 4's follows type 3's in the donated memory).
TEST_F(SmmuContexts, RangesAtTheTopOfThe32BitSpace) {
  ASSERT_EQ(zazez_smmu_map_secure_range(3, 0xFFF00000, 0x8FF00000, 0x100000, 7, 0, 0), 0);
  ASSERT_EQ(zazez_smmu_map_secure_range(4, 0x00000000, 0x80000000, 0x100000, 7, 0, 0), 0);
  zazez_smc_result res{};
  EXPECT_EQ(zazez_smc_mp_mem_protect_region(17, 5, 0xFFF00000, 0x200000, 0, &res), -16);
  EXPECT_EQ(static_cast<int64_t>(res.word[0]), -16);
  EXPECT_EQ(zazez_smmu_unmap_range(3, 0xFFF00000, 0xFFFFFFFF, 1), -16);
  expect_mapped(3, 0xFFF00000, 0x8FF00000, 0x100000, 7, 0);
  expect_mapped(4, 0x00000000, 0x80000000, 0x100000, 7, 0);
  // Ending exactly at 2^32: done.
  EXPECT_EQ(zazez_smc_mp_mem_protect_region(17, 5, 0xFFF00000, 0x100000, 1, &res), 0);
  expect_unmapped(3, 0xFFF00000, 0x100000);
  expect_mapped(4, 0x00000000, 0x80000000, 0x100000, 7, 0);
  // Pages: the last two of the space.
  ASSERT_EQ(zazez_smmu_map_secure_range(0, 0xFFFFE000, 0x8FFFE000, 0x2000, 7, 0, 0), 0);
  expect_mapped(0, 0xFFFFE000, 0x8FFFE000, 0x2000, 7, 0);
  EXPECT_EQ(zazez_smmu_unmap_range(0, 0xFFFFF000, 0x2000, 0), -16);
  expect_mapped(0, 0xFFFFE000, 0x8FFFE000, 0x2000, 7, 0);
  EXPECT_EQ(zazez_smmu_unmap_range(0, 0xFFFFE000, 0x2000, 0), 0);
  expect_unmapped(0, 0xFFFFE000, 0x2000);
}

TEST_F(SmmuContexts, TranslateFindsSectionsBackFromThePhysicalAddress) {
  ASSERT_EQ(zazez_smmu_map_secure_range(0, 0x00200000, 0x83200000, 0x100000, 7, 0, 0), 0);
  ASSERT_EQ(zazez_smmu_map_secure_range(0, 0x00101000, 0x84001000, 0x1000, 7, 0, 0), 0);
  uint32_t va = 0;
  EXPECT_EQ(zazez_smmu_translate(0, &va, 0x83212345, 0), 0);
  EXPECT_EQ(va, 0x00212345u);
  va = 0;
  EXPECT_EQ(zazez_smmu_translate(0, &va, 0x83212345, 1), 0);  // through the bank's TTBR0
  EXPECT_EQ(va, 0x00212345u);
  EXPECT_EQ(tr(0, va).pa, 0x83212345u);  // the walker agrees
  EXPECT_EQ(zazez_smmu_translate(0, &va, 0x84001000, 0), 1);  // pages only
  EXPECT_EQ(zazez_smmu_translate(1, &va, 0x83212345, 0), 1);  // another context
  EXPECT_EQ(zazez_smmu_translate(7, &va, 0x83212345, 0), 1);
  EXPECT_EQ(zazez_smmu_translate(0, nullptr, 0x83212345, 0), 1);
  // A TTBR0 that points at nothing the machine backs finds nothing.
  apps->set_bank_reg(3, SMMU_CB_TTBR0, 0x10000000);
  EXPECT_EQ(zazez_smmu_translate(0, &va, 0x83212345, 1), 1);
  EXPECT_EQ(zazez_smmu_unmap_range(0, 0x00200000, 0x100000, 1), 54);
}

// Random maps and unmaps of pages and sections in one context, each
// followed by a walk of every page of the windows used, against the test's
// record of what should be mapped.
TEST_F(SmmuContexts, RandomMapsAndUnmapsMatchTheWalker) {
  struct page {
    uint32_t pa, perms, attr;
  };
  std::map<uint32_t, page> shadow;  // by virtual page
  struct mapping {
    uint32_t va, size;
  };
  std::vector<mapping> live;
  constexpr uint32_t kPageWindows = 0x00A00000;     // five windows of pages
  constexpr uint32_t kSectionWindows = 0x01000000;  // sixteen windows of sections
  test_rng rnd{12345};
  auto check = [&]() {
    for (uint32_t va = kPageWindows; va < kPageWindows + 0x500000; va += 0x1000) {
      const walk_result w = tr(6, va);
      auto it = shadow.find(va);
      ASSERT_EQ(w.mapped, it != shadow.end()) << std::hex << va;
      if (!w.mapped) continue;
      ASSERT_EQ(w.pa, it->second.pa) << std::hex << va;
      ASSERT_EQ(w.read, (it->second.perms & SMMU_PERM_R) != 0);
      ASSERT_EQ(w.exec, (it->second.perms & 5) == 5);
      ASSERT_EQ(w.tex, it->second.attr >> 2);
    }
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t va = kSectionWindows + k * 0x100000 + 0x7F000;
      const walk_result w = tr(6, va);
      auto it = shadow.find(va);
      ASSERT_EQ(w.mapped, it != shadow.end()) << std::hex << va;
      if (w.mapped) {
        ASSERT_EQ(w.pa, it->second.pa);
      }
    }
  };
  for (uint32_t step = 0; step < 120; ++step) {
    const uint32_t op = rnd(3);
    const uint32_t perms = rnd(8), attr = rnd(9);
    if (op == 0) {
      const uint32_t va = kPageWindows + rnd(5) * 0x100000 + rnd(256) * 0x1000;
      uint32_t pages = 1 + rnd(16);
      if (((va & 0xFFFFF) >> 12) + pages > 256) pages = 256 - ((va & 0xFFFFF) >> 12);
      bool free = true;
      for (uint32_t i = 0; i < pages; ++i) free = free && shadow.count(va + i * 0x1000) == 0;
      const uint32_t pa = 0x88000000 + rnd(0x1000) * 0x1000;
      const int32_t rc = zazez_smmu_map_secure_range(6, va, pa, pages * 0x1000, perms, attr, rnd(2));
      ASSERT_EQ(rc, free ? 0 : -1) << step;
      if (free) {
        for (uint32_t i = 0; i < pages; ++i) shadow[va + i * 0x1000] = {pa + i * 0x1000, perms, attr};
        live.push_back({va, pages * 0x1000});
      }
    } else if (op == 1) {
      const uint32_t va = kSectionWindows + rnd(16) * 0x100000;
      const bool free = shadow.count(va + 0x7F000) == 0;
      const uint32_t pa = 0x90000000 + rnd(0x100) * 0x100000;
      ASSERT_EQ(zazez_smmu_map_secure_range(6, va, pa, 0x100000, perms, attr, 0), free ? 0 : -1) << step;
      if (free) {
        for (uint32_t off = 0; off < 0x100000; off += 0x1000) shadow[va + off] = {pa + off, perms, attr};
        live.push_back({va, 0x100000});
      }
    } else if (!live.empty()) {
      const uint32_t i = rnd(static_cast<uint32_t>(live.size()));
      const mapping m = live[i];
      ASSERT_EQ(zazez_smmu_unmap_range(6, m.va, m.size, rnd(2)), 0) << step;
      for (uint32_t off = 0; off < m.size; off += 0x1000) shadow.erase(m.va + off);
      live.erase(live.begin() + i);
    }
    check();
    if (HasFatalFailure()) return;
  }
}

TEST_F(SmmuContexts, BankTlbInvalidationByCallId) {
  const uint32_t before = gpu->bank_tlb_invalidations(1);
  EXPECT_EQ(zazez_smmu_invalidate_cb_tlb(18, 1), 0);
  EXPECT_EQ(gpu->bank_tlb_invalidations(1), before + 1);
  EXPECT_EQ(zazez_smmu_invalidate_cb_tlb(17, 31), 0);
  EXPECT_EQ(zazez_smmu_invalidate_cb_tlb(17, 32), -16);
  EXPECT_EQ(zazez_smmu_invalidate_cb_tlb(19, 1), -16);
}

// ---- Fault handling -------------------------------------------------------------

TEST_F(SmmuMachine, GlobalFaultIsLoggedAndCleared) {
  zazez_smmu_target_config();
  apps->set_reg(SMMU_sGFSR, 0x2);
  apps->set_reg(SMMU_sGFAR0, 0x1234);
  apps->set_reg(SMMU_sGFSYNR1, 0x55);
  EXPECT_EQ(zazez_smmu_global_isr(0x00000), 0x00000u);
  EXPECT_TRUE(logged("SMMU:>> APP Sec Global Fault:"));
  EXPECT_TRUE(logged(" sGFAR0=0x00001234"));
  EXPECT_TRUE(logged(" sGFSYNR1=0x00000055"));
  EXPECT_EQ(apps->reg(SMMU_sGFSR), 0u);
  EXPECT_EQ(apps->reg(SMMU_sGFAR0), 0u);
  gpu->set_reg(SMMU_NS + SMMU_sGFSR, 0x80000002);
  zazez_smmu_global_isr(0x10001);
  EXPECT_TRUE(logged("SMMU:>> GPU NonSec Global Fault:"));
  EXPECT_TRUE(logged(" NSGFSR=0x80000002"));
  EXPECT_EQ(gpu->reg(SMMU_NS + SMMU_sGFSR), 0u);
  // Bad contexts touch no register.
  const uint32_t writes = apps->writes_at(SMMU_sGFSRRESTORE);
  zazez_log_clear();
  zazez_smmu_global_isr(0x00002);
  EXPECT_TRUE(logged("7000481"));
  zazez_smmu_global_isr(0x20000);
  EXPECT_TRUE(logged("7000480"));
  EXPECT_EQ(apps->writes_at(SMMU_sGFSRRESTORE), writes);
}

TEST_F(SmmuMachine, BankFaultIsLoggedAndCleared) {
  zazez_smmu_target_config();
  apps->set_bank_reg(10, SMMU_CB_FSR, 0x402);
  apps->set_bank_reg(10, SMMU_CB_FAR0, 0x00ABC000);
  apps->set_bank_reg(10, SMMU_CB_IPAFAR + 4, 0x1);
  apps->set_reg(SMMU_CBFRSYNRA + 4 * 10, 0x7);
  zazez_smmu_cb_isr(10);
  EXPECT_TRUE(logged("SMMU:>> APP CB10 Fault:"));
  EXPECT_TRUE(logged(" FSR=0x00000402"));
  EXPECT_TRUE(logged(" FAR0=0x00abc000"));
  EXPECT_TRUE(logged(" IPAFAR=0x0000000100000000"));
  EXPECT_TRUE(logged(" CBFRSYNRA10=0x00000007"));
  EXPECT_EQ(apps->bank_reg(10, SMMU_CB_FSR), 0u);
  EXPECT_EQ(apps->bank_reg(10, SMMU_CB_FAR0), 0u);
  EXPECT_EQ(apps->reg(SMMU_CBFRSYNRA + 4 * 10), 0u);
  // No fault: nothing logged.
  zazez_log_clear();
  zazez_smmu_cb_isr(11);
  EXPECT_FALSE(logged("CB11"));
  zazez_smmu_cb_isr(0x00040);  // bank 64: no register touched
}

TEST_F(SmmuMachine, FaultRegisterDumps) {
  zazez_smmu_target_config();
  apps->set_reg(SMMU_sGFSR, 0x4);
  apps->set_reg(SMMU_NS + SMMU_sGFSYNR2, 0x99);
  uint32_t g[25] = {};
  ASSERT_EQ(zazez_smmu_dump_fault_regs(0, SMMU_DUMP_GLOBAL, g, sizeof(g)), 0u);
  EXPECT_EQ(g[0], 100u);
  EXPECT_EQ(g[5], SMMU_APPS_BASE + 0x048u);
  EXPECT_EQ(g[6], 0x4u);
  EXPECT_EQ(g[23], SMMU_APPS_BASE + 0x458u);
  EXPECT_EQ(g[24], 0x99u);
  EXPECT_EQ(apps->reg(SMMU_sGFSR), 0u);
  EXPECT_TRUE(logged("SMMU:>>> APP Sec Global Fault:"));
  gpu->set_bank_reg(3, SMMU_CB_FSR, 0x2);
  gpu->set_bank_reg(3, SMMU_CB_TTBR0, 0x9A018000);
  gpu->set_reg(SMMU_CBAR + 12, 0x0301B008);
  uint32_t b[37] = {};
  ASSERT_EQ(zazez_smmu_dump_fault_regs(1, 3, b, sizeof(b)), 0u);
  const uint32_t cb = static_cast<uint32_t>(gpu->bank_base(3));
  EXPECT_EQ(b[0], 148u);
  EXPECT_EQ(b[1], cb + 0x58);
  EXPECT_EQ(b[2], 0x2u);
  EXPECT_EQ(b[15], cb + 0x20);
  EXPECT_EQ(b[16], 0x9A018000u);
  EXPECT_EQ(b[33], SMMU_GPU_BASE + 0x100Cu);
  EXPECT_EQ(b[34], 0x0301B008u);
  EXPECT_EQ(b[35], SMMU_GPU_BASE + 0x140Cu);
  EXPECT_EQ(gpu->bank_reg(3, SMMU_CB_FSR), 0u);
  EXPECT_TRUE(logged("SMMU:>>> GPU CB3 Fault:"));
  // Errors.
  EXPECT_EQ(zazez_smmu_dump_fault_regs(0, SMMU_DUMP_GLOBAL, g, 99), 17u);
  EXPECT_EQ(zazez_smmu_dump_fault_regs(0, 3, b, 147), 17u);
  EXPECT_EQ(zazez_smmu_dump_fault_regs(0, 3, nullptr, 148), 57u);
  EXPECT_EQ(zazez_smmu_dump_fault_regs(0, 32, b, 148), 2u);
  EXPECT_EQ(zazez_smmu_dump_fault_regs(2, 3, b, 148), 2u);
}

TEST_F(SmmuMachine, FaultDumpCallWritesNormalWorldMemoryOnly) {
  zazez_smmu_target_config();
  constexpr uint64_t kBuf = 0x9B000000;
  std::memset(securehw::phys(kBuf, 0x1000), 0xEE, 0x1000);
  EXPECT_EQ(zazez_smc_smmu_dump_fault_regs(17, 0xFFFFFFFF, kBuf, 99, nullptr), 17);
  EXPECT_EQ(zazez_smc_smmu_dump_fault_regs(19, 0xFFFFFFFF, kBuf, 100, nullptr), -16);
  EXPECT_EQ(zazez_smc_smmu_dump_fault_regs(17, 0xFFFFFFFF, 0, 100, nullptr), -18);
  EXPECT_EQ(zazez_smc_smmu_dump_fault_regs(17, 0xFFFFFFFF, 0x10000000, 100, nullptr), -18);
  ASSERT_EQ(zazez_smc_smmu_dump_fault_regs(17, 0xFFFFFFFF, kBuf, 0x1000, nullptr), 0);
  uint32_t w0 = 0;
  std::memcpy(&w0, securehw::phys(kBuf, 4), 4);
  EXPECT_EQ(w0, 100u);
  EXPECT_EQ(securehw::phys(kBuf, 0x1000)[100], 0xEE);  // nothing past the record
}

// ---- VMID mapping tables --------------------------------------------------------

TEST_F(SmmuMachine, VmidmtColdBootProgramsInstancesAndStreams) {
  ASSERT_EQ(zazez_vmidmt_init(), 0);
  // Instance 40: streams 0-31 in their own registers with their VMIDs.
  const uint8_t vmids[32] = {12, 12, 12, 12, 12, 12, 4, 4, 4, 4, 12, 4, 4, 4, 4, 12,
                             12, 12, 12, 12, 0,  0,  0, 0, 0, 0, 0,  0, 0, 14, 4, 14};
  for (uint32_t s = 0; s < 32; ++s) {
    int n = -1;
    for (uint32_t i = 0; i < 36 && n < 0; ++i) {
      if (vm->reg(40, 0x800 + 4 * i) == (0x80000000u | s)) n = static_cast<int>(i);
    }
    ASSERT_GE(n, 0) << s;
    EXPECT_EQ(vm->reg(40, 0xC00 + 4 * n) & 0xFF, vmids[s]) << s;
  }
  EXPECT_EQ(vm->reg(40, 0x080), 0xFFFFFFFFu);  // all non-secure
  EXPECT_EQ(vm->reg(40, 0x004) & 0xFF00, 36u << 8);
  // Instance 35 stream 0: VMID 1 with attribute 0 (a4 = 1).
  EXPECT_EQ(vm->reg(35, 0xC00) & 0xFF, 1u);
  EXPECT_EQ(vm->reg(35, 0xC00) & (1u << 11), 1u << 11);
  // Instance 4: its streams are secure.
  EXPECT_EQ(vm->reg(4, 0x080), 0u);
  // Client ports enabled, fault reporting on.
  // Client ports: enabled on both sides of the instances with streams;
  // fault reporting on everywhere.
  for (uint32_t inst : {35u, 40u}) {
    EXPECT_EQ(vm->reg(inst, 0x000) & 1, 0u) << inst;
    EXPECT_EQ(vm->reg(inst, 0x400) & 1, 0u) << inst;
  }
  for (uint32_t inst : {2u, 4u, 24u, 25u, 35u, 40u}) {
    EXPECT_EQ(vm->reg(inst, 0x400) & 0x434, 0x434u) << inst;
    EXPECT_EQ(vm->reg(inst, 0x000) & 0x200434, 0x200434u) << inst;
    EXPECT_EQ(vm->reg(inst, 0x090), 1u);
  }
  for (uint32_t irq : {230u, 231u, 232u, 233u}) EXPECT_NE(zazez_isr_find(irq), nullptr) << irq;
  EXPECT_EQ(securehw::reg_read(0x019394D0), 0xFFFFFFFFu);
  // The instance record took the identification.
  vmidmt_info info{};
  ASSERT_EQ(HAL_vmidmt_GetInfo(40, &info), 0u);
  EXPECT_EQ(info.smr_count, 36u);
  EXPECT_EQ(info.sid_bits, 6u);
  EXPECT_EQ(info.ssd_bits, 5u);
}

TEST_F(SmmuMachine, VmidmtRefusesHostileInstancesAndStreams) {
  vmidmt_stream_config sc{nullptr, nullptr, 3};
  EXPECT_EQ(HAL_vmidmt_ConfigStream(58, 0, &sc), 1u);
  EXPECT_EQ(HAL_vmidmt_Configure(0xFFFFFFFF, nullptr, nullptr), 1u);
  EXPECT_EQ(HAL_vmidmt_Configure(5, nullptr, nullptr), 2u);  // not in the configuration
  EXPECT_EQ(HAL_vmidmt_ConfigStream(40, 0, &sc), 2u);       // never attached
  EXPECT_EQ(zazez_vmidmt_config_sid(58, 0, 3, 0), -1);
  ASSERT_EQ(zazez_vmidmt_init(), 0);
  // Instance 40: 6 stream-ID bits, one secure-state word.
  struct {
    const char *aim;
    uint32_t stream;
    uint32_t want;
  } cases[] = {
      {"stream past the ID bits and the registers", 64, 5},
      {"stream whose secure-state bit lies past the words", 40, 5},
      {"largest stream", 0x7FFF, 5},
  };
  for (const auto &c : cases) EXPECT_EQ(HAL_vmidmt_ConfigStream(40, c.stream, &sc), c.want) << c.aim;
  EXPECT_EQ(vm->reg(40, 0x084), 0u);  // nothing written behind the secure-state word
  const vmidmt_attr big{{0, 0, 0, 0, 0, 8, 0}};
  sc.attr = &big;
  EXPECT_EQ(HAL_vmidmt_ConfigStream(40, 1, &sc), 5u);
  const uint32_t ids[] = {0x100, 0x101};
  EXPECT_EQ(HAL_vmidmt_ConfigStreamGroup(40, 36, ids, 2, &sc), 5u);
  EXPECT_EQ(HAL_vmidmt_ConfigStreamGroup(40, 0, nullptr, 2, &sc), 5u);
  uint32_t words[2] = {0, 0};
  EXPECT_EQ(HAL_vmidmt_SetSecureStreams(40, words, 2), 5u);
  EXPECT_EQ(HAL_vmidmt_SetFaultConfig(40, 1, 32), 5u);
  EXPECT_EQ(HAL_vmidmt_ClearErrorFlags(40, 1, 64), 5u);
}

TEST_F(SmmuMachine, VmidmtSecureStreamsMoveAcrossTheSplit) {
  ASSERT_EQ(zazez_vmidmt_init(), 0);
  // Instance 2: eight registers, all non-secure; stream 5 in register 0.
  ASSERT_EQ(zazez_vmidmt_config_sid(2, 5, 3, 0), 0);
  ASSERT_EQ(zazez_vmidmt_config_sid(2, 6, 3, 0), 0);
  EXPECT_EQ(vm->reg(2, 0x800), 0x80000005u);
  EXPECT_EQ(vm->reg(2, 0x804), 0x80000006u);
  EXPECT_EQ((vm->reg(2, 0x004) >> 8) & 0xFF, 8u);
  // Stream 5 becomes secure: it moves to the top register and the split
  // drops by one; stream 6 moves down and keeps its route.
  ASSERT_EQ(zazez_vmidmt_config_sid(2, 5, 2, 1), 0);
  EXPECT_EQ((vm->reg(2, 0x004) >> 8) & 0xFF, 7u);
  EXPECT_EQ(vm->reg(2, 0x81C), 0x80000005u);
  EXPECT_EQ(vm->reg(2, 0xC1C) & 0xFF, 2u);
  EXPECT_EQ(vm->reg(2, 0x800), 0x80000006u);
  EXPECT_EQ(vm->reg(2, 0xC00) & 0xFF, 3u);
  EXPECT_EQ(vm->reg(2, 0x080) & (1u << 5), 0u);
  // Back to the normal world: the split rises again.
  ASSERT_EQ(zazez_vmidmt_config_sid(2, 5, 3, 0), 0);
  EXPECT_EQ((vm->reg(2, 0x004) >> 8) & 0xFF, 8u);
  EXPECT_EQ(vm->reg(2, 0x81C) & 0x80000000u, 0u);
  // Non-secure registers all taken by other streams: refused.
  for (uint32_t s = 10; s < 16; ++s) ASSERT_EQ(zazez_vmidmt_config_sid(2, s, 3, 0), 0) << s;
  const vmidmt_stream_config plain{nullptr, nullptr, 3};
  EXPECT_EQ(HAL_vmidmt_ConfigStream(2, 9, &plain), 5u);
  // A register that does not take the write reports it.
  vm->stick(2, 0x000, 1);
  vm->set_reg(2, 0x000, 1);
  EXPECT_EQ(HAL_vmidmt_EnableClient(2, 1), 7u);
}

// Random streams of instance 2 (eight registers) turn secure and back with
// random VMIDs; after every call each stream programmed so far sits in
// exactly one register, on its side of the split, with its VMID.
TEST_F(SmmuMachine, VmidmtRandomStreamMovesKeepEveryRoute) {
  ASSERT_EQ(zazez_vmidmt_init(), 0);
  struct route {
    bool secure;
    uint32_t vmid;
  };
  std::map<uint32_t, route> shadow;
  test_rng rnd{4242};
  for (uint32_t step = 0; step < 300; ++step) {
    const uint32_t s = rnd(12);
    const bool secure = rnd(3) == 0;
    const uint32_t vmid = 1 + rnd(14);
    const int32_t rc = zazez_vmidmt_config_sid(2, s, vmid, secure ? 1 : 0);
    if (rc == 0) {
      shadow[s] = {secure, vmid};
    } else {
      // Refused only when no register on the stream's side is free.
      uint32_t used = 0;
      for (uint32_t n = 0; n < 8; ++n) used += (vm->reg(2, 0x800 + 4 * n) >> 31) & 1;
      ASSERT_EQ(used, 8u) << step;
      ASSERT_EQ(shadow.count(s), 0u) << step;
    }
    const uint32_t g = (vm->reg(2, 0x004) >> 8) & 0xFF;
    for (const auto &[stream, r] : shadow) {
      int at = -1, copies = 0;
      for (uint32_t n = 0; n < 8; ++n) {
        if (vm->reg(2, 0x800 + 4 * n) == (0x80000000u | stream)) {
          at = static_cast<int>(n);
          ++copies;
        }
      }
      ASSERT_EQ(copies, 1) << "step " << step << " stream " << stream;
      if (r.secure) {
        ASSERT_GE(static_cast<uint32_t>(at), g) << "step " << step << " stream " << stream;
      } else {
        ASSERT_LT(static_cast<uint32_t>(at), g) << "step " << step << " stream " << stream;
      }
      ASSERT_EQ(vm->reg(2, 0xC00 + 4 * at) & 0xFF, r.vmid) << "step " << step << " stream " << stream;
      ASSERT_EQ((vm->reg(2, 0x080) >> stream) & 1, r.secure ? 0u : 1u);
    }
  }
}

TEST_F(SmmuMachine, VmidmtErrorsAreReportedAndCleared) {
  ASSERT_EQ(zazez_vmidmt_init(), 0);
  vm->fault(35, true, 0x80000004, 0x1000, 0x2, 0x30, (7u << 16) | 0x12, (0x5Au << 24) | (3u << 16) | (0x1Fu << 8) | 0x42);
  vm->fault(24, true, 0x80000000, 0, 0, 0, 0, 0);
  securehw::reg_write(VMIDMT_ERR_STATUS_CLIENT_SEC, 0x1);  // bit 0: instance 35 only
  EXPECT_EQ(zazez_vmidmt_err_isr(0), 0u);
  EXPECT_TRUE(logged("VMIDMT ERROR: Client Sec!!"));
  EXPECT_TRUE(logged("VMIDMT INTR0:0x1"));
  EXPECT_TRUE(logged("Error Flags: 0x11"));
  EXPECT_TRUE(logged("Bus Flags: 0x3"));
  EXPECT_TRUE(logged("SSD Idx: 0x7 SID: 0x12"));
  EXPECT_TRUE(logged("MID: 0x42 AVMID: 0x3"));
  EXPECT_TRUE(logged("ATID: 0x5A ABID: 0x0 APID: 0x1F"));
  EXPECT_EQ(vm->reg(35, 0x048), 0u);           // cleared
  EXPECT_EQ(vm->reg(24, 0x048), 0x80000000u);  // not reported, not cleared
  zazez_log_clear();
  securehw::reg_write(VMIDMT_ERR_STATUS_CFG_NS, 0x4);  // instance 2 has no error
  zazez_vmidmt_err_isr(3);
  EXPECT_TRUE(logged("VMIDMT ERROR: CFG Non Sec!!"));
  EXPECT_TRUE(logged("VMIDMT ERROR: VMIDMT 2 reported no error!!"));
  zazez_vmidmt_err_isr(9);
  EXPECT_TRUE(logged("VMIDMT ERROR: Invalid!!"));
  // Clearing by flags: one flag, then all.
  vm->fault(24, true, 0x800000A6, 0, 0, 0, 0, 0);
  EXPECT_EQ(HAL_vmidmt_ClearErrorFlags(24, 1, 0x01), 0u);
  EXPECT_EQ(vm->reg(24, 0x048), 0xA6u);
  EXPECT_EQ(HAL_vmidmt_IsErrorPending(24, 1), 1u);
  EXPECT_EQ(HAL_vmidmt_ClearErrorFlags(24, 1, 0x7FFFFFFE), 0u);
  EXPECT_EQ(vm->reg(24, 0x048), 0u);
  EXPECT_EQ(HAL_vmidmt_IsErrorPending(24, 1), 0u);
  EXPECT_EQ(HAL_vmidmt_IsErrorPending(99, 1), 0u);
}

// The GPU SMMU's aggregated fault (status bit 6) dumps its global fault
// registers and stops the system with SMMU_FAULT. Run in a child process:
// the stop ends the simulated CPU.
TEST_F(SmmuMachine, VmidmtGpuSmmuFaultStopsTheSystem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zazez_smmu_target_config();
  gpu->set_reg(SMMU_sGFSR, 0x80000002);
  securehw::reg_write(VMIDMT_ERR_STATUS_CFG_SEC, 0x40);
  EXPECT_EXIT(
      {
        int code = 3;
        try {
          zazez_vmidmt_err_isr(2);
        } catch (const securehw::Halted &) {
          uint32_t reason = 0;
          std::memcpy(&reason, zazez_diag_area() + ZAZEZ_DIAG_OFF_FATAL, 4);
          const bool dumped = logged("SMMU:>>> GPU Sec Global Fault:") && gpu->reg(SMMU_sGFSR) == 0;
          code = reason == 10 && dumped ? 0 : 1;
        }
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- Through the monitor call entry --------------------------------------------

// The normal world reaches the SMMU calls through a booted machine. Runs
// last: the boot takes the machine over from the direct calls above.
TEST(SmmuCalls, ServedThroughTheCallEntry) {
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, soc_word_for_chip(68));
  // The board's SMMUs, set up by the cold boot's own SMMU step.
  ASSERT_TRUE(nw::boot(1));
  auto apps = board::hw().apps;
  // The handler's result comes back in x1 (x0 is -2 when it is negative).
  auto result = [](const nw::answer &a) { return static_cast<int64_t>(static_cast<int32_t>(a.x[1])); };
  nw::answer a = nw::smc(0, 0x02000C03, 0x1, {0});
  ASSERT_TRUE(a.answered);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.x[1], 0x21000u);
  // The reserved call fills no answer words and fails.
  EXPECT_EQ(nw::smc(0, 0x02000C05, 0x2, {0, 0}).status, -2);
  // Page-table memory: a short block is refused (or, when an earlier test
  // already handed it over, the second hand-over is).
  a = nw::smc(0, 0x02000C04, 0x23, {nw::kScratch + 0x400000, 0x20000, 0});
  EXPECT_TRUE(result(a) == -16 || result(a) == -2) << result(a);
  // Fault registers into a normal-world buffer.
  const uint64_t buf = nw::kScratch + 0x200000;
  apps->set_reg(SMMU_sGFSR, 0x2);
  a = nw::smc(0, 0x0200030C, 0x204, {17, 0xFFFFFFFF, buf, 0x1000});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(result(a), 0);
  uint32_t words[25] = {};
  std::memcpy(words, nw::mem(buf, sizeof(words)), sizeof(words));
  EXPECT_EQ(words[0], 100u);
  EXPECT_EQ(words[6], 0x2u);
  EXPECT_EQ(result(nw::smc(0, 0x0200030C, 0x204, {19, 0xFFFFFFFF, buf, 0x1000})), -16);
  EXPECT_EQ(result(nw::smc(0, 0x0200030C, 0x204, {17, 0xFFFFFFFF, buf, 99})), 17);
  // Context-bank format: bank 0 (VMID 5) is refused, bank 21 (VMID 9) served.
  EXPECT_EQ(result(nw::smc(0, 0x02001501, 0x3, {17, 0, 1})), -1);
  EXPECT_EQ(result(nw::smc(0, 0x02001501, 0x3, {17, 21, 1})), 0);
  EXPECT_EQ(apps->reg(SMMU_CBA2R + 4 * 21) & 1, 1u);
  securehw::shutdown();
}

}  // namespace
