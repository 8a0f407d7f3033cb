// Option texts of the engine (resource manifests, recognizer option files):
// JSON or INI, chosen by the first byte ("{" means JSON), read into a
// Boost property tree. Top-level "import" entries pull the entries of another
// text in at the place where they stand; later entries replace earlier ones
// with the same key, which keep their position. A "Version" entry is checked
// against the version that the concrete configuration accepts.
//
// Imports are resolved either as files (next to the file being read, or from
// the working directory) or, for a text read from a package, as entries of
// that package only: a name that leaves the package is refused. An import
// that leads back to a text already being read is refused as a cycle. Syntax
// errors make the read fail; nothing is thrown.
#ifndef HWR_SRC_BASE_COMMON_CONFIGURATION_H
#define HWR_SRC_BASE_COMMON_CONFIGURATION_H

// Only the tree's declaration: the whole property-tree library is included
// by the files that read or build trees.
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/data_block.h"

namespace varnel {

class Accessor;

// A dotted version of three numbers, major.minor.patch.
class Version {
 public:
  static constexpr char delimiter = '.';

  // 0.0.0.
  Version();
  Version(uint16_t major, uint16_t minor, uint16_t patch);
  // Parses "a.b.c". A text with any other number of dots gives 0.0.0; reading
  // stops at the first number that cannot be read, the remaining fields stay
  // 0 ("1.9.x" gives 1.9.0).
  explicit Version(const std::string& text);

  // Major and minor numbers equal; the patch number is not compared.
  bool Allow(const Version& other) const;
  bool operator<(const Version& other) const;
  bool operator>(const Version& other) const;
  bool operator==(const Version& other) const;

  const std::vector<uint16_t>& fields() const { return fields_; }

 private:
  std::vector<uint16_t> fields_;
};

class Configuration {
 public:
  using Tree = boost::property_tree::ptree;
  // One entry of a tree (Tree::value_type), named without the full library.
  using TreeEntry = std::pair<const std::string, Tree>;

  static const char kImportStr[];   // "import"
  static const char kVersionStr[];  // "Version"

  Configuration();
  virtual ~Configuration();

  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  // Writes the tree as an INI file; false when the tree cannot be written as
  // INI or the file cannot be created.
  virtual bool Write(const std::string& path);
  // Clears, then reads argv[1] as a file when it names one (imports from the
  // working directory); otherwise the arguments argv[1] .. argv[argc - 1] are
  // the lines of the text. False for argc below 2.
  virtual bool Read(int argc, const char** argv);
  // Clears, then reads the file at `path`; imports are resolved next to it.
  virtual bool Read(const std::string& path);
  // Clears, then parses the block; imports are files named from the working
  // directory.
  virtual bool Read(const DataBlock& block);
  // Empties the tree.
  virtual void Clear();
  // The version that this configuration accepts.
  virtual Version GetVersion() const = 0;

  // False without a top-level "Version"; otherwise whether GetVersion()
  // allows it.
  bool CheckVersion() const;

  // Parses `block` and merges its entries into `tree`. An import names a
  // readable file, or a file in `directory` (plain concatenation).
  bool Parse(const std::string& directory, const DataBlock& block, Tree* tree) const;
  bool Parse(const DataBlock& block, Tree* tree) const;
  // Parses `block`, a text of `package`, and merges its entries into `tree`.
  // An import names an entry of `package` relative to its root.
  bool Parse(const Accessor& package, const DataBlock& block, Tree* tree) const;

  // Copies the file into the block's element; false when it cannot be opened
  // or read whole, or is empty.
  static bool ConvertFileToBlock(const std::string& path, DataBlock* block);
  // Fills the block with argv[1] .. argv[argc - 1], each followed by "\n".
  // False for argc below 1.
  static bool ConvertArgvToBlock(const char** argv, int argc, DataBlock* block);

  const Tree& tree() const { return *tree_; }

 protected:
  boost::shared_ptr<Tree> tree_;

 private:
  struct ImportContext;
  bool ParseIn(ImportContext& context, const std::string& directory, const DataBlock& block,
               Tree* tree) const;
  bool ResolveImport(ImportContext& context, const std::string& directory, const std::string& name,
                     Tree* imported) const;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_CONFIGURATION_H
