// OEM security options read from the device configuration. Each cached
// reader marks itself done before it consults the store, so that a missing
// option is not looked up again during the boot.
#include "secure/kernel/boot/storage/oem_options.h"

#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr char kOemDir[] = "/tz/oem";
constexpr uint64_t kResetReasonWord = 0x086007A4;

// Rules that turn a present value into the reader's result.
enum class rule { value, value_or_default, one_unless_zero, one_only_if_one };

// `initial` is the fallback for value_or_default, while `result` starts as the answer for an
// absent option and is replaced once a value has been read and its rule applied.
struct cached_option {
  const char *dir;
  const char *name;
  rule how;
  uint32_t initial;
  bool done;
  uint32_t result;
};

// These values index the option table, so their order must match the rows of kInitialOptions;
// kOptionCount stays last to size both arrays.
enum option_index : uint32_t {
  kBark,
  kBite,
  kRpmbCounter,
  kKeystoreRpmb,
  kPilClear,
  kRetain,
  kAllowProvision,
  kNoAutoprovision,
  kPenalty,
  kOptionCount
};

// Working copy that the readers change. It holds nothing usable until options_ready() has filled
// it.
cached_option g_options[kOptionCount];

constexpr cached_option kInitialOptions[kOptionCount] = {
    {kOemDir, "OEM_sec_wdog_bark_time", rule::value_or_default, 6000, false, 6000},
    {kOemDir, "OEM_sec_wdog_bite_time", rule::value_or_default, 22000, false, 22000},
    {kOemDir, "OEM_counter_enable_rpmb", rule::one_unless_zero, 1, false, 1},
    {kOemDir, "OEM_keystore_enable_rpmb", rule::one_unless_zero, 1, false, 1},
    {kOemDir, "OEM_pil_enable_clear_pil_region", rule::one_unless_zero, 1, false, 1},
    {kOemDir, "OEM_keystore_retain_wrong_passwd_attempt", rule::one_unless_zero, 1, false, 1},
    {kOemDir, "OEM_allow_rpmb_key_provision", rule::one_only_if_one, 0, false, 0},
    {kOemDir, "OEM_disable_rpmb_autoprovisioning", rule::one_only_if_one, 0, false, 0},
    {kOemDir, "OEM_keystore_wrong_passwd_penalty", rule::value, 2000, false, 2000},
};
bool g_options_ready = false;

bool g_gpu_cpz_done = false;
uint32_t g_gpu_cpz = 0;
bool g_rot_done = false;
uint8_t g_rot_apps = 0, g_rot_modem = 0;
// 0xFFFFFFFF means not yet checked, 1 that the masked fuse bits were read as zero, and 0 any other
// outcome, including a failed lookup or read.
uint32_t g_app_key_zero_state = 0xFFFFFFFFu;

// Copies the constant table once. Clearing g_options_ready is enough to drop every cached result,
// as the next reader copies the defaults again.
void options_ready() {
  if (g_options_ready) return;
  std::memcpy(g_options, kInitialOptions, sizeof(g_options));
  g_options_ready = true;
}

bool read_u32(const char *dir, const char *name, uint32_t *out) {
  DALPropHandle h{};
  if (zazez_oem_get_prop_handle(dir, &h) != 0) return false;
  return DAL_PropU32(h, name, out);
}

// A failed lookup returns the row's preset result. Otherwise the rule decides: a stored bark time
// of 0 gives 6000 and 8000 gives 8000; a stored 2 gives 1 for the RPMB counter switch, but 0 for
// key provisioning, which needs exactly 1; a stored penalty of 0 stays 0.
uint32_t cached(option_index i) {
  options_ready();
  cached_option &o = g_options[i];
  if (o.done) return o.result;
  o.done = true;
  uint32_t v = 0;
  if (!read_u32(o.dir, o.name, &v)) return o.result;
  switch (o.how) {
    case rule::value: o.result = v; break;
    case rule::value_or_default: o.result = v != 0 ? v : o.initial; break;
    case rule::one_unless_zero: o.result = v != 0 ? 1 : 0; break;
    case rule::one_only_if_one: o.result = v == 1 ? 1 : 0; break;
  }
  return o.result;
}

