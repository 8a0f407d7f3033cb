/*
 * Converts ink sets to and from XML with tinyxml2. Read walks the ink elements and fills each
 * block in a fixed order: the trace and code first, then the segmentation built on them, then the
 * verification record. Write goes the opposite way, building the whole document in memory before
 * it saves. Deleted strokes live apart from the trace in a block but sit among the other strokes
 * in the file, so their indexes link the two forms. The id counter is shared state that Write
 * restarts for each file.
 */
#include "hwr/src/base/ink/include/ink/xmlio.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hwr/src/base/ink/src/ink/ink_log.h"

namespace varnel {
namespace ink {

using detail::Count;
using detail::Elem;
using detail::IsAttrib;
using detail::Truncate;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// atoi semantics over [text, end) (leading blanks skipped, an optional sign,
// digits up to the first non-digit, 0 when there is none) with a range
// check: false when the number does not fit [lo, hi].
bool ParseNumber(char const* text, char const* end, long long lo, long long hi, long long* out) {
  char const* p = text;
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  long long v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Checking after every digit keeps v far below the limits of long long, however long the digit
    // run is. The bound is loose on purpose of the sign, which is applied later; the exact range
    // is tested at the end.
    if (v > static_cast<long long>(UINT32_MAX) + 1) return false;
    ++p;
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Null text fails, while empty text or text without digits reads as 0 if the range allows 0.
// Trailing characters are ignored, so "12ab" gives 12.
bool ParseNumber(char const* text, long long lo, long long hi, long long* out) {
  if (text == nullptr) return false;
  return ParseNumber(text, text + std::strlen(text), lo, hi, out);
}

// Calls `piece` with [begin, end) of every non-empty comma-separated piece;
// stops and gives false as soon as `piece` does.
template <class F>
bool ForEachPiece(std::string const& text, F piece) {
  char const* p = text.data();
  char const* end = p + text.size();
  while (p < end) {
    char const* comma = static_cast<char const*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
    char const* stop = comma != nullptr ? comma : end;
    // Empty pieces are stepped over, so "1,,2" yields just 1 and 2.
    if (stop > p && !piece(p, stop)) return false;
    p = stop + 1;
  }
  return true;
}

bool ParseInt(char const* text, int* out) {
  long long v = 0;
  if (!ParseNumber(text, INT_MIN, INT_MAX, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

// The upper limit is INT_MAX although the result is unsigned long; a negative number fails instead
// of wrapping to a huge index.
bool ParseIndex(std::string const& text, unsigned long* out) {
  long long v = 0;
  if (!ParseNumber(text.c_str(), 0, INT_MAX, &v)) return false;
  *out = static_cast<unsigned long>(v);
  return true;
}

// A missing attribute and an unreadable one both give false. Callers that accept a missing
// attribute but not a bad one therefore test Attribute() first.
bool IntAttribute(XMLElement const* e, char const* name, int* out) {
  char const* v = e->Attribute(name);
  return v != nullptr && ParseInt(v, out);
}

// Expects a code point already checked by the caller. For example 0x20AC takes the three-byte
// branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The ", " separator fits the reading side, where RemoveGarbageChar drops the space after each
// comma: {3, 7} becomes "3, 7" and splits back into "3" and "7".
std::string Join(std::vector<unsigned long> const& values) {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(values[i]);
  }
  return s;
}

std::string VersionText(InkVersion const& v) {
  return std::to_string(v.major_number) + "." + std::to_string(v.minor_number) + "." +
         std::to_string(v.patch_number);
}

// Packs the date into decimal digits: year 80, month 1, day 1 gives 800000 + 100 + 1 = 800101.
// SplitDate takes it apart again, so the two must keep the same layout.
long long DateNumber(InkDate const& d) {
  return static_cast<long long>(d.year) * 10000 + static_cast<long long>(d.month) * 100 + d.day;
}

// This one date stands for "not set", and SaveAnnotation leaves it out of the file.
bool IsUnsetDate(InkDate const& d) { return d.year == 80 && d.month == 1 && d.day == 1; }

bool IsSetVersion(InkVersion const& v) {
  return v.major_number != 0 || v.minor_number != 0 || v.patch_number != 0;
}

// Splits without checking month or day: 800101 gives 80, 8001 % 100 = 1 and 1, while a short
// number such as 5 gives year 0, month 0, day 5.
void SplitDate(int n, InkDate* d) {
  d->year = n / 10000;
  d->month = (n / 100) % 100;
  d->day = n % 100;
}

}  // namespace

// Null text counts as empty and succeeds. On malformed input the result is false and out holds the
// characters decoded up to that point, so callers must look at the result before using it.
bool DecodeUtf8(char const* text, std::wstring* out) {
  out->clear();
  if (text == nullptr) return true;
  auto const* p = reinterpret_cast<unsigned char const*>(text);
  while (*p != 0) {
    unsigned char b = *p;
    if (b < 0x80) {
      out->push_back(static_cast<wchar_t>(b));
      ++p;
      continue;
    }
    int extra = 0;
    uint32_t c = 0;
    uint32_t min = 0;
    // Lead bytes C0 and C1 are left out because they could only start overlong forms, and bytes
    // above F4 because they would pass 0x10FFFF. A stray continuation byte falls through to the
    // failure branch as well.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      c = b & 0x1F;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      c = b & 0x0F;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      c = b & 0x07;
      min = 0x10000;
    } else {
      return false;
    }
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;  // also stops at the terminator
      c = (c << 6) | (p[i] & 0x3F);
    }
    // min rejects overlong forms the lead byte alone does not reveal: E0 80 80 decodes to 0, which
    // is below 0x800. Surrogate values are refused too, since they are not characters in UTF-8.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out->push_back(static_cast<wchar_t>(c));
    p += extra + 1;
  }
  return true;
}

// Copies the path, the id counter and the three option flags into a new object built in memory
// from Memory::Allocate. The allocation is tested before construction, and null is returned when
// it fails.
XMLIO* XMLIO::Clone() const {
  void* memory = Memory::Allocate(sizeof(XMLIO));
  if (memory == nullptr) return nullptr;
  XMLIO* copy = ::new (memory) XMLIO();
  copy->path_ = path_;
  copy->next_ink_id_ = next_ink_id_;
  copy->keep_failed_ink_ = keep_failed_ink_;
  copy->make_line_segment_ = make_line_segment_;
  copy->mark_failed_segment_ = mark_failed_segment_;
  return copy;
}

// Appending is not offered: neither argument is looked at, and kNotSupported goes through the
// logging helper.
Result XMLIO::Append(std::string const&, InkSet const&) {
  return _ParseResultWithLogging(kNotSupported, kLogError, VARNEL_FILE_NAME, __LINE__, "Append");
}

// Parses the whole file just to count the ink elements of the first inkgroup. A file that cannot
// be loaded, a missing element and an empty group all give 0, so the result does not tell them
// apart.
unsigned long XMLIO::GetSize(std::string const& path) {
  XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return 0;
  XMLElement* db = doc.FirstChildElement("inkdb");
  XMLElement* group = db != nullptr ? db->FirstChildElement("inkgroup") : nullptr;
  if (group == nullptr) return 0;
  unsigned long n = 0;
  for (XMLElement* e = group->FirstChildElement("ink"); e != nullptr;
       e = e->NextSiblingElement("ink"))
    ++n;
  return n;
}

// Text codecs and tokens.

void XMLIO::RemoveGarbageChar(std::string* text) {
  // Three passes whose order matters. Newlines go first so that blanks on both sides of a line
  // break meet and can be paired; halving the blanks comes before the comma pass, which removes a
  // single blank. "1 2,  3 4" becomes "1 2, 3 4" and then "1 2,3 4".
  std::string s;
  s.reserve(text->size());
  for (char c : *text)
    if (c != '\n') s.push_back(c);
  // "  " -> " " scanning on after each replacement: a run of n spaces
  // becomes ceil(n / 2) spaces.
  std::string t;
  t.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') {
      t.push_back(' ');
      ++i;
    } else {
      t.push_back(s[i]);
    }
  }
  std::string u;
  u.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ',' && i + 1 < t.size() && t[i + 1] == ' ') {
      u.push_back(',');
      ++i;
    } else {
      u.push_back(t[i]);
    }
  }
  text->swap(u);
}

