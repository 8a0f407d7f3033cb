// Recognition throughput through the function interface with 1, 2, 4 and 8
// threads, each with its own ink and result objects, over the UNIPEN ink of
// the tests (digits, lower-case letters and words of the held-out writers).
//
//   inkora_threads_benchmark <package directory> <unipen root> [rounds]
//
// Before any timing one thread reads every ink once; every count then runs
// one untimed pass (the added pipelines are built then) in which each ink
// must give the candidates one thread gave, and stops with "benchmark check
// failed" otherwise; then `rounds` timed passes over all inks. It prints
// inks per second.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"

namespace {

using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;

std::vector<UnipenSample> Read(const std::string& root, const std::string& folder) {
  const std::vector<std::string> files = varnel::hwr::testing::UnipenDataFiles(root, folder);
  varnel::hwr::testing::UnipenReader reader(root);
  std::vector<UnipenSample> all, out;
  std::string error;
  for (const std::string& file : files) {
    if (!reader.Read(file, &all, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  }
  for (auto& s : all) {
    if ((s.level == "CHARACTER" || s.level == "WORD") && !s.label.empty()) out.push_back(s);
  }
  return out;
}

void Recognize(INKORAInk* ink, INKORAResult* result, const TraceBase<Point>& trace) {
  varnel::hwr::testing::FeedTrace(ink, trace);
  INKORAecognize(ink, result);
}

using Answers = std::vector<std::vector<std::string>>;

void Require(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what.c_str());
    std::exit(1);
  }
}

// Every ink's candidates, read by one thread (empty where recognition fails).
Answers OneThreadAnswers(const std::vector<UnipenSample>& inks) {
  INKORAInk* ink = INKORACreateInkObject();
  INKORAResult* result = INKORACreateResultObject();
  Answers answers;
  for (const UnipenSample& sample : inks) {
    varnel::hwr::testing::FeedTrace(ink, sample.trace);
    answers.push_back(varnel::hwr::testing::RecognizeCandidates(ink, result));
  }
  INKORADestroyResultObject(result);
  INKORADestroyInkObject(ink);
  return answers;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Inks per second of wall time; *cpu_ms gets the process's CPU time per ink.
// With `expected`, every ink's candidates are compared with it and the inks
// that differ are counted in *differing.
double Pass(const std::vector<UnipenSample>& inks, int threads, int rounds, double* cpu_ms,
            const Answers* expected = nullptr, std::atomic<size_t>* differing = nullptr) {
  const double cpu_start = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&inks, threads, rounds, t, expected, differing] {
      INKORAInk* ink = INKORACreateInkObject();
      INKORAResult* result = INKORACreateResultObject();
      for (int r = 0; r < rounds; ++r) {
        for (size_t i = static_cast<size_t>(t); i < inks.size(); i += static_cast<size_t>(threads)) {
          if (expected == nullptr) {
            Recognize(ink, result, inks[i].trace);
            continue;
          }
          varnel::hwr::testing::FeedTrace(ink, inks[i].trace);
          if (varnel::hwr::testing::RecognizeCandidates(ink, result) != (*expected)[i]) ++*differing;
        }
      }
      INKORADestroyResultObject(result);
      INKORADestroyInkObject(ink);
    });
  }
  for (std::thread& w : workers) w.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double count = static_cast<double>(inks.size()) * rounds;
  *cpu_ms = 1000.0 * (CpuSeconds() - cpu_start) / count;
  return count / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <package directory> <unipen root> [rounds]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  std::vector<UnipenSample> inks;
  for (const char* folder : {"data/1a", "data/1c", "data/6"}) {
    const auto read = Read(argv[2], folder);
    inks.insert(inks.end(), read.begin(), read.end());
  }
  if (inks.empty()) return 1;
  if (INKORASetUseDownloadResourcePath(false) != 0 || INKORASetExternalResourcePath(argv[1]) != 0 ||
      INKORACreate("") != 0) {
    return 1;
  }
  SettingContext* setting = INKORACreateSettingObject();
  INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x2);
  INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x4);
  INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x40);
  if (INKORASetAttribute(setting) != 0) return 1;
  const Answers answers = OneThreadAnswers(inks);
  const size_t read = static_cast<size_t>(
      std::count_if(answers.begin(), answers.end(), [](const auto& a) { return !a.empty(); }));
  Require(read > 0, "no ink was recognised");
  std::printf("%zu inks (%zu recognised), %d timed passes each\n", inks.size(), read, rounds);
  double one = 0.0;
  for (int threads : {1, 2, 4, 8}) {
    double cpu_ms = 0.0;
    std::atomic<size_t> differing{0};
    Pass(inks, threads, 1, &cpu_ms, &answers, &differing);
    Require(differing == 0, std::to_string(differing.load()) + " inks on " + std::to_string(threads) +
                                " threads differ from one thread's candidates");
    const double rate = Pass(inks, threads, rounds, &cpu_ms);
    if (threads == 1) one = rate;
    std::printf("%d threads: %.1f inks/s (%.2f x one thread), %.2f ms of CPU per ink\n", threads,
                rate, rate / one, cpu_ms);
  }
  INKORADestroySettingObject(setting);
  INKORAClose();
  return 0;
}
