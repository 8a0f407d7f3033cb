// Reading and writing a 10,000-block ink file in the binary and the XML
// format. Before timing, each format must give back what was written (block
// count, texts, traces); otherwise the run stops with an error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/base/ink/include/ink/dwfio.h"
#include "hwr/src/base/ink/include/ink/xmlio.h"

namespace {

using varnel::ink::InkBlock;
using varnel::ink::InkSet;

// It sizes the shared set, limits each read and scales the items-processed figure, so a change
// here moves all three together.
constexpr int kBlocks = 10000;

// A segmented two-word block of five strokes (about 60 points), one stroke
// cut by a segment mark, with its words' line list.
InkBlock MakeBlock(int seed) {
  // The strokes give 60 points. The mark after point 5 of stroke 2 cuts that stroke into two
  // pieces of six points, so there are six pieces, one for each letter of "abc def". Changing the
  // strokes, the mark or the text breaks this one-to-one match.
  InkBlock b;
  for (int s = 0; s < 5; ++s) {
    for (int k = 0; k < 12; ++k) {
      varnel::hwr::Point p;
      // Stroke s covers x from 40s to 40s + 33, shifted by 0 to 6 for the whole block, so
      // neighbouring strokes stay 7 units apart. The y values stay within 20 to 49.
      p.x = s * 40 + k * 3 + seed % 7;
      p.y = 20 + (k * 5 + seed) % 30;
      b.trace.PushBack(p);
      if (s == 2 && k == 5) b.trace.PushBackAttrib(varnel::ink::kAttribSegment);
    }
    b.trace.PushBackAttrib(varnel::ink::kAttribStrokeEnd);
  }
  b.code = L"abc def";
  b.origin_code = b.code;
  // This call must come before the loop, which takes its length from the segment_info list filled
  // here.
  b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
  for (unsigned long i = 0; i < b.segment_array.segment_info.Size(); ++i) {
    varnel::ink::Segment seg;
    // The index is the position of a piece in segment_info, not a position in the trace.
    seg.indices.PushBack(i);
    b.segment_array.PushBack(seg);
  }
  b.segment_array.UpdateSegmentInfo(b.code);
  varnel::ink::IndexArray line;
  // The line list names pieces by trace index, unlike the segments above.
  for (auto const& p : b.segment_array.segment_info) line.PushBack(p.trace_index);
  b.lines.PushBack(line);
  return b;
}

// Owns the temporary directory, the two input files for the read benchmarks and the set they were
// written from. The ".w" files removed in the destructor are the output of the write benchmarks.
struct Files {
  Files() {
    varnel::LogHelper("hwr").SetLevel(300);
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char dir[] = "/tmp/ink_bench_XXXXXX";
    if (mkdtemp(dir) != nullptr) base = dir;
    set.blocks.Reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) set.blocks.PushBack(MakeBlock(i));
    varnel::ink::DwfIO().Write(dwf(), set);
    varnel::ink::XMLIO().Write(xml(), set);
  }
  ~Files() {
    std::remove(dwf().c_str());
    std::remove(xml().c_str());
    std::remove((dwf() + ".w").c_str());
    std::remove((xml() + ".w").c_str());
    // rmdir only removes an empty directory, so the files have to go first.
    rmdir(base.c_str());
  }
  std::string dwf() const { return base + "/blocks.dwf"; }
  std::string xml() const { return base + "/blocks.xml"; }
  std::string base = "/tmp";
  InkSet set;
};

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

// The ink points of a block in order (attribute entries such as segment
// marks are the formats' own business).
std::vector<std::pair<int32_t, int32_t>> Points(const InkBlock& block) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const varnel::hwr::Point& p : block.trace) {
    if (!varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) out.emplace_back(p.x, p.y);
  }
  return out;
}

// Writes the set and reads it back: every block's text and points survive.
template <class IO>
void CheckRoundTrip(const InkSet& set, const std::string& path) {
  IO io;
  InkSet back;
  // The operands run left to right: nothing is read unless the write succeeded, and the equal
  // block counts keep back.blocks[i] in range in the loop below.
  Require(io.Write(path, set) == varnel::kSuccess && io.Read(path, &back, 0, kBlocks) == varnel::kSuccess &&
              back.blocks.Size() == set.blocks.Size(),
          "the ink file does not read back");
  for (size_t i = 0; i < set.blocks.Size(); ++i) {
    const InkBlock& a = set.blocks[i];
    const InkBlock& b = back.blocks[i];
    Require(a.code == b.code, "a block's text differs after the round trip");
    // Vector equality also compares length and order, so a lost, added or swapped point fails the
    // check.
    Require(Points(a) == Points(b), "a block's points differ after the round trip");
  }
}

// Both statics are initialized on the first call, in this order, because the check needs the
// finished files. Each benchmark calls this before its timing loop, so setup and check run once
// per process and stay out of the measured time.
Files& Shared() {
  static Files files;
  static const bool checked = [] {
    CheckRoundTrip<varnel::ink::DwfIO>(files.set, files.dwf() + ".check");
    CheckRoundTrip<varnel::ink::XMLIO>(files.set, files.xml() + ".check");
    std::remove((files.dwf() + ".check").c_str());
    std::remove((files.xml() + ".check").c_str());
    return true;
  }();
  (void)checked;
  return files;
}

void BM_DwfWrite(benchmark::State& state) {
  Files& f = Shared();
  varnel::ink::DwfIO io;
  // The output goes to a separate ".w" path, overwritten on each iteration, so the file that
  // BM_DwfRead reads stays as it was.
  for (auto _ : state) benchmark::DoNotOptimize(io.Write(f.dwf() + ".w", f.set));
  // Counts blocks rather than whole files: 3 iterations report 30,000 items.
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_DwfRead(benchmark::State& state) {
  Files& f = Shared();
  varnel::ink::DwfIO io;
  for (auto _ : state) {
    // A new set for each iteration keeps blocks from piling up, and its construction and
    // destruction are part of the measured time.
    InkSet set;
    if (io.Read(f.dwf(), &set, 0, kBlocks) != varnel::kSuccess) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(set.blocks.Size());
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_XmlWrite(benchmark::State& state) {
  Files& f = Shared();
  varnel::ink::XMLIO io;
  for (auto _ : state) benchmark::DoNotOptimize(io.Write(f.xml() + ".w", f.set));
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_XmlRead(benchmark::State& state) {
  Files& f = Shared();
  varnel::ink::XMLIO io;
  for (auto _ : state) {
    InkSet set;
    if (io.Read(f.xml(), &set, 0, kBlocks) != varnel::kSuccess) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(set.blocks.Size());
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

BENCHMARK(BM_DwfWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DwfRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
