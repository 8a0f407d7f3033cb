// Characters of a UNIPEN file drawn at another scale than the file's
// others, for the Tarvo model tools that learn from isolated characters.
//
// Some character files hold, among letters of the writer's own size,
// characters written in coordinates of their own, thousands of units across,
// each stroke beginning its own box at 0 (the ibm0 files of `unipen/`, about
// a quarter of their characters). Most of those are not the letter written:
// a character of several strokes is delineated stroke by stroke, each stroke
// a sample of the character (the bars of an E, F, H, I or T, each one long
// flat stroke; the stem alone of an N or an R; the body of an E without its
// bars), or its strokes lie on top of one another. Templates taken from them
// read any wide stroke (a one-stroke m or w) as those capitals and any
// upright one as an N, P or R. All of them are left out: keeping those of
// one stroke that are neither a bar nor a stem nor next to another piece of
// their character read fewer printed words (the kai writers' 750 against
// 760 in the first five, the held-apart writers' 1,406 against 1,450).
#ifndef HWR_TOOLS_UNIPEN_SCALE_H
#define HWR_TOOLS_UNIPEN_SCALE_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace unipen_scale {

// How many times the file's median size a character may span: a letter that
// a writer draws larger than the others is within it; the characters of
// their own coordinates lie beyond (four to ten give the same samples).
constexpr int64_t kOutOfScale = 6;

// For every sample of one file, whether it spans more than kOutOfScale times
// the median of the file's samples' larger extents (width or height).
inline std::vector<bool> OutOfScale(const std::vector<varnel::hwr::testing::UnipenSample>& samples) {
  std::vector<int64_t> extents;
  extents.reserve(samples.size());
  for (const auto& sample : samples) {
    const auto box = varnel::hwr::PointBound(sample.trace);
    extents.push_back(std::max<int64_t>(int64_t{box.right} - box.left, int64_t{box.bottom} - box.top));
  }
  std::vector<int64_t> sorted = extents;
  std::sort(sorted.begin(), sorted.end());
  const int64_t usual = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  std::vector<bool> out;
  out.reserve(extents.size());
  for (const int64_t extent : extents) out.push_back(usual > 0 && extent > kOutOfScale * usual);
  return out;
}

}  // namespace unipen_scale

#endif  // HWR_TOOLS_UNIPEN_SCALE_H
