// The fuse-ROM driver, the secure-boot fuse access and the fuse version
// counters over the fuse ROM model: raw and corrected rows, blowing that
// only sets bits, region and permission checks, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "cpu0_env.h"
#include "board.h"
#include "hostsub/fuse_rom_model.h"
#include "hostsub/securehw.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secboot/fuse_prov.h"
#include "secure/kernel/boot/secboot/fuse_version.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/fuse/zfprom.h"
#include "secure/kernel/drivers/pmic/pmic_arb.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace fuse_test {

class Cpu0 : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu0_up();
  }
};
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Cpu0);

class Fuses : public ::testing::Test {
 protected:
  void SetUp() override {
    rom = securehw::attach_fuse_rom();
    DAL_PropStoreReset();
    securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
    std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
    securehw::write_config_image(board::config_image());
    ASSERT_NE(DAL_GetPropDir(1), nullptr);
    pmic_zfprom_rail_load();
    secboot_fuse_reset();
    zazez_fuse_version_reset();
    for (uint64_t a = 0xA6030; a < 0xA60A0; a += 4) securehw::reg_write(a, 0);
  }
  void TearDown() override {
    securehw::detach_device(securehw::kFuseRawBase);
    pmic_arb_reset();
    secboot_fuse_reset();
  }
  std::shared_ptr<securehw::fuse_rom_model> rom;
};

TEST_F(Fuses, RowsReadFromTheRawOrTheCorrectedWindow) {
  rom->program(0xA0120, 0x11111111);
  rom->program(0xA0124, 0x22222222);
  rom->set_corrected(0xA0120, 0x33333333);
  uint32_t w[2] = {};
  ASSERT_EQ(zfprom_read_row(0xA0120, 1, w), ZFPROM_OK);
  EXPECT_EQ(w[0], 0x33333333u);
  EXPECT_EQ(w[1], 0x22222222u);
  ASSERT_EQ(zfprom_read_row(0xA0120, 0, w), ZFPROM_OK);
  EXPECT_EQ(w[0], 0x11111111u);
  struct refusal {
    uint32_t address, kind, code;
  };
  const refusal cases[] = {
      {0xA0124, 0, ZFPROM_NOT_ROW_START}, {0xA0450, 0, ZFPROM_BAD_ADDRESS}, {0xA0122, 0, ZFPROM_BAD_ADDRESS},
      {0xA0120, 2, ZFPROM_NO_REGION},     {0xA4120, 0, ZFPROM_NO_REGION},   {0xA0320, 0, ZFPROM_NOT_ROW_START},
  };
  for (const refusal &c : cases) EXPECT_EQ(zfprom_read_row(c.address, c.kind, w), c.code) << std::hex << c.address;
  EXPECT_EQ(zfprom_read_row(0xA0120, 0, nullptr), ZFPROM_NULL);
  // A region whose read permission fuse is blown is not readable.
  rom->program(0xA0130, 0x8);
  EXPECT_EQ(zfprom_read_row(0xA0138, 0, w), ZFPROM_NOT_READABLE);
}

TEST_F(Fuses, EccErrorCountsOnlyForRegionsWithErrorCorrection) {
  uint32_t w[2] = {};
  rom->set_ecc_error();
  EXPECT_EQ(zfprom_read_row(0xA01D0, 1, w), ZFPROM_OK);  // FEC off: the bit is ignored
  rom->program(0xA0410, 1u << 11);                       // FEC on for region 15
  EXPECT_EQ(zfprom_read_row(0xA01D0, 1, w), ZFPROM_ECC_ERROR);
  EXPECT_EQ(zfprom_read_row(0xA01D0, 1, w), ZFPROM_OK);  // the bit was cleared
}

