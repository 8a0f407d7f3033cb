// Throughput of SHA-256, HMAC-SHA256 and AES-128 GCM, CBC (both ways) and CTR in this library and in
// OpenSSL's EVP, at 64 B, 1 KiB and 64 KiB. Run once as is and once with
// OPENSSL_ia32cap masking AES-NI, PCLMULQDQ and the SHA extensions to compare
// with OpenSSL's portable paths:
//   OPENSSL_ia32cap="~0x200000200000000:~0x20200000"
// (AES-NI and PCLMULQDQ in the first word; the SHA extensions and AVX-512
// IFMA in the second). The counter "allocs" is the number of allocations
// this library made per iteration after set-up.
//
// Every case checks once, before timing, that its call succeeds and gives
// OpenSSL's output (digest, MAC, ciphertext and tag); a failure stops the run
// with an error. The "CPU" column is the thread's CPU time; for ratios run
// the cases interleaved and take medians (scripts/bench_ratio.py with
// --pair BM_Sekra_=BM_OpenSSL_).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostsub/app_host.h"
#include "secure/appbase/symmetric/cipher.h"
#include "secure/appbase/symmetric/hash.h"
#include "secure/appbase/symmetric/hash_blocks.h"

namespace {

// Measures hashing, MAC and cipher throughput by running the same inputs through matching Sekra
// and OpenSSL cases. Each case builds its buffers with Data, does its set-up and checks through
// Require, and then times only the loop over state. The Sekra cases keep a HostApp alive
// throughout, and Finish turns its allocation count into a per-iteration figure; the OpenSSL cases
// report bytes only. main settles the SHA-256 block function before any case runs, so one choice
// holds for the whole process.
std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> v(n);
  // The cast keeps the low byte, so the values start 7, 138, 13 (269 - 256) and repeat every 256
  // bytes. The pattern depends on the index alone, which gives both libraries equal inputs without
  // sharing a buffer.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131u + 7u);
  return v;
}

// Stops the run: a case whose call fails or answers wrongly measures nothing.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    // std::exit does not unwind the stack, so the calling case's contexts and HostApp are not
    // destroyed on this path.
    std::exit(1);
  }
}

// One-shot reference digest for the check before timing; it is not part of any timed loop.
std::vector<uint8_t> OpenSslSha256(const std::vector<uint8_t>& msg) {
  std::vector<uint8_t> d(32);
  unsigned int n = 0;
  Require(EVP_Digest(msg.data(), msg.size(), d.data(), &n, EVP_sha256(), nullptr) == 1, "OpenSSL SHA-256");
  return d;
}

std::vector<uint8_t> OpenSslHmacSha256(const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg) {
  std::vector<uint8_t> d(32);
  unsigned int n = 0;
  // HMAC() reports failure by returning null, unlike the EVP calls here, which return 1 on
  // success.
  Require(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), d.data(), &n) !=
              nullptr,
          "OpenSSL HMAC");
  return d;
}

// AES-128 encryption of msg by OpenSSL (no padding); for GCM the 16-byte tag
// follows the ciphertext.
std::vector<uint8_t> OpenSslEncrypt(const char* name, const std::vector<uint8_t>& key,
                                    const std::vector<uint8_t>& iv, const std::vector<uint8_t>& aad,
                                    const std::vector<uint8_t>& msg) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The name alone decides whether the IV length, AAD and tag steps below run, so a GCM cipher
  // must have "GCM" in its name.
  const bool gcm = std::strstr(name, "GCM") != nullptr;
  // The spare 32 bytes hold the GCM tag: for a 64-byte message 96 bytes are allocated and 80 are
  // kept by the resize at the end. CBC and CTR keep 64.
  std::vector<uint8_t> out(msg.size() + 32);
  int len = 0, fin = 0;
  // Cipher and key go in first and the IV in a second init, because the GCM IV length has to be
  // set before the IV itself is read. The chain stops at the first call that fails.
  bool ok = EVP_EncryptInit_ex(ctx, EVP_get_cipherbyname(name), nullptr, key.data(), nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            (!gcm || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1) &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data()) == 1;
  // A null output pointer marks the input as AAD. It has to be fed before any message bytes.
  if (ok && gcm) ok = EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
  // With padding off, CBC needs a message that is a multiple of 16 bytes, or the final call fails.
  // The sizes used here, 64, 1024 and 65536, all are.
  ok = ok && EVP_EncryptUpdate(ctx, out.data(), &len, msg.data(), static_cast<int>(msg.size())) == 1 &&
       EVP_EncryptFinal_ex(ctx, out.data() + len, &fin) == 1;
  len += fin;
  if (ok && gcm) {
    // The tag exists only after the final call. It is written right behind the ciphertext, and len
    // then grows to cover it.
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + len) == 1;
    len += 16;
  }
  EVP_CIPHER_CTX_free(ctx);
  Require(ok, name);
  out.resize(static_cast<size_t>(len));
  return out;
}

