#include "game/tools/StageCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>

#include "game/player/BmbOrderManager.h"
#include "platform/core/OneLine.h"
#include "game/player/PlyrCtrl.h"

namespace game {

namespace {

using nlohmann::json;
using kip::Vec2;

// A bomb without a collider of its own is judged as big as the shipped bombs.
constexpr float kBombRadius = 0.27f;
// A spawn point must leave room for what appears there: the player's circle is the largest.
constexpr float kSpawnRadius = 0.3f;
// Kip's circle: it stands this far above what it stands on.
constexpr float kPlayerRadius = 0.3f;
// Kip rises under this share of the scene's gravity (its template's own scale is used when the
// stage names one).
constexpr float kRisingGravityScale = 0.3f;
// The screen, used where a border is missing.
constexpr float kScreenHalfW = 9.6f, kScreenHalfH = 5.4f;

// The settings that name spawn points, whichever component holds them: the player's, the enemy
// spawners' slots and pools, the coin's two and the ball's one.
const std::regex kSpawnSetting(R"(plyrSpnPos|Posit[0-9]+|PositList|ReSpnPosits|spnPosit[0-9]+|spnPosi)");
// A scene name is a plain file name: nothing that climbs out of assets/scenes/.
const std::regex kSceneName(R"([A-Za-z0-9_][A-Za-z0-9_-]*)");

Vec2 rotate(Vec2 v, float degrees) {
  const float r = degrees * 3.14159265358979323846f / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

struct Shape {
  bool circle = true;
  Vec2 centre;
  float radius = 0;
  Vec2 half;          // boxes
  float degrees = 0;  // boxes
};

struct Placed {
  const kip::ObjectData* data = nullptr;
  Vec2 position;
  std::vector<Shape> solids;
  std::vector<Shape> triggers;
};

// Where every object of the scene is in the world, with its colliders as the engine would make
// them (parents' position, rotation and scale folded in).
void place(const kip::ObjectData& o, Vec2 parentPos, kip::Vec3 parentScale, float parentDeg,
           std::vector<Placed>& out) {
  Placed p;
  p.data = &o;
  p.position = parentPos + rotate({o.position.x * parentScale.x, o.position.y * parentScale.y}, parentDeg);
  const kip::Vec3 s{parentScale.x * o.scale.x, parentScale.y * o.scale.y, parentScale.z * o.scale.z};
  const float deg = parentDeg + o.rotation.z;
  if (o.body) {
    for (const auto& c : o.colliders) {
      if (!c.enabled) continue;
      Shape sh;
      sh.circle = c.kind == kip::ColliderKind::Circle;
      sh.centre = p.position + rotate({c.offset.x * s.x, c.offset.y * s.y}, deg);
      sh.radius = c.radius * std::max(std::fabs(s.x), std::fabs(s.y));
      sh.half = {c.size.x * std::fabs(s.x) / 2, c.size.y * std::fabs(s.y) / 2};
      sh.degrees = deg;
      (c.trigger ? p.triggers : p.solids).push_back(sh);
    }
  }
  out.push_back(p);
  for (const auto& child : o.children) place(child, p.position, s, deg, out);
}

// A circle overlaps a shape (touching is not overlapping).
bool overlaps(Vec2 c, float r, const Shape& s) {
  constexpr float kTouch = 1e-4f;
  if (s.circle) return (c - s.centre).length() < r + s.radius - kTouch;
  const Vec2 local = rotate(c - s.centre, -s.degrees);
  const Vec2 nearest{std::clamp(local.x, -s.half.x, s.half.x), std::clamp(local.y, -s.half.y, s.half.y)};
  return (local - nearest).length() < r - kTouch;
}

struct Bounds {
  float minX, maxX, minY, maxY;
};

Bounds boundsOf(const Shape& s) {
  if (s.circle) return {s.centre.x - s.radius, s.centre.x + s.radius, s.centre.y - s.radius, s.centre.y + s.radius};
  Bounds b{1e9f, -1e9f, 1e9f, -1e9f};
  for (const Vec2 corner : {Vec2{-1, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{-1, 1}}) {
    const Vec2 p = s.centre + rotate({corner.x * s.half.x, corner.y * s.half.y}, s.degrees);
    b = {std::min(b.minX, p.x), std::max(b.maxX, p.x), std::min(b.minY, p.y), std::max(b.maxY, p.y)};
  }
  return b;
}

std::string at(Vec2 p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f)", p.x, p.y);
  return buf;
}

std::string quoted(const std::string& s) { return "\"" + kip::oneLine(s) + "\""; }

// The names an object or list-of-objects setting holds (empty strings for null entries).
std::vector<std::string> namesIn(const json& v) {
  std::vector<std::string> names;
  if (v.is_string()) names.push_back(v.get<std::string>());
  else if (v.is_null()) names.emplace_back();
  else if (v.is_array())
    for (const auto& e : v) names.push_back(e.is_string() ? e.get<std::string>() : std::string());
  return names;
}

class Checker {
 public:
  Checker(kip::DataLoader& data, const kip::SceneData& scene) : data_(data), gravity_(scene.gravity.y) {
    for (const auto& o : scene.objects) place(o, {}, {1, 1, 1}, 0, placed_);
    for (const auto& p : placed_) byName_.emplace(p.data->name, &p);  // the first of a name is the one settings name
    for (const auto& p : placed_)
      for (const auto& c : p.data->components) components_.push_back({p.data, &c});
  }

  std::vector<std::string> run() {
    findArena();
    findFootholds();
    checkManager();
    checkBombOrder();
    checkBombs();
    checkSpawnPoints();
    checkPickupWaits();
    return problems_;
  }

 private:
  struct Owned {
    const kip::ObjectData* owner;
    const kip::ComponentData* component;
  };

  void problem(const std::string& line) { problems_.push_back(line); }

  std::vector<Owned> componentsOf(const std::string& type) const {
    std::vector<Owned> found;
    for (const auto& c : components_)
      if (c.component->type == type) found.push_back(c);
    return found;
  }

  // The inner edges of the four borders.
  void findArena() {
    struct Side {
      const char* tag;
      const char* what;
    };
    const Side sides[] = {{"BorderLft", "left wall"}, {"BorderRgt", "right wall"}, {"BorderBtm", "floor"}, {"BorderTp", "ceiling"}};
    arena_ = {-kScreenHalfW, kScreenHalfW, -kScreenHalfH, kScreenHalfH};
    for (int i = 0; i < 4; ++i) {
      std::optional<float> edge;
      for (const auto& p : placed_) {
        if (p.data->tag != sides[i].tag) continue;
        for (const auto& s : p.solids) {
          const Bounds b = boundsOf(s);
          const float e = i == 0 ? b.maxX : i == 1 ? b.minX : i == 2 ? b.maxY : b.minY;
          edge = !edge ? e : (i == 0 || i == 2) ? std::max(*edge, e) : std::min(*edge, e);
        }
      }
      if (!edge) {
        problem(std::string("no solid object tagged ") + sides[i].tag + ": the arena has no " + sides[i].what);
        continue;
      }
      (i == 0 ? arena_.minX : i == 1 ? arena_.maxX : i == 2 ? arena_.minY : arena_.maxY) = *edge;
    }
  }

  std::string arenaText() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "x %.2f..%.2f, y %.2f..%.2f", arena_.minX, arena_.maxX, arena_.minY, arena_.maxY);
    return buf;
  }

