// The platform driver layer on the simulated machine, without a boot: the
// property store over the built-in configuration and loaded images written
// by the test, the driver framework, shared memory as the other processors
// lay it out, and the global context shared with them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hostsub/secure_images.h"
#include "hostsub/securehw.h"
#include "kernel_test_env.h"
#include "secure/kernel/drivers/buses/icb_uarb.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_glbctxt.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/dal/lowlevel.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/power/hal_gic.h"
#include "secure/kernel/drivers/power/pwrseq.h"
#include "secure/kernel/drivers/power/subsys_power.h"
#include "secure/kernel/drivers/rpm/rpm.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

// The initialiser exists for its side effect: it registers the environment during static
// initialisation, before the test runner starts, so its set-up runs ahead of the first test.
// googletest takes ownership of the pointer, which is why nothing here deletes it.
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new kenv::Cpu0);

constexpr uint64_t kImage = DAL_CONFIG_IMAGE_BASE;

// For a number, the property's value field holds the number itself, not an address. The first four
// bytes of the field are copied, which on a little-endian host are its low 32 bits. For strings,
// byte sequences and records the same field is an address, so use str_of or bytes_of there.
uint32_t u32_of(const DALPropValue &v) {
  uint32_t x = 0;
  std::memcpy(&x, &v.value, 4);
  return x;
}
// Here the value field is an address, and the length alone bounds the text. A length that wrongly
// counted the terminating NUL would give a string one character longer and fail the comparisons
// below.
std::string str_of(const DALPropValue &v) { return std::string(reinterpret_cast<const char *>(v.value), v.length); }
// No bytes are copied: the pointer reads whatever the memory behind the property holds when it is
// used, so take what is needed before writing another image or damaging this one.
const uint8_t *bytes_of(const DALPropValue &v) { return reinterpret_cast<const uint8_t *>(v.value); }

// Starts from a reset store, an all-zero image window and a SoC register whose upper half, 0x200B,
// is the family the images below list. Selection happens on a request and is then kept, so a test
// writes its image before the first DAL_GetPropDir(1), and calls DAL_PropStoreReset before it has
// a changed image looked at.
class PropStore : public ::testing::Test {
 protected:
  void SetUp() override {
    DAL_PropStoreReset();
    // The simulated memory is not tied to one test, so an image written by an earlier one is wiped
    // here. Without this, directory 3 could appear in a test that expects only the built-in
    // configuration.
    std::memset(securehw::phys(kImage, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
    securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
  }
  // Drops the directories chosen during the test, so that tests outside this fixture do not start
  // with a selection made from an image that is about to be overwritten.
  void TearDown() override { DAL_PropStoreReset(); }

  // Looks a property up by name, with 0 for the id. The check is an EXPECT, so a failed lookup
  // does not stop the test: the caller goes on with the value as it stands, zero-initialised
  // before the call. Passing want = -1 turns the call into a check that the property is absent,
  // and the result is then ignored.
  static DALPropValue get(const DALPropHandle &h, const char *name, int32_t want = 0) {
    DALPropValue v{};
    EXPECT_EQ(DAL_GetPropValue(&h, name, 0, &v), want) << name;
    return v;
  }
};

// ---- Built-in configuration --------------------------------------------------

TEST_F(PropStore, BuiltInDirectoryServesBusesGlobalDeviceAndNamedDevices) {
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  EXPECT_EQ(DAL_GetPropDir(2), nullptr);  // the built-in row has no variant list
  DALPropHandle h{};
  ASSERT_EQ(DAL_GetPropHandleById(0x020000C6, &h), 0);
  EXPECT_EQ(u32_of(get(h, "CHIP_BUS_INDEX")), 6u);
  EXPECT_EQ(u32_of(get(h, "CHIP_IRQ_NUM")), 0x14Du);
  EXPECT_EQ(u32_of(get(h, "CHIP_VIK_BASE_ADDR")), 0x7AF7000u);
  EXPECT_EQ(u32_of(get(h, "CHIP_APPS_CLK_FREQ_KHZ")), 19200u);
  const DALPropValue clk = get(h, "I2CVIK_APPS_CLK");
  EXPECT_EQ(clk.type, 0x10u);
  EXPECT_EQ(str_of(clk), "gcc_blsp2_vik3_i2c_apps_clk");
  EXPECT_EQ(str_of(get(h, "I2CVIK_AHB_CLK")), "gcc_blsp2_ahb_clk");
  EXPECT_EQ(str_of(get(h, "I2CVIK_GPIO_SCL")), "blsp_i2c_scl[7]");
  get(h, "i2cvik_apps_clk", -1);  // names are compared exactly

  ASSERT_EQ(DAL_GetPropHandleById(0, &h), 0);
  const DALPropValue mutex = get(h, "GlbCtxtHWMutexNumber");
  EXPECT_EQ(mutex.type, 0x02u);
  EXPECT_EQ(mutex.length, 4u);
  EXPECT_EQ(u32_of(mutex), 9u);
  EXPECT_EQ(get(h, "TargetCfg").length, 2u);

  ASSERT_EQ(DAL_GetPropHandleByName("/dev/buses/vik/blsp_vik_7_alt2", &h), 0);
  const DALPropValue pins = get(h, "GPIO_NUMBERS");
  EXPECT_EQ(pins.type, 0x11u);
  ASSERT_EQ(pins.length, 4u);
  EXPECT_EQ(bytes_of(pins)[0], 135);
  EXPECT_EQ(bytes_of(pins)[3], 138);
  // The inline bytes of four pins take 12 bytes: the keys behind them are found.
  EXPECT_EQ(u32_of(get(h, "CORE_RG_INDEX")), 11u);
  EXPECT_EQ(u32_of(get(h, "IS_PERSISTENT")), 1u);

  ASSERT_EQ(DAL_GetPropHandleByName("ALTERNATE_PLAT_GLOBAL_PROP", &h), 0);
  const DALPropValue alt = get(h, "ALTERNATE_PLATFORMS");
  ASSERT_EQ(alt.length, 6u);
  // The value is the address of the words, and for a word sequence the length counts words, not
  // bytes: w[4] is the fifth of the six elements that a length of 6 stands for.
  const auto *w = reinterpret_cast<const uint32_t *>(alt.value);
  EXPECT_EQ(w[0], 0xBu);
  EXPECT_EQ(w[4], 0x20u);

  ASSERT_EQ(DAL_GetPropHandleByName("/dev/xpu2", &h), 0);
  get(h, "anything", -1);  // a list that is only its end word
  EXPECT_EQ(DAL_GetPropHandleByName("/dev/nothing", &h), -1);
  // The handle held the valid "/dev/xpu2" before this failed lookup. The cleared directory number
  // shows that a failure wipes it, so a caller who ignores the return value does not read
  // properties of the previous device.
  EXPECT_EQ(h.dir, 0u);
  EXPECT_EQ(DAL_GetPropHandleById(0x02000099, &h), -1);
  DALPropValue v{};
  EXPECT_EQ(DAL_GetPropValue(&h, "CHIP_BUS_INDEX", 0, &v), -1);  // a failed handle
}

// The family is the upper half of the register: 0x300A here matches nothing, while 0x200B0000
// below selects just as the fixture's 0x200B0100 does, although the lower halves differ. A failed
// selection must not be remembered, or one early request would disable the store for good.
TEST_F(PropStore, OtherSocFamilySelectsNothingAndRetries) {
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x300A0000);
  DALPropHandle h{};
  EXPECT_EQ(DAL_GetPropDir(1), nullptr);
  EXPECT_EQ(DAL_GetPropHandleByName("/dev/xpu2", &h), -1);
  EXPECT_EQ(DAL_GetPropHandleById(0, &h), -1);
  // The next request reads the SoC id again and selects.
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0000);
  EXPECT_EQ(DAL_GetPropHandleById(0, &h), 0);
}

// ---- Loaded configuration image ------------------------------------------------

securehw::cfg_image oem_image() {
  // One image serves two tests: the decoding test reads its properties, and the damage test
  // overwrites fields at fixed places in its tables. The latter expects "/tz/oem" in the first row
  // of the named table and the record of "record" in the second row of the struct table, so keep
  // that order when adding devices or structs.
  securehw::cfg_image img;
  img.families = {0x200B};
  securehw::cfg_device oem;
  oem.name = "/tz/oem";
  auto u = [](const char *n, uint32_t v) {
    securehw::cfg_prop p;
    p.name = n;
    p.u = v;
    return p;
  };
  securehw::cfg_prop one;  // inline bytes n = 1, 3 and 4
  one.name = "one";
  one.type = 0x08;
  one.bytes = {0x11};
  securehw::cfg_prop three = one;
  three.name = "three";
  three.bytes = {1, 2, 3};
  securehw::cfg_prop four = one;
  four.name = "four";
  four.bytes = {'a', 'b', 'c', 0};
  securehw::cfg_prop text;
  text.name = "label";
  text.type = 0x11;
  text.text = "whitelist-0";
  securehw::cfg_prop seq;
  seq.name = "seq";
  seq.type = 0x14;
  seq.words = {10, 20, 30, 40, 50, 60};
  securehw::cfg_prop bseq;
  bseq.name = "bseq";
  bseq.type = 0x18;
  bseq.bytes = {9, 8, 7, 6, 5};
  securehw::cfg_prop rec;
  rec.name = "record";
  rec.type = 0x12;
  // For type 0x12 the number is an index into img.structs, not the data. Index 1 picks the second
  // entry, which is why the lookup returns eight bytes that start with 0xAA.
  rec.u = 1;
  securehw::cfg_prop by_id;
  // This property has an id and no name; it is found by passing a null name together with 0x42.
  by_id.id = 0x42;
  by_id.u = 0x4242;
  // A lookup walks the list from the front and must know the size of every entry it passes. "last"
  // stands behind inline bytes of three lengths, a string, both kinds of sequence, a record and an
  // entry without a name, so finding 77 shows that all of them were stepped over correctly.
  oem.props = {u("OEM_kdf_app_key_workaround", 1), one, three, four, text, seq, bseq, rec, by_id,
               u("last", 77)};
  securehw::cfg_device numbered;
  numbered.id = 0x0300001;
  numbered.props = {u("speed", 400)};
  securehw::cfg_device stop;
  stop.name = "/tz/stopper";
  securehw::cfg_prop odd;
  odd.name = "odd";
  // The decoder has no size for a type it does not know and so cannot step over the entry. "after"
  // is intact, yet out of reach, while "before" is still found.
  odd.type = 0x13;
  stop.props = {u("before", 1), odd, u("after", 2)};
  img.devices = {numbered, oem, stop};
  // The first record keeps index 1 from being the trivial case: a decoder that ignored the index
  // would return four bytes starting with 1 instead of eight starting with 0xAA.
  img.structs = {{1, 2, 3, 4}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22}};
  return img;
}

