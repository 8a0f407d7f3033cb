// Memory access control on the simulated machine: the kernel programs the
// access-control unit models through their registers, and the tests play the
// bus masters against what the units committed. Register contents are
// checked with this file's own decoding of the unit layout.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu0_env.h"
#include "hostsub/secure_images.h"
#include "hostsub/securehw.h"
#include "hostsub/xpu_model.h"
#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

class Cpu0 : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu0_up();
  }
};
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Cpu0);

std::string ring_text() {
  const uint8_t *area = zazez_diag_area();
  uint16_t hdr[2];
  std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  return std::string(reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG), hdr[1]);
}
bool logged(const std::string &s) { return ring_text().find(s) != std::string::npos; }

// ---- The unit layout as this test reads it -----------------------------------

constexpr uint64_t kBimc = 0x44a000;       // DDR MPU, XPU id 3
constexpr uint32_t kSecCtl = 0x000, kNsCtl = 0x080, kUmrRead = 0x0e0, kUmrWrite = 0x0e4;
constexpr uint32_t kAll = 0xffffffffu;
uint32_t unit_reg(uint64_t base, uint32_t off) { return zazez_port_mmio_read32(base + off); }
uint64_t group_reg_base(uint64_t base, uint32_t n) { return base + 0x200 + 0x80ull * n; }
// Kernel writes into a register, in order.
size_t writes_to(uint64_t pa) { return securehw::reg_writes_to(pa).size(); }

securehw::xpu_unit_config ddr_mpu() {
  securehw::xpu_unit_config c;
  c.base = kBimc;
  c.type = 2;
  c.groups = 25;
  c.summary_bit = 5;
  return c;
}

// A 32-bit partition record in bitmap form.
zazez_xpu2_rg_cfg bitmap_group(uint32_t start, uint32_t end, uint32_t read, uint32_t write, uint32_t mode) {
  zazez_xpu2_rg_cfg g{};
  g.start_lo = start;
  g.end_lo = end;
  g.perm = zazez_xpu_bitmap_spec(read, write);
  g.mode = mode;
  return g;
}

// Masters as the tests use them.
securehw::xpu_access ns_read(uint32_t vmid, uint64_t addr) { return {vmid, addr, false, true, false, 0x40}; }
securehw::xpu_access ns_write(uint32_t vmid, uint64_t addr) { return {vmid, addr, true, true, false, 0x41}; }

class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    securehw::detach_all_xpus();
    zazez_ac_reset();
    DAL_PropStoreReset();
    securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
    zazez_secure_region_table_reset();
    zazez_secure_region_set_bounds(0x80000000, 0xC0000000);
    const zazez_ddr_channel_region ch[4] = {{0x80000000, 0x40000000, 0}, {}, {}, {}};
    zazez_ddr_channel_regions_set(ch);
    for (uint32_t i = 0; i < 128; ++i) zazez_area_mark_locked(uint64_t{i} << 25, 1u << 25, false);
    securehw::clear_all_pending();
    ddr_ = securehw::attach_xpu(ddr_mpu());
    zazez_log_clear();
  }
  void TearDown() override { securehw::detach_all_xpus(); }

  std::shared_ptr<securehw::xpu_model> ddr_;
};

// ---- Property store ----------------------------------------------------------------

TEST_F(Access, PropertyStoreBindsEveryUnitRecordById) {
  DALPropHandle h{};
  ASSERT_EQ(DAL_GetPropHandleByName("/dev/xpu2", &h), 0);
  struct want {
    uint32_t id;
    uint64_t base;
    const char *name;
  };
  const want ws[] = {{3, 0x44a000, "BIMC_MPU0"}, {42, 0x53000, "IMEM_MPU"}, {60, 0xae000, "SEC_CTRL_APU"},
                     {72, 0x38000, "IPA"},       {137, 0x1c61000, "GPUX_XPU"}, {18, 0xc064000, "LPASS_TOP"}};
  for (const want &w : ws) {
    DALPropValue v{};
    ASSERT_EQ(DAL_GetPropValue(&h, nullptr, w.id, &v), 0) << w.id;
    EXPECT_EQ(v.type, 0x12u);
    ASSERT_EQ(v.length, 40u);
    uint64_t base = 0, name = 0;
    uint32_t type = 0;
    std::memcpy(&base, reinterpret_cast<const void *>(v.value), 8);
    std::memcpy(&name, reinterpret_cast<const uint8_t *>(v.value) + 8, 8);
    std::memcpy(&type, reinterpret_cast<const uint8_t *>(v.value) + 16, 4);
    EXPECT_EQ(base, w.base);
    EXPECT_STREQ(reinterpret_cast<const char *>(name), w.name);
    EXPECT_EQ(type, 0x7ffffffeu);  // not initialised
  }
  // The IMEM MPU's highest compared address bit is preset.
  DALPropValue v{};
  ASSERT_EQ(DAL_GetPropValue(&h, nullptr, 42, &v), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(v.value)[36], 20);
  // Thirty units are bound; the second channel's MPU is not in the image.
  uint32_t bound = 0;
  for (uint32_t id = 0; id < 138; ++id) bound += DAL_GetPropValue(&h, nullptr, id, &v) == 0 ? 1 : 0;
  EXPECT_EQ(bound, 30u);
  EXPECT_EQ(zazez_xpu2_attach(4), 2);
  EXPECT_EQ(zazez_xpu2_attach(3), 0);
  // A name lookup on the id-keyed device finds nothing.
  EXPECT_NE(DAL_GetPropValue(&h, "BIMC_MPU0", 0, &v), 0);
}

// ---- Unit layer ------------------------------------------------------------------------

TEST_F(Access, WrappersRefuseBadIdsAndUnattachedUnits) {
  const zazez_xpu2_perm spec{{1, kAll, 0, 0, 0, 0, 0}};
  zazez_xpu2_rg_cfg cfg{};
  const uint32_t bits[1] = {3};
  for (uint32_t id : {138u, 200u}) {
    EXPECT_EQ(zazez_xpu2_enable(id), 1);
    EXPECT_EQ(zazez_xpu2_disable(id), 1);
    EXPECT_EQ(zazez_xpu2_set_umr_perms(id, &spec), 1);
    EXPECT_EQ(zazez_xpu2_config_partition(id, 0, &cfg), 1);
    EXPECT_EQ(zazez_xpu2_set_rg_bitmap(id, bits, 1), 1);
    EXPECT_EQ(zazez_xpu2_clear_error(id, 0), 1);
    zazez_xpu2_info info{};
    zazez_xpu2_get_config(id, &info);
    EXPECT_EQ(info.type, 0x7ffffffeu);
  }
  EXPECT_EQ(zazez_xpu2_enable(7), 2);  // never attached
  const zazez_xpu2_init_cfg init{nullptr, nullptr, 0};
  EXPECT_EQ(zazez_xpu2_init(4, &init), 2);  // no binding for the second channel here
}

TEST_F(Access, InitReadsIdentificationAndProgramsControlWords) {
  const zazez_xpu2_perm umr = zazez_xpu_bitmap_spec(0x8, 0x8);
  // Options: non-secure enable (2), secure enable (3), non-secure bit 16 (7),
  // word 0x0f0 bit 1 (10), BIMC non-secure bit 7 (1).
  const uint16_t opts = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 7) | (1u << 10);
  const zazez_xpu2_init_cfg init{&umr, nullptr, opts};
  ASSERT_EQ(zazez_xpu2_init(3, &init), 0);
  const zazez_xpu2_ctx *c = zazez_xpu2_context(3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, 2u);
  EXPECT_EQ(c->group_count, 25u);
  EXPECT_EQ(c->vmid_count, 32u);
  EXPECT_EQ(c->addr_lsb, 12);
  EXPECT_EQ(c->addr_msb, 35);
  EXPECT_EQ(c->features, 0xd);  // extended, VMID bitmaps, separate read and write
  const uint32_t s = unit_reg(kBimc, kSecCtl), ns = unit_reg(kBimc, kNsCtl);
  EXPECT_EQ(s & 1, 1u);             // secure enable
  EXPECT_EQ(ns & 1, 1u);            // non-secure enable
  EXPECT_EQ((ns >> 7) & 1, 1u);     // BIMC non-secure bit 7
  EXPECT_EQ((s >> 7) & 1, 0u);
  EXPECT_EQ((ns >> 16) & 1, 1u);
  EXPECT_EQ(unit_reg(kBimc, 0x0f0), 2u);
  EXPECT_EQ(s & 0xfffff000u, 0u);   // the secure word is 12 bits wide
  EXPECT_EQ(unit_reg(kBimc, kUmrRead), 0x8u);
  EXPECT_EQ(unit_reg(kBimc, kUmrWrite), 0x8u);
  // Outside every partition only VMID 3 passes.
  EXPECT_TRUE(ddr_->access(ns_read(3, 0x90000000)));
  EXPECT_TRUE(ddr_->access(ns_write(3, 0x90000000)));
  EXPECT_FALSE(ddr_->access(ns_read(4, 0x90000000)));
}

