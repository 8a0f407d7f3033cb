// Line reader that accepts "\n", "\r\n" and a lone "\r" as line ends.
#ifndef HWR_SRC_BASE_PORT_GETLINE_H
#define HWR_SRC_BASE_PORT_GETLINE_H

#include <istream>
#include <string>

namespace nowide {

// Reads one line into `*line` (cleared first) without its line end. End of
// input ends the line and sets the end-of-file state only when nothing was
// read. The stream is checked at entry like a formatted read (no white-space
// skipping).
std::istream& safe_getline(std::istream& in, std::string* line);

}  // namespace nowide

#endif  // HWR_SRC_BASE_PORT_GETLINE_H
