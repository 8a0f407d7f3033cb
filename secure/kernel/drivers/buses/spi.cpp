/*
 * Runs a VIK serial core as an SPI master that moves its data through a pair of BAM pipes and is
 * serviced by polling. spi_open builds the core's record on first use or takes it from a table
 * shared by the devices, sets up clocks, pins and pipes, resets the core and leaves its clocks
 * off. A caller therefore raises the power with state 2 before a transfer. spi_full_duplex then
 * programs the core, queues one descriptor per direction and waits for both; reads and writes are
 * the same path with one side absent. Closing a device releases pins and pipes but keeps the
 * core's record for the next open.
 */
#include "secure/kernel/drivers/buses/spi.h"

#include <cstdio>
#include <cstring>

#include "secure/kernel/drivers/buses/blsp_owner.h"
#include "secure/kernel/drivers/buses/icb_uarb.h"
#include "secure/kernel/drivers/buses/serial_platform.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kCfg = 0x000, kState = 0x004, kIoModes = 0x008, kReset = 0x00C, kOpMask = 0x028,
                   kOutWords = 0x100, kInWords = 0x200, kSpiCfg = 0x300, kSpiIo = 0x304, kDeassert = 0x310;
constexpr uint32_t kCores = 15;
constexpr uint32_t kGpios = 7;  // clock, MOSI, MISO, CS, CS1-CS3

// One pin's configuration. A handle of 0 means the pin is not set up, which both the chip-select
// check and the close path rely on.
struct spi_gpio {
  const char *name;
  const void *settings;
  uint32_t handle;
};

struct spi_bam_info {
  uint32_t blsp, base, irq, tx_pipe, rx_pipe;
};

// tx carries data from memory to the core, rx from the core to memory. Null members mark what was
// never opened, so teardown can handle a half-built context.
struct spi_bam_ctx {
  void *client;
  void *tx, *rx;
};

// State of one serial core, shared by the devices opened on it and kept in g_spi_cores after they
// close.
struct spi_core {
  const char *hclk_name, *app_clk_name;
  uint32_t device, core_num;
  uint64_t base;
  uint32_t sw_enable_bam;
  const uint8_t *gpio_nums;
  uint32_t gpio_count;
  // Clock ids; 0 means the clock was not found, and spi_clocks then does nothing.
  uint64_t hclk, app_clk;
  spi_bam_ctx *bam;
  spi_bam_info bam_info;
  bool has_bam_info;
  spi_gpio gpio[kGpios];
  uint8_t multi_cs;
  // Null for cores 13-15 and where no bus route was found; spi_set_power then sends no bandwidth
  // request.
  icb_uarb_client *vote;
};

// Allocated on the first open, with 15 slots indexed by core number minus one.
spi_core **g_spi_cores = nullptr;
// The descriptor rings shared by every core (transfers do not overlap).
alignas(8) uint8_t g_spi_tx_ring[256];
alignas(8) uint8_t g_spi_rx_ring[256];

uint32_t spi_rd(const spi_core *c, uint32_t off) { return zazez_port_mmio_read32(c->base + off); }
void spi_wr(const spi_core *c, uint32_t off, uint32_t v) { zazez_port_mmio_write32(c->base + off, v); }

// Leaves *out untouched on failure, so an optional setting in a zeroed record stays null.
bool spi_rec(const DALPropHandle &h, const char *name, const void **out) {
  DALPropValue v{};
  if (DAL_GetPropValue(&h, name, 0, &v) != 0 || (v.type != DAL_VALUE_RECORD && v.type != DAL_VALUE_BYTES) ||
      v.value == 0) {
    return false;
  }
  *out = reinterpret_cast<const void *>(v.value);
  return true;
}

// Indexes 0-11 give spi_1 to spi_12, and 12-14 give spi_ssc_1 to spi_ssc_3.
void spi_path(uint32_t i, char *out, size_t size) {
  if (i < 12) {
    std::snprintf(out, size, "/dev/buses/spi_%u", i + 1);
  } else {
    std::snprintf(out, size, "/dev/buses/spi_ssc_%u", i - 11);
  }
}

}  // namespace

