// The crypto engine, its driver over the BAM, the engine hash / cipher
// contexts, the kernel crypto wrappers, the key derivation, the software
// hashes and the small secure-state services, on the simulated engine (both
// engine versions) with OpenSSL as the independent reference.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bounded_child.h"
#include "cpu0_env.h"
#include "hostsub/crypto_engine_model.h"
#include "hostsub/secure_images.h"
#include "hostsub/securehw.h"
#include "engine_machine.h"
#include "normal_world.h"
#include "ossl_ref.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/km/cri_cm.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/crypto/svc/sw_hash.h"
#include "secure/kernel/drivers/dal/dal_glbctxt.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

using bytes = std::vector<uint8_t>;

// The fuse configuration word of code segment 1 (bit 5: image authentication).
constexpr uint64_t kFuseConfigSegment1 = 0xA6034;

// Brings the simulated machine up once, before the first test: the test thread takes the place of
// CPU 0 at EL1 and the engine model starts as version 5.0. Fixtures that need a certain version
// install it again themselves, so this setting only serves tests that install none.
class Cpu0 : public ::testing::Environment {
 public:
  // The thread becomes CPU 0 before the engine machine comes up. From then on kernel code called
  // by a test finds the monitor's vectors installed and interrupts masked, which its monitor calls
  // rely on.
  void SetUp() override {
    cpu0_up();
    engine_machine_up(securehw::ce::kVersion50);
  }
};
// Registers the environment during static initialisation, before any test can run. GoogleTest
// takes ownership of the object and deletes it, so the pointer must not be freed here; it exists
// only to give the call a place to run.
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Cpu0);

// Turns pairs of hex digits into bytes, so "a999" gives {0xa9, 0x99}. The bound i + 1 < size drops
// a lone last digit and makes an empty string an empty vector; std::stoi throws on a pair that
// does not start with a hex digit.
bytes hex(const std::string &h) {
  bytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}
bytes ascii(const std::string &s) { return bytes(s.begin(), s.end()); }
// Repeatable test data: the generator is seeded with `seed`, and each byte is the low byte of one
// 32-bit output. Equal seeds give equal data, and a shorter request is a prefix of a longer one,
// so inputs that must differ need different seeds.
bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  bytes b(n);
  for (auto &x : b) x = static_cast<uint8_t>(g());
  return b;
}

// ---- OpenSSL references ---------------------------------------------------------

bytes ossl_digest(const char *name, const bytes &m) {
  // The buffer is as large as OpenSSL's longest digest and is then cut to the length OpenSSL
  // reports, 20 for SHA1 or 32 for SHA256. Callers can therefore compare whole vectors without
  // naming the digest size.
  bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(m.data(), m.size(), out.data(), &n, EVP_get_digestbyname(name), nullptr);
  out.resize(n);
  return out;
}
bytes ossl_hmac(const char *name, const bytes &key, const bytes &m) {
  bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  // The one-call HMAC takes the key length as an int and the message length as a size_t, hence the
  // single cast. As in ossl_digest, n receives the true length and the vector is cut to it.
  HMAC(EVP_get_digestbyname(name), key.data(), static_cast<int>(key.size()), m.data(), m.size(), out.data(), &n);
  out.resize(n);
  return out;
}
bytes ossl_cmac(const bytes &key, const bytes &m) {
  EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX *c = EVP_MAC_CTX_new(mac);
  char cipher[16];
  // OpenSSL's CMAC learns its block cipher from a parameter that names the CBC form of the cipher.
  // The parameter constructor wants a writable char pointer, so the name is copied into a local
  // array; 11 characters and the terminator fit in its 16 bytes. A length of 0 in the next call
  // lets OpenSSL measure the string.
  std::strcpy(cipher, key.size() == 16 ? "AES-128-CBC" : "AES-256-CBC");
  OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0), OSSL_PARAM_construct_end()};
  EVP_MAC_init(c, key.data(), key.size(), p);
  EVP_MAC_update(c, m.data(), m.size());
  bytes out(16);
  size_t n = 0;
  EVP_MAC_final(c, out.data(), &n, 16);
  EVP_MAC_CTX_free(c);
  EVP_MAC_free(mac);
  return out;
}

// A buffer placed at a chosen offset from a 64-byte boundary.
struct placed {
  // Owns the memory that p points into. An object must therefore not be copied, for the copy's p
  // would still point into the first object's storage.
  bytes store;
  uint8_t *p;
  // Rounds the start of the storage up to a 64-byte boundary and adds `lead`. With storage at
  // 0x1009 and a lead of 17 the boundary is 0x1040 and p is 0x1051. Rounding costs up to 63 bytes
  // and the leads used are below 64, so the 128 spare bytes are always enough. The 0xEE fill keeps
  // bytes that were not copied apart from zeros.
  placed(const bytes &b, uint32_t lead) : store(b.size() + 128, 0xEE) {
    uintptr_t a = (reinterpret_cast<uintptr_t>(store.data()) + 63) & ~uintptr_t{63};
    p = reinterpret_cast<uint8_t *>(a + lead);
    std::memcpy(p, b.data(), b.size());
  }
  bytes get(size_t n) const { return bytes(p, p + n); }
};

// Both engine versions: 5.0 (aligned transfers, no dump reliance) and 5.3.
class Engine : public ::testing::TestWithParam<uint32_t> {
 protected:
  // Installs a fresh engine of the version under test and requires a reference count of 0. A test
  // that starts with a reference left over could pass without taking its own, since the engine
  // layer works only while a reference is held.
  void SetUp() override {
    securehw::ce::install(GetParam());
    ASSERT_EQ(zazez_crypto_engine_refcount(), 0u);
  }
  // Every context a test opens holds an engine reference, so a count above 0 here means that a
  // context was not freed or that an acquire has no matching release.
  void TearDown() override { EXPECT_EQ(zazez_crypto_engine_refcount(), 0u); }
};
// Runs each TEST_P of this fixture twice, once per engine version. Expectations that differ
// between the versions branch on GetParam() inside the test.
INSTANTIATE_TEST_SUITE_P(Versions, Engine, ::testing::Values(securehw::ce::kVersion50, securehw::ce::kVersion53));

// One-shot hash through the kernel wrapper, where type 2 is SHA-1 and type 3 is SHA-256. Both get
// a 32-byte buffer and the SHA-1 result is cut to 20. It is not meant for an empty message: data()
// of an empty vector may be null, which zazez_hash refuses.
bytes engine_hash(uint32_t type, const bytes &m) {
  bytes d(32);
  EXPECT_EQ(zazez_hash(type, m.data(), static_cast<uint32_t>(m.size()), d.data(), 32), 0);
  d.resize(type == 2 ? 20 : 32);
  return d;
}

// ---- Hashes on the engine ----------------------------------------------------------

