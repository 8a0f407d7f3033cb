// The XML ink-annotation format: the two-line block round trip, annotations,
// traces, texts, segmentation, lines and verification elements, and
// malformed documents that must be refused cleanly.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "hwr/src/base/ink/include/ink/xmlio.h"
#include "hwr/src/base/tests/ink_test_support.h"
#include "hwr/src/base/tests/temp_dir.h"

namespace varnel::testing {
namespace {

using ink::InkBlock;
using ink::InkSet;
using ink::XMLIO;

// Copies the issues out, so the result stands on its own and can be compared by index. A block
// without a verification gives an empty vector, which lets a caller assert on the size without
// testing verify first.
std::vector<ink::Issue> Issues(InkBlock const& b) {
  if (!b.verify) return {};
  return std::vector<ink::Issue>(b.verify->IssueBegin(), b.verify->IssueEnd());
}

// A document with one ink whose body is given.
std::string Doc(std::string const& ink_body, std::string const& ink_attrs = "") {
  // Both arguments are pasted in unescaped. The body has to be finished markup, and ink_attrs has
  // to bring its own leading space, as in the page case further down; without the space the text
  // would run into the element name and the reader would no longer see an ink.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<inkdb version=\"1.3\"><inkgroup><ink" +
         ink_attrs + ">" + ink_body + "</ink></inkgroup></inkdb>\n";
}

// The extra text lands directly behind the element name, so it needs a leading space too, as in
// the deleted="1" cases.
std::string Stroke(std::string const& points, std::string const& attribs = "",
                   std::string const& extra = "") {
  std::string s = "<stroke" + extra + "><point>" + points + "</point>";
  // An empty attribs leaves the whole attrib element out, so the reader meets a stroke with no
  // attribute list at all, not one whose list is empty.
  if (!attribs.empty()) s += "<attrib>" + attribs + "</attrib>";
  return s + "</stroke>";
}

TEST(InkXml, TwoLineBlockSurvivesWriteAndRead) {
  TempDir dir;
  // The literals checked below (page 3, verification number 7, one deleted stroke at index 1, two
  // issues, the word entries) describe what TwoLineBlock builds. A change to that helper has to be
  // followed here.
  InkBlock page = TwoLineBlock();
  InkSet set = SetOf({page});
  XMLIO io;
  ASSERT_EQ(io.Write(dir / "page.xml", set), kSuccess);
  InkSet back;
  // The last two arguments are the index of the first ink to read and the largest number of inks
  // to take. Asking for ten from a file that holds one is no error; the read just returns what is
  // there.
  ASSERT_EQ(io.Read(dir / "page.xml", &back, 0, 10), kSuccess);
  ASSERT_EQ(back.blocks.Size(), 1u);
  InkBlock const& b = back.blocks[0];
  EXPECT_EQ(b.code, page.code);
  EXPECT_EQ(b.origin_code, page.origin_code);
  EXPECT_EQ(b.page, 3);
  EXPECT_EQ(b.file_index, 0);
  EXPECT_EQ(b.file_path, dir / "page.xml");
  ExpectSameSegmentation(page, b);
  EXPECT_EQ(StrokesOf(b.trace), StrokesOf(page.trace));
  ASSERT_EQ(b.deleted_strokes.Size(), 1u);
  EXPECT_EQ(b.deleted_strokes[0].index, 1u);
  EXPECT_EQ(Entries(b.deleted_strokes[0].trace), Entries(page.deleted_strokes[0].trace));
  ASSERT_TRUE(b.verify);
  EXPECT_EQ(b.verify->GetNumber(), 7);
  auto want = Issues(page), got = Issues(b);
  // The size has to be asserted before the loop, because the loop indexes both vectors by position
  // and the order of the issues is part of what must survive.
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].complete, want[i].complete);
    EXPECT_EQ(got[i].character_ids, want[i].character_ids);
    EXPECT_EQ(got[i].tagger_comment, want[i].tagger_comment);
    EXPECT_EQ(got[i].verifier_comment, want[i].verifier_comment);
  }
  EXPECT_TRUE(b.IsCorrectSegment());
  // The read block carries its words; line one's "ab" starts at a and b.
  ASSERT_EQ(b.words.size(), 2u);  // "ab" and "cd\nef": words split at spaces only
  EXPECT_EQ(b.words[0], (std::vector<int>{2, 5}));

  // A second write of the read set gives the same document.
  ASSERT_EQ(io.Write(dir / "again.xml", back), kSuccess);
  // Comparing the whole text catches what the field checks above do not look at: anything the
  // reader lost or altered on the way in would make the second document differ from the first.
  EXPECT_EQ(ReadAll(dir / "again.xml"), ReadAll(dir / "page.xml"));
}

