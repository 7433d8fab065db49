// The pictures' workers: a small pool of threads (as many as the machine has
// cores) that draw and deflate the pictures while the PC plays on. Jobs wait
// in a queue of bounded length, so that a show that marks moments faster than
// they are encoded waits for room instead of holding every picture at once;
// a job may split its work into pieces run on every worker and on itself.
// Writes made in jobs keep the order of their moments through a WriteOrder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class PictureWorkers {
 public:
  // `threads` 0: as many as the machine's cores. No thread starts before the
  // first job.
  explicit PictureWorkers(unsigned threads = 0);
  ~PictureWorkers();  // after every job has run
  PictureWorkers(const PictureWorkers&) = delete;
  PictureWorkers& operator=(const PictureWorkers&) = delete;

  // Runs `job` on a worker; waits while the queue is full.
  void submit(std::function<void()> job);
  // Runs every piece (on the workers and on the calling thread) and returns
  // when all have run. Pieces never wait for anything.
  void run_pieces(std::vector<std::function<void()>>& pieces);
  // Waits until every job submitted has run.
  void wait_idle();
  unsigned threads() const { return count_; }

 private:
  void start(size_t want);
  void work();

  unsigned count_;
  size_t max_queued_;
  std::mutex mu_;
  std::condition_variable wake_;  // a job or a piece to run, or the end
  std::condition_variable room_;  // room in the queue; a job done
  std::deque<std::function<void()>> jobs_;
  std::deque<std::function<void()>*> pieces_;
  unsigned running_ = 0;  // jobs being run
  size_t idle_ = 0;       // threads waiting for work
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Runs `pieces` on `workers`, or one after the other on this thread without them.
void RunPieces(PictureWorkers* workers, std::vector<std::function<void()>>& pieces);

// The order of an observer's writes: each job takes a ticket when its moment
// comes; a write that must follow the earlier ones (to a path written before)
// waits for them, the others go ahead at once, whatever order the encoding
// ends in.
class WriteOrder {
 public:
  uint64_t take() {
    std::lock_guard<std::mutex> lock(mu_);
    return next_++;
  }
  // Waits until every ticket before `ticket` is done.
  void wait_turn(uint64_t ticket) const;
  // `ticket`'s write is done.
  void done(uint64_t ticket);
  // Waits until every ticket taken is done.
  void drain() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable turn_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;         // every ticket before it is done
  std::vector<uint64_t> ahead_;  // tickets done beyond it
};

}  // namespace host
