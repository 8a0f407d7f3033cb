// TLMM GPIO driver and its register layer.
#include "secure/kernel/drivers/tlmm/tlmm.h"

#include <cstring>

#include "secure/kernel/drivers/buses/ac_log.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_glbctxt.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"

// ---- Register layer --------------------------------------------------------------

namespace {

// Both fields stay zero until HAL_tlmm_Init runs. With a count of 0 tlmm_hal_valid rejects every
// GPIO number, so the register functions touch no register before then.
struct tlmm_hal_state {
  uint32_t count;
  uint32_t base;
};
tlmm_hal_state g_tlmm_hal{};

// Configuration register of GPIO g at base + g x 0x1000, its input/output
// register 4 bytes on; addresses are 32-bit.
uint32_t tlmm_cfg_reg(uint32_t g) { return g_tlmm_hal.base + g * 0x1000u; }
uint32_t tlmm_io_reg(uint32_t g) { return g_tlmm_hal.base + g * 0x1000u + 4; }
// The field is ten bits wide, so a word can name GPIO 0 to 1023. Callers still have to check the
// result against the pin count.
uint32_t tlmm_gpio_of(uint32_t word) { return (word >> 4) & 0x3FF; }
bool tlmm_hal_valid(uint32_t g) { return g < g_tlmm_hal.count; }

}  // namespace

void HAL_tlmm_Init(const HAL_tlmm_InitType *init) {
  if (init == nullptr) return;
  g_tlmm_hal.count = init->count;
  g_tlmm_hal.base = init->base;
}

void HAL_tlmm_WriteConfig(uint32_t gpio, uint32_t value) {
  if (tlmm_hal_valid(gpio)) zazez_port_mmio_write32(tlmm_cfg_reg(gpio), value);
}

// Reads the register first so that only bit 1 changes. Any level other than 1 drives the pin low.
void HAL_tlmm_SetOutput(uint32_t word, uint32_t level) {
  const uint32_t g = tlmm_gpio_of(word);
  if (!tlmm_hal_valid(g)) return;
  const uint32_t v = zazez_port_mmio_read32(tlmm_io_reg(g));
  zazez_port_mmio_write32(tlmm_io_reg(g), level == 1 ? (v | 2u) : (v & ~2u));
}

void HAL_tlmm_ConfigGpio(uint32_t word) {
  const uint32_t g = tlmm_gpio_of(word);
  if (!tlmm_hal_valid(g)) return;
  // The initial level goes out before the configuration register is written, so a pin that becomes
  // an output starts at the requested level. Values other than 2 and 3 leave the output bit as it
  // was.
  const uint32_t out = (word >> 21) & 0xF;
  if (out == 3) {
    HAL_tlmm_SetOutput(word, 1);
  } else if (out == 2) {
    HAL_tlmm_SetOutput(word, 0);
  }
  // pull to bits 0-1, function to 2-5, drive (17-20) to 6-9, direction to 9.
  const uint32_t v = ((word >> 15) & 0x3) | ((word << 2) & 0x3C) | ((word >> 11) & 0x3C0) | ((word >> 5) & 0x200);
  // Replaces the whole register, with no bits kept from before. For GPIO 5, function 2, output,
  // pull 3 and drive 1 the word is 0x3C052, and 0x24B is written at base + 0x5000.
  zazez_port_mmio_write32(tlmm_cfg_reg(g), v);
}

// A GPIO out of range reads as 0, which the caller can't tell from a pin that is low.
uint32_t HAL_tlmm_ReadInput(uint32_t word) {
  const uint32_t g = tlmm_gpio_of(word);
  if (!tlmm_hal_valid(g)) return 0;
  return zazez_port_mmio_read32(tlmm_io_reg(g)) & 1u;
}

// Words are handled one by one in list order. A word with a GPIO out of range is skipped and the
// rest still take effect.
void HAL_tlmm_SetOutputs(const uint32_t *words, uint32_t count, uint32_t level) {
  if (words == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) HAL_tlmm_SetOutput(words[i], level);
}

void HAL_tlmm_ConfigGpios(const uint32_t *words, uint32_t count) {
  if (words == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) HAL_tlmm_ConfigGpio(words[i]);
}

// Takes a plain GPIO number, not a packed word, and returns bit 1, the level being driven, where
// HAL_tlmm_ReadInput returns bit 0.
uint32_t HAL_tlmm_ReadOutput(uint32_t gpio) {
  if (!tlmm_hal_valid(gpio)) return 0;
  return (zazez_port_mmio_read32(tlmm_io_reg(gpio)) >> 1) & 1u;
}

