// The built-in configuration (directory 1 for SoC family 0x200B): its
// platform table, directory record, named-device table and property blob,
// laid out once in kernel memory from the device lists below.
#include <cstring>

#include "secure/kernel/boot/ac/xpu2.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
// Records of the drivers whose tables the built-in configuration serves.
#include "secure/kernel/drivers/bam/bam.h"
#include "secure/kernel/drivers/buserr/buserr.h"

namespace {

enum kind : uint8_t { kU32, kStr, kInline, kSeq, kStruct, kStructId };

struct bprop {
  const char *name;
  kind k;
  uint32_t u;
  const char *str;
  const uint8_t *bytes;
  uint32_t n;  // bytes or words
  const uint32_t *words;
  const uint8_t *record = nullptr;  // struct record contents
  void (*fill)(uint8_t *at) = nullptr;  // writes a record that holds addresses into itself
};

struct bdev {
  uint32_t id;       // numbered device, or 0 with a name
  const char *name;  // named device
  const bprop *props;
  uint32_t count;
};

constexpr bprop U(const char *n, uint32_t v) { return {n, kU32, v, nullptr, nullptr, 0, nullptr}; }
constexpr bprop S(const char *n, const char *s) { return {n, kStr, 0, s, nullptr, 0, nullptr}; }
constexpr bprop B(const char *n, const uint8_t *b, uint32_t c) { return {n, kInline, 0, nullptr, b, c, nullptr}; }
constexpr bprop W(const char *n, const uint32_t *w, uint32_t c) { return {n, kSeq, 0, nullptr, nullptr, c, w}; }
constexpr bprop R(const char *n, const uint8_t *rec, uint32_t len) { return {n, kStruct, 0, nullptr, nullptr, len, nullptr, rec}; }
// A struct record keyed by a numeric property id.
bprop RI(uint32_t id, const void *rec, uint32_t len) {
  return {nullptr, kStructId, id, nullptr, nullptr, len, nullptr, static_cast<const uint8_t *>(rec)};
}
// A record that holds addresses of its own parts, written where it is placed.
constexpr bprop RF(const char *n, uint32_t len, void (*fill)(uint8_t *)) {
  return {n, kStruct, 0, nullptr, nullptr, len, nullptr, nullptr, fill};
}

#define I2C_BUS(IDX, IRQ, BASE, BLSP, APPS, AHB, SDA, SCL)                                     \
  {U("CHIP_BUS_INDEX", IDX), U("CHIP_IRQ_NUM", IRQ), U("CHIP_VIK_BASE_ADDR", BASE),          \
   U("CHIP_APPS_CLK_FREQ_KHZ", 19200), U("CHIP_BLSP_NUM", BLSP), U("SW_ENABLE_INTERRUPTS", 0), \
   S("I2CVIK_APPS_CLK", APPS), S("I2CVIK_AHB_CLK", AHB), S("I2CVIK_GPIO_SDA", SDA),           \
   S("I2CVIK_GPIO_SCL", SCL)}

const bprop kBus0[] = I2C_BUS(0, 0x7F, 0x78B5000, 1, "gcc_blsp1_vik1_i2c_apps_clk", "gcc_blsp1_ahb_clk", "blsp_i2c_sda[1]", "blsp_i2c_scl[1]");
const bprop kBus1[] = I2C_BUS(1, 0x80, 0x78B6000, 1, "gcc_blsp1_vik2_i2c_apps_clk", "gcc_blsp1_ahb_clk", "blsp_i2c_sda[2]", "blsp_i2c_scl[2]");
const bprop kBus2[] = I2C_BUS(2, 0x81, 0x78B7000, 1, "gcc_blsp1_vik3_i2c_apps_clk", "gcc_blsp1_ahb_clk", "blsp_i2c_sda[3]", "blsp_i2c_scl[3]");
const bprop kBus3[] = I2C_BUS(3, 0x82, 0x78B8000, 1, "gcc_blsp1_vik4_i2c_apps_clk", "gcc_blsp1_ahb_clk", "blsp_i2c_sda[4]", "blsp_i2c_scl[4]");
const bprop kBus4[] = I2C_BUS(4, 0x14B, 0x7AF5000, 2, "gcc_blsp2_vik1_i2c_apps_clk", "gcc_blsp2_ahb_clk", "blsp_i2c_sda[5]", "blsp_i2c_scl[5]");
const bprop kBus5[] = I2C_BUS(5, 0x14C, 0x7AF6000, 2, "gcc_blsp2_vik2_i2c_apps_clk", "gcc_blsp2_ahb_clk", "blsp_i2c_sda[6]", "blsp_i2c_scl[6]");
const bprop kBus6[] = I2C_BUS(6, 0x14D, 0x7AF7000, 2, "gcc_blsp2_vik3_i2c_apps_clk", "gcc_blsp2_ahb_clk", "blsp_i2c_sda[7]", "blsp_i2c_scl[7]");
const bprop kBus7[] = I2C_BUS(7, 0x14E, 0x7AF8000, 2, "gcc_blsp2_vik4_i2c_apps_clk", "gcc_blsp2_ahb_clk", "blsp_i2c_sda[8]", "blsp_i2c_scl[8]");
#undef I2C_BUS

const uint32_t kTargetCfg[] = {0x200B, 0x00010000};
const bprop kGlobal[] = {U("DalEnv", 0x10000001), W("TargetCfg", kTargetCfg, 2),
                         U("GlbCtxtHWMutexNumber", 9)};

// Interconnect records: the DDR region [0x10000000, 0x100000000), the bus
// interface's hardware record (base, QoS clock, five revision fields, three
// segments per channel), the channel map and the safe-reset segment.
const uint8_t g_icb_regions[16] = {0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
const uint8_t g_icb_hal[40] = {0, 0, 0x40, 0, 0, 0, 0, 0, 0x00, 0x4B, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
const uint8_t g_icb_channels[4] = {0, 0, 0, 0};
const uint8_t g_icb_safe[32] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0x10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
// The boot chain's segment programming of the memory controller, not read
// by the kernel: a count, then {register offset from the controller's base,
// value} pairs. Segment 0 of channel 0 decodes 1 GB of DDR from 0x80000000;
// segments 1 and 2 stay disabled.
const uint32_t g_icb_config_data[13] = {6,      0x2200, 0x80000001, 0x2208, 0xC0000000, 0x2210, 0,
                                        0x2218, 0,      0x2220,     0,      0x2228,     0};
const bprop kIcbBoot[] = {R("icb_config_data", reinterpret_cast<const uint8_t *>(g_icb_config_data), sizeof(g_icb_config_data)),
                          U("num_channels", 1), U("num_segments", 3), U("map_ddr_region_count", 1),
                          R("map_ddr_regions", g_icb_regions, 16), R("bimc_hal_info", g_icb_hal, 40),
                          R("channel_map", g_icb_channels, 4), R("safe_reset_seg", g_icb_safe, 32)};
const uint32_t kAltPlatforms[] = {0xB, 0, 0xA, 1, 0x20, 1};
const bprop kAltPlat[] = {W("ALTERNATE_PLATFORMS", kAltPlatforms, 6)};

#define VIK(IDX, PROTO, PINS, NPINS, RG, PERSIST, CORE)                                       \
  {U("CHIP_BUS_INDEX", IDX), U("BUS_PROTOCOL", PROTO), U("IS_GPIO_PROTECTED", 0),            \
   B("GPIO_NUMBERS", PINS, NPINS), B("GPIO_RG_INDEX", RG, 1), U("SUBSYSTEM_ID", 3),          \
   U("IS_PERSISTENT", PERSIST), U("CORE_RG_INDEX", CORE)}
const uint8_t kPins10[] = {10, 11};
const uint8_t kPins0[] = {0, 1, 2, 3};
const uint8_t kPins135[] = {135, 136, 137, 138};
const uint8_t kPins20[] = {20, 21, 22, 23};
const uint8_t kRg0[] = {0};
const uint8_t kRg14[] = {14};
const uint8_t kRg15[] = {15};
const bprop kVik3Alt1[] = VIK(2, 1, kPins10, 2, kRg0, 0, 11);
const bprop kVik1Alt2[] = VIK(0, 0, kPins0, 4, kRg14, 1, 9);
const bprop kVik3Alt2[] = VIK(2, 1, kPins10, 2, kRg0, 0, 11);
const bprop kVik7Alt2[] = VIK(6, 0, kPins135, 4, kRg15, 1, 11);
const bprop kVik6Alt2[] = VIK(5, 0, kPins20, 4, kRg0, 0, 10);
#undef VIK

// Access-control units by XPU id: the unit context records of the XPU2
// layer (register base and name; identification read at init).
#define XPU(BASE, NAME, MSB) {BASE, NAME, ZAZEZ_XPU_INVALID, 0, 0, 0, 0, MSB, 0, 0}
const zazez_xpu2_ctx kXpuCtx[] = {
    XPU(0x44a000, "BIMC_MPU0", 0),     XPU(0x7882000, "BAM_BLSP1_DMA", 0), XPU(0x7ac2000, "BAM_BLSP2_DMA", 0),
    XPU(0x702000, "CRYPTO0_BAM", 0),   XPU(0x4b0000, "DEHR", 0),           XPU(0xa21f000, "WCSS_APU", 0),
    XPU(0x200e000, "PMIC_ARB", 0),     XPU(0x2e000, "PCNOC_CFG", 0),       XPU(0x33000, "RPM_CFG", 0),
    XPU(0x2d000, "SNOC_CFG", 0),       XPU(0x1880000, "CLK_CTL", 0),       XPU(0x4a7000, "MPM2", 0),
    XPU(0x4000000, "MSS", 0),          XPU(0x287000, "RPM_APU", 0),        XPU(0xae000, "SEC_CTRL_APU", 0),
    XPU(0x1936000, "TCSR_REGS", 0),    XPU(0x1df0000, "VCORE0", 0),        XPU(0x1ff000, "BOOT_ROM", 0),
    XPU(0x35000, "MCDMA", 0),          XPU(0x36000, "GPS", 0),             XPU(0x53000, "IMEM_MPU", 20),
    XPU(0x37000, "ZDSP", 0),           XPU(0x34000, "TCU", 0),             XPU(0x1300000, "TLMM", 0),
    XPU(0xc064000, "LPASS_TOP", 0),    XPU(0x7806000, "SDC1_SDCC_ICE", 0), XPU(0x7902000, "IPA_BAM_NDP", 0),
    XPU(0x32000, "ZXPCNOC_CFG", 0),    XPU(0x1c61000, "GPUX_XPU", 0),      XPU(0x38000, "IPA", 0),
};
#undef XPU
constexpr uint32_t kXpuIds[] = {0x3,  0x2D, 0x2E, 0x6,  0x8,  0x42, 0x37, 0x69, 0x6B, 0x45,
                                0x9,  0x27, 0x28, 0x39, 0x3C, 0x3F, 0x1F, 0x5,  0x6C, 0x6D,
                                0x2A, 0x6E, 0x6F, 0x40, 0x12, 0x7D, 0x86, 0x88, 0x89, 0x48};
static_assert(sizeof(kXpuIds) / sizeof(kXpuIds[0]) == sizeof(kXpuCtx) / sizeof(kXpuCtx[0]), "one record per id");
#define XR(i) RI(kXpuIds[i], &kXpuCtx[i], sizeof(zazez_xpu2_ctx))
const bprop kXpu2[] = {XR(0),  XR(1),  XR(2),  XR(3),  XR(4),  XR(5),  XR(6),  XR(7),  XR(8),  XR(9),
                       XR(10), XR(11), XR(12), XR(13), XR(14), XR(15), XR(16), XR(17), XR(18), XR(19),
                       XR(20), XR(21), XR(22), XR(23), XR(24), XR(25), XR(26), XR(27), XR(28), XR(29)};
#undef XR

// VMID mapping table instances: 16-byte records {u64 register base; the
// identification fields, filled in when the instance is configured}. The
// register windows are 4 KB at 0x01980000 + 0x1000 x instance.
#define VMIDMT_REC(INST) \
  {0x00, static_cast<uint8_t>(0x10 * ((INST) & 0xF)), static_cast<uint8_t>(0x98 + ((INST) >> 4)), 0x01, 0, 0, 0, 0, \
   0, 0, 0, 0, 0, 0, 0, 0}
const uint8_t g_vmidmt_24[16] = VMIDMT_REC(24);
const uint8_t g_vmidmt_2[16] = VMIDMT_REC(2);
const uint8_t g_vmidmt_4[16] = VMIDMT_REC(4);
const uint8_t g_vmidmt_35[16] = VMIDMT_REC(35);
const uint8_t g_vmidmt_25[16] = VMIDMT_REC(25);
const uint8_t g_vmidmt_40[16] = VMIDMT_REC(40);
#undef VMIDMT_REC
const bprop kVmidmt[] = {RI(0x18, g_vmidmt_24, 16), RI(0x2, g_vmidmt_2, 16),   RI(0x4, g_vmidmt_4, 16),
                         RI(0x23, g_vmidmt_35, 16), RI(0x19, g_vmidmt_25, 16), RI(0x28, g_vmidmt_40, 16)};

// The BAM target table and the bus-error source records: kernel data whose
// records point at the drivers' own tables.
uint32_t bam_tgt_bytes() {
  uint32_t n = 0;
  bam_builtin_targets(&n);
  return n;
}
const bprop kBam[] = {R("bam_tgt_config", reinterpret_cast<const uint8_t *>(bam_builtin_targets(nullptr)),
                        bam_tgt_bytes())};
const bprop kAbtProps[] = {R("ABT_Propdata", reinterpret_cast<const uint8_t *>(buserr_builtin_abt()),
                             sizeof(ABT_PropData))};
const bprop kNocProps[] = {R("NOCError_Propdata", reinterpret_cast<const uint8_t *>(buserr_builtin_noc()),
                             sizeof(NOC_PropData))};
const bprop kBimcProps[] = {R("BIMCError_Propdata", reinterpret_cast<const uint8_t *>(buserr_builtin_bimc()),
                              sizeof(BIMC_PropData))};

// The SPMI bus configuration: one bus on the PMIC arbiter at 0x02000000
// with its peripheral and channel tables, the arbiter's parameters and its
// clock record, all in one record of the directory (the bus driver keeps its
// run-time tables there): the configuration record first.
struct spmi_builtin {
  uint8_t config[32];    // EE, interrupts flag, 14 reserved, bus count, 7 reserved, bus records
  uint8_t bus[48];       // base, index, reserved channel, cursor, flags, four table addresses
  uint16_t periph[256];  // head channel per peripheral id, 0x200 = none
  uint16_t channels[256];
  uint16_t params[8];
  uint8_t clock[48];     // region name, serial and AHB clock names, ids and their flags
  char names[48];
};

void put64(uint8_t *p, uint64_t v);

void fill_spmi(uint8_t *at) {
  auto *r = reinterpret_cast<spmi_builtin *>(at);
  auto addr = [](const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };
  r->config[0] = 1;   // EE, overwritten from "owner" at load
  r->config[16] = 1;  // one bus
  put64(r->config + 24, addr(r->bus));
  put64(r->bus + 0, 0x02000000);
  const uint16_t reserved = 0xFF;
  std::memcpy(r->bus + 10, &reserved, 2);
  r->bus[14] = 1;  // the reserved channel is kept out of use
  put64(r->bus + 16, addr(r->periph));
  put64(r->bus + 24, addr(r->channels));
  put64(r->bus + 32, addr(r->params));
  put64(r->bus + 40, addr(r->clock));
  for (uint16_t &e : r->periph) e = 0x200;
  for (uint16_t &e : r->channels) e = 0x401F;
  const uint16_t params[8] = {256, 5, 4, 4, 7, 0x100, 0xFF, 8};
  std::memcpy(r->params, params, sizeof(params));
  std::memcpy(r->names, "PMIC_ARB\0gcc_spmi_ser_clk\0gcc_spmi_ahb_clk", 43);
  put64(r->clock + 0, addr(r->names));
  put64(r->clock + 16, addr(r->names + 9));
  put64(r->clock + 24, addr(r->names + 26));
}

const bprop kSpmi[] = {U("owner", 1), RF("spmi_devices", sizeof(spmi_builtin), fill_spmi)};

// Anti-rollback versions read from fuses: {image type, fuse word, shift,
// mask}; a version is the number of set bits of its fields. The fields are
// those the fuse version counters blow (read in the corrected fuse rows);
// the last two rows name no image type.
const uint32_t g_image_version[44] = {
    0,          0xA4138, 1,  0xFFE,       7,          0xA4138, 12, 0x3FFF000,  21,  0xA4144, 12,
    0xFFF000,   10,      0xA4144, 4,      0xFF0,      9,       0xA413C, 18,   0xFFFC0000, 9,   0xA4140,
    0,          0xFFFFFFFF, 9,   0xA4144, 0,          0xF,     5,       0xA414C, 13,  0xFFE000, 512,
    0xA414C,    8,       0x1F00, 0x7FFFFFFF, 0xA4138, 0,      0,       0x7FFFFFFF, 0xA4138, 0,   0};
static_assert(sizeof(g_image_version) == 176, "eleven 16-byte rows");
const bprop kAntiRollback[] = {R("image_version", reinterpret_cast<const uint8_t *>(g_image_version), 176)};
const bprop kImgAuth[] = {U("pil_supported_in_hyp", 0)};
// The loader's windows: secure apps in 64 MB from 0xA0000000 (where the
// rich OS places the app region; an app region of at most 64 MB fits),
// peripheral firmware in 64 MB from 0x88000000. A loaded configuration's
// "/tz/oem" replaces them.
const bprop kTzOem[] = {U("OEM_pil_secure_app_load_region_start", 0xA0000000),
                        U("OEM_pil_secure_app_load_region_size", 0x04000000),
                        U("OEM_pil_subsys_load_region_start", 0x88000000),
                        U("OEM_pil_subsys_load_region_size", 0x04000000)};

#define DEV(ID, P) {ID, nullptr, P, sizeof(P) / sizeof(P[0])}
#define NAMED(N, P) {0, N, P, sizeof(P) / sizeof(P[0])}
#define EMPTY(N) {0, N, nullptr, 0}
const bdev kDevices[] = {
    DEV(0x02000021, kBus0), DEV(0x02000022, kBus1), DEV(0x02000023, kBus2), DEV(0x02000024, kBus3),
    DEV(0x02000025, kBus4), DEV(0x02000064, kBus5), DEV(0x020000C6, kBus6), DEV(0x020000C7, kBus7),
    DEV(0, kGlobal),
    NAMED("/dev/icbcfg/boot", kIcbBoot),
    NAMED("/dev/ABTimeout", kAbtProps),
    NAMED("/dev/NOCError", kNocProps),
    NAMED("/dev/BIMCError", kBimcProps),
    NAMED("ALTERNATE_PLAT_GLOBAL_PROP", kAltPlat),
    NAMED("/dev/buses/vik/blsp_vik_3_alt1", kVik3Alt1),
    NAMED("/dev/buses/vik/blsp_vik_1_alt2", kVik1Alt2),
    NAMED("/dev/buses/vik/blsp_vik_3_alt2", kVik3Alt2),
    NAMED("/dev/buses/vik/blsp_vik_7_alt2", kVik7Alt2),
    NAMED("/dev/buses/vik/blsp_vik_6_alt2", kVik6Alt2),
    NAMED("DALDEVICEID_SPMI_DEVICE", kSpmi),
    NAMED("/core/hwengines/bam", kBam),
    NAMED("/dev/vmidmt", kVmidmt),
    NAMED("/dev/xpu2", kXpu2),
    NAMED("/secboot/anti_rollback", kAntiRollback),
    NAMED("/sekra/img_auth", kImgAuth),
    NAMED("/tz/oem", kTzOem),
};
#undef DEV
#undef NAMED
#undef EMPTY
constexpr uint32_t kDeviceCount = sizeof(kDevices) / sizeof(kDevices[0]);
constexpr uint32_t kNumbered = 9;
constexpr uint32_t kNamed = kDeviceCount - kNumbered;

constexpr uint32_t kAreaSize = 24576;
alignas(8) uint8_t g_area[kAreaSize];
bool g_built = false;

// One section of the blob being assembled.
struct section {
  uint8_t *buf;
  uint32_t cap;
  uint32_t used;
};

void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

// Offset of a NUL-terminated text in a section, adding it when absent.
uint32_t intern(section &s, const char *text) {
  const uint32_t len = static_cast<uint32_t>(std::strlen(text));
  for (uint32_t off = 0; off < s.used;) {
    const char *t = reinterpret_cast<const char *>(s.buf + off);
    const uint32_t tl = static_cast<uint32_t>(std::strlen(t));
    if (tl == len && std::memcmp(t, text, len) == 0) return off;
    off += tl + 1;
  }
  const uint32_t off = s.used;
  std::memcpy(s.buf + off, text, len + 1);
  s.used += len + 1;
  return off;
}

void emit(section &s, const void *p, uint32_t n) {
  std::memcpy(s.buf + s.used, p, n);
  s.used += n;
}

void build() {
  static uint8_t names_buf[1024], strings_buf[1024], words_buf[256], lists_buf[4096];
  section names{names_buf, sizeof(names_buf), 0};
  section strings{strings_buf, sizeof(strings_buf), 0};
  section words{words_buf, sizeof(words_buf), 0};
  section lists{lists_buf, sizeof(lists_buf), 0};
  uint32_t list_at[kDeviceCount] = {};
  const bprop *struct_rec[64] = {};
  uint32_t struct_count = 0;
  // Entries carry section-relative offsets; the sections' places in the blob
  // are fixed afterwards and added where the entry needs an absolute one.
  for (uint32_t d = 0; d < kDeviceCount; ++d) {
    list_at[d] = lists.used;
    for (uint32_t i = 0; i < kDevices[d].count; ++i) {
      const bprop &p = kDevices[d].props[i];
      const uint32_t key = p.k == kStructId ? (p.u & 0x7FFFFFu) : 0x800000u | intern(names, p.name);
      switch (p.k) {
        case kU32: {
          const uint32_t e[2] = {(DAL_PROP_U32 << 24) | key, p.u};
          emit(lists, e, 8);
          break;
        }
        case kStr: {
          const uint32_t e[2] = {(DAL_PROP_STRING << 24) | key, intern(strings, p.str)};
          emit(lists, e, 8);
          break;
        }
        case kInline: {
          const uint32_t h = (DAL_PROP_INLINE_BYTES << 24) | key;
          emit(lists, &h, 4);
          uint8_t body[256] = {};
          body[0] = static_cast<uint8_t>(p.n - 1);
          std::memcpy(body + 1, p.bytes, p.n);
          emit(lists, body, ((p.n + 1) + 3) & ~3u);
          break;
        }
        case kStruct:
        case kStructId: {
          const uint32_t e[2] = {(DAL_PROP_STRUCT << 24) | key, struct_count};
          if (struct_count == sizeof(struct_rec) / sizeof(struct_rec[0])) break;
          struct_rec[struct_count++] = &p;
          emit(lists, e, 8);
          break;
        }
        case kSeq: {
          const uint32_t e[2] = {(DAL_PROP_U32_SEQ << 24) | key, words.used};
          const uint32_t n1 = p.n - 1;
          emit(words, &n1, 4);
          emit(words, p.words, 4 * p.n);
          emit(lists, e, 8);
          break;
        }
      }
    }
    const uint32_t end = DAL_PROP_END;
    emit(lists, &end, 4);
  }
  // Area: platform table (row and end row), directory record, named table,
  // device names, then the blob.
  uint8_t *table = g_area;
  uint8_t *dir = g_area + 64;
  uint8_t *named = dir + 32;
  uint32_t pos = 64 + 32 + 40 * kNamed;
  uint64_t name_addr[kDeviceCount] = {};
  for (uint32_t d = kNumbered; d < kDeviceCount; ++d) {
    const uint32_t len = static_cast<uint32_t>(std::strlen(kDevices[d].name)) + 1;
    std::memcpy(g_area + pos, kDevices[d].name, len);
    name_addr[d] = reinterpret_cast<uintptr_t>(g_area + pos);
    pos += len;
  }
  pos = (pos + 7) & ~7u;
  uint8_t *blob = g_area + pos;
  const uint32_t names_off = 24 + 8 * kNumbered;
  const uint32_t strings_off = names_off + names.used;
  const uint32_t bytes_off = (strings_off + strings.used + 3) & ~3u;
  const uint32_t words_off = bytes_off;  // no byte sequences
  const uint32_t lists_off = (words_off + words.used + 3) & ~3u;
  const uint32_t total = lists_off + lists.used;
  put32(blob + 0, total);
  put32(blob + 4, names_off);
  put32(blob + 8, strings_off);
  put32(blob + 12, bytes_off);
  put32(blob + 16, words_off);
  put32(blob + 20, kNumbered);
  for (uint32_t d = 0; d < kNumbered; ++d) {
    put32(blob + 24 + 8 * d, kDevices[d].id);
    put32(blob + 28 + 8 * d, lists_off + list_at[d]);
  }
  std::memcpy(blob + names_off, names.buf, names.used);
  std::memcpy(blob + strings_off, strings.buf, strings.used);
  std::memcpy(blob + words_off, words.buf, words.used);
  std::memcpy(blob + lists_off, lists.buf, lists.used);
  for (uint32_t d = kNumbered; d < kDeviceCount; ++d) {
    uint8_t *e = named + 40 * (d - kNumbered);
    std::memset(e, 0, 40);
    put64(e, name_addr[d]);
    put32(e + 8, DAL_Djb2(kDevices[d].name));
    put32(e + 12, lists_off + list_at[d]);
  }
  // The struct table behind the blob, the records behind it (copied into
  // the directory's own memory, where their users may keep state).
  uint8_t *stab = blob + ((total + 7) & ~7u);
  uint8_t *rec = stab + 16 * struct_count;
  for (uint32_t i = 0; i < struct_count; ++i) {
    if (rec + ((struct_rec[i]->n + 7) & ~7u) > g_area + kAreaSize) {
      struct_count = i;  // the area is full: the later records are not in the directory
      break;
    }
    put32(stab + 16 * i, struct_rec[i]->n);
    put32(stab + 16 * i + 4, 0);
    if (struct_rec[i]->fill != nullptr) {
      std::memset(rec, 0, struct_rec[i]->n);
      struct_rec[i]->fill(rec);
    } else {
      std::memcpy(rec, struct_rec[i]->record, struct_rec[i]->n);
    }
    put64(stab + 16 * i + 8, reinterpret_cast<uintptr_t>(rec));
    rec += (struct_rec[i]->n + 7) & ~7u;
  }
  put64(dir + 0, reinterpret_cast<uintptr_t>(blob));
  put64(dir + 8, struct_count != 0 ? reinterpret_cast<uintptr_t>(stab) : 0);
  put32(dir + 16, kNamed);
  put32(dir + 20, 0);
  put64(dir + 24, reinterpret_cast<uintptr_t>(named));
  std::memset(table, 0, 64);
  put32(table, DAL_BUILTIN_FAMILY);
  put64(table + 8, reinterpret_cast<uintptr_t>(dir));
  g_built = true;
}

}  // namespace

const DALPlatformRow *DAL_BuiltinPlatformTable() {
  if (!g_built) build();
  return reinterpret_cast<const DALPlatformRow *>(g_area);
}

const uint8_t *DAL_BuiltinArea(uint64_t *size) {
  if (!g_built) build();
  if (size != nullptr) *size = kAreaSize;
  return g_area;
}