TEST_F(Access, UnmappedPermissionsOnlyOnMpusAndBitmapRules) {
  securehw::xpu_unit_config rg;
  rg.base = 0xae000;  // SEC_CTRL_APU
  rg.type = 0;
  rg.groups = 19;
  securehw::attach_xpu(rg);
  const zazez_xpu2_init_cfg none{nullptr, nullptr, 0};
  ASSERT_EQ(zazez_xpu2_init(60, &none), 0);
  const zazez_xpu2_perm spec = zazez_xpu_bitmap_spec(kAll, kAll);
  const size_t before = writes_to(0xae000 + kUmrRead);
  EXPECT_EQ(zazez_xpu2_set_umr_perms(60, &spec), 0);
  EXPECT_EQ(writes_to(0xae000 + kUmrRead), before);

  ASSERT_EQ(zazez_xpu2_init(3, &none), 0);
  // Bit 7 of the two control words equal: setting bitmap bits is refused.
  const uint32_t seven[1] = {7};
  EXPECT_EQ(zazez_xpu2_set_rg_bitmap(3, seven, 1), 5);
  const zazez_xpu2_init_cfg bimc{nullptr, nullptr, 0x2};  // non-secure bit 7 only
  ASSERT_EQ(zazez_xpu2_init(3, &bimc), 0);
  const uint32_t list[2] = {4100, 7};
  EXPECT_EQ(zazez_xpu2_set_rg_bitmap(3, list, 2), 0);
  const uint64_t bitmap = group_reg_base(kBimc, 25);
  EXPECT_EQ(zazez_port_mmio_read32(bitmap), 0x80u);
  for (uint32_t w = 1; w < 128; ++w) ASSERT_EQ(zazez_port_mmio_read32(bitmap + 4 * w), 0u);
  const uint16_t q[2] = {7, 8};
  EXPECT_EQ(zazez_xpu2_rg_bitmap_all_set(3, q, 1), 1);
  EXPECT_EQ(zazez_xpu2_rg_bitmap_all_set(3, q, 2), 0);
  EXPECT_EQ(zazez_xpu2_clear_rg_bitmap(3, list, 2), 0);
  EXPECT_EQ(zazez_port_mmio_read32(bitmap), 0u);
}

TEST_F(Access, ErrorRegistersOfAUnitWithoutThemReadAsZero) {
  securehw::xpu_unit_config c = ddr_mpu();
  c.no_error_regs = true;
  auto u = securehw::attach_xpu(c);
  const zazez_xpu2_init_cfg none{nullptr, nullptr, 0xc};
  ASSERT_EQ(zazez_xpu2_init(3, &none), 0);
  EXPECT_FALSE(u->access(ns_read(4, 0x90000000)));
  zazez_xpu2_error e{};
  std::memset(&e, 0xA5, sizeof(e));
  zazez_xpu2_get_error(3, 1, &e);
  const zazez_xpu2_error zero{};
  EXPECT_EQ(std::memcmp(&e, &zero, sizeof(e)), 0);
}

TEST_F(Access, ErrorOptionsMapOntoControlBitsAndBack) {
  const zazez_xpu2_init_cfg none{nullptr, nullptr, 0};
  ASSERT_EQ(zazez_xpu2_init(3, &none), 0);
  // Options 0-3 land in bits 4, 3, 2, 1; secure options 4, 5 in bits 6, 5;
  // options 6, 7 in bits 10, 9.
  ASSERT_EQ(zazez_xpu2_set_error_options(3, 0, 0xff), 0);
  EXPECT_EQ(unit_reg(kBimc, kSecCtl) & 0x67e, 0x67eu);
  EXPECT_EQ(zazez_xpu2_set_error_options(3, 1, 0x10), 5);  // option 4 has no non-secure bit
  ASSERT_EQ(zazez_xpu2_set_error_options(3, 1, 0x5), 0);
  EXPECT_EQ(unit_reg(kBimc, kNsCtl) & 0x61e, (1u << 4) | (1u << 2));
  uint32_t back = 0;
  zazez_xpu2_get_error_options(3, 1, &back);
  EXPECT_EQ(back, 0x5u);
  EXPECT_EQ(zazez_xpu2_set_error_options(3, 3, 0), 5);
}

// ---- Partition programming -----------------------------------------------------------

// A non-secure partition as the hardware holds it after the commit.
void expect_ns_partition(const securehw::xpu_group_state &g, uint64_t start, uint64_t end, uint32_t read,
                         uint32_t write) {
  EXPECT_EQ(g.start, start);
  EXPECT_EQ(g.end, end);
  EXPECT_EQ(g.ctl & 1, 1u);
  EXPECT_EQ(g.read, read);
  EXPECT_EQ(g.write, write);
}

TEST_F(Access, NonSecurePartitionIsStagedCommittedAndEnforced) {
  const size_t staged = writes_to(kBimc + 0x008), direct = writes_to(group_reg_base(kBimc, 10) + 0x40);
  ASSERT_EQ(ddr_mpu_config(3, 10, 0x90000000, 0x90100000, 0x8, 0x10), 0);
  EXPECT_EQ(ddr_->commits(10), 1u);
  expect_ns_partition(ddr_->group(10), 0x90000000, 0x90100000, 0x8, 0x10);
  // The staged set carried the update; the group's own words were not written.
  EXPECT_GT(writes_to(kBimc + 0x008), staged);
  EXPECT_EQ(writes_to(group_reg_base(kBimc, 10) + 0x40), direct);
  EXPECT_TRUE(ddr_->access(ns_read(3, 0x90000000)));
  EXPECT_FALSE(ddr_->access(ns_write(3, 0x90000000)));
  EXPECT_TRUE(ddr_->access(ns_write(4, 0x900ff000)));
  EXPECT_FALSE(ddr_->access(ns_read(4, 0x900ff000)));
  // The end is exclusive: the next page is unmapped and open (default row).
  EXPECT_TRUE(ddr_->access(ns_read(9, 0x90100000)));
  const zazez_ddr_partition_row &row = zazez_ddr_partition_table()[10];
  EXPECT_EQ(row.start, 0x90000000u);
  EXPECT_EQ(row.end, 0x90100000u);
  EXPECT_EQ(zazez_ddr_partition_channel(10), 1);
}

TEST_F(Access, FirstRevisionStagesNonSecurePartitionsInTheirOwnSet) {
  securehw::xpu_unit_config c;
  c.base = 0x33000;  // RPM_CFG
  c.type = 2;
  c.groups = 4;
  c.minor = 0;
  c.addr_msb = 31;
  auto u = securehw::attach_xpu(c);
  const zazez_xpu2_init_cfg none{nullptr, nullptr, 0xc};
  ASSERT_EQ(zazez_xpu2_init(107, &none), 0);
  const size_t sec_before = writes_to(0x33000 + 0x008), ns_before = writes_to(0x33000 + 0x088);
  const zazez_xpu2_rg_cfg ns = bitmap_group(0x280000, 0x290000, 0x1a, 0x2, 1);
  ASSERT_EQ(zazez_xpu2_config_partition(107, 0, &ns), 0);
  EXPECT_GT(writes_to(0x33000 + 0x088), ns_before);
  EXPECT_EQ(writes_to(0x33000 + 0x008), sec_before);
  const zazez_xpu2_rg_cfg sec = bitmap_group(0x290000, 0x2a0000, 0x1a, 0x2, 0);
  ASSERT_EQ(zazez_xpu2_config_partition(107, 1, &sec), 0);
  EXPECT_GT(writes_to(0x33000 + 0x008), sec_before);
  EXPECT_EQ(u->group(0).read, 0x1au);
  EXPECT_EQ(u->group(1).ctl & 1, 0u);
  EXPECT_FALSE(u->access(ns_read(1, 0x290000)));
  EXPECT_TRUE(u->access({1, 0x290000, false, false, false, 0}));  // a secure master passes
}