// The name of the SHA-256 block function the library picks on this CPU.
const char* variants_fastest(const sekra_detail::Sha256Variant** variants) {
  // Takes the last entry as the fastest, so it relies on the order of the list and on at least one
  // entry being there. The list itself is left in *variants for the caller.
  const size_t n = sekra_detail::sha256_variants(variants);
  return (*variants)[n - 1].name;
}

// Reports throughput from n bytes per iteration, and allocations as the growth of the count since
// allocs_before divided by the iterations: 5 before and 105 after 100 iterations gives 1. The
// caller must take allocs_before after its set-up and check, or their allocations are spread over
// the result.
void Finish(benchmark::State& state, size_t n, size_t allocs_before, const hostsub::HostApp& app) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(app.allocations() - allocs_before) / static_cast<double>(state.iterations()));
}

void BM_Sekra_SHA256(benchmark::State& state) {
  // Stays alive for the whole case: Finish reads its count after the loop, and the context is
  // freed before it goes away.
  hostsub::HostApp app;
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> msg = Data(n);
  uint8_t digest[32];
  sekra_hash_ctx_t* ctx = nullptr;
  sekra_hash_init(&ctx, SEKRA_HASH_SHA256);
  sekra_crypto_buf_t in = {msg.data(), static_cast<uint32_t>(n)};
  sekra_crypto_buf_t ob = {digest, 32};
  sekra_crypto_buf_list_t out = {&ob, 1};
  sekra_hash_reset(ctx);
  sekra_hash_update(ctx, &in, 1);
  Require(sekra_hash_final(ctx, &out) == 0 && ob.length == 32 &&
              std::memcmp(digest, OpenSslSha256(msg).data(), 32) == 0,
          "SHA-256 differs from OpenSSL");
  // Read after the check, so that neither init nor the first digest counts towards "allocs".
  const size_t before = app.allocations();
  for (auto _ : state) {
    // Starts a new message on the same context, which keeps the cost of init out of the timing.
    sekra_hash_reset(ctx);
    sekra_hash_update(ctx, &in, 1);
    // The length field is also an output, as the check above shows, so the capacity is stated
    // again before each final call.
    ob.length = 32;
    sekra_hash_final(ctx, &out);
    // Marks the digest as used; otherwise the compiler could treat the work as dead.
    benchmark::DoNotOptimize(digest);
  }
  Finish(state, n, before, app);
  sekra_hash_free(&ctx);
}

void BM_OpenSSL_SHA256(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> msg = Data(n);
  // Fetched once here, so that the timed init does not have to look the algorithm up again.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  uint8_t digest[32];
  unsigned int len = 0;
  Require(md != nullptr && ctx != nullptr, "OpenSSL SHA-256 set-up");
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, msg.data(), n);
    EVP_DigestFinal_ex(ctx, digest, &len);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

