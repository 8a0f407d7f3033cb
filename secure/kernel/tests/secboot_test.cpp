// Image authentication against images signed with OpenSSL: a chain of
// attestation certificate, CA and root made by OpenSSL, the image signature
// over the hash segment, the root of trust in the fuse ROM model and the
// crypto engine model doing the hashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "cpu0_env.h"
#include "der_test_util.h"
#include "hostsub/crypto_engine_model.h"
#include "hostsub/fuse_rom_model.h"
#include "hostsub/securehw.h"
#include "secure/kernel/boot/secboot/fuse_version.h"
#include "secure/kernel/boot/secboot/secboot.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"
#include "signed_image.h"

namespace secboot_test {

using signed_image::bytes;

class Cpu0 : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu0_up();
    securehw::ce::install(securehw::ce::kVersion53);
  }
};
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Cpu0);

constexpr uint32_t kHwIdUpper = 0x0000ABCD;

// The 2048-bit keys of a chain's three places (root, CA, attestation), made
// once for the whole binary: making RSA keys was most of these tests' time
// (under the emulator nearly all of it). Chains that differ in what their
// certificates say share them; keys of other sizes are made where needed.
EVP_PKEY *shared_key(int place) {
  static const signed_image::key keys[3] = {signed_image::rsa_key(2048), signed_image::rsa_key(2048),
                                            signed_image::rsa_key(2048)};
  return keys[place].get();
}

signed_image::chain shared_chain(const signed_image::image_spec &s) {
  return signed_image::make_chain_with(s, shared_key(0), shared_key(1), shared_key(2));
}

// The device: authentication on for segment 1 with the root-key hash in
// the fuse rows, hardware id upper half 0xABCD (lower 0x00010000).
class Secboot : public ::testing::Test {
 protected:
  void SetUp() override {
    rom = securehw::attach_fuse_rom();
    DAL_PropStoreReset();
    securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
    std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
    secboot_fuse_reset();
    zazez_fuse_version_reset();
    securehw::reg_write(0xA6034, 0x30);
    securehw::reg_write(0xA607C, kHwIdUpper);
  }
  void TearDown() override {
    securehw::detach_device(securehw::kFuseRawBase);
    secboot_fuse_reset();
  }
  void fuse_root(const bytes &digest) {
    for (uint32_t r = 0; r < 4; ++r) {
      uint32_t lo = 0, hi = 0;
      std::memcpy(&lo, digest.data() + 7 * r, 4);
      std::memcpy(&hi, digest.data() + 7 * r + 4, 3);
      rom->program(0xA01E0 + 8 * r, lo);
      rom->program(0xA01E4 + 8 * r, hi);
    }
    uint32_t last = 0;
    std::memcpy(&last, digest.data() + 28, 4);
    rom->program(0xA0200, last);
  }
  // Authenticates a hash segment; the code of the core (0 success).
  uint32_t authenticate(const bytes &segment, uint32_t sw_id, uint32_t min_version, secboot_verified_info *out) {
    secboot_image_info info{};
    const uint32_t rc = secboot_image_info_from_segment(segment.data(), static_cast<uint32_t>(segment.size()), 3, &info);
    if (rc != 0) return rc;
    info.sw_id = sw_id;
    info.min_version = min_version;
    secboot_hw_ops hw{};
    secboot_crypto_ops crypto{};
    EXPECT_EQ(secboot_hw_ops_table_init(&hw), 0u);
    EXPECT_EQ(secboot_crypto_ops_init(&crypto), 0u);
    return secboot_authenticate_with_handle(1, &info, out, &crypto, &hw, secboot_default_hash_table());
  }
  std::shared_ptr<securehw::fuse_rom_model> rom;
};

