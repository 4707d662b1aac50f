#pragma once
// The fence kip-verify replays a recording in: what a replay may use, and nothing more. Linux only.
#include <filesystem>
#include <string>

namespace kipverify {

struct Limits {
  long long cpuSeconds = 10;
  long long memoryBytes = 512ll * 1024 * 1024;
  long long fileBytes = 16ll * 1024 * 1024;  // the largest file the replay may write
};

// A new folder of this process's own under the temporary folder; "" and `error` when it cannot.
std::filesystem::path makeWorkFolder(std::string& error);
void removeWorkFolder(const std::filesystem::path& folder);

// From now on, for this process and whatever it starts: the limits; no new privileges; with
// Landlock (Linux 5.13 on), files only in `readable` (read) and `work` (anything), and no TCP
// (Linux 6.7 on); with seccomp, no socket of any kind and no other program. False and `error`
// when a step the kernel has fails (a kernel without Landlock is no failure: the rest still holds).
// Whether this kernel has Landlock (the file and TCP part of the fence).
bool haveLandlock();

bool fenceIn(const Limits& limits, const std::filesystem::path& readable, const std::filesystem::path& work,
             std::string& error);

}  // namespace kipverify
