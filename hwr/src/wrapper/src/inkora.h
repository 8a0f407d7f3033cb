// The handwriting engine's flat function interface.
//
// One engine per process: set the resource and library directories, call
// INKORACreate, build a setting (mode, candidate count, languages with their
// type masks) and apply it with INKORASetAttribute, enter ink point by point,
// recognise with INKORAecognize and read lines, blocks, candidates and stroke
// indices from the result; destroy the objects, then INKORAClose.
//
// Handles are plain pointers owned by the caller from the creating call to the
// matching destroy call. Every function may be called from any thread: a
// handle is looked up among the live objects and held for the length of the
// call (an unknown or destroyed handle reads as null), calls on one object
// take turns, and a setting applied or an engine closed on one thread only
// replaces the recognizers that calls already running go on using. Status
// codes:
//   0 success
//   1 the text recognizer failed; the gesture model could not be loaded
//   2 a null setting handle or a null output of a setting or ink query
//   3 memory ran out: the engine's recognizers could not be created; a
//     point or stroke, a setting's language or character list or a
//     directory could not be stored (what the call was to change stays as
//     it was; for INKORASetAttribute and INKORASetParam see there)
//   4 an index out of range or a count that does not match; ink past the
//     limits of one ink (see INKORAAddPoint)
//   6 a null argument; an unknown language, a missing resource file or a
//     failed compilation in INKORASetAttribute
//   8 no engine, or a recognizer missing or not compiled
//  11 the engine could not be created
//  12 an engine already exists
#ifndef HWR_SRC_WRAPPER_SRC_INKORA_H
#define HWR_SRC_WRAPPER_SRC_INKORA_H

#include <cstdint>

// Interface language identifiers: 0..60 and 101..112.
enum INKORA_LANG : std::int32_t {
  INKORA_LANG_EN_US = 0,
  INKORA_LANG_EN_UK = 1,
  INKORA_LANG_EN_CA = 2,
  INKORA_LANG_SQ_AL = 3,
  INKORA_LANG_DE_AT = 4,
  INKORA_LANG_EU_ES = 5,
  INKORA_LANG_CA_ES = 6,
  INKORA_LANG_HR_HR = 7,
  INKORA_LANG_CS_CZ = 8,
  INKORA_LANG_DA_DK = 9,
  INKORA_LANG_NL_NL = 10,
  INKORA_LANG_ET_EE = 11,
  INKORA_LANG_FI_FI = 12,
  INKORA_LANG_FR_FR = 13,
  INKORA_LANG_ES_ES = 14,
  INKORA_LANG_ES_MX = 15,
  INKORA_LANG_HU_HU = 16,
  INKORA_LANG_IS_IS = 17,
  INKORA_LANG_IT_IT = 18,
  INKORA_LANG_LV_LV = 19,
  INKORA_LANG_LT_LT = 20,
  INKORA_LANG_NB_NO = 21,
  INKORA_LANG_PL_PL = 22,
  INKORA_LANG_PT_PT = 23,
  INKORA_LANG_PT_BR = 24,
  INKORA_LANG_RO_RO = 25,
  INKORA_LANG_SK_SK = 26,
  INKORA_LANG_SL_SI = 27,
  INKORA_LANG_SV_SE = 28,
  INKORA_LANG_TR_TR = 29,
  INKORA_LANG_VI_VN = 30,
  INKORA_LANG_BE_BY = 31,
  INKORA_LANG_BG_BG = 32,
  INKORA_LANG_EL_GR = 33,
  INKORA_LANG_KK_KZ = 34,
  INKORA_LANG_MK_MK = 35,
  INKORA_LANG_MN_MN = 36,
  INKORA_LANG_RU_RU = 37,
  INKORA_LANG_UK_UA = 38,
  INKORA_LANG_SR_RS = 39,
  INKORA_LANG_TT_RU = 40,
  INKORA_LANG_FJ_FJ = 41,
  INKORA_LANG_MI_NZ = 42,
  INKORA_LANG_EN_AS = 43,
  INKORA_LANG_TY_PF = 44,
  INKORA_LANG_TO_TO = 45,
  INKORA_LANG_OM_KE = 46,
  INKORA_LANG_ST_ZA = 47,
  INKORA_LANG_SW_KE = 48,
  INKORA_LANG_SS_ZA = 49,
  INKORA_LANG_XH_ZA = 50,
  INKORA_LANG_ZU_ZA = 51,
  INKORA_LANG_ID_ID = 52,
  INKORA_LANG_MS_MY = 53,
  INKORA_LANG_GL_ES = 54,
  INKORA_LANG_DE_DE = 55,
  INKORA_LANG_GA_IE = 56,
  INKORA_LANG_AF_ZA = 57,
  INKORA_LANG_NN_NO = 58,
  INKORA_LANG_NL_BE = 59,
  INKORA_LANG_AZ_AZ = 60,
  INKORA_LANG_KO_KR = 101,
  INKORA_LANG_ZH_CN = 102,
  INKORA_LANG_ZH_TW = 103,
  INKORA_LANG_ZH_HK = 104,
  INKORA_LANG_JA_JP = 105,
  INKORA_LANG_AR_AE = 106,
  INKORA_LANG_FA_IR = 107,
  INKORA_LANG_UR_PK = 108,
  INKORA_LANG_HI_IN = 109,
  INKORA_LANG_BN_BD = 110,
  INKORA_LANG_HE_IL = 111,
  INKORA_LANG_TH_TH = 112,
};