  bool insideArena(Vec2 c, float r) const {
    return c.x - r >= arena_.minX && c.x + r <= arena_.maxX && c.y - r >= arena_.minY && c.y + r <= arena_.maxY;
  }

  // The platform, border, wall or guard a circle sits in, if any: a bomb there cannot be taken
  // without dying or at all, and whatever appears there is stuck.
  const Placed* solidUnder(Vec2 c, float r, const Placed* self) const {
    for (const auto& p : placed_) {
      if (&p == self) continue;
      for (const auto& s : p.solids)
        if (overlaps(c, r, s)) return &p;
    }
    return nullptr;
  }

  void checkManager() {
    const auto managers = componentsOf("AppManager");
    if (managers.size() != 1) {
      problem(managers.empty() ? "no AppManager: the stage has no stage manager"
                               : std::to_string(managers.size()) + " AppManager components: a stage has one");
      if (managers.empty()) return;
    }
    const json& f = managers[0].component->fields;
    std::string error;
    if (f.contains("Prfb_plyr") && f["Prfb_plyr"].is_string())
      if (const auto player = data_.loadTemplate(f["Prfb_plyr"].get<std::string>(), error))
        if (player->root.body) risingScale_ = player->root.body->gravityScale;
    const std::string next = f.contains("nxtStg") && f["nxtStg"].is_string() ? f["nxtStg"].get<std::string>() : "";
    const bool lastStage = f.value("lstStg", false);
    if (next.empty()) {
      problem("AppManager.nxtStg is empty: clearing the stage leads nowhere");
      return;
    }
    if (!std::regex_match(next, kSceneName)) {
      problem("AppManager.nxtStg " + quoted(next) + " is not a scene name (letters, digits, _ and - only)");
      return;
    }
    const auto nextScene = data_.loadScene(next, error);
    if (!nextScene) {
      problem("AppManager.nxtStg " + quoted(next) + " cannot be loaded: " + error);
      return;
    }
    // Reaching the end of a round goes on to the next round; any other way into a first stage
    // would quietly throw the game away.
    for (const auto& o : nextScene->objects)
      for (const auto& c : o.components)
        if (c.type == "AppManager" && c.fields.value("fstStge", false) && !lastStage)
          problem("AppManager.nxtStg " + quoted(next) +
                  " starts a new game (fstStge) but this stage is not the last of a round (lstStg): "
                  "its clear would throw the game away");
  }

