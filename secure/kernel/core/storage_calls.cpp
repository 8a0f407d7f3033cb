// Monitor calls of the rich OS for the replay-protected memory block, the
// crash-dump buffer and feature versions: thin handlers over the services
// that do the work.
#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/port/port.h"

// Moves a service error into the range the caller sees. Codes -8 to -18 keep their order and
// become -243 to -253 (-8 - 235 = -243), -2 becomes -242, and the rest, positive values included,
// fall together into -241.
int32_t sekra_rpmb_map_error(int32_t e) {
  if (e == 0) return 0;
  if (e >= -18 && e <= -8) return e - 235;
  if (e == -2) return -242;
  return -241;  // -7 to -3 and every other failure
}

namespace {

int32_t rpmb_answer(int32_t rc, int32_t log_code, zazez_smc_result *res) {
  if (rc != 0) {
    zazez_log(3, "(%x %lx)", static_cast<uint32_t>(log_code), static_cast<unsigned long>(static_cast<int64_t>(rc)));
    rc = sekra_rpmb_map_error(rc);
  }
  // The outcome travels in the first result word while the call itself returns 0. A mapped error
  // of -241 appears there as 0xFFFFFF0F.
  res->word[0] = static_cast<uint32_t>(rc);
  res->word[1] = 0;
  res->word[2] = 0;
  return 0;
}

}  // namespace

int32_t sekra_smc_rpmb_provision_key(uint64_t type, zazez_smc_result *res) {
  return rpmb_answer(zazez_rpmb_provision_key(static_cast<uint32_t>(type)), -44, res);
}

int32_t sekra_smc_rpmb_erase(zazez_smc_result *res) { return rpmb_answer(zazez_rpmb_erase(), -49, res); }

int32_t sekra_smc_rpmb_check_prov_status(zazez_smc_result *res) {
  return rpmb_answer(zazez_rpmb_check_key_status(), -279, res);
}

int32_t zazez_smc_set_hlos_dump_buffer(uint64_t address, uint64_t size, zazez_smc_result *) {
  if (address == 0 || !zazez_is_ns_range(address, size)) return -18;
  if (size < 8192) return -17;
  auto *word = static_cast<uint8_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_HLOS_DUMP_ADDR, 12));
  if (word == nullptr) return -18;
  const uint32_t tag = 0x534F4C48;  // "HLOS"
  // Twelve bytes are written: the address in bytes 0 to 7, the tag in bytes 8 to 11. The size is
  // checked above but not stored.
  std::memcpy(word, &address, 8);
  std::memcpy(word + 8, &tag, 4);
  return 0;
}

int32_t zazez_smc_info_get_feature_version(uint64_t feature, zazez_smc_result *res) {
  if (res == nullptr) {
    zazez_log(3, "(%x)", 0x07000054u);
    return -18;
  }
  static const uint32_t kVersions[16] = {0x400000, 0x400000, 0x400000, 0x400000,  0x400000, 0x800000,
                                         0x400000, 0x400000, 0,        0x400000,  0x1001000, 0x800000,
                                         0x401000, 0,        0x400000, 0x401000};
  // An index of 16 or more answers 0, the same as table entries 8 and 13, so the caller cannot
  // tell these cases apart.
  res->word[0] = feature < 16 ? kVersions[feature] : 0;
  res->word[1] = 0;
  res->word[2] = 0;
  return 0;
}
