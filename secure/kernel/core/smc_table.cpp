// The call table: one row per secure monitor call served by the kernel.
#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/boot/storage/rollback.h"
#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/dcvs.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/smc_ids.h"
#include "secure/kernel/core/sysdbg.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/crypto/ks/fde_keystore.h"
#include "secure/kernel/crypto/ssd/ssd.h"
#include "secure/kernel/crypto/ice/ice.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/smmu/smmu.h"

namespace {

// Stub rows of the table whose handlers only return a fixed value.
int32_t stub_20b(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
// Two argument words, because its row has param 0x22 and ROW gives the adapter 0x22 & 0xF = 2 as
// the argument count. The signature and the low four bits of param have to change together. The
// result words are left as they were; only the return value carries the answer.
int32_t stub_304(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
// Three argument words, from param 0x83: 0x83 & 0xF is 3. The 0x80 part has no say in the choice
// of adapter and is only stored in the row.
int32_t stub_306(uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
// Shares param 0x22, and so the two words, with stub_304. ROW turns the function into a template
// argument, so two rows that name different functions have separate adapter instances even where
// the bodies agree.
int32_t stub_307(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
// Follows param 0x83 of its row, as stub_306 does. None of the three words is looked at, so a zero
// or an oversized value gives -4 as well.
int32_t stub_308(uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
// Six argument words, from param 0x256: 0x256 & 0xF is 6. Changing the row to 0x255 would ask the
// adapter for five words while this function still takes six.
int32_t stub_e01(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
// The first word decides here: 0 gives -18, everything else gives -4. A call with (0, 64) answers
// -18 and one with (64, 0) answers -4, since the second word is not tested. Nothing is logged on
// either path, unlike in stub_e03.
int32_t stub_e02(uint64_t a0, uint64_t, zazez_smc_result *) { return a0 == 0 ? -18 : -4; }
// Tests the second of its three words, not the first as stub_e02 does: (5, 0, 0) logs and returns
// -18, while (0, 5, 0) returns -4. The three words come from param 0x83 of its row.
int32_t stub_e03(uint64_t, uint64_t a1, uint64_t, zazez_smc_result *) {
  if (a1 == 0) {
    // Logged on the zero path only, so the entry marks a call with a zero second word and not
    // every use of this number.
    zazez_log(3, "(%x)", 0x07000055u);
    return -18;
  }
  return -4;
}

// The loader's header also declares its own shutdown and memory set-up steps
// under the names of the two call handlers; these pick the call handlers.
using pil_mem_setup_fn = int32_t (*)(uint64_t, uint64_t, uint64_t, zazez_smc_result *);
using pil_shutdown_fn = int32_t (*)(uint64_t, zazez_smc_result *);

// The low four bits of param are the number of argument words, fixed at compile time as a template
// argument. Handlers with different signatures can therefore sit behind one pointer type in the
// row. Param 0x885 gives 5, 0x8887 gives 7 and 0xA gives 10. The whole of param, higher bits
// included, and flags are stored unchanged. Because of the mask a count above 15 cannot be
// expressed, and param must be a constant expression.
#define ROW(id, param, flags, fn) \
  { 0, id, param, flags, &zazez_smc_adapt<fn, (param) & 0xF> }
#define PENDING(id, param, flags) \
  { 0, id, param, flags, &zazez_smc_pending_part }

// The table is constexpr, so ids, params and adapter addresses are settled at compile time and no
// set-up has to run before the first lookup. For a new call three things must agree: the id, a
// param whose low four bits equal the handler's number of uint64_t parameters, and the row count
// checked below. The last row is written without ROW because its first field is 100, where ROW
// puts 0; its argument count of 4 is given by hand and must follow its param of 0x4.
constexpr zazez_syscall_entry_t kTable[] = {
    ROW(TZ_SMC_BOOT_RESERVED_105, 0x4, 0x0, zazez_smc_not_supported_105),
    ROW(TZ_SMC_BOOT_RESERVED_106, 0x4, 0x1, zazez_smc_not_supported_106),
    ROW(TZ_SMC_SEC_WDOG_CONFIG, 0x1, 0x0, zazez_smc_sec_wdog_config),
    ROW(TZ_SMC_SEC_WDOG_TRIGGER, 0x1, 0x0, zazez_smc_sec_wdog_trigger),
    ROW(TZ_SMC_MEM_PROT_ENABLE, 0x2, 0x1, zazez_smc_mem_prot_enable),
    ROW(TZ_SMC_HALT_CPU, 0x1, 0x0, zazez_smc_halt_cpu),
    ROW(TZ_SMC_BOOT_MILESTONE_SET, 0x12, 0x4, zazez_smc_boot_milestone_set),
    ROW(TZ_SMC_GET_SHARED_WORD_ADDR, 0x0, 0x1, zazez_smc_get_shared_word_addr),
    ROW(TZ_SMC_PIL_INIT_IMAGE, 0x82, 0x10A, zazez_smc_pil_init_image),
    ROW(TZ_SMC_PIL_MEM_SETUP, 0x3, 0x100, static_cast<pil_mem_setup_fn>(zazez_smc_pil_mem_setup)),
    ROW(TZ_SMC_PIL_AUTH_RESET, 0x1, 0x102, zazez_smc_pil_auth_reset),
    ROW(TZ_SMC_PIL_SHUTDOWN, 0x1, 0x100, static_cast<pil_shutdown_fn>(zazez_smc_pil_shutdown)),
    ROW(TZ_SMC_PIL_IS_SUBSYS_SUPPORTED, 0x1, 0x1, zazez_smc_pil_is_subsys_supported),
    ROW(TZ_SMC_PIL_IS_SUBSYS_MANDATED, 0x1, 0x1, zazez_smc_pil_is_subsys_mandated),
    ROW(TZ_SMC_PIL_GET_APP_REGION, 0x1, 0x1, zazez_smc_pil_get_app_region),
    ROW(TZ_SMC_PIL_RESERVED_20B, 0x4, 0x0, stub_20b),
    ROW(TZ_SMC_MEM_LOCK_AREA, 0x3, 0x0, zazez_smc_mem_lock_area),
    ROW(TZ_SMC_MEM_UNLOCK_AREA, 0x4, 0x0, zazez_smc_mem_unlock_area),
    ROW(TZ_SMC_PIL_GET_SUBSYS_REGION, 0x1, 0x101, zazez_smc_pil_get_subsys_region),
    ROW(TZ_SMC_GET_ROLLBACK_VERSION, 0x1, 0x1, zazez_smc_get_rollback_version),
    ROW(TZ_SMC_UTIL_RESERVED_302, 0x22, 0x0, zazez_smc_not_supported_302),
    ROW(TZ_SMC_UTIL_RESERVED_304, 0x22, 0x0, stub_304),
    ROW(TZ_SMC_UTIL_RESERVED_306, 0x83, 0x0, stub_306),
    ROW(TZ_SMC_UTIL_RESERVED_307, 0x22, 0x0, stub_307),
    ROW(TZ_SMC_UTIL_RESERVED_308, 0x83, 0x0, stub_308),
    ROW(TZ_SMC_SMMU_DUMP_FAULT_REGS, 0x204, 0x0, zazez_smc_smmu_dump_fault_regs),
    ROW(TZ_SMC_GET_SECURITY_FLAG, 0x22, 0x1, zazez_smc_get_security_flag),
    ROW(TZ_SMC_SET_HLOS_DUMP_BUFFER, 0x2, 0x1, zazez_smc_set_hlos_dump_buffer),  // TZ_SMC_SET_HLOS_DUMP_BUFFER
    ROW(TZ_SMC_PREPARE_DEBUG_RESET, 0x1, 0x0, zazez_smc_prepare_debug_reset),
    ROW(TZ_SMC_GET_SECURITY_STATE, 0x0, 0x1, zazez_smc_get_security_state),
    ROW(TZ_SMC_RES_RESERVED_402, 0x2, 0x0, zazez_smc_not_supported_402),
    ROW(TZ_SMC_BLSP_SET_OWNER, 0x2, 0x0, zazez_smc_blsp_set_owner),
    ROW(TZ_SMC_ZDSS_ENABLE_TRACE, 0x0, 0x0, zazez_smc_zdss_enable_trace),
    ROW(TZ_SMC_INFO_IS_SVC_AVAILABLE, 0x1, 0x1, zazez_smc_info_is_svc_available),
    ROW(TZ_SMC_READ_DIAG_LOG, 0x22, 0x0, zazez_smc_read_diag_log),
    ROW(TZ_SMC_INFO_GET_FEATURE_VERSION, 0x1, 0x1, zazez_smc_info_get_feature_version),  // TZ_SMC_INFO_GET_FEATURE_VERSION
    ROW(TZ_SMC_GET_SECURE_STATE, 0x0, 0x101, zazez_smc_get_secure_state),
    ROW(TZ_SMC_GET_SECURE_STATE_BUF, 0x22, 0x0, zazez_smc_get_secure_state_buf),
    ROW(TZ_SMC_SSD_DECRYPT_IMG, 0xA2, 0x8, zazez_smc_ssd_decrypt_img),
    ROW(TZ_SMC_KEYSTORE_UNWRAP_BLOB, 0xA2, 0x8, zazez_smc_keystore_unwrap_blob),
    ROW(TZ_SMC_SSD_LOAD_KEYSTORE, 0x22, 0x1, zazez_smc_ssd_load_keystore),
    ROW(TZ_SMC_SSD_PARSE_MD, 0x82, 0xB, zazez_smc_ssd_parse_md),
    ROW(TZ_SMC_SSD_DECRYPT_FRAG, 0x804, 0xB, zazez_smc_ssd_decrypt_frag),
    ROW(TZ_SMC_SSD_DECRYPT_ELF_SEG_FRAG, 0x8006, 0xB, zazez_smc_ssd_decrypt_elf_seg_frag),
    ROW(TZ_SMC_SET_SECURITY_FEATURE_BIT, 0x1, 0x0, zazez_smc_set_security_feature_bit),
    ROW(TZ_SMC_GET_SECURITY_FEATURE_BIT, 0x1, 0x1, zazez_smc_get_security_feature_bit),
    ROW(TZ_SMC_FUSE_RESERVED_803, 0x884, 0x8, zazez_smc_fuse_reserved_803),
    ROW(TZ_SMC_FUSE_RESERVED_804, 0x824, 0x8, zazez_smc_fuse_reserved_804),
    ROW(TZ_SMC_FUSE_RESERVED_805, 0xA04, 0x8, zazez_smc_fuse_reserved_805),
    ROW(TZ_SMC_FUSE_WRITE_ROW, 0x884, 0x8, zazez_smc_fuse_write_row),
    ROW(TZ_SMC_GET_ROLLBACK_VERSION_2, 0x1, 0x1, zazez_smc_get_rollback_version_2),
    ROW(TZ_SMC_PLATFORM_QUERY_904, 0x6, 0x1, zazez_smc_platform_query_904),
    ROW(TZ_SMC_PRNG_GET_DATA, 0x22, 0x0, zazez_smc_prng_get_data),
    ROW(TZ_SMC_MP_RESTORE_SEC_CFG, 0x2, 0x100, zazez_smc_mp_restore_sec_cfg),
    ROW(TZ_SMC_MP_PTBL_MEM_SIZE, 0x1, 0x1, zazez_smc_mp_ptbl_mem_size),
    ROW(TZ_SMC_MP_PTBL_MEM_INIT, 0x23, 0x1, zazez_smc_mp_ptbl_mem_init),
    ROW(TZ_SMC_MP_RESERVED_C05, 0x2, 0x1, zazez_smc_not_supported_c05),
    ROW(TZ_SMC_MP_SET_PROT_RANGE, 0x4, 0x1, zazez_smc_mp_set_prot_range),
    ROW(TZ_SMC_MP_RESTORE_DEVICE_CFG, 0x4, 0x1, zazez_smc_mp_restore_device_cfg),
    ROW(TZ_SMC_MP_SET_MODE, 0x2, 0x1, zazez_smc_mp_set_mode),
    ROW(TZ_SMC_MP_QUERY_C0F, 0x1, 0x101, zazez_smc_mp_cp_lock),
    ROW(TZ_SMC_MP_PROTECT_CHUNKS, 0x26, 0x1, zazez_smc_mp_protect_chunks),
    ROW(TZ_SMC_MP_PROTECT_CHUNKS_V2, 0x28, 0x1, zazez_smc_mp_protect_chunks_v2),
    ROW(TZ_SMC_MP_MEM_PROTECT_REGION, 0x5, 0x1, zazez_smc_mp_mem_protect_region),
    ROW(TZ_SMC_MP_RESERVED_C17, 0x225, 0x101, zazez_smc_mp_reserved_c17),
    ROW(TZ_SMC_MP_ASSIGN_RANGE, 0x5, 0x100, zazez_smc_mp_assign_range),
    ROW(TZ_SMC_XPU_ENABLE, 0x2, 0x0, zazez_smc_xpu_enable),
    ROW(TZ_SMC_MP_PROTECT_DDR_ONCE, 0x2, 0x0, zazez_smc_mp_protect_ddr_once),
    ROW(TZ_SMC_DCVS_RESET, 0x0, 0x0, zazez_smc_dcvs_reset),
    ROW(TZ_SMC_DCVS_UPDATE_BUF, 0x21, 0x9, zazez_smc_dcvs_update_buf),
    ROW(TZ_SMC_DCVS_INIT_BUF, 0x21, 0x9, zazez_smc_dcvs_init_buf),
    ROW(TZ_SMC_DCVS_UPDATE, 0x3, 0x1, zazez_smc_dcvs_update),
    ROW(TZ_SMC_DCVS_INIT, 0x22, 0x1, zazez_smc_dcvs_init),
    ROW(TZ_SMC_DCVS_INIT_CA, 0x22, 0x8, zazez_smc_dcvs_init_ca),
    ROW(TZ_SMC_DCVS_UPDATE_CA, 0x4, 0x1, zazez_smc_dcvs_update_ca),
    ROW(TZ_SMC_RESERVED_E01, 0x256, 0x8, stub_e01),
    ROW(TZ_SMC_RESERVED_E02, 0x22, 0x0, stub_e02),
    ROW(TZ_SMC_RESERVED_E03, 0x83, 0x0, stub_e03),
    ROW(TZ_SMC_ES_SET_ICE_KEY, 0x885, 0x0, tzbps_es_set_ice_key),
    ROW(TZ_SMC_ES_CLEAR_ICE_KEY, 0x1, 0x0, zazez_smc_es_clear_ice_key),
    ROW(TZ_SMC_RESERVED_1101, 0xA, 0x0, zazez_smc_not_supported_1101),
    ROW(TZ_SMC_DECRYPT_IMAGE_SEG, 0x215, 0x0, zazez_smc_decrypt_image_seg),
    ROW(TZ_SMC_1301, 0x1, 0x0, zazez_smc_not_supported_1301),
    ROW(TZ_SMC_1302, 0x23, 0x1, zazez_smc_not_supported_1302),
    ROW(TZ_SMC_1303, 0x2, 0x0, zazez_smc_not_supported_1303),
    ROW(TZ_SMC_1304, 0x0, 0x0, zazez_smc_not_supported_1304),
    ROW(TZ_SMC_1305, 0x3, 0x0, zazez_smc_not_supported_1305),
    ROW(TZ_SMC_1306, 0x22, 0x0, zazez_smc_not_supported_1306),
    ROW(TZ_SMC_1307, 0x22, 0x0, zazez_smc_not_supported_1307),
    ROW(TZ_SMC_1308, 0x15, 0x0, zazez_smc_not_supported_1308),
    ROW(TZ_SMC_1309, 0x0, 0x1, zazez_smc_not_supported_1309),
    ROW(TZ_SMC_130A, 0x22, 0x0, zazez_smc_not_supported_130a),
    ROW(TZ_SMC_130B, 0x24, 0x1, zazez_smc_not_supported_130b),
    ROW(TZ_SMC_130C, 0x4, 0x0, zazez_smc_not_supported_130c),
    ROW(TZ_SMC_130D, 0x2, 0x1, zazez_smc_not_supported_130d),
    ROW(TZ_SMC_130E, 0x23, 0x1, zazez_smc_not_supported_130e),
    ROW(TZ_SMC_130F, 0x5, 0x1, zazez_smc_not_supported_130f),
    ROW(TZ_SMC_GET_DIAG_RECORD, 0x22, 0x0, zazez_smc_get_diag_record),
    ROW(TZ_SMC_SMMU_CONFIG, 0x3, 0x0, zazez_smc_smmu_config),
    ROW(TZ_SMC_ZDSS_CLK_SWITCH, 0x2, 0x1, zazez_smc_zdss_clk_switch),
    ROW(TZ_SMC_ZDSS_CLK_QUERY, 0x1, 0x1, zazez_smc_zdss_clk_query),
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
    ROW(SEKRA_SMC_LOAD_SERVICES_IMAGE, 0x3, 0x13, sekra_load_external_elf),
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
    {100, SEKRA_SMC_OBJECT_INVOKE, 0x4, 0x1, &zazez_smc_adapt<sekra_smc_object_invoke_stub, 4>},
};

#undef ROW
#undef PENDING

// zazez_smc_table_size reports the constant and not the array's length. A row added without
// changing the constant would be missed by a walk over the table, and a row removed would let the
// walk run past the end; this check stops such a build. The message spells the number out and
// needs the same edit.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == ZAZEZ_SMC_TABLE_ROWS, "the call table has 137 rows");

}  // namespace

// The array has static storage, so the pointer stays valid for the whole run, and internal
// linkage, so other source files reach it through this function. There is no end-marker row: a
// walk has to take its limit from zazez_smc_table_size.
const zazez_syscall_entry_t *zazez_smc_table() { return kTable; }
// Valid indexes run from 0 to this value minus 1; with 137 rows the last one is 136. The
// static_assert above keeps the constant equal to the real number of rows.
uint32_t zazez_smc_table_size() { return ZAZEZ_SMC_TABLE_ROWS; }