// The data pointer and length of a byte-sequence option.
int32_t data_option(const char *name, const void **data, uint32_t *length) {
  // Nothing is cached or copied: the caller gets the address held in the property value, and both
  // outputs stay untouched on failure.
  DALPropHandle h{};
  DALPropValue v{};
  if (data == nullptr || length == nullptr || zazez_oem_get_prop_handle(kOemDir, &h) != 0 ||
      DAL_GetPropValue(&h, name, 0, &v) != 0) {
    return 1;
  }
  *data = reinterpret_cast<const void *>(v.value);
  *length = v.length;
  return 0;
}

}  // namespace

// Tries the lookup with the extra argument first and falls back to the plain lookup by name. Any
// failure of both becomes -1, so callers need only test for nonzero.
int32_t zazez_oem_get_prop_handle(const char *name, DALPropHandle *out) {
  if (DAL_GetPropHandleByNameInDir(name, out, 3) == 0) return 0;
  return DAL_GetPropHandleByName(name, out) == 0 ? 0 : -1;
}

uint32_t zazez_oem_sec_wdog_bark_time() { return cached(kBark); }
uint32_t zazez_oem_sec_wdog_bite_time() { return cached(kBite); }
uint32_t zazez_is_rpmb_counter_enabled() { return cached(kRpmbCounter); }
uint32_t zazez_oem_keystore_rpmb_enabled() { return cached(kKeystoreRpmb); }
uint32_t zazez_oem_pil_clear_region_enabled() { return cached(kPilClear); }
uint32_t zazez_oem_keystore_retain_wrong_passwd_attempt() { return cached(kRetain); }
uint32_t zazez_oem_allow_rpmb_key_provision() { return cached(kAllowProvision); }
uint32_t zazez_oem_rpmb_autoprovisioning_disabled() { return cached(kNoAutoprovision); }
uint32_t zazez_oem_keystore_wrong_passwd_penalty() { return cached(kPenalty); }

// Returns the stored number unchanged, not reduced to 0 or 1. A missing directory and a missing
// option log different codes, and either leaves the answer at 0 for later calls too.
uint32_t zazez_oem_gpu_cpz_enabled() {
  if (g_gpu_cpz_done) return g_gpu_cpz;
  g_gpu_cpz_done = true;
  DALPropHandle h{};
  if (zazez_oem_get_prop_handle(kOemDir, &h) != 0) {
    zazez_log(3, "(%x)", 0x07000144u);
    return g_gpu_cpz;
  }
  uint32_t v = 0;
  if (!DAL_PropU32(h, "oem_enable_gpu_cpz", &v)) {
    zazez_log(3, "(%x)", 0x07000145u);
    return g_gpu_cpz;
  }
  g_gpu_cpz = v;
  return g_gpu_cpz;
}

// The flags are looked up once and then served from the cache. Only the call that fails to get the
// handle returns 1; later calls return 0 with both flags still 0.
int32_t zazez_oem_rot_transfer_enabled(uint8_t *apps, uint8_t *modem) {
  if (apps == nullptr || modem == nullptr) return 1;
  if (!g_rot_done) {
    g_rot_done = true;
    DALPropHandle h{};
    if (zazez_oem_get_prop_handle(kOemDir, &h) != 0) {
      *apps = g_rot_apps;
      *modem = g_rot_modem;
      return 1;
    }
    uint32_t v = 0;
    // The lookup's success is tested before v, so a missing option can't pick up a value left in v
    // by the other one. Any nonzero value counts as enabled.
    if (DAL_PropU32(h, "OEM_rot_enable_transfer_APPS", &v) && v != 0) g_rot_apps = 1;
    if (DAL_PropU32(h, "OEM_rot_enable_transfer_MODEM", &v) && v != 0) g_rot_modem = 1;
  }
  *apps = g_rot_apps;
  *modem = g_rot_modem;
  return 0;
}

int32_t zazez_oem_rot_pk_hash1_fuse_values(const void **data, uint32_t *length) {
  return data_option("OEM_rot_pk_hash1_fuse_values", data, length);
}

