// The queue that brings a provider's answers back to the main thread: request order, the two
// timings, and that a closing game does not drop work already handed over.
#include "platform/services/AnswerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Threads.h"

namespace kip {
namespace {

using namespace std::chrono_literals;

// Checks when an AnswerQueue runs its callbacks and on which work they wait. A job given to post
// runs on a worker thread and returns an answer; answer queues a callback with no job; both run
// only inside deliver, in request order. Lockstep makes deliver wait for the jobs asked for before
// it, while Live takes what is ready and returns. Every test declares what its callbacks write to
// before the queue, so it is still there while the destructor finishes.
TEST(AnswerQueue, HasNoWorkerThreadUntilTheFirstJobAndStopsItWhenDestroyed) {
  const int before = kiptest::threadsOfThisProcess();
  for (const AnswerTiming timing : {AnswerTiming::Live, AnswerTiming::Lockstep}) {
    std::vector<std::string> heard;
    {
      AnswerQueue queue(timing);
      queue.answer([&] { heard.push_back("plain"); });  // needs no worker
      queue.deliver();
      EXPECT_EQ(kiptest::threadsOfThisProcess(), before);
      queue.post([&]() -> AnswerQueue::Answer { return [&] { heard.push_back("job"); }; });
      EXPECT_EQ(kiptest::threadsOfThisProcess(), before + 1);
      // A Live delivery doesn't wait for the job, so this polls, giving up after 1000 tries of a
      // millisecond or more.
      for (int i = 0; i < 1000 && heard.size() < 2; ++i) {
        queue.deliver();
        std::this_thread::sleep_for(1ms);
      }
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"plain", "job"}));
    EXPECT_EQ(kiptest::threadsOfThisProcess(), before);
  }
}

TEST(AnswerQueue, LockstepAnswersEveryEarlierRequestInRequestOrderAndLaterOnesNextTime) {
  AnswerQueue queue(AnswerTiming::Lockstep);
  std::vector<std::string> heard;
  queue.post([&]() -> AnswerQueue::Answer {
    std::this_thread::sleep_for(30ms);  // slower than the plain answer behind it
    return [&] { heard.push_back("slow job"); };
  });
  queue.answer([&] {
    heard.push_back("plain");
    // Asked while answers run: waits for the next delivery.
    queue.answer([&] { heard.push_back("asked during delivery"); });
  });
  queue.post([&]() -> AnswerQueue::Answer { return [&] { heard.push_back("quick job"); }; });
  EXPECT_TRUE(heard.empty()) << "nothing is answered inside the request";

  // Three requests were waiting when this began, and it runs exactly those; the one added from
  // inside "plain" is left for the next call, so an answer that keeps asking can't trap the caller
  // here.
  queue.deliver();
  EXPECT_EQ(heard, (std::vector<std::string>{"slow job", "plain", "quick job"}));
  queue.deliver();
  EXPECT_EQ(heard.back(), "asked during delivery");
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(AnswerQueue, LiveNeverWaitsAndKeepsLaterAnswersBehindAnUnfinishedJob) {
  AnswerQueue queue(AnswerTiming::Live);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> heard;
  queue.post([&, released]() -> AnswerQueue::Answer {
    // Holds the worker until the test lets go, so the job is certain to be unfinished at the first
    // delivery.
    released.wait();
    return [&] { heard.push_back("held job"); };
  });
  queue.answer([&] { heard.push_back("plain"); });

  const auto before = std::chrono::steady_clock::now();
  queue.deliver();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_TRUE(heard.empty()) << "an answer never overtakes an earlier request";
  // The plain answer is ready but still counted, stuck behind the held job.
  EXPECT_EQ(queue.pending(), 2u);

  release.set_value();
  // The job finishes on the worker in its own time; each delivery takes what is ready.
  for (int i = 0; i < 200 && heard.size() < 2; ++i) {
    std::this_thread::sleep_for(5ms);
    queue.deliver();
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"held job", "plain"}));
}

TEST(AnswerQueue, ClosingFinishesPostedWorkButRunsNoAnswer) {
  // Atomic because the worker adds to it; a plain bool does for answered, as answers don't run on
  // the worker.
  std::atomic<int> worked{0};
  bool answered = false;
  {
    AnswerQueue queue(AnswerTiming::Live);
    for (int i = 0; i < 3; ++i)
      queue.post([&]() -> AnswerQueue::Answer {
        std::this_thread::sleep_for(10ms);
        ++worked;
        return [&] { answered = true; };
      });
  }
  // The queue's destructor has returned by now, so all three jobs must have been finished, not
  // just the one in progress.
  EXPECT_EQ(worked.load(), 3);
  EXPECT_FALSE(answered);
}

TEST(AnswerQueue, AJobThatThrowsLeavesTheQueueWorking) {
  AnswerQueue queue(AnswerTiming::Lockstep);
  bool after = false;
  queue.post([]() -> AnswerQueue::Answer { throw std::runtime_error("disk on fire"); });
  queue.post([&]() -> AnswerQueue::Answer { return [&] { after = true; }; });
  queue.deliver();
  EXPECT_TRUE(after);
  // The failed job has no answer to run but must still leave the queue, or everything behind it
  // would wait forever.
  EXPECT_EQ(queue.pending(), 0u);
}

}  // namespace
}  // namespace kip
