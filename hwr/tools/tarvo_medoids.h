// Representative templates of a group of inks: the Tarvo matcher's distance
// between two inks of the same stroke count, and k medoids of a group under
// it (k-means++ seeding with the caller's generator, then alternating
// assignment and medoid update), for the template model tools.
#ifndef HWR_TOOLS_TARVO_MEDOIDS_H
#define HWR_TOOLS_TARVO_MEDOIDS_H

#include <algorithm>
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

}  // namespace tarvo_medoids

#endif  // HWR_TOOLS_TARVO_MEDOIDS_H
