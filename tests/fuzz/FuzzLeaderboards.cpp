// Fuzz target: the local leaderboards, given whatever a file at their place can hold (an input as
// FuzzStoreFile.h lays it down). The store is opened, read, added to and opened again, as the
// game does. Whatever the file, the game gets a working store and at worst one line of warning;
// a score the store said is on disk is there at the next start, ranked as its number; nothing
// outside the data folder changes.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/services/LeaderboardStore.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzStoreFile.h"

namespace {
namespace fs = std::filesystem;

constexpr const char* kFileName = "leaderboards.sqlite";
fs::path gDir;
std::ostringstream gWarnings;  // the store's warnings, kept off the terminal

void removeScratch() {
  std::error_code ec;
  if (!gDir.empty()) fs::remove_all(gDir, ec);
}

void expectOnlyOurFiles() {
  for (const auto& entry : fs::directory_iterator(gDir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kFileName, 0) != 0) kipfuzz::broken("the store keeps to its own files", name);
  }
}

// FUZZ's score is on the list, and the list goes from the best score down.
void expectRanked(const std::vector<kip::ScoreRow>& bests, const char* promise) {
  bool found = false;
  for (std::size_t i = 0; i < bests.size(); ++i) {
    found = found || (bests[i].player == "FUZZ" && bests[i].score == INT64_MAX);
    if (i > 0 && bests[i - 1].score < bests[i].score)
      kipfuzz::broken(promise, std::to_string(bests[i - 1].score) + " before " + std::to_string(bests[i].score));
  }
  if (!found) kipfuzz::broken(promise, "FUZZ is not on the board");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "kip-fuzz-boards-XXXXXX").string();
  if (!mkdtemp(pattern.data())) kipfuzz::broken("a scratch folder", pattern);
  gDir = pattern;
  std::atexit(removeScratch);
  std::cerr.rdbuf(gWarnings.rdbuf());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (gDir.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  for (const auto& entry : fs::directory_iterator(gDir)) fs::remove_all(entry.path());
  const std::string input(reinterpret_cast<const char*>(data), size);
  kipfuzz::layDownStore(input, gDir / kFileName);

  constexpr std::chrono::milliseconds kNoWait{0};
  // Higher than any score a file can hold, so that it ranks first wherever it lands.
  const kip::ScoreRow mine{"World", "FUZZ", INT64_MAX, 1767225600};
  bool kept = false;
  {
    kip::LeaderboardStore store = kip::LeaderboardStore::open(gDir, kNoWait);
    if (!store.warning().empty()) kipfuzz::expectOneLine(store.warning());
    for (const kip::ScoreRow& row : store.bests("World"))
      if (row.board != "World") kipfuzz::broken("a board's list holds only its scores", row.board);
    store.latestBoard();
    store.savedName();
    kept = store.add(mine);
    store.saveName("FUZZ");
    expectRanked(store.bests("World"), "a score just added is on its board, the list best first");
  }
  {
    kip::LeaderboardStore again = kip::LeaderboardStore::open(gDir, kNoWait);
    if (!again.warning().empty()) kipfuzz::expectOneLine(again.warning());
    if (kept) expectRanked(again.bests("World"), "a score on disk is there at the next start");
  }
  expectOnlyOurFiles();
  gWarnings.str("");
  return 0;
}
