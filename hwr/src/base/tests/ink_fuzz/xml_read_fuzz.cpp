// libFuzzer entry: the XML ink reader on arbitrary documents. A document
// that yields inks must write back and read again to the same inks.
#include <cstdint>
#include <cstdlib>

#include "hwr/src/base/ink/include/ink/xmlio.h"
#include "hwr/src/base/tests/ink_fuzz/fuzz_support.h"

namespace {

// Ordinary points of a trace in order: the writer may fold attribute entries
// differently, but never moves, adds or drops a point.
bool SamePoints(varnel::hwr::TraceBase<varnel::hwr::Point> const& a,
                varnel::hwr::TraceBase<varnel::hwr::Point> const& b) {
  size_t i = 0, k = 0;
  while (true) {
    while (i < a.Size() && a[i].x == varnel::ink::kMark) ++i;
    while (k < b.Size() && b[k].x == varnel::ink::kMark) ++k;
    if (i == a.Size() || k == b.Size()) return i == a.Size() && k == b.Size();
    if (!(a[i] == b[k])) return false;
    ++i;
    ++k;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static std::string const in = varnel::fuzz::ScratchPath("in.xml");
  static std::string const out = in + ".out";
  static bool const quiet = (varnel::fuzz::QuietLog(), true);
  (void)quiet;
  if (!varnel::fuzz::WriteFile(in, data, size)) return 0;
  varnel::ink::XMLIO io;
  if (size > 0) {
    io.set_make_line_segment(data[size - 1] & 1);
    io.set_mark_failed_segment(data[size - 1] & 2);
  }
  varnel::ink::InkSet set;
  if (io.Read(in, &set, 0, ~0UL) != varnel::kSuccess || set.blocks.Empty()) return 0;
  io.GetSize(in);
  if (io.Write(out, set) != varnel::kSuccess) std::abort();
  varnel::ink::XMLIO plain;
  varnel::ink::InkSet again;
  if (plain.Read(out, &again, 0, ~0UL) != varnel::kSuccess) std::abort();
  if (again.blocks.Size() != set.blocks.Size()) std::abort();
  for (size_t i = 0; i < set.blocks.Size(); ++i)
    if (!SamePoints(set.blocks[i].trace, again.blocks[i].trace)) std::abort();
  return 0;
}
