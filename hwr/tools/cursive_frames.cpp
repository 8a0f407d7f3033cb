// Writes the feature frames of the cursive recognizer's own feature extractor
// for UNIPEN samples, with their labels, so that a network is trained on
// exactly the frames the recognizer computes at run time.
//
//   cursive_frames <unipen root> <feature configuration> <output> <data file>...
//
// Data files are paths relative to the UNIPEN root (for example
// data/1a/art/...). Every CHARACTER, WORD or TEXT segment of every file is
// extracted. The output is a sequence of little-endian records, one per
// sample whose extraction succeeded:
//   uint32 length + bytes   data file path
//   uint32 length + bytes   segment level
//   uint32 length + bytes   label (as written in the file)
//   uint32 T, uint32 F      frame count and frame width
//   T x F float32           frames, row by row
// Samples the extractor refuses are counted and reported on stderr.
//
//   cursive_frames --augment <copies> <seed> <unipen root> <feature configuration> <output> ...
//
// also writes, after every sample, <copies> distorted copies of its ink
// (random slant, stretch and rotation about the ink's centre, drawn from a
// generator seeded with <seed>), so a network sees more writing styles than
// the few writers give. The data file path of each record then ends in
// "#k": "#0" is the ink as written, "#1" and later the copies.
//
//   cursive_frames --augment <copies> <seed> --stroke-order <unipen root> ...
//
// also varies, in the copies of isolated characters (CHARACTER segments),
// the order and direction of the strokes: in half of the copies of a
// character of several strokes the strokes come in a random order, and every
// stroke of a copy is traced backwards with probability 0.1. Writers differ in
// the order in which they put down the strokes of a letter far more than in
// its shape, and the network reads the frames in writing order.
//
//   cursive_frames --augment <copies> <seed> [--stroke-order] --vary <unipen root> ...
//
// makes the copies vary more, as writers outside the training vary: slant up
// to +-0.45, width 0.7 to 1.35, height 0.85 to 1.15, rotation up to +-5
// degrees; then the ink's x is warped by a slow wave (letters and the spaces
// between them wider here, narrower there, amplitude up to 0.06 ink heights,
// period 1 to 3 ink heights), every stroke wanders by a smooth wave of up to
// 0.025 ink heights (a shakier or rounder hand), and a word or line starts,
// in a quarter of its copies, with a lead-in: its first stroke begins
// 0.15 to 0.35 ink heights further left and a little lower, as an entry
// stroke from the baseline.
//
//   cursive_frames [--augment ...] --lines <per writer> <seed> <unipen root> ...
//
// writes, instead of the samples of the files, lines of text made up from the
// isolated words (WORD segments) of the files: per writer (a data file's
// path after the category; the files of categories 6 and 7 of one name are
// one writer's), up to <per writer> lines of 3 to 7 of its words laid side by
// side with gaps like writers leave, labelled with the words joined by single
// spaces (see made_up_lines.h; the generator is seeded with <seed> and the
// writer). Their level is TEXT and their data file path
// "lines/<seed>/<writer>/<n>", so the contributor stays the third part of it.
// With --augment the copies distort the whole line.
//
//   cursive_frames --gaps <unipen root> <output> <data file>...
//
// writes, for the word extractor's gap classifier, the gap features of every
// TEXT segment (one line of ink) as the random-forest word extractor computes
// them (stroke groups from block building, 52 values per gap):
//   uint32 length + bytes   data file path
//   uint32 length + bytes   label
//   uint32 G, uint32 F      gap count and values per gap
//   G x (float32 width, F x float32)
// where width is the horizontal distance from the right edge of the group
// before the gap to the left edge of the group after it (negative when they
// overlap), which the training uses to tell word gaps from letter gaps.
//
//   cursive_frames --laid-gaps <unipen root> <output> <seed> <passes> <data file>...
//
// writes the same records for lines laid from the WORD segments of the data
// files, so that the gap labels are known: per writer (the path's third
// part) at most 1,500 words, a word of category 7 that repeats one of
// category 6 (same label and ink size) read once; per pass the writer's
// words are shuffled and laid side by side in lines of 2 to 7 words, their
// middles on one line give or take a small baseline wander (normal, 0.05
// word heights; one line in five has its words entered in a random order),
// at gaps drawn from a log-normal distribution of median
// 0.78 median word heights and log deviation 0.42, kept within 0.2 and 3
// (the word gaps measured on real lines of training writers: 10 % 0.46,
// median 0.78, 90 % 1.37), one gap in ten instead uniform in 1.5 to 6 word
// heights (a word set apart; without them the forest, which never saw such
// gaps, ran widely spaced words together). The data file path of a record is that of the
// line's first word followed by "#laid", its label the words' labels, and
// the float before each gap's values is its class: 1 when the groups on
// either side belong to different words, else 0.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/feature_param.h"
#include "hwr/src/cursive/features/l7/l7_feature_extractor.h"
#include "hwr/src/cursive/features/offline_feature_extractor.h"
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/hwr/tests/laid_line.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/hwr/word_extractor/ws_feature_extractor.h"
#include "hwr/src/hwr/tests/made_up_lines.h"

