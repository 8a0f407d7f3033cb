// The BAM DMA driver, the TLMM GPIO driver and bus-error handling on the
// simulated machine: a BAM engine that consumes the descriptors the driver
// queues, the pin registers, and the bus-error syndrome registers. Register
// values are decoded here from the hardware's field layout, not through the
// drivers' own helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpu0_env.h"
#include "hostsub/bam_model.h"
#include "hostsub/buserr_model.h"
#include "hostsub/secure_images.h"
#include "hostsub/securehw.h"
#include "hostsub/smmu_model.h"
#include "hostsub/tlmm_model.h"
#include "hostsub/xpu_model.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/boot/ac/xpu2.h"
#include "secure/kernel/drivers/bam/bam.h"
#include "secure/kernel/drivers/buserr/buserr.h"
#include "secure/kernel/drivers/buses/ac_log.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_glbctxt.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/drivers/power/hal_gic.h"
#include "secure/kernel/drivers/tlmm/tlmm.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/smmu/smmu_hal.h"
#include "secure/kernel/smmu/vmidmt.h"

namespace {

class Cpu0 : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu0_up();
    zazez_log_init_once();
    // The interrupt controller, so that handlers can be registered.
    const uint64_t gic[5] = {0x0B000000, 0x0B002000, 0, 0, 0};
    HAL_gic_Init(gic);
    zazez_gic_cpu_map_probe(0);
  }
};
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Cpu0);

std::string ring_text() {
  const uint8_t *area = zazez_diag_area();
  uint16_t hdr[2];
  std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  return std::string(reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG), hdr[1]);
}
bool logged(const std::string &text) { return ring_text().find(text) != std::string::npos; }
uint32_t fatal_reason() {
  uint32_t r = 0;
  std::memcpy(&r, zazez_diag_area() + ZAZEZ_DIAG_OFF_FATAL, 4);
  return r;
}

uint32_t get32(uint64_t pa) {
  uint32_t v = 0;
  std::memcpy(&v, securehw::phys(pa, 4), 4);
  return v;
}

// The last value the kernel wrote to a register (0 when it wrote none).
uint32_t last_write(uint64_t pa) {
  const auto w = securehw::reg_writes_to(pa);
  return w.empty() ? 0 : w.back().second;
}
uint32_t write_count(uint64_t pa) { return static_cast<uint32_t>(securehw::reg_writes_to(pa).size()); }
uint32_t writes_in(uint64_t lo, uint64_t hi) {
  uint32_t n = 0;
  for (const auto &e : securehw::events()) n += (e.kind == 'w' && e.what >= lo && e.what < hi) ? 1 : 0;
  return n;
}

// The property store over the built-in configuration, with an empty loaded
// image unless a test writes one.
void fresh_prop_store() {
  DAL_PropStoreReset();
  std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
}

// ---- BAM ---------------------------------------------------------------------------

constexpr uint64_t kCe = 0x00704000;  // the crypto engine's BAM
constexpr uint64_t kMem = 0xA0000000;   // test buffers in DDR
constexpr uint64_t kRing0 = kMem;
constexpr uint64_t kRing1 = kMem + 0x10000;
constexpr uint64_t kSrc = kMem + 0x20000;
constexpr uint64_t kDst = kMem + 0x30000;
constexpr uint64_t kCmds = kMem + 0x40000;

// Pipe register of the hardware layout.
constexpr uint64_t preg(uint64_t base, uint32_t p, uint32_t off) { return base + 0x13000 + 0x1000ull * p + off; }

// A descriptor as the hardware reads it from the ring.
struct desc {
  uint32_t addr, size, addr_hi, flags;
};
desc ring_desc(uint64_t ring, uint32_t slot) {
  const uint32_t w0 = get32(ring + 8ull * slot), w1 = get32(ring + 8ull * slot + 4);
  return {w0, w1 & 0xFFFF, (w1 >> 16) & 0xF, w1 >> 24};
}

class Bam : public ::testing::Test {
 protected:
  void SetUp() override {
    bam_driver_reset();
    bam_builtin_security_reset();
    fresh_prop_store();
    securehw::clear_reg_writes();
    std::memset(securehw::phys(kMem, 0x50000), 0, 0x50000);
    securehw::bam_model_config c;
    c.base = kCe;
    c.irq = 300;
    model = securehw::attach_bam_model(c);
    ASSERT_EQ(bam_driver_init(), 0u);
  }
  void TearDown() override {
    bam_driver_reset();
    for (uint64_t b : attached) securehw::detach_device(b);
    securehw::detach_device(kCe);
    securehw::clear_all_pending();
  }

  bam_client *open_ce(uint32_t irq = 0, uint32_t mask = 0) {
    bam_device_config cfg{kCe, 0, irq, mask, 8192, 0};
    return bam_device_init(&cfg, nullptr);
  }
  static bam_pipe_config pipe_cfg(uint32_t dir, uint64_t ring, uint32_t size, uint32_t options = 0x21) {
    bam_pipe_config c{};
    c.options = options;
    c.direction = dir;
    c.mode = BAM_MODE_SYSTEM;
    c.ring_phys = ring;
    c.ring_size = size;
    c.evt_thresh = 1;
    return c;
  }
  std::shared_ptr<securehw::bam_model> attach(uint64_t base, uint32_t pipes, uint32_t rev = 0x17) {
    securehw::bam_model_config c;
    c.base = base;
    c.pipes = pipes;
    c.revision = rev;
    attached.push_back(base);
    return securehw::attach_bam_model(c);
  }

  std::shared_ptr<securehw::bam_model> model;
  std::vector<uint64_t> attached;
};

