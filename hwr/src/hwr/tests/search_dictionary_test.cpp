// Word searcher dictionaries: the tree of whole words read in place, the BDZ
// perfect hash with check values (built by the CMPH library and cross-checked
// against it), and refusal of malformed or truncated files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/hwr/search/mph.h"
#include "hwr/src/hwr/search/vocab_tst.h"
#include "hwr/src/hwr/search/word_dictionary.h"
#include "hwr/src/hwr/tests/search_test_util.h"

namespace varnel::hwr {
namespace {

using namespace search_test;

// Builds dictionary files in memory, loads them and looks words up, for a word tree and for a
// perfect hash. Both halves follow one pattern: a good file must give the expected answers, and
// damaged or shortened copies must be refused and leave nothing loaded. The hash can give a valid
// index for a foreign word too, so a stored check value decides whether a key is really there.
// Tests that need a written hash file are compiled only with the CMPH library. The last test
// covers how the tree loader reports absent and refused files.
boost::shared_ptr<DataBlockElementBase> Element(const std::string& bytes) {
  return *Block(bytes);
}

// ---------------------------------------------------------------- tree

TEST(SearchTreeDictionary, LooksUpWholeWordsOnly) {
  TreeDictionary tree;
  ASSERT_TRUE(tree.Load(Element(TstWords({L"cat", L"cats", L"car", L"dog", L"a", L"\u0434\u043e\u043c"}))));
  // The nodes are used where they lie in the block and are not copied. The test keeps no pointer
  // to the block itself, so the lookups below rely on the tree to hold on to it.
  EXPECT_TRUE(tree.nodes().IsView());
  struct Case {
    const wchar_t* key;
    bool found;
  } const cases[] = {
      {L"cat", true},   {L"cats", true},  {L"car", true},   {L"dog", true},
      {L"a", true},     {L"\u0434\u043e\u043c", true},
      {L"ca", false},   // a proper beginning of stored words
      {L"c", false},    {L"catsx", false}, {L"b", false},    {L"do", false},
      {L"", false},     {L"zebra", false}, {L"Cat", false},  // no case folding here
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, tree.Lookup(c.key)) << std::wstring(c.key).size();
}

TEST(SearchTreeDictionary, CharacterAboveU16NeverMatches) {
  // U+10061 has the low 16 bits of 'a'; the comparison uses the full value.
  TreeDictionary tree;
  ASSERT_TRUE(tree.Load(Element(TstWords({L"a", L"ab"}))));
  EXPECT_TRUE(tree.Lookup(L"ab"));
  // This needs a wchar_t wider than 16 bits. With a 16-bit one the cast would turn 0x10061 into
  // 0x61, a plain 'a', and the word would be found.
  EXPECT_FALSE(tree.Lookup(std::wstring{wchar_t(0x10061), L'b'}));
  EXPECT_FALSE(tree.Lookup(std::wstring{wchar_t(0x10061)}));
}

TEST(SearchTreeDictionary, EmptyAndZeroCountTreesFindNothing) {
  TreeDictionary fresh;
  EXPECT_EQ(1000u, fresh.nodes().Capacity());
  EXPECT_EQ(1000u, fresh.nodes().Step());
  EXPECT_EQ(1u, fresh.exact_match());
  // A lookup before any Load has to end in a miss, although storage is already reserved.
  EXPECT_FALSE(fresh.Lookup(L"a"));

  TreeDictionary zero;
  // A count of 0 makes a valid file: Load succeeds and the initial capacity of 1000 is given up
  // for an empty array.
  ASSERT_TRUE(zero.Load(Element(TstFile(std::vector<TstNode>{}))));
  EXPECT_EQ(0u, zero.nodes().Size());
  EXPECT_EQ(0u, zero.nodes().Capacity());  // own storage released
  EXPECT_FALSE(zero.Lookup(L"a"));
}

TEST(SearchTreeDictionary, MalformedFilesAreRefused) {
  // The cases patch this valid file at two places: the offset of the node array at byte 20 and the
  // node count at byte 24, both read as signed numbers.
  const std::string good = TstWords({L"ab", L"b"});
  struct Case {
    const char* aim;
    std::string bytes;
  };
  std::vector<Case> cases;
  // The header takes 28 bytes, so this is one byte short of a whole one.
  cases.push_back({"header cut short", good.substr(0, 27)});
  cases.push_back({"node array cut short", good.substr(0, good.size() - 1)});
  std::string negative_offset = good;
  // This is -16 as a signed number. A check against the end of the block alone would let it
  // through.
  PutU32(&negative_offset, 20, 0xFFFFFFF0u);
  cases.push_back({"negative offset", negative_offset});
  std::string negative_count = good;
  PutU32(&negative_count, 24, 0x80000000u);
  cases.push_back({"negative count", negative_count});
  std::string past_end = good;
  PutU32(&past_end, 20, static_cast<uint32_t>(good.size() + 8));
  cases.push_back({"offset past the end", past_end});
  std::string huge_count = good;
  // The largest positive count passes a check of the sign, so the block size has to stop it.
  // Multiplied by the node size it no longer fits a signed 32-bit number, so the comparison must
  // not be made in that type.
  PutU32(&huge_count, 24, 0x7FFFFFFFu);
  cases.push_back({"count beyond the block", huge_count});
  std::string misaligned = good;
  // One byte is slipped in at 32 and the offset is set to 33, so the file is long enough and only
  // the alignment is wrong. That matters because the nodes are read in place.
  misaligned.insert(32, 1, '\0');
  PutU32(&misaligned, 20, 33);
  cases.push_back({"misaligned nodes", misaligned});
  for (const Case& c : cases) {
    TreeDictionary tree;
    EXPECT_FALSE(tree.Load(Element(c.bytes))) << c.aim;
    EXPECT_EQ(0u, tree.nodes().Size()) << c.aim;
    EXPECT_FALSE(tree.Lookup(L"ab")) << c.aim;
  }
}

TEST(SearchTreeDictionary, HostileDistancesStayInsideTheArray) {
  // Distances that point backwards, nowhere or past the end end the lookup.
  struct Case {
    const char* aim;
    std::vector<TstNode> nodes;
  } const cases[] = {
      {"zero distance", {{'a', 0}, {0, 2147483647}}},
      {"backward distance", {{'a', 2147483647}, {'b', -1}}},
      {"distance past the end", {{'a', 5}, {0, 2147483647}}},
      {"word without terminator", {{'z', 2147483647}, {'z', 2147483647}}},
  };
  for (const Case& c : cases) {
    TreeDictionary tree;
    // Loading succeeds because the distances are not checked there, so each lookup has to guard
    // its own steps.
    ASSERT_TRUE(tree.Load(Element(TstFile(c.nodes)))) << c.aim;
    // In the first and third case 'z' does not match the node 'a', so its distance is what counts:
    // 0 would stay on the same node for good, and 5 leaves an array of two. In the last case both
    // nodes match and the third 'z' has none left.
    EXPECT_FALSE(tree.Lookup(L"zzz")) << c.aim;
    // In the second case 'a' matches, then 'c' meets the node 'b' with distance -1, which leads
    // back to a node already passed.
    EXPECT_FALSE(tree.Lookup(L"ac")) << c.aim;
  }
}

TEST(SearchTreeDictionary, BlockWithoutBytesLoadsNothing) {
  TreeDictionary tree;
  EXPECT_TRUE(tree.Load(Element("")));
  EXPECT_EQ(1000u, tree.nodes().Capacity());  // untouched
}

// ---------------------------------------------------------------- hash

TEST(SearchPerfectHash, CheckValueFollowsItsDefinition) {
  EXPECT_EQ(0u, mphl::CheckValue(L""));
  // Fixed numbers are expected because dictionary files store these values. If the function
  // changed, keys in existing files would no longer pass the check in Find.
  EXPECT_EQ(97u, mphl::CheckValue(L"a"));
  EXPECT_EQ(1229154139u, mphl::CheckValue(L"ab"));
  // Full 32-bit characters: differs from the low-16-bit key.
  EXPECT_NE(mphl::CheckValue(L"a"), mphl::CheckValue(std::wstring{wchar_t(0x10061)}));
}

// The log callback is a plain function and cannot carry state, so the messages go into this static
// vector. It lasts for the whole run, which is why the test clears it first.
std::vector<std::string>& CapturedLines() {
  static std::vector<std::string> lines;
  return lines;
}

void Capture(int /*level*/, const std::string& message) { CapturedLines().push_back(message); }

TEST(SearchPerfectHash, FindWithoutTablesLogsAndMisses) {
  LogHelper log("hwr");
  CapturedLines().clear();
  ASSERT_TRUE(log.AddCallBack(&Capture));
  mphl::Mphl<std::wstring> empty;
  EXPECT_FALSE(empty.Loaded());
  EXPECT_EQ(mphl::Mphl<std::wstring>::kNotFound, empty.Find(L"abc"));
  // Between adding and removing the callback only EXPECT is used. It does not leave the test, so
  // the removal is reached even when a check fails.
  log.RemoveCallBack();
  ASSERT_EQ(1u, CapturedLines().size());
  // "mph(<line>)->Find: raw data fault.\n", after the channel's own prefix.
  const std::string& line = CapturedLines()[0];
  const size_t at = line.find("mph(");
  ASSERT_NE(std::string::npos, at) << line;
  // The source line number between the two pieces is not compared, so moving the logging code does
  // not break the test.
  EXPECT_NE(std::string::npos, line.find(")->Find: raw data fault.\n", at)) << line;
}

#ifdef INKORA_SEARCH_WITH_CMPH

// Ten fixed keys and 300 built from multiples of 7919, all different, as a perfect hash needs. The
// built ones start with k, so a test can make foreign words by using another first letter.
std::vector<std::wstring> SomeKeys() {
  std::vector<std::wstring> keys = {L"a",      L"ab",     L"tion",   L"ing",    L"house",
                                    L"\u043e\u0432\u0430\u0442\u044c", L"\u0434\u043e\u043c",
                                    L"\u03bb\u03cc\u03b3\u03bf\u03c2",  L"xyzzy", L"twelve bytes"};
  for (int i = 0; i < 300; ++i) keys.push_back(L"k" + std::to_wstring(i * 7919));
  return keys;
}

TEST(SearchPerfectHash, FindsEveryKeyAtTheIndexCmphGivesIt) {
  const std::vector<std::wstring> keys = SomeKeys();
  CmphHash hash(keys);
  ASSERT_TRUE(hash.ok());
  const std::string file = MphFile(keys, hash);
  mphl::Mphl<std::wstring> mph;
  ASSERT_TRUE(mph.Load(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
  EXPECT_EQ(keys.size(), mph.key_count());
  EXPECT_EQ(hash.r, mph.r());
  EXPECT_EQ(hash.seed, mph.seed());
  for (size_t i = 0; i < keys.size(); ++i) {
    // Find returns the value stored with the key, not the index from the hash: key i was written
    // with 1000 + i.
    EXPECT_EQ(1000u + i, mph.Find(keys[i])) << i;
  }
}

TEST(SearchPerfectHash, KeysOutsideTheDictionaryMiss) {
  const std::vector<std::wstring> keys = SomeKeys();
  CmphHash hash(keys);
  ASSERT_TRUE(hash.ok());
  const std::string file = MphFile(keys, hash);
  mphl::Mphl<std::wstring> mph;
  ASSERT_TRUE(mph.Load(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
  int valid_index = 0;
  for (int i = 0; i < 500; ++i) {
    const std::wstring stranger = L"s" + std::to_wstring(i);
    // An index below the key count points at a real entry, so for such a word only the check value
    // can turn it away. The counter proves that this happened at least once.
    if (hash.Index(stranger) < keys.size()) ++valid_index;
    EXPECT_EQ(mphl::Mphl<std::wstring>::kNotFound, mph.Find(stranger)) << i;
  }
  EXPECT_GT(valid_index, 0);  // some strangers pass the hash and fail the check
  // Same low 16 bits (same index), different full character: the check fails.
  EXPECT_EQ(mphl::Mphl<std::wstring>::kNotFound, mph.Find(std::wstring{wchar_t(0x10061)}));
}

TEST(SearchPerfectHash, TamperedCheckValueMisses) {
  const std::vector<std::wstring> keys = {L"alpha", L"beta", L"gamma"};
  CmphHash hash(keys);
  ASSERT_TRUE(hash.ok());
  std::string file = MphFile(keys, hash);
  // The value table comes after the 44-byte header, 4 bytes for each rank entry and g.size()
  // further bytes. With 3 rank entries and a g of 4 it would start at 44 + 12 + 4 = 60.
  const uint32_t value_offset = 44 + 4 * static_cast<uint32_t>(hash.rank_table.size()) +
                                static_cast<uint32_t>(hash.g.size());
  // An entry is 8 bytes with the check value in its second half, so for index 2 the changed byte
  // lies 8 * 2 + 4 = 20 bytes into the table. One flipped bit is enough to lose beta, and the
  // other two entries stay as they were.
  file[value_offset + 8 * hash.Index(L"beta") + 4] ^= 1;
  mphl::Mphl<std::wstring> mph;
  ASSERT_TRUE(mph.Load(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
  EXPECT_EQ(1000u, mph.Find(L"alpha"));
  EXPECT_EQ(mphl::Mphl<std::wstring>::kNotFound, mph.Find(L"beta"));
  EXPECT_EQ(1002u, mph.Find(L"gamma"));
}

TEST(SearchPerfectHash, MalformedFilesAreRefused) {
  const std::vector<std::wstring> keys = SomeKeys();
  CmphHash hash(keys);
  ASSERT_TRUE(hash.ok());
  const std::string good = MphFile(keys, hash);
  struct Case {
    const char* aim;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"header cut short", good.substr(0, 43)});
  cases.push_back({"value table cut short", good.substr(0, good.size() - 1)});
  // Each call patches a new copy of the good file, so a case has exactly one wrong header field.
  auto with = [&good](size_t at, uint32_t v) {
    std::string bytes = good;
    PutU32(&bytes, at, v);
    return bytes;
  };
  cases.push_back({"r of 0", with(16, 0)});
  // 3 * 0x60000000 is 0x120000000, which would wrap to 0x20000000 in 32 bits. The size check must
  // not work on the wrapped product.
  cases.push_back({"3r beyond 32 bits", with(16, 0x60000000u)});
  cases.push_back({"r larger than the g array", with(16, static_cast<uint32_t>(2 * good.size()))});
  cases.push_back({"b of 32", with(28, 32)});
  // The offset itself lies inside the block, but only 4 bytes remain for the table, so start and
  // length have to be checked together. The next case puts the start exactly at the end.
  cases.push_back({"rank table runs past the end", with(32, static_cast<uint32_t>(good.size() - 4))});
  cases.push_back({"rank table past the end", with(32, static_cast<uint32_t>(good.size()))});
  cases.push_back({"g array past the end", with(36, 0xFFFFFFF0u)});
  cases.push_back({"value table past the end", with(40, static_cast<uint32_t>(good.size() - 4))});
  cases.push_back({"key count beyond the block", with(8, 0xFFFFFFFFu)});
  for (const Case& c : cases) {
    mphl::Mphl<std::wstring> mph;
    EXPECT_FALSE(mph.Load(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()))
        << c.aim;
    EXPECT_FALSE(mph.Loaded()) << c.aim;
  }
}

TEST(SearchPerfectHash, LoadedFromResourcesInPlace) {
  const std::vector<std::wstring> keys = {L"ovat", L"ing"};
  CmphHash hash(keys);
  ASSERT_TRUE(hash.ok());
  const ResourceData data = Resources({{"Dictionary/dict.mph", MphFile(keys, hash)}});
  HashDictionary dictionary;
  // Starts at a value the loaders do not use in these tests, so the 0 below shows that it was
  // written.
  uint32_t kind = 7;
  EXPECT_EQ(DictionaryLoad::kLoaded, LoadHashDictionary(data, &dictionary, &kind));
  EXPECT_EQ(0u, kind);
  EXPECT_EQ(1001u, dictionary.mphl().Find(L"ing"));
}

#else

// Stands in for the hash tests above when the library is absent, so the report shows a skipped
// test and not silence.
TEST(SearchPerfectHash, NeedsTheCmphWriter) {
  GTEST_SKIP() << "built without search/extra.cmake: no CMPH to write dict.mph files";
}

#endif  // INKORA_SEARCH_WITH_CMPH

// ---------------------------------------------------------------- loading

TEST(SearchDictionaryLoading, TreeResourceSetsTheKindEvenWhenRefused) {
  TreeDictionary tree;
  uint32_t kind = 0;
  // Without the entry, kind keeps its old value.
  EXPECT_EQ(DictionaryLoad::kAbsent, LoadTreeDictionary(Resources({}), &tree, &kind));
  EXPECT_EQ(0u, kind);
  EXPECT_EQ(DictionaryLoad::kRefused,
            LoadTreeDictionary(Resources({{"Dictionary/dict.tst", "short"}}), &tree, &kind));
  // The entry exists but is too short for a header, and kind is set all the same. A caller has to
  // go by the returned status, not by kind, to know whether there is a dictionary to use.
  EXPECT_EQ(1u, kind);
  // Null resource data counts as absent, not as refused.
  EXPECT_EQ(DictionaryLoad::kAbsent, LoadTreeDictionary(ResourceData(), &tree, &kind));
}

}  // namespace
}  // namespace varnel::hwr
