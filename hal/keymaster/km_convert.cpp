// Conversions over OpenSSL: PKCS#8 (RFC 5208) private keys to the app's raw
// EC record, the app's raw public keys to SubjectPublicKeyInfo (RFC 5280), and
// raw ECDSA signature halves to and from ECDSA-Sig-Value DER (RFC 5480).
#include "hal/keymaster/km_convert.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "hal/keymaster/km_log.h"

namespace {

// Converts keys and signatures between DER forms and raw big-endian byte strings, using OpenSSL
// objects as the middle step. Private keys come in through convert_pkcs8_blob_to_evp and leave
// pkcs8_to_internal as d, x and y; exported public keys pass through internal_to_x509 and
// EncodePublicKey. Signatures are split by ecsig_to_internal and joined by internal_to_ecsig,
// while the two raw checks compare signature bytes with a curve order or an RSA modulus. Nothing
// is shared between calls. Results are malloc buffers that pass to the caller, and these
// converters fill the output record only once all their steps have succeeded.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct EcKeyFree {
  void operator()(EC_KEY* k) const { EC_KEY_free(k); }
};
struct EcGroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using EcKey = std::unique_ptr<EC_KEY, EcKeyFree>;
using EcGroup = std::unique_ptr<EC_GROUP, EcGroupFree>;

// Three heap buffers that are wiped and freed unless released.
struct EcParts {
  uint8_t* d = nullptr;
  uint8_t* x = nullptr;
  uint8_t* y = nullptr;
  // Common length of the three buffers. It must be set before d is filled, because the destructor
  // wipes exactly this many bytes.
  size_t size = 0;
  ~EcParts() {
    // The private scalar is wiped before its memory goes back to the heap; x and y are public, so
    // they are only freed.
    if (d) OPENSSL_cleanse(d, size);
    free(d);
    free(x);
    free(y);
  }
};

// DER SubjectPublicKeyInfo of `key` into a new heap buffer.
keymaster_error_t EncodePublicKey(EVP_PKEY* key, keymaster_blob_t* out) {
  // With a null output pointer OpenSSL only reports the encoded length, which sizes the buffer for
  // the second call.
  const int len = i2d_PUBKEY(key, nullptr);
  if (len < 1) {
    KMLOG("Len returned is < 0 len = %d", len);
    return static_cast<keymaster_error_t>(kKmErrorKeyEncoding);
  }
  auto* buf = static_cast<uint8_t*>(malloc(static_cast<size_t>(len)));
  if (!buf) {
    KMLOG("Could not allocate memory for public key data");
    return static_cast<keymaster_error_t>(kKmErrorKeyEncoding);
  }
  // The second call advances the pointer it is given past the bytes written, so a copy is passed
  // and buf keeps the start for free and for the result.
  unsigned char* p = buf;
  const int len2 = i2d_PUBKEY(key, &p);
  if (len2 != len) {
    KMLOG("Len 2 returned is < 0 len = %d", len2);
    free(buf);
    return static_cast<keymaster_error_t>(kKmErrorKeyEncoding);
  }
  out->data = buf;
  out->data_length = static_cast<size_t>(len);
  return KM_ERROR_OK;
}

// Copies the magnitude in its shortest form, so leading zero bytes are lost: a 32-byte value whose
// top byte is zero comes out as 31 bytes. Null with *len == 0 means the number was zero, while
// null with *len > 0 means malloc failed; ecsig_to_internal tells the two apart this way.
uint8_t* CopyBig(const BIGNUM* bn, size_t* len) {
  *len = static_cast<size_t>(BN_num_bytes(bn));
  if (*len == 0) return nullptr;
  auto* out = static_cast<uint8_t*>(malloc(*len));
  if (out) BN_bn2bin(bn, out);
  return out;
}

}  // namespace

EC_GROUP* choose_group(uint32_t bits) {
  switch (bits) {
    case 224:
      return EC_GROUP_new_by_curve_name(NID_secp224r1);
    case 256:
      return EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    case 384:
      return EC_GROUP_new_by_curve_name(NID_secp384r1);
    case 521:
    // 528 is P-521 seen through its byte length: 521 bits take 66 bytes, and 66 * 8 = 528. Callers
    // here derive the bits from a byte count, so they arrive with 528 and not 521.
    case 528:
      return EC_GROUP_new_by_curve_name(NID_secp521r1);
    default:
      return nullptr;
  }
}

