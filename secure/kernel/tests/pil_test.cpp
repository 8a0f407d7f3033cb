// The peripheral image loader on the booted machine: ELF images signed with
// OpenSSL are loaded through the monitor calls of the normal world into the
// firmware window, authenticated, locked in the DDR protection unit and
// started on a peripheral model of the test's own (its reset line, boot
// address and the firmware it fetches at release from reset), then shut down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string>
#include <vector>

#include "board.h"
#include "hostsub/securehw.h"
#include "normal_world.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "signed_image.h"
#include "ssd_image.h"
#include "uie_image.h"

namespace pil_test {

using bytes = std::vector<uint8_t>;

constexpr uint32_t kInit = 0x02000201, kMemSetup = 0x02000202, kAuthReset = 0x02000205, kShutdown = 0x02000206;
constexpr uint32_t kSupported = 0x02000207, kMandated = 0x02000208, kAppRegion = 0x02000209;
constexpr uint32_t kSubsysRegion = 0x0200020E, kPrng = 0x02000A01;
constexpr uint64_t kMeta = nw::kScratch + 0x100000;  // where the normal world puts the metadata
constexpr uint64_t kFirmware = board::kSubsysWindow + 0x100000;
constexpr uint32_t kPeripheralVmid = 15;  // the peripheral of loader id 6 reads with VMID 15

// The peripheral behind loader id 6, written from its register interface:
// the power controller's status bits read "done", the boot address is the
// upper half written at 0x0A21D004, and the write that ends the release
// from reset (0x15 to 0x0A21B1E0) starts it: it fetches its firmware from
// the boot address. Its reset line at 0x01811000 stops it.
struct peripheral : securehw::device_model {
  std::map<uint64_t, uint32_t> regs;
  bool running = false;
  uint32_t starts = 0;
  uint64_t boot = 0;
  uint32_t mode = 0;
  bytes fetched;
  size_t fetch_size = 0;
  uint32_t read(uint64_t pa) override {
    uint32_t v = regs[pa];
    if (pa == 0x0A21B024) v |= 0x80000000u;
    if (pa == 0x0A21B030 || pa == 0x0A21B034) v &= 0x7FFFFFFFu;
    return v;
  }
  void write(uint64_t pa, uint32_t v) override {
    regs[pa] = v;
    if (pa == 0x0A21B1E0 && v == 0x15) {
      boot = uint64_t{regs[0x0A21D004] & 0xFFFF} << 16;
      mode = regs[0x0A21D000] & 7;
      const uint8_t *fw = securehw::phys(boot, fetch_size);
      fetched.assign(fw, fw + fetch_size);
      running = true;
      ++starts;
    }
  }
};
struct reset_line : securehw::device_model {
  std::shared_ptr<peripheral> p;
  uint32_t value = 0;
  uint32_t read(uint64_t) override { return value; }
  void write(uint64_t, uint32_t v) override {
    value = v;
    if ((v & 1) != 0) p->running = false;
  }
};

std::shared_ptr<peripheral> g_periph;

// The graphics unit's access-control registers (unit 137, one page at
// 0x01C61000) lie inside the window of the graphics SMMU model: the page
// goes to the unit, the rest to the SMMU.
struct gpu_window : securehw::device_model {
  static constexpr uint64_t kXpuPage = 0x01C61000;
  std::shared_ptr<securehw::device_model> smmu, xpu;
  uint64_t xpu_size = 0;
  securehw::device_model &at(uint64_t pa) { return pa >= kXpuPage && pa < kXpuPage + xpu_size ? *xpu : *smmu; }
  uint32_t read(uint64_t pa) override { return at(pa).read(pa); }
  void write(uint64_t pa, uint32_t v) override { at(pa).write(pa, v); }
};

class Machine : public ::testing::Environment {
 public:
  void SetUp() override {
    booted = nw::boot(1, nullptr, [] {
      // A device whose fuse forbids crash dumps: a stopped peripheral's
      // memory is wiped before the normal world gets it back.
      board::hw().fuses->program(0xA0154, 1u << 12);
      board::hw().fuses->set_corrected(0xA0154, 0);
      g_periph = std::make_shared<peripheral>();
      auto line = std::make_shared<reset_line>();
      line->p = g_periph;
      securehw::attach_device(0x0A21B000, 0x3000, g_periph);
      securehw::attach_device(0x01811000, 0x4, line);
      auto gpu = std::make_shared<gpu_window>();
      gpu->smmu = board::hw().gpu;
      gpu->xpu = std::dynamic_pointer_cast<securehw::device_model>(board::hw().xpu.at(137));
      gpu->xpu_size = board::hw().xpu.at(137)->window_size();
      securehw::attach_device(board::hw().gpu->base(), board::hw().gpu->size(), gpu);
    });
    // Violations are logged, not fatal: the tests play refused masters.
    if (booted) booted = nw::smc(0, 0x02000C0E, 0x2, {1, 0}).status == 0;
  }
  void TearDown() override { securehw::shutdown(); }
  static inline bool booted = false;
};
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Machine);

int64_t handler_result(const nw::answer &a) {
  return a.status == 0 ? 0 : static_cast<int64_t>(static_cast<int32_t>(a.x[1]));
}