TEST_F(PropStore, LoadedImageIsSelectedWithTheBuiltInDirectoryAndDecodesEveryType) {
  securehw::write_config_image(oem_image());
  DALPropHandle h{};
  // Directory 3 is selected only together with directory 1 or 2.
  EXPECT_EQ(DAL_GetPropHandleByNameInDir("/tz/oem", &h, 3), -1);
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  ASSERT_NE(DAL_GetPropDir(3), nullptr);
  ASSERT_EQ(DAL_GetPropHandleByNameInDir("/tz/oem", &h, 3), 0);
  EXPECT_EQ(u32_of(get(h, "OEM_kdf_app_key_workaround")), 1u);
  EXPECT_EQ(get(h, "one").length, 1u);
  EXPECT_EQ(get(h, "three").length, 3u);
  const DALPropValue four = get(h, "four");
  EXPECT_EQ(four.length, 4u);  // the trailing NUL of a byte sequence counts
  EXPECT_EQ(std::memcmp(bytes_of(four), "abc", 4), 0);
  const DALPropValue label = get(h, "label");
  // The reported type is not the stored one. The image stores this text as 0x11 and it is reported
  // as 0x10; the stored 0x14 of "seq" becomes 0x12, and the stored 0x18 of "bseq" becomes 0x11.
  // Callers compare against the reported numbers.
  EXPECT_EQ(label.type, 0x10u);
  EXPECT_EQ(label.length, 11u);  // without its NUL
  EXPECT_EQ(str_of(label), "whitelist-0");
  const DALPropValue seq = get(h, "seq");
  EXPECT_EQ(seq.type, 0x12u);
  EXPECT_EQ(seq.length, 6u);  // first word 5
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(seq.value)[5], 60u);
  const DALPropValue bseq = get(h, "bseq");
  EXPECT_EQ(bseq.type, 0x11u);
  EXPECT_EQ(bseq.length, 5u);
  EXPECT_EQ(bytes_of(bseq)[4], 5);
  const DALPropValue rec = get(h, "record");
  EXPECT_EQ(rec.type, 0x12u);
  // Type 0x12 covers word sequences and records, but the length differs in meaning: six words gave
  // 6 above, whereas this record gives its size in bytes.
  EXPECT_EQ(rec.length, 8u);
  EXPECT_EQ(bytes_of(rec)[0], 0xAA);
  // The same record address every time.
  EXPECT_EQ(get(h, "record").value, rec.value);
  DALPropValue v{};
  ASSERT_EQ(DAL_GetPropValue(&h, nullptr, 0x42, &v), 0);
  EXPECT_EQ(u32_of(v), 0x4242u);
  EXPECT_EQ(u32_of(get(h, "last")), 77u);
  // The built-in directory's "/tz/oem" (the loader's windows) does not hold
  // the image's properties.
  ASSERT_EQ(DAL_GetPropHandleByName("/tz/oem", &h), 0);
  get(h, "last", -1);
  ASSERT_EQ(DAL_GetPropHandleByIdInDir(0x0300001, &h, 3), 0);
  EXPECT_EQ(u32_of(get(h, "speed")), 400u);
  // An entry of an unknown type ends every lookup that reaches it.
  ASSERT_EQ(DAL_GetPropHandleByNameInDir("/tz/stopper", &h, 3), 0);
  EXPECT_EQ(u32_of(get(h, "before")), 1u);
  get(h, "odd", -1);
  get(h, "after", -1);
}

TEST_F(PropStore, NamesAreComparedEvenWhenTheHashMatches) {
  // "hetairas" and "mentioner" have the same djb2 hash.
  ASSERT_EQ(securehw::djb2("hetairas"), securehw::djb2("mentioner"));
  securehw::cfg_image img;
  img.families = {0x200B};
  securehw::cfg_device a;
  a.name = "hetairas";
  securehw::cfg_prop p;
  p.name = "n";
  p.u = 1;
  a.props = {p};
  img.devices = {a};
  securehw::write_config_image(img);
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  DALPropHandle h{};
  // With a single device in the table, both names lead to the same row by their hash. Only the
  // comparison with the stored name separates them, so the second lookup must fail rather than
  // return the properties of "hetairas".
  EXPECT_EQ(DAL_GetPropHandleByNameInDir("hetairas", &h, 3), 0);
  EXPECT_EQ(DAL_GetPropHandleByNameInDir("mentioner", &h, 3), -1);
  EXPECT_EQ(h.dir, 0u);

  // A collision group: each member is found through the group's list.
  DAL_PropStoreReset();
  securehw::cfg_device b;
  b.name = "mentioner";
  // The flag refers to the device placed just before this one, so b must directly follow a in
  // img.devices for the two to form a collision group.
  b.same_hash_as_previous = true;
  // a.props already holds its own copy of p with the value 1. Changing p now affects b only, and
  // the different numbers tell which device a handle really leads to.
  p.u = 2;
  b.props = {p};
  img.devices = {a, b};
  securehw::write_config_image(img);
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  ASSERT_EQ(DAL_GetPropHandleByNameInDir("mentioner", &h, 3), 0);
  EXPECT_EQ(u32_of(get(h, "n")), 2u);
  ASSERT_EQ(DAL_GetPropHandleByNameInDir("hetairas", &h, 3), 0);
  EXPECT_EQ(u32_of(get(h, "n")), 1u);
}

// A damaged or hostile image: every address and offset it carries is checked
// against the image and its blob, so lookups fail instead of reading memory
// outside them.
TEST_F(PropStore, DamagedImagesAreRefusedNotFollowed) {
  // The undamaged image is saved, so that each case below can start from it with exactly one field
  // changed. A refusal can then be put down to that field.
  const uint32_t used = securehw::write_config_image(oem_image());
  uint8_t pristine[DAL_CONFIG_IMAGE_SIZE];
  std::memcpy(pristine, securehw::phys(kImage, DAL_CONFIG_IMAGE_SIZE), sizeof(pristine));
  auto u64_at = [](uint64_t pa) {
    uint64_t v;
    std::memcpy(&v, securehw::phys(pa, 8), 8);
    return v;
  };
  // The addresses to damage are found by following the image's own pointers. The word at image
  // offset 8 gives the directory record; in that record, offset 0 leads to the blob, 8 to the
  // struct table and 24 to the table of named devices.
  const uint64_t dir = u64_at(kImage + 8);
  const uint64_t blob = u64_at(dir);
  const uint64_t named = u64_at(dir + 24);
  const uint64_t structs = u64_at(dir + 8);
  // One overwrite: the first width bytes of value go to address at. An address of 0 stands for the
  // string reference of "label", which is found by a scan further down. dir_selected separates
  // damage that is noticed when the image is selected from damage that shows only when a lookup
  // reaches the broken entry.
  struct damage {
    const char *aim;
    uint64_t at;
    uint64_t value;
    unsigned width;
    bool dir_selected;
  };
  // Some values sit on a border on purpose. The first directory record starts 8 bytes before the
  // end of the image, so its first field still fits, but the pointer at offset 24 does not:
  // checking only the start address would let it through.
  const damage cases[] = {
      {"directory record outside the image", kImage + 8, kImage + DAL_CONFIG_IMAGE_SIZE - 8, 8, false},
      {"directory record in the kernel image", kImage + 8, 0x86500000, 8, false},
      {"blob length past the image", blob, DAL_CONFIG_IMAGE_SIZE, 4, false},
      {"sections out of order", blob + 8, 4, 4, false},
      {"device count past the name section", blob + 20, 0x1000, 4, false},
      {"named table past the image", dir + 16, 0x10000, 4, false},
      {"device name outside the image", named, 0x90000000, 8, true},
      {"list offset past the blob", named + 12, 0x7FFFFFF0, 4, true},
      {"string offset past the blob", 0, 0x7FFFFFF0, 4, true},
      {"struct record outside the image", structs + 16 + 8, 0x86500000, 8, true},
      {"struct length past the image", structs + 16, 0x7FFFFFF0, 4, true},
      {"collision count above the table", named + 24, 5, 4, true},
  };
  // The string reference of "label" lies 4 bytes after its header; find it.
  DALPropHandle h{};
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  ASSERT_EQ(DAL_GetPropHandleByNameInDir("/tz/oem", &h, 3), 0);
  const uint64_t label_value = get(h, "label").value;
  (void)label_value;
  uint64_t label_entry = 0;
  {
    const uint8_t *b = securehw::phys(blob, 0x100);
    uint32_t names_off, lists_first;
    std::memcpy(&names_off, b + 4, 4);
    std::memcpy(&lists_first, securehw::phys(named + 12, 4), 4);
    // Steps through the property lists one word at a time until the top byte of a word is 0x11,
    // the stored type of a string. The loop has no other end, and takes the first match, so the
    // image must contain a string entry and no earlier word may have 0x11 in its top byte.
    for (uint64_t off = lists_first;; off += 4) {
      uint32_t header;
      std::memcpy(&header, securehw::phys(blob + off, 4), 4);
      if ((header >> 24) == 0x11) {
        label_entry = blob + off + 4;
        break;
      }
    }
  }
  for (const damage &c : cases) {
    SCOPED_TRACE(c.aim);
    // The order matters: restore the good image, apply one damage, then reset the store so that
    // the next request reads the image again. Without the reset the store would keep what it
    // selected for the previous case. Directory 1 is built in and must be selected whatever the
    // image looks like.
    std::memcpy(securehw::phys(kImage, DAL_CONFIG_IMAGE_SIZE), pristine, sizeof(pristine));
    const uint64_t where = c.at == 0 ? label_entry : c.at;
    std::memcpy(securehw::phys(where, c.width), &c.value, c.width);
    DAL_PropStoreReset();
    ASSERT_NE(DAL_GetPropDir(1), nullptr);
    EXPECT_EQ(DAL_GetPropDir(3) != nullptr, c.dir_selected);
    if (!c.dir_selected) continue;
    DALPropHandle hh{};
    DALPropValue v{};
    // A bad name address or collision count breaks the search for the device itself. In the
    // remaining cases the device is found, and it is the property lookup that has to fail.
    const bool found = DAL_GetPropHandleByNameInDir("/tz/oem", &hh, 3) == 0;
    if (std::string(c.aim) == "device name outside the image" ||
        std::string(c.aim) == "collision count above the table") {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    // The property to ask for is chosen from the wording of the case: "struct" leads to "record"
    // and "string" to "label"; otherwise the first property is used, which a broken list offset
    // makes unreachable like the others. Rewording a case can therefore change what it tests.
    const char *prop = std::string(c.aim).find("struct") != std::string::npos ? "record"
                       : std::string(c.aim).find("string") != std::string::npos ? "label"
                                                                                 : "OEM_kdf_app_key_workaround";
    EXPECT_EQ(DAL_GetPropValue(&hh, prop, 0, &v), -1);
  }
  EXPECT_GT(used, 0u);
}

// ---- Driver framework ----------------------------------------------------------

TEST(DriverFramework, ReallocBeforeTheHeapExistsFails) {
  // This test depends on its place: the tests after it call DAL_EnvInit, and it checks what
  // happens before that. googletest runs the tests of a suite in the order they are written unless
  // shuffling is turned on, so keep it in front.
  void *p = nullptr;
  EXPECT_EQ(DAL_Realloc(16, &p), -1);
  EXPECT_EQ(DAL_Realloc(16, nullptr), -1);
}

TEST(DriverFramework, DeviceAttachesByNameAndSharesItsContext) {
  DAL_EnvInit();
  DALDriverCtxtTable *t = DAL_SpmiDriverTable();
  // The counters run for the whole process and other tests attach the same driver, so the checks
  // compare against these starting values instead of fixed numbers.
  const uint32_t inits = DAL_SpmiInitCount(), deinits = DAL_SpmiDeinitCount();
  DALHandle a = 0, b = 0;
  ASSERT_EQ(DAL_DeviceAttachByName(nullptr, "DALDEVICEID_SPMI_DEVICE", &a), 0);
  ASSERT_NE(a, 0u);
  const auto *dh = reinterpret_cast<const DALDeviceHandle *>(a);
  EXPECT_EQ(dh->mark, DAL_HANDLE_MARK);
  EXPECT_EQ(DAL_SpmiInitCount(), inits + 1);
  EXPECT_EQ(t->initialised, 1u);
  EXPECT_STREQ(t->devices[0].name, "DALDEVICEID_SPMI_DEVICE");
  // The second client shares the device context; init is not run again.
  ASSERT_EQ(DAL_NamedDeviceAttach("DALDEVICEID_SPMI_DEVICE", &b), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(DAL_SpmiInitCount(), inits + 1);
  // Each client has a handle of its own, but both point to one device context with two references.
  // Detaching b lowers the count without de-initialising; detaching a takes the last reference,
  // runs the de-initialisation once and clears the entry's name.
  EXPECT_EQ(t->devices[0].refs, 2u);
  EXPECT_EQ(t->refs, 2u);
  EXPECT_EQ(DAL_DeviceDetach(b), 0);
  EXPECT_EQ(DAL_SpmiDeinitCount(), deinits);
  // The last detach de-initialises first and frees the device context.
  EXPECT_EQ(DAL_DeviceDetach(a), 0);
  EXPECT_EQ(DAL_SpmiDeinitCount(), deinits + 1);
  EXPECT_EQ(t->devices[0].name, nullptr);
  EXPECT_EQ(t->initialised, 0u);
  // Unknown names, and a name that only shares a hash, find no driver.
  DALHandle c = 1;
  // The handle was preset to 1, so the zero expected next shows that a failed attach clears the
  // caller's variable instead of leaving an old handle in it.
  EXPECT_EQ(DAL_DeviceAttachByName(nullptr, "DALDEVICEID_SPMI_DEVICF", &c), DAL_E_DEVICE_NOT_FOUND);
  EXPECT_EQ(c, 0u);
}

TEST(DriverFramework, InterfaceVersionMajorNumbersMustAgree) {
  DAL_EnvInit();
  DALHandle h = 0;
  // The upper 16 bits are the major number. 0x00010000 does not agree with the driver and is
  // refused, and the reference taken on the way is given back, hence the count of 0 below. The
  // second request keeps the driver's own number and only sets low bits with | 5, a minor
  // difference, which passes.
  EXPECT_EQ(DAL_DeviceAttachExByName(nullptr, "DALDEVICEID_SPMI_DEVICE", 0x00010000, &h), -1);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(DAL_SpmiDriverTable()->devices[0].refs, 0u);  // detached again
  ASSERT_EQ(DAL_DeviceAttachExByName(nullptr, "DALDEVICEID_SPMI_DEVICE", DAL_SPMI_INTERFACE_VERSION | 5, &h), 0);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(DAL_DeviceDetach(h), 0);
}

TEST(DriverFramework, AttachByIdFollowsTheRegistry) {
  DAL_EnvInit();
  DALHandle h = 7;
  EXPECT_EQ(DAL_DeviceAttachInit(0x02000070, &h), -1);  // no driver holds it
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(DAL_DeviceAttachArgInit(nullptr, 0x02000145, &h), DAL_E_DEVICE_NOT_FOUND);
  // The serial-engine driver holds the bus ids and produces no handle.
  EXPECT_EQ(DAL_DeviceAttachInit(0x020000CB, &h), 0);
  // Success and a zero handle go together for these ids, so the return code alone does not tell a
  // caller that there is a device to talk to.
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(DAL_DeviceAttachExById(nullptr, 0x02000021, 0x00010000, &h), 0);
  EXPECT_EQ(DAL_NullDriverAttach("x", 1, &h), -1);
}

TEST(DriverFramework, MemoryObjectsEventsAndSyncObjects) {
  DALMemObject *o = nullptr;
  EXPECT_EQ(DAL_MemObjectCreate(0x1, 0x90000000, 0xFFFFFFFF, 64, &o, nullptr), -1);
  EXPECT_EQ(DAL_MemObjectCreate(0x400000, 0, 0, 64, &o, nullptr), -1);  // "MMU SW Config Error"
  EXPECT_EQ(o, nullptr);
  // With 0xFFFFFFFF for both addresses the object brings its own memory: the address is a multiple
  // of 32, physical and virtual address are equal, and alloc is set. The flags work out as
  // 0x40000010 without bit 30 = 0x10, plus 3 = 0x13, plus the top bit = 0x80000013.
  ASSERT_EQ(DAL_MemObjectCreate(0x40000010, 0xFFFFFFFF, 0xFFFFFFFF, 100, &o, nullptr), 0);
  EXPECT_EQ(o->mark, DAL_MEMOBJ_MARK);
  EXPECT_EQ(o->virt % 32, 0u);
  EXPECT_EQ(o->phys, o->virt);
  EXPECT_EQ(o->flags, 0x80000013u);  // bit 30 cleared, 3 and the allocated-record bit
  EXPECT_NE(o->alloc, 0u);
  DALMemInfo info{};
  ASSERT_EQ(DAL_MemObjInfo(o, &info), 0);
  EXPECT_EQ(info.size, 100u);
  // The information call reports the 0x10 that was asked for, without the low bits and the top bit
  // that the object keeps for itself.
  EXPECT_EQ(info.flags, 0x10u);
  EXPECT_EQ(DAL_MemObjInfo(nullptr, &info), -1);
  DALMemObject own{};
  DALMemObject *p = nullptr;
  ASSERT_EQ(DAL_MemObjectCreate(0x400000, 0x90001000, 0x90001000, 16, &p, &own), 0);
  EXPECT_EQ(p, &own);
  // The caller supplied both the address and the storage for the object here, so only 3 is added
  // to the requested 0x400000; the top bit, which marks an allocated record, stays clear and alloc
  // is 0.
  EXPECT_EQ(own.flags, 0x400003u);
  EXPECT_EQ(own.alloc, 0u);

  struct seen {
    uint32_t calls, p1, p3;
    uint64_t p2;
  } s{};
  DALEvent storage{};
  DALEvent *ev = nullptr;
  EXPECT_EQ(DAL_EventObjCreate(0x10, &ev, &storage), -1);
  ASSERT_EQ(DAL_EventObjCreate(0x20, &ev, &storage), 0);
  EXPECT_EQ(storage.attr, 0x21u);
  EXPECT_EQ(DAL_EventFire(ev, 0x100, 1, 2, 3), -1);  // no callback yet
  // The lambda captures nothing, because it has to convert to a plain function pointer. The
  // address of s travels as the context argument and comes back as the first parameter.
  ASSERT_EQ(DAL_EventSetCallback(ev, [](void *c, uint32_t a, uint64_t b, uint32_t d) {
              auto *x = static_cast<seen *>(c);
              ++x->calls;
              x->p1 = a;
              x->p2 = b;
              x->p3 = d;
            }, &s), 0);
  EXPECT_EQ(DAL_EventFire(ev, 0x200, 1, 2, 3), 0);
  EXPECT_EQ(s.calls, 0u);
  // The second argument selects what happens: 0x200 above succeeded without running the callback,
  // and 0x100 runs it. The value 0x123456789 needs more than 32 bits, so it would come back
  // changed if it were cut on the way.
  EXPECT_EQ(DAL_EventFire(ev, 0x100, 7, 0x123456789ull, 9), 0);
  EXPECT_EQ(s.calls, 1u);
  EXPECT_EQ(s.p2, 0x123456789ull);
  EXPECT_EQ(s.p3, 9u);
  EXPECT_EQ(DAL_EventWaitAny(&ev, 1, 1000, nullptr), -1);
  void *sync = nullptr;
  EXPECT_EQ(DAL_SyncObjCreate(0x10, &sync, nullptr), 0);
  EXPECT_NE(sync, nullptr);
  EXPECT_EQ(DAL_CacheCmdCheck(3), 0);
  EXPECT_EQ(DAL_CacheCmdCheck(4), -1);
}

// ---- Shared memory ---------------------------------------------------------------

constexpr uint64_t kSmem = SMEM_DEFAULT_BASE;
constexpr uint32_t kSmemSize = SMEM_DEFAULT_SIZE;

// Each test gets a freshly formatted region at the default place. Both target-information
// registers are zero, so no record redirects the kernel to another region, and the cached state of
// shared memory, global context and property store is dropped before the new layout is written.
class SharedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    smem_reset();
    DAL_GlbCtxtReset();
    DAL_PropStoreReset();
    securehw::reg_write(SMEM_TARGET_INFO_LO, 0);
    securehw::reg_write(SMEM_TARGET_INFO_HI, 0);
    securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
    // This register is the hardware mutex that guards the global context. Zero means free; a value
    // left by an earlier test would make every global-context operation fail.
    securehw::reg_write(0x0190E000, 0);
    securehw::smem_format(kSmem, kSmemSize);
  }
  void TearDown() override {
    smem_reset();
    DAL_GlbCtxtReset();
  }
};

