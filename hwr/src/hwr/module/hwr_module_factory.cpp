/*
 * Fills a lookup table that turns a pair of names, section and module, into a newly allocated
 * pipeline module. The constructor does all the registering, and Built supplies the creator stored
 * with each key. No module object exists at that point: one is made each time CreateModule,
 * inherited from FactoryBase, runs a stored creator, and the caller then owns it.
 * TextRecognizerImpl keeps such a table as a static member, so this constructor runs while the
 * library loads.
 */
#include "hwr/src/hwr/module/hwr_module_factory.h"

#include <boost/functional/factory.hpp>

#include "hwr/src/hwr/character_segmenter/segmenters.h"
#include "hwr/src/hwr/feature_extractor/charwidth.h"
#include "hwr/src/hwr/feature_extractor/closedshape.h"
#include "hwr/src/hwr/feature_extractor/crosspoint.h"
#include "hwr/src/hwr/feature_extractor/english_baseline.h"
#include "hwr/src/hwr/feature_extractor/line_features.h"
#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/feature_extractor/overlap.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/slope.h"
#include "hwr/src/hwr/feature_extractor/stroke_features.h"
#include "hwr/src/hwr/feature_extractor/tracelength.h"
#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"
#include "hwr/src/hwr/line_segmenter/cursive_line_segmenter.h"
#include "hwr/src/hwr/line_segmenter/rf_line_segmenter.h"
#include "hwr/src/hwr/preprocessor/backup_trace.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/redirection_stroke.h"
#include "hwr/src/hwr/preprocessor/skew_correction.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"
#include "hwr/src/hwr/recognizer/multi/multi_recognizer.h"
#include "hwr/src/hwr/recognizer/quillo_recognizer.h"
#include "hwr/src/hwr/recognizer/thai/thai_recognizer.h"
#include "hwr/src/hwr/recognizer/vantor/vantor.h"
#include "hwr/src/hwr/search/basic_optimal_path.h"
#include "hwr/src/hwr/search/cyrillic_optimal_path.h"
#include "hwr/src/hwr/search/greek_optimal_path.h"
#include "hwr/src/hwr/search/hebrew_optimal_path.h"
#include "hwr/src/hwr/search/latin_optimal_path.h"
#include "hwr/src/hwr/search/thai_optimal_path.h"
#include "hwr/src/hwr/sentence_searcher/hwrlm_searcher.h"
#include "hwr/src/tarvo/wrapper/tarvo.h"