void put16(bytes &b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void put32(bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put64(bytes &b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// A signed peripheral image: the metadata (ELF header, program headers and
// hash segment, in that order) and the code of its one loadable segment.
struct image {
  bytes meta;
  bytes code;
  uint64_t paddr = 0;
  uint64_t entry = 0;
  size_t sig_at = 0, chain_at = 0, table_at = 0;
};

struct image_opts {
  bool elf64 = false;
  uint64_t paddr = kFirmware;
  uint32_t memsz_extra = 0x800;  // zero-filled tail of the segment
  uint32_t sw_id = 13;           // the anti-rollback id of loader id 6
  bool vaddr_zero = false;       // the peripheral sees its firmware from address 0
  bytes code;                    // the segment as the image carries it (default: a pattern)
  bytes trailer;                 // after the chain, inside the hash segment
  bytes hashed;                  // what the hash table holds for the code (default: the code as carried)
  int32_t code_size_skew = 0;    // signed header's code size minus the hash table's
  bool hash_last = false;        // the hash segment's header after the code's
};

// The chain of an image id, made once. The chains of all ids share their
// three keys (root, CA, attestation), made once: making RSA keys was much of
// these tests' time under the emulator, and the ids' chains differ in what
// their attestation certificates say, not in their keys.
const signed_image::chain &chain_for(uint32_t sw_id) {
  static const signed_image::key keys[3] = {signed_image::rsa_key(2048), signed_image::rsa_key(2048),
                                            signed_image::rsa_key(2048)};
  static std::map<uint32_t, signed_image::chain> chains;
  auto it = chains.find(sw_id);
  if (it == chains.end()) {
    signed_image::image_spec s;
    s.sw_id = sw_id;
    it = chains.emplace(sw_id, signed_image::make_chain_with(s, keys[0].get(), keys[1].get(), keys[2].get()))
             .first;
  }
  return it->second;
}

bytes plain_code() {
  bytes code(0x3000);
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7 + 3);
  return code;
}

image make_image(const image_opts &o) {
  signed_image::image_spec spec;
  spec.sw_id = o.sw_id;
  const signed_image::chain &c = chain_for(o.sw_id);
  image img;
  img.code = o.code.empty() ? plain_code() : o.code;
  img.paddr = o.paddr;
  img.entry = o.paddr + 0x40;
  const uint32_t eh = o.elf64 ? 64 : 52, ph = o.elf64 ? 56 : 32, phnum = 3;
  bytes hdrs(eh + ph * phnum, 0);
  const uint8_t ident[8] = {0x7F, 'E', 'L', 'F', static_cast<uint8_t>(o.elf64 ? 2 : 1), 1, 1, 0};
  std::memcpy(hdrs.data(), ident, 8);
  put16(hdrs, 16, 2);
  put16(hdrs, 18, o.elf64 ? 183 : 40);
  put32(hdrs, 20, 1);
  bytes chain_der = c.der();
  while (chain_der.size() % 4 != 0) chain_der.push_back(0xFF);
  const uint32_t table = 32 * phnum, sig_len = 256;
  const uint32_t hash_size = 40 + table + sig_len + static_cast<uint32_t>(chain_der.size());
  const uint64_t hash_off = hdrs.size(), code_off = 0x4000;
  struct phdr {
    uint32_t type, flags;
    uint64_t off, addr, filesz, memsz;
  };
  phdr phdrs[3] = {{0, 7u << 24, 0, 0, 0, 0},
                   {0, 2u << 24, hash_off, o.paddr + 0x100000, hash_size + o.trailer.size(),
                    hash_size + o.trailer.size()},
                   {1, 0x5, code_off, o.paddr, img.code.size(), img.code.size() + o.memsz_extra}};
  // The hash table is the same either way: the hash segment has no entry.
  const uint32_t code_index = o.hash_last ? 1 : 2;
  if (o.hash_last) std::swap(phdrs[1], phdrs[2]);
  const uint64_t code_vaddr = o.vaddr_zero ? 0 : o.paddr;
  if (o.elf64) {
    put64(hdrs, 24, img.entry);
    put64(hdrs, 32, eh);
    put16(hdrs, 52, static_cast<uint16_t>(eh));
    put16(hdrs, 54, static_cast<uint16_t>(ph));
    put16(hdrs, 56, static_cast<uint16_t>(phnum));
  } else {
    put32(hdrs, 24, static_cast<uint32_t>(img.entry));
    put32(hdrs, 28, eh);
    put16(hdrs, 40, static_cast<uint16_t>(eh));
    put16(hdrs, 42, static_cast<uint16_t>(ph));
    put16(hdrs, 44, static_cast<uint16_t>(phnum));
  }
  for (uint32_t i = 0; i < phnum; ++i) {
    const size_t at = eh + ph * i;
    const phdr &p = phdrs[i];
    if (o.elf64) {
      put32(hdrs, at, p.type);
      put32(hdrs, at + 4, p.flags);
      put64(hdrs, at + 8, p.off);
      put64(hdrs, at + 16, i == code_index ? code_vaddr : p.addr);
      put64(hdrs, at + 24, p.addr);
      put64(hdrs, at + 32, p.filesz);
      put64(hdrs, at + 40, p.memsz);
      put64(hdrs, at + 48, 0x1000);
    } else {
      put32(hdrs, at, p.type);
      put32(hdrs, at + 4, static_cast<uint32_t>(p.off));
      put32(hdrs, at + 8, static_cast<uint32_t>(i == code_index ? code_vaddr : p.addr));
      put32(hdrs, at + 12, static_cast<uint32_t>(p.addr));
      put32(hdrs, at + 16, static_cast<uint32_t>(p.filesz));
      put32(hdrs, at + 20, static_cast<uint32_t>(p.memsz));
      put32(hdrs, at + 24, p.flags);
      put32(hdrs, at + 28, 0x1000);
    }
  }
  // Hash table: the headers, the null header's (unused) entry, the code.
  bytes tbl = signed_image::sha256(hdrs);
  tbl.resize(64, 0);
  const bytes cd = signed_image::sha256(o.hashed.empty() ? img.code : o.hashed);
  tbl.insert(tbl.end(), cd.begin(), cd.end());
  bytes hh(40, 0);
  const uint32_t code_size = table + static_cast<uint32_t>(o.code_size_skew);
  const uint32_t sum = code_size + sig_len + static_cast<uint32_t>(chain_der.size());
  put32(hh, 16, (sum + 3) & ~3u);
  put32(hh, 20, code_size);
  put32(hh, 28, sig_len);
  put32(hh, 36, static_cast<uint32_t>(chain_der.size()));
  bytes signed_part = hh;
  signed_part.insert(signed_part.end(), tbl.begin(), tbl.end());
  const bytes m = signed_image::sha256(signed_part);
  const bytes inner = signed_image::sha256(signed_image::be64_xor((uint64_t{spec.version} << 32) | spec.sw_id, 0x36), m);
  const bytes d = signed_image::sha256(signed_image::be64_xor(spec.hw_id, 0x5C), inner);
  const bytes sig = signed_image::sign_raw(c.att_key.get(), d);
  img.meta = hdrs;
  img.table_at = hdrs.size() + 40;
  img.meta.insert(img.meta.end(), signed_part.begin(), signed_part.end());
  img.sig_at = img.meta.size();
  img.meta.insert(img.meta.end(), sig.begin(), sig.end());
  img.chain_at = img.meta.size();
  img.meta.insert(img.meta.end(), chain_der.begin(), chain_der.end());
  img.meta.insert(img.meta.end(), o.trailer.begin(), o.trailer.end());
  return img;
}

// The normal world's part: metadata into its memory, the code to its
// load address.
void place(const image &img, uint64_t code_at = 0) {
  std::memcpy(nw::mem(kMeta, img.meta.size()), img.meta.data(), img.meta.size());
  const uint64_t at = code_at != 0 ? code_at : img.paddr;
  std::memcpy(nw::mem(at, img.code.size()), img.code.data(), img.code.size());
  std::memset(nw::mem(at + img.code.size(), 0x800), 0xEE, 0x800);  // garbage the loader zeroes
  g_periph->fetch_size = img.code.size();
}

securehw::xpu_model &ddr() { return *board::hw().xpu.at(3); }
bool nw_can_read(uint64_t pa) { return ddr().access(board::ns_read(3, pa)); }
bool periph_can_read(uint64_t pa) { return ddr().access(board::ns_read(kPeripheralVmid, pa)); }
// A call that writes into normal-world memory is refused inside secure memory.
bool kernel_takes_as_normal_world(uint64_t pa) { return nw::smc(0, kPrng, 0x22, {pa, 16}).status == 0; }

void expect_nothing_running_or_protected(uint64_t at, const char *what) {
  SCOPED_TRACE(what);
  EXPECT_FALSE(g_periph->running);
  EXPECT_TRUE(nw_can_read(at));
  EXPECT_TRUE(kernel_takes_as_normal_world(at));
}

// The image was placed and authenticated in vain: nothing started, its
// region holds zeros where the decrypted code was, and nothing stays running
// or protected.
void expect_refused_and_wiped(const image &img, const char *what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
  EXPECT_EQ(handler_result(nw::smc(0, kAuthReset, 0x1, {6})), -1);
  EXPECT_EQ(g_periph->starts, 0u);
  const uint8_t *fw = nw::mem(kFirmware, img.code.size());
  EXPECT_TRUE(std::all_of(fw, fw + img.code.size(), [](uint8_t b) { return b == 0; }));
  expect_nothing_running_or_protected(kFirmware + 0x40, what);
  EXPECT_EQ(nw::smc(0, kShutdown, 0x1, {6}).status, 0);
}

// Peripheral 6, started once from an encrypted image, fetched its code as
// `plain` from memory the normal world cannot read; after its stop the
// plaintext is wiped before the memory is given back.
void expect_started_decrypted_then_wiped(const bytes &plain) {
  EXPECT_EQ(g_periph->starts, 1u);
  EXPECT_EQ(g_periph->fetched, plain);
  EXPECT_FALSE(nw_can_read(kFirmware + 0x40));
  ASSERT_EQ(nw::smc(0, kShutdown, 0x1, {6}).status, 0);
  const uint8_t *fw = nw::mem(kFirmware, 0x4000);
  EXPECT_TRUE(std::all_of(fw, fw + 0x4000, [](uint8_t b) { return b == 0; }));
}

class PeripheralImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Machine::booted);
    g_periph->running = false;
    g_periph->starts = 0;
    g_periph->fetched.clear();
  }
  void TearDown() override { nw::smc(0, kShutdown, 0x1, {6}); }
};

