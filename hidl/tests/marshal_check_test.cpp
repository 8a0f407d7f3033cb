// The shared marshalling's checks of received records: a bool byte other
// than 0 or 1, or an enum outside its values, anywhere in a received record
// (nested records, arrays, vectors of elements, vectors of records) refuses
// the argument before any code reads it.
#include <gtest/gtest.h>
#include <string.h>
#include <vendor_hidl/marshal.h>

#include <functional>
#include <string>
#include <vector>

namespace marshal_check_test {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;

enum class Mode : uint32_t { kIdle = 0, kTrack = 1, kDetect = 2 };
constexpr bool hidlEnumValid(Mode m) { return static_cast<uint32_t>(m) <= 2; }

struct Inner {
  bool on;
  uint8_t level;
  Mode mode;
};
bool hidlFieldsValid(const Inner& i) {
  return vendor_hidl::fieldsValid(i, &Inner::on, &Inner::mode);
}

struct Outer {
  static constexpr bool kHidlRecord = true;
  int32_t id;
  Inner inner;
  bool flags[3];
  hidl_string name;
  hidl_vec<Inner> list;
};
status_t writeEmbeddedToParcel(const Outer& o, Parcel* p, size_t ph, size_t po) {
  return vendor_hidl::writeFields(o, p, ph, po, &Outer::name, &Outer::list);
}
status_t readEmbeddedFromParcel(const Outer& o, const Parcel& p, size_t ph, size_t po) {
  return vendor_hidl::readFields(o, p, ph, po, &Outer::name, &Outer::list);
}
bool hidlFieldsValid(const Outer& o) {
  return vendor_hidl::fieldsValid(o, &Outer::inner, &Outer::flags, &Outer::list);
}

// A record without bool or enum members is taken as it comes.
struct Plain {
  static constexpr bool kHidlRecord = true;
  uint8_t raw[4];
};
status_t writeEmbeddedToParcel(const Plain&, Parcel*, size_t, size_t) { return OK; }
status_t readEmbeddedFromParcel(const Plain&, const Parcel&, size_t, size_t) { return OK; }

Outer sample() {
  Outer o{};
  o.id = 7;
  o.inner = {true, 200, Mode::kDetect};
  o.flags[2] = true;
  o.name = "name";
  o.list = {Inner{false, 1, Mode::kIdle}, Inner{true, 2, Mode::kTrack}};
  return o;
}

// The record's own buffer as written, with one byte replaced; the embedded
// buffers are those of `o`, the list's elements with `listPatch` applied.
struct Patch {
  const char* aim;
  size_t recordOffset = SIZE_MAX;  // byte of the record's buffer to replace
  size_t listOffset = SIZE_MAX;    // byte of the list's element buffer to replace
  unsigned char value = 0;
  status_t expect = ::android::BAD_VALUE;
};

status_t readPatched(const Patch& c) {
  Outer o = sample();
  alignas(8) unsigned char raw[sizeof(Outer)];
  memcpy(raw, static_cast<const void*>(&o), sizeof raw);
  if (c.recordOffset != SIZE_MAX) raw[c.recordOffset] = c.value;
  alignas(8) unsigned char elems[2 * sizeof(Inner)];
  memcpy(elems, static_cast<const void*>(o.list.data()), sizeof elems);
  if (c.listOffset != SIZE_MAX) elems[c.listOffset] = c.value;
  Parcel p;
  size_t h = 0, child = 0;
  EXPECT_EQ(p.writeBuffer(raw, sizeof raw, &h), OK);
  EXPECT_EQ(vendor_hidl::embedWrite(o.name, &p, h, offsetof(Outer, name)), OK);
  EXPECT_EQ(p.writeEmbeddedBuffer(elems, sizeof elems, &child, h, offsetof(Outer, list)), OK);
  const Outer* got = nullptr;
  status_t err = vendor_hidl::readArg(p, &got);
  if (err == OK) {
    EXPECT_EQ(got->id, 7);
    EXPECT_EQ(std::string(got->name.c_str()), "name");
  } else {
    EXPECT_EQ(got, nullptr);
  }
  return err;
}

TEST(MarshalChecks, BoolAndEnumBytesOfAReceivedRecordAreChecked) {
  const size_t inner = offsetof(Outer, inner);
  const size_t second = sizeof(Inner);
  const std::vector<Patch> cases = {
      {"as written", SIZE_MAX, SIZE_MAX, 0, OK},
      {"nested bool 1", inner + offsetof(Inner, on), SIZE_MAX, 1, OK},
      {"nested bool 0x7F", inner + offsetof(Inner, on), SIZE_MAX, 0x7F},
      {"nested bool 2", inner + offsetof(Inner, on), SIZE_MAX, 2},
      {"unchecked byte 0xFF", inner + offsetof(Inner, level), SIZE_MAX, 0xFF, OK},
      {"nested enum 3", inner + offsetof(Inner, mode), SIZE_MAX, 3},
      {"nested enum high byte", inner + offsetof(Inner, mode) + 3, SIZE_MAX, 0x80},
      {"last array bool 0xFF", offsetof(Outer, flags) + 2, SIZE_MAX, 0xFF},
      {"first array bool 0x10", offsetof(Outer, flags), SIZE_MAX, 0x10},
      {"list element bool 0x7F", SIZE_MAX, second + offsetof(Inner, on), 0x7F},
      {"list element enum 9", SIZE_MAX, second + offsetof(Inner, mode), 9},
      {"list element unchecked byte", SIZE_MAX, offsetof(Inner, level), 0xAA, OK},
  };
  for (const Patch& c : cases) EXPECT_EQ(readPatched(c), c.expect) << c.aim;
}

TEST(MarshalChecks, VectorsOfElementsAndOfRecordsAreChecked) {
  // A vector argument of plain elements.
  for (unsigned char byte : {0, 1, 2, 0x7F}) {
    hidl_vec<Inner> v(3);
    alignas(8) unsigned char elems[3 * sizeof(Inner)] = {};
    elems[2 * sizeof(Inner) + offsetof(Inner, on)] = byte;
    Parcel p;
    size_t h = 0, child = 0;
    ASSERT_EQ(p.writeBuffer(&v, sizeof v, &h), OK);
    ASSERT_EQ(p.writeEmbeddedBuffer(elems, sizeof elems, &child, h, 0), OK);
    const hidl_vec<Inner>* got = nullptr;
    EXPECT_EQ(vendor_hidl::readArg(p, &got), byte <= 1 ? OK : ::android::BAD_VALUE) << int(byte);
  }
  // A vector argument of records: the second record's nested bool.
  for (unsigned char byte : {1, 0x7F}) {
    hidl_vec<Outer> v = {sample(), sample()};
    Parcel q;
    alignas(8) unsigned char elems[2 * sizeof(Outer)];
    memcpy(elems, static_cast<const void*>(v.data()), sizeof elems);
    elems[sizeof(Outer) + offsetof(Outer, inner) + offsetof(Inner, on)] = byte;
    size_t h = 0, child = 0;
    ASSERT_EQ(q.writeBuffer(&v, sizeof v, &h), OK);
    ASSERT_EQ(q.writeEmbeddedBuffer(elems, sizeof elems, &child, h, 0), OK);
    for (size_t i = 0; i < v.size(); ++i)
      ASSERT_EQ(writeEmbeddedToParcel(v[i], &q, child, i * sizeof(Outer)), OK);
    const hidl_vec<Outer>* got = nullptr;
    EXPECT_EQ(vendor_hidl::readArg(q, &got), byte <= 1 ? OK : ::android::BAD_VALUE) << int(byte);
  }
  // A record without such members, and a vector of plain numbers, as they come.
  Parcel p;
  Plain plain{{0xFF, 0x7F, 2, 3}};
  ASSERT_EQ(vendor_hidl::writeArg(p, plain), OK);
  ASSERT_EQ(vendor_hidl::writeArg(p, hidl_vec<uint8_t>{0xFF, 0x7F}), OK);
  const Plain* gotPlain = nullptr;
  const hidl_vec<uint8_t>* gotBytes = nullptr;
  EXPECT_EQ(vendor_hidl::readArg(p, &gotPlain), OK);
  EXPECT_EQ(vendor_hidl::readArg(p, &gotBytes), OK);
  ASSERT_NE(gotBytes, nullptr);
  EXPECT_EQ((*gotBytes)[1], 0x7F);
}

}  // namespace marshal_check_test
