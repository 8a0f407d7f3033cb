// Variants of the cold boot's security initialisation, each on a machine of
// its own (one boot per process, so each case runs in a child process that
// reports what went wrong): a failing step stops the boot with its code and
// leaves the later units untouched; the device configuration switches
// access control down on a debug device and tunes the OEM options.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board.h"
#include "normal_world.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"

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

}  // namespace boot_test
