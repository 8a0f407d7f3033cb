// The fuse provisioning image a factory boot loader may leave in a fixed
// area: checked (magics, version, sizes, every offset and length against
// the image, SHA-256 digest), its fuse rows programmed in a fixed order of
// passes, device-unique random rows generated, the area wiped, and the
// device reset when fuses were written.
#pragma once

#include <cstdint>

enum : uint32_t {
  FP_OK = 0,
  FP_BAD_AREA = 2,
  FP_NO_IMAGE = 4,
  FP_VERSION = 5,
  FP_BAD_SIZE = 6,
  FP_READ = 7,
  FP_LIST_VERSION = 8,
  FP_DIGEST_MISMATCH = 9,
  FP_HASH_FAILED = 10,
  FP_CLOSED = 11,
  FP_WRITE = 12,
  FP_RANDOM_DONE = 13,
  FP_RANDOM_SHORT = 14,
  FP_RANDOM_ROW_SET = 15,
  FP_RANDOM_MARKERS = 16,
  FP_EMPTY = 17,
  FP_TOO_MANY_SEGMENTS = 19,
  FP_DIGEST_OUTSIDE = 20,
};

// Image header and item as the boot loader writes them.
struct zazez_fuse_prov_image {
  uint32_t magic0;
  uint8_t magic1[4];
  uint32_t version;
  uint32_t body_size;
  uint8_t reserved0[16];
  uint32_t segment_count;
  uint8_t reserved1[12];
};
static_assert(sizeof(zazez_fuse_prov_image) == 48, "provisioning image header is 48 bytes");
struct zazez_fuse_prov_item {
  uint16_t type;
  uint16_t reserved;
  uint32_t row;
  uint32_t low;
  uint32_t high;
  uint32_t done;
};
static_assert(sizeof(zazez_fuse_prov_item) == 20, "provisioning item is 20 bytes");

// Late start-up step: returns only when the boot may continue.
void zazez_fuse_provision();
uint32_t zazez_fuse_prov_process(uint8_t *area, uint32_t length);
uint32_t zazez_fuse_prov_check_image(const uint8_t *image, uint32_t length, const uint8_t **table, uint32_t *count);
uint32_t zazez_fuse_prov_find_segment(const uint8_t *image, uint32_t length, const uint8_t *table, uint32_t count,
                                      const uint8_t **out, uint16_t type);
// `room`: bytes from the segment to the end of the payload.
uint32_t zazez_fuse_prov_open_list(const uint8_t *segment, uint64_t room, uint8_t **items, uint32_t *count);
uint32_t zazez_fuse_prov_pass(uint32_t pass, uint8_t *items, uint32_t count);
bool zazez_fuse_prov_pass_matches(uint32_t pass, uint16_t type);
uint32_t zazez_fuse_prov_random_rows(uint8_t *items, uint32_t count);
uint32_t zazez_fuse_prov_main_list(uint8_t *items, uint32_t count);
uint32_t zazez_fuse_prov_early_list(uint8_t *items, uint32_t count);
uint32_t zazez_fuse_row_ecc(uint32_t low, uint32_t high);
bool zazez_fuse_prov_fuses_written();
