/*
 * Checks the path, listing, copy and log-id helpers of DirectoryUtils, and the Tokenizer, against
 * real files in temporary directories. Pure string helpers are driven by tables of input and
 * expected output. Helpers that touch the disk get a small tree built first and are then asked
 * about present, missing and unsuitable paths. Where a failure is also reported, an HwrLogCapture
 * has to exist before the failing call so that the line can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "hwr/src/base/common/directory_utils.h"
#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/base/tests/temp_dir.h"

namespace varnel {
namespace {

using testing::TempDir;

// Directory order is not fixed by the file system, so listings are compared after sorting. The
// vector is taken by value and the caller's order stays as it was.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Blanks at both ends go, backslashes turn into slashes, and each pair of slashes shrinks to one
// in a single pass. Three slashes are one pair plus one, giving two; four are two pairs, also
// giving two. A path that names an existing directory gains a trailing slash, so the result
// depends on the disk as well as on the text.
TEST(DirectoryUtilsTest, CheckErrorTable) {
  TempDir tmp;
  tmp.Write("x/file", "");
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {" a\\b//c ", "a/b/c"},
      {"a///b", "a//b"},
      {"a////b", "a//b"},
      {"my file.txt", "my file.txt"},  // inner blanks are part of the name
      {"\t\n", ""},
      {tmp / "x", tmp / "x/"},
      {tmp / "x/", tmp / "x/"},
      {tmp / "x/file", tmp / "x/file"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, DirectoryUtils::CheckError(c.in)) << c.in;
}

TEST(DirectoryUtilsTest, TypeTests) {
  TempDir tmp;
  const std::string file = tmp.Write("d/f.bin", "0123456789");
  EXPECT_TRUE(DirectoryUtils::IsDir(tmp / "d///"));
  EXPECT_TRUE(DirectoryUtils::IsDir(tmp / "d"));
  EXPECT_FALSE(DirectoryUtils::IsDir("///"));
  EXPECT_FALSE(DirectoryUtils::IsDir(file));
  EXPECT_TRUE(DirectoryUtils::IsFile(file));
  EXPECT_FALSE(DirectoryUtils::IsFile(tmp / "missing"));
  EXPECT_EQ(10, DirectoryUtils::GetFileSize(file));
  // A missing file gives -1, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(-1, DirectoryUtils::GetFileSize(tmp / "missing"));
  // An empty list counts as existing, since no path in it is missing; a single missing path makes
  // the whole list fail.
  EXPECT_TRUE(DirectoryUtils::IsExist(std::vector<std::string>{}));
  EXPECT_TRUE(DirectoryUtils::IsExist(std::vector<std::string>{file, tmp / "d"}));
  EXPECT_FALSE(DirectoryUtils::IsExist(std::vector<std::string>{file, tmp / "missing"}));
  EXPECT_TRUE(DirectoryUtils::CheckFileStat(tmp / "d", 0x4000));
  EXPECT_FALSE(DirectoryUtils::CheckFileStat(file, 0x4000));
}

// The extension is the text after the last dot of the whole path, and the name loses only that
// last part, so c.tar.gz gives gz and c.tar. Directory names keep their trailing slash, the last
// directory name does not, and backslashes are read as slashes.
TEST(DirectoryUtilsTest, NameSplittingTable) {
  const struct {
    std::string path;
    std::string ext, with_ext, name, dir, last_dir;
  } cases[] = {
      {"a/b/c.txt", "txt", "c.txt", "c", "a/b/", "b"},
      {"c.txt", "txt", "c.txt", "c", "", ""},
      {"/c.txt", "txt", "", "", "", ""},
      {"a/b/c.tar.gz", "gz", "c.tar.gz", "c.tar", "a/b/", "b"},
      {"a/b/", "", "", "", "a/b/", "b"},
      {"a/c.txt", "txt", "c.txt", "c", "a/", "a"},
      {"noext", "", "noext", "noext", "", ""},
      {"a.d/file", "d/file", "file", "file", "a.d/", "a.d"},
      {"a\\b\\c.txt", "txt", "c.txt", "c", "a/b/", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ext, DirectoryUtils::GetExtension(c.path)) << c.path;
    EXPECT_EQ(c.with_ext, DirectoryUtils::GetFileNameWithExt(c.path)) << c.path;
    EXPECT_EQ(c.name, DirectoryUtils::GetFileName(c.path)) << c.path;
    EXPECT_EQ(c.dir, DirectoryUtils::GetDirectoryName(c.path)) << c.path;
    EXPECT_EQ(c.last_dir, DirectoryUtils::GetLastDirectoryName(c.path)) << c.path;
  }
}

TEST(DirectoryUtilsTest, RelativePath) {
  EXPECT_EQ("ko/x.bin", DirectoryUtils::GetRelativePath("/data/res", "/data/res/ko/x.bin"));
  EXPECT_EQ("x.bin", DirectoryUtils::GetRelativePath("/data/res/", "/data/res/x.bin"));
  // With an empty base only the leading slash is dropped.
  EXPECT_EQ("a/b", DirectoryUtils::GetRelativePath("", "/a/b"));
  // A path equal to the base has nothing left to return and throws, as does a path outside the
  // base, so callers must pass a file below the base.
  EXPECT_THROW(DirectoryUtils::GetRelativePath("/data/res", "/data/res"), std::out_of_range);
  EXPECT_THROW(DirectoryUtils::GetRelativePath("/other", "/data/res"), std::out_of_range);
}

TEST(DirectoryUtilsTest, ListingsAndSearch) {
  TempDir tmp;
  tmp.Write("a.txt", "");
  tmp.Write("a.b", "");
  tmp.Write("readme", "");
  tmp.Write("sub/x.bin", "");
  tmp.Write("sub/deeper/y.bin", "");
  tmp.Write("other/x.txt", "");
  // The entry already present must survive, because the listing appends; it also descends into
  // subdirectories.
  std::vector<std::string> all = {"kept"};
  DirectoryUtils::GetFileList(tmp.path(), "*", &all);
  EXPECT_EQ(Sorted({"kept", tmp / "a.txt", tmp / "a.b", tmp / "readme", tmp / "sub/x.bin",
                    tmp / "sub/deeper/y.bin", tmp / "other/x.txt"}),
            Sorted(all));
  std::vector<std::string> bin;
  // Only the two .txt files are held back by this filter: a.b and readme, which has no extension,
  // come through along with the .bin files.
  DirectoryUtils::GetFileList(tmp.path(), "bin", &bin);
  EXPECT_EQ(Sorted({tmp / "a.b", tmp / "readme", tmp / "sub/x.bin", tmp / "sub/deeper/y.bin"}),
            Sorted(bin));
  std::vector<std::string> none;
  DirectoryUtils::GetFileList(tmp / "missing", "*", &none);
  EXPECT_TRUE(none.empty());

  std::vector<std::string> dirs;
  DirectoryUtils::GetDirList(tmp.path(), &dirs);
  // Only the first level is listed, as bare names: sub/deeper is absent.
  EXPECT_EQ((std::vector<std::string>{"other", "sub"}), Sorted(dirs));

  std::vector<std::string> found;
  DirectoryUtils::FindFile(tmp.path(), "x.bin", &found);
  // The search descends into subdirectories and compares the full name with its extension, so
  // other/x.txt does not match.
  EXPECT_EQ((std::vector<std::string>{tmp / "sub/x.bin"}), found);
}

TEST(DirectoryUtilsTest, MkDirCreatesEveryLevel) {
  TempDir tmp;
  EXPECT_TRUE(DirectoryUtils::MkDir(tmp / "a/b/c"));
  EXPECT_TRUE(DirectoryUtils::IsDir(tmp / "a/b/c"));
  // Making a directory that already exists counts as success.
  EXPECT_TRUE(DirectoryUtils::MkDir(tmp / "a/b/c"));
  EXPECT_TRUE(DirectoryUtils::MkDir(tmp / "a\\d\\"));
  EXPECT_TRUE(DirectoryUtils::IsDir(tmp / "a/d"));
  EXPECT_FALSE(DirectoryUtils::MkDir(""));
  // A plain file in the place of a parent directory makes creation fail.
  const std::string file = tmp.Write("plain", "x");
  testing::HwrLogCapture capture;
  LogHelper("hwr").SetLevel(700);
  EXPECT_FALSE(DirectoryUtils::MkDir(file + "/below"));
  // The level is set again before the assertions, because a failing ASSERT leaves the test at once
  // and would skip it.
  LogHelper("hwr").SetLevel(300);
  ASSERT_EQ(1u, capture.lines().size());
  EXPECT_TRUE(testing::IsReportLine(capture.lines()[0], "directory_utils.cpp", "MkDir",
                                    "create path error, " + file + "/below\n"));
}

TEST(DirectoryUtilsTest, MakeCopyCopiesBytesAndReportsFailure) {
  TempDir tmp;
  // The length is spelled out because the text holds a zero byte that would otherwise end it after
  // bin. The line ending shows that no text translation takes place.
  std::string content("bin\0ary\r\n", 9);
  const std::string from = tmp.Write("from.bin", content);
  // The old content is longer than the 9 new bytes, so a copy that failed to truncate would leave
  // a visible tail.
  tmp.Write("to.bin", "much longer old content");
  EXPECT_TRUE(DirectoryUtils::MakeCopy(from, tmp / "to.bin"));
  EXPECT_EQ(content, testing::ReadAll(tmp / "to.bin"));
  const std::string empty = tmp.Write("empty", "");
  EXPECT_TRUE(DirectoryUtils::MakeCopy(empty, tmp / "empty.copy"));
  EXPECT_EQ("", testing::ReadAll(tmp / "empty.copy"));
  EXPECT_FALSE(DirectoryUtils::MakeCopy(tmp / "missing", tmp / "x"));
  EXPECT_FALSE(DirectoryUtils::MakeCopy(from, tmp / "no/such/dir/x"));
  EXPECT_FALSE(DirectoryUtils::MakeCopy(" ", tmp / "x"));
}

// A separator ends a field and does not open another, so a trailing one adds nothing: a single
// comma gives one empty field and an empty text gives none.
TEST(DirectoryUtilsTest, TokenizerKeepsEmptyFields) {
  const struct {
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,,b,", {"a", "", "b"}},
      {"", {}},
      {",", {""}},
      {"abc", {"abc"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out = {"stale"};
    Tokenizer(c.text, ',', &out);
    EXPECT_EQ(c.fields, out) << c.text;
  }
}

TEST(DirectoryUtilsTest, ListFileGroupsNumbersByPath) {
  TempDir tmp;
  const std::string list =
      tmp.Write("list.csv", "\xEF\xBB\xBFx.ink,3\ny.ink,1\nx.ink,2\nno comma here\na,b,c\n");
  // The three blank entries must vanish. The byte order mark is not part of the first path, lines
  // without exactly two fields are skipped, and paths are joined to the directory of the list.
  // Groups follow first appearance and numbers follow line order, so x.ink gets 3 then 2.
  std::vector<DirectoryUtils::PathWithIndex> out(3);
  DirectoryUtils::GetFileListFromCSV(list, &out);
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(tmp / "x.ink", out[0].path);
  EXPECT_EQ((std::vector<int>{3, 2}), out[0].index);
  EXPECT_EQ(tmp / "y.ink", out[1].path);
  EXPECT_EQ((std::vector<int>{1}), out[1].index);
}

TEST(DirectoryUtilsTest, EmptyOrMissingListFileGivesNothing) {
  TempDir tmp;
  std::vector<DirectoryUtils::PathWithIndex> out(1);
  DirectoryUtils::GetFileListFromCSV(tmp / "missing.csv", &out);
  EXPECT_TRUE(out.empty());
  out.resize(1);
  DirectoryUtils::GetFileListFromCSV(tmp.Write("empty.csv", ""), &out);
  EXPECT_TRUE(out.empty());
  // The first line is shorter than a byte order mark, so checking for the mark must cope with a
  // single byte.
  DirectoryUtils::GetFileListFromCSV(tmp.Write("short.csv", "\xEF\n"), &out);
  EXPECT_TRUE(out.empty());
}

// Years count from 1900 and months from 0 in std::tm, so month 11 appears as 12 in the id.
std::tm FixedTime() {
  std::tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 12;
  t.tm_hour = 13;
  return t;
}

TEST(DirectoryUtilsTest, LogFileIdsCountUp) {
  TempDir tmp;
  std::string id;
  ASSERT_TRUE(DirectoryUtils::MakeLogFileId(tmp.path(), FixedTime(), &id));
  EXPECT_EQ("261212_13hr_001", id);
  // The call creates the file, and that is what reserves the number: with 001 made here and 002
  // written by hand, the next id is 003.
  EXPECT_TRUE(DirectoryUtils::IsFile(tmp / "261212_13hr_001.log"));
  tmp.Write("261212_13hr_002.log", "");
  ASSERT_TRUE(DirectoryUtils::MakeLogFileId(tmp.path(), FixedTime(), &id));
  EXPECT_EQ("261212_13hr_003", id);
  std::string now_id;
  ASSERT_TRUE(DirectoryUtils::MakeLogFileId(tmp.path(), &now_id));
  // The current time cannot be predicted, so only the length is checked: 6 digits, an underscore,
  // 4 characters for the hour, an underscore and 3 digits make 15.
  EXPECT_EQ(15u, now_id.size());
}

TEST(DirectoryUtilsTest, LogFileIdFailsWhenAllAreTaken) {
  TempDir tmp;
  // Three digits allow 001 to 999, so this loop takes every number for that hour.
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "261212_13hr_%03d.log", n);
    tmp.Write(name, "");
  }
  testing::HwrLogCapture capture;
  std::string id = "unchanged";
  EXPECT_FALSE(DirectoryUtils::MakeLogFileId(tmp.path(), FixedTime(), &id));
  // On failure the caller's id stays as it was.
  EXPECT_EQ("unchanged", id);
  ASSERT_EQ(1u, capture.lines().size());
  EXPECT_TRUE(testing::IsReportLine(capture.lines()[0], "directory_utils.cpp", "MakeLogFileId",
                                    "cannot make the unique file id."));
  EXPECT_FALSE(DirectoryUtils::MakeLogFileId(tmp / "missing", FixedTime(), &id));
  EXPECT_TRUE(testing::IsReportLine(capture.lines().back(), "directory_utils.cpp", "MakeLogFileId",
                                    "cannot open the log file."));
}

}  // namespace
}  // namespace varnel
