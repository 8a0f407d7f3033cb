// Replay-protected storage on the booted machine, driven from the test
// normal world: the kernel's RPMB traffic goes through listener 0x2000 to
// the eMMC RPMB model (with its own HMAC over OpenSSL) and its files through
// the file-system listener on a temporary directory. Each boot runs in a
// child process; the RPMB device's state lives in memory shared with the
// parent and the files on disk, so a second child is a cold boot of the
// same device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "hostsub/crypto_engine_model.h"
#include "hostsub/fuse_rom_model.h"
#include "hostsub/rich_os.h"
#include "hostsub/rpmb_model.h"
#include "kernel_test_env.h"
#include "normal_world.h"
#include "ossl_ref.h"
#include "app_signing_fuses.h"
#include "ice_slot_model.h"
#include "ssd_image.h"
#include "test_app.h"

namespace storage_test {

constexpr uint32_t kSend = 0x30000001, kStart = 0x32000101, kRegionCall = 0x32000105,
                   kRegister = 0x32000201, kResponse = 0x32000203;
constexpr uint32_t kProvision = 0x32000401, kErase = 0x32000402, kProvStatus = 0x32000403;
constexpr uint64_t kRegionBase = 0xA0000000, kRegionSize = 16 << 20;
constexpr uint64_t kImage = 0x91000000;
constexpr uint64_t kRpmbBuf = 0x90D00000, kRpmbLen = 8192;
constexpr uint64_t kFsBuf = 0x90E00000, kFsLen = 0x6000;
constexpr uint64_t kKsBuf = 0x90A00000, kKsLen = 0x3000;
constexpr uint64_t kReq = 0x90800000, kRsp = 0x90810000, kIoLen = 0x4000;
// Places inside the request (read by the kernel) and the response (written).
constexpr uint64_t kRef = kReq + 0x80, kIn = kReq + 0x100, kOut = kRsp + 0x100;

std::string hex(int64_t v) {
  char b[32];
  std::snprintf(b, sizeof(b), "%lld", static_cast<long long>(v));
  return b;
}

using nw::get32;
using nw::get64;
using nw::put32;
using nw::put64;

// The device, in memory the parent shares with its children.
securehw::rpmb_state *shared_device() {
  static securehw::rpmb_state *s = [] {
    void *p = mmap(nullptr, sizeof(securehw::rpmb_state), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : new (p) securehw::rpmb_state();
  }();
  return s;
}

// Runs one boot in a child process: 0 when it found nothing wrong. The key
// chain that signs the test apps is made here, in the parent, once: every
// child inherits it rather than making three RSA keys of its own (most of a
// boot's time, and under the emulator most of the test's).
template <typename F>
int in_child(F body) {
  test_app::default_signer();
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(120);
    const std::string wrong = body();
    if (!wrong.empty()) std::fprintf(stderr, "found:%s\n", wrong.c_str());
    std::fflush(stderr);
    std::_Exit(wrong.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The normal world of one boot: its RPMB and file-system services, the
// listener loop and a test app's system calls.
struct session {
  securehw::rpmb_device dev;
  securehw::rpmb_service rpmb;
  hostsub::FsListener fs;
  std::string wrong;

  std::string store_file;    // the key-store listener's file
  uint32_t fs_write_fails_at = 0;  // this write request from now on fails
  uint64_t time_budget = 0;  // ticks the clock may run on during a call

  session(securehw::rpmb_state *st, const std::string &root)
      : dev(st), rpmb(&dev), fs(root), store_file(root + "/keystore.bin") {}

  void expect(bool ok, const std::string &what) {
    if (!ok) wrong += " " + what + ";";
  }
  template <typename A, typename B>
  void expect_eq(A got, B want, const std::string &what) {
    if (static_cast<int64_t>(got) != static_cast<int64_t>(want)) {
      wrong += " " + what + ": " + hex(static_cast<int64_t>(got)) + " not " +
               hex(static_cast<int64_t>(want)) + ";";
    }
  }

  bool boot(void (*adjust)() = nullptr, const securehw::cfg_image *config = nullptr) {
    if (!nw::boot(2, config, adjust)) return false;
    if (nw::smc(0, kRegionCall, 0x22, {kRegionBase, kRegionSize}).status != 0) return false;
    if (nw::smc(0, kRegister, 0x83, {0x2000, kRpmbBuf, kRpmbLen}).status != 0) return false;
    return nw::smc(0, kRegister, 0x83, {10, kFsBuf, kFsLen}).status == 0 &&
           nw::smc(0, kRegister, 0x83, {0x3000, kKsBuf, kKsLen}).status == 0;
  }

  // The key-store service (listener 0x3000): one file.
  int32_t serve_keystore() {
    uint8_t *b = nw::mem(kKsBuf, kKsLen);
    uint32_t cmd = 0, n = 0;
    std::memcpy(&cmd, b, 4);
    std::memcpy(&n, b + 4, 4);
    if (cmd == 0x203) {
      if (n > kKsLen - 8) n = kKsLen - 8;
      if (FILE *f = std::fopen(store_file.c_str(), "wb")) {
        std::fwrite(b + 8, 1, n, f);
        std::fclose(f);
      }
      const uint32_t ok = 0;
      std::memcpy(b + 4, &ok, 4);
      return 0;
    }
    if (cmd != 0x202) return -1;
    uint32_t got = 0;
    if (FILE *f = std::fopen(store_file.c_str(), "rb")) {
      got = static_cast<uint32_t>(std::fread(b + 12, 1, kKsLen - 12, f));
      std::fclose(f);
    }
    const uint32_t status = got == 0 ? 1 : 0, total = 12 + got;
    std::memcpy(b + 4, &status, 4);
    std::memcpy(b + 8, &total, 4);
    return 0;
  }

  int32_t serve(uint64_t id) {
    if (id == 0x2000) return rpmb.serve(nw::mem(kRpmbBuf, kRpmbLen), kRpmbLen);
    if (id == 0x3000) return serve_keystore();
    if (id == 10) {
      std::vector<uint8_t> req(nw::mem(kFsBuf, kFsLen), nw::mem(kFsBuf, kFsLen) + kFsLen);
      if (req[0] == 0x08 && req[1] == 0x02 && fs_write_fails_at != 0 && --fs_write_fails_at == 0) {
        const int32_t failed = -1;
        std::memcpy(nw::mem(kFsBuf + 4, 4), &failed, 4);  // the write stops: the file stays cut
        return 0;
      }
      fs.Handle(req.data(), req.size(), nw::mem(kFsBuf, kFsLen), kFsLen);
      return 0;
    }
    return -1;
  }

  // A call, serving each listener request it leads to.
  nw::answer call(uint32_t id, uint32_t param, std::vector<uint64_t> args) {
    // The key store's wrong-secret delays wait on the clock, which moves
    // only when read: a helper lets it run on, within a budget.
    std::atomic<bool> done{false};
    std::thread clock;
    if (time_budget != 0) {
      clock = std::thread([&] {
        for (uint64_t t = 0; t < time_budget && !done.load(); t += 19200) {
          securehw::advance_ticks(19200);
          std::this_thread::yield();
        }
      });
    }
    const nw::answer a = call_inner(id, param, std::move(args));
    done = true;
    if (clock.joinable()) clock.join();
    return a;
  }

  nw::answer call_inner(uint32_t id, uint32_t param, std::vector<uint64_t> args) {
    nw::answer a = nw::smc(0, id, param, std::move(args));
    for (int guard = 0;
         guard < 10000 && a.answered && a.status == 0 && a.x[1] == 1 && a.x[2] == 0xEE02; ++guard) {
      const uint64_t lid = a.x[3];
      const int32_t st = serve(lid);
      a = nw::smc(1, kResponse, 0x2, {lid, static_cast<uint32_t>(st)});
    }
    return a;
  }

  uint64_t start_app(const std::string &name, const std::string &privileges = "") {
    test_app::image_options o;
    o.metadata = "n=" + name + ";o=8" + (privileges.empty() ? "" : ";p=" + privileges);
    const std::vector<uint8_t> img = test_app::build(o);
    std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
    const nw::answer a = nw::smc(0, kStart, 0x3, {0, img.size(), kImage});
    expect(a.status == 0, "start " + name);
    return a.x[3];
  }

  // A system call of the app: its result, or 0x7777 when the app was not
  // reached.
  int32_t sys(uint64_t app, int32_t number, std::initializer_list<uint64_t> args) {
    put32(kReq, 30);
    put32(kReq + 4, static_cast<uint32_t>(number));
    uint64_t i = 0;
    for (uint64_t v : args) put64(kReq + 8 + 8 * i++, v);
    for (; i < 6; ++i) put64(kReq + 8 + 8 * i, 0);
    put32(kRsp, 0x7777);
    const nw::answer a = call(kSend, 0x885, {app, kReq, kIoLen, kRsp, kIoLen});
    if (!a.answered || a.status != 0 || a.x[2] != 0xEE01) return 0x7777;
    return static_cast<int32_t>(get32(kRsp));
  }

  // SMC answers of the RPMB calls carry their mapped result in the first word.
  int32_t rpmb_call(uint32_t id, std::vector<uint64_t> args) {
    const uint32_t param = args.empty() ? 0x0 : 0x1;
    const nw::answer a = call(id, param, std::move(args));
    if (a.status != 0)
      wrong += " call " + hex(id) + " answered " + hex(a.status) + " " +
               hex(static_cast<int64_t>(a.x[1])) + ";";
    return a.status == 0 ? static_cast<int32_t>(a.x[1]) : 0x7777;
  }
};

std::vector<uint8_t> bytes_of(const char *s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// What the device's key must be: derived from this device's hardware key
// (the machine's test key 0) through a per-device base key.
std::vector<uint8_t> expected_device_key() {
  const auto hk = securehw::ce::hw_key(0);
  const std::vector<uint8_t> hw(hk.begin(), hk.end());
  const std::vector<uint8_t> ctx = {0x52, 0x50, 0x4d, 0x42, 0x2d, 0x6b, 0x65, 0x79,
                                    0x2d, 0x63, 0x6f, 0x6e, 0x74, 0x65, 0x78, 0x74,
                                    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                    0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0, 0x0f};
  const std::vector<uint8_t> base =
      ossl_kbkdf(hw, bytes_of("Replay-protected memory block base key"), ctx, 32);
  return ossl_kbkdf(base, bytes_of("Replay-protected memory block key, version 01"), ctx, 32);
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return v;
}

// Where partition 5 starts on the device: behind the 8 table sectors and
// the two listed partitions of 2 sectors.
constexpr uint32_t kP5 = 12;

class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(shared_device(), nullptr);
    *shared_device() = securehw::rpmb_state();
  }
  hostsub::TempRoot root_;
};

TEST_F(Storage, RpmbKeyPartitionsAndBlocksSurviveAColdBootAndForgedOrReplayedFramesFail) {
  const std::string root = root_.path();
  uint32_t counter_after_first = 0;
  std::vector<uint8_t> data = pattern(3 * 512, 7);
  // First boot: provisioning, a partition and its blocks, the refusals.
  const auto first_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    // No key yet: -14 in the mapped form.
    s.expect_eq(s.rpmb_call(kProvStatus, {}), -14 - 235, "status before provisioning");
    // This device's secure-state fuses are blank: only key type 1 fits.
    s.expect_eq(s.rpmb_call(kProvision, {0}), -242, "key type 0");
    s.expect_eq(s.rpmb_call(kProvision, {2}), -16 - 235, "key type 2");
    s.expect_eq(s.rpmb_call(kProvision, {1}), 0, "key type 1");
    const securehw::rpmb_state &d = *shared_device();
    s.expect(d.key_set == 1 && std::vector<uint8_t>(d.key, d.key + 32) == expected_device_key(),
             "key derived from the device's hardware key");
    s.expect_eq(s.rpmb_call(kProvision, {1}), -18 - 235, "second provisioning");
    s.expect_eq(s.rpmb_call(kProvStatus, {}), 0, "status after provisioning");
    // Rollback versions the normal world may not ask for, and a fuse-kept
    // type on a device without the thermometer.
    for (const uint64_t t : {uint64_t{0xFFFFFFFF}, uint64_t{0xFFFFFFFE}, uint64_t{12}}) {
      s.expect_eq(nw::smc(0, 0x0200020F, 0x1, {t}).status, -2,
                  "rollback query " + hex(static_cast<int64_t>(t)));
    }
    const nw::answer v4 = nw::smc(0, 0x02000807, 0x1, {4});
    s.expect(v4.status == 0 && v4.x[1] == 0, "rollback version of type 4");

    // The normal world's partition list: "dpc" and an app's partition by
    // its name.
    s.rpmb.partition_list = {{"dpc", 7, 2}, {"rpmbuser", 9, 2}};
    const uint64_t app = s.start_app("rpmbuser", "2D");
    s.expect_eq(s.sys(app, -35, {3, 0, kOut}), 0, "init");
    s.expect_eq(get64(kOut), 1, "device handle");
    put64(kRef, 1);
    s.expect_eq(s.sys(app, -38, {kRef, kOut}), 0, "device info");
    s.expect_eq(get32(kOut + 24), 256, "device size");
    s.expect_eq(get32(kOut + 28), 256 - 8 - 4, "free sectors");
    s.expect_eq(s.sys(app, -36, {kRef, 9, kOut}), 0, "the app's listed partition");
    s.expect_eq(get64(kOut), 16, "its handle");
    s.expect_eq(s.sys(app, -36, {kRef, 7, kOut}), -22, "the dpc partition");
    s.expect_eq(s.sys(app, -37, {kRef, 5, 4}), 0, "add partition 5");
    s.expect_eq(s.sys(app, -37, {kRef, 5, 4}), -19, "add partition 5 again");
    // Partition 0 is the kernel's.
    s.expect_eq(s.sys(app, -37, {kRef, 0, 4}), -2, "add partition 0");
    s.expect_eq(s.sys(app, -36, {kRef, 0, kOut}), -2, "open partition 0");
    s.expect_eq(s.sys(app, -36, {kRef, 5, kOut}), 0, "open partition 5");
    const uint64_t h = get64(kOut);
    s.expect_eq(h, 17, "partition handle");
    put64(kRef + 8, h);
    s.expect_eq(s.sys(app, -39, {kRef + 8, kOut}), 0, "partition info");
    s.expect_eq(get32(kOut + 24) & 0xFFFF, 4, "partition size");
    std::memcpy(nw::mem(kIn, data.size()), data.data(), data.size());
    s.expect_eq(s.sys(app, -41, {kRef + 8, 1, 3, kIn}), 0, "write 3 sectors");
    s.expect_eq(s.sys(app, -41, {kRef + 8, 2, 3, kIn}), -2, "write past the partition");
    std::memset(nw::mem(kOut, data.size()), 0, data.size());
    s.expect_eq(s.sys(app, -40, {kRef + 8, 1, 3, kOut}), 0, "read 3 sectors");
    s.expect(std::memcmp(nw::mem(kOut, data.size()), data.data(), data.size()) == 0,
             "data read back");
    // The partition table at sector 0 and the data behind it (8
    // table sectors, then partition 5).
    s.expect(std::memcmp(d.data, "PTBL", 4) == 0, "table on the device");
    s.expect(std::memcmp(d.data + (kP5 + 1) * 512, data.data(), data.size()) == 0,
             "data on the device");

    // A forged answer (one data bit changed) fails its MAC; a replayed
    // answer carries an old nonce.
    s.rpmb.flip_answer_data = true;
    s.expect_eq(s.sys(app, -40, {kRef + 8, 1, 1, kOut}), -9, "forged read answer");
    s.expect_eq(s.sys(app, -40, {kRef + 8, 1, 1, kOut}), 0, "read");
    // A genuine answer to another read: the normal world asked the device
    // for sector 2 of the partition with the kernel's nonce.
    s.rpmb.redirect_read_to = 2 * (kP5 + 2);
    s.expect_eq(s.sys(app, -40, {kRef + 8, 1, 1, kOut}), -2, "answer for another address");
    s.rpmb.replay_last_read = true;
    s.expect_eq(s.sys(app, -40, {kRef + 8, 1, 1, kOut}), -17, "replayed read answer");
    // A write the normal world replaces by an earlier one: the device
    // refuses its counter, nothing is written, the kernel's counter
    // is resynchronised and the next write goes through.
    const std::vector<uint8_t> other = pattern(512, 99);
    std::memcpy(nw::mem(kIn, 512), other.data(), 512);
    s.rpmb.replay_last_write = true;
    const uint32_t before = d.counter;
    s.expect_eq(s.sys(app, -41, {kRef + 8, 0, 1, kIn}), -10, "replayed write");
    s.expect_eq(d.counter, before, "device counter after the replay");
    s.expect(std::memcmp(d.data + kP5 * 512, other.data(), 512) != 0, "replayed write not stored");
    // A made-up success answer fails its MAC.
    s.rpmb.forge_write_result = true;
    s.expect_eq(s.sys(app, -41, {kRef + 8, 0, 1, kIn}), -9, "forged write result");
    s.expect_eq(s.sys(app, -41, {kRef + 8, 0, 1, kIn}), 0, "write after resynchronisation");
    s.expect(std::memcmp(d.data + kP5 * 512, other.data(), 512) == 0, "sector 0 written");

    // Another app does not own partition 5.
    const uint64_t stranger = s.start_app("stranger");
    s.expect_eq(s.sys(stranger, -36, {kRef, 5, kOut}), -22, "stranger opens partition 5");
    s.expect_eq(s.sys(stranger, -40, {kRef + 8, 0, 1, kOut}), -22, "stranger reads by handle");
    // Write protection: only an app granted it sets it.
    uint8_t rec[58] = {};
    rec[1] = 1;
    rec[2] = 1;  // enable
    rec[4] = 1;  // item 1, little-endian address
    std::memcpy(nw::mem(kIn, 58), rec, 58);
    s.expect_eq(s.sys(stranger, -43, {kIn}), -1, "write protection without privilege");
    s.expect_eq(d.wp_enable, 0, "device unchanged");
    s.expect_eq(s.sys(app, -43, {kIn}), 0, "write protection");
    s.expect_eq(d.wp_enable, 1, "device write protection enabled");
    std::memset(nw::mem(kOut, 58), 0xEE, 58);
    s.expect_eq(s.sys(stranger, -42, {kOut}), 0, "read write protection");
    s.expect_eq(nw::mem(kOut, 58)[1], 1, "entries");
    s.expect_eq(nw::mem(kOut, 58)[2], 1, "enable byte");
    return s.wrong;
  };
  EXPECT_EQ(in_child(first_boot), 0);
  counter_after_first = shared_device()->counter;
  EXPECT_GT(counter_after_first, 3u);

  // Second cold boot of the same device: the key, the table and the data
  // are there; the counter continues.
  const auto second_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    s.expect_eq(s.rpmb_call(kProvStatus, {}), 0, "key status");
    const uint64_t app = s.start_app("rpmbuser");
    s.expect_eq(s.sys(app, -35, {3, 0, kOut}), 0, "init");
    put64(kRef, 1);
    s.expect_eq(s.sys(app, -36, {kRef, 5, kOut}), 0, "open partition 5");
    put64(kRef + 8, get64(kOut));
    s.expect_eq(s.sys(app, -40, {kRef + 8, 1, 2, kOut}), 0, "read");
    s.expect(std::memcmp(nw::mem(kOut, 1024), data.data() + 0, 1024) == 0,
             "data of the first boot");
    std::memcpy(nw::mem(kIn, 512), data.data(), 512);
    s.expect_eq(s.sys(app, -41, {kRef + 8, 3, 1, kIn}), 0, "write");
    return s.wrong;
  };
  EXPECT_EQ(in_child(second_boot), 0);
  EXPECT_EQ(shared_device()->counter, counter_after_first + 1);

  // Erase (allowed on this device, whose secure-state fuses are blank):
  // table and partitions are zeroed and forgotten.
  const auto third_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t app = s.start_app("rpmbuser");
    s.expect_eq(s.sys(app, -35, {3, 0, kOut}), 0, "init");
    s.expect_eq(s.rpmb_call(kErase, {}), 0, "erase");
    const securehw::rpmb_state &d = *shared_device();
    const std::vector<uint8_t> zero((kP5 + 4) * 512, 0);
    s.expect(std::memcmp(d.data, zero.data(), zero.size()) == 0, "table and partitions zeroed");
    put64(kRef + 8, 17);
    s.expect_eq(s.sys(app, -40, {kRef + 8, 0, 1, kOut}), -2, "handle after the erase");
    s.expect_eq(s.sys(app, -35, {3, 0, kOut}), 0, "init after the erase");
    put64(kRef, 1);
    s.expect_eq(s.sys(app, -36, {kRef, 5, kOut}), -4, "partition 5 after the erase");
    return s.wrong;
  };
  EXPECT_EQ(in_child(third_boot), 0);
}

}  // namespace storage_test

