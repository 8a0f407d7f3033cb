// Identifiers of the platform-service calls whose handlers belong to the
// neighbouring boot, crypto, memory-protection, bus and SMMU services, and of
// the reserved calls the kernel answers with a fixed value. The identifiers of
// the kernel core's own calls sit next to their handlers.
#pragma once

#include <cstdint>

constexpr uint32_t TZ_SMC_BOOT_RESERVED_105 = 0x02000105;
constexpr uint32_t TZ_SMC_BOOT_RESERVED_106 = 0x02000106;
constexpr uint32_t TZ_SMC_PIL_RESERVED_20B = 0x0200020B;
constexpr uint32_t TZ_SMC_UTIL_RESERVED_304 = 0x02000304;
constexpr uint32_t TZ_SMC_UTIL_RESERVED_306 = 0x02000306;
constexpr uint32_t TZ_SMC_UTIL_RESERVED_307 = 0x02000307;
constexpr uint32_t TZ_SMC_UTIL_RESERVED_308 = 0x02000308;
constexpr uint32_t TZ_SMC_SMMU_DUMP_FAULT_REGS = 0x0200030C;
constexpr uint32_t TZ_SMC_BLSP_SET_OWNER = 0x02000403;
// The key store's sealing call (TZ_SMC_KEYSTORE_SEAL_BLOB) under its table name.
constexpr uint32_t TZ_SMC_KEYSTORE_UNWRAP_BLOB = 0x02000702;
constexpr uint32_t TZ_SMC_SET_SECURITY_FEATURE_BIT = 0x02000801;
constexpr uint32_t TZ_SMC_GET_SECURITY_FEATURE_BIT = 0x02000802;
constexpr uint32_t TZ_SMC_PLATFORM_QUERY_904 = 0x02000904;
constexpr uint32_t TZ_SMC_MP_PTBL_MEM_SIZE = 0x02000C03;
constexpr uint32_t TZ_SMC_MP_PTBL_MEM_INIT = 0x02000C04;
constexpr uint32_t TZ_SMC_MP_RESERVED_C05 = 0x02000C05;
constexpr uint32_t TZ_SMC_MP_RESTORE_DEVICE_CFG = 0x02000C0D;
constexpr uint32_t TZ_SMC_MP_SET_MODE = 0x02000C0E;
constexpr uint32_t TZ_SMC_MP_QUERY_C0F = 0x02000C0F;
constexpr uint32_t TZ_SMC_MP_PROTECT_CHUNKS = 0x02000C11;
constexpr uint32_t TZ_SMC_MP_PROTECT_CHUNKS_V2 = 0x02000C12;
constexpr uint32_t TZ_SMC_MP_MEM_PROTECT_REGION = 0x02000C13;
constexpr uint32_t TZ_SMC_MP_RESERVED_C17 = 0x02000C17;
constexpr uint32_t TZ_SMC_MP_ASSIGN_RANGE = 0x02000C19;
constexpr uint32_t TZ_SMC_XPU_ENABLE = 0x02000C23;
constexpr uint32_t TZ_SMC_MP_PROTECT_DDR_ONCE = 0x02000C24;
constexpr uint32_t TZ_SMC_RESERVED_E01 = 0x02000E01;
constexpr uint32_t TZ_SMC_RESERVED_E02 = 0x02000E02;
constexpr uint32_t TZ_SMC_RESERVED_E03 = 0x02000E03;
constexpr uint32_t TZ_SMC_1301 = 0x02001301;
constexpr uint32_t TZ_SMC_1302 = 0x02001302;
constexpr uint32_t TZ_SMC_1303 = 0x02001303;
constexpr uint32_t TZ_SMC_1304 = 0x02001304;
constexpr uint32_t TZ_SMC_1305 = 0x02001305;
constexpr uint32_t TZ_SMC_1306 = 0x02001306;
constexpr uint32_t TZ_SMC_1307 = 0x02001307;
constexpr uint32_t TZ_SMC_1308 = 0x02001308;
constexpr uint32_t TZ_SMC_1309 = 0x02001309;
constexpr uint32_t TZ_SMC_130A = 0x0200130A;
constexpr uint32_t TZ_SMC_130B = 0x0200130B;
constexpr uint32_t TZ_SMC_130C = 0x0200130C;
constexpr uint32_t TZ_SMC_130D = 0x0200130D;
constexpr uint32_t TZ_SMC_130E = 0x0200130E;
constexpr uint32_t TZ_SMC_130F = 0x0200130F;
constexpr uint32_t TZ_SMC_SMMU_CONFIG = 0x02001501;
constexpr uint32_t TZ_SMC_ZDSS_CLK_SWITCH = 0x02001601;
constexpr uint32_t TZ_SMC_ZDSS_CLK_QUERY = 0x02001602;
