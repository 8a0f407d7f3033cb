/*
 * Reads JSON or INI option texts into one Boost property tree and splices imported texts into it.
 * Each Read clears the tree, obtains a block of bytes and hands it to ParseIn, which parses into a
 * temporary tree and merges that entry by entry; for an import it calls ResolveImport, which loads
 * the named text and calls ParseIn again. An ImportContext travels by reference through this
 * recursion with the package, if there is one, and the chain of texts still open. A failure at any
 * depth makes the whole read false, but entries merged before it stay in the caller's tree.
 */
#include "hwr/src/base/common/configuration.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "hwr/src/base/common/accessor.h"
#include "hwr/src/base/common/directory_utils.h"
#include "hwr/src/base/common/result.h"

namespace varnel {

const char Configuration::kImportStr[] = "import";
const char Configuration::kVersionStr[] = "Version";

// State of one read: the texts being parsed, outermost first, to refuse an
// import that leads back to one of them.
struct Configuration::ImportContext {
  const Accessor* package = nullptr;
  // Holds canonical paths for files and normalised entry names for packages. ResolveImport pushes
  // before the nested parse and pops after it, so only texts still open are listed.
  std::vector<std::string> chain;
};

namespace {

using Tree = Configuration::Tree;

// Deepest nesting of JSON arrays and objects read: the JSON reader descends
// one call per level, so a text nested some ten thousand levels deep ran out
// of stack. The configurations of a package nest a few levels.
constexpr int kMaxJsonDepth = 64;

// Whether no array or object of the JSON text lies deeper than kMaxJsonDepth
// (brackets inside strings do not count).
bool JsonDepthWithin(const char* text, size_t size) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is passed over unread, so an escaped quote does not end
      // the string and brackets behind it stay uncounted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Enters `value` under `key`: an existing top-level entry of that key is
// replaced in place, otherwise the entry is appended.
void MergeEntry(Tree* tree, const std::string& key, const Tree& value) {
  const auto found = tree->find(key);
  if (found == tree->not_found()) {
    tree->push_back(Tree::value_type(key, value));
  } else {
    tree->to_iterator(found)->second = value;
  }
}

// The entry name an import names inside a package: separators unified, "."
// and empty components dropped. False for an empty, absolute or ".."
// name, which would leave the package.
bool PackageEntryName(const std::string& name, std::string* entry) {
  std::string unified = name;
  std::replace(unified.begin(), unified.end(), '\\', '/');
  // Tested before splitting: the loop drops empty components, so "/a" would otherwise turn into
  // the inner name "a".
  if (unified.empty() || unified[0] == '/') return false;
  std::string result;
  std::istringstream parts(unified);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == ".") continue;
    // Refused even where the name would stay inside, as in "a/../b". An accepted "./a//b" becomes
    // "a/b", one spelling per entry for the lookup and the cycle check.
    if (part == "..") return false;
    if (!result.empty()) result += '/';
    result += part;
  }
  if (result.empty()) return false;
  *entry = result;
  return true;
}

// Identity of a file for cycle detection: its canonical path when it has one.
std::string FileIdentity(const std::string& path) {
  // With a null buffer realpath allocates the result, hence the free below. It also resolves
  // symbolic links, so two names of one file compare equal.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return DirectoryUtils::CheckError(path);
  std::string identity(resolved);
  free(resolved);
  return identity;
}

}  // namespace

// Round brackets give three zeros; braces would give the two elements 3 and 0, and the comparisons
// rely on three fields.
Version::Version() : fields_(3, 0) {}

Version::Version(uint16_t major, uint16_t minor, uint16_t patch) : fields_{major, minor, patch} {}

Version::Version(const std::string& text) : fields_(3, 0) {
  if (std::count(text.begin(), text.end(), delimiter) != 2) return;
  std::istringstream in(text);
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) in.get();  // the delimiter
    unsigned short value = 0;
    // A number above 65535 fails the extraction too: "1.70000.2" gives 1.0.0.
    if (!(in >> value)) break;
    fields_[i] = value;
  }
}

bool Version::Allow(const Version& other) const {
  return fields_[0] == other.fields_[0] && fields_[1] == other.fields_[1];
}

bool Version::operator<(const Version& other) const {
  return std::lexicographical_compare(fields_.begin(), fields_.end(), other.fields_.begin(),
                                      other.fields_.end());
}

bool Version::operator>(const Version& other) const { return other < *this; }

bool Version::operator==(const Version& other) const { return fields_ == other.fields_; }

Configuration::Configuration() : tree_(new Tree()) {}

Configuration::~Configuration() = default;

bool Configuration::Write(const std::string& path) {
  try {
    boost::property_tree::write_ini(path, *tree_, 0);
  } catch (const boost::property_tree::ptree_error& error) {
    VARNEL_LOG_ERROR("%s\n", error.what());
    return false;
  }
  return true;
}

bool Configuration::Read(int argc, const char** argv) {
  Clear();
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
  MemoryDataBlock block;
  ImportContext context;
  if (DirectoryUtils::IsFile(argv[1])) {
    if (!ConvertFileToBlock(argv[1], &block)) return false;
    // Seeds the chain with the starting file, so an import that leads back to it is refused at
    // once. Lines given as arguments have no identity and leave the chain empty.
    context.chain.push_back(FileIdentity(argv[1]));
  } else if (!ConvertArgvToBlock(argv, argc, &block)) {
    return false;
  }
  return ParseIn(context, "", block, tree_.get());
}

