// The last steps of the random-forest line segmenter: lines from the group
// labels, with a geometric test where neighbouring labels disagree, and the
// tidying of tiny and overlapping lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/hwr/line_segmenter/ls_features.h"
#include "hwr/src/hwr/line_segmenter/rf_line_segmenter.h"

namespace varnel {
namespace hwr {
namespace {

using Line = std::vector<StrokeCluster>;

Rect RfBox(const StrokeCluster& group) { return Trace::GetBound(group.points.GetRange()); }

int64_t RfHeight(const Rect& r) { return int64_t{r.bottom} - r.top; }
int64_t RfWidth(const Rect& r) { return int64_t{r.right} - r.left; }

// As AssembleLines reads the labels, 0 stands alone, 1 belongs with the group before, 2 with the
// group after and 3 with both.
bool JoinsNext(unsigned int label) { return label == 2 || label == 3; }

// A lone group of at most one stroke, less than 2h high and 3h wide.
bool IsLoneMark(const Line& line, int h) {
  if (line.size() != 1 || line[0].stroke_indices.size() > 1) return false;
  const Rect b = RfBox(line[0]);
  // Both limits are strict: with h 20, a box 39 high and 59 wide passes, one 40 high does not.
  return RfHeight(b) < 2 * int64_t{h} && RfWidth(b) < 3 * int64_t{h};
}

void AppendPoints(const Line& line, TraceBase<Point>* trace) {
  for (const StrokeCluster& g : line) {
    for (const Point& p : g.points) trace->PushBack(p);
  }
}

}  // namespace

// Walks the groups in order with one open line. At the start of each step the open line ends with
// group i, placed there by the label before it; where that label and group i's own disagree,
// geometry decides. Labels 2, 0, 1 put groups 0 and 1 together if they fit, close that line, and
// then reopen it for group 2 if that fits as well.
bool RfLineSegmenter::AssembleLines(int h, const std::vector<std::vector<StrokeCluster>>& triples,
                                    const std::vector<int>& labels,
                                    std::vector<std::vector<StrokeCluster>>* lines) {
  if (labels.empty()) return false;
  // Empty labels leave the output untouched, whereas the failures below leave it empty.
  lines->clear();
  const size_t n = labels.size();
  if (triples.size() < n) return false;
  for (const auto& t : triples) {
    if (t.size() < 3) return false;
  }
  for (int label : labels) {
    // The forest has four classes; anything else cannot be read.
    if (static_cast<unsigned int>(label) > 3) return false;
  }
  auto g = [&](size_t i) -> const StrokeCluster& { return triples[i][1]; };
  auto L = [&](size_t i) { return static_cast<unsigned int>(labels[i]); };

  Line open;
  auto close = [&]() {
    lines->push_back(open);
    open.clear();
  };
  // Splits off the open line's groups before its last one (group i) when
  // group i does not fit them.
  auto split_unless_fits = [&](size_t i) {
    if (open.size() < 2) return;
    // Group i is left out of the box it is tested against; otherwise it would always overlap it.
    Line rest(open.begin(), open.end() - 1);
    if (!FitsLine(h, rest, g(i))) {
      lines->push_back(std::move(rest));
      open.assign(1, g(i));
    }
  };
  // Reopens the last closed line with group i when it fits it.
  auto reopen_if_fits = [&](size_t i) {
    if (lines->empty() || !FitsLine(h, lines->back(), g(i))) return;
    // Overwriting the open line loses nothing, because at this point it holds just group i, which
    // is added again below.
    open = std::move(lines->back());
    lines->pop_back();
    open.push_back(g(i));
  };

  open.push_back(g(0));
  if (n == 1) {
    close();
    return true;
  }
  if (JoinsNext(L(0))) {
    open.push_back(g(1));
  } else {
    close();
    open.push_back(g(1));
  }

  for (size_t i = 1; i + 1 < n; ++i) {
    const unsigned int p = L(i - 1);
    const unsigned int c = L(i);
    if (JoinsNext(p)) {
      // Both labels agree that group i ends the line, so no geometry is needed.
      if (c == 1) {
        close();
        open.push_back(g(i + 1));
        continue;
      }
      if (c == 3) {
        open.push_back(g(i + 1));
        continue;
      }
      // The label before wants group i in its line, but labels 0 and 2 deny a link backwards.
      split_unless_fits(i);
      if (c == 0) close();
      open.push_back(g(i + 1));
    } else {
      if (c == 0) {
        close();
        open.push_back(g(i + 1));
        continue;
      }
      if (c == 2) {
        open.push_back(g(i + 1));
        continue;
      }
      // The reverse conflict: the line was closed before group i, yet labels 1 and 3 claim a link
      // backwards.
      reopen_if_fits(i);
      if (c == 1) close();
      open.push_back(g(i + 1));
    }
  }

  const unsigned int p = L(n - 2);
  const unsigned int c = L(n - 1);
  // The last group has no successor, so only its link to the group before is settled.
  if ((c == 0 || c == 2) && JoinsNext(p)) {
    split_unless_fits(n - 1);
  } else if ((c == 1 || c == 3) && !JoinsNext(p)) {
    reopen_if_fits(n - 1);
  }
  close();
  return true;
}

bool RfLineSegmenter::TidyLines(int h, std::vector<std::vector<StrokeCluster>>* lines) {
  if (lines->size() < 2) return true;
  const int64_t H = h;

  // A tiny first line joins the line after it, at its front.
  {
    const Line& first = (*lines)[0];
    size_t strokes = 0;
    for (const StrokeCluster& g : first) strokes += g.stroke_indices.size();
    Rect box;
    GetGroupsBound(first, &box);
    if (first.size() <= 2 && strokes <= 2 && RfHeight(box) < 3 * H && RfWidth(box) < 5 * H) {
      Line& second = (*lines)[1];
      // The groups are copied before the erase, which shifts the lines and would make both
      // references name other content.
      second.insert(second.begin(), first.begin(), first.end());
      lines->erase(lines->begin());
    }
  }

  // A lone mark between two lines joins the nearer one (the lower one on a
  // tie).
  size_t k = 1;
  while (k + 1 < lines->size()) {
    if (!IsLoneMark((*lines)[k], h)) {
      ++k;
      continue;
    }
    // A copy, since the line that holds the mark is erased below.
    const StrokeCluster mark = (*lines)[k][0];
    const Rect box = RfBox(mark);
    Rect above;
    Rect below;
    GetGroupsBound((*lines)[k - 1], &above);
    GetGroupsBound((*lines)[k + 1], &below);
    // With a mark at rows 50 to 55, a line above ending at 42 and one below starting at 60, the
    // distances are 8 and 5, so the mark goes down.
    const int64_t up = std::llabs(int64_t{box.top} - above.bottom);
    const int64_t down = std::llabs(int64_t{below.top} - box.bottom);
    if (up < down) {
      (*lines)[k - 1].push_back(mark);
    } else {
      Line& next = (*lines)[k + 1];
      next.insert(next.begin(), mark);
    }
    // k stays put, because it now names the line that followed the mark.
    lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(k));
  }