TEST_F(SharedMemory, FixedBuffersHeapItemsAndTheOtherProcessorsView) {
  // Fixed buffers need no initialisation.
  EXPECT_EQ(smem_alloc(3, 128), securehw::phys(kSmem + 0x40, 128));
  // A fixed buffer must be asked for with its exact size: 64 is refused although 128 bytes are
  // there. Heap items are compared after rounding up to 8, which is why item 301, allocated with
  // 20 bytes, is returned again for 24 but not for 32.
  EXPECT_EQ(smem_alloc(3, 64), nullptr);
  // Another processor allocated item 300 first.
  const uint64_t theirs = securehw::smem_add_item(kSmem, 300, 20);
  void *mine = smem_alloc(301, 20);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(smem_alloc(301, 24), mine);  // the same aligned size
  EXPECT_EQ(smem_alloc(301, 32), nullptr);
  uint32_t size = 0;
  EXPECT_EQ(smem_get_addr(300, &size), securehw::phys(theirs, 24));
  EXPECT_EQ(size, 24u);
  // The other processor sees the kernel's item where the table says, and the
  // kernel's version in the version array.
  const uint64_t mine_pa = kSmem + (static_cast<uint8_t *>(mine) - securehw::phys(kSmem, 1));
  // The host pointer was turned back into a simulated address by subtracting the host address of
  // the region's start. Item 300 asked for 20 bytes and takes 24, so the kernel's item begins 24
  // bytes after it, and the next one 24 bytes further on.
  EXPECT_EQ(mine_pa, theirs + 24);
  const uint64_t later = securehw::smem_add_item(kSmem, 302, 8);
  EXPECT_EQ(later, mine_pa + 24);
  EXPECT_EQ(smem_get_addr(302, &size), securehw::phys(later, 8));
  EXPECT_EQ(securehw::smem_version(kSmem, 0) & 0xFFFF0000u, SMEM_VERSION & 0xFFFF0000u);
  EXPECT_EQ(smem_get_addr(303, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // An item number outside the table is treated as fatal and halts, whereas an item that is merely
  // not allocated, such as 303, gives a null pointer and size 0.
  EXPECT_THROW(smem_alloc(481, 8), securehw::Halted);
}

TEST_F(SharedMemory, ItemBoundsAreChecked) {
  smem_init();
  uint32_t size = 1;
  struct bad {
    const char *aim;
    uint32_t offset, size, selector;
  };
  // An item must end below the end of the region, so ending exactly there is already refused. In
  // the wrapping case 0x3000 + 0xFFFFFF00 is 0x100002F00; cut to 32 bits that is 0x2F00, which
  // looks harmless, so the sum has to be checked in a wider type or without adding.
  const bad cases[] = {
      {"ends exactly at the region end", kSmemSize - 0x100, 0x100, 0},
      {"starts past the region", kSmemSize + 8, 8, 0},
      {"wraps", 0x3000, 0xFFFFFF00u, 0},
      {"selector 1 past the region", kSmemSize - 8, 16, 1},
      {"external item past the message RAM", SMEM_EXTERNAL_SIZE - 8, 16, SMEM_EXTERNAL_BASE},
  };
  for (const bad &c : cases) {
    securehw::smem_set_entry(kSmem, 400, 1, c.offset, c.size, c.selector);
    EXPECT_EQ(smem_get_addr(400, &size), nullptr) << c.aim;
    EXPECT_EQ(size, 0u) << c.aim;
  }
  securehw::smem_set_entry(kSmem, 400, 1, 0x100, 0x40, SMEM_EXTERNAL_BASE);
  EXPECT_EQ(smem_get_addr(400, &size), securehw::phys(SMEM_EXTERNAL_BASE + 0x100, 0x40));
  // A damaged free offset hands out nothing outside the heap.
  uint32_t far = kSmemSize;
  std::memcpy(securehw::phys(kSmem + 0xC4, 4), &far, 4);
  EXPECT_EQ(smem_alloc(401, 8), nullptr);
}

TEST_F(SharedMemory, RegionIsFoundThroughTheTargetRecord) {
  const uint64_t rec = 0x90400000, base = 0x90500000;
  const uint32_t size = 0x40000;
  securehw::smem_format(base, size);
  // The record starts with the marker, whose bytes in memory read "SIII", then the region's size,
  // then its 64-bit base at offset 8. Its own address fits in 32 bits, so only the low register is
  // written; the fixture left the high one at zero.
  const uint32_t words[2] = {0x49494953, size};
  std::memcpy(securehw::phys(rec, 8), words, 8);
  std::memcpy(securehw::phys(rec + 8, 8), &base, 8);
  securehw::reg_write(SMEM_TARGET_INFO_LO, static_cast<uint32_t>(rec));
  EXPECT_EQ(smem_alloc(3, 128), securehw::phys(base + 0x40, 128));
  // Without "SIII" the default region is used.
  smem_reset();
  std::memset(securehw::phys(rec, 4), 0, 4);
  EXPECT_EQ(smem_alloc(3, 128), securehw::phys(kSmem + 0x40, 128));
}

TEST_F(SharedMemory, PartitionsAreReadAndCheckedAtInitialisation) {
  securehw::smem_add_partition(kSmem, kSmemSize, {0x10000, 0x4000, 1, 0, 1, 64, true});
  securehw::smem_add_partition(kSmem, kSmemSize, {0x14000, 0x2000, 1, 1, 2, 64, true});  // no local entry
  // This item starts at offset 0x20 and takes 16 bytes of header and 32 of data. The free offset
  // worked out at initialisation must therefore be 0x20 + 0x10 + 0x20 = 0x50.
  securehw::smem_partition_item(kSmem + 0x10000, 0x20, 0xA5A5, 12, 32);
  smem_init();
  const smem_partition *p = smem_partition_of(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->size, 0x4000u);
  EXPECT_EQ(p->header, kSmem + 0x10000);
  EXPECT_EQ(p->uncached_free, 0x20u + 16 + 32);
  EXPECT_EQ(smem_partition_of(2)->size, 0u);

  struct fault {
    const char *aim;
    uint16_t canary;
    uint32_t data;
    uint32_t version;
  };
  // Each row breaks one thing and keeps the good values, 0xA5A5, 32 and 1, for the other two, so
  // the halt can only come from the field named in its text.
  const fault faults[] = {
      {"bad canary", 0xA5A4, 32, 1},
      {"item larger than the partition", 0xA5A5, 0x5000, 1},
      {"table of contents version 2", 0xA5A5, 32, 2},
  };
  for (const fault &f : faults) {
    SCOPED_TRACE(f.aim);
    smem_reset();
    securehw::smem_format(kSmem, kSmemSize);
    securehw::smem_add_partition(kSmem, kSmemSize, {0x10000, 0x4000, 1, 0, 1, 64, true});
    securehw::smem_partition_item(kSmem + 0x10000, 0x20, f.canary, 12, f.data);
    // The table of contents lies in the last 4 KB of the region, with its version in the second
    // word. The version is written after the partition was added; for the first two rows this just
    // puts the accepted value 1 there.
    std::memcpy(securehw::phys(kSmem + kSmemSize - 0x1000 + 4, 4), &f.version, 4);
    EXPECT_THROW(smem_init(), securehw::Halted);
  }
}

TEST_F(SharedMemory, VersionOfAnotherMajorIsFatal) {
  securehw::smem_set_version(kSmem, 5, 0x000A0001);
  // No smem_init is called here: the first lookup initialises shared memory by itself and compares
  // the version slots then, so even a search for an unrelated item halts.
  EXPECT_THROW(smem_get_addr(9, nullptr), securehw::Halted);
}

TEST_F(SharedMemory, ItemNeedsItsSecondByteZero) {
  const uint64_t item = securehw::smem_add_item(kSmem, 137, 8);
  // The first byte is set and the second is zero, as the reader requires. The last four bytes are
  // a little-endian word, 0x12345678.
  const uint8_t good[8] = {1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
  std::memcpy(securehw::phys(item, 8), good, 8);
  EXPECT_EQ(zazez_smem_item137_init(), 0);
  EXPECT_EQ(zazez_smem_item137_value(), 0x12345678u);
  securehw::phys(item, 8)[1] = 1;
  EXPECT_EQ(zazez_smem_item137_init(), -1);
}

// ---- Global context ------------------------------------------------------------

TEST_F(SharedMemory, GlobalContextItemsAreFoundByTheirWholeName) {
  // Items lie one after another from the start of a page-aligned context, and the first word of an
  // item is its size. The lock takes 32 bytes, so "DALTLMM" starts at offset 32; its 40 bytes are
  // rounded up to 48. Searching means adding these sizes, which is why a damaged size matters at
  // the end of this test.
  ASSERT_EQ(DAL_GlbCtxtInit(), 0);
  void *lock = nullptr;
  ASSERT_EQ(DAL_GlbCtxtFind("dalspinlock", &lock), 0);
  const auto *ctx = static_cast<const uint8_t *>(lock);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx) & 0xFFF, 0u);
  uint32_t word = 0;
  std::memcpy(&word, ctx, 4);
  EXPECT_EQ(word, 32u);
  void *tlmm = nullptr;
  ASSERT_EQ(DAL_GlbCtxtAlloc("DALTLMM", 40, 0, &tlmm), 0);
  EXPECT_EQ(static_cast<uint8_t *>(tlmm), ctx + 32);
  std::memcpy(&word, tlmm, 4);
  EXPECT_EQ(word, 48u);  // rounded to 16
  void *again = nullptr;
  // For a name that already exists the requested size is not compared: asking for 400 bytes
  // returns the old item of 48, so the size word must be read to know how much room there is.
  ASSERT_EQ(DAL_GlbCtxtAlloc("DALTLMM", 400, 0, &again), 0);
  EXPECT_EQ(again, tlmm);
  // A prefix of a stored name is another name.
  void *found = nullptr;
  EXPECT_EQ(DAL_GlbCtxtFind("DAL", &found), -1);
  EXPECT_EQ(found, nullptr);
  void *other = nullptr;
  ASSERT_EQ(DAL_GlbCtxtAlloc("DALT", 32, 0, &other), 0);
  EXPECT_NE(other, tlmm);
  // Names longer than 11 characters are kept and found by their first 11.
  void *info = nullptr;
  ASSERT_EQ(DAL_GlbCtxtAlloc("DAL_PLATFORM_INFO", 64, 0, &info), 0);
  // The name field follows the size word and has 12 bytes: 11 characters and a terminating NUL.
  EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(info) + 4, "DAL_PLATFOR\0", 12), 0);
  EXPECT_EQ(DAL_GlbCtxtFind("DAL_PLATFORM_INFO", &found), 0);
  EXPECT_EQ(found, info);
  // The context is full after 4096 bytes.
  EXPECT_EQ(DAL_GlbCtxtAlloc("big", 4096, 0, &found), -1);
  // A damaged item size stops the walk instead of running past the context.
  uint32_t bad = 0x10008;
  // The damaged item was allocated before "DAL_PLATFORM_INFO", so the search has to pass it. Its
  // false size leads far beyond the 4096 bytes of the context.
  std::memcpy(other, &bad, 4);
  EXPECT_EQ(DAL_GlbCtxtFind("DAL_PLATFORM_INFO", &found), -1);
  // The hardware mutex is free after every operation.
  EXPECT_EQ(securehw::reg_read(0x0190E000), 0u);
}