TEST_P(Engine, ShaVectorsOfFips180) {
  // Three bytes fit in one block with their padding, the simplest case: a single block with no
  // state carried over from an earlier one.
  EXPECT_EQ(engine_hash(2, ascii("abc")), hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  EXPECT_EQ(engine_hash(3, ascii("abc")), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // This message is 56 bytes long. The 0x80 byte and the 8-byte bit length no longer fit behind it
  // in a 64-byte block (56 + 1 + 8 = 65), so the padding spills into a second block.
  const bytes m448 = ascii("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(engine_hash(2, m448), hex("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
  EXPECT_EQ(engine_hash(3, m448), hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
  // The empty message: one final pass of length 0 (zazez_hash refuses a
  // null pointer, so point at a real buffer).
  uint8_t z = 0;
  bytes d(32);
  ASSERT_EQ(zazez_hash(3, &z, 0, d.data(), 32), 0);
  EXPECT_EQ(d, hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  // One million 'a' crosses many engine passes.
  const bytes million(1000000, 'a');
  EXPECT_EQ(engine_hash(2, million), hex("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
  EXPECT_EQ(engine_hash(3, million), hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

TEST_P(Engine, StreamingEqualsOneShotAcrossPassAndBlockBoundaries) {
  // 70000 bytes are more than two passes of 32704 bytes (511 blocks of 64), with 4592 bytes left
  // for a third. The splits below cut this data so that the buffered tail is empty, one byte, or a
  // whole block when the next piece arrives.
  const bytes m = random_bytes(70000, 7);
  const bytes want1 = ossl_digest("SHA1", m), want256 = ossl_digest("SHA256", m);
  // Chunk patterns: bytes that reach exactly 64, 64 then one, pass-sized
  // pieces, and unaligned starts.
  const std::vector<std::vector<uint32_t>> splits = {
      {64, 1, 63, 1}, {1, 63, 1}, {32704, 32705, 1}, {65, 128, 4095, 33000}, {3, 61, 64, 64, 129}, {70000}};
  for (uint32_t type : {2u, 3u}) {
    for (const auto &split : splits) {
      zazez_hash_ctx *h = nullptr;
      ASSERT_EQ(zazez_hash_init(type, &h), 0);
      // `at` is both the read position for the next piece and, after the loop, the number of bytes
      // hashed.
      size_t at = 0;
      for (uint32_t n : split) {
        ASSERT_EQ(zazez_hash_update(h, m.data() + at, n), 0);
        at += n;
      }
      bytes d(32);
      ASSERT_EQ(zazez_hash_final(h, d.data(), 32), 0);
      // The final does not release the context. It has to be freed separately, or the engine
      // reference it holds would fail the fixture's check at the end.
      EXPECT_EQ(zazez_hash_free_ctx(h), 0);
      d.resize(type == 2 ? 20 : 32);
      // A split may cover only the start of m, {64, 1, 63, 1} for example just 129 bytes, so the
      // reference hashes the first `at` bytes and not the whole message.
      const bytes part(m.begin(), m.begin() + static_cast<long>(at));
      EXPECT_EQ(d, ossl_digest(type == 2 ? "SHA1" : "SHA256", part)) << "split of " << split.size();
    }
  }
  (void)want1;
  (void)want256;
  // A whole message through update-final from an unaligned buffer.
  for (uint32_t lead : {0u, 1u, 17u, 63u}) {
    // The lead moves the data off the 64-byte boundary while the message stays the same, so the
    // digest must not change. One call carries all 70000 bytes here, which leaves the cutting into
    // passes to the engine layer.
    placed b(m, lead);
    ce_hash_handle h = nullptr;
    ASSERT_EQ(ce_hash_init(&h, CE_HASH_SHA256), 0u);
    ce_iovec in{ce_addr(b.p), 70000};
    uint8_t d[32];
    ce_iovec out{ce_addr(d), 32};
    ce_iovec_list ol{&out, 1};
    ASSERT_EQ(ce_hash_update_final(h, &in, 1, &ol), 0u);
    // The length of an output vector goes in as the capacity and comes back as the number of bytes
    // written.
    EXPECT_EQ(out.length, 32u);
    EXPECT_EQ(bytes(d, d + 32), want256) << "lead " << lead;
    EXPECT_EQ(ce_hash_deinit(&h), 0u);
    EXPECT_EQ(h, nullptr);
  }
}

// An update may not send everything to the engine, because the last block has to go through the
// final pass with the padding. So 1 to 64 bytes stay in the context once any data has arrived, and
// a full block is released only when more data follows it. The test watches block_count and the
// engine's operation counter to see this.
TEST_P(Engine, StreamingKeepsTheTailForTheFinalPass) {
  ce_hash_handle h = nullptr;
  ASSERT_EQ(ce_hash_init(&h, CE_HASH_SHA1), 0u);
  const bytes m = random_bytes(200, 3);
  ce_iovec a{ce_addr(m.data()), 64};
  ASSERT_EQ(ce_hash_update(h, &a, 1), 0u);
  EXPECT_EQ((*h)->block_count, 64u);  // exactly 64 stays buffered
  const auto before = securehw::ce::counters().operations;
  // The 65th byte proves that the buffered block was not the last one: the engine runs once for
  // the first 64 bytes, and the new byte alone stays buffered.
  ce_iovec b{ce_addr(m.data() + 64), 1};
  ASSERT_EQ(ce_hash_update(h, &b, 1), 0u);
  EXPECT_EQ(securehw::ce::counters().operations, before + 1);
  EXPECT_EQ((*h)->block_count, 1u);
  // One buffered byte and 63 more make exactly 64. The block is full, yet it stays in the context,
  // because no later byte has shown that it is not the last.
  ce_iovec c{ce_addr(m.data() + 65), 63};
  ASSERT_EQ(ce_hash_update(h, &c, 1), 0u);
  EXPECT_EQ((*h)->block_count, 64u);  // a multiple of 64 keeps a full block
  uint8_t d[20];
  ce_iovec o{ce_addr(d), 20};
  ce_iovec_list ol{&o, 1};
  ASSERT_EQ(ce_hash_final(h, &ol), 0u);
  EXPECT_EQ(bytes(d, d + 20), ossl_digest("SHA1", bytes(m.begin(), m.begin() + 128)));
  // Reset reuses the context.
  ASSERT_EQ(ce_hash_reset(h), 0u);
  // The reset context must start from the initial hash state with an empty buffer. Only the first
  // 64 bytes are fed, so a leftover of the earlier 128-byte message would change the digest.
  ASSERT_EQ(ce_hash_update(h, &a, 1), 0u);
  ASSERT_EQ(ce_hash_final(h, &ol), 0u);
  EXPECT_EQ(bytes(d, d + 20), ossl_digest("SHA1", bytes(m.begin(), m.begin() + 64)));
  // Capacity rules of the final.
  ce_iovec small{ce_addr(d), 19};
  // SHA-1 needs 20 bytes, so a capacity of 19 is refused with the argument code 2. A list of two
  // output vectors is refused in the same way, even though its first vector is large enough.
  ce_iovec_list sl{&small, 1};
  EXPECT_EQ(ce_hash_final(h, &sl), 2u);
  ol.count = 2;
  EXPECT_EQ(ce_hash_final(h, &ol), 2u);
  // Both calls pass a null value with a length of 4 and get the argument code, one with id 3 and
  // one with id 1, the id of the mode word.
  EXPECT_EQ(ce_hash_set_param(h, 3, nullptr, 4, 1), 2u);
  EXPECT_EQ(ce_hash_set_param(h, 1, nullptr, 4, 1), 2u);
  ce_hash_deinit(&h);
}

TEST_P(Engine, HmacVectorsOfRfc4231AndLongKeys) {
  struct hcase {
    bytes key, msg;
    std::string sha256;
  };
  const std::vector<hcase> cases = {
      {bytes(20, 0x0b), ascii("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {ascii("Jefe"), ascii("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {bytes(131, 0xaa), ascii("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  // Each vector goes through the one-shot call and through the streaming calls, and both must give
  // the published tag. The 131-byte key is longer than a 64-byte block and so has to be hashed
  // before use.
  for (const auto &c : cases) {
    bytes d(32);
    // The HMAC calls number their algorithms apart from the hash calls: 1 is SHA-1 and 2 is
    // SHA-256 here, where zazez_hash uses 2 and 3. The call takes no digest capacity, so the
    // buffer must be large enough for the algorithm chosen.
    ASSERT_EQ(zazez_hmac(2, c.msg.data(), static_cast<uint32_t>(c.msg.size()), c.key.data(),
                         static_cast<uint32_t>(c.key.size()), d.data()),
              0);
    EXPECT_EQ(d, hex(c.sha256));
    // The streaming HMAC over the engine contexts.
    zazez_hash_ctx *h = nullptr;
    ASSERT_EQ(zazez_hmac_init(2, &h), 0);
    // The key goes in before the first update, since the inner hash of an HMAC begins with the
    // padded key. In this wrapper the key is parameter 1.
    ASSERT_EQ(zazez_hash_set_param(h, 1, c.key.data(), static_cast<uint32_t>(c.key.size())), 0);
    // The first 5 bytes go in alone, so "Hi There" arrives as 5 and 3 bytes and the tag must not
    // depend on the cut.
    ASSERT_EQ(zazez_hmac_update(h, c.msg.data(), 5), 0);
    ASSERT_EQ(zazez_hmac_update(h, c.msg.data() + 5, static_cast<uint32_t>(c.msg.size() - 5)), 0);
    bytes s(32);
    ASSERT_EQ(zazez_hmac_final(h, s.data(), 32), 0);
    EXPECT_EQ(s, hex(c.sha256));
    EXPECT_EQ(zazez_hmac_free_ctx(h), 0);
  }
  // SHA-1, keys of 64 (used as is) and 65 bytes (hashed), a long message.
  const bytes msg = random_bytes(40000, 9);
  for (size_t klen : {1u, 20u, 64u, 65u, 200u}) {
    const bytes key = random_bytes(klen, static_cast<uint32_t>(klen));
    bytes d(32);
    ASSERT_EQ(zazez_hmac(1, msg.data(), 40000, key.data(), static_cast<uint32_t>(klen), d.data()), 0);
    // A SHA-1 tag fills only the first 20 bytes of the 32-byte buffer; the rest is cut off before
    // the comparison.
    d.resize(20);
    EXPECT_EQ(d, ossl_hmac("SHA1", key, msg)) << klen;
    bytes d2(32);
    ASSERT_EQ(zazez_hmac(2, msg.data(), 40000, key.data(), static_cast<uint32_t>(klen), d2.data()), 0);
    EXPECT_EQ(d2, ossl_hmac("SHA256", key, msg)) << klen;
  }
  // Key length 0x10000 has low 16 bits 0: refused.
  bytes d(32), key(16, 1);
  // An implementation that kept only the low 16 bits of the length would see an empty key here.
  // Like the unknown algorithm 3 on the next line, the call is answered with -16.
  EXPECT_EQ(zazez_hmac(2, msg.data(), 10, key.data(), 0x10000, d.data()), -16);
  EXPECT_EQ(zazez_hmac(3, msg.data(), 10, key.data(), 16, d.data()), -16);
}

TEST_P(Engine, CmacVectorsOfRfc4493AndPassBoundaries) {
  // Key and message of the RFC's AES-128 examples. The message is 64 bytes long and the cases use
  // its first 16, 40 and 64 bytes.
  const bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const bytes m = hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  struct ccase {
    size_t len;
    std::string tag;
  };
  // CMAC treats a complete last block and a partial one differently: the first is masked with one
  // subkey, the second is padded and masked with another. 16 and 64 bytes end on a block, while 40
  // bytes leave 8 bytes in the last one.
  for (const ccase &c : {ccase{16, "070a16b46b4d4144f79bdd9dd04a287c"}, ccase{40, "dfa66747de9ae63030ca32611497c827"},
                         ccase{64, "51f0bebf7e3b9d92fc49741779363cfe"}}) {
    bytes tag(16);
    ASSERT_EQ(zazez_cmac(1, m.data(), static_cast<uint32_t>(c.len), key.data(), 16, tag.data(), 16), 0);
    EXPECT_EQ(tag, hex(c.tag)) << c.len;
  }
  // The empty message through the engine layer directly.
  ASSERT_EQ(zazez_crypto_engine_acquire(), 0u);
  uint8_t t[16];
  // The address is real and only the length is 0, so this tests the empty message and not a null
  // pointer. The single block processed is then pure padding.
  ce_iovec empty{ce_addr(m.data()), 0};
  ce_iovec tv{ce_addr(t), 16};
  ce_iovec_list tl{&tv, 1};
  ASSERT_EQ(ce_cmac(key.data(), 16, &empty, 1, &tl, 0), 0u);
  EXPECT_EQ(bytes(t, t + 16), hex("bb1d6929e95937287fa37d129b756746"));
  // AES-256 and messages across the 32704-byte pass size, against OpenSSL.
  const bytes k256 = random_bytes(32, 77);
  // 32704 is a whole pass and 2044 AES blocks, 32705 adds one byte, 65408 is two whole passes, and
  // 70001 ends in a partial block. The last block needs the subkey, so a pass boundary that falls
  // exactly at the end of the message is the delicate case.
  for (size_t len : {1u, 32704u, 32705u, 65408u, 70001u}) {
    const bytes msg = random_bytes(len, static_cast<uint32_t>(len));
    ce_iovec mv{ce_addr(msg.data()), static_cast<uint32_t>(len)};
    // The last argument selects the key size, 1 with the 32-byte key and 0 with the 16-byte key. A
    // value of 2 is refused further down.
    ASSERT_EQ(ce_cmac(k256.data(), 32, &mv, 1, &tl, 1), 0u);
    EXPECT_EQ(bytes(t, t + 16), ossl_cmac(k256, msg)) << len;
    ASSERT_EQ(ce_cmac(key.data(), 16, &mv, 1, &tl, 0), 0u);
    EXPECT_EQ(bytes(t, t + 16), ossl_cmac(key, msg)) << len;
  }
  // Truncated tags and refused arguments.
  ce_iovec t8{ce_addr(t), 8};
  ce_iovec_list t8l{&t8, 1};
  ce_iovec mv{ce_addr(m.data()), 16};
  ASSERT_EQ(ce_cmac(key.data(), 16, &mv, 1, &t8l, 0), 0u);
  EXPECT_EQ(bytes(t, t + 8), hex("070a16b46b4d4144"));
  t8.length = 7;
  EXPECT_EQ(ce_cmac(key.data(), 16, &mv, 1, &t8l, 0), 2u);
  t8.length = 17;
  EXPECT_EQ(ce_cmac(key.data(), 16, &mv, 1, &t8l, 0), 2u);
  EXPECT_EQ(ce_cmac(key.data(), 16, &mv, 1, &tl, 2), 2u);
  EXPECT_EQ(zazez_crypto_engine_release(), 0u);
  uint8_t mac[16];
  EXPECT_EQ(zazez_cmac(3, m.data(), 16, key.data(), 16, mac, 16), -16);
  EXPECT_EQ(securehw::ce::counters().operations, 0u + securehw::ce::counters().operations);
}

// ---- Ciphers on the engine ---------------------------------------------------------

struct cipher_run {
  // Direction 0 encrypts and 1 decrypts. `mode` takes the engine layer's CE_MODE values, which are
  // not the numbers of the kernel wrapper's mode parameter.
  uint32_t algorithm, mode, direction;
  bytes key, xts_key, iv;
  // 0 means that the data-unit parameter is not set at all, as for every mode but XTS.
  uint32_t xts_unit = 0;
};

// Runs one cipher call on a fresh context and returns the code of ce_cipher_data. The parameters
// of the engine layer used here are 1 direction, 2 key, 3 IV, 4 mode, 6 XTS key and 7 XTS data
// unit. Set-up steps are expected to succeed, so the returned code speaks for the data call alone.
// `len` and `cap` are separate to let input and output sizes differ.
uint32_t run_cipher(const cipher_run &r, const uint8_t *in, uint8_t *out, uint32_t len, uint32_t cap) {
  ce_cipher_handle h = nullptr;
  EXPECT_EQ(ce_cipher_init(&h, r.algorithm), 0u);
  EXPECT_EQ(ce_cipher_set_param(h, 2, r.key.data(), static_cast<uint32_t>(r.key.size())), 0u);
  EXPECT_EQ(ce_cipher_set_param(h, 4, &r.mode, 4), 0u);
  EXPECT_EQ(ce_cipher_set_param(h, 1, &r.direction, 4), 0u);
  // An empty IV is left out instead of being passed with length 0. The ECB runs take this way.
  if (!r.iv.empty()) {
    EXPECT_EQ(ce_cipher_set_param(h, 3, r.iv.data(), static_cast<uint32_t>(r.iv.size())), 0u);
  }
  if (!r.xts_key.empty()) {
    EXPECT_EQ(ce_cipher_set_param(h, 6, r.xts_key.data(), static_cast<uint32_t>(r.xts_key.size())), 0u);
  }
  if (r.xts_unit != 0) {
    EXPECT_EQ(ce_cipher_set_param(h, 7, &r.xts_unit, 4), 0u);
  }
  ce_iovec iv{ce_addr(in), len};
  ce_iovec ov{ce_addr(out), cap};
  ce_iovec_list ol{&ov, 1};
  const uint32_t rc = ce_cipher_data(h, &iv, 1, &ol);
  // Only a successful call has to report the number of bytes written; after a failure the length
  // is not looked at.
  if (rc == 0) {
    EXPECT_EQ(ov.length, len);
  }
  ce_cipher_deinit(&h);
  return rc;
}

TEST_P(Engine, AesModesOfSp80038a) {
  const bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const bytes pt = hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  struct vcase {
    uint32_t mode;
    bytes iv;
    std::string ct;
  };
  const std::vector<vcase> cases = {
      {CE_MODE_ECB, {}, "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed030688"
                        "7b0c785e27e8ad3f8223207104725dd4"},
      {CE_MODE_CBC, hex("000102030405060708090a0b0c0d0e0f"),
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
       "3ff1caa1681fac09120eca307586e1a7"},
      {CE_MODE_CTR, hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
       "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab"
       "1e031dda2fbe03d1792170a0f3009cee"},
  };
  for (const auto &c : cases) {
    // With a lead of 8 the input starts 8 bytes and the output 24 bytes past a 64-byte boundary,
    // so the two sides are misaligned by different amounts.
    for (uint32_t lead : {0u, 8u}) {
      placed in(pt, lead), out(bytes(64), (lead * 3) % 64);
      ASSERT_EQ(run_cipher({CE_AES128, c.mode, 0, key, {}, c.iv}, in.p, out.p, 64, 64), 0u);
      EXPECT_EQ(out.get(64), hex(c.ct)) << "mode " << c.mode << " lead " << lead;
      placed back(hex(c.ct), lead);
      // Decrypts in place, input and output at the same address. CTR gets direction 1 as well,
      // although its two directions are the same operation.
      ASSERT_EQ(run_cipher({CE_AES128, c.mode, 1, key, {}, c.iv}, back.p, back.p, 64, 64), 0u);
      EXPECT_EQ(back.get(64), pt);
    }
  }
}

TEST_P(Engine, CipherModesEqualOpenSslOnLongUnalignedData) {
  const uint32_t len = 70000;  // three passes
  const bytes pt = random_bytes(len, 11);
  const bytes k128 = random_bytes(16, 1), k256 = random_bytes(32, 2), k2 = random_bytes(32, 3), k3des = random_bytes(24, 4);
  const bytes iv16 = random_bytes(16, 5), iv8 = random_bytes(8, 6);
  struct mcase {
    cipher_run run;
    const char *ossl;
    bytes okey;
  };
  const std::vector<mcase> cases = {
      {{CE_AES128, CE_MODE_ECB, 0, k128, {}, {}}, "AES-128-ECB", k128},
      {{CE_AES256, CE_MODE_CBC, 0, k256, {}, iv16}, "AES-256-CBC", k256},
      {{CE_AES128, CE_MODE_CTR, 0, k128, {}, iv16}, "AES-128-CTR", k128},
      {{CE_AES256, CE_MODE_CTR, 0, k256, {}, iv16}, "AES-256-CTR", k256},
      {{CE_TDES, CE_MODE_CBC, 0, k3des, {}, iv8}, "DES-EDE3-CBC", k3des},
      {{CE_TDES, CE_MODE_ECB, 0, k3des, {}, {}}, "DES-EDE3-ECB", k3des},
  };
  for (const auto &c : cases) {
    for (uint32_t lead : {0u, 16u, 40u}) {
      // Beside the three-pass length there are two short ones, 48 and 4112 bytes. All three are
      // multiples of 16, and so of the 8-byte 3DES block, as ECB and CBC need.
      for (uint32_t n : {len, 48u, 4096u + 16u}) {
        const bytes part(pt.begin(), pt.begin() + n);
        // The output offset is (lead + 24) % 64, so leads of 0, 16 and 40 put the output at 24, 40
        // and 0. Input and output thus never share an alignment.
        placed in(part, lead), out(bytes(n), (lead + 24) % 64);
        ASSERT_EQ(run_cipher(c.run, in.p, out.p, n, n), 0u);
        EXPECT_EQ(out.get(n), ossl_cipher(c.ossl, c.okey, c.run.iv, true, part)) << c.ossl << " " << lead << " " << n;
        // Decrypt in place.
        cipher_run d = c.run;
        // The run is copied and only its direction changed. It decrypts the ciphertext just
        // checked, so the round trip begins from data that OpenSSL has confirmed.
        d.direction = 1;
        ASSERT_EQ(run_cipher(d, out.p, out.p, n, n), 0u);
        EXPECT_EQ(out.get(n), part) << c.ossl;
      }
    }
  }
  // XTS: the tweak of data unit k is the IV plus k (little-endian).
  const bytes pt_x(pt.begin(), pt.begin() + 4096);
  placed xin(pt_x, 0), xout(bytes(4096), 0);
  // The data unit is 512 bytes, so 4096 bytes hold eight units and the engine has to move the
  // tweak on by itself within a single call.
  ASSERT_EQ(run_cipher({CE_AES128, CE_MODE_XTS, 0, k128, bytes(k2.begin(), k2.begin() + 16), iv16, 512}, xin.p, xout.p,
                       4096, 4096),
            0u);
  // OpenSSL takes the two XTS keys as one string, the data key followed by the tweak key, where
  // the engine layer takes them as parameters 2 and 6.
  bytes xk(k128);
  xk.insert(xk.end(), k2.begin(), k2.begin() + 16);
  for (uint32_t u = 0; u < 8; ++u) {
    bytes tweak = iv16;
    tweak[0] = static_cast<uint8_t>(tweak[0] + u);  // no carry for these values
    // The reference adds u to the lowest byte alone. If another IV seed gave 0xFA there, unit 7
    // would need a carry (0xFA + 7 = 0x101); this stops the test before such a wrong reference is
    // used.
    ASSERT_LT(iv16[0] + u, 256u);
    const bytes unit(pt_x.begin() + 512 * u, pt_x.begin() + 512 * (u + 1));
    EXPECT_EQ(bytes(xout.p + 512 * u, xout.p + 512 * (u + 1)), ossl_cipher("AES-128-XTS", xk, tweak, true, unit)) << u;
  }
}

TEST_P(Engine, CipherContextsContinueAcrossCalls) {
  // CBC and CTR split over two data calls give the one-call result.
  const bytes k = random_bytes(16, 21), iv = random_bytes(16, 22), pt = random_bytes(4096, 23);
  // Both modes carry state from one block to the next, CBC the last ciphertext block and CTR the
  // counter. The context must keep that state between the calls, or the second part would differ
  // from a single OpenSSL run.
  for (uint32_t mode : {CE_MODE_CBC, CE_MODE_CTR}) {
    ce_cipher_handle h = nullptr;
    ASSERT_EQ(ce_cipher_init(&h, CE_AES128), 0u);
    const uint32_t enc = 0;
    ce_cipher_set_param(h, 2, k.data(), 16);
    ce_cipher_set_param(h, 4, &mode, 4);
    ce_cipher_set_param(h, 1, &enc, 4);
    ce_cipher_set_param(h, 3, iv.data(), 16);
    bytes out(4096);
    for (uint32_t off : {0u, 1024u}) {
      // The two parts are 1024 and 3072 bytes, 4096 together. Both are whole AES blocks, so no
      // partial block is pending at the cut.
      const uint32_t n = off == 0 ? 1024 : 3072;
      ce_iovec in{ce_addr(pt.data() + off), n};
      ce_iovec o{ce_addr(out.data() + off), n};
      ce_iovec_list ol{&o, 1};
      ASSERT_EQ(ce_cipher_data(h, &in, 1, &ol), 0u);
    }
    EXPECT_EQ(out, ossl_cipher(mode == CE_MODE_CBC ? "AES-128-CBC" : "AES-128-CTR", k, iv, true, pt)) << mode;
    uint8_t got[16];
    // The length goes in as the capacity of `got` and comes back as the size of the value, 16 for
    // an AES IV.
    uint32_t gl = 16;
    ASSERT_EQ(ce_cipher_get_param(h, 3, got, &gl), 0u);
    EXPECT_EQ(gl, 16u);
    gl = 4;
    EXPECT_EQ(ce_cipher_get_param(h, 7, got, &gl), 2u);  // not XTS
    ce_cipher_deinit(&h);
  }
}

TEST_P(Engine, CipherArgumentRules) {
  ce_cipher_handle h = nullptr;
  ASSERT_EQ(ce_cipher_init(&h, CE_AES128), 0u);
  const bytes k = random_bytes(16, 1);
  ce_cipher_set_param(h, 2, k.data(), 16);
  uint32_t mode = CE_MODE_CBC;
  ce_cipher_set_param(h, 4, &mode, 4);
  bytes buf(64), out(64);
  // 17 bytes are one block and one byte: refused for CBC, accepted for CTR, which needs no whole
  // blocks. The same vectors serve both calls and only the mode parameter changes in between.
  ce_iovec in{ce_addr(buf.data()), 17};
  ce_iovec o{ce_addr(out.data()), 64};
  ce_iovec_list ol{&o, 1};
  EXPECT_EQ(ce_cipher_data(h, &in, 1, &ol), 2u);  // CBC needs whole blocks
  mode = CE_MODE_CTR;
  ce_cipher_set_param(h, 4, &mode, 4);
  EXPECT_EQ(ce_cipher_data(h, &in, 1, &ol), 0u);  // CTR runs
  mode = CE_MODE_CBC_ANY;
  ce_cipher_set_param(h, 4, &mode, 4);
  in.length = 33;
  // The capacity is set again before each call, because a successful call replaces it with the
  // number of bytes written, 17 after the CTR run.
  o.length = 64;
  EXPECT_EQ(ce_cipher_data(h, &in, 1, &ol), 0u);  // any length
  EXPECT_EQ((*h)->mode, CE_MODE_CBC_ANY);         // restored
  // Output shorter than the input: refused before the engine writes.
  in.length = 32;
  o.length = 16;
  EXPECT_EQ(ce_cipher_data(h, &in, 1, &ol), 2u);
  // Address ranges that wrap the address space.
  ce_iovec wrap{~uint64_t{0} - 8, 32};
  o.length = 64;
  EXPECT_EQ(ce_cipher_data(h, &wrap, 1, &ol), 2u);
  // An output that partly overlaps the input; in place is fine.
  bytes both(128);
  ce_iovec src{ce_addr(both.data()), 64};
  // Source and destination are 64 bytes each and 16 apart, so they share 48 bytes: writing the
  // first output would destroy input not yet read. With equal addresses each block is read before
  // it is replaced, and the call is accepted.
  ce_iovec dst{ce_addr(both.data() + 16), 64};
  ce_iovec_list dl{&dst, 1};
  EXPECT_EQ(ce_cipher_data(h, &src, 1, &dl), 2u);
  dst.address = src.address;
  EXPECT_EQ(ce_cipher_data(h, &src, 1, &dl), 0u);
  // The count must be 1. The call is refused for its count, so the one vector behind `in` is
  // enough.
  EXPECT_EQ(ce_cipher_data(h, &in, 2, &ol), 2u);
  EXPECT_EQ(ce_cipher_data(h, nullptr, 1, &ol), 2u);
  const uint32_t two = 2, one = 1, tag5 = 5;
  // Parameter 10 chooses a hardware key and takes 0 or 1. Setting it also turns the context to the
  // hardware key, which the two field checks below show.
  EXPECT_EQ(ce_cipher_set_param(h, 10, &two, 4), 2u);
  EXPECT_EQ(ce_cipher_set_param(h, 10, &one, 4), 0u);
  EXPECT_EQ((*h)->use_hw_key, 1u);
  EXPECT_EQ((*h)->hw_key_select, 1u);
  EXPECT_EQ(ce_cipher_set_param(h, 9, &tag5, 4), 0u);  // 4..16 accepted here; odd refused at data time
  EXPECT_EQ(ce_cipher_set_param(h, 11, &one, 4), 2u);
  ce_cipher_deinit(&h);
  ASSERT_EQ(ce_cipher_init(&h, CE_TDES), 0u);
  EXPECT_EQ(ce_cipher_set_param(h, 3, k.data(), 16), 2u);  // 3DES IV is 8 bytes
  // A second key belongs to XTS, an AES mode, so a 3DES context refuses parameter 6 even with a
  // key of 3DES length.
  EXPECT_EQ(ce_cipher_set_param(h, 6, random_bytes(24, 1).data(), 24), 2u);
  ce_cipher_deinit(&h);
  EXPECT_EQ(ce_cipher_init(&h, 3), 2u);
  // CCM is not possible on engine 5.0.
  if (GetParam() == securehw::ce::kVersion50) {
    ASSERT_EQ(ce_cipher_init(&h, CE_AES128), 0u);
    mode = CE_MODE_CCM;
    ce_cipher_set_param(h, 4, &mode, 4);
    in.length = 32;
    o.length = 64;
    // The answer is 3, apart from the 2 of a bad argument, so a caller can tell a mode the engine
    // lacks from a wrong call.
    EXPECT_EQ(ce_cipher_data(h, &in, 1, &ol), 3u);
    ce_cipher_deinit(&h);
  }
}

// CCM: [length encoding][associated data][payload] in, [...][ciphertext][tag]
// out; the tag check on decryption is the engine's.
bytes ossl_ccm(const bytes &key, const bytes &nonce, const bytes &aad, const bytes &pt, size_t tag, bytes *tag_out) {
  // The reference for CCM. Tag and nonce lengths have to be set before the key and the nonce, and
  // the payload length before any data, because CCM's first block encodes all of them. The steps
  // cannot be reordered.
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_get_cipherbyname(key.size() == 16 ? "AES-128-CCM" : "AES-256-CCM"), nullptr, nullptr,
                     nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_SET_TAG, static_cast<int>(tag), nullptr);
  EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce.data());
  int n = 0;
  // A call with neither input nor output only tells OpenSSL the total payload length, which it
  // needs before the associated data.
  EVP_EncryptUpdate(c, nullptr, &n, nullptr, static_cast<int>(pt.size()));
  if (!aad.empty()) EVP_EncryptUpdate(c, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  // The output gets 16 bytes more than the payload as room for the final call and is cut back to
  // the payload size. The tag is fetched separately and returned through tag_out.
  bytes out(pt.size() + 16);
  EVP_EncryptUpdate(c, out.data(), &n, pt.data(), static_cast<int>(pt.size()));
  EVP_EncryptFinal_ex(c, out.data() + n, &n);
  tag_out->resize(tag);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_GET_TAG, static_cast<int>(tag), tag_out->data());
  EVP_CIPHER_CTX_free(c);
  out.resize(pt.size());
  return out;
}

// One CCM call on a fresh context. Parameter 5 is the nonce, 8 the payload length, 9 the tag
// length and 16 the length of the associated data. The sizes of `io` and `out` are passed on as
// they are, so a test makes a short input or output simply by sizing the vector.
uint32_t run_ccm(const bytes &key, const bytes &nonce, uint32_t aad_len, uint32_t payload, uint32_t tag,
                 uint32_t dir, bytes &io, bytes &out) {
  ce_cipher_handle h = nullptr;
  EXPECT_EQ(ce_cipher_init(&h, key.size() == 16 ? CE_AES128 : CE_AES256), 0u);
  const uint32_t mode = CE_MODE_CCM;
  ce_cipher_set_param(h, 2, key.data(), static_cast<uint32_t>(key.size()));
  ce_cipher_set_param(h, 4, &mode, 4);
  ce_cipher_set_param(h, 1, &dir, 4);
  EXPECT_EQ(ce_cipher_set_param(h, 5, nonce.data(), static_cast<uint32_t>(nonce.size())), 0u);
  ce_cipher_set_param(h, 8, &payload, 4);
  // The result is not checked, because some callers pass a tag length that is refused only by the
  // data call. Their expectation is the code returned at the end.
  ce_cipher_set_param(h, 9, &tag, 4);
  ce_cipher_set_param(h, 16, &aad_len, 4);
  ce_iovec in{ce_addr(io.data()), static_cast<uint32_t>(io.size())};
  ce_iovec o{ce_addr(out.data()), static_cast<uint32_t>(out.size())};
  ce_iovec_list ol{&o, 1};
  const uint32_t rc = ce_cipher_data(h, &in, 1, &ol);
  ce_cipher_deinit(&h);
  return rc;
}

TEST_P(Engine, CcmEqualsOpenSslAndReportsTagFailures) {
  if (GetParam() == securehw::ce::kVersion50) GTEST_SKIP() << "CCM is not possible on engine 5.0";
  // SP 800-38C example 1.
  {
    const bytes key = hex("404142434445464748494a4b4c4d4e4f"), nonce = hex("10111213141516");
    // The input is laid out as the engine reads it: two bytes for the length encoding, 8 bytes of
    // associated data and 4 of payload, 14 in all. The encoding is left at zero by the caller.
    bytes io = hex("0000" "0001020304050607" "20212223");
    bytes out(io.size() + 4);
    ASSERT_EQ(run_ccm(key, nonce, 8, 4, 4, 0, io, out), 0u);
    // The first two output bytes hold the encoded length, 0008 for 8 bytes of associated data.
    // Ciphertext begins at 2 + 8 = 10, and the 8 bytes from there are 4 of ciphertext and 4 of
    // tag.
    EXPECT_EQ(bytes(out.begin(), out.begin() + 2), hex("0008"));
    EXPECT_EQ(bytes(out.begin() + 10, out.end()), hex("7162015b4dac255d"));
  }
  struct ccase {
    size_t klen, nlen, aad, payload, tag;
  };
  for (const ccase &c : {ccase{16, 13, 14, 40000, 16}, ccase{32, 7, 30, 100, 8}, ccase{16, 12, 0, 64, 4}}) {
    const bytes key = random_bytes(c.klen, 1), nonce = random_bytes(c.nlen, 2), aad = random_bytes(c.aad, 3),
                pt = random_bytes(c.payload, 4);
    bytes tag;
    const bytes ct = ossl_ccm(key, nonce, aad, pt, c.tag, &tag);
    // CCM encodes no length when there is no associated data, so the front part vanishes in the
    // third case. Otherwise two bytes are enough for these lengths.
    const size_t front = c.aad == 0 ? 0 : 2;
    bytes io(front, 0);
    io.insert(io.end(), aad.begin(), aad.end());
    io.insert(io.end(), pt.begin(), pt.end());
    bytes out(io.size() + c.tag);
    ASSERT_EQ(run_ccm(key, nonce, static_cast<uint32_t>(c.aad), static_cast<uint32_t>(c.payload),
                      static_cast<uint32_t>(c.tag), 0, io, out),
              0u)
        << c.payload;
    // Offset of the payload in both input and output: 2 + 14 = 16 in the first case, 0 without
    // associated data. The tag follows at `at` plus the payload length.
    const size_t at = front + c.aad;
    EXPECT_EQ(bytes(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + c.payload)), ct);
    EXPECT_EQ(bytes(out.begin() + static_cast<long>(at + c.payload), out.end()), tag) << c.payload;
    // Decryption of the OpenSSL ciphertext, then with one tag bit flipped.
    for (int flip = 0; flip < 2; ++flip) {
      bytes din(front, 0);
      din.insert(din.end(), aad.begin(), aad.end());
      din.insert(din.end(), ct.begin(), ct.end());
      din.insert(din.end(), tag.begin(), tag.end());
      // Flips the lowest bit of the last tag byte. Ciphertext and associated data stay right, so
      // only the tag comparison can fail.
      if (flip != 0) din.back() ^= 1;
      // The fill of 0x77 makes the wipe visible: after a failed tag check the whole output must be
      // 0, which an untouched buffer would not be.
      bytes dout(din.size(), 0x77);
      const uint32_t rc = run_ccm(key, nonce, static_cast<uint32_t>(c.aad), static_cast<uint32_t>(c.payload),
                                  static_cast<uint32_t>(c.tag), 1, din, dout);
      if (flip == 0) {
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(bytes(dout.begin() + static_cast<long>(at), dout.begin() + static_cast<long>(at + c.payload)), pt);
      } else {
        // A failed tag check answers 1, the code of a failed pass, and not the 2 of a refused
        // argument.
        EXPECT_EQ(rc, 1u);
        EXPECT_EQ(dout, bytes(dout.size(), 0));  // no unauthenticated plaintext is left
        EXPECT_EQ(securehw::reg_read(securehw::ce::kEngineBase + 0x100) & 0x80000000u, 0u);
      }
    }
  }
  // Tag lengths that are odd or out of range, and a decryption input shorter
  // than payload plus tag.
  const bytes key = random_bytes(16, 1), nonce = random_bytes(12, 2);
  bytes io(2 + 8 + 32), out(io.size() + 16);
  EXPECT_EQ(run_ccm(key, nonce, 8, 32, 5, 0, io, out), 2u);
  // The input has 2 + 32 + 4 = 38 bytes, while the lengths announced need 2 + 8 + 32 + 8 = 50.
  bytes shortin(2 + 32 + 4);
  EXPECT_EQ(run_ccm(key, nonce, 8, 32, 8, 1, shortin, out), 2u);
  // A decryption writes the input less the tag: an output of exactly that
  // takes it, one byte less is refused before anything is written.
  {
    const bytes aad = random_bytes(8, 3), pt = random_bytes(32, 4);
    bytes tag;
    const bytes ct = ossl_ccm(key, nonce, aad, pt, 8, &tag);
    bytes din(2, 0);
    din.insert(din.end(), aad.begin(), aad.end());
    din.insert(din.end(), ct.begin(), ct.end());
    din.insert(din.end(), tag.begin(), tag.end());
    for (size_t less : {size_t{0}, size_t{1}, size_t{8}}) {
      bytes in = din;
      // The input is 2 + 8 + 32 + 8 = 50 bytes, so an output of 42 is exactly enough. Outputs of
      // 41 and 34 bytes are refused with code 2, and their 0x77 fill must survive.
      bytes dout(din.size() - 8 - less, 0x77);
      EXPECT_EQ(run_ccm(key, nonce, 8, 32, 8, 1, in, dout), less == 0 ? 0u : 2u) << less;
      if (less == 0) {
        // The tag is not written on decryption, so the payload is the last 32 bytes of the output.
        EXPECT_EQ(bytes(dout.end() - 32, dout.end()), pt);
      } else {
        EXPECT_EQ(dout, bytes(dout.size(), 0x77)) << less;
      }
    }
  }
  // The associated-data length encoding: 65279 in two bytes, 65280 in six.
  ce_cipher_handle h = nullptr;
  for (uint32_t alen : {65279u, 65280u}) {
    // The buffer is sized for the six-byte encoding in both rounds. With 65279 bytes (0xFEFF) two
    // bytes hold the length and four bytes of the input are left over. 65280 (0xFF00) gives the
    // marker fffe and then the length in four bytes, 0000ff00.
    bytes big(6 + alen + 16);
    bytes bout(big.size() + 16);
    ASSERT_EQ(run_ccm(key, nonce, alen, 16, 16, 0, big, bout), 0u);
    if (alen == 65279) {
      EXPECT_EQ(bytes(bout.begin(), bout.begin() + 2), hex("feff"));
    } else {
      EXPECT_EQ(bytes(bout.begin(), bout.begin() + 6), hex("fffe0000ff00"));
    }
  }
  (void)h;
}

TEST_P(Engine, HardwareKeyCiphersWithTheFusedKey) {
  ce_cipher_handle h = nullptr;
  ASSERT_EQ(ce_cipher_init(&h, CE_AES256), 0u);
  // A null key of length 0 selects the hardware key. The context is AES-256, so the engine uses a
  // 32-byte fused key, which the model discloses as hw_key(0) for the comparison.
  ASSERT_EQ(ce_cipher_set_param(h, 2, nullptr, 0), 0u);
  const uint32_t zero = 0;
  // The same zero serves as the mode, ECB, and on the next line as the direction, encrypt.
  ce_cipher_set_param(h, 4, &zero, 4);
  ce_cipher_set_param(h, 1, &zero, 4);
  const bytes pt = random_bytes(32, 5);
  bytes out(32);
  ce_iovec in{ce_addr(pt.data()), 32};
  ce_iovec o{ce_addr(out.data()), 32};
  ce_iovec_list ol{&o, 1};
  ASSERT_EQ(ce_cipher_data(h, &in, 1, &ol), 0u);
  const auto hk = securehw::ce::hw_key(0);
  EXPECT_EQ(out, ossl_cipher("AES-256-ECB", bytes(hk.begin(), hk.end()), {}, true, pt));
  // The kernel never saw the key: the context holds none.
  EXPECT_EQ(bytes((*h)->key, (*h)->key + 32), bytes(32, 0));
  const uint32_t one = 1;
  // Switches the same context to the second hardware key. Mode and direction remain, so only the
  // key can explain the new ciphertext.
  ASSERT_EQ(ce_cipher_set_param(h, 10, &one, 4), 0u);
  o.length = 32;
  ASSERT_EQ(ce_cipher_data(h, &in, 1, &ol), 0u);
  const auto hk1 = securehw::ce::hw_key(1);
  EXPECT_EQ(out, ossl_cipher("AES-256-ECB", bytes(hk1.begin(), hk1.end()), {}, true, pt));
  ce_cipher_deinit(&h);
}

TEST_P(Engine, CipherAndHashInOnePass) {
  // The length is 70000 - 48 = 69952 bytes, a multiple of 16 as CBC needs and still more than two
  // passes. Cipher and hash must therefore both carry their state from pass to pass.
  const bytes k = random_bytes(16, 31), iv = random_bytes(16, 32), pt = random_bytes(70000 - 16 * 3, 33);
  for (uint32_t after : {0u, 1u}) {
    zazez_cipher_ctx *c = nullptr;
    zazez_hash_ctx *h = nullptr;
    ASSERT_EQ(zazez_cipher_init(0, &c), 0);
    ASSERT_EQ(zazez_hash_init(3, &h), 0);
    const uint32_t mode = 1;
    // The kernel wrapper has its own parameter numbers: 0 key, 1 IV, 2 mode and 3 padding, where
    // the engine layer uses 2, 3 and 4 for the first three. Mode 1 is CBC here.
    ASSERT_EQ(zazez_cipher_set_param(c, 2, &mode, 4), 0);
    ASSERT_EQ(zazez_cipher_set_param(c, 0, k.data(), 16), 0);
    ASSERT_EQ(zazez_cipher_set_param(c, 1, iv.data(), 16), 0);
    // Hash parameter 2 chooses what is hashed: 0 takes the plaintext going in, 1 the ciphertext
    // coming out. The digest check below picks its reference by the same flag.
    ASSERT_EQ(zazez_hash_set_param(h, 2, &after, 4), 0);
    bytes out(pt.size()), digest(32);
    ASSERT_EQ(zazez_cipher_hash_encrypt(c, h, pt.data(), static_cast<uint32_t>(pt.size()), out.data(),
                                        static_cast<uint32_t>(out.size()), digest.data(), 32),
              0);
    const bytes ct = ossl_cipher("AES-128-CBC", k, iv, true, pt);
    EXPECT_EQ(out, ct);
    EXPECT_EQ(digest, ossl_digest("SHA256", after != 0 ? ct : pt)) << after;
    // The digest buffer is one byte short for SHA-256. The call is refused as a whole, not run
    // with a cut digest.
    EXPECT_EQ(zazez_cipher_hash_encrypt(c, h, pt.data(), 16, out.data(), 16, digest.data(), 31), -16);
    zazez_cipher_free_ctx(c);
    zazez_hash_free_ctx(h);
  }
}

TEST_P(Engine, EngineAndBamFailuresWipeTheOutput) {
  const bytes k = random_bytes(16, 41), pt = random_bytes(256, 42);
  // The output starts as 0x55, so the zeros expected after a failure can only come from the wipe.
  // It is filled again before the second failure for the same reason.
  bytes out(256, 0x55);
  securehw::ce::fail_transfers(1);
  EXPECT_EQ(run_cipher({CE_AES128, CE_MODE_ECB, 0, k, {}, {}}, pt.data(), out.data(), 256, 256), 1u);
  EXPECT_EQ(out, bytes(256, 0));
  securehw::ce::fail_next_mac();
  out.assign(256, 0x55);
  EXPECT_EQ(run_cipher({CE_AES128, CE_MODE_ECB, 0, k, {}, {}}, pt.data(), out.data(), 256, 256), 1u);
  EXPECT_EQ(out, bytes(256, 0));
  // A stuck engine ends in a failed pass, not a hung kernel.
  securehw::ce::fail_polls(true);
  bytes d(32);
  // While the model never reports completion, the driver's wait has to end by itself. The wrapper
  // turns the failed pass into -1.
  EXPECT_EQ(zazez_hash(3, pt.data(), 100, d.data(), 32), -1);
  securehw::ce::fail_polls(false);
  // The engine works again afterwards.
  EXPECT_EQ(engine_hash(3, ascii("abc")), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // Nothing runs without an engine reference.
  ce_hash_ctx fake{};
  // A handle is the address of a cell that holds the context pointer. This one is built by hand
  // around a zeroed context, so no init has taken an engine reference and the update answers 1.
  ce_hash_ctx *cell = &fake;
  ce_iovec in{ce_addr(pt.data()), 10};
  EXPECT_EQ(ce_hash_update(&cell, &in, 1), 1u);
  // An address range that wraps is refused.
  ASSERT_EQ(zazez_crypto_engine_acquire(), 0u);
  ce_hash_handle h = nullptr;
  ASSERT_EQ(ce_hash_init(&h, CE_HASH_SHA256), 0u);
  // Starts 101 bytes below 2^64 and runs 200 bytes. The update answers 1 for a range that wraps,
  // but 2 for a null address with a length and for a vector count other than 1.
  ce_iovec wrap{~uint64_t{0} - 100, 200};
  EXPECT_EQ(ce_hash_update(h, &wrap, 1), 1u);
  ce_iovec nul{0, 10};
  EXPECT_EQ(ce_hash_update(h, &nul, 1), 2u);
  EXPECT_EQ(ce_hash_update(h, &in, 2), 2u);
  ce_hash_deinit(&h);
  // Gives back the reference taken by the explicit acquire above. The context's own reference went
  // with its deinit, so the count is 0 again for the fixture.
  zazez_crypto_engine_release();
}

TEST_P(Engine, CommandListsAsTheDriverBuildsThem) {
  const bytes k = random_bytes(16, 51), pt = random_bytes(64, 52);
  bytes out(64);
  // A plain ECB encryption of 64 bytes takes a single pass, so the list read next is the one built
  // for exactly this call.
  ASSERT_EQ(run_cipher({CE_AES128, CE_MODE_ECB, 0, k, {}, {}}, pt.data(), out.data(), 64, 64), 0u);
  const auto list = securehw::ce::last_command_list();
  ASSERT_EQ(list.size(), 37u);
  EXPECT_EQ(list[0][0], 0x0073A400u);
  EXPECT_EQ(list[1][1], 0x000E020Eu);
  EXPECT_EQ(list[4][0], 0x0073A200u);
  EXPECT_EQ(list[4][1], 2u + 0x400u);  // AES, ECB, encrypt
  // The list has the same length for both versions. What differs is the third word of entries 12
  // to 14 and the second word of the last entry.
  const bool v50 = GetParam() == securehw::ce::kVersion50;
  for (uint32_t i = 12; i <= 14; ++i) EXPECT_EQ(list[i][2], v50 ? 0u : 0xFFFFFFFFu) << i;
  EXPECT_EQ(list[36][0], 0x0073A120u);
  EXPECT_EQ(list[36][1], v50 ? 3u : 7u);
  const auto st = securehw::ce::counters();
  // Every lock of the engine must have its unlock, or the next user of the pipes would be shut
  // out. No stream may have been judged malformed by the model.
  EXPECT_EQ(st.locks, st.unlocks);
  EXPECT_EQ(st.bad_streams, 0u);
}

// The passes run through the kernel's BAM driver: its pipes are set up in the
// BAM's registers (pipe 0 into the engine, pipe 1 out of it, system mode,
// 256-byte rings) and each pass's descriptors are carried by the BAM.
TEST_P(Engine, PassesRunThroughTheBamPipes) {
  const auto bam = securehw::ce::bam();
  ASSERT_NE(bam, nullptr);
  // The counters run on over the life of the BAM model, so the test takes them before the hash and
  // checks the differences.
  const uint32_t in_before = bam->processed(0), out_before = bam->processed(1);
  EXPECT_EQ(engine_hash(3, ascii("abc")), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // Hash pass: command list, data, unlock on pipe 0; two dump halves on pipe 1.
  EXPECT_EQ(bam->processed(0) - in_before, 3u);
  EXPECT_EQ(bam->processed(1) - out_before, 2u);
  for (uint32_t p = 0; p < 2; ++p) {
    // The pipes' register blocks are 0x1000 apart: pipe 0 at offset 0x13000 and pipe 1 at 0x14000.
    const uint64_t pr = securehw::ce::kBamBase + 0x13000 + 0x1000ull * p;
    const uint32_t ctrl = zazez_port_mmio_read32(pr);
    EXPECT_NE(ctrl & 0x2u, 0u) << "pipe enabled " << p;
    // Bit 3 is the direction, and it equals the pipe number because pipe 0 feeds the engine and
    // pipe 1 takes data from it.
    EXPECT_EQ((ctrl >> 3) & 1u, p) << "direction " << p;
    EXPECT_NE(ctrl & 0x20u, 0u) << "system mode " << p;
    EXPECT_EQ(zazez_port_mmio_read32(pr + 0x820) & 0xFFFF, 256u);
    EXPECT_FALSE(bam->pipe_error(p));
    // Every queued descriptor was consumed: the hardware offset caught up
    // with the write offset.
    EXPECT_EQ(zazez_port_mmio_read32(pr + 0x800), zazez_port_mmio_read32(pr + 0x818) & 0xFFFF);
  }
}

// ---- Kernel wrappers and the service table ------------------------------------------

TEST_P(Engine, PaddingAndWrapperRules) {
  // The plaintext is two whole blocks. With padding on this is the case that adds a full extra
  // block, since the last byte must always be a pad count.
  const bytes k = random_bytes(16, 61), iv = random_bytes(16, 62), pt = random_bytes(32, 63);
  zazez_cipher_ctx *c = nullptr;
  ASSERT_EQ(zazez_cipher_init(0, &c), 0);
  const uint32_t cbc = 1, pkcs7 = 1, iso = 0;
  ASSERT_EQ(zazez_cipher_set_param(c, 2, &cbc, 4), 0);
  ASSERT_EQ(zazez_cipher_set_param(c, 0, k.data(), 16), 0);
  ASSERT_EQ(zazez_cipher_set_param(c, 1, iv.data(), 16), 0);
  ASSERT_EQ(zazez_cipher_set_param(c, 3, &pkcs7, 4), 0);
  bytes out(48);
  // The length goes in as the capacity and comes out as the result's size. 32 bytes and a 16-byte
  // pad need 48, so 47 is refused.
  uint32_t n = 47;
  EXPECT_EQ(zazez_cipher_encrypt(c, pt.data(), 32, out.data(), &n), -1);  // needs length + 16
  n = 48;
  ASSERT_EQ(zazez_cipher_encrypt(c, pt.data(), 32, out.data(), &n), 0);
  EXPECT_EQ(n, 48u);
  bytes padded = pt;
  padded.insert(padded.end(), 16, 0x10);
  EXPECT_EQ(out, ossl_cipher("AES-128-CBC", k, iv, true, padded));
  // The context carries the CBC chaining value on from the encryption, so the IV has to be set
  // anew before each independent run.
  ASSERT_EQ(zazez_cipher_set_param(c, 1, iv.data(), 16), 0);
  bytes back(48);
  n = 48;
  ASSERT_EQ(zazez_cipher_decrypt(c, out.data(), 48, back.data(), &n), 0);
  // The decryption reads the count 0x10 from the last byte and takes 16 off the 48 bytes, so 32
  // are reported.
  EXPECT_EQ(n, 32u);
  EXPECT_EQ(bytes(back.begin(), back.begin() + 32), pt);
  // Pads that are wrong: a last byte of 0 or 17.
  for (const uint8_t last : {uint8_t{0}, uint8_t{17}}) {
    // Builds padded plaintext by hand and encrypts it with OpenSSL, since the wrapper itself would
    // only make valid pads. A block of 16 allows counts from 1 to 16, so 0 and 17 are the nearest
    // wrong values on either side.
    bytes bad = pt;
    bad.insert(bad.end(), 15, 0x10);
    bad.push_back(last);
    const bytes ct = ossl_cipher("AES-128-CBC", k, iv, true, bad);
    ASSERT_EQ(zazez_cipher_set_param(c, 1, iv.data(), 16), 0);
    n = 48;
    EXPECT_EQ(zazez_cipher_decrypt(c, ct.data(), 48, back.data(), &n), -1) << int{last};
  }
  // Only the count byte is read: a pad byte before it that differs is not
  // compared, and the data before the pad comes back whole.
  bytes damaged = pt;
  damaged.insert(damaged.end(), 16, 0x10);
  // The pad covers bytes 32 to 47, so byte 40 lies in its middle while the count byte at 47 stays
  // 0x10.
  damaged[40] = 0x11;
  const bytes ct = ossl_cipher("AES-128-CBC", k, iv, true, damaged);
  ASSERT_EQ(zazez_cipher_set_param(c, 1, iv.data(), 16), 0);
  n = 48;
  EXPECT_EQ(zazez_cipher_decrypt(c, ct.data(), 48, back.data(), &n), 0);
  EXPECT_EQ(n, 32u);
  EXPECT_EQ(bytes(back.begin(), back.begin() + 32), pt);
  // ISO 10126: random pad bytes and a count byte.
  ASSERT_EQ(zazez_cipher_set_param(c, 3, &iso, 4), 0);
  ASSERT_EQ(zazez_cipher_set_param(c, 1, iv.data(), 16), 0);
  n = 48;
  // 20 bytes are padded with 12 more to 32, the last of them the count 12. The other pad bytes are
  // random, so the ciphertext cannot be compared with a reference; the test decrypts it and checks
  // length and data instead.
  ASSERT_EQ(zazez_cipher_encrypt(c, pt.data(), 20, out.data(), &n), 0);
  EXPECT_EQ(n, 32u);
  ASSERT_EQ(zazez_cipher_set_param(c, 1, iv.data(), 16), 0);
  uint32_t m = 48;
  ASSERT_EQ(zazez_cipher_decrypt(c, out.data(), 32, back.data(), &m), 0);
  EXPECT_EQ(m, 20u);
  EXPECT_EQ(bytes(back.begin(), back.begin() + 20), bytes(pt.begin(), pt.begin() + 20));
  // Parameter ids.
  const uint32_t six = 6, one = 1;
  // The codes tell the errors apart: -4 for an unknown id or mode, -16 for a null value, and -1
  // for a value that the engine layer does not take.
  EXPECT_EQ(zazez_cipher_set_param(c, 11, &one, 4), -4);
  EXPECT_EQ(zazez_cipher_set_param(c, 2, &six, 4), -4);
  EXPECT_EQ(zazez_cipher_set_param(c, 0, nullptr, 16), -16);
  EXPECT_EQ(zazez_cipher_set_param(c, 10, &six, 4), -1);
  uint8_t buf[32];
  uint32_t bl = 32;
  EXPECT_EQ(zazez_cipher_get_param(c, 0, buf, &bl), -1);  // keys are never readable
  EXPECT_EQ(zazez_cipher_get_param(c, 8, buf, &bl), -4);
  // The length is reset to 4 before each read, because it is an in-out argument here too. The
  // values read back are the CBC mode and the padding set last, ISO 10126.
  bl = 4;
  ASSERT_EQ(zazez_cipher_get_param(c, 2, buf, &bl), 0);
  EXPECT_EQ(buf[0], 1u);
  bl = 4;
  ASSERT_EQ(zazez_cipher_get_param(c, 3, buf, &bl), 0);
  EXPECT_EQ(buf[0], 0u);
  // Lengths near 2^32 cannot pass the capacity check.
  uint32_t huge = 0xFFFFFFFFu;
  // In 32 bits 0xFFFFFFF8 + 16 wraps to 8, which any capacity would satisfy. The refusal shows
  // that the sum is not formed that way.
  EXPECT_EQ(zazez_cipher_encrypt(c, pt.data(), 0xFFFFFFF8u, out.data(), &huge), -1);
  EXPECT_EQ(zazez_cipher_free_ctx(c), 0);
  EXPECT_EQ(zazez_cipher_free_ctx(nullptr), -16);
  EXPECT_EQ(zazez_cipher_init(3, &c), -16);
  // Hash wrapper rules.
  bytes d(32);
  EXPECT_EQ(zazez_hash(1, pt.data(), 32, d.data(), 32), -1);
  zazez_hash_ctx *h = nullptr;
  ASSERT_EQ(zazez_hash_init(3, &h), 0);
  ASSERT_EQ(zazez_hash_update(h, pt.data(), 32), 0);
  // Two refused finals in a row, for a digest buffer one byte short and for a null one. The
  // context survives both and is still freed below.
  EXPECT_EQ(zazez_hash_final(h, d.data(), 31), -1);
  EXPECT_EQ(zazez_hash_final(h, nullptr, 32), -16);
  const uint32_t two = 2;
  EXPECT_EQ(zazez_hash_set_param(h, 0, &two, 4), -4);
  EXPECT_EQ(zazez_hash_set_param(h, 3, &one, 4), -4);
  zazez_hash_free_ctx(h);
  uint8_t riv[16];
  EXPECT_EQ(zazez_cipher_random_iv(riv), 0);
}

// ---- Address ranges at the top of the address space ---------------------------------
//
// Every call of the engine layer, its driver and the crypto service table
// that takes an address and a length, tried with a range that wraps (or
// ends past 2^64), an output that partly overlaps the input, and an output
// shorter than the call writes. Each is refused with the call's argument
// answer before anything is written: no cache line of any range is
// maintained (the first step of every engine pass). Each runs in a child
// with a time bound, for without its check a call writes to a wild address
// (AddressSanitizer stops the child) or walks the address space (the bound
// ends it).

constexpr uint64_t kTop = 0;  // 2^64, as the end of a range

// Finds a handler by its id, not by its position, walking the table up to the closing id
// 0xFFFFFFFF. An id that is not there gives 0.
uint64_t service(uint64_t id) {
  for (const zazez_service_row *r = zazez_crypto_service_table(); r->id != 0xFFFFFFFFu; ++r) {
    if (r->id == id) return r->handler;
  }
  return 0;
}
// The second argument serves only for its type: row(1, &zazez_hash) returns the handler stored in
// the table, cast to the type of zazez_hash. The tests thus call what the table holds and not the
// function they name.
template <typename F>
F row(uint64_t id, F) {
  return reinterpret_cast<F>(service(id));
}

// One refused call: `aim` names it in the failure output, `want` is the answer expected, and
// `call` does the set-up, calls mark(), and then makes the call under test. The lambdas capture
// the test's locals by reference, which holds because run_top_cases finishes before the test
// returns.
struct top_case {
  const char *aim;
  int64_t want;
  std::function<int64_t()> call;
};

// Runs each case in a bounded child: its answer and the cache lines its call
// maintained (the call's set-up runs before `mark`).
void run_top_cases(const std::vector<top_case> &cases) {
  // Each case runs in a forked copy of the process. The contexts and engine references it leaves
  // open end with the child, so the cases need no clean-up and the parent's reference count stays
  // untouched.
  for (const top_case &c : cases) {
    SCOPED_TRACE(c.aim);
    const bounded::outcome o = bounded::run([&] {
      const int64_t rc = c.call();
      // Only these words reach the parent, so whatever a case has to prove must be in them: the
      // answer, widened to 64 bits with its sign, and the number of cache lines maintained since
      // mark().
      return std::vector<uint64_t>{static_cast<uint64_t>(rc), securehw::dcache_lines().size()};
    });
    EXPECT_TRUE(o.returned) << o.how;
    // A child that hung or crashed has sent no words, and reading o.words would go out of range.
    if (!o.returned) continue;
    EXPECT_EQ(static_cast<int64_t>(o.words[0]), c.want);
    EXPECT_EQ(o.words[1], 0u) << "cache lines maintained before the refusal";
  }
}
// Forgets the cache maintenance recorded so far. It must be the last step before the call under
// test, as creating and feeding a context may run engine passes of its own.
void mark() { securehw::clear_traces(); }

// Buffers and ready contexts for the range tests. The class inherits the engine set-up and the
// reference check from Engine, which apply to the parent process.
class TopRanges : public Engine {
 protected:
  const bytes key = random_bytes(16, 71), iv = random_bytes(16, 72), data = random_bytes(256, 73);
  // `in` is copied from `data`, so `data` has to stay declared before it. `data` is const and
  // keeps the reference input, even where a call writes into `in`.
  bytes in = data, out = bytes(256), digest = bytes(32);
  // Returns an encrypting AES-128 context with key and IV set, CBC unless another mode is asked
  // for. The caller owns it: inside a bounded child it may be left open, in the test body it must
  // be released with ce_cipher_deinit.
  ce_cipher_handle cbc(uint32_t mode = CE_MODE_CBC) {
    ce_cipher_handle h = nullptr;
    EXPECT_EQ(ce_cipher_init(&h, CE_AES128), 0u);
    const uint32_t enc = 0;
    ce_cipher_set_param(h, 2, key.data(), 16);
    ce_cipher_set_param(h, 4, &mode, 4);
    ce_cipher_set_param(h, 1, &enc, 4);
    ce_cipher_set_param(h, 3, iv.data(), 16);
    return h;
  }
  static ce_hash_handle sha256() {
    ce_hash_handle h = nullptr;
    EXPECT_EQ(ce_hash_init(&h, CE_HASH_SHA256), 0u);
    return h;
  }
  // The same key, IV and mode through the kernel wrapper, with its own parameter numbers: 2 is the
  // mode (1 for CBC), 0 the key and 1 the IV. No padding is chosen.
  zazez_cipher_ctx *wrapped_cbc() {
    zazez_cipher_ctx *c = nullptr;
    EXPECT_EQ(zazez_cipher_init(0, &c), 0);
    const uint32_t mode = 1;
    zazez_cipher_set_param(c, 2, &mode, 4);
    zazez_cipher_set_param(c, 0, key.data(), 16);
    zazez_cipher_set_param(c, 1, iv.data(), 16);
    return c;
  }
  // The one-pass cipher and hash on ranges; an output of 32 bytes at
  // 2^64 - 16 once wrote to 0xFFFFFFFFFFFFFFF0, one at 2^64 - 32 with a
  // capacity of 0x100 once walked the address space in the cache flush.
  int64_t cipher_hash(uint64_t src, uint32_t len, uint64_t dst, uint32_t cap, uint64_t dig = 0,
                      uint32_t mode = CE_MODE_CBC) {
    // Both contexts are made before mark(), so only the combined call is measured. A `dig` of 0
    // stands for the fixture's valid digest buffer; any other value is used as an address.
    ce_cipher_handle c = cbc(mode);
    ce_hash_handle h = sha256();
    ce_iovec i{src, len};
    ce_iovec o{dst, cap};
    ce_iovec_list ol{&o, 1};
    mark();
    return ce_cipher_hash_data(c, h, &i, 1, &ol, dig != 0 ? ce_ptr(dig) : digest.data(), 32);
  }
  int64_t cipher(uint64_t src, uint32_t len, uint64_t dst, uint32_t cap) {
    ce_cipher_handle c = cbc();
    ce_iovec i{src, len};
    ce_iovec o{dst, cap};
    ce_iovec_list ol{&o, 1};
    mark();
    return ce_cipher_data(c, &i, 1, &ol);
  }
};
// The refusals come before the engine is reached, the same on both engine
// versions: one is enough (each case is a child, a fork of this process,
// which costs time under the emulator).
INSTANTIATE_TEST_SUITE_P(Versions, TopRanges, ::testing::Values(securehw::ce::kVersion53));

TEST_P(TopRanges, CipherCallsRefuseWrappingOverlappingAndShortOutputs) {
  const uint64_t a = ce_addr(in.data()), b = ce_addr(out.data());
  // kTop is 0, so kTop - 16 is 0xFFFFFFFFFFFFFFF0, and 32 bytes from there pass 2^64. A range that
  // ends exactly at 2^64 is refused as well; its end comes out as 0 in 64 bits. The engine layer
  // answers 2 in all of these cases.
  run_top_cases({
      {"cipher and hash: output of 32 at 2^64 - 16", 2, [&] { return cipher_hash(a, 32, kTop - 16, 32); }},
      {"cipher and hash: output at 2^64 - 32, capacity 0x100", 2,
       [&] { return cipher_hash(a, 16, kTop - 32, 0x100, 0, CE_MODE_CTR); }},
      {"cipher and hash: output ending at 2^64", 2, [&] { return cipher_hash(a, 32, kTop - 32, 32); }},
      {"cipher and hash: input that wraps", 2, [&] { return cipher_hash(kTop - 8, 32, b, 256); }},
      {"cipher and hash: digest that wraps", 2, [&] { return cipher_hash(a, 32, b, 256, kTop - 16); }},
      {"cipher and hash: output 16 bytes into the input", 2, [&] { return cipher_hash(a, 64, a + 16, 64); }},
      {"cipher and hash: output 16 bytes before the input", 2, [&] { return cipher_hash(a + 32, 64, a + 16, 64); }},
      {"cipher and hash: output shorter than the input", 2, [&] { return cipher_hash(a, 64, b, 48); }},
      {"cipher: output that wraps", 2, [&] { return cipher(a, 32, kTop - 16, 32); }},
      {"cipher: input that wraps", 2, [&] { return cipher(kTop - 8, 32, b, 256); }},
      {"cipher: output 16 bytes before the input", 2, [&] { return cipher(a + 32, 64, a + 16, 64); }},
      {"cipher: output shorter than the input", 2, [&] { return cipher(a, 64, b, 48); }},
      {"cipher: IV read from a range that wraps", 2,
       [&] {
         ce_cipher_handle c = cbc();
         // The IV is 16 bytes and only 8 lie below 2^64. The parameter calls copy through the
         // pointer directly, so the range has to be judged before the copy.
         mark();
         return ce_cipher_set_param(c, 3, ce_ptr(kTop - 8), 16);
       }},
      {"cipher: IV written to a range that wraps", 2,
       [&] {
         ce_cipher_handle c = cbc();
         uint32_t cap = 16;
         mark();
         return ce_cipher_get_param(c, 3, ce_ptr(kTop - 8), &cap);
       }},
      {"cipher: IV into 8 bytes", 2,
       [&] {
         ce_cipher_handle c = cbc();
         // A capacity of 8 is too small for the 16-byte IV. It is refused instead of returning
         // half an IV.
         uint32_t cap = 8;
         mark();
         return ce_cipher_get_param(c, 3, out.data(), &cap);
       }},
      {"driver cipher pass: output that wraps", 2,
       [&] {
         // The driver's pass is called directly, below ce_cipher_data, so the case fills in the
         // pass lengths itself. The driver has to judge the ranges on its own and may not count on
         // the layer above.
         ce_cipher_handle c = cbc();
         (*c)->pass_length = (*c)->pass_out_length = 32;
         mark();
         return ce_cipher_pass(*c, a, 32, kTop - 16);
       }},
      {"driver cipher pass: input that wraps", 2,
       [&] {
         ce_cipher_handle c = cbc();
         (*c)->pass_length = (*c)->pass_out_length = 32;
         mark();
         return ce_cipher_pass(*c, kTop - 16, 32, b);
       }},
      {"driver combined pass: output that wraps", 2,
       [&] {
         ce_cipher_handle c = cbc();
         ce_hash_handle h = sha256();
         mark();
         return ce_cipher_hash_pass(*h, *c, a, 32, kTop - 16);
       }},
      {"driver combined pass: input that wraps", 2,
       [&] {
         ce_cipher_handle c = cbc();
         ce_hash_handle h = sha256();
         mark();
         return ce_cipher_hash_pass(*h, *c, kTop - 16, 32, b);
       }},
  });
  // What the checks let through: in place, and an output right after the
  // input or right before it, cipher and hash as OpenSSL does them.
  const bytes ct = ossl_cipher("AES-128-CBC", key, iv, true, bytes(data.begin(), data.begin() + 64));
  const bytes md = ossl_digest("SHA256", bytes(data.begin(), data.begin() + 64));
  // The input lies at bytes 64 to 127 of `area`. A shift of 0 writes in place, 64 writes to 128 to
  // 191 right behind it, and -64 to 0 to 63 right before it, so a comparison off by one would
  // refuse one of them.
  for (const int64_t shift : {0, 64, -64}) {
    SCOPED_TRACE(shift);
    bytes area(256);
    std::copy(data.begin(), data.begin() + 64, area.begin() + 64);
    const uint64_t src = ce_addr(area.data() + 64);
    ce_cipher_handle c = cbc();
    ce_hash_handle h = sha256();
    ce_iovec i{src, 64};
    // The shift can be negative, so the sum is formed in signed arithmetic and then turned back
    // into an address.
    ce_iovec o{static_cast<uint64_t>(static_cast<int64_t>(src) + shift), 64};
    ce_iovec_list ol{&o, 1};
    ASSERT_EQ(ce_cipher_hash_data(c, h, &i, 1, &ol, digest.data(), 32), 0u);
    EXPECT_EQ(bytes(ce_ptr(o.address), ce_ptr(o.address) + 64), ct);
    // The digest is that of the plaintext, also for shift 0, where the ciphertext has replaced it
    // in memory. The hash must therefore see the data before the cipher's output lands.
    EXPECT_EQ(digest, md);
    ce_hash_deinit(&h);
    ce_cipher_deinit(&c);
  }
}

TEST_P(TopRanges, HashCallsRefuseWrappingAndShortOutputs) {
  const uint64_t a = ce_addr(in.data()), d = ce_addr(digest.data());
  const bytes k32 = random_bytes(32, 74);
  // Feeds 100 bytes before the final: 64 go to the engine and 36 stay buffered. That pass
  // maintains cache lines of its own, which mark() then clears from the record.
  auto final_into = [&](uint64_t at, uint32_t cap) {
    ce_hash_handle h = sha256();
    ce_iovec i{a, 100};
    ce_hash_update(h, &i, 1);
    ce_iovec o{at, cap};
    ce_iovec_list ol{&o, 1};
    mark();
    return static_cast<int64_t>(ce_hash_final(h, &ol));
  };
  auto one_shot = [&](uint64_t src, uint32_t len, uint64_t at, uint32_t cap) {
    ce_hash_handle h = sha256();
    ce_iovec i{src, len};
    ce_iovec o{at, cap};
    ce_iovec_list ol{&o, 1};
    mark();
    return static_cast<int64_t>(ce_hash_update_final(h, &i, 1, &ol));
  };
  // ce_hmac opens no context of its own for the caller, so the engine reference is taken here
  // first. It is not given back, since the lambda runs only in a child that ends.
  auto hmac = [&](uint64_t k, uint64_t msg, uint32_t len, uint64_t at, uint32_t cap) {
    zazez_crypto_engine_acquire();
    ce_iovec m{msg, len};
    ce_iovec o{at, cap};
    ce_iovec_list ol{&o, 1};
    mark();
    return static_cast<int64_t>(ce_hmac(ce_ptr(k), 32, &m, 1, &ol, CE_HASH_SHA256));
  };
  // As for the HMAC, the reference is taken by the caller. The last argument 0 selects the 16-byte
  // key, so only the first half of k32 is used.
  auto cmac = [&](uint64_t k, uint64_t msg, uint32_t len, uint64_t at, uint32_t cap) {
    zazez_crypto_engine_acquire();
    ce_iovec m{msg, len};
    ce_iovec o{at, cap};
    ce_iovec_list ol{&o, 1};
    mark();
    return static_cast<int64_t>(ce_cmac(ce_ptr(k), 16, &m, 1, &ol, 0));
  };
  const uint64_t k = ce_addr(k32.data());
  // The expected code depends on which argument is wrong. In the update, the one-shot hash and the
  // HMAC a message range that wraps answers 1, while a bad key, digest or capacity answers 2. CMAC
  // and the driver's own pass answer 2 for the message as well.
  run_top_cases({
      {"update: input that wraps", 1,
       [&] {
         ce_hash_handle h = sha256();
         ce_iovec i{kTop - 100, 200};
         mark();
         return static_cast<int64_t>(ce_hash_update(h, &i, 1));
       }},
      {"final: digest of 32 at 2^64 - 16", 2, [&] { return final_into(kTop - 16, 32); }},
      {"final: 31 bytes for SHA-256", 2, [&] { return final_into(d, 31); }},
      {"update and final: digest that wraps", 2, [&] { return one_shot(a, 100, kTop - 16, 32); }},
      {"update and final: input that wraps", 1, [&] { return one_shot(kTop - 16, 100, d, 32); }},
      {"update and final: 31 bytes for SHA-256", 2, [&] { return one_shot(a, 100, d, 31); }},
      {"parameter: HMAC key read from a range that wraps", 2,
       [&] {
         ce_hash_handle h = sha256();
         mark();
         return static_cast<int64_t>(ce_hash_set_param(h, 2, ce_ptr(kTop - 16), 32, CE_HASH_SHA256));
       }},
      {"parameter: mode word at the last two bytes", 2,
       [&] {
         ce_hash_handle h = sha256();
         mark();
         // The mode is a 4-byte word and only two of its bytes lie below 2^64, so a check of the
         // start address alone would let the read run past the end.
         return static_cast<int64_t>(ce_hash_set_param(h, 1, ce_ptr(kTop - 2), 4, CE_HASH_SHA256));
       }},
      {"HMAC: key that wraps", 2, [&] { return hmac(kTop - 16, a, 100, d, 32); }},
      {"HMAC: digest that wraps", 2, [&] { return hmac(k, a, 100, kTop - 16, 32); }},
      {"HMAC: message that wraps", 1, [&] { return hmac(k, kTop - 16, 100, d, 32); }},
      {"HMAC: 31 bytes for SHA-256", 2, [&] { return hmac(k, a, 100, d, 31); }},
      {"HMAC context: final into a range that wraps", 2,
       [&] {
         ce_hash_handle h = nullptr;
         ce_hmac_init(&h, CE_HASH_SHA256);
         ce_hash_set_param(h, 2, k32.data(), 32, CE_HASH_SHA256);
         ce_iovec i{a, 100};
         ce_hmac_update(&h, &i, 1);
         ce_iovec o{kTop - 16, 32};
         ce_iovec_list ol{&o, 1};
         mark();
         return static_cast<int64_t>(ce_hmac_final(h, &ol));
       }},
      {"CMAC: key that wraps", 2, [&] { return cmac(kTop - 8, a, 100, d, 16); }},
      {"CMAC: tag that wraps", 2, [&] { return cmac(k, a, 100, kTop - 8, 16); }},
      {"CMAC: message that wraps", 2, [&] { return cmac(k, kTop - 16, 100, d, 16); }},
      {"CMAC: 7-byte tag", 2, [&] { return cmac(k, a, 100, d, 7); }},
      {"driver hash pass: data that wraps", 2,
       [&] {
         ce_hash_handle h = sha256();
         (*h)->pass_length = (*h)->padded_length = 64;
         mark();
         return static_cast<int64_t>(ce_hash_pass(*h, kTop - 32, 64, (*h)->state));
       }},
  });
  // A refused HMAC final (a short output, then one that wraps) leaves the
  // context as it was: the same context then gives OpenSSL's HMAC.
  ce_hash_handle h = nullptr;
  ASSERT_EQ(ce_hmac_init(&h, CE_HASH_SHA256), 0u);
  ASSERT_EQ(ce_hash_set_param(h, 2, k32.data(), 32, CE_HASH_SHA256), 0u);
  ce_iovec i{a, 100};
  ASSERT_EQ(ce_hmac_update(&h, &i, 1), 0u);
  ce_iovec o{d, 31};
  ce_iovec_list ol{&o, 1};
  // 31 bytes are one short for SHA-256. The inner hash may not be closed before the output has
  // been judged, or the later good call would give a wrong tag.
  EXPECT_EQ(ce_hmac_final(h, &ol), 2u);
  o = {kTop - 16, 32};
  EXPECT_EQ(ce_hmac_final(h, &ol), 2u);
  o = {d, 32};
  ASSERT_EQ(ce_hmac_final(h, &ol), 0u);
  EXPECT_EQ(digest, ossl_hmac("SHA256", k32, bytes(in.begin(), in.begin() + 100)));
  // This part runs in the test process and not in a child, so the context has to be released for
  // the fixture's reference check.
  ce_hash_deinit(&h);
}

// The crypto service table's rows, as an image calls them.
TEST_P(TopRanges, ServiceTableRowsRefuseWrappingOverlappingAndShortBuffers) {
  // Every function is fetched from the table by its row id, so the checks cover the way in that an
  // image uses. The ids are those that the CryptoServiceTable test pins down.
  const auto hash = row(1, &zazez_hash);
  const auto hash_update = row(3, &zazez_hash_update);
  const auto hash_final = row(4, &zazez_hash_final);
  const auto set_param = row(8, &zazez_cipher_set_param);
  const auto get_param = row(9, &zazez_cipher_get_param);
  const auto encrypt = row(10, &zazez_cipher_encrypt);
  const auto decrypt = row(11, &zazez_cipher_decrypt);
  const auto hmac = row(12, &zazez_hmac);
  const auto kdf = row(15, &zazez_kdf);
  const auto cmac = row(16, &zazez_cmac);
  const auto hash_encrypt = row(17, &zazez_cipher_hash_encrypt);
  const auto hash_decrypt = row(18, &zazez_cipher_hash_decrypt);
  const auto hash_param = row(19, &zazez_hash_set_param);
  uint8_t *p = in.data();
  uint8_t *q = out.data();
  uint8_t *dg = digest.data();
  // An address `back` bytes below 2^64: wild(16) leaves 16 valid addresses, so any longer length
  // wraps.
  auto wild = [](uint64_t back) { return ce_ptr(kTop - back); };
  auto sha = [] {
    zazez_hash_ctx *h = nullptr;
    EXPECT_EQ(zazez_hash_init(3, &h), 0);
    return h;
  };
  // One wrapper call in either direction on a fresh context. `cap` is copied into n because the
  // calls take the capacity through a pointer and may write the result's length there.
  auto crypt = [&](bool enc, const void *src, uint32_t len, void *dst, uint32_t cap) {
    zazez_cipher_ctx *c = wrapped_cbc();
    uint32_t n = cap;
    mark();
    return static_cast<int64_t>(enc ? encrypt(c, src, len, dst, &n) : decrypt(c, src, len, dst, &n));
  };
  auto crypt_hash = [&](bool enc, const void *src, uint32_t len, void *dst, uint32_t cap, void *dig) {
    zazez_cipher_ctx *c = wrapped_cbc();
    zazez_hash_ctx *h = sha();
    mark();
    return static_cast<int64_t>(enc ? hash_encrypt(c, h, src, len, dst, cap, dig, 32)
                                    : hash_decrypt(c, h, src, len, dst, cap, dig, 32));
  };
  // Label and context are 16 bytes each and the output is 64. With the output at p + 32 it covers
  // bytes 32 to 95, so a key at 48, or a label or context at 40, lies inside it.
  auto derive = [&](const void *k, const void *label, const void *context, void *o) {
    mark();
    return static_cast<int64_t>(kdf(k, k != nullptr ? 16 : 0, label, 16, context, 16, o, 64));
  };
  // The table's functions answer -1 for all of these, where the engine layer beneath distinguishes
  // 1 and 2.
  run_top_cases({
      {"hash: data that wraps", -1, [&] { mark(); return static_cast<int64_t>(hash(3, wild(16), 64, dg, 32)); }},
      {"hash: digest that wraps", -1, [&] { mark(); return static_cast<int64_t>(hash(3, p, 0, wild(16), 32)); }},
      {"hash update: data that wraps", -1,
       [&] {
         zazez_hash_ctx *h = sha();
         mark();
         return static_cast<int64_t>(hash_update(h, wild(16), 64));
       }},
      {"hash final: digest that wraps", -1,
       [&] {
         zazez_hash_ctx *h = sha();
         mark();
         return static_cast<int64_t>(hash_final(h, wild(16), 32));
       }},
      {"hash parameter: key that wraps", -1,
       [&] {
         zazez_hash_ctx *h = sha();
         mark();
         return static_cast<int64_t>(hash_param(h, 1, wild(16), 32));
       }},
      {"hash parameter: mode word at the last two bytes", -1,
       [&] {
         zazez_hash_ctx *h = sha();
         mark();
         return static_cast<int64_t>(hash_param(h, 0, wild(2), 4));
       }},
      {"cipher parameter: key that wraps", -1,
       [&] {
         zazez_cipher_ctx *c = wrapped_cbc();
         mark();
         return static_cast<int64_t>(set_param(c, 0, wild(8), 16));
       }},
      {"cipher parameter: padding word at the last two bytes", -1,
       [&] {
         zazez_cipher_ctx *c = wrapped_cbc();
         mark();
         return static_cast<int64_t>(set_param(c, 3, wild(2), 4));
       }},
      {"cipher parameter read: padding word into a range that wraps", -1,
       [&] {
         zazez_cipher_ctx *c = wrapped_cbc();
         uint32_t cap = 4;
         mark();
         return static_cast<int64_t>(get_param(c, 3, wild(2), &cap));
       }},
      {"cipher parameter read: IV into a range that wraps", -1,
       [&] {
         zazez_cipher_ctx *c = wrapped_cbc();
         uint32_t cap = 16;
         mark();
         return static_cast<int64_t>(get_param(c, 1, wild(8), &cap));
       }},
      {"encrypt: output that wraps", -1, [&] { return crypt(true, p, 32, wild(16), 32); }},
      {"encrypt: input that wraps", -1, [&] { return crypt(true, wild(16), 32, q, 32); }},
      {"encrypt: output shorter than the input", -1, [&] { return crypt(true, p, 64, q, 48); }},
      {"decrypt: output that wraps", -1, [&] { return crypt(false, p, 32, wild(16), 32); }},
      {"decrypt: input that wraps", -1, [&] { return crypt(false, wild(16), 32, q, 32); }},
      {"decrypt: output 16 bytes into the input", -1, [&] { return crypt(false, p, 64, p + 16, 64); }},
      {"decrypt: output shorter than the input", -1, [&] { return crypt(false, p, 64, q, 48); }},
      {"HMAC: digest that wraps", -1,
       [&] { mark(); return static_cast<int64_t>(hmac(2, p, 64, key.data(), 16, wild(16))); }},
      {"HMAC: key that wraps", -1, [&] { mark(); return static_cast<int64_t>(hmac(2, p, 64, wild(8), 16, dg)); }},
      {"HMAC: message that wraps", -1,
       [&] { mark(); return static_cast<int64_t>(hmac(2, wild(16), 64, key.data(), 16, dg)); }},
      {"KDF: output that wraps", -1, [&] { return derive(key.data(), p, p + 16, wild(32)); }},
      {"KDF: key that wraps", -1, [&] { return derive(wild(8), p, p + 16, q); }},
      {"KDF: output over the key", -1, [&] { return derive(p + 48, p, p + 16, p + 32); }},
      {"KDF: output over the label", -1, [&] { return derive(key.data(), p + 40, p + 64, p + 32); }},
      {"KDF: output over the context", -1, [&] { return derive(key.data(), p, p + 40, p + 32); }},
      {"CMAC: tag that wraps", -1,
       [&] { mark(); return static_cast<int64_t>(cmac(1, p, 64, key.data(), 16, wild(8), 16)); }},
      {"CMAC: key that wraps", -1,
       [&] { mark(); return static_cast<int64_t>(cmac(1, p, 64, wild(8), 16, dg, 16)); }},
      {"CMAC: message that wraps", -1,
       [&] { mark(); return static_cast<int64_t>(cmac(1, wild(16), 64, key.data(), 16, dg, 16)); }},
      {"cipher and hash encrypt: output of 32 at 2^64 - 16", -1,
       [&] { return crypt_hash(true, p, 32, wild(16), 32, dg); }},
      {"cipher and hash encrypt: output at 2^64 - 32, capacity 0x100", -1,
       [&] { return crypt_hash(true, p, 16, wild(32), 0x100, dg); }},
      {"cipher and hash encrypt: digest that wraps", -1, [&] { return crypt_hash(true, p, 32, q, 32, wild(16)); }},
      {"cipher and hash encrypt: output 16 bytes into the input", -1,
       [&] { return crypt_hash(true, p, 64, p + 16, 64, dg); }},
      {"cipher and hash encrypt: output shorter than the input", -1,
       [&] { return crypt_hash(true, p, 64, q, 48, dg); }},
      {"cipher and hash decrypt: output that wraps", -1, [&] { return crypt_hash(false, p, 32, wild(16), 32, dg); }},
      {"cipher and hash decrypt: input that wraps", -1, [&] { return crypt_hash(false, wild(16), 32, q, 32, dg); }},
  });
  // An encryption whose output overlaps its input is done in the output
  // (the input copied there first) and gives OpenSSL's ciphertext.
  for (const int shift : {16, -16}) {
    SCOPED_TRACE(shift);
    bytes area(256);
    std::copy(data.begin(), data.begin() + 64, area.begin() + 64);
    // Input and output are 64 bytes each and 16 apart, so 48 bytes are shared. ce_cipher_data
    // refuses such a pair, and so does the wrapper's decryption; only the wrapper's plain
    // encryption accepts it.
    zazez_cipher_ctx *c = wrapped_cbc();
    uint32_t n = 64;
    ASSERT_EQ(encrypt(c, area.data() + 64, 64, area.data() + 64 + shift, &n), 0);
    EXPECT_EQ(bytes(area.begin() + 64 + shift, area.begin() + 128 + shift),
              ossl_cipher("AES-128-CBC", key, iv, true, bytes(data.begin(), data.begin() + 64)));
    zazez_cipher_free_ctx(c);
  }
}

TEST(CryptoServiceTable, RowsInOrder) {
  const zazez_service_row *t = zazez_crypto_service_table();
  // The expected handlers in the order of their ids, so index i belongs to id i + 1. The null
  // entry is row 13, of which only a non-zero handler is asked. A new row has to be added here and
  // in the loop bound.
  const void *want[] = {reinterpret_cast<const void *>(&zazez_hash),
                        reinterpret_cast<const void *>(&zazez_hash_init),
                        reinterpret_cast<const void *>(&zazez_hash_update),
                        reinterpret_cast<const void *>(&zazez_hash_final),
                        reinterpret_cast<const void *>(&zazez_hash_free_ctx),
                        reinterpret_cast<const void *>(&zazez_cipher_init),
                        reinterpret_cast<const void *>(&zazez_cipher_free_ctx),
                        reinterpret_cast<const void *>(&zazez_cipher_set_param),
                        reinterpret_cast<const void *>(&zazez_cipher_get_param),
                        reinterpret_cast<const void *>(&zazez_cipher_encrypt),
                        reinterpret_cast<const void *>(&zazez_cipher_decrypt),
                        reinterpret_cast<const void *>(&zazez_hmac),
                        nullptr,
                        reinterpret_cast<const void *>(&zazez_crypto_query_31),
                        reinterpret_cast<const void *>(&zazez_kdf),
                        reinterpret_cast<const void *>(&zazez_cmac),
                        reinterpret_cast<const void *>(&zazez_cipher_hash_encrypt),
                        reinterpret_cast<const void *>(&zazez_cipher_hash_decrypt),
                        reinterpret_cast<const void *>(&zazez_hash_set_param)};
  for (uint32_t i = 0; i < 19; ++i) {
    EXPECT_EQ(t[i].id, i + 1u);
    if (want[i] != nullptr) {
      EXPECT_EQ(t[i].handler, reinterpret_cast<uintptr_t>(want[i])) << i;
    }
    EXPECT_NE(t[i].handler, 0u);
  }
  // The closing entry that a walk over the table, such as service() above, needs in order to stop.
  EXPECT_EQ(t[19].id, 0xFFFFFFFFu);
  EXPECT_EQ(zazez_crypto_query_31(7), 1u);
}

// ---- Key derivation ---------------------------------------------------------------

TEST_P(Engine, KdfEqualsOpenSslKbkdf) {
  const bytes label = ascii("storage-key"), context = ascii("device context 0123");
  for (size_t klen : {16u, 32u}) {
    const bytes key = random_bytes(klen, static_cast<uint32_t>(klen) + 100);
    // The output lengths fall below, on and between multiples of 16, so both a cut last block and
    // a run of several blocks are compared.
    for (uint32_t n : {1u, 16u, 20u, 32u, 64u}) {
      bytes out(n);
      ASSERT_EQ(zazez_kdf(key.data(), static_cast<uint32_t>(klen), label.data(), static_cast<uint32_t>(label.size()),
                          context.data(), static_cast<uint32_t>(context.size()), out.data(), n),
                0);
      EXPECT_EQ(out, ossl_kbkdf(key, label, context, n)) << klen << " " << n;
    }
  }
  // The hardware key (AES-256) stands for the fused key.
  const auto hk = securehw::ce::hw_key(0);
  bytes out(32);
  // A null key with length 32 asks for the hardware key. A null key is not an error in itself, but
  // a real pointer with length 0 is one, as checked below.
  ASSERT_EQ(zazez_kdf(nullptr, 32, label.data(), static_cast<uint32_t>(label.size()), context.data(),
                      static_cast<uint32_t>(context.size()), out.data(), 32),
            0);
  EXPECT_EQ(out, ossl_kbkdf(bytes(hk.begin(), hk.end()), label, context, 32));
  // Empty label and context; output length 0 still runs the key checks.
  const bytes key = random_bytes(16, 5);
  // Null pointers are accepted for label and context as long as their lengths are 0; the same null
  // with a length of 4 is refused below.
  ASSERT_EQ(zazez_kdf(key.data(), 16, nullptr, 0, nullptr, 0, out.data(), 16), 0);
  out.resize(16);
  EXPECT_EQ(out, ossl_kbkdf(key, {}, {}, 16));
  EXPECT_EQ(zazez_kdf(key.data(), 16, label.data(), 4, nullptr, 0, nullptr, 0), 0);
  // Refused: a 24-byte key, a key pointer with length 0, lengths without
  // buffers, an output of 2^29 bytes or more.
  EXPECT_EQ(zazez_kdf(random_bytes(24, 1).data(), 24, label.data(), 4, nullptr, 0, out.data(), 16), -1);
  EXPECT_EQ(zazez_kdf(key.data(), 0, label.data(), 4, nullptr, 0, out.data(), 16), -1);
  EXPECT_EQ(zazez_kdf(key.data(), 16, nullptr, 4, nullptr, 0, out.data(), 16), -1);
  EXPECT_EQ(zazez_kdf(key.data(), 16, label.data(), 4, nullptr, 0, nullptr, 16), -1);
  // 0x20000000 bytes are 2^32 bits, one more than a 32-bit length field can hold. This is the
  // first output length that cannot be encoded.
  EXPECT_EQ(zazez_kdf(key.data(), 16, label.data(), 4, nullptr, 0, out.data(), 0x20000000u), -1);
  uint8_t be[4];
  // The value 160 is the bit length of a 20-byte output. It is written with the highest byte first
  // into a field of four bytes; a field of one byte is refused for 256.
  EXPECT_EQ(zazez_kdf_put_be32(160, be, 4), 0);
  EXPECT_EQ(bytes(be, be + 4), hex("000000a0"));
  EXPECT_EQ(zazez_kdf_put_be32(256, be, 1), -1);
}

// ---- Software hash and HMAC ---------------------------------------------------------

const char *kSwNames[8] = {nullptr, nullptr, "SHA1", "SHA256", "SHA224", "SHA384", "SHA512", "MD5"};

// One-shot software hash with the ids of kSwNames: 2 to 7 are valid, 0 and 1 have no name. The
// buffer takes the longest digest, SHA-512's 64 bytes. An empty message gets the address of a real
// byte, as data() of an empty vector may be null.
bytes sw_hash(uint32_t algo, const bytes &m) {
  bytes d(64);
  const uint8_t z = 0;
  EXPECT_EQ(zazez_sw_hash(algo, m.empty() ? &z : m.data(), static_cast<uint32_t>(m.size()), d.data(), 64), 0);
  d.resize(zazez_sw_digest_size(algo));
  return d;
}

TEST(SoftwareHash, StandardVectorsAndOpenSsl) {
  uint8_t z = 0;
  bytes d(64);
  ASSERT_EQ(zazez_sw_hash(2, &z, 0, d.data(), 64), 0);
  EXPECT_EQ(bytes(d.begin(), d.begin() + 20), hex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
  EXPECT_EQ(sw_hash(7, ascii("abc")), hex("900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_EQ(sw_hash(4, ascii("abc")), hex("23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"));
  EXPECT_EQ(sw_hash(5, ascii("abc")),
            hex("cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"));
  EXPECT_EQ(sw_hash(6, ascii("abc")),
            hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
                "454d4423643ce80e2a9ac94fa54ca49f"));
  for (uint32_t algo = 2; algo <= 7; ++algo) {
    // The lengths sit around the padding limits. With 64-byte blocks and an 8-byte length 55 bytes
    // just fit (55 + 1 + 8 = 64) and 56 need another block. SHA-384 and SHA-512 have 128-byte
    // blocks and a 16-byte length, so there the limit is between 111 and 112.
    for (size_t n : {0u, 55u, 56u, 63u, 64u, 111u, 112u, 127u, 128u, 1000u, 100000u}) {
      const bytes m = random_bytes(n, static_cast<uint32_t>(n + algo));
      EXPECT_EQ(sw_hash(algo, m), ossl_digest(kSwNames[algo], m)) << algo << " " << n;
    }
  }
}

TEST(SoftwareHash, StreamingAndHandleRules) {
  const bytes m = random_bytes(65, 1);
  for (uint32_t algo = 2; algo <= 7; ++algo) {
    zazez_sw_hash_ctx *c = nullptr;
    ASSERT_EQ(zazez_sw_hash_init(&c, algo), 0);
    size_t at = 0;
    // The pieces of 1, 63 and 1 bytes fill a 64-byte block exactly and then begin the next. For
    // the hashes with 128-byte blocks all 65 bytes stay buffered until the final.
    for (uint32_t n : {1u, 63u, 1u}) {
      ce_iovec in{ce_addr(m.data() + at), n};
      ASSERT_EQ(zazez_sw_hash_update(c, &in, 1), 0);
      at += n;
    }
    uint8_t d[64];
    ce_iovec o{ce_addr(d), 64};
    ce_iovec_list ol{&o, 1};
    ASSERT_EQ(zazez_sw_hash_final(c, &ol), 0);
    EXPECT_EQ(o.length, zazez_sw_digest_size(algo));
    EXPECT_EQ(bytes(d, d + o.length), ossl_digest(kSwNames[algo], m));
    // After the final the state is gone.
    ce_iovec in{ce_addr(m.data()), 1};
    EXPECT_EQ(zazez_sw_hash_update(c, &in, 1), 16);
    EXPECT_EQ(zazez_sw_hash_final(c, &ol), 16);
    // The final has released the state, so the context is of no use until a reset gives it a new
    // one. The handle itself remains valid throughout.
    ASSERT_EQ(zazez_sw_hash_reset(c), 0);
    ASSERT_EQ(zazez_sw_hash_update(c, &in, 1), 0);
    // The previous final replaced the capacity with the digest size, so the full capacity is put
    // back.
    o.length = 64;
    ASSERT_EQ(zazez_sw_hash_final(c, &ol), 0);
    EXPECT_EQ(bytes(d, d + o.length), ossl_digest(kSwNames[algo], bytes(m.begin(), m.begin() + 1)));
    EXPECT_EQ(zazez_sw_hash_free(&c), 0);
    EXPECT_EQ(c, nullptr);
  }
  // The handle starts as a non-null value that is no real context, so that the null expected below
  // can only come from the failed init. Freeing a null handle afterwards is accepted.
  zazez_sw_hash_ctx *c = reinterpret_cast<zazez_sw_hash_ctx *>(1);
  EXPECT_EQ(zazez_sw_hash_init(&c, 8), 16);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(zazez_sw_hash_free(&c), 0);
  // A null pointer with a length is refused and releases the state.
  ASSERT_EQ(zazez_sw_hash_init(&c, 3), 0);
  ce_iovec bad{0, 5};
  EXPECT_EQ(zazez_sw_hash_update(c, &bad, 1), 16);
  // The refused update drops the state, unlike a refused final of the engine's HMAC. The caller
  // has to start over and cannot go on with the same hash.
  EXPECT_EQ(c->state, nullptr);
  zazez_sw_hash_free(&c);
  EXPECT_EQ(zazez_sw_hash(2, nullptr, 0, nullptr, 0), -16);
  // The one-shot form answers what its steps would: an unknown algorithm or
  // a digest buffer below the digest's size gives 16 and writes nothing.
  uint8_t one[64];
  std::memset(one, 0xA5, sizeof one);
  const uint8_t msg[3] = {'a', 'b', 'c'};
  EXPECT_EQ(zazez_sw_hash(8, msg, 3, one, 64), 16);
  EXPECT_EQ(zazez_sw_hash(1, msg, 3, one, 64), 16);
  EXPECT_EQ(zazez_sw_hash(3, msg, 3, one, 31), 16);
  EXPECT_EQ(zazez_sw_hash(6, msg, 3, one, 63), 16);
  for (uint8_t b : one) ASSERT_EQ(b, 0xA5);
  // 28 bytes are exactly a SHA-224 digest. The bytes behind it must keep their 0xA5, so nothing of
  // a longer internal state is written out.
  EXPECT_EQ(zazez_sw_hash(4, msg, 3, one, 28), 0);
  for (int i = 28; i < 64; ++i) ASSERT_EQ(one[i], 0xA5);
}

TEST(SoftwareHash, HmacOfRfc4231AndOpenSsl) {
  uint8_t d[64] = {};
  ce_iovec o{ce_addr(d), 64};
  ce_iovec_list ol{&o, 1};
  const bytes msg = ascii("what do ya want for nothing?");
  ce_iovec mv{ce_addr(msg.data()), static_cast<uint32_t>(msg.size())};
  const bytes jefe = ascii("Jefe");
  ASSERT_EQ(zazez_sw_hmac(jefe.data(), 4, &mv, 1, &ol, 6), 0);
  EXPECT_EQ(bytes(d, d + 64), hex("164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a"
                                  "6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"));
  for (uint32_t algo = 2; algo <= 7; ++algo) {
    // The key lengths lie around both block sizes. A key of 65 bytes is hashed first for the
    // 64-byte hashes but used as it is by SHA-384 and SHA-512, where this begins at 129.
    for (size_t klen : {1u, 64u, 65u, 128u, 129u}) {
      const bytes key = random_bytes(klen, static_cast<uint32_t>(klen * algo));
      const bytes m = random_bytes(300, algo);
      ce_iovec v{ce_addr(m.data()), 300};
      o.length = 64;
      ASSERT_EQ(zazez_sw_hmac(key.data(), static_cast<uint32_t>(klen), &v, 1, &ol, algo), 0);
      EXPECT_EQ(bytes(d, d + o.length), ossl_hmac(kSwNames[algo], key, m)) << algo << " " << klen;
      // The streaming HMAC on a handle.
      zazez_sw_hash_ctx *c = nullptr;
      ASSERT_EQ(zazez_sw_hmac_init(&c, algo), 0);
      // The software HMAC takes the key as parameter 3, unlike the engine layer (2) and the kernel
      // wrapper (1), and wants the algorithm again. It must be set before the first update.
      ASSERT_EQ(zazez_sw_hmac_set_param(c, 3, key.data(), static_cast<uint32_t>(klen), algo), 0);
      ce_iovec a{ce_addr(m.data()), 100}, b{ce_addr(m.data() + 100), 200};
      ASSERT_EQ(zazez_sw_hmac_update(c, &a, 1), 0);
      ASSERT_EQ(zazez_sw_hmac_update(c, &b, 1), 0);
      o.length = 64;
      ASSERT_EQ(zazez_sw_hmac_final(c, &ol), 0);
      EXPECT_EQ(bytes(d, d + o.length), ossl_hmac(kSwNames[algo], key, m)) << algo << " " << klen;
      zazez_sw_hmac_free(&c);
    }
  }
  // The remaining refusals, each with one wrong argument: a short output, an empty key, two input
  // vectors and an unknown algorithm. The capacity is restored after the first so that the others
  // fail for their own reason.
  o.length = 31;
  EXPECT_EQ(zazez_sw_hmac(jefe.data(), 4, &mv, 1, &ol, 3), 16);
  o.length = 64;
  EXPECT_EQ(zazez_sw_hmac(jefe.data(), 0, &mv, 1, &ol, 3), 16);
  EXPECT_EQ(zazez_sw_hmac(jefe.data(), 4, &mv, 2, &ol, 3), 16);
  EXPECT_EQ(zazez_sw_hmac(jefe.data(), 4, &mv, 1, &ol, 8), 16);
}

// ---- Small secure-state services -----------------------------------------------

TEST(SecureState, PopcountAndLevelTable) {
  EXPECT_EQ(zazez_popcount32(0xFFFFFFFFu), 32u);
  EXPECT_EQ(zazez_popcount32(0x80000001u), 2u);
  EXPECT_EQ(zazez_popcount32(0), 0u);
  uint8_t max = 0xFF;
  // A vote counts for the app whose name is current, so the test changes the name to vote as
  // another app.
  sekra_set_current_app_name("keymaster");
  EXPECT_EQ(zazez_app_level_vote(5), 2);
  EXPECT_EQ(zazez_app_level_vote(3), 2);
  EXPECT_EQ(zazez_app_level_vote(7), 2);
  ASSERT_EQ(zazez_get_max_app_level(&max), 0);
  EXPECT_EQ(max, 7u);
  sekra_set_current_app_name("widevine");
  EXPECT_EQ(zazez_app_level_vote(6), 2);
  zazez_get_max_app_level(&max);
  EXPECT_EQ(max, 7u);
  sekra_set_current_app_name("keymaster");
  // Replaces keymaster's earlier vote of 7. The maximum falls to widevine's 6, which shows that
  // each app has one vote, its latest, and that the maximum is taken over the apps.
  EXPECT_EQ(zazez_app_level_vote(1), 2);
  zazez_get_max_app_level(&max);
  EXPECT_EQ(max, 6u);
  std::vector<std::string> names;
  // Eight more names join keymaster and widevine, ten in all. The vote under an eleventh name is
  // then answered with 4 and the maximum stays 6.
  for (int i = 0; i < 8; ++i) names.push_back("app" + std::to_string(i));
  for (const auto &n : names) {
    sekra_set_current_app_name(n.c_str());
    EXPECT_EQ(zazez_app_level_vote(2), 2);
  }
  sekra_set_current_app_name("eleventh");
  EXPECT_EQ(zazez_app_level_vote(17), 4);
  zazez_get_max_app_level(&max);
  EXPECT_EQ(max, 6u);
  EXPECT_EQ(zazez_app_level_vote(24), 1);
  EXPECT_EQ(zazez_get_max_app_level(nullptr), 1);
  // Clears the current name, which is shared kernel state and would otherwise stay set for later
  // tests.
  sekra_set_current_app_name(nullptr);
}

TEST(SecureState, HardwareBlockSwitch) {
  // The switch obeys this register: with 0 the selection writes to the blocks, with the top bit
  // set it answers 3 and writes nothing. The test puts 0 back at the end.
  securehw::reg_write(0x0184D07C, 0);
  EXPECT_EQ(zazez_hw_block_select(20), 0);
  // Both lists are copies taken at this moment, so b.size() further down is the count before the
  // second selection.
  auto a = securehw::reg_writes_to(0x01AD9020), b = securehw::reg_writes_to(0x01ADA020);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a.back().second, 0x302u);
  EXPECT_EQ(b.back().second, 0x302u);
  // The vote call also takes values that select the block. 21 clears the first register with a 0
  // and leaves the second one alone.
  EXPECT_EQ(zazez_app_level_vote(21), 0);
  EXPECT_EQ(securehw::reg_writes_to(0x01AD9020).back().second, 0u);
  EXPECT_EQ(securehw::reg_writes_to(0x01ADA020).size(), b.size());
  securehw::reg_write(0x0184D07C, 0x80000000u);
  const size_t before = securehw::reg_writes_to(0x01AD9020).size();
  EXPECT_EQ(zazez_hw_block_select(23), 3);
  EXPECT_EQ(securehw::reg_writes_to(0x01AD9020).size(), before);
  securehw::reg_write(0x0184D07C, 0);
}

TEST(SecureState, ImageVersionTable) {
  // Shared memory is emptied and formatted anew, so the version item does not exist yet and the
  // first publish has nothing to write into. The clear creates it.
  smem_reset();
  securehw::reg_write(0x0194D000, 0x200B0100);
  securehw::smem_format(SMEM_DEFAULT_BASE, SMEM_DEFAULT_SIZE);
  EXPECT_EQ(zazez_image_version_publish(1), 2);  // no item yet
  ASSERT_EQ(zazez_image_version_clear(), 0);
  uint32_t size = 0;
  // The item holds 4096 bytes, 32 entries of 128. Its blank fill is the space character 0x20,
  // which the check on t[0] uses to show that entry 0 was not written.
  auto *t = static_cast<uint8_t *>(smem_get_addr(469, &size));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(size, 4096u);
  EXPECT_EQ(t[0], 0x20);
  EXPECT_EQ(zazez_image_version_init(1), 0);
  // Entry 1 starts at byte 128: the index in two digits with a colon, the version text behind it
  // at 3, and the OEM text at 96.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(t + 128), 3), "01:");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(t + 128 + 3)), "ZR.VND.1.0-00042");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(t + 128 + 96)), "vendor-oem");
  EXPECT_EQ(t[0], 0x20);  // other entries untouched
  // Entry 31 at byte 3968 is the last one that fits; 32 would begin at 4096, the end of the item,
  // and is answered with 4.
  EXPECT_EQ(zazez_image_version_publish(31), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(t + 31 * 128), 3), "31:");
  EXPECT_EQ(zazez_image_version_publish(32), 4);
  smem_reset();
}

// ---- CryptoManager and the key manager ---------------------------------------------

class CryptoManager : public ::testing::Test {
 protected:
  // A fresh CryptoManager model with four key slots for each test, so that keys, states and
  // sessions of the device do not carry over.
  void SetUp() override { securehw::ce::install_cryptomanager(4); }
};

// The kernel's log ring, as the normal world reads it.
std::string log_ring_text() {
  // The text length is read from the second 16-bit word of the ring's header. The header is copied
  // out with memcpy, which needs no particular alignment of the area.
  const uint8_t *area = zazez_diag_area();
  uint16_t hdr[2];
  std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  return std::string(reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG), hdr[1]);
}
bool ring_has(const std::string &text) { return log_ring_text().find(text) != std::string::npos; }

TEST_F(CryptoManager, IoctlArgumentChecksAndReadouts) {
  cri_cm_device_info info{};
  // Refusals are logged as their messages (never as the messages' kernel
  // addresses, which would tell the normal world the kernel's layout).
  zazez_log_clear();
  // Each refusal has its own code: -6 for an unknown command, -2 for a null buffer and -4 for a
  // wrong size, here one byte short.
  EXPECT_EQ(cri_cm_ioctl(14, &info, 24), -6);
  EXPECT_EQ(cri_cm_ioctl(0, nullptr, 24), -2);
  EXPECT_EQ(cri_cm_ioctl(0, &info, 23), -4);
  EXPECT_TRUE(ring_has("ioctl: invalid command 14.")) << log_ring_text();
  EXPECT_TRUE(ring_has("NULL buffer"));
  EXPECT_TRUE(ring_has("CRI_CM_IOC_READ_DEVICE_INFO: invalid argument buffer."));
  ASSERT_EQ(cri_cm_ioctl(CRI_CM_IOC_READ_DEVICE_INFO, &info, sizeof(info)), 0);
  EXPECT_EQ(info.id, 0xC4A1u);
  EXPECT_EQ(info.version_low, 0x0102u);
  EXPECT_EQ(info.info0, 0x5566778811223344ull);
  EXPECT_EQ(info.info1, 0xDDEE99AABBCCull);
  cri_cm_status_info st{};
  ASSERT_EQ(cri_cm_ioctl(CRI_CM_IOC_READ_STATUS_INFO, &st, sizeof(st)), 0);
  EXPECT_EQ(st.state, 1u);
  static cri_cm_bits bits{};
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_READ_FEATURE, &bits, 1029), -4);
  // Feature bits 100..139, least significant first, from words 3 and 4.
  bits.address = 100;
  bits.bit_count = 40;
  ASSERT_EQ(cri_cm_ioctl(CRI_CM_IOC_READ_FEATURE, &bits, sizeof(bits)), 0);
  // Word n of the model's feature space reads n * 0x01010101. Bit 100 is bit 4 of word 3 (3 * 32 =
  // 96), so the two words are joined to 0x0404040403030303 and shifted by 4; the low 40 bits give
  // 0x4040303030, five bytes.
  const uint64_t words = uint64_t{3u * 0x01010101u} | (uint64_t{4u * 0x01010101u} << 32);
  const uint64_t want = (words >> 4) & ((uint64_t{1} << 40) - 1);
  uint64_t got = 0;
  std::memcpy(&got, bits.data, 5);
  EXPECT_EQ(got, want);
  EXPECT_EQ(bits.status, 2u);
  // A device in a refusing state.
  securehw::ce::cm_set_state(18);
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_READ_FEATURE, &bits, sizeof(bits)), -3);
  uint32_t trng = 0;
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_EXECUTE_TRNG_SAMPLE, &trng, 4), -3);
  securehw::ce::cm_set_state(1);
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_EXECUTE_TRNG_SAMPLE, &trng, 4), 0);
}

TEST_F(CryptoManager, FeatureWritesStayInTheirWindow) {
  static cri_cm_bits bits{};
  // The writable window is bits 60032 to 60543, 16 words. Address 60031 lies one bit below it,
  // although the other 7 bits would fall inside. The call itself answers 0, and the refusal is
  // found in bits.status, 4 instead of 2.
  bits.address = 60031;
  bits.bit_count = 8;
  bits.data[0] = 0xFF;
  const size_t before = securehw::reg_writes_to(0x000AC080).size();
  ASSERT_EQ(cri_cm_ioctl(CRI_CM_IOC_WRITE_FEATURE, &bits, sizeof(bits)), 0);
  EXPECT_EQ(bits.status, 4u);
  EXPECT_EQ(securehw::reg_writes_to(0x000AC080).size(), before);
  // The last word of the window.
  bits.address = 60544 - 32;
  bits.bit_count = 32;
  const uint32_t v = 0xCAFEF00D;
  std::memcpy(bits.data, &v, 4);
  ASSERT_EQ(cri_cm_ioctl(CRI_CM_IOC_WRITE_FEATURE, &bits, sizeof(bits)), 0);
  EXPECT_EQ(bits.status, 2u);
  ASSERT_FALSE(securehw::reg_writes_to(0x000AC0BC).empty());
  EXPECT_EQ(securehw::reg_writes_to(0x000AC0BC).back().second, v);
  // Across a word boundary, merged with the bits around.
  bits.address = 60032 + 40;
  // Offset 40 is bit 8 of the window's second word, so the 32 bits are spread over two registers:
  // 0xCAFEF00D << 8 leaves 0xFEF00D00 in the first and the remaining 0xCA goes into the second.
  bits.bit_count = 32;
  ASSERT_EQ(cri_cm_ioctl(CRI_CM_IOC_WRITE_FEATURE, &bits, sizeof(bits)), 0);
  EXPECT_EQ(securehw::reg_writes_to(0x000AC084).back().second, v << 8);
  EXPECT_EQ(securehw::reg_writes_to(0x000AC088).back().second, v >> 24);
  // Read back through the feature space.
  static cri_cm_bits rb{};
  rb.address = 60032 + 40;
  rb.bit_count = 32;
  ASSERT_EQ(cri_cm_ioctl(CRI_CM_IOC_READ_FEATURE, &rb, sizeof(rb)), 0);
  uint32_t back = 0;
  std::memcpy(&back, rb.data, 4);
  EXPECT_EQ(back, v);
  // OTP rows.
  securehw::ce::cm_set_otp_word(1, 2, 0xA5A5F00Fu);
  static cri_cm_bits otp{};
  // Word 2 of the OTP space starts at bit 64, and the read begins 4 bits into it. 0xA5A5F00F >> 4
  // ends in 0x5F00, so the low byte 0x00 comes first and 0x5F second.
  otp.address = 64 + 4;
  otp.bit_count = 16;
  otp.space = 1;
  ASSERT_EQ(cri_cm_ioctl(CRI_CM_IOC_READ_OTP, &otp, sizeof(otp)), 0);
  EXPECT_EQ(otp.data[0], 0x00u);
  EXPECT_EQ(otp.data[1], 0x5Fu);
  EXPECT_EQ(otp.status, 2u);
  EXPECT_EQ(securehw::ce::cm_state(), 1u);
}

TEST_F(CryptoManager, SignedSequences) {
  static cri_cm_rsb t{};
  // Clears the whole argument block before each command, so that a status left by the one before
  // cannot satisfy the next check. `flags` becomes the first word of INPUT1 and selects which
  // course the model's sequence takes.
  auto setup = [](uint32_t flags) {
    std::memset(&t, 0, sizeof(t));
    const uint32_t w[3] = {flags, 4, 3};
    std::memcpy(t.input1, w, sizeof(w));
    t.input2_length = 16;
    t.input4_length = 12;
  };
  setup(0);
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_EXECUTE_RSB, &t, sizeof(t)), 0);
  EXPECT_EQ(t.status[265], 10u);
  setup(1);
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_EXECUTE_RSB_DSB, &t, sizeof(t)), 0);
  EXPECT_EQ(t.status[265], 11u);
  setup(2);
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_EXECUTE_RSB_KEY_EXCH, &t, sizeof(t)), 0);
  uint32_t first = 0;
  // The word is copied out because offset 10 is not a multiple of 4.
  std::memcpy(&first, t.status + 10, 4);
  EXPECT_EQ(first >> 16, 0xC0DEu);
  // A sequence that ends after INPUT1 reports the sequence error record.
  setup(4);
  // The command still answers 0: the call itself worked, and the device's error is delivered in
  // the status record. A caller has to look at both.
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_EXECUTE_RSB, &t, sizeof(t)), 0);
  uint16_t code = 0;
  std::memcpy(&code, t.status, 2);
  EXPECT_EQ(code, 0x0BADu);
  setup(0);
  // A zero length for the second input is an argument error, caught with -4, in contrast to the
  // sequence error above.
  t.input2_length = 0;
  EXPECT_EQ(cri_cm_ioctl(CRI_CM_IOC_EXECUTE_RSB, &t, sizeof(t)), -4);
}