namespace storage_test {

std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> v;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    uint8_t b[4096];
    size_t n = 0;
    while ((n = std::fread(b, 1, sizeof(b), f)) > 0) v.insert(v.end(), b, b + n);
    std::fclose(f);
  }
  return v;
}

void write_file(const std::string &path, const std::vector<uint8_t> &v) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    if (!v.empty()) std::fwrite(v.data(), 1, v.size(), f);
    std::fclose(f);
  }
}

// A counter name: 32 bytes in the request.
uint64_t name_at(uint64_t at, const char *name) {
  std::memset(nw::mem(at, 32), 0, 32);
  std::memcpy(nw::mem(at, 32), name, std::strlen(name));
  return at;
}

// Sets the counter directory of this boot from the privileged app.
uint64_t counter_setup(session &s) {
  const uint64_t owner = s.start_app("ctrowner", "2C");
  std::memcpy(nw::mem(kIn, 8), "/data/\0", 7);
  s.expect_eq(s.sys(owner, -83, {kIn, 7}), 0, "directory");
  return owner;
}

uint64_t counter_value(session &s, uint64_t app, const char *name, int32_t want_rc) {
  put64(kOut, 0xDEAD);
  s.expect_eq(s.sys(app, -57, {name_at(kIn, name), kOut}), want_rc, std::string("read ") + name);
  return get64(kOut);
}

