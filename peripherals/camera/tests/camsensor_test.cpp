// Camera sensor libraries, loaded by file name and read at the byte offsets of
// the daemon's record (host layout: the two callback pointers at 479,752 and
// 479,760, everything after them 12 bytes later than on the 32-bit device).
#include <cutils/properties.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostsub/log_capture.h"

namespace {

// Loads the sensor libraries with dlopen and checks the table that sensor_open_lib returns as raw
// bytes, so that a shifted field fails here. SensorLib empties the property store, a test then
// sets the board or model, and only after that calls Open, which picks the variant. At reads
// fields by offset; CallCalculate and CallFill take the callbacks from the same table, and
// Calculate and FillArray wrap them with pre-marked buffers that show what was written. Tables and
// callbacks live in the loaded library, so the SensorLib must outlast their use.
constexpr size_t kCalculateAt = 479752;
constexpr size_t kFillAt = 479760;
constexpr size_t kVariantFlagAt = 479903;  // 479,891 on the device

// Copies the bytes out, so the offset need not be aligned for T and no pointer of a foreign type
// is dereferenced. Nothing checks the offset against the size of the record.
template <class T>
T At(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return v;
}

using OpenFn = const void* (*)();
using CalculateFn = int (*)(float, uint32_t, void*);
using FillFn = int (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);

// The two callbacks are called as the camera daemon, a C program, calls
// them: through its own types of the record's slots, which take its own
// exposure records (here plain bytes) where the library's functions take the
// library's record types. Clang's function-type check, which asks for the
// callee's exact C++ type, is off in the two functions that make those calls.
#if defined(__clang__)
#define AS_THE_DAEMON_CALLS __attribute__((no_sanitize("function")))
#else
#define AS_THE_DAEMON_CALLS
#endif
// The slot must hold a callback: the barcode imager's table has null in both slots and cannot be
// passed here.
AS_THE_DAEMON_CALLS int CallCalculate(const void* table, float gain, uint32_t lines, void* out) {
  return At<CalculateFn>(table, kCalculateAt)(gain, lines, out);
}
AS_THE_DAEMON_CALLS int CallFill(const void* table, uint32_t gain, uint32_t digitalGain, uint32_t lines,
                                 uint32_t frameLength, uint32_t a, uint32_t b, void* rec) {
  return At<FillFn>(table, kFillAt)(gain, digitalGain, lines, frameLength, a, b, rec);
}

// One loaded sensor library, over a property store that starts empty (the
// platform's property library, shared with the test).
class SensorLib {
 public:
  // RTLD_LOCAL keeps the equally named sensor_open_lib of several loaded libraries apart, and
  // RTLD_NOW makes an unresolved symbol fail at load. The check is EXPECT because gtest's ASSERT
  // cannot be used in a constructor.
  explicit SensorLib(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle_, nullptr) << dlerror();
    // The store is shared by the whole process: without the reset, a model set by one case would
    // choose the variant of the next.
    hostsub::ResetProperties();
  }
  ~SensorLib() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  const void* Open() const { return reinterpret_cast<OpenFn>(Symbol("sensor_open_lib"))(); }
  void SetProperty(const char* key, const char* value) const { property_set(key, value); }
  void* Symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

 private:
  void* handle_;
};

// The callback's 28-byte output: three integers at 0, 4 and 8, an untouched word at 12, then three
// floats from 16. The product of the floats is the gain asked for: 20x on the s5k3l6 is 16 * 1 *
// 1.25.
struct Exposure {
  uint32_t gainReg, lines, digitalReg;
  float analog, digital, remaining;
};

Exposure Calculate(const void* table, float gain, uint32_t lines) {
  uint8_t out[28];
  // A field the callback leaves alone reads 0xEEEEEEEE, so a missed write cannot pass for a zero.
  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(CallCalculate(table, gain, lines, out), 0);
  EXPECT_EQ(At<uint32_t>(out, 12), 0xEEEEEEEEu);  // not touched
  return {At<uint32_t>(out, 0), At<uint32_t>(out, 4), At<uint32_t>(out, 8),
          At<float>(out, 16),   At<float>(out, 20),   At<float>(out, 24)};
}

