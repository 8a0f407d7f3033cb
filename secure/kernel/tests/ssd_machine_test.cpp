// Secure software download on the booted machine, through the normal
// world's calls: the "SSD" key store sealed for this device, metadata
// signed, image keys wrapped and payloads encrypted by OpenSSL; the kernel
// loads the store, verifies and parses the metadata, unwraps the key and
// decrypts whole images and fragments of segments.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "kernel_test_env.h"
#include "ossl_ref.h"
#include "secure/kernel/crypto/ssd/ssd.h"
#include "ssd_image.h"

namespace ssd_machine_test {

using bytes = std::vector<uint8_t>;
using kenv::Machine;
using namespace ssd_image;

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Machine);

constexpr uint64_t kStore = nw::kScratch + 0x100000;
constexpr uint64_t kImage = nw::kScratch + 0x200000;
constexpr uint64_t kPtrs = nw::kScratch + 0x300000;

uint32_t load_store(const bytes &store, uint64_t size_override = 0, uint64_t at = kStore) {
  std::memcpy(nw::mem(at, store.size()), store.data(), store.size());
  const nw::answer a = nw::smc(1, TZ_SMC_SSD_LOAD_KEYSTORE, 0x22, {at, size_override != 0 ? size_override : store.size()});
  EXPECT_EQ(a.status, 0);
  return static_cast<uint32_t>(a.x[1]);
}

// ---- Keys no key pair has ----
// Entries beside the device's keys, each under its own id, holding values
// no key pair has; the metadata of each case is one that the key verifies
// or unwraps when its values go unchecked.

BIGNUM *to_bn(const bytes &b) { return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr); }
bytes from_bn(const BIGNUM *v, size_t width) {
  bytes out(width);
  BN_bn2binpad(v, out.data(), static_cast<int>(width));
  return out;
}
BIGNUM *key_bn(const rsa_key &k, const char *name) {
  BIGNUM *b = nullptr;
  EVP_PKEY_get_bn_param(k.key, name, &b);
  return b;
}

// The block an OEM signature opens to: 00 01, FF in bytes 2-222, 00, the
// digest.
bytes md_block(const bytes &digest) {
  bytes b(256, 0xFF);
  b[0] = 0;
  b[1] = 1;
  b[223] = 0;
  std::memcpy(b.data() + 224, digest.data(), 32);
  return b;
}

// A square root modulo the key's modulus of a value that is a square
// modulo both primes (by the Chinese remainder theorem); empty when it is
// not one.
bytes sqrt_mod_n(const bytes &a, const rsa_key &k) {
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *p = key_bn(k, "rsa-factor1"), *q = key_bn(k, "rsa-factor2"), *x = to_bn(a);
  bytes out;
  if (BN_kronecker(x, p, ctx) == 1 && BN_kronecker(x, q, ctx) == 1) {
    BIGNUM *rp = BN_mod_sqrt(nullptr, x, p, ctx), *rq = BN_mod_sqrt(nullptr, x, q, ctx);
    BIGNUM *q_inv = BN_mod_inverse(nullptr, q, p, ctx), *t = BN_new();
    BN_mod_sub(t, rp, rq, p, ctx);
    BN_mod_mul(t, t, q_inv, p, ctx);
    BN_mul(t, t, q, ctx);
    BN_add(t, t, rq);  // t = rq + q ((rp - rq) / q mod p)
    out = from_bn(t, 256);
    for (BIGNUM *b : {rp, rq, q_inv, t}) BN_free(b);
  }
  for (BIGNUM *b : {p, q, x}) BN_free(b);
  BN_CTX_free(ctx);
  return out;
}

// a^d mod n with the key's private exponent.
bytes private_power(const bytes &a, const rsa_key &k) {
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *n = key_bn(k, "n"), *d = key_bn(k, "d"), *x = to_bn(a), *y = BN_new();
  BN_mod_exp(y, x, d, n, ctx);
  const bytes out = from_bn(y, 256);
  for (BIGNUM *b : {n, d, x, y}) BN_free(b);
  BN_CTX_free(ctx);
  return out;
}

