/*
 * Finds the PMICs behind the SPMI device, programs the arbiter from platform properties, sets PMIC
 * reset actions and requests the fuse-programming rail. The static g_arb holds the device handle,
 * the identity table and the one-time checks, while g_rail holds the loaded rail. Attaching must
 * come first because register access needs the handle, and detection second because the choice of
 * property device and reset table depends on the models found. Both steps are remembered, so the
 * arbiter set-up and the reset configuration can each start with them.
 */
#include "secure/kernel/drivers/pmic/pmic_arb.h"

#include <initializer_list>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/pmic/spmi_cfg.h"
#include "secure/kernel/drivers/rpm/rpm.h"
#include "secure/kernel/drivers/smem/smem.h"

namespace {

constexpr uint32_t kRailLdoa = 0x616F646C;  // "ldoa"
constexpr uint32_t kRailLdob = 0x626F646C;  // "ldob"
constexpr uint32_t kRailData = 108;

// The off and on pointers refer into the property data and are not copies, so that data must
// outlive the loaded rail.
struct rail {
  bool configured;
  uint32_t id;
  uint32_t type;
  const uint8_t *off;
  const uint8_t *on;
};
rail g_rail{};

constexpr uint32_t kPmics = 7;
constexpr uint32_t kNoModel = 0x7FFFFFFF;

// A PMIC that did not answer keeps model 0 and slave 0xFFFFFFFF after detection.
struct identity {
  uint32_t model, revision, metal, slave;
};
// The attached flag gates bus access and detected gates the identity table. The flags
// reset_checked and single_register are worked out once, by the first pmic_set_reset_type call
// that gets through its checks.
struct arb_state {
  DALHandle spmi;
  bool attached;
  bool detected;
  bool reset_checked;
  bool single_register;
  identity id[kPmics];
};
arb_state g_arb{};

// Owner execution environment to the VMID mask of its resource groups.
constexpr uint32_t kOwnerPerm[6] = {0x8, 0x4, 0x10, 0x20, 0x2, 0x8000};

// Reset-action tables [mode][PMIC]; 15 leaves the PMIC unchanged.
constexpr uint8_t kResetDefault[3][kPmics] = {{0, 0, 0, 0, 0, 0, 0}, {4, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}};
// Differs from the default table only for PMIC 1, which is left unchanged in modes 1 and 2.
constexpr uint8_t kResetSpecial[3][kPmics] = {{0, 0, 0, 0, 0, 0, 0}, {4, 15, 0, 0, 0, 0, 0}, {1, 15, 0, 0, 0, 0, 0}};
// An entry of 0 is a real action, not a skip: it selects the first code of kAuxCode. Only 15
// leaves a PMIC alone.
constexpr uint8_t kResetAux[3][kPmics] = {{15, 15, 0, 0, 0, 0, 0}, {15, 15, 0, 0, 0, 0, 0}, {15, 15, 0, 0, 0, 0, 0}};

// Reset codes of the values 0-14; 0xFF is refused.
constexpr uint8_t kResetCode[15] = {1, 4, 5, 6, 7, 8, 8, 9, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 15};
// Differs from kResetCode only at value 6, which is refused here but gives code 8 there.
constexpr uint8_t kAuxCode[15] = {1, 4, 5, 6, 7, 8, 0xFF, 9, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 15};

const DALDeviceHandle *spmi_dev() { return reinterpret_cast<const DALDeviceHandle *>(g_arb.spmi); }

// Meaningful only after detection. Before it, pmic_get_model returns 0x7FFFFFFF and the answer is
// false on every platform.
bool special_platform() {
  return zazez_get_chip_id() == 68 && zazez_smem_item137_value() == 338 && pmic_get_model(1) == 37;
}

uint32_t rail_request(const uint8_t *data) {
  if (!g_rail.configured) return PMIC_ARB_NO_RAIL;
  // The request's own result is not looked at.
  (void)zazez_rpm_send_request(g_rail.type, g_rail.id, 0, data, kRailData);
  return PMIC_ARB_OK;
}

}  // namespace