TEST_F(Access, BadRecordsAreRefusedBeforeAnyRegisterIsTouched) {
  securehw::xpu_unit_config c;
  c.base = 0x2e000;  // PCNOC_CFG, one VMID per direction
  c.type = 2;
  c.groups = 4;
  c.bitmap = false;
  auto u = securehw::attach_xpu(c);
  const zazez_xpu2_init_cfg none{nullptr, nullptr, 0xc};
  ASSERT_EQ(zazez_xpu2_init(105, &none), 0);
  const size_t events = securehw::events().size();
  zazez_xpu2_rg_cfg bad{};
  bad.mode = 3;
  EXPECT_EQ(zazez_xpu2_config_partition(105, 0, &bad), 5);
  bad.mode = 1;
  bad.perm = zazez_xpu2_perm{{0, 0, 1, 32, 0, 0, 0}};  // read VMID 32
  EXPECT_EQ(zazez_xpu2_config_partition(105, 0, &bad), 5);
  EXPECT_EQ(zazez_xpu2_config_partition(105, 4, &bad), 5);  // no group 4
  EXPECT_EQ(securehw::events().size(), events);
  // Index form: VMID 5 may read and VMID 6 may write.
  zazez_xpu2_rg_cfg idx{};
  idx.start_lo = 0x100000;
  idx.end_lo = 0x101000;
  idx.perm = zazez_xpu2_perm{{0, 0, 1, 5, 0, 1, 6}};
  idx.mode = 1;
  ASSERT_EQ(zazez_xpu2_config_partition(105, 2, &idx), 0);
  const uint32_t word = u->group(2).read;
  EXPECT_EQ(word & 0xff, 5u);
  EXPECT_EQ((word >> 8) & 1, 1u);
  EXPECT_EQ((word >> 16) & 0xff, 6u);
  EXPECT_EQ((word >> 24) & 1, 1u);
  EXPECT_TRUE(u->access(ns_read(5, 0x100800)));
  EXPECT_FALSE(u->access(ns_read(6, 0x100800)));
  EXPECT_TRUE(u->access(ns_write(6, 0x100800)));
  zazez_xpu2_rg_cfg back{};
  back.perm.w[3] = 5;
  back.perm.w[6] = 6;
  zazez_xpu2_get_partition(105, 2, &back);
  EXPECT_EQ(back.perm.w[3], 5u);
  EXPECT_EQ(back.perm.w[6], 6u);
  EXPECT_EQ(back.mode, 1u);
}

TEST_F(Access, StaticRecordsGiveSecureAndOpenPartitions) {
  const zazez_xpu2_init_cfg none{nullptr, nullptr, 0xe};
  ASSERT_EQ(zazez_xpu2_init(3, &none), 0);
  const zazez_xpu2_ctx *c = zazez_xpu2_context(3);
  const zazez_xpu_partition closed{{0, 0x9, 0, 0}, 0x90000000, 0x90001000};
  const zazez_xpu_partition open{{1, 0x11, kAll, kAll}, 0x90001000, 0x90002000};
  for (const zazez_xpu_partition *p : {&closed, &open}) {
    zazez_xpu2_rg_cfg cfg{};
    zazez_xpu_convert_static_mpu(c, p, &cfg);
    ASSERT_EQ(zazez_xpu2_config_partition(3, p->rg.index, &cfg), 0);
  }
  EXPECT_EQ(ddr_->group(0).ctl & 1, 0u);
  EXPECT_EQ(ddr_->group(0).read, 0u);
  expect_ns_partition(ddr_->group(1), 0x90001000, 0x90002000, kAll, kAll);
  for (uint32_t vmid : {0u, 9u, 31u}) {
    EXPECT_FALSE(ddr_->access(ns_read(vmid, 0x90000800)));
    EXPECT_TRUE(ddr_->access(ns_write(vmid, 0x90001800)));
  }
}

// ---- Static policy ------------------------------------------------------------------

// Every unit of the policy as a model: resource-group units with enough groups.
std::vector<std::shared_ptr<securehw::xpu_model>> attach_policy_units() {
  const zazez_xpu_static *t = nullptr;
  uint32_t n = 0;
  zazez_xpu_static_table(&t, &n);
  std::vector<std::shared_ptr<securehw::xpu_model>> units;
  const uint32_t summary_of[][2] = {{40, 0}, {57, 1}, {31, 2}, {9, 3},  {18, 4},  {3, 5},   {55, 6},
                                    {66, 7}, {137, 8}, {64, 9}, {72, 10}, {63, 11}, {6, 12}, {5, 13}};
  for (uint32_t i = 0; i < n; ++i) {
    securehw::xpu_unit_config c;
    c.base = t[i].base;
    const bool mpu = t[i].count != 0 && t[i].xpu_id != 60 && t[i].entries != nullptr &&
                     (t[i].xpu_id == 3 || t[i].xpu_id == 64 || t[i].xpu_id == 18 || t[i].xpu_id == 5 ||
                      t[i].xpu_id == 42 || t[i].xpu_id == 72 || (t[i].xpu_id >= 105 && t[i].xpu_id <= 111) ||
                      t[i].xpu_id == 69 || t[i].xpu_id == 136);
    c.type = mpu ? 2 : 0;
    // Units 4 KB apart keep their register windows apart.
    c.groups = t[i].xpu_id == 3 ? 25 : mpu ? 20 : 40;
    c.addr_msb = mpu ? 35 : 0;
    for (const auto &s : summary_of) {
      if (s[0] == t[i].xpu_id) c.summary_bit = static_cast<int>(s[1]);
    }
    for (uint32_t g = 0; g < c.groups && !mpu; ++g) {
      c.rg_ranges.emplace_back(c.base + 0x10000 + 0x1000ull * g, c.base + 0x11000 + 0x1000ull * g);
    }
    units.push_back(securehw::attach_xpu(c));
  }
  return units;
}

TEST_F(Access, WholePolicyIsAppliedAndRecordedForTheDdrMpu) {
  const auto units = attach_policy_units();
  const zazez_xpu_static *t = nullptr;
  uint32_t n = 0;
  zazez_xpu_static_table(&t, &n);
  ASSERT_EQ(n, 30u);
  ASSERT_EQ(zazez_xpu_apply_static(t, n), 0);
  EXPECT_EQ(securehw::reg_read(0x1939040), 0xfffffeffu);
  EXPECT_EQ(securehw::reg_read(0x1939440), 0xfffffeffu);
  // Units without the boot flag wait for their power domain.
  EXPECT_FALSE(zazez_xpu_initialised(31));
  EXPECT_FALSE(zazez_xpu_initialised(137));
  EXPECT_TRUE(zazez_xpu_initialised(3));
  const zazez_ddr_partition_row *rows = zazez_ddr_partition_table();
  EXPECT_EQ(rows[2].start, 0x86500000u);
  EXPECT_EQ(rows[2].end, 0x866fb000u);
  EXPECT_EQ(rows[20].start, ~uint64_t{0});
  // The kernel image is closed to every normal-world master; the
  // shared-memory partition is open.
  auto ddr = units[25];
  EXPECT_FALSE(ddr->access(ns_read(3, 0x86500000)));
  EXPECT_TRUE(ddr->access(ns_write(7, 0x86300000)));
  // The kernel's configuration and key pages are secure partitions.
  EXPECT_FALSE(ddr->access(ns_read(5, 0x866fe064)));
  EXPECT_FALSE(ddr->access(ns_read(0, 0x866fb000)));
  // Unmapped DDR is open to every VMID on this unit.
  EXPECT_TRUE(ddr->access(ns_write(12, 0x90000000)));
  // A partition overlapping the kernel image is refused by the bookkeeping.
  EXPECT_EQ(ddr_mpu_config(3, 10, 0x866f0000, 0x86700000, 0x8, 0x8), -1);
  // Clock controller: every group open; SEC_CTRL group 1 closed.
  auto clk = units[29];
  EXPECT_TRUE(clk->access(ns_write(0, 0x1880000 + 0x10000)));
  auto secctl = units[0];
  EXPECT_FALSE(secctl->access(ns_read(0, 0xae000 + 0x11000)));
  EXPECT_TRUE(secctl->access(ns_read(4, 0xae000 + 0x13000)));  // group 3 open for reading to all
  // Restoring the graphics row applies its unit now.
  EXPECT_EQ(zazez_xpu_restore_group_31(), 0);
  EXPECT_TRUE(zazez_xpu_initialised(137));
  EXPECT_EQ(zazez_xpu_restore_group(5), -16);
}

TEST_F(Access, ReducedModeProgramsOnlyMsaEntriesAndOpensUnmappedRegions) {
  const auto units = attach_policy_units();
  zazez_ac_set_mode(1);
  const zazez_xpu_static *t = nullptr;
  uint32_t n = 0;
  zazez_xpu_static_table(&t, &n);
  ASSERT_EQ(zazez_xpu_apply_static(t, n), 0);
  auto ddr = units[25];
  EXPECT_EQ(ddr->commits(2), 0u);    // the kernel image partition was not programmed
  EXPECT_EQ(ddr->group(20).msa_ctl & 1, 0u);  // no MSA block on this model unit
  EXPECT_EQ(unit_reg(kBimc, kUmrRead), kAll);
  EXPECT_EQ(unit_reg(kBimc, kUmrWrite), kAll);
  // Run-time programming succeeds without touching hardware.
  const size_t events = securehw::events().size();
  EXPECT_EQ(ddr_mpu_config(3, 10, 0x90000000, 0x90001000, 0, 0), 0);
  const zazez_xpu_rg_entry e{0, 0x9, 0, 0};
  EXPECT_EQ(zazez_xpu_config_rg(60, &e, 1), 0);
  EXPECT_EQ(securehw::events().size(), events);
}

