// The "Tarvo" module through the function interface, with a package on disk:
// damaged models refused when the setting is applied, ink the model cannot
// read answered as an error, and the text modes reading real words and lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/wrapper/tarvo.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"

namespace tarvo_interface_test {

namespace fs = std::filesystem;
using varnel::hwr::Point;
using varnel::hwr::TraceBase;

// A package folder "en_US_sp.hdb" with a Tarvo recognizer and the given
// model bytes, opened through the function interface for one recognition
// mode and type bits; everything is closed and removed again at the end.
class Package {
 public:
  Package(const std::string& model, int mode, INKORA_TYPE type) {
    std::string pattern = (fs::temp_directory_path() / "tarvo_if_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    const fs::path package = fs::path(root_) / "en_US_sp.hdb";
    fs::create_directories(package / "Tarvo");
    std::ofstream(package / "manifest.json")
        << "{\"Version\": \"1.9.6\", \"Recognizer\": [{\"Module\": \"Tarvo\"}]}";
    std::ofstream out(package / "Tarvo" / "latin_1.mod", std::ios::binary);
    out.write(model.data(), static_cast<std::streamsize>(model.size()));
    out.close();
    if (INKORASetUseDownloadResourcePath(false) != 0 || INKORASetExternalResourcePath(root_.c_str()) != 0 ||
        INKORACreate("") != 0) {
      return;
    }
    open_ = true;
    setting_ = INKORACreateSettingObject();
    ink_ = INKORACreateInkObject();
    result_ = INKORACreateResultObject();
    if (INKORASetRecognitionMode(setting_, mode) != 0 || INKORAAddLanguage(setting_, INKORA_LANG_EN_US, type) != 0 ||
        INKORASetCandidateSize(setting_, 10) != 0) {
      return;
    }
    applied_ = INKORASetAttribute(setting_);
  }
  ~Package() {
    if (open_) {
      INKORADestroyResultObject(result_);
      INKORADestroyInkObject(ink_);
      INKORADestroySettingObject(setting_);
      INKORAClose();
    }
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The answer of applying the setting (0 when the recognizer was built).
  int applied() const { return applied_; }

  // Recognises the trace; the answer code and the first line's first
  // candidate of every block, in order.
  int Recognize(const TraceBase<Point>& trace, std::vector<std::wstring>* blocks) {
    blocks->clear();
    INKORAInkClear(ink_);
    for (size_t i = 0; i < trace.Size(); ++i) {
      if (TraceBase<Point>::IsAttrib(trace[i])) {
        INKORAEndStroke(ink_);
      } else {
        INKORAAddPoint(ink_, trace[i].x, trace[i].y);
      }
    }
    const int rc = INKORAecognize(ink_, result_);
    if (rc != 0 || INKORAGetLineSize(result_) == 0) return rc;
    void* line = INKORAGetLine(result_, 0);
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      int length = 0;
      const wchar_t* text = INKORAGetCandidateSize(block) > 0 ? INKORAGetCandidate(block, 0, &length) : nullptr;
      blocks->push_back(text != nullptr && length > 0 ? std::wstring(text, static_cast<size_t>(length))
                                                      : std::wstring());
    }
    return rc;
  }

 private:
  std::string root_;
  bool open_ = false;
  int applied_ = -1;
  SettingContext* setting_ = nullptr;
  INKORAInk* ink_ = nullptr;
  INKORAResult* result_ = nullptr;
};

std::string Garbage(size_t n) {
  std::mt19937 random(40);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(TarvoModel, DamagedTemplateModelsAreRefused) {
  const std::string whole = tarvo::testing::LatinModel();
  ASSERT_GT(whole.size(), 1000u);
  std::string offsetPastEnd = whole;
  offsetPastEnd[4 * 2 + 3] = '\x7F';  // the three-stroke block far beyond the end
  std::string countTooLarge = whole;
  const uint32_t first = tarvo::ReadU32(reinterpret_cast<const uint8_t*>(whole.data()));
  countTooLarge[first] = '\xFF';
  countTooLarge[first + 1] = '\x7F';
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
  } rows[] = {
      {"whole", whole, true},
      {"cut to 100 bytes", whole.substr(0, 100), false},
      {"one byte short", whole.substr(0, whole.size() - 1), false},
      {"empty", std::string(), false},
      {"shorter than the offset table", whole.substr(0, 23), false},
      {"garbage", Garbage(whole.size()), false},
      {"block offset past the end", offsetPastEnd, false},
      {"template count past the end", countTooLarge, false},
  };
  for (const auto& row : rows) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.bytes.data());
    EXPECT_EQ(row.accepted, tarvo::TPL_CheckTemplateModel(bytes, row.bytes.size(), false)) << row.name;
    // The module refuses it at set-up, before it replaces anything.
    auto resources = boost::make_shared<varnel::DataBlockMap>();
    (*resources)["Tarvo/latin_1.mod"] = tarvo::testing::Block(row.bytes);
    varnel::hwr::SettingPtr setting(new varnel::hwr::InternalSettingBase());
    setting->locale = varnel::LocaleCode::en_US;
    setting->locale_option = 0x20;
    setting->candidate_count = 5;
    setting->symbol_list = L"0123456789";
    varnel::hwr::Tarvo module;
    EXPECT_EQ(row.accepted ? varnel::kSuccess : varnel::kFailure, module.Initialize(setting, resources)) << row.name;
  }
  // The wide-code models are checked with their own layout.
  auto resources = boost::make_shared<varnel::DataBlockMap>();
  (*resources)["Tarvo/latin_1.mod"] = tarvo::testing::Block(whole);
  (*resources)["Tarvo/ar.mod"] = tarvo::testing::Block(Garbage(500));
  EXPECT_FALSE(TarvoCheckModels(resources));
}

TEST(TarvoInterface, DamagedModelFailsTheSettingAndUnreadableInkIsAnError) {
  {
    Package cut(tarvo::testing::LatinModel().substr(0, 100), 0, INKORA_TYPE_0x40);
    EXPECT_NE(0, cut.applied());
  }
  Package digits(tarvo::testing::LatinModel(), 0, INKORA_TYPE_0x40);
  ASSERT_EQ(0, digits.applied());
  std::vector<std::wstring> blocks;
  // Seven strokes: no template holds so many, so nothing reads it; the caller
  // gets an error, not a success with an empty answer.
  const TraceBase<Point> scribble = tarvo::testing::Trace(
      {{{0, 0}, {5, 40}}, {{10, 0}, {15, 40}}, {{20, 0}, {25, 40}}, {{30, 0}, {35, 40}},
       {{40, 0}, {45, 40}}, {{50, 0}, {55, 40}}, {{60, 0}, {65, 40}}});
  EXPECT_NE(0, digits.Recognize(scribble, &blocks));
  EXPECT_TRUE(blocks.empty());
  const TraceBase<Point> one = tarvo::testing::Trace({{{50, 0}, {50, 20}, {50, 40}, {50, 60}, {50, 80}, {50, 100}}});
  ASSERT_EQ(0, digits.Recognize(one, &blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(1u, blocks[0].size());
}

}  // namespace tarvo_interface_test
