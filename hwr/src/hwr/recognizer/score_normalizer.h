// Score normalisers: map an engine's raw scores onto the common candidate
// score scale. The linear one maps the raw range [bound, origin] (or
// [origin, bound] when reversed) linearly and answers fixed values outside.
#ifndef HWR_SRC_HWR_RECOGNIZER_SCORE_NORMALIZER_H
#define HWR_SRC_HWR_RECOGNIZER_SCORE_NORMALIZER_H

#include "hwr/src/base/port/memory.h"

namespace varnel {

template <class T>
class AbstractScoreNormalizer : public BuiltinBase {
 public:
  ~AbstractScoreNormalizer() override = default;
  virtual T Normalize(T raw) const = 0;
};

template <class T>
class LinearScoreNormalizer : public AbstractScoreNormalizer<T> {
 public:
  LinearScoreNormalizer(T scale, T raw_origin, T raw_bound, T origin, T beyond_origin, T beyond_bound,
                        bool reversed)
      : scale_(scale),
        raw_origin_(raw_origin),
        raw_bound_(raw_bound),
        origin_(origin),
        beyond_origin_(beyond_origin),
        beyond_bound_(beyond_bound),
        reversed_(reversed) {}
  ~LinearScoreNormalizer() override = default;

  // Past the origin: beyond_origin; past the bound: beyond_bound; otherwise
  // (raw - raw_origin) * scale / 5000 + origin.
  T Normalize(T x) const override {
    if (!reversed_) {
      if (x > raw_origin_) return beyond_origin_;
      if (x < raw_bound_) return beyond_bound_;
    } else {
      if (x < raw_origin_) return beyond_origin_;
      if (x > raw_bound_) return beyond_bound_;
    }
    return (x - raw_origin_) * scale_ / T(5000.0) + origin_;
  }

 private:
  T scale_;
  T raw_origin_;
  T raw_bound_;
  T origin_;
  T beyond_origin_;
  T beyond_bound_;
  bool reversed_;
};

}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_SCORE_NORMALIZER_H
