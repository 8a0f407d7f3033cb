// Configuration properties from "icl.conf" and the debug log.
#include <gtest/gtest.h>

#include <cstring>
#include <cctype>
#include <string>

#include "imager_fixture.h"

namespace {

using imagertest::FakeRoot;

// Whether `text` holds `body` right after a "[thread] " prefix, itself after a
// "mm:ss.mmm " timestamp when `stamped`.
bool HasPrefixedLine(const std::string& text, const std::string& body, bool stamped) {
  // Tries each occurrence in turn, so a copy of the text without a proper prefix does not hide a
  // later one that has it.
  for (size_t at = text.find("] " + body); at != std::string::npos; at = text.find("] " + body, at + 1)) {
    const size_t open = text.rfind('[', at);
    // The distance counts the opening bracket, so 5 is the least that leaves four characters for
    // the thread id; "[1a2b] " passes and "[1a2] " does not.
    if (open == std::string::npos || at - open < 5) continue;
    bool hex = true;
    for (size_t i = open + 1; i < at; ++i) hex = hex && std::isxdigit(static_cast<unsigned char>(text[i]));
    if (!hex) continue;
    if (!stamped) return true;
    // The timestamp with its trailing blank takes ten characters, which must fit in front of the
    // bracket.
    if (open < 10) continue;
    const std::string ts = text.substr(open - 10, 10);
    // A pattern for the ten characters: d stands for a digit, everything else must match
    // literally.
    const char* shape = "dd:dd.ddd ";
    bool ok = true;
    for (size_t i = 0; i < 10; ++i) {
      ok = ok && (shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(ts[i])) != 0 : ts[i] == shape[i]);
    }
    if (ok) return true;
  }
  return false;
}

// Points the imager's file access at a fake root, so the tests can place configuration and log
// files under their device paths. Each test writes a configuration, reloads it, and then reads
// properties back through String and Int or inspects the log.
class IclConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ops_ = imager::SystemImagerOps();
    ops_.file_path = [this](const std::string& p) { return root_.Map(p); };
    // Registers the address of a member, so TearDown has to take it back before the fixture goes
    // away.
    imager::SetImagerOps(&ops_);
    hostsub::ResetProperties();
  }
  void TearDown() override {
    root_.Remove("/system/etc/icl.conf");
    // Has to run while the fake root is still in place; after the next line the reload would no
    // longer go through the redirected paths.
    ReloadWith("");  // back to no target
    imager::SetImagerOps(nullptr);
    hostsub::ResetProperties();
  }
  // Puts `text` in the system configuration file (none when empty) and
  // reloads the configuration and the log.
  void ReloadWith(const std::string& text) {
    if (text.empty()) {
      root_.Remove("/system/etc/icl.conf");
    } else {
      root_.Write("/system/etc/icl.conf", text);
    }
    imagertest::ReloadConfig();
  }
  // Passes `size` as the buffer length to test the limits, while the real buffer is 256 bytes;
  // `size` must not exceed that. The written length must equal strlen, so it leaves out the
  // terminator. A failure shows as "<failed>", which none of the values used here equals.
  std::string String(SAL_PROP_IDS id, uint32_t size = 64) {
    char out[256] = {0};
    uint32_t written = 0;
    if (!SAL_GetSysProperty(id, out, size, &written)) return "<failed>";
    EXPECT_EQ(written, std::strlen(out));
    return out;
  }
  // The written count is checked only on success; a failing call is left to the caller's
  // assertion.
  bool Int(SAL_PROP_IDS id, int* value, uint32_t size = 4) {
    uint32_t written = 0;
    const bool ok = SAL_GetSysProperty(id, value, size, &written) != 0;
    if (ok) {
      EXPECT_EQ(written, 4u);
    }
    return ok;
  }

  FakeRoot root_;
  imager::ImagerOps ops_;
};

// A file in the squeezed format with the traps of the format: blanks inside
// values, comments behind integers, keys inside values and longer keys.
constexpr const char* kTraps =
    "# Imager settings\r\n"
    "DebugMode = 1\t# Android log\n"
    "I2CAddress = 0x6E   # the alternative address\n"
    "DebugLevel = 0x001F0A32\n"
    "CamDevName = \"/dev/video 1\"\n"
    "IllumDevName = \"IALPriority=9\"\n"
    "IALPriority = 5\n"
    "PlatformNameOld = \"Wrong\"\n"
    "PlatformName = \"Linux\"\n"
    "IALName = \"\"\n"
    "AimerDevName = \"abcdefghijklmnopqrstuvwxyz01234\"\n"
    "DebugImageLocation = \"abcdefghijklmnopqrstuvwxyz012345\"\n"
    "EngineModel\n"
    "EngineCaps = 012\n"
    "PixelClkFreq = 0xFFFFFFFF\n"
    "I2CDevName = /dev/icl_control\n"
    "IALNameX = \"no\n";

