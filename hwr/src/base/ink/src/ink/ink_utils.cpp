/*
 * Checks ink blocks, splits a block with several text lines into one block per line, and turns
 * input paths into lists of ink files. A split first gives each piece record to the line whose
 * index list holds its trace position, then distributes segments, text, strokes, words and block
 * details in that order. The order matters because the steps build on each other: segment counts
 * decide how much text a line takes, and words need the point indexes that the stroke step
 * renumbers. Failures are reported through a false result, in several places with a log entry as
 * well.
 */
#include "hwr/src/base/ink/include/ink/ink_utils.h"

#include <algorithm>
#include <iostream>

#include "hwr/src/base/ink/src/ink/ink_log.h"

// The text is passed as an argument to "%s", so a percent sign in it is not read as a format.
// Being a macro, it records the line and function of the place that logs.
#define UTIL_LOG(priority, text) \
  ::varnel::LogPrint((priority), "ink_utils", __LINE__, __func__, "%s", (text))

namespace varnel {

using ink::InkBlock;
using ink::detail::Count;
using ink::detail::Elem;
using ink::detail::IsAttrib;
using ink::detail::Push;
using ink::detail::Truncate;

namespace {

void ReportLine(std::ostream& out, InkBlock const& block) {
  out << "[Ink] " << block.file_path << " [" << block.file_index << "]" << std::endl;
}

// These characters own no segment, the same two that SegmentArray::UpdateSegmentInfo marks as
// kCharacterNotMatching. If the two sets differed, a line's text and its text_to_segment would get
// out of step.
bool IsLineSeparator(wchar_t c) { return c == L' ' || c == L'\n'; }

}  // namespace

bool InkUtils::IsValidInk(InkBlock const& block) {
  return !block.code.empty() && Count(block.trace) > 0;
}

// A value of 1 or 2 on the block or on a single segment is enough to reject the whole block.
// SplitInkByLine refuses the same values, but looks at the block only.
bool InkUtils::IsNormalInk(InkBlock const& block) {
  if (block.attrib == 1 || block.attrib == 2) return false;
  for (unsigned long i = 0; i < Count(block.segment_array); ++i) {
    int a = Elem(block.segment_array, i).attrib;
    if (a == 1 || a == 2) return false;
  }
  return true;
}

// Tabs and line breaks are erased, not turned into spaces, so "a\nb" becomes "ab". Runs of spaces
// then shrink to one, while a single leading or trailing space stays. The result is true even if
// nothing changed or no text is left; false means a null block or text that was empty from the
// start.
bool InkUtils::RemoveInvalidScript(InkBlock* block) {
  if (block == nullptr || block->code.empty()) return false;
  std::wstring& code = block->code;
  for (wchar_t c : {L'\t', L'\n', L'\r'})
    code.erase(std::remove(code.begin(), code.end(), c), code.end());
  std::wstring out;
  out.reserve(code.size());
  for (wchar_t c : code) {
    if (c == L' ' && !out.empty() && out.back() == L' ') continue;
    out.push_back(c);
  }
  code.swap(out);
  return true;
}

// Passes when there is exactly one segment per character other than a space, so "ab c" needs
// three, and when the segments refer only to existing pieces.
bool InkUtils::CheckSegmentInform(InkBlock const& block) {
  unsigned long n = 0;
  for (wchar_t c : block.code)
    if (c != L' ') ++n;
  bool ok = Count(block.segment_array) == n;
  unsigned long np = Count(block.segment_array.segment_info);
  // The break below leaves only the inner loop; testing ok here ends the outer one at the first
  // bad index.
  for (unsigned long s = 0; ok && s < Count(block.segment_array); ++s) {
    ink::Segment const& seg = Elem(block.segment_array, s);
    for (unsigned long k = 0; k < Count(seg.indices); ++k) {
      if (Elem(seg.indices, k) >= np) {
        ok = false;
        break;
      }
    }
  }
  if (!ok) {
    UTIL_LOG(kLogWarning, "the ink has wrong characters tagging information.");
    ReportLine(std::cout, block);
  }
  return ok;
}

// Selects blocks in which two non-space characters stand side by side: "ab c" qualifies, "a b c"
// does not. Indexes are appended to what the list already holds, and the break stops a block from
// being added twice.
void InkUtils::GetSequenceInkIndexList(ink::InkSet const& set, std::vector<int>* indices) {
  if (indices == nullptr) return;
  for (unsigned long b = 0; b < Count(set.blocks); ++b) {
    InkBlock const& block = Elem(set.blocks, b);
    std::wstring const& code = block.code;
    // Writing the bound as i + 1 < size() keeps an empty text from wrapping around to a huge
    // limit.
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
      if (code[i] != L' ' && code[i + 1] != L' ') {
        indices->push_back(block.file_index);
        break;
      }
    }
  }
}

