#include "hwr/src/base/port/memory.h"

#include <sys/mman.h>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <mutex>
#include <string>

#include "hwr/src/base/common/result.h"

namespace varnel {
namespace {

// UTF-8 encoding of `text`, dropping code points above U+10FFFF and surrogates.
std::string EncodeUtf8(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    const auto c = static_cast<unsigned int>(*p);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes the NUL-terminated UTF-8 text `in` into `out` (which has room for at
// least as many characters as `in` has bytes, plus the NUL). Bytes that cannot
// start a sequence are skipped one by one; overlong sequences, surrogates and
// values above U+10FFFF are skipped whole; a sequence cut off by the end of
// the text is dropped.
void DecodeUtf8(const unsigned char* in, wchar_t* out) {
  size_t o = 0;
  size_t i = 0;
  while (in[i] != 0) {
    const unsigned char lead = in[i];
    if (lead < 0x80) {
      out[o++] = static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned int value = 0;
    unsigned int minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1Fu;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0Fu;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07u;
      minimum = 0x10000;
    } else {
      ++i;  // cannot start a sequence
      continue;
    }
    size_t k = 1;
    for (; k < length; ++k) {
      const unsigned char next = in[i + k];
      if ((next & 0xC0) != 0x80) break;  // also stops at the NUL
      value = (value << 6) | (next & 0x3Fu);
    }
    if (k < length) {
      if (in[i + k] == 0) break;  // cut off by the end of the text
      i += k;                     // malformed: skip what was read
      continue;
    }
    i += length;
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) continue;
    out[o++] = static_cast<wchar_t>(value);
  }
  out[o] = L'\0';
}

}  // namespace

void* Memory::Allocate(size_t size) {
  if (size == 0) {
    VARNEL_REPORT(kInvalidArgument);
    return nullptr;
  }
  void* p = std::malloc(size);
  if (p == nullptr) VARNEL_REPORT(kOutOfMemory);
  return p;
}

void Memory::Deallocate(void* p) { std::free(p); }

namespace {

// Mapped blocks are made in power-of-two sizes (pages a block never touches
// cost nothing), and a few freed ones are kept for the next block of their
// size, up to kKeptMappedBytes in all: a call that frees and makes its long
// arrays again reuses pages already in memory instead of faulting in fresh
// ones, while what stays mapped between calls is bounded.
constexpr size_t kKeptMappedBytes = size_t{2} << 20;
constexpr size_t kKeptMappedBlocks = 8;

struct KeptBlocks {
  std::mutex mutex;
  void* block[kKeptMappedBlocks] = {};
  size_t bytes[kKeptMappedBlocks] = {};
  size_t total = 0;
};

KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;  // never destroyed: used by static arrays' destructors
  return *kept;
}

// The mapping size of a block of `size` bytes (>= kLargeBlockBytes): the
// next power of two, or `size` itself where that would not fit.
size_t MappedBytes(size_t size) {
  size_t bytes = Memory::kLargeBlockBytes;
  while (bytes < size && bytes <= std::numeric_limits<size_t>::max() / 2) bytes *= 2;
  return bytes < size ? size : bytes;
}

// A mapped block of `bytes` handed out for `size` bytes: under
// AddressSanitizer the part past `size` is poisoned, so that an access
// beyond the block is reported as it would be for a heap block.
void* Handed(void* p, size_t size, size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(p, size);
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + size, bytes - size);
  return p;
}

}  // namespace

void* Memory::AllocateSized(size_t size) {
  if (size < kLargeBlockBytes) return Allocate(size);
  const size_t bytes = MappedBytes(size);
  {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (size_t i = 0; i < kKeptMappedBlocks; ++i) {
      if (kept.block[i] != nullptr && kept.bytes[i] == bytes) {
        void* p = kept.block[i];
        kept.block[i] = nullptr;
        kept.total -= bytes;
        return Handed(p, size, bytes);
      }
    }
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    // Reported as the allocator's own failure, as Allocate reports it.
    _ParseResultWithLogging(kOutOfMemory, kLogError, VARNEL_FILE_NAME, __LINE__, "Allocate");
    return nullptr;
  }
  return Handed(p, size, bytes);
}

void Memory::DeallocateSized(void* p, size_t size) noexcept {
  if (p == nullptr) return;
  if (size < kLargeBlockBytes) {
    Deallocate(p);
    return;
  }
  const size_t bytes = MappedBytes(size);
  // Under AddressSanitizer a kept block is poisoned whole (a use after free
  // is reported); the shadow of an unmapped one is cleared, since the
  // system may map the range again for someone else.
  ASAN_POISON_MEMORY_REGION(p, bytes);
  {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.total + bytes <= kKeptMappedBytes) {
      for (size_t i = 0; i < kKeptMappedBlocks; ++i) {
        if (kept.block[i] == nullptr) {
          kept.block[i] = p;
          kept.bytes[i] = bytes;
          kept.total += bytes;
          return;
        }
      }
    }
  }
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
  munmap(p, bytes);
}