struct Write {
  uint16_t addr;
  uint16_t data;
  uint32_t delay;
  // Lets EXPECT_EQ compare whole vectors, which checks order, number and delays of the writes at
  // once.
  bool operator==(const Write&) const = default;
};

struct Fill {
  std::vector<Write> writes;
  uint32_t addrWidth, dataWidth;
};

// The fill callback into an array of 64 entries pre-set to delay 0xAAAA, so
// that unwritten delay fields show.
Fill FillArray(const void* table, uint32_t gain, uint32_t lines, uint32_t frameLength) {
  uint8_t entries[64 * 8];
  for (int i = 0; i < 64; ++i) {
    const uint32_t marker = 0xAAAA;
    // An entry is 8 bytes: address and data of 2 bytes each, then a 4-byte delay.
    std::memset(entries + i * 8, 0, 4);
    std::memcpy(entries + i * 8 + 4, &marker, 4);
  }
  // The record starts with the entry pointer, 8 bytes on the host, followed by the count at 8, the
  // two widths at 12 and 16 and a 16-bit field at 20.
  uint8_t rec[24] = {0};
  uint8_t* p = entries;
  std::memcpy(rec, &p, sizeof(p));
  EXPECT_EQ(CallFill(table, gain, 0, lines, frameLength, 0, 0, rec), 0);
  Fill f;
  const uint16_t count = At<uint16_t>(rec, 8);
  // The count comes from the callback and must stay within the 64 entries; the longest list
  // expected below has 7.
  for (uint16_t i = 0; i < count; ++i) {
    f.writes.push_back({At<uint16_t>(entries, i * 8u), At<uint16_t>(entries, i * 8u + 2), At<uint32_t>(entries, i * 8u + 4)});
  }
  f.addrWidth = At<uint32_t>(rec, 12);
  f.dataWidth = At<uint32_t>(rec, 16);
  EXPECT_EQ(At<uint16_t>(rec, 20), 0);
  return f;
}

// Expected values with no property set, so a library with variants is described by its default
// one: colour 0 for the sp2509 is its third table.
struct Identity {
  const char* lib;
  const char* name;
  uint32_t slave;
  uint16_t idReg, idValue;
  uint32_t addrWidth;
  uint32_t width, height;
  uint32_t colour;
  // Zero marks a library without gain control; the test then also expects no 24 MHz clock step and
  // null callbacks.
  float maxGain;
  uint32_t maxLines;
  uint8_t dataType, lanes;
  uint16_t regs[6];  // 468, 470, 472, 474, 476 and 480
  uint32_t modes;
  uint32_t initDelay;
};

const Identity kIdentities[] = {
    {LIB_S5K3L6, "s5k3l6xx03", 0x20, 0x0000, 0x30C6, 2, 4208, 3120, 1, 16.0f, 65531, 0x2B, 4,
     {0x034C, 0x034E, 0x0342, 0x0340, 0x0202, 0x0204}, 1, 0},
    {LIB_OV8858, "ov8858", 0x6C, 0x300B, 0x8858, 2, 3264, 2448, 0, 15.5f, 32767, 0x2B, 2,
     {0x3808, 0x380A, 0x380C, 0x380E, 0x3500, 0x3508}, 5, 60},
    // The maximum gain agrees with the exposure callback (register 160 / 16).
    {LIB_SP2509, "sp2509", 0x7A, 0x0002, 0x2509, 1, 1616, 1216, 0, 10.0f, 30000, 0x2B, 1,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 60},
    {LIB_IMAGER, "barcode_sx7300", 0x5C, 0, 0, 1, 1360, 800, 4, 0.0f, 0, 0x2A, 1, {0, 0, 0, 0, 0, 0}, 0, 0},
};