// Empty tokens are dropped, so "1..2" gives "1" and "2". New tokens are added behind whatever the
// list already holds.
Result XMLIO::Tokenize(std::string const& text, char delimiter, std::vector<std::string>* tokens) {
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(delimiter, from);
    if (at == std::string::npos) break;
    if (at > from) tokens->push_back(text.substr(from, at - from));
    from = at + 1;
  }
  if (from < text.size()) tokens->push_back(text.substr(from));
  return kSuccess;
}

void XMLIO::ConvertCoordsToTextArray(char const* text, std::vector<std::string>* tokens) {
  if (text == nullptr) return;
  std::string s(text);
  RemoveGarbageChar(&s);
  Tokenize(s, ',', tokens);
}

// Replaces the content of out, which lets callers reuse one buffer. Surrogates and values above
// 0x10FFFF have no UTF-8 form and are skipped without an error.
void XMLIO::ConvertUnicodeToXMLValue(std::wstring const& in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (wchar_t w : in) {
    uint32_t c = static_cast<uint32_t>(w);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    AppendUtf8(c, out);
  }
}

// Traces.

Result XMLIO::ParseCoords(char const* points, char const* attributes,
                          varnel::hwr::TraceBase<varnel::hwr::Point>* trace) {
  // Appends one stroke to the trace, so calling it once per stroke element builds up the full
  // trace. When a point is malformed, the points read before it stay in the trace; the caller has
  // to discard them.
  if (trace == nullptr) return kFailure;
  std::string point_text(points != nullptr ? points : "");
  RemoveGarbageChar(&point_text);
  // Attribute numbers pair with the points one by one; points beyond the
  // attribute list get none.
  std::vector<long long> marks;
  if (attributes != nullptr) {
    std::string attrib_text(attributes);
    RemoveGarbageChar(&attrib_text);
    bool ok = ForEachPiece(attrib_text, [&](char const* b, char const* e) {
      long long a = 0;
      if (!ParseNumber(b, e, INT_MIN, INT_MAX, &a)) return false;
      marks.push_back(a);
      return true;
    });
    // The attribute list is read completely before the first point is added, so a bad number here
    // leaves the trace untouched.
    if (!ok) return kFailure;
  }
  std::size_t index = 0;
  bool ok = ForEachPiece(point_text, [&](char const* b, char const* e) {
    char const* space = static_cast<char const*>(std::memchr(b, ' ', static_cast<size_t>(e - b)));
    // A point needs x and y separated by a blank; a lone number fails the whole stroke.
    if (space == nullptr) return false;
    long long x = 0, y = 0;
    // x must stay below the attribute marker, or the point would read as an
    // attribute entry.
    if (!ParseNumber(b, space, INT_MIN, INT_MAX - 1, &x) ||
        !ParseNumber(space + 1, e, INT_MIN, INT_MAX, &y))
      return false;
    // Of the attribute numbers only 4096 has an effect: it puts a segment mark right behind its
    // point. Points "1 2, 3 4" with attributes "4096, 1" give (1,2), the mark, (3,4), and the
    // stroke is closed after the loop.
    detail::PushPoint(trace, static_cast<int>(x), static_cast<int>(y));
    if (index < marks.size() && marks[index] == 4096)
      detail::Push<Point>(trace, detail::MakePoint(kMark, kAttribSegment));
    ++index;
    return true;
  });
  if (!ok) return kFailure;
  detail::CloseStroke(trace, kAttribStrokeEnd);
  return kSuccess;
}

