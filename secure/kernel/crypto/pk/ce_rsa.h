// Software RSA of the kernel: key record, raw operations, PKCS#1 v1.5
// (block types 1 and 2), and the OAEP, PSS and MGF1 encodings.
#pragma once

#include <cstdint>

#include "secure/kernel/crypto/pk/ce_bn.h"

// Declares the interface of the RSA layer: key record, padding selectors, parameter records,
// result codes, the top-level operations and the encoders they use. A caller fills a ce_rsa_key
// and picks a padding; the operation encodes or decodes through the matching functions below and
// runs ce_rsa_exptmod in between. Output lengths travel through pointers that hold the buffer's
// capacity on entry and, where the function updates them, the written length on return.
enum ce_rsa_key_type : uint32_t {
  CE_RSA_KEY_PUBLIC = 0,
  CE_RSA_KEY_PRIVATE = 1,
  CE_RSA_KEY_PAIR = 2,
};

// n is needed by every operation, e only by public ones (mode 0) and d only by private ones (mode
// 1). The type decides which mode is accepted, whatever pointers are set.
struct ce_rsa_key {
  uint32_t type;
  ce_bn *e;
  ce_bn *d;
  ce_bn *n;
};

// Encrypt and decrypt accept values 2, 3 and 5; sign and verify accept 1, 4, 5 and 6.
enum ce_rsa_padding : uint32_t {
  CE_RSA_PAD_PKCS1_V15_SIG = 1,
  CE_RSA_PAD_PKCS1_V15_ENC = 2,
  CE_RSA_PAD_PKCS1_OAEP = 3,
  CE_RSA_PAD_PKCS1_PSS = 4,
  CE_RSA_NO_PAD = 5,
  CE_RSA_PAD_PKCS1_PSS_RECOVER_SALT = 6,
};

// Selectors 2 to 6 use that hash id for both the label and MGF1; 7 to 11 pair the label hashes 7,
// 3, 4, 5 and 6 with MGF1 over id 2.
struct ce_rsa_oaep_params {
  uint32_t selector;  // 2..11: label hash and MGF1 hash
  const uint8_t *label;
  uint32_t label_len;
};

// Verification with salt recovery reads hash_id only; signing uses salt_len with either PSS
// padding.
struct ce_rsa_pss_params {
  uint32_t hash_id;  // 2..7
  uint32_t salt_len;
};

// Result codes beyond those of the big-number layer.
enum : int32_t {
  CE_RSA_UNSUPPORTED = 8,
  // Comes from the PSS checks when the encoding does not fit the hash; ce_rsa_verify_signature
  // turns it into CE_BN_FAIL.
  CE_RSA_MISMATCH = 4096,       // 0x1000
  CE_RSA_BAD_CIPHER_LEN = 4098, // 0x1002
  CE_RSA_MSG_TOO_LONG = 4100,   // 0x1004
};

// digest_info is the DER prefix that precedes the digest in a v1.5 signature block, and only its
// first digest_info_len bytes count.
struct ce_hash_desc {
  uint32_t digest_len;
  uint8_t digest_info[32];
  uint32_t digest_info_len;
};
extern const ce_hash_desc ce_hash_desc_table[8];

int32_t ce_rsa_exptmod(const ce_rsa_key *key, const uint8_t *in, uint32_t in_len, uint8_t *out,
                       uint32_t *out_len, uint32_t mode);
int32_t ce_rsa_encrypt(const ce_rsa_key *key, uint32_t padding, const ce_rsa_oaep_params *oaep,
                       const uint8_t *msg, uint32_t msg_len, uint8_t *out, uint32_t *out_len);
int32_t ce_rsa_decrypt(const ce_rsa_key *key, uint32_t padding, const ce_rsa_oaep_params *oaep,
                       const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t *out_len);
int32_t ce_rsa_sign(const ce_rsa_key *key, uint32_t padding, const ce_rsa_pss_params *pss,
                    uint32_t v15_hash_id, const uint8_t *data, uint32_t data_len, uint8_t *sig,
                    uint32_t *sig_len);
int32_t ce_rsa_verify_signature(const ce_rsa_key *key, uint32_t padding,
                                const ce_rsa_pss_params *pss, uint32_t v15_hash_id,
                                const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
                                uint32_t sig_len);

int32_t ce_rsa_pkcs1_v15_encode(const uint8_t *data, uint32_t len, uint32_t block_type,
                                uint32_t bits, uint32_t hash_id, uint8_t *out, uint32_t *out_len);
int32_t ce_rsa_pkcs1_v15_decode(const uint8_t *block, uint32_t len, uint32_t block_type,
                                uint32_t bits, uint32_t ignored, uint8_t *out, uint32_t *out_len);

// OAEP, PSS and MGF1 (RFC 8017).
int32_t ce_rsa_mgf1(uint32_t hash_id, const uint8_t *seed, uint32_t seed_len, uint8_t *mask,
                    uint32_t mask_len);
// out_len is read as a capacity and not updated; a successful encoding is always (bits + 7) / 8
// bytes.
int32_t ce_rsa_oaep_encode(const uint8_t *msg, uint32_t msg_len, const uint8_t *label,
                           uint32_t label_len, uint32_t bits, uint32_t selector, uint8_t *out,
                           const uint32_t *out_len);
int32_t ce_rsa_oaep_decode(const uint8_t *em, uint32_t em_len, const uint8_t *label,
                           uint32_t label_len, uint32_t bits, uint32_t selector, uint8_t *out,
                           uint32_t *out_len);
int32_t ce_rsa_pss_encode(const uint8_t *mhash, uint32_t mhash_len, uint32_t salt_len,
                          uint32_t bits, uint32_t hash_id, uint8_t *out, uint32_t *out_len);
int32_t ce_rsa_pss_verify(const uint8_t *mhash, uint32_t mhash_len, const uint8_t *em,
                          uint32_t em_len, uint32_t salt_len, uint32_t bits, uint32_t hash_id);
int32_t ce_rsa_pss_verify_recover_salt(const uint8_t *mhash, uint32_t mhash_len,
                                       const uint8_t *em, uint32_t em_len, uint32_t bits,
                                       uint32_t hash_id);
