// Loading of outside engine libraries by the dynamic recognizers, against the
// stand-in engine libraries of the host substitute.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/recognizer/quillo_recognizer.h"
#include "hwr/src/hwr/tests/vantor_test_util.h"

namespace varnel::hwr {
namespace {

using vantor_test::Cand;
using vantor_test::EngineDir;
using vantor_test::NoResources;
using vantor_test::Settings;
using vantor_test::Strokes;

// A dynamic recognizer over a library of the test's choice.
class NamedRecognizer : public DynamicRecognizer {
 public:
  // The pointer is kept as given, so the name must outlive the recognizer. The tests pass string
  // literals, which last for the whole program.
  explicit NamedRecognizer(const char* name) : name_(name) {}
  const char* GetLibraryName() const override { return name_; }

 private:
  const char* name_;
};

class DynamicRecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override { hostsub::ResetEngineScript(); }
  void TearDown() override { hostsub::ResetEngineScript(); }
  hostsub::DynamicEngineScript& script() { return hostsub::EngineScript(); }
};

// LibraryPath is called without a recognizer object, and only strings are compared. No engine is
// involved, so this test does without the fixture and its script.
TEST(DynamicRecognizerPath, JoinsDirectoryAndNameAsTheyAre) {
  struct Case {
    std::string directory;
    const char* name;
    std::string path;
  };
  // An accepted pair gives directory + name + ".so", and a refused one gives an empty string. What
  // counts is ".." as a whole path component: "/a..b/" passes, while ".." joined with
  // "/libinkora-vantor" is refused. A name holding a slash is refused even without dots, as in
  // "sub/libinkora-vantor".
  const Case cases[] = {
      {"/vendor/lib64/", "libinkora-hwql", "/vendor/lib64/libinkora-hwql.so"},
      // No separator is added: "/lib" prefixes the file name.
      {"/lib", "libinkora-hwth", "/liblibinkora-hwth.so"},
      // An empty directory leaves the platform's library search to find it.
      {"", "libinkora-vantor", "libinkora-vantor.so"},
      {"relative/dir/", "libinkora-vantor", "relative/dir/libinkora-vantor.so"},
      {"/a..b/", "libx", "/a..b/libx.so"},
      // Nothing may climb out of the directory or name another directory.
      {"/vendor/lib64/../../data/", "libinkora-vantor", ""},
      {"..", "/libinkora-vantor", ""},
      {"/vendor/", "../libinkora-vantor", ""},
      {"/vendor/", "sub/libinkora-vantor", ""},
      {"/vendor/", "", ""},
      {"/vendor/", nullptr, ""},
  };
  for (const Case& c : cases) {
    // The null name needs a substitute here, because adding a null char pointer to a std::string
    // is undefined behaviour.
    SCOPED_TRACE(c.directory + " + " + (c.name ? c.name : "(null)"));
    EXPECT_EQ(c.path, DynamicRecognizer::LibraryPath(c.directory, c.name));
  }
}

TEST_F(DynamicRecognizerTest, QuilloLoadsItsLibraryAndForwardsInitializeAndRun) {
  QuilloRecognizer recognizer;
  EXPECT_STREQ("libinkora-hwql", recognizer.GetLibraryName());
  const SettingPtr setting = Settings(LocaleCode::en_US);
  const ResourceData resources = NoResources();
  // The capture and the debug level have to be in place before Initialize, since the line looked
  // for below is written during that call.
  varnel::testing::HwrLogCapture capture;
  LogHelper("hwr").SetLevel(kLogDebug);
  ASSERT_EQ(kSuccess, recognizer.Initialize(setting, resources));
  EXPECT_NE(nullptr, recognizer.library_handle());
  EXPECT_NE(nullptr, recognizer.engine());
  EXPECT_EQ(1, script().created);
  EXPECT_EQ(1, script().initialized);
  // The engine is initialised with the module's own shared records.
  EXPECT_EQ(setting, script().last_setting);
  EXPECT_EQ(resources, script().last_resource);
  EXPECT_EQ(setting, recognizer.setting());
  bool logged = false;
  for (const std::string& line : capture.lines()) {
    // Two fixed parts are searched separately, which leaves the text inside the parentheses and
    // the digits after "0x" unchecked. Both must stand in the same line.
    if (line.find("dynamic_recognizer(") != std::string::npos &&
        line.find(")->Initialize: Path: " + EngineDir() + "libinkora-hwql.so, Handle:0x") !=
            std::string::npos) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);

  script().run = [](const TraceBase<Point>&, DataMap*, Readings* readings) {
    readings->push_back({Cand(L"word", 0.5, {0})});
    return kSuccess;
  };
  TraceBase<Point> line = Strokes({{{0, 0}, {5, 5}}});
  DataMap data;
  Readings readings;
  ASSERT_EQ(kSuccess, recognizer.Run(&line, &data, &readings));
  // Fatal on purpose: the next check indexes readings[0], which must exist.
  ASSERT_EQ(1u, readings.size());
  EXPECT_EQ(L"word", readings[0][0].text);
  ASSERT_EQ(1u, script().traces.size());
  EXPECT_EQ(line.Size(), script().traces[0].Size());

  // The engine's failure code is passed on unchanged.
  script().run = [](const TraceBase<Point>&, DataMap*, Readings*) { return kNotSupported; };
  EXPECT_EQ(kNotSupported, recognizer.Run(&line, &data, &readings));
}

TEST_F(DynamicRecognizerTest, DestructionHandsTheEngineBackToItsLibrary) {
  {
    // The inner block ends the recognizer's life before the count is read. The zero inside the
    // block and the one after it pin the release to the destructor.
    QuilloRecognizer recognizer;
    ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::en_US), NoResources()));
    EXPECT_EQ(0, script().destroyed);
  }
  EXPECT_EQ(1, script().destroyed);
  // Never initialised: nothing is created or destroyed.
  { QuilloRecognizer idle; }
  // The script is not reset between the two blocks, so the count of 1 still comes from the first
  // recognizer. The idle one would have raised it to 2.
  EXPECT_EQ(1, script().created);
  EXPECT_EQ(1, script().destroyed);
}