bool Configuration::Read(const std::string& path) {
  Clear();
  MemoryDataBlock block;
  if (!ConvertFileToBlock(path, &block)) return false;
  ImportContext context;
  context.chain.push_back(FileIdentity(path));
  // GetDirectoryName keeps the closing slash that the plain concatenation in ResolveImport needs:
  // "conf/a.ini" importing "b.ini" looks for "conf/b.ini".
  return ParseIn(context, DirectoryUtils::GetDirectoryName(path), block, tree_.get());
}

bool Configuration::Read(const DataBlock& block) {
  Clear();
  return Parse(block, tree_.get());
}

void Configuration::Clear() { tree_->clear(); }

bool Configuration::CheckVersion() const {
  const auto found = tree_->find(kVersionStr);
  if (found == tree_->not_found()) return false;
  // A version text without exactly two dots reads as 0.0.0, so it passes only where GetVersion has
  // major and minor 0.
  return GetVersion().Allow(Version(found->second.data()));
}

bool Configuration::Parse(const std::string& directory, const DataBlock& block, Tree* tree) const {
  // The block brings no name for the chain, so a file whose text imports itself is caught one
  // level later, at the second import.
  ImportContext context;
  return ParseIn(context, directory, block, tree);
}

bool Configuration::Parse(const DataBlock& block, Tree* tree) const {
  return Parse(std::string(), block, tree);
}

bool Configuration::Parse(const Accessor& package, const DataBlock& block, Tree* tree) const {
  ImportContext context;
  context.package = &package;
  return ParseIn(context, std::string(), block, tree);
}

bool Configuration::ParseIn(ImportContext& context, const std::string& directory,
                            const DataBlock& block, Tree* tree) const {
  const boost::shared_ptr<DataBlockElementBase> element = block.Element();
  if (!element || element->empty()) return false;
  const bool json = element->get()[0] == '{';
  if (json && !JsonDepthWithin(element->get(), element->size())) {
    VARNEL_LOG_ERROR("JSON nested deeper than %d levels\n", kMaxJsonDepth);
    return false;
  }
  // A separate tree keeps a syntax error from leaving half a text in the caller's tree.
  Tree parsed;
  try {
    DataBlockStream stream(block);
    if (json) {
      boost::property_tree::read_json(stream, parsed);
    } else {
      boost::property_tree::read_ini(stream, parsed);
    }
  } catch (const boost::property_tree::ptree_error& error) {
    VARNEL_LOG_ERROR("%s\n", error.what());
    return false;
  }
  for (const auto& [key, value] : parsed) {
    // Merging in text order decides which value wins: A=1, then an import holding A=2 and B=3,
    // then B=4, ends as A=2, B=4. An "import" inside a section or nested object is copied as an
    // ordinary entry.
    if (key != kImportStr) {
      MergeEntry(tree, key, value);
      continue;
    }
    Tree imported;
    if (!ResolveImport(context, directory, value.data(), &imported)) return false;
    for (const auto& [imported_key, imported_value] : imported) {
      MergeEntry(tree, imported_key, imported_value);
    }
  }
  return true;
}

bool Configuration::ResolveImport(ImportContext& context, const std::string& directory,
                                  const std::string& name, Tree* imported) const {
  boost::shared_ptr<DataBlock> block;
  std::string identity;
  if (context.package != nullptr) {
    if (!PackageEntryName(name, &identity)) {
      VARNEL_LOG_ERROR("import outside the package: %s\n", name.c_str());
      return false;
    }
    if (!context.package->Get(identity, &block)) {
      VARNEL_LOG_ERROR("import not found in the package: %s\n", name.c_str());
      return false;
    }
  } else {
    std::string path = name;
    // A name that already opens from the working directory wins over a file of that name in
    // `directory`.
    if (!DirectoryUtils::IsFile(path) && !directory.empty()) path = directory + name;
    auto file = boost::shared_ptr<MemoryDataBlock>(new MemoryDataBlock());
    if (!ConvertFileToBlock(path, file.get())) return false;
    identity = FileIdentity(path);
    block = file;
  }
  if (std::find(context.chain.begin(), context.chain.end(), identity) != context.chain.end()) {
    VARNEL_LOG_ERROR("import cycle: %s\n", name.c_str());
    return false;
  }
  context.chain.push_back(identity);
  // Imports inside an imported text are resolved without a directory.
  const bool parsed = ParseIn(context, std::string(), *block, imported);
  // Runs on failure as well as success. Popping lets two sibling imports each import the same
  // third text; only nesting counts as a cycle.
  context.chain.pop_back();
  return parsed;
}

bool Configuration::ConvertFileToBlock(const std::string& path, DataBlock* block) {
  const std::string normalised = DirectoryUtils::CheckError(path);
  struct stat info = {};
  // Only regular files: a directory opens as a stream but has no length.
  if (stat(normalised.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(normalised, std::ios::binary);
  if (!in.is_open()) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  // Covers an empty file and the -1 that tellg gives on failure, which must not reach the
  // conversion to size_t.
  if (length < 1 || !in.good()) return false;
  boost::shared_ptr<DataBlockElementBase> element = *block;
  if (!element) return false;
  element->resize(static_cast<size_t>(length));
  in.read(element->get(), length);
  return in.gcount() == length;
}

bool Configuration::ConvertArgvToBlock(const char** argv, int argc, DataBlock* block) {
  if (argc < 1) return false;
  std::string text;
  // Starts at 1 to skip the program name: "prog", "a=1", "b=2" give two lines. With argc 1 the
  // block becomes empty and the result is still true.
  for (int i = 1; i < argc; ++i) {
    text += argv[i];
    text += '\n';
  }
  boost::shared_ptr<DataBlockElementBase> element = *block;
  if (!element) return false;
  element->resize(text.size());
  if (!text.empty()) std::copy(text.begin(), text.end(), element->get());
  return true;
}

}  // namespace varnel
