// The small C library of the freestanding image: memory and string
// functions and a bounded snprintf. Memory runs uncached (translation is
// off on this board), where unaligned accesses fault: the copies move words
// only between aligned addresses.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The host test compiles this file with its own names beside the host's C
// library.
#if defined(A64_LIBC_HOST_TEST)
#define A64_FN(name) a64_##name
#else
// The image needs the plain names because the compiler may itself emit calls to memcpy, memmove,
// memset and memcmp, even in freestanding code.
#define A64_FN(name) name
#endif

extern "C" {

void *A64_FN(memcpy)(void *dst, const void *src, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  const auto *s = static_cast<const unsigned char *>(src);
  // OR-ing the two addresses tests both at once: the low three bits are clear only if both are
  // multiples of 8. Otherwise the byte loop below copies everything.
  if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 7) == 0) {
    for (; n >= 8; n -= 8, d += 8, s += 8) {
      *reinterpret_cast<uint64_t *>(d) = *reinterpret_cast<const uint64_t *>(s);
    }
  }
  for (; n > 0; --n) *d++ = *s++;
  return dst;
}

void *A64_FN(memmove)(void *dst, const void *src, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  const auto *s = static_cast<const unsigned char *>(src);
  if (d == s || n == 0) return dst;
  // A forward copy is right when dst lies below src or past its end. This relies on memcpy working
  // upwards; with dst inside the source range it would overwrite bytes not yet read, so that case
  // is copied from the last byte down.
  if (d < s || d >= s + n) return A64_FN(memcpy)(dst, src, n);
  while (n > 0) {
    --n;
    d[n] = s[n];
  }
  return dst;
}

void *A64_FN(memset)(void *dst, int c, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  const unsigned char b = static_cast<unsigned char>(c);
  // Single bytes up to the next multiple of 8, so that the word stores are aligned: an address
  // ending in 5 takes three.
  for (; n > 0 && (reinterpret_cast<uintptr_t>(d) & 7) != 0; --n) *d++ = b;
  // The multiplication repeats the byte in all eight lanes: 0xAB gives 0xABABABABABABABAB.
  const uint64_t w = 0x0101010101010101ull * b;
  for (; n >= 8; n -= 8, d += 8) *reinterpret_cast<uint64_t *>(d) = w;
  for (; n > 0; --n) *d++ = b;
  return dst;
}

int A64_FN(memcmp)(const void *a, const void *b, size_t n) {
  const auto *x = static_cast<const unsigned char *>(a);
  const auto *y = static_cast<const unsigned char *>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void *A64_FN(memchr)(const void *p, int c, size_t n) {
  const auto *s = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == static_cast<unsigned char>(c)) return const_cast<unsigned char *>(s + i);
  }
  return nullptr;
}

size_t A64_FN(strlen)(const char *s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// The length of s, but no more than max: bytes past max are not read.
size_t A64_FN(strnlen)(const char *s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != '\0') ++n;
  return n;
}

int A64_FN(strcmp)(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // Compared as unsigned, so a byte of 0x80 sorts after 0x7F whether or not char is signed.
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int A64_FN(strncmp)(const char *a, const char *b, size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    if (*a != *b || *a == '\0') return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
  }
  return 0;
}

char *A64_FN(strchr)(const char *s, int c) {
  for (;; ++s) {
    // Tested before the end of the string, so searching for 0 returns the terminator's address.
    if (*s == static_cast<char>(c)) return const_cast<char *>(s);
    if (*s == '\0') return nullptr;
  }
}

char *A64_FN(strncpy)(char *dst, const char *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  // The rest of dst is zeroed. If src has n or more characters, dst gets no terminator.
  for (; i < n; ++i) dst[i] = '\0';
  return dst;
}

namespace {

struct out {
  char *buf;
  size_t cap;
  size_t len;  // what the full text would take
  void put(char c) {
    // One byte is kept back for the terminator: with cap 4 only indexes 0 to 2 are written, with
    // cap 0 none. len still counts dropped characters.
    if (len + 1 < cap) buf[len] = c;
    ++len;
  }
};

// Emits padding, sign, zeros and digits in that order. The value -42 with width 6 and the zero
// flag has a body of 3, so pad is 3 and the result is "-00042".
void put_num(out &o, uint64_t v, unsigned base, bool upper, bool neg, int width, bool zero, bool left,
             int prec) {
  // The longest case, a 64-bit value in octal, takes 22 digits. They are stored lowest first and
  // emitted backwards.
  char digits[24];
  int n = 0;
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = set[v % base];
    v /= base;
  } while (v != 0);
  // An explicit precision of 0 prints no digits for the value 0.
  if (prec == 0 && n == 1 && digits[0] == '0') n = 0;
  const int zeros = prec > n ? prec - n : 0;
  const int body = n + zeros + (neg ? 1 : 0);
  int pad = width > body ? width - body : 0;
  // A given precision turns the zero flag off, so the padding is then spaces.
  if (!left && !(zero && prec < 0)) {
    for (; pad > 0; --pad) o.put(' ');
  }
  if (neg) o.put('-');
  if (!left && zero && prec < 0) {
    for (; pad > 0; --pad) o.put('0');
  }
  for (int i = 0; i < zeros; ++i) o.put('0');
  while (n > 0) o.put(digits[--n]);
  for (; pad > 0; --pad) o.put(' ');
}

}  // namespace