// a^d mod 2n for the key (n, d): 2n is even, and the exponent still
// inverts 65537 modulo 2 and both primes.
bytes private_power_even(const bytes &a, const rsa_key &k) {
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *n = key_bn(k, "n"), *d = key_bn(k, "d"), *x = to_bn(a), *y = BN_new();
  BN_lshift1(n, n);
  BN_mod_exp(y, x, d, n, ctx);
  const bytes out = from_bn(y, 256);
  for (BIGNUM *b : {n, d, x, y}) BN_free(b);
  BN_CTX_free(ctx);
  return out;
}

// A key of 2047 bits: twice its modulus is an even modulus of 2048 bits.
const rsa_key &half_key() {
  static const rsa_key k(2047);
  return k;
}
bytes doubled_modulus() {
  BIGNUM *n = key_bn(half_key(), "n");
  BN_lshift1(n, n);
  const bytes out = from_bn(n, 256);
  BN_free(n);
  return out;
}

// An unwrapping key with its private exponent written as d + j lambda
// (lambda = lcm(p - 1, q - 1)), at least n and below 2^2048: the same
// exponent modulo lambda, so it unwraps, but no key's exponent.
struct big_exponent_key {
  std::unique_ptr<rsa_key> key;
  bytes d;
};
const big_exponent_key &big_exponent() {
  static const big_exponent_key found = [] {
    big_exponent_key r;
    BN_CTX *ctx = BN_CTX_new();
    for (int tries = 0; tries < 64 && r.d.empty(); ++tries) {
      r.key = std::make_unique<rsa_key>();
      BIGNUM *n = key_bn(*r.key, "n"), *d = key_bn(*r.key, "d"), *p = key_bn(*r.key, "rsa-factor1"),
             *q = key_bn(*r.key, "rsa-factor2"), *g = BN_new(), *lambda = BN_new();
      BN_sub_word(p, 1);
      BN_sub_word(q, 1);
      BN_gcd(g, p, q, ctx);
      BN_mul(lambda, p, q, ctx);
      BN_div(lambda, nullptr, lambda, g, ctx);
      for (int j = 0; j < 16 && BN_num_bits(d) <= 2048; ++j) {
        BN_add(d, d, lambda);
        if (BN_cmp(d, n) >= 0 && BN_num_bits(d) <= 2048) {
          r.d = from_bn(d, 256);
          break;
        }
      }
      for (BIGNUM *b : {n, d, p, q, g, lambda}) BN_free(b);
    }
    BN_CTX_free(ctx);
    return r;
  }();
  return found;
}

bytes with_exponent(bytes oem, uint32_t e) {
  oem[291] = static_cast<uint8_t>(e >> 16);
  oem[292] = static_cast<uint8_t>(e >> 8);
  oem[293] = static_cast<uint8_t>(e);
  return oem;
}
// An unwrapping key entry of a modulus and a private exponent (256 bytes
// each), laid out as the store holds them.
bytes unwrap_entry(const bytes &n, const bytes &d) {
  bytes e(303, 0);
  std::memcpy(e.data() + 37, n.data(), 256);
  if (d[0] == 0) e.push_back(0);
  e.insert(e.end(), d.begin(), d.end());
  return e;
}

bytes id_of(uint8_t b) { return bytes(32, b); }

// The device's keys and the ones no key pair has: the store of this
// machine (ten entries, as many as a store holds).
std::vector<entry> store_entries() {
  std::vector<entry> all = device_entries();
  const bytes oem = oem_entry(K().oem);
  bytes even_oem = with_exponent(oem, 65537);
  const bytes two_n = doubled_modulus();
  std::memcpy(even_oem.data() + 33, two_n.data(), 256);
  const std::vector<entry> odd_ones = {
      {1, id_of(0xD1), with_exponent(oem, 1)},
      {1, id_of(0xD2), with_exponent(oem, 2)},
      {1, id_of(0xD3), with_exponent(oem, 0x020002)},
      {1, id_of(0xD4), even_oem},
      {3, id_of(0xE1), unwrap_entry(big_exponent().key->param("n", 256), big_exponent().d)},
      {3, id_of(0xE2), unwrap_entry(two_n, half_key().param("d", 256))},
      {3, id_of(0xE3), unwrap_entry(K().unwrap.param("n", 256), bytes(256, 0))},
  };
  all.insert(all.end(), odd_ones.begin(), odd_ones.end());
  return all;
}

