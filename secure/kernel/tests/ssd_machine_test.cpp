// Secure software download on the booted machine, through the normal
// world's calls: the "SSD" key store sealed for this device, metadata
// signed, image keys wrapped and payloads encrypted by OpenSSL; the kernel
// loads the store, verifies and parses the metadata, unwraps the key and
// decrypts whole images and fragments of segments.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "kernel_test_env.h"
#include "ossl_ref.h"
#include "secure/kernel/crypto/ssd/ssd.h"

namespace ssd_machine_test {

using bytes = std::vector<uint8_t>;
using kenv::Machine;

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Machine);

constexpr uint64_t kStore = nw::kScratch + 0x100000;
constexpr uint64_t kImage = nw::kScratch + 0x200000;
constexpr uint64_t kPtrs = nw::kScratch + 0x300000;

struct rsa_key {
  EVP_PKEY *key = nullptr;
  rsa_key() {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY_keygen_init(c);
    EVP_PKEY_CTX_set_rsa_keygen_bits(c, 2048);
    EVP_PKEY_keygen(c, &key);
    EVP_PKEY_CTX_free(c);
  }
  ~rsa_key() { EVP_PKEY_free(key); }
  bytes param(const char *name, size_t width) const {
    BIGNUM *b = nullptr;
    EVP_PKEY_get_bn_param(key, name, &b);
    bytes out(width);
    BN_bn2binpad(b, out.data(), static_cast<int>(width));
    BN_free(b);
    return out;
  }
};

// The keys every test uses, made once.
struct keys {
  rsa_key oem, unwrap, other;
  bytes aes = bytes(16, 0x3C);
  bytes oem_id = bytes(32, 0xA1), rsa_id = bytes(32, 0xB2), aes_id = bytes(32, 0xC3);
};
keys &K() {
  static keys k;
  return k;
}

