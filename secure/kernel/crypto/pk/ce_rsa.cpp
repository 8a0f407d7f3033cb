// RSA operations over ce_bn keys and the PKCS#1 v1.5 encodings.
#include "secure/kernel/crypto/pk/ce_rsa.h"

#include <cstring>

#include "secure/appbase/bignum/wipe.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/crypto/pk/ce_rsa_internal.h"

// Runs RSA encryption, decryption, signing and verification by shaping data into a block of k
// bytes, the byte length of the modulus, and passing it through one modular exponentiation. The
// four top-level calls check their arguments, take a heap scratch block and call ce_rsa_exptmod:
// padding is added before it when encrypting or signing, and removed or checked after it when
// decrypting or verifying. PKCS#1 v1.5 blocks are built and parsed here, while OAEP and PSS go to
// their own encoders. This table, indexed by hash id, gives the v1.5 signature path its digest
// length and DigestInfo prefix; entries 0 and 1 have none.
const ce_hash_desc ce_hash_desc_table[8] = {
    {0, {}, 0},
    {0, {}, 0},
    {20, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}, 15},
    {32, {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05,
          0x00, 0x04, 0x20}, 19},
    {28, {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04, 0x05,
          0x00, 0x04, 0x1c}, 19},
    {48, {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05,
          0x00, 0x04, 0x30}, 19},
    {64, {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05,
          0x00, 0x04, 0x40}, 19},
    {16, {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00,
          0x04, 0x10}, 18},
};

// ORs the XOR of every byte pair into acc, with no early exit, so acc stays 0 only when the
// buffers match. With n of 0 nothing is compared and the result is 0, so callers must rule out an
// empty comparison themselves.
uint32_t cersa_ct_differs(const uint8_t *a, const uint8_t *b, uint32_t n) {
  uint8_t acc = 0;
  for (uint32_t i = 0; i < n; ++i) acc = static_cast<uint8_t>(acc | (a[i] ^ b[i]));
  // Adding 0xFF carries into bit 8 for a non-zero acc only: 0 gives 255 >> 8 = 0, 1 gives 256 >> 8
  // = 1 and 255 gives 510 >> 8 = 1.
  return static_cast<uint32_t>((static_cast<uint32_t>(acc) + 0xFFu) >> 8);  // 1 when any differ
}

namespace {

// The used count bounds later walks over the fixed words array, so a record with a count outside
// 0..129 is turned away before its words are touched.
bool cersa_bad_bn(const ce_bn *bn) { return bn == nullptr || bn->used < 0 || bn->used > CE_BN_WORDS; }

// The key's modulus is present and sane.
bool cersa_key_ok(const ce_rsa_key *key) { return key != nullptr && !cersa_bad_bn(key->n); }

// k is the length of each padded block, ciphertext and signature handled here. Call it only after
// cersa_key_ok, since the modulus pointer is not tested.
uint32_t cersa_k(const ce_rsa_key *key) { return static_cast<uint32_t>(ce_bn_byte_length(key->n)); }

// The PSS encoding length for the modulus: emBits = modBits - 1.
uint32_t cersa_em_len(const ce_rsa_key *key) {
  // A 2048-bit modulus gives (2048 - 1 + 7) / 8 = 256 bytes, equal to k. A 2049-bit one also gives
  // 256 while k is 257, which is why the PSS callers compute a lead byte.
  const uint32_t bits = static_cast<uint32_t>(ce_bn_exact_bits(key->n));
  return (bits - 1 + 7) / 8;
}

// 0xFF when x is zero, else 0, without a branch.
inline uint32_t cersa_zero_mask(uint32_t x) { return ((x | (0u - x)) >> 31) - 1u; }

}  // namespace

