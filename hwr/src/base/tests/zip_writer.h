// Writes test archives with minizip's zip API.
#ifndef HWR_SRC_BASE_TESTS_ZIP_WRITER_H
#define HWR_SRC_BASE_TESTS_ZIP_WRITER_H

#include <zip.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace varnel::testing {

struct ZipEntry {
  std::string name;  // a name ending in "/" is a directory entry
  std::string content;
  bool stored = false;  // true: no compression (the bytes appear as written)
};

// Writes `entries` to a new archive at `path`; false when minizip fails.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool ok = true;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info = {};
    const int method = e.stored ? 0 : Z_DEFLATED;
    ok = ok && zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     method, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    if (ok && !e.content.empty()) {
      ok = zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size())) ==
           ZIP_OK;
    }
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the uncompressed size recorded in the central directory entry of the
// first entry (offset 24 of the record "PK\1\2").
inline bool PatchCentralSize(const std::string& path, uint32_t size) {
  std::string bytes = ReadBytes(path);
  const size_t at = bytes.find(std::string("PK\x01\x02", 4));
  if (at == std::string::npos) return false;
  for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  WriteBytes(path, bytes);
  return true;
}

}  // namespace varnel::testing

#endif  // HWR_SRC_BASE_TESTS_ZIP_WRITER_H