bool InkUtils::SplitInkByLine(InkBlock const& block, LineBlocks* line_blocks,
                              std::ostream& report) {
  if (line_blocks == nullptr) return false;
  line_blocks->clear();
  // A block with fewer than two lines comes back as one full copy, without the attrib and segment
  // checks that a real split requires.
  if (Count(block.lines) < 2) {
    line_blocks->push_back(block);
    return true;
  }
  char const* problem = nullptr;
  if (block.attrib == 1 || block.attrib == 2 || Count(block.segment_array) == 0) {
    problem = "bad ink.";
  } else if (!SplitSegmentInfoByLine(block, line_blocks)) {
    problem = "fail to split ink segment information.";
  } else if (!SplitCodeByLine(block, line_blocks)) {
    problem = "fail to split ink code.";
  } else if (!SplitInkTraceByLine(block, line_blocks) || !MakeWordsByLine(block, line_blocks) ||
             !ArrangeInkInformByLine(block, line_blocks)) {
    problem = "fail to split ink trace.";
  }
  if (problem == nullptr) return true;
  UTIL_LOG(kLogWarning, problem);
  ReportLine(report, block);
  // The line blocks built before the failing step stay for the caller.
  return false;
}

// Assigns pieces to lines by looking up each piece's trace_index in the line index lists; a piece
// found in no line fails the split. The copied records still carry block-wide stroke, trace and
// point indexes until SplitInkTraceByLine rewrites them.
bool InkUtils::SplitSegmentInfoByLine(InkBlock const& block, LineBlocks* line_blocks) {
  if (line_blocks == nullptr) return false;
  unsigned long nl = Count(block.lines);
  line_blocks->resize(nl);
  std::vector<std::vector<int>> pieces(nl);
  ink::SegmentInfo const& info = block.segment_array.segment_info;
  for (unsigned long i = 0; i < Count(info); ++i) {
    bool placed = false;
    unsigned long t = Elem(info, i).trace_index;
    for (unsigned long j = 0; j < nl; ++j) {
      ink::IndexArray const& line = Elem(block.lines, j);
      bool in_line = false;
      for (unsigned long k = 0; k < Count(line) && !in_line; ++k) in_line = Elem(line, k) == t;
      if (!in_line) continue;
      // pieces[j] keeps the block-wide numbers of the line's pieces in the order they are pushed,
      // so a position in this list equals the piece's index in the line's own segment_info.
      pieces[j].push_back(static_cast<int>(i));
      Push(&(*line_blocks)[j].segment_array.segment_info, Elem(info, i));
      placed = true;
    }
    if (!placed) return false;
  }
  if (!SplitCharactersByLine(block, pieces, line_blocks)) return false;
  MutableArray<unsigned long> const& map = block.segment_array.text_to_segment;
  // One cursor runs through the block's map across all lines, and segment numbers restart at 0 for
  // each line. With N for no match, the map 0,1,N,2,3 and two segments per line gives 0,1 and then
  // N,0,1.
  unsigned long cursor = 0;
  for (unsigned long j = 0; j < nl; ++j) {
    InkBlock& lb = (*line_blocks)[j];
    unsigned long s = Count(lb.segment_array);
    if (s == 0) continue;
    unsigned long k = 0;
    while (k < s) {
      if (cursor >= Count(map)) return false;
      unsigned long v = Elem(map, cursor++);
      if (v == ink::SegmentArray::kCharacterNotMatching) {
        Push(&lb.segment_array.text_to_segment, ink::SegmentArray::kCharacterNotMatching);
      } else {
        Push(&lb.segment_array.text_to_segment, k++);
      }
    }
    // The separator between two lines lands at the front of the later one. Dropping one such entry
    // matches the one character that SplitCodeByLine trims, which keeps text and map the same
    // length.
    if (Count(lb.segment_array.text_to_segment) > 0 &&
        Elem(lb.segment_array.text_to_segment, 0) == ink::SegmentArray::kCharacterNotMatching)
      ink::detail::RemoveAt(&lb.segment_array.text_to_segment, 0);
  }
  return true;
}

