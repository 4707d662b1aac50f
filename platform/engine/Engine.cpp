#include "platform/engine/Engine.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/Audio.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/render/DrawItem.h"
#include "platform/services/GameServices.h"

namespace kip {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
// Game time is a sum of frame durations; a delay of exactly 3 s must come due on the frame that
// reads 3 s even when the sum is a hair short.
constexpr double kTimeEpsilon = 1e-7;

// Floats printed as doubles show their binary tails (3.4000000953674316); six decimals are
// what a reader of the trace and the dump wants, and they stay the same on every machine.
double tidy(float v) { return std::round(static_cast<double>(v) * 1e6) / 1e6; }
ordered_json vec(Vec3 v) { return ordered_json::array({tidy(v.x), tidy(v.y), tidy(v.z)}); }
ordered_json colorJson(Color c) { return ordered_json::array({c.r, c.g, c.b, c.a}); }

BodyType bodyType(BodyKind k) {
  switch (k) {
    case BodyKind::Static: return BodyType::Static;
    case BodyKind::Kinematic: return BodyType::Kinematic;
    case BodyKind::Dynamic: break;
  }
  return BodyType::Dynamic;
}

ordered_json fieldJson(const FieldPointer& p) {
  return std::visit(
      [](auto* f) -> ordered_json {
        using T = std::remove_pointer_t<decltype(f)>;
        if constexpr (std::is_same_v<T, Color>) return colorJson(*f);
        else if constexpr (std::is_same_v<T, Vec2>) return ordered_json::array({f->x, f->y});
        else if constexpr (std::is_same_v<T, Vec3>) return vec(*f);
        else if constexpr (std::is_same_v<T, ObjectRef>) return objectRefJson(*f);
        else if constexpr (std::is_same_v<T, TemplateRef>) return f->data ? ordered_json(f->name) : ordered_json(nullptr);
        else if constexpr (std::is_same_v<T, SpriteRef>) return f->name.empty() ? ordered_json(nullptr) : ordered_json(f->name);
        else if constexpr (std::is_same_v<T, std::vector<ObjectRef>>) {
          auto list = ordered_json::array();
          for (const auto& r : *f) list.push_back(objectRefJson(r));
          return list;
        } else if constexpr (std::is_same_v<T, std::vector<TemplateRef>>) {
          auto list = ordered_json::array();
          for (const auto& r : *f) list.push_back(r.data ? ordered_json(r.name) : ordered_json(nullptr));
          return list;
        } else {
          return *f;
        }
      },
      p);
}
}  // namespace

Engine::Engine(ComponentRegistry registry, std::filesystem::path assets)
    : registry_(std::move(registry)),
      data_(std::move(assets), registry_),
      physics_(std::make_unique<PhysicsWorld>(Vec2{0, -9.81f})) {}

Engine::~Engine() {
  // Components go before the services they may refer to.
  objects_.clear();
}

void Engine::setTimeScale(float scale) {
  if (scale == timeScale_) return;
  timeScale_ = scale;
  trace_.event("timescale", {{"value", scale}});
}

// ---------------------------------------------------------------- scenes

bool Engine::loadSceneNow(const std::string& name, std::string& error) {
  auto scene = data_.loadScene(name, error);
  if (!scene) return false;
  if (scene->name.empty()) scene->name = name;
  return loadSceneData(*scene, error);
}

void Engine::clearScene() {
  for (auto& [id, o] : objects_)
    if (o->sound_ && o->sound_->source && audio_) audio_->stop(o->sound_->source);
  calls_.clear();
  delayedDestroys_.clear();
  destroyQueue_.clear();
  tweens_.clear();
  components_.clear();
  pendingStarts_.clear();
  bodyObjects_.clear();
  // Handles to the old scene's objects read as gone from here on.
  objects_.clear();
  physicsAccumulator_ = 0;
}