TEST(InkXml, WritingNeverChangesTheBlock) {
  TempDir dir;
  InkBlock b;
  AddStroke(&b.trace, {{1, 1}, {2, 2}});
  AddStroke(&b.trace, {{3, 3}});
  b.code = L"x";
  // Line entries are positions in the trace, where each stroke takes its points plus one end mark.
  // The first stroke fills 0 to 2 and the second 3 to 4, so 2 and 4 are the two end marks, both on
  // one line.
  b.lines.PushBack(Indices({2, 4}));  // lines but no pieces: the writer rebuilds them on a copy
  InkSet set = SetOf({b});
  XMLIO io;
  ASSERT_EQ(io.Write(dir / "a.xml", set), kSuccess);
  // The check is on the set handed to Write, not on the local b, because the set's block is the
  // one a careless writer would fill with rebuilt pieces.
  EXPECT_TRUE(set.blocks[0].segment_array.segment_info.Empty());
  InkSet back;
  ASSERT_EQ(io.Read(dir / "a.xml", &back, 0, 1), kSuccess);
  EXPECT_EQ(Vec(back.blocks[0].lines[0]), (std::vector<unsigned long>{2, 4}));
}

TEST(InkXml, DeletedStrokesPastTheLastStrokeStayDeleted) {
  TempDir dir;
  InkBlock b;
  AddStroke(&b.trace, {{1, 1}});
  AddStroke(&b.trace, {{2, 2}});
  ink::DeletedStroke d;
  AddStroke(&d.trace, {{9, 9}, {8, 8}});
  d.index = 7;  // beyond the three strokes of the ink as written
  b.deleted_strokes.PushBack(d);
  XMLIO io;
  ASSERT_EQ(io.Write(dir / "d.xml", SetOf({b})), kSuccess);
  InkSet back;
  ASSERT_EQ(io.Read(dir / "d.xml", &back, 0, 1), kSuccess);
  EXPECT_EQ(Entries(back.blocks[0].trace), Entries(b.trace));
  ASSERT_EQ(back.blocks[0].deleted_strokes.Size(), 1u);
  // The index counts the strokes of the file, deleted ones included. The live strokes are 0 and 1,
  // so a deleted stroke asked for at 7 is written behind them and comes back as 2. The original
  // number is not kept, only the fact that it follows the last live stroke.
  EXPECT_EQ(back.blocks[0].deleted_strokes[0].index, 2u);
  EXPECT_EQ(Entries(back.blocks[0].deleted_strokes[0].trace), Entries(d.trace));
}

