/*
 * Turns a zip archive or a directory tree into a map from entry names to data blocks, which Get
 * then serves. For an archive, Initialize opens a UnZipHelper, lists the entries and decompresses
 * each one by name before mapping it; a directory is only listed, and its blocks are given paths.
 * The helper's methods share minizip's current-entry position: listing and locating move it, and
 * Decompress works on whatever entry it points at. Initialize therefore has to run before Get or
 * GetFileList has anything to return.
 */
#include "hwr/src/base/common/accessor.h"

#include <unzip.h>

#include <boost/make_shared.hpp>

#include <algorithm>

#include "hwr/src/base/common/directory_utils.h"

namespace varnel {
namespace {

// Largest chunk handed to one minizip read call (its length is 32-bit).
constexpr uint64_t kReadChunk = 1u << 20;

unzFile Archive(void* handle) { return static_cast<unzFile>(handle); }

}  // namespace

UnZipHelper::UnZipHelper(const std::string& path, uint64_t max_entry_size)
    : archive_(unzOpen64(path.c_str())),
      opened_(archive_ != nullptr),
      max_entry_size_(max_entry_size) {}

UnZipHelper::~UnZipHelper() {
  if (archive_ != nullptr) unzClose(Archive(archive_));
}

bool UnZipHelper::GetFileList(std::vector<FileElement>* out) {
  if (out == nullptr || !opened_) return false;
  out->clear();
  unz_global_info64 global = {};
  if (unzGetGlobalInfo64(Archive(archive_), &global) != UNZ_OK) return false;
  // An archive without entries is a success with an empty list; there is no first entry to go to.
  if (global.number_entry == 0) return true;
  if (unzGoToFirstFile(Archive(archive_)) != UNZ_OK) return false;
  for (;;) {
    unz_file_info64 info = {};
    // The extra byte holds the terminator: a name of 255 bytes just fits, and one of 256 is
    // refused below.
    char name[kMaxNameLength + 1] = {};
    if (unzGetCurrentFileInfo64(Archive(archive_), &info, name, sizeof(name), nullptr, 0, nullptr,
                                0) != UNZ_OK ||
        info.size_filename > kMaxNameLength) {
      // A longer name would not fit (minizip then leaves it unterminated) and
      // could not be located either.
      out->clear();
      return false;
    }
    const std::string entry(name, info.size_filename);
    if (!entry.empty() && entry.back() != '/') out->push_back({entry, info.uncompressed_size});
    const int step = unzGoToNextFile(Archive(archive_));
    if (step == UNZ_END_OF_LIST_OF_FILE) return true;
    if (step != UNZ_OK) {
      out->clear();
      return false;
    }
  }
}

bool UnZipHelper::Extract(const std::string& name, DataBlockElementBase* element) {
  return Extract(name, element, false);
}

bool UnZipHelper::Extract(const std::string& name, DataBlockElementBase* element, bool case_flag) {
  if (element == nullptr || !opened_) return false;
  // minizip takes 1 as a case-sensitive match and 0 as the platform's default. The search starts
  // at the first entry, so a repeated name finds its first occurrence again.
  if (unzLocateFile(Archive(archive_), name.c_str(), case_flag ? 1 : 0) != UNZ_OK) return false;
  return Decompress(element);
}

bool UnZipHelper::Decompress(DataBlockElementBase* element) { return Decompress(element, nullptr); }

// An entry must have been selected first, as Extract does with unzLocateFile. A null password
// opens the entry as unencrypted.
bool UnZipHelper::Decompress(DataBlockElementBase* element, const char* password) {
  if (element == nullptr || !opened_) return false;
  unz_file_info64 info = {};
  if (unzGetCurrentFileInfo64(Archive(archive_), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    return false;
  }
  // The recorded size comes from the archive: cap it before allocating.
  const uint64_t size = info.uncompressed_size;
  if (size > max_entry_size_) return false;
  if (unzOpenCurrentFilePassword(Archive(archive_), password) != UNZ_OK) return false;
  // From here on a failure can leave the element resized and partly filled, so its content counts
  // only when the result is true.
  element->resize(static_cast<size_t>(size));
  uint64_t done = 0;
  while (done < size) {
    // An entry of 2.5 MiB is asked for as 1 MiB, 1 MiB and 0.5 MiB. A shorter read is fine,
    // because the next request starts from done.
    const auto want = static_cast<unsigned>(std::min<uint64_t>(size - done, kReadChunk));
    const int got = unzReadCurrentFile(Archive(archive_), element->get() + done, want);
    if (got <= 0) break;  // error, or the data ended before the recorded size
    done += static_cast<uint64_t>(got);
  }
  // The entry must hold exactly its recorded size: nothing may be left over.
  char extra = 0;
  // The probe runs only after a full read and must return 0, the end of the data. An empty entry
  // skips the loop and is still probed.
  const bool exact = done == size && unzReadCurrentFile(Archive(archive_), &extra, 1) == 0;
  // Closing checks the CRC once all data was read.
  const bool closed = unzCloseCurrentFile(Archive(archive_)) == UNZ_OK;
  return exact && closed;
}

ArchiveAccessor::ArchiveAccessor(uint64_t max_entry_size) : max_entry_size_(max_entry_size) {}

ArchiveAccessor::~ArchiveAccessor() = default;

// The caller shares ownership of the block; its data is not copied.
bool ArchiveAccessor::Get(const std::string& name, boost::shared_ptr<DataBlock>* out) const {
  const auto it = blocks_.find(name);
  if (it == blocks_.end()) return false;
  *out = it->second;
  return true;
}

bool ArchiveAccessor::GetFileList(std::vector<FileElement>* out) const {
  *out = files_;
  return true;
}

bool ArchiveAccessor::Initialize(const std::string& path) {
  // Closes a previous archive first; the assignment alone would open the new one while the old was
  // still open.
  helper_.reset();
  helper_ = std::make_unique<UnZipHelper>(path, max_entry_size_);
  // When the archive does not open, the helper's GetFileList is not called, so this is what drops
  // an earlier list.
  files_.clear();
  // A missing or unreadable archive is an error, not an empty package.
  if (!helper_->opened() || !helper_->GetFileList(&files_)) return false;
  for (const FileElement& file : files_) {
    auto block = boost::make_shared<MemoryDataBlock>();
    boost::shared_ptr<DataBlockElementBase> element = *block;
    // The block is filled before it is mapped, so an entry that fails never becomes visible
    // through Get.
    if (!Extract(file.name, &element)) return false;
    blocks_.emplace(file.name, block);  // an earlier block of the same name stays
  }
  return true;
}

// Leaves blocks_ alone and returns false before Initialize. Although const, it moves the helper's
// current entry, so calls must run one after another.
bool ArchiveAccessor::Extract(const std::string& name,
                              boost::shared_ptr<DataBlockElementBase>* element) const {
  if (!helper_ || element == nullptr) return false;
  return helper_->Extract(name, element->get());
}

bool DirectoryAccessor::Get(const std::string& name, boost::shared_ptr<DataBlock>* out) const {
  const auto it = blocks_.find(name);
  if (it == blocks_.end()) return false;
  *out = it->second;
  return true;
}

bool DirectoryAccessor::GetFileList(std::vector<FileElement>* out) const {
  // Adds to what the vector already holds, unlike the archive's version: two calls over two files
  // leave four elements.
  for (const auto& [name, block] : blocks_) out->push_back({name, block->Size()});
  return true;
}

bool DirectoryAccessor::Initialize(const std::string& directory) {
  if (directory.empty()) return true;  // not the file-system root
  std::vector<std::string> files;
  DirectoryUtils::GetFileList(directory, "*", &files);
  for (const std::string& path : files) {
    // emplace keeps the block already stored under a key, so a later Initialize adds new relative
    // paths but replaces none.
    blocks_.emplace(DirectoryUtils::GetRelativePath(directory, path),
                    boost::make_shared<FileDataBlock>(path));
  }
  return true;
}

bool NetworkAccessor::Get(const std::string&, boost::shared_ptr<DataBlock>*) const { return true; }

bool NetworkAccessor::GetFileList(std::vector<FileElement>*) const { return true; }

bool NetworkAccessor::Initialize(const std::string&) { return true; }

}  // namespace varnel
