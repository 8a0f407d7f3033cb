// Secure apps on the booted eight-CPU machine, driven from the test normal
// world: the app region, starting a signed ELF image of a test app built on
// the secure-app library, lookup by name and UUID, state, shutdown and the
// refusals; the app's own system calls report through a shared buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include "app_signing_fuses.h"
#include "hostsub/bam_model.h"
#include "hostsub/crypto_engine_model.h"
#include "hostsub/fuse_rom_model.h"
#include "hostsub/serial_models.h"
#include "hostsub/xpu_model.h"
#include "ice_slot_model.h"
#include "kernel_test_env.h"
#include "normal_world.h"
#include "ossl_ref.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/boot/secboot/secure_state.h"
#include "secure/kernel/core/image_irq.h"
#include "secure/kernel/core/metadata.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/core/service_tables.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/attest/brevane.h"
#include "secure/kernel/drivers/buses/blsp_owner.h"
#include "secure/kernel/drivers/buses/serial_platform.h"
#include "ssd_image.h"
#include "test_app.h"

namespace app_test {

using kenv::Machine;

using ice_slot_model::ice_model;

using app_signing_fuses::fuse_app_root;

// The board's serial core 1 as an SPI bus ("/dev/buses/spi_2") with a
// loopback wire, its four pins and one further GPIO (pin 9, "test_gpio")
// named in the pin configurations.
constexpr uint64_t kSpiCore = 0x78B6000;
constexpr uint32_t kSpiInstance = 1;
constexpr uint64_t kI2cCore = 0x78B5000;  // I2C bus 0
constexpr uint64_t kPeripheralCore = 0x78B7000;  // serial core 2: the secure world's
constexpr uint32_t kPeripheralInstance = 2;
constexpr uint8_t kEeprom = 0x50;

void attach_board() {
  fuse_app_root();
  // BLSP 1's BAM ends below its serial cores' registers, where the SPI core
  // with its loopback wire sits.
  securehw::bam_model_config c;
  c.base = board::kBlsp1Bam;
  c.pipes = 16;
  c.window = 0x13000 + 16 * 0x1000;
  board::hw().bams[0] = securehw::attach_bam_model(c);
  securehw::attach_spi_loopback(kSpiCore);
  securehw::attach_i2c_eeprom(kI2cCore, kEeprom);
  securehw::attach_spi_loopback(kPeripheralCore);
}

constexpr uint64_t kFuseWriterId = 0x5A17F0E5C0FFEE01ull;

securehw::cfg_image app_board_image() {
  securehw::cfg_image img = board::config_image();
  const auto seq = [](const std::string &name, std::vector<uint32_t> words) {
    securehw::cfg_prop p;
    p.name = name;
    p.type = 0x14;
    p.words = std::move(words);
    return p;
  };
  for (securehw::cfg_device &d : img.devices) {
    if (d.name != "/tlmm/configs") continue;
    d.props.push_back(seq("blsp_spi_clk[2]", {4, 1}));
    d.props.push_back(seq("blsp_spi_mosi[2]", {5, 1}));
    d.props.push_back(seq("blsp_spi_miso[2]", {6, 1}));
    d.props.push_back(seq("blsp_spi_cs[2]", {7, 1}));
    d.props.push_back(seq("test_gpio", {9, 0}));
    d.props.push_back(seq("blsp_i2c_sda[1]", {0, 3}));
    d.props.push_back(seq("blsp_i2c_scl[1]", {1, 3}));
    d.props.push_back(seq("blsp_spi_clk[3]", {10, 1}));
    d.props.push_back(seq("blsp_spi_mosi[3]", {11, 1}));
    d.props.push_back(seq("blsp_spi_miso[3]", {12, 1}));
    d.props.push_back(seq("blsp_spi_cs[3]", {13, 1}));
  }
  // Serial core 2, the secure world's from boot: the peripheral link's bus.
  securehw::cfg_device vik2;
  vik2.name = "/dev/buses/vik/blsp_vik_3";
  vik2.props = {board::u32_prop("CHIP_BUS_INDEX", 2),              board::u32_prop("IS_GPIO_PROTECTED", 0),
                board::bytes_prop("GPIO_NUMBERS", {10, 11, 12, 13}), board::bytes_prop("GPIO_RG_INDEX", {15}),
                board::u32_prop("SUBSYSTEM_ID", 1),                board::u32_prop("IS_PERSISTENT", 0),
                board::u32_prop("CORE_RG_INDEX", 11),              board::u32_prop("BUS_PROTOCOL", 0)};
  img.devices.push_back(vik2);
  // Serial core 0, the normal world's at boot, as I2C bus 0 with an EEPROM.
  securehw::cfg_device vik0;
  vik0.name = "/dev/buses/vik/blsp_vik_1";
  vik0.props = {board::u32_prop("CHIP_BUS_INDEX", 0),         board::u32_prop("IS_GPIO_PROTECTED", 0),
                board::bytes_prop("GPIO_NUMBERS", {0, 1, 2, 3}), board::bytes_prop("GPIO_RG_INDEX", {14}),
                board::u32_prop("SUBSYSTEM_ID", 3),           board::u32_prop("IS_PERSISTENT", 0),
                board::u32_prop("CORE_RG_INDEX", 9),          board::u32_prop("BUS_PROTOCOL", 0)};
  img.devices.push_back(vik0);
  const uint32_t pins = static_cast<uint32_t>(img.structs.size());
  img.structs.push_back({1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  const auto rec = [&](const std::string &name) {
    securehw::cfg_prop p;
    p.name = name;
    p.type = 0x12;
    p.u = pins;
    return p;
  };
  securehw::cfg_device spi;
  spi.name = "/dev/buses/spi_2";
  spi.props = {board::u32_prop("VIK_CORE_NUM", 2), board::u32_prop("VIK_BASE_ADDR", static_cast<uint32_t>(kSpiCore)),
               board::u32_prop("SW_ENABLE_BAM", 1), board::u32_prop("BAM_BLSP_ID", 1),
               board::u32_prop("BAM_BASE_ADDR", static_cast<uint32_t>(board::kBlsp1Bam)),
               board::u32_prop("BAM_INTERRUPT_ID", 270), board::u32_prop("BAM_TX_PIPE_NUM", 4),
               board::u32_prop("BAM_RX_PIPE_NUM", 5), board::text_prop("CHIP_HCLK_NAME", "gcc_blsp1_ahb_clk"),
               board::text_prop("CHIP_APP_CLK_NAME", "gcc_blsp1_vik2_spi_apps_clk"),
               board::text_prop("gpio_spi_clk_str", "blsp_spi_clk[2]"), rec("GpioClkConfig"),
               board::text_prop("gpio_spi_mosi_str", "blsp_spi_mosi[2]"), rec("GpioMosiConfig"),
               board::text_prop("gpio_spi_miso_str", "blsp_spi_miso[2]"), rec("GpioMisoConfig"),
               board::text_prop("gpio_spi_cs_str", "blsp_spi_cs[2]"), rec("GpioCsConfig")};
  img.devices.push_back(spi);
  securehw::cfg_device spi3 = spi;
  spi3.name = "/dev/buses/spi_3";
  for (securehw::cfg_prop &p : spi3.props) {
    if (p.name == "VIK_CORE_NUM") p.u = 3;
    if (p.name == "VIK_BASE_ADDR") p.u = static_cast<uint32_t>(kPeripheralCore);
    if (p.name == "BAM_TX_PIPE_NUM") p.u = 6;
    if (p.name == "BAM_RX_PIPE_NUM") p.u = 7;
    if (p.name == "CHIP_APP_CLK_NAME") p.text = "gcc_blsp1_vik3_spi_apps_clk";
    if (p.text.rfind("blsp_spi_", 0) == 0) p.text.replace(p.text.size() - 3, 3, "[3]");
  }
  img.devices.push_back(spi3);
  // The one application identity this device lets program fuses.
  securehw::cfg_device fuse_write;
  fuse_write.name = "/secboot/fuse_write";
  securehw::cfg_prop ids;
  ids.name = "app_ids";
  ids.type = 0x18;
  for (int i = 0; i < 8; ++i) ids.bytes.push_back(static_cast<uint8_t>(kFuseWriterId >> (8 * i)));
  fuse_write.props.push_back(ids);
  img.devices.push_back(fuse_write);
  return img;
}

// The SPI buses' data mover. On this host the SPI driver's descriptor rings
// are host memory, outside the 32-bit reach of the BAM engine, so BLSP 1's
// BAM is replaced by this mover: it moves each queued buffer out of memory
// into the core's output FIFO, or from its input FIFO into memory, four
// bytes a FIFO word, least significant first. Pins, ownership and access
// control stay the kernel's own drivers. On serial core 2 sits the framed
// peripheral of the peripheral link: what it answers replaces the bytes of
// the idle line, one queued byte per byte read.
struct mover_pipe {
  uint32_t pipe = 0, direction = 0;
  bool enabled = false;
  std::vector<std::pair<uint64_t, uint32_t>> queued;
};
mover_pipe g_mover_pipes[32];
uint64_t g_mover_client = 0;
std::vector<uint8_t> g_peripheral_answer;  // bytes the peripheral still has to send
std::mutex g_peripheral_m;

// A pipe pair's serial core (pair = one UART core + the core index).
uint64_t core_of_pipe(uint32_t pipe) { return 0x78B5000 + 0x1000 * (pipe / 2 - 1); }

void *mover_init(uint64_t base, uint32_t, uint32_t) { return base == board::kBlsp1Bam ? &g_mover_client : nullptr; }
int32_t mover_deinit(void *, uint8_t) { return 0; }
void *mover_open(void *, uint32_t pipe, uint32_t, uint32_t direction, uint64_t, uint32_t) {
  if (pipe >= 32) return nullptr;
  mover_pipe &p = g_mover_pipes[pipe];
  p = mover_pipe{pipe, direction, false, {}};
  return &p;
}
int32_t mover_close(void *) { return 0; }
int32_t mover_enable(void *p) {
  static_cast<mover_pipe *>(p)->enabled = true;
  return 0;
}
int32_t mover_disable(void *p) {
  static_cast<mover_pipe *>(p)->enabled = false;
  return 0;
}
int32_t mover_transfer(void *p, uint64_t phys, uint32_t size, uint32_t, uint64_t) {
  auto *mp = static_cast<mover_pipe *>(p);
  if (!mp->enabled) return 1;
  mp->queued.emplace_back(phys, size);
  return 0;
}
int32_t mover_poll(void *p, uint32_t *event) {
  auto *mp = static_cast<mover_pipe *>(p);
  *event = 0;
  if (mp->queued.empty()) return 0;
  const uint64_t core = core_of_pipe(mp->pipe);
  const auto [phys, size] = mp->queued.front();
  uint8_t *mem = securehw::phys(phys, size);
  const uint32_t words = (size + 3) / 4;
  if (mp->direction == 0) {
    for (uint32_t w = 0; w < words; ++w) {
      uint32_t v = 0;
      std::memcpy(&v, mem + 4 * w, std::min<uint32_t>(4, size - 4 * w));
      zazez_port_mmio_write32(core + 0x110, v);
    }
  } else {
    if (zazez_port_mmio_read32(core + 0x214) < words) return 0;
    for (uint32_t w = 0; w < words; ++w) {
      const uint32_t v = zazez_port_mmio_read32(core + 0x218);
      std::memcpy(mem + 4 * w, &v, std::min<uint32_t>(4, size - 4 * w));
    }
    if (core == kPeripheralCore) {
      std::lock_guard<std::mutex> g(g_peripheral_m);
      for (uint32_t i = 0; i < size && !g_peripheral_answer.empty(); ++i) {
        mem[i] = g_peripheral_answer.front();
        g_peripheral_answer.erase(g_peripheral_answer.begin());
      }
    }
  }
  mp->queued.erase(mp->queued.begin());
  *event = 1;
  return 0;
}

void install_spi_mover() {
  zazez_serial_platform t = zazez_serial_platform_get();
  t.bam_device_init = mover_init;
  t.bam_device_deinit = mover_deinit;
  t.bam_pipe_open = mover_open;
  t.bam_pipe_close = mover_close;
  t.bam_pipe_enable = mover_enable;
  t.bam_pipe_disable = mover_disable;
  t.bam_pipe_transfer = mover_transfer;
  t.bam_pipe_poll = mover_poll;
  zazez_serial_platform_set(&t);
}

// The machine with the DDR memory-protection unit that locks the app region
// and the inline crypto engine's key slots.
class AppMachine : public Machine {
 public:
  void SetUp() override {
    securehw::xpu_unit_config c;
    c.base = 0x44A000;
    c.type = 2;
    c.groups = 25;
    c.summary_bit = 5;
    mpu_ = securehw::attach_xpu(c);
    ice = std::make_shared<ice_model>();
    securehw::attach_device(ice_model::kBase, 0x1000, ice);
    securehw::ce::install(securehw::ce::kVersion53);
    static const securehw::cfg_image image = app_board_image();
    booted = nw::boot(8, &image, attach_board);
    if (!booted) report_boot_failure();
    install_spi_mover();
  }
  std::shared_ptr<securehw::xpu_model> mpu_;
  static inline std::shared_ptr<ice_model> ice;
};

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new AppMachine);

constexpr uint32_t kStart = 0x32000101, kShutdown = 0x32000102, kLookup = 0x32000103, kState = 0x32000104,
                   kRegion = 0x32000105;
constexpr uint64_t kRegionBase = 0xA0000000, kRegionSize = 16 << 20;
constexpr uint64_t kImage = 0x91000000;
constexpr uint64_t kText = 0x90F00000;

// A region the normal world offers first, which ends beyond the loader's
// secure-app window (board: 64 MB from 0xA0000000), and the answer it got.
constexpr uint64_t kOutsideBase = kRegionBase + 0x3000000, kOutsideSize = 32 << 20;
nw::answer g_outside_answer{};

// The app region, once per boot, after the refused offer above.
bool region_ready() {
  static const bool ok = [] {
    g_outside_answer = nw::smc(0, kRegion, 0x22, {kOutsideBase, kOutsideSize});
    const nw::answer a = nw::smc(0, kRegion, 0x22, {kRegionBase, kRegionSize});
    if (a.status != 0) {
      std::fprintf(stderr, "region notify: %lld %lld\n", static_cast<long long>(a.status), static_cast<long long>(a.x[1]));
      const uint64_t buf = nw::kScratch + 0x100000;
      nw::smc(1, 0x02000602, 0x22, {buf, 8192});
      const uint8_t *area = nw::mem(buf, 8192);
      std::fprintf(stderr, "%.*s\n", 3000, reinterpret_cast<const char *>(area + 0x970));
    }
    return a.status == 0;
  }();
  return ok;
}

nw::answer start(const std::vector<uint8_t> &img, uint32_t cpu = 1) {
  std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
  return nw::smc(cpu, kStart, 0x3, {0, img.size(), kImage});
}

// Starts the test app built with the given metadata; the start call's answer.
nw::answer start_with_metadata(const std::string &metadata) {
  test_app::image_options o;
  o.metadata = metadata;
  return start(test_app::build(o));
}

nw::answer lookup(const std::string &text, uint32_t cpu = 2) {
  std::memcpy(nw::mem(kText, text.size() + 1), text.c_str(), text.size() + 1);
  return nw::smc(cpu, kLookup, 0x22, {kText, text.size()});
}

void put32(uint64_t at, uint32_t v);
uint32_t get32(uint64_t at);
constexpr uint64_t kReq = 0x90800000, kRsp = 0x90810000, kList = 0x90820000;

int64_t report(uint32_t slot) {
  int64_t v = 0;
  std::memcpy(&v, nw::mem(test_app::kReportBase + 8 * slot, 8), 8);
  return v;
}

TEST(Apps, RegionIsTakenOnce) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  // The region outside the secure-app window could not be recorded as
  // protected: refused with -277 and unlocked again, so it still serves as a
  // normal-world buffer.
  EXPECT_EQ(g_outside_answer.status, -2);
  EXPECT_EQ(static_cast<int64_t>(g_outside_answer.x[1]), -277);
  EXPECT_EQ(nw::smc(0, 0x02000A01, 0x22, {kOutsideBase + kOutsideSize - 0x1000, 16}).status, 0);
  // The region taken is in the protected-region list as a secure-app
  // region, once.
  const zazez_region_list_page *list = zazez_region_list();
  ASSERT_NE(list, nullptr);
  uint32_t listed = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const zazez_region_entry &e = list->entries[i];
    if (e.kind == 7 && e.start == kRegionBase && e.end == kRegionBase + kRegionSize) ++listed;
    EXPECT_FALSE(e.kind == 7 && e.start == kOutsideBase) << i;
  }
  EXPECT_EQ(listed, 1u);
  // The region now belongs to the secure side: the call's buffer check
  // refuses it; another range finds the pool set.
  EXPECT_EQ(nw::smc(0, kRegion, 0x22, {kRegionBase, kRegionSize}).status, -8);
  const nw::answer again = nw::smc(0, kRegion, 0x22, {kRegionBase + kRegionSize, kRegionSize});
  EXPECT_EQ(again.status, -2);
  EXPECT_EQ(static_cast<int64_t>(again.x[1]), -42);
}

TEST(Apps, HardwareKeyCallChecksItsArguments) {
  ASSERT_TRUE(Machine::booted);
  constexpr uint32_t kDerive = 0x02001C01;
  const uint64_t buf = nw::kScratch + 0x50000;
  std::memset(nw::mem(buf, 40), 0xCC, 40);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(1, kDerive, 0x22, {buf, 33}).x[1]), -16);
  // This boot has no image 21: nothing is derived.
  EXPECT_EQ(static_cast<int64_t>(nw::smc(1, kDerive, 0x22, {buf, 32}).x[1]), -2);
  const uint8_t *p = nw::mem(buf, 40);
  EXPECT_EQ(std::count(p, p + 40, 0xCC), 40);
}

TEST(Apps, WithoutAServicesImageNotificationsAreRefusedAndUnloadingIsDone) {
  ASSERT_TRUE(Machine::booted);
  const uint64_t in = nw::kScratch + 0x70000, out = in + 0x100;
  const nw::answer n = nw::smc(3, 0x3300FA01, 0x224, {in, 16, out, 16});
  EXPECT_EQ(n.status, -2);  // a failed handler (the row fills its own answer: x1 stays 0)
  EXPECT_EQ(n.x[1], 0u);
  EXPECT_EQ(nw::smc(3, 0x32000302, 0x0, {}).status, 0);
  // Its buffers are checked like any call's: secure memory is refused.
  EXPECT_EQ(nw::smc(3, 0x3300FA01, 0x224, {0x86500000, 16, out, 16}).status, -8);
}

TEST(Apps, StorageDumpBufferAndFeatureCalls) {
  ASSERT_TRUE(Machine::booted);
  // No RPMB listener is registered on this machine: the replay-protected
  // memory services fail, and the failure is answered in the mapped form.
  for (const auto &[id, param] : {std::pair<uint32_t, uint32_t>{0x32000401, 0x1}, {0x32000402, 0x0}, {0x32000403, 0x0}}) {
    const nw::answer a = param == 1 ? nw::smc(3, id, param, {1}) : nw::smc(3, id, param, {});
    EXPECT_EQ(a.status, 0) << std::hex << id;
    EXPECT_EQ(static_cast<int32_t>(a.x[1]), -241) << std::hex << id;
  }
  EXPECT_EQ(sekra_rpmb_map_error(-10), -245);
  EXPECT_EQ(sekra_rpmb_map_error(-5), -241);
  EXPECT_EQ(sekra_rpmb_map_error(-2), -242);
  // The normal world's dump buffer.
  constexpr uint32_t kDump = 0x0200030E, kFeature = 0x02000603;
  // (The row fills its own answer: a refusal shows as a failed handler.)
  EXPECT_EQ(nw::smc(3, kDump, 0x2, {0, 8192}).status, -2);
  EXPECT_EQ(nw::smc(3, kDump, 0x2, {nw::kScratch, 100}).status, -2);
  EXPECT_EQ(nw::smc(3, kDump, 0x2, {nw::kScratch + 0x60000, 8192}).status, 0);
  uint64_t addr = 0;
  std::memcpy(&addr, nw::mem(0x086007B0, 8), 8);
  EXPECT_EQ(addr, nw::kScratch + 0x60000);
  EXPECT_EQ(std::memcmp(nw::mem(0x086007B8, 4), "HLOS", 4), 0);
  // Feature versions.
  EXPECT_EQ(nw::smc(3, kFeature, 0x1, {10}).x[1], 0x1001000u);
  EXPECT_EQ(nw::smc(3, kFeature, 0x1, {13}).x[1], 0u);
  EXPECT_EQ(nw::smc(3, kFeature, 0x1, {99}).x[1], 0u);
}

TEST(Apps, CommonLibraryIsLoadedOnceAndSharedReadOnly) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  constexpr uint32_t kLoadLib = 0x32000107;
  // The library's segments are checked against its signed hash table too:
  // its code runs in every app.
  test_app::image_options tampered;
  tampered.sign = test_app::signing::tampered_segment;
  const std::vector<uint8_t> t = test_app::build(tampered);
  std::memcpy(nw::mem(kImage, t.size()), t.data(), t.size());
  EXPECT_EQ(static_cast<int64_t>(nw::smc(0, kLoadLib, 0x3, {0, t.size(), kImage}).x[1]), -258);
  const std::vector<uint8_t> lib = test_app::build();
  std::memcpy(nw::mem(kImage, lib.size()), lib.data(), lib.size());
  EXPECT_EQ(nw::smc(0, kLoadLib, 0x3, {0, lib.size(), kImage}).status, 0);
  // A second load of the same class does nothing.
  EXPECT_EQ(nw::smc(0, kLoadLib, 0x3, {0, lib.size(), kImage}).status, 0);
  test_app::image_options bad;
  bad.elf_class = 5;
  const std::vector<uint8_t> b = test_app::build(bad);
  std::memcpy(nw::mem(kImage, b.size()), b.data(), b.size());
  EXPECT_EQ(static_cast<int64_t>(nw::smc(0, kLoadLib, 0x3, {0, b.size(), kImage}).x[1]), -259);

  test_app::image_options o;
  o.metadata = "n=libuser;o=8";
  const uint64_t key = start(test_app::build(o)).x[3];
  put32(kReq, 16);
  std::memcpy(nw::mem(kReq + 4, 8), "libmsg\0", 8);
  std::memset(nw::mem(kRsp, 16), 0, 16);
  EXPECT_EQ(nw::smc(2, 0x30000001, 0x885, {key, kReq, 12, kRsp, 16}).status, 0);
  uint64_t entry = 0;
  std::memcpy(&entry, nw::mem(kRsp, 8), 8);
  ASSERT_NE(entry, 0u);
  // The entry is the library's relocated start-up code, at the virtual
  // address it runs at.
  const void *code = zazez_port_virt_ptr(entry, 8);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(std::memcmp(code, "EL0CODE", 8), 0);
  EXPECT_EQ(get32(kRsp + 8), 0xFFFFFFFFu);  // its data is no longer writable
  EXPECT_EQ(get32(kRsp + 12), 0u);          // but readable
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
  EXPECT_EQ(nw::smc(0, 0x32000108, 0x0, {}).status, 0);
}