void ensure_store() {
  ASSERT_EQ(load_store(sealed_store(store_entries(), "SSD")), 0u);
}

struct parse_answer {
  uint32_t status, context;
  uint64_t address;
};
parse_answer parse(const bytes &img, uint64_t at = kImage, uint64_t size = 0) {
  std::memcpy(nw::mem(at, img.size()), img.data(), img.size());
  const nw::answer a = nw::smc(1, TZ_SMC_SSD_PARSE_MD, 0x82, {size != 0 ? size : img.size(), at});
  EXPECT_EQ(a.status, 0);
  return {static_cast<uint32_t>(a.x[1]), static_cast<uint32_t>(a.x[1] >> 32), a.x[2]};
}

uint32_t fragment(uint32_t segment, uint32_t last_segment, uint32_t last_fragment, uint64_t at, uint64_t size,
                  uint32_t context = 1) {
  const nw::answer a =
      nw::smc(1, TZ_SMC_SSD_DECRYPT_ELF_SEG_FRAG, 0x8006, {context, segment, last_segment, last_fragment, size, at});
  EXPECT_EQ(a.status, 0);
  return static_cast<uint32_t>(a.x[1]);
}

void end_download() { fragment(0, 0, 1, 0, 0); }

TEST(SsdStore, OnlyAStoreSealedForThisDeviceLoads) {
  ASSERT_TRUE(Machine::booted);
  // Before any store the key ids name nothing: the metadata is refused.
  md_spec s;
  EXPECT_EQ(parse(image(metadata(s), pattern(64, 1))).status, 7u);
  const bytes good = sealed_store(store_entries(), "SSD");
  // Sealed under another name (an app could have that store sealed for it),
  // a changed byte, sizes and buffers the call refuses.
  EXPECT_EQ(load_store(sealed_store(device_entries(), "app")), 6u);
  bytes bent = good;
  bent[480 + 56 + 40] ^= 1;
  EXPECT_EQ(load_store(bent), 6u);
  EXPECT_EQ(load_store(good, 807), 2u);
  EXPECT_EQ(load_store(good, 0, kStore + 2), 3u);
  // Secure memory never reaches the handler: the call layer refuses it.
  EXPECT_EQ(nw::smc(1, TZ_SMC_SSD_LOAD_KEYSTORE, 0x22, {0x86500000, good.size()}).status, -8);
  // The device's store loads; a second load keeps it.
  EXPECT_EQ(load_store(good), 0u);
  EXPECT_EQ(load_store(sealed_store(device_entries(), "app")), 0u);
}