TEST_F(Bam, DeviceBringUpProgramsTheCoreAndSharesOnlyWhereTheTargetAllows) {
  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  // Core initialisation: reset pulse, then enable with bit 17 (target option
  // bit 5 clear), the summing threshold and the configuration bits.
  const auto ctrl = securehw::reg_writes_to(kCe);
  ASSERT_GE(ctrl.size(), 4u);
  EXPECT_EQ(ctrl[0].second & 1u, 1u);
  EXPECT_EQ(ctrl[1].second & 1u, 0u);
  EXPECT_EQ(ctrl.back().second & 0x60003u, 0x20002u);
  EXPECT_EQ(last_write(kCe + 0x08), 8192u);
  EXPECT_EQ(last_write(kCe + 0x7C), 0xfffff004u);
  // The crypto BAM's target has no sharing option: a second client is refused.
  EXPECT_EQ(open_ce(), nullptr);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
  EXPECT_EQ(bam_device_deinit(c, 0), 1u);  // no longer linked

  // 0x07884000 may be shared, but only with equal settings.
  attach(0x07884000, 16);
  bam_device_config cfg{0x07884000, 0, 0, 0, 4096, 3};
  bam_client *a = bam_device_init(&cfg, nullptr);
  bam_client *b = bam_device_init(&cfg, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  cfg.sum_thresh = 8192;
  EXPECT_EQ(bam_device_init(&cfg, nullptr), nullptr);
  // A base without a target record, a bad EE and an unsupported revision fail.
  bam_device_config unknown{0x01234000, 0, 0, 0, 8192, 0};
  EXPECT_EQ(bam_device_init(&unknown, nullptr), nullptr);
  bam_device_config bad_ee{0x07ac4000, 0, 0, 0, 8192, 7};
  EXPECT_EQ(bam_device_init(&bad_ee, nullptr), nullptr);
  attach(0x07ac4000, 16, 12);
  bam_device_config old{0x07ac4000, 0, 0, 0, 8192, 3};
  EXPECT_EQ(bam_device_init(&old, nullptr), nullptr);
  EXPECT_EQ(bam_device_deinit(a, 1), 0u);
  // The last client with the reset flag leaves the core in reset.
  EXPECT_EQ(bam_device_deinit(b, 1), 0u);
  EXPECT_EQ(last_write(0x07884000) & 1u, 1u);
}

TEST_F(Bam, LoopbackTransferMovesDataBothWaysAndReportsEndOfTransfer) {
  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  bam_pipe_config in = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 256);
  bam_pipe_config out = pipe_cfg(BAM_DIR_PRODUCER, kRing1, 256);
  bam_pipe *p0 = bam_pipe_open(c, 0, &in, nullptr);
  bam_pipe *p1 = bam_pipe_open(c, 1, &out, nullptr);
  ASSERT_NE(p0, nullptr);
  ASSERT_NE(p1, nullptr);
  // Pipe set-up in the registers: reset pulse, direction bit 3, system mode
  // bit 5, ring address and size, enable bit 1.
  const auto rst = securehw::reg_writes_to(preg(kCe, 1, 0x004));
  ASSERT_EQ(rst.size(), 2u);
  EXPECT_EQ(rst[0].second, 1u);
  EXPECT_EQ(rst[1].second, 0u);
  EXPECT_EQ(last_write(preg(kCe, 0, 0)) & 0x2Au, 0x22u);
  EXPECT_EQ(last_write(preg(kCe, 1, 0)) & 0x2Au, 0x2Au);
  EXPECT_EQ(last_write(preg(kCe, 1, 0x81C)), static_cast<uint32_t>(kRing1));
  EXPECT_EQ(last_write(preg(kCe, 1, 0x820)) & 0xFFFF, 256u);

  std::mt19937 rng(7);
  std::vector<uint8_t> data(1000);
  for (auto &x : data) x = static_cast<uint8_t>(rng());
  std::memcpy(securehw::phys(kSrc, data.size()), data.data(), data.size());
  // The output buffer is queued first: it waits for the data.
  ASSERT_EQ(bam_pipe_transfer(p1, kDst, 1000, BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT, 2), 0u);
  ASSERT_EQ(bam_pipe_transfer(p0, kSrc, 600, 0, 1), 0u);
  ASSERT_EQ(bam_pipe_transfer(p0, kSrc + 600, 400, BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT, 11), 0u);
  // Descriptors as written to the ring.
  const desc d = ring_desc(kRing0, 1);
  EXPECT_EQ(d.addr, static_cast<uint32_t>(kSrc + 600));
  EXPECT_EQ(d.size, 400u);
  EXPECT_EQ(d.flags, 0xC0u);  // INT and EOT, flags >> 4
  EXPECT_EQ(last_write(preg(kCe, 0, 0x818)), 16u);

  bam_result r{};
  ASSERT_EQ(bam_pipe_poll(p0, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_EOT);
  EXPECT_EQ(r.accum_size, 1000u);  // both descriptors since the last report
  EXPECT_EQ(r.user_data, 11u);
  EXPECT_EQ(r.desc_word0, static_cast<uint32_t>(kSrc + 600));
  ASSERT_EQ(bam_pipe_poll(p1, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_EOT);
  EXPECT_EQ(r.user_data, 2u);
  EXPECT_EQ(std::memcmp(securehw::phys(kDst, 1000), data.data(), 1000), 0);
  ASSERT_EQ(bam_pipe_poll(p1, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_NONE);

  EXPECT_EQ(bam_pipe_close(p0), 0u);
  EXPECT_EQ(bam_pipe_close(p1), 0u);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
}

// The crypto engine's use: a locked command list, the data, two result
// buffers batched on the output pipe, then the unlocking element alone.
TEST_F(Bam, CryptoEngineSequenceRunsLockedCommandsDataAndBatchedResults) {
  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  bam_pipe_config in = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 256, 0x21);
  bam_pipe_config out = pipe_cfg(BAM_DIR_PRODUCER, kRing1, 256, 0x21);
  bam_pipe *p0 = bam_pipe_open(c, 0, &in, nullptr);
  bam_pipe *p1 = bam_pipe_open(c, 1, &out, nullptr);
  ASSERT_NE(p0, nullptr);
  ASSERT_NE(p1, nullptr);
  ASSERT_EQ(bam_pipe_set_irq_mode(p0, 0, 0x20), 0u);
  ASSERT_EQ(bam_pipe_set_irq_mode(p1, 0, 0x20), 0u);
  EXPECT_EQ(last_write(preg(kCe, 0, 0x018)), 0u);  // polling: pipe interrupt off
  bam_command_element list[2] = {};
  bam_fill_command_element(list, 0, 0x3A100, 0, 0, 0xFFFFFFFF);
  bam_fill_command_element(list, 1, 0x3A120, 0, 7, 0xFFFFFFFF);
  std::memcpy(securehw::phys(kCmds, sizeof(list)), list, sizeof(list));
  for (uint32_t i = 0; i < 128; ++i) securehw::phys(kSrc, 128)[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(bam_pipe_transfer(p0, kCmds, sizeof(list), BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_LOCK, 3), 0u);
  ASSERT_EQ(bam_pipe_transfer(p0, kSrc, 128,
                              BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT | BAM_IOVEC_FLAG_NWD, 1), 0u);
  ASSERT_EQ(bam_pipe_transfer(p1, kDst, 64, BAM_IOVEC_FLAG_NO_SUBMIT, 2), 0u);
  ASSERT_EQ(bam_pipe_transfer(p1, kDst + 64, 64, BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT, 2), 0u);
  bam_result r{};
  ASSERT_EQ(bam_pipe_poll(p0, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_EOT);
  EXPECT_EQ(r.user_data, 1u);
  EXPECT_EQ(r.accum_size, 32u + 128u);
  ASSERT_EQ(bam_pipe_poll(p1, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_EOT);
  EXPECT_EQ(r.accum_size, 128u);
  EXPECT_EQ(std::memcmp(securehw::phys(kDst, 128), securehw::phys(kSrc, 128), 128), 0);
  // The unlock: the first element alone, after the notify-when-done data.
  ASSERT_EQ(bam_pipe_transfer(p0, kCmds, 16, BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_UNLOCK, 3), 0u);
  EXPECT_EQ(ring_desc(kRing0, 2).flags, 0x0Au);  // CMD and UNLOCK
  EXPECT_EQ(model->command_writes().size(), 3u);
  EXPECT_EQ(model->peripheral_reg(0x3A120), 7u);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
}

TEST_F(Bam, EventsFollowTheDescriptorFlagsAndThePipeOptions) {
  struct row {
    const char *aim;
    uint32_t options, flags, event;
  };
  const row rows[] = {
      {"interrupt flag reported as descriptor done", BAM_O_DESC_DONE, BAM_IOVEC_FLAG_INT, BAM_EVENT_DESC_DONE},
      {"end of transfer wins over the interrupt flag", 0x21, BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT, BAM_EVENT_EOT},
      {"end of transfer without its option falls back", BAM_O_DESC_DONE,
       BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT, BAM_EVENT_DESC_DONE},
      {"no reporting option: only consumed", 0, BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT, BAM_EVENT_NONE},
      {"a plain descriptor is only consumed", 0x21, 0, BAM_EVENT_NONE},
  };
  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  for (const row &t : rows) {
    SCOPED_TRACE(t.aim);
    bam_pipe_config cfg = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 64, t.options);
    bam_pipe *p = bam_pipe_open(c, 2, &cfg, nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(bam_pipe_transfer(p, kSrc, 32, t.flags, 0x55), 0u);
    bam_result r{};
    r.event = 99;
    ASSERT_EQ(bam_pipe_poll(p, &r), 0u);
    EXPECT_EQ(r.event, t.event);
    if (t.event != BAM_EVENT_NONE) {
      EXPECT_EQ(r.user_data, 0x55u);
      EXPECT_EQ(r.accum_size, 32u);
    }
    EXPECT_EQ(bam_pipe_close(p), 0u);
  }
  // Without a result record the poll drains every event into the callback.
  static std::vector<bam_result> seen;
  seen.clear();
  bam_callback cb{[](bam_result r) { seen.push_back(r); }, 0xC0FFEE};
  bam_pipe_config cfg = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 64, BAM_O_DESC_DONE);
  bam_pipe *p = bam_pipe_open(c, 2, &cfg, &cb);
  ASSERT_NE(p, nullptr);
  // A callback puts the pipe in interrupt mode: its bit in EE 0's mask.
  EXPECT_NE(last_write(kCe + 0x3004) & 0x4u, 0u);
  EXPECT_EQ(last_write(preg(kCe, 2, 0x018)), 0xC1u);
  for (uint64_t tag = 1; tag <= 3; ++tag) ASSERT_EQ(bam_pipe_transfer(p, kSrc, 8, BAM_IOVEC_FLAG_INT, tag), 0u);
  EXPECT_TRUE(securehw::pending(300));  // the engine raised its interrupt
  ASSERT_EQ(bam_pipe_poll(p, nullptr), 0u);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].user_data, 3u);
  EXPECT_EQ(seen[0].cb_data, 0xC0FFEEu);
  EXPECT_EQ(bam_pipe_poll(nullptr, nullptr), 1u);

  // A polling pipe switched to interrupt mode first acknowledges what is
  // pending: the status is copied into the clear register.
  bam_pipe_config pc = pipe_cfg(BAM_DIR_CONSUMER, kRing1, 64, BAM_O_DESC_DONE);
  bam_pipe *q = bam_pipe_open(c, 3, &pc, nullptr);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(bam_pipe_transfer(q, kSrc, 8, BAM_IOVEC_FLAG_INT, 1), 0u);
  ASSERT_EQ(zazez_port_mmio_read32(preg(kCe, 3, 0x010)), 0x1u);  // descriptor interrupt pending
  ASSERT_EQ(bam_pipe_set_irq_mode(q, 1, BAM_O_DESC_DONE | BAM_O_EOT), 0u);
  EXPECT_EQ(last_write(preg(kCe, 3, 0x014)), 0x1u);
  EXPECT_EQ(zazez_port_mmio_read32(preg(kCe, 3, 0x010)), 0u);
  EXPECT_EQ(last_write(preg(kCe, 3, 0x018)), 0xE1u);
  EXPECT_NE(last_write(kCe + 0x3004) & 0x8u, 0u);
  ASSERT_EQ(bam_pipe_set_irq_mode(q, 0, 0x20), 0u);
  EXPECT_EQ(last_write(preg(kCe, 3, 0x018)), 0u);
  EXPECT_EQ(last_write(kCe + 0x3004) & 0x8u, 0u);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
}

TEST_F(Bam, CommandDescriptorsRunTheirElementsAndFollowTheOrderingRules) {
  bam_command_element els[3] = {};
  bam_fill_command_element(els, 0, 0x1A000, 0, 0x000E020E, 0xFFFFFFFF);
  bam_fill_command_element(els, 1, 0x1A004, 0, 0xABCD1234, 0x0000FFFF);
  bam_fill_command_element(els, 2, 0x1A000, 1, kDst, 0);
  EXPECT_EQ(els[1].word[0], 0x1A004u);
  EXPECT_EQ(els[1].word[2], 0xFFFFu);
  EXPECT_EQ(els[2].word[0], 0x0101A000u);
  // A read element into an address above 4 GB keeps bits 32-35 in word 2.
  bam_command_element hi{};
  bam_fill_command_element(&hi, 0, 0x0073a400, 1, 0x523456780ull, 0xFFFFFFFF);
  EXPECT_EQ(hi.word[0], 0x0173a400u);
  EXPECT_EQ(hi.word[1], 0x23456780u);
  EXPECT_EQ(hi.word[2], 0x5u);
  EXPECT_EQ(hi.word[3], 0u);
  std::memcpy(securehw::phys(kCmds, sizeof(els)), els, sizeof(els));
  model->set_peripheral_reg(0x1A004, 0x11110000);

  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  bam_pipe_config cfg = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 256);
  bam_pipe *p = bam_pipe_open(c, 0, &cfg, nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(bam_pipe_transfer(p, kCmds, sizeof(els), BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_LOCK, 3), 0u);
  const auto cmds = model->command_writes();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], std::make_pair(0x1A000u, 0x000E020Eu));
  EXPECT_EQ(cmds[1], std::make_pair(0x1A004u, 0x11111234u));  // masked write
  EXPECT_EQ(get32(kDst), 0x000E020Eu);                         // the read element's result
  EXPECT_EQ(ring_desc(kRing0, 0).flags, 0x0Cu);                // CMD and LOCK

  struct row {
    const char *aim;
    uint32_t previous;  // flags of the descriptor queued before
    uint32_t flags;
    uint32_t want;
  };
  const row rows[] = {
      {"command after command", BAM_IOVEC_FLAG_CMD, BAM_IOVEC_FLAG_CMD, 0},
      {"command after plain data", 0, BAM_IOVEC_FLAG_CMD, 1},
      {"command after notify-when-done data", BAM_IOVEC_FLAG_NWD | BAM_IOVEC_FLAG_EOT, BAM_IOVEC_FLAG_CMD, 0},
      {"notify without end of transfer", 0, BAM_IOVEC_FLAG_NWD, 1},
      {"notify with end of transfer", 0, BAM_IOVEC_FLAG_NWD | BAM_IOVEC_FLAG_EOT, 0},
      {"command with end of transfer", BAM_IOVEC_FLAG_CMD, BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_EOT, 1},
      {"command with immediate", BAM_IOVEC_FLAG_CMD, BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_IMM, 1},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(t.aim);
    const uint64_t buf = (t.previous & BAM_IOVEC_FLAG_CMD) != 0 ? kCmds : kSrc;
    const uint32_t len = (t.previous & BAM_IOVEC_FLAG_CMD) != 0 ? 16 : 8;
    ASSERT_EQ(bam_pipe_transfer(p, buf, len, t.previous, 0), 0u);
    const uint64_t nbuf = (t.flags & BAM_IOVEC_FLAG_CMD) != 0 ? kCmds : kSrc;
    EXPECT_EQ(bam_pipe_transfer(p, nbuf, (t.flags & BAM_IOVEC_FLAG_CMD) != 0 ? 16 : 8, t.flags, 0), t.want);
    bam_result r{};
    for (int i = 0; i < 8; ++i) bam_pipe_poll(p, &r);
  }
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
}

