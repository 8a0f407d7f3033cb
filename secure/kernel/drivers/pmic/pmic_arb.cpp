#include "secure/kernel/drivers/pmic/pmic_arb.h"

#include <initializer_list>

#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/rpm/rpm.h"

namespace {

constexpr uint32_t kRailLdoa = 0x616F646C;  // "ldoa"
constexpr uint32_t kRailLdob = 0x626F646C;  // "ldob"
constexpr uint32_t kRailData = 108;

struct rail {
  bool configured;
  uint32_t id;
  uint32_t type;
  const uint8_t *off;
  const uint8_t *on;
};
rail g_rail{};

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
  g_rail = rail{true, id, type, p, p + kRailData};
}

uint32_t pmic_zfprom_rail_on() { return rail_request(g_rail.on); }
uint32_t pmic_zfprom_rail_off() { return rail_request(g_rail.off); }

void pmic_arb_reset() { g_rail = rail{}; }