TEST(SsdDecrypt, FragmentsOfSegmentsChainAndRestartPerSegment) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  md_spec s;
  const bytes seg5 = pattern(96, 5), seg6 = pattern(48, 6);
  const bytes c5 = ossl_cipher("AES-128-CBC", s.iek, segment_iv(s.image_iv, 5), true, seg5);
  const bytes c6 = ossl_cipher("AES-128-CBC", s.iek, segment_iv(s.image_iv, 6), true, seg6);
  const bytes img = image(metadata(s), bytes(16, 0));
  const parse_answer p = parse(img);
  ASSERT_EQ(p.status, 0u);
  EXPECT_EQ(p.context, 1u);
  EXPECT_EQ(p.address, kImage + img.size() - 16);
  // A second parse while the download runs.
  EXPECT_EQ(parse(img, kImage + 0x40000).status, 4u);
  // Segment 5 in two fragments (64 + 32), segment 6 in one.
  const uint64_t buf = kImage + 0x20000;
  std::memcpy(nw::mem(buf, 96), c5.data(), 96);
  EXPECT_EQ(fragment(5, 0, 0, buf, 64), 0u);
  EXPECT_EQ(fragment(5, 0, 1, buf + 64, 32), 0u);
  EXPECT_EQ(bytes(nw::mem(buf, 96), nw::mem(buf, 96) + 96), seg5);
  std::memcpy(nw::mem(buf, 48), c6.data(), 48);
  EXPECT_EQ(fragment(6, 0, 1, buf, 48, 2), 2u);  // another context id
  EXPECT_EQ(fragment(6, 0, 1, 0x86500000, 48), 1u);  // not normal-world memory
  EXPECT_EQ(fragment(6, 1, 1, buf, 48), 0u);
  EXPECT_EQ(bytes(nw::mem(buf, 48), nw::mem(buf, 48) + 48), seg6);
  // The last fragment of the last segment ended the download.
  EXPECT_EQ(fragment(7, 1, 1, buf, 16), 2u);
  // The explicit end frees a running download.
  ASSERT_EQ(parse(img).status, 0u);
  end_download();
  EXPECT_EQ(fragment(0, 1, 1, buf, 16), 2u);
  // A non-final fragment of 24 bytes fails and ends the download.
  ASSERT_EQ(parse(img).status, 0u);
  EXPECT_EQ(fragment(5, 0, 0, buf, 24), 3u);
  EXPECT_EQ(fragment(5, 0, 0, buf, 32), 2u);
}

TEST(SsdDecrypt, WholeImagesWithEitherWrappingAndUnencryptedImages) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  for (const char *algo : {"RSA-2048", "AES-128"}) {
    md_spec s;
    s.iek_algo = algo;
    s.iek = pattern(16, 0x40);
    const bytes plain = pattern(4096 + 48, 9);
    const bytes img = image(metadata(s), ossl_cipher("AES-128-CBC", s.iek, segment_iv(s.image_iv, 0), true, plain));
    std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
    const uint64_t addr = kImage;
    const uint32_t len = static_cast<uint32_t>(img.size());
    std::memcpy(nw::mem(kPtrs, 8), &addr, 8);
    std::memcpy(nw::mem(kPtrs + 8, 4), &len, 4);
    const nw::answer a = nw::smc(1, TZ_SMC_SSD_DECRYPT_IMG, 0xA2, {kPtrs, kPtrs + 8});
    EXPECT_EQ(a.status, 0) << algo;
    uint64_t got_addr = 0;
    uint32_t got_len = 0;
    std::memcpy(&got_addr, nw::mem(kPtrs, 8), 8);
    std::memcpy(&got_len, nw::mem(kPtrs + 8, 4), 4);
    EXPECT_EQ(got_len, plain.size()) << algo;
    EXPECT_EQ(got_addr, kImage + img.size() - plain.size()) << algo;
    EXPECT_EQ(bytes(nw::mem(got_addr, plain.size()), nw::mem(got_addr, plain.size()) + plain.size()), plain) << algo;
  }
  // Not encrypted: status 1 with the payload address; the image call only
  // moves past the metadata.
  md_spec s;
  s.img_algo = "NULL";
  const bytes plain = pattern(64, 3);
  const bytes img = image(metadata(s), plain);
  const parse_answer p = parse(img);
  EXPECT_EQ(p.status, 1u);
  EXPECT_EQ(p.address, kImage + img.size() - 64);
  const uint64_t addr = kImage;
  const uint32_t len = static_cast<uint32_t>(img.size());
  std::memcpy(nw::mem(kPtrs, 8), &addr, 8);
  std::memcpy(nw::mem(kPtrs + 8, 4), &len, 4);
  EXPECT_EQ(nw::smc(1, TZ_SMC_SSD_DECRYPT_IMG, 0xA2, {kPtrs, kPtrs + 8}).status, 0);
  uint64_t got_addr = 0;
  std::memcpy(&got_addr, nw::mem(kPtrs, 8), 8);
  EXPECT_EQ(got_addr, kImage + img.size() - 64);
  EXPECT_EQ(bytes(nw::mem(got_addr, 64), nw::mem(got_addr, 64) + 64), plain);
}

