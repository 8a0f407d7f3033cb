// Device attestation and ECIES.
#include "secure/kernel/crypto/attest/brevane.h"

#include <cstring>
#include <initializer_list>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"

namespace {

// The text is passed as an argument and not as the format, so a percent sign in a message is
// printed as it stands.
void logs(const char *text) { zazez_log(3, "%s", text); }
void logd(const char *fmt, int64_t v) { zazez_log(3, fmt, static_cast<int>(v)); }

// Device-key derivation: a block of a counter and 28 fill bytes encrypted
// with AES-256-CBC under the hardware key (or, on a device whose secure
// state is not set, the development key) and a fixed IV.
constexpr uint8_t kFillSign = 0x5A, kFillEnc = 0xA5;
constexpr uint8_t kDevKeyIv[16] = {0x62, 0x72, 0x65, 0x76, 0x61, 0x6E, 0x65, 0x2D,
                                   0x64, 0x65, 0x76, 0x69, 0x63, 0x65, 0x49, 0x56};
// The development key: only for devices whose secure state is not set,
// whose messages carry status 0x10 and whose keys prove nothing.
constexpr uint8_t kDevelopmentKey[32] = {0x3C, 0x91, 0x0E, 0x77, 0xB2, 0x48, 0xD5, 0x1A, 0x6F, 0x03, 0xE8,
                                         0x5D, 0xC4, 0x29, 0x80, 0xFB, 0x17, 0x6A, 0x9E, 0x32, 0xD0, 0x4B,
                                         0x85, 0xF6, 0x21, 0xAC, 0x58, 0x0D, 0x93, 0xE4, 0x7B, 0x36};

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The volatile pointer keeps the compiler from dropping these stores, which it may do for an
// ordinary memset on a buffer that is not read again.
void wipe(void *p, size_t n) {
  volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// Public point as X || Y, 32-byte big-endian each.
void point_bytes(const affine_point_t &p, uint8_t out[64]) {
  bigval_to_bytes(&p.x, out, 32);
  bigval_to_bytes(&p.y, out + 32, 32);
}

// Encrypts two AES blocks, enough for one 256-bit key candidate. Parameter 10 selects the hardware
// key, so that key never passes through this code; otherwise parameter 0 loads the development
// key. Every cipher failure is 98, and 130 means that only freeing the context failed.
int32_t aes256_cbc_block(bool hw_key, const uint8_t in[32], uint8_t out[32]) {
  zazez_cipher_ctx *ctx = nullptr;
  if (zazez_cipher_init(1, &ctx) < 0) return 98;
  const uint32_t mode = 1, one = 1;
  int32_t rc = 0;
  if (zazez_cipher_set_param(ctx, 2, &mode, 4) != 0 || zazez_cipher_set_param(ctx, 1, kDevKeyIv, 16) != 0) {
    rc = 98;
  } else if (hw_key ? zazez_cipher_set_param(ctx, 10, &one, 4) != 0
                    : zazez_cipher_set_param(ctx, 0, kDevelopmentKey, 32) != 0) {
    rc = 98;
  } else {
    uint32_t n = 32;
    if (zazez_cipher_encrypt(ctx, in, 32, out, &n) != 0 || n != 32) rc = 98;
  }
  if (zazez_cipher_free_ctx(ctx) != 0 && rc == 0) rc = 130;
  return rc;
}

}  // namespace

int32_t brevane_check_secure_state(uint8_t *secure) {
  uint64_t word = 0;
  const int32_t rc = tz_get_secure_state(&word);
  if (rc != 0) {
    logd("tz_get_secure_state failed. ret = %d", rc);
    return 60;
  }
  // The state counts as set only when bits 0 and 2 are both clear: 0x2 gives 1, while 0x4 or 0x1
  // gives 0. On a failed read *secure is not written, so callers must check the return value
  // first.
  const bool set = (word & 0x5) == 0;
  if (!set) logs("APPS_MSA Secure status is not set!");
  if (secure != nullptr) *secure = set ? 1 : 0;
  return 0;
}

// Derives a private key anew on each call; nothing is stored. Types 0 to 2 give signing keys and 3
// to 5 encryption keys. Within each group the first uses the hardware key if the secure state is
// set, the second always does, and the third uses the development key. The same type on the same
// device in the same state gives the same key, so signer and verifier can each call this.
int32_t brevane_generate_device_key(uint32_t type, bigval_t *out, uint32_t size) {
  if (out == nullptr || size < 36 || type > 5) return 4;
  uint8_t secure = 0;
  const int32_t s = brevane_check_secure_state(&secure);
  if (s != 0) return s;
  bool hw = false;
  switch (type) {
    case 0:
    case 3: hw = secure != 0; break;
    case 1:
    case 4: hw = true; break;
    default:
      // The development key is never used on a device whose secure state
      // is set.
      if (secure != 0) return 4;
      hw = false;
      break;
  }
  uint8_t block[32];
  // Different fill bytes under one AES key make the signing and the encryption key unrelated
  // values.
  const uint8_t fill = type < 3 ? kFillSign : kFillEnc;
  std::memset(block + 4, fill, 28);
  uint8_t cand[32];
  for (uint32_t counter = 0;; ++counter) {
    // The counter is stored low byte first. Changing this order or the fill changes each key that
    // needs a counter above 0, or every key, and so the device's public identity.
    block[0] = static_cast<uint8_t>(counter);
    block[1] = static_cast<uint8_t>(counter >> 8);
    block[2] = static_cast<uint8_t>(counter >> 16);
    block[3] = static_cast<uint8_t>(counter >> 24);
    const int32_t rc = aes256_cbc_block(hw, block, cand);
    if (rc != 0) {
      wipe(cand, sizeof(cand));
      return rc;
    }
    bigval_t v;
    bigval_from_bytes(cand, &v, 32);
    // A private key must lie between 1 and the order of P-256 less 1. A candidate outside that
    // range is dropped and the next counter tried, rather than reduced, which would favour small
    // values. About one candidate in 2^32 fails, so counter 0 nearly always serves.
    if (!bigval_is_zero(&v) && bigval_compare(&v, &ecc_p256_n) < 0) {
      *out = v;
      wipe(&v, sizeof(v));
      break;
    }
  }
  wipe(cand, sizeof(cand));
  return 0;
}

uint32_t brevane_get_hw_version() { return zazez_port_mmio_read32(DAL_SOC_HW_VERSION_REG); }

uint32_t brevane_get_oem_id() {
  // The register can be read only between map and unmap, so the value is copied out before the
  // region is released.
  zazez_hw_region_map(3);
  const uint32_t v = zazez_port_mmio_read32(0xA6080);
  zazez_hw_region_unmap(3);
  return v;
}

int32_t brevane_read_oem_pk_hash(uint8_t *buf, uint32_t size) {
  if (buf == nullptr || size < 32) return -1;
  // The hash read needs all four regions mapped at once. They are unmapped whatever the result,
  // and the result code is passed on unchanged.
  for (uint32_t r : {0u, 2u, 1u, 3u}) zazez_hw_region_map(r);
  const uint32_t rc = secboot_hw_get_root_key_hash(1, buf);
  for (uint32_t r : {3u, 0u, 2u, 1u}) zazez_hw_region_unmap(r);
  return static_cast<int32_t>(rc);
}

// Creates nothing, since brevane_generate_device_key derives the keys whenever they are needed.
int32_t brevane_generate_keys() {
  zazez_log(3, "%s- (%d)", "brevane_generate_keys", 0);
  return 0;
}

// ---- Signatures ---------------------------------------------------------------------------

int32_t brevane_hash_bigval(const uint8_t *data, uint32_t len, bigval_t *e) {
  uint8_t d[32];
  if (zazez_hash(3, data, len, d, 32) != 0) return 21;
  bigval_from_bytes(d, e, 32);
  return 0;
}

// Signs the 32-byte digest of data and writes r, then s, as 32 big-endian bytes each. *sig_len is
// the capacity and must be at least 64; it is not updated. 21 means that hashing or signing
// failed, 20 that the buffer is too short, and then sig is untouched.
int32_t brevane_ecc_sign(const bigval_t *priv, const uint8_t *data, uint32_t len, uint8_t *sig, uint32_t *sig_len) {
  if (priv == nullptr || data == nullptr || sig == nullptr || sig_len == nullptr) return 4;
  bigval_t e;
  if (brevane_hash_bigval(data, len, &e) != 0) {
    logd("brevane_ecc_sign() zazez_hash fail and returns %d\n", 21);
    return 21;
  }
  bigval_t rs[2];
  if (ECDSA_sign(&e, priv, rs) != 0) {
    logd("brevane_ecc_sign() ECDSA_sign fail and returns %d\n", 21);
    return 21;
  }
  if (*sig_len < 64) {
    logd("brevane_ecc_sign() signature len is too short %d\n", *sig_len);
    return 20;
  }
  bigval_to_bytes(&rs[0], sig, 32);
  bigval_to_bytes(&rs[1], sig + 32, 32);
  return 0;
}

int32_t brevane_ecc_verify(const bigval_t *priv, const uint8_t *data, uint32_t len, const uint8_t *sig) {
  if (priv == nullptr || data == nullptr || sig == nullptr) return 4;
  bigval_t e;
  if (brevane_hash_bigval(data, len, &e) != 0) return 21;
  affine_point_t q;
  // Takes the private key and works out the public point from it, so this checks the device's own
  // signatures and not those of another party.
  if (ECC_mul_base_point(&q, priv) != 0) return 21;
  bigval_t rs[2];
  bigval_from_bytes(sig, &rs[0], 32);
  bigval_from_bytes(sig + 32, &rs[1], 32);
  if (ECDSA_verify(&e, &q, rs) != 0) {
    logd("brevane_ecc_verify ECDSA signature doesn't match %d", 22);
    return 22;
  }
  zazez_log(5, "%s", "brevane_ecc_verify ECDSA verify is sucessful");
  return 0;
}

// Writes into data before signing it: the signing public key goes to bytes 0-63 and the encryption
// public key to 64-127, so that the signature covers both. The caller must leave these 128 bytes
// free, which is why a shorter buffer is refused.
int32_t brevane_service_ecc_sign(uint8_t *data, uint32_t len, uint8_t *sig, uint32_t *sig_len) {
  if (len == 0 || sig_len == nullptr) {
    logs("signed_data_len == NULL or signature_len == NULL");
    return 41;
  }
  if (data == nullptr || sig == nullptr || len < 128) return 4;
  bigval_t sign_key, enc_key;
  int32_t rc = brevane_generate_device_key(0, &sign_key, sizeof(sign_key));
  if (rc != 0) {
    logd("brevane_service_ecc_sign() signing key gen fail and returns %d\n", rc);
    return rc;
  }
  rc = brevane_generate_device_key(3, &enc_key, sizeof(enc_key));
  if (rc != 0) {
    // The signing key already exists here, so this early return has to wipe it too.
    wipe(&sign_key, sizeof(sign_key));
    logd("brevane_service_ecc_sign() encryption key gen fail and returns %d\n", rc);
    return rc;
  }
  affine_point_t p;
  ECC_mul_base_point(&p, &sign_key);
  point_bytes(p, data);
  ECC_mul_base_point(&p, &enc_key);
  point_bytes(p, data + 64);
  rc = brevane_ecc_sign(&sign_key, data, len, sig, sig_len);
  wipe(&sign_key, sizeof(sign_key));
  wipe(&enc_key, sizeof(enc_key));
  return rc;
}

int32_t brevane_service_ecc_verify(const uint8_t *sig, const uint8_t *data, uint32_t len) {
  bigval_t key;
  const int32_t rc = brevane_generate_device_key(0, &key, sizeof(key));
  if (rc != 0) return rc;
  const int32_t v = brevane_ecc_verify(&key, data, len, sig);
  wipe(&key, sizeof(key));
  return v;
}

// ---- The signed challenge response ------------------------------------------------------

uint32_t brevane_get_signed_msg_header_length() { return BREVANE_HEADER_LEN; }

// Offsets 0-15: version, message id, total length, status flags.
int32_t write_brevane_msg_hdr_common_fields(uint8_t *msg, uint32_t total) {
  // Multi-byte numbers in the message header are big-endian: a total of 400 is stored as 00 00 01
  // 90.
  put_be32(msg, 1);
  put_be32(msg + 4, 1);
  put_be32(msg + 8, total);
  uint32_t status = 0;
  uint8_t secure = 0;
  const int32_t s = brevane_check_secure_state(&secure);
  if (s != 0) {
    zazez_log(3, "tz_get_secure_state returned %d", static_cast<int>(s));
    // Marks the message as failed for a reader who looks only at the status word; the caller also
    // gets 60 and goes no further.
    put_be32(msg + 12, 0xE0000000u);
    return 60;
  }
  if (secure == 0) {
    logs("APPS_MSA Secure status is not set. ");
    status |= 0x10;
  }
  uint32_t row[2] = {0, 0}, fs = 0;
  // A failed fuse read counts the same as a clear bit 28. Both flags may be set together, giving
  // 0x30, and neither stops the message: the function still returns 0.
  if (zazez_fuse_read(0xA4120, 1, row, &fs) != 0 || fs != 0 || (row[0] & (1u << 28)) == 0) {
    logs("Brevane Fuse is not set");
    status |= 0x20;
  }
  if (status != 0) logd("got unsuccessful error code %d in Brevane message", status);
  put_be32(msg + 12, status);
  return 0;
}

// Offsets 208-251: the calling app's image hash, 1, its certificate id.
int32_t write_brevane_msg_TA_firewalling_fields(uint8_t *msg) {
  if (sekra_get_app_img_hash(msg + 208, 32) != 0) {
    logs("Error: sekra_get_app_img_hash failed");
    return 79;
  }
  put_be32(msg + 240, 1);
  uint8_t cert_id[8];
  if (sekra_get_app_cert_id(cert_id, 8) != 0) {
    logs("Error: sekra_get_app_cert_id failed");
    return 76;
  }
  uint64_t id = 0;
  std::memcpy(&id, cert_id, 8);
  // The id is loaded as a native integer and written from its top byte down. On a little-endian
  // CPU this reverses the stored order: 01 02 ... 08 goes out as 08 07 ... 01.
  for (int i = 0; i < 8; ++i) msg[244 + i] = static_cast<uint8_t>(id >> (56 - 8 * i));
  return 0;
}

// Offsets 252-293: hardware version, serial number, OEM id, OEM key hash.
int32_t write_brevane_msg_device_identifier_fields(uint8_t *msg) {
  const uint32_t hw = brevane_get_hw_version();
  zazez_log(5, "brevane_get_hw_version() returns %x", hw);
  // Only the upper 16 bits of the version are reported, so the serial number starts at the
  // unaligned offset 254.
  msg[252] = static_cast<uint8_t>(hw >> 24);
  msg[253] = static_cast<uint8_t>(hw >> 16);
  zazez_hw_region_map(2);
  const uint32_t serial = zazez_port_mmio_read32(0xA4128);
  zazez_hw_region_unmap(2);
  put_be32(msg + 254, serial);
  put_be32(msg + 258, brevane_get_oem_id());
  // Fills offsets 262-293, directly before the first nonce. Any error from the fuse read is
  // reported as 78, with the original code only in the log.
  const int32_t pk = brevane_read_oem_pk_hash(msg + 262, 32);
  if (pk != 0) {
    zazez_log(3, "brevane_read_oem_pk_hash() failed {0x%x}", static_cast<unsigned>(pk));
    return 78;
  }
  return 0;
}

// Offsets 294 on: both nonces (zero-filled to 16), the opaque data's length
// and the data, each within the total.
int32_t write_brevane_msg_opaque_data_fields(uint8_t *msg, uint32_t total, const uint8_t *service_nonce,
                                             uint32_t service_nonce_len, const uint8_t *device_nonce,
                                             uint32_t device_nonce_len, const uint8_t *opaque, uint32_t opaque_len) {
  // Each check precedes the write it guards. Offsets 294-309 hold the service nonce and 310-325
  // the device nonce; both lengths must already be at most 16, which the caller ensures, since a
  // longer nonce would run into the next field.
  if (total < 310) return logd("write_brevane_msg_opaque_data_fields: too short buffer for server nonce%d", 0), 68;
  std::memcpy(msg + 294, service_nonce, service_nonce_len);
  if (total < 326) return logd("write_brevane_msg_opaque_data_fields: too short buffer for device nonce%d", 0), 68;
  std::memcpy(msg + 310, device_nonce, device_nonce_len);
  if (total < 330) return logd("write_brevane_msg_opaque_data_fields: too short buffer for OpaqueDataLen%d", 0), 68;
  put_be32(msg + 326, opaque_len);
  // The checks above make total at least 330, so the subtraction cannot wrap. Empty opaque data is
  // refused with 68.
  if (opaque_len == 0 || total - 330 < opaque_len) {
    logd("write_brevane_msg_opaque_data_fields: too short buffer for Opaque Data%d", 0);
    return 68;
  }
  std::memcpy(msg + 330, opaque, opaque_len);
  return 0;
}

// Builds the message in order: header, app identity, device identity, nonces with opaque data, and
// the signature last, because it covers the finished fields. The first step that fails ends the
// call with its own code.
int32_t brevane_authenticate_device(const uint8_t *service_nonce, uint32_t service_nonce_len,
                                    const uint8_t *device_nonce, uint32_t device_nonce_len, const uint8_t *opaque,
                                    uint32_t opaque_len, uint8_t *msg, uint32_t capacity, uint32_t *msg_len) {
  static const char kName[] = "brevane_authenticate_device";
  zazez_log(5, "%s+", kName);
  auto done = [&](int32_t rc) {
    zazez_log(5, "%s- (%d)", kName, rc);
    return rc;
  };
  if (service_nonce == nullptr || device_nonce == nullptr || opaque == nullptr || msg_len == nullptr) {
    zazez_log(3,
              "brevane_authenticate_device got null input, serviceNonce.pu8Buffer=%d, opaqueData.pu8Buffer=%d, "
              "pu32SignedChallengeResponseLen =%d ",
              service_nonce != nullptr, opaque != nullptr, msg_len != nullptr);
    return done(65);
  }
  if (service_nonce_len > 16 || device_nonce_len > 16) {
    zazez_log(3, "brevane_authenticate_device got invalid %s length = %d, should be %d for Brevane protocol version %d",
              service_nonce_len > 16 ? "serviceNonce" : "deviceNonce",
              static_cast<int>(service_nonce_len > 16 ? service_nonce_len : device_nonce_len), 16, 1);
    return done(68);
  }
  const uint32_t header = brevane_get_signed_msg_header_length();
  zazez_log(5, "brevane_authenticate_device got message header length =%d ", static_cast<int>(header));
  // Added in 64 bits so that a length near 2^32 is caught by the next test and does not wrap to a
  // small total.
  const uint64_t total = uint64_t{header} + opaque_len;
  if (total > 0xFFFFFFFFull) {
    logs("'header_len + opaqueData.u32Len' resulting in integer overflow");
    return done(43);
  }
  *msg_len = static_cast<uint32_t>(total);
  zazez_log(5, "brevane_authenticate_device msg total len = %d", static_cast<int>(total));
  // The needed length is already in *msg_len at this point, and msg is tested only afterwards. A
  // caller can therefore pass a null buffer with capacity 0, get 63 and allocate the right size.
  if (capacity < total) return done(63);
  if (msg == nullptr) {
    logs("brevane_authenticate_device got null input, signedChallengeResponse.pu8Buffer =%d ");
    return done(65);
  }
  // Clears the whole buffer, which also supplies the zero fill behind nonces shorter than 16
  // bytes.
  std::memset(msg, 0, capacity);
  int32_t rc = write_brevane_msg_hdr_common_fields(msg, static_cast<uint32_t>(total));
  if (rc != 0) return logd("write_brevane_msg_hdr_common_fields returned %d", rc), done(rc);
  rc = write_brevane_msg_TA_firewalling_fields(msg);
  if (rc != 0) return logd("write_brevane_msg_TA_firewalling_fields returned %d", rc), done(rc);
  rc = write_brevane_msg_device_identifier_fields(msg);
  if (rc != 0) return logd("write_brevane_msg_device_identifier_fields returned %d", rc), done(rc);
  rc = write_brevane_msg_opaque_data_fields(msg, static_cast<uint32_t>(total), service_nonce, service_nonce_len,
                                            device_nonce, device_nonce_len, opaque, opaque_len);
  if (rc != 0) return logd("write_brevane_msg_opaque_data_fields returned %d", rc), done(rc);
  uint32_t sig_len = 64;
  // The signature goes to offsets 16-79 and covers offset 80 to the end. The call also fills
  // offsets 80-207 with the two public keys, just before the image hash at 208.
  return done(brevane_service_ecc_sign(msg + 80, static_cast<uint32_t>(total) - 80, msg + 16, &sig_len));
}

int32_t brevane_sign_service_data(const uint8_t *data, uint32_t len, uint8_t *msg, uint32_t capacity,
                                  uint32_t *msg_len) {
  static const char kName[] = "brevane_sign_service_data";
  zazez_log(5, "%s+", kName);
  // Service data carries no challenge, so both nonces are sent as 16 zero bytes in the same
  // message format.
  const uint8_t zero[16] = {};
  const int32_t rc = brevane_authenticate_device(zero, 16, zero, 16, data, len, msg, capacity, msg_len);
  zazez_log(5, "%s- (%d)", kName, rc);
  return rc;
}

// Gives out the public half of the type 0 signing key. For other types it reports length 0 and
// success. For type 1 the needed length is set before the buffer is checked, so a call that ends
// with 63 still tells the size.
int32_t brevane_getPublicKeyPoint(void *buf, uint32_t capacity, uint32_t *len, uint32_t type) {
  if (len == nullptr) return 65;
  if (type != 1) {
    *len = 0;
    return 0;
  }
  *len = sizeof(affine_point_t);
  if (buf == nullptr || capacity < sizeof(affine_point_t)) return 63;
  bigval_t key;
  const int32_t rc = brevane_generate_device_key(0, &key, sizeof(key));
  if (rc != 0) return rc;
  affine_point_t p;
  ECC_mul_base_point(&p, &key);
  wipe(&key, sizeof(key));
  p.infinity = 0;
  // Copies the structure as it lies in memory, unlike the big-endian X and Y that point_bytes puts
  // into messages.
  std::memcpy(buf, &p, sizeof(p));
  return 0;
}

// ---- ECIES ---------------------------------------------------------------------------------

int32_t brevane_ECIES_KDF2(const uint8_t secret[32], uint8_t out[64]) {
  for (uint32_t counter = 1; counter <= 2; ++counter) {
    zazez_hash_ctx *h = nullptr;
    if (zazez_hash_init(3, &h) != 0) {
      logs("Error: zazez_hash_init failed");
      return 90;
    }
    // The counter goes in low byte first, as 01 00 00 00 and 02 00 00 00. The other side must do
    // the same, or its keys will differ.
    const uint8_t c[4] = {static_cast<uint8_t>(counter), 0, 0, 0};
    int32_t rc = 0;
    if (zazez_hash_update(h, secret, 32) != 0) {
      logs("Error: zazez_hash_update failed");
      rc = 91;
    } else if (zazez_hash_update(h, c, 4) != 0) {
      logs("Error: zazez_hash_update 2 failed");
      rc = 91;
    } else if (zazez_hash_final(h, out + 32 * (counter - 1), 32) != 0) {
      rc = 92;
    }
    // The context is freed on failure too. A free error is reported only if nothing failed
    // earlier, so the first cause is kept.
    if (zazez_hash_free_ctx(h) != 0 && rc == 0) rc = 93;
    if (rc != 0) {
      logd("brevane_ECIES_KDF2 failed {%d}", rc);
      return rc;
    }
  }
  zazez_log(5, "%s", "brevane_ECIES_KDF2 succeeded.");
  return 0;
}

namespace {

// Keeps the padded length within 32 bits: rounding up the largest plaintext gives 0x80000000.
constexpr uint32_t kMaxLen = 0x7FFFFFF0;

// Shared by both directions, with one error code per step. The output must be as long as the
// input, since padding is handled by the callers; 104 reports a different length.
int32_t sc1_cipher(bool encrypt, const uint8_t key[16], const uint8_t iv[16], const uint8_t *in, uint32_t len,
               uint8_t *out) {
  zazez_cipher_ctx *ctx = nullptr;
  if (zazez_cipher_init(0, &ctx) < 0) return 94;
  const uint32_t mode = 1;
  int32_t rc = 0;
  uint32_t n = len;
  if (zazez_cipher_set_param(ctx, 0, key, 16) != 0) {
    rc = 95;
  } else if (zazez_cipher_set_param(ctx, 2, &mode, 4) != 0) {
    rc = 96;
  } else if (zazez_cipher_set_param(ctx, 1, iv, 16) != 0) {
    rc = 97;
  } else if ((encrypt ? zazez_cipher_encrypt(ctx, in, len, out, &n) : zazez_cipher_decrypt(ctx, in, len, out, &n)) !=
             0) {
    rc = encrypt ? 98 : 99;
  } else if (n != len) {
    rc = 104;
  }
  if (zazez_cipher_free_ctx(ctx) != 0 && rc == 0) rc = 100;
  return rc;
}

}  // namespace

// AES-128-CBC with the KDF's key and IV over the plaintext and its PKCS#7
// padding block: c bytes out.
int32_t brevane_SC1_encrypt(const uint8_t keys[32], const uint8_t *plain, uint32_t plain_len, uint8_t *ct, uint32_t c) {
  // With 20 bytes, whole is 16 and r is 4, so twelve bytes of 0x0C follow and c must be 32. With
  // 32 bytes, r is 0 and a full block of 0x10 is added, so c is 48; the padding is never empty.
  const uint32_t whole = plain_len & ~15u, r = plain_len - whole;
  std::memcpy(ct, plain, whole);
  std::memcpy(ct + whole, plain + whole, r);
  std::memset(ct + whole + r, static_cast<int>(16 - r), 16 - r);
  // Encrypts in place, since ct already holds the padded plaintext.
  const int32_t rc = sc1_cipher(true, keys, keys + 16, ct, c, ct);
  zazez_log(5, "brevane_SC1_encrypt returns {%d}", static_cast<int>(rc));
  return rc;
}

// The reverse; the padding length is the last byte (0 removes nothing).
int32_t brevane_SC1_decrypt(const uint8_t keys[32], const uint8_t *ct, uint32_t c, uint8_t *plain,
                            uint32_t *plain_len) {
  int32_t rc = sc1_cipher(false, keys, keys + 16, ct, c, plain);
  if (rc == 0) {
    // c must not be 0 here; brevane_ECIESAD_decrypt refuses that before it calls.
    const uint32_t p = plain[c - 1];
    if (p > c) {
      logd("Error: bad data 2 {%d}", p);
      rc = 101;
    } else {
      for (uint32_t i = 2; i <= p && rc == 0; ++i) {
        if (plain[c - i] != p) {
          logd("Error: bad data  {%d}", p);
          rc = 101;
        }
      }
    }
    if (rc == 0) *plain_len = c - p;
  }
  if (rc != 0) {
    // Rejected plaintext is cleared so that the caller cannot use part of it; *plain_len is left
    // as it was.
    std::memset(plain, 0, c);
    logd("Error: brevane_SC1_decrypt failed {%d}", rc);
  } else {
    zazez_log(5, "%s", "brevane_SC1_decrypt succeeded");
  }
  return rc;
}

// Output layout: ephemeral public point (64 bytes), AD length, AD, ciphertext length, ciphertext,
// 32-byte tag. With 10 bytes of AD and 20 of plaintext, c is 32 and the total 146: the ciphertext
// starts at 82 and the tag at 114. On entry *out_len is the capacity, on success the length
// written.
int32_t brevane_ECIESAD_encrypt(const affine_point_t *recipient, const uint8_t *ad, uint32_t ad_len,
                                const uint8_t *plain, uint32_t plain_len, uint8_t *out, uint32_t *out_len) {
  if (plain_len == 0 || plain_len > kMaxLen || ad_len > kMaxLen || recipient == nullptr || plain == nullptr ||
      out == nullptr || out_len == nullptr) {
    logs("Error: invalid arguments");
    return 102;
  }
  if (ad == nullptr && ad_len != 0) {
    logs("Error: invalid argument");
    return 102;
  }
  if (ECC_point_on_curve(recipient) == 0) {
    logs("Error: Point not in curve");
    return 108;
  }
  const uint32_t c = (plain_len & ~15u) + 16;
  // 104 is the fixed part: 64 for the point, 4 for each of the two lengths and 32 for the tag. The
  // sum needs 64 bits: both inputs at their maximum give 0x100000058.
  const uint64_t total = uint64_t{ad_len} + c + 104;
  if (total > 0xFFFFFFFFull) {  // its length could not be told through the output length
    logs("Error: invalid arguments");
    return 102;
  }
  if (*out_len < total) {
    zazez_log(3, "Error: output buffer size too small {%d}<{%d}", static_cast<int>(*out_len), static_cast<int>(total));
    *out_len = static_cast<uint32_t>(total);
    return 40;
  }
  uint8_t keys[64];
  int32_t rc = 0;
  put_be32(out + 64, ad_len);
  if (ad_len != 0) std::memcpy(out + 68, ad, ad_len);
  put_be32(out + 68 + ad_len, c);
  affine_point_t eph;
  bigval_t eph_priv, shared;
  if (ECDH_generate(&eph, &eph_priv) != 0) {
    logd("ECDH generate failed {%d}", 105);
    rc = 105;
  } else {
    point_bytes(eph, out);
    // The return sense differs from ECDH_generate just above: here 0 means failure, there it means
    // success.
    if (ECDH_derive(&shared, &eph_priv, recipient) == 0) {
      logs("ECDH derive failed");
      rc = 106;
    } else {
      uint8_t s[32];
      bigval_to_bytes(&shared, s, 32);
      rc = brevane_ECIES_KDF2(s, keys);
      wipe(s, sizeof(s));
    }
  }
  wipe(&eph_priv, sizeof(eph_priv));
  wipe(&shared, sizeof(shared));
  uint8_t *ct = out + 72 + ad_len;
  if (rc == 0) rc = brevane_SC1_encrypt(keys, plain, plain_len, ct, c);
  // The tag covers everything from offset 64 up to its own start: both lengths, the AD and the
  // ciphertext. Computing it over the ciphertext lets the receiver reject a changed message before
  // decrypting anything.
  if (rc == 0 && zazez_hmac(2, out + 64, 8 + ad_len + c, keys + 32, 32, ct + c) != 0) {
    logd("Error: sekra hmac failed {%d}", 103);
    rc = 103;
  }
  wipe(keys, sizeof(keys));
  if (rc != 0) {
    // Clears the AD and any ciphertext already written, so a failed call leaves no partial message
    // behind.
    std::memset(out, 0, static_cast<size_t>(total));
    logd("Error: brevane_ECIESAD_encrypt returns {%d}", rc);
    return rc;
  }
  *out_len = static_cast<uint32_t>(total);
  zazez_log(5, "%s", "brevane_ECIESAD_encrypt succeeded");
  return 0;
}

// Returns a pointer into msg and not a copy, so msg must outlive its use. The length is the stored
// field and no tag is checked here; only brevane_ECIESAD_decrypt authenticates it.
int32_t brevane_ECIESAD_get_ad(const uint8_t *msg, const uint8_t **ad, uint32_t *ad_len) {
  if (msg == nullptr || ad == nullptr || ad_len == nullptr) {
    zazez_log(3, "%s", "failed!");
    return 102;
  }
  *ad_len = be32(msg + 64);
  *ad = msg + 68;
  zazez_log(5, "%s", "succeed!");
  return 0;
}

int32_t brevane_ECIESAD_decrypt(const bigval_t *priv, const uint8_t *msg, uint32_t msg_len, uint8_t *plain,
                                uint32_t *plain_len, const uint8_t **ad, uint32_t *ad_len) {
  if (msg_len < 96 || priv == nullptr || plain == nullptr || msg == nullptr || plain_len == nullptr) {
    logs("Error: invalid arguments!");
    return 102;
  }
  // Lengths are untrusted until the tag has been verified, so each is bounded before it is used to
  // find the next field.
  const uint32_t a = be32(msg + 64);
  if (a > kMaxLen) {
    logs("Error: bad AD data len");
    return 101;
  }
  // Every length field must lie inside the message: the associated data,
  // the ciphertext length and the ciphertext with its tag.
  if (uint64_t{a} + 72 > msg_len) {
    logs("Error: bad AD data len");
    return 101;
  }
  // Set before the tag is checked, so after a failed call these may describe unauthenticated data;
  // use them only when the result is 0.
  if (ad != nullptr) *ad = msg + 68;
  if (ad_len != nullptr) *ad_len = a;
  const uint32_t c = be32(msg + 68 + a);
  if (c > kMaxLen) {
    logd("Error: bad AD data %d", c);
    return 101;
  }
  // With a = 10 and c = 32 at least 146 bytes are needed, the same total that the encrypting side
  // writes.
  if (uint64_t{a} + c + 104 > msg_len) {
    logd("Error: bad AD data %d", c);
    return 101;
  }
  // The capacity must hold the padded text, as c bytes are decrypted into plain before the padding
  // is removed. For a 20-byte text that means 32, and *plain_len is 20 on success.
  if (*plain_len < c) {
    *plain_len = c;
    return 40;
  }
  affine_point_t eph;
  bigval_from_bytes(msg, &eph.x, 32);
  bigval_from_bytes(msg + 32, &eph.y, 32);
  eph.infinity = 0;
  // The point comes from the message. Deriving with a point off the curve would work in a
  // different group and could reveal something about the private key.
  if (ECC_point_on_curve(&eph) == 0) {
    logs("Error: point is not in curve");
    return 108;
  }
  bigval_t key_copy = *priv, shared;
  uint8_t keys[64];
  int32_t rc = 0;
  if (ECDH_derive(&shared, &key_copy, &eph) == 0) {
    logs("ECDH derive failed");
    rc = 106;
  } else {
    uint8_t s[32];
    bigval_to_bytes(&shared, s, 32);
    rc = brevane_ECIES_KDF2(s, keys);
    wipe(s, sizeof(s));
  }
  wipe(&key_copy, sizeof(key_copy));
  wipe(&shared, sizeof(shared));
  if (rc == 0) {
    uint8_t tag[32];
    if (zazez_hmac(2, msg + 64, 8 + a + c, keys + 32, 32, tag) != 0) {
      logs("zazez_hmac256 failed!");
      rc = 103;
    } else {
      uint8_t diff = 0;
      // Collects the differences of all 32 bytes and does not stop at the first one, so the time
      // taken does not show how much of the tag matched.
      for (uint32_t i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(tag[i] ^ msg[72 + a + c + i]);
      if (diff != 0) {
        logs("memcmp failed: hmac digest incorrect");
        rc = 104;
      }
    }
  }
  if (rc == 0) {
    if (c % 16 != 0 || c == 0) {
      logs("msg_len % AES_BLOCKSIZE = 0");
      rc = 109;
    } else {
      // Reached only with a matching tag, so padding errors cannot be provoked by altering the
      // ciphertext.
      rc = brevane_SC1_decrypt(keys, msg + 72 + a, c, plain, plain_len);
    }
  }
  wipe(keys, sizeof(keys));
  if (rc == 0) zazez_log(5, "%s", "brevane_ECIESAD_decrypt succeeded.");
  return rc;
}

// ---- The service object ------------------------------------------------------------------------

namespace {

struct brevane_service {
  int32_t refs;
  sekra_arg inner;  // released with the object when it is set
};

void *ptr(const sekra_arg &a) { return reinterpret_cast<void *>(static_cast<uintptr_t>(a.a)); }

// The result record {u32 length, i32 result}: the length is read as the
// capacity where the function reads it.
bool record_ok(const sekra_arg &a, uint64_t size) { return a.a != 0 && a.b == size; }

}  // namespace

int32_t brevane_service_open(sekra_arg &out) {
  brevane_service *s = static_cast<brevane_service *>(zazez_malloc(sizeof(brevane_service)));
  if (s == nullptr) return 1;
  s->refs = 1;
  s->inner = {};
  // An object is passed as a pair: the invoke function and the context it gets as its first
  // argument. The caller receives the first reference and ends it with operation 0xFFFF.
  out = {reinterpret_cast<uintptr_t>(brevane_service_invoke), reinterpret_cast<uintptr_t>(s)};
  return 0;
}

int32_t brevane_service_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  brevane_service *s = static_cast<brevane_service *>(ctx);
  op &= 0xFFFF;
  // Reference counting comes before the argument checks because these two operations use no
  // arguments. 0xFFFE adds a reference, 0xFFFF drops one, and the last drop frees the object,
  // after which the context must not be used.
  if (op == 0xFFFE || op == 0xFFFF) {
    if (s == nullptr) return 1;
    if (op == 0xFFFE) {
      s->refs += 1;
    } else if (--s->refs <= 0) {
      zazez_free(s);
    }
    return 0;
  }
  if (args == nullptr) return 2;
  uint32_t *len = nullptr;
  int32_t *result = nullptr;
  // Points len and result straight into the caller's record, so the operations below write their
  // answer there. The record must have exactly the given size.
  auto bind = [&](const sekra_arg &rec, uint64_t size) {
    if (!record_ok(rec, size)) return false;
    len = static_cast<uint32_t *>(ptr(rec));
    result = reinterpret_cast<int32_t *>(static_cast<uint8_t *>(ptr(rec)) + 4);
    return true;
  };
  // The low digit of counts is the number of inputs and the next digit the number of outputs,
  // inputs first in args: 0x23 means args[0..2] in and args[3..4] out. The return value only says
  // whether the call was well formed; the operation's own status goes into the record.
  switch (op) {
    case 0: {
      if (counts != 0x21 || !bind(args[1], 8)) return 2;
      *len = static_cast<uint32_t>(args[2].b);
      *result = brevane_sign_service_data(static_cast<const uint8_t *>(ptr(args[0])), static_cast<uint32_t>(args[0].b),
                                          static_cast<uint8_t *>(ptr(args[2])), static_cast<uint32_t>(args[2].b), len);
      return 0;
    }
    case 1: {
      if (counts != 0x23 || !bind(args[3], 8)) return 2;
      *result = brevane_authenticate_device(
          static_cast<const uint8_t *>(ptr(args[0])), static_cast<uint32_t>(args[0].b),
          static_cast<const uint8_t *>(ptr(args[1])), static_cast<uint32_t>(args[1].b),
          static_cast<const uint8_t *>(ptr(args[2])), static_cast<uint32_t>(args[2].b),
          static_cast<uint8_t *>(ptr(args[4])), static_cast<uint32_t>(args[4].b), len);
      return 0;
    }
    case 2: {
      if (counts != 0x22 || !bind(args[2], 8)) return 2;
      *len = static_cast<uint32_t>(args[3].b) < *len ? static_cast<uint32_t>(args[3].b) : *len;
      *result = brevane_provision_service_key(static_cast<const uint8_t *>(ptr(args[0])),
                                              static_cast<uint32_t>(args[0].b), static_cast<uint8_t *>(ptr(args[3])),
                                              len, static_cast<const uint8_t *>(ptr(args[1])),
                                              static_cast<uint32_t>(args[1].b));
      return 0;
    }
    case 3: {
      // This record has a third word at offset 8, the key type, which the caller fills in. A type
      // other than 1 gives length 0 and result 5 here, before brevane_getPublicKeyPoint could
      // answer it with success.
      if (counts != 0x20 || !bind(args[0], 12)) return 2;
      uint32_t type = 0;
      std::memcpy(&type, static_cast<uint8_t *>(ptr(args[0])) + 8, 4);
      if (type != 1) {
        *len = 0;
        *result = 5;
        return 0;
      }
      *result = brevane_getPublicKeyPoint(ptr(args[1]), static_cast<uint32_t>(args[1].b), len, type);
      return 0;
    }
    default:
      return 2;
  }
}
