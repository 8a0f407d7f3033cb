// Real handwriting from the UNIPEN samples copied into the test data: every
// sample survives a write and read in both ink formats, and segmented pages
// built from the character delineations survive the XML format and split
// into complete line blocks.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "hwr/src/base/ink/include/ink/dwfio.h"
#include "hwr/src/base/ink/include/ink/ink_utils.h"
#include "hwr/src/base/ink/include/ink/xmlio.h"
#include "hwr/src/base/tests/ink_test_support.h"
#include "hwr/src/base/tests/ink_unipen_reader.h"
#include "hwr/src/base/tests/temp_dir.h"

namespace varnel::testing {
namespace {

using ink::InkBlock;
using ink::InkSet;

std::string Root() { return std::string(INKORA_TEST_DATA_DIR) + "/ink/unipen"; }

std::wstring Wide(std::string const& s) { return std::wstring(s.begin(), s.end()); }

InkBlock SampleBlock(UnipenFile const& file, UnipenSegment const& seg) {
  InkBlock b;
  for (Stroke const& s : SegmentStrokes(file, seg)) AddStroke(&b.trace, s);
  b.code = Wide(seg.label);
  b.origin_code = b.code;
  return b;
}

TEST(InkUnipen, EverySampleSurvivesBothFormats) {
  std::vector<std::string> files = UnipenDataFiles(Root());
  ASSERT_GE(files.size(), 90u);
  TempDir dir;
  ink::XMLIO xml;
  ink::DwfIO dwf;
  std::size_t samples = 0;
  for (std::string const& path : files) {
    SCOPED_TRACE(path);
    UnipenFile file;
    std::string error;
    ASSERT_TRUE(ReadUnipen(Root(), path, &file, &error)) << error;
    InkSet set;
    for (UnipenSegment const& seg : file.segments) {
      InkBlock b = SampleBlock(file, seg);
      for (hwr::Point const& p : b.trace) {
        ASSERT_TRUE(p.x == kM || (p.x >= -32768 && p.x <= 32767 && p.y >= -32768 && p.y <= 32767));
      }
      set.blocks.PushBack(b);
    }
    if (set.blocks.Empty()) continue;
    samples += set.blocks.Size();
    ASSERT_EQ(xml.Write(dir / "s.xml", set), kSuccess);
    ASSERT_EQ(dwf.Write(dir / "s.dwf", set), kSuccess);
    InkSet from_xml, from_dwf;
    ASSERT_EQ(xml.Read(dir / "s.xml", &from_xml, 0, ~0UL), kSuccess);
    ASSERT_EQ(dwf.Read(dir / "s.dwf", &from_dwf, 0, ~0UL), kSuccess);
    ASSERT_EQ(from_xml.blocks.Size(), set.blocks.Size());
    ASSERT_EQ(from_dwf.blocks.Size(), set.blocks.Size());
    for (std::size_t i = 0; i < set.blocks.Size(); ++i) {
      InkBlock const& want = set.blocks[i];
      // Both readers close every stroke with a stroke end of its own: the
      // entries themselves come back unchanged.
      EXPECT_EQ(Entries(from_xml.blocks[i].trace), Entries(want.trace));
      EXPECT_EQ(Entries(from_dwf.blocks[i].trace), Entries(want.trace));
      EXPECT_EQ(from_xml.blocks[i].code, want.code);
      EXPECT_EQ(from_xml.blocks[i].origin_code, want.origin_code);
      // The binary format keeps a one-character label as that character.
      EXPECT_EQ(from_dwf.blocks[i].code, want.code);
    }
  }
  EXPECT_GT(samples, 500u);
}

// A segmented word of the ced writer: the TEXT segment of data/8 gives the
// word and its components, the CHARACTER segments of data/1c inside those
// components give the characters; a character that ends inside a component
// cuts it with a segment mark.
std::vector<InkBlock> CedWords() {
  std::string error;
  UnipenFile words, chars;
  EXPECT_TRUE(ReadUnipen(Root(), Root() + "/data/8/ced/rgzu9771_s_jn.dat", &words, &error))
      << error;
  EXPECT_TRUE(ReadUnipen(Root(), Root() + "/data/1c/ced/rgzu9771_s_jn.dat", &chars, &error))
      << error;
  std::vector<InkBlock> out;
  for (UnipenSegment const& word : words.segments) {
    int first = word.pieces.front().component, last = word.pieces.back().component;
    std::vector<UnipenSegment const*> in_word;
    for (UnipenSegment const& c : chars.segments) {
      if (c.pieces.front().component >= first && c.pieces.back().component <= last)
        in_word.push_back(&c);
    }
    if (in_word.size() != word.label.size()) continue;
    // Cuts: after the last point of a character piece that ends inside its
    // component.
    std::map<int, std::vector<std::size_t>> cuts;
    std::map<int, bool> covered;
    for (UnipenSegment const* c : in_word) {
      for (UnipenPiece const& p : c->pieces) {
        covered[p.component] = true;
        int size = static_cast<int>(chars.components[static_cast<std::size_t>(p.component)].size());
        if (p.last < size - 1) cuts[p.component].push_back(static_cast<std::size_t>(p.last));
      }
    }
    if (static_cast<int>(covered.size()) != last - first + 1) continue;
    InkBlock b;
    std::map<std::pair<int, int>, unsigned long> raw_of;  // (component, point) -> point index
    unsigned long points = 0;
    for (int c = first; c <= last; ++c) {
      auto const& comp = chars.components[static_cast<std::size_t>(c)];
      AddStroke(&b.trace, comp, cuts[c]);
      for (std::size_t k = 0; k < comp.size(); ++k) raw_of[{c, static_cast<int>(k)}] = points++;
    }
    b.code = Wide(word.label);
    b.origin_code = b.code;
    b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
    bool ok = true;
    for (UnipenSegment const* c : in_word) {
      std::vector<unsigned long> raw;
      for (UnipenPiece const& p : c->pieces) raw.push_back(raw_of[{p.component, p.last}]);
      ink::Segment s;
      ok = ok && b.segment_array.segment_info.GetSegment(Indices(raw), &s) == kSuccess;
      b.segment_array.PushBack(s);
    }
    if (!ok || b.segment_array.UpdateSegmentInfo(b.code) != kSuccess || !b.IsCorrectSegment())
      continue;
    ink::MoveTrace(&b.trace, 0, 0, 3);
    out.push_back(b);
  }
  return out;
}

TEST(InkUnipen, SegmentedPagesSurviveXmlAndSplitIntoCompleteLines) {
  std::vector<InkBlock> words = CedWords();
  ASSERT_GE(words.size(), 6u);
  bool has_cut = false;
  for (InkBlock const& w : words) {
    for (hwr::Point const& p : w.trace)
      has_cut = has_cut || (p.x == kM && p.y == ink::kAttribSegment);
  }
  EXPECT_TRUE(has_cut);
  // Lines of three words each, joined into one page.
  InkBlock page;
  std::vector<std::wstring> line_texts;
  std::vector<std::size_t> line_pieces;
  for (std::size_t i = 0; i + 3 <= words.size(); i += 3) {
    InkBlock line = words[i];
    ASSERT_EQ(line.AddWord(words[i + 1]), kSuccess);
    ASSERT_EQ(line.AddWord(words[i + 2]), kSuccess);
    ASSERT_TRUE(line.IsCorrectSegment());
    line_texts.push_back(line.code);
    line_pieces.push_back(line.segment_array.segment_info.Size());
    page.AddLine(line);
  }
  ASSERT_GE(line_texts.size(), 2u);
  page.lines.Clear();
  std::size_t next = 0;
  for (std::size_t n : line_pieces) {
    ink::IndexArray l;
    for (std::size_t k = 0; k < n; ++k)
      l.PushBack(page.segment_array.segment_info[next++].trace_index);
    page.lines.PushBack(l);
  }
  ASSERT_TRUE(page.IsCorrectSegment());

  TempDir dir;
  ink::XMLIO xml;
  InkSet set;
  set.blocks.PushBack(page);
  ASSERT_EQ(xml.Write(dir / "page.xml", set), kSuccess);
  InkSet back;
  ASSERT_EQ(xml.Read(dir / "page.xml", &back, 0, 1), kSuccess);
  ASSERT_EQ(back.blocks.Size(), 1u);
  ExpectSameSegmentation(page, back.blocks[0]);
  EXPECT_EQ(back.blocks[0].code, page.code);

  for (InkBlock const* source : {&page, &back.blocks[0]}) {
    std::vector<InkBlock> lines;
    std::ostringstream report;
    ASSERT_TRUE(InkUtils::SplitInkByLine(*source, &lines, report)) << report.str();
    ASSERT_EQ(lines.size(), line_texts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].code, line_texts[i]);
      EXPECT_TRUE(lines[i].IsCorrectSegment());
      EXPECT_EQ(lines[i].words.size(), 3u);
    }
  }
}

}  // namespace
}  // namespace varnel::testing
