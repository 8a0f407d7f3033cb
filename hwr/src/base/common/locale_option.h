#ifndef HWR_SRC_BASE_COMMON_LOCALE_OPTION_H_
#define HWR_SRC_BASE_COMMON_LOCALE_OPTION_H_

#include <cstdint>

namespace varnel {

// Recognition option bits of a locale: which character groups a recogniser
// should produce. The bits are only stored and combined here; their meaning
// belongs to the recognisers that read them:
//   0x1 upper-case alphabet, 0x2 lower-case alphabet, 0x4 / 0x8 Hangul
//   consonant / vowel jamo (ko_KR), 0x20 digits, 0x40 symbols; every other
//   bit is a script-specific group.
struct LocaleOption {
  typedef std::int32_t Value;

  class Option {
   public:
    Option() : value_(0) {}
    Option(int v) : value_(v) {}  // NOLINT(google-explicit-constructor): bit sets convert freely
    Option(Option const& other) = default;
    Option& operator=(Option const& other) = default;

    void Clear() { value_ = 0; }
    bool Empty() const { return value_ == 0; }
    // Keeps only the bits that `o` also has.
    void Intersect(Option const& o) { value_ &= o.value_; }
    // True when every bit of `o` is set here (so always true for an empty `o`).
    bool Have(Option o) const { return (o.value_ & value_) == o.value_; }

    bool operator==(Option const& o) const { return value_ == o.value_; }
    bool operator==(Value const& v) const { return value_ == v; }
    bool operator!=(Option const& o) const { return value_ != o.value_; }

    // Arithmetic sum: overlapping bits carry (3 + 1 is 4). Computed in
    // unsigned arithmetic so that a carry out of bit 31 wraps.
    Option operator+(Option const& o) const {
      return Option(static_cast<Value>(static_cast<std::uint32_t>(value_) +
                                       static_cast<std::uint32_t>(o.value_)));
    }
    // Union of the bits (3 += 1 leaves 3).
    Option& operator+=(Option const& o) {
      value_ |= o.value_;
      return *this;
    }

    operator int() const { return value_; }  // NOLINT(google-explicit-constructor)

   private:
    Value value_;
  };
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_LOCALE_OPTION_H_