TEST(SensorTables, TellingValues) {
  for (const Identity& id : kIdentities) {
    SCOPED_TRACE(id.name);
    SensorLib lib(id.lib);
    const void* t = lib.Open();
    // Fatal, since the checks that follow read through this pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(static_cast<const char*>(t), id.name);
    EXPECT_EQ(At<uint32_t>(t, 32), id.slave);
    EXPECT_EQ(At<uint32_t>(t, 36), 1u);
    EXPECT_EQ(At<uint32_t>(t, 40), id.addrWidth);
    EXPECT_EQ(At<uint16_t>(t, 48), id.idReg);
    EXPECT_EQ(At<uint16_t>(t, 50), id.idValue);
    EXPECT_EQ(At<uint32_t>(t, 464), id.colour);
    // Five registers lie side by side from 468 to 476; the sixth is at 480, so it is checked apart
    // and 478 is skipped.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(At<uint16_t>(t, 468 + 2 * i), id.regs[i]) << i;
    EXPECT_EQ(At<uint16_t>(t, 480), id.regs[5]);
    EXPECT_EQ(At<float>(t, 496), id.maxGain > 0 ? 1.0f : 0.0f);
    EXPECT_EQ(At<float>(t, 500), id.maxGain);
    EXPECT_EQ(At<float>(t, 504), id.maxGain);
    EXPECT_EQ(At<uint32_t>(t, 524), id.maxLines);
    EXPECT_EQ(At<uint32_t>(t, 572), id.width);
    EXPECT_EQ(At<uint32_t>(t, 576), id.height);
    EXPECT_EQ(At<uint16_t>(t, 588), 1023);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(At<uint16_t>(t, 588 + 2 * i), 64);
    EXPECT_EQ(At<uint8_t>(t, 605), id.dataType);
    EXPECT_EQ(At<uint8_t>(t, 475976), id.lanes);
    EXPECT_EQ(At<uint32_t>(t, 475068), id.modes);
    // The mode count is held twice, ahead of the sizes and ahead of the 260-byte mode records, and
    // the two must agree.
    EXPECT_EQ(At<uint32_t>(t, 475968), id.modes);
    for (uint32_t m = 0; m < id.modes; ++m) EXPECT_EQ(At<uint8_t>(t, 475980 + 260 * m + 5), id.dataType);
    // Register lists as built hold count 0.
    for (size_t list : {1124u, 1940u, 2756u, 3572u}) EXPECT_EQ(At<uint16_t>(t, list + 800), 0) << list;
    // The count follows 2048 entries of 8 bytes that start at 15,864: 15,864 + 16,384 = 32,248.
    // The delay is 12 bytes further on.
    EXPECT_EQ(At<uint16_t>(t, 32248), 0);
    EXPECT_EQ(At<uint32_t>(t, 32248 + 12), id.initDelay);
    // The image sensors start a 24 MHz clock while powering up.
    bool clock = false;
    // The count sits right behind 12 steps of 16 bytes that start at 56 (56 + 192 = 248), so more
    // than 12 would send the loop into the count itself.
    const uint32_t steps = At<uint32_t>(t, 248);
    EXPECT_LE(steps, 12u);
    for (uint32_t s = 0; s < steps; ++s) {
      clock = clock || (At<uint32_t>(t, 56 + 16 * s) == 0 && At<uint32_t>(t, 56 + 16 * s + 8) == 24000000u);
    }
    EXPECT_EQ(clock, id.maxGain > 0);
    EXPECT_EQ(At<void*>(t, kCalculateAt) != nullptr, id.maxGain > 0);
    EXPECT_EQ(At<void*>(t, kFillAt) != nullptr, id.maxGain > 0);
  }
}

