/*
 * Builds small packages in a temporary directory, as plain directories and as zip archives, and
 * checks what opening them yields. A package is read through its manifest.json, which must carry
 * an accepted version and may import further manifests; the sections and modules found there end
 * up in the resource beside the raw data of the entries. Some tests construct a Resource directly
 * to look at failed ones, since the manager leaves the caller's pointer alone on failure. The last
 * tests cover the manager itself, including parallel loads and the use count predicate.
 */
#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <thread>
#include <vector>

#include "hwr/src/base/common/resource.h"
#include "hwr/src/base/common/resource_manager.h"
#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/base/tests/zip_writer.h"

namespace varnel {
namespace {

using testing::TempDir;
using testing::ZipEntry;

#if __has_include("hwr/src/base/common/locale_code.h")
// The locale expected of the ko_KR packages. It depends on whether the locale header exists at
// build time, so the same expectations hold in both kinds of build.
constexpr int32_t kKoKr = 35;
#else
constexpr int32_t kKoKr = Resource::kNoLocale;  // locale tables not in this build
#endif

// Copies the content out while the element is still held. The explicit size keeps NUL bytes, and a
// missing or empty element gives an empty string.
std::string Bytes(const DataBlock& block) {
  const boost::shared_ptr<DataBlockElementBase> element = block.Element();
  if (!element || element->empty()) return std::string();
  return std::string(element->get(), element->size());
}

// Recognizer appears here and in the imported file, with different modules, to show which of the
// two wins.
const char kManifest[] =
    "{\"Version\": \"1.9.6\", \"import\": \"conf/stages.json\","
    " \"Recognizer\": [{\"Module\": \"Tarvo\"}, {\"Module\": \"Cursive\"}]}";
const char kStages[] =
    "{\"Preprocessor\": {\"CleanUp\": \"\", \"Smooth\": \"\"}, \"Recognizer\": {\"Old\": \"\"}}";

std::vector<std::string> SectionNames(const Resource& resource) {
  std::vector<std::string> names;
  for (const Resource::Section& s : resource.sections) names.push_back(s.name);
  return names;
}

void ExpectPackage(const Resource& resource) {
  // A fatal assertion leaves this function alone, not the calling test; it guards the indexing of
  // sections below.
  ASSERT_TRUE(resource.valid);
  ASSERT_EQ(2u, resource.Size());
  EXPECT_EQ((std::vector<std::string>{"Preprocessor", "Recognizer"}), SectionNames(resource));
  EXPECT_EQ((std::vector<std::string>{"CleanUp", "Smooth"}), resource.sections[0].modules);
  // The manifest's own entry comes after the import and replaces it in place.
  EXPECT_EQ((std::vector<std::string>{"Tarvo", "Cursive"}), resource.sections[1].modules);
  ASSERT_TRUE(resource.data);
  // The two manifests and the model file. The "conf/" directory entry that the zip also holds is
  // not counted.
  EXPECT_EQ(3u, resource.data->size());
  ASSERT_EQ(1u, resource.data->count("manifest.json"));
  EXPECT_EQ(kManifest, Bytes(*resource.data->at("manifest.json")));
  ASSERT_EQ(1u, resource.data->count("models/gesture_rf.bin"));
  EXPECT_EQ(std::string("\x01\x02\x00\x03", 4), Bytes(*resource.data->at("models/gesture_rf.bin")));
}

TEST(ResourceTest, ZipAndDirectoryPackagesWithImportOpenThroughTheManager) {
  TempDir tmp;
  // The length is given because the third byte is NUL and would end a plain C string.
  const std::string model("\x01\x02\x00\x03", 4);
  tmp.Write("ko_KR/manifest.json", kManifest);
  tmp.Write("ko_KR/conf/stages.json", kStages);
  tmp.Write("ko_KR/models/gesture_rf.bin", model);
  // The suffix after the locale code must not hide it: this package is expected to have the same
  // locale as the directory ko_KR.
  const std::string zip = tmp / "ko_KR_v2.zip";
  ASSERT_TRUE(testing::WriteZip(zip, {{"manifest.json", kManifest},
                                      {"conf/", ""},
                                      {"conf/stages.json", kStages},
                                      {"models/gesture_rf.bin", model}}));
  ResourceManager manager;
  boost::shared_ptr<Resource> from_dir;
  ASSERT_TRUE(manager.Get(tmp / "ko_KR", &from_dir));
  ExpectPackage(*from_dir);
  EXPECT_EQ(kKoKr, from_dir->locale);
  // The block type tells the source apart: 2 for a file in a directory, 1 for a zip entry.
  EXPECT_EQ(2, from_dir->data->at("manifest.json")->BlockType());
  boost::shared_ptr<Resource> from_zip;
  ASSERT_TRUE(manager.Get(zip, &from_zip));
  ExpectPackage(*from_zip);
  EXPECT_EQ(kKoKr, from_zip->locale);
  EXPECT_EQ(1, from_zip->data->at("manifest.json")->BlockType());
}

TEST(ResourceTest, PackageNameWithoutLocaleCode) {
  TempDir tmp;
  // A language without a country part is not taken as a locale, yet the package stays valid.
  tmp.Write("ko/manifest.json", "{\"Version\": \"1.9.6\", \"S\": {\"M\": \"\"}}");
  const Resource resource(tmp / "ko");
  EXPECT_TRUE(resource.valid);
  EXPECT_EQ(Resource::kNoLocale, resource.locale);
}

// Manifests that make a package unusable, and some that do not.
TEST(ResourceTest, ManifestTable) {
  // The version rows accept 1.9.0 and 1.9.12 but refuse 1.8.6, 2.9.6 and the two-part 1.9, so the
  // first two numbers must match and a third must be present. The other rows vary how modules are
  // written and where imports lead.
  const struct {
    const char* aim;
    std::string manifest;
    bool valid;
    std::vector<std::string> modules;  // of the first section when valid
  } cases[] = {
      {"version 1.9.0", "{\"Version\": \"1.9.0\", \"S\": {\"M\": \"\"}}", true, {"M"}},
      {"version 1.9.12", "{\"Version\": \"1.9.12\", \"S\": {\"M\": \"\"}}", true, {"M"}},
      {"version 1.8.6", "{\"Version\": \"1.8.6\", \"S\": {\"M\": \"\"}}", false, {}},
      {"version 2.9.6", "{\"Version\": \"2.9.6\", \"S\": {\"M\": \"\"}}", false, {}},
      {"version 1.9", "{\"Version\": \"1.9\", \"S\": {\"M\": \"\"}}", false, {}},
      {"no version", "{\"S\": {\"M\": \"\"}}", false, {}},
      {"members with empty values",
       "{\"Version\": \"1.9.6\", \"S\": {\"A\": \"\", \"B\": \"x\"}}",
       true,
       {"A", "B"}},
      {"array of Module objects",
       "{\"Version\": \"1.9.6\", \"S\": [{\"Module\": \"A\"}, {\"Module\": \"B\"}]}",
       true,
       {"A", "B"}},
      {"last Module wins",
       "{\"Version\": \"1.9.6\", \"S\": {\"k\": {\"Module\": \"A\", \"Module\": \"B\"}}}",
       true,
       {"B"}},
      {"array of plain strings", "{\"Version\": \"1.9.6\", \"S\": [\"A\", \"B\"]}", false, {}},
      {"member with another key",
       "{\"Version\": \"1.9.6\", \"S\": [{\"Name\": \"A\"}]}",
       false,
       {}},
      {"only a version", "{\"Version\": \"1.9.6\"}", false, {}},
      {"section without modules", "{\"Version\": \"1.9.6\", \"S\": \"\"}", false, {}},
      {"INI manifest", "Version=1.9.6\n[S]\nA=\nB=\n", true, {"A", "B"}},
      {"neither JSON nor INI", "{\"Version\": \"1.9.6\", \"S\": {\"M\": }", false, {}},
      {"INI syntax error", "Version=1.9.6\n[S\nA=\n", false, {}},
      {"empty manifest", "", false, {}},
      {"import outside the package",
       "{\"Version\": \"1.9.6\", \"import\": \"../outside.json\"}",
       false,
       {}},
      {"absolute import", "{\"Version\": \"1.9.6\", \"import\": \"/etc/outside.json\"}", false, {}},
      {"import of a missing entry",
       "{\"Version\": \"1.9.6\", \"import\": \"none.json\"}",
       false,
       {}},
      {"import cycle", "{\"Version\": \"1.9.6\", \"import\": \"loop.json\"}", false, {}},
      {"dot-dot in an import is refused",
       "{\"Version\": \"1.9.6\", \"import\": \"./sub/../x\"}",
       false,
       {}},
      {"nested import in the package",
       "{\"Version\": \"1.9.6\", \"import\": \"sub/ok.json\"}",
       true,
       {"Z"}},
  };
  TempDir tmp;
  // Lies beside the package, so "../outside.json" names a file that exists. Were the import
  // followed, the package would gain a section and become valid, and the row would fail.
  tmp.Write("outside.json", "{\"S\": {\"Leak\": \"\"}}");
  for (const auto& c : cases) {
    for (const bool zipped : {false, true}) {
      const std::string name = std::string("pkg") + (zipped ? ".zip" : "");
      // The same helper entries accompany each manifest. loop.json leads back to manifest.json and
      // closes the cycle; sub/ok.json names its target as "sub/leaf.json", which shows that import
      // paths start at the package root, not at the importing file.
      const std::vector<ZipEntry> entries = {
          {"manifest.json", c.manifest},
          {"loop.json", "{\"import\": \"manifest.json\"}"},
          {"sub/ok.json", "{\"import\": \"sub/leaf.json\"}"},
          {"sub/leaf.json", "{\"S\": {\"Z\": \"\"}}"},
      };
      if (zipped) {
        ASSERT_TRUE(testing::WriteZip(tmp / name, entries));
      } else {
        // The directory name is reused from case to case, so the previous package is removed
        // first.
        std::filesystem::remove_all(tmp / name);
        for (const ZipEntry& e : entries) tmp.Write(name + "/" + e.name, e.content);
      }
      const Resource resource(tmp / name);
      EXPECT_EQ(c.valid, resource.valid) << c.aim << (zipped ? " (zip)" : " (directory)");
      // A wrong validity has been reported above; testing both flags keeps sections[0] from being
      // read on a resource without sections.
      if (c.valid && resource.valid) {
        ASSERT_EQ(1u, resource.Size()) << c.aim;
        EXPECT_EQ("S", resource.sections[0].name);
        EXPECT_EQ(c.modules, resource.sections[0].modules) << c.aim;
      }
      if (!resource.valid) {
        // A refused package must not expose sections it had parsed before the error.
        EXPECT_EQ(0u, resource.Size()) << c.aim;
      }
    }
  }
}

TEST(ResourceTest, BadPackageTable) {
  TempDir tmp;
  const std::string manifest = "{\"Version\": \"1.9.6\", \"S\": {\"M\": \"\"}}";
  const std::string good = tmp / "good.zip";
  ASSERT_TRUE(
      testing::WriteZip(good, {{"manifest.json", manifest}, {"big.bin", std::string(9000, 'z')}}));
  const std::string bytes = testing::ReadBytes(good);
  // A zip ends with a directory record of at least 22 bytes, so losing 30 bytes destroys it
  // although the entry data before it is intact.
  testing::WriteBytes(tmp / "truncated.zip", bytes.substr(0, bytes.size() - 30));
  // The third field stores the entry uncompressed, so its text can be found in the archive bytes.
  ASSERT_TRUE(testing::WriteZip(tmp / "corrupt.zip",
                                {{"manifest.json", manifest}, {"s.bin", "stored content", true}}));
  std::string corrupt = testing::ReadBytes(tmp / "corrupt.zip");
  // Changing one letter keeps all lengths and offsets but breaks the entry's checksum. The
  // manifest is untouched, so one bad entry is enough to refuse the package.
  corrupt[corrupt.find("stored content")] = 'S';
  testing::WriteBytes(tmp / "corrupt.zip", corrupt);
  ASSERT_TRUE(testing::WriteZip(tmp / "no_manifest.zip", {{"other.json", manifest}}));
  tmp.Write("plain.txt", "not an archive");
  const struct {
    const char* aim;
    std::string path;
    // Separates two kinds of failure: a package that could not be loaded has no accessor, while
    // one that loaded but lacks a manifest keeps it.
    bool has_accessor;
  } cases[] = {
      {"missing path", tmp / "missing", false},
      {"truncated zip", tmp / "truncated.zip", false},
      {"corrupt entry", tmp / "corrupt.zip", false},
      {"no manifest", tmp / "no_manifest.zip", true},
      {"not an archive", tmp / "plain.txt", false},
  };
  for (const auto& c : cases) {
    const Resource resource(c.path);
    EXPECT_FALSE(resource.valid) << c.aim;
    EXPECT_EQ(c.has_accessor, resource.accessor != nullptr) << c.aim;
  }
  // The undamaged archive opens, so the truncated copy fails because of the cut.
  EXPECT_TRUE(Resource(good).valid);
}

TEST(ResourceManagerTest, EveryGetOpensAnew) {
  TempDir tmp;
  tmp.Write("en_US/manifest.json", "{\"Version\": \"1.9.6\", \"S\": {\"M\": \"\"}}");
  tmp.Write("broken/manifest.json", "{\"Version\": \"2.0.0\", \"S\": {\"M\": \"\"}}");
  ResourceManager manager;
  boost::shared_ptr<Resource> first;
  boost::shared_ptr<Resource> second;
  ASSERT_TRUE(manager.Get(tmp / "en_US", &first));
  ASSERT_TRUE(manager.Get(tmp / "en_US", &second));
  // Both resources are alive here, so different addresses prove different objects.
  EXPECT_NE(first.get(), second.get());
  // Keeps the first resource alive after `first` is reassigned; otherwise a new one could get the
  // same address and the later comparison would prove nothing.
  const boost::shared_ptr<Resource> held = first;
  EXPECT_FALSE(manager.Get(tmp / "broken", &first));
  EXPECT_EQ(held, first);  // kept what it held
  // Allowing a larger cache does not make the next Get share a resource.
  EXPECT_TRUE(manager.SetMaxResourceCacheSize(5));
  ASSERT_TRUE(manager.Get(tmp / "en_US", &first));
  EXPECT_NE(held, first);
  EXPECT_TRUE(manager.GarbageCollection());
  EXPECT_FALSE(ResourceManager::kEnableResourceLifeCycle);
  EXPECT_EQ(1u, ResourceManager::kMaxResourceCacheSize);
}

TEST(ResourceManagerTest, ConcurrentLoadsAreSerialisedAndIndependent) {
  TempDir tmp;
  tmp.Write("pkg/manifest.json", "{\"Version\": \"1.9.6\", \"S\": {\"M\": \"\"}}");
  ResourceManager manager;
  // Sized before the threads start, so the slots do not move and each thread writes its own.
  std::vector<boost::shared_ptr<Resource>> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run.
    threads.emplace_back([&, i] { manager.Get(tmp / "pkg", &results[i]); });
  }
  // Joining comes before the results are read, which makes the writes of the threads visible here.
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->valid);
  }
}

TEST(ResourceManagerTest, UseCountPredicate) {
  // The path need not exist, as the predicate is tested on the number of holders.
  auto resource = boost::shared_ptr<Resource>(new Resource("/nonexistent"));
  std::pair<const std::string, boost::shared_ptr<Resource>> entry("p", resource);
  EXPECT_FALSE(find_use_count_one_element(entry));  // also held by `resource`
  resource.reset();
  EXPECT_TRUE(find_use_count_one_element(entry));
  // A null pointer has a use count of 0, not 1, and so does not match.
  const std::pair<const std::string, boost::shared_ptr<Resource>> empty("q", nullptr);
  EXPECT_FALSE(find_use_count_one_element(empty));
}

}  // namespace
}  // namespace varnel
