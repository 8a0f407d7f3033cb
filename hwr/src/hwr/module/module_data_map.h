// Per-line blackboard through which modules hand results to later modules.
// Each publishing module stores one value of its DataType record under its
// own class name ("SegmentBound", "BaseLine", ...).
#ifndef HWR_SRC_HWR_MODULE_MODULE_DATA_MAP_H
#define HWR_SRC_HWR_MODULE_MODULE_DATA_MAP_H

#include <boost/any.hpp>
#include <map>

namespace varnel {

template <class Key>
class ModuleDataMap : public std::map<Key, boost::any> {
 public:
  // Stores a copy of `value` under `name`, replacing what the name held.
  template <class R>
  bool SetModuleData(const Key& name, const R& value) {
    (*this)[name] = boost::any(static_cast<const R>(value));
    return true;
  }

  // The record stored under `name`; null when the name is absent. A name that
  // holds another record type throws boost::bad_any_cast.
  template <class R>
  const R* FindModuleData(const Key& name) const {
    auto it = this->find(name);
    if (it == this->end()) return nullptr;
    return &boost::any_cast<const R&>(it->second);
  }
};

}  // namespace varnel

#endif  // HWR_SRC_HWR_MODULE_MODULE_DATA_MAP_H
