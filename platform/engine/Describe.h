#pragma once
// The one table a component class writes to say what it has: settings (filled from scene data by
// field name), state (not loaded, but shown in the dump) and named operations (run as delayed
// calls, bound to buttons, called from input scripts). The same table serves scene loading, the
// dump and calls by name, so a name can never mean one thing in data and another in code.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/ObjectRef.h"

namespace kip {

struct Template;

// A template named by a setting; resolved when the scene loads. It shares the template it was
// resolved to, so it stays good even when the loader later replaces the template of that name.
struct TemplateRef {
  std::string name;
  std::shared_ptr<const Template> data;
  explicit operator bool() const { return data != nullptr; }
};

// A sprite named by a setting.
struct SpriteRef {
  std::string name;
  explicit operator bool() const { return !name.empty(); }
};

using FieldPointer =
    std::variant<bool*, int*, float*, std::string*, Color*, Vec2*, Vec3*, ObjectRef*, TemplateRef*,
                 SpriteRef*, std::vector<ObjectRef>*, std::vector<float>*, std::vector<int>*,
                 std::vector<std::string>*, std::vector<TemplateRef>*>;

struct FieldEntry {
  std::string name;
  FieldPointer pointer;
  bool setting = true;  // false: state, shown in the dump but never loaded
};

struct OperationEntry {
  std::string name;
  std::function<void()> run;
};

class Component;

class Describe {
 public:
  explicit Describe(Component* component) : component_(component) {}

  template <typename T>
  Describe& setting(const char* name, T& field) {
    fields_.push_back({name, FieldPointer(&field), true});
    return *this;
  }
  template <typename T>
  Describe& state(const char* name, T& field) {
    fields_.push_back({name, FieldPointer(&field), false});
    return *this;
  }
  template <typename C>
  Describe& operation(const char* name, void (C::*method)()) {
    C* self = static_cast<C*>(component_);
    operations_.push_back({name, [self, method] { (self->*method)(); }});
    return *this;
  }

  const std::vector<FieldEntry>& fields() const { return fields_; }
  const std::vector<OperationEntry>& operations() const { return operations_; }
  const FieldEntry* field(const std::string& name) const {
    for (const auto& f : fields_)
      if (f.name == name) return &f;
    return nullptr;
  }
  const OperationEntry* findOperation(const std::string& name) const {
    for (const auto& o : operations_)
      if (o.name == name) return &o;
    return nullptr;
  }

 private:
  Component* component_;
  std::vector<FieldEntry> fields_;
  std::vector<OperationEntry> operations_;
};

}  // namespace kip
