// Verification record of an ink block: remarks of the tagger and of the
// verifier, and a completion flag, per group of character ids.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_VERIFY_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_VERIFY_H_

#include <string>
#include <vector>

namespace varnel {
namespace ink {

struct Issue {
  Issue() = default;
  Issue(Issue const&) = default;
  Issue& operator=(Issue const&) = default;

  bool complete = false;
  std::vector<int> character_ids;
  std::wstring tagger_comment;    // comment type 1 in the XML format
  std::wstring verifier_comment;  // comment type 0 in the XML format
};

class Verify {
 public:
  using const_iterator = std::vector<Issue>::const_iterator;

  explicit Verify(int number) : number_(number) {}
  ~Verify() = default;

  const_iterator IssueBegin() const { return issues_.begin(); }
  const_iterator IssueEnd() const { return issues_.end(); }
  int GetNumber() const { return number_; }

  // The matching issue is the first one whose ids begin with `ids` (an
  // issue with fewer ids than sought never matches). On a match `*issue`
  // points into the record.
  bool GetIssue(std::vector<int> const& ids, Issue** issue);
  std::wstring GetVerifierComment(std::vector<int> const& ids);
  std::wstring GetVerifierComment(int id);
  std::wstring GetTaggerComment(std::vector<int> const& ids);
  bool IsComplete(std::vector<int> const& ids);
  bool IsHaveIssue(std::vector<int> const& ids);
  // The setters change the matching issue, or append a new one.
  void SetComplete(std::vector<int> const& ids, bool complete);
  void SetVerifierComment(std::vector<int> const& ids, std::wstring comment);
  void SetTaggerComment(std::vector<int> const& ids, std::wstring comment);
  void AddIssue(Issue const& issue) { issues_.push_back(issue); }

 private:
  Verify(Verify const&) = delete;
  Verify& operator=(Verify const&) = delete;
  Issue* Find(std::vector<int> const& ids);

  int number_;
  std::vector<Issue> issues_;
};

}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_VERIFY_H_
