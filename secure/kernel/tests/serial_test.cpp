// The serial buses of the secure world on the simulated machine: core
// ownership and its hand-over, the I2C driver against an EEPROM on the bus,
// and the SPI driver over a loopback wire with its data moved by a small
// DMA stand-in between memory and the core's FIFOs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hostsub/secure_images.h"
#include "hostsub/securehw.h"
#include "kernel_test_env.h"
#include "hostsub/serial_models.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/drivers/buses/blsp_owner.h"
#include "secure/kernel/drivers/buses/i2c.h"
#include "secure/kernel/drivers/buses/serial_platform.h"
#include "secure/kernel/drivers/buses/spi.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/rpm/rpm.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

int32_t sekra_kmod_i2c_open(sekra_arg &out);

namespace {

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new kenv::Cpu0);

constexpr uint64_t kI2cCore = 0x78B5000;  // bus 0x02000021, core 0
constexpr uint64_t kSpiCore = 0x78B6000;  // "/dev/buses/spi_2", core 1
constexpr uint32_t kBam1 = 0x07884000, kBam2 = 0x07AC4000;
constexpr uint8_t kEeprom = 0x50;

// The value the kernel last wrote to a register (0 when it wrote none).
uint32_t last_write(uint64_t pa) {
  const auto w = securehw::reg_writes_to(pa);
  return w.empty() ? 0 : w.back().second;
}

// ---- What the other drivers do, recorded -------------------------------------------

struct xpu_call {
  uint32_t xpu, index, flags, mask_a, mask_b, secure;
};
struct mpu_call {
  uint32_t xpu, group;
  uint64_t start, end;
  uint32_t rmask, wmask;
};
struct bam_owner_call {
  uint64_t base;
  uint32_t pipe, vmid, ee, stream;
};
struct fake_pipe {
  uint32_t pipe, direction;
  bool enabled = false;
  std::vector<std::pair<uint64_t, uint32_t>> queued;
};

struct recorder {
  std::vector<xpu_call> xpu;
  std::vector<mpu_call> mpu;
  std::vector<bam_owner_call> bam_owner;
  std::vector<std::string> gpio_names;
  std::vector<uint32_t> gpio_restored, gpio_released;
  bool fail_xpu = false;
  bool bam_never_done = false;
  std::array<fake_pipe, 4> pipes{};
  uint32_t pipes_open = 0;
  void clear_calls() {
    xpu.clear();
    mpu.clear();
    bam_owner.clear();
  }
};
recorder g_rec;

int32_t fake_gpio_get_id(const char *name, uint32_t *handle) {
  g_rec.gpio_names.emplace_back(name);
  *handle = static_cast<uint32_t>(g_rec.gpio_names.size());
  return 0;
}
int32_t fake_gpio_config(uint32_t, const void *settings) { return settings != nullptr ? 0 : -1; }
int32_t fake_gpio_restore(uint32_t h) {
  g_rec.gpio_restored.push_back(h);
  return 0;
}
int32_t fake_gpio_release(uint32_t h) {
  g_rec.gpio_released.push_back(h);
  return 0;
}

uint64_t g_bam_client = 0;
void *fake_bam_init(uint64_t base, uint32_t threshold, uint32_t ee) {
  if (base != kBam1 || threshold != 0x2000 || ee != 0) return nullptr;
  return &g_bam_client;
}
int32_t fake_bam_deinit(void *, uint8_t) { return 0; }
void *fake_pipe_open(void *client, uint32_t pipe, uint32_t options, uint32_t direction, uint64_t ring, uint32_t size) {
  if (client != &g_bam_client || options != 0x21 || ring == 0 || size != 256 || g_rec.pipes_open >= 4) return nullptr;
  fake_pipe &p = g_rec.pipes[g_rec.pipes_open++];
  p = fake_pipe{pipe, direction, false, {}};
  return &p;
}
int32_t fake_pipe_close(void *) { return 0; }
int32_t fake_pipe_enable(void *p) {
  static_cast<fake_pipe *>(p)->enabled = true;
  return 0;
}
int32_t fake_pipe_disable(void *p) {
  static_cast<fake_pipe *>(p)->enabled = false;
  return 0;
}
int32_t fake_pipe_transfer(void *p, uint64_t phys, uint32_t size, uint32_t flags, uint64_t) {
  auto *fp = static_cast<fake_pipe *>(p);
  if (!fp->enabled || (fp->direction == 0 ? flags != 0xD00 : flags != 0xC00)) return 1;
  fp->queued.emplace_back(phys, size);
  return 0;
}
// The data mover: out of memory into the core's output FIFO, and from its
// input FIFO into memory, four bytes per FIFO word, least significant first.
int32_t fake_pipe_poll(void *p, uint32_t *event) {
  auto *fp = static_cast<fake_pipe *>(p);
  *event = 0;
  if (g_rec.bam_never_done || fp->queued.empty()) return 0;
  const auto [phys, size] = fp->queued.front();
  uint8_t *mem = securehw::phys(phys, size);
  const uint32_t words = (size + 3) / 4;
  if (fp->direction == 0) {
    for (uint32_t w = 0; w < words; ++w) {
      uint32_t v = 0;
      std::memcpy(&v, mem + 4 * w, std::min<uint32_t>(4, size - 4 * w));
      zazez_port_mmio_write32(kSpiCore + 0x110, v);
    }
  } else {
    if (zazez_port_mmio_read32(kSpiCore + 0x214) < words) return 0;
    for (uint32_t w = 0; w < words; ++w) {
      const uint32_t v = zazez_port_mmio_read32(kSpiCore + 0x218);
      std::memcpy(mem + 4 * w, &v, std::min<uint32_t>(4, size - 4 * w));
    }
  }
  fp->queued.erase(fp->queued.begin());
  *event = 1;
  return 0;
}
int32_t fake_bam_owner(uint64_t base, uint32_t pipe, uint32_t vmid, uint32_t ee, uint32_t stream) {
  g_rec.bam_owner.push_back({base, pipe, vmid, ee, stream});
  return 0;
}
int32_t fake_xpu(uint32_t xpu, uint32_t index, uint32_t flags, uint32_t a, uint32_t b, uint32_t secure) {
  g_rec.xpu.push_back({xpu, index, flags, a, b, secure});
  return g_rec.fail_xpu ? 5 : 0;
}
int32_t fake_mpu(uint32_t xpu, uint32_t group, uint64_t start, uint64_t end, uint32_t r, uint32_t w) {
  g_rec.mpu.push_back({xpu, group, start, end, r, w});
  return 0;
}

