// A 32-bit secure app on the booted machine: its ELF32 image loaded and
// relocated (R_ARM_RELATIVE), started in user mode, its objects served
// through the 128-byte call frame of pointer-width (4-byte) words, and its
// object calls made with argument arrays of 4-byte words. The app's code is
// host code (code records), as for the 64-bit test app; what differs is the
// data it shares with the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel_test_env.h"
#include "normal_world.h"
#include "test_image32.h"

namespace app32_test {

using kenv::Machine;
using test_app::at;
using test_app::rd32;
using test_app::wr32;

constexpr uint32_t kRegion = 0x32000105, kStart = 0x32000101, kShutdown = 0x32000102, kSend = 0x30000001;
constexpr uint64_t kRegionBase = 0xA0000000, kRegionSize = 16 << 20;
constexpr uint64_t kImage = 0x91000000;
constexpr uint64_t kReq = nw::kScratch + 0x74000, kRsp = kReq + 0x1000;

// Link addresses.
constexpr uint32_t kStartup = 0x00, kEntryObj = 0x10, kThread = 0x20, kOwnObj = 0x30, kService = 0x40,
                   kCommand = 0x50;
constexpr uint32_t kData = 0x1000, kDataSize = 0x6000;
// Data offsets.
constexpr uint32_t kMetaLen = 0x0F8, kMeta = 0x100, kCtx = 0x300, kSeed = 0x400, kRelocWord = 0x500,
                   kMdSlot = 0x5F0, kThreadStatus = 0x5F8, kArgs = 0x600, kClassId = 0x6F0, kOut = 0x700, kStack = 0x2000,
                   kStackSize = 0x2000, kArena = 0x4000, kArenaSize = 0x2000;
// What the kernel shows above a 32-bit register: not the app's.
constexpr uint64_t kUpper = 0xDEAD000000000000ull;

// The call frame: u32 operation, counts, status, hold; then 4-byte words:
// self entry, target entry, 12 argument entries.
constexpr uint32_t kFrameSelf = 16, kFrameTarget = 24, kFrameArgs = 32;
uint64_t arg(uint64_t frame, uint32_t i, uint32_t half) { return rd32(frame + kFrameArgs + 8 * i + 4 * half); }

// A supervisor call from user mode (the saved status of an AArch32 app).
constexpr uint64_t kUserMode = 0x10;
uint64_t svc(int32_t number, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0) {
  zazez_port_el0_frame f{};
  f.spsr = kUserMode;
  f.x[0] = static_cast<uint32_t>(number);
  const uint64_t a[4] = {a0, a1, a2, a3};
  for (int i = 0; i < 4; ++i) f.x[4 + i] = a[i];
  zazez_port_el0_svc(&f);
  return f.x[0];
}

void startup(zazez_port_el0_frame *f) {
  const uint64_t base = f->pc - kStartup, data = base + kData;
  auto *w = reinterpret_cast<uint64_t *>(at(data, 112));
  w[1] = base + kEntryObj;
  w[2] = base + kThread + 1;  // a Thumb entry
  w[3] = kStackSize;
  w[4] = data + kStack;
  w[5] = data + kArena;
  w[6] = kArenaSize;
  w[7] = base + kOwnObj;
  w[8] = rd32(data + kRelocWord);  // the metadata's address, relocated
  w[9] = rd32(data + kMetaLen);
  w[10] = data + kCtx;
  w[11] = 0x100;
  w[12] = data + kSeed;
  w[13] = 32;
  zazez_port_el0_frame e{};
  e.spsr = kUserMode;  // the start-up code runs in ARM state
  e.x[0] = static_cast<uint32_t>(-256);
  e.x[4] = f->x[0] == 2 && f->x[1] == 1 ? 0 : 99;
  e.x[5] = data;
  zazez_port_el0_svc(&e);
}

int32_t entry_object(uint64_t frame, uint64_t, uint32_t op, uint32_t counts) {
  if (op != 0 || counts != 0x1101) return 2;
  const uint64_t base = rd32(frame + kFrameTarget) - kEntryObj;
  // Keeps its metadata object; hands out its service object.
  const uint64_t md = arg(frame, 1, 1);
  svc(-243, md, 0xFFFE, 0, 0);
  wr32(base + kData + kMdSlot, static_cast<uint32_t>(md));
  wr32(frame + kFrameArgs + 16, static_cast<uint32_t>(base + kService));
  wr32(frame + kFrameArgs + 20, 0);
  return 0;
}

int32_t service_object(uint64_t frame, uint64_t, uint32_t op, uint32_t counts) {
  if (op != 0 || counts != 0x1101) return 2;
  const uint64_t base = rd32(frame + kFrameTarget) - kService;
  wr32(frame + kFrameArgs + 16, static_cast<uint32_t>(base + kCommand));
  wr32(frame + kFrameArgs + 20, 0);
  return 0;
}

// Command 2: opens the random-number service through its metadata object
// and fills 16 bytes from it, with 4-byte argument entries (and garbage
// above the 32-bit registers); answers {open result, slot, call result,
// length written, the word after the entries, 16 bytes}.
void random_command(uint64_t data, uint64_t rsp) {
  const uint64_t a = data + kArgs;
  wr32(data + kClassId, 17);
  const uint32_t open_args[4] = {static_cast<uint32_t>(data + kClassId), 4, 0, 0};
  std::memcpy(at(a, 16), open_args, 16);
  wr32(a + 16, 0x5E5E5E5E);  // past the two entries
  const uint32_t open_rc = static_cast<uint32_t>(svc(-243, kUpper | rd32(data + kMdSlot), kUpper | 0, kUpper | a, 0x1001));
  const uint32_t slot = rd32(a + 12);
  const uint32_t fill_args[2] = {static_cast<uint32_t>(data + kOut), 16};
  std::memcpy(at(a, 8), fill_args, 8);
  const uint32_t fill_rc = static_cast<uint32_t>(svc(-243, kUpper | slot, 0, a, 0x10));
  const uint32_t words[5] = {open_rc, slot, fill_rc, rd32(a + 4), rd32(a + 16)};
  std::memcpy(at(rsp, 20), words, 20);
  std::memcpy(at(rsp + 20, 16), at(data + kOut, 16), 16);
  svc(-243, slot, 0xFFFF, 0, 0);
}

int32_t command_object(uint64_t frame, uint64_t, uint32_t op, uint32_t counts) {
  if (op != 0 || counts != 1 || arg(frame, 0, 1) != 36) return 2;
  const uint64_t base = rd32(frame + kFrameTarget) - kCommand;
  const uint64_t rec = arg(frame, 0, 0);
  uint64_t req = 0, req_len = 0, rsp = 0, rsp_len = 0;
  std::memcpy(&req, at(rec + 4, 8), 8);
  std::memcpy(&req_len, at(rec + 12, 8), 8);
  std::memcpy(&rsp, at(rec + 20, 8), 8);
  std::memcpy(&rsp_len, at(rec + 28, 8), 8);
  if (rd32(rec) != 0 || req_len < 4) return 2;
  switch (rd32(req)) {
    case 1: {  // the rest of the request, reversed
      const uint64_t n = std::min(req_len - 4, rsp_len);
      for (uint64_t i = 0; i < n; ++i) at(rsp + i, 1)[0] = at(req + 4 + n - 1 - i, 1)[0];
      return 0;
    }
    case 2:
      if (rsp_len < 36) return 2;
      random_command(base + kData, rsp);
      return 0;
    case 3:  // the saved status the thread started with
      if (rsp_len < 4) return 2;
      wr32(rsp, rd32(base + kData + kThreadStatus));
      return 0;
    default:
      return 2;
  }
}

int32_t own_object(uint64_t, uint64_t, uint32_t, uint32_t) { return 2; }

void thread_main(zazez_port_el0_frame *f) {
  const uint64_t frame = f->x[0];
  wr32(f->pc - kThread + kData + kThreadStatus, static_cast<uint32_t>(f->spsr));
  const uint64_t self = rd32(frame + kFrameSelf + 4);
  for (;;) {
    if (svc(-243, self, 0, 0, 0) != 0) break;
    const uint32_t op = rd32(frame), counts = rd32(frame + 4);
    const test_app::object_routine r = test_app::routine_at(rd32(frame + kFrameTarget));
    const int32_t status = r != nullptr ? r(frame, rd32(frame + kFrameTarget + 4), op, counts) : 2;
    std::memcpy(at(frame + 8, 4), &status, 4);
  }
  svc(-242);
}

std::vector<uint8_t> image(const std::string &metadata) {
  test_image32::bytes code(0x1000, 0);
  test_image32::code_record(code, kStartup, "EL0CODE", startup);
  test_image32::code_record(code, kEntryObj, "EL0CODE", entry_object);
  test_image32::code_record(code, kThread, "EL0CODE", thread_main);
  test_image32::code_record(code, kOwnObj, "EL0CODE", own_object);
  test_image32::code_record(code, kService, "EL0CODE", service_object);
  test_image32::code_record(code, kCommand, "EL0CODE", command_object);
  test_image32::bytes data(0x600, 0);
  test_image32::put32(data, kMetaLen, static_cast<uint32_t>(metadata.size()));
  std::memcpy(data.data() + kMeta, metadata.data(), metadata.size());
  test_image32::put32(data, kRelocWord, kData + kMeta);
  return test_image32::build({{5, 0, 0x1000, code}, {6, kData, kDataSize, data}, {4, 0x7000, 0x10, test_image32::bytes(0x10, 0x5A)}},
                             kStartup, {kData + kRelocWord}, 0x8000);
}

bool region_ready() {
  const nw::answer a = nw::smc(0, kRegion, 0x22, {kRegionBase, kRegionSize});
  return a.status == 0 || (a.status == -2 && static_cast<int64_t>(a.x[1]) == -42) || a.status == -8;
}

nw::answer start(const std::vector<uint8_t> &img) {
  std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
  return nw::smc(1, kStart, 0x3, {0, img.size(), kImage});
}

TEST(App32, StartsServesRequestsAndCallsKernelServicesThroughThe32BitFrame) {
  ASSERT_TRUE(Machine::booted);
  ASSERT_TRUE(region_ready());
  const nw::answer s = start(image("n=app32;o=8;p=11"));
  ASSERT_TRUE(s.answered);
  ASSERT_EQ(s.status, 0) << static_cast<int64_t>(s.x[1]);
  EXPECT_EQ(s.x[2], 0xEE01u);
  const uint64_t key = s.x[3];

  // A request: the command object reached through the 128-byte frame.
  const char text[] = "\x01\0\0\0" "abcdef";
  std::memcpy(nw::mem(kReq, 10), text, 10);
  std::memset(nw::mem(kRsp, 64), 0, 64);
  const nw::answer r = nw::smc(2, kSend, 0x885, {key, kReq, 10, kRsp, 6});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.x[2], 0xEE01u);
  EXPECT_EQ(std::memcmp(nw::mem(kRsp, 6), "fedcba", 6), 0);