TEST_F(Storage, VersionCountersSurviveAColdBootAndAReplayedFileIsRefused) {
  const std::string root = root_.path();
  ASSERT_EQ(system(("mkdir -p " + root + "/data").c_str()), 0);
  const std::string file = root + "/data/tz/tz_counter", bak = file + ".bak";
  std::vector<uint8_t> stale;

  const auto first_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    s.expect_eq(s.rpmb_call(kProvision, {1}), 0, "key");
    // The normal world's list cannot hand out the kernel's partition 0 (a
    // one-sector partition 0 would leave the counters no mirror sector).
    s.rpmb.partition_list = {{"ctrowner", 0, 1}};
    // Only an app granted it names the directory; the directory's form.
    const uint64_t plain = s.start_app("ctrplain");
    std::memcpy(nw::mem(kIn, 8), "/data/\0", 7);
    s.expect_eq(s.sys(plain, -83, {kIn, 7}), 1, "directory without privilege");
    const uint64_t owner = s.start_app("ctrowner", "2C");
    std::memcpy(nw::mem(kIn, 8), "data/\0", 6);
    s.expect_eq(s.sys(owner, -83, {kIn, 6}), 16, "relative directory");
    s.expect_eq(s.sys(owner, -83, {kIn, 129}), 16, "size 129");
    // Before the directory is set the service fails, for this boot.
    std::memcpy(nw::mem(kIn, 8), "/data/\0", 7);
    s.expect_eq(s.sys(owner, -83, {kIn, 7}), 0, "directory");
    s.expect_eq(s.sys(owner, -83, {kIn, 7}), 13, "directory again");

    s.expect_eq(s.sys(owner, -56, {name_at(kIn, "ctr1"), 5}), 0, "create");
    s.expect_eq(read_file(file).size(), 144, "a 144-byte file");
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 5, "value");
    s.expect_eq(s.sys(owner, -56, {name_at(kIn, "ctr1"), 9}), 13, "create again");
    // Another app's counter of the same name is its own.
    s.expect_eq(s.sys(plain, -56, {name_at(kIn, "ctr1"), 100}), 0, "other app's create");
    s.expect_eq(counter_value(s, plain, "ctr1", 0), 100, "other app's value");
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 5, "value unchanged");
    s.expect_eq(counter_value(s, owner, "none", 3), 0, "missing counter");
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "none")}), 0, "increment of a missing counter");
    s.expect_eq(s.sys(owner, -56, {name_at(kIn, "ctr2"), 1}), 0, "second counter");
    s.expect_eq(s.sys(owner, -59, {name_at(kIn, "ctr2")}), 0, "delete");
    s.expect_eq(counter_value(s, owner, "ctr2", 3), 0, "deleted");
    s.expect_eq(read_file(file).size(), 80 + 2 * 64, "file of two counters");
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 0, "increment");
    write_file(root + "/stale", read_file(file));  // kept by the normal world
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 0, "increment");
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 7, "value after two increments");
    // Each change raised the generation; the mirror in the kernel's RPMB
    // partition 0 (first partition, sector 8 on) holds it in its sector 3.
    s.expect_eq(s.sys(owner, -96, {kOut}), 0, "generation");
    s.expect_eq(get64(kOut), 5, "five changes");
    const uint8_t *mirror = shared_device()->data + (8 + 3) * 512;
    uint64_t gen = 0;
    std::memcpy(&gen, mirror + 8, 8);
    s.expect(std::memcmp(mirror, "PTBL", 4) == 0 && mirror[4] == 1 && gen == 5, "mirror block");
    return s.wrong;
  };
  EXPECT_EQ(in_child(first_boot), 0);

  // Second boot: the counters are back. A change whose mirror update fails
  // leaves the file one generation ahead of the mirror.
  const auto second_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t owner = counter_setup(s);
    const uint64_t plain = s.start_app("ctrplain");
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 7, "value after the boot");
    s.expect_eq(counter_value(s, plain, "ctr1", 0), 100, "other app's value after the boot");
    s.rpmb.fail_writes = 1;
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 24, "increment without its mirror");
    // The failure sticks until a read clears it.
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 3, "increment after the failure");
    return s.wrong;
  };
  EXPECT_EQ(in_child(second_boot), 0);

  // Third boot: the file is ahead of the mirror; the backup matches it and
  // takes the file's place.
  const auto third_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t owner = counter_setup(s);
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 7, "value of the backup");
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 0, "increment");
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 8, "value");
    return s.wrong;
  };
  EXPECT_EQ(in_child(third_boot), 0);

  // A mirror that cannot be read at the service's start leaves the files
  // alone: the counters are back at the next boot.
  const auto failing_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t owner = counter_setup(s);
    s.rpmb.fail_read_at = 2 * (8 + 3);
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 24, "increment without the mirror");
    s.expect_eq(read_file(file).size(), 80 + 2 * 64, "file kept");
    return s.wrong;
  };
  EXPECT_EQ(in_child(failing_boot), 0);
  const auto after_failure = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t owner = counter_setup(s);
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 8, "value after the failed boot");
    return s.wrong;
  };
  EXPECT_EQ(in_child(after_failure), 0);

  // A write of the counter file that does not complete (after the backup
  // was written) leaves the file cut: the backup holds the mirrored
  // generation and takes its place at the next boot.
  const auto cut_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t owner = counter_setup(s);
    s.fs_write_fails_at = 2;
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 1, "increment whose file write fails");
    s.expect_eq(read_file(file).size(), 0, "file cut");
    return s.wrong;
  };
  EXPECT_EQ(in_child(cut_boot), 0);
  const auto after_cut = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t owner = counter_setup(s);
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 8, "value of the backup after the cut file");
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 0, "increment");
    s.expect_eq(counter_value(s, owner, "ctr1", 0), 9, "value");
    return s.wrong;
  };
  EXPECT_EQ(in_child(after_cut), 0);

  // The normal world puts back an older file (and backup): refused.
  stale = read_file(root + "/stale");
  ASSERT_EQ(stale.size(), 80u + 2 * 64u);
  write_file(file, stale);
  write_file(bak, stale);
  const auto fourth_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t owner = counter_setup(s);
    // (A failed read gives the mirror's generation.)
    s.expect_eq(counter_value(s, owner, "ctr1", 1), 7, "replayed file");
    s.expect_eq(s.sys(owner, -58, {name_at(kIn, "ctr1")}), 1, "increment on a replayed file");
    return s.wrong;
  };
  EXPECT_EQ(in_child(fourth_boot), 0);
}

}  // namespace storage_test

