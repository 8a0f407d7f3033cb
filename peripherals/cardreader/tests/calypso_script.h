// Scriptable Calypso card and SAM behaviour for tests: replies chosen by the
// instruction byte, every command recorded.
#ifndef PERIPHERALS_CARDREADER_TESTS_CALYPSO_SCRIPT_H
#define PERIPHERALS_CARDREADER_TESTS_CALYPSO_SCRIPT_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cardreader::test {

using Bytes = std::vector<uint8_t>;

class ApduScript {
 public:
  // Reply for an instruction; queued replies are used once each, in order,
  // before the standing reply.
  void On(uint8_t ins, const Bytes& reply) { standing_[ins] = reply; }
  void Next(uint8_t ins, const Bytes& reply) { queued_[ins].push_back(reply); }
  // Reply for an instruction that depends on the whole command: `ok` for
  // exactly `accepted`, `refused` for any other (as a SAM answers a
  // signature it checks).
  void Check(uint8_t ins, const Bytes& accepted, const Bytes& ok, const Bytes& refused) {
    checks_[ins] = {accepted, ok, refused};
  }
  Bytes Answer(const Bytes& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    commands_.push_back(cmd);
    if (cmd.size() < 2) return {0x67, 0x00};
    const uint8_t ins = cmd[1];
    auto q = queued_.find(ins);
    if (q != queued_.end() && !q->second.empty()) {
      Bytes r = q->second.front();
      q->second.pop_front();
      return r;
    }
    auto c = checks_.find(ins);
    if (c != checks_.end()) return cmd == c->second.accepted ? c->second.ok : c->second.refused;
    auto s = standing_.find(ins);
    return s != standing_.end() ? s->second : Bytes{0x6D, 0x00};
  }
  std::vector<Bytes> Commands() {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    commands_.clear();
  }
  std::function<Bytes(const Bytes&)> Handler() {
    return [this](const Bytes& c) { return Answer(c); };
  }

 private:
  struct CheckRule {
    Bytes accepted, ok, refused;
  };
  std::mutex mu_;
  std::map<uint8_t, CheckRule> checks_;
  std::map<uint8_t, Bytes> standing_;
  std::map<uint8_t, std::deque<Bytes>> queued_;
  std::vector<Bytes> commands_;
};

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace cardreader::test

#endif  // PERIPHERALS_CARDREADER_TESTS_CALYPSO_SCRIPT_H