TEST_F(Bam, FullRingRefusesUntilPolledAndWrapsAroundWithDataIntact) {
  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  bam_pipe_config in = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 64, BAM_O_EOT);
  bam_pipe_config out = pipe_cfg(BAM_DIR_PRODUCER, kRing1, 64, BAM_O_EOT);
  bam_pipe *p0 = bam_pipe_open(c, 4, &in, nullptr);
  bam_pipe *p1 = bam_pipe_open(c, 5, &out, nullptr);
  ASSERT_NE(p0, nullptr);
  ASSERT_NE(p1, nullptr);
  // 64 bytes hold 8 slots, of which 7 can be queued.
  for (uint32_t i = 0; i < 7; ++i) ASSERT_EQ(bam_pipe_transfer(p0, kSrc + 16 * i, 16, 0, i), 0u) << i;
  EXPECT_EQ(bam_pipe_transfer(p0, kSrc, 16, 0, 7), 1u);
  EXPECT_EQ(model->processed(4), 7u);  // the engine took them; the driver has not acknowledged
  bam_result r{};
  ASSERT_EQ(bam_pipe_poll(p0, &r), 0u);  // acknowledges all seven (none reports)
  EXPECT_EQ(r.event, BAM_EVENT_NONE);
  EXPECT_EQ(model->queued(2), 7u * 16);

  // Stream 40 chunks through both rings (wrapping each ring five times);
  // the producer side gets the bytes in order.
  std::vector<uint8_t> data(40 * 24);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
  std::memcpy(securehw::phys(kSrc + 0x1000, data.size()), data.data(), data.size());
  std::vector<uint8_t> drained(7 * 16);
  ASSERT_EQ(bam_pipe_transfer(p1, kDst + 0x4000, 7 * 16, BAM_IOVEC_FLAG_EOT, 0), 0u);
  ASSERT_EQ(bam_pipe_poll(p1, &r), 0u);
  ASSERT_EQ(r.event, BAM_EVENT_EOT);
  for (uint32_t i = 0; i < 40; ++i) {
    ASSERT_EQ(bam_pipe_transfer(p1, kDst + 24 * i, 24, BAM_IOVEC_FLAG_EOT, 100 + i), 0u) << i;
    ASSERT_EQ(bam_pipe_transfer(p0, kSrc + 0x1000 + 24 * i, 24, BAM_IOVEC_FLAG_EOT, i), 0u) << i;
    ASSERT_EQ(bam_pipe_poll(p0, &r), 0u);
    EXPECT_EQ(r.event, BAM_EVENT_EOT);
    ASSERT_EQ(bam_pipe_poll(p1, &r), 0u);
    EXPECT_EQ(r.event, BAM_EVENT_EOT);
    EXPECT_EQ(r.user_data, 100u + i);
  }
  EXPECT_EQ(std::memcmp(securehw::phys(kDst, data.size()), data.data(), data.size()), 0);
  EXPECT_EQ(model->queued(2), 0u);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
}

TEST_F(Bam, BatchedDescriptorsWaitForTheDoorbell) {
  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  bam_pipe_config cfg = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 256);
  bam_pipe *p = bam_pipe_open(c, 0, &cfg, nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(bam_pipe_transfer(p, kSrc, 8, BAM_IOVEC_FLAG_NO_SUBMIT, 1), 0u);
  ASSERT_EQ(bam_pipe_transfer(p, kSrc, 8, BAM_IOVEC_FLAG_NO_SUBMIT, 2), 0u);
  EXPECT_EQ(write_count(preg(kCe, 0, 0x818)), 0u);
  EXPECT_EQ(model->processed(0), 0u);
  ASSERT_EQ(bam_pipe_transfer(p, kSrc, 8, BAM_IOVEC_FLAG_EOT, 3), 0u);
  EXPECT_EQ(last_write(preg(kCe, 0, 0x818)), 24u);
  EXPECT_EQ(model->processed(0), 3u);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
}

