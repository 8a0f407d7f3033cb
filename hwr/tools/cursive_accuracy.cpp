// Accuracy of a resource package through the function interface on UNIPEN
// samples of chosen writers: the share of samples whose label is the first
// candidate, and among the first five, with the time per sample.
//
//   cursive_accuracy <package directory> <unipen root> <category folder>
//       <level> <writers, comma-separated> <types, comma-separated hex>
//       [at most n samples] [recognition mode] [candidates per block] [misses]
//
// For example words of three writers, upper and lower case allowed:
//   cursive_accuracy hwr/src/hwr/tests/data/cursive /work/shared/data/unipen-extra
//       data/6 WORD dar,kai,lav 2,4 3000
// Samples are taken in file order, every k-th when there are more than n.
// The mode and the candidate count (default 30) are the setting's; without a
// mode, or with -1, the new setting's stays (mode 1, ink type 2: lines are
// segmented). Mode 0 asks for single characters (the package
// "<locale>_sp"). With "misses" as the last argument every sample whose label
// is not the first candidate is listed on stderr (its number, label, first five).
// Several category folders may be given, comma-separated.
//
// Lines: with the level TEXT (written lines) or LINES (lines made up from the
// writers' WORD samples, see made_up_lines.h: up to n lines per data file,
// n the "at most" argument, seed 1) the tool also counts the words read: per line
// the longest common subsequence of the label's words and the first
// candidate's words (split at spaces, compared without case), over all words
// of the labels. For example, lines of two held-apart writers' words:
//   cursive_accuracy hwr/src/hwr/tests/data/cursive /work/shared/data/unipen-extra
//       data/6,data/7 LINES dar,lav 2,4 20
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"
#include "hwr/src/hwr/tests/made_up_lines.h"

namespace {

using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;

std::vector<std::string> Recognize(INKORAInk* ink, INKORAResult* result,
                                   const TraceBase<Point>& trace) {
  varnel::hwr::testing::FeedTrace(ink, trace);
  return varnel::hwr::testing::RecognizeCandidates(ink, result);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: %s <package directory> <unipen root> <category folder> <level> "
                 "<writers> <types> [at most n samples] [mode] [candidates] [misses]\n",
                 argv[0]);
    return 2;
  }
  const std::string root = argv[2];
  const std::string level = argv[4];
  const size_t limit = argc > 7 ? static_cast<size_t>(std::atol(argv[7])) : 3000;
  const int mode = argc > 8 ? std::atoi(argv[8]) : -1;
  const int asked = argc > 9 ? std::atoi(argv[9]) : 30;
  const bool misses = argc > 10 && std::string(argv[10]) == "misses";
  std::vector<UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(root);
  const bool made_up = level == "LINES";
  for (const std::string& writer : varnel::hwr::testing::SplitCommas(argv[5])) {
    std::vector<UnipenSample> all;
    std::map<std::string, std::vector<UnipenSample>> words;  // by data file (one writer)
    std::string error;
    for (const std::string& folder : varnel::hwr::testing::SplitCommas(argv[3])) {
      for (const std::string& file : varnel::hwr::testing::WriterDataFiles(root, folder, writer)) {
        const size_t before = all.size();
        if (!reader.Read(file, &all, &error)) std::fprintf(stderr, "%s\n", error.c_str());
        auto& list = words[varnel::hwr::testing::WriterOfPath(file)];
        for (size_t k = before; k < all.size(); ++k) list.push_back(all[k]);
      }
    }
    if (made_up) {
      for (const auto& [name, list] : words) {
        for (auto& s : varnel::hwr::testing::MakeLines(varnel::hwr::testing::DistinctLineWords(list),
                                                      name, limit, 1)) {
          samples.push_back(std::move(s));
        }
      }
      continue;
    }
    for (auto& s : all) {
      if (s.level == level && !s.label.empty()) samples.push_back(std::move(s));
    }
  }
  if (samples.empty()) {
    std::fprintf(stderr, "no samples\n");
    return 1;
  }
  const size_t step = !made_up && samples.size() > limit ? (samples.size() + limit - 1) / limit : 1;

  std::vector<INKORA_TYPE> types;
  for (const std::string& type : varnel::hwr::testing::SplitCommas(argv[6])) {
    types.push_back(static_cast<INKORA_TYPE>(std::strtoul(type.c_str(), nullptr, 16)));
  }
  SettingContext* setting = varnel::hwr::testing::OpenEnglishEngine(argv[1], types, asked, mode);
  if (setting == nullptr) return 1;
  INKORAInk* ink = INKORACreateInkObject();
  INKORAResult* result = INKORACreateResultObject();
  size_t total = 0, top1 = 0, top5 = 0, longer = 0, other_length = 0, words = 0, read = 0;
  std::vector<size_t> counts;
  double seconds = 0.0, slowest = 0.0;
  for (size_t i = 0; i < samples.size(); i += step) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> candidates = Recognize(ink, result, samples[i].trace);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += s;
    slowest = std::max(slowest, s);
    const auto found = std::find(candidates.begin(), candidates.end(), samples[i].label);
    ++total;
    counts.push_back(candidates.size());
    longer += !candidates.empty() && candidates[0].size() > samples[i].label.size();
    for (const std::string& c : candidates) other_length += c.size() != samples[i].label.size();
    words += varnel::hwr::testing::LowerWords(samples[i].label).size();
    if (!candidates.empty()) read += varnel::hwr::testing::WordsRead(samples[i].label, candidates[0]);
    top1 += !candidates.empty() && candidates[0] == samples[i].label;
    top5 += found != candidates.end() && found - candidates.begin() < 5;
    if (misses && (candidates.empty() || candidates[0] != samples[i].label)) {
      std::fprintf(stderr, "%zu \"%s\":", i, samples[i].label.c_str());
      for (size_t k = 0; k < candidates.size() && k < 5; ++k) {
        std::fprintf(stderr, " \"%s\"", candidates[k].c_str());
      }
      std::fprintf(stderr, "\n");
    }
  }
  std::sort(counts.begin(), counts.end());
  std::printf("%s %s of %s: %zu samples, top-1 %.1f %%, top-5 %.1f %%, %.1f ms per sample "
              "(slowest %.0f ms); first candidate longer than the label %zu, candidates of "
              "another length %zu, candidates per sample %zu to %zu (median %zu)\n",
              argv[3], level.c_str(), argv[5], total, 100.0 * top1 / total, 100.0 * top5 / total,
              1000.0 * seconds / total, 1000.0 * slowest, longer, other_length, counts.front(),
              counts.back(), counts[counts.size() / 2]);
  if (level == "TEXT" || made_up) {
    std::printf("words read (first candidate, without case): %zu of %zu (%.1f %%)\n", read, words,
                100.0 * static_cast<double>(read) / static_cast<double>(std::max<size_t>(1, words)));
  }
  INKORADestroyResultObject(result);
  INKORADestroyInkObject(ink);
  INKORADestroySettingObject(setting);
  INKORAClose();
  return 0;
}