int32_t zazez_oem_rot_enc_key1_fuse_values(const void **data, uint32_t *length) {
  return data_option("OEM_rot_enc_key1_fuse_values", data, length);
}

// The two indexes are treated differently: a missing apps index leaves *apps as the caller set it
// and isn't an error, while a missing msa index returns 1, possibly after *apps was written.
int32_t zazez_oem_root_cert_index(uint32_t *apps, uint32_t *msa) {
  DALPropHandle h{};
  if (apps == nullptr || msa == nullptr || zazez_oem_get_prop_handle(kOemDir, &h) != 0) return 1;
  uint32_t v = 0;
  if (DAL_PropU32(h, "apps_root_cert_index", &v)) *apps = v;
  if (!DAL_PropU32(h, "msa_root_cert_index", &v)) return 1;
  *msa = v;
  return 0;
}

int32_t zazez_oem_apdp_devcfg_ver_addr(uint64_t *address) {
  uint32_t off = 0;
  if (address == nullptr || !read_u32(kOemDir, "oem_imem_apdp_devcfg_ver_offset", &off)) return 1;
  // 0xFFC is the last offset at which a 4-byte word fits a 0x1000-byte page, giving 0x08601FFC at
  // most. A larger offset leaves *address unchanged though the result is still 0, so the caller
  // should preset it.
  if (off <= 0xFFC) *address = 0x08601000ull + off;
  return 0;
}

int32_t zazez_oem_kdf_app_key_workaround(uint32_t *value) {
  uint32_t v = 0;
  if (value == nullptr || !read_u32(kOemDir, "OEM_kdf_app_key_workaround", &v)) return 1;
  *value = v;
  return 0;
}

// Returns 0 when the masked fuse bits are zero and 1 otherwise, the reverse of the cached state.
uint32_t zazez_oem_check_app_key_zero() {
  if (g_app_key_zero_state == 1) return 0;
  if (g_app_key_zero_state == 0) return 1;
  // Recorded before the lookups, so each early exit below leaves 1 as the answer for later calls
  // and the fuse isn't read again.
  g_app_key_zero_state = 0;
  uint32_t address = 0, mask = 0;
  DALPropHandle h{};
  if (zazez_oem_get_prop_handle(kOemDir, &h) != 0 || !DAL_PropU32(h, "OEM_force_app_key_zero_fuse_address", &address) ||
      !DAL_PropU32(h, "OEM_force_app_key_zero_fuse_mask", &mask)) {
    return 1;
  }
  uint32_t words[2] = {};
  uint32_t status = 0;
  // Both the call's result and the separate status must be zero before the words are used; the log
  // shows the first of them that is nonzero.
  const int32_t rc = zazez_fuse_read(address, 0, words, &status);
  if (rc != 0 || status != 0) {
    zazez_log(3, "(%x %lx %lx)", 1u, static_cast<unsigned long>(address),
              static_cast<unsigned long>(rc != 0 ? static_cast<uint32_t>(rc) : status));
    return 1;
  }
  // One set bit under the mask is enough to refuse: with mask 0x6, a word of 0x4 returns 1, while
  // 0x9 passes because its bits lie outside the mask.
  if ((words[0] & mask) != 0) {
    zazez_log(3, "(%x %lx %lx)", 3u, static_cast<unsigned long>(address), static_cast<unsigned long>(mask));
    return 1;
  }
  zazez_log(3, "(%x %lx %lx)", 2u, static_cast<unsigned long>(address), static_cast<unsigned long>(mask));
  g_app_key_zero_state = 1;
  return 0;
}