int32_t pmic_get_props(const char *name, DALPropHandle *out) {
  for (uint32_t dir : {3u, 1u, 2u}) {
    if (DAL_GetPropHandleByNameInDir(name, out, dir) == 0) return 0;
  }
  return -1;
}

void pmic_zfprom_rail_load() {
  // Clearing first means that each early return below leaves no rail, rather than a stale one from
  // an earlier load.
  g_rail = rail{};
  DALPropHandle h{};
  if (pmic_get_props("/tz/pmic", &h) != 0) return;
  uint32_t id = 0, type = 0;
  DALPropValue data{};
  if (!DAL_PropU32(h, "ZFPROM_rail_id", &id) || !DAL_PropU32(h, "ZFPROM_rail_type", &type) ||
      DAL_GetPropValue(&h, "pam_zfprom_rail", 0, &data) != 0 || data.value == 0 || data.length < 2 * kRailData) {
    return;
  }
  if (type != kRailLdoa && type != kRailLdob) return;
  const auto *p = reinterpret_cast<const uint8_t *>(data.value);
  // The property holds two 108-byte request bodies back to back: switch-off at offset 0 and
  // switch-on at offset 108. The length check above for 216 bytes keeps both inside the data.
  g_rail = rail{true, id, type, p, p + kRailData};
}

uint32_t pmic_zfprom_rail_on() { return rail_request(g_rail.on); }
uint32_t pmic_zfprom_rail_off() { return rail_request(g_rail.off); }

void pmic_arb_reset() {
  g_rail = rail{};
  // Detach while the handle is still known; the next line erases it.
  if (g_arb.attached) DAL_DeviceDetach(g_arb.spmi);
  g_arb = arb_state{};
}

// Repeated calls return at once. The handle is stored only after the open succeeded, so the
// attached flag implies an opened device, and a failed open gives the attachment back.
uint32_t pmic_spmi_attach() {
  if (g_arb.attached) return PMIC_ARB_OK;
  DALHandle h = 0;
  if (DAL_DeviceAttachExByName(nullptr, "DALDEVICEID_SPMI_DEVICE", DAL_SPMI_INTERFACE_VERSION, &h) != 0 || h == 0) {
    return PMIC_ARB_SPMI_ERROR;
  }
  if (reinterpret_cast<const DALDeviceHandle *>(h)->vtbl->open(h, 1) != 0) {
    DAL_DeviceDetach(h);
    return PMIC_ARB_SPMI_ERROR;
  }
  g_arb.spmi = h;
  g_arb.attached = true;
  return PMIC_ARB_OK;
}

uint32_t pmic_read_bytes(uint8_t slave, uint16_t address, uint32_t count, uint8_t *out, uint32_t priority) {
  if (!g_arb.attached) return PMIC_ARB_SPMI_ERROR;
  uint32_t done = 0;
  // Slot 0 of the device's own functions is the read and slot 1 the write. They take the priority
  // before the address and the buffer before the count, unlike the wrappers here.
  const auto read = reinterpret_cast<SpmiDev_ReadFn>(spmi_dev()->vtbl->own[0]);
  return read(g_arb.spmi, slave, priority, address, out, count, &done) == 0 ? PMIC_ARB_OK : PMIC_ARB_SPMI_ERROR;
}

uint32_t pmic_read_byte(uint8_t slave, uint16_t address, uint8_t *out, uint32_t priority) {
  return pmic_read_bytes(slave, address, 1, out, priority);
}

uint32_t pmic_read_masked(uint8_t slave, uint16_t address, uint8_t mask, uint8_t *out, uint32_t priority) {
  const uint32_t rc = pmic_read_byte(slave, address, out, priority);
  if (rc == PMIC_ARB_OK && out != nullptr) *out = static_cast<uint8_t>(*out & mask);
  return rc;
}

uint32_t pmic_write_bytes(uint8_t slave, uint16_t address, uint32_t count, const uint8_t *data, uint32_t priority) {
  if (!g_arb.attached) return PMIC_ARB_SPMI_ERROR;
  const auto write = reinterpret_cast<SpmiDev_WriteFn>(spmi_dev()->vtbl->own[1]);
  return write(g_arb.spmi, slave, priority, address, data, count) == 0 ? PMIC_ARB_OK : PMIC_ARB_SPMI_ERROR;
}

