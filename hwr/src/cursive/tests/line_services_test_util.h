// Replaceable line services for the extractor tests: an extractor type
// wrapped in ServicedExtractor runs the skew correction, core band and
// baseline detection the test sets, and the engine's own where it sets none.
#ifndef HWR_SRC_CURSIVE_TESTS_LINE_SERVICES_TEST_UTIL_H
#define HWR_SRC_CURSIVE_TESTS_LINE_SERVICES_TEST_UTIL_H

#include <functional>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"

namespace varnel::hwr::cursive {

struct LineServices {
  std::function<void(TraceBase<Point>* trace)> correct_skew;
  std::function<void(const TraceBase<Point>& trace, int min_height, Pair<int, int>* band)>
      get_core_band;
  std::function<void(const TraceBase<Point>& input, TraceBase<Point>* output,
                     Pair<int, int>* band)>
      detect_baseline;
};

template <class Base>
class ServicedExtractor : public Base {
 public:
  using Base::Base;
  using Trace = TraceBase<Point>;

  void SetLineServices(const LineServices& services) { services_ = services; }

  void CorrectSkew(Trace* trace, TraceMapper* mapper = nullptr) const override {
    if (services_.correct_skew) {
      services_.correct_skew(trace);
    } else {
      Base::CorrectSkew(trace, mapper);
    }
  }
  void GetCoreBand(const Trace& trace, int min_height, Pair<int, int>* band) const override {
    if (services_.get_core_band) {
      services_.get_core_band(trace, min_height, band);
    } else {
      Base::GetCoreBand(trace, min_height, band);
    }
  }
  void DetectBaseline(const Trace& input, Trace* output, Pair<int, int>* band) const override {
    if (services_.detect_baseline) {
      services_.detect_baseline(input, output, band);
    } else {
      Base::DetectBaseline(input, output, band);
    }
  }

 private:
  LineServices services_;
};

}  // namespace varnel::hwr::cursive

#endif  // HWR_SRC_CURSIVE_TESTS_LINE_SERVICES_TEST_UTIL_H