TEST_F(Secboot, OpenSslSignedChainAuthenticatesAndEveryTamperingFails) {
  const signed_image::image_spec spec;
  const signed_image::chain chain = shared_chain(spec);
  const signed_image::image img = signed_image::make_image(spec, chain);
  const bytes seg = img.segment();
  fuse_root(chain.root_digest());
  // The kernel's entry accepts it.
  secboot_image_info info{};
  ASSERT_EQ(secboot_image_info_from_segment(seg.data(), static_cast<uint32_t>(seg.size()), 3, &info), 0u);
  info.sw_id = 3;
  secboot_verified_info out{};
  ASSERT_EQ(zazez_secboot_authenticate(&info, &out), 0);
  EXPECT_EQ(out.root_mode, 1u);
  EXPECT_EQ(out.sw_id, (uint64_t{2} << 32) | 3);
  EXPECT_EQ(out.hw_id, 0x0000ABCD00010000ull);
  EXPECT_EQ(out.debug, 2u);
  EXPECT_EQ(out.digest_size, 32u);
  const bytes signed_part(seg.begin(), seg.begin() + 40 + 96);
  EXPECT_EQ(bytes(out.digest, out.digest + 32), signed_image::sha256(signed_part));
  // The hash table names the loadable segment's digest.
  const bytes code(img.elf.end() - 4096, img.elf.end());
  EXPECT_EQ(bytes(out.hash_table + 64, out.hash_table + 96), signed_image::sha256(code));
  // Expected ids: one id, or either of two.
  EXPECT_EQ(authenticate(seg, 3, 0, &out), 0u);
  EXPECT_EQ(authenticate(seg, 0x00070003, 0, &out), 0u);
  EXPECT_EQ(authenticate(seg, 4, 0, &out), SECBOOT_E_SW_ID);

  // Every byte of the header, the table or the signature matters.
  for (size_t at : {size_t{20}, size_t{40}, size_t{40 + 64 + 31}, size_t{40 + 96 + 100}}) {
    bytes bad = seg;
    bad[at] ^= 0x01;
    const uint32_t rc = authenticate(bad, 3, 0, &out);
    EXPECT_TRUE(rc == SECBOOT_E_IMAGE_SIG || rc == SECBOOT_E_ARG || rc == SECBOOT_E_BIGNUM) << at << " " << rc;
    EXPECT_NE(rc, 0u) << at;
  }
  {
    bytes bad = seg;
    bad[40 + 5] ^= 0x80;  // a hash-table byte
    EXPECT_EQ(authenticate(bad, 3, 0, &out), SECBOOT_E_IMAGE_SIG);
    bytes badsig = seg;
    badsig[40 + 96 + 255] ^= 0x01;  // the signature's last byte
    EXPECT_EQ(authenticate(badsig, 3, 0, &out), SECBOOT_E_IMAGE_SIG);
    // A certificate byte inside the CA's signed part breaks its signature.
    bytes badcert = seg;
    badcert[40 + 96 + 256 + chain.att.size() + 40] ^= 0x01;
    EXPECT_NE(authenticate(badcert, 3, 0, &out), 0u);
  }
  // A signature with the attestation key's modulus added, and the modulus
  // itself, are not below n: refused, not reduced to the valid signature.
  {
    BIGNUM *n = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(chain.att_key.get(), "n", &n), 1);
    BIGNUM *s = BN_bin2bn(seg.data() + 40 + 96, 256, nullptr);
    BIGNUM *sum = BN_new();
    ASSERT_EQ(BN_add(sum, s, n), 1);
    std::vector<const BIGNUM *> variants{n};
    if (BN_num_bytes(sum) <= 256) variants.push_back(sum);
    for (const BIGNUM *v : variants) {
      bytes bad = seg;
      ASSERT_EQ(BN_bn2binpad(v, bad.data() + 40 + 96, 256), 256);
      EXPECT_EQ(authenticate(bad, 3, 0, &out), SECBOOT_E_BIGNUM);
    }
    BN_free(sum);
    BN_free(s);
    BN_free(n);
  }
  // Truncated: the header's sizes no longer fit the segment.
  const bytes cut(seg.begin(), seg.end() - 20);
  EXPECT_EQ(authenticate(cut, 3, 0, &out), SECBOOT_E_ARG);
  EXPECT_EQ(secboot_image_info_from_segment(seg.data(), 39, 3, &info), 2u);
  // A rollback below the version the fuses hold: type 7's field counts 2,
  // then 3 blown bits, and the image carries version 2.
  rom->program(0xA0138, 0x3000);
  EXPECT_EQ(authenticate(seg, 3, zazez_fuse_version_count(7), &out), 0u);
  rom->program(0xA0138, 0x7000);
  EXPECT_EQ(zazez_fuse_version_count(7), 3u);
  EXPECT_EQ(authenticate(seg, 3, zazez_fuse_version_count(7), &out), SECBOOT_E_VERSION);
}

