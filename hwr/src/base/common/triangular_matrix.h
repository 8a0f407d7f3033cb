// varnel::TriangularMatrix<T>: a symmetric n x n matrix stored as its upper
// triangle. Cell (i, j) is the same cell as (j, i); with m = min(i, j) and
// M = max(i, j) it lives at index m*n - m(m+1)/2 + M of `cells`, which holds
// exactly n(n+1)/2 cells.
#ifndef HWR_SRC_BASE_COMMON_TRIANGULAR_MATRIX_H
#define HWR_SRC_BASE_COMMON_TRIANGULAR_MATRIX_H

#include <stdexcept>
#include <vector>

namespace varnel {

template <class T>
class TriangularMatrix {
 public:
  // A matrix of dimension n with n(n+1)/2 default cells.
  explicit TriangularMatrix(unsigned long dimension = 0)
      : n(dimension), cells(dimension * (dimension + 1) / 2) {}
  TriangularMatrix(const TriangularMatrix&) = default;
  TriangularMatrix& operator=(const TriangularMatrix&) = default;
  TriangularMatrix(TriangularMatrix&&) noexcept = default;
  TriangularMatrix& operator=(TriangularMatrix&&) noexcept = default;
  virtual ~TriangularMatrix() = default;

  // Index of cell (i, j) in `cells` (unsigned arithmetic; not checked).
  static unsigned long Index(unsigned long n, unsigned long i, unsigned long j) {
    const unsigned long m = i < j ? i : j;
    const unsigned long big = i < j ? j : i;
    return m * n - m * (m + 1) / 2 + big;
  }

  // Cell (i, j). Throws std::out_of_range("vector") when i or j is not below
  // the dimension or the index lies outside the cell list.
  T& At(unsigned long i, unsigned long j) { return cells[Checked(i, j)]; }
  const T& At(unsigned long i, unsigned long j) const { return cells[Checked(i, j)]; }

  unsigned long Dimension() const { return n; }

  unsigned long n;       // number of segments
  std::vector<T> cells;  // n(n+1)/2 cells, upper triangle row by row

 private:
  unsigned long Checked(unsigned long i, unsigned long j) const {
    // A row or column past the dimension would alias another cell through
    // the index formula, so it is refused like an index past the cells.
    const unsigned long index = Index(n, i, j);
    if (i >= n || j >= n || index >= cells.size()) throw std::out_of_range("vector");
    return index;
  }
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_TRIANGULAR_MATRIX_H