bool Engine::loadSceneData(const SceneData& scene, std::string& error) {
  (void)error;
  clearScene();
  physics_ = std::make_unique<PhysicsWorld>(scene.gravity);
  fixedStep_ = scene.fixedStep;
  background_ = scene.background;
  sceneName_ = scene.name;
  trace_.event("scene", {{"name", scene.name}});
  std::map<std::string, Object*> names;
  std::vector<std::pair<Component*, const ComponentData*>> settings;
  std::vector<Object*> roots;
  for (const auto& o : scene.objects) roots.push_back(build(o, nullptr, names, settings));
  applySettings(settings, names);
  // Bodies are made once the whole tree is in place, so that they start where their objects are.
  for (std::size_t i = 0; i < roots.size(); ++i) makeBodies(*roots[i], scene.objects[i]);
  for (Object* r : roots) startSounds(*r);
  return true;
}

// ---------------------------------------------------------------- objects

Object* Engine::newObject(const std::string& name) {
  auto o = std::make_shared<Object>(this, nextObjectId_++, name);
  Object* raw = o.get();
  objects_[raw->id()] = std::move(o);
  return raw;
}

Object* Engine::createObject(const std::string& name) { return newObject(name); }

void Engine::createBody(Object& o, const ObjectData& data) {
  const Vec3 p = o.position();
  BodyDesc desc;
  desc.type = bodyType(data.body->type);
  desc.position = {p.x, p.y};
  desc.angleDegrees = o.rotation().z;
  desc.velocity = data.body->velocity;
  desc.gravityScale = data.body->gravityScale;
  desc.mass = data.body->mass;
  desc.linearDrag = data.body->drag;
  desc.fixedRotation = data.body->fixedRotation;
  const BodyId id = physics_->createBody(desc, o.id());
  o.body_.emplace(physics_.get(), id);
  for (const auto& c : data.colliders) {
    ColliderDesc cd;
    cd.shape = c.kind == ColliderKind::Circle ? ColliderShape::Circle : ColliderShape::Box;
    const Vec3 s = o.lossyScale();
    cd.offset = {c.offset.x * s.x, c.offset.y * s.y};
    cd.radius = c.radius * std::max(std::fabs(s.x), std::fabs(s.y));
    cd.size = {c.size.x * std::fabs(s.x), c.size.y * std::fabs(s.y)};
    cd.trigger = c.trigger;
    cd.enabled = c.enabled;
    cd.friction = c.friction;
    cd.bounciness = c.bounciness;
    o.colliders_.emplace_back(physics_.get(), physics_->addCollider(id, cd), c.kind);
  }
  o.bodySyncedAt_ = p;
  bodyObjects_[o.id()] = &o;
}

Object* Engine::build(const ObjectData& data, Object* parent, std::map<std::string, Object*>& names,
                      std::vector<std::pair<Component*, const ComponentData*>>& settings) {
  Object* o = newObject(data.name);
  names.emplace(data.name, o);  // the first of a name is the one a setting names
  o->tag_ = data.tag;
  o->active_ = data.active;
  if (parent) {
    o->parent_ = parent;
    parent->children_.push_back(o);
  }
  o->localPosition_ = data.position;
  o->localRotation_ = data.rotation;
  o->localScale_ = data.scale;
  o->sprite_ = data.sprite;
  o->text_ = data.text;
  o->image_ = data.image;
  o->sound_ = data.sound;
  o->button_ = data.button;
  for (const auto& c : data.components) settings.emplace_back(addComponent(*o, c.type), &c);
  for (const auto& child : data.children) build(child, o, names, settings);
  return o;
}