TEST_F(Secboot, WrongRootWrongDeviceAndWronglyConstrainedCertificatesFail) {
  const signed_image::image_spec spec;
  const signed_image::chain chain = shared_chain(spec);
  const bytes seg = signed_image::make_image(spec, chain).segment();
  secboot_verified_info out{};
  // Another root in the fuses.
  bytes other = chain.root_digest();
  other[0] ^= 1;
  fuse_root(other);
  EXPECT_EQ(authenticate(seg, 3, 0, &out), SECBOOT_E_ROOT);
  secboot_image_info info{};
  ASSERT_EQ(secboot_image_info_from_segment(seg.data(), static_cast<uint32_t>(seg.size()), 3, &info), 0u);
  info.sw_id = 3;
  EXPECT_EQ(zazez_secboot_authenticate(&info, &out), -1);
  // The right root, another device.
  securehw::detach_device(securehw::kFuseRawBase);
  rom = securehw::attach_fuse_rom();
  fuse_root(chain.root_digest());
  securehw::reg_write(0xA607C, kHwIdUpper + 1);
  EXPECT_EQ(authenticate(seg, 3, 0, &out), SECBOOT_E_HW_ID);
  securehw::reg_write(0xA607C, kHwIdUpper);
  // A CA certificate marked as no CA, and one without certificate signing.
  for (int variant = 0; variant < 2; ++variant) {
    signed_image::image_spec s;
    if (variant == 0) s.ca_is_ca = false;
    if (variant == 1) s.ca_signs_certs = false;
    const signed_image::chain c = shared_chain(s);
    const bytes sg = signed_image::make_image(s, c).segment();
    fuse_root(c.root_digest());
    EXPECT_EQ(authenticate(sg, 3, 0, &out), SECBOOT_E_CHAIN) << variant;
    securehw::detach_device(securehw::kFuseRawBase);
    rom = securehw::attach_fuse_rom();
  }
}

// Key sizes count the modulus's real bits: the key that signs the image
// needs 2048 bits, the keys that sign certificates 2048 to 4096 bits. OpenSSL
// signs otherwise correct images with keys just below (2047 and 2041 bits
// still fill 256 bytes) and far below; the core refuses each at its own check
// (image key: code 3 at 1058, CA or root key: code 10 at 407) and passes the
// same chain with 2048-bit keys.
TEST_F(Secboot, KeysBelow2048BitsAreRefusedAtBothChecks) {
  struct key_case {
    int att, ca, root;
    uint32_t code, location;
  };
  const key_case cases[] = {
      {2048, 2048, 2048, 0, 0},
      {2047, 2048, 2048, SECBOOT_E_EXPONENT, 1058},
      {2041, 2048, 2048, SECBOOT_E_EXPONENT, 1058},
      {2016, 2048, 2048, SECBOOT_E_EXPONENT, 1058},
      {1536, 2048, 2048, SECBOOT_E_EXPONENT, 1058},
      {1024, 2048, 2048, SECBOOT_E_EXPONENT, 1058},
      {2048, 2047, 2048, SECBOOT_E_CERT_SIG, 407},
      {2048, 2041, 2048, SECBOOT_E_CERT_SIG, 407},
      {2048, 2048, 2047, SECBOOT_E_CERT_SIG, 407},
      {2048, 1024, 2048, SECBOOT_E_CERT_SIG, 407},
  };
  // One key of each size short of 2048 bits, made once, and the shared keys
  // of 2048 bits in the three places of a chain.
  std::map<int, signed_image::key> odd;
  auto key_of = [&](int bits, int place) {
    if (bits == 2048) return shared_key(place);
    signed_image::key &k = odd[bits];
    if (!k) k = signed_image::rsa_key(bits);
    return k.get();
  };
  for (const key_case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.att << "/" << k.ca << "/" << k.root);
    signed_image::image_spec spec;
    const signed_image::chain chain =
        signed_image::make_chain_with(spec, key_of(k.root, 0), key_of(k.ca, 1), key_of(k.att, 2));
    const bytes seg = signed_image::make_image(spec, chain).segment();
    fuse_root(chain.root_digest());
    secboot_verified_info out{};
    EXPECT_EQ(authenticate(seg, 3, 0, &out), k.code);
    // The same image through the core with a context of its own, whose error
    // record names the check that refused it.
    secboot_image_info info{};
    ASSERT_EQ(secboot_image_info_from_segment(seg.data(), static_cast<uint32_t>(seg.size()), 3, &info), 0u);
    info.sw_id = 3;
    secboot_context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ASSERT_EQ(secboot_handle_init(secboot_default_hash_table(), &ctx), 0u);
    EXPECT_EQ(secboot_authenticate(&ctx, 1, &info, &out), k.code);
    if (k.code != 0) {
      EXPECT_EQ(ctx.error.location, k.location);
      EXPECT_EQ(ctx.error.value1, static_cast<uint64_t>(std::min({k.att, k.ca, k.root})));
    }
    secboot_handle_deinit(&ctx);
    // The kernel's entry refuses it as well.
    EXPECT_EQ(zazez_secboot_authenticate(&info, &out), k.code == 0 ? 0 : -1);
    securehw::detach_device(securehw::kFuseRawBase);
    rom = securehw::attach_fuse_rom();
  }
}

