/*
 * Creates the engine and the resource context, and owns the library-wide resource manager that
 * opens packages. The factories ask IsEngineReady first and answer null when it says no. A context
 * holds one package through a shared pointer, next to a locale option and a library path, and
 * reads or changes them under its own lock. Load and SetLocaleOption write the same option, so the
 * later call decides: a successful Load replaces it with the package's default, while
 * SetLocaleOption narrows the given bits against the package held.
 */
#include "hwr/src/hwr/api/v1/impl/engine_impl.h"

#include <new>

#include "hwr/src/base/common/directory_utils.h"
#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/base/common/logging.h"
#include "hwr/src/base/common/result.h"

namespace varnel {
namespace hwr {
namespace {

// Build constant: version, build hash and build date (yymmdd).
constexpr char kCoreVersion[] = "INKORA-CORE.1.0.0.5c3eeb70(261213)";

}  // namespace

// A standard exception from the log setup or from the allocation becomes null, so a caller has to
// check the result instead of catching.
Engine* Engine::Create() {
  try {
    LogHelper("hwr").AddConsole();
    return new EngineImpl();
  } catch (const std::exception&) {
    return nullptr;
  }
}

void Engine::Destroy(Engine* engine) { delete engine; }

std::string Engine::GetVersion() { return kCoreVersion; }

// The members start at their defaults and the assignment then copies them, so a copy is made under
// the same locks as an assignment.
EngineImpl::EngineImpl(const EngineImpl& other) : Context<EngineImpl>(), Engine() { *this = other; }

EngineImpl& EngineImpl::operator=(const EngineImpl& other) {
  AssignmentLock lock(*this, other);
  if (lock.distinct()) ready = other.ready;
  return *this;
}

bool IsEngineReady(const Engine* engine) {
  // Only engines made by Engine::Create are handed in.
  return engine != nullptr && static_cast<const EngineImpl*>(engine)->ready;
}

ResourceManager& LibraryResourceManager() {
  // Built on the first call and shared by all later ones; the language guarantees a single
  // construction even when several threads arrive together.
  static ResourceManager manager;
  return manager;
}

ResourceContext* ResourceContext::Create(const Engine* engine) {
  if (!IsEngineReady(engine)) return nullptr;
  return NewObject<ResourceContextImpl>();
}

void ResourceContext::Destroy(ResourceContext* context) { delete context; }

ResourceContextImpl::ResourceContextImpl(const ResourceContextImpl& other)
    : Context<ResourceContextImpl>(), ResourceContext() {
  *this = other;
}

bool ResourceContextImpl::Empty() const {
  ScopedLock lock(*this);
  return resource_ == nullptr;
}

void ResourceContextImpl::Clear() {
  ScopedLock lock(*this);
  resource_.reset();
  external_library_path_.clear();
}

ResourceContextImpl& ResourceContextImpl::operator=(const ResourceContextImpl& other) {
  AssignmentLock lock(*this, other);
  if (lock.distinct()) {
    try {
      resource_ = other.resource_;
      external_library_path_ = other.external_library_path_;
      locale_option_ = other.locale_option_;
    } catch (const std::exception&) {
      VARNEL_REPORT(kOutOfMemory);
    }
  }
  return *this;
}

void ResourceContextImpl::SetExternalLibraryPath(const std::string& path) {
  ScopedLock lock(*this);
  try {
    external_library_path_ = DirectoryUtils::CheckError(path);
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
  }
}

void ResourceContextImpl::SetLocaleOption(int option) {
  ScopedLock lock(*this);
  // Without a package the option stays exactly as given; with one it is replaced below by its
  // narrowed form.
  locale_option_ = option;
  if (resource_ != nullptr) {
    // A package without locale (74) has no default option: GetDefaultOption
    // answers 0 for codes outside the table instead of reading past it.
    const LocaleCode::IsoCode code = static_cast<LocaleCode::IsoCode>(resource_->locale);
    const LocaleOption::Option defaults = Locale::GetDefaultOption(code);
    LocaleOption::Option narrowed(option);
    narrowed.Intersect(defaults);
    // An option that has nothing in common with the package's default would leave no bit set, so
    // the whole default is used instead.
    locale_option_ = narrowed.Empty() ? static_cast<int>(defaults) : static_cast<int>(narrowed);
  }
}

bool ResourceContextImpl::Load(const std::string& path) {
  ScopedLock lock(*this);
  // Dropped before anything can fail, so that each early return leaves no package behind. The
  // locale option keeps its previous value on those paths.
  resource_.reset();
  try {
    const std::string normalised = DirectoryUtils::CheckError(path);
    boost::shared_ptr<Resource> loaded;
    if (!LibraryResourceManager().Get(normalised, &loaded) || loaded == nullptr) return false;
    resource_ = loaded;
    const LocaleCode::IsoCode code = static_cast<LocaleCode::IsoCode>(resource_->locale);
    locale_option_ = static_cast<int>(Locale::GetDefaultOption(code));
    return true;
  } catch (const std::exception&) {
    resource_.reset();
    VARNEL_REPORT(kOutOfMemory);
    return false;
  }
}

int ResourceContextImpl::locale_option() const {
  ScopedLock lock(*this);
  return locale_option_;
}

// The caller receives its own reference, so the package stays alive for it even if another thread
// calls Clear or Load right afterwards.
boost::shared_ptr<Resource> ResourceContextImpl::resource() const {
  ScopedLock lock(*this);
  return resource_;
}

std::string ResourceContextImpl::external_library_path() const {
  ScopedLock lock(*this);
  return external_library_path_;
}

}  // namespace hwr
}  // namespace varnel
