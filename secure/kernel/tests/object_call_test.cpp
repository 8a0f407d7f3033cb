// Object traffic between the worlds on the booted machine: the services
// image loaded by the normal world and started by the monitor in its object
// context, the image's calls into the kernel's built-in service table, and
// the kernel's invocations of normal-world objects (the notification
// channel), answered by the test's normal world through the monitor, with a
// nested invocation of a secure object while the kernel waits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_test_env.h"
#include "normal_world.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/crypto/svc/ns_object.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "test_image32.h"

// The routine at a fixed position of a kernel service table.
uint64_t zazez_service_row(uint32_t group, uint32_t row);

namespace object_call_test {

using kenv::Machine;

constexpr uint32_t kRegion = 0x32000105, kLoadSvc = 0x32000301, kUnloadSvc = 0x32000302, kNotify = 0x3300FA01;
constexpr uint32_t kInvokeNs = 0x3400FA01, kObjInvoke = 0x3400FA04, kObjReturn = 0x3400FA05;
constexpr uint64_t kRegionBase = 0xA0000000, kRegionSize = 16 << 20;
constexpr uint64_t kImage = 0x91000000;
constexpr uint64_t kIn = nw::kScratch + 0x72000, kOut = kIn + 0x100, kValue = kIn + 0x200, kPage = kIn + 0x300;

// The app region (the pool the services image is loaded into), set once
// per boot by whichever test of this binary comes first.
bool region_ready() {
  const nw::answer a = nw::smc(0, kRegion, 0x22, {kRegionBase, kRegionSize});
  return a.status == 0 || (a.status == -2 && static_cast<int64_t>(a.x[1]) == -42) || a.status == -8;
}

uint64_t word(uint64_t at) {
  uint64_t v = 0;
  std::memcpy(&v, nw::mem(at, 8), 8);
  return v;
}
void put_word(uint64_t at, uint64_t v) { std::memcpy(nw::mem(at, 8), &v, 8); }

// ---- The services image: host code standing for its 32-bit instructions.

struct image_seen {
  int runs = 0;
  int64_t tick42[2] = {}, hw[3] = {}, hw_unregister = 0, tick[3] = {}, tick_stop = 0;
  uint64_t pending = 0;
  uint64_t r0 = 0, r1 = 0;
  uint64_t record[7] = {};
  int64_t empty_slot = 0, retain = 0, retain_value = 0;
};
image_seen g_image;

uint64_t image_smc(uint64_t x0, uint64_t x1 = 0, uint64_t x2 = 0, uint64_t x3 = 0, uint64_t x4 = 0,
                   uint64_t x5 = 0, uint64_t *out1 = nullptr) {
  uint64_t r[8] = {x0, x1, x2, x3, x4, x5, 0, 0};
  zazez_port_smc(r);
  if (out1 != nullptr) *out1 = r[1];
  return r[0];
}

// Its interrupts and tick timer through the kernel service tables, by
// position, as loaded code reaches them.
void image_interrupts() {
  using reg_fn = int64_t (*)(uint32_t, uint32_t, uint8_t);
  using unreg_fn = int64_t (*)(uint32_t, uint32_t);
  using start_fn = int64_t (*)(uint32_t, uint8_t);
  using stop_fn = int64_t (*)();
  using read_fn = uint64_t (*)();
  const auto reg = reinterpret_cast<reg_fn>(zazez_service_row(2, 1));
  const auto unreg = reinterpret_cast<unreg_fn>(zazez_service_row(2, 2));
  const auto start = reinterpret_cast<start_fn>(zazez_service_row(3, 1));
  const auto stop = reinterpret_cast<stop_fn>(zazez_service_row(3, 2));
  // The software timers' interrupt is the tick slot, the same every time.
  g_image.tick42[0] = reg(42, 0, 0);
  g_image.tick42[1] = reg(42, 0, 0);
  // A hardware interrupt takes a slot once; unregistered, the slot is free.
  g_image.hw[0] = reg(200, 0, 1);
  g_image.hw[1] = reg(200, 0, 1);
  g_image.hw_unregister = unreg(200, 0);
  g_image.hw[2] = reg(200, 0, 1);
  unreg(200, 0);
  // The tick timer: started once; stopped, it can start again.
  g_image.tick[0] = start(10, 1);
  g_image.tick[1] = start(10, 1);
  g_image.tick_stop = stop();
  g_image.tick[2] = start(10, 0);
  stop();
  g_image.pending = reinterpret_cast<read_fn>(zazez_service_row(2, 3))();
}

// Reads its start record, sets up its interrupts, calls the kernel's
// built-in table twice (an empty slot, then a retain of the built-in
// metadata object in slot 0) and ends its start-up with the answer
// {0, 0xE5E5}.
void image_main(uint64_t r0, uint64_t r1) {
  ++g_image.runs;
  g_image.r0 = r0;
  g_image.r1 = r1;
  std::memcpy(g_image.record, zazez_port_phys_ptr(r0, sizeof(g_image.record)), sizeof(g_image.record));
  image_interrupts();
  g_image.empty_slot = static_cast<int64_t>(image_smc(kObjInvoke, 0x4, 7, 3, 0, 0));
  g_image.retain = static_cast<int64_t>(image_smc(kObjInvoke, 0x4, 0, 0xFFFE, 0, 0));
  image_smc(ZAZEZ_MON_RETURN_ANSWER, 0, 0xE5E5, 0, 0);
  for (;;) image_smc(ZAZEZ_MON_RETURN_ANSWER, static_cast<uint64_t>(int64_t{-1}), 0, 0, 0);
}

std::vector<uint8_t> services_image() {
  test_image32::bytes code(0x1000, 0);
  test_image32::code_record(code, 0, "A32CODE", image_main);
  test_image32::bytes data(0x100, 0);
  test_image32::put32(data, 0, 0x40);  // a link address the loader moves
  return test_image32::build({{5, 0x0, 0x1000, code}, {6, 0x1000, 0x1000, data}}, 0, {0x1000}, 0x2000);
}

// Issues a call and returns the registers it comes back with.
nw::answer raw(uint32_t cpu, std::vector<uint64_t> x) {
  uint64_t r[8] = {};
  for (size_t i = 0; i < x.size() && i < 8; ++i) r[i] = x[i];
  nw::answer a{};
  a.answered = securehw::ns_smc(cpu, r);
  a.status = static_cast<int64_t>(r[0]);
  std::memcpy(a.x, r, sizeof(r));
  return a;
}

uint64_t page_word(uint32_t entry, uint32_t half) { return word(SEKRA_BOUNCE_PAGE + 16 * entry + 8 * half); }

TEST(ObjectCalls, ServicesImageRunsInTheObjectContextAndTheNormalWorldAnswersTheKernel) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  // Before the image: notifications are refused.
  EXPECT_EQ(nw::smc(3, kNotify, 0x224, {kIn, 16, kOut, 16}).status, -2);