// Raw RSA step beneath all four operations: loads the big-endian input, raises it to e (mode 0) or
// d (mode 1) modulo n, and writes exactly k bytes, left-padded with zeros. No padding scheme is
// applied or checked here.
int32_t ce_rsa_exptmod(const ce_rsa_key *key, const uint8_t *in, uint32_t in_len, uint8_t *out,
                       uint32_t *out_len, uint32_t mode) {
  if (mode > 1 || key == nullptr || in == nullptr || out == nullptr || out_len == nullptr) {
    return CE_BN_BAD_ARG;
  }
  if (key->type > CE_RSA_KEY_PAIR) return CE_BN_BAD_ARG;
  // Mode 0 takes a key of type PUBLIC only, so a PAIR key is refused even though it may hold e.
  // Mode 1 accepts PRIVATE and PAIR.
  if (mode == 0 && key->type != CE_RSA_KEY_PUBLIC) return CE_BN_BAD_ARG;
  if (mode == 1 && key->type == CE_RSA_KEY_PUBLIC) return CE_BN_BAD_ARG;
  const ce_bn *x = mode == 0 ? key->e : key->d;
  if (key->n == nullptr || x == nullptr || cersa_bad_bn(key->n) || cersa_bad_bn(x)) return CE_BN_BAD_ARG;

  ce_bn *a = nullptr, *r = nullptr;
  // Each step runs only while res is still CE_BN_OK, so a failure falls through to the shared
  // cleanup at the end, which tests each pointer before use.
  int32_t res = ce_bn_alloc(&a);
  if (res == CE_BN_OK) res = ce_bn_alloc(&r);
  if (res == CE_BN_OK) res = ce_bn_load(a, in, in_len);
  if (res == CE_BN_OK) {
    // The word count comes from the input length rather than from the value, so leading zero bytes
    // are counted too: inputs of 253 to 256 bytes all give 64 words.
    a->used = static_cast<int32_t>((in_len + 3) / 4);
    // The private exponent goes through the blinded uniform exponentiation and the public one
    // through the fast one. Swapping them would let the running time depend on d.
    res = mode == 0 ? ce_bn_modexp(r, a, x, key->n) : ce_bn_modexp_blinded(r, a, x, key->n);
  }
  if (res == CE_BN_OK) {
    const uint32_t k = cersa_k(key);
    // A short output buffer is noticed only after the exponentiation. The needed size is then
    // stored in out_len, so the caller can retry with a larger buffer.
    if (*out_len < k) {
      *out_len = k;
      res = CE_BN_TOO_LONG;
    } else {
      const uint32_t rl = static_cast<uint32_t>(ce_bn_byte_length(r));
      if (rl > k) {
        res = CE_BN_FAIL;
      } else {
        // The result may have fewer bytes than the modulus. With k = 256 and rl = 254, two zero
        // bytes stay in front and the number is written from out + 2, keeping the output at fixed
        // length.
        std::memset(out, 0, k);
        const int32_t cap = static_cast<int32_t>(rl);
        res = ce_bn_export(r, out + (k - rl), &cap) == CE_BN_OK ? CE_BN_OK : CE_BN_FAIL;
        *out_len = k;
      }
    }
  }
  if (a != nullptr) {
    // Both records can hold plaintext or padded blocks, so they are wiped before going back to the
    // heap, on failure paths as well.
    ce_bn_wipe(a);
    ce_bn_free(a);
  }
  if (r != nullptr) {
    ce_bn_wipe(r);
    ce_bn_free(r);
  }
  return res;
}

