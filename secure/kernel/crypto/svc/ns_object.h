// Invocation of normal-world objects from the secure world through the
// shared bounce page, and the shared-region record.
#pragma once

#include <cstdint>

#include "secure/kernel/core/object.h"

// A normal-world object: a non-zero reference marks an asynchronous
// invocation, answered later through the pending call.
struct sekra_ns_object {
  uint64_t reference;
  uint32_t id;
};

// The 4096-byte page shared with the normal world into which the argument
// table and the buffer data are packed, and the configuration image after it.
constexpr uint64_t SEKRA_BOUNCE_PAGE = 0x866E5000;
constexpr uint64_t SEKRA_BOUNCE_PAGE_SIZE = 0x1000;
constexpr uint64_t SEKRA_CONFIG_IMAGE = 0x866E6000;

struct sekra_shared_regions {
  uint64_t bounce_page;
  uint64_t config_image;
};

// Invokes `obj` (a sekra_ns_object) in the normal world: 0, 1 (the page is
// unusable or the request does not fit in it), -98 (the normal world
// returned a null object) or the normal world's result.
int32_t sekra_invoke_ns_object(void *obj, uint32_t op, sekra_arg *args, uint32_t counts);
// The routine of an object the normal world returned: its context is the
// handle the normal world gave, invoked synchronously as above.
int32_t sekra_invoke_ns_handle(void *handle, uint32_t op, sekra_arg *args, uint32_t counts);

// Monitor call 0x3400FA01: runs the invocation in the normal world.
int32_t zazez_mon_invoke_ns_object(uint32_t object, uint32_t op, uint32_t counts, uint64_t page);

const sekra_shared_regions *sekra_get_shared_regions();

// Logs a configuration item that could not be read and stops (fatal 52).
[[noreturn]] void zazez_fatal_config_error(uint32_t code);