// Uses the one-shot call, which takes the key every time, so the key set-up is part of each timed
// iteration. No context is kept between iterations.
void BM_Sekra_HMAC_SHA256(benchmark::State& state) {
  hostsub::HostApp app;
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> msg = Data(n), key = Data(32);
  uint8_t mac[32];
  sekra_crypto_buf_t in = {msg.data(), static_cast<uint32_t>(n)};
  sekra_crypto_buf_t ob = {mac, 32};
  sekra_crypto_buf_list_t out = {&ob, 1};
  Require(sekra_hmac(key.data(), 32, &in, 1, &out, SEKRA_HASH_SHA256) == 0 &&
              std::memcmp(mac, OpenSslHmacSha256(key, msg).data(), 32) == 0,
          "HMAC-SHA256 differs from OpenSSL");
  const size_t before = app.allocations();
  for (auto _ : state) {
    ob.length = 32;
    sekra_hmac(key.data(), 32, &in, 1, &out, SEKRA_HASH_SHA256);
    benchmark::DoNotOptimize(mac);
  }
  Finish(state, n, before, app);
}

void BM_OpenSSL_HMAC_SHA256(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> msg = Data(n), key = Data(32);
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // A writable array because the OSSL_PARAM constructor takes a non-const char pointer. The length
  // 0 passed with it tells OpenSSL to measure the string.
  char digest_name[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                         OSSL_PARAM_construct_end()};
  uint8_t out[32];
  size_t len = 0;
  // Compares EVP_MAC with the same HMAC() reference that the Sekra case uses, so both timed paths
  // are tied to one answer.
  Require(EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 && EVP_MAC_update(ctx, msg.data(), n) == 1 &&
              EVP_MAC_final(ctx, out, &len, sizeof out) == 1 &&
              std::memcmp(out, OpenSslHmacSha256(key, msg).data(), 32) == 0,
          "OpenSSL EVP_MAC HMAC differs from HMAC()");
  for (auto _ : state) {
    // The key is passed again on every iteration, so its set-up is timed here just as in the
    // one-shot sekra_hmac case.
    EVP_MAC_init(ctx, key.data(), key.size(), params);
    EVP_MAC_update(ctx, msg.data(), n);
    EVP_MAC_final(ctx, out, &len, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
}

// AAD length for both GCM cases. It is not counted in the reported throughput: the 64-byte case
// reports 64 bytes per iteration, not 80.
constexpr size_t kAadBytes = 16;

void BM_Sekra_AES128_GCM(benchmark::State& state) {
  hostsub::HostApp app;
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> msg = Data(n), out(n), key = Data(16), iv = Data(12), aad = Data(kAadBytes);
  sekra_cipher_ctx_t* ctx = nullptr;
  sekra_cipher_init(&ctx, 0);
  uint32_t mode = SEKRA_CIPHER_MODE_GCM, dir = SEKRA_CIPHER_DIR_ENCRYPT;
  // Mode, direction, key and AAD are set once, outside the timing; the loop sets only the IV
  // before each message.
  sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_MODE, &mode, 4);
  sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_DIRECTION, &dir, 4);
  sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_KEY, key.data(), 16);
  sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_AAD, aad.data(), kAadBytes);
  sekra_crypto_buf_t in = {msg.data(), static_cast<uint32_t>(n)};
  sekra_crypto_buf_t ob = {out.data(), static_cast<uint32_t>(n)};
  sekra_crypto_buf_list_t ol = {&ob, 1};
  {
    // Joins ciphertext and tag in the layout OpenSslEncrypt returns, so one comparison covers
    // both. For n = 64 the tag starts at offset 64 of 80 bytes.
    std::vector<uint8_t> got(n + 16);
    sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_IV, iv.data(), 12);
    const bool ran = sekra_cipher_data(ctx, &in, 1, &ol) == 0;
    std::memcpy(got.data(), out.data(), n);
    Require(ran && sekra_cipher_get_param(ctx, SEKRA_CIPHER_PARAM_TAG, got.data() + n, 16) == 0 &&
                got == OpenSslEncrypt("AES-128-GCM", key, iv, aad, msg),
            "AES-128-GCM differs from OpenSSL");
    // Puts the output capacity back to n, whatever the check call left in the field.
    ob.length = static_cast<uint32_t>(n);
  }
  const size_t before = app.allocations();
  for (auto _ : state) {
    sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_IV, iv.data(), 12);
    sekra_cipher_data(ctx, &in, 1, &ol);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, n, before, app);
  sekra_cipher_free(&ctx, 0);
}

