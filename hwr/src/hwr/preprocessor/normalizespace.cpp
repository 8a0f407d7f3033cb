/*
 * Fits ink to a target rectangle in integer arithmetic, with scales and offsets held in
 * thousandths. Transform measures the box once, lets one fitting rule choose a scale and an offset
 * per axis, and applies (scale * p + offset) / 1000 to the points. The optional snaps measure the
 * box again, since they work on the moved ink. Removal of repeated points comes last, because
 * rounding can merge neighbours, and the finished mapping is chained into the caller's only after
 * that.
 */
#include "hwr/src/hwr/preprocessor/normalizespace.h"

#include <cstdlib>

#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace {

using preprocess::IsAttrib;

// Signed 32-bit arithmetic with wrap-around, written on unsigned values.
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
int32_t Mul(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
int32_t Add(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// Truncating division; the one quotient that does not fit (INT32_MIN / -1)
// wraps like the rest.
int32_t Div(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(int64_t{a} / b)); }

struct Box {
  int32_t l = 0, t = 0, r = 0, b = 0;
};

Box Bound(const TraceBase<Point>& trace) {
  Rect rect;
  preprocess::GetPointBound(trace, &rect);
  return Box{rect.left, rect.top, rect.right, rect.bottom};
}

// The entry of values[0 .. count) nearest to `v` (first on ties), 0 when
// there is none.
int32_t Nearest(const int32_t* values, int32_t count, int32_t v) {
  // Without a list the answer is 0: the height snap then draws all points to the centre of the
  // box, and the bottom snap moves the bottom to y = 0.
  if (values == nullptr || count <= 0) return 0;
  int32_t best = values[0];
  // Distances are taken in 64 bits, since the difference of two 32-bit values may not fit in 32.
  int64_t best_distance = std::llabs(int64_t{values[0]} - v);
  for (int32_t i = 1; i < count; ++i) {
    const int64_t d = std::llabs(int64_t{values[i]} - v);
    if (d < best_distance) {
      best_distance = d;
      best = values[i];
    }
  }
  return best;
}

}  // namespace

NormalizeSpace::NormalizeSpace() = default;
NormalizeSpace::~NormalizeSpace() = default;

Result NormalizeSpace::Process(Trace* trace, TraceMapper* backup) {
  trace_mapper_.Reset(*trace);
  return Transform(trace, &trace_mapper_, backup);
}

Result NormalizeSpace::ProcessUnmapped(Trace* trace) {
  trace_mapper_.Clear();
  return Transform(trace, nullptr, nullptr);
}

