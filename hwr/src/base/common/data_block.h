// Data blocks: named runs of bytes that every model, table and configuration
// file of the engine reaches its reader as. A MemoryDataBlock holds its bytes;
// a FileDataBlock is a file on disk, loaded on the first request for its
// bytes. DataBlockStream reads a block's bytes in place through std::istream.
#ifndef HWR_SRC_BASE_COMMON_DATA_BLOCK_H
#define HWR_SRC_BASE_COMMON_DATA_BLOCK_H

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <istream>
#include <mutex>
#include <streambuf>
#include <string>

namespace varnel {

// Holder of a block's bytes.
class DataBlockElementBase {
 public:
  virtual ~DataBlockElementBase() = default;
  // Address of the first byte; the element must not be empty.
  virtual char* get() = 0;
  virtual const char* get() const = 0;
  // Grows with zero bytes or cuts.
  virtual void resize(size_t n) = 0;
  virtual size_t size() const = 0;
  virtual bool empty() const = 0;
};

// Bytes held in one string.
class StaticDataBlockElement : public DataBlockElementBase {
 public:
  // Throw std::out_of_range on an empty element.
  char* get() override { return &bytes_.at(0); }
  const char* get() const override { return &bytes_.at(0); }
  void resize(size_t n) override { bytes_.resize(n); }
  size_t size() const override { return bytes_.size(); }
  bool empty() const override { return bytes_.empty(); }

 private:
  std::string bytes_;
};

// A named run of bytes; the name is the key under which its holder keeps it.
class DataBlock {
 public:
  static constexpr int kMemoryBlock = 1;
  static constexpr int kFileBlock = 2;

  virtual ~DataBlock() = default;
  // The block's bytes; null when they cannot be obtained (a missing file).
  virtual operator boost::shared_ptr<DataBlockElementBase>() = 0;
  virtual operator boost::shared_ptr<DataBlockElementBase>() const = 0;
  // Number of bytes.
  virtual size_t Size() const = 0;
  virtual bool Empty() const = 0;
  // kMemoryBlock or kFileBlock.
  virtual int BlockType() const = 0;
  // Lets go of bytes that were loaded from storage and can be loaded again
  // on the next request (a file's); bytes held only in memory stay. For a
  // reader that keeps what it parsed, not the bytes: a network or a forest.
  // A holder that got the bytes before keeps them.
  virtual void ReleaseBytes() const {}

  // The element through the const conversion.
  boost::shared_ptr<DataBlockElementBase> Element() const {
    return static_cast<boost::shared_ptr<DataBlockElementBase>>(*this);
  }
};

// Bytes in memory. Writing through the element fills the block.
class MemoryDataBlock : public DataBlock {
 public:
  // An empty block.
  MemoryDataBlock();
  operator boost::shared_ptr<DataBlockElementBase>() override;
  operator boost::shared_ptr<DataBlockElementBase>() const override;
  size_t Size() const override;
  bool Empty() const override;
  int BlockType() const override;

 private:
  boost::shared_ptr<DataBlockElementBase> element_;
};

// A file on disk. Its bytes are read on the first element request and kept
// until released. Engines of one package share its blocks and set up side by
// side, so loading and releasing take a lock.
class FileDataBlock : public DataBlock {
 public:
  FileDataBlock() = default;
  explicit FileDataBlock(const std::string& path);

  // The file's bytes (loaded once and shared by later calls); null when the
  // path is not a readable regular file or cannot be read whole.
  operator boost::shared_ptr<DataBlockElementBase>() override;
  operator boost::shared_ptr<DataBlockElementBase>() const override;
  // The file length, measured on every call; 0 when it cannot be opened.
  size_t Size() const override;
  bool Empty() const override;
  int BlockType() const override;
  // Drops the loaded bytes; the next request reads the file again.
  void ReleaseBytes() const override;
  // A new binary input stream on the file at every call.
  virtual operator boost::shared_ptr<std::istream>();
  virtual operator boost::shared_ptr<std::istream>() const;

  const std::string& path() const { return path_; }

 private:
  boost::shared_ptr<DataBlockElementBase> Load() const;

  std::string path_;
  mutable std::mutex mutex_;  // guards element_
  mutable boost::shared_ptr<DataBlockElementBase> element_;  // loaded bytes
};

// Sequential std::istream over a block's bytes, read in place: nothing is
// copied and seeking fails. The stream holds the bytes it reads (a block
// may release its own meanwhile). A block without
// bytes (empty, or a missing file) gives an empty stream; a missing file also
// sets the fail state.
class DataBlockStream : public std::istream {
 public:
  class membuf : public std::streambuf {
   public:
    membuf() = default;
    membuf(const char* begin, const char* end);
    ~membuf() override = default;
  };

  explicit DataBlockStream(const DataBlock& block);
  ~DataBlockStream() override = default;

 private:
  boost::shared_ptr<DataBlockElementBase> element_;
  membuf buffer_;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_DATA_BLOCK_H
