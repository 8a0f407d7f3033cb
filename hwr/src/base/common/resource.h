// Resource packages: a zip archive or a directory tree whose root holds
// "manifest.json", which names the processing modules by stage, next to the
// model and table files those modules read.
//
// A Resource opens one package and holds its sections (stage name and module
// names, in manifest order), every file of the package as a shared DataBlock
// keyed by its entry name, and the locale taken from the package's name
// ("ko_KR..." -> ko_KR). Packages are opened through the ResourceManager.
#ifndef HWR_SRC_BASE_COMMON_RESOURCE_H
#define HWR_SRC_BASE_COMMON_RESOURCE_H

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/base/common/accessor.h"
#include "hwr/src/base/common/configuration.h"

namespace varnel {

// The manifest: a configuration of version 1.9.x whose top-level entries
// other than "Version" are sections. A member of a section names a module by
// its key, or, when it has members of its own, by the value of its last
// "Module" member (so a JSON array of {"Module": name} objects lists the
// modules in order).
class ResourceConfiguration : public Configuration {
 public:
  struct Module {
    std::string name;
  };
  struct Section {
    std::string name;
    std::vector<Module> modules;
  };

  ResourceConfiguration() = default;
  ~ResourceConfiguration() override = default;

  using Configuration::Read;
  // Reads a manifest (imports are files from the working directory), checks
  // its version and reads its sections; false, with everything cleared, when
  // any step fails.
  bool Read(const DataBlock& block) override;
  // Reads the manifest of `package`; its imports are entries of the same
  // package.
  bool Read(const DataBlock& block, const Accessor& package);
  // Empties the sections and the tree.
  void Clear() override;
  // 1.9.6.
  Version GetVersion() const override;

  // Reads the sections of a manifest tree (the "Version" entry skipped).
  static bool ConvertBaseToData(const Tree& tree, std::vector<Section>* sections);
  static bool ParseSection(const TreeEntry& entry, Section* section);
  static bool ParseModule(const TreeEntry& member, Module* module);

  const std::vector<Section>& sections() const { return sections_; }

 private:
  bool ReadSections();

  std::vector<Section> sections_;
};

class Resource {
 public:
  // A stage and its module names.
  struct Section {
    std::string name;
    std::vector<std::string> modules;
  };

  // Name of the manifest entry.
  static const std::string kManifestName;  // "manifest.json"
  // Value of `locale` for a package whose name is no locale code
  // (LocaleCode::IsoCode 74, no locale).
  static constexpr int32_t kNoLocale = 74;

  // Opens the package at `path` (a directory or a zip archive). Failure shows
  // only in `valid`.
  explicit Resource(const std::string& path);
  ~Resource();

  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  // Reads the manifest and every data block through `accessor`.
  bool Initialize(const Accessor& accessor);
  // Sets `locale` from the package name; false when `path` is neither a
  // directory nor a file.
  bool ParseLocaleCode(const std::string& path);
  // Empties the sections.
  void Clear();
  // Number of sections.
  size_t Size() const { return sections.size(); }

  // Sections in manifest order.
  std::vector<Section> sections;
  // Every file of the package (the manifest included) by entry name; shared
  // with the modules that the package feeds.
  boost::shared_ptr<DataBlockMap> data;
  // The package's locale, a LocaleCode::IsoCode value; kNoLocale until set.
  int32_t locale = kNoLocale;
  // The accessor serving the package; null when the path was neither a
  // directory nor a file or the package could not be read.
  std::unique_ptr<Accessor> accessor;
  // True only when the package was opened completely.
  bool valid = false;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_RESOURCE_H
