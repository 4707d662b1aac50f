#include "app/verify/Sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kipverify {

namespace {

// The address sanitizer maps terabytes of shadow memory up front: under it (the asan build) the
// address-space limit would stop every replay before it starts, so it is left out there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Landlock's structures, written out here: Debian's kernel headers are older than its network
// rules.
struct RulesetAttr {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;
};
struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};
constexpr unsigned kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;
constexpr std::uint64_t kReadFile = 1ull << 2, kReadDir = 1ull << 3;
constexpr std::uint64_t kNetBindTcp = 1ull << 0, kNetConnectTcp = 1ull << 1;

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif

bool setLimit(int resource, long long value, std::string& error, const char* what) {
  rlimit r{};
  r.rlim_cur = static_cast<rlim_t>(value);
  // One second more before the hard CPU limit kills: the soft one's signal lets the verdict out.
  r.rlim_max = static_cast<rlim_t>(resource == RLIMIT_CPU ? value + 1 : value);
  if (setrlimit(resource, &r) == 0) return true;
  error = std::string("cannot limit ") + what + ": " + std::strerror(errno);
  return false;
}

// The file-system rights this kernel's Landlock knows, by its ABI version.
std::uint64_t fsRights(long abi) {
  std::uint64_t all = (1ull << 13) - 1;  // version 1: execute .. make symbolic links
  if (abi >= 2) all |= 1ull << 13;       // refer
  if (abi >= 3) all |= 1ull << 14;       // truncate
  if (abi >= 5) all |= 1ull << 15;       // ioctl on devices
  return all;
}

bool allowBeneath(int ruleset, const std::filesystem::path& path, std::uint64_t rights, std::string& error) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    error = path.string() + ": cannot open for the fence: " + std::strerror(errno);
    return false;
  }
  PathBeneathAttr rule{rights, fd};
  const long ok = syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
  close(fd);
  if (ok == 0) return true;
  error = path.string() + ": cannot add it to the fence: " + std::strerror(errno);
  return false;
}

bool landlock(const std::filesystem::path& readable, const std::filesystem::path& work, std::string& error) {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  if (abi < 1) return true;  // a kernel without Landlock: the limits and seccomp still hold
  RulesetAttr attr{fsRights(abi), abi >= 4 ? (kNetBindTcp | kNetConnectTcp) : 0};
  const std::size_t size = abi >= 4 ? sizeof attr : sizeof attr.handledAccessFs;
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) {
    error = std::string("cannot make the Landlock fence: ") + std::strerror(errno);
    return false;
  }
  const bool ok = allowBeneath(ruleset, readable, kReadFile | kReadDir, error) &&
                  allowBeneath(ruleset, work, fsRights(abi), error);
  if (ok && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
    error = std::string("cannot close the Landlock fence: ") + std::strerror(errno);
    close(ruleset);
    return false;
  }
  close(ruleset);
  return ok;
}

bool seccomp(std::string& error) {
#if defined(__x86_64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return true;  // no filter written for this machine: Landlock and the limits still hold
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  const std::uint32_t refuse = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socketpair, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execve, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execveat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0) return true;
  error = std::string("cannot set the seccomp filter: ") + std::strerror(errno);
  return false;
#endif
}

}  // namespace

bool haveLandlock() { return syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion) >= 1; }

std::filesystem::path makeWorkFolder(std::string& error) {
  // A folder in memory when the system has one: what the replay writes there (its preferences and
  // local boards, synced to disk as the game syncs them) is thrown away, and syncs to a disk would
  // cost more time than the replay itself.
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK | X_OK) != 0) {
    base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  std::string name = (base / "kip-verify.XXXXXX").string();
  if (!mkdtemp(name.data())) {
    error = name + ": cannot make the work folder: " + std::strerror(errno);
    return {};
  }
  return name;
}

void removeWorkFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

bool fenceIn(const Limits& limits, const std::filesystem::path& readable, const std::filesystem::path& work,
             std::string& error) {
  if (!setLimit(RLIMIT_CPU, limits.cpuSeconds, error, "CPU time") ||
      (!kAddressSanitizer && !setLimit(RLIMIT_AS, limits.memoryBytes, error, "memory")) ||
      !setLimit(RLIMIT_FSIZE, limits.fileBytes, error, "file sizes") || !setLimit(RLIMIT_CORE, 0, error, "core dumps"))
    return false;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = std::string("cannot drop new privileges: ") + std::strerror(errno);
    return false;
  }
  return landlock(readable, work, error) && seccomp(error);
}

}  // namespace kipverify
