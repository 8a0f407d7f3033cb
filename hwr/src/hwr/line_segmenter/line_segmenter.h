// Line segmenters: the pipeline stage that cuts a multi-line ink into text
// lines before anything else runs on it.
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_LINE_SEGMENTER_H
#define HWR_SRC_HWR_LINE_SEGMENTER_LINE_SEGMENTER_H

#include <vector>

#include "hwr/src/hwr/line_segmenter/trace_line.h"
#include "hwr/src/hwr/module/module.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class LineSegmenter : public ModuleBase, public ModuleHolder {
 public:
  // Appends the text lines of `ink` to `lines`; kSuccess when `lines` holds
  // the result.
  virtual Result Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) = 0;
  // Keeps the setting and the resource data, releasing what was held.
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
};

class LineSegmenterManager : public ModuleManager<LineSegmenter> {};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_LINE_SEGMENTER_H
