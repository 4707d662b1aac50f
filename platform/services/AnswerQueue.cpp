#include "platform/services/AnswerQueue.h"

#include <vector>

namespace kip {

namespace {

// A provider's job answers its own failures; one that throws has nothing to say.
AnswerQueue::Answer runJob(const AnswerQueue::Job& job) {
  try {
    return job();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

#ifdef __EMSCRIPTEN__
// A web page has no threads to spare: the jobs run on the main thread, in request order, when
// the answers are delivered, so both timings answer everything asked before the delivery.
AnswerQueue::AnswerQueue(AnswerTiming timing) : timing_(timing) {}

AnswerQueue::~AnswerQueue() { runJobsHere(); }

void AnswerQueue::runJobsHere() {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.done || !e.job) continue;
    Job job = std::move(e.job);
    e.job = nullptr;
    Answer reply = runJob(job);  // may post more: entries_ grows, so e is looked up again
    entries_[i].answer = std::move(reply);
    entries_[i].done = true;
  }
}
#else
// The worker is made with the first job, not with the queue: a process with a second thread pays
// a lock on every stdio call, and the window's start reads its files through stdio (X11's
// input-method tables alone cost some 4 ms more so). A run that asks nothing has no worker.
AnswerQueue::AnswerQueue(AnswerTiming timing) : timing_(timing) {}

AnswerQueue::~AnswerQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobAdded_.notify_all();
  if (worker_.joinable()) worker_.join();
}
#endif

void AnswerQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{nextSeq_++, std::move(job), {}, false});
#ifndef __EMSCRIPTEN__
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
#endif
  }
  jobAdded_.notify_all();
}

void AnswerQueue::answer(Answer reply) {
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{nextSeq_++, {}, std::move(reply), true});
}

void AnswerQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The first job not yet run; every job before it has run, so jobs run in request order.
    Entry* next = nullptr;
    jobAdded_.wait(lock, [&] {
      next = nullptr;
      for (Entry& e : entries_)
        if (!e.done && e.job) {
          next = &e;
          break;
        }
      return next != nullptr || stopping_;
    });
    if (!next) return;  // stopping, and nothing left to run
    const std::uint64_t seq = next->seq;
    Job job = std::move(next->job);
    next->job = nullptr;
    lock.unlock();
    Answer reply = runJob(job);
    lock.lock();
    // Entries only leave from the front once done, so this one is still here.
    for (Entry& e : entries_)
      if (e.seq == seq) {
        e.answer = std::move(reply);
        e.done = true;
        break;
      }
    jobDone_.notify_all();
  }
}

void AnswerQueue::deliver() {
#ifdef __EMSCRIPTEN__
  runJobsHere();
#endif
  std::vector<Answer> due;
  {
    std::unique_lock lock(mutex_);
    const std::uint64_t limit = nextSeq_;
    if (timing_ == AnswerTiming::Lockstep) {
      jobDone_.wait(lock, [&] {
        for (const Entry& e : entries_)
          if (e.seq < limit && !e.done) return false;
        return true;
      });
    }
    while (!entries_.empty() && entries_.front().done && entries_.front().seq < limit) {
      due.push_back(std::move(entries_.front().answer));
      entries_.pop_front();
    }
  }
  for (Answer& a : due)
    if (a) a();
}

std::size_t AnswerQueue::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace kip
