// Platform driver pieces on the simulated machine, without a boot: MD5 of
// the low-level routines against the RFC 1321 vectors, the floating-point
// restore against the save, data-cache maintenance by set and way, the
// SPMI device's own interface slots over the bus layer, and the built-in
// configuration's records.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hostsub/securehw.h"
#include "kernel_test_env.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/dal/lowlevel.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/pmic/spmi_bus.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new kenv::Cpu0);

std::string hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// ---- MD5 ---------------------------------------------------------------------------------

std::string md5_of(const std::string &msg, size_t split) {
  zazez_md5_ctx ctx;
  zazez_md5_init(&ctx);
  const size_t first = split < msg.size() ? split : msg.size();
  zazez_md5_update(&ctx, 1, 2, msg.data(), static_cast<uint32_t>(first));
  zazez_md5_update(&ctx, 1, 2, msg.data() + first, static_cast<uint32_t>(msg.size() - first));
  uint8_t digest[16];
  zazez_md5_final(&ctx, 1, 2, digest);
  // The whole context is wiped.
  const auto *raw = reinterpret_cast<const uint8_t *>(&ctx);
  for (uint32_t i = 0; i < ZAZEZ_MD5_CTX_SIZE; ++i) EXPECT_EQ(raw[i], 0) << i;
  return hex(digest, 16);
}

TEST(Md5, Rfc1321TestSuite) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &[msg, want] : vectors) {
    // Whole, and split at every place around a block boundary.
    EXPECT_EQ(md5_of(msg, msg.size()), want) << '"' << msg << '"';
    for (size_t split : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}}) {
      EXPECT_EQ(md5_of(msg, split), want) << '"' << msg << "\" split " << split;
    }
  }
}

TEST(Md5, PaddingAroundTheLengthField) {
  // 55, 56 and 64 bytes: one block of padding, a second block (120 - 56),
  // and a block of padding alone; 1,000,000 'a' exercises the 64-bit count.
  EXPECT_EQ(md5_of(std::string(55, 'a'), 55), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(md5_of(std::string(56, 'a'), 56), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(md5_of(std::string(64, 'a'), 64), "014842d480b571495a4a0363793f7367");
  EXPECT_EQ(md5_of(std::string(1000000, 'a'), 333333), "7707d6ae4e027c70eea2a935c2296f21");
  // The count lives at offset 64 of the context, in bits, low word first.
  zazez_md5_ctx ctx;
  zazez_md5_init(&ctx);
  const std::string m(70, 'x');
  zazez_md5_update(&ctx, 0, 0, m.data(), 70);
  uint32_t words[2];
  std::memcpy(words, reinterpret_cast<const uint8_t *>(&ctx) + 64, 8);
  EXPECT_EQ(words[0], 560u);
  EXPECT_EQ(words[1], 0u);
}

TEST(Md5, AgreesWithOpenSslOnEveryLengthUpToThreeBlocks) {
  std::string msg;
  uint32_t x = 0x12345678;
  for (size_t len = 0; len <= 200; ++len) {
    unsigned char want[EVP_MAX_MD_SIZE];
    unsigned int want_len = 0;
    ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), want, &want_len, EVP_md5(), nullptr), 1);
    ASSERT_EQ(want_len, 16u);
    EXPECT_EQ(md5_of(msg, len / 3), hex(want, 16)) << len;
    x = x * 1103515245u + 12345u;
    msg += static_cast<char>(x >> 24);
  }
}

// ---- Floating-point context --------------------------------------------------------------