// Initialize answers kFailure for each row, even when the engine itself answers kNotSupported.
// This differs from Run, which hands the engine's code through.
TEST_F(DynamicRecognizerTest, FailedSetUpsAnswerOne) {
  struct Case {
    const char* what;
    const char* library;
    std::string directory;
    bool create_null;
    Result engine_init;
    // Whether engine() is still set after the failed Initialize. It is true just for the rows
    // where an engine was created and then failed to initialise.
    bool engine_kept;
  };
  // The rows follow the steps of loading. The first four fail before an engine is created, the
  // fifth gets a null engine from the library, and the last two get an engine whose own
  // initialisation does not succeed.
  const Case cases[] = {
      {"missing library", "libinkora-absent", EngineDir(), false, kSuccess, false},
      {"wrong directory", "libinkora-hwql", "/nonexistent/", false, kSuccess, false},
      {"climbing directory", "libinkora-hwql", EngineDir() + "../host_engines/", false, kSuccess, false},
      {"no entry point", "libinkora-noentry", EngineDir(), false, kSuccess, false},
      {"null engine", "libinkora-hwql", EngineDir(), true, kSuccess, false},
      {"engine initialisation fails", "libinkora-hwql", EngineDir(), false, kFailure, true},
      {"engine answers another code", "libinkora-hwql", EngineDir(), false, kNotSupported, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, not once per row. Without this reset the counts and
    // recorded traces of one row would leak into the next. It must come before the two assignments
    // below, which it would otherwise wipe.
    hostsub::ResetEngineScript();
    script().create_null = c.create_null;
    script().initialize_result = c.engine_init;
    {
      // The recognizer lives in its own block so that its destructor has run when created and
      // destroyed are compared.
      NamedRecognizer recognizer(c.library);
      EXPECT_EQ(kFailure, recognizer.Initialize(Settings(LocaleCode::en_US, c.directory), NoResources()));
      EXPECT_EQ(c.engine_kept, recognizer.engine() != nullptr);
      TraceBase<Point> line = Strokes({{{0, 0}}});
      DataMap data;
      Readings readings;
      // Without an engine, Run has to fail by itself and no trace may reach the script. For rows
      // that keep a failed engine, nothing is claimed about Run.
      if (!c.engine_kept) {
        EXPECT_EQ(kFailure, recognizer.Run(&line, &data, &readings));
        EXPECT_TRUE(script().traces.empty());
      }
    }
    // An engine that was created is destroyed with the module.
    EXPECT_EQ(script().created, script().destroyed);
  }
}

TEST_F(DynamicRecognizerTest, MissingLibraryLogsTheZeroHandle) {
  varnel::testing::HwrLogCapture capture;
  LogHelper("hwr").SetLevel(kLogDebug);
  NamedRecognizer recognizer("libinkora-hwth");
  // "/lib" has no trailing slash, so the path becomes "/liblibinkora-hwth.so". The test relies on
  // no such file being on the host.
  EXPECT_EQ(kFailure, recognizer.Initialize(Settings(LocaleCode::en_US, "/lib"), NoResources()));
  bool logged = false;
  for (const std::string& line : capture.lines()) {
    // The |= keeps a match found in an earlier line when later lines do not match.
    logged |= line.find("Path: /liblibinkora-hwth.so, Handle:0x00000000") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(nullptr, recognizer.library_handle());
}

// After two calls, two engines were created and one destroyed. The second is still held while the
// counts are read and is released when the recognizer goes out of scope.
TEST_F(DynamicRecognizerTest, RepeatedInitializeReleasesTheFirstEngine) {
  QuilloRecognizer recognizer;
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::en_US), NoResources()));
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::en_US), NoResources()));
  EXPECT_EQ(2, script().created);
  EXPECT_EQ(1, script().destroyed);
}

TEST(DynamicRecognizerRegistry, FiveRecognizersAreBuilt) {
  HwrModuleFactory factory;
  for (const char* name : {"QuilloRecognizer", "Vantor", "CyrillicVantor", "GreekVantor", "LatinVantor"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<ModuleBase> module(factory.CreateModule("Recognizer", name));
    // The cast gives null for a missing module as well as for one of another class, so the single
    // check below covers an unknown name and a wrong type.
    auto* recognizer = dynamic_cast<DynamicRecognizer*>(module.get());
    ASSERT_NE(nullptr, recognizer);
    // Building a module loads nothing yet; the engine appears only with Initialize.
    EXPECT_EQ(nullptr, recognizer->engine());
  }
  std::unique_ptr<ModuleBase> latin(factory.CreateModule("Recognizer", "LatinVantor"));
  // The loop checks just the common base class, so a name mapped to a sibling class would pass
  // there. This pins "LatinVantor" to its own class.
  EXPECT_NE(nullptr, dynamic_cast<LatinVantor*>(latin.get()));
  EXPECT_STREQ("libinkora-vantor", dynamic_cast<Vantor*>(latin.get())->GetLibraryName());
}

}  // namespace
}  // namespace varnel::hwr
