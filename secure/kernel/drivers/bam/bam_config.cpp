// The image's BAM tables: targets with their security records, the
// access-control table and the boot list.
#include <cstring>

#include "secure/kernel/drivers/bam/bam.h"

namespace {

// Pipe owners per EE {pipe mask, VMID}, group masks, BAM EE.
constexpr bam_security_config kBamSecDefaults[5] = {
    {{{0xc3, 2}, {0x3c, 3}, {0, 0}, {0, 0}}, {0, 0, 0, 0}, 0},
    {{{0xfff, 3}, {0, 5}, {0, 4}, {0, 2}}, {0, 0, 0, 0}, 0},
    {{{0xf3f, 3}, {0, 5}, {0, 4}, {0xc0, 2}}, {0, 0, 0, 0}, 0},
    {{{0x7fff87, 5}, {0x18, 3}, {0x60, 4}, {0, 0}}, {0, 0, 0, 0}, 0},
    {{{0x9843f, 3}, {0x7bc0, 4}, {0, 2}, {0x60000, 14}}, {0, 0, 0, 0}, 0},
};
// Writable copy that the const target table points into, so an owner hand-over shows through it
// while kBamSecDefaults keeps the boot values. Pipe masks within a record are disjoint: 0xc3 is
// pipes 0, 1, 6 and 7, 0x3c is pipes 2-5.
bam_security_config g_bam_sec[5] = {kBamSecDefaults[0], kBamSecDefaults[1], kBamSecDefaults[2],
                                    kBamSecDefaults[3], kBamSecDefaults[4]};

// Each record must keep pointing at its own BAM's security record when rows are added or moved.
const bam_target_config kBamTargets[6] = {
    {0x00704000, 0x1, 0xfffff004, 0, &g_bam_sec[0], 0x40000},
    {0x07884000, 0x5, 0xfffff004, 3, &g_bam_sec[1], 0x40000},
    {0x07ac4000, 0x5, 0xfffff004, 3, &g_bam_sec[2], 0x40000},
    {0x0c104000, 0x1, 0xfffff004, 255, &g_bam_sec[3], 0x40000},
    {0x07904000, 0x1, 0xfffff004, 255, &g_bam_sec[4], 0x40000},
    {0, 0, 0, 0, nullptr, 0},
};

// Ends with BAM_TABLE_END, not base 0 as the targets do. Flags 0x92 combine 0x80, 0x10 and 0x02;
// SMMU 0 is a real index, since "none" is 0x7fffffff.
const bam_protection_entry kBamProtection[5] = {
    {0x02, 0x00704000, 13, 2, 6, BAM_AC_NO_SMMU},
    {0x92, 0x07884000, 13, 24, 45, 0},
    {0x92, 0x07ac4000, 13, 25, 46, 0},
    {0x08, 0x07904000, 18, 40, 134, BAM_AC_NO_SMMU},
    {0, BAM_TABLE_END, 0, 0, 0, 0},
};

const bam_boot_entry kBamBoot[5] = {
    {0x00704000, 0}, {0x07884000, 0}, {0x07ac4000, 0}, {0x07904000, 0}, {BAM_TABLE_END, 0},
};

}  // namespace

const bam_target_config *bam_builtin_targets(uint32_t *bytes) {
  // The byte count includes the end record.
  if (bytes != nullptr) *bytes = sizeof(kBamTargets);
  return kBamTargets;
}

const bam_protection_entry *bam_protection_table() { return kBamProtection; }

const bam_boot_entry *bam_boot_list() { return kBamBoot; }

// Copies in place, so the target table's pointers stay valid; any ownership change made since boot
// is lost.
void bam_builtin_security_reset() { std::memcpy(g_bam_sec, kBamSecDefaults, sizeof(g_bam_sec)); }