TEST_F(Access, ResourceGroupUnitWithoutEntriesIsOpenedGroupByGroup) {
  securehw::xpu_unit_config c;
  c.base = 0x200e000;  // PMIC_ARB: a policy row with no entries
  c.type = 0;
  c.groups = 6;
  for (uint32_t g = 0; g < 6; ++g) c.rg_ranges.emplace_back(0x2100000 + 0x1000 * g, 0x2101000 + 0x1000 * g);
  auto u = securehw::attach_xpu(c);
  const zazez_xpu_static *t = nullptr;
  uint32_t n = 0;
  zazez_xpu_static_table(&t, &n);
  const zazez_xpu_static *pmic = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    if (t[i].xpu_id == 55) pmic = &t[i];
  }
  ASSERT_NE(pmic, nullptr);
  ASSERT_EQ(zazez_xpu_apply_config(pmic), 0);
  for (uint32_t g = 0; g < 6; ++g) {
    EXPECT_EQ(u->group(g).read, kAll) << g;
    EXPECT_EQ(u->group(g).write, kAll) << g;
    EXPECT_EQ(u->group(g).ctl & 1, 0u) << g;  // the mode read back is kept (secure at reset)
  }
  EXPECT_EQ(unit_reg(0x200e000, 0x0a0), 0x2u);  // VMID mask word
  // A driver then makes group 2 secure.
  const zazez_xpu_rg_entry e{2, 0, 0, 0};
  ASSERT_EQ(zazez_xpu_config_rg(55, &e, 1), 0);
  EXPECT_EQ(u->group(2).ctl & 1, 0u);
  EXPECT_EQ(zazez_xpu_config_rg(55, &e, 0), 0);
  EXPECT_EQ(u->group(2).ctl & 1, 1u);
  const zazez_xpu_rg_entry far{9, 0, 0, 0};
  EXPECT_EQ(zazez_xpu_config_rg(55, &far, 1), -16);
  EXPECT_EQ(zazez_xpu_config_rg(3, &e, 1), -16);  // an MPU
  EXPECT_EQ(zazez_xpu_config_rg(55, nullptr, 1), -16);
}

TEST_F(Access, DisabledModeWritesNothing) {
  zazez_ac_set_mode(2);
  const size_t events = securehw::events().size();
  const zazez_xpu_rg_entry e{0, 0x9, 0, 0};
  EXPECT_EQ(zazez_xpu_config_rg(60, &e, 1), 0);
  EXPECT_EQ(ddr_mpu_config(3, 10, 0x90000000, 0x90001000, 0, 0), 0);
  EXPECT_EQ(zazez_mpu_clear_partition(3, 10), 0);
  EXPECT_EQ(zazez_xpu_restore_group(0), 0);
  EXPECT_EQ(zazez_xpu_set_vmid_perm(3, 9, 0, 1), 0);
  EXPECT_EQ(securehw::events().size(), events);
}

TEST_F(Access, VmidPermissionAndEnableCallRefuseBadArguments) {
  EXPECT_EQ(zazez_xpu_set_vmid_perm(3, 0, 1, 1), -16);
  EXPECT_EQ(zazez_xpu_set_vmid_perm(3, 32, 1, 1), -16);
  EXPECT_EQ(zazez_xpu_set_vmid_perm(138, 9, 1, 1), -16);
  zazez_smc_result r{};
  EXPECT_EQ(zazez_smc_xpu_enable(0x12345000, 1, &r), -16);
  EXPECT_EQ(zazez_smc_xpu_enable(kBimc, 0, &r), -16);  // nothing may be disabled
  const zazez_xpu2_init_cfg none{nullptr, nullptr, 0};
  ASSERT_EQ(zazez_xpu2_init(3, &none), 0);
  EXPECT_EQ(unit_reg(kBimc, kNsCtl) & 1, 0u);
  EXPECT_EQ(zazez_smc_xpu_enable(kBimc, 1, &r), 0);
  EXPECT_EQ(unit_reg(kBimc, kNsCtl) & 1, 1u);
  EXPECT_EQ(unit_reg(kBimc, kSecCtl) & 1, 1u);
}

// ---- DDR partitions --------------------------------------------------------------

TEST_F(Access, OverlapsAreRefusedAndTouchingRangesAccepted) {
  EXPECT_EQ(ddr_mpu_config(3, 10, 0x90000000, 0x90000000, 0, 0), -1);
  EXPECT_EQ(ddr_->commits(10), 0u);
  ASSERT_EQ(ddr_mpu_config(3, 10, 0x90000000, 0x90010000, 0, 0), 0);
  zazez_log_clear();
  EXPECT_EQ(ddr_mpu_config(3, 11, 0x9000ffff, 0x90020000, 0, 0), -1);
  EXPECT_TRUE(logged("ddr_mpu_config: overlap found at index a for [9000ffff, 90020000]"));
  EXPECT_EQ(ddr_mpu_config(3, 11, 0x8fff0000, 0x90000001, 0, 0), -1);
  EXPECT_EQ(ddr_mpu_config(3, 11, 0x8fff0000, 0x90020000, 0, 0), -1);  // covers it
  EXPECT_EQ(ddr_mpu_config(3, 11, 0x90010000, 0x90020000, 0, 0), 0);
  EXPECT_EQ(ddr_mpu_config(3, 12, 0x8fff0000, 0x90000000, 0, 0), 0);
  // A partition must be cleared before it moves over its old range.
  const zazez_xpu_partition moved{{19, 0x11, 0x4, 0x4}, 0x90030000, 0x90040000};
  ASSERT_EQ(ddr_mpu_reconfig(3, &moved), 0);
  const zazez_xpu_partition again{{19, 0x11, 0x4, 0x4}, 0x90038000, 0x90048000};
  EXPECT_EQ(ddr_mpu_reconfig(3, &again), -1);
  EXPECT_TRUE(logged("ddr_mpu_reconfig: overlap found at index 13 for [90038000, 90048000]"));
  ASSERT_EQ(zazez_mpu_clear_partition(3, 19), 0);
  EXPECT_EQ(ddr_mpu_reconfig(3, &again), 0);
  expect_ns_partition(ddr_->group(19), 0x90038000, 0x90048000, 0x4, 0x4);
  EXPECT_EQ(zazez_mpu_clear_partition(3, 10), 0);
  EXPECT_EQ(zazez_ddr_partition_table()[10].index, 0xffff);
  EXPECT_EQ(ddr_->group(10).start, ddr_->group(10).end);  // empty
  EXPECT_TRUE(ddr_->access(ns_read(3, 0x90000000)));
}

TEST_F(Access, RangesOnNoDdrChannelAreRefusedWithoutStoppingTheCpu) {
  zazez_log_clear();
  EXPECT_EQ(ddr_mpu_config(3, 10, 0x40000000, 0x40001000, 0, 0), -1);
  EXPECT_TRUE(logged("EBI_CH_NONE: [40000000, 40001000)"));
  EXPECT_EQ(ddr_mpu_config(3, 10, 0xbffff000, 0xc0001000, 0, 0), -1);  // runs off the end
  EXPECT_EQ(ddr_mpu_config(3, 10, 0x100000000ull, 0x100001000ull, 0, 0), -1);  // above 4 GB
  EXPECT_EQ(ddr_->commits(10), 0u);
}

TEST_F(Access, ChannelPlacementFollowsTheRegionTable) {
  const zazez_ddr_channel_region ch[4] = {
      {0x80000000, 0x10000000, 0}, {0x90000000, 0x10000000, 1}, {0xA0000000, 0x20000000, 0}, {}};
  zazez_ddr_channel_regions_set(ch);
  EXPECT_EQ(zazez_ddr_channel_of_range(0x80000000, 0x90000000), 1u);
  EXPECT_EQ(zazez_ddr_channel_of_range(0x90000000, 0x90001000), 3u);
  EXPECT_EQ(zazez_ddr_channel_of_range(0xA0000000, 0xA0001000), 2u);
  EXPECT_EQ(zazez_ddr_channel_of_range(0x8ffff000, 0x90001000), 0u);  // spans two regions
  EXPECT_EQ(zazez_ddr_channel_of_range(0x90001000, 0x90000000), 0u);
  // The second channel's unit is not bound here: its partitions fail.
  EXPECT_EQ(ddr_mpu_config(3, 10, 0xA0000000, 0xA0001000, 0, 0), -1);
}

