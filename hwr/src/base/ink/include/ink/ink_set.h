// One ink document: ink blocks in document order with the annotations that
// describe the collection and the ink data format version.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_INK_SET_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_INK_SET_H_

#include <string>

#include "hwr/src/base/ink/include/ink/ink_block.h"

namespace varnel {
namespace ink {

struct InkDate {
  int year = 80;
  int month = 1;
  int day = 1;
};

struct InkVersion {
  int major_number = 0;
  int minor_number = 0;
  int patch_number = 0;
};

// The ink data format version this library writes: 1.3.0.
extern const InkVersion kCurrentInkVersion;

class InkSet {
 public:
  bool IsLowerVersion() const;
  bool IsUpperVersion() const;
  // True when every block is completely segmented.
  bool IsCorrectSegment() const;
  // Removes every block that is not completely segmented; always true.
  bool RemoveIncompleteBlock();

  MutableArray<InkBlock> blocks;
  std::wstring description;
  int language = 0;
  InkDate create_date;
  int style = 0;
  std::wstring writer;
  int mother_tongue = 0;
  int habitation = 0;
  int gender = 0;
  int hand = 0;
  InkDate birthday;
  int source = 0;
  int collect_nation = 0;
  int device = 0;
  int filtering = 0;
  InkVersion mergence_version;
  InkVersion segmentation_version;
  InkVersion verification_version;
  int segmentation_elapsed = 0;
  int verification_elapsed = 0;
  InkVersion version = {1, 3, 0};
  std::string file_path;
};

}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_INK_SET_H_