namespace storage_test {

constexpr uint32_t kFdeCreate = 0x32000501, kFdeDelete = 0x32000502, kFdeMax = 0x32000503,
                   kFdeUpdate = 0x32000505;
constexpr uint64_t kRecord = kReq + 0x2000;

// {flags, id, secret[, new secret]} records of the key calls.
int32_t fde(session &s, uint32_t call, const char *id, const char *secret,
            const char *new_secret = nullptr) {
  uint8_t *r = nw::mem(kRecord, 100);
  std::memset(r, 0, 100);
  std::strncpy(reinterpret_cast<char *>(r + 4), id, 32);
  std::strncpy(reinterpret_cast<char *>(r + 36), secret, 32);
  if (new_secret != nullptr) std::strncpy(reinterpret_cast<char *>(r + 68), new_secret, 32);
  const nw::answer a = s.call(call, 0x22, {kRecord, new_secret != nullptr ? 100u : 68u});
  if (a.status != 0) return 0x7777;
  return static_cast<int32_t>(a.x[1]);
}

// The inline crypto engine's key slots of one boot (attached with the board).
std::shared_ptr<ice_slot_model::ice_model> g_ice;
void attach_ice() {
  g_ice = std::make_shared<ice_slot_model::ice_model>();
  securehw::attach_device(ice_slot_model::ice_model::kBase, 0x1000, g_ice);
}

// The storage service's user-key call (engine 20, `slot`, both key parts,
// no flags) with the 64-byte user record read from byte 24 of the 80
// given: the key's id, then its secret (the record's last 8 bytes are
// zero, so a secret shorter than 24 bytes is the whole of it).
int32_t user_key(session &s, uint32_t slot, const char *id, const char *secret) {
  constexpr uint64_t kUserRecord = kRecord + 0x200;
  uint8_t *r = nw::mem(kUserRecord, 80);
  std::memset(r, 0, 80);
  const uint32_t words[6] = {20, 0, 0, slot, 3, 0};
  std::memcpy(r, words, sizeof(words));
  std::strncpy(reinterpret_cast<char *>(r + 24), id, 32);
  std::strncpy(reinterpret_cast<char *>(r + 56), secret, 24);
  const nw::answer a = s.call(0x32000504, 0x22, {kUserRecord, 80});
  if (a.status != 0) return 0x7777;
  return static_cast<int32_t>(a.x[1]);
}

// The keystore's common rollback version in the kernel's RPMB partition 0
// (sectors 8 and 9 of the device: the version table).
uint32_t keystore_version() {
  const uint8_t *t = shared_device()->data + 8 * 512;
  uint32_t v = 0;
  if (std::memcmp(t + 8, "PTBL", 4) == 0) std::memcpy(&v, t + 12, 4);
  return v;
}

TEST_F(Storage, StorageKeysSurviveAColdBootNeedTheirSecretAndAnOldStoreIsRefused) {
  const std::string root = root_.path();
  const auto first_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    s.time_budget = 19200ull * 200;
    s.expect_eq(s.rpmb_call(kProvision, {1}), 0, "key");
    const nw::answer m = s.call(kFdeMax, 0x1, {0});
    s.expect(m.status == 0 && m.x[1] == 0 && m.x[3] == 10, "ten keys at most");
    s.expect_eq(fde(s, kFdeCreate, "disk-a", "secret-1"), 0, "create");
    s.expect_eq(fde(s, kFdeCreate, "disk-a", "secret-1"), -65, "create again");
    // Deleting needs the key's secret.
    s.expect_eq(fde(s, kFdeDelete, "disk-a", "wrong"), -71, "delete with a wrong secret");
    // The right secret after a wrong one resets the count first (3: again).
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-1", "secret-2"), 3,
                "re-key after a wrong secret");
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-1", "secret-2"), 0, "re-key");
    for (const char *id : {"k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10"}) {
      s.expect_eq(fde(s, kFdeCreate, id, "x"), 0, std::string("create ") + id);
    }
    s.expect_eq(fde(s, kFdeCreate, "k11", "x"), -66, "eleventh key");
    s.expect_eq(fde(s, kFdeDelete, "k10", "x"), 0, "delete with the secret");
    s.expect_eq(fde(s, kFdeDelete, "k10", "x"), -70, "deleted");
    s.expect_eq(fde(s, kFdeDelete, "k9", "x"), 0, "delete");
    s.expect(keystore_version() >= 14, "version in the replay-protected table");
    return s.wrong;
  };
  EXPECT_EQ(in_child(first_boot), 0);
  const uint32_t version = keystore_version();

  // Second boot: the keys are back; the old secret no longer opens the
  // re-keyed one, the new one does. The last change is a wrong secret,
  // whose count is saved under a raised version.
  const auto second_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot(attach_ice)) return std::string(" boot");
    s.time_budget = 19200ull * 200;
    s.expect_eq(fde(s, kFdeDelete, "k9", "x"), -70, "deleted before the boot");
    s.expect_eq(fde(s, kFdeDelete, "k8", "x"), 0, "a key of the first boot");
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-1", "secret-3"), -71,
                "old secret after the boot");
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-2", "secret-3"), 3,
                "new secret after the boot");
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-2", "secret-3"), 0, "re-key after the boot");
    // The inline crypto engine takes the stored key by its id and secret:
    // two slots get the same key, kept from the first boot; a wrong secret
    // or an unknown id programs nothing.
    s.expect_eq(user_key(s, 9, "disk-a", "secret-3"), 0, "user key into slot 9");
    s.expect_eq(user_key(s, 10, "disk-a", "secret-3"), 0, "user key into slot 10");
    const ice_slot_model::ice_model &ice = *g_ice;
    s.expect(ice.slots[9].config >> 31 == 1 && ice.slots[10].config >> 31 == 1, "slots valid");
    s.expect(ice.half(9, true) == ice.half(10, true) && ice.half(9, false) == ice.half(10, false),
             "the same stored key in both slots");
    s.expect(ice.half(9, true) != std::vector<uint8_t>(32, 0), "a key in the slot");
    s.expect_eq(user_key(s, 11, "nobody", "secret-3"), -1, "unknown key id");
    s.expect(ice.slots[11].config >> 31 == 0, "slot 11 not valid after an unknown id");
    write_file(root + "/before_wrong", read_file(s.store_file));
    s.expect_eq(fde(s, kFdeDelete, "disk-a", "secret-2"), -71, "delete with the replaced secret");
    return s.wrong;
  };
  EXPECT_EQ(in_child(second_boot), 0);
  EXPECT_GT(keystore_version(), version);

  // The normal world puts back the store from before the wrong secret (to
  // clear its count): it does not unseal under the current version, and the
  // kernel starts a new store.
  write_file(root + "/keystore.bin", read_file(root + "/before_wrong"));
  const auto third_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    s.time_budget = 19200ull * 200;
    s.expect_eq(fde(s, kFdeDelete, "disk-a", "secret-3"), -70, "key of the older store");
    s.expect_eq(fde(s, kFdeDelete, "k7", "x"), -70, "other key of the older store");
    s.expect_eq(fde(s, kFdeCreate, "k7", "y"), 0, "new store");
    return s.wrong;
  };
  EXPECT_EQ(in_child(third_boot), 0);
}

