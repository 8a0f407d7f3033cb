/*
 * Keeps review issues keyed by lists of character ids. Getters and setters go through Find, so
 * they share one matching rule, and the getters answer false or an empty string when nothing
 * matches. The setters change the matching issue or append a new one.
 */
#include "hwr/src/base/ink/include/ink/verify.h"

#include <algorithm>

namespace varnel {
namespace ink {

// Matches on a prefix and returns the first hit: {1, 2} finds an issue stored for {1, 2, 3}, but
// {2, 3} does not. An empty list matches the first issue there is.
Issue* Verify::Find(std::vector<int> const& ids) {
  for (Issue& issue : issues_) {
    if (issue.character_ids.size() < ids.size()) continue;
    if (std::equal(ids.begin(), ids.end(), issue.character_ids.begin())) return &issue;
  }
  return nullptr;
}

// A null issue pointer is allowed and turns the call into a plain test.
bool Verify::GetIssue(std::vector<int> const& ids, Issue** issue) {
  Issue* found = Find(ids);
  if (found == nullptr) return false;
  if (issue != nullptr) *issue = found;
  return true;
}

std::wstring Verify::GetVerifierComment(std::vector<int> const& ids) {
  Issue* found = Find(ids);
  return found != nullptr ? found->verifier_comment : std::wstring();
}

std::wstring Verify::GetVerifierComment(int id) { return GetVerifierComment(std::vector<int>{id}); }

std::wstring Verify::GetTaggerComment(std::vector<int> const& ids) {
  Issue* found = Find(ids);
  return found != nullptr ? found->tagger_comment : std::wstring();
}

bool Verify::IsComplete(std::vector<int> const& ids) {
  Issue* found = Find(ids);
  return found != nullptr && found->complete;
}

bool Verify::IsHaveIssue(std::vector<int> const& ids) { return Find(ids) != nullptr; }

// As the match is by prefix, setting {1} changes an existing {1, 2} issue instead of adding one.
void Verify::SetComplete(std::vector<int> const& ids, bool complete) {
  Issue* found = Find(ids);
  if (found != nullptr) {
    found->complete = complete;
    return;
  }
  Issue issue;
  issue.character_ids = ids;
  issue.complete = complete;
  issues_.push_back(issue);
}

void Verify::SetVerifierComment(std::vector<int> const& ids, std::wstring comment) {
  Issue* found = Find(ids);
  if (found != nullptr) {
    found->verifier_comment = std::move(comment);
    return;
  }
  Issue issue;
  issue.character_ids = ids;
  issue.verifier_comment = std::move(comment);
  issues_.push_back(issue);
}

void Verify::SetTaggerComment(std::vector<int> const& ids, std::wstring comment) {
  Issue* found = Find(ids);
  if (found != nullptr) {
    found->tagger_comment = std::move(comment);
    return;
  }
  Issue issue;
  issue.character_ids = ids;
  issue.tagger_comment = std::move(comment);
  issues_.push_back(issue);
}

}  // namespace ink
}  // namespace varnel
