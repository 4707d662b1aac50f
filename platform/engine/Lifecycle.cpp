// The life of objects once built: finding them, destruction (a request, carried out when the
// running callback returns), creation steps, and the per-frame and physics steps of components.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/engine/Engine.h"
#include "platform/engine/Trace.h"
#include "platform/physics/PhysicsWorld.h"

namespace kip {

// ---------------------------------------------------------------- finding

bool Engine::live(const Object* o) const {
  if (!o) return false;
  auto it = objects_.find(o->id());
  return it != objects_.end() && it->second.get() == o;
}

Object* Engine::findById(std::uint64_t id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second.get();
}

std::vector<ObjectRef> Engine::findAllWithTag(const std::string& tag) const {
  std::vector<ObjectRef> found;
  auto it = tagged_.find(tag);
  if (it == tagged_.end()) return found;
  for (Object* o : it->second)
    if (o->activeInHierarchy()) found.push_back(o->ref());
  return found;
}

Object* Engine::findWithTag(const std::string& tag) const {
  auto it = tagged_.find(tag);
  if (it == tagged_.end()) return nullptr;
  for (Object* o : it->second)
    if (o->activeInHierarchy()) return o;
  return nullptr;
}

namespace {
bool idBefore(const Object* a, const Object* b) { return a->id() < b->id(); }
}  // namespace

void Engine::indexTag(Object& o) {
  std::vector<Object*>& list = tagged_[o.tag_];
  // Objects are mostly made, and so tagged, in id order: then this is the end.
  list.insert(std::upper_bound(list.begin(), list.end(), &o, idBefore), &o);
}

void Engine::unindexTag(Object& o, const std::string& tag) {
  auto it = tagged_.find(tag);
  if (it == tagged_.end()) return;
  std::vector<Object*>& list = it->second;
  auto at = std::lower_bound(list.begin(), list.end(), &o, idBefore);
  if (at != list.end() && *at == &o) list.erase(at);
}

Object* Engine::findByName(const std::string& name) const {
  for (const auto& [id, o] : objects_)
    if (o->name_ == name) return o.get();
  return nullptr;
}

std::vector<Object*> Engine::objects() const {
  std::vector<Object*> list;
  list.reserve(objects_.size());
  for (const auto& [id, o] : objects_) list.push_back(o.get());
  return list;
}

// ---------------------------------------------------------------- destruction

void Engine::destroy(Object* object, double delay) {
  if (!live(object)) return;
  if (delay > 0) {
    scheduler_.destroyAt(time_ + delay, object->ref());
    return;
  }
  if (object->destroyRequested_) return;
  object->destroyRequested_ = true;
  ++runnableChanges_;
  destroyQueue_.push_back(object->ref());
}

void Engine::flushDestroys() {
  while (!destroyQueue_.empty()) {
    Object* o = destroyQueue_.front().get();
    destroyQueue_.erase(destroyQueue_.begin());
    if (o && live(o)) destroyNow(*o);
  }
}

void Engine::destroyNow(Object& root) {
  // The object and everything under it, parents first.
  std::vector<Object*> subtree{&root};
  for (std::size_t i = 0; i < subtree.size(); ++i)
    for (Object* c : subtree[i]->children_) subtree.push_back(c);
  for (Object* o : subtree) o->destroyRequested_ = true;
  ++runnableChanges_;

  // Overlaps that end because the object goes are reported to the others while it can still
  // be read.
  for (Object* o : subtree)
    if (o->body_) {
      physics_->destroyBody(o->body_->id());
      removeBodyObject(*o);
    }
  // Those handlers may destroy more, even an ancestor, and that takes this subtree with it (trace
  // lines and all); hold the root so it can still be asked about when they return.
  const std::shared_ptr<Object> hold = root.shared_from_this();
  deliverContacts();
  if (!live(&root)) return;

  if (root.parent_) {
    auto& siblings = root.parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &root), siblings.end());
    root.parent_ = nullptr;
  }
  componentsGone();
  for (Object* o : subtree) {
    for (const auto& c : o->components_) components_.erase(c->id());
    if (o->sound_ && o->sound_->removeWhenDone) std::erase(oneShots_, o);
    if (o->sound_ && (o->sound_->loop || o->sound_->music)) stopSound(*o);
    if (trace_->enabled()) trace_->event("destroy", {{"id", o->id()}, {"name", o->name()}, {"tag", o->tag()}});
  }
  // Pending calls die with their components.
  scheduler_.dropCalls([&](std::uint64_t component) { return !components_.count(component); });
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
    unindexTag(**it, (*it)->tag_);
    if (madeInPlay(**it)) --madeObjects_;
    objects_.erase((*it)->id());
  }
}

