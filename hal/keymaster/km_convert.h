// Key format conversion between the keystore's forms (PKCS#8, X.509
// SubjectPublicKeyInfo, DER ECDSA signatures) and the secure app's raw forms.
#ifndef HAL_KEYMASTER_KM_CONVERT_H
#define HAL_KEYMASTER_KM_CONVERT_H

#include <hardware/keymaster_defs.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hal/keymaster/keymaster_hlv.h"

// Result of a failed public-key encoding or buffer allocation while
// converting keys.
constexpr int kKmErrorKeyEncoding = -22;

struct OpenSslObjectDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using EvpKeyHolder = std::unique_ptr<EVP_PKEY, OpenSslObjectDeleter>;

// EC private key in raw form: d, x and y unsigned big-endian, each as long as
// the curve's field; key size in bits. The buffers are heap copies.
struct _keymaster_ec_import_internal_t {
  uint8_t* priv_key;
  size_t priv_key_len;
  uint8_t* pub_x;
  size_t pub_x_len;
  uint8_t* pub_y;
  size_t pub_y_len;
  uint32_t key_size;
};

// Public key as the app exports it (pointers into the reply).
struct _keymaster_export_internal_t {
  uint32_t alg;
  const uint8_t* modulus;
  size_t modulus_len;
  const uint8_t* exponent;
  size_t exponent_len;
  const uint8_t* pub_x;
  size_t pub_x_len;
  const uint8_t* pub_y;
  size_t pub_y_len;
};

// ECDSA signature halves, unsigned big-endian (heap copies).
struct _keymaster_ec_sig_internal_t {
  uint8_t* r;
  size_t r_len;
  uint8_t* s;
  size_t s_len;
};

// Named curve for a key size in bits (224, 256, 384, 521 or 528); null for
// any other size. The caller frees the group.
EC_GROUP* choose_group(uint32_t bits);
uint32_t return_ec_key_size(uint32_t bits);
// OpenSSL key type of a keymaster algorithm, or -1.
int convert_to_evp(keymaster_algorithm_t algorithm);

keymaster_error_t convert_pkcs8_blob_to_evp(const uint8_t* data, size_t length,
                                            keymaster_algorithm_t algorithm, EvpKeyHolder* key);
// Exported for callers of the module (no caller inside it).
__attribute__((visibility("default"))) keymaster_error_t pkcs8_get_key_size(
    keymaster_algorithm_t algorithm, const uint8_t* data, size_t length, uint32_t* size);
keymaster_error_t pkcs8_to_internal(keymaster_algorithm_t algorithm,
                                    const keymaster_blob_t* key_data,
                                    _keymaster_ec_import_internal_t* out);
keymaster_error_t internal_to_x509(const _keymaster_export_internal_t* in, keymaster_blob_t* out);
keymaster_error_t ecsig_to_internal(const keymaster_blob_t* signature,
                                    _keymaster_ec_sig_internal_t* out);
keymaster_error_t internal_to_ecsig(const _keymaster_ec_sig_internal_t* in, keymaster_blob_t* out);
// Whether a raw signature from the secure app (`len` bytes, r then s) is an
// ECDSA signature on the key's curve (`KM_EC_CURVE_*`): r and s each exactly
// as wide as the curve's order n, both in [1, n-1].
bool ec_raw_sig_valid(uint32_t curve, const uint8_t* rs, size_t len);
// The RSA modulus (big-endian, no leading zeros) of a DER SubjectPublicKeyInfo;
// false when the DER is not an RSA public key.
bool rsa_modulus_of_spki(const uint8_t* der, size_t len, std::vector<uint8_t>* modulus);
// Whether a raw RSA signature from the secure app is one of the key's: as
// long as the modulus and below it when the modulus is known, else as long as
// the key size in bits takes and within it, else at least not empty.
bool rsa_raw_sig_valid(const KmRsaOp& op, const uint8_t* sig, size_t len);

// Wipes the private key and frees the three buffers of a raw EC key.
void km_free_ec_import(_keymaster_ec_import_internal_t* key);
void km_free_ec_sig(_keymaster_ec_sig_internal_t* sig);

#endif  // HAL_KEYMASTER_KM_CONVERT_H