TEST(InkXml, TextsPagesAndIds) {
  TempDir dir;
  InkBlock a;
  AddStroke(&a.trace, {{0, 0}});
  a.code = L"\u00e9\u4e2d";
  a.origin_code = L"\u00e9";
  InkBlock b;
  AddStroke(&b.trace, {{5, 5}});
  b.page = 2;
  XMLIO io;
  ASSERT_EQ(io.Write(dir / "t.xml", SetOf({a, b, a})), kSuccess);
  std::string doc = ReadAll(dir / "t.xml");
  // The label must appear as raw UTF-8 bytes, two for the first letter and three for the second,
  // not as numeric character references.
  EXPECT_NE(doc.find("value=\"\xC3\xA9\xE4\xB8\xAD\""), std::string::npos);
  // Three inks take the ids 0, 1 and 2, so finding 2 and not 3 shows that the numbering starts at
  // zero and goes up by one for each ink.
  EXPECT_NE(doc.find("<param id=\"2\""), std::string::npos);
  EXPECT_EQ(doc.find("<param id=\"3\""), std::string::npos);
  // The ids restart with every file.
  ASSERT_EQ(io.Write(dir / "u.xml", SetOf({b})), kSuccess);
  EXPECT_NE(ReadAll(dir / "u.xml").find("<param id=\"0\""), std::string::npos);
  InkSet back;
  ASSERT_EQ(io.Read(dir / "t.xml", &back, 0, 3), kSuccess);
  ASSERT_EQ(back.blocks.Size(), 3u);
  EXPECT_EQ(back.blocks[0].code, a.code);
  EXPECT_EQ(back.blocks[0].origin_code, a.origin_code);
  // Block a never had a page set. It has to come back as -1, not as 0, which would be
  // indistinguishable from a real page number.
  EXPECT_EQ(back.blocks[0].page, -1);
  EXPECT_TRUE(back.blocks[1].code.empty());
  EXPECT_EQ(back.blocks[1].page, 2);
  EXPECT_EQ(back.blocks[2].file_index, 2);
  EXPECT_EQ(io.GetSize(dir / "t.xml"), 3u);
}

TEST(InkXml, AnnotationsRoundTripAndReadingResetsTheSet) {
  TempDir dir;
  InkBlock b;
  AddStroke(&b.trace, {{0, 0}});
  InkSet set = SetOf({b});
  set.description = L"d\u00e9";
  set.language = 4;
  set.create_date = {2021, 3, 9};
  set.style = 2;
  set.writer = L"w";
  set.gender = 1;
  set.birthday = {1990, 12, 31};
  set.source = 5;
  set.collect_nation = 6;
  set.device = 7;
  set.filtering = 8;
  set.mergence_version = {1, 2, 3};
  set.segmentation_version = {0, 0, 4};
  set.verification_version = {2, 0, 0};
  set.segmentation_elapsed = 11;
  set.verification_elapsed = 12;
  set.version = {1, 3, 0};
  XMLIO io;
  ASSERT_EQ(io.Write(dir / "a.xml", set), kSuccess);
  InkSet back;
  back.hand = 9;  // not in the file: reset by the read
  ASSERT_EQ(io.Read(dir / "a.xml", &back, 0, 1), kSuccess);
  EXPECT_EQ(back.description, set.description);
  EXPECT_EQ(back.language, 4);
  EXPECT_EQ(back.create_date.year, 2021);
  EXPECT_EQ(back.create_date.day, 9);
  EXPECT_EQ(back.writer, L"w");
  EXPECT_EQ(back.gender, 1);
  EXPECT_EQ(back.hand, 0);
  EXPECT_EQ(back.birthday.month, 12);
  EXPECT_EQ(back.device, 7);
  EXPECT_EQ(back.filtering, 8);
  EXPECT_EQ(back.mergence_version.patch_number, 3);
  EXPECT_EQ(back.segmentation_version.patch_number, 4);
  EXPECT_EQ(back.verification_version.major_number, 2);
  EXPECT_EQ(back.segmentation_elapsed, 11);
  EXPECT_EQ(back.verification_elapsed, 12);
  // Version 1.3.0 is neither lower nor upper, so it is the format version the reader takes as its
  // own. The 1.2 and 1.0 documents of the next test count as lower.
  EXPECT_FALSE(back.IsLowerVersion());
  EXPECT_FALSE(back.IsUpperVersion());
  EXPECT_EQ(back.file_path, dir / "a.xml");

  // A writer with codes but no name is written without text and skipped.
  set.writer.clear();
  ASSERT_EQ(io.Write(dir / "b.xml", set), kSuccess);
  ASSERT_EQ(io.Read(dir / "b.xml", &back, 0, 1), kSuccess);
  // The set is reused on purpose: it still holds gender 1 from the first read. Getting 0 needs
  // both halves to work, the nameless writer annotation being skipped and the read resetting the
  // field before it starts.
  EXPECT_EQ(back.gender, 0);
}