const zazez_serial_platform kFakes = {
    fake_gpio_get_id, fake_gpio_config, fake_gpio_restore, fake_gpio_release, fake_bam_init, fake_bam_deinit,
    fake_pipe_open,   fake_pipe_close,  fake_pipe_enable,  fake_pipe_disable, fake_pipe_transfer, fake_pipe_poll,
    fake_bam_owner,   fake_xpu,         fake_mpu};

// ---- The loaded device configuration ------------------------------------------------

securehw::cfg_prop U(const std::string &n, uint32_t v) {
  securehw::cfg_prop p;
  p.name = n;
  p.type = 0x02;
  p.u = v;
  return p;
}
securehw::cfg_prop S(const std::string &n, const std::string &t) {
  securehw::cfg_prop p;
  p.name = n;
  p.type = 0x11;
  p.text = t;
  return p;
}
securehw::cfg_prop B(const std::string &n, std::vector<uint8_t> b) {
  securehw::cfg_prop p;
  p.name = n;
  p.type = 0x08;
  p.bytes = std::move(b);
  return p;
}
securehw::cfg_prop R(const std::string &n, uint32_t index) {
  securehw::cfg_prop p;
  p.name = n;
  p.type = 0x12;
  p.u = index;
  return p;
}

securehw::cfg_device vik(uint32_t core, uint32_t owner, uint32_t persistent, uint32_t protect,
                         std::vector<uint8_t> pins, std::vector<uint8_t> groups, uint32_t core_rg) {
  securehw::cfg_device d;
  d.name = "/dev/buses/vik/blsp_vik_" + std::to_string(core + 1);
  d.props = {U("CHIP_BUS_INDEX", core), U("IS_GPIO_PROTECTED", protect), B("GPIO_NUMBERS", std::move(pins)),
             B("GPIO_RG_INDEX", std::move(groups)), U("SUBSYSTEM_ID", owner), U("IS_PERSISTENT", persistent),
             U("CORE_RG_INDEX", core_rg), U("BUS_PROTOCOL", 0)};
  return d;
}

securehw::cfg_image serial_image() {
  securehw::cfg_image img;
  img.families = {0x200B};
  securehw::cfg_device g;
  g.name = "BLSP_GLOBAL_PROP";
  g.props = {U("NUM_PERIPH_BLSP_CORES", 2), U("NUM_BLSP_VIK_CORES", 6), U("NUM_BLSP_UART_CORES", 2),
             U("BLSP1_BLSP_BAM_BASE", kBam1), U("BLSP2_BLSP_BAM_BASE", kBam2),
             S("BLSP1_HCLK_NAME", "gcc_blsp1_ahb_clk"), S("BLSP2_HCLK_NAME", "gcc_blsp2_ahb_clk")};
  img.devices.push_back(g);
  img.devices.push_back(vik(0, 3, 0, 1, {0, 1, 2, 3}, {14}, 9));     // the I2C bus's core
  img.devices.push_back(vik(1, 3, 0, 0, {4, 5, 6, 7}, {2}, 10));     // the SPI core
  img.devices.push_back(vik(3, 3, 1, 0, {12, 13}, {0}, 11));         // persistent
  img.devices.push_back(vik(7, 6, 0, 1, {10, 11, 20}, {0, 1}, 12));  // BLSP 2, two pin runs
  img.devices.push_back(vik(8, 0, 0, 1, {10, 11, 20}, {0}, 13));     // two runs, one group
  securehw::cfg_device spi;
  spi.name = "/dev/buses/spi_2";
  spi.props = {U("VIK_CORE_NUM", 2), U("VIK_BASE_ADDR", static_cast<uint32_t>(kSpiCore)), U("SW_ENABLE_BAM", 1),
               U("BAM_BLSP_ID", 1), U("BAM_BASE_ADDR", kBam1), U("BAM_INTERRUPT_ID", 270),
               U("BAM_TX_PIPE_NUM", 6), U("BAM_RX_PIPE_NUM", 7), S("CHIP_HCLK_NAME", "gcc_blsp1_ahb_clk"),
               S("CHIP_APP_CLK_NAME", "gcc_blsp1_vik2_spi_apps_clk"), S("gpio_spi_clk_str", "blsp_spi_clk[2]"),
               R("GpioClkConfig", 0), S("gpio_spi_mosi_str", "blsp_spi_mosi[2]"), R("GpioMosiConfig", 0),
               S("gpio_spi_miso_str", "blsp_spi_miso[2]"), R("GpioMisoConfig", 0),
               S("gpio_spi_cs_str", "blsp_spi_cs[2]"), R("GpioCsConfig", 0)};
  img.devices.push_back(spi);
  img.structs.push_back({1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  return img;
}

class Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    DAL_PropStoreReset();
    std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
    securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
    securehw::write_config_image(serial_image());
    ASSERT_NE(DAL_GetPropDir(1), nullptr);  // start-up selects directories 1 and 3
    Clock_Reset();
    zazez_rpm_reset();
    securehw::reg_write(ZAZEZ_RPM_READY_REG, 2);
    securehw::reg_write(0x01821000, 1u << 30);
    g_rec = recorder{};
    zazez_serial_platform_set(&kFakes);
    securehw::attach_i2c_eeprom(kI2cCore, kEeprom);
    securehw::attach_spi_loopback(kSpiCore);
    spi_reset();
    zazez_blsp_reset();
    ASSERT_EQ(zazez_blsp_init(), 0);
    g_rec.clear_calls();
  }
  void TearDown() override {
    zazez_blsp_reset();
    zazez_serial_platform_set(nullptr);
    securehw::detach_device(kI2cCore);
    securehw::detach_device(kSpiCore);
    DAL_PropStoreReset();
  }
};