namespace {

// Puts the deleted strokes back among the live ones: a deleted stroke goes to
// the stroke position given by its index, the live strokes fill the other
// positions in order, and deleted strokes whose index lies beyond the strokes
// follow at the end. `deleted` receives the entry range [first, last) of
// every deleted stroke in the output.
void MergeDeletedStrokes(InkBlock const& block, varnel::hwr::TraceBase<varnel::hwr::Point>* out,
                         std::vector<std::pair<unsigned long, unsigned long>>* deleted) {
  // Live strokes A and B with one deleted stroke D of index 1 come out as A, D, B. The index thus
  // counts positions in the merged order, not among the live strokes.
  InkBlock::TraceType const& t = block.trace;
  unsigned long nd = Count(block.deleted_strokes);
  // Live strokes [first, second) with their closing entry; an unclosed tail
  // counts as a stroke.
  std::vector<std::pair<unsigned long, unsigned long>> live;
  unsigned long b = 0;
  for (unsigned long i = 0; i < Count(t); ++i) {
    Point const& p = Elem(t, i);
    if (IsAttrib(p) && (p.y & kAttribStrokeEnd)) {
      live.emplace_back(b, i + 1);
      b = i + 1;
    }
  }
  if (b < Count(t)) live.emplace_back(b, Count(t));
  out->Reserve(Count(*out) + Count(t));
  std::size_t li = 0;
  unsigned long k = 0;
  for (unsigned long pos = 0; li < live.size() || k < nd; ++pos) {
    // Deleted strokes are taken in list order, so the list must be sorted by rising index; one
    // whose position has already gone by waits until the live strokes run out. With two live
    // strokes, index 9 ends up last.
    bool take_deleted =
        k < nd && (Elem(block.deleted_strokes, k).index == pos || li >= live.size());
    if (take_deleted) {
      InkBlock::TraceType const& d = Elem(block.deleted_strokes, k).trace;
      // Range bounds are positions in out, taken around the copy, so they hold even if out had
      // entries before the call.
      unsigned long first = Count(*out);
      for (unsigned long i = 0; i < Count(d); ++i) detail::Push<Point>(out, Elem(d, i));
      deleted->emplace_back(first, Count(*out));
      ++k;
    } else {
      for (unsigned long i = live[li].first; i < live[li].second; ++i)
        detail::Push<Point>(out, Elem(t, i));
      ++li;
    }
  }
}

}  // namespace

// Appends the merged strokes to out without clearing it, and drops the ranges that tell which of
// them were deleted.
Result XMLIO::GetRawTraceWithDeletedStroke(InkBlock const& block,
                                           varnel::hwr::TraceBase<varnel::hwr::Point>* out) {
  if (out == nullptr) return kFailure;
  std::vector<std::pair<unsigned long, unsigned long>> deleted;
  MergeDeletedStrokes(block, out, &deleted);
  return kSuccess;
}

// Reading.

Result XMLIO::Read(std::string const& path, InkSet* set, unsigned long start, unsigned long count) {
  // The set is reset before the file is opened, so after any later failure it holds no blocks from
  // an earlier read. Results differ by cause: kFileOpenError when the document does not load,
  // kFailure when inkdb or inkgroup is missing.
  if (set == nullptr) return kFailure;
  *set = InkSet();
  set->file_path = path;
  XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return kFileOpenError;
  XMLElement* db = doc.FirstChildElement("inkdb");
  if (db == nullptr) return kFailure;
  // The default stands unless every part of the attribute parses: "2" gives 2.0, "2.1" gives 2.1,
  // while "1.2.3" has too many parts and leaves 1.0.0.
  set->version = InkVersion{1, 0, 0};
  if (char const* v = db->Attribute("version")) {
    std::vector<std::string> parts;
    Tokenize(v, '.', &parts);
    int major = 0, minor = 0;
    if ((parts.size() == 1 || parts.size() == 2) && ParseInt(parts[0].c_str(), &major) &&
        (parts.size() == 1 || ParseInt(parts[1].c_str(), &minor))) {
      set->version.major_number = major;
      if (parts.size() == 2) set->version.minor_number = minor;
    }
  }
  XMLElement* group = db->FirstChildElement("inkgroup");
  if (group == nullptr) return kFailure;
  LoadAnnotation(group, set);
  unsigned long end = RangeEnd(start, count);
  // An empty range still counts as success; the set then carries the version and annotations but
  // no blocks.
  if (end == 0) return kSuccess;
  // Room for every wanted ink first: growing the block list one step at a
  // time would copy every block read so far again and again.
  unsigned long wanted = 0, i = 0;
  for (XMLElement* e = group->FirstChildElement("ink"); e != nullptr && i < end;
       e = e->NextSiblingElement("ink"), ++i)
    if (i >= start) ++wanted;
  set->blocks.Reserve(wanted);
  i = 0;
  for (XMLElement* e = group->FirstChildElement("ink"); e != nullptr && i < end;
       e = e->NextSiblingElement("ink"), ++i) {
    // i counts every ink element, skipped and failed ones included, so it stays the position in
    // the file and not the position in blocks.
    if (i < start) continue;
    // Each block is read in place at the end of the list and taken back off
    // when its ink cannot be loaded.
    if (!detail::Push(&set->blocks, InkBlock())) continue;
    InkBlock& block = Elem(set->blocks, Count(set->blocks) - 1);
    bool ok = true;
    // A page that is present but unreadable fails the ink just as a bad trace does; a missing page
    // keeps the block's own default.
    if (e->Attribute("page") != nullptr && !IntAttribute(e, "page", &block.page)) ok = false;
    if (ok && LoadInk(e, &block) == kSuccess) {
      // The order is fixed: segmentation works on the trace and code that LoadInk stored, and
      // MakeWord runs after the segments are in place. The results of LoadSegment and LoadVerify
      // are not tested, so an ink with a good trace is kept even if its segmentation is not
      // usable.
      LoadSegment(e, &block);
      LoadVerify(e, &block);
      block.MakeWord();
      block.file_index = static_cast<int>(i > INT_MAX ? INT_MAX : i);
      block.file_path = path;
    } else if (!keep_failed_ink_) {
      // Only the last block is removed, which is the one pushed in this round. With
      // keep_failed_ink_ set it stays as far as it was filled, without file_index and file_path.
      Truncate(&set->blocks, Count(set->blocks) - 1);
    }
  }
  return kSuccess;
}