namespace {

using varnel::hwr::FeatureParam;
using varnel::hwr::cursive::FeatureExtractor;

std::unique_ptr<FeatureExtractor> MakeExtractor(const FeatureParam& param) {
  using namespace varnel::hwr::cursive;
  switch (param.type) {
    case FeatureParam::kConn:
      return std::make_unique<ConFeatureExtractor>(param);
    case FeatureParam::kSlice:
      return std::make_unique<SliceFeatureExtractor>(param);
    case FeatureParam::kOffline:
      return std::make_unique<OfflineFeatureExtractor>(param);
    case FeatureParam::kL7:
      return std::make_unique<L7FeatureExtractor>(param);
    default:
      return nullptr;
  }
}

void PutU32(std::ofstream& out, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 24)};
  out.write(reinterpret_cast<const char*>(b), 4);
}

void PutText(std::ofstream& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The samples of one data file; none, with a note, when it does not parse.
std::vector<varnel::hwr::testing::UnipenSample> ReadSamples(
    varnel::hwr::testing::UnipenReader& reader, const char* path) {
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  std::string error;
  if (!reader.Read(path, &samples, &error)) {
    std::fprintf(stderr, "skipped %s: %s\n", path, error.c_str());
    samples.clear();
  }
  return samples;
}

void PutFloats(std::ofstream& out, const std::vector<float>& values) {
  out.write(reinterpret_cast<const char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(float)));
}

// Left and right x of the points of the strokes `strokes` of `trace`.
std::pair<int, int> Extent(const varnel::hwr::TraceBase<varnel::hwr::Point>& trace,
                           const std::vector<int>& strokes) {
  using Trace = varnel::hwr::TraceBase<varnel::hwr::Point>;
  int left = INT32_MAX, right = INT32_MIN, stroke = 0;
  for (const varnel::hwr::Point& p : trace) {
    if (Trace::IsAttrib(p)) {
      ++stroke;
      continue;
    }
    if (std::find(strokes.begin(), strokes.end(), stroke) == strokes.end()) continue;
    left = std::min(left, static_cast<int>(p.x));
    right = std::max(right, static_cast<int>(p.x));
  }
  return {left, right};
}