// ---- The key stores' shared region: "SSD" and "SEKRA_Dynamic" -----------

constexpr uint64_t kSsdStore = nw::kScratch + 0x100000, kSsdImage = nw::kScratch + 0x200000,
                   kSsdWords = nw::kScratch + 0x300000;

// The "SSD" store with the download keys under both usages (the key serves
// whether or not this boot authenticates images); `rsa` false leaves the
// RSA unwrapping key out (a smaller store).
ssd_image::bytes ssd_store(bool rsa) {
  namespace si = ssd_image;
  std::vector<si::entry> e;
  for (const bool auth : {false, true}) {
    for (const si::entry &x : si::device_entries(auth)) {
      if (rsa || x.id != si::K().rsa_id) e.push_back(x);
    }
  }
  return si::sealed_store(e, "SSD");
}

// The normal world's store load: the status it answers.
int32_t load_ssd(session &s, const ssd_image::bytes &store) {
  std::memcpy(nw::mem(kSsdStore, store.size()), store.data(), store.size());
  const nw::answer a = s.call(0x02000705, 0x22, {kSsdStore, store.size()});
  return a.status == 0 ? static_cast<int32_t>(a.x[1]) : 0x7777;
}

// Whole-image decryption by the normal world's call: the handler's result
// (a failing handler's result is in the answer's first word), and whether
// the payload came out as `plain` at the address the call names.
int32_t decrypt_ssd(session &s, const char *iek_algo, const ssd_image::bytes &plain, bool *payload_ok) {
  namespace si = ssd_image;
  si::md_spec spec;
  spec.iek_algo = iek_algo;
  const si::bytes img =
      si::image(si::metadata(spec), ossl_cipher("AES-128-CBC", spec.iek, si::segment_iv(spec.image_iv, 0), true, plain));
  std::memcpy(nw::mem(kSsdImage, img.size()), img.data(), img.size());
  put64(kSsdWords, kSsdImage);
  put32(kSsdWords + 8, static_cast<uint32_t>(img.size()));
  const nw::answer a = s.call(0x02000701, 0xA2, {kSsdWords, kSsdWords + 8});
  const uint64_t at = get64(kSsdWords);
  *payload_ok = get32(kSsdWords + 8) == plain.size() && at > kSsdImage &&
                std::memcmp(nw::mem(at, plain.size()), plain.data(), plain.size()) == 0;
  return a.status == 0 || a.status == -2 ? static_cast<int32_t>(a.x[1]) : 0x7777;
}

