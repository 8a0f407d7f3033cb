#include "hwr/src/dnn/dnn_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

namespace varnel::dnn {
namespace {

// A stored cell count per direction must still fit a signed 32-bit layer
// width once doubled; larger values would wrap into a different network.
constexpr uint32_t kMaxCellsPerDirection = 0x3FFFFFFF;

}  // namespace

// The format is little-endian and read without byte swapping.
static_assert(std::endian::native == std::endian::little,
              "model files are read without byte swapping");

namespace detail {
namespace {

// Largest piece read at once from a stream whose size is unknown.
constexpr uint64_t kChunkBytes = uint64_t{1} << 20;

// Bytes between the stream's position and its end, or nullopt when the
// stream cannot seek.
std::optional<uint64_t> RemainingBytes(std::istream& stream) {
  if (!stream.good()) return uint64_t{0};
  const std::istream::pos_type here = stream.tellg();
  if (here == std::istream::pos_type(-1)) {
    stream.clear();
    return std::nullopt;
  }
  stream.seekg(0, std::ios::end);
  const std::istream::pos_type end = stream.tellg();
  stream.clear();
  stream.seekg(here);
  if (end == std::istream::pos_type(-1) || !stream.good() || end < here) {
    stream.clear();
    stream.seekg(here);
    return std::nullopt;
  }
  return static_cast<uint64_t>(end - here);
}

}  // namespace

ModelStream::ModelStream(std::istream& stream) : stream_(stream), left_(RemainingBytes(stream)) {}

bool ModelStream::Read(void* data, uint64_t size) {
  if (size == 0) return true;
  if (!MayHold(size) || size > static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max()))
    return false;
  stream_.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
  const uint64_t got = static_cast<uint64_t>(stream_.gcount());
  if (left_.has_value()) *left_ -= got <= *left_ ? got : *left_;
  return got == size;
}

bool ModelStream::ReadUint32(uint32_t* value) {
  *value = 0;
  uint32_t v = 0;
  if (!Read(&v, sizeof(v))) return false;
  *value = v;
  return true;
}

template <class T>
bool ReadItems(ModelStream& stream, uint32_t count, std::vector<T>* items) {
  items->clear();
  const uint64_t bytes = uint64_t{count} * sizeof(T);
  if (stream.SizeKnown()) {
    // The data is all there or the count is false: decide before allocating.
    if (!stream.MayHold(bytes)) return false;
    items->resize(count);
    return stream.Read(items->data(), bytes);
  }
  const size_t chunk = static_cast<size_t>(std::max<uint64_t>(1, kChunkBytes / sizeof(T)));
  while (items->size() < count) {
    const size_t done = items->size();
    const size_t step = std::min<size_t>(chunk, count - done);
    items->resize(done + step);
    if (!stream.Read(items->data() + done, uint64_t{step} * sizeof(T))) return false;
  }
  return true;
}

template bool ReadItems<float>(ModelStream&, uint32_t, std::vector<float>*);
template bool ReadItems<double>(ModelStream&, uint32_t, std::vector<double>*);
template bool ReadItems<uint16_t>(ModelStream&, uint32_t, std::vector<uint16_t>*);
template bool ReadItems<DnnLayerRecord>(ModelStream&, uint32_t, std::vector<DnnLayerRecord>*);

bool ReadElementVector(ModelStream& stream, bool is_double, std::vector<float>* values) {
  uint32_t count = 0;
  if (!stream.ReadUint32(&count)) return false;
  if (!is_double) return ReadItems(stream, count, values);
  std::vector<double> wide;
  if (!ReadItems(stream, count, &wide)) return false;
  values->resize(count);
  for (size_t i = 0; i < wide.size(); ++i) (*values)[i] = static_cast<float>(wide[i]);
  return true;
}

bool ReadLabels(ModelStream& stream, std::vector<std::wstring>* labels) {
  uint32_t count = 0;
  if (!stream.ReadUint32(&count)) return false;
  // Every label takes at least its 4-byte length: a count beyond that is
  // refused before any label is allocated.
  if (!stream.MayHold(uint64_t{count} * 4)) return false;
  std::vector<std::wstring> texts;
  if (stream.SizeKnown()) texts.reserve(count);
  std::vector<uint16_t> units;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!stream.ReadUint32(&length) || !ReadItems(stream, length, &units)) return false;
    std::wstring& text = texts.emplace_back();
    text.reserve(units.size());
    for (uint16_t unit : units) text.push_back(static_cast<wchar_t>(unit));
  }
  labels->swap(texts);
  return true;
}

}  // namespace detail

bool DnnHeader::Read(std::istream& stream) {
  detail::ModelStream model(stream);
  return Read(model);
}

bool DnnHeader::Read(detail::ModelStream& stream) {
  return stream.Read(magic, sizeof(magic)) && stream.ReadUint32(&layout_version) &&
         stream.ReadUint32(&second_word) && stream.Read(type_name, sizeof(type_name));
}

bool DnnHeader::IsDouble() const {
  const std::string_view name(type_name, strnlen(type_name, sizeof(type_name)));
  return name.find("double") != std::string_view::npos;
}

bool DnnModelInfo::Read(std::istream& stream, uint32_t layout_version) {
  detail::ModelStream model(stream);
  return Read(model, layout_version);
}

bool DnnModelInfo::Read(detail::ModelStream& stream, uint32_t layout_version) {
  if (layout_version > 2) return false;
  if (!stream.ReadUint32(&input_dimension)) return false;
  uint32_t count = 0;
  if (!stream.ReadUint32(&count)) return false;
  if (layout_version != 0) {
    if (!detail::ReadItems(stream, count, &records)) return false;
    if (layout_version == 1) {
      // Layout 1 stores cells per direction; a record holds the width of the
      // concatenated forward and backward outputs.
      for (DnnLayerRecord& r : records) {
        if (r.type != kDnnLayerBlstm) continue;
        if (r.output_size > kMaxCellsPerDirection) return false;
        r.output_size *= 2u;
      }
    }
    return true;
  }
  // Layout 0: hidden sizes, then the class count.
  std::vector<uint32_t> hidden;
  if (!stream.MayHold(uint64_t{count} * 4)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    if (!stream.ReadUint32(&size) || size > kMaxCellsPerDirection) return false;
    hidden.push_back(size);
  }
  uint32_t classes = 0;
  if (!stream.ReadUint32(&classes)) return false;
  records.assign(hidden.size() + 2, DnnLayerRecord());
  for (size_t i = 0; i < hidden.size(); ++i) {
    records[i].type = kDnnLayerBlstm;
    records[i].output_size = hidden[i] * 2u;
  }
  records[hidden.size()].type = kDnnLayerFeedForward;
  records[hidden.size()].output_size = classes;
  records[hidden.size() + 1].type = kDnnLayerSoftmax;
  records[hidden.size() + 1].output_size = classes;
  return true;
}

}  // namespace varnel::dnn
