// Secure software download: verification of the metadata signature with the
// OEM key of the "SSD" key store.
#pragma once

#include <cstdint>

// The OEM key entry: RSA-2048 modulus at bytes 33-288, public exponent at
// bytes 291-293 (at least 294 bytes).
constexpr uint32_t ZAZEZ_SSD_OEM_KEY_MIN = 294;

// Verifies the 256-byte signature over the signed metadata part: SHA-256,
// then the complete RSASSA-PKCS1-v1_5 block 00 01 FF..FF 00 || DigestInfo
// (SHA-256) || digest. 0 verified, 7 not.
uint32_t zazez_ssd_verify_md_signature(const uint8_t *signed_part, uint32_t length, const uint8_t *oem_key_entry,
                                       uint32_t entry_length, const uint8_t signature[256]);