void Memory::ReleaseKeptBlocks() noexcept {
  void* block[kKeptMappedBlocks] = {};
  size_t bytes[kKeptMappedBlocks] = {};
  {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (size_t i = 0; i < kKeptMappedBlocks; ++i) {
      block[i] = kept.block[i];
      bytes[i] = kept.bytes[i];
      kept.block[i] = nullptr;
    }
    kept.total = 0;
  }
  for (size_t i = 0; i < kKeptMappedBlocks; ++i) {
    if (block[i] == nullptr) continue;
    ASAN_UNPOISON_MEMORY_REGION(block[i], bytes[i]);
    munmap(block[i], bytes[i]);
  }
}

size_t Memory::StrLen(const char* s) { return std::strlen(s); }
size_t Memory::StrLen(const wchar_t* s) { return std::wcslen(s); }

int Memory::StrNCmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<signed char>(a[i]);
    const auto cb = static_cast<signed char>(b[i]);
    if (ca != cb) return ca - cb;
  }
  return 0;
}

int Memory::StrNCmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      // 32-bit difference, wrapping like the machine's subtraction.
      return static_cast<int>(static_cast<unsigned int>(a[i]) - static_cast<unsigned int>(b[i]));
    }
  }
  return 0;
}

int Memory::StrCmp(const char* a, const char* b) {
  const size_t la = StrLen(a);
  const size_t lb = StrLen(b);
  return StrNCmp(a, b, la < lb ? la : lb);
}

int Memory::StrCmp(const wchar_t* a, const wchar_t* b) {
  const size_t la = StrLen(a);
  const size_t lb = StrLen(b);
  return StrNCmp(a, b, la < lb ? la : lb);
}

void Memory::StrUpr(char* s, size_t n) {
  for (size_t i = 0; i < n && s[i] != '\0'; ++i) {
    s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  }
}

void Memory::StrLwr(char* s, size_t n) {
  for (size_t i = 0; i < n && s[i] != '\0'; ++i) {
    s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  }
}

void Memory::StrUpr(wchar_t* s, size_t n) {
  for (size_t i = 0; i < n && s[i] != L'\0'; ++i) {
    // wchar_t is signed on some targets and unsigned on others: a negative
    // value wraps to a large one and is left alone on both.
    if (static_cast<std::uint32_t>(s[i]) <= 0xFF)
      s[i] = static_cast<wchar_t>(std::toupper(static_cast<int>(s[i])));
  }
}

void Memory::StrLwr(wchar_t* s, size_t n) {
  for (size_t i = 0; i < n && s[i] != L'\0'; ++i) {
    // wchar_t is signed on some targets and unsigned on others: a negative
    // value wraps to a large one and is left alone on both.
    if (static_cast<std::uint32_t>(s[i]) <= 0xFF)
      s[i] = static_cast<wchar_t>(std::tolower(static_cast<int>(s[i])));
  }
}

int Memory::SNPrintF(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = std::vsnprintf(dst, size, format, args);
  va_end(args);
  return result;
}

int Memory::SNPrintF(char* dst, size_t size, const char* format, va_list args) {
  return std::vsnprintf(dst, size, format, args);
}

int Memory::SNPrintF(wchar_t* dst, size_t size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = SNPrintF(dst, size, format, args);
  va_end(args);
  return result;
}

int Memory::SNPrintF(wchar_t* dst, size_t size, const wchar_t* format, va_list args) {
  const std::string narrow_format = EncodeUtf8(format);
  if (size == 0) {
    // No room for the text: only measure it.
    return std::vsnprintf(nullptr, 0, narrow_format.c_str(), args);
  }
  std::string buffer(size, '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int result = std::vsnprintf(buffer.data(), size, narrow_format.c_str(), args);
#pragma GCC diagnostic pop
  if (result < 0) buffer[0] = '\0';
  // The decoded text has fewer characters than the buffer has bytes.
  DecodeUtf8(reinterpret_cast<const unsigned char*>(buffer.c_str()), dst);
  return result;
}

int Memory::ToUpper(int c) { return std::toupper(c); }
int Memory::ToLower(int c) { return std::tolower(c); }
int Memory::IsSpace(int c) { return std::isspace(c); }
void* Memory::MemSet(void* p, int value, size_t n) { return std::memset(p, value, n); }
void* Memory::MemCpy(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }
void Memory::QSort(void* base, size_t count, size_t width,
                   int (*compare)(const void*, const void*)) {
  std::qsort(base, count, width, compare);
}

}  // namespace varnel
