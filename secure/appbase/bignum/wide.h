// 128-bit integers for the 64-bit limb arithmetic: the compiler's own where
// it has them (64-bit targets), otherwise (the 32-bit ARM build of the
// common library image) a pair of 64-bit halves, wide128, with the
// operations the limb code uses: construction from narrower integers, + - * on two's-complement
// values modulo 2^128, shifts (arithmetic right shift for the signed type),
// & and |, and explicit conversion to narrower integers (the low bits).
#ifndef SECURE_APPBASE_BIGNUM_WIDE_H
#define SECURE_APPBASE_BIGNUM_WIDE_H

#include <cstdint>
#include <type_traits>

namespace sekra_detail {

// The pair form, defined everywhere so that the host tests can compare it
// with the compiler's type.
template <bool kSigned>
struct wide128 {
  uint64_t lo = 0, hi = 0;

  constexpr wide128() = default;
  constexpr wide128(uint64_t l, uint64_t h, int) : lo(l), hi(h) {}
  // From a narrower integer: sign-extended when it is signed.
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  constexpr wide128(T v)  // NOLINT(google-explicit-constructor): as the built-in type converts
      : lo(static_cast<uint64_t>(v)), hi(std::is_signed_v<T> && v < 0 ? ~uint64_t{0} : 0) {}
  // The other signedness: the same bits.
  constexpr explicit wide128(const wide128<!kSigned>& o) : lo(o.lo), hi(o.hi) {}

  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  constexpr explicit operator T() const {
    return static_cast<T>(lo);
  }

  friend constexpr wide128 operator+(wide128 a, wide128 b) {
    const uint64_t l = a.lo + b.lo;
    return {l, a.hi + b.hi + (l < a.lo ? 1u : 0u), 0};
  }
  friend constexpr wide128 operator-(wide128 a, wide128 b) {
    return {a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), 0};
  }
  friend constexpr wide128 operator*(wide128 a, wide128 b) {
    // The low 128 bits of the product: the same for signed and unsigned.
    const uint64_t a0 = a.lo & 0xFFFFFFFFu, a1 = a.lo >> 32, b0 = b.lo & 0xFFFFFFFFu, b1 = b.lo >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const uint64_t lo = (p00 & 0xFFFFFFFFu) | (mid << 32);
    const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32) + a.lo * b.hi + a.hi * b.lo;
    return {lo, hi, 0};
  }
  friend constexpr wide128 operator&(wide128 a, wide128 b) { return {a.lo & b.lo, a.hi & b.hi, 0}; }
  friend constexpr wide128 operator|(wide128 a, wide128 b) { return {a.lo | b.lo, a.hi | b.hi, 0}; }
  friend constexpr wide128 operator<<(wide128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {0, a.lo << (n - 64), 0};
    return {a.lo << n, (a.hi << n) | (a.lo >> (64 - n)), 0};
  }
  friend constexpr wide128 operator>>(wide128 a, int n) {
    const uint64_t fill = kSigned && (a.hi >> 63) != 0 ? ~uint64_t{0} : 0;
    if (n == 0) return a;
    if (n >= 64) {
      const uint64_t l = n == 64 ? a.hi : (a.hi >> (n - 64)) | (fill << (128 - n));
      return {l, fill, 0};
    }
    return {(a.lo >> n) | (a.hi << (64 - n)), (a.hi >> n) | (fill << (64 - n)), 0};
  }
  wide128& operator+=(wide128 b) { return *this = *this + b; }
  wide128& operator-=(wide128 b) { return *this = *this - b; }
  wide128& operator>>=(int n) { return *this = *this >> n; }
};

#if defined(__SIZEOF_INT128__)
using u128 = unsigned __int128;
using i128 = __int128;
#else
using u128 = wide128<false>;
using i128 = wide128<true>;
#endif

}  // namespace sekra_detail

#endif  // SECURE_APPBASE_BIGNUM_WIDE_H