TEST(Apps, StartFindStateAndShutDown) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  std::memset(nw::mem(test_app::kReportBase, 8 * test_app::kReportSlots), 0xEE, 8 * test_app::kReportSlots);
  securehw::advance_ticks(19200ull * 7000);  // seven seconds of the 19.2 MHz counter
  const nw::answer a = start(test_app::build());
  ASSERT_TRUE(a.answered) << std::hex << securehw::halt_code(1) << " " << securehw::unbacked_address(1);
  if (a.status != 0) {
    const uint64_t buf = nw::kScratch + 0x100000;
    nw::smc(1, 0x02000602, 0x22, {buf, 8192});
    const uint8_t *area = nw::mem(buf, 8192);
    std::fprintf(stderr, "%.*s\n", 5000, reinterpret_cast<const char *>(area + 0x970));
  }
  ASSERT_EQ(a.status, 0) << static_cast<int64_t>(a.x[1]);
  EXPECT_EQ(a.x[1], 0u);
  EXPECT_EQ(a.x[2], 0xEE01u);
  const uint32_t key = static_cast<uint32_t>(a.x[3]);
  EXPECT_NE(key & 0xFFFF, 0u);
  EXPECT_LE(key & 0xFFFF, 16u);
  EXPECT_GE(key >> 16, 1u);

  // The app's thread ran its system calls.
  EXPECT_EQ(report(0), 0);           // shared buffer registered
  EXPECT_EQ(report(1), 0);           // kernel word set
  EXPECT_EQ(report(2), 0x1234);      // and read back
  EXPECT_GE(report(3), 7000);        // milliseconds, both halves
  EXPECT_EQ(report(4), 1);           // the library's time call
  EXPECT_EQ(report(5), 16);          // random bytes into its own memory
  EXPECT_EQ(report(6), 0xFFFFFFFF);  // not into its code
  EXPECT_EQ(report(7), 0xFFFFFFFF);  // nor past its data
  EXPECT_EQ(report(8), 0xFFFFFFFF);  // only the one register may be read
  EXPECT_EQ(report(9), 0xFFFFFFFF);  // watchdog stop needs a privilege
  EXPECT_EQ(report(10), 0);
  EXPECT_EQ(report(11), 0xFFFFFFFC);  // -4
  EXPECT_EQ(report(12), 0);
  EXPECT_EQ(report(13), 0);
  EXPECT_EQ(report(14), 0xFFFFFFFF);
  EXPECT_EQ(report(15), 0xC0DE);

  // Found by name and by UUID (first three groups little-endian).
  nw::answer l = lookup("testapp");
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.x[2], 0xEE01u);
  EXPECT_EQ(l.x[3], key);
  l = lookup("33221100-5544-7766-8899aabbccddeeff");
  EXPECT_EQ(l.x[3], key);
  EXPECT_EQ(l.x[2], 0xEE01u);
  // Upper-case digits read the same.
  EXPECT_EQ(lookup("33221100-5544-7766-8899AABBCCDDEEFF").x[3], key);
  // A non-hex character makes it no UUID: then a name that matches nothing.
  l = lookup("3322110g-5544-7766-8899aabbccddeeff");
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(static_cast<int64_t>(l.x[1]), -1);
  EXPECT_EQ(l.x[3], 0u);
  // A 40-byte text that is no UUID is refused.
  EXPECT_EQ(static_cast<int64_t>(lookup(std::string(40, 'a')).x[1]), -1);

  nw::answer s = nw::smc(3, kState, 0x1, {key});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.x[2], 0xEE03u);
  EXPECT_EQ(s.x[3], 2u);

  // A second start of the same app is refused.
  const nw::answer again = start(test_app::build());
  EXPECT_EQ(again.status, -2);
  EXPECT_EQ(static_cast<int64_t>(again.x[1]), -38);

  const nw::answer d = nw::smc(4, kShutdown, 0x1, {key});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.x[2], 0xEE01u);
  EXPECT_EQ(d.x[3], key);
  EXPECT_EQ(static_cast<int64_t>(lookup("testapp").x[1]), -1);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(3, kState, 0x1, {key}).x[1]), -33);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(4, kShutdown, 0x1, {key}).x[1]), -2);
  // The shared buffer went with the app: a new start maps it again.
  const nw::answer b = start(test_app::build());
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(report(0), 0);
  EXPECT_NE(b.x[3], key);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {b.x[3]}).status, 0);
}

TEST(Apps, BadImagesAreRefused) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  struct bad_case {
    const char *aim;
    test_app::image_options o;
    int64_t status;
  };
  std::vector<bad_case> cases(4);
  cases[0] = {"class byte 3", {}, -262};
  cases[0].o.elf_class = 3;
  cases[1] = {"eight program headers", {}, -58};
  cases[1].o.extra_phdrs = 2;
  cases[2] = {"no hash segment in a plain ELF file", {}, -20};
  cases[2].o.hash_segment = false;
  cases[3] = {"no name in the metadata", {}, -46};
  cases[3].o.metadata = "u=00112233445566778899aabbccddeeff";
  // Authentication: the signature, the chain's root, the certificate's
  // software and hardware ids, and every loaded byte.
  static const signed_image::chain other_root = signed_image::make_chain(test_app::app_spec());
  signed_image::image_spec other_device = test_app::app_spec(), not_an_app = test_app::app_spec();
  other_device.hw_id ^= 0x100000000ull;
  not_an_app.sw_id = 3;
  static const signed_image::chain device_chain = signed_image::reissue(test_app::default_signer(), other_device);
  static const signed_image::chain sw_chain = signed_image::reissue(test_app::default_signer(), not_an_app);
  cases.resize(10);
  cases[4] = {"unsigned image", {}, -12};
  cases[4].o.sign = test_app::signing::unsigned_image;
  cases[5] = {"signed under another root", {}, -12};
  cases[5].o.signer = &other_root;
  cases[6] = {"signed for another device", {}, -12};
  cases[6].o.signer = &device_chain;
  cases[6].o.spec = other_device;
  cases[7] = {"signed as another kind of image", {}, -12};
  cases[7].o.signer = &sw_chain;
  cases[7].o.spec = not_an_app;
  cases[8] = {"a code byte changed after signing", {}, -45};
  cases[8].o.sign = test_app::signing::tampered_segment;
  cases[9] = {"seven program headers, signed", {}, 0};
  cases[9].o.extra_phdrs = 1;
  for (const bad_case &c : cases) {
    const nw::answer a = start(test_app::build(c.o));
    if (c.status == 0) {
      EXPECT_EQ(a.status, 0) << c.aim << " " << static_cast<int64_t>(a.x[1]);
      EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {a.x[3]}).status, 0) << c.aim;
      continue;
    }
    // A refused authentication answers -12 in the status word itself (the
    // dispatcher passes a handler's -12 on as it does the busy answer).
    if (c.status == -12) {
      EXPECT_EQ(a.status, -12) << c.aim;
      continue;
    }
    EXPECT_EQ(a.status, -2) << c.aim;
    EXPECT_EQ(static_cast<int64_t>(a.x[1]), c.status) << c.aim;
  }
  // A program header changed after signing (the read-only data made
  // writable; header 0 is the hash segment's): the signed digest of the
  // headers no longer matches.
  std::vector<uint8_t> img = test_app::build();
  img[64 + 56 * 3 + 4] = 6;
  EXPECT_EQ(start(img).status, -12);
  // The signature itself changed.
  img = test_app::build();
  img[64 + 56 * 6 + 40 + 32 * 6 + 100] ^= 0x01;
  EXPECT_EQ(start(img).status, -12);
  // Refusals leave nothing behind: a good image starts afterwards.
  const nw::answer ok = start(test_app::build());
  ASSERT_EQ(ok.status, 0);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {ok.x[3]}).status, 0);
}

TEST(Apps, SeventeenthAppFindsTheTableFull) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  std::vector<uint64_t> keys;
  for (int i = 0; i < 16; ++i) {
    test_app::image_options o;
    o.metadata = "n=app" + std::to_string(i) + ";o=4";
    const nw::answer a = start(test_app::build(o), static_cast<uint32_t>(i % 8));
    ASSERT_EQ(a.status, 0) << i << " " << static_cast<int64_t>(a.x[1]);
    keys.push_back(a.x[3]);
  }
  test_app::image_options o;
  o.metadata = "n=app16";
  const nw::answer full = start(test_app::build(o));
  EXPECT_EQ(full.status, -2);
  EXPECT_EQ(static_cast<int64_t>(full.x[1]), -96);
  for (uint64_t k : keys) EXPECT_EQ(nw::smc(5, kShutdown, 0x1, {k}).status, 0);
}

constexpr uint32_t kSend = 0x30000001, kSendList = 0x30000006, kOpen = 0x30000002, kInvoke = 0x30000004,
                   kCancel = 0x30000005;
// An app without the privilege to map any range: its shared buffers come
// only from a request's list.
uint64_t start_plain_app(const char *name, const char *uuid = "") {
  const nw::answer a =
      start_with_metadata(std::string("n=") + name + ";o=8" + (uuid[0] != 0 ? std::string(";u=") + uuid : ""));
  EXPECT_EQ(a.status, 0) << static_cast<int64_t>(a.x[1]);
  return a.x[3];
}

void put32(uint64_t at, uint32_t v) { std::memcpy(nw::mem(at, 4), &v, 4); }
void put64(uint64_t at, uint64_t v) { std::memcpy(nw::mem(at, 8), &v, 8); }
uint32_t get32(uint64_t at) {
  uint32_t v = 0;
  std::memcpy(&v, nw::mem(at, 4), 4);
  return v;
}

TEST(Requests, PlainRequestIsServedInPlace) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_plain_app("echoer");
  put32(kReq, 1);
  std::memcpy(nw::mem(kReq + 4, 5), "hello", 5);
  std::memset(nw::mem(kRsp, 16), 0, 16);
  const nw::answer a = nw::smc(2, kSend, 0x885, {key, kReq, 9, kRsp, 5});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.x[1], 0u);
  EXPECT_EQ(a.x[2], 0xEE01u);
  EXPECT_EQ(a.x[3], key);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRsp, 5)), 5), "olleh");
  // Unknown app key.
  EXPECT_EQ(static_cast<int64_t>(nw::smc(2, kSend, 0x885, {0x7FFF0001, kReq, 9, kRsp, 5}).x[1]), -1);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

// Eight CPUs send requests at once to four apps, each CPU with buffers of
// its own: every answer is the CPU's own request reversed, from the app it
// asked. Calls with five arguments carry two of them in a list in
// normal-world memory, one list per CPU.
TEST(Requests, EightCpusAtOnceToSeveralAppsEachGetTheirOwnAnswer) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  constexpr uint32_t kApps = 4, kCpus = 8, kRounds = 100;
  uint64_t keys[kApps];
  for (uint32_t a = 0; a < kApps; ++a) keys[a] = start_plain_app(("para" + std::to_string(a)).c_str());
  std::atomic<uint32_t> wrong{0}, unanswered{0};
  std::vector<std::thread> cpus;
  for (uint32_t c = 0; c < kCpus; ++c) {
    cpus.emplace_back([&, c] {
      const uint64_t req = 0x90880000 + 0x2000 * c, rsp = req + 0x1000;
      for (uint32_t i = 0; i < kRounds; ++i) {
        const uint32_t app = (c + i) % kApps;
        const std::string text = "cpu " + std::to_string(c) + " round " + std::to_string(i) + " app " +
                                 std::to_string(app);
        put32(req, 1);
        std::memcpy(nw::mem(req + 4, text.size()), text.data(), text.size());
        std::memset(nw::mem(rsp, 64), 0, 64);
        const nw::answer a = nw::smc(c, kSend, 0x885, {keys[app], req, 4 + text.size(), rsp, text.size()});
        if (!a.answered) {
          ++unanswered;
          return;
        }
        const std::string got(reinterpret_cast<const char *>(nw::mem(rsp, text.size())), text.size());
        if (a.status != 0 || a.x[1] != 0 || a.x[2] != 0xEE01u || a.x[3] != keys[app] ||
            got != std::string(text.rbegin(), text.rend())) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread &t : cpus) t.join();
  EXPECT_EQ(unanswered.load(), 0u);
  EXPECT_EQ(wrong.load(), 0u);
  for (uint64_t k : keys) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

// An app that never returns from a request (a plain loop, or a loop of time
// calls) does not hold the machine. The normal world's timer ends each
// secure run of it: the call comes back interrupted (x0 = 1, x6 = 1).
// While the call is suspended, and while its CPU keeps resuming it as a
// driver does, every other CPU's lookup, start and shutdown is answered
// (-13, busy). Once the loop ends the request is answered and the app goes
// on serving.
TEST(Requests, AnAppLoopingForeverIsInterruptedAndOtherCpusAreAnswered) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t looper = start_plain_app("looper");
  const uint64_t bystander = start_plain_app("bystander");
  const std::vector<uint8_t> image = test_app::build();
  double slowest_ms = 0;
  for (uint32_t mode : {60u, 61u}) {
    SCOPED_TRACE(mode);
    put32(kReq, mode);
    put32(kReq + 4, 0);
    put32(kRsp, 0);
    securehw::set_ns_timer(1, 2000);
    const uint32_t taken = securehw::ns_timer_taken(1);
    const nw::answer first = nw::smc(1, kSend, 0x885, {looper, kReq, 8, kRsp, 4});
    ASSERT_TRUE(first.answered);
    ASSERT_EQ(first.x[0], 1u);
    EXPECT_EQ(first.x[6], 1u);
    EXPECT_GT(securehw::ns_timer_taken(1), taken);
    // Suspended: refused at once, nothing of it disturbed.
    EXPECT_EQ(lookup("bystander", 2).status, -13);
    EXPECT_EQ(start(image, 3).status, -13);
    EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {looper}).status, -13);
    EXPECT_EQ(nw::smc(5, kState, 0x1, {bystander}).status, -13);
    // CPU 1's normal world resumes the call again and again; each secure
    // run ends at its timer. Other CPUs' calls meanwhile are answered.
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> resumed{0}, odd{0};
    std::thread cpu1([&] {
      while (!stop.load()) {
        const nw::answer r = nw::resume(1);
        if (!r.answered || r.x[0] != 1 || r.x[6] != 1) {
          ++odd;
          return;
        }
        ++resumed;
      }
    });
    for (uint32_t i = 0; i < 12; ++i) {
      const uint32_t cpu = 2 + i % 3;
      const auto t0 = std::chrono::steady_clock::now();
      std::future<nw::answer> f = std::async(std::launch::async, [&, cpu, i] {
        if (i % 3 == 0) return lookup("bystander", cpu);
        if (i % 3 == 1) return nw::smc(cpu, kShutdown, 0x1, {looper});
        return nw::smc(cpu, kState, 0x1, {bystander});
      });
      ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "CPU " << cpu << " unanswered";
      const nw::answer a = f.get();
      slowest_ms = std::max(slowest_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      EXPECT_TRUE(a.answered);
      EXPECT_EQ(a.status, -13) << i;
    }
    stop = true;
    cpu1.join();
    EXPECT_EQ(odd.load(), 0u);
    // The loop ends; the next resumption brings the request's answer.
    put32(kReq + 4, 1);
    nw::answer last{};
    for (uint32_t tries = 0; tries < 1000; ++tries) {
      last = nw::resume(1);
      if (!last.answered || last.x[0] != 1) break;
    }
    securehw::set_ns_timer(1, 0);
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.x[2], 0xEE01u);
    EXPECT_EQ(last.x[3], looper);
    EXPECT_GT(get32(kRsp), 0u);
    std::printf("mode %u: %u resumptions; slowest answer to another CPU %.1f ms\n", mode, resumed.load(),
                slowest_ms);
  }
  // Both apps serve requests again and shut down.
  put32(kReq, 1);
  std::memcpy(nw::mem(kReq + 4, 3), "abc", 3);
  const nw::answer again = nw::smc(2, kSend, 0x885, {looper, kReq, 7, kRsp, 3});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRsp, 3)), 3), "cba");
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {looper}).status, 0);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {bystander}).status, 0);
}

TEST(Requests, SharedBuffersOnlyFromTheRequestsList) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_plain_app("mapper");
  const uint64_t shared = 0x90A00000;
  put32(kReq, 2);
  put64(kReq + 8, shared);
  put32(kReq + 16, 0x2000);
  // Without a list the app may map nothing.
  put32(kRsp, 0xAAAA);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 20, kRsp, 4}).status, 0);
  EXPECT_EQ(get32(kRsp), 0xFFFFFFFFu);
  // A single-region entry: address (64-bit) at offset 8 of the request.
  put32(kList, 0x80000000u | 0x40000000u | 8);
  put32(kList + 4, 0x2000);
  put32(kRsp, 0xAAAA);
  EXPECT_EQ(nw::smc(2, kSendList, 0x8887, {key, kReq, 20, kRsp, 4, kList, 8}).status, 0);
  EXPECT_EQ(get32(kRsp), 0u);
  // A region that does not cover the buffer is refused.
  put32(kList + 4, 0x1000);
  EXPECT_EQ(nw::smc(2, kSendList, 0x8887, {key, kReq, 20, kRsp, 4, kList, 8}).status, 0);
  EXPECT_EQ(get32(kRsp), 0xFFFFFFFFu);
  // Two touching 12-byte records at offset 24 merge into one region.
  put64(kReq + 24, shared);
  put32(kReq + 32, 0x1000);
  put64(kReq + 36, shared + 0x1000);
  put32(kReq + 44, 0x1000);
  put32(kList, 0x40000000u | 24);
  put32(kList + 4, 2);
  EXPECT_EQ(nw::smc(2, kSendList, 0x8887, {key, kReq, 48, kRsp, 4, kList, 8}).status, 0);
  EXPECT_EQ(get32(kRsp), 0u);
  // Records running past the request, and a list of 88 bytes, are refused.
  put32(kList + 4, 3);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(2, kSendList, 0x8887, {key, kReq, 48, kRsp, 4, kList, 8}).x[1]), -282);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(2, kSendList, 0x8887, {key, kReq, 48, kRsp, 4, kList, 88}).x[1]), -282);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

// The kernel's descriptor of a page: valid (bit 0) and open to EL0 (AP[1],
// bit 6).
bool page_valid(uint64_t va) { return (zazez_mmu_lookup(zazez_kernel_mmu_ctx(), va, nullptr) & 1) != 0; }
bool page_el0(uint64_t va) { return (zazez_mmu_lookup(zazez_kernel_mmu_ctx(), va, nullptr) & 0x40) != 0; }

TEST(Requests, PagesLentToAnAppGoBackToTheKernelOnly) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_plain_app("lender");
  // The request and response pages: the app's while served, then the
  // kernel's own mapping again (not unmapped: the kernel reads other
  // buffers on the same pages later).
  put32(kReq, 1);
  std::memcpy(nw::mem(kReq + 4, 3), "abc", 3);
  ASSERT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 7, kRsp, 3}).status, 0);
  for (uint64_t page : {kReq, kRsp}) {
    EXPECT_TRUE(page_valid(page)) << std::hex << page;
    EXPECT_FALSE(page_el0(page)) << std::hex << page;
  }
  // A shared buffer the request's list lends: after the app deregisters
  // it, no EL0 access is left.
  const uint64_t shared = 0x90A40000;
  put32(kReq, 2);
  put64(kReq + 8, shared);
  put32(kReq + 16, 0x1000);
  put32(kList, 0x80000000u | 0x40000000u | 8);
  put32(kList + 4, 0x1000);
  ASSERT_EQ(nw::smc(2, kSendList, 0x8887, {key, kReq, 20, kRsp, 4, kList, 8}).status, 0);
  EXPECT_EQ(get32(kRsp), 0u);
  EXPECT_TRUE(page_valid(shared));
  EXPECT_FALSE(page_el0(shared));
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

TEST(Requests, SessionCallsCheckTheUuidAndReportInTheHeader) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_plain_app("sessions", "0f0e0d0c0b0a09080706050403020100");
  // Open session with a wrong UUID: the preset header stays, result 0.
  std::memset(nw::mem(kReq, 16), 0x11, 16);
  std::memset(nw::mem(kRsp, 16), 0, 16);
  nw::answer a = nw::smc(3, kOpen, 0x885, {key, kReq, 16, kRsp, 16});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(get32(kRsp), static_cast<uint32_t>(key));
  EXPECT_EQ(get32(kRsp + 8), 0xFFFF0008u);
  EXPECT_EQ(get32(kRsp + 12), 3u);
  // The right UUID reaches the app, which answers return code 0.
  for (uint8_t i = 0; i < 16; ++i) nw::mem(kReq + i, 1)[0] = static_cast<uint8_t>(15 - i);
  a = nw::smc(3, kOpen, 0x885, {key, kReq, 16, kRsp, 16});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.x[2], 0xEE01u);
  EXPECT_EQ(get32(kRsp + 8), 0u);
  a = nw::smc(3, kInvoke, 0x885, {key, kReq, 16, kRsp, 16});
  EXPECT_EQ(get32(kRsp + 8), 0u);
  // Cancellation is not supported and does not enter the app.
  a = nw::smc(3, kCancel, 0x885, {key, kReq, 16, kRsp, 16});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(get32(kRsp + 8), 0xFFFF000Au);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