void put32(bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

bytes sha256(const bytes &m) {
  bytes d(32);
  unsigned n = 0;
  EVP_Digest(m.data(), m.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

// Store entries: the OEM key (modulus at 33, exponent at 291), the RSA
// unwrapping key (modulus at 37, private exponent at 303, a leading zero
// byte of the exponent stored in front of it), the AES key.
bytes oem_entry(const rsa_key &k) {
  bytes e(300, 0);
  const bytes n = k.param("n", 256), ex = k.param("e", 3);
  std::memcpy(e.data() + 33, n.data(), 256);
  std::memcpy(e.data() + 291, ex.data(), 3);
  return e;
}
bytes rsa_entry(const rsa_key &k) {
  bytes e(303, 0);
  const bytes n = k.param("n", 256), d = k.param("d", 256);
  std::memcpy(e.data() + 37, n.data(), 256);
  if (d[0] == 0) e.push_back(0);
  e.insert(e.end(), d.begin(), d.end());
  return e;
}

struct entry {
  uint32_t usage;
  bytes id;
  bytes data;
};

// The store as the device's provisioning writes it: index entry (424 bytes
// of data: word, count, 36-byte records, record 0 the name), then the
// entries; each entry's data AES-128-CTR encrypted and tagged with
// HMAC-SHA256 under keys derived from the hardware key and `name`.
bytes sealed_store(const std::vector<entry> &entries, const std::string &name) {
  const auto hk = securehw::ce::hw_key(0);
  const bytes hw(hk.begin(), hk.end());
  auto label = [&](const char *suffix) {
    const std::string s = name + suffix;
    return bytes(s.begin(), s.end());
  };
  const std::string ce = "Kx7Qm2Vt9Lr4Np8Hs3Wd", ca = "Bz5Jc1Fy6Tg0Ku3Ae7Mq";
  const bytes enc = ossl_kbkdf(hw, label(":Keystore Entry Encryption Key"), bytes(ce.begin(), ce.end()), 16);
  const bytes auth = ossl_kbkdf(hw, label(":Key Entry Auth Key"), bytes(ca.begin(), ca.end()), 32);
  bytes store(480, 0);
  put32(store, 0, 2);
  put32(store, 36, 424);
  put32(store, 60, static_cast<uint32_t>(entries.size()));
  std::memcpy(store.data() + 64 + 4, "SSD", 3);
  for (size_t i = 0; i < entries.size(); ++i) {
    put32(store, 64 + 36 * (i + 1), entries[i].usage);
    std::memcpy(store.data() + 64 + 36 * (i + 1) + 4, entries[i].id.data(), 32);
  }
  auto seal = [&](bytes &s, size_t at, uint32_t usage, const bytes &id) {
    uint32_t len = 0;
    std::memcpy(&len, s.data() + at + 36, 4);
    bytes iv(16);
    for (size_t i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(at * 7 + i);
    std::memcpy(s.data() + at + 40, iv.data(), 16);
    const bytes plain(s.begin() + static_cast<long>(at) + 56, s.begin() + static_cast<long>(at) + 56 + len);
    const bytes ct = ossl_cipher("AES-128-CTR", enc, iv, true, plain);
    std::memcpy(s.data() + at + 56, ct.data(), len);
    bytes m(8 + 32 + 4 + 16 + 4 + len, 0);
    put32(m, 0, 2);
    put32(m, 4, usage);
    std::memcpy(m.data() + 8, id.data(), 32);
    put32(m, 40, len);
    std::memcpy(m.data() + 44, iv.data(), 16);
    put32(m, 60, 0);  // counter
    std::memcpy(m.data() + 64, ct.data(), len);
    unsigned n = 32;
    HMAC(EVP_sha256(), auth.data(), 32, m.data(), m.size(), s.data() + at + 4, &n);
  };
  std::vector<size_t> at;
  for (const entry &e : entries) {
    at.push_back(store.size());
    bytes h(56, 0);
    put32(h, 0, 2);
    put32(h, 36, static_cast<uint32_t>(e.data.size()));
    store.insert(store.end(), h.begin(), h.end());
    store.insert(store.end(), e.data.begin(), e.data.end());
  }
  for (size_t i = 0; i < entries.size(); ++i) seal(store, at[i], entries[i].usage, entries[i].id);
  seal(store, 0, 0, bytes(32, 0));
  return store;
}

// With the test machine's fuses image authentication is off: the keys
// carry the usages 1 (OEM), 3 (RSA) and 5 (AES).
std::vector<entry> device_entries() {
  return {{1, K().oem_id, oem_entry(K().oem)}, {3, K().rsa_id, rsa_entry(K().unwrap)}, {5, K().aes_id, K().aes}};
}

uint32_t load_store(const bytes &store, uint64_t size_override = 0, uint64_t at = kStore) {
  std::memcpy(nw::mem(at, store.size()), store.data(), store.size());
  const nw::answer a = nw::smc(1, TZ_SMC_SSD_LOAD_KEYSTORE, 0x22, {at, size_override != 0 ? size_override : store.size()});
  EXPECT_EQ(a.status, 0);
  return static_cast<uint32_t>(a.x[1]);
}

void ensure_store() {
  ASSERT_EQ(load_store(sealed_store(device_entries(), "SSD")), 0u);
}

std::string b64(const bytes &b) {
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string el(const std::string &tag, const std::string &value) { return "<" + tag + ">" + value + "</" + tag + ">"; }

// What an image's metadata says; each field can be bent by a test.
struct md_spec {
  std::string img_algo = "AES-128-ENCRYPT";
  std::string iek_algo = "RSA-2048";
  bytes image_iv = bytes(16, 0x5A);
  bytes iek = bytes(16, 0x77);
  bytes iek_iv = bytes(16, 0x19);
  bytes iek_id;  // default: the key of iek_algo
  std::string iek_cipher_b64;  // default: the IEK wrapped as iek_algo says
  const rsa_key *signer = nullptr;  // default: the OEM key
  size_t flip_signed_byte = 0;       // 0: none
};

bytes wrap_rsa(const rsa_key &k, const bytes &iek) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(k.key, nullptr);
  EVP_PKEY_encrypt_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  size_t n = 256;
  bytes out(256);
  EVP_PKEY_encrypt(c, out.data(), &n, iek.data(), iek.size());
  EVP_PKEY_CTX_free(c);
  return out;
}

bytes sign(const rsa_key &k, const std::string &msg) {
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, k.key);
  size_t n = 256;
  bytes sig(256);
  EVP_DigestSign(c, sig.data(), &n, reinterpret_cast<const uint8_t *>(msg.data()), msg.size());
  EVP_MD_CTX_free(c);
  return sig;
}

std::string metadata(const md_spec &s) {
  const bool rsa = s.iek_algo == "RSA-2048";
  const bytes id = !s.iek_id.empty() ? s.iek_id : rsa ? K().rsa_id : K().aes_id;
  const std::string wrapped = !s.iek_cipher_b64.empty() ? s.iek_cipher_b64
                              : rsa ? b64(wrap_rsa(K().unwrap, s.iek))
                                    : b64(ossl_cipher("AES-128-CBC", K().aes, s.iek_iv, true, s.iek));
  std::string sign_part =
      el("MD_SIGN", el("MD_VERSION", "1") + el("MFG_ID", "0x0A") + el("SW_VERSION", "7") +
                        el("IMG_ENC_INFO", el("IMG_ENC_ALGO", s.img_algo) + el("IMG_ENC_PADDING_TYPE", "NO_PAD") +
                                               el("IMG_ENC_OPERATION_MODE", "CBC_MODE") +
                                               el("IMG_ENC_IV", b64(s.image_iv))) +
                        el("IEK_ENC_INFO", el("IEK_ENC_ALGO", s.iek_algo) +
                                               el("IEK_ENC_PADDING_TYPE", rsa ? "PKCS#1-V1.5" : "NULL") +
                                               el("IEK_ENC_PUB_KEY_ID", b64(id)) + el("IEK_ENC_IV", b64(s.iek_iv)) +
                                               el("IEK_CIPHER_VALUE", wrapped)) +
                        el("MD_SIG_INFO", el("MD_SIG_DGST_ALGO", "SHA-256") + el("MD_SIG_ALGO", "RSA-2048") +
                                              el("MD_SIG_PADDING_TYPE", "PKCS#1-V1.5") +
                                              el("MD_SIG_OEM_PUB_KEY_ID", b64(K().oem_id))));
  const bytes sig = sign(s.signer != nullptr ? *s.signer : K().oem, sign_part);
  if (s.flip_signed_byte != 0) sign_part[s.flip_signed_byte] ^= 0x01;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
         el("SSD_METADATA", sign_part + el("MD_SIGNATURE", b64(sig)));
}

bytes segment_iv(const bytes &image_iv, uint32_t segment) {
  bytes m = image_iv;
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(segment >> (24 - 8 * i)));
  bytes d = sha256(m);
  d.resize(16);
  return d;
}

bytes pattern(size_t n, uint8_t seed) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
  return b;
}

// Metadata, padded to 4 bytes, then the payload.
bytes image(const std::string &md, const bytes &payload) {
  bytes img(md.begin(), md.end());
  img.resize((img.size() + 3) & ~size_t{3}, 0);
  img.insert(img.end(), payload.begin(), payload.end());
  return img;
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
  const bytes good = sealed_store(device_entries(), "SSD");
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
      {"a value that is only the start of a word", bent([](md_spec &s) { s.img_algo = "AES-128"; }), 7},
      {"a changed word", replaced, 7},
      {"unknown unwrapping key", bent([](md_spec &s) { s.iek_id = bytes(32, 0xEE); }), 7},
      {"AES key named for RSA", bent([](md_spec &s) { s.iek_id = K().aes_id; }), 7},
      {"wrapped key of the wrong size", bent([](md_spec &s) { s.iek_cipher_b64 = b64(bytes(255, 1)); }), 7},
      {"wrapped key that does not unwrap", bent([](md_spec &s) { s.iek_cipher_b64 = b64(bytes(256, 0x01)); }), 8},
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

}  // namespace ssd_machine_test
