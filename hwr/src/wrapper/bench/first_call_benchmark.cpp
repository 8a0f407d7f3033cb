// Cost of the first recognition after a setting is applied, against a warm
// recognition of the same ink, and of two long inks (one stroke of 65,536
// points, 1,000 strokes), through the function interface with the cursive
// package of the tests, with the process's resident memory after each long
// ink against that with the package just loaded.
//
//   inkora_first_call_benchmark <package directory> <unipen root> [rounds]
//
// Each round opens the engine, applies the setting (timed on its own: the
// package's heavy work belongs there), recognises one UNIPEN word once (the
// first call) and then ten times more (warm calls, their median taken). The
// candidates of the first call must equal those of the warm calls, or the
// benchmark stops with "benchmark check failed". Times are the calling
// thread's CPU time (CLOCK_PROCESS_CPUTIME_ID), so other work on a busy
// machine does not count; the package's sub-recognizer threads are not
// counted either, so the ratio first / warm is what it prints to compare.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"

namespace {

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Resident memory of the process now, in MB (from /proc/self/statm).
double ResidentMb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <package directory> <unipen root> [rounds]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string root = argv[2];
  varnel::hwr::testing::UnipenReader reader(root);
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  std::string error;
  const auto files = varnel::hwr::testing::UnipenDataFiles(root, "data/6");
  for (size_t f = 0; f < files.size() && samples.empty(); ++f) {
    std::vector<varnel::hwr::testing::UnipenSample> all;
    if (!reader.Read(files[f], &all, &error)) continue;
    for (auto& s : all) {
      if (s.level == "WORD" && samples.empty()) samples.push_back(std::move(s));
    }
  }
  if (samples.empty()) {
    std::fprintf(stderr, "no word under %s\n", root.c_str());
    return 2;
  }
  std::vector<double> apply, first, warm;
  for (int r = 0; r < rounds; ++r) {
    INKORASetUseDownloadResourcePath(false);
    INKORASetExternalResourcePath(argv[1]);
    if (INKORACreate("") != 0) return 1;
    SettingContext* setting = INKORACreateSettingObject();
    INKORAInk* ink = INKORACreateInkObject();
    INKORAResult* result = INKORACreateResultObject();
    INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x2);
    INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x4);
    double t = CpuMs();
    if (INKORASetAttribute(setting) != 0) return 1;
    apply.push_back(CpuMs() - t);
    varnel::hwr::testing::FeedTrace(ink, samples[0].trace);
    t = CpuMs();
    const std::vector<std::string> once = varnel::hwr::testing::RecognizeCandidates(ink, result);
    first.push_back(CpuMs() - t);
    std::vector<double> calls;
    for (int k = 0; k < 10; ++k) {
      t = CpuMs();
      const std::vector<std::string> again =
          varnel::hwr::testing::RecognizeCandidates(ink, result);
      calls.push_back(CpuMs() - t);
      if (again != once || once.empty()) {
        std::fprintf(stderr, "benchmark check failed\n");
        return 1;
      }
    }
    std::sort(calls.begin(), calls.end());
    warm.push_back(calls[calls.size() / 2]);
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
    INKORADestroySettingObject(setting);
    INKORAClose();
  }
  // Long inks on a warm engine: one stroke of 65,536 points (a scribble of
  // loops 8,192 units wide) and 1,000 strokes of 10 points (short strokes in
  // rows); one call each, its code and process CPU time printed.
  {
    INKORASetUseDownloadResourcePath(false);
    INKORASetExternalResourcePath(argv[1]);
    if (INKORACreate("") != 0) return 1;
    SettingContext* setting = INKORACreateSettingObject();
    INKORAInk* ink = INKORACreateInkObject();
    INKORAResult* result = INKORACreateResultObject();
    INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x4);
    if (INKORASetAttribute(setting) != 0) return 1;
    const double loaded = ResidentMb();
    for (int kind = 0; kind < 2; ++kind) {
      INKORAInkClear(ink);
      if (kind == 0) {
        for (int i = 0; i < 65536; ++i) {
          const double a = i / 20.0;
          INKORAAddPoint(ink, i / 8 + static_cast<int>(30 * std::cos(a)),
                         100 + static_cast<int>(50 * std::sin(a)));
        }
        INKORAEndStroke(ink);
      } else {
        for (int s = 0; s < 1000; ++s) {
          for (int p = 0; p < 10; ++p) INKORAAddPoint(ink, (s % 100) * 30 + p, (s / 100) * 200 + p * 10);
          INKORAEndStroke(ink);
        }
      }
      const double t = CpuMs();
      const int code = INKORAecognize(ink, result);
      const double ms = CpuMs() - t;
      std::printf("%s: code %d, %.1f ms; resident %.1f MB after the call (%.1f MB with the "
                  "package loaded)\n",
                  kind == 0 ? "one stroke of 65,536 points" : "1,000 strokes of 10 points", code,
                  ms, ResidentMb(), loaded);
    }
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
    INKORADestroySettingObject(setting);
    INKORAClose();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("\"%s\": apply %.1f ms, first call %.2f ms, warm call %.2f ms, first / warm %.2f "
              "(medians of %d rounds, process CPU time)\n",
              samples[0].label.c_str(), median(apply), median(first), median(warm),
              median(first) / median(warm), rounds);
  return 0;
}
