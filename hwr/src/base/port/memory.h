// Porting layer: allocation, string and formatting primitives.
//
// Memory::Allocate / Memory::Deallocate are the engine's single allocation
// pair; BuiltinBase routes the allocation of small value classes through them.
#ifndef HWR_SRC_BASE_PORT_MEMORY_H
#define HWR_SRC_BASE_PORT_MEMORY_H

#include <cstdarg>
#include <cstddef>

namespace varnel {

class Memory {
 public:
  // malloc. Size 0 reports kInvalidArgument and a failed malloc reports
  // kOutOfMemory (both at error level, operation "Allocate"); both give null.
  // The memory is not cleared.
  static void* Allocate(size_t size);
  // free; null is ignored.
  static void Deallocate(void* p);

  // Blocks whose owner knows their size when it frees them (array storage).
  // From kLargeBlockBytes on, a block is mapped on its own and unmapped when
  // freed (or kept for reuse, below), so that its pages go back to the system, whichever
  // thread's heap it would otherwise have come from and stayed in; smaller
  // blocks are Allocate's. Failures are reported as Allocate reports them.
  static constexpr size_t kLargeBlockBytes = size_t{512} << 10;
  static void* AllocateSized(size_t size);
  // Frees a block of AllocateSized with the size it was asked for; null is
  // ignored. A few freed mapped blocks (at most 2 MB) are kept for the next
  // blocks of their size class.
  static void DeallocateSized(void* p, size_t size) noexcept;
  // Unmaps the freed mapped blocks kept for reuse (the engine being closed).
  static void ReleaseKeptBlocks() noexcept;

  // Characters before the terminating NUL.
  static size_t StrLen(const char* s);
  static size_t StrLen(const wchar_t* s);

  // Compares exactly n characters, not stopping at a NUL: 0 when n is 0 or all
  // are equal, else a[i] - b[i] at the first difference (narrow characters as
  // signed 8-bit values). Both arrays must hold at least n characters.
  static int StrNCmp(const char* a, const char* b, size_t n);
  static int StrNCmp(const wchar_t* a, const wchar_t* b, size_t n);

  // Compares two NUL-terminated strings over their common length only:
  // StrNCmp over the length of the shorter one. Unlike strcmp, a string and
  // every string that begins with it compare equal ("ab" and "abc" give 0);
  // the outside engine libraries written against this interface rely on it.
  static int StrCmp(const char* a, const char* b);
  static int StrCmp(const wchar_t* a, const wchar_t* b);

  // In-place case conversion with the C library's single-byte toupper /
  // tolower, stopping at the first NUL or after n characters. Wide
  // characters above 255 are left unchanged.
  static void StrUpr(char* s, size_t n);
  static void StrUpr(wchar_t* s, size_t n);
  static void StrLwr(char* s, size_t n);
  static void StrLwr(wchar_t* s, size_t n);

  // vsnprintf.
  static int SNPrintF(char* dst, size_t size, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static int SNPrintF(char* dst, size_t size, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  // Wide formatting through the narrow formatter: the format is encoded as
  // UTF-8, formatted into a `size`-byte buffer with vsnprintf (so %s takes a
  // UTF-8 string and %ls a wide one) and decoded back into `dst` (always
  // NUL-terminated when size > 0; nothing is written when size is 0). Returns
  // vsnprintf's result: the byte length of the complete UTF-8 output.
  static int SNPrintF(wchar_t* dst, size_t size, const wchar_t* format, ...);
  static int SNPrintF(wchar_t* dst, size_t size, const wchar_t* format, va_list args);

  static int ToUpper(int c);
  static int ToLower(int c);
  static int IsSpace(int c);
  static void* MemSet(void* p, int value, size_t n);
  static void* MemCpy(void* dst, const void* src, size_t n);
  static void QSort(void* base, size_t count, size_t width,
                    int (*compare)(const void*, const void*));
};

// Root of the engine's small value classes: objects are allocated through
// Memory::Allocate and freed through Memory::Deallocate. A failed allocation
// makes `new` give null (after the report of Memory::Allocate).
class BuiltinBase {
 public:
  BuiltinBase() = default;
  BuiltinBase(const BuiltinBase&) = default;
  BuiltinBase& operator=(const BuiltinBase&) = default;
  virtual ~BuiltinBase() = default;

  static void* operator new(size_t size) noexcept { return Memory::Allocate(size); }
  static void* operator new[](size_t size) noexcept { return Memory::Allocate(size); }
  static void operator delete(void* p) noexcept { Memory::Deallocate(p); }
  static void operator delete[](void* p) noexcept { Memory::Deallocate(p); }
  // Placement form, used by containers that construct in their own storage.
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_PORT_MEMORY_H
