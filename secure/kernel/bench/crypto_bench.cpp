// Throughput of the kernel's software hashes and HMAC against OpenSSL, and
// of an engine hash through the driver and the BAM (over the simulated
// engine, so only the driver's own cost is meaningful). Not a test.
//
// Every case first checks, once and before timing, that its call succeeds
// and gives OpenSSL's digest; a failure stops the run with an error.
// Google Benchmark's "CPU" column is the thread's CPU time. For ratios on a
// shared machine run the kernel and OpenSSL cases interleaved and take
// medians:
//   --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
//   --benchmark_report_aggregates_only=true
// (scripts/bench_ratio.py does this and prints the ratios). To compare with
// OpenSSL's portable SHA code, mask the SHA extensions, AES-NI and AVX-512
// IFMA: OPENSSL_ia32cap="~0x200000200000000:~0x20200000".
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "hostsub/securehw.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/crypto/svc/sw_hash.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

const char *const kBenchNames[8] = {nullptr, nullptr, "SHA1", "SHA256", "SHA224", "SHA384", "SHA512", "MD5"};

// Stops the run: a benchmark whose call fails or answers wrongly measures
// nothing.
void Require(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131u + 7u);
  return v;
}

std::vector<uint8_t> OpenSslDigest(uint32_t algo, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> d(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_get_digestbyname(kBenchNames[algo]), nullptr);
  d.resize(n);
  return d;
}

std::vector<uint8_t> OpenSslHmac(const std::vector<uint8_t> &key, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> d(32);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), d.data(), &n);
  return d;
}

void BM_KernelSwHash(benchmark::State &state) {
  const uint32_t algo = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(1)));
  const std::vector<uint8_t> want = OpenSslDigest(algo, data);
  uint8_t d[64];
  Require(zazez_sw_hash(algo, data.data(), static_cast<uint32_t>(data.size()), d, 64) == 0 &&
              std::memcmp(d, want.data(), want.size()) == 0,
          "kernel software hash differs from OpenSSL");
  for (auto _ : state) {
    zazez_sw_hash(algo, data.data(), static_cast<uint32_t>(data.size()), d, 64);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
  state.SetLabel(kBenchNames[algo]);
}

void BM_OpenSslHash(benchmark::State &state) {
  const uint32_t algo = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(1)));
  uint8_t d[64];
  unsigned int n = 0;
  // Fetched once: OpenSSL's fastest one-shot path, no lookup per call.
  EVP_MD *md = EVP_MD_fetch(nullptr, kBenchNames[algo], nullptr);
  Require(md != nullptr && EVP_Digest(data.data(), data.size(), d, &n, md, nullptr) == 1, "OpenSSL digest failed");
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), d, &n, md, nullptr);
    benchmark::DoNotOptimize(d);
  }
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
  state.SetLabel(kBenchNames[algo]);
}

// HMAC-SHA256 with a 32-byte key; 284 bytes is the replay-protected
// storage's frame tail.
void BM_KernelSwHmac(benchmark::State &state) {
  const std::vector<uint8_t> frame = Data(static_cast<size_t>(state.range(0)));
  const std::vector<uint8_t> key(32, 0x22);
  uint8_t d[32];
  ce_iovec m{ce_addr(frame.data()), static_cast<uint32_t>(frame.size())};
  ce_iovec o{ce_addr(d), 32};
  ce_iovec_list ol{&o, 1};
  Require(zazez_sw_hmac(key.data(), 32, &m, 1, &ol, 3) == 0 &&
              std::memcmp(d, OpenSslHmac(key, frame).data(), 32) == 0,
          "kernel HMAC differs from OpenSSL");
  for (auto _ : state) {
    o.length = 32;
    zazez_sw_hmac(key.data(), 32, &m, 1, &ol, 3);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslHmac(benchmark::State &state) {
  const std::vector<uint8_t> frame = Data(static_cast<size_t>(state.range(0)));
  const std::vector<uint8_t> key(32, 0x22);
  uint8_t d[32];
  unsigned int n = 0;
  EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  Require(md != nullptr && HMAC(md, key.data(), 32, frame.data(), frame.size(), d, &n) != nullptr && n == 32,
          "OpenSSL HMAC failed");
  for (auto _ : state) {
    HMAC(md, key.data(), 32, frame.data(), frame.size(), d, &n);
    benchmark::DoNotOptimize(d);
  }
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_EngineSha256(benchmark::State &state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  uint8_t d[32];
  Require(zazez_hash(3, data.data(), static_cast<uint32_t>(data.size()), d, 32) == 0 &&
              std::memcmp(d, OpenSslDigest(3, data).data(), 32) == 0,
          "engine SHA-256 failed or differs from OpenSSL");
  for (auto _ : state) {
    zazez_hash(3, data.data(), static_cast<uint32_t>(data.size()), d, 32);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_KernelSwHash)->ArgsProduct({{3}, {64, 1024, 65536}});
BENCHMARK(BM_OpenSslHash)->ArgsProduct({{3}, {64, 1024, 65536}});
BENCHMARK(BM_KernelSwHash)->ArgsProduct({{2, 6, 7}, {16384}});
BENCHMARK(BM_OpenSslHash)->ArgsProduct({{2, 6, 7}, {16384}});
BENCHMARK(BM_KernelSwHmac)->Arg(64)->Arg(284)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpenSslHmac)->Arg(64)->Arg(284)->Arg(1024)->Arg(65536);
BENCHMARK(BM_EngineSha256)->Arg(65536);

int main(int argc, char **argv) {
  securehw::bind_thread(0, 1, true);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL3, reinterpret_cast<uintptr_t>(zazez_mon_vectors()));
  zazez_port_daif_write(0x1C0);
  zazez_diag_area_init();
  // The engine as the kernel finds it after boot: the chip's version
  // register selects the built-in configuration, whose target table the
  // BAM driver reads; without it every engine call is refused.
  DAL_PropStoreReset();
  std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
  securehw::ce::install(securehw::ce::kVersion53);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
