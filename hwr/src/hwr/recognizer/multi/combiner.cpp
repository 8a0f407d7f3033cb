// Score fusion of aligned sub-recognizer lattices.
#include "hwr/src/hwr/recognizer/multi/combiner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace varnel {
namespace hwr {
namespace {

// trunc(value) as a 32-bit signed integer: saturating at the limits, 0 for a
// value that is not a number (a plain conversion would be undefined there).
int32_t TruncateToInt32(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Sorts, merges equal texts and cuts one cell's candidate list in place.
void MergeCell(const Combiner& combiner, int count, std::vector<Candidate>* list) {
  std::vector<Candidate>& candidates = *list;
  std::sort(candidates.begin(), candidates.end(), AscendingScoreCompare);

  // For each survivor i, fold every later candidate of the same text into it
  // (in list order) and close the gaps they leave, then average it once.
  size_t size = candidates.size();
  for (size_t i = 0; i < size; ++i) {
    size_t kept = i + 1;
    for (size_t j = i + 1; j < size; ++j) {
      if (candidates[j].text == candidates[i].text) {
        combiner.AddScore(candidates[j], &candidates[i]);
        continue;
      }
      if (kept != j) candidates[kept] = std::move(candidates[j]);
      ++kept;
    }
    size = kept;
    combiner.AverageScore(count, &candidates[i]);
  }
  candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(size), candidates.end());

  std::sort(candidates.begin(), candidates.end(), AscendingScoreCompare);

  // Cut at zero: a best score of 0 leaves that candidate alone with score 1;
  // otherwise the first 0 from the second place on ends the list.
  if (candidates.empty()) return;
  if (candidates.front().score == 0.0) {
    candidates.front().score = 1.0;
    candidates.erase(candidates.begin() + 1, candidates.end());
    return;
  }
  for (size_t k = 1; k < candidates.size(); ++k) {
    if (candidates[k].score == 0.0) {
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k), candidates.end());
      return;
    }
  }
}

}  // namespace

Result Combiner::Apply(const LatticeResultSet& aligned, LineLattice* lattice) const {
  if (lattice == nullptr || !IsAligned(aligned)) return kFailure;
  return Combine(aligned, lattice);
}

bool Combiner::IsAligned(const LatticeResultSet& aligned) const {
  if (aligned.Empty() || aligned[0].empty()) return false;
  const size_t count = aligned[0].size();
  for (const std::vector<TriangularMatrix<RecoBlock>>& chunk : aligned) {
    if (chunk.size() != count) return false;
    for (const TriangularMatrix<RecoBlock>& lattice : chunk) {
      if (lattice.Dimension() != chunk.front().Dimension()) return false;
    }
  }
  return true;
}

Result Combiner::Combine(const LatticeResultSet& aligned, LineLattice* lattice) const {
  lattice->clear();
  lattice->resize(aligned.Size());

  for (size_t c = 0; c < aligned.Size(); ++c) {
    const std::vector<TriangularMatrix<RecoBlock>>& chunk = aligned[c];
    const unsigned long n = chunk.empty() ? 0 : chunk.front().Dimension();
    TriangularMatrix<RecoBlock>& fused = (*lattice)[c];
    fused = TriangularMatrix<RecoBlock>(n);
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = i; j < n; ++j) {
        // Each pooled list is reserved at its final size before the copies.
        size_t total = 0;
        for (const TriangularMatrix<RecoBlock>& source : chunk)
          total += source.At(i, j).candidates.size();
        std::vector<Candidate>& pooled = fused.At(i, j).candidates;
        pooled.reserve(total);
        for (const TriangularMatrix<RecoBlock>& source : chunk) {
          const std::vector<Candidate>& from = source.At(i, j).candidates;
          pooled.insert(pooled.end(), from.begin(), from.end());
        }
      }
    }
  }

  const int count = aligned.Empty() ? 0 : static_cast<int>(aligned[0].size());
  MergeCandidates(count, lattice);
  return kSuccess;
}

void Combiner::AddScore(const Candidate& source, Candidate* target) const {
  target->score = target->score + source.score;
}

void Combiner::AverageScore(int count, Candidate* candidate) const {
  // A count of 0 gives the quotient IEEE division would (an infinity, or not
  // a number for a score of 0) without dividing by zero.
  const double quotient = count != 0 ? candidate->score / count
                                     : candidate->score * std::numeric_limits<double>::infinity();
  candidate->score = static_cast<double>(TruncateToInt32(quotient));
}

bool Combiner::MergeCandidates(int count, LineLattice* lattice) const {
  for (TriangularMatrix<RecoBlock>& matrix : *lattice) {
    for (RecoBlock& cell : matrix.cells) MergeCell(*this, count, &cell.candidates);
  }
  return true;
}

}  // namespace hwr
}  // namespace varnel
