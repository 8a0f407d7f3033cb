// Test pipeline modules of the interface tests.
#ifndef HWR_SRC_WRAPPER_TESTS_TEST_MODULES_H
#define HWR_SRC_WRAPPER_TESTS_TEST_MODULES_H

#include <string>

// Registers, once per process is enough (a repeated name keeps its creator):
//   "InkoraTestLineSegmenter": strokes starting above y = 1000 are line 0,
//     the others line 1;
//   "InkoraTestRecognizer" / "InkoraTestDownloadRecognizer": one block per
//     stroke, readings "R" U+1D11E k and "Rb" k (with "D" for the second);
//   "InkoraTestUpperRowRecognizer": reads lines starting above y = 1000 as
//     "InkoraTestRecognizer" does (mark "U"), fails on the others;
//   "InkoraTestOddTextRecognizer": one candidate {0xD800, 0x110000, 'A',
//     0x10FFFF};
//   "InkoraTestMeetingRecognizer": each run waits (20 s at most) until
//     kMeetingSize runs are inside at once and answers "M" only then.
inline constexpr unsigned long long kMeetingSize = 4;
void RegisterInkoraTestModules();

// Writes a gesture model package (a directory) whose forest answers
// `narrow_label` for ink at most 25 units wide and `wide_label` otherwise.
bool WriteGestureModel(const std::string& directory, int narrow_label, int wide_label);

// Writes the language package `name` (a directory) into `dir`: the test line
// segmenter and the recognizer module named `recognizer`.
void WritePackage(const std::string& dir, const std::string& name, const std::string& recognizer);

#endif  // HWR_SRC_WRAPPER_TESTS_TEST_MODULES_H