// Recognition type bits of one added language. 0x2..0x100000 select locale
// option bits (LanguageConverter::kTypeTable); 0x200000 asks for gestures.
enum INKORA_TYPE : std::uint32_t {
  INKORA_TYPE_NONE = 0x0,
  INKORA_TYPE_0x2 = 0x2,
  INKORA_TYPE_0x4 = 0x4,
  INKORA_TYPE_0x8 = 0x8,
  INKORA_TYPE_0x10 = 0x10,
  INKORA_TYPE_0x20 = 0x20,
  INKORA_TYPE_0x40 = 0x40,
  INKORA_TYPE_0x80 = 0x80,
  INKORA_TYPE_0x100 = 0x100,
  INKORA_TYPE_0x200 = 0x200,
  INKORA_TYPE_0x400 = 0x400,
  INKORA_TYPE_0x800 = 0x800,
  INKORA_TYPE_0x1000 = 0x1000,
  INKORA_TYPE_0x2000 = 0x2000,
  INKORA_TYPE_0x4000 = 0x4000,
  INKORA_TYPE_0x8000 = 0x8000,
  INKORA_TYPE_0x10000 = 0x10000,
  INKORA_TYPE_0x20000 = 0x20000,
  INKORA_TYPE_0x40000 = 0x40000,
  INKORA_TYPE_0x80000 = 0x80000,
  INKORA_TYPE_0x100000 = 0x100000,
  INKORA_TYPE_GESTURE = 0x200000,
};

struct SettingContext;
namespace varnel {
namespace hwr {
class InkContext;
class RecognitionResult;
}  // namespace hwr
}  // namespace varnel

// Ink and result handles.
using INKORAInk = varnel::hwr::InkContext;
using INKORAResult = varnel::hwr::RecognitionResult;

#define INKORA_EXPORT __attribute__((visibility("default")))

