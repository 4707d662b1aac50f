#pragma once
// Component classes by the name scene data uses, each with its execution order. Per-frame steps
// run by ascending order, then by creation; the game writes all of its orders in one table.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/engine/Component.h"

namespace kip {

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  struct Entry {
    Factory make;
    int order = 0;
    bool updates = true;       // the class has a per-frame step of its own
    bool fixedUpdates = true;  // and a physics step
  };

  template <typename T>
  void add(const std::string& name, int order) {
    entries_[name] = Entry{[] { return std::unique_ptr<Component>(new T()); }, order,
                           ownsUpdate<T>(), ownsFixedUpdate<T>()};
  }
  const Entry* find(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, Entry>& entries() const { return entries_; }

 private:
  // A step the class only inherits from Component names Component's own (an empty one); one
  // it, or a class between, declares has a type of that class, and one it keeps private cannot be
  // named here. Either way the answer errs only towards running the step.
  template <typename T>
  static constexpr bool ownsUpdate() {
    if constexpr (requires { &T::update; }) return !std::is_same_v<decltype(&T::update), void (Component::*)()>;
    return true;
  }
  template <typename T>
  static constexpr bool ownsFixedUpdate() {
    if constexpr (requires { &T::fixedUpdate; })
      return !std::is_same_v<decltype(&T::fixedUpdate), void (Component::*)()>;
    return true;
  }
  std::map<std::string, Entry> entries_;
};

}  // namespace kip