int WriteGaps(int argc, char** argv) {
  std::ofstream out(argv[3], std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  varnel::hwr::testing::UnipenReader reader(argv[2]);
  varnel::hwr::WsFeatureExtractor gaps;
  gaps.SetOption(0x1111);
  size_t written = 0;
  for (int i = 4; i < argc; ++i) {
    const std::vector<varnel::hwr::testing::UnipenSample> samples = ReadSamples(reader, argv[i]);
    for (const auto& sample : samples) {
      if (sample.level != "TEXT") continue;
      std::vector<std::vector<float>> features;
      std::vector<varnel::hwr::StrokeGroup> groups;
      if (gaps.Run(sample.trace, &features, &groups) != 0 ||
          features.size() + 1 != groups.size()) {
        continue;
      }
      PutText(out, argv[i]);
      PutText(out, sample.label);
      PutU32(out, static_cast<uint32_t>(features.size()));
      PutU32(out, static_cast<uint32_t>(features.empty() ? 0 : features[0].size()));
      for (size_t g = 0; g < features.size(); ++g) {
        const auto left = Extent(sample.trace, groups[g].strokes);
        const auto right = Extent(sample.trace, groups[g + 1].strokes);
        PutFloats(out, {static_cast<float>(right.first - left.second)});
        PutFloats(out, features[g]);
      }
      ++written;
    }
  }
  std::fprintf(stderr, "%zu lines written\n", written);
  return out ? 0 : 1;
}

// A uniform number in (0, 1) from the generator's raw output (the library's
// distributions may differ between library versions; this does not).
double Uniform(std::mt19937& random) { return (static_cast<double>(random()) + 0.5) / 4294967296.0; }

// A standard normal number (Box-Muller).
double Normal(std::mt19937& random) {
  const double u = Uniform(random), v = Uniform(random);
  return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

int WriteLaidGaps(int argc, char** argv) {
  using varnel::hwr::testing::UnipenSample;
  std::ofstream out(argv[3], std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  std::mt19937 random(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  const int passes = std::max(1, std::atoi(argv[5]));
  constexpr size_t kWordsPerWriter = 1500;
  varnel::hwr::testing::UnipenReader reader(argv[2]);
  // Words per writer, in the order of the data files given.
  std::map<std::string, std::vector<std::pair<std::string, UnipenSample>>> writers;
  std::set<std::pair<std::string, std::pair<std::string, size_t>>> seen;
  for (int i = 6; i < argc; ++i) {
    const std::string path = argv[i];
    const size_t a = path.find('/'), b = path.find('/', a + 1), c = path.find('/', b + 1);
    const std::string writer = c == std::string::npos ? path : path.substr(b + 1, c - b - 1);
    for (auto& sample : ReadSamples(reader, argv[i])) {
      if (sample.level != "WORD" || sample.label.empty() || sample.trace.Empty()) continue;
      if (sample.label.find(' ') != std::string::npos) continue;
      if (!seen.insert({writer, {sample.label, sample.trace.Size()}}).second) continue;
      auto& words = writers[writer];
      if (words.size() < kWordsPerWriter) words.emplace_back(path, std::move(sample));
    }
  }
  varnel::hwr::WsFeatureExtractor gaps;
  gaps.SetOption(0x1111);
  size_t written = 0, word_gaps = 0, other_gaps = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (auto& [writer, words] : writers) {
      std::vector<size_t> order(words.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      for (size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[random() % k]);
      size_t next = 0;
      while (next + 2 <= order.size()) {
        const size_t count = std::min<size_t>(2 + random() % 6, order.size() - next);
        std::vector<const varnel::hwr::TraceBase<varnel::hwr::Point>*> line_words;
        std::vector<double> line_gaps, shifts;
        std::string label;
        for (size_t k = 0; k < count; ++k) {
          const UnipenSample& word = words[order[next + k]].second;
          line_words.push_back(&word.trace);
          label += (k > 0 ? " " : "") + word.label;
          shifts.push_back(0.05 * Normal(random));
          if (k == 0) continue;
          // One gap in ten is wide (a word set apart): 1.5 to 6 word heights.
          if (Uniform(random) < 0.1) {
            line_gaps.push_back(1.5 + 4.5 * Uniform(random));
          } else {
            line_gaps.push_back(std::clamp(0.78 * std::exp(0.42 * Normal(random)), 0.2, 3.0));
          }
        }
        const std::string& first_file = words[order[next]].first;
        next += count;
        std::vector<std::set<int>> word_strokes;
        varnel::hwr::TraceBase<varnel::hwr::Point> line =
            varnel::hwr::testing::LayWords(line_words, line_gaps, true, &word_strokes, &shifts);
        // One line in five has its words entered in a random order.
        if (Uniform(random) < 0.2) {
          std::vector<size_t> entry(count);
          for (size_t k = 0; k < count; ++k) entry[k] = k;
          for (size_t k = count; k > 1; --k) std::swap(entry[k - 1], entry[random() % k]);
          line = varnel::hwr::testing::EnterWordsInOrder(line, entry, &word_strokes);
        }
        std::vector<int> word_of;
        for (size_t w = 0; w < word_strokes.size(); ++w) {
          for (int s : word_strokes[w]) {
            if (static_cast<size_t>(s) >= word_of.size()) word_of.resize(static_cast<size_t>(s) + 1, 0);
            word_of[static_cast<size_t>(s)] = static_cast<int>(w);
          }
        }
        std::vector<std::vector<float>> features;
        std::vector<varnel::hwr::StrokeGroup> groups;
        if (gaps.Run(line, &features, &groups) != 0 || features.size() + 1 != groups.size()) continue;
        // The words of a group: its strokes' words (a group may span two
        // words whose ink overlaps in x).
        auto words_of = [&](const varnel::hwr::StrokeGroup& group) {
          int low = INT32_MAX, high = INT32_MIN;
          for (int s : group.strokes) {
            const int w = s >= 0 && static_cast<size_t>(s) < word_of.size()
                              ? word_of[static_cast<size_t>(s)] : 0;
            low = std::min(low, w);
            high = std::max(high, w);
          }
          return std::make_pair(low, high);
        };
        PutText(out, first_file + "#laid");
        PutText(out, label);
        PutU32(out, static_cast<uint32_t>(features.size()));
        PutU32(out, static_cast<uint32_t>(features.empty() ? 0 : features[0].size()));
        for (size_t g = 0; g < features.size(); ++g) {
          const bool word_gap = words_of(groups[g]).second < words_of(groups[g + 1]).first;
          word_gaps += word_gap;
          other_gaps += !word_gap;
          PutFloats(out, {word_gap ? 1.0f : 0.0f});
          PutFloats(out, features[g]);
        }
        ++written;
      }
    }
  }
  std::fprintf(stderr, "%zu laid lines of %zu writers written: %zu word gaps, %zu others\n",
               written, writers.size(), word_gaps, other_gaps);
  return out ? 0 : 1;
}

// A copy of `trace` slanted, stretched and turned about the centre of its
// ink by amounts drawn from `random`.
// How far the copies vary: the default ranges, or the wider ones of --vary.
struct Variation {
  double slant = 0.3;
  double width_low = 0.8, width_high = 1.2;
  double height_low = 0.9, height_high = 1.1;
  double turn = 0.07;  // radians
  bool reshape = false;  // the x wave, the stroke wander and the lead-in
};

Variation WideVariation() {
  Variation v;
  v.slant = 0.45;
  v.width_low = 0.7;
  v.width_high = 1.35;
  v.height_low = 0.85;
  v.height_high = 1.15;
  v.turn = 0.087;
  v.reshape = true;
  return v;
}

varnel::hwr::TraceBase<varnel::hwr::Point> Distort(
    const varnel::hwr::TraceBase<varnel::hwr::Point>& trace, const Variation& variation,
    std::mt19937& random) {
  using Trace = varnel::hwr::TraceBase<varnel::hwr::Point>;
  std::uniform_real_distribution<double> slant(-variation.slant, variation.slant),
      stretch_x(variation.width_low, variation.width_high),
      stretch_y(variation.height_low, variation.height_high), turn(-variation.turn, variation.turn);
  const double s = slant(random), ax = stretch_x(random), ay = stretch_y(random),
               r = turn(random);
  double cx = 0.0, cy = 0.0;
  size_t n = 0;
  for (const varnel::hwr::Point& p : trace) {
    if (Trace::IsAttrib(p)) continue;
    cx += p.x;
    cy += p.y;
    ++n;
  }
  if (n == 0) return trace;
  cx /= static_cast<double>(n);
  cy /= static_cast<double>(n);
  const double c = std::cos(r), sn = std::sin(r);
  Trace out = trace;
  for (size_t i = 0; i < out.Size(); ++i) {
    varnel::hwr::Point& p = out[i];
    if (Trace::IsAttrib(p)) continue;
    const double x = p.x - cx, y = p.y - cy;
    const double sx = ax * (x - s * y), sy = ay * y;  // y grows downward: -s*y leans right
    p.x = static_cast<int32_t>(std::lround(cx + c * sx - sn * sy));
    p.y = static_cast<int32_t>(std::lround(cy + sn * sx + c * sy));
  }
  return out;
}

// A copy of `trace` reshaped as another hand might write it: x warped by a
// slow wave over the ink's width (amplitude up to 0.06 ink heights, period
// 1 to 3 heights, so the wave never turns x back), each stroke moved along
// its length by a smooth wave of up to 0.025 heights in x and y (period 0.5
// to 1.5 heights of arc length), and with `lead_in` the first stroke begun
// by a straight entry stroke from 0.15 to 0.35 heights to the left and a
// fifth of that below its first point (y grows downward).
varnel::hwr::TraceBase<varnel::hwr::Point> Reshape(
    const varnel::hwr::TraceBase<varnel::hwr::Point>& trace, bool lead_in, std::mt19937& random) {
  using Trace = varnel::hwr::TraceBase<varnel::hwr::Point>;
  using varnel::hwr::Point;
  int64_t left = INT64_MAX, top = INT64_MAX, bottom = INT64_MIN;
  for (const Point& p : trace) {
    if (Trace::IsAttrib(p)) continue;
    left = std::min<int64_t>(left, p.x);
    top = std::min<int64_t>(top, p.y);
    bottom = std::max<int64_t>(bottom, p.y);
  }
  if (left == INT64_MAX || bottom <= top) return trace;
  const double h = static_cast<double>(bottom - top);
  constexpr double kTwoPi = 6.283185307179586;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double warp_amplitude = 0.06 * h * unit(random);
  const double warp_period = h * (1.0 + 2.0 * unit(random));
  const double warp_phase = kTwoPi * unit(random);
  const double wander = 0.025 * h * unit(random);
  const double wander_period = h * (0.5 + unit(random));
  const double lead = h * (0.15 + 0.2 * unit(random));
  Trace out;
  out.Reserve(trace.Size() + 8);
  bool stroke_start = true, first_stroke = true;
  double arc = 0.0, phase_x = 0.0, phase_y = 0.0;
  Point last{};
  for (const Point& p : trace) {
    if (Trace::IsAttrib(p)) {
      out.PushBack(p);
      if (!stroke_start) first_stroke = false;
      stroke_start = true;
      continue;
    }
    if (stroke_start) {
      arc = 0.0;
      phase_x = kTwoPi * unit(random);
      phase_y = kTwoPi * unit(random);
    } else {
      arc += std::hypot(static_cast<double>(p.x) - last.x, static_cast<double>(p.y) - last.y);
    }
    last = p;
    const double x = static_cast<double>(p.x) +
                     warp_amplitude * std::sin(kTwoPi * (static_cast<double>(p.x - left)) / warp_period +
                                               warp_phase) +
                     wander * std::sin(kTwoPi * arc / wander_period + phase_x);
    const double y = static_cast<double>(p.y) + wander * std::sin(kTwoPi * arc / wander_period + phase_y);
    Point q = p;
    q.x = static_cast<int32_t>(std::lround(x));
    q.y = static_cast<int32_t>(std::lround(y));
    if (stroke_start && first_stroke && lead_in) {
      // Six points of a straight entry stroke ending at the first point.
      for (int k = 6; k >= 1; --k) {
        Point e = q;
        e.x = static_cast<int32_t>(std::lround(x - lead * k / 6.0));
        e.y = static_cast<int32_t>(std::lround(y + 0.2 * lead * k / 6.0));
        out.PushBack(e);
      }
    }
    stroke_start = false;
    out.PushBack(q);
  }
  return out;
}

// A copy of `trace` whose strokes come in a random order (with probability
// 0.5, when there are several) and are each traced backwards with
// probability 0.1. Every stroke keeps its closing attribute entry.
varnel::hwr::TraceBase<varnel::hwr::Point> Reorder(
    const varnel::hwr::TraceBase<varnel::hwr::Point>& trace, std::mt19937& random) {
  using Trace = varnel::hwr::TraceBase<varnel::hwr::Point>;
  using varnel::hwr::Point;
  struct Stroke {
    std::vector<Point> points;
    Point close{};
    bool closed = false;
  };
  std::vector<Stroke> strokes(1);
  for (const Point& p : trace) {
    if (Trace::IsAttrib(p)) {
      strokes.back().close = p;
      strokes.back().closed = true;
      strokes.emplace_back();
    } else {
      strokes.back().points.push_back(p);
    }
  }
  if (strokes.back().points.empty() && !strokes.back().closed) strokes.pop_back();
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (strokes.size() > 1 && chance(random) < 0.5) {
    for (size_t i = strokes.size() - 1; i > 0; --i) {
      std::uniform_int_distribution<size_t> pick(0, i);
      std::swap(strokes[i], strokes[pick(random)]);
    }
  }
  Trace out;
  for (Stroke& stroke : strokes) {
    if (chance(random) < 0.1) std::reverse(stroke.points.begin(), stroke.points.end());
    for (const Point& p : stroke.points) out.PushBack(p);
    if (stroke.closed) out.PushBack(stroke.close);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--gaps") return WriteGaps(argc, argv);
  if (argc >= 7 && std::string(argv[1]) == "--laid-gaps") return WriteLaidGaps(argc, argv);
  int copies = 0;
  bool stroke_order = false;
  Variation variation;
  std::mt19937 random(1);
  if (argc >= 4 && std::string(argv[1]) == "--augment") {
    copies = std::max(0, std::atoi(argv[2]));
    random.seed(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    argv += 3;
    argc -= 3;
    if (argc >= 2 && std::string(argv[1]) == "--stroke-order") {
      stroke_order = true;
      ++argv;
      --argc;
    }
    if (argc >= 2 && std::string(argv[1]) == "--vary") {
      variation = WideVariation();
      ++argv;
      --argc;
    }
  }
  size_t lines_per_writer = 0;
  uint32_t lines_seed = 0;
  if (argc >= 4 && std::string(argv[1]) == "--lines") {
    const long n = std::atol(argv[2]);
    lines_per_writer = n > 0 ? static_cast<size_t>(n) : 0;
    lines_seed = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (lines_per_writer == 0) {
      std::fprintf(stderr, "--lines needs a count of at least 1\n");
      return 2;
    }
    argv += 3;
    argc -= 3;
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s [--augment <copies> <seed> [--stroke-order] [--vary]] [--lines <per writer> <seed>]"
                 " <unipen root> <feature configuration>"
                 " <output> <data file>...\n"
                 "       %s --gaps <unipen root> <output> <data file>...\n"
                 "       %s --laid-gaps <unipen root> <output> <seed> <passes> <data file>...\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  FeatureParam param;
  if (!param.Read(std::string(argv[2]))) {
    std::fprintf(stderr, "cannot read the feature configuration %s\n", argv[2]);
    return 1;
  }
  std::unique_ptr<FeatureExtractor> extractor = MakeExtractor(param);
  if (!extractor) {
    std::fprintf(stderr, "the feature configuration names no extractor\n");
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  static_assert(sizeof(float) == 4, "frames are written as 32-bit floats");
  varnel::hwr::testing::UnipenReader reader(argv[1]);
  size_t written = 0, refused = 0;
  std::vector<std::vector<float>> frames;
  auto emit = [&](const std::string& name, const varnel::hwr::testing::UnipenSample& sample) {
    for (int copy = 0; copy <= copies; ++copy) {
      varnel::hwr::TraceBase<varnel::hwr::Point> ink =
          copy == 0 ? sample.trace : Distort(sample.trace, variation, random);
      if (copy > 0 && stroke_order && sample.level == "CHARACTER") ink = Reorder(ink, random);
      if (copy > 0 && variation.reshape) {
        const bool lead_in = sample.level != "CHARACTER" && Uniform(random) < 0.25;
        ink = Reshape(ink, lead_in, random);
      }
      if (extractor->Extract(ink, &frames, nullptr) != 0 || frames.empty() ||
          frames[0].empty()) {
        ++refused;
        continue;
      }
      const size_t width = frames[0].size();
      PutText(out, copies == 0 ? name : name + "#" + std::to_string(copy));
      PutText(out, sample.level);
      PutText(out, sample.label);
      PutU32(out, static_cast<uint32_t>(frames.size()));
      PutU32(out, static_cast<uint32_t>(width));
      for (const auto& frame : frames) {
        // Frames of one call share one width; a shorter one would be a fault
        // of the extractor, padded here so the record stays readable.
        std::vector<float> row(frame);
        row.resize(width, 0.0f);
        out.write(reinterpret_cast<const char*>(row.data()),
                  static_cast<std::streamsize>(width * sizeof(float)));
      }
      ++written;
    }
  };
  if (lines_per_writer > 0) {
    // Every file's words first, by writer; then each writer's lines.
    std::map<std::string, std::vector<varnel::hwr::testing::UnipenSample>> words;
    for (int i = 4; i < argc; ++i) {
      std::vector<varnel::hwr::testing::UnipenSample> samples = ReadSamples(reader, argv[i]);
      auto& list = words[varnel::hwr::testing::WriterOfPath(argv[i])];
      for (auto& s : samples) {
        if (varnel::hwr::testing::LineWord(s)) list.push_back(std::move(s));
      }
    }
    for (const auto& [writer, list] : words) {
      const auto lines = varnel::hwr::testing::MakeLines(
          varnel::hwr::testing::DistinctLineWords(list), writer, lines_per_writer, lines_seed);
      for (size_t n = 0; n < lines.size(); ++n) {
        emit("lines/" + std::to_string(lines_seed) + "/" + writer + "/" + std::to_string(n),
             lines[n]);
      }
    }
  } else {
    for (int i = 4; i < argc; ++i) {
      for (const auto& sample : ReadSamples(reader, argv[i])) emit(argv[i], sample);
    }
  }
  std::fprintf(stderr, "%zu samples written, %zu refused by the extractor\n", written, refused);
  return out ? 0 : 1;
}