// Builds 00 || type || padding || 00 || payload over k bytes. Type 1 pads with 0xFF and puts a
// DigestInfo prefix before the digest; type 2 pads with random non-zero bytes and ignores hash_id.
// On success out_len becomes k.
int32_t ce_rsa_pkcs1_v15_encode(const uint8_t *data, uint32_t len, uint32_t block_type,
                                uint32_t bits, uint32_t hash_id, uint8_t *out, uint32_t *out_len) {
  if ((data == nullptr && len > 0) || out == nullptr || out_len == nullptr || *out_len == 0) {
    return CE_BN_BAD_ARG;
  }
  // Type 1 accepts hash ids 1 to 7. Id 1 has an empty table entry, so its data is placed without a
  // prefix and without a digest length check.
  if ((block_type != 1 && block_type != 2) || (block_type == 1 && (hash_id == 0 || hash_id > 7))) {
    return CE_RSA_UNSUPPORTED;
  }
  const uint32_t k = (bits + 7) / 8;
  const ce_hash_desc &desc = ce_hash_desc_table[block_type == 1 ? hash_id : 0];
  const uint32_t dil = desc.digest_info_len;
  if (block_type == 2) {
    // More than 80 bits means k is at least 11, so k - 11 cannot wrap. The 11 bytes are three
    // fixed ones plus the minimum of 8 padding bytes.
    if (bits <= 80 || len > k - 11) return CE_RSA_MSG_TOO_LONG;
  } else if (k < dil + 11 || len > k - 11 - dil) {
    return CE_RSA_MSG_TOO_LONG;
  }
  if (*out_len < k) {
    *out_len = k;
    return CE_BN_TOO_LONG;
  }
  if (block_type == 2) {
    // With k = 256 and a 32-byte message, ps is 221, and 2 + 221 + 1 + 32 fills the block. The
    // longest allowed message, k - 11 bytes, leaves ps at 8.
    const uint32_t ps = k - len - 3;
    out[0] = 0;
    out[1] = 2;
    if (zazez_prng_getdata(out + 2, ps) != ps) return CE_BN_FAIL;
    for (uint32_t i = ps; i-- > 0;) {
      // A zero inside the padding would be taken as the separator by the decoder and cut the
      // message wrongly, so each zero byte is drawn again until it is non-zero.
      while (out[2 + i] == 0) {
        if (zazez_prng_getdata(out + 2 + i, 1) != 1) return CE_BN_FAIL;
      }
    }
    out[2 + ps] = 0;
    if (len > 0) std::memcpy(out + 3 + ps, data, len);
  } else {
    if (hash_id >= 2) {
      if (data == nullptr || len == 0) return CE_BN_BAD_ARG;
      // For ids 2 to 7 the data must be a finished digest of exactly the table's length, because
      // the DigestInfo prefix already states that length.
      if (len != desc.digest_len) return CE_BN_TOO_LONG;
    }
    // For 2048 bits and hash id 3, ff is 256 - 32 - 19 - 3 = 202. The length check above keeps it
    // at 8 or more.
    const uint32_t ff = k - len - dil - 3;
    out[0] = 0;
    out[1] = 1;
    std::memset(out + 2, 0xFF, ff);
    out[2 + ff] = 0;
    if (dil > 0) std::memcpy(out + 3 + ff, desc.digest_info, dil);
    if (len > 0) std::memcpy(out + 3 + ff + dil, data, len);
  }
  *out_len = k;
  return CE_BN_OK;
}

// Recovers the message from a type 2 block; other block types fail. The unnamed parameter is not
// used. A bad header, a missing separator, short padding and a too small output buffer all give
// the same CE_BN_FAIL, and out is written only on success.
int32_t ce_rsa_pkcs1_v15_decode(const uint8_t *block, uint32_t len, uint32_t block_type,
                                uint32_t bits, uint32_t, uint8_t *out, uint32_t *out_len) {
  if (block == nullptr || out == nullptr || len == 0 || out_len == nullptr || *out_len == 0) {
    return CE_BN_BAD_ARG;
  }
  if (block_type != 2) return CE_BN_FAIL;
  const uint32_t k = (bits + 7) / 8;
  if (k < len || bits <= 80 || len < 11) return CE_BN_FAIL;
  // One pass over every byte whatever it holds: the header, the first zero
  // byte from index 2 and the padding length are found with masks, so the
  // time does not tell a bad header from a bad separator.
  uint32_t bad = (block[0] | (block[1] ^ 2u));
  // found and sep are updated by masks instead of branches: first is all ones only at the first
  // zero byte, so sep takes that index once and later zeros, which may belong to the message,
  // leave it alone.
  uint32_t found = 0;    // all ones once the separator is seen
  uint32_t sep = 0;      // its index
  for (uint32_t i = 2; i < len; ++i) {
    const uint32_t is_zero = cersa_zero_mask(block[i]);
    const uint32_t first = is_zero & ~found;
    sep |= i & first;
    found |= is_zero;
  }
  bad |= ~found & 1u;
  // At least 8 padding bytes: sep >= 10.
  bad |= ((sep - 10u) >> 31) & 1u;
  // With eight padding bytes at 2..9 the separator is at 10 and the message has len - 11 bytes,
  // possibly none. If no separator was found, sep is 0 and this length means nothing, but bad is
  // already set.
  const uint32_t msg_len = len - sep - 1;
  if (bad != 0 || msg_len > *out_len) return CE_BN_FAIL;
  if (msg_len > 0) std::memcpy(out, block + sep + 1, msg_len);
  *out_len = msg_len;
  return CE_BN_OK;
}