TEST_F(Bam, PipeDisableEnableResetsTheRingAndAcknowledgeAllReportsTheLastSlot) {
  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  bam_pipe_config cfg = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 32, BAM_O_ACK_ALL);
  bam_pipe *p = bam_pipe_open(c, 6, &cfg, nullptr);
  ASSERT_NE(p, nullptr);
  for (uint64_t t = 1; t <= 3; ++t) ASSERT_EQ(bam_pipe_transfer(p, kSrc, 8 * t, 0, t), 0u);
  bam_result r{};
  ASSERT_EQ(bam_pipe_poll(p, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_ACK_ALL);
  EXPECT_EQ(r.user_data, 3u);        // the descriptor before the hardware offset
  EXPECT_EQ(r.accum_size, 0u);
  ASSERT_EQ(bam_pipe_transfer(p, kSrc, 8, 0, 4), 0u);  // the hardware offset wraps to 0
  ASSERT_EQ(bam_pipe_poll(p, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_ACK_ALL);
  EXPECT_EQ(r.user_data, 4u);        // the ring's last slot
  EXPECT_EQ(r.desc_word1 & 0xFFFF, 8u);

  const uint32_t resets = model->resets(6);
  ASSERT_EQ(bam_pipe_disable(p), 0u);
  EXPECT_EQ(last_write(preg(kCe, 6, 0)) & 2u, 0u);
  EXPECT_EQ(bam_pipe_transfer(p, kSrc, 8, 0, 5), 1u);  // the pipe is off
  ASSERT_EQ(bam_pipe_poll(p, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_NONE);  // not open
  ASSERT_EQ(bam_pipe_enable(p), 0u);
  EXPECT_EQ(model->resets(6), resets + 1);
  ASSERT_EQ(bam_pipe_transfer(p, kSrc + 0x100, 8, 0, 6), 0u);
  EXPECT_EQ(ring_desc(kRing0, 0).addr, static_cast<uint32_t>(kSrc + 0x100));  // back at slot 0
  ASSERT_EQ(bam_pipe_poll(p, &r), 0u);
  EXPECT_EQ(r.user_data, 6u);
  EXPECT_EQ(bam_pipe_enable(nullptr), 1u);
  EXPECT_EQ(bam_pipe_disable(nullptr), 1u);
  EXPECT_EQ(bam_pipe_close(nullptr), 1u);
  EXPECT_EQ(bam_pipe_set_irq_mode(nullptr, 0, 0), 1u);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
}

TEST_F(Bam, HostilePipeNumbersRingsAndBuffersAreRefused) {
  bam_client *c = open_ce();
  ASSERT_NE(c, nullptr);
  struct row {
    const char *aim;
    uint32_t pipe;
    uint64_t ring;
    uint32_t size;
  };
  const row rows[] = {
      {"pipe at the pipe count", 8, kRing0, 64},
      {"pipe 31", 31, kRing0, 64},
      {"pipe all ones", 0xFFFFFFFF, kRing0, 64},
      {"empty ring", 0, kRing0, 0},
      {"ring of half a descriptor", 0, kRing0, 4},
      {"ring not a multiple of 8", 0, kRing0, 60},
      {"ring beyond the 16-bit size field", 0, kRing0, 0x10000},
      {"ring above the 32-bit address space", 0, 0x1A0000000ull, 64},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(t.aim);
    bam_pipe_config cfg = pipe_cfg(BAM_DIR_CONSUMER, t.ring, t.size);
    EXPECT_EQ(bam_pipe_open(c, t.pipe, &cfg, nullptr), nullptr);
  }
  bam_pipe_config cfg = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 64);
  EXPECT_EQ(bam_pipe_open(c, 0, nullptr, nullptr), nullptr);
  alignas(16) uint8_t fake_storage[128] = {};
  auto *fake = reinterpret_cast<bam_client *>(fake_storage);
  EXPECT_EQ(bam_pipe_open(fake, 0, &cfg, nullptr), nullptr);  // not a client of the driver
  EXPECT_EQ(bam_device_deinit(fake, 0), 1u);
  bam_pipe *p = bam_pipe_open(c, 0, &cfg, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(bam_pipe_open(c, 0, &cfg, nullptr), nullptr);  // already open
  EXPECT_EQ(bam_pipe_transfer(p, kSrc, 0x10000, 0, 0), 1u);  // the size field has 16 bits
  EXPECT_EQ(bam_pipe_transfer(p, 0x1A0000000ull, 8, 0, 0), 1u);  // no 36-bit addressing
  bam_pipe_config b2b = cfg;
  b2b.mode = BAM_MODE_BAM2BAM;
  b2b.ring_phys = kRing1;
  bam_pipe *q = bam_pipe_open(c, 1, &b2b, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(bam_pipe_transfer(q, kSrc, 8, 0, 0), 1u);  // transfers need system mode
  EXPECT_EQ(bam_pipe_transfer(nullptr, kSrc, 8, 0, 0), 1u);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);  // closes what was left open
}

TEST_F(Bam, EngineErrorStopsThePipeRaisesItsInterruptAndAResetRecovers) {
  bam_client *c = open_ce(300, 0x2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(last_write(kCe + 0x1C), 0x2u);  // the device's interrupt sources
  EXPECT_NE(last_write(kCe + 0x3004) & 0x80000000u, 0u);
  bam_pipe_config cfg = pipe_cfg(BAM_DIR_CONSUMER, kRing0, 64, BAM_O_EOT);
  bam_pipe *p = bam_pipe_open(c, 0, &cfg, nullptr);
  ASSERT_NE(p, nullptr);
  securehw::clear_all_pending();
  // A buffer in memory that nothing backs: the engine stops the pipe.
  ASSERT_EQ(bam_pipe_transfer(p, 0x00001000, 64, BAM_IOVEC_FLAG_EOT, 1), 0u);
  EXPECT_TRUE(model->pipe_error(0));
  EXPECT_TRUE(securehw::pending(300));
  bam_result r{};
  ASSERT_EQ(bam_pipe_poll(p, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_NONE);
  ASSERT_EQ(bam_pipe_disable(p), 0u);
  ASSERT_EQ(bam_pipe_enable(p), 0u);
  EXPECT_FALSE(model->pipe_error(0));
  ASSERT_EQ(bam_pipe_transfer(p, kSrc, 64, BAM_IOVEC_FLAG_EOT, 2), 0u);
  ASSERT_EQ(bam_pipe_poll(p, &r), 0u);
  EXPECT_EQ(r.event, BAM_EVENT_EOT);
  EXPECT_EQ(r.user_data, 2u);
  EXPECT_EQ(bam_device_deinit(c, 0), 0u);
}

// A BAM's resource-group protection unit (by its id in the unit table):
// group rg_base + p guards pipe p's register page.
std::shared_ptr<securehw::xpu_model> attach_pipe_xpu(uint32_t id, uint64_t bam, uint32_t rg_base, uint32_t pipes) {
  if (zazez_xpu2_attach(id) != 0 || zazez_xpu2_context(id) == nullptr) return nullptr;
  securehw::xpu_unit_config c;
  c.base = zazez_xpu2_context(id)->base;
  c.type = 0;
  c.groups = rg_base + pipes;
  for (uint32_t g = 0; g < rg_base; ++g) c.rg_ranges.emplace_back(0, 0);
  for (uint32_t p = 0; p < pipes; ++p) {
    const uint64_t page = bam + 0x13000 + 0x1000ull * p;
    c.rg_ranges.emplace_back(page, page + 0x1000);
  }
  return securehw::attach_xpu(c);
}

// A normal-world read of addr by a VMID, as the unit decides it.
bool pipe_xpu_allows(securehw::xpu_model &u, uint32_t vmid, uint64_t addr) {
  securehw::xpu_access a;
  a.vmid = vmid;
  a.addr = addr;
  return u.access(a);
}

// The route of a stream in a VMID mapping table, decoded from its
// registers: stream-match words at 0x800 + 4n (bit 31 valid, stream id in
// the low bits), VMID words at 0xC00 + 4n, and the split in bits 8-15 of
// 0x004 (registers from the split up hold secure streams).
struct vmidmt_route {
  bool found;
  uint32_t vmid;
  bool secure;
};
vmidmt_route vmidmt_route_of(uint32_t instance, uint32_t stream) {
  const uint64_t b = securehw::vmidmt_model::kBase + 0x1000ull * instance;
  const uint32_t split = (zazez_port_mmio_read32(b + 0x004) >> 8) & 0xFF;
  for (uint32_t n = 0; n < 64; ++n) {
    const uint32_t m = zazez_port_mmio_read32(b + 0x800 + 4 * n);
    if ((m & 0x80000000u) == 0 || (m & 0xFFu) != stream) continue;
    return {true, zazez_port_mmio_read32(b + 0xC00 + 4 * n) & 0xFFu, n >= split};
  }
  return {false, 0, false};
}

// The boot table's BAMs with pipe counts that cover their security records.
class BamBoot : public Bam {
 protected:
  void SetUp() override {
    Bam::SetUp();
    models[0] = model;
    models[1] = attach(0x07884000, 16);
    models[2] = attach(0x07ac4000, 16);
    models[3] = attach(0x0c104000, 24);
    models[4] = attach(0x07904000, 20);
    // The VMID mapping tables of the BAMs' entries and their stream-match
    // register counts.
    zazez_vmidmt_reset();
    vm = std::make_shared<securehw::vmidmt_model>();
    securehw::attach_device(securehw::vmidmt_model::kBase, 0x1000 * securehw::vmidmt_model::kInstances, vm);
    for (uint32_t inst : {2u, 4u, 35u}) vm->identify(inst, 8, 4, true, 0, false, 0);
    for (uint32_t inst : {24u, 25u}) vm->identify(inst, 16, 4, true, 0, false, 0);  // a route per pipe
    vm->identify(40, 36, 6, true, 5, true, 0);
    // Boot brings the tables up before the BAMs are protected.
    ASSERT_EQ(zazez_vmidmt_init(), 0);
    // The protection units of the entries marked for boot protection, fresh.
    zazez_ac_reset();
    zazez_xpu2_reset();
    xpu_ce = attach_pipe_xpu(6, kCe, 13, 8);
    xpu_7884 = attach_pipe_xpu(45, 0x07884000, 13, 16);
    xpu_7ac4 = attach_pipe_xpu(46, 0x07ac4000, 13, 16);
    ASSERT_NE(xpu_ce, nullptr);
    ASSERT_NE(xpu_7884, nullptr);
    ASSERT_NE(xpu_7ac4, nullptr);
    securehw::clear_reg_writes();
  }
  void TearDown() override {
    securehw::detach_device(securehw::vmidmt_model::kBase);
    securehw::detach_all_xpus();
    zazez_ac_reset();
    zazez_xpu2_reset();
    zazez_vmidmt_reset();
    Bam::TearDown();
  }
  std::shared_ptr<securehw::bam_model> models[5];
  std::shared_ptr<securehw::vmidmt_model> vm;
  std::shared_ptr<securehw::xpu_model> xpu_ce, xpu_7884, xpu_7ac4;
};

// Bits 0-2 of a pipe trust register.
uint32_t trust_ee(uint64_t base, uint32_t p) { return last_write(base + 0x2020 + 4 * p) & 7u; }


TEST_F(BamBoot, SecureInitialisationAssignsEveryPipeToItsExecutionEnvironment) {
  const uint32_t before = static_cast<uint32_t>(securehw::events().size());
  ASSERT_EQ(bam_target_init_all(), 0u);
  (void)before;
  // 0x00704000: pipes 0, 1, 6, 7 to EE 0 and 2-5 to EE 1.
  for (uint32_t p : {2u, 3u, 4u, 5u}) EXPECT_EQ(trust_ee(kCe, p), 1u) << p;
  for (uint32_t p : {0u, 1u, 6u, 7u}) EXPECT_EQ(write_count(kCe + 0x2020 + 4 * p) > 0 ? trust_ee(kCe, p) : 0u, 0u);
  const uint32_t trust = last_write(kCe + 0x2000);
  EXPECT_EQ(trust & 7u, 0u);
  EXPECT_EQ(trust & 0x2080u, 0x2000u);
  EXPECT_NE(last_write(kCe + 0x3004) & 0x80000000u, 0u);
  // 0x07ac4000: pipes 6 and 7 belong to EE 3.
  EXPECT_EQ(trust_ee(0x07ac4000, 6), 3u);
  EXPECT_EQ(trust_ee(0x07ac4000, 7), 3u);
  // 0x07904000: EE 1 owns 0x7bc0, EE 3 owns pipes 17 and 18.
  EXPECT_EQ(trust_ee(0x07904000, 17), 3u);
  EXPECT_EQ(trust_ee(0x07904000, 14), 1u);
  // 0x0c104000 is not in the boot list.
  EXPECT_EQ(writes_in(0x0c104000, 0x0c144000), 0u);
}

TEST_F(BamBoot, ChipsSeventyAndSeventyOneLeaveTheFourthBootBamAlone) {
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200A0100);  // family 2, device 10: chip 70
  ASSERT_EQ(zazez_get_chip_id(), 70u);
  ASSERT_EQ(bam_target_init_all(), 0u);
  EXPECT_EQ(writes_in(0x07904000, 0x07944000), 0u);
  EXPECT_GT(writes_in(0x07884000, 0x078C4000), 0u);
}

TEST_F(BamBoot, BootProtectionProgramsVmidTablesAndGroupsPerPipe) {
  // 0x00704000: VMID table 2 and resource-group unit 6 (groups 13 + pipe).
  securehw::xpu_model &ce_xpu = *xpu_ce, &x7884 = *xpu_7884, &x7ac4 = *xpu_7ac4;
  vmidmt_route routes40[20];
  for (uint32_t pipe = 0; pipe < 20; ++pipe) routes40[pipe] = vmidmt_route_of(40, pipe);
  ASSERT_EQ(bam_target_init_all(), 0u);
  ASSERT_EQ(bam_target_protect_all(), 0u);
  for (uint32_t pipe = 0; pipe < 8; ++pipe) {
    SCOPED_TRACE(pipe);
    const bool ee0 = ((0xc3u >> pipe) & 1u) != 0;  // EE 0 holds VMID 2, EE 1 VMID 3
    const vmidmt_route r = vmidmt_route_of(2, pipe);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.vmid, ee0 ? 2u : 3u);
    EXPECT_EQ(r.secure, ee0);
    const uint64_t regs = kCe + 0x13000 + 0x1000ull * pipe;
    // VMID 2: a secure group, closed to the normal world; VMID 3: open to
    // VMID 3 alone.
    EXPECT_EQ(pipe_xpu_allows(ce_xpu, 3, regs), !ee0);
    EXPECT_FALSE(pipe_xpu_allows(ce_xpu, 5, regs));
  }
  // 0x07884000: EE 0 (VMID 3) owns pipes 0-11.
  for (uint32_t pipe = 0; pipe < 12; ++pipe) {
    EXPECT_TRUE(pipe_xpu_allows(x7884, 3, 0x07884000 + 0x13000 + 0x1000ull * pipe)) << pipe;
    EXPECT_FALSE(pipe_xpu_allows(x7884, 5, 0x07884000 + 0x13000 + 0x1000ull * pipe)) << pipe;
  }
  // 0x07ac4000: VMID 3 (EE 0) owns 0xf3f, VMID 2 (EE 3) pipes 6 and 7.
  for (uint32_t pipe = 0; pipe < 12; ++pipe) {
    const bool secure = pipe == 6 || pipe == 7;
    EXPECT_EQ(pipe_xpu_allows(x7ac4, 3, 0x07ac4000 + 0x13000 + 0x1000ull * pipe), !secure) << pipe;
    EXPECT_EQ(vmidmt_route_of(25, pipe).vmid, secure ? 2u : 3u) << pipe;
  }
  // 0x07904000's entry is not marked for boot protection: its VMID table
  // (40) keeps the routes it had from the table's own bring-up.
  for (uint32_t pipe = 0; pipe < 20; ++pipe) {
    const vmidmt_route now = vmidmt_route_of(40, pipe);
    EXPECT_EQ(now.found, routes40[pipe].found) << pipe;
    EXPECT_EQ(now.vmid, routes40[pipe].vmid) << pipe;
  }

  // A VMID table that cannot take the stream stops the protection.
  vm->identify(2, 0, 4, true, 0, false, 0);
  zazez_vmidmt_reset();
  EXPECT_EQ(bam_target_protect_all(), 1u);
}

TEST_F(BamBoot, PipeOwnerHandOverChecksTheRequestAndMovesThePipe) {
  ASSERT_EQ(bam_target_init_all(), 0u);
  struct row {
    const char *aim;
    uint64_t base;
    uint32_t pipe, vmid, ee, want;
  };
  const row rows[] = {
      {"zero base", 0, 1, 5, 1, 8},
      {"pipe above 30", 0x07884000, 31, 5, 1, 8},
      {"EE above 3", 0x07884000, 1, 5, 4, 8},
      {"unknown BAM", 0x01234000, 1, 5, 1, 8},
      {"VMID that no EE holds", 0x07884000, 1, 9, 1, 8},
      {"VMID held by another EE", 0x07884000, 1, 5, 0, 8},
      {"core not enabled", 0x0c104000, 1, 5, 0, 9},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(t.aim);
    EXPECT_EQ(bam_pipe_assign_owner(t.base, t.pipe, t.vmid, t.ee, 0x1A), t.want);
  }
  // Once its core runs, that BAM still has no access-control entry.
  bam_device_config c104{0x0c104000, 0, 0, 0, 8192, 255};
  ASSERT_NE(bam_device_init(&c104, nullptr), nullptr);
  EXPECT_EQ(bam_pipe_assign_owner(0x0c104000, 1, 5, 0, 0x1A), 8u);
  securehw::xpu_model &x7884 = *xpu_7884;
  const uint64_t pipe5 = 0x07884000 + 0x13000 + 0x1000ull * 5;
  ASSERT_EQ(bam_pipe_assign_owner(0x07884000, 5, 5, 1, 0x1A), 0u);
  // VMID table 24 routes stream 5 to VMID 5 (normal world); group 13 + 5
  // lets VMID 5 in and keeps the previous owner out.
  const vmidmt_route r = vmidmt_route_of(24, 5);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.vmid, 5u);
  EXPECT_FALSE(r.secure);
  EXPECT_TRUE(pipe_xpu_allows(x7884, 5, pipe5));
  EXPECT_FALSE(pipe_xpu_allows(x7884, 3, pipe5));
  EXPECT_EQ(trust_ee(0x07884000, 5), 1u);
  bam_security_config *sec = bam_builtin_targets(nullptr)[1].security;
  EXPECT_EQ(sec->ee[1].pipe_mask, 0x20u);
  EXPECT_EQ(sec->ee[0].pipe_mask, 0xfffu & ~0x20u);
  // A VMID table that refuses the stream fails the hand-over and leaves
  // the pipe with its owner.
  vm->identify(24, 0, 4, true, 0, false, 0);
  zazez_vmidmt_reset();
  EXPECT_EQ(bam_pipe_assign_owner(0x07884000, 6, 5, 1, 0x1B), 1u);
  EXPECT_EQ(sec->ee[0].pipe_mask & 0x40u, 0x40u);
  // A core that is not enabled gives 9.
  securehw::bam_model_config cold;
  cold.base = 0x07ac4000;
  models[2] = securehw::attach_bam_model(cold);
  EXPECT_EQ(bam_pipe_assign_owner(0x07ac4000, 1, 5, 1, 0x1A), 9u);
}

TEST(AcGuard, OwnerTypesAboveTwentySevenAreRefusedWithoutTouchingAnSmmu) {
  EXPECT_EQ(zazez_ac_log_lock(), 0);
  EXPECT_EQ(zazez_ac_log_unlock(), 0);
  auto apps = std::make_shared<securehw::smmu_model>(SMMU_APPS_BASE, 128, 32);
  securehw::attach_device(apps->base(), apps->size(), apps);
  const uint32_t stream = 3;
  securehw::clear_reg_writes();
  const size_t before = securehw::events().size();
  EXPECT_EQ(zazez_smmu_set_cb_owner_guarded(0, &stream, 1, 28), 1);
  EXPECT_EQ(zazez_smmu_set_cb_owner_guarded(1, &stream, 1, 200), 1);
  // Refused before the SMMU layer: no register of any kind was touched.
  EXPECT_EQ(securehw::events().size(), before);
  // Types up to 27 go to the SMMU layer, which answers for itself: 27 is
  // not one of its owner types, an unknown instance is refused, and a
  // stream outside its stream ranges is left alone.
  EXPECT_EQ(zazez_smmu_set_cb_owner_guarded(0, &stream, 1, 27), 1);
  EXPECT_EQ(zazez_smmu_set_cb_owner_guarded(2, &stream, 1, 19), 1);
  EXPECT_EQ(zazez_smmu_set_cb_owner_guarded(0, &stream, 1, 19), 0);
  EXPECT_EQ(apps->writes_at(0x0C00 + 4 * stream), 0u);
  securehw::detach_device(apps->base());
}

// ---- TLMM --------------------------------------------------------------------------

constexpr uint32_t kTlmmBase = 0x01000000;
constexpr uint32_t kTlmmOffset = 0x10000;
constexpr uint64_t kPins = kTlmmBase + kTlmmOffset;
constexpr uint32_t kGpios = 16;
constexpr uint32_t kTlmmXpu = 0x40;  // the TLMM's protection unit

// The fields of a pin configuration register.
struct pin_cfg {
  uint32_t pull, function, drive, oe;
};
pin_cfg decode_cfg(uint32_t v) { return {v & 3u, (v >> 2) & 0xFu, (v >> 6) & 7u, (v >> 9) & 1u}; }
uint64_t cfg_reg(uint32_t g) { return kPins + 0x1000ull * g; }
uint64_t io_reg(uint32_t g) { return kPins + 0x1000ull * g + 4; }

securehw::cfg_prop u32p(const char *n, uint32_t v) {
  securehw::cfg_prop p;
  p.name = n;
  p.u = v;
  return p;
}

class Tlmm : public ::testing::Test {
 protected:
  void SetUp() override {
    TLMM_Reset();
    smem_reset();
    DAL_GlbCtxtReset();
    fresh_prop_store();
    securehw::clear_reg_writes();
    securehw::reg_write(SMEM_TARGET_INFO_LO, 0);
    securehw::reg_write(SMEM_TARGET_INFO_HI, 0);
    securehw::reg_write(0x0190E000, 0);
    securehw::smem_format(SMEM_DEFAULT_BASE, SMEM_DEFAULT_SIZE);
    pins = securehw::attach_tlmm_model(kPins, kGpios);
  }
  void TearDown() override {
    TLMM_Reset();
    smem_reset();
    DAL_GlbCtxtReset();
    securehw::detach_device(kPins);
  }

  // "/tlmm/configs" in the loaded image; protection entries when given.
  void write_image(const std::vector<int32_t> &protect = {}, bool with_xpu = true) {
    securehw::cfg_image img;
    img.families = {0x200B};
    securehw::cfg_device d;
    d.name = "/tlmm/configs";
    d.props = {u32p("tlmm_total_gpio", kGpios), u32p("tlmm_base", kTlmmBase), u32p("tlmm_offset", kTlmmOffset)};
    securehw::cfg_prop spi;
    spi.name = "spi_cs";
    spi.type = 0x12;
    spi.u = 0;
    securehw::cfg_prop sda;
    sda.name = "i2c_sda";
    sda.type = 0x14;
    sda.words = {7, 3};
    securehw::cfg_prop bad;
    bad.name = "off_the_end";
    bad.type = 0x14;
    bad.words = {kGpios, 1};
    d.props.push_back(spi);
    d.props.push_back(sda);
    d.props.push_back(bad);
    img.structs = {{5, 0, 0, 0, 2, 0, 0, 0}};  // GPIO 5, function 2
    if (!protect.empty()) {
      if (with_xpu) d.props.push_back(u32p("tlmm_xpu", kTlmmXpu));
      securehw::cfg_prop list;
      list.name = "tlmm_xpu_protection";
      list.type = 0x12;
      list.u = 1;
      d.props.push_back(list);
      std::vector<uint8_t> bytes(4 * protect.size());
      std::memcpy(bytes.data(), protect.data(), bytes.size());
      img.structs.push_back(bytes);
    }
    img.devices = {d};
    securehw::write_config_image(img);
    ASSERT_NE(DAL_GetPropDir(1), nullptr);
  }

  std::shared_ptr<securehw::tlmm_model> pins;
};

TEST_F(Tlmm, AcquireConfigureDriveReadAndRelease) {
  write_image();
  ASSERT_EQ(TLMM_Init(), 0);
  uint32_t h = 0;
  ASSERT_EQ(TLMM_GetGpioId("spi_cs", &h), 0);
  EXPECT_EQ(h & 0xFFFF, 5u);
  TLMM_GpioConfig out_cfg{1, 3, 4};
  ASSERT_EQ(TLMM_ConfigGpio(h, &out_cfg), 0);
  const pin_cfg c = decode_cfg(last_write(cfg_reg(5)));
  EXPECT_EQ(c.pull, 3u);
  EXPECT_EQ(c.function, 2u);
  EXPECT_EQ(c.drive, 4u);
  EXPECT_EQ(c.oe, 1u);
  // Drive strength 8 reaches the output-enable bit and leaves drive at 0.
  TLMM_GpioConfig strong{0, 0, 8};
  ASSERT_EQ(TLMM_ConfigGpio(h, &strong), 0);
  EXPECT_EQ(decode_cfg(last_write(cfg_reg(5))).oe, 1u);
  EXPECT_EQ(decode_cfg(last_write(cfg_reg(5))).drive, 0u);

  ASSERT_EQ(TLMM_GpioOut(h, 1), 0);
  EXPECT_TRUE(pins->output(5));
  ASSERT_EQ(TLMM_GpioOut(h, 2), 0);  // anything but 1 drives low
  EXPECT_FALSE(pins->output(5));
  uint32_t level = 9;
  pins->set_input(5, true);
  ASSERT_EQ(TLMM_GpioIn(h, &level), 0);
  EXPECT_EQ(level, 1u);
  pins->set_input(5, false);
  ASSERT_EQ(TLMM_GpioIn(h, &level), 0);
  EXPECT_EQ(level, 0u);

  // A u32-sequence configuration.
  uint32_t h7 = 0;
  ASSERT_EQ(TLMM_GetGpioId("i2c_sda", &h7), 0);
  EXPECT_EQ(h7 & 0xFFFF, 7u);
  uint32_t status[6] = {};
  TLMM_GpioConfig in_cfg{0, 1, 2};
  ASSERT_EQ(TLMM_ConfigGpio(h7, &in_cfg), 0);
  ASSERT_EQ(TLMM_GetGpioStatus(7, status), 0);
  EXPECT_EQ(status[1], 3u);  // function
  EXPECT_EQ(status[3], 1u);  // pull
  EXPECT_EQ(status[4], 2u);  // drive
  EXPECT_EQ(TLMM_GetGpioStatus(kGpios, status), -1);

  // Held pins refuse a second holder; a release frees the pin and a new
  // handle carries a different tag; the old handle is dead everywhere.
  uint32_t again = 77;
  EXPECT_EQ(TLMM_GetGpioId("spi_cs", &again), -1);
  EXPECT_EQ(again, 0u);
  ASSERT_EQ(TLMM_ReleaseGpioId(h), 0);
  uint32_t h2 = 0;
  ASSERT_EQ(TLMM_GetGpioId("spi_cs", &h2), 0);
  EXPECT_NE(h2, h);
  EXPECT_EQ(h2 & 0xFFFF, 5u);
  const uint32_t writes = write_count(cfg_reg(5)) + write_count(io_reg(5));
  EXPECT_EQ(TLMM_ConfigGpio(h, &out_cfg), -1);
  EXPECT_EQ(TLMM_GpioOut(h, 1), -1);
  EXPECT_EQ(TLMM_GpioIn(h, &level), -1);
  EXPECT_EQ(TLMM_SelectGpioConfig(h, 0, nullptr), -1);
  EXPECT_EQ(TLMM_RestoreGpioDefault(h), -1);
  EXPECT_EQ(TLMM_ReleaseGpioId(h), -1);
  EXPECT_EQ(TLMM_ReleaseGpioId(0), -1);
  EXPECT_EQ(write_count(cfg_reg(5)) + write_count(io_reg(5)), writes);
  // Unknown names, a GPIO beyond the count and null arguments fail.
  EXPECT_EQ(TLMM_GetGpioId("nothing", &again), -1);
  EXPECT_EQ(TLMM_GetGpioId("off_the_end", &again), -1);
  EXPECT_EQ(TLMM_GetGpioId(nullptr, &again), -1);
  EXPECT_EQ(TLMM_GetGpioId("spi_cs", nullptr), -1);
}

TEST_F(Tlmm, SelectConfigurationAndRestoreDefaults) {
  write_image();
  ASSERT_EQ(TLMM_Init(), 0);
  uint32_t h = 0;
  ASSERT_EQ(TLMM_GetGpioId("spi_cs", &h), 0);
  TLMM_GpioConfig cfg{1, 2, 5};
  ASSERT_EQ(TLMM_SelectGpioConfig(h, 0, &cfg), 0);
  pin_cfg c = decode_cfg(last_write(cfg_reg(5)));
  EXPECT_EQ(c.function, 2u);
  EXPECT_EQ(c.drive, 5u);
  // Inactive without a record: only the function field changes, to 0.
  ASSERT_EQ(TLMM_SelectGpioConfig(h, 1, nullptr), 0);
  c = decode_cfg(last_write(cfg_reg(5)));
  EXPECT_EQ(c.function, 0u);
  EXPECT_EQ(c.drive, 5u);
  EXPECT_EQ(c.pull, 2u);

  // Defaults of GPIO 5 in the shared item: function 1, output, pull 1,
  // drive 3, output level 1.
  void *item = nullptr;
  ASSERT_EQ(DAL_GlbCtxtFind("DALTLMM", &item), 0);
  uint8_t *rec = static_cast<uint8_t *>(item) + 40 + 8 * 5;
  rec[0] = 1;
  rec[1] = 1;
  rec[2] = 1;
  rec[3] = 3;
  rec[6] = 1;
  ASSERT_EQ(TLMM_RestoreGpioDefault(h), 0);
  c = decode_cfg(last_write(cfg_reg(5)));
  EXPECT_EQ(c.function, 1u);
  EXPECT_EQ(c.pull, 1u);
  EXPECT_EQ(c.drive, 3u);
  EXPECT_EQ(c.oe, 1u);
  EXPECT_TRUE(pins->output(5));
  uint32_t level = 0;
  EXPECT_EQ(TLMM_GpioIn(h, &level), 0);  // still held
  EXPECT_EQ(TLMM_GetOutputLevel(5, &level), 0);
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(TLMM_GetOutputLevel(kGpios, &level), -1);
}

TEST_F(Tlmm, ListedPinsGetTheirOwnProtectionPartitions) {
  write_image({3, 12, -1});
  // The TLMM's protection unit (an MPU): partitions 10-14 are the pins'.
  zazez_ac_reset();
  zazez_xpu2_reset();
  ASSERT_EQ(zazez_xpu2_attach(kTlmmXpu), 0);
  securehw::xpu_unit_config c;
  c.base = zazez_xpu2_context(kTlmmXpu)->base;
  c.type = 2;
  c.groups = 16;
  const auto mpu = securehw::attach_xpu(c);
  ASSERT_EQ(TLMM_Init(), 0);
  const securehw::xpu_group_state p10 = mpu->group(10), p11 = mpu->group(11);
  EXPECT_EQ(p10.start, kPins + 3 * 0x1000);
  EXPECT_EQ(p10.end, kPins + 4 * 0x1000);
  EXPECT_EQ(p11.start, kPins + 12 * 0x1000);
  EXPECT_EQ(p11.end, kPins + 13 * 0x1000);
  // Two pins listed: the third partition of the range holds no pin.
  EXPECT_NE(mpu->group(12).start, kPins + 3 * 0x1000);
  EXPECT_NE(mpu->group(12).start, kPins + 12 * 0x1000);
  // The listed pins are closed to the normal world.
  securehw::xpu_access a;
  a.vmid = 3;
  a.addr = kPins + 3 * 0x1000 + 8;
  EXPECT_FALSE(mpu->access(a));
  a.addr = kPins + 12 * 0x1000;
  EXPECT_FALSE(mpu->access(a));
  securehw::detach_all_xpus();
  zazez_ac_reset();
  zazez_xpu2_reset();
}

TEST_F(Tlmm, ProtectionListsThatDoNotFitFailTheInitialisation) {
  struct row {
    const char *aim;
    std::vector<int32_t> list;
    bool with_xpu;
    int32_t want;
  };
  const std::vector<row> rows = {
      {"six pins for five partitions", {0, 1, 2, 3, 4, 5, -1}, true, 1},
      {"a pin beyond the count", {3, 16, -1}, true, 1},
      {"a list without its end marker", {3, 4}, true, 1},
      {"no protection unit named", {3, 4, -1}, false, 0},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(t.aim);
    TLMM_Reset();
    DAL_GlbCtxtReset();
    fresh_prop_store();
    write_image(t.list, t.with_xpu);
    EXPECT_EQ(TLMM_Init(), t.want);
  }
}

// ---- Bus errors --------------------------------------------------------------------

constexpr uint64_t kOem = 0xA8000000;  // OEM entry tables in DDR

securehw::bus_error_layout berr_layout(uint32_t noc_revision, bool map_b) {
  securehw::bus_error_layout l;
  const uint64_t bases[11] = {0x23000, 0x24000, 0x25000, 0x26000, 0x27000, 0x28000,
                              0x29000, 0x2A000, 0x08801000, 0x08800000, 0x08803000};
  const uint8_t bits[11] = {0, 1, 2, 3, 4, 5, 6, 7, 13, 14, 15};
  for (uint32_t i = 0; i < 11; ++i) l.abt_slaves.push_back({bases[i], bits[i]});
  l.nocs = {{0x00500000, 226, noc_revision, map_b}, {0x00580000, 225, noc_revision, map_b}};
  l.bimc = {{0x00402000, 0x110, 0x118, 0x11C}, {0x00458000, 0x100, 0x108, 0x10C}, {0x00448000, 0x100, 0x108, 0x10C}};
  return l;
}

// An OEM entry table of `n` 16-byte entries at `at`, bytes 8-10 as given.
void oem_table(uint64_t at, uint32_t n, uint8_t b8, uint8_t b9, uint8_t b10) {
  std::memset(securehw::phys(at, 16ull * n), 0, 16ull * n);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t *e = securehw::phys(at + 16ull * i, 16);
    e[8] = b8;
    e[9] = b9;
    e[10] = b10;
  }
}

class BusErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    buserr_reset();
    Clock_Reset();
    fresh_prop_store();
    zazez_log_clear();
    // A fatal stop writes its reason over the first four bytes of the log.
    zazez_log(3, "bus error test");
    securehw::clear_reg_writes();
    securehw::clear_all_pending();
    std::memset(securehw::phys(kOem, 0x1000), 0, 0x1000);
    oem_table(kOem + 0x000, 11, 1, 1, 0x20);  // ABT: timeouts of 0x20, interrupts on
    oem_table(kOem + 0x200, 2, 1, 0, 0);      // NoC: enabled, not fatal
    oem_table(kOem + 0x300, 1, 1, 0, 0);      // BIMC global
    oem_table(kOem + 0x380, 1, 1, 0, 0);      // BIMC default slave
    oem_table(kOem + 0x400, 1, 1, 0, 0);      // BIMC DDR channel
  }
  void TearDown() override {
    for (uint32_t irq : {229u, 226u, 225u, 211u}) zazez_unregister_isr(irq, ZAZEZ_ISR_ALL_CPUS);
    for (uint64_t b : {0x23000ull, 0x24000ull, 0x25000ull, 0x26000ull, 0x27000ull, 0x28000ull, 0x29000ull,
                       0x2A000ull, 0x08801000ull, 0x08800000ull, 0x08803000ull, 0x0194D020ull, 0x00500000ull,
                       0x00580000ull, 0x00402000ull, 0x00458000ull, 0x00448000ull}) {
      securehw::detach_device(b);
    }
    buserr_reset();
    securehw::clear_all_pending();
  }

  // The OEM records in the loaded image: pointers to the entry tables.
  void write_oem_image(bool abt_only = false) {
    securehw::cfg_image img;
    img.families = {0x200B};
    auto dev = [](const char *name, const char *prop, uint32_t index) {
      securehw::cfg_device d;
      d.name = name;
      securehw::cfg_prop p;
      p.name = prop;
      p.type = 0x12;
      p.u = index;
      d.props = {p};
      return d;
    };
    img.devices = {dev("/dev/ABTimeoutOEM", "ABT_Propdata_oem", 0),
                   dev("/dev/NOCErrorOEM", "NOCError_Propdata_oem", 1),
                   dev("/dev/BIMCErrorOEM", "BIMCError_Propdata_oem", 2)};
    auto rec = [](std::vector<uint64_t> ptrs) {
      std::vector<uint8_t> b(16 * ptrs.size(), 0);
      for (size_t i = 0; i < ptrs.size(); ++i) std::memcpy(b.data() + 16 * i + 8, &ptrs[i], 8);
      return b;
    };
    img.structs = {rec({kOem}), rec({kOem + 0x200}), rec({kOem + 0x300, kOem + 0x380, kOem + 0x400})};
    if (abt_only) img.devices.resize(1);
    securehw::write_config_image(img);
    ASSERT_NE(DAL_GetPropDir(1), nullptr);
  }

  void start(uint32_t noc_revision = 0x00033500, bool map_b = true) {
    write_oem_image();
    model = securehw::attach_bus_error_model(berr_layout(noc_revision, map_b));
    securehw::reg_write(0x0193C000, 0);
    try {
      ASSERT_EQ(zazez_abt_init(), 0);
    } catch (const securehw::Halted &h) {
      ADD_FAILURE() << "halt " << std::hex << h.code << " at " << securehw::unbacked_address(0) << " fatal "
                    << fatal_reason() << "\n" << ring_text();
    }
  }

  std::shared_ptr<securehw::bus_error_model> model;
};