// Hands out segments in stored order and rewrites their piece indexes to line-local ones. If a
// line's pieces are 4, 5 and 7, a segment with indices 5,7 becomes 1,2. The cursor never goes
// back, so segments have to be stored in line order.
bool InkUtils::SplitCharactersByLine(InkBlock const& block,
                                     std::vector<std::vector<int>> const& pieces,
                                     LineBlocks* line_blocks) {
  unsigned long nl = Count(block.lines);
  if (line_blocks == nullptr || pieces.size() != nl || line_blocks->size() != nl) return false;
  if (nl == 0) return true;
  auto position = [](std::vector<int> const& list, unsigned long value, unsigned long* at) {
    for (std::size_t q = 0; q < list.size(); ++q) {
      if (static_cast<unsigned long>(list[q]) == value) {
        *at = q;
        return true;
      }
    }
    return false;
  };
  unsigned long cursor = 0;
  unsigned long ns = Count(block.segment_array);
  for (unsigned long u = 0; u < nl; ++u) {
    while (cursor < ns) {
      ink::Segment const& seg = Elem(block.segment_array, cursor);
      if (Count(seg.indices) == 0) return false;
      unsigned long q = 0;
      // A first piece outside this line means the segment starts a later line, so the cursor stays
      // on it. Once the first piece matches, the others must match too, since a segment cannot
      // span two lines.
      if (!position(pieces[u], Elem(seg.indices, 0), &q)) break;
      ink::Segment copy(seg);
      Elem(copy.indices, 0) = q;
      for (unsigned long k = 1; k < Count(seg.indices); ++k) {
        if (!position(pieces[u], Elem(seg.indices, k), &q)) return false;
        Elem(copy.indices, k) = q;
      }
      Push(&(*line_blocks)[u].segment_array, copy);
      ++cursor;
    }
  }
  return true;
}

// Each line takes characters until it has one per segment, so SplitCharactersByLine must have
// filled the segments before. For "ab cd" with two segments per line, the first takes "ab" and the
// second " cd", stored as "cd".
bool InkUtils::SplitCodeByLine(InkBlock const& block, LineBlocks* line_blocks) {
  if (line_blocks == nullptr) return false;
  if (line_blocks->empty()) return true;
  // The line texts are built first and stored only when every line got its
  // characters, so a failure leaves the line blocks as they were.
  std::vector<std::wstring> codes;
  std::wstring const& code = block.code;
  std::size_t p = 0;
  for (InkBlock const& lb : *line_blocks) {
    unsigned long s = Count(lb.segment_array);
    if (s == 0) return false;
    std::wstring text = lb.code;
    unsigned long n = 0;
    std::size_t q = p;
    while (n < s) {
      if (q >= code.size()) return false;
      wchar_t c = code[q++];
      text.push_back(c);
      // Spaces and line feeds have no segment and are not counted.
      if (!IsLineSeparator(c)) ++n;
    }
    // The advance is measured before trimming, because the separator has been consumed from the
    // block's text even though the line does not keep it.
    p += text.size();
    if (!text.empty() && IsLineSeparator(text.front())) {
      text.erase(0, 1);
    } else if (!text.empty() && IsLineSeparator(text.back())) {
      text.pop_back();
    }
    codes.push_back(text);
  }
  for (std::size_t i = 0; i < codes.size(); ++i) (*line_blocks)[i].code = codes[i];
  return true;
}