TEST_F(PeripheralImage, LoadsAuthenticatesRunsProtectedAndIsWipedAtShutdown) {
  for (bool elf64 : {false, true}) {
    SCOPED_TRACE(elf64 ? "64-bit image" : "32-bit image");
    image_opts o;
    o.elf64 = elf64;
    g_periph->starts = 0;
    const image img = make_image(o);
    place(img);
    ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {6, kFirmware, 0x4000}).status, 0);
    ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
    // Initialised, not yet started or protected.
    EXPECT_FALSE(g_periph->running);
    EXPECT_TRUE(nw_can_read(kFirmware));
    ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);

    // Started at the image's entry, in its mode, with the signed code.
    EXPECT_TRUE(g_periph->running);
    EXPECT_EQ(g_periph->starts, 1u);
    EXPECT_EQ(g_periph->boot, img.entry & ~uint64_t{0xFFFF});
    EXPECT_EQ(g_periph->mode, 5u);
    EXPECT_EQ(g_periph->fetched, img.code);
    // The segment's tail beyond its file bytes was zeroed.
    EXPECT_EQ(*nw::mem(kFirmware + img.code.size() + 0x10, 1), 0);
    // Its memory is the peripheral's: the normal world's VMID is refused in
    // the DDR unit and the kernel no longer takes it as normal-world memory.
    EXPECT_TRUE(periph_can_read(kFirmware + 0x40));
    EXPECT_FALSE(nw_can_read(kFirmware + 0x40));
    EXPECT_FALSE(kernel_takes_as_normal_world(kFirmware));

    // The region list page names the region; the region query hands it out once.
    const zazez_region_list_page *list = zazez_region_list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(list->entries[0].kind, 6u);
    EXPECT_EQ(list->entries[0].start, kFirmware);
    EXPECT_EQ(list->entries[0].end, kFirmware + 0x4000);
    nw::answer q = nw::smc(0, kSubsysRegion, 0x1, {0});
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.x[1], kFirmware);
    EXPECT_EQ(q.x[2], 0x4000u);
    EXPECT_EQ(nw::smc(0, kSubsysRegion, 0x1, {0}).x[1], 0u);

    // Shut down: stopped, wiped and given back.
    ASSERT_EQ(nw::smc(0, kShutdown, 0x1, {6}).status, 0);
    EXPECT_FALSE(g_periph->running);
    const uint8_t *fw = nw::mem(kFirmware, 0x4000);
    EXPECT_TRUE(std::all_of(fw, fw + 0x4000, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(nw_can_read(kFirmware + 0x40));
    EXPECT_TRUE(kernel_takes_as_normal_world(kFirmware));
    // A second shutdown finds the slot reset.
    EXPECT_EQ(nw::smc(0, kShutdown, 0x1, {6}).status, 0);
  }
}

// Where crash dumps are allowed, a stopped peripheral's memory is given back
// as it was, for the normal world to collect the dump.
TEST_F(PeripheralImage, MemoryIsKeptForADumpWhereDumpsAreAllowed) {
  const image img = make_image(image_opts{});
  place(img);
  ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {6, kFirmware, 0x4000}).status, 0);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
  ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);
  ASSERT_TRUE(g_periph->running);
  zazez_set_forced_dump(true);
  const int64_t rc = handler_result(nw::smc(0, kShutdown, 0x1, {6}));
  zazez_set_forced_dump(false);
  ASSERT_EQ(rc, 0);
  EXPECT_FALSE(g_periph->running);
  EXPECT_EQ(std::memcmp(nw::mem(kFirmware, img.code.size()), img.code.data(), img.code.size()), 0);
  EXPECT_TRUE(nw_can_read(kFirmware + 0x40));
  EXPECT_TRUE(kernel_takes_as_normal_world(kFirmware));
}

TEST_F(PeripheralImage, TamperedImagesNeverGetProtectionOrStart) {
  struct tamper {
    const char *what;
    void (*change)(image &);
    bool init_fails;
  };
  const tamper cases[] = {
      {"signature", [](image &i) { i.meta[i.sig_at + 100] ^= 0x01; }, true},
      {"hash table entry of the code", [](image &i) { i.meta[i.table_at + 64 + 5] ^= 0x80; }, true},
      {"attestation certificate", [](image &i) { i.meta[i.chain_at + 200] ^= 0x01; }, true},
      {"code segment", [](image &i) { i.code[0x1234] ^= 0x01; }, false},
      {"hash-segment sizes", [](image &i) { i.meta[i.table_at - 40 + 28] ^= 0x04; }, true},
  };
  const image good = make_image({});
  for (const tamper &t : cases) {
    SCOPED_TRACE(t.what);
    image img = good;
    t.change(img);
    place(img);
    const nw::answer init = nw::smc(0, kInit, 0x82, {6, kMeta});
    if (t.init_fails) {
      EXPECT_EQ(handler_result(init), -1);
    } else {
      EXPECT_EQ(init.status, 0);
    }
    const nw::answer run = nw::smc(0, kAuthReset, 0x1, {6});
    EXPECT_EQ(handler_result(run), -1);
    EXPECT_EQ(g_periph->starts, 0u);
    expect_nothing_running_or_protected(kFirmware + 0x40, t.what);
    EXPECT_EQ(nw::smc(0, kShutdown, 0x1, {6}).status, 0);
  }
  // The untouched image still loads afterwards.
  place(good);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
  ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);
  EXPECT_TRUE(g_periph->running);
}

// A header signed with a code size other than the hash table's (one digest
// per program header) is refused before anything is authenticated, as the
// app loader refuses it; the loader is ready for the right image afterwards.
TEST_F(PeripheralImage, SignedHeaderWhoseCodeSizeDisagreesWithTheProgramHeadersIsRefused) {
  for (int32_t skew : {-32, 32, 4}) {
    SCOPED_TRACE(skew);
    image_opts o;
    o.code_size_skew = skew;
    place(make_image(o));
    EXPECT_EQ(handler_result(nw::smc(0, kInit, 0x82, {6, kMeta})), -1);
    EXPECT_EQ(handler_result(nw::smc(0, kAuthReset, 0x1, {6})), -1);
    expect_nothing_running_or_protected(kFirmware + 0x40, "skewed code size");
    EXPECT_EQ(nw::smc(0, kShutdown, 0x1, {6}).status, 0);
  }
  place(make_image({}));
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
  ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);
  EXPECT_TRUE(g_periph->running);
}

// The fuse key and the image-encryption feature bit, programmed for one
// test and put back afterwards.
class EncryptionFuses {
 public:
  explicit EncryptionFuses(const bytes &key) {
    securehw::fuse_rom_model &rom = *board::hw().fuses;
    // Key bytes 0-6 and 8-14 of the first row pair, 0-1 of the second; both
    // row sets (the chip may use either).
    bytes rows(16, 0xEE), rows2(8, 0xEE);
    std::memcpy(rows.data(), key.data(), 7);
    std::memcpy(rows.data() + 8, key.data() + 7, 7);
    std::memcpy(rows2.data(), key.data() + 14, 2);
    for (uint64_t base : {0xA4420ull, 0xA4438ull}) put(base, rows);
    for (uint64_t base : {0xA4430ull, 0xA4448ull}) put(base, rows2);
    rom.reset();
    feature_ = securehw::reg_read(kFeature);
    securehw::reg_write(kFeature, feature_ | 0x80000000u);
  }
  ~EncryptionFuses() {
    securehw::fuse_rom_model &rom = *board::hw().fuses;
    for (const auto &[raw, value] : saved_) rom.program(raw, value);
    rom.reset();
    securehw::reg_write(kFeature, feature_);
  }