Result XMLIO::LoadAnnotation(XMLElement* inkgroup, InkSet* set) {
  // These four values are reset here because the file may lack their annotations; values from an
  // earlier load would otherwise remain. The other fields keep what the set already had.
  set->segmentation_version = InkVersion{};
  set->verification_version = InkVersion{};
  set->segmentation_elapsed = 0;
  set->verification_elapsed = 0;
  // Only an unbroken run of annotation elements is read; the first sibling with another name ends
  // it. An annotation with a missing type, no text or an unreadable value is skipped and the loop
  // goes on.
  for (XMLElement* a = inkgroup->FirstChildElement("annotation");
       a != nullptr && std::string(a->Name()) == "annotation"; a = a->NextSiblingElement()) {
    char const* type = a->Attribute("type");
    char const* text = a->GetText();
    if (type == nullptr || text == nullptr) continue;
    std::string t(type);
    int n = 0;
    if (t == "description" || t == "writer") {
      std::wstring decoded;
      if (!DecodeUtf8(text, &decoded)) continue;
      if (t == "description") {
        set->description = decoded;
        continue;
      }
      set->writer = decoded;
      int v = 0;
      // Each writer attribute is stored on its own, so one that is missing or malformed leaves its
      // field unchanged and does not affect the others.
      if (IntAttribute(a, "gender", &v)) set->gender = v;
      if (IntAttribute(a, "mother_tongue", &v)) set->mother_tongue = v;
      if (IntAttribute(a, "habitation", &v)) set->habitation = v;
      if (IntAttribute(a, "hand", &v)) set->hand = v;
      if (IntAttribute(a, "birthday", &v)) SplitDate(v, &set->birthday);
    } else if (t == "mergence_version" || t == "segmentation_version" ||
               t == "verification_version") {
      std::vector<std::string> parts;
      Tokenize(text, '.', &parts);
      if (parts.empty() || parts.size() > 3) continue;
      int values[3] = {0, 0, 0};
      bool ok = true;
      for (std::size_t k = 0; k < parts.size() && ok; ++k)
        ok = ParseInt(parts[k].c_str(), &values[k]);
      // All parts must parse before anything is stored, so a version is never half updated. "2.1"
      // sets major 2 and minor 1 and leaves the patch number alone.
      if (!ok) continue;
      InkVersion* v = t == "mergence_version"       ? &set->mergence_version
                      : t == "segmentation_version" ? &set->segmentation_version
                                                    : &set->verification_version;
      v->major_number = values[0];
      if (parts.size() > 1) v->minor_number = values[1];
      if (parts.size() > 2) v->patch_number = values[2];
    } else {
      // Every remaining type carries a plain integer, which is parsed once here; a type not listed
      // below is ignored.
      if (!ParseInt(text, &n)) continue;
      if (t == "language") {
        set->language = n;
      } else if (t == "style") {
        set->style = n;
      } else if (t == "filtering") {
        set->filtering = n;
      } else if (t == "source") {
        set->source = n;
      } else if (t == "collect_nation") {
        set->collect_nation = n;
      } else if (t == "create_date") {
        SplitDate(n, &set->create_date);
      } else if (t == "device") {
        set->device = n;
      } else if (t == "segmentation_elapsed") {
        set->segmentation_elapsed = n;
      } else if (t == "verification_elapsed") {
        set->verification_elapsed = n;
      }
    }
  }
  return kSuccess;
}

// Fills the block as it goes, so after a failure it may hold some strokes already; Read decides
// whether such a block is kept.
Result XMLIO::LoadInk(XMLElement* ink, InkBlock* block) {
  XMLElement* trace = ink->FirstChildElement("trace");
  if (trace == nullptr) return kFailure;
  // Counts live and deleted strokes alike. In the order live, deleted, live, the deleted stroke
  // gets index 1, the position where MergeDeletedStrokes puts it back. It also makes the deleted
  // list rise in index, as the merge needs.
  unsigned long seen = 0;
  for (XMLElement* s = trace->FirstChildElement("stroke"); s != nullptr;
       s = s->NextSiblingElement("stroke"), ++seen) {
    XMLElement* point = s->FirstChildElement("point");
    if (point == nullptr) return kFailure;
    XMLElement* attrib = s->FirstChildElement("attrib");
    char const* attrib_text = attrib != nullptr ? attrib->GetText() : nullptr;
    int deleted = 0;
    if (s->Attribute("deleted") != nullptr && !IntAttribute(s, "deleted", &deleted))
      return kFailure;
    if (deleted != 0) {
      DeletedStroke d;
      if (ParseCoords(point->GetText(), attrib_text, &d.trace) != kSuccess) return kFailure;
      d.index = seen;
      detail::Push(&block->deleted_strokes, d);
    } else if (ParseCoords(point->GetText(), attrib_text, &block->trace) != kSuccess) {
      return kFailure;
    }
  }
  // The test covers live strokes only: an ink whose strokes are all deleted has an empty trace and
  // fails.
  if (Count(block->trace) == 0) return kFailure;
  if (XMLElement* code = ink->FirstChildElement("code")) {
    if (!DecodeUtf8(code->Attribute("value"), &block->code)) return kFailure;
    // An origin that is present but malformed is an error; one that is absent falls back to the
    // current code, so origin_code follows code in files without it.
    if (code->Attribute("origin") != nullptr) {
      if (!DecodeUtf8(code->Attribute("origin"), &block->origin_code)) return kFailure;
    } else {
      block->origin_code = block->code;
    }
  }
  if (XMLElement* param = ink->FirstChildElement("param")) {
    if (param->Attribute("attrib") != nullptr && !IntAttribute(param, "attrib", &block->attrib))
      return kFailure;
  }
  return kSuccess;
}

namespace {

// Numbers of a "segment" text; false when there is no text, no number or a
// number out of range.
bool SegmentNumbers(XMLIO* io, XMLElement const* e, IndexArray* out) {
  // A text such as "0, 15" yields 0 and 15. On a bad number the values before it remain in out, so
  // callers use out only after success.
  char const* text = e->GetText();
  if (text == nullptr) return false;
  std::vector<std::string> tokens;
  io->ConvertCoordsToTextArray(text, &tokens);
  if (tokens.empty()) return false;
  for (std::string const& t : tokens) {
    unsigned long v = 0;
    if (!ParseIndex(t, &v)) return false;
    detail::Push<unsigned long>(out, v);
  }
  return true;
}

}  // namespace