TEST(LowLevelRest, FloatingPointRestoreRoundTripsWithTheSave) {
  alignas(16) uint8_t saved[0x210] = {};
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPACR_EL1, 0);
  zazez_fp_save_context(saved);
  // A thread's own registers: q0-q31, FPCR, FPSR.
  alignas(16) uint8_t mine[0x210];
  for (uint32_t i = 0; i < sizeof(mine); ++i) mine[i] = static_cast<uint8_t>(i * 29 + 3);
  const uint64_t daif = zazez_port_daif_read();
  const uint64_t cpacr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1);
  zazez_fp_restore_context(mine);
  EXPECT_EQ(zazez_port_daif_read(), daif);
  EXPECT_EQ(zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1), cpacr);  // the restore leaves the trap alone
  uint32_t w0 = 0, fpsr = 0;
  std::memcpy(&w0, mine, 4);
  std::memcpy(&fpsr, mine + 0x208, 4);
  EXPECT_EQ(securehw::fp_reg_word(0, 0), w0);
  EXPECT_EQ(securehw::fp_reg_word(0, 0x208 / 4), fpsr);
  alignas(16) uint8_t again[0x210] = {};
  zazez_fp_save_context(again);
  EXPECT_EQ(std::memcmp(again, mine, sizeof(mine)), 0);
  EXPECT_EQ((zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1) >> 20) & 3, 1u);
  // And back to the first context.
  zazez_fp_restore_context(saved);
  zazez_fp_save_context(again);
  EXPECT_EQ(std::memcmp(again, saved, sizeof(saved)), 0);
  zazez_fp_restore_context(nullptr);  // nothing to load
}

// ---- Data-cache maintenance by set and way --------------------------------------------------

TEST(LowLevelRest, CleanByLevelWalksEveryWayAndSetFromTheTop) {
  struct level_case {
    uint32_t level, ways, sets, way_shift;
  };
  // L1 data: 32 KB, 4 ways of 128 sets; L2: 512 KB, 16 ways of 512 sets;
  // 64-byte lines put the set at bit 6.
  for (const level_case c : {level_case{0, 4, 128, 30}, level_case{1, 16, 512, 28}}) {
    SCOPED_TRACE(c.level);
    securehw::clear_traces();
    zazez_dcache_clean_inv_level(c.level);
    EXPECT_EQ(zazez_port_sysreg_read(ZAZEZ_SYSREG_CSSELR_EL1), uint64_t{c.level} << 1);
    const auto ops = securehw::dcache_setway_ops(0);
    ASSERT_EQ(ops.size(), size_t{c.ways} * c.sets);
    size_t k = 0;
    for (uint32_t way = c.ways; way-- > 0;) {
      for (uint32_t set = c.sets; set-- > 0; ++k) {
        const uint64_t want = (uint64_t{c.level} << 1) | (uint64_t{way} << c.way_shift) | (uint64_t{set} << 6);
        ASSERT_EQ(ops[k].second, want) << "way " << way << " set " << set;
        ASSERT_EQ(ops[k].first, static_cast<uint32_t>(ZAZEZ_CACHE_CLEAN_INVAL));
      }
    }
  }
  // A level without a cache has one line of one way: one operation.
  securehw::clear_traces();
  zazez_dcache_clean_inv_level(2);
  EXPECT_EQ(securehw::dcache_setway_ops(0).size(), 1u);
}

// ---- The SPMI device's own slots -------------------------------------------------------------

constexpr uint64_t kArb = 0x02000000;
uint64_t spmi_cmd(bool read, uint32_t ch) { return kArb + (read ? 0xC00000u : 0x400000u) + 0x1000 * 1 + 0x8000ull * ch; }

class SpmiDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    DAL_PropStoreReset();
    securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
    SpmiBus_Reset();
    DAL_EnvInit();
    for (uint32_t c = 0; c < 256; ++c) securehw::reg_write(kArb + 0xF800 + 4 * c, 0);
    // Channel 5 serves slave 1, peripheral 0x40; channel 6 slave 0 of the
    // same peripheral; channels without an identity serve slave 0, peripheral 0.
    securehw::reg_write(kArb + 0xF800 + 4 * 5, (1u << 16) | (0x40u << 8));
    securehw::reg_write(kArb + 0xF800 + 4 * 6, (0u << 16) | (0x40u << 8));
    securehw::reg_write(spmi_cmd(true, 5) + 8, 1);
    securehw::reg_write(spmi_cmd(true, 5) + 0x18, 0x44332211);
    securehw::reg_write(spmi_cmd(true, 5) + 0x1C, 0x88776655);
    securehw::reg_write(spmi_cmd(false, 5) + 8, 1);
  }
  void TearDown() override {
    SpmiBus_Reset();
    DAL_PropStoreReset();
  }
  static std::vector<uint32_t> writes(uint64_t pa) {
    std::vector<uint32_t> v;
    for (const auto &w : securehw::reg_writes_to(pa)) v.push_back(w.second);
    return v;
  }
};

