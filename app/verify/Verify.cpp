#include "app/verify/Verify.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/CommandLine.h"
#include "app/DataHash.h"
#include "app/Recording.h"
#include "app/Runner.h"
#include "platform/engine/GameFlags.h"
#include "game/Game.h"
#include "game/flow/AppManager.h"
#include "game/player/UI_TextManager.h"

namespace app {

namespace {

// The scenes a game can start from: the splash and the title of a plain start, and the first
// stage, where PLAY and the autoplay begin. A later stage opened straight away is a test aid.
bool startsAGame(const std::string& scene) { return scene == "Splash" || scene == "Tite" || scene == "Stage1"; }

Verdict refuse(Verdict v, std::string reason) {
  v.verified = false;
  v.reason = std::move(reason);
  return v;
}

}  // namespace

std::string Verdict::json() const {
  nlohmann::ordered_json j;
  j["verdict"] = verified ? "verified" : "refused";
  if (!verified) j["reason"] = reason;
  j["score"] = score;
  j["gameOver"] = gameOver;
  j["version"] = version;
  j["data"] = data;
  j["player"] = player;
  j["frames"] = frames;
  j["seconds"] = seconds;
  return j.dump();
}

double recordedSeconds(const std::string& text) {
  std::string error;
  auto rec = Recording::parse(text, "recording", error);
  if (!rec) return 0;
  double t = 0;
  for (const RecordedFrame& f : rec->frames) t += f.dt;
  return t;
}

Verdict verifyRecording(const std::string& text, const VerifyClaim& claim, const std::filesystem::path& assets,
                        const std::filesystem::path& workDir) {
  Verdict v;
  v.version = KIP_VERSION;
  if (text.empty()) return refuse(v, "no recording came with the score");
  if (text.size() > kMostRecordingBytes)
    return refuse(v, "the recording is larger than " + std::to_string(kMostRecordingBytes / 1024) + " KB");
  if (Recording::sealMatches(text) == false) return refuse(v, "the recording was edited after the game wrote it");
  std::string error;
  auto rec = Recording::parse(text, "recording", error);
  if (!rec) {
    if (error.find("changed after it was written") != std::string::npos)
      return refuse(v, "the recording was edited after the game wrote it");
    return refuse(v, "the recording is damaged or not a kip recording (" + error + ")");
  }
  v.version = rec->version;
  v.data = rec->data;
  v.player = rec->player;
  v.frames = rec->frames.size();
  for (const RecordedFrame& f : rec->frames) v.seconds += f.dt;
  if (rec->format < 2 || rec->version.empty())
    return refuse(v, "the recording names no game version: update the game");
  if (rec->version != KIP_VERSION)
    return refuse(v, "the game was played on kip " + rec->version + ", and this service checks kip " KIP_VERSION
                     " games: update the game");
  if (!rec->sealed) return refuse(v, "the recording is cut short (its end line is missing)");
  const std::string ours = dataHash(assets, error);
  if (ours.empty()) return refuse(v, "the service cannot read its own stage data (" + error + ")");
  if (rec->data != ours) return refuse(v, "the game was played with other stage data: update the game");
  // "-": nobody was signed in when the game began (a first game online). The service binds such a
  // game to the player who posts it first, and a second post of it is refused as posted twice.
  if (claim.player && rec->player != "-" && rec->player != *claim.player)
    return refuse(v, "the recording was made for another player");
  if (!startsAGame(rec->scene)) return refuse(v, "the recording does not start at the start of a game");
  // A game that began later in its run: it must begin as a game does. Its flags as the game's
  // start leaves them, but for the few that a new game sets afresh or that play no part in it; a
  // recording that begins with, say, the multiplier at 3 is no game anyone played.
  if (rec->random || rec->clocks || !rec->flags.empty()) {
    if (rec->scene != "Stage1") return refuse(v, "the recording does not start at the start of a game");
    game::resetFlags();
    kip::GameFlags start;
    game::registerFlags(start);
    for (const auto& [name, value] : rec->flags) {
      const auto given = nlohmann::ordered_json::parse(value, nullptr, false);
      const auto flag = std::find_if(start.all().begin(), start.all().end(),
                                     [&](const kip::GameFlags::Flag& f) { return f.name == name; });
      if (flag == start.all().end()) return refuse(v, "the recording sets a flag this game does not have: update the game");
      const bool setAfresh = name == "UI_TextManager.presScre" || name == "AppManager.clrRnds" ||
                             name == "Leaderboard_Google.thisLeaderBoard" || name == "AttrctMde.svdScre" ||
                             name == "AttrctMde.attrctStgs";
      const bool noLives = name == "AppManager.lfeCnt" && given.is_number_integer() && given.get<long long>() <= 0;
      // What a game over leaves for the next game of the run: spawning still allowed (the stage
      // sets it), the multiplier at its plain 1.
      const bool leftByAGameOver =
          name == "EnemyMan.cnSpn" ||
          (name == "MultipManage.currMultip" && given.is_number_integer() && given.get<long long>() <= 1);
      // A flag that names objects cannot be carried into a replay (what it named went with its
      // scene): the replay leaves it at its start, and so must this check.
      if (!flag->assign(given)) continue;
      if (!setAfresh && !noLives && !leftByAGameOver && given != flag->initial)
        return refuse(v, "the recording does not start at the start of a game (" + name + ")");
    }
    game::resetFlags();
  }
  for (const RecordedFrame& f : rec->frames)
    for (const kip::InputEvent& e : f.events)
      if (e.verb == "warp" || e.verb == "call")
        return refuse(v, "the recording uses a test aid (" + e.verb + ") that no player has");

  // The replay itself, as `kip --replay FILE --headless` runs it, in the folder given.
  std::error_code ec;
  std::filesystem::create_directories(workDir / "data", ec);
  const auto file = workDir / "game.rec";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return refuse(v, "the service cannot write its work folder");
  }
  Options options;
  options.replay = file.string();
  options.headless = true;
  options.data = (workDir / "data").string();
  // Every replay starts from the flags' process-start values, also the second in one process.
  game::resetFlags();
  bool ended = false;
  options.finished = [&](const kip::Engine&) {
    ended = true;
    v.score = UI_TextManager::presScre;
    v.gameOver = AppManager::lfeCnt <= 0;
  };
  const int status = run(options);
  std::filesystem::remove(file, ec);
  if (status != 0 || !ended) return refuse(v, "the recording cannot be replayed");
  if (claim.score && *claim.score != v.score)
    return refuse(v, "its replay ends with the score " + std::to_string(v.score) + ", not the " +
                         std::to_string(*claim.score) + " posted");
  v.verified = true;
  return v;
}

}  // namespace app