TEST_F(BusErrors, TimeoutSetUpProgramsEverySlaveAndTheSharedEnableWord) {
  start();
  EXPECT_EQ(last_write(0x0193C000), 1u);
  const auto w = securehw::reg_writes_to(0x0194D040);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].second, 0u);       // cleared first
  EXPECT_EQ(w[1].second, 0xE0FFu);  // status bits 0-7 and 13-15
  // Slave 9 ("SNOC_1" at 0x08800000): clears, instance 9, timeout 0x20.
  const uint64_t s = 0x08800000;
  EXPECT_EQ(last_write(s + 0x24), 1u);
  EXPECT_EQ(last_write(s + 0x18), 1u);
  EXPECT_EQ(last_write(s + 0x04), 9u);
  EXPECT_EQ(last_write(s + 0x0C), 0x20u);
  const auto en = securehw::reg_writes_to(s + 0x10);
  ASSERT_EQ(en.size(), 2u);
  EXPECT_EQ(en[0].second, 0u);
  EXPECT_EQ(en[1].second, 1u);
  EXPECT_EQ(last_write(s + 0x1C), 1u);
  ASSERT_NE(zazez_isr_find(229), nullptr);
  ASSERT_NE(zazez_isr_find(226), nullptr);
  ASSERT_NE(zazez_isr_find(225), nullptr);
  ASSERT_NE(zazez_isr_find(211), nullptr);
  // NoC map B: fault enable bit 0 on both; BIMC sources enabled.
  EXPECT_EQ(last_write(0x00500008) & 1u, 1u);
  EXPECT_EQ(last_write(0x00580008) & 1u, 1u);
  EXPECT_EQ(last_write(0x00402000 + 0x11C), 0xFFu);
  EXPECT_EQ(last_write(0x00458000 + 0x10C), 1u);
  EXPECT_EQ(last_write(0x00448000 + 0x10C), 1u);
}