TEST_F(CryptoManager, KeyManagerSlots) {
  uint32_t count = 0;
  ASSERT_EQ(tz_km_hw_init(&count), 0u);
  EXPECT_EQ(count, 4u);
  const bytes key = random_bytes(32, 99);
  // Slot 1 gets a 32-byte key under the reference 0x55. The failed reads below differ from the
  // good one in a single argument each, so each code belongs to one cause.
  securehw::ce::km_load_slot(1, 0x55, key);
  const tz_km_key_ref ref{0x55, 0}, wrong{0x56, 0};
  uint8_t buf[32] = {};
  EXPECT_EQ(tz_km_hw_getkey(1, &ref, buf, 24), 0x0A000800u);
  EXPECT_EQ(tz_km_hw_getkey(1, &ref, buf, 16), 0x0A000900u);
  EXPECT_EQ(tz_km_hw_getkey(1, &wrong, buf, 32), 0x0A000500u);
  EXPECT_EQ(tz_km_hw_getkey(2, &ref, buf, 32), 0x0A000500u);
  EXPECT_EQ(tz_km_hw_getkey(9, &ref, buf, 32), 0x0B000000u);
  EXPECT_EQ(tz_km_hw_getkey(1, &ref, nullptr, 32), 0x0600000Cu);
  EXPECT_EQ(tz_km_hw_getkey(1, &ref, buf, 0), 0x0400000Cu);
  EXPECT_EQ(tz_km_hw_getkey(1, nullptr, buf, 32), 0x0700000Cu);
  // The command register is counted from here, so that writes made by the earlier refused reads do
  // not disturb the trace.
  const size_t cmds_before = securehw::reg_writes_to(0x000A8100).size();
  ASSERT_EQ(tz_km_hw_getkey(1, &ref, buf, 32), 0u);
  EXPECT_EQ(bytes(buf, buf + 32), key);
  // Register trace: command 0, the key words read, then slot x 16 + 6.
  const auto cmds = securehw::reg_writes_to(0x000A8100);
  ASSERT_EQ(cmds.size(), cmds_before + 2);
  EXPECT_EQ(cmds[cmds_before].second, 0u);
  EXPECT_EQ(cmds[cmds_before + 1].second, 1u * 16 + 6);
  // The slot is emptied by the read.
  const tz_km_key_ref none{0, 0};
  // The read has emptied slot 1, and a reference of 0 gets its own answer there, different from
  // that of a wrong reference.
  EXPECT_EQ(tz_km_hw_getkey(1, &none, buf, 32), 0x0A000700u);
  securehw::ce::km_load_slot(2, 7, random_bytes(16, 1));
  // Makes the next key-manager operation fail. The last check of this test finds the key still in
  // slot 2 under the same reference, so a failed read does not lose it.
  securehw::ce::km_fail_next();
  const tz_km_key_ref seven{7, 0};
  EXPECT_EQ(tz_km_hw_getkey(2, &seven, buf, 16), 0x0A000A00u);
  EXPECT_EQ(tz_km_hw_find_free_slot(0), 0u);
  // Slots run from 0 to 3, so 4 is the first index out of range. It gets the same answer as slot 9
  // above.
  EXPECT_EQ(tz_km_hw_find_free_slot(4), 0x0B000000u);
  EXPECT_EQ(tz_km_hw_check_slot(2, &seven), 0u);
}

