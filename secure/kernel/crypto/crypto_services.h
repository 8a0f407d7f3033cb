// Services of the secure crypto and key management subsystem that the kernel
// core calls: its call handlers, the buffer cipher, the key derivation, the
// caller-state word and the crypto error interrupt.
//
// Handlers of services not built into this image yet answer -4 (not
// supported) with the log record 0x07000301 and the call identifier.
#pragma once

#include <cstdint>

#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

struct zazez_smc_result;

// Call handlers (arguments as the call table passes them, then the answer record).
int32_t zazez_smc_mem_lock_area(uint64_t a0, uint64_t a1, uint64_t a2, zazez_smc_result *res);
int32_t zazez_smc_mem_unlock_area(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                  zazez_smc_result *res);
int32_t zazez_smc_ssd_decrypt_img(uint64_t buf0, uint64_t buf1, zazez_smc_result *res);
int32_t zazez_smc_keystore_unwrap_blob(uint64_t buf0, uint64_t buf1, zazez_smc_result *res);
int32_t zazez_smc_ssd_load_keystore(uint64_t buf, uint64_t len, zazez_smc_result *res);
int32_t zazez_smc_ssd_parse_md(uint64_t value, uint64_t buf, zazez_smc_result *res);
int32_t zazez_smc_ssd_decrypt_frag(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t buf,
                                   zazez_smc_result *res);
int32_t zazez_smc_ssd_decrypt_elf_seg_frag(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                           uint64_t a4, uint64_t buf, zazez_smc_result *res);
int32_t zazez_smc_fuse_write_row(uint64_t a0, uint64_t buf0, uint64_t a2, uint64_t buf1,
                                 zazez_smc_result *res);
int32_t zazez_smc_mp_restore_device_cfg(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                        zazez_smc_result *res);
int32_t zazez_smc_mp_protect_chunks(uint64_t buf, uint64_t a1, uint64_t a2, uint64_t a3,
                                    uint64_t a4, uint64_t a5, zazez_smc_result *res);
int32_t zazez_smc_mp_protect_chunks_v2(uint64_t buf, uint64_t a1, uint64_t a2, uint64_t a3,
                                       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7,
                                       zazez_smc_result *res);
int32_t zazez_smc_mp_mem_protect_region(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                        uint64_t a4, zazez_smc_result *res);
int32_t sekra_smc_object_invoke_stub(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                     zazez_smc_result *res);

// Empty stub handlers; each returns the value the call table gives.
int32_t zazez_smc_not_supported_105(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_106(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1301(uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1302(uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1303(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1304(zazez_smc_result *);
int32_t zazez_smc_not_supported_1305(uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1306(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1307(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1308(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                     zazez_smc_result *);
int32_t zazez_smc_not_supported_1309(zazez_smc_result *);
int32_t zazez_smc_not_supported_130a(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130b(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130c(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130d(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130e(uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130f(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                     zazez_smc_result *);

// The PSTATE word the monitor saved for the calling CPU's normal-world caller.
uint32_t zazez_get_caller_irq_mask();

// Hashes.
int32_t sekra_hash_image_segments(const void *segments, uint32_t count, void *digest32);

// The image halt hook (hook 1 of the services-image callback block).
uint64_t zazez_halt_on_id(uint64_t n);
int32_t zazez_halt_id_init();

// Handler of interrupt 345 (inline-crypto error); raises fatal error 46.
uint64_t zazez_ice_error_isr(uint64_t context);
