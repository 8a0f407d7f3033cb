/*
 * Converts ink blocks to and from a binary image: a little-endian 32-bit record count, then
 * variable-length records of 16-bit fields. Read loads the whole file into memory, and ParseImage
 * walks a Cursor over it, turning each record into a DwfBlock and then an InkBlock. Write runs the
 * other way and builds the complete image before it opens the file. Counts are checked against the
 * bytes left before memory is allocated on reading, and against the signed 16-bit range before
 * records are built on writing.
 */
#include "hwr/src/base/ink/include/ink/dwfio.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "hwr/src/base/ink/src/ink/dwf_image.h"
#include "hwr/src/base/ink/src/ink/ink_log.h"

namespace varnel {
namespace ink {

using detail::Count;
using detail::Elem;
using detail::IsAttrib;
using detail::Push;
using detail::Truncate;

namespace {

// A char_code with this value announces a text_length and that many 16-bit units ahead of the
// counts.
constexpr uint16_t kTextFollows = 0x0020;
// Smallest record: char_code, stroke_count, point_count, flag, one stroke start.
constexpr unsigned long kMinRecord = 10;

// Little-endian reader over a buffer it does not own. U16, S16 and S32 do no bounds check of their
// own, so each run of reads must be covered by a Has call or a buffer of known size.
class Cursor {
 public:
  Cursor(unsigned char const* data, unsigned long size) : data_(data), left_(size) {}
  bool Has(unsigned long n) const { return n <= left_; }
  unsigned long Left() const { return left_; }
  uint16_t U16() {
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    uint16_t v = static_cast<uint16_t>(data_[0] | (data_[1] << 8));
    data_ += 2;
    left_ -= 2;
    return v;
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  int32_t S32() {
    // Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more shifted by
    // 24 would overflow a signed int.
    uint32_t v = static_cast<uint32_t>(data_[0]) | (static_cast<uint32_t>(data_[1]) << 8) |
                 (static_cast<uint32_t>(data_[2]) << 16) | (static_cast<uint32_t>(data_[3]) << 24);
    data_ += 4;
    left_ -= 4;
    return static_cast<int32_t>(v);
  }

 private:
  unsigned char const* data_;
  unsigned long left_;
};

// Reads one record, refusing negative counts, counts that reach past the
// data and stroke starts that are not ascending within [0, point_count]
// from 0 to point_count.
bool ParseRecord(Cursor* c, DwfIO::DwfBlock* r) {
  if (!c->Has(2)) return false;
  r->char_code = c->U16();
  if (r->char_code == kTextFollows) {
    if (!c->Has(2)) return false;
    r->text_length = c->S16();
    if (r->text_length < 0) return false;
    unsigned long l = static_cast<unsigned long>(r->text_length);
    if (!c->Has(2 * l)) return false;
    // One unit more than the text for the terminating zero that Wstrlen2byteType depends on.
    r->text = new int16_t[l + 1];
    for (unsigned long i = 0; i < l; ++i) r->text[i] = c->S16();
    r->text[l] = 0;
  }
  if (!c->Has(6)) return false;
  r->stroke_count = c->S16();
  r->point_count = c->S16();
  r->flag = c->S16();
  if (r->stroke_count < 0 || r->point_count < 0) return false;
  unsigned long s = static_cast<unsigned long>(r->stroke_count);
  unsigned long p = static_cast<unsigned long>(r->point_count);
  // Covers the starts and the coordinate pairs in one test before anything is allocated: 1 stroke
  // and 3 points need 2 * 2 + 4 * 3 = 16 bytes.
  if (!c->Has(2 * (s + 1) + 4 * p)) return false;
  r->stroke_starts = new int16_t[s + 1];
  for (unsigned long i = 0; i <= s; ++i) {
    r->stroke_starts[i] = c->S16();
    int16_t v = r->stroke_starts[i];
    if (v < 0 || v > r->point_count) return false;
    if (i > 0 && v < r->stroke_starts[i - 1]) return false;
  }
  // There is one start more than there are strokes, so stroke k spans starts k to k + 1. A record
  // with 0 strokes has a single start that must equal both 0 and point_count, so it passes only
  // with 0 points.
  if (r->stroke_starts[0] != 0 || r->stroke_starts[s] != r->point_count) return false;
  r->points = new int16_t[2 * p];
  for (unsigned long i = 0; i < 2 * p; ++i) r->points[i] = c->S16();
  return true;
}

void PutU16(std::vector<unsigned char>* out, uint16_t v) {
  out->push_back(static_cast<unsigned char>(v & 0xff));
  out->push_back(static_cast<unsigned char>(v >> 8));
}

void PutS16(std::vector<unsigned char>* out, int16_t v) { PutU16(out, static_cast<uint16_t>(v)); }

}  // namespace

// Counts 16-bit units up to the terminating zero, which must be present. Null counts as empty.
int Wstrlen2byteType(short const* units) {
  int n = 0;
  if (units == nullptr) return 0;
  while (units[n] != 0) ++n;
  return n;
}

// Replaces only the low 16 bits of each wide character, so the caller must supply n characters
// whose upper bits are already zero. DwfToInkBlock passes a string filled with zeros.
void GetConvertedString4ByteType(short const* units, wchar_t* wide, int n) {
  for (int i = 0; i < n; ++i) {
    uint32_t w = static_cast<uint32_t>(wide[i]);
    w = (w & 0xffff0000u) | static_cast<uint16_t>(units[i]);
    wide[i] = static_cast<wchar_t>(w);
  }
}

// A short read is a failure, not a partial success. A size of 0 succeeds without looking at the
// buffer or the file.
Result FileIO::FileRead(void* buffer, unsigned long size, FILE* file) {
  if (size == 0) return kSuccess;
  if (file == nullptr || std::fread(buffer, 1, size, file) != size) {
    INK_LOG(kLogError, "Error No: %d\n", errno);
    return kFileOpenError;
  }
  return kSuccess;
}

DwfIO* DwfIO::Clone() const {
  void* memory = Memory::Allocate(sizeof(DwfIO));
  if (memory == nullptr) return nullptr;
  DwfIO* copy = ::new (memory) DwfIO();
  copy->path_ = path_;
  return copy;
}

// Lays the strokes out one after another and closes each with a stroke end entry. Starts {0, 2, 3}
// give point 0, point 1, end, point 2, end.
void DwfIO::DwfToInkBlock(DwfBlock const& record, InkBlock* block) {
  Truncate<Point>(&block->trace, 0);
  unsigned long s = record.stroke_count > 0 ? static_cast<unsigned long>(record.stroke_count) : 0;
  unsigned long p = record.point_count > 0 ? static_cast<unsigned long>(record.point_count) : 0;
  // One entry for each point and one closing entry for each stroke.
  block->trace.Reserve(s + p);
  if (record.stroke_starts != nullptr && record.points != nullptr) {
    for (unsigned long k = 0; k < s; ++k) {
      int16_t from = record.stroke_starts[k];
      int16_t to = record.stroke_starts[k + 1];
      for (int16_t i = from; i < to && static_cast<unsigned long>(i) < p; ++i)
        detail::PushPoint(&block->trace, record.points[2 * i], record.points[2 * i + 1]);
      if (Count(block->trace) > 0) detail::CloseStroke(&block->trace, kAttribStrokeEnd);
    }
  }
  // Text of length 0, or text starting with a zero unit, falls back to char_code. Units after an
  // embedded zero are dropped, since the length is measured up to the first zero.
  if (record.text != nullptr && record.text[0] != 0) {
    int n = Wstrlen2byteType(record.text);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    GetConvertedString4ByteType(record.text, &text[0], n);
    block->code = text;
  } else {
    block->code.assign(1, static_cast<wchar_t>(record.char_code));
  }
  block->attrib = record.flag < 0 ? 2 : 0;
}

// Works in two passes, the first to size the arrays and the second to fill them. The caller must
// have checked that strokes, points and text length fit in int16_t, as BuildImage does, because
// the casts here do not.
void DwfIO::InkBlockToDwf(InkBlock const& block, DwfBlock* record) {
  InkBlock::TraceType const& t = block.trace;
  unsigned long n = Count(t);
  unsigned long strokes = 0, points = 0;
  for (unsigned long i = 0; i < n; ++i) {
    Point const& e = Elem(t, i);
    if (IsAttrib(e)) {
      // The last entry ends a stroke even without the stroke end bit. Points A and B, an end and
      // then point C count as 2 strokes and 3 points, with starts {0, 2, 3}.
      if ((e.y & kAttribStrokeEnd) || i == n - 1) ++strokes;
    } else {
      ++points;
      if (i == n - 1) ++strokes;
    }
  }
  record->stroke_count = static_cast<int16_t>(strokes);
  record->point_count = static_cast<int16_t>(points);
  record->flag = 0;
  record->stroke_starts = new int16_t[strokes + 1];
  // The extra unit keeps the array from having length zero. It is not written to the image.
  record->points = new int16_t[2 * points + 1];
  record->stroke_starts[0] = 0;
  unsigned long k = 1, pc = 0;
  for (unsigned long i = 0; i < n; ++i) {
    Point const& e = Elem(t, i);
    if (IsAttrib(e)) {
      // The first start is fixed at 0, so k begins at 1. A final stroke left open gets its end
      // from the loop that follows this one.
      if ((e.y & kAttribStrokeEnd) && k <= strokes)
        record->stroke_starts[k++] = static_cast<int16_t>(pc);
      continue;
    }
    // Keeps the low 16 bits of the coordinate: -1 is stored as 0xFFFF and comes back as -1 through
    // S16.
    record->points[2 * pc] = static_cast<int16_t>(static_cast<uint16_t>(e.x));
    record->points[2 * pc + 1] = static_cast<int16_t>(static_cast<uint16_t>(e.y));
    ++pc;
  }
  while (k <= strokes) record->stroke_starts[k++] = static_cast<int16_t>(points);
  std::wstring const& code = block.code;
  if (code.empty()) {
    record->char_code = 0;
  } else if (code.size() == 1) {
    record->char_code = static_cast<uint16_t>(static_cast<uint32_t>(code[0]));
  } else {
    record->char_code = kTextFollows;
    record->text_length = static_cast<int16_t>(code.size());
    record->text = new int16_t[code.size() + 1];
    for (std::size_t i = 0; i < code.size(); ++i)
      record->text[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(code[i])));
    record->text[code.size()] = 0;
  }
}

// Parses records from the front even when start is above 0, because their lengths vary and there
// is no index to jump by. Records beyond the requested range are not parsed, so damage there goes
// unnoticed.
Result dwf::ParseImage(DwfIO* io, unsigned char const* data, unsigned long size, InkSet* set,
                       unsigned long start, unsigned long count) {
  Truncate(&set->blocks, 0);
  Cursor c(data, size);
  if (!c.Has(4)) return kFailure;
  int32_t n = c.S32();
  // A negative count, or more records than the data could hold, is refused.
  if (n <= 0 || static_cast<unsigned long>(n) > c.Left() / kMinRecord) return kFailure;
  unsigned long end = RangeEnd(start, count);
  if (end == 0) return kSuccess;
  unsigned long total = static_cast<unsigned long>(n);
  // With 4 records present, an end of 5 is cut to 4. A start at or past this limit yields an empty
  // set and success.
  unsigned long last = end < total ? end : total;
  if (last > start) set->blocks.Reserve(last - start);
  for (unsigned long i = 0; i < last; ++i) {
    DwfIO::DwfBlock record;
    if (!ParseRecord(&c, &record)) {
      // A bad record discards the blocks already read, so a caller does not get half a range.
      Truncate(&set->blocks, 0);
      return kFailure;
    }
    if (i >= start) {
      if (!Push(&set->blocks, InkBlock())) continue;
      io->DwfToInkBlock(record, &Elem(set->blocks, Count(set->blocks) - 1));
    }
  }
  return kSuccess;
}

// Appends records to image as it goes, so after a failure its content is incomplete and must not
// be used.
Result dwf::BuildImage(DwfIO* io, InkSet const& set, std::vector<unsigned char>* image) {
  unsigned long n = Count(set.blocks);
  // The count is stored as a signed 32-bit value, and ParseImage refuses a negative one.
  if (n > static_cast<unsigned long>(INT32_MAX)) return kFailure;
  image->clear();
  for (int shift = 0; shift < 32; shift += 8)
    image->push_back(static_cast<unsigned char>((n >> shift) & 0xff));
  for (unsigned long b = 0; b < n; ++b) {
    InkBlock const& block = Elem(set.blocks, b);
    // The format's counts are signed 16-bit: a block that does not fit is
    // refused rather than written with wrapped counts.
    unsigned long strokes = 0, points = 0, entries = Count(block.trace);
    for (unsigned long i = 0; i < entries; ++i) {
      Point const& e = Elem(block.trace, i);
      if (!IsAttrib(e)) ++points;
      // This must count strokes by the same rule as InkBlockToDwf, since its narrowing casts rely
      // on the limits tested here.
      if ((IsAttrib(e) && (e.y & kAttribStrokeEnd)) || i == entries - 1) ++strokes;
    }
    if (strokes > INT16_MAX || points > INT16_MAX || block.code.size() > INT16_MAX) {
      INK_LOG(kLogError, "block %lu does not fit the binary ink format\n", b);
      return kFailure;
    }
    DwfIO::DwfBlock r;
    io->InkBlockToDwf(block, &r);
    PutU16(image, r.char_code);
    if (r.char_code == kTextFollows) {
      PutS16(image, r.text_length);
      for (int16_t i = 0; i < r.text_length; ++i) PutS16(image, r.text[i]);
    }
    PutS16(image, r.stroke_count);
    PutS16(image, r.point_count);
    PutS16(image, r.flag);
    for (int16_t i = 0; i <= r.stroke_count; ++i) PutS16(image, r.stroke_starts[i]);
    // The index is 32-bit because 2 * 32767 = 65534 coordinates do not fit in int16_t.
    for (int32_t i = 0; i < 2 * r.point_count; ++i) PutS16(image, r.points[i]);
  }
  return kSuccess;
}

// Empties the set before opening the file, so every failure past the null check leaves it without
// blocks.
Result DwfIO::Read(std::string const& path, InkSet* set, unsigned long start, unsigned long count) {
  if (set == nullptr) return kFailure;
  Truncate(&set->blocks, 0);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    INK_LOG(kLogError, "Error No: %d\n", errno);
    return INK_REPORT(kFileOpenError);
  }
  std::vector<unsigned char> image;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return INK_REPORT(kFailure);
  }
  image.resize(static_cast<std::size_t>(size));
  // An empty file passes this read with size 0 and is then refused by ParseImage for lacking the
  // 4-byte count.
  Result r = FileRead(image.data(), static_cast<unsigned long>(size), f);
  std::fclose(f);
  if (r != kSuccess) return INK_REPORT(kFailure);
  r = dwf::ParseImage(this, image.data(), image.size(), set, start, count);
  if (r != kSuccess) return INK_REPORT(r);
  return kSuccess;
}

