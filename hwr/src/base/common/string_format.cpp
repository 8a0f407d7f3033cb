/*
 * Formats printf-style text into strings through one shared growing-buffer routine, and holds the
 * explicit instantiations of the header's templates.
 */
#include "hwr/src/base/common/string_format.h"

#include <cstdarg>
#include <cstdio>

namespace varnel {
namespace {

// Formats into `out` starting with a 100-byte buffer that doubles until the
// text fits. An empty result or a formatting error leaves `out` empty.
void FormatV(std::string& out, const char* format, va_list args) {
  size_t size = 100;
  for (;;) {
    out.resize(size);
    va_list copy;
    // vsnprintf uses up the list it is given, so each pass needs a fresh copy.
    va_copy(copy, args);
    const int length = std::vsnprintf(out.data(), size, format, copy);
    va_end(copy);
    if (length <= 0) {
      out.clear();
      return;
    }
    // The length excludes the terminating zero, so the test is strict: 99 characters fit in 100
    // bytes, while 100 need another pass with 200.
    if (static_cast<size_t>(length) < size) {
      out.resize(static_cast<size_t>(length));
      return;
    }
    size *= 2;
  }
}

}  // namespace

void string_format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(out, format, args);
  va_end(args);
}

void string_format_append(std::string& out, const char* format, ...) {
  // FormatV overwrites its target, so the text is built apart and the existing content of out
  // survives.
  std::string text;
  va_list args;
  va_start(args, format);
  FormatV(text, format, args);
  va_end(args);
  out += text;
}

// The header declares these instantiations extern, so other sources link to the definitions here.
template void string_tokenize<std::string>(const std::string&, const std::string&,
                                           std::vector<std::string>*);
template void string_tokenize<std::wstring>(const std::wstring&, const std::wstring&,
                                            std::vector<std::wstring>*);
template void string_replace_all<std::string>(std::string&, const std::string&, const std::string&);
template void string_replace_all<std::wstring>(std::wstring&, const std::wstring&,
                                               const std::wstring&);

}  // namespace varnel
