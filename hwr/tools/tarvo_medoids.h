// Representative templates of a group of inks: the Tarvo matcher's distance
// between two inks of the same stroke count, k medoids of a group under it
// (k-means++ seeding with the caller's generator, then alternating
// assignment and medoid update), and the templates' borders between
// characters refined on training samples (learning vector quantization,
// LVQ2.1), for the template model tools.
#ifndef HWR_TOOLS_TARVO_MEDOIDS_H
#define HWR_TOOLS_TARVO_MEDOIDS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo_medoids {

// The shapes of one ink as the matcher sees them.
struct Pattern {
  int strokes = 0;
  std::vector<tarvo::STROKE_SHAPE> shapes;
};

// The matcher's distance between two patterns of the same stroke count.
template <class P>
uint32_t Distance(const P& a, const P& b) {
  uint32_t total = 0;
  for (int k = 0; k < a.strokes; ++k) {
    if (a.shapes[k].unCoordBytes != b.shapes[k].unCoordBytes) return tarvo::kWorstScore;
    total += tarvo::EFEATURE_GetStrokeDistance(&a.shapes[k], &b.shapes[k].udPoint[0].x,
                                               a.shapes[k].unCoordBytes);
  }
  return std::min<uint32_t>(total, tarvo::kWorstScore);
}

// Indices of at most k medoids of the group, ascending (all of them when the
// group holds no more than k).
template <class P>
std::vector<size_t> Medoids(const std::vector<P>& group, size_t k, std::mt19937* random) {
  const size_t n = group.size();
  if (n <= k) {
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i) all[i] = i;
    return all;
  }
  std::vector<std::vector<uint32_t>> d(n, std::vector<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) d[i][j] = d[j][i] = Distance(group[i], group[j]);
  }
  // k-means++ seeding, then alternate assignment and medoid update.
  std::vector<size_t> centres{std::uniform_int_distribution<size_t>(0, n - 1)(*random)};
  while (centres.size() < k) {
    std::vector<double> weight(n);
    for (size_t i = 0; i < n; ++i) {
      uint32_t best = UINT32_MAX;
      for (size_t c : centres) best = std::min(best, d[i][c]);
      weight[i] = static_cast<double>(best) * best;
    }
    std::discrete_distribution<size_t> pick(weight.begin(), weight.end());
    centres.push_back(pick(*random));
  }
  for (int round = 0; round < 20; ++round) {
    std::vector<std::vector<size_t>> members(k);
    for (size_t i = 0; i < n; ++i) {
      size_t best = 0;
      for (size_t c = 1; c < k; ++c) {
        if (d[i][centres[c]] < d[i][centres[best]]) best = c;
      }
      members[best].push_back(i);
    }
    bool changed = false;
    for (size_t c = 0; c < k; ++c) {
      if (members[c].empty()) continue;
      size_t bestMember = centres[c];
      uint64_t bestCost = UINT64_MAX;
      for (size_t m : members[c]) {
        uint64_t cost = 0;
        for (size_t o : members[c]) cost += d[m][o];
        if (cost < bestCost) {
          bestCost = cost;
          bestMember = m;
        }
      }
      changed = changed || bestMember != centres[c];
      centres[c] = bestMember;
    }
    if (!changed) break;
  }
  std::sort(centres.begin(), centres.end());
  centres.erase(std::unique(centres.begin(), centres.end()), centres.end());
  return centres;
}

// For every group of the map (key -> patterns) with at least two patterns
// (a writing style seen once is left out), calls write(key, pattern) for
// each of its medoids, at most perClass and about a third of the group.
// Returns the number of calls.
template <class Groups, class Write>
size_t ForEachRepresentative(const Groups& groups, size_t perClass, std::mt19937* random, Write write) {
  size_t written = 0;
  for (const auto& [key, group] : groups) {
    if (group.size() < 2) continue;
    const size_t k = std::max<size_t>(1, std::min(perClass, (group.size() + 2) / 3));
    for (size_t index : Medoids(group, k, random)) {
      write(key, group[index]);
      ++written;
    }
  }
  return written;
}

// How RefineBorders moves the templates.
struct BorderSettings {
  int passes = 5;        // passes over the samples, each in a new order
  double rate = 0.1;     // share of the way a template moves, falling to 0 over the passes
  double window = 0.4;   // a sample is at a border when d1 / d2 > (1 - window) / (1 + window)
};

