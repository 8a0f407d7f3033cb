// Helpers of the language-model tests: small model files written with the
// model writer, block tables over them, and line lattices.
#ifndef HWR_SRC_HWR_TESTS_HWRLM_TEST_UTIL_H
#define HWR_SRC_HWR_TESTS_HWRLM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/hwr/recognizer/lattice.h"
#include "hwr/src/lm/hwrlm_handler.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel::hwrlm::testing {

// The two files of one model and a block table pointing at them.
struct ModelFiles {
  std::string dictionary;
  std::string model;

  explicit ModelFiles(const ModelSource& source) {
    EXPECT_TRUE(WriteModelFiles(source, &dictionary, &model));
  }
  ResourceBlockTable Table() const {
    ResourceBlockTable table;
    table[HwrlmHandler::kDictionaryName] = {dictionary.data(), static_cast<uint32_t>(dictionary.size())};
    table[HwrlmHandler::kModelName] = {model.data(), static_cast<uint32_t>(model.size())};
    return table;
  }
};

// A small English model: "I saw it" is likely, "sow" and "saw" after "it"
// are not; sentence start "<s>" and end "</s>".
inline ModelSource GrammarSource() {
  ModelSource source;
  source.unigrams = {{L"<s>", -9.0f, -0.5f}, {L"</s>", -2.0f, 0.0f}, {L"I", -2.0f, -0.5f},
                     {L"saw", -3.0f, -0.5f}, {L"sow", -6.0f, -0.5f}, {L"it", -2.5f, -0.5f},
                     {L"we", -3.0f, -0.5f},  {L"are", -3.0f, -0.5f}, {L"do", -3.0f, -0.5f},
                     {L"n't", -3.0f, -0.5f}};
  source.bigrams = {{L"<s>", L"I", -0.5f},   {L"I", L"saw", -0.7f},  {L"saw", L"it", -0.3f},
                    {L"it", L"</s>", -0.2f}, {L"we", L"are", -0.2f}, {L"do", L"n't", -0.1f}};
  source.begin_word = L"<s>";
  source.end_word = L"</s>";
  source.unknown = -12.0f;
  return source;
}

inline hwr::Candidate Cand(const std::wstring& text, double score,
                           std::vector<unsigned int> strokes = {}) {
  hwr::Candidate c;
  c.text = text;
  c.score = score;
  c.strokes = std::move(strokes);
  return c;
}

// A line of `positions` one-part word groups, cell k holding `cells[k]`.
inline hwr::LineLattice WordLine(const std::vector<std::vector<hwr::Candidate>>& cells) {
  hwr::LineLattice line;
  for (const auto& candidates : cells) {
    line.emplace_back(1);
    line.back().At(0, 0).candidates = candidates;
  }
  return line;
}

// Texts of the tokens of a path.
inline std::vector<std::wstring> TokenTexts(const Path& path) {
  std::vector<std::wstring> texts;
  for (const Token& token : path.tokens) texts.push_back(token.text);
  return texts;
}

}  // namespace varnel::hwrlm::testing

#endif  // HWR_SRC_HWR_TESTS_HWRLM_TEST_UTIL_H