TEST(InkXml, VersionsAnnotationRunsAndInkElements) {
  TempDir dir;
  XMLIO io;
  struct Case {
    char const* version_attr;
    // Only the plain major.minor form is taken over. Three parts, a missing attribute and a number
    // too large for an int each fall back to 1.0 with patch 0, and the read still succeeds, so an
    // odd version does not make a document unreadable.
    int major, minor;
  } versions[] = {{" version=\"1.2\"", 1, 2},
                  {" version=\"1.2.3\"", 1, 0},
                  {"", 1, 0},
                  {" version=\"99999999999.1\"", 1, 0}};
  for (Case const& c : versions) {
    SCOPED_TRACE(c.version_attr);
    std::string path = dir.Write(
        "v.xml", std::string("<inkdb") + c.version_attr + "><inkgroup></inkgroup></inkdb>");
    InkSet set;
    ASSERT_EQ(io.Read(path, &set, 0, 1), kSuccess);
    EXPECT_EQ(set.version.major_number, c.major);
    EXPECT_EQ(set.version.minor_number, c.minor);
    EXPECT_EQ(set.version.patch_number, 0);
    EXPECT_TRUE(set.IsLowerVersion());
  }
  // Only the first run of annotations is read; only "ink" elements are inks.
  std::string ink = "<ink><trace>" + Stroke("1 2") + "</trace><code value=\"a\"/></ink>";
  // The children are a language annotation, an ink, a style annotation, a foreign element with a
  // trace of its own, and a second ink. The style comes after the first run of annotations has
  // ended, so it stays 0 below.
  std::string path =
      dir.Write("r.xml", "<inkdb><inkgroup><annotation type=\"language\">3</annotation>" + ink +
                             "<annotation type=\"style\">4</annotation><other><trace>" +
                             Stroke("5 6") + "</trace></other>" + ink + "</inkgroup></inkdb>");
  InkSet set;
  ASSERT_EQ(io.Read(path, &set, 0, 10), kSuccess);
  EXPECT_EQ(set.language, 3);
  EXPECT_EQ(set.style, 0);
  ASSERT_EQ(set.blocks.Size(), 2u);
  // The file index counts ink elements only. The second ink is the fifth child of its group but
  // gets index 1, and GetSize counts the same way.
  EXPECT_EQ(set.blocks[1].file_index, 1);
  EXPECT_EQ(io.GetSize(path), 2u);
  // Starting at index 1 skips the first ink, yet the block keeps its place in the file as
  // file_index 1. The set still held two blocks, so a size of one also shows that a read replaces
  // the blocks and does not append.
  ASSERT_EQ(io.Read(path, &set, 1, 1), kSuccess);
  ASSERT_EQ(set.blocks.Size(), 1u);
  EXPECT_EQ(set.blocks[0].file_index, 1);
}