uint32_t pmic_write_byte(uint8_t slave, uint16_t address, uint8_t value, uint32_t priority) {
  return pmic_write_bytes(slave, address, 1, &value, priority);
}

// Bits outside the mask keep their value: old 0xA5 with mask 0x0F and value 0x3C writes 0xAC. The
// read and the write are separate bus transfers, so callers must not let another change to the
// same register fall between them.
uint32_t pmic_rmw_byte(uint8_t slave, uint16_t address, uint8_t mask, uint8_t value, uint32_t priority) {
  uint8_t old = 0;
  if (pmic_read_byte(slave, address, &old, priority) != PMIC_ARB_OK) return PMIC_ARB_SPMI_ERROR;
  return pmic_write_byte(slave, address, static_cast<uint8_t>((old & ~mask) | (value & mask)), priority);
}

uint32_t pmic_detect_devices() {
  if (g_arb.detected) return PMIC_ARB_OK;
  uint32_t status = PMIC_ARB_OK;
  for (identity &i : g_arb.id) i = identity{0, 0, 0, 0xFFFFFFFF};
  for (uint32_t j = 0; j < kPmics; ++j) {
    // Each PMIC owns two consecutive slave ids and is probed at the even one, so index 3 is looked
    // for at slave 6.
    const uint8_t slave = static_cast<uint8_t>(2 * j);
    uint8_t r[4] = {};  // 0x102 metal, 0x103 all-layer, 0x104 type, 0x105 model
    // No answer, or a type byte other than 0x51, leaves the entry at its cleared values, and the
    // scan goes on because gaps between PMICs are allowed.
    if (pmic_read_bytes(slave, 0x102, 4, r, 0) != PMIC_ARB_OK || r[2] != 0x51) continue;
    identity &i = g_arb.id[j];
    i.model = r[3];
    i.revision = r[1];
    i.metal = r[0];
    i.slave = slave;
    uint8_t block[6] = {};
    status = pmic_read_bytes(slave, 0x100, 6, block, 0);
    // Model 1 has its revisions 0 and 1 raised to 1 and 2, while 2 and above stay. For the other
    // models only 0 changes, to 1, so a detected PMIC never reports revision 0.
    if (i.model == 1) {
      if (i.revision <= 1) ++i.revision;
    } else if (i.revision == 0) {
      i.revision = 1;
    }
  }
  // Set even when nothing answered, so the bus is scanned once until pmic_arb_reset clears the
  // state.
  g_arb.detected = true;
  return status;
}

uint32_t pmic_get_model(uint32_t index) {
  // Two different values mean no model: 0x7FFFFFFF for a bad index or before detection, and 0 for
  // a PMIC that did not answer. Callers that loop over the PMICs must test both.
  if (index >= kPmics || !g_arb.detected) return kNoModel;
  return g_arb.id[index].model;
}

uint32_t pmic_get_revision(uint32_t index) {
  if (index >= kPmics || !g_arb.detected) return 0;
  return g_arb.id[index].revision;
}

uint32_t pmic_get_device_info(uint32_t index, PmicDeviceInfo *out) {
  if (index >= kPmics || !g_arb.detected || out == nullptr) return PMIC_ARB_BAD_VALUE;
  *out = PmicDeviceInfo{g_arb.id[index].model, g_arb.id[index].revision, g_arb.id[index].metal};
  return PMIC_ARB_OK;
}

uint32_t pmic_get_slave_id(uint32_t index, uint32_t slave_number, uint32_t *out) {
  if (out == nullptr || slave_number >= 2 || !g_arb.detected || index > kPmics) return PMIC_ARB_BAD_VALUE;
  // Index 7 stands for slaves 14 and 15; a PMIC that did not answer has no
  // slave id (0xFFFFFFFF) and is refused with the rest.
  if (index < kPmics && g_arb.id[index].slave == 0xFFFFFFFF) return PMIC_ARB_BAD_VALUE;
  const uint32_t base = index == kPmics ? 14 : g_arb.id[index].slave;
  // PMIC 6 sits at slave 12 and so yields 12 or 13, the highest ids of a detected PMIC; only index
  // 7 reaches 14 and 15.
  const uint32_t id = base + slave_number;
  if (id >= 14 && index != kPmics) return PMIC_ARB_BAD_VALUE;
  *out = id;
  return PMIC_ARB_OK;
}

