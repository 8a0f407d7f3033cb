// Entry layer of the Tarvo template engine: configures the engine's global
// state from a recognizer's settings and resources, converts a framework trace
// into the engine's ink, runs character or sentence recognition and pushes the
// answer into a recognition result. Every function reads or writes
// process-wide state without a lock: one Tarvo recognition at a time.
#ifndef HWR_SRC_TARVO_WRAPPER_INKORA_TARVO_H
#define HWR_SRC_TARVO_WRAPPER_INKORA_TARVO_H

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "hwr/src/base/common/accessor.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/module/internal_setting.h"
#include "hwr/src/tarvo/common/tarvo_records.h"

using TarvoSettingsHolder = boost::shared_ptr<varnel::hwr::InternalSettingBase>;
using TarvoResourceHolder = boost::shared_ptr<varnel::DataBlockMap>;

// Result codes of TarvoRecognize.
inline constexpr int kTarvoRecognized = 0;
inline constexpr int kTarvoBadTrace = 5;
inline constexpr int kTarvoNothing = 0x10000001;
// No settings are set (before the first TarvoSetRecogMode, or after the module
// that set them was destroyed).
inline constexpr int kTarvoNotConfigured = 0x10000002;
inline constexpr int kTarvoNoMemory = 0x10000003;

// The engine's globals of the entry layer.
struct TarvoEntryState {
  const varnel::hwr::TraceBase<varnel::hwr::Point>* currentTrace = nullptr;
  varnel::hwr::RecognitionResultImpl* currentResult = nullptr;
  const TarvoSettingsHolder* settingsHolder = nullptr;
  const TarvoResourceHolder* resourceHolder = nullptr;
  // Who set the holders; only that owner's release clears them.
  const void* owner = nullptr;
  tarvo::TarvoContext activeContext{};
  tarvo::TarvoResultList resultList{};
  int16_t latticesReady = 0;
  const uint16_t* koreanCodeFilter = nullptr;
  int32_t koreanCodeFilterCount = 0;
  // How far the last converted ink was moved to lie within 0..32767; the
  // writing area moves with it.
  int64_t inkShiftX = 0;
  int64_t inkShiftY = 0;
};
extern TarvoEntryState gTarvoState;

int TarvoRecognize(varnel::hwr::TraceBase<varnel::hwr::Point>* trace,
                   varnel::hwr::RecognitionResultImpl* result);
// Stores both holders (and `owner`, the module they belong to) and derives the
// recognition context from the settings' locale and options. Always 0.
int TarvoSetRecogMode(const TarvoSettingsHolder* settings, const TarvoResourceHolder* resources,
                      const void* owner = nullptr);
// Checks every template model the resources hold against its bytes; true
// when each one present can be read whole (a missing model is not checked:
// recognition then answers nothing for its script).
bool TarvoCheckModels(const TarvoResourceHolder& resources);
// 0, or 4 when the length is not within 1..50 (nothing changes then).
int TarvoSetCharacterSet(const std::wstring& characters);
int TarvoResetState();
// Releases the engine state. With an owner other than the one that set the
// holders, only that owner's part is released (nothing is cleared for it).
void TarvoReleaseState(const void* owner = nullptr);
// 0; 2 for a null trace or one without entries; 3 for an ink wider or higher
// than 32767 (the ink is then left empty). An ink that leaves 0..32767 on an
// axis is moved along it to begin at 0.
int TarvoConvertTrace(const varnel::hwr::TraceBase<varnel::hwr::Point>* trace, tarvo::TarvoInk* ink);
// The number of strokes TarvoConvertTrace splits a trace into, those beyond
// the ink's limits included.
size_t TarvoCountStrokes(const varnel::hwr::TraceBase<varnel::hwr::Point>& trace);
// The score handed out for an engine distance: 5000 for 0, falling linearly
// to 25 for 199 and beyond, so that every candidate has a positive score and
// the best candidate the highest.
float TarvoCandidateScore(int32_t distance);

#endif  // HWR_SRC_TARVO_WRAPPER_INKORA_TARVO_H