// ---- Ownership ------------------------------------------------------------------------------

TEST_F(Serial, BootGivesEachConfiguredCoreItsOwnerAndProtection) {
  g_rec = recorder{};
  zazez_blsp_reset();
  ASSERT_EQ(zazez_blsp_init(), 0);
  uint32_t o = 0;
  ASSERT_EQ(zazez_blsp_get_default_owner(0, &o), 0);
  EXPECT_EQ(o, 3u);
  ASSERT_EQ(zazez_blsp_get_default_owner(7, &o), 0);
  EXPECT_EQ(o, 6u);
  ASSERT_EQ(zazez_blsp_get_default_owner(2, &o), 0);
  EXPECT_EQ(o, 0xFFFFFFFFu);  // no device: skipped
  EXPECT_EQ(zazez_blsp_get_default_owner(12, &o), 16);
  EXPECT_EQ(zazez_blsp_get_default_owner(0xFFFFFFFF, &o), 16);
  EXPECT_EQ(zazez_blsp_get_default_owner(0, nullptr), 16);
  // Core 0: BLSP 1, pipe pair 2 (the two UART pairs come first), streams 32 + pipe.
  ASSERT_GE(g_rec.bam_owner.size(), 2u);
  EXPECT_EQ(g_rec.bam_owner[0].base, kBam1);
  EXPECT_EQ(g_rec.bam_owner[0].pipe, 4u);
  EXPECT_EQ(g_rec.bam_owner[1].pipe, 5u);
  EXPECT_EQ(g_rec.bam_owner[0].stream, 36u);
  EXPECT_EQ(g_rec.bam_owner[0].vmid, 3u);
  EXPECT_EQ(g_rec.bam_owner[0].ee, 0u);
  ASSERT_GE(g_rec.xpu.size(), 1u);
  EXPECT_EQ(g_rec.xpu[0].xpu, 45u);
  EXPECT_EQ(g_rec.xpu[0].index, 9u);
  EXPECT_EQ(g_rec.xpu[0].flags, 0x410u);
  EXPECT_EQ(g_rec.xpu[0].mask_a, 0x8u);
  EXPECT_EQ(g_rec.xpu[0].secure, 0u);
  // Its pins 0-3 are one run in TLMM group 14.
  ASSERT_GE(g_rec.mpu.size(), 1u);
  EXPECT_EQ(g_rec.mpu[0].xpu, 64u);
  EXPECT_EQ(g_rec.mpu[0].group, 14u);
  EXPECT_EQ(g_rec.mpu[0].start, 0x01000000u);
  EXPECT_EQ(g_rec.mpu[0].end, 0x01004000u);
  // Core 7 sits in BLSP 2 (pair 2 + 1, streams from 49) with owner 6's VMID and EE;
  // its pins 10, 11 and 20 are two runs in groups 0 and 1.
  bool saw7 = false;
  for (const bam_owner_call &c : g_rec.bam_owner) {
    if (c.base == kBam2 && (c.pipe == 6 || c.pipe == 7)) {
      EXPECT_EQ(c.vmid, 5u);
      EXPECT_EQ(c.ee, 1u);
      EXPECT_EQ(c.stream, 49 + c.pipe);
      saw7 = true;
    }
  }
  EXPECT_TRUE(saw7);
  ASSERT_EQ(g_rec.mpu.size(), 3u);
  EXPECT_EQ(g_rec.mpu[1].start, 0x0100A000u);
  EXPECT_EQ(g_rec.mpu[1].end, 0x0100C000u);
  EXPECT_EQ(g_rec.mpu[2].group, 1u);
  EXPECT_EQ(g_rec.mpu[2].start, 0x01014000u);
  EXPECT_EQ(g_rec.mpu[2].rmask, 0x20u);
}