TEST_F(SharedMemory, HeldHardwareMutexIsRequested502Times) {
  securehw::reg_write(0x0190E000, 3);  // another processor holds mutex 9
  // Writes to the mutex register are counted from here on, so those made by the fixture and by the
  // line that marks the mutex as held do not enter the 502. Once the register is freed below,
  // initialisation works again, so giving up leaves nothing blocked.
  const size_t before = securehw::reg_writes_to(0x0190E000).size();
  EXPECT_EQ(DAL_GlbCtxtInit(), -1);
  EXPECT_EQ(securehw::reg_writes_to(0x0190E000).size() - before, 502u);
  void *p = nullptr;
  EXPECT_EQ(DAL_GlbCtxtAlloc("x", 32, 0, &p), -1);
  securehw::reg_write(0x0190E000, 0);
  EXPECT_EQ(DAL_GlbCtxtInit(), 0);
}

TEST_F(SharedMemory, PlatformInformationIsReadOnce) {
  ASSERT_EQ(DAL_GlbCtxtInit(), 0);
  void *item = nullptr;
  ASSERT_EQ(DAL_GlbCtxtAlloc("DAL_PLATFORM_INFO", 0x34 + 16, 0, &item), 0);
  auto *p = static_cast<uint8_t *>(item);
  // What another processor would have filled in: four id words, a count of 2, then the pairs 7 to
  // 70 and 8 to 80. The nine words take 0x24 bytes from offset 0x20 and end at 0x44, exactly the
  // size allocated. They must be in place before DAL_PlatformInfoInit reads them.
  const uint32_t words[] = {0xB, 2, 0x21, 4, 2, 7, 70, 8, 80};
  std::memcpy(p + 0x20, words, sizeof(words));
  ASSERT_EQ(DAL_PlatformInfoInit(), 0);
  uint32_t ids[4] = {};
  ASSERT_EQ(DAL_PlatformInfoGetIds(ids), 0);
  EXPECT_EQ(ids[0], 0xBu);
  EXPECT_EQ(ids[2], 0x21u);
  EXPECT_EQ(DAL_PlatformInfoGetType(), 0xBu);
  uint32_t v = 0;
  ASSERT_EQ(DAL_PlatformInfoLookup(8, &v), 0);
  EXPECT_EQ(v, 80u);
  EXPECT_EQ(DAL_PlatformInfoLookup(9, &v), -1);
  EXPECT_EQ(DAL_PlatformInfoGetIds(nullptr), -1);
}

// ---- Power manager request channel ----------------------------------------------