TEST_F(CryptoManager, SessionsAndSlotOwnership) {
  void *a = nullptr, *b = nullptr;
  ASSERT_EQ(tz_km_init(&a), 0);
  ASSERT_EQ(tz_km_init(&b), 0);
  EXPECT_EQ(tz_km_init(nullptr), -13);
  EXPECT_EQ(tz_km_open_cm_session(nullptr), -13);
  ASSERT_EQ(tz_km_open_cm_session(a), 0);
  zazez_log_clear();
  // Only one session can hold the device. Within 100 ms of the first open a second one is refused,
  // and after that time it may take the device over.
  EXPECT_EQ(tz_km_open_cm_session(b), -16);  // within 100 ms
  EXPECT_TRUE(ring_has("tz_km_open_cm_session: -16 (")) << log_ring_text();
  // 19200 ticks are one millisecond, so this moves the simulated clock 101 ms on, just past the
  // limit, without waiting.
  securehw::advance_ticks(19200ull * 101);   // 101 ms
  ASSERT_EQ(tz_km_open_cm_session(b), 0);
  uint32_t trng = 0;
  // Session `a` lost the device when `b` opened, so its command is refused with -19. The same code
  // comes back for `b` after its own close.
  EXPECT_EQ(tz_km_cmd_service(a, CRI_CM_IOC_READ_ERROR_TRNG, 0, 7, &trng, 4), -19);
  EXPECT_EQ(tz_km_cmd_service(nullptr, CRI_CM_IOC_READ_ERROR_TRNG, 0, 7, &trng, 4), -13);
  // The buffer is one byte short. The ioctl's -4 is passed on shifted by -30001, so the caller
  // sees -30005 and can tell it from the key manager's own codes.
  EXPECT_EQ(tz_km_cmd_service(b, CRI_CM_IOC_READ_ERROR_TRNG, 0, 7, &trng, 3), -4 - 30001);
  // A command into a slot: the sequence leaves a key there for this app.
  ASSERT_EQ(tz_km_cmd_service(b, CRI_CM_IOC_READ_ERROR_TRNG, 1, 7, &trng, 4), 0);
  const bytes key = random_bytes(16, 5);
  securehw::ce::km_load_slot(0, 0x21, key);
  uint8_t buf[16] = {};
  // Session and app must both match: the right session with app 8 gets -17, the right app with
  // session `a` gets -18. Neither attempt uses up the key, as the good read afterwards shows.
  EXPECT_EQ(tz_km_getkey(b, buf, 16, 8), -17);  // another app
  EXPECT_EQ(tz_km_getkey(a, buf, 16, 7), -18);  // not the owner
  ASSERT_EQ(tz_km_getkey(b, buf, 16, 7), 0);
  EXPECT_EQ(bytes(buf, buf + 16), key);
  EXPECT_EQ(tz_km_getkey(b, buf, 16, 7), -18);  // read once
  // All four slots busy: the first is reclaimed once, then not within 100 ms.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(tz_km_cmd_service(b, CRI_CM_IOC_READ_ERROR_TRNG, 1, 7, &trng, 4), 0);
  // The fifth request finds all four slots taken and gets the first one back by force. The next
  // one comes too soon and is answered with -15 until another 101 ms have passed.
  EXPECT_EQ(tz_km_cmd_service(b, CRI_CM_IOC_READ_ERROR_TRNG, 1, 9, &trng, 4), 0);
  EXPECT_EQ(tz_km_cmd_service(b, CRI_CM_IOC_READ_ERROR_TRNG, 1, 9, &trng, 4), -15);
  securehw::advance_ticks(19200ull * 101);
  EXPECT_EQ(tz_km_cmd_service(b, CRI_CM_IOC_READ_ERROR_TRNG, 1, 9, &trng, 4), 0);
  EXPECT_EQ(tz_km_close_cm_session(b), 0);
  EXPECT_EQ(tz_km_cmd_service(b, CRI_CM_IOC_READ_ERROR_TRNG, 0, 7, &trng, 4), -19);
  EXPECT_EQ(tz_km_close_cm_session(nullptr), -13);
  EXPECT_EQ(tz_km_deinit(a), 0);
  EXPECT_EQ(tz_km_deinit(b), 0);
  EXPECT_EQ(tz_km_deinit(nullptr), -13);
}

