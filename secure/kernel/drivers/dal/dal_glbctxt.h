// The global context shared with the SoC's other processors: a 4096-byte
// area of named items inside shared-memory item 404, guarded by a hardware
// mutex, and the platform information the boot chain publishes there.
#pragma once

#include <cstdint>

constexpr uint32_t DAL_GLBCTXT_SMEM_ID = 404;
constexpr uint32_t DAL_GLBCTXT_SMEM_SIZE = 8192;
constexpr uint32_t DAL_GLBCTXT_SIZE = 4096;
constexpr uint64_t DAL_HWMUTEX_BASE = 0x01905000;
constexpr uint32_t DAL_HWMUTEX_LOCK_VALUE = 8;
constexpr uint32_t DAL_HWMUTEX_TRIES = 502;

int32_t DAL_GlbCtxtInit();
int32_t DAL_GlbCtxtAlloc(const char *name, uint32_t size, uint32_t flags, void **out);
int32_t DAL_GlbCtxtFind(const char *name, void **out);
void *DAL_GlbCtxtFindItem(const char *name, uint32_t size);
void DAL_GlbCtxtInitItem(void *item, uint32_t size, const char *name);
int32_t DAL_GlbCtxtLock();
void DAL_GlbCtxtUnlock();
int32_t DAL_HwMutexLock();

int32_t DAL_PlatformInfoInit();
uint32_t DAL_PlatformInfoGetType();
int32_t DAL_PlatformInfoGetIds(uint32_t out[4]);
int32_t DAL_PlatformInfoLookup(uint32_t key, uint32_t *value);

// Forgets the context and the platform information (a fresh boot).
void DAL_GlbCtxtReset();