  const std::vector<uint8_t> img = services_image();
  std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
  const nw::answer load = nw::smc(3, kLoadSvc, 0x3, {0, img.size(), kImage});
  ASSERT_TRUE(load.answered) << std::hex << securehw::halt_code(3);
  // The image's own answer ends the call.
  EXPECT_EQ(load.status, 0);
  EXPECT_EQ(load.x[1], 0xE5E5u);
  EXPECT_EQ(sekra_services_state(), 2u);
  ASSERT_EQ(g_image.runs, 1);
  // The start record: its size, the image's range, the two pages.
  EXPECT_EQ(g_image.r0, SEKRA_BOUNCE_PAGE);
  EXPECT_EQ(g_image.r1, 1u);  // the class byte
  EXPECT_EQ(g_image.record[0], 56u);
  EXPECT_GE(g_image.record[1], 0x10000000u);  // placed at random, at 256 MB or above
  EXPECT_EQ(g_image.record[2] - g_image.record[1], 0x2000u);  // code and data; the relocation data is dropped
  EXPECT_EQ(g_image.record[4], SEKRA_BOUNCE_PAGE);
  EXPECT_EQ(g_image.record[5], SEKRA_CONFIG_IMAGE);
  // The image's word was relocated by its load base.
  uint32_t moved = 0;
  const void *word = zazez_port_virt_ptr(g_image.record[1] + 0x1000, 4);
  ASSERT_NE(word, nullptr);
  std::memcpy(&moved, word, 4);
  EXPECT_EQ(moved, g_image.record[1] + 0x40);
  // Its calls reached the built-in table and their answers came back.
  EXPECT_EQ(g_image.empty_slot, -92);
  EXPECT_EQ(g_image.retain, 0);
  // Its interrupt and tick services.
  EXPECT_GE(g_image.tick42[0], 0);
  EXPECT_EQ(g_image.tick42[1], g_image.tick42[0]);
  EXPECT_GE(g_image.hw[0], 0);
  EXPECT_NE(g_image.hw[0], g_image.tick42[0]);
  EXPECT_EQ(g_image.hw[1], -2);
  EXPECT_EQ(g_image.hw_unregister, 0);
  EXPECT_EQ(g_image.hw[2], g_image.hw[0]);
  EXPECT_EQ(g_image.tick[0], g_image.tick42[0]);
  EXPECT_EQ(g_image.tick[1], -2);
  EXPECT_EQ(g_image.tick_stop, 0);
  EXPECT_EQ(g_image.tick[2], g_image.tick42[0]);
  EXPECT_EQ(g_image.pending, 0u);
  // A second load is refused; the image is not started again.
  EXPECT_EQ(static_cast<int64_t>(nw::smc(3, kLoadSvc, 0x3, {0, img.size(), kImage}).x[1]), -38);
  EXPECT_EQ(g_image.runs, 1);
  // The normal world cannot invoke secure objects outside the object
  // context.
  EXPECT_EQ(raw(2, {kObjInvoke, 0x4, 0, 0xFFFE, 0, 0}).status, -4);