// The download store and the storage-key store live in one 8 KB region:
// the normal world's "SSD" store goes in front of a storage-key store
// already there, both are saved through the key-store listener, and after
// a cold boot both come back from it; a store the normal world loads again
// (of another size) is used in place of the kept one while the storage
// keys behind the kept one are still found.
TEST_F(Storage, DownloadAndStorageKeyStoresShareTheirRegionAcrossColdBoots) {
  const std::string root = root_.path();
  const ssd_image::bytes plain = ssd_image::pattern(2048, 3);
  // The download keys are made once, here, so every boot's normal world
  // signs and wraps with the same ones.
  ssd_image::K();
  const auto first_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    s.time_budget = 19200ull * 200;
    s.expect_eq(s.rpmb_call(kProvision, {1}), 0, "key");
    s.expect_eq(fde(s, kFdeCreate, "disk-a", "secret-1"), 0, "create");
    bool ok = false;
    s.expect_eq(decrypt_ssd(s, "AES-128", plain, &ok), -1, "no download store yet");
    s.expect_eq(load_ssd(s, ssd_store(true)), 0, "download store in front of the storage keys");
    s.expect_eq(decrypt_ssd(s, "RSA-2048", plain, &ok), 0, "decrypt");
    s.expect(ok, "payload");
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-1", "secret-2"), 0, "the storage key behind it");
    s.expect_eq(fde(s, kFdeCreate, "disk-b", "secret-b"), 0, "another storage key");
    return s.wrong;
  };
  EXPECT_EQ(in_child(first_boot), 0);

  // Second boot: the storage keys' first call brings both stores back.
  const auto second_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    s.time_budget = 19200ull * 200;
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-2", "secret-3"), 0, "storage key of the first boot");
    bool ok = false;
    s.expect_eq(decrypt_ssd(s, "AES-128", plain, &ok), 0, "download store of the first boot");
    s.expect(ok, "payload");
    s.expect_eq(load_ssd(s, ssd_store(false)), 0, "a store is already loaded");
    s.expect_eq(decrypt_ssd(s, "RSA-2048", plain, &ok), 0, "still the first boot's store");
    return s.wrong;
  };
  EXPECT_EQ(in_child(second_boot), 0);

  // Third boot: the normal world loads a smaller store before any storage
  // key call; the storage keys behind the kept (larger) one are found, and
  // the loaded store is the one in use (it has no RSA key).
  const auto third_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    s.time_budget = 19200ull * 200;
    s.expect_eq(load_ssd(s, ssd_store(false)), 0, "smaller download store");
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-3", "secret-4"), 0, "storage key behind the kept store");
    s.expect_eq(fde(s, kFdeDelete, "disk-b", "secret-b"), 0, "the other storage key");
    bool ok = false;
    s.expect_eq(decrypt_ssd(s, "AES-128", plain, &ok), 0, "decrypt with the loaded store");
    s.expect(ok, "payload");
    s.expect_eq(decrypt_ssd(s, "RSA-2048", plain, &ok), -1, "no RSA key in the loaded store");
    return s.wrong;
  };
  EXPECT_EQ(in_child(third_boot), 0);

  // Fourth boot: what the third saved, both stores.
  const auto fourth_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    s.time_budget = 19200ull * 200;
    s.expect_eq(fde(s, kFdeDelete, "disk-b", "secret-b"), -70, "deleted in the third boot");
    s.expect_eq(fde(s, kFdeUpdate, "disk-a", "secret-4", "secret-5"), 0, "storage key");
    bool ok = false;
    s.expect_eq(decrypt_ssd(s, "AES-128", plain, &ok), 0, "the third boot's store");
    s.expect(ok, "payload");
    s.expect_eq(decrypt_ssd(s, "RSA-2048", plain, &ok), -1, "the smaller store was kept");
    return s.wrong;
  };
  EXPECT_EQ(in_child(fourth_boot), 0);
}

// The device configuration with the OEM's wrong-secret penalty (ms per
// wrong secret beyond the fifth).
securehw::cfg_image with_penalty(uint32_t ms) {
  securehw::cfg_image img = board::config_image();
  securehw::cfg_device oem;
  oem.name = "/tz/oem";
  oem.props = board::loader_windows();
  oem.props.push_back(board::u32_prop("OEM_keystore_wrong_passwd_penalty", ms));
  img.devices.push_back(oem);
  return img;
}

