// Device-configuration property store: up to three property directories
// (1 built-in, 2 built-in variant, 3 the separately loaded configuration
// image) of devices found by id or by name, each with a list of typed
// properties. Lookups only; results 0 or -1.
#pragma once

#include <cstdint>

struct DALPropDir {
  uint64_t blob;         // property blob, or 0
  uint64_t structs;      // struct table, or 0
  uint32_t named_count;  // entries of the named-device table
  uint32_t reserved;
  uint64_t named;        // named-device table, or 0
};
static_assert(sizeof(DALPropDir) == 32, "directory record is 32 bytes");

struct DALStructEntry {
  uint32_t length;
  uint32_t reserved;
  uint64_t address;
};
static_assert(sizeof(DALStructEntry) == 16, "struct-table entry is 16 bytes");

struct DALNamedEntry {
  uint64_t name;
  uint32_t hash;            // djb2 of the name
  uint32_t list_offset;     // property list in the blob
  uint64_t driver;          // 0 in property directories; a driver record in the driver table
  int32_t collisions;
  uint32_t reserved;
  uint64_t collision_list;  // `collisions` u32 indexes into the table
};
static_assert(sizeof(DALNamedEntry) == 40, "named-device entry is 40 bytes");

struct DALPlatformRow {
  uint32_t family;
  uint32_t reserved;
  uint64_t dir;             // 0 ends the table
  uint64_t variants;
  uint32_t variant_count;
  uint32_t reserved2;
};
static_assert(sizeof(DALPlatformRow) == 32, "platform row is 32 bytes");

struct DALPlatformVariant {
  uint32_t key;
  uint32_t reserved;
  uint64_t dir;
};

struct DALPropHandle {
  uint64_t dir;     // the directory record
  uint64_t offset;  // the device's property list in the directory's blob
};

struct DALPropValue {
  uint32_t type;    // 0x02 u32, 0x10 string, 0x11 bytes, 0x12 record or u32 sequence
  uint32_t length;
  uint64_t value;   // a u32 in the low half, or an address
};

// Entry and value types.
constexpr uint32_t DAL_PROP_U32 = 0x02;
constexpr uint32_t DAL_PROP_INLINE_BYTES = 0x08;
constexpr uint32_t DAL_PROP_STRING = 0x11;
constexpr uint32_t DAL_PROP_STRUCT = 0x12;
constexpr uint32_t DAL_PROP_U32_SEQ = 0x14;
constexpr uint32_t DAL_PROP_BYTE_SEQ = 0x18;
constexpr uint32_t DAL_PROP_END = 0xFF00FF00;
constexpr uint32_t DAL_VALUE_STRING = 0x10;
constexpr uint32_t DAL_VALUE_BYTES = 0x11;
constexpr uint32_t DAL_VALUE_RECORD = 0x12;

// Where the boot chain places the loaded configuration image, and the most
// it may occupy (up to the kernel's diagnostic area).
constexpr uint64_t DAL_CONFIG_IMAGE_BASE = 0x866E6000;
constexpr uint64_t DAL_CONFIG_IMAGE_SIZE = 0xA000;
constexpr uint64_t DAL_SOC_HW_VERSION_REG = 0x0194D000;
constexpr uint32_t DAL_BUILTIN_FAMILY = 0x200B;

uint32_t DAL_Djb2(const char *name);

DALPropDir *DAL_GetPropDir(uint32_t dir);
void DAL_GetPropBlob(uint64_t *out, uint32_t dir);
int32_t DAL_FindDeviceById(uint32_t id, const DALPropDir *dir, DALPropHandle *out);
int32_t DAL_GetPropHandleById(uint32_t id, DALPropHandle *out);
int32_t DAL_GetPropHandleByIdInDir(uint32_t id, DALPropHandle *out, uint32_t dir);
int32_t DAL_FindDeviceByName(const char *name, const DALNamedEntry **out, const DALPropDir *dir);
int32_t DAL_FindPropHandle(const char *name, DALPropHandle *out, const DALPropDir *dir);
int32_t DAL_GetPropHandleByName(const char *name, DALPropHandle *out);
int32_t DAL_GetPropHandleByNameInDir(const char *name, DALPropHandle *out, uint32_t dir);
int32_t DAL_GetPropValue(const DALPropHandle *handle, const char *name, uint32_t id, DALPropValue *out);
void DAL_SelectPlatformDir();
void DAL_SelectVariantDir();
// Slot 1 (platform) and slot 2 (variant) from a built-in platform table.
void DAL_FindPlatformDir(const DALPlatformRow *table);
void DAL_FindVariantDir(const DALPlatformRow *table);
void DAL_ReadSocHwId();

// Forgets the selected directories and the SoC id (a fresh boot).
void DAL_PropStoreReset();

// A u32 property, or a string property (its address); false when the
// property is missing or of another type.
bool DAL_PropU32(const DALPropHandle &h, const char *name, uint32_t *out);
bool DAL_PropString(const DALPropHandle &h, const char *name, const char **out);

// The built-in platform table and its directory (kernel image data).
const DALPlatformRow *DAL_BuiltinPlatformTable();
// The kernel memory that holds the built-in table, its directories and blobs.
const uint8_t *DAL_BuiltinArea(uint64_t *size);

// Named lookup in a driver-table-shaped directory held in kernel memory
// (the driver framework's named-driver table).
const DALNamedEntry *DAL_FindNamedEntryInTable(const char *name, const DALNamedEntry *table,
                                               uint32_t count);