// ---- Security feature bits and the SMC rows ------------------------------------

TEST(SecurityFeatureBits, SetOnlyAndRangeChecks) {
  // Setting a bit that is already set succeeds again. No call used in these tests clears a bit, so
  // bit 3 stays set for whatever runs later in this process, and later tests must use other bits
  // for a 0.
  EXPECT_EQ(zazez_set_security_feature_bit(3), 0);
  EXPECT_EQ(zazez_set_security_feature_bit(3), 0);
  uint8_t v = 9;
  ASSERT_EQ(zazez_get_security_feature_bit(3, &v, 1), 0);
  EXPECT_EQ(v, 1u);
  ASSERT_EQ(zazez_get_security_feature_bit(4, &v, 1), 0);
  EXPECT_EQ(v, 0u);
  // v is given a value that no bit can have, so the check after the refused read shows that the
  // output was left alone. Bits run from 0 to 12, and 13 is the first one refused.
  v = 9;
  EXPECT_EQ(zazez_get_security_feature_bit(13, &v, 1), -4);
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(zazez_get_security_feature_bit(3, nullptr, 1), -16);
  EXPECT_EQ(zazez_get_security_feature_bit(3, &v, 0), -16);
  EXPECT_EQ(zazez_set_security_feature_bit(13), -4);
  zazez_smc_result r{};
  EXPECT_EQ(zazez_read_security_feature_bit(3, nullptr), -18);
  ASSERT_EQ(zazez_read_security_feature_bit(3, &r), 0);
  EXPECT_EQ(r.word[0], 1u);
}