// The thirtieth wrong secret in a row ends the key's tries: deleting with it
// removes the key, re-keying keeps it. A wait longer than a call's slice
// answers "call again" (-73), as does a call for another key meanwhile; once
// the time has passed the waiting call gives its result.
TEST_F(Storage, ThirtiethWrongSecretEndsTheTriesAndLongWaitsAskToCallAgain) {
  const std::string root = root_.path();
  const auto no_penalty = [&] {
    session s(shared_device(), root);
    const securehw::cfg_image img = with_penalty(0);
    if (!s.boot(nullptr, &img)) return std::string(" boot");
    s.time_budget = 19200ull * 200;
    s.expect_eq(s.rpmb_call(kProvision, {1}), 0, "key");
    s.expect_eq(fde(s, kFdeCreate, "disk-a", "secret-a"), 0, "create a");
    s.expect_eq(fde(s, kFdeCreate, "disk-b", "secret-b"), 0, "create b");
    for (int i = 1; i < 30; ++i) {
      s.expect_eq(fde(s, kFdeDelete, "disk-a", "wrong"), -71, "wrong secret " + std::to_string(i));
      s.expect_eq(fde(s, kFdeUpdate, "disk-b", "wrong", "new"), -71, "wrong re-key " + std::to_string(i));
    }
    s.expect_eq(fde(s, kFdeDelete, "disk-a", "wrong"), -72, "30th wrong secret");
    s.expect_eq(fde(s, kFdeDelete, "disk-a", "secret-a"), -70, "key removed");
    s.expect_eq(fde(s, kFdeUpdate, "disk-b", "wrong", "new"), -72, "30th wrong re-key");
    s.expect_eq(fde(s, kFdeUpdate, "disk-b", "wrong", "new"), -72, "31st wrong re-key");
    s.expect_eq(fde(s, kFdeUpdate, "disk-b", "secret-b", "new"), 3, "kept: the right secret resets the count");
    s.expect_eq(fde(s, kFdeUpdate, "disk-b", "secret-b", "new"), 0, "re-key");
    return s.wrong;
  };
  EXPECT_EQ(in_child(no_penalty), 0);

  const auto long_wait = [&] {
    session s(shared_device(), root);
    const securehw::cfg_image img = with_penalty(100000);
    if (!s.boot(nullptr, &img)) return std::string(" boot");
    // The clock runs on at most a second during a call.
    s.time_budget = 19200ull * 1000;
    s.expect_eq(fde(s, kFdeCreate, "disk-c", "secret-c"), 0, "create c");
    for (int i = 1; i <= 5; ++i) s.expect_eq(fde(s, kFdeDelete, "disk-c", "wrong"), -71, "short wait");
    // The sixth waits 20 + 100000 ms: the call's 500 ms slice runs out.
    s.expect_eq(fde(s, kFdeDelete, "disk-c", "wrong"), -73, "long wait: call again");
    s.expect_eq(fde(s, kFdeDelete, "disk-b", "new"), -73, "another key while the wait runs");
    s.expect_eq(fde(s, kFdeDelete, "disk-c", "wrong"), -73, "still waiting");
    securehw::advance_ticks(19200ull * 100100);
    s.expect_eq(fde(s, kFdeDelete, "disk-c", "wrong"), -71, "the wait's result");
    s.expect_eq(fde(s, kFdeDelete, "disk-b", "new"), 0, "the other key afterwards");
    return s.wrong;
  };
  EXPECT_EQ(in_child(long_wait), 0);
}

}  // namespace storage_test

namespace storage_test {

// A device of type 9 taking two frames per command: reads go as several
// request frames with block counts, writes in groups of two, and the
// write-protect configuration is a list of entries per region.
// Provisions the device's key, starts an app granted the write protection
// and opens a new partition of `sectors` for it, its handle at kRef + 8.
uint64_t app_with_new_partition(session &s, const char *name, uint32_t id, uint32_t sectors) {
  s.expect_eq(s.rpmb_call(kProvision, {1}), 0, "key");
  const uint64_t app = s.start_app(name, "2D");
  s.expect_eq(s.sys(app, -35, {3, 0, kOut}), 0, "init");
  put64(kRef, 1);
  s.expect_eq(s.sys(app, -37, {kRef, id, sectors}), 0, "add");
  s.expect_eq(s.sys(app, -36, {kRef, id, kOut}), 0, "open");
  put64(kRef + 8, get64(kOut));
  return app;
}

// A write of eight sectors takes two exchanges with the rich OS's service
// (the 8 KB listener buffer holds ten frames, sent in whole groups of the
// device's four: four sectors an exchange). When the second exchange's
// answer is lost or forged the call fails while the first four sectors
// already hold the new data: the range is torn. The kernel resynchronises
// its write counter, and writing the range again completes it.
TEST_F(Storage, AWriteFailingAfterItsFirstExchangeIsTornUntilWrittenAgain) {
  const std::string root = root_.path();
  const auto boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t app = app_with_new_partition(s, "rpmbtear", 4, 8);
    const auto read_back = [&] {
      std::memset(nw::mem(kOut, 8 * 512), 0, 8 * 512);
      s.expect_eq(s.sys(app, -40, {kRef + 8, 0, 8, kOut}), 0, "read 8 sectors");
      return std::vector<uint8_t>(nw::mem(kOut, 8 * 512), nw::mem(kOut, 8 * 512) + 8 * 512);
    };
    const struct {
      const char *what;
      bool forge;
      int64_t error;
    } faults[] = {{"second answer lost", false, -1}, {"second answer forged", true, -9}};
    uint8_t seed = 1;
    std::vector<uint8_t> old = pattern(8 * 512, seed);
    std::memcpy(nw::mem(kIn, old.size()), old.data(), old.size());
    s.expect_eq(s.sys(app, -41, {kRef + 8, 0, 8, kIn}), 0, "first write");
    for (const auto &f : faults) {
      const std::vector<uint8_t> fresh = pattern(8 * 512, ++seed);
      std::memcpy(nw::mem(kIn, fresh.size()), fresh.data(), fresh.size());
      s.rpmb.writes_before_hooks = 1;
      if (f.forge) {
        s.rpmb.forge_write_result = true;
      } else {
        s.rpmb.fail_writes = 1;
      }
      s.expect_eq(s.sys(app, -41, {kRef + 8, 0, 8, kIn}), f.error, f.what);
      std::vector<uint8_t> torn = read_back();
      s.expect(std::equal(torn.begin(), torn.begin() + 4 * 512, fresh.begin()),
               std::string(f.what) + ": first exchange stored");
      if (!f.forge) {
        // The second exchange never reached the device.
        s.expect(std::equal(torn.begin() + 4 * 512, torn.end(), old.begin() + 4 * 512),
                 std::string(f.what) + ": rest still old");
      }
      s.expect_eq(s.sys(app, -41, {kRef + 8, 0, 8, kIn}), 0, std::string(f.what) + ": rewrite");
      s.expect(read_back() == fresh, std::string(f.what) + ": whole range new");
      old = fresh;
    }
    return s.wrong;
  };
  EXPECT_EQ(in_child(boot), 0);
}