TEST(InkXml, StrokesSegmentMarksAndDeletedStrokes) {
  TempDir dir;
  XMLIO io;
  struct Case {
    char const* aim;
    std::string body;
    // Expected trace entries. A pair whose first value is kM is a mark and its second value holds
    // the mark bits; other pairs are points. A point is cut at its first space, so " 10 20" has an
    // empty x, read as 0, and takes 10 as its y.
    std::vector<std::pair<int, int>> trace;
    std::size_t deleted;
  } cases[] = {
      {"stroke end", Stroke("10 20, 30 40", "0, 1"), {{10, 20}, {30, 40}, {kM, 1}}, 0},
      {"leading blank", Stroke(" 10 20"), {{0, 10}, {kM, 1}}, 0},
      {"more attributes than points", Stroke("1 1", "0, 4096, 4096"), {{1, 1}, {kM, 1}}, 0},
      {"deleted second of three",
       Stroke("1 1") + Stroke("2 2", "", " deleted=\"1\"") + Stroke("3 3"),
       {{1, 1}, {kM, 1}, {3, 3}, {kM, 1}},
       1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.aim);
    InkSet set;
    ASSERT_EQ(io.Read(dir.Write("s.xml", Doc("<trace>" + c.body + "</trace>")), &set, 0, 1),
              kSuccess);
    ASSERT_EQ(set.blocks.Size(), 1u);
    EXPECT_EQ(Entries(set.blocks[0].trace), Entries(TraceOf(c.trace)));
    ASSERT_EQ(set.blocks[0].deleted_strokes.Size(), c.deleted);
    if (c.deleted > 0) {
      // The deleted stroke keeps the place it had among all three strokes, while its points and
      // its end mark leave the live trace.
      EXPECT_EQ(set.blocks[0].deleted_strokes[0].index, 1u);
    }
  }
  // Segment marks come from the attribute numbers, paired with the points
  // one by one and bounded by both lists.
  struct Coords {
    char const* aim;
    char const* points;
    char const* attribs;
    // Attribute 4096 puts a mark with bit 4 behind its point. The stroke end, bit 1, comes from
    // the end of the point list and not from an attribute, so it appears without any attributes
    // too. On the last point both bits share one mark: 4 + 1 = 5. An empty point text gives no
    // entries, not even an end mark.
    std::vector<std::pair<int, int>> trace;
    Result result;
  } coords[] = {
      {"segment mark", "10 20, 30 40", "4096, 1", {{10, 20}, {kM, 4}, {30, 40}, {kM, 1}}, kSuccess},
      {"fewer attributes",
       "1 1, 2 2, 3 3",
       "4096",
       {{1, 1}, {kM, 4}, {2, 2}, {3, 3}, {kM, 1}},
       kSuccess},
      {"no attributes", "1 1,\n  2 2", nullptr, {{1, 1}, {2, 2}, {kM, 1}}, kSuccess},
      {"mark on the last point", "1 1", "4096", {{1, 1}, {kM, 5}}, kSuccess},
      {"empty point text", "", nullptr, {}, kSuccess},
      {"no space", "1 1, 22", nullptr, {{1, 1}}, kFailure},
  };
  for (Coords const& c : coords) {
    SCOPED_TRACE(c.aim);
    hwr::TraceBase<hwr::Point> t;
    EXPECT_EQ(io.ParseCoords(c.points, c.attribs, &t), c.result);
    // The trace is checked after a failure as well: "1 1, 22" leaves the first point in place
    // without an end mark. A caller of ParseCoords has to throw the partial trace away when the
    // result is kFailure.
    EXPECT_EQ(Entries(t), Entries(TraceOf(c.trace)));
  }
  // Every stroke deleted: the ink is dropped (or kept unchanged on request).
  std::string all_deleted =
      dir.Write("d.xml", Doc("<trace>" + Stroke("1 1", "", " deleted=\"1\"") + "</trace>"));
  InkSet set;
  ASSERT_EQ(io.Read(all_deleted, &set, 0, 1), kSuccess);
  EXPECT_TRUE(set.blocks.Empty());
  // Options stay on the XMLIO object until they are changed, so from here on this io keeps such
  // inks.
  io.set_keep_failed_ink(true);
  ASSERT_EQ(io.Read(all_deleted, &set, 0, 1), kSuccess);
  EXPECT_EQ(set.blocks.Size(), 1u);
  // A block without trace cannot be written: no file.
  EXPECT_EQ(io.Write(dir / "none.xml", SetOf({InkBlock()})), kFailure);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.xml"));
  EXPECT_EQ(io.Write(dir / "none.xml", InkSet()), kFailure);
  EXPECT_EQ(io.Append(dir / "none.xml", SetOf({InkBlock()})), kNotSupported);
}

