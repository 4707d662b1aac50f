#pragma once
// A contact change found during a physics step, delivered after the step to both parties.
#include <cstdint>

#include "platform/physics/ColliderDesc.h"

namespace kip {

enum class ContactKind {
  SolidBegin,    // two solid colliders started touching (their parting is not reported)
  TriggerEnter,  // a trigger and another collider started overlapping
  TriggerExit,   // that overlap ended: moved apart, disabled, switched or destroyed
};

struct ContactEvent {
  ContactKind kind = ContactKind::SolidBegin;
  std::uint64_t userA = 0;  // the user id given to createBody for each body
  std::uint64_t userB = 0;
  ColliderId colliderA = 0;  // which collider of A and of B; useful when a body has several
  ColliderId colliderB = 0;
  constexpr bool operator==(const ContactEvent&) const = default;
};

}  // namespace kip