// Each step needs the one before it: UpdateAttributeInfo prepares the pieces, LoadCharacter looks
// the file's numbers up in them, and UpdateSegmentInfo then relates the segments to the code. The
// first failure stops the chain.
Result XMLIO::LoadSegment(XMLElement* ink, InkBlock* block) {
  XMLElement* character = ink->FirstChildElement("character");
  bool failed = character == nullptr;
  if (character != nullptr) {
    Result r = block->segment_array.UpdateAttributeInfo(block->trace, block->deleted_strokes);
    if (r == kSuccess) r = LoadCharacter(character, *block, &block->segment_array);
    if (r == kSuccess) r = block->segment_array.UpdateSegmentInfo(block->code);
    failed = r != kSuccess;
    // Marking applies when a character element exists but could not be used; the partial
    // segmentation is then kept and the block carries attrib 2. A missing character element still
    // takes the clearing path below.
    if (failed && mark_failed_segment_) {
      block->attrib = 2;
      failed = false;
    }
  }
  if (failed) {
    // The segments, their pieces and the text mapping refer to one another, so they are emptied
    // together, and the segment marks in the trace go with them.
    Truncate<Segment>(&block->segment_array, 0);
    Truncate(&block->segment_array.segment_info, 0);
    Truncate(&block->segment_array.text_to_segment, 0);
    block->trace.DeleteAttrib(kAttribSegment);
  }
  // When lines are derived from the segments, the function returns here and the file's own line
  // element is not read. If the derivation stops halfway, all line ends are removed again so that
  // no partial layout stays.
  if (make_line_segment_ && Count(block->segment_array) > 0) {
    if (MakeLineSegment(block) != kSuccess) block->trace.DeleteAttrib(kAttribLineEnd);
    return kSuccess;
  }
  if (XMLElement* line = ink->FirstChildElement("line")) {
    // The lines name pieces: a block read without its character segmentation
    // gets its pieces built from the trace, so that the lines it holds can be
    // turned back into the file's numbers with its own piece list.
    if (Count(block->segment_array.segment_info) == 0)
      block->segment_array.UpdateAttributeInfo(block->trace, block->deleted_strokes);
    LoadLine(line, *block, &block->lines);
  }
  return kSuccess;
}

// Segments pushed before a failure stay in the array; LoadSegment clears them or keeps them,
// depending on mark_failed_segment_.
Result XMLIO::LoadCharacter(XMLElement* character, InkBlock const&, SegmentArray* segments) {
  if (segments == nullptr) return kFailure;
  for (XMLElement* s = character->FirstChildElement("segment"); s != nullptr;
       s = s->NextSiblingElement("segment")) {
    IndexArray raw;
    if (!SegmentNumbers(this, s, &raw)) return kFailure;
    Segment seg;
    // GetSegment sets attrib to 0, so a segment without the attribute ends up with 0. It needs
    // segment_info to be filled beforehand, otherwise no number can be found.
    if (segments->segment_info.GetSegment(raw, &seg) != kSuccess) return kFailure;
    if (s->Attribute("attrib") != nullptr && !IntAttribute(s, "attrib", &seg.attrib))
      return kFailure;
    detail::Push<Segment>(segments, seg);
  }
  // A character element without any segment counts as a failure, not as an empty segmentation.
  return Count(*segments) == 0 ? kFailure : kSuccess;
}

Result XMLIO::LoadLine(XMLElement* line, InkBlock const& block, MutableArray<IndexArray>* lines) {
  if (lines == nullptr) return kFailure;
  // The pieces are rebuilt on a copy when the block has none: loading the
  // lines changes nothing but the line list.
  SegmentArray rebuilt;
  SegmentInfo const* info = &block.segment_array.segment_info;
  if (Count(*info) == 0) {
    rebuilt.UpdateAttributeInfo(block.trace, block.deleted_strokes);
    info = &rebuilt.segment_info;
  }
  for (XMLElement* s = line->FirstChildElement("segment"); s != nullptr;
       s = s->NextSiblingElement("segment")) {
    IndexArray raw, converted;
    // The first line that cannot be read or converted ends the loading, and the lines added before
    // it stay in the list.
    if (!SegmentNumbers(this, s, &raw)) return kFailure;
    if (block.ConvertTextIndexToSegmentIndexForLine(*info, raw, &converted) != kSuccess)
      return kFailure;
    detail::Push(lines, converted);
  }
  return kSuccess;
}

// Derives line ends from the layout of the segments: old line ends are cleared, then each
// segment's box is compared with the box of the one before it. It fails without segments, and
// marks set before a later failure remain for the caller to clear.
Result XMLIO::MakeLineSegment(InkBlock* block) {
  if (block == nullptr) return kFailure;
  block->trace.DeleteAttrib(kAttribLineEnd);
  SegmentArray const& sa = block->segment_array;
  unsigned long ns = Count(sa);
  if (ns == 0) return kFailure;
  auto bound_of = [&](unsigned long k) {
    InkBlock::TraceType part;
    RangeType r;
    r.start = k;
    r.length = 1;
    sa.GetTrace(block->trace, r, &part);
    return detail::Bound(part);
  };
  Rect prev = bound_of(0);
  unsigned long end = 0;
  for (unsigned long k = 1; k < ns; ++k) {
    Rect cur = bound_of(k);
    Ranges ranges;
    RangeType r;
    r.start = k - 1;
    r.length = 1;
    if (sa.GetTraceRange(r, &ranges) == kSuccess && Count(ranges) > 0) {
      RangeType const& last = Elem(ranges, Count(ranges) - 1);
      // The last entry of the preceding segment's last range: start 10 and length 5 give 14. end
      // keeps the largest such position so far, so a segment made of earlier strokes does not pull
      // the line end back.
      unsigned long pos = last.start + last.length - 1;
      if (pos > end) end = pos;
    }
    // A new line starts when the current box lies wholly to the left of the previous one: a right
    // edge of 120 after a left edge of 300 does, a right edge of 310 does not. Vertical position
    // plays no part.
    if (cur.right < prev.left) {
      if (end >= Count(block->trace)) return kFailure;
      Point& p = Elem(block->trace, end);
      // A line may end only where a stroke ends, the same rule MarkLineSegment follows.
      if (!IsAttrib(p) || (p.y & kAttribStrokeEnd) == 0) return kFailure;
      p.y |= kAttribLineEnd;
    }
    prev = cur;
  }
  return kSuccess;
}

