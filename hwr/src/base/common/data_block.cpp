/*
 * Serves bytes from memory or from disk through one element interface, and as a stream. A memory
 * block hands out its single element, which callers fill in place; a file block loads its element
 * on the first request and shares it until ReleaseBytes. Loading and releasing change that cache
 * under one mutex, and shared ownership keeps the bytes alive for whoever still holds the pointer,
 * DataBlockStream included.
 */
#include "hwr/src/base/common/data_block.h"

#include <sys/stat.h>

#include <boost/make_shared.hpp>

#include <fstream>

namespace varnel {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

MemoryDataBlock::MemoryDataBlock() : element_(boost::make_shared<StaticDataBlockElement>()) {}

MemoryDataBlock::operator boost::shared_ptr<DataBlockElementBase>() { return element_; }

MemoryDataBlock::operator boost::shared_ptr<DataBlockElementBase>() const { return element_; }

size_t MemoryDataBlock::Size() const { return element_->size(); }

bool MemoryDataBlock::Empty() const { return element_->empty(); }

int MemoryDataBlock::BlockType() const { return kMemoryBlock; }

FileDataBlock::FileDataBlock(const std::string& path) : path_(path) {}

FileDataBlock::operator boost::shared_ptr<DataBlockElementBase>() { return Load(); }

FileDataBlock::operator boost::shared_ptr<DataBlockElementBase>() const { return Load(); }

boost::shared_ptr<DataBlockElementBase> FileDataBlock::Load() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Later changes to the file stay unseen here until a release, whereas Size measures the file
  // anew and may differ.
  if (element_) return element_;
  // Only regular files: a directory opens as a stream but has no length.
  if (!IsRegularFile(path_)) return {};
  std::ifstream in(path_, std::ios::binary);
  if (!in.good()) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  if (length < 0 || !in.good()) return {};
  auto element = boost::make_shared<StaticDataBlockElement>();
  element->resize(static_cast<size_t>(length));
  if (length > 0) {
    in.read(element->get(), length);
    // A file that shrank while being read is not taken for complete.
    if (in.gcount() != length) return {};
  }
  // Stored only once complete: a failed load leaves the cache null, so the next request tries
  // again. An empty file is cached as an empty element, not null.
  element_ = element;
  return element_;
}

size_t FileDataBlock::Size() const {
  if (!IsRegularFile(path_)) return 0;
  std::ifstream in(path_, std::ios::binary);
  if (!in.good()) return 0;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  return length > 0 ? static_cast<size_t>(length) : 0;
}

bool FileDataBlock::Empty() const { return Size() == 0; }

int FileDataBlock::BlockType() const { return kFileBlock; }

void FileDataBlock::ReleaseBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  element_.reset();
}

FileDataBlock::operator boost::shared_ptr<std::istream>() {
  return boost::make_shared<std::ifstream>(path_, std::ios::binary);
}

FileDataBlock::operator boost::shared_ptr<std::istream>() const {
  return boost::make_shared<std::ifstream>(path_, std::ios::binary);
}

DataBlockStream::membuf::membuf(const char* begin, const char* end) {
  // The get area only reads; std::streambuf wants non-const pointers.
  char* first = const_cast<char*>(begin);
  setg(first, first, const_cast<char*>(end));
}

DataBlockStream::DataBlockStream(const DataBlock& block)
    : std::istream(nullptr), element_(block.Element()) {
  if (element_ && !element_->empty()) {
    const DataBlockElementBase& bytes = *element_;
    buffer_ = membuf(bytes.get(), bytes.get() + bytes.size());
  }
  // The base class is constructed before buffer_, so it starts with a null buffer and the real one
  // is attached here. Attaching clears the stream state, so the fail bit must be set after this
  // call.
  rdbuf(&buffer_);
  if (!element_) setstate(std::ios::failbit);
}

}  // namespace varnel