  // Object calls with 4-byte entries: a kernel service opened and used, the
  // output object and the output length written as 4-byte words.
  const uint32_t cmd = 2;
  std::memcpy(nw::mem(kReq, 4), &cmd, 4);
  std::memset(nw::mem(kRsp, 64), 0, 64);
  ASSERT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 4, kRsp, 36}).status, 0);
  uint32_t w[5];
  std::memcpy(w, nw::mem(kRsp, 20), 20);
  EXPECT_EQ(w[0], 0u);            // opened, although the registers carried garbage above 32 bits
  EXPECT_LT(w[1], 8u);            // a slot of its table
  EXPECT_EQ(w[2], 0u);            // filled
  EXPECT_EQ(w[3], 16u);           // the length written back
  EXPECT_EQ(w[4], 0x5E5E5E5Eu);   // nothing written past the entries
  const uint8_t *rnd = nw::mem(kRsp + 20, 16);
  EXPECT_GT(std::count_if(rnd, rnd + 16, [](uint8_t b) { return b != 0; }), 8);

  // The thread entered at its Thumb entry in user mode, Thumb state.
  const uint32_t status_cmd = 3;
  std::memcpy(nw::mem(kReq, 4), &status_cmd, 4);
  ASSERT_EQ(nw::smc(2, kSend, 0x885, {key, kReq, 4, kRsp, 4}).status, 0);
  uint32_t status = 0;
  std::memcpy(&status, nw::mem(kRsp, 4), 4);
  EXPECT_EQ(status & 0x3F, 0x30u);

  EXPECT_EQ(nw::smc(4, kShutdown, 0x1, {key}).status, 0);
}

}  // namespace app32_test
