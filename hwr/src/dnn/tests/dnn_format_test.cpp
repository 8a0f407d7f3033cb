// Model file format: header, layouts, labels and element types.
#include <gtest/gtest.h>

#include <sstream>

#include "hwr/src/dnn/dnn_format.h"
#include "hwr/src/dnn/tests/dnn_test_support.h"

namespace varnel::dnn {
namespace {

using testing::PutU32;
using testing::Record;

// Reads back a header built by hand: 8 magic bytes, the words 2 and 7, then a 20-byte name field,
// 36 bytes in all. The two words differ so that swapped fields would show.
DnnHeader HeaderNamed(const std::string& name) {
  std::string bytes("DNSIG100", 8);
  PutU32(&bytes, 2);
  PutU32(&bytes, 7);
  char field[20] = {};
  // copy writes no terminator and stops at 20 characters, so a shorter name ends in zeros and a
  // 20-character one has none.
  name.copy(field, sizeof(field));
  bytes.append(field, sizeof(field));
  std::istringstream in(bytes);
  DnnHeader header;
  EXPECT_TRUE(header.Read(in));
  return header;
}

TEST(DnnHeaderTest, DefaultHoldsMagicZerosAndFloat) {
  const DnnHeader h;
  EXPECT_EQ(std::string(h.magic, 8), "DNSIG100");
  EXPECT_EQ(h.layout_version, 0u);
  EXPECT_EQ(h.second_word, 0u);
  // The explicit length brings the 15 zero bytes after the name into the comparison.
  EXPECT_EQ(std::string(h.type_name, 20), std::string("float") + std::string(15, '\0'));
  EXPECT_FALSE(h.IsDouble());
}

// The match is a case-sensitive substring search: text before or after the word does not matter,
// but "doubl" and "DOUBLE" fail.
TEST(DnnHeaderTest, ElementTypeIsDoubleExactlyWhenTheNameContainsDouble) {
  const struct {
    const char* name;
    bool is_double;
  } cases[] = {
      {"double", true}, {"longdouble", true}, {"double64", true}, {"float", false},
      {"", false},      {"doubl", false},     {"DOUBLE", false},
  };
  for (const auto& c : cases) {
    const DnnHeader h = HeaderNamed(c.name);
    EXPECT_EQ(h.IsDouble(), c.is_double) << c.name;
    EXPECT_EQ(h.layout_version, 2u);
    EXPECT_EQ(h.second_word, 7u);
  }
}

TEST(DnnHeaderTest, NameFillingAllTwentyBytesIsReadWithinTheField) {
  // The word ends on the field's last byte here. In the second name only "doub" fits, so a match
  // would need two bytes from beyond the field.
  EXPECT_TRUE(HeaderNamed("xxxxxxxxxxxxxxdouble").IsDouble());
  EXPECT_FALSE(HeaderNamed("xxxxxxxxxxxxxxxxdoub").IsDouble());
}

TEST(DnnHeaderTest, TruncatedHeaderIsRefused) {
  // The 12 bytes end after the layout version; the second word and the type name are absent.
  std::istringstream in(std::string("DNSIG100\2\0\0\0", 12));
  DnnHeader h;
  EXPECT_FALSE(h.Read(in));
}

struct RecordCase {
  const char* aim;
  uint32_t layout;
  std::string bytes;
  // Pairs of record type and output size, in list order.
  std::vector<std::pair<uint32_t, uint32_t>> expected;
};

// Layout 0 holds bare sizes instead of records: input dimension, hidden count, one word per hidden
// size, class count.
std::string Layout0(const std::vector<uint32_t>& hidden, uint32_t classes) {
  std::string b;
  PutU32(&b, 23);
  PutU32(&b, static_cast<uint32_t>(hidden.size()));
  for (uint32_t h : hidden) PutU32(&b, h);
  PutU32(&b, classes);
  return b;
}

std::string Stored(const std::vector<std::pair<uint32_t, uint32_t>>& records) {
  std::string b;
  PutU32(&b, 23);
  PutU32(&b, static_cast<uint32_t>(records.size()));
  for (const auto& r : records) {
    DnnLayerRecord rec = Record(r.first, r.second);
    // A marker in the reserved bytes shows whether a record was taken over whole or built by the
    // reader.
    rec.reserved[5] = 0xAB;
    b.append(reinterpret_cast<const char*>(&rec), sizeof(rec));
  }
  return b;
}

TEST(DnnModelInfoTest, LayoutsGiveTheirRecords) {
  const RecordCase cases[] = {
      {"layout 0 expands hidden sizes and adds FF and softmax",
       0,
       Layout0({100, 120}, 40),
       {{1, 200}, {1, 240}, {2, 40}, {4, 40}}},
      {"layout 0 without hidden layers", 0, Layout0({}, 7), {{2, 7}, {4, 7}}},
      {"layout 1 doubles BLSTM sizes only",
       1,
       Stored({{1, 128}, {2, 10}, {6, 10}}),
       {{1, 256}, {2, 10}, {6, 10}}},
      {"layout 2 keeps records as stored", 2, Stored({{1, 128}, {2, 10}}), {{1, 128}, {2, 10}}},
      {"unknown type codes stay in the list", 2, Stored({{3, 5}, {9, 5}}), {{3, 5}, {9, 5}}},
  };
  for (const RecordCase& c : cases) {
    std::istringstream in(c.bytes);
    DnnModelInfo info;
    ASSERT_TRUE(info.Read(in, c.layout)) << c.aim;
    EXPECT_EQ(info.input_dimension, 23u) << c.aim;
    ASSERT_EQ(info.records.size(), c.expected.size()) << c.aim;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(info.records[i].type, c.expected[i].first) << c.aim;
      EXPECT_EQ(info.records[i].output_size, c.expected[i].second) << c.aim;
      // Layout 0 stores no records, so those the reader makes have zero here; the other layouts
      // carry the marker through.
      EXPECT_EQ(info.records[i].reserved[5], c.layout == 0 ? 0 : 0xAB) << c.aim;
    }
  }
}

TEST(DnnModelInfoTest, UnknownLayoutReadsNothing) {
  std::istringstream in(Stored({{1, 4}, {2, 4}}));
  DnnModelInfo info;
  EXPECT_FALSE(info.Read(in, 3));
  // The layout is rejected before any byte is consumed, so the stream still stands at its start.
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_TRUE(info.records.empty());
}

TEST(DnnModelInfoTest, CountsBeyondTheStreamAreRefused) {
  std::string few = Stored({{1, 4}});
  // The count still promises one whole record, but its last byte is gone.
  few.resize(few.size() - 1);
  std::string hidden;
  PutU32(&hidden, 23);
  // A count of 4,294,967,295 hidden sizes with nothing behind it must end in a plain false.
  PutU32(&hidden, 0xFFFFFFFF);
  for (const auto& c : std::vector<std::pair<uint32_t, std::string>>{{2, few}, {0, hidden}}) {
    std::istringstream in(c.second);
    DnnModelInfo info;
    EXPECT_FALSE(info.Read(in, c.first));
  }
}

TEST(DnnModelInfoTest, CellCountsThatWouldWrapWhenDoubledAreRefused) {
  // 0x40000000 is 2^30; doubled it gives 2^31, one more than a signed 32-bit integer holds. Both
  // streams are otherwise complete, so the size alone causes the refusal.
  std::istringstream l0(Layout0({0x40000000}, 4));
  DnnModelInfo info;
  EXPECT_FALSE(info.Read(l0, 0));
  std::istringstream l1(Stored({{1, 0x40000000}, {2, 4}}));
  EXPECT_FALSE(info.Read(l1, 1));
}

TEST(DnnLabelsTest, UnitsBecomeWideCharactersUnchanged) {
  std::string b;
  PutU32(&b, 3);
  PutU32(&b, 2);
  // Each label is a count of 16-bit units, then the units with the low byte first. The length is
  // passed because the bytes contain zeros.
  b.append("a\0b\0", 4);
  PutU32(&b, 0);  // empty label, the next follows directly
  PutU32(&b, 2);
  b.append("\x3d\xd8\x00\xde", 4);  // U+1F600 as a surrogate pair
  std::istringstream in(b);
  detail::ModelStream stream(in);
  std::vector<std::wstring> labels;
  ASSERT_TRUE(detail::ReadLabels(stream, &labels));
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0], L"ab");
  EXPECT_EQ(labels[1], L"");
  // The surrogate pair stays two elements even where wchar_t is wide enough to hold the character
  // in one.
  EXPECT_EQ(labels[2], std::wstring({wchar_t(0xD83D), wchar_t(0xDE00)}));
}