TEST(SsdDecrypt, BadMetadataIsRefusedWithItsStatus) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  const std::string good = metadata(md_spec{});
  struct refusal {
    const char *what;
    std::string md;
    uint32_t status;
  };
  auto bent = [](void (*f)(md_spec &)) {
    md_spec s;
    f(s);
    return metadata(s);
  };
  std::string replaced = good;
  replaced.replace(replaced.find("CBC_MODE"), 8, "CBC_MOD");
  std::string early = good;
  early.erase(0, 38);  // "<SSD_METADATA>" within the first 36 bytes
  const refusal cases[] = {
      {"signed by another key", bent([](md_spec &s) { s.signer = &K().other; }), 7},
      {"signed part changed", bent([](md_spec &s) { s.flip_signed_byte = 60; }), 7},
      {"signed with the SHA-256 DigestInfo in the block",
       bent([](md_spec &s) { s.digest_info = true; }), 7},
      {"a value that is only the start of a word", bent([](md_spec &s) { s.img_algo = "AES-128"; }),
       7},
      {"a changed word", replaced, 7},
      {"unknown unwrapping key", bent([](md_spec &s) { s.iek_id = bytes(32, 0xEE); }), 7},
      {"AES key named for RSA", bent([](md_spec &s) { s.iek_id = K().aes_id; }), 7},
      {"wrapped key of the wrong size",
       bent([](md_spec &s) { s.iek_cipher_b64 = b64(bytes(255, 1)); }), 7},
      {"wrapped key that does not unwrap",
       bent([](md_spec &s) { s.iek_cipher_b64 = b64(bytes(256, 0x01)); }), 8},
      {"no metadata", early, 3},
  };
  for (const refusal &c : cases) {
    EXPECT_EQ(parse(image(c.md, bytes(32, 0))).status, c.status) << c.what;
  }
  // The first half of the metadata: incomplete, with the address of the
  // declaration (the metadata's own closing tag is missing).
  const bytes half(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  bytes padded = half;
  padded.resize((padded.size() + 3) & ~size_t{3}, ' ');
  const parse_answer p = parse(padded);
  EXPECT_EQ(p.status, 6u);
  EXPECT_EQ(p.address, kImage);
  // Buffers outside normal-world memory or misaligned.
  EXPECT_EQ(parse(image(good, bytes(16, 0)), 0x86500000).status, 5u);
  EXPECT_EQ(parse(image(good, bytes(16, 0)), kImage + 2).status, 5u);
  // Nothing was left behind: a good image still parses.
  EXPECT_EQ(parse(image(good, bytes(16, 0))).status, 0u);
  end_download();
}

