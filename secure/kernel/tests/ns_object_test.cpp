// Invocation of normal-world objects through the bounce page, at kernel
// level: the monitor's side of the call (0x3400FA01) is played by the test,
// an EL3 vector table that answers it as the normal world would and hands
// every other monitor call to the kernel's monitor; here the packing, the
// page-size refusals and the asynchronous form. The path through the real
// monitor on the booted machine is in object_call_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostsub/securehw.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/svc/ns_object.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace ns_object_test {

using bytes = std::vector<uint8_t>;

struct seen_call {
  uint64_t object = 0, op = 0, counts = 0, page = 0;
  bytes page_copy;
  int calls = 0;
};
seen_call g_seen;
int64_t g_answer = 0;
std::vector<std::pair<uint64_t, uint64_t>> g_out_entries;  // written into the output-object slots

void fake_smc_from_secure(uint64_t regs[8]) {
  if (regs[0] != 0x3400FA01) {
    zazez_mon_vectors()->smc_from_secure(regs);
    return;
  }
  ++g_seen.calls;
  g_seen.object = regs[1];
  g_seen.op = regs[2];
  g_seen.counts = regs[3];
  g_seen.page = regs[4];
  uint8_t *p = securehw::phys(regs[4], 4096);
  g_seen.page_copy.assign(p, p + 4096);
  const uint32_t c = static_cast<uint32_t>(regs[3]);
  const uint32_t first_out = (c & 0xF) + ((c >> 4) & 0xF) + ((c >> 8) & 0xF);
  for (size_t k = 0; k < g_out_entries.size(); ++k) {
    std::memcpy(p + (first_out + k) * 16, &g_out_entries[k].first, 8);
    std::memcpy(p + (first_out + k) * 16 + 8, &g_out_entries[k].second, 8);
  }
  regs[0] = static_cast<uint64_t>(g_answer);
}

const zazez_port_el3_vectors kFake = {fake_smc_from_secure, nullptr, nullptr, nullptr};

// Runs f with the test's monitor in place.
template <typename F>
void with_fake_monitor(F f) {
  g_seen = seen_call{};
  zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL3, reinterpret_cast<uintptr_t>(&kFake));
  f();
  zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL3, reinterpret_cast<uintptr_t>(zazez_mon_vectors()));
}

uint64_t word(const bytes &b, size_t off) {
  uint64_t v = 0;
  std::memcpy(&v, b.data() + off, 8);
  return v;
}

