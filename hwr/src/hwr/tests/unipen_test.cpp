// Real handwriting (a UNIPEN free-text sample) through the ink context and
// the text recognizer.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/tests/test_modules.h"

namespace varnel::hwr {
namespace {

using Stroke = std::vector<Point>;

// Strokes of a UNIPEN file: the "x y" lines between .PEN_DOWN and .PEN_UP.
std::vector<Stroke> ReadUnipen(const std::string& path) {
  std::ifstream in(path);
  std::vector<Stroke> strokes;
  std::string line;
  bool down = false;
  while (std::getline(in, line)) {
    if (line.rfind(".PEN_DOWN", 0) == 0) {
      down = true;
      strokes.emplace_back();
    } else if (line.rfind(".PEN_UP", 0) == 0) {
      down = false;
    } else if (down && !line.empty() && line[0] != '.') {
      std::istringstream xy(line);
      Point p;
      if (xy >> p.x >> p.y) strokes.back().push_back(p);
    }
  }
  return strokes;
}

TraceBase<Point> ToTrace(const std::vector<Stroke>& strokes, int dy) {
  TraceBase<Point> t;
  for (const Stroke& s : strokes) {
    for (Point p : s) {
      p.y += dy;
      t.PushBack(p);
    }
    Point end;
    end.x = TraceBase<Point>::kAttribMark;
    end.y = 1;
    t.PushBack(end);
  }
  return t;
}

class UnipenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::RegisterTestModules(); }
  void SetUp() override {
    strokes_ = ReadUnipen(std::string(INKORA_TEST_DATA_DIR) + "/ink/unipen/app2862.dat");
    ASSERT_EQ(38u, strokes_.size());
    // Half size (340 points per inch), so that one written line spans less
    // than the 1000 units the test line segmenter keeps apart.
    for (Stroke& s : strokes_) {
      for (Point& p : s) {
        p.x /= 2;
        p.y /= 2;
        min_y_ = std::min(min_y_, p.y);
        max_y_ = std::max(max_y_, p.y);
        points_ += 1;
      }
    }
    ASSERT_LT(max_y_ - min_y_, 1000);
  }

  std::vector<Stroke> strokes_;
  int min_y_ = INT_MAX;
  int max_y_ = INT_MIN;
  size_t points_ = 0;
};

TEST_F(UnipenTest, InkContextCountsAndBounds) {
  InkContextImpl ink;
  for (const Stroke& s : strokes_) ASSERT_TRUE(ink.AddTrace(ToTrace({s}, 0)));
  EXPECT_EQ(38u, ink.GetStrokeSize());
  EXPECT_EQ(points_, ink.GetPointSize());
  std::vector<unsigned int> all;
  for (unsigned int i = 0; i < 38; ++i) all.push_back(i);
  Rect box;
  ASSERT_TRUE(ink.GetBound(all, &box));
  EXPECT_EQ(min_y_, box.top);
  EXPECT_EQ(max_y_, box.bottom);
  // The first stroke of the file: x 584..639, y 15651..15786 at full size.
  ASSERT_TRUE(ink.GetBound({0}, &box));
  EXPECT_EQ((Rect{292, 7825, 319, 7893}), box);
}

TEST_F(UnipenTest, TwoWrittenLinesThroughThePipeline) {
  varnel::testing::TempDir tmp;
  tmp.Write("en_US/manifest.json",
            "{\"Version\": \"1.9.6\", \"LineSegmenter\": {\"TestLineSegmenter\": \"\"}, "
            "\"Recognizer\": {\"TestRecognizer\": \"\"}}");
  ResourceContextImpl context;
  ASSERT_TRUE(context.Load(tmp / "en_US"));
  TextRecognizerImpl recognizer;
  ASSERT_TRUE(recognizer.Attach(&context));
  ASSERT_TRUE(recognizer.Compile());
  // The sample written twice: once near y 0 and once near y 2000.
  InkContextImpl ink;
  ASSERT_TRUE(ink.SetType(InkContext::kType2));
  ASSERT_TRUE(ink.AddTrace(ToTrace(strokes_, -min_y_)));
  ASSERT_TRUE(ink.AddTrace(ToTrace(strokes_, 2000 - min_y_)));
  RecognitionResultImpl result;
  ASSERT_TRUE(recognizer.Run(&ink, &result));
  const auto& doc = result.GetDocument();
  ASSERT_EQ(2u, doc.size());
  for (size_t line = 0; line < 2; ++line) {
    ASSERT_EQ(38u, doc[line].size());
    for (unsigned int k = 0; k < 38; ++k) {
      EXPECT_EQ((std::vector<unsigned int>{static_cast<unsigned int>(38 * line + k)}),
                doc[line][k].stroke_indices);
      // Only the last block varies across the sentences; the others offer
      // their one string once.
      EXPECT_EQ(k + 1 == 38 ? 3u : 1u, doc[line][k].candidates.size());
    }
  }
  // Real strokes are longer than taps: never the version gesture.
  EXPECT_FALSE(TextRecognizerImpl::CheckVersionInfoPattern(ToTrace(strokes_, 0)));
}

}  // namespace
}  // namespace varnel::hwr