 private:
  void put(uint64_t corrected, const bytes &b) {
    securehw::fuse_rom_model &rom = *board::hw().fuses;
    for (size_t i = 0; i < b.size(); i += 4) {
      const uint64_t raw = corrected - 0x4000 + i;
      saved_.emplace_back(raw, rom.raw(raw));
      uint32_t w = 0;
      std::memcpy(&w, b.data() + i, 4);
      rom.program(raw, w);
    }
  }
  static constexpr uint64_t kFeature = 0x000A6020;  // bit 31: image encryption
  std::vector<std::pair<uint64_t, uint32_t>> saved_;
  uint32_t feature_ = 0;
};

TEST_F(PeripheralImage, EncryptedImageIsDecryptedInPlaceAndStarted) {
  bytes fuse_key(16);
  for (size_t i = 0; i < 16; ++i) fuse_key[i] = static_cast<uint8_t>(0x51 + 29 * i);
  EncryptionFuses fuses(fuse_key);
  // The code segment (program header 2) under the image key of one block.
  uie_image::block_spec spec;
  spec.image_key = bytes(16, 0x3C);
  spec.intermediate = bytes(16, 0xA7);
  spec.segments = {2};
  const bytes block = uie_image::key_block(spec, fuse_key);
  const bytes plain = plain_code();
  const bytes cipher = uie_image::encrypt_segment(spec.image_key, block, 2, plain);
  ASSERT_NE(cipher, plain);
  image_opts o;
  o.code = cipher;
  o.trailer = uie_image::header(1, block, {});
  const image good = make_image(o);

  for (bool elf64 : {false, true}) {
    SCOPED_TRACE(elf64 ? "64-bit image" : "32-bit image");
    image_opts o64 = o;
    o64.elf64 = elf64;
    const image img = make_image(o64);
    g_periph->starts = 0;
    place(img);
    ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
    // Nothing is decrypted before the memory is locked.
    EXPECT_EQ(bytes(nw::mem(kFirmware, cipher.size()), nw::mem(kFirmware, cipher.size()) + cipher.size()), cipher);
    ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);
    EXPECT_TRUE(g_periph->running);
    ASSERT_NO_FATAL_FAILURE(expect_started_decrypted_then_wiped(plain));
  }

  // Changes to the key block (init fails) or to the encrypted code.
  struct tamper {
    const char *what;
    bool in_key_block;
    size_t at;
    uint8_t mask;
  };
  const tamper cases[] = {
      {"wrapped image key (its tag no longer matches)", true, 16 + 144 + 3, 0x01},
      {"wrapped intermediate key", true, 16 + 64, 0x80},
      // The segment list is authenticated with the image key: segment 3
      // instead of 2, with the same count.
      {"segment list of the key block", true, 16 + 128, 0x0C},
      {"encrypted code segment", false, 0x1234, 0x01},
      {"last block of the encrypted code", false, 0x3000 - 1, 0x80},
  };
  const size_t header_at = good.meta.size() - 400;
  for (const tamper &t : cases) {
    SCOPED_TRACE(t.what);
    image img = good;
    (t.in_key_block ? img.meta[header_at + t.at] : img.code[t.at]) ^= t.mask;
    g_periph->starts = 0;
    place(img);
    const nw::answer init = nw::smc(0, kInit, 0x82, {6, kMeta});
    if (t.in_key_block) {
      EXPECT_EQ(handler_result(init), -1);
    } else {
      EXPECT_EQ(init.status, 0);
    }
    EXPECT_EQ(handler_result(nw::smc(0, kAuthReset, 0x1, {6})), -1);
    EXPECT_EQ(g_periph->starts, 0u);
    // No plaintext is left behind: a refused key block decrypts nothing, a
    // refused segment is wiped.
    const uint8_t *fw = nw::mem(kFirmware, img.code.size());
    const bytes left(fw, fw + img.code.size());
    if (t.in_key_block) {
      EXPECT_EQ(left, img.code);
    } else {
      EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](uint8_t b) { return b == 0; }));
    }
    expect_nothing_running_or_protected(kFirmware + 0x40, t.what);
    EXPECT_EQ(nw::smc(0, kShutdown, 0x1, {6}).status, 0);
  }
  {
    // The hash segment's header last: the code (header 1) is decrypted and
    // checked, then the hash table has no entry left for the last header and
    // the image is refused; the plaintext is wiped, not handed back.
    SCOPED_TRACE("hash segment after the encrypted code");
    uie_image::block_spec last = spec;
    last.segments = {1};
    const bytes last_block = uie_image::key_block(last, fuse_key);
    image_opts ol;
    ol.code = uie_image::encrypt_segment(last.image_key, last_block, 1, plain);
    ol.trailer = uie_image::header(1, last_block, {});
    ol.hash_last = true;
    const image img = make_image(ol);
    g_periph->starts = 0;
    place(img);
    expect_refused_and_wiped(img, "hash segment last");
  }
  // The untouched image still loads afterwards.
  place(good);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
  ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);
  EXPECT_EQ(g_periph->fetched, plain);
}