TEST(InkXml, SegmentationElementsAndOptions) {
  TempDir dir;
  XMLIO io;
  std::string trace = "<trace>" + Stroke("0 0, 1 1, 2 2, 3 3", "0, 0, 4096, 1") +
                      Stroke("10 0, 11 1", "0, 1") + "</trace>";
  std::string ok = "<code value=\"ab\"/>" + trace +
                   "<character><segment id=\"3\">3, 2</segment>"
                   "<segment id=\"5\" attrib=\"2\">5</segment></character>";
  InkSet set;
  // Segment texts name a piece by the number of its last point, counting points only. The first
  // stroke has points 0 to 3 and is cut behind point 2, the second has points 4 and 5, so the
  // pieces are called 2, 3 and 5. The text "3, 2" therefore means pieces 1 and 0, stored in
  // ascending order as 0 and 1.
  ASSERT_EQ(io.Read(dir.Write("c.xml", Doc(ok)), &set, 0, 1), kSuccess);
  InkBlock const& b = set.blocks[0];
  ASSERT_EQ(b.segment_array.Size(), 2u);
  EXPECT_EQ(Vec(b.segment_array[0].indices), (std::vector<unsigned long>{0, 1}));
  EXPECT_EQ(b.segment_array[1].attrib, 2);
  EXPECT_FALSE(b.IsCorrectSegment());
  // More characters than segments: no segmentation and no segment marks.
  std::string mismatch = "<code value=\"abc\"/>" + trace +
                         "<character><segment>2</segment><segment>5</segment></character>";
  ASSERT_EQ(io.Read(dir.Write("m.xml", Doc(mismatch)), &set, 0, 1), kSuccess);
  EXPECT_TRUE(set.blocks[0].segment_array.Empty());
  EXPECT_TRUE(set.blocks[0].segment_array.segment_info.Empty());
  // Comparing y alone is enough here because the points of this trace have y values from 0 to 3,
  // while a segment mark carries bit 4.
  for (hwr::Point const& p : set.blocks[0].trace) EXPECT_NE(p.y, ink::kAttribSegment);
  io.set_mark_failed_segment(true);
  ASSERT_EQ(io.Read(dir.Write("m.xml", Doc(mismatch)), &set, 0, 1), kSuccess);
  // With the option on, the same mismatch keeps its two segments and is flagged through the
  // block's attrib instead of losing the segmentation.
  EXPECT_EQ(set.blocks[0].attrib, 2);
  EXPECT_EQ(set.blocks[0].segment_array.Size(), 2u);
  // Switched back because the reads below use the same io and would otherwise run with this option
  // too.
  io.set_mark_failed_segment(false);
  // Line ends from the geometry: the second character lies left of the first.
  std::string left = "<code value=\"ab\"/><trace>" + Stroke("10 0, 12 2") + Stroke("0 5, 2 6") +
                     "</trace><character><segment>1</segment><segment>3</segment></character>"
                     "<line><segment>1, 3</segment></line>";
  io.set_make_line_segment(true);
  ASSERT_EQ(io.Read(dir.Write("l.xml", Doc(left)), &set, 0, 1), kSuccess);
  EXPECT_TRUE(set.blocks[0].lines.Empty());
  // Positions 0 and 1 are the points of the first stroke and 2 is its end mark, which gains the
  // line-end bit. The file puts both characters on one line; with this option the geometry decides
  // and the file's line element is dropped.
  EXPECT_EQ(set.blocks[0].trace[2].y, ink::kAttribStrokeEnd | ink::kAttribLineEnd);
}

