/*
 * Feeds configuration texts, files, argument lists and version strings to the reader and checks
 * the resulting tree or the refusal. Block turns text into the in-memory form Read accepts,
 * TempDir supplies the files a test needs, and Entries flattens the top level so that key order
 * can be compared. An object reused for several reads shows only the result of the last one.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

#include "hwr/src/base/common/configuration.h"
#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/base/tests/temp_dir.h"

namespace varnel {
namespace {

using testing::TempDir;

// Supplies the version, 2.1.0, against which CheckVersion judges the Version entry of a text.
class TestConfiguration : public Configuration {
 public:
  Version GetVersion() const override { return Version(2, 1, 0); }
};

// element shares the storage of block, so resizing and filling through it fills the returned
// block. No terminating NUL is added; empty text gives size 0.
MemoryDataBlock Block(const std::string& text) {
  MemoryDataBlock block;
  boost::shared_ptr<DataBlockElementBase> element = block;
  element->resize(text.size());
  if (!text.empty()) std::copy(text.begin(), text.end(), element->get());
  return block;
}

// Top-level keys in order, with their values ("key=value").
std::vector<std::string> Entries(const Configuration::Tree& tree) {
  std::vector<std::string> out;
  for (const auto& [key, value] : tree) out.push_back(key + "=" + value.data());
  return out;
}

TEST(VersionTest, ParseTable) {
  const struct {
    std::string text;
    std::vector<uint16_t> fields;
  } cases[] = {
      {"1.9.6", {1, 9, 6}},    {"1.9", {0, 0, 0}},   {"1.9.6.1", {0, 0, 0}},   {"1.9.x", {1, 9, 0}},
      {" 1. 2. 3", {1, 2, 3}}, {"a.9.6", {0, 0, 0}}, {"70000.1.1", {0, 0, 0}}, {"", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fields, Version(c.text).fields()) << c.text;
}

TEST(VersionTest, AllowAndOrder) {
  const Version v196("1.9.6");
  EXPECT_TRUE(v196.Allow(Version("1.9.0")));
  EXPECT_TRUE(v196.Allow(Version("1.9.12")));
  EXPECT_FALSE(v196.Allow(Version("1.10.6")));
  EXPECT_FALSE(v196.Allow(Version("2.9.6")));
  EXPECT_TRUE(Version("1.9") < v196);
  EXPECT_TRUE(v196 > Version("1.9.5"));
  EXPECT_FALSE(v196 < v196);
  EXPECT_TRUE(v196 == Version(1, 9, 6));
  EXPECT_TRUE(Version("1.10.0") > Version("1.9.9"));
}

TEST(ConfigurationTest, ImportActsWhereItStands) {
  TempDir tmp;
  const std::string imported = tmp.Write("one.json", "{\"a\": \"1\", \"c\": \"3\"}");
  TestConfiguration config;
  // Keys apply in text order: the import adds a=1 and c=3 after b, then the later "a" changes the
  // value to 2 without moving it.
  ASSERT_TRUE(config.Read(Block("{\"b\": \"0\", \"import\": \"" + imported + "\", \"a\": \"2\"}")));
  EXPECT_EQ((std::vector<std::string>{"b=0", "a=2", "c=3"}), Entries(config.tree()));
  // Now the import comes last and wins: a keeps its first position but becomes 1. The earlier b is
  // gone.
  ASSERT_TRUE(config.Read(Block("{\"a\": \"2\", \"import\": \"" + imported + "\"}")));
  EXPECT_EQ((std::vector<std::string>{"a=1", "c=3"}), Entries(config.tree()));
}

TEST(ConfigurationTest, FileImportsResolveNextToTheFile) {
  // base.ini is found through the directory of main.json. The formats may differ, and the INI
  // section s becomes a child node.
  TempDir tmp;
  tmp.Write("conf/base.ini", "x=1\n[s]\nk=v\n");
  const std::string main = tmp.Write("conf/main.json", "{\"import\": \"base.ini\", \"y\": \"2\"}");
  TestConfiguration config;
  ASSERT_TRUE(config.Read(main));
  EXPECT_EQ("1", config.tree().get<std::string>("x"));
  EXPECT_EQ("v", config.tree().get<std::string>("s.k"));
  EXPECT_EQ("2", config.tree().get<std::string>("y"));
  // Read from a block there is no directory: the relative name is not found.
  EXPECT_FALSE(config.Read(Block("{\"import\": \"base.ini\"}")));
}

TEST(ConfigurationTest, IniTextWithSections) {
  TestConfiguration config;
  ASSERT_TRUE(config.Read(Block("Version=2.1.3\ntop=1\n[Stage]\nModuleA=\nModuleB=x\n")));
  EXPECT_EQ("1", config.tree().get<std::string>("top"));
  const auto& stage = config.tree().get_child("Stage");
  ASSERT_EQ(2u, stage.size());
  EXPECT_EQ("ModuleA", stage.begin()->first);
  EXPECT_TRUE(config.CheckVersion());
}

// "2.1" fails because it parses to 0.0.0, and "version" because the key is matched with its case.
// A different third number is accepted.
TEST(ConfigurationTest, CheckVersionTable) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"{\"Version\": \"2.1.0\"}", true},  {"{\"Version\": \"2.1.77\"}", true},
      {"{\"Version\": \"2.2.0\"}", false}, {"{\"Version\": \"2.1\"}", false},
      {"{\"version\": \"2.1.0\"}", false}, {"Version=2.1.5\n", true},
  };
  for (const auto& c : cases) {
    TestConfiguration config;
    ASSERT_TRUE(config.Read(Block(c.text))) << c.text;
    EXPECT_EQ(c.ok, config.CheckVersion()) << c.text;
  }
}

TEST(ConfigurationTest, ArgumentsAreLinesOfText) {
  TestConfiguration config;
  // The program name in args[0] is skipped and the others are joined as lines, so one JSON text
  // may span two arguments, as below.
  const char* args[] = {"prog", "a=1", "b=2"};
  ASSERT_TRUE(config.Read(3, args));
  EXPECT_EQ((std::vector<std::string>{"a=1", "b=2"}), Entries(config.tree()));
  const char* json[] = {"prog", "{\"j\":", "\"v\"}"};
  ASSERT_TRUE(config.Read(3, json));
  EXPECT_EQ((std::vector<std::string>{"j=v"}), Entries(config.tree()));
  // With the program name alone the read fails, and the tree of the previous read is emptied.
  EXPECT_FALSE(config.Read(1, args));
  EXPECT_TRUE(config.tree().empty());
  TempDir tmp;
  const std::string file = tmp.Write("opts.ini", "k=v\n");
  const char* with_file[] = {"prog", file.c_str(), "ignored=1"};
  ASSERT_TRUE(config.Read(3, with_file));
  EXPECT_EQ((std::vector<std::string>{"k=v"}), Entries(config.tree()));
}

// Broken texts and imports fail the read instead of throwing or recursing.
TEST(ConfigurationTest, BadInputTable) {
  TempDir tmp;
  // cycle_b names cycle_a by full path, the form Read gets below, so the chain returns to a file
  // still being read.
  tmp.Write("cycle_a.json", "{\"import\": \"cycle_b.json\"}");
  tmp.Write("cycle_b.json", "{\"import\": \"" + (tmp / "cycle_a.json") + "\"}");
  tmp.Write("self.json", "{\"import\": \"" + (tmp / "self.json") + "\"}");
  tmp.Write("empty.json", "");
  const struct {
    const char* aim;
    std::string path;
  } files[] = {
      {"import cycle", tmp / "cycle_a.json"},
      {"self import", tmp / "self.json"},
      {"empty file", tmp / "empty.json"},
      {"missing file", tmp / "missing.json"},
      {"directory", tmp.path()},
  };
  testing::HwrLogCapture capture;
  for (const auto& c : files) {
    TestConfiguration config;
    EXPECT_FALSE(config.Read(c.path)) << c.aim;
  }
  bool cycle_reported = false;
  for (const std::string& line : capture.lines()) {
    cycle_reported = cycle_reported || line.find("import cycle") != std::string::npos;
  }
  EXPECT_TRUE(cycle_reported);

  const char* texts[] = {
      "{\"a\": ",           // JSON cut short
      "{\"a\": 1,}",        // JSON syntax error
      "[section\nkey=1\n",  // INI syntax error
      "k=1\nk=2\n",         // INI duplicate key
      "",                   // nothing at all
      "{\"import\": \"/nonexistent/x.json\"}",
  };
  for (const char* text : texts) {
    TestConfiguration config;
    EXPECT_FALSE(config.Read(Block(text))) << text;
  }
}

// JSON nested at most 64 levels is read; deeper is refused before the
// recursive reader runs (a text nested 100,000 levels deep used to overflow
// the stack). Brackets inside strings do not count.
TEST(ConfigurationTest, JsonNestingDepth) {
  // The outer object is level 1 and the loops add depth - 1 more, so 64 means 1 + 63. The string
  // case holds 1000 brackets and an escaped quote, which must not end the string.
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text = "{\"k\": ";
    for (int i = 1; i < depth; ++i) text += open;
    text += "1";
    for (int i = 1; i < depth; ++i) text += close;
    return text + "}";
  };
  const struct {
    const char* aim;
    std::string text;
    bool read;
  } cases[] = {
      {"64 levels of objects", nested(64, "{\"a\": ", "}"), true},
      {"65 levels of objects", nested(65, "{\"a\": ", "}"), false},
      {"65 levels of arrays", nested(65, "[", "]"), false},
      {"100,000 levels of arrays", nested(100000, "[", "]"), false},
      {"brackets in a string", "{\"k\": \"" + std::string(1000, '[') + "\\\"{\"}", true},
  };
  for (const auto& c : cases) {
    TestConfiguration config;
    EXPECT_EQ(c.read, config.Read(Block(c.text))) << c.aim;
  }
}

TEST(ConfigurationTest, ConvertFileToBlock) {
  TempDir tmp;
  MemoryDataBlock block;
  EXPECT_FALSE(Configuration::ConvertFileToBlock(tmp.Write("empty", ""), &block));
  EXPECT_FALSE(Configuration::ConvertFileToBlock(tmp / "missing", &block));
  // The blank and newline around the path are trimmed before opening. Size 3 is the bare content,
  // without a NUL.
  ASSERT_TRUE(Configuration::ConvertFileToBlock(" " + tmp.Write("f", "abc") + "\n", &block));
  EXPECT_EQ(3u, block.Size());
  const char* args[] = {"p", "x", "y"};
  ASSERT_TRUE(Configuration::ConvertArgvToBlock(args, 3, &block));
  // The program name is left out; "x" and "y" are each followed by a newline, 4 bytes together.
  EXPECT_EQ(4u, block.Size());
  EXPECT_FALSE(Configuration::ConvertArgvToBlock(args, 0, &block));
}

// The nested object s becomes an INI section, so s.k survives. s.t.u would need a section inside a
// section, which makes Write fail. Missing directories are not created.
TEST(ConfigurationTest, WriteRoundTripsThroughIni) {
  TempDir tmp;
  TestConfiguration config;
  ASSERT_TRUE(config.Read(Block("{\"a\": \"1\", \"s\": {\"k\": \"v\"}}")));
  ASSERT_TRUE(config.Write(tmp / "out.ini"));
  TestConfiguration back;
  ASSERT_TRUE(back.Read(tmp / "out.ini"));
  EXPECT_EQ("1", back.tree().get<std::string>("a"));
  EXPECT_EQ("v", back.tree().get<std::string>("s.k"));
  // INI holds two levels only; a file that cannot be created fails too.
  ASSERT_TRUE(config.Read(Block("{\"s\": {\"t\": {\"u\": \"deep\"}}}")));
  EXPECT_FALSE(config.Write(tmp / "deep.ini"));
  ASSERT_TRUE(config.Read(Block("{\"a\": \"1\"}")));
  EXPECT_FALSE(config.Write(tmp / "no/such/dir.ini"));
}

}  // namespace
}  // namespace varnel