TEST_F(Serial, HandOverToTheSecureWorldAndTheRefusals) {
  // The secure world takes core 0 (the kernel's hand-over) with a secure group.
  ASSERT_EQ(zazez_blsp_set_owner(0, ZAZEZ_BLSP_OWNER_SECURE), 0);
  EXPECT_TRUE(zazez_blsp_secure_owned(0));
  ASSERT_EQ(g_rec.xpu.size(), 1u);
  EXPECT_EQ(g_rec.xpu[0].secure, 1u);
  EXPECT_EQ(g_rec.xpu[0].mask_a, 0x4u);
  EXPECT_EQ(g_rec.bam_owner[0].vmid, 2u);
  EXPECT_EQ(g_rec.bam_owner[0].ee, 3u);
  g_rec.clear_calls();
  // The normal world can neither take it back nor hand a core to the secure world.
  EXPECT_EQ(zazez_smc_blsp_set_owner(0, 3, nullptr), -4);
  EXPECT_EQ(zazez_smc_blsp_set_owner(0, 0, nullptr), -4);
  EXPECT_EQ(zazez_smc_blsp_set_owner(1, 1, nullptr), -4);
  EXPECT_TRUE(g_rec.xpu.empty());
  EXPECT_TRUE(zazez_blsp_secure_owned(0));
  EXPECT_FALSE(zazez_blsp_secure_owned(1));
  // Bad indexes and owners.
  for (uint32_t c : {12u, 13u, 14u, 19u, 0xFFFFFFFFu}) EXPECT_EQ(zazez_blsp_set_owner(c, 3), 16) << c;
  EXPECT_EQ(zazez_blsp_set_owner(6, 3), -1);  // a valid core without a device
  EXPECT_EQ(zazez_smc_blsp_set_owner(12, 3, nullptr), 16);
  EXPECT_EQ(zazez_smc_blsp_set_owner(uint64_t{1} << 32, 3, nullptr), 16);
  for (uint32_t o : {2u, 4u, 5u, 7u, 100u}) EXPECT_EQ(zazez_smc_blsp_set_owner(1, o, nullptr), -4) << o;
  // A persistent core takes only its configured owner once boot is over.
  EXPECT_EQ(zazez_smc_blsp_set_owner(3, 3, nullptr), 0);
  EXPECT_EQ(zazez_smc_blsp_set_owner(3, 6, nullptr), -4);
  EXPECT_EQ(zazez_blsp_set_owner(3, 1), -4);
  EXPECT_TRUE(g_rec.xpu.empty());
  // The secure world gives core 0 back: owner 0 opens it to everyone and
  // the table says so, so no secure transfer runs on it any more.
  ASSERT_EQ(zazez_blsp_set_owner(0, 0), 0);
  uint32_t o = 0;
  ASSERT_EQ(zazez_blsp_current_owner(0, &o), 0);
  EXPECT_EQ(o, 0u);
  EXPECT_FALSE(zazez_blsp_secure_owned(0));
  EXPECT_TRUE(g_rec.mpu.empty());  // no pin protection for owner 0
  EXPECT_EQ(g_rec.xpu.back().mask_a, 0xffffffu);
  // Pins 10, 11 and 20 are two runs; with one group the second is refused
  // (the first run's group stays programmed: no rollback).
  g_rec.clear_calls();
  EXPECT_EQ(zazez_blsp_set_owner(8, 3), 16);
  EXPECT_EQ(g_rec.mpu.size(), 1u);
  ASSERT_EQ(zazez_blsp_current_owner(8, &o), 0);
  EXPECT_EQ(o, 0u);  // its configured owner 0, set at boot
  // A failing protection step leaves the owner as it was.
  g_rec.fail_xpu = true;
  EXPECT_EQ(zazez_blsp_set_owner(1, 1), -1);
  EXPECT_FALSE(zazez_blsp_secure_owned(1));
  g_rec.fail_xpu = false;
  // Without ownership set up nothing is handed over or read.
  zazez_blsp_reset();
  EXPECT_EQ(zazez_blsp_set_owner(0, 1), -1);
  EXPECT_EQ(zazez_smc_blsp_set_owner(0, 3, nullptr), 16);
  EXPECT_EQ(zazez_blsp_get_owner(0, &o), 16);
  EXPECT_FALSE(zazez_blsp_secure_owned(0));
}

TEST_F(Serial, MissingGlobalConfigurationFailsTheSetUp) {
  securehw::cfg_image img = serial_image();
  img.devices[0].props.pop_back();  // no BLSP2_HCLK_NAME
  DAL_PropStoreReset();
  std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
  securehw::write_config_image(img);
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  zazez_blsp_reset();
  EXPECT_EQ(zazez_blsp_init(), -1);
  EXPECT_FALSE(zazez_blsp_secure_owned(0));
  uint32_t o = 0;
  EXPECT_EQ(zazez_blsp_get_default_owner(0, &o), 16);
}

// ---- I2C ---------------------------------------------------------------------------------------

struct i2c_session {
  i2c_context *ctx = nullptr;
  void open() {
    ASSERT_EQ(zazez_blsp_set_owner(0, ZAZEZ_BLSP_OWNER_SECURE), 0);
    ASSERT_EQ(i2c_open(0x02000021, &ctx), 0u);
    ASSERT_EQ(i2c_set_power(ctx, 2), 0u);
  }
  ~i2c_session() {
    if (ctx != nullptr) {
      i2c_set_power(ctx, 0);
      i2c_close(ctx);
    }
  }
};

i2c_buffer buf_of(void *p, uint32_t n) { return i2c_buffer{reinterpret_cast<uintptr_t>(p), n}; }

TEST_F(Serial, EepromWriteThenReadBackThroughTheDriver) {
  i2c_session s;
  s.open();
  const i2c_bus_config fast = {400, 2500};
  // Write: the pointer byte 0x10, then 20 data bytes, from two buffers.
  uint8_t ptr = 0x10;
  std::vector<uint8_t> data(20);
  for (uint32_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  const i2c_buffer wbufs[2] = {buf_of(&ptr, 1), buf_of(data.data(), 20)};
  const i2c_transfer_desc w = {wbufs, 21, kEeprom, 1, 0};
  uint32_t count = 0;
  ASSERT_EQ(i2c_transfer(s.ctx, &w, &fast, &count), 0u);
  EXPECT_EQ(count, 21u);
  const std::vector<uint8_t> mem = securehw::i2c_eeprom_contents(kI2cCore);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), mem.begin() + 0x10));
  EXPECT_EQ(mem[0x0F], 0xFF);
  EXPECT_EQ(mem[0x24], 0xFF);
  // The stream: start, address, last-chunk tag with stop, length, data.
  std::vector<uint8_t> st = securehw::i2c_core_stream(kI2cCore);
  ASSERT_GE(st.size(), 4u);
  EXPECT_EQ(st[0], 0x81);
  EXPECT_EQ(st[1], kEeprom << 1);
  EXPECT_EQ(st[2], 0x83);
  EXPECT_EQ(st[3], 21);
  EXPECT_EQ(last_write(kI2cCore + 0x400), 0x05000015u);  // 19.2 MHz / (2 x 400 kHz) = 24
  // Random read: the pointer written without a stop, then 20 bytes read.
  std::vector<uint8_t> back(20, 0);
  const i2c_buffer pbuf = buf_of(&ptr, 1);
  const i2c_buffer rbuf = buf_of(back.data(), 20);
  const i2c_transfer_desc rd[2] = {{&pbuf, 1, kEeprom, 1, 1}, {&rbuf, 20, kEeprom, 0, 0}};
  const i2c_batch batch = {rd, 2};
  i2c_result res{};
  ASSERT_EQ(i2c_batch_transfer(s.ctx, &batch, &fast, &res), 0u);
  EXPECT_EQ(res.status, 0u);
  EXPECT_EQ(res.written, 1u);
  EXPECT_EQ(res.read, 20u);
  EXPECT_EQ(back, data);
  st = securehw::i2c_core_stream(kI2cCore);
  const std::vector<uint8_t> want = {0x81, kEeprom << 1, 0x82, 1, 0x10, 0x81, (kEeprom << 1) | 1, 0x87, 20};
  ASSERT_GE(st.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), st.begin()));
  EXPECT_EQ(securehw::i2c_eeprom_pointer(kI2cCore), 0x24);
}