Result XMLIO::LoadVerify(XMLElement* ink, InkBlock* block) {
  XMLElement* v = ink->FirstChildElement("verify");
  if (v == nullptr) return kSuccess;
  int number = 0;
  // Without a usable number there is no record to hold the issues.
  if (!IntAttribute(v, "number", &number)) return kSuccess;
  auto record = std::make_shared<Verify>(number);
  bool any = false;
  for (XMLElement* e = v->FirstChildElement("issue"); e != nullptr; e = e->NextSiblingElement()) {
    Issue issue;
    int complete = 0;
    if (e->Attribute("complete") != nullptr) {
      // A malformed complete flag drops the whole issue, while a missing one means not complete.
      if (!IntAttribute(e, "complete", &complete)) continue;
      issue.complete = complete != 0;
    }
    bool ok = true;
    if (XMLElement* ids = e->FirstChildElement("character_id")) {
      std::vector<std::string> tokens;
      ConvertCoordsToTextArray(ids->GetText(), &tokens);
      for (std::string const& t : tokens) {
        int id = 0;
        // One unreadable id rejects the issue, since a shortened id list would name different
        // characters.
        if (!ParseInt(t.c_str(), &id)) {
          ok = false;
          break;
        }
        issue.character_ids.push_back(id);
      }
    }
    if (!ok) continue;
    for (XMLElement* c = e->FirstChildElement("comment"); c != nullptr;
         c = c->NextSiblingElement()) {
      int type = 0;
      char const* text = c->GetText();
      if (text == nullptr || !IntAttribute(c, "type", &type)) continue;
      std::wstring decoded;
      if (!DecodeUtf8(text, &decoded)) continue;
      // Type 0 is the verifier's comment and type 1 the tagger's, matching SaveVerify; other types
      // are ignored. If a type occurs twice, the later text replaces the earlier one.
      if (type == 0) {
        issue.verifier_comment = decoded;
      } else if (type == 1) {
        issue.tagger_comment = decoded;
      }
    }
    // An issue that has only its complete flag, with no ids and no comments, is not kept.
    if (!issue.character_ids.empty() || !issue.verifier_comment.empty() ||
        !issue.tagger_comment.empty()) {
      record->AddIssue(issue);
      any = true;
    }
  }
  // A record without a kept issue is dropped along with its number, so the block then has no
  // verify object at all.
  block->verify = any ? record : nullptr;
  return kSuccess;
}

// Writing.

Result XMLIO::Write(std::string const& path, InkSet const& set) {
  // An empty set is refused before anything is built, so no file is created for it.
  if (Count(set.blocks) == 0) return kFailure;
  XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  doc.InsertEndChild(doc.NewDeclaration());
  // Restarting the counter gives the inks of each file ids from 0 in block order; SaveInk raises
  // it by one for each ink.
  next_ink_id_ = 0;
  XMLElement* db = doc.NewElement("inkdb");
  // Only major and minor go into the file, because Read accepts no more than two parts here; the
  // patch number is not stored.
  std::string version =
      std::to_string(set.version.major_number) + "." + std::to_string(set.version.minor_number);
  db->SetAttribute("version", version.c_str());
  XMLElement* group = doc.NewElement("inkgroup");
  SaveAnnotation(&doc, group, set);
  for (unsigned long b = 0; b < Count(set.blocks); ++b) {
    InkBlock const& block = Elem(set.blocks, b);
    XMLElement* ink = doc.NewElement("ink");
    // -1 means that no page is set, so the attribute is left out.
    if (block.page != -1) ink->SetAttribute("page", block.page);
    if (SaveInk(&doc, ink, block) != kSuccess || SaveSegment(&doc, ink, block) != kSuccess ||
        SaveVerify(&doc, ink, block) != kSuccess) {
      // One failing block aborts the whole write. The file is saved only after the loop, so
      // whatever is at path remains unchanged. Both elements are deleted by hand because neither
      // is linked into the document yet.
      doc.DeleteNode(ink);
      doc.DeleteNode(group);
      return kFailure;
    }
    group->InsertEndChild(ink);
  }
  db->InsertEndChild(group);
  doc.InsertEndChild(db);
  if (doc.SaveFile(path.c_str(), false) != tinyxml2::XML_SUCCESS) return kFileOpenError;
  return kSuccess;
}

