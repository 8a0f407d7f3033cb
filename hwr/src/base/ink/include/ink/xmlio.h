// The XML ink-annotation format: one document holds an ink set with its
// annotations and, per ink block, the strokes with segment marks and deleted
// strokes, the label text, the character segmentation, the lines and the
// verification issues.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_XMLIO_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_XMLIO_H_

#include <string>
#include <vector>

#include <tinyxml2.h>

#include "hwr/src/base/ink/include/ink/fileio.h"

namespace varnel {
namespace ink {

class XMLIO : public FileIO {
 public:
  XMLIO() = default;
  ~XMLIO() override = default;

  XMLIO* Clone() const override;
  // Replaces the whole set (annotations reset to their unset values) with
  // the file's annotations and its "ink" elements [start, start + count).
  // 0; 6 when the file cannot be loaded or parsed; 1 when "inkdb" or
  // "inkgroup" is missing. Inks that cannot be loaded are dropped.
  Result Read(std::string const& path, InkSet* set, unsigned long start,
              unsigned long count) override;
  // 0; 1 for an empty set or a block without ink (no file is written then);
  // 6 when the file cannot be saved. The set is not changed.
  Result Write(std::string const& path, InkSet const& set) override;
  Result Append(std::string const& path, InkSet const& set) override;
  unsigned long GetSize(std::string const& path) override;

  // Reading options, all off by default.
  void set_keep_failed_ink(bool on) { keep_failed_ink_ = on; }
  void set_make_line_segment(bool on) { make_line_segment_ = on; }
  void set_mark_failed_segment(bool on) { mark_failed_segment_ = on; }

  Result LoadAnnotation(tinyxml2::XMLElement* inkgroup, InkSet* set);
  Result SaveAnnotation(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* inkgroup,
                        InkSet const& set);
  Result LoadInk(tinyxml2::XMLElement* ink, InkBlock* block);
  Result SaveInk(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* ink, InkBlock const& block);
  // Appends one stroke; 1 when a point lacks its space or a number is out
  // of range (or is the attribute marker).
  Result ParseCoords(char const* points, char const* attributes,
                     varnel::hwr::TraceBase<varnel::hwr::Point>* trace);
  void ConvertCoordsToTextArray(char const* text, std::vector<std::string>* tokens);
  Result Tokenize(std::string const& text, char delimiter, std::vector<std::string>* tokens);
  void RemoveGarbageChar(std::string* text);
  void ConvertUnicodeToXMLValue(std::wstring const& in, std::string* out);
  Result GetRawTraceWithDeletedStroke(InkBlock const& block,
                                      varnel::hwr::TraceBase<varnel::hwr::Point>* out);

  Result SaveSegment(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* ink, InkBlock const& block);
  Result SaveCharacter(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* character,
                       InkBlock const& block);
  Result SaveLigature(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* ligature,
                      InkBlock const& block);
  Result SaveLine(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* line, InkBlock const& block);
  Result SaveVerify(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* ink, InkBlock const& block);
  Result LoadSegment(tinyxml2::XMLElement* ink, InkBlock* block);
  Result LoadCharacter(tinyxml2::XMLElement* character, InkBlock const& block,
                       SegmentArray* segments);
  Result LoadLine(tinyxml2::XMLElement* line, InkBlock const& block,
                  MutableArray<IndexArray>* lines);
  static Result MakeLineSegment(InkBlock* block);
  Result LoadVerify(tinyxml2::XMLElement* ink, InkBlock* block);

 private:
  int next_ink_id_ = 0;
  bool keep_failed_ink_ = false;
  bool make_line_segment_ = false;
  bool mark_failed_segment_ = false;
};

// Strict UTF-8 decoding: false for malformed input (invalid or stray bytes,
// overlong forms, surrogates, values above U+10FFFF, cut-off sequences).
bool DecodeUtf8(char const* text, std::wstring* out);

}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_XMLIO_H_