TEST_F(Serial, LongReadsSplitIntoChunksAndUseBlockMode) {
  i2c_session s;
  s.open();
  std::vector<uint8_t> mem(256);
  for (uint32_t i = 0; i < 256; ++i) mem[i] = static_cast<uint8_t>(i * 7 + 1);
  // Fill the EEPROM through the bus in chunks of 16 bytes from address 0.
  for (uint32_t at = 0; at < 256; at += 16) {
    std::vector<uint8_t> chunk = {static_cast<uint8_t>(at)};
    chunk.insert(chunk.end(), mem.begin() + at, mem.begin() + at + 16);
    const i2c_buffer b = buf_of(chunk.data(), 17);
    const i2c_transfer_desc w = {&b, 17, kEeprom, 1, 0};
    uint32_t n = 0;
    ASSERT_EQ(i2c_transfer(s.ctx, &w, nullptr, &n), 0u) << at;
  }
  EXPECT_EQ(securehw::i2c_eeprom_contents(kI2cCore), mem);
  // 300 bytes from address 0 wrap once around the 256-byte memory.
  for (uint32_t len : {300u, 257u}) {
    uint8_t zero = 0;
    std::vector<uint8_t> back(len, 0);
    const i2c_buffer p = buf_of(&zero, 1);
    const i2c_buffer r = buf_of(back.data(), len);
    const i2c_transfer_desc d[2] = {{&p, 1, kEeprom, 1, 2}, {&r, len, kEeprom, 0, 0}};
    const i2c_batch batch = {d, 2};
    i2c_result res{};
    ASSERT_EQ(i2c_batch_transfer(s.ctx, &batch, nullptr, &res), 0u) << len;
    EXPECT_EQ(res.read, len);
    for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(back[i], mem[i % 256]) << len << " byte " << i;
    const std::vector<uint8_t> st = securehw::i2c_core_stream(kI2cCore);
    ASSERT_GE(st.size(), 11u);
    EXPECT_EQ(st[2], 0x82);  // option 2: no stop before the read
    EXPECT_EQ(st[5], 0x81);
    EXPECT_EQ(st[6], (kEeprom << 1) | 1);
    EXPECT_EQ(st[7], 0x85);
    if (len == 300) {
      EXPECT_EQ(st[8], 255);
      EXPECT_EQ(st[9], 0x87);
      EXPECT_EQ(st[10], 45);
    } else {
      EXPECT_EQ(st[8], 254);
      EXPECT_EQ(st[10], 3);
    }
    // 300 bytes bring 304 input bytes: 76 words, more than the 16-word FIFO.
    EXPECT_EQ(last_write(kI2cCore + 0x008) & 0x1000, 0x1000u) << len;
  }
}

TEST_F(Serial, AbsentAddressIsNotAcknowledged) {
  i2c_session s;
  s.open();
  std::vector<uint8_t> back(8, 0xEE);
  const i2c_buffer r = buf_of(back.data(), 8);
  const i2c_transfer_desc d = {&r, 8, 0x51, 0, 0};
  const i2c_batch batch = {&d, 1};
  i2c_result res{};
  EXPECT_EQ(i2c_batch_transfer(s.ctx, &batch, nullptr, &res), 0x10000000u | securehw::kI2cNack);
  EXPECT_EQ(res.status, 0x10000000u | securehw::kI2cNack);
  EXPECT_EQ(res.read, 0u);
  EXPECT_EQ(back, std::vector<uint8_t>(8, 0xEE));
  uint8_t bytes[3] = {0, 1, 2};
  const i2c_buffer wb = buf_of(bytes, 3);
  const i2c_transfer_desc w = {&wb, 3, 0x51, 1, 0};
  uint32_t n = 99;
  EXPECT_EQ(i2c_transfer(s.ctx, &w, nullptr, &n), 0x10000000u | securehw::kI2cNack);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(securehw::i2c_eeprom_contents(kI2cCore), std::vector<uint8_t>(256, 0xFF));
  // The bus works again for the device that is there.
  const i2c_transfer_desc ok = {&wb, 3, kEeprom, 1, 0};
  EXPECT_EQ(i2c_transfer(s.ctx, &ok, nullptr, &n), 0u);
  EXPECT_EQ(n, 3u);
}

TEST_F(Serial, StalledBusTimesOut) {
  i2c_session s;
  s.open();
  securehw::i2c_eeprom_stall(kI2cCore, true);
  uint8_t bytes[6] = {0, 1, 2, 3, 4, 5};
  const i2c_buffer b = buf_of(bytes, 6);
  const i2c_transfer_desc w = {&b, 6, kEeprom, 1, 0};
  uint32_t n = 99;
  EXPECT_EQ(i2c_transfer(s.ctx, &w, nullptr, &n), I2C_E_TIMEOUT);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(securehw::reg_writes_to(kI2cCore + 0x004).back().second & 3, 2u);  // back to reset
  securehw::i2c_eeprom_stall(kI2cCore, false);
  EXPECT_EQ(i2c_transfer(s.ctx, &w, nullptr, &n), 0u);
  EXPECT_EQ(n, 6u);
}