// A null mapping must come with a null backup, because Compose reads *mapping.
Result NormalizeSpace::Transform(Trace* trace, TraceMapper* mapping, TraceMapper* backup) {
  // Nothing asked: the ink stays as it is (a step made by name runs with
  // the defaults and must not fail every line).
  if (option_ == 0) {
    if (backup != nullptr) backup->Compose(*mapping);
    return kSuccess;
  }
  const uint32_t o = option_;
  const Box box = Bound(*trace);
  const int32_t L = box.l, T = box.t, R = box.r, B = box.b;
  const int32_t W = Sub(R, L), H = Sub(B, T);
  const int32_t cx = Div(Add(L, R), 2), cy = Div(Add(T, B), 2);
  const int32_t tL = target_rect_.left, tT = target_rect_.top;
  const int32_t tR = target_rect_.right, tB = target_rect_.bottom;
  const int32_t rT = reference_rect_.top, rB = reference_rect_.bottom;
  // Target sides in thousandths, so that dividing by a source side gives the scale directly: the
  // default side of 100 gives 100000, and ink 400 wide gets 250.
  const int32_t target_w = Mul(Sub(tR, tL), 1000);
  const int32_t target_h = Mul(Sub(tB, tT), 1000);

  int32_t sx = 0, sy = 0, ox = 0, oy = 0;
  // The rules are tried in a fixed order and the first match wins: core height, then reference,
  // then width and height. This one puts the left edge at x = 1 and only adds 1 to the scaled y. A
  // core height of 0 gives scale 0 and sends all points to (1, 1).
  if ((o & kScaleToCoreHeight) != 0) {
    int hc = 0;
    if (GetCoreHeight(*trace, &hc) != kSuccess) return PREPROCESS_RUN_FAILURE(kFailure);
    const int32_t s = hc == 0 ? 0 : Div(target_h, hc);
    sx = sy = s;
    ox = Sub(1000, Mul(s, L));
    oy = 1000;
  } else if ((o & (kFitReferenceBottom | kFitReferenceCenter)) != 0) {
    // The reference height, not the ink's own, sets the scale, so lines sharing a reference keep
    // their relative sizes. If both bits are set the bottom rule wins: it puts the ink's middle x
    // on the target's right edge and the reference bottom on the target's bottom.
    const int32_t s = rB == rT ? 0 : Div(target_h, Sub(rB, rT));
    sx = sy = s;
    if ((o & kFitReferenceBottom) != 0) {
      ox = Sub(Mul(tR, 1000), Mul(s, cx));
      oy = Sub(Mul(tB, 1000), Mul(s, rB));
    } else {
      ox = Sub(Mul(Div(Add(tL, tR), 2), 1000), Mul(s, cx));
      oy = Sub(Mul(Div(Add(tT, tB), 2), 1000), Mul(s, cy));
    }
  } else if ((o & (kScaleToWidth | kScaleToHeight)) != 0) {
    // ax and ay are the scaled source position that has to land on the target's bottom right
    // corner.
    int32_t ax = 0, ay = 0;
    const bool both = (o & kScaleToHeight) != 0;
    if ((o & kKeepStraightTraceSize) != 0 && IsStraightTrace(*trace)) {
      sx = sy = 1000;
      ax = Mul(R, 1000);
      ay = Mul(B, 1000);
    } else if ((o & kScaleToWidth) != 0) {
      // Ink without width cannot be divided by W, so its x scale stays at 1000; only the height
      // may still be fitted.
      if (W == 0) {
        const int32_t v = both && H != 0 ? Div(target_h, H) : 0;
        sx = sy = 1000;
        ax = Mul(R, 1000);
        if (!both || (H != 0 && v == 0)) {
          ay = Mul(cy, 1000);
        } else if (H == 0) {
          ay = Mul(B, 1000);
        } else {
          sy = v;
          ay = Mul(v, B);
        }
      } else {
        const int32_t u = Div(target_w, W);
        if (!both) {
          sx = sy = u;
          ax = Mul(u, R);
          ay = Mul(u, cy);
        } else if (H != 0) {
          const int32_t v = Div(target_h, H);
          // A side over 1000 times the target's truncates to scale 0, as 100000 / 200000 does. The
          // other axis then supplies the scale for both, instead of flattening the ink.
          if (u == 0) {
            sx = sy = v;
            ax = Mul(v, cx);
            ay = Mul(v, B);
          } else if (v == 0) {
            sx = sy = u;
            ax = Mul(u, R);
            ay = Mul(u, cy);
          } else {
            // The axes are stretched independently: 400 by 50 units with the default target gives
            // sx = 250 and sy = 2000.
            sx = u;
            sy = v;
            ax = Mul(u, R);
            ay = Mul(v, B);
          }
        } else if (u == 0) {
          sx = sy = 1000;
          ax = Mul(cx, 1000);
          ay = Mul(B, 1000);
        } else {
          sx = u;
          sy = 1000;
          ax = Mul(u, R);
          ay = Mul(B, 1000);
        }
      }
    } else if (H == 0) {
      sx = sy = 1000;
      ax = Mul(cx, 1000);
      ay = Mul(B, 1000);
    } else {
      const int32_t v = Div(target_h, H);
      sx = sy = v;
      ax = Mul(v, cx);
      ay = Mul(v, B);
    }
    // With x from 0 to 400 and u = 250, ax is 100000 and ox 200000, so the edges land on 200 and
    // 300.
    ox = Sub(Mul(tR, 1000), ax);
    oy = Sub(Mul(tB, 1000), ay);
  }
  // No rule bit: sx = sy = ox = oy = 0, every point goes to (0, 0).

  for (Point& p : *trace) {
    if (IsAttrib(p)) continue;
    p.x = Div(Add(Mul(sx, p.x), ox), 1000);
    p.y = Div(Add(Mul(sy, p.y), oy), 1000);
  }

  if ((o & kSnapHeight) != 0 && !trace->Empty()) {
    const Box b2 = Bound(*trace);
    const int32_t h2 = Sub(b2.b, b2.t);
    if (h2 != 0) {
      const int32_t c2x = Div(Add(b2.l, b2.r), 2), c2y = Div(Add(b2.t, b2.b), 2);
      // Scales both axes about the centre of the box. A height of 90 with the list 80, 120 gives s
      // = 888 and keep = 112, the share of the centre in each new coordinate.
      const int32_t s = Div(Mul(Nearest(height_values_, height_value_count_, h2), 1000), h2);
      const int32_t keep = Sub(1000, s);
      for (Point& p : *trace) {
        if (IsAttrib(p)) continue;
        p.x = Div(Add(Mul(keep, c2x), Mul(s, p.x)), 1000);
        p.y = Div(Add(Mul(keep, c2y), Mul(s, p.y)), 1000);
      }
    }
  }

  if ((o & kSnapBottom) != 0) {
    // Measured after the height snap, which moves the bottom as well.
    const int32_t b = Bound(*trace).b;
    const int32_t shift = Sub(Nearest(bottom_values_, bottom_value_count_, b), b);
    for (Point& p : *trace) {
      if (!IsAttrib(p)) p.y = Add(p.y, shift);
    }
  }

  if ((o & kKeepDuplicatePoints) == 0) RemoveDuplicatePoints(trace, mapping);
  if (backup != nullptr) backup->Compose(*mapping);
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel

namespace varnel {
namespace hwr {

Result NormalizeSpace::Run(TraceBase<Point>* trace, DataMap* data) {
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&] {
    return Process(trace, preprocess::FindBackupMapper(data));
  });
}

}  // namespace hwr
}  // namespace varnel
