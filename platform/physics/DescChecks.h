#pragma once
// Input checks for the physics world. Box2D asserts (or silently misbehaves) on values such as
// a NaN position or a negative radius; we would rather say which call and which field was wrong.
// Each check throws std::invalid_argument.
#include "platform/core/Math.h"
#include "platform/physics/BodyDesc.h"
#include "platform/physics/ColliderDesc.h"

namespace kip {

void checkFinite(const char* call, const char* field, float value);
void checkFinite(const char* call, const char* field, Vec2 value);
void checkNotNegative(const char* call, const char* field, float value);
void checkBodyDesc(const char* call, const BodyDesc& desc);
void checkColliderDesc(const char* call, const ColliderDesc& desc);

}  // namespace kip
