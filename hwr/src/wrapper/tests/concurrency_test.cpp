// The function interface from eight threads at once: own and shared ink and
// result objects, recognition, result reading, settings applied and objects
// destroyed and replaced while other threads still use them. Also built under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmake/sanitizers.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"
#include "hwr/src/wrapper/tests/test_modules.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kRounds = 30;
constexpr int kStrokes = 3;
constexpr int kPoints = 20;

void WritePackage(const fs::path& dir) {
  fs::create_directories(dir / "en_US.hdb");
  std::ofstream(dir / "en_US.hdb" / "manifest.json")
      << "{\"Version\": \"1.9.6\", \"LineSegmenter\": [{\"Module\": \"InkoraTestLineSegmenter\"}], "
         "\"Recognizer\": [{\"Module\": \"InkoraTestRecognizer\"}]}";
}

void ReadAll(INKORAResult* result) {
  const unsigned int lines = INKORAGetLineSize(result);
  for (unsigned int l = 0; l < lines; ++l) {
    void* line = INKORAGetLine(result, l);
    const unsigned int blocks = INKORAGetBlockSize(line);
    for (unsigned int b = 0; b < blocks; ++b) {
      void* block = INKORAGetBlock(line, b);
      int length = 0;
      for (unsigned int c = 0; c < INKORAGetCandidateSize(block); ++c) {
        INKORAGetCandidate(block, c, &length);
      }
      std::vector<int> indices(INKORAGetStrokeSize(block));
      INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(indices.size()));
    }
  }
}

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInkoraTestModules();
    std::string pattern = (fs::temp_directory_path() / "inkora_mt_XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    WritePackage(dir_);
    ASSERT_TRUE(WriteGestureModel((dir_ / "gesture.hdb").string(), 3, 9));
    ASSERT_EQ(0, INKORASetExternalResourcePath(dir_.c_str()));
    ASSERT_EQ(0, INKORACreate(""));
    shared_ink_ = INKORACreateInkObject();
    shared_result_ = INKORACreateResultObject();
    shared_setting_ = INKORACreateSettingObject();
    ASSERT_EQ(0, INKORAAddLanguage(shared_setting_.load(), INKORA_LANG_EN_US, INKORA_TYPE_0x2));
    ASSERT_EQ(0, INKORASetAttribute(shared_setting_.load()));
  }
  void TearDown() override {
    INKORADestroyInkObject(shared_ink_.load());
    INKORADestroyResultObject(shared_result_.load());
    INKORADestroySettingObject(shared_setting_.load());
    INKORAClose();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(what);
  }

  void Work(int id) {
    INKORAInk* ink = INKORACreateInkObject();
    INKORAResult* result = INKORACreateResultObject();
    for (int round = 0; round < kRounds; ++round) {
      INKORAInkClear(ink);
      for (int s = 0; s < kStrokes; ++s) {
        for (int i = 0; i < kPoints; ++i) {
          if (INKORAAddPoint(ink, id * 1000 + i, s * 10 + i) != 0) Fail("own point");
          INKORAAddPoint(shared_ink_.load(), i, i);
        }
        INKORAEndStroke(ink);
        INKORAEndStroke(shared_ink_.load());
      }
      unsigned int count = 0;
      if (INKORAGetInkCount(ink, &count) != 0 || count != kStrokes * (kPoints + 1))
        Fail("own ink holds " + std::to_string(count) + " entries");
      // 8: another thread's application failed (case 4) and text is
      // unavailable until the next one succeeds.
      const int code = INKORAecognize(ink, result);
      if (code != 0 && code != 8) Fail("own recognition " + std::to_string(code));
      ReadAll(result);
      INKORAecognize(ink, shared_result_.load());
      ReadAll(shared_result_.load());
      INKORAecognize(shared_ink_.load(), shared_result_.load());
      switch ((id + round) % 6) {
        case 0: {
          INKORAInk* old = shared_ink_.exchange(INKORACreateInkObject());
          INKORADestroyInkObject(old);
          INKORADestroyInkObject(old);
          break;
        }
        case 1:
          INKORADestroyResultObject(shared_result_.exchange(INKORACreateResultObject()));
          break;
        case 2: {
          SettingContext* s = INKORACreateSettingObject();
          INKORAAddLanguage(s, INKORA_LANG_EN_US,
                            static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | ((round & 1) << 21)));
          if (INKORASetAttribute(s) != 0) Fail("fresh setting");
          INKORADestroySettingObject(shared_setting_.exchange(s));
          break;
        }
        case 3: {
          const int applied = INKORASetAttribute(shared_setting_.load());
          if (applied != 0 && applied != 6) Fail("shared setting " + std::to_string(applied));
          break;
        }
        case 4: {
          SettingContext* s = INKORACreateSettingObject();
          INKORAAddLanguage(s, static_cast<INKORA_LANG>(61), INKORA_TYPE_GESTURE);
          if (INKORASetAttribute(s) != 6) Fail("unknown language");
          INKORADestroySettingObject(s);
          break;
        }
        default: {
          int x = 0;
          int y = 0;
          INKORAGetInkPoint(shared_ink_.load(), round, &x, &y);
          break;
        }
      }
    }
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
  }

  fs::path dir_;
  std::atomic<INKORAInk*> shared_ink_{nullptr};
  std::atomic<INKORAResult*> shared_result_{nullptr};
  std::atomic<SettingContext*> shared_setting_{nullptr};
  std::mutex mutex_;
  std::vector<std::string> failures_;
};