TEST_F(BusErrors, FailedInterruptRegistrationStopsTheSystem) {
  // Only the ABT OEM record: the NoC and BIMC set-ups stop quietly, and the
  // ABT handler finds the handler table full.
  write_oem_image(true);
  model = securehw::attach_bus_error_model(berr_layout(0x00033500, true));
  std::vector<uint32_t> filler;
  for (uint32_t n = 400; zazez_isr_count() < ZAZEZ_ISR_MAX; ++n) {
    ASSERT_EQ(zazez_register_isr(n, "x", [](uint64_t c) { return c; }, 0, ZAZEZ_ISR_TABLE_ONLY, 0), 0);
    filler.push_back(n);
  }
  securehw::reg_write(0x0193C000, 0);
  EXPECT_THROW(zazez_abt_init(), securehw::Halted);
  for (uint32_t n : filler) zazez_unregister_isr(n, ZAZEZ_ISR_TABLE_ONLY);
  EXPECT_TRUE(logged("NOCError: Can't get DAL property handle."));
  EXPECT_TRUE(logged("ABT init error !"));
  EXPECT_EQ(fatal_reason(), 3u);
}

TEST_F(BusErrors, SlaveTimeoutIsLoggedClearedAndFatal) {
  start();
  model->abt_timeout(9, 0xABC, 0x0812345C, 0x1, 0x7, 3);
  EXPECT_TRUE(securehw::pending(229));
  EXPECT_THROW(zazez_fiq_dispatch(229), securehw::Halted);
  EXPECT_EQ(fatal_reason(), 3u);
  EXPECT_TRUE(logged("ABT SNOC_1 ID: 0x00000abc"));
  EXPECT_TRUE(logged("ABT SNOC_1 ADDR0: 0x0812345c"));
  EXPECT_TRUE(logged("ABT SNOC_1 ADDR1: 0x00000001"));
  EXPECT_TRUE(logged("ABT SNOC_1 HREADY: 0x00000007"));
  EXPECT_TRUE(logged("ABT SNOC_1 Slaves: 3"));
  EXPECT_FALSE(model->abt_pending(9));
}