// Copies the strokes a line's pieces refer to into the line's own trace, then renumbers stroke,
// trace and point indexes to fit it. raw_point_index keeps its block-wide value.
bool InkUtils::SplitInkTraceByLine(InkBlock const& block, LineBlocks* line_blocks) {
  if (line_blocks == nullptr) return false;
  // Stroke n: entries [first, second) before its closing stroke-end entry at
  // position second.
  std::vector<std::pair<unsigned long, unsigned long>> strokes;
  InkBlock::TraceType const& t = block.trace;
  unsigned long b = 0;
  for (unsigned long i = 1; i < Count(t); ++i) {
    ink::Point const& p = Elem(t, i);
    if (IsAttrib(p) && (p.y & ink::kAttribStrokeEnd)) {
      strokes.emplace_back(b, i);
      b = i + 1;
    }
  }
  for (InkBlock& lb : *line_blocks) {
    ink::SegmentInfo& info = lb.segment_array.segment_info;
    // Where each copied stroke starts in the line trace, and where its
    // closing entry went.
    std::vector<unsigned long> taken, line_start, line_close;
    std::vector<unsigned long> source_trace(Count(info));
    for (unsigned long i = 0; i < Count(info); ++i) {
      ink::SegmentInfoElement& e = Elem(info, i);
      source_trace[i] = e.trace_index;
      // The position of a stroke in taken is its new number in the line. A stroke is copied the
      // first time a piece names it; later pieces of that stroke only get the new number.
      auto it = std::find(taken.begin(), taken.end(), e.stroke_index);
      if (it != taken.end()) {
        e.stroke_index = static_cast<unsigned long>(it - taken.begin());
        continue;
      }
      if (e.stroke_index >= strokes.size()) return false;
      auto const& range = strokes[e.stroke_index];
      line_start.push_back(Count(lb.trace));
      for (unsigned long k = range.first; k < range.second; ++k)
        ink::detail::PushPoint(&lb.trace, Elem(t, k).x, Elem(t, k).y);
      ink::detail::CloseStroke(&lb.trace, ink::kAttribStrokeEnd);
      line_close.push_back(Count(lb.trace) - 1);
      taken.push_back(e.stroke_index);
      e.stroke_index = taken.size() - 1;
    }
    // Each piece takes the position of its own closing entry in the line
    // trace (a line can hold only part of a stroke's pieces), and the point
    // index of the point before it.
    std::vector<unsigned long> points_before(Count(lb.trace) + 1, 0);
    // points_before[m] counts the real points ahead of entry m. For two points, a mark, two points
    // and a closing entry, the mark at 2 gets point index 1 and the closing entry at 5 gets 3.
    for (unsigned long m = 0; m < Count(lb.trace); ++m)
      points_before[m + 1] = points_before[m] + (IsAttrib(Elem(lb.trace, m)) ? 0 : 1);
    for (unsigned long i = 0; i < Count(info); ++i) {
      ink::SegmentInfoElement& e = Elem(info, i);
      unsigned long s = e.stroke_index;
      auto const& range = strokes[taken[s]];
      unsigned long src = source_trace[i];
      if (src < range.first || src > range.second) return false;
      // For a stroke covering entries 10 to 15 with its closing entry at 16, a piece at 13 lands
      // three entries after the copied stroke's start, and one at 16 lands on the new closing
      // entry.
      unsigned long pos = src == range.second ? line_close[s] : line_start[s] + (src - range.first);
      if (pos >= Count(lb.trace) || !IsAttrib(Elem(lb.trace, pos))) return false;
      e.trace_index = pos;
      e.point_index = points_before[pos] - 1;
    }
  }
  return true;
}