// Lines without a character segmentation: the block read gets its pieces
// built from its trace, and its lines convert back to the file's numbers with
// the block's own piece list.
TEST(InkXml, LinesWithoutCharactersComeWithTheirPieces) {
  TempDir dir;
  XMLIO io;
  std::string body = "<code value=\"ab\"/><trace>" + Stroke("0 0, 1 1, 2 2", "0, 0, 1") +
                     Stroke("10 0, 11 1", "0, 1") +
                     "</trace><line><segment>2</segment><segment>4</segment></line>";
  InkSet set;
  ASSERT_EQ(io.Read(dir.Write("lines.xml", Doc(body)), &set, 0, 1), kSuccess);
  ASSERT_EQ(set.blocks.Size(), 1u);
  InkBlock const& b = set.blocks[0];
  EXPECT_TRUE(b.segment_array.Empty());
  // The character list and the piece list are separate: no characters were given, yet each of the
  // two strokes has its piece.
  ASSERT_EQ(b.segment_array.segment_info.Size(), 2u);
  ASSERT_EQ(b.lines.Size(), 2u);
  EXPECT_EQ(Vec(b.lines[0]), (std::vector<unsigned long>{3}));
  // The file calls the second piece 4, its last point when only points are counted. In the trace,
  // the end mark of the first stroke sits at 3, the second stroke's points at 4 and 5, and its end
  // mark at 6, so the line holds 6. The conversion below goes back from 6 to 4.
  EXPECT_EQ(Vec(b.lines[1]), (std::vector<unsigned long>{6}));
  ink::IndexArray back;
  ASSERT_EQ(
      b.ConvertSegmentIndexToTextIndexForLine(b.segment_array.segment_info, b.lines[1], &back),
      kSuccess);
  EXPECT_EQ(Vec(back), (std::vector<unsigned long>{4}));
}

TEST(InkXml, VerifyElement) {
  TempDir dir;
  XMLIO io;
  std::string trace = "<trace>" + Stroke("1 1") + "</trace>";
  std::string v = trace +
                  "<verify number=\"4\">"
                  "<issue complete=\"1\"><character_id/><comment type=\"0\"/></issue>"
                  "<issue complete=\"0\"><character_id>4, 5</character_id>"
                  "<comment type=\"0\">v</comment><comment type=\"1\"></comment></issue>"
                  "</verify>";
  InkSet set;
  ASSERT_EQ(io.Read(dir.Write("v.xml", Doc(v)), &set, 0, 1), kSuccess);
  auto issues = Issues(set.blocks[0]);
  // The first issue has no character ids and is dropped, although it is marked complete. Comment
  // type 0 fills the verifier's text and type 1 the tagger's.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].character_ids, (std::vector<int>{4, 5}));
  EXPECT_EQ(issues[0].verifier_comment, L"v");
  EXPECT_TRUE(issues[0].tagger_comment.empty());
  std::string empty_only = trace +
                           "<verify number=\"4\"><issue complete=\"1\"><character_id/></issue>"
                           "</verify>";
  ASSERT_EQ(io.Read(dir.Write("e.xml", Doc(empty_only)), &set, 0, 1), kSuccess);
  // Once its last issue is dropped, the verification itself goes too, even though the element
  // carried a valid number.
  EXPECT_FALSE(set.blocks[0].verify);
}

