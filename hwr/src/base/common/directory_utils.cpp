/*
 * Wraps path handling and file system queries over POSIX calls and file streams. CheckError brings
 * a path to one form, and the functions that split names, create directories, copy files or choose
 * a log name build on it. It adds a closing slash only to a directory that exists, so the same
 * text can give different results before and after the directory is made. FindFile and
 * MakeLogFileId work on the recursive listing of GetFileList. No state is kept between calls;
 * failures come back as return values or missing results, except in GetRelativePath, which throws.
 */
#include "hwr/src/base/common/directory_utils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "hwr/src/base/common/result.h"

namespace varnel {
namespace {

constexpr char kSeparators[] = "/\\";
constexpr unsigned int kDirectoryBit = 0x4000;  // S_IFDIR
// Fits the three digits of the number in the log name; the count starts again each hour, because
// the name contains the hour.
constexpr int kMaxLogFileNumber = 999;

// The cast keeps bytes above 127 from reaching isspace as negative values, for which it is
// undefined.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Closes the directory on every way out of a listing. unique_ptr skips the deleter for null, so a
// failed opendir needs no special care.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Whether the entry `full` (named by `entry`) is a directory; falls back to
// stat when the file system does not report the type.
bool EntryIsDirectory(const dirent* entry, const std::string& full) {
  if (entry->d_type == DT_DIR) return true;
  // A symbolic link ends here as a non-directory, and lstat below does not follow links either.
  // The recursive listing therefore cannot be led round in a loop by a link to a parent directory.
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat info = {};
  return lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Without this test the recursion in GetFileList would enter the directory itself and its parent
// again and again.
bool IsDotEntry(const char* name) {
  return (name[0] == '.' && name[1] == '\0') ||
         (name[0] == '.' && name[1] == '.' && name[2] == '\0');
}

}  // namespace

std::string DirectoryUtils::CheckError(const std::string& path) {
  // Only the white space around the path goes: blanks inside a name are part
  // of it.
  size_t begin = 0;
  size_t end = path.size();
  while (begin < end && IsBlank(path[begin])) ++begin;
  while (end > begin && IsBlank(path[end - 1])) --end;
  // Backslashes become slashes; each pair of slashes met in one left-to-right
  // scan becomes one slash (so "///" and "////" both give "//").
  std::string s;
  s.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    const bool slash = path[i] == '/' || path[i] == '\\';
    s += slash ? '/' : path[i];
    if (slash && i + 1 < end && (path[i + 1] == '/' || path[i + 1] == '\\')) ++i;
  }
  // IsDir is false for an empty string, so back() has a character to look at.
  if (IsDir(s) && s.back() != '/') s += '/';
  return s;
}

bool DirectoryUtils::CheckFileStat(const std::string& path, unsigned int mask) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & mask) != 0;
}

bool DirectoryUtils::IsExist(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0;
}

bool DirectoryUtils::IsExist(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!IsExist(path)) return false;
  }
  // An empty list counts as existing.
  return true;
}

bool DirectoryUtils::IsDir(const std::string& path) {
  const size_t last = path.find_last_not_of(kSeparators);
  // Closing separators are cut before the stat; a path made of separators alone, "/" included,
  // gives false.
  if (last == std::string::npos) return false;
  return CheckFileStat(path.substr(0, last + 1), kDirectoryBit);
}

bool DirectoryUtils::IsFile(const std::string& path) {
  // A pipe, a socket or a device holds no file's data: opening a pipe waits
  // for a writer that may never come, and a device may never end.
  struct stat info = {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    return false;
  }
  std::ifstream in(path);
  return in.is_open();
}

int DirectoryUtils::GetFileSize(const std::string& path) {
  struct stat info = {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_size);
}

std::string DirectoryUtils::GetExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// CheckError ends an existing directory with a slash, so such a path has an empty file name, while
// "conf/a.ini" gives "a.ini".
std::string DirectoryUtils::GetFileNameWithExt(const std::string& path) {
  std::string s = CheckError(path);
  const size_t k = s.find_last_of(kSeparators);
  if (k == std::string::npos) return s;
  if (k == 0) return std::string();
  return s.substr(k + 1);
}

