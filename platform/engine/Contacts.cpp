// Contacts: Box2D's events, buffered during the physics step, delivered after it to the started
// components of both objects, each in its own callback.
#include <nlohmann/json.hpp>

#include "platform/engine/Engine.h"
#include "platform/engine/Trace.h"
#include "platform/physics/PhysicsWorld.h"

namespace kip {

void Engine::deliverContacts() {
  if (!physics_->hasEvents()) return;
  // Lists of this depth of delivery, kept from frame to frame.
  if (contactScratch_.size() <= contactDepth_) {
    contactScratch_.push_back(std::make_unique<ContactScratch>());
    contactScratch_.back()->events.reserve(kContactsReserved);
    contactScratch_.back()->components.reserve(kContactsReserved);
  }
  ContactScratch& scratch = *contactScratch_[contactDepth_];
  ++contactDepth_;
  struct Leave {
    std::size_t& depth;
    ~Leave() { --depth; }
  } leave{contactDepth_};
  const std::vector<ContactEvent>& events = scratch.events;
  physics_->takeEvents(scratch.events);
  for (const ContactEvent& e : events) {
    const Object* a = findById(e.userA);
    const Object* b = findById(e.userB);
    // A contact of an object that went earlier in this delivery reaches nobody.
    if (trace_->enabled() && a && b) {
      static constexpr const char* kKinds[] = {"solid", "enter", "exit"};
      trace_->event("contact", {{"kind", kKinds[static_cast<int>(e.kind)]},
                                {"a", e.userA},
                                {"b", e.userB},
                                {"names", nlohmann::ordered_json::array({a->name(), b->name()})}});
    }
    for (int side = 0; side < 2; ++side) {
      const std::uint64_t self = side == 0 ? e.userA : e.userB;
      const std::uint64_t otherId = side == 0 ? e.userB : e.userA;
      Object* target = findById(self);
      Object* other = findById(otherId);
      if (!target || !other || target->destroyRequested_ || !target->activeInHierarchy()) continue;
      std::vector<std::uint64_t>& ids = scratch.components;
      ids.clear();
      for (const auto& c : target->components_)
        if (c->started_) ids.push_back(c->id_);
      for (auto id : ids) {
        auto it = components_.find(id);
        // Stop once either party has gone. Asked by id: a component before this one may have
        // destroyed either, and a gone object must not be read, not even for its id.
        if (it == components_.end() || findById(otherId) != other || findById(self) != target) break;
        Component* c = it->second;
        callback([&] {
          switch (e.kind) {
            case ContactKind::SolidBegin: c->onContactBegin(*other); break;
            case ContactKind::TriggerEnter: c->onTriggerEnter(*other); break;
            case ContactKind::TriggerExit: c->onTriggerExit(*other); break;
          }
        });
      }
    }
  }
}

}  // namespace kip
