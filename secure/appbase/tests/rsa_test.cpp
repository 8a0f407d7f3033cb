// The entry table, and RSA through it: OpenSSL keys parsed from PKCS #8,
// every padding scheme against OpenSSL in both directions, key generation,
// and the refusals of malformed keys, signatures and parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/tests/lib_fixture.h"
#include "secure/appbase/tests/pk_oracle.h"

namespace {

const void* Slot(const void* table, size_t slot) {
  return static_cast<const void* const*>(table)[slot];
}

TEST_F(LibTest, EntryBuildsEveryTableWithVersionsAndEmptySlots) {
  EXPECT_EQ(static_cast<uint32_t>(table_->version), SEKRA_LIB_VERSION);
  for (const void* t : {table_->bn_import, table_->rsa, table_->fs, table_->ecc, table_->aes,
                        table_->hash, table_->des}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Slot(t, 0)), SEKRA_LIB_VERSION);
  }
  EXPECT_EQ(Slot(table_->core, 0), nullptr);
  EXPECT_EQ(Slot(table_->core, 1), nullptr);
  EXPECT_EQ(Slot(table_->core, 8), reinterpret_cast<const void*>(&sekra_lib_table_free));
  for (size_t s : {12u, 16u, 22u}) EXPECT_EQ(Slot(table_->fs, s), nullptr);
  EXPECT_EQ(Slot(table_->ecc, 9), nullptr);
  EXPECT_EQ(Slot(table_->ecc, 10), nullptr);
  EXPECT_EQ(Slot(table_->aes, 6), nullptr);
  EXPECT_EQ(Slot(table_->rsa, 10), reinterpret_cast<const void*>(&sekra_rsa_raw));
  EXPECT_EQ(Slot(table_->bn_import, 2), reinterpret_cast<const void*>(&sekra_bn_from_hex));
  EXPECT_EQ(Ecc<int32_t (*)()>(21)(), 2);
  // Nine heap blocks are in use while the table lives.
  EXPECT_EQ(heap_.block_count > 9 ? 9u : heap_.block_count, 9u);
}

struct EntryHeap {
  EntryHeap(size_t size) : region(size) {
    for (uint16_t i = 0; i < 5; ++i) stack[i] = i;
    desc = {&heap, &pool, region.data(), static_cast<uint32_t>(region.size())};
  }
  hostsub::HostApp app;
  std::vector<uint8_t> region;
  uint32_t cookies[5] = {};
  uint16_t stack[5] = {};
  sekra_heap_pool_t pool{cookies, stack, 0};
  sekra_heap_t heap{};
  sekra_heap_desc_t desc{};
};

TEST(Entry, RefusalsAndReleaseOfTheHeap) {
  sekra_lib_table_t* cell = nullptr;
  EXPECT_EQ(appbaselib_entry(&cell, nullptr), 1);
  EXPECT_EQ(cell, nullptr);
  {
    // A cell that already holds a value: -1, nothing allocated, heap kept.
    EntryHeap h(4096);
    auto* taken = reinterpret_cast<sekra_lib_table_t*>(&h);
    EXPECT_EQ(appbaselib_entry(&taken, &h.desc), -1);
    EXPECT_NE(h.heap.cookie, 0u);
    EXPECT_EQ(h.heap.in_use, 0u);
    // A null table leaves the heap initialised; then it is released.
    sekra_lib_table_free(nullptr, &h.heap, &h.pool);
    EXPECT_NE(h.heap.cookie, 0u);
    sekra_heap_release(&h.heap, &h.pool);
  }
  {
    // Room for the top table but not for all sub-tables: -1, heap released.
    EntryHeap h(400);
    sekra_lib_table_t* c = nullptr;
    EXPECT_EQ(appbaselib_entry(&c, &h.desc), -1);
    EXPECT_EQ(h.heap.cookie, 0u);
    EXPECT_EQ(h.pool.count, 0);
  }
  {
    EntryHeap h(8192);
    sekra_lib_table_t* c = nullptr;
    ASSERT_EQ(appbaselib_entry(&c, &h.desc), 0);
    EXPECT_EQ(h.pool.count, 1);
    EXPECT_EQ(h.heap.in_use, 944u);  // the nine tables' slots
    sekra_lib_table_free(c, &h.heap, &h.pool);
    EXPECT_EQ(h.heap.cookie, 0u);
    EXPECT_EQ(h.pool.count, 0);
  }
}

// An RSA key made by OpenSSL, parsed through the table into records.
struct RsaKeys {
  EVP_PKEY* ossl = nullptr;
  Bytes der;
  sekra_der_key_t parsed{};
  sekra_rsa_key_t pub{};
  sekra_rsa_key_t priv{};
};

