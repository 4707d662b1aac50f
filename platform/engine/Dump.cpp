// What the engine shows of itself: the draw list of a frame, the dump of every live object and
// flag (--dump), and the trace lines of flags that changed.
#include <nlohmann/json.hpp>

#include "platform/core/DrawList.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameFlags.h"
#include "platform/engine/Trace.h"
#include "platform/engine/TraceFormat.h"

namespace kip {

using nlohmann::ordered_json;

namespace {

// Turns the value behind a field pointer into JSON by its static type. A reference that points at
// nothing becomes null rather than an empty string, so the dump tells it from real text. The
// pointer is read at the time of the call, so the component that owns the field must still be
// alive.
ordered_json fieldJson(const FieldPointer& p) {
  return std::visit(
      [](auto* f) -> ordered_json {
        using T = std::remove_pointer_t<decltype(f)>;
        if constexpr (std::is_same_v<T, Color>) return traceColor(*f);
        else if constexpr (std::is_same_v<T, Vec2>) return ordered_json::array({f->x, f->y});
        else if constexpr (std::is_same_v<T, Vec3>) return traceVec(*f);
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
          // Plain values and lists of them: bool, int, float, std::string and vectors of the last
          // three, which the JSON library converts itself. A new type in FieldPointer that it
          // cannot convert needs a branch above.
          return *f;
        }
      },
      p);
}

}  // namespace

// Compares each flag with the value seen at the previous call, so a flag that changes and changes
// back between two calls leaves no event. With tracing off nothing is remembered either.
void Engine::traceFlags() {
  if (!trace_->enabled()) return;
  for (const auto& f : flags_->all()) {
    ordered_json now = f.read();
    auto it = tracedFlags_->last.find(f.name);
    // A flag not seen before is compared with its initial value: one that starts at 0 and still
    // reads 0 gives no line, one that already reads 3 gives one.
    const ordered_json& last = it == tracedFlags_->last.end() ? f.initial : it->second;
    if (now != last) trace_->event("flag", {{"name", f.name}, {"value", now}});
    // Stored last, since the move empties the value that the comparison and the event read.
    tracedFlags_->last[f.name] = std::move(now);
  }
}

void Engine::buildDrawList(std::vector<DrawItem>& out) const {
  out.clear();
  // An object's items go out in a fixed order: sprite, rectangle, text, then whatever its
  // components draw.
  for (const auto& [id, o] : objects_) {
    if (!o->activeInHierarchy()) continue;
    const Look& look = o->look_;
    // The look's offset and scale alter only the drawn copy; the object keeps its own position and
    // scale.
    Vec3 p = o->position();
    p.x += look.offset.x;
    p.y += look.offset.y;
    const Vec3 r = o->rotation();
    const Vec3 s = o->lossyScale();
    auto item = [&](DrawKind kind, bool ui) {
      DrawItem d;
      d.kind = kind;
      d.layer = ui ? DrawLayer::Ui : DrawLayer::World;
      d.position = p;
      d.rotationZ = r.z;
      d.rotationY = r.y;
      // The look multiplies the inherited scale: 2 with a look of 1.5 draws at 3.
      d.scale = {s.x * look.scale.x, s.y * look.scale.y};
      return d;
    };
    if (o->sprite_ && o->sprite_->visible && !o->sprite_->name.empty()) {
      DrawItem d = item(DrawKind::Sprite, o->sprite_->ui);
      d.sprite = o->sprite_->name;
      d.color = o->sprite_->color;
      d.position.z += o->sprite_->zOffset;
      out.push_back(std::move(d));
    }
    if (o->image_) {
      DrawItem d = item(DrawKind::Rect, o->image_->ui);
      d.size = o->image_->size;
      d.color = o->image_->color;
      out.push_back(std::move(d));
    }
    // A text set in the look replaces the object's own, even when it is empty, which then draws no
    // text.
    const std::string* shown = o->text_ ? (look.text ? &*look.text : &o->text_->text) : nullptr;
    if (shown && !shown->empty()) {
      DrawItem d = item(DrawKind::Text, o->text_->ui);
      d.text = *shown;
      d.textHeight = o->text_->size;
      d.color = o->text_->color;
      out.push_back(std::move(d));
    }
    for (const auto& c : o->components_) c->draw(out);
  }
  // Done after the loop so that items added by components shake too, while the Ui layer stays
  // still.
  if (viewShake_.x != 0.0f || viewShake_.y != 0.0f)
    for (DrawItem& d : out)
      if (d.layer == DrawLayer::World) {
        d.position.x += viewShake_.x;
        d.position.y += viewShake_.y;
      }
}

// Unlike the draw list, this includes inactive objects. Keys appear in the order they are assigned
// here, and those for parts an object lacks are left out.
ordered_json Engine::dump() const {
  ordered_json doc;
  ordered_json flags = ordered_json::object();
  for (const auto& f : flags_->all()) flags[f.name] = f.read();
  doc["flags"] = flags;
  auto list = ordered_json::array();
  for (const auto& [id, o] : objects_) {
    ordered_json j;
    j["id"] = o->id();
    j["name"] = o->name();
    j["tag"] = o->tag();
    j["active"] = o->activeSelf();
    if (o->parent_) j["parent"] = o->parent_->id();
    j["pos"] = traceVec(o->position());
    j["rot"] = traceVec(o->rotation());
    // The object's own scale, not the lossyScale used for drawing.
    j["scale"] = traceVec(o->localScale());
    if (o->sprite_) j["sprite"] = o->sprite_->name;
    if (auto c = o->color()) j["color"] = traceColor(*c);
    if (o->body_) {
      const Vec2 v = o->body_->velocity();
      j["velocity"] = ordered_json::array({tidy(v.x), tidy(v.y)});
    }
    if (o->text_) j["text"] = o->text_->text;
    if (o->sound_) {
      // The state is "none" when there is no audio or the sound has no source yet to ask about.
      j["sound"] = {{"name", o->sound_->sound},
                    {"state", audio_ && o->sound_->source ? toString(audio_->state(o->sound_->source)) : "none"}};
    }
    if (!o->components_.empty()) {
      auto comps = ordered_json::array();
      for (const auto& c : o->components_) {
        ordered_json fields = ordered_json::object();
        // Settings and state alike, in the order the component's table lists them.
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