uint32_t pmic_slaves_per_device() { return 2; }

// The caller must provide room for count records in out; each is cleared before it is filled.
int32_t pmic_rg_to_mpu_partitions(zazez_xpu_partition *out, const SpmiRgCfg *rgs, uint32_t count) {
  if (out == nullptr) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    const SpmiRgCfg &g = rgs[i];
    zazez_xpu_partition &p = out[i];
    p = zazez_xpu_partition{};
    p.rg.index = static_cast<uint16_t>(i);
    p.rg.flags = 0x411;
    p.rg.mask_a = 0xFFFFFFFE;
    // Owner 0xFF opens the group to the full 24-bit mask. Otherwise bit 1 is always added: owner 2
    // gives 0x10 | 2 = 0x12, and an owner outside the table gets just 2.
    p.rg.mask_b = g.owner == 0xFF ? 0xFFFFFF : ((g.owner < 6 ? kOwnerPerm[g.owner] : 0) | 2);
    // Addresses are cut to 25 bits and the end is start plus size: a group at 0x0200F000 of size
    // 0x1000 becomes 0xF000 to 0x10000.
    p.start = g.start & 0x1FFFFFFu;
    p.end = (static_cast<uint64_t>(g.start) + g.size) & 0x1FFFFFFu;
  }
  return static_cast<int32_t>(count);
}

