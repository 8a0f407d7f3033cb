// The writer of a UNIPEN file, for the Tarvo model tools that tell samples
// of one writer from another's.
#ifndef HWR_TOOLS_UNIPEN_WRITER_H
#define HWR_TOOLS_UNIPEN_WRITER_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace unipen_writer {

// The writer of a UNIPEN file: the last ".WRITER_ID" of the file or of the
// files it includes (below <root>/include), before its first sample; empty
// when none is given.
inline std::string WriterOf(const std::string& root, const std::filesystem::path& file, int depth = 0) {
  std::ifstream in(file);
  std::string line;
  std::string writer;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword;
    std::string value;
    words >> keyword >> value;
    if (keyword == ".WRITER_ID") {
      writer = value;
    } else if (keyword == ".INCLUDE" && depth < 4) {
      const std::string included = WriterOf(root, std::filesystem::path(root) / "include" / value, depth + 1);
      if (!included.empty()) writer = included;
    } else if (keyword == ".SEGMENT" || keyword == ".PEN_DOWN") {
      break;
    }
  }
  return writer;
}

}  // namespace unipen_writer

#endif  // HWR_TOOLS_UNIPEN_WRITER_H