// Refines templates of one stroke count and dot-stroke signature on the
// training samples of that group: for each sample in turn, the nearest
// template of its own class and the nearest of another class; where the
// sample lies near the border between them (the ratio of their distances,
// each the root of the matcher's sum of squared coordinate differences,
// within the window), the first moves toward the sample and the second away
// from it. Coordinates are kept as reals during the passes and rounded into
// the templates' points (0 to 255) at the end. `sameClass(a, b)` says whether
// two codes are one class (a case-alike letter and its other case, a digit
// and its look-alike letter). Returns the number of moves.
template <class P, class SameClass>
size_t RefineBorders(const std::vector<P*>& templates, const std::vector<const P*>& samples,
                     const BorderSettings& settings, std::mt19937* random, SameClass sameClass) {
  if (templates.empty() || samples.empty()) return 0;
  const int strokes = templates[0]->strokes;
  const size_t dims = static_cast<size_t>(strokes) * 2 * tarvo::kShapePoints;
  auto flat = [&](const P& p, std::vector<double>* out) {
    out->assign(dims, 0.0);
    for (int k = 0; k < strokes; ++k) {
      for (int q = 0; q < p.shapes[k].unCoordBytes / 2 && q < tarvo::kShapePoints; ++q) {
        (*out)[static_cast<size_t>(k * 2 * tarvo::kShapePoints + q * 2)] = p.shapes[k].udPoint[q].x;
        (*out)[static_cast<size_t>(k * 2 * tarvo::kShapePoints + q * 2 + 1)] = p.shapes[k].udPoint[q].y;
      }
    }
  };
  std::vector<std::vector<double>> w(templates.size());
  for (size_t m = 0; m < templates.size(); ++m) flat(*templates[m], &w[m]);
  std::vector<std::vector<double>> points(samples.size());
  for (size_t k = 0; k < samples.size(); ++k) flat(*samples[k], &points[k]);
  // The samples' order, drawn anew each pass.
  std::vector<size_t> order(samples.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  const double border = (1.0 - settings.window) / (1.0 + settings.window);
  size_t moves = 0;
  for (int pass = 0; pass < settings.passes; ++pass) {
    const double rate = settings.rate * (1.0 - static_cast<double>(pass) / settings.passes);
    std::shuffle(order.begin(), order.end(), *random);
    for (const size_t k : order) {
      const P* sample = samples[k];
      const std::vector<double>& x = points[k];
      double near = HUGE_VAL, other = HUGE_VAL;
      size_t nearAt = templates.size(), otherAt = templates.size();
      for (size_t m = 0; m < templates.size(); ++m) {
        double d = 0;
        for (size_t t = 0; t < dims; ++t) d += (x[t] - w[m][t]) * (x[t] - w[m][t]);
        if (sameClass(templates[m]->code, sample->code)) {
          if (d < near) {
            near = d;
            nearAt = m;
          }
        } else if (d < other) {
          other = d;
          otherAt = m;
        }
      }
      if (nearAt == templates.size() || otherAt == templates.size()) continue;
      const double a = std::sqrt(near), b = std::sqrt(other);
      if (std::min(a / std::max(b, 1e-9), b / std::max(a, 1e-9)) <= border) continue;
      for (size_t t = 0; t < dims; ++t) {
        w[nearAt][t] += rate * (x[t] - w[nearAt][t]);
        w[otherAt][t] -= rate * (x[t] - w[otherAt][t]);
      }
      ++moves;
    }
  }
  for (size_t m = 0; m < templates.size(); ++m) {
    P& p = *templates[m];
    for (int k = 0; k < strokes; ++k) {
      for (int q = 0; q < p.shapes[k].unCoordBytes / 2 && q < tarvo::kShapePoints; ++q) {
        const double* at = &w[m][static_cast<size_t>(k * 2 * tarvo::kShapePoints + q * 2)];
        p.shapes[k].udPoint[q].x = static_cast<uint8_t>(std::clamp(std::lround(at[0]), 0L, 255L));
        p.shapes[k].udPoint[q].y = static_cast<uint8_t>(std::clamp(std::lround(at[1]), 0L, 255L));
      }
    }
  }
  return moves;
}

}  // namespace tarvo_medoids

#endif  // HWR_TOOLS_TARVO_MEDOIDS_H