namespace {

bool prop_u32(const DALPropHandle &h, const char *name, uint32_t *out) { return DAL_PropU32(h, name, out); }

// A record property of at least `min` bytes.
void *prop_record(const DALPropHandle &h, const char *name, uint64_t min) {
  // The result points into the property's own storage. A null return covers a missing property as
  // well as one that is too short for the count the caller read.
  DALPropValue v{};
  if (DAL_GetPropValue(&h, name, 0, &v) != 0 || v.value == 0 || v.length < min) return nullptr;
  return reinterpret_cast<void *>(v.value);
}

// The tests depend on the detected models, so detection must have run. A chip whose model test
// does not match falls through to the general device.
const char *periph_device_name() {
  const uint32_t chip = zazez_get_chip_id();
  if (chip == 89 && pmic_get_model(2) != 12) return "/pmic/periph/kx720/PWR710";
  if (chip == 71 && pmic_get_model(0) == 11) return "/pmic/periph/pwr23";
  if (chip == 68 && pmic_get_model(1) == 37) return "/pmic/periph/kx710/PWR710";
  return "/pmic/periph";
}

// Steps 3-7 of the configuration: the channels, owners and resource groups,
// the PVC ports and the priorities of the chosen device.
uint32_t configure_arbiter() {
  DALPropHandle h{};
  if (pmic_get_props(periph_device_name(), &h) != 0) return PMIC_ARB_CONFIG_ERROR;
  if (SpmiCfg_Init(0) != SPMI_OK) return PMIC_ARB_CONFIG_ERROR;
  uint32_t n = 0, rg_cap = 0;
  if (!prop_u32(h, "spmi_channel_cfg_size", &n) || !prop_u32(h, "rg_cfg_size", &rg_cap)) {
    return PMIC_ARB_CONFIG_ERROR;
  }
  // Both arrays must hold what their counts claim.
  auto *entries = static_cast<SpmiPeriphCfg *>(prop_record(h, "spmi_channel_cfg", uint64_t{n} * sizeof(SpmiPeriphCfg)));
  auto *rgs = static_cast<SpmiRgCfg *>(prop_record(h, "spmi_rg_config", uint64_t{rg_cap} * sizeof(SpmiRgCfg)));
  if (entries == nullptr || rgs == nullptr) return PMIC_ARB_CONFIG_ERROR;
  // Goes in as the capacity of the group array; afterwards it is used as the number of groups to
  // turn into partitions.
  uint32_t rg_count = rg_cap;
  if (SpmiCfg_ConfigurePeriphsWithRg(0, entries, n, rgs, &rg_count) != SPMI_OK) return PMIC_ARB_CONFIG_ERROR;
  // The resource groups become partitions of the unit that guards the
  // arbiter; the partition buffer must hold one record per group.
  auto *parts = static_cast<zazez_xpu_partition *>(
      prop_record(h, "tz_mpu_rg_cfg", uint64_t{rg_count} * sizeof(zazez_xpu_partition)));
  uint32_t guard = 0;
  if (parts == nullptr || !prop_u32(h, "pmic_arb_hal_id_xpu", &guard)) return PMIC_ARB_CONFIG_ERROR;
  // The partitions are built in place in the property's buffer, which therefore has to be
  // writable.
  if (pmic_rg_to_mpu_partitions(parts, rgs, rg_count) < 0) return PMIC_ARB_CONFIG_ERROR;
  for (uint32_t i = 0; i < rg_count; ++i) {
    // An error here or later returns at once without undoing the channels and partitions already
    // programmed.
    if (ddr_mpu_reconfig(guard, &parts[i]) != 0) return PMIC_ARB_CONFIG_ERROR;
  }
  uint32_t ports = 0;
  if (!prop_u32(h, "number_pvc_port", &ports)) return PMIC_ARB_CONFIG_ERROR;
  const auto *pvc =
      static_cast<const SpmiPvcPortCfg *>(prop_record(h, "pvc_port_cfg", uint64_t{ports} * sizeof(SpmiPvcPortCfg)));
  // Even a count of zero needs the record property to exist, since a missing one also gives null.
  if (pvc == nullptr) return PMIC_ARB_CONFIG_ERROR;
  for (uint32_t p = 0; p < ports; ++p) {
    if (SpmiCfg_ConfigurePvcPort(0, &pvc[p]) != SPMI_OK) return PMIC_ARB_CONFIG_ERROR;
  }
  uint32_t prios = 0;
  if (!prop_u32(h, "number_priorities", &prios)) return PMIC_ARB_CONFIG_ERROR;
  const auto *prio = static_cast<const uint8_t *>(prop_record(h, "arb_priority_cfg", prios));
  if (prio == nullptr) return PMIC_ARB_CONFIG_ERROR;
  if (SpmiCfg_SetPriorities(0, prio, prios) != SPMI_OK) return PMIC_ARB_CONFIG_ERROR;
  if (SpmiCfg_SetF008Bit(0, 1) != SPMI_OK) return PMIC_ARB_CONFIG_ERROR;
  return PMIC_ARB_OK;
}

uint32_t pmic_set_reset_type(uint32_t j, uint32_t v) {
  uint32_t slave = 0;
  if (pmic_get_slave_id(j, 0, &slave) != PMIC_ARB_OK) return PMIC_ARB_NO_SLAVE;
  if (v > 14) return PMIC_ARB_BAD_VALUE;
  // These checks read slave 0 whichever PMIC is being set. The flag is set only at the end, so a
  // failure makes the next call repeat them.
  if (!g_arb.reset_checked) {
    uint8_t b = 0;
    if (pmic_read_byte(0, 0x804, &b, 0) != PMIC_ARB_OK || b != 1) return PMIC_ARB_BAD_VALUE;
    if (pmic_read_byte(0, 0x801, &b, 0) != PMIC_ARB_OK) return PMIC_ARB_SPMI_ERROR;
    if (b == 0) g_arb.single_register = true;
    uint8_t two[2] = {};
    if (pmic_read_bytes(0, 0x80A, 2, two, 0) != PMIC_ARB_OK) return PMIC_ARB_SPMI_ERROR;
    if ((two[0] != 0 || two[1] != 0) && pmic_rmw_byte(0, 0x88D, 1, 1, 0) != PMIC_ARB_OK) return PMIC_ARB_SPMI_ERROR;
    g_arb.reset_checked = true;
  }
  const uint8_t code = kResetCode[v];
  if (code == 0xFF) return PMIC_ARB_BAD_VALUE;
  const auto s = static_cast<uint8_t>(slave);
  const uint16_t enable = g_arb.single_register ? 0x85A : 0x85B;
  // The action is switched off and given 300 us before the new code is written, so the code does
  // not change while the action is armed.
  if (pmic_write_byte(s, enable, 0, 0) != PMIC_ARB_OK) return PMIC_ARB_SPMI_ERROR;
  zazez_busywait_us(300);
  return pmic_write_byte(s, 0x85A, code, 0) | pmic_write_byte(s, enable, 0x80, 0);
}

// The value w indexes kAuxCode directly and must be 0 to 14; pmic_config_aux_reset filters out 15
// before calling.
uint32_t pmic_set_aux_reset_type(uint32_t j, uint8_t w) {
  uint32_t slave = 0;
  if (pmic_get_slave_id(j, 0, &slave) != PMIC_ARB_OK) return PMIC_ARB_BAD_MODE;
  const uint8_t code = kAuxCode[w];
  if (code == 0xFF) return PMIC_ARB_BAD_VALUE;
  const auto s = static_cast<uint8_t>(slave);
  uint8_t en = 0;
  if (pmic_read_byte(s, 0x853, &en, 0) != PMIC_ARB_OK) return PMIC_ARB_SPMI_ERROR;
  const bool was_on = (en & 0x80) != 0;
  if (was_on) {
    if (pmic_rmw_byte(s, 0x853, 0x80, 0, 0) != PMIC_ARB_OK) return PMIC_ARB_SPMI_ERROR;
    zazez_busywait_us(300);
  }
  uint32_t rc = pmic_rmw_byte(s, 0x852, 0x0F, code, 0);
  // Re-arms only what was armed on entry; a disabled action gets its new code but stays off. The
  // mask limits the 0xFF to bit 7.
  if (was_on) rc |= pmic_rmw_byte(s, 0x853, 0x80, 0xFF, 0);
  return rc;
}

// Both arguments index the table unchecked, so the caller must already have limited mode to 0-2
// and j to the PMIC range.
uint32_t pmic_config_aux_reset(uint32_t j, uint32_t mode) {
  if (!special_platform()) return PMIC_ARB_OK;
  const uint8_t w = kResetAux[mode][j];
  if (w == 15) return PMIC_ARB_OK;
  return pmic_set_aux_reset_type(j, w);
}

}  // namespace

