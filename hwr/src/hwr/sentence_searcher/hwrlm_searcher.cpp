/*
 * Connects the language model to the sentence search stage. Initialize must succeed first: it
 * looks up the dictionary and the model, holds their blocks in blocks_ and gives the handler raw
 * pointers into them. Run then builds a lattice from the line, asks the handler for its best
 * paths, cuts their tokens into words and removes repeated sentences. Both report trouble through
 * a Result.
 */
#include "hwr/src/hwr/sentence_searcher/hwrlm_searcher.h"

#include <new>
#include <stdexcept>
#include <string>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/hwr/recognizer/lattice.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kHwrlmSearcherSource[] = "hwrlm_searcher";

// The words of one token as the sentence shows them: a text of fewer than 2
// characters is its own word; otherwise the runs between spaces, or one space
// when the text holds nothing else.
void SplitToken(const std::wstring& text, std::vector<std::wstring>* words) {
  // The caller reuses one vector for all tokens, so the previous token's words must go first.
  words->clear();
  // An empty text also takes this way and gives one empty word.
  if (text.size() < 2) {
    words->push_back(text);
    return;
  }
  // "ab  cd " gives "ab" and "cd": runs of spaces separate words but leave no empty ones.
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == L' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != L' ') ++i;
    if (i > start) words->push_back(text.substr(start, i - start));
  }
  if (words->empty()) words->push_back(L" ");
}

// Compares word by word, so the same letters divided differently count as different; scores and
// strokes play no part.
bool SameWords(const std::vector<Candidate>& a, const std::vector<Candidate>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].text != b[k].text) return false;
  }
  return true;
}

}  // namespace

HwrlmSearcher::HwrlmSearcher() : handler_(new hwrlm::HwrlmHandler()) {}

HwrlmSearcher::~HwrlmSearcher() {
  // The handler was given raw pointers into the blocks, so it goes before they are released.
  delete handler_;
  handler_ = nullptr;
  blocks_.clear();
}

// The checks come before the first write, so a false return leaves both table and blocks as they
// were.
bool HwrlmSearcher::AddResourceBlock(const ResourceData& resource_data, const char* name,
                                     BlockTable* table, Blocks* blocks) {
  if (!resource_data || name == nullptr || table == nullptr || blocks == nullptr) return false;
  const auto found = resource_data->find(name);
  if (found == resource_data->end() || !found->second) return false;
  boost::shared_ptr<DataBlockElementBase> element =
      static_cast<boost::shared_ptr<DataBlockElementBase>>(*found->second);
  // A file block whose file cannot be read has no bytes to hand on.
  if (!element) return false;
  // This shared pointer keeps the bytes alive; the table record below holds only a raw pointer to
  // them.
  blocks->push_back(element);
  hwrlm::ResourceBlock block;
  // An element without bytes is still recorded, with the block's default fields, and counts as
  // found.
  if (!element->empty()) {
    block.data = element->get();
    block.size = static_cast<uint32_t>(element->size());
  }
  table->emplace(name, block);
  return true;
}

// Stops at the first missing file, so the model is not looked up when the dictionary is absent.
// Blocks are appended to blocks_, which is not emptied here.
Result HwrlmSearcher::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  InitializeMembers(setting, resource_data);
  BlockTable table;
  if (!AddResourceBlock(resource_data_, hwrlm::HwrlmHandler::kDictionaryName, &table, &blocks_)) {
    return kFailure;
  }
  if (!AddResourceBlock(resource_data_, hwrlm::HwrlmHandler::kModelName, &table, &blocks_)) {
    return kFailure;
  }
  if (!setting_ || handler_ == nullptr) return kFailure;
  // Codes outside the locale tables have no text; the handler then reports
  // the missing language.
  const LocaleCode::IsoCode code = setting_->locale;
  // The range test comes before the table lookup and also catches negative codes.
  const std::string locale =
      code >= 0 && code < LocaleCode::kNumCodes ? Locale::GetString(code) : std::string();
  return handler_->Init(locale.c_str(), table) == 0 ? kSuccess : kFailure;
}

Result HwrlmSearcher::Run(const LineLattice& lattices, Readings* sentences) {
  if (sentences == nullptr) {
    return _ParseResultWithLogging(kInvalidArgument, kLogError, kHwrlmSearcherSource, __LINE__,
                                   "Run");
  }
  // Cleared before the first step that can fail, so the failures below return an empty output.
  sentences->clear();
  if (!setting_ || handler_ == nullptr) {
    return _ParseResultWithLogging(kFailure, kLogError, kHwrlmSearcherSource, __LINE__, "Run");
  }
  Lattice lattice;
  // Exceptions from building the lattice end here and become a kFailure result.
  try {
    lattice.Build(&lattices);
  } catch (const std::out_of_range&) {
    return _ParseResultWithLogging(kFailure, kLogError, kHwrlmSearcherSource, __LINE__, "Run");
  } catch (const std::bad_alloc&) {
    return _ParseResultWithLogging(kFailure, kLogError, kHwrlmSearcherSource, __LINE__, "Run");
  }
  std::vector<hwrlm::Path> paths;
  if (handler_->Run(lattice.graph.get(), &paths, setting_->candidate_count, true) != 0) {
    return _ParseResultWithLogging(kFailure, kLogError, kHwrlmSearcherSource, __LINE__, "Run");
  }

  std::vector<std::wstring> words;
  sentences->reserve(paths.size());
  for (const hwrlm::Path& path : paths) {
    std::vector<Candidate> sentence;
    for (const hwrlm::Token& token : path.tokens) {
      SplitToken(token.text, &words);
      for (std::wstring& word : words) {
        Candidate candidate;
        // The word can be moved out because SplitToken clears the vector before its next use.
        candidate.text = std::move(word);
        // Words carry the score of the whole path, not a share of it.
        candidate.score = path.score;
        // When a token splits into several words, each of them gets the token's full stroke list;
        // without a memory the strokes stay at their defaults.
        if (token.memory != nullptr) {
          candidate.strokes = token.memory->ids;
          candidate.stroke_count = static_cast<int64_t>(token.memory->ids.size());
        }
        sentence.push_back(std::move(candidate));
      }
    }
    sentences->push_back(std::move(sentence));
  }

  // Drop every later sentence with the same word texts; the earlier stays.
  for (size_t i = 0; i < sentences->size(); ++i) {
    size_t j = i + 1;
    // After an erase the next sentence slides into position j, so j advances only when nothing was
    // removed. For A, B, A the third is erased and A, B remain.
    while (j < sentences->size()) {
      if (SameWords((*sentences)[i], (*sentences)[j])) {
        sentences->erase(sentences->begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
