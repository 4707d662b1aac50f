#pragma once
// Component classes by the name scene data uses, each with its execution order. Per-frame steps
// run by ascending order, then by creation; the game writes all of its orders in one table.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/Component.h"

namespace kip {

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  struct Entry {
    Factory make;
    int order = 0;
  };

  template <typename T>
  void add(const std::string& name, int order) {
    entries_[name] = Entry{[] { return std::unique_ptr<Component>(new T()); }, order};
  }
  const Entry* find(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, Entry>& entries() const { return entries_; }

 private:
  std::map<std::string, Entry> entries_;
};

}  // namespace kip