// Both are reached only with checked GPIO numbers; they check again so that
// no number can address a register outside the pin block.
void HAL_tlmm_SetFunction(uint32_t gpio, uint32_t function) {
  if (!tlmm_hal_valid(gpio)) return;
  const uint32_t v = zazez_port_mmio_read32(tlmm_cfg_reg(gpio));
  // Only bits 2-5 are replaced, so pull, drive and direction survive a change of function.
  zazez_port_mmio_write32(tlmm_cfg_reg(gpio), (v & ~0x3Cu) | ((function & 0xF) << 2));
}

// Unpacks the register into one byte per field. A register value of 0x24B gives {2, 1, 3, 1}; a
// GPIO out of range gives four zeros.
void HAL_tlmm_ReadConfig(uint32_t gpio, uint8_t out[4]) {
  if (out == nullptr) return;
  if (!tlmm_hal_valid(gpio)) {
    std::memset(out, 0, 4);
    return;
  }
  const uint32_t v = zazez_port_mmio_read32(tlmm_cfg_reg(gpio));
  out[0] = static_cast<uint8_t>((v >> 2) & 0xF);
  out[1] = static_cast<uint8_t>((v >> 9) & 1);
  out[2] = static_cast<uint8_t>(v & 3);
  out[3] = static_cast<uint8_t>((v >> 6) & 7);
}

// ---- Driver ------------------------------------------------------------------------

namespace {

// One record per GPIO, indexed by GPIO number. Name and configuration are kept as addresses, not
// copies, so what they point to must stay in place while the pin is held.
struct tlmm_pin {
  uint64_t name;     // the holder's configuration name
  uint32_t handle;   // 0 = free
  uint64_t config;   // the named configuration's words {GPIO, function}
};

// The initialised flag is set only at the end of a successful TLMM_DeviceInit, and tlmm_check
// refuses handles until then. The pins array has count entries and belongs to the driver, which
// frees it on a size change or reset.
struct tlmm_device {
  bool initialised;
  uint64_t log;
  DALPropHandle props;
  uint8_t sync_storage[16];
  void *sync;
  uint32_t count;
  uint32_t base;
  tlmm_pin *pins;
  uint8_t *defaults;  // the "DALTLMM" item
  uint16_t counter;   // acquisitions
};
tlmm_device g_tlmm{};

constexpr const char *kTlmmDevice = "/tlmm/configs";

// Looks in the given directory first and falls back to a lookup by name alone. One success is
// enough.
bool tlmm_props_handle(DALPropHandle *h) {
  return DAL_GetPropHandleByNameInDir(kTlmmDevice, h, 3) == 0 || DAL_GetPropHandleByName(kTlmmDevice, h) == 0;
}

// A property of another type counts as missing. On failure the output keeps its old value, so
// callers must test the result.
bool tlmm_read_u32(const char *name, uint32_t *out) {
  DALPropValue v{};
  if (DAL_GetPropValue(&g_tlmm.props, name, 0, &v) != 0 || v.type != DAL_PROP_U32) return false;
  std::memcpy(out, &v.value, 4);
  return true;
}

// The configuration words of a named configuration: a record or a u32
// sequence of at least two words {GPIO number, function select}.
const uint32_t *tlmm_config_words(const char *name) {
  DALPropValue v{};
  if (DAL_GetPropValue(&g_tlmm.props, name, 0, &v) != 0 || v.value == 0 || v.type != DAL_VALUE_RECORD) {
    return nullptr;
  }
  // A record's length counts bytes; a u32 sequence's counts words.
  const uint64_t bytes = v.length >= 8 ? v.length : uint64_t{v.length} * 4;
  // Two words need 8 bytes. A length of 2 is taken as words and gives 8, which passes; a length of
  // 1 gives 4 and fails. A sequence of eight or more words is counted as bytes, but still meets
  // the minimum.
  if (bytes < 8) return nullptr;
  return reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(v.value));
}

// Reads through the stored address, so the record must have a non-zero configuration; tlmm_check
// ensures that for its callers.
uint32_t tlmm_words_gpio(const tlmm_pin &p) {
  uint32_t g = 0;
  std::memcpy(&g, reinterpret_cast<const void *>(static_cast<uintptr_t>(p.config)), 4);
  return g;
}

uint32_t tlmm_words_function(const tlmm_pin &p) {
  uint32_t f = 0;
  std::memcpy(&f, reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(p.config)) + 4, 4);
  return f;
}

