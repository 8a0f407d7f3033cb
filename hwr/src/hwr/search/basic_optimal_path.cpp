/*
 * Finds the best-scored spellings of one block by growing paths cell by cell through the lattice.
 * Search seeds an open list with InitializePaths, then hands ExpandPath and PrunePaths to the
 * best-first loop as callbacks; the closed list then goes through RescorePaths and MakeCandidates.
 * A path carries its own texts, score sums and counts, so an extension builds on those instead of
 * starting again from segment 0. Subclasses change the ranking through the virtual steps, above
 * all ScoreWord.
 */
#include "hwr/src/hwr/search/basic_optimal_path.h"

#include <algorithm>
#include <utility>

namespace varnel {
namespace hwr {

using word_searcher::Link;
using word_searcher::Path;
using word_searcher::Segment;

BasicOptimalPath::~BasicOptimalPath() = default;

LocaleCode::IsoCode BasicOptimalPath::Language() const {
  return setting_ ? setting_->locale : LocaleCode::kNoLocale;
}

// The settings must be stored before this call, because Language() reads them here and yields
// kNoLocale without them. A second parser is added without its language being set.
void BasicOptimalPath::AddSyntaxParser(SyntaxParser* parser) {
  parsers_.AddModule(parser);
  if (parsers_.Size() == 1) parsers_.modules.front()->SetLanguage(Language(), 0);
}

Result BasicOptimalPath::Search(const Lattice& lattice, std::vector<Candidate>* words) {
  if (lattice.n == 0) return kInvalidArgument;
  PathList open;
  PathList closed;
  Result result = InitializePaths(lattice, &open);
  if (result != kSuccess) return result;
  result = word_searcher::RunBestFirst(
      &open, &closed, pathBetter,
      [&](PathList::IterList best) { return ExpandPath(lattice, best, &open); },
      [&]() { return PrunePaths(&open); });
  if (result != kSuccess) return result;
  result = RescorePaths(lattice, &closed);
  if (result != kSuccess) return result;
  return MakeCandidates(lattice, closed, words);
}

Result BasicOptimalPath::InitializePaths(const Lattice& lattice, PathList* open) {
  const uint64_t n = lattice.n;
  for (uint64_t i = 0; i < n; ++i) {
    const RecoBlock& cell = lattice.At(0, i);
    for (size_t j = 0; j < cell.candidates.size(); ++j) {
      const Candidate& candidate = cell.candidates[j];
      Path* path = open->EmplaceBack();
      path->links.PushBack(Link(0, i, j));
      Segment* word = path->segments.EmplaceBack();
      word->text = candidate.text;
      // Count, sum and complete flag are set before ScoreWord, which adds to the sum and divides
      // by the count.
      word->candidate_count = 1;
      word->score_sum = 0.0;
      path->complete = i == n - 1;
      path->closed_score = 0.0;
      word->score = ScoreWord(path->complete, word, candidate.score);
      path->score = word->score;
    }
  }
  return open->Empty() ? kInvalidArgument : kSuccess;
}

Result BasicOptimalPath::ExpandPath(const Lattice& lattice, PathList::IterList position,
                                    PathList* open) {
  const uint64_t n = lattice.n;
  // The path leaves the open list; it is kept aside (not copied) as the base
  // of its extensions.
  PathList taken;
  // Extensions are appended to `open` while `base` is still being read, so the base lives in a
  // list of its own until the method returns.
  taken.MoveBack(*open, position);
  const Path& base = taken.Front();
  const Link& last_link = base.links.Back();
  const uint64_t next = last_link.last + 1;
  // A path ending at segment n - 1 has nothing left to cover and is dropped along with `taken`.
  if (next >= n) return kSuccess;
  const RecoBlock& last_cell = lattice.At(last_link.first, last_link.last);
  const std::wstring& base_text = base.segments.Back().text;

  // One template serves all extensions: `link` refers into it, so changing its end or candidate
  // changes what the next EmplaceBack copies.
  Path templ(base);
  templ.links.PushBack(Link(next, 0, 0));
  Link& link = templ.links.Back();
  // With n = 4 and a path ending at segment 1, the cells are (2, 2) and (2, 3); only the second
  // completes a path.
  for (uint64_t e = next; e < n; ++e) {
    const RecoBlock& cell = lattice.At(next, e);
    if (cell.candidates.empty()) continue;
    link.last = e;
    const bool complete = e == n - 1;
    const int32_t boundary = GetWordBoundary(last_cell, cell);
    if (cell.candidates.empty()) continue;
    const bool split = IsWordBoundary(boundary, base_text);
    for (size_t k = 0; k < cell.candidates.size(); ++k) {
      const Candidate& candidate = cell.candidates[k];
      link.candidate = k;
      Path* copy = open->EmplaceBack(templ);
      copy->complete = complete;
      Segment& word = copy->segments.Back();
      // Text and count change before scoring, since ScoreWord divides by the count and overrides
      // may read the text.
      word.text += candidate.text;
      word.candidate_count += 1;
      word.score = ScoreWord(complete, &word, candidate.score);
      // The path score is the mean over its words: one closed at 70 and a current one at 50 give
      // (50 + 70) / 2 = 60.
      copy->score = (word.score + copy->closed_score) / static_cast<double>(copy->segments.Size());
      // The split variant starts from the template, not from `copy`, whose last word already
      // contains the candidate.
      if (split) {
        // The current word is closed and the candidate starts a new one.
        Path* other = open->EmplaceBack(templ);
        other->complete = complete;
        Segment& closed_word = other->segments.Back();
        // Adding 0.0 with the count unchanged leaves an averaged score as it was.
        closed_word.score = ScoreWord(complete, &closed_word, 0.0);
        other->closed_score += closed_word.score;
        Segment* fresh = other->segments.EmplaceBack();
        fresh->text = candidate.text;
        fresh->candidate_count = 1;
        fresh->score = ScoreWord(complete, fresh, candidate.score);
        other->score =
            (fresh->score + other->closed_score) / static_cast<double>(other->segments.Size());
      }
    }
  }
  return kSuccess;
}

int32_t BasicOptimalPath::GetWordBoundary(const RecoBlock& /*last*/, const RecoBlock& /*next*/) {
  return 0;
}

bool BasicOptimalPath::IsWordBoundary(int32_t value, const std::wstring& /*word*/) {
  return value != 0;
}

// Scores of 80 and then 60 give 80 / 1 = 80 and 140 / 2 = 70. The caller must already have counted
// the new character.
double BasicOptimalPath::ScoreWord(bool /*complete*/, Segment* word, double score) {
  word->score_sum += score;
  return word->score_sum / static_cast<double>(word->candidate_count);
}

Result BasicOptimalPath::RescorePaths(const Lattice& /*lattice*/, PathList* /*closed*/) {
  return kSuccess;
}

Result BasicOptimalPath::MakeCandidates(const Lattice& lattice, const PathList& closed,
                                        std::vector<Candidate>* words) {
  // `words` may hold entries from before this call; this marks where the new ones start.
  const size_t first = words->size();
  for (PathList::IterList path = closed.begin(); path != closed.end(); ++path) {
    Candidate candidate;
    candidate.text = word_searcher::JoinSegmentTexts(*path);
    candidate.score = path->score;
    const Link& last = path->links.Back();
    const RecoBlock& cell = lattice.At(last.first, last.last);
    // The stroke count is the last stroke index of the word's last cell (0
    // when the cell carries none), read as a signed 32-bit value.
    candidate.stroke_count =
        cell.strokes.empty() ? 0 : static_cast<int64_t>(static_cast<int32_t>(cell.strokes.back()));
    words->push_back(std::move(candidate));
  }
  word_searcher::KeepBestDistinct(words, first);
  return kSuccess;
}

// Uses the same comparison as the search loop, so both rank paths alike.
Result BasicOptimalPath::PrunePaths(PathList* open) {
  word_searcher::PruneOpenPaths(open, pathBetter);
  return kSuccess;
}

std::vector<std::wstring> SplitChunks(const std::wstring& text) {
  std::vector<std::wstring> chunks;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == L' ') ++at;
    size_t end = at;
    while (end < text.size() && text[end] != L' ') ++end;
    // Trailing spaces leave `at` equal to `end`, so no empty chunk is added: " ab  c " gives "ab"
    // and "c".
    if (end > at) chunks.emplace_back(text, at, end - at);
    at = end;
  }
  return chunks;
}

}  // namespace hwr
}  // namespace varnel