TEST(DnnLabelsTest, TruncatedLabelsLeaveTheListUnchanged) {
  std::string b;
  PutU32(&b, 2);
  PutU32(&b, 1);
  b.append("a\0", 2);
  // Promises five units, 10 bytes, where only 2 follow. The first label is complete, yet it must
  // not reach the caller's list either.
  PutU32(&b, 5);
  b.append("b\0", 2);
  std::istringstream in(b);
  detail::ModelStream stream(in);
  std::vector<std::wstring> labels = {L"old"};
  EXPECT_FALSE(detail::ReadLabels(stream, &labels));
  EXPECT_EQ(labels, std::vector<std::wstring>{L"old"});
}

TEST(DnnElementsTest, DoubleElementsAreStoredAsNearestFloats) {
  std::string b;
  // The count is in elements, not bytes: 2 here stands for 16 bytes of doubles.
  PutU32(&b, 2);
  const double values[2] = {0.1, -1e300};
  b.append(reinterpret_cast<const char*>(values), sizeof(values));
  std::istringstream in(b);
  detail::ModelStream stream(in);
  std::vector<float> out;
  ASSERT_TRUE(detail::ReadElementVector(stream, true, &out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], 0.1f);
  // -1e300 lies outside the float range and becomes minus infinity; the read still succeeds.
  EXPECT_EQ(out[1], -std::numeric_limits<float>::infinity());
}

TEST(DnnElementsTest, ZeroCountReadsNoBytes) {
  std::string b;
  PutU32(&b, 0);
  b.append("rest");
  std::istringstream in(b);
  detail::ModelStream stream(in);
  std::vector<float> out = {1.0f};
  ASSERT_TRUE(detail::ReadElementVector(stream, false, &out));
  EXPECT_TRUE(out.empty());
  // Only the 4-byte count is consumed, leaving the stream at "rest" for the next reader, while the
  // old element is dropped from the output.
  EXPECT_EQ(in.tellg(), 4);
}

}  // namespace
}  // namespace varnel::dnn