TEST_F(Serial, I2cRefusalsAndHostileLengths) {
  i2c_context *ctx = nullptr;
  ASSERT_EQ(i2c_open(0x02000021, &ctx), 0u);
  i2c_context *again = nullptr;
  EXPECT_EQ(i2c_open(0x02000021, &again), 0u);
  EXPECT_EQ(again, ctx);  // an open bus gives its context
  EXPECT_EQ(i2c_open(0x02000099, &again), 0xe0000002u);
  uint8_t b[4] = {};
  const i2c_buffer one = buf_of(b, 4);
  const i2c_transfer_desc d = {&one, 4, kEeprom, 1, 0};
  const i2c_batch batch = {&d, 1};
  i2c_result res{};
  uint32_t n = 0;
  EXPECT_EQ(i2c_batch_transfer(ctx, &batch, nullptr, &res), I2C_E_NOT_POWERED);
  ASSERT_EQ(i2c_set_power(ctx, 2), 0u);
  EXPECT_EQ(i2c_set_power(ctx, 5), 0xe000000au);
  // Core 0 belongs to owner 3: the secure world does not drive it.
  EXPECT_EQ(i2c_batch_transfer(ctx, &batch, nullptr, &res), I2C_E_NOT_OWNED);
  EXPECT_TRUE(securehw::i2c_core_stream(kI2cCore).empty());
  ASSERT_EQ(zazez_blsp_set_owner(0, 1), 0);
  EXPECT_EQ(i2c_batch_transfer(nullptr, &batch, nullptr, &res), I2C_E_NULL_CONTEXT);
  EXPECT_EQ(i2c_batch_transfer(ctx, nullptr, nullptr, &res), I2C_E_NULL_BATCH);
  EXPECT_EQ(i2c_batch_transfer(ctx, &batch, nullptr, nullptr), I2C_E_NULL_RESULT);
  EXPECT_EQ(i2c_transfer(ctx, nullptr, nullptr, &n), I2C_E_NULL_DESC);
  EXPECT_EQ(i2c_transfer(ctx, &d, nullptr, nullptr), I2C_E_NULL_RESULT);
  const i2c_transfer_desc rd = {&one, 4, kEeprom, 0, 0};
  EXPECT_EQ(i2c_transfer(ctx, &rd, nullptr, &n), I2C_E_DIRECTION);
  // Lengths the buffers do not hold are refused before anything moves: the
  // list ends at an entry without address or bytes.
  const i2c_buffer short_list[2] = {one, {0, 0}};
  const i2c_buffer null_entry[2] = {one, {0, 8}};
  struct hostile {
    const i2c_buffer *bufs;
    uint32_t length;
    uint32_t direction;
  };
  for (const hostile h : {hostile{short_list, 5, 1}, hostile{short_list, 5, 0}, hostile{short_list, 0xFFFFFFFFu, 0},
                          hostile{null_entry, 8, 1}, hostile{nullptr, 4, 1}}) {
    const i2c_transfer_desc bad = {h.bufs, h.length, kEeprom, h.direction, 0};
    const i2c_batch bb = {&bad, 1};
    EXPECT_EQ(i2c_batch_transfer(ctx, &bb, nullptr, &res), I2C_E_BUFFERS) << h.length;
  }
  EXPECT_TRUE(securehw::i2c_core_stream(kI2cCore).empty());
  const i2c_batch nodescs = {nullptr, 3};
  EXPECT_EQ(i2c_batch_transfer(ctx, &nodescs, nullptr, &res), I2C_E_NULL_BATCH);
  // A length of 2^32 - 1 is counted in 64 bits: its tag bytes cannot wrap
  // the transfer into one that looks short.
  const i2c_buffer huge[2] = {one, {reinterpret_cast<uintptr_t>(b), 0xFFFFFFFFu}};
  const i2c_transfer_desc hw = {huge, 0xFFFFFFFFu, kEeprom, 1, 0};
  const i2c_batch hwb = {&hw, 1};
  EXPECT_EQ(i2c_batch_transfer(ctx, &hwb, nullptr, &res), I2C_E_OUT_TOO_LONG);
  EXPECT_TRUE(securehw::i2c_core_stream(kI2cCore).empty());
  // Transfers of more than 65,535 FIFO words.
  std::vector<uint8_t> big(300000, 0x5A);
  const i2c_buffer bigbuf = buf_of(big.data(), 300000);
  const i2c_transfer_desc bw = {&bigbuf, 300000, kEeprom, 1, 0};
  const i2c_batch bwb = {&bw, 1};
  EXPECT_EQ(i2c_batch_transfer(ctx, &bwb, nullptr, &res), I2C_E_OUT_TOO_LONG);
  const i2c_transfer_desc br = {&bigbuf, 300000, kEeprom, 0, 0};
  const i2c_batch brb = {&br, 1};
  EXPECT_EQ(i2c_batch_transfer(ctx, &brb, nullptr, &res), I2C_E_IN_TOO_LONG);
  // Clock settings the divider cannot meet.
  const i2c_bus_config too_fast = {4000, 200}, zero = {0, 200};
  EXPECT_EQ(i2c_batch_transfer(ctx, &batch, &too_fast, &res), I2C_E_DIVIDER);
  EXPECT_EQ(i2c_batch_transfer(ctx, &batch, &zero, &res), I2C_E_FREQ_ZERO);
  // An empty write sends the start of an empty write and the address only.
  const i2c_bus_config normal = {100, 200};
  const i2c_transfer_desc empty = {nullptr, 0, kEeprom, 1, 0};
  EXPECT_EQ(i2c_transfer(ctx, &empty, &normal, &n), 0u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(securehw::i2c_core_stream(kI2cCore), (std::vector<uint8_t>{0x8A, kEeprom << 1}));
  EXPECT_EQ(i2c_set_power(ctx, 0), 0u);
  EXPECT_EQ(i2c_close(ctx), 0u);
  EXPECT_EQ(g_rec.gpio_restored.size(), 2u);
}

// ---- SPI -----------------------------------------------------------------------------------------

constexpr uint64_t kTx = 0x90000000, kRx = 0x90010000;

spi_transfer_config spi_config(uint32_t bits, uint32_t loopback) {
  spi_transfer_config c{};
  c.freq_hz = 1000000;
  c.deassert_ns = 2500;
  c.bits_per_word = bits;
  c.loopback = loopback;
  c.reserved10 = 1;
  return c;
}

struct spi_session {
  spi_device *dev = nullptr;
  void open() {
    ASSERT_EQ(zazez_blsp_set_owner(1, ZAZEZ_BLSP_OWNER_SECURE), 0);
    ASSERT_EQ(spi_open(1, &dev), 0u);
    ASSERT_EQ(spi_set_power(dev, 2), 0u);
  }
  ~spi_session() {
    if (dev != nullptr) {
      spi_set_power(dev, 0);
      spi_close(dev);
    }
  }
};

TEST_F(Serial, SpiLoopbackDataThroughTheDriver) {
  spi_session s;
  s.open();
  EXPECT_EQ(spi_core_of(s.dev), 1u);
  uint8_t *tx = securehw::phys(kTx, 4096);
  uint8_t *rx = securehw::phys(kRx, 4096);
  for (uint32_t i = 0; i < 4096; ++i) tx[i] = static_cast<uint8_t>(i * 13 + 5);
  std::memset(rx, 0, 4096);
  spi_transfer_config cfg = spi_config(8, 1);
  const spi_buffer w = {kTx, kTx}, r = {kRx, kRx};
  ASSERT_EQ(spi_full_duplex(s.dev, &cfg, &r, 1000, &w, 1000), 0u);
  EXPECT_EQ(std::memcmp(tx, rx, 1000), 0);
  EXPECT_EQ(rx[1000], 0);
  EXPECT_NE(cfg.freq_hz, 0u);  // the frequency the clock took
  EXPECT_EQ(securehw::spi_core_sent(kSpiCore).size(), 250u);
  EXPECT_EQ(last_write(kSpiCore + 0x300) & 0x100, 0x100u);   // loopback
  EXPECT_EQ(last_write(kSpiCore + 0x008), 0x1FC00u);  // BAM both ways, packed, bit shift
  const uint32_t core_cfg = last_write(kSpiCore + 0x000);
  EXPECT_EQ(core_cfg & 0x1F, 7u);
  EXPECT_EQ(core_cfg & 0xC0, 0u);
  EXPECT_EQ(last_write(kSpiCore + 0x200), 0u);  // equal word counts
  // Write only: no input, the input count stays 0.
  ASSERT_EQ(spi_write(s.dev, &cfg, &w, 64), 0u);
  EXPECT_EQ(last_write(kSpiCore + 0x000) & 0xC0, 0x80u);
  EXPECT_EQ(last_write(kSpiCore + 0x200), 0u);
  // Read only, 16-bit words: 10 bytes are 5 words, packing on; the idle line reads ones.
  cfg = spi_config(16, 0);
  ASSERT_EQ(spi_read(s.dev, &cfg, &r, 10), 0u);
  EXPECT_EQ(last_write(kSpiCore + 0x000) & 0xDF, 0x4Fu);
  EXPECT_EQ(last_write(kSpiCore + 0x200), 5u);
  EXPECT_EQ(last_write(kSpiCore + 0x008) & 0xC000, 0xC000u);
  EXPECT_EQ(rx[0], 0xFF);
  EXPECT_EQ(rx[9], 0xFF);
  // 32-bit words: packing off.
  cfg = spi_config(32, 1);
  ASSERT_EQ(spi_full_duplex(s.dev, &cfg, &r, 8, &w, 8), 0u);
  EXPECT_EQ(last_write(kSpiCore + 0x008) & 0xC000, 0u);
  EXPECT_EQ(std::memcmp(tx, rx, 8), 0);
}

TEST_F(Serial, SpiConfigurationRegisters) {
  spi_session s;
  s.open();
  spi_transfer_config cfg = spi_config(8, 1);
  cfg.clock_polarity = 1;
  cfg.clock_mode = 1;
  cfg.cs_mode = 1;
  cfg.cs_polarity = 1;
  cfg.high_speed = 1;
  const spi_buffer w = {kTx, kTx}, r = {kRx, kRx};
  ASSERT_EQ(spi_full_duplex(s.dev, &cfg, &r, 16, &w, 16), 0u);
  const uint32_t io = last_write(kSpiCore + 0x304);
  EXPECT_EQ(io, 0x711u);  // idle high, mode, CS mode, CS 0 polarity, bit 0
  const uint32_t sc = last_write(kSpiCore + 0x300);
  EXPECT_EQ(sc & 0x700, 0x700u);  // loopback, input first (phase 0), high speed
  // The deassert time in clock cycles of the frequency that was set.
  const uint32_t hz = cfg.freq_hz;
  ASSERT_NE(hz, 0u);
  const uint32_t cycles = 2500 / (1000000000u / hz) + 1;
  EXPECT_EQ(last_write(kSpiCore + 0x310), cycles - 1);
}

TEST_F(Serial, SpiRefusalsAndHostileLengths) {
  spi_device *dev = nullptr;
  EXPECT_EQ(spi_open(2, &dev), static_cast<uint32_t>(-1));  // no "/dev/buses/spi_3"
  EXPECT_EQ(dev, nullptr);
  EXPECT_EQ(spi_open(99, &dev), static_cast<uint32_t>(-1));
  EXPECT_EQ(spi_open(1, nullptr), SPI_E_NULL_HANDLE);
  ASSERT_EQ(spi_open(1, &dev), 0u);
  ASSERT_EQ(spi_set_power(dev, 2), 0u);
  spi_transfer_config cfg = spi_config(8, 1);
  const spi_buffer w = {kTx, kTx}, r = {kRx, kRx};
  // Core 1 is owner 3's: refused until the secure world takes it.
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 16, &w, 16), SPI_E_NOT_OWNED);
  EXPECT_TRUE(securehw::spi_core_sent(kSpiCore).empty());
  ASSERT_EQ(zazez_blsp_set_owner(1, 1), 0);
  EXPECT_EQ(spi_full_duplex(nullptr, &cfg, &r, 16, &w, 16), SPI_E_NULL_HANDLE);
  EXPECT_EQ(spi_full_duplex(dev, nullptr, &r, 16, &w, 16), SPI_E_NO_CONFIG);
  EXPECT_EQ(spi_full_duplex(dev, &cfg, nullptr, 16, nullptr, 16), SPI_E_NO_BUFFER);
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 0, &w, 0), SPI_E_ZERO_LENGTHS);
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 0x10000, &w, 16), SPI_E_LENGTH);
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 16, &w, 0xFFFFFFFFu), SPI_E_LENGTH);
  cfg.bits_per_word = 0;
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 16, &w, 16), SPI_E_WORD_SIZE);
  cfg = spi_config(8, 1);
  cfg.chip_select = 2;  // no additional chip selects configured
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 16, &w, 16), SPI_E_CHIP_SELECT);
  cfg = spi_config(8, 1);
  cfg.min_freq_hz = 0xFFFFFFFFu;
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 16, &w, 16), SPI_E_CLOCK);
  // A peripheral that never completes.
  cfg = spi_config(8, 1);
  g_rec.bam_never_done = true;
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 16, &w, 16), SPI_E_BAM_TIMEOUT);
  g_rec.bam_never_done = false;
  // Handed back to owner 3: the open device no longer moves data.
  ASSERT_EQ(zazez_blsp_set_owner(1, 3), 0);
  EXPECT_EQ(spi_full_duplex(dev, &cfg, &r, 16, &w, 16), SPI_E_NOT_OWNED);
  EXPECT_EQ(spi_set_power(dev, 0), 0u);
  EXPECT_EQ(spi_close(dev), 0u);
  EXPECT_EQ(g_rec.gpio_released.size(), 4u);
}

