// OEM security options of the "/tz/oem" configuration directory: small
// readers that apply their defaults and, for most, remember the answer for
// the rest of the boot; and the configuration-property system calls.
#pragma once

#include <cstdint>

struct DALPropHandle;

// Directory 3 first, then the built-in directories: 0 found, -1 not.
int32_t zazez_oem_get_prop_handle(const char *name, DALPropHandle *out);

uint32_t zazez_oem_sec_wdog_bark_time();
uint32_t zazez_oem_sec_wdog_bite_time();
uint32_t zazez_is_rpmb_counter_enabled();
uint32_t zazez_oem_keystore_rpmb_enabled();
uint32_t zazez_oem_pil_clear_region_enabled();
uint32_t zazez_oem_keystore_retain_wrong_passwd_attempt();
uint32_t zazez_oem_allow_rpmb_key_provision();
uint32_t zazez_oem_rpmb_autoprovisioning_disabled();
uint32_t zazez_oem_keystore_wrong_passwd_penalty();
uint32_t zazez_oem_gpu_cpz_enabled();
int32_t zazez_oem_rot_transfer_enabled(uint8_t *apps, uint8_t *modem);
int32_t zazez_oem_rot_pk_hash1_fuse_values(const void **data, uint32_t *length);
int32_t zazez_oem_rot_enc_key1_fuse_values(const void **data, uint32_t *length);
int32_t zazez_oem_root_cert_index(uint32_t *apps, uint32_t *msa);
int32_t zazez_oem_apdp_devcfg_ver_addr(uint64_t *address);
int32_t zazez_oem_kdf_app_key_workaround(uint32_t *value);
uint32_t zazez_oem_check_app_key_zero();
int32_t zazez_oem_store_reset_reason(uint32_t reason);

// System calls -95, -121 and -245.
int32_t sekra_sys_get_config_prop(const char *name, uint32_t name_len, uint32_t id, void *out,
                                  uint32_t out_size, uint32_t *used);
int32_t sekra_sys_is_rpmb_counter_on(uint8_t *out);
int32_t sekra_sys_return_zero(const void *in, uint32_t in_size, void *out, uint32_t out_size);

// Forgets every remembered option (a fresh boot).
void zazez_oem_options_reset();
