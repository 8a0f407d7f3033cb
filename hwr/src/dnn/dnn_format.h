// DNN model file ("DNSIG100") records and their readers.
//
// A model stream holds, with no padding and every multi-byte field
// little-endian:
//   1. header, 36 bytes (DnnHeader);
//   2. normalisation: mean vector, then scale vector, each a uint32 count
//      followed by that many elements;
//   3. network description (DnnModelInfo), in one of three layouts;
//   4. labels: uint32 count, then per label a uint32 length in UTF-16 units
//      followed by the units;
//   5. weights: uint32 count followed by that many elements.
// An element is a 32-bit float, or a 64-bit double when the header's
// element-type name contains "double". Nothing follows the weights.
//
// The readers check every read against the data really present: a stream
// that ends early, or a count that claims more data than the stream still
// holds, makes the reader return false before anything is allocated for it.
#ifndef HWR_SRC_DNN_DNN_FORMAT_H
#define HWR_SRC_DNN_DNN_FORMAT_H

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace varnel::dnn {

namespace detail {
class ModelStream;
}

// Layer type codes of the layer records. Codes 0, 3 and above 6 name no layer.
enum DnnLayerType : uint32_t {
  kDnnLayerBlstm = 1,        // DnnBlstmFLayer
  kDnnLayerFeedForward = 2,  // DnnFeedForwardFLayer
  kDnnLayerSoftmax = 4,      // DnnSoftmaxfLayer
  kDnnLayerSoftrelu = 5,     // DnnSoftrelufLayer
  kDnnLayerTanh = 6,         // DnnTanhfLayer
};

// Section 1: the 36-byte header, fields in file order.
struct DnnHeader {
  char magic[8] = {'D', 'N', 'S', 'I', 'G', '1', '0', '0'};  // not checked
  uint32_t layout_version = 0;                               // layout of section 3: 0, 1 or 2
  uint32_t second_word = 0;                                  // kept, never used
  char type_name[20] = {'f', 'l', 'o', 'a', 't'};            // "float" or "double", NUL-terminated

  // Reads the 36 header bytes verbatim. False when the stream ends first.
  bool Read(std::istream& stream);
  bool Read(detail::ModelStream& stream);

  // True when the element type is 64-bit: the name (up to its NUL, at most 20
  // bytes) contains "double" anywhere.
  bool IsDouble() const;
};
static_assert(sizeof(DnnHeader) == 36);

// One layer record, 40 bytes in the stream and in memory.
struct DnnLayerRecord {
  uint32_t type = 0;         // DnnLayerType code
  uint32_t output_size = 0;  // width of the layer's output frames (taken as int32)
  uint8_t reserved[32] = {};
};
static_assert(sizeof(DnnLayerRecord) == 40);

// Section 3: network input width and the layer records in evaluation order.
struct DnnModelInfo {
  uint32_t input_dimension = 0;
  std::vector<DnnLayerRecord> records;

  // Reads section 3 in layout `layout_version`:
  //   0: input dimension, hidden count n, n hidden sizes, class count c;
  //      gives n records {1, 2 x size}, then {2, c} and {4, c};
  //   1: input dimension, record count, records; each type-1 record's size
  //      is doubled (stored sizes count cells per direction);
  //   2: input dimension, record count, records as stored.
  // False for any other layout (nothing is read) and when the stream ends
  // early or claims more records than it holds.
  bool Read(std::istream& stream, uint32_t layout_version);
  bool Read(detail::ModelStream& stream, uint32_t layout_version);
};

namespace detail {

// A model stream with the number of bytes it still holds, measured once
// (streams that cannot seek have no known size and are read in bounded
// chunks instead, so that memory never runs far ahead of the data).
class ModelStream {
 public:
  explicit ModelStream(std::istream& stream);

  // Reads exactly `size` bytes; false when fewer arrive.
  bool Read(void* data, uint64_t size);
  // Reads a uint32 (0 when the read fails); false when fewer than 4 bytes arrive.
  bool ReadUint32(uint32_t* value);
  // False when the stream is known to hold fewer than `size` more bytes.
  bool MayHold(uint64_t size) const { return !left_.has_value() || size <= *left_; }
  bool SizeKnown() const { return left_.has_value(); }

 private:
  std::istream& stream_;
  std::optional<uint64_t> left_;
};

// Reads `count` raw items of T into `items` (resized to `count`), checking
// the count against the bytes left before allocating.
template <class T>
bool ReadItems(ModelStream& stream, uint32_t count, std::vector<T>* items);

// Reads one vector of elements: a uint32 count, then count floats, or count
// doubles converted to the nearest floats when `is_double`.
bool ReadElementVector(ModelStream& stream, bool is_double, std::vector<float>* values);

// Reads section 4 into `labels` (replaced only on success).
bool ReadLabels(ModelStream& stream, std::vector<std::wstring>* labels);

}  // namespace detail
}  // namespace varnel::dnn

#endif  // HWR_SRC_DNN_DNN_FORMAT_H