// A key the store holds with values no key pair has: the metadata it would
// verify is invalid (7), the image key it would unwrap is not loaded (8),
// as for a key that does not match. An OEM exponent of 1 verifies any
// block as its own signature; 2 and 2 x 65537 square roots of the block
// (made here with the primes; a square root modulo n is no harder to find
// than them); an unwrapping exponent above n is the exponent plus a
// multiple of lambda. An even modulus and an exponent of 0 the
// exponentiation refuses in any case.
TEST(SsdDecrypt, KeysWithValuesNoKeyPairHasAreRefused) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  ASSERT_FALSE(big_exponent().d.empty());
  // The OEM key's id and a signature of the block, with SW_VERSION chosen
  // so that the block is a square modulo both primes when `root` is needed.
  auto signed_by = [](uint8_t id, bool root, const std::function<bytes(const bytes &block)> &sig) {
    md_spec s;
    s.oem_id = id_of(id);
    bool made = false;
    for (int v = 1; !made && v < 200; ++v) {
      s.sw_version = std::to_string(v);
      s.sign_fn = [&](const bytes &digest) {
        const bytes block = md_block(digest);
        made = !root || !sqrt_mod_n(block, K().oem).empty();
        return made ? sig(block) : bytes(256, 0);
      };
      const std::string md = metadata(s);
      if (made) return md;
    }
    return std::string();
  };
  auto unwrapped_by = [](uint8_t id, const rsa_key &k) {
    md_spec s;
    s.iek_id = id_of(id);
    s.iek_cipher_b64 = b64(wrap_rsa(k, s.iek));
    return metadata(s);
  };
  struct key_case {
    const char *what;
    std::string md;
    uint32_t status;
  };
  const key_case cases[] = {
      {"the device's keys", metadata(md_spec{}), 0},
      {"OEM exponent 1", signed_by(0xD1, false, [](const bytes &b) { return b; }), 7},
      {"OEM exponent 2", signed_by(0xD2, true, [](const bytes &b) { return sqrt_mod_n(b, K().oem); }), 7},
      {"OEM exponent 2 x 65537",
       signed_by(0xD3, true, [](const bytes &b) { return sqrt_mod_n(private_power(b, K().oem), K().oem); }), 7},
      {"OEM modulus even", signed_by(0xD4, false, [](const bytes &b) { return private_power_even(b, half_key()); }),
       7},
      {"unwrapping exponent above the modulus", unwrapped_by(0xE1, *big_exponent().key), 8},
      {"unwrapping modulus even", unwrapped_by(0xE2, half_key()), 8},
      {"unwrapping exponent 0", unwrapped_by(0xE3, K().unwrap), 8},
  };
  for (const key_case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.md.empty());
    EXPECT_EQ(parse(image(c.md, bytes(32, 0))).status, c.status);
    end_download();
  }
}

// The engine's BAM with a hook: the first register write of the engine's
// next operation runs `once` (the normal world writing while the kernel
// works), then the BAM goes on as before.
struct bam_hook : securehw::device_model {
  std::shared_ptr<securehw::device_model> bam;
  std::function<void()> once;
  uint32_t read(uint64_t pa) override { return bam->read(pa); }
  void write(uint64_t pa, uint32_t v) override {
    if (once) {
      const std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    bam->write(pa, v);
  }
};

// The metadata is checked as one copy: values read from the normal world's
// buffer while it still carried another image IV, and a signed part hashed
// after the buffer was put back, would pass a forged IV off as signed.
TEST(SsdDecrypt, MetadataIsVerifiedAsTheCopyItIsReadFrom) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  md_spec s;
  const bytes img = image(metadata(s), bytes(32, 0));
  const std::string signed_iv = b64(s.image_iv), forged_iv = b64(bytes(16, 0x33));
  ASSERT_EQ(signed_iv.size(), forged_iv.size());
  bytes forged = img;
  const auto at = std::search(forged.begin(), forged.end(), signed_iv.begin(), signed_iv.end());
  ASSERT_NE(at, forged.end());
  ASSERT_GT(at - forged.begin(), 200);  // past what the hash takes before the engine runs
  std::copy(forged_iv.begin(), forged_iv.end(), at);
  constexpr uint64_t kWindow = securehw::ce::kEngineBase - securehw::ce::kBamBase;
  auto hook = std::make_shared<bam_hook>();
  hook->bam = std::dynamic_pointer_cast<securehw::device_model>(securehw::ce::bam());
  ASSERT_NE(hook->bam, nullptr);
  hook->once = [&] { std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size()); };
  securehw::attach_device(securehw::ce::kBamBase, kWindow, hook);
  const parse_answer p = parse(forged);
  securehw::attach_device(securehw::ce::kBamBase, kWindow, hook->bam);
  EXPECT_FALSE(hook->once) << "the engine never ran";
  EXPECT_EQ(p.status, 7u);
  if (p.status == 0) end_download();
  // The signed metadata itself still parses.
  EXPECT_EQ(parse(img).status, 0u);
  end_download();
}

}  // namespace ssd_machine_test
