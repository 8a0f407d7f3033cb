// Tables the core library builds when it is loaded and destroys at unload.
// They are defined in this one file so that they are built in this order and
// destroyed in the reverse one.
#include "hwr/src/hwr/load_time_tables.h"

#include "hwr/src/hwr/api/v1/impl/lexical_unit_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"

std::wstring gTarvoCharacterSet;
// Built right after the character set, so destroyed right before it.
std::vector<varnel::TriangularMatrix<varnel::hwr::RecoBlock>> gTarvoBlockLattices;

const double gTarvoScoreDefaults[2] = {varnel::hwr::Candidate::kInf, 5000.0};

namespace varnel {
namespace hwr {

const std::wstring LexicalUnitImpl::kDefaultPuncSet = L"?.,!@-";
const std::wstring LexicalUnitImpl::kDefaultSymbolSet =
    L"!\"#$%&'()*+,-./:;<=>?@[]^_`|~{}\\\u00A1\u00AB\u00BB\u00BF\u20AC\u201E\u20AB";

HwrModuleFactory TextRecognizerImpl::kHwrModuleFactory;

}  // namespace hwr
}  // namespace varnel

const std::wstring gEnglishContractions[kEnglishContractionCount] = {
    L"'s", L"", L"n't", L"", L"'m", L"am", L"'re", L"are", L"'ve", L"have", L"'ll", L"will",
    L"'d", L"would"};