// Secure-download metadata after the chain: the code is carried encrypted
// under the image key the metadata wraps, and the hash table holds the
// plaintext's digests. The device's download keys are provisioned from the
// normal world: it lays them out in a store without a name, has the kernel
// seal it (as "SSD", for this device alone) and loads what came back.
TEST_F(PeripheralImage, SecureDownloadImageIsDecryptedWithTheKeyItsMetadataWraps) {
  using namespace ssd_image;
  constexpr uint64_t kBlob = nw::kScratch + 0x600000, kAddr = nw::kScratch + 0x5FF000, kLen = kAddr + 8;
  const bytes store_plain = plain_store(device_entries(), "");
  const uint32_t blob_len = static_cast<uint32_t>(8 + store_plain.size());
  std::memcpy(nw::mem(kBlob, 8), "ssdksimg", 8);
  std::memcpy(nw::mem(kBlob + 8, store_plain.size()), store_plain.data(), store_plain.size());
  nw::put64(kAddr, kBlob);
  nw::put32(kLen, blob_len);
  ASSERT_EQ(nw::smc(0, 0x02000702, 0xA2, {kAddr, kLen}).status, 0);
  // The call answers the sealed store past the magic, in place; the keys no
  // longer read in the clear there.
  ASSERT_EQ(nw::get64(kAddr), kBlob + 8);
  ASSERT_EQ(nw::get32(kLen), blob_len - 8);
  const uint8_t *kept = nw::mem(kBlob + 8, store_plain.size());
  const bytes sealed(kept, kept + store_plain.size());
  const bytes rsa_d = K().unwrap.param("d", 256);
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), rsa_d.begin() + 1, rsa_d.begin() + 33), sealed.end());
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), K().aes.begin(), K().aes.end()), sealed.end());
  // The normal world loads the store it keeps.
  const nw::answer store = nw::smc(0, 0x02000705, 0x22, {kBlob + 8, sealed.size()});
  ASSERT_EQ(store.status, 0);
  ASSERT_EQ(store.x[1], 0u);
  const bytes plain = plain_code();
  auto ssd_image = [&](const md_spec &m, bool encrypted) {
    image_opts o;
    o.code = encrypted ? ossl_cipher("AES-128-CBC", m.iek, segment_iv(m.image_iv, 0), true, plain) : plain;
    o.hashed = plain;
    const std::string md = metadata(m);
    o.trailer.assign(md.begin(), md.end());
    o.trailer.resize((o.trailer.size() + 3) & ~size_t{3}, ' ');
    return make_image(o);
  };
  struct load_case {
    const char *what;
    md_spec md;
    bool encrypted;
    int64_t init;  // the image initialisation's answer
  };
  md_spec aes;
  aes.iek_algo = "AES-128";
  md_spec unencrypted;
  unencrypted.img_algo = "NULL";
  md_spec other_signer;
  other_signer.signer = &K().other;
  md_spec unknown_key;
  unknown_key.iek_id = bytes(32, 0xEE);
  md_spec bad_wrap;
  bad_wrap.iek_cipher_b64 = b64(bytes(256, 0x01));
  const load_case cases[] = {
      {"key wrapped with RSA-2048", md_spec{}, true, 0},
      {"key wrapped with AES-128", aes, true, 0},
      {"metadata of an unencrypted image", unencrypted, false, 0},
      {"metadata signed by another key", other_signer, true, -1},
      {"an unwrapping key the store does not hold", unknown_key, true, -1},
      {"a wrapped key that does not unwrap", bad_wrap, true, -1},
  };
  for (const load_case &c : cases) {
    SCOPED_TRACE(c.what);
    const image img = ssd_image(c.md, c.encrypted);
    g_periph->starts = 0;
    g_periph->fetched.clear();
    place(img);
    const nw::answer init = nw::smc(0, kInit, 0x82, {6, kMeta});
    EXPECT_EQ(handler_result(init), c.init);
    // Nothing is decrypted before the memory is locked.
    EXPECT_EQ(bytes(nw::mem(kFirmware, img.code.size()), nw::mem(kFirmware, img.code.size()) + img.code.size()),
              img.code);
    if (c.init != 0) {
      EXPECT_EQ(handler_result(nw::smc(0, kAuthReset, 0x1, {6})), -1);
      EXPECT_EQ(g_periph->starts, 0u);
      expect_nothing_running_or_protected(kFirmware + 0x40, c.what);
      continue;
    }
    ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);
    ASSERT_NO_FATAL_FAILURE(expect_started_decrypted_then_wiped(plain));
  }
  // Ciphertext changed in its last block: the decrypted code no longer
  // matches its digest; nothing starts and the plaintext is wiped.
  image img = ssd_image(md_spec{}, true);
  img.code[img.code.size() - 1] ^= 0x80;
  g_periph->starts = 0;
  place(img);
  expect_refused_and_wiped(img, "changed ciphertext");
}

TEST_F(PeripheralImage, HeadersAreReadOnceAndTheCheckedCopyIsUsed) {
  const image img = make_image({});
  place(img);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
  // After the check the normal world rewrites the entry point, the load
  // address and the size of the code, and the hash table: the loader goes
  // on with what it checked.
  uint8_t *meta = nw::mem(kMeta, img.meta.size());
  const uint32_t other = static_cast<uint32_t>(kFirmware + 0x200000);
  std::memcpy(meta + 24, &other, 4);
  std::memcpy(meta + 52 + 64 + 8, &other, 4);
  std::memcpy(meta + 52 + 64 + 12, &other, 4);
  std::memset(meta + img.table_at, 0, 96);
  ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);
  EXPECT_TRUE(g_periph->running);
  EXPECT_EQ(g_periph->boot, img.entry & ~uint64_t{0xFFFF});
  EXPECT_EQ(g_periph->fetched, img.code);
  EXPECT_TRUE(nw_can_read(kFirmware + 0x200000));
}

TEST_F(PeripheralImage, MemorySetUpRelocatesAndKeepsRegionsApart) {
  const image img = make_image({});
  // Refused set-ups: outside the firmware window, misaligned, empty, not a
  // loader id, the secure-app id.
  EXPECT_EQ(handler_result(nw::smc(0, kMemSetup, 0x3, {6, board::kSubsysWindow - 0x1000, 0x2000})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, kMemSetup, 0x3, {6, kFirmware + 0x10, 0x4000})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, kMemSetup, 0x3, {6, kFirmware, 0})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, kMemSetup, 0x3, {3, kFirmware, 0x4000})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, kMemSetup, 0x3, {7, kFirmware, 0x4000})), -16);
  // Id 6's region two pages above the image's own address: the image is
  // moved there (the normal world copies the code there), entry included.
  const uint64_t region = kFirmware + 0x800000;
  ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {6, region, 0x8000}).status, 0);
  // Another id may not share a page with it; the next page is free.
  EXPECT_EQ(handler_result(nw::smc(0, kMemSetup, 0x3, {1, region + 0x7000, 0x2000})), -110);
  EXPECT_EQ(nw::smc(0, kMemSetup, 0x3, {1, region + 0x8000, 0x2000}).status, 0);
  place(img, region);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {6, kMeta}).status, 0);
  ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {6}).status, 0);
  EXPECT_EQ(g_periph->boot, region);
  EXPECT_EQ(g_periph->fetched, img.code);
  EXPECT_FALSE(nw_can_read(region + 0x100));
  EXPECT_TRUE(nw_can_read(kFirmware + 0x100));
  // While it runs its region cannot be set again.
  EXPECT_EQ(handler_result(nw::smc(0, kMemSetup, 0x3, {6, region, 0x8000})), -2);
  ASSERT_EQ(nw::smc(0, kShutdown, 0x1, {6}).status, 0);
  EXPECT_TRUE(nw_can_read(region + 0x100));
  // The region stays recorded for the next load of id 6.
  uint64_t s = 0, e = 0;
  EXPECT_EQ(zazez_pil_get_subsys_region(6, &s, &e), 0);
  EXPECT_EQ(s, region);
  // Drain the region list for the tests that follow.
  while (nw::smc(0, kSubsysRegion, 0x1, {0}).x[1] != 0) {
  }
}

// Page-table memory for the secure SMMU contexts, handed over by the normal
// world once per boot.
bool smmu_page_tables() {
  static const bool given = [] {
    const nw::answer a = nw::smc(0, 0x02000C04, 0x23, {nw::kScratch + 0x800000, 0x21000, 0});
    return a.status == 0 && a.x[1] == 0;
  }();
  return given;
}