// The pin record of a valid handle, or null.
tlmm_pin *tlmm_check(uint32_t handle) {
  // The low half of a handle is the GPIO number, which gives the pin record without a search.
  const uint32_t g = handle & 0xFFFF;
  if (!g_tlmm.initialised || g_tlmm.pins == nullptr || g >= g_tlmm.count) return nullptr;
  tlmm_pin &p = g_tlmm.pins[g];
  // The whole handle is compared, not just the pin number. A handle from an earlier acquisition
  // fails once the pin is free or held under a different upper half.
  if (handle == 0 || p.handle != handle || p.config == 0) return nullptr;
  return &p;
}

// Keyed operations over packed words: every word's GPIO must be below the
// count and held under the key (key 0: held by no handle).
bool tlmm_keys_match(const uint32_t *words, uint32_t count, uint32_t key) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t g = tlmm_gpio_of(words[i]);
    // The range test must come first, because the GPIO field can exceed the size of the pins
    // array.
    if (g >= g_tlmm.count || g_tlmm.pins[g].handle != key) return false;
  }
  return true;
}

// Mode 1 configures the words; mode 0 restores each pin's defaults.
int32_t tlmm_keyed_config(const uint32_t *words, uint32_t count, uint32_t key, uint32_t mode) {
  // The whole list is checked before the first register write, so a rejected list changes no pin.
  if (words == nullptr || !tlmm_keys_match(words, count, key)) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (mode == 1) {
      HAL_tlmm_ConfigGpio(words[i]);
      continue;
    }
    const uint32_t g = tlmm_gpio_of(words[i]);
    // Pin entries of 8 bytes start at offset 40 of the item, so pin 3 is at 40 + 24 = 64. Bytes 0
    // to 3 are function, direction, pull and drive, the argument order of tlmm_pack.
    const uint8_t *d = g_tlmm.defaults + 40 + 8ull * g;
    HAL_tlmm_ConfigGpio(tlmm_pack(g, d[0], d[1], d[2], d[3]));
  }
  return 0;
}

int32_t tlmm_keyed_set_output(const uint32_t *words, uint32_t count, uint32_t key, uint32_t level) {
  if (words == nullptr || !tlmm_keys_match(words, count, key)) return -1;
  HAL_tlmm_SetOutputs(words, count, level);
  return 0;
}

// Places every listed pin in its own partition of the TLMM unit.
bool tlmm_protect_pins(uint32_t xpu, const DALPropValue &list) {
  uint32_t first = 0, count = 0;
  (void)tlmm_target_protect_partitions(&first, &count);
  const uint8_t *rec = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(list.value));
  const uint32_t entries = list.length / 4;
  // Partitions are handed out in list order from the first one of the target's range, one for each
  // pin.
  uint32_t p = first;
  for (uint32_t i = 0;; ++i) {
    if (rec == nullptr || i >= entries) return false;  // the list must end with -1 inside its record
    int32_t h = 0;
    std::memcpy(&h, rec + 4ull * i, 4);
    if (h == -1) return true;
    // Stops at a pin out of range or when the partitions run out. Partitions set for earlier
    // entries stay as they are.
    if (h < 0 || static_cast<uint32_t>(h) >= g_tlmm.count || p >= first + count) return false;
    zazez_xpu_partition part{};
    part.rg.index = static_cast<uint16_t>(p);
    part.rg.flags = 0x9;
    // Covers just the pin's own 0x1000-byte register block: pin 3 starts at base + 0x3000 and ends
    // at base + 0x4000.
    part.start = static_cast<uint32_t>(g_tlmm.base + static_cast<uint32_t>(h) * 0x1000u);
    part.end = part.start + 0x1000;
    (void)ddr_mpu_reconfig(xpu, &part);
    ++p;
  }
}

}  // namespace