  // A lone mark as the last line joins the line before it.
  if (lines->size() >= 2 && IsLoneMark(lines->back(), h)) {
    // Copied before pop_back destroys the line it lives in.
    const StrokeCluster mark = lines->back()[0];
    lines->pop_back();
    lines->back().push_back(mark);
  }

  // Consecutive lines that share their writing band become one.
  TraceBase<Point> x;
  // x holds the points of line j throughout the loop.
  AppendPoints((*lines)[0], &x);
  size_t j = 0;
  while (j + 1 < lines->size()) {
    TraceBase<Point> y;
    AppendPoints((*lines)[j + 1], &y);
    if (AreSameLine(h, x, y)) {
      Line& line = (*lines)[j];
      line.insert(line.end(), (*lines)[j + 1].begin(), (*lines)[j + 1].end());
      lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(j) + 1);
      // After a merge j does not move, so the grown line is compared with the next one too.
      for (const Point& p : y) x.PushBack(p);
    } else {
      x = std::move(y);
      ++j;
    }
  }
  return true;
}

bool RfLineSegmenter::FitsLine(int h, const std::vector<StrokeCluster>& line,
                               const StrokeCluster& group) {
  if (line.empty()) return false;
  Rect box;
  GetGroupsBound(line, &box);
  return CheckVerticalOverlap(h, box, RfBox(group), 0.5);
}

