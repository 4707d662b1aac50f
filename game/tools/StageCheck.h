#pragma once
// The stage checker for designers (`kip --check-stage NAME`): loads a stage's data and lists what
// would spoil it in play — bombs out of the arena or inside a platform, a bomb order with gaps,
// spawn points inside walls, a next stage that does not exist. It reads the scene data only; no
// component runs.
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/engine/DataLoader.h"
#include "platform/engine/SceneData.h"

namespace game {

// Every problem of `scene`, one line each, in the order of the scene's objects; empty when none.
// Next stages are looked up through `data`.
std::vector<std::string> checkStage(kip::DataLoader& data, const kip::SceneData& scene);

// The command: `stage` is a scene name (assets/scenes/NAME.json) or the path of a scene file
// ending in ".json". Writes one line per problem to `err`, or a one-line summary to `out` when
// there is none. Returns the exit status: 0 without problems, 2 with any (or an unusable file).
int runStageCheck(kip::DataLoader& data, const std::string& stage, std::ostream& out, std::ostream& err);

}  // namespace game