// ---- The I2C bus service of secure apps ---------------------------------------------

// Calls a service object with host buffers.
int32_t svc_call(sekra_arg obj, uint32_t op, uint32_t counts, std::vector<sekra_arg> args) {
  auto fn = reinterpret_cast<sekra_invoke_fn>(obj.a);
  return fn(reinterpret_cast<void *>(obj.b), op, args.data(), counts);
}
sekra_arg buf_arg(const void *p, uint64_t n) { return {reinterpret_cast<uintptr_t>(p), n}; }

TEST_F(Serial, I2cServiceBusHasOneOwnerAndGoesBackOnRelease) {
  sekra_arg a{}, b{};
  ASSERT_EQ(sekra_kmod_i2c_open(a), 0);
  ASSERT_EQ(sekra_kmod_i2c_open(b), 0);
  const uint32_t bus0 = 0, bus12 = 12;
  uint32_t prev = 0;
  ASSERT_EQ(zazez_blsp_get_owner(0, &prev), 0);
  EXPECT_EQ(svc_call(a, 1, 0x01, {buf_arg(&bus12, 4)}), 1);  // no such bus
  EXPECT_EQ(svc_call(a, 1, 0x02, {buf_arg(&bus0, 4)}), 2);   // wrong shape
  ASSERT_EQ(svc_call(a, 1, 0x01, {buf_arg(&bus0, 4)}), 0);
  EXPECT_TRUE(zazez_blsp_secure_owned(0));
  // A second object (another app) is refused the bus and its transfers.
  EXPECT_EQ(svc_call(b, 1, 0x01, {buf_arg(&bus0, 4)}), 1);
  const uint32_t where[2] = {0, 0x10};
  const uint32_t rec[10] = {1, 0, 0, 0, 0, kEeprom, 0, 2, 0, 2500};  // 1-byte register address
  const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  uint64_t written = 0;
  EXPECT_EQ(svc_call(b, 3, 0x13, {buf_arg(where, 8), buf_arg(rec, 40), buf_arg(data, 4), buf_arg(&written, 8)}), 1);
  EXPECT_EQ(svc_call(b, 0, 0x01, {buf_arg(&bus0, 4)}), 1);  // nor may it close it
  // The owner writes and reads back through the EEPROM.
  ASSERT_EQ(svc_call(a, 3, 0x13, {buf_arg(where, 8), buf_arg(rec, 40), buf_arg(data, 4), buf_arg(&written, 8)}), 0);
  EXPECT_EQ(written, 4u);
  uint8_t back[4] = {};
  std::vector<sekra_arg> rd = {buf_arg(where, 8), buf_arg(rec, 40), buf_arg(back, 4)};
  ASSERT_EQ(svc_call(a, 2, 0x12, rd), 0);
  EXPECT_EQ(rd[2].b, 4u);
  EXPECT_EQ(std::memcmp(back, data, 4), 0);
  // The last release gives the bus back to its previous owner; then the
  // other object may take it.
  svc_call(a, 0xFFFF, 0, {});
  uint32_t now = 0;
  ASSERT_EQ(zazez_blsp_current_owner(0, &now), 0);
  EXPECT_EQ(now, prev);
  EXPECT_EQ(svc_call(b, 1, 0x01, {buf_arg(&bus0, 4)}), 0);
  EXPECT_EQ(svc_call(b, 0, 0x01, {buf_arg(&bus0, 4)}), 0);
  svc_call(b, 0xFFFF, 0, {});
}

}  // namespace
