// The language model's dictionary and bigram files: writing and reading
// back, lookups and back-off, and refusal of truncated or damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/hwrlm_test_util.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel::hwrlm {
namespace {

using testing::GrammarSource;
using testing::ModelFiles;

// Builds dictionary and model bytes from in-memory word and bigram lists, then either queries the
// two readers or overwrites a field and expects Open to fail. The damage tests patch a fresh copy
// of a valid file, at offsets computed from the counts in its own header, and reopen it through
// helpers that report only success. Fields are little-endian, and the patch and read helpers do no
// bounds check, so offset + 4 must stay within the string. Word ids are positions in the sorted
// dictionary and also index the model's tables, so a dictionary and model belong together only
// when written from one source.
void PatchU32(std::string* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
// Copies the bit pattern instead of converting the number, so NaN and infinity reach the file
// intact; -inf, for example, is 0xFF800000 and is stored as 00 00 80 FF.
void PatchF32(std::string* bytes, size_t offset, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  PatchU32(bytes, offset, bits);
}
// Goes from the highest byte down, the reverse of PatchU32. The cast to unsigned char matters: a
// negative char would sign-extend and set all the higher bits of v.
uint32_t ReadU32(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

// The dictionary is gone before bytes can be, so this works whether or not Open keeps pointers
// into the buffer.
bool OpenDictionary(const std::string& bytes) {
  WordDictionary dictionary;
  return dictionary.Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
bool OpenModel(const std::string& bytes) {
  BigramModel model;
  return model.Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Ids follow code point order, not input order: 'z' (0x7A) comes before U+E9, which comes before
// U+1F600.
TEST(HwrlmFormatTest, DictionaryRoundTripAndLookup) {
  ModelSource source;
  // Unsorted on input; U+1F600 sorts after every BMP character and U+E9 after
  // ASCII, as unsigned code points.
  source.unigrams = {{L"zebra"}, {L"a"}, {L"\U0001F600"}, {L"ab"}, {L"\u00e9t\u00e9"}, {L"abc"}};
  ModelFiles files(source);
  WordDictionary dictionary;
  ASSERT_TRUE(dictionary.Open(files.dictionary.data(), static_cast<uint32_t>(files.dictionary.size())));
  const std::vector<std::wstring> sorted = {L"a", L"ab", L"abc", L"zebra", L"\u00e9t\u00e9",
                                            L"\U0001F600"};
  ASSERT_EQ(sorted.size(), dictionary.size());
  for (uint32_t id = 0; id < sorted.size(); ++id) {
    EXPECT_EQ(sorted[id], dictionary.Word(id));
    EXPECT_EQ(id, dictionary.Find(sorted[id].data(), sorted[id].size()));
  }
  // The misses fall before the first word, just past a stored word ("abcd"), between words, on a
  // mere prefix ("zebr") and after the last word.
  for (const std::wstring missing : {L"", L"abcd", L"b", L"zebr", L"\U0001F601"}) {
    EXPECT_EQ(kNoWord, dictionary.Find(missing.data(), missing.size())) << missing.size();
  }
  // An id past the six words yields an empty word, not a failure.
  EXPECT_EQ(L"", dictionary.Word(99));
}

// The one-byte prefix moves the 32-bit fields off their natural alignment. The size passed is that
// of the original file, since the shifted string is one byte longer.
TEST(HwrlmFormatTest, ReadsFromAnUnalignedStart) {
  ModelFiles files(GrammarSource());
  std::string shifted_dict = "x" + files.dictionary;
  std::string shifted_model = "x" + files.model;
  WordDictionary dictionary;
  BigramModel model;
  ASSERT_TRUE(dictionary.Open(shifted_dict.data() + 1, static_cast<uint32_t>(files.dictionary.size())));
  ASSERT_TRUE(model.Open(shifted_model.data() + 1, static_cast<uint32_t>(files.model.size())));
  const uint32_t i = dictionary.Find(L"I", 1);
  const uint32_t saw = dictionary.Find(L"saw", 3);
  EXPECT_FLOAT_EQ(-0.7f, static_cast<float>(model.LogProb(i, saw)));
}

TEST(HwrlmFormatTest, BigramBackOffAndUnknownWords) {
  ModelFiles files(GrammarSource());
  WordDictionary dictionary;
  BigramModel model;
  ASSERT_TRUE(dictionary.Open(files.dictionary.data(), static_cast<uint32_t>(files.dictionary.size())));
  ASSERT_TRUE(model.Open(files.model.data(), static_cast<uint32_t>(files.model.size())));
  auto id = [&dictionary](const std::wstring& w) { return dictionary.Find(w.data(), w.size()); };
  EXPECT_EQ(id(L"<s>"), model.begin_word());
  EXPECT_EQ(id(L"</s>"), model.end_word());
  EXPECT_EQ(dictionary.size(), model.vocabulary());
  EXPECT_EQ(6u, model.bigram_count());
  struct Case {
    const char* aim;
    uint32_t context;
    uint32_t word;
    double expected;
  };
  // Scores are logarithms, so backing off adds: "saw sow" is the back-off weight of "saw" (-0.5)
  // plus the unigram of "sow" (-6.0), giving -6.5. An unknown word gets the flat unknown score,
  // with no back-off weight added even when the context is known.
  const Case cases[] = {
      {"listed pair", id(L"I"), id(L"saw"), -0.7},
      {"listed pair, last of its row", id(L"saw"), id(L"it"), -0.3},
      {"unlisted pair backs off", id(L"saw"), id(L"sow"), -0.5 + -6.0},
      {"no context: unigram", kNoWord, id(L"sow"), -6.0},
      {"context beyond the vocabulary: unigram", 1000, id(L"it"), -2.5},
      {"unknown word", id(L"I"), kNoWord, -12.0},
      {"unknown word without context", kNoWord, kNoWord, -12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_NEAR(c.expected, model.LogProb(c.context, c.word), 1e-6);
  }
}

// The size must match the header's counts exactly. The zero padding is one whole character (4
// bytes) or one whole bigram (8 bytes), so being a multiple of the element size is not enough.
TEST(HwrlmFormatTest, EveryTruncationAndExtensionIsRefused) {
  ModelFiles files(GrammarSource());
  ASSERT_TRUE(OpenDictionary(files.dictionary));
  ASSERT_TRUE(OpenModel(files.model));
  for (size_t n = 0; n < files.dictionary.size(); ++n) {
    EXPECT_FALSE(OpenDictionary(files.dictionary.substr(0, n))) << n;
  }
  for (size_t n = 0; n < files.model.size(); ++n) {
    EXPECT_FALSE(OpenModel(files.model.substr(0, n))) << n;
  }
  EXPECT_FALSE(OpenDictionary(files.dictionary + std::string(4, '\0')));
  EXPECT_FALSE(OpenModel(files.model + std::string(8, '\0')));
  WordDictionary dictionary;
  EXPECT_FALSE(dictionary.Open(nullptr, 100));
  EXPECT_EQ(0u, dictionary.size());
}

TEST(HwrlmFormatTest, DamagedDictionaryIsRefused) {
  // GrammarSource sorted: "</s>" "<s>" "I" "are" "do" "it" "n't" "saw" "sow" "we".
  const ModelFiles files(GrammarSource());
  const size_t offsets = WordDictionary::kHeaderSize;
  const uint32_t count = ReadU32(files.dictionary, 8);
  // There is one more offset than words, the last marking the end of the final word. Ten words
  // give 11 offsets, so the characters start 44 bytes after the header.
  const size_t chars = offsets + 4 * (count + 1);
  struct Case {
    const char* aim;
    std::function<void(std::string*)> damage;
  };
  // The valid offsets are 0, 4, 7, 8, 11, 13, 15, 18, 21, 24, 26. Setting the second to 0 empties
  // "</s>", and setting the third to 1 puts it below the 4 before it. For the duplicate, entry 8
  // is 21, so character 22 is patched. A word count of 0xFFFFFFFF would make count + 1 wrap to 0
  // in 32-bit arithmetic.
  const Case cases[] = {
      {"wrong magic", [](std::string* b) { (*b)[0] = 'X'; }},
      {"other version", [](std::string* b) { (*b)[4] = 2; }},
      {"reserved field set", [](std::string* b) { (*b)[6] = 1; }},
      {"word count too large", [](std::string* b) { PatchU32(b, 8, 0xFFFFFFFFu); }},
      {"character count too large", [](std::string* b) { PatchU32(b, 12, 0xFFFFFFFFu); }},
      {"first offset not 0", [&](std::string* b) { PatchU32(b, offsets, 1); }},
      {"empty word", [&](std::string* b) { PatchU32(b, offsets + 4, 0); }},
      {"offsets going back", [&](std::string* b) { PatchU32(b, offsets + 8, 1); }},
      {"words out of order", [&](std::string* b) { PatchU32(b, chars, 'z'); }},
      {"duplicate words", [&](std::string* b) {
         // "sow" becomes "saw".
         PatchU32(b, chars + 4 * (ReadU32(*b, offsets + 4 * 8) + 1), 'a');
       }},
      {"code point beyond Unicode", [&](std::string* b) { PatchU32(b, chars + 4, 0x110000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    std::string bytes = files.dictionary;
    c.damage(&bytes);
    EXPECT_FALSE(OpenDictionary(bytes));
  }
}

TEST(HwrlmFormatTest, DamagedModelIsRefused) {
  const ModelFiles files(GrammarSource());
  const uint32_t v = ReadU32(files.model, 8);
  const size_t unigrams = BigramModel::kHeaderSize;
  // Each unigram takes 8 bytes, score then back-off weight, so unigrams + 12 below is the weight
  // of word 1.
  const size_t rows = unigrams + 8 * v;
  // Row starts also have one extra entry, which must equal the bigram count. A bigram is 8 bytes,
  // the second word's id and then the score; its first word is implied by the row.
  const size_t pairs = rows + 4 * (v + 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* aim;
    std::function<void(std::string*)> damage;
  };
  const Case cases[] = {
      {"wrong magic", [](std::string* b) { (*b)[3] = 'X'; }},
      {"other version", [](std::string* b) { (*b)[4] = 9; }},
      {"vocabulary too large", [](std::string* b) { PatchU32(b, 8, 0xFFFFFFFFu); }},
      {"bigram count too large", [](std::string* b) { PatchU32(b, 12, 0x7FFFFFFFu); }},
      {"sentence start outside the vocabulary", [&](std::string* b) { PatchU32(b, 16, v); }},
      {"sentence end outside the vocabulary", [&](std::string* b) { PatchU32(b, 20, v + 5); }},
      {"unknown score NaN", [&](std::string* b) { PatchF32(b, 24, nan); }},
      {"unigram infinite", [&](std::string* b) { PatchF32(b, unigrams, -inf); }},
      {"backoff NaN", [&](std::string* b) { PatchF32(b, unigrams + 12, nan); }},
      {"first row start not 0", [&](std::string* b) { PatchU32(b, rows, 1); }},
      {"row starts going back", [&](std::string* b) {
         // Taking the next row's start plus one guarantees a decrease between entries 3 and 4,
         // whatever bigrams the source lists.
         PatchU32(b, rows + 4 * 3, ReadU32(*b, rows + 4 * 4) + 1);
       }},
      {"first row reaching past the bigrams, the next back in range",
       [&](std::string* b) { PatchU32(b, rows + 4, 1000); }},
      {"last row start not the bigram count", [&](std::string* b) { PatchU32(b, rows + 4 * v, 5); }},
      {"bigram word outside the vocabulary", [&](std::string* b) { PatchU32(b, pairs, v); }},
      {"bigram score NaN", [&](std::string* b) { PatchF32(b, pairs + 4, nan); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    std::string bytes = files.model;
    c.damage(&bytes);
    EXPECT_FALSE(OpenModel(bytes));
  }
}

TEST(HwrlmFormatTest, BigramsOutOfOrderInARowAreRefused) {
  ModelSource source;
  source.unigrams = {{L"a"}, {L"b"}, {L"c"}};
  source.bigrams = {{L"a", L"b", -1.0f}, {L"a", L"c", -2.0f}};
  ModelFiles files(source);
  ASSERT_TRUE(OpenModel(files.model));
  // Three unigrams of 8 bytes and four row starts of 4 bytes precede the first bigram.
  const size_t pairs = BigramModel::kHeaderSize + 8 * 3 + 4 * 4;
  std::string swapped = files.model;
  // Ids are a=0, b=1, c=2, so the row's words go from 1, 2 to 2, 2. Both ids are in range, which
  // leaves the order as the broken rule: ids in a row must strictly increase.
  PatchU32(&swapped, pairs, 2);  // "a c", "a c"
  EXPECT_FALSE(OpenModel(swapped));
}

TEST(HwrlmFormatTest, WriterRefusesInconsistentSources) {
  struct Case {
    const char* aim;
    std::function<void(ModelSource*)> change;
  };
  const Case cases[] = {
      {"empty word", [](ModelSource* s) { s->unigrams.push_back({L""}); }},
      {"duplicate word", [](ModelSource* s) { s->unigrams.push_back({L"it"}); }},
      {"bigram of an unknown word", [](ModelSource* s) { s->bigrams.push_back({L"it", L"xyz", -1}); }},
      {"duplicate bigram", [](ModelSource* s) { s->bigrams.push_back({L"I", L"saw", -1}); }},
      {"sentence start not in the vocabulary", [](ModelSource* s) { s->begin_word = L"<start>"; }},
      {"NaN score", [](ModelSource* s) { s->unigrams[2].log_prob = std::nanf(""); }},
      {"infinite unknown score", [](ModelSource* s) { s->unknown = -INFINITY; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    ModelSource source = GrammarSource();
    c.change(&source);
    std::string dictionary = "kept";
    std::string model = "kept";
    EXPECT_FALSE(WriteModelFiles(source, &dictionary, &model));
    EXPECT_EQ("kept", dictionary);
    EXPECT_EQ("kept", model);
  }
}

// With no words, lookups return kNoWord and LogProb falls through to the unknown score, here the
// -20 that a default ModelSource carries. The default sentence marks are accepted although no word
// is listed.
TEST(HwrlmFormatTest, EmptyVocabularyIsAValidModel) {
  ModelFiles files(ModelSource{});
  WordDictionary dictionary;
  BigramModel model;
  ASSERT_TRUE(dictionary.Open(files.dictionary.data(), static_cast<uint32_t>(files.dictionary.size())));
  ASSERT_TRUE(model.Open(files.model.data(), static_cast<uint32_t>(files.model.size())));
  EXPECT_EQ(kNoWord, dictionary.Find(L"a", 1));
  EXPECT_FLOAT_EQ(-20.0f, static_cast<float>(model.LogProb(kNoWord, kNoWord)));
}

}  // namespace
}  // namespace varnel::hwrlm
