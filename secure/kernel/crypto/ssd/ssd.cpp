#include "secure/kernel/crypto/ssd/ssd.h"

#include <initializer_list>

#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/pk/ce_bn.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

namespace {

constexpr uint8_t kDigestInfoSha256[19] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                           0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr uint32_t kModulus = 256;

}  // namespace

uint32_t zazez_ssd_verify_md_signature(const uint8_t *signed_part, uint32_t length, const uint8_t *entry,
                                       uint32_t entry_length, const uint8_t signature[256]) {
  if (signed_part == nullptr || entry == nullptr || signature == nullptr || entry_length < ZAZEZ_SSD_OEM_KEY_MIN) {
    zazez_log(3, "(%x)", 0x08000270u);
    return 7;
  }
  uint8_t digest[32];
  if (zazez_hash(3, signed_part, length, digest, 32) != 0) {
    zazez_log(3, "(%x)", 0x08000271u);
    return 7;
  }
  ce_bn *n = nullptr, *e = nullptr, *s = nullptr, *m = nullptr;
  uint8_t block[kModulus] = {};
  bool ok = ce_bn_alloc(&n) == 0 && ce_bn_alloc(&e) == 0 && ce_bn_alloc(&s) == 0 && ce_bn_alloc(&m) == 0 &&
            ce_bn_from_bytes(n, entry + 33, kModulus) == 0 && ce_bn_from_bytes(e, entry + 291, 3) == 0 &&
            ce_bn_from_bytes(s, signature, kModulus) == 0;
  // The signature must be a number below the modulus, the modulus a full
  // 2048 bits.
  ok = ok && ce_bn_exact_bits(n) == 2048 && ce_bn_compare(s, n) < 0 && ce_bn_modexp(m, s, e, n) == 0 &&
       ce_bn_to_bytes(m, block, kModulus) == 0;
  for (ce_bn *b : {n, e, s, m}) {
    if (b != nullptr) ce_bn_free(b);
  }
  // The whole block: 00 01, FF padding, 00, DigestInfo, digest.
  constexpr uint32_t kTail = sizeof(kDigestInfoSha256) + 32;
  constexpr uint32_t kSep = kModulus - kTail - 1;
  uint8_t bad = ok ? 0 : 1;
  bad |= block[0];
  bad |= static_cast<uint8_t>(block[1] ^ 0x01);
  for (uint32_t i = 2; i < kSep; ++i) bad |= static_cast<uint8_t>(block[i] ^ 0xFF);
  bad |= block[kSep];
  for (uint32_t i = 0; i < sizeof(kDigestInfoSha256); ++i) bad |= static_cast<uint8_t>(block[kSep + 1 + i] ^ kDigestInfoSha256[i]);
  for (uint32_t i = 0; i < 32; ++i) bad |= static_cast<uint8_t>(block[kModulus - 32 + i] ^ digest[i]);
  if (bad != 0) {
    zazez_log(3, "(%x)", 0x08000272u);
    return 7;
  }
  return 0;
}
