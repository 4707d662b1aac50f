#pragma once
// Box2D's contact listener for the world. Box2D forbids changing the world from inside its
// callbacks, and the game reacts to contacts by doing exactly that (destroying, spawning), so
// this listener only writes events down; the world hands them out after the step.
#include <cstdint>
#include <vector>

#include <box2d/b2_world_callbacks.h>

#include "platform/physics/ContactEvent.h"

namespace kip {

// What a fixture's user data points at: enough to name both parties of a contact even while
// the body is being torn down.
struct FixtureTag {
  ColliderId collider = 0;
  std::uint64_t user = 0;
};

class ContactRecorder final : public b2ContactListener {
 public:
  // Room for more events than a busy step begins, so that steps do not allocate.
  ContactRecorder() { events_.reserve(64); }
  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;

  std::vector<ContactEvent> take();
  // The events into `out`; both keep their storage for the next ones.
  void take(std::vector<ContactEvent>& out);
  bool empty() const { return events_.empty(); }

 private:
  void record(ContactKind kind, b2Contact& contact);

  std::vector<ContactEvent> events_;
};

}  // namespace kip
