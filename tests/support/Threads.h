#pragma once
// How many threads this process has now (Linux): for the parts that must not start one before
// they are needed (a second thread makes every stdio call of the process take a lock).
#include <filesystem>

namespace kiptest {

inline int threadsOfThisProcess() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace kiptest
