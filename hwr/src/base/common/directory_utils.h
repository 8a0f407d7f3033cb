// File-system helpers of the engine: path normalisation, name splitting,
// existence and type tests, listings, directory creation, file copy, list
// files and unique log-file names. All operations are static and stateless
// and work on narrow path strings with '/' as the separator.
#ifndef HWR_SRC_BASE_COMMON_DIRECTORY_UTILS_H
#define HWR_SRC_BASE_COMMON_DIRECTORY_UTILS_H

#include <ctime>
#include <string>
#include <vector>

namespace varnel {

class DirectoryUtils {
 public:
  // A file path with the list of numbers that a list file gives for it.
  struct PathWithIndex {
    std::string path;
    std::vector<int> index;
  };

  // Normalised path: white space trimmed from both ends (names keep their
  // inner blanks), every backslash turned into '/', pairs of slashes reduced
  // in one left-to-right pass ("a///b" -> "a//b"), and a '/' appended when the
  // path names an existing directory.
  static std::string CheckError(const std::string& path);

  // stat succeeds and (st_mode & mask) != 0.
  static bool CheckFileStat(const std::string& path, unsigned int mask);
  // stat succeeds.
  static bool IsExist(const std::string& path);
  // Every path exists (true for an empty list).
  static bool IsExist(const std::vector<std::string>& paths);
  // The path without its trailing slashes and backslashes is a directory.
  static bool IsDir(const std::string& path);
  // The path can be opened for reading as a file stream; a pipe, a socket or
  // a device is not taken for a file (it is not opened).
  static bool IsFile(const std::string& path);
  // File size from stat, -1 when stat fails.
  static int GetFileSize(const std::string& path);

  // Text after the last '.' of the whole string ("a.d/file" -> "d/file"),
  // empty when there is none.
  static std::string GetExtension(const std::string& name);
  // Text after the last separator of the normalised path; empty when the only
  // separator is the first character.
  static std::string GetFileNameWithExt(const std::string& path);
  // GetFileNameWithExt without the text from its last '.' on.
  static std::string GetFileName(const std::string& path);
  // The normalised path up to and including its last separator; empty when
  // there is none or it is the first character.
  static std::string GetDirectoryName(const std::string& path);
  // The text between the last two separators of the normalised path
  // ("a/b/c.txt" -> "b", "a/b/" -> "b", "a/c.txt" -> "a").
  static std::string GetLastDirectoryName(const std::string& path);
  // The part of `path` after the first occurrence of `base`, without one
  // leading separator. Throws std::out_of_range when nothing follows `base`
  // or `base` does not occur in `path`.
  static std::string GetRelativePath(const std::string& base, const std::string& path);

  // Appends dir + "/" + name for every file under `dir` (subdirectories
  // included, in the order the system lists them) whose extension occurs in
  // `ext` as a substring; "*" accepts every file, a name without extension is
  // accepted by every `ext`.
  static void GetFileList(const std::string& dir, const std::string& ext,
                          std::vector<std::string>* out);
  // Appends the names of the subdirectories of `dir` (one level).
  static void GetDirList(const std::string& dir, std::vector<std::string>* out);
  // Appends every file under `dir` with the name and a matching extension of
  // `file`.
  static void FindFile(const std::string& dir, const std::string& file,
                       std::vector<std::string>* out);

  // Creates every missing directory of `path` (mode 0755).
  static bool MkDir(const std::string& path);
  // Copies a file byte for byte; false when either file cannot be opened or
  // the copy fails.
  static bool MakeCopy(const std::string& from, const std::string& to);

  // Reads a list file of "name,number" lines (a UTF-8 byte-order mark at its
  // start is skipped) into one record per distinct name, in ascending byte
  // order, each path being the list file's directory followed by the name and
  // holding its numbers in line order. Other lines are ignored; an empty or
  // missing list file gives no record.
  static void GetFileListFromCSV(const std::string& list_path, std::vector<PathWithIndex>* out);

  // Picks the first free name "YYMMDD_HHhr_NNN" (NNN from 001 to 999) for the
  // local time, creates <dir>/<name>.log and stores the name in *id.
  static bool MakeLogFileId(const std::string& dir, std::string* id);
  // The same for the given local time.
  static bool MakeLogFileId(const std::string& dir, const std::tm& now, std::string* id);
};

// Clears `out`, then appends the fields of `text` split at `delim`: adjacent
// delimiters give empty fields, a trailing delimiter adds no empty field.
void Tokenizer(const std::string& text, char delim, std::vector<std::string>* out);

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_DIRECTORY_UTILS_H
