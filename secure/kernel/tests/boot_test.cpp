// Variants of the cold boot's security initialisation, each on a machine of
// its own (one boot per process, so each case runs in a child process that
// reports what went wrong): a failing step stops the boot with its code and
// leaves the later units untouched; the device configuration switches
// access control down on a debug device and tunes the OEM options.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "board.h"
#include "normal_world.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/drivers/pmic/pmic_dbg.h"
#include "secure/kernel/drivers/pmic/spmi_bus.h"
#include "secure/kernel/drivers/pmic/spmi_cfg.h"
#include "secure/kernel/drivers/power/sysdbg.h"
#include "secure/kernel/monitor/mon_debug.h"

namespace boot_test {

std::string log_text() {
  const uint8_t *area = securehw::phys(ZAZEZ_DIAG_AREA_BASE, ZAZEZ_DIAG_AREA_SIZE);
  uint16_t hdr[2];
  std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  return std::string(reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG), hdr[1]);
}

void expect(std::string &wrong, bool ok, const char *what) {
  if (!ok) wrong += std::string(" ") + what + ";";
}

// Runs a case in this (child) process: exits 0 when it found nothing
// wrong, else prints what it found (and the kernel's log) and exits 1.
template <typename F>
[[noreturn]] void child(F body) {
  const std::string wrong = body();
  if (wrong.empty()) {
    std::fprintf(stderr, "case ok\n");
  } else {
    std::fprintf(stderr, "%s\nkernel log:\n%s\n", wrong.c_str(), log_text().c_str());
  }
  std::fflush(stderr);
  std::_Exit(wrong.empty() ? 0 : 1);
}

class SecurityInit : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SecurityInit, VmidTableFailureStopsBeforeSmmuBamAndAccessControl) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                // Without its VMID mapping tables the step fails.
                const bool booted = nw::boot(1, nullptr, [] {
                  securehw::detach_device(securehw::vmidmt_model::kBase);
                });
                expect(wrong, !booted, "booted");
                expect(wrong, securehw::halted(0) && securehw::halt_code(0) == 0x07000079u, "halt code");
                expect(wrong, log_text().find("(700007f)\r\n(7000079)") != std::string::npos, "log codes");
                // SMMU, BAM and access control were not touched.
                expect(wrong, board::hw().apps->writes_at(0) == 0, "SMMU written");
                expect(wrong, board::hw().xpu.at(3)->commits(2) == 0, "DDR unit programmed");
                expect(wrong, board::hw().xpu.at(3)->access(board::ns_read(0, 0x86520000)), "kernel image locked");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// The loaded configuration with extra devices.
securehw::cfg_image with(std::vector<securehw::cfg_device> extra) {
  securehw::cfg_image img = board::config_image();
  for (auto &d : extra) img.devices.push_back(std::move(d));
  return img;
}

TEST_F(SecurityInit, DebugDeviceWithAccessControlDisabledProgramsNoUnit) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                securehw::cfg_device ac;
                ac.name = "/ac/xpu";
                ac.props = {board::u32_prop("disable_xpu_ac", 2)};
                const securehw::cfg_image img = with({ac});
                expect(wrong, nw::boot(1, &img), "boot failed");
                // Secure boot is off on this board, so debug is allowed.
                expect(wrong, board::hw().xpu.at(3)->commits(2) == 0, "DDR unit programmed");
                expect(wrong, board::hw().xpu.at(3)->access(board::ns_read(0, 0x86520000)), "kernel image locked");
                expect(wrong, board::hw().xpu.at(60)->access(board::ns_read(0, board::rg_page(board::units()[0], 1))),
                       "SEC_CTRL group secure");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

TEST_F(SecurityInit, OemOptionsTuneTheWatchdog) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                securehw::cfg_device oem;
                oem.name = "/tz/oem";
                oem.props = {board::u32_prop("OEM_sec_wdog_bark_time", 5000),
                             board::u32_prop("OEM_sec_wdog_bite_time", 0)};
                for (auto &p : board::loader_windows()) oem.props.push_back(p);
                const securehw::cfg_image img = with({oem});
                expect(wrong, nw::boot(1, &img), "boot failed");
                // Bark 5000 ms as configured; bite 0 takes the default 22000 ms.
                expect(wrong, (securehw::reg_read(0x004AA00C) & 0xFFFFF) == 5000u * 32, "bark");
                expect(wrong, (securehw::reg_read(0x004AA010) & 0xFFFFF) == 22000u * 32, "bite");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

TEST_F(SecurityInit, LateStepsProgramTheConfiguredRootCertificateIndex) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                securehw::cfg_device oem;
                oem.name = "/tz/oem";
                oem.props = {board::u32_prop("apps_root_cert_index", 3), board::u32_prop("msa_root_cert_index", 0),
                             board::u32_prop("oem_imem_apdp_devcfg_ver_offset", 0x10)};
                for (auto &p : board::loader_windows()) oem.props.push_back(p);
                const securehw::cfg_image img = with({oem});
                const bool booted = nw::boot(1, &img, [] { board::hw().fuses->program(0xA014C, 0x5A5A0001); });
                expect(wrong, booted, "boot failed");
                // Index 3 and its complement in the high word of raw row 0xA0140,
                // through the rail; the corrected view changes at the next reset.
                expect(wrong, board::hw().fuses->raw(0xA0144) == 0xC3000000u, "index not programmed");
                expect(wrong, board::hw().fuses->corrected(0xA0144) == 0, "corrected view changed");
                // The fuse word published to the configured IMEM location.
                uint32_t w = 0;
                std::memcpy(&w, securehw::phys(0x08601010, 4), 4);
                expect(wrong, w == 0x5A5A0001u, "fuse word not published");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// ---- PMIC arbiter configuration ----------------------------------------------------

// The board's configuration with its arbiter entries changed.
securehw::cfg_image with_arb_entries(void (*change)(std::vector<uint8_t> &entries)) {
  securehw::cfg_image img = board::config_image();
  for (auto &d : img.devices) {
    if (d.name != "/pmic/periph/kx710/PWR710") continue;
    for (auto &p : d.props) {
      if (p.name == "spmi_channel_cfg") change(img.structs[p.u]);
    }
  }
  return img;
}

