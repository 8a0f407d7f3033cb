// Name-keyed creator table: (section name, module name) -> creator.
#ifndef HWR_SRC_HWR_MODULE_FACTORY_BASE_H
#define HWR_SRC_HWR_MODULE_FACTORY_BASE_H

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <map>
#include <string>
#include <utility>

namespace varnel {

template <class Base>
class FactoryBase : private boost::noncopyable {
 public:
  using Key = std::pair<std::string, std::string>;
  using Creator = boost::function<Base*()>;

  FactoryBase() = default;
  virtual ~FactoryBase() = default;

  // Inserts `creator` under (section, name); a key already present keeps its
  // first creator.
  void Register(const std::string& section, const std::string& name, Creator creator) {
    creators_.emplace(Key(section, name), std::move(creator));
  }

  // Calls the creator of (section, name), compared byte for byte, and returns
  // the new object, owned by the caller. A key without a creator (never
  // registered, or registered without one) throws boost::bad_function_call.
  Base* CreateModule(const std::string& section, const std::string& name) const {
    auto it = creators_.find(Key(section, name));
    if (it == creators_.end()) {
      Creator empty;
      return empty();  // throws bad_function_call
    }
    return it->second();
  }

  // True when (section, name) is a key of the table, with or without creator.
  bool Contains(const std::string& section, const std::string& name) const {
    return creators_.count(Key(section, name)) != 0;
  }

  const std::map<Key, Creator>& creators() const { return creators_; }

 protected:
  std::map<Key, Creator> creators_;
};

}  // namespace varnel

#endif  // HWR_SRC_HWR_MODULE_FACTORY_BASE_H