TEST_F(IclConfigTest, ValuesOfTheSqueezedFile) {
  // Created before the reload so that messages from loading are captured too.
  imagertest::LogLines log;
  ReloadWith(kTraps);
  int v = 0;
  // The comment keeps its line break, so 0x6E does not run into "DebugLevel".
  ASSERT_TRUE(Int(SAL_PROP_I2CADDRESS, &v));
  EXPECT_EQ(v, 0x6E);
  // A key inside an earlier value is not the key.
  ASSERT_TRUE(Int(SAL_PROP_IALTHREADPRIORITY, &v));
  EXPECT_EQ(v, 5);
  // The file has PlatformNameOld first, so a search that accepted a key's beginning would return
  // "Wrong".
  EXPECT_EQ(String(SAL_PROP_PLATFORMNAME), "Linux");
  // The file says "/dev/video 1": blanks are dropped even between quotes.
  EXPECT_EQ(String(SAL_PROP_CAMDEVICE), "/dev/video1");
  ASSERT_TRUE(Int(SAL_PROP_CAPABILITIES, &v));
  EXPECT_EQ(v, 10);  // leading 0: octal
  ASSERT_TRUE(Int(SAL_PROP_PIXEL_CLK_FREQ, &v));
  EXPECT_EQ(v, -1);  // stored as a 32-bit int
  // 31 characters fit 32 bytes, 32 do not.
  EXPECT_EQ(String(SAL_PROP_AIMERDEVICE, 32), "abcdefghijklmnopqrstuvwxyz01234");
  // The 32 characters need 33 bytes with the terminator, so the value is refused and not cut
  // short.
  EXPECT_EQ(String(SAL_PROP_DEC_IMAGE_FILE_FOLDER, 32), "<failed>");
  EXPECT_TRUE(log.Has("name=DebugImageLocation, type=1, pvOut="));
  EXPECT_TRUE(log.Has("CfgGet FAILED iRet=-10"));

  // Each row asks for one property with a given buffer size and names the code that the log must
  // show for the failure.
  struct Failure {
    SAL_PROP_IDS id;
    uint32_t size;
    const char* code;
  };
  const Failure failures[] = {
      {SAL_PROP_IALNAME, 32, "iRet=0\n"},                      // empty value
      {SAL_PROP_ENGINEMODEL, 4, "iRet=-3"},                    // key without "="
      {SAL_PROP_I2CDEVICE, 32, "iRet=-7"},                     // unquoted string
      {SAL_PROP_LEGACYMODE, 4, "iRet=-2\n"},                   // missing key
      {SAL_PROP_IALTHREADPRIORITY, 2, "iRet=-4"},              // integer into 2 bytes
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.code);
    // Cleared for each row, so a code logged by an earlier row cannot satisfy this one. The line
    // break in some codes fixes the end of the number: "iRet=-2" alone would also match -20.
    log.Clear();
    char out[64] = {0};
    // Passes null for the written length, which is optional.
    EXPECT_FALSE(SAL_GetSysProperty(f.id, out, f.size, nullptr));
    EXPECT_TRUE(log.Has(f.code)) << log.Text();
  }
  log.Clear();
  // SAL_PROP_MAX_ is 22, the first id after the last real property, 21.
  EXPECT_FALSE(SAL_GetSysProperty(SAL_PROP_MAX_, &v, 4, nullptr));
  EXPECT_TRUE(log.Has("SAL_GetSysProperty: FAILED propID 22 exceeds max"));
}

// The one number sets several levels. In 0x001F0A32 the low byte 0x32 is the 50 expected for the
// global level, 0x0A is the 10 expected for classes 1 to 5, and 0x1F has five bits set, one for
// each of those classes. Class 6 is not selected and follows the global 50.
TEST_F(IclConfigTest, DebugLevelSetsGlobalAndClassLevels) {
  ReloadWith("DebugMode=0\nDebugLevel = 0x001F0A32\n");
  EXPECT_EQ(dbgMtraceLevel[0], 50);
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(dbgMtraceLevel[c], 10) << c;
  EXPECT_EQ(dbgMtraceLevel[6], 50);
  dbgSetLevel(3, 77);
  EXPECT_EQ(dbgMtraceLevel[3], 77);
  dbgSetLevel(7, 1);  // no such class
  // Setting level 0 overrides the classes as well: class 3 goes from 77 to 20 along with the rest.
  dbgSetLevel(0, 20);
  for (int c = 0; c <= 6; ++c) EXPECT_EQ(dbgMtraceLevel[c], 20);
}