  void checkBombOrder() {
    const auto sequencers = componentsOf("BmbOrderManager");
    if (sequencers.size() != 1) {
      problem(sequencers.empty() ? "no BmbOrderManager: no bomb is ever lit"
                                 : std::to_string(sequencers.size()) + " BmbOrderManager components: a stage has one");
      if (sequencers.empty()) return;
    }
    const json& f = sequencers[0].component->fields;
    // The order as the sequencer builds it: the list's own content, then the slots.
    std::vector<std::pair<std::string, std::string>> entries;  // slot, bomb name
    if (f.contains("bmbList"))
      for (const auto& n : namesIn(f["bmbList"])) entries.push_back({"bmbList", n});
    int lastSet = -1;
    std::string slots[BmbOrderManager::kSlots];
    for (int i = 0; i < BmbOrderManager::kSlots; ++i) {
      const std::string key = "bmb" + std::to_string(i);
      if (f.contains(key) && f[key].is_string()) slots[i] = f[key].get<std::string>();
      if (!slots[i].empty()) lastSet = i;
    }
    if (lastSet < 0 && entries.empty()) {
      problem("bomb order: every slot is empty, so no bomb is ever lit");
      return;
    }
    if (slots[0].empty() && (entries.empty() || entries.front().second.empty()))
      problem("bomb order: bmb0 is empty, so no bomb is lit when the stage starts");
    for (int i = 1; i < lastSet; ++i) {
      if (!slots[i].empty() || slots[i - 1].empty()) continue;
      int j = i;
      while (slots[j + 1].empty()) ++j;
      const std::string run = j == i ? "bmb" + std::to_string(i) + " is" : "bmb" + std::to_string(i) + " to bmb" + std::to_string(j) + " are";
      problem("bomb order: " + run + " empty between bmb" + std::to_string(i - 1) + " and bmb" + std::to_string(j + 1));
      i = j;
    }
    for (int i = 0; i < BmbOrderManager::kSlots; ++i)
      if (!slots[i].empty()) entries.push_back({"bmb" + std::to_string(i), slots[i]});

    std::map<std::string, std::string> slotOf;
    for (const auto& [slot, name] : entries) {
      if (name.empty()) continue;
      auto it = byName_.find(name);
      if (it != byName_.end() && it->second->data->tag != "Bomb")
        problem("bomb order: " + slot + " names " + quoted(name) + ", which is tagged " + quoted(it->second->data->tag) +
                ", not \"Bomb\"");
      auto [seen, fresh] = slotOf.emplace(name, slot);
      if (!fresh) problem("bomb order: " + name + " is in both " + seen->second + " and " + slot);
    }
    for (const auto& p : placed_)
      if (p.data->tag == "Bomb" && !slotOf.count(p.data->name))
        problem("bomb order: " + p.data->name + " is tagged \"Bomb\" but in no slot, so it is never lit");
    bombsInOrder_ = slotOf.size();
  }

