// Fuzz target: the scene and template loader, through its one entry point for text
// (DataLoader::parseScene, and parseTemplate for the same text). Any text either loads or is
// refused with one line; nothing crashes or hangs.
#include <cstdint>
#include <filesystem>
#include <string>

#include "game/Game.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/DataLoader.h"
#include "platform/engine/SceneData.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kip::ComponentRegistry registry = game::components();
  const std::string text(reinterpret_cast<const char*>(data), size);
  kip::DataLoader loader(std::filesystem::path(KIP_SOURCE_DIR) / "assets", registry);
  std::string error;
  if (!loader.parseScene(text, "fuzz.json", error)) kipfuzz::expectOneLine(error);
  error.clear();
  if (!loader.parseTemplate("Fuzz", text, "fuzz.json", error)) kipfuzz::expectOneLine(error);
  return 0;
}
