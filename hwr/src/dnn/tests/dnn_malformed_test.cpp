// Malformed model files are refused with a logged error, never built with
// zero weights and never answered with an allocation failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <streambuf>

#include "hwr/src/dnn/dnn.h"
#include "hwr/src/dnn/tests/dnn_log_capture.h"
#include "hwr/src/dnn/tests/dnn_test_support.h"

namespace varnel::dnn {
namespace {

using testing::PutU32;
using testing::Record;
using testing::TestModel;

// A stream over memory that cannot seek, like a pipe or a decompressing
// resource stream: its size is unknown to the reader.
class ForwardOnlyBuffer : public std::streambuf {
 public:
  explicit ForwardOnlyBuffer(const std::string& bytes) : bytes_(bytes) {
    char* p = bytes_.data();
    // The get area points into the member copy, so the caller's string may go away first. Seeking
    // is not overridden, and the base class answers each seek with failure, which makes the size
    // unknown to a reader.
    setg(p, p, p + bytes_.size());
  }

 private:
  std::string bytes_;
};

TestModel ValidModel() {
  // A fresh generator with a fixed seed makes each call return the same model, so a test may call
  // this twice and still compare or damage identical files.
  std::mt19937 rng(21);
  return testing::RandomModel(rng, 3, {Record(1, 4), Record(2, 2), Record(4, 2)}, 2, false);
}

// Offsets of the sections of ValidModel's file.
constexpr size_t kHeaderEnd = 36;
// Each of the two normalisation arrays is a 4-byte count followed by 3 floats (12 bytes), one per
// input. That puts the counts at 36 and 52, the input dimension at 68 and the record count at 72.
constexpr size_t kMeanCount = kHeaderEnd;
constexpr size_t kScaleCount = kMeanCount + 4 + 12;
constexpr size_t kInputDim = kScaleCount + 4 + 12;
constexpr size_t kRecordCount = kInputDim + 4;
constexpr size_t kRecords = kRecordCount + 4;
// Three records of 40 bytes start at 76, so the labels begin at 76 + 120 = 196.
constexpr size_t kLabelCount = kRecords + 3 * 40;

void SetU32(std::string* bytes, size_t offset, uint32_t value) {
  // Copied bytewise because offsets in a string need not be aligned for a uint32_t. The caller
  // ensures that offset + 4 lies within the string.
  std::memcpy(bytes->data() + offset, &value, 4);
}

struct MalformedCase {
  const char* aim;
  // Changes a copy of the valid file in place. Offsets counted from the end must be taken before
  // the size changes.
  std::function<void(std::string*)> damage;
  const char* logged;  // text the reason line contains
};

const MalformedCase kCases[] = {
    {"ends inside the header", [](std::string* b) { b->resize(20); }, "header"},
    {"empty stream", [](std::string* b) { b->clear(); }, "header"},
    {"mean count beyond the file", [](std::string* b) { SetU32(b, kMeanCount, 0x10000000); },
     "normalisation"},
    {"mean count of 2^32 - 1", [](std::string* b) { SetU32(b, kMeanCount, 0xFFFFFFFF); },
     "normalisation"},
    {"empty mean",
     [](std::string* b) {
       SetU32(b, kMeanCount, 0);
       // The 12 bytes of the mean go together with its count, so the later sections still line up
       // and only the empty mean can cause the refusal.
       b->erase(kMeanCount + 4, 12);
     },
     "empty mean"},
    {"scale count beyond the file", [](std::string* b) { SetU32(b, kScaleCount, 0x7FFFFFFF); },
     "normalisation"},
    {"unknown layout 3", [](std::string* b) { SetU32(b, 8, 3); }, "unknown model layout 3"},
    {"unknown layout 0xFFFFFFFF", [](std::string* b) { SetU32(b, 8, 0xFFFFFFFF); },
     "unknown model layout"},
    {"record count beyond the file", [](std::string* b) { SetU32(b, kRecordCount, 0x01000000); },
     "network description"},
    {"input dimension 0", [](std::string* b) { SetU32(b, kInputDim, 0); }, "no input"},
    {"negative input dimension", [](std::string* b) { SetU32(b, kInputDim, 0x80000000); },
     "refuses the sizes"},
    {"layer type 3", [](std::string* b) { SetU32(b, kRecords + 40, 3); }, "unknown type 3"},
    {"layer type 0", [](std::string* b) { SetU32(b, kRecords, 0); }, "unknown type 0"},
    {"layer type 7", [](std::string* b) { SetU32(b, kRecords + 80, 7); }, "unknown type 7"},
    {"last layer of width 0", [](std::string* b) { SetU32(b, kRecords + 80 + 4, 0); }, "no output"},
    {"negative layer width", [](std::string* b) { SetU32(b, kRecords + 4, 0xFFFFFFFE); },
     "refuses the sizes"},
    {"layer width needing absurd memory",
     [](std::string* b) { SetU32(b, kRecords + 4, 0x7FFFFFFE); }, "refuses the sizes"},
    {"softmax wider than its input", [](std::string* b) { SetU32(b, kRecords + 80 + 4, 3); },
     "refuses the sizes"},
    {"label count beyond the file", [](std::string* b) { SetU32(b, kLabelCount, 0x40000000); },
     "labels"},
    {"label length beyond the file", [](std::string* b) { SetU32(b, kLabelCount + 4, 0xFFFFFFFF); },
     "labels"},
    {"ends inside the weights", [](std::string* b) { b->resize(b->size() - 6); }, "weights"},
    {"weight count beyond the file",
     [](std::string* b) { SetU32(b, b->size() - 4 * 118 - 4, 0x3FFFFFFF); }, "weights"},
    {"one weight too many",
     [](std::string* b) {
       // The weights are the last section: a 4-byte count, then 118 floats. The count is patched
       // before the extra float is appended, because its offset is computed from the old size.
       SetU32(b, b->size() - 4 * 118 - 4, 119);
       testing::PutF32(b, 1.0f);
     },
     "Error Weight Size (118 : 119)"},
    {"one weight too few",
     [](std::string* b) {
       // Count and data agree with each other at 117, so only the comparison with the 118 weights
       // the network needs can refuse this file.
       SetU32(b, b->size() - 4 * 118 - 4, 117);
       b->resize(b->size() - 4);
     },
     "Error Weight Size (118 : 117)"},
};

TEST(DnnMalformedTest, ValidModelLayout) {
  // The offsets above describe the valid file.
  const std::string bytes = testing::WriteModel(ValidModel());
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + kLabelCount, 4);
  EXPECT_EQ(v, 2u);
  std::memcpy(&v, bytes.data() + bytes.size() - 4 * 118 - 4, 4);
  EXPECT_EQ(v, 118u);
  // The BLSTM has 3 inputs and H = 2, so each direction takes 8 + 16 + 24 + 6 = 54 weights and
  // both take 108. The feed-forward layer adds 4 * 2 + 2 = 10, and the softmax none.
  EXPECT_EQ(testing::ModelWeightCount(ValidModel()), 118u);
  Dnn dnn;
  std::istringstream in(bytes);
  EXPECT_EQ(dnn.Build(in), kSuccess);
}

// Bytes after the weights are not part of the model: they are left unread,
// and the model builds and answers as without them.
TEST(DnnMalformedTest, BytesAfterTheWeightsAreLeftUnread) {
  const std::string valid = testing::WriteModel(ValidModel());
  std::istringstream plain(valid);
  std::istringstream padded(valid + std::string(5, '\0'));
  Dnn a;
  Dnn b;
  ASSERT_EQ(a.Build(plain), kSuccess);
  ASSERT_EQ(b.Build(padded), kSuccess);
  std::vector<float> x = {0.5f, -1.0f, 2.0f};
  int length = 1;
  const DnnFloatView view{x.data(), x.data() + 3, {1, 1, 3}};
  const DnnLengthView lengths{&length, &length + 1, {1}};
  ASSERT_EQ(a.Forward(view, lengths, true), kSuccess);
  ASSERT_EQ(b.Forward(view, lengths, true), kSuccess);
  ASSERT_EQ(a.output().data.size(), b.output().data.size());
  for (size_t i = 0; i < a.output().data.size(); ++i)
    EXPECT_EQ(a.output().data[i].value, b.output().data[i].value);
  // The read position stops right behind the last weight, so the five extra bytes are still in the
  // stream for whoever reads it next.
  EXPECT_EQ(padded.tellg(), static_cast<std::streamoff>(valid.size()));
}

void ExpectRefused(const std::string& bytes, bool seekable, const MalformedCase& c) {
  // Has to exist before Build, because lines are only collected while it is alive.
  testing::HwrLines log;
  Dnn dnn;
  Result result = kSuccess;
  if (seekable) {
    std::istringstream in(bytes);
    result = dnn.Build(in);
  } else {
    ForwardOnlyBuffer buffer(bytes);
    std::istream in(&buffer);
    result = dnn.Build(in);
  }
  EXPECT_EQ(result, kFailure) << c.aim;
  // Checking the reason, and not just the failure, shows that the file was refused for the damage
  // meant and not for a side effect of it.
  EXPECT_TRUE(log.Contains(c.logged)) << c.aim << (seekable ? "" : " (forward-only stream)");
  EXPECT_TRUE(log.Contains("Build") && log.Contains("Error Code:0x00000001")) << c.aim;
  EXPECT_TRUE(dnn.layers().empty()) << c.aim;
  // The view and length would suit the valid model, so Forward can fail only because the refused
  // build left nothing to run.
  std::vector<float> x(3, 0.0f);
  int length = 1;
  DnnFloatView view{x.data(), x.data() + 3, {1, 1, 3}};
  DnnLengthView lengths{&length, &length + 1, {1}};
  EXPECT_EQ(dnn.Forward(view, lengths, false), kFailure) << c.aim;
}

TEST(DnnMalformedTest, TableOfMalformedFilesIsRefused) {
  const std::string valid = testing::WriteModel(ValidModel());
  for (const MalformedCase& c : kCases) {
    // Each case damages its own copy, so changes do not add up from one case to the next.
    std::string bytes = valid;
    c.damage(&bytes);
    ExpectRefused(bytes, true, c);
    ExpectRefused(bytes, false, c);
  }
}

// Streams that cannot seek are read in bounded pieces; a model whose weights
// span several pieces loads the same as from a seekable stream.
TEST(DnnMalformedTest, ForwardOnlyStreamLoadsLikeASeekableOne) {
  std::mt19937 rng(3);
  const TestModel desc = testing::RandomModel(rng, 600, {Record(2, 600), Record(6, 600)}, 2, false);
  const std::string bytes = testing::WriteModel(desc);
  // The feed-forward layer alone has 600 * 600 + 600 = 360600 floats, or 1442400 bytes, which is
  // more than the 1048576 bytes compared here.
  ASSERT_GT(bytes.size(), size_t{1} << 20) << "weights span more than one piece";
  ForwardOnlyBuffer buffer(bytes);
  std::istream forward_only(&buffer);
  std::istringstream seekable(bytes);
  Dnn a;
  Dnn b;
  ASSERT_EQ(a.Build(forward_only), kSuccess);
  ASSERT_EQ(b.Build(seekable), kSuccess);
  std::vector<float> x = testing::RandomInput(rng, 600);
  int length = 1;
  const DnnFloatView view{x.data(), x.data() + x.size(), {1, 1, 600}};
  const DnnLengthView lengths{&length, &length + 1, {1}};
  ASSERT_EQ(a.Forward(view, lengths, true), kSuccess);
  ASSERT_EQ(b.Forward(view, lengths, true), kSuccess);
  // ASSERT stops at the first difference instead of reporting up to 600 of them.
  for (size_t i = 0; i < 600; ++i) ASSERT_EQ(a.output().data[i].value, b.output().data[i].value);
}

// Cut the valid file at every length: every prefix is refused.
TEST(DnnMalformedTest, EveryTruncationIsRefused) {
  const std::string valid = testing::WriteModel(ValidModel());
  // The bound leaves out the full length, which is the one size that must build. Length 0 is the
  // empty stream.
  for (size_t n = 0; n < valid.size(); ++n) {
    Dnn dnn;
    std::istringstream in(valid.substr(0, n));
    ASSERT_EQ(dnn.Build(in), kFailure) << "prefix of " << n << " bytes";
    EXPECT_TRUE(dnn.layers().empty());
  }
}

// A failed rebuild leaves nothing that could run on stale or missing weights.
TEST(DnnMalformedTest, FailedRebuildLeavesNoRunnableLayers) {
  Dnn dnn;
  std::istringstream good(testing::WriteModel(ValidModel()));
  ASSERT_EQ(dnn.Build(good), kSuccess);
  std::string bad = testing::WriteModel(ValidModel());
  // One missing byte cuts the last weight, so everything before it reads correctly and the failure
  // comes as late as it can, on an object that already held a working network.
  bad.resize(bad.size() - 1);
  std::istringstream in(bad);
  EXPECT_EQ(dnn.Build(in), kFailure);
  EXPECT_TRUE(dnn.layers().empty());
  // With no layers left there is no output layer to put a filter on, so this call has to fail as
  // well.
  EXPECT_FALSE(dnn.SetClassFilter({0}));
}

// Counts are checked against the data really present before anything is
// sized by them, also in double models whose elements are 8 bytes.
TEST(DnnMalformedTest, DoubleModelCountsAreCheckedInElementBytes) {
  TestModel desc = ValidModel();
  desc.use_double = true;
  std::string bytes = testing::WriteModel(desc);
  // The weight count as if the 8-byte elements were 4-byte ones.
  const size_t weight_count = bytes.size() - 8 * 118 - 4;
  // The 118 doubles take 944 bytes. A count of 236 fits that exactly at 4 bytes per element, but
  // needs 1888 bytes at 8, so only a check in the real element size refuses it.
  SetU32(&bytes, weight_count, 236);
  testing::HwrLines log;
  Dnn dnn;
  std::istringstream in(bytes);
  EXPECT_EQ(dnn.Build(in), kFailure);
  EXPECT_TRUE(log.Contains("weights"));
}

}  // namespace
}  // namespace varnel::dnn