// Turns a size derived from whole bytes back into the curve's nominal size, so 528 becomes 521 and
// the other supported sizes stay as they are. Zero stands for an unsupported size.
uint32_t return_ec_key_size(uint32_t bits) {
  switch (bits) {
    case 224:
    case 256:
    case 384:
      return bits;
    case 521:
    case 528:
      return 521;
    default:
      return 0;
  }
}

int convert_to_evp(keymaster_algorithm_t algorithm) {
  switch (algorithm) {
    case KM_ALGORITHM_RSA:
      return EVP_PKEY_RSA;
    case KM_ALGORITHM_EC:
      return EVP_PKEY_EC;
    // -1 is neither of the two OpenSSL types above, so convert_pkcs8_blob_to_evp does not take an
    // RSA or EC key for another algorithm.
    default:
      return -1;
  }
}

// Decodes the DER in two steps, first the PKCS#8 wrapper and then the key inside it, and checks
// that the key has the type the caller announced. On a type mismatch *key still holds the decoded
// key, so callers must go by the return value and not by whether the holder is filled.
keymaster_error_t convert_pkcs8_blob_to_evp(const uint8_t* data, size_t length,
                                            keymaster_algorithm_t algorithm, EvpKeyHolder* key) {
  // The upper bound protects the cast to long in the decoder call below.
  if (!data || length == 0 || !key || length > LONG_MAX) return KM_ERROR_INVALID_KEY_BLOB;
  const unsigned char* p = data;
  PKCS8_PRIV_KEY_INFO* pkcs8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(length));
  if (!pkcs8) return KM_ERROR_INVALID_KEY_BLOB;
  key->reset(EVP_PKCS82PKEY(pkcs8));
  // The EVP key does not depend on the wrapper, so the wrapper is freed at once, before the result
  // is checked, and neither outcome leaks it.
  PKCS8_PRIV_KEY_INFO_free(pkcs8);
  if (!*key) return KM_ERROR_INVALID_KEY_BLOB;
  const int actual = EVP_PKEY_get_base_id(key->get());
  const int expected = convert_to_evp(algorithm);
  if (actual != expected) {
    KMLOG("EVP key algorithm was %d, not the expected %d", actual, expected);
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  return KM_ERROR_OK;
}