// A caller's handle on a core. The buffers and lengths describe the current transfer, and result
// keeps the status of the last one.
struct spi_device {
  spi_core *core;
  uint64_t base;
  spi_bam_ctx *bam;
  uint32_t flags;  // bit 0 core opened, bits 1-2 properties copied, bit 3 reset done
  const char *version;
  // The transfer record.
  spi_buffer rbuf, wbuf;
  uint32_t rlen, wlen;
  bool rbuf_set, wbuf_set;
  uint8_t write_done, read_done;
  uint32_t result;
};

namespace {

// ---- BAM transfer context ------------------------------------------------------------

void spi_bam_teardown(spi_bam_ctx *b, uint32_t *rc) {
  // Closes the pipes before the device they belong to. A failure is noted in *rc without stopping
  // the rest, and the context is freed in any case, so the caller must drop its pointer.
  const zazez_serial_platform &p = zazez_serial_platform_get();
  if (b->tx != nullptr && (p.bam_pipe_close == nullptr || p.bam_pipe_close(b->tx) != 0)) *rc = 0x0e000019;
  if (b->rx != nullptr && (p.bam_pipe_close == nullptr || p.bam_pipe_close(b->rx) != 0)) *rc = 0x0e000019;
  if (b->client != nullptr && (p.bam_device_deinit == nullptr || p.bam_device_deinit(b->client, 0) != 0)) {
    *rc = 0x0e000019;
  }
  DAL_Free(b);
}

int32_t spi_bam_create(spi_core *c) {
  if (!c->has_bam_info) return 0;
  const zazez_serial_platform &p = zazez_serial_platform_get();
  void *mem = nullptr;
  if (DAL_Malloc(sizeof(spi_bam_ctx), &mem) != 0) return -1;
  auto *b = static_cast<spi_bam_ctx *>(mem);
  // Zeroed because teardown tests these pointers if a later step fails.
  std::memset(b, 0, sizeof(*b));
  if (p.bam_device_init != nullptr) b->client = p.bam_device_init(c->bam_info.base, 0x2000, 0);
  if (b->client != nullptr && p.bam_pipe_open != nullptr) {
    b->tx = p.bam_pipe_open(b->client, c->bam_info.tx_pipe, 0x21, 0, reinterpret_cast<uintptr_t>(g_spi_tx_ring),
                            sizeof(g_spi_tx_ring));
    if (b->tx != nullptr) {
      b->rx = p.bam_pipe_open(b->client, c->bam_info.rx_pipe, 0x21, 1, reinterpret_cast<uintptr_t>(g_spi_rx_ring),
                              sizeof(g_spi_rx_ring));
    }
  }
  // Failed and missing driver entries both show up here as null members, and whatever did open is
  // closed again.
  if (b->client == nullptr || b->tx == nullptr || b->rx == nullptr) {
    uint32_t ignored = 0;
    spi_bam_teardown(b, &ignored);
    return -1;
  }
  c->bam = b;
  return 0;
}

// ---- Core context ----------------------------------------------------------------------

const char *const kGpioNames[kGpios] = {"gpio_spi_clk_str", "gpio_spi_mosi_str", "gpio_spi_miso_str",
                                         "gpio_spi_cs_str", "gpio_spi_cs1_str", "gpio_spi_cs2_str",
                                         "gpio_spi_cs3_str"};
const char *const kGpioConfigs[kGpios] = {"GpioClkConfig", "GpioMosiConfig", "GpioMisoConfig", "GpioCsConfig",
                                           "GpioCs1Config", "GpioCs2Config", "GpioCs3Config"};

// Builds a core record from its properties. The base address and the BAM values are required, and
// lacking one of them fails the load; clocks and pins may be absent and are judged later, when the
// core is opened.
spi_core *spi_load_core(uint32_t index, const DALPropHandle &h, uint32_t n) {
  void *mem = nullptr;
  if (DAL_Malloc(sizeof(spi_core), &mem) != 0) return nullptr;
  auto *c = static_cast<spi_core *>(mem);
  std::memset(c, 0, sizeof(*c));
  c->device = index;
  c->core_num = n;
  // Cores 1-6 request bandwidth as bus master 41 and cores 7-12 as master 39; the others have no
  // vote.
  if (n <= 12) c->vote = icb_uarb_create_client(n <= 6 ? 41 : 39, 0);
  uint32_t base = 0;
  spi_bam_info &bi = c->bam_info;
  if (!DAL_PropU32(h, "VIK_BASE_ADDR", &base) || !DAL_PropU32(h, "SW_ENABLE_BAM", &c->sw_enable_bam) ||
      !DAL_PropU32(h, "BAM_BLSP_ID", &bi.blsp) || !DAL_PropU32(h, "BAM_BASE_ADDR", &bi.base) ||
      !DAL_PropU32(h, "BAM_INTERRUPT_ID", &bi.irq) || !DAL_PropU32(h, "BAM_TX_PIPE_NUM", &bi.tx_pipe) ||
      !DAL_PropU32(h, "BAM_RX_PIPE_NUM", &bi.rx_pipe)) {
    // The vote client is a separate allocation and has to go before the record that points to it.
    if (c->vote != nullptr) icb_uarb_destroy_client(c->vote);
    DAL_Free(c);
    return nullptr;
  }
  c->base = base;
  c->has_bam_info = true;
  DALPropValue v{};
  if (DAL_GetPropValue(&h, "GPIO_NUM_ARR", 0, &v) == 0 && v.type == DAL_VALUE_BYTES) {
    c->gpio_nums = reinterpret_cast<const uint8_t *>(v.value);
    c->gpio_count = v.length;
  }
  if (DAL_PropString(h, "CHIP_HCLK_NAME", &c->hclk_name) && Clock_GetClockId(c->hclk_name, &c->hclk) != 0) c->hclk = 0;
  if (DAL_PropString(h, "CHIP_APP_CLK_NAME", &c->app_clk_name) && Clock_GetClockId(c->app_clk_name, &c->app_clk) != 0) {
    c->app_clk = 0;
  }
  for (uint32_t g = 0; g < kGpios; ++g) {
    DAL_PropString(h, kGpioNames[g], &c->gpio[g].name);
    spi_rec(h, kGpioConfigs[g], &c->gpio[g].settings);
  }
  return c;
}

// The bus clock goes on before the core clock and off after it. If either id is missing the call
// succeeds without touching a clock, and each failing step has its own code.
uint32_t spi_clocks(spi_core *c, bool on) {
  if (c->hclk == 0 || c->app_clk == 0) return 0;
  if (on) {
    if (Clock_EnableClock(c->hclk) != 0) return 0x0e00000f;
    if (Clock_EnableClock(c->app_clk) != 0) return 0x0e00000d;
    return 0;
  }
  if (Clock_DisableClock(c->app_clk) != 0) return 0x0e00000e;
  if (Clock_DisableClock(c->hclk) != 0) return 0x0e000010;
  return 0;
}

uint32_t spi_gpio_setup(spi_core *c, uint32_t g) {
  spi_gpio &r = c->gpio[g];
  // Clock, MOSI and MISO (0-2) are required, while chip selects (3 and up) may be absent. A pin
  // with only a name or only settings is an error for any index.
  if (r.name == nullptr && r.settings == nullptr) return g == 3 || g > 3 ? 0 : 0x0e000013;
  if (r.name == nullptr || r.settings == nullptr) return 0x0e000013;
  const zazez_serial_platform &p = zazez_serial_platform_get();
  if (p.gpio_get_id == nullptr || p.gpio_config == nullptr || p.gpio_get_id(r.name, &r.handle) != 0 ||
      p.gpio_config(r.handle, r.settings) != 0) {
    return 0x0e000013;
  }
  return 0;
}

// Finds or loads the core for a device index, then brings up clocks, pins and pipes. *out is set
// before the hardware steps, so when one of them fails spi_open still has the core to close; a
// null *out means there is nothing to undo.
uint32_t spi_open_core(uint32_t index, spi_core **out) {
  *out = nullptr;
  if (g_spi_cores == nullptr) {
    void *mem = nullptr;
    if (DAL_Malloc(sizeof(spi_core *) * kCores, &mem) != 0) return 0x0f000005;
    g_spi_cores = static_cast<spi_core **>(mem);
    std::memset(g_spi_cores, 0, sizeof(spi_core *) * kCores);
  }
  char path[32];
  spi_path(index, path, sizeof(path));
  DALPropHandle h{};
  if (DAL_GetPropHandleByNameInDir(path, &h, 3) != 0) return static_cast<uint32_t>(-1);
  uint32_t n = 0;
  // The core number counts from 1 and becomes a table index below, so the range check also guards
  // the array.
  if (!DAL_PropU32(h, "VIK_CORE_NUM", &n) || n < 1 || n > kCores) return static_cast<uint32_t>(-1);
  spi_core *c = g_spi_cores[n - 1];
  if (c == nullptr) {
    c = spi_load_core(index, h, n);
    if (c == nullptr) return static_cast<uint32_t>(-1);
    g_spi_cores[n - 1] = c;
  }
  *out = c;
  uint32_t rc = spi_clocks(c, true);
  if (rc != 0) return rc;
  for (uint32_t g = 0; g < 4 && rc == 0; ++g) rc = spi_gpio_setup(c, g);
  if (rc != 0) return rc;
  uint32_t multi = c->multi_cs;
  // When the property is absent multi_cs keeps the value it had.
  if (DAL_PropU32(h, "is_multi_cs", &multi)) c->multi_cs = multi != 0 ? 1 : 0;
  if (c->multi_cs != 0) {
    bool any = false;
    for (uint32_t g = 4; g < kGpios; ++g) {
      // Extra chip selects without a complete configuration are skipped, but a multi-select core
      // needs at least one that works.
      if (c->gpio[g].name == nullptr || c->gpio[g].settings == nullptr) continue;
      if (spi_gpio_setup(c, g) != 0) return 0x0e000013;
      any = true;
    }
    if (!any) return 0x0e000013;
  }
  // A context left by an earlier open is reused; spi_close_core clears the pointer, so a reopened
  // core gets a new one.
  if (c->bam == nullptr && spi_bam_create(c) != 0) return 0x0e000018;
  return 0;
}

uint32_t spi_close_core(spi_core *c) {
  // The core normally sits with its clocks off, so they are turned on for the pipe teardown and
  // off again at the end.
  uint32_t clk = spi_clocks(c, true);
  if (clk != 0) return clk;
  uint32_t bam = 0;
  if (c->bam != nullptr) {
    spi_bam_teardown(c->bam, &bam);
    c->bam = nullptr;
  }
  uint32_t gpio = 0;
  const zazez_serial_platform &p = zazez_serial_platform_get();
  // Stops at the first pin that fails, whose handle is cleared as well; pins after it keep theirs.
  for (uint32_t g = 0; g < kGpios && gpio == 0; ++g) {
    spi_gpio &r = c->gpio[g];
    if (r.handle == 0) continue;
    if (p.gpio_restore_default == nullptr || p.gpio_release_id == nullptr || p.gpio_restore_default(r.handle) != 0 ||
        p.gpio_release_id(r.handle) != 0) {
      gpio = 0x0e00001a;
    }
    r.handle = 0;
  }
  clk = spi_clocks(c, false);
  // Of several failures the pin error is reported first, then the pipe error, then the clock
  // error.
  return gpio != 0 ? gpio : bam != 0 ? bam : clk;
}

// ---- Core states -------------------------------------------------------------------------

// Waits for the state-valid bit within what is left of a 100 us budget.
bool spi_wait_valid(const spi_core *c, uint32_t *spent) {
  while ((spi_rd(c, kState) & 4) == 0) {
    // The caller passes in what is already used up, so two waits with one counter share the 100
    // us, or at most 20 pauses of 5 us.
    if (*spent >= 100) return false;
    zazez_busywait_us(5);
    *spent += 5;
  }
  return true;
}

uint32_t spi_core_reset(spi_device *d) {
  const spi_core *c = d->core;
  spi_wr(c, kReset, 1);
  uint32_t spent = 0;
  if (!spi_wait_valid(c, &spent)) return SPI_E_STATE_INVALID;
  // Sets the four-bit field at bits 8-11 to 1. The transfer code later changes only bits 0-7 of
  // this register, so the setting lasts until the next reset.
  spi_wr(c, kCfg, (spi_rd(c, kCfg) & ~0xF00u) | 0x100u);
  d->flags |= 8;
  return 0;
}

// Accepts 1 and 3 as they are and writes 2 for anything else, which is how state 0 is requested.
// SPI_E_STATE_INVALID means the core was not ready for a change, SPI_E_STATE_CHANGE that it did
// not settle afterwards.
uint32_t spi_set_state(const spi_core *c, uint32_t s) {
  uint32_t spent = 0;
  if (!spi_wait_valid(c, &spent)) return SPI_E_STATE_INVALID;
  const uint32_t cur = spi_rd(c, kState);
  const uint32_t v = s == 1 ? 1 : s == 3 ? 3 : 2;
  spi_wr(c, kState, (cur & ~3u) | v);
  // Going from state 3 to 0 takes the same write twice.
  if (s == 0 && (cur & 3) == 3) spi_wr(c, kState, (cur & ~3u) | v);
  if (!spi_wait_valid(c, &spent)) return SPI_E_STATE_CHANGE;
  return 0;
}

uint32_t spi_wait_pipe(void *pipe) {
  const zazez_serial_platform &p = zazez_serial_platform_get();
  // 4000 polls 50 us apart give the transfer about 200 ms. Events 1 and 2 count as completion; any
  // other nonzero event ends the wait early with the same timeout code.
  for (uint32_t i = 0; i < 4000; ++i) {
    uint32_t event = 0;
    if (p.bam_pipe_poll != nullptr) p.bam_pipe_poll(pipe, &event);
    if (event == 1 || event == 2) return 0;
    if (event != 0) return SPI_E_BAM_TIMEOUT;
    zazez_busywait_us(50);
  }
  return SPI_E_BAM_TIMEOUT;
}

// Bytes a word takes in memory: 12 bits need 2, and 24 bits need 4.
uint32_t spi_bytes_per_word(uint32_t bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

}  // namespace

uint32_t spi_open(uint32_t index, spi_device **out) {
  if (out == nullptr) return SPI_E_NULL_HANDLE;
  *out = nullptr;
  void *mem = nullptr;
  if (DAL_Malloc(sizeof(spi_device), &mem) != 0) return 0x0f000005;
  auto *d = static_cast<spi_device *>(mem);
  std::memset(d, 0, sizeof(*d));
  spi_core *c = nullptr;
  uint32_t rc = index < kCores ? spi_open_core(index, &c) : static_cast<uint32_t>(-1);
  if (rc == 0) {
    d->core = c;
    d->base = c->base;
    d->bam = c->bam;
    d->flags = 1 | 2 | 4;
    d->version = "HAL_VIKE_V_2.0";
    rc = spi_core_reset(d);
    // A newly opened device is left with its clocks off and no bandwidth request.
    if (rc == 0) rc = spi_set_power(d, 0);
  }
  if (rc != 0) {
    // Undoes pins, pipes and clocks, but the core's record stays in the table for a later open.
    if (c != nullptr) spi_close_core(c);
    DAL_Free(d);
    return rc;
  }
  *out = d;
  return 0;
}

// States 0 and 1 both turn the clocks off and drop the bandwidth request; state 2 turns them on
// and requests 1. Other states succeed without effect. The result is that of the clocks alone,
// since a failed bandwidth request is not reported.
uint32_t spi_set_power(spi_device *d, uint32_t state) {
  if (d == nullptr) return SPI_E_NULL_HANDLE;
  spi_core *c = d->core;
  if (state == 0 || state == 1) {
    const uint32_t rc = spi_clocks(c, false);
    if (c->vote != nullptr) {
      const uint64_t bw = 0;
      icb_uarb_set_bandwidth(c->vote, &bw);
    }
    return rc;
  }
  if (state == 2) {
    const uint32_t rc = spi_clocks(c, true);
    if (c->vote != nullptr) {
      const uint64_t bw = 1;
      icb_uarb_set_bandwidth(c->vote, &bw);
    }
    return rc;
  }
  return 0;
}

// The device is freed even when closing the core reports an error, so the handle must not be used
// again.
uint32_t spi_close(spi_device *d) {
  if (d == nullptr) return SPI_E_NULL_HANDLE;
  const uint32_t rc = spi_close_core(d->core);
  DAL_Free(d);
  return rc;
}

// Runs one blocking transfer in one or both directions. Parameter checks come first, then the
// reset and register set-up, then the pipes. The status is returned and, where there is a device,
// also stored in d->result.
uint32_t spi_full_duplex(spi_device *d, spi_transfer_config *cfg, const spi_buffer *read, uint32_t read_len,
                         const spi_buffer *write, uint32_t write_len) {
  if (d == nullptr) return SPI_E_NULL_HANDLE;
  if (cfg == nullptr) return d->result = SPI_E_NO_CONFIG;
  if (read == nullptr && write == nullptr) return d->result = SPI_E_NO_BUFFER;
  if (read_len == 0 && write_len == 0) return d->result = SPI_E_ZERO_LENGTHS;
  spi_core *c = d->core;
  // The secure world moves data only over a core it holds.
  if (!zazez_blsp_secure_owned(c->core_num - 1)) return d->result = SPI_E_NOT_OWNED;
  // One descriptor per direction carries at most 65,535 bytes; the word
  // counts and the queued sizes must describe the same bytes.
  if (read_len > 0xFFFF || write_len > 0xFFFF) return d->result = SPI_E_LENGTH;
  // The limit of 32 also keeps bits_per_word - 1 within the five-bit field written below.
  if (cfg->bits_per_word < 1 || cfg->bits_per_word > 32) return d->result = SPI_E_WORD_SIZE;
  if (d->bam == nullptr) return d->result = 0x0e000018;
  // A direction counts only with both a buffer and a nonzero length; otherwise its length becomes
  // 0 and its pipe gets no descriptor.
  d->rbuf_set = read != nullptr && read_len != 0;
  d->wbuf_set = write != nullptr && write_len != 0;
  d->rbuf = d->rbuf_set ? *read : spi_buffer{};
  d->wbuf = d->wbuf_set ? *write : spi_buffer{};
  d->rlen = d->rbuf_set ? read_len : 0;
  d->wlen = d->wbuf_set ? write_len : 0;
  d->write_done = d->wbuf_set ? 0 : 1;
  d->read_done = d->rbuf_set ? 0 : 1;
  uint32_t rc = spi_core_reset(d);
  if (rc != 0) return d->result = rc;
  // Clock: the frequency in kHz, the answer back in Hz.
  uint32_t actual = 0;
  if (c->app_clk != 0) {
    uint32_t khz = 0;
    // Division drops the part below 1 kHz: 9,600,500 Hz is requested as 9600 kHz.
    if (Clock_SetClockFrequency(c->app_clk, cfg->freq_hz / 1000, &khz) != 0) return d->result = SPI_E_CLOCK;
    actual = khz * 1000;
  }
  // Without a core clock actual is 0, so any minimum frequency makes the transfer fail.
  if (cfg->min_freq_hz != 0 && actual < cfg->min_freq_hz) return d->result = SPI_E_CLOCK;
  // Writes the achieved rate into the caller's configuration, so reusing it asks for that rate
  // next time.
  cfg->freq_hz = actual;
  uint32_t deassert = 0;
  // Converts nanoseconds to clock periods, rounded down plus one. At 10 MHz a period is 100 ns, so
  // 250 ns gives 3; the register takes one less, 2.
  if (cfg->deassert_ns != 0 && actual != 0) deassert = cfg->deassert_ns / (1000000000u / actual) + 1;
  if (cfg->chip_select > 3) return d->result = SPI_E_CHIP_SELECT;
  // Chip selects 1-3 use pin entries 4-6 and need a multi-select core with that pin set up.
  if (cfg->chip_select != 0 &&
      (c->multi_cs == 0 || c->gpio[3 + cfg->chip_select].handle == 0)) {
    return d->result = SPI_E_CHIP_SELECT;
  }
  uint32_t io = spi_rd(c, kSpiIo) & 0xFFF;
  uint32_t sc = spi_rd(c, kSpiCfg) & 0x720;
  io = (io & ~(1u << 10)) | (cfg->clock_polarity != 0 ? 1u << 10 : 0);
  // Inverted sense: clock phase 0 sets the bit.
  sc = (sc & ~(1u << 9)) | (cfg->clock_phase == 0 ? 1u << 9 : 0);
  sc = (sc & ~(1u << 10)) | (cfg->high_speed == 1 ? 1u << 10 : 0);
  io = (io & ~(1u << 9)) | (cfg->clock_mode == 1 ? 1u << 9 : 0);
  io = (io & ~(1u << 8)) | (cfg->cs_mode == 1 ? 1u << 8 : 0);
  // Each chip select has its own polarity bit from bit 4 up, so select 2 uses bit 6; the select
  // number itself goes in bits 2-3.
  const uint32_t pol = 1u << (4 + cfg->chip_select);
  io = (io & ~pol) | (cfg->cs_polarity == 1 ? pol : 0);
  io = (io & ~0xCu) | (cfg->chip_select << 2);
  io |= 1;
  spi_wr(c, kSpiCfg, sc);
  spi_wr(c, kSpiIo, io);
  spi_wr(c, kDeassert, deassert != 0 ? deassert - 1 : 0);
  // Transfer registers.
  const uint32_t bpw = spi_bytes_per_word(cfg->bits_per_word);
  // Lengths are in bytes and the core counts words: 10 bytes of 16-bit words make 5.
  const uint32_t rwords = d->rlen / bpw, wwords = d->wlen / bpw;
  uint32_t core_cfg = (spi_rd(c, kCfg) & ~0x1Fu) | (cfg->bits_per_word - 1);
  sc = (sc & ~(1u << 8)) | (cfg->loopback == 1 ? 1u << 8 : 0);
  spi_wr(c, kSpiCfg, sc);
  const bool pack = cfg->bits_per_word <= 16;
  spi_wr(c, kIoModes, (3u << 10) | (3u << 12) | (1u << 16) | (pack ? (1u << 14) | (1u << 15) : 0));
  // An input count is written only when the two directions differ: reading 12 bytes while writing
  // 8, in 8-bit words, writes 12, while equal lengths write 0.
  spi_wr(c, kInWords, rwords == wwords ? 0 : rwords);
  spi_wr(c, kOutWords, 0);
  spi_wr(c, kOpMask, 0x300);
  core_cfg &= ~((1u << 5) | (1u << 6) | (1u << 7));
  // Bit 7 turns input off and bit 6 output, for a direction with no buffer.
  if (!d->rbuf_set) core_cfg |= 1u << 7;
  if (!d->wbuf_set) core_cfg |= 1u << 6;
  spi_wr(c, kCfg, core_cfg);
  rc = spi_set_state(c, 1);
  if (rc != 0) return d->result = rc;
  // Start: both pipes afresh, then the buffers.
  const zazez_serial_platform &p = zazez_serial_platform_get();
  // Checks the three entries before the first call, so the transfers below can use them directly.
  // Disabling and enabling each pipe clears the way for new descriptors.
  if (p.bam_pipe_disable == nullptr || p.bam_pipe_enable == nullptr || p.bam_pipe_transfer == nullptr ||
      p.bam_pipe_disable(d->bam->rx) != 0 || p.bam_pipe_enable(d->bam->rx) != 0 ||
      p.bam_pipe_disable(d->bam->tx) != 0 || p.bam_pipe_enable(d->bam->tx) != 0) {
    return d->result = 0x0e000018;
  }
  // The receive descriptor is queued first: an SPI master takes data in while it sends, so the
  // input needs somewhere to go once output starts.
  if (d->rbuf_set && p.bam_pipe_transfer(d->bam->rx, d->rbuf.phys, d->rlen, 0xC00, 0) != 0) {
    return d->result = 0x0e000018;
  }
  if (d->wbuf_set && p.bam_pipe_transfer(d->bam->tx, d->wbuf.phys, d->wlen, 0xD00, 0) != 0) {
    return d->result = 0x0e000018;
  }
  uint32_t wait = 0;
  // Each wait yields 0 or the same timeout code, so combining them with OR keeps the code intact.
  if (d->wbuf_set) wait |= spi_wait_pipe(d->bam->tx);
  if (d->rbuf_set) wait |= spi_wait_pipe(d->bam->rx);
  d->write_done = d->read_done = 1;
  // Takes the core through state 3 to 0 even after a timeout; the outcome of these changes is
  // dropped so that the wait result is what the caller sees.
  spi_set_state(c, 3);
  spi_set_state(c, 0);
  return d->result = wait;
}

uint32_t spi_read(spi_device *d, spi_transfer_config *cfg, const spi_buffer *buf, uint32_t len) {
  return spi_full_duplex(d, cfg, buf, len, nullptr, 0);
}

uint32_t spi_write(spi_device *d, spi_transfer_config *cfg, const spi_buffer *buf, uint32_t len) {
  return spi_full_duplex(d, cfg, nullptr, 0, buf, len);
}

// Gives the zero-based index, the same form the ownership check takes, or 0xFFFFFFFF without a
// core.
uint32_t spi_core_of(const spi_device *d) { return d != nullptr && d->core != nullptr ? d->core->core_num - 1 : 0xFFFFFFFFu; }

// Only forgets the table, so the next open allocates a new one and loads each core again; records,
// pins and pipes are not released here.
void spi_reset() { g_spi_cores = nullptr; }