// The peripheral behind loader id 9 runs its firmware through a secure SMMU
// context from address 0, fenced by the firmware-protection block.
TEST_F(PeripheralImage, SmmuMappedPeripheralGetsItsFirmwareProtection) {
  constexpr uint64_t kCtrl = 0x01DE3000;
  ASSERT_TRUE(smmu_page_tables());
  // Before any firmware: enabling answers 0 and does nothing.
  EXPECT_EQ(nw::smc(0, 0x0200010A, 0x2, {1, 0}).x[1], 0u);
  // The block as it comes out of reset: peripheral held (bit 4), version 1.4.
  securehw::reg_write(kCtrl, 16);
  securehw::reg_write(0x01DE0000, 0x10040000);
  image_opts o;
  o.sw_id = 14;  // the anti-rollback id of loader id 9
  o.paddr = kFirmware + 0x1000000;
  o.vaddr_zero = true;
  const image img = make_image(o);
  place(img);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {9, kMeta}).status, 0);
  ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {9}).status, 0);
  // Firmware range [0, 0x4000) in the peripheral's space, released from reset.
  EXPECT_EQ(securehw::reg_read(0x01DE1020), 0u);
  EXPECT_EQ(securehw::reg_read(0x01DE1024), 0x4000u);
  EXPECT_EQ(securehw::reg_read(0x01DE1028), 0u);
  EXPECT_EQ(securehw::reg_read(0x01DE102C), 0x4000u);
  EXPECT_EQ(securehw::reg_read(kCtrl), 0u);
  // Context bank 3 of the apps SMMU is on and translates peripheral address
  // 0 to the firmware (short-descriptor tables: a page table, small pages).
  securehw::smmu_model &smmu = *board::hw().apps;
  EXPECT_EQ(smmu.bank_reg(3, 0) & 1, 1u);
  const uint64_t l1 = smmu.ttbr0(3) & ~uint64_t{0x3FFF};
  uint32_t d1 = 0, d2 = 0;
  std::memcpy(&d1, nw::mem(l1, 4), 4);
  ASSERT_EQ(d1 & 3, 1u);
  std::memcpy(&d2, nw::mem(d1 & ~0x3FFu, 4), 4);
  EXPECT_EQ(d2 & 2, 2u);
  EXPECT_EQ(d2 & 0xFFFFF000u, static_cast<uint32_t>(o.paddr));
  std::memcpy(&d2, nw::mem((d1 & ~0x3FFu) + 4 * 3, 4), 4);
  EXPECT_EQ(d2 & 0xFFFFF000u, static_cast<uint32_t>(o.paddr + 0x3000));
  // Its memory is locked against the normal world, open to its VMID 7.
  EXPECT_FALSE(nw_can_read(o.paddr + 0x100));
  EXPECT_TRUE(ddr().access(board::ns_read(7, o.paddr + 0x100)));
  // The normal world finishes the set-up once: the whole range must lie
  // above the firmware, the auxiliary range outside it.
  EXPECT_EQ(handler_result(nw::smc(0, 0x02000C08, 0x4, {0, 0x4000, 0x8000, 0x1000})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, 0x02000C08, 0x4, {0, 0x10000, 0x3000, 0x2000})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, 0x02000C08, 0x4, {0, 0x10000, 0x8000, 0})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, 0x02000C08, 0x4, {1, 0x10000, 0x8000, 0x1000})), -16);
  ASSERT_EQ(nw::smc(0, 0x02000C08, 0x4, {0, 0x10000, 0x8000, 0x1000}).status, 0);
  EXPECT_EQ(securehw::reg_read(0x01DE1024), 0x10000u);
  EXPECT_EQ(securehw::reg_read(0x01DE1030), 0x8000u);
  EXPECT_EQ(securehw::reg_read(0x01DE1034), 0x9000u);
  EXPECT_EQ(handler_result(nw::smc(0, 0x02000C08, 0x4, {0, 0x20000, 0x8000, 0x1000})), -2);
  // Buffer checks against the set-up.
  EXPECT_EQ(zazez_pil_smmu_check_range(0x4000, 0x100), 0);
  EXPECT_EQ(zazez_pil_smmu_check_range(0x3F00, 0x200), -17);
  EXPECT_EQ(zazez_pil_smmu_check_range(0xFF00, 0x200), -17);
  EXPECT_EQ(zazez_pil_smmu_check_range(0xFFFFFFF0, 0x20), -16);
  // Shut down: held in reset again, wiped, given back, set-up forgotten.
  ASSERT_EQ(nw::smc(0, kShutdown, 0x1, {9}).status, 0);
  EXPECT_EQ(securehw::reg_read(kCtrl), 16u);
  const uint8_t *fw = nw::mem(o.paddr, 0x4000);
  EXPECT_TRUE(std::all_of(fw, fw + 0x4000, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(nw_can_read(o.paddr + 0x100));
  EXPECT_EQ(zazez_pil_smmu_check_range(0x4000, 0x100), -2);
  while (nw::smc(0, kSubsysRegion, 0x1, {0}).x[1] != 0) {
  }
}

// Loader id 13 runs its firmware through secure context bank 3 of the
// graphics SMMU at the addresses of its program headers.
TEST_F(PeripheralImage, Subsystem13RunsThroughItsSmmuContext) {
  ASSERT_TRUE(smmu_page_tables());
  constexpr uint32_t kVmid13 = 8;
  image_opts o;
  o.sw_id = 20;  // the anti-rollback id of loader id 13
  o.paddr = kFirmware + 0x1800000;
  o.vaddr_zero = true;
  const image img = make_image(o);
  place(img);
  securehw::smmu_model &smmu = *board::hw().gpu;
  smmu.set_bank_reg(3, 0, 0);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {13, kMeta}).status, 0);
  securehw::clear_reg_writes();
  ASSERT_EQ(nw::smc(0, kAuthReset, 0x1, {13}).status, 0);
  // The graphics unit's groups were programmed again (group row 31).
  size_t unit_writes = 0;
  for (const securehw::event &e : securehw::events()) {
    if (e.kind == 'w' && e.what >= gpu_window::kXpuPage && e.what < gpu_window::kXpuPage + 0x1000) ++unit_writes;
  }
  EXPECT_GT(unit_writes, 14u);
  // The context is on and maps peripheral address 0 onwards to the
  // firmware, page by page.
  EXPECT_EQ(smmu.bank_reg(3, 0) & 1, 1u);
  const uint64_t l1 = smmu.ttbr0(3) & ~uint64_t{0x3FFF};
  ASSERT_NE(l1, 0u);
  uint32_t d1 = 0, d2 = 0;
  std::memcpy(&d1, nw::mem(l1, 4), 4);
  ASSERT_EQ(d1 & 3, 1u);
  for (uint32_t page = 0; page < 4; ++page) {
    std::memcpy(&d2, nw::mem((d1 & ~0x3FFu) + 4 * page, 4), 4);
    EXPECT_EQ(d2 & 2, 2u) << page;
    EXPECT_EQ(d2 & 0xFFFFF000u, static_cast<uint32_t>(o.paddr + 0x1000 * page)) << page;
  }
  // Its memory is locked against the normal world and open to its VMID.
  EXPECT_FALSE(nw_can_read(o.paddr + 0x100));
  EXPECT_TRUE(ddr().access(board::ns_read(kVmid13, o.paddr + 0x100)));
  // Shut down: wiped and given back, and no longer reachable through the
  // context: its tables map nothing and the bank's cached translations are
  // dropped.
  const uint64_t l2 = d1 & ~0x3FFu;
  const uint32_t tlbi = smmu.bank_tlb_invalidations(3);
  ASSERT_EQ(nw::smc(0, kShutdown, 0x1, {13}).status, 0);
  const uint8_t *fw = nw::mem(o.paddr, 0x4000);
  EXPECT_TRUE(std::all_of(fw, fw + 0x4000, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(nw_can_read(o.paddr + 0x100));
  std::memcpy(&d1, nw::mem(l1, 4), 4);
  EXPECT_EQ(d1, 0u);
  const uint8_t *pages = nw::mem(l2, 0x400);
  EXPECT_TRUE(std::all_of(pages, pages + 0x400, [](uint8_t b) { return b == 0; }));
  EXPECT_GT(smmu.bank_tlb_invalidations(3), tlbi);
  // A changed code byte: no start, no mapping.
  image bad = img;
  bad.code[0x20] ^= 1;
  place(bad);
  securehw::reg_write(0x01C40000, 0);
  smmu.set_bank_reg(3, 0, 0);
  ASSERT_EQ(nw::smc(0, kInit, 0x82, {13, kMeta}).status, 0);
  EXPECT_EQ(handler_result(nw::smc(0, kAuthReset, 0x1, {13})), -1);
  EXPECT_EQ(smmu.bank_reg(3, 0) & 1, 0u);
  EXPECT_TRUE(nw_can_read(o.paddr + 0x100));
  EXPECT_EQ(nw::smc(0, kShutdown, 0x1, {13}).status, 0);
  while (nw::smc(0, kSubsysRegion, 0x1, {0}).x[1] != 0) {
  }
}

// Loader id 5 asks for the staging area: 1 MB-aligned, taken from the normal
// world while it stays the same area, handed back when another is asked for.
TEST_F(PeripheralImage, StagingAreaMovesAndIsHandedBack) {
  const uint64_t a = board::kSubsysWindow + 0x2800000, b = board::kSubsysWindow + 0x3000000;
  ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {5, a + 0x1234, 0x1000}).status, 0);
  EXPECT_FALSE(kernel_takes_as_normal_world(a));
  EXPECT_FALSE(kernel_takes_as_normal_world(a + 0xFFFF0));
  EXPECT_TRUE(kernel_takes_as_normal_world(a + 0x100000));
  // The same 1 MB area again changes nothing.
  ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {5, a, 0x100000}).status, 0);
  EXPECT_FALSE(kernel_takes_as_normal_world(a));
  // Another area: the first is the normal world's again.
  ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {5, b, 0x180000}).status, 0);
  EXPECT_TRUE(kernel_takes_as_normal_world(a));
  EXPECT_FALSE(kernel_takes_as_normal_world(b + 0x1F0000));
  // A request inside secure memory protects nothing and hands the last area back.
  ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {5, 0x86500000, 0x1000}).status, 0);
  EXPECT_TRUE(kernel_takes_as_normal_world(b));
  // Then the old area asked for again is protected anew.
  ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {5, b, 0x180000}).status, 0);
  EXPECT_FALSE(kernel_takes_as_normal_world(b));
  // A range that wraps the address space is refused.
  EXPECT_EQ(zazez_pil_protect_staging_area(5, ~uint64_t{0} - 0x10, 0x100), -1);
  ASSERT_EQ(nw::smc(0, kMemSetup, 0x3, {5, 0x86500000, 0x1000}).status, 0);
  EXPECT_TRUE(kernel_takes_as_normal_world(b));
}

