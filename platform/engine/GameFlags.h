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
  };

  template <typename T>
  void add(const std::string& name, T& flag) {
    // The start value is kept, so that a reset puts back what the owner class declared.
    flags_.push_back({name, [&flag] { return toJson(flag); }, [&flag, start = flag] { flag = start; }, toJson(flag)});
  }

  const std::vector<Flag>& all() const { return flags_; }
  void resetAll() const {
    for (const auto& f : flags_) f.reset();
  }

 private:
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
