#include "platform/physics/ContactRecorder.h"

#include <utility>

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

namespace kip {
namespace {

// Box2D 2.4 only offers the user data through a non-const fixture.
const FixtureTag& tagOf(b2Fixture& fixture) {
  return *reinterpret_cast<const FixtureTag*>(fixture.GetUserData().pointer);
}

bool involvesTrigger(const b2Contact& contact) {
  return contact.GetFixtureA()->IsSensor() || contact.GetFixtureB()->IsSensor();
}

}  // namespace

void ContactRecorder::BeginContact(b2Contact* contact) {
  record(involvesTrigger(*contact) ? ContactKind::TriggerEnter : ContactKind::SolidBegin, *contact);
}

void ContactRecorder::EndContact(b2Contact* contact) {
  // Solid partings are of no interest to the game; trigger exits are.
  if (involvesTrigger(*contact)) record(ContactKind::TriggerExit, *contact);
}

std::vector<ContactEvent> ContactRecorder::take() { return std::exchange(events_, {}); }

void ContactRecorder::take(std::vector<ContactEvent>& out) {
  // Copied rather than swapped: both lists keep the room they have.
  out.assign(events_.begin(), events_.end());
  events_.clear();
}

void ContactRecorder::record(ContactKind kind, b2Contact& contact) {
  const FixtureTag& a = tagOf(*contact.GetFixtureA());
  const FixtureTag& b = tagOf(*contact.GetFixtureB());
  events_.push_back(ContactEvent{kind, a.user, b.user, a.collider, b.collider});
}

}  // namespace kip