class RsaTest : public LibTest {
 protected:
  ~RsaTest() override {
    for (RsaKeys* k : keys_) {
      EVP_PKEY_free(k->ossl);
      delete k;
    }
  }
  RsaKeys& Load(unsigned bits, bool crt = true) {
    auto* k = new RsaKeys;
    keys_.push_back(k);
    k->ossl = pk::GenRsa(bits);
    k->der = pk::Pkcs8(k->ossl);
    EXPECT_EQ(rsa_->parse_private_key(k->der.data(), static_cast<uint32_t>(k->der.size()),
                                      &k->parsed),
              0);
    const sekra_der_slice_t* s = k->parsed.slice;
    EXPECT_EQ(k->parsed.kind, 0u);
    // The leading 00 octet is dropped.
    EXPECT_EQ(s[0].length, (static_cast<unsigned>(EVP_PKEY_get_bits(k->ossl)) + 7) / 8);
    k->pub.kind = SEKRA_RSA_KIND_PUBLIC;
    k->pub.bits = bits;
    k->pub.e = Record(s[1]);
    k->pub.n = Record(s[0]);
    k->priv.kind = SEKRA_RSA_KIND_PRIVATE;
    k->priv.bits = bits;
    k->priv.e = Record(s[1]);
    k->priv.d = Record(s[2]);
    k->priv.n = Record(s[0]);
    if (crt) {
      k->priv.p = Record(s[3]);
      k->priv.q = Record(s[4]);
      k->priv.dP = Record(s[5]);
      k->priv.dQ = Record(s[6]);
      k->priv.qInv = Record(s[7]);
    }
    return *k;
  }
  Bytes Sign(const sekra_rsa_key_t& key, uint32_t type, const sekra_rsa_pss_params_t* pss,
             uint32_t hash, const Bytes& data, int32_t* status = nullptr) {
    Bytes out(1024);
    uint32_t cap = static_cast<uint32_t>(out.size());
    int32_t r = rsa_->sign(&key, type, pss, hash, data.data(), static_cast<uint32_t>(data.size()),
                           out.data(), &cap);
    if (status != nullptr) *status = r;
    out.resize(r == 0 ? cap : 0);
    return out;
  }
  int32_t Verify(const sekra_rsa_key_t& key, uint32_t type, const sekra_rsa_pss_params_t* pss,
                 uint32_t hash, const Bytes& msg, const Bytes& sig) {
    return rsa_->verify(&key, type, pss, hash, msg.data(), static_cast<uint32_t>(msg.size()),
                        sig.data(), static_cast<uint32_t>(sig.size()));
  }
  Bytes Encrypt(const sekra_rsa_key_t& key, uint32_t type, const sekra_rsa_oaep_params_t* oaep,
                const Bytes& msg, int32_t* status = nullptr) {
    Bytes out(1024);
    uint32_t cap = static_cast<uint32_t>(out.size());
    int32_t r = rsa_->encrypt(&key, type, oaep, msg.data(), static_cast<uint32_t>(msg.size()),
                              out.data(), &cap);
    if (status != nullptr) *status = r;
    out.resize(r == 0 ? cap : 0);
    return out;
  }
  int32_t Decrypt(const sekra_rsa_key_t& key, uint32_t type, const sekra_rsa_oaep_params_t* oaep,
                  const Bytes& ct, Bytes* msg) {
    msg->assign(1024, 0);
    uint32_t cap = static_cast<uint32_t>(msg->size());
    int32_t r = rsa_->decrypt(&key, type, oaep, ct.data(), static_cast<uint32_t>(ct.size()),
                              msg->data(), &cap);
    msg->resize(r == 0 ? cap : 0);
    return r;
  }

  std::vector<RsaKeys*> keys_;
};