// The shared-storage and vendor copies exist throughout, while the system and data copies come and
// go by case. Each file holds its own name, so the value read tells which copy was loaded.
TEST_F(IclConfigTest, SearchOrderAndTheSharedStorageCopy) {
  root_.Write("/mnt/sdcard/icl.conf", "PlatformName=\"sdcard\"\n");
  root_.Write("/data/icl.conf", "PlatformName=\"data\"\n");
  root_.Write("/vendor/etc/icl.conf", "PlatformName=\"vendor\"\n");
  struct Case {
    const char* debuggable;
    bool system;
    bool data;
    const char* expected;
  };
  // The expected order is system, data, vendor, with the shared-storage copy ahead of them when
  // ro.debuggable is "1". The last row shows that "true" does not count as "1".
  const Case cases[] = {
      // The world-writable copy is ignored unless the build is debuggable.
      {nullptr, true, true, "system"}, {"0", false, true, "data"},  {nullptr, false, false, "vendor"},
      {"1", true, true, "sdcard"},     {"true", true, true, "system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Clears the property left by the previous row, since rows with a null value rely on it being
    // unset.
    hostsub::ResetProperties();
    if (c.debuggable != nullptr) property_set("ro.debuggable", c.debuggable);
    if (c.system) {
      root_.Write("/system/etc/icl.conf", "PlatformName=\"system\"\n");
    } else {
      root_.Remove("/system/etc/icl.conf");
    }
    if (c.data) {
      root_.Write("/data/icl.conf", "PlatformName=\"data\"\n");
    } else {
      root_.Remove("/data/icl.conf");
    }
    imagertest::ReloadConfig();
    EXPECT_EQ(String(SAL_PROP_PLATFORMNAME), c.expected);
  }
  // TearDown removes only the system file and then reloads, so a copy left in one of these places
  // would be loaded there.
  root_.Remove("/mnt/sdcard/icl.conf");
  root_.Remove("/data/icl.conf");
  root_.Remove("/vendor/etc/icl.conf");
}

TEST_F(IclConfigTest, NoFileFailsEveryPropertyAndLeavesLevelsAt50) {
  // Written directly because ReloadWith removes the file when its text is empty, and this case
  // needs a file of zero length.
  root_.Write("/system/etc/icl.conf", "");  // an empty file is skipped too
  imagertest::ReloadConfig();
  for (int id = 0; id < SAL_PROP_MAX_; ++id) {
    char out[64];
    EXPECT_FALSE(SAL_GetSysProperty(static_cast<SAL_PROP_IDS>(id), out, sizeof(out), nullptr)) << id;
  }
  for (int c = 0; c <= 6; ++c) EXPECT_EQ(dbgMtraceLevel[c], 50);
  // A file that appears later is loaded by the next request.
  root_.Write("/system/etc/icl.conf", "PlatformName = \"late\"\n");
  EXPECT_EQ(String(SAL_PROP_PLATFORMNAME), "late");
}

TEST_F(IclConfigTest, FileLogIsWrittenWithTimestampAndThread) {
  imagertest::LogLines log;
  ReloadWith("DebugMode = 2\nDebugLevel = 50\nDebugFile = \"/mnt/sdcard/imager.log\"\n");
  EXPECT_TRUE(log.Has("\n ICL: Logging to /mnt/sdcard/imager.log\n")) << log.Text();
  dbgOutput("frame %d of %s", 7, "video");
  // Short output stays in memory, so the file can be checked only after a flush.
  DBG_Flush();
  const std::string text = root_.Read("/mnt/sdcard/imager.log");
  EXPECT_NE(text.find("Setting global debug level to 50\n"), std::string::npos) << text;
  // The format string has no line break, yet one is expected after the text: dbgOutput ends the
  // line itself.
  EXPECT_TRUE(HasPrefixedLine(text, "frame 7 of video\n", true)) << text;

  // Output stays buffered until 10,240 bytes would be exceeded; a long line
  // is cut to 511 bytes.
  root_.Remove("/mnt/sdcard/imager.log");
  const std::string big(600, 'x');
  // Each line is cut to 511 bytes, so 19 of them make 9709 bytes, still below the limit, and no
  // file may exist yet.
  for (int i = 0; i < 19; ++i) dbgOutput("%s", big.c_str());
  EXPECT_FALSE(root_.Exists("/mnt/sdcard/imager.log"));
  for (int i = 0; i < 2; ++i) dbgOutput("%s", big.c_str());
  const std::string flushed = root_.Read("/mnt/sdcard/imager.log");
  // The 20th line brings the buffer to 10220 bytes and still fits. The 21st would make 10731, so
  // the first 20 are written out before it is stored, and it stays behind in the buffer.
  EXPECT_EQ(flushed.size(), 20u * 511u);
  DBG_Flush();
  // The total of 21 lines shows that a flush appends to the file instead of replacing it.
  EXPECT_EQ(root_.Read("/mnt/sdcard/imager.log").size(), 21u * 511u);
  root_.Remove("/mnt/sdcard/imager.log");
}

// Tries an absolute path elsewhere, a climb with dot-dot parts, a bare name, the directory without
// a file name, a directory whose name merely starts the same, and a single-dot part. Each must
// fall back to the default log file.
TEST_F(IclConfigTest, LogPathStaysInsideTheLogDirectory) {
  const char* outside[] = {"/data/evil.log", "/mnt/sdcard/../../data/evil.log", "evil.log", "/mnt/sdcard/",
                           "/mnt/sdcardx/evil.log", "/mnt/sdcard/./evil.log"};
  for (const char* path : outside) {
    SCOPED_TRACE(path);
    imagertest::LogLines log;
    ReloadWith(std::string("DebugMode=2\nDebugFile=\"") + path + "\"\n");
    EXPECT_TRUE(log.Has("ICL: Logging to  (DEFAULT) /mnt/sdcard/icl.log")) << log.Text();
    dbgOutput("hello");
    DBG_Flush();
    // Finding the text in the default file proves that the log still works after the refusal, not
    // just that the bad path was avoided.
    EXPECT_NE(root_.Read("/mnt/sdcard/icl.log").find("hello"), std::string::npos);
    EXPECT_FALSE(root_.Exists("/data/evil.log"));
    // Removed so that the next path has to produce its own default file.
    root_.Remove("/mnt/sdcard/icl.log");
  }
}

TEST_F(IclConfigTest, UnopenableLogDropsTheTextAndSaysSo) {
  imagertest::LogLines log;
  // The directory "missing" does not exist yet, so opening the log fails at the flush and not at
  // the reload.
  ReloadWith("DebugMode=2\nDebugFile=\"/mnt/sdcard/missing/dir.log\"\n");
  dbgOutput("lost");
  DBG_Flush();
  EXPECT_TRUE(log.Has("DBG_Flush: open FAILED!!!"));
  // Map gives the location on the host, as the standard library does not go through the redirected
  // paths. With the directory in place the same log path can be opened.
  std::filesystem::create_directories(root_.Map("/mnt/sdcard/missing"));
  dbgOutput("kept");
  DBG_Flush();
  // The text of the failed flush must be gone: it is dropped, not kept for the next successful
  // one.
  EXPECT_EQ(root_.Read("/mnt/sdcard/missing/dir.log").find("lost"), std::string::npos);
  EXPECT_NE(root_.Read("/mnt/sdcard/missing/dir.log").find("kept"), std::string::npos);
}

TEST_F(IclConfigTest, ConsoleTargetAndDisabledTarget) {
  imagertest::LogLines log;
  ReloadWith("DebugMode = 0x101\nDebugLevel = 60\n");  // low byte 1: Android log
  dbgOutput("to the console %d", 3);
  EXPECT_TRUE(log.Has("to the console 3")) << log.Text();
  // The thread prefix is required here, but a timestamp is not.
  EXPECT_TRUE(HasPrefixedLine(log.Text(), "to the console 3", false));
  // Switching off is announced through the target as it stood.
  ReloadWith("DebugMode = 3\n");
  EXPECT_TRUE(log.Has("ICL - Logging is Disabled"));
  // Clears the announcement and earlier output, so the last check sees only what dbgOutput does
  // with no target.
  log.Clear();
  dbgOutput("nowhere");
  EXPECT_FALSE(log.Has("nowhere"));
}

}  // namespace