TEST_F(Access, ReservedRegionsUseTheirFixedPartitions) {
  EXPECT_EQ(zazez_config_reserved_mpu_region(18, 0x90000000, 0x90001000, 0, 0), -16);
  EXPECT_EQ(zazez_config_reserved_mpu_region(20, 0x90000000, 0x90001000, 0, 0), -16);
  ASSERT_EQ(zazez_config_reserved_mpu_region(16, 0x90000000, 0x90001000, 0x4, 0x4), 0);
  EXPECT_EQ(ddr_->group(0).start, 0x90000000u);
  ASSERT_EQ(zazez_config_reserved_mpu_region(15, 0x90001000, 0x90002000, 0x4, 0x4), 0);
  EXPECT_EQ(ddr_->group(15).start, 0x90001000u);
  EXPECT_EQ(zazez_clear_reserved_mpu_region(16), 0);
  EXPECT_EQ(zazez_ddr_partition_table()[0].index, 0xffff);
  EXPECT_EQ(zazez_pil_lock_range(2, 0x90002000, 0x90003000), -4);
  ASSERT_EQ(zazez_pil_lock_range(1, 0x90002000, 0x90003000), 0);
  expect_ns_partition(ddr_->group(19), 0x90002000, 0x90003000, 0x4, 0x4);
  EXPECT_EQ(zazez_pil_unlock_range(1), 0);
  EXPECT_EQ(zazez_smem_mpu_config(3, 0x90004000, 0x90005000, 0, 0), -16);
  EXPECT_EQ(zazez_smem_mpu_config(0, 0x90004000, 0x90005000, 0, 0), 0);
  ASSERT_EQ(zazez_smem_mpu_config(6, 0x90004000, 0x90005000, 0x8, 0), 0);
  expect_ns_partition(ddr_->group(9), 0x90004000, 0x90005000, 0x8, 0);
  uint32_t first = 0, count = 0;
  tlmm_target_protect_partitions(&first, &count);
  EXPECT_EQ(first, 10u);
  EXPECT_EQ(count, 5u);
}

// ---- Region locks ----------------------------------------------------------------------

TEST_F(Access, LockedRegionRefusesTheNormalWorldUntilUnlocked) {
  constexpr uint64_t kStart = 0x91000000, kEnd = 0x91002000;
  std::memset(securehw::phys(kStart, 0x2000), 0x5A, 0x2000);
  ASSERT_TRUE(zazez_is_ns_range(kStart, 0x2000));
  ASSERT_EQ(zazez_mpu_lock_region(kStart, kEnd, 3), 0);
  // Partition 11 (slot 0): no VMID may read or write.
  const securehw::xpu_group_state g = ddr_->group(11);
  EXPECT_EQ(g.start, kStart);
  EXPECT_EQ(g.end, kEnd);
  EXPECT_EQ(g.read, 0u);
  EXPECT_EQ(g.write, 0u);
  for (uint32_t vmid : {0u, 3u, 9u}) {
    EXPECT_FALSE(ddr_->access(ns_read(vmid, kStart + 0x10)));
    EXPECT_FALSE(ddr_->access(ns_write(vmid, kEnd - 4)));
  }
  EXPECT_FALSE(zazez_is_ns_range(kStart, 0x1000));
  EXPECT_TRUE(zazez_is_s_range(kStart, 0x2000));
  // The first refusal is latched in the non-secure error block; its raw
  // syndrome words name the master, the VMID and the kind of access.
  const uint64_t err = kBimc + 0x0c0;
  EXPECT_EQ(zazez_port_mmio_read32(err), static_cast<uint32_t>(kStart + 0x10));
  EXPECT_EQ(zazez_port_mmio_read32(err + 0x08), 0x80000002u);  // client port, then more errors
  const uint32_t syn0 = zazez_port_mmio_read32(err + 0x10), syn1 = zazez_port_mmio_read32(err + 0x14);
  EXPECT_EQ(syn0 & 0xff, 0x40u);
  EXPECT_EQ((syn0 >> 16) & 0xff, 0u);
  EXPECT_EQ((syn1 >> 25) & 1, 0u);  // a read
  EXPECT_EQ((syn1 >> 6) & 1, 1u);   // non-secure
  EXPECT_EQ(zazez_port_mmio_read32(err + 0x18), 1u);  // matched a non-secure partition
  zazez_xpu2_error e{};
  zazez_xpu2_get_error(3, 1, &e);
  EXPECT_EQ(e.uPhysicalAddress, static_cast<uint32_t>(kStart + 0x10));
  EXPECT_EQ(e.uErrorFlags, 0x2u | 0x4u);
  EXPECT_EQ(e.uMasterId, 0x40u);
  EXPECT_EQ(e.uBusFlags, 0x1u | 0x20u | 0x80000u);  // access control, non-secure, non-secure match
  EXPECT_EQ(zazez_xpu2_error_pending(3, 1), 1);
  EXPECT_EQ(zazez_port_mmio_read32(0x1939000) & (1u << 5), 1u << 5);
  // Clearing the multiple-error flag alone keeps the record pending.
  ASSERT_EQ(zazez_xpu2_clear_error_flags(3, 1, 0x4), 0);
  EXPECT_EQ(zazez_port_mmio_read32(err + 0x08), 0x2u);
  EXPECT_EQ(zazez_xpu2_clear_error_flags(3, 1, 32), 5);
  ASSERT_EQ(zazez_xpu2_clear_error_flags(3, 1, 0x7ffffffe), 0);
  EXPECT_EQ(zazez_xpu2_error_pending(3, 1), 0);
  EXPECT_EQ(zazez_port_mmio_read32(0x1939000) & (1u << 5), 0u);
  // Unlocking needs the exact range; then the memory is wiped and open again.
  EXPECT_EQ(zazez_mpu_unlock_region(kStart, kEnd - 0x1000, 0, 0), ZAZEZ_E_NO_LOCK_SLOT);
  ASSERT_EQ(zazez_mpu_unlock_region(kStart, kEnd, 0, 0), 0);
  EXPECT_EQ(securehw::phys(kStart, 1)[0], 0);
  EXPECT_EQ(securehw::phys(kEnd - 1, 1)[0], 0);
  EXPECT_TRUE(ddr_->access(ns_read(0, kStart + 0x10)));
  EXPECT_TRUE(zazez_is_ns_range(kStart, 0x2000));
  EXPECT_EQ(zazez_mpu_lock_slots()[0].state, 0);
}

TEST_F(Access, LockTypesGiveReadMasksAndWipeRules) {
  constexpr uint64_t kBase = 0x92000000;
  std::memset(securehw::phys(kBase, 0x5000), 0x77, 0x5000);
  ASSERT_EQ(zazez_mpu_lock_region(kBase, kBase + 0x1000, 1), 0);
  ASSERT_EQ(zazez_mpu_lock_region(kBase + 0x1000, kBase + 0x2000, 2), 0);
  ASSERT_EQ(zazez_mpu_lock_region(kBase + 0x2000, kBase + 0x3000, 5), 0);
  ASSERT_EQ(zazez_mpu_lock_region(kBase + 0x3000, kBase + 0x4000, 4), 0);
  EXPECT_EQ(zazez_mpu_lock_region(kBase + 0x4000, kBase + 0x5000, 1), ZAZEZ_E_NO_LOCK_SLOT);
  EXPECT_TRUE(ddr_->access(ns_read(17, kBase)));          // type 1: everyone reads
  EXPECT_FALSE(ddr_->access(ns_write(17, kBase)));
  EXPECT_TRUE(ddr_->access(ns_read(3, kBase + 0x1000)));  // type 2: VMID 3 reads
  EXPECT_FALSE(ddr_->access(ns_read(4, kBase + 0x1000)));
  EXPECT_FALSE(ddr_->access(ns_read(3, kBase + 0x3000)));  // type 4: nobody
  ASSERT_EQ(zazez_mpu_unlock_region(kBase + 0x1000, kBase + 0x2000, 0, 0), 0);
  EXPECT_EQ(securehw::phys(kBase + 0x1000, 1)[0], 0x77);  // type 2 keeps its contents
  ASSERT_EQ(zazez_mpu_unlock_region(kBase, kBase + 0x1000, 0, 0), 0);
  EXPECT_EQ(securehw::phys(kBase, 1)[0], 0);
  // A freed slot is taken again; a bad type frees it at once.
  EXPECT_EQ(zazez_mpu_lock_region(kBase + 0x4000, kBase + 0x5000, 6), -1);
  EXPECT_EQ(zazez_mpu_lock_region(kBase + 0x4000, kBase + 0x5000, 1), 0);
  // Locking over a locked range or outside normal-world memory fails.
  EXPECT_EQ(zazez_mpu_lock_region(kBase + 0x4800, kBase + 0x5800, 1), -1);
  EXPECT_EQ(zazez_mpu_lock_region(0x86500000, 0x86501000, 1), -1);
}

