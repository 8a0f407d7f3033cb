/*
 * Checks, stores, serialises and walks an automaton whose transitions and token flags sit in two
 * row-major tables indexed alike by state and class. Load parses into local vectors and hands them
 * to Assign as its last step, so a rejected block changes nothing. Save writes the layout Load
 * reads: magic, version, both counts, transition targets, token flags, final flags. Tokenize
 * advances through Next, whose bounds checks also cover its own lookup in the flag table.
 */
#include "hwr/src/cursive/searcher/search_acceptor.h"

#include <cstring>
#include <utility>

namespace varnel {
namespace hwr {
namespace cursive {

bool SearchAcceptor::Assign(uint32_t states, uint32_t classes, std::vector<int32_t> next,
                            std::vector<uint8_t> tokenize, std::vector<uint8_t> final_states) {
  // The product is taken in 64 bits; in 32 bits two large counts could wrap to a small number that
  // matches the vectors.
  const uint64_t cells = static_cast<uint64_t>(states) * classes;
  if (next.size() != cells || tokenize.size() != cells || final_states.size() != states) {
    return false;
  }
  states_ = states;
  classes_ = classes;
  next_ = std::move(next);
  tokenize_ = std::move(tokenize);
  final_ = std::move(final_states);
  return true;
}

namespace {

constexpr char kAcceptorMagic[] = "search_acceptor";
// Minus 1 drops the terminating zero, so 15 bytes are compared and written.
constexpr size_t kAcceptorMagicSize = sizeof(kAcceptorMagic) - 1;
constexpr uint32_t kAcceptorVersion = 1;

// Little-endian reader over a fixed block; every read checks the bytes left.
struct AcceptorReader {
  const unsigned char* at;
  size_t left;

  bool U32(uint32_t* v) {
    if (left < 4) return false;
    *v = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    at += 4;
    left -= 4;
    return true;
  }
  bool U8(uint8_t* v) {
    if (left < 1) return false;
    *v = *at++;
    --left;
    return true;
  }
};

void AcceptorPutU32(std::string* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<char>((v >> (8 * k)) & 0xffu));
}

}  // namespace

bool SearchAcceptor::Load(const void* data, size_t size) {
  if (data == nullptr || size < kAcceptorMagicSize) return false;
  if (std::memcmp(data, kAcceptorMagic, kAcceptorMagicSize) != 0) return false;
  AcceptorReader in{static_cast<const unsigned char*>(data) + kAcceptorMagicSize,
                    size - kAcceptorMagicSize};
  uint32_t version = 0;
  uint32_t states = 0;
  uint32_t classes = 0;
  if (!in.U32(&version) || version != kAcceptorVersion) return false;
  if (!in.U32(&states) || !in.U32(&classes)) return false;
  if (states < 1 || states > kMaxStates || classes < 1 || classes > kMaxClasses) return false;
  // With 2 states and 3 classes there are 6 cells, so exactly 24 + 6 + 2 = 32 bytes must follow
  // the counts; trailing bytes are refused as well.
  const uint64_t cells = static_cast<uint64_t>(states) * classes;
  // The sizes must match the block before anything is allocated.
  if (cells > kMaxCells || in.left != cells * 4 + cells + states) return false;
  std::vector<int32_t> next(cells);
  for (uint64_t k = 0; k < cells; ++k) {
    uint32_t raw = 0;
    // The result can be ignored here and in the flag loops because the size check has already
    // counted these bytes.
    in.U32(&raw);
    const int32_t to = static_cast<int32_t>(raw);
    if (to >= 0 && static_cast<uint32_t>(to) >= states) return false;
    // Every negative target becomes -1, so saving a loaded automaton writes one single form of
    // rejection.
    next[k] = to < 0 ? -1 : to;
  }
  std::vector<uint8_t> tokenize(cells);
  for (uint64_t k = 0; k < cells; ++k) {
    in.U8(&tokenize[k]);
    if (tokenize[k] > 1) return false;
  }
  std::vector<uint8_t> finals(states);
  for (uint32_t k = 0; k < states; ++k) {
    in.U8(&finals[k]);
    if (finals[k] > 1) return false;
  }
  return Assign(states, classes, std::move(next), std::move(tokenize), std::move(finals));
}

std::string SearchAcceptor::Save() const {
  std::string out(kAcceptorMagic, kAcceptorMagicSize);
  AcceptorPutU32(&out, kAcceptorVersion);
  AcceptorPutU32(&out, states_);
  AcceptorPutU32(&out, classes_);
  for (int32_t to : next_) AcceptorPutU32(&out, static_cast<uint32_t>(to));
  for (uint8_t flag : tokenize_) out.push_back(static_cast<char>(flag));
  for (uint8_t flag : final_) out.push_back(static_cast<char>(flag));
  return out;
}

int32_t SearchAcceptor::Next(int64_t state, int64_t cls) const {
  if (state < 0 || state >= static_cast<int64_t>(states_)) return -1;
  if (cls < 0 || cls >= static_cast<int64_t>(classes_)) return -1;
  const int32_t to = next_[static_cast<size_t>(state) * classes_ + static_cast<size_t>(cls)];
  // Assign checks table sizes but not targets, so a target beyond the last state is turned into a
  // rejection here.
  if (to < 0 || static_cast<uint32_t>(to) >= states_) return -1;
  return to;
}

Result SearchAcceptor::Tokenize(const std::vector<unsigned int>& classes, int first, int end,
                                std::vector<unsigned int>* ends) const {
  const int64_t size = static_cast<int64_t>(classes.size());
  // A negative end gives an empty walk, not a walk to the end of the list.
  int64_t stop = end < 0 ? 0 : end;
  if (stop > size) stop = size;
  int64_t state = 0;
  for (int64_t pos = first < 0 ? 0 : first; pos < stop; ++pos) {
    const int32_t to = Next(state, classes[static_cast<size_t>(pos)]);
    if (to < 0) {
      return _ParseResultWithLogging(kFailure, kLogError, "search_acceptor", __LINE__, "Tokenize");
    }
    // The flag belongs to the state being left, so it is read before state advances.
    if (tokenize_[static_cast<size_t>(state) * classes_ + classes[static_cast<size_t>(pos)]] != 0) {
      ends->push_back(static_cast<unsigned int>(pos));
    }
    state = to;
  }
  // The stop is appended even for an empty walk. Three accepted classes with a tokenizing
  // transition at position 1 alone give 1, 3.
  ends->push_back(static_cast<unsigned int>(stop));
  return kSuccess;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
