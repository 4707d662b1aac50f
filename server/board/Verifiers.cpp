#include "server/board/Verifiers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include <nlohmann/json.hpp>

namespace kip::board {

namespace {

// A replay that has not answered in this long is stopped (kip-verify keeps its own, shorter
// limits; this one is for a verifier that hangs before it sets them).
constexpr int kMostMillis = 10 * 60 * 1000;

void closeBoth(int fds[2]) {
  if (fds[0] >= 0) close(fds[0]);
  if (fds[1] >= 0) close(fds[1]);
}

}  // namespace

std::optional<VerifierVerdict> runVerifier(const std::filesystem::path& program, const PostRecord& post) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    closeBoth(in);
    closeBoth(out);
    return std::nullopt;
  }
  const std::string score = std::to_string(post.score), player = std::to_string(post.player);
  const pid_t child = fork();
  if (child < 0) {
    closeBoth(in);
    closeBoth(out);
    return std::nullopt;
  }
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execl(program.c_str(), "kip-verify", "--score", score.c_str(), "--player", player.c_str(), "-",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // kip-verify reads the whole recording before anything else, so writing it all first cannot
  // wait on its output.
  std::size_t sent = 0;
  while (sent < post.recording.size()) {
    const ssize_t n = write(in[1], post.recording.data() + sent, post.recording.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  close(in[1]);
  std::string answer;
  char buffer[4096];
  for (int waited = 0; waited < kMostMillis;) {
    pollfd p{out[0], POLLIN, 0};
    const int ready = poll(&p, 1, 1000);
    if (ready == 0) {
      waited += 1000;
      continue;
    }
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  kill(child, SIGKILL);  // one that has finished is a zombie until waited for: no harm
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const auto lineEnd = answer.find('\n');
  const auto verdict = nlohmann::json::parse(answer.substr(0, lineEnd), nullptr, false);
  if (!verdict.is_object() || !verdict.contains("verdict")) return std::nullopt;
  VerifierVerdict v;
  v.verified = verdict["verdict"] == "verified";
  v.reason = verdict.value("reason", std::string());
  return v;
}

VerifierPool::VerifierPool(BoardStore& store, VerifierSettings settings)
    : store_(store), settings_(std::move(settings)) {
  for (int i = 0; i < settings_.threads; ++i) threads_.emplace_back([this, i] { work(i); });
}

VerifierPool::~VerifierPool() {
  stopping_ = true;
  store_.stopJobs();
  for (std::thread& t : threads_) t.join();
}

void VerifierPool::work(int index) {
  const std::string worker = settings_.name + "-" + std::to_string(index);
  while (!stopping_) {
    std::optional<Job> job;
    try {
      job = store_.takeJob(worker, std::chrono::milliseconds(200), settings_.stale);
    } catch (const StoreError& error) {
      std::cerr << "kip-board: verifier " << worker << ": " << error.what() << '\n';
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    if (!job) continue;
    try {
      const auto post = store_.findPost(job->post);
      if (!post || post->state != PostState::Pending) {
        store_.jobDone(*job);  // finished already (by a worker that died before it said so)
        continue;
      }
      const auto verdict = runVerifier(settings_.program, *post);
      if (!verdict) {
        // No verdict is no refusal: the post stays pending, and the job goes to another worker
        // once it is stale.
        std::cerr << "kip-board: verifier " << worker << ": " << settings_.program.string()
                  << " gave no verdict on post " << post->id << '\n';
        continue;
      }
      if (store_.finishPost(post->id, verdict->verified, verdict->reason)) {
        ++finished_;
        if (settings_.finished) settings_.finished(*post, verdict->verified);
      }
      store_.jobDone(*job);
    } catch (const DamagedRecording& error) {
      // Taken again, it would fail again, for ever: refused once, with the reason, and done.
      std::cerr << "kip-board: verifier " << worker << ": " << error.what() << '\n';
      try {
        if (store_.finishPost(job->post, false, kDamagedRecordingReason)) {
          ++finished_;
          if (settings_.finished)
            settings_.finished(PostRecord{job->post, {}, 0, 0, PostState::Refused, kDamagedRecordingReason, {}}, false);
        }
        store_.jobDone(*job);
      } catch (const StoreError& again) {
        std::cerr << "kip-board: verifier " << worker << ": " << again.what() << '\n';
      }
    } catch (const StoreError& error) {
      std::cerr << "kip-board: verifier " << worker << ": " << error.what() << '\n';
    }
  }
}

}  // namespace kip::board