// ---------------------------------------------------------------- steps

// By execution order, then by creation: a total order, so the sort needs no buffer of its own
// (std::stable_sort allocates one).
bool Engine::byExecutionOrder(const Component* a, const Component* b) {
  return a->order_ != b->order_ ? a->order_ < b->order_ : a->id_ < b->id_;
}

const std::vector<Component*>& Engine::executionOrder() {
  if (orderStale_) {
    executionOrder_.clear();
    for (const auto& [id, c] : components_) executionOrder_.push_back(c);
    std::sort(executionOrder_.begin(), executionOrder_.end(), byExecutionOrder);
    orderStale_ = false;
  }
  return executionOrder_;
}

void Engine::runStarts() {
  // Components made by a creation step start in the same pass, before any per-frame step. Those
  // of inactive objects wait, in place; the scratch list is kept, so a frame allocates nothing.
  // Nothing came and no object was switched on or moved since all of them were found waiting:
  // they still are, and the scan is skipped.
  if (startsSettled_) return;
  std::vector<Component*>& ready = startsReady_;
  for (int pass = 0; pass < 64 && !pendingStarts_.empty(); ++pass) {
    ready.clear();
    std::size_t waiting = 0;
    for (auto id : pendingStarts_) {
      auto it = components_.find(id);
      if (it == components_.end()) continue;
      Object* o = it->second->object_;
      if (o->activeInHierarchy() && !o->destroyRequested_) ready.push_back(it->second);
      else pendingStarts_[waiting++] = id;
    }
    pendingStarts_.resize(waiting);
    if (ready.empty()) {
      startsSettled_ = true;  // nothing ran in this pass, so nothing changed during it
      break;
    }
    std::sort(ready.begin(), ready.end(), byExecutionOrder);
    startsIds_.clear();
    for (Component* c : ready) startsIds_.push_back(c->id_);
    for (std::size_t i = 0; i < startsIds_.size(); ++i) {
      auto it = components_.find(startsIds_[i]);
      if (it == components_.end()) continue;
      Component* c = it->second;
      c->started_ = true;
      ++runnableChanges_;
      callback([&] { c->start(); });
    }
  }
}

template <void (Component::*Step)(), bool Component::*Runs>
void Engine::runStep(StepList& steps) {
  // A snapshot: a step may destroy components that come later in the list, and those are then
  // skipped (looked up only once something was destroyed). The last pass's still holds when
  // nothing it was made of changed since. A component whose class has no such step of its own
  // (it would run Component's empty one) is left out.
  std::vector<Runnable>& list = steps.runnables;
  if (steps.builtAt != runnableChanges_) {
    list.clear();
    list.reserve(executionOrder().size());  // grows only after components came
    for (Component* c : executionOrder())
      if (c->*Runs && c->started_ && c->object_->activeInHierarchy() && !c->object_->destroyRequested_)
        list.push_back({c, c->id_});
    steps.builtAt = runnableChanges_;
  }
  const std::uint64_t removals = componentRemovals_;
  const std::uint64_t changes = hierarchyChanges_;
  for (const Runnable& r : list) {
    Component* c = r.component;
    if (componentRemovals_ != removals) {
      auto it = components_.find(r.id);
      if (it == components_.end()) continue;
      c = it->second;
    }
    if (hierarchyChanges_ != changes && !c->object_->activeInHierarchy()) continue;
    callback([&] { (c->*Step)(); });
  }
}

template void Engine::runStep<&Component::update, &Component::updates_>(StepList&);
template void Engine::runStep<&Component::fixedUpdate, &Component::fixedUpdates_>(StepList&);

// ---------------------------------------------------------------- input sources

void Engine::addInputSource(Component& owner, std::function<void()> feed) {
  inputSources_.emplace_back(owner.id(), std::move(feed));
}

void Engine::feedInputSources() {
  std::erase_if(inputSources_, [&](const auto& s) { return !components_.count(s.first); });
  if (inputSources_.empty()) return;
  // An object asked to go since the last frame feeds nothing more, though it is not gone yet.
  const auto feeds = [&](std::uint64_t id) {
    auto it = components_.find(id);
    return it != components_.end() && !it->second->object_->destroyRequested_;
  };
  trace_->setClock(frame_, time_);
  // The recording has the player's input; this is remade by the replay's own sources.
  input_.setTelling(false);
  // By index, on a copy: a source may add another, or destroy its own component.
  for (std::size_t i = 0; i < inputSources_.size(); ++i) {
    if (!feeds(inputSources_[i].first)) continue;
    std::function<void()> feed = inputSources_[i].second;
    callback([&] { feed(); });
  }
  input_.setTelling(true);
}

}  // namespace kip