TEST_F(Secboot, AuthenticationOffChecksAgainstTheImagesOwnHardwareId) {
  securehw::reg_write(0xA6034, 0x00);
  secboot_fuse_reset();
  signed_image::image_spec spec;
  spec.hw_id = 0x1122334455667788ull;  // not this device
  const signed_image::chain chain = shared_chain(spec);
  const bytes seg = signed_image::make_image(spec, chain).segment();
  secboot_verified_info out{};
  EXPECT_EQ(authenticate(seg, 3, 0, &out), 0u);
  EXPECT_EQ(out.root_mode, 2u);
  // Its signature and chain are still checked.
  bytes bad = seg;
  bad[40 + 96 + 10] ^= 0x01;
  EXPECT_EQ(authenticate(bad, 3, 0, &out), SECBOOT_E_IMAGE_SIG);
  bytes table = seg;
  table[40 + 70] ^= 0x01;
  EXPECT_EQ(authenticate(table, 3, 0, &out), SECBOOT_E_IMAGE_SIG);
  // An unsigned image is refused.
  secboot_image_info info{};
  ASSERT_EQ(secboot_image_info_from_segment(seg.data(), static_cast<uint32_t>(seg.size()), 3, &info), 0u);
  info.signature = nullptr;
  info.signature_size = 0;
  secboot_hw_ops hw{};
  secboot_crypto_ops crypto{};
  secboot_hw_ops_table_init(&hw);
  secboot_crypto_ops_init(&crypto);
  EXPECT_EQ(secboot_authenticate_with_handle(1, &info, &out, &crypto, &hw, secboot_default_hash_table()),
            SECBOOT_E_UNSIGNED);
}

// ---- Certificates altered after OpenSSL made them --------------------------

bool openssl_parses(const bytes &cert) {
  const uint8_t *p = cert.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
  X509_free(x);
  return x != nullptr;
}

// Whether OpenSSL loads the certificate and its own (DER) encoding of the
// serial number it read is `element` (it reads lengths leniently).
bool openssl_serial_in_der(const bytes &cert, const bytes &element) {
  const uint8_t *p = cert.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
  bool same = false;
  if (x != nullptr) {
    unsigned char *out = nullptr;
    const int n = i2d_ASN1_INTEGER(X509_get0_serialNumber(x), &out);
    same = n > 0 && bytes(out, out + n) == element;
    OPENSSL_free(out);
  }
  X509_free(x);
  return same;
}