TEST_F(Concurrency, EightThreadsWithSharedAndOwnHandles) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([this, t] { Work(t); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& f : failures_) ADD_FAILURE() << f;
  // The engine still answers once a setting applies again.
  ASSERT_EQ(0, INKORASetAttribute(shared_setting_.load()));
  INKORAInk* ink = INKORACreateInkObject();
  INKORAResult* result = INKORACreateResultObject();
  ASSERT_EQ(0, INKORAAddPoint(ink, 1, 1));
  ASSERT_EQ(0, INKORAEndStroke(ink));
  EXPECT_EQ(0, INKORAecognize(ink, result));
  INKORADestroyResultObject(result);
  INKORADestroyInkObject(ink);
}

// Close and create while other threads recognise: the calls in flight finish
// on the engine objects they started with.
TEST_F(Concurrency, CloseWhileRecognising) {
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      INKORAInk* ink = INKORACreateInkObject();
      INKORAResult* result = INKORACreateResultObject();
      INKORAAddPoint(ink, 1, 1);
      INKORAEndStroke(ink);
      ready.fetch_add(1);
      while (!stop.load()) {
        const int code = INKORAecognize(ink, result);
        if (code != 0 && code != 8) Fail("recognition during close " + std::to_string(code));
        ReadAll(result);
      }
      INKORADestroyResultObject(result);
      INKORADestroyInkObject(ink);
    });
  }
  // The handles are made while the engine is open; only the recognitions
  // run across the closes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ready.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(ready.load(), 3) << "threads did not start";
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(0, INKORAClose());
    EXPECT_EQ(0, INKORACreate(""));
    SettingContext* s = INKORACreateSettingObject();
    INKORAAddLanguage(s, INKORA_LANG_EN_US, INKORA_TYPE_0x2);
    EXPECT_EQ(0, INKORASetAttribute(s));
    INKORADestroySettingObject(s);
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  for (const std::string& f : failures_) ADD_FAILURE() << f;
}