// The marker is written before the configuration is consulted, so it remains in the word whenever
// no list can be read.
int32_t zazez_oem_store_reset_reason(uint32_t reason) {
  auto *word = static_cast<uint32_t *>(zazez_port_phys_ptr(kResetReasonWord, 4));
  if (word == nullptr) return -1;
  *word = 0xDEADBEEF;
  DALPropHandle h{};
  if (zazez_oem_get_prop_handle(kOemDir, &h) != 0) return -1;
  DALPropValue v{};
  if (DAL_GetPropValue(&h, "OEM_reset_reason_list", 0, &v) != 0) return -1;
  if (v.length == 0 || v.value == 0) return 0;
  // {u32 count; 4 reserved bytes; u64 address of count pairs {reason; value}}.
  const auto *rec = reinterpret_cast<const uint8_t *>(v.value);
  uint32_t count = 0;
  uint64_t pairs = 0;
  std::memcpy(&count, rec, 4);
  std::memcpy(&pairs, rec + 8, 8);
  // An empty list keeps the marker.
  if (count == 0 || pairs == 0) return 0;
  const auto *p = reinterpret_cast<const uint32_t *>(pairs);
  for (uint32_t i = 0; i < count; ++i) {
    // The first match wins, and the last pair also serves as the default. With pairs {1; 10} and
    // {2; 20}, reason 1 stores 10 and an unlisted 7 stores 20.
    if (p[2 * i] == reason || i + 1 == count) {
      *word = p[2 * i + 1];
      break;
    }
  }
  return 0;
}

// Writes a record of type (4 bytes), length (4 bytes) and data to `out`. The shared "appbaselib"
// directory is searched first, so its entry hides one of the same name and id in the current app's
// own directory.
int32_t sekra_sys_get_config_prop(const char *name, uint32_t name_len, uint32_t id, void *out, uint32_t out_size,
                                  uint32_t *used) {
  // One byte more than the longest accepted name, so the zero fill always terminates the copy.
  char buf[65] = {};
  if (out == nullptr || out_size == 0 || used == nullptr || name_len > 64) return 1;
  if (name != nullptr) std::memcpy(buf, name, name_len);
  DALPropHandle h{};
  DALPropValue v{};
  if (zazez_oem_get_prop_handle("appbaselib", &h) != 0) return 3;
  if (DAL_GetPropValue(&h, buf, id, &v) != 0) {
    const char *app = sekra_get_current_app_name();
    if (app == nullptr || zazez_oem_get_prop_handle(app, &h) != 0) return 3;
    if (DAL_GetPropValue(&h, buf, id, &v) != 0) return 4;
  }
  // Added in 64 bits because a length such as 0xFFFFFFFC would wrap to 4 and pass the size check.
  // *used is set before that check, so a caller that gets 2 can learn the size to offer.
  const uint64_t need = uint64_t{v.length} + 8;
  *used = static_cast<uint32_t>(need);
  if (need > out_size) return 2;
  auto *o = static_cast<uint8_t *>(out);
  std::memcpy(o, &v.type, 4);
  std::memcpy(o + 4, &v.length, 4);
  // Can't underflow: the check above ensures that out_size is at least 8.
  const uint32_t room = out_size - 8;
  uint32_t copied = 0;
  // For this type v.value holds the number itself, whereas the other accepted types hold an
  // address to copy from. At most 4 bytes are copied, so a recorded length of 8 ends in result 5.
  if (v.type == DAL_PROP_U32) {
    copied = v.length < 4 ? v.length : 4;
    if (copied > room) copied = room;
    std::memcpy(o + 8, &v.value, copied);
  } else if (v.type == DAL_VALUE_STRING || v.type == DAL_VALUE_BYTES || v.type == DAL_VALUE_RECORD) {
    copied = v.length < room ? v.length : room;
    if (copied != 0 && v.value != 0) std::memcpy(o + 8, reinterpret_cast<const void *>(v.value), copied);
  } else {
    return 6;
  }
  return copied == v.length ? 0 : 5;
}

// A null `out` is accepted and the result is 0 either way, so the caller learns the setting only
// through the byte.
int32_t sekra_sys_is_rpmb_counter_on(uint8_t *out) {
  if (out != nullptr) *out = static_cast<uint8_t>(zazez_is_rpmb_counter_enabled() & 1);
  return 0;
}

int32_t sekra_sys_return_zero(const void *, uint32_t, void *, uint32_t) { return 0; }

// Returns every cached answer to its state before first use, so the next call of each reader
// consults the configuration again.
void zazez_oem_options_reset() {
  g_options_ready = false;
  g_gpu_cpz_done = false;
  g_gpu_cpz = 0;
  g_rot_done = false;
  g_rot_apps = g_rot_modem = 0;
  g_app_key_zero_state = 0xFFFFFFFFu;
}