namespace {
// The order matters: detection reads over the attached device, and configure_arbiter picks its
// property device by the detected models. A missing rail does not stop the set-up.
uint32_t pmic_arb_config() {
  if (pmic_spmi_attach() != PMIC_ARB_OK) return PMIC_ARB_BAD_VALUE;
  if (pmic_detect_devices() != PMIC_ARB_OK) return PMIC_ARB_NO_DEVICES;
  pmic_zfprom_rail_load();
  return configure_arbiter();
}
}  // namespace

uint32_t pmic_arb_init() { return pmic_arb_config(); }

uint32_t pmic_arb_config_subsys_access(uint32_t mode) {
  if (mode > 4) return PMIC_ARB_BAD_MODE;
  // The reset tables have rows for modes 0 to 2 only, so this check also bounds the indexing
  // below.
  if (mode >= 3) return PMIC_ARB_BAD_VALUE;
  if (pmic_spmi_attach() != PMIC_ARB_OK) return PMIC_ARB_SPMI_ERROR;
  const uint32_t d = pmic_detect_devices();
  if (d != PMIC_ARB_OK) return d;
  const bool special = special_platform();
  uint32_t status = PMIC_ARB_OK;
  for (uint32_t j = 0; j < kPmics; ++j) {
    const uint32_t model = pmic_get_model(j);
    if (model == 0 || model == kNoModel) continue;
    if (status != PMIC_ARB_OK) break;
    // For example, mode 1 on an ordinary platform gives PMIC 0 the value 4, which kResetCode turns
    // into code 7, and PMIC 1 the value 1, which becomes code 4.
    const uint8_t v = special ? kResetSpecial[mode][j] : kResetDefault[mode][j];
    if (v != 15) status = pmic_set_reset_type(j, v);
    // The auxiliary step runs even if the main one just failed, and the codes are ORed: 9 and 23
    // would give 31. Callers can rely only on zero or non-zero; the next identified PMIC is then
    // not touched.
    status |= pmic_config_aux_reset(j, mode);
  }
  return status;
}