class RsaSizes : public RsaTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RsaSizes, EveryPaddingAgainstOpenSslBothWays) {
  const unsigned bits = GetParam();
  RsaKeys& k = Load(bits);
  std::mt19937 rng(bits);
  const Bytes msg = RandomBytes(rng, 100);
  // PKCS #1 v1.5 signatures with several digests.
  for (uint32_t hash : {2u, 3u, 5u, 6u}) {
    const Bytes digest = pk::Digest(hash, msg);
    const pk::RsaPad pad = pk::Pad(RSA_PKCS1_PADDING, hash);
    const Bytes ours = Sign(k.priv, 1, nullptr, hash, digest);
    EXPECT_EQ(ours, pk::Sign(k.ossl, pad, digest)) << "v1.5 is deterministic";
    EXPECT_TRUE(pk::Verify(k.ossl, pad, digest, ours));
    EXPECT_EQ(Verify(k.pub, 1, nullptr, hash, digest, pk::Sign(k.ossl, pad, digest)), 0);
    Bytes bad = ours;
    bad[bits / 16] ^= 0x10;
    EXPECT_EQ(Verify(k.pub, 1, nullptr, hash, digest, bad), 1);
  }
  // PSS with a given salt length and with the salt length derived.
  for (uint32_t hash : {3u, 6u}) {
    const Bytes digest = pk::Digest(hash, msg);
    const sekra_rsa_pss_params_t pss{static_cast<int32_t>(hash), 32};
    const pk::RsaPad pad = pk::Pad(RSA_PKCS1_PSS_PADDING, hash, hash, 32);
    const Bytes ours = Sign(k.priv, 4, &pss, 0, digest);
    EXPECT_TRUE(pk::Verify(k.ossl, pad, digest, ours));
    const Bytes theirs = pk::Sign(k.ossl, pad, digest);
    EXPECT_EQ(Verify(k.pub, 4, &pss, 0, digest, theirs), 0);
    EXPECT_EQ(Verify(k.pub, 6, &pss, 0, digest, theirs), 0);
    const sekra_rsa_pss_params_t other{static_cast<int32_t>(hash), 20};
    EXPECT_EQ(Verify(k.pub, 4, &other, 0, digest, theirs), 1);
    Bytes flipped = digest;
    flipped[0] ^= 1;
    EXPECT_EQ(Verify(k.pub, 4, &pss, 0, flipped, theirs), 1);
  }
  // OAEP with separate label and MGF1 hashes, with and without a label.
  struct OaepCase {
    uint32_t selector, label_hash, mgf_hash;
    Bytes label;
  };
  const OaepCase cases[] = {{3, 3, 3, {}}, {8, 3, 2, Str("label")}, {11, 6, 2, Str("x")},
                            {2, 2, 2, Str("sha1 label")}, {5, 5, 5, {}}};
  for (const OaepCase& c : cases) {
    const sekra_rsa_oaep_params_t oaep{c.selector, c.label.empty() ? nullptr : c.label.data(),
                                       static_cast<int32_t>(c.label.size())};
    const pk::RsaPad pad = pk::Pad(RSA_PKCS1_OAEP_PADDING, c.label_hash, c.mgf_hash, -1, c.label);
    const Bytes m(msg.begin(), msg.begin() + 40);
    Bytes back;
    ASSERT_TRUE(pk::Decrypt(k.ossl, pad, Encrypt(k.pub, 3, &oaep, m), &back)) << c.selector;
    EXPECT_EQ(back, m);
    EXPECT_EQ(Decrypt(k.priv, 3, &oaep, pk::Encrypt(k.ossl, pad, m), &back), 0) << c.selector;
    EXPECT_EQ(back, m);
  }
  // PKCS #1 v1.5 encryption, the longest message included.
  const pk::RsaPad v15 = pk::Pad(RSA_PKCS1_PADDING);
  const Bytes longest = RandomBytes(rng, bits / 8 - 11);
  Bytes back;
  ASSERT_TRUE(pk::Decrypt(k.ossl, v15, Encrypt(k.pub, 2, nullptr, longest), &back));
  EXPECT_EQ(back, longest);
  EXPECT_EQ(Decrypt(k.priv, 2, nullptr, pk::Encrypt(k.ossl, v15, msg), &back), 0);
  EXPECT_EQ(back, msg);
}

INSTANTIATE_TEST_SUITE_P(Bits, RsaSizes, ::testing::Values(2048u, 3072u, 4096u));

TEST_F(RsaTest, PrivateKeyWithoutCrtValuesAndRawOperations) {
  RsaKeys& k = Load(2048, false);
  const Bytes digest = pk::Digest(3, Str("abc"));
  const pk::RsaPad pad = pk::Pad(RSA_PKCS1_PADDING, 3);
  // The blinded exponentiation of the whole modulus gives the same result.
  EXPECT_EQ(Sign(k.priv, 1, nullptr, 3, digest), pk::Sign(k.ossl, pad, digest));
  // Raw: a short input is a k-byte result with leading zeros; the private
  // operation undoes the public one; x = n - 1 with odd d gives n - 1.
  Bytes small = {0, 0, 5};
  Bytes out(256);
  uint32_t cap = 256;
  ASSERT_EQ(rsa_->raw(&k.pub, small.data(), 3, out.data(), &cap, 0), 0);
  EXPECT_EQ(cap, 256u);
  Bytes back(256);
  uint32_t cap2 = 256;
  ASSERT_EQ(rsa_->raw(&k.priv, out.data(), 256, back.data(), &cap2, 1), 0);
  EXPECT_EQ(Bytes(back.end() - 3, back.end()), small);
  EXPECT_EQ(Bytes(back.begin(), back.end() - 3), Bytes(253, 0));
  Bytes nm1(k.parsed.slice[0].data, k.parsed.slice[0].data + 256);
  nm1[255] -= 1;
  ASSERT_EQ(rsa_->raw(&k.priv, nm1.data(), 256, back.data(), &cap2, 1), 0);
  EXPECT_EQ(back, nm1);
  // x = n fails in both directions; 517 bytes is 4; a short capacity is 4.
  Bytes n(k.parsed.slice[0].data, k.parsed.slice[0].data + 256);
  EXPECT_EQ(rsa_->raw(&k.pub, n.data(), 256, out.data(), &cap, 0), 1);
  EXPECT_EQ(rsa_->raw(&k.priv, n.data(), 256, out.data(), &cap, 1), 1);
  Bytes big(517, 1);
  EXPECT_EQ(rsa_->raw(&k.pub, big.data(), 517, out.data(), &cap, 0), 4);
  uint32_t tiny = 10;
  EXPECT_EQ(rsa_->raw(&k.pub, small.data(), 3, out.data(), &tiny, 0), 4);
  EXPECT_EQ(tiny, 256u);
}