TEST_F(BusErrors, PendingBitWithoutSlaveStatusIsNeitherReportedNorFatal) {
  start();
  model->abt_status_only(2);
  EXPECT_NO_THROW(zazez_fiq_dispatch(229));
  EXPECT_FALSE(logged("ABT PCNOC_2"));
}

TEST_F(BusErrors, WithoutTheOemRecordsNothingIsRegistered) {
  model = securehw::attach_bus_error_model(berr_layout(0x00033500, true));
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  securehw::reg_write(0x0193C000, 0);
  ASSERT_EQ(zazez_abt_init(), 0);
  EXPECT_TRUE(logged("ABTimeout: Can't get DAL property handle."));
  EXPECT_EQ(zazez_isr_find(229), nullptr);
  EXPECT_EQ(zazez_isr_find(226), nullptr);
  EXPECT_EQ(write_count(0x0194D040), 0u);
}

TEST_F(BusErrors, NonFatalNocErrorIsLoggedAndCleared) {
  start();
  const uint32_t logs[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  model->noc_error(0, logs);
  EXPECT_TRUE(securehw::pending(226));
  EXPECT_NO_THROW(zazez_fiq_dispatch(226));
  for (const char *line : {"PCNOC ERROR: ERRLOG0 = 0x00000011", "PCNOC ERROR: ERRLOG5 = 0x00000066",
                           " PNOC err_fatal NOT BYPASS: 22, 44, 0, 0"}) {
    EXPECT_TRUE(logged(line)) << line;
  }
  EXPECT_FALSE(logged("ERRLOG6"));  // masked by 0x40
  EXPECT_FALSE(model->noc_held(0));
}

TEST_F(BusErrors, FatalNocErrorExaminesEveryNocAndStopsTheSystem) {
  oem_table(kOem + 0x200, 2, 1, 1, 0);
  start();
  const uint32_t pc[7] = {1, 2, 3, 4, 5, 6, 7};
  const uint32_t sn[7] = {8, 0xA4000, 10, 0, 12, 13, 14};
  model->noc_error(0, pc);
  model->noc_error(1, sn);
  EXPECT_THROW(zazez_fiq_dispatch(226), securehw::Halted);
  EXPECT_EQ(fatal_reason(), 6u);
  EXPECT_TRUE(logged("PCNOC ERROR: ERRLOG5 = 0x00000006"));
  EXPECT_TRUE(logged(" PNOC err_fatal NOT BYPASS: 2, 4, 0, 0"));
  EXPECT_FALSE(logged("ERRLOG6"));  // masked on both
  EXPECT_TRUE(logged("SNOC ERROR: ERRLOG1 = 0x000a4000"));
  EXPECT_FALSE(logged("SNOC ERROR: ERRLOG2"));  // masked by 0x44
  EXPECT_EQ(last_write(0x00500008), 0u);       // fault reporting off on both
  EXPECT_EQ(last_write(0x00580008), 0u);
  // The log lock was given back before the stop.
  EXPECT_EQ(zazez_ac_log_lock(), 0);
  EXPECT_EQ(zazez_ac_log_unlock(), 0);
}

TEST_F(BusErrors, SnocGpsPatternIsFatalWithoutTheBypassByte) {
  oem_table(kOem + 0x200, 2, 1, 1, 0);
  start();
  const uint32_t sn[7] = {8, 0xA4000, 10, 0, 12, 13, 14};
  model->noc_error(1, sn);
  EXPECT_THROW(zazez_fiq_dispatch(225), securehw::Halted);
  EXPECT_FALSE(logged("GPS Error SNOC"));
}

TEST_F(BusErrors, MapANocUsesItsErrorStatusAndUnknownRevisionsAreFatal) {
  start(0x0107F3AB, false);
  EXPECT_EQ(last_write(0x00500008) & 2u, 2u);  // control enable bit 1
  const uint32_t logs[7] = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0};
  model->noc_error(0, logs);
  EXPECT_NO_THROW(zazez_fiq_dispatch(226));
  EXPECT_TRUE(logged("PCNOC ERROR: ERRSTATUS = 0x00000001"));
  EXPECT_TRUE(logged("PCNOC ERROR: ERRLOG0 = 0x0000000a"));
  EXPECT_FALSE(model->noc_held(0));

  TearDown();
  SetUp();
  write_oem_image();
  model = securehw::attach_bus_error_model(berr_layout(0x12345600, true));
  EXPECT_THROW(zazez_abt_init(), securehw::Halted);
  EXPECT_EQ(fatal_reason(), 6u);
  EXPECT_TRUE(logged("Unrecognized NoC Revsion ID!"));
}

TEST_F(BusErrors, BimcErrorsAreLoggedClearedAndFatalWhereMarked) {
  start();
  model->bimc_error(2, 0x3, {{0x120, 0x80001000}, {0x128, 0x5}, {0x12C, 0}, {0x130, 0x9}});
  EXPECT_TRUE(securehw::pending(211));
  EXPECT_NO_THROW(zazez_fiq_dispatch(211));
  for (const char *line : {"BIMC INTERRUPT: DDR0 SCMO INTERRUPT STATUS: 0x00000003",
                           "BIMC INTERRUPT: DDR0 SCMO INTERRUPT ADDR: 0x80001000",
                           "BIMC INTERRUPT: DDR0 SCMO INTERRUPT PACKET0: 0x00000005",
                           "BIMC INTERRUPT: DDR0 SCMO INTERRUPT PACKET2: 0x00000009"}) {
    EXPECT_TRUE(logged(line)) << line;
  }
  EXPECT_FALSE(logged("PACKET1"));
  EXPECT_EQ(model->bimc_status(2), 0u);
  EXPECT_EQ(last_write(0x00402000 + 0x118), 0xFFu);  // every enabled source cleared
  EXPECT_EQ(last_write(0x00458000 + 0x108), 1u);

  // The default-slave GPS pattern is still fatal without the bypass byte.
  buserr_reset();
  for (uint32_t irq : {229u, 226u, 225u, 211u}) zazez_unregister_isr(irq, ZAZEZ_ISR_ALL_CPUS);
  oem_table(kOem + 0x380, 1, 1, 1, 0);
  zazez_log_clear();
  zazez_log(3, "bus error test");
  ASSERT_EQ(zazez_abt_init(), 0);
  model->bimc_error(0, 4, {});
  model->bimc_error(1, 1, {{0x420, 0x2512}});
  EXPECT_THROW(zazez_fiq_dispatch(211), securehw::Halted);
  EXPECT_EQ(fatal_reason(), 7u);
  EXPECT_TRUE(logged("BIMC INTERRUPT: DEFAULT SWAY INTERRUPT STATUS2: 0x00002512"));
  EXPECT_TRUE(logged("BIMC INTERRUPT: BRIC INTERRUPT 1 STATUS: 0x00000004"));
  EXPECT_FALSE(logged("GPS Error BIMC"));
}

TEST(BootRegisterTable, WordsGoOutInOrderBeforeTheSingleStore) {
  securehw::clear_reg_writes();
  const size_t first = securehw::events().size();
  ASSERT_EQ(zazez_init_reg_block_4b4000(), 0);
  std::vector<securehw::event> ev = securehw::events();
  std::vector<std::pair<uint64_t, uint32_t>> writes;
  for (size_t i = first; i < ev.size(); ++i) {
    if (ev[i].kind == 'w') writes.emplace_back(ev[i].what, static_cast<uint32_t>(ev[i].value));
  }
  ASSERT_GE(writes.size(), 356u);
  for (uint32_t i = 0; i < 355; ++i) ASSERT_EQ(writes[i].first, 0x004b4000u + 4 * i) << i;
  EXPECT_EQ(writes[355], std::make_pair(uint64_t{0x004b2140}, 0x200u));
  const uint32_t head[8] = {0x80040002, 0x01020100, 0x01040102, 0x012c0104,
                            0x01100110, 0x01100710, 0x01100110, 0x01040160};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(writes[i].second, head[i]);
  EXPECT_EQ(writes[353].second, 0x01040100u);
  EXPECT_EQ(writes[354].second, 0u);
  std::vector<uint32_t> openers;
  for (uint32_t i = 0; i < 355; ++i) {
    if ((writes[i].second & 0xFFFF0000u) == 0x80040000u) openers.push_back(writes[i].second);
  }
  for (uint32_t want : {0x800400ffu, 0x80040210u, 0x800402a0u, 0x80040320u, 0x80040810u, 0x80040880u,
                        0x80040920u, 0x80040c10u, 0x80042010u, 0x80042080u, 0x80042120u}) {
    EXPECT_NE(std::find(openers.begin(), openers.end(), want), openers.end()) << std::hex << want;
  }
}

// With diagnostic logging not allowed (secure boot on, no debug policy) the
// bus-timeout step touches nothing. Run in a fresh process: the secure-boot
// setting is read once per boot.
TEST(BusErrorsLocked, LoggingNotAllowedLeavesTheHardwareAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        securehw::reg_write(0xA6034, 0x20);
        fresh_prop_store();
        const bool allowed = zazez_log_allowed();
        zazez_abt_init();
        const bool quiet = write_count(0x0193C000) == 0 && zazez_isr_find(229) == nullptr &&
                           zazez_isr_find(211) == nullptr;
        std::exit(!allowed && quiet ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