TEST_F(Access, ProtectMemRangeRoundsToPagesAndTakesSixtyFourBitLengths) {
  ASSERT_EQ(zazez_protect_mem_range(0x93000ff0, 1, 1, 1, 0), 0);
  EXPECT_EQ(zazez_mpu_lock_slots()[0].start, 0x93000000u);
  EXPECT_EQ(zazez_mpu_lock_slots()[0].end, 0x93001000u);
  ASSERT_EQ(zazez_protect_mem_range(0x93000ff0, 1, 1, 0, 0), 0);
  ASSERT_EQ(zazez_protect_mem_range(0x93000ff0, 0x20, 1, 1, 0), 0);
  EXPECT_EQ(zazez_mpu_lock_slots()[0].end, 0x93002000u);
  ASSERT_EQ(zazez_protect_mem_range(0x93000ff0, 0x20, 1, 0, 0), 0);
  EXPECT_EQ(zazez_protect_mem_range(0x93000000, 0, 1, 1, 0), -18);
  // A length of 4 GB and more is taken whole: the range leaves DDR and is
  // refused, where its low 32 bits alone would have named one page.
  EXPECT_EQ(zazez_protect_mem_range(0x93000000, 0x100001000ull, 1, 1, 0), -1);
  EXPECT_EQ(zazez_protect_mem_range(0x93000000, 0x100000000ull, 1, 1, 0), -1);
  EXPECT_EQ(zazez_protect_mem_range(0x93000000, ~uint64_t{0}, 1, 1, 0), -16);
  EXPECT_EQ(zazez_protect_mem_range(~uint64_t{0} - 0x800, 0x100, 1, 1, 0), -16);
  for (uint32_t i = 0; i < ZAZEZ_MPU_LOCK_SLOTS; ++i) EXPECT_EQ(zazez_mpu_lock_slots()[i].state, 0);
}

// ---- Monitor calls through the call table ------------------------------------------

// Issues a call through the kernel's call table; the answer words land in `answer`.
int32_t smc(uint32_t id, uint32_t param, std::vector<uint64_t> args, uint64_t *answer = nullptr) {
  uint64_t record[ZAZEZ_SMC_RECORD_WORDS] = {id, param};
  for (size_t i = 0; i < args.size() && i < 4; ++i) record[2 + i] = args[i];
  if (args.size() > 4) {
    // Arguments 3 onward in a normal-world list at x5.
    const uint64_t list = 0x9FF00000;
    for (size_t i = 3; i < args.size(); ++i) {
      const uint32_t v = static_cast<uint32_t>(args[i]);
      std::memcpy(securehw::phys(list + 4 * (i - 3), 4), &v, 4);
    }
    record[5] = list;
  }
  uint32_t done = 0;
  const int32_t rc = zazez_syscall_dispatch(record, &done);
  if (answer != nullptr) std::memcpy(answer, record + 1, 3 * sizeof(uint64_t));
  return rc;
}

// A call whose handler failed: the dispatcher reports it and the first answer
// word carries the handler's status.
int64_t failed_with(uint32_t id, uint32_t param, std::vector<uint64_t> args) {
  uint64_t answer[3] = {};
  const int32_t rc = smc(id, param, std::move(args), answer);
  return rc == ZAZEZ_SMC_E_HANDLER_FAILED ? static_cast<int64_t>(answer[0]) : 1000 + rc;
}

TEST_F(Access, ProtectOnceCallSucceedsOnceAndRefusesForeignRanges) {
  EXPECT_EQ(failed_with(0x02000C24, 0x2, {0x40000000, 0x1000}), -1);  // outside DDR
  EXPECT_EQ(failed_with(0x42000C24, 0x2, {0x100000000ull, 0x1000}), -1);  // above 4 GB
  EXPECT_EQ(failed_with(0x02000C24, 0x2, {0x86500000, 0x1000}), -1);  // the kernel image
  EXPECT_EQ(failed_with(0x02000C24, 0x2, {0x94000000, 0}), -1);
  EXPECT_EQ(failed_with(0x42000C24, 0x2, {0xFFFFFFFFFFFFF000ull, 0x2000}), -1);  // wraps
  uint64_t answer[3] = {1, 1, 1};
  ASSERT_EQ(smc(0x02000C24, 0x2, {0x94000000, 0x1000}, answer), 0);
  EXPECT_EQ(answer[0], 0u);
  expect_ns_partition(ddr_->group(10), 0x94000000, 0x94001000, 0x8, 0x8);
  EXPECT_FALSE(ddr_->access(ns_write(4, 0x94000000)));
  EXPECT_EQ(failed_with(0x02000C24, 0x2, {0x95000000, 0x1000}), -1);
}

TEST_F(Access, ProtectOnceCallRefusesOverlapWithALock) {
  ASSERT_EQ(zazez_mpu_lock_region(0x94000000, 0x94002000, 1), 0);
  EXPECT_EQ(failed_with(0x02000C24, 0x2, {0x94001000, 0x2000}), -1);
  EXPECT_EQ(ddr_->commits(10), 0u);
  EXPECT_EQ(smc(0x02000C24, 0x2, {0x94002000, 0x1000}), 0);
}

TEST_F(Access, AssignRangeCallChecksTypeAndState) {
  EXPECT_EQ(failed_with(0x02000C19, 0x5, {0x90000000, 0x90001000, 15, 0, 0}), -4);
  EXPECT_EQ(failed_with(0x02000C19, 0x5, {0x90000000, 0x90001000, 3, 0, 1}), -16);
  EXPECT_EQ(zazez_smc_mp_assign_range(0x90000000, 0x90001000, 15, 0, 0, nullptr), -4);
  EXPECT_EQ(zazez_smc_mp_assign_range(0x90000000, 0x90001000, 3, 0, 1, nullptr), -16);
  EXPECT_EQ(zazez_smc_mp_assign_range(0x90001000, 0x90001000, 15, 0, 1, nullptr), -16);
  EXPECT_EQ(zazez_smc_mp_assign_range(0x90000000, 0x90001000, 28, 0, 1, nullptr), -16);
  EXPECT_EQ(zazez_smc_mp_assign_range(0x90000000, 0x90001000, 15, 2, 1, nullptr), 0);
  EXPECT_TRUE(zazez_ac_vm_state_is(4, 3));
  EXPECT_FALSE(zazez_ac_vm_state_is(7, 0));
}

// This target has no assign ranges, so the call stops before choosing a
// partition; the choice itself works on what the unit reads back.
TEST_F(Access, AssignedRangeTakesItsOwnPartitionOrTheFirstEmptyOne) {
  EXPECT_EQ(zazez_xpu_id_of_range(0x90000000, 0x90001000), 138u);
  EXPECT_EQ(zazez_xpu_assign_partition(4, 0x90000000, 0x90001000), -16);  // not in the image
  ASSERT_EQ(ddr_mpu_config(3, 10, 0x90000000, 0x90001000, 0x8, 0x8), 0);
  ASSERT_EQ(ddr_mpu_config(3, 11, 0x90001000, 0x90002000, 0x8, 0x8), 0);
  const zazez_xpu2_ctx *c = zazez_xpu2_context(3);
  ASSERT_NE(c, nullptr);
  zazez_xpu2_rg_cfg g{};
  zazez_xpu2_get_partition(3, 10, &g);
  // Address bits below the unit's granule are not compared.
  EXPECT_TRUE(zazez_xpu_partition_matches(c, &g, 0x90000abc, 0x90001def));
  EXPECT_FALSE(zazez_xpu_partition_matches(c, &g, 0x90000000, 0x90002000));
  EXPECT_FALSE(zazez_xpu_partition_is_empty(c, &g));
  // No partition is empty yet: a new range finds none.
  EXPECT_EQ(zazez_xpu_assign_partition(3, 0x91000000, 0x91001000), -1);
  EXPECT_EQ(zazez_xpu_assign_partition(3, 0x90001000, 0x90002000), 11);
  // A cleared partition (all ones in both words) is empty and is taken.
  ASSERT_EQ(zazez_mpu_clear_partition(3, 11), 0);
  zazez_xpu2_get_partition(3, 11, &g);
  EXPECT_TRUE(zazez_xpu_partition_is_empty(c, &g));
  EXPECT_EQ(zazez_xpu_assign_partition(3, 0x91000000, 0x91001000), 11);
  EXPECT_EQ(zazez_xpu_assign_partition(3, 0x90000000, 0x90001000), 10);
  // So is a static empty partition, all ones in the low word only.
  zazez_xpu2_rg_cfg e = bitmap_group(kAll, kAll, 0, 0, 1);
  ASSERT_EQ(zazez_xpu2_config_partition(3, 5, &e), 0);
  zazez_xpu2_get_partition(3, 5, &g);
  EXPECT_TRUE(zazez_xpu_partition_is_empty(c, &g));
  EXPECT_EQ(zazez_xpu_assign_partition(3, 0x91000000, 0x91001000), 5);
}

TEST_F(Access, EnableCallGoesThroughTheTable) {
  const zazez_xpu2_init_cfg none{nullptr, nullptr, 0};
  ASSERT_EQ(zazez_xpu2_init(3, &none), 0);
  EXPECT_EQ(smc(0x02000C23, 0x2, {kBimc, 1}), 0);
  EXPECT_EQ(unit_reg(kBimc, kNsCtl) & 1, 1u);
  EXPECT_EQ(failed_with(0x02000C23, 0x2, {0x1000, 1}), -16);
}