TEST(RpmChannel, RequestsAreFramedAcknowledgedAndWrapTheFifo) {
  zazez_rpm_reset();
  securehw::reg_write(ZAZEZ_RPM_READY_REG, 0);
  const size_t before = securehw::rpm_requests().size();
  EXPECT_EQ(zazez_rpm_clk0_enable(), 0u);  // not ready: nothing sent, channel closed
  EXPECT_EQ(securehw::rpm_requests().size(), before);
  uint32_t state = 0;
  std::memcpy(&state, securehw::phys(0x0006302c, 4), 4);
  EXPECT_EQ(state, 0u);
  securehw::reg_write(ZAZEZ_RPM_READY_REG, 2);
  // Two stale acknowledgements wait in the receive FIFO; they are consumed.
  const uint32_t stale[20] = {20, 0, 0, 0, 0, 0x00716572, 16, 0x2367736d, 4, 77,
                              20, 0, 0, 0, 0, 0x00716572, 16, 0x2367736d, 4, 78};
  uint32_t rx_write = 0;
  std::memcpy(&rx_write, securehw::phys(0x00063028, 4), 4);
  // The acknowledgements are copied byte by byte modulo 1024 because the write position depends on
  // what ran before. From position 1000, for example, 24 bytes would go to the end of the FIFO and
  // the other 56 to its start. Their numbers, 77 and 78, do not belong to the request sent next,
  // which is number 1.
  for (uint32_t i = 0; i < 80; ++i) {
    *securehw::phys(0x00063800 + (rx_write + i) % 1024, 1) = reinterpret_cast<const uint8_t *>(stale)[i];
  }
  // The position is moved only after the bytes are in place, since it is what tells the kernel
  // that there is something to read.
  rx_write = (rx_write + 80) % 1024;
  std::memcpy(securehw::phys(0x00063028, 4), &rx_write, 4);
  ASSERT_EQ(zazez_rpm_clk0_enable(), 1u);
  std::memcpy(&state, securehw::phys(0x0006302c, 4), 4);
  EXPECT_EQ(state, 2u);
  std::vector<securehw::rpm_request> got = securehw::rpm_requests();
  ASSERT_EQ(got.size(), before + 1);
  // r refers into got, the copy taken above, so got must stay alive and unchanged as long as r is
  // used.
  const securehw::rpm_request &r = got.back();
  EXPECT_EQ(r.msg, 1u);
  EXPECT_EQ(r.type, zazez_rpm_word("clk0"));
  EXPECT_EQ(r.id, 0u);
  EXPECT_EQ(r.set, 0u);
  const uint32_t want[3] = {zazez_rpm_word("Enab"), 4, 1};
  ASSERT_EQ(r.data.size(), 12u);
  EXPECT_EQ(std::memcmp(r.data.data(), want, 12), 0);
  // Requests of every size keep their bytes across the wrap at 1023.
  uint8_t data[256];
  for (uint32_t i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  // Multiplying by 37 modulo 257 gives a different length in each round, beginning with 0, 37 and
  // 74, and 2 at k = 7. The first 14 requests alone carry 1568 bytes of data, more than the
  // 1024-byte FIFO, so wrapping is certain. Message numbers go on from the clk0 request, which was
  // 1, hence k + 2.
  for (uint32_t k = 0; k < 40; ++k) {
    const uint32_t len = (k * 37) % 257;
    ASSERT_EQ(zazez_rpm_send_request(zazez_rpm_word("bmas"), k, 0, data, len), 1u) << k;
    const securehw::rpm_request last = securehw::rpm_requests().back();
    EXPECT_EQ(last.msg, k + 2);
    EXPECT_EQ(last.id, k);
    ASSERT_EQ(last.data.size(), len);
    if (len != 0) {
      EXPECT_EQ(std::memcmp(last.data.data(), data, len), 0) << k;
    }
  }
  uint32_t tx_write = 0;
  std::memcpy(&tx_write, securehw::phys(0x00063054, 4), 4);
  EXPECT_LT(tx_write, 1024u);
  EXPECT_EQ(securehw::reg_read(ZAZEZ_RPM_IRQ_REG), 0u);  // cleared after the acknowledgement
}

// ---- Clock driver ------------------------------------------------------------------

// The key-value word of the last request to a resource, or ~0 when none.
uint32_t last_vote(uint32_t type, uint32_t id, size_t from) {
  const std::vector<securehw::rpm_request> all = securehw::rpm_requests();
  // Searches backwards from the newest request, stopping at index from. The condition compares
  // before it decrements, so an unsigned i never passes below zero and an empty range runs no
  // round. Only 12-byte requests are taken: key, length and one value, which is kv[2].
  for (size_t i = all.size(); i-- > from;) {
    if (all[i].type == type && all[i].id == id && all[i].data.size() == 12) {
      uint32_t kv[3];
      std::memcpy(kv, all[i].data.data(), 12);
      return kv[2];
    }
  }
  return ~0u;
}

TEST(ClockDriver, EnablesVoteTheRailAndBusClocksThroughThePowerManager) {
  Clock_Reset();
  zazez_rpm_reset();
  securehw::reg_write(ZAZEZ_RPM_READY_REG, 2);
  securehw::reg_write(0x01821000, 1u << 30);  // the PLL reports lock
  const uint32_t smpa = zazez_rpm_word("smpa"), clk0 = zazez_rpm_word("clk0");
  const size_t start = securehw::rpm_requests().size();
  // Before the power manager takes votes a bus-clock vote fails and is not kept.
  const Clock_RpmResource *zdss = nullptr;
  ASSERT_EQ(Clock_GetBusClockId("/clk/zdss", &zdss), 0);
  EXPECT_EQ(Clock_RpmVote(zdss, 1), -1);
  EXPECT_EQ(securehw::rpm_requests().size(), start);
  uint64_t spi1 = 0, spi2 = 0, i2c1 = 0, crypto = 0;
  ASSERT_EQ(Clock_GetClockId("gcc_blsp1_vik1_spi_apps_clk", &spi1), 0);
  ASSERT_EQ(Clock_GetClockId("gcc_blsp1_vik2_spi_apps_clk", &spi2), 0);
  ASSERT_EQ(Clock_GetClockId("gcc_blsp1_vik1_i2c_apps_clk", &i2c1), 0);
  ASSERT_EQ(Clock_GetClockId("gcc_crypto_clk", &crypto), 0);
  // Names are case-sensitive, and a failed lookup sets the id to 0, which is why the right name
  // has to be looked up once more before crypto is used.
  EXPECT_EQ(Clock_GetClockId("GCC_CRYPTO_CLK", &crypto), -1);
  EXPECT_EQ(crypto, 0u);
  ASSERT_EQ(Clock_GetClockId("gcc_crypto_clk", &crypto), 0);
  // A level reached before the votes start is sent when they start.
  uint32_t khz = 0;
  ASSERT_EQ(Clock_SetClockFrequency(spi1, 19200, &khz), 0);
  EXPECT_EQ(khz, 19200u);
  EXPECT_EQ(securehw::reg_read(0x01802024 + 4) & 0x371F, 0x0001u);  // source 0, divider field 1
  ASSERT_EQ(Clock_EnableClock(spi1), 0);
  EXPECT_EQ(Clock_RailLevel(), 3u);
  EXPECT_EQ(securehw::rpm_requests().size(), start);
  ASSERT_EQ(zazez_clk_rpm_ready(), 0);
  // Rail levels are sent as other numbers: level 3 goes out as 0x80, level 2 as 0x40 and no demand
  // as 0, as the checks further down show.
  EXPECT_EQ(last_vote(smpa, 2, start), 0x80u);  // level 3
  // 20 MHz asks for the 25 MHz entry: PLL source, M/N counter in dual edge.
  ASSERT_EQ(Clock_SetClockFrequency(spi2, 20000, &khz), 0);
  // A frequency is rounded up to the next entry of the clock's table and the caller is told what
  // was really set. 26000 has no entry at or above it, so that request fails instead of falling
  // back to 25000.
  EXPECT_EQ(khz, 25000u);
  const uint32_t cfg = securehw::reg_read(0x01803014 + 4);
  EXPECT_EQ((cfg >> 8) & 7, 1u);
  EXPECT_EQ(cfg & 0x1F, 31u);
  EXPECT_NE(cfg & (1u << 13), 0u);
  EXPECT_EQ(securehw::reg_read(0x01803014 + 8), 1u);
  EXPECT_EQ(securehw::reg_read(0x01803014 + 0xC), ~1u);
  EXPECT_EQ(securehw::reg_read(0x01803014 + 0x10), ~2u);
  EXPECT_EQ(Clock_SetClockFrequency(spi2, 26000, &khz), -1);
  ASSERT_EQ(Clock_EnableClock(spi2), 0);
  EXPECT_EQ(securehw::reg_read(0x01813010) & 1, 1u);  // the PLL voted on
  ASSERT_EQ(Clock_SetClockFrequency(i2c1, 19200, &khz), 0);
  ASSERT_EQ(Clock_EnableClock(i2c1), 0);
  // The i2c clock asks for less than the two spi clocks that are still on, and the rail follows
  // the highest level in use.
  EXPECT_EQ(Clock_RailLevel(), 3u);
  // With both level-3 clocks off the rail goes to level 2, not 0.
  const size_t mid = securehw::rpm_requests().size();
  EXPECT_EQ(Clock_DisableClock(spi1), 0);
  EXPECT_EQ(Clock_DisableClock(spi2), 0);
  // Only requests sent since mid are searched, so the 0x80 voted earlier cannot be taken for the
  // answer. The i2c clock is the one still on and holds the rail at level 2.
  EXPECT_EQ(last_vote(smpa, 2, mid), 0x40u);
  // The PLL's vote is withdrawn together with the spi clock that ran from it; the i2c clock, still
  // on, does not hold it.
  EXPECT_EQ(securehw::reg_read(0x01813010) & 1, 0u);
  EXPECT_EQ(Clock_DisableClock(i2c1), 0);
  EXPECT_EQ(last_vote(smpa, 2, mid), 0u);
  // A clock with a vote register is switched through its vote bit.
  ASSERT_EQ(Clock_EnableClock(crypto), 0);
  EXPECT_EQ(securehw::reg_read(0x01813014) & 0x4, 0x4u);
  ASSERT_EQ(Clock_DisableClock(crypto), 0);
  EXPECT_EQ(securehw::reg_read(0x01813014) & 0x4, 0u);
  EXPECT_EQ(Clock_EnableClock(0), -1);
  // Bus clocks now vote with their key.
  EXPECT_EQ(Clock_RpmVote(zdss, 1), 0);
  EXPECT_EQ(last_vote(clk0, 1, mid), 1u);
  const Clock_RpmResource *bimc = nullptr;
  ASSERT_EQ(Clock_GetBusClockId("/clk/bimc", &bimc), 0);
  EXPECT_EQ(Clock_RpmVote(bimc, 400000), 0);
  EXPECT_EQ(last_vote(zazez_rpm_word("clk2"), 0, mid), 400000u);
  EXPECT_EQ(Clock_GetBusClockId("/clk/none", &bimc), -1);
  EXPECT_EQ(Clock_EnablePowerDomain(4), -1);
}

TEST(ClockDriver, ChipIdentification) {
  // The version is built from the two low bytes of the register, moved 16 bits apart: 0x0203
  // becomes 0x20003 and 0xFF01 becomes 0xFF0001. The rows with id 0 are values the chip table does
  // not know, which is reported as 0 and not as an error code.
  const struct {
    uint32_t reg, id, version;
  } cases[] = {{0x20010203, 0x35, 0x20003}, {0x0000FF01, 0x20, 0xFF0001}, {0x000A0000, 0, 0},
               {0x10000000, 0x26, 0}, {0x30050000, 0x49, 0}, {0x40000000, 0, 0}, {0x20170000, 0, 0}};
  for (const auto &c : cases) {
    securehw::reg_write(0x0194D000, c.reg);
    EXPECT_EQ(zazez_get_chip_id(), c.id) << std::hex << c.reg;
    EXPECT_EQ(zazez_get_chip_version(), c.version) << std::hex << c.reg;
  }
  // Registers keep their value from one test to the next, so the value used for this board
  // elsewhere is put back.
  securehw::reg_write(0x0194D000, 0x200B0100);
}

TEST(ClockDriver, ReportsWhetherAClockRunsAndHasPower) {
  uint64_t crypto = 0, spi = 0;
  ASSERT_EQ(Clock_GetClockId("gcc_crypto_clk", &crypto), 0);
  ASSERT_EQ(Clock_GetClockId("gcc_blsp2_vik4_spi_apps_clk", &spi), 0);
  // 9 is neither of the two possible answers. It is still there after the four failing calls,
  // which shows that an error does not touch the output.
  uint8_t on = 9;
  EXPECT_EQ(Clock_IsClockOn(0, &on), -1);
  EXPECT_EQ(Clock_IsClockOn(crypto, nullptr), -1);
  EXPECT_EQ(Clock_IsClockPowerOn(0, &on), -1);
  EXPECT_EQ(Clock_IsClockPowerOn(crypto, nullptr), -1);
  EXPECT_EQ(on, 9);
  // Bit 31 of the branch control register set means the branch is off.
  securehw::reg_write(0x0181601C, 1u << 31);
  ASSERT_EQ(Clock_IsClockOn(crypto, &on), 0);
  EXPECT_EQ(on, 0);
  securehw::reg_write(0x0181601C, 0);
  ASSERT_EQ(Clock_IsClockOn(crypto, &on), 0);
  EXPECT_EQ(on, 1);
  // No clock of this board has a power switch of its own: power is on.
  for (uint64_t id : {crypto, spi}) {
    on = 9;
    ASSERT_EQ(Clock_IsClockPowerOn(id, &on), 0);
    EXPECT_EQ(on, 1);
  }
}

// ---- Interrupt controller HAL ---------------------------------------------------

using trace = std::vector<std::pair<uint64_t, uint32_t>>;

// Register writes made by `f`, in order.
template <typename F>
trace writes_of(F f) {
  // Notes the length of the event log, runs f, then picks the writes from what was added. Reads
  // are left out, so a loop that polls a register adds nothing to the trace. f may contain checks
  // of its own, which lets one expression test both the return value and the registers.
  const size_t from = securehw::events().size();
  f();
  trace out;
  const std::vector<securehw::event> all = securehw::events();
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i].kind == 'w') out.emplace_back(all[i].what, static_cast<uint32_t>(all[i].value));
  }
  return out;
}