extern "C" {

// Engine life and directories.
INKORA_EXPORT int INKORACreate(const char* text);
INKORA_EXPORT int INKORAClose();
// "INKORA.5.8.0.<8 hex digits>(yymmdd)", 29 characters; valid for the
// library's lifetime.
INKORA_EXPORT int INKORAGetRevision(const char** out);
// "1.9.6": the resource database version this library works with.
INKORA_EXPORT int INKORAGetHDBBaseVersion(const char** out);
INKORA_EXPORT int INKORASetExternalLibraryPath(const char* directory);
INKORA_EXPORT int INKORASetExternalResourcePath(const char* directory);
INKORA_EXPORT int INKORASetExtendExternalResourcePath(const char* directory);
INKORA_EXPORT int INKORASetUseDownloadResourcePath(bool flag);

// Settings: null when no engine exists.
INKORA_EXPORT SettingContext* INKORACreateSettingObject();
INKORA_EXPORT void INKORADestroySettingObject(SettingContext* setting);
// Mode and ink layout. A new setting reads ink as free text: a page is cut
// into its lines (the package's line segmenter) and each line is read on
// its own, top line first. Setting a mode replaces that layout:
//   0  the whole ink as one line, with the single-character package where
//      the language has one ("en_US_sp", "id_ID_sp", "vi_VN_single");
//   1  the whole ink as one line, never cut: a page of several written
//      lines comes back as one line, whose blocks may join ink of
//      different rows (any value other than 0, 2 and 3 does the same);
//   2  as 1, with "_ol" added to the package's name ("en_US_ol.hdb");
//   3  pages cut into lines, as a new setting does.
// So a caller who wants free text back line by line leaves the mode as it
// is or sets 3; mode 1 is for ink of one line.
INKORA_EXPORT int INKORASetRecognitionMode(SettingContext* setting, int mode);
// Candidates kept per block of a reading (30 in a new setting), taken as
// given: with 0 every block of a reading comes back without candidates (it
// still names its strokes, and the call answers 0); a negative count keeps
// them all. A gesture or the version text keeps its one candidate.
INKORA_EXPORT int INKORASetCandidateSize(SettingContext* setting, int count);
INKORA_EXPORT int INKORAAddLanguage(SettingContext* setting, INKORA_LANG language,
                                    INKORA_TYPE type);
INKORA_EXPORT int INKORAGetLanguageSize(SettingContext* setting, unsigned int* count);
INKORA_EXPORT int INKORAClearLanguage(SettingContext* setting);
// `chars` ends at its first 0 unit; a null list is an empty list.
INKORA_EXPORT int INKORASetUserCharSet(SettingContext* setting, const std::uint16_t* chars);
// Loads "<resource dir>/<locale><suffix>.hdb" (first from the download
// directory when that is switched on and set), and "gesture.hdb" for a
// gesture type, compiles a text recognizer and records the setting for
// INKORAecognize. A failure (1 or 6, or 3 once loading began) leaves text
// recognition unavailable (INKORAecognize answers 8 for text) until a later
// application succeeds; a gesture setting applied before still answers
// gestures, with the gesture model of this application when that model
// loaded.
// The package's heavy work happens here (its lexicon and networks are
// prepared, and a cursive package reads a short word of its own once), so
// that the first recognition costs about what later ones do.
INKORA_EXPORT int INKORASetAttribute(SettingContext* setting);

// Ink. Each ink collects the points of its pending stroke until
// INKORAEndStroke hands the stroke to it.
INKORA_EXPORT INKORAInk* INKORACreateInkObject();
INKORA_EXPORT void INKORADestroyInkObject(INKORAInk* ink);
// Limits of one ink. Coordinates lie in [-1,048,576, 1,048,575] (2^20
// either way, ample for any screen or tablet); a stroke holds at most 65,536
// points, an ink at most 131,072 points in at most 2,048 strokes. Ink past
// a limit is refused as it is entered, never cut short in silence.
//
// 4 for a coordinate outside that range, when the pending stroke already
// holds 65,536 points (end the stroke and go on with a new one) or the ink
// 131,072; 3 when memory ran out. The point is dropped in each case.
INKORA_EXPORT int INKORAAddPoint(INKORAInk* ink, int x, int y);
// 4 when the ink already holds 2,048 strokes, 3 when memory ran out: the
// pending stroke is dropped whole, the ink stays as it was (no point of the
// stroke is kept) and the next point starts a new stroke.
INKORA_EXPORT int INKORAEndStroke(INKORAInk* ink);
INKORA_EXPORT int INKORAInkClear(INKORAInk* ink);
// Entry `index` of the ink (points and stroke ends; a stroke end reads as
// (-1, 0)). The ink's readers and INKORAInkClear need no memory.
INKORA_EXPORT int INKORAGetInkPoint(INKORAInk* ink, int index, int* x, int* y);
INKORA_EXPORT int INKORAGetInkCount(INKORAInk* ink, unsigned int* count);

// Results. Line and block handles stay valid until the result is recognised
// into again, cleared or destroyed. The readers need no memory: they answer
// alike when it has run out.
INKORA_EXPORT INKORAResult* INKORACreateResultObject();
INKORA_EXPORT void INKORADestroyResultObject(INKORAResult* result);
// Number of lines; 6, the code of a null argument, for a null (or unknown)
// result: unlike the other size queries, which answer 0.
INKORA_EXPORT unsigned int INKORAGetLineSize(INKORAResult* result);
INKORA_EXPORT void* INKORAGetLine(INKORAResult* result, unsigned int index);
INKORA_EXPORT unsigned int INKORAGetBlockSize(void* line);
INKORA_EXPORT void* INKORAGetBlock(void* line, unsigned int index);
INKORA_EXPORT unsigned int INKORAGetCandidateSize(void* block);
// The candidate's wide characters (followed by a 0 character) and their
// number in *length; null, *length untouched, for a null block or a bad index.
INKORA_EXPORT const wchar_t* INKORAGetCandidate(void* block, unsigned int index, int* length);
INKORA_EXPORT unsigned int INKORAGetStrokeSize(void* block);
INKORA_EXPORT int INKORAGetStrokeIndices(void* block, int* out, int count);

// Recognition with the setting last applied. On success (0) every stroke of
// the ink is in exactly one block of the result, except in two answers whose
// result is one line of one block that names no stroke at all:
//   - a gesture, when the setting asked for gestures (INKORA_TYPE_GESTURE)
//     and the gesture model recognises the ink: one candidate of one
//     character, the gesture's number (1 to 8; the character 0 for another
//     number). Ink that is no gesture is read as text;
//   - seven taps of at most four points each whose first points stand in the
//     engine's version arrangement, when the ink is read as one line (modes 0
//     to 2; in free text unless the taps' rows stand apart): one candidate,
//     the engine's version text, in place of a reading.
// Stroke indices count the strokes the ink holds, from 0 in the order they
// were ended: INKORAEndStroke with no point since the last one adds no
// stroke, a stroke it refused (3 or 4) is not in the ink, and points added
// after the last INKORAEndStroke are not read.
// A block with candidates holds a reading; a line of the ink that the
// recognizer cannot read (for example a line of a page written very small)
// comes back as a line of one block without candidates whose stroke indices
// are that line's strokes, so a caller finds which ink went unread
// (INKORAGetCandidateSize 0, INKORAGetStrokeIndices its strokes), and the
// page's other lines are read as usual. When no line can be read (also ink
// read as one line, see INKORASetRecognitionMode, that cannot be read) the
// call answers 1; the result then holds those empty lines, each naming its
// strokes. A reading that would leave a stroke out or name one twice answers
// 1 with an empty result, and so does a run that fails otherwise (memory
// running out among the reasons): a result is never left holding part of a
// reading.
//
// Cost. The time of one call grows at most linearly with the ink's points
// and strokes, within the limits of one ink (see INKORAAddPoint) for any
// accepted coordinates. The cursive packages run their network over at most
// about 3,072 frames per call, shared among the ink's lines by their points
// (512 for single-character ink): ink whose lines would give more (a page of
// writing, a dense scribble) is resampled at a wider step instead, which
// reads coarser but never drops a stroke. A line of ordinary writing (a few
// hundred frames) is read unchanged. The word search over a block spends at
// most a fixed amount of work per frame. A caller may expect a line of
// writing in a few milliseconds of one core's time and a page of writing or
// a dense scribble at the limits in some hundreds of milliseconds; memory
// during the call grows with the frames (about 3 KB each) and with the
// points (some 60 bytes each: the stages' copies and point maps of a long
// line), and is handed back after a long ink. Ink whose strokes jump across much of the
// coordinate range (pen skips of thousands of writing heights) can take
// longer, up to seconds.
INKORA_EXPORT int INKORAecognize(INKORAInk* ink, INKORAResult* result);

// Logging of the "sdk" channel: type 0 sets the level (int 0..4), type 1
// installs a void (*)(int priority, std::string const& line) callback. The
// callback may call the interface: the lines those calls would write on its
// thread are left out, and INKORASetParam answers 6 from inside it; 3 when
// memory ran out while the channel's sinks were made.
INKORA_EXPORT int INKORASetParam(int type, void* param);
INKORA_EXPORT int INKORAGetParam(int type, void* param);

}  // extern "C"

#endif  // HWR_SRC_WRAPPER_SRC_INKORA_H
