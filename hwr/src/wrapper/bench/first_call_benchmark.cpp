// Cost of the first recognition after a setting is applied, against a warm
// recognition of the same ink, and of two long inks (one stroke of 65,536
// points, 1,000 strokes), through the function interface with the cursive
// package of the tests, with the process's peak resident memory during each
// long ink (under 32 MB) and its resident memory after it (under 8 MB above
// that with the package just loaded), and of one line of real words set
// close enough to fall in one word block, short (three words, 170 network
// frames with the test package) and long (six words, 560 frames), whose cost
// must grow with the block's length, not faster (under 560 / 170 times). The
// first call must cost under twice a warm one.
//
//   inkora_first_call_benchmark <package directory> <unipen root> [rounds]
//                               [free-text root]
//
// With a free-text root (the full UNIPEN copy of the shared data), it also
// times a line of real free text whose word blocks are long, whole against
// its thirds read apart (under 1.5 times their sum), and reads that line and
// the three after it as one line of some 3,000 frames among the long inks.
// A bound exceeded ends the run with 3.
//
// Each round opens the engine, applies the setting (timed on its own: the
// package's heavy work belongs there), recognises one UNIPEN word once (the
// first call) and then ten times more (warm calls, their median taken). The
// candidates of the first call must equal those of the warm calls, or the
// benchmark stops with "benchmark check failed". A line of five words (the
// first free-text line of five words in the unipen root's category 8, in
// sorted file order, through types 0x2, 0x4 and 0x40) has the same rounds,
// each in a process of its own started for it (a cold process: nothing of
// the engine loaded, no page of it touched), its first call under twice its
// warm calls too; skipped when the root holds no such line. Times are the process's
// CPU time (CLOCK_PROCESS_CPUTIME_ID: every thread, the sub-recognizers'
// workers included), so other work on a busy machine does not count.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

// CPU time one recognition call may take, on one core.
constexpr double kCallBoundMs = 200.0;
// Peak resident memory of the process while a long ink is read with the
// package of the default setting, in MB. A setting whose package loads
// larger (the four networks of single-character mode) may grow by as much
// above its own package as the default setting may above its package.
constexpr double kPeakBoundMb = 32.0;
// Resident memory a call may leave above that with its package loaded, in MB.
constexpr double kAfterBoundMb = 8.0;
// The free-text line of the block case (see main).
constexpr size_t kFreeTextLine = 174;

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

// The stroke indices of every block of the result, sorted.
std::vector<int> NamedStrokes(INKORAResult* result) {
  std::vector<int> named;
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      const unsigned int count = INKORAGetStrokeSize(block);
      std::vector<int> indices(count);
      if (count > 0 && INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count)) != 0) {
        return {};
      }
      named.insert(named.end(), indices.begin(), indices.end());
    }
  }
  std::sort(named.begin(), named.end());
  return named;
}

// The strokes of UNIPEN words, each scaled to a bounding box `height` high
// with its top at y = 0 and laid left to right `gap` units apart, entered
// into `ink`. Returns the number of strokes entered.
size_t EnterLine(INKORAInk* ink, const std::vector<varnel::hwr::testing::UnipenSample>& words,
                 int height, int gap) {
  using varnel::hwr::Point;
  using varnel::hwr::TraceBase;
  INKORAInkClear(ink);
  double left = 0.0;
  size_t strokes = 0;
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
        if (open) {
          INKORAEndStroke(ink);
          ++strokes;
        }
        open = false;
        continue;
      }
      INKORAAddPoint(ink, static_cast<int>(std::lround(left + (p.x - x0) * scale)),
                     static_cast<int>(std::lround((p.y - y0) * scale)));
      open = true;
    }
    if (open) {
      INKORAEndStroke(ink);
      ++strokes;
    }
    left += (x1 - x0) * scale + gap;
  }
  return strokes;
}

// The engine opened on the package with one setting of en_US in `types`,
// one ink and one result; everything is destroyed and the engine closed
// when it goes out of scope. `open` is false when the engine did not start.
struct Session {
  SettingContext* setting = nullptr;
  INKORAInk* ink = nullptr;
  INKORAResult* result = nullptr;
  bool open = false;