  // A notification: the kernel first asks the normal world's root object
  // (0) for the notification object.
  const char msg[16] = "ping";
  std::memcpy(nw::mem(kIn, 16), msg, 16);
  std::memset(nw::mem(kOut, 16), 0, 16);
  nw::answer a = nw::smc(3, kNotify, 0x224, {kIn, 16, kOut, 16});
  ASSERT_TRUE(a.answered);
  ASSERT_EQ(static_cast<uint32_t>(a.x[0]), kInvokeNs);
  EXPECT_EQ(a.x[1], 0u);
  EXPECT_EQ(a.x[2], 0u);
  EXPECT_EQ(a.x[3], 0x1001u);
  EXPECT_EQ(a.x[4], SEKRA_BOUNCE_PAGE);
  // Its input: the u32 63, packed behind the two-entry table.
  EXPECT_EQ(page_word(0, 0), SEKRA_BOUNCE_PAGE + 32);
  EXPECT_EQ(page_word(0, 1), 4u);
  uint32_t kind = 0;
  std::memcpy(&kind, nw::mem(page_word(0, 0), 4), 4);
  EXPECT_EQ(kind, 63u);
  // While the kernel waits, other calls find the secure world suspended,
  // and a secure interrupt taken from this normal world is not its answer.
  EXPECT_EQ(nw::smc(5, 0x02000601, 0x1, {0x02000A01}).status, -13);
  EXPECT_TRUE(securehw::ns_fiq(3));
  // The answer: an object with handle 0x77.
  put_word(SEKRA_BOUNCE_PAGE + 16, 1);
  put_word(SEKRA_BOUNCE_PAGE + 24, 0x77);
  a = raw(3, {kObjReturn, 0, 0});
  ASSERT_TRUE(a.answered);
  // Then the notification object itself, with the call's buffers.
  ASSERT_EQ(static_cast<uint32_t>(a.x[0]), kInvokeNs);
  EXPECT_EQ(a.x[1], 0x77u);
  EXPECT_EQ(a.x[2], 0u);
  EXPECT_EQ(a.x[3], 0x11u);
  EXPECT_EQ(page_word(0, 1), 16u);
  EXPECT_EQ(std::memcmp(nw::mem(page_word(0, 0), 16), msg, 16), 0);
  EXPECT_EQ(page_word(1, 1), 16u);
  EXPECT_EQ(sekra_services_state(), 3u);
  // Nested: while it holds the call, the normal world notifies a value
  // through the built-in metadata object (slot 0, operation 2); the kernel
  // puts it into the call's output buffer.
  const uint32_t value = 0xABCD1234;
  std::memcpy(nw::mem(kValue, 4), &value, 4);
  put_word(kPage, kValue);
  put_word(kPage + 8, 4);
  nw::answer nested = raw(3, {kObjInvoke, 0x4, 0, 2, 1, kPage});
  ASSERT_TRUE(nested.answered);
  EXPECT_EQ(nested.status, 0);
  uint32_t got = 0;
  std::memcpy(&got, nw::mem(kOut, 4), 4);
  EXPECT_EQ(got, value);
  EXPECT_EQ(sekra_services_state(), 5u);
  // A nested call in the wrong form is refused, and the kernel still waits.
  nested = raw(3, {kObjInvoke, 0x5, 0, 2, 1, kPage});
  EXPECT_EQ(nested.status, -10);
  // The outer answer ends the notification call.
  a = raw(3, {kObjReturn, 0, 0});
  ASSERT_TRUE(a.answered);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(sekra_services_state(), 2u);
  // The secure world takes calls again.
  EXPECT_EQ(nw::smc(5, 0x02000601, 0x1, {0x02000A01}).x[1], 1u);
  // Object traffic outside an invocation: an answer reaches the kernel as an
  // unknown call.
  EXPECT_EQ(raw(3, {kObjReturn, 0, 0}).status, -1);

