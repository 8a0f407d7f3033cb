// Real handwriting (UNIPEN words and text lines) through the extractors:
// frame shapes, finite values, record consistency and invariance to where
// the ink lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/offline_feature_extractor.h"
#include "hwr/src/cursive/tests/features_test_util.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr::cursive {
namespace features_unipen_test {
namespace {

using testing::PointsOf;
using testing::Trace;
using Frames = std::vector<std::vector<float>>;

// The engine's shared UNIPEN sample, beside this component's tests.
const std::string kRoot =
    std::filesystem::path(std::string(INKORA_TEST_DATA_DIR) + "/../../../hwr/tests/data/unipen")
        .lexically_normal()
        .string();

// Word and text samples of the first data files of the word and text sets.
const std::vector<hwr::testing::UnipenSample>& Samples() {
  // Built on the first call and kept for the whole run, so the tests share one set of samples and
  // the files are read once. Callers get a const reference and have to copy a trace before
  // changing it.
  static const std::vector<hwr::testing::UnipenSample> samples = [] {
    std::vector<hwr::testing::UnipenSample> all;
    auto* out = &all;
    std::vector<std::string> files;
    for (const char* set : {"/data/6", "/data/8"}) {
      // The iterator throws if the directory does not exist, so missing sample data stops the
      // calling test instead of giving an empty list.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(kRoot + set)) {
        if (entry.is_regular_file() && entry.path().extension() == ".dat") {
          // Paths are made relative to kRoot because the reader is constructed with that root.
          files.push_back(std::filesystem::relative(entry.path(), kRoot).string());
        }
      }
    }
    // Directory iteration has no defined order. Sorting makes the limit of 30 pick the same
    // samples on each machine; as "data/6" sorts before "data/8", the first set is used up before
    // the second is touched.
    std::sort(files.begin(), files.end());
    hwr::testing::UnipenReader reader(kRoot);
    std::string error;
    for (const std::string& file : files) {
      std::vector<hwr::testing::UnipenSample> read;
      // A file that cannot be read is skipped without a message; SamplesAreRead notices if too few
      // samples remain.
      if (!reader.Read(file, &read, &error)) continue;
      for (auto& sample : read) {
        if (sample.level != "WORD" && sample.level != "TEXT") continue;
        // Only real points count here, not stroke ends. Samples below 20 points are left out.
        if (PointsOf(sample.trace).size() < 20) continue;
        out->push_back(std::move(sample));
        // Returns from the lambda, which ends both loops at once.
        if (out->size() >= 30) return all;
      }
    }
    return all;
  }();
  return samples;
}

Trace Shifted(const Trace& trace, int dx, int dy) {
  Trace out = trace;
  for (Point& p : out) {
    // The x of such an entry holds the mark that identifies it. Adding dx would turn a stroke end
    // into an ordinary point far from the ink.
    if (Trace::IsAttrib(p)) continue;
    p.x += dx;
    p.y += dy;
  }
  return out;
}

// A failed ASSERT leaves only this helper, not the calling test, which goes on with its own
// checks. The label names the sample in the message.
void ExpectFinite(const Frames& frames, size_t size, const std::string& label) {
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), size) << label;
    for (float v : f) ASSERT_TRUE(std::isfinite(v)) << label;
  }
}

// The other tests loop over the samples and would pass without checking anything if the list were
// empty.
TEST(FeaturesUnipenTest, SamplesAreRead) { ASSERT_GE(Samples().size(), 10u); }

TEST(FeaturesUnipenTest, ConFramesMatchTheRecord) {
  ConFeatureExtractor extractor{FeatureParam()};
  for (const auto& sample : Samples()) {
    FeatureInfo info;
    Frames frames;
    ASSERT_EQ(extractor.Extract(sample.trace, &frames, &info), kSuccess) << sample.label;
    ASSERT_FALSE(frames.empty()) << sample.label;
    ExpectFinite(frames, 23, sample.label);
    const size_t n = frames.size();
    // Size counts stroke ends too, so equality with the frame count means that the recorded trace
    // holds points alone. The ends of the strokes are then known only from pen_up, which is why
    // its last entry must be set.
    EXPECT_EQ(info.trace.Size(), n) << sample.label;
    EXPECT_EQ(info.pen_up.size(), n) << sample.label;
    EXPECT_EQ(info.working_ranges.Size(), n) << sample.label;
    EXPECT_EQ(info.mapper.CurrentCount(), n) << sample.label;
    // The mapper links two counts: the points of the input, without stroke ends, and the points
    // left after processing, one for each frame.
    EXPECT_EQ(info.mapper.InitialCount(), PointsOf(sample.trace).size()) << sample.label;
    EXPECT_TRUE(info.pen_up.back()) << sample.label;
    ASSERT_EQ(info.ranges.Size(), info.stroke_index.size()) << sample.label;
    size_t described = 0;
    for (const TimeRange& range : info.ranges) {
      // A stroke may be left without frames, or its range may never have been given a begin. Such
      // ranges have no usable bounds and are passed over, but at least one stroke of each sample
      // must have a real range.
      if (range.IsNoFrame() || range.begin == TraceMapper::kNone) continue;
      EXPECT_LE(range.begin, range.end) << sample.label;
      EXPECT_LE(range.end, n) << sample.label;
      ++described;
    }
    EXPECT_GE(described, 1u) << sample.label;
    for (const auto& f : frames) {
      EXPECT_TRUE(f[2] == 0.0f || f[2] == 1.0f);
      EXPECT_TRUE(f[3] == 0.0f || f[3] == 1.0f);
      // Values 4 and 5 form a unit vector, as do 6 and 7, so their squares add up to 1 apart from
      // float rounding.
      EXPECT_NEAR(f[4] * f[4] + f[5] * f[5], 1.0f, 1e-4f);
      EXPECT_NEAR(f[6] * f[6] + f[7] * f[7], 1.0f, 1e-4f);
      EXPECT_GE(f[10], 0.0f);
      for (size_t k = 12; k < 23; ++k) EXPECT_GE(f[k], 0.0f);
    }
    // The core zone is about 33 units tall.
    EXPECT_LE(info.core_band.first, info.core_band.second) << sample.label;
  }
}

