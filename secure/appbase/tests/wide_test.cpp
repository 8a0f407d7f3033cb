// The pair form of the 128-bit integers (used by the 32-bit ARM build of the
// library image) against the compiler's own 128-bit type, on the values the
// limb arithmetic produces: products of 64-bit limbs, carries, signed
// products and shifts, with the extremes of each half.
#include "secure/appbase/bignum/wide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using sekra_detail::wide128;
using W = wide128<false>;
using S = wide128<true>;
using U = unsigned __int128;
using I = __int128;

U native(W w) { return (static_cast<U>(w.hi) << 64) | w.lo; }
I native(S w) { return static_cast<I>((static_cast<U>(w.hi) << 64) | w.lo); }

std::vector<uint64_t> limbs() {
  std::vector<uint64_t> v = {0, 1, 2, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull, 0x100000000ull,
                             0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                             0xFFFFFFFF00000001ull, 0x3FFFFFFFFFFFFFFFull};
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < 40; ++i) v.push_back(rng());
  return v;
}

TEST(Wide128, UnsignedLimbArithmeticMatchesTheCompilersType) {
  const std::vector<uint64_t> v = limbs();
  for (uint64_t a : v) {
    for (uint64_t b : v) {
      const W p = static_cast<W>(a) * b;
      ASSERT_EQ(native(p), static_cast<U>(a) * b) << a << " * " << b;
      const uint64_t c = a ^ 0x5555555555555555ull;
      // Multiply-accumulate of the column loops: a * b + c + carry.
      const W acc = static_cast<W>(a) * b + c + static_cast<uint64_t>(p >> 64);
      ASSERT_EQ(native(acc), static_cast<U>(a) * b + c + static_cast<uint64_t>(static_cast<U>(a) * b >> 64));
      const W full = (static_cast<W>(a) << 64) | b;
      const U nfull = (static_cast<U>(a) << 64) | b;
      ASSERT_EQ(native(full * full), nfull * nfull);
      ASSERT_EQ(native(full - p), nfull - static_cast<U>(a) * b);
      ASSERT_EQ(native(full + p), nfull + static_cast<U>(a) * b);
      ASSERT_EQ(native(full & W(b)), nfull & b);
      for (int n : {0, 1, 31, 32, 63, 64, 65, 100, 127}) {
        ASSERT_EQ(native(full >> n), nfull >> n) << n;
        ASSERT_EQ(native(full << n), nfull << n) << n;
      }
      ASSERT_EQ(static_cast<uint64_t>(full), static_cast<uint64_t>(nfull));
      ASSERT_EQ(static_cast<unsigned char>((static_cast<W>(a) - b - 1) >> 64 & 1u),
                static_cast<unsigned char>((static_cast<U>(a) - b - 1) >> 64 & 1u));
    }
  }
}

TEST(Wide128, SignedProductsAndArithmeticShiftMatchTheCompilersType) {
  const std::vector<uint64_t> v = limbs();
  for (uint64_t ua : v) {
    for (uint64_t ub : v) {
      const int64_t a = static_cast<int64_t>(ua), b = static_cast<int64_t>(ub);
      // The division steps' sums: signed 64 x 64 products added up (the
      // reference sums wrap as unsigned values, the signed type may not).
      S s = static_cast<S>(a) * b;
      const U p = static_cast<U>(static_cast<I>(a) * b);
      ASSERT_EQ(native(s), static_cast<I>(p)) << a << " * " << b;
      s += static_cast<S>(b) * a;
      U sum = p + static_cast<U>(static_cast<I>(b) * a);
      ASSERT_EQ(native(s), static_cast<I>(sum));
      s -= static_cast<S>(a);
      sum -= static_cast<U>(static_cast<I>(a));
      const I n = static_cast<I>(sum);
      ASSERT_EQ(native(s), n);
      for (int k : {0, 1, 30, 62, 63, 64, 65, 126, 127}) {
        ASSERT_EQ(native(s >> k), n >> k) << k;
      }
      S t = s;
      t >>= 62;
      ASSERT_EQ(native(t), n >> 62);
      ASSERT_EQ(static_cast<int64_t>(s), static_cast<int64_t>(n));
      ASSERT_EQ(static_cast<uint64_t>(s), static_cast<uint64_t>(n));
    }
  }
}

}  // namespace
