// Physical memory map of the secure image and the shared on-chip memory.
// On the device these are link-time constants of the image.
#pragma once

#include <cstdint>

constexpr uint64_t ZAZEZ_SECURE_IMAGE_BASE = 0x86500000;
constexpr uint64_t ZAZEZ_SECURE_IMAGE_END = 0x86700000;

// Monitor memory (EL3).
constexpr uint64_t ZAZEZ_MON_CODE_BASE = 0x86500000;
constexpr uint64_t ZAZEZ_MON_CODE_SIZE = 0x9000;
constexpr uint64_t ZAZEZ_MON_SHARED_CODE_START = 0x86505000;
constexpr uint64_t ZAZEZ_MON_SHARED_CODE_END = 0x86508320;
constexpr uint64_t ZAZEZ_MON_SHARED_BLOCK = 0x86514000;   // power locks and per-CPU words
constexpr uint64_t ZAZEZ_MON_SHARED_BLOCK_SIZE = 0x1F6C;
constexpr uint64_t ZAZEZ_MON_DATA_AREA0 = 0x86510000;     // monitor call 39 selector 0
constexpr uint64_t ZAZEZ_MON_DATA_AREA1 = 0x86518000;     // monitor call 39 selector 1

// Kernel memory (EL1).
#if defined(ZAZEZ_PORT_AARCH64)
// The linked image (port/aarch64/image.ld): the code starts after the
// monitor's translation tables (0x86516000-0x86523000) instead of inside
// them and holds the whole kernel's code; the data region holds the port's
// kernel stacks and CPU blocks besides the kernel's data.
constexpr uint64_t ZAZEZ_KERNEL_CODE_BASE = 0x86524000;
constexpr uint64_t ZAZEZ_KERNEL_CODE_SIZE = 0x8C000;
constexpr uint64_t ZAZEZ_KERNEL_RODATA_BASE = 0x865B0000;
constexpr uint64_t ZAZEZ_KERNEL_RODATA_SIZE = 0x14000;
constexpr uint64_t ZAZEZ_KERNEL_DATA_BASE = 0x865C4000;   // data and zero-initialised memory
constexpr uint64_t ZAZEZ_KERNEL_DATA_SIZE = 0x7C000;
// The heap pool keeps its size; it lies above the monitor's stacks, between
// them and the device-configuration image, so that the kernel's data runs
// up to the translation tables.
constexpr uint64_t ZAZEZ_HEAP_POOL_BASE = 0x866A8000;
#else
constexpr uint64_t ZAZEZ_KERNEL_CODE_BASE = 0x86520000;
constexpr uint64_t ZAZEZ_KERNEL_CODE_SIZE = 0x40000;
constexpr uint64_t ZAZEZ_KERNEL_RODATA_BASE = 0x86560000;
constexpr uint64_t ZAZEZ_KERNEL_RODATA_SIZE = 0x20000;
constexpr uint64_t ZAZEZ_KERNEL_DATA_BASE = 0x86580000;   // data and zero-initialised memory
constexpr uint64_t ZAZEZ_KERNEL_DATA_SIZE = 0x80000;
constexpr uint64_t ZAZEZ_HEAP_POOL_BASE = 0x86608000;  // up to the translation tables
#endif
constexpr uint64_t ZAZEZ_HEAP_POOL_SIZE = 0x38000;
constexpr uint64_t ZAZEZ_TT_AREA_BASE = 0x86640000;
constexpr uint64_t ZAZEZ_TT_AREA_SIZE = 0x33480;
constexpr uint64_t ZAZEZ_BOOT_STACK_BASE = 0x86680000;
constexpr uint64_t ZAZEZ_BOOT_STACK_SIZE = 0x2000;
constexpr uint64_t ZAZEZ_CPU_STACK_TOP = 0x86688000;      // CPU c: top - c * 0x800
constexpr uint64_t ZAZEZ_CPU_STACK_SIZE = 0x800;
constexpr uint64_t ZAZEZ_DIAG_AREA_BASE = 0x866F0000;
constexpr uint64_t ZAZEZ_DIAG_AREA_SIZE = 8192;
constexpr uint64_t ZAZEZ_MAP_LISTS_BASE = 0x866F4000;

// Secure memory-dump area.
constexpr uint64_t ZAZEZ_DUMP_AREA_BASE = 0x86400000;
constexpr uint64_t ZAZEZ_DUMP_AREA_SIZE = 0x100000;

// Shared on-chip memory words.
constexpr uint64_t ZAZEZ_IMEM_BASE = 0x08600000;
constexpr uint64_t ZAZEZ_IMEM_SIZE = 0x10000;
constexpr uint64_t ZAZEZ_IMEM_DIAG_ADDR = 0x08600720;
constexpr uint64_t ZAZEZ_IMEM_CLUSTER_UP = 0x08600760;
constexpr uint64_t ZAZEZ_IMEM_DEBUG_DUMP = 0x086007A8;
constexpr uint64_t ZAZEZ_IMEM_HLOS_DUMP_ADDR = 0x086007B0;
constexpr uint64_t ZAZEZ_IMEM_HLOS_DUMP_TAG = 0x086007B8;
constexpr uint64_t ZAZEZ_IMEM_POWER_STATUS = 0x086007BC;
constexpr uint64_t ZAZEZ_IMEM_RESTART_WORD = 0x08600B10;
constexpr uint64_t ZAZEZ_IMEM_DEBUG_WORD = 0x08600B14;
constexpr uint64_t ZAZEZ_IMEM_DUMP_DESC = 0x08600700;

// Register of the debug control bit (bit 4).
constexpr uint64_t ZAZEZ_REG_DEBUG_CTRL = 0x0193D100;