// ---- Violation interrupt -----------------------------------------------------------

class Violation : public Access {
 protected:
  void SetUp() override {
    Access::SetUp();
    zazez_smc_result r{};
    zazez_smc_mp_set_mode(0, 0, &r);
    securehw::reg_write(0x1939040, 0xfffffeffu);
    securehw::reg_write(0x1939440, 0xfffffeffu);
    ASSERT_EQ(ddr_mpu_config(3, 10, 0x96000000, 0x96001000, 0x8, 0x8), 0);
  }
  static uint32_t fatal_reason() {
    uint32_t v = 0;
    std::memcpy(&v, zazez_diag_area() + ZAZEZ_DIAG_OFF_FATAL, 4);
    return v;
  }
};

const uint32_t kNonSecureBlock = 1;

TEST_F(Violation, RefusedAccessRaisesTheInterruptAndIsFatal) {
  std::memset(zazez_diag_area() + ZAZEZ_DIAG_OFF_FATAL, 0, 4);
  EXPECT_FALSE(ddr_->access(ns_write(4, 0x96000040)));
  EXPECT_TRUE(securehw::pending(228));
  EXPECT_EQ(zazez_port_mmio_read32(0x1939000) & (1u << 5), 1u << 5);
  zazez_log_clear();
  EXPECT_THROW(zazez_xpu_isr(reinterpret_cast<uintptr_t>(&kNonSecureBlock)), securehw::Halted);
  EXPECT_EQ(fatal_reason(), 9u);
  const std::string text = ring_text();
  EXPECT_NE(text.find("XPU ERROR: Non Sec!!"), std::string::npos);
  EXPECT_NE(text.find("XPU INTR 0:1 >> 00000020:00000000"), std::string::npos);
  EXPECT_NE(text.find("XPU error dump, XPU id 3 (BIMC_MPU0)"), std::string::npos);
  EXPECT_NE(text.find("xpu:  HAL_XPU2_ERROR_F_CLIENT_PORT"), std::string::npos);
  EXPECT_NE(text.find("xpu:  HAL_XPU2_BUS_F_AWRITE"), std::string::npos);
  EXPECT_NE(text.find("xpu:  HAL_XPU2_BUS_F_APROTNS"), std::string::npos);
  EXPECT_NE(text.find("xpu:  HAL_XPU2_BUS_F_NONSECURE_RG_MATCH"), std::string::npos);
  EXPECT_NE(text.find(" xpu: uPhysicalAddress: 96000040"), std::string::npos);
  EXPECT_NE(text.find(" xpu: uMasterId: 00000041, uAVMID   : 00000004"), std::string::npos);
  EXPECT_NE(text.find(" xpu: Prt: 10: Start: 0x96000000, End: 0x96001000"), std::string::npos);
  EXPECT_FALSE(ddr_->error_latched(1));  // cleared before the fatal error
  EXPECT_EQ(zazez_xpu_error_count(), 1u);
}

TEST_F(Violation, LogOnlyModeDumpsClearsAndGoesOn) {
  uint64_t answer[3] = {};
  ASSERT_EQ(smc(0x02000C0E, 0x2, {1, 0}, answer), 0);
  EXPECT_EQ(answer[0], 1u);
  EXPECT_EQ(smc(0x02000C0E, 0x2, {2, 0}, answer), 0);  // a query
  EXPECT_EQ(answer[0], 1u);
  EXPECT_EQ(zazez_smc_mp_set_mode(3, 0, nullptr), -16);
  EXPECT_FALSE(ddr_->access(ns_read(5, 0x96000000)));
  zazez_log_clear();
  EXPECT_NO_THROW(zazez_xpu_isr(reinterpret_cast<uintptr_t>(&kNonSecureBlock)));
  EXPECT_TRUE(logged("XPU error dump, XPU id 3 (BIMC_MPU0)"));
  EXPECT_FALSE(ddr_->error_latched(1));
  // The next violation latches afresh.
  EXPECT_FALSE(ddr_->access(ns_read(5, 0x96000000)));
  EXPECT_TRUE(ddr_->error_latched(1));
  EXPECT_EQ(zazez_xpu_log_violations(), 0);
  EXPECT_FALSE(ddr_->error_latched(1));
}

TEST_F(Violation, MsaReadOfTheDdrMpuIsBenign) {
  // An MSA partition in the hardware (group 20).
  const zazez_xpu2_rg_cfg msa = bitmap_group(0x97000000, 0x97001000, 0, 0, 2);
  securehw::xpu_unit_config c = ddr_mpu();
  c.msa = true;
  ddr_ = securehw::attach_xpu(c);
  zazez_ac_reset();
  ASSERT_EQ(ddr_mpu_config(3, 10, 0x96000000, 0x96001000, 0x8, 0x8), 0);
  ASSERT_EQ(zazez_xpu2_config_partition(3, 20, &msa), 0);
  EXPECT_EQ(ddr_->group(20).msa_ctl & 1, 1u);
  EXPECT_FALSE(ddr_->access(ns_read(3, 0x97000000)));
  EXPECT_NO_THROW(zazez_xpu_isr(reinterpret_cast<uintptr_t>(&kNonSecureBlock)));
  EXPECT_TRUE(logged("HAL_XPU2_BUS_F_MSA_RG_MATCH"));
  // A write there is a violation.
  EXPECT_FALSE(ddr_->access(ns_write(3, 0x97000000)));
  EXPECT_THROW(zazez_xpu_isr(reinterpret_cast<uintptr_t>(&kNonSecureBlock)), securehw::Halted);
}

TEST_F(Violation, OverlappingPartitionsAreFatalEvenWhenOnlyLogged) {
  zazez_smc_mp_set_mode(1, 0, nullptr);
  // A secure partition over the non-secure one, written past the bookkeeping.
  const zazez_xpu2_rg_cfg sec = bitmap_group(0x96000000, 0x96001000, 0, 0, 0);
  ASSERT_EQ(zazez_xpu2_config_partition(3, 11, &sec), 0);
  EXPECT_FALSE(ddr_->access(ns_read(3, 0x96000000)));
  zazez_log_clear();
  EXPECT_THROW(zazez_xpu_isr(reinterpret_cast<uintptr_t>(&kNonSecureBlock)), securehw::Halted);
  EXPECT_TRUE(logged("Overlapping in MPU = BIMC_MPU0"));
  EXPECT_TRUE(logged("ERROR:MPU Partition overlapping found!"));
}

TEST_F(Violation, InterruptWithoutAReportingUnitIsFatal) {
  zazez_log_clear();
  EXPECT_THROW(zazez_xpu_isr(reinterpret_cast<uintptr_t>(&kNonSecureBlock)), securehw::Halted);
  EXPECT_TRUE(logged("XPU INTR 0:1 >> 00000000:00000000"));
  // A summary bit without a unit (bit 30) prints the header lines only.
  securehw::xpu_unit_config stray;
  stray.base = 0x600000;
  stray.groups = 2;
  stray.summary_bit = 30;
  auto u = securehw::attach_xpu(stray);
  uint32_t enable = 0xffffffffu;
  securehw::reg_write(0x1939040, enable);
  // The stray unit is enabled directly: it is no unit of the kernel's.
  zazez_port_mmio_write32(0x600000 + kNsCtl, 1);
  EXPECT_FALSE(u->access(ns_read(0, 0x10)));
  zazez_log_clear();
  EXPECT_THROW(zazez_xpu_isr(reinterpret_cast<uintptr_t>(&kNonSecureBlock)), securehw::Halted);
  EXPECT_TRUE(logged("XPU INTR 0:1 >> 00000000:00000000"));  // bits 30 and 31 are not read
  EXPECT_FALSE(logged("XPU error dump"));
}

// ---- Content protection -----------------------------------------------------------

class ContentProtection : public Access {
 protected:
  void SetUp() override {
    Access::SetUp();
    zazez_cp_reset();
  }
  static void set_chunk(uint32_t usage, uint32_t chunk) { zazez_cp_bitmap_for_type(usage)[chunk / 32] |= 1u << (chunk % 32); }
};