  void checkBombs() {
    for (const auto& p : placed_) {
      if (p.data->tag != "Bomb" && p.data->tag != "CurrentFreBmb") continue;
      const std::string& name = p.data->name;
      if (p.triggers.empty()) problem(name + " at " + at(p.position) + " has no trigger collider, so it cannot be taken");
      const Vec2 c = p.triggers.empty() ? p.position : p.triggers.front().centre;
      const float r = p.triggers.empty() ? kBombRadius : p.triggers.front().radius;
      if (!insideArena(c, r)) {
        problem(name + " at " + at(c) + " is out of the arena (" + arenaText() + ")");
        continue;
      }
      if (const Placed* in = solidUnder(c, r, &p)) {
        problem(name + " at " + at(c) + " is inside " + in->data->name);
        continue;
      }
      if (!withinOneSwipe(c, r)) problem(name + " at " + at(c) + " is out of reach: no floor or platform is one swipe away");
    }
  }

  // Where Kip can stand: on top of the floor and of every platform, within the arena.
  void findFootholds() {
    for (const auto& p : placed_) {
      if (p.data->tag != "Platform" && p.data->tag != "BorderBtm") continue;
      for (const auto& s : p.solids) {
        const Bounds b = boundsOf(s);
        footholds_.push_back({std::max(b.minX, arena_.minX), std::min(b.maxX, arena_.maxX), b.maxY + kPlayerRadius});
      }
    }
  }

  // Could a swipe from a foothold, at Kip's top speed, carry Kip's edge to the bomb's edge while
  // rising? The least launch speed to pass a point (dx, dy) away under gravity g is
  // sqrt(g (dy + |(dx, dy)|)). Ledges in the way and bounces are not considered, so a bomb found
  // out of reach is out of reach; one found within reach may still be hard.
  bool withinOneSwipe(Vec2 c, float r) const {
    const float g = std::fabs(gravity_) * risingScale_;
    const float touch = r + kPlayerRadius;
    for (const auto& f : footholds_) {
      const float dx = std::max(0.0f, std::max(f.minX - c.x, c.x - f.maxX));
      const float dy = c.y - f.y;
      const float dist = std::max(0.0f, std::hypot(dx, dy) - touch);
      if (dist == 0.0f) return true;
      const float rise = dy - touch * (dy / std::hypot(dx, dy));
      if (g <= 0 || g * (rise + dist) <= PlyrCtrl::kMaxSpeed * PlyrCtrl::kMaxSpeed) return true;
    }
    return false;
  }

  void checkSpawnPoints() {
    std::vector<std::pair<std::string, std::string>> points;  // where it is named, spawn point
    for (const auto& c : components_)
      for (const auto& [field, value] : c.component->fields.items())
        if (std::regex_match(field, kSpawnSetting))
          for (const auto& n : namesIn(value))
            if (!n.empty()) points.push_back({c.component->type + "." + field, n});
    // Spawn points laid out for spawners still to come are named as such.
    for (const auto& p : placed_)
      // (An object holding components is a spawner, not a point it spawns at.)
      if (p.data->name.find("Spawn") != std::string::npos && p.data->components.empty())
        points.push_back({"", p.data->name});

    const bool playerSpawnNamed = std::any_of(points.begin(), points.end(), [](const auto& e) { return e.first == "AppManager.plyrSpnPos"; });
    if (!componentsOf("AppManager").empty() && !playerSpawnNamed)
      problem("AppManager.plyrSpnPos is empty: the player has nowhere to appear");

    std::map<std::string, bool> done;
    for (const auto& [setting, name] : points) {
      if (done[name]) continue;
      done[name] = true;
      auto it = byName_.find(name);
      if (it == byName_.end()) continue;  // the loader already refuses a name that is not in the scene
      const Placed& p = *it->second;
      const std::string what = "spawn point " + name + (setting.empty() ? "" : " (" + setting + ")") + " at " + at(p.position);
      if (!insideArena(p.position, kSpawnRadius)) problem(what + " is out of the arena (" + arenaText() + ")");
      else if (const Placed* in = solidUnder(p.position, kSpawnRadius, &p)) problem(what + " is inside " + in->data->name);
    }
  }