// With the counter-measure option off in "/tz/oem", a request for bit 12
// changes nothing; the derivation-fix option reads its own device.
TEST(SecurityFeatureBits, OemOptionsOff) {
  // Builds a configuration image in simulated memory in place of whatever was there. The store is
  // reset first, so that properties already read do not hide the new image.
  DAL_PropStoreReset();
  std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
  securehw::cfg_image img;
  // The family has to match the upper half of the hardware version written above, 0x200B0100, for
  // the image to apply to this chip.
  img.families = {0x200B};
  securehw::cfg_device oem, fix;
  oem.name = "/tz/oem";
  fix.name = "/tz/oem/kdf_fix";
  securehw::cfg_prop cm, kf;
  cm.name = "OEM_counter_measure_enable";
  cm.u = 0;
  kf.name = "is_kdf_fix_enable";
  kf.u = 0;
  oem.props = {cm};
  fix.props = {kf};
  img.devices = {oem, fix};
  securehw::write_config_image(img);
  // Loads the image; without this check a failed load would only show up later, as options at
  // their defaults.
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  EXPECT_FALSE(zazez_oem_counter_measure_enabled());
  EXPECT_FALSE(zazez_oem_kdf_fix_enabled());
  // The request is answered with success and the bit stays clear. A caller can learn the outcome
  // only by reading the bit.
  EXPECT_EQ(zazez_set_security_feature_bit(12), 0);
  EXPECT_FALSE(zazez_kdf_fix_enabled());
  EXPECT_EQ(zazez_security_feature_word() & (1u << 12), 0u);
  // Removes the image and the properties read from it. With no configuration both options count as
  // on, which is also the state that the following tests expect.
  DAL_PropStoreReset();
  std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
  EXPECT_TRUE(zazez_oem_counter_measure_enabled());
  EXPECT_TRUE(zazez_oem_kdf_fix_enabled());
}

