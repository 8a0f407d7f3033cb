// Core height of a line: the dense band of rows, and the failure that
// publishes nothing.
#include <gtest/gtest.h>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::Xy;

std::vector<Xy> Horizontal(int y, int length) { return {{0, y}, {length, y}}; }

TEST(NormalizeValueTest, CoreHeightOfTheDenseBand) {
  struct Case {
    const char* aim;
    TraceBase<Point> trace;
    int height;
  };
  // Five lines two rows apart fill rows 0 to 10; a long descender of three
  // pixels a row stays below the threshold and does not widen the band.
  const TraceBase<Point> band_with_descender = MakeTrace({Horizontal(0, 100),
                                                          Horizontal(2, 100),
                                                          Horizontal(4, 100),
                                                          Horizontal(6, 100),
                                                          Horizontal(8, 100),
                                                          {{50, 8}, {50, 100}}});
  // Two bands with a thin gap: the rows between the first and the last
  // qualifying row are counted although they are below the threshold. After
  // the move the lines lie on rows 1, 3, 21 and 23; the raster ends at row 23.
  const TraceBase<Point> two_bands =
      MakeTrace({Horizontal(0, 100), Horizontal(2, 100), Horizontal(20, 100), Horizontal(22, 100)});
  const Case cases[] = {
      {"empty trace: one empty row", TraceBase<Point>(), 1},
      {"one horizontal stroke: rows 0 and 1", MakeTrace({Horizontal(7, 50)}), 2},
      {"descender ignored", band_with_descender, 11},
      {"gap inside the band counted", two_bands, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> trace = c.trace;
    DataMap map;
    testing::ExpectRun(&trace, {"NormalizeValue"}, &map);
    const auto* record = map.FindModuleData<NormalizeValue::DataType>("NormalizeValue");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.height, record->core_height);
  }
}

TEST(NormalizeValueTest, UnmeasurableTraceFailsAndPublishesNothing) {
  // A step of 1,023 units inside a stroke (a pen skip) is drawn and measured.
  TraceBase<Point> skip = MakeTrace({{{0, 0}, {0, 1023}}});
  DataMap measured;
  EXPECT_EQ(std::vector<Result>{kSuccess}, testing::RunFeatures(&skip, {"NormalizeValue"}, &measured));
  EXPECT_NE(nullptr, measured.FindModuleData<NormalizeValue::DataType>("NormalizeValue"));

  // Ink so far from the origin that its row profile would be too large to
  // allocate cannot be measured.
  TraceBase<Point> trace = MakeTrace({{{0, 0}, {0, 1 << 25}}});
  DataMap map;
  varnel::testing::HwrLogCapture log;
  EXPECT_EQ(std::vector<Result>{kFailure}, testing::RunFeatures(&trace, {"NormalizeValue"}, &map));
  EXPECT_EQ(nullptr, map.FindModuleData<NormalizeValue::DataType>("NormalizeValue"));
  bool reported = false;
  for (const std::string& line : log.lines()) {
    reported |= varnel::testing::IsReportLine(line, "feature_extractor/normalizevalue", "Run",
                                              "Error Code:0x00000001\n");
  }
  EXPECT_TRUE(reported);

  NormalizeValue module;
  EXPECT_EQ(kInvalidArgument, module.Run(nullptr, nullptr, &map));
  EXPECT_EQ(kInvalidArgument, module.Run(&trace, nullptr, nullptr));
}

}  // namespace
}  // namespace varnel::hwr
