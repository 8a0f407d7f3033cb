// Unified image encryption: an encryption header travelling with a signed
// image holds one or two key blocks, each wrapping an image key twice with
// AES-128-CCM (under a key read from fuses, then under the intermediate
// key) and naming the ELF segments encrypted under it. The image loader
// builds a context from the header and decrypts marked segments in place.
#pragma once

#include <cstdint>

constexpr uint32_t UIE_HEADER_SIZE = 400;
constexpr uint32_t UIE_KEY_BLOCK_SIZE = 192;
constexpr uint16_t UIE_FORMAT_ID = 1;

#pragma pack(push, 1)
struct uie_context {
  uint16_t format_id;
  uint8_t key1[16];
  uint8_t key2[16];
  uint8_t header[UIE_HEADER_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(uie_context) == 434, "decryption context is 434 bytes");

enum : uint32_t {
  UIE_OK = 0,
  UIE_BAD_ARG = 2,
  UIE_DECRYPT_FAILED = 3,
  UIE_IV_FAILED = 5,
};

bool uie_is_image_encrypted(const uint8_t *header);
uint32_t uie_read_fuse_key(uint8_t *key, uint32_t size);
uie_context *uie_init_context(const uint8_t *header, const uint8_t *fuse_key, uint32_t key_size);
bool uie_is_segment_encrypted(const uie_context *ctx, uint32_t segment);
uint32_t uie_decrypt_segment(uie_context *ctx, uint32_t segment, uint8_t *data, uint32_t length, uint8_t *digest);
void uie_free_context(uie_context *ctx);
bool uie_segment_in_both_blocks(const uie_context *ctx, uint32_t index);

// AES-CCM decryption of one 16-byte key (13-byte nonce, 32 bytes of
// associated data, 16-byte tag) on the crypto engine: 0 or non-zero.
uint32_t uie_ccm_decrypt(const uint8_t *key, uint32_t key_len, const uint8_t nonce[13], const uint8_t aad[32],
                         const uint8_t in[16], const uint8_t tag[16], uint8_t out[16]);
