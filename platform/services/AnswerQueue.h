#pragma once
// Work of a game-services provider runs one job at a time on a worker thread, in request order;
// what a job answers runs on the main thread, in request order, when the engine delivers answers
// at its fixed point of the frame. So a slow disk or network never holds a frame, and the game's
// state is only ever touched on the main thread.
//
// Two timings:
// - Live (a window): at each delivery, the answers that are ready, never waiting for a job.
// - Lockstep (headless runs): at each delivery, the answers to every request made before it,
//   waiting for their jobs, so that a run gives the same trace however fast the machine is.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kip {

enum class AnswerTiming { Live, Lockstep };

class AnswerQueue {
 public:
  using Answer = std::function<void()>;
  // Runs on the worker; returns what is to run on the main thread (may be empty).
  using Job = std::function<Answer()>;

  explicit AnswerQueue(AnswerTiming timing);
  // Finishes every job already posted (a score on its way is not dropped), then stops the
  // worker. Answers not yet delivered are dropped: the game that asked is closing.
  ~AnswerQueue();
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  // A job for the worker, after every job posted before it.
  void post(Job job);
  // An answer that needs no work, delivered in order with the others.
  void answer(Answer reply);
  // Runs the due answers (see the timings above). Answers may post more requests; those wait for
  // the next delivery.
  void deliver();
  // Requests whose answers have not been delivered yet.
  std::size_t pending() const;
  AnswerTiming timing() const { return timing_; }

 private:
  struct Entry {
    std::uint64_t seq = 0;
    Job job;          // empty once run (or for a plain answer)
    Answer answer;
    bool done = false;
  };
  void work();
#ifdef __EMSCRIPTEN__
  void runJobsHere();
#endif

  AnswerTiming timing_;
  mutable std::mutex mutex_;
  std::condition_variable jobAdded_;
  std::condition_variable jobDone_;
  std::deque<Entry> entries_;
  std::uint64_t nextSeq_ = 1;
  bool stopping_ = false;
  std::thread worker_;  // started by the first post(), under the mutex
};

}  // namespace kip