// Reports the size in bytes of the curve's field, rounded up, and not in bits: P-256 gives 32 and
// P-521 gives (521 + 7) / 8 = 66. Only EC keys have a result; an RSA key decodes but then fails at
// the EC lookup.
keymaster_error_t pkcs8_get_key_size(keymaster_algorithm_t algorithm, const uint8_t* data,
                                     size_t length, uint32_t* size) {
  if (length == 0 || !data || !size) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  EvpKeyHolder key;
  const keymaster_error_t ret = convert_pkcs8_blob_to_evp(data, length, algorithm, &key);
  if (ret != KM_ERROR_OK) {
    KMLOG("convert_pkcs8_blob_to_evp failed with ret:%d", ret);
    KMLOG("import_alg:%u", static_cast<unsigned>(algorithm));
    KMLOG("key_data->data_length:%u", static_cast<unsigned>(length));
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key.get());
  if (!ec) {
    KMLOG("pEcKey get failed");
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  *size = static_cast<uint32_t>((EC_GROUP_get_degree(EC_KEY_get0_group(ec)) + 7) / 8);
  return KM_ERROR_OK;
}

// Extracts d, x and y at one fixed width. EcParts owns the buffers until the last step, so an
// early return wipes and frees whatever was allocated and leaves *out untouched. After success the
// caller owns them and can release them with km_free_ec_import.
keymaster_error_t pkcs8_to_internal(keymaster_algorithm_t algorithm,
                                    const keymaster_blob_t* key_data,
                                    _keymaster_ec_import_internal_t* out) {
  if (!key_data || !key_data->data || !out || key_data->data_length == 0)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  EvpKeyHolder key;
  const keymaster_error_t conv =
      convert_pkcs8_blob_to_evp(key_data->data, key_data->data_length, algorithm, &key);
  if (conv != KM_ERROR_OK) {
    KMLOG("convert_pkcs8_blob_to_evp failed with ret:%d", conv);
    KMLOG("import_alg:%u", static_cast<unsigned>(algorithm));
    KMLOG("key_data->data_length:%zu", key_data->data_length);
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  // The get0 calls return pointers borrowed from `key`, which therefore has to outlive their use.
  // An RSA key that passed the type check stops here because it has no EC part.
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key.get());
  if (!ec || !EC_KEY_get0_private_key(ec)) {
    KMLOG("pEcKey get failed");
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  // Every raw part is as long as the curve's field, so that a scalar with
  // leading zero bytes keeps its key size.
  const EC_GROUP* key_group = EC_KEY_get0_group(ec);
  EcParts parts;
  parts.size = static_cast<size_t>((EC_GROUP_get_degree(key_group) + 7) / 8);
  parts.d = static_cast<uint8_t*>(malloc(parts.size));
  if (!parts.d) {
    KMLOG("Could not allocate memory for public key data");
    return static_cast<keymaster_error_t>(kKmErrorKeyEncoding);
  }
  // Pads on the left with zeros up to the field width, where BN_bn2bin would drop them and shorten
  // the scalar.
  BN_bn2binpad(EC_KEY_get0_private_key(ec), parts.d, static_cast<int>(parts.size));

  const EC_POINT* pub = EC_KEY_get0_public_key(ec);
  if (!pub) {
    KMLOG("pEcPubKey get failed");
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  // Derived from the byte width, so P-521 becomes 66 * 8 = 528, a value that both choose_group and
  // return_ec_key_size accept.
  const uint32_t bits = static_cast<uint32_t>(parts.size * 8);
  EcGroup group(choose_group(bits));
  // The app knows the curve only from the key size: refuse keys on any
  // other curve of the same size.
  if (!group || EC_GROUP_get_curve_name(group.get()) != EC_GROUP_get_curve_name(key_group)) {
    KMLOG("group get failed");
    KMLOG("Key size: %zu", static_cast<size_t>(bits));
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  Bn x(BN_new()), y(BN_new());
  if (!x || !y) {
    KMLOG("x_bn or y_bn get failed");
    return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  if (EC_POINT_get_affine_coordinates(group.get(), pub, x.get(), y.get(), nullptr) != 1) {
    KMLOG("EC_POINT_get_affine_coordinates_GFp failed");
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  parts.x = static_cast<uint8_t*>(malloc(parts.size));
  parts.y = static_cast<uint8_t*>(malloc(parts.size));
  if (!parts.x || !parts.y) {
    KMLOG("Could not allocate memory for public key data");
    return static_cast<keymaster_error_t>(kKmErrorKeyEncoding);
  }
  BN_bn2binpad(x.get(), parts.x, static_cast<int>(parts.size));
  BN_bn2binpad(y.get(), parts.y, static_cast<int>(parts.size));

  out->priv_key = parts.d;
  out->pub_x = parts.x;
  out->pub_y = parts.y;
  out->priv_key_len = out->pub_x_len = out->pub_y_len = parts.size;
  out->key_size = return_ec_key_size(bits);
  // Ownership has moved to *out. Without clearing these pointers the EcParts destructor would free
  // the buffers just handed over.
  parts.d = parts.x = parts.y = nullptr;
  return KM_ERROR_OK;
}

// Rebuilds an OpenSSL key from the raw numbers and encodes it as DER. The input is only read and
// stays the caller's, while the encoded result is a new buffer that the caller must free. The RSA
// branch returns before the EC checks, so the coordinates matter only for EC.
keymaster_error_t internal_to_x509(const _keymaster_export_internal_t* in, keymaster_blob_t* out) {
  if (!in || !out) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  const auto kEncoding = static_cast<keymaster_error_t>(kKmErrorKeyEncoding);
  EvpKeyHolder key;
  if (in->alg == KM_ALGORITHM_RSA) {
    if (!in->exponent || in->exponent_len == 0 || in->exponent_len > INT_MAX) {
      KMLOG("Key blob appears to have incorrect exponent");
      return kEncoding;
    }
    if (!in->modulus || in->modulus_len == 0 || in->modulus_len > INT_MAX) {
      KMLOG("Key blob appears to have incorrect modulus");
      return kEncoding;
    }
    RSA* rsa = RSA_new();
    if (!rsa) {
      KMLOG("Could not allocate RSA structure");
      return kEncoding;
    }
    BIGNUM* n = BN_bin2bn(in->modulus, static_cast<int>(in->modulus_len), nullptr);
    if (!n) {
      KMLOG("Failed to initialize  modulus");
      RSA_free(rsa);
      return kEncoding;
    }
    BIGNUM* e = BN_bin2bn(in->exponent, static_cast<int>(in->exponent_len), nullptr);
    if (!e) {
      KMLOG("Failed to initialize public exponent");
      BN_free(n);
      RSA_free(rsa);
      return kEncoding;
    }
    // From here the RSA object owns n and e, so the later error paths free only rsa; freeing the
    // numbers as well would be a double free.
    RSA_set0_key(rsa, n, e, nullptr);
    key.reset(EVP_PKEY_new());
    if (!key) {
      KMLOG("Could not allocate EVP_PKEY structure");
      RSA_free(rsa);
      return kEncoding;
    }
    // On success the EVP key owns rsa, and `key` releases both at return. On failure ownership has
    // not moved, hence the explicit free.
    if (EVP_PKEY_assign_RSA(key.get(), rsa) != 1) {
      KMLOG("Failed to assign rsa  parameters \n");
      RSA_free(rsa);
      return kEncoding;
    }
    return EncodePublicKey(key.get(), out);
  }
  if (in->alg != KM_ALGORITHM_EC) {
    KMLOG("Unsupported Alg: %u", in->alg);
    return KM_ERROR_UNSUPPORTED_ALGORITHM;
  }
  if (!in->pub_x || in->pub_x_len == 0 || in->pub_x_len > INT_MAX) {
    KMLOG("Key blob appears to have incorrect pubkey_x length");
    return kEncoding;
  }
  if (!in->pub_y || in->pub_y_len == 0 || in->pub_y_len > INT_MAX) {
    KMLOG("Key blob appears to have incorrect pubkey_y length");
    return kEncoding;
  }
  EcKey ec(EC_KEY_new());
  if (!ec) {
    KMLOG("pEcKey get failed");
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  const uint32_t bits = static_cast<uint32_t>(in->pub_x_len * 8);
  // The length is tested before the truncated bit count is used. Otherwise a length of 536870944
  // bytes would give 2^32 + 256 bits, wrap to 256 and select P-256. 66 bytes is the widest
  // supported coordinate.
  EcGroup group(in->pub_x_len <= 66 ? choose_group(bits) : nullptr);
  if (!group) {
    KMLOG("group get failed");
    KMLOG("Key size: %u", bits);
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  if (EC_KEY_set_group(ec.get(), group.get()) != 1) {
    KMLOG("EC_KEY_set_group failed");
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  Bn x(BN_bin2bn(in->pub_x, static_cast<int>(in->pub_x_len), nullptr));
  Bn y(BN_bin2bn(in->pub_y, static_cast<int>(in->pub_y_len), nullptr));
  // OpenSSL also checks that the point lies on the curve, so coordinates that do not fit the group
  // fail here and are never encoded.
  if (!x || !y || EC_KEY_set_public_key_affine_coordinates(ec.get(), x.get(), y.get()) != 1) {
    KMLOG("EC_KEY_set_public_key_affine_coordinates get failed");
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  key.reset(EVP_PKEY_new());
  // The set1 form takes its own reference, so `ec` still releases its own at scope end, unlike the
  // RSA assignment above.
  if (!key || EVP_PKEY_set1_EC_KEY(key.get(), ec.get()) != 1) {
    KMLOG("EVP_PKEY_set1_EC_KEY failed");
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  return EncodePublicKey(key.get(), out);
}

// Splits a DER signature into separately allocated r and s. Both have their shortest length, so
// they can differ in size from each other and from the curve's width; code that needs fixed-width
// halves must pad them.
keymaster_error_t ecsig_to_internal(const keymaster_blob_t* signature,
                                    _keymaster_ec_sig_internal_t* out) {
  if (!signature || !out || !signature->data) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  const unsigned char* p = signature->data;
  ECDSA_SIG* sig = signature->data_length <= LONG_MAX
                       ? d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature->data_length))
                       : nullptr;
  // The decoder leaves p after the last byte it consumed. Requiring it to equal the end of the
  // input refuses a valid signature followed by extra bytes.
  if (!sig || p != signature->data + signature->data_length) {
    KMLOG("ecdsa_sig NULL or validation failed");
    ECDSA_SIG_free(sig);
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  }
  keymaster_error_t ret = KM_ERROR_OK;
  size_t r_len = 0, s_len = 0;
  uint8_t* r = CopyBig(ECDSA_SIG_get0_r(sig), &r_len);
  uint8_t* s = CopyBig(ECDSA_SIG_get0_s(sig), &s_len);
  // Zero lengths are tested first, because CopyBig returns null both for a zero value and for a
  // failed allocation.
  if (r_len == 0 || s_len == 0) {
    ret = KM_ERROR_UNKNOWN_ERROR;
  } else if (!r || !s) {
    ret = KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  ECDSA_SIG_free(sig);
  if (ret != KM_ERROR_OK) {
    free(r);
    free(s);
    return ret;
  }
  out->r = r;
  out->r_len = r_len;
  out->s = s;
  out->s_len = s_len;
  return KM_ERROR_OK;
}

// Joins two raw halves into DER. Leading zeros in the input do no harm, since the conversion to
// numbers drops them and the encoder writes the shortest form; the output length therefore varies
// even for one curve.
keymaster_error_t internal_to_ecsig(const _keymaster_ec_sig_internal_t* in, keymaster_blob_t* out) {
  if (!in || !out || !in->r || !in->s || in->r_len == 0 || in->s_len == 0 || in->r_len > INT_MAX ||
      in->s_len > INT_MAX)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  if (!sig) {
    KMLOG("ECDSA_SIG_new failed");
    return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  BIGNUM* r = BN_bin2bn(in->r, static_cast<int>(in->r_len), nullptr);
  BIGNUM* s = BN_bin2bn(in->s, static_cast<int>(in->s_len), nullptr);
  // ECDSA_SIG_set0 takes r and s only when it succeeds. In this branch they still belong to this
  // function and are freed one by one; after it, freeing sig covers them.
  if (!r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    KMLOG("i2d_ECDSA_SIG failed");
    return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  const int len = i2d_ECDSA_SIG(sig, nullptr);
  if (len <= 0) {
    KMLOG("i2d_ECDSA_SIG failed");
    ECDSA_SIG_free(sig);
    return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  auto* buf = static_cast<uint8_t*>(malloc(static_cast<size_t>(len)));
  if (!buf) {
    ECDSA_SIG_free(sig);
    return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  unsigned char* p = buf;
  const int len2 = i2d_ECDSA_SIG(sig, &p);
  ECDSA_SIG_free(sig);
  // Both the returned length and the advanced pointer must agree with the first pass before the
  // buffer is handed out.
  if (len2 != len || p != buf + len) {
    KMLOG("i2d_ECDSA_SIG failed");
    free(buf);
    return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  out->data = buf;
  out->data_length = static_cast<size_t>(len);
  return KM_ERROR_OK;
}

// Picks the order and the byte width from the curve, then splits the buffer in the middle. For
// P-256 that means exactly 64 bytes, and for P-521 132 bytes, 66 for each half.
bool ec_raw_sig_valid(uint32_t curve, const uint8_t* rs, size_t len) {
  int nid = NID_undef;
  size_t width = 0;
  switch (curve) {
    case KM_EC_CURVE_P_224: nid = NID_secp224r1, width = 28; break;
    case KM_EC_CURVE_P_256: nid = NID_X9_62_prime256v1, width = 32; break;
    case KM_EC_CURVE_P_384: nid = NID_secp384r1, width = 48; break;
    case KM_EC_CURVE_P_521: nid = NID_secp521r1, width = 66; break;
    default:
      KMLOG("EC signature for a key of no known curve");
      return false;
  }
  // The length test must come before the conversions below, which read `width` bytes from each
  // half without a further bound.
  if (!rs || len != 2 * width) {
    KMLOG("EC signature of %zu bytes for a curve of %zu-byte values", len, width);
    return false;
  }
  EcGroup group(EC_GROUP_new_by_curve_name(nid));
  const BIGNUM* n = group ? EC_GROUP_get0_order(group.get()) : nullptr;
  Bn r(BN_bin2bn(rs, static_cast<int>(width), nullptr));
  Bn s(BN_bin2bn(rs + width, static_cast<int>(width), nullptr));
  if (!n || !r || !s) return false;
  for (const BIGNUM* v : {r.get(), s.get()}) {
    // The order n itself is already out of range, hence >= and not >.
    if (BN_is_zero(v) || BN_cmp(v, n) >= 0) {
      KMLOG("EC signature value outside [1, n-1]");
      return false;
    }
  }
  return true;
}

bool rsa_modulus_of_spki(const uint8_t* der, size_t len, std::vector<uint8_t>* modulus) {
  if (!der || !modulus || len == 0 || len > LONG_MAX) return false;
  const uint8_t* p = der;
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(len));
  const RSA* rsa = key ? EVP_PKEY_get0_RSA(key) : nullptr;
  const BIGNUM* n = rsa ? RSA_get0_n(rsa) : nullptr;
  // The whole input must have been consumed, so trailing bytes after the key make the result
  // false. *modulus is then left unchanged.
  const bool ok = n && !BN_is_zero(n) && p == der + len;
  if (ok) {
    // Sized by the number's own byte count, so the first byte is not zero. rsa_raw_sig_valid needs
    // this, as it compares lengths and then bytes.
    modulus->assign(static_cast<size_t>(BN_num_bytes(n)), 0);
    BN_bn2bin(n, modulus->data());
  }
  // n is borrowed from the key, so the key can be freed only after the copy.
  EVP_PKEY_free(key);
  return ok;
}

// Uses the strongest fact recorded for the operation: the modulus if present, else the key size,
// else only that there are bytes at all.
bool rsa_raw_sig_valid(const KmRsaOp& op, const uint8_t* sig, size_t len) {
  if (!sig || len == 0) {
    KMLOG("RSA signature empty");
    return false;
  }
  if (!op.modulus.empty()) {
    // Equal lengths, big-endian: the byte order is the numeric order.
    if (len != op.modulus.size()) {
      KMLOG("RSA signature of %zu bytes for a %zu-byte modulus", len, op.modulus.size());
      return false;
    }
    if (std::memcmp(sig, op.modulus.data(), len) >= 0) {
      KMLOG("RSA signature not below the modulus");
      return false;
    }
    return true;
  }
  if (op.bits != 0) {
    const size_t width = (size_t{op.bits} + 7) / 8;
    // Bits used in the first byte when the key size is not a multiple of 8. A 1023-bit key takes
    // 128 bytes with 7 bits in the first, so sig[0] >> 7 must be 0; a 2048-bit key gives 0, and
    // the 256-byte length alone decides.
    const unsigned top_bits = op.bits % 8;
    if (len != width || (top_bits != 0 && sig[0] >> top_bits != 0)) {
      KMLOG("RSA signature of %zu bytes beyond a %u-bit key", len, op.bits);
      return false;
    }
  }
  return true;
}

// Resets the record after freeing, so a second call finds null pointers and does nothing. The
// private key is wiped first, while its length is still known.
void km_free_ec_import(_keymaster_ec_import_internal_t* key) {
  if (!key) return;
  if (key->priv_key) OPENSSL_cleanse(key->priv_key, key->priv_key_len);
  free(key->priv_key);
  free(key->pub_x);
  free(key->pub_y);
  *key = _keymaster_ec_import_internal_t{};
}

// Takes halves made by ecsig_to_internal or a zeroed record, and leaves the record zeroed so that
// a repeated call frees nothing twice.
void km_free_ec_sig(_keymaster_ec_sig_internal_t* sig) {
  if (!sig) return;
  free(sig->r);
  free(sig->s);
  *sig = _keymaster_ec_sig_internal_t{};
}
