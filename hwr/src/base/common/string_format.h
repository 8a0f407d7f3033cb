// Small text helpers: printf-style formatting into std::string, splitting at
// a set of delimiter characters and replacing every occurrence of a text.
#ifndef HWR_SRC_BASE_COMMON_STRING_FORMAT_H
#define HWR_SRC_BASE_COMMON_STRING_FORMAT_H

#include <string>
#include <vector>

namespace varnel {

// Replaces `out` with the formatted text.
void string_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends the formatted text to `out`.
void string_format_append(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Appends to `tokens` (not cleared) every maximal run of `text` that holds none
// of the characters of `delimiters`, in order. Runs of delimiters count as one
// separator; leading and trailing delimiters produce nothing.
template <class S>
void string_tokenize(const S& text, const S& delimiters, std::vector<S>* tokens) {
  typename S::size_type start = text.find_first_not_of(delimiters, 0);
  while (start != S::npos) {
    typename S::size_type end = text.find_first_of(delimiters, start);
    tokens->push_back(text.substr(start, end == S::npos ? S::npos : end - start));
    if (end == S::npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
}

// Replaces every occurrence of `from` in `text` by `to`, from left to right;
// the search resumes right after each inserted replacement, so inserted text
// is never searched again. An empty `to` removes the occurrences; an empty
// `from` changes nothing.
template <class S>
void string_replace_all(S& text, const S& from, const S& to) {
  if (from.empty()) return;
  typename S::size_type at = text.find(from, 0);
  while (at != S::npos) {
    text.replace(at, from.size(), to);
    at = text.find(from, at + to.size());
  }
}

extern template void string_tokenize<std::string>(const std::string&, const std::string&,
                                                  std::vector<std::string>*);
extern template void string_tokenize<std::wstring>(const std::wstring&, const std::wstring&,
                                                   std::vector<std::wstring>*);
extern template void string_replace_all<std::string>(std::string&, const std::string&,
                                                     const std::string&);
extern template void string_replace_all<std::wstring>(std::wstring&, const std::wstring&,
                                                      const std::wstring&);

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_STRING_FORMAT_H
