// Where buttons overlap, a tap reaches only the front one: UI before world, then smaller z,
// then the later object. A card or view laid over a scene relies on it.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/EngineTestParts.h"

namespace kiptest {
namespace {

class OverlappingButtons : public ProbeTest {
 protected:
  // Buttons at the centre of the screen, each pinging its own probe.
  void load(const std::string& buttons) { h.loadScene(R"({"objects": [)" + buttons + "]}"); }
  static std::string button(const std::string& name, float z, bool ui) {
    return R"({"name": ")" + name + R"(", "position": [0, 0, )" + std::to_string(z) + R"(], "image": {"size": [2, 2], "ui": )" +
           (ui ? "true" : "false") + R"(}, "button": {"size": [2, 2], "component": "Probe", "operation": "Ping"},
         "components": [{"type": "Probe", "fields": {"label": ")" + name + R"("}}]})";
  }
  void tapCentre() {
    h.engine.input().pressPrimary({960, 540});
    h.runFrames(1);
    h.engine.input().releasePrimary({960, 540});
    h.runFrames(1);
  }
};

TEST_F(OverlappingButtons, OnlyTheFrontButtonIsPressed) {
  const struct {
    const char* what;
    std::string buttons;
    const char* pressed;
  } cases[] = {
      {"smaller z in front", button("Back", 0, true) + "," + button("Front", -5, true), "Front.Ping"},
      {"order in the file does not matter", button("Front", -5, true) + "," + button("Back", 0, true), "Front.Ping"},
      {"UI over the world", button("World", -50, false) + "," + button("Ui", 10, true), "Ui.Ping"},
      {"same depth: the later object", button("Earlier", 0, true) + "," + button("Later", 0, true), "Later.Ping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    journal().clear();
    load(c.buttons);
    tapCentre();
    std::vector<std::string> pings;
    for (const auto& line : journal())
      if (line.find(".Ping") != std::string::npos) pings.push_back(line);
    EXPECT_EQ(pings, std::vector<std::string>{c.pressed});
  }
}

// A button scaled to nothing on one axis is not there: a tap right on its centre passes it by.
TEST_F(OverlappingButtons, AButtonScaledToNothingTakesNoTap) {
  for (const char* scale : {"[1, 0, 1]", "[0, 1, 1]", "[1, 1, 1]"}) {
    SCOPED_TRACE(scale);
    journal().clear();
    std::string b = button("Flat", 0, true);
    b.insert(b.find(R"("image")"), std::string(R"("scale": )") + scale + ", ");
    load(b);
    tapCentre();
    const bool pinged = std::find(journal().begin(), journal().end(), "Flat.Ping") != journal().end();
    EXPECT_EQ(pinged, std::string(scale) == "[1, 1, 1]");
  }
}

}  // namespace
}  // namespace kiptest
