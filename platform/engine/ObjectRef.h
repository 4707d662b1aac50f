#pragma once
// A handle to an object that reads as gone once the object is destroyed, so that `if (bomb)` means
// "this bomb still exists". The engine owns objects through shared_ptr; handles only watch.
#include <memory>

namespace kip {

class Object;

class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(std::nullptr_t) {}
  explicit ObjectRef(const std::shared_ptr<Object>& object) : object_(object) {}

  Object* get() const { return object_.expired() ? nullptr : object_.lock().get(); }
  Object* operator->() const { return get(); }
  Object& operator*() const { return *get(); }
  explicit operator bool() const { return !object_.expired(); }
  bool operator==(const ObjectRef& other) const { return get() == other.get(); }
  bool operator==(const Object* other) const { return get() == other; }
  void reset() { object_.reset(); }

 private:
  std::weak_ptr<Object> object_;
};

}  // namespace kip
