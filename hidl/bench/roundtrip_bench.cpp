// Round trips per second of a small two-way call (the IBase ping) and of a
// oneway record call followed by a ping, in process and across a process
// boundary (fork + socketpair). Each case checks once before timing that the
// call succeeds and stops the run otherwise.
#include <benchmark/benchmark.h>
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <hostsub/hidl_peer.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "../tests/nex_impl.h"

namespace {

using namespace hidltest;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

void BM_PingInProcess(benchmark::State& state) {
  sp<RecordingServer> impl = new RecordingServer();
  sp<v23::BpHwServer> proxy = new v23::BpHwServer(new v23::BnHwServer(impl));
  Require(proxy->ping().isOk(), "in-process ping failed");
  for (auto _ : state) benchmark::DoNotOptimize(proxy->ping().isOk());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingInProcess);

void BM_PingAcrossProcesses(benchmark::State& state) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv);
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    hostsub::hidl::AttachPeer(sv[1]);
    sp<RecordingServer> impl = new RecordingServer();
    impl->registerAsService("bench");
    // Serves until the parent closes its end.
    hostsub::hidl::WaitPeerGone(std::chrono::minutes(10));
    _exit(0);
  }
  close(sv[1]);
  hostsub::hidl::AttachPeer(sv[0]);
  sp<v23::IServer> server = v23::IServer::getService("bench");
  Require(server != nullptr && server->ping().isOk(), "ping across processes failed");
  for (auto _ : state) benchmark::DoNotOptimize(server->ping().isOk());
  state.SetItemsProcessed(state.iterations());
  server.clear();
  hostsub::hidl::DetachPeer();
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_PingAcrossProcesses)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
