// The sentence searcher that ranks a line's readings with the handwriting
// language model: it hands the resource files "HwrlmSearcher/word.dict" and
// "HwrlmSearcher/word.hlm" to the language model, and for every line turns
// the line lattice into a Lattice, lets the model find its best paths and
// writes each path back as a sentence of word candidates.
#ifndef HWR_SRC_HWR_SENTENCE_SEARCHER_HWRLM_SEARCHER_H
#define HWR_SRC_HWR_SENTENCE_SEARCHER_HWRLM_SEARCHER_H

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/lm/hwrlm_handler.h"

namespace varnel {
namespace hwr {

class HwrlmSearcher : public SentenceSearcher, private boost::noncopyable {
 public:
  using BlockTable = hwrlm::ResourceBlockTable;
  using Blocks = std::vector<boost::shared_ptr<DataBlockElementBase>>;

  // Creates the handler; nothing is loaded.
  HwrlmSearcher();
  // Deletes the handler, then releases the held blocks.
  ~HwrlmSearcher() override;

  // Writes the sentences of the line, best first: one per language-model
  // path (at most the setting's candidate count), each word of a path's
  // tokens a candidate with the path's score and the token's strokes; a
  // sentence equal in its word texts to an earlier one is dropped. Returns
  // kFailure (output empty) when the lattice cannot be built, the language
  // model fails, or the searcher has no setting.
  Result Run(const LineLattice& lattices, Readings* sentences) override;

  // Stores the setting and the resource data, then loads the dictionary and
  // the model of the setting's locale into the language model. kFailure
  // when either file is missing or the language model refuses them; the
  // blocks taken so far stay held.
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;

  // Looks `name` up in `resource_data`; when present, appends its bytes to
  // `blocks` and records {start, size cut to 32 bits} under the name in
  // `table` (an existing record stays). False when the name is missing or its
  // bytes cannot be obtained.
  bool AddResourceBlock(const ResourceData& resource_data, const char* name, BlockTable* table,
                        Blocks* blocks);

  // The blocks held for the language model.
  const Blocks& blocks() const { return blocks_; }

 private:
  hwrlm::HwrlmHandler* handler_ = nullptr;  // owned
  Blocks blocks_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SENTENCE_SEARCHER_HWRLM_SEARCHER_H
