// Function interface calls that reach the engine objects, for builds whose
// core library does not provide the engine classes yet: the engine cannot be
// created, so every call answers as in the no-engine state.
#include "hwr/src/wrapper/src/handle_registry.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/sdk_log.h"
#include "hwr/src/wrapper/src/setting_context.h"

using namespace inkora;  // NOLINT(google-build-using-namespace): the interface's own globals

namespace inkora {
// Neither pointer check looks at its argument: the getters below hand out only null, so no line or
// block can be live.
bool IsLiveLine(const void*) { return false; }
bool IsLiveBlock(const void*) { return false; }
}  // namespace inkora

extern "C" {

int INKORACreate(const char* text) {
  // This test comes first, so null text gives 6 even when engine_ is set.
  if (text == nullptr) return 6;
  if (engine_ != nullptr) return 12;
  INKORA_SDK_LOG(log4cpp::Priority::ERROR, kImplSource, "Create session error.\n");
  // engine_ is left untouched, so a failed call does not turn the next one into a 12.
  return 11;
}

int INKORAClose() { return 8; }

SettingContext* INKORACreateSettingObject() { return nullptr; }
// Nothing to release, since the create call above only returns null.
void INKORADestroySettingObject(SettingContext*) {}
// A null setting gives 2 here but 6 in INKORASetAttribute; the character set is not examined.
int INKORASetUserCharSet(SettingContext* setting, const std::uint16_t*) {
  return setting == nullptr ? 2 : 0;
}
int INKORASetAttribute(SettingContext* setting) { return setting == nullptr ? 6 : 8; }

INKORAInk* INKORACreateInkObject() { return nullptr; }
void INKORADestroyInkObject(INKORAInk*) {}
int INKORAAddPoint(INKORAInk* ink, int, int) { return ink == nullptr ? 6 : 0; }
int INKORAEndStroke(INKORAInk* ink) { return ink == nullptr ? 6 : 0; }
int INKORAInkClear(INKORAInk* ink) { return ink == nullptr ? 6 : 0; }
// With a non-null ink the answer is 4 for any index, and neither coordinate is written.
int INKORAGetInkPoint(INKORAInk* ink, int, int*, int*) { return ink == nullptr ? 6 : 4; }
int INKORAGetInkCount(INKORAInk* ink, unsigned int* count) {
  return ink == nullptr || count == nullptr ? 2 : 0;
}

INKORAResult* INKORACreateResultObject() { return nullptr; }
void INKORADestroyResultObject(INKORAResult*) {}
// Zero sizes agree with the null getters: a loop bounded by the size never asks for an element.
unsigned int INKORAGetLineSize(INKORAResult*) { return 0; }
void* INKORAGetLine(INKORAResult*, unsigned int) { return nullptr; }
unsigned int INKORAGetBlockSize(void*) { return 0; }
void* INKORAGetBlock(void*, unsigned int) { return nullptr; }
unsigned int INKORAGetCandidateSize(void*) { return 0; }
const wchar_t* INKORAGetCandidate(void*, unsigned int, int*) { return nullptr; }
unsigned int INKORAGetStrokeSize(void*) { return 0; }
int INKORAGetStrokeIndices(void* block, int* out, int) {
  return block == nullptr || out == nullptr ? 6 : 4;
}

// The arguments are not checked, so even a null ink gives 8, not 6.
int INKORAecognize(INKORAInk*, INKORAResult*) { return 8; }

}  // extern "C"
