// Sealed key stores: a blob of entries (opaque key material under a 32-byte
// identifier and a usage value), encrypted and authenticated at rest with
// keys derived from the hardware key and the store's name, unsealed in
// place in secure memory.
#pragma once

#include <cstdint>

struct zazez_smc_result;

struct zazez_keystore {
  uint8_t *blob;
  uint32_t used;
  uint32_t capacity;
  const char *name;
  uint8_t valid;
};

constexpr uint32_t ZAZEZ_KS_ENTRY_HEADER = 56;
constexpr uint32_t ZAZEZ_KS_NEW_SIZE = 480;

int32_t zazez_keystore_create(zazez_keystore *ks);
int32_t zazez_keystore_find_entry(const zazez_keystore *ks, const uint8_t id[32], const uint32_t *usage,
                                  const uint8_t **data, uint32_t *length);
int32_t zazez_keystore_add_entry(zazez_keystore *ks, const void *data, uint32_t length, const uint8_t id[32],
                                 const uint32_t *usage);
int32_t zazez_keystore_delete_entry(zazez_keystore *ks, const uint8_t id[32], const uint32_t *usage);
int32_t zazez_keystore_validate(const uint8_t *blob, uint32_t *size);
int32_t zazez_keystore_seal(uint8_t *blob, uint32_t size, uint32_t counter);
int32_t zazez_keystore_unseal(zazez_keystore *ks, uint32_t counter);
// Seals a store under an explicit name (the kernel's own stores); the
// sealing call and the app calls go through the name rules below.
int32_t zazez_keystore_seal_named(uint8_t *blob, uint32_t size, uint32_t counter, const char *name);

// Entry check against the bytes available: 0, -19 (empty entry), -17.
int32_t zazez_keystore_check_entry(const uint8_t *entry, uint64_t available);
// HMAC-SHA256 tag of an entry as stored (type, usage, identifier, length,
// IV, the counter for type 2, then the data).
int32_t zazez_keystore_entry_tag(const uint8_t auth_key[32], const uint8_t *entry, uint32_t usage,
                                 const uint8_t *id, uint32_t counter, uint8_t tag[32]);

// Call and system-call numbers.
constexpr uint32_t TZ_SMC_KEYSTORE_SEAL_BLOB = 0x02000702;
constexpr int32_t SEKRA_SYSCALL_KEYSTORE_UNSEAL = -66;
constexpr int32_t SEKRA_SYSCALL_KEYSTORE_FIND_ENTRY = -67;

// Names of the kernel's stores ("SSD", "SEKRA_Dynamic", and no name, which
// seals as "SSD"): no app's store is named after them, so no app unseals
// them.
bool zazez_keystore_name_reserved(const char *name);
// The store only the kernel makes and seals ("SEKRA_Dynamic"): the normal
// world's sealing call refuses it.
bool zazez_keystore_kernel_only(const char *name);

// The sealing call 0x02000702: (address of the blob address, address of the
// blob length), both in normal-world memory. Seals the store whose record 0
// names it ("SSD" when unnamed) with counter 0 in place, after the 8-byte
// magic; the store the kernel alone makes is refused (-1).
int32_t zazez_smc_keystore_seal_blob(uint64_t addr_ptr, uint64_t len_ptr, zazez_smc_result *res);

// System calls of secure apps (-66 and -67), on the app's own record whose
// name the call layer has set to the calling app's name. -66 unseals the
// store in place with counter 0 and refuses (-1) a name of the kernel's
// stores; -67 finds an entry of the unsealed store.
int32_t sekra_sys_keystore_unseal(zazez_keystore *ks);
int32_t sekra_sys_keystore_find_entry(const zazez_keystore *ks, const uint8_t id[32],
                                      const uint32_t *usage, const uint8_t **data,
                                      uint32_t *length);
