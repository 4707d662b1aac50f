#pragma once
// What the engine hands the renderer each frame: a flat list of things to draw, in world units.
// A plain type of its own, so that the engine that fills it and the renderer that paints it
// need not know each other.
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace kip {

enum class DrawKind { Sprite, Text, Rect };
enum class DrawLayer { World, Ui };  // Ui is drawn after (in front of) every World item

struct DrawItem {
  DrawKind kind = DrawKind::Sprite;
  DrawLayer layer = DrawLayer::World;
  std::string sprite;
  Vec3 position;            // world units; smaller z is in front
  float rotationZ = 0.0f;   // degrees, counter-clockwise as seen with y up
  float rotationY = 0.0f;   // degrees; squashes the width by |cos| and mirrors it when cos < 0
  Vec2 scale{1.0f, 1.0f};   // negative mirrors
  Color color;              // multiplies the sprite; alpha blends
  std::string text;
  float textHeight = 0.5f;  // world units: the height of one line of text, centred on position
  Vec2 size{1.0f, 1.0f};    // Rect: filled rectangle of this world size (times scale), centred
};

using DrawList = std::vector<DrawItem>;

}  // namespace kip
