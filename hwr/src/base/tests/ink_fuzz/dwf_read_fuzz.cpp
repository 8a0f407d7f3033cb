// libFuzzer entry: the binary ink reader on arbitrary files. A file that is
// accepted must write back and read again to the same labels and traces.
#include <cstdint>
#include <cstdlib>

#include "hwr/src/base/ink/include/ink/dwfio.h"
#include "hwr/src/base/tests/ink_fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static std::string const in = varnel::fuzz::ScratchPath("in.dwf");
  static std::string const out = in + ".out";
  static bool const quiet = (varnel::fuzz::QuietLog(), true);
  (void)quiet;
  if (!varnel::fuzz::WriteFile(in, data, size)) return 0;
  varnel::ink::DwfIO io;
  varnel::ink::InkSet set;
  unsigned long start = size > 0 ? data[0] % 3 : 0;
  if (io.Read(in, &set, start, ~0UL) != varnel::kSuccess || set.blocks.Empty()) return 0;
  if (io.Write(out, set) != varnel::kSuccess) std::abort();
  varnel::ink::InkSet again;
  if (io.Read(out, &again, 0, ~0UL) != varnel::kSuccess) std::abort();
  if (again.blocks.Size() != set.blocks.Size()) std::abort();
  for (size_t i = 0; i < set.blocks.Size(); ++i) {
    varnel::ink::InkBlock const& a = set.blocks[i];
    varnel::ink::InkBlock const& b = again.blocks[i];
    if (a.code != b.code || a.trace.Size() != b.trace.Size()) std::abort();
    for (size_t k = 0; k < a.trace.Size(); ++k)
      if (!(a.trace[k] == b.trace[k])) std::abort();
  }
  return 0;
}
