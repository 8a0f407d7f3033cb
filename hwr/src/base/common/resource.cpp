/*
 * Turns a directory or an archive into a list of stages with their module names, a map of file
 * blocks and a locale. The Resource constructor chooses an accessor by the kind of path, and
 * Initialize reads the manifest through it before loading the files. The manifest tree has its
 * version checked and is then walked from section to module, where one bad entry rejects the whole
 * manifest. The valid flag is set last, after the locale step.
 */
#include "hwr/src/base/common/resource.h"

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "hwr/src/base/common/directory_utils.h"

// The locale tables live in their own sources; until they are part of the
// build a package name maps to no locale.
#if __has_include("hwr/src/base/common/locale_code.h")
#include "hwr/src/base/common/locale_code.h"
#define INKORA_HAVE_LOCALE_CODE 1
#endif

namespace varnel {
namespace {

// Length of a locale code text such as "ko_KR".
constexpr size_t kLocaleTextLength = 5;

int32_t LocaleOfName(const std::string& name) {
#ifdef INKORA_HAVE_LOCALE_CODE
  return static_cast<int32_t>(Locale::GetIsoCode(name));
#else
  (void)name;
  return Resource::kNoLocale;
#endif
}

}  // namespace

bool ResourceConfiguration::Read(const DataBlock& block) {
  if (!Configuration::Read(block)) return false;
  return ReadSections();
}

bool ResourceConfiguration::Read(const DataBlock& block, const Accessor& package) {
  Clear();
  if (!Parse(package, block, tree_.get())) return false;
  return ReadSections();
}

bool ResourceConfiguration::ReadSections() {
  // The version is checked first; a conversion that fails halfway has already stored the earlier
  // sections, which Clear then drops.
  if (CheckVersion() && ConvertBaseToData(*tree_, &sections_)) return true;
  Clear();
  return false;
}

void ResourceConfiguration::Clear() {
  sections_.clear();
  Configuration::Clear();
}

Version ResourceConfiguration::GetVersion() const { return Version(1, 9, 6); }

bool ResourceConfiguration::ConvertBaseToData(const Tree& tree, std::vector<Section>* sections) {
  sections->clear();
  for (const Tree::value_type& entry : tree) {
    // A plain version value has no members, so ParseSection would refuse it and the manifest with
    // it.
    if (entry.first == kVersionStr) continue;
    Section section;
    if (!ParseSection(entry, &section)) return false;
    sections->push_back(std::move(section));
  }
  return true;
}

bool ResourceConfiguration::ParseSection(const TreeEntry& entry, Section* section) {
  section->name = entry.first;
  for (const Tree::value_type& member : entry.second) {
    Module module;
    if (!ParseModule(member, &module)) return false;
    section->modules.push_back(std::move(module));
  }
  return !section->name.empty() && !section->modules.empty();
}

bool ResourceConfiguration::ParseModule(const TreeEntry& member, Module* module) {
  // The key is only the starting value: an array element has an empty key, so {"Module": "a"} ends
  // with the name "a", while a member without children keeps its key.
  module->name = member.first;
  for (const Tree::value_type& inner : member.second) {
    if (inner.first != "Module") return false;
    module->name = inner.second.data();
  }
  return !module->name.empty();
}

const std::string Resource::kManifestName = "manifest.json";

Resource::Resource(const std::string& path) {
  const std::string p = DirectoryUtils::CheckError(path);
  if (DirectoryUtils::IsDir(p)) {
    accessor = std::make_unique<DirectoryAccessor>();
  } else if (DirectoryUtils::IsFile(p)) {
    accessor = std::make_unique<ArchiveAccessor>();
  } else {
    return;
  }
  if (!accessor->Initialize(p)) {
    accessor.reset();
    return;
  }
  // The locale is looked up only after the manifest and the files have loaded. On failure Clear
  // empties just the sections, so callers must test valid, not accessor or data.
  if (Initialize(*accessor) && ParseLocaleCode(p)) {
    valid = true;
  } else {
    Clear();
  }
}

Resource::~Resource() = default;

bool Resource::Initialize(const Accessor& source) {
  boost::shared_ptr<DataBlock> manifest;
  if (!source.Get(kManifestName, &manifest)) return false;
  ResourceConfiguration configuration;
  if (!configuration.Read(*manifest, source)) return false;
  if (configuration.sections().empty()) return false;
  for (const ResourceConfiguration::Section& s : configuration.sections()) {
    Section section;
    section.name = s.name;
    for (const ResourceConfiguration::Module& module : s.modules) {
      section.modules.push_back(module.name);
    }
    sections.push_back(std::move(section));
  }
  // Blocks gather in a local map that reaches data only after every file was read, so a failed
  // read leaves data unchanged.
  auto blocks = boost::make_shared<DataBlockMap>();
  std::vector<FileElement> files;
  source.GetFileList(&files);
  for (const FileElement& file : files) {
    boost::shared_ptr<DataBlock> block;
    if (!source.Get(file.name, &block)) return false;
    blocks->emplace(file.name, block);  // an earlier block of the same name stays
  }
  data = blocks;
  return true;
}

bool Resource::ParseLocaleCode(const std::string& path) {
  std::string name;
  if (DirectoryUtils::IsDir(path)) {
    name = DirectoryUtils::GetLastDirectoryName(path);
  } else if (DirectoryUtils::IsFile(path)) {
    name = DirectoryUtils::GetFileName(path);
  } else {
    return false;
  }
  // At most five characters count: "ko_KR_v2" becomes "ko_KR", and a shorter name passes whole.
  // The result is true whatever code the lookup returns.
  if (name.size() > kLocaleTextLength) name.resize(kLocaleTextLength);
  locale = LocaleOfName(name);
  return true;
}

void Resource::Clear() { sections.clear(); }

}  // namespace varnel
