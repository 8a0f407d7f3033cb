// Cost of the first recognition after a setting is applied, against a warm
// recognition of the same ink, and of two long inks (one stroke of 65,536
// points, 1,000 strokes), through the function interface with the cursive
// package of the tests, with the process's peak resident memory during each
// long ink and its resident memory after it, against that with the package
// just loaded, and of one line of real words set close enough to fall in one
// word block, short (three words, 170 network frames with the test package)
// and long (six words, 560 frames), whose cost must grow with the block's
// length, not faster.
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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

// Starts a new peak of resident memory (Linux: 5 to /proc/self/clear_refs).
void ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return;
  std::fputs("5", f);
  std::fclose(f);
}

// The peak resident memory since the last ResetPeak, in MB (VmHWM), or 0.
double PeakMb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0.0;
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lf", &kb) == 1) break;
  }
  std::fclose(f);
  return kb / 1024.0;
}

// The strokes of UNIPEN words, each scaled to a bounding box `height` high
// with its top at y = 0 and laid left to right `gap` units apart, entered
// into `ink`.
void EnterLine(INKORAInk* ink, const std::vector<varnel::hwr::testing::UnipenSample>& words,
               int height, int gap) {
  using varnel::hwr::Point;
  using varnel::hwr::TraceBase;
  INKORAInkClear(ink);
  double left = 0.0;
  for (const auto& word : words) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const Point& p : word.trace) {
      if (TraceBase<Point>::IsAttrib(p)) continue;
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    if (x0 > x1) continue;
    const double scale = static_cast<double>(height) / std::max(1, y1 - y0);
    bool open = false;
    for (const Point& p : word.trace) {
      if (TraceBase<Point>::IsAttrib(p)) {
        if (open) INKORAEndStroke(ink);
        open = false;
        continue;
      }
      INKORAAddPoint(ink, static_cast<int>(std::lround(left + (p.x - x0) * scale)),
                     static_cast<int>(std::lround((p.y - y0) * scale)));
      open = true;
    }
    if (open) INKORAEndStroke(ink);
    left += (x1 - x0) * scale + gap;
  }
}

// The engine opened on the package with one setting of en_US in `types`,
// one ink and one result; everything is destroyed and the engine closed
// when it goes out of scope. `open` is false when the engine did not start.
struct Session {
  SettingContext* setting = nullptr;
  INKORAInk* ink = nullptr;
  INKORAResult* result = nullptr;
  bool open = false;

  Session(const char* package, std::initializer_list<INKORA_TYPE> types) {
    INKORASetUseDownloadResourcePath(false);
    INKORASetExternalResourcePath(package);
    if (INKORACreate("") != 0) return;
    open = true;
    setting = INKORACreateSettingObject();
    ink = INKORACreateInkObject();
    result = INKORACreateResultObject();
    for (INKORA_TYPE type : types) INKORAAddLanguage(setting, INKORA_LANG_EN_US, type);
  }
  ~Session() {
    if (!open) return;
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
    INKORADestroySettingObject(setting);
    INKORAClose();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// The median process CPU time of `calls` recognitions of the session's ink,
// or -1 when one of them does not give `expected`.
double MedianCallMs(const Session& session, const std::vector<std::string>& expected, int calls) {
  std::vector<double> times;
  for (int k = 0; k < calls; ++k) {
    const double t = CpuMs();
    const std::vector<std::string> again =
        varnel::hwr::testing::RecognizeCandidates(session.ink, session.result);
    times.push_back(CpuMs() - t);
    if (again != expected) return -1.0;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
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
  // The first WORD samples in sorted file order: the first is the word of
  // the first-call rounds, the first few make the line of the block cases.
  constexpr size_t kLineWords = 12;
  for (size_t f = 0; f < files.size() && samples.size() < kLineWords; ++f) {
    std::vector<varnel::hwr::testing::UnipenSample> all;
    if (!reader.Read(files[f], &all, &error)) continue;
    for (auto& s : all) {
      if (s.level == "WORD" && !s.label.empty() && samples.size() < kLineWords) {
        samples.push_back(std::move(s));
      }
    }
  }
  if (samples.empty()) {
    std::fprintf(stderr, "no word under %s\n", root.c_str());
    return 2;
  }
  std::vector<double> apply, first, warm;
  for (int r = 0; r < rounds; ++r) {
    Session session(argv[1], {INKORA_TYPE_0x2, INKORA_TYPE_0x4});
    if (!session.open) return 1;
    double t = CpuMs();
    if (INKORASetAttribute(session.setting) != 0) return 1;
    apply.push_back(CpuMs() - t);
    varnel::hwr::testing::FeedTrace(session.ink, samples[0].trace);
    t = CpuMs();
    const std::vector<std::string> once =
        varnel::hwr::testing::RecognizeCandidates(session.ink, session.result);
    first.push_back(CpuMs() - t);
    const double call = MedianCallMs(session, once, 10);
    if (once.empty() || call < 0) {
      std::fprintf(stderr, "benchmark check failed\n");
      return 1;
    }
    warm.push_back(call);
  }
  // Long inks on a warm engine: one stroke of 65,536 points (a scribble of
  // loops 8,192 units wide) and 1,000 strokes of 10 points (short strokes in
  // rows); one call each, its code and process CPU time printed.
  {
    Session session(argv[1], {INKORA_TYPE_0x4});
    if (!session.open || INKORASetAttribute(session.setting) != 0) return 1;
    INKORAInk* ink = session.ink;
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
      ResetPeak();
      const double t = CpuMs();
      const int code = INKORAecognize(ink, session.result);
      const double ms = CpuMs() - t;
      std::printf("%s: code %d, %.1f ms; peak %.1f MB during the call, resident %.1f MB after it "
                  "(%.1f MB with the package loaded)\n",
                  kind == 0 ? "one stroke of 65,536 points" : "1,000 strokes of 10 points", code,
                  ms, PeakMb(), ResidentMb(), loaded);
    }
  }
  // One line of real words, 100 units high and 10 apart, so that the line
  // is one word block: the first kShortWords words (170 frames with the
  // test package) and the first kLongWords (560). Each must recognise to the same
  // candidates every call; the medians of five calls are printed with their
  // ratio, which should stay near the ratio of the lengths (3).
  {
    constexpr size_t kShortWords = 3;
    constexpr size_t kLongWords = 6;
    Session session(argv[1], {INKORA_TYPE_0x4});
    if (!session.open || INKORASetAttribute(session.setting) != 0) return 1;
    double cost[2] = {0.0, 0.0};
    for (int kind = 0; kind < 2; ++kind) {
      const size_t count = std::min(samples.size(), kind == 0 ? kShortWords : kLongWords);
      const std::vector<varnel::hwr::testing::UnipenSample> words(
          samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
      EnterLine(session.ink, words, 100, 10);
      const std::vector<std::string> once =
          varnel::hwr::testing::RecognizeCandidates(session.ink, session.result);
      cost[kind] = once.empty() ? -1.0 : MedianCallMs(session, once, 5);
      if (cost[kind] < 0) {
        std::fprintf(stderr, "benchmark check failed\n");
        return 1;
      }
      std::printf("line of %zu words in one block: %.1f ms, first candidate \"%s\"\n", count,
                  cost[kind], once[0].c_str());
    }
    std::printf("long line / short line: %.2f (medians of 5 calls, process CPU time)\n",
                cost[1] / cost[0]);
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