// Pads the message to k bytes and applies the public exponent, so the key must be of type PUBLIC.
// Once the argument checks have passed, every failure is reported as CE_BN_FAIL; a short output
// buffer also gets the needed size in out_len.
int32_t ce_rsa_encrypt(const ce_rsa_key *key, uint32_t padding, const ce_rsa_oaep_params *oaep,
                       const uint8_t *msg, uint32_t msg_len, uint8_t *out, uint32_t *out_len) {
  if (out == nullptr || out_len == nullptr || !cersa_key_ok(key)) return CE_BN_BAD_ARG;
  if (padding == CE_RSA_NO_PAD && msg == nullptr) return CE_BN_BAD_ARG;
  if (padding != CE_RSA_PAD_PKCS1_V15_ENC && padding != CE_RSA_PAD_PKCS1_OAEP && padding != CE_RSA_NO_PAD) {
    return CE_BN_FAIL;
  }
  const uint32_t k = cersa_k(key);
  if (*out_len < k) {
    *out_len = k;
    return CE_BN_FAIL;
  }
  if (padding == CE_RSA_NO_PAD && msg_len != k) return CE_BN_FAIL;
  // The v1.5 limit is applied to OAEP as well. OAEP's own limit is tighter and is enforced by its
  // encoder.
  if (padding != CE_RSA_NO_PAD && (k < 11 || msg_len > k - 11)) return CE_BN_FAIL;
  if (padding == CE_RSA_PAD_PKCS1_OAEP && oaep == nullptr) return CE_BN_FAIL;
  auto *block = static_cast<uint8_t *>(zazez_malloc(k == 0 ? 1 : k));
  if (block == nullptr) return CE_BN_FAIL;
  int32_t res = CE_BN_OK;
  uint32_t blen = k;
  if (padding == CE_RSA_PAD_PKCS1_V15_ENC) {
    res = ce_rsa_pkcs1_v15_encode(msg, msg_len, 2, 8 * k, 0, block, &blen);
  } else if (padding == CE_RSA_PAD_PKCS1_OAEP) {
    res = ce_rsa_oaep_encode(msg, msg_len, oaep->label, oaep->label_len, 8 * k, oaep->selector, block, &blen);
  } else {
    std::memcpy(block, msg, k);
  }
  if (res == CE_BN_OK) res = ce_rsa_exptmod(key, block, k, out, out_len, 0);
  // The scratch block holds the padded plaintext, so it is wiped whether or not the exponentiation
  // worked.
  sekra_wipe(block, k);
  zazez_free(block);
  return res == CE_BN_OK ? CE_BN_OK : CE_BN_FAIL;
}

