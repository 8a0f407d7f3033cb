// The binary ink format: a little-endian block count followed by block
// records (label text, strokes with 16-bit coordinates, one flag). It holds
// no segmentation, lines, verification, deleted strokes or annotations.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_DWFIO_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_DWFIO_H_

#include <cstdint>
#include <vector>

#include "hwr/src/base/ink/include/ink/fileio.h"

namespace varnel {
namespace ink {

class DwfIO : public FileIO {
 public:
  // One block record in memory.
  struct DwfBlock {
    DwfBlock() = default;
    ~DwfBlock() {
      delete[] text;
      delete[] stroke_starts;
      delete[] points;
    }
    DwfBlock(DwfBlock const&) = delete;
    DwfBlock& operator=(DwfBlock const&) = delete;

    uint16_t char_code = 0;   // 0x0020: a text string follows
    int16_t text_length = 0;  // 2-byte units of text
    int16_t* text = nullptr;  // text_length units and a zero unit
    int16_t stroke_count = 0;
    int16_t point_count = 0;
    int16_t flag = 0;                  // negative: the block is marked (attrib 2)
    int16_t* stroke_starts = nullptr;  // stroke_count + 1 entries, the last = point_count
    int16_t* points = nullptr;         // point_count pairs x, y
  };

  DwfIO() = default;
  ~DwfIO() override = default;

  DwfIO* Clone() const override;
  // 0; 6 when the file cannot be opened; 1 when it is empty, truncated or
  // malformed (the set is then empty).
  Result Read(std::string const& path, InkSet* set, unsigned long start,
              unsigned long count) override;
  // 0; 1 for an empty set, a block that does not fit the format's 16-bit
  // counts, or a short write; 6 when the file cannot be created.
  Result Write(std::string const& path, InkSet const& set) override;
  Result Append(std::string const& path, InkSet const& set) override;
  unsigned long GetSize(std::string const& path) override;

  void DwfToInkBlock(DwfBlock const& record, InkBlock* block);
  void InkBlockToDwf(InkBlock const& block, DwfBlock* record);
};

// Number of 2-byte units before the first zero unit.
int Wstrlen2byteType(short const* units);
// Writes unit i into the low 16 bits of wide character i, for i < n.
void GetConvertedString4ByteType(short const* units, wchar_t* wide, int n);

}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_DWFIO_H_