// Recognitions on different inks run side by side: the test recognizer
// answers only when kMeetingSize runs are inside it at once (one on the
// recognizer's own modules, the others on pipelines added for them).
TEST(ConcurrentRecognition, RunsOnDifferentInksOverlap) {
  RegisterInkoraTestModules();
  std::string pattern = (fs::temp_directory_path() / "inkora_meet_XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(pattern.data()));
  const fs::path dir = pattern;
  fs::create_directories(dir / "en_US.hdb");
  std::ofstream(dir / "en_US.hdb" / "manifest.json")
      << "{\"Version\": \"1.9.6\", \"LineSegmenter\": [{\"Module\": \"InkoraTestLineSegmenter\"}], "
         "\"Recognizer\": [{\"Module\": \"InkoraTestMeetingRecognizer\"}]}";
  ASSERT_EQ(0, INKORASetExternalResourcePath(dir.c_str()));
  ASSERT_EQ(0, INKORACreate(""));
  SettingContext* setting = INKORACreateSettingObject();
  ASSERT_EQ(0, INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORASetAttribute(setting));
  std::vector<int> codes(kMeetingSize, -1);
  std::vector<std::wstring> texts(kMeetingSize);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kMeetingSize; ++t) {
    threads.emplace_back([&codes, &texts, t] {
      INKORAInk* ink = INKORACreateInkObject();
      INKORAResult* result = INKORACreateResultObject();
      INKORAAddPoint(ink, static_cast<int>(t), 1);
      INKORAEndStroke(ink);
      codes[t] = INKORAecognize(ink, result);
      if (codes[t] == 0 && INKORAGetLineSize(result) == 1) {
        void* line = INKORAGetLine(result, 0);
        int length = 0;
        const wchar_t* text = INKORAGetBlockSize(line) == 1
                                  ? INKORAGetCandidate(INKORAGetBlock(line, 0), 0, &length)
                                  : nullptr;
        if (text != nullptr) texts[t].assign(text, static_cast<size_t>(length));
      }
      INKORADestroyResultObject(result);
      INKORADestroyInkObject(ink);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < kMeetingSize; ++t) {
    EXPECT_EQ(0, codes[t]) << t;
    EXPECT_EQ(L"M", texts[t]) << t;
  }
  INKORADestroySettingObject(setting);
  EXPECT_EQ(0, INKORAClose());
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

#ifdef INKORA_TEST_DATA_DIR
// The cursive test package on four threads, each with its own inks: every
// thread gets exactly the answers that one thread alone gets (the runs share
// no state that one of them changes). Four keep the run short under
// ThreadSanitizer, where each added set of modules loads the package. Both
// readings: as lines (the new setting's mode), and as single characters
// (mode 0), whose package runs four sub-recognizers on threads of their own
// within each call.
class ConcurrentCursive : public ::testing::TestWithParam<int> {};

TEST_P(ConcurrentCursive, PackageAnswersAsAlone) {
  constexpr int kCursiveThreads = 4;
  const int mode = GetParam();
  const std::string data = INKORA_TEST_DATA_DIR;
  varnel::hwr::testing::UnipenReader reader(data + "/unipen");
  const std::vector<std::string> files =
      varnel::hwr::testing::UnipenDataFiles(data + "/unipen", "data/1a");
  std::vector<varnel::hwr::testing::UnipenSample> all, digits;
  std::string error;
  for (const std::string& file : files) ASSERT_TRUE(reader.Read(file, &all, &error)) << error;
  for (auto& sample : all) {
    if (sample.level == "CHARACTER" && digits.size() < 2 * kCursiveThreads) {
      digits.push_back(sample);
    }
  }
  ASSERT_EQ(digits.size(), static_cast<size_t>(2 * kCursiveThreads));

  ASSERT_EQ(0, INKORASetUseDownloadResourcePath(false));
  ASSERT_EQ(0, INKORASetExternalResourcePath((data + "/cursive").c_str()));
  ASSERT_EQ(0, INKORACreate(""));
  SettingContext* setting = INKORACreateSettingObject();
  if (mode >= 0) {
    ASSERT_EQ(0, INKORASetRecognitionMode(setting, mode));
  }
  ASSERT_EQ(0, INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x40));
  ASSERT_EQ(0, INKORASetAttribute(setting));
  // The candidates of a digit, texts and scores, as one string.
  auto recognize = [](INKORAInk* ink, INKORAResult* result,
                      const varnel::hwr::testing::UnipenSample& sample) {
    varnel::hwr::testing::FeedTrace(ink, sample.trace);
    std::wstring out = std::to_wstring(INKORAecognize(ink, result));
    for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
      void* line = INKORAGetLine(result, l);
      for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
        void* block = INKORAGetBlock(line, b);
        for (unsigned int c = 0; c < INKORAGetCandidateSize(block); ++c) {
          int length = 0;
          const wchar_t* text = INKORAGetCandidate(block, c, &length);
          out += L"|" + (text != nullptr ? std::wstring(text, static_cast<size_t>(length)) : L"");
        }
        out += L";";
      }
    }
    return out;
  };
  std::vector<std::wstring> alone(digits.size());
  {
    INKORAInk* ink = INKORACreateInkObject();
    INKORAResult* result = INKORACreateResultObject();
    for (size_t i = 0; i < digits.size(); ++i) alone[i] = recognize(ink, result, digits[i]);
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
  }
  std::vector<std::wstring> together(digits.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kCursiveThreads; ++t) {
    threads.emplace_back([&, t] {
      INKORAInk* ink = INKORACreateInkObject();
      INKORAResult* result = INKORACreateResultObject();
      for (size_t i = static_cast<size_t>(t); i < digits.size(); i += kCursiveThreads) {
        together[i] = recognize(ink, result, digits[i]);
      }
      INKORADestroyResultObject(result);
      INKORADestroyInkObject(ink);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(alone[i].substr(0, 1), L"0") << i;
    EXPECT_TRUE(alone[i] == together[i]) << i;
  }
  INKORADestroySettingObject(setting);
  EXPECT_EQ(0, INKORAClose());
}

// -1 keeps the new setting's mode (lines); 0 asks for single characters.
INSTANTIATE_TEST_SUITE_P(LinesAndSingleCharacters, ConcurrentCursive, ::testing::Values(-1, 0));

// Settings applied again and again while three threads recognise with the
// cursive package: each application loads the package's files anew, and the
// recognitions, on the recognizer they started with or on the new one, all
// answer as one thread alone does. Before, the language model's store was
// emptied when the newest load's modules were let go while older ones still
// ran, and recognitions failed (1) or read released files.
TEST(ConcurrentCursiveSettings, RecognitionsAnswerWhileSettingsAreApplied) {
  constexpr int kRecognisers = 3;
#if VENDOR_SANITIZE_THREAD
  // Each application costs seconds under ThreadSanitizer; two let it see
  // the runs and the loads side by side.
  constexpr int kApplications = 2;
#else
  constexpr int kApplications = 4;
#endif
  const std::string data = INKORA_TEST_DATA_DIR;
  varnel::hwr::testing::UnipenReader reader(data + "/unipen");
  std::vector<varnel::hwr::testing::UnipenSample> all, digits;
  std::string error;
  for (const std::string& file :
       varnel::hwr::testing::UnipenDataFiles(data + "/unipen", "data/1a")) {
    ASSERT_TRUE(reader.Read(file, &all, &error)) << error;
  }
  for (auto& sample : all) {
    if (sample.level == "CHARACTER" && digits.size() < kRecognisers) digits.push_back(sample);
  }
  ASSERT_EQ(digits.size(), static_cast<size_t>(kRecognisers));

  ASSERT_EQ(0, INKORASetUseDownloadResourcePath(false));
  ASSERT_EQ(0, INKORASetExternalResourcePath((data + "/cursive").c_str()));
  ASSERT_EQ(0, INKORACreate(""));
  auto apply = [] {
    SettingContext* setting = INKORACreateSettingObject();
    if (setting == nullptr) return -1;
    int code = INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x40);
    if (code == 0) code = INKORASetAttribute(setting);
    INKORADestroySettingObject(setting);
    return code;
  };
  ASSERT_EQ(0, apply());
  // The first candidate's text, after the status.
  auto recognize = [](INKORAInk* ink, INKORAResult* result,
                      const varnel::hwr::testing::UnipenSample& sample) {
    varnel::hwr::testing::FeedTrace(ink, sample.trace);
    std::wstring out = std::to_wstring(INKORAecognize(ink, result));
    void* block = INKORAGetBlock(INKORAGetLine(result, 0), 0);
    int length = 0;
    const wchar_t* text = INKORAGetCandidate(block, 0, &length);
    if (text != nullptr) out += L"|" + std::wstring(text, static_cast<size_t>(length));
    return out;
  };
  std::vector<std::wstring> alone(digits.size());
  {
    INKORAInk* ink = INKORACreateInkObject();
    INKORAResult* result = INKORACreateResultObject();
    for (size_t i = 0; i < digits.size(); ++i) alone[i] = recognize(ink, result, digits[i]);
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
  }
  std::atomic<bool> applied{false};
  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kRecognisers; ++t) {
    threads.emplace_back([&, t] {
      INKORAInk* ink = INKORACreateInkObject();
      INKORAResult* result = INKORACreateResultObject();
      // Every thread recognises at least twice, and on until the last
      // setting is in.
      const size_t own = static_cast<size_t>(t);
      for (int round = 0; round < 2 || !applied.load(); ++round) {
        if (recognize(ink, result, digits[own]) != alone[own]) ++differing;
      }
      INKORADestroyResultObject(result);
      INKORADestroyInkObject(ink);
    });
  }
  for (int i = 0; i < kApplications; ++i) EXPECT_EQ(0, apply()) << i;
  applied = true;
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(alone[i].substr(0, 2), L"0|") << i;
  EXPECT_EQ(0, differing.load());
  EXPECT_EQ(0, INKORAClose());
}
#endif

}  // namespace