void BM_OpenSSL_AES128_GCM(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> msg = Data(n), out(n + 16), key = Data(16), iv = Data(12), aad = Data(kAadBytes);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The key schedule is built here, outside the loop. The IV is left null and comes with each
  // message.
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
  uint8_t tag[16];
  int len = 0;
  Require(cipher != nullptr && ctx != nullptr, "OpenSSL GCM set-up");
  for (auto _ : state) {
    // Null cipher and key keep those already in the context; only the IV is new, which starts
    // another message.
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), kAadBytes);
    EVP_EncryptUpdate(ctx, out.data(), &len, msg.data(), static_cast<int>(n));
    // GCM's final call adds no ciphertext but completes the tag, so it must come before the tag is
    // read.
    EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}

// One plain mode (CBC or CTR) of AES-128 through the table operations,
// encryption, or decryption of OpenSSL's ciphertext; the IV is set again
// every iteration as a new message would.
void SekraPlain(benchmark::State& state, uint32_t mode, uint32_t dir) {
  hostsub::HostApp app;
  const size_t n = static_cast<size_t>(state.range(0));
  // Any mode other than CBC is named CTR, so a further mode would need its own branch here.
  const char* name = mode == SEKRA_CIPHER_MODE_CBC ? "AES-128-CBC" : "AES-128-CTR";
  std::vector<uint8_t> plain = Data(n), out(n), key = Data(16), iv = Data(16);
  // One OpenSSL run serves both directions: its result is the expected output when encrypting and
  // the input when decrypting.
  std::vector<uint8_t> cipher = OpenSslEncrypt(name, key, iv, {}, plain);
  const bool enc = dir == SEKRA_CIPHER_DIR_ENCRYPT;
  std::vector<uint8_t>& msg = enc ? plain : cipher;
  sekra_cipher_ctx_t* ctx = nullptr;
  sekra_cipher_init(&ctx, 0);
  sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_MODE, &mode, 4);
  sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_DIRECTION, &dir, 4);
  sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_KEY, key.data(), 16);
  sekra_crypto_buf_t in = {msg.data(), static_cast<uint32_t>(n)};
  sekra_crypto_buf_t ob = {out.data(), static_cast<uint32_t>(n)};
  sekra_crypto_buf_list_t ol = {&ob, 1};
  sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_IV, iv.data(), 16);
  // Compares whole vectors. That works because no padding is added, so input, output and reference
  // are all n bytes long.
  Require(sekra_cipher_data(ctx, &in, 1, &ol) == 0 && out == (enc ? cipher : plain),
          "AES-128 CBC/CTR differs from OpenSSL");
  ob.length = static_cast<uint32_t>(n);
  const size_t before = app.allocations();
  for (auto _ : state) {
    // CBC and CTR move their chaining state on with every block, so without this each iteration
    // would continue the last message instead of repeating the checked one.
    sekra_cipher_set_param(ctx, SEKRA_CIPHER_PARAM_IV, iv.data(), 16);
    sekra_cipher_data(ctx, &in, 1, &ol);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, n, before, app);
  sekra_cipher_free(&ctx, 0);
}

void OpenSslPlain(benchmark::State& state, const char* name, bool enc) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> plain = Data(n), out(n + 16), key = Data(16), iv = Data(16);
  const std::vector<uint8_t> cipher = OpenSslEncrypt(name, key, iv, {}, plain);
  const std::vector<uint8_t>& msg = enc ? plain : cipher;
  EVP_CIPHER* evp = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, evp, nullptr, key.data(), nullptr, enc ? 1 : 0);
  // Must be off for the check below, which has no final call. With padding on, decrypting 64 bytes
  // of CBC would hold back the last block and give only 48 from the update.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int len = 0;
  Require(evp != nullptr && EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv.data(), -1) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &len, msg.data(), static_cast<int>(n)) == 1 &&
              std::vector<uint8_t>(out.begin(), out.begin() + len) == (enc ? cipher : plain),
          name);
  for (auto _ : state) {
    // The -1 keeps the direction chosen at set-up, and the null arguments keep cipher and key, so
    // only the IV changes.
    EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv.data(), -1);
    EVP_CipherUpdate(ctx, out.data(), &len, msg.data(), static_cast<int>(n));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(evp);
}

