// What the interface generator writes for oneway methods and enumerations,
// through a generated proxy over a generated stub: values round-trip, and
// received enumeration values and record bytes outside their types are
// refused before the implementation sees them.
#include <gtest/gtest.h>
#include <vendor/hlv/gnsstest/1.0/IProbe.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hidlgen_probe_test {
namespace {

using ::android::sp;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::hidl_vec;
using namespace ::vendor::hlv::gnsstest::V1_0;

// Records what reaches the implementation, so a test can tell a value that arrived from one that
// was refused on the way. Each method raises calls, which makes a count of 0 proof that nothing
// got through.
struct Probe : IProbe {
  int calls = 0;
  int32_t lastValue = 0;
  Sample lastSample{};
  Labels lastLabels{};
  Mode mode = Mode::IDLE;
  // Starts at HIGH, so a LOW seen later must have been sent.
  Level lastLevel = Level::HIGH;
  Mode answerMode = Mode::IDLE;  // what setMode answers; IDLE means the previous mode

  Return<void> notify(int32_t value, const Sample& sample) override {
    ++calls;
    lastValue = value;
    lastSample = sample;
    return {};
  }
  Return<Mode> setMode(Mode m, Level level) override {
    ++calls;
    Mode previous = mode;
    mode = m;
    lastLevel = level;
    // The new mode is already stored, so the answer comes from the saved copy: on a fresh Probe,
    // setMode(TRACK) answers IDLE and leaves mode at TRACK.
    return answerMode == Mode::IDLE ? previous : answerMode;
  }
  Return<Level> getLevel() override {
    ++calls;
    return lastLevel;
  }
  Return<void> label(const Labels& labels) override {
    ++calls;
    lastLabels = labels;
    return {};
  }
  Return<void> getSamples(getSamples_cb cb) override {
    ++calls;
    // The two records differ in every member and include a negative value, so swapped or repeated
    // entries would show.
    cb(hidl_vec<Sample>{Sample{true, Mode::DETECT, -7}, Sample{false, Mode::TRACK, 9}}, Level::LOW);
    return {};
  }
};

// Members are initialised in the order of declaration, and each one is built from the one before:
// the stub wraps the implementation, the proxy wraps the stub.
struct Fixture {
  sp<Probe> impl = new Probe;
  sp<BnHwProbe> stub = new BnHwProbe(impl);
  sp<IProbe> proxy = new BpHwProbe(stub);
};

TEST(HidlgenProbe, ValuesRoundTripThroughProxyAndStub) {
  Fixture f;
  // oneway: delivered, with the record's enumeration member.
  ASSERT_TRUE(f.proxy->notify(42, Sample{true, Mode::DETECT, -3}).isOk());
  EXPECT_EQ(f.impl->lastValue, 42);
  EXPECT_TRUE(f.impl->lastSample.valid);
  EXPECT_EQ(f.impl->lastSample.mode, Mode::DETECT);
  EXPECT_EQ(f.impl->lastSample.value, -3);
  // Enumerations as arguments and results, a negative value of a signed
  // storage type included.
  Return<Mode> previous = f.proxy->setMode(Mode::TRACK, IProbe::Level::LOW);
  ASSERT_TRUE(previous.isOk());
  EXPECT_EQ(static_cast<Mode>(previous), Mode::IDLE);
  EXPECT_EQ(f.impl->mode, Mode::TRACK);
  // Reads back the LOW that setMode stored just above, so it depends on that call.
  Return<IProbe::Level> level = f.proxy->getLevel();
  ASSERT_TRUE(level.isOk());
  EXPECT_EQ(static_cast<IProbe::Level>(level), IProbe::Level::LOW);
  // A list of records and an enumeration through the result callback.
  std::vector<Sample> got;
  IProbe::Level gotLevel = IProbe::Level::HIGH;
  ASSERT_TRUE(f.proxy
                  ->getSamples([&](const hidl_vec<Sample>& s, IProbe::Level l) {
                    // The list is copied because the reference is meant for use during the
                    // callback.
                    got.assign(s.begin(), s.end());
                    gotLevel = l;
                  })
                  .isOk());
  // An assertion that ends the test, since the next lines index the first two entries.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].mode, Mode::DETECT);
  EXPECT_EQ(got[0].value, -7);
  EXPECT_EQ(got[1].mode, Mode::TRACK);
  EXPECT_FALSE(got[1].valid);
  EXPECT_EQ(gotLevel, IProbe::Level::LOW);
  // One call each to notify, setMode, getLevel and getSamples.
  EXPECT_EQ(f.impl->calls, 4);
}

// A result outside its enumeration is refused on the proxy side.
TEST(HidlgenProbe, ProxyRefusesAnUnknownEnumerationResult) {
  Fixture f;
  // 9 is not a value of Mode. It differs from IDLE, so setMode returns it in place of the previous
  // mode.
  f.impl->answerMode = static_cast<Mode>(9);
  Return<Mode> r = f.proxy->setMode(Mode::TRACK, IProbe::Level::HIGH);
  EXPECT_FALSE(r.isOk());
}

// Builds a record from raw bytes, because a test has to send bool and mode bytes that a real
// Sample should not hold.
void writeSample(Parcel& p, unsigned char valid, unsigned char mode, int32_t value) {
  // Zeroed, so the padding between the members has a known content.
  alignas(8) unsigned char raw[sizeof(Sample)] = {};
  raw[offsetof(Sample, valid)] = valid;
  raw[offsetof(Sample, mode)] = mode;
  std::memcpy(raw + offsetof(Sample, value), &value, sizeof value);
  size_t handle = 0;
  p.writeBuffer(raw, sizeof raw, &handle);
}

// One raw transaction: its code, its flags, a function that writes the arguments after the
// interface token, and the exact status expected. aim is printed when the check fails.
struct StubCase {
  const char* aim;
  uint32_t code;
  uint32_t flags;
  std::function<void(Parcel&)> args;
  ::android::status_t expect;
};

TEST(HidlgenProbe, StubRefusesValuesOutsideTheirTypes) {
  const uint32_t kOneway = ::android::hardware::IBinder::FLAG_ONEWAY;
  // Two cases guard against narrowing before checking. 0x104 cut to one byte is 4, which is TRACK,
  // and 0xffff cut to 16 bits is -1, which is LOW. Both would pass if the stub did not compare the
  // full 32-bit word. In the other value cases one argument is wrong and the rest are valid, so
  // the refusal has a single cause.
  const std::vector<StubCase> cases = {
      {"mode not a value of Mode", 2, 0, [](Parcel& p) { p.writeUint32(9); p.writeUint32(2); }, ::android::BAD_VALUE},
      {"mode beyond its byte (would cut to TRACK)", 2, 0,
       [](Parcel& p) { p.writeUint32(0x104); p.writeUint32(2); }, ::android::BAD_VALUE},
      {"level not a value of Level", 2, 0, [](Parcel& p) { p.writeUint32(4); p.writeUint32(3); }, ::android::BAD_VALUE},
      {"negative level not sign-extended", 2, 0,
       [](Parcel& p) { p.writeUint32(4); p.writeUint32(0xffff); }, ::android::BAD_VALUE},
      {"record's mode byte not a value of Mode", 1, kOneway,
       [](Parcel& p) { p.writeInt32(1); writeSample(p, 1, 7, 0); }, ::android::BAD_VALUE},
      {"record's bool byte neither 0 nor 1", 1, kOneway,
       [](Parcel& p) { p.writeInt32(1); writeSample(p, 2, 4, 0); }, ::android::BAD_VALUE},
      {"oneway method sent two-way", 1, 0, [](Parcel& p) { p.writeInt32(1); writeSample(p, 1, 4, 0); },
       ::android::UNKNOWN_ERROR},
      {"two-way method sent oneway", 2, kOneway, [](Parcel& p) { p.writeUint32(4); p.writeUint32(2); },
       ::android::UNKNOWN_ERROR},
  };
  // Shared by all cases, so the count checked after the loop covers them together.
  Fixture f;
  for (const auto& c : cases) {
    Parcel data, reply;
    data.writeInterfaceToken(IProbe::descriptor);
    c.args(data);
    // Goes to the stub directly, because the proxy takes typed arguments and picks the flags
    // itself.
    EXPECT_EQ(f.stub->transact(c.code, data, &reply, c.flags), c.expect) << c.aim;
  }
  EXPECT_EQ(f.impl->calls, 0);
  // The same calls with values of their types are served.
  Parcel data, reply;
  data.writeInterfaceToken(IProbe::descriptor);
  // 5 is DETECT, as the check on mode below shows.
  data.writeUint32(5);
  data.writeUint32(0xffffffff);  // Level::LOW, sign-extended
  EXPECT_EQ(f.stub->transact(2, data, &reply, 0), ::android::OK);
  EXPECT_EQ(f.impl->mode, Mode::DETECT);
  EXPECT_EQ(f.impl->lastLevel, IProbe::Level::LOW);
  Parcel one, none;
  one.writeInterfaceToken(IProbe::descriptor);
  one.writeInt32(8);
  // Zero is accepted for both the bool byte and the mode byte, so the refusals above are due to
  // the values and not to the raw way of writing.
  writeSample(one, 0, 0, 11);
  EXPECT_EQ(f.stub->transact(1, one, &none, kOneway), ::android::OK);
  EXPECT_EQ(f.impl->lastValue, 8);
  EXPECT_EQ(f.impl->lastSample.value, 11);
  // The two valid calls; the refused ones added nothing.
  EXPECT_EQ(f.impl->calls, 2);
}

// A record with arrays of texts and of records: its texts travel as
// embedded buffers (one sent without them is refused), and the bytes of the
// records of its array are checked.
TEST(HidlgenProbe, ArraysOfTextsAndRecordsInARecord) {
  const uint32_t kLabel = 5;
  const uint32_t kOneway = ::android::hardware::IBinder::FLAG_ONEWAY;
  Fixture f;
  Labels l{};
  // A long text, so the whole content of an embedded buffer has to arrive and not just its start.
  l.names[0] = std::string(500, 'n');
  l.names[1] = "";
  l.pair[0] = Sample{true, Mode::TRACK, 1};
  l.pair[1] = Sample{false, Mode::DETECT, -2};
  ASSERT_TRUE(f.proxy->label(l).isOk());
  EXPECT_EQ(std::string(f.impl->lastLabels.names[0]), std::string(500, 'n'));
  EXPECT_EQ(std::string(f.impl->lastLabels.names[1]), "");
  EXPECT_EQ(f.impl->lastLabels.pair[1].mode, Mode::DETECT);
  EXPECT_EQ(f.impl->lastLabels.pair[1].value, -2);

  const std::vector<std::pair<const char*, std::function<void(Parcel&)>>> refused = {
      {"texts not sent", [&](Parcel& p) {
         // Sends the flat record alone. The characters of its texts lie in separate memory, so the
         // stub has to notice that their buffers are absent.
         size_t h = 0;
         p.writeBuffer(&l, sizeof l, &h);
       }},
      {"mode of the second record not a value of Mode", [&](Parcel& p) {
         alignas(Labels) unsigned char raw[sizeof(Labels)];
         // Copies the bytes of the valid record, so that a single one can be changed while the
         // text members stay as they are in l.
         std::memcpy(raw, &l, sizeof raw);
         // The start of pair plus one Sample reaches the second record, and the last offset its
         // mode byte. 7 is not a value of Mode.
         raw[offsetof(Labels, pair) + sizeof(Sample) + offsetof(Sample, mode)] = 7;
         size_t h = 0;
         p.writeBuffer(raw, sizeof raw, &h);
         // Sends the texts as well, tied to the buffer just written by its handle, so the mode
         // byte is the one thing left to refuse.
         writeEmbeddedToParcel(l, &p, h, 0);
       }},
  };
  for (const auto& [aim, write] : refused) {
    Parcel data, reply;
    data.writeInterfaceToken(IProbe::descriptor);
    write(data);
    // Any status but OK counts as a refusal here, whereas the table in the test above names exact
    // ones.
    EXPECT_NE(f.stub->transact(kLabel, data, &reply, kOneway), ::android::OK) << aim;
  }
  // The one call is the valid label sent through the proxy at the start.
  EXPECT_EQ(f.impl->calls, 1);
}

}  // namespace
}  // namespace hidlgen_probe_test