TEST_F(Fuses, BlowingOnlySetsBitsAndIsRefusedWhereTheRomForbids) {
  rom->program(0xA0150, 0xF0);
  const uint32_t data[2] = {0x0F, 0x100};
  ASSERT_EQ(zfprom_write_row_with_rail(0xA0150, data), ZFPROM_OK);
  EXPECT_EQ(rom->raw(0xA0150), 0xFFu);  // the old bits stay
  EXPECT_EQ(rom->raw(0xA0154), 0x100u);
  EXPECT_EQ(rom->corrected(0xA0150), 0xF0u);  // seen after the next reset
  rom->reset();
  EXPECT_EQ(rom->corrected(0xA0150), 0xFFu);
  // Programming is off again: timer, accelerator, and the rail requests.
  EXPECT_EQ(zazez_port_mmio_read32(0xA203C), 0u);
  EXPECT_EQ(zazez_port_mmio_read32(0xA2044), 0x800u);
  EXPECT_EQ(zfprom_prog_is_enabled(), 0);
  // A write with zeros clears nothing.
  const uint32_t zero[2] = {0, 0};
  ASSERT_EQ(zfprom_write_row_with_rail(0xA0150, zero), ZFPROM_OK);
  EXPECT_EQ(rom->raw(0xA0150), 0xFFu);

  const uint32_t writes = rom->raw_writes();
  EXPECT_EQ(zfprom_write_row_with_rail(0xA4150, data), ZFPROM_NO_REGION);  // corrected window
  EXPECT_EQ(zfprom_write_row_with_rail(0xA0154, data), ZFPROM_NOT_ROW_START);
  rom->program(0xA0410, 1u << 11);
  EXPECT_EQ(zfprom_write_row_with_rail(0xA01D0, data), ZFPROM_FEC_ON);
  rom->program(0xA0134, 0x40);  // write permission of region 10 blown
  EXPECT_EQ(zfprom_write_row_with_rail(0xA0150, data), ZFPROM_NOT_WRITABLE);
  EXPECT_EQ(rom->raw_writes(), writes);  // nothing reached the ROM
  // A blow that the controller reports failed.
  rom->set_blow_status(2);
  EXPECT_EQ(zfprom_write_row_with_rail(0xA0160, data), ZFPROM_BLOW_FAILED);
  rom->set_blow_status(0);
  // Without a programming rail nothing is programmed and everything is off.
  pmic_arb_reset();
  EXPECT_EQ(zfprom_write_row_with_rail(0xA0160, data), ZFPROM_RAIL_FAILED);
  EXPECT_EQ(rom->raw(0xA0160), 0u);
  EXPECT_EQ(zazez_port_mmio_read32(0xA203C), 0u);
}

