// The SoC's protection hardware as the booted machine has it: the VMID
// mapping tables, both SMMUs, the BAMs, the access-control units, the
// TLMM, the fuse ROM, the PMIC arbiter with its PMICs and the crypto engine. Attached before every boot, so
// that the kernel's own start-up programs them; tests then play the bus
// masters against what the units hold. The unit list is this board's own description of the chip (bases,
// kinds and group counts), not read from the kernel.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostsub/bam_model.h"
#include "hostsub/crypto_engine_model.h"
#include "hostsub/fuse_rom_model.h"
#include "hostsub/secure_images.h"
#include "hostsub/securehw.h"
#include "hostsub/smmu_model.h"
#include "hostsub/spmi_arb_model.h"
#include "hostsub/tlmm_model.h"
#include "hostsub/xpu_model.h"

namespace board {

constexpr uint64_t kSmmuApps = 0x01E00000;
constexpr uint64_t kSmmuGpu = 0x01C40000;
constexpr uint64_t kSmmuClientCtrl = 0x01EE0000;
constexpr uint64_t kTlmmPins = 0x01010000;
constexpr uint32_t kTlmmGpios = 16;

// One access-control unit of the chip.
struct unit {
  uint32_t id;
  uint64_t base;
  bool mpu;
  uint32_t groups;
  int summary_bit;
  // Resource-group units guarding BAM pipe pages: the BAM and its first
  // pipe group.
  uint64_t bam = 0;
  uint32_t pipe_group = 0;
  uint32_t pipes = 0;
  bool msa = false;  // the unit has the MSA domain's control block
  uint32_t addr_msb = 35;  // MPUs: the highest address bit decoded
};

// Bases, kinds and group counts of the chip's units.
inline const std::vector<unit> &units() {
  static const std::vector<unit> u = {
      {60, 0xae000, false, 40, -1, 0, 0, 0, true},   {57, 0x287000, false, 40, 1},  {39, 0x4a7000, false, 40, -1},
      {8, 0x4b0000, false, 40, -1},   {6, 0x702000, false, 21, 12, 0x00704000, 13, 8},
      {63, 0x1936000, false, 40, 11}, {137, 0x1c61000, false, 40, 8}, {31, 0x1df0000, false, 40, 2},
      {40, 0x4000000, false, 40, 0},  {125, 0x7806000, false, 40, -1},
      {45, 0x7882000, false, 29, -1, 0x07884000, 13, 16}, {134, 0x7902000, false, 40, -1},
      {46, 0x7ac2000, false, 29, -1, 0x07ac4000, 13, 16}, {66, 0xa21f000, false, 40, 7},
      {69, 0x2d000, true, 20, -1},    {105, 0x2e000, true, 20, -1},   {136, 0x32000, true, 20, -1},
      {107, 0x33000, true, 20, -1},   {111, 0x34000, true, 20, -1},   {108, 0x35000, true, 20, -1},
      {109, 0x36000, true, 20, -1},   {110, 0x37000, true, 20, -1},   {72, 0x38000, true, 20, 10},
      {42, 0x53000, true, 20, -1},    {5, 0x1ff000, true, 20, 13},    {3, 0x44a000, true, 25, 5},
      {64, 0x1300000, true, 20, 9},   {55, 0x200e000, true, 24, 6, 0, 0, 0, false, 24},  {18, 0xc064000, true, 20, 4},
      {9, 0x1880000, false, 40, 3},
  };
  return u;
}

struct attached {
  std::map<uint32_t, std::shared_ptr<securehw::xpu_model>> xpu;  // by unit id
  std::shared_ptr<securehw::smmu_model> apps, gpu;
  std::shared_ptr<securehw::vmidmt_model> vmidmt;
  std::vector<std::shared_ptr<securehw::bam_model>> bams;
  std::shared_ptr<securehw::tlmm_model> tlmm;
  std::shared_ptr<securehw::fuse_rom_model> fuses;
  std::shared_ptr<securehw::spmi_arb_model> arb;
};

// The PMICs on the SPMI bus: PMIC 0 (slaves 0 and 1) and PMIC 1 (slaves 2
// and 3); the other slaves do not answer.
constexpr uint8_t kPmic0Model = 11, kPmic1Model = 37;
constexpr uint32_t kKernelEe = 1;  // the "owner" of the built-in SPMI configuration

// The arbiter as the boot chain leaves it: static mapping, and channel j
// (0-6) serving the identity peripheral (1) of slave 2j for the kernel.
inline void boot_chain_arbiter(securehw::spmi_arb_model &arb) {
  arb.set_reg(0xAF54, 1);
  for (uint32_t j = 0; j < 7; ++j) {
    arb.set_reg(0xF800 + 4 * j, ((2 * j) << 16) | (1u << 8));
    arb.set_reg(0xA700 + 4 * j, ((((2 * j) << 8) | 1u) << 16) | kKernelEe);
  }
  arb.add_pmic(0, kPmic0Model, 0, 0x10);
  arb.add_pmic(1, kPmic1Model, 2, 0x01);
  // PMIC 0's power-on block: a reset-capable block (0x804 = 1) with separate
  // type and enable registers (0x801 non-zero).
  arb.set_pmic_reg(0, 0x804, 1);
  arb.set_pmic_reg(0, 0x801, 1);
}

inline attached &hw() {
  static attached a;
  return a;
}

// Resource-group unit n guards the 4 KB page at base + 0x100000 + n x 0x1000
// unless it guards a BAM pipe page.
inline uint64_t rg_page(const unit &u, uint32_t g) { return u.base + 0x100000 + 0x1000ull * g; }

inline securehw::xpu_unit_config unit_config(const unit &u) {
  securehw::xpu_unit_config c;
  c.base = u.base;
  c.type = u.mpu ? 2 : 0;
  c.groups = u.groups;
  c.addr_msb = u.mpu ? u.addr_msb : 0;
  c.summary_bit = u.summary_bit;
  c.msa = u.msa;
  if (!u.mpu) {
    for (uint32_t g = 0; g < u.groups; ++g) {
      if (u.bam != 0 && g >= u.pipe_group && g < u.pipe_group + u.pipes) {
        const uint64_t page = u.bam + 0x13000 + 0x1000ull * (g - u.pipe_group);
        c.rg_ranges.emplace_back(page, page + 0x1000);
      } else {
        c.rg_ranges.emplace_back(rg_page(u, g), rg_page(u, g) + 0x1000);
      }
    }
  }
  return c;
}

// Attaches the whole set, fresh.
inline void attach() {
  attached &a = hw();
  securehw::detach_all_xpus();
  a.xpu.clear();
  for (const unit &u : units()) a.xpu[u.id] = securehw::attach_xpu(unit_config(u));
  a.apps = std::make_shared<securehw::smmu_model>(kSmmuApps, 128, 32);
  a.gpu = std::make_shared<securehw::smmu_model>(kSmmuGpu, 16, 8);
  securehw::attach_device(a.apps->base(), a.apps->size(), a.apps);
  securehw::attach_device(a.gpu->base(), a.gpu->size(), a.gpu);
  for (uint64_t r = kSmmuClientCtrl; r < 0x01EF2000; r += 4) securehw::reg_write(r, 0);
  a.vmidmt = std::make_shared<securehw::vmidmt_model>();
  securehw::attach_device(securehw::vmidmt_model::kBase, 0x1000 * securehw::vmidmt_model::kInstances, a.vmidmt);
  for (uint32_t inst : {2u, 4u, 35u}) a.vmidmt->identify(inst, 8, 4, true, 0, false, 0);
  for (uint32_t inst : {24u, 25u}) a.vmidmt->identify(inst, 16, 4, true, 0, false, 0);
  a.vmidmt->identify(40, 36, 6, true, 5, true, 0);
  a.bams.clear();
  const struct {
    uint64_t base;
    uint32_t pipes;
  } bams[] = {{0x07884000, 16}, {0x07ac4000, 16}, {0x0c104000, 24}, {0x07904000, 20}};
  for (const auto &b : bams) {
    securehw::bam_model_config c;
    c.base = b.base;
    c.pipes = b.pipes;
    a.bams.push_back(securehw::attach_bam_model(c));
  }
  a.tlmm = securehw::attach_tlmm_model(kTlmmPins, kTlmmGpios);
  a.fuses = securehw::attach_fuse_rom();
  a.arb = securehw::attach_spmi_arb();
  boot_chain_arbiter(*a.arb);
  securehw::ce::install(securehw::ce::kVersion53);
  // No wake-up pending at the interrupt controller or the clusters' power
  // controllers.
  securehw::reg_write(0x0B008054, 0x7FFF);
  securehw::reg_write(0x0B011204, 0xFFFFFF);
  securehw::reg_write(0x0B111204, 0xFFFFFF);
}

constexpr uint32_t kFuseRailId = 5;
constexpr uint32_t kFuseRailType = 0x616F646C;  // "ldoa"
constexpr uint64_t kBlsp1Bam = 0x07884000;
constexpr uint64_t kBlsp2Bam = 0x07ac4000;
constexpr uint32_t kSerialCore = 1;    // a core of BLSP 1 owned by the normal world (owner 3)
constexpr uint32_t kSerialCoreRg = 10;  // its resource group in unit 45

inline securehw::cfg_prop u32_prop(const std::string &n, uint32_t v) {
  securehw::cfg_prop p;
  p.name = n;
  p.type = 0x02;
  p.u = v;
  return p;
}
inline securehw::cfg_prop text_prop(const std::string &n, const std::string &t) {
  securehw::cfg_prop p;
  p.name = n;
  p.type = 0x11;
  p.text = t;
  return p;
}
inline securehw::cfg_prop bytes_prop(const std::string &n, std::vector<uint8_t> b) {
  securehw::cfg_prop p;
  p.name = n;
  p.type = 0x08;
  p.bytes = std::move(b);
  return p;
}

// The loader's windows a "/tz/oem" device must carry for the kernel to
// boot: secure apps in 64 MB from 0xA0000000 (where the normal worlds of the
// tests place the app region), peripheral firmware in 64 MB from 0x88000000.
constexpr uint64_t kAppWindow = 0xA0000000;
constexpr uint64_t kAppWindowSize = 0x04000000;
constexpr uint64_t kSubsysWindow = 0x88000000;
constexpr uint64_t kSubsysWindowSize = 0x04000000;
inline std::vector<securehw::cfg_prop> loader_windows() {
  return {u32_prop("OEM_pil_secure_app_load_region_start", static_cast<uint32_t>(kAppWindow)),
          u32_prop("OEM_pil_secure_app_load_region_size", static_cast<uint32_t>(kAppWindowSize)),
          u32_prop("OEM_pil_subsys_load_region_start", static_cast<uint32_t>(kSubsysWindow)),
          u32_prop("OEM_pil_subsys_load_region_size", static_cast<uint32_t>(kSubsysWindowSize))};
}

// The device configuration the boot chain loads for this board: two BLSPs
// of six VIK and two UART cores, and one configured VIK core owned by the
// normal world.
inline securehw::cfg_device arb_device(securehw::cfg_image &img);

inline securehw::cfg_image config_image() {
  securehw::cfg_image img;
  img.families = {0x200B};
  securehw::cfg_device g;
  g.name = "BLSP_GLOBAL_PROP";
  g.props = {u32_prop("NUM_PERIPH_BLSP_CORES", 2), u32_prop("NUM_BLSP_VIK_CORES", 6),
             u32_prop("NUM_BLSP_UART_CORES", 2),   u32_prop("BLSP1_BLSP_BAM_BASE", kBlsp1Bam),
             u32_prop("BLSP2_BLSP_BAM_BASE", kBlsp2Bam), text_prop("BLSP1_HCLK_NAME", "gcc_blsp1_ahb_clk"),
             text_prop("BLSP2_HCLK_NAME", "gcc_blsp2_ahb_clk")};
  img.devices.push_back(g);
  securehw::cfg_device d;
  d.name = "/dev/buses/vik/blsp_vik_" + std::to_string(kSerialCore + 1);
  d.props = {u32_prop("CHIP_BUS_INDEX", kSerialCore), u32_prop("IS_GPIO_PROTECTED", 0),
             bytes_prop("GPIO_NUMBERS", {4, 5, 6, 7}), bytes_prop("GPIO_RG_INDEX", {2}),
             u32_prop("SUBSYSTEM_ID", 3), u32_prop("IS_PERSISTENT", 0), u32_prop("CORE_RG_INDEX", kSerialCoreRg),
             u32_prop("BUS_PROTOCOL", 0)};
  img.devices.push_back(d);
  securehw::cfg_device t;
  t.name = "/tlmm/configs";
  t.props = {u32_prop("tlmm_total_gpio", kTlmmGpios), u32_prop("tlmm_base", 0x01000000),
             u32_prop("tlmm_offset", 0x10000)};
  img.devices.push_back(t);
  // The fuse-programming rail: LDO "ldoa" 5, with the power manager's off
  // and on request data (108 bytes each).
  securehw::cfg_device pmic;
  pmic.name = "/tz/pmic";
  securehw::cfg_prop rail;
  rail.name = "pam_zfprom_rail";
  rail.type = 0x12;
  rail.u = static_cast<uint32_t>(img.structs.size());
  std::vector<uint8_t> data(216, 0);
  data[0] = 0x00;   // off: enable 0
  data[108] = 0x01;  // on: enable 1
  img.structs.push_back(data);
  pmic.props = {u32_prop("ZFPROM_rail_id", kFuseRailId), u32_prop("ZFPROM_rail_type", kFuseRailType), rail};
  img.devices.push_back(pmic);
  img.devices.push_back(arb_device(img));
  return img;
}

// The arbiter configuration of this board (chip 68 with PMIC 1 of model 37):
// {slave, peripheral, owner EE}. The kernel (EE 1) keeps the identity and
// power-on peripherals of both PMICs; the others belong to the normal world
// (EE 0) and the modem (EE 3).
struct arb_entry {
  uint8_t slave, periph, owner;
};
inline const std::vector<arb_entry> &arb_entries() {
  static const std::vector<arb_entry> e = {{0, 0x01, 1}, {0, 0x08, 1}, {2, 0x08, 1}, {2, 0x01, 1},
                                           {0, 0x40, 0}, {1, 0x40, 0}, {2, 0x61, 3}};
  return e;
}
constexpr uint32_t kArbRgCapacity = 8;
// The MPU over the arbiter's 32 MB window (25-bit addresses).
constexpr uint32_t kArbGuardUnit = 55;
const std::vector<uint8_t> kArbPriorities = {1, 2, 3};

inline securehw::cfg_prop struct_prop(securehw::cfg_image &img, const std::string &n, std::vector<uint8_t> data) {
  securehw::cfg_prop p;
  p.name = n;
  p.type = 0x12;
  p.u = static_cast<uint32_t>(img.structs.size());
  img.structs.push_back(std::move(data));
  return p;
}

inline securehw::cfg_device arb_device(securehw::cfg_image &img) {
  securehw::cfg_device d;
  d.name = "/pmic/periph/kx710/PWR710";
  std::vector<uint8_t> entries;
  for (const arb_entry &e : arb_entries()) {
    entries.insert(entries.end(), {e.slave, e.periph, 0, 0, e.owner, 0xFF});
  }
  // One PVC port (1) with its flag and no entries.
  std::vector<uint8_t> pvc(24, 0);
  pvc[0] = 1;
  pvc[4] = 1;
  d.props = {u32_prop("spmi_channel_cfg_size", static_cast<uint32_t>(arb_entries().size())),
             struct_prop(img, "spmi_channel_cfg", entries),
             u32_prop("rg_cfg_size", kArbRgCapacity),
             struct_prop(img, "spmi_rg_config", std::vector<uint8_t>(16 * kArbRgCapacity, 0)),
             struct_prop(img, "tz_mpu_rg_cfg", std::vector<uint8_t>(32 * kArbRgCapacity, 0)),
             u32_prop("pmic_arb_hal_id_xpu", kArbGuardUnit),
             u32_prop("number_pvc_port", 1),
             struct_prop(img, "pvc_port_cfg", pvc),
             u32_prop("number_priorities", static_cast<uint32_t>(kArbPriorities.size())),
             struct_prop(img, "arb_priority_cfg", kArbPriorities)};
  return d;
}

// A normal-world bus access by a VMID.
inline securehw::xpu_access ns_read(uint32_t vmid, uint64_t addr) { return {vmid, addr, false, true, false, 0x40}; }
inline securehw::xpu_access ns_write(uint32_t vmid, uint64_t addr) { return {vmid, addr, true, true, false, 0x41}; }

}  // namespace board
