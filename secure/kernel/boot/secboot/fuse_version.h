// Root-certificate index and fuse version counters: fuse state that the
// kernel raises itself and never lowers.
#pragma once

#include <cstdint>

int32_t zazez_program_root_cert_index();
int32_t zazez_set_root_cert_index(uint32_t apps, uint32_t modem);
int32_t zazez_publish_fuse_word();
int32_t zazez_copy_fuse_word(uint64_t address);

struct zazez_fuse_version_field {
  uint32_t image_types[5];
  uint64_t enable_addr;
  uint32_t enable_mask;
  uint64_t first_addr;
  uint32_t first_mask;
  uint32_t first_shift;
  uint64_t last_addr;
  uint32_t last_mask;
  uint32_t last_shift;
  uint32_t target;
};

// Codes of the version raise.
enum : uint32_t {
  FUSE_VER_OK = 0,
  FUSE_VER_MISALIGNED = 2,
  FUSE_VER_NULL = 3,
  FUSE_VER_READ = 4,
  FUSE_VER_WRITE = 5,
  FUSE_VER_REGION = 6,
  FUSE_VER_MALFORMED = 9,
  FUSE_VER_MISMATCH = 10,
  FUSE_VER_NO_FIELD = 11,
};

uint32_t zazez_fuse_version_raise(uint32_t image_type, uint32_t version);
zazez_fuse_version_field *zazez_fuse_version_find(uint32_t image_type);
bool zazez_fuse_version_enabled(const zazez_fuse_version_field *entry);
uint32_t zazez_fuse_word_read(uint64_t address, uint32_t *out);
uint32_t zazez_fuse_addr_region(uint64_t address, uint32_t *region);
// The number of version bits blown in an image type's field (0 without one).
uint32_t zazez_fuse_version_count(uint32_t image_type);
// Forgets the targets (a fresh boot).
void zazez_fuse_version_reset();