TEST(Listeners, AnAppsRequestGoesToTheRichOsAndComesBackAndItUsesKernelServices) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  constexpr uint64_t kListenBuf = 0x90C00000;
  constexpr uint32_t kRegister = 0x32000201, kDeregister = 0x32000202, kResponse = 0x32000203;
  EXPECT_EQ(nw::smc(0, kRegister, 0x83, {10, kListenBuf, 0x1000}).status, 0);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(0, kRegister, 0x83, {10, kListenBuf, 0x1000}).x[1]), -1);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(0, kRegister, 0x83, {0xFFFF0000, kListenBuf, 0x1000}).x[1]), -1);
  // Registering id 0xFFFFFFFF (a 32-bit value, not the free marker) works.
  EXPECT_EQ(nw::smc(0, kRegister, 0x83, {0xFFFFFFFF, kListenBuf + 0x1000, 0x1000}).status, 0);
  EXPECT_EQ(nw::smc(0, kDeregister, 0x1, {0xFFFFFFFF}).status, 0);

  const nw::answer st = start_with_metadata("n=asker;o=8;p=11,12,30,24,28");
  ASSERT_EQ(st.status, 0);
  const uint64_t key = st.x[3];

  // The app asks listener 10 with "ping": the call ends with the listener
  // request {1, 0xEE02, 10} and the request in the listener's buffer.
  put32(kReq, 3);
  put32(kReq + 4, 10);
  std::memcpy(nw::mem(kReq + 8, 4), "ping", 4);
  std::memset(nw::mem(kRsp, 8), 0, 8);
  const nw::answer a = nw::smc(5, kSend, 0x885, {key, kReq, 12, kRsp, 5});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.x[1], 1u);
  EXPECT_EQ(a.x[2], 0xEE02u);
  EXPECT_EQ(a.x[3], 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kListenBuf, 4)), 4), "ping");

  // While the app waits: app-management and listener calls (owner 0x32)
  // find a worker busy and are refused, a kernel service call runs (two
  // workers free), a response for a listener that is not waiting is refused.
  EXPECT_EQ(nw::smc(0, kDeregister, 0x1, {10}).status, -12);
  EXPECT_EQ(nw::smc(1, kState, 0x1, {key}).status, -12);
  EXPECT_EQ(nw::smc(2, 0x02000A01, 0x22, {nw::kScratch, 16}).status, 0);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(3, kResponse, 0x2, {11, 0}).x[1]), -1);

  // The rich OS answers on another CPU: the app's request completes.
  std::memcpy(nw::mem(kListenBuf, 5), "pong!", 5);
  const nw::answer r = nw::smc(6, kResponse, 0x2, {10, 0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.x[1], 0u);
  EXPECT_EQ(r.x[2], 0xEE01u);
  EXPECT_EQ(r.x[3], key);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRsp, 5)), 5), "pong!");
  // Everything is idle again.
  EXPECT_EQ(nw::smc(1, kState, 0x1, {key}).status, 0);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(3, kResponse, 0x2, {10, 0}).x[1]), -1);

  // Several apps at once: while this app waits for the rich OS, another app
  // is served (a request of owner 0x30 runs while two workers are free and
  // the listener's waiter is no worker), and a second request to the
  // waiting app is refused.
  const uint64_t other = start_plain_app("meanwhile");
  put32(kReq, 3);
  put32(kReq + 4, 10);
  std::memcpy(nw::mem(kReq + 8, 4), "ping", 4);
  const nw::answer again = nw::smc(5, kSend, 0x885, {key, kReq, 12, kRsp, 5});
  EXPECT_EQ(again.x[1], 1u);
  EXPECT_EQ(again.x[3], 10u);
  constexpr uint64_t kReq2 = 0x90830000, kRsp2 = 0x90840000;
  put32(kReq2, 1);
  std::memcpy(nw::mem(kReq2 + 4, 3), "xyz", 3);
  const nw::answer served = nw::smc(1, kSend, 0x885, {other, kReq2, 7, kRsp2, 3});
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.x[3], other);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRsp2, 3)), 3), "zyx");
  EXPECT_EQ(start(test_app::build()).status, -12);  // owner 0x32 while a worker is busy
  EXPECT_EQ(static_cast<int64_t>(nw::smc(1, kSend, 0x885, {key, kReq2, 7, kRsp2, 3}).x[1]), -1);  // busy app
  std::memcpy(nw::mem(kListenBuf, 5), "pong2", 5);
  EXPECT_EQ(nw::smc(6, kResponse, 0x2, {10, 0}).x[3], key);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRsp, 5)), 5), "pong2");

  // Kernel services from the app: random bytes and the time.
  securehw::advance_ticks(19200ull * 3000);
  put32(kReq, 4);
  std::memset(nw::mem(kRsp, 24), 0, 24);
  EXPECT_EQ(nw::smc(5, kSend, 0x885, {key, kReq, 4, kRsp, 24}).status, 0);
  const uint8_t *p = nw::mem(kRsp, 24);
  EXPECT_GT(std::count_if(p, p + 16, [](uint8_t b) { return b != 0; }), 10);
  uint64_t ms = 0;
  std::memcpy(&ms, p + 16, 8);
  EXPECT_GE(ms, 3000u);

  // Hash and cipher services against OpenSSL.
  std::vector<uint8_t> msg(300);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 7 + 1);
  put32(kReq, 7);
  std::memcpy(nw::mem(kReq + 4, msg.size()), msg.data(), msg.size());
  EXPECT_EQ(nw::smc(5, kSend, 0x885, {key, kReq, 4 + msg.size(), kRsp, 32}).status, 0);
  uint8_t want[32];
  SHA256(msg.data(), msg.size(), want);
  EXPECT_EQ(std::memcmp(nw::mem(kRsp, 32), want, 32), 0);

  uint8_t aes_key[32], iv[16];
  for (int i = 0; i < 32; ++i) aes_key[i] = static_cast<uint8_t>(0xA0 + i);
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i);
  put32(kReq, 8);
  std::memcpy(nw::mem(kReq + 4, 32), aes_key, 32);
  std::memcpy(nw::mem(kReq + 36, 16), iv, 16);
  std::memcpy(nw::mem(kReq + 52, 64), msg.data(), 64);
  std::memset(nw::mem(kRsp, 64), 0, 64);
  EXPECT_EQ(nw::smc(5, kSend, 0x885, {key, kReq, 52 + 64, kRsp, 64}).status, 0);
  uint8_t ct[64 + 16];
  int len = 0, fin = 0;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, aes_key, iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, ct, &len, msg.data(), 64);
  EVP_EncryptFinal_ex(ctx, ct + len, &fin);
  EVP_CIPHER_CTX_free(ctx);
  ASSERT_EQ(len + fin, 64);
  EXPECT_EQ(std::memcmp(nw::mem(kRsp, 64), ct, 64), 0);

  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {other}).status, 0);
  EXPECT_EQ(nw::smc(0, kDeregister, 0x1, {10}).status, 0);
}

TEST(Requests, AppLogGoesIntoTheRegisteredRing) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  constexpr uint32_t kLogBuf = 0x32000106;
  constexpr uint64_t kRing = 0x90E00000;
  std::memset(nw::mem(kRing, 64), 0, 64);
  EXPECT_EQ(nw::smc(1, kLogBuf, 0x22, {kRing, 24}).status, 0);  // 20 bytes of text
  const uint64_t key = start_plain_app("logger");
  const auto log = [&](const std::string &text) {
    put32(kReq, 21);
    std::memcpy(nw::mem(kReq + 4, text.size()), text.data(), text.size());
    EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 4 + text.size(), kRsp, 4}).status, 0);
    return get32(kRsp);
  };
  EXPECT_EQ(log("hello"), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRing + 4, 7)), 7), "hello\r\n");
  uint16_t hdr[2];
  std::memcpy(hdr, nw::mem(kRing, 4), 4);
  EXPECT_EQ(hdr[0], 0u);
  EXPECT_EQ(hdr[1], 7u);
  // A longer message wraps the 20-byte ring and counts the wrap.
  EXPECT_EQ(log("0123456789ABCDEF"), 0u);
  std::memcpy(hdr, nw::mem(kRing, 4), 4);
  EXPECT_EQ(hdr[0], 1u);
  EXPECT_EQ(hdr[1], (7u + 18u) % 20u);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

// An app wraps a message for peer 1 through its system call; the peer
// (OpenSSL with the keys of its page) opens it, answers, and the app opens
// the answer. The app's buffers are checked by the call.
TEST(Requests, SecureChannelBetweenAnAppAndAPeer) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_plain_app("channel");
  const uint8_t *rec = nw::mem(0x866FD000, 72);
  const std::vector<uint8_t> aes(rec + 4, rec + 20), mac(rec + 36, rec + 68);
  auto ctr = [&](const uint8_t *iv, const uint8_t *in, size_t n) {
    std::vector<uint8_t> out(n);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, aes.data(), iv);
    EVP_EncryptUpdate(c, out.data(), &len, in, static_cast<int>(n));
    EVP_CIPHER_CTX_free(c);
    return out;
  };
  auto tag_of = [&](const uint8_t *d, size_t n) {
    std::vector<uint8_t> t(32);
    unsigned int len = 0;
    HMAC(EVP_sha256(), mac.data(), 32, d, n, t.data(), &len);
    return t;
  };
  const std::string text = "meter reading 0042";
  put32(kReq, 40);
  put32(kReq + 4, 0);
  put32(kReq + 8, 1);
  put32(kReq + 12, 0x33);
  std::memcpy(nw::mem(kReq + 16, text.size()), text.data(), text.size());
  const uint32_t req_len = static_cast<uint32_t>(16 + text.size());
  ASSERT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, req_len, kRsp, 8 + text.size() + 100}).status, 0);
  ASSERT_EQ(static_cast<int32_t>(get32(kRsp)), 0);
  const uint32_t n = get32(kRsp + 4);
  ASSERT_EQ(n, text.size() + 64);
  const uint8_t *m = nw::mem(kRsp + 8, n);
  EXPECT_EQ(tag_of(m, n - 32), std::vector<uint8_t>(m + n - 32, m + n));
  const std::vector<uint8_t> plain = ctr(m + 16, m + 32, text.size());
  EXPECT_EQ(std::string(plain.begin(), plain.end()), text);

  // The peer's answer, opened by the app.
  const std::string reply = "ack";
  std::vector<uint8_t> a = {1, 0, 0x33, 0, 1, 0, 2, 1, 7, 0, 0, 0, 16 + 3, 0, 0, 0};
  const std::vector<uint8_t> iv(16, 0x01);
  a.insert(a.end(), iv.begin(), iv.end());
  const std::vector<uint8_t> ct = ctr(iv.data(), reinterpret_cast<const uint8_t *>(reply.data()), reply.size());
  a.insert(a.end(), ct.begin(), ct.end());
  const std::vector<uint8_t> t = tag_of(a.data(), a.size());
  a.insert(a.end(), t.begin(), t.end());
  put32(kReq + 4, 1);
  std::memcpy(nw::mem(kReq + 16, a.size()), a.data(), a.size());
  const uint32_t len2 = static_cast<uint32_t>(16 + a.size());
  ASSERT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, len2, kRsp, 8 + a.size()}).status, 0);
  ASSERT_EQ(static_cast<int32_t>(get32(kRsp)), 0);
  ASSERT_EQ(get32(kRsp + 4), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRsp + 8, 3)), 3), reply);
  // The same answer again is a replay.
  ASSERT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, len2, kRsp, 8 + a.size()}).status, 0);
  EXPECT_EQ(static_cast<int32_t>(get32(kRsp)), -1);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

TEST(Requests, KeyManagerSessionsGoByHandleOfTheirOwner) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_plain_app("kmuser");
  put32(kReq, 23);
  std::memset(nw::mem(kRsp, 40), 0xAA, 40);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 4, kRsp, 40}).status, 0);
  ASSERT_EQ(static_cast<int32_t>(get32(kRsp)), 0);
  uint64_t handle = 0;
  std::memcpy(&handle, nw::mem(kRsp + 8, 8), 8);
  EXPECT_EQ(handle & 0x80010000u, 0x80010000u);
  EXPECT_LT(handle & 0xFFF, 512u);
  EXPECT_NE(get32(kRsp + 16), 0u);  // a handle that is not exactly the app's finds nothing
  EXPECT_EQ(get32(kRsp + 20), 0u);  // its own handle ends the session
  EXPECT_NE(get32(kRsp + 24), 0u);  // and is gone
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

TEST(Requests, OnlyAPrivilegedAppStopsTheSecureWatchdog) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t plain = start_plain_app("petter");
  test_app::image_options o;
  o.metadata = "n=stopper;o=8;p=29";
  const uint64_t priv = start(test_app::build(o)).x[3];
  const auto call = [](uint64_t key, int32_t number) {
    put32(kReq, 5);
    put32(kReq + 4, static_cast<uint32_t>(number));
    EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 8, kRsp, 4}).status, 0);
    return get32(kRsp);
  };
  EXPECT_EQ(call(plain, -3), 0u);            // petting is for everyone
  EXPECT_EQ(call(plain, -2), 0xFFFFFFFFu);   // stopping is not
  EXPECT_EQ(call(priv, -2), 0u);
  for (uint64_t k : {plain, priv}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

TEST(Requests, AnAppThatMisbehavesIsEndedAndOthersGoOn) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t other = start_plain_app("bystander");
  struct kill_case {
    const char *aim;
    uint32_t cmd, number;
  };
  const kill_case cases[] = {
      {"number inside a band without a handler", 5, static_cast<uint32_t>(-120)},
      {"number outside both bands", 5, static_cast<uint32_t>(-200)},
      {"exit from a running app", 5, static_cast<uint32_t>(-256)},
      {"abort", 6, 0},
  };
  for (const kill_case &c : cases) {
    const uint64_t key = start_plain_app("victim");
    put32(kReq, c.cmd);
    put32(kReq + 4, c.number);
    put32(kRsp, 0xAAAA);
    const nw::answer a = nw::smc(2, kSend, 0x885, {key, kReq, 8, kRsp, 4});
    EXPECT_EQ(a.status, -2) << c.aim;
    EXPECT_EQ(static_cast<int64_t>(a.x[1]), -90) << c.aim;  // the target is gone
    EXPECT_EQ(get32(kRsp), 0xAAAAu) << c.aim;  // no result was written
    // Its thread has ended: no further request reaches it; it can be shut down.
    EXPECT_EQ(static_cast<int64_t>(nw::smc(2, kSend, 0x885, {key, kReq, 8, kRsp, 4}).x[1]), -19) << c.aim;
    EXPECT_EQ(nw::smc(3, kState, 0x1, {key}).x[3], 1u) << c.aim;
    EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0) << c.aim;
  }
  // The other app still serves.
  put32(kReq, 1);
  std::memcpy(nw::mem(kReq + 4, 3), "abc", 3);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {other, kReq, 7, kRsp, 3}).status, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRsp, 3)), 3), "cba");
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {other}).status, 0);
}

TEST(Requests, AppsLeaveNamedMessagesForEachOther) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t writer = start_plain_app("writer"), reader = start_plain_app("reader");
  const auto send = [](uint64_t key, uint32_t cmd, const char *name, const std::string &msg, uint64_t rsp_len) {
    put32(kReq, cmd);
    std::memset(nw::mem(kReq + 4, 8), 0, 8);
    std::memcpy(nw::mem(kReq + 4, 8), name, std::strlen(name));
    std::memcpy(nw::mem(kReq + 12, msg.size() + 1), msg.data(), msg.size());
    std::memset(nw::mem(kRsp, rsp_len), 0, rsp_len);
    EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 12 + msg.size(), kRsp, rsp_len}).status, 0);
    return static_cast<int32_t>(get32(kRsp));
  };
  EXPECT_EQ(send(writer, 9, "news", "hello reader", 4), 0);
  EXPECT_EQ(send(writer, 9, "toolong8", "x", 4), -16);
  EXPECT_EQ(send(writer, 9, "big", std::string(257, 'b'), 4), -16);
  // Read twice: the message stays, with the writer's name.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(send(reader, 10, "news", "", 48 + 64), 0);
    EXPECT_EQ(get32(kRsp + 4), 12u);
    EXPECT_STREQ(reinterpret_cast<const char *>(nw::mem(kRsp + 8, 40)), "writer");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(nw::mem(kRsp + 48, 12)), 12), "hello reader");
  }
  EXPECT_EQ(send(reader, 10, "none", "", 48 + 64), -19);
  // One byte too short leaves the length as it was.
  EXPECT_EQ(send(reader, 10, "news", "", 48 + 11), -114);
  EXPECT_EQ(get32(kRsp + 4), 11u);
  // The kernel does not write a message into the app's code.
  EXPECT_EQ(send(reader, 11, "news", "", 48 + 64), -1);
  // A fifth name replaces the oldest write.
  for (const char *n : {"a", "b", "c"}) EXPECT_EQ(send(writer, 9, n, n, 4), 0);
  EXPECT_EQ(send(writer, 9, "e", "e", 4), 0);
  EXPECT_EQ(send(reader, 10, "news", "", 48 + 64), -19);
  EXPECT_EQ(send(reader, 10, "a", "", 48 + 64), 0);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {writer}).status, 0);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {reader}).status, 0);
}

TEST(Requests, SealedMessagesOpenOnceForTheirReceiverOnly) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t alice = start_plain_app("alice"), bob = start_plain_app("bob"), carol = start_plain_app("carol");
  const auto seal = [](uint64_t key, const char *to, const std::string &payload, std::vector<uint8_t> *sealed) {
    put32(kReq, 12);
    std::memset(nw::mem(kReq + 4, 36), 0, 36);
    std::memcpy(nw::mem(kReq + 4, 36), to, std::strlen(to));
    std::memcpy(nw::mem(kReq + 40, payload.size() + 1), payload.data(), payload.size());
    std::memset(nw::mem(kRsp, 512), 0, 512);
    EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 40 + payload.size(), kRsp, 512}).status, 0);
    const uint32_t n = get32(kRsp + 4);
    if (sealed != nullptr) sealed->assign(nw::mem(kRsp + 8, n), nw::mem(kRsp + 8, n) + n);
    return get32(kRsp);
  };
  const auto open = [](uint64_t key, const std::vector<uint8_t> &sealed, std::string *payload, std::string *from) {
    put32(kReq, 13);
    std::memcpy(nw::mem(kReq + 4, sealed.size()), sealed.data(), sealed.size());
    std::memset(nw::mem(kRsp, 512), 0, 512);
    EXPECT_EQ(nw::smc(3, kSend, 0x885, {key, kReq, 4 + sealed.size(), kRsp, 512}).status, 0);
    if (payload != nullptr) payload->assign(reinterpret_cast<const char *>(nw::mem(kRsp + 44, get32(kRsp + 4))), get32(kRsp + 4));
    if (from != nullptr) *from = reinterpret_cast<const char *>(nw::mem(kRsp + 8, 32));
    return get32(kRsp);
  };
  std::vector<uint8_t> m1, m2, m3;
  ASSERT_EQ(seal(alice, "bob", "meet at noon", &m1), 0u);
  EXPECT_EQ(m1.size(), 12u + 120u);
  EXPECT_STREQ(reinterpret_cast<const char *>(m1.data()), "alice");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(m1.data()) + 88, 12).find("noon"), std::string::npos);
  ASSERT_EQ(seal(alice, "bob", "second", &m2), 0u);
  ASSERT_EQ(seal(alice, "bob", "third", &m3), 0u);
  EXPECT_EQ(seal(alice, "bob", "", nullptr), 0xFF000FFEu);
  EXPECT_EQ(seal(alice, "nobody", "x", nullptr), 0xFF000FFCu);

  // Another app cannot open it; a changed byte is caught.
  EXPECT_EQ(open(carol, m1, nullptr, nullptr), 0xFF000FF2u);
  std::vector<uint8_t> bad = m1;
  bad[90] ^= 1;
  EXPECT_EQ(open(bob, bad, nullptr, nullptr), 0xFF000FF0u);
  // The receiver opens it once; a replay is refused, as is an older message.
  std::string payload, from;
  EXPECT_EQ(open(bob, m2, &payload, &from), 0u);
  EXPECT_EQ(payload, "second");
  EXPECT_EQ(from, "alice");
  EXPECT_EQ(open(bob, m2, nullptr, nullptr), 0xFF000FEFu);
  EXPECT_EQ(open(bob, m1, nullptr, nullptr), 0xFF000FEFu);
  EXPECT_EQ(open(bob, m3, &payload, nullptr), 0u);
  EXPECT_EQ(payload, "third");
  // After bob is unloaded and started again, old messages stay closed.
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {bob}).status, 0);
  const uint64_t bob2 = start_plain_app("bob");
  EXPECT_EQ(open(bob2, m3, nullptr, nullptr), 0xFF000FF1u);
  for (uint64_t k : {alice, bob2, carol}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(Requests, AppKeysAreTheirOwnAndEqualAnOpenSslKbkdf) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const std::string label = "storage key", context = "v1";
  const auto derive = [&](uint64_t key) {
    put32(kReq, 14);
    put32(kReq + 4, static_cast<uint32_t>(label.size()));
    put32(kReq + 8, static_cast<uint32_t>(context.size()));
    std::memcpy(nw::mem(kReq + 12, label.size()), label.data(), label.size());
    std::memcpy(nw::mem(kReq + 12 + label.size(), context.size()), context.data(), context.size());
    std::memset(nw::mem(kRsp, 32), 0, 32);
    EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 12 + label.size() + context.size(), kRsp, 32}).status, 0);
    return std::vector<uint8_t>(nw::mem(kRsp, 32), nw::mem(kRsp, 32) + 32);
  };
  test_app::image_options o;
  o.metadata = "n=kd_one;o=8;p=B";
  const uint64_t one = start(test_app::build(o)).x[3];
  o.metadata = "n=kd_two;o=8;p=B";
  const uint64_t two = start(test_app::build(o)).x[3];
  o.metadata = "n=kd_none;o=8";
  const uint64_t none = start(test_app::build(o)).x[3];
  const std::vector<uint8_t> k1 = derive(one), k2 = derive(two);
  EXPECT_NE(k1, k2);
  EXPECT_EQ(k1, derive(one));  // stable

  // The oracle: app key = KBKDF(hardware key, app-key label, client id),
  // the client id being the app id (SHA-256 of the name, first 8 bytes)
  // while the image carries no certificate id; then KBKDF(app key, L, C).
  const auto hk = securehw::ce::hw_key(0);
  const std::vector<uint8_t> hw(hk.begin(), hk.end());
  for (const auto &[name, got] : {std::pair<std::string, std::vector<uint8_t>>{"kd_one", k1}, {"kd_two", k2}}) {
    uint8_t digest[32];
    SHA256(reinterpret_cast<const uint8_t *>(name.data()), name.size(), digest);
    const std::vector<uint8_t> app_key =
        ossl_kbkdf(hw, bytes_of("Secure application key derived from device key"),
                   std::vector<uint8_t>(digest, digest + 8), 32);
    EXPECT_EQ(got, ossl_kbkdf(app_key, bytes_of(label), bytes_of(context), 32)) << name;
  }
  // The device identifier: 16 derived bytes with the version and variant bits.
  o.metadata = "n=kd_dev;o=8;p=C,E";
  const uint64_t dev = start(test_app::build(o)).x[3];
  put32(kReq, 22);
  std::memset(nw::mem(kRsp, 20), 0xAA, 20);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {dev, kReq, 4, kRsp, 20}).status, 0);
  std::vector<uint8_t> want = ossl_kbkdf(hw, bytes_of("9C41E07B5A3D2F68B1C4E9075D3A8F21"),
                                         bytes_of("4F1A8C3E70B25D96E1F4A07C3B9D62E8"), 32);
  want.resize(16);
  want[7] = static_cast<uint8_t>((want[7] & 0x0F) | 0x40);
  want[8] = static_cast<uint8_t>((want[8] & 0x3F) | 0x40);
  EXPECT_EQ(std::vector<uint8_t>(nw::mem(kRsp, 16), nw::mem(kRsp, 16) + 16), want);
  // Privilege 14 (app interrupts) is taken out of every app's metadata.
  EXPECT_EQ(get32(kRsp + 16), 0u);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {dev}).status, 0);

  // Without the privilege the service does not open.
  put32(kReq, 14);
  put32(kRsp, 0);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {none, kReq, 14, kRsp, 32}).status, 0);
  EXPECT_EQ(get32(kRsp), 0xFFFFFFFFu);
  for (uint64_t k : {one, two, none}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

TEST(Requests, TheSigningCertificateGivesTheAppItsIdentity) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  constexpr uint64_t kAppId = 0x0123456789ABCDEFull;
  signed_image::image_spec spec = test_app::app_spec();
  spec.app_id = kAppId;
  static const signed_image::chain chain = signed_image::reissue(test_app::default_signer(), spec);
  test_app::image_options o;
  o.metadata = "n=certified;o=8;p=B";
  o.signer = &chain;
  o.spec = spec;
  const std::vector<uint8_t> img = test_app::build(o);
  const nw::answer a = start(img);
  ASSERT_EQ(a.status, 0) << static_cast<int64_t>(a.x[1]);
  const uint64_t key = a.x[3];
  put32(kReq, 24);
  std::memset(nw::mem(kRsp, 12), 0xAA, 12);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 4, kRsp, 12}).status, 0);
  EXPECT_EQ(get32(kRsp + 8), 0u);
  uint64_t cert_id = 0;
  std::memcpy(&cert_id, nw::mem(kRsp, 8), 8);
  EXPECT_EQ(cert_id, kAppId);
  // Its keys derive from the certificate id, not from its name.
  const std::string label = "storage key", context = "v1";
  put32(kReq, 14);
  put32(kReq + 4, static_cast<uint32_t>(label.size()));
  put32(kReq + 8, static_cast<uint32_t>(context.size()));
  std::memcpy(nw::mem(kReq + 12, label.size()), label.data(), label.size());
  std::memcpy(nw::mem(kReq + 12 + label.size(), context.size()), context.data(), context.size());
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 12 + label.size() + context.size(), kRsp, 32}).status, 0);
  const auto hk = securehw::ce::hw_key(0);
  const std::vector<uint8_t> app_key =
      ossl_kbkdf(std::vector<uint8_t>(hk.begin(), hk.end()), bytes_of("Secure application key derived from device key"),
                 std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(&kAppId),
                                      reinterpret_cast<const uint8_t *>(&kAppId) + 8),
                 32);
  EXPECT_EQ(std::vector<uint8_t>(nw::mem(kRsp, 32), nw::mem(kRsp, 32) + 32),
            ossl_kbkdf(app_key, bytes_of(label), bytes_of(context), 32));
  // The image hash the kernel keeps: SHA-256 over the SHA-256 digests of
  // the five loaded segments (their file data as signed; program header 0
  // is the hash segment's).
  std::vector<uint8_t> digests;
  for (uint32_t i = 1; i <= 5; ++i) {
    uint64_t off = 0, size = 0;
    std::memcpy(&off, img.data() + 64 + 56 * i + 8, 8);
    std::memcpy(&size, img.data() + 64 + 56 * i + 32, 8);
    const std::vector<uint8_t> d = signed_image::sha256(std::vector<uint8_t>(img.begin() + static_cast<long>(off),
                                                                             img.begin() + static_cast<long>(off + size)));
    digests.insert(digests.end(), d.begin(), d.end());
  }
  const sekra_app_entry *e = sekra_app_table_find(static_cast<int32_t>(key));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(e->thread->image_hash, e->thread->image_hash + 32), signed_image::sha256(digests));
  // The image loader checked the segments in the app's load range, which
  // it keeps as the secure apps' region: the image's virtual addresses,
  // where every loaded segment lies; their pages are the app region's.
  uint64_t lo = 0, hi = 0;
  ASSERT_EQ(zazez_pil_get_subsys_region(7, &lo, &hi), 0);
  EXPECT_GE(lo, 0x10000000u);
  for (const sekra_segment_record &r : e->thread->segs) {
    if (r.vaddr == 0) continue;
    EXPECT_GE(r.vaddr, lo);
    EXPECT_LE(r.vaddr + r.mem_size, hi);
    EXPECT_GE(r.paddr, kRegionBase);
    EXPECT_LE(r.paddr + r.mem_size, kRegionBase + kRegionSize);
  }
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
  // An app whose certificate names no APP_ID has certificate id 0.
  const uint64_t plain = start_plain_app("uncertified");
  put32(kReq, 24);
  std::memset(nw::mem(kRsp, 12), 0xAA, 12);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {plain, kReq, 4, kRsp, 12}).status, 0);
  std::memcpy(&cert_id, nw::mem(kRsp, 8), 8);
  EXPECT_EQ(cert_id, 0u);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {plain}).status, 0);
}