TEST_F(SpmiDevice, SlotsRunTheBusForOpenClientsOnly) {
  DALHandle h = 0;
  EXPECT_EQ(DAL_DeviceAttachExByName(nullptr, "DALDEVICEID_SPMI_DEVICE", 0x00010000, &h), -1);
  ASSERT_EQ(DAL_DeviceAttachExByName(nullptr, "DALDEVICEID_SPMI_DEVICE", 0x00020005, &h), 0);
  const auto *dh = reinterpret_cast<const DALDeviceHandle *>(h);
  uint8_t buf[10] = {};
  uint32_t done = 0;
  // Not open yet: every bus slot refuses.
  EXPECT_EQ(SpmiDev_Read(h, 0x01, 0, 0x4010, buf, 10, &done), -1);
  EXPECT_EQ(SpmiDev_Write(h, 0x01, 0, 0x4010, buf, 1), -1);
  EXPECT_EQ(SpmiDev_Read(0, 0x01, 0, 0x4010, buf, 10, &done), -1);
  ASSERT_EQ(dh->vtbl->open(h, 1), 0);
  // Slot 9 through the interface table: 10 bytes as 8 + 2, the second
  // command's offset 8 further.
  const auto read = reinterpret_cast<SpmiDev_ReadFn>(dh->vtbl->own[0]);
  const size_t before = writes(spmi_cmd(true, 5)).size();
  ASSERT_EQ(read(h, 0x01, 0, 0x4010, buf, 10, &done), 0);
  EXPECT_EQ(done, 10u);
  const uint8_t want[10] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x11, 0x22};
  EXPECT_EQ(std::memcmp(buf, want, 10), 0);
  const std::vector<uint32_t> cmds = writes(spmi_cmd(true, 5));
  ASSERT_EQ(cmds.size(), before + 2);
  EXPECT_EQ(cmds[before], (1u << 27) | (0x10u << 4) | 7u);
  EXPECT_EQ(cmds[before + 1], (1u << 27) | (0x18u << 4) | 1u);
  // Slot 10: a priority write of 3 bytes through data word 0.
  const uint8_t out[3] = {0xA1, 0xB2, 0xC3};
  const auto write = reinterpret_cast<SpmiDev_WriteFn>(dh->vtbl->own[1]);
  ASSERT_EQ(write(h, 0x01, 1, 0x4020, out, 3), 0);
  EXPECT_EQ(writes(spmi_cmd(false, 5) + 0x10).back(), 0x00C3B2A1u);
  EXPECT_EQ(writes(spmi_cmd(false, 5)).back(), (1u << 26) | (0x20u << 4) | 2u);
  // Slot 14: read-modify-write keeps the bits outside the mask.
  uint8_t nv = 0;
  ASSERT_EQ(SpmiDev_ReadModifyWrite(h, 0x01, 0, 0x4030, 0xF0, 0x3C, &nv), 0);
  EXPECT_EQ(nv, (0xF0 & 0x3C) | (0x11 & ~0x3C));
  // Channel lookups: slave 0 of 0x40 is channel 6; an unserved peripheral
  // and a second bus are refused.
  EXPECT_EQ(SpmiDev_Read(h, 0x01, 0, 0x4110, buf, 1, &done), static_cast<int32_t>(SPMI_NO_CHANNEL));
  EXPECT_EQ(SpmiDev_Read(h, 0x11, 0, 0x4010, buf, 1, &done), static_cast<int32_t>(SPMI_BAD_BUS));
  EXPECT_EQ(SpmiDev_Read(h, 0x01, 0, 0x4010, nullptr, 4, &done), static_cast<int32_t>(SPMI_NO_BUFFER));
  uint16_t ch = 0;
  ASSERT_EQ(SpmiBus_FindChannel(SpmiBus_GetBus(0x00), 0, 0x40, &ch), 0u);
  EXPECT_EQ(ch, 6u);
  // Slot 11: commands never run; index 4 is not supported, index 0 finds
  // peripheral 0 served for slave 0 (no data: 15) but not for slave 1 (27).
  const auto command = reinterpret_cast<SpmiDev_CommandFn>(dh->vtbl->own[2]);
  EXPECT_EQ(command(h, 0x00, 0, 4), static_cast<int32_t>(SPMI_NOT_SUPPORTED));
  EXPECT_EQ(command(h, 0x00, 0, 0), static_cast<int32_t>(SPMI_NO_BUFFER));
  EXPECT_EQ(command(h, 0x01, 0, 0), static_cast<int32_t>(SPMI_NO_CHANNEL));
  // Channel status words.
  struct status_case {
    uint32_t status, want;
  };
  for (const status_case c : {status_case{0, SPMI_BUS_BUSY}, status_case{3, SPMI_FAILED},
                              status_case{5, SPMI_DENIED}, status_case{9, SPMI_DROPPED}}) {
    securehw::reg_write(spmi_cmd(true, 5) + 8, c.status);
    EXPECT_EQ(SpmiDev_Read(h, 0x01, 0, 0x4010, buf, 1, &done), static_cast<int32_t>(c.want)) << c.status;
  }
  securehw::reg_write(spmi_cmd(true, 5) + 8, 1);
  // Slots 12 and 13: interrupts are never enabled in this kernel.
  EXPECT_EQ(SpmiDev_RegisterIsr(h, 0x140, 256, nullptr, nullptr), -1);
  EXPECT_EQ(SpmiDev_RegisterIsr(h, 0x140, 0x01, nullptr, nullptr), static_cast<int32_t>(SPMI_UNAVAILABLE));
  EXPECT_EQ(SpmiDev_UnregisterIsr(h, 0x140, 0x01), -1);  // nothing registered
  // Slot 15.
  EXPECT_EQ(reinterpret_cast<SpmiDev_Slot15Fn>(dh->vtbl->own[6])(h), 2);
  // Closed again: refused; the last detach de-initialises the bus.
  ASSERT_EQ(dh->vtbl->close(h), 0);
  EXPECT_EQ(SpmiDev_Read(h, 0x01, 0, 0x4010, buf, 1, &done), -1);
  EXPECT_EQ(DAL_DeviceDetach(h), 0);
  EXPECT_EQ(SpmiBus_Read(0x01, 0, 0x4010, buf, 1, &done), SPMI_NOT_INIT);
}