Result XMLIO::SaveAnnotation(XMLDocument* doc, XMLElement* inkgroup, InkSet const& set) {
  // Returns the new element so that the writer entry can get its attributes afterwards. Empty text
  // adds no text node.
  auto add = [&](char const* type, std::string const& text) {
    XMLElement* a = doc->NewElement("annotation");
    a->SetAttribute("type", type);
    if (!text.empty()) a->SetText(text.c_str());
    inkgroup->InsertEndChild(a);
    return a;
  };
  std::string utf8;
  if (!set.description.empty()) {
    ConvertUnicodeToXMLValue(set.description, &utf8);
    add("description", utf8);
  }
  // Zero means not set for these numbers, so they are omitted; a reader then keeps its default.
  if (set.language != 0) add("language", std::to_string(set.language));
  if (set.style != 0) add("style", std::to_string(set.style));
  if (set.filtering != 0) add("filtering", std::to_string(set.filtering));
  if (set.source != 0) add("source", std::to_string(set.source));
  if (set.collect_nation != 0) add("collect_nation", std::to_string(set.collect_nation));
  if (!IsUnsetDate(set.create_date))
    add("create_date", std::to_string(DateNumber(set.create_date)));
  if (set.device != 0) add("device", std::to_string(set.device));
  if (set.mother_tongue != 0 || set.habitation != 0 || set.gender != 0 || set.hand != 0 ||
      !IsUnsetDate(set.birthday)) {
    ConvertUnicodeToXMLValue(set.writer, &utf8);
    XMLElement* w = add("writer", utf8);
    w->SetAttribute("gender", set.gender);
    w->SetAttribute("mother_tongue", set.mother_tongue);
    w->SetAttribute("birthday", std::to_string(DateNumber(set.birthday)).c_str());
    w->SetAttribute("habitation", set.habitation);
    w->SetAttribute("hand", set.hand);
  }
  if (IsSetVersion(set.mergence_version))
    add("mergence_version", VersionText(set.mergence_version));
  if (IsSetVersion(set.segmentation_version))
    add("segmentation_version", VersionText(set.segmentation_version));
  // The two elapsed times are written only together with a verification version, even when they
  // are zero.
  if (IsSetVersion(set.verification_version)) {
    add("verification_version", VersionText(set.verification_version));
    add("segmentation_elapsed", std::to_string(set.segmentation_elapsed));
    add("verification_elapsed", std::to_string(set.verification_elapsed));
  }
  return kSuccess;
}

Result XMLIO::SaveInk(XMLDocument* doc, XMLElement* ink, InkBlock const& block) {
  if (Count(block.trace) == 0) return kFailure;
  InkBlock::TraceType raw;
  std::vector<std::pair<unsigned long, unsigned long>> deleted;
  // Deleted strokes go back to their old positions first, so the file lists all strokes in one
  // sequence and LoadInk can recover each index by counting.
  MergeDeletedStrokes(block, &raw, &deleted);
  XMLElement* param = doc->NewElement("param");
  param->SetAttribute("id", next_ink_id_++);
  if (block.attrib != 0) param->SetAttribute("attrib", block.attrib);
  // The box is taken from the merged trace, so deleted strokes take part in it too.
  Rect box = detail::Bound(raw);
  XMLElement* rect = doc->NewElement("rect");
  rect->SetAttribute("left", box.left);
  rect->SetAttribute("top", box.top);
  rect->SetAttribute("right", box.right);
  rect->SetAttribute("bottom", box.bottom);
  param->InsertEndChild(rect);
  ink->InsertEndChild(param);
  if (!block.code.empty()) {
    XMLElement* code = doc->NewElement("code");
    std::string utf8;
    ConvertUnicodeToXMLValue(block.code, &utf8);
    code->SetAttribute("value", utf8.c_str());
    ConvertUnicodeToXMLValue(block.origin_code, &utf8);
    code->SetAttribute("origin", utf8.c_str());
    ink->InsertEndChild(code);
  }
  XMLElement* trace = doc->NewElement("trace");
  // Strokes end at stroke-end entries; an unclosed tail is written as a
  // stroke of its own so that no point is lost.
  unsigned long n = Count(raw);
  // Each value is the position of a stroke's closing entry. A tail without one gets n, one past
  // the last entry, and only if it holds a real point; a tail of mere attribute entries adds no
  // stroke.
  std::vector<unsigned long> ends;
  for (unsigned long i = 0; i < n; ++i) {
    Point const& p = Elem(raw, i);
    if (IsAttrib(p) && (p.y & kAttribStrokeEnd)) ends.push_back(i);
  }
  if (n > 0 && (ends.empty() || ends.back() != n - 1)) {
    unsigned long from = ends.empty() ? 0 : ends.back() + 1;
    for (unsigned long k = from; k < n; ++k) {
      if (!IsAttrib(Elem(raw, k))) {
        ends.push_back(n);
        break;
      }
    }
  }
  unsigned long first = 0;
  std::string points, attribs;
  for (std::size_t stroke = 0; stroke < ends.size(); ++stroke) {
    unsigned long end = ends[stroke];
    // Finds the last real point of the stroke, since attribute entries may stand between it and
    // the end. The start value end matches no k in the loop below, so it is harmless when the
    // stroke has no point.
    unsigned long last_point = end;
    for (unsigned long k = first; k < end; ++k)
      if (!IsAttrib(Elem(raw, k))) last_point = k;
    points.clear();
    attribs.clear();
    for (unsigned long k = first; k < end; ++k) {
      Point const& q = Elem(raw, k);
      if (IsAttrib(q)) continue;
      if (!points.empty()) {
        points += ", ";
        attribs += ", ";
      }
      points += std::to_string(q.x);
      points += ' ';
      points += std::to_string(q.y);
      // The last point gets 1, a point followed by a segment mark 4096, others 0. The entries
      // (1,2), mark, (3,4), stroke end give "1 2, 3 4" and "4096, 1", which ParseCoords turns back
      // into the same marks. The last point is tested first, so k + 1 is read only before it and
      // stays inside raw.
      if (k == last_point) {
        attribs += '1';
      } else if (IsAttrib(Elem(raw, k + 1)) && (Elem(raw, k + 1).y & kAttribStrokeEnd) == 0 &&
                 (Elem(raw, k + 1).y & kAttribSegment)) {
        attribs += "4096";
      } else {
        attribs += '0';
      }
    }
    XMLElement* s = doc->NewElement("stroke");
    // A stroke is a deleted one when its closing entry came from one.
    unsigned long closing = end < n ? end : n - 1;
    for (auto const& d : deleted) {
      if (closing >= d.first && closing < d.second) {
        s->SetAttribute("deleted", 1);
        break;
      }
    }
    XMLElement* pe = doc->NewElement("point");
    pe->SetText(points.c_str());
    XMLElement* ae = doc->NewElement("attrib");
    ae->SetText(attribs.c_str());
    s->InsertEndChild(pe);
    s->InsertEndChild(ae);
    trace->InsertEndChild(s);
    // Steps over the closing entry to the first entry of the next stroke.
    first = end + 1;
  }
  ink->InsertEndChild(trace);
  return kSuccess;
}

