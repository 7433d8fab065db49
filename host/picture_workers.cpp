/*
 * Runs queued jobs on threads that are started on demand, and lets a job spread its work over
 * them. One mutex guards both queues, the counters and the thread list; it is released while a job
 * or piece runs. Workers take pieces before jobs, so work already begun is finished before more is
 * started. WriteOrder is separate: it hands out tickets and tracks the lowest one not yet done.
 */
#include "host/picture_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace host {

// The core count may be reported as 0, hence the minimum of one. Four threads allow eight waiting
// jobs. count_ must stay declared before max_queued_, which is computed from it.
PictureWorkers::PictureWorkers(unsigned threads)
    : count_(threads ? threads : std::max(1u, std::thread::hardware_concurrency())),
      max_queued_(2 * size_t(count_)) {}

PictureWorkers::~PictureWorkers() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    room_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
    stop_ = true;
  }
  // The lock is released first, because the workers need it to wake, see stop_ and return.
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// The argument is the total wanted, not the number to add; a total already reached starts nothing.
void PictureWorkers::start(size_t want) {
  // Called with mu_ held: threads are started as work comes, up to the count,
  // so that a run of one picture starts one.
  want = std::min<size_t>(want, count_);
  while (threads_.size() < want) threads_.emplace_back([this] { work(); });
}

void PictureWorkers::submit(std::function<void()> job) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    room_.wait(lock, [&] { return jobs_.size() < max_queued_; });
    jobs_.push_back(std::move(job));
    // With one thread idle and two jobs queued, one more thread is started.
    if (idle_ < jobs_.size()) start(threads_.size() + 1);
  }
  wake_.notify_one();
}

// Must not be called from inside a job: that job counts in running_, so the wait would not end.
void PictureWorkers::wait_idle() {
  std::unique_lock<std::mutex> lock(mu_);
  room_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
}

void PictureWorkers::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [&] { return stop_ || !pieces_.empty() || !jobs_.empty(); });
    --idle_;
    if (!pieces_.empty()) {
      std::function<void()>* piece = pieces_.front();
      pieces_.pop_front();
      lock.unlock();
      (*piece)();
      lock.lock();
      continue;
    }
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      // Counted before the lock is released, so that wait_idle never sees an empty queue while
      // this job is still to run.
      ++running_;
      room_.notify_all();
      lock.unlock();
      job();
      // Destroys what the job captured before it counts as finished, so wait_idle does not return
      // while those objects are still held.
      job = nullptr;
      lock.lock();
      --running_;
      room_.notify_all();
      continue;
    }
    if (stop_) return;
  }
}

void PictureWorkers::run_pieces(std::vector<std::function<void()>>& pieces) {
  if (pieces.empty()) return;
  // Each piece counts itself done; this thread takes pieces too until all are.
  std::atomic<size_t> left{pieces.size()};
  std::mutex done_mu;
  std::condition_variable done;
  std::vector<std::function<void()>> wrapped;
  wrapped.reserve(pieces.size());
  for (auto& piece : pieces)
    wrapped.push_back([&piece, &left, &done_mu, &done] {
      piece();
      if (left.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(done_mu);
        done.notify_all();
      }
    });
  {
    // The total asked for is busy threads plus pieces less one: 4 threads with 3 idle and 6 pieces
    // give 1 + 6 - 1 = 6, then capped at count_.
    std::lock_guard<std::mutex> lock(mu_);
    // This thread takes pieces too: one fewer is enough.
    start(threads_.size() - std::min<size_t>(threads_.size(), idle_) + wrapped.size() - 1);
    for (auto& w : wrapped) pieces_.push_back(&w);
  }
  wake_.notify_all();
  for (;;) {
    std::function<void()>* mine = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Only the pieces of this call: when none of them is left to start,
      // this thread waits for the last of them to end.
      for (auto it = pieces_.begin(); it != pieces_.end(); ++it) {
        // The queue may also hold pieces of other calls. Compared as integers, since ordering
        // pointers into different arrays has no defined result.
        const auto at = reinterpret_cast<uintptr_t>(*it),
                   first = reinterpret_cast<uintptr_t>(wrapped.data());
        if (at >= first && at < first + wrapped.size() * sizeof(wrapped[0])) {
          mine = *it;
          pieces_.erase(it);
          break;
        }
      }
    }
    if (!mine) break;
    (*mine)();
  }
  std::unique_lock<std::mutex> lock(done_mu);
  done.wait(lock, [&] { return left.load() == 0; });
}

// A single piece gains nothing from the queue and runs here too.
void RunPieces(PictureWorkers* workers, std::vector<std::function<void()>>& pieces) {
  if (workers && pieces.size() > 1) {
    workers->run_pieces(pieces);
    return;
  }
  for (auto& piece : pieces) piece();
}

void WriteOrder::wait_turn(uint64_t ticket) const {
  std::unique_lock<std::mutex> lock(mu_);
  turn_.wait(lock, [&] { return serving_ >= ticket; });
}

// Every ticket taken must come here, or serving_ stops at it. With serving_ at 0, done(2) and
// done(1) are just kept; done(0) then moves serving_ on to 3.
void WriteOrder::done(uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mu_);
  ahead_.push_back(ticket);
  for (auto it = std::find(ahead_.begin(), ahead_.end(), serving_); it != ahead_.end();
       it = std::find(ahead_.begin(), ahead_.end(), serving_)) {
    ahead_.erase(it);
    ++serving_;
  }
  turn_.notify_all();
}

// Tickets taken during the wait are waited for as well.
void WriteOrder::drain() const {
  std::unique_lock<std::mutex> lock(mu_);
  turn_.wait(lock, [&] { return serving_ == next_; });
}

}  // namespace host