bool RfLineSegmenter::GetGroupsBound(const std::vector<StrokeCluster>& groups, Rect* box) {
  if (groups.empty()) {
    *box = Rect{};
    return true;
  }
  *box = RfBox(groups[0]);
  for (size_t i = 1; i < groups.size(); ++i) {
    const Rect b = RfBox(groups[i]);
    box->left = std::min(box->left, b.left);
    box->top = std::min(box->top, b.top);
    box->right = std::max(box->right, b.right);
    box->bottom = std::max(box->bottom, b.bottom);
  }
  return true;
}

// Accepts boxes that share enough rows, measured against the shorter one, when a's right edge is
// less than 4h from b's left edge. With h 20 and ratio 0.5, rows 0 to 40 and 25 to 45 share 15 of
// 20 and pass if that distance is under 80.
bool RfLineSegmenter::CheckVerticalOverlap(int h, const Rect& a, const Rect& b, double ratio) {
  if (a.bottom <= b.top || a.top >= b.bottom) return false;
  const int64_t m = std::min(RfHeight(b), RfHeight(a));
  const int64_t o = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  const int64_t dx = int64_t{a.right} - b.left;
  const int64_t H = h;
  if (static_cast<double>(std::llabs(o)) >= static_cast<double>(m) * ratio &&
      std::llabs(dx) < 4 * H) {
    return true;
  }
  // What failed above gets a second chance if the shorter box is under half of h and lies wholly
  // within the other's rows; the horizontal distance no longer matters then.
  if (static_cast<double>(m) >= static_cast<double>(h) * 0.5) return false;
  return m < 4 * H && m == std::llabs(o);
}

// Compares trimmed bands instead of full boxes, so thin strokes reaching far up or down count
// little.
bool RfLineSegmenter::AreSameLine(int h, const TraceBase<Point>& x, const TraceBase<Point>& y) {
  const Rect bx = Trace::GetBound(x.GetRange());
  const Rect by = Trace::GetBound(y.GetRange());
  int tx = 0;
  int bx_row = 0;
  int ty = 0;
  int by_row = 0;
  if (GetTrimmedRowBand(x, &tx, &bx_row) != kSuccess ||
      GetTrimmedRowBand(y, &ty, &by_row) != kSuccess) {
    return false;
  }
  if (bx_row <= ty || tx >= by_row) return false;
  const int64_t o = int64_t{std::min(bx_row, by_row)} - std::max(tx, ty);
  // One band lies inside the other, which is enough whatever the columns.
  if (std::llabs(o) == std::min(int64_t{bx_row} - tx, int64_t{by_row} - ty)) return true;
  // With h 20, bands 10 to 30 and 18 to 40 share 12 rows, more than 10, and go on to the column
  // tests.
  if (static_cast<double>(std::llabs(o)) <= static_cast<double>(h) * 0.5) return false;
  if (std::max(bx.left, by.left) < std::min(bx.right, by.right)) return true;
  const int64_t e = int64_t{bx.right} - by.left;
  // Reached when the boxes share no columns. If y lies to the right, the gap must be smaller than
  // x's own width: x from 0 to 100 accepts a start at 180 but not at 210. If y lies to the left,
  // its left edge must be less than 4h before x's right edge.
  return e < 4 * int64_t{h} && e > int64_t{bx.left} - bx.right;
}

}  // namespace hwr
}  // namespace varnel
