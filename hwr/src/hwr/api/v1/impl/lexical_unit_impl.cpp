/*
 * Makes and copies the two units a caller can attach to a recognizer: one holds a symbol list, the
 * other holds nothing. The list starts as the default set and is replaced whole by
 * DefineSymbolList. Running out of memory while storing it is reported through VARNEL_REPORT, not
 * thrown.
 */
#include "hwr/src/hwr/api/v1/impl/lexical_unit_impl.h"

#include <new>

#include "hwr/src/base/common/result.h"
#include "hwr/src/hwr/api/v1/impl/engine_impl.h"

namespace varnel {
namespace hwr {

// kDefaultPuncSet and kDefaultSymbolSet are defined with the library's other
// load-time tables (load_time_tables.cpp).

LexicalUnit* LexicalUnit::Create(const Engine* engine) {
  if (!IsEngineReady(engine)) return nullptr;
  return NewObject<LexicalUnitImpl>();
}

void LexicalUnit::Destroy(LexicalUnit* unit) { delete unit; }

// The unit has no word store: a word is taken and kept nowhere.
bool LexiconUnit::AddWord(const std::wstring& /*word*/) { return true; }

bool LexiconUnit::GetWord(int /*index*/, std::wstring* /*word*/) { return false; }

LexiconUnit* LexiconUnit::Create(const Engine* engine) {
  if (!IsEngineReady(engine)) return nullptr;
  return NewObject<LexiconUnitImpl>();
}

void LexiconUnit::Destroy(LexiconUnit* unit) { delete unit; }

LexicalUnitImpl::LexicalUnitImpl() : symbol_list_(kDefaultSymbolSet) {}

// The list is empty until the assignment fills it, so a copy that runs out of memory stays empty
// instead of holding the default set.
LexicalUnitImpl::LexicalUnitImpl(const LexicalUnitImpl& other)
    : Context<LexicalUnitImpl>(), LexicalUnit() {
  *this = other;
}

bool LexicalUnitImpl::Empty() const {
  ScopedLock lock(*this);
  return symbol_list_.empty();
}

// Takes no lock here because DefineSymbolList does.
void LexicalUnitImpl::Clear() { DefineSymbolList(kDefaultSymbolSet); }

LexicalUnitImpl& LexicalUnitImpl::operator=(const LexicalUnitImpl& other) {
  AssignmentLock lock(*this, other);
  if (lock.distinct()) {
    try {
      symbol_list_ = other.symbol_list_;
    } catch (const std::exception&) {
      VARNEL_REPORT(kOutOfMemory);
    }
  }
  return *this;
}

void LexicalUnitImpl::DefineSymbolList(const std::wstring& list) {
  ScopedLock lock(*this);
  try {
    symbol_list_ = list;
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
  }
}

// Returns a copy made under the lock, so the caller's string stays valid when another thread
// replaces the list.
std::wstring LexicalUnitImpl::symbol_list() const {
  ScopedLock lock(*this);
  return symbol_list_;
}

}  // namespace hwr
}  // namespace varnel