TEST(FeaturesUnipenTest, FramesDoNotDependOnWhereTheInkLies) {
  ConFeatureExtractor con{FeatureParam()};
  OfflineFeatureExtractor offline{FeatureParam()};
  testing::DefaultExtractor fallback;
  for (const auto& sample : Samples()) {
    const Trace moved = Shifted(sample.trace, 1000, 700);
    // The three extractors are reached through the base class, so one loop covers them all; the
    // type in the message tells which one failed, with 0 standing for DefaultExtractor.
    for (FeatureExtractor* extractor : std::vector<FeatureExtractor*>{&con, &offline, &fallback}) {
      Frames here, there;
      extractor->Extract(sample.trace, &here, nullptr);
      extractor->Extract(moved, &there, nullptr);
      // The frames are compared exactly, without a tolerance, so any trace of the absolute
      // position left in a value, even a rounding difference, makes this fail.
      EXPECT_EQ(here, there) << sample.label << " type " << extractor->GetType();
    }
  }
}

TEST(FeaturesUnipenTest, OfflineFramesCoverTheImage) {
  OfflineFeatureExtractor extractor{FeatureParam()};
  for (const auto& sample : Samples()) {
    FeatureInfo info;
    Frames frames;
    ASSERT_EQ(extractor.Extract(sample.trace, &frames, &info), kSuccess);
    ExpectFinite(frames, 13, sample.label);
    const size_t width = info.working_ranges.Size();
    EXPECT_EQ(frames.size(), (width + 2) / 3) << sample.label;
    std::vector<int> strokes = info.stroke_index;
    std::sort(strokes.begin(), strokes.end());
    // After sorting, the indices must read 0, 1, 2 and so on: no stroke appears twice and none is
    // skipped in between. Sorting a copy keeps the record's left-to-right order for the checks
    // below.
    for (size_t k = 0; k < strokes.size(); ++k) EXPECT_EQ(strokes[k], static_cast<int>(k));
    for (size_t k = 0; k < info.ranges.Size(); ++k) {
      EXPECT_LT(info.ranges[k].begin, info.ranges[k].end);
      EXPECT_LE(info.ranges[k].end, frames.size());
      if (k > 0) {
        // Only the begins have to be in order. Strokes of real handwriting may share columns, so a
        // range may reach into the next one.
        EXPECT_LE(info.ranges[k - 1].begin, info.ranges[k].begin);
      }
    }
    // Summed over the sample, since single windows between words may be blank. A sum of 0 would
    // mean that the ink was lost, as an empty trace also yields frames, all of them zero.
    float ink = 0.0f;
    for (const auto& f : frames) {
      EXPECT_GE(f[0], 0.0f);
      EXPECT_LE(f[0], 3.0f * static_cast<float>(width));
      ink += f[0];
    }
    EXPECT_GT(ink, 0.0f) << sample.label;
  }
}

TEST(FeaturesUnipenTest, DefaultExtractionGivesOneFramePerPoint) {
  testing::DefaultExtractor extractor;
  for (const auto& sample : Samples()) {
    FeatureInfo info;
    Frames frames;
    ASSERT_EQ(extractor.Extract(sample.trace, &frames, &info), kSuccess);
    ExpectFinite(frames, 23, sample.label);
    // The count is taken from the recorded trace and not from the input, because the removal of
    // late strokes may drop points first. Stroke ends are filtered out, as this trace keeps them.
    EXPECT_EQ(PointsOf(info.trace).size(), frames.size()) << sample.label;
    EXPECT_FALSE(frames.empty());
  }
}

}  // namespace
}  // namespace features_unipen_test
}  // namespace varnel::hwr::cursive

namespace varnel::hwr::cursive {
namespace features_unipen_test {
namespace {

TEST(FeaturesUnipenTest, ConRecordChangesAtMostTheHatFlags) {
  // With a record the hat intervals go through the point mapper, without one
  // they collapse to (0, 0): only value 3 (the hat flag) may differ.
  ConFeatureExtractor extractor{FeatureParam()};
  for (const auto& sample : Samples()) {
    FeatureInfo info;
    Frames with_record, without;
    extractor.Extract(sample.trace, &with_record, &info);
    extractor.Extract(sample.trace, &without, nullptr);
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(with_record.size(), without.size()) << sample.label;
    for (size_t i = 0; i < without.size(); ++i) {
      // Clearing the hat flag on both sides lets the whole frames be compared at once: any other
      // value that depended on the record would still show up.
      with_record[i][3] = 0.0f;
      without[i][3] = 0.0f;
    }
    EXPECT_EQ(with_record, without) << sample.label;
  }
}

}  // namespace
}  // namespace features_unipen_test
}  // namespace varnel::hwr::cursive
