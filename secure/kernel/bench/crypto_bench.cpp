// Throughput of the kernel's software hashes and HMAC against OpenSSL, and
// of an engine hash through the driver and the BAM (over the simulated
// engine, so only the driver's own cost is meaningful). Not a test.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "hostsub/securehw.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/crypto/svc/sw_hash.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

const char *const kBenchNames[8] = {nullptr, nullptr, "SHA1", "SHA256", "SHA224", "SHA384", "SHA512", "MD5"};

void BM_KernelSwHash(benchmark::State &state) {
  const uint32_t algo = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> data(static_cast<size_t>(state.range(1)), 0x5A);
  uint8_t d[64];
  for (auto _ : state) {
    zazez_sw_hash(algo, data.data(), static_cast<uint32_t>(data.size()), d, 64);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
  state.SetLabel(kBenchNames[algo]);
}

void BM_OpenSslHash(benchmark::State &state) {
  const uint32_t algo = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> data(static_cast<size_t>(state.range(1)), 0x5A);
  uint8_t d[64];
  unsigned int n = 0;
  const EVP_MD *md = EVP_get_digestbyname(kBenchNames[algo]);
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), d, &n, md, nullptr);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
  state.SetLabel(kBenchNames[algo]);
}

// HMAC-SHA256 over a 284-byte frame tail, as the replay-protected storage does.
void BM_KernelSwHmacFrame(benchmark::State &state) {
  std::vector<uint8_t> frame(284, 0x11), key(32, 0x22);
  uint8_t d[32];
  ce_iovec m{ce_addr(frame.data()), 284};
  ce_iovec o{ce_addr(d), 32};
  ce_iovec_list ol{&o, 1};
  for (auto _ : state) {
    o.length = 32;
    zazez_sw_hmac(key.data(), 32, &m, 1, &ol, 3);
    benchmark::DoNotOptimize(d);
  }
}

void BM_OpenSslHmacFrame(benchmark::State &state) {
  std::vector<uint8_t> frame(284, 0x11), key(32, 0x22);
  uint8_t d[32];
  unsigned int n = 0;
  for (auto _ : state) {
    HMAC(EVP_sha256(), key.data(), 32, frame.data(), frame.size(), d, &n);
    benchmark::DoNotOptimize(d);
  }
}

void BM_EngineSha256(benchmark::State &state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  uint8_t d[32];
  for (auto _ : state) {
    zazez_hash(3, data.data(), static_cast<uint32_t>(data.size()), d, 32);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_KernelSwHash)->ArgsProduct({{2, 3, 6, 7}, {16384}});
BENCHMARK(BM_OpenSslHash)->ArgsProduct({{2, 3, 6, 7}, {16384}});
BENCHMARK(BM_KernelSwHmacFrame);
BENCHMARK(BM_OpenSslHmacFrame);
BENCHMARK(BM_EngineSha256)->Arg(65536);

int main(int argc, char **argv) {
  securehw::bind_thread(0, 1, true);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL3, reinterpret_cast<uintptr_t>(zazez_mon_vectors()));
  zazez_port_daif_write(0x1C0);
  zazez_diag_area_init();
  securehw::ce::install(securehw::ce::kVersion53);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
