/*
 * Creates character segmenters by name, asking an installed creator first and the module registry
 * when none is set. The creator is shared state behind one mutex, which both the lookup and the
 * replacement take.
 */
#include "hwr/src/hwr/recognizer/vantor/cell_matrix.h"

#include <boost/function/function_base.hpp>
#include <mutex>
#include <utility>

#include "hwr/src/hwr/module/hwr_module_factory.h"

namespace varnel {
namespace hwr {
namespace {

std::mutex& CreatorMutex() {
  static std::mutex mutex;
  return mutex;
}

SegmenterCreator& Creator() {
  static SegmenterCreator creator;
  return creator;
}

CharacterSegmenter* CreateFromRegistry(const char* name) {
  static const HwrModuleFactory factory;
  try {
    return dynamic_cast<CharacterSegmenter*>(factory.CreateModule("CharacterSegmenter", name));
  } catch (const boost::bad_function_call&) {
    // Registered without a creator, or not at all.
    return nullptr;
  }
}

}  // namespace

CharacterSegmenter* CreateCharacterSegmenter(const char* name) {
  SegmenterCreator creator;
  {
    // Only the copy happens under the lock; a creator that called back into these functions while
    // it was held would deadlock.
    std::lock_guard<std::mutex> lock(CreatorMutex());
    creator = Creator();
  }
  return creator ? creator(name) : CreateFromRegistry(name);
}

void SetCharacterSegmenterCreator(SegmenterCreator creator) {
  std::lock_guard<std::mutex> lock(CreatorMutex());
  Creator() = std::move(creator);
}

}  // namespace hwr
}  // namespace varnel