// ---- Kernel service classes used from an app ---------------------------------------

using bytes = std::vector<uint8_t>;

struct method_call {
  uint32_t method, counts;
  std::vector<bytes> in;
  std::vector<uint32_t> caps;  // output capacities
};
struct method_answer {
  int32_t result = -1;
  std::vector<bytes> out;  // each cut to its returned size
  std::vector<uint32_t> sizes;
};

// Has the app open class `cls` and make the calls on the one object: the
// open result, and each call's answer.
int32_t use_service(uint64_t key, int32_t cls, const std::vector<method_call> &calls,
                    std::vector<method_answer> *answers = nullptr, bool keep = false) {
  bytes req(12);
  const auto word = [&](uint32_t v) {
    const size_t at = req.size();
    req.resize(at + 4);
    std::memcpy(req.data() + at, &v, 4);
  };
  std::memcpy(req.data(), "\x19\0\0\0", 4);
  std::memcpy(req.data() + 4, &cls, 4);
  const uint32_t n = static_cast<uint32_t>(calls.size()) | (keep ? 0x80000000u : 0);
  std::memcpy(req.data() + 8, &n, 4);
  uint32_t rsp_len = 4;
  for (const method_call &c : calls) {
    word(c.method);
    word(c.counts);
    for (const bytes &b : c.in) {
      word(static_cast<uint32_t>(b.size()));
      req.insert(req.end(), b.begin(), b.end());
      req.resize((req.size() + 3) & ~size_t{3});
    }
    rsp_len += 4;
    for (uint32_t cap : c.caps) {
      word(cap);
      rsp_len += 4 + cap;
    }
  }
  std::memcpy(nw::mem(kReq, req.size()), req.data(), req.size());
  std::memset(nw::mem(kRsp, rsp_len), 0xEE, rsp_len);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, req.size(), kRsp, rsp_len}).status, 0);
  const int32_t open = static_cast<int32_t>(get32(kRsp));
  if (answers != nullptr) {
    answers->clear();
    uint64_t at = kRsp + 4;
    for (const method_call &c : calls) {
      method_answer a;
      if (open == 0) a.result = static_cast<int32_t>(get32(at));
      at += 4;
      for (uint32_t cap : c.caps) {
        const uint32_t size = get32(at);
        a.sizes.push_back(size);
        a.out.emplace_back(nw::mem(at + 4, cap), nw::mem(at + 4, cap) + std::min(size, cap));
        at += 4 + cap;
      }
      answers->push_back(a);
    }
  }
  return open;
}

