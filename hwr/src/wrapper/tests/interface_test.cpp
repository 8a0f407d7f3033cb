// The function interface without an engine: version strings, directories,
// setting fields, argument checks and the codes of the no-engine state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"

namespace {

// Checks the function interface through its return codes and through the stored state behind it:
// the globals in the inkora namespace and the fields of SettingContext. The tests share one
// process, so a directory or engine left behind by one is seen by the next. That is why the
// setting test closes the engine it creates and the last test first asserts that none exists. In
// these checks 0 means success, 2 a null or unknown setting, 6 mostly another null argument, and 8
// a call that needs an engine.
TEST(Version, RevisionAndDatabaseVersion) {
  const char* revision = nullptr;
  ASSERT_EQ(0, INKORAGetRevision(&revision));
  ASSERT_NE(nullptr, revision);
  const std::string text(revision);
  // 29 is the 13-character prefix plus 8 hexadecimal digits plus the 8 characters of "(180405)".
  // The size is asserted, not just expected, because substr(21) throws on a text shorter than 21
  // characters.
  ASSERT_EQ(29u, text.size());
  EXPECT_EQ("INKORA.5.8.0.", text.substr(0, 13));
  // Only lower-case hexadecimal digits pass, so an upper-case one fails here.
  for (char c : text.substr(13, 8))
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
  EXPECT_EQ("(180405)", text.substr(21));

  const char* version = nullptr;
  ASSERT_EQ(0, INKORAGetHDBBaseVersion(&version));
  EXPECT_STREQ("1.9.6", version);

  EXPECT_EQ(6, INKORAGetRevision(nullptr));
  EXPECT_EQ(6, INKORAGetHDBBaseVersion(nullptr));
}

TEST(Directories, StoredAsGivenAndNullRefused) {
  // Each row pairs a setter with the global string it must write, so all the setters go through
  // the same sequence.
  const struct {
    int (*set)(const char*);
    std::string* target;
  } cases[] = {
      {INKORASetExternalLibraryPath, &inkora::external_library_path_},
      {INKORASetExternalResourcePath, &inkora::external_resource_path_},
      {INKORASetExtendExternalResourcePath, &inkora::extend_external_resource_path_},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, c.set("/res/dir/"));
    EXPECT_EQ("/res/dir/", *c.target);  // no separator added or removed
    EXPECT_EQ(6, c.set(nullptr));
    // The refused null must leave the earlier value alone, which shows only because that value is
    // not empty.
    EXPECT_EQ("/res/dir/", *c.target);
    // Unlike null, an empty string is accepted and clears the directory. As the last step it also
    // leaves each directory empty for later tests.
    EXPECT_EQ(0, c.set(""));
    EXPECT_EQ("", *c.target);
  }
  EXPECT_EQ(0, INKORASetUseDownloadResourcePath(true));
  EXPECT_TRUE(inkora::is_use_download_path_);
  EXPECT_EQ(0, INKORASetUseDownloadResourcePath(false));
  EXPECT_FALSE(inkora::is_use_download_path_);
}

TEST(ResourceFileName, JoinsWithOneSlash) {
  // The slash is added even when the directory is empty, so the name then starts at the root.
  EXPECT_EQ("/en_US.hdb", inkora::ResourceFileName("", "en_US", ""));
  EXPECT_EQ("/res/ko_KR_zh_ol.hdb", inkora::ResourceFileName("/res", "ko_KR", "_zh_ol"));
  // A trailing slash in the directory is not merged with the added one, so "/res/" gives "/res//".
  EXPECT_EQ("/res//vi_VN_single.hdb", inkora::ResourceFileName("/res/", "vi_VN", "_single"));
}

