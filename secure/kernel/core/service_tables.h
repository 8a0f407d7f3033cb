// Service tables for code loaded into the secure world, reached by
// position (the interrupt and tick-timer services are in image_irq.h), and
// the five-hook callback block through which the kernel calls such code.
#pragma once

#include <cstdint>

// One row of a boot descriptor: a group id and its table's address; the
// descriptor ends with the id 0xFFFFFFFF.
struct zazez_service_group {
  uint64_t id;
  uint64_t table;
};

// The five-hook callback block (a null hook is skipped):
// hook 0 and hook 2: the two normal-world range hooks' callees, each given
// both ranges (start, length, start, length);
// hook 1: called by 'mark pending' of loaded code's interrupts with its slot;
// hook 3: at every warm start of a CPU that ran before, with 0 and a value;
// hook 4: when the whole system powers down.
struct zazez_hook_block {
  int64_t (*hook0)(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);
  uint64_t (*hook1)(uint64_t slot);
  int64_t (*hook2)(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);
  void (*hook3)(uint64_t zero, uint64_t value);
  void (*hook4)();
};

// The kernel's own descriptor of its seven service groups.
const zazez_service_group *zazez_service_descriptor();

// Boot step: installs the kernel's static callback block through group 1
// row 1 of `boot` and registers the tables `boot` names. `d2` and `d3` are
// only recorded. 0, or -16 when `boot` is null or names no group 1 row 1.
int32_t zazez_service_tables_init(const zazez_service_group *boot, const void *d2, const void *d3);
// Stores the table address of every group 1 to 7 that the descriptor names
// (rows up to the id 0xFFFFFFFF); the position calls read through them.
void zazez_register_image_ops(const zazez_service_group *descriptor);

// The routine at a fixed position (1-based row) of a registered group, or 0
// (no such group or row, or the tables are not registered yet).
uint64_t zazez_service_row(uint32_t group, uint32_t row);

// The two normal-world range hooks: both ranges must be normal-world
// memory (else -18). The first calls hook 0 and answers 0; the second
// answers hook 2's result, or 0 without a hook 2.
int64_t zazez_ns_range_hook0(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);
int64_t zazez_ns_range_hook2(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);
// Hook 1 with a slot ('mark pending').
void zazez_call_hook1(uint64_t slot);
