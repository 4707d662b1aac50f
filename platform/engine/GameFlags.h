#pragma once
// The registry of the game's class-wide flags: their names ("Owner.field"), how to read them for
// the trace and the dump, and how to put every one back to its process-start value (tests).
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Math.h"
#include "platform/engine/ObjectRef.h"

namespace kip {

nlohmann::ordered_json objectRefJson(const ObjectRef& ref);

class GameFlags {
 public:
  struct Flag {
    std::string name;
    std::function<nlohmann::ordered_json()> read;
    std::function<void()> reset;
    nlohmann::ordered_json initial;  // the value when the flag was registered: process start
    // Sets the flag from a value as read gives it; false for a value of another kind, or for a
    // flag that names objects (they belong to the scene they were set in).
    std::function<bool(const nlohmann::ordered_json&)> assign;
  };

  template <typename T>
  void add(const std::string& name, T& flag) {
    // The start value is kept, so that a reset puts back what the owner class declared.
    flags_.push_back({name, [&flag] { return toJson(flag); }, [&flag, start = flag] { flag = start; }, toJson(flag),
                      [&flag](const nlohmann::ordered_json& v) { return fromJson(v, flag); }});
  }

  const std::vector<Flag>& all() const { return flags_; }
  // The flag of that name set from `value` (see Flag::assign); false when there is none.
  bool assign(const std::string& name, const nlohmann::ordered_json& value) const {
    for (const auto& f : flags_)
      if (f.name == name) return f.assign(value);
    return false;
  }
  void resetAll() const {
    for (const auto& f : flags_) f.reset();
  }

 private:
  template <typename T>
  static bool fromJson(const nlohmann::ordered_json& v, T& flag) {
    if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_boolean()) return false;
      flag = v.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      if (!v.is_number_integer()) return false;
      flag = v.get<T>();
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!v.is_number()) return false;
      flag = v.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!v.is_string()) return false;
      flag = v.get<std::string>();
    } else if constexpr (std::is_same_v<T, Vec2>) {
      if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
      flag = Vec2{v[0].get<float>(), v[1].get<float>()};
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      if (!v.is_array()) return false;
      std::vector<std::string> list;
      for (const auto& e : v) {
        if (!e.is_string()) return false;
        list.push_back(e.get<std::string>());
      }
      flag = list;
    } else {
      (void)v;
      (void)flag;
      return false;
    }
    return true;
  }
  template <typename T>
  static nlohmann::ordered_json toJson(const T& v) {
    if constexpr (std::is_same_v<T, Vec2>) {
      return nlohmann::ordered_json::array({v.x, v.y});
    } else if constexpr (std::is_same_v<T, std::vector<ObjectRef>>) {
      auto list = nlohmann::ordered_json::array();
      for (const auto& r : v) list.push_back(objectRefJson(r));
      return list;
    } else if constexpr (std::is_same_v<T, ObjectRef>) {
      return objectRefJson(v);
    } else {
      return v;
    }
  }
  std::vector<Flag> flags_;
};

}  // namespace kip