TEST(NsObject, SynchronousCallPacksTableAndDataAndTakesReturnedObjects) {
  bytes in1 = {1, 2, 3, 4, 5}, in2(300, 0xA5), out1(40, 0);
  sekra_arg args[5] = {{reinterpret_cast<uintptr_t>(in1.data()), in1.size()},
                       {reinterpret_cast<uintptr_t>(in2.data()), in2.size()},
                       {reinterpret_cast<uintptr_t>(out1.data()), out1.size()},
                       {0x1111, 0x2222},  // input object
                       {0, 0}};           // output object
  const uint32_t counts = 0x1000 | 0x100 | 0x10 | 0x2;
  sekra_ns_object obj{0, 77};
  g_answer = 0;
  g_out_entries = {{5, 0xABCD}};
  int32_t rc = -1;
  with_fake_monitor([&] { rc = sekra_invoke_ns_object(&obj, 3, args, counts); });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.object, 77u);
  EXPECT_EQ(g_seen.op, 3u);
  EXPECT_EQ(g_seen.counts, counts);
  EXPECT_EQ(g_seen.page, SEKRA_BOUNCE_PAGE);
  const bytes &p = g_seen.page_copy;
  // Five entries, then the data of the three buffers one after the other.
  const uint64_t data0 = 5 * 16;
  EXPECT_EQ(word(p, 0), SEKRA_BOUNCE_PAGE + data0);
  EXPECT_EQ(word(p, 8), 5u);
  EXPECT_EQ(word(p, 16), SEKRA_BOUNCE_PAGE + data0 + 5);
  EXPECT_EQ(word(p, 24), 300u);
  EXPECT_EQ(word(p, 32), SEKRA_BOUNCE_PAGE + data0 + 305);
  EXPECT_EQ(word(p, 40), 40u);
  EXPECT_EQ(word(p, 48), 0x1111u);
  EXPECT_EQ(word(p, 56), 0x2222u);
  EXPECT_EQ(bytes(p.begin() + data0, p.begin() + data0 + 5), in1);
  EXPECT_EQ(bytes(p.begin() + data0 + 5, p.begin() + data0 + 305), in2);
  // The returned object is invoked through the same path.
  EXPECT_EQ(args[4].a, reinterpret_cast<uintptr_t>(&sekra_invoke_ns_handle));
  EXPECT_EQ(args[4].b, 0xABCDu);
  with_fake_monitor([&] { rc = sekra_invoke_ns_handle(reinterpret_cast<void *>(args[4].b), 9, nullptr, 0); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(g_seen.object, 0xABCDu);
  EXPECT_EQ(g_seen.op, 9u);
}

TEST(NsObject, FailuresAndRequestsThatDoNotFitThePage) {
  sekra_ns_object obj{0, 1};
  bytes big(4096 - 16 + 1, 1), fits(4096 - 32, 2), small(8, 3);
  struct refusal {
    const char *what;
    std::vector<sekra_arg> args;
    uint32_t counts;
    int32_t rc;
    int calls;
  };
  const refusal cases[] = {
      // The table and the data together must fit in 4096 bytes.
      {"one byte too many", {{reinterpret_cast<uintptr_t>(big.data()), big.size()}}, 0x1, 1, 0},
      {"sizes that wrap", {{reinterpret_cast<uintptr_t>(small.data()), 8}, {1, ~uint64_t{0} - 4}}, 0x11, 1, 0},
      {"buffer without data", {{0, 8}}, 0x1, 1, 0},
      {"undefined count bits", {}, 0x10000, 1, 0},
      {"exactly full", {{reinterpret_cast<uintptr_t>(fits.data()), fits.size()}, {reinterpret_cast<uintptr_t>(small.data()), 0}},
       0x2, 0, 1},
  };
  g_out_entries.clear();
  g_answer = 0;
  for (const refusal &c : cases) {
    std::vector<sekra_arg> a = c.args;
    int32_t rc = -1;
    with_fake_monitor([&] { rc = sekra_invoke_ns_object(&obj, 0, a.empty() ? nullptr : a.data(), c.counts); });
    EXPECT_EQ(rc, c.rc) << c.what;
    EXPECT_EQ(g_seen.calls, c.calls) << c.what;
  }
  // The normal world's error comes back; a null returned object gives -98.
  sekra_arg out[1] = {{0, 0}};
  g_answer = -7;
  int32_t rc = 0;
  with_fake_monitor([&] { rc = sekra_invoke_ns_object(&obj, 0, out, 0x1000); });
  EXPECT_EQ(rc, -7);
  g_answer = 0;
  g_out_entries = {{0, 0x55}};
  with_fake_monitor([&] { rc = sekra_invoke_ns_object(&obj, 0, out, 0x1000); });
  EXPECT_EQ(rc, -98);
}

TEST(NsObject, AsynchronousCallFillsThePendingAnswer) {
  bytes in(8, 0x11);
  sekra_arg args[1] = {{reinterpret_cast<uintptr_t>(in.data()), in.size()}};
  sekra_ns_object obj{0x77, 12};
  int32_t rc = -1;
  zazez_smc_result *res = zazez_smc_result_ptr();
  if (res == nullptr) {
    // Outside a call there is no pending answer to carry the request.
    with_fake_monitor([&] { rc = sekra_invoke_ns_object(&obj, 4, args, 0x1); });
    EXPECT_EQ(rc, 1);
    uint64_t record[ZAZEZ_SMC_RECORD_WORDS] = {0x02000601, 0x1, 0x02000601};
    uint32_t done = 0;
    zazez_syscall_dispatch(record, &done);  // the first call sets the answer record up
    res = zazez_smc_result_ptr();
    ASSERT_NE(res, nullptr);
  }
  std::memset(res, 0, sizeof(*res));
  with_fake_monitor([&] { rc = sekra_invoke_ns_object(&obj, 4, args, 0x1); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(g_seen.calls, 0);
  EXPECT_EQ(res->word[0], 0x3400FA01u);
  EXPECT_EQ(res->word[1], 12u);
  EXPECT_EQ(res->word[2], 4u);
  EXPECT_EQ(res->word[3], 1u);
  EXPECT_EQ(res->word[4], SEKRA_BOUNCE_PAGE);
  EXPECT_EQ(res->word[6], 1u);
  // The first entry travels in the page, the second slot is empty.
  const uint8_t *p = securehw::phys(SEKRA_BOUNCE_PAGE, 32);
  EXPECT_EQ(std::memcmp(p, args, 16), 0);
  EXPECT_EQ(bytes(p + 16, p + 32), bytes(16, 0));
  const sekra_shared_regions *r = sekra_get_shared_regions();
  EXPECT_EQ(r->bounce_page, 0x866E5000u);
  EXPECT_EQ(r->config_image, 0x866E6000u);
}

}  // namespace ns_object_test
