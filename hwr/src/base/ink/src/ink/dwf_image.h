// In-memory form of the binary ink format, shared by the reader, the writer
// and their tests.
#ifndef HWR_SRC_BASE_INK_SRC_INK_DWF_IMAGE_H_
#define HWR_SRC_BASE_INK_SRC_INK_DWF_IMAGE_H_

#include <vector>

#include "hwr/src/base/ink/include/ink/dwfio.h"

namespace varnel {
namespace ink {
namespace dwf {

// Parses a whole file image: every count, length and stroke start is checked
// against the data. 0 with the blocks [start, start + count) in `set`; 1 (set
// empty) for an empty, truncated or malformed image.
Result ParseImage(DwfIO* io, unsigned char const* data, unsigned long size, InkSet* set,
                  unsigned long start, unsigned long count);
// Serialises every block; 1 when a block does not fit the format's counts.
Result BuildImage(DwfIO* io, InkSet const& set, std::vector<unsigned char>* image);

}  // namespace dwf
}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_SRC_INK_DWF_IMAGE_H_
