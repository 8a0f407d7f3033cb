// The feature configuration, the side record and the extractor interface.
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <memory>

#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/offline_feature_extractor.h"
#include "hwr/src/cursive/tests/features_test_util.h"

namespace varnel::hwr::cursive {
namespace features_interface_test {
namespace {

using testing::Param;

// The match is exact: a capital letter, a trailing blank or the shortened "con" leaves the type at
// 0. The text is still kept in the options as it was written, recognised or not.
TEST(FeatureParamTest, ExtractorValuesSelectTheType) {
  const struct {
    const char* value;
    int type;
  } cases[] = {{"conn", 1001}, {"slice", 1002}, {"offline", 1003}, {"l7", 1004},
               {"Slice", 0},   {"slice ", 0},   {"", 0},           {"con", 0}};
  for (const auto& c : cases) {
    const FeatureParam param =
        Param(std::string("{\"extractor\": \"") + c.value + "\", \"max_height\": \"80\"}");
    EXPECT_EQ(param.type, c.type) << c.value;
    EXPECT_EQ(param.options.at("extractor"), c.value);
    EXPECT_EQ(param.options.at("max_height"), "80");
  }
}

// An object node has children but no text of its own, so its option is present with an empty
// string instead of being absent. The number 3 is stored as the text "3", since the options hold
// strings.
TEST(FeatureParamTest, NestedValueGivesEmptyTextAndNoType) {
  const FeatureParam param = Param("{\"extractor\": {\"a\": \"conn\"}, \"other\": 3}");
  EXPECT_EQ(param.options.at("extractor"), "");
  EXPECT_EQ(param.options.at("other"), "3");
  EXPECT_EQ(param.type, 0);
}

// A configuration whose tree holds a key twice, as an INI or a merged tree
// may: the first value stays in the options, the last recognised one decides
// the type.
class TreeParam : public FeatureParam {
 public:
  // Gives direct access to the tree, bypassing Read, so the caller has to run ParseOptions itself
  // after filling it.
  Tree& mutable_tree() { return *tree_; }
};

TEST(FeatureParamTest, RepeatedExtractorKeepsFirstOptionAndLastType) {
  TreeParam param;
  // push_back appends a child even when the key exists, which is what makes the repeated key
  // possible. In order, "conn" sets 1001, "l7" replaces it with 1004, and "bogus" leaves that 1004
  // in place.
  param.mutable_tree().push_back({"extractor", Configuration::Tree("conn")});
  param.mutable_tree().push_back({"extractor", Configuration::Tree("l7")});
  param.mutable_tree().push_back({"extractor", Configuration::Tree("bogus")});
  param.ParseOptions();
  EXPECT_EQ(param.options.at("extractor"), "conn");
  EXPECT_EQ(param.type, 1004);
}

TEST(FeatureParamTest, TypeSurvivesReadWithoutExtractorAndClear) {
  FeatureParam param = Param("{\"extractor\": \"offline\"}");
  ASSERT_EQ(param.type, 1003);
  // A second Read replaces the options, so "extractor" is gone afterwards, but the type changes
  // only when a recognised extractor value is met. A reused object therefore carries its old type
  // along, even through Clear.
  ASSERT_TRUE(param.Read(testing::Block("{\"radius\": \"2\"}")));
  EXPECT_EQ(param.type, 1003);
  EXPECT_EQ(param.options.count("extractor"), 0u);
  EXPECT_EQ(param.options.at("radius"), "2");
  param.Clear();
  EXPECT_TRUE(param.options.empty());
  EXPECT_TRUE(param.tree().empty());
  EXPECT_EQ(param.type, 1003);
}

TEST(FeatureParamTest, FailedReadReportsFalse) {
  FeatureParam param;
  // The JSON text stops before the value, so parsing fails; the next call fails because the file
  // cannot be opened. Both are reported through the return value and leave the type at 0.
  EXPECT_FALSE(param.Read(testing::Block("{\"extractor\": ")));
  EXPECT_FALSE(param.Read(std::string("/nonexistent/feature.json")));
  EXPECT_EQ(param.type, 0);
}

TEST(FeatureParamTest, VersionIs196) {
  EXPECT_TRUE(FeatureParam().GetVersion() == Version(1, 9, 6));
}

TEST(FeatureParamTest, CopySharesTreeAndCopiesOptions) {
  auto source = std::make_unique<FeatureParam>(
      Param("{\"extractor\": \"conn\", \"disable_using_image_feature\": \"true\"}"));
  FeatureParam copy(*source);
  // Equal addresses show that the tree is one shared object, while the options are a separate map
  // with equal content. A change made through one copy's tree is thus visible in the other.
  EXPECT_EQ(&copy.tree(), &source->tree());
  EXPECT_EQ(copy.options, source->options);
  EXPECT_EQ(copy.type, 1001);
  ConFeatureExtractor extractor(*source);
  // The source is destroyed before the extractor's parameters are read. The checks below hold only
  // if the extractor has its own copy that keeps the shared tree alive; its size of 2 is the two
  // top-level keys.
  source.reset();
  EXPECT_EQ(extractor.feature_param().options.at("disable_using_image_feature"), "true");
  EXPECT_EQ(extractor.feature_param().tree().size(), 2u);
  EXPECT_TRUE(extractor.disable_using_image_feature());
}

TEST(FeatureInfoTest, FreshRecord) {
  FeatureInfo info;
  EXPECT_TRUE(info.trace.Empty());
  EXPECT_EQ(info.mapper.InitialCount(), 0u);
  EXPECT_EQ(info.core_band.first, 0);
  EXPECT_EQ(info.core_band.second, 0);
  // The fallback flag starts out true, so a reader of the record cannot take false for granted
  // before an extraction has filled it in.
  EXPECT_TRUE(info.core_band_fallback);
  EXPECT_EQ(info.dist_per_point, 1.0);
  EXPECT_EQ(info.ranges.Step(), 32u);
  EXPECT_EQ(info.working_ranges.Step(), 32u);
  EXPECT_TRUE(info.pen_up.empty());
  EXPECT_TRUE(info.stroke_index.empty());
}

TEST(FeatureExtractorTest, TypesAndClassifierPointer) {
  const FeatureParam param;
  ConFeatureExtractor con(param);
  OfflineFeatureExtractor offline(param);
  std::unique_ptr<FeatureExtractor> as_base = std::make_unique<ConFeatureExtractor>(param);
  EXPECT_EQ(con.GetType(), 1001);
  EXPECT_EQ(offline.GetType(), 1003);
  EXPECT_EQ(as_base->GetType(), 1001);
  // This is just an address to store and compare: con is no classifier, so nothing may call
  // through the pointer. It is set back to nullptr before as_base is destroyed.
  auto* classifier = reinterpret_cast<DelayStrokeClassifier*>(&con);
  as_base->SetDelayStrokeClassifier(classifier);
  EXPECT_EQ(as_base->delay_stroke_classifier(), classifier);
  as_base->SetDelayStrokeClassifier(nullptr);
  EXPECT_EQ(as_base->delay_stroke_classifier(), nullptr);
}

TEST(TimeRangeTest, NoFrameAndMiddle) {
  EXPECT_TRUE(TimeRange::NoFrame().IsNoFrame());
  EXPECT_FALSE((TimeRange{0, 1}).IsNoFrame());
  // The midpoint is rounded down: (3 + 8) / 2 = 5.
  EXPECT_EQ((TimeRange{3, 8}).Middle(), 5u);
}

}  // namespace
}  // namespace features_interface_test
}  // namespace varnel::hwr::cursive
