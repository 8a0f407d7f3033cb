/*
 * Loads a LIBSVM text model from memory and predicts with it. Both Load forms end in the same
 * path: the text is cut at a NUL byte, checked line by line by Check, written to a memory file and
 * parsed from there by LIBSVM. The object owns the resulting model, replaces it only after a
 * successful load and frees it at the end.
 */
#include "hwr/src/cursive/delay_stroke/svm_model.h"

#include <libsvm/svm.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

namespace varnel {
namespace hwr {
namespace {

// Takes one word and accepts it only as a whole decimal number within min..max; "12x" fails.
// *value is written on success alone.
bool ReadInt(std::istringstream& line, long min, long max, long* value) {
  std::string word;
  if (!(line >> word)) return false;
  // strtol sets errno on overflow but does not reset it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (errno != 0 || end == word.c_str() || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

bool IsNumber(const std::string& word) {
  if (word.empty()) return false;
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

// Counts the numbers left on the line; -1 when a word is not a number.
long CountNumbers(std::istringstream& line) {
  long n = 0;
  std::string word;
  while (line >> word) {
    if (!IsNumber(word)) return -1;
    ++n;
  }
  return n;
}

// One support-vector line: nr_class - 1 coefficients, then index:value pairs
// with rising indices of at least 1.
bool CheckVectorLine(const std::string& text, long coefficients) {
  // With 3 classes, "0.5 -1 1:0.2 4:7" passes: two coefficients, then indices 1 and 4. With the
  // two pairs swapped it fails, because 1 does not rise above 4.
  std::istringstream line(text);
  std::string word;
  for (long i = 0; i < coefficients; ++i) {
    if (!(line >> word) || !IsNumber(word)) return false;
  }
  long previous = 0;
  while (line >> word) {
    const size_t colon = word.find(':');
    if (colon == std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const long index = std::strtol(word.c_str(), &end, 10);
    // The index must end exactly at the colon, so "3x:1" fails. A word such as ":1" reads as index
    // 0 and is rejected by the comparison with previous, which starts at 0.
    if (errno != 0 || end != word.c_str() + colon || index <= previous || index > INT32_MAX) {
      return false;
    }
    if (!IsNumber(word.substr(colon + 1))) return false;
    previous = index;
  }
  return true;
}

}  // namespace

SvmModel::~SvmModel() {
  if (model_ != nullptr) svm_free_and_destroy_model(&model_);
}

// Accepts the header keys in any order up to the SV line, then compares the counts they announced
// with each other and with the vector lines that follow.
bool SvmModel::Check(const std::string& text) {
  static const char* const kTypes[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
  static const char* const kKernels[] = {"linear", "polynomial", "rbf", "sigmoid"};
  std::istringstream in(text);
  std::string raw;
  // -1 marks a key that has not been seen, which the comparisons after the loop then reject where
  // the key is required.
  long classes = -1;
  long total = -1;
  long rho = -1;
  long labels = -1;
  long counts = -1;
  long count_sum = 0;
  bool type = false;
  bool kernel = false;
  bool classifier = false;
  bool vectors = false;
  while (std::getline(in, raw)) {
    std::istringstream line(raw);
    std::string key;
    // A blank line fails in the header, whereas blank lines among the vectors are skipped.
    if (!(line >> key)) return false;
    if (key == "SV") {
      vectors = true;
      break;
    }
    std::string word;
    if (key == "svm_type" || key == "kernel_type") {
      if (!(line >> word)) return false;
      bool known = false;
      if (key == "svm_type") {
        for (const char* t : kTypes) known = known || word == t;
        // Remembered because label and nr_sv are required for these two types only.
        classifier = word == "c_svc" || word == "nu_svc";
        type = known;
      } else {
        for (const char* k : kKernels) known = known || word == k;
        kernel = known;
      }
      if (!known) return false;
    } else if (key == "degree" || key == "gamma" || key == "coef0") {
      if (!(line >> word) || !IsNumber(word)) return false;
    } else if (key == "nr_class") {
      if (!ReadInt(line, 2, kMaxClasses, &classes)) return false;
    } else if (key == "total_sv") {
      if (!ReadInt(line, 1, INT32_MAX, &total)) return false;
    } else if (key == "rho" || key == "probA" || key == "probB") {
      const long n = CountNumbers(line);
      if (n < 1) return false;
      if (key == "rho") rho = n;
    } else if (key == "label" || key == "nr_sv") {
      long n = 0;
      long value = 0;
      std::string rest;
      while (line >> rest) {
        std::istringstream one(rest);
        // Class labels may be negative, but a count of support vectors may not.
        if (!ReadInt(one, key == "nr_sv" ? 0 : INT32_MIN, INT32_MAX, &value)) return false;
        if (key == "nr_sv") count_sum += value;
        ++n;
      }
      (key == "label" ? labels : counts) = n;
    } else {
      return false;
    }
  }
  if (!type || !kernel || !vectors || classes < 2 || total < 1) return false;
  // One rho for each pair of classes: 4 classes need 4 * 3 / 2 = 6, and 2 classes need 1.
  const long pairs = classes * (classes - 1) / 2;
  if (rho != pairs) return false;
  if (classifier) {
    // The counts per class must add up to the total: nr_sv of 3 and 5 needs total_sv 8.
    if (labels != classes || counts != classes || count_sum != total) return false;
  }
  long lines = 0;
  while (std::getline(in, raw)) {
    if (raw.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!CheckVectorLine(raw, classes - 1)) return false;
    ++lines;
  }
  // LIBSVM relies on total_sv for the number of vector lines it reads, so the two must agree
  // before it sees the text.
  return lines == total;
}

bool SvmModel::Load(std::istream& in) {
  std::string text;
  char chunk[4096];
  // The last, short read sets the fail state but still delivers bytes; gcount keeps that tail from
  // being lost.
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxTextBytes) return false;
  }
  return Load(text.data(), text.size());
}

bool SvmModel::Load(const char* text, size_t size) {
  if (text == nullptr || size == 0 || size > kMaxTextBytes) return false;
  // The text ends at its block's end or at a NUL byte, whichever comes first.
  const void* nul = std::memchr(text, '\0', size);
  const std::string model_text(
      text, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size);
  if (!Check(model_text)) return false;
  // LIBSVM reads models only from files: hand it an anonymous memory file,
  // reached through the process's own descriptor table, so that loading
  // needs no writable directory.
  const int fd = memfd_create("inkora-svm", MFD_CLOEXEC);
  if (fd < 0) return false;
  size_t written = 0;
  // write may take only part of the data, so the loop goes on from what was stored. An error
  // leaves written short, and the model is then not loaded.
  while (written < model_text.size()) {
    const ssize_t n = write(fd, model_text.data() + written, model_text.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  char path[32];
  // Opening this path gives LIBSVM a file position of its own at the start, although fd itself now
  // stands at the end.
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  svm_model* loaded = written == model_text.size() ? svm_load_model(path) : nullptr;
  close(fd);
  if (loaded == nullptr) return false;
  // The old model goes only once the new one has loaded, so a failed Load leaves the previous
  // model in use.
  if (model_ != nullptr) svm_free_and_destroy_model(&model_);
  model_ = loaded;
  return true;
}

double SvmModel::Predict(const std::vector<double>& features) const {
  // 0.0 can also be a real prediction, so callers need Empty to tell the two apart.
  if (model_ == nullptr) return 0.0;
  std::vector<svm_node> nodes(features.size() + 1);
  for (size_t k = 0; k < features.size(); ++k) {
    // LIBSVM counts features from 1 and stops at index -1: 74 features take indices 1 to 74 plus
    // one closing node.
    nodes[k].index = static_cast<int>(k + 1);
    nodes[k].value = features[k];
  }
  nodes[features.size()].index = -1;
  nodes[features.size()].value = 0.0;
  return svm_predict(model_, nodes.data());
}

}  // namespace hwr
}  // namespace varnel