  Session(const char* package, std::initializer_list<INKORA_TYPE> types)
      : package_(package), types_(types) {
    Open();
  }
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Closes the engine and opens it again, so that nothing of what was
  // loaded or read before stays in memory; false when it did not start.
  bool Reopen() {
    Close();
    Open();
    return open;
  }

 private:
  void Open() {
    INKORASetUseDownloadResourcePath(false);
    INKORASetExternalResourcePath(package_);
    if (INKORACreate("") != 0) return;
    open = true;
    setting = INKORACreateSettingObject();
    ink = INKORACreateInkObject();
    result = INKORACreateResultObject();
    for (INKORA_TYPE type : types_) INKORAAddLanguage(setting, INKORA_LANG_EN_US, type);
  }
  void Close() {
    if (!open) return;
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
    INKORADestroySettingObject(setting);
    INKORAClose();
    open = false;
  }

  const char* package_;
  std::vector<INKORA_TYPE> types_;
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

// Each line entered into an ink of its own (the session's for the first),
// read once for its candidates (the first into (*firsts)[k]), then `calls`
// times in turn with the others, each timed call right after an untimed one
// of the same ink (so that it finds the buffers and pages its ink needs, as
// a call after a call of the same line does); the median process CPU time
// of each, or nothing when a line reads nothing or a call reads otherwise.
// Read in turn, a host whose speed drifts weighs on all of them alike.
std::vector<double> InterleavedMedianCallMs(
    const Session& session, const std::vector<std::vector<varnel::hwr::testing::UnipenSample>>& lines,
    int height, int gap, int calls, std::vector<std::string>* firsts) {
  std::vector<INKORAInk*> inks(lines.size(), nullptr);
  std::vector<std::vector<std::string>> expected(lines.size());
  std::vector<std::vector<double>> times(lines.size());
  bool read = true;
  for (size_t k = 0; k < lines.size(); ++k) {
    inks[k] = k == 0 ? session.ink : INKORACreateInkObject();
    EnterLine(inks[k], lines[k], height, gap);
    expected[k] = varnel::hwr::testing::RecognizeCandidates(inks[k], session.result);
    read = read && !expected[k].empty();
  }
  for (int call = 0; call < calls && read; ++call) {
    for (size_t k = 0; k < lines.size() && read; ++k) {
      read = varnel::hwr::testing::RecognizeCandidates(inks[k], session.result) == expected[k];
      const double t = CpuMs();
      const std::vector<std::string> again =
          varnel::hwr::testing::RecognizeCandidates(inks[k], session.result);
      times[k].push_back(CpuMs() - t);
      read = read && again == expected[k];
    }
  }
  for (size_t k = 1; k < inks.size(); ++k) INKORADestroyInkObject(inks[k]);
  if (!read) return {};
  std::vector<double> medians;
  firsts->clear();
  for (size_t k = 0; k < lines.size(); ++k) {
    std::sort(times[k].begin(), times[k].end());
    medians.push_back(times[k][times[k].size() / 2]);
    firsts->push_back(expected[k][0]);
  }
  return medians;
}

// The first free-text line of `words` words in the root's category 8, in
// sorted file order; false when there is none.
bool FindTextLine(const std::string& root, size_t words,
                  varnel::hwr::testing::UnipenSample* line) {
  varnel::hwr::testing::UnipenReader reader(root);
  std::string error;
  for (const std::string& file : varnel::hwr::testing::UnipenDataFiles(root, "data/8")) {
    std::vector<varnel::hwr::testing::UnipenSample> all;
    if (!reader.Read(file, &all, &error)) continue;
    for (auto& s : all) {
      if (s.level != "TEXT" || s.trace.Empty()) continue;
      size_t count = 0;
      bool in_word = false;
      for (char c : s.label) {
        if (c != ' ' && !in_word) ++count;
        in_word = c != ' ';
      }
      if (count == words) {
        *line = std::move(s);
        return true;
      }
    }
  }
  return false;
}

constexpr size_t kLineRoundWords = 5;
constexpr char kLineRoundFlag[] = "--line-round";

// One round of the five-word line in this process (started for it): prints
// "<apply ms> <first ms> <warm ms>", or "none" when the root has no such
// line. 1 when the engine fails or a warm call reads otherwise.
int LineRound(const char* package, const std::string& root) {
  varnel::hwr::testing::UnipenSample line;
  if (!FindTextLine(root, kLineRoundWords, &line)) {
    std::printf("none\n");
    return 0;
  }
  Session session(package, {INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40});
  if (!session.open) return 1;
  double t = CpuMs();
  if (INKORASetAttribute(session.setting) != 0) return 1;
  const double apply = CpuMs() - t;
  varnel::hwr::testing::FeedTrace(session.ink, line.trace);
  t = CpuMs();
  const std::vector<std::string> once =
      varnel::hwr::testing::RecognizeCandidates(session.ink, session.result);
  const double first = CpuMs() - t;
  const double warm = MedianCallMs(session, once, 10);
  if (once.empty() || warm < 0) return 1;
  std::printf("%.3f %.3f %.3f \"%s\" \"%s\"\n", apply, first, warm, line.label.c_str(),
              once[0].c_str());
  return 0;
}

// Runs LineRound in a new process of this program; its output line in
// *out. False when it could not be started or failed.
bool RunLineRound(const char* package, const std::string& root, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    char* const args[] = {const_cast<char*>("inkora_first_call_benchmark"),
                          const_cast<char*>(kLineRoundFlag), const_cast<char*>(package),
                          const_cast<char*>(root.c_str()), nullptr};
    execv("/proc/self/exe", args);
    _exit(127);
  }
  close(fds[1]);
  out->clear();
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kLineRoundFlag) return LineRound(argv[2], argv[3]);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <package directory> <unipen root> [rounds] [free-text root]\n",
                 argv[0]);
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
  // With the free-text root, the free-text line kFreeTextLine of the folder's
  // category 8 in sorted file order and the kTextLines - 1 after it.
  constexpr size_t kTextLines = 4;
  std::vector<varnel::hwr::testing::UnipenSample> text_lines;
  if (argc > 4) {
    const std::string text_root = argv[4];
    varnel::hwr::testing::UnipenReader text_reader(text_root);
    const auto text_files = varnel::hwr::testing::UnipenDataFiles(text_root, "data/8");
    size_t seen = 0;
    for (size_t f = 0; f < text_files.size() && text_lines.size() < kTextLines; ++f) {
      std::vector<varnel::hwr::testing::UnipenSample> all;
      if (!text_reader.Read(text_files[f], &all, &error)) continue;
      for (auto& s : all) {
        if (s.level != "TEXT" || s.trace.Empty()) continue;
        if (seen++ >= kFreeTextLine && text_lines.size() < kTextLines) {
          text_lines.push_back(std::move(s));
        }
      }
    }
    if (text_lines.size() < kTextLines) {
      std::fprintf(stderr, "no free-text lines %zu to %zu under %s\n", kFreeTextLine,
                   kFreeTextLine + kTextLines - 1, text_root.c_str());
      return 2;
    }
  }
  // Long and hostile inks on a warm engine, each under kCallBoundMs of CPU
  // per call: one stroke of 65,536 points (a scribble of loops 8,192 units
  // wide; about 3,000 network frames, the most a call runs), 1,000 strokes
  // of 10 points in ten rows, 45 points at coordinates near the accepted
  // limit, one stroke of 65,536 points jumping between x = 50 and x = 10^6
  // (x = 1.5 * 10^6 is refused as entered), the largest ink accepted (two
  // such scribbles side by side, 131,072 points, held to twice the time of
  // one: cost linear in the points), real writing of some 3,000 frames (with
  // the free-text root: the free-text lines side by side as one line, 100
  // units high and 50 apart), one stroke of 65,536 points at random in a
  // box, 1,000 strokes of points at random (65 each on a grid, held to
  // twice a call's time, and 131 each in one row, the most an ink holds,
  // three times), 1,000 strokes of 10 points scattered over 20,000 by 3,000, in
  // single-character mode, strokes far apart, and 100 strokes with
  // pen skips of 200,000 units inside them, in modes 0 and 1. Each ink is
  // first checked (every stroke in one block, or the reading refused with 1),
  // then timed: the median of three calls, with the peak resident memory
  // during them (under kPeakBoundMb) and the resident memory after (under
  // kAfterBoundMb above that with the setting's package loaded, measured when
  // it was applied).
  bool bounds_held = true;
  {
    Session session(argv[1], {INKORA_TYPE_0x4});
    if (!session.open || INKORASetAttribute(session.setting) != 0) return 1;
    // The session's ink, also after it was opened again.
    INKORAInk* const& ink = session.ink;
    double loaded = ResidentMb();
    std::printf("package loaded: resident %.1f MB\n", loaded);
    const double growth = kPeakBoundMb - loaded;
    bool default_package = true;
    // Opens the engine again with the recognition mode applied and takes the
    // resident memory with its package as the new reference.
    auto apply_mode = [&](int mode) {
      if (!session.Reopen()) return false;
      INKORASetRecognitionMode(session.setting, mode);
      if (INKORASetAttribute(session.setting) != 0) return false;
      loaded = ResidentMb();
      default_package = false;
      return true;
    };
    if (INKORAAddPoint(ink, 1500000, 0) != 4) {
      std::fprintf(stderr, "benchmark check failed: x = 1.5e6 accepted\n");
      return 1;
    }
    INKORAInkClear(ink);
    const char* names[] = {"one stroke of 65,536 points", "1,000 strokes of 10 points",
                           "45 points near +-2^20", "65,536 points jumping 50 <-> 10^6",
                           "two strokes of 65,536 points", "free-text lines as one line",
                           "65,536 random points in 2,000 x 300",
                           "1,000 strokes of 65 random points",
                           "1,000 strokes of 131 random points in one row",
                           "1,000 strokes of 10 points scattered over 20,000 x 3,000",
                           "single characters with pen skips",
                           "pen skips inside strokes, mode 0",
                           "pen skips inside strokes, mode 1"};
    for (int kind = 0; kind < 13; ++kind) {
      INKORAInkClear(ink);
      size_t strokes = 0;
      if (kind == 0) {
        for (int i = 0; i < 65536; ++i) {
          const double a = i / 20.0;
          INKORAAddPoint(ink, i / 8 + static_cast<int>(30 * std::cos(a)),
                         100 + static_cast<int>(50 * std::sin(a)));
        }
        INKORAEndStroke(ink);
        strokes = 1;
      } else if (kind == 1) {
        for (int k = 0; k < 1000; ++k) {
          for (int p = 0; p < 10; ++p) INKORAAddPoint(ink, (k % 100) * 30 + p, (k / 100) * 200 + p * 10);
          INKORAEndStroke(ink);
        }
        strokes = 1000;
      } else if (kind == 2) {
        std::uint32_t seed = 12345;
        for (int k = 0; k < 45; ++k) {
          seed = seed * 1664525u + 1013904223u;
          const int x = static_cast<int>(seed >> 12) - (1 << 19) + (k % 2 == 0 ? 524288 : -524288);
          seed = seed * 1664525u + 1013904223u;
          const int y = static_cast<int>(seed >> 11) - (1 << 20);
          if (INKORAAddPoint(ink, x, y) != 0) return 1;
          if (k % 9 == 8) {
            INKORAEndStroke(ink);
            ++strokes;
          }
        }
      } else if (kind == 3) {
        for (int i = 0; i < 65536; ++i) INKORAAddPoint(ink, i % 2 == 0 ? 50 : 1000000, i / 64);
        INKORAEndStroke(ink);
        strokes = 1;
      } else if (kind == 4) {
        for (int k = 0; k < 2; ++k) {
          for (int i = 0; i < 65536; ++i) {
            const double a = i / 20.0;
            INKORAAddPoint(ink, k * 9000 + i / 8 + static_cast<int>(30 * std::cos(a)),
                           100 + static_cast<int>(50 * std::sin(a)));
          }
          INKORAEndStroke(ink);
        }
        strokes = 2;
      } else if (kind == 5) {
        if (text_lines.empty()) continue;
        strokes = EnterLine(ink, text_lines, 100, 50);
      } else if (kind == 6) {
        // One stroke of points drawn at random in a box 2,000 by 300: every
        // step crosses much of the box.
        std::uint32_t seed = 7;
        for (int i = 0; i < 65536; ++i) {
          seed = seed * 1664525u + 1013904223u;
          const int x = static_cast<int>((seed >> 8) % 2000);
          seed = seed * 1664525u + 1013904223u;
          INKORAAddPoint(ink, x, static_cast<int>((seed >> 8) % 300));
        }
        INKORAEndStroke(ink);
        strokes = 1;
      } else if (kind == 7 || kind == 8) {
        // 1,000 strokes of points at random in their own boxes: 65 points in
        // boxes 50 by 90 on a grid of 40 by 25 (65,000 points, 25 rows), or
        // 131 points in boxes 30 by 80 side by side in one row (131,000
        // points, the most an ink holds).
        std::uint32_t seed = 11;
        const auto next = [&seed](int n) {
          seed = seed * 1664525u + 1013904223u;
          return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
        };
        for (int k = 0; k < 1000; ++k) {
          if (kind == 7) {
            for (int p = 0; p < 65; ++p) INKORAAddPoint(ink, (k % 40) * 60 + next(50), (k / 40) * 120 + next(90));
          } else {
            for (int p = 0; p < 131; ++p) INKORAAddPoint(ink, k * 20 + next(30), 100 + next(80));
          }
          INKORAEndStroke(ink);
        }
        strokes = 1000;
      } else if (kind == 9) {
        // 1,000 short strokes at random places over a box 20,000 by 3,000:
        // no line, no word, every stroke far from the others.
        std::uint32_t seed = 13;
        const auto next = [&seed](int n) {
          seed = seed * 1664525u + 1013904223u;
          return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
        };
        for (int k = 0; k < 1000; ++k) {
          const int x = next(20000), y = next(3000);
          for (int p = 0; p < 10; ++p) INKORAAddPoint(ink, x + 3 * p, y + (p % 3) * 4);
          INKORAEndStroke(ink);
        }
        strokes = 1000;
      } else if (kind >= 11) {
        // 100 strokes of 100 points in a row, every tenth point of each
        // 200,000 units to the right of its neighbours (a pen that skips
        // there and back), read in mode 0 and then in mode 1.
        if (!apply_mode(kind == 11 ? 0 : 1)) return 1;
        for (int k = 0; k < 100; ++k) {
          for (int p = 0; p < 100; ++p) {
            INKORAAddPoint(ink, (p % 10 == 9 ? 200000 : 0) + k * 100 + p, 50 + (p % 5) * 10);
          }
          INKORAEndStroke(ink);
        }
        strokes = 100;
      } else {
        // Mode 0 reads the ink as one character; this one is twenty
        // scribbled strokes 50,000 units apart.
        if (!apply_mode(0)) return 1;
        for (int k = 0; k < 20; ++k) {
          for (int p = 0; p < 200; ++p) {
            INKORAAddPoint(ink, k * 50000 + (p % 2) * 40 + p, (k % 3) * 50000 + (p % 7) * 15);
          }
          INKORAEndStroke(ink);
        }
        strokes = 20;
      }
      int code = INKORAecognize(ink, session.result);
      const std::vector<int> named = NamedStrokes(session.result);
      std::vector<int> all(strokes);
      for (size_t k = 0; k < strokes; ++k) all[k] = static_cast<int>(k);
      if (!(code == 1 || (code == 0 && named == all))) {
        std::fprintf(stderr, "benchmark check failed: %s: code %d, %zu of %zu strokes named\n",
                     names[kind], code, named.size(), strokes);
        return 1;
      }
      ResetPeak();
      std::vector<double> times;
      for (int k = 0; k < 3; ++k) {
        const double t = CpuMs();
        code = INKORAecognize(ink, session.result);
        times.push_back(CpuMs() - t);
      }
      std::sort(times.begin(), times.end());
      const double peak = PeakMb();
      const double after = ResidentMb();
      // Cost linear in points and strokes: an ink of twice the points of a
      // 65,536-point stroke, or of as many points besides 1,000 strokes, has
      // twice the time of one call; 131,072 points in 1,000 strokes three
      // times.
      const double time_bound = kind == 4 || kind == 7 ? 2 * kCallBoundMs
                                : kind == 8              ? 3 * kCallBoundMs
                                                         : kCallBoundMs;
      const bool held = times[1] < time_bound;
      const double peak_bound = default_package ? kPeakBoundMb : loaded + growth;
      const bool peak_held = peak < peak_bound;
      const bool after_held = after < loaded + kAfterBoundMb;
      bounds_held = bounds_held && held && peak_held && after_held;
      std::printf("%s: code %d, %.1f ms (%s %.0f ms); peak %.1f MB during the calls (%s %.1f MB), "
                  "resident %.1f MB after them (%s %.1f + %.0f MB)\n",
                  names[kind], code, times[1], held ? "within" : "OVER", time_bound, peak,
                  peak_held ? "within" : "OVER", peak_bound, after,
                  after_held ? "within" : "OVER", loaded, kAfterBoundMb);
    }
  }
  // One line of real free text of some 770 frames in two word blocks of
  // two and seven segments (the free-text line kFreeTextLine of the folder's
  // category 8 in sorted file order, 100 units high), whole and as its three
  // thirds read apart: the cost of the search must grow with the line, not
  // faster. Needs the free-text root (the full UNIPEN copy); skipped
  // without it.
  if (argc > 4) {
    const varnel::hwr::testing::UnipenSample& line = text_lines[0];
    // The line cut into thirds of its points, each to the end of a stroke.
    std::vector<varnel::hwr::testing::UnipenSample> thirds(3, line);
    size_t points = 0;
    for (const auto& p : line.trace) points += varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p) ? 0 : 1;
    {
      size_t taken = 0, part = 0;
      for (auto& t : thirds) t.trace.Clear();
      for (const auto& p : line.trace) {
        const bool mark = varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p);
        thirds[part].trace.PushBack(p);
        taken += mark ? 0 : 1;
        if (mark && (p.y & 1) != 0 && part < 2 && 3 * taken >= (part + 1) * points) ++part;
      }
    }
    Session session(argv[1], {INKORA_TYPE_0x4});
    if (!session.open || INKORASetAttribute(session.setting) != 0) return 1;
    // The four inks are read in turn, so that a host whose speed drifts
    // weighs on the whole line and its thirds alike.
    std::vector<std::string> firsts;
    const std::vector<double> cost = InterleavedMedianCallMs(
        session, {{thirds[0]}, {thirds[1]}, {thirds[2]}, {line}}, 100, 0, 5, &firsts);
    if (cost.empty()) {
      std::fprintf(stderr, "benchmark check failed\n");
      return 1;
    }
    static const char* const kParts[] = {"first third", "second third", "last third", "whole"};
    for (size_t kind = 0; kind < 4; ++kind) {
      std::printf("free-text line %zu, %s: %.1f ms, \"%s\"\n", kFreeTextLine, kParts[kind],
                  cost[kind], firsts[kind].c_str());
    }
    // Read whole, the line's blocks hold more segments than its thirds do,
    // and the word search grows with the square of a block's segments up to
    // their cap: the whole line may cost more than its thirds read apart,
    // but by a bounded factor, not by the line's length.
    const double parts = cost[0] + cost[1] + cost[2];
    const bool held = cost[3] < 1.5 * parts;
    bounds_held = bounds_held && held;
    std::printf("whole line / its thirds read apart: %.2f (%s 1.5; whole / first third %.2f; medians of 5 calls each, read in turn)\n",
                cost[3] / parts, held ? "within" : "OVER", cost[3] / cost[0]);
  }
  // One line of real words, 100 units high and 10 apart, so that the line
  // is one word block: the first kShortWords words (kShortFrames network
  // frames with the test package) and the first kLongWords (kLongFrames).
  // Each must recognise to the same candidates every call. The search must
  // be linear in the block's length: the long line may cost at most its
  // frames' multiple of the short one (3.3).
  {
    constexpr size_t kShortWords = 3;
    constexpr size_t kLongWords = 6;
    constexpr double kShortFrames = 170.0;
    constexpr double kLongFrames = 560.0;
    Session session(argv[1], {INKORA_TYPE_0x4});
    if (!session.open || INKORASetAttribute(session.setting) != 0) return 1;
    // Both lines in inks of their own, read in turn.
    std::vector<std::vector<varnel::hwr::testing::UnipenSample>> lines;
    for (size_t words : {kShortWords, kLongWords}) {
      const size_t count = std::min(samples.size(), words);
      lines.emplace_back(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
    }
    std::vector<std::string> firsts;
    const std::vector<double> cost = InterleavedMedianCallMs(session, lines, 100, 10, 7, &firsts);
    if (cost.empty()) {
      std::fprintf(stderr, "benchmark check failed\n");
      return 1;
    }
    for (size_t kind = 0; kind < 2; ++kind) {
      std::printf("line of %zu words in one block: %.1f ms, first candidate \"%s\"\n",
                  lines[kind].size(), cost[kind], firsts[kind].c_str());
    }
    const double frames = kLongFrames / kShortFrames;
    const bool held = cost[1] < frames * cost[0];
    bounds_held = bounds_held && held;
    std::printf("long line / short line: %.2f (%s %.2f, the ratio of their frames; per frame %.2f; "
                "medians of 7 calls each, read in turn, process CPU time)\n",
                cost[1] / cost[0], held ? "within" : "OVER", frames, cost[1] / cost[0] / frames);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const bool first_held = median(first) < 2.0 * median(warm);
  bounds_held = bounds_held && first_held;
  std::printf("\"%s\": apply %.1f ms, first call %.2f ms, warm call %.2f ms, first / warm %.2f "
              "(%s 2; medians of %d rounds, process CPU time)\n",
              samples[0].label.c_str(), median(apply), median(first), median(warm),
              median(first) / median(warm), first_held ? "within" : "OVER", rounds);
  // The five-word line, each round in a cold process.
  {
    std::vector<double> line_apply, line_first, line_warm;
    std::string label, reading;
    bool none = false;
    for (int r = 0; r < rounds && !none; ++r) {
      std::string out;
      if (!RunLineRound(argv[1], root, &out)) {
        std::fprintf(stderr, "benchmark check failed: line round %d\n", r);
        return 1;
      }
      if (out.rfind("none", 0) == 0) {
        none = true;
        break;
      }
      double a = 0, f = 0, w = 0;
      if (std::sscanf(out.c_str(), "%lf %lf %lf", &a, &f, &w) != 3) {
        std::fprintf(stderr, "benchmark check failed: line round %d gave \"%s\"\n", r, out.c_str());
        return 1;
      }
      const size_t quote = out.find('"');
      if (quote != std::string::npos) label = out.substr(quote, out.find_last_not_of("\n") + 1 - quote);
      line_apply.push_back(a);
      line_first.push_back(f);
      line_warm.push_back(w);
    }
    if (none) {
      std::printf("line of %zu words: no such free-text line under %s, skipped\n", kLineRoundWords,
                  root.c_str());
    } else {
      const bool held = median(line_first) < 2.0 * median(line_warm);
      bounds_held = bounds_held && held;
      std::printf("line of %zu words %s: apply %.1f ms, first call %.2f ms, warm call %.2f ms, "
                  "first / warm %.2f (%s 2; medians of %d rounds, each in a cold process, process "
                  "CPU time)\n",
                  kLineRoundWords, label.c_str(), median(line_apply), median(line_first),
                  median(line_warm), median(line_first) / median(line_warm),
                  held ? "within" : "OVER", rounds);
    }
  }
  if (!bounds_held) {
    std::printf("a bound was exceeded\n");
    return 3;
  }
  return 0;
}