TEST_F(SpmiDevice, ChannelChainsMapAndUnmap) {
  ASSERT_EQ(SpmiBus_Init(), 0u);
  SpmiBusRecord *b = SpmiBus_GetBus(0);
  ASSERT_NE(b, nullptr);
  // Peripheral 0x40: channel 6 (slave 0) then 5 (slave 1)... as read from the identities.
  uint16_t ch = 0;
  ASSERT_EQ(SpmiBus_FindChannel(b, 1, 0x40, &ch), 0u);
  EXPECT_EQ(ch, 5u);
  EXPECT_EQ(SpmiBus_MapChannel(b, 0xFF, 2, 0x40), static_cast<uint32_t>(SPMI_RESERVED_CHANNEL));
  EXPECT_EQ(SpmiBus_MapChannel(b, 256, 2, 0x40), static_cast<uint32_t>(SPMI_BAD_CHANNEL));
  EXPECT_EQ(SpmiBus_MapChannel(b, 0, 2, 0x40), static_cast<uint32_t>(SPMI_UNAVAILABLE));  // 0 serves peripheral 0
  ASSERT_EQ(SpmiBus_MapChannel(b, 9, 2, 0x40), 0u);  // a free channel joins the chain's tail
  ASSERT_EQ(SpmiBus_FindChannel(b, 2, 0x40, &ch), 0u);
  EXPECT_EQ(ch, 9u);
  // Taking the middle of the chain out keeps the rest reachable.
  ASSERT_EQ(SpmiBus_UnmapChannel(b, 6), 0u);
  EXPECT_EQ(SpmiBus_FindChannel(b, 0, 0x40, &ch), static_cast<uint32_t>(SPMI_NO_CHANNEL));
  ASSERT_EQ(SpmiBus_FindChannel(b, 1, 0x40, &ch), 0u);
  EXPECT_EQ(ch, 5u);
  ASSERT_EQ(SpmiBus_FindChannel(b, 2, 0x40, &ch), 0u);
  EXPECT_EQ(ch, 9u);
  ASSERT_EQ(SpmiBus_UnmapChannel(b, 5), 0u);
  ASSERT_EQ(SpmiBus_UnmapChannel(b, 9), 0u);
  EXPECT_EQ(SpmiBus_FindChannel(b, 2, 0x40, &ch), static_cast<uint32_t>(SPMI_NO_CHANNEL));
  EXPECT_EQ(SpmiBus_UnmapChannel(b, 9), 0u);  // already free
}