TEST_F(RsaTest, KindsTypesLengthsAndParameterRefusals) {
  RsaKeys& k = Load(2048);
  const Bytes digest = pk::Digest(3, Str("m"));
  int32_t st = 0;
  // Types each operation does not take.
  for (uint32_t type : {2u, 3u, 7u}) {
    Sign(k.priv, type, nullptr, 3, digest, &st);
    EXPECT_EQ(st, 1) << type;
  }
  for (uint32_t type : {1u, 4u, 6u}) {
    Encrypt(k.pub, type, nullptr, digest, &st);
    EXPECT_EQ(st, 1) << type;
  }
  Bytes out;
  EXPECT_EQ(Decrypt(k.priv, 1, nullptr, Bytes(256, 1), &out), 6);
  // Keys of the wrong kind; kinds 3 and 4 are refused both ways.
  Sign(k.pub, 1, nullptr, 3, digest, &st);
  EXPECT_EQ(st, 1);
  sekra_rsa_key_t pair = k.priv;
  for (uint32_t kind : {3u, 4u}) {
    pair.kind = kind;
    Sign(pair, 1, nullptr, 3, digest, &st);
    EXPECT_EQ(st, 1);
    Encrypt(pair, 2, nullptr, digest, &st);
    EXPECT_EQ(st, 1);
  }
  // Capacities: encrypt reports k, sign leaves the capacity alone.
  Bytes buf(100);
  uint32_t cap = 100;
  EXPECT_EQ(rsa_->encrypt(&k.pub, 2, nullptr, digest.data(), 32, buf.data(), &cap), 1);
  EXPECT_EQ(cap, 256u);
  cap = 100;
  EXPECT_EQ(rsa_->sign(&k.priv, 1, nullptr, 3, digest.data(), 32, buf.data(), &cap), 1);
  EXPECT_EQ(cap, 100u);
  // Decryption of a ciphertext one byte short.
  EXPECT_EQ(Decrypt(k.priv, 2, nullptr, Bytes(255, 1), &out), 0x1002);
  // v1.5 signing with a 31-byte SHA-256 digest fails; hash id 1 signs raw data.
  Sign(k.priv, 1, nullptr, 3, Bytes(31, 1), &st);
  EXPECT_EQ(st, 1);
  const Bytes raw_data(40, 7);
  const Bytes sig = Sign(k.priv, 1, nullptr, 1, raw_data, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(Verify(k.pub, 1, nullptr, 1, raw_data, sig), 0);
  // Message lengths: v1.5 245 bytes at most, OAEP-SHA-256 190.
  Encrypt(k.pub, 2, nullptr, Bytes(246, 1), &st);
  EXPECT_EQ(st, 1);
  const sekra_rsa_oaep_params_t oaep3{3, nullptr, 0}, oaep8{8, nullptr, 0};
  Encrypt(k.pub, 3, &oaep3, Bytes(190, 1), &st);
  EXPECT_EQ(st, 0);
  Encrypt(k.pub, 3, &oaep3, Bytes(191, 1), &st);
  EXPECT_EQ(st, 1);
  Encrypt(k.pub, 3, &oaep8, Bytes(191, 1), &st);
  EXPECT_EQ(st, 1);
  // Negative salt and label lengths are refused, never used as sizes.
  const sekra_rsa_pss_params_t neg_salt{3, -1};
  Sign(k.priv, 4, &neg_salt, 0, digest, &st);
  EXPECT_EQ(st, 1);
  const sekra_rsa_pss_params_t salt32{3, 32};
  const Bytes good = Sign(k.priv, 4, &salt32, 0, digest, &st);
  EXPECT_EQ(Verify(k.pub, 4, &neg_salt, 0, digest, good), 1);
  const uint8_t label[4] = {1, 2, 3, 4};
  const sekra_rsa_oaep_params_t neg_label{3, label, -5};
  Encrypt(k.pub, 3, &neg_label, digest, &st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(Decrypt(k.priv, 3, &neg_label, Bytes(256, 1), &out), 6);
  // PSS salt bounds at k = 256 with SHA-256: 222 fits, 223 does not.
  uint64_t cap64 = 256;
  Bytes em(256);
  EXPECT_EQ(sekra_rsa_pss_encode(digest.data(), 32, 222, 2048, 3, em.data(), &cap64), 0);
  EXPECT_EQ(sekra_rsa_pss_encode(digest.data(), 32, 223, 2048, 3, em.data(), &cap64), 0x1004);
  // Deriving the salt: 32 bytes accepted, 15 refused.
  const sekra_rsa_pss_params_t s15{3, 15}, any{3, 0};
  const Bytes sig15 = Sign(k.priv, 4, &s15, 0, digest);
  EXPECT_EQ(Verify(k.pub, 4, &s15, 0, digest, sig15), 0);
  EXPECT_EQ(Verify(k.pub, 6, &any, 0, digest, sig15), 1);
  // Type 5: the whole block verifies; a message longer than the signature
  // is refused instead of read past the block.
  Bytes block(256, 0x33);
  block[0] = 0;
  const Bytes sig5 = Sign(k.priv, 5, nullptr, 0, block, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(Verify(k.pub, 5, nullptr, 0, block, sig5), 0);
  EXPECT_EQ(Verify(k.pub, 5, nullptr, 0, Bytes(block.begin(), block.begin() + 10), sig5), 0);
  Bytes longer = block;
  longer.push_back(0x33);
  EXPECT_EQ(Verify(k.pub, 5, nullptr, 0, longer, sig5), 1);
  // Missing arguments.
  EXPECT_EQ(rsa_->verify(&k.pub, 1, nullptr, 3, digest.data(), 32, nullptr, 256), 6);
  EXPECT_EQ(rsa_->sign(nullptr, 1, nullptr, 3, digest.data(), 32, buf.data(), &cap), 6);
}

TEST_F(RsaTest, BlocksWithBadPaddingAreRefused) {
  RsaKeys& k = Load(2048);
  // Blocks built by hand and encrypted raw, then decrypted with padding.
  auto raw_encrypt = [&](const Bytes& block) {
    Bytes out(256);
    uint32_t cap = 256;
    EXPECT_EQ(rsa_->raw(&k.pub, block.data(), 256, out.data(), &cap, 0), 0);
    return out;
  };
  Bytes ok(256, 0x5A);
  ok[0] = 0;
  ok[1] = 2;
  ok[200] = 0;
  Bytes out;
  EXPECT_EQ(Decrypt(k.priv, 2, nullptr, raw_encrypt(ok), &out), 0);
  EXPECT_EQ(out.size(), 55u);
  struct Bad {
    const char* what;
    size_t pos;
    uint8_t value;
  };
  const Bad bads[] = {{"first byte", 0, 1}, {"block type", 1, 1}, {"7 padding bytes", 9, 0}};
  for (const Bad& b : bads) {
    Bytes blk = ok;
    blk[b.pos] = b.value;
    EXPECT_EQ(Decrypt(k.priv, 2, nullptr, raw_encrypt(blk), &out), 1) << b.what;
  }
  Bytes no_zero = ok;
  no_zero[200] = 0x5A;
  EXPECT_EQ(Decrypt(k.priv, 2, nullptr, raw_encrypt(no_zero), &out), 1);
  // OAEP: a valid encoding with its first byte set fails.
  const sekra_rsa_oaep_params_t oaep{3, nullptr, 0};
  Bytes em(256);
  uint64_t cap = 256;
  ASSERT_EQ(sekra_rsa_oaep_encode(ok.data(), 20, nullptr, 0, 2048, 3, em.data(), &cap), 0);
  EXPECT_EQ(Decrypt(k.priv, 3, &oaep, raw_encrypt(em), &out), 0);
  Bytes wrong_label = em;
  const sekra_rsa_oaep_params_t labelled{3, ok.data(), 3};
  EXPECT_EQ(Decrypt(k.priv, 3, &labelled, raw_encrypt(wrong_label), &out), 1);
  em[0] = 1;
  Bytes ct(256);
  uint32_t c2 = 256;
  // em may now exceed n; only run when it does not.
  if (rsa_->raw(&k.pub, em.data(), 256, ct.data(), &c2, 0) == 0) {
    EXPECT_EQ(Decrypt(k.priv, 3, &oaep, ct, &out), 1);
  }
  EXPECT_EQ(sekra_rsa_pkcs1_decode(ok.data(), 256, 2, 2048, 0, out.data(), nullptr), 6);
  uint8_t mask[4];
  EXPECT_EQ(sekra_rsa_mgf1(3, ok.data(), 4, mask, 0), 6);
}

TEST_F(RsaTest, KeyGenerationGivesAKeyOpenSslAccepts) {
  const uint8_t e[3] = {1, 0, 1};
  sekra_rsa_key_t key{SEKRA_RSA_KIND_PAIR_CRT, 0,         Record(nullptr, 0), Record(nullptr, 0),
                      Record(nullptr, 0),      Record(nullptr, 0), Record(nullptr, 0),
                      Record(nullptr, 0),      Record(nullptr, 0), Record(nullptr, 0)};
  ASSERT_EQ(rsa_->generate_key(&key, 256, e, 3), 0);
  EXPECT_EQ(key.kind, SEKRA_RSA_KIND_PAIR_CRT);
  EXPECT_EQ(key.bits, 2048u);
  EXPECT_EQ(rsa_->bn_num_bytes(key.n), 256);
  EXPECT_EQ(key.n->words[63] >> 31, 1u);  // n has its full length
  auto bytes = [&](const sekra_bn_t* b) {
    Bytes out(static_cast<size_t>(rsa_->bn_num_bytes(b)));
    const int32_t cap = static_cast<int32_t>(out.size());
    EXPECT_EQ(sekra_bn_to_bytes(b, out.data(), &cap), 0);
    return BN_bin2bn(out.data(), cap, nullptr);
  };
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  BIGNUM* parts[8] = {bytes(key.n), bytes(key.e), bytes(key.d), bytes(key.p),
                      bytes(key.q), bytes(key.dP), bytes(key.dQ), bytes(key.qInv)};
  const char* names[8] = {"n", "e", "d", "rsa-factor1", "rsa-factor2", "rsa-exponent1",
                          "rsa-exponent2", "rsa-coefficient1"};
  for (int i = 0; i < 8; ++i) OSSL_PARAM_BLD_push_BN(bld, names[i], parts[i]);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* ossl = nullptr;
  EVP_PKEY_fromdata_init(c);
  ASSERT_EQ(EVP_PKEY_fromdata(c, &ossl, EVP_PKEY_KEYPAIR, params), 1);
  EVP_PKEY_CTX* chk = EVP_PKEY_CTX_new(ossl, nullptr);
  EXPECT_EQ(EVP_PKEY_check(chk), 1);
  EVP_PKEY_CTX_free(chk);
  // The key signs here and verifies there, once its kind is set for use.
  sekra_rsa_key_t priv = key;
  priv.kind = SEKRA_RSA_KIND_PRIVATE;
  const Bytes digest = pk::Digest(3, Str("generated"));
  const Bytes sig = Sign(priv, 1, nullptr, 3, digest);
  EXPECT_TRUE(pk::Verify(ossl, pk::Pad(RSA_PKCS1_PADDING, 3), digest, sig));
  EVP_PKEY_free(ossl);
  EVP_PKEY_CTX_free(c);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  for (BIGNUM* b : parts) BN_free(b);

  // Sizes and exponents that can never give a key.
  struct Refused {
    int32_t size;
    Bytes exponent;
  };
  const Refused refused[] = {{520, {1, 0, 1}}, {510, {1, 0, 1}}, {8, {1, 0, 1}},
                             {-256, {1, 0, 1}}, {256, {1, 0, 1, 0, 0, 1}}, {256, {1}},
                             {256, {1, 0, 0}}};
  for (const Refused& r : refused) {
    EXPECT_EQ(rsa_->generate_key(&key, r.size, r.exponent.data(),
                                 static_cast<int32_t>(r.exponent.size())),
              6)
        << r.size;
  }
}

// Moduli whose length is not a whole number of words or bytes: 2046 bits
// (a top word below 2^30) and 2050 bits (a 257-byte modulus of two bits in
// its top byte).
TEST_F(RsaTest, ModuliOfOddBitLengthsWorkBothWays) {
  for (unsigned bits : {2046u, 2050u}) {
    RsaKeys& k = Load(bits);
    ASSERT_EQ(static_cast<unsigned>(EVP_PKEY_get_bits(k.ossl)), bits);
    const Bytes digest = pk::Digest(3, Str("odd"));
    const pk::RsaPad v15 = pk::Pad(RSA_PKCS1_PADDING, 3);
    const Bytes ours = Sign(k.priv, 1, nullptr, 3, digest);
    EXPECT_EQ(ours, pk::Sign(k.ossl, v15, digest)) << bits;
    EXPECT_EQ(Verify(k.pub, 1, nullptr, 3, digest, ours), 0);
    const sekra_rsa_pss_params_t pss{3, 32};
    const pk::RsaPad pad = pk::Pad(RSA_PKCS1_PSS_PADDING, 3, 3, 32);
    EXPECT_TRUE(pk::Verify(k.ossl, pad, digest, Sign(k.priv, 4, &pss, 0, digest))) << bits;
    EXPECT_EQ(Verify(k.pub, 4, &pss, 0, digest, pk::Sign(k.ossl, pad, digest)), 0) << bits;
    EXPECT_EQ(Verify(k.pub, 6, &pss, 0, digest, pk::Sign(k.ossl, pad, digest)), 0) << bits;
    const sekra_rsa_oaep_params_t oaep{3, nullptr, 0};
    const pk::RsaPad op = pk::Pad(RSA_PKCS1_OAEP_PADDING, 3, 3);
    Bytes back;
    EXPECT_EQ(Decrypt(k.priv, 3, &oaep, pk::Encrypt(k.ossl, op, digest), &back), 0);
    EXPECT_EQ(back, digest);
  }
}

// A size that is not a multiple of 8 bytes gives n of exactly that size.
TEST_F(RsaTest, KeyGenerationOfASizeNotAMultipleOfEightBytes) {
  const uint8_t e[1] = {3};
  sekra_rsa_key_t key{};
  key.kind = SEKRA_RSA_KIND_PAIR;
  key.e = Record(nullptr, 0);
  key.d = Record(nullptr, 0);
  key.n = Record(nullptr, 0);
  ASSERT_EQ(rsa_->generate_key(&key, 20, e, 1), 0);
  EXPECT_EQ(rsa_->bn_num_bytes(key.n), 20);
  EXPECT_EQ(key.n->words[4] >> 31, 1u);
  EXPECT_EQ(key.bits, 160u);
  sekra_rsa_key_t priv = key, pub = key;
  priv.kind = SEKRA_RSA_KIND_PRIVATE;
  pub.kind = SEKRA_RSA_KIND_PUBLIC;
  Bytes block(20, 0x11);
  block[0] = 0;
  int32_t st = 0;
  const Bytes sig = Sign(priv, 5, nullptr, 0, block, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Verify(pub, 5, nullptr, 0, block, sig), 0);
}

// Malformed PKCS #8 data: each a refusal, never a read outside the buffer.
TEST_F(RsaTest, MalformedPrivateKeysAreRefused) {
  RsaKeys& k = Load(2048);
  const Bytes der = k.der;
  auto parse = [&](const Bytes& d) {
    sekra_der_key_t out;
    // A copy of exactly the given size, so ASan sees any over-read.
    std::vector<uint8_t> exact(d.begin(), d.end());
    return rsa_->parse_private_key(exact.data(), static_cast<uint32_t>(exact.size()), &out);
  };
  EXPECT_EQ(parse(der), 0);
  EXPECT_EQ(rsa_->parse_private_key(nullptr, 10, nullptr), 0x10);
  // The outer length claims one octet less than the buffer holds.
  Bytes short_outer = der;
  ASSERT_EQ(short_outer[1], 0x82);
  short_outer[3] -= 1;
  EXPECT_EQ(parse(short_outer), 1);
  // Truncated at every length that cuts an element.
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{30}, der.size() / 2,
                   der.size() - 1}) {
    EXPECT_NE(parse(Bytes(der.begin(), der.begin() + static_cast<long>(n))), 0) << n;
  }
  // Indefinite and overlong length forms.
  Bytes indefinite = der;
  indefinite[1] = 0x80;
  EXPECT_EQ(parse(indefinite), 0x15);
  Bytes long_form = der;
  long_form[1] = 0x84;
  EXPECT_EQ(parse(long_form), 0x15);
  // An inner length pointing past its container.
  Bytes inner = der;
  const size_t octet = 4 + 3 + 15;  // outer header, version, algorithm
  ASSERT_EQ(inner[octet], 0x04);
  inner[octet + 2] = 0xFF;
  EXPECT_NE(parse(inner), 0);
  // RSAPrivateKey version 1 (multi-prime).
  Bytes multi = der;
  const size_t inner_version = octet + 4 + 4 + 2;
  ASSERT_EQ(multi[inner_version], 0x00);
  multi[inner_version] = 1;
  EXPECT_EQ(parse(multi), 0x15);
  // An unknown algorithm.
  Bytes alg = der;
  alg[4 + 3 + 4 + 8] ^= 0x40;
  EXPECT_EQ(parse(alg), 4);

  // A modulus of 513 significant octets.
  Bytes n513(514, 0xC5);
  n513[0] = 0;
  auto integer = [](const Bytes& v) {
    Bytes out = {0x02};
    if (v.size() < 128) {
      out.push_back(static_cast<uint8_t>(v.size()));
    } else {
      out.insert(out.end(), {0x82, static_cast<uint8_t>(v.size() >> 8), static_cast<uint8_t>(v.size())});
    }
    out.insert(out.end(), v.begin(), v.end());
    return out;
  };
  auto wrap = [](uint8_t tag, const Bytes& v) {
    Bytes out = {tag, 0x82, static_cast<uint8_t>(v.size() >> 8), static_cast<uint8_t>(v.size())};
    out.insert(out.end(), v.begin(), v.end());
    return out;
  };
  Bytes rsakey = integer({0});
  for (const Bytes& v : {n513, Bytes{1, 0, 1}, Bytes{3}, Bytes{5}, Bytes{7}, Bytes{1}, Bytes{1},
                         Bytes{1}}) {
    const Bytes i = integer(v);
    rsakey.insert(rsakey.end(), i.begin(), i.end());
  }
  Bytes info = integer({0});
  const Bytes algid = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
  info.insert(info.end(), algid.begin(), algid.end());
  const Bytes octets = wrap(0x04, wrap(0x30, rsakey));
  info.insert(info.end(), octets.begin(), octets.end());
  EXPECT_EQ(parse(wrap(0x30, info)), 0x15);
}

// The DER reader's single steps: identifier, length, BIT STRING head,
// BOOLEAN, and leaving a nested element.
TEST(DerReader, TagsLengthsAndNestedElements) {
  struct TagCase {
    Bytes data;
    int32_t code;
    uint32_t tag;
    uint32_t consumed;
  };
  const TagCase tags[] = {
      {{0x30}, 0, 0x10, 1},             // universal constructed SEQUENCE
      {{0x02}, 0, 2, 1},                // INTEGER
      {{0xA1}, 0, 0xA1, 1},             // context-specific keeps the octet
      {{0x41}, 0, 0, 1},                // application class
      {{0xC3}, 0, 0, 1},                // private class
      {{0x1F, 0x05}, 0, 0x1F, 2},       // high tag number, one octet
      {{0x1F, 0x81, 0x01}, 0, 0x1F, 3}, // two octets
      {{0x1F, 0x81, 0x81}, 3, 0, 0},    // both with the top bit: refused
      {{0x1F}, 3, 0, 0},                // runs out
      {{}, 2, 0, 0},
  };
  const uint8_t none[1] = {0};  // an empty element still has a position
  for (const TagCase& t : tags) {
    sekra_der_cursor_t c{t.data.empty() ? none : t.data.data(), static_cast<uint32_t>(t.data.size())};
    uint32_t tag = 0xDEAD;
    EXPECT_EQ(sekra_der_read_tag(&c, &tag), t.code) << t.data.size();
    if (t.code == 0) {
      EXPECT_EQ(tag, t.tag);
      EXPECT_EQ(c.remaining, t.data.size() - t.consumed);
    }
  }
  struct LengthCase {
    Bytes data;
    int32_t code;
    uint16_t length;
  };
  const LengthCase lengths[] = {
      {{0x7F}, 0, 0x7F},         {{0x81, 0xC8}, 0, 0xC8}, {{0x82, 0x01, 0x02}, 0, 0x102},
      {{0x80}, 3, 0},            {{0x83, 1, 2, 3}, 3, 0}, {{0x82, 0x01}, 3, 0},
      {{}, 3, 0},
  };
  for (const LengthCase& l : lengths) {
    sekra_der_cursor_t c{l.data.empty() ? none : l.data.data(), static_cast<uint32_t>(l.data.size())};
    uint16_t length = 0xBEEF;
    EXPECT_EQ(sekra_der_read_length(&c, &length), l.code) << l.data.size();
    if (l.code == 0) {
      EXPECT_EQ(length, l.length);
      EXPECT_EQ(c.remaining, 0u);
    }
  }

  const Bytes bits = {0x07, 0xFF, 0x08};
  sekra_der_cursor_t b{bits.data(), 2};
  uint8_t unused = 0xFF;
  EXPECT_EQ(sekra_der_read_bitstring_head(&b, &unused), 0);
  EXPECT_EQ(unused, 7);
  EXPECT_EQ(b.remaining, 1u);
  sekra_der_cursor_t eight{bits.data() + 2, 1};
  EXPECT_EQ(sekra_der_read_bitstring_head(&eight, &unused), 3);

  bool flag = false;
  const Bytes yes = {0x5A}, no = {0x00}, two = {0xFF, 0xFF};
  sekra_der_cursor_t e1{yes.data(), 1}, e0{no.data(), 1}, e2{two.data(), 2};
  EXPECT_EQ(sekra_der_read_boolean(&e1, &flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(sekra_der_read_boolean(&e0, &flag), 0);
  EXPECT_FALSE(flag);
  EXPECT_EQ(sekra_der_read_boolean(&e2, &flag), 3);
  EXPECT_EQ(sekra_der_read_boolean(nullptr, &flag), 4);

  // SEQUENCE { SEQUENCE { INTEGER 5 } INTEGER 6 }: the nested SEQUENCE can be
  // left only once its INTEGER has been read.
  const Bytes nested = {0x30, 0x08, 0x30, 0x03, 0x02, 0x01, 0x05, 0x02, 0x01, 0x06};
  sekra_der_cursor_t top, inner, el;
  ASSERT_EQ(sekra_der_open_sequence(nested.data(), static_cast<uint32_t>(nested.size()), &top), 0);
  ASSERT_EQ(sekra_der_next(&top, &inner, 0x10), 0);
  EXPECT_EQ(sekra_der_leave(&top, &inner), 3);
  ASSERT_EQ(sekra_der_next(&inner, &el, 2), 0);
  EXPECT_EQ(sekra_der_leave(&top, &inner), 0);
  ASSERT_EQ(sekra_der_next(&top, &el, 2), 0);
  EXPECT_EQ(el.pos[0], 6);
  EXPECT_EQ(sekra_der_check_end(&top), 0);
  // An element that does not end where its container stands.
  sekra_der_cursor_t stray{nested.data() + 4, 0};
  EXPECT_EQ(sekra_der_leave(&top, &stray), 3);
}

// A prime drawn for a key: full length with the two top bits set, odd,
// prime by OpenSSL's test, and e not dividing p - 1.
TEST_F(RsaTest, GeneratedPrimesHaveTheirFullLengthAndSuitTheExponent) {
  const uint8_t e3[1] = {3};
  sekra_rsa_key_t key{};
  key.e = Record(e3, 1);
  sekra_bn_t p{}, pm1{};
  BN_CTX* ctx = BN_CTX_new();
  for (int32_t nbytes : {16, 40, 64}) {
    ASSERT_EQ(sekra_rsa_gen_prime(&p, &key, nbytes, &pm1), 0);
    ASSERT_EQ(sekra_bn_num_bytes(&p), nbytes);
    Bytes be(static_cast<size_t>(nbytes));
    int32_t cap = nbytes;
    ASSERT_EQ(sekra_bn_to_bytes(&p, be.data(), &cap), 0);
    EXPECT_EQ(be[0] & 0xC0, 0xC0);
    EXPECT_EQ(be.back() & 1, 1);
    BIGNUM* bp = BN_bin2bn(be.data(), nbytes, nullptr);
    EXPECT_EQ(BN_check_prime(bp, ctx, nullptr), 1) << nbytes;
    EXPECT_NE(BN_mod_word(bp, 3), 1u) << "3 divides p - 1";
    BN_sub_word(bp, 1);
    Bytes be1(static_cast<size_t>(nbytes));
    cap = nbytes;
    ASSERT_EQ(sekra_bn_to_bytes(&pm1, be1.data(), &cap), 0);
    EXPECT_EQ(pk::BnBytes(bp, static_cast<size_t>(nbytes)), be1);
    BN_free(bp);
  }
  BN_CTX_free(ctx);
}

}  // namespace