TEST(InterruptController, OperationsAsRegisterTraces) {
  const uint64_t cfg[5] = {0x0B000000, 0x0B002000, 0x0B001000, 0x0B004000, 0};
  HAL_gic_Init(cfg);
  securehw::reg_write(0x0B000030, 0x20000000);  // revision 2
  // A null configuration writes nothing and keeps the addresses given before; the traces that
  // follow still go to 0x0B000000.
  EXPECT_EQ(writes_of([] { HAL_gic_Init(nullptr); }), trace{});
  // Trigger of an enabled interrupt: disabled around the change.
  HAL_gic_Enable(100);
  // Enable bits are packed 32 to a word: interrupt 100 is bit 4 of word 3, offset 12. Trigger
  // fields take two bits, 16 to a word: word 6, offset 24, upper bit 2 * 4 + 1 = 9. The first and
  // last write turn the interrupt off and on again, so its trigger never changes while it is
  // enabled.
  EXPECT_EQ(writes_of([] { HAL_gic_SetTrigger(100, 1); }),
            (trace{{0x0B000180 + 12, 1u << 4}, {0x0B000C00 + 24, 1u << 9}, {0x0B000100 + 12, 1u << 4}}));
  uint32_t v = 0;
  HAL_gic_GetTrigger(100, &v);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(HAL_gic_IsEnabled(100), 1u);
  HAL_gic_Disable(100);
  EXPECT_EQ(writes_of([] { HAL_gic_SetTrigger(100, 0); }), (trace{{0x0B000C00 + 24, 0}}));
  EXPECT_EQ(HAL_gic_IsEnabled(100), 0u);
  // Software-generated interrupts: target list, filters and the NSATT bit.
  EXPECT_EQ(writes_of([] { HAL_gic_SendSGI(3, 0, 0x5); }), (trace{{0x0B000F00, 0x00058003}}));
  // The word is the interrupt number, the target list from bit 16 and a filter from bit 24. The
  // write above was 3 + 0x8000 + (5 << 16) = 0x00058003, bit 15 coming from the second argument 0.
  // The special targets become all eight list bits here, filter 2 (only the sender) and filter 1
  // (all but the sender) next.
  EXPECT_EQ(writes_of([] { HAL_gic_SendSGI(8, 1, 0x30000000); }), (trace{{0x0B000F00, 0x00FF0008}}));
  EXPECT_EQ(writes_of([] { HAL_gic_SendSGI(8, 1, 0x20000000); }), (trace{{0x0B000F00, 0x02000008}}));
  EXPECT_EQ(writes_of([] { HAL_gic_SendSGI(8, 1, 0x10000000); }), (trace{{0x0B000F00, 0x01000008}}));
  EXPECT_EQ(writes_of([] { HAL_gic_SendSGI(16, 1, 1); }), trace{});
  // The requests above may leave interrupts waiting in the simulated controller. They are cleared
  // because the acknowledge near the end of this test must find nothing pending.
  securehw::clear_all_pending();
  // CPU interface fields; values other than 0 and 1 change nothing.
  securehw::reg_write(0x0B002000, 0);
  // The calls build up one control word from 0: 0x1, then bit 1 gives 0x3, bit 3 gives 0xB, bit 2
  // gives 0xF, bit 4 gives 0x1F, and clearing bit 0 gives 0x1E. Nine calls make seven writes,
  // since the two with the value 2 are ignored. The priority mask 0x1FE is cut to eight bits,
  // 0xFE.
  EXPECT_EQ(writes_of([] {
              HAL_gic_EnableCpuGroup0();
              HAL_gic_EnableCpuGroup1();
              HAL_gic_SetFiqEnable(1);
              HAL_gic_SetAckControl(1);
              HAL_gic_SetCommonBinaryPoint(1);
              HAL_gic_SetFiqEnable(2);
              HAL_gic_SetCommonBinaryPoint(2);
              HAL_gic_DisableCpuGroup0();
              HAL_gic_SetPriorityMask(0x1FE);
            }),
            (trace{{0x0B002000, 0x1}, {0x0B002000, 0x3}, {0x0B002000, 0xB}, {0x0B002000, 0xF},
                   {0x0B002000, 0x1F}, {0x0B002000, 0x1E}, {0x0B002004, 0xFE}}));
  // Distributor-wide set-up: all secure, one priority, access control.
  const trace all = writes_of([] {
    HAL_gic_SetSecurityAll(1);
    HAL_gic_SetPriorityAll(0x80);
    HAL_gic_SetNsAccessControl(0xFFFFFFFF);
    HAL_gic_SetNsAccessControl(1);
  });
  // Twenty words of one bit and 160 words of four one-byte priorities both cover 640 interrupts.
  // The entries are therefore 0 to 19 for security, 20 to 179 for priority, and 180 and 181 for
  // access control.
  ASSERT_EQ(all.size(), 20u + 160u + 2u);
  EXPECT_EQ(all[0], (std::pair<uint64_t, uint32_t>{0x0B000080, 0}));
  EXPECT_EQ(all[19], (std::pair<uint64_t, uint32_t>{0x0B000080 + 76, 0}));
  EXPECT_EQ(all[20], (std::pair<uint64_t, uint32_t>{0x0B000400, 0x80808080u}));
  EXPECT_EQ(all[179], (std::pair<uint64_t, uint32_t>{0x0B000400 + 159 * 4, 0x80808080u}));
  EXPECT_EQ(all[180], (std::pair<uint64_t, uint32_t>{0x0B000020, 1}));
  EXPECT_EQ(all[181], (std::pair<uint64_t, uint32_t>{0x0B000020, 0}));
  // Revision 3: the FIQ and acknowledge controls do nothing.
  securehw::reg_write(0x0B000030, 0x30000000);
  EXPECT_EQ(writes_of([] {
              HAL_gic_SetFiqEnable(1);
              HAL_gic_SetAckControl(1);
            }),
            trace{});
  securehw::reg_write(0x0B000030, 0x20000000);
  // On revision 2 the redistributor operations do nothing.
  EXPECT_EQ(writes_of([] {
              HAL_gic_RedistributorSleep(3);
              HAL_gic_SleepController();
            }),
            trace{});
  // Identification with 31 in the line-count field reports 1020 lines.
  securehw::reg_write(0x0B000004, 0x1F | (3u << 5) | (1u << 10) | (5u << 11));
  securehw::reg_write(0x0B000008, 0x0002143B);
  HAL_gic_info info{};
  HAL_gic_GetInfo(&info);
  // The field holds blocks of 32 lines minus one: 31 would mean 1024, which is capped at 1020. The
  // processor field is also stored minus one, so 3 means 4. From 0x0002143B the low 12 bits,
  // 0x43B, are the implementer and the next four the revision.
  EXPECT_EQ(info.lines, 1020u);
  EXPECT_EQ(info.cpus, 4u);
  EXPECT_EQ(info.lockable_spis, 5u);
  EXPECT_EQ(info.security_extensions, 1u);
  EXPECT_EQ(info.implementer, 0x43Bu);
  EXPECT_EQ(info.revision, 1u);
  // A spurious acknowledge passes 1023 through.
  uint32_t id = 0, cpu = 9;
  HAL_gic_Acknowledge(&id, &cpu);
  EXPECT_EQ(id, 1023u);
  EXPECT_EQ(cpu, 0u);
  // The interrupt number is cut to ten bits, 0x7FF to 0x3FF, and the processor number to three, 9
  // to 1, before they are put together. Larger values therefore cannot spill into neighbouring
  // fields.
  EXPECT_EQ(writes_of([] { HAL_gic_EndOfInterrupt(0x7FF, 9); }), (trace{{0x0B002010, 0x3FF | (1u << 10)}}));
  EXPECT_EQ(HAL_gic_IsSpi(1020), 1u);
  EXPECT_EQ(HAL_gic_IsSpi(1021), 0u);
  EXPECT_EQ(HAL_gic_IsPpi(16), 1u);
  EXPECT_EQ(HAL_gic_IsSgi(15), 1u);
}

// ---- Power sequencers -------------------------------------------------------------

TEST(PowerSequencer, InitialisationLoadsProgramsAndModesSelectThem) {
  uint32_t rows = 0;
  HAL_pwrseq_instance *table = HAL_pwrseq_Table(&rows);
  ASSERT_EQ(rows, 11u);
  EXPECT_EQ(HAL_pwrseq_CountByName("CL0"), 1u);
  EXPECT_EQ(HAL_pwrseq_CountByName(nullptr), 0u);
  HAL_pwrseq_instance *found[4] = {};
  ASSERT_EQ(HAL_pwrseq_FindByName("C5", 4, found), 1u);
  HAL_pwrseq_instance *c5 = found[0];
  const trace init = writes_of([&] { EXPECT_EQ(HAL_pwrseq_Init(c5), 0u); });
  const uint64_t r = 0x0B099000;
  EXPECT_EQ(c5->regs, r);
  // Power control, control bits 3 and 1-2, delays; then sequence memory.
  ASSERT_GE(init.size(), 4u + 64u);
  EXPECT_EQ(init[0], (std::pair<uint64_t, uint32_t>{r + 0x00C, 1}));
  EXPECT_EQ(init[2], (std::pair<uint64_t, uint32_t>{r + 0x000, 3u << 1}));
  EXPECT_EQ(init[3], (std::pair<uint64_t, uint32_t>{r + 0x004, 0u | (10u << 10) | (961u << 20)}));
  EXPECT_EQ(init[4], (std::pair<uint64_t, uint32_t>{r + 0x400, 0x0f0f0f0f}));
  // Mode 1's two bytes at 0, then the shared deep program from byte 2.
  EXPECT_EQ(securehw::reg_read(r + 0x400), 0x2b500f03u);
  // Two modes share the deep program. It is loaded once and both get its address, which also goes
  // into the mode's control template from bit 4 on, as the check after next shows.
  EXPECT_EQ(c5->modes[1].load_address, 2);
  EXPECT_EQ(c5->modes[2].load_address, 2);
  EXPECT_EQ(c5->modes[1].control_template & 0x1FF0, 2u << 4);
  // Selecting a mode writes its template; an unknown mode changes nothing.
  securehw::reg_write(r, 0xFFFFFFFF);
  ASSERT_EQ(HAL_pwrseq_SelectMode(c5, 3), 0u);
  // The register was filled with ones to show which bits survive: those in 0x000e0006 keep their
  // old value and those in 0xff701ff9 come from the template. Here the template is 0x00400021, so
  // the result is 0x004E0027.
  EXPECT_EQ(securehw::reg_read(r), (0xFFFFFFFFu & 0x000e0006u) | ((0x00400001u | (2u << 4)) & 0xff701ff9u));
  const uint32_t before = securehw::reg_read(r);
  EXPECT_EQ(HAL_pwrseq_SelectMode(c5, 2), 2u);
  EXPECT_EQ(securehw::reg_read(r), before);
  EXPECT_EQ(writes_of([&] { HAL_pwrseq_Enable(c5, 0); }), (trace{{r, 0}}));
  // The executing address names the active mode.
  securehw::reg_write(r + 0xC0C, 5);
  int16_t mode = 0;
  ASSERT_EQ(HAL_pwrseq_GetActiveMode(c5, &mode), 0u);
  // Address 5 lies inside the program loaded at byte 2, so the mode is found from the range the
  // address falls in, not from an exact match with a start address.
  EXPECT_EQ(mode, 3);
  securehw::reg_write(r + 0xC0C, 0);
  ASSERT_EQ(HAL_pwrseq_GetActiveMode(c5, &mode), 0u);
  EXPECT_EQ(mode, -1);
  (void)table;
}

TEST(PowerSequencer, ProgramThatDoesNotFitIsNotWritten) {
  // A block with four words of sequence memory cannot take the deep program.
  HAL_pwrseq_instance *found[1] = {};
  ASSERT_EQ(HAL_pwrseq_FindByName("CCI", 1, found), 1u);
  HAL_pwrseq_mode big[] = {{reinterpret_cast<const uint8_t *>("0123456789abcdefghijklmnopqrstuvwxyz0123456789"), 40, 1, 0x1, -1}};
  // A copy is changed, not the row in the driver's table, so later users of "CCI" keep their real
  // programs. The copy points to the local array big and must not outlive it.
  HAL_pwrseq_instance small = *found[0];
  small.modes = big;
  small.mode_count = 1;
  small.block_offset = 0x1d2000;
  EXPECT_EQ(HAL_pwrseq_Init(&small), 0u);  // 64 words: it fits
  // Sequence memory has 64 words, 256 bytes: 40 fitted, 300 does not. The length also exceeds the
  // string behind the pointer, so it has to be refused before any byte is read. The load address
  // set by the successful run goes back to -1, so the mode does not look loaded.
  big[0].length = 300;
  EXPECT_EQ(HAL_pwrseq_Init(&small), 3u);
  EXPECT_EQ(big[0].load_address, -1);
  big[0].length = 0;
  EXPECT_EQ(HAL_pwrseq_Init(&small), 2u);
  EXPECT_EQ(HAL_pwrseq_Init(nullptr), 2u);
}