// INTEGERs in DER only: the serial number in the encodings strict verifiers
// refuse (zero length, a leading 00 or FF byte that only repeats the sign,
// among them a negative serial in a longer form, a length in a longer form
// than it needs, a constructed INTEGER) and an RSA modulus with an
// extra zero byte or without its sign byte make the certificate malformed;
// every minimal encoding, negative serials among them, is still read. OpenSSL
// is the oracle for each encoding, and the whole chain, signed again by its CA,
// authenticates exactly when the attestation certificate is in DER.
TEST_F(Secboot, CertificateIntegersMustBeInDer) {
  const signed_image::image_spec spec;
  const signed_image::chain base = shared_chain(spec);
  fuse_root(base.root_digest());
  struct serial_case {
    const char *what;
    bytes contents;
    bool der;
    bytes element = {};  // the whole element, when not contents behind a shortest header
  };
  const serial_case serials[] = {
      {"as OpenSSL wrote it", {0x03}, true},
      {"zero length", {}, false},
      {"zero", {0x00}, true},
      {"zero with a leading zero", {0x00, 0x00}, false},
      {"positive with a leading zero", {0x00, 0x03}, false},
      {"positive with two leading zeros", {0x00, 0x00, 0x03}, false},
      {"positive needing its sign byte", {0x00, 0x80}, true},
      {"negative, minimal", {0xFD}, true},
      {"negative with a leading FF", {0xFF, 0xFD}, false},
      {"minus one with a leading FF", {0xFF, 0xFF}, false},
      {"negative needing its sign byte", {0xFF, 0x7F}, true},
      {"twenty bytes", bytes(20, 0x5A), true},
      {"one byte, length in long form", {0x03}, false, {0x02, 0x81, 0x01, 0x03}},
      {"one byte, length in two long-form bytes", {0x03}, false, {0x02, 0x82, 0x00, 0x01, 0x03}},
      {"twenty bytes, length in long form", bytes(20, 0x5A), false,
       der_test::Join({{0x02, 0x81, 0x14}, bytes(20, 0x5A)})},
      {"constructed", {0x03}, false, {0x22, 0x03, 0x02, 0x01, 0x03}},
      {"indefinite length", {0x03}, false, {0x02, 0x80, 0x03, 0x00, 0x00}},
  };
  for (const serial_case &c : serials) {
    SCOPED_TRACE(c.what);
    signed_image::chain ch = signed_image::reissue(base, spec);
    const bytes element = c.element.empty() ? der_test::Tlv(0x02, c.contents) : c.element;
    ch.att = der_test::Resigned(base.att, base.ca_key.get(),
                                [&](std::vector<bytes> &tbs) { tbs[1] = element; });
    EXPECT_EQ(openssl_serial_in_der(ch.att, element), c.der);
    if (c.element.empty() || c.element[0] != 0x02 || c.element[1] == 0x80) {
      EXPECT_EQ(openssl_parses(ch.att), c.der);  // no lengths in a longer form: OpenSSL refuses what is not DER
    }
    secboot_cert cert{};
    EXPECT_EQ(secboot_parse_cert(ch.att.data(), ch.att.data() + ch.att.size(), &cert, nullptr), c.der ? 0u : 3u);
    if (c.der) {
      EXPECT_EQ(bytes(cert.serial.p, cert.serial.p + cert.serial.len), c.contents);
    }
    const bytes seg = signed_image::make_image(spec, ch).segment();
    secboot_verified_info out{};
    EXPECT_EQ(authenticate(seg, 3, 0, &out), c.der ? 0u : SECBOOT_E_PARSE);
  }
  // The attestation key's modulus: the same value with an extra zero byte,
  // and without the zero byte that keeps it positive.
  BIGNUM *n = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(base.att_key.get(), "n", &n), 1);
  bytes mod(256);
  ASSERT_EQ(BN_bn2binpad(n, mod.data(), 256), 256);
  BN_free(n);
  bytes padded{0x00, 0x00};
  padded.insert(padded.end(), mod.begin(), mod.end());
  bytes right{0x00};
  right.insert(right.end(), mod.begin(), mod.end());
  struct key_case {
    const char *what;
    bytes modulus;
    bool der;
  };
  const key_case keys[] = {{"as OpenSSL wrote it", right, true},
                           {"an extra leading zero", padded, false},
                           {"negative: no sign byte", mod, false}};
  for (const key_case &k : keys) {
    SCOPED_TRACE(k.what);
    signed_image::chain ch = signed_image::reissue(base, spec);
    ch.att = der_test::Resigned(base.att, base.ca_key.get(), [&](std::vector<bytes> &tbs) {
      der_test::SetModulus(tbs, k.modulus);
    });
    secboot_cert cert{};
    EXPECT_EQ(secboot_parse_cert(ch.att.data(), ch.att.data() + ch.att.size(), &cert, nullptr), k.der ? 0u : 3u);
    const bytes seg = signed_image::make_image(spec, ch).segment();
    secboot_verified_info out{};
    EXPECT_EQ(authenticate(seg, 3, 0, &out), k.der ? 0u : SECBOOT_E_PARSE);
  }
}

