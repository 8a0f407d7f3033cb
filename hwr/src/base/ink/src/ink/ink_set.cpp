/*
 * Compares a set's version with the current one, and checks or prunes its blocks by their
 * segmentation.
 */
#include "hwr/src/base/ink/include/ink/ink_set.h"

namespace varnel {
namespace ink {

const InkVersion kCurrentInkVersion = {1, 3, 0};

namespace {

// -1, 0 or 1 as a compares with b, field by field.
int CompareVersion(InkVersion const& a, InkVersion const& b) {
  // The first field that differs decides, so 1.2.9 is lower than 1.3.0.
  if (a.major_number != b.major_number) return a.major_number < b.major_number ? -1 : 1;
  if (a.minor_number != b.minor_number) return a.minor_number < b.minor_number ? -1 : 1;
  if (a.patch_number != b.patch_number) return a.patch_number < b.patch_number ? -1 : 1;
  return 0;
}

}  // namespace

bool InkSet::IsLowerVersion() const { return CompareVersion(version, kCurrentInkVersion) < 0; }

bool InkSet::IsUpperVersion() const { return CompareVersion(version, kCurrentInkVersion) > 0; }

// A set without blocks passes.
bool InkSet::IsCorrectSegment() const {
  for (unsigned long i = 0; i < detail::Count(blocks); ++i)
    if (!detail::Elem(blocks, i).IsCorrectSegment()) return false;
  return true;
}

bool InkSet::RemoveIncompleteBlock() {
  unsigned long i = 0;
  while (i < detail::Count(blocks)) {
    if (detail::Elem(blocks, i).IsCorrectSegment()) {
      ++i;
    } else {
      // The next block moves into position i, so i is not advanced after a removal.
      detail::RemoveAt(&blocks, i);
    }
  }
  return true;
}

}  // namespace ink
}  // namespace varnel