TEST_F(SpmiDevice, BusInterruptClearsAndRecordsEveryFlaggedChannel) {
  ASSERT_EQ(SpmiBus_Init(), 0u);
  SpmiBusRecord *b = SpmiBus_GetBus(0);
  ASSERT_NE(b, nullptr);
  // EE 1's accumulated status: channels 5 and 6 in word 0, channel 32 in
  // word 1; nothing for another EE.
  const uint64_t acc = kArb + 0x1900000 + 0x1000 * 1;
  securehw::reg_write(acc, (1u << 5) | (1u << 6));
  securehw::reg_write(acc + 4, 1u);
  securehw::reg_write(kArb + 0x1900000 + 0x1000 * 2, 1u << 9);
  const uint32_t status[3][2] = {{5, 0x03}, {6, 0x10}, {32, 0x81}};
  for (const auto &c : status) securehw::reg_write(kArb + 0x1800000 + 0x1000 * c[0] + 4, c[1]);
  SpmiBus_IsrTrampoline(b);
  for (const auto &c : status) {
    const std::vector<uint32_t> clears = writes(kArb + 0x1800000 + 0x1000 * c[0] + 8);
    ASSERT_EQ(clears.size(), 1u) << c[0];
    EXPECT_EQ(clears[0], c[1]) << c[0];
  }
  EXPECT_TRUE(writes(kArb + 0x1800000 + 0x1000 * 9 + 8).empty());
  const SpmiHistory *h = SpmiBus_History();
  for (uint32_t k = 0; k < 3; ++k) {
    const SpmiIrqRecord &r = h->irq[(h->irq_index + SPMI_IRQ_HISTORY - 2 + k) % SPMI_IRQ_HISTORY];
    EXPECT_EQ(r.channel, status[k][0]);
    EXPECT_EQ(r.status, status[k][1]);
  }
  // No bus interrupt is hooked in this kernel: registration is refused.
  SpmiIsrRecord rec{};
  EXPECT_EQ(SpmiBus_RegisterIsr(0x01, 0x40, 0x1, [](void *, uint32_t) {}, nullptr, &rec),
            static_cast<uint32_t>(SPMI_UNAVAILABLE));
  EXPECT_EQ(SpmiBus_UnregisterIsr(&rec, 0x1), static_cast<uint32_t>(SPMI_UNAVAILABLE));
  // The clocks: no clock device, so both count as on (2).
  EXPECT_EQ(SpmiBus_IsAhbClkOn(b), 2u);
  EXPECT_EQ(SpmiBus_IsSerClkOn(b), 2u);
}

