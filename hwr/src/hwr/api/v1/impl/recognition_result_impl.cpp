/*
 * Builds the document handed back to a caller: lines of blocks, where a block holds stroke indices
 * and candidate strings. During a run the recognizer clears the result, appends lines through
 * PushLine or PushEmptyLine, and trims the candidate lists last. Assignment takes the object's
 * lock but the appending methods do not, so two threads must not fill one result at once.
 */
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"

#include <algorithm>
#include <new>
#include <utility>

#include "hwr/src/base/common/result.h"
#include "hwr/src/hwr/api/v1/impl/engine_impl.h"

namespace varnel {
namespace hwr {

RecognitionResult* RecognitionResult::Create(const Engine* engine) {
  if (!IsEngineReady(engine)) return nullptr;
  return NewObject<RecognitionResultImpl>();
}

void RecognitionResult::Destroy(RecognitionResult* result) { delete result; }

// Readings that PushLine refuses leave the document empty.
RecognitionResultImpl::RecognitionResultImpl(
    const std::vector<std::vector<hwr::Candidate>>& readings) {
  PushLine(readings);
}

RecognitionResultImpl::RecognitionResultImpl(const RecognitionResultImpl& other)
    : Context<RecognitionResultImpl>(), RecognitionResult() {
  *this = other;
}

RecognitionResultImpl& RecognitionResultImpl::operator=(const RecognitionResultImpl& other) {
  AssignmentLock lock(*this, other);
  if (lock.distinct()) {
    try {
      document_ = other.document_;
    } catch (const std::exception&) {
      VARNEL_REPORT(kOutOfMemory);
    }
  }
  return *this;
}

bool RecognitionResultImpl::PushBlock(const Block& block) {
  if (block.candidates.empty() || block.candidates.front().text.empty()) return false;
  try {
    if (document_.empty()) document_.emplace_back();
    document_.back().push_back(block);
    return true;
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
    return false;
  }
}

bool RecognitionResultImpl::PushEmptyLine() { return PushEmptyLine({}); }

bool RecognitionResultImpl::PushEmptyLine(const std::vector<unsigned int>& stroke_indices) {
  try {
    // One block rather than none, because stroke indices live in blocks and the recognizer's check
    // that every stroke is named once reads them there.
    std::vector<Block> line(1);
    line.front().stroke_indices = stroke_indices;
    document_.push_back(std::move(line));
    return true;
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
    return false;
  }
}

// With readings {a, b}, {a, c} and {abc}, n is 2: block 0 offers a once, block 1 offers b then c,
// and the third reading is skipped for having one piece. An empty first reading is accepted and
// appends a line without blocks.
bool RecognitionResultImpl::PushLine(const std::vector<std::vector<hwr::Candidate>>& readings) {
  if (readings.empty()) return false;
  try {
    // The line is built aside and appended only when every block was
    // accepted, so a refused line leaves no partial line behind.
    const size_t n = readings.front().size();
    std::vector<Block> line;
    line.reserve(n);
    for (size_t k = 0; k < n; ++k) {
      if (readings.front()[k].text.empty()) return false;
      Block block;
      // Strokes come from the first reading alone; later readings add only text and score.
      block.stroke_indices = readings.front()[k].strokes;
      for (const auto& reading : readings) {
        if (reading.size() != n) continue;
        // Readings that differ elsewhere may agree on this block: its list
        // offers each string once, at its best place.
        const bool seen = std::any_of(
            block.candidates.begin(), block.candidates.end(),
            [&](const RecognitionResult::Candidate& c) { return c.text == reading[k].text; });
        if (seen) continue;
        RecognitionResult::Candidate candidate;
        candidate.text = reading[k].text;
        candidate.score = static_cast<float>(reading[k].score);
        block.candidates.push_back(std::move(candidate));
      }
      line.push_back(std::move(block));
    }
    document_.push_back(std::move(line));
    return true;
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
    return false;
  }
}

// Cuts from the back, so 5 candidates with a count of 3 keep the first three. Blocks and their
// strokes stay even when count is 0.
bool RecognitionResultImpl::FitCandidateSize(unsigned long count) {
  for (auto& line : document_) {
    for (auto& block : line) {
      if (block.candidates.size() > count) block.candidates.resize(count);
    }
  }
  return true;
}

}  // namespace hwr
}  // namespace varnel