  // The coin's and the ball's waits are drawn between a least and a most number of seconds; the
  // wrong way round, every wait would be the least one.
  void checkPickupWaits() {
    struct Defaults {
      const char* type;
      int fstMin, fstMax, nxtMin, nxtMax;
    };
    for (const Defaults& d : {Defaults{"BnsSpnManager", 7, 9, 20, 22}, Defaults{"PowerSpnManager", 7, 9, 30, 34}})
      for (const Owned& c : componentsOf(d.type)) {
        const json& f = c.component->fields;
        const auto value = [&](const char* key, int dflt) {
          return f.contains(key) && f[key].is_number() ? f[key].get<int>() : dflt;
        };
        const struct {
          const char *lo, *hi;
          int min, max;
        } waits[] = {{"fstTmMin", "fstTmMax", value("fstTmMin", d.fstMin), value("fstTmMax", d.fstMax)},
                     {"nxtTmMin", "nxtTmMax", value("nxtTmMin", d.nxtMin), value("nxtTmMax", d.nxtMax)}};
        for (const auto& w : waits) {
          const std::string name = std::string(d.type) + "." + w.lo;
          if (w.min < 0) problem(name + " is " + std::to_string(w.min) + ": a wait cannot be below 0 s");
          else if (w.min > w.max)
            problem(name + " " + std::to_string(w.min) + " is above " + w.hi + " " + std::to_string(w.max) +
                    ": every wait would be " + std::to_string(w.min) + " s");
        }
      }
  }

  kip::DataLoader& data_;
  std::vector<Placed> placed_;
  std::map<std::string, const Placed*> byName_;
  std::vector<Owned> components_;
  Bounds arena_{};
  struct Foothold {
    float minX, maxX, y;
  };
  std::vector<Foothold> footholds_;
  float gravity_ = 0;
  float risingScale_ = kRisingGravityScale;
  std::size_t bombsInOrder_ = 0;
  std::vector<std::string> problems_;

 public:
  std::size_t bombsInOrder() const { return bombsInOrder_; }
  std::string nextStage() const {
    for (const auto& c : components_)
      if (c.component->type == "AppManager" && c.component->fields.contains("nxtStg") &&
          c.component->fields["nxtStg"].is_string())
        return c.component->fields["nxtStg"].get<std::string>();
    return "";
  }
};

}  // namespace

std::vector<std::string> checkStage(kip::DataLoader& data, const kip::SceneData& scene) {
  return Checker(data, scene).run();
}

int runStageCheck(kip::DataLoader& data, const std::string& stage, std::ostream& out, std::ostream& err) {
  std::string error;
  std::optional<kip::SceneData> scene;
  const bool isFile = stage.size() > 5 && stage.compare(stage.size() - 5, 5, ".json") == 0;
  if (isFile) {
    // A stage file is a few kilobytes: a folder, a device or a huge file is refused, not read for ever.
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(stage, ec) && std::filesystem::file_size(stage, ec) <= (16u << 20) && !ec)
      in.open(stage, std::ios::binary);
    if (!in.is_open() || !in) {
      err << "kip: " << kip::oneLine(stage) << ": cannot read (a stage file of at most 16 MB)\n";
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    scene = data.parseScene(text.str(), stage, error);
  } else if (!std::regex_match(stage, kSceneName)) {
    err << "kip: --check-stage " << quoted(stage) << ": expected a scene name or a .json file\n";
    return 2;
  } else {
    scene = data.loadScene(stage, error);
  }
  if (!scene) {
    err << "kip: " << error << '\n';
    return 2;
  }
  Checker checker(data, *scene);
  const auto problems = checker.run();
  for (const auto& p : problems) err << scene->name << ": " << p << '\n';
  if (!problems.empty()) return 2;
  out << scene->name << ": no problem found (" << checker.bombsInOrder() << " bombs in order, next stage "
      << checker.nextStage() << ")\n";
  return 0;
}

}  // namespace game