std::string DirectoryUtils::GetFileName(const std::string& path) {
  const std::string name = GetFileNameWithExt(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The closing slash stays in the result so that callers can append a name directly. For an
// existing directory the result is that directory itself, not its parent.
std::string DirectoryUtils::GetDirectoryName(const std::string& path) {
  const std::string s = CheckError(path);
  const size_t k = s.find_last_of(kSeparators);
  if (k == std::string::npos || k == 0) return std::string();
  return s.substr(0, k + 1);
}

std::string DirectoryUtils::GetLastDirectoryName(const std::string& path) {
  const std::string s = CheckError(path);
  const size_t last = s.find_last_of(kSeparators);
  if (last == std::string::npos) return std::string();
  // The test for 0 keeps last - 1 from wrapping round. For "a/b/c.txt" last is 3, prev is 1 and
  // start is 2, which gives "b".
  const size_t prev = last == 0 ? std::string::npos : s.find_last_of(kSeparators, last - 1);
  const size_t start = prev == std::string::npos ? 0 : prev + 1;
  return s.substr(start, last - start);
}

std::string DirectoryUtils::GetRelativePath(const std::string& base, const std::string& path) {
  // The first occurrence of `base` counts wherever it stands, and the text before it is dropped.
  // Base "root/data" in "root/data/x/y.txt" gives start 9, and after removing one separator
  // "x/y.txt".
  const size_t pos = base.empty() ? 0 : path.find(base);
  if (pos == std::string::npos) throw std::out_of_range("GetRelativePath: base not in path");
  const size_t start = pos + base.size();
  if (start >= path.size()) throw std::out_of_range("GetRelativePath: nothing after base");
  std::string result = path.substr(start);
  if (result[0] == '/' || result[0] == '\\') result.erase(0, 1);
  return result;
}

// Appends to `out` without clearing it, which the recursion depends on. A file's extension is
// searched for inside `ext`, so "jpg png" selects both kinds, and a name without an extension
// passes too.
void DirectoryUtils::GetFileList(const std::string& dir, const std::string& ext,
                                 std::vector<std::string>* out) {
  const DirHandle handle(opendir((dir + "/").c_str()));
  if (!handle) return;
  while (const dirent* entry = readdir(handle.get())) {
    if (IsDotEntry(entry->d_name)) continue;
    const std::string full = dir + "/" + entry->d_name;
    if (EntryIsDirectory(entry, full)) {
      GetFileList(full, ext, out);
    } else if (ext == "*" || ext.find(GetExtension(entry->d_name)) != std::string::npos) {
      out->push_back(full);
    }
  }
}

void DirectoryUtils::GetDirList(const std::string& dir, std::vector<std::string>* out) {
  const DirHandle handle(opendir((dir + "/").c_str()));
  if (!handle) return;
  while (const dirent* entry = readdir(handle.get())) {
    if (IsDotEntry(entry->d_name)) continue;
    // Stores the bare name, unlike GetFileList, and does not descend.
    if (EntryIsDirectory(entry, dir + "/" + entry->d_name)) out->push_back(entry->d_name);
  }
}

void DirectoryUtils::FindFile(const std::string& dir, const std::string& file,
                              std::vector<std::string>* out) {
  const std::string name = GetFileName(file);
  std::vector<std::string> candidates;
  // The listing narrows by extension and the loop by name without extension; matches at every
  // depth are appended.
  GetFileList(dir, GetExtension(file), &candidates);
  for (const std::string& candidate : candidates) {
    if (GetFileName(candidate) == name) out->push_back(candidate);
  }
}

bool DirectoryUtils::MkDir(const std::string& path) {
  std::string p = CheckError(path);
  if (p.empty()) return false;
  if (p.back() == '\\') {
    p.back() = '/';
  } else {
    p += '/';
  }
  // The slash added above makes the last component a prefix as well: "a/b" creates "a", then
  // "a/b". Starting at 1 skips the root slash, which would give an empty prefix.
  for (size_t pos = p.find('/', 1); pos != std::string::npos; pos = p.find('/', pos + 1)) {
    if (p[pos - 1] == ':') continue;  // drive prefix such as C:
    const std::string prefix = p.substr(0, pos);
    // EEXIST is accepted because the upper levels usually exist already, and so that a repeated
    // call succeeds.
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      VARNEL_LOG_DEBUG("create path error, %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

bool DirectoryUtils::MakeCopy(const std::string& from, const std::string& to) {
  const std::string source = CheckError(from);
  const std::string target = CheckError(to);
  if (source.empty() || target.empty()) return false;
  std::ifstream in(source, std::ios::binary);
  if (!in.is_open()) return false;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  // Inserting a buffer that yields no characters sets the fail bit on `out`, so an empty source is
  // left out here and still counts as copied.
  if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
  // Closing flushes the remaining bytes, so a write error such as a full disk may show only now;
  // the state is tested afterwards.
  out.close();
  return !out.fail() && !in.bad();
}

void DirectoryUtils::GetFileListFromCSV(const std::string& list_path,
                                        std::vector<PathWithIndex>* out) {
  out->clear();
  const std::string dir = GetDirectoryName(list_path);
  std::ifstream in(list_path, std::ios::binary);
  std::map<std::string, std::vector<int>> records;
  std::string line;
  std::vector<std::string> fields;
  bool first = true;
  while (std::getline(in, line)) {
    // A byte order mark left in place would become part of the first path.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    Tokenizer(line, ',', &fields);
    // Lines without exactly two fields are skipped. Repeated paths collect their numbers: "a,3"
    // and "a,5" give one entry with 3 and 5, and the map returns entries sorted by path.
    if (fields.size() == 2)
      records[dir + fields[0]].push_back(
          static_cast<int>(std::strtol(fields[1].c_str(), nullptr, 10)));
  }
  for (auto& [path, numbers] : records) out->push_back({path, std::move(numbers)});
}

bool DirectoryUtils::MakeLogFileId(const std::string& dir, std::string* id) {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return MakeLogFileId(dir, local, id);
}

bool DirectoryUtils::MakeLogFileId(const std::string& dir, const std::tm& now, std::string* id) {
  const std::string d = CheckError(dir + "/");
  // A name is taken when a listed log file normalises to its path. The
  // directory is listed once rather than once per candidate.
  std::vector<std::string> listed;
  GetFileList(d, "log", &listed);
  std::set<std::string> taken;
  // GetFileList joins with another slash, giving "logs//x.log" for "logs/"; normalising turns it
  // into the "logs/x.log" that the loop below compares.
  for (const std::string& f : listed) taken.insert(CheckError(f));
  std::string chosen;
  for (int n = 1; n <= kMaxLogFileNumber && chosen.empty(); ++n) {
    char name[64];
    // tm_year 124, tm_mon 2, tm_mday 5, tm_hour 14 and n 1 give "240305_14hr_001".
    std::snprintf(name, sizeof(name), "%02d%02d%02d_%02dhr_%03d", now.tm_year + 1900 - 2000,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, n);
    if (taken.count(d + name + ".log") == 0) chosen = name;
  }
  if (chosen.empty()) {
    VARNEL_LOG_ERROR("cannot make the unique file id.");
    return false;
  }
  // Creating the file at once reserves the id: a later call finds it in the listing and takes the
  // next number.
  std::ofstream file(d + chosen + ".log", std::ios::trunc);
  if (!file.is_open()) {
    VARNEL_LOG_ERROR("cannot open the log file.");
    return false;
  }
  *id = chosen;
  return true;
}

// Empty fields between delimiters are kept, but nothing follows a closing one: "a,,b" gives three
// fields, "a,b," two and an empty text none.
void Tokenizer(const std::string& text, char delim, std::vector<std::string>* out) {
  out->clear();
  std::istringstream in(text);
  std::string field;
  while (std::getline(in, field, delim)) out->push_back(field);
}

}  // namespace varnel
