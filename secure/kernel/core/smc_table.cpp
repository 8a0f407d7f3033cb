// The call table: one row per secure monitor call served by the kernel.
#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/dcvs.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/sysdbg.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/crypto/ks/fde_keystore.h"
#include "secure/kernel/crypto/ice/ice.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/smmu/smmu.h"

namespace {

// Stub rows of the table whose handlers only return a fixed value.
int32_t stub_20b(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t stub_304(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t stub_306(uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t stub_307(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t stub_308(uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t stub_e01(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t stub_e02(uint64_t a0, uint64_t, zazez_smc_result *) { return a0 == 0 ? -18 : -4; }
int32_t stub_e03(uint64_t, uint64_t a1, uint64_t, zazez_smc_result *) {
  if (a1 == 0) {
    zazez_log(3, "(%x)", 0x07000055u);
    return -18;
  }
  return -4;
}

#define ROW(id, param, flags, fn) \
  { 0, id, param, flags, &zazez_smc_adapt<fn, (param) & 0xF> }
#define PENDING(id, param, flags) \
  { 0, id, param, flags, &zazez_smc_pending_part }

constexpr zazez_syscall_entry_t kTable[] = {
    ROW(0x02000105, 0x4, 0x0, zazez_smc_not_supported_105),
    ROW(0x02000106, 0x4, 0x1, zazez_smc_not_supported_106),
    ROW(0x02000107, 0x1, 0x0, zazez_smc_sec_wdog_config),
    ROW(0x02000108, 0x1, 0x0, zazez_smc_sec_wdog_trigger),
    ROW(0x0200010A, 0x2, 0x1, zazez_smc_mem_prot_enable),
    ROW(0x0200010D, 0x1, 0x0, zazez_smc_halt_cpu),
    ROW(0x0200010F, 0x12, 0x4, zazez_smc_boot_milestone_set),
    ROW(0x02000113, 0x0, 0x1, zazez_smc_get_shared_word_addr),
    ROW(0x02000201, 0x82, 0x10A, zazez_smc_pil_init_image),
    ROW(0x02000202, 0x3, 0x100, zazez_smc_pil_mem_setup),
    ROW(0x02000205, 0x1, 0x102, zazez_smc_pil_auth_reset),
    ROW(0x02000206, 0x1, 0x100, zazez_smc_pil_shutdown),
    ROW(0x02000207, 0x1, 0x1, zazez_smc_pil_is_subsys_supported),
    ROW(0x02000208, 0x1, 0x1, zazez_smc_pil_is_subsys_mandated),
    ROW(0x02000209, 0x1, 0x1, zazez_smc_pil_get_app_region),
    ROW(0x0200020B, 0x4, 0x0, stub_20b),
    ROW(0x0200020C, 0x3, 0x0, zazez_smc_mem_lock_area),
    ROW(0x0200020D, 0x4, 0x0, zazez_smc_mem_unlock_area),
    ROW(0x0200020E, 0x1, 0x101, zazez_smc_pil_get_subsys_region),
    ROW(0x0200020F, 0x1, 0x1, zazez_smc_get_rollback_version),
    ROW(0x02000302, 0x22, 0x0, zazez_smc_not_supported_302),
    ROW(0x02000304, 0x22, 0x0, stub_304),
    ROW(0x02000306, 0x83, 0x0, stub_306),
    ROW(0x02000307, 0x22, 0x0, stub_307),
    ROW(0x02000308, 0x83, 0x0, stub_308),
    ROW(0x0200030C, 0x204, 0x0, zazez_smc_smmu_dump_fault_regs),
    ROW(0x0200030D, 0x22, 0x1, zazez_smc_get_security_flag),
    ROW(TZ_SMC_SET_HLOS_DUMP_BUFFER, 0x2, 0x1, zazez_smc_set_hlos_dump_buffer),  // TZ_SMC_SET_HLOS_DUMP_BUFFER
    ROW(0x0200030F, 0x1, 0x0, zazez_smc_prepare_debug_reset),
    ROW(0x02000310, 0x0, 0x1, zazez_smc_get_security_state),
    ROW(0x02000402, 0x2, 0x0, zazez_smc_not_supported_402),
    ROW(0x02000403, 0x2, 0x0, zazez_smc_blsp_set_owner),
    ROW(0x02000404, 0x0, 0x0, zazez_smc_zdss_enable_trace),
    ROW(0x02000601, 0x1, 0x1, zazez_smc_info_is_svc_available),
    ROW(0x02000602, 0x22, 0x0, zazez_smc_read_diag_log),
    ROW(TZ_SMC_INFO_GET_FEATURE_VERSION, 0x1, 0x1, zazez_smc_info_get_feature_version),  // TZ_SMC_INFO_GET_FEATURE_VERSION
    ROW(0x02000604, 0x0, 0x101, zazez_smc_get_secure_state),
    ROW(0x02000606, 0x22, 0x0, zazez_smc_get_secure_state_buf),
    ROW(0x02000701, 0xA2, 0x8, zazez_smc_ssd_decrypt_img),
    ROW(0x02000702, 0xA2, 0x8, zazez_smc_keystore_unwrap_blob),
    ROW(0x02000705, 0x22, 0x1, zazez_smc_ssd_load_keystore),
    ROW(0x02000706, 0x82, 0xB, zazez_smc_ssd_parse_md),
    ROW(0x02000707, 0x804, 0xB, zazez_smc_ssd_decrypt_frag),
    ROW(0x02000708, 0x8006, 0xB, zazez_smc_ssd_decrypt_elf_seg_frag),
    ROW(0x02000801, 0x1, 0x0, zazez_smc_set_security_feature_bit),
    ROW(0x02000802, 0x1, 0x1, zazez_smc_get_security_feature_bit),
    ROW(0x02000803, 0x884, 0x8, zazez_smc_fuse_reserved_803),
    ROW(0x02000804, 0x824, 0x8, zazez_smc_fuse_reserved_804),
    ROW(0x02000805, 0xA04, 0x8, zazez_smc_fuse_reserved_805),
    ROW(0x02000806, 0x884, 0x8, zazez_smc_fuse_write_row),
    ROW(0x02000807, 0x1, 0x1, zazez_smc_get_rollback_version_2),
    ROW(0x02000904, 0x6, 0x1, zazez_smc_platform_query_904),
    ROW(0x02000A01, 0x22, 0x0, zazez_smc_prng_get_data),
    ROW(0x02000C02, 0x2, 0x100, zazez_smc_mp_restore_sec_cfg),
    ROW(0x02000C03, 0x1, 0x1, zazez_smc_mp_ptbl_mem_size),
    ROW(0x02000C04, 0x23, 0x1, zazez_smc_mp_ptbl_mem_init),
    ROW(0x02000C05, 0x2, 0x1, zazez_smc_not_supported_c05),
    ROW(0x02000C08, 0x4, 0x1, zazez_smc_mp_set_prot_range),
    ROW(0x02000C0D, 0x4, 0x1, zazez_smc_mp_restore_device_cfg),
    ROW(0x02000C0E, 0x2, 0x1, zazez_smc_mp_set_mode),
    ROW(0x02000C0F, 0x1, 0x101, zazez_smc_mp_cp_lock),
    ROW(0x02000C11, 0x26, 0x1, zazez_smc_mp_protect_chunks),
    ROW(0x02000C12, 0x28, 0x1, zazez_smc_mp_protect_chunks_v2),
    ROW(0x02000C13, 0x5, 0x1, zazez_smc_mp_mem_protect_region),
    ROW(0x02000C17, 0x225, 0x101, zazez_smc_mp_reserved_c17),
    ROW(0x02000C19, 0x5, 0x100, zazez_smc_mp_assign_range),
    ROW(0x02000C23, 0x2, 0x0, zazez_smc_xpu_enable),
    ROW(0x02000C24, 0x2, 0x0, zazez_smc_mp_protect_ddr_once),
    ROW(0x02000D07, 0x0, 0x0, zazez_smc_dcvs_reset),
    ROW(0x02000D08, 0x21, 0x9, zazez_smc_dcvs_update_buf),
    ROW(0x02000D09, 0x21, 0x9, zazez_smc_dcvs_init_buf),
    ROW(0x02000D0A, 0x3, 0x1, zazez_smc_dcvs_update),
    ROW(0x02000D0B, 0x22, 0x1, zazez_smc_dcvs_init),
    ROW(0x02000D0C, 0x22, 0x8, zazez_smc_dcvs_init_ca),
    ROW(0x02000D0D, 0x4, 0x1, zazez_smc_dcvs_update_ca),
    ROW(0x02000E01, 0x256, 0x8, stub_e01),
    ROW(0x02000E02, 0x22, 0x0, stub_e02),
    ROW(0x02000E03, 0x83, 0x0, stub_e03),
    ROW(0x02001002, 0x885, 0x0, tzbps_es_set_ice_key),
    ROW(0x02001003, 0x1, 0x0, zazez_smc_es_clear_ice_key),
    ROW(0x02001101, 0xA, 0x0, zazez_smc_not_supported_1101),
    ROW(0x02001201, 0x215, 0x0, zazez_smc_decrypt_image_seg),
    ROW(0x02001301, 0x1, 0x0, zazez_smc_not_supported_1301),
    ROW(0x02001302, 0x23, 0x1, zazez_smc_not_supported_1302),
    ROW(0x02001303, 0x2, 0x0, zazez_smc_not_supported_1303),
    ROW(0x02001304, 0x0, 0x0, zazez_smc_not_supported_1304),
    ROW(0x02001305, 0x3, 0x0, zazez_smc_not_supported_1305),
    ROW(0x02001306, 0x22, 0x0, zazez_smc_not_supported_1306),
    ROW(0x02001307, 0x22, 0x0, zazez_smc_not_supported_1307),
    ROW(0x02001308, 0x15, 0x0, zazez_smc_not_supported_1308),
    ROW(0x02001309, 0x0, 0x1, zazez_smc_not_supported_1309),
    ROW(0x0200130A, 0x22, 0x0, zazez_smc_not_supported_130a),
    ROW(0x0200130B, 0x24, 0x1, zazez_smc_not_supported_130b),
    ROW(0x0200130C, 0x4, 0x0, zazez_smc_not_supported_130c),
    ROW(0x0200130D, 0x2, 0x1, zazez_smc_not_supported_130d),
    ROW(0x0200130E, 0x23, 0x1, zazez_smc_not_supported_130e),
    ROW(0x0200130F, 0x5, 0x1, zazez_smc_not_supported_130f),
    ROW(0x02001401, 0x22, 0x0, zazez_smc_get_diag_record),
    ROW(0x02001501, 0x3, 0x0, zazez_smc_smmu_config),
    ROW(0x02001601, 0x2, 0x1, zazez_smc_zdss_clk_switch),
    ROW(0x02001602, 0x1, 0x1, zazez_smc_zdss_clk_query),
    ROW(TZ_SMC_DERIVE_HW_KEY, 0x22, 0x0, zazez_smc_derive_hw_key),  // TZ_SMC_DERIVE_HW_KEY
    ROW(SEKRA_SMC_APP_SEND_DATA, 0x885, 0x13, sekra_smc_app_send_data),
    ROW(SEKRA_SMC_GP_OPEN_SESSION, 0x885, 0x13, sekra_smc_gp_open_session),
    ROW(SEKRA_SMC_GP_CLOSE_SESSION, 0x885, 0x13, sekra_smc_gp_close_session),
    ROW(SEKRA_SMC_GP_INVOKE_COMMAND, 0x885, 0x13, sekra_smc_gp_invoke_command),
    ROW(SEKRA_SMC_GP_REQUEST_CANCELLATION, 0x885, 0x13, sekra_smc_gp_request_cancellation),
    ROW(SEKRA_SMC_APP_SEND_DATA_SHMLIST, 0x8887, 0x13, sekra_smc_app_send_data_shmlist),
    ROW(SEKRA_SMC_GP_OPEN_SESSION_SHMLIST, 0x8887, 0x13, sekra_smc_gp_open_session_shmlist),
    ROW(SEKRA_SMC_GP_CLOSE_SESSION_SHMLIST, 0x8887, 0x13, sekra_smc_gp_close_session_shmlist),
    ROW(SEKRA_SMC_GP_INVOKE_COMMAND_SHMLIST, 0x8887, 0x13, sekra_smc_gp_invoke_command_shmlist),
    ROW(SEKRA_SMC_APP_START, 0x3, 0x13, sekra_smc_app_start),
    ROW(SEKRA_SMC_APP_SHUTDOWN, 0x1, 0x13, sekra_smc_app_shutdown),
    ROW(SEKRA_SMC_APP_LOOKUP, 0x22, 0x13, sekra_smc_app_lookup),
    ROW(SEKRA_SMC_APP_GET_STATE, 0x1, 0x13, sekra_smc_app_get_state),
    ROW(SEKRA_SMC_APP_REGION_NOTIFY, 0x22, 0x13, sekra_smc_app_region_notify),
    ROW(SEKRA_SMC_REGISTER_LOG_BUFFER, 0x22, 0x13, sekra_smc_register_log_buffer),
    ROW(SEKRA_SMC_LOAD_COMMON_LIB, 0x3, 0x13, sekra_smc_load_common_lib),
    ROW(SEKRA_SMC_UNLOAD_COMMON_LIB, 0x0, 0x13, sekra_smc_unload_common_lib),
    ROW(SEKRA_SMC_REGISTER_LISTENER, 0x83, 0x13, sekra_smc_register_listener),
    ROW(SEKRA_SMC_DEREGISTER_LISTENER, 0x1, 0x13, sekra_smc_deregister_listener),
    ROW(SEKRA_SMC_LISTENER_RESPONSE, 0x2, 0x13, sekra_smc_listener_response),
    ROW(SEKRA_SMC_APP_CONTINUE_BLOCKED, 0x1, 0x13, sekra_app_continue_blocked),
    ROW(SEKRA_SMC_LISTENER_RESPONSE_SHMLIST, 0x204, 0x13, sekra_smc_listener_response_shmlist),
    PENDING(SEKRA_SMC_LOAD_SERVICES_IMAGE, 0x3, 0x13),
    ROW(SEKRA_SMC_UNLOAD_SERVICES_IMAGE, 0x0, 0x13, sekra_smc_unload_services_image),
    ROW(SEKRA_SMC_RPMB_PROVISION_KEY, 0x1, 0x13, sekra_smc_rpmb_provision_key),
    ROW(SEKRA_SMC_RPMB_ERASE, 0x0, 0x13, sekra_smc_rpmb_erase),
    ROW(SEKRA_SMC_RPMB_CHECK_PROV_STATUS, 0x0, 0x13, sekra_smc_rpmb_check_prov_status),
    ROW(SEKRA_SMC_FDE_CREATE_KEY, 0x22, 0x13, sekra_smc_fde_create_key),
    ROW(SEKRA_SMC_FDE_DELETE_KEY, 0x22, 0x13, sekra_smc_fde_delete_key),
    ROW(SEKRA_SMC_FDE_GET_MAX_KEYS, 0x1, 0x13, sekra_smc_fde_get_max_keys),
    ROW(SEKRA_SMC_CE_PIPE_SET_USER_KEY, 0x22, 0x13, sekra_smc_ce_pipe_set_user_key),
    ROW(SEKRA_SMC_FDE_UPDATE_KEY, 0x22, 0x13, sekra_smc_fde_update_key),
    ROW(SEKRA_SMC_ICE_CLEAR_KEY_SLOT, 0x2, 0x13, sekra_smc_ice_clear_key_slot),
    ROW(SEKRA_SMC_APP_INTR_NOTIFY, 0x224, 0x1, sekra_smc_app_intr_notify),
    {100, 0x3400FA04, 0x4, 0x1, &zazez_smc_adapt<sekra_smc_object_invoke_stub, 4>},
};

#undef ROW
#undef PENDING

static_assert(sizeof(kTable) / sizeof(kTable[0]) == ZAZEZ_SMC_TABLE_ROWS, "the call table has 137 rows");

}  // namespace

const zazez_syscall_entry_t *zazez_smc_table() { return kTable; }
uint32_t zazez_smc_table_size() { return ZAZEZ_SMC_TABLE_ROWS; }