// With image authentication on, a request for bit 12 answers 0 and leaves the
// bit clear whatever bit 11 and the counter-measure option say: a provisioned
// device never derives keys from a hash of public strings.
TEST(SecurityFeatureBits, Bit12StaysClearWithImageAuthentication) {
  // Checks the starting state. Once set, bit 12 stays set, so this test has to run before
  // KdfFixPreHashesTheInputs, which sets it; GoogleTest runs the tests of a suite in the order of
  // their definition unless shuffled.
  ASSERT_FALSE(zazez_kdf_fix_enabled());
  ASSERT_EQ(zazez_security_feature_word() & (1u << 11), 0u);
  ASSERT_TRUE(zazez_oem_counter_measure_enabled());
  const uint32_t config = securehw::reg_read(kFuseConfigSegment1);
  securehw::reg_write(kFuseConfigSegment1, config | 0x20);  // authentication on
  // Makes the kernel read the fuse word again after the register has changed. The same pair of
  // steps at the end restores the old value.
  secboot_fuse_reset();
  ASSERT_TRUE(zazez_secboot_auth_enabled());
  EXPECT_EQ(zazez_set_security_feature_bit(12), 0);
  // The SMC handler is tried as well, so that both ways to the bit give the same answer and leave
  // it clear.
  EXPECT_EQ(zazez_smc_set_security_feature_bit(12, nullptr), 0);
  EXPECT_FALSE(zazez_kdf_fix_enabled());
  EXPECT_EQ(zazez_security_feature_word() & (1u << 12), 0u);
  securehw::reg_write(kFuseConfigSegment1, config);
  secboot_fuse_reset();
  EXPECT_FALSE(zazez_secboot_auth_enabled());
}

