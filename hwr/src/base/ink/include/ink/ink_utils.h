// Stateless operations on ink blocks and sets: validity tests, clean-up of
// the transcription, segmentation checks, division of a multi-line block
// into one block per line, and the ink files named by a path or a list.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_INK_UTILS_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_INK_UTILS_H_

#include <ostream>
#include <string>
#include <vector>

#include "hwr/src/base/common/directory_utils.h"
#include "hwr/src/base/ink/include/ink/ink_set.h"

namespace varnel {

class InkUtils {
 public:
  using LineBlocks = std::vector<ink::InkBlock>;

  static bool IsValidInk(ink::InkBlock const& block);
  static bool IsNormalInk(ink::InkBlock const& block);
  static bool RemoveInvalidScript(ink::InkBlock* block);
  static bool CheckSegmentInform(ink::InkBlock const& block);
  static void GetSequenceInkIndexList(ink::InkSet const& set, std::vector<int>* indices);

  // Divides a block of several lines into one complete block per line. On
  // failure `line_blocks` is left empty and a report line goes to `report`.
  static bool SplitInkByLine(ink::InkBlock const& block, LineBlocks* line_blocks,
                             std::ostream& report);
  static bool SplitSegmentInfoByLine(ink::InkBlock const& block, LineBlocks* line_blocks);
  static bool SplitCharactersByLine(ink::InkBlock const& block,
                                    std::vector<std::vector<int>> const& pieces,
                                    LineBlocks* line_blocks);
  // Distributes the transcription; false (line blocks unchanged) when a line
  // has no segment or the transcription runs out.
  static bool SplitCodeByLine(ink::InkBlock const& block, LineBlocks* line_blocks);
  static bool SplitInkTraceByLine(ink::InkBlock const& block, LineBlocks* line_blocks);
  static bool MakeWordsByLine(ink::InkBlock const& block, LineBlocks* line_blocks);
  static bool ArrangeInkInformByLine(ink::InkBlock const& block, LineBlocks* line_blocks);

  static bool GetPathWithIndexArray(std::string const& path,
                                    std::vector<DirectoryUtils::PathWithIndex>* files);
  static bool GetPathWithIndexArray(std::vector<std::string> const& paths,
                                    std::vector<DirectoryUtils::PathWithIndex>* files);
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_INK_UTILS_H_