// Applies the private exponent into a scratch block, then strips the chosen padding into out.
// Unlike encrypt and sign, it passes the inner result codes through, so callers can see more than
// CE_BN_FAIL.
int32_t ce_rsa_decrypt(const ce_rsa_key *key, uint32_t padding, const ce_rsa_oaep_params *oaep,
                       const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t *out_len) {
  if (in == nullptr || out == nullptr || out_len == nullptr || !cersa_key_ok(key)) return CE_BN_BAD_ARG;
  if (padding != CE_RSA_PAD_PKCS1_V15_ENC && padding != CE_RSA_PAD_PKCS1_OAEP && padding != CE_RSA_NO_PAD) {
    return CE_BN_BAD_ARG;
  }
  const uint32_t k = cersa_k(key);
  // A ciphertext must be exactly as long as the modulus, including any leading zero bytes.
  if (k <= 10 || in_len != k) return CE_RSA_BAD_CIPHER_LEN;
  auto *work = static_cast<uint8_t *>(zazez_malloc(k));
  if (work == nullptr) return CE_BN_NO_MEMORY;
  uint32_t wlen = k;
  int32_t res = ce_rsa_exptmod(key, in, in_len, work, &wlen, 1);
  if (res == CE_BN_OK) {
    if (padding == CE_RSA_NO_PAD) {
      if (*out_len < wlen) {
        res = CE_BN_BAD_ARG;
      } else {
        std::memcpy(out, work, wlen);
        *out_len = wlen;
      }
    } else if (padding == CE_RSA_PAD_PKCS1_OAEP) {
      // The OAEP decoder wants room for k bytes in out whatever the message length, while the v1.5
      // decoder needs only room for the message itself.
      res = oaep == nullptr ? CE_BN_BAD_ARG
                            : ce_rsa_oaep_decode(work, wlen, oaep->label, oaep->label_len, 8 * k,
                                                 oaep->selector, out, out_len);
    } else {
      res = ce_rsa_pkcs1_v15_decode(work, wlen, 2, 8 * k, 0, out, out_len);
    }
  }
  sekra_wipe(work, k);
  zazez_free(work);
  return res;
}

// Encodes the data into a scratch block and applies the private exponent. The caller supplies a
// finished digest, except with raw padding or v1.5 hash id 1. sig must have room for k bytes, and
// sig_len is changed only on success.
int32_t ce_rsa_sign(const ce_rsa_key *key, uint32_t padding, const ce_rsa_pss_params *pss,
                    uint32_t v15_hash_id, const uint8_t *data, uint32_t data_len, uint8_t *sig,
                    uint32_t *sig_len) {
  if (sig == nullptr || sig_len == nullptr || !cersa_key_ok(key)) return CE_BN_BAD_ARG;
  if (padding == CE_RSA_NO_PAD && data == nullptr) return CE_BN_BAD_ARG;
  if (padding != CE_RSA_PAD_PKCS1_V15_SIG && padding != CE_RSA_PAD_PKCS1_PSS &&
      padding != CE_RSA_NO_PAD && padding != CE_RSA_PAD_PKCS1_PSS_RECOVER_SALT) {
    return CE_BN_FAIL;
  }
  const uint32_t k = cersa_k(key);
  if (*sig_len < k || k == 0) return CE_BN_FAIL;
  if ((padding == CE_RSA_PAD_PKCS1_PSS || padding == CE_RSA_PAD_PKCS1_PSS_RECOVER_SALT) && pss == nullptr) {
    return CE_BN_FAIL;
  }
  auto *block = static_cast<uint8_t *>(zazez_malloc(k));
  if (block == nullptr) return CE_BN_FAIL;
  int32_t res = CE_BN_OK;
  uint32_t in_len = k;
  if (padding == CE_RSA_PAD_PKCS1_V15_SIG) {
    uint32_t blen = k;
    res = ce_rsa_pkcs1_v15_encode(data, data_len, 1, 8 * k, v15_hash_id, block, &blen);
  } else if (padding == CE_RSA_NO_PAD) {
    if (data_len > k) {
      res = CE_BN_FAIL;
    } else {
      // Raw data may be shorter than the modulus. It is loaded as a big-endian number of data_len
      // bytes, so it counts as if zeros stood in front.
      std::memcpy(block, data, data_len);
      in_len = data_len;
    }
  } else {
    // The encoding is emBits = modBits - 1 long: one byte shorter than the
    // modulus when modBits is 1 mod 8, then led by a zero byte.
    const uint32_t em_len = cersa_em_len(key);
    const uint32_t lead = k - em_len;
    // With a lead byte this zero stays in front of the encoding. Without one, the encoder writes
    // over it, so setting it unconditionally does no harm.
    block[0] = 0;
    uint32_t blen = em_len;
    // Both PSS paddings sign alike with pss->salt_len; they differ only when a signature is
    // verified.
    res = ce_rsa_pss_encode(data, data_len, pss->salt_len, static_cast<uint32_t>(ce_bn_exact_bits(key->n)),
                            pss->hash_id, block + lead, &blen);
  }
  if (res == CE_BN_OK) {
    uint32_t olen = *sig_len;
    res = ce_rsa_exptmod(key, block, in_len, sig, &olen, 1);
    if (res == CE_BN_OK) *sig_len = k;
  }
  sekra_wipe(block, k);
  zazez_free(block);
  return res == CE_BN_OK ? CE_BN_OK : CE_BN_FAIL;
}