// Malformed documents: each is refused as stated, without a crash or a
// read outside its data.
TEST(InkXml, MalformedDocumentsAreRefused) {
  std::string good_trace = "<trace>" + Stroke("1 2, 3 4", "0, 1") + "</trace>";
  // Damage is graded. Text that is not well-formed XML gives kFileOpenError, and a missing inkdb
  // or inkgroup gives kFailure. Inside an ink the read succeeds: a bad trace, number or label
  // drops that ink, while a bad character, line or verify element costs only that element, so one
  // block remains. The page 4294967296 is 2 to the power of 32 and would turn into page 0 if it
  // were cut to 32 bits.
  struct Case {
    char const* aim;
    std::string doc;
    Result result;
    std::size_t blocks;
  } cases[] = {
      {"not XML", "this is not xml", kFileOpenError, 0},
      {"unclosed element", "<inkdb><inkgroup>", kFileOpenError, 0},
      {"no inkdb", "<other/>", kFailure, 0},
      {"no inkgroup", "<inkdb/>", kFailure, 0},
      {"no trace", Doc("<code value=\"a\"/>"), kSuccess, 0},
      {"stroke without point", Doc("<trace><stroke/></trace>"), kSuccess, 0},
      {"point without a space", Doc("<trace>" + Stroke("12") + "</trace>"), kSuccess, 0},
      {"coordinate out of range", Doc("<trace>" + Stroke("1 99999999999") + "</trace>"), kSuccess,
       0},
      {"x equal to the attribute marker", Doc("<trace>" + Stroke("2147483647 1") + "</trace>"),
       kSuccess, 0},
      {"attribute out of range", Doc("<trace>" + Stroke("1 1", "99999999999") + "</trace>"),
       kSuccess, 0},
      {"page out of range", Doc(good_trace, " page=\"4294967296\""), kSuccess, 0},
      {"param attrib out of range", Doc(good_trace + "<param attrib=\"-99999999999\"/>"), kSuccess,
       0},
      {"stray continuation byte in the label", Doc(good_trace + "<code value=\"a\x80\"/>"),
       kSuccess, 0},
      {"overlong form in the label", Doc(good_trace + "<code value=\"\xC0\xAF\"/>"), kSuccess, 0},
      {"surrogate in the label", Doc(good_trace + "<code value=\"\xED\xA0\x80\"/>"), kSuccess, 0},
      {"cut-off sequence in the label", Doc(good_trace + "<code value=\"\xE4\xB8\"/>"), kSuccess,
       0},
      {"above U+10FFFF in the origin",
       Doc(good_trace + "<code value=\"a\" origin=\"\xF4\x90\x80\x80\"/>"), kSuccess, 0},
      {"character naming no piece",
       Doc("<code value=\"a\"/>" + good_trace + "<character><segment>7</segment></character>"),
       kSuccess, 1},
      {"character number out of range",
       Doc("<code value=\"a\"/>" + good_trace + "<character><segment>-1</segment></character>"),
       kSuccess, 1},
      {"character segment without text",
       Doc("<code value=\"a\"/>" + good_trace + "<character><segment/></character>"), kSuccess, 1},
      {"line naming no piece", Doc(good_trace + "<line><segment>9</segment></line>"), kSuccess, 1},
      {"verify without number",
       Doc(good_trace + "<verify><issue><character_id>1</character_id>"
                        "</issue></verify>"),
       kSuccess, 1},
      {"deep nesting", "<inkdb><inkgroup>" + std::string(5000, '<') + "</inkgroup></inkdb>",
       kFileOpenError, 0},
      {"mismatched end tag", "<inkdb><inkgroup></ink></inkdb>", kFileOpenError, 0},
  };
  TempDir dir;
  XMLIO io;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.aim);
    InkSet set;
    // A block is planted first, so an expected count of 0 also proves that a refused read clears
    // what the set held before.
    set.blocks.PushBack(InkBlock());
    EXPECT_EQ(io.Read(dir.Write("bad.xml", c.doc), &set, 0, 10), c.result);
    EXPECT_EQ(set.blocks.Size(), c.blocks);
    // A block that remains must not carry half of a damaged element: segmentation, lines and
    // verification are each absent as a whole.
    for (InkBlock const& b : set.blocks) {
      EXPECT_TRUE(b.segment_array.Empty());
      EXPECT_TRUE(b.lines.Empty());
      EXPECT_FALSE(b.verify);
    }
  }
}

}  // namespace
}  // namespace varnel::testing