// ---- Built-in configuration records ---------------------------------------------------------------

TEST(BuiltInRecords, SpmiAntiRollbackAndInterconnectRecords) {
  DAL_PropStoreReset();
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
  DALPropHandle h{};
  ASSERT_EQ(DAL_GetPropHandleByName("DALDEVICEID_SPMI_DEVICE", &h), 0);
  DALPropValue a{}, b{};
  ASSERT_EQ(DAL_GetPropValue(&h, "spmi_devices", 0, &a), 0);
  ASSERT_EQ(DAL_GetPropValue(&h, "spmi_devices", 0, &b), 0);
  EXPECT_EQ(a.type, DAL_VALUE_RECORD);
  EXPECT_GE(a.length, 32u);  // the configuration record, then the tables it points at
  EXPECT_EQ(a.value, b.value);  // one record, where its user keeps state
  const auto *cfg = reinterpret_cast<const SpmiConfig *>(a.value);
  EXPECT_EQ(cfg->bus_count, 1u);
  const auto *bus = reinterpret_cast<const SpmiBusRecord *>(cfg->buses);
  EXPECT_EQ(bus->base, 0x02000000u);
  EXPECT_EQ(bus->reserved_channel, 0xFFu);
  EXPECT_EQ(bus->reserved_flag, 1u);
  EXPECT_EQ(bus->dynamic, 0u);
  const auto *params = reinterpret_cast<const uint16_t *>(bus->params);
  EXPECT_EQ(params[0], 256u);
  EXPECT_EQ(params[7], 8u);
  const auto *clock = reinterpret_cast<const uint64_t *>(bus->clock);
  EXPECT_STREQ(reinterpret_cast<const char *>(clock[0]), "PMIC_ARB");
  EXPECT_STREQ(reinterpret_cast<const char *>(clock[2]), "gcc_spmi_ser_clk");
  EXPECT_STREQ(reinterpret_cast<const char *>(clock[3]), "gcc_spmi_ahb_clk");

  ASSERT_EQ(DAL_GetPropHandleByName("/secboot/anti_rollback", &h), 0);
  ASSERT_EQ(DAL_GetPropValue(&h, "image_version", 0, &a), 0);
  EXPECT_EQ(a.length, 176u);
  const auto *rows = reinterpret_cast<const uint32_t *>(a.value);
  EXPECT_EQ(rows[0], 0u);
  EXPECT_EQ(rows[1], 0xA4138u);
  EXPECT_EQ(rows[4], 7u);
  EXPECT_EQ(rows[7], 0x3FFF000u);

  // The boot chain's segment programming decodes to the machine's 1 GB of DDR.
  ASSERT_EQ(DAL_GetPropHandleByName("/dev/icbcfg/boot", &h), 0);
  ASSERT_EQ(DAL_GetPropValue(&h, "icb_config_data", 0, &a), 0);
  const auto *pairs = reinterpret_cast<const uint32_t *>(a.value);
  ASSERT_EQ(a.length, 4 + 8 * pairs[0]);
  securehw::reg_write(0x00401020, 0x20000100);
  for (uint32_t i = 0; i < pairs[0]; ++i) securehw::reg_write(0x00400000 + pairs[1 + 2 * i], pairs[2 + 2 * i]);
  icbcfg_channel_map st{};
  ASSERT_EQ(icbcfg_apply_config("/dev/icbcfg/boot", &st), 0);
  EXPECT_EQ(st.map[0][0].start, 0x80000000u);
  EXPECT_EQ(st.map[0][0].size, 0x40000000u);
  EXPECT_EQ(st.map[0][1].size, 0u);
  DAL_PropStoreReset();
}

}  // namespace