namespace varnel {
namespace hwr {
namespace {

// The creator of a built module class: a new value-initialised object.
template <class C>
FactoryBase<ModuleBase>::Creator Built() {
  // C must be a complete, concrete class with a default constructor, which is why the module
  // headers are included above. The creator returns the new C* as a ModuleBase*, so this compiles
  // only when C derives from ModuleBase publicly and unambiguously.
  return boost::factory<C*>();
}

}  // namespace

// Register keeps the first creator of a key and drops a later one without any report, so an entry
// that reuses a section and name has no effect. With distinct keys the order of the calls does not
// matter, as the table is a std::map sorted by section, then name.
HwrModuleFactory::HwrModuleFactory() {
  // Character segmenters.
  Register("CharacterSegmenter", "DigitMakeMatrix", Built<DigitMakeMatrix>());
  // The section has to match the stage interface the class implements. ModuleManager::AddModule
  // casts the ModuleBase pointer to its element type with an unchecked static_cast, so a class
  // listed under the wrong section would compile and then misbehave when used.
  Register("CharacterSegmenter", "MakeMatrix", Built<MakeMatrix>());
  Register("CharacterSegmenter", "MakePart", Built<MakePart>());
  Register("CharacterSegmenter", "SortPart", Built<SortPart>());
  // Feature extractors.
  Register("FeatureExtractor", "DigitDot", Built<DigitDot>());
  // Names are compared byte for byte, so the spelling here is the one callers must use; correcting
  // "Threadhold" would make lookups of the present name throw. The variant with the Digit prefix
  // is a key of its own, with no fallback to "SpaceWidthThreadhold".
  Register("FeatureExtractor", "DigitSpaceWidthThreadhold", Built<DigitSpaceWidthThreadhold>());
  Register("FeatureExtractor", "EnglishBaseLine", Built<EnglishBaseLine>());
  Register("FeatureExtractor", "BaseApartLength", Built<BaseApartLength>());
  Register("FeatureExtractor", "BaseLine", Built<BaseLine>());
  Register("FeatureExtractor", "CharWidth", Built<CharWidth>());
  Register("FeatureExtractor", "ClosedShape", Built<ClosedShape>());
  Register("FeatureExtractor", "CorpusLine", Built<CorpusLine>());
  Register("FeatureExtractor", "CrossPoint", Built<CrossPoint>());
  Register("FeatureExtractor", "LocalMinMaxima", Built<LocalMinMaxima>());
  Register("FeatureExtractor", "MainSub", Built<MainSub>());
  Register("FeatureExtractor", "NormalizeValue", Built<NormalizeValue>());
  Register("FeatureExtractor", "OverLap", Built<OverLap>());
  Register("FeatureExtractor", "OverLapValue", Built<OverLapValue>());
  Register("FeatureExtractor", "SegmentBound", Built<SegmentBound>());
  Register("FeatureExtractor", "Slope", Built<Slope>());
  Register("FeatureExtractor", "SlopeStroke", Built<SlopeStroke>());
  Register("FeatureExtractor", "SpaceWidthThreadhold", Built<SpaceWidthThreadhold>());
  Register("FeatureExtractor", "TraceLength", Built<TraceLength>());
  // Line segmenters.
  Register("LineSegmenter", "BasicLineSegmenter", Built<BasicLineSegmenter>());
  Register("LineSegmenter", "CursiveLineSegmenter", Built<CursiveLineSegmenter>());
  Register("LineSegmenter", "RfLineSegmenter", Built<RfLineSegmenter>());
  // Preprocessors.
  Register("Preprocessor", "SkewCorrection", Built<english::SkewCorrection>());
  Register("Preprocessor", "HistogramSkewCorrection", Built<HistogramSkewCorrection>());
  // The key leaves out the english namespace of the class, so a SlantCorrection from another
  // namespace would need a different name in this section.
  Register("Preprocessor", "SlantCorrection", Built<english::SlantCorrection>());
  // The position here says nothing about run order, which follows the order of adding to a
  // manager. FindBackupMapper returns null until BackupTrace has run on the line, so a chain that
  // needs the point mapping adds it ahead of the steps that change points.
  Register("Preprocessor", "BackupTrace", Built<BackupTrace>());
  Register("Preprocessor", "CleanUp", Built<CleanUp>());
  Register("Preprocessor", "NormalizeSpace", Built<NormalizeSpace>());
  Register("Preprocessor", "NormalizeTimeSpace", Built<NormalizeTimeSpace>());
  Register("Preprocessor", "RedirectionStroke", Built<RedirectionStroke>());
  // Recognizers.
  Register("Recognizer", "Tarvo", Built<Tarvo>());
  // LatticeRecognizer derives from ModuleBase beside Recognizer, not from it, so a class that
  // implements only LatticeRecognizer must not be added to a RecognizerManager.
  Register("Recognizer", "MultiRecognizer", Built<MultiRecognizer>());
  Register("Recognizer", "CyrillicVantor", Built<CyrillicVantor>());
  Register("Recognizer", "GreekVantor", Built<GreekVantor>());
  Register("Recognizer", "LatinVantor", Built<LatinVantor>());
  Register("Recognizer", "Vantor", Built<Vantor>());
  // Sentence searcher.
  Register("SentenceSearcher", "HwrlmSearcher", Built<HwrlmSearcher>());
  // Word searchers.
  Register("WordSearcher", "CyrillicOptimalPath", Built<CyrillicOptimalPath>());
  Register("WordSearcher", "GreekOptimalPath", Built<GreekOptimalPath>());
  Register("WordSearcher", "HebrewOptimalPath", Built<HebrewOptimalPath>());
  Register("WordSearcher", "LatinOptimalPath", Built<LatinOptimalPath>());
  Register("WordSearcher", "BasicOptimalPath", Built<BasicOptimalPath>());
  // Thai group.
  Register("CharacterSegmenter", "ThaiMakeMatrix", Built<ThaiMakeMatrix>());
  // These join the same sections as the entries above: "ThaiRecognizer", for example, sorts
  // between "Tarvo" and "Vantor".
  Register("CharacterSegmenter", "ThaiMakePart", Built<ThaiMakePart>());
  Register("FeatureExtractor", "ThaiBaseLine", Built<ThaiBaseLine>());
  Register("Recognizer", "ThaiRecognizer", Built<ThaiRecognizer>());
  Register("WordSearcher", "ThaiOptimalPath", Built<ThaiOptimalPath>());
  // Outside recognition engine.
  Register("Recognizer", "QuilloRecognizer", Built<QuilloRecognizer>());
}

}  // namespace hwr
}  // namespace varnel
