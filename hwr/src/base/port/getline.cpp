/*
 * Takes characters straight from the stream buffer, so that the line end can be recognised one
 * character at a time.
 */
#include "hwr/src/base/port/getline.h"

namespace nowide {

std::istream& safe_getline(std::istream& in, std::string* line) {
  line->clear();
  const std::istream::sentry sentry(in, true);
  if (!sentry) return in;
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    switch (c) {
      case '\n':
        return in;
      case '\r':
        // Peeks first, so after a lone '\r' the next line's first character stays in the buffer.
        if (buffer->sgetc() == '\n') buffer->sbumpc();
        return in;
      case std::streambuf::traits_type::eof():
        if (line->empty()) in.setstate(std::ios::eofbit);
        return in;
      default:
        line->push_back(static_cast<char>(c));
    }
  }
}

}  // namespace nowide
