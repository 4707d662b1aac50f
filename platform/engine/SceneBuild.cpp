// Scenes and templates turned into objects: the tree of objects and their parts, the settings
// of their components, then the bodies. A scene is built and checked beside the old one, and the
// old one goes only once the new one stands, so a scene that cannot be used leaves the old scene
// running; the checks cover what the loader cannot see, such as body sizes and positions after
// the scales and positions of the parents were applied.
#include <cmath>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/core/OneLine.h"
#include "platform/engine/DataLoader.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Trace.h"
#include "platform/engine/TraceFormat.h"
#include "platform/physics/DescChecks.h"
#include "platform/physics/PhysicsWorld.h"

namespace kip {

using nlohmann::json;

namespace {

BodyType bodyType(BodyKind k) {
  switch (k) {
    case BodyKind::Static: return BodyType::Static;
    case BodyKind::Kinematic: return BodyType::Kinematic;
    case BodyKind::Dynamic: break;
  }
  return BodyType::Dynamic;
}

BodyDesc bodyDesc(const Object& o, const BodyData& body) {
  const Vec3 p = o.position();
  BodyDesc desc;
  desc.type = bodyType(body.type);
  desc.position = {p.x, p.y};
  desc.angleDegrees = o.rotation().z;
  desc.velocity = body.velocity;
  desc.gravityScale = body.gravityScale;
  desc.mass = body.mass;
  desc.linearDrag = body.drag;
  desc.fixedRotation = body.fixedRotation;
  return desc;
}

// Collider sizes are multiplied by the object's scale in the world.
ColliderDesc colliderDesc(const Object& o, const ColliderData& c) {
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
  return cd;
}

// The arena bodies live in, in world units: the screen is 19.2 x 10.8, so these leave room for
// anything a stage does, and keep Box2D within the sizes it is made for (its time of impact
// asserts on a box of 9e18, and a frame over thousands of far-apart contacts takes seconds).
constexpr float kArena = 1000;          // how far from the origin a body may be
constexpr float kLargestBody = 200;     // a box's side, a circle's diameter
constexpr float kSmallestBody = 0.001f;  // a tenth of a logical pixel

std::string text(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// What the physics world's own checks let through but the arena does not: positions and sizes
// that are finite but absurd once the parents' scales and positions are applied.
std::string checkPlacement(const Object& o, const ObjectData& data) {
  const Vec3 p = o.position();
  const Vec3 s = o.lossyScale();
  if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) return "its scale is not a number";
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return "its position is not a number";
  if (!data.body) return {};
  if (!(std::fabs(p.x) <= kArena && std::fabs(p.y) <= kArena))
    return "body position (" + text(p.x) + ", " + text(p.y) + ") is outside the arena (" + text(kArena) +
           " from the origin at most)";
  for (const auto& c : data.colliders) {
    const ColliderDesc d = colliderDesc(o, c);
    const Vec2 size = d.shape == ColliderShape::Circle ? Vec2{2 * d.radius, 2 * d.radius} : d.size;
    if (!(size.x <= kLargestBody && size.y <= kLargestBody))
      return "collider size " + text(size.x) + " x " + text(size.y) + " is larger than the arena allows (" +
             text(kLargestBody) + ")";
    if (!(size.x >= kSmallestBody && size.y >= kSmallestBody))
      return "collider size " + text(size.x) + " x " + text(size.y) + " is smaller than " + text(kSmallestBody);
    if (!(std::fabs(d.offset.x) <= kArena && std::fabs(d.offset.y) <= kArena))
      return "collider offset (" + text(d.offset.x) + ", " + text(d.offset.y) + ") is outside the arena";
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------- scenes

bool Engine::loadSceneNow(const std::string& name, std::string& error) {
  auto scene = data_->loadScene(name, error);
  if (!scene) return false;
  for (const std::string& t : requiredTemplates_)
    if (!data_->loadTemplate(t, error)) return false;
  if (scene->name.empty()) scene->name = name;
  return loadSceneData(*scene, error);
}

bool Engine::loadSceneData(const SceneData& scene, std::string& error) {
  // The new scene's objects are made beside the old ones (their ids come after), checked, and
  // only then does the old scene go.
  const std::uint64_t firstNew = nextObjectId_;
  const std::string file = scene.file.empty() ? "scene " + scene.name : scene.file;
  auto refuse = [&](const std::string& wrong) {
    discardObjects(firstNew, nextObjectId_);
    error = oneLine(file + ": " + wrong);
    return false;
  };
  std::map<std::string, Object*> names;
  Settings settings;
  std::vector<Object*> roots;
  // A component that throws while it is made or set up stops the build, not the game.
  try {
    for (const auto& o : scene.objects) roots.push_back(build(o, nullptr, names, settings));
    applySettings(settings, names);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  for (std::size_t i = 0; i < roots.size(); ++i)
    if (std::string wrong = checkBodies(*roots[i], scene.objects[i], ""); !wrong.empty()) return refuse(wrong);
  clearScene(firstNew);
  // What is made from here on is made in play; the old scene's made objects went with it.
  playFromId_ = nextObjectId_;
  madeObjects_ = 0;
  madeBodies_ = 0;
  physics_ = std::make_unique<PhysicsWorld>(scene.gravity);
  fixedStep_ = scene.fixedStep;
  background_ = scene.background;
  viewShake_ = {0, 0};
  // A stage's fast frame rate would otherwise outlive it into the title and menus.
  targetFrameRate_ = kDefaultTargetFrameRate;
  sceneName_ = scene.name;
  trace_->event("scene", {{"name", scene.name}});
  // Bodies are made once the whole tree is in place, so that they start where their objects are.
  for (std::size_t i = 0; i < roots.size(); ++i) makeBodies(*physics_, *roots[i], scene.objects[i]);
  for (Object* r : roots) startSounds(*r);
  return true;
}

void Engine::clearScene(std::uint64_t keepFromId) {
  for (const auto& [id, o] : objects_)
    if (id < keepFromId) stopSound(*o);
  scheduler_.clear();
  destroyQueue_.clear();
  tweens_.clear();
  // Handles to the old scene's objects read as gone from here on.
  discardObjects(0, keepFromId);
  physicsAccumulator_ = 0;
}

void Engine::discardObjects(std::uint64_t fromId, std::uint64_t toId) {
  auto first = objects_.lower_bound(fromId);
  auto last = objects_.lower_bound(toId);
  for (auto it = first; it != last; ++it) {
    unindexTag(*it->second, it->second->tag_);
    if (madeInPlay(*it->second)) --madeObjects_;
    for (const auto& c : it->second->components_) components_.erase(c->id());
    removeBodyObject(*it->second);
    std::erase(oneShots_, it->second.get());
  }
  componentsGone();
  std::erase_if(pendingStarts_, [&](std::uint64_t id) { return !components_.count(id); });
  scheduler_.dropCalls([&](std::uint64_t component) { return !components_.count(component); });
  objects_.erase(first, last);
}

// ---------------------------------------------------------------- objects

Object* Engine::newObject(const std::string& name, const std::string& tag) {
  auto o = std::make_shared<Object>(this, nextObjectId_++, name);
  Object* raw = o.get();
  if (madeInPlay(*raw)) ++madeObjects_;
  raw->tag_ = tag;
  objects_[raw->id()] = std::move(o);
  indexTag(*raw);
  return raw;
}

Object* Engine::createObject(const std::string& name) { return newObject(name); }

Object* Engine::build(const ObjectData& data, Object* parent, std::map<std::string, Object*>& names,
                      Settings& settings) {
  Object* o = newObject(data.name, data.tag);
  names.emplace(data.name, o);  // the first of a name is the one a setting names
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
  if (o->sound_ && o->sound_->removeWhenDone) oneShots_.push_back(o);  // ids only grow: still in order
  o->button_ = data.button;
  for (const auto& c : data.components) settings.emplace_back(addComponent(*o, c.type), &c);
  for (const auto& child : data.children) build(child, o, names, settings);
  return o;
}

void Engine::applySettings(const Settings& settings, const std::map<std::string, Object*>& names) {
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
  return TemplateRef{name, data_->loadTemplate(name, error)};
}

namespace {

void countTree(const ObjectData& data, std::size_t& objects, std::size_t& bodies) {
  ++objects;
  if (data.body) ++bodies;
  for (const auto& child : data.children) countTree(child, objects, bodies);
}

}  // namespace

bool Engine::madeInPlay(const Object& o) const { return o.id() >= playFromId_; }

bool Engine::roomFor(const Template& tpl) {
  std::size_t objects = 0, bodies = 0;
  countTree(tpl.root, objects, bodies);
  const char* full = nullptr;
  if (madeObjects_ + objects > kMostMadeObjects) full = "objects";
  else if (madeBodies_ + bodies > kMostMadeBodies) full = "bodies";
  if (!full) return true;
  // Said once: a run that got here keeps trying, every frame, and one line says it all.
  if (!creationLimitWarned_) {
    creationLimitWarned_ = true;
    warn("the scene holds " + std::to_string(full[0] == 'o' ? kMostMadeObjects : kMostMadeBodies) + " " + full +
         " made in play, as many as it may: template " + tpl.name + " and any more are not made");
  }
  return false;
}

Object* Engine::instantiateAt(const Template& tpl, std::optional<Vec3> position) {
  // Objects and bodies made in play are bounded like those of a file: a template that keeps
  // making more (one that names another that names it back) would otherwise slow every frame
  // more than the last, without end.
  if (!roomFor(tpl)) return nullptr;
  const std::uint64_t firstNew = nextObjectId_;
  std::map<std::string, Object*> names;
  Settings settings;
  Object* root = nullptr;
  // A template that cannot be built, or put where its bodies cannot be, is something the game
  // cannot go on with; nothing of it is left behind.
  std::string wrong;
  try {
    root = build(tpl.root, nullptr, names, settings);
    root->templateName_ = tpl.name;
    if (position) {
      root->localPosition_ = *position;
      root->localRotation_ = {};
    }
    applySettings(settings, names);
    wrong = checkBodies(*root, tpl.root, "");
  } catch (const std::exception& e) {
    wrong = e.what();
  }
  if (!wrong.empty()) {
    discardObjects(firstNew, nextObjectId_);
    throw std::runtime_error(oneLine("template " + tpl.name + ": " + wrong));
  }
  makeBodies(*physics_, *root, tpl.root);
  if (trace_->enabled())
    trace_->event("create", {{"id", root->id()},
                             {"name", root->name()},
                             {"template", tpl.name},
                             {"tag", root->tag()},
                             {"pos", traceVec(root->position())}});
  startSounds(*root);
  return root;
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
  c->updates_ = entry->updates;
  c->fixedUpdates_ = entry->fixedUpdates;
  Component* raw = c.get();
  components_[raw->id_] = raw;
  orderStale_ = true;
  ++runnableChanges_;
  pendingStarts_.push_back(raw->id_);
  startsSettled_ = false;
  object.components_.push_back(std::move(c));
  return raw;
}

// ---------------------------------------------------------------- bodies

std::string Engine::checkBodies(const Object& o, const ObjectData& data, const std::string& parentPath) const {
  const std::string path = parentPath.empty() ? data.name : parentPath + "/" + data.name;
  // The physics world's own checks, asked here so that a value that only goes wrong once the
  // parents' scales and positions are applied is reported before anything reaches Box2D.
  try {
    if (data.body) {
      checkBodyDesc("createBody", bodyDesc(o, *data.body));
      for (const auto& c : data.colliders) checkColliderDesc("addCollider", colliderDesc(o, c));
    }
  } catch (const std::invalid_argument& e) {
    std::string what = e.what();
    if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
    return "object \"" + path + "\": after scaling and nesting, body " + what;
  }
  if (std::string wrong = checkPlacement(o, data); !wrong.empty())
    return "object \"" + path + "\": after scaling and nesting, " + wrong;
  for (std::size_t i = 0; i < data.children.size() && i < o.children_.size(); ++i)
    if (std::string wrong = checkBodies(*o.children_[i], data.children[i], path); !wrong.empty()) return wrong;
  return {};
}

void Engine::makeBodies(PhysicsWorld& world, Object& o, const ObjectData& data) {
  if (data.body) createBody(world, o, data);
  for (std::size_t i = 0; i < data.children.size() && i < o.children_.size(); ++i)
    makeBodies(world, *o.children_[i], data.children[i]);
}

void Engine::createBody(PhysicsWorld& world, Object& o, const ObjectData& data) {
  const BodyId id = world.createBody(bodyDesc(o, *data.body), o.id());
  if (madeInPlay(o)) {
    o.bodyMadeInPlay_ = true;
    ++madeBodies_;
  }
  o.body_.emplace(&world, id);
  for (const auto& c : data.colliders)
    o.colliders_.emplace_back(&world, world.addCollider(id, colliderDesc(o, c)), c.kind);
  o.bodySyncedAt_ = o.position();
  o.staticBody_ = data.body->type == BodyKind::Static;
  addBodyObject(o);
}

void Engine::teleport(Object& o, Vec3 position) {
  o.setPosition(position);
  if (o.body_) {
    physics_->setTransform(o.body_->id(), {position.x, position.y}, o.rotation().z);
    o.bodySyncedAt_ = o.position();
  }
}

}  // namespace kip