// Brings up the lock, the properties, the pin table, the register layer, the defaults item and
// last the optional protection, each step using what earlier ones stored. Once it has succeeded,
// further calls return 0 at once.
int32_t TLMM_DeviceInit() {
  if (g_tlmm.initialised) return 0;
  if (DAL_SyncObjCreate(0x10, &g_tlmm.sync, g_tlmm.sync_storage) != 0) {
    DAL_LogEvent(0, 1, "TLMM_DeviceInit: Failed to initialize sychronization.");
    return -1;
  }
  uint32_t n = 0;
  if (!tlmm_props_handle(&g_tlmm.props) || !tlmm_read_u32("tlmm_total_gpio", &n)) return -1;
  // The pin defaults item is 48 x n + 48 bytes of the 4096-byte global
  // context; a count beyond that can never be served.
  if (n == 0 || 48ull * n + 48 > DAL_GLBCTXT_SIZE) return -1;
  // With a 4096-byte context n is at most 84, since 48 x 84 + 48 = 4080 while 85 pins would need
  // 4128. An array left by an attempt that failed later is reused if the count is the same and
  // freed otherwise.
  if (g_tlmm.pins != nullptr && g_tlmm.count != n) {
    DAL_Free(g_tlmm.pins);
    g_tlmm.pins = nullptr;
  }
  if (g_tlmm.pins == nullptr) {
    void *mem = nullptr;
    if (DAL_Malloc(static_cast<uint32_t>(sizeof(tlmm_pin) * n), &mem) != 0 || mem == nullptr) {
      DAL_LogEvent(0, 1, "TLMM_DeviceInit: Failed to retrieve number of GPIO.");
      return -1;
    }
    g_tlmm.pins = static_cast<tlmm_pin *>(mem);
  }
  // Handle 0 means free, so clearing the array releases all pins, also in a reused array.
  std::memset(g_tlmm.pins, 0, sizeof(tlmm_pin) * n);
  g_tlmm.count = n;
  uint32_t base = 0, offset = 0;
  if (!tlmm_read_u32("tlmm_base", &base) || !tlmm_read_u32("tlmm_offset", &offset)) return -1;
  g_tlmm.base = base + offset;
  // The register layer keeps its own copy of count and base, and must have it before a pin is
  // configured.
  const HAL_tlmm_InitType hal{n, g_tlmm.base};
  HAL_tlmm_Init(&hal);
  void *item = nullptr;
  if (DAL_GlbCtxtAlloc("DALTLMM", 48 * n + 48, 0, &item) != 0 || item == nullptr) return -1;
  g_tlmm.defaults = static_cast<uint8_t *>(item);
  uint32_t w32 = 0;
  std::memcpy(&w32, g_tlmm.defaults + 32, 4);
  // Both words lie in front of the pin entries at offset 40. The one at 36 becomes 1 only while
  // the one at 32 is zero.
  if (w32 == 0) {
    const uint32_t one = 1;
    std::memcpy(g_tlmm.defaults + 36, &one, 4);
  }
  uint32_t xpu = 0;
  DALPropValue list{};
  // Protection is optional: if either property is missing, the driver starts without it. If both
  // are there, a malformed list makes the initialisation fail.
  if (!tlmm_read_u32("tlmm_xpu", &xpu) ||
      DAL_GetPropValue(&g_tlmm.props, "tlmm_xpu_protection", 0, &list) != 0) {
    g_tlmm.initialised = true;
    return 0;
  }
  if (!tlmm_protect_pins(xpu, list)) return -1;
  g_tlmm.initialised = true;
  return 0;
}

int32_t TLMM_Init() { return TLMM_DeviceInit() == 0 ? 0 : 1; }

// Binds a named configuration to its pin and returns a new handle. A pin has one holder at a time;
// asking for a held pin fails and sets the handle to 0, while other failures leave it unwritten.
int32_t TLMM_GetGpioId(const char *name, uint32_t *handle) {
  if (name == nullptr || handle == nullptr) return -1;
  // Must come before the lock is taken, because TLMM_DeviceInit creates the sync object.
  if (!g_tlmm.initialised && TLMM_Init() != 0) return -1;
  DAL_SyncLock(g_tlmm.sync);
  const uint32_t *words = tlmm_config_words(name);
  if (words == nullptr || words[0] >= g_tlmm.count) {
    DAL_SyncUnlock(g_tlmm.sync);
    return -1;
  }
  tlmm_pin &p = g_tlmm.pins[words[0]];
  if (p.handle != 0) {
    *handle = 0;
    DAL_SyncUnlock(g_tlmm.sync);
    return -1;
  }
  const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words)) & 0xFFFF;
  uint32_t h = 0;
  // Handle 0 marks a free pin, so it is never handed out.
  while (h == 0) {
    ++g_tlmm.counter;
    // For GPIO 5, an address ending in 0x1230 and a counter of 1, the handle is 0x12310005. Only
    // GPIO 0 can give 0, when the sum wraps to zero in 16 bits; the next turn then gives
    // 0x00010000.
    h = words[0] | (((g_tlmm.counter + low) & 0xFFFF) << 16);
  }
  p.config = reinterpret_cast<uintptr_t>(words);
  p.handle = h;
  p.name = reinterpret_cast<uintptr_t>(name);
  *handle = h;
  DAL_SyncUnlock(g_tlmm.sync);
  return 0;
}