// Each part is optional: one that cannot be built is deleted instead of linked, and the result is
// still success, so Write does not lose an ink over its segmentation. Lines are tried even for a
// block without segments.
Result XMLIO::SaveSegment(XMLDocument* doc, XMLElement* ink, InkBlock const& block) {
  if (Count(block.segment_array) > 0) {
    XMLElement* character = doc->NewElement("character");
    if (SaveCharacter(doc, character, block) == kSuccess) {
      ink->InsertEndChild(character);
    } else {
      doc->DeleteNode(character);
    }
    XMLElement* ligature = doc->NewElement("ligature");
    if (SaveLigature(doc, ligature, block) == kSuccess) {
      ink->InsertEndChild(ligature);
    } else {
      doc->DeleteNode(ligature);
    }
  }
  XMLElement* line = doc->NewElement("line");
  if (SaveLine(doc, line, block) == kSuccess) {
    ink->InsertEndChild(line);
  } else {
    doc->DeleteNode(line);
  }
  return kSuccess;
}

// The reverse of LoadCharacter: piece positions become raw point indices. With raw_point_index
// values 0, 7 and 15, the indices {0, 2} are written as "0, 15" with id 0.
Result XMLIO::SaveCharacter(XMLDocument* doc, XMLElement* character, InkBlock const& block) {
  SegmentArray const& sa = block.segment_array;
  SegmentInfo const& info = sa.segment_info;
  if (Count(sa) == 0) return kFailure;
  for (unsigned long s = 0; s < Count(sa); ++s) {
    Segment const& seg = Elem(sa, s);
    if (Count(seg.indices) == 0) return kFailure;
    std::vector<unsigned long> raw;
    for (unsigned long k = 0; k < Count(seg.indices); ++k) {
      unsigned long piece = Elem(seg.indices, k);
      // A position beyond the piece list fails the whole element; SaveSegment then deletes it
      // together with the segments already added.
      if (piece >= Count(info)) return kFailure;
      raw.push_back(Elem(info, piece).raw_point_index);
    }
    XMLElement* e = doc->NewElement("segment");
    e->SetAttribute("id", std::to_string(raw[0]).c_str());
    if (seg.attrib != 0) e->SetAttribute("attrib", seg.attrib);
    e->SetText(Join(raw).c_str());
    character->InsertEndChild(e);
  }
  return kSuccess;
}

Result XMLIO::SaveLigature(XMLDocument* doc, XMLElement* ligature, InkBlock const& block) {
  SegmentInfo const& info = block.segment_array.segment_info;
  IndexArray list;
  // Without a ligature piece this reports failure, which makes SaveSegment leave out the element
  // instead of writing an empty one.
  if (info.GetLigatureIndex(&list) != kSuccess || Count(list) == 0) return kFailure;
  for (unsigned long k = 0; k < Count(list); ++k) {
    std::string raw = std::to_string(Elem(info, Elem(list, k)).raw_point_index);
    XMLElement* e = doc->NewElement("segment");
    e->SetAttribute("id", raw.c_str());
    e->SetText(raw.c_str());
    ligature->InsertEndChild(e);
  }
  return kSuccess;
}

// The counterpart of LoadLine. Both take the block's own pieces or rebuild them from the same
// trace and deleted strokes, so the numbers refer to the same piece list in both directions.
Result XMLIO::SaveLine(XMLDocument* doc, XMLElement* line, InkBlock const& block) {
  if (Count(block.lines) == 0) return kFailure;
  // Writing never changes the block: pieces missing from it are rebuilt on
  // a copy.
  SegmentArray rebuilt;
  SegmentInfo const* info = &block.segment_array.segment_info;
  if (Count(*info) == 0) {
    rebuilt.UpdateAttributeInfo(block.trace, block.deleted_strokes);
    info = &rebuilt.segment_info;
  }
  for (unsigned long l = 0; l < Count(block.lines); ++l) {
    IndexArray converted;
    XMLElement* e = doc->NewElement("segment");
    if (block.ConvertSegmentIndexToTextIndexForLine(*info, Elem(block.lines, l), &converted) ==
        kSuccess) {
      std::vector<unsigned long> values(ArrayData(converted),
                                        ArrayData(converted) + Count(converted));
      e->SetAttribute("id", std::to_string(values[0]).c_str());
      e->SetText(Join(values).c_str());
    }
    line->InsertEndChild(e);
  }
  return kSuccess;
}

Result XMLIO::SaveVerify(XMLDocument* doc, XMLElement* ink, InkBlock const& block) {
  // A block without a record is normal and must give success, because Write treats failure here as
  // fatal for the whole file.
  if (!block.verify) return kSuccess;
  XMLElement* v = doc->NewElement("verify");
  v->SetAttribute("number", block.verify->GetNumber());
  std::string utf8;
  for (auto it = block.verify->IssueBegin(); it != block.verify->IssueEnd(); ++it) {
    XMLElement* issue = doc->NewElement("issue");
    issue->SetAttribute("complete", it->complete ? "1" : "0");
    XMLElement* ids = doc->NewElement("character_id");
    std::string text;
    for (std::size_t k = 0; k < it->character_ids.size(); ++k) {
      if (k > 0) text += ", ";
      text += std::to_string(it->character_ids[k]);
    }
    if (!text.empty()) ids->SetText(text.c_str());
    issue->InsertEndChild(ids);
    XMLElement* verifier = doc->NewElement("comment");
    verifier->SetAttribute("type", "0");
    // Both comments are written even when empty; LoadVerify passes over a comment without text.
    // The buffer can be shared because each conversion clears it first.
    ConvertUnicodeToXMLValue(it->verifier_comment, &utf8);
    verifier->SetText(utf8.c_str());
    issue->InsertEndChild(verifier);
    XMLElement* tagger = doc->NewElement("comment");
    tagger->SetAttribute("type", "1");
    ConvertUnicodeToXMLValue(it->tagger_comment, &utf8);
    tagger->SetText(utf8.c_str());
    issue->InsertEndChild(tagger);
    v->InsertEndChild(issue);
  }
  ink->InsertEndChild(v);
  return kSuccess;
}

}  // namespace ink
}  // namespace varnel