// An attestation certificate whose subject is empty and named by a critical
// subject alternative name: the name stands in for the subject in the chain,
// but the subject fields (SW_ID, HW_ID, DEBUG) are read from the subject
// itself, which holds none.
TEST_F(Secboot, SubjectFieldsAreNotReadFromASubjectAlternativeName) {
  const signed_image::image_spec spec;
  const signed_image::chain base = shared_chain(spec);
  bytes subject;
  const bytes att = der_test::Resigned(base.att, base.ca_key.get(), [&](std::vector<bytes> &tbs) {
    subject = tbs[5];
    tbs[5] = der_test::Tlv(0x30, {});
    const bytes san = der_test::Tlv(
        0x30, der_test::Join({der_test::Tlv(0x06, {0x55, 0x1D, 0x11}), der_test::Tlv(0x01, {0xFF}),
                              der_test::Tlv(0x04, der_test::Tlv(0x30, der_test::Tlv(0xA4, subject)))}));
    std::vector<bytes> exts;
    if (tbs.size() > 7) exts = der_test::Children(der_test::Contents(der_test::Contents(tbs[7])));
    exts.push_back(san);
    const bytes wrapped = der_test::Tlv(0xA3, der_test::Tlv(0x30, der_test::Join(exts)));
    if (tbs.size() > 7) {
      tbs[7] = wrapped;
    } else {
      tbs.push_back(wrapped);
    }
  });
  secboot_cert cert{};
  secboot_cert_fields plain{}, named{};
  ASSERT_EQ(secboot_parse_cert(base.att.data(), base.att.data() + base.att.size(), &cert, &plain), 0u);
  EXPECT_EQ(plain.sw_id, (uint64_t{spec.version} << 32) | spec.sw_id);
  ASSERT_EQ(secboot_parse_cert(att.data(), att.data() + att.size(), &cert, &named), 0u);
  EXPECT_EQ(bytes(cert.subject.p, cert.subject.p + cert.subject.len), der_test::Contents(subject));
  EXPECT_EQ(named.sw_id, 0u);
  EXPECT_EQ(named.hw_id, 0u);
}

TEST(SecbootFormat, ExponentsAndDerLengths) {
  struct exp_case {
    bytes e;
    uint32_t rc;
  };
  const exp_case cases[] = {{{0x00, 0x03}, 0}, {{0x00, 0x01, 0x00, 0x01}, 0}, {{0x01, 0x00, 0x00, 0x01}, 1},
                            {{0x05}, 1},       {{}, 1}};
  for (const exp_case &c : cases) {
    EXPECT_EQ(secboot_check_rsa_exponent(c.e.empty() ? nullptr : c.e.data(), static_cast<uint32_t>(c.e.size())), c.rc);
  }
  // A long-form length with a leading zero byte is accepted; three
  // significant bytes are refused.
  bytes ok = {0x04, 0x82, 0x00, 0x02, 0xAA, 0xBB};
  secboot_der c{ok.data(), ok.data() + ok.size(), static_cast<uint32_t>(ok.size())};
  secboot_der child{};
  EXPECT_EQ(secboot_der_enter(&c, &child, 4), 0u);
  EXPECT_EQ(child.remaining, 2u);
  bytes big = {0x04, 0x83, 0x01, 0x00, 0x00, 0x00};
  secboot_der c2{big.data(), big.data() + big.size(), static_cast<uint32_t>(big.size())};
  EXPECT_EQ(secboot_der_enter(&c2, &child, 4), 3u);
  EXPECT_EQ(c2.p, big.data());  // the cursor is left where it was
  // Times: 49 is 2049, 50 is 1950 (before 1980: 0).
  EXPECT_EQ(secboot_time_to_seconds(1980, 1, 6, 0, 0, 1), 1u);
  EXPECT_EQ(secboot_time_to_seconds(1950, 1, 1, 0, 0, 0), 0u);
  EXPECT_EQ(secboot_time_to_seconds(2001, 2, 29, 0, 0, 0), 0u);
}

}  // namespace secboot_test
