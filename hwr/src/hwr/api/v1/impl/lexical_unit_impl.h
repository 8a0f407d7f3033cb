/*
 * Declares the symbol-list unit and the lexicon unit behind the public interfaces. The recognizer
 * attaches its own copy of either and reads the symbol list from that copy while compiling, so a
 * later change to the caller's unit needs a new Attach and Compile to take effect.
 */
#ifndef HWR_SRC_HWR_API_V1_IMPL_LEXICAL_UNIT_IMPL_H
#define HWR_SRC_HWR_API_V1_IMPL_LEXICAL_UNIT_IMPL_H

#include <string>

#include "hwr/src/hwr/api/v1/impl/context.h"
#include "hwr/src/hwr/api/v1/lexical_unit.h"

namespace varnel {
namespace hwr {

class LexicalUnitImpl : public Context<LexicalUnitImpl>, public LexicalUnit {
 public:
  // The symbols the recognizers may return when the caller gives none (39
  // characters, in their stored order).
  static const std::wstring kDefaultSymbolSet;
  // "?.,!@-".
  static const std::wstring kDefaultPuncSet;

  LexicalUnitImpl();
  LexicalUnitImpl(const LexicalUnitImpl& other);
  ~LexicalUnitImpl() override = default;

  bool Empty() const override;
  void Clear() override;
  LexicalUnitImpl& operator=(const LexicalUnitImpl& other) override;
  void DefineSymbolList(const std::wstring& list) override;

  std::wstring symbol_list() const;

 private:
  std::wstring symbol_list_;
};

// Carries no state: the recognizer looks only at whether one is attached. Copying and clearing
// therefore have nothing to do, and Empty is false even for a new unit.
class LexiconUnitImpl : public Context<LexiconUnitImpl>, public LexiconUnit {
 public:
  LexiconUnitImpl() = default;
  LexiconUnitImpl(const LexiconUnitImpl& other) : Context<LexiconUnitImpl>(), LexiconUnit() {
    *this = other;
  }
  ~LexiconUnitImpl() override = default;

  bool Empty() const override { return false; }
  void Clear() override {}
  LexiconUnitImpl& operator=(const LexiconUnitImpl& /*other*/) override { return *this; }
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_IMPL_LEXICAL_UNIT_IMPL_H