TEST_F(Storage, RpmbDeviceOfTypeNineGroupsFramesAndKeepsWriteProtectLists) {
  shared_device()->dev_type = 9;
  shared_device()->max_frames = 2;
  const std::string root = root_.path();
  const auto boot = [&] {
    session s(shared_device(), root);
    if (!s.boot()) return std::string(" boot");
    const uint64_t app = app_with_new_partition(s, "rpmbnine", 3, 8);
    const std::vector<uint8_t> data = pattern(5 * 512, 41);
    std::memcpy(nw::mem(kIn, data.size()), data.data(), data.size());
    const uint32_t before = shared_device()->counter;
    s.expect_eq(s.sys(app, -41, {kRef + 8, 1, 5, kIn}), 0, "write 5 sectors");
    s.expect_eq(shared_device()->counter - before, 5, "five groups of two frames");
    std::memset(nw::mem(kOut, data.size()), 0, data.size());
    s.expect_eq(s.sys(app, -40, {kRef + 8, 1, 5, kOut}), 0, "read 5 sectors");
    s.expect(std::memcmp(nw::mem(kOut, data.size()), data.data(), data.size()) == 0,
             "data read back");
    s.rpmb.flip_answer_data = true;
    s.expect_eq(s.sys(app, -40, {kRef + 8, 1, 5, kOut}), -9, "forged frame in the first group");

    // Two entries for region 1; the address 0x1000 goes little-endian in.
    uint8_t rec[58] = {};
    rec[0] = 1;
    rec[1] = 2;
    rec[2] = 1;
    rec[3] = 2;
    rec[4 + 1] = 0x10;  // address 0x1000
    rec[12] = 0x20;     // count 0x20
    rec[16] = 1;
    rec[17] = 1;
    rec[18] = 0x44;
    rec[26] = 3;
    std::memcpy(nw::mem(kIn, 58), rec, 58);
    s.expect_eq(s.sys(app, -43, {kIn}), 0, "write the list");
    const uint8_t *blk = shared_device()->wp_blocks[1];
    s.expect(blk[0] == 1 && blk[1] == 32 && blk[16] == (1 | (2 << 1)) && blk[16 + 10] == 0x10 &&
                 blk[16 + 15] == 0x20,
             "device block");
    std::memset(nw::mem(kOut, 58), 0xEE, 58);
    nw::mem(kOut, 1)[0] = 1;
    s.expect_eq(s.sys(app, -42, {kOut}), 0, "read the list");
    const uint8_t *got = nw::mem(kOut, 58);
    const uint8_t want_addr[8] = {0, 0, 0, 0, 0, 0, 0x10, 0};
    s.expect(got[1] == 2 && got[2] == 1 && got[3] == 2 && std::memcmp(got + 4, want_addr, 8) == 0 &&
                 got[12 + 3] == 0x20 && got[16] == 1 && got[17] == 1,
             "entries read back in the block's byte order");
    // Five entries are refused before anything is sent.
    rec[1] = 5;
    std::memcpy(nw::mem(kIn, 58), rec, 58);
    const uint32_t sent = s.rpmb.requests;
    s.expect_eq(s.sys(app, -43, {kIn}), -2, "five entries");
    s.expect_eq(s.rpmb.requests, sent, "nothing sent");
    return s.wrong;
  };
  EXPECT_EQ(in_child(boot), 0);
}

}  // namespace storage_test

namespace storage_test {

// A device whose secure-app versions are kept in the RPMB table: image
// authentication on (the test apps' signing root in the fuses, the chain's
// hardware id), the table's enable fuse and the secure-state fuses set.
void secure_device() {
  app_signing_fuses::fuse_app_root();
  securehw::fuse_rom_model &rom = *board::hw().fuses;
  rom.program(0xA0154, 0x00133000);  // secure-state bits 12, 13, 16, 17 and the table's enable bit 20
  rom.program(0xA01D0, 0x20);
  // The fuse controller's word at 0xA2080 lives in the ROM model's registers.
  if (auto *ctl = dynamic_cast<securehw::device_model *>(&rom)) ctl->write(0xA2080, 0x2);
}

// The version the kernel's table (device sectors 8 and 9) holds for an
// application id; -1 without an entry.
int64_t app_version(uint64_t app_id) {
  const uint8_t *t = shared_device()->data + 8 * 512;
  if (std::memcmp(t + 8, "PTBL", 4) != 0) return -1;
  uint32_t n = 0;
  std::memcpy(&n, t + 4, 4);
  for (uint32_t i = 0; i < n && i < 82; ++i) {
    if (std::memcmp(t + 32 + 12 * i, &app_id, 8) != 0) continue;
    uint32_t v = 0;
    std::memcpy(&v, t + 32 + 12 * i + 8, 4);
    return v;
  }
  return -1;
}

// Starts an app signed for `app_id` at `version`: the start's status and
// the app's key.
std::pair<int64_t, uint64_t> start_versioned(session &s, const std::string &name, uint64_t app_id, uint32_t version) {
  signed_image::image_spec spec = test_app::app_spec();
  spec.app_id = app_id;
  spec.version = version;
  const signed_image::chain chain = signed_image::reissue(test_app::default_signer(), spec);
  test_app::image_options o;
  o.metadata = "n=" + name + ";o=8";
  o.signer = &chain;
  o.spec = spec;
  const std::vector<uint8_t> img = test_app::build(o);
  std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
  // The table's RPMB traffic comes as listener requests during the start.
  const nw::answer a = s.call(kStart, 0x3, {0, img.size(), kImage});
  return {a.status, a.x[3]};
}

constexpr uint32_t kAppShutdown = 0x32000102;

// Secure apps on a device with authentication on and the version table in
// use: each start raises its application id's entry to the image's version,
// an older image is refused with the loader's authentication status (also
// after a cold boot, and when the table cannot be read), the same version
// loads again and another application id keeps its own entry.
TEST_F(Storage, AppVersionsRiseWithEachLoadAndOlderImagesAreRefusedAcrossAColdBoot) {
  const std::string root = root_.path();
  constexpr uint64_t kA = 0x1122334455667788ull, kB = 0x0A0B0C0D0E0F1011ull;
  const auto first_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot(secure_device)) return std::string(" boot");
    s.expect_eq(s.rpmb_call(kProvision, {0}), 0, "key");
    // The first load creates the table with the app's entry and raises it
    // to the image's version.
    auto [st, key] = start_versioned(s, "rollapp", kA, 3);
    s.expect_eq(st, 0, "version 3");
    s.expect_eq(app_version(kA), 3, "stored after version 3");
    s.expect_eq(nw::smc(0, kAppShutdown, 0x1, {key}).status, 0, "shutdown");
    // An older image of the same application: the loader's authentication status.
    s.expect_eq(start_versioned(s, "rollapp", kA, 2).first, -12, "version 2 after 3");
    s.expect_eq(app_version(kA), 3, "stored after the refusal");
    // The same version loads again; another application is not held back.
    std::tie(st, key) = start_versioned(s, "rollapp", kA, 3);
    s.expect_eq(st, 0, "version 3 again");
    s.expect_eq(nw::smc(0, kAppShutdown, 0x1, {key}).status, 0, "shutdown");
    s.expect_eq(start_versioned(s, "otherapp", kB, 1).first, 0, "another application at version 1");
    s.expect_eq(app_version(kB), 1, "the other application's entry");
    return s.wrong;
  };
  ASSERT_EQ(in_child(first_boot), 0);
  const auto second_boot = [&] {
    session s(shared_device(), root);
    if (!s.boot(secure_device)) return std::string(" boot");
    // The table cannot be read (its first sector's read fails once): without
    // the minimum nothing loads.
    s.rpmb.fail_read_at = 2 * 8;
    s.expect_eq(start_versioned(s, "rollapp", kA, 4).first, -12, "version 4 with the table unreadable");
    s.expect_eq(start_versioned(s, "rollapp", kA, 2).first, -12, "version 2 after a cold boot");
    auto [st, key] = start_versioned(s, "rollapp", kA, 4);
    s.expect_eq(st, 0, "version 4");
    s.expect_eq(app_version(kA), 4, "stored after version 4");
    s.expect_eq(nw::smc(0, kAppShutdown, 0x1, {key}).status, 0, "shutdown");
    s.expect_eq(start_versioned(s, "rollapp", kA, 3).first, -12, "version 3 after 4");
    return s.wrong;
  };
  ASSERT_EQ(in_child(second_boot), 0);
}

}  // namespace storage_test