// An empty set is refused before the file is touched. This matches ParseImage, which does not
// accept a count of 0.
Result DwfIO::Write(std::string const& path, InkSet const& set) {
  if (Count(set.blocks) == 0) return kFailure;
  std::vector<unsigned char> image;
  // Has to come before fopen, because mode "wb" cuts an existing file to nothing. A set that does
  // not fit thus leaves the old file as it was.
  if (dwf::BuildImage(this, set, &image) != kSuccess) return INK_REPORT(kFailure);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    INK_LOG(kLogError, "Error No: %d -> %s\n", errno, path.c_str());
    return INK_REPORT(kFileOpenError);
  }
  bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // Buffered data may fail to reach the disk only at flush or close. Each call stands left of the
  // && so that it runs even after an earlier failure, and the file is closed in every case.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    std::printf("Error No: %d\n", errno);
    return INK_REPORT(kFailure);
  }
  INK_LOG(kLogDebug, "created file : %s\n", path.c_str());
  return kSuccess;
}

Result DwfIO::Append(std::string const&, InkSet const&) {
  return _ParseResultWithLogging(kNotSupported, kLogError, VARNEL_FILE_NAME, __LINE__, "Append");
}

// Gives the record count stored in the header, not a size in bytes. The records are not examined,
// so a count that ParseImage would refuse can still be returned. An unreadable header or a count
// below 1 gives 0.
unsigned long DwfIO::GetSize(std::string const& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    INK_LOG(kLogError, "Error No: %d\n", errno);
    return 0;
  }
  unsigned char header[4];
  Result r = FileRead(header, sizeof header, f);
  std::fclose(f);
  if (r != kSuccess) return 0;
  Cursor c(header, sizeof header);
  int32_t n = c.S32();
  return n > 0 ? static_cast<unsigned long>(n) : 0;
}

}  // namespace ink
}  // namespace varnel