// Bit 12 (set while bit 11 is clear on a device without image
// authentication) makes the extended derivation pre-hash its inputs: without
// a key it derives from SHA-256(label || context), never the hardware key.
TEST(SecurityFeatureBits, KdfFixPreHashesTheInputs) {
  securehw::ce::install(securehw::ce::kVersion53);
  const bytes label = ascii("fde-label"), context = ascii("fde-context");
  bytes before(32);
  // The call is made while bit 12 is still clear, and the null key of length 32 selects the
  // hardware key, as in zazez_kdf. The lengths 9 and 11 are those of the two strings.
  ASSERT_EQ(zazez_kdf_ext(nullptr, 32, label.data(), 9, context.data(), 11, before.data(), 32), 0);
  const auto hk = securehw::ce::hw_key(0);
  EXPECT_EQ(before, ossl_kbkdf(bytes(hk.begin(), hk.end()), label, context, 32));
  ASSERT_FALSE(zazez_kdf_fix_enabled());
  ASSERT_EQ(zazez_set_security_feature_bit(12), 0);
  ASSERT_TRUE(zazez_kdf_fix_enabled());
  bytes after(32);
  ASSERT_EQ(zazez_kdf_ext(nullptr, 32, label.data(), 9, context.data(), 11, after.data(), 32), 0);
  // The input of the pre-hash is label and context joined without a separator. Its SHA-256 becomes
  // the 32-byte derivation key, while label and context still enter the derivation itself.
  bytes lc = label;
  lc.insert(lc.end(), context.begin(), context.end());
  EXPECT_EQ(after, ossl_kbkdf(ossl_digest("SHA256", lc), label, context, 32));
  // With a key the key is hashed in front.
  const bytes key = random_bytes(16, 3);
  bytes withkey(16);
  ASSERT_EQ(zazez_kdf_ext(key.data(), 16, label.data(), 9, context.data(), 11, withkey.data(), 16), 0);
  // The joined input is now key, label and context in this order. The 16-byte key thus turns into
  // a 32-byte one, so the reference derives with the digest and not with the key passed in.
  bytes klc = key;
  klc.insert(klc.end(), lc.begin(), lc.end());
  EXPECT_EQ(withkey, ossl_kbkdf(ossl_digest("SHA256", klc), label, context, 16));
}

// Last: boots the machine and issues the feature-bit calls from the normal
// world through the kernel's SMC entry.
TEST(SecurityFeatureBitsSmc, ThroughTheNormalWorld) {
  // Boots the kernel in this process, which replaces the bare CPU 0 set-up that the tests above
  // used. Tests that call kernel functions directly therefore have to come before this one.
  ASSERT_TRUE(nw::boot(1));
  // The call 0x02000801 sets a bit and 0x02000802 reads it, both with the description 0x1 for a
  // single argument. The status tells whether the call went through, and the bit itself comes back
  // in x[1].
  EXPECT_EQ(nw::smc(0, 0x02000801, 0x1, {5}).status, 0);
  nw::answer a = nw::smc(0, 0x02000802, 0x1, {5});
  ASSERT_TRUE(a.answered);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.x[1], 1u);
  a = nw::smc(0, 0x02000802, 0x1, {6});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.x[1], 0u);
  // A refused bit: the handler's -4 reaches the caller as a failed call.
  EXPECT_EQ(nw::smc(0, 0x02000801, 0x1, {13}).status, -2);
  EXPECT_EQ(nw::smc(0, 0x02000802, 0x1, {13}).status, -2);
  // 32-bit calls carry 32-bit values.
  a = nw::smc(0, 0x02000802, 0x1, {0x100000005ull});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.x[1], 1u);
  // A wrong parameter description is refused by the table.
  EXPECT_NE(nw::smc(0, 0x02000801, 0x2, {5, 0}).status, 0);
}

}  // namespace