// A word is a list holding, for each of its characters, the point index of the first piece of that
// character's segment. Spaces separate words and use up no segment, so two spaces in a row give an
// empty word.
bool InkUtils::MakeWordsByLine(InkBlock const&, LineBlocks* line_blocks) {
  if (line_blocks == nullptr) return false;
  for (InkBlock& lb : *line_blocks) {
    std::vector<int> word;
    unsigned long c = 0;
    ink::SegmentInfo const& info = lb.segment_array.segment_info;
    for (wchar_t ch : lb.code) {
      if (ch == L' ') {
        lb.words.push_back(word);
        word.clear();
        continue;
      }
      if (c >= Count(lb.segment_array)) return false;
      ink::Segment const& seg = Elem(lb.segment_array, c++);
      if (Count(seg.indices) == 0 || Elem(seg.indices, 0) >= Count(info)) return false;
      word.push_back(static_cast<int>(Elem(info, Elem(seg.indices, 0)).point_index));
    }
    // The last word has no space after it and is stored here.
    lb.words.push_back(word);
  }
  return true;
}

// Must follow SplitInkTraceByLine: the single index list built here has to hold positions in the
// line's own trace, not in the block's.
bool InkUtils::ArrangeInkInformByLine(InkBlock const& block, LineBlocks* line_blocks) {
  if (line_blocks == nullptr) return false;
  for (InkBlock& lb : *line_blocks) {
    ink::IndexArray line;
    ink::SegmentInfo const& info = lb.segment_array.segment_info;
    for (unsigned long i = 0; i < Count(info); ++i) Push(&line, Elem(info, i).trace_index);
    Push(&lb.lines, line);
    lb.attrib = block.attrib;
    lb.page = block.page;
    lb.file_path = block.file_path;
    lb.file_index = block.file_index;
  }
  return true;
}

// Replaces the contents of files. A directory contributes its xml files and fails if there are
// none, a csv file contributes the entries read from it, even if there are none, and an xml file
// contributes itself.
bool InkUtils::GetPathWithIndexArray(std::string const& path,
                                     std::vector<DirectoryUtils::PathWithIndex>* files) {
  if (files == nullptr) return false;
  files->clear();
  if (DirectoryUtils::IsDir(path)) {
    std::vector<std::string> list;
    DirectoryUtils::GetFileList(path, "xml", &list);
    if (list.empty()) {
      UTIL_LOG(kLogError, "empty ink file list");
      return false;
    }
    for (std::string const& f : list) {
      DirectoryUtils::PathWithIndex entry;
      entry.path = f;
      files->push_back(entry);
    }
    return true;
  }
  if (!DirectoryUtils::IsExist(path)) {
    UTIL_LOG(kLogError, "there is no ink file from the path.");
    std::cout << "[Ink Path] " << path << std::endl;
    return false;
  }
  std::string ext = DirectoryUtils::GetExtension(path);
  if (ext == "csv") {
    std::vector<DirectoryUtils::PathWithIndex> list;
    DirectoryUtils::GetFileListFromCSV(path, &list);
    files->insert(files->end(), list.begin(), list.end());
    return true;
  }
  if (ext == "xml") {
    DirectoryUtils::PathWithIndex entry;
    entry.path = path;
    files->push_back(entry);
    return true;
  }
  UTIL_LOG(kLogError, "the path is not allowable file.");
  std::cout << "[Ink Path] " << path << std::endl;
  return false;
}

// Appends to files without clearing it and stops at the first path that fails; entries from
// earlier paths then remain in the list.
bool InkUtils::GetPathWithIndexArray(std::vector<std::string> const& paths,
                                     std::vector<DirectoryUtils::PathWithIndex>* files) {
  if (files == nullptr) return false;
  for (std::string const& path : paths) {
    std::vector<DirectoryUtils::PathWithIndex> one;
    if (!GetPathWithIndexArray(path, &one)) return false;
    files->insert(files->end(), one.begin(), one.end());
  }
  // Reached with an empty list when no paths were given or when the csv files among them listed
  // nothing.
  if (files->empty()) {
    UTIL_LOG(kLogError, "path with index array is empty.");
    return false;
  }
  return true;
}

}  // namespace varnel
