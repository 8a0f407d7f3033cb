// Base of the ink file processors (binary and XML formats).
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_FILEIO_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_FILEIO_H_

#include <cstdio>
#include <string>

#include "hwr/src/base/ink/include/ink/ink_set.h"
#include "hwr/src/base/ink/include/ink/processor_prototype.h"

namespace varnel {
namespace ink {

class FileIO : public varnel::ProcessorPrototype {
 public:
  ~FileIO() override = default;
  // Stores the path; touches no file.
  virtual Result Open(std::string const& path) {
    path_ = path;
    return kSuccess;
  }
  virtual Result Close() { return kSuccess; }
  // Replaces the blocks of `set` with the blocks numbered [start, start +
  // count) of the file (a count reaching past the end reads to the end).
  virtual Result Read(std::string const& path, InkSet* set, unsigned long start,
                      unsigned long count) = 0;
  virtual Result Write(std::string const& path, InkSet const& set) = 0;
  virtual Result Append(std::string const& path, InkSet const& set) = 0;
  // Number of ink blocks the file holds; 0 when it cannot be read.
  virtual unsigned long GetSize(std::string const& path) = 0;

  // Reads exactly `size` bytes: 0, or kFileOpenError (logged) on a short read.
  static Result FileRead(void* buffer, unsigned long size, FILE* file);

 protected:
  std::string path_;
};

// End of the block range [start, start + count), saturating instead of
// wrapping around.
inline unsigned long RangeEnd(unsigned long start, unsigned long count) {
  return count > ~0UL - start ? ~0UL : start + count;
}

}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_FILEIO_H_