void Engine::applySettings(const std::vector<std::pair<Component*, const ComponentData*>>& settings,
                           const std::map<std::string, Object*>& names) {
  auto objectFor = [&](const json& v) -> ObjectRef {
    if (!v.is_string()) return {};
    auto it = names.find(v.get<std::string>());
    return it == names.end() ? ObjectRef{} : it->second->ref();
  };
  auto templateFor = [&](const json& v) -> TemplateRef {
    if (!v.is_string()) return {};
    return templateRef(v.get<std::string>());
  };
  for (auto [component, data] : settings) {
    const Describe& table = component->table();
    for (auto it = data->fields.begin(); it != data->fields.end(); ++it) {
      const FieldEntry* entry = table.field(it.key());
      if (!entry) continue;  // the loader has reported it already
      const json& v = it.value();
      std::visit(
          [&](auto* f) {
            using T = std::remove_pointer_t<decltype(f)>;
            if constexpr (std::is_same_v<T, ObjectRef>) *f = objectFor(v);
            else if constexpr (std::is_same_v<T, TemplateRef>) *f = templateFor(v);
            else if constexpr (std::is_same_v<T, SpriteRef>) *f = SpriteRef{v.is_string() ? v.get<std::string>() : ""};
            else if constexpr (std::is_same_v<T, Color>) *f = parseColor(v).value_or(Color{});
            else if constexpr (std::is_same_v<T, Vec2>) *f = Vec2{v[0].get<float>(), v[1].get<float>()};
            else if constexpr (std::is_same_v<T, Vec3>)
              *f = Vec3{v[0].get<float>(), v[1].get<float>(), v.size() > 2 ? v[2].get<float>() : 0.0f};
            else if constexpr (std::is_same_v<T, std::vector<ObjectRef>>) {
              f->clear();
              for (const auto& e : v) f->push_back(objectFor(e));
            } else if constexpr (std::is_same_v<T, std::vector<TemplateRef>>) {
              f->clear();
              for (const auto& e : v) f->push_back(templateFor(e));
            } else {
              *f = v.get<T>();
            }
          },
          entry->pointer);
    }
  }
}

TemplateRef Engine::templateRef(const std::string& name) {
  std::string error;
  const Template* t = data_.loadTemplate(name, error);
  return TemplateRef{name, t};
}

Object* Engine::instantiateAt(const Template& tpl, std::optional<Vec3> position) {
  std::map<std::string, Object*> names;
  std::vector<std::pair<Component*, const ComponentData*>> settings;
  Object* root = build(tpl.root, nullptr, names, settings);
  root->templateName_ = tpl.name;
  if (position) {
    root->localPosition_ = *position;
    root->localRotation_ = {};
  }
  applySettings(settings, names);
  makeBodies(*root, tpl.root);
  trace_.event("create", {{"id", root->id()},
                          {"name", root->name()},
                          {"template", tpl.name},
                          {"tag", root->tag()},
                          {"pos", vec(root->position())}});
  startSounds(*root);
  return root;
}

void Engine::makeBodies(Object& o, const ObjectData& data) {
  if (data.body) createBody(o, data);
  for (std::size_t i = 0; i < data.children.size() && i < o.children_.size(); ++i)
    makeBodies(*o.children_[i], data.children[i]);
}

Object* Engine::instantiate(const TemplateRef& tpl, Vec3 position) {
  return tpl.data ? instantiateAt(*tpl.data, position) : nullptr;
}

Object* Engine::instantiate(const TemplateRef& tpl) { return tpl.data ? instantiateAt(*tpl.data, std::nullopt) : nullptr; }

Object* Engine::instantiate(const std::string& templateName, std::optional<Vec3> position) {
  TemplateRef t = templateRef(templateName);
  return t.data ? instantiateAt(*t.data, position) : nullptr;
}

Component* Engine::addComponent(Object& object, const std::string& type) {
  const auto* entry = registry_.find(type);
  if (!entry) return nullptr;
  auto c = entry->make();
  c->object_ = &object;
  c->engine_ = this;
  c->typeName_ = type;
  c->id_ = nextComponentId_++;
  c->order_ = entry->order;
  Component* raw = c.get();
  components_[raw->id_] = raw;
  pendingStarts_.push_back(raw->id_);
  object.components_.push_back(std::move(c));
  return raw;
}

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
  for (const auto& [id, o] : objects_)
    if (o->tag_ == tag && o->activeInHierarchy()) found.emplace_back(o);
  return found;
}