  // The held notification object is used again; the normal world's refusal
  // is the call's failure.
  a = nw::smc(4, kNotify, 0x224, {kIn, 16, kOut, 16});
  ASSERT_EQ(static_cast<uint32_t>(a.x[0]), kInvokeNs);
  EXPECT_EQ(a.x[1], 0x77u);
  // Only the CPU whose call carries the invocation may answer it.
  EXPECT_EQ(raw(3, {kObjReturn, 0, 0}).status, -13);
  a = raw(4, {kObjReturn, static_cast<uint64_t>(int64_t{-7}), 0});
  EXPECT_EQ(a.status, -2);

  EXPECT_EQ(nw::smc(3, kUnloadSvc, 0x0, {}).status, 0);
  EXPECT_EQ(sekra_services_state(), 0u);
  EXPECT_EQ(nw::smc(3, kNotify, 0x224, {kIn, 16, kOut, 16}).status, -2);
}

TEST(ObjectCalls, ARootThatReturnsNoObjectFailsTheNotification) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  g_image = {};
  const std::vector<uint8_t> img = services_image();
  std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
  ASSERT_EQ(nw::smc(2, kLoadSvc, 0x3, {0, img.size(), kImage}).status, 0);
  EXPECT_EQ(g_image.runs, 1);
  nw::answer a = nw::smc(2, kNotify, 0x224, {kIn, 16, kOut, 16});
  ASSERT_EQ(static_cast<uint32_t>(a.x[0]), kInvokeNs);
  EXPECT_EQ(a.x[1], 0u);
  put_word(SEKRA_BOUNCE_PAGE + 16, 0);  // a null object
  put_word(SEKRA_BOUNCE_PAGE + 24, 0);
  a = raw(2, {kObjReturn, 0, 0});
  EXPECT_EQ(a.status, -2);
  // A notification too large for the page is refused before the normal
  // world sees it.
  a = nw::smc(2, kNotify, 0x224, {kIn, 16, nw::kScratch + 0x80000, 4096});
  ASSERT_EQ(static_cast<uint32_t>(a.x[0]), kInvokeNs);
  put_word(SEKRA_BOUNCE_PAGE + 16, 1);
  put_word(SEKRA_BOUNCE_PAGE + 24, 0x78);
  a = raw(2, {kObjReturn, 0, 0});
  EXPECT_EQ(a.status, -2);
  EXPECT_EQ(nw::smc(2, kUnloadSvc, 0x0, {}).status, 0);
}

}  // namespace object_call_test
