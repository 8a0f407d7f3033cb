// Secure software download: images carrying a signed XML metadata block in
// front of an AES-128-CBC payload. The metadata names the image IV and the
// image key wrapped with a device key; both the OEM verification key and
// the unwrapping keys live in the "SSD" key store, which the normal world
// loads sealed.
#pragma once

#include <cstdint>

#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/ks/keystore.h"

struct zazez_smc_result;

// Call numbers.
constexpr uint32_t TZ_SMC_SSD_DECRYPT_IMG = 0x02000701;
constexpr uint32_t TZ_SMC_SSD_LOAD_KEYSTORE = 0x02000705;
constexpr uint32_t TZ_SMC_SSD_PARSE_MD = 0x02000706;
constexpr uint32_t TZ_SMC_SSD_DECRYPT_FRAG = 0x02000707;
constexpr uint32_t TZ_SMC_SSD_DECRYPT_ELF_SEG_FRAG = 0x02000708;

// The OEM key entry: RSA-2048 modulus at bytes 33-288, public exponent at
// bytes 291-293 (at least 294 bytes). A modulus that is even, or an
// exponent below 3 or even, verifies nothing (7). The RSA unwrapping key
// entry: modulus at byte 37, private exponent at byte 303 (each one byte
// on when its first byte is 0), 256 bytes each; an even modulus, or an
// exponent of 0 or not below the modulus, unwraps nothing.
constexpr uint32_t ZAZEZ_SSD_OEM_KEY_MIN = 294;

// Verifies the 256-byte signature over the signed metadata part: SHA-256,
// then m = s^e mod n as 256 big-endian bytes must hold FF in bytes 2-222,
// 00 in byte 223 and the bare digest in bytes 224-255 (bytes 0 and 1 are
// not examined). 0 verified, 7 not.
uint32_t zazez_ssd_verify_md_signature(const uint8_t *signed_part, uint32_t length, const uint8_t *oem_key_entry,
                                       uint32_t entry_length, const uint8_t signature[256]);

// A decryption context: what the metadata said, and the engine context
// holding the unwrapped image key.
struct zazez_ssd_ctx {
  uint8_t iek_key_id[32];
  uint8_t oem_key_id[32];
  uint32_t iek_algo;  // 1 AES-128, 3 RSA-2048
  uint8_t wrapped_iek[256];
  uint8_t iek_iv[16];
  uint32_t encrypted;
  uint8_t image_iv[16];
  uint8_t signature[256];
  uint32_t md_end;  // end of "</SSD_METADATA>", from the XML declaration
  uint32_t ready;   // context id 1 once the key is loaded
  int32_t segment;  // -1 before the first fragment
  uint8_t iv[16];   // running IV
  ce_cipher_handle cipher;
};

// The parse result record: {status, context id, address}.
struct zazez_ssd_parse_result {
  uint32_t status;
  uint32_t context_id;
  uint64_t address;
};

// Parse statuses.
enum : uint32_t {
  ZAZEZ_SSD_KEY_LOADED = 0,
  ZAZEZ_SSD_NOT_ENCRYPTED = 1,
  ZAZEZ_SSD_BAD_LENGTH = 2,
  ZAZEZ_SSD_NO_METADATA = 3,
  ZAZEZ_SSD_CONTEXT_EXISTS = 4,
  ZAZEZ_SSD_BAD_BUFFER = 5,
  ZAZEZ_SSD_INCOMPLETE = 6,
  ZAZEZ_SSD_INVALID = 7,
  ZAZEZ_SSD_NO_KEY = 8,
};

// Finds the metadata in buf: the offset of the XML declaration, or -1.
int64_t zazez_ssd_find_metadata(const uint8_t *buf, uint32_t length);
// Parses and verifies the metadata of buf (length bytes; buf_addr is its
// address as the caller names it) into *ctx, which must be empty. The
// result's address is in the caller's terms.
zazez_ssd_parse_result zazez_ssd_parse_metadata(zazez_ssd_ctx **ctx, const uint8_t *buf, uint32_t length,
                                                uint64_t buf_addr);
// Decrypts one fragment in place: 0, 3 (a non-final fragment that is not
// a non-zero multiple of 16 bytes), 4 (bad segment, data or engine failure).
uint32_t zazez_ssd_decrypt_fragment(zazez_ssd_ctx *ctx, uint32_t segment, uint32_t last_segment,
                                    uint32_t last_fragment, uint32_t length, uint8_t *data);
// Frees a context and its engine context, clearing the caller's pointer.
void zazez_ssd_free_ctx(zazez_ssd_ctx **ctx);

// The "SSD" key store the normal world loaded (valid 0 until then).
zazez_keystore *zazez_ssd_keystore();

// Calls.
// Whole-image decryption in place (the normal world's call and system call
// -34, which hand in kernel copies of the image's address and length): the
// image must be normal-world memory; on return the two describe the
// payload. 0, 1 (decryption failed), -1, -16, -18.
int32_t zazez_ssd_decrypt_img(uint64_t *addr, uint32_t *len);
int32_t zazez_ssd_parse_image_md(const uint8_t *buf, uint32_t length, zazez_ssd_ctx **ctx);
int32_t zazez_ssd_decrypt_segment(zazez_ssd_ctx **ctx, uint32_t segment, uint32_t last_segment, uint32_t length,
                                  uint8_t *data);