// The secure-app loader's own path (id 7): its buffers are the kernel's, its
// region may lie anywhere and is neither listed nor locked here.
TEST_F(PeripheralImage, SecureAppIdLoadsFromKernelBuffers) {
  image_opts o;
  o.sw_id = 12;  // the anti-rollback id of the secure-app loader id
  o.paddr = 0x85B00000;
  const image img = make_image(o);
  std::memcpy(nw::mem(o.paddr, img.code.size()), img.code.data(), img.code.size());
  const std::vector<uint8_t> meta = img.meta;  // a kernel-side copy
  uint8_t info[256] = {};
  ASSERT_EQ(zazez_pil_init_image(7, meta.data(), info), 0);
  ASSERT_EQ(zazez_pil_auth_reset(7), 0);
  EXPECT_EQ(zazez_region_list()->count, 0u);
  uint64_t s = 0, e = 0;
  ASSERT_EQ(zazez_pil_get_subsys_region(7, &s, &e), 0);
  EXPECT_EQ(s, o.paddr);
  // The monitor calls refuse the kernel's ids.
  EXPECT_EQ(handler_result(nw::smc(0, kInit, 0x82, {7, kMeta})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, kInit, 0x82, {16, kMeta})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, kAuthReset, 0x1, {17})), -16);
  // A changed byte of the code is found as for any image.
  std::vector<uint8_t> bad = img.code;
  bad[10] ^= 1;
  std::memcpy(nw::mem(o.paddr, bad.size()), bad.data(), bad.size());
  ASSERT_EQ(zazez_pil_init_image(7, meta.data(), info), 0);
  EXPECT_EQ(zazez_pil_auth_reset(7), -1);
}

TEST_F(PeripheralImage, StepsOutOfOrderAndQueries) {
  // Step 2 before step 1, shutdown of a reset slot, unsupported ids.
  EXPECT_EQ(handler_result(nw::smc(0, kAuthReset, 0x1, {9})), -1);
  EXPECT_EQ(nw::smc(0, kShutdown, 0x1, {9}).status, 0);
  EXPECT_EQ(handler_result(nw::smc(0, kInit, 0x82, {4, kMeta})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, kAuthReset, 0x1, {4})), -16);
  EXPECT_EQ(handler_result(nw::smc(0, kShutdown, 0x1, {7})), -16);
  // Metadata in secure memory is refused before it is read.
  EXPECT_EQ(handler_result(nw::smc(0, kInit, 0x82, {6, 0x86520000})), -18);
  // Supported and mandated ids, and the firmware window.
  for (uint32_t id = 0; id < 16; ++id) {
    const bool supported = id == 1 || id == 6 || id == 7 || id == 9 || id == 13;
    const bool mandated = id == 1 || id == 6 || id == 9;
    EXPECT_EQ(nw::smc(0, kSupported, 0x1, {id}).x[1], supported ? 1u : 0u) << id;
    EXPECT_EQ(nw::smc(0, kMandated, 0x1, {id}).x[1], mandated ? 1u : 0u) << id;
  }
  const nw::answer w = nw::smc(0, kAppRegion, 0x1, {0});
  EXPECT_EQ(w.x[1], board::kSubsysWindow);
  EXPECT_EQ(w.x[2], board::kSubsysWindow + board::kSubsysWindowSize);
}

// The region list: a packed array of at most 16 entries inside their
// windows, with the SHA-256 over 0x1800 bytes from the entry array.
TEST(RegionList, EntriesWindowsAndDigest) {
  ASSERT_TRUE(Machine::booted);
  const zazez_region_list_page *list = zazez_region_list();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 0u);
  auto digest_ok = [&] {
    const uint8_t *from = reinterpret_cast<const uint8_t *>(list) + 40;
    uint8_t d[32];
    unsigned int n = 0;
    EVP_Digest(from, 0x1800, d, &n, EVP_sha256(), nullptr);
    return std::memcmp(d, list->digest, 32) == 0;
  };
  const uint64_t w = board::kSubsysWindow;
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(zazez_region_list_add(1, w + 0x1000 * i, w + 0x1000 * (i + 1)), 0);
  EXPECT_TRUE(digest_ok());
  uint8_t before[32];
  std::memcpy(before, list->digest, 32);
  EXPECT_EQ(zazez_region_list_add(1, w + 0x20000, w + 0x21000), -1);
  EXPECT_EQ(std::memcmp(before, list->digest, 32), 0);
  // Removing the first entry moves the last into its place.
  EXPECT_EQ(zazez_region_list_remove(w, w + 0x1000), 0);
  EXPECT_EQ(list->count, 15u);
  EXPECT_EQ(list->entries[0].start, w + 0xF000);
  EXPECT_EQ(list->entries[15].start, 0u);
  EXPECT_TRUE(digest_ok());
  while (list->count > 0) zazez_region_list_remove(list->entries[0].start, list->entries[0].end);
  // Windows: a secure-app range one byte past its window; kind 0 outside
  // its window is dropped without a refusal.
  uint64_t as = 0, ae = 0;
  zazez_pil_secure_app_window(&as, &ae);
  EXPECT_EQ(as, board::kAppWindow);
  EXPECT_EQ(ae, board::kAppWindow + board::kAppWindowSize);
  EXPECT_EQ(zazez_region_list_add(7, ae - 0x1000, ae + 1), -16);
  EXPECT_EQ(zazez_region_list_add(0, ae - 0x1000, ae + 1), 0);
  EXPECT_EQ(list->count, 0u);
  // Take-first skips secure-app entries.
  ASSERT_EQ(zazez_region_list_add(7, as, as + 0x1000), 0);
  uint64_t s = 1, sz = 1;
  zazez_region_list_take_first(&s, &sz);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(sz, 0u);
  EXPECT_EQ(list->count, 1u);
  zazez_region_list_remove(as, as + 0x1000);
}

}  // namespace pil_test

