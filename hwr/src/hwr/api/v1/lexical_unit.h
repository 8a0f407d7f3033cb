// Caller vocabulary for the text recognizer: the lexical unit carries a list
// of symbol characters; the lexicon unit is the place of a user word list and
// stores nothing.
#ifndef HWR_SRC_HWR_API_V1_LEXICAL_UNIT_H
#define HWR_SRC_HWR_API_V1_LEXICAL_UNIT_H

#include <string>

#include "hwr/src/hwr/api/v1/engine.h"

namespace varnel {
namespace hwr {

class LexicalUnit {
 public:
  virtual ~LexicalUnit() = default;
  // True when the symbol list is empty.
  virtual bool Empty() const = 0;
  // Restores the default symbol set.
  virtual void Clear() = 0;
  virtual void DefineSymbolList(const std::wstring& list) = 0;
  virtual void DefineRegex() {}

  static LexicalUnit* Create(const Engine* engine);
  static void Destroy(LexicalUnit* unit);
};

class LexiconUnit {
 public:
  virtual ~LexiconUnit() = default;
  virtual bool Empty() const = 0;
  virtual void Clear() = 0;
  // The unit keeps no words: AddWord stores nothing and answers true;
  // Compile and IsCompiled answer true (also before any Compile),
  // GetWordCount 0 (also after AddWord), and GetWord false, leaving `word`
  // as it was.
  virtual bool AddWord(const std::wstring& word);
  virtual bool Compile() { return true; }
  virtual bool IsCompiled() { return true; }
  virtual int GetWordCount() { return 0; }
  virtual bool GetWord(int index, std::wstring* word);

  static LexiconUnit* Create(const Engine* engine);
  static void Destroy(LexiconUnit* unit);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_LEXICAL_UNIT_H
