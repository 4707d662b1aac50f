#pragma once
// The window's events turned into the engine's input for the coming frame: pointer, touches
// (also the primary button), keys by name, and the window's close button as a quit.
namespace kip {
class Engine;
class Window;
}  // namespace kip

namespace app {

// Takes every pending SDL event; those the window does not keep for itself go to the engine.
void feedSdlEvents(kip::Engine& engine, kip::Window& window);

}  // namespace app
