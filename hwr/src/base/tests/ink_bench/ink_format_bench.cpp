// Reading and writing a 10,000-block ink file in the binary and the XML
// format.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/base/ink/include/ink/dwfio.h"
#include "hwr/src/base/ink/include/ink/xmlio.h"

namespace {

using varnel::ink::InkBlock;
using varnel::ink::InkSet;

constexpr int kBlocks = 10000;

// A segmented two-word block of five strokes (about 60 points), one stroke
// cut by a segment mark, with its words' line list.
InkBlock MakeBlock(int seed) {
  InkBlock b;
  for (int s = 0; s < 5; ++s) {
    for (int k = 0; k < 12; ++k) {
      varnel::hwr::Point p;
      p.x = s * 40 + k * 3 + seed % 7;
      p.y = 20 + (k * 5 + seed) % 30;
      b.trace.PushBack(p);
      if (s == 2 && k == 5) b.trace.PushBackAttrib(varnel::ink::kAttribSegment);
    }
    b.trace.PushBackAttrib(varnel::ink::kAttribStrokeEnd);
  }
  b.code = L"abc def";
  b.origin_code = b.code;
  b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
  for (unsigned long i = 0; i < b.segment_array.segment_info.Size(); ++i) {
    varnel::ink::Segment seg;
    seg.indices.PushBack(i);
    b.segment_array.PushBack(seg);
  }
  b.segment_array.UpdateSegmentInfo(b.code);
  varnel::ink::IndexArray line;
  for (auto const& p : b.segment_array.segment_info) line.PushBack(p.trace_index);
  b.lines.PushBack(line);
  return b;
}

struct Files {
  Files() {
    varnel::LogHelper("hwr").SetLevel(300);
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
    rmdir(base.c_str());
  }
  std::string dwf() const { return base + "/blocks.dwf"; }
  std::string xml() const { return base + "/blocks.xml"; }
  std::string base = "/tmp";
  InkSet set;
};

Files& Shared() {
  static Files files;
  return files;
}

void BM_DwfWrite(benchmark::State& state) {
  Files& f = Shared();
  varnel::ink::DwfIO io;
  for (auto _ : state) benchmark::DoNotOptimize(io.Write(f.dwf() + ".w", f.set));
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_DwfRead(benchmark::State& state) {
  Files& f = Shared();
  varnel::ink::DwfIO io;
  for (auto _ : state) {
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