TEST_F(Fuses, SecureBootHardwareOperations) {
  uint32_t v = 0;
  uint8_t hash[32];
  for (uint32_t seg : {0u, 29u}) {
    EXPECT_EQ(secboot_hw_is_auth_enabled(seg, &v), 2u);
    EXPECT_EQ(secboot_hw_get_root_key_hash(seg, hash), 2u);
  }
  // The root-key hash from the fuse rows: 7 bytes of each of four rows, 4 of the fifth.
  securehw::reg_write(0xA6034, 0x30);  // segment 1: authentication on, hash in fuses
  for (uint32_t r = 0; r < 4; ++r) {
    rom->program(0xA01E0 + 8 * r, 0x03020100u + 0x07070707u * r);
    rom->program(0xA01E4 + 8 * r, 0xFF060504u + 0x00070707u * r);
  }
  rom->program(0xA0200, 0x1F1E1D1C);
  ASSERT_EQ(secboot_hw_get_root_key_hash(1, hash), 0u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(hash[i], i) << i;
  EXPECT_EQ(secboot_hw_is_auth_enabled(1, &v), 0u);
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(zazez_secboot_auth_enabled(1));
  // A built-in hash index above 11 selects hash 3.
  securehw::reg_write(0xA6034, 0x2C);
  ASSERT_EQ(secboot_hw_get_root_key_hash(1, hash), 0u);
  EXPECT_EQ(std::memcmp(hash, secboot_builtin_root_hashes()[3], 32), 0);
  // The root-certificate index field: 16 roots.
  securehw::reg_write(0xA6034, 0x30);
  rom->program(0xA0150, 15u << 18);
  struct idx_case {
    uint32_t byte, rc, index, enabled, count;
  };
  const idx_case cases[] = {{0x5A, 0, 10, 1, 16}, {0x5B, 3, 0, 1, 0}, {0xF0, 0, 0, 0, 0}, {0x00, 0, 0, 1, 16}};
  for (const idx_case &c : cases) {
    securehw::detach_device(securehw::kFuseRawBase);
    auto r = securehw::attach_fuse_rom();
    r->program(0xA0150, 15u << 18);
    r->program(0xA0144, c.byte << 24);
    uint32_t index = 99, enabled = 99, count = 99;
    EXPECT_EQ(secboot_hw_get_fuse_version(1, &index, &enabled, &count), c.rc) << c.byte;
    EXPECT_EQ(index, c.index) << c.byte;
    EXPECT_EQ(enabled, c.enabled) << c.byte;
    EXPECT_EQ(count, c.count) << c.byte;
  }
}

TEST_F(Fuses, RootCertificateIndexAndVersionCountersOnlyRise) {
  // Apps index 3: its byte 0xC3 in the high word of raw row 0xA0140.
  ASSERT_EQ(zazez_set_root_cert_index(3, 0), 0);
  EXPECT_EQ(rom->raw(0xA0144), 0xC3000000u);
  EXPECT_EQ(rom->raw(0xA0148), 0u);
  // A modem index of 16 programs nothing.
  EXPECT_EQ(zazez_set_root_cert_index(2, 16), 1);
  EXPECT_EQ(rom->raw(0xA0144), 0xC3000000u);
  // Versions are raised only while authentication is enforced and the field enabled.
  rom->program(0xA0138, 0x7000);  // type 7: three bits blown
  EXPECT_EQ(zazez_fuse_version_raise(7, 5), 0u);
  EXPECT_EQ(rom->raw(0xA0138), 0x7000u);
  securehw::detach_device(securehw::kFuseRawBase);
  rom = securehw::attach_fuse_rom();
  rom->program(0xA0138, 0x7000);
  rom->program(0xA4154 - 0x4000, 0x80000);  // the enable bit
  securehw::reg_write(0xA6034, 0x20);
  secboot_fuse_reset();
  ASSERT_EQ(zazez_fuse_version_raise(7, 5), 0u);
  EXPECT_EQ(rom->raw(0xA0138), 0x1F000u);
  EXPECT_EQ(zazez_fuse_version_count(7), 5u);
  // A lower version changes nothing; an unknown type has no field.
  ASSERT_EQ(zazez_fuse_version_raise(7, 2), 0u);
  EXPECT_EQ(rom->raw(0xA0138), 0x1F000u);
  EXPECT_EQ(zazez_fuse_version_raise(3, 1), FUSE_VER_NO_FIELD);
  // Type 9 spans 0xA013C (14 bits), the whole word 0xA0140 and 4 bits of 0xA0144.
  ASSERT_EQ(zazez_fuse_version_raise(9, 16), 0u);
  EXPECT_EQ(rom->raw(0xA013C), 0xFFFC0000u);
  EXPECT_EQ(rom->raw(0xA0140), 0x3u);
  uint32_t w = 0;
  EXPECT_EQ(zazez_fuse_word_read(0xA4142, &w), FUSE_VER_MISALIGNED);
  EXPECT_EQ(zazez_fuse_word_read(0xA3000, &w), FUSE_VER_REGION);
}

TEST_F(Fuses, AppsMayProgramOnlyTheRpmbProvisionedBit) {
  uint32_t status = 0;
  const uint32_t bit0[2] = {1, 0};
  const uint32_t key[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  struct refusal {
    uint32_t row;
    const uint32_t *data;
  };
  const refusal cases[] = {{0xA0140, bit0}, {0xA01E0, key}, {0xA0130, bit0}, {0xA0138, key}};
  for (const refusal &c : cases) {
    EXPECT_FALSE(zazez_fuse_write_row_allowed(c.row, c.data)) << std::hex << c.row;
    EXPECT_EQ(sekra_sys_fuse_write_row(c.row, c.data, 0, &status), -1) << std::hex << c.row;
  }
  EXPECT_TRUE(zazez_fuse_write_row_allowed(0xA0138, bit0));
  // Without a calling app whose certificate identity the configuration
  // names, even that row is refused (the allowed caller is shown on the
  // booted machine).
  EXPECT_FALSE(zazez_fuse_write_caller_allowed());
  EXPECT_EQ(sekra_sys_fuse_write_row(0xA0138, bit0, 64000, &status), -1);
  EXPECT_EQ(status, static_cast<uint32_t>(ZFPROM_NOT_WRITABLE));
  EXPECT_EQ(rom->raw_writes(), 0u);
  // The kernel's own writer programs the row; the app's read call finds it.
  ASSERT_EQ(zazez_fuse_write(0xA0138, bit0, 64000, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(rom->raw(0xA0138), 1u);
  uint32_t row[2] = {};
  ASSERT_EQ(sekra_sys_fuse_read_row(0xA0138, 0, row, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(row[0], 1u);
}

TEST(FuseProvisioning, RandomRowCheckBitsAreTheCrc7OfTheData) {
  EXPECT_EQ(zazez_fuse_row_ecc(1, 0) >> 24, 0x23u);
  EXPECT_EQ(zazez_fuse_row_ecc(0, 0), 0u);
  EXPECT_EQ(zazez_fuse_row_ecc(0x12345678, 0xFF00ABCD) & 0x80FFFFFFu, 0x0000ABCDu);  // bit 31 clear, data kept
  EXPECT_FALSE(zazez_fuse_prov_pass_matches(6, 0));  // no such pass
  EXPECT_TRUE(zazez_fuse_prov_pass_matches(0, 9));
  EXPECT_TRUE(zazez_fuse_prov_pass_matches(5, 7));
}

}  // namespace fuse_test