// ---- Low-level routines -----------------------------------------------------------

TEST(LowLevel, EventRingWrapsAndIsFoundFromTheDebugArea) {
  zazez_event_ring_init();
  uint64_t at = 0;
  std::memcpy(&at, securehw::phys(ZAZEZ_SYSDBG_AREA + 0xAF8, 8), 8);
  const zazez_event_ring *ring = zazez_event_ring_get();
  EXPECT_EQ(at, reinterpret_cast<uintptr_t>(ring));
  EXPECT_NE(ring->sysdbg_context, 0u);
  // The ring has 32 entries, so 33 events leave the next index at 1. The last round has i = 32 and
  // writes type 33 and v3 = 3 * 32 = 96 over entry 0, while entry 31 still holds type 32.
  for (uint32_t i = 0; i < 33; ++i) zazez_event_ring_log(i + 1, i, 2 * i, 3 * i);
  EXPECT_EQ(ring->next, 1u);
  EXPECT_EQ(ring->entry[0].type, 33u);  // the 33rd overwrote entry 0
  EXPECT_EQ(ring->entry[0].v3, 96u);
  EXPECT_EQ(ring->entry[31].type, 32u);
  zazez_sysdbg_mark_progress();
  uint32_t w = 0;
  std::memcpy(&w, securehw::phys(ZAZEZ_SYSDBG_AREA + 0xB14, 4), 4);
  EXPECT_EQ(w, 0xDEADD00Du);
}

TEST(LowLevel, MasksSpansAndHooks) {
  // The port's interrupt mask is shared with the tests that follow, so it is saved and put back.
  // In between, 0x3C0 sets four mask bits, of which the result keeps the lower three, 0x1C0; 0x200
  // alone is the bit left out and gives 0.
  const uint64_t saved = zazez_port_daif_read();
  zazez_port_daif_write(0x3C0);
  EXPECT_EQ(zazez_get_int_mask(), 0x1C0u);
  zazez_port_daif_write(0x200);
  EXPECT_EQ(zazez_get_int_mask(), 0u);
  zazez_port_daif_write(saved);
  // The span is counted in whole 4 KB pages touched, not rounded from the size. Two bytes at
  // 0x1FFF end at 0x2001, so the pages from 0x1000 up to 0x3000 are needed, 0x2000 bytes. A size
  // of 0 touches none.
  EXPECT_EQ(zazez_page_span(0x1000, 1), 0x1000u);
  EXPECT_EQ(zazez_page_span(0x1FFF, 2), 0x2000u);
  EXPECT_EQ(zazez_page_span(0x1800, 0x1000), 0x2000u);
  EXPECT_EQ(zazez_page_span(0, 0), 0u);
  int x = 0;
  EXPECT_EQ(zazez_sched_lock_hook(&x), &x);
  EXPECT_EQ(zazez_sched_unlock_hook(&x), &x);
  EXPECT_FALSE(zazez_ce_driver_check());  // the kernel's request stub answers 0
}

// ---- Bus bandwidth requests ---------------------------------------------------------