TEST_F(ContentProtection, RangeChecksWidenToWholeChunks) {
  set_chunk(1, 128);
  EXPECT_TRUE(zazez_mem_tag_range_check(1, 0x8000000, 0x8000001));
  EXPECT_FALSE(zazez_mem_tag_range_check(1, 0x8000000, 0x8100001));
  set_chunk(1, 129);
  EXPECT_TRUE(zazez_mem_tag_range_check(1, 0x8000000, 0x8100001));
  EXPECT_FALSE(zazez_mem_tag_range_check(1, 0, 0x8000001));
  EXPECT_FALSE(zazez_mem_tag_range_check(5, 0x8000000, 0x8000001));
  EXPECT_FALSE(zazez_mem_tag_range_check(7, 0x8000000, 0x8000001));
  EXPECT_EQ(zazez_cp_chunk_type(0x8080000), ZAZEZ_CP_INVALID);
  EXPECT_EQ(zazez_cp_chunk_type(0x8000000), 1u);
  EXPECT_EQ(zazez_cp_tagged_chunk_count(1), 2u);
  uint32_t pages = 0;
  EXPECT_EQ(cpz_tz_vm_mem_count(9, &pages), 0);
  EXPECT_EQ(pages, 512u);
  EXPECT_EQ(cpz_tz_vm_mem_count(9, nullptr), 19);
  zazez_log_clear();
  EXPECT_FALSE(cpz_check_memory_range(11, 0x8000000, 0x8000001));
  EXPECT_TRUE(logged("TZ: cpz_vmid_to_bravok_tag_map - Invalid VMid for Bravok Target "));
  EXPECT_TRUE(cpz_check_memory_range(9, 0x8000000, 0x8100001));
}

TEST_F(ContentProtection, TaggingNeedsLockedUntaggedChunks) {
  constexpr uint64_t kArea = 0x98000000;
  EXPECT_EQ(zazez_cp_tag_range(3, kArea, kArea + 0x200000), -2);  // not locked
  zazez_area_mark_locked(kArea, 0x200000, true);
  EXPECT_EQ(zazez_cp_tag_range(2, kArea, kArea + 0x200000), -4);  // tag 2 has no usage
  EXPECT_EQ(zazez_cp_tag_range(3, kArea, 0), -16);
  ASSERT_EQ(zazez_cp_tag_range(3, kArea, kArea + 0x180000), 0);
  EXPECT_EQ(zazez_cp_chunk_type(kArea), 2u);
  EXPECT_EQ(zazez_cp_chunk_type(kArea + 0x100000), 2u);
  EXPECT_EQ(zazez_cp_tagged_chunk_count(3), 2u);
  EXPECT_EQ(cpz_tag_cp_range(9, kArea, kArea + 0x100000), -2);  // already tagged with another usage
  EXPECT_FALSE(zazez_is_ns_range(kArea, 0x1000));               // locked areas are not normal-world
  EXPECT_TRUE(zazez_is_s_range(kArea, 0x200000));
  EXPECT_FALSE(zazez_is_s_range(~uint64_t{0} - 0xfff, 0x2000));  // wraps
  EXPECT_FALSE(zazez_area_overlaps_locked(kArea, 0));
  zazez_area_mark_locked(kArea, 0x200000, false);
  EXPECT_FALSE(zazez_is_s_range(kArea, 0x200000));
}

// The locked-area checks over ranges near the top of the address space:
// one that ends exactly at 2^64 is a range like any other (no chunk above
// 4 GB is locked; it is secure memory only by the open-ended secure region
// above DDR); one whose length carries it past 2^64 is refused by each
// check.
TEST_F(ContentProtection, LockedAreaChecksAtTheTopOfTheAddressSpace) {
  constexpr uint64_t kArea = 0x98000000, kMb = 0x100000;
  zazez_area_mark_locked(kArea, 2 * kMb, true);
  struct {
    const char *aim;
    uint64_t start, length;
    bool overlaps, not_fully, secure;
  } cases[] = {
      {"the locked area", kArea, 2 * kMb, true, false, true},
      {"the last megabyte, ending at 2^64", 0 - kMb, kMb, false, true, true},
      {"the last byte", ~uint64_t{0}, 1, false, true, true},
      {"from the locked area to 2^64", kArea, 0 - kArea, true, true, false},
      {"past 2^64 by one byte", 0 - kMb, kMb + 1, false, false, false},
      {"from the locked area past 2^64", kArea, ~uint64_t{0}, false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(zazez_area_overlaps_locked(c.start, c.length), c.overlaps);
    EXPECT_EQ(zazez_area_not_fully_locked(c.start, c.length), c.not_fully);
    EXPECT_EQ(zazez_is_s_range(c.start, c.length), c.secure);
  }
  zazez_area_mark_locked(kArea, 2 * kMb, false);
}

TEST_F(ContentProtection, LockSwitchTakesVmid9ReadAccessAndWipesOnRelease) {
  ASSERT_EQ(ddr_mpu_config(3, 10, 0x99000000, 0x99001000, 0, 0), 0);  // the DDR unit is up
  EXPECT_TRUE(ddr_->access(ns_read(9, 0x9A000000)));
  constexpr uint64_t kChunk4 = 0x9B000000;
  set_chunk(4, static_cast<uint32_t>(kChunk4 >> 20));
  std::memset(securehw::phys(kChunk4, 0x100000), 0x33, 0x100000);
  zazez_smc_result r{};
  uint64_t answer[3] = {1, 1, 1};
  ASSERT_EQ(smc(0x02000C0F, 0x1, {1}, answer), 0);  // through the call table
  EXPECT_EQ(answer[0], 0u);
  const uint32_t token = zazez_cp_lock_token();
  EXPECT_NE(token, 0u);
  EXPECT_EQ((unit_reg(kBimc, kUmrRead) >> 9) & 1, 0u);
  EXPECT_EQ((unit_reg(kBimc, kUmrWrite) >> 9) & 1, 1u);
  EXPECT_FALSE(ddr_->access(ns_read(9, 0x9A000000)));
  EXPECT_TRUE(ddr_->access(ns_write(9, 0x9A000000)));
  EXPECT_EQ(zazez_cp_set_lock_state(1, &r), 0);  // already engaged
  EXPECT_EQ(zazez_cp_lock_token(), token);
  zazez_log_clear();
  EXPECT_EQ(zazez_cp_tag_range(4, kChunk4, kChunk4 + 0x1000), -2);
  EXPECT_TRUE(logged("(100010d "));
  EXPECT_EQ(zazez_cp_set_lock_state(0, &r), -2);  // no wipe permission
  EXPECT_EQ(static_cast<int64_t>(r.word[0]), -2);
  EXPECT_EQ(zazez_cp_lock_token(), token);
  zazez_cp_set_wipe_on_unlock(1);
  ASSERT_EQ(zazez_smc_mp_cp_lock(0, &r), 0);
  EXPECT_EQ(zazez_cp_lock_token(), 0u);
  EXPECT_EQ(securehw::phys(kChunk4, 1)[0], 0);
  EXPECT_EQ(securehw::phys(kChunk4 + 0xfffff, 1)[0], 0);
  EXPECT_TRUE(ddr_->access(ns_read(9, 0x9A000000)));
}

TEST_F(ContentProtection, EngagingRefusesUsage2ChunksWithoutTranslation) {
  ASSERT_EQ(ddr_mpu_config(3, 10, 0x99000000, 0x99001000, 0, 0), 0);
  set_chunk(2, 0x9C0);
  zazez_log_clear();
  EXPECT_EQ(zazez_cp_set_lock_state(1, nullptr), -2);
  EXPECT_TRUE(logged("(1000106 9c000000)"));
  EXPECT_EQ(zazez_cp_lock_token(), 0u);
}

// ---- Shared-memory partitions -----------------------------------------------------

TEST_F(Access, SharedMemoryPartitionsAreLockedToTheirHostPairs) {
  constexpr uint64_t kSmem = 0x86300000;
  constexpr uint32_t kSmemSize = 0x100000;
  smem_reset();
  securehw::smem_format(kSmem, kSmemSize);
  securehw::smem_add_partition(kSmem, kSmemSize, {0x10000, 0x4000, 1, 1, 2, 64, true});
  securehw::smem_add_partition(kSmem, kSmemSize, {0x14000, 0x2000, 1, 8, 8, 64, true});
  securehw::smem_add_partition(kSmem, kSmemSize, {0x16000, 0x2000, 1, 1, 0, 64, true});
  securehw::smem_add_partition(kSmem, kSmemSize, {0x18000, 0x2000, 0, 2, 4, 64, true});  // unprotected
  smem_protect_partitions();
  // Hosts 1 and 2: partition 6 of the DDR MPU, VMIDs 4 and 5 (and 3 reading).
  expect_ns_partition(ddr_->group(6), kSmem + 0x10000, kSmem + 0x14000, 0x38, 0x30);
  // Hosts 8 and 8: partition 9, read-only.
  expect_ns_partition(ddr_->group(9), kSmem + 0x14000, kSmem + 0x16000, 0x803e, 0);
  EXPECT_EQ(ddr_->commits(5), 0u);
  EXPECT_EQ(ddr_->commits(4), 0u);
  EXPECT_TRUE(ddr_->access(ns_write(4, kSmem + 0x10000)));
  EXPECT_FALSE(ddr_->access(ns_write(6, kSmem + 0x10000)));
  EXPECT_FALSE(ddr_->access(ns_write(1, kSmem + 0x14000)));
  EXPECT_TRUE(ddr_->access(ns_read(15, kSmem + 0x14000)));
  smem_reset();
}

}  // namespace