// Entries are 8 bytes apart, so 3580 is the second entry of the list at 3572. Only the ov8858 is
// checked for a second one.
TEST(SensorTables, GroupedUpdateListsAndModes) {
  SensorLib s5k(LIB_S5K3L6);
  const void* t = s5k.Open();
  EXPECT_EQ(At<uint16_t>(t, 2756), 0x0104);
  EXPECT_EQ(At<uint16_t>(t, 2758), 1);
  EXPECT_EQ(At<uint16_t>(t, 3572), 0x0104);
  EXPECT_EQ(At<uint16_t>(t, 3574), 0);

  // The first library stays loaded while the second opens; t moves to the new table, and the old
  // one is not read again.
  SensorLib ov(LIB_OV8858);
  t = ov.Open();
  EXPECT_EQ(At<uint16_t>(t, 2756), 0x3208);
  EXPECT_EQ(At<uint16_t>(t, 2758), 0x00);
  EXPECT_EQ(At<uint16_t>(t, 3572), 0x3208);
  EXPECT_EQ(At<uint16_t>(t, 3574), 0x10);
  EXPECT_EQ(At<uint16_t>(t, 3580), 0x3208);
  EXPECT_EQ(At<uint16_t>(t, 3582), 0xA0);
  const uint16_t sizes[5][2] = {{3264, 2448}, {1632, 1224}, {1632, 1224}, {1408, 792}, {640, 480}};
  // Size records are 64 bytes apart and begin straight after the count at 475,068.
  for (int m = 0; m < 5; ++m) {
    EXPECT_EQ(At<uint16_t>(t, 475072 + 64 * m), sizes[m][0]) << m;
    EXPECT_EQ(At<uint16_t>(t, 475072 + 64 * m + 2), sizes[m][1]) << m;
  }
  EXPECT_EQ(At<uint16_t>(t, 475072 + 4), 1940);
  EXPECT_EQ(At<uint16_t>(t, 475072 + 6), 2556);
  EXPECT_EQ(At<uint32_t>(t, 475072 + 12), 264000000u);
}

// The large numbers are chosen to hit a model if cut to 32 bits: 4294967299 is 2^32 + 3,
// 4294967303 is 2^32 + 7, and -4294967293 is 3 - 2^32. The last one does not fit 64 bits either.
TEST(SensorTables, S5k3l6VariantByModel) {
  struct Case {
    const char* model;
    bool second;
  };
  // Numbers beyond the int range are no model 3 or 7 (they wrapped to them):
  // they count as the nearest int, as on the 32-bit device.
  const Case cases[] = {
      {nullptr, false},      {"2", false},           {"3", true},
      {"7", true},           {"x", false},           {"4294967299", false},
      {"4294967303", false}, {"-4294967293", false}, {"99999999999999999999", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model ? c.model : "unset");
    SensorLib lib(LIB_S5K3L6);
    // A null model leaves the property unset, which is a case of its own.
    if (c.model != nullptr) lib.SetProperty("ro.vendor.korvel.hardware.model", c.model);
    const void* t = lib.Open();
    EXPECT_EQ(At<uint32_t>(t, 464), c.second ? 2u : 1u);
    // Only the first variant sets the read-out orientation after starting.
    bool orientation = false;
    // Looks through the 100 entries the list can hold, up to its count field at 1924, because the
    // count is 0 as built and gives no end.
    for (int i = 0; i < 100; ++i) {
      orientation = orientation || (At<uint16_t>(t, 1124 + 8 * i) == 0x0101 && At<uint16_t>(t, 1126 + 8 * i) == 0x0300);
    }
    EXPECT_EQ(orientation, !c.second);
    EXPECT_EQ(At<uint8_t>(t, kVariantFlagAt), c.second ? 1 : 0);
    // These callbacks are exported, so the slots can be compared with dlsym's answer; the sp2509
    // keeps its own in an unnamed namespace.
    EXPECT_EQ(At<void*>(t, kCalculateAt), lib.Symbol("s5k3l6xx03_calculate_exposure"));
    EXPECT_EQ(At<void*>(t, kFillAt), lib.Symbol("s5k3l6xx03_fill_exposure_array"));
  }
}

// Value an init list writes to `reg`, or -1.
int InitValue(const void* t, uint16_t reg) {
  // Scans the full capacity, as the stored count is 0, and returns the first match. Register 0
  // would match an entry left zeroed, so ask only for non-zero registers.
  for (int i = 0; i < 2048; ++i) {
    if (At<uint16_t>(t, 15864 + 8 * i) == reg) return At<uint16_t>(t, 15864 + 8 * i + 2);
  }
  return -1;
}

