// Accessors: the entry names of a resource package mapped to data blocks.
// ArchiveAccessor reads a zip archive (every entry is decompressed into memory
// when it is initialised); DirectoryAccessor maps every file of a directory
// tree to a lazily loaded FileDataBlock keyed by its relative path.
#ifndef HWR_SRC_BASE_COMMON_ACCESSOR_H
#define HWR_SRC_BASE_COMMON_ACCESSOR_H

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"

namespace varnel {

// One listed entry: its name and uncompressed size in bytes.
struct FileElement {
  std::string name;
  uint64_t size = 0;
};

// Entry names are compared exactly (byte-wise, case-sensitive).
using DataBlockMap = std::map<std::string, boost::shared_ptr<DataBlock>>;

class Accessor {
 public:
  virtual ~Accessor() = default;
  // Stores the block of `name` in *out; false (out untouched) when missing.
  virtual bool Get(const std::string& name, boost::shared_ptr<DataBlock>* out) const = 0;
  virtual bool GetFileList(std::vector<FileElement>* out) const = 0;
  virtual bool Initialize(const std::string& path) = 0;
};

// A zip archive opened with minizip.
class UnZipHelper {
 public:
  // Entries whose uncompressed size exceeds this are refused by default.
  static constexpr uint64_t kDefaultMaxEntrySize = 256ull << 20;
  // Longest entry name that can be listed and located.
  static constexpr size_t kMaxNameLength = 255;

  explicit UnZipHelper(const std::string& path, uint64_t max_entry_size = kDefaultMaxEntrySize);
  ~UnZipHelper();
  UnZipHelper(const UnZipHelper&) = delete;
  UnZipHelper& operator=(const UnZipHelper&) = delete;

  bool opened() const { return opened_; }

  // Replaces *out by the archive's files in archive order (directories, whose
  // names end in "/", and entries without a name are left out). False, with
  // *out cleared, when an entry cannot be read or its name is longer than
  // kMaxNameLength; false with *out untouched when out is null or the archive
  // is not open.
  bool GetFileList(std::vector<FileElement>* out);
  // Decompresses the entry `name` into `element`.
  bool Extract(const std::string& name, DataBlockElementBase* element);
  bool Extract(const std::string& name, DataBlockElementBase* element, bool case_flag);
  // Decompresses the current entry into `element`: false when its size
  // exceeds the cap, when fewer or more bytes than its recorded size come
  // out, or when its CRC does not match.
  bool Decompress(DataBlockElementBase* element);
  bool Decompress(DataBlockElementBase* element, const char* password);

 private:
  void* archive_ = nullptr;  // minizip unzFile
  bool opened_ = false;
  uint64_t max_entry_size_;
};

class ArchiveAccessor : public Accessor {
 public:
  explicit ArchiveAccessor(uint64_t max_entry_size = UnZipHelper::kDefaultMaxEntrySize);
  ~ArchiveAccessor() override;

  bool Get(const std::string& name, boost::shared_ptr<DataBlock>* out) const override;
  // A copy of the archive's file list.
  bool GetFileList(std::vector<FileElement>* out) const override;
  // Opens the archive at `path` and decompresses every entry into a
  // MemoryDataBlock. False when the archive cannot be opened or listed, or
  // when an entry cannot be decompressed (the entries read before stay).
  bool Initialize(const std::string& path) override;
  virtual bool Extract(const std::string& name,
                       boost::shared_ptr<DataBlockElementBase>* element) const;

 private:
  DataBlockMap blocks_;
  std::unique_ptr<UnZipHelper> helper_;  // the open archive
  std::vector<FileElement> files_;
  uint64_t max_entry_size_;
};

class DirectoryAccessor : public Accessor {
 public:
  bool Get(const std::string& name, boost::shared_ptr<DataBlock>* out) const override;
  // Appends one element per file in name order; every file is measured.
  bool GetFileList(std::vector<FileElement>* out) const override;
  // Maps every file under `directory` to a FileDataBlock keyed by its path
  // relative to `directory`. Nothing is read. Always true.
  bool Initialize(const std::string& directory) override;

 private:
  DataBlockMap blocks_;
};

// Placeholder for packages served over a network: holds nothing.
class NetworkAccessor : public Accessor {
 public:
  bool Get(const std::string& name, boost::shared_ptr<DataBlock>* out) const override;
  bool GetFileList(std::vector<FileElement>* out) const override;
  bool Initialize(const std::string& path) override;

 private:
  DataBlockMap blocks_;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_ACCESSOR_H