// ---- The secure channel, against a peer written with OpenSSL ---------------------------

namespace pil_test {

constexpr uint64_t kPeerPages[4] = {0, 0x866FD000, 0x866FE000, 0x866FF000};

struct peer_keys {
  bytes aes, mac;
};
peer_keys keys_of(uint32_t peer) {
  const uint8_t *rec = nw::mem(kPeerPages[peer], 4096);
  return {bytes(rec + 4, rec + 20), bytes(rec + 36, rec + 68)};
}

bytes aes_ctr(const bytes &key, const uint8_t *iv, const bytes &in) {
  bytes out(in.size());
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, key.data(), iv);
  EVP_EncryptUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(c);
  return out;
}

bytes hmac(const bytes &key, const uint8_t *data, size_t len) {
  bytes out(32);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, len, out.data(), &n);
  return out;
}

uint32_t le32_at(const bytes &b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A message from `peer` to the kernel as the peer writes it.
bytes peer_message(uint32_t peer, uint8_t tag, uint32_t seq, const bytes &payload, uint32_t body_override = 0) {
  const peer_keys k = keys_of(peer);
  bytes iv(16, 0);
  iv[15] = static_cast<uint8_t>(seq);
  const bytes ct = aes_ctr(k.aes, iv.data(), payload);
  const uint32_t body = body_override != 0 ? body_override : static_cast<uint32_t>(16 + ct.size());
  bytes m = {static_cast<uint8_t>(peer), 0, tag, 0, 1, 0, 2, 1};
  m.resize(16);
  std::memcpy(m.data() + 8, &seq, 4);
  std::memcpy(m.data() + 12, &body, 4);
  m.insert(m.end(), iv.begin(), iv.end());
  m.insert(m.end(), ct.begin(), ct.end());
  m.resize(16 + body);
  const bytes t = hmac(k.mac, m.data(), m.size());
  m.insert(m.end(), t.begin(), t.end());
  return m;
}

int32_t unwrap(uint32_t peer, uint8_t tag, const bytes &m, bytes *out) {
  out->assign(m.size() + 16, 0);
  uint32_t n = static_cast<uint32_t>(out->size());
  const int32_t rc = zazez_secure_channel_unwrap(peer, tag, m.data(), static_cast<uint32_t>(m.size()), out->data(), &n);
  if (rc == 0) out->resize(n);
  return rc;
}

TEST(SecureChannel, KernelMessagesOpenWithOpenSslAndPeerMessagesOpenInTheKernel) {
  ASSERT_TRUE(Machine::booted);
  // Each peer's record: the tag, its own random keys, zero counters.
  for (uint32_t p = 1; p <= 3; ++p) {
    const uint8_t *rec = nw::mem(kPeerPages[p], 4096);
    EXPECT_EQ(std::memcmp(rec, "nhcs", 4), 0);
    EXPECT_NE(keys_of(p).aes, keys_of(p == 3 ? 1 : p + 1).aes);
  }
  // No fuse key material lies in peer 1's shared page in the clear.
  const uint8_t *page1 = nw::mem(kPeerPages[1], 4096);
  EXPECT_TRUE(std::all_of(page1 + 0x100, page1 + 0x110, [](uint8_t b) { return b == 0; }));
  const peer_keys k = keys_of(2);
  uint32_t seq0 = 0;
  bytes first_block;
  for (size_t n : {1u, 16u, 37u}) {
    SCOPED_TRACE(n);
    bytes msg(n);
    for (size_t i = 0; i < n; ++i) msg[i] = static_cast<uint8_t>(i + n);
    bytes out(n + 99);
    uint32_t cap = static_cast<uint32_t>(n + 99);
    EXPECT_EQ(zazez_secure_channel_wrap(2, 0x5A, msg.data(), static_cast<uint32_t>(n), out.data(), &cap), -1);
    out.resize(n + 100);
    cap = static_cast<uint32_t>(n + 100);
    ASSERT_EQ(zazez_secure_channel_wrap(2, 0x5A, msg.data(), static_cast<uint32_t>(n), out.data(), &cap), 0);
    ASSERT_EQ(cap, n + 64);
    out.resize(cap);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0x5A);
    EXPECT_EQ(le32_at(out, 4), 0x01020001u);
    EXPECT_EQ(le32_at(out, 12), n + 16);
    const uint32_t seq = le32_at(out, 8);
    if (n == 1) {
      seq0 = seq;
      first_block.assign(out.begin() + 16, out.begin() + 32);
    } else if (n == 16) {
      // The next message: sequence k + 1, counter block advanced by 0 / 16 + 2.
      EXPECT_EQ(seq, seq0 + 1);
      EXPECT_EQ(le32_at(out, 16 + 12), le32_at(first_block, 12) + 2);
    }
    EXPECT_EQ(hmac(k.mac, out.data(), 16 + n + 16), bytes(out.end() - 32, out.end()));
    EXPECT_EQ(aes_ctr(k.aes, out.data() + 16, bytes(out.begin() + 32, out.end() - 32)), msg);
  }

  // From peer 3 to the kernel, then the refusals.
  const bytes payload = {'s', 'e', 'c', 'r', 'e', 't', ' ', 'f', 'r', 'o', 'm', ' ', 'p', 'e', 'e', 'r', ' ', '3'};
  bytes got;
  ASSERT_EQ(unwrap(3, 0x11, peer_message(3, 0x11, 5, payload), &got), 0);
  EXPECT_EQ(got, payload);
  struct refusal {
    const char *what;
    bytes m;
    uint32_t peer;
    uint8_t tag;
    int32_t rc;
  };
  bytes flipped = peer_message(3, 0x11, 9, payload);
  flipped[40] ^= 1;
  bytes to_peer = peer_message(3, 0x11, 9, payload);
  to_peer[1] = 1;
  bytes short_len = peer_message(3, 0x11, 9, payload);
  short_len.pop_back();
  const refusal cases[] = {
      {"replayed", peer_message(3, 0x11, 5, payload), 3, 0x11, -1},
      {"older", peer_message(3, 0x11, 4, payload), 3, 0x11, -1},
      {"last sequence number", peer_message(3, 0x11, 0xFFFFFFFF, payload), 3, 0x11, -1},
      {"other tag", peer_message(3, 0x12, 9, payload), 3, 0x11, -1},
      {"not to the kernel", to_peer, 3, 0x11, -1},
      {"ciphertext changed", flipped, 3, 0x11, -1},
      {"length not body + 48", short_len, 3, 0x11, -1},
      {"other peer's keys", peer_message(1, 0x11, 9, payload), 3, 0x11, -1},
      {"body shorter than its counter block", peer_message(3, 0x11, 9, {}, 8), 3, 0x11, -1},
      {"body length 2^32 - 1", peer_message(3, 0x11, 9, {}, 0xFFFFFFFF), 3, 0x11, -1},
      {"peer 0", peer_message(3, 0x11, 9, payload), 0, 0x11, -1},
      {"peer 4", peer_message(3, 0x11, 9, payload), 4, 0x11, -1},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unwrap(c.peer, c.tag, c.m, &got), c.rc);
  }
  // A message of 15 bytes or less is refused before it is read.
  bytes tiny(15, 0);
  EXPECT_EQ(unwrap(3, 0x11, tiny, &got), -1);
  // The next sequence number still opens.
  ASSERT_EQ(unwrap(3, 0x11, peer_message(3, 0x11, 6, payload), &got), 0);
  EXPECT_EQ(got, payload);
}

}  // namespace pil_test