Object* Engine::findWithTag(const std::string& tag) const {
  for (const auto& [id, o] : objects_)
    if (o->tag_ == tag && o->activeInHierarchy()) return o.get();
  return nullptr;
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

void Engine::teleport(Object& o, Vec3 position) {
  o.setPosition(position);
  if (o.body_) {
    physics_->setTransform(o.body_->id(), {position.x, position.y}, o.rotation().z);
    o.bodySyncedAt_ = o.position();
  }
}

// ---------------------------------------------------------------- destruction

void Engine::destroy(Object* object, double delay) {
  if (!live(object)) return;
  if (delay > 0) {
    delayedDestroys_.emplace_back(time_ + delay, object->ref());
    return;
  }
  if (object->destroyRequested_) return;
  object->destroyRequested_ = true;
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

  // Overlaps that end because the object goes are reported to the others while it can still
  // be read.
  for (Object* o : subtree)
    if (o->body_) {
      physics_->destroyBody(o->body_->id());
      bodyObjects_.erase(o->id());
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
  for (Object* o : subtree) {
    for (const auto& c : o->components_) components_.erase(c->id());
    if (o->sound_ && o->sound_->source && audio_ && (o->sound_->loop || o->sound_->music))
      audio_->stop(o->sound_->source);
    trace_.event("destroy", {{"id", o->id()}, {"name", o->name()}, {"tag", o->tag()}});
  }
  // Pending calls die with their components.
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [&](const Call& c) { return !components_.count(c.component); }),
               calls_.end());
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) objects_.erase((*it)->id());
}

// ---------------------------------------------------------------- delayed calls

void Engine::schedule(Component& c, const std::string& operation, double delay, std::optional<double> interval) {
  calls_.push_back(Call{time_ + std::max(0.0, delay), nextCallSeq_++, c.id(), operation, interval});
}

void Engine::cancel(Component& c, const std::string& operation) {
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                              [&](const Call& call) { return call.component == c.id() && call.operation == operation; }),
               calls_.end());
}

