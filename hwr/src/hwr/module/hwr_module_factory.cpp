#include "hwr/src/hwr/module/hwr_module_factory.h"

#include "hwr/src/hwr/feature_extractor/feature_registry.h"
#include "hwr/src/hwr/preprocessor/preprocessor_registry.h"

#include <boost/functional/factory.hpp>

namespace varnel {
namespace hwr {
namespace {

// A module class enters the table as `boost::factory<Class*>()` (value
// initialised object) once it is part of the build; until then its name is
// registered with an empty creator.
FactoryBase<ModuleBase>::Creator NotBuilt() { return {}; }

}  // namespace

HwrModuleFactory::HwrModuleFactory() {
  // Character segmenters.
  Register("CharacterSegmenter", "DigitMakeMatrix", NotBuilt());
  Register("CharacterSegmenter", "MakeMatrix", NotBuilt());
  Register("CharacterSegmenter", "MakePart", NotBuilt());
  Register("CharacterSegmenter", "SortPart", NotBuilt());
  // Feature extractors.
  Register("FeatureExtractor", "DigitDot", NotBuilt());
  Register("FeatureExtractor", "DigitSpaceWidthThreadhold", NotBuilt());
  Register("FeatureExtractor", "EnglishBaseLine", NotBuilt());
  Register("FeatureExtractor", "BaseApartLength", NotBuilt());
  Register("FeatureExtractor", "BaseLine", NotBuilt());
  Register("FeatureExtractor", "CharWidth", NotBuilt());
  Register("FeatureExtractor", "ClosedShape", FeatureExtractorCreator("ClosedShape"));
  Register("FeatureExtractor", "CorpusLine", NotBuilt());
  Register("FeatureExtractor", "CrossPoint", FeatureExtractorCreator("CrossPoint"));
  Register("FeatureExtractor", "LocalMinMaxima", NotBuilt());
  Register("FeatureExtractor", "MainSub", NotBuilt());
  Register("FeatureExtractor", "NormalizeValue", FeatureExtractorCreator("NormalizeValue"));
  Register("FeatureExtractor", "OverLap", FeatureExtractorCreator("OverLap"));
  Register("FeatureExtractor", "OverLapValue", NotBuilt());
  Register("FeatureExtractor", "SegmentBound", FeatureExtractorCreator("SegmentBound"));
  Register("FeatureExtractor", "Slope", FeatureExtractorCreator("Slope"));
  Register("FeatureExtractor", "SlopeStroke", NotBuilt());
  Register("FeatureExtractor", "SpaceWidthThreadhold", NotBuilt());
  Register("FeatureExtractor", "TraceLength", FeatureExtractorCreator("TraceLength"));
  // Line segmenters.
  Register("LineSegmenter", "BasicLineSegmenter", NotBuilt());
  Register("LineSegmenter", "CursiveLineSegmenter", NotBuilt());
  Register("LineSegmenter", "RfLineSegmenter", NotBuilt());
  // Preprocessors.
  Register("Preprocessor", "SkewCorrection", NotBuilt());
  Register("Preprocessor", "HistogramSkewCorrection", PreprocessorCreator("HistogramSkewCorrection"));
  Register("Preprocessor", "SlantCorrection", PreprocessorCreator("SlantCorrection"));
  Register("Preprocessor", "BackupTrace", PreprocessorCreator("BackupTrace"));
  Register("Preprocessor", "CleanUp", PreprocessorCreator("CleanUp"));
  Register("Preprocessor", "NormalizeSpace", PreprocessorCreator("NormalizeSpace"));
  Register("Preprocessor", "NormalizeTimeSpace", PreprocessorCreator("NormalizeTimeSpace"));
  Register("Preprocessor", "RedirectionStroke", PreprocessorCreator("RedirectionStroke"));
  // Recognizers.
  Register("Recognizer", "Tarvo", NotBuilt());
  Register("Recognizer", "MultiRecognizer", NotBuilt());
  Register("Recognizer", "CyrillicVantor", NotBuilt());
  Register("Recognizer", "GreekVantor", NotBuilt());
  Register("Recognizer", "LatinVantor", NotBuilt());
  Register("Recognizer", "Vantor", NotBuilt());
  // Sentence searcher.
  Register("SentenceSearcher", "HwrlmSearcher", NotBuilt());
  // Word searchers.
  Register("WordSearcher", "CyrillicOptimalPath", NotBuilt());
  Register("WordSearcher", "GreekOptimalPath", NotBuilt());
  Register("WordSearcher", "HebrewOptimalPath", NotBuilt());
  Register("WordSearcher", "LatinOptimalPath", NotBuilt());
  Register("WordSearcher", "BasicOptimalPath", NotBuilt());
  // Thai group.
  Register("CharacterSegmenter", "ThaiMakeMatrix", NotBuilt());
  Register("CharacterSegmenter", "ThaiMakePart", NotBuilt());
  Register("FeatureExtractor", "ThaiBaseLine", NotBuilt());
  Register("Recognizer", "ThaiRecognizer", NotBuilt());
  Register("WordSearcher", "ThaiOptimalPath", NotBuilt());
  // Outside recognition engine.
  Register("Recognizer", "QuilloRecognizer", NotBuilt());
}

}  // namespace hwr
}  // namespace varnel
