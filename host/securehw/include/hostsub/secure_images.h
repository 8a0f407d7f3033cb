// Writers of the data the boot chain and the SoC's other processors leave in
// memory for the secure kernel: the shared-memory region and the loaded
// device-configuration image. They write the published layouts byte by
// byte, so that tests feed the kernel data it did not produce itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace securehw {

// ---- Shared memory -------------------------------------------------------

// Formats a region as the boot loader leaves it: fixed buffers zeroed, heap
// information valid with the heap right after the fixed buffers and up to
// the table of contents.
void smem_format(uint64_t base, uint32_t size);
// Allocates a heap item the way another processor does and returns its
// physical address (0 when the heap is full).
uint64_t smem_add_item(uint64_t base, uint32_t id, uint32_t size);
// Entry `slot` of the version array (item 3).
void smem_set_version(uint64_t base, uint32_t slot, uint32_t value);
uint32_t smem_version(uint64_t base, uint32_t slot);
// The allocation-table entry of an item: {allocated, offset, size, selector}.
void smem_set_entry(uint64_t base, uint32_t id, uint32_t allocated, uint32_t offset, uint32_t size,
                    uint32_t selector);
// Adds a table-of-contents entry (the table itself is entry 0, written on
// first use) and, for a partition with a header, the "$PRT" header.
struct smem_toc_entry {
  uint32_t offset, size, flags;
  uint16_t host0, host1;
  uint32_t cacheline;
  bool write_header;
};
void smem_add_partition(uint64_t base, uint32_t region_size, const smem_toc_entry &e);
// Writes an item header into a partition (uncached from the bottom).
void smem_partition_item(uint64_t partition, uint32_t at, uint16_t canary, uint16_t id, uint32_t data_size);

// ---- Device-configuration image -------------------------------------------

struct cfg_prop {
  std::string name;        // empty: keyed by id
  uint32_t id = 0;
  uint8_t type = 0x02;     // 0x02, 0x08, 0x11, 0x12, 0x14, 0x18, or any other to test refusals
  uint32_t u = 0;          // u32 value, or the struct index
  std::string text;        // string value
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> words;
};

struct cfg_device {
  uint32_t id = 0;                 // numbered device when name is empty
  std::string name;
  std::vector<cfg_prop> props;
  bool same_hash_as_previous = false;  // a collision group with the named device before it
};

struct cfg_image {
  std::vector<uint32_t> families;  // one platform row per family, all naming the directory
  std::vector<cfg_device> devices;
  std::vector<std::vector<uint8_t>> structs;
};

// Writes the image at `base` and returns the number of bytes used.
uint32_t write_config_image(const cfg_image &img, uint64_t base = 0x866E6000ull);
uint32_t djb2(const std::string &s);

}  // namespace securehw