void Engine::runCalls() {
  // Calls made while these run wait for the next frame, so a call of delay 0 that schedules
  // itself again cannot hold the frame forever.
  const std::uint64_t limit = nextCallSeq_;
  for (;;) {
    auto best = calls_.end();
    for (auto it = calls_.begin(); it != calls_.end(); ++it) {
      if (it->seq >= limit || it->due > time_ + kTimeEpsilon) continue;
      if (best == calls_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
    }
    if (best == calls_.end()) break;
    Call call = *best;
    if (call.interval) {
      best->due += std::max(*call.interval, 1e-6);
      best->seq = nextCallSeq_++;
    } else {
      calls_.erase(best);
    }
    auto comp = components_.find(call.component);
    if (comp == components_.end()) continue;
    Component* c = comp->second;
    callback([&] { c->callOperation(call.operation); });
  }
  // Delayed destructions are timers of their own.
  std::vector<ObjectRef> due;
  for (auto it = delayedDestroys_.begin(); it != delayedDestroys_.end();) {
    if (it->first <= time_ + kTimeEpsilon) {
      due.push_back(it->second);
      it = delayedDestroys_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& r : due) callback([&] { destroy(r.get()); });
}

// ---------------------------------------------------------------- tweens, buttons, sound

void Engine::tween(Object& object, TweenKind kind, const TweenArgs& args) {
  tweens_.start(object, TweenRequest::from(kind, args), time_);
}

bool Engine::clickButton(Object& object) {
  ButtonPart* b = object.button();
  if (!b) return false;
  Object* target = b->target.empty() ? &object : findByName(b->target);
  if (!target) return false;
  Component* c = target->findComponent(b->component);
  if (!c) return false;
  bool ran = false;
  callback([&] { ran = c->callOperation(b->operation); });
  return ran;
}

void Engine::processButtons() {
  if (!input_.primaryPressed() && !input_.primaryReleased()) return;
  const Vec2 p = input_.pointer();
  const Vec2 world{(p.x - 960.0f) / 100.0f, (p.y - 540.0f) / 100.0f};
  std::vector<std::uint64_t> hit;
  for (const auto& [id, o] : objects_) {
    if (!o->button_ || !o->activeInHierarchy()) continue;
    const Vec3 c = o->position();
    const Vec3 s = o->lossyScale();
    const Vec2 half{o->button_->size.x * std::fabs(s.x) / 2, o->button_->size.y * std::fabs(s.y) / 2};
    const bool inside = std::fabs(world.x - c.x) <= half.x && std::fabs(world.y - c.y) <= half.y;
    if (input_.primaryPressed()) o->button_->pressedInside = inside;
    if (input_.primaryReleased()) {
      if (inside && o->button_->pressedInside) hit.push_back(id);
      o->button_->pressedInside = false;
    }
  }
  // A tap reaches the front-most button under it only, so a card or a view laid over the scene
  // keeps the scene's own buttons from firing through it. Front: the UI layer, then smaller z,
  // then the later object (drawn over an earlier one at the same depth).
  auto onUi = [](const Object& o) {
    return (o.image_ && o.image_->ui) || (o.sprite_ && o.sprite_->ui) || (o.text_ && o.text_->ui);
  };
  Object* front = nullptr;
  for (auto id : hit) {
    Object* o = findById(id);
    if (!o) continue;
    if (!front || onUi(*o) > onUi(*front) ||
        (onUi(*o) == onUi(*front) && o->position().z <= front->position().z))
      front = o;
  }
  if (front) clickButton(*front);
}

void Engine::startSounds(Object& root) {
  if (!root.activeInHierarchy()) return;
  if (root.sound_ && !root.sound_->source && audio_)
    root.sound_->source = audio_->play(root.sound_->sound, root.sound_->loop, root.sound_->music);
  for (Object* c : root.children_) startSounds(*c);
}

void Engine::pauseSound(Object& o) {
  if (audio_ && o.sound_ && o.sound_->source) audio_->pause(o.sound_->source);
}

void Engine::resumeSound(Object& o) {
  if (audio_ && o.sound_ && o.sound_->source) audio_->resume(o.sound_->source);
}

bool Engine::soundPlaying(Object& o) const {
  return audio_ && o.sound_ && o.sound_->source && audio_->state(o.sound_->source) == SourceState::Playing;
}

void Engine::updateSounds() {
  if (audio_) audio_->update(unscaledDeltaTime_);
  for (const auto& [id, o] : objects_) {
    if (!o->sound_ || !o->sound_->removeWhenDone || o->destroyRequested_) continue;
    // Without an audio service a one-shot has nothing to wait for.
    if (!audio_ || !o->sound_->source || audio_->state(o->sound_->source) == SourceState::Stopped) destroy(o.get());
  }
  flushDestroys();
}

// ---------------------------------------------------------------- application

void Engine::quit() {
  if (!quit_) trace_.event("quit");
  quit_ = true;
}

void Engine::openUrl(const std::string& url) {
  urls_.push_back(url);
  trace_.event("url", {{"url", url}});
  if (urlOpener_) urlOpener_(url);
}

void Engine::onTagChanged(Object& o) {
  trace_.event("tag", {{"id", o.id()}, {"name", o.name()}, {"tag", o.tag()}});
}

void Engine::onActiveChanged(Object& o) {
  trace_.event("active", {{"id", o.id()}, {"name", o.name()}, {"on", o.activeSelf()}});
  if (o.activeInHierarchy()) startSounds(o);
}

void Engine::onTextChanged(Object& o) {
  trace_.event("text", {{"id", o.id()}, {"name", o.name()}, {"text", o.text()->text}});
}

// ---------------------------------------------------------------- the frame

std::vector<Component*> Engine::runnable(bool startedOnly) const {
  std::vector<Component*> list;
  for (const auto& [id, c] : components_)
    if ((!startedOnly || c->started_) && c->object_->activeInHierarchy() && !c->object_->destroyRequested_)
      list.push_back(c);
  std::stable_sort(list.begin(), list.end(), [](const Component* a, const Component* b) { return a->order_ < b->order_; });
  return list;
}

void Engine::runStarts() {
  // Components made by a creation step start in the same pass, before any per-frame step.
  for (int pass = 0; pass < 64 && !pendingStarts_.empty(); ++pass) {
    std::vector<Component*> ready;
    std::vector<std::uint64_t> waiting;
    for (auto id : pendingStarts_) {
      auto it = components_.find(id);
      if (it == components_.end()) continue;
      Object* o = it->second->object_;
      if (o->activeInHierarchy() && !o->destroyRequested_) ready.push_back(it->second);
      else waiting.push_back(id);
    }
    pendingStarts_ = std::move(waiting);
    if (ready.empty()) break;
    std::stable_sort(ready.begin(), ready.end(), [](const Component* a, const Component* b) {
      return a->order_ != b->order_ ? a->order_ < b->order_ : a->id_ < b->id_;
    });
    std::vector<std::uint64_t> ids;
    for (Component* c : ready) ids.push_back(c->id_);
    for (auto id : ids) {
      auto it = components_.find(id);
      if (it == components_.end()) continue;
      Component* c = it->second;
      c->started_ = true;
      callback([&] { c->start(); });
    }
  }
}

void Engine::runStep(void (Component::*step)()) {
  // A snapshot by id: a step may destroy components that come later in the list.
  std::vector<std::uint64_t> ids;
  for (Component* c : runnable(true)) ids.push_back(c->id_);
  for (auto id : ids) {
    auto it = components_.find(id);
    if (it == components_.end() || !it->second->object_->activeInHierarchy()) continue;
    Component* c = it->second;
    callback([&] { (c->*step)(); });
  }
}

void Engine::physicsStep() {
  runStep(&Component::fixedUpdate);
  // Objects that code, a tween or a moving parent put somewhere else take their bodies along.
  for (const auto& [id, o] : bodyObjects_) {
    const Vec3 p = o->position();
    if (!o->bodySyncedAt_ || !(*o->bodySyncedAt_ == p)) {
      physics_->setTransform(o->body_->id(), {p.x, p.y}, o->rotation().z);
      o->bodySyncedAt_ = p;
    }
  }
  physics_->step(fixedStep_);
  syncBodiesToObjects();
  deliverContacts();
}

void Engine::syncBodiesToObjects() {
  for (const auto& [id, o] : bodyObjects_) {
    const Vec2 p = physics_->position(o->body_->id());
    const Vec3 now = o->position();
    if (p.x != now.x || p.y != now.y) o->setPosition({p.x, p.y, now.z});
    o->bodySyncedAt_ = o->position();
  }
}

void Engine::deliverContacts() {
  const auto events = physics_->takeEvents();
  for (const ContactEvent& e : events) {
    const Object* a = findById(e.userA);
    const Object* b = findById(e.userB);
    // A contact of an object that went earlier in this delivery reaches nobody.
    if (trace_.enabled() && a && b) {
      static constexpr const char* kKinds[] = {"solid", "enter", "exit"};
      trace_.event("contact", {{"kind", kKinds[static_cast<int>(e.kind)]},
                               {"a", e.userA},
                               {"b", e.userB},
                               {"names", ordered_json::array({a->name(), b->name()})}});
    }
    for (int side = 0; side < 2; ++side) {
      const std::uint64_t self = side == 0 ? e.userA : e.userB;
      const std::uint64_t otherId = side == 0 ? e.userB : e.userA;
      Object* target = findById(self);
      Object* other = findById(otherId);
      if (!target || !other || target->destroyRequested_ || !target->activeInHierarchy()) continue;
      std::vector<std::uint64_t> ids;
      for (const auto& c : target->components_)
        if (c->started_) ids.push_back(c->id_);
      for (auto id : ids) {
        auto it = components_.find(id);
        // Stop once either party has gone.
        if (it == components_.end() || !live(other) || !live(target)) break;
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

void Engine::runFrame(double unscaledDt) {
  unscaledDeltaTime_ = static_cast<float>(unscaledDt);
  deltaTime_ = static_cast<float>(unscaledDt * timeScale_);
  trace_.setClock(frame_, time_);
  flushDestroys();

  // 1. Input has been fed by the runner; on-screen buttons read it first.
  runStarts();
  processButtons();

  // 2. Physics: as many fixed steps as the scaled frame time calls for; none at time scale 0.
  physicsAccumulator_ += deltaTime_;
  while (physicsAccumulator_ + kTimeEpsilon >= fixedStep_) {
    physicsAccumulator_ -= fixedStep_;
    physicsStep();
  }

  // 3. Creation steps of what the physics step made.
  runStarts();

  // 4. Per-frame steps by execution order, then by creation.
  runStep(&Component::update);

  // 5. Delayed calls that are due, then the game services' answers, then tweens, then sounds
  // that have played out.
  runCalls();
  if (gameServices_) callback([&] { gameServices_->deliverAnswers(); });
  tweens_.advance(time_, random_);
  updateSounds();

  // The frame's time has passed.
  time_ += deltaTime_;
  unscaledTime_ += unscaledDt;

  // 6. A scene asked for during the frame.
  if (pendingScene_) {
    const std::string name = *pendingScene_;
    pendingScene_.reset();
    std::string error;
    if (!loadSceneNow(name, error)) {
      ++frame_;
      throw SceneLoadError{error};
    }
  }
  ++frame_;
}

void Engine::traceFlags() {
  if (!trace_.enabled()) return;
  for (const auto& f : flags_.all()) {
    ordered_json now = f.read();
    auto it = tracedFlags_.find(f.name);
    const ordered_json& last = it == tracedFlags_.end() ? f.initial : it->second;
    if (now != last) trace_.event("flag", {{"name", f.name}, {"value", now}});
    tracedFlags_[f.name] = std::move(now);
  }
}

// ---------------------------------------------------------------- drawing and dump

void Engine::buildDrawList(std::vector<DrawItem>& out) const {
  out.clear();
  for (const auto& [id, o] : objects_) {
    if (!o->activeInHierarchy()) continue;
    const Vec3 p = o->position();
    const Vec3 r = o->rotation();
    const Vec3 s = o->lossyScale();
    auto item = [&](DrawKind kind, bool ui) {
      DrawItem d;
      d.kind = kind;
      d.layer = ui ? DrawLayer::Ui : DrawLayer::World;
      d.position = p;
      d.rotationZ = r.z;
      d.rotationY = r.y;
      d.scale = {s.x, s.y};
      return d;
    };
    if (o->sprite_ && o->sprite_->visible && !o->sprite_->name.empty()) {
      DrawItem d = item(DrawKind::Sprite, o->sprite_->ui);
      d.sprite = o->sprite_->name;
      d.color = o->sprite_->color;
      out.push_back(std::move(d));
    }
    if (o->image_) {
      DrawItem d = item(DrawKind::Rect, o->image_->ui);
      d.size = o->image_->size;
      d.color = o->image_->color;
      out.push_back(std::move(d));
    }
    if (o->text_ && !o->text_->text.empty()) {
      DrawItem d = item(DrawKind::Text, o->text_->ui);
      d.text = o->text_->text;
      d.textHeight = o->text_->size;
      d.color = o->text_->color;
      out.push_back(std::move(d));
    }
  }
}

ordered_json Engine::dump() const {
  ordered_json doc;
  ordered_json flags = ordered_json::object();
  for (const auto& f : flags_.all()) flags[f.name] = f.read();
  doc["flags"] = flags;
  auto list = ordered_json::array();
  for (const auto& [id, o] : objects_) {
    ordered_json j;
    j["id"] = o->id();
    j["name"] = o->name();
    j["tag"] = o->tag();
    j["active"] = o->activeSelf();
    if (o->parent_) j["parent"] = o->parent_->id();
    j["pos"] = vec(o->position());
    j["rot"] = vec(o->rotation());
    j["scale"] = vec(o->localScale());
    if (o->sprite_) j["sprite"] = o->sprite_->name;
    if (auto c = o->color()) j["color"] = colorJson(*c);
    if (o->body_) {
      const Vec2 v = o->body_->velocity();
      j["velocity"] = ordered_json::array({tidy(v.x), tidy(v.y)});
    }
    if (o->text_) j["text"] = o->text_->text;
    if (o->sound_) {
      j["sound"] = {{"name", o->sound_->sound},
                    {"state", audio_ && o->sound_->source ? toString(audio_->state(o->sound_->source)) : "none"}};
    }
    if (!o->components_.empty()) {
      auto comps = ordered_json::array();
      for (const auto& c : o->components_) {
        ordered_json fields = ordered_json::object();
        for (const auto& f : c->table().fields()) fields[f.name] = fieldJson(f.pointer);
        comps.push_back({{"type", c->typeName()}, {"fields", fields}});
      }
      j["components"] = comps;
    }
    list.push_back(std::move(j));
  }
  doc["objects"] = list;
  return doc;
}

}  // namespace kip