// Returns the length of the full text without its terminator, so a result of cap or more means the
// output was cut.
int A64_FN(vsnprintf)(char *buf, size_t cap, const char *fmt, va_list ap) {
  out o{buf, cap, 0};
  for (const char *f = fmt; *f != '\0'; ++f) {
    if (*f != '%') {
      o.put(*f);
      continue;
    }
    ++f;
    bool left = false, zero = false;
    // A leading 0 is taken here as a flag, so "%08x" gives zero set and width 8.
    for (;; ++f) {
      if (*f == '-') {
        left = true;
      } else if (*f == '0') {
        zero = true;
      } else if (*f == '+' || *f == ' ' || *f == '#') {
      } else {
        break;
      }
    }
    int width = 0;
    if (*f == '*') {
      width = va_arg(ap, int);
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    }
    // -1 means no precision was given; a lone '.' means 0.
    int prec = -1;
    if (*f == '.') {
      ++f;
      prec = 0;
      if (*f == '*') {
        prec = va_arg(ap, int);
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') prec = prec * 10 + (*f++ - '0');
      }
    }
    int size = 0;  // 0 int, 1 long, 2 long long, -1 short, -2 char
    for (;; ++f) {
      if (*f == 'l') {
        ++size;
      } else if (*f == 'h') {
        --size;
      } else if (*f == 'z' || *f == 't' || *f == 'j') {
        size = 1;
      } else {
        break;
      }
    }
    const char c = *f;
    // The format ended inside a conversion. Going on would let the outer loop step past the
    // terminator.
    if (c == '\0') break;
    if (c == 'd' || c == 'i') {
      // long and long long are both 64 bits on this target, so one read serves both.
      int64_t v = size >= 1 ? va_arg(ap, long) : va_arg(ap, int);
      // Narrow arguments arrive promoted to int and are cut back here: 200 under %hhd becomes -56.
      if (size == -1) v = static_cast<short>(v);
      if (size == -2) v = static_cast<signed char>(v);
      // Negated as unsigned, because the most negative value has no positive counterpart in
      // int64_t.
      const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      put_num(o, mag, 10, false, v < 0, width, zero, left, prec);
    } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
      uint64_t v = size >= 1 ? va_arg(ap, unsigned long) : va_arg(ap, unsigned int);
      if (size == -1) v = static_cast<unsigned short>(v);
      if (size == -2) v = static_cast<unsigned char>(v);
      put_num(o, v, c == 'u' ? 10 : (c == 'o' ? 8 : 16), c == 'X', false, width, zero, left, prec);
    } else if (c == 'p') {
      o.put('0');
      o.put('x');
      put_num(o, reinterpret_cast<uintptr_t>(va_arg(ap, void *)), 16, false, false, 0, false, false, -1);
    } else if (c == 's') {
      const char *s = va_arg(ap, const char *);
      if (s == nullptr) s = "(null)";
      size_t n = 0;
      while (s[n] != '\0' && (prec < 0 || n < static_cast<size_t>(prec))) ++n;
      int pad = width > static_cast<int>(n) ? width - static_cast<int>(n) : 0;
      if (!left) {
        for (; pad > 0; --pad) o.put(' ');
      }
      for (size_t i = 0; i < n; ++i) o.put(s[i]);
      for (; pad > 0; --pad) o.put(' ');
    } else if (c == 'c') {
      o.put(static_cast<char>(va_arg(ap, int)));
    } else {
      // "%%" ends here and prints one '%' without taking an argument.
      o.put(c);
    }
  }
  // The terminator follows the text, or takes the last byte when the text was cut: 10 characters
  // with cap 4 put it at index 3.
  if (cap > 0) buf[o.len < cap ? o.len : cap - 1] = '\0';
  return static_cast<int>(o.len);
}

int A64_FN(snprintf)(char *buf, size_t cap, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = A64_FN(vsnprintf)(buf, cap, fmt, ap);
  va_end(ap);
  return n;
}

// The common library image compiles this file too; it has neither static
// objects nor writable data.
#if !defined(A64_LIBC_HOST_TEST) && !defined(A64_LIBC_NO_CXA_RUNTIME)
// Static objects are never destroyed in the image.
void *__dso_handle = nullptr;
// Reports success but keeps nothing, so the registered destructor is never called.
int __cxa_atexit(void (*)(void *), void *, void *) { return 0; }
// Reached when a pure virtual function is called. It must not return, and wfe can wake on any
// event, hence the loop.
void __cxa_pure_virtual() {
  for (;;) asm volatile("wfe");
}
#endif

}  // extern "C"