// The board matters only with model 1: boards 5 and 1 both give the second variant with model 3.
TEST(SensorTables, Sp2509VariantByBoardAndModel) {
  struct Case {
    const char* board;
    const char* model;
    int variant;  // 1, 2, 3
  };
  const Case cases[] = {{"3", "1", 1},
                        {"2", "1", 3},
                        {"5", "3", 2},
                        {"1", "3", 2},
                        {nullptr, nullptr, 3},
                        {"4", "2", 3},
                        // Beyond the int range: board 2^32 + 2 is 3 or more, model 2^32 + 1 is no
                        // model 1 and 2^32 + 3 no model 3 (they wrapped to 2, 1 and 3).
                        {"4294967298", "1", 1},
                        {"3", "4294967297", 3},
                        {"1", "4294967299", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.board ? c.board : "-") << "/" << (c.model ? c.model : "-"));
    SensorLib lib(LIB_SP2509);
    if (c.board) lib.SetProperty("ro.vendor.korvel.hardware.board", c.board);
    if (c.model) lib.SetProperty("ro.vendor.korvel.hardware.model", c.model);
    const void* t = lib.Open();
    EXPECT_EQ(At<uint32_t>(t, 464), c.variant == 2 ? 3u : 0u);
    // An absent register gives -1, so the cases that expect 0x00 also prove that the entry exists.
    EXPECT_EQ(InitValue(t, 0x35), c.variant == 2 ? 0x21 : 0x00);
    EXPECT_EQ(InitValue(t, 0x33), c.variant == 2 ? 0x09 : 0x05);
    EXPECT_EQ(InitValue(t, 0x3F), c.variant == 2 ? 0x03 : 0x00);
    const uint32_t down = At<uint32_t>(t, 444);
    // Must stop the test: with a count of 0, down - 1 would wrap and the next read would land far
    // outside the table.
    ASSERT_GE(down, 1u);
    EXPECT_EQ(At<uint32_t>(t, 252 + 16 * (down - 1) + 12), c.variant == 3 ? 1u : 0u);
  }
}

// The register is the clamped gain times the sensor's units per 1x: 2.5 * 32 = 80, 3 * 128 = 384,
// 1.5 * 16 = 24. What the clamp removes is left in remaining, so 12x on the sp2509 gives 160, 10x
// and 1.2; below 1x, 0.5 gives the minimum register and 0.5.
TEST(SensorExposure, CalculateGivesTheRegisterAndTheRemainingGain) {
  struct Case {
    const char* lib;
    float gain;
    uint32_t reg;
    float analog;
    float remaining;
    uint32_t digitalReg;
  };
  const Case cases[] = {
      {LIB_S5K3L6, 0.5f, 32, 1.0f, 0.5f, 256},    {LIB_S5K3L6, 20.0f, 512, 16.0f, 1.25f, 256},
      {LIB_S5K3L6, 2.5f, 80, 2.5f, 1.0f, 256},    {LIB_OV8858, 15.5f, 1984, 15.5f, 1.0f, 2048},
      {LIB_OV8858, 3.0f, 384, 3.0f, 1.0f, 2048},  {LIB_OV8858, 0.25f, 128, 1.0f, 0.25f, 2048},
      {LIB_SP2509, 12.0f, 160, 10.0f, 1.2f, 1},   {LIB_SP2509, 1.5f, 24, 1.5f, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lib << " gain " << c.gain);
    SensorLib lib(c.lib);
    const Exposure e = Calculate(lib.Open(), c.gain, 1234);
    EXPECT_EQ(e.gainReg, c.reg);
    EXPECT_FLOAT_EQ(e.analog, c.analog);
    EXPECT_FLOAT_EQ(e.remaining, c.remaining);
    EXPECT_EQ(e.lines, 1234u);
    EXPECT_EQ(e.digitalReg, c.digitalReg);
    EXPECT_FLOAT_EQ(e.digital, 1.0f);
  }
}

