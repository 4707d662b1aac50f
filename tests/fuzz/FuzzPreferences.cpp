// Fuzz target: the stored preferences, given whatever a file at their place can hold (an input as
// FuzzStoreFile.h lays it down). The store is then opened, read, written and opened
// again, as the game does. Whatever the file, the game gets a working store, at worst one line
// of warning, and nothing outside the data folder changes.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/prefs/Preferences.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzStoreFile.h"

namespace {
namespace fs = std::filesystem;

fs::path gDir;
std::ostringstream gWarnings;  // the store's warnings, kept off the terminal

void removeScratch() {
  std::error_code ec;
  if (!gDir.empty()) fs::remove_all(gDir, ec);
}

void expectOnlyOurFiles() {
  for (const auto& entry : fs::directory_iterator(gDir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(std::string(kip::Preferences::kFileName), 0) != 0)
      kipfuzz::broken("the store keeps to its own files", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "kip-fuzz-prefs-XXXXXX").string();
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
  kipfuzz::layDownStore(input, gDir / kip::Preferences::kFileName);

  constexpr std::chrono::milliseconds kNoWait{0};
  std::int64_t written = 0;
  bool kept = false;
  {
    kip::Preferences prefs = kip::Preferences::open(gDir, kNoWait);
    if (!prefs.warning().empty()) kipfuzz::expectOneLine(prefs.warning());
    const std::int64_t best = prefs.getInt("TopScore", 0);
    prefs.getInt("AdsRemoved", 0);
    written = best == INT64_MAX ? best : best + 1;
    prefs.setInt(input.substr(0, std::min<std::size_t>(input.size(), 40)), 7);
    prefs.setInt("TopScore", written);
    // A store that opened for writing and reported no failed write has the value on disk.
    kept = prefs.persistent() && gWarnings.str().find("could not save") == std::string::npos;
  }
  {
    kip::Preferences again = kip::Preferences::open(gDir, kNoWait);
    if (!again.warning().empty()) kipfuzz::expectOneLine(again.warning());
    if (kept && again.getInt("TopScore", -1) != written)
      kipfuzz::broken("a saved value is there at the next start", std::to_string(written) + " became " +
                                                                     std::to_string(again.getInt("TopScore", -1)));
  }
  expectOnlyOurFiles();
  gWarnings.str("");
  return 0;
}
