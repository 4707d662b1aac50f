// Fuzz target: scene and template files carried as far as the game carries them. The input is
// used twice: as a file's text, and as a list of edits to a shipped scene or template (a value
// swapped for an edge of the floats, a part dropped, a child copied, an object wrapped in a
// scaled or far-off parent...), so that most inputs get past the JSON and reach the checks after
// it. Either way the file is read; as a scene it is built beside a running scene and run for a
// few frames; as a template it is made in a running scene, which runs on. Every file either runs
// or is refused with one line, and a refused one leaves nothing of itself behind.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/Game.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/DataLoader.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneData.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kAssets = fs::path(KIP_SOURCE_DIR) / "assets";

// The shipped scenes and templates, in a fixed order.
struct Shipped {
  json doc;
  bool scene;
};
const std::vector<Shipped>& shipped() {
  static const std::vector<Shipped> all = [] {
    std::vector<fs::path> files;
    for (const char* folder : {"scenes", "templates"})
      for (const auto& e : fs::directory_iterator(kAssets / folder))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Shipped> out;
    for (const fs::path& f : files) {
      std::ifstream in(f);
      std::ostringstream s;
      s << in.rdbuf();
      out.push_back({json::parse(s.str()), f.parent_path().filename() == "scenes"});
    }
    return out;
  }();
  return all;
}

// Values that have broken games' data before.
json edgeValue(std::uint8_t pick) {
  switch (pick % 20) {
    case 0: return 1e39;
    case 1: return 3e38;
    case 2: return -3e38;
    case 3: return 1e-45;
    case 4: return 0;
    case 5: return -1;
    case 6: return 2147483648.0;
    case 7: return 9e18;
    case 8: return 1e10;
    case 9: return 1e-20;
    case 10: return true;
    case 11: return "";
    case 12: return "Ki\np";
    case 13: return std::string(300, 'k');
    case 14: return json::array();
    case 15: return json::object();
    case 16: return json::array({1e30, -1e30});
    case 17: return json::array({0.5, 0.5});
    case 18: return nullptr;
    default: return 100000;
  }
}

// Every value of the document, parents before children (pointers stay good until it changes).
std::vector<json*> nodes(json& doc) {
  std::vector<json*> out{&doc};
  for (std::size_t i = 0; i < out.size() && out.size() < 20000; ++i)
    if (out[i]->is_structured())
      for (auto& child : *out[i]) out.push_back(&child);
  return out;
}

// One edit: what to do, to which value, with what.
void edit(json& doc, std::uint8_t op, std::uint32_t where, std::uint8_t what) {
  std::vector<json*> all = nodes(doc);
  json& n = *all[where % all.size()];
  switch (op % 7) {
    case 0: n = edgeValue(what); break;
    case 1:
      if (n.is_object() && !n.empty()) n.erase(std::next(n.begin(), what % n.size()));
      break;
    case 2:
      if (n.is_array() && !n.empty()) n.push_back(n[what % n.size()]);
      break;
    case 3:
      // Into a parent that scales it, or moves it far off, or both.
      if (n.is_object() && n.contains("name")) {
        json parent = {{"name", "Wrap"}, {"children", json::array({n})}};
        if (what & 1) parent["scale"] = edgeValue(what >> 1);
        if (what & 2) parent["position"] = json::array({edgeValue(what >> 2), 0});
        n = std::move(parent);
      }
      break;
    case 4:
      if (n.is_number()) n = n.get<double>() * (what & 1 ? 1e6 : -1e-6) * (what >> 1);
      break;
    case 5:
      if (n.is_object()) n[(what & 1) ? "position" : "scale"] = json::array({edgeValue(what >> 1), edgeValue(what >> 3)});
      break;
    default:
      if (n.is_object()) n["body"] = json::object({{"mass", edgeValue(what)}});
      break;
  }
}

// A few frames as the runner steps them; what the runner would report, or empty.
std::string runFrames(kip::Engine& engine) {
  try {
    for (int i = 0; i < 3; ++i)
      if (std::string failed = engine.step(1.0 / 60.0); !failed.empty()) return failed;
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

void tryFile(const std::string& text, bool asScene, bool asTemplate) {
  static const kip::ComponentRegistry registry = game::components();
  kip::Engine engine(registry, kAssets);
  game::registerFlags(engine.flags());

  // The running scene a new one is built beside: one object of its own.
  kip::SceneData running;
  running.name = "Running";
  running.objects.emplace_back().name = "Keeper";
  std::string error;
  if (!engine.loadSceneData(running, error)) kipfuzz::broken("the running scene loads", error);

  if (asScene) {
    if (auto scene = engine.data().parseScene(text, "fuzz.json", error)) {
      if (!engine.loadSceneData(*scene, error)) {
        kipfuzz::expectOneLine(error);
        if (engine.objectCount() != 1 || engine.sceneName() != "Running")
          kipfuzz::broken("a refused scene leaves the running one as it was", error);
      } else if (std::string failed = runFrames(engine); !failed.empty()) {
        kipfuzz::expectOneLine(failed);
      }
    } else {
      kipfuzz::expectOneLine(error);
    }
  }

  if (asTemplate) {
    error.clear();
    if (!engine.loadSceneData(running, error)) kipfuzz::broken("the running scene loads again", error);
    if (engine.data().parseTemplate("Fuzz", text, "fuzz.json", error)) {
      const std::size_t before = engine.objectCount();
      try {
        engine.instantiate("Fuzz", kip::Vec3{1, 2, 0});
      } catch (const std::runtime_error& e) {
        kipfuzz::expectOneLine(e.what());
        if (engine.objectCount() != before) kipfuzz::broken("a refused template leaves nothing", e.what());
        return;
      }
      if (std::string failed = runFrames(engine); !failed.empty()) kipfuzz::expectOneLine(failed);
    } else {
      kipfuzz::expectOneLine(error);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as a file.
  tryFile(std::string(reinterpret_cast<const char*>(data), size), true, true);

  // The input as edits of a shipped file. Inputs here are mostly text, whose bytes would pick
  // the same few edits again and again: they are drawn from the input's hash instead, so every
  // input makes its own edits, and the same input the same ones.
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  std::mt19937_64 draw(hash);
  const Shipped& base = shipped()[draw() % shipped().size()];
  json doc = base.doc;
  for (int edits = 1 + static_cast<int>(draw() % 8); edits > 0; --edits)
    edit(doc, static_cast<std::uint8_t>(draw()), static_cast<std::uint32_t>(draw()), static_cast<std::uint8_t>(draw()));
  const std::string text = doc.dump();
  if (text.size() < (1u << 20)) tryFile(text, base.scene, !base.scene);
  return 0;
}
