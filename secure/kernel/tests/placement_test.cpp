// Where apps run: on the machine's 1 GB of DDR each app is loaded at a
// random virtual base in DDR at 256 MB or above, drawn from the hardware
// random source at every load. Each cold boot runs in a child process that
// reports what it saw through a pipe; two boots place the same app at two
// different bases, and at each the app starts, makes its system calls with
// buffers at its own addresses and answers requests. Shutting apps down
// gives every page back to the pool.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_env.h"
#include "normal_world.h"
#include "test_app.h"

namespace placement_test {

constexpr uint32_t kStart = 0x32000101, kShutdown = 0x32000102, kRegionCall = 0x32000105, kSend = 0x30000001;
constexpr uint64_t kRegionBase = 0xA0000000, kRegionSize = 16 << 20;
constexpr uint64_t kImage = 0x91000000;
constexpr uint64_t kReq = 0x90800000, kRsp = 0x90810000;
constexpr uint32_t kAskBase = 0x42;

using nw::get32;
using nw::get64;

// The app's command routine: a request {kAskBase} is answered with the
// address its image runs at (its own routine's address less the routine's
// place in the image); every other request as the test app does.
int32_t base_command(uint64_t frame, uint64_t ctx, uint32_t op, uint32_t counts) {
  if (op == 0 && counts == 1 && test_app::rd64(frame + 56) == 36) {
    const uint64_t rec = test_app::rd64(frame + 48);
    const uint64_t req = test_app::rd64(rec + 4), req_len = test_app::rd64(rec + 12);
    const uint64_t rsp = test_app::rd64(rec + 20), rsp_len = test_app::rd64(rec + 28);
    if (test_app::rd32(rec) == 0 && req_len >= 4 && test_app::rd32(req) == kAskBase && rsp_len >= 8) {
      test_app::wr64(rsp, test_app::rd64(frame + 32) - test_app::kCommand);
      return 0;
    }
  }
  return test_app::command_object(frame, ctx, op, counts);
}

std::vector<uint8_t> image(const std::string &name) {
  test_app::image_options o;
  o.metadata = "n=" + name + ";o=8;p=80";
  o.command = base_command;
  return test_app::build(o);
}

// What one boot saw.
struct boot_report {
  int ok = 0;              // 1 when every step below worked
  uint64_t base = 0;       // the app's base at its first start
  uint64_t second = 0;     // its base when started again
  int64_t reports[8] = {}; // the app's own system-call results
  uint64_t region_before = 0, region_after = 0, ddr_before = 0, ddr_after = 0;
  char wrong[200] = {};
};

uint64_t start(const std::vector<uint8_t> &img, boot_report *r) {
  std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
  const nw::answer a = nw::smc(0, kStart, 0x3, {0, img.size(), kImage});
  if (!a.answered || a.status != 0) {
    std::snprintf(r->wrong, sizeof(r->wrong), "start: %lld %lld", static_cast<long long>(a.status),
                  static_cast<long long>(a.x[1]));
    return 0;
  }
  return a.x[3];
}

uint64_t ask_base(uint64_t key) {
  std::memcpy(nw::mem(kReq, 4), &kAskBase, 4);
  std::memset(nw::mem(kRsp, 16), 0, 16);
  const nw::answer a = nw::smc(1, kSend, 0x885, {key, kReq, 4, kRsp, 8});
  return a.answered && a.status == 0 && a.x[2] == 0xEE01 ? get64(kRsp) : 0;
}

bool echoes(uint64_t key) {
  const uint32_t kind = 1;
  std::memcpy(nw::mem(kReq, 4), &kind, 4);
  std::memcpy(nw::mem(kReq + 4, 5), "hello", 5);
  std::memset(nw::mem(kRsp, 16), 0, 16);
  const nw::answer a = nw::smc(1, kSend, 0x885, {key, kReq, 9, kRsp, 5});
  return a.answered && a.status == 0 && std::memcmp(nw::mem(kRsp, 5), "olleh", 5) == 0;
}

// One cold boot: the app started, asked for its base, shut down and
// started again; a second app alongside; the pool's pages before and after.
void one_boot(boot_report *r) {
  if (!nw::boot(2)) {
    std::snprintf(r->wrong, sizeof(r->wrong), "boot");
    return;
  }
  if (nw::smc(0, kRegionCall, 0x22, {kRegionBase, kRegionSize}).status != 0) {
    std::snprintf(r->wrong, sizeof(r->wrong), "region");
    return;
  }
  sekra_app_pool_usage(&r->region_before, &r->ddr_before);
  std::memset(nw::mem(test_app::kReportBase, 8 * test_app::kReportSlots), 0xEE, 8 * test_app::kReportSlots);
  const std::vector<uint8_t> img = image("placed");
  const uint64_t key = start(img, r);
  if (key == 0) return;
  r->base = ask_base(key);
  for (uint32_t i = 0; i < 8; ++i) std::memcpy(&r->reports[i], nw::mem(test_app::kReportBase + 8 * i, 8), 8);
  const bool echoed = echoes(key);
  // A second app at the same time: another base, both answer.
  const uint64_t other = start(image("neighbour"), r);
  const uint64_t other_base = other != 0 ? ask_base(other) : 0;
  const bool both = other != 0 && echoes(other) && echoes(key);
  const bool down = nw::smc(1, kShutdown, 0x1, {key}).status == 0 && nw::smc(1, kShutdown, 0x1, {other}).status == 0;
  // Started again: placed anew.
  const uint64_t again = start(img, r);
  if (again == 0) return;
  r->second = ask_base(again);
  const bool down_again = nw::smc(1, kShutdown, 0x1, {again}).status == 0;
  sekra_app_pool_usage(&r->region_after, &r->ddr_after);
  if (!echoed || !both || !down || !down_again || other_base == 0 || other_base == r->base) {
    std::snprintf(r->wrong, sizeof(r->wrong), "echo %d both %d down %d %d other base %llx", echoed, both, down,
                  down_again, static_cast<unsigned long long>(other_base));
    return;
  }
  r->ok = 1;
}

boot_report boot_in_child() {
  // The key chain that signs the app, made in the parent once: each child
  // inherits it rather than making three RSA keys of its own.
  test_app::default_signer();
  boot_report r{};
  int fds[2];
  if (pipe(fds) != 0) return r;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(120);
    boot_report mine{};
    one_boot(&mine);
    const ssize_t n = write(fds[1], &mine, sizeof(mine));
    std::_Exit(n == static_cast<ssize_t>(sizeof(mine)) ? 0 : 1);
  }
  close(fds[1]);
  size_t got = 0;
  auto *p = reinterpret_cast<char *>(&r);
  while (got < sizeof(r)) {
    const ssize_t n = read(fds[0], p + got, sizeof(r) - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof(r)) {
    r = boot_report{};
    std::snprintf(r.wrong, sizeof(r.wrong), "child ended with status %d", status);
  }
  return r;
}

TEST(Placement, TwoColdBootsPlaceTheSameAppAtDifferentBasesAndItAnswersAtEach) {
  std::vector<boot_report> boots = {boot_in_child(), boot_in_child()};
  // The base keeps the physical page's offset in its 2 MB block, so two
  // boots draw the same one about once in 1,400: a third boot settles it.
  if (boots[0].base == boots[1].base) boots.push_back(boot_in_child());
  for (const boot_report &r : boots) {
    ASSERT_EQ(r.ok, 1) << r.wrong;
    // A page-aligned base at 256 MB or above, inside the 4 GB that the DDR
    // regions cover; started again, the app is placed anew and answers.
    EXPECT_GE(r.base, 0x10000000u);
    EXPECT_LT(r.base, 0x100000000u);
    EXPECT_EQ(r.base % 4096, 0u);
    EXPECT_GE(r.second, 0x10000000u);
    // The app's system calls with buffers at its own addresses: the shared
    // buffer registered, random bytes into its data, none into its code or
    // past its data.
    EXPECT_EQ(r.reports[0], 0);
    EXPECT_EQ(r.reports[5], 16);
    EXPECT_EQ(r.reports[6], 0xFFFFFFFF);
    EXPECT_EQ(r.reports[7], 0xFFFFFFFF);
    // Every page of the apps and of their loads went back to the pool.
    EXPECT_EQ(r.region_after, r.region_before);
    EXPECT_EQ(r.ddr_after, r.ddr_before);
  }
  EXPECT_NE(boots.front().base, boots.back().base);
}

}  // namespace placement_test