bytes le32(uint32_t v) { return bytes(reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4); }
bytes le64(uint64_t v) { return bytes(reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 8); }
bytes cat(bytes a, const bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

uint64_t start_service_app(const char *name) {
  const nw::answer a = start_with_metadata(std::string("n=") + name +
                                            ";o=8;p=0,D,10,13,14,15,17,19,1A,1C,29,2A,2B,2C,2D,33,34,35,36,80,FF,12C");
  EXPECT_EQ(a.status, 0) << static_cast<int64_t>(a.x[1]);
  return a.x[3];
}

TEST(KernelServices, HmacEqualsOpenSslAndChecksItsArguments) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_service_app("hmacuser");
  const bytes k = bytes_of("a key of some twenty-nine byte"), m1 = bytes_of("first part, "), m2 = bytes_of("second");
  for (const auto &[cls, md, tag] : {std::tuple<int32_t, const EVP_MD *, uint32_t>{41, EVP_sha1(), 20},
                                     {42, EVP_sha256(), 32}}) {
    std::vector<method_answer> a;
    ASSERT_EQ(use_service(key, cls,
                          {{2, 0x02, {le32(1), k}, {}},
                           {0, 0x01, {m1}, {}},
                           {0, 0x01, {m2}, {}},
                           {1, 0x10, {}, {tag - 1}},  // too small: refused, size kept
                           {1, 0x10, {}, {64}}},
                          &a),
              0);
    EXPECT_EQ(a[0].result, 0);
    EXPECT_EQ(a[3].result, 1);
    EXPECT_EQ(a[3].sizes[0], tag - 1);
    ASSERT_EQ(a[4].result, 0) << cls;
    EXPECT_EQ(a[4].sizes[0], tag);
    uint8_t want[32];
    unsigned int n = 0;
    const bytes all = cat(m1, m2);
    HMAC(md, k.data(), static_cast<int>(k.size()), all.data(), all.size(), want, &n);
    EXPECT_EQ(a[4].out[0], bytes(want, want + n)) << cls;
    // Only the key (id 1) can be set; a wrong shape is 2.
    ASSERT_EQ(use_service(key, cls, {{2, 0x02, {le32(2), k}, {}}, {2, 0x01, {le32(1)}, {}}, {9, 0x10, {}, {4}}}, &a),
              0);
    EXPECT_EQ(a[0].result, 1);
    EXPECT_EQ(a[1].result, 2);
    EXPECT_EQ(a[2].result, 2);
  }
  // Classes: unserved ones give 10, class 38 is refused by its constructor,
  // the unsupported target operation fails.
  EXPECT_EQ(use_service(key, 44, {}), 10);
  EXPECT_EQ(use_service(key, 300, {}), 10);
  EXPECT_EQ(use_service(key, 0, {}), 10);
  std::vector<method_answer> a;
  ASSERT_EQ(use_service(key, 13, {{0, 0x10, {}, {12}}, {0, 0x10, {}, {8}}}, &a), 0);
  EXPECT_EQ(a[0].result, 1);
  EXPECT_EQ(a[1].result, 2);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

TEST(KernelServices, WindowFusesTranslationMaskAndMaintenance) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_service_app("svcuser");
  std::vector<method_answer> a;
  // The internal-memory window: its size, a write and a read back, and the
  // bounds.
  ASSERT_EQ(use_service(key, 52,
                        {{0, 0x10, {}, {8}},
                         {2, 0x02, {le64(100), bytes_of("window text")}, {}},
                         {1, 0x11, {le64(100)}, {11}},
                         {1, 0x11, {le64(4090)}, {16}},
                         {1, 0x11, {le64(4096)}, {4}},
                         {2, 0x02, {le64(4090), bytes_of("0123456789")}, {}},
                         {2, 0x02, {le64(4096), bytes_of("x")}, {}}},
                        &a),
            0);
  EXPECT_EQ(a[0].out[0], le64(4096));
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(a[2].out[0], bytes_of("window text"));
  EXPECT_EQ(std::memcmp(securehw::phys(0x08601000 + 100, 11), "window text", 11), 0);
  EXPECT_EQ(a[3].result, 0);
  EXPECT_EQ(a[3].sizes[0], 6u);  // only what is left of the window
  EXPECT_EQ(a[4].result, 10);
  EXPECT_EQ(a[5].result, 11);
  EXPECT_EQ(a[6].result, 10);

  // Fuse rows: a root-key row reads back what the fuses hold; writing it is
  // refused (only the RPMB-provisioned bit may be set by apps).
  const bytes root = test_app::default_signer().root_digest();
  uint32_t lo = 0;
  std::memcpy(&lo, root.data(), 4);
  ASSERT_EQ(use_service(key, 28,
                        {{0, 0x11, {cat(le32(0xA01E0), le32(0))}, {12}},
                         {1, 0x11, {cat(cat(le32(0xA01E0), le32(0xFFFFFFFF)), le32(0xFFFFFFFF))}, {4}},
                         {0, 0x11, {cat(le32(0xA01E0), le32(0))}, {12}}},
                        &a),
            0);
  ASSERT_EQ(a[0].result, 0);
  EXPECT_EQ(bytes(a[0].out[0].begin(), a[0].out[0].begin() + 4), le32(lo));
  EXPECT_EQ(bytes(a[0].out[0].begin() + 8, a[0].out[0].end()), le32(0));  // status
  EXPECT_EQ(a[1].result, 1);
  EXPECT_NE(a[1].out[0], le32(0));
  EXPECT_EQ(a[2].out[0], a[0].out[0]);

  // Address translation of a normal-world address; a third kind is 10.
  ASSERT_EQ(use_service(key, 54,
                        {{0, 0x11, {cat(le64(kList + 0x123), le32(0))}, {8}},
                         {0, 0x11, {cat(le64(kList + 0x123), le32(1))}, {8}},
                         {0, 0x11, {cat(le64(kList), le32(2))}, {8}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[0].out[0], le64(kList));
  EXPECT_EQ(a[1].out[0], le64(kList));
  EXPECT_EQ(a[2].result, 10);

  // The calling thread's interrupt mask: read, read-and-mask, values beyond
  // the four bits refused, a value set. (On this host the app's status is
  // saved afresh at each of its system calls, so a change does not carry to
  // the next call.)
  ASSERT_EQ(use_service(key, 53,
                        {{2, 0x10, {}, {4}},
                         {0, 0x10, {}, {4}},
                         {1, 0x01, {le32(0x10)}, {}},
                         {1, 0x01, {le32(0x4)}, {}},
                         {1, 0x02, {le32(0x4), le32(0)}, {}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].out[0], a[0].out[0]);
  EXPECT_EQ(a[2].result, 10);
  EXPECT_EQ(a[3].result, 0);  // the normal world called with IRQs unmasked
  EXPECT_EQ(a[4].result, 2);

  // Cache maintenance, the reset timer armed and stopped, a busy wait, the
  // content-protection lock state, shared buffers, a software interrupt
  // class apps may not open, the secure channel (not in this image).
  ASSERT_EQ(use_service(key, 19, {{0, 0x10, {}, {64}}, {1, 0x10, {}, {64}}, {2, 0x01, {bytes(64, 1)}, {}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[0].sizes[0], 0u);
  EXPECT_EQ(a[1].sizes[0], 0u);
  EXPECT_EQ(a[2].result, 0);
  ASSERT_EQ(use_service(key, 20, {{0, 0x01, {le32(3600000)}, {}}, {1, 0x00, {}, {}}, {1, 0x00, {}, {}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(a[2].result, 0);
  ASSERT_EQ(use_service(key, 51, {{0, 0x01, {le32(5)}, {}}, {0, 0x01, {le64(5)}, {}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 2);
  ASSERT_EQ(use_service(key, 25, {{1, 0x10, {}, {4}}, {0, 0x01, {le32(1)}, {}}}, &a), 0);
  EXPECT_EQ(a[0].out[0], le32(0));
  EXPECT_EQ(a[1].result, 0);
  ASSERT_EQ(use_service(key, 23,
                        {{0, 0x01, {cat(le64(0x90600000), le64(0x1000))}, {}},
                         {1, 0x01, {cat(le64(0x90600000), le64(0))}, {}},
                         {1, 0x01, {cat(le64(0x90600000), le64(0))}, {}},
                         {0, 0x01, {cat(le64(0x90600000), le64(0x100000010ull))}, {}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(a[2].result, 1);  // already gone
  EXPECT_EQ(a[3].result, 1);  // a size beyond 32 bits is refused, not cut
  // App interrupts stay closed to apps: privilege 14 is taken from every
  // app's metadata.
  EXPECT_EQ(use_service(key, 14, {}), 11);
  ASSERT_EQ(use_service(key, 26, {{0, 0x12, {cat(le32(1), le32(2)), bytes_of("msg")}, {64}}}, &a), 0);
  EXPECT_EQ(a[0].result, 1);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

TEST(KernelServices, ContentProtectionRangesTagsAndCounts) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const nw::answer started = start_with_metadata("n=cpuser;o=8;p=F");
  ASSERT_EQ(started.status, 0);
  const uint64_t key = started.x[3];
  // The normal world protects one 2 MB chunk (the kernel locks it); the app
  // tags it for VMID 17's class.
  constexpr uint64_t kChunk = 0x9A000000, kChunkList = 0x90830000;
  const auto protect = [&](uint64_t usage) {
    put32(kChunkList, static_cast<uint32_t>(kChunk));
    return static_cast<int32_t>(nw::smc(1, 0x02000C11, 0x26, {kChunkList, 1, 0x200000, 0, usage, 0}).x[1]);
  };
  const auto range = [](uint64_t start, uint64_t size, uint32_t vmid) {
    return cat(cat(le64(start), le64(size)), le32(vmid));
  };
  std::vector<method_answer> a;
  ASSERT_EQ(use_service(key, 15, {{2, 0x11, {le32(17)}, {4}}}, &a), 0);
  ASSERT_EQ(a[0].result, 0);
  uint32_t before = 0;
  std::memcpy(&before, a[0].out[0].data(), 4);
  ASSERT_EQ(protect(1), 0);
  ASSERT_EQ(use_service(key, 15,
                        {{0, 0x01, {range(kChunk, 0x200000, 17)}, {}},             // not tagged yet
                         {3, 0x01, {range(kChunk, 0x200000, 17)}, {}},             // tag it
                         {0, 0x01, {range(kChunk, 0x200000, 17)}, {}},             // in the class
                         {0, 0x01, {range(kChunk + 0x100000, 0x1000, 17)}, {}},    // part of it
                         {0, 0x01, {range(kChunk + 0x200000, 0x100000, 17)}, {}},  // beyond it
                         {0, 0x01, {range(kChunk, 0x200000, 18)}, {}},             // another VMID's class
                         {0, 0x01, {range(kChunk, 0x200000, 11)}, {}},             // no such VMID
                         {0, 0x01, {range(kChunk, 0, 17)}, {}},                    // empty
                         {0, 0x01, {range(~uint64_t{0} - 0xFF, 0x200, 17)}, {}},   // wraps
                         {1, 0x01, {cat(le64(0x90600000), le64(0x1000))}, {}},
                         {1, 0x01, {cat(le64(0x86500000), le64(0x1000))}, {}},  // secure memory
                         {1, 0x01, {cat(le64(0x90600000), le64(uint64_t{1} << 32))}, {}},
                         {1, 0x01, {cat(le64(kChunk), le64(0x1000))}, {}},  // locked now
                         {2, 0x11, {le32(17)}, {4}},
                         {2, 0x11, {le32(11)}, {4}},
                         // Tagging needs chunks the kernel has locked and not
                         // tagged, and a VMID with a tag.
                         {3, 0x01, {range(0x9C000000, 0x100000, 18)}, {}},
                         {3, 0x01, {range(kChunk, 0x100000, 11)}, {}},
                         {3, 0x01, {range(kChunk + 0x100000, ~uint64_t{0} - kChunk, 17)}, {}},
                         {3, 0x01, {range(kChunk, 0x200000, 18)}, {}},
                         // Shapes.
                         {0, 0x01, {cat(le64(kChunk), le64(0x200000))}, {}},
                         {0, 0x11, {range(kChunk, 0x200000, 17)}, {4}},
                         {2, 0x11, {le32(17)}, {8}},
                         {4, 0x01, {range(kChunk, 0x200000, 17)}, {}}},
                        &a),
            0);
  const int32_t want[] = {0, 0, 1, 1, 0, 0, 0, 10, 10, 0, 10, 10, 10, 0, 0, -2, -4, -16, -2, 2, 2, 2, 2};
  ASSERT_EQ(a.size(), std::size(want));
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].result, want[i]) << "call " << i;
  // Two more 1 MB chunks, counted in 4 KB pages.
  EXPECT_EQ(a[13].out[0], le32(before + 2 * 256));
  EXPECT_EQ(a[14].out[0], le32(0));
  // Released by the normal world: untagged again.
  ASSERT_EQ(protect(0), 0);
  ASSERT_EQ(use_service(key, 15, {{0, 0x01, {range(kChunk, 0x200000, 17)}, {}}, {2, 0x11, {le32(17)}, {4}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].out[0], le32(before));
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
  // Without privilege 15 the class does not open.
  const nw::answer st = start_with_metadata("n=nocp;o=8;p=11");
  ASSERT_EQ(st.status, 0);
  EXPECT_EQ(use_service(st.x[3], 15, {}), 11);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {st.x[3]}).status, 0);
}

TEST(KernelServices, TheAuthenticationNoticeOpensOnlyWithItsPrivilege) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const nw::answer st = start_with_metadata("n=notice;o=8;p=32");
  ASSERT_EQ(st.status, 0);
  std::vector<method_answer> a;
  ASSERT_EQ(use_service(st.x[3], 50,
                        {{0, 0x01, {bytes_of("a certificate chain")}, {}},
                         {0, 0x10, {}, {4}},
                         {1, 0x01, {bytes_of("x")}, {}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 2);
  EXPECT_EQ(a[2].result, 2);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {st.x[3]}).status, 0);
  const uint64_t other = start_service_app("nonotice");
  EXPECT_EQ(use_service(other, 50, {}), 11);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {other}).status, 0);
}

// Drops the service object the app kept.
void drop_kept(uint64_t key) {
  put32(kReq, 26);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 4, kRsp, 4}).status, 0);
}

bytes spi_record(uint32_t loopback) {
  // Clock and chip-select words 1 (mapped to 0), 8 bits a word, 1 MHz,
  // loopback as given, chip select 0.
  const uint32_t w[11] = {1, 1, 1, 1, 1, 8, 1000000, 0, loopback, 0, 0};
  return bytes(reinterpret_cast<const uint8_t *>(w), reinterpret_cast<const uint8_t *>(w) + 44);
}

TEST(KernelServices, AnAppOwnsTheSpiBusAndOthersAreRefused) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t one = start_service_app("spione"), two = start_service_app("spitwo");
  uint32_t owner = 0;
  ASSERT_EQ(zazez_blsp_current_owner(kSpiInstance, &owner), 0);
  EXPECT_EQ(owner, 3u);  // the normal world's at boot
  bytes tx(64);
  for (size_t i = 0; i < tx.size(); ++i) tx[i] = static_cast<uint8_t>(0x30 + i);
  std::vector<method_answer> a;
  // App one opens instance 1 and keeps the object: full duplex over the
  // loopback wire, a read of the idle line, a write, and the refusals.
  ASSERT_EQ(use_service(one, 16,
                        {{1, 0x01, {le32(kSpiInstance)}, {}},
                         {1, 0x01, {le32(kSpiInstance)}, {}},
                         {4, 0x23, {le32(kSpiInstance), spi_record(1), tx}, {8, 64}},
                         {2, 0x12, {le32(kSpiInstance), spi_record(0)}, {16}},
                         {3, 0x13, {le32(kSpiInstance), spi_record(0), bytes_of("written!")}, {8}},
                         {3, 0x13, {le32(kSpiInstance), bytes(40, 0), bytes_of("x")}, {8}},
                         {1, 0x01, {le32(12)}, {}},
                         {1, 0x01, {le32(15)}, {}},
                         {2, 0x12, {le32(3), spi_record(0)}, {16}}},
                        &a, true),
            0);
  ASSERT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 1);  // already taken
  ASSERT_EQ(zazez_blsp_current_owner(kSpiInstance, &owner), 0);
  EXPECT_EQ(owner, 1u);  // the secure world's while the app holds it
  EXPECT_EQ(a[2].result, 0);
  EXPECT_EQ(a[2].out[0], le64(64));
  EXPECT_EQ(a[2].out[1], tx);
  EXPECT_EQ(a[3].result, 0);
  EXPECT_EQ(a[3].out[0], bytes(16, 0xFF));  // the idle line
  EXPECT_EQ(a[4].result, 0);
  EXPECT_EQ(a[4].out[0], le64(8));
  EXPECT_EQ(a[5].result, 2);  // a record of 40 bytes
  EXPECT_EQ(a[6].result, 1);  // no instance 12
  EXPECT_EQ(a[7].result, 1);  // 15 is none
  EXPECT_EQ(a[8].result, 1);  // instance 3 is not this object's
  // The write went out on the wire (the core resets for each transfer; its
  // FIFO words carry four bytes, least significant first).
  const std::vector<uint32_t> sent = securehw::spi_core_sent(kSpiCore);
  std::string wire;
  for (uint32_t w : sent) {
    for (int b = 0; b < 4; ++b) wire.push_back(static_cast<char>((w >> (8 * b)) & 0xFF));
  }
  EXPECT_EQ(wire, "written!");
  // App two is refused the bus, and can neither close nor use it.
  ASSERT_EQ(use_service(two, 16,
                        {{1, 0x01, {le32(kSpiInstance)}, {}},
                         {0, 0x01, {le32(kSpiInstance)}, {}},
                         {2, 0x12, {le32(kSpiInstance), spi_record(0)}, {16}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 1);
  EXPECT_EQ(a[1].result, 1);
  EXPECT_EQ(a[2].result, 1);
  ASSERT_EQ(zazez_blsp_current_owner(kSpiInstance, &owner), 0);
  EXPECT_EQ(owner, 1u);
  // Dropping app one's object closes the bus and gives the core back; then
  // app two takes it and closes it itself.
  drop_kept(one);
  ASSERT_EQ(zazez_blsp_current_owner(kSpiInstance, &owner), 0);
  EXPECT_EQ(owner, 3u);
  ASSERT_EQ(use_service(two, 16, {{1, 0x01, {le32(kSpiInstance)}, {}}, {0, 0x01, {le32(kSpiInstance)}, {}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 0);
  ASSERT_EQ(zazez_blsp_current_owner(kSpiInstance, &owner), 0);
  EXPECT_EQ(owner, 3u);
  for (uint64_t k : {one, two}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

bytes i2c_record() {
  // No bus settings (400 kHz), EEPROM address 0x50 with 7-bit addressing, a
  // one-byte register address, stop between, 500 us per byte.
  const uint32_t w[10] = {1, 0, 0, 0, 0, kEeprom, 0, 2, 0, 500};
  return bytes(reinterpret_cast<const uint8_t *>(w), reinterpret_cast<const uint8_t *>(w) + 40);
}

TEST(KernelServices, AnAppOwnsAnI2cBusAndOthersAreRefused) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t one = start_service_app("i2cone"), two = start_service_app("i2ctwo");
  std::vector<method_answer> a;
  ASSERT_EQ(use_service(one, 43,
                        {{1, 0x01, {le32(0)}, {}},
                         {3, 0x13, {cat(le32(0), le32(0x10)), i2c_record(), bytes_of("eeprom!")}, {8}},
                         {2, 0x12, {cat(le32(0), le32(0x10)), i2c_record()}, {7}},
                         {2, 0x12, {cat(le32(0), le32(0x10)), bytes(36, 0)}, {7}}},
                        &a, true),
            0);
  ASSERT_EQ(a[0].result, 0);
  uint32_t owner = 0;
  ASSERT_EQ(zazez_blsp_current_owner(0, &owner), 0);
  EXPECT_EQ(owner, 1u);
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(a[1].out[0], le64(7));
  EXPECT_EQ(a[2].result, 0);
  EXPECT_EQ(a[2].out[0], bytes_of("eeprom!"));
  EXPECT_EQ(a[3].result, 2);
  const std::vector<uint8_t> mem = securehw::i2c_eeprom_contents(kI2cCore);
  ASSERT_GE(mem.size(), 0x17u);
  EXPECT_EQ(std::string(mem.begin() + 0x10, mem.begin() + 0x17), "eeprom!");
  // The second app is refused the bus while the first holds it.
  ASSERT_EQ(use_service(two, 43,
                        {{1, 0x01, {le32(0)}, {}}, {2, 0x12, {cat(le32(0), le32(0x10)), i2c_record()}, {7}}}, &a),
            0);
  EXPECT_EQ(a[0].result, 1);
  EXPECT_EQ(a[1].result, 1);
  drop_kept(one);
  ASSERT_EQ(zazez_blsp_current_owner(0, &owner), 0);
  EXPECT_EQ(owner, 3u);
  ASSERT_EQ(use_service(two, 43, {{1, 0x01, {le32(0)}, {}}, {0, 0x01, {le32(0)}, {}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 0);
  for (uint64_t k : {one, two}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

TEST(KernelServices, AnAppDrivesANamedGpio) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_service_app("gpiouser");
  std::vector<method_answer> a;
  ASSERT_EQ(use_service(key, 45, {{0, 0x11, {bytes_of("test_gpio")}, {4}}, {0, 0x11, {bytes_of("no_such_pin")}, {4}}},
                        &a),
            0);
  ASSERT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 1);
  uint32_t h = 0;
  std::memcpy(&h, a[0].out[0].data(), 4);
  EXPECT_EQ(h & 0xFFFF, 9u);
  board::hw().tlmm->set_input(9, true);
  ASSERT_EQ(use_service(key, 45,
                        {{2, 0x01, {cat(cat(le32(h), le32(1)), cat(le32(0), le32(2)))}, {}},
                         {3, 0x01, {cat(le32(h), le32(5))}, {}},
                         {4, 0x11, {le32(h)}, {4}},
                         {3, 0x01, {cat(le32(h), le32(0))}, {}},
                         {1, 0x01, {le32(h)}, {}},
                         {1, 0x01, {le32(h)}, {}},
                         {3, 0x01, {le32(h)}, {}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(a[2].out[0], le32(1));
  EXPECT_EQ(a[3].result, 0);
  EXPECT_FALSE(board::hw().tlmm->output(9));
  EXPECT_EQ(a[4].result, 0);
  EXPECT_EQ(a[5].result, 1);  // released already
  EXPECT_EQ(a[6].result, 2);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

TEST(KernelServices, ThePeripheralLinkKeepsClientsHandlesAndItsOwner) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t one = start_service_app("linkone"), two = start_service_app("linktwo");
  std::vector<method_answer> a;
  const bytes frame = {0x5A, 0x01, 0x02, 0x03, 0x04};
  ASSERT_EQ(use_service(one, 255,
                        {{4, 0x01, {le32(7)}, {}},  // not registered yet: 1
                         {0, 0x00, {}, {}},
                         {0, 0x00, {}, {}},  // twice: 1
                         {4, 0x01, {le32(0)}, {}},
                         {4, 0x01, {le32(7)}, {}},
                         {4, 0x01, {le32(7)}, {}},
                         {5, 0x01, {le32(9)}, {}},
                         {7, 0x02, {le32(7), bytes(3, 0)}, {}},
                         {7, 0x02, {le32(8), frame}, {}},
                         {8, 0x11, {cat(cat(le32(7), le32(10)), le32(0))}, {3}},
                         {2, 0x01, {le32(kSpiInstance)}, {}},
                         {9, 0x00, {}, {}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 1);
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(a[2].result, 1);
  EXPECT_EQ(a[3].result, 13);  // handle 0
  EXPECT_EQ(a[4].result, 0);
  EXPECT_EQ(a[5].result, 13);  // already its own
  EXPECT_EQ(a[6].result, 14);  // no such handle
  EXPECT_EQ(a[7].result, 13);  // a frame under four bytes
  EXPECT_EQ(a[8].result, 14);  // not its handle
  EXPECT_EQ(a[9].result, 17);  // a buffer under four bytes
  EXPECT_EQ(a[10].result, 2);  // five bytes {instance, byte} needed
  EXPECT_EQ(a[11].result, 2);
  // The link on instance 1 (a core the normal world holds: the session
  // opens, the driver refuses the transfer); only its owner closes it.
  ASSERT_EQ(use_service(one, 255,
                        {{2, 0x01, {cat(le32(kSpiInstance), bytes{3})}, {}},
                         {7, 0x02, {le32(7), frame}, {}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 16);
  ASSERT_EQ(use_service(two, 255,
                        {{3, 0x01, {le32(kSpiInstance)}, {}},
                         {0, 0x00, {}, {}},
                         {3, 0x01, {le32(kSpiInstance)}, {}},
                         {4, 0x01, {le32(7)}, {}},  // another app may use the same value
                         {1, 0x00, {}, {}},
                         {1, 0x00, {}, {}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 1);  // not registered
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(a[2].result, 1);  // not the link's owner
  EXPECT_EQ(a[3].result, 0);
  EXPECT_EQ(a[4].result, 0);
  EXPECT_EQ(a[5].result, 1);  // gone already
  ASSERT_EQ(use_service(one, 255, {{3, 0x01, {le32(kSpiInstance)}, {}}, {5, 0x01, {le32(7)}, {}}, {1, 0x00, {}, {}}}, &a),
            0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(a[2].result, 0);
  for (uint64_t k : {one, two}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

TEST(KernelServices, AnAppCallsAnotherLoadedAppByName) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const nw::answer st = start_with_metadata("n=callee;o=8");
  ASSERT_EQ(st.status, 0);
  const uint64_t callee = st.x[3];
  test_app::image_options c;
  c.metadata = "n=caller;o=8;p=20";
  const uint64_t caller = start(test_app::build(c)).x[3];
  std::vector<method_answer> a;
  const bytes words = cat(le32(40), le32(2));
  ASSERT_EQ(use_service(caller, 32,
                        {{0, 0x1056, {words, bytes_of("callee"), bytes_of("abc"), bytes_of("defg"), {}, bytes_of("h")},
                          {8, 8, 8, 8, 8}},
                         {0, 0x1056, {words, bytes_of("nobody"), {}, {}, {}, {}}, {8, 8, 8, 8, 8}},
                         {0, 0x1056, {bytes(4, 0), bytes_of("callee"), {}, {}, {}, {}}, {8, 8, 8, 8, 8}}},
                        &a),
            0);
  ASSERT_EQ(a[0].result, 0);
  EXPECT_EQ(a[0].out[0], cat(le32(42), le32(40 ^ 2)));
  EXPECT_EQ(a[0].out[1], bytes_of("cba"));
  EXPECT_EQ(a[0].out[2], bytes_of("gfed"));
  EXPECT_EQ(a[0].sizes[3], 0u);
  EXPECT_EQ(a[0].out[4], bytes_of("h"));
  EXPECT_EQ(a[1].result, 1);  // no app of that name
  EXPECT_EQ(a[1].out[0], cat(le32(0xFFFF0008u), le32(3)));
  EXPECT_EQ(a[2].result, 2);
  // Without the privilege the class does not open.
  EXPECT_EQ(use_service(callee, 32, {}), 11);
  for (uint64_t k : {caller, callee}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

void peripheral_answers(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> g(g_peripheral_m);
  g_peripheral_answer = std::move(bytes);
}

TEST(KernelServices, ThePeripheralLinkFramesCommandsAndResponses) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t key = start_service_app("framer");
  const bytes command = {0x5A, 0x10, 0x02, 0xAA, 0xBB, 0x00};
  std::vector<method_answer> a;
  ASSERT_EQ(use_service(key, 255,
                        {{0, 0x00, {}, {}},
                         {2, 0x01, {cat(le32(kPeripheralInstance), bytes{0})}, {}},  // chip select 0
                         {4, 0x01, {le32(7)}, {}},
                         {4, 0x01, {le32(8)}, {}},
                         {7, 0x02, {le32(7), command}, {}}},
                        &a),
            0);
  ASSERT_EQ(a[1].result, 0);
  EXPECT_EQ(a[4].result, 10);  // sent; the response is awaited
  // The frame went out on the peripheral's bus.
  std::string wire;
  for (uint32_t w : securehw::spi_core_sent(kPeripheralCore)) {
    for (int b = 0; b < 4; ++b) wire.push_back(static_cast<char>((w >> (8 * b)) & 0xFF));
  }
  EXPECT_EQ(wire.substr(0, command.size()), std::string(command.begin(), command.end()));
  // Another handle may not send while one awaits its response; no start
  // byte yet: still awaited.
  ASSERT_EQ(use_service(key, 255,
                        {{7, 0x02, {le32(8), command}, {}}, {8, 0x11, {cat(cat(le32(7), le32(10)), le32(0))}, {16}}}, &a),
            0);
  EXPECT_EQ(a[0].result, 11);
  EXPECT_EQ(a[1].result, 10);
  // The peripheral answers: 0xA5, a byte, the length 3, three bytes and a
  // trailing byte.
  peripheral_answers({0xA5, 0x10, 0x03, 0x01, 0x02, 0x03, 0xCC});
  ASSERT_EQ(use_service(key, 255, {{8, 0x11, {cat(cat(le32(7), le32(10)), le32(0))}, {16}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[0].out[0], bytes({0xA5, 0x10, 0x03, 0x01, 0x02, 0x03, 0xCC}));
  // A command and its response in one call; then a response longer than
  // the buffer: 17 after the first three bytes.
  peripheral_answers({0xA5, 0x00, 0x00, 0x7E});
  ASSERT_EQ(use_service(key, 255, {{6, 0x12, {cat(le32(8), le32(0)), command}, {8}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[0].out[0], bytes({0xA5, 0x00, 0x00, 0x7E}));
  peripheral_answers({0xA5, 0x00, 200});
  ASSERT_EQ(use_service(key, 255, {{6, 0x12, {cat(le32(8), le32(0)), command}, {100}}}, &a), 0);
  EXPECT_EQ(a[0].result, 17);
  EXPECT_EQ(bytes(a[0].out[0].begin(), a[0].out[0].begin() + 4), bytes({0xA5, 0x00, 200, 0xEE}));  // three read
  ASSERT_EQ(use_service(key, 255, {{3, 0x01, {le32(kPeripheralInstance)}, {}}, {1, 0x00, {}, {}}}, &a), 0);
  EXPECT_EQ(a[0].result, 0);
  EXPECT_EQ(a[1].result, 0);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

TEST(KernelServices, SealingObjectsMapTheSealingResults) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t tx = start_service_app("sealtx"), rx = start_service_app("sealrx");
  bytes name(36, 0);
  std::memcpy(name.data(), "sealrx", 6);
  std::vector<method_answer> a;
  ASSERT_EQ(use_service(tx, 21, {{0, 0x12, {name, bytes_of("secret payload")}, {512}}}, &a), 0);
  ASSERT_EQ(a[0].result, 0);
  const bytes sealed = a[0].out[0];
  EXPECT_GT(sealed.size(), 14u);
  ASSERT_EQ(use_service(rx, 21, {{1, 0x21, {sealed}, {36, 64}}, {1, 0x21, {sealed}, {36, 64}}}, &a), 0);
  ASSERT_EQ(a[0].result, 0);
  EXPECT_EQ(a[0].sizes[0], 7u);  // "sealtx" and its terminator
  EXPECT_EQ(std::string(a[0].out[0].begin(), a[0].out[0].begin() + 6), "sealtx");
  EXPECT_EQ(a[0].out[1], bytes_of("secret payload"));
  EXPECT_EQ(a[1].result, 26);  // the replay: 0xFF000FEF
  // No such receiver (0xFF000FFC gives 13); a name area of the wrong size.
  bytes nobody(36, 0);
  std::memcpy(nobody.data(), "nobody", 6);
  ASSERT_EQ(use_service(tx, 21, {{0, 0x12, {nobody, bytes_of("x")}, {512}}, {0, 0x12, {bytes(8, 0), bytes_of("x")}, {512}}},
                        &a),
            0);
  EXPECT_EQ(a[0].result, 13);
  EXPECT_EQ(a[1].result, 2);
  for (uint64_t k : {tx, rx}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

TEST(Requests, FloatingPointTrapsAtEachAppsFirstUseAfterItWasSwitchedIn) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t one = start_plain_app("fpone"), two = start_plain_app("fptwo");
  const auto fp_state = [](uint64_t key) {
    const sekra_app_entry *e = sekra_app_table_find(static_cast<int32_t>(key));
    return e != nullptr ? zazez_thread_fp_state_of(e->thread) : 99u;
  };
  // Hand-overs of the unit to the secure world (monitor call 40) so far.
  const auto handovers = [] {
    size_t n = 0;
    for (uint32_t c = 0; c < 8; ++c) {
      const std::vector<uint64_t> calls = securehw::monitor_calls(c);
      n += static_cast<size_t>(std::count(calls.begin(), calls.end(), uint64_t{40}));
    }
    return n;
  };
  const auto sqrt_of = [](uint64_t key, double v) {
    put32(kReq, 27);
    std::memcpy(nw::mem(kReq + 4, 8), &v, 8);
    EXPECT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 12, kRsp, 8}).status, 0);
    double r = 0;
    std::memcpy(&r, nw::mem(kRsp, 8), 8);
    return r;
  };
  const size_t before = handovers();
  EXPECT_EQ(fp_state(one), 0u);  // never used: no area
  EXPECT_DOUBLE_EQ(sqrt_of(one, 2.0), std::sqrt(2.0));
  EXPECT_EQ(handovers(), before + 1);  // trapped once, then ran on
  // Saved when a worker thread took the CPU after the request.
  EXPECT_EQ(fp_state(one), 2u);
  EXPECT_EQ(fp_state(two), 0u);
  EXPECT_DOUBLE_EQ(sqrt_of(two, 9.0), 3.0);
  EXPECT_EQ(handovers(), before + 2);
  EXPECT_EQ(fp_state(two), 2u);
  // Switched in again with its registers saved: the next use traps again
  // and brings them back.
  EXPECT_DOUBLE_EQ(sqrt_of(one, 16.0), 4.0);
  EXPECT_EQ(handovers(), before + 3);
  EXPECT_EQ(fp_state(one), 2u);
  for (uint64_t k : {one, two}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {k}).status, 0);
}

TEST(Metadata, DictionaryTakesOnlyTheCertificateIdAndGivesItAndTheUuid) {
  sekra_module_dict d{};
  for (int i = 0; i < 16; ++i) d.uuid[i] = static_cast<uint8_t>(i);
  const uint8_t cid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(sekra_dict_set(&d, "cid", 3, cid, 8), 0);
  EXPECT_EQ(sekra_dict_set(&d, "cid", 3, cid, 7), -23);
  EXPECT_EQ(sekra_dict_set(&d, "u", 1, cid, 8), -3);
  EXPECT_EQ(sekra_dict_set(&d, "cidx1", 5, cid, 8), -3);  // longer than four characters
  EXPECT_EQ(sekra_dict_set(&d, "cid", 0, cid, 8), -3);
  EXPECT_EQ(sekra_dict_set(nullptr, "cid", 3, cid, 8), -16);
  EXPECT_EQ(sekra_dict_set(&d, "cid", 3, nullptr, 8), -16);
  uint8_t buf[16] = {};
  uint32_t n = 99;
  ASSERT_EQ(sekra_dict_get(&d, "cid", 3, buf, 8, &n), 0);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::memcmp(buf, cid, 8), 0);
  ASSERT_EQ(sekra_dict_get(&d, "u", 1, buf, 16, &n), 0);
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(std::memcmp(buf, d.uuid, 16), 0);
  EXPECT_EQ(sekra_dict_get(&d, "u", 1, buf, 15, &n), -23);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(sekra_dict_get(&d, "name", 4, buf, 16, &n), -3);
  EXPECT_EQ(sekra_dict_get(&d, "cid", 3, nullptr, 16, &n), -16);
}

// ---- The built-in service table ---------------------------------------------------

// ---- Device attestation and ECIES, with OpenSSL as the other side ----------------------

namespace attest {

using bytes = std::vector<uint8_t>;

struct pkey_deleter {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using pkey = std::unique_ptr<EVP_PKEY, pkey_deleter>;

pkey p256() { return pkey(EVP_EC_gen("P-256")); }

bytes pub_xy(EVP_PKEY *k) {
  uint8_t b[65];
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, b, sizeof(b), &n);
  return bytes(b + 1, b + n);
}

bytes priv_bytes(EVP_PKEY *k) {
  BIGNUM *bn = nullptr;
  EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_PRIV_KEY, &bn);
  bytes out(32);
  BN_bn2binpad(bn, out.data(), 32);
  BN_clear_free(bn);
  return out;
}

pkey from_xy(const uint8_t *xy) {
  uint8_t oct[65];
  oct[0] = 4;
  std::memcpy(oct + 1, xy, 64);
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                         OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, oct, 65), OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY *k = nullptr;
  EVP_PKEY_fromdata_init(c);
  EVP_PKEY_fromdata(c, &k, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(c);
  return pkey(k);
}

bytes ecdh(EVP_PKEY *mine, EVP_PKEY *peer) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(mine, nullptr);
  EVP_PKEY_derive_init(c);
  EVP_PKEY_derive_set_peer(c, peer);
  size_t n = 32;
  bytes out(32);
  EVP_PKEY_derive(c, out.data(), &n);
  EVP_PKEY_CTX_free(c);
  return out;
}

bytes sha256(const bytes &a) {
  bytes d(32);
  SHA256(a.data(), a.size(), d.data());
  return d;
}

// KDF2 with SHA-256 and a little-endian 32-bit counter from 1.
bytes kdf2(const bytes &secret) {
  bytes out;
  for (uint8_t c = 1; c <= 2; ++c) {
    bytes in = secret;
    in.insert(in.end(), {c, 0, 0, 0});
    const bytes d = sha256(in);
    out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

bytes cbc(bool enc, const uint8_t *key, const uint8_t *iv, const bytes &in) {
  bytes out(in.size() + 16);
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, EVP_aes_128_cbc(), nullptr, key, iv, enc ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, 0);
  int n = 0, m = 0;
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

bytes hmac256(const uint8_t *key, const uint8_t *data, size_t len) {
  bytes out(32);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key, 32, data, len, out.data(), &n);
  return out;
}

void put_be32(bytes &b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// ECIES as the other side writes it; `raw_pad` replaces PKCS#7 padding by
// the caller's final bytes (the plaintext is then whole blocks).
bytes ecies_encrypt(const uint8_t *recipient_xy, const bytes &ad, const bytes &plain, bool raw_pad = false) {
  const pkey eph = p256();
  const pkey peer = from_xy(recipient_xy);
  const bytes keys = kdf2(ecdh(eph.get(), peer.get()));
  bytes padded = plain;
  if (!raw_pad) {
    const uint8_t p = static_cast<uint8_t>(16 - plain.size() % 16);
    padded.insert(padded.end(), p, p);
  }
  const bytes ct = cbc(true, keys.data(), keys.data() + 16, padded);
  bytes m = pub_xy(eph.get());
  put_be32(m, static_cast<uint32_t>(ad.size()));
  m.insert(m.end(), ad.begin(), ad.end());
  put_be32(m, static_cast<uint32_t>(ct.size()));
  m.insert(m.end(), ct.begin(), ct.end());
  const bytes tag = hmac256(keys.data() + 32, m.data() + 64, m.size() - 64);
  m.insert(m.end(), tag.begin(), tag.end());
  return m;
}

// Opens a kernel-made ECIES message with the recipient's OpenSSL key.
bool ecies_decrypt(EVP_PKEY *recipient, const bytes &m, bytes *ad, bytes *plain) {
  const pkey eph = from_xy(m.data());
  const bytes keys = kdf2(ecdh(recipient, eph.get()));
  const uint32_t a = be32(m.data() + 64);
  const uint32_t c = be32(m.data() + 68 + a);
  if (m.size() != a + c + 104u) return false;
  if (hmac256(keys.data() + 32, m.data() + 64, 8 + a + c) != bytes(m.end() - 32, m.end())) return false;
  *ad = bytes(m.begin() + 68, m.begin() + 68 + a);
  bytes p = cbc(false, keys.data(), keys.data() + 16, bytes(m.begin() + 72 + a, m.begin() + 72 + a + c));
  const uint8_t pad = p.back();
  if (pad == 0 || pad > 16) return false;
  p.resize(p.size() - pad);
  *plain = p;
  return true;
}

bigval_t bigval_of(const bytes &be32) {
  bigval_t v;
  bigval_from_bytes(be32.data(), &v, 32);
  return v;
}

affine_point_t point_of(const bytes &xy) {
  affine_point_t p{};
  bigval_from_bytes(xy.data(), &p.x, 32);
  bigval_from_bytes(xy.data() + 32, &p.y, 32);
  return p;
}

bool ecdsa_verify(const uint8_t *xy, const uint8_t *data, size_t len, const uint8_t *sig64) {
  const pkey k = from_xy(xy);
  ECDSA_SIG *s = ECDSA_SIG_new();
  ECDSA_SIG_set0(s, BN_bin2bn(sig64, 32, nullptr), BN_bin2bn(sig64 + 32, 32, nullptr));
  uint8_t der[80];
  uint8_t *p = der;
  const int n = i2d_ECDSA_SIG(s, &p);
  ECDSA_SIG_free(s);
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(c, nullptr, EVP_sha256(), nullptr, k.get());
  const int ok = EVP_DigestVerify(c, der, static_cast<size_t>(n), data, len);
  EVP_MD_CTX_free(c);
  return ok == 1;
}

bytes ecdsa_sign(EVP_PKEY *k, const bytes &data) {
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, k);
  size_t n = 0;
  EVP_DigestSign(c, nullptr, &n, data.data(), data.size());
  bytes der(n);
  EVP_DigestSign(c, der.data(), &n, data.data(), data.size());
  EVP_MD_CTX_free(c);
  const uint8_t *p = der.data();
  ECDSA_SIG *s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(n));
  bytes out(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(s), out.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(s), out.data() + 32, 32);
  ECDSA_SIG_free(s);
  return out;
}

}  // namespace attest

TEST(Attestation, EciesInteroperatesWithOpenSslBothWays) {
  ASSERT_TRUE(Machine::booted);
  using namespace attest;
  // KDF2 with the little-endian counter, as OpenSSL computes it.
  const bytes secret(32, 0x42);
  uint8_t k[64];
  ASSERT_EQ(brevane_ECIES_KDF2(secret.data(), k), 0);
  EXPECT_EQ(bytes(k, k + 64), kdf2(secret));

  const pkey peer = p256();
  const affine_point_t to_peer = point_of(pub_xy(peer.get()));
  const bytes ad = {'s', 'v', 'c', '-', '7'};
  for (size_t n : {1u, 15u, 16u, 33u}) {
    SCOPED_TRACE(n);
    bytes plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(0xC0 + i);
    // Kernel to OpenSSL: a 16-byte plaintext takes a whole padding block.
    bytes m(n + ad.size() + 200);
    uint32_t len = static_cast<uint32_t>(m.size());
    ASSERT_EQ(brevane_ECIESAD_encrypt(&to_peer, ad.data(), static_cast<uint32_t>(ad.size()), plain.data(),
                                      static_cast<uint32_t>(n), m.data(), &len),
              0);
    const uint32_t c = static_cast<uint32_t>((n / 16) * 16 + 16);
    ASSERT_EQ(len, ad.size() + c + 104);
    m.resize(len);
    bytes got_ad, got;
    ASSERT_TRUE(ecies_decrypt(peer.get(), m, &got_ad, &got));
    EXPECT_EQ(got_ad, ad);
    EXPECT_EQ(got, plain);
    // OpenSSL to the kernel, with the kernel holding the private key.
    const bigval_t priv = bigval_of(priv_bytes(peer.get()));
    const bytes in = ecies_encrypt(pub_xy(peer.get()).data(), ad, plain);
    bytes out(in.size());
    uint32_t out_len = static_cast<uint32_t>(out.size());
    const uint8_t *ad_at = nullptr;
    uint32_t ad_len = 0;
    ASSERT_EQ(brevane_ECIESAD_decrypt(&priv, in.data(), static_cast<uint32_t>(in.size()), out.data(), &out_len, &ad_at,
                                      &ad_len),
              0);
    EXPECT_EQ(bytes(out.begin(), out.begin() + out_len), plain);
    EXPECT_EQ(bytes(ad_at, ad_at + ad_len), ad);
  }
}

TEST(Attestation, EciesLengthsAreCheckedAgainstTheMessage) {
  ASSERT_TRUE(Machine::booted);
  using namespace attest;
  const pkey peer = p256();
  const bigval_t priv = bigval_of(priv_bytes(peer.get()));
  const bytes xy = pub_xy(peer.get());
  const bytes plain(20, 0x5A), ad(3, 0x01);
  const bytes good = ecies_encrypt(xy.data(), ad, plain);
  auto open = [&](const bytes &m, uint32_t cap = 4096) {
    bytes out(cap + 1);
    uint32_t len = cap;
    return brevane_ECIESAD_decrypt(&priv, m.data(), static_cast<uint32_t>(m.size()), out.data(), &len, nullptr, nullptr);
  };
  auto with_be32 = [](bytes m, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    return m;
  };
  bytes flipped = good;
  flipped[72 + 3 + 5] ^= 0x01;
  bytes truncated = good;
  truncated.resize(good.size() - 1);
  // A last byte of 00: nothing is removed.
  bytes whole(32, 0x11);
  whole.back() = 0;
  const bytes zero_pad = ecies_encrypt(xy.data(), ad, whole, true);
  struct length_case {
    const char *what;
    bytes m;
    int32_t rc;
  };
  const length_case cases[] = {
      {"ciphertext bit flipped", flipped, 104},
      {"one byte short", truncated, 101},
      {"associated data past the end", with_be32(good, 64, 0x1000), 101},
      {"associated-data length above the limit", with_be32(good, 64, 0x7FFFFFF1), 101},
      {"ciphertext past the end", with_be32(good, 68 + 3, 0x40), 101},
      {"ciphertext length above the limit", with_be32(good, 68 + 3, 0xFFFFFFF0), 101},
      {"shorter than 96 bytes", bytes(good.begin(), good.begin() + 95), 102},
      {"ephemeral point off the curve", with_be32(good, 0, 0x12345678), 108},
  };
  for (const length_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open(c.m), c.rc);
  }
  EXPECT_EQ(open(good), 0);
  // A plaintext buffer below c: the length needed comes back.
  bytes out(64);
  uint32_t len = 16;
  EXPECT_EQ(brevane_ECIESAD_decrypt(&priv, good.data(), static_cast<uint32_t>(good.size()), out.data(), &len, nullptr,
                                    nullptr),
            40);
  EXPECT_EQ(len, 32u);
  len = 64;
  ASSERT_EQ(brevane_ECIESAD_decrypt(&priv, zero_pad.data(), static_cast<uint32_t>(zero_pad.size()), out.data(), &len,
                                    nullptr, nullptr),
            0);
  EXPECT_EQ(bytes(out.begin(), out.begin() + len), whole);
  // Encryption refusals: nothing to encrypt, a point off the curve, an
  // output buffer too small (the size needed comes back).
  affine_point_t p = point_of(xy);
  bytes m(200);
  uint32_t mlen = 200;
  EXPECT_EQ(brevane_ECIESAD_encrypt(&p, nullptr, 0, plain.data(), 0, m.data(), &mlen), 102);
  mlen = 10;
  EXPECT_EQ(brevane_ECIESAD_encrypt(&p, nullptr, 0, plain.data(), 20, m.data(), &mlen), 40);
  EXPECT_EQ(mlen, 32u + 104u);
  p.y.data[0] ^= 1;
  mlen = 200;
  EXPECT_EQ(brevane_ECIESAD_encrypt(&p, nullptr, 0, plain.data(), 20, m.data(), &mlen), 108);
}

TEST(Attestation, SignaturesInteroperateWithOpenSslBothWays) {
  ASSERT_TRUE(Machine::booted);
  using namespace attest;
  const pkey k = p256();
  const bigval_t priv = bigval_of(priv_bytes(k.get()));
  const bytes data = {'m', 'e', 's', 's', 'a', 'g', 'e'};
  uint8_t sig[64];
  uint32_t sig_len = 64;
  ASSERT_EQ(brevane_ecc_sign(&priv, data.data(), static_cast<uint32_t>(data.size()), sig, &sig_len), 0);
  EXPECT_TRUE(ecdsa_verify(pub_xy(k.get()).data(), data.data(), data.size(), sig));
  const bytes ossl = ecdsa_sign(k.get(), data);
  EXPECT_EQ(brevane_ecc_verify(&priv, data.data(), static_cast<uint32_t>(data.size()), ossl.data()), 0);
  bytes bad = ossl;
  bad[40] ^= 1;
  EXPECT_EQ(brevane_ecc_verify(&priv, data.data(), static_cast<uint32_t>(data.size()), bad.data()), 22);
  sig_len = 63;
  EXPECT_EQ(brevane_ecc_sign(&priv, data.data(), static_cast<uint32_t>(data.size()), sig, &sig_len), 20);
  // The same device key for the same type on every call; the two types differ.
  bigval_t a, b, c;
  ASSERT_EQ(brevane_generate_device_key(0, &a, sizeof(a)), 0);
  ASSERT_EQ(brevane_generate_device_key(0, &b, sizeof(b)), 0);
  ASSERT_EQ(brevane_generate_device_key(3, &c, sizeof(c)), 0);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
  EXPECT_NE(std::memcmp(&a, &c, sizeof(a)), 0);
  EXPECT_EQ(brevane_generate_device_key(6, &a, sizeof(a)), 4);
  EXPECT_EQ(brevane_generate_device_key(0, &a, 35), 4);
  // This board's secure state is not set: the signing key is the
  // development key's, as type 2 names it.
  uint8_t secure = 9;
  ASSERT_EQ(brevane_check_secure_state(&secure), 0);
  EXPECT_EQ(secure, 0);
  ASSERT_EQ(brevane_generate_device_key(2, &c, sizeof(c)), 0);
  EXPECT_EQ(std::memcmp(&a, &c, sizeof(a)), 0);
  // With the secure state set (authentication and debug-disable fuses, as
  // the corrected fuse view shows them) the device keys come from the
  // hardware key and the development key is refused.
  securehw::fuse_rom_model &f = *board::hw().fuses;
  securehw::reg_write(0xA6034, 0x20);
  securehw::reg_write(0xA6038, 0x20);
  f.set_corrected(0xA0154, 0x0207F8FE);
  ASSERT_EQ(brevane_check_secure_state(&secure), 0);
  EXPECT_EQ(secure, 1);
  EXPECT_EQ(brevane_generate_device_key(2, &c, sizeof(c)), 4);
  EXPECT_EQ(brevane_generate_device_key(5, &c, sizeof(c)), 4);
  ASSERT_EQ(brevane_generate_device_key(0, &c, sizeof(c)), 0);
  EXPECT_NE(std::memcmp(&a, &c, sizeof(a)), 0);
  ASSERT_EQ(brevane_generate_device_key(1, &b, sizeof(b)), 0);
  EXPECT_EQ(std::memcmp(&b, &c, sizeof(b)), 0);
  securehw::reg_write(0xA6034, 0);
  securehw::reg_write(0xA6038, 0);
  f.set_corrected(0xA0154, 0);
  ASSERT_EQ(brevane_check_secure_state(&secure), 0);
  EXPECT_EQ(secure, 0);
}

namespace attest {

// The attestation object of an app: operation, inputs; the response's
// invoke result, record and output.
struct object_answer {
  uint32_t invoke = 0, length = 0;
  int32_t result = 0;
  bytes out;
};
// The answer record at kRsp of a request the call `r` completed (invoke
// 0xDEAD when the call failed), with at most `out_cap` output bytes.
object_answer answer_of(const nw::answer &r, uint32_t out_cap) {
  object_answer o;
  if (r.status != 0 || r.x[1] != 0) {
    o.invoke = 0xDEAD;
    return o;
  }
  o.invoke = get32(kRsp);
  o.length = get32(kRsp + 4);
  o.result = static_cast<int32_t>(get32(kRsp + 8));
  const uint8_t *p = nw::mem(kRsp + 16, out_cap);
  o.out.assign(p, p + std::min(o.length, out_cap));
  return o;
}
object_answer ask(uint64_t key, uint32_t op, const bytes &a, const bytes &b, const bytes &c, uint32_t out_cap) {
  put32(kReq, 41);
  put32(kReq + 4, op);
  put32(kReq + 8, static_cast<uint32_t>(a.size()));
  put32(kReq + 12, static_cast<uint32_t>(b.size()));
  put32(kReq + 16, static_cast<uint32_t>(c.size()));
  bytes in = a;
  in.insert(in.end(), b.begin(), b.end());
  in.insert(in.end(), c.begin(), c.end());
  if (!in.empty()) std::memcpy(nw::mem(kReq + 20, in.size()), in.data(), in.size());
  std::memset(nw::mem(kRsp, 16 + out_cap), 0, 16 + out_cap);
  const nw::answer r = nw::smc(2, kSend, 0x885, {key, kReq, 20 + in.size(), kRsp, 16 + out_cap});
  return answer_of(r, out_cap);
}

}  // namespace attest

TEST(Attestation, AnAppsSignedChallengeResponseVerifiesWithOpenSsl) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  using namespace attest;
  const nw::answer st = start_with_metadata("n=attester;o=8;p=31");
  ASSERT_EQ(st.status, 0);
  const uint64_t key = st.x[3];
  const bytes svc_nonce(16, 0xAB), dev_nonce(10, 0xCD), opaque = {0x77};
  const object_answer a = ask(key, 1, svc_nonce, dev_nonce, opaque, 400);
  ASSERT_EQ(a.invoke, 0u);
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(a.length, 331u);
  const bytes &m = a.out;
  EXPECT_EQ(be32(m.data()), 1u);
  EXPECT_EQ(be32(m.data() + 4), 1u);
  EXPECT_EQ(be32(m.data() + 8), 331u);
  // This board's secure state is not set and its attestation fuse is blank.
  EXPECT_EQ(be32(m.data() + 12), 0x30u);
  EXPECT_EQ(be32(m.data() + 240), 1u);
  EXPECT_EQ(m[252], 0x20);
  EXPECT_EQ(m[253], 0x0B);
  EXPECT_EQ(bytes(m.begin() + 294, m.begin() + 310), svc_nonce);
  EXPECT_EQ(bytes(m.begin() + 310, m.begin() + 320), dev_nonce);
  EXPECT_EQ(bytes(m.begin() + 320, m.begin() + 326), bytes(6, 0));
  EXPECT_EQ(be32(m.data() + 326), 1u);
  EXPECT_EQ(m[330], 0x77);
  // The signature over bytes 80 on, checked by OpenSSL with the key the
  // message carries.
  EXPECT_TRUE(ecdsa_verify(m.data() + 80, m.data() + 80, m.size() - 80, m.data() + 16));
  bytes changed = m;
  changed[300] ^= 1;
  EXPECT_FALSE(ecdsa_verify(m.data() + 80, changed.data() + 80, changed.size() - 80, changed.data() + 16));

  // Service data: zero nonces, the same keys.
  const object_answer s = ask(key, 0, {1, 2, 3}, {}, {}, 400);
  ASSERT_EQ(s.result, 0);
  ASSERT_EQ(s.length, 333u);
  EXPECT_EQ(bytes(s.out.begin() + 294, s.out.begin() + 326), bytes(32, 0));
  EXPECT_EQ(bytes(s.out.begin() + 80, s.out.begin() + 208), bytes(m.begin() + 80, m.begin() + 208));
  EXPECT_TRUE(ecdsa_verify(s.out.data() + 80, s.out.data() + 80, s.out.size() - 80, s.out.data() + 16));

  // The public key: 76 bytes, nine little-endian words per coordinate.
  const object_answer p = ask(key, 3, {}, {}, bytes(1, 0), 76);
  ASSERT_EQ(p.result, 0);
  ASSERT_EQ(p.length, 76u);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(p.out[static_cast<size_t>(i)], m[80 + 31 - static_cast<size_t>(i)]);
  }
  // Refusals: no opaque data (an empty buffer reaches the service as none),
  // a buffer one byte short (the size needed comes back), a nonce longer
  // than 16, a 75-byte key buffer.
  EXPECT_EQ(ask(key, 1, svc_nonce, dev_nonce, {}, 400).result, 65);
  const object_answer shortbuf = ask(key, 1, svc_nonce, dev_nonce, opaque, 330);
  EXPECT_EQ(shortbuf.result, 63);
  EXPECT_EQ(shortbuf.length, 331u);
  EXPECT_EQ(ask(key, 1, bytes(17, 1), dev_nonce, opaque, 400).result, 68);
  const object_answer small = ask(key, 3, {}, {}, bytes(1, 0), 75);
  EXPECT_EQ(small.result, 63);
  EXPECT_EQ(small.length, 76u);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

namespace attest {

pkey load_test_root() {
  FILE *f = std::fopen(BREVANE_TEST_ROOT, "r");
  EVP_PKEY *k = f != nullptr ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  return pkey(k);
}

// A private extension: a range count, ranges, then single values, of the
// list's width (2 bytes for hardware versions, else 4 or 8).
bytes list_value(uint32_t width, std::vector<std::pair<uint64_t, uint64_t>> ranges, std::vector<uint64_t> singles) {
  bytes v;
  const uint32_t cw = width == 2 ? 2 : 4;
  for (uint32_t i = 0; i < cw; ++i) v.push_back(static_cast<uint8_t>(ranges.size() >> (8 * (cw - 1 - i))));
  auto put = [&](uint64_t x) {
    for (uint32_t i = 0; i < width; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * (width - 1 - i))));
  };
  for (const auto &r : ranges) {
    put(r.first);
    put(r.second);
  }
  for (uint64_t s : singles) put(s);
  return v;
}

// The key-provisioning certificate, issued by `issuer`.
bytes kpsk_cert(EVP_PKEY *subject, EVP_PKEY *issuer, const bytes &hw_list, const bytes &oem_list) {
  X509 *x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("Service key provisioning"), -1, -1, 0);
  X509_NAME *issuer_name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(issuer_name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Test Root"), -1,
                             -1, 0);
  X509_set_issuer_name(x, issuer_name);
  X509_NAME_free(issuer_name);
  X509_set_pubkey(x, subject);
  auto add = [&](const char *oid, const bytes &value) {
    if (value.empty()) return;
    ASN1_OBJECT *o = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, value.data(), static_cast<int>(value.size()));
    X509_EXTENSION *e = X509_EXTENSION_create_by_OBJ(nullptr, o, 0, os);
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
    ASN1_OCTET_STRING_free(os);
    ASN1_OBJECT_free(o);
  };
  add("1.3.6.1.4.1.59271.11.1.2", hw_list);
  add("1.3.6.1.4.1.59271.11.1.1", oem_list);
  X509_sign(x, issuer, EVP_sha256());
  const int n = i2d_X509(x, nullptr);
  bytes der(static_cast<size_t>(n));
  uint8_t *p = der.data();
  i2d_X509(x, &p);
  X509_free(x);
  return der;
}

bytes pss_sign(EVP_PKEY *k, const bytes &data) {
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pc = nullptr;
  EVP_DigestSignInit(c, &pc, EVP_sha256(), nullptr, k);
  EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PSS_PADDING);
  EVP_PKEY_CTX_set_rsa_pss_saltlen(pc, 32);
  size_t n = 0;
  EVP_DigestSign(c, nullptr, &n, data.data(), data.size());
  bytes sig(n);
  EVP_DigestSign(c, sig.data(), &n, data.data(), data.size());
  EVP_MD_CTX_free(c);
  return sig;
}

// The provisioning message: header, signature, certificate, nonce, the
// wrapped key.
bytes provisioning_message(EVP_PKEY *kpsk, const bytes &cert, const bytes &nonce, const bytes &wrapped,
                           uint32_t extra_length = 0) {
  bytes m;
  put_be32(m, 1);
  put_be32(m, 2);
  put_be32(m, static_cast<uint32_t>(296 + cert.size() + wrapped.size()) + extra_length);
  put_be32(m, 0);
  m.resize(272, 0);
  put_be32(m, static_cast<uint32_t>(cert.size()));
  m.insert(m.end(), cert.begin(), cert.end());
  m.insert(m.end(), nonce.begin(), nonce.begin() + 16);
  put_be32(m, static_cast<uint32_t>(wrapped.size()));
  m.insert(m.end(), wrapped.begin(), wrapped.end());
  m.resize(m.size() + extra_length, 0);
  const bytes sig = pss_sign(kpsk, bytes(m.begin() + 276 + static_cast<long>(cert.size()), m.end()));
  std::memcpy(m.data() + 16, sig.data(), 256);
  return m;
}

constexpr uint64_t kTimeListenerBuf = 0x90D00000;

// Operation 2 through the app: the time listener answers `unix_time`.
object_answer provision(uint64_t key, const bytes &msg, const bytes &nonce, uint64_t unix_time) {
  put32(kReq, 41);
  put32(kReq + 4, 2);
  put32(kReq + 8, static_cast<uint32_t>(msg.size()));
  put32(kReq + 12, static_cast<uint32_t>(nonce.size()));
  put32(kReq + 16, 0);
  std::memcpy(nw::mem(kReq + 20, msg.size()), msg.data(), msg.size());
  std::memcpy(nw::mem(kReq + 20 + msg.size(), nonce.size()), nonce.data(), nonce.size());
  std::memset(nw::mem(kRsp, 16 + 64), 0, 16 + 64);
  nw::answer r = nw::smc(2, kSend, 0x885, {key, kReq, 20 + msg.size() + nonce.size(), kRsp, 16 + 64});
  if (r.status == 0 && r.x[1] == 1 && r.x[3] == 11) {
    // The kernel asks the time listener: {0x302, ...}; the answer carries
    // the time at 4 and the status at 12.
    EXPECT_EQ(get32(kTimeListenerBuf), 0x302u);
    std::memset(nw::mem(kTimeListenerBuf, 16), 0, 16);
    std::memcpy(nw::mem(kTimeListenerBuf + 4, 8), &unix_time, 8);
    r = nw::smc(3, 0x32000203, 0x2, {11, 0});
  }
  return answer_of(r, 64);
}

}  // namespace attest

TEST(Attestation, AServiceKeyIsProvisionedToTheAppWithOpenSslMadeMessages) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  using namespace attest;
  const pkey root = load_test_root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(nw::smc(0, 0x32000201, 0x83, {11, kTimeListenerBuf, 0x1000}).status, 0);
  const nw::answer st = start_with_metadata("n=provisionee;o=8;p=31");
  ASSERT_EQ(st.status, 0);
  const uint64_t key = st.x[3];
  // The device's encryption key, from an attestation message.
  const object_answer att = ask(key, 1, bytes(16, 1), bytes(16, 2), {1}, 400);
  ASSERT_EQ(att.result, 0);
  const bytes enc_xy(att.out.begin() + 144, att.out.begin() + 208);

  const pkey kpsk(EVP_RSA_gen(2048));
  const bytes hw_ok = list_value(2, {{0x2000, 0x20FF}}, {});
  const bytes cert = kpsk_cert(kpsk.get(), root.get(), hw_ok, list_value(4, {}, {0, 5}));
  bytes service_key(32);
  for (size_t i = 0; i < 32; ++i) service_key[i] = static_cast<uint8_t>(0x90 + i);
  const bytes wrapped = ecies_encrypt(enc_xy.data(), {'k', 'e', 'y'}, service_key);
  bytes nonce(32, 0);
  for (size_t i = 0; i < 16; ++i) nonce[i] = static_cast<uint8_t>(i * 11);
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));

  const bytes good = provisioning_message(kpsk.get(), cert, nonce, wrapped);
  const object_answer ok = provision(key, good, nonce, now);
  ASSERT_EQ(ok.invoke, 0u);
  ASSERT_EQ(ok.result, 0);
  ASSERT_EQ(ok.length, 32u);
  EXPECT_EQ(ok.out, service_key);

  bytes other_nonce = nonce;
  other_nonce[3] ^= 1;
  bytes bad_sig = good;
  bad_sig[40] ^= 1;
  const pkey other_root(EVP_RSA_gen(2048));
  struct refusal {
    const char *what;
    bytes msg;
    bytes nonce;
    uint64_t time;
    int32_t rc;
  };
  const refusal cases[] = {
      {"other device nonce", good, other_nonce, now, 121},
      {"signature changed", bad_sig, nonce, now, 22},
      {"certificate of another root", provisioning_message(kpsk.get(), kpsk_cert(kpsk.get(), other_root.get(), hw_ok, {}), nonce, wrapped), nonce, now, 122},
      {"hardware version not listed", provisioning_message(kpsk.get(), kpsk_cert(kpsk.get(), root.get(), list_value(2, {}, {0x3000}), {}), nonce, wrapped), nonce, now, 74},
      {"OEM id not listed", provisioning_message(kpsk.get(), kpsk_cert(kpsk.get(), root.get(), hw_ok, list_value(4, {{1, 9}}, {})), nonce, wrapped), nonce, now, 73},
      {"length one byte past the wrapped key", provisioning_message(kpsk.get(), cert, nonce, wrapped, 1), nonce, now, 68},
      {"certificate expired at the time given", good, nonce, now + 2 * 86400, 124},
      // The normal world's clock went forward to the day after tomorrow: it
      // cannot be turned back to make the certificate valid again.
      {"time turned back", good, nonce, now, 80},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    const object_answer a = provision(key, c.msg, c.nonce, c.time);
    EXPECT_EQ(a.invoke, 0u);
    EXPECT_EQ(a.result, c.rc);
  }
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
  EXPECT_EQ(nw::smc(0, 0x32000202, 0x1, {11}).status, 0);
}

// ---- Inline-crypto key slots -------------------------------------------------------------

TEST(IceKeySlots, NormalWorldCallsProgramAndClearTheSlots) {
  ASSERT_TRUE(Machine::booted);
  ice_model &ice = *AppMachine::ice;
  // Cold boot scrubbed every slot with one random key and left it invalid.
  for (uint32_t n = 0; n < 32; ++n) {
    EXPECT_EQ(ice.slots[n].config >> 31, 0u) << n;
    EXPECT_GE(ice.slots[n].writes, 16u) << n;
  }
  EXPECT_EQ(ice.half(3, true), ice.half(17, false));
  EXPECT_EQ(ice.control & 0x10, 0u);  // closed again

  std::vector<uint8_t> key(32), salt(32);
  for (size_t i = 0; i < 32; ++i) {
    key[i] = static_cast<uint8_t>(i + 1);
    salt[i] = static_cast<uint8_t>(0xA0 + i);
  }
  const uint64_t kKey = nw::kScratch + 0x300000, kSalt = kKey + 0x100;
  std::memcpy(nw::mem(kKey, 32), key.data(), 32);
  std::memcpy(nw::mem(kSalt, 32), salt.data(), 32);
  ASSERT_EQ(nw::smc(1, 0x02001002, 0x885, {5, kKey, 32, kSalt, 32}).status, 0);
  EXPECT_EQ(ice.half(5, true), key);
  EXPECT_EQ(ice.half(5, false), salt);
  EXPECT_EQ(ice.slots[5].config & 0xFFF00006u, 0xA3300000u);  // valid, size code 2, 3, 3
  // Clearing puts a fresh random key in and invalidates the slot.
  ASSERT_EQ(nw::smc(1, 0x02001003, 0x1, {5}).status, 0);
  EXPECT_NE(ice.half(5, true), key);
  EXPECT_EQ(ice.slots[5].config >> 31, 0u);
  // Slots 0 and 1 are refused, and a 16-byte key.
  EXPECT_EQ(static_cast<int64_t>(nw::smc(1, 0x02001002, 0x885, {1, kKey, 32, kSalt, 32}).x[1]), -16);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(1, 0x02001003, 0x1, {0}).x[1]), -16);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(1, 0x02001002, 0x885, {5, kKey, 16, kSalt, 32}).x[1]), -16);

  // The storage service's user-key call with the record's own bytes (flag
  // 2): the first half holds them, the second their derivation; then the
  // slot-clear call of owner 0x32.
  const uint64_t kRec = nw::kScratch + 0x301000;
  uint8_t *rec = nw::mem(kRec, 80);
  std::memset(rec, 0, 80);
  const uint32_t words[6] = {20, 0, 0, 9, 3, 2};
  std::memcpy(rec, words, 24);
  std::memcpy(rec + 24, key.data(), 32);
  const nw::answer a = nw::smc(1, 0x32000504, 0x22, {kRec, 80});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.x[1], 0u);
  EXPECT_EQ(ice.half(9, true), key);
  EXPECT_NE(ice.half(9, false), key);
  EXPECT_EQ(ice.slots[9].config >> 31, 1u);
  EXPECT_EQ(nw::smc(1, 0x32001702, 0x2, {20, 9}).status, 0);
  EXPECT_EQ(ice.slots[9].config >> 31, 0u);
  // Without the key store a lookup by user hash finds nothing: the slot
  // gets random halves and the call answers -68 (store not loaded).
  const uint32_t no_flags = 0;
  std::memcpy(rec + 20, &no_flags, 4);
  EXPECT_EQ(static_cast<int64_t>(static_cast<int32_t>(nw::smc(1, 0x32000504, 0x22, {kRec, 80}).x[1])), -68);
  // A record shorter than 80 bytes is refused without an answer.
  EXPECT_EQ(nw::smc(1, 0x32000504, 0x22, {kRec, 79}).status, -2);
}

TEST(IceKeySlots, OnlyAPrivilegedAppReprogramsAKeySlot) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  ice_model &ice = *AppMachine::ice;
  const uint64_t kKey = nw::kScratch + 0x300000, kSalt = kKey + 0x100;
  ASSERT_EQ(nw::smc(1, 0x02001002, 0x885, {12, kKey, 32, kSalt, 32}).status, 0);
  ASSERT_EQ(ice.slots[12].config >> 31, 1u);
  auto syscall = [](uint64_t app, int32_t number, std::vector<uint64_t> args) {
    put32(kReq, 42);
    put32(kReq + 4, static_cast<uint32_t>(number));
    for (size_t i = 0; i < 6; ++i) put64(kReq + 8 + 8 * i, i < args.size() ? args[i] : 0);
    std::memset(nw::mem(kReq + 64, 64), 0x33, 64);  // a user record inside the request
    const nw::answer r = nw::smc(2, kSend, 0x885, {app, kReq, 128, kRsp, 4});
    EXPECT_EQ(r.status, 0);
    return static_cast<int32_t>(get32(kRsp));
  };
  const uint64_t plain = start_plain_app("noicekeys");
  const uint32_t writes = ice.slots[12].writes, config = ice.slots[12].config;
  EXPECT_EQ(syscall(plain, -92, {12, 20}), -1);
  EXPECT_EQ(syscall(plain, -91, {20, 12, 1, 0, 0, 0}), -1);
  EXPECT_EQ(syscall(plain, -94, {20, 12, 3, 2, kReq + 64}), -1);
  EXPECT_EQ(ice.slots[12].config, config);
  EXPECT_EQ(ice.slots[12].writes, writes);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {plain}).status, 0);

  const nw::answer st = start_with_metadata("n=icekeys;o=8;p=4C");
  ASSERT_EQ(st.status, 0);
  const uint64_t key = st.x[3];
  EXPECT_EQ(syscall(key, -94, {20, 12, 3, 2, kReq + 64}), 0);
  EXPECT_EQ(ice.half(12, true), std::vector<uint8_t>(32, 0x33));
  EXPECT_EQ(syscall(key, -91, {20, 12, 0, 5, 1, 1}), 0);
  EXPECT_EQ((ice.slots[12].config >> 28) & 7, 5u);
  EXPECT_EQ(ice.slots[12].config & 6, 6u);
  EXPECT_EQ(syscall(key, -92, {12, 20}), 0);
  EXPECT_EQ(ice.slots[12].config >> 31, 0u);
  // Engine and slot outside the engine's range.
  EXPECT_EQ(syscall(key, -92, {32, 20}), -4);
  EXPECT_EQ(syscall(key, -92, {5, 10}), -4);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

// Calls an object of the built-in table with buffer arguments in normal-
// world memory; the output buffers' returned sizes come back in `sizes`.
int32_t builtin_call(uint64_t slot, uint32_t op, uint32_t counts, const std::vector<bytes> &in,
                     const std::vector<uint32_t> &caps, std::vector<bytes> *out = nullptr) {
  constexpr uint64_t kPage = 0x90F80000, kData = 0x90F81000;
  uint64_t *page = reinterpret_cast<uint64_t *>(securehw::phys(kPage, 256));
  std::memset(page, 0, 256);
  uint64_t at = kData;
  size_t i = 0;
  for (const bytes &b : in) {
    std::memcpy(securehw::phys(at, b.size() + 1), b.data(), b.size());
    page[2 * i] = at;
    page[2 * i + 1] = b.size();
    at += 0x100;
    ++i;
  }
  for (uint32_t cap : caps) {
    std::memset(securehw::phys(at, cap + 1), 0xEE, cap);
    page[2 * i] = at;
    page[2 * i + 1] = cap;
    at += 0x100;
    ++i;
  }
  zazez_smc_result res{};
  uint64_t args[4] = {slot, op, counts, kPage};
  const int32_t rc = sekra_object_invoke_dispatch(args, &res);
  if (out != nullptr) {
    out->clear();
    for (size_t k = in.size(); k < i; ++k) {
      const uint8_t *p = securehw::phys(page[2 * k], 1);
      out->emplace_back(p, p + std::min<uint64_t>(page[2 * k + 1], caps[k - in.size()]));
    }
  }
  return rc != 0 ? rc : static_cast<int32_t>(res.word[1]);
}

TEST(BuiltinTable, LoadedCodeSetsTheSecurityMaskAndRegistersInterruptsAndItsTimer) {
  ASSERT_TRUE(Machine::booted);
  securehw::bind_thread(0, 1, true);
  ASSERT_EQ(sekra_load_builtin_metadata(), 0);
  uint64_t page_out[4];
  // Slot 0 is the built-in metadata object: open class 14.
  std::vector<bytes> out;
  ASSERT_EQ(builtin_call(0, 0, 0x1001, {le32(14)}, {}), 0);
  const uint64_t *page = reinterpret_cast<uint64_t *>(securehw::phys(0x90F80000, 64));
  std::memcpy(page_out, page, sizeof(page_out));
  ASSERT_EQ(page_out[2], 1u);
  const uint64_t slot = page_out[3];

  // The security control block's mask words follow the flag.
  ASSERT_EQ(builtin_call(slot, 1, 0x01, {le32(1)}, {}), 0);
  EXPECT_EQ(securehw::reg_read(0xA6060), 0x3EFC00u);
  EXPECT_EQ(securehw::reg_read(0xA6064), 31u);
  ASSERT_EQ(builtin_call(slot, 1, 0x01, {le32(0)}, {}), 0);
  EXPECT_EQ(securehw::reg_read(0xA6060), 0u);
  EXPECT_EQ(securehw::reg_read(0xA6064), 0u);

  // An interrupt handler: a slot; the same interrupt again is refused until
  // it is removed. The kernel's own interrupts (registered without the
  // loaded-code flag) and numbers the controller lacks are refused too.
  ASSERT_EQ(builtin_call(slot, 2, 0x11, {cat(cat(le32(200), le32(0)), le32(1))}, {4}, &out), 0);
  uint32_t irq_slot = 0;
  std::memcpy(&irq_slot, out[0].data(), 4);
  ASSERT_LT(irq_slot, 32u);
  // When it fires, its slot's bit is set in the loaded code's pending mask.
  zazez_image_take_notify_mask();
  securehw::inject_on(0, 200);
  ASSERT_TRUE(securehw::ns_fiq(0));
  EXPECT_EQ(securehw::eoi_count(200), 1u);
  EXPECT_EQ(zazez_image_take_notify_mask(), 1u << irq_slot);
  // 'Notify' raised the notification interrupt (the controller's target
  // form 0x30000000 reaches every CPU); nothing takes it without a services
  // image, so it is cleared for the tests that load one.
  EXPECT_TRUE(securehw::pending(14));
  for (uint32_t c = 0; c < 8; ++c) securehw::clear_pending_on(c, 14);
  EXPECT_EQ(builtin_call(slot, 2, 0x11, {cat(cat(le32(200), le32(0)), le32(1))}, {4}), 1);
  EXPECT_EQ(builtin_call(slot, 3, 0x01, {le32(200)}, {}), 0);
  ASSERT_EQ(builtin_call(slot, 2, 0x11, {cat(cat(le32(200), le32(0)), le32(1))}, {4}, &out), 0);
  EXPECT_EQ(out[0], le32(irq_slot));
  EXPECT_EQ(builtin_call(slot, 3, 0x01, {le32(200)}, {}), 0);
  EXPECT_EQ(builtin_call(slot, 2, 0x11, {cat(cat(le32(227), le32(0)), le32(1))}, {4}), 1);
  EXPECT_EQ(builtin_call(slot, 2, 0x11, {cat(cat(le32(5000), le32(0)), le32(1))}, {4}), 1);
  EXPECT_EQ(builtin_call(slot, 2, 0x11, {cat(le32(200), le32(0))}, {4}), 2);

  // The app timer: a slot, refused while it runs; when it expires it marks
  // bit 0 pending (the value the timer interrupt hands its routines); the
  // same slot once it was cancelled; the software-timer interrupt stands
  // for that slot.
  auto *pending_read = reinterpret_cast<uint64_t (*)()>(zazez_service_row(2, 3));
  auto *pending_clear = reinterpret_cast<uint64_t (*)(uint32_t)>(zazez_service_row(2, 4));
  ASSERT_NE(pending_read, nullptr);
  ASSERT_NE(pending_clear, nullptr);
  pending_clear(0xFFFFFFFF);
  ASSERT_EQ(builtin_call(slot, 5, 0x11, {cat(le32(5), le32(1))}, {4}, &out), 0);
  const bytes tick = out[0];
  EXPECT_EQ(builtin_call(slot, 5, 0x11, {cat(le32(5), le32(0))}, {4}), 1);
  EXPECT_EQ(pending_read(), 0u);
  // The timer interrupt goes to the CPU that first started a software
  // timer: each CPU takes its interrupts.
  securehw::advance_ticks(5000 * 192 / 10);
  for (uint32_t c = 0; c < 8; ++c) ASSERT_TRUE(securehw::ns_fiq(c)) << c;
  EXPECT_EQ(pending_read(), 1u);
  EXPECT_EQ(pending_clear(1), 0u);
  EXPECT_EQ(builtin_call(slot, 6, 0x00, {}, {}), 0);
  ASSERT_EQ(builtin_call(slot, 5, 0x11, {cat(le32(3600000), le32(1))}, {4}, &out), 0);
  EXPECT_EQ(out[0], tick);
  ASSERT_EQ(builtin_call(slot, 2, 0x11, {cat(cat(le32(42), le32(0)), le32(1))}, {4}, &out), 0);
  EXPECT_EQ(out[0], tick);
  EXPECT_EQ(builtin_call(slot, 6, 0x00, {}, {}), 0);
  EXPECT_EQ(builtin_call(slot, 5, 0x11, {le32(5)}, {4}), 2);
  EXPECT_EQ(builtin_call(slot, 7, 0x00, {}, {}), 2);

  EXPECT_EQ(builtin_call(slot, 0xFFFF, 0, {}, {}), 0);
  sekra_builtin_metadata_free();
  securehw::bind_thread(0, 1, false);
}

TEST(BuiltinTable, TheNormalWorldOpensAndCallsASecureService) {
  ASSERT_TRUE(Machine::booted);
  // The test thread acts as CPU 0 in the secure world, as the monitor's
  // object context does (CPU 0's own thread waits in the normal world).
  securehw::bind_thread(0, 1, true);
  constexpr uint64_t kPage = 0x90F80000, kIn = 0x90F81000, kOut = 0x90F82000;
  uint64_t *page = reinterpret_cast<uint64_t *>(securehw::phys(kPage, 256));
  zazez_smc_result res{};
  uint64_t args[4] = {0, 0, 0x1001, kPage};
  EXPECT_EQ(sekra_object_invoke_dispatch(args, &res), -1);  // no table yet
  ASSERT_EQ(sekra_load_builtin_metadata(), 0);
  // Slot 0 is the built-in metadata object: open service 17 (random bytes).
  const uint32_t cls = 17;
  std::memcpy(securehw::phys(kIn, 4), &cls, 4);
  page[0] = kIn;
  page[1] = 4;
  page[2] = page[3] = 0;
  ASSERT_EQ(sekra_object_invoke_dispatch(args, &res), 0);
  EXPECT_EQ(res.word[1], 0u);
  EXPECT_EQ(page[2], 1u);  // kind 1: a slot of the table
  const uint64_t slot = page[3];
  EXPECT_GT(slot, 0u);
  // Call it: 16 random bytes into a normal-world buffer.
  std::memset(securehw::phys(kOut, 16), 0, 16);
  page[0] = kOut;
  page[1] = 16;
  uint64_t call[4] = {slot, 0, 0x10, kPage};
  ASSERT_EQ(sekra_object_invoke_dispatch(call, &res), 0);
  EXPECT_EQ(page[1], 16u);
  const uint8_t *o = securehw::phys(kOut, 16);
  EXPECT_GT(std::count_if(o, o + 16, [](uint8_t b) { return b != 0; }), 8);
  // A buffer in secure memory, an input object of kind 2, a bad slot, too
  // many arguments.
  page[0] = 0x86500000;
  EXPECT_EQ(sekra_object_invoke_dispatch(call, &res), -92);
  page[0] = 2;
  page[1] = 0;
  uint64_t with_obj[4] = {slot, 0, 0x100, kPage};
  EXPECT_EQ(sekra_object_invoke_dispatch(with_obj, &res), -92);
  uint64_t bad_slot[4] = {19, 0, 0, kPage};
  EXPECT_EQ(sekra_object_invoke_dispatch(bad_slot, &res), -92);
  uint64_t many[4] = {slot, 0, 0xFFFF, kPage};
  EXPECT_EQ(sekra_object_invoke_dispatch(many, &res), -94);
  // Release empties the slot.
  uint64_t release[4] = {slot, 0xFFFF, 0, 0};
  EXPECT_EQ(sekra_object_invoke_dispatch(release, &res), 0);
  EXPECT_EQ(sekra_object_invoke_dispatch(call, &res), -92);
  sekra_builtin_metadata_free();
  securehw::bind_thread(0, 1, false);
}

// A system call made by the test app (its command 42) with up to six
// argument words, the request `request_len` bytes long; the call's result,
// or 0x7777 when the app did not answer with one.
int32_t app_syscall(uint64_t app, int32_t number, std::initializer_list<uint64_t> args, uint64_t request_len) {
  put32(kReq, 42);
  put32(kReq + 4, static_cast<uint32_t>(number));
  uint64_t i = 0;
  for (uint64_t v : args) put64(kReq + 8 + 8 * i++, v);
  for (; i < 6; ++i) put64(kReq + 8 + 8 * i, 0);
  put32(kRsp, 0x7777);
  EXPECT_EQ(nw::smc(2, kSend, 0x885, {app, kReq, request_len, kRsp, 4}).status, 0);
  return static_cast<int32_t>(get32(kRsp));
}

// ---- Calls served by the boot, storage and platform services ----------------

// Each of these call numbers is served for an app, with its argument checks;
// none of them ends the app.
TEST(Requests, BootStoragePlatformAndFeatureCallsAreServed) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const uint64_t app = start_plain_app("callers");
  auto syscall = [&](int32_t number, const std::vector<uint64_t> &args) {
    put32(kReq, 42);
    put32(kReq + 4, static_cast<uint32_t>(number));
    for (size_t i = 0; i < 6; ++i) put64(kReq + 8 + 8 * i, i < args.size() ? args[i] : 0);
    put32(kRsp, 0x7777);
    EXPECT_EQ(nw::smc(2, kSend, 0x885, {app, kReq, 0x200, kRsp, 4}).status, 0);
    return static_cast<int32_t>(get32(kRsp));
  };
  const uint64_t kIn = kReq + 0x80, kOut = kReq + 0x100, kSecure = 0x86500000;
  auto fill = [](uint64_t at, uint8_t v, size_t n) { std::memset(nw::mem(at, n), v, n); };
  auto byte_at = [](uint64_t at) { return *nw::mem(at, 1); };
  const struct {
    const char *aim;
    int32_t number;
    std::vector<uint64_t> args;
    int32_t result;
  } cases[] = {
      {"reserved call with both buffers", -245, {kIn, 16, kOut, 16}, 0},
      {"reserved call, output in secure memory", -245, {kIn, 16, kSecure, 16}, -1},
      {"no operation of three arguments", -79, {1, 2, 3}, 0},
      {"unsupported, its input read", -113, {kIn, 4}, -4},
      {"unsupported, its input in secure memory", -113, {kSecure, 4}, -1},
      {"unsupported app operation", -78, {0}, -4},
      {"unsupported, its input read", -77, {kIn, 4}, -4},
      {"unsupported, its output byte", -76, {kOut}, -4},
      {"unsupported", -74, {}, -4},
      {"unsupported", -70, {}, -4},
      {"unsupported target operation, three outputs", -61, {kOut, kOut + 4, kOut + 8}, -4},
      {"unsupported target operation, an output in secure memory",
       -61,
       {kOut, kSecure, kOut + 8},
       -1},
      {"crypto client request", -104, {kIn, 10, 0, 2}, 0},
      {"crypto query", -31, {0}, 1},
      {"configuration property without an output", -95, {0, 0, 1, 0, 0, kOut}, 1},
      {"configuration property, used size in secure memory", -95, {0, 0, 1, kOut, 16, kSecure}, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(syscall(c.number, c.args), c.result) << c.number;
  }
  // The RPMB mirror of the version counters is in use (the default).
  fill(kOut, 0xEE, 8);
  EXPECT_EQ(syscall(-121, {kOut}), 0);
  EXPECT_EQ(byte_at(kOut), 1);
  EXPECT_EQ(syscall(-121, {kSecure}), -1);
  // The secure-state word, as the kernel reads it.
  fill(kOut, 0xEE, 8);
  EXPECT_EQ(syscall(-75, {kOut}), 0);
  uint64_t word = 0, state = 0;
  std::memcpy(&word, nw::mem(kOut, 8), 8);
  securehw::bind_thread(0, 1, true);
  ASSERT_EQ(tz_get_secure_state(&state), 0);
  securehw::bind_thread(0, 1, false);
  EXPECT_EQ(word, state);
  // A feature bit set by an app reads back as set.
  fill(kOut, 0xEE, 1);
  EXPECT_EQ(syscall(-10, {7}), 0);
  EXPECT_EQ(syscall(-9, {7, kOut, 1}), 0);
  EXPECT_EQ(byte_at(kOut), 1);
  EXPECT_EQ(syscall(-9, {7, kSecure, 1}), -1);
  EXPECT_EQ(syscall(-10, {13}), -4);
  // The buffer cipher with the device-derived key: encrypted and back.
  const uint64_t kPlain = kReq + 0x140, kCipher = kReq + 0x160, kBack = kReq + 0x180;
  for (uint32_t i = 0; i < 32; ++i) *nw::mem(kPlain + i, 1) = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(syscall(-103, {kPlain, 32, kCipher, 32, 0}), 0);
  EXPECT_NE(0, std::memcmp(nw::mem(kPlain, 32), nw::mem(kCipher, 32), 32));
  EXPECT_EQ(syscall(-103, {kCipher, 32, kBack, 32, 1}), 0);
  EXPECT_EQ(0, std::memcmp(nw::mem(kPlain, 32), nw::mem(kBack, 32), 32));
  EXPECT_EQ(syscall(-103, {kPlain, 32, kSecure, 32, 0}), -1);
  // The app is still there and answers.
  EXPECT_EQ(syscall(-79, {0, 0, 0}), 0);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {app}).status, 0);
}

// ---- Secure software download from an app (system call -34) -------------

constexpr uint64_t kAddrWord = kReq + 64, kLenWord = kReq + 72, kImg = 0x90B00000, kImgBuf = 0x10000;

// An app decrypts a download image in a normal-world buffer it registered
// as a shared buffer: the image's address and length words sit in its
// request; the kernel works on its own copies of them and writes both back.
TEST(SsdDownload, AnAppDecryptsAnImageInPlaceThroughItsSystemCall) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  namespace si = ssd_image;
  // The device's "SSD" store, loaded by the normal world; this machine
  // authenticates images, so the keys carry the usages of that mode.
  const si::bytes store = si::sealed_store(si::device_entries(true), "SSD");
  const uint64_t kStoreAt = nw::kScratch + 0x100000;
  std::memcpy(nw::mem(kStoreAt, store.size()), store.data(), store.size());
  const nw::answer loaded = nw::smc(1, 0x02000705, 0x22, {kStoreAt, store.size()});
  ASSERT_EQ(loaded.status, 0);
  ASSERT_EQ(loaded.x[1], 0u);

  // An app that may map any normal-world range (privilege 128).
  const nw::answer st = start_with_metadata("n=downloader;o=8;p=80");
  ASSERT_EQ(st.status, 0);
  const uint64_t app = st.x[3];
  auto syscall = [&](int32_t number, std::initializer_list<uint64_t> args) {
    return app_syscall(app, number, args, 0x100);
  };
  ASSERT_EQ(syscall(-252, {kImg, kImgBuf}), 0);
  struct outcome {
    int32_t result;
    uint64_t address;
    uint32_t length;
  };
  // -34 with the words at a0/a1 naming [address, length).
  auto decrypt = [&](const si::bytes &img, uint64_t a0 = kAddrWord, uint64_t a1 = kLenWord, uint64_t address = kImg,
                     uint64_t length = ~uint64_t{0}) {
    std::memcpy(nw::mem(kImg, img.size()), img.data(), img.size());
    put64(kAddrWord, address);
    put32(kLenWord, static_cast<uint32_t>(length == ~uint64_t{0} ? img.size() : length));
    const int32_t rc = syscall(-34, {a0, a1});
    uint64_t address_out = 0;
    std::memcpy(&address_out, nw::mem(kAddrWord, 8), 8);
    return outcome{rc, address_out, get32(kLenWord)};
  };
  const si::bytes payload = si::pattern(4096 + 32, 9);
  for (const char *algo : {"RSA-2048", "AES-128"}) {
    SCOPED_TRACE(algo);
    si::md_spec s;
    s.iek_algo = algo;
    const si::bytes ct = ossl_cipher("AES-128-CBC", s.iek, si::segment_iv(s.image_iv, 0), true, payload);
    const std::string md = si::metadata(s);
    const uint64_t skip = (md.size() + 3) & ~uint64_t{3};
    const outcome o = decrypt(si::image(md, ct));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.address, kImg + skip);
    EXPECT_EQ(o.length, payload.size());
    EXPECT_EQ(si::bytes(nw::mem(kImg + skip, payload.size()), nw::mem(kImg + skip, payload.size()) + payload.size()),
              payload);
  }
  // Not encrypted: only the metadata is skipped.
  {
    si::md_spec s;
    s.img_algo = "NULL";
    const std::string md = si::metadata(s);
    const uint64_t skip = (md.size() + 3) & ~uint64_t{3};
    const outcome o = decrypt(si::image(md, payload));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.address, kImg + skip);
    EXPECT_EQ(o.length, payload.size());
    EXPECT_EQ(std::memcmp(nw::mem(kImg + skip, payload.size()), payload.data(), payload.size()), 0);
  }
  // No metadata: 0 and nothing moves.
  {
    const outcome o = decrypt(payload);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.address, kImg);
    EXPECT_EQ(o.length, payload.size());
  }
  // A changed signed byte: refused, the words and the image as they were.
  {
    si::md_spec s;
    s.flip_signed_byte = 60;
    const si::bytes img = si::image(si::metadata(s), payload);
    const outcome o = decrypt(img);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.address, kImg);
    EXPECT_EQ(o.length, img.size());
    EXPECT_EQ(std::memcmp(nw::mem(kImg, img.size()), img.data(), img.size()), 0);
  }
  const si::bytes any = si::image(si::metadata(si::md_spec{}), payload);
  // An empty image; a misaligned one.
  EXPECT_EQ(decrypt(any, kAddrWord, kLenWord, kImg, 0).result, -16);
  EXPECT_EQ(decrypt(any, kAddrWord, kLenWord, kImg + 2, any.size() - 4).result, -18);
  // Words or an image outside what the app may use: the call layer refuses
  // them (-1) before the handler runs; the words stay as they were.
  EXPECT_EQ(decrypt(any, 0x86500000, kLenWord).result, -1);
  EXPECT_EQ(decrypt(any, kAddrWord, 0).result, -1);
  const outcome outside = decrypt(any, kAddrWord, kLenWord, kImg, kImgBuf + 4);
  EXPECT_EQ(outside.result, -1);
  EXPECT_EQ(outside.address, kImg);
  EXPECT_EQ(outside.length, kImgBuf + 4);
  // The app's request is secure memory while it is served: an image there
  // is the app's to use, but not normal-world memory (-18).
  EXPECT_EQ(decrypt(any, kAddrWord, kLenWord, kReq + 0x80, 64).result, -18);
  EXPECT_EQ(syscall(-251, {kImg}), 0);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {app}).status, 0);
}

// ---- An app's own key store (system calls -66 and -67) ------------------

// The normal world seals a store whose record 0 names the app (0x02000702)
// and hands it to the app in its request; the app unseals it in place (-66)
// and finds its entries (-67) through its 32-byte store record {store,
// used size, capacity, name, valid}, the kernel naming the store after the
// app whatever the record's name field says. A store that fits no entry
// header is refused before its header's length word (beyond it) is read.
constexpr uint64_t kRec = kReq + 0x100, kId = kReq + 0x140, kUsage = kReq + 0x160,
                   kDataOut = kReq + 0x168, kLenOut = kReq + 0x170, kStore = kReq + 0x200,
                   kReqLen = 0x2000;
constexpr uint64_t kJunkName = 0x1122334455667788ull;

TEST(AppKeyStore, AnAppUnsealsItsOwnStoreAndFindsItsEntries) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  namespace si = ssd_image;
  const si::bytes id_a(32, 0x0A), id_b(32, 0x0B);
  const si::bytes data_a = si::pattern(16, 3), data_b = si::pattern(300, 5);
  const std::vector<si::entry> entries = {{7, id_a, data_a}, {9, id_b, data_b}};
  // The store sealed by the kernel's call under record 0's name.
  auto sealed_for = [&](const std::string &name) {
    constexpr uint64_t kBlob = nw::kScratch + 0x600000, kAddr = nw::kScratch + 0x5FF000,
                       kLen = kAddr + 8;
    const si::bytes plain = si::plain_store(entries, name);
    std::memcpy(nw::mem(kBlob, 8), "ssdksimg", 8);
    std::memcpy(nw::mem(kBlob + 8, plain.size()), plain.data(), plain.size());
    nw::put64(kAddr, kBlob);
    nw::put32(kLen, static_cast<uint32_t>(plain.size() + 8));
    EXPECT_EQ(nw::smc(0, 0x02000702, 0xA2, {kAddr, kLen}).status, 0);
    EXPECT_EQ(nw::get64(kAddr), kBlob + 8);
    return si::bytes(nw::mem(kBlob + 8, plain.size()),
                     nw::mem(kBlob + 8, plain.size()) + plain.size());
  };
  const si::bytes plain = si::plain_store(entries, "keeper");
  const si::bytes sealed = sealed_for("keeper");
  ASSERT_NE(sealed, plain);
  auto put_record = [](uint64_t at, uint64_t store, uint32_t used) {
    put64(at, store);
    put32(at + 8, used);
    put32(at + 12, used);
    put64(at + 16, kJunkName);
    std::memset(nw::mem(at + 24, 8), 0, 8);
    *nw::mem(at + 24, 1) = 1;
  };
  auto put_store = [&](const si::bytes &b, uint64_t at = kStore) {
    std::memcpy(nw::mem(at, b.size()), b.data(), b.size());
    put_record(kRec, at, static_cast<uint32_t>(b.size()));
  };
  auto store_now = [&](uint64_t at = kStore) {
    return si::bytes(nw::mem(at, plain.size()), nw::mem(at, plain.size()) + plain.size());
  };
  auto find = [&](uint64_t app, const si::bytes &id, uint32_t usage, uint64_t *address,
                  uint32_t *length) {
    std::memcpy(nw::mem(kId, 32), id.data(), 32);
    put32(kUsage, usage);
    put64(kDataOut, 0);
    put32(kLenOut, 0);
    const int32_t rc = app_syscall(app, -67, {kRec, kId, kUsage, kDataOut, kLenOut}, kReqLen);
    *address = nw::get64(kDataOut);
    *length = get32(kLenOut);
    return rc;
  };

  // An app that may map any normal-world range (privilege 128), to show
  // that a store in a shared buffer is not taken.
  const nw::answer st = start_with_metadata("n=keeper;o=8;p=80");
  ASSERT_EQ(st.status, 0);
  const uint64_t keeper = st.x[3];

  // Unsealed in place: the store reads as the provisioning tool laid it
  // out (tags and IVs zero); the app's record is as it was. Of the record
  // only the store's address and size are read (not the capacity, the name
  // or the valid byte).
  put_store(sealed);
  put32(kRec + 12, 0);
  *nw::mem(kRec + 24, 1) = 0;
  EXPECT_EQ(app_syscall(keeper, -66, {kRec}, kReqLen), 0);
  EXPECT_EQ(store_now(), plain);
  EXPECT_EQ(nw::get64(kRec + 16), kJunkName);
  EXPECT_EQ(get32(kRec + 8), plain.size());
  EXPECT_EQ(get32(kRec + 12), 0u);
  EXPECT_EQ(*nw::mem(kRec + 24, 1), 0u);
  // Its entries by identifier and usage: the address is the app's, inside
  // the store.
  uint64_t address = 0;
  uint32_t length = 0;
  EXPECT_EQ(find(keeper, id_b, 9, &address, &length), 0);
  EXPECT_EQ(address, kStore + 480 + 56 + data_a.size() + 56);
  EXPECT_EQ(length, data_b.size());
  EXPECT_EQ(std::memcmp(nw::mem(address, length), data_b.data(), length), 0);
  EXPECT_EQ(find(keeper, id_a, 7, &address, &length), 0);
  EXPECT_EQ(address, kStore + 480 + 56);
  EXPECT_EQ(length, data_a.size());
  address = 1;
  length = 1;
  EXPECT_EQ(find(keeper, id_b, 7, &address, &length), -1);  // the usage is part of the key
  EXPECT_EQ(find(keeper, si::bytes(32, 0x0C), 9, &address, &length), -1);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(length, 0u);
  // Unsealing it again finds no tag that matches.
  EXPECT_EQ(app_syscall(keeper, -66, {kRec}, kReqLen), -21);

  // Argument checks: the store must lie in the app's own memory (its
  // request here), not in a shared buffer the normal world also holds; a
  // store of no bytes, one reaching past the request, out words outside it.
  constexpr uint64_t kShared = 0x90B00000, kSharedLen = 0x10000;
  ASSERT_EQ(app_syscall(keeper, -252, {kShared, kSharedLen}, kReqLen), 0);
  put_store(sealed, kShared);
  EXPECT_EQ(app_syscall(keeper, -66, {kRec}, kReqLen), -1);
  EXPECT_EQ(store_now(kShared), sealed);
  std::memcpy(nw::mem(kShared, 32), nw::mem(kRec, 32), 32);
  put_store(sealed);
  EXPECT_EQ(app_syscall(keeper, -66, {kShared}, kReqLen), -1);  // the record in the shared buffer
  EXPECT_EQ(app_syscall(keeper, -251, {kShared}, kReqLen), 0);
  put_record(kRec, kStore, 0);
  EXPECT_EQ(app_syscall(keeper, -66, {kRec}, kReqLen), -1);
  EXPECT_EQ(find(keeper, id_a, 7, &address, &length), -1);
  put_record(kRec, kStore, static_cast<uint32_t>(kReqLen - 0x200 + 1));
  EXPECT_EQ(app_syscall(keeper, -66, {kRec}, kReqLen), -1);
  EXPECT_EQ(store_now(), sealed);
  put_store(plain);
  EXPECT_EQ(app_syscall(keeper, -67, {kRec, kId, kUsage, 0x86500000, kLenOut}, kReqLen), -1);
  EXPECT_EQ(app_syscall(keeper, -67, {kRec, kId, kUsage, kDataOut, 0}, kReqLen), -1);
  EXPECT_EQ(
      app_syscall(keeper, -67, {kRec, kReq + kReqLen - 16, kUsage, kDataOut, kLenOut}, kReqLen),
      -1);
  // Fewer bytes than an entry header: malformed, and nothing is read past
  // them (the length word of a header would lie beyond the 20 bytes).
  std::memset(nw::mem(kStore, 64), 0, 64);
  put_record(kRec, kStore, 20);
  EXPECT_EQ(app_syscall(keeper, -66, {kRec}, kReqLen), -17);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {keeper}).status, 0);

  // Another app's name gives other keys: the header's tag does not match
  // and the store stays sealed.
  const uint64_t intruder = start_plain_app("intruder");
  put_store(sealed);
  EXPECT_EQ(app_syscall(intruder, -66, {kRec}, kReqLen), -21);
  EXPECT_EQ(store_now(), sealed);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {intruder}).status, 0);

  // Apps named after the kernel's stores get nothing: a store sealed as
  // "SSD" (an unnamed one is too) stays sealed for an app named "SSD". (An
  // app without a name is not loaded at all.)
  const si::bytes ssd_sealed = sealed_for("");
  for (const char *name : {"SSD", "SEKRA_Dynamic"}) {
    SCOPED_TRACE(name);
    const uint64_t app = start_plain_app(name);
    put_store(ssd_sealed);
    EXPECT_EQ(app_syscall(app, -66, {kRec}, kReqLen), -1);
    EXPECT_EQ(store_now(), ssd_sealed);
    EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {app}).status, 0);
  }
  // A name that does not fit the kernel's 32-byte name buffer with its
  // terminator: refused before the store is touched.
  const char *long_name = "abcdefghijklmnopqrstuvwxyz012345";
  const uint64_t long_app = start_plain_app(long_name);
  put_store(sealed_for(long_name));
  EXPECT_EQ(app_syscall(long_app, -66, {kRec}, kReqLen), -1);
  put_store(plain);
  EXPECT_EQ(find(long_app, id_a, 7, &address, &length), -1);
  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {long_app}).status, 0);
}

// ---- Fuse rows from apps (system calls -14 and -13) ---------------------

// Only an app whose signing certificate carries the identity the device
// configuration names may program fuses, and then only the RPMB-provisioned
// bit; any app reads rows.
TEST(FuseRows, OnlyTheConfiguredCertificateIdentityBlowsTheRpmbProvisionedBit) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  securehw::fuse_rom_model &rom = *board::hw().fuses;
  auto start_with_id = [](const char *name, uint64_t id) {
    signed_image::image_spec spec = test_app::app_spec();
    spec.app_id = id;
    test_app::image_options o;
    o.metadata = std::string("n=") + name + ";o=8";
    o.spec = spec;
    const signed_image::chain chain = signed_image::reissue(test_app::default_signer(), spec);
    o.signer = &chain;
    const nw::answer a = start(test_app::build(o));
    EXPECT_EQ(a.status, 0) << name;
    return a.x[3];
  };
  constexpr uint64_t kData = kReq + 64, kStatus = kReq + 72, kOutRow = kReq + 80;
  auto syscall = [](uint64_t app, int32_t number, std::initializer_list<uint64_t> args) {
    return app_syscall(app, number, args, 128);
  };
  auto blow = [&](uint64_t app, uint32_t row, uint32_t lo, uint32_t hi) {
    put32(kData, lo);
    put32(kData + 4, hi);
    put32(kStatus, 0x5555);
    return syscall(app, -13, {row, kData, 64000, kStatus});
  };
  const uint64_t other = start_with_id("otherwriter", kFuseWriterId ^ 1);
  const uint64_t plain = start_plain_app("nofusewriter");
  const uint64_t writer = start_with_id("fusewriter", kFuseWriterId);
  const uint32_t writes = rom.raw_writes();
  // Another identity, no identity: refused with "not writable", nothing blown.
  for (uint64_t app : {other, plain}) {
    EXPECT_EQ(blow(app, 0xA0138, 1, 0), -1);
    EXPECT_EQ(get32(kStatus), 10u);
  }
  // The named identity: other rows and other bits stay refused.
  EXPECT_EQ(blow(writer, 0xA0140, 1, 0), -1);
  EXPECT_EQ(blow(writer, 0xA01E0, 0xFFFFFFFF, 0xFFFFFFFF), -1);
  EXPECT_EQ(blow(writer, 0xA0138, 3, 0), -1);
  EXPECT_EQ(rom.raw_writes(), writes);
  // Pointers outside the app: the call layer refuses them.
  EXPECT_EQ(syscall(writer, -13, {0xA0138, 0x86500000, 64000, kStatus}), -1);
  EXPECT_EQ(syscall(writer, -13, {0xA0138, kData, 64000, 0x86500000}), -1);
  EXPECT_EQ(rom.raw_writes(), writes);
  // The RPMB-provisioned bit: blown, and read back by any app.
  EXPECT_EQ(blow(writer, 0xA0138, 1, 0), 0);
  EXPECT_EQ(get32(kStatus), 0u);
  EXPECT_EQ(rom.raw(0xA0138) & 1, 1u);
  put32(kStatus, 0x5555);
  EXPECT_EQ(syscall(plain, -14, {0xA0138, 0, kOutRow, kStatus}), 0);
  EXPECT_EQ(get32(kStatus), 0u);
  EXPECT_EQ(get32(kOutRow) & 1, 1u);
  EXPECT_EQ(syscall(plain, -14, {0xA0138, 0, 0x86500000, kStatus}), -1);
  for (uint64_t app : {other, plain, writer}) EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {app}).status, 0);
}

}  // namespace app_test