// Applies the public exponent to the signature and checks the recovered block against the hash.
// The key must be of type PUBLIC, because ce_rsa_exptmod refuses other types in mode 0.
int32_t ce_rsa_verify_signature(const ce_rsa_key *key, uint32_t padding,
                                const ce_rsa_pss_params *pss, uint32_t v15_hash_id,
                                const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
                                uint32_t sig_len) {
  if (sig == nullptr || !cersa_key_ok(key)) return CE_BN_BAD_ARG;
  if (padding == CE_RSA_NO_PAD && hash == nullptr) return CE_BN_BAD_ARG;
  if (padding != CE_RSA_PAD_PKCS1_V15_SIG && padding != CE_RSA_PAD_PKCS1_PSS &&
      padding != CE_RSA_NO_PAD && padding != CE_RSA_PAD_PKCS1_PSS_RECOVER_SALT) {
    return CE_BN_FAIL;
  }
  const uint32_t k = cersa_k(key);
  if (sig_len != k || k == 0) return CE_BN_FAIL;
  auto *rec = static_cast<uint8_t *>(zazez_malloc(sig_len));
  if (rec == nullptr) return CE_BN_FAIL;
  // Starts as a failure, and only a completed match sets CE_BN_OK, so a null pss, a failed
  // allocation or a failed encoding all reject the signature.
  int32_t res = CE_BN_FAIL;
  uint32_t rlen = sig_len;
  if (ce_rsa_exptmod(key, sig, sig_len, rec, &rlen, 0) == CE_BN_OK && rlen == sig_len) {
    if (padding == CE_RSA_PAD_PKCS1_V15_SIG) {
      auto *expect = static_cast<uint8_t *>(zazez_malloc(k));
      uint32_t elen = k;
      // Instead of parsing the recovered padding, the one valid block is rebuilt from the hash and
      // all k bytes are compared, so altered padding or a changed DigestInfo cannot pass.
      if (expect != nullptr &&
          ce_rsa_pkcs1_v15_encode(hash, hash_len, 1, 8 * k, v15_hash_id, expect, &elen) == CE_BN_OK &&
          elen == k && cersa_ct_differs(expect, rec, k) == 0) {
        res = CE_BN_OK;
      }
      zazez_free(expect);
    } else if (padding == CE_RSA_NO_PAD) {
      // A raw check compares at least one byte and never past the block.
      if (hash_len != 0 && hash_len <= rlen && cersa_ct_differs(rec, hash, hash_len) == 0) res = CE_BN_OK;
    } else if (pss != nullptr) {
      const uint32_t bits = static_cast<uint32_t>(ce_bn_exact_bits(key->n));
      const uint32_t em_len = cersa_em_len(key);
      const uint32_t lead = k - em_len;
      const uint32_t hash_id = pss->hash_id;
      // When the encoding is one byte shorter than the modulus, the extra first byte must be zero.
      // It lies outside what the PSS check sees, so it has to be tested here.
      if (lead == 0 || rec[0] == 0) {
        const int32_t v = padding == CE_RSA_PAD_PKCS1_PSS
                              ? ce_rsa_pss_verify(hash, hash_len, rec + lead, em_len, pss->salt_len, bits, hash_id)
                              : ce_rsa_pss_verify_recover_salt(hash, hash_len, rec + lead, em_len, bits, hash_id);
        if (v == CE_BN_OK) res = CE_BN_OK;
      }
    }
  }
  zazez_free(rec);
  return res;
}