int32_t TLMM_ConfigGpio(uint32_t handle, const TLMM_GpioConfig *config) {
  tlmm_pin *p = tlmm_check(handle);
  if (p == nullptr || config == nullptr) return -1;
  // GPIO and function come from the named configuration, so the client chooses only direction,
  // pull and drive. The initial output field is 0, which leaves the output level alone.
  const uint32_t word = tlmm_pack(tlmm_words_gpio(*p), tlmm_words_function(*p), config->direction,
                                  config->pull, config->drive);
  return tlmm_keyed_config(&word, 1, handle, 1);
}

int32_t TLMM_GpioOut(uint32_t handle, uint32_t level) {
  tlmm_pin *p = tlmm_check(handle);
  if (p == nullptr) return -1;
  // Only the GPIO field of this word matters, since HAL_tlmm_SetOutput ignores the others.
  const uint32_t word = tlmm_pack(handle & 0xFFFF, 0, 1, 0, 0);
  return tlmm_keyed_set_output(&word, 1, handle, level == 1 ? 1 : 0);
}

int32_t TLMM_GpioIn(uint32_t handle, uint32_t *level) {
  if (tlmm_check(handle) == nullptr || level == nullptr) return -1;
  *level = HAL_tlmm_ReadInput(tlmm_pack(handle & 0xFFFF, 0, 0, 0, 0));
  return 0;
}

// Only the bookkeeping changes; the pin's registers keep their last setting. With the handle
// cleared, tlmm_check refuses further use.
int32_t TLMM_ReleaseGpioId(uint32_t handle) {
  tlmm_pin *p = tlmm_check(handle);
  if (p == nullptr) return -1;
  p->handle = 0;
  p->name = 0;
  return 0;
}

int32_t TLMM_SelectGpioConfig(uint32_t handle, uint32_t inactive, const TLMM_GpioConfig *config) {
  tlmm_pin *p = tlmm_check(handle);
  if (p == nullptr) return -1;
  const uint32_t g = handle & 0xFFFF;
  const uint32_t function = inactive != 0 ? 0 : (tlmm_words_function(*p) & 0xF);
  // Without a configuration only the function bits change. With one, the whole configuration
  // register is rewritten. A non-zero inactive selects function 0 in both cases.
  if (config == nullptr) {
    HAL_tlmm_SetFunction(g, function);
    return 0;
  }
  const uint32_t word = tlmm_pack(g, function, config->direction, config->pull, config->drive);
  (void)tlmm_keyed_config(&word, 1, handle, 1);
  return 0;
}

int32_t TLMM_RestoreGpioDefault(uint32_t handle) {
  if (tlmm_check(handle) == nullptr) return -1;
  const uint32_t g = handle & 0xFFFF;
  const uint32_t word = tlmm_pack(g, 0, 0, 0, 0);
  // Mode 0 takes all settings from the defaults item, so the zero fields of the word are not
  // applied. The default output level, byte 6 of the pin's entry, follows separately.
  if (tlmm_keyed_config(&word, 1, handle, 0) != 0) return -1;
  const uint8_t level = g_tlmm.defaults[40 + 8ull * g + 6];
  return tlmm_keyed_set_output(&word, 1, handle, level == 1 ? 1 : 0);
}

// Works by GPIO number and needs no handle, so pins held by others can be read too. The six words
// are GPIO, function, direction, pull, drive and output level.
int32_t TLMM_GetGpioStatus(uint32_t gpio, uint32_t out[6]) {
  if (out == nullptr || !g_tlmm.initialised || gpio >= g_tlmm.count) return -1;
  uint8_t cfg[4] = {};
  HAL_tlmm_ReadConfig(gpio, cfg);
  out[0] = gpio;
  out[1] = cfg[0];
  out[2] = cfg[1];
  out[3] = cfg[2];
  out[4] = cfg[3];
  out[5] = HAL_tlmm_ReadOutput(gpio);
  return 0;
}

int32_t TLMM_GetOutputLevel(uint32_t gpio, uint32_t *level) {
  if (level == nullptr || !g_tlmm.initialised || gpio >= g_tlmm.count) return -1;
  *level = HAL_tlmm_ReadOutput(gpio);
  return 0;
}

void TLMM_Reset() {
  // The array has to be freed before the state is cleared, as the only pointer to it is lost
  // there. The pin registers are not touched.
  if (g_tlmm.pins != nullptr) DAL_Free(g_tlmm.pins);
  g_tlmm = tlmm_device{};
  g_tlmm_hal = tlmm_hal_state{};
}