TEST(SettingFields, ModeCandidateSizeAndLanguages) {
  // The setters take only settings the interface made.
  SettingContext loose;
  // A setting built on the stack is refused with the same code as a null one, and the refused call
  // adds no language to it.
  EXPECT_EQ(2, INKORASetRecognitionMode(&loose, 0));
  EXPECT_EQ(2, INKORAAddLanguage(&loose, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  EXPECT_TRUE(loose.languages.empty());
  // An engine has to exist first: without one INKORACreateSettingObject returns null.
  ASSERT_EQ(0, INKORACreate(""));
  SettingContext* made = INKORACreateSettingObject();
  ASSERT_NE(nullptr, made);
  SettingContext& setting = *made;
  EXPECT_EQ(1, setting.recognition_mode);
  EXPECT_EQ(2, setting.ink_type);
  EXPECT_EQ(30, setting.candidate_size);

  // Pairs of mode and resulting ink type: 0 gives 0, 3 gives 2, and the other modes tried give 1,
  // even the negative one. A new setting has mode 1 with ink type 2, so setting mode 1 explicitly
  // still changes the ink type to 1.
  const int modes[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 1}, {-1, 1}};
  for (const auto& m : modes) {
    ASSERT_EQ(0, INKORASetRecognitionMode(&setting, m[0]));
    EXPECT_EQ(m[0], setting.recognition_mode);
    EXPECT_EQ(m[1], setting.ink_type) << "mode " << m[0];
  }
  EXPECT_EQ(0, INKORASetCandidateSize(&setting, -5));  // stored unchanged
  EXPECT_EQ(-5, setting.candidate_size);

  // Starting at 99 proves that the call writes the zero itself.
  unsigned int count = 99;
  ASSERT_EQ(0, INKORAGetLanguageSize(&setting, &count));
  EXPECT_EQ(0u, count);
  // The same language is added twice with different types. Entries are not merged, so the count
  // becomes 2 and the types keep the order in which they were added.
  EXPECT_EQ(0, INKORAAddLanguage(&setting, INKORA_LANG_KO_KR, INKORA_TYPE_0x100000));
  EXPECT_EQ(0, INKORAAddLanguage(&setting, INKORA_LANG_KO_KR, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORAGetLanguageSize(&setting, &count));
  EXPECT_EQ(2u, count);
  ASSERT_EQ(2u, setting.types.size());
  EXPECT_EQ(INKORA_TYPE_0x100000, setting.types[0]);
  EXPECT_EQ(0, INKORAClearLanguage(&setting));
  ASSERT_EQ(0, INKORAGetLanguageSize(&setting, &count));
  EXPECT_EQ(0u, count);
  EXPECT_TRUE(setting.types.empty());
  INKORADestroySettingObject(made);
  INKORADestroySettingObject(made);  // a second destroy is ignored
  // A destroyed setting counts as one the interface did not make. Only the pointer value may be
  // passed from here on; the reference `setting` no longer names a live object.
  EXPECT_EQ(2, INKORAClearLanguage(made));
  EXPECT_EQ(0, INKORAClose());
}

// Every function with a null handle or output, and the no-engine answers.
TEST(NoEngine, NullArgumentAndNoEngineCodes) {
  // The expected codes hold only without an engine: INKORAClose, for one, answers 0 when there is
  // one to close.
  ASSERT_EQ(nullptr, inkora::engine_);
  int x = 0;
  int y = 0;
  unsigned int count = 0;
  // The value 7 must survive the null candidate call: its case returns the length when no
  // candidate came back, and -1 otherwise.
  int length = 7;
  int indices[2] = {0, 0};
  SettingContext setting;
  // Results are widened to long long so that int and unsigned answers share one table, and pointer
  // results become 0 for null and 1 otherwise. The rows also fix the order of checks:
  // INKORASetAttribute reports a null setting (6) before the absent engine (8), while
  // INKORAecognize reports the absent engine first, even with two null arguments.
  const struct {
    const char* call;
    std::function<long long()> run;
    long long expected;
  } cases[] = {
      {"Close", [] { return INKORAClose(); }, 8},
      {"Create(null)", [] { return INKORACreate(nullptr); }, 6},
      {"SetRecognitionMode(null)", [] { return INKORASetRecognitionMode(nullptr, 0); }, 2},
      {"SetCandidateSize(null)", [] { return INKORASetCandidateSize(nullptr, 1); }, 2},
      {"AddLanguage(null)",
       [] { return INKORAAddLanguage(nullptr, INKORA_LANG_EN_US, INKORA_TYPE_0x2); }, 2},
      {"GetLanguageSize(null, &count)", [&] { return INKORAGetLanguageSize(nullptr, &count); }, 2},
      {"GetLanguageSize(setting, null)", [&] { return INKORAGetLanguageSize(&setting, nullptr); },
       2},
      {"ClearLanguage(null)", [] { return INKORAClearLanguage(nullptr); }, 2},
      {"SetUserCharSet(null)", [] { return INKORASetUserCharSet(nullptr, nullptr); }, 2},
      {"SetAttribute(null)", [] { return INKORASetAttribute(nullptr); }, 6},
      {"SetAttribute(no engine)", [&] { return INKORASetAttribute(&setting); }, 8},
      {"CreateSettingObject", [] { return INKORACreateSettingObject() == nullptr ? 0 : 1; }, 0},
      {"CreateInkObject", [] { return INKORACreateInkObject() == nullptr ? 0 : 1; }, 0},
      {"CreateResultObject", [] { return INKORACreateResultObject() == nullptr ? 0 : 1; }, 0},
      {"AddPoint(null)", [] { return INKORAAddPoint(nullptr, 1, 2); }, 6},
      {"EndStroke(null)", [] { return INKORAEndStroke(nullptr); }, 6},
      {"InkClear(null)", [] { return INKORAInkClear(nullptr); }, 6},
      {"GetInkPoint(null)", [&] { return INKORAGetInkPoint(nullptr, 0, &x, &y); }, 6},
      {"GetInkCount(null)", [&] { return INKORAGetInkCount(nullptr, &count); }, 2},
      {"GetLineSize(null)", [] { return INKORAGetLineSize(nullptr); }, 6},
      {"GetLine(null)", [] { return INKORAGetLine(nullptr, 0) == nullptr ? 0 : 1; }, 0},
      {"GetBlockSize(null)", [] { return INKORAGetBlockSize(nullptr); }, 0},
      {"GetBlock(null)", [] { return INKORAGetBlock(nullptr, 0) == nullptr ? 0 : 1; }, 0},
      {"GetCandidateSize(null)", [] { return INKORAGetCandidateSize(nullptr); }, 0},
      {"GetCandidate(null)",
       [&] { return INKORAGetCandidate(nullptr, 0, &length) == nullptr ? length : -1; }, 7},
      {"GetStrokeSize(null)", [] { return INKORAGetStrokeSize(nullptr); }, 0},
      {"GetStrokeIndices(null)", [&] { return INKORAGetStrokeIndices(nullptr, indices, 2); }, 6},
      {"ecognize(no engine)", [] { return INKORAecognize(nullptr, nullptr); }, 8},
      {"SetParam(0, null)", [] { return INKORASetParam(0, nullptr); }, 6},
      {"GetParam(0, null)", [] { return INKORAGetParam(0, nullptr); }, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.run()) << c.call;
  // None of the calls, the refused INKORACreate(nullptr) included, may leave an engine behind.
  EXPECT_EQ(nullptr, inkora::engine_);
}

}  // namespace