TEST(Bandwidth, SumsPerNodeAreSentToThePowerManager) {
  DAL_PropStoreReset();
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
  std::memset(securehw::phys(kImage, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
  // Route table in normal DDR: route A (master 1, slave 2) over two hops,
  // route B (master 3, slave 4) without hops.
  const uint64_t base = 0x90600000;
  std::memset(securehw::phys(base, 0x1000), 0, 0x1000);
  auto put64 = [](uint64_t pa, uint64_t v) { std::memcpy(securehw::phys(pa, 8), &v, 8); };
  auto put32 = [](uint64_t pa, uint32_t v) { std::memcpy(securehw::phys(pa, 4), &v, 4); };
  // The tables are linked by physical addresses. A route holds master, slave and hop count in its
  // first three words and the address of its hops at offset 16. A hop is two node addresses,
  // master side first. A node has its id at offset 0 and its running total at offset 8.
  const uint64_t routes = base + 0x100, route_a = base + 0x200, route_b = base + 0x240, hops = base + 0x300;
  const uint64_t nodes = base + 0x400;  // four nodes of 16 bytes
  put64(routes, route_a);
  put64(routes + 8, 0);  // a null entry is skipped
  put64(routes + 16, route_b);
  put32(route_a, 1);
  put32(route_a + 4, 2);
  put32(route_a + 8, 2);
  put64(route_a + 16, hops);
  put32(route_b, 3);
  put32(route_b + 4, 4);
  put32(route_b + 8, 0);
  // The nodes get ids 40 to 43. No hop points to the fourth, so its total must stay 0 and id 43
  // must never be sent.
  for (uint32_t i = 0; i < 4; ++i) put32(nodes + 16 * i, 40 + i);
  put64(hops, nodes);
  put64(hops + 8, nodes + 16);
  put64(hops + 16, nodes + 32);
  put64(hops + 24, 0);  // a hop without a slave-side node
  securehw::cfg_image img;
  img.families = {0x200B};
  securehw::cfg_device uarb;
  uarb.name = "/icb/uarb";
  securehw::cfg_prop info;
  info.name = "info";
  info.type = 0x12;
  info.u = 0;
  uarb.props = {info};
  img.devices = {uarb};
  std::vector<uint8_t> table(16, 0);
  // The count takes in the null entry: three slots for two routes. With 2 the route from 3 to 4
  // would not be reached.
  const uint32_t count = 3;
  std::memcpy(table.data(), &count, 4);
  std::memcpy(table.data() + 8, &routes, 8);
  img.structs = {table};
  securehw::write_config_image(img);
  icb_uarb_reset();
  ASSERT_NE(DAL_GetPropDir(1), nullptr);
  ASSERT_TRUE(icb_uarb_init());
  EXPECT_FALSE(icb_uarb_init());
  EXPECT_EQ(icb_uarb_create_client(1, 9), nullptr);
  icb_uarb_client *a = icb_uarb_create_client(1, 2);
  icb_uarb_client *b = icb_uarb_create_client(1, 2);
  icb_uarb_client *z = icb_uarb_create_client(3, 4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(z, nullptr);
  zazez_rpm_reset();
  securehw::reg_write(ZAZEZ_RPM_READY_REG, 2);
  const size_t from = securehw::rpm_requests().size();
  const uint64_t hundred = 100, fifty = 50, zero = 0;
  ASSERT_TRUE(icb_uarb_set_bandwidth(a, &hundred));
  ASSERT_TRUE(icb_uarb_set_bandwidth(b, &fifty));
  auto total = [&](uint32_t i) {
    uint64_t t = 0;
    std::memcpy(&t, securehw::phys(nodes + 16 * i + 8, 8), 8);
    return t;
  };
  // a and b are separate clients on the same route, so each node on it carries the sum of both,
  // 100 + 50.
  EXPECT_EQ(total(0), 150u);
  EXPECT_EQ(total(1), 150u);
  EXPECT_EQ(total(2), 150u);
  EXPECT_EQ(total(3), 0u);
  ASSERT_TRUE(icb_uarb_set_bandwidth(a, &zero));
  const std::vector<securehw::rpm_request> sent = securehw::rpm_requests();
  // Three changes, 100 for a, 50 for b and 0 for a, times the three nodes on the route. Setting a
  // to zero leaves b's 50, which is the value expected in the last request.
  ASSERT_EQ(sent.size(), from + 9);  // three nodes per change
  const securehw::rpm_request &last = sent.back();
  EXPECT_EQ(last.type, zazez_rpm_word("bmas"));
  EXPECT_EQ(last.id, 42u);
  // The payload is a four-byte key, a four-byte length of 8 and a 64-bit little-endian value, here
  // 50.
  uint8_t want[16] = {'b', 'w', 0, 0, 8, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(last.data.size(), 16u);
  EXPECT_EQ(std::memcmp(last.data.data(), want, 16), 0);
  EXPECT_EQ(sent[sent.size() - 2].type, zazez_rpm_word("bslv"));
  EXPECT_EQ(sent[sent.size() - 2].id, 41u);
  // A route without hops accepts and sends nothing.
  ASSERT_TRUE(icb_uarb_set_bandwidth(z, &hundred));
  EXPECT_EQ(securehw::rpm_requests().size(), from + 9);
  EXPECT_FALSE(icb_uarb_set_bandwidth(nullptr, &hundred));
  EXPECT_FALSE(icb_uarb_set_bandwidth(a, nullptr));
  EXPECT_TRUE(icb_uarb_destroy_client(b));
  // Destroying a client withdraws its share: a was already at 0, so without b's 50 nothing
  // remains.
  EXPECT_EQ(total(0), 0u);
  EXPECT_TRUE(icb_uarb_destroy_client(a));
  EXPECT_TRUE(icb_uarb_destroy_client(z));
  EXPECT_FALSE(icb_uarb_destroy_client(nullptr));
  icb_uarb_reset();
  DAL_PropStoreReset();
}

// ---- Peripheral processor power sequences ------------------------------------------

TEST(SubsystemPower, SequencesAsRegisterTraces) {
  // Types without a sequence return 0 and touch no register. The same 0 also reports a sequence
  // that broke off, as for the stuck clock below, so the return value alone does not tell the two
  // apart.
  for (uint32_t type : {1u, 3u, 4u, 6u, 99u}) {
    EXPECT_EQ(writes_of([type] {
                EXPECT_EQ(zazez_subsys_power_up(type), 0);
                EXPECT_EQ(zazez_subsys_release_reset(type), 0);
                EXPECT_EQ(zazez_subsys_shutdown(type), 0);
              }),
              trace{})
        << type;
  }
  EXPECT_EQ(writes_of([] { EXPECT_EQ(zazez_subsys_power_up(5), 1); }), trace{});
  securehw::reg_write(0x01860000, 0xFFFFFFFF);
  EXPECT_EQ(writes_of([] { EXPECT_EQ(zazez_subsys_release_reset(5), 1); }), (trace{{0x01860000, 0xE}}));
  EXPECT_EQ(writes_of([] { EXPECT_EQ(zazez_subsys_power_up(2), 1); }), (trace{{0x01811000, 0}}));
  // A halt that is never acknowledged: the request is released and the
  // reset pulsed anyway.
  securehw::reg_write(0x01952004, 0);
  EXPECT_EQ(writes_of([] { EXPECT_EQ(zazez_subsys_shutdown(2), 1); }),
            (trace{{0x01952000, 1}, {0x01952000, 0}, {0x01811000, 1}, {0x01811000, 0}}));
  // Release of type 2 waits for the power switch and the two branches.
  securehw::reg_write(0x0A21B024, 0x80000001);
  securehw::reg_write(0x0A21B034, 0);
  securehw::reg_write(0x0A21B030, 0);
  securehw::reg_write(0x0A21B024, 0x80000001);
  const trace rel = writes_of([] { EXPECT_EQ(zazez_subsys_release_reset(2), 1); });
  ASSERT_EQ(rel.size(), 6u);
  EXPECT_EQ(rel[0], (std::pair<uint64_t, uint32_t>{0x0A21B034, 1}));
  EXPECT_EQ(rel[3], (std::pair<uint64_t, uint32_t>{0x0A21B024, 0x80000000u}));
  EXPECT_EQ(rel[5], (std::pair<uint64_t, uint32_t>{0x0A21B1E0, 0x15}));
  // Type 0 power-up: the twenty boot-address steps accumulate their bits.
  const trace up = writes_of([] { EXPECT_EQ(zazez_subsys_power_up(0), 1); });
  EXPECT_EQ(up.front(), (std::pair<uint64_t, uint32_t>{0x01810000, 1}));
  EXPECT_EQ(up.back(), (std::pair<uint64_t, uint32_t>{0x0C200020, 0x102}));
  uint32_t b0 = 0;
  // Keeps the value of the last write to this register. Every step adds one bit to those already
  // set, so twenty steps end at 2 to the power of 20 minus 1, 0xFFFFF.
  for (const auto &w : up) {
    if (w.first == 0x0C2000B0) b0 = w.second;
  }
  EXPECT_EQ(b0, 0xFFFFFu);
  // A branch clock that never starts stops the sequence with a failure.
  securehw::reg_write(0x0C022000, 0x80000000);
  const trace failed = writes_of([] { EXPECT_EQ(zazez_subsys_power_up(0), 0); });
  // The last write is the one that tried to switch the clock on; nothing after it in the sequence
  // was carried out.
  EXPECT_EQ(failed.back().first, 0x0C022000u);
  securehw::reg_write(0x0C022000, 0);
  securehw::reg_write(0x0C007008, 0x80000000);
  securehw::reg_write(0x0195401C, 1);
  EXPECT_EQ(zazez_subsys_shutdown(0), 1);
  EXPECT_EQ(securehw::reg_read(0x01810000), 0u);
}

// ---- Clock power domains ------------------------------------------------------------

TEST(ClockPowerDomains, EnableInOrderAndRestoreWhatWasOff) {
  Clock_Reset();
  EXPECT_EQ(Clock_EnablePowerDomain(4), -1);
  EXPECT_EQ(Clock_EnablePowerDomain(5), -1);
  EXPECT_EQ(writes_of([] { EXPECT_EQ(Clock_DisablePowerDomain(1), 0); }), trace{});
  // A branch that already ran stays on when the domain goes off.
  securehw::reg_write(0x01813014, 0);
  securehw::reg_write(0x0181C004, 0);
  securehw::reg_write(0x01829004, 1);
  securehw::reg_write(0x01829008, 0);
  ASSERT_EQ(Clock_EnablePowerDomain(3), 0);
  EXPECT_EQ(securehw::reg_read(0x01829008) & 1, 1u);
  EXPECT_EQ(securehw::reg_read(0x01813014) & 0x800, 0x800u);  // the voted branch
  ASSERT_EQ(Clock_EnablePowerDomain(3), 0);  // counted, nothing written again
  // Enables are counted: two calls above, so this first disable only lowers the count from 2 to 1.
  // The next one reaches 0 and does the switching.
  EXPECT_EQ(writes_of([] { EXPECT_EQ(Clock_DisablePowerDomain(3), 0); }), trace{});
  ASSERT_EQ(Clock_DisablePowerDomain(3), 0);
  EXPECT_EQ(securehw::reg_read(0x01829004) & 1, 1u);
  EXPECT_EQ(securehw::reg_read(0x01829008) & 1, 0u);
  EXPECT_EQ(securehw::reg_read(0x01813014) & 0x800, 0u);
  // Domain 2: first branch, power switches (then their power), branches.
  securehw::reg_write(0x0A21B024, 1);
  securehw::reg_write(0x0185901C, 1);
  securehw::reg_write(0x0185904C, 1);
  // Bit 0 of the three switch registers was set beforehand, which stands for switched off. The
  // domain then has to clear it, so the switches show up in the trace as writes of 0.
  const trace on = writes_of([] { EXPECT_EQ(Clock_EnablePowerDomain(2), 0); });
  ASSERT_GE(on.size(), 4u);
  EXPECT_EQ(on[0].first, 0x0181C004u);
  EXPECT_EQ(on[1], (std::pair<uint64_t, uint32_t>{0x0A21B024, 0}));
  EXPECT_EQ(on[3], (std::pair<uint64_t, uint32_t>{0x0185904C, 0}));
  EXPECT_EQ(on[4].first, 0x01813014u);
  EXPECT_EQ(on.back().first, 0x01859034u);
  const trace off = writes_of([] { EXPECT_EQ(Clock_DisablePowerDomain(2), 0); });
  EXPECT_EQ(off.front().first, 0x01859034u);  // branches in reverse order first
  EXPECT_EQ(off.back().first, 0x0181C004u);   // the first branch last
  // The switch was off before the domain was enabled, so it is off again afterwards.
  EXPECT_NE(securehw::reg_read(0x0A21B024) & 1, 0u);
  Clock_Reset();
}

// ---- Interconnect configuration -----------------------------------------------------

// Segment s of channel 0 of the memory controller: lower word, mask, and the
// high address bits of 36-bit parts.
void bimc_segment(uint32_t s, uint32_t lower, uint32_t mask, uint32_t high = 0, uint32_t mask_high = 0) {
  // A segment has 16 bytes of registers, so segment 1 starts at 0x00402210. In the lower word, bit
  // 0 enables the segment and bit 1 makes it subtractive, a hole cut from the others. The mask
  // gives the size: 0xE0000000 stands for 0x20000000 bytes, and 0 for the full 4 GB.
  const uint64_t a = 0x00402200 + 0x10ull * s;
  securehw::reg_write(a, lower);
  securehw::reg_write(a + 4, high);
  securehw::reg_write(a + 8, mask);
  securehw::reg_write(a + 0xC, mask_high);
}

TEST(Interconnect, SegmentsBecomeTheChannelMap) {
  DAL_PropStoreReset();
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
  struct map_case {
    const char *aim;
    uint32_t revision;
    std::vector<std::array<uint32_t, 4>> segments;  // lower, mask, high, mask high
    std::vector<std::pair<uint64_t, uint64_t>> want;  // channel 0 regions
  };
  // In the merging case, two segments of 512 MB meet at 0xA0000000 and become one region of 1 GB.
  // In the splitting case, the hole from 0x90000000 to 0xA0000000 leaves 0x10000000 bytes below it
  // and 0x20000000 above. The segment cut at 4 GB starts at 2 GB, so 2 GB of it remain.
  const map_case cases[] = {
      {"two adjacent segments merge", 0x20000100,
       {{0x80000001, 0xE0000000, 0, 0}, {0xA0000001, 0xE0000000, 0, 0}},
       {{0x80000000, 0x40000000}}},
      {"a subtractive 256 MB at 0 over 4 GB at 0", 0x20000100,
       {{0x00000001, 0x00000000, 0, 0}, {0x00000003, 0xF0000000, 0, 0}},
       {{0x10000000, 0xF0000000}}},
      {"a segment beyond 4 GB is cut at 4 GB", 0x21000100,
       {{0x80000001, 0x00000000, 0, 0xF}},
       {{0x80000000, 0x80000000}}},
      {"a hole strictly inside splits the segment", 0x20000100,
       {{0x80000001, 0xC0000000, 0, 0}, {0x90000003, 0xF0000000, 0, 0}},
       {{0x80000000, 0x10000000}, {0xA0000000, 0x20000000}}},
      {"disabled segments are not read", 0x20000100,
       {{0x80000000, 0xC0000000, 0, 0}},
       {}},
  };
  for (const map_case &c : cases) {
    SCOPED_TRACE(c.aim);
    securehw::reg_write(0x00401020, c.revision);
    // The registers still hold the segments of the previous case, so all three are cleared before
    // the new ones are set.
    for (uint32_t s = 0; s < 3; ++s) bimc_segment(s, 0, 0);
    for (uint32_t s = 0; s < c.segments.size(); ++s) {
      bimc_segment(s, c.segments[s][0], c.segments[s][1], c.segments[s][2], c.segments[s][3]);
    }
    icbcfg_channel_map st{};
    ASSERT_EQ(icbcfg_apply_config("/dev/icbcfg/boot", &st), 0);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    // The map has a fixed number of slots, and a size of 0 marks an unused one. Only the used
    // slots are compared, in the order of the map.
    for (const icbcfg_ddr_range &r : st.map[0]) {
      if (r.size != 0) got.emplace_back(r.start, r.size);
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(st.slots, 4u);
  }
  uint64_t span[2] = {};
  ASSERT_EQ(icbcfg_get_info("/dev/icbcfg/boot", span), 0);
  EXPECT_EQ(span[0], 0x10000000u);
  EXPECT_EQ(span[1], 0x100000000u);
  EXPECT_EQ(icbcfg_get_info("/dev/icbcfg/other", span), 255);
  // Version-2 hardware: a remap window carves its range out of the map and
  // adds it at its new place; a window that lands on other memory is a bad
  // map.
  securehw::reg_write(0x00400000, 0x20000000);
  for (uint32_t s = 0; s < 3; ++s) bimc_segment(s, 0, 0);
  bimc_segment(0, 0x80000001, 0xC0000000);  // [2 GB, 3 GB)
  icbcfg_channel_map st{};
  ASSERT_EQ(icbcfg_apply_config("/dev/icbcfg/boot", &st), 0);
  securehw::reg_write(0x00402A00, 0xB0000001);  // remap [0xB0000000, 0xC0000000)
  securehw::reg_write(0x00402A08, 0xF0000000);
  securehw::reg_write(0x00402A24, 0x00010001);  // moved up by 256 MB: lands on [0xC0000000, 0xD0000000)
  EXPECT_EQ(icbcfg_get_info("/dev/icbcfg/boot", span), 0);
  securehw::reg_write(0x00402A24, 0x00FF0001);  // moved down by 256 MB: overlaps the rest of the segment
  // The step of 0xFF acts as -1 in units of 256 MB, so the window would land on 0xA0000000 to
  // 0xB0000000. With the window itself carved out, the segment still covers 0x80000000 to
  // 0xB0000000, and the two overlap. Moved up instead, it starts at 0xC0000000, just past the
  // segment's end.
  EXPECT_EQ(icbcfg_get_info("/dev/icbcfg/boot", span), 255);
  securehw::reg_write(0x00402A00, 0);
  securehw::reg_write(0x00402A24, 0);
  EXPECT_EQ(icbcfg_get_info("/dev/icbcfg/boot", span), 0);
  securehw::reg_write(0x00400000, 0);
  EXPECT_EQ(icbcfg_apply_config(nullptr, nullptr), 1);
  for (uint32_t s = 0; s < 3; ++s) bimc_segment(s, 0, 0);
  bimc_segment(0, 0x80000001, 0xC0000000);
  securehw::reg_write(0x00401020, 0x20000100);
  DAL_PropStoreReset();
}

}  // namespace

namespace {

// A register window with a device model behind it sees the kernel's accesses
// through the port; outside the window the plain register store answers.
struct EchoDevice : securehw::device_model {
  uint32_t last = 0;
  // The answer depends on both the address and the last value written, so it cannot be mistaken
  // for a plain register that returns what was stored: after 0xA5, a read at offset 4 gives 0x04 ^
  // 0xA5 = 0xA1.
  uint32_t read(uint64_t pa) override { return static_cast<uint32_t>(pa & 0xFF) ^ last; }
  void write(uint64_t, uint32_t value) override { last = value; }
};

TEST(SimulatedMachine, DeviceModelsServeTheirWindowOnly) {
  // The test keeps its own shared pointer, so it can look at the device's last value directly
  // while the machine uses the same object.
  auto dev = std::make_shared<EchoDevice>();
  securehw::attach_device(0x0FF00000, 0x100, dev);
  zazez_port_mmio_write32(0x0FF00010, 0xA5);
  EXPECT_EQ(dev->last, 0xA5u);
  EXPECT_EQ(zazez_port_mmio_read32(0x0FF00004), 0xA1u);
  // The write is entered in the machine's log even though the device took it, so traces work for
  // modelled registers too.
  ASSERT_EQ(securehw::reg_writes_to(0x0FF00010).size(), 1u);
  zazez_port_mmio_write32(0x0FF00100, 7);  // just past the window
  // The window covers 0x100 bytes, offsets 0 to 0xFF. The write at offset 0x100 must not reach the
  // device, so it still holds the earlier 0xA5 and the 7 goes to the plain store.
  EXPECT_EQ(dev->last, 0xA5u);
  EXPECT_EQ(zazez_port_mmio_read32(0x0FF00100), 7u);
  securehw::detach_device(0x0FF00000);
  EXPECT_EQ(zazez_port_mmio_read32(0x0FF00010), 0u);  // the plain store never saw the write
}

}  // namespace