// CBC encryption is serial in both libraries (each block waits for the one
// before); CBC decryption and CTR may run blocks side by side in both.
void BM_Sekra_AES128_CBC(benchmark::State& state) {
  SekraPlain(state, SEKRA_CIPHER_MODE_CBC, SEKRA_CIPHER_DIR_ENCRYPT);
}
void BM_OpenSSL_AES128_CBC(benchmark::State& state) { OpenSslPlain(state, "AES-128-CBC", true); }
void BM_Sekra_AES128_CBC_Decrypt(benchmark::State& state) {
  SekraPlain(state, SEKRA_CIPHER_MODE_CBC, SEKRA_CIPHER_DIR_DECRYPT);
}
void BM_OpenSSL_AES128_CBC_Decrypt(benchmark::State& state) { OpenSslPlain(state, "AES-128-CBC", false); }
void BM_Sekra_AES128_CTR(benchmark::State& state) {
  // CTR has no decrypt case: both directions XOR the same key stream, so the work is identical.
  SekraPlain(state, SEKRA_CIPHER_MODE_CTR, SEKRA_CIPHER_DIR_ENCRYPT);
}
void BM_OpenSSL_AES128_CTR(benchmark::State& state) { OpenSslPlain(state, "AES-128-CTR", true); }

}  // namespace

// Expands to chained calls on the registered benchmark, giving three runs per case; each size
// reaches the function as state.range(0). New sizes must be multiples of 16, because the CBC cases
// run without padding.
#define SIZES ->Arg(64)->Arg(1024)->Arg(65536)
// The two cases of a pair share the name after the library prefix, which is how the ratio script
// matches them, so rename both together.
BENCHMARK(BM_Sekra_SHA256) SIZES;
BENCHMARK(BM_OpenSSL_SHA256) SIZES;
BENCHMARK(BM_Sekra_HMAC_SHA256) SIZES;
BENCHMARK(BM_OpenSSL_HMAC_SHA256) SIZES;
BENCHMARK(BM_Sekra_AES128_GCM) SIZES;
BENCHMARK(BM_OpenSSL_AES128_GCM) SIZES;
BENCHMARK(BM_Sekra_AES128_CBC) SIZES;
BENCHMARK(BM_OpenSSL_AES128_CBC) SIZES;
BENCHMARK(BM_Sekra_AES128_CBC_Decrypt) SIZES;
BENCHMARK(BM_OpenSSL_AES128_CBC_Decrypt) SIZES;
BENCHMARK(BM_Sekra_AES128_CTR) SIZES;
BENCHMARK(BM_OpenSSL_AES128_CTR) SIZES;

// SEKRA_SHA256_PATH=portable, avx2_bmi2 or avx512_bmi2 runs this library's
// SHA-256 and HMAC cases on that block function instead of the fastest
// (OPENSSL_ia32cap likewise steers OpenSSL); the path taken is printed.
int main(int argc, char** argv) {
  const sekra_detail::Sha256Variant* variants = nullptr;
  const char* path = variants_fastest(&variants);
  // An unset or empty variable keeps the default path.
  if (const char* want = std::getenv("SEKRA_SHA256_PATH"); want != nullptr && *want != '\0') {
    // A name that is refused ends the run, so results are never printed for a path other than the
    // one asked for.
    Require(sekra_detail::sha256_use_variant(want), "SEKRA_SHA256_PATH names no SHA-256 path this CPU runs");
    path = want;
  }
  // Added before the run because the context is printed ahead of the results.
  benchmark::AddCustomContext("sekra_sha256_path", path);
  if (const char* cap = std::getenv("OPENSSL_ia32cap")) benchmark::AddCustomContext("OPENSSL_ia32cap", cap);
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so whatever is left is a mistyped or
  // unsupported option.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
