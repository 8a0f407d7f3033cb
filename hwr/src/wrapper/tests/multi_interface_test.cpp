// A package naming "MultiRecognizer" through the function interface: real
// UNIPEN ink entered point by point, recognized by two cursive
// sub-recognizers with word extraction and the language model, and read
// back as lines, blocks, candidates and input stroke numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/tests/multi_package.h"
#include "hwr/src/hwr/tests/multi_unipen_lines.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"

namespace {

// Two lines: in the first, one single-stroke word (input stroke 16) is read
// by neither sub-recognizer, so no block can hold it and the call fails
// (it used to succeed with that stroke in no block); the second is read
// whole, its blocks naming every input stroke once, in reading order.
TEST(MultiRecognizerInterface, UnipenLineThroughTheFunctionInterface) {
  const std::vector<varnel::hwr::multi_testing::OutOfOrderLine> lines =
      varnel::hwr::multi_testing::MultiOutOfOrderLines(3, 2);
  ASSERT_EQ(2u, lines.size());

  varnel::testing::TempDir res;
  ASSERT_TRUE(varnel::hwr::multi_testing::WriteMultiPackage(res / "en_US.hdb"));
  ASSERT_EQ(0, INKORASetUseDownloadResourcePath(false));
  ASSERT_EQ(0, INKORASetExternalResourcePath(res.path().c_str()));
  ASSERT_EQ(0, INKORACreate(""));
  SettingContext* setting = INKORACreateSettingObject();
  INKORAInk* ink = INKORACreateInkObject();
  INKORAResult* result = INKORACreateResultObject();
  // Upper- and lower-case letters: the networks' classes are a to e.
  ASSERT_EQ(0, INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x4));
  EXPECT_EQ(0, INKORASetAttribute(setting));
  for (size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "line " << k);
    const varnel::hwr::multi_testing::OutOfOrderLine& line = lines[k];
    ASSERT_EQ(0, INKORAInkClear(ink));
    for (const auto& stroke : line.strokes) {
      for (const auto& [x, y] : stroke) ASSERT_EQ(0, INKORAAddPoint(ink, x, y));
      ASSERT_EQ(0, INKORAEndStroke(ink));
    }
    if (k == 0) {
      EXPECT_EQ(1, INKORAecognize(ink, result));
      EXPECT_EQ(0u, INKORAGetLineSize(result));
      continue;
    }
    EXPECT_EQ(0, INKORAecognize(ink, result));

    std::vector<int> named;
    size_t blocks = 0;
    size_t previous_last_word = 0;
    for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
      void* result_line = INKORAGetLine(result, static_cast<int>(l));
      for (unsigned int b = 0; b < INKORAGetBlockSize(result_line); ++b) {
        void* block = INKORAGetBlock(result_line, static_cast<int>(b));
        ++blocks;
        ASSERT_GT(INKORAGetCandidateSize(block), 0u);
        int length = 0;
        const wchar_t* text = INKORAGetCandidate(block, 0, &length);
        ASSERT_NE(nullptr, text);
        EXPECT_GT(length, 0);
        const unsigned int count = INKORAGetStrokeSize(block);
        std::vector<int> indices(count);
        if (count > 0) {
          ASSERT_EQ(0, INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count)));
        }
        // Blocks name input strokes in reading order: no placed word of a
        // block lies right of a placed word of the next (the ink was entered
        // right word first).
        size_t first_word = line.word_of_stroke.size();
        size_t last_word = 0;
        for (int s : indices) {
          ASSERT_GE(s, 0);
          ASSERT_LT(static_cast<size_t>(s), line.strokes.size());
          first_word = std::min(first_word, line.word_of_stroke[static_cast<size_t>(s)]);
          last_word = std::max(last_word, line.word_of_stroke[static_cast<size_t>(s)]);
        }
        if (!indices.empty()) {
          EXPECT_GE(first_word, previous_last_word);
          previous_last_word = last_word;
        }
        named.insert(named.end(), indices.begin(), indices.end());
      }
    }
    EXPECT_GE(blocks, 3u);
    std::sort(named.begin(), named.end());
    std::vector<int> all(line.strokes.size());
    for (size_t s = 0; s < all.size(); ++s) all[s] = static_cast<int>(s);
    EXPECT_EQ(all, named);
  }

  INKORADestroyResultObject(result);
  INKORADestroyInkObject(ink);
  INKORADestroySettingObject(setting);
  INKORAClose();
}

}  // namespace