struct bad_arb_config {
  const char *what;
  void (*change)(std::vector<uint8_t> &entries);
};
const bad_arb_config kBadArbConfigs[] = {
    {"owner beyond the seven EEs", [](std::vector<uint8_t> &e) { e[4] = 7; }},
    {"slave id above 15", [](std::vector<uint8_t> &e) { e[6] = 16; }},
    {"two entries for one peripheral", [](std::vector<uint8_t> &e) { std::copy(e.begin(), e.begin() + 6, e.begin() + 6); }},
};
void (*g_arb_change)(std::vector<uint8_t> &) = nullptr;

class BadArbiterConfiguration : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A configuration the arbiter set-up refuses stops the cold boot with the
// security step's codes; the bus layer still came up.
TEST_P(BadArbiterConfiguration, StopsTheBootWithTheSetUpCode) {
  g_arb_change = kBadArbConfigs[GetParam()].change;
  EXPECT_EXIT(child([] {
                std::string wrong;
                const securehw::cfg_image img = with_arb_entries(g_arb_change);
                expect(wrong, !nw::boot(1, &img), "booted");
                expect(wrong, log_text().find("(700002b)\r\n(7000080)") != std::string::npos, "log codes");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok")
      << kBadArbConfigs[GetParam()].what;
}

INSTANTIATE_TEST_SUITE_P(SecurityInit, BadArbiterConfiguration,
                         ::testing::Range(size_t{0}, sizeof(kBadArbConfigs) / sizeof(kBadArbConfigs[0])));

TEST_F(SecurityInit, MissingArbiterDeviceStopsTheBoot) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                securehw::cfg_image img = board::config_image();
                std::erase_if(img.devices, [](const securehw::cfg_device &d) {
                  return d.name == "/pmic/periph/kx710/PWR710";
                });
                expect(wrong, !nw::boot(1, &img), "booted");
                expect(wrong, log_text().find("(700002b)\r\n(7000080)") != std::string::npos, "log codes");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// ---- The system-debug path's PMIC access ------------------------------------------

const SpmiTxnRecord &last_txn() { return SpmiBus_History()->txn[SpmiBus_History()->txn_index]; }

// Bytes the bus wrote into PMIC registers since `from`: {slave, address, value}.
std::vector<std::vector<uint32_t>> pmic_writes_since(size_t from) {
  std::vector<std::vector<uint32_t>> v;
  const auto w = board::hw().arb->pmic_writes();
  for (size_t i = from; i < w.size(); ++i) v.push_back({w[i].slave, w[i].addr, w[i].value});
  return v;
}

TEST_F(SecurityInit, DebugPathBringsTheArbiterUpDynamicallyAndReachesItsPeripherals) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                if (!nw::boot(1)) return std::string("boot failed");
                securehw::bind_thread(0, 1, true);
                securehw::spmi_arb_model &arb = *board::hw().arb;
                constexpr uint64_t kArb = securehw::kSpmiArbBase;
                uint8_t b = 0;
                // Static mapping after boot: an unmapped peripheral is refused
                // after one try.
                expect(wrong, SpmiBus_Read(0x01, 0, 0x1500, &b, 1, nullptr) == SPMI_NO_CHANNEL, "static 27");
                expect(wrong, last_txn().tries == 1 && last_txn().result == SPMI_NO_CHANNEL, "one try");
                // The bring-up: master configuration, then dynamic assignment.
                expect(wrong, SpmiBus_DebugBringUp() == 1, "bring-up");
                const size_t params = securehw::reg_writes_to(kArb + 0xA100).size();
                expect(wrong, SpmiBus_DebugBringUp() == 1, "second bring-up");
                expect(wrong, securehw::reg_writes_to(kArb + 0xA100).size() == params, "configured twice");
                expect(wrong, arb.reg(0xA100) == 0x0202187Fu && arb.reg(0xA13C) == 0x002DC896u, "fixed words");
                expect(wrong, arb.reg(0xA200) == 0xFFFFu && arb.reg(0xA200 + 4 * 99) == 0x00147C28u, "parameters");
                expect(wrong, (arb.reg(0xA000) & 1) == 1 && (arb.reg(0xA010) & 1) == 1 && (arb.reg(0xA014) & 3) == 3,
                       "master enable");
                expect(wrong, (arb.reg(0xAF04) & 0x10B) == 0x109 && (arb.reg(0xF004) & 1) == 1, "start sequence");
                expect(wrong, (arb.reg(0xA018) & 0x3FF) == 0x17F, "0xA018");
                expect(wrong, (arb.reg(0xAF54) & 1) == 0 && (arb.reg(0xAF08) & 1) == 1 && (arb.reg(0xAF14) & 1) == 0,
                       "dynamic mode bits");
                expect(wrong, arb.reg(0xA700) == 0 && arb.reg(0xAB00) == 0, "owners and tree cleared");
                // The cold boot's system-debug set-up installed the table
                // (its one-time settings went out under static mapping);
                // a second init changes nothing. The settings are the reset
                // registers of 126 and 186.
                size_t from = arb.pmic_writes().size();
                expect(wrong, pmic_dbg_init() == 1, "init");
                expect(wrong, pmic_writes_since(from).empty(), "installed twice");
                pmic_dbg_set_reset_regs();
                expect(wrong, pmic_writes_since(from) == std::vector<std::vector<uint32_t>>{{0, 0x85A, 1}, {2, 0x85A, 1}},
                       "reset registers");
                // Offset 0x0B of peripheral 126 is slave 0, register 0x080B.
                arb.set_pmic_reg(0, 0x080B, 0x6C);
                expect(wrong, pmic_dbg_read(126, 0x0B, &b) == 1 && b == 0x6C, "read 126");
                // A peripheral that no channel served takes the next channel.
                arb.set_pmic_reg(1, 0x1507, 0x3E);
                expect(wrong, pmic_dbg_read(137, 0x07, &b) == 1 && b == 0x3E, "read 137");
                expect(wrong, last_txn().tries == 2, "remapped once");
                uint16_t ch = 0;
                expect(wrong, SpmiBus_FindChannel(SpmiBus_GetBus(0), 1, 0x15, &ch) == 0 &&
                                  arb.reg(0xF800 + 4u * ch) == ((1u << 16) | (0x15u << 8)), "channel identity");
                // Refused indexes reach no hardware.
                const uint32_t cmds = arb.commands();
                b = 0x77;
                expect(wrong, pmic_dbg_read(244, 0, &b) == 0 && pmic_dbg_read(0, 0, &b) == 0 &&
                                  pmic_dbg_read(300, 0, &b) == 0 && b == 0x77, "bad index read");
                const uint32_t data[2] = {0x44332211, 0x66554433};
                expect(wrong, pmic_dbg_write(126, 0x40, 9, data) == 0 && pmic_dbg_write(126, 0x40, 0, data) == 0,
                       "bad count");
                expect(wrong, arb.commands() == cmds, "a refused request reached the arbiter");
                // Six bytes: four from the first word, two from the second.
                from = arb.pmic_writes().size();
                expect(wrong, pmic_dbg_write(126, 0x40, 6, data) == 1, "write 6");
                expect(wrong, pmic_writes_since(from) == std::vector<std::vector<uint32_t>>{{0, 0x840, 0x11}, {0, 0x841, 0x22},
                                                                                          {0, 0x842, 0x33}, {0, 0x843, 0x44},
                                                                                          {0, 0x844, 0x33}, {0, 0x845, 0x44}},
                       "write 6 bytes");
                // Timer counts outside 1-128 become 127.
                from = arb.pmic_writes().size();
                pmic_dbg_timers_program(0, 200);
                pmic_dbg_timers_program(127, 128);
                const std::vector<std::vector<uint32_t>> timers = {
                    {0, 0x854, 127}, {0, 0x855, 127}, {0, 0x856, 1}, {0, 0x858, 1}, {0, 0x857, 0x80},
                    {0, 0x854, 126}, {0, 0x855, 127}, {0, 0x856, 1}, {0, 0x858, 1}, {0, 0x857, 0x80}};
                expect(wrong, pmic_writes_since(from) == timers, "timer programming");
                from = arb.pmic_writes().size();
                pmic_dbg_timers_on(0, 0);
                pmic_dbg_timers_on(0, 0);
                expect(wrong, pmic_dbg_timers_off(42) == 42 && pmic_dbg_timers_off(43) == 43, "timers off object");
                expect(wrong, pmic_writes_since(from).size() == 6 && pmic_writes_since(from).back() ==
                                  std::vector<uint32_t>{0, 0x857, 0}, "timers once");
                uint8_t dump[256];
                std::memset(dump, 0xEE, sizeof(dump));
                expect(wrong, pmic_dbg_dump(126, dump) == 1 && dump[0x0B] == 0x6C && dump[0x45] == 0x44 && dump[0] == 0,
                       "dump");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// The configuration layer run again on the booted machine with small
// configurations: lookup trees, resource groups and the master refusal.
TEST_F(SecurityInit, ArbiterConfigurationBuildsTreesAndGroupsOnTheBootedMachine) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                if (!nw::boot(1)) return std::string("boot failed");
                securehw::bind_thread(0, 1, true);
                securehw::spmi_arb_model &arb = *board::hw().arb;
                constexpr uint32_t kArb = static_cast<uint32_t>(securehw::kSpmiArbBase);
                SpmiRgCfg rg[4] = {};
                uint32_t n = 4;
                // One peripheral: one node testing bit 0.
                SpmiPeriphCfg one[1] = {{0, 0x41, 0, 1, 0xFF}};
                expect(wrong, SpmiCfg_ConfigurePeriphsWithRg(0, one, 1, rg, &n) == 0, "one entry");
                expect(wrong, ((arb.reg(0xAB00) >> 18) & 0xF) == 0 && arb.tree_lookup(0, 0x41) == 0, "one node");
                // Two peripherals differing in bit 3: a root testing bit 3 with
                // two channel branches.
                SpmiPeriphCfg two[2] = {{0, 0x48, 0, 1, 0xFF}, {0, 0x40, 0, 1, 0xFF}};
                n = 4;
                expect(wrong, SpmiCfg_ConfigurePeriphsWithRg(0, two, 2, rg, &n) == 0, "two entries");
                expect(wrong, arb.reg(0xAB00) == ((3u << 18) | (1u << 9) | 0u), "root node");
                expect(wrong, arb.tree_lookup(0, 0x48) == 0 && arb.tree_lookup(0, 0x40) == 1, "two lookups");
                // Owners {1, 1, 3}: one command group, an interrupt group per owner.
                SpmiPeriphCfg three[3] = {{0, 0x10, 0, 1, 0xFF}, {0, 0x11, 0, 1, 0xFF}, {2, 0x10, 0, 3, 0xFF}};
                n = 4;
                expect(wrong, SpmiCfg_ConfigurePeriphsWithRg(0, three, 3, rg, &n) == 0 && n == 3, "three entries");
                const SpmiRgCfg want[3] = {{1, {}, kArb + 0x1800000, 0x2000, 0, 1, {}},
                                           {0xFF, {}, kArb + 0x400000, 0x18000, 0, 2, {}},
                                           {3, {}, kArb + 0x1802000, 0x1000, 2, 2, {}}};
                for (uint32_t i = 0; i < 3; ++i) {
                  expect(wrong, rg[i].owner == want[i].owner && rg[i].start == want[i].start &&
                                    rg[i].size == want[i].size && rg[i].first == want[i].first &&
                                    rg[i].last == want[i].last, "resource group");
                }
                for (const SpmiPeriphCfg &e : three) {
                  expect(wrong, arb.tree_lookup(e.slave, e.periph) == e.channel, "tree of three");
                }
                // Too small a group array, too many entries, a duplicate.
                n = 2;
                expect(wrong, SpmiCfg_ConfigurePeriphsWithRg(0, three, 3, rg, &n) == SPMI_CFG_RG_FULL, "array full");
                expect(wrong, SpmiCfg_ConfigurePeriphsWithRg(0, three, 257, rg, &n) == SPMI_CFG_TOO_MANY, "too many");
                SpmiPeriphCfg dup[2] = {{0, 0x10, 0, 1, 0xFF}, {0, 0x10, 0, 1, 0xFF}};
                n = 4;
                expect(wrong, SpmiCfg_ConfigurePeriphsWithRg(0, dup, 2, rg, &n) != 0, "duplicate accepted");
                // A master already active refuses the full configuration.
                arb.set_reg(0xA02C, 1);
                const size_t params = securehw::reg_writes_to(kArb + 0xA100).size();
                expect(wrong, SpmiCfg_ConfigureMaster(SpmiBus_GetBus(0), 0, 1) == SPMI_BUS_BUSY, "active master");
                expect(wrong, SpmiCfg_ConfigureMaster(SpmiBus_GetBus(0), 0, 3) == SPMI_NO_CONFIG, "bad type");
                expect(wrong, securehw::reg_writes_to(kArb + 0xA100).size() == params, "parameters written");
                expect(wrong, log_text().find("Invalid config type for SPMI Master: 3") != std::string::npos,
                       "bad type logged");
                // Priority values {1, 2, 5}: two written, then 23.
                const uint8_t prios[3] = {1, 2, 5};
                arb.set_reg(0xF108, 0xAB);
                expect(wrong, SpmiCfg_SetPriorities(0, prios, 3) == SPMI_CFG_BAD_VALUE, "priority 5");
                expect(wrong, arb.reg(0xF100) == 1 && arb.reg(0xF104) == 2 && arb.reg(0xF108) == 0xAB, "priorities");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// ---- Fuse provisioning image ------------------------------------------------------

constexpr uint64_t kProvArea = 0x866F7000;

struct prov_item {
  uint16_t type;
  uint32_t row, lo, hi;
};

// A provisioning image with one main item list; `segment_offset` 0 places
// the list right after the segment table.
std::vector<uint8_t> prov_image(const std::vector<prov_item> &items, uint32_t segment_offset = 0,
                                uint32_t claimed_count = 0) {
  const uint32_t segments = 1;
  const uint32_t list = 28 + 20 * static_cast<uint32_t>(items.size());
  const uint32_t body = 32 + list;
  std::vector<uint8_t> img(body + 8 * segments + 16 + 32, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(img.data() + at, &v, 4); };
  put32(0, 0x3B7251CA);
  put32(4, 0x2A126F29);
  put32(8, 2);
  put32(12, body);
  put32(32, segments);
  const uint32_t seg = segment_offset != 0 ? segment_offset : 48 + 8 * segments;
  put32(48, seg);
  const uint32_t n = claimed_count != 0 ? claimed_count : static_cast<uint32_t>(items.size());
  const size_t l = 48 + 8 * segments;
  put32(l, 1);
  put32(l + 4, 20 * n);
  put32(l + 8, n);
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t at = l + 28 + 20 * i;
    std::memcpy(img.data() + at, &items[i].type, 2);
    put32(at + 4, items[i].row);
    put32(at + 8, items[i].lo);
    put32(at + 12, items[i].hi);
  }
  const size_t p = body + 8 * segments + 16;
  unsigned int dl = 0;
  EVP_Digest(img.data(), p, img.data() + p, &dl, EVP_sha256(), nullptr);
  return img;
}

std::vector<uint8_t> g_prov;

// The CRC-7 of the 56 data bits as a plain bit-serial division.
uint32_t crc7(uint64_t data56) {
  uint32_t r = 0;
  for (int i = 55; i >= 0; --i) {
    const uint32_t fb = ((r >> 6) ^ static_cast<uint32_t>(data56 >> i)) & 1;
    r = ((r << 1) & 0x7F) ^ (fb != 0 ? 0x23 : 0);
  }
  return r;
}

TEST_F(SecurityInit, ProvisioningImageProgramsItsRowsAndPowersOff) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                g_prov = prov_image({{0, 0xA0150, 0x11, 0x2}, {2, 0xA0160, 0, 0}});
                const bool booted = nw::boot(1, nullptr, [] {
                  std::memcpy(securehw::phys(kProvArea, g_prov.size()), g_prov.data(), g_prov.size());
                });
                expect(wrong, !booted, "booted on");
                expect(wrong, securehw::halt_code(0) == 0x06000036u, "not powered off");
                // Before the power-hold output drops, each PMIC is given its
                // action for it (mode 1: code 7 into PMIC 0, 4 into PMIC 1).
                expect(wrong, board::hw().arb->pmic_reg(0, 0x85A) == 7 && board::hw().arb->pmic_reg(2, 0x85A) == 4,
                       "PMIC reset action not set");
                const auto &f = *board::hw().fuses;
                expect(wrong, f.raw(0xA0150) == 0x11 && f.raw(0xA0154) == 0x2, "listed row not programmed");
                const uint32_t lo = f.raw(0xA0160), hi = f.raw(0xA0164);
                expect(wrong, lo != 0 || (hi & 0xFFFFFF) != 0, "random row empty");
                expect(wrong, (hi >> 24) == crc7((uint64_t{hi & 0xFFFFFF} << 32) | lo), "random row check bits");
                bool zero = true;
                for (uint32_t i = 0; i < 2048; ++i) zero = zero && securehw::phys(kProvArea, 2048)[i] == 0;
                expect(wrong, zero, "area not wiped");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// Images that must be refused before any fuse is touched, ending in the
// watchdog reset with the restart cookies.
struct bad_image {
  const char *what;
  std::vector<uint8_t> (*make)();
  const char *status_log;  // the processing status the kernel logs
};
const bad_image kBadImages[] = {
    {"digest mismatch",
     [] {
       auto i = prov_image({{0, 0xA0150, 0x11, 0}});
       i[60] ^= 1;
       return i;
     },
     "(6000037 11 9 0)"},
    {"segment past the payload", [] { return prov_image({{0, 0xA0150, 0x11, 0}}, 1900); }, "(6000037 11 6 0)"},
    {"items past the payload", [] { return prov_image({{0, 0xA0150, 0x11, 0}}, 0, 40); }, "(6000037 11 6 0)"},
};
const char *g_status_log = nullptr;

class BadProvisioningImage : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(BadProvisioningImage, IsRefusedBeforeAnyFuseIsTouched) {
  const bad_image &b = kBadImages[GetParam()];
  g_prov = b.make();
  g_status_log = b.status_log;
  EXPECT_EXIT(child([] {
                std::string wrong;
                const bool booted = nw::boot(1, nullptr, [] {
                  std::memcpy(securehw::phys(kProvArea, g_prov.size()), g_prov.data(), g_prov.size());
                });
                expect(wrong, !booted, "booted on");
                expect(wrong, securehw::halt_code(0) == 0x06000037u, "no watchdog reset");
                expect(wrong, board::hw().fuses->raw_writes() == 0, "a fuse was written");
                uint32_t cookies[2] = {};
                std::memcpy(cookies, securehw::phys(0x08600000, 8), 8);
                expect(wrong, cookies[0] == 0xE47B337Du && cookies[1] == 0xCE14091Au, "cookies");
                expect(wrong, log_text().find(g_status_log) != std::string::npos, "status");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok")
      << b.what;
}

INSTANTIATE_TEST_SUITE_P(SecurityInit, BadProvisioningImage,
                         ::testing::Range(size_t{0}, sizeof(kBadImages) / sizeof(kBadImages[0])));

// ---- System debug: the debug reset and its dumps ------------------------------------

uint32_t nw32(uint64_t pa) {
  uint32_t v = 0;
  std::memcpy(&v, nw::mem(pa, 4), 4);
  return v;
}
void nw_put32(uint64_t pa, uint32_t v) { std::memcpy(nw::mem(pa, 4), &v, 4); }
void nw_put64(uint64_t pa, uint64_t v) { std::memcpy(nw::mem(pa, 8), &v, 8); }

// The DDR controller: a self-refresh request (bit 15 of 0x0044D020) is
// taken at once.
struct ddr_controller : securehw::device_model {
  std::map<uint64_t, uint32_t> regs;
  uint32_t read(uint64_t pa) override { return regs[pa]; }
  void write(uint64_t pa, uint32_t v) override { regs[pa] = pa == 0x0044D020 ? (v & ~0x8000u) : v; }
};

// The trace sink's first block: its read-data register (offset 0x10) hands
// out the buffer's words in turn; the other registers read back.
struct trace_sink : securehw::device_model {
  std::map<uint64_t, uint32_t> regs;
  std::deque<uint32_t> fifo;
  uint32_t read(uint64_t pa) override {
    if (pa != 0x06027010) return regs[pa];
    if (fifo.empty()) return 0xFFFFFFFFu;
    const uint32_t w = fifo.front();
    fifo.pop_front();
    return w;
  }
  void write(uint64_t pa, uint32_t v) override { regs[pa] = v; }
};

// The normal world's dump table: the root's entry (id 0, type 1) names the
// sub-table; each data entry names a 64-byte record whose buffer follows.
struct dump_table {
  static constexpr uint64_t kRoot = nw::kScratch + 0x400000;
  static constexpr uint64_t kSub = kRoot + 0x1000;
  static constexpr uint64_t kRecords = kRoot + 0x4000;
  uint32_t count = 0;
  uint64_t next_buffer = kRoot + 0x10000;
  dump_table() {
    std::memset(nw::mem(kRoot, 0x10000), 0, 0x10000);
    nw_put32(kRoot + 4, 1);
    nw_put32(kRoot + 8 + 36, 1);
    nw_put64(kRoot + 8 + 40, kSub);
  }
  // A record of `size` bytes of buffer (filled with 0xEE); its address.
  uint64_t add(uint32_t id, uint64_t size) {
    const uint64_t rec = kRecords + 64ull * count;
    const uint64_t e = kSub + 8 + 48ull * count;
    nw_put32(e, id);
    nw_put64(e + 40, rec);
    ++count;
    nw_put32(kSub + 4, count);
    nw_put64(rec + 40, next_buffer);
    nw_put64(rec + 48, size);
    std::memset(nw::mem(next_buffer, size), 0xEE, size);
    next_buffer += (size + 0xFFF) & ~uint64_t{0xFFF};
    return rec;
  }
  static uint64_t buffer(uint64_t rec) {
    uint64_t b = 0;
    std::memcpy(&b, nw::mem(rec + 40, 8), 8);
    return b;
  }
  void registered() const { nw_put64(securehw::kImemBase + 0x10, kRoot); }
};

bool marked(uint64_t rec, uint32_t version, const char *name, size_t name_len) {
  return nw32(rec) == version && nw32(rec + 4) == ZAZEZ_SYSDBG_MAGIC &&
         std::memcmp(nw::mem(rec + 8, name_len), name, name_len) == 0;
}

// The final reset's own marks: the last CPU designated, the progress word
// one of the given values, the reset-debug register cleared and DDR in
// self-refresh.
void expect_final_reset(std::string &wrong, uint32_t last_cpu, std::initializer_list<uint32_t> progress) {
  expect(wrong, *zazez_sysdbg_reset_cpu_word() == last_cpu, "last CPU designated");
  const uint32_t word = nw32(ZAZEZ_SYSDBG_IMEM + ZAZEZ_SYSDBG_PROGRESS);
  expect(wrong, std::find(progress.begin(), progress.end(), word) != progress.end(), "progress word");
  expect(wrong, securehw::reg_read(ZAZEZ_SYSDBG_RESET_DEBUG_REG) == 0, "register cleared");
  const auto refresh = securehw::reg_writes_to(0x0044D020);
  expect(wrong, !refresh.empty() && (refresh.back().second & 0x8000) != 0, "self-refresh");
}

TEST_F(SecurityInit, DebugResetRunsTheDumpStepsOnEveryRunningCpuAndEndsInSelfRefresh) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                constexpr uint32_t kStub = 0x0860F000;  // where the boot loader wants the stub
                static std::shared_ptr<ddr_controller> ddr;
                static std::shared_ptr<trace_sink> sink;
                const bool booted = nw::boot(3, nullptr, [] {
                  securehw::reg_write(ZAZEZ_SYSDBG_RESET_DEBUG_REG, kStub);
                  ddr = std::make_shared<ddr_controller>();
                  sink = std::make_shared<trace_sink>();
                  securehw::attach_device(0x0044D000, 0x1000, ddr);
                  securehw::attach_device(0x06027000, 0x1000, sink);
                });
                // Armed at cold boot, and the other two CPUs came up through
                // the reset entry on the warm path all the same.
                expect(wrong, booted, "boot with three CPUs");
                if (!booted) return wrong;
                expect(wrong, securehw::reg_read(ZAZEZ_SYSDBG_RESET_DEBUG_REG) == (kStub | 1), "armed");
                expect(wrong, nw32(ZAZEZ_SYSDBG_IMEM + ZAZEZ_SYSDBG_ARMED) == 0x5D1, "armed word");
                expect(wrong, nw32(ZAZEZ_SYSDBG_IMEM + ZAZEZ_SYSDBG_PROGRESS) == 0x5D1, "progress word");
                uint64_t root = 0;
                std::memcpy(&root, nw::mem(ZAZEZ_SYSDBG_IMEM + ZAZEZ_SYSDBG_ROOT, 8), 8);
                expect(wrong, root == ZAZEZ_SYSDBG_MAGIC, "no table");
                // CPUs 1 and 2, started by CPU_ON after the arming, serve calls.
                for (uint32_t cpu : {1u, 2u}) {
                  expect(wrong, nw::smc(cpu, 0x02000A01, 0x22, {nw::kScratch, 16}).status == 0, "call on a warm CPU");
                }
                // The normal world registers its buffers.
                dump_table t;
                const uint64_t ctx0 = t.add(0x00, ZAZEZ_SYSDBG_CONTEXT_SIZE);
                const uint64_t ctx1 = t.add(0x11, ZAZEZ_SYSDBG_CONTEXT_SIZE);  // 0x10-0x1f share the slots
                const uint64_t ctx2 = t.add(0x02, ZAZEZ_SYSDBG_CONTEXT_SIZE);
                const uint64_t debug_unit = t.add(229, 4096);
                const uint64_t debug_unit_2 = t.add(229, 4096);  // the first of a kind wins
                const uint64_t small = t.add(231, 2048);
                const uint64_t tiny = t.add(230, 52);
                const uint64_t rpm = t.add(234, 0x28000);
                const uint64_t trace = t.add(240, 16);
                const uint64_t sink_regs = t.add(0x101, 4096);  // id 256, index 1
                const uint64_t log0 = t.add(0x80, 64);
                // CPU 2's context record was written by an earlier pass.
                nw_put32(ctx2, 20);
                nw_put32(ctx2 + 4, ZAZEZ_SYSDBG_MAGIC);
                t.registered();
                // What the hardware holds when the watchdog bites: CPUs 0-2
                // running, the reset reason, the registers the dumps read.
                for (uint32_t n = 0; n < 8; ++n) {
                  securehw::reg_write((n < 4 ? 0x0B188008ull : 0x0B048008ull) + 0x10000ull * n, n < 3 ? 0x80 : 0);
                }
                securehw::reg_write(0x01815008, 0x05);
                board::hw().arb->set_pmic_reg(0, 0x0808, 0x12);
                securehw::reg_write(0x06108000, 0x11111111);
                securehw::reg_write(0x06108FFC, 0x22222222);
                for (uint32_t cpu = 0; cpu < 2; ++cpu) {
                  securehw::reg_write(0x06108130 + 16 * cpu, 0xC0DE0000 + cpu);
                  securehw::reg_write(0x0610813C + 16 * cpu, 0xFFFFFF80);
                }
                securehw::reg_write(0x000B4000, 0xABCDEF01);
                securehw::reg_write(0x000B3030, 0x30303030);
                securehw::reg_write(0x00200000, 0x5A5A0001);
                securehw::reg_write(0x00227FFC, 0x5A5A0002);
                securehw::reg_write(0x06001070, 1);
                sink->regs[0x06027004] = 4;
                sink->regs[0x06027000] = 0x7777;
                sink->fifo = {0xA1, 0xA2, 0xFFFFFFFFu, 0xA4};
                const char text[] = "monitor log line\n";
                zazez_mon_log_record *mlog = zazez_mon_log();
                std::memcpy(mlog->text, text, sizeof(text) - 1);
                mlog->used = sizeof(text) - 1;
                mlog->marker = ZAZEZ_MON_LOG_MARKER;
                *zazez_mon_log_copy_pending() = 1;

                securehw::debug_reset(0);
                for (uint32_t cpu = 0; cpu < 3; ++cpu) {
                  expect(wrong, securehw::wait_halted(cpu, 20000), "a CPU did not finish");
                }
                expect(wrong, !securehw::halted(3) && !securehw::in_wfi(3), "CPU 3 was not running and stays off");
                // The last CPU reset the path and put DDR into self-refresh; the
                // progress word holds the final reset's mark unless CPU 0's or
                // CPU 1's end-of-table mark landed after it (see
                // DebugResetProgressWordTakesLateEndOfTableMarks).
                expect_final_reset(wrong, 2, {0xDEADD00D, 0x0D00, 0x0D01});
                expect(wrong, std::memcmp(nw::mem(kStub, ZAZEZ_SYSDBG_STUB_SIZE),
                                          reinterpret_cast<const void *>(&zazez_sysdbg_reset_stub),
                                          ZAZEZ_SYSDBG_STUB_SIZE) == 0, "stub copied");
                // The reset reason: GCC status 5, PMIC 126 register 8.
                const uint32_t *reason = reinterpret_cast<const uint32_t *>(
                    nw::mem(ZAZEZ_SYSDBG_IMEM + ZAZEZ_SYSDBG_RESET_REASON, 32));
                expect(wrong, reason[0] == 5 && reason[1] == 0x1200, "reset reason");
                // CPU contexts of CPUs 0 and 1; CPU 2's earlier record kept.
                for (uint64_t rec : {ctx0, ctx1}) {
                  const uint32_t cpu = rec == ctx0 ? 0 : 1;
                  const uint64_t b = dump_table::buffer(rec);
                  uint64_t pc = 0;
                  std::memcpy(&pc, nw::mem(b + 0x108, 8), 8);
                  expect(wrong, marked(rec, 20, "sysdbg", 7) && nw32(b) == 1 &&
                                    pc == (0xFFFFFF80ull << 32 | (0xC0DE0000u + cpu)), "CPU context");
                }
                expect(wrong, nw32(dump_table::buffer(ctx2)) == 0xEEEEEEEEu, "a filled record was written again");
                // Debug unit, memories, the power manager's memory.
                const uint64_t du = dump_table::buffer(debug_unit);
                expect(wrong, marked(debug_unit, 20, "SYSDBG", 6) && nw32(du) == 0x11111111 &&
                                  nw32(du + 0xFFC) == 0x22222222, "debug unit");
                expect(wrong, nw32(debug_unit_2) == 0 && nw32(dump_table::buffer(debug_unit_2)) == 0xEEEEEEEEu,
                       "second record of id 229 written");
                expect(wrong, marked(small, 20, "sysdbg", 7) && nw32(dump_table::buffer(small)) == 0xABCDEF01,
                       "id 231");
                expect(wrong, marked(tiny, 20, "sysdbg", 7) && nw32(dump_table::buffer(tiny) + 0x30) == 0x30303030,
                       "id 230");
                expect(wrong, marked(rpm, 20, "sysdbg", 7) && nw32(dump_table::buffer(rpm)) == 0x5A5A0001 &&
                                  nw32(dump_table::buffer(rpm) + 0x27FFC) == 0x5A5A0002, "id 234");
                // The trace buffer up to its first all-ones word.
                const uint64_t tb = dump_table::buffer(trace);
                expect(wrong, marked(trace, 17, "sdi", 4) && nw32(tb) == 0xA1 && nw32(tb + 4) == 0xA2 &&
                                  nw32(tb + 8) == 0xEEEEEEEEu, "trace buffer");
                // The sink's registers, words 4 and 9 not read.
                const uint64_t sr = dump_table::buffer(sink_regs);
                expect(wrong, marked(sink_regs, 17, "sdi", 4) && nw32(sr) == 0x7777 && nw32(sr + 16) == 0xEEEEEEEEu &&
                                  nw32(sr + 36) == 0xEEEEEEEEu, "trace sink registers");
                // The monitor's log, into CPU 0's record.
                expect(wrong, marked(log0, 20, "SYSDBG", 6) &&
                                  std::memcmp(nw::mem(dump_table::buffer(log0), sizeof(text) - 1), text,
                                              sizeof(text) - 1) == 0 && mlog->marker == 0, "monitor log");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// No dump table and no stub address: the reset reason is still recorded and
// nothing is dumped, but the path goes on through every running CPU as with
// a table (each cleans its caches and powers up the next); the last one
// performs the final reset, which ends spinning without a stub.
TEST_F(SecurityInit, DebugResetWithoutTableOrStubVisitsEveryRunningCpu) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                if (!nw::boot(2)) return std::string("boot failed");
                expect(wrong, (securehw::reg_read(ZAZEZ_SYSDBG_RESET_DEBUG_REG) & 1) == 1, "armed");
                for (uint32_t n = 0; n < 8; ++n) {
                  securehw::reg_write((n < 4 ? 0x0B188008ull : 0x0B048008ull) + 0x10000ull * n, n < 2 ? 0x80 : 0);
                }
                securehw::reg_write(0x01815008, 0x3E);  // a field of 0x3e gives reason word 0 = 0
                securehw::clear_reg_writes();
                securehw::debug_reset(0);
                expect(wrong, securehw::wait_halted(0, 20000), "CPU 0 did not finish");
                expect(wrong, securehw::wait_halted(1, 20000), "CPU 1 did not finish");
                expect(wrong, securehw::halt_code(0) == 0xCA11u, "CPU 0 handed the final reset on");
                expect(wrong, securehw::halt_code(1) == 0xDEADD00Du, "final reset on CPU 1 without a stub");
                expect(wrong, *zazez_sysdbg_reset_cpu_word() == 1, "CPU 1 designated");
                // CPU 0 powered up CPU 1 and no other.
                std::vector<std::pair<uint32_t, uint64_t>> ups;
                for (const securehw::event &e : securehw::events()) {
                  if (e.kind == 'w' && e.value == 0x28C) ups.emplace_back(e.cpu, e.what);
                }
                const std::vector<std::pair<uint32_t, uint64_t>> want = {{0, 0x0B198004}};
                expect(wrong, ups == want, "power-ups");
                // CPU 0 marks the table's end row (13) after it has powered up
                // CPU 1, so that mark may land after the final reset's (see
                // DebugResetProgressWordTakesLateEndOfTableMarks).
                const uint32_t progress = nw32(ZAZEZ_SYSDBG_IMEM + ZAZEZ_SYSDBG_PROGRESS);
                expect(wrong, progress == 0xDEADD00D || progress == 0x0D00, "progress dead");
                expect(wrong, securehw::reg_writes_to(0x0044D020).empty(), "self-refresh without a stub");
                expect(wrong, zazez_sysdbg_get_dump_entry(0, 0) == 0, "a dump entry without a table");
                const uint32_t *reason = reinterpret_cast<const uint32_t *>(
                    nw::mem(ZAZEZ_SYSDBG_IMEM + ZAZEZ_SYSDBG_RESET_REASON, 32));
                expect(wrong, reason[0] == 0, "reset reason");
                expect(wrong, securehw::reg_read(ZAZEZ_SYSDBG_RESET_DEBUG_REG) == 0, "register cleared");
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// With CPU 4 the first CPU of the path and CPUs 5 and 1 running too, the
// CPUs run in the order 4, 5, 1: each powers up the next, and the last one
// performs the final reset.
TEST_F(SecurityInit, DebugResetFromCpuFourVisitsFiveThenOne) {
  EXPECT_EXIT(child([] {
                std::string wrong;
                constexpr uint32_t kStub = 0x0860F000;
                static std::shared_ptr<ddr_controller> ddr;
                if (!nw::boot(6, nullptr, [] {
                      securehw::reg_write(ZAZEZ_SYSDBG_RESET_DEBUG_REG, kStub);
                      ddr = std::make_shared<ddr_controller>();
                      securehw::attach_device(0x0044D000, 0x1000, ddr);
                    })) {
                  return std::string("boot failed");
                }
                dump_table t;
                uint64_t ctx[6];
                for (uint32_t cpu = 0; cpu < 6; ++cpu) ctx[cpu] = t.add(cpu, ZAZEZ_SYSDBG_CONTEXT_SIZE);
                t.registered();
                for (uint32_t n = 0; n < 8; ++n) {
                  const bool running = n == 4 || n == 5 || n == 1;
                  securehw::reg_write((n < 4 ? 0x0B188008ull : 0x0B048008ull) + 0x10000ull * n, running ? 0x80 : 0);
                }
                // The path's topology is taken by the first CPU that needs it
                // after this (fresh) reset: CPU 4.
                zazez_sysdbg_state_reset();
                securehw::clear_reg_writes();
                securehw::debug_reset(4);
                for (uint32_t cpu : {4u, 5u, 1u}) expect(wrong, securehw::wait_halted(cpu, 20000), "a CPU did not finish");
                // Power-ups in order: CPU 4 starts 5, CPU 5 starts 1.
                std::vector<std::pair<uint32_t, uint64_t>> ups;
                for (const securehw::event &e : securehw::events()) {
                  if (e.kind == 'w' && e.value == 0x28C) ups.emplace_back(e.cpu, e.what);
                }
                const std::vector<std::pair<uint32_t, uint64_t>> want = {{4, 0x0B098004}, {5, 0x0B198004}};
                expect(wrong, ups == want, "power-up order");
                // CPU 1 performs the final reset; its mark, or a late end-of-table
                // mark of CPU 4 or 5.
                expect_final_reset(wrong, 1, {0xDEADD00D, 0x0D04, 0x0D05});
                for (uint32_t cpu = 0; cpu < 6; ++cpu) {
                  const bool ran = cpu == 4 || cpu == 5 || cpu == 1;
                  expect(wrong, marked(ctx[cpu], 20, "sysdbg", 7) == ran, "context records of the CPUs that ran");
                }
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// A point where a CPU's thread waits (at most 20 s) until the test opens it.
struct gate {
  std::mutex m;
  std::condition_variable cv;
  bool reached = false;
  bool open = false;
  void hold() {
    std::unique_lock<std::mutex> lk(m);
    reached = true;
    cv.notify_all();
    cv.wait_for(lk, std::chrono::seconds(20), [&] { return open; });
  }
  bool wait_reached() {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return reached; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    open = true;
    cv.notify_all();
  }
};

// CPUs 0, 1 and 2 run at a debug reset with the reset stub armed; the
// given hook sees every register write of the path. Returns what went wrong
// in the set-up.
std::string debug_reset_three_cpus(securehw::write_hook hook) {
  static std::shared_ptr<ddr_controller> ddr;
  if (!nw::boot(3, nullptr, [] {
        securehw::reg_write(ZAZEZ_SYSDBG_RESET_DEBUG_REG, 0x0860F000);
        ddr = std::make_shared<ddr_controller>();
        securehw::attach_device(0x0044D000, 0x1000, ddr);
      })) {
    return "boot failed;";
  }
  for (uint32_t n = 0; n < 8; ++n) {
    securehw::reg_write((n < 4 ? 0x0B188008ull : 0x0B048008ull) + 0x10000ull * n, n < 3 ? 0x80 : 0);
  }
  securehw::clear_reg_writes();
  securehw::set_write_hook(std::move(hook));
  securehw::debug_reset(0);
  return "";
}

constexpr uint64_t kPowerCpu1 = 0x0B198004, kPowerCpu2 = 0x0B1A8004;  // power-control registers
constexpr uint32_t kPowerUp = 0x28C;                                // the debug path's last power-up write

// A CPU that has powered up the next one may go on slowly: here CPU 0 is
// held right after starting CPU 1 until CPU 1 has passed the path to CPU 2
// and halted and CPU 2 is in its steps. The final reset still falls to CPU
// 2, the last CPU.
TEST_F(SecurityInit, DebugResetFinalResetStaysWithTheLastCpuWhenAnEarlierOneLags) {
  EXPECT_EXIT(child([] {
                static gate cpu0, cpu2;
                std::string wrong = debug_reset_three_cpus([](uint32_t cpu, uint64_t pa, uint32_t value) {
                  if (cpu == 0 && pa == kPowerCpu1 && value == kPowerUp) cpu0.hold();
                  if (cpu == 2 && pa == 0x004AA000) cpu2.hold();  // the next-CPU step's first write
                });
                if (!wrong.empty()) return wrong;
                expect(wrong, cpu0.wait_reached() && cpu2.wait_reached(), "CPUs 0 and 2 held");
                expect(wrong, securehw::wait_halted(1, 20000), "CPU 1 did not finish");
                cpu0.release();
                expect(wrong, securehw::wait_halted(0, 20000), "CPU 0 did not finish");
                cpu2.release();
                expect(wrong, securehw::wait_halted(2, 20000), "CPU 2 did not finish");
                // CPUs 0 and 1 wrote their last marks before CPU 2's final one.
                expect_final_reset(wrong, 2, {0xDEADD00D});
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

// Nothing orders a CPU's end-of-table mark (row 13, written after it has
// powered up the next CPU) against the final reset's 0xDEADD00D on the last
// CPU: here CPUs 0 and 1 are held after their power-ups until CPU 2 has
// performed the final reset, so the word reads 0xDEADD00D then and CPU 0's
// mark, written last, afterwards.
TEST_F(SecurityInit, DebugResetProgressWordTakesLateEndOfTableMarks) {
  EXPECT_EXIT(child([] {
                static gate cpu0, cpu1;
                std::string wrong = debug_reset_three_cpus([](uint32_t cpu, uint64_t pa, uint32_t value) {
                  if (cpu == 0 && pa == kPowerCpu1 && value == kPowerUp) cpu0.hold();
                  if (cpu == 1 && pa == kPowerCpu2 && value == kPowerUp) cpu1.hold();
                });
                if (!wrong.empty()) return wrong;
                expect(wrong, securehw::wait_halted(2, 20000), "CPU 2 did not finish");
                expect(wrong, cpu0.wait_reached() && cpu1.wait_reached(), "CPUs 0 and 1 held");
                expect_final_reset(wrong, 2, {0xDEADD00D});
                cpu1.release();
                expect(wrong, securehw::wait_halted(1, 20000), "CPU 1 did not finish");
                cpu0.release();
                expect(wrong, securehw::wait_halted(0, 20000), "CPU 0 did not finish");
                expect_final_reset(wrong, 2, {0x0D00});
                return wrong;
              }),
              ::testing::ExitedWithCode(0), "case ok");
}

}  // namespace boot_test