TEST(SensorExposure, TableMaximumGainIsWhatTheCallbackApplies) {
  for (const char* path : {LIB_S5K3L6, LIB_OV8858, LIB_SP2509}) {
    SCOPED_TRACE(path);
    SensorLib lib(path);
    const void* t = lib.Open();
    const float maxGain = At<float>(t, 500);
    EXPECT_FLOAT_EQ(Calculate(t, maxGain, 1).analog, maxGain);
    // Twice the maximum must still apply the maximum; with the line before, this shows that the
    // table's limit is the callback's own, neither higher nor lower.
    EXPECT_FLOAT_EQ(Calculate(t, maxGain * 2, 1).analog, maxGain);
    EXPECT_FLOAT_EQ(Calculate(t, At<float>(t, 496), 1).analog, 1.0f);
    // No output record, or a gain that is no number.
    EXPECT_EQ(CallCalculate(t, 2.0f, 1, nullptr), -1);
    EXPECT_EQ(CallFill(t, 1, 1, 1, 1, 0, 0, nullptr), -1);
    // NaN compares false with both limits, so a clamp made of plain comparisons could let it
    // through to the register conversion.
    EXPECT_FLOAT_EQ(Calculate(t, std::nanf(""), 1).analog, 1.0f);
  }
}

TEST(SensorExposure, FillWritesTheRegisters) {
  {
    SensorLib lib(LIB_S5K3L6);
    // Each 16-bit value is split high byte first: frame length 0x0C80 gives 0x0C and 0x80. This
    // callback writes the delays, 30 for the gain and 0 elsewhere, so no marker remains.
    const Fill f = FillArray(lib.Open(), 0x0123, 0x0456, 0x0C80);
    const std::vector<Write> expected = {{0x0340, 0x0C, 0}, {0x0341, 0x80, 0}, {0x0204, 0x01, 30},
                                         {0x0205, 0x23, 30}, {0x0202, 0x04, 0}, {0x0203, 0x56, 0}};
    EXPECT_EQ(f.writes, expected);
    EXPECT_EQ(f.addrWidth, 2u);
    EXPECT_EQ(f.dataWidth, 1u);
  }
  {
    SensorLib lib(LIB_OV8858);
    // The line count goes out shifted left by 4: 1000 is 0x3E8, becomes 0x3E80 and is spread over
    // three registers as 0x00, 0x3E, 0x80. The marker 0xAAAA shows that the delays were left
    // alone.
    const Fill f = FillArray(lib.Open(), 0x2FF, 1000, 0x09FC);
    const std::vector<Write> expected = {{0x380E, 0x09, 0xAAAA}, {0x380F, 0xFC, 0xAAAA}, {0x3500, 0x00, 0xAAAA},
                                         {0x3501, 0x3E, 0xAAAA}, {0x3502, 0x80, 0xAAAA}, {0x3508, 0x02, 0xAAAA},
                                         {0x3509, 0xFF, 0xAAAA}};
    EXPECT_EQ(f.writes, expected);
    EXPECT_EQ(f.addrWidth, 2u);
    EXPECT_EQ(f.dataWidth, 1u);
    EXPECT_EQ(FillArray(lib.Open(), 0x3FFF, 0x12345, 0).writes[5].data, 0x1F);  // 5 bits of gain
  }
  {
    SensorLib lib(LIB_SP2509);
    struct Case {
      uint32_t gain;
      uint16_t written;
    };
    // The last two gains exceed 16 bits. 0x10005 tells the order of the steps: cut to 5 and then
    // raised it gives 16, while clamping first would give 160.
    for (const Case c : {Case{5, 16}, Case{100, 100}, Case{200, 160}, Case{0x100A0, 160}, Case{0x10005, 16}}) {
      SCOPED_TRACE(c.gain);
      // Frame length 999 shows up in no expected write, as this sensor's callback ignores it.
      const Fill f = FillArray(lib.Open(), c.gain, 0x1234, 999);
      const std::vector<Write> expected = {{0xFD, 0x01, 0xAAAA}, {0x03, 0x12, 0xAAAA}, {0x04, 0x34, 0xAAAA},
                                           {0x24, c.written, 0xAAAA}, {0x01, 0x01, 0xAAAA}};
      EXPECT_EQ(f.writes, expected);
      EXPECT_EQ(f.addrWidth, 1u);
      EXPECT_EQ(f.dataWidth, 1u);
    }
  }
}

}  // namespace
